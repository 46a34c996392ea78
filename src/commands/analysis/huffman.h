// Static Huffman coder of huffman_compress.
//
// A .huf file is N (signed 32-bit little-endian: input length + 1) and a bit
// stream, bits filling each byte from its most significant bit down: the
// code tree in pre-order (0 = internal node, then left and right subtree;
// 1 = leaf, then its 8-bit symbol), then the codes of the input bytes and
// of one closing byte 0xFF (left = 0, right = 1).  The tree is built from
// the byte counts of each file.
//
// Both directions stream: the encoder reads its input twice (count, then
// code) and the decoder writes as it goes, so memory stays flat at any size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace huffman {

// Largest input: N must fit a signed 32-bit number.
constexpr uint64_t kMaxInputBytes = 0x7FFFFFFEull;

struct SymbolCode {
  uint64_t code = 0;   // code in the low `length` bits, root-side bit highest
  int32_t length = 0;  // 0: symbol not used
};

// Pre-order tree bits and the code of every symbol for the byte counts
// `counts` (the closing 0xFF must be counted by the caller).  With one used
// symbol the tree is that leaf and its code is one 0 bit.  Codes longer
// than 64 bits cannot arise from counts that sum below 2^32.
struct CodeBook {
  std::vector<uint8_t> tree_bits;  // one bit per entry, in stream order
  SymbolCode codes[256];
};
CodeBook BuildCodeBook(const uint64_t counts[256]);

// Appends bits to a byte buffer, most significant bit of each byte first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Writes the low `n` bits of `bits` (n <= 32), highest first.
  void Put(uint32_t bits, int n) {
    acc_ = (acc_ << n) | (bits & ((n == 32) ? 0xFFFFFFFFull : ((1ull << n) - 1)));
    used_ += n;
    while (used_ >= 8) {
      used_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> used_));
    }
  }
  void PutCode(const SymbolCode& c) {
    if (c.length > 32) {
      Put(static_cast<uint32_t>(c.code >> 32), c.length - 32);
      Put(static_cast<uint32_t>(c.code), 32);
    } else {
      Put(static_cast<uint32_t>(c.code), c.length);
    }
  }
  // Pads the last byte with 0 bits.
  void Finish() {
    if (used_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - used_)));
    used_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int used_ = 0;
};

// Encodes the whole of `in` (input bytes followed by 0xFF) into `out`
// (N and the bit stream).  `in` is read twice; false with `error` set on a
// read or write failure or an input over kMaxInputBytes.
bool EncodeStream(std::FILE* in, std::FILE* out, std::string& error);

// Decodes a .huf stream into `out` (the N - 1 input bytes).  False with
// `error` set when the stream is damaged (short header, N below 1, a tree
// of more than 256 leaves, bits ending before the last code) or on a write
// failure; bytes written before the fault stay in `out`.
bool DecodeStream(std::FILE* in, std::FILE* out, std::string& error);

// In-memory forms of the two, for tests and the fuzz target.
std::vector<uint8_t> EncodeBytes(const std::vector<uint8_t>& input);
bool DecodeBytes(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error);

}  // namespace huffman
