// libFuzzer target: the flash package reader over arbitrary file bytes and
// the frame ECC over arbitrary frame texts.  The input is written to a file
// (the reader's input is a file) and read back as a package; every field
// must then have its layout length, and the binary the rest of the file.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config/vecgen/package_header.h"
#include "ui/message.h"

// The reader's messages go nowhere here.
void ReportMessage(MsgModule, int32_t, ...) {}
bool BinStrToHexStr(const std::string& bits, std::string& hex) {
  static const char* d = "0123456789abcdef";
  hex.clear();
  size_t first = bits.size() % 4 ? bits.size() % 4 : 4;
  for (size_t i = 0; i < bits.size();) {
    unsigned v = 0;
    const size_t n = hex.empty() ? first : 4;
    for (size_t k = 0; k < n; ++k, ++i) v = v * 2 + (bits[i] == '1');
    hex += d[v];
  }
  return true;
}
std::string BinStrToHexStr(const std::string& bits) {
  std::string hex;
  BinStrToHexStr(bits, hex);
  return hex;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "fuzz_package_" + std::to_string(::getpid()) + ".bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  PackageHeader h;
  if (ReadPackageHeader(path, kPackageHeaderLayout, kPackageFieldCount, PackageMinimumSize(), h)) {
    if (size < 768) abort();
    for (size_t i = 0; i + 1 < kPackageFieldCount; ++i)
      if (h.Field(i).size() != kPackageHeaderLayout[i].length) abort();
    if (h.bin_with_header.size() != size - 512) abort();
  } else if (size >= 768) {
    abort();
  }
  // The bytes as a frame text: '1' for an odd byte.
  std::string frame(size, '0');
  for (size_t i = 0; i < size; ++i) frame[i] = (data[i] & 1) ? '1' : (data[i] == 0xFF ? 'x' : '0');
  const std::string before = frame;
  const std::string code = CalcFrameEcc(frame);
  if (IsEccFrameText(before) != !code.empty()) abort();
  if (code.empty() && frame != before) abort();
  return 0;
}
