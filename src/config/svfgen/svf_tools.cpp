#include "config/svfgen/svf_tools.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <memory>
#include <string_view>

#include "bits/output_file.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads one line (without its end, CR LF taken as LF); false at the end.
class LineReader {
 public:
  explicit LineReader(std::FILE* f) : f_(f) {}
  ~LineReader() { std::free(buf_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  bool Next(std::string& line) {
    const ssize_t n = getline(&buf_, &cap_, f_);
    if (n < 0) return false;
    size_t len = static_cast<size_t>(n);
    if (len && buf_[len - 1] == '\n') --len;
    if (len && buf_[len - 1] == '\r') --len;
    line.assign(buf_, len);
    return true;
  }

 private:
  std::FILE* f_;
  char* buf_ = nullptr;
  size_t cap_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string ReplaceSvfExtension(const std::string& name, const std::string& with) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    if (i + 4 <= name.size() && IsEqualNoCase(name.substr(i, 4), ".svf")) {
      out += with;
      i += 4;
    } else {
      out += name[i++];
    }
  }
  return out;
}

namespace {

bool IsMaskAt(std::string_view t, size_t i) {
  static constexpr char kMask[] = "mask";
  for (size_t k = 0; k < 4; ++k)
    if (std::tolower(static_cast<unsigned char>(t[i + k])) != kMask[k]) return false;
  return (i == 0 || !IsWordChar(t[i - 1])) && (i + 4 == t.size() || !IsWordChar(t[i + 4]));
}

}  // namespace

// A line is walked once for the MASK words and once for its words; long
// scan values are copied in one piece, never character by character.
std::string SplitTdoLine(const std::string& raw, std::string& tdo, bool& took) {
  took = false;
  const std::string_view trimmed = TrimView(raw);
  std::string line;
  line.reserve(trimmed.size() + 8);
  size_t copied = 0;
  for (size_t i = 0; i + 4 <= trimmed.size();) {
    const char c = trimmed[i];
    if ((c == 'M' || c == 'm') && IsMaskAt(trimmed, i)) {
      line.append(trimmed, copied, i - copied);
      line += 'R';
      line.append(trimmed, i, 4);
      i += 4;
      copied = i;
    } else {
      ++i;
    }
  }
  line.append(trimmed, copied, std::string_view::npos);
  if (!ContainsNoCase(line, "TDO")) return line;
  // Words are cut at every single space (two spaces make an empty word);
  // each kept word is written with one space after it.
  std::string out;
  out.reserve(line.size() + 1);
  const std::string_view all(line);
  bool value_next = false;
  for (size_t at = 0;;) {
    const size_t space = all.find(' ', at);
    const std::string_view word = all.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
    if (value_next) {
      size_t b = 0, e = word.size();
      while (b < e && (word[b] == '(' || word[b] == ')')) ++b;
      while (e > b && (word[e - 1] == '(' || word[e - 1] == ')')) --e;
      tdo.append(word, b, e - b);
      tdo += '\n';
      took = true;
      value_next = false;
    } else if (word == "TDO") {
      value_next = true;
    } else {
      out.append(word);
      out += ' ';
    }
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  return out;
}

void ReportWriteFailed(const std::string& file, int err) {
  const std::string text = file + ": " + (err != 0 ? std::strerror(err) : "write error");
  ReportMessage(MSG_PRG, 9017, text.c_str());
}

bool SplitTdoFiles(const std::string& in, const std::string& tdo, const std::string& outsvf) {
  File input(std::fopen(in.c_str(), "rb"));
  if (OutputNamesInput(in, {tdo, outsvf}) || OutputNamesInput(tdo, {outsvf})) {
    const std::string text = "split_tdo: an output file names the input " + in + ".";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  OutputFile tdo_out, svf_out;
  if (!tdo_out.Open(tdo, in)) {
    ReportMessage(MSG_PRG, 8002, tdo.c_str());
    return false;
  }
  if (!svf_out.Open(outsvf, in)) {
    ReportMessage(MSG_PRG, 8002, outsvf.c_str());
    tdo_out.Commit();  // the TDO file exists even when nothing goes into it
    return false;
  }
  if (!input) ReportMessage(MSG_PRG, 8002, in.c_str());
  bool any_tdo = false, any_line = false;
  std::string line, values;
  if (input) {
    LineReader reader(input.get());
    while (reader.Next(line)) {
      bool took = false;
      const std::string out = SplitTdoLine(line, values, took);
      any_tdo = any_tdo || took;
      any_line = true;
      std::fwrite(out.data(), 1, out.size(), svf_out.Stream());
      std::fputc('\n', svf_out.Stream());
      if (!values.empty()) {
        std::fwrite(values.data(), 1, values.size(), tdo_out.Stream());
        values.clear();
      }
    }
  }
  if (!any_tdo || !any_line) {
    svf_out.Discard();
    if (!tdo_out.Commit()) ReportMessage(MSG_PRG, 8002, tdo.c_str());
    if (input) {
      const std::string text = "split_tdo: " + in + " holds no TDO value to split.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
    }
    return false;
  }
  // Both files are complete, or neither replaces its target.
  const bool tdo_ok = tdo_out.Close();
  const bool svf_ok = svf_out.Close();
  if (!tdo_ok || !svf_ok || !CommitAll({&tdo_out, &svf_out})) {
    const OutputFile& failed = tdo_ok ? svf_out : tdo_out;
    ReportWriteFailed(tdo_ok ? outsvf : tdo, failed.error());
    tdo_out.Discard();
    svf_out.Discard();
    return false;
  }
  return true;
}

bool MergeSvf(const std::vector<std::string>& files, const std::string& output) {
  for (const std::string& f : files) {
    if (!EndsWithNoCase(f, ".svf")) {
      ReportMessage(MSG_PRG, 8003, "MergeSvf", "svf", f.c_str());
      return false;
    }
    File probe(std::fopen(f.c_str(), "rb"));
    if (!probe) {
      ReportMessage(MSG_PRG, 8002, f.c_str());
      return false;
    }
    if (IsSameFile(f, output)) {
      const std::string text = "MergeSvf: the output file " + output + " is one of the input files.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return false;
    }
  }
  OutputFile out;
  if (!out.Open(output)) {
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  std::string line;
  for (const std::string& f : files) {
    File in(std::fopen(f.c_str(), "rb"));
    if (!in) {
      ReportMessage(MSG_PRG, 8002, f.c_str());
      return false;
    }
    LineReader reader(in.get());
    while (reader.Next(line)) {
      std::fwrite(line.data(), 1, line.size(), out.Stream());
      std::fputc('\n', out.Stream());
    }
    std::fputs("\n\n", out.Stream());
  }
  if (!out.Commit()) {
    ReportWriteFailed(output, out.error());
    return false;
  }
  return true;
}
