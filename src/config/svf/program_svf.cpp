#include "config/svf/program_svf.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "config/svf/cable_hold.h"
#include "config/svf/svf_commands.h"
#include "config/svf/export_program_log.h"
#include "config/svf/player.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf_interp.h"
#include "config/svf/svf_prescan.h"
#include "config/svf/tap.h"
#include "config/svf/usb_cable.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "ProgramSvf: ";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Line patterns of the segment readers, matched by hand in one pass (a
// backtracking matcher recurses once per character and overflows the stack
// on the long scan lines of a bitstream).  Each matches a whole line:
//   scan     "<KW>\s+(\d+)\s+TDI\s+\(([0-9a-fA-F]+)\).+"
//   runtest  "RUNTEST\s+(\d+)\s+TCK\s+.+"
//   length   "<KW>\s+(\d+).+"
// where "." is any character but CR and LF.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // One or more blanks; their number in `count`.
  bool Blanks(size_t* count = nullptr) {
    const size_t start = pos_;
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (count) *count = pos_ - start;
    return pos_ > start;
  }
  bool Run(bool (*accept)(char), std::string_view& out) {
    const size_t start = pos_;
    while (pos_ < text_.size() && accept(text_[pos_])) ++pos_;
    out = text_.substr(start, pos_ - start);
    return pos_ > start;
  }
  std::string_view Rest() const { return text_.substr(pos_); }
  // "([0-9a-fA-F]+)\)": hex digits up to the next ')', which is taken too;
  // many characters at a time.
  bool HexValueAndClose(std::string_view& out) {
    const size_t close = text_.find(')', pos_);
    if (close == std::string_view::npos || close == pos_ || !IsHexString(text_.substr(pos_, close - pos_))) return false;
    out = text_.substr(pos_, close - pos_);
    pos_ = close + 1;
    return true;
  }

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  // ".+": one or more characters, none of them CR or LF.
  static bool AnyTail(std::string_view rest) { return !rest.empty() && rest.find_first_of("\r\n") == std::string_view::npos; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool MatchScanLine(std::string_view line, std::string_view keyword, std::string& length, std::string_view& hex) {
  LineCursor c(line);
  std::string_view digits, value;
  if (!c.Word(keyword) || !c.Blanks() || !c.Run(LineCursor::IsDigit, digits) || !c.Blanks() || !c.Word("TDI") ||
      !c.Blanks() || !c.Word("(") || !c.HexValueAndClose(value) || !LineCursor::AnyTail(c.Rest())) {
    return false;
  }
  length.assign(digits);
  hex = value;
  return true;
}
bool MatchScanLine(std::string_view line, std::string_view keyword, std::string& length, std::string& hex) {
  std::string_view value;
  if (!MatchScanLine(line, keyword, length, value)) return false;
  hex.assign(value);
  return true;
}
// The same without the value.
bool MatchScanLine(std::string_view line, std::string_view keyword, std::string& length) {
  std::string_view value;
  return MatchScanLine(line, keyword, length, value);
}

bool MatchRunTestLine(std::string_view line, std::string& count) {
  LineCursor c(line);
  std::string_view digits;
  size_t blanks = 0;
  if (!c.Word("RUNTEST") || !c.Blanks() || !c.Run(LineCursor::IsDigit, digits) || !c.Blanks() || !c.Word("TCK") ||
      !c.Blanks(&blanks)) {
    return false;
  }
  // "\s+.+": the tail may also take the last of several blanks.
  const std::string_view rest = c.Rest();
  const bool tail = rest.empty() ? (blanks >= 2 && line[line.size() - 1] != '\r' && line[line.size() - 1] != '\n')
                                 : LineCursor::AnyTail(rest);
  if (!tail) return false;
  count.assign(digits);
  return true;
}

bool MatchLengthLine(std::string_view line, std::string_view keyword, std::string& count) {
  LineCursor c(line);
  std::string_view digits;
  if (!c.Word(keyword) || !c.Blanks() || !c.Run(LineCursor::IsDigit, digits)) return false;
  const std::string_view rest = c.Rest();
  if (rest.empty()) {
    // "(\d+).+" on digits alone: the tail takes the last digit.
    if (digits.size() < 2) return false;
    digits.remove_suffix(1);
  } else if (!LineCursor::AnyTail(rest)) {
    return false;
  }
  count.assign(digits);
  return true;
}

// Runs one nested "program -mode svf ..." with the run messages quietened.
int RunProgramCommand(int speed, int cable, const std::vector<std::string>& extra) {
  CommandLine line = ProgramSvfLine(speed, cable);
  line.Word("-p");
  for (const std::string& word : extra) line.Word(word);
  return EvalWithRunHidden(line);
}

}  // namespace

namespace {

// The chain statements that a segment's header lines re-establish: HIR,
// HDR, TIR, TDR, ENDIR, ENDDR (letter case ignored), by their keyword in
// upper case; "" for any other line.
std::string ChainStatementKind(std::string_view line) {
  for (const char* kw : {"HIR", "HDR", "TIR", "TDR", "ENDIR", "ENDDR"}) {
    const size_t n = std::strlen(kw);
    if (line.size() > n && StartsWithNoCase(line, kw) && IsTrimSpace(line[n])) return kw;
  }
  return std::string();
}

// Puts `line` (a chain statement of `kind`) into `header` in place of each
// statement of that kind (a kind the header lacks is not added: a segment
// begins with as many header lines as the first segment found).
void SetInForce(std::vector<std::string>& header, const std::string& kind, std::string_view line) {
  for (std::string& h : header)
    if (ChainStatementKind(TrimView(h)) == kind) h.assign(line);
}

}  // namespace

int SplitSvfAtRsdr(const std::string& path, std::vector<SvfSegment>& segments, bool& rsdr_found) {
  segments.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::string text = "cannot read the svf file " + path;
    if (text.size() > 1000) text.resize(1000);
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return 1;
  }
  return SplitSvfAtRsdr(in, segments, rsdr_found);
}

int SplitSvfAtRsdr(std::istream& in, std::vector<SvfSegment>& segments, bool& rsdr_found) {
  segments.clear();
  std::vector<std::string> header;
  std::string raw;
  bool scan_found = false;
  while (std::getline(in, raw)) {
    std::string line = TrimText(raw);
    if (line.empty() || StartsWith(line, "//")) continue;
    if (StartsWithNoCase(line, "sdr") || StartsWithNoCase(line, "sir")) {
      scan_found = true;
      break;
    }
    if (StartsWithNoCase(line, "hir") || StartsWithNoCase(line, "hdr") || StartsWithNoCase(line, "tir") ||
        StartsWithNoCase(line, "tdr") || StartsWithNoCase(line, "state idle")) {
      header.push_back(line);
    }
  }
  rsdr_found = false;
  if (!scan_found) return 0;
  in.clear();
  in.seekg(0);
  SvfSegment current;
  // The header lines with the chain statements in force: the segment after
  // a read-back begins at the chain position of that read-back.
  std::vector<std::string> in_force = header;
  try {
    std::string length, hex;
    while (std::getline(in, raw)) {
      std::string line = TrimText(raw);
      if (const std::string kind = ChainStatementKind(line); !kind.empty()) SetInForce(in_force, kind, line);
      if (StartsWith(line, "RSDR") && MatchScanLine(line, "RSDR", length, hex)) {
        rsdr_found = true;
        const uint64_t n = std::stoull(length);
        // The value must cover the length, as every scan's does: a length
        // beyond it could never play and would ask for a mask of that many
        // digits here.
        if (n > 4 * uint64_t{hex.size()}) throw std::out_of_range("RSDR length beyond its value");
        const std::string ones((n + 3) / 4, 'F');
        current.push_back("SDR " + length + " TDI (" + hex + ") RMASK(" + ones + ");");
        segments.push_back(std::move(current));
        current = in_force;
        current.push_back("SDR " + length + " TDI (" + ones + ");");
      } else {
        current.push_back(std::move(line));
      }
    }
  } catch (const std::exception&) {
    ReportMessage(MSG_PRG, 8000, "Process svf file error.");
    segments.clear();
    return 1;
  }
  if (!current.empty()) segments.push_back(std::move(current));
  return 0;
}

namespace {

uint64_t g_segment_tcks = kSvfSegmentTcks;

// Counts that do not fit are taken as their largest value.
uint64_t CountNumber(const std::string& digits) {
  try {
    return std::stoull(digits);
  } catch (const std::exception&) {
    return UINT32_MAX;
  }
}

}  // namespace

uint64_t SvfSegmentTcks() { return g_segment_tcks; }
void SetSvfSegmentTcks(uint64_t tcks) { g_segment_tcks = tcks == 0 ? kSvfSegmentTcks : tcks; }

bool SvfSegmentReader::Open(const std::string& path) {
  file_.open(path, std::ios::binary);
  if (!file_) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  Open(file_);
  return true;
}

void SvfSegmentReader::Open(std::istream& in) {
  in_ = &in;
  std::string raw, count;
  while (header_.size() < 7 && std::getline(*in_, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (StartsWithNoCase(raw, "hir") || StartsWithNoCase(raw, "hdr") || StartsWithNoCase(raw, "tir") ||
        StartsWithNoCase(raw, "tdr") || StartsWithNoCase(raw, "endir") || StartsWithNoCase(raw, "enddr") ||
        StartsWithNoCase(raw, "state idle")) {
      header_.push_back(raw);
      if (MatchLengthLine(raw, "HIR", count) || MatchLengthLine(raw, "TIR", count)) {
        ir_overhead_ += CountNumber(count);
      } else if (MatchLengthLine(raw, "HDR", count) || MatchLengthLine(raw, "TDR", count)) {
        dr_overhead_ += CountNumber(count);
      }
    }
  }
  in_force_ = header_;
  if (header_.size() < 7) return;
  // A counting pass: the TCK count of the cut segments is known before the
  // first one is played.
  in_->clear();
  in_->seekg(0);
  if (count_in_parts_) {
    CountInParts();
    return;
  }
  bool open_segment = false;
  uint64_t cut = 0;
  while (std::getline(*in_, raw)) {
    open_segment = true;
    if (on_line_ && !on_line_(segments_)) break;
    if (Ends(TrimView(raw), cut)) {
      ++segments_;
      cut_tcks_ += cut;
      open_segment = false;
    }
  }
  if (open_segment) ++segments_;
  total_tcks_ = cut_tcks_ + sum_;
  sum_ = 0;
  in_loop_ = false;
  in_->clear();
  in_->seekg(0);
}

namespace {

// A scan line too long to hold, matched as it goes by against
// "<KW>\s+(\d+)\s+TDI\s+\(([0-9a-fA-F]+)\).+" on the trimmed line.
class LongScanMatch {
 public:
  // Starts on the line's first characters, white space at its start
  // dropped; false when they cannot tell (the line is then held whole).
  bool Begin(std::string_view head, std::string_view keyword) {
    LineCursor c(head);
    std::string_view digits;
    const bool prefix = c.Word(keyword) && c.Blanks() && c.Run(LineCursor::IsDigit, digits) && c.Blanks() &&
                        c.Word("TDI") && c.Blanks() && c.Word("(");
    if (!prefix) {
      // Ended on the head's last character: the rest might still match.
      if (c.Rest().empty()) return false;
      stage_ = kFailed;
      return true;
    }
    length_.assign(digits);
    stage_ = kHex;
    Feed(c.Rest());
    return true;
  }
  void Feed(std::string_view part) {
    while (!part.empty() && stage_ == kHex) {
      const size_t close = part.find(')');
      const std::string_view digits = part.substr(0, close);
      if (!IsHexString(digits)) {
        stage_ = kFailed;
        return;
      }
      hex_digits_ += digits.size();
      if (close == std::string_view::npos) return;
      if (hex_digits_ == 0) {
        stage_ = kFailed;
        return;
      }
      stage_ = kTail;
      part.remove_prefix(close + 1);
    }
    if (stage_ != kTail) return;
    for (char ch : part) {
      if (!LineCursor::IsBlank(ch)) {
        if (cr_) bad_tail_ = true;
        tail_ = true;
      } else if (ch == '\r') {
        cr_ = true;
      }
    }
  }
  // At the line's end: the line matched, its length in `length`.
  bool Matched(std::string& length) const {
    if (stage_ != kTail || !tail_ || bad_tail_) return false;
    length = length_;
    return true;
  }

 private:
  enum Stage { kHex, kTail, kFailed } stage_ = kFailed;
  std::string length_;
  uint64_t hex_digits_ = 0;
  bool tail_ = false, cr_ = false, bad_tail_ = false;
};

}  // namespace

void SvfSegmentReader::CountInParts() {
  constexpr size_t kPartChars = size_t{1} << 20;
  constexpr size_t kHeadChars = 4096;
  std::unique_ptr<char[]> part(new char[kPartChars]);
  // The line so far: its start, or all of it while it is held whole.
  std::string line;
  enum class Mode { kHead, kWhole, kScan, kSkip } mode = Mode::kHead;
  LongScanMatch scan;
  uint64_t overhead = 0;
  bool open_segment = false, any = false;
  uint64_t cut = 0;
  auto piece = [&](std::string_view text) {
    any = true;
    switch (mode) {
      case Mode::kWhole:
        line.append(text);
        return;
      case Mode::kScan:
        scan.Feed(text);
        return;
      case Mode::kSkip:
        return;
      case Mode::kHead:
        break;
    }
    const size_t take = std::min(text.size(), kHeadChars - std::min(kHeadChars, line.size()));
    line.append(text.substr(0, take));
    if (line.size() < kHeadChars) return;
    // Too long to hold unless Ends must see it whole: only RUNTEST lines
    // cut, only SDR and SIR lines count otherwise.
    std::string_view head = line;
    while (!head.empty() && IsTrimSpace(head.front())) head.remove_prefix(1);
    const bool sdr = head.substr(0, 3) == "SDR", sir = head.substr(0, 3) == "SIR";
    if ((sdr || sir) && scan.Begin(head, sdr ? "SDR" : "SIR")) {
      mode = Mode::kScan;
      overhead = sdr ? dr_overhead_ : ir_overhead_;
      scan.Feed(text.substr(take));
      line.clear();
    } else if (head.size() < 7 || head.substr(0, 7) == "RUNTEST" || sdr || sir) {
      mode = Mode::kWhole;
      line.append(text.substr(take));
    } else {
      mode = Mode::kSkip;
      line.clear();
    }
  };
  auto end_line = [&]() -> bool {
    open_segment = true;
    any = false;
    if (on_line_ && !on_line_(segments_)) return false;
    if (mode == Mode::kScan) {
      std::string length;
      if (scan.Matched(length)) sum_ += CountNumber(length) + overhead;
    } else if (mode != Mode::kSkip && Ends(TrimView(line), cut)) {
      ++segments_;
      cut_tcks_ += cut;
      open_segment = false;
    }
    line.clear();
    mode = Mode::kHead;
    scan = LongScanMatch();
    return true;
  };
  bool going = true;
  while (going) {
    in_->read(part.get(), kPartChars);
    const size_t got = static_cast<size_t>(in_->gcount());
    if (got == 0) break;
    std::string_view text(part.get(), got);
    while (going && !text.empty()) {
      const size_t lf = text.find('\n');
      piece(text.substr(0, lf));
      if (lf == std::string_view::npos) break;
      going = end_line();
      text.remove_prefix(lf + 1);
    }
  }
  if (going && any) end_line();
  if (open_segment) ++segments_;
  total_tcks_ = cut_tcks_ + sum_;
  sum_ = 0;
  in_loop_ = false;
  in_->clear();
  in_->seekg(0);
}

namespace {

// True when the trimmed line begins with the statement `keyword` (upper
// case), in any case.
bool BeginsStatement(std::string_view l, std::string_view keyword) {
  if (l.size() < keyword.size() || !IsEqualNoCase(l.substr(0, keyword.size()), keyword)) return false;
  if (l.size() == keyword.size()) return true;
  const char next = l[keyword.size()];
  return next == ' ' || next == '\t' || next == ';';
}

}  // namespace

bool SvfSegmentReader::Ends(std::string_view l, uint64_t& cut) {
  std::string count;
  const auto cut_here = [&] {
    cut = sum_;
    sum_ = 0;
    return true;
  };
  if (l.substr(0, 7) == "RUNTEST" && MatchRunTestLine(l, count)) {
    sum_ += CountNumber(count);
    if (sum_ > limit_ && !in_loop_) return cut_here();
  } else if (BeginsStatement(l, "LOOP")) {
    in_loop_ = true;
  } else if (BeginsStatement(l, "ENDLOOP")) {
    const bool was_in_loop = in_loop_;
    in_loop_ = false;
    if (was_in_loop && sum_ > limit_) return cut_here();
  } else if (l.substr(0, 3) == "SDR" && MatchScanLine(l, "SDR", count)) {
    sum_ += CountNumber(count) + dr_overhead_;
  } else if (l.substr(0, 3) == "SIR" && MatchScanLine(l, "SIR", count)) {
    sum_ += CountNumber(count) + ir_overhead_;
  }
  return false;
}

bool SvfSegmentReader::OpenUncounted(const std::string& path) {
  file_.open(path, std::ios::binary);
  if (!file_) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  in_ = &file_;
  counted_ = false;
  std::string raw, count;
  while (header_.size() < 7 && std::getline(*in_, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (StartsWithNoCase(raw, "hir") || StartsWithNoCase(raw, "hdr") || StartsWithNoCase(raw, "tir") ||
        StartsWithNoCase(raw, "tdr") || StartsWithNoCase(raw, "endir") || StartsWithNoCase(raw, "enddr") ||
        StartsWithNoCase(raw, "state idle")) {
      header_.push_back(raw);
      if (MatchLengthLine(raw, "HIR", count) || MatchLengthLine(raw, "TIR", count)) {
        ir_overhead_ += CountNumber(count);
      } else if (MatchLengthLine(raw, "HDR", count) || MatchLengthLine(raw, "TDR", count)) {
        dr_overhead_ += CountNumber(count);
      }
    }
  }
  in_force_ = header_;
  in_->clear();
  in_->seekg(0);
  return true;
}

bool SvfSegmentReader::NextSegment() {
  if (!counted_) {
    // A segment begins where a line is left.
    if (!in_) return false;
    in_->clear();
    if (in_->peek() == std::char_traits<char>::eof()) {
      in_->clear();
      return false;
    }
    segments_ = given_ + 1;
  }
  if (given_ >= segments_) return false;
  segment_header_ = in_force_;
  in_force_at_segment_ = in_force_;
  header_left_ = given_ > 0 ? segment_header_.size() : 0;
  in_segment_ = true;
  ++given_;
  if (in_) {
    in_->clear();
    segment_at_ = in_->tellg();
  }
  segment_line_ = file_line_;
  segment_sum_ = sum_;
  return true;
}

void SvfSegmentReader::RestartSegment() {
  if (given_ == 0) return;
  header_left_ = given_ > 1 ? segment_header_.size() : 0;
  in_force_ = in_force_at_segment_;
  in_segment_ = true;
  sum_ = segment_sum_;
  in_loop_ = false;
  if (in_) {
    in_->clear();
    in_->seekg(segment_at_);
  }
  file_line_ = segment_line_;
}

bool SvfSegmentReader::NextLine(std::string& line) {
  if (!in_segment_) return false;
  if (header_left_ > 0) {
    line = segment_header_[segment_header_.size() - header_left_--];
    line_index_ = file_line_;  // where the segment's own lines begin
    return true;
  }
  std::string raw;
  uint64_t cut = 0;
  if (!in_ || !std::getline(*in_, raw)) {
    in_segment_ = false;
    return false;
  }
  line_index_ = file_line_++;
  line = TrimText(raw);
  if (const std::string kind = ChainStatementKind(line); !kind.empty()) SetInForce(in_force_, kind, line);
  // The line that ends the segment is its last.
  if (Ends(line, cut)) in_segment_ = false;
  return true;
}

bool SvfSegmentReader::Next(SvfSegment& segment) {
  segment.clear();
  if (!NextSegment()) return false;
  std::string line;
  while (NextLine(line)) segment.push_back(line);
  return true;
}

namespace {

void TakeSegments(SvfSegmentReader& reader, std::vector<SvfSegment>& segments, uint64_t& tck_count) {
  tck_count += reader.CutTcks();
  SvfSegment segment;
  while (reader.Next(segment)) segments.push_back(std::move(segment));
}

}  // namespace

bool SeparateSvfFile(const std::string& path, std::vector<SvfSegment>& segments, uint64_t& tck_count,
                     uint64_t limit) {
  segments.clear();
  SvfSegmentReader reader(limit);
  if (!reader.Open(path)) return false;
  TakeSegments(reader, segments, tck_count);
  return true;
}

bool SeparateSvfFile(std::istream& in, std::vector<SvfSegment>& segments, uint64_t& tck_count, uint64_t limit) {
  segments.clear();
  SvfSegmentReader reader(limit);
  reader.Open(in);
  TakeSegments(reader, segments, tck_count);
  return true;
}

SvfSegmentCount::~SvfSegmentCount() { Stop(); }

void SvfSegmentCount::Start(const std::string& path) {
  Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  two_or_more_ = done_ = stopped_ = false;
  stop_ = false;
  cut_tcks_ = total_tcks_ = 0;
  thread_ = std::thread(&SvfSegmentCount::Run, this, path);
}

void SvfSegmentCount::Run(std::string path) {
  SvfSegmentReader reader(limit_);
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be read now has no segments: the whole-file road
  // reports it.
  bool stopped = false;
  bool told = false;
  reader.OnCountedLine([&](size_t cut) {
    // A line after a cut begins a second segment.
    if (cut > 0 && !told) {
      told = true;
      std::lock_guard<std::mutex> lock(mutex_);
      two_or_more_ = true;
      changed_.notify_all();
    }
    if (stop_.load(std::memory_order_relaxed) || StopRequested()) stopped = true;
    return !stopped;
  });
  reader.CountInParts(true);
  if (in) reader.Open(in);
  const size_t segments = reader.Segments();
  const uint64_t cut_tcks = reader.CutTcks();
  const uint64_t total_tcks = reader.TotalTcks();
  // The line buffer of a long scan line goes back to the system at once:
  // this thread's heap would otherwise keep it while the play runs.
  reader = SvfSegmentReader(limit_);
  in.close();
  malloc_trim(0);
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = stopped;
  two_or_more_ = !stopped && segments >= 2;
  cut_tcks_ = cut_tcks;
  total_tcks_ = total_tcks;
  done_ = true;
  changed_.notify_all();
}

bool SvfSegmentCount::TwoOrMore() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A stop request is seen by the count's next line; a wait on a stopped
  // count ends at once.
  changed_.wait(lock, [&] { return two_or_more_ || done_; });
  return two_or_more_ && !stopped_;
}

bool SvfSegmentCount::Wait(uint64_t& cut_tcks) {
  uint64_t total = 0;
  return Wait(cut_tcks, total);
}

bool SvfSegmentCount::Wait(uint64_t& cut_tcks, uint64_t& total_tcks) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return done_; });
  cut_tcks = cut_tcks_;
  total_tcks = total_tcks_;
  return !stopped_;
}

bool SvfSegmentCount::Stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_ && stopped_;
}

void SvfSegmentCount::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

namespace {

// The second run over a text that a first run checked and counted: its
// messages were given by the first, its pins are made as the play takes
// them.
class CountedRun final : public PinProducer {
 public:
  CountedRun(SvfLineRun& run, uint64_t tcks) : run_(run), tcks_(tcks) {}
  bool Step() override {
    MessageMuteGuard mute;
    return run_.Step();
  }
  bool Done() const override { return run_.Done(); }
  bool Tcks(uint64_t& tcks) const override {
    tcks = tcks_;
    return true;
  }

 private:
  SvfLineRun& run_;
  uint64_t tcks_;
};

enum class Streamed { kOk, kBadText, kStopped, kPlayFailed };

// Pins a text may make and still be played from memory after one run: past
// them the run goes on as a checking pass and the pins are made again while
// they are played.
size_t g_held_pins = kSvfHeldPins;

// Runs `run` to its end, its pins taken from the stream as they come and
// dropped: their TCK count.  Stops early at a stop request.  While the pins
// of the run so far stay within `held` none is dropped: `kept` then tells
// that the run ended with all of its pins in the stream.
Streamed CountRun(cfg::Svf2Vec* engine, SvfLineRun& run, size_t held, uint64_t& tcks, bool& kept) {
  tcks = 0;
  kept = held > 0;
  for (bool more = true; more;) {
    more = run.Step();
    if (kept) {
      if (!more) break;
      if (engine->Pins().size() <= held) continue;
      kept = false;
    }
    if (more && engine->Pins().size() < PinByteStream::kChunk) continue;
    if (StopRequested()) return Streamed::kStopped;
    tcks += engine->DropPins(more ? kPinsKeptForLater : 0);
  }
  return run.Ok() ? Streamed::kOk : Streamed::kBadText;
}

// Interprets the text that `open` starts from its beginning and plays it
// with `play`.  A text of few pins is interpreted once and played from
// memory.  A longer one is played holding only the pins between the two: a
// first run checks the text (its messages, no play of a text in error) and
// counts its TCKs, a second one makes the pins as the play takes them.  The
// program log is that of the first run.
Streamed InterpretAndPlay(cfg::Svf2Vec* engine, const std::function<std::unique_ptr<SvfLineRun>()>& open,
                          const std::function<int()>& play) {
  uint64_t tcks = 0;
  bool kept = false;
  Streamed checked;
  {
    const std::unique_ptr<SvfLineRun> check = open();
    checked = CountRun(engine, *check, g_held_pins, tcks, kept);
  }
  if (kept && checked == Streamed::kOk) {
    const int played = play();
    engine->ReleasePins();
    return played == TCL_OK ? Streamed::kOk : Streamed::kPlayFailed;
  }
  engine->ReleasePins();
  if (checked == Streamed::kStopped) TakeStopRequest();
  if (checked != Streamed::kOk) return checked;
  SvfRecorder record = std::move(engine->Recorder());
  int played;
  {
    const std::unique_ptr<SvfLineRun> run = open();
    CountedRun producer(*run, tcks);
    {
      PinProducerScope scope(producer);
      played = play();
    }
    // The statements after the last pin leave the engine as they did.  The
    // play took every pin the first run counted: pins made now were never
    // played (the text changed between the runs), and they are dropped as
    // they come rather than held.
    if (played == TCL_OK) {
      uint64_t unplayed = 0;
      while (producer.Step()) unplayed += engine->DropPins(kPinsKeptForLater);
      unplayed += engine->DropPins();
      if (unplayed > 0) {
        ReportMessage(MSG_PRG, 8001, kTag, "the svf file changed while it was played; its end was not played");
        played = TCL_ERROR;
      }
    }
  }
  engine->ReleasePins();
  engine->Recorder() = std::move(record);
  return played == TCL_OK ? Streamed::kOk : Streamed::kPlayFailed;
}

}  // namespace

size_t SvfHeldPins() { return g_held_pins; }
void SetSvfHeldPins(size_t pins) { g_held_pins = pins; }

namespace {

int PlayWholeFile(cfg::Svf2Vec* engine, const std::string& path, int speed, int cable, bool rdbk_given,
                  const std::string& rdbk) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return TCL_ERROR;
  }
  const Streamed r = InterpretAndPlay(
      engine,
      [&] {
        std::rewind(f);
        return std::make_unique<SvfLineRun>(engine, f, path, false);
      },
      [&] { return RunProgramCommand(speed, cable, {}); });
  std::fclose(f);
  if (r != Streamed::kOk) return TCL_ERROR;
  if (rdbk_given && !engine->Readback().empty()) {
    if (!PrintRdbk(engine, rdbk, path)) return TCL_ERROR;
  }
  ReportMessage(MSG_PRG, 2505, kTag, path.c_str());
  return TCL_OK;
}

int PlayLargeFile(cfg::Svf2Vec* engine, const std::string& path, SvfSegmentReader& segments, SvfSegmentCount& count,
                  int speed, int cable, const std::string& rdbk) {
  // The count goes on while the first segment is checked; its total is
  // taken before the first play.
  uint64_t tck_count = 0;
  bool counted = false;
  std::vector<std::string> hex;
  for (size_t i = 0; segments.NextSegment(); ++i) {
    // One segment is interpreted at a time, its text read line by line and
    // its pins made as they are played; the read-back of the segment
    // before has been collected.
    if (i > 0) engine->Readback().Release();
    bool first = true;
    const Streamed r = InterpretAndPlay(
        engine,
        [&] {
          if (!first) segments.RestartSegment();
          first = false;
          // Lines are named by their place in the file, not in the segment.
          return std::make_unique<SvfLineRun>(
              engine,
              [&](std::string& line, uint64_t& index) {
                if (!segments.NextLine(line)) return false;
                index = segments.LineIndex();
                return true;
              },
              false);
        },
        [&] {
          if (!counted) {
            // The bar's scale is the whole file, not the segments cut.
            uint64_t cut_tcks = 0;
            if (!count.Wait(cut_tcks, tck_count)) {
              TakeStopRequest();
              return TCL_ERROR;
            }
            counted = true;
          }
          std::vector<std::string> extra = {"-tckCnt", std::to_string(tck_count)};
          if (i > 0) extra.push_back("-ss");
          return RunProgramCommand(speed, cable, extra);
        });
    engine->Recorder().AddInput(path);
    if (r != Streamed::kOk) return TCL_ERROR;
    if (!engine->Readback().empty()) {
      std::vector<std::string> bits;
      engine->GetReadbackData(bits);
      for (const auto& b : bits) hex.push_back(ReadbackToHex(b));
    }
  }
  if (!rdbk.empty() && !WriteHexLines(rdbk, hex, path)) return TCL_ERROR;
  ReportMessage(MSG_PRG, 2505, kTag, path.c_str());
  return TCL_OK;
}

int PlayRsdrSegments(cfg::Svf2Vec* engine, const std::string& path, std::vector<SvfSegment>& segments, int speed,
                     int cable, bool rdbk_given, const std::string& rdbk) {
  // The record of what was played; a folder that takes no file only loses
  // the record.
  OutputFile record;
  const bool recording = record.Open(kRsdrTempFile, path);
  std::vector<std::vector<std::string>> groups;
  std::string carried_hex;
  size_t carried_bits = 0;
  int result = TCL_OK;
  for (size_t i = 0; i < segments.size(); ++i) {
    SvfSegment& segment = segments[i];
    if (!carried_hex.empty()) {
      for (auto& line : segment) {
        if (StartsWithNoCase(line, "sdr")) {
          line = "SDR " + std::to_string(carried_bits) + " TDI (" + carried_hex + ");";
          break;
        }
      }
    }
    // The read-back of the segment before has been collected.
    if (i > 0) engine->Readback().Release();
    std::vector<std::string> extra;
    if (i + 1 < segments.size()) extra.push_back("-sps");
    const Streamed r = InterpretAndPlay(
        engine,
        [&] {
          return std::make_unique<SvfLineRun>(
              engine, [&segment, at = size_t{0}](std::string& line) mutable {
                if (at == segment.size()) return false;
                line = segment[at++];
                return true;
              },
              false);
        },
        [&] { return RunProgramCommand(speed, cable, extra); });
    engine->Recorder().AddInput(path);
    if (r == Streamed::kBadText || r == Streamed::kStopped) {
      result = TCL_ERROR;
      break;
    }
    const int played = r == Streamed::kOk ? TCL_OK : TCL_ERROR;
    if (recording) {
      for (const auto& line : segment) {
        std::fputs(line.c_str(), record.Stream());
        std::fputc('\n', record.Stream());
      }
    }
    SvfSegment().swap(segment);
    if (played != TCL_OK) {
      result = TCL_ERROR;
      break;
    }
    if (!engine->Readback().empty()) {
      std::vector<std::string> bits;
      engine->GetReadbackData(bits);
      const std::string& last = bits.back();
      std::string reversed(last.rbegin(), last.rend());
      carried_bits = reversed.size();
      carried_hex = BinStrToHexStr(reversed);
      groups.push_back(std::move(bits));
    } else {
      carried_hex.clear();
      carried_bits = 0;
    }
  }
  if (recording) record.Commit();
  if (result != TCL_OK) return result;

  if (rdbk_given && !groups.empty()) {
    if (!rdbk.empty()) {
      std::vector<std::string> hex;
      for (const auto& group : groups) {
        for (const auto& b : group) hex.push_back(ReadbackToHex(b));
      }
      if (!WriteHexLines(rdbk, hex, path)) return TCL_ERROR;
    } else {
      std::string text;
      for (const auto& group : groups) {
        for (const auto& b : group) {
          text += '\t';
          text += ReadbackToHex(b);
        }
      }
      ReportMessage(MSG_PRG, 2507, kTag, text.c_str());
    }
  }
  ReportMessage(MSG_PRG, 2505, kTag, path.c_str());
  return TCL_OK;
}

}  // namespace

// program_svf -svf <file> [-rdbk <file>] [-spd n] [-cable n]
int ProgramSvfCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (HasOption(objc, objv, "-help") || HasOption(objc, objv, "-h")) return TCL_OK;
  // The cable is this command's for its whole run; its nested "program"
  // lines take the hold again.
  CableHold hold;
  if (!hold) {
    ReportMessage(MSG_PRG, 9520);
    return TCL_ERROR;
  }
  std::string path;
  if (!GetOptionString(objc, objv, "-svf", path) || path.empty()) {
    ReportMessage(MSG_PRG, 8001, kTag, "Please specify the svf file name");
    return TCL_ERROR;
  }
  if (path.size() < 4 || !IsEqualNoCase(std::string_view(path).substr(path.size() - 4), ".svf")) {
    ReportMessage(MSG_PRG, 8003, kTag, "svf", path.c_str());
    return TCL_ERROR;
  }
  int speed = 6;
  int cable = 0;
  if (HasOption(objc, objv, "-spd")) GetOptionInt(objc, objv, "-spd", speed);
  if (HasOption(objc, objv, "-cable")) GetOptionInt(objc, objv, "-cable", cable);
  // The next play sends its mode packet whatever was sent before.
  UsbResetModeSpeed();

  const bool rdbk_given = HasOption(objc, objv, "-rdbk");
  std::string rdbk;
  if (rdbk_given) GetOptionString(objc, objv, "-rdbk", rdbk);

  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  // One quick read tells whether the file may hold RSDR and whether it has
  // the header lines of a file that is cut into segments.
  SvfPrescan scan;
  const bool scanned = PrescanSvf(path, scan);
  if (!scanned || scan.rsdr) {
    std::vector<SvfSegment> segments;
    bool rsdr_found = false;
    if (SplitSvfAtRsdr(path, segments, rsdr_found) != 0) return TCL_ERROR;
    if (rsdr_found) return PlayRsdrSegments(engine, path, segments, speed, cable, rdbk_given, rdbk);
  }
  // Fewer than seven header lines: never cut.
  if (scanned && scan.header.size() < 7) return PlayWholeFile(engine, path, speed, cable, rdbk_given, rdbk);

  SvfSegmentReader reader;
  if (!reader.OpenUncounted(path)) {
    ReportMessage(MSG_PRG, 8000, "Seperate svf file failed");
    return TCL_ERROR;
  }
  // The segments are counted on a second thread: the road is known once a
  // second segment begins (or the count ends), the total before the first
  // play.
  SvfSegmentCount count;
  count.Start(path);
  if (!count.TwoOrMore()) {
    if (count.Stopped()) {
      TakeStopRequest();
      return TCL_ERROR;
    }
    return PlayWholeFile(engine, path, speed, cable, rdbk_given, rdbk);
  }
  return PlayLargeFile(engine, path, reader, count, speed, cable, rdbk);
}
