// Bits collected most significant first and packed into bytes; whole bytes
// are kept as bytes, so large bodies are copied, not spelled out.  Bits
// that do not fill a last byte are dropped when the bytes are taken.
//
//   BitPacker p;
//   p.Bits("1010");  p.Bits("0101");  p.Bytes(body, n);
//   Write(p.bytes());
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BitPacker {
 public:
  // '1' is a one, any other character a zero.
  void Bits(const std::string& bits) {
    for (char c : bits) Bit(c == '1');
  }
  void Bit(bool one) {
    cur_ = static_cast<uint8_t>((cur_ << 1) | (one ? 1 : 0));
    if (++n_ == 8) {
      bytes_.push_back(cur_);
      cur_ = 0;
      n_ = 0;
    }
  }
  void Bytes(const uint8_t* p, size_t n) {
    if (n_ == 0) {
      bytes_.insert(bytes_.end(), p, p + n);
      return;
    }
    bytes_.reserve(bytes_.size() + n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = p[i];
      bytes_.push_back(static_cast<uint8_t>((cur_ << (8 - n_)) | (b >> n_)));
      cur_ = static_cast<uint8_t>(b & ((1u << n_) - 1));
    }
  }
  void Clear() {
    bytes_.clear();
    cur_ = 0;
    n_ = 0;
  }
  uint64_t ByteSize() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t cur_ = 0;
  int n_ = 0;
};
