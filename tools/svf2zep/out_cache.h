// Write path of the ZEP encoder: a 1 MiB cache in front of the output file
// with append, insert-at-position and length operations, the number and
// line-header writers built on it, and the CRC prefix of the finished file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zep {

class OutCache {
 public:
  static constexpr size_t kCacheSize = 1048576;
  // Write status of the operations.
  static constexpr int kWriteFailed = 65535;

  OutCache() = default;
  OutCache(const OutCache&) = delete;
  OutCache& operator=(const OutCache&) = delete;

  // Binds the cache to an open file descriptor whose content is `file_len`
  // bytes long (the file is written with positioned writes).
  bool init(int fd, uint64_t file_len, size_t cache_size = kCacheSize);
  void set_debug(bool on) { debug_ = on; }
  void set_skip_line_header(bool on) { skip_line_header_ = on; }

  int write(const uint8_t* bytes, size_t n);
  int put_byte(uint8_t b) { return write(&b, 1); }
  size_t put_varint(uint64_t value);
  uint64_t tell() const { return file_len_ + cache_.size(); }
  // Inserts n bytes at a logical position; 1 when the position lies behind
  // the end of the output.
  int insert(uint64_t pos, const uint8_t* bytes, size_t n);
  int flush();
  void insert_line_header(uint64_t start);
  void put_fixed_line_header(uint8_t bits);

  // True once any write to the file failed.
  bool failed() const { return failed_; }
  // Bytes already moved into the file (test hook).
  uint64_t file_length() const { return file_len_; }

 private:
  bool pwrite_all(const uint8_t* p, size_t n, uint64_t off);
  bool pread_all(uint8_t* p, size_t n, uint64_t off);
  int write_cache_prefix(size_t n);
  void trace(const uint8_t* bytes, size_t n) const;

  int fd_ = -1;
  uint64_t file_len_ = 0;
  size_t cap_ = kCacheSize;
  std::vector<uint8_t> cache_;
  bool failed_ = false;
  bool debug_ = false;
  bool skip_line_header_ = false;
};

// Puts the prefix 0x61 and the body CRC (high byte first) into the three
// bytes that lead a file whose body starts at offset 3.  False on an I/O
// failure.
bool finish_zep_file(int fd);
// CRC of the body of a finished ZEP file read from `fd` (from offset 3 to
// its end); false when the file cannot be read.
bool body_crc_of_file(int fd, uint16_t& crc);

}  // namespace zep
