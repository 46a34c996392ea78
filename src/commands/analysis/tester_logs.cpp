/*
 * Reads tester logs and vector files into failing-line entries, cycle pairs, pattern texts and
 * packed PCM words. Each format has one body working on a LineReader, with thin entry points that
 * supply it from a path or from text in memory. The bodies hand lines to hand-written matchers in
 * the match namespace, which return views into the line, and copy what they keep. Results are
 * appended to or stored in the caller's container, and what was read before an error stays there.
 * The full-log and dump readers also write side files in the working folder.
 */
#include "commands/analysis/tester_logs.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "bits/output_file.h"
#include "bits/line_reader.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace analysis {

namespace {

void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

bool IsSpace(char c) { return IsTrimSpace(c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsWord(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || IsUpper(c) || c == '_'; }

// A cursor over one line for the hand-written matchers.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool End() const { return i >= s.size(); }
  // Takes the longest run of the class and never gives characters back; a result of 0 leaves the
  // cursor where it was. Matchers for patterns that need backtracking have to work out the split
  // themselves.
  size_t Run(bool (*cls)(char)) {
    const size_t b = i;
    while (i < s.size() && cls(s[i])) ++i;
    return i - b;
  }
  // On a mismatch the cursor stays put, so alternatives can be tried one after another. The substr
  // call throws if i lies beyond the end of the line.
  bool Lit(std::string_view t) {
    if (s.substr(i, t.size()) != t) return false;
    i += t.size();
    return true;
  }
  std::string_view From(size_t b) const { return s.substr(b, i - b); }
};

// Decimal digits to a signed 32-bit value; none when it does not fit.
std::optional<int32_t> ToInt32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // Tested after each digit, so v is at most 2147483647 before the next multiplication and
    // cannot overflow 64 bits however long the text is.
    if (v > 0x7FFFFFFF) return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

bool IsPlusHL(char c) { return c == '+' || c == 'H' || c == 'L'; }
bool IsWordOrSlash(char c) { return IsWord(c) || c == '/'; }
bool IsSpaceOrDigit(char c) { return IsSpace(c) || IsDigit(c); }

std::string WithoutBlanks(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (char c : t)
    if (c != ' ') out.push_back(c);
  return out;
}

// Opens a path or wraps bytes, with the readers' open-failure message.
bool OpenReader(LineReader& r, const std::string& path, const char* what) {
  if (r.Open(path)) return true;
  Error(std::string("cannot read the ") + what + " file " + path);
  return false;
}

// Writes a side file of the working folder; its failure does not fail the
// reader.
class SideFile {
 public:
  explicit SideFile(const char* name) : name_(name) { ok_ = out_.Open(name_); }
  void Line(std::string_view text) {
    if (!ok_) return;
    std::fwrite(text.data(), 1, text.size(), out_.Stream());
    std::fputc('\n', out_.Stream());
  }
  void Close() {
    if (ok_) out_.Commit();
    // Clearing ok_ makes a second Close, such as the one from the destructor, do nothing, and
    // later Line calls are dropped.
    ok_ = false;
  }
  ~SideFile() { Close(); }

 private:
  std::string name_;
  OutputFile out_;
  bool ok_ = false;
};

// A header line sets the number that the channel lines after it carry; channels ahead of the first
// header get 0. The lines go to the matchers untrimmed because Jtag8Channel requires the leading
// white space.
int Jtag8Body(LineReader& r, std::vector<FailLineEntry>& out) {
  int32_t current = 0;
  std::string_view line;
  while (r.Next(line)) {
    if (auto h = match::Jtag8Header(line)) {
      current = *h;
    } else if (auto f = match::Jtag8Channel(line)) {
      out.push_back({current, std::string(*f)});
    }
  }
  return 0;
}

int ErrorLinesBody(LineReader& r, std::vector<std::string>& out) {
  std::string_view line;
  while (r.Next(line)) {
    const std::string_view t = TrimView(line);
    // ErrorLine needs a capital as first character, so this test drops other lines cheaply without
    // changing the result.
    if (t.empty() || !IsUpper(t[0])) continue;
    if (auto d = match::ErrorLine(t)) out.emplace_back(*d);
  }
  return 0;
}

// Bit value of a PCM vector character after the H/L/X replacement; -1
// for any other character.
struct PcmCharTable {
  int8_t v[256];
  PcmCharTable() {
    for (int8_t& x : v) x = -1;
    v[static_cast<unsigned char>('0')] = 0;
    v[static_cast<unsigned char>('1')] = 1;
    v[static_cast<unsigned char>('H')] = 1;
    v[static_cast<unsigned char>('L')] = 0;
    v[static_cast<unsigned char>('X')] = 0;
  }
};

int PcmVecBody(LineReader& r, PcmVecWords& out, int width) {
  static const PcmCharTable table;
  // The width fixes how many bytes each stored word takes, so it is set only while no word is
  // stored; appending keeps the earlier width.
  if (out.empty()) out.SetWidth(width);
  const size_t want = static_cast<size_t>(width < 0 ? 0 : width) + 4;
  std::string_view line;
  while (r.Next(line)) {
    std::string_view t = TrimView(line);
    if (t.empty() || t[0] != '1') continue;
    if (t.find("//") != std::string_view::npos) t = t.substr(0, t.find('/'));
    // Rows are numbered by the words stored, counting those already in out, and not by lines of
    // the file.
    const size_t row = out.size() + 1;
    if (t.size() != want) {
      Error("invalid size at row " + std::to_string(row) + ", ref = " + std::to_string(want) +
            ", rel = " + std::to_string(t.size()));
      return 1;
    }
    uint32_t control = 0;
    uint32_t data = 0;
    int bad = 0;
    // The first four characters form the control value and the next ones the data, highest bit
    // first: with width 8, "101000000101" gives control 10 and data 5. Characters after the 36th
    // are checked but not stored.
    for (size_t k = 0; k < t.size(); ++k) {
      const int8_t b = table.v[static_cast<unsigned char>(t[k])];
      // The table gives -1 for a character it does not know, which sets the sign bit of bad for
      // good. One test after the loop is then enough, and the row is searched again only to name
      // the character.
      bad |= b;
      const uint32_t bit = static_cast<uint32_t>(b) & 1u;
      if (k < 4) {
        control = (control << 1) | bit;
      } else if (k < 36) {
        data = (data << 1) | bit;
      }
    }
    if (bad < 0) {
      for (char c : t) {
        if (table.v[static_cast<unsigned char>(c)] < 0) {
          Error("invalid character '" + std::string(1, c) + "' at row " + std::to_string(row) + ": " +
                std::string(t));
          break;
        }
      }
      return 1;
    }
    out.push_back({static_cast<uint8_t>(control), static_cast<int32_t>(data)});
  }
  return 0;
}

void ClosePattern(std::optional<PcmPatternLog>& open, std::vector<PcmPatternLog>& out) {
  // Only patterns whose text mentions TS_PCM are kept. The reset below is needed also after the
  // move, since a moved-from optional still counts as holding a value.
  if (open && !open->data.empty() && ContainsNoCase(open->data, "TS_PCM")) out.push_back(std::move(*open));
  open.reset();
}

int FullPcmBody(LineReader& r, std::vector<PcmPatternLog>& out) {
  // Remembers where this call's patterns begin, so the side file leaves out those the caller
  // already had.
  const size_t first_new = out.size();
  std::optional<PcmPatternLog> open;
  bool pending = false;  // the previous line matched the header pattern
  std::string_view line;
  while (r.Next(line)) {
    const auto status = match::PatternHeader(line);
    // A pattern starts at two header lines in a row: the second gives the status and the line
    // after it the name. A lone header only sets pending; the open pattern then goes on without
    // that line.
    if (pending && status) {
      pending = false;
      ClosePattern(open, out);
      PcmPatternLog p;
      // Copied before the name is read, because the status is a view into the reader's current
      // line.
      p.status = std::string(*status);
      std::string_view name;
      if (r.Next(name)) p.name = TrimText(name);
      p.data = p.name + "\n";
      open = std::move(p);
      continue;
    }
    if (!pending && status) {
      pending = true;
      continue;
    }
    pending = false;
    if (open) {
      open->data.append(line);
      open->data.push_back('\n');
    }
  }
  ClosePattern(open, out);
  SideFile side("full_log_out.txt");
  for (size_t k = first_new; k < out.size(); ++k) {
    side.Line("Pattern Name is: " + out[k].name);
    side.Line("Pattern Status is: " + out[k].status);
    side.Line("Pattern Data is: " + out[k].data);
  }
  return 0;
}

bool IsTableHeader(std::string_view line) { return ContainsNoCase(line, "Cycle") && ContainsNoCase(line, "Timing"); }

// Joins a bit pattern printed with blanks into the single word that CycleLine and FailLine expect
// at the end of a line. "->FAIL 0 1 L" becomes "->FAIL  01L", and "7 TS_PCM_  0 1 H" becomes "7
// TS_PCM_    01H".
std::string NormaliseDumpLine(std::string_view line) {
  if (ContainsNoCase(line, "TS_PCM_  ")) {
    const size_t u = line.rfind('_');
    return std::string(line.substr(0, u + 1)) + "    " + WithoutBlanks(line.substr(u + 1));
  }
  if (StartsWithNoCase(line, "->FAIL")) return "->FAIL  " + WithoutBlanks(line.substr(6));
  return std::string(line);
}

// Cycle lines and their "->FAIL" lines in order.  `next` yields the
// following line (false at the end); the text shown for a bad pair is the
// cycle line (dump) or the line after it (pattern data).
template <typename Next>
int ReadCyclePairs(Next next, bool strict, CycleFailMap& out) {
  // Lines that are no cycle line are skipped, but once one is found the very next line must be its
  // "->FAIL" line, or reading ends with 1.
  std::string current;
  if (!next(current)) return 0;
  for (;;) {
    const std::string_view t = TrimView(current);
    const auto cycle = match::CycleLine(t, strict);
    if (!cycle) {
      if (!next(current)) return 0;
      continue;
    }
    const int32_t number = cycle->first;
    const std::string expected(cycle->second);
    // A second string is needed because t still points into current and the messages below show
    // it.
    std::string following;
    if (!next(following)) {
      Error("invalid format at cycle number " + std::to_string(number) + " (" +
            (strict ? std::string("end of data") : std::string(t)) + ")");
      return 1;
    }
    const std::string_view ft = TrimView(following);
    const auto read = match::FailLine(ft, strict);
    if (!read) {
      Error("invalid format at cycle number " + std::to_string(number) + " (" +
            std::string(strict ? ft : t) + ")");
      return 1;
    }
    // A cycle number that comes again replaces the earlier pair.
    out[number] = {expected, std::string(*read)};
    if (!next(current)) return 0;
  }
}

int PcmDumpBody(LineReader& r, CycleFailMap& out) {
  std::string_view line;
  bool in_table = false;
  while (!in_table && r.Next(line)) in_table = IsTableHeader(line);
  SideFile side("dump.log");
  // Every row is normalised and written, also after a bad pair, so that
  // dump.log always holds the whole table.
  int result = 0;
  bool stopped = false;
  // Normalising and logging sit inside the line source, so a row reaches dump.log by being read,
  // whoever asks for it. The table header was read directly and is not logged.
  auto next = [&](std::string& text) {
    std::string_view l;
    if (!r.Next(l)) return false;
    text = NormaliseDumpLine(l);
    side.Line(text);
    return true;
  };
  if (in_table) {
    result = ReadCyclePairs(next, false, out);
    stopped = result != 0;
    std::string rest;
    // The empty body is intended: the call itself writes the remaining rows to dump.log.
    while (next(rest)) {
    }
  }
  side.Close();
  if (stopped) return 1;
  std::printf("Fail list size: %zu\n", out.size());
  std::fflush(stdout);
  return result;
}

}  // namespace

void PcmVecWords::SetWidth(int width) {
  width_ = width;
  // A width of 12 takes 2 bytes a word; widths above 32 still take 4. Changing this while words
  // are stored would make Data read at the wrong places.
  bytes_ = width <= 8 ? 1 : width <= 16 ? 2 : width <= 24 ? 3 : 4;
}

void PcmVecWords::Reserve(size_t n) {
  // Two control values share a byte, so the count is rounded up: 5 words need 3 bytes.
  control_.reserve((count_ + n + 1) / 2);
  data_.reserve((count_ + n) * static_cast<size_t>(bytes_));
}

void PcmVecWords::clear() {
  // The width stays as it was, so the emptied container can be filled again in the same layout.
  count_ = 0;
  control_.clear();
  data_.clear();
}

void PcmVecWords::push_back(const PcmVecWord& w) {
  // Even entries fill the low half of a new byte and odd ones the high half of the last byte:
  // controls 0xA and 0xC are stored as 0xCA. The parity comes from count_, which must therefore be
  // raised last.
  if ((count_ & 1) == 0) {
    control_.push_back(w.control & 0xF);
  } else {
    control_.back() = static_cast<uint8_t>(control_.back() | ((w.control & 0xF) << 4));
  }
  const uint32_t d = static_cast<uint32_t>(w.data);
  // The highest byte goes first, as Data reads it: 0x1234 in two bytes is stored as 0x12, 0x34.
  // Bits above the stored bytes are dropped.
  for (int b = bytes_ - 1; b >= 0; --b) data_.push_back(static_cast<uint8_t>(d >> (8 * b)));
  ++count_;
}

// The caller must keep i below the number of words, since nothing is checked here. Assembling in
// an unsigned value lets a full 32-bit word use its top bit, which then comes back as a negative
// number.
int32_t PcmVecWords::Data(size_t i) const {
  uint32_t d = 0;
  const uint8_t* p = data_.data() + i * static_cast<size_t>(bytes_);
  for (int b = 0; b < bytes_; ++b) d = (d << 8) | p[b];
  return static_cast<int32_t>(d);
}

namespace match {

std::optional<std::string_view> ErrorLine(std::string_view s) {
  Cursor c{s};
  // Taking all the capitals loses no match: if the last one were left to the optional character,
  // digits would have to follow it directly, and skip = 0 covers that.
  const size_t caps = c.Run(IsUpper);
  if (caps == 0) return std::nullopt;
  // ".?" between the capitals and the digits: none, or one character.
  bool found = false;
  for (size_t skip = 0; skip <= 1 && !found; ++skip) {
    c.i = caps + skip;
    if (c.i > s.size()) break;
    if (c.Run(IsDigit) == 0) continue;
    if (c.Run(IsSpace) == 0) continue;
    found = true;
  }
  if (!found) return std::nullopt;
  if (!c.Lit("ERROR:") || c.Run(IsSpace) == 0 || !c.Lit("line") || c.Run(IsSpace) == 0) return std::nullopt;
  const size_t b = c.i;
  if (c.Run(IsDigit) == 0) return std::nullopt;
  return c.From(b);
}

std::optional<int32_t> Jtag8Header(std::string_view s) {
  Cursor c{s};
  if (!c.Lit("#")) return std::nullopt;
  const size_t b = c.i;
  if (c.Run(IsDigit) == 0) return std::nullopt;
  const std::string_view digits = c.From(b);
  c.Run(IsSpace);
  if (!c.Lit(".") || c.End() || !IsDigit(s[c.i])) return std::nullopt;
  // Exactly one digit may follow the dot, because white space is required next. "#12 .3 ab -> 5cd"
  // gives 12, while ".34" in its place would not match.
  ++c.i;
  if (c.Run(IsSpace) == 0 || c.Run(IsWord) == 0 || c.Run(IsSpace) == 0 || !c.Lit("->") || c.Run(IsSpace) == 0)
    return std::nullopt;
  // "\d+\w+": a digit, then at least one more word character, to the end.
  if (c.End() || !IsDigit(s[c.i])) return std::nullopt;
  // The run counts the digit tested above, so 2 stands for that digit and one more character.
  if (c.Run(IsWord) < 2 || !c.End()) return std::nullopt;
  return ToInt32(digits);
}

std::optional<std::string_view> Jtag8Channel(std::string_view s) {
  Cursor c{s};
  if (c.Run(IsSpace) == 0 || c.Run(IsWord) == 0 || c.Run(IsSpace) == 0 || !c.Lit("->") || c.Run(IsSpace) == 0 ||
      c.Run(IsDigit) == 0)
    return std::nullopt;
  const size_t b = c.i;
  // The run may be empty, so the length is not checked here. " ab -> 01+H+ <- cd 7" gives "+H+";
  // ReportMatrixErrorLines uses the index of each '+' as a bit offset, so the characters must stay
  // in place.
  c.Run(IsPlusHL);
  const std::string_view flags = c.From(b);
  if (c.Run(IsSpace) == 0 || !c.Lit("<-") || c.Run(IsSpace) == 0 || c.Run(IsWord) == 0 || c.Run(IsSpace) == 0 ||
      c.Run(IsDigit) == 0 || !c.End())
    return std::nullopt;
  return flags;
}

std::optional<std::string_view> PatternHeader(std::string_view s) {
  Cursor c{s};
  if (c.Run(IsSpace) == 0 || c.Run(IsDigit) == 0 || c.Run(IsSpace) == 0 || c.Run(IsDigit) == 0 ||
      c.Run(IsSpace) == 0)
    return std::nullopt;
  const size_t b = c.i;
  // PASS and FAIL are matched in capitals only, after two numbers set off by white space: " 1 25
  // PASS abc" gives "PASS".
  if (!c.Lit("PASS") && !c.Lit("FAIL")) return std::nullopt;
  const std::string_view status = c.From(b);
  if (c.Run(IsSpace) == 0) return std::nullopt;
  // "(\w+).+": a word character and at least one more character.
  if (c.End() || !IsWord(s[c.i]) || c.i + 1 >= s.size()) return std::nullopt;
  return status;
}

std::optional<std::pair<int32_t, std::string_view>> CycleLine(std::string_view s, bool strict) {
  Cursor c{s};
  const size_t b = c.i;
  if (c.Run(IsDigit) == 0) return std::nullopt;
  // A number beyond 32 bits is held as none and tested at the returns, so such a line does not
  // count as a cycle line.
  const auto number = ToInt32(c.From(b));
  if (c.Run(IsSpace) == 0) return std::nullopt;
  if (strict) {
    // The strict form fixes all columns: "120 a/b 3 4 x 01H" gives 120 and "01H".
    if (c.Run(IsWordOrSlash) == 0 || c.Run(IsSpace) == 0 || c.Run(IsDigit) == 0 || c.Run(IsSpace) == 0 ||
        c.Run(IsDigit) == 0 || c.Run(IsSpace) == 0 || c.Run(IsWord) == 0 || c.Run(IsSpace) == 0)
      return std::nullopt;
    const size_t w = c.i;
    if (c.Run(IsWord) == 0 || !c.End() || !number) return std::nullopt;
    return std::make_pair(*number, c.From(w));
  }
  // The last word, after white space, is the expected word; before that
  // white space stands "[\w\/]+[\s\d]+\w+".
  const std::string_view rest = s.substr(c.i);
  size_t w = rest.size();
  while (w > 0 && IsWord(rest[w - 1])) --w;
  // Rejects a rest that does not end in a word, that is a single word, or whose last word has no
  // white space before it.
  if (w == rest.size() || w == 0 || !IsSpace(rest[w - 1])) return std::nullopt;
  size_t p_end = w;
  while (p_end > 0 && IsSpace(rest[p_end - 1])) --p_end;
  const std::string_view p = rest.substr(0, p_end);
  // p = A B C with A in [\w/]+, B in [\s\d]+, C in \w+ (all non-empty).
  size_t a_max = 0;  // longest [\w/] prefix
  while (a_max < p.size() && IsWordOrSlash(p[a_max])) ++a_max;
  bool ok = false;
  // C = p[end_b, ...) is a suffix of word characters; B ends at end_b and
  // starts no earlier than the start of the [\s\d] run before end_b.
  size_t run_start = 0;
  size_t run_end = 0;  // run_start..run_end-1 is the last run looked at
  // Tries the starts of C from the right, as a regular expression would backtrack. For p = "a/b 5
  // 7c", C is "c", B is " 5 7" and A is "a/b", so the first try succeeds.
  for (size_t end_b = p.size(); end_b-- > 1 && IsWord(p[end_b]);) {
    if (!IsSpaceOrDigit(p[end_b - 1])) continue;
    // While end_b - 1 is inside the run found last, its bounds still hold; keeping them avoids
    // walking a long run of digits again for each end_b.
    if (!(end_b - 1 >= run_start && end_b - 1 < run_end)) {
      run_end = end_b;
      run_start = end_b - 1;
      while (run_start > 0 && IsSpaceOrDigit(p[run_start - 1])) --run_start;
    }
    // A = p[0, a) with max(run_start, 1) <= a <= min(a_max, end_b - 1).
    const size_t lo = run_start < 1 ? 1 : run_start;
    // B needs at least one character, so A may reach end_b - 1 at most.
    const size_t hi = a_max < end_b - 1 ? a_max : end_b - 1;
    if (lo <= hi) {
      ok = true;
      break;
    }
  }
  if (!ok || !number) return std::nullopt;
  return std::make_pair(*number, rest.substr(w));
}

std::optional<std::string_view> FailLine(std::string_view s, bool /*strict*/) {
  // On a trimmed line "(\w+)*$" after white space is one word to the end.
  Cursor c{s};
  if (!c.Lit("->FAIL") || c.Run(IsSpace) == 0) return std::nullopt;
  const size_t b = c.i;
  // The word must reach the end of the line, so a pattern still split by blanks is refused;
  // NormaliseDumpLine joins it beforehand for dumps.
  if (c.Run(IsWord) == 0 || !c.End()) return std::nullopt;
  return c.From(b);
}

}  // namespace match

int ReadJtag8FailLog(const std::string& path, std::vector<FailLineEntry>& out) {
  LineReader r;
  if (!OpenReader(r, path, "log")) return 1;
  return Jtag8Body(r, out);
}

int ReadErrorLinesFromLog(const std::string& path, std::vector<std::string>& out) {
  LineReader r;
  if (!OpenReader(r, path, "log")) return 1;
  return ErrorLinesBody(r, out);
}

int ReadPcmVecFile(const std::string& path, PcmVecWords& out, int width) {
  LineReader r;
  if (!OpenReader(r, path, "vec")) return 1;
  // A cycle line takes at least width + 5 bytes: room for all of them is
  // reserved once (pages that stay unused are never touched).
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // A failed size query only loses the reservation and the read goes on. The width test keeps the
  // divisor below at 5 or more.
  if (!ec && width >= 0) {
    // Must come before Reserve, which multiplies by the bytes per word that the width decides.
    if (out.empty()) out.SetWidth(width);
    out.Reserve(static_cast<size_t>(size / (static_cast<uintmax_t>(width) + 5)));
  }
  return PcmVecBody(r, out, width);
}

int ReadFullPcmLog(const std::string& path, std::vector<PcmPatternLog>& out) {
  LineReader r;
  if (!OpenReader(r, path, "log")) return 1;
  return FullPcmBody(r, out);
}

int ReadPcmDumpLog(const std::string& path, CycleFailMap& out) {
  LineReader r;
  if (!OpenReader(r, path, "log")) return 1;
  return PcmDumpBody(r, out);
}

int ParsePcmPatternData(const std::string& data, CycleFailMap& out) {
  if (data.empty()) {
    Error("Log string is empty, please check...");
    return 1;
  }
  // Lines split at "\n" (a run of them separates once).
  size_t pos = 0;
  auto next = [&](std::string& text) {
    while (pos < data.size() && data[pos] == '\n') ++pos;
    // Empty lines are passed over here, so they do not separate a cycle line from its "->FAIL"
    // line.
    if (pos >= data.size()) return false;
    size_t e = data.find('\n', pos);
    if (e == std::string::npos) e = data.size();
    text.assign(data, pos, e - pos);
    pos = e;
    return true;
  };
  std::string line;
  bool in_table = false;
  while (!in_table && next(line)) in_table = IsTableHeader(line);
  // Text without a table header counts as success and leaves out unchanged.
  if (!in_table) return 0;
  // Goes on right behind the header line, because next keeps its position in pos.
  return ReadCyclePairs(next, true, out);
}

int ReadJtag8FailText(std::string_view text, std::vector<FailLineEntry>& out) {
  LineReader r(text);
  return Jtag8Body(r, out);
}

int ReadErrorLinesFromText(std::string_view text, std::vector<std::string>& out) {
  LineReader r(text);
  return ErrorLinesBody(r, out);
}

int ReadPcmVecText(std::string_view text, PcmVecWords& out, int width) {
  LineReader r(text);
  // No room is reserved on this path; the body itself sets the width when out is empty.
  return PcmVecBody(r, out, width);
}

int ReadFullPcmText(std::string_view text, std::vector<PcmPatternLog>& out) {
  LineReader r(text);
  return FullPcmBody(r, out);
}

int ReadPcmDumpText(std::string_view text, CycleFailMap& out) {
  LineReader r(text);
  // Text from memory also rewrites dump.log and prints the list size, as the same body runs.
  return PcmDumpBody(r, out);
}

}  // namespace analysis
