/*
 * Encrypts with AES-128 and AES-256, using tables that merge the byte substitution and column
 * mixing of a round into four lookups per column. A key goes from hex text to bytes, is expanded
 * once into a schedule of big-endian bytes, and that schedule then serves any number of encryption
 * calls. Each call loads the schedule into words, runs EncryptColumns and wipes its copy. The
 * single-block functions take the state row by row, the ECB functions take it column by column,
 * and both meet in the same column words.
 */
#include "config/packet/crypto/aes.h"


#include "config/packet/crypto/secure_wipe.h"

namespace {

// Indexed by the byte to substitute. The round tables, the key expansion and the last round all
// read it, and it is constexpr so that MakeTables can run at compile time.
constexpr uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Round constants of the key expansion (Rcon[i] = x^(i-1) in GF(2^8)).
constexpr uint8_t kRcon[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Multiplies by x in GF(2^8); a carry out of bit 7 is folded back with 0x1b. So 0x57 gives 0xae,
// and 0xae gives 0x47.
constexpr uint8_t Xtime(uint8_t b) { return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1b : 0x00)); }

constexpr uint32_t Ror8(uint32_t w) { return (w >> 8) | (w << 24); }

// Te[0][x] is one column of SubBytes + MixColumns for byte x in row 0:
// {2*S[x], S[x], S[x], 3*S[x]} as a big-endian word; Te[k] is Te[0]
// rotated right by 8*k bits (the byte entering from row k).
struct EncTables {
  uint32_t te[4][256];
};

// For x = 0, S is 0x63, doubled 0xc6 and tripled 0xa5, so te[0][0] is 0xc66363a5 and te[1][0] is
// 0xa5c66363.
constexpr EncTables MakeTables() {
  EncTables t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kSbox[x];
    uint8_t s2 = Xtime(s);
    uint8_t s3 = static_cast<uint8_t>(s2 ^ s);
    uint32_t w = (uint32_t{s2} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | s3;
    for (int k = 0; k < 4; ++k) {
      t.te[k][x] = w;
      w = Ror8(w);
    }
  }
  return t;
}

constexpr EncTables kTables = MakeTables();

inline uint32_t LoadBe(const uint8_t* p) {
  // Each byte is widened before the shift, since a byte promoted to int could shift into the sign
  // bit. Going byte by byte also makes the result independent of host byte order and alignment.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void StoreBe(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

inline uint32_t SubWord(uint32_t w) {
  return (uint32_t{kSbox[w >> 24]} << 24) | (uint32_t{kSbox[(w >> 16) & 0xff]} << 16) |
         (uint32_t{kSbox[(w >> 8) & 0xff]} << 8) | uint32_t{kSbox[w & 0xff]};
}

// FIPS-197 key expansion for nk key words, into `total` schedule words.
void ExpandKey(const uint8_t* key, int nk, int total, uint8_t* schedule) {
  // Sized for the larger case, AES-256 with 4 * (14 + 1) words; total must not exceed it.
  uint32_t w[60];
  for (int i = 0; i < nk; ++i) w[i] = LoadBe(key + 4 * i);
  for (int i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    // The first word of each key-sized group is rotated, substituted and given a round constant.
    // The index i / nk runs from 1 to 10 for AES-128 and from 1 to 7 for AES-256, so kRcon[0] is
    // not used.
    if (i % nk == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{kRcon[i / nk]} << 24);
    } else if (nk > 6 && i % nk == 4) {
      // Reached with 8 key words only, at i = 12, 20 and so on: AES-256 substitutes once more in
      // the middle of each group, without rotation or constant.
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  for (int i = 0; i < total; ++i) StoreBe(schedule + 4 * i, w[i]);
  // The first nk words are the key itself, so the copy is wiped before the stack is given up.
  SecureWipe(w, sizeof(w));
}

// Encrypts one block held as four column words (column c = bytes
// s[0,c] .. s[3,c], big-endian) with round-key words rk.
inline void EncryptColumns(uint32_t s[4], const uint32_t* rk, int rounds) {
  const auto& te = kTables.te;
  uint32_t s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
  // The XOR above used the first four round-key words. This loop does rounds - 1 full rounds and
  // the last one follows separately, so AES-128 consumes 4 * (10 + 1) = 44 words.
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    // ShiftRows is done by the choice of source column: row k of column c comes from column (c +
    // k) mod 4. The t values keep the old columns intact until all four new ones are computed.
    uint32_t t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xff] ^ te[2][(s2 >> 8) & 0xff] ^ te[3][s3 & 0xff] ^ rk[0];
    uint32_t t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xff] ^ te[2][(s3 >> 8) & 0xff] ^ te[3][s0 & 0xff] ^ rk[1];
    uint32_t t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xff] ^ te[2][(s0 >> 8) & 0xff] ^ te[3][s1 & 0xff] ^ rk[2];
    uint32_t t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xff] ^ te[2][(s1 >> 8) & 0xff] ^ te[3][s2 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last round has no MixColumns, so it takes plain S-box bytes instead of the te tables.
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t{kSbox[a >> 24]} << 24) | (uint32_t{kSbox[(b >> 16) & 0xff]} << 16) |
           (uint32_t{kSbox[(c >> 8) & 0xff]} << 8) | uint32_t{kSbox[d & 0xff]};
  };
  s[0] = last(s0, s1, s2, s3) ^ rk[0];
  s[1] = last(s1, s2, s3, s0) ^ rk[1];
  s[2] = last(s2, s3, s0, s1) ^ rk[2];
  s[3] = last(s3, s0, s1, s2) ^ rk[3];
}

void LoadRoundKeys(const uint8_t* schedule, int words, uint32_t* rk) {
  for (int i = 0; i < words; ++i) rk[i] = LoadBe(schedule + 4 * i);
}

void EncryptRowState(uint8_t state[16], const uint8_t* schedule, int rounds) {
  uint32_t rk[60];
  int words = 4 * (rounds + 1);
  LoadRoundKeys(schedule, words, rk);
  uint32_t s[4];
  for (int c = 0; c < 4; ++c) {
    // The state is stored by rows, so column 1 is gathered from bytes 1, 5, 9 and 13. EncryptEcb
    // takes bytes 4 to 7 for that column, so the two layouts are not interchangeable.
    s[c] = (uint32_t{state[c]} << 24) | (uint32_t{state[4 + c]} << 16) | (uint32_t{state[8 + c]} << 8) |
           uint32_t{state[12 + c]};
  }
  EncryptColumns(s, rk, rounds);
  for (int c = 0; c < 4; ++c) {
    state[c] = static_cast<uint8_t>(s[c] >> 24);
    state[4 + c] = static_cast<uint8_t>(s[c] >> 16);
    state[8 + c] = static_cast<uint8_t>(s[c] >> 8);
    state[12 + c] = static_cast<uint8_t>(s[c]);
  }
  SecureWipe(rk, sizeof(rk));
}

bool EncryptEcb(const uint8_t* schedule, int rounds, const uint8_t* in, uint8_t* out, size_t length) {
  // Checked before any output is written. A length of 0 passes and writes nothing.
  if (length % kAesBlockBytes != 0) return false;
  uint32_t rk[60];
  LoadRoundKeys(schedule, 4 * (rounds + 1), rk);
  for (size_t off = 0; off < length; off += kAesBlockBytes) {
    // Input order in[r + 4c] is column c, so each 4-byte group is a column.
    uint32_t s[4] = {LoadBe(in + off), LoadBe(in + off + 4), LoadBe(in + off + 8), LoadBe(in + off + 12)};
    EncryptColumns(s, rk, rounds);
    // The whole block was loaded before this store, so out may be the same buffer as in.
    for (int c = 0; c < 4; ++c) StoreBe(out + off + 4 * c, s[c]);
  }
  SecureWipe(rk, sizeof(rk));
  return true;
}

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The length and all digits are checked before anything is changed, so a failure leaves both text
// and key as they were. Success also turns the caller's text to lower case: "3F" becomes "3f" and
// yields the byte 0x3f.
bool KeyFromHex(std::string& text, uint8_t* key, size_t key_bytes) {
  if (text.size() != 2 * key_bytes) return false;
  for (char ch : text) {
    if (HexValue(ch) < 0) return false;
  }
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
  }
  for (size_t i = 0; i < key_bytes; ++i) {
    key[i] = static_cast<uint8_t>((HexValue(text[2 * i]) << 4) | HexValue(text[2 * i + 1]));
  }
  return true;
}

}  // namespace

// Needs exactly two digits per key byte, without a prefix or spaces.
bool Aes128KeyFromHex(std::string& text, uint8_t key[kAes128KeyBytes]) {
  return KeyFromHex(text, key, kAes128KeyBytes);
}

bool Aes256KeyFromHex(std::string& text, uint8_t key[kAes256KeyBytes]) {
  return KeyFromHex(text, key, kAes256KeyBytes);
}

void Aes128ExpandKey(const uint8_t key[kAes128KeyBytes], uint8_t schedule[kAes128ScheduleBytes]) {
  // 4 key words give 44 schedule words, written as 176 bytes.
  ExpandKey(key, 4, 44, schedule);
}

void Aes256ExpandKey(const uint8_t key[kAes256KeyBytes], uint8_t schedule[kAes256ScheduleBytes]) {
  // 8 key words give 60 schedule words, written as 240 bytes.
  ExpandKey(key, 8, 60, schedule);
}

void Aes128EncryptBlock(uint8_t state[kAesBlockBytes], const uint8_t schedule[kAes128ScheduleBytes]) {
  // The round count fixes how much of the schedule is read: 10 rounds take 176 bytes, so it must
  // come from Aes128ExpandKey.
  EncryptRowState(state, schedule, 10);
}

void Aes256EncryptBlock(uint8_t state[kAesBlockBytes], const uint8_t schedule[kAes256ScheduleBytes]) {
  EncryptRowState(state, schedule, 14);
}

bool Aes128EncryptEcb(const uint8_t schedule[kAes128ScheduleBytes], const uint8_t* in, uint8_t* out,
                      size_t length) {
  return EncryptEcb(schedule, 10, in, out, length);
}

bool Aes256EncryptEcb(const uint8_t schedule[kAes256ScheduleBytes], const uint8_t* in, uint8_t* out,
                      size_t length) {
  // 14 rounds read 240 schedule bytes, the amount Aes256ExpandKey writes.
  return EncryptEcb(schedule, 14, in, out, length);
}
