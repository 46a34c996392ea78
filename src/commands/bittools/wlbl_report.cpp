/*
 * Joins two text logs on the test vector line number to show which configuration frames hold
 * failing bits. The console log gives the read and expected value for each failing line, and the
 * list read after get_bit_info runs gives the word line where each one sits. The frame data of the
 * bit file, loaded as text frames for flash families and as a grid of words otherwise, then
 * supplies the zero and one counts of each failing frame. The rows, a total row and a tally of
 * errors per frame go into one report file.
 */
#include "commands/bittools/wlbl_report.h"

#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "arch/chip_type.h"
#include "arch/text_table.h"
#include "bits/output_file.h"
#include "bits/int_hex.h"
#include "bits/line_reader.h"
#include "bits/output_names.h"
#include "commands/bittools/bittool_util.h"
#include "config/frame/flash_fuse_layout.h"
#include "config/frame/frame_address.h"
#include "config/frame/frames2data.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/parse_bit.h"
#include "config/svfgen/bit_content.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }
void Info(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }

constexpr uint32_t kNoRowLimit = 0xFFFFFFFFu;

uint64_t OnesOfWords(const std::vector<uint32_t>& words) {
  uint64_t n = 0;
  for (uint32_t w : words) n += static_cast<uint64_t>(__builtin_popcount(w));
  return n;
}

int EvalWords(const std::vector<std::string>& words) { return CommandLine::FromWords(words).Eval(GetThreadInterp()); }

}  // namespace

// A negative table entry means the family has no figure, so the result falls back to 0 and nothing
// is deducted from the zero counts.
uint32_t GetCpldDummyBits(const ChipType& c) {
  const int bits = FamilyRowOf(c).cpld_dummy_bits;
  if (bits >= 0) return static_cast<uint32_t>(bits);
  Info("Got cpld dummy failed, using default value.");
  return 0;
}

// Returns 0 once the report is written and 1 on failure. A log line that does not parse is
// reported and skipped, but a failing line that cannot be matched between the two logs ends the
// report.
int GenWlBlErrorReport(const std::string& log_file, const std::string& bit_file) {
  if (log_file.empty() || bit_file.empty()) {
    Refuse("Console log is: " + log_file + ", bit file is: " + bit_file);
    return 1;
  }
  std::string device, package;
  GetIdPackageFromFile(bit_file, device, package);
  const ChipType chip(device);

  // Vector line -> {read is 1, expected is 1}.
  std::map<uint32_t, std::pair<bool, bool>> mismatches;
  {
    analysis::LineReader in;
    if (!in.Open(log_file)) {
      Refuse("cannot read the log file " + log_file);
    } else {
      std::string_view view;
      while (in.Next(view)) {
        if (view.size() <= 8 || view.substr(0, 8) != "PRG-9507") continue;
        const std::string line(view);
        int vec_line = 0, got = 0, want = 0;
        // The literal 0x0 is consumed before each %d, so "read = 0x01   ref = 0x00" gives got = 1
        // and want = 0. Lines whose two values agree are rejected as well.
        if (std::sscanf(line.c_str(), "PRG-9507 ERROR: line %d read = 0x0%d   ref = 0x0%d", &vec_line, &got,
                        &want) == 3 &&
            got != want && vec_line >= 0) {
          // A vector line logged twice keeps its last pair.
          mismatches[static_cast<uint32_t>(vec_line)] = {got == 1, want == 1};
        } else {
          Refuse("invalid log line : " + line);
        }
      }
    }
  }
  if (EvalWords({"get_bit_info", "-bit", bit_file, "-log", log_file, "-save_log"}) != TCL_OK) {
    Refuse("get_bit_info command failed.");
    return 1;
  }
  // Word line (KV7000: frame address word) -> failing vector lines.
  std::map<uint32_t, std::set<uint32_t>> locations;
  const std::string wlbl = analysis::ReplaceLastNoCase(bit_file, ".bit", "_wlbl.txt");
  // The word-line list is a step of this report: a failed report leaves none.
  struct RemoveUnlessKept {
    // An empty name turns the removal off.
    std::string name;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep && !name.empty()) std::remove(name.c_str());
    }
  } wlbl_step;
  // The name is set only when the list is not one of the two inputs, since the destructor would
  // otherwise delete the caller's own file.
  if (!OutputNamesInput(wlbl, {bit_file, log_file}))
    wlbl_step.name = wlbl;
  {
    analysis::LineReader in;
    if (!in.Open(wlbl)) {
      Refuse("cannot read the log file : " + wlbl);
    } else {
      // Both patterns must yield three integers in the same order, because one sscanf call serves
      // them both.
      const char* pattern = FamilyRowOf(chip).Nw3Frames() ? "error line %d : address = %d, bl = %d" : "error line %d : wl = %d, bl = %d";
      std::string_view view;
      while (in.Next(view)) {
        const std::string line = TrimText(view);
        int vec_line = 0, wl = 0, bl = 0;
        if (line.size() > 8 && line.rfind("error", 0) == 0 &&
            std::sscanf(line.c_str(), pattern, &vec_line, &wl, &bl) == 3 && vec_line >= 0 && wl >= 0) {
          // The set drops duplicates, so several failing bits of one vector line on the same word
          // line count as one error.
          locations[static_cast<uint32_t>(wl)].insert(static_cast<uint32_t>(vec_line));
        } else {
          Refuse("invalid log line : " + line);
        }
      }
    }
  }
  const bool flash = FamilyRowOf(chip).flash_based;
  const bool sram = FamilyRowOf(chip).wlbl_sram;
  if (!FamilyRowOf(chip).Nw3Frames() && !flash && !sram) {
    Refuse("Current device " + device + " is not support");
    return 1;
  }
  PartialBitContent content;
  cfg::FrameGrid grid;
  if (flash) {
    if (!GetPartialBitContentFromFile(bit_file, chip, content)) return 1;
  } else {
    std::unique_ptr<cfg::ParseBit> parser = bittool::MakePacketParser(chip, bit_file, nullptr);
    if (!parser || !parser->GetFrameData(grid)) return 1;
  }
  // A log that could not be opened was only reported above; its map is still empty, so the report
  // stops here.
  if (mismatches.empty() || locations.empty()) {
    Refuse("zr log size: " + std::to_string(mismatches.size()) + ", bl size: " + std::to_string(locations.size()) +
           ", set size: " + std::to_string(locations.size()));
    return 1;
  }
  const uint32_t dummy = GetCpldDummyBits(chip);
  std::unique_ptr<cfg::Frames2Data> geometry;
  if (sram) {
    geometry = cfg::CreateFrames2Data(chip);
    if (!geometry) return 1;
  }

  // Zeros and ones of the frame (or frames) that key K names.
  const auto count_bits = [&](uint32_t key, uint64_t& zeros, uint64_t& ones) -> bool {
    zeros = ones = 0;
    if (flash) {
      // For flash the key is a direct index into the frame texts.
      if (key >= content.frame_vec.size()) return false;
      const std::string& t = content.frame_vec[key];
      ones = static_cast<uint64_t>(std::count(t.begin(), t.end(), '1'));
      zeros = static_cast<uint64_t>(std::count(t.begin(), t.end(), '0'));
      return true;
    }
    const auto lookup = [&](const cfg::FrameAddress& a, size_t sec) -> const std::vector<uint32_t>* {
      if (a.row < 0 || static_cast<size_t>(a.row) >= grid.size() || sec >= grid[static_cast<size_t>(a.row)].size())
        return nullptr;
      const cfg::FrameMap& cell = grid[static_cast<size_t>(a.row)][sec];
      const auto it = cell.find(a);
      // A null result means the frame is absent from the bit file; add then counts nothing for it,
      // which is not a failure.
      return it == cell.end() ? nullptr : &it->second.words;
    };
    const auto add = [&](const std::vector<uint32_t>* words) {
      if (!words) return;
      const uint64_t o = OnesOfWords(*words);
      ones += o;
      // Each word holds 32 bits: 3 words with 5 ones give 96 - 5 = 91 zeros.
      zeros += words->size() * 32 - o;
    };
    if (FamilyRowOf(chip).Nw3Frames()) {
      const cfg::FrameAddress a = cfg::FrameAddress::Decode(key, 1);
      if (a.row < 0 || static_cast<size_t>(a.row) >= grid.size()) return false;
      add(lookup(a, 0));
      return true;
    }
    // A word line crosses every row: count its frame in each row.
    bool found = false;
    // Geometry is set here: flash and Nw3Frames families have already returned, and the family
    // check above lets nothing else but wlbl_sram through.
    const uint32_t f = geometry->FrameBits();
    for (uint32_t row = 0; row < geometry->Rows(); ++row) {
      uint32_t frames = 0;
      for (uint32_t s = 0; s < geometry->Sectors(); ++s) frames += static_cast<uint32_t>(geometry->GetFrameCount(row, s));
      // Rows may differ in length, so a short row is skipped; the key is refused only when no row
      // reaches it.
      if (key >= frames) continue;
      uint32_t bit = 0;
      // Bit offsets run against the row numbers: with 3 rows of 100 bits, row 0 passes 200, row 1
      // passes 100 and row 2 passes 0.
      const cfg::FrameAddress a = geometry->FuseToFrameAddr(key, (geometry->Rows() - row - 1) * f, bit);
      found = true;
      add(lookup(a, static_cast<size_t>(a.sector)));
    }
    return found;
  };

  TableRows rows = {{"Address", "Nums 0", "Nums 1", "Error", "1to0", "0to1"}};
  uint64_t errors_total = 0, down_total = 0, up_total = 0;
  for (const auto& [key, lines] : locations) {
    uint64_t zeros = 0, ones = 0;
    if (!count_bits(key, zeros, ones)) {
      Refuse("Word line " + std::to_string(key) + " lies past the frames of " + bit_file);
      return 1;
    }
    uint64_t down = 0, up = 0;
    for (uint32_t v : lines) {
      const auto it = mismatches.find(v);
      // A vector line missing from the console log becomes an equal pair, which falls through to
      // the error branch below.
      const std::pair<bool, bool> p = it == mismatches.end() ? std::make_pair(false, false) : it->second;
      // The pair is {read, expected}, so read 0 with expected 1 is a 1to0 error.
      if (!p.first && p.second) {
        ++down;
      } else if (p.first && !p.second) {
        ++up;
      } else {
        Refuse("Parse log wrong");
        return 1;
      }
    }
    errors_total += lines.size();
    down_total += down;
    up_total += up;
    // Dummy bits are taken from the zeros alone, and the test keeps the unsigned subtraction from
    // wrapping: 1000 zeros with 32 dummy bits show 968, 20 zeros show 0.
    rows.push_back({IntToHexStr(key, 8), std::to_string(zeros >= dummy ? zeros - dummy : 0), std::to_string(ones),
                    std::to_string(lines.size()), std::to_string(down), std::to_string(up)});
  }
  uint64_t ones = 0, total_bits = 0;
  if (flash) {
    for (const std::string& t : content.frame_vec) ones += static_cast<uint64_t>(std::count(t.begin(), t.end(), '1'));
    uint64_t length = 0;
    std::vector<int32_t> positions, counts;
    if (cfg::GetFlashFuseLayout(chip, length, positions, counts, 0) != 0) return 1;
    // Dummy bits come off every frame before multiplying: length 1000, 32 dummy bits and 50 frames
    // give 968 * 50 = 48400.
    total_bits = (length >= dummy ? length - dummy : 0) * content.frame_vec.size();
  } else {
    // The ones are summed over the first wlbl_rows rows only, and the bit total comes from the
    // same family table with no dummy deduction.
    const uint32_t counted = FamilyRowOf(chip).wlbl_rows;
    for (uint32_t r = 0; r < counted && r < grid.size(); ++r)
      for (const cfg::FrameMap& cell : grid[r])
        for (const auto& entry : cell) ones += OnesOfWords(entry.second.words);
    total_bits = FamilyRowOf(chip).wlbl_total_bits;
  }
  rows.push_back({"Total", std::to_string(total_bits >= ones ? total_bits - ones : 0), std::to_string(ones),
                  std::to_string(errors_total), std::to_string(down_total), std::to_string(up_total)});

  std::string out;
  // The table is formatted in blocks of 1000 rows, so 2500 rows make blocks of 1000, 1000 and 500;
  // the column titles are in the first block only.
  for (size_t b = 0; b < rows.size(); b += 1000) {
    const TableRows block(rows.begin() + static_cast<long>(b), rows.begin() + static_cast<long>(std::min(rows.size(), b + 1000)));
    FormatTable(out, block, "", 20, kNoRowLimit);
  }
  uint64_t single = 0, dual = 0, multi = 0;
  // The bounds leave out the title row and the Total row, which is also why 2 is subtracted below.
  // Column 3 is the Error count; it is never 0, so the last branch means three or more.
  for (size_t i = 1; i + 1 < rows.size(); ++i) {
    const std::string& e = rows[i][3];
    if (e == "1") ++single;
    else if (e == "2") ++dual;
    else ++multi;
  }
  out += "\n";
  out += "Total error frame number:    " + std::to_string(rows.size() - 2) + "\n";
  out += "Single error frame number:   " + std::to_string(single) + "\n";
  out += "Double error frame number:   " + std::to_string(dual) + "\n";
  out += "Multible error frame number: " + std::to_string(multi) + "\n";
  const std::string report = analysis::ReplaceLastNoCase(log_file, ".log", "_final.log");
  if (!bittool::WriteOutputFile(report, log_file, out)) return 1;
  Info("Detail log save at: " + report);
  // Set only after the report is written, so every earlier return lets the destructor remove the
  // word-line list.
  wlbl_step.keep = true;
  return 0;
}
