#include "config/svf/svf_prescan.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "ui/text_compare.h"

namespace {

constexpr size_t kPart = size_t{1} << 20;
constexpr size_t kHeaderLines = 7;
// Characters of a line's start that tell whether it is a header line.
constexpr size_t kPrefix = 10;

bool HeaderStart(std::string_view raw) {
  return StartsWithNoCase(raw, "hir") || StartsWithNoCase(raw, "hdr") || StartsWithNoCase(raw, "tir") ||
         StartsWithNoCase(raw, "tdr") || StartsWithNoCase(raw, "endir") || StartsWithNoCase(raw, "enddr") ||
         StartsWithNoCase(raw, "state idle");
}

// The state of the line being read, kept across the parts of the file.
class LineScan {
 public:
  explicit LineScan(SvfPrescan& out) : out_(out) {}
  // Takes the characters of one line's piece; `ends` when its LF follows.
  void Piece(const char* p, size_t n, bool ends) {
    if (!out_.rsdr) Rsdr(p, n);
    if (out_.header.size() < kHeaderLines) Header(p, n);
    if (ends) EndLine();
  }
  void EndLine() {
    if (keep_ && out_.header.size() < kHeaderLines) {
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      if (HeaderStart(line_)) out_.header.push_back(line_);
    }
    line_.clear();
    keep_ = true;
    leading_ = true;
    matched_ = 0;
  }

 private:
  void Rsdr(const char* p, size_t n) {
    static constexpr char kWord[] = "RSDR";
    for (size_t i = 0; i < n && (leading_ || (matched_ > 0 && matched_ < 4)); ++i) {
      if (leading_ && IsTrimSpace(p[i])) continue;
      leading_ = false;
      if (p[i] != kWord[matched_]) {
        matched_ = 5;  // not this line
        break;
      }
      if (++matched_ == 4) out_.rsdr = true;
    }
  }
  void Header(const char* p, size_t n) {
    if (!keep_) return;
    line_.append(p, n);
    // Only a header line is kept whole: the others are known by their start.
    if (line_.size() >= kPrefix && !HeaderStart(std::string_view(line_).substr(0, kPrefix))) {
      keep_ = false;
      line_.clear();
    }
  }

  SvfPrescan& out_;
  std::string line_;
  bool keep_ = true;     // the line may still be a header line
  bool leading_ = true;  // only white space so far
  size_t matched_ = 0;   // characters of "RSDR" matched (5: none will be)
};

}  // namespace

bool PrescanSvf(const std::string& path, SvfPrescan& out) {
  out = SvfPrescan();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::unique_ptr<char[]> part(new char[kPart]);
  LineScan scan(out);
  bool any = false;  // characters after the last LF
  for (;;) {
    const size_t got = std::fread(part.get(), 1, kPart, f);
    if (got == 0) break;
    const char* p = part.get();
    const char* const end = p + got;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = lf ? lf : end;
      scan.Piece(p, static_cast<size_t>(stop - p), lf != nullptr);
      any = lf == nullptr;
      p = lf ? lf + 1 : end;
    }
  }
  if (any) scan.EndLine();
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}
