/*
 * Turns the options record and a row's texts into the word lists of svfgen, read_device_id,
 * program_svf, read_flash and read_sram, without running them. The mode number ties the parts
 * together: it picks the table row with the scan word, button text and failure text, and it picks
 * the order of words in BuildSvfgenLine. The path and level helpers prepare the texts that go in,
 * so a caller normalizes the SVF path before it fills the row words. A mode outside the table
 * gives empty strings and a line of no words.
 */
#include "download/chain/chain_commands.h"

#include <cctype>

#include "ui/text_compare.h"

namespace dl_gui {

namespace {

struct ModeRow {
  const char* scan;
  const char* button;
  const char* failure;
};

// The index of a row is its mode number, and the switch in BuildSvfgenLine uses the same numbers.
// A new row goes at the end, with InRange and the switch extended to match.
constexpr ModeRow kModes[] = {
    {"prog_sram", "SVF for SRAM", "Create SVF(for SRAM) file failed ..."},
    {"prog_spi", "SVF for SPI", "Create SVF(for SPI) file failed ..."},
    {"verify_spi", "Verify SPI only", "Create SVF(for verify SPI only) file failed ..."},
    {"sector_erase_4k", "Erase SPI(4k/sector)", "Create SVF(for erase SPI) file failed ..."},
    {"id", "Check Device", "Create SVF(for check deivice id) file failed ..."},
    {"refresh", "Refresh", "Create SVF(for refresh) file failed ..."},
    {"erase_sram", "Erase SRAM", "Create SVF(for erase sram) file failed ..."},
    {"check_status_done", "Check Status Done", "Create SVF(for check status done) file failed ..."},
    {"check_status_lock", "Check Status Lock", "Create SVF(for check status lock) file failed ..."},
    {"prog_usrbin", "SVF for User Data", "Create SVF(for svf user data) file failed ..."},
    {"prog_riscv", "Program RiscV Image", "Create SVF(for program riscv) file failed ..."},
};

bool InRange(int mode) { return mode >= 0 && mode <= 10; }

// The size test comes first because the subtraction is unsigned: "a" against ".svf" would wrap 1 -
// 4 to a huge offset.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Out of range gives "" and not null, so a caller may look at the first character without a null
// test.
const char* SvfScanWord(int mode) { return InRange(mode) ? kModes[mode].scan : ""; }
const char* SvfModeButtonText(int mode) { return InRange(mode) ? kModes[mode].button : ""; }
const char* SvfModeFailureText(int mode) { return InRange(mode) ? kModes[mode].failure : ""; }

// "C:\out\top" becomes "C:/out/top.svf", while "top.SVF" becomes "top.SVF.svf". An empty name
// gives ".svf".
std::string NormalizeSvfPath(const std::string& svf_file) {
  std::string p = svf_file;
  if (!EndsWith(p, ".svf")) p += ".svf";
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Looks for '/' alone, so the path must have been normalized before. "/top.svf" gives an empty
// folder too.
std::string SvfPathFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int SvfLevel(const std::string& level_text) {
  // The untrimmed text is tested here: "" gives 1, but a text of blanks goes on to the next test
  // and gives 0.
  if (level_text.empty()) return 1;
  const std::string t = TrimText(level_text);
  if (t.empty()) return 0;
  size_t i = 0;
  bool negative = false;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return 0;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return 0;
    v = v * 10 + (t[i] - '0');
    // Testing after each digit keeps v below 2^31 before the next multiplication, so a long text
    // cannot overflow long long. "2147483648" gives 0, and so does "-2147483648", because the sign
    // is applied last.
    if (v > 2147483647LL) return 0;
  }
  return static_cast<int>(negative ? -v : v);
}

std::string JoinBypass(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    // Empty texts keep their place: "1", "" and "0" give "1__0".
    if (i) out += '_';
    out += TrimText(texts[i]);
  }
  return out;
}

// Common words come first, then the switch calls the small lambdas in the word order of the mode.
// A lambda writes nothing until it is called, so a new shared option must be called in every case
// that needs it.
CommandLine BuildSvfgenLine(const SVF_PROPERTY& p, const SvfRowWords& row) {
  if (!InRange(p.mode)) return CommandLine::FromWords({});
  CommandLine line("svfgen");
  if (p.enable_header) line.Word("-header");
  if (p.gen_zep) {
    line.Word("-zep");
    if (p.zep_full) line.Word("-full");
  }
  line.Add("-scan_mode", SvfScanWord(p.mode));
  const int level = SvfLevel(row.level_text);
  auto L = [&] { line.Add("-level", level); };
  // A file with neither ending, such as "None" or "top.BIT", adds no word here.
  auto B = [&] {
    if (EndsWith(row.file, ".bit"))
      line.AddQuoted("-bit", row.file);
    else if (EndsWith(row.file, ".bin"))
      line.AddQuoted("-bin", row.file);
  };
  auto S = [&] { line.AddQuoted("-svf", row.svf_path); };
  auto O = [&] { line.Add("-opt", p.add_comments ? "comment" : "no_comment"); };
  auto Y = [&] { line.AddQuoted("-bypass", row.bypass); };
  auto F = [&] { line.AddQuoted("-freq", p.freq); };
  auto Flash = [&] { line.AddQuoted("-flash", p.flash_name); };
  auto Bg = [&] { line.Add("-bg_mode", p.bg_mode ? "yes" : "no"); };
  auto Rf = [&] { line.Add("-rf_mode", p.rf_mode ? "yes" : "no"); };
  // The flag works in reverse: the word is written when the record's option is off.
  auto Dis = [&] {
    if (!p.enable_hir_hdr_tir_tdr) line.Word("-dis_hir_hdr_tir_tdr");
  };
  auto Tool = [&] {
    if (p.use_tool) line.Add("-tool", "jtag_bench");
  };
  auto Loop = [&] {
    if (p.enable_loop) line.Word("-enable_loop");
  };
  auto Start = [&] {
    if (!p.start_addr.empty()) line.AddQuoted("-start_addr", p.start_addr);
  };
  switch (p.mode) {
    case 0:
      L(), B(), S(), O(), Y(), F();
      if (p.verify) line.Word("-verify");
      // The value jtag_burst is left unsaid; another value is written out.
      if (p.burst_mode != "jtag_burst") line.AddQuoted("-mode", p.burst_mode);
      Dis();
      if (p.stateholdio) {
        line.Word("-stateholdio");
        if (p.non_burst) line.Word("-non_burst");
      }
      break;
    case 1:
      L(), B(), S(), O(), Flash(), Bg();
      line.AddQuoted("-len_mode", p.len_mode);
      Rf(), Y(), Start();
      if (p.golden_lock) line.Word("-golden_lock");
      if (p.verify) line.Word("-verify");
      Tool(), F(), Loop(), Dis();
      break;
    case 2:
      L(), B(), S(), O(), Flash(), Bg(), Rf(), Y(), Dis(), Tool();
      break;
    case 3:
      L(), B(), S(), O(), Flash(), Y(), F(), Start();
      if (!p.erase_area.empty()) line.AddQuoted("-erase_area", p.erase_area);
      Loop(), Dis(), Bg(), Tool();
      break;
    case 4:
      L(), B();
      line.Add("-total", row.total);
      S(), O(), Y(), Dis();
      break;
    // Modes 5 to 7 differ in their scan word alone.
    case 5:
    case 6:
    case 7:
      L(), S(), B(), O(), Y();
      if (p.programn_pin_low) line.Word("-programn_pin_low");
      Dis();
      break;
    case 8:
      L(), S(), B(), O(), Y(), Dis();
      break;
    case 9:
      L(), S(), B(), O(), Flash(), Y();
      // Address and file go in as a pair; one without the other adds nothing.
      if (!p.usrdata_addr.empty() && !p.usrdata_file.empty()) {
        line.AddQuoted("-usrdata_addr", p.usrdata_addr);
        line.AddQuoted("-usrdata", p.usrdata_file);
      }
      Loop(), Dis();
      // A flow other than 0, 1 or 2 adds no -flow word.
      if (p.flow == 0) line.Add("-flow", "program");
      if (p.flow == 1) line.Add("-flow", "both");
      if (p.flow == 2) line.Add("-flow", "verify");
      break;
    case 10:
      L(), S(), B(), O(), Y();
      if (!p.riscv_hex.empty()) line.AddQuoted("-hex2", p.riscv_hex);
      Dis();
      break;
  }
  return line;
}

CommandLine BuildReadDeviceIdLine(int total, int level, const std::string& bypass, int cable) {
  CommandLine line("read_device_id");
  line.Add("-total", total).Add("-level", level).AddQuoted("-bypass", bypass).Add("-cable", cable);
  return line;
}

CommandLine BuildProgramSvfLine(const std::string& svf_path, int speed, int cable) {
  CommandLine line("program_svf");
  line.AddQuoted("-svf", svf_path).Add("-spd", speed).Add("-cable", cable);
  return line;
}

CommandLine BuildMergeLine(const std::string& output, const std::vector<std::string>& files) {
  std::string list;
  // Quoting each file before joining keeps a path with spaces as one element of the list.
  for (const std::string& f : files) {
    if (!list.empty()) list += ' ';
    list += ListQuotedTclWord(f);
  }
  CommandLine line("svfgen");
  line.AddQuoted("-svf", output).Add("-merge", list);
  return line;
}

// Backslashes stay as they are here, unlike in NormalizeSvfPath.
std::string MergeOutputName(const std::string& output) { return EndsWith(output, ".svf") ? output : output + ".svf"; }

CommandLine BuildReadFlashLine(const std::string& start_addr, const std::string& length, const std::string& file,
                               int level, int total) {
  CommandLine line("read_flash");
  line.AddQuoted("-start_addr", start_addr)
      .AddQuoted("-length", length)
      .AddQuoted("-output", file.empty() ? std::string("rdbk_spi.hex") : file)
      .Add("-level", level)
      .Add("-total", total);
  return line;
}

CommandLine BuildReadSramLine(const std::string& row_num, const std::string& file, int level, int total) {
  CommandLine line("read_sram");
  line.Add("-level", level).Add("-total", total).AddQuoted("-output",
                                                          file.empty() ? std::string("rdbk_sram.dat") : file);
  if (!row_num.empty()) line.AddQuoted("-row_num", row_num);
  return line;
}

}  // namespace dl_gui
