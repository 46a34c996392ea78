/*
 * Hands out lines as views, either into the caller's text or into a growable buffer that Fill()
 * tops up from the file. The unread bytes lie in [begin_, end_); Next() searches them for '\n',
 * calls Fill() when there is none, and moves begin_ past the line it returns. Fill() shifts and
 * may reallocate the buffer, so an earlier view must not be used after another Next().
 */
#include "bits/line_reader.h"

#include <cstring>

namespace analysis {

namespace {
constexpr size_t kBlock = 1 << 20;
}

LineReader::~LineReader() {
  if (file_) std::fclose(file_);
}

bool LineReader::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "rb");
  in_memory_ = false;
  begin_ = end_ = 0;
  eof_ = failed_ = false;
  lines_ = consumed_ = 0;
  if (!file_) return false;
  buf_.resize(kBlock);
  return true;
}

// Moves the unread part to the front and reads more; false when nothing
// more comes.
bool LineReader::Fill() {
  if (eof_ || !file_) return false;
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // The buffer is full of one unfinished line. Without more room fread would be asked for 0 bytes,
  // and its 0 would pass for the end.
  if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
  const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
  if (got == 0) {
    eof_ = true;
    if (std::ferror(file_)) failed_ = true;
    return false;
  }
  end_ += got;
  return true;
}

bool LineReader::Next(std::string_view& line) {
  if (in_memory_) {
    if (memory_.empty()) return false;
    const size_t nl = memory_.find('\n');
    std::string_view l = nl == std::string_view::npos ? memory_ : memory_.substr(0, nl);
    const size_t used = nl == std::string_view::npos ? memory_.size() : nl + 1;
    memory_.remove_prefix(used);
    consumed_ += used;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    line = l;
    ++lines_;
    return true;
  }
  if (!file_ || failed_) return false;
  size_t scan = begin_;
  for (;;) {
    const char* start = buf_.data() + scan;
    const void* nl = std::memchr(start, '\n', end_ - scan);
    if (nl) {
      const size_t at = static_cast<const char*>(nl) - buf_.data();
      size_t stop = at;
      if (stop > begin_ && buf_[stop - 1] == '\r') --stop;
      line = std::string_view(buf_.data() + begin_, stop - begin_);
      consumed_ += at + 1 - begin_;
      begin_ = at + 1;
      ++lines_;
      return true;
    }
    // Kept as a distance from begin_, because Fill() moves the bytes; the next search then skips
    // what was already scanned.
    const size_t scanned = end_ - begin_;
    if (!Fill()) {
      // A read error drops the partial tail; at a clean end it becomes the last line.
      if (failed_ || begin_ == end_) return false;
      size_t stop = end_;
      if (stop > begin_ && buf_[stop - 1] == '\r') --stop;
      line = std::string_view(buf_.data() + begin_, stop - begin_);
      consumed_ += end_ - begin_;
      begin_ = end_;
      ++lines_;
      return true;
    }
    scan = begin_ + scanned;
  }
}

}  // namespace analysis
