/*
 * Computes a keyed SHA-256 tag as two nested hashes. Init feeds the key block XOR 0x36 to the
 * inner hash and keeps the XOR 0x5c block in the context, so the key itself is not needed again.
 * Update passes message bytes to the inner hash, and Final hashes the outer pad followed by the
 * inner digest. Final wipes the context, so Init must run again before it is reused.
 */
#include "config/packet/crypto/hmac_sha256.h"

#include <cstring>

#include "config/packet/crypto/secure_wipe.h"

void HmacSha256Init(HmacSha256Context* ctx, const void* key, size_t key_length) {
  uint8_t block[kSha256BlockBytes] = {};
  // A 65-byte key becomes its 32-byte digest plus 32 zero bytes; a 64-byte key is used unchanged.
  if (key_length > kSha256BlockBytes) {
    Sha256DigestBytes hashed = Sha256Digest(key, key_length);
    std::memcpy(block, hashed.data(), hashed.size());
    SecureWipe(hashed.data(), hashed.size());
  } else if (key_length != 0) {
    std::memcpy(block, key, key_length);
  }
  uint8_t inner_pad[kSha256BlockBytes];
  for (size_t i = 0; i < kSha256BlockBytes; ++i) {
    inner_pad[i] = static_cast<uint8_t>(block[i] ^ 0x36);
    ctx->outer_pad[i] = static_cast<uint8_t>(block[i] ^ 0x5c);
  }
  Sha256Init(&ctx->inner);
  Sha256Update(&ctx->inner, inner_pad, sizeof(inner_pad));
  SecureWipe(block, sizeof(block));
  SecureWipe(inner_pad, sizeof(inner_pad));
}

void HmacSha256Update(HmacSha256Context* ctx, const void* data, size_t length) {
  Sha256Update(&ctx->inner, data, length);
}

void HmacSha256Final(HmacSha256Context* ctx, uint8_t out[kSha256DigestBytes]) {
  uint8_t inner_digest[kSha256DigestBytes];
  Sha256Final(&ctx->inner, inner_digest);
  Sha256Context outer;
  Sha256Init(&outer);
  Sha256Update(&outer, ctx->outer_pad, sizeof(ctx->outer_pad));
  Sha256Update(&outer, inner_digest, sizeof(inner_digest));
  Sha256Final(&outer, out);
  SecureWipe(inner_digest, sizeof(inner_digest));
  SecureWipe(ctx, sizeof(*ctx));
}

Sha256DigestBytes HmacSha256(const void* key, size_t key_length, const void* data, size_t length) {
  HmacSha256Context ctx;
  HmacSha256Init(&ctx, key, key_length);
  HmacSha256Update(&ctx, data, length);
  Sha256DigestBytes out{};
  HmacSha256Final(&ctx, out.data());
  return out;
}
