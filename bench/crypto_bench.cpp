// Throughput of the cipher and hash routines: MB/s over a 64 MiB buffer
// (or the size in MiB given as the first argument).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/packet/crypto/aes.h"
#include "config/packet/crypto/hmac_sha256.h"
#include "config/packet/crypto/sha256.h"
#include "config/packet/crypto/sm4.h"

namespace {

// The callable runs once between two monotonic clock readings. MB here means 10^6 bytes, so
// 67108864 bytes (64 MiB) in 0.5 s print as 134.2 MB/s.
template <typename F>
void Measure(const char* name, size_t bytes, F&& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  auto t1 = std::chrono::steady_clock::now();
  double s = std::chrono::duration<double>(t1 - t0).count();
  std::printf("%-12s %8.1f MB/s  (%zu bytes in %.3f s)\n", name, bytes / 1e6 / s, bytes, s);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  // strtoul gives 0 for text that is not a number; at least one MiB keeps the reads of out below
  // inside the buffer.
  if (mib == 0) mib = 1;
  size_t n = mib << 20;
  std::vector<uint8_t> data(n), out(n);
  uint32_t x = 12345;
  // The fixed seed gives the same input on every run. Bits 16 to 23 are taken because the low bits
  // of such a generator repeat after short periods.
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 1);
  // Collects bytes of the results and is printed at the end, so the timed work cannot be optimized
  // away as unused.
  unsigned sink = 0;

  // 11 and 15 round keys of 16 bytes each.
  uint8_t s128[176], s256[240];
  Aes128ExpandKey(key, s128);
  Aes256ExpandKey(key, s256);
  Measure("AES-128-ECB", n, [&] { Aes128EncryptEcb(s128, data.data(), out.data(), n); });
  sink += out[n / 2];
  Measure("AES-256-ECB", n, [&] { Aes256EncryptEcb(s256, data.data(), out.data(), n); });
  sink += out[n / 3];

  Sm4Context sm4;
  Sm4SetEncryptKey(&sm4, key);
  Measure("SM4-ECB", n, [&] { Sm4EncryptBlocks(&sm4, kSm4Encrypt, n, data.data(), out.data()); });
  sink += out[n / 4];

  Measure("SHA-256", n, [&] { sink += Sha256Digest(data.data(), n)[0]; });
  Measure("HMAC-SHA256", n, [&] { sink += HmacSha256(key, 32, data.data(), n)[0]; });
  std::printf("(check %u)\n", sink);
  return 0;
}
