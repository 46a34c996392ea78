// Line-by-line reading of text files of any size, from a file or from
// bytes in memory.  Lines come without their line end; LF and CR LF both
// end a line, and a last line without a line end is still a line.
//
//   LineReader r;
//   if (!r.Open(path)) { ...cannot open...; }
//   std::string_view line;
//   while (r.Next(line)) { ... }
//   if (r.Failed()) { ...read error...; }
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

class LineReader {
 public:
  LineReader() = default;
  // Reads the bytes of `text` (kept by the caller while reading).
  explicit LineReader(std::string_view text) : memory_(text), in_memory_(true) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False when the file cannot be opened.
  bool Open(const std::string& path);
  // The next line; false at the end (or after a read error).  The view
  // holds until the next call.
  bool Next(std::string_view& line);
  // Lines returned so far.
  uint64_t LineCount() const { return lines_; }
  // Bytes of the input consumed so far (line ends included).
  uint64_t BytesRead() const { return consumed_; }
  bool Failed() const { return failed_; }

 private:
  bool Fill();

  std::string_view memory_;
  bool in_memory_ = false;
  std::FILE* file_ = nullptr;
  std::vector<char> buf_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  uint64_t lines_ = 0;
  uint64_t consumed_ = 0;
};

}  // namespace analysis
