// check_reg: reads the 32-bit status register over the cable with a fixed
// pin pattern played by `program`, and answers whether one named status
// bit is 1 (TCL_OK) or not (TCL_ERROR).
#include <tcl.h>

#include <cctype>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "commands/flashimage/check_reg.h"
#include "commands/flashimage/flashimage_commands.h"
#include "commands/regbus/reg_operations.h"
#include "config/svf/cable_hold.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Status bit names and the bit of the status register each one reads.
std::map<std::string, int> StatusBitTable() {
  return {{"gwd_high_r", 2},         {"gsr_high_r", 3},       {"goe_high_r", 4},      {"pll_lock_0", 5},
          {"pll_lock_1", 6},         {"pll_lock_2", 7},       {"pll_lock_3", 8},      {"msel_0", 9},
          {"msel_1", 10},            {"msel_2", 11},          {"init_out", 12},       {"done_r", 13},
          {"burst_o", 20},           {"preamble_time_out", 21}, {"command_invalid", 22}, {"jtag_xread", 23},
          {"jtag_cfg", 24},          {"nonjtag_cfg", 25},     {"done_reg", 26},       {"security", 27},
          {"clear_memory", 28},      {"preamble_found", 29},  {"id_fail", 30},        {"crc_error", 31}};
}

// One clock of the pattern: TMS and TDI, and whether its TDO is read.
void PatternClock(std::string& out, bool tms, bool tdi, bool read) {
  const char d = tdi ? '1' : '0', m = tms ? '1' : '0', o = read ? 'r' : 'X';
  out += {'0', d, m, o, '1', d, m, o};
}

}  // namespace

const std::string& CheckRegPattern() {
  // 62 clocks from Run-Test/Idle: to Shift-IR, instruction 0x20 (first bit
  // shifted first: 0 0 0 0 0 1 0 0), Update-IR, five idle clocks, to
  // Shift-DR, a 32-bit data scan with TDI 0 (clocks 23-54), Update-DR, five
  // idle clocks.  The data scan's rows are read ('r' in both rows of the
  // clock), so a player that reads only rows expecting something still
  // brings the status bits back; elsewhere nothing is expected.
  static const std::string pattern = [] {
    std::string p;
    for (int c = 0; c < 62; ++c) {
      const bool tms = c == 1 || c == 2 || c == 12 || c == 13 || c == 20 || c == 54 || c == 55;
      PatternClock(p, tms, c == 10, c >= 23 && c <= 54);
    }
    return p;
  }();
  return pattern;
}

int GetStatusBit(const std::string& name) {
  const std::map<std::string, int> table = StatusBitTable();
  const auto it = table.find(name);
  if (it == table.end()) {
    ReportMessage(MSG_PRG, 8500, name.c_str());
    return -1;
  }
  // The pattern starts with an idle clock: the data scan's bit n is shifted
  // on clock 23 + n, whose high row reads it.
  const size_t index = static_cast<size_t>(2 * it->second + kCheckRegFirstBitEntry);
  const std::deque<char>& chars = cfg::Svf2Vec::Instance()->tdoCaptureStream();
  if (chars.size() <= index) return -1;
  return chars[index] - '0';
}

int CheckRegCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  int cable = 0;
  if (!GetOptionInt(objc, objv, "-cable", cable)) cable = 0;
  // The nested line is a list: the file name stays one word.
  std::vector<std::string> words = {"program"};
  std::string file;
  if (GetOptionString(objc, objv, "-file", file)) {
    for (char& c : file)
      if (c == '\\') c = '/';
    words.push_back("-output");
    words.push_back(file);
  }
  std::string reg = "done_reg";
  if (GetOptionString(objc, objv, "-reg", reg)) reg = ToLowerText(reg);
  words.insert(words.end(), {"-spd", "1", "-cable", std::to_string(cable)});

  // The cable stays held from emptying the streams to reading the bit, so
  // another thread's play cannot mix its rows or its read-back in.
  CableHold hold;
  if (!hold) {
    ReportMessage(MSG_PRG, 9520);
    return TCL_ERROR;
  }
  vectorStream().clear();
  cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
  vectorStream().AppendRaw(CheckRegPattern());
  AppendLeaveSequence();

  if (CommandLine::FromWords(words).Eval(interp) != TCL_OK) return TCL_ERROR;
  return GetStatusBit(reg) == 1 ? TCL_OK : TCL_ERROR;
}
