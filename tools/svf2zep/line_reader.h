// Buffered reading of text lines in pieces of about 4095 characters, each
// with its line feed when it ends its line.  A longer line is returned in
// several pieces, cut where a word ends (at a space, tab, carriage return,
// "(", ")" or ";"), so that a keyword, a number or a field value is not split
// in two; only a word longer than kMaxWordCarry is cut inside.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zep {

class LineReader {
 public:
  static constexpr size_t kMaxLine = 4095;
  // How far a piece may run past kMaxLine to reach the end of its last word.
  static constexpr size_t kMaxWordCarry = 1 << 16;

  explicit LineReader(FILE* f) : f_(f), buf_(1 << 16) {}
  FILE* file() const { return f_; }
  // Drops buffered data (after the caller moved the file position).
  void reset() {
    pos_ = len_ = 0;
    eof_ = false;
    mid_line_ = false;
    starts_line_ = true;
  }

  // The next piece; false at the end of the input with nothing read.
  bool read_line(std::string& out) {
    out.clear();
    starts_line_ = !mid_line_;
    mid_line_ = false;
    while (out.size() < kMaxLine) {
      if (pos_ == len_ && (eof_ || !refill())) return !out.empty();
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
    // The piece is full: take the line feed that follows it, or run on to
    // the end of the word it stops in.
    for (size_t carried = 0;; ++carried) {
      int c = peek();
      if (c < 0) return true;
      if (c == '\n') {
        out.push_back('\n');
        ++pos_;
        return true;
      }
      if (is_separator(out.back()) || is_separator(static_cast<char>(c)) || carried >= kMaxWordCarry) break;
      out.push_back(static_cast<char>(c));
      ++pos_;
    }
    mid_line_ = true;
    return true;
  }

  // True when the last piece begins a line (false for the later pieces of
  // a long line).
  bool starts_line() const { return starts_line_; }
  // True when more of the last piece's line follows it.
  bool line_continues() const { return mid_line_; }

  // Reads the rest of the current line (up to and including its line feed)
  // and appends it to `out` when given; afterwards the next piece begins a
  // line.
  void rest_of_line(std::string* out) {
    while (mid_line_) {
      if (pos_ == len_ && (eof_ || !refill())) break;
      const char* start = buf_.data() + pos_;
      size_t want = len_ - pos_;
      const void* nl = std::memchr(start, '\n', want);
      size_t k = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start + 1) : want;
      if (out) out->append(start, k);
      pos_ += k;
      if (nl) break;
    }
    mid_line_ = false;
  }

 private:
  static bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '(' || c == ')' || c == ';';
  }
  int peek() {
    if (pos_ == len_ && (eof_ || !refill())) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
  }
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
  bool mid_line_ = false;
  bool starts_line_ = true;
};

}  // namespace zep
