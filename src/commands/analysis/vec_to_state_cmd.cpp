// vec_to_state: replays a JTAG .vec file through the TAP walker and writes
// the states and scans it saw (.state), optionally the vector line numbers
// of every scan (.num), and with a tester console log the failing bits of
// the scans of one length (sdr_map.sdr).  The file is streamed: only the
// open scan is held.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "bits/path_check.h"
#include "bits/line_reader.h"
#include "bits/output_names.h"
#include "commands/analysis/tester_logs.h"
#include "commands/analysis/vec_replay.h"
#include "commands/analysis/analysis_commands.h"
#include "config/svf/vec_svf.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace analysis {

// Returns 0 on success and 1 on failure. The numbers are collected apart from the result, so one
// text that is no number rejects the whole log and leaves the caller's vector as it was.
int ReadErrorLineNumbers(const std::string& path, std::vector<int32_t>& out) {
  std::vector<std::string> texts;
  if (ReadErrorLinesFromLog(path, texts) != 0) return 1;
  std::vector<int32_t> numbers;
  numbers.reserve(texts.size());
  for (const std::string& t : texts) {
    int32_t n = 0;
    if (!StrToIntChecked(path + " error line", t, n)) return 1;
    numbers.push_back(n);
  }
  out = std::move(numbers);
  return 0;
}

namespace {

void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Buffered writing into an output file.
class TextOut {
 public:
  bool Open(const std::string& path, const std::string& input) {
    path_ = path;
    // Append flushes after adding, so the buffer can pass the limit by the last piece; the extra
    // 4096 bytes absorb a usual piece without reallocation.
    buf_.reserve(kFlush + 4096);
    return out_.Open(path, input);
  }
  void Append(std::string_view t) {
    buf_.append(t);
    if (buf_.size() >= kFlush) Flush();
  }
  void Flush() {
    // A short write is only remembered here, because Append returns nothing. The buffer is cleared
    // even then, which keeps memory bounded, and the failure comes out in Commit.
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), out_.Stream()) != buf_.size()) failed_ = true;
    buf_.clear();
  }
  bool Commit() {
    Flush();
    // After a failed write the file is not committed at all.
    return !failed_ && out_.Commit();
  }
  const std::string& Path() const { return path_; }

 private:
  static constexpr size_t kFlush = 1 << 20;
  std::string path_;
  OutputFile out_;
  std::string buf_;
  bool failed_ = false;
};

// Receives the walker's callbacks during the replay and formats them for up to three outputs. A
// null output pointer switches that output off; whoever sets map must also set sdr and errors
// before the walk starts.
class StateWriter : public cfg::VecShiftSink {
 public:
  TextOut* state = nullptr;
  TextOut* num = nullptr;
  TextOut* map = nullptr;
  int32_t sdr = 0;
  const std::vector<int32_t>* errors = nullptr;  // ascending, unique

  void OnState(const char* name) override {
    if (!state) return;
    state->Append(name);
    state->Append("\n");
  }
  void OnShift(const cfg::StreamShift& s) override {
    if (state) {
      ScanLine("TDI ", s.tdi);
      ScanLine("TDO ", s.tdo);
    }
    if (num) {
      std::string line;
      // The longest int, -2147483648, takes 12 characters with its blank, so 16 leave room for the
      // terminator.
      char digits[16];
      for (size_t k = 0; k < s.lines.count; ++k) {
        const int n = std::snprintf(digits, sizeof digits, "%d ", s.lines.At(k));
        line.append(digits, static_cast<size_t>(n));
        // A very long scan is passed on in pieces of about a megabyte, so its numbers never pile
        // up in one string.
        if (line.size() >= (1 << 20)) {
          num->Append(line);
          line.clear();
        }
      }
      line.push_back('\n');
      num->Append(line);
      num->Append(s.tdi);
      num->Append("\n");
      num->Append(s.tdo);
      num->Append("\n");
    }
    // The map gets a line only for scans of exactly the asked length; the 64-bit comparison keeps
    // a negative sdr from matching any size.
    if (map && static_cast<int64_t>(s.tdo.size()) == sdr) {
      std::string tdo = s.tdo;
      if (s.lines.count > 0) {
        // The range is taken from both ends of the run, whichever is larger, and the binary search
        // then visits only the errors that fall inside this scan.
        const int lo = std::min(s.lines.At(0), s.lines.Last());
        const int hi = std::max(s.lines.At(0), s.lines.Last());
        auto it = std::lower_bound(errors->begin(), errors->end(), lo);
        for (; it != errors->end() && *it <= hi; ++it) {
          const size_t p = s.lines.Find(*it);
          if (p >= s.lines.count || p >= tdo.size()) continue;
          // An expected L becomes '+', whatever else stood there becomes '-': LLLLHHHH failing at
          // bits 0 and 4 gives +LLL-HHH. A repeated error would find the '+' and turn it into '-',
          // hence the need for unique numbers.
          tdo[p] = tdo[p] == 'L' ? '+' : '-';
        }
      }
      map->Append(tdo);
      map->Append("\n");
    }
  }

 private:
  void ScanLine(const char* kind, const std::string& bits) {
    state->Append(kind);
    state->Append(std::to_string(bits.size()));
    state->Append(" (");
    state->Append(bits);
    state->Append("); \n");
  }
};

}  // namespace

}  // namespace analysis

int VecToStateCmd(Tcl_Interp* /*interp*/, int objc, Tcl_Obj* const objv[]) {
  using namespace analysis;
  std::string vec;
  GetOptionString(objc, objv, "-vec", vec);
  std::string output;
  const bool has_output = GetOptionString(objc, objv, "-output", output) && !output.empty();
  const bool want_num = HasOption(objc, objv, "-num");
  std::string console;
  GetOptionString(objc, objv, "-console", console);
  int sdr = 0;
  GetOptionInt(objc, objv, "-sdr", sdr);

  if (!vec.empty() && !CheckPathLength(vec)) return TCL_ERROR;
  VecLineSource source;
  if (vec.empty() || !source.Open(vec)) {
    Error("Can`t open input vector file, please check");
    return TCL_ERROR;
  }
  // A bad first row does not count as empty. It was reported on opening, and the replay below then
  // returns false at once.
  if (source.Empty()) {
    Error("Get vector content failed from file " + vec + ".");
    return TCL_ERROR;
  }

  // The failing lines are needed while the scans go by; a log that cannot
  // be read still lets the state and number files be written.
  std::vector<int32_t> errors;
  bool errors_ok = false;
  // A console log without -sdr leaves the map off here; that mistake is reported after the other
  // files have been committed.
  const bool want_map = !console.empty() && sdr != 0;
  if (want_map) {
    errors_ok = ReadErrorLineNumbers(console, errors) == 0;
    // StateWriter searches the numbers by bisection and marks a bit once per entry, so they must
    // be ascending and free of duplicates.
    std::sort(errors.begin(), errors.end());
    errors.erase(std::unique(errors.begin(), errors.end()), errors.end());
  }

  // With -output and -num the number lines replace the state lines.
  const std::string state_path = has_output ? output : ReplaceLastNoCase(vec, ".vec", ".state");
  const std::string num_path = has_output ? output : ReplaceLastNoCase(vec, ".vec", ".num");
  TextOut state_out, num_out, map_out;
  StateWriter writer;
  // Both paths equal the -output name when it is given, so the state file is left out rather than
  // opened on the same path as the number file.
  if (!(want_num && has_output)) {
    if (!state_out.Open(state_path, vec)) {
      ReportMessage(MSG_PRG, 8002, state_path.c_str());
      return TCL_ERROR;
    }
    writer.state = &state_out;
  }
  if (want_num) {
    if (!num_out.Open(num_path, vec)) {
      ReportMessage(MSG_PRG, 8002, num_path.c_str());
      return TCL_ERROR;
    }
    writer.num = &num_out;
  }
  if (want_map && errors_ok) {
    if (!map_out.Open("sdr_map.sdr", vec)) {
      ReportMessage(MSG_PRG, 8002, "sdr_map.sdr");
      return TCL_ERROR;
    }
    writer.map = &map_out;
    writer.sdr = sdr;
    writer.errors = &errors;
  }

  cfg::VecSvfStream walker(writer);
  // A bad line leaves before any Commit, so none of the outputs is completed.
  if (!ReplayThinnedVec(source, walker)) return TCL_ERROR;
  if (writer.state && !state_out.Commit()) {
    ReportMessage(MSG_PRG, 8002, state_path.c_str());
    return TCL_ERROR;
  }
  if (writer.num && !num_out.Commit()) {
    ReportMessage(MSG_PRG, 8002, num_path.c_str());
    return TCL_ERROR;
  }
  // The console checks come last on purpose of order: the state and number files stay in place
  // even when the command then fails.
  if (console.empty()) return TCL_OK;
  if (sdr == 0) {
    Error("sdr is a necessary parameter when chosing -console");
    return TCL_ERROR;
  }
  if (!errors_ok) return TCL_ERROR;
  // Getting here means a log was named, sdr is not zero and the log was read, which are the
  // conditions under which map_out was opened.
  if (!map_out.Commit()) {
    ReportMessage(MSG_PRG, 8002, "sdr_map.sdr");
    return TCL_ERROR;
  }
  return TCL_OK;
}
