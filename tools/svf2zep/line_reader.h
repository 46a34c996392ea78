// Buffered reading of text lines of at most 4095 characters (a longer line
// is returned in pieces), each with its line feed when it has one.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zep {

class LineReader {
 public:
  static constexpr size_t kMaxLine = 4095;

  explicit LineReader(FILE* f) : f_(f), buf_(1 << 16) {}
  FILE* file() const { return f_; }
  // Drops buffered data (after the caller moved the file position).
  void reset() { pos_ = len_ = 0; eof_ = false; }

  // False at the end of the input with nothing read.
  bool read_line(std::string& out) {
    out.clear();
    while (out.size() < kMaxLine) {
      if (pos_ == len_) {
        if (eof_ || !refill()) break;
      }
      size_t want = std::min(len_ - pos_, kMaxLine - out.size());
      const char* start = buf_.data() + pos_;
      const void* nl = std::memchr(start, '\n', want);
      if (nl) {
        size_t k = static_cast<const char*>(nl) - start + 1;
        out.append(start, k);
        pos_ += k;
        return true;
      }
      out.append(start, want);
      pos_ += want;
    }
    return !out.empty();
  }

 private:
  bool refill() {
    pos_ = 0;
    len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
    if (len_ == 0) eof_ = true;
    return len_ > 0;
  }

  FILE* f_;
  std::vector<char> buf_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

}  // namespace zep
