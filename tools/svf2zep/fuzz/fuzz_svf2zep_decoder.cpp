// libFuzzer target: the ZEP-to-SVF decoder over arbitrary bytes.  The
// first byte picks options; the CRC check is off so that the fuzzer reaches
// the record decoders.
#include <cstdint>
#include <cstdio>

#include "decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  zep::ConvertOptions opt;
  opt.skip_line_header = data[0] & 1;
  opt.uppercase = data[0] & 2;
  opt.row_limit = (data[0] & 4) ? 64 : 64000;
  opt.check_crc = false;
  FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (!in) return 0;
  FILE* out = std::fopen("/dev/null", "wb");
  if (out) {
    zep::decode_zep(in, out, opt);
    std::fclose(out);
  }
  std::fclose(in);
  return 0;
}
