// ZEP container: opcodes, keyword and state tables, base-128 numbers,
// the row bit layout, hexadecimal text of rows and the body CRC-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zep {

// Opcode bytes of ZEP records.
enum Op : uint8_t {
  OP_TRST = 0x01, OP_ON = 0x02, OP_OFF = 0x03, OP_STATE = 0x04, OP_ENDIR = 0x05, OP_ENDDR = 0x06,
  OP_FREQUENCY = 0x07, OP_HZ = 0x08, OP_TDR = 0x09, OP_TIR = 0x0A, OP_HDR = 0x0B, OP_HIR = 0x0C,
  OP_SDR = 0x0D, OP_SIR = 0x0E, OP_TDI = 0x0F, OP_TDO = 0x10, OP_MASK = 0x11, OP_SMASK = 0x12,
  OP_RUNTEST = 0x13, OP_TCK = 0x14, OP_SEMICOLON = 0x15, OP_LPAREN = 0x16, OP_FIELDS_END = 0x17,
  OP_WAIT = 0x18, OP_XSDR = 0x19, OP_XTDI = 0x1A, OP_XTDO = 0x1B, OP_RSDR = 0x1C,
  OP_HEADER = 0x20, OP_COMMENT = 0x21, OP_SETFLOW = 0x22, OP_RESETFLOW = 0x23, OP_LOOP = 0x24,
  OP_ENDLOOP = 0x25, OP_RMASK = 0x26, OP_VENDOR = 0x56, OP_LINE_HEADER = 0x5E, OP_MAX_ROW = 0x62,
  OP_END = 0x7F,
};

constexpr uint8_t kFilePrefix = 0x61;
constexpr uint8_t kMarkCompressed = 0xF1;
constexpr uint8_t kMarkFull = 0xF2;
constexpr char kVersionText[] = "KV___1.0";  // eight characters, stored without terminator
constexpr uint32_t kCascadeFlag = 2;
constexpr uint32_t kDefaultRowLimit = 64000;

// State codes of the four stable TAP states.
constexpr uint8_t kStateReset = 0, kStateIdle = 1, kStateDrPause = 4, kStateIrPause = 5;

// Keyword code of a word (compared without case); 0 when it is no keyword.
uint8_t keyword_code(std::string_view word);
// Keyword text of an opcode byte, or nullptr when the byte has no keyword.
const char* keyword_name(uint8_t code);
// State code of a stable-state name (without case), or -1.
int state_code(std::string_view word);
// Name of a state code, or nullptr.
const char* state_name(int code);
// Vendor code of a vendor name (without case), or 0; name of a code, or nullptr.
int vendor_code(std::string_view name);
const char* vendor_name(int code);

bool iequals(std::string_view a, std::string_view b);

// Base-128 numbers: seven bits per byte, least significant group first.
size_t varint_to_buffer(uint64_t value, uint8_t* out);  // writes at most 10 bytes
void varint_append(uint64_t value, std::vector<uint8_t>& out);

// Bit-reversal of one byte (bit 0 becomes bit 7).
extern const uint8_t kReverse8[256];

// CRC-16 over ZEP body bytes (polynomial 0x8005, bytes not reflected,
// result reflected, start 0, no final XOR), continued from `crc`.
uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t n);

// Hexadecimal text of a row of `nbytes` bytes, most significant digit first
// (two digits per byte), appended to `out`.
void row_to_hex(const uint8_t* row, size_t nbytes, bool upper, std::string& out);
// The two digits of row byte b, most significant first.
void row_byte_hex(uint8_t b, bool upper, char out[2]);

// Copies `bits` bits of a row starting at bit `from` into a fresh row
// (bit layout: bit i at byte i/8, position 7 - i%8).
void row_extract_bits(const uint8_t* src, size_t src_bytes, uint64_t from, uint64_t bits,
                      std::vector<uint8_t>& out);
// Appends a row of `bits` bits to `dst`, which holds `dst_bits` bits.
void row_append_bits(std::vector<uint8_t>& dst, uint64_t dst_bits, const uint8_t* src, uint64_t bits);

}  // namespace zep
