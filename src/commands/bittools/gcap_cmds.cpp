// gcap: the capture-and-read-back vectors of one GCAP location; and
// avc_gcap_convert: an AVC tester file with its GCAP expressions replaced by
// those vectors and the driven pins added.
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bits/output_file.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/bittools_commands.h"
#include "commands/bittools/gcap_vectors.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/gcap_maps.h"
#include "config/vecgen/pcm_vec.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

struct AvcPin {
  const char* pad;
  const char* signal;
};

const AvcPin kAvcPins[] = {
#define QN_AVC_PIN(pad, signal) {pad, signal},
#include "commands/bittools/avc_pins.inc"
#undef QN_AVC_PIN
};

const AvcPin kJtagPins[] = {{"pad_tck", "tck"}, {"pad_tdi", "tdi"}, {"pad_tms", "tms"}, {"pad_tdo", "tdo"}};

bool IsJtagMode() { return IsEqualNoCase(GcapDataMode(), "jtag"); }

// The number of parallel data pins. A mode other than pcmx8 and pcmx16 counts as 32, also jtag,
// where the width goes unused.
uint32_t ParallelWidth() {
  if (IsEqualNoCase(GcapDataMode(), "pcmx8")) return 8;
  if (IsEqualNoCase(GcapDataMode(), "pcmx16")) return 16;
  return 32;
}

// The pins to add, in the order of their characters in a vector. Parallel modes take the first
// four entries of the table and its last 8, 16 or 32, so the order of avc_pins.inc decides which
// pins appear.
std::vector<AvcPin> BuildAvcPinList() {
  if (IsJtagMode()) return std::vector<AvcPin>(std::begin(kJtagPins), std::end(kJtagPins));
  std::vector<AvcPin> pins(kAvcPins, kAvcPins + 4);
  const uint32_t w = ParallelWidth();
  pins.insert(pins.end(), std::end(kAvcPins) - w, std::end(kAvcPins));
  return pins;
}

// "-mode" followed by a word (also one that begins with '-') sets the mode.
void TakeMode(int objc, Tcl_Obj* const objv[]) {
  for (int i = 1; i + 1 < objc; ++i)
    if (ObjToString(objv[i]) == "-mode") {
      // The mode is shared state that outlives the command: without -mode the earlier value stays
      // in force. The first -mode wins.
      GcapDataMode() = TrimText(ObjToString(objv[i + 1]));
      return;
    }
}

bool ParseCoordinate(const std::string& digits, int32_t& v) {
  // Ten digits fit a long long, so stoll cannot throw on range. The digits must not be empty,
  // which the pattern in GcapCmd ensures. Eleven digits are refused even when the leading ones are
  // zeros.
  if (digits.size() > 10) return false;
  const long long x = std::stoll(digits);
  if (x > 0x7FFFFFFFLL) return false;
  v = static_cast<int32_t>(x);
  return true;
}

// Splits at each ';' and keeps empty fields: "a;b;" gives "a", "b" and "". The result has at least
// one element, so field 0 can be read without a check.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> f;
  size_t b = 0;
  for (;;) {
    const size_t c = line.find(';', b);
    f.push_back(line.substr(b, c == std::string::npos ? std::string::npos : c - b));
    if (c == std::string::npos) break;
    b = c + 1;
  }
  return f;
}


// The output of avc_gcap_convert, written as it is made.  Empty elements
// are held back, so that the ones at the end of the output so far can be
// dropped; the lines before the first FORMAT line are watched for pins of
// an earlier conversion.
class AvcWriter {
 public:
  explicit AvcWriter(std::FILE* f) : f_(f) { buf_.reserve(1 << 20); }
  void Put(const std::string& e) {
    if (e.empty()) {
      ++pending_;
      return;
    }
    FlushPending();
    Watch(e);
    buf_ += e;
    buf_.push_back('\n');
    if (buf_.size() >= (1u << 20)) Drain();
  }
  // Affects just the empty elements since the last non-empty one, as a non-empty Put writes the
  // held ones out first.
  void DropTrailingEmpty() { pending_ = 0; }
  // 1: an earlier JTAG conversion, 2: an earlier parallel one, 0: none.
  int Earlier() const { return earlier_; }
  // Writes the held empty elements, one more newline and the rest of the buffer. The result covers
  // all earlier writes too, so call it once, before the file is committed.
  bool Finish() {
    FlushPending();
    buf_.push_back('\n');
    Drain();
    return ok_;
  }

 private:
  void FlushPending() {
    for (; pending_ > 0; --pending_) {
      Watch(std::string());
      buf_.push_back('\n');
    }
  }
  // Stops at the first FORMAT line, and the first match before it decides. Pins that this run adds
  // come after that line and so do not count as an earlier conversion.
  void Watch(const std::string& e) {
    if (format_seen_) return;
    if (StartsWithNoCase(e, "FORMAT")) {
      format_seen_ = true;
      return;
    }
    if (earlier_ == 0) {
      if (ContainsNoCase(e, "tck")) earlier_ = 1;
      else if (ContainsNoCase(e, "SPICSN_RDWRN")) earlier_ = 2;
    }
  }
  // A failed write is remembered and the buffer emptied all the same, so the conversion runs on
  // and the failure shows in Finish.
  void Drain() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
    buf_.clear();
  }
  // Borrowed from the caller's OutputFile, which must outlive the writer; it is not closed here.
  std::FILE* f_;
  std::string buf_;
  size_t pending_ = 0;
  bool format_seen_ = false;
  int earlier_ = 0;
  bool ok_ = true;
};

// Lines of the input, read one at a time with one line of look-back.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}
  bool Next(std::string& line) {
    if (held_) {
      line = std::move(hold_);
      held_ = false;
      return true;
    }
    if (!std::getline(in_, line)) return false;
    // The input is opened in binary mode, so the '\r' of a CRLF line end is still there. Left in
    // place, it would keep a blank line from counting as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  // Holds a single line: a second Unread before the next Next would replace the first.
  void Unread(std::string line) {
    hold_ = std::move(line);
    held_ = true;
  }

 private:
  std::istream& in_;
  std::string hold_;
  bool held_ = false;
};

}  // namespace

// Checks the location and the expected bits, lays the bits into a 960-character frame of 'x', and
// passes that to the JTAG or the PCM generator. The vectors stay in the shared engine or stream,
// where AvcGcapConvertCmd also reads its vectors; -vec writes them to a file as well.
int GcapCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  TakeMode(objc, objv);
  const bool comment = HasOption(objc, objv, "-comment");
  std::string type;
  if (!GetOptionString(objc, objv, "-type", type)) {
    Refuse("-type argument is necessary");
    return TCL_ERROR;
  }
  // The whole text must match, in lower case: "dsp_x3y61" gives kind dsp, x 3 and y 61.
  static const std::regex kType(R"(^(pib|eram|dsp|pfb|pmb)_x(\d+)y(\d+)$)");
  std::smatch m;
  const std::string t = TrimText(type);
  if (!std::regex_match(t, m, kType)) {
    Refuse("wrong format in -type argument");
    return TCL_ERROR;
  }
  const std::string kind = m[1].str();
  int32_t x = 0, y = 0;
  if (!ParseCoordinate(m[2].str(), x) || !ParseCoordinate(m[3].str(), y)) {
    Refuse("x or y of -type argument " + t + " does not fit 32 bits");
    return TCL_ERROR;
  }
  // The tile map spans the device: a location beyond it has no frame to
  // capture (its frame address would name a row the device lacks).
  const GcapMap& tiles = GcapTileMap();
  if (static_cast<size_t>(x) >= tiles.size() || static_cast<size_t>(y) >= tiles[0].size()) {
    Refuse("location " + t + " is outside the device: x runs 0 to " + std::to_string(tiles.size() - 1) +
           ", y 0 to " + std::to_string(tiles[0].size() - 1));
    return TCL_ERROR;
  }
  const int32_t kind_class = (kind == "pfb" || kind == "pmb") ? 1 : 2;
  std::string expected;
  if (!GetOptionString(objc, objv, "-expected", expected) || TrimText(expected).empty()) {
    Refuse("Please giving expected data using -expected");
    return TCL_ERROR;
  }
  expected = TrimText(expected);
  if (expected.size() % 16 != 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "Current type is: %s, expected size should be 16 bit bound, input expected size is: %d, not equal",
                  kind.c_str(), static_cast<int>(expected.size()));
    Refuse(buf);
    return TCL_ERROR;
  }
  // Brings the tester letters to one form: H becomes 1 and L becomes 0, while X of either case
  // stays.
  for (char& c : expected) {
    if (c == 'H' || c == 'h') c = '1';
    else if (c == 'L' || c == 'l') c = '0';
    else if (c != '0' && c != '1' && c != 'X' && c != 'x') {
      Refuse(std::string("expected data holds '") + c + "': only H, L, X, 0 and 1 are captured values");
      return TCL_ERROR;
    }
  }
  // A frame spans 60 tiles of 16 bits, 960 in all, and y % 60 is the tile's place in it. Tile y61
  // starts at bit 16. The offset is at most 944, so the subtraction below cannot wrap.
  const size_t p = 16u * static_cast<size_t>(y % 60);
  if (expected.size() > 960 - p) {
    Refuse("expected data of " + std::to_string(expected.size()) + " bits does not fit the frame below tile y" +
           std::to_string(y) + ": at most " + std::to_string(960 - p));
    return TCL_ERROR;
  }
  // The last character is bit 0. For y61 and 16 expected bits this makes 928 'x', the bits, then
  // 16 'x'. Longer data reaches into the tiles with higher y.
  std::string frame = std::string(960 - p - expected.size(), 'x') + expected + std::string(p, 'x');
  // Swaps the two 16-character halves of each 32-character word. The bits of y61 above move from
  // characters 928-943 to 944-959. The copy in hi is needed because the first replace overwrites
  // that half.
  for (size_t w = 0; w + 32 <= frame.size(); w += 32) {
    const std::string hi = frame.substr(w, 16);
    frame.replace(w, 16, frame, w + 16, 16);
    frame.replace(w + 16, 16, hi);
  }
  const bool jtag = ContainsNoCase(GcapDataMode(), "jtag");
  const int rc = jtag ? GenGcapJtagVector(kind_class, x, y, frame) : GenGcapPcmVector(kind_class, x, y, frame, comment);
  if (rc != 0) return TCL_ERROR;
  std::string vec;
  if (GetOptionString(objc, objv, "-vec", vec)) {
    if (!EndsWithNoCase(vec, ".vec")) {
      Refuse("-vec need input an vec file");
      return TCL_ERROR;
    }
    if (jtag) return cfg::Svf2Vec::Instance()->WriteVecFile(vec, false) ? TCL_OK : TCL_ERROR;
    return bittool::WriteOutputFile(vec, "", vectorStream().ToString()) ? TCL_OK : TCL_ERROR;
  }
  return TCL_OK;
}

// Reads the input line by line and writes the output as it goes. FORMAT statements gain the pins,
// vector lines gain idle pin states and a new number, and GCAP lines are run as commands whose
// vectors take their place. A line that fits no branch is left out. Errors inside the loop discard
// the output file, which is committed after the last line.
int AvcGcapConvertCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string avc;
  GetOptionString(objc, objv, "-avc", avc);
  if (!avc.empty() && !EndsWithNoCase(avc, ".avc")) {
    Refuse("-avc parameters is end up with .avc");
    return TCL_ERROR;
  }
  TakeMode(objc, objv);
  const bool comment = HasOption(objc, objv, "-comment");
  const bool rz = HasOption(objc, objv, "-rz");
  if (rz) PcmState().one_row = true;
  // Assigned on each run, so a falling-edge setting from an earlier command does not carry over.
  PcmState().falling_read = HasOption(objc, objv, "-fall");
  std::ifstream in(avc, std::ios::binary);
  if (!in) {
    Refuse("cannot read the vec file " + avc);
    return TCL_ERROR;
  }
  std::string out_name;
  if (!GetOptionString(objc, objv, "-out", out_name)) out_name = bittool::ReplaceExtension(avc, ".avc", "_out.avc");
  OutputFile file;
  if (!bittool::OpenOutput(file, out_name, avc)) return TCL_ERROR;
  AvcWriter out(file.Stream());
  LineReader lines(in);

  const bool jtag = IsJtagMode();
  const uint32_t width = ParallelWidth();
  const std::vector<AvcPin> pins = BuildAvcPinList();
  // The longest pad name gives the number of lines in a vertical pin-name header.
  size_t n = 0;
  for (const AvcPin& p : pins) n = std::max(n, std::string(p.pad).size());
  // One character per pin, in the order of BuildAvcPinList: the jtag mode has four, pcmx8 has
  // twelve, "0000XXXXXXXX". A change to the pin list must be matched here, or the vectors no
  // longer line up with the FORMAT statement.
  const std::string idle = jtag ? std::string("000X") : "0000" + std::string(width, 'X');
  // Counts copied and inserted vectors alike, so the numbers run on across a GCAP expansion.
  uint64_t v = 0;
  // The latest vector line as read, without the idle pins; inserted vectors take their leading
  // field from it.
  std::string templ;
  std::vector<GcapCommand> commands;

  std::string made;
  // In jtag mode, "R1 ts1 01;old;rest" as the seventh vector becomes "R1 ts1 01000X; # vec:
  // 7;rest". A line without ';' is kept whole in front of the idle pins.
  const auto vector_line = [&](const std::string& line) {
    ++v;
    templ = line;
    // Field 0 gets the idle pins, field 1 becomes the vector count, the
    // fields after it stay.
    const size_t first = line.find(';');
    const size_t second = first == std::string::npos ? std::string::npos : line.find(';', first + 1);
    made.assign(line, 0, first);
    made += idle;
    made += "; # vec: ";
    char digits[24];
    char* e = digits + sizeof digits;
    char* d = e;
    for (uint64_t x = v; x || d == e; x /= 10) *--d = static_cast<char>('0' + x % 10);
    made.append(d, static_cast<size_t>(e - d));
    if (second != std::string::npos) made.append(line, second, std::string::npos);
    out.Put(made);
  };

  std::string line;
  while (lines.Next(line)) {
    // The common case first: a vector line (the rules differ in their
    // first letter, so their order does not matter).
    if ((line.size() >= 2 && (line[0] == 'R' || line[0] == 'r') && line[1] == '1')) {
      vector_line(line);
    } else if (line.empty() || line[0] == '#') {
      out.Put(line);
    } else if (StartsWithNoCase(line, "FORMAT")) {
      if (out.Earlier() == 1) ReportMessage(MSG_PRG, 5000, "avc file already contain JTAG node");
      if (out.Earlier() == 2) ReportMessage(MSG_PRG, 5000, "avc file already contain pcm node");
      out.DropTrailingEmpty();
      std::string block;
      for (const AvcPin& p : pins) block += std::string("# ") + p.pad + " " + p.signal + "\n";
      // The block ends in a newline and Put adds another, so an empty line follows the pin list.
      out.Put(block);
      // The statement's lines, up to and including the first with ';'.
      std::vector<std::string> stmt_lines;
      std::string stmt;
      if (line.find(';') != std::string::npos) {
        stmt_lines.push_back(line);
        stmt = line.substr(0, line.size() - 1);
      } else {
        // The statement is kept twice: stmt_lines holds the lines for output, and stmt joins them
        // with single blanks as the source of the pin names in a new header.
        stmt_lines.push_back(line);
        std::string l;
        while (lines.Next(l)) {
          stmt_lines.push_back(l);
          if (l.find(';') != std::string::npos) break;
        }
        for (size_t i = 0; i < stmt_lines.size(); ++i) {
          std::string t = TrimText(stmt_lines[i]);
          if (i + 1 < stmt_lines.size()) stmt += t + " ";
          else if (!t.empty()) stmt += t.substr(0, t.size() - 1);
        }
      }
      stmt_lines.back() = TrimText(stmt_lines.back());
      // True when the closing ';' stands on a line of its own. The pins then go to the line before
      // it: "FORMAT a b" gains the pad names and the ";" line follows unchanged.
      const bool lone = stmt_lines.back().size() == 1 && stmt_lines.size() > 1;
      std::string& target = lone ? stmt_lines[stmt_lines.size() - 2] : stmt_lines.back();
      while (!target.empty() && IsTrimSpace(target.back())) target.pop_back();
      // Takes the ';' off so that the pins come before it; it is put back after the last pin.
      if (target.find(';') != std::string::npos) target.pop_back();
      // Both forms get the pins, so a header built from stmt names the new ones as well.
      for (const AvcPin& p : pins) {
        target += std::string(" ") + p.pad;
        stmt += std::string(" ") + p.pad;
      }
      if (!lone) stmt_lines.back() += ";\n";
      for (const std::string& s : stmt_lines) out.Put(s);
      // After the statement: empty lines and plain comments, then a header.
      std::string l;
      bool more = false;
      while ((more = lines.Next(l))) {
        if (l.empty() || (l[0] == '#' && !ContainsNoCase(l, "pppp") && !ContainsNoCase(l, "tttt"))) {
          out.Put(l);
          continue;
        }
        break;
      }
      // The input ended after the statement. This leaves the main loop, and the output is still
      // finished and committed.
      if (!more) break;
      // The vectors follow at once, so the input has no header and one is built from all pin names
      // of the statement.
      if (StartsWithNoCase(l, "R1")) {
        std::vector<std::string> names;
        std::string rest = TrimText(stmt);
        // Drops the seven characters of "FORMAT " and leaves the names.
        rest = rest.size() > 7 ? rest.substr(7) : std::string();
        size_t b = 0;
        while (b < rest.size()) {
          size_t e = rest.find(' ', b);
          if (e == std::string::npos) e = rest.size();
          const std::string name = TrimText(rest.substr(b, e - b));
          if (!name.empty()) names.push_back(name);
          b = e + 1;
        }
        for (const std::string& nm : names) n = std::max(n, nm.size());
        std::string header;
        // Line i holds the i-th character of each name, with blanks below the shorter ones: "tck"
        // and "d" give "td", "c " and "k ".
        for (size_t i = 0; i < n; ++i) {
          header += "#      ";
          for (const std::string& nm : names) header.push_back(i < nm.size() ? nm[i] : ' ');
          header += "\n";
        }
        out.Put(header);
        // Handed back so that the main loop numbers it and gives it the idle pins like other
        // vectors.
        lines.Unread(l);
      } else if (l[0] == '#') {
        // A vertical pin-name header of n lines: each gets the pad names.
        std::string h = l;
        // The first header line is already in h, so reading starts with the second. Blanks fill up
        // the shorter names to keep the columns in line. Header lines beyond n are copied by the
        // main loop as plain comments.
        for (size_t i = 0; i < n; ++i) {
          if (i > 0 && !lines.Next(h)) break;
          for (const AvcPin& p : pins) {
            const std::string pad = p.pad;
            h.push_back(i < pad.size() ? pad[i] : ' ');
          }
          out.Put(h);
        }
      } else {
        lines.Unread(l);
      }
    } else if (StartsWithNoCase(line, "GCAP")) {
      // The expression stays in the output as a comment above its vectors.
      out.Put("#" + line);
      commands.clear();
      if (ParseGcapLine(line, commands, comment)) {
        file.Discard();
        return TCL_ERROR;
      }
      for (const GcapCommand& c : commands) {
        // The command leaves its vectors in the JTAG engine or the PCM stream. They are read
        // further down, before the next command runs.
        const int rc = CommandLine::FromWords(c.words).Eval(interp);
        if (rc != TCL_OK) {
          GcapCaptureCount() = 0;
          file.Discard();
          return TCL_ERROR;
        }
        // Inserted vectors repeat the pin states of the vector before them, so there has to be
        // one.
        if (templ.empty()) {
          Refuse("GCAP insert in the first line of avc file");
          file.Discard();
          return TCL_ERROR;
        }
        // The file's own pins hold their last states during the capture, while the added pins
        // change. The first "ts1" becomes "ts2": "R1 ts1 01" gives "R1 ts2 01".
        std::string prefix = SplitFields(templ)[0];
        const size_t ts = prefix.find("ts1");
        if (ts != std::string::npos) prefix.replace(ts, 3, "ts2");
        if (jtag) {
          std::vector<std::string> vec;
          cfg::Svf2Vec::Instance()->GetVecLines(vec, rz, true);
          for (size_t i = 0; i < vec.size(); ++i) {
            ++v;
            const std::string& vl = vec[i];
            // The first four characters are the states of the four JTAG pins, and the rest goes
            // behind the number. As vector 8, "1010 note" yields the prefix, then "1010; # vec: 8
            // note".
            std::string e = prefix + vl.substr(0, 4) + "; # vec: " + std::to_string(v) +
                            (vl.size() > 4 ? vl.substr(4) : std::string());
            if (i + 1 == vec.size()) e += " # GCAP command end";
            out.Put(e);
          }
        } else {
          const std::string stream = vectorStream().ToString();
          std::string data, note, last;
          int tabs = 0;
          bool have_last = false;
          // Splits each line at its tabs. Text before the first tab and after the second is pin
          // data; the part between them, with its leading tab, is the note. "0001\tcap\t10" gives
          // data "000110" and note "\tcap".
          for (char ch : stream) {
            if (ch == '\t') {
              ++tabs;
              if (tabs == 1) note.push_back(ch);
              if (tabs <= 2) continue;
            }
            if (ch == '\n') {
              ++v;
              // Output runs one line behind, so that the last vector is still at hand for the end
              // mark.
              if (have_last) out.Put(last);
              last = prefix + data + "; # vec: " + std::to_string(v) + note;
              have_last = true;
              data.clear();
              note.clear();
              tabs = 0;
              continue;
            }
            if (tabs == 1) note.push_back(ch);
            else data.push_back(ch);
          }
          if (have_last) {
            if (comment) last += " // GCAP command end";
            out.Put(last);
          }
        }
      }
    } else if (StartsWithNoCase(line, "R1")) {
      vector_line(line);
    }
  }
  // Finish comes before the commit because it writes out what is still buffered; a failed write
  // discards the file.
  if (!out.Finish()) {
    file.Discard();
    ReportMessage(MSG_PRG, 8002, out_name.c_str());
    return TCL_ERROR;
  }
  if (!bittool::CommitOutput(file)) return TCL_ERROR;
  // The count outlives this call, so it goes back to 0 for the next run.
  GcapCaptureCount() = 0;
  return TCL_OK;
}
