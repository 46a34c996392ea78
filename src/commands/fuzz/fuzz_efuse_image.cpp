// libFuzzer target: offline eFuse images and key-expansion texts.  The first
// byte chooses the road: an image given to the TR or NW key-SVF writer (every
// burn scan of the file must be one of the image's words, the lock cells
// dropped), or key text turned into an image (3 cells per 1 bit on TR, the
// key's bytes at the end).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bits/bit_text.h"
#include "commands/security/efuse_image.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

namespace {

std::string TempSvf() {
  static const std::string path = [] {
    char dir[] = "/tmp/qn_fuzz_efuse_XXXXXX";
    const char* d = mkdtemp(dir);
    return std::string(d ? d : "/tmp") + "/key.svf";
  }();
  return path;
}

size_t CountLines(const std::string& text, const std::string& start) {
  size_t n = 0;
  for (size_t p = 0; p < text.size();) {
    const size_t e = text.find('\n', p);
    if (text.compare(p, start.size(), start) == 0) ++n;
    if (e == std::string::npos) break;
    p = e + 1;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size < 1) return 0;
  const int road = data[0] % 4;
  const std::vector<uint8_t> rest(data + 1, data + size);
  if (road <= 1) {
    const std::string svf = TempSvf();
    std::remove(svf.c_str());
    std::string message;
    const bool ok = road == 0 ? GenTrAesKeySvfBytes(rest, "image.bin", svf, false, message)
                              : GenNWAesKeySvfBytes(rest, "image.bin", svf, false, message, "NW2A100");
    FILE* f = std::fopen(svf.c_str(), "rb");
    FUZZ_CHECK(ok == (f != nullptr), "a file exactly when the writer succeeds");
    if (!f) return 0;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    size_t words = 0;
    for (size_t i = 2; i + 1 < rest.size(); i += 2) {
      const int w = (rest[i] << 8) | rest[i + 1];
      if (w == 0xAA33) break;
      ++words;
    }
    const size_t scans = CountLines(text, road == 0 ? "SDR 9 " : "SDR 11 ");
    FUZZ_CHECK(scans <= words, "no burn scan that the image does not list");
    return 0;
  }
  const std::string hex(reinterpret_cast<const char*>(rest.data()), rest.size());
  const std::string bits = HexKeyToBin(hex);
  std::vector<uint8_t> image;
  if (road == 2) {
    if (!BuildTrEfuseImage(bits, image)) return 0;
    FUZZ_CHECK(bits.size() == 128, "a TR key is 128 bits");
    size_t ones = 0;
    for (char c : bits) ones += c == '1';
    FUZZ_CHECK(image.size() == 4 + 6 * ones + 16, "three cells per 1 bit, then the key");
  } else {
    if (!BuildNwEfuseImage(bits, "NW2A100", image)) return 0;
    FUZZ_CHECK(bits.size() == 128 || bits.size() == 256, "an NW key is 128 or 256 bits");
    FUZZ_CHECK(image.size() >= 36 && image[0] == 0xCC && image[1] == 0x55, "header and 32 key bytes");
  }
  return 0;
}
