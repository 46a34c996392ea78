/*
 * Lets code that expects C streams read from and write to memory. MemoryFile reads from its own
 * copy of the input, while SinkFile receives stdio's output through a callback, so its results are
 * current only after a flush.
 */
#include "fuzz_support.h"

namespace qn_fuzz {

MemoryFile::MemoryFile(const void* data, size_t size)
    : copy_(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size) {
  // fmemopen of no bytes needs a buffer of one.
  if (copy_.empty()) copy_.push_back(0);
  // The original size is passed, not the padded one, so the extra byte is never read as input.
  f_ = fmemopen(copy_.data(), size, "rb");
}

MemoryFile::~MemoryFile() {
  if (f_) std::fclose(f_);
}

SinkFile::SinkFile(size_t limit) : limit_(limit) {
  cookie_io_functions_t io{};
  io.write = &SinkFile::Write;
  f_ = fopencookie(this, "wb", io);
}

SinkFile::~SinkFile() {
  // Closing flushes through Write while data_ still exists.
  if (f_) std::fclose(f_);
}

ssize_t SinkFile::Write(void* cookie, const char* buf, size_t n) {
  auto* self = static_cast<SinkFile*>(cookie);
  self->written_ += n;
  // With limit 10 and 8 bytes held, a write of 5 keeps 2.
  if (self->data_.size() < self->limit_) self->data_.append(buf, std::min(n, self->limit_ - self->data_.size()));
  // Dropped bytes are reported as written too; a short count would put the stream in error.
  return static_cast<ssize_t>(n);
}

const std::string& SinkFile::bytes() {
  if (f_) std::fflush(f_);
  return data_;
}

bool SinkFile::overflowed() { return written() > data_.size(); }

uint64_t SinkFile::written() {
  if (f_) std::fflush(f_);
  return written_;
}

void SplitAt(std::string_view data, std::string_view sep, std::string_view& head, std::string_view& tail) {
  const size_t at = data.find(sep);
  if (at == std::string_view::npos) {
    head = data;
    tail = {};
    return;
  }
  head = data.substr(0, at);
  tail = data.substr(at + sep.size());
}

}  // namespace qn_fuzz
