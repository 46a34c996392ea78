/*
 * Hashes a byte stream in 64-byte blocks, holding all progress in the caller's context. Update
 * compresses full blocks straight from the input and buffers only an incomplete tail, which the
 * next Update or Final picks up. Final pads that tail, writes the digest and wipes the context, so
 * Init must come first and again before any reuse.
 */
#include "config/packet/crypto/sha256.h"

#include <cstring>

#include "config/packet/crypto/secure_wipe.h"

namespace {

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be 1 to 31; with 0 the left shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Assembling the word from single bytes works on any host byte order and alignment: 01 02 03 04
// gives 0x01020304.
inline uint32_t LoadBe(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void Compress(uint32_t h[8], const uint8_t* block) {
  uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = LoadBe(block + 4 * t);
  // Each word needs only earlier ones, so the order must ascend: w[16] comes from w[0], w[1], w[9]
  // and w[14]. Sums wrap modulo 2^32 by design.
  for (int t = 16; t < 64; ++t) {
    uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int t = 0; t < 64; ++t) {
    uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[t] + w[t];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The shift runs from hh back to a so that each variable takes its neighbour's old value; t1
    // and t2 must be computed before it.
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

}  // namespace

void Sha256Init(Sha256Context* ctx) {
  ctx->block_bytes = 0;
  ctx->buffered = 0;
  std::memset(ctx->buffer, 0, sizeof(ctx->buffer));
  std::memcpy(ctx->h, kInit, sizeof(kInit));
}

void Sha256Update(Sha256Context* ctx, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // With 60 bytes waiting, 10 new ones give 4 to complete the block and leave 6 for the code
  // below; 3 new ones only raise the count to 63 and return.
  if (ctx->buffered != 0) {
    size_t take = kSha256BlockBytes - ctx->buffered;
    if (take > length) take = length;
    std::memcpy(ctx->buffer + ctx->buffered, p, take);
    ctx->buffered += static_cast<uint32_t>(take);
    p += take;
    length -= take;
    if (ctx->buffered < kSha256BlockBytes) return;
    Compress(ctx->h, ctx->buffer);
    ctx->block_bytes += kSha256BlockBytes;
    ctx->buffered = 0;
  }
  while (length >= kSha256BlockBytes) {
    Compress(ctx->h, p);
    ctx->block_bytes += kSha256BlockBytes;
    p += kSha256BlockBytes;
    length -= kSha256BlockBytes;
  }
  // The buffer is empty here and fewer than 64 bytes remain, so the tail is copied to its start.
  if (length != 0) {
    std::memcpy(ctx->buffer, p, length);
    ctx->buffered = static_cast<uint32_t>(length);
  }
}

void Sha256Final(Sha256Context* ctx, uint8_t out[kSha256DigestBytes]) {
  // The bit count is kept in 64 bits, so messages of any practical size
  // get the length field that FIPS 180-4 defines.
  uint64_t bits = (ctx->block_bytes + ctx->buffered) * 8;
  uint32_t n = ctx->buffered;
  ctx->buffer[n++] = 0x80;
  // n already counts the 0x80 byte, and the length field needs 8 more. With 55 bytes waiting n is
  // 56 and one block suffices; with 56 it is 57 and a second block is needed, hence the 128-byte
  // buffer.
  size_t pad_end = (n <= 56) ? 64 : 128;
  std::memset(ctx->buffer + n, 0, pad_end - n);
  // The lowest byte goes last, making the field big-endian: a 3-byte message has 24 bits, so the
  // final byte is 0x18.
  for (int i = 0; i < 8; ++i) ctx->buffer[pad_end - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  Compress(ctx->h, ctx->buffer);
  if (pad_end == 128) Compress(ctx->h, ctx->buffer + 64);
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<uint8_t>(ctx->h[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(ctx->h[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(ctx->h[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(ctx->h[i]);
  }
  SecureWipe(ctx, sizeof(*ctx));
}

Sha256DigestBytes Sha256Digest(const void* data, size_t length) {
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, data, length);
  Sha256DigestBytes out{};
  Sha256Final(&ctx, out.data());
  return out;
}
