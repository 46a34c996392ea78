/*
 * Buffers the encoder's output in memory in front of a file descriptor. The logical output is the
 * first file_len_ bytes, already in the file, followed by cache_; appends go to the cache, and a
 * position below file_len_ has to be served in the file itself. init() must bind the descriptor
 * first, and flush() must empty the cache before finish_zep_file() reads the file back for its
 * CRC. A failed read or write sets failed_, which stays set until the next init().
 */
#include "out_cache.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zep_format.h"

namespace zep {

bool OutCache::init(int fd, uint64_t file_len, size_t cache_size) {
  if (fd < 0) return false;
  fd_ = fd;
  file_len_ = file_len;
  cap_ = cache_size;
  cache_.clear();
  cache_.reserve(cap_ + 16);
  failed_ = false;
  return true;
}

bool OutCache::pwrite_all(const uint8_t* p, size_t n, uint64_t off) {
  while (n > 0) {
    ssize_t k = ::pwrite(fd_, p, n, static_cast<off_t>(off));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      failed_ = true;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
    off += static_cast<uint64_t>(k);
  }
  return true;
}

bool OutCache::pread_all(uint8_t* p, size_t n, uint64_t off) {
  while (n > 0) {
    ssize_t k = ::pread(fd_, p, n, static_cast<off_t>(off));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      failed_ = true;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
    off += static_cast<uint64_t>(k);
  }
  return true;
}

void OutCache::trace(const uint8_t* bytes, size_t n) const {
  if (!debug_) return;
  for (size_t i = 0; i < n; ++i) std::printf("%02X", bytes[i]);
}

// Moves the first n cached bytes into the file.
int OutCache::write_cache_prefix(size_t n) {
  if (n == 0) return 0;
  bool ok = pwrite_all(cache_.data(), n, file_len_);
  file_len_ += n;
  cache_.erase(cache_.begin(), cache_.begin() + static_cast<std::ptrdiff_t>(n));
  return ok ? 0 : kWriteFailed;
}

int OutCache::write(const uint8_t* bytes, size_t n) {
  trace(bytes, n);
  int status = 0;
  // A piece larger than the whole cache goes straight to the file, so older cached bytes must be
  // flushed first to keep the order. With cap_ 64, 60 cached bytes and n = 10, 70 > 64 flushes the
  // 60 and then caches the 10.
  if (!cache_.empty() && cache_.size() + n > cap_) status = flush();
  if (n <= cap_) {
    cache_.insert(cache_.end(), bytes, bytes + n);
  } else {
    if (!pwrite_all(bytes, n, file_len_)) status = kWriteFailed;
    file_len_ += n;
  }
  return failed_ ? kWriteFailed : status;
}

size_t OutCache::put_varint(uint64_t value) {
  uint8_t tmp[10];
  size_t k = varint_to_buffer(value, tmp);
  write(tmp, k);
  return k;
}

int OutCache::insert(uint64_t pos, const uint8_t* bytes, size_t n) {
  trace(bytes, n);
  uint64_t total = tell();
  if (pos >= file_len_) {
    if (pos > total) {
      std::printf("Error: Position '%ld' is bigger than cache data length '%ld'.\n\n", static_cast<long>(pos),
                  static_cast<long>(cache_.size()));
      return 1;
    }
    size_t off = static_cast<size_t>(pos - file_len_);
    if (cache_.size() + n > cap_) {
      // Write the bytes in front of the position out first; the tail and
      // the inserted bytes stay cached (the cache may run slightly over).
      if (write_cache_prefix(off) != 0) return kWriteFailed;
      // The prefix has moved into the file, so file_len_ now equals pos and the insertion point is
      // the first byte of the cache.
      off = 0;
    }
    cache_.insert(cache_.begin() + static_cast<std::ptrdiff_t>(off), bytes, bytes + n);
    return failed_ ? kWriteFailed : 0;
  }
  // The position lies in the file: shift the file's tail back by n bytes,
  // block by block from its end, then write the bytes at the position.
  std::vector<uint8_t> block(std::min<uint64_t>(file_len_ - pos, kCacheSize));
  uint64_t end = file_len_;
  // Going from the end keeps unread bytes from being overwritten: with file_len_ 10, pos 4 and n
  // 2, bytes 4 to 9 move to 6 to 11. Cached bytes need no move, as their positions follow
  // file_len_.
  while (end > pos) {
    size_t k = static_cast<size_t>(std::min<uint64_t>(block.size(), end - pos));
    if (!pread_all(block.data(), k, end - k)) return kWriteFailed;
    if (!pwrite_all(block.data(), k, end - k + n)) return kWriteFailed;
    end -= k;
  }
  if (!pwrite_all(bytes, n, pos)) return kWriteFailed;
  file_len_ += n;
  return 0;
}

int OutCache::flush() {
  if (cache_.empty()) return failed_ ? kWriteFailed : 0;
  return write_cache_prefix(cache_.size());
}

void OutCache::insert_line_header(uint64_t start) {
  if (skip_line_header_) return;
  uint64_t len = tell() - start;
  uint8_t hdr[11];
  hdr[0] = OP_LINE_HEADER;
  // The length counts bits and was taken before the header goes in, so it leaves the header out: 5
  // bytes since start give 40.
  size_t k = varint_to_buffer(8 * len, hdr + 1);
  insert(start, hdr, k + 1);
}

void OutCache::put_fixed_line_header(uint8_t bits) {
  if (skip_line_header_) return;
  uint8_t hdr[2] = {OP_LINE_HEADER, bits};
  write(hdr, 2);
}

bool body_crc_of_file(int fd, uint16_t& crc) {
  std::vector<uint8_t> buf(1 << 16);
  crc = 0;
  uint64_t off = 3;
  for (;;) {
    ssize_t k = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(off));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return false;
    if (k == 0) return true;
    crc = crc16_update(crc, buf.data(), static_cast<size_t>(k));
    off += static_cast<uint64_t>(k);
  }
}

// The CRC leaves out the first three bytes, so writing them afterwards does not change it; a CRC
// of 0xE4BF is stored as E4 BF.
bool finish_zep_file(int fd) {
  uint16_t crc = 0;
  if (!body_crc_of_file(fd, crc)) return false;
  uint8_t prefix[3] = {kFilePrefix, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)};
  for (size_t done = 0; done < 3;) {
    ssize_t k = ::pwrite(fd, prefix + done, 3 - done, static_cast<off_t>(done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

}  // namespace zep
