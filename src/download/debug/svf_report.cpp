/*
 * Turns SVF text into SIR and SDR records and writes a report that compares their expected TDO
 * bits with captured ones. Lines go through AddLine, which joins them up to a semicolon, and
 * Finish, which picks out the fields; the writer then takes each record with its read-back text in
 * the same order. Mismatches gather in a map by line, so the verdict can only be written after the
 * last Add. The bit helpers work on '0'/'1' texts with the most significant bit first.
 */
#include "download/debug/svf_report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "bits/bit_text.h"
#include "ui/text_compare.h"

namespace dl_gui {

namespace {

// Reads the next token from `at`; empty at ";" or the end (";" is never
// passed).
std::string NextToken(const std::string& s, size_t& at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '(' || s[at] == ')')) ++at;
  const size_t start = at;
  while (at < s.size() && s[at] != ' ' && s[at] != '\t' && s[at] != '(' && s[at] != ')' && s[at] != ';') ++at;
  return s.substr(start, at - start);
}

int32_t DecimalOrZero(const std::string& t) {
  // Ten digits at most keep the sum within int64_t; a larger value such as 4294967296 is then
  // caught by the INT32_MAX test and gives 0.
  if (t.empty() || t.size() > 10) return 0;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

std::string Line60(char c) { return std::string(60, c); }

}  // namespace

void SvfScanListBuilder::AddLine(const std::string& raw) {
  // Counted before any return, so that blank and comment lines keep the number equal to the file's
  // line.
  ++line_;
  std::string line = TrimText(raw);
  if (line.empty() || line.rfind("//", 0) == 0 || line[0] == '!') return;
  size_t cut = line.find("//");
  if (cut != std::string::npos && cut > 0) line.resize(cut);
  cut = line.find('!');
  if (cut != std::string::npos && cut > 0) line.resize(cut);
  if (line.empty() || line.back() != ';') {
    // Parts are joined without a blank, so a hex value split over lines becomes one token again.
    // Text that never reaches a semicolon stays here and yields no record.
    pending_ += line;
    return;
  }
  std::string statement = std::move(pending_);
  pending_.clear();
  statement += line;
  Finish(std::move(statement));
}

void SvfScanListBuilder::Finish(std::string statement) {
  size_t at = 0;
  const std::string first = NextToken(statement, at);
  if (first != "SIR" && first != "SDR") return;
  SvfScanRecord r;
  r.line = line_;
  r.length = DecimalOrZero(NextToken(statement, at));
  while (true) {
    // A key that is not stored, such as SMASK, is still read with its value so that the pairs stay
    // in step. NextToken does not pass the semicolon, which ends the loop.
    const std::string key = NextToken(statement, at);
    if (key.empty()) break;
    std::string value = NextToken(statement, at);
    if (key == "TDI") r.tdi = std::move(value);
    else if (key == "TDO") r.tdo = std::move(value);
    else if (key == "MASK") r.mask = std::move(value);
  }
  r.statement = std::move(statement);
  if (sink_) sink_(r);
  else records_.push_back(std::move(r));
}

std::vector<SvfScanRecord> ParseSvfScanList(const std::string& text) {
  SvfScanListBuilder b;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    b.AddLine(line);
    start = end + 1;
  }
  return std::move(b.records());
}

std::string HexToBits(const std::string& hex) { return HexToBinQuiet(hex); }

std::string BitsToHex(const std::string& bits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // For 101101 the short group 10 gives 2 and 1101 gives D, so the result is 2D.
  const size_t r = bits.size() % 4;
  auto digit = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 2 + (bits[at + i] == '1');
    out += kDigits[v];
  };
  if (r > 0) digit(0, r);
  for (size_t i = r; i + 4 <= bits.size(); i += 4) digit(i, 4);
  return out;
}

std::string GroupByFour(const std::string& bits) {
  std::string out;
  const size_t r = bits.size() % 4;
  if (r > 0) out += bits.substr(0, r) + ' ';
  for (size_t i = r; i + 4 <= bits.size(); i += 4) out += bits.substr(i, 4) + ' ';
  return out;
}

void AppendParseFailureHead(const std::function<void(const std::string&)>& append) {
  append(Line60('='));
  append(">> Correctly parsed sir & sdr instruction list: \n");
  append(Line60('-'));
}

std::string ParseFailureLine(const SvfScanRecord& r) {
  return "Line " + std::to_string(r.line) + ":\t" + r.statement + "\n";
}

void AppendParseFailureTail(const std::function<void(const std::string&)>& append) {
  append(Line60('='));
  append(">> Parse Svf file Failed");
}

void SvfReportWriter::Add(const SvfScanRecord& r, const std::string& readback) {
  // Capture order starts at the least significant bit, so the text is reversed to line up with
  // HexToBits.
  real_.assign(readback.rbegin(), readback.rend());
  if (r.tdo.empty()) {
    if (print_mode_ == 0)
      append_("Line " + std::to_string(r.line) + "\t: TDI (" + r.tdi + "), Real TDO (" + BitsToHex(real_) + ") \n");
    return;
  }
  expected_ = HexToBits(r.tdo);
  // Hex fills whole digits: a 6-bit TDO of 2A expands to 00101010, and the two leading bits go to
  // leave 101010.
  if (expected_.size() > real_.size()) expected_.erase(0, expected_.size() - real_.size());
  mask_ = HexToBits(r.mask);
  if (mask_.size() > real_.size()) mask_.erase(0, mask_.size() - real_.size());
  // A missing MASK, or one of another length, means that every bit is compared.
  if (mask_.size() != expected_.size()) mask_.assign(expected_.size(), '1');
  std::vector<int32_t> fails;
  // mask_ and expected_ have equal sizes here, so this limit also keeps expected_[p] in range.
  const size_t limit = std::min({static_cast<size_t>(std::max(r.length, 0)), mask_.size(), real_.size()});
  for (size_t p = 0; p < limit; ++p)
    if (mask_[p] == '1' && real_[p] != expected_[p]) fails.push_back(static_cast<int32_t>(p));
  if (fails.empty()) return;
  // Only a second or later failing statement gets a rule above it.
  if (!failed_.empty()) append_(Line60('-'));
  append_("Line " + std::to_string(r.line) + "\t: TDI (" + r.tdi + "), Ref TDO (" + r.tdo + "), MASK (" + r.mask +
          "), Real TDO (" + BitsToHex(real_) + ")\n\tRef TDO  : " + GroupByFour(expected_) +
          "\n\tMASK     : " + GroupByFour(mask_) + "\n\tReal TDO : " + GroupByFour(real_) + "\n");
  auto& slot = failed_[r.line];
  slot.insert(slot.end(), fails.begin(), fails.end());
}

void SvfReportWriter::Finish() {
  append_(Line60('='));
  if (failed_.empty()) {
    append_(">> Program Success");
    return;
  }
  std::string lines;
  // The map gives the lines in ascending order.
  for (const auto& f : failed_) lines += " " + std::to_string(f.first);
  append_(">> Program Failed: " + std::to_string(failed_.size()) + " (Line" + lines + ")");
  for (auto& f : failed_) {
    std::sort(f.second.begin(), f.second.end());
    std::string t = "   Line " + std::to_string(f.first) + " (" + std::to_string(f.second.size()) + " errors):";
    for (int32_t p : f.second) t += " " + std::to_string(p);
    append_(t);
  }
}

void BuildReadbackReport(const std::vector<SvfScanRecord>& records, size_t count,
                         const std::function<const std::string&(size_t)>& readback, int print_mode,
                         const std::function<void(const std::string&)>& append) {
  // Checked before any readback(i) call, so the index never reaches past the texts.
  if (count != records.size()) {
    AppendParseFailureHead(append);
    for (const SvfScanRecord& r : records) append(ParseFailureLine(r));
    AppendParseFailureTail(append);
    return;
  }
  SvfReportWriter writer(print_mode, append);
  for (size_t i = 0; i < records.size(); ++i) writer.Add(records[i], readback(i));
  writer.Finish();
}

}  // namespace dl_gui
