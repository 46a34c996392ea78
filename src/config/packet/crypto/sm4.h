// SM4 block cipher encryption (GB/T 32907): key schedule and electronic
// code book over whole 16-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kSm4BlockBytes = 16;
inline constexpr size_t kSm4KeyBytes = 16;
inline constexpr int32_t kSm4Encrypt = 1;

struct Sm4Context {
  int32_t mode = 0;      // kSm4Encrypt once a key is set
  uint32_t rk[32] = {};  // round keys rk[0] .. rk[31]
};

// Sets the mode to encryption and derives the 32 round keys.
void Sm4SetEncryptKey(Sm4Context* ctx, const uint8_t key[kSm4KeyBytes]);

// Encrypts each 16-byte block alone (no chaining) from `in` into the same
// place of `out` (which may be `in`).  Blocks are read as four big-endian
// words.  `mode` is kept for callers of the older interface and not used.
// A length of 0 does nothing; a length that is not a whole number of blocks
// is refused (false, nothing written).
bool Sm4EncryptBlocks(const Sm4Context* ctx, int32_t mode, size_t length, const uint8_t* in, uint8_t* out);

// Wipes the round keys.
void Sm4Clear(Sm4Context* ctx);
