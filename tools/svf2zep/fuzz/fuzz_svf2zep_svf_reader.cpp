// libFuzzer target: the SVF reader and ZEP encoder over arbitrary text, the
// produced ZEP file decoded again.  The first byte picks options.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "decoder.h"
#include "encoder.h"
#include "svf_limits.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A short statement may ask for a scan of billions of bits.
  if (qn_fuzz::SvfTooCostly(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1))) return 0;
  zep::ConvertOptions opt;
  opt.compress = !(data[0] & 1);
  opt.comment = data[0] & 2;
  opt.skip_line_header = data[0] & 4;
  opt.row_limit = (data[0] & 8) ? 8 + (data[0] >> 4) * 5 : 64000;
  opt.cache_size = 64;  // small: line headers also go through the file
  FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (!in) return 0;
  int fd = memfd_create("zep", MFD_CLOEXEC);
  if (fd >= 0) {
    long line = 0;
    int r = zep::encode_svf(in, fd, opt, &line);
    if (r >= 0) {
      FILE* z = fdopen(dup(fd), "rb");
      FILE* out = std::fopen("/dev/null", "wb");
      if (z && out) zep::decode_zep(z, out, opt);
      if (z) std::fclose(z);
      if (out) std::fclose(out);
    }
    close(fd);
  }
  std::fclose(in);
  return 0;
}
