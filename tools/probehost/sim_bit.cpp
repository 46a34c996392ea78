/*
 * Builds configuration bitstreams in memory and stores them on disk. BurstRecords lays a stream
 * out as a list of byte strings, with the frame contents from FrameBytes; BurstBit wraps that list
 * in header lines and a CRC through EncodeRecordBit, while BurstData joins the same records bare.
 * The functions share no state, so one spec gives the same stream on each call. WriteFileAtomic
 * stands apart and takes any content.
 */
#include "sim_bit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace simbit {

namespace {

void PutWord(std::string& r, uint32_t w) {
  for (int s = 24; s >= 0; s -= 8) r.push_back(static_cast<char>((w >> s) & 0xFFu));
}

std::string Words(std::initializer_list<uint32_t> words, size_t tail_bytes = 0) {
  std::string r;
  for (uint32_t w : words) PutWord(r, w);
  r.append(tail_bytes, '\0');
  return r;
}

// The CRC-16 of Crc16BitText over the bytes' bits, most significant bit of each byte
// first (the text of BytesToBits), without making that text.
uint16_t Crc16OfBytes(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char c : bytes) {
    unsigned b = 0;
    // Reverses the bits of the byte, so 0x01 enters the CRC as 0x80. Crc16BitText does the same
    // when it makes the first character of a group, the byte's top bit, bit 0.
    for (int j = 0; j < 8; ++j)
      if ((c >> (7 - j)) & 1u) b |= 1u << j;
    crc ^= static_cast<uint16_t>(b);
    for (int j = 0; j < 8; ++j) crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u) : (crc >> 1);
  }
  return crc;
}

}  // namespace

std::string PaddingRow() { return std::string(16, '\xEE'); }

std::string Crc16BitText(const std::string& bits) {
  std::string t = bits;
  // An incomplete group is filled up at the front of the text: 10 characters get 6 zeros before
  // them.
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

std::string BytesToBits(const std::string& bytes) {
  std::string s;
  s.reserve(bytes.size() * 8);
  for (unsigned char c : bytes)
    for (int i = 7; i >= 0; --i) s.push_back((c >> i) & 1u ? '1' : '0');
  return s;
}

std::string EncodeRecordBit(const std::vector<std::string>& header, const std::vector<std::string>& records) {
  std::string body, data;
  size_t total = 0;
  for (const auto& r : records) total += r.size();
  body.reserve(total + 2 * records.size());
  data.reserve(total);
  for (const auto& r : records) {
    // The count field has 16 bits, so a record can hold 8191 bytes (65528 bits) at most.
    const uint32_t bits = static_cast<uint32_t>(r.size() * 8);
    body.push_back(static_cast<char>(bits >> 8));
    body.push_back(static_cast<char>(bits));
    body += r;
    // The CRC covers the record bytes without their counts, hence this second copy.
    data += r;
  }
  const uint16_t crc = Crc16OfBytes(data);
  std::string crc_text;
  for (int j = 0; j < 16; ++j) crc_text.push_back((crc >> j) & 1u ? '1' : '0');
  std::string s;
  for (const auto& h : header) s += h + "\n";
  s += "#Bitstream CRC: " + crc_text + "\n\n";
  return s + body;
}

std::string FrameBytes(const BurstSpec& spec, uint32_t i) {
  std::string f(spec.frame_bits / 8, '\0');
  // The xorshift steps below would keep a zero state at zero; with seed 0 and frame 0 the last
  // constant still gives a nonzero start.
  uint64_t x = (uint64_t(spec.seed) << 32) ^ (uint64_t(i) * 0x9E3779B97F4A7C15ull) ^ 0xD1B54A32D192ED03ull;
  for (size_t k = 0; k < f.size(); ++k) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    f[k] = static_cast<char>(x >> 24);
  }
  if (f.size() >= 2) {  // the frame number in the first two bytes keeps frames distinct
    // Frame 258 begins with 01 02.
    f[0] = static_cast<char>(i >> 8);
    f[1] = static_cast<char>(i);
  }
  return f;
}

std::vector<std::string> BurstRecords(const BurstSpec& spec) {
  std::vector<std::string> r;
  r.reserve(spec.frames + 10);
  r.push_back(std::string(16, '\xFF'));
  r.push_back(Words({0xCC55AA33u}));
  r.push_back(Words({0xF0000006u, spec.idcode}, 2));
  r.push_back(Words({0xF1000000u, 0}));
  r.push_back(Words({0xC2000006u, spec.ctrl}, 2));
  r.push_back(Words({0xEC000000u | (spec.frames & 0xFFFFFu)}));
  for (uint32_t i = 0; i < spec.frames; ++i) r.push_back(FrameBytes(spec, i) + std::string(6, '\0'));
  r.push_back(std::string(15, '\0'));
  r.push_back(Words({0xF7000000u, 0}));
  r.push_back(Words({0xFF000000u, 0}));
  uint64_t bytes = 0;
  for (const auto& x : r) bytes += x.size();
  // The length counts record bytes without the count fields. With 70 bytes and min_bytes 100, two
  // rows are added (86, then 102); min_bytes 0 adds none.
  for (; bytes < spec.min_bytes; bytes += 16) r.push_back(PaddingRow());
  return r;
}

std::string BurstBit(const BurstSpec& spec, const std::vector<std::string>& extra_header) {
  std::vector<std::string> header = {"# Configuration bitstream"};
  if (!spec.device.empty()) header.push_back("#Architecture: " + spec.device);
  if (!spec.part.empty()) header.push_back("#Package: " + spec.part);
  header.insert(header.end(), extra_header.begin(), extra_header.end());
  return EncodeRecordBit(header, BurstRecords(spec));
}

std::string BurstData(const BurstSpec& spec) {
  std::string d;
  for (const auto& r : BurstRecords(spec)) d += r;
  return d;
}

bool WriteFileAtomic(const std::string& path, const std::string& content, std::string& error) {
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) {
    error = "cannot write " + tmp + ": " + strerror(errno);
    return false;
  }
  // The close has its own statement so that the file is closed after a short write too; its result
  // matters because buffered bytes may fail only then.
  const bool written = fwrite(content.data(), 1, content.size(), f) == content.size();
  const bool closed = fclose(f) == 0;
  if (!written || !closed || rename(tmp.c_str(), path.c_str()) != 0) {
    // The reason is taken before remove, which may change errno.
    error = "cannot write " + path + ": " + strerror(errno);
    remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace simbit
