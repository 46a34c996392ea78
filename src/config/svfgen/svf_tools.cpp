#include "config/svfgen/svf_tools.h"

#include <cctype>
#include <cstdlib>
#include <sys/types.h>
#include <memory>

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

std::string SplitTdoLine(const std::string& raw, std::string& tdo, bool& took) {
  took = false;
  const std::string trimmed = TrimText(raw);
  std::string line;
  line.reserve(trimmed.size() + 8);
  for (size_t i = 0; i < trimmed.size();) {
    if (i + 4 <= trimmed.size() && IsEqualNoCase(trimmed.substr(i, 4), "MASK") &&
        (i == 0 || !IsWordChar(trimmed[i - 1])) && (i + 4 == trimmed.size() || !IsWordChar(trimmed[i + 4]))) {
      line += 'R';
      line.append(trimmed, i, 4);
      i += 4;
    } else {
      line += trimmed[i++];
    }
  }
  if (!ContainsNoCase(line, "TDO")) return line;
  std::vector<std::string> words(1);
  for (char c : line) {
    if (c == ' ')
      words.emplace_back();
    else
      words.back() += c;
  }
  std::string out;
  for (size_t w = 0; w < words.size(); ++w) {
    if (words[w] == "TDO") {
      if (w + 1 < words.size()) {
        std::string v = words[++w];
        size_t b = 0, e = v.size();
        while (b < e && (v[b] == '(' || v[b] == ')')) ++b;
        while (e > b && (v[e - 1] == '(' || v[e - 1] == ')')) --e;
        tdo.append(v, b, e - b);
        tdo += '\n';
        took = true;
      }
      continue;
    }
    out += words[w];
    out += ' ';
  }
  return out;
}

bool SplitTdoFiles(const std::string& in, const std::string& tdo, const std::string& outsvf) {
  File input(std::fopen(in.c_str(), "rb"));
  if (IsSameFile(in, tdo) || IsSameFile(in, outsvf) || IsSameFile(tdo, outsvf) || tdo == outsvf) {
    const std::string text = "split_tdo: an output file names the input " + in + ".";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  OutputFile tdo_out, svf_out;
  if (!tdo_out.Open(tdo, in)) return false;
  if (!svf_out.Open(outsvf, in)) {
    tdo_out.Commit();  // the TDO file exists even when nothing goes into it
    return false;
  }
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
  const bool tdo_ok = tdo_out.Commit();
  if (!any_tdo || !any_line || !tdo_ok) {
    svf_out.Discard();
    return false;
  }
  return svf_out.Commit();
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
      ReportMessage(MSG_PRG, 8002, output.c_str());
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
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  return true;
}
