// HMAC-SHA256 (RFC 2104, FIPS 198-1) with a 64-byte block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/packet/crypto/sha256.h"

// Incremental form: init with the key, update with the message, final.
struct HmacSha256Context {
  Sha256Context inner;
  uint8_t outer_pad[kSha256BlockBytes] = {};  // key block XOR 0x5c
};

// Keys longer than one block are first hashed, as RFC 2104 says.
void HmacSha256Init(HmacSha256Context* ctx, const void* key, size_t key_length);
void HmacSha256Update(HmacSha256Context* ctx, const void* data, size_t length);
// Writes the 32-byte tag and wipes the context.
void HmacSha256Final(HmacSha256Context* ctx, uint8_t out[kSha256DigestBytes]);

Sha256DigestBytes HmacSha256(const void* key, size_t key_length, const void* data, size_t length);
