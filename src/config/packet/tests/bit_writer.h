// Test-side writer of small bitstream fixtures in every encoding the readers
// take.  A WordStream collects configuration words (fill, sync, packets);
// the Encode* functions turn words plus header lines into file contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bitw {

// CRC-32/MPEG-2 over words, most significant byte first (the packet CRC).
uint32_t WordsCrc32(const std::vector<uint32_t>& words);
// CRC-16 (reflected 0xA001, initial 0) of a '0'/'1' text, the first character
// of each 8-character group the lowest bit; returned as 16 characters, bit 0 first.
std::string Crc16BitText(const std::string& bits);
// '0'/'1' text of words / bytes, most significant bit first.
std::string WordsToBits(const std::vector<uint32_t>& words);
std::string BytesToBits(const std::string& bytes);

// Packet command word: tag 2, op, register, frames flag, count.
uint32_t Command(uint32_t op, uint32_t reg, bool frames, uint32_t count);

class WordStream {
 public:
  WordStream& Word(uint32_t w);
  WordStream& Words(const std::vector<uint32_t>& ws);
  WordStream& Fill(int n = 1);      // 0xFFFFFFFF words
  WordStream& Sync();               // 0xCC55AA33
  WordStream& Noop(int n = 1);      // 0x80000000 words
  // Register write: op 1 closes with the CRC of header and data, op 0 with a
  // NOOP word, op 2/3 without closing word.
  WordStream& Reg(uint32_t reg, const std::vector<uint32_t>& data, uint32_t op = 1);
  WordStream& Asr(uint32_t addr_word, uint32_t op = 1) { return Reg(1, {addr_word}, op); }
  WordStream& Idcode(uint32_t idcode) { return Reg(14, {idcode}, 1); }
  WordStream& Smfw(uint32_t op = 1) { return Reg(28, {0}, op); }
  WordStream& Cmd(uint32_t value) { return Reg(3, {value}, 1); }
  // Frame packet: each frame is its data words (81, or 91 when wide), two
  // trailing words and, for op 0/1, one closing word.
  WordStream& Frames(const std::vector<std::vector<uint32_t>>& frames, uint32_t op = 2);
  WordStream& EmbId(uint32_t id) { return Reg(4, {id}, 1); }
  // EMB packet: 5 leading words, 1024 data words, closing word for op 0/1.
  WordStream& Emb(const std::vector<uint32_t>& block1024, uint32_t op = 2);
  // HC packet: address, data, then 5 further words.
  WordStream& Hc(uint32_t addr, uint32_t data);
  // AXIS write: address word then data words (op 1, CRC closed).
  WordStream& Axis(uint32_t addr_word, const std::vector<uint32_t>& data, uint32_t op = 1);
  // ERAM block over AXIS: address word of length 1028, the block id, 3 words,
  // 1024 data words.
  WordStream& AxisEram(uint32_t addr_word, uint32_t block_id, const std::vector<uint32_t>& block1024,
                       uint32_t op = 2);

  const std::vector<uint32_t>& words() const { return words_; }
  size_t size() const { return words_.size(); }

 private:
  std::vector<uint32_t> words_;
};

// A frame of n words whose word i is seed*1000 + i (0 stays distinct from blank).
std::vector<uint32_t> PatternFrame(uint32_t seed, size_t n = 81);

enum class LineEnd { None, Lf, CrLf, Cr };

// Header lines are written as given (each followed by LF), then one empty line.
std::string EncodeBit(const std::vector<std::string>& header, const std::vector<uint32_t>& words);
std::string EncodeBin(const std::vector<uint32_t>& words);
std::string EncodeBas(const std::vector<std::string>& header, const std::vector<uint32_t>& words,
                      LineEnd le = LineEnd::Lf);
std::string EncodeHex(const std::vector<std::string>& header, const std::vector<uint32_t>& words,
                      LineEnd le = LineEnd::Lf, bool upper = true);
// Text encodings with several words per line: one line per group.
std::string EncodeTextLines(const std::vector<std::string>& header, const std::vector<std::vector<uint32_t>>& lines,
                            bool hex);
// The encoding that a file name's extension selects.
std::string EncodeFor(const std::string& file_name, const std::vector<std::string>& header,
                      const std::vector<uint32_t>& words);

// Older-family .bit: header lines, "#Bitstream CRC: <CRC-16 of the data>",
// an empty line, then records of a 16-bit big-endian bit count and its bytes
// (the shared writer of tools/probehost/sim_bit.h).
std::string EncodeRecordBit(const std::vector<std::string>& header, const std::vector<std::string>& records);
// The header line "# Feature code: <hex>" of an older-family .bit: the
// feature code's bits (16 bytes as given) followed by its CRC-16 check value.
std::string FeatureCodeLine(const std::string& feature_bytes);
// A feature code of 16 bytes that begins with the feature-code pattern
// FF DD 66 BB 22; `seed` varies the remaining bytes.
std::string FeatureBytes(uint8_t seed);

// CPLD stream: 128-bit feature block (marker FF DD 66 BB 22 first), fill,
// sync word, then commands (command byte, 24 bits, payload bits).
class CpldText {
 public:
  CpldText& Feature(const std::string& rest88 = std::string(88, '0'));
  CpldText& Fill(int bits = 32);
  CpldText& Sync();
  CpldText& Command(uint8_t byte, const std::string& payload_bits = std::string());
  CpldText& Bits(const std::string& bits);
  const std::string& bits() const { return bits_; }
  // The text packed into bytes (last byte padded with '0').
  std::string Bytes() const;

 private:
  std::string bits_;
};

// CPLD register-write records after the sync word: command word (byte in the
// top 8 bits), data word, two closing bytes.
std::string CpldRecord(uint8_t cmd_byte, uint32_t data, uint16_t tail = 0);

void WriteBytes(const std::filesystem::path& p, const std::string& content);

}  // namespace bitw
