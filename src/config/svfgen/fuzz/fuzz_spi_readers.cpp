// libFuzzer target: the SPI generators' readers of outside input on
// arbitrary bytes: the Intel HEX program image and the TDO split of SVF
// lines.
//
// The first byte picks the reader; the rest is the file.  What must hold:
//   - an image read spans at most 16 MiB past its first byte and its start
//     address is eight hex digits;
//   - a split line has no whole word MASK left (every one became RMASK),
//     and a value taken ends its TDO line.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/svfgen/spi_svf_areas.h"
#include "config/svfgen/svf_tools.h"
#include "fuzz_messages.h"
#include "ui/text_compare.h"

namespace {

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 2;
  ++data;
  --size;
  if (pick == 0) {
    const std::string path = "fuzz_spi_" + std::to_string(::getpid()) + ".hex";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::vector<uint8_t> bytes;
    std::string start;
    if (ReadIntelHexBitContent(path, bytes, start)) {
      if (start.size() != 8) std::abort();
      if (bytes.size() > 0x1000000u + 0x10000u) std::abort();
    }
    std::remove(path.c_str());
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string tdo;
    bool took = false;
    const std::string out = SplitTdoLine(text.substr(from, end - from), tdo, took);
    if (took && (tdo.empty() || tdo.back() != '\n')) std::abort();
    for (size_t i = 0; i + 4 <= out.size(); ++i)
      if (IsEqualNoCase(out.substr(i, 4), "MASK") && (i == 0 || !WordChar(out[i - 1])) &&
          (i + 4 == out.size() || !WordChar(out[i + 4])))
        std::abort();
    from = end + 1;
  }
  return 0;
}
