/*
 * Builds bitstream fixtures in memory and encodes them as binary, bit text or hex text. WordStream
 * methods append to one word vector and return the stream, so calls chain in stream order;
 * register-style packets go through Reg, which works out the count and closing word. The Encode
 * functions turn the finished words and header lines into file contents, which WriteBytes can put
 * on disk. CpldText does the same chaining on a string of '0' and '1' characters and packs it into
 * bytes at the end. Sizes of frames and blocks are taken as the caller gives them.
 */
#include "config/packet/tests/bit_writer.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "sim_bit.h"

namespace bitw {

// Each byte is XORed into the top of the register and shifted out over eight steps, with no final
// inversion. An empty list returns 0xFFFFFFFF.
uint32_t WordsCrc32(const std::vector<uint32_t>& words) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t w : words) {
    for (int s = 24; s >= 0; s -= 8) {
      crc ^= ((w >> s) & 0xFFu) << 24;
      for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
    }
  }
  return crc;
}

std::string Crc16BitText(const std::string& bits) {
  std::string t = bits;
  // A text that is not whole bytes is padded in front, which moves its characters to higher bits:
  // "1" becomes "00000001" and is taken as the byte 0x80.
  if (t.size() % 8) t.insert(0, 8 - t.size() % 8, '0');
  uint16_t crc = 0;
  for (size_t i = 0; i < t.size(); i += 8) {
    unsigned b = 0;
    for (int j = 0; j < 8; ++j)
      if (t[i + j] == '1') b |= 1u << j;
    crc ^= static_cast<uint16_t>(b);
    for (int j = 0; j < 8; ++j) crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u) : (crc >> 1);
  }
  std::string out;
  for (int j = 0; j < 16; ++j) out.push_back((crc >> j) & 1u ? '1' : '0');
  return out;
}

std::string WordsToBits(const std::vector<uint32_t>& words) {
  std::string s;
  s.reserve(words.size() * 32);
  for (uint32_t w : words)
    for (int i = 31; i >= 0; --i) s.push_back((w >> i) & 1u ? '1' : '0');
  return s;
}

std::string BytesToBits(const std::string& bytes) {
  std::string s;
  s.reserve(bytes.size() * 8);
  for (unsigned char c : bytes)
    for (int i = 7; i >= 0; --i) s.push_back((c >> i) & 1u ? '1' : '0');
  return s;
}

// Each field is masked to its width, so a count of 0x80000 wraps to 0. Command(1, 27, false, 4)
// gives 0x91B00004; with op, register and count all 0 the result equals the NOOP word.
uint32_t Command(uint32_t op, uint32_t reg, bool frames, uint32_t count) {
  return (2u << 30) | ((op & 3u) << 28) | ((reg & 0xFFu) << 20) | ((frames ? 1u : 0u) << 19) | (count & 0x7FFFFu);
}

WordStream& WordStream::Word(uint32_t w) {
  words_.push_back(w);
  return *this;
}
WordStream& WordStream::Words(const std::vector<uint32_t>& ws) {
  words_.insert(words_.end(), ws.begin(), ws.end());
  return *this;
}
WordStream& WordStream::Fill(int n) {
  words_.insert(words_.end(), n, 0xFFFFFFFFu);
  return *this;
}
WordStream& WordStream::Sync() { return Word(0xCC55AA33u); }
WordStream& WordStream::Noop(int n) {
  words_.insert(words_.end(), n, 0x80000000u);
  return *this;
}

// The count in the command includes the closing word, so one data word with op 1 gives a count of
// 2 and three words in all.
WordStream& WordStream::Reg(uint32_t reg, const std::vector<uint32_t>& data, uint32_t op) {
  const bool closing = op < 2;
  std::vector<uint32_t> p;
  p.push_back(Command(op, reg, false, static_cast<uint32_t>(data.size() + (closing ? 1 : 0))));
  p.insert(p.end(), data.begin(), data.end());
  // The CRC covers the command word too, so the command must already hold its final count when
  // this runs.
  if (op == 1) p.push_back(WordsCrc32(p));
  if (op == 0) p.push_back(0x80000000u);
  return Words(p);
}

// The count is the number of frames, and the closing word after each frame is not part of it. An
// 81-word frame takes 83 words plus the closing one, which matches how WalkAxisPackets skips it.
WordStream& WordStream::Frames(const std::vector<std::vector<uint32_t>>& frames, uint32_t op) {
  Word(Command(op, 2, true, static_cast<uint32_t>(frames.size())));
  for (const auto& f : frames) {
    Words(f);
    Word(0);
    Word(0);
    if (op < 2) Word(0x80000000u);
  }
  return *this;
}

// The count is in words: 1029 for a 1024-word block, or 1030 with the closing word. That word is a
// NOOP for op 1 as well, not a CRC.
WordStream& WordStream::Emb(const std::vector<uint32_t>& block, uint32_t op) {
  const bool closing = op < 2;
  Word(Command(op, 5, false, static_cast<uint32_t>(5 + block.size() + (closing ? 1 : 0))));
  for (int i = 0; i < 5; ++i) Word(0);
  Words(block);
  if (closing) Word(0x80000000u);
  return *this;
}

// Op 2 has no closing word, so the count of 7 is the address, the data and the five zeros.
WordStream& WordStream::Hc(uint32_t addr, uint32_t data) {
  Word(Command(2, 6, false, 7));
  Word(addr);
  Word(data);
  for (int i = 0; i < 5; ++i) Word(0);
  return *this;
}

// The address word is counted as data. Two data words with op 1 give a count of 4: address, pair
// and CRC.
WordStream& WordStream::Axis(uint32_t addr_word, const std::vector<uint32_t>& data, uint32_t op) {
  std::vector<uint32_t> d;
  d.push_back(addr_word);
  d.insert(d.end(), data.begin(), data.end());
  return Reg(27, d, op);
}

// The block id, three zeros and 1024 data words make up the length of 1028. The caller must put
// that length into addr_word, as it is not derived here.
WordStream& WordStream::AxisEram(uint32_t addr_word, uint32_t block_id, const std::vector<uint32_t>& block,
                                 uint32_t op) {
  std::vector<uint32_t> d{addr_word, block_id, 0, 0, 0};
  d.insert(d.end(), block.begin(), block.end());
  return Reg(27, d, op);
}

// Values start at seed * 1000 + 1, so seed 2 gives 2001, 2002 and so on. Frames of up to 1000
// words with neighbouring seeds share no value.
std::vector<uint32_t> PatternFrame(uint32_t seed, size_t n) {
  std::vector<uint32_t> f(n);
  for (size_t i = 0; i < n; ++i) f[i] = seed * 1000u + static_cast<uint32_t>(i) + 1u;
  return f;
}

namespace {
// An empty header still yields the one empty line, which EncodeTextLines has to strip from each
// row.
std::string HeaderText(const std::vector<std::string>& header) {
  std::string s;
  for (const auto& h : header) s += h + "\n";
  s += "\n";
  return s;
}
const char* LineEndText(LineEnd le) {
  switch (le) {
    case LineEnd::Lf:
      return "\n";
    case LineEnd::CrLf:
      return "\r\n";
    case LineEnd::Cr:
      return "\r";
    default:
      return "";
  }
}
// Only s is lowered, so the suffix must be passed in lower case.
bool EndsWithNoCase(const std::string& s, const std::string& suf) {
  if (s.size() < suf.size()) return false;
  for (size_t i = 0; i < suf.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suf.size() + i])) != suf[i]) return false;
  return true;
}
}  // namespace

std::string EncodeBin(const std::vector<uint32_t>& words) {
  std::string s;
  s.reserve(words.size() * 4);
  for (uint32_t w : words) {
    s.push_back(static_cast<char>(w >> 24));
    s.push_back(static_cast<char>(w >> 16));
    s.push_back(static_cast<char>(w >> 8));
    s.push_back(static_cast<char>(w));
  }
  return s;
}

std::string EncodeBit(const std::vector<std::string>& header, const std::vector<uint32_t>& words) {
  return HeaderText(header) + EncodeBin(words);
}

// The line ending applies to the data words only; header lines end in LF whatever is chosen.
std::string EncodeBas(const std::vector<std::string>& header, const std::vector<uint32_t>& words, LineEnd le) {
  std::string s = HeaderText(header);
  const char* end = LineEndText(le);
  for (uint32_t w : words) {
    for (int i = 31; i >= 0; --i) s.push_back((w >> i) & 1u ? '1' : '0');
    s += end;
  }
  return s;
}

std::string EncodeHex(const std::vector<std::string>& header, const std::vector<uint32_t>& words, LineEnd le,
                      bool upper) {
  std::string s = HeaderText(header);
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const char* end = LineEndText(le);
  for (uint32_t w : words) {
    for (int i = 28; i >= 0; i -= 4) s.push_back(digits[(w >> i) & 0xFu]);
    s += end;
  }
  return s;
}

std::string EncodeTextLines(const std::vector<std::string>& header, const std::vector<std::vector<uint32_t>>& lines,
                            bool hex) {
  std::string s = HeaderText(header);
  for (const auto& l : lines) {
    // LineEnd::None runs the words of a group together, so two words in hex make one line of 16
    // digits.
    std::string row = hex ? EncodeHex({}, l, LineEnd::None) : EncodeBas({}, l, LineEnd::None);
    s += row.substr(1);  // without the empty header line
    s += "\n";
  }
  return s;
}

// Picks the encoding by extension, ignoring case. A .bin result carries no header, so the header
// argument is dropped there, and an unknown extension throws.
std::string EncodeFor(const std::string& name, const std::vector<std::string>& header,
                      const std::vector<uint32_t>& words) {
  if (EndsWithNoCase(name, ".bit") || EndsWithNoCase(name, ".bmk")) return EncodeBit(header, words);
  if (EndsWithNoCase(name, ".bin")) return EncodeBin(words);
  if (EndsWithNoCase(name, ".bas") || EndsWithNoCase(name, ".bma")) return EncodeBas(header, words);
  if (EndsWithNoCase(name, ".hex")) return EncodeHex(header, words);
  throw std::invalid_argument("no encoding for " + name);
}

std::string EncodeRecordBit(const std::vector<std::string>& header, const std::vector<std::string>& records) {
  return simbit::EncodeRecordBit(header, records);
}

std::string FeatureCodeLine(const std::string& feature_bytes) {
  // Sixteen feature bytes give 128 bits, and the check value adds 16, so the line ends in 36 hex
  // digits.
  const std::string bits = BytesToBits(feature_bytes) + Crc16BitText(BytesToBits(feature_bytes));
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i + 4 <= bits.size(); i += 4)
    hex.push_back(digits[(bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 + (bits[i + 3] - '0')]);
  return "# Feature code: " + hex;
}

std::string FeatureBytes(uint8_t seed) {
  // The length is passed explicitly, and the loop adds 11 bytes to reach 16. Sums wrap to a byte:
  // seed 200 at i = 10 gives 270, stored as 14.
  std::string f("\xFF\xDD\x66\xBB\x22", 5);
  for (int i = 0; i < 11; ++i) f.push_back(static_cast<char>(seed + i * 7));
  return f;
}

// The 40 marker bits and 88 further bits make the block exactly 128 bits; a longer argument is cut
// and a shorter one filled with '0'.
CpldText& CpldText::Feature(const std::string& rest88) {
  bits_ += "1111111111011101011001101011101100100010";
  bits_ += rest88.substr(0, 88);
  if (rest88.size() < 88) bits_.append(88 - rest88.size(), '0');
  return *this;
}
CpldText& CpldText::Fill(int bits) {
  bits_.append(bits, '1');
  return *this;
}
CpldText& CpldText::Sync() {
  bits_ += "11001100010101011010101000110011";
  return *this;
}
// The payload is appended as it is, without padding, so the next command may start inside a byte.
CpldText& CpldText::Command(uint8_t byte, const std::string& payload) {
  for (int i = 7; i >= 0; --i) bits_.push_back((byte >> i) & 1u ? '1' : '0');
  bits_.append(24, '0');
  bits_ += payload;
  return *this;
}
CpldText& CpldText::Bits(const std::string& b) {
  bits_ += b;
  return *this;
}
std::string CpldText::Bytes() const {
  std::string out;
  for (size_t i = 0; i < bits_.size(); i += 8) {
    unsigned b = 0;
    // Positions past the end count as 0, which pads the last byte: ten '1' characters give FF C0.
    for (size_t j = 0; j < 8; ++j) b = (b << 1) | (i + j < bits_.size() && bits_[i + j] == '1' ? 1u : 0u);
    out.push_back(static_cast<char>(b));
  }
  return out;
}

// A record is 10 bytes: two big-endian words and the two tail bytes, high byte first.
std::string CpldRecord(uint8_t cmd_byte, uint32_t data, uint16_t tail) {
  std::string s = EncodeBin({uint32_t{cmd_byte} << 24, data});
  s.push_back(static_cast<char>(tail >> 8));
  s.push_back(static_cast<char>(tail));
  return s;
}

void WriteBytes(const std::filesystem::path& p, const std::string& content) {
  // Binary mode keeps CR and LF bytes as they are on platforms that translate line ends.
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write fixture " + p.string());
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace bitw
