#include "config/svf/svf_interp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "ui/message.h"
#include "ui/text_compare.h"

using namespace std::string_view_literals;

namespace {

constexpr const char* kTag = "GenVector";

// True when `word` is `upper` (an upper-case keyword) in any letter case.
bool IsKeyword(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    // Clearing bit 5 maps only a lower-case letter onto its capital.
    if ((static_cast<unsigned char>(word[i]) & 0xDF) != static_cast<unsigned char>(upper[i])) return false;
  }
  return true;
}

// Character classes of the statement words: blanks, tabs and parentheses
// separate them, a ';' ends them.
constexpr uint8_t kSeparator = 1, kStop = 2;
constexpr std::array<uint8_t, 256> kWordClass = [] {
  std::array<uint8_t, 256> t{};
  t[' '] = t['\t'] = t['('] = t[')'] = kSeparator;
  t[';'] = kStop;
  return t;
}();

// Words of one statement: blanks, tabs and parentheses separate them; a ';'
// ends the statement and every further read gives an empty token.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}
  std::string Next() { return std::string(NextView()); }
  // The next word as a view into the statement text.
  std::string_view NextView() {
    const size_t size = text_.size();
    while (pos_ < size && kWordClass[static_cast<unsigned char>(text_[pos_])] == kSeparator) ++pos_;
    const size_t start = pos_;
    while (pos_ < size && kWordClass[static_cast<unsigned char>(text_[pos_])] == 0) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // The next word where a scan value is expected.  A value stands in
  // parentheses: when the text up to the next ')' is all hex digits, that
  // is the word (it holds no separator), found without looking at each
  // character twice, and `hex` is set.  Otherwise the word is read as by
  // NextView and `hex` is cleared.
  std::string_view NextValue(bool& hex) {
    const size_t size = text_.size();
    while (pos_ < size && kWordClass[static_cast<unsigned char>(text_[pos_])] == kSeparator) ++pos_;
    const size_t start = pos_;
    const void* close = pos_ < size ? std::memchr(text_.data() + pos_, ')', size - pos_) : nullptr;
    if (close) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(close) - text_.data());
      const std::string_view word = text_.substr(start, end - start);
      if (!word.empty() && IsHexString(word)) {
        pos_ = end;
        hex = true;
        return word;
      }
    }
    hex = false;
    return NextView();
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// How a number word was read.
enum class Number { kOk, kNotANumber, kOutOfRange };

// Unsigned decimal: optional sign, digits, reading stops at the first other
// character.  Not a number without a digit; out of range when the value is
// negative or above `max`.
Number ParseUnsigned(std::string_view token, uint32_t& value, uint32_t max = std::numeric_limits<uint32_t>::max()) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  uint64_t v = 0;
  size_t digits = 0;
  bool too_big = false;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i, ++digits) {
    if (!too_big) v = v * 10 + static_cast<uint64_t>(token[i] - '0');
    if (v > max) too_big = true;
  }
  if (digits == 0) return Number::kNotANumber;
  if (too_big || (negative && v != 0)) return Number::kOutOfRange;
  value = static_cast<uint32_t>(v);
  return Number::kOk;
}

// A decimal floating-point word as a whole count: not a number when it does
// not read as one, out of range when the count is negative or does not fit
// 32 unsigned bits.
Number ParseCount(std::string_view token, uint32_t& value) {
  if (token.empty()) return Number::kNotANumber;
  // Plain digits, the usual form, are read without the floating-point
  // reader; they give the same count.
  if (token.size() <= 9) {
    uint32_t v = 0;
    size_t i = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) v = v * 10 + static_cast<uint32_t>(token[i] - '0');
    if (i == token.size()) {
      value = v;
      return Number::kOk;
    }
  }
  const std::string text(token);
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || std::isnan(d)) return Number::kNotANumber;
  // A value too large for a double comes back as infinity with ERANGE; one
  // too small comes back as (nearly) zero, which is a count of 0.
  d = std::trunc(d);
  if (!std::isfinite(d) || d < 0 || d > static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return Number::kOutOfRange;
  }
  value = static_cast<uint32_t>(d);
  return Number::kOk;
}

// Detail text of a number beyond what the statement takes: the word as it
// was written and the largest value taken.
std::string RangeDetail(const char* what, std::string_view word, uint32_t max) {
  char buf[201];
  std::snprintf(buf, sizeof buf, "%s %.*s is out of the supported range 0 to %u", what,
                static_cast<int>(std::min<size_t>(word.size(), 120)), word.data(), max);
  return buf;
}

class Interpreter {
 public:
  Interpreter(cfg::Svf2Vec* engine, bool readback) : engine_(engine), readback_(readback) {}

  bool Run(const std::vector<std::string>& lines);
  // The same run fed line by line: Begin, Line for each line in order
  // (counted from 0), Finish.
  void Begin();
  void Line(size_t index, std::string_view raw);
  // Ends the run; with `whole` (the text was read to its end) an
  // unfinished last statement is reported.
  bool Finish(bool whole = true);

 private:
  void Error(std::string_view keyword, std::string_view detail) {
    const std::string word(keyword);
    const std::string text(detail.substr(0, 200));
    ReportMessage(MSG_PRG, 9010, kTag, static_cast<unsigned long long>(line_index_), word.c_str(), text.c_str());
    ok_ = false;
  }
  static std::string Format(const char* format, std::string_view value) {
    char buf[201];
    const std::string text(value);
    std::snprintf(buf, sizeof buf, format, text.c_str());
    return buf;
  }
  void AddToStatement(std::string_view text);
  void Execute(std::string_view statement);
  void EndState(std::string_view keyword, Tokens& tokens);
  void StateStatement(Tokens& tokens);
  void StateMove(TapState target);
  void FrequencyStatement(Tokens& tokens);
  void TrstStatement(std::string_view statement, Tokens& tokens);
  void RunTestStatement(Tokens& tokens);
  void DelayStatement(Tokens& tokens);
  void ScanStatement(std::string_view keyword, int kind, Tokens& tokens);
  void LoopStatement(Tokens& tokens);
  void EndLoopStatement();

  cfg::Svf2Vec* engine_;
  bool readback_;
  bool ok_ = true;
  bool tck_revert_ = false;
  size_t line_index_ = 0;
  std::string statement_;  // text whose ";" has not come yet
  size_t statement_line_ = 0;  // the last line that added to statement_
  int depth_ = 0;          // parentheses open in statement_
  // An open LOOP: its line, the TAP state and the stream position where it
  // began.
  bool in_loop_ = false;
  size_t loop_line_ = 0;
  TapState loop_state_ = TAP_RESET;
  uint64_t loop_start_ = 0;
  // Stream length right after a data scan that ended in IDLE through
  // DRUPDATE (kNoExit when the last thing clocked was something else).
  // Counted in the whole stream, bytes already played included.
  uint64_t sdr_exit_end_ = kNoExit;
  static constexpr uint64_t kNoExit = UINT64_MAX;
  // The read-back mask of a scan in read-back mode, kept between
  // statements so that long scans reuse its memory.
  std::string rmask_;
};

// Appends text to the open statement.  Lines are joined with a blank, so
// that words on separate lines stay apart, except inside parentheses,
// where a hex value may continue on the next line.
void Interpreter::AddToStatement(std::string_view text) {
  if (text.empty()) return;
  if (!statement_.empty() && depth_ == 0) statement_.push_back(' ');
  for (char c : text) {
    if (c == '(') {
      ++depth_;
    } else if (c == ')' && depth_ > 0) {
      --depth_;
    }
  }
  statement_.append(text);
}

bool Interpreter::Run(const std::vector<std::string>& lines) {
  Begin();
  for (size_t i = 0; i < lines.size(); ++i) Line(i, lines[i]);
  return Finish();
}

void Interpreter::Begin() {
  engine_->Reset("generate vector");
}

void Interpreter::Line(size_t index, std::string_view raw) {
  {
    line_index_ = index;
    std::string_view line = TrimView(raw);
    if (line.empty()) return;
    if (line.compare(0, 2, "//") == 0 || line[0] == '!') {
      tck_revert_ = line == "// TCK REVERT : ON";
      return;
    }
    if (line[0] == '#') {
      engine_->Comment(std::string(line));
      return;
    }
    // Drop a comment that follows the statement text (outside parentheses);
    // most lines have no comment character at all.
    int depth = depth_;
    const bool may_comment = line.find('!') != std::string_view::npos || line.find('/') != std::string_view::npos;
    for (size_t p = 0; may_comment && p < line.size(); ++p) {
      char c = line[p];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth > 0) --depth;
      } else if (depth == 0 && (c == '!' || (c == '/' && p + 1 < line.size() && line[p + 1] == '/'))) {
        line = TrimView(line.substr(0, p));
        break;
      }
    }
    // Every ";" ends one statement.
    size_t start = 0;
    for (size_t semi = line.find(';'); semi != std::string_view::npos; semi = line.find(';', start)) {
      if (statement_.empty()) {
        // A statement that begins and ends on this line runs from the line
        // text itself.
        depth_ = 0;
        Execute(line.substr(start, semi + 1 - start));
      } else {
        AddToStatement(line.substr(start, semi + 1 - start));
        depth_ = 0;
        Execute(statement_);
        statement_.clear();  // keeps its memory for the next statement
      }
      start = semi + 1;
    }
    const std::string_view rest = TrimView(line.substr(start));
    if (!rest.empty()) {
      AddToStatement(rest);
      statement_line_ = index;
    }
  }
}

bool Interpreter::Finish(bool whole) {
  if (whole && !statement_.empty()) {
    // The text ended inside a statement: it is reported where it was cut
    // off and performs nothing.
    line_index_ = statement_line_;
    Tokens tokens(statement_);
    Error(tokens.NextView().substr(0, 200), "the last statement does not end with ';'");
  }
  statement_.clear();
  depth_ = 0;
  if (in_loop_) {
    line_index_ = loop_line_;
    Error("LOOP", "the LOOP has no ENDLOOP");
    in_loop_ = false;
    engine_->Pins().add_mark(0);
  }
  engine_->FlushDelay();
  return ok_;
}

void Interpreter::Execute(std::string_view statement) {
  // The pins that follow are this statement's: a player names its line.
  engine_->Pins().note_line(line_index_);
  Tokens tokens(statement);
  const std::string_view keyword = tokens.NextView();
  // The keyword in capitals; no keyword is longer than the buffer.
  char upper_buf[16];
  std::string_view upper;
  if (keyword.size() < sizeof upper_buf) {
    for (size_t i = 0; i < keyword.size(); ++i) upper_buf[i] = ToUpperChar(keyword[i]);
    upper = std::string_view(upper_buf, keyword.size());
  }
  // Scans first: they are most of a file.
  if (const int kind = ScanKindFromKeyword(upper); kind != SCAN_UNKNOWN) {
    ScanStatement(keyword, kind, tokens);
  } else if (upper == "ENDIR"sv || upper == "ENDDR"sv) {
    EndState(keyword, tokens);
  } else if (upper == "STATE"sv) {
    StateStatement(tokens);
  } else if (upper == "FREQUENCY"sv) {
    FrequencyStatement(tokens);
  } else if (upper == "TRST"sv) {
    TrstStatement(statement, tokens);
  } else if (upper == "RUNTEST"sv) {
    RunTestStatement(tokens);
  } else if (upper == "DELAY"sv) {
    DelayStatement(tokens);
  } else if (upper == "LOOP"sv) {
    LoopStatement(tokens);
  } else if (upper == "ENDLOOP"sv) {
    EndLoopStatement();
  }
  // Any other statement (RSDR, PIO, PIOMAP, ...) is passed over.
}

// LOOP n ; ... ENDLOOP ; the statements between are played again until
// their compares all pass, at most n times.  The pins are made once,
// between two marks of the stream, and the player repeats them; so the
// statements must leave the TAP where they found it, and their compares
// must fall between the marks.
void Interpreter::LoopStatement(Tokens& tokens) {
  const std::string_view count_word = tokens.NextView();
  uint32_t count = 0;
  if (count_word.empty()) {
    Error("LOOP", "cannot find the loop count");
    return;
  }
  if (ParseUnsigned(count_word, count) != Number::kOk || count == 0) {
    Error("LOOP", Format("the loop count %s is not a number from 1 to 4294967295", count_word));
    return;
  }
  if (in_loop_) {
    Error("LOOP", "a LOOP cannot stand inside another LOOP");
    return;
  }
  if (engine_->DelayDepth() != 0) {
    Error("LOOP", "a LOOP cannot follow a DELAY: its compares would fall after its end");
    return;
  }
  in_loop_ = true;
  loop_line_ = line_index_;
  loop_state_ = engine_->CurrentTapState();
  loop_start_ = engine_->Pins().end_position();
  sdr_exit_end_ = kNoExit;  // the scan before the loop is not taken back from inside it
  engine_->Pins().add_mark(count);
}

void Interpreter::EndLoopStatement() {
  if (!in_loop_) return;  // an ENDLOOP without its LOOP is passed over
  in_loop_ = false;
  sdr_exit_end_ = kNoExit;
  const uint64_t tcks = engine_->Pins().end_position() - loop_start_;
  if (engine_->CurrentTapState() != loop_state_) {
    Error("ENDLOOP", "the statements of the LOOP end in another TAP state than they begin in");
  } else if (engine_->DelayDepth() != 0) {
    Error("ENDLOOP", "a DELAY inside a LOOP would move its compares after its end");
  } else if (tcks > kMaxLoopTcks) {
    char buf[201];
    std::snprintf(buf, sizeof buf, "the statements of the LOOP make %llu TCKs, more than the %llu a loop repeats",
                  static_cast<unsigned long long>(tcks), static_cast<unsigned long long>(kMaxLoopTcks));
    Error("ENDLOOP", buf);
  }
  engine_->Pins().add_mark(0);
}

void Interpreter::EndState(std::string_view keyword, Tokens& tokens) {
  std::string name = tokens.Next();
  int state = TapStateFromName(ToUpperText(name));
  if (state < 0) {
    Error(keyword, Format("cannot find the tap state  %s", name));
    return;
  }
  if (IsEqualNoCase(keyword, "ENDIR")) {
    engine_->EndIr(static_cast<TapState>(state));
  } else {
    engine_->EndDr(static_cast<TapState>(state));
  }
}

void Interpreter::StateStatement(Tokens& tokens) {
  for (std::string name = tokens.Next(); !name.empty(); name = tokens.Next()) {
    int state = TapStateFromName(ToUpperText(name));
    if (state < 0) {
      Error("STATE", Format("cannot find the tap state  %s", name));
      return;
    }
    StateMove(static_cast<TapState>(state));
  }
}

void Interpreter::StateMove(TapState target) {
  const TapState current = engine_->CurrentTapState();
  if (current == TAP_IDLE && target == TAP_DRPAUSE && engine_->Pins().end_position() == sdr_exit_end_) {
    // Right after a data scan that ended DREXIT1 -> DRUPDATE -> IDLE, take
    // back its last two clocks and stop the scan in DRPAUSE instead.  At any
    // other time the clocks at the end of the stream are not such an exit,
    // and the move goes the ordinary way.
    engine_->DropLastTcks(2);
    sdr_exit_end_ = kNoExit;
    engine_->ClockTms(false);
    engine_->SetTapState(TAP_DRPAUSE);
  } else if ((current == TAP_IDLE && target == TAP_IDLE) || (current == TAP_DRPAUSE && target == TAP_DRPAUSE)) {
    engine_->ClockTms(false);
  } else if (current == TAP_DRPAUSE && target == TAP_DREXIT2) {
    engine_->ClockTms(true);
    engine_->SetTapState(TAP_DREXIT2);
  } else if (current == TAP_DREXIT2 && target == TAP_DRSHIFT) {
    engine_->ClockTms(false);
    engine_->SetTapState(TAP_DRSHIFT);
  } else {
    engine_->State(target);
  }
}

void Interpreter::FrequencyStatement(Tokens& tokens) {
  std::string value = tokens.Next();
  char* end = nullptr;
  double hz = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
  if (value.empty() || end == value.c_str() || !std::isfinite(hz)) {
    Error("FREQUENCY", "cannot find the frequency");
    return;
  }
  if (IsEqualNoCase(tokens.Next(), "MHZ")) hz *= 1000000.0;
  hz = std::trunc(hz);
  if (hz < 0) hz = 0;
  if (hz > static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    hz = static_cast<double>(std::numeric_limits<uint32_t>::max());
  }
  engine_->Frequency(static_cast<uint32_t>(hz));
}

void Interpreter::TrstStatement(std::string_view statement, Tokens& tokens) {
  std::string word = tokens.Next();
  if (IsEqualNoCase(word, "ON")) {
    engine_->Trst(true);
  } else if (IsEqualNoCase(word, "OFF")) {
    engine_->Trst(false);
  } else {
    Error("TRST", std::string(statement));
  }
}

void Interpreter::RunTestStatement(Tokens& tokens) {
  const std::string_view count_word = tokens.NextView();
  if (count_word.empty()) {
    Error("RUNTEST", "cannot find the runtest tck number");
    return;
  }
  uint32_t count = 0;
  if (const Number read = ParseCount(count_word, count); read != Number::kOk) {
    Error("RUNTEST", read == Number::kOutOfRange
                         ? RangeDetail("num_tck", count_word, std::numeric_limits<uint32_t>::max())
                         : std::string("num_tck is not a number"));
    return;
  }
  if (!IsKeyword(tokens.NextView(), "TCK")) {
    Error("RUNTEST", "only support RUNTEST num TCK now");
    return;
  }
  engine_->RunTest(count, TAP_NONE);
}

void Interpreter::DelayStatement(Tokens& tokens) {
  std::string count_word = tokens.Next();
  if (count_word.empty()) {
    Error("DELAY", "cannot find the delay tck number");
    return;
  }
  uint32_t count = 0;
  if (const Number read = ParseUnsigned(count_word, count); read != Number::kOk) {
    Error("DELAY", read == Number::kOutOfRange
                       ? RangeDetail("num_tck", count_word, std::numeric_limits<uint32_t>::max())
                       : std::string("num_tck is not a number"));
    return;
  }
  if (!IsEqualNoCase(tokens.Next(), "TCK")) {
    Error("DELAY", "only support DELAY num TCK now");
    return;
  }
  engine_->DelayCompare(count);
}

void Interpreter::ScanStatement(std::string_view keyword, int kind, Tokens& tokens) {
  const std::string_view length_word = tokens.NextView();
  if (length_word.empty()) {
    Error(keyword, "cannot find the bit length");
    return;
  }
  uint32_t n = 0;
  // Header and trailer lengths are 16-bit in the engine: a longer one would
  // be cut there and shift the chain by the missing bits.
  const bool overhead = kind == SCAN_HIR || kind == SCAN_HDR || kind == SCAN_TIR || kind == SCAN_TDR;
  const uint32_t max = overhead ? 0xFFFF : std::numeric_limits<uint32_t>::max();
  if (const Number read = ParseUnsigned(length_word, n, max); read != Number::kOk) {
    Error(keyword, read == Number::kOutOfRange ? RangeDetail("bit length", length_word, max)
                                               : Format("Unknown bit len format %s", length_word));
    return;
  }
  // The field values are views into the statement text.
  std::string_view tdi, tdo, mask, rmask;
  if (n > 0) {
    for (std::string_view word = tokens.NextView(); !word.empty(); word = tokens.NextView()) {
      std::string_view* target = nullptr;
      if (IsKeyword(word, "TDI")) {
        target = &tdi;
      } else if (IsKeyword(word, "TDO")) {
        target = &tdo;
      } else if (IsKeyword(word, "MASK")) {
        target = &mask;
      } else if (IsKeyword(word, "RMASK")) {
        target = &rmask;
      } else {
        Error(keyword, Format("Unknown operater %s", word));
        return;
      }
      bool hex = false;
      const std::string_view value = tokens.NextValue(hex);
      if (value.empty() || !(hex || IsHexString(value))) {
        Error(keyword, Format("invalid hex found in %s", word));
        return;
      }
      if (4ull * value.size() < n) {
        char buf[201];
        std::snprintf(buf, sizeof buf, "the %.*s data is less than %u bits", static_cast<int>(word.size()), word.data(),
                      n);
        Error(keyword, buf);
        return;
      }
      *target = value;
    }
  }
  if (readback_ && (kind == SCAN_SIR || kind == SCAN_SDR)) {
    rmask_.assign(rmask);
    rmask_.append(tdi.size(), 'F');
    rmask = rmask_;
  }
  switch (kind) {
    case SCAN_SIR:
      engine_->Sir(n, tdi, tdo, mask, rmask);
      break;
    case SCAN_SDR:
      engine_->Sdr(n, tdi, tdo, mask, rmask, tck_revert_);
      if (n > 0 && engine_->GetEndDr() == TAP_IDLE && engine_->CurrentTapState() == TAP_IDLE &&
          engine_->DelayDepth() == 0 && engine_->Pins().end_position() >= 3) {
        sdr_exit_end_ = engine_->Pins().end_position();
      }
      break;
    case SCAN_HIR:
      engine_->Hir(static_cast<int>(n), std::string(tdi), std::string(tdo), std::string(mask));
      break;
    case SCAN_HDR:
      engine_->Hdr(static_cast<int>(n), std::string(tdi), std::string(tdo), std::string(mask));
      break;
    case SCAN_TIR:
      engine_->Tir(static_cast<int>(n), std::string(tdi), std::string(tdo), std::string(mask));
      break;
    case SCAN_TDR:
      engine_->Tdr(static_cast<int>(n), std::string(tdi), std::string(tdo), std::string(mask));
      break;
    default:
      break;
  }
}

}  // namespace

bool GenVector(cfg::Svf2Vec* engine, const std::vector<std::string>& lines, bool readback) {
  Interpreter interpreter(engine, readback);
  return interpreter.Run(lines);
}

bool GenVectorFromLines(cfg::Svf2Vec* engine, const std::function<bool(std::string&)>& next, bool readback) {
  SvfLineRun run(engine, next, readback);
  while (run.Step()) {
  }
  return run.Ok();
}

bool ReadSvfLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string text;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) text.reserve(static_cast<size_t>(size));
    std::rewind(f);
  }
  char buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.emplace_back(text, start);
      break;
    }
    lines.emplace_back(text, start, nl - start);
    start = nl + 1;
  }
  return true;
}

bool GenVectorFromFile(cfg::Svf2Vec* engine, const std::string& path, bool readback) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  const bool ok = GenVectorFromStream(engine, f, path, readback);
  std::fclose(f);
  return ok;
}

bool GenVectorFromStream(cfg::Svf2Vec* engine, std::FILE* f, const std::string& path, bool readback,
                         size_t part_bytes) {
  SvfLineRun run(engine, f, path, readback, part_bytes);
  while (run.Step()) {
  }
  return run.Ok();
}

struct SvfLineRun::State {
  State(cfg::Svf2Vec* engine, bool readback) : interpreter(engine, readback) {}
  Interpreter interpreter;
  // Lines handed out one at a time, or a file read in parts.
  std::function<bool(std::string&)> next;
  std::function<bool(std::string&, uint64_t&)> next_indexed;
  std::string line;
  std::FILE* file = nullptr;
  std::string path;
  size_t part_size = 0;
  std::unique_ptr<char[]> part;
  size_t got = 0, start = 0;  // bytes in the part, the next line's start
  // A line cut by the end of a part waits here for the rest.
  std::string text;
  size_t index = 0;
  bool done = false;
  bool ok = false;

  bool StepFile();
};

SvfLineRun::SvfLineRun(cfg::Svf2Vec* engine, std::FILE* f, const std::string& path, bool readback,
                       size_t part_bytes) {
  state_ = std::make_unique<State>(engine, readback);
  state_->interpreter.Begin();
  engine->Recorder().AddInput(path);
  state_->file = f;
  state_->path = path;
  // Parts of 256 KB: fresh memory is costly to touch, the part is not kept.
  state_->part_size = part_bytes > 0 ? part_bytes : 1;
  state_->part.reset(new char[state_->part_size]);
}

SvfLineRun::SvfLineRun(cfg::Svf2Vec* engine, std::function<bool(std::string&)> next, bool readback) {
  state_ = std::make_unique<State>(engine, readback);
  state_->interpreter.Begin();
  state_->next = std::move(next);
}

SvfLineRun::SvfLineRun(cfg::Svf2Vec* engine, std::function<bool(std::string&, uint64_t&)> next, bool readback) {
  state_ = std::make_unique<State>(engine, readback);
  state_->interpreter.Begin();
  state_->next_indexed = std::move(next);
}

SvfLineRun::~SvfLineRun() = default;

bool SvfLineRun::Done() const { return state_->done; }
bool SvfLineRun::Ok() const { return state_->done && state_->ok; }

bool SvfLineRun::Step() {
  State& s = *state_;
  if (s.done) return false;
  if (s.file) return s.StepFile();
  if (s.next_indexed) {
    uint64_t index = 0;
    if (s.next_indexed(s.line, index)) {
      s.interpreter.Line(static_cast<size_t>(index), s.line);
      return true;
    }
  } else if (s.next(s.line)) {
    s.interpreter.Line(s.index++, s.line);
    return true;
  }
  s.ok = s.interpreter.Finish();
  s.done = true;
  return false;
}

bool SvfLineRun::State::StepFile() {
  for (;;) {
    if (start < got) {
      // The lines are taken from the part where they stand.
      const std::string_view view(part.get(), got);
      const size_t nl = view.find('\n', start);
      if (nl == std::string_view::npos) {
        text.append(view.substr(start));
        start = got;
        continue;
      }
      if (!text.empty()) {
        text.append(view.substr(start, nl - start));
        interpreter.Line(index++, text);
        text.clear();
      } else {
        interpreter.Line(index++, view.substr(start, nl - start));
      }
      start = nl + 1;
      return true;
    }
    got = std::fread(part.get(), 1, part_size, file);
    start = 0;
    if (got > 0) continue;
    done = true;
    if (std::ferror(file) != 0) {
      // What was read is not the whole file: nothing of it may be played.
      interpreter.Finish(false);
      ReportMessage(MSG_PRG, 8002, path.c_str());
      ok = false;
      return false;
    }
    if (!text.empty()) interpreter.Line(index, text);
    ok = interpreter.Finish();
    return false;
  }
}
