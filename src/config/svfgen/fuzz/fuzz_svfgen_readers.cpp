// libFuzzer target: the SVF generators' readers of outside input on
// arbitrary bytes: the bitstream reader by extension (.bas, .bit, .bin,
// .hex), the partial-content walk, the frame verify with a .bmk or .bma
// mask file, and the header fold over SVF statements.
//
// The first byte picks the reader; the rest is the file.  What must hold:
//   - the stream the reader gives is the rows joined when the file has no
//     feature code line (each row a piece of the stream, in order);
//   - its reversed hex has ceil(n/4) digits;
//   - every frame of the partial content has at most the family's length;
//   - the fold never leaves a header statement with a length.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/svfgen/bit_content.h"
#include "config/svfgen/svf_file_gen.h"
#include "fuzz_messages.h"
#include "ui/text_compare.h"

namespace {

std::string WriteInput(const char* ext, const uint8_t* data, size_t size) {
  const std::string path = "fuzz_svfgen_" + std::to_string(::getpid()) + ext;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 6;
  ++data;
  --size;
  static const ChipType tr6("tr6_4"), tr7("tr7_4"), qv3("varkel_20");
  const ChipType& chip = (size > 0 && (data[0] & 1)) ? tr7 : (pick == 1 ? qv3 : tr6);
  if (pick <= 3) {
    static const char* const kExt[] = {".bas", ".bit", ".bin", ".hex"};
    const std::string path = WriteInput(kExt[pick], data, size);
    if (path.empty()) return 0;
    BitContent c;
    if (ReadBitContentByExt(path, chip, c)) {
      const std::string text(reinterpret_cast<const char*>(data), size);
      if (pick == 1 && !ContainsNoCase(text, "Feature code")) {
        size_t total = 0;
        for (const BitLine& r : c.rows) total += r.size();
        if (total != c.bits.size()) std::abort();
      }
      std::string hex;
      if (AppendReversedHex(c.bits, hex) && hex.size() != (c.bits.size() + 3) / 4) std::abort();
      PartialBitContent pc;
      if (GetPartialBitContent(chip, c.rows, pc))
        for (const std::string& f : pc.frame_vec)
          if (f.size() > static_cast<size_t>(pc.frame_len)) std::abort();
      SvfLineList svf;
      GenReadBackFrameSvf(chip, c.rows, "", svf, 1, true);
    }
    std::remove(path.c_str());
    return 0;
  }
  if (pick == 4) {
    const std::string path = WriteInput(size % 2 ? ".bmk" : ".bma", data, size);
    if (path.empty()) return 0;
    BitLines rows = {BitLine("11101100000000000000000000000010"), BitLine(std::string(2336, '1')),
                     BitLine(std::string(2336, '0')), BitLine(std::string(120, '0'))};
    SvfLineList svf;
    GenReadBackFrameSvf(tr7, rows, path, svf, 2, false);
    std::remove(path.c_str());
    return 0;
  }
  SvfLineList svf;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      svf.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  svf.push_back(line);
  if (SVFGen_DisHirHdrTirTdr(svf)) {
    for (const std::string& s : svf) {
      size_t pos = 0;
      const std::string kw = NextSvfToken(s, pos);
      if (IsEqualNoCase(kw, "HIR") || IsEqualNoCase(kw, "HDR") || IsEqualNoCase(kw, "TIR") || IsEqualNoCase(kw, "TDR")) {
        const std::string len = NextSvfToken(s, pos);
        size_t p2 = pos;
        if (len != "0" && !len.empty() && !NextSvfToken(s, p2).empty() && len.find_first_not_of("0123456789") == std::string::npos &&
            std::strtoull(len.c_str(), nullptr, 10) != 0 && len.size() < 10) {
          // A header statement with a length and a value must have been folded
          // away (or the rewrite must have failed).
          const std::string op = NextSvfToken(s, pos);
          if (IsEqualNoCase(op, "TDI")) std::abort();
        }
      }
    }
  }
  return 0;
}
