// The four ZEP row codecs (1 bytes, 2 nibble, 3 huffman, 4 lzw), in buffer
// form and in byte-callback form, and the small memory stream that binds
// the callback forms to row buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zep {

using PutByte = std::function<void(int)>;    // one byte (low eight bits)
using GetByte = std::function<int()>;        // next byte, or -1 at the end
using PutNibble = std::function<void(int)>;  // a nibble already shifted into its half

enum Codec { CODEC_PLAIN = 0, CODEC_BYTES = 1, CODEC_NIBBLE = 2, CODEC_HUFFMAN = 3, CODEC_LZW = 4 };

// Room a payload buffer needs for any codec over a row of n bytes.
size_t codec_payload_capacity(size_t n);

// Buffer-form compressors: payload length, or -1 (see each codec).
int bytes_encode(const uint8_t* row, size_t n, uint8_t* out);    // -1: not shorter than the row
int nibble_encode(const uint8_t* row, size_t n, uint8_t* out);   // -1: no repetition found
int huffman_encode(const uint8_t* row, size_t n, uint8_t* out);  // never fails
int lzw_encode(const uint8_t* row, size_t n, uint8_t* out);      // stores at most n bytes

// Buffer-form decoders over a payload of `len` bytes into a zero-filled row
// of n bytes: a non-negative count (payload bytes read; the period for the
// nibble codec), or -1 for a payload that is malformed or ends early.
int bytes_decode(const uint8_t* payload, size_t len, size_t n, uint8_t* row);
int nibble_decode(const uint8_t* payload, size_t len, size_t n, uint8_t* row);
int huffman_decode(const uint8_t* payload, size_t len, size_t n, uint8_t* row);
int lzw_decode(const uint8_t* payload, size_t len, size_t n, uint8_t* row);

// Callback forms.  Encoders read n bytes through `get`; decoders read their
// payload through `get` and put the row.  -1 on failure (as the buffer
// forms, and when the input ends early).
int bytes_encode_stream(const PutByte& put, const GetByte& get, size_t n);
int nibble_encode_stream(const PutByte& put, const GetByte& get, size_t n);
int huffman_encode_stream(const PutByte& put, const GetByte& get, size_t n);
int lzw_encode_stream(const PutByte& put, const GetByte& get, size_t n);
int bytes_decode_stream(const PutByte& put, const GetByte& get, size_t n);
int nibble_decode_stream(const PutNibble& put, const GetByte& get, size_t n);
int huffman_decode_stream(const PutByte& put, const GetByte& get, size_t n);
int lzw_decode_stream(const PutByte& put, const GetByte& get, size_t n);

// LZW with phased-in codes; maxbits 9 to 12.  0 done, 1 refused/failed.
int lzw_compress(const PutByte& put, const GetByte& get, int maxbits);
int lzw_decompress(const PutByte& put, const GetByte& get);
// Code-size limit for a row of n bytes.
int lzw_maxbits_for(size_t n);

// Memory stream: a source (may be absent) and a destination of `capacity`
// bytes; reads stop at the capacity, writes beyond it are dropped.
class MemStream {
 public:
  void init(const uint8_t* src, uint8_t* dst, size_t capacity) {
    src_ = src;
    dst_ = dst;
    cap_ = capacity;
    rd_ = wr_ = 0;
  }
  int get_byte() { return src_ && rd_ < cap_ ? src_[rd_++] : -1; }
  void put_byte(int b) {
    if (wr_ < cap_) dst_[wr_] = static_cast<uint8_t>(b);
    if (wr_ < cap_) ++wr_;
  }
  void put_nibble(int v) {
    if (wr_ < 2 * cap_) dst_[wr_ / 2] |= static_cast<uint8_t>(v);
    if (wr_ < 2 * cap_) ++wr_;
  }
  size_t read_index() const { return rd_; }
  size_t write_index() const { return wr_; }

 private:
  const uint8_t* src_ = nullptr;
  uint8_t* dst_ = nullptr;
  size_t cap_ = 0, rd_ = 0, wr_ = 0;
};

}  // namespace zep
