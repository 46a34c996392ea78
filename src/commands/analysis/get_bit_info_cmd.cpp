// get_bit_info: where a failure lies in the device.  One frame bit to fuse
// coordinates; failing read-back lines (from -error, a console log or a
// vector file) to frame bits or ERAM words; failing PCM cycles to frame
// bits.  The analyses live beside this file; the handler reads options,
// gathers the failing lines and chooses.
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "commands/analysis/failing_locations.h"
#include "commands/analysis/get_bit_info.h"
#include "bits/line_reader.h"
#include "commands/analysis/matrix_errors.h"
#include "bits/output_names.h"
#include "commands/analysis/pin_stream_failures.h"
#include "commands/analysis/tester_logs.h"
#include "commands/analysis/analysis_commands.h"
#include "config/frame/eram_wid_map.h"
#include "config/frame/frames2data.h"
#include "config/packet/bit_file_id.h"
#include "config/svf/svf2vec.h"
#include "config/svfgen/eram_loc_map.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace analysis {

namespace {

void Info(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }
void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

bool Space(char c) { return IsTrimSpace(c); }

// Every failing-line text must start with a line number (before any ':'):
// each that does not is reported, and then nothing is analysed.
bool CheckLineNumbers(const std::vector<std::string>& lines) {
  bool ok = true;
  for (const std::string& item : lines) {
    int32_t line = 0;
    // Without a colon the whole text is taken, so both "120" and "120:+" pass.
    if (!LineNumber32(item.substr(0, item.find(':')), line)) {
      Error("error line " + item + ", bad lexical cast: source type value could not be interpreted as target");
      ok = false;
    }
  }
  return ok;
}

// A frame address word: hex digits (at most eight, "0x" prefix allowed).
bool HexWord(const std::string& text, uint32_t& value) {
  // A bare "0x" is not taken as a prefix; its x then fails the digit test.
  const size_t start = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
  if (text.size() == start || text.size() - start > 8) return false;
  for (size_t i = start; i < text.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  // Converted only after each character and the length have passed, so the value fits 32 bits.
  value = HexStrToInt(text);
  return true;
}

}  // namespace

std::optional<std::string> ScanPrg9507Word(std::string_view line) {
  // "PRG-9507 ERROR: line %s": blanks in the format match any run of white
  // space (none included), %s the next word.
  if (line.size() < 9 || line.substr(0, 8) != "PRG-9507") return std::nullopt;
  size_t i = 8;
  auto skip = [&] {
    while (i < line.size() && Space(line[i])) ++i;
  };
  // Moves on only when the literal matches. i never exceeds the line length, so substr is always
  // given a valid start.
  auto lit = [&](std::string_view t) {
    if (line.substr(i, t.size()) != t) return false;
    i += t.size();
    return true;
  };
  skip();
  if (!lit("ERROR:")) return std::nullopt;
  skip();
  if (!lit("line")) return std::nullopt;
  skip();
  const size_t b = i;
  while (i < line.size() && !Space(line[i])) ++i;
  // Nothing after "line" counts as a line that does not scan.
  if (i == b) return std::nullopt;
  return std::string(line.substr(b, i - b));
}

int ReadPrg9507Words(const std::string& path, std::vector<std::string>& out) {
  LineReader r;
  if (!r.Open(path)) {
    Error("cannot read the log file " + path);
    return 1;
  }
  std::string_view line;
  while (r.Next(line)) {
    // The same prefix test as in the scanner, so a failed scan below means a tagged but malformed
    // line, not an ordinary log line.
    if (line.size() < 9 || line.compare(0, 8, "PRG-9507") != 0) continue;
    if (auto w = ScanPrg9507Word(line)) {
      out.push_back(std::move(*w));
    } else {
      // Reading goes on and the result stays 0; a caller that must not miss lines has to watch the
      // reported errors as well.
      Error("invalid log line : " + std::string(line));
    }
  }
  return 0;
}

namespace {

// The command's options as read, before they are checked against each other. The has_ flags tell
// an option that was given from a default value.
struct Options {
  std::string fa_text;
  // True by default, so a command without -fa passes the check in the handler.
  bool fa_ok = true;
  std::string chip;
  bool has_chip = false;
  uint32_t fa = 0;
  bool has_fa = false;
  int fo = 0;
  bool has_fo = false;
  std::string bit;
  bool has_bit = false;
  std::vector<std::string> errors;
  std::string mode = "jtag";
  std::string vec;
  bool has_vec = false;
  std::string log;
  bool has_log = false;
  bool pre_process_log = false;
  std::vector<std::string> vec_list;
  bool has_vec_list = false;
  bool matrix = false;
  bool save_log = false;
  bool rz = false;
  bool real_bl = false;
};

Options ReadOptions(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  Options o;
  // For the text options an empty value counts as not given, so later code can rely on a non-empty
  // string when the flag is set.
  o.has_chip = GetOptionString(objc, objv, "-chip", o.chip) && !o.chip.empty();
  if (GetOptionString(objc, objv, "-fa", o.fa_text)) {
    o.has_fa = true;
    // has_fa is set even for bad text; the handler looks at fa_ok first, before fa is used.
    o.fa_ok = HexWord(o.fa_text, o.fa);
  }
  o.has_fo = GetOptionInt(objc, objv, "-fo", o.fo);
  o.has_bit = GetOptionString(objc, objv, "-bit", o.bit) && !o.bit.empty();
  GetOptionList(interp, objc, objv, "-error", o.errors);
  // Read into a local so that an empty -m leaves the default "jtag" in place.
  std::string mode;
  if (GetOptionString(objc, objv, "-m", mode) && !mode.empty()) o.mode = mode;
  o.has_vec = GetOptionString(objc, objv, "-vec", o.vec) && !o.vec.empty();
  o.has_log = GetOptionString(objc, objv, "-log", o.log) && !o.log.empty();
  o.pre_process_log = HasOption(objc, objv, "-pre_process_log");
  o.has_vec_list = GetOptionList(interp, objc, objv, "-vec_list", o.vec_list) > 0;
  o.matrix = HasOption(objc, objv, "-matrix");
  o.save_log = HasOption(objc, objv, "-save_log");
  o.rz = HasOption(objc, objv, "-rz");
  o.real_bl = HasOption(objc, objv, "-real_bl");
  return o;
}

// Writes the kept report lines; PRG-8002 and false when the file cannot be
// made.
bool WriteReport(const std::string& path, const std::string& input, const std::vector<std::string>& lines) {
  OutputFile out;
  // The input path goes along so that a report name that is the input itself is refused rather
  // than written over it.
  if (!out.Open(path, input)) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  for (const std::string& l : lines) {
    std::fwrite(l.data(), 1, l.size(), out.Stream());
    std::fputc('\n', out.Stream());
  }
  // The lines reach the final name only here, so a failed commit has to be reported like a failed
  // open.
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  return true;
}

int PinStreamAnalysis(const Options& o, const std::vector<std::string>& lines, const cfg::Frames2Data& frames,
                      const ChipType& chip) {
  std::vector<std::string> kept;
  bool placed = true;
  // Nothing to place: no read-back needs generating.
  if (!lines.empty()) {
    // Runs the bit_to_vec command first, because the index on the next line is built from the pins
    // that the shared Svf2Vec instance holds afterwards.
    if (CommandLine("bit_to_vec").Add("-m", "x_rdbk").Add("-bit", o.bit).Eval(nullptr) != TCL_OK) return TCL_ERROR;
    const PinStreamIndex index(cfg::Svf2Vec::Instance()->Pins());
    placed = ReportPinStreamErrors(index, lines, frames, chip, o.save_log, kept);
  }
  // Written even when there was nothing to place or some lines failed, with a.bit giving
  // a_wlbl.txt. A report that cannot be written fails the command whatever the placing gave.
  if (o.save_log && !WriteReport(ReplaceLastNoCase(o.bit, ".bit", "_wlbl.txt"), o.bit, kept)) return TCL_ERROR;
  // A line that could not be placed (reported) fails the command; the
  // report holds the lines that were.
  return placed ? TCL_OK : TCL_ERROR;
}

// Places failing PCM cycles, either from one dump log against the -vec file or, with
// -pre_process_log, from a full log whose patterns are paired by name with the files of -vec_list.
int PcmAnalysis(const Options& o, const cfg::Frames2Data& frames) {
  // The caller has matched the "pcmx" prefix, so "pcmx16" leaves "16".
  const std::string digits = o.mode.size() > 4 ? o.mode.substr(4) : std::string();
  int width = 0;
  {
    size_t i = 0;
    bool ok = !digits.empty();
    if (ok && (digits[0] == '+' || digits[0] == '-')) i = 1;
    // A sign with no digits behind it is refused.
    if (i == digits.size()) ok = false;
    int64_t v = 0;
    for (; ok && i < digits.size(); ++i) {
      // The limit is tested before the next digit is added, so v stays below 41000 and a long
      // digit string cannot overflow it.
      if (digits[i] < '0' || digits[i] > '9' || v > 4096) ok = false;
      else v = v * 10 + (digits[i] - '0');
    }
    if (!ok) {
      Error("only support pcmx8, pcmx16 and pcmx32, current mode is " + o.mode);
      return TCL_ERROR;
    }
    width = static_cast<int>(digits[0] == '-' ? -v : v);
  }
  if (!o.has_log) {
    Error("please choose a log file for " + o.mode + " mode");
    return TCL_ERROR;
  }
  // Here one log belongs to one vector file, so a failure to read either ends the command.
  if (!o.pre_process_log) {
    PcmVecWords words(width);
    if (ReadPcmVecFile(o.vec, words, width) != 0) {
      ReportMessage(MSG_PRG, 8001, "Get PCM vec file: ", o.vec.c_str());
      return TCL_ERROR;
    }
    CycleFailMap fails;
    if (ReadPcmDumpLog(o.log, fails) != 0) {
      Error("Parse PCM single Log file error");
      return TCL_ERROR;
    }
    return ReportLogLineFuseErrors(frames, words, fails, o.real_bl) == 0 ? TCL_OK : TCL_ERROR;
  }
  std::vector<PcmPatternLog> patterns;
  if (ReadFullPcmLog(o.log, patterns) != 0) return TCL_ERROR;
  if (!o.has_vec_list) {
    Error("Please use -vec_list parameter to input vec list");
    return TCL_ERROR;
  }
  std::vector<std::string> problems;
  for (const std::string& raw : o.vec_list) {
    const std::string entry = TrimText(raw);
    const size_t slash = entry.find_last_of("/\\");
    std::string base = slash == std::string::npos ? entry : entry.substr(slash + 1);
    // The name is cut at its first dot: "/a/top.scan.vec" is looked up as "top".
    base = base.substr(0, base.find('.'));
    bool matched = false;
    for (const PcmPatternLog& p : patterns) {
      // Containment is enough, so one vector file can be replayed for several patterns of the log.
      if (!ContainsNoCase(p.name, base)) continue;
      matched = true;
      base += ".vec";
      PcmVecWords words(width);
      CycleFailMap fails;
      if (ReadPcmVecFile(entry, words, width) != 0) {
        ReportMessage(MSG_PRG, 1001, "Get PCM vec file fail: ", entry.c_str());
        problems.push_back("Get PCM vec file fail: " + entry);
        // An unreadable file is noted and the loop goes on, so the other entries still get their
        // report.
        continue;
      }
      ReportMessage(MSG_PRG, 1001, "Current pattern is: ", entry.c_str());
      if (ParsePcmPatternData(p.data, fails) != 0) {
        Info("Parse PCM single Log file error");
        // The cycles parsed before the failure are still reported below; the pattern is only added
        // to the closing list.
        problems.push_back("Please check item in FullLogfile: " + base);
      }
      // Unlike the problems noted above, a failed placement ends the command at once, before the
      // closing list is printed.
      if (ReportLogLineFuseErrors(frames, words, fails, o.real_bl) != 0) return TCL_ERROR;
    }
    if (!matched) {
      ReportMessage(MSG_PRG, 1001, "Not found current pattern: ", entry.c_str());
      problems.push_back("Not found pattern: " + entry);
    }
  }
  // Repeats the noted problems together at the end, where they are not lost among the findings.
  // They do not change the result, which stays TCL_OK.
  if (!problems.empty()) {
    Info("Error List:");
    for (const std::string& p : problems) Info(p);
  }
  return TCL_OK;
}

}  // namespace

}  // namespace analysis

// Settles the device and the failing lines first, then splits by family. Families with frame
// failures can turn a frame bit into fuse coordinates, place JTAG lines in frames or ERAM, and
// place PCM cycles; the others go through the matrix check or the ERAM report. Option sets that
// ask for no analysis end with TCL_OK and no output.
int GetBitInfoCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  using namespace analysis;
  const Options o = ReadOptions(interp, objc, objv);
  if (!o.fa_ok) {
    Error("-fa " + o.fa_text + " is not a frame address word (hexadecimal, at most eight digits)");
    return TCL_ERROR;
  }
  std::string device = o.chip;
  // An explicit -chip wins; the bit file is read for its device name only when -chip is missing.
  if (!o.has_chip && o.has_bit) {
    std::string package;
    GetIdPackageFromFile(o.bit, device, package);
    if (device.empty() || device == "-") {
      Error("Please check input bit file.");
      return TCL_ERROR;
    }
  }
  std::vector<std::string> lines = o.errors;
  // Lines given with -error take precedence, and the log is then not scanned here.
  if (lines.empty() && o.has_log && IsEqualNoCase(o.mode, "jtag")) {
    // An unreadable log or a failing line without its number is reported:
    // the analysis of what is left would pass an incomplete report off as
    // the whole one, so the command fails.
    ErrorMessageKeeper said;
    // The return value is not needed: said gathers the errors reported meanwhile, which covers
    // both an unreadable log and a malformed line.
    ReadPrg9507Words(o.log, lines);
    if (!said.errors().empty()) return TCL_ERROR;
  }
  const ChipType chip(device);

  if (FamilyRowOf(chip).frame_failures) {
    const std::unique_ptr<cfg::Frames2Data> frames = cfg::CreateFrames2Data(chip);
    if (!frames) return TCL_ERROR;
    // Both halves of the frame position are needed; given together, they are answered at once and
    // the other analysis options are not looked at.
    if (o.has_fa && o.has_fo) {
      uint32_t wl = 0, bl = 0;
      frames->FrameAddrToFuse(o.fa, static_cast<uint32_t>(o.fo), wl, bl);
      Info("wl = " + std::to_string(wl) + ", bl = " + std::to_string(bl));
      return TCL_OK;
    }
    if (o.mode == "jtag") {
      // The pin-stream route starts from the bitstream alone; as soon as -vec is given, the vector
      // file is replayed instead.
      if (o.has_bit && !o.has_vec) return CheckLineNumbers(lines) ? PinStreamAnalysis(o, lines, *frames, chip) : TCL_ERROR;
      if (o.has_vec) {
        if (o.has_log) {
          Info("Got error list from log file ");
          // The log's list replaces whatever was gathered above, including lines from -error.
          lines.clear();
          if (ReadErrorLinesFromLog(o.log, lines) != 0) return TCL_ERROR;
        }
        // Fits GetEramWidMap to the lookup type. It fills maps in both directions, and only the
        // one from block number to name is passed on.
        const EramNameLookup names = [](const ChipType& c, std::map<uint32_t, std::string>& wids) {
          EramNameWidMap by_name;
          return GetEramWidMap(c, by_name, wids);
        };
        return ReportVecErrorLocations(o.vec, lines, frames.get(), chip, {}, names) == 0 ? TCL_OK : TCL_ERROR;
      }
      return TCL_OK;
    }
    if (StartsWithNoCase(o.mode, "pcmx")) return PcmAnalysis(o, *frames);
    return TCL_OK;
  }

  if (o.has_fa || o.has_fo) {
    Error("Current device not support fa / fo options.");
    return TCL_ERROR;
  }
  // The prefix test lets jtag8 through as well as jtag.
  if (!StartsWithNoCase(o.mode, "jtag") || !(o.has_bit || o.has_vec)) return TCL_OK;
  // The matrix check serves a bitstream without a vector file, and -matrix selects it even when
  // -vec is given.
  if (!o.has_vec || o.matrix) {
    const bool jtag8 = StartsWithNoCase(o.mode, "jtag8");
    std::vector<FailLineEntry> entries;
    // A jtag8 log has its own reader, which fills the entries directly, so the lines gathered
    // above are not used.
    if (jtag8 && o.has_log) {
      ReadJtag8FailLog(o.log, entries);
    } else {
      // All numbers are checked before the loop, which is why it can ignore the result of
      // LineNumber32.
      if (!CheckLineNumbers(lines)) return TCL_ERROR;
      for (const std::string& item : lines) {
        const size_t colon = item.find(':');
        const std::string first = item.substr(0, colon);
        int32_t line = 0;
        LineNumber32(first, line);
        std::string flags = "+";
        if (colon != std::string::npos) {
          const size_t next = item.find(':', colon + 1);
          flags = item.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
        }
        entries.push_back({static_cast<int32_t>(line), flags});
      }
    }
    // No entries: nothing to check, an empty report.
    if (!entries.empty() && entries.front().flags.size() != (jtag8 ? 8u : 1u)) {
      // Judged by the first entry alone: jtag8 expects eight flags, plain jtag one.
      Error(jtag8 ? "Currently use jtag8 option, please check whether the input error format is suit"
                  : "Currently use normal jtag option, please check whether the input error format is suit");
      return TCL_ERROR;
    }
    // An empty path tells the report that the bitstream or the vector file was not given.
    return ReportMatrixErrorLines(o.has_bit ? o.bit : std::string(), o.has_vec ? o.vec : std::string(), entries,
                                  chip, jtag8, o.save_log, o.rz) == 0
               ? TCL_OK
               : TCL_ERROR;
  }
  if (o.has_log) {
    Info("Got error list from log file ");
    lines.clear();
    if (ReadErrorLinesFromLog(o.log, lines) != 0) return TCL_ERROR;
  }
  // The families whose report names each ERAM block by where their
  // bitstream says it sits: a bitstream of theirs without ERAM contents, or
  // whose map cannot be read, fails (reported).  The others are named by
  // WID and need no map.
  EramWidLocMap locations;
  // Without -bit the map stays empty, and the report then falls back to naming blocks by WID.
  if (o.has_bit && EramReportNamesLocations(chip) && !CheckEramInBitstream(o.bit, locations))
    return TCL_ERROR;
  // The null frames pointer selects the placement for devices without frame failures; their ERAM
  // names come from locations, not from a lookup.
  return ReportVecErrorLocations(o.vec, lines, nullptr, chip, locations) == 0 ? TCL_OK : TCL_ERROR;
}
