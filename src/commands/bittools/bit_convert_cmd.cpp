// bit_convert: fuse-level views of a bitstream: the mc file (set fuse
// positions and PLL words), the fuse map (one text line per word line) and
// the blank-frame figure of an NW2-class bitstream.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/output_file.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/bittools_commands.h"
#include "commands/bittools/frame_fuse_view.h"
#include "config/packet/generation_parsers.h"
#include "config/packet/name_tables.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Swaps the extension without regard to case: top.BIT with .bit and .mc gives top.mc. A name that
// does not end in it, or whose base name is nothing but the extension, comes back unchanged, and
// the caller has to notice that.
std::string ReplaceIfPresent(const std::string& name, const std::string& ext, const std::string& with) {
  const std::string base = bittool::BaseName(name);
  if (base.size() <= ext.size() || !EndsWithNoCase(base, ext)) return name;
  return name.substr(0, name.size() - ext.size()) + with;
}

// Gives exactly n characters, highest bit first, so Bits(5, 4) is 0101. Bits of v above n are
// dropped, and n must not exceed 64.
std::string Bits(uint64_t v, int n) {
  std::string s(static_cast<size_t>(n), '0');
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(n - 1 - i)] = ((v >> i) & 1) ? '1' : '0';
  return s;
}

// Writes `text` and empties it once it has grown past a few megabytes.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::FILE* f) : f_(f) { buf_.reserve(kChunk + 65536); }
  std::string& buf() { return buf_; }
  // Flushes only when the chunk is full. Once a write has failed ok_ stays false, so callers may
  // ignore this result and rely on the final Flush.
  bool Maybe() { return buf_.size() >= kChunk ? Flush() : ok_; }
  bool Flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
    buf_.clear();
    return ok_;
  }

 private:
  static constexpr size_t kChunk = 4u << 20;
  std::FILE* f_;
  std::string buf_;
  bool ok_ = true;
};

// The frames of an NW2A100, NW2A400 or KV7000 bitstream on its fuse lines.
bool LoadView(const ChipType& chip, const std::string& input, bittool::FuseView& view, cfg::ParseBit** keep,
              std::unique_ptr<cfg::ParseBit>& parser) {
  // The frame geometry is chosen together with the parser, since the view lays out the frames of
  // one by the measures of the other.
  std::unique_ptr<cfg::Frames2Data> geo;
  switch (FamilyRowOf(chip).bit_parser) {
    case BitParser::kNw3:
      parser = std::make_unique<cfg::NW3ParseBit>(input);
      geo = std::make_unique<cfg::KV7000FrameData>();
      break;
    case BitParser::kNw2:
      parser = std::make_unique<cfg::NW2ParseBit>(input);
      geo = std::make_unique<cfg::Nw2FrameData>();
      break;
    case BitParser::kNw2a400:
      parser = std::make_unique<cfg::NW2A400ParseBit>(input);
      geo = std::make_unique<cfg::NW2A400FrameData>();
      break;
  }
  cfg::FrameGrid grid;
  if (!parser->GetFrameData(grid)) {
    Refuse("Get Bit content error");
    return false;
  }
  // Geometry and frames are handed over to the view, while the parser stays with the caller, who
  // may still read PLL data from it.
  bittool::BuildFuseView(view, std::move(geo), std::move(grid));
  if (keep) *keep = parser.get();
  return true;
}

bool WriteFuseMap(const bittool::FuseView& v, const std::string& output, const std::string& input) {
  OutputFile out;
  if (!bittool::OpenOutput(out, output, input)) return false;
  const uint64_t n = v.LineChars();
  std::vector<char> line(n + 1);
  // The newline is placed once behind the n fuse characters, and one write of n + 1 bytes then
  // puts out a whole line.
  line[n] = '\n';
  bool ok = true;
  for (uint32_t wl = 0; wl < v.lines && ok; ++wl) {
    bittool::RenderFuseLine(v, wl, line.data());
    ok = std::fwrite(line.data(), 1, n + 1, out.Stream()) == n + 1;
  }
  // The loop stops at the first short write, and the partial file is discarded rather than
  // committed.
  if (!ok) {
    out.Discard();
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  return bittool::CommitOutput(out);
}

// Every set fuse position in ascending order, 1000 a line.
void WriteMcNumbers(const bittool::FuseView& v, ChunkWriter& w) {
  std::string& b = w.buf();
  uint64_t count = 0;
  const uint64_t line_chars = v.LineChars();
  for (uint32_t wl = 0; wl < v.lines; ++wl) {
    // The highest row comes first in a line, so rows are walked downwards to keep the numbers
    // ascending. With three rows, row 2 starts at offset 0, row 1 at frame_bits and row 0 at twice
    // that.
    for (uint32_t r = v.rows; r-- > 0;) {
      const cfg::FrameRecord* f = v.frames[r][wl];
      // An absent frame yields no numbers but still keeps its place, because base is computed from
      // the row and line and not accumulated.
      if (!f) continue;
      const uint64_t base = wl * line_chars + static_cast<uint64_t>(v.rows - 1 - r) * v.frame_bits;
      const size_t words = f->words.size() < v.frame_words ? f->words.size() : v.frame_words;
      for (size_t k = 0; k < words; ++k) {
        uint32_t word = bittool::FuseBitsOf(v, static_cast<uint32_t>(k), f->words[k]);
        while (word) {
          // Takes the lowest set bit and then clears it, so positions rise within the word: 0x12
          // in word 2 gives base + 65 and base + 68.
          const int j = __builtin_ctz(word);
          word &= word - 1;
          // The comma goes before a number, except at the start of a line; the thousandth number
          // has already written its own comma and line end.
          if (count > 0 && count % 1000 != 0) b.push_back(',');
          bittool::AppendDecimal(b, base + 32 * k + static_cast<uint64_t>(j));
          ++count;
          if (count % 1000 == 0) b += ",\n";
        }
      }
      // Flushing between frames bounds the buffer, as a full device can hold far more numbers than
      // fit one chunk.
      w.Maybe();
    }
  }
  b.push_back('\n');
}

int NwMc(const ChipType& chip, const std::string& input, const std::string& output) {
  bittool::FuseView view;
  std::unique_ptr<cfg::ParseBit> parser;
  if (!LoadView(chip, input, view, nullptr, parser)) return TCL_ERROR;
  std::string pll;
  // The PLL words come from two sources: this parser supplies them as address and value pairs, the
  // others as registers grouped by axis address. The lines differ too, with 96 bits here and 128
  // below.
  if (FamilyRowOf(chip).bit_parser == BitParser::kNw2) {
    std::map<uint32_t, uint32_t> hc;
    parser->GetHcData(hc);
    for (const auto& e : hc) {
      // The location is looked up with the low 20 bits cleared, so 0x12345678 is searched as
      // 0x12300000, while the line prints the full address.
      const cfg::PllLocation loc = cfg::GetPLLLocationFromMap(chip, e.first & ~0xFFFFFu);
      pll += "pll, " + Bits(loc.x & 0xFFFF, 16) + Bits(loc.y & 0xFFFF, 16) + Bits(e.first, 32) +
             Bits(e.second, 32) + "\n";
    }
  } else {
    cfg::AxisRegMap axis;
    cfg::ParseBit::GetAxisPacketsNw2(*parser, cfg::MODEL_PLL, axis);
    for (const auto& h : axis) {
      // Here the low 12 bits select the location, and every register under that address gets a
      // line of its own.
      const cfg::PllLocation loc = cfg::GetPLLLocationFromMap(chip, h.first & 0xFFFu);
      for (const auto& r : h.second)
        pll += "pll," + Bits(loc.x & 0xFFFF, 16) + Bits(loc.y & 0xFFFF, 16) + Bits(h.first, 32) +
               Bits(r.first, 32) + Bits(r.second, 32) + "\n";
    }
  }
  OutputFile out;
  if (!bittool::OpenOutput(out, output, input)) return TCL_ERROR;
  ChunkWriter w(out.Stream());
  WriteMcNumbers(view, w);
  // WriteMcNumbers ends with a newline, so the PLL lines start on a fresh line even when no fuse
  // is set.
  w.buf() += pll;
  if (!w.Flush()) {
    out.Discard();
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return TCL_ERROR;
  }
  return bittool::CommitOutput(out) ? TCL_OK : TCL_ERROR;
}

// The fuse text of a TR8 bitstream (1046 rows of 2282 characters) and the
// PLL row index (-1 when none).
bool Tr8FuseText(const std::string& input, std::string& fuse, long& pll_row, std::vector<std::string>& rows) {
  bittool::CpldBitFile file;
  if (!bittool::ReadCpldBitFile(input, file)) {
    Refuse("Got bit content from " + input + " failed.");
    return false;
  }
  rows.clear();
  const std::string feature = bittool::FeatureCodeBits(file.header);
  // The feature row, if there is one, goes in front of the records. The PLL index returned to the
  // caller counts it, so it is valid for rows and not for file.records.
  if (!feature.empty()) rows.push_back(feature);
  rows.insert(rows.end(), file.records.begin(), file.records.end());
  static const std::string kStart = "11101100111100000000010000010110";
  size_t start = rows.size();
  // The first matching row wins; the frame rows are the 1046 that follow it.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].compare(0, kStart.size(), kStart) == 0) {
      start = i;
      break;
    }
  // The missing start row must be tested first, since the unsigned subtraction would otherwise
  // wrap to a huge count and pass. With 1050 rows and the start at 3, exactly 1046 remain.
  if (start == rows.size() || rows.size() - start - 1 < 1046) {
    Refuse("TR8 bitstream " + input + " holds no 1046 frame rows after its start row");
    return false;
  }
  fuse.clear();
  fuse.reserve(1046u * 2282u);
  for (size_t i = start + 1; i <= start + 1046; ++i) {
    const std::string& r = rows[i];
    // The second piece below ends at character 1148 + 1140 = 2288, so a shorter row cannot fill
    // its 2282 fuse characters.
    if (r.size() < 2288) {
      Refuse("TR8 frame row " + std::to_string(i - start - 1) + " holds " + std::to_string(r.size()) +
             " bits, fewer than 2288");
      return false;
    }
    // Characters 1142 to 1147 are left out, and the two pieces of 1142 and 1140 join to 2282.
    fuse.append(r, 0, 1142);
    fuse.append(r, 1148, 1140);
  }
  pll_row = -1;
  // There is no break, so the last matching row is used, unlike the start row above.
  for (size_t i = start + 1046; i < rows.size(); ++i)
    if (rows[i].compare(0, 16, "1110110100000000") == 0) pll_row = static_cast<long>(i);
  // Tr8Mc reads 32 groups of nine characters from offset 32, which end at 320.
  if (pll_row >= 0 && rows[static_cast<size_t>(pll_row)].size() < 320) {
    Refuse("TR8 PLL row holds " + std::to_string(rows[static_cast<size_t>(pll_row)].size()) +
           " bits, fewer than 320");
    return false;
  }
  return true;
}

int Tr8Mc(const std::string& input, const std::string& output) {
  std::string fuse;
  long pll = -1;
  std::vector<std::string> rows;
  if (!Tr8FuseText(input, fuse, pll, rows)) return TCL_ERROR;
  std::string text;
  uint64_t count = 0;
  for (size_t i = 0; i < fuse.size(); ++i) {
    if (fuse[i] != '1') continue;
    // The separator precedes every number but the first; after each thousand it is a newline in
    // place of the comma.
    if (count > 0) text.push_back(count % 1000 == 0 ? '\n' : ',');
    // The index in the joined text is the fuse position itself: row times 2282 plus column, so
    // 2282 is the first fuse of the second row.
    bittool::AppendDecimal(text, i);
    ++count;
  }
  if (pll >= 0) {
    const std::string& p = rows[static_cast<size_t>(pll)];
    uint32_t a = 0;
    // Reads characters 16 to 31 as a number, highest bit first; the value 256 selects y 0 and all
    // others select 41.
    for (size_t i = 16; i < 32; ++i) a = (a << 1) | (p[i] == '1' ? 1u : 0u);
    const uint32_t y = a == 256 ? 0 : 41;
    std::vector<std::string> bytes;
    // The first character of each group of nine is skipped: group 0 gives characters 33 to 40,
    // group 31 gives 312 to 319.
    for (size_t g = 0; g < 32; ++g) bytes.push_back(p.substr(32 + 9 * g + 1, 8));
    text.push_back('\n');
    for (int m = 0; m < 16; ++m)
      text += "pll," + Bits(0, 16) + Bits(y, 16) + Bits(static_cast<uint64_t>(m), 8) + bytes[2 * m + 1] +
              bytes[2 * m] + "\n";
  }
  return bittool::WriteOutputFile(output, input, text) ? TCL_OK : TCL_ERROR;
}

int Tr8Fuse(const std::string& input, const std::string& output) {
  std::string fuse;
  long pll = -1;
  std::vector<std::string> rows;
  if (!Tr8FuseText(input, fuse, pll, rows)) return TCL_ERROR;
  std::string text;
  // The extra 1046 characters are for the newlines, one per row.
  text.reserve(fuse.size() + 1046);
  for (size_t r = 0; r < 1046; ++r) {
    text.append(fuse, r * 2282, 2282);
    text.push_back('\n');
  }
  return bittool::WriteOutputFile(output, input, text) ? TCL_OK : TCL_ERROR;
}

// Measures rather than rewrites: it counts the blank frames, reports the figures and lists the
// packet names in record.txt, whose name is fixed.
int Compress(const ChipType& chip, const std::string& input) {
  if (!FamilyRowOf(chip).compressible) {
    Refuse("Compress cannot support current device");
    return TCL_ERROR;
  }
  // The die's own parser: the NW2A100 stream does not read as NW2A400 frames.
  auto parser_ptr = bittool::MakePacketParser(chip, input, nullptr);
  cfg::ParseBit& parser = *parser_ptr;
  std::vector<std::string> header;
  std::vector<cfg::BitPacket> packets;
  if (!parser.ParsePackets(header, packets, false)) {
    Refuse("Get Bit content error");
    return TCL_ERROR;
  }
  // The header is checked before the frames are read, so a bitstream that is marked as compressed
  // is turned away without being counted.
  for (const std::string& h : header)
    if (ContainsNoCase(h, "compress:")) {
      Refuse("Bit file is already compressed");
      return TCL_ERROR;
    }
  cfg::FrameGrid grid;
  if (!parser.GetFrameData(grid)) {
    Refuse("Get Bit content error");
    return TCL_ERROR;
  }
  int total = 0, blank = 0;
  // Counting covers at most the first seven outer and first two inner entries of the grid, and
  // smaller grids are walked as far as they go.
  for (size_t r = 0; r < 7 && r < grid.size(); ++r)
    for (size_t s = 0; s < 2 && s < grid[r].size(); ++s)
      for (const auto& e : grid[r][s]) {
        ++total;
        const cfg::FrameRecord& f = e.second;
        const size_t need = f.wide ? 91 : 81;
        // A frame with fewer words than its kind needs still counts in the total but never as
        // blank.
        if (f.words.size() >= need && cfg::IsBlankFrame(f)) ++blank;
      }
  // A grid without frames gives 0 instead of a division by zero. With 200 frames and 50 blank, the
  // message gets 200, 150 and 25.0.
  const double ratio = total > 0 ? blank * 100.0 / total : 0.0;
  ReportMessage(MSG_PRG, 1501, total, total - blank, ratio);
  std::string names;
  for (const cfg::BitPacket& p : packets) {
    names += p.name;
    names += '\n';
  }
  return bittool::WriteOutputFile("record.txt", input, names) ? TCL_OK : TCL_ERROR;
}

}  // namespace

// Picks the input, derives an output name when none is given, then runs one conversion. -compress
// is served first, and -mc goes before -fuse when both are given.
int BitConvertCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  const bool mc = HasOption(objc, objv, "-mc");
  const bool compress = HasOption(objc, objv, "-compress");
  const bool fuse = HasOption(objc, objv, "-fuse");
  if (mc && compress) {
    Refuse("-mc and -compress option is mutex");
    return TCL_ERROR;
  }
  std::string input, ext;
  // The first option found in this order wins, and ext follows the option used, not the actual
  // ending of the file name.
  if (GetOptionString(objc, objv, "-bit", input)) ext = ".bit";
  else if (GetOptionString(objc, objv, "-bin", input)) ext = ".bin";
  else if (GetOptionString(objc, objv, "-bas", input)) ext = ".bas";
  else {
    Refuse("Please select input file use -bit/bin/bas");
    return TCL_ERROR;
  }
  std::string output;
  if (!GetOptionString(objc, objv, "-output", output)) {
    output = input;
    if (mc) output = ReplaceIfPresent(output, ext, ".mc");
    if (compress) {
      const size_t dot = output.find_last_of('.');
      // A dot before the last slash belongs to a directory, so d.1/top is kept whole, while
      // a/top.bit gives the stem a/top.
      const size_t slash = output.find_last_of("/\\");
      const std::string stem =
          (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? output : output.substr(0, dot);
      output = stem + "_compress" + ext;
    }
    if (fuse) output = ReplaceIfPresent(output, ext, ".fuse");
    // If no extension was replaced, the derived name would still be the input itself, so a suffix
    // is appended: top becomes top.mc or top.fuse.
    if (output == input) output = input + (mc ? ".mc" : ".fuse");
  }
  const ChipType chip(bittool::DeviceOfFile(input));
  if (compress) return Compress(chip, input);
  const FamilyRow& row = FamilyRowOf(chip);
  // The mc file and the fuse map are looked up in separate fields of the family row, so support
  // for one says nothing about the other.
  if (mc) {
    if (row.mc_map == FuseMap::kFrames) return NwMc(chip, input, output);
    if (row.mc_map == FuseMap::kTr8) return Tr8Mc(input, output);
    Refuse("mc optin only support nw2a400, kv8000 device");
    return TCL_ERROR;
  }
  if (fuse) {
    switch (row.fuse_map) {
      case FuseMap::kFrames: {
        bittool::FuseView view;
        std::unique_ptr<cfg::ParseBit> parser;
        if (!LoadView(chip, input, view, nullptr, parser)) return TCL_ERROR;
        return WriteFuseMap(view, output, input) ? TCL_OK : TCL_ERROR;
      }
      case FuseMap::kTr8:
        return Tr8Fuse(input, output);
      case FuseMap::kNw2None:
        Refuse("mc optin only support nw2a400, kv8000 device");
        return TCL_ERROR;
      case FuseMap::kNone:
        break;
    }
    Refuse("Current device: " + chip.device_name + " has no fuse map");
    return TCL_ERROR;
  }
  Refuse("Please choose one convert method -mc / - compress / -fuse");
  return TCL_ERROR;
}
