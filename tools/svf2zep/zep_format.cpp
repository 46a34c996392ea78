/*
 * Maps SVF words to ZEP byte codes and back, and does the byte and bit work on numbers, rows and
 * the checksum. Names and codes are looked up in the same constant tables in both directions, so
 * the two directions agree. A row keeps bit 0 of its value in the top bit of byte 0; hexadecimal
 * output and the CRC therefore both go through one bit-reversal table built at compile time. The
 * functions keep no state between calls: the caller carries the running CRC and the bit count of a
 * growing row.
 */
#include "zep_format.h"

#include <array>
#include <cctype>

namespace zep {

namespace {

struct Keyword {
  const char* word;
  uint8_t code;
};

// The SVF keyword table in its fixed order.
constexpr Keyword kKeywords[] = {
    {"TRST", OP_TRST},       {"ON", OP_ON},           {"OFF", OP_OFF},         {"STATE", OP_STATE},
    {"ENDIR", OP_ENDIR},     {"ENDDR", OP_ENDDR},     {"FREQUENCY", OP_FREQUENCY}, {"HZ", OP_HZ},
    {"TDR", OP_TDR},         {"TIR", OP_TIR},         {"HDR", OP_HDR},         {"HIR", OP_HIR},
    {"SDR", OP_SDR},         {"SIR", OP_SIR},         {"TDI", OP_TDI},         {"TDO", OP_TDO},
    {"MASK", OP_MASK},       {"RMASK", OP_RMASK},     {"SMASK", OP_SMASK},     {"RUNTEST", OP_RUNTEST},
    {"TCK", OP_TCK},         {";", OP_SEMICOLON},     {"(", OP_LPAREN},        {"WAIT", OP_WAIT},
    {"XSDR", OP_XSDR},       {"XTDI", OP_XTDI},       {"XTDO", OP_XTDO},       {"RSDR", OP_RSDR},
    {"LOOP", OP_LOOP},       {"ENDLOOP", OP_ENDLOOP}, {"COMMENT", OP_COMMENT}, {"SETFLOW", OP_SETFLOW},
    {"RESETFLOW", OP_RESETFLOW},
};

struct StateName {
  const char* name;
  uint8_t code;
};
constexpr StateName kStates[] = {
    {"RESET", kStateReset}, {"IDLE", kStateIdle}, {"IRPAUSE", kStateIrPause}, {"DRPAUSE", kStateDrPause}};

// A vendor's code is its index plus one, which leaves 0 for an unknown name. Reordering changes
// the codes, and the count 4 is repeated in vendor_code and vendor_name.
constexpr const char* kVendors[] = {"korvane", "xilinx", "altera", "lattice"};

// Moves bit b to bit 7 - b, so 0x06 becomes 0x60.
constexpr std::array<uint8_t, 256> MakeReverse() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 1 << (7 - b);
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kRev = MakeReverse();

// Nibble table of the reflected polynomial 0xA001.
constexpr uint16_t kCrcNibble[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                     0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};

// Building both cases ahead leaves one lookup per byte: row byte 0x2C reverses to 0x34 and prints
// as "34".
constexpr std::array<std::array<char, 2>, 256> MakeHex(bool upper) {
  std::array<std::array<char, 2>, 256> t{};
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    // Row byte b holds value byte rev8(b): high digit first.
    int v = kRev[b];
    t[b][0] = digits[v >> 4];
    t[b][1] = digits[v & 0xF];
  }
  return t;
}
constexpr auto kHexLower = MakeHex(false);
constexpr auto kHexUpper = MakeHex(true);

}  // namespace

// The macros spell out 256 constant initialisers from kRev, so the table is filled before any
// dynamic initialisation runs.
const uint8_t kReverse8[256] = {
#define R(i) kRev[i]
#define R4(i) R(i), R(i + 1), R(i + 2), R(i + 3)
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
#define R64(i) R16(i), R16(i + 16), R16(i + 32), R16(i + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
#undef R
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter because toupper is undefined for negative char values.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

uint8_t keyword_code(std::string_view word) {
  for (const auto& k : kKeywords)
    if (iequals(word, k.word)) return k.code;
  return 0;
}

// Returns nullptr for opcodes without an SVF word, such as OP_HEADER or OP_END.
const char* keyword_name(uint8_t code) {
  for (const auto& k : kKeywords)
    if (k.code == code) return k.word;
  return nullptr;
}

int state_code(std::string_view word) {
  for (const auto& s : kStates)
    if (iequals(word, s.name)) return s.code;
  // The miss value is -1 because 0 is the code of RESET.
  return -1;
}

const char* state_name(int code) {
  for (const auto& s : kStates)
    if (s.code == code) return s.name;
  return nullptr;
}

int vendor_code(std::string_view name) {
  for (int i = 0; i < 4; ++i)
    if (iequals(name, kVendors[i])) return i + 1;
  return 0;
}

const char* vendor_name(int code) { return code >= 1 && code <= 4 ? kVendors[code - 1] : nullptr; }

// Bytes with the top bit set are followed by another: 300 gives 0xAC, 0x02. Zero still takes one
// byte, and a full 64-bit value needs ten.
size_t varint_to_buffer(uint64_t value, uint8_t* out) {
  size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<uint8_t>(value);
  return n;
}

void varint_append(uint64_t value, std::vector<uint8_t>& out) {
  uint8_t tmp[10];
  size_t n = varint_to_buffer(value, tmp);
  out.insert(out.end(), tmp, tmp + n);
}

uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Reversing the input lets a right-shifting CRC consume bytes that are defined as not
    // reflected. The single byte 0x80 from start 0 gives 0xC0C1.
    uint8_t v = kRev[data[i]];
    for (int half = 0; half < 2; ++half) {
      uint8_t nib = half == 0 ? (v & 0xF) : (v >> 4);
      uint16_t x = kCrcNibble[crc & 0xF];
      // The table is linear under XOR, so looking up the CRC nibble and the data nibble separately
      // equals one lookup of their XOR.
      crc = static_cast<uint16_t>((crc >> 4) ^ x ^ kCrcNibble[nib]);
    }
  }
  return crc;
}

void row_byte_hex(uint8_t b, bool upper, char out[2]) {
  const auto& t = upper ? kHexUpper : kHexLower;
  out[0] = t[b][0];
  out[1] = t[b][1];
}

void row_to_hex(const uint8_t* row, size_t nbytes, bool upper, std::string& out) {
  const auto& t = upper ? kHexUpper : kHexLower;
  size_t base = out.size();
  out.resize(base + 2 * nbytes);
  char* p = out.data() + base;
  // Runs from the last byte to the first because the last holds the highest bits: {0x80, 0x40}
  // prints as "0201".
  for (size_t k = nbytes; k-- > 0;) {
    *p++ = t[row[k]][0];
    *p++ = t[row[k]][1];
  }
}

// `src` must not point into `out`, which is cleared before the copy. Source bytes past `src_bytes`
// read as zero.
void row_extract_bits(const uint8_t* src, size_t src_bytes, uint64_t from, uint64_t bits,
                      std::vector<uint8_t>& out) {
  size_t nbytes = static_cast<size_t>((bits + 7) / 8);
  out.assign(nbytes, 0);
  size_t first = static_cast<size_t>(from / 8);
  unsigned s = static_cast<unsigned>(from % 8);
  for (size_t k = 0; k < nbytes; ++k) {
    size_t i = first + k;
    uint8_t a = i < src_bytes ? src[i] : 0;
    uint8_t b = i + 1 < src_bytes ? src[i + 1] : 0;
    // With from = 3, the low five bits of one byte join the top three of the next.
    out[k] = s == 0 ? a : static_cast<uint8_t>((a << s) | (b >> (8 - s)));
  }
  // Clears the bits past the end after a shifted copy; an aligned copy keeps the last source byte
  // whole. The test on bits % 8 also keeps an empty row from being indexed.
  if (s != 0 && bits % 8 != 0) out[nbytes - 1] &= static_cast<uint8_t>(0xFF << (8 - bits % 8));
}

// `src` must not point into `dst`, whose storage may move when it grows.
void row_append_bits(std::vector<uint8_t>& dst, uint64_t dst_bits, const uint8_t* src, uint64_t bits) {
  size_t src_bytes = static_cast<size_t>((bits + 7) / 8);
  unsigned s = static_cast<unsigned>(dst_bits % 8);
  if (s == 0) {
    dst.resize(static_cast<size_t>(dst_bits / 8));
    dst.insert(dst.end(), src, src + src_bytes);
    return;
  }
  // Unaligned: the bits beyond the chunk's own length are dropped.
  uint64_t total = dst_bits + bits;
  dst.resize(static_cast<size_t>((total + 7) / 8), 0);
  size_t base = static_cast<size_t>(dst_bits / 8);
  // Clears old padding below the s valid bits, since the loop ORs new bits into this byte.
  dst[base] &= static_cast<uint8_t>(0xFF << (8 - s));
  for (size_t k = 0; k < src_bytes; ++k) {
    uint8_t v = src[k];
    if (k == src_bytes - 1 && bits % 8 != 0) v &= static_cast<uint8_t>(0xFF << (8 - bits % 8));
    dst[base + k] |= static_cast<uint8_t>(v >> s);
    // Plain assignment replaces the next byte before the following round ORs into it. The check
    // covers a last piece that fits in the current byte: 3 + 10 bits need two bytes, so no third
    // is written.
    if (base + k + 1 < dst.size()) dst[base + k + 1] = static_cast<uint8_t>(v << (8 - s));
  }
}

}  // namespace zep
