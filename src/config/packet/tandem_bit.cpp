/*
 * Builds a tandem configuration stream as rows of 32-bit words and writes it to a file as
 * big-endian bytes. The command checks its options, then lets the register reader append the
 * leading rows and the AXIS reader append writes, delay and padding to the same TandemRows. That
 * order matters, because the AXIS reader counts the rows already present for its flash limit and
 * its 16-word alignment. The output file is opened only after both readers succeed.
 */
#include "config/packet/tandem_bit.h"

#include "config/packet/packet_commands.h"

#include <tcl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "arch/open_constants.h"
#include "config/packet/axis_packet.h"
#include "config/packet/bit_packet_type.h"
#include "config/packet/func_bit.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace cfg {

namespace {

constexpr size_t kMaxPathLength = 255;
constexpr size_t kDelayNoops = 2000;
// WriteTandemWords tests for a full buffer once per word, before storing four bytes, so a size
// that is not a multiple of 4 would let a word run past the end.
constexpr size_t kWriteChunkBytes = size_t{1} << 16;  // a multiple of 4
constexpr size_t kTandemFlashWords = arch_const::kTandemFlashBytes / 4;

// Returns false in every case, so that a reader can report and fail in one return statement.
bool ReportTooLarge(size_t words) {
  std::string text = "The tandem stream of " + std::to_string(words) + " words is bigger than the flash of " +
                     std::to_string(kTandemFlashWords) + " words.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

bool CheckTandemPath(const std::string& path) {
  if (path.size() <= kMaxPathLength) return true;
  std::string text = "path: " + path + ", size is: " + std::to_string(path.size()) + ", bigger than max length " +
                     std::to_string(kMaxPathLength);
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

bool IsCommentLine(const std::string& t) { return t.empty() || t[0] == '#' || t.compare(0, 2, "//") == 0; }

// Keeps empty fields and returns at least one part: "a=" gives "a" and "", and text without the
// separator comes back whole. Callers depend on the part count to tell line kinds apart.
std::vector<std::string> SplitAt(const std::string& s, char c) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(c, start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// W(r, v): a one-word register write closed by its CRC, then a NOOP.
void AppendWrite(TandemRows& rows, uint32_t reg, uint32_t value) {
  std::vector<uint32_t> row = AxisPacket(1, reg, 0, {value}, 0).ToWords();
  row.push_back(kNoopWord);
  rows.push_back(std::move(row));
}

}  // namespace

namespace {

using TandemValues = std::map<std::string, uint32_t>;

// The keys here are also the full set of names a register file can set, since ApplyTandemValues
// changes existing entries and adds none.
TandemValues DefaultTandemValues() {
  return {
      {"FEATURE", 0xFFFFFF00u},  {"IDCODE", 0x406430F1u}, {"CTRL0", 0x020F8000u},  {"CTRL1", 0x00100030u},
      {"CTRL2", 0x00F81800u},    {"TRIM0_MASK", 0},       {"TRIM0", 0x00000F20u},  {"TRIM1_MASK", 0},
      {"TRIM1", 0},              {"TRIM2_MASK", 0},       {"TRIM2", 0},            {"STARTUP0", 0x00344D50u},
      {"STARTUP1", 0},
  };
}

// Overrides defaults from NAME=hex lines, ignoring the case of the name. Unknown names and lines
// without exactly one '=' are passed over silently, and a repeated name keeps its last value.
void ApplyTandemValues(std::istream& in, TandemValues& v) {
  std::string line;
  while (std::getline(in, line)) {
    std::string t = TrimText(line);
    if (IsCommentLine(t)) continue;
    std::vector<std::string> parts = SplitAt(t, '=');
    if (parts.size() != 2) continue;
    auto it = v.find(ToUpperText(TrimText(parts[0])));
    if (it == v.end()) continue;
    it->second = HexStrToInt(TrimText(parts[1]));
  }
}

// Declared ahead because both readers below call it, while its body stands in a later unnamed
// namespace block.
void AppendTandemCfgRows(TandemValues& v, TandemRows& rows, int32_t stage);

}  // namespace

// Rows are appended only after the file has been opened and read, so a failed call leaves them
// unchanged.
bool ReadTandemCfgFile(const std::string& file_name, TandemRows& rows, int32_t stage) {
  TandemValues v = DefaultTandemValues();
  if (!file_name.empty()) {
    if (!CheckTandemPath(file_name)) return false;
    std::ifstream in(file_name);
    if (!in) {
      ReportMessage(MSG_PRG, 8001, "read file error:", file_name.c_str());
      return false;
    }
    ApplyTandemValues(in, v);
  } else {
    std::string text = file_name + " is empty, using default value instead.";
    ReportMessage(MSG_PRG, 1000, text.c_str());
  }
  AppendTandemCfgRows(v, rows, stage);
  return true;
}

bool ReadTandemCfgStream(std::istream& in, TandemRows& rows, int32_t stage) {
  TandemValues v = DefaultTandemValues();
  ApplyTandemValues(in, v);
  AppendTandemCfgRows(v, rows, stage);
  return true;
}

namespace {

// Turns the register values into rows whose order is the order in the stream. Stage 1 sets bit 13
// of CTRL0 and, in CTRL1, sets bit 12 and clears bit 13; otherwise CTRL0 stays as given and the
// two CTRL1 bits are swapped. With the defaults, stage 1 writes CTRL0 0x020FA000 and CTRL1
// 0x00101030, and stage 2 writes CTRL1 0x00102030.
void AppendTandemCfgRows(TandemValues& v, TandemRows& rows, int32_t stage) {
  uint32_t ctrl0 = v["CTRL0"];
  uint32_t ctrl1 = v["CTRL1"];
  if (stage == 1) {
    ctrl0 |= 0x2000u;
    ctrl1 = (ctrl1 | 0x1000u) & ~0x2000u;
  } else {
    ctrl1 = (ctrl1 | 0x2000u) & ~0x1000u;
  }
  rows.push_back({0xFFFFFFFFu, 0xDDBB6622u, v["FEATURE"]});
  // Stage 2 gets 258 fill words here where stage 1 gets 2.
  rows.push_back(std::vector<uint32_t>(stage == 2 ? 258 : 2, 0xFFFFFFFFu));
  rows.push_back({0x000000AAu, 0x11220044u});
  rows.push_back({0xFFFFFFFFu, 0xFFFFFFFFu});
  rows.push_back({0xFFFFFFFFu});
  rows.push_back({kSyncWord});
  rows.push_back({kNoopWord, kNoopWord});
  AppendWrite(rows, PKT_IDCODE, v["IDCODE"]);
  AppendWrite(rows, PKT_CTRL0, ctrl0);
  {
    std::vector<uint32_t> row = MakeAxisWrite(4, 1).ToWords();
    row.push_back(kNoopWord);
    rows.push_back(std::move(row));
  }
  rows.push_back(std::vector<uint32_t>(4, kNoopWord));
  AppendWrite(rows, PKT_CTRL1, ctrl1);
  AppendWrite(rows, PKT_CTRL2, v["CTRL2"]);
  // The one mask register is rewritten before each of the three TRIM values, so each mask write
  // has to stay directly ahead of its own TRIM write.
  AppendWrite(rows, PKT_TRIM_MASK, v["TRIM0_MASK"]);
  AppendWrite(rows, PKT_TRIM0, v["TRIM0"]);
  AppendWrite(rows, PKT_TRIM_MASK, v["TRIM1_MASK"]);
  AppendWrite(rows, PKT_TRIM1, v["TRIM1"]);
  AppendWrite(rows, PKT_TRIM_MASK, v["TRIM2_MASK"]);
  AppendWrite(rows, PKT_TRIM2, v["TRIM2"]);
  AppendWrite(rows, PKT_STARTUP0, v["STARTUP0"]);
  AppendWrite(rows, PKT_STARTUP1, v["STARTUP1"]);
}

}  // namespace

bool ReadTandemAxisFile(const std::string& file_name, TandemRows& rows, bool skip_done, int32_t noop_count) {
  if (!CheckTandemPath(file_name)) {
    ReportMessage(MSG_PRG, 1000, "axis value is empty.");
    return false;
  }
  std::ifstream in(file_name);
  // Unlike the register file, the AXIS file is required: an empty name is an error here, not a
  // request for defaults.
  if (file_name.empty() || !in) {
    ReportMessage(MSG_PRG, 8001, "read file error:", file_name.c_str());
    return false;
  }
  return ReadTandemAxisStream(in, rows, skip_done, noop_count);
}

// Lines without '=' select the address for the writes that follow, and "offset=value" lines each
// become one AXIS packet at the current address. On failure the rows appended so far stay in the
// vector, so the caller must discard it.
bool ReadTandemAxisStream(std::istream& in, TandemRows& rows, bool skip_done, int32_t noop_count) {
  uint32_t addr = 0x00000600u;
  // Words so far, kept within the flash: a stream that cannot fit is refused
  // before it is built.
  size_t n = 0;
  for (const auto& r : rows) n += r.size();
  std::string line;
  while (std::getline(in, line)) {
    std::string t = TrimText(line);
    if (IsCommentLine(t)) continue;
    // Trailing comments are cut before splitting, so that an '=' inside a comment does not change
    // the part count.
    size_t cut = t.find('#');
    if (cut != std::string::npos) t.erase(cut);
    cut = t.find("//");
    if (cut != std::string::npos) t.erase(cut);
    std::vector<std::string> parts = SplitAt(t, '=');
    if (parts.size() == 1) {
      // Bit 13 is set in each address taken from the file: a line "1A0" gives 0x21A0.
      addr = HexStrToInt(TrimText(parts[0])) | 0x2000u;
    } else if (parts.size() == 2) {
      std::vector<uint32_t> row =
          AxisPacket(1, PKT_AXIS, 0, {addr, HexStrToInt(TrimText(parts[0])), HexStrToInt(TrimText(parts[1]))}, 0)
              .ToWords();
      const size_t noops = noop_count > 0 ? static_cast<size_t>(noop_count) : 0;
      n += row.size() + noops;
      // Tested before the NOOPs are inserted, so a large noop_count is refused without allocating
      // its row.
      if (n > kTandemFlashWords) return ReportTooLarge(n);
      row.insert(row.end(), noops, kNoopWord);
      rows.push_back(std::move(row));
    }
  }
  if (!skip_done) {
    std::vector<uint32_t> row = MakeAxisWrite(5, 1).ToWords();
    row.push_back(kNoopWord);
    n += row.size();
    rows.push_back(std::move(row));
  }
  rows.push_back(std::vector<uint32_t>(kDelayNoops, kNoopWord));
  n += kDelayNoops;
  // The padding is 1 to 16 words, never 0. A count of 2045 gets 3 words and reaches 2048, while
  // 2048 gets a whole extra block and reaches 2064.
  const size_t pad = 16 - n % 16;
  if (n + pad > kTandemFlashWords) return ReportTooLarge(n + pad);
  rows.push_back(std::vector<uint32_t>(pad, kNoopWord));
  return true;
}

// Writes the words through a temporary file renamed when complete, so that
// the output is whole or absent; an input file is never overwritten.
static bool WriteTandemWords(const std::string& out_name, const TandemRows& rows, const std::string& cfg_file,
                             const std::string& axis_file) {
  OutputFile out;
  // The name comparison comes first, so an output that names an input is refused before Open is
  // tried.
  if (OutputNamesInput(out_name, {cfg_file, axis_file}) || !out.Open(out_name)) {
    ReportMessage(MSG_PRG, 8002, out_name.c_str());
    return false;
  }
  // The words go out through one fixed buffer, so the cost is linear in the
  // stream and no second copy of it is held.
  std::vector<unsigned char> bytes(kWriteChunkBytes);
  size_t used = 0;
  bool ok = true;
  for (const auto& r : rows) {
    for (uint32_t w : r) {
      if (used == bytes.size()) {
        // Once a write has failed, ok stays false and later chunks are not written; the loop only
        // runs out.
        ok = ok && std::fwrite(bytes.data(), 1, used, out.Stream()) == used;
        used = 0;
      }
      // Most significant byte first: 0xDDBB6622 goes out as DD BB 66 22.
      bytes[used++] = static_cast<unsigned char>(w >> 24);
      bytes[used++] = static_cast<unsigned char>(w >> 16);
      bytes[used++] = static_cast<unsigned char>(w >> 8);
      bytes[used++] = static_cast<unsigned char>(w);
    }
  }
  // Writes the last, partly filled chunk. With used at 0 the call writes nothing and still
  // compares equal.
  ok = ok && std::fwrite(bytes.data(), 1, used, out.Stream()) == used;
  // Commit is reached only if all the writes succeeded.
  if (!ok || !out.Commit()) {
    ReportMessage(MSG_PRG, 8002, out_name.c_str());
    return false;
  }
  return true;
}

}  // namespace cfg

int GenTandemBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  (void)interp;
  std::string cfg_file, axis_file, bin_file;
  GetOptionString(objc, objv, "-cfg", cfg_file);
  GetOptionString(objc, objv, "-axis", axis_file);
  int noop = 20;
  // The default of 20 holds only when -noop is absent. If it is given but unreadable, negative or
  // above the limit, the command fails and does not fall back.
  if (HasOption(objc, objv, "-noop") && (!GetOptionInt(objc, objv, "-noop", noop) || noop < 0 ||
                                         static_cast<size_t>(noop) > cfg::kMaxTandemNoops)) {
    std::string value;
    GetOptionString(objc, objv, "-noop", value);
    // The echoed value is cut to 64 characters to keep the message short.
    std::string text = "Input noop count is: " + value.substr(0, 64) + ", only support 0 to " +
                       std::to_string(cfg::kMaxTandemNoops);
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }
  if (!GetOptionString(objc, objv, "-bin", bin_file)) {
    ReportMessage(MSG_PRG, 8000, "please using -bin parameter to specify output file.");
    return TCL_ERROR;
  }
  int stage = 0;
  if (!GetOptionInt(objc, objv, "-stage", stage)) {
    ReportMessage(MSG_PRG, 8000, "-stage is a necessary parameter.");
    return TCL_ERROR;
  }
  // AppendTandemCfgRows does not check the stage itself, so other values have to be stopped here.
  if (stage != 1 && stage != 2) {
    std::string text = "Input stage is: " + std::to_string(stage) + ", only support 1/2";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }
  cfg::TandemRows rows;
  if (!cfg::ReadTandemCfgFile(cfg_file, rows, stage)) return TCL_ERROR;
  if (!cfg::ReadTandemAxisFile(axis_file, rows, HasOption(objc, objv, "-skip_done"), noop)) return TCL_ERROR;
  if (!cfg::WriteTandemWords(bin_file, rows, cfg_file, axis_file)) return TCL_ERROR;
  return TCL_OK;
}
