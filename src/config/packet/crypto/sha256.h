// SHA-256 (FIPS 180-4), incremental and one-shot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr size_t kSha256DigestBytes = 32;
inline constexpr size_t kSha256BlockBytes = 64;

using Sha256DigestBytes = std::array<uint8_t, kSha256DigestBytes>;

struct Sha256Context {
  uint64_t block_bytes = 0;  // bytes of the 64-byte blocks compressed so far
  uint32_t buffered = 0;     // bytes waiting in `buffer` (0-63)
  uint8_t buffer[128] = {};
  uint32_t h[8] = {};        // hash words H0-H7
};

void Sha256Init(Sha256Context* ctx);

// Appends bytes; complete blocks are compressed at once, the rest waits.
void Sha256Update(Sha256Context* ctx, const void* data, size_t length);

// Pads with 0x80, zeros and the 64-bit message length in bits, writes
// H0-H7 big-endian, then wipes the context.
void Sha256Final(Sha256Context* ctx, uint8_t out[kSha256DigestBytes]);

Sha256DigestBytes Sha256Digest(const void* data, size_t length);
