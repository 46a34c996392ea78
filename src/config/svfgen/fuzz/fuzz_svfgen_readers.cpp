// libFuzzer target: the SVF generators' readers of outside input on
// arbitrary bytes: the bitstream reader by extension (.bas, .bit, .bin,
// .hex), the partial-content walk, the frame verify with a .bmk or .bma
// mask file, the header fold over SVF statements; with a first byte of 0xF0
// or more also the register list reader, the ERAM location maps of the
// frames a .bas gives, and the MZ5 image's .bit reader.
//
// The first byte picks the reader; the rest is the file.  What must hold:
//   - the stream the reader gives is the rows joined when the file has no
//     feature code line (each row a piece of the stream, in order);
//   - its reversed hex has ceil(n/4) digits;
//   - every frame of the partial content has at most the family's length;
//   - the fold never leaves a header statement with a length;
//   - the register list holds one pair per line it accepted, and the MZ5
//     image exists exactly when the merge succeeds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/packet/bit_file_id.h"
#include "config/svfgen/bit_content.h"
#include "config/svfgen/eram_loc_map.h"
#include "config/svfgen/mz5_merge.h"
#include "config/svfgen/register_pairs.h"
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

int FuzzNewerReaders(uint8_t pick, const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (pick == 0) {
    std::istringstream in(text);
    RegisterPairList pairs;
    const bool ok = ReadRegisterPairFile(in, pairs);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (pairs.size() > lines + 1) std::abort();
    (void)ok;
    return 0;
  }
  if (pick == 1) {
    static const ChipType qv3("varkel_20"), tr8("tr8_9"), kv("tr7_10");
    const ChipType& chip = size > 0 && (data[0] & 1) ? (data[0] & 2 ? kv : tr8) : qv3;
    const std::string path = WriteInput(".bas", data, size);
    if (path.empty()) return 0;
    PartialBitContent pc;
    if (GetPartialBitContentFromFile(path, chip, pc)) {
      EramWidLocMap wid_loc;
      EramLocWidMap loc_wid;
      GetEramWidLocMap(chip, pc, wid_loc, loc_wid);
      for (const auto& [wid, loc] : wid_loc)
        if (wid < 0 || wid > 0x1FF || loc.empty()) std::abort();
    }
    std::remove(path.c_str());
    return 0;
  }
  const std::string bit = WriteInput(".bit", data, size);
  const std::string second = WriteInput(".second.bin", data, size / 4);
  const std::string out = "fuzz_svfgen_" + std::to_string(::getpid()) + ".merge.bin";
  if (!bit.empty() && !second.empty()) {
    std::remove(out.c_str());
    const bool ok = GenFilesforMZ5(bit, second, out, "000100");
    std::FILE* f = std::fopen(out.c_str(), "rb");
    if ((f != nullptr) != ok) std::abort();
    if (f) std::fclose(f);
  }
  for (const std::string& p : {bit, second, out, out.substr(0, out.size() - 3) + "hex"}) std::remove(p.c_str());
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size == 0) return 0;
  if (data[0] >= 0xF0) return FuzzNewerReaders(data[0] % 3, data + 1, size - 1);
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
      // An encrypted stream is read whole into the bits, beside no rows.
      if (pick == 1 && !ContainsNoCase(text, "Feature code") && !IsBitFileEncrypted(path)) {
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
