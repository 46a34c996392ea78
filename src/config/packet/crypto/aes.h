// AES-128 and AES-256 encryption (FIPS-197): key from hex text, key
// expansion, one block, and electronic code book over whole blocks.
//
// Block layout of Aes*EncryptBlock: the state is 16 bytes in row order,
// state[4*r + c] holds s[r, c].  A block in input order in[r + 4*c] is
// loaded with state[4*r + c] = in[r + 4*c] and read back the same way.
// Aes*EncryptEcb works on bytes in input order directly.
//
// Key schedule: the FIPS-197 words w[0 .. 4*(Nr+1)-1], 4 bytes each in
// order, so round key k is schedule bytes 16*k .. 16*k + 15.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kAesBlockBytes = 16;
inline constexpr size_t kAes128KeyBytes = 16;
inline constexpr size_t kAes128ScheduleBytes = 176;  // 44 words, 10 rounds
inline constexpr size_t kAes256KeyBytes = 32;
inline constexpr size_t kAes256ScheduleBytes = 240;  // 60 words, 14 rounds

// Key text to key bytes, first digit of a pair the high nibble.  Upper-case
// 'A'-'F' in `text` are turned into lower case.  The text must be exactly
// 32 (64) hex digits; otherwise false and `key` is left untouched.  Also
// turns the 32-digit SM4 key into its 16 bytes.
bool Aes128KeyFromHex(std::string& text, uint8_t key[kAes128KeyBytes]);
bool Aes256KeyFromHex(std::string& text, uint8_t key[kAes256KeyBytes]);

void Aes128ExpandKey(const uint8_t key[kAes128KeyBytes], uint8_t schedule[kAes128ScheduleBytes]);
void Aes256ExpandKey(const uint8_t key[kAes256KeyBytes], uint8_t schedule[kAes256ScheduleBytes]);

// One block in place, state in row order (see above).
void Aes128EncryptBlock(uint8_t state[kAesBlockBytes], const uint8_t schedule[kAes128ScheduleBytes]);
void Aes256EncryptBlock(uint8_t state[kAesBlockBytes], const uint8_t schedule[kAes256ScheduleBytes]);

// Every 16-byte block alone (ECB), bytes in input order; `in` and `out` may
// be the same buffer.  A length that is not a whole number of blocks is
// refused (false, nothing written).
bool Aes128EncryptEcb(const uint8_t schedule[kAes128ScheduleBytes], const uint8_t* in, uint8_t* out,
                      size_t length);
bool Aes256EncryptEcb(const uint8_t schedule[kAes256ScheduleBytes], const uint8_t* in, uint8_t* out,
                      size_t length);
