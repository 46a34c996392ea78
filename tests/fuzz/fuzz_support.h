// Shared pieces of the libFuzzer targets: invariant checks that stop the
// run with a report, and C streams over memory so that the readers run with
// no file system in the loop (fuzz_messages.h quietens the catalogue).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Stops the run when an invariant does not hold; libFuzzer keeps the input.
#define FUZZ_CHECK(cond, what)                                                                        \
  do {                                                                                                \
    if (!(cond)) {                                                                                    \
      std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s (%s)\n", __FILE__, __LINE__, what, #cond); \
      std::abort();                                                                                   \
    }                                                                                                 \
  } while (0)

namespace qn_fuzz {

// A read-only C stream over bytes (no file behind it); closes itself.
class MemoryFile {
 public:
  MemoryFile(const void* data, size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::FILE* get() const { return f_; }

 private:
  std::vector<unsigned char> copy_;  // fmemopen wants a writable buffer
  std::FILE* f_ = nullptr;
};

// A write-only C stream into memory that keeps at most `limit` bytes and
// counts the rest (so that a reader asked to write gigabytes of filler costs
// nothing); closes itself.
class SinkFile {
 public:
  explicit SinkFile(size_t limit);
  ~SinkFile();
  SinkFile(const SinkFile&) = delete;
  SinkFile& operator=(const SinkFile&) = delete;
  std::FILE* get() const { return f_; }
  // Flushes; the bytes kept and whether some were dropped.
  const std::string& bytes();
  bool overflowed();
  uint64_t written();

 private:
  static ssize_t Write(void* cookie, const char* buf, size_t n);
  std::string data_;
  size_t limit_;
  uint64_t written_ = 0;
  std::FILE* f_ = nullptr;
};

// Splits bytes at the first occurrence of `sep`; the part before it goes to
// `head`, the rest (after it) to `tail`.  Without `sep`, all goes to head.
void SplitAt(std::string_view data, std::string_view sep, std::string_view& head, std::string_view& tail);

}  // namespace qn_fuzz
