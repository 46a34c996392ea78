/*
 * Reads a configuration stream in several independent passes over the reader in FuncBit: header
 * keys, named packets, bit text, HC pairs and register packets. Packet passes go past the sync
 * word, then take a command word and use its count to read or skip the data. Binary kinds are
 * handled by bytes, text kinds by lines. All passes share one file position, so they cannot be
 * interleaved, and most rewind first; ReadBitTextRows goes on from where the stream stands. Packet
 * passes end in FinishPass, which turns a cut-off packet into a failure, and a word that throws
 * std::invalid_argument ends in ReportBadText.
 */
#include "config/packet/parse_bit.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "config/packet/name_tables.h"
#include "platform/sysinfo.h"
#include "config/packet/text_util.h"
#include "ui/text_compare.h"
#include "bits/bit_text.h"
#include "ui/message.h"

namespace cfg {

namespace {

// The IDCODE packet header 0x90E00002 as bit text, compared with the start of lines in the text
// kinds.
constexpr const char* kIdcodeHeaderBits = "10010000111000000000000000000010";

bool HasHeaderLines(BitFileKind k) { return k == kBitFileBit || k == kBitFileBas || k == kBitFileHex; }

}  // namespace

ParseBit::ParseBit(const std::string& file_name) : FuncBit(file_name) {}
ParseBit::ParseBit(const std::string& file_name, const BitFileBytes* bytes) : FuncBit(file_name, bytes) {}

ParseBit::~ParseBit() = default;

// Call it after the last read of a pass, as it judges the reader's truncation flag. quiet_ holds
// back the message but not the false result.
bool ParseBit::FinishPass() {
  if (!Truncated()) return true;
  if (quiet_) return false;
  std::string text = "ParseBitFile: " + FileName() + " ends inside a packet, the file is truncated.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

// The result is false in every case, so a catch block can return it directly.
bool ParseBit::ReportBadText(const char* what) {
  if (quiet_) return false;
  std::string text = "ParseBitFile: " + FileName() + " holds an invalid word: " + what;
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

bool ParseBit::ReadHeader(BitHeaderMap& header) {
  if (!IsOpen()) return false;
  header.clear();
  // A .bin has no header lines; its bytes are not read as text.
  if (Kind() == kBitFileBin) return true;
  SeekStart();
  std::string line;
  while (GetLine(line)) {
    std::string t = TrimText(line);
    // The first blank line or line without '#' ends the header, so a later '#' line is not looked
    // at.
    if (t.empty() || t[0] != '#') break;
    size_t colon = t.find(':');
    // Needs at least one character between '#' and the colon. The first colon splits the line, so
    // "#Time: 10:30" keeps "10:30" as its value.
    if (colon != std::string::npos && colon > 1) {
      header[TrimText(t.substr(1, colon - 1))] = TrimText(t.substr(colon + 1));
    } else {
      // This key keeps its leading '#', unlike the keys split at a colon.
      header[t] = std::string();
    }
  }
  return true;
}

// Works in two steps: the loop stores words and notes each packet as offset and count, then the
// packets are made as views once the buffer has stopped growing. Offsets stay valid if the buffer
// moves while it grows; pointers would not.
bool ParseBit::ParsePackets(std::vector<std::string>& header_lines, std::vector<BitPacket>& packets,
                            bool wide_frames) {
  if (!Rewind()) return false;
  header_lines.clear();
  packets.clear();
  try {
    if (Kind() != kBitFileBin) SkipHeaderLines(&header_lines);
    // Every packet's words go into one buffer that the packets view: one
    // allocation for the pass, none per packet.
    auto buffer = std::make_shared<std::vector<uint32_t>>();
    const BitFileKind kind = Kind();
    // Estimates the words from the file size: 32 characters a word in .bas, 8 in hex, 4 bytes in
    // the binary kinds. A .bin of 4000 bytes reserves 1002 words.
    buffer->reserve(static_cast<size_t>(FileSize() / (kind == kBitFileBas ? 32 : kind == kBitFileHex ? 8 : 4) + 2));
    platform::AdviseLargeBuffer(buffer->data(), buffer->capacity() * sizeof(uint32_t));
    std::vector<std::pair<size_t, size_t>> spans;  // (offset, count) per packet
    std::vector<std::string> names;
    // Keeps the words up to the sync word for the "Header" packet. A file without a sync word
    // gives false with no message.
    for (;;) {
      if (Eof() || Fail()) return false;
      uint32_t w = ReadWord();
      if (Fail()) return false;
      buffer->push_back(w);
      if (w == kSyncWord) break;
    }
    spans.emplace_back(0, buffer->size());
    names.emplace_back("Header");
    const uint32_t frame_len = wide_frames ? 93 : 83;
    for (;;) {
      uint32_t cmd = ReadWord();
      if (Eof() || Fail()) break;
      const size_t at = buffer->size();
      buffer->push_back(cmd);
      // Tested before the count is taken, because a NOOP has no data words.
      if (cmd == kNoopWord) {
        spans.emplace_back(at, 1);
        names.emplace_back("NOOP");
        continue;
      }
      uint64_t n = PacketCount(cmd);
      // For frame packets the count is in frames: 2 frames of 83 words with a closing of 1 make 2
      // * 84 = 168 words. The 64-bit type keeps the product from overflowing.
      if (PacketIsFrames(cmd)) n *= frame_len + PacketClosing(cmd);
      ReadWords(static_cast<int64_t>(n), *buffer);
      if (Truncated()) {
        // Drops the words of the unfinished packet. The complete packets before it are still
        // handed out, although the pass returns false.
        buffer->resize(at);
        break;
      }
      spans.emplace_back(at, buffer->size() - at);
      names.emplace_back(GetBitPacketName(PacketRegister(cmd)));
    }
    packets.reserve(spans.size());
    for (size_t i = 0; i < spans.size(); ++i)
      packets.push_back(BitPacket{std::move(names[i]), PacketWords(buffer, spans[i].first, spans[i].second)});
  } catch (const std::invalid_argument& e) {
    // Packets are built after the read loop, so an invalid word leaves the list empty, unlike a
    // truncated file.
    return ReportBadText(e.what());
  }
  return FinishPass();
}

// The position counts bits after the header lines, so a caller must skip those before applying it.
// Binary kinds are searched at every byte, text kinds at line starts.
bool ParseBit::FindIdFrame(uint64_t& bit_pos) {
  if (!Rewind()) return false;
  const BitFileKind k = Kind();
  if (HasHeaderLines(k)) SkipHeaderLines(nullptr);
  if (k == kBitFileBit || k == kBitFileBin) {
    uint32_t window = 0;
    for (uint64_t n = 1;; ++n) {
      int c = GetChar();
      if (c < 0) break;
      window = (window << 8) | static_cast<uint32_t>(c);
      // The text so far holds 8n bits; its last 32 are the window.
      if (n >= 5 && window == kIdcodePacketHeader) {
        // If the header word fills bytes 5 to 8 after the header lines, it matches at n = 8 and
        // gives 64 - 32 = 32.
        bit_pos = 8 * n - 32;
        return true;
      }
      // Gives up after 513 bytes without a message; data that run out earlier lead to the message
      // at the end.
      if (n >= 513) return false;
    }
  } else if (k == kBitFileBas || k == kBitFileHex) {
    uint64_t len = 0;
    std::string line;
    for (int n = 1; GetLine(line); ++n) {
      std::string t = TrimText(line);
      if (k == kBitFileHex) t = HexToBin(t);
      if (t.size() > 32 && t.compare(0, 32, kIdcodeHeaderBits) == 0) {
        bit_pos = len;
        return true;
      }
      // Hex lines are already expanded here, so the sum is in bits for both text kinds.
      len += t.size();
      if (n >= 11) return false;
    }
  }
  ReportMessage(MSG_PRG, 5106, "cannot find the idcode instruction in bitstream");
  return false;
}

// Searching for the id frame moves the stream, hence the second rewind before the text is read.
// When no frame is found, a message is reported, but the whole text is still returned with true.
bool ParseBit::ReadBitText(std::string& text, bool skip_id_frame) {
  uint64_t id_pos = 0;
  bool have_id = false;
  if (skip_id_frame) {
    have_id = FindIdFrame(id_pos);
    if (!have_id) ReportMessage(MSG_PRG, 5000, "Current bit not contain id frame, can remove -no_id_check parameter");
  }
  if (!Rewind()) return false;
  const BitFileKind k = Kind();
  if (HasHeaderLines(k)) SkipHeaderLines(nullptr);
  text.clear();
  if (k == kBitFileBit || k == kBitFileBin) {
    bool skipped = false;
    text.reserve(static_cast<size_t>(FileSize()) * 8);
    char chunk[65536];
    for (;;) {
      size_t want = sizeof(chunk);
      if (have_id && !skipped) {
        // Reads are cut to end at id_pos, so the difference cannot go below zero. With id_pos 32,
        // the first round reads 4 bytes, and the next finds 0 left and skips 16 bytes, the frame's
        // 128 bits.
        uint64_t to_id = (id_pos - text.size()) / 8;
        if (to_id == 0) {
          SkipBytes(16);
          skipped = true;
          if (Fail()) break;
          continue;
        }
        if (to_id < want) want = static_cast<size_t>(to_id);
      }
      size_t got = ReadChars(chunk, want);
      for (size_t i = 0; i < got; ++i) AppendByteBits(text, static_cast<unsigned char>(chunk[i]));
      if (got < want) break;
    }
  } else if (k == kBitFileBas || k == kBitFileHex) {
    std::string line;
    bool dropped = false;
    while (GetLine(line)) {
      std::string t = TrimText(line);
      if (k == kBitFileHex) t = HexToBin(t);
      text += t;
      if (have_id && !dropped && text.size() == id_pos) {
        GetLine(line);  // the line that holds the id frame
        dropped = true;
      }
    }
  }
  return true;
}

// A row size of 0 or less, or a closed file, gives true with no rows.
bool ParseBit::ReadBitTextRows(int32_t row_bytes, std::vector<std::string>& rows) {
  rows.clear();
  if (row_bytes <= 0 || !IsOpen()) return true;
  const BitFileKind k = Kind();
  if (HasHeaderLines(k)) SkipHeaderLines(nullptr);
  const size_t row_len = static_cast<size_t>(row_bytes) * 8;
  std::string cur;
  cur.reserve(row_len);
  if (k == kBitFileBit || k == kBitFileBin) {
    for (;;) {
      int c = GetChar();
      if (c < 0) break;
      AppendByteBits(cur, static_cast<unsigned char>(c));
      // Each byte adds 8 characters and row_len is a multiple of 8, so the length meets it
      // exactly.
      if (cur.size() == row_len) {
        rows.push_back(std::move(cur));
        cur.clear();
        cur.reserve(row_len);
      }
    }
  } else if (k == kBitFileBas || k == kBitFileHex) {
    std::string line;
    while (GetLine(line)) {
      std::string t = TrimText(line);
      if (k == kBitFileHex) t = HexToBin(t);
      cur += t;
      size_t off = 0;
      // One line can complete several rows: with row_len 16, 40 characters give two rows and leave
      // 8 for the next line. The used part is erased once, after the loop.
      while (cur.size() - off >= row_len) {
        rows.push_back(cur.substr(off, row_len));
        off += row_len;
      }
      cur.erase(0, off);
    }
  }
  if (!cur.empty()) rows.push_back(std::move(cur));
  // Pads a short last row with '1' up to row_len. A single short row keeps its own length.
  if (rows.size() >= 2 && rows.back().size() < row_len) rows.back().append(row_len - rows.back().size(), '1');
  return true;
}

// Frames are skipped as 83 words each, so streams with 93-word frames do not fit this pass.
bool ParseBit::GetHcData(std::map<uint32_t, uint32_t>& hc) {
  try {
    if (!Rewind() || !SkipHeader()) return false;
    hc.clear();
    while (!Eof()) {
      uint32_t cmd = ReadWord();
      if (Fail()) break;
      if (cmd == kNoopWord) continue;
      uint32_t c = PacketCount(cmd);
      if (PacketIsFrames(cmd)) {
        SkipWords(int64_t{c} * (83 + PacketClosing(cmd)));
      } else if (PacketRegister(cmd) == PKT_HC) {
        // Relies on HC packets with seven data words: address, data and five that are skipped.
        uint32_t addr = ReadDataWord();
        uint32_t data = ReadDataWord();
        // Checked before the store, so a pair cut off by the end of the file does not enter the
        // map.
        if (Truncated()) break;
        hc[addr] = data;
        SkipWords(5);
      } else {
        SkipWords(c);
      }
      if (Truncated()) break;
    }
  } catch (const std::invalid_argument& e) {
    return ReportBadText(e.what());
  }
  return FinishPass();
}

bool ParseBit::CollectRegPackets(std::vector<RegPacket>& packets, uint32_t frame_len) {
  try {
    if (!Rewind() || !SkipHeader()) return false;
    packets.clear();
    for (;;) {
      if (Eof()) break;
      uint32_t cmd = ReadWord();
      // A word of all ones ends the scan just as the end of the file does.
      if (Eof() || Fail() || cmd == 0xFFFFFFFFu) break;
      if (cmd == kNoopWord) continue;
      const int64_t c = PacketCount(cmd);
      const int64_t k = PacketClosing(cmd);
      RegPacket p;
      p.reg = PacketRegister(cmd);
      if (PacketIsFrames(cmd)) {
        // A frame packet is recorded with its frame count as the sole data word; the frames
        // themselves are skipped.
        p.data.push_back(static_cast<uint32_t>(c));
        SkipWords(c * (frame_len + k));
      } else if (p.reg == PKT_HC) {
        ReadWords(2, p.data);
        // In an HC packet the closing word follows the first pair. With c = 7 and k = 1, two words
        // are read, one is skipped and four are read; other registers have it last.
        if (k == 1) SkipWords(1);
        ReadWords(c - 2 - k, p.data);
      } else {
        ReadWords(c - k, p.data);
        if (k == 1) SkipWords(1);
      }
      if (Truncated()) break;
      packets.push_back(std::move(p));
    }
  } catch (const std::invalid_argument& e) {
    return ReportBadText(e.what());
  }
  return FinishPass();
}

// A file that ends between two records is a success with the writes found so far; one without a
// sync word gives false and no message.
bool GetCpldRegWrites(FuncBit& reader, std::vector<CpldRegWrite>& writes) {
  if (!reader.IsOpen()) return false;
  writes.clear();
  reader.ClearAndSeekStart();
  try {
    for (;;) {
      if (reader.Eof() || reader.Fail()) return false;
      uint32_t w = reader.ReadWord();
      if (reader.Fail()) return false;
      if (w == kSyncWord) break;
    }
    for (;;) {
      uint32_t cmd = reader.ReadWord();
      if (reader.Eof() || reader.Fail()) break;
      // The mask drops the top bit of the command byte, so 0xEE is compared below as 0x6E.
      uint32_t code = (cmd >> 24) & 0x7Fu;
      // WRITE_INCR starts the frame data and 0xEE ends the commands: the
      // register writes stand before them.
      if (code == 0x6C || code == 0x6E) return true;
      uint32_t data = reader.ReadDataWord();
      if (reader.Truncated()) break;
      if (code == 0x42 || code == 0x43 || code == 0x44) writes.push_back({code, data});
      // Returns before the closing field is read, so the reader is left inside this record.
      if (code == 0x44) return true;
      // RST_ADDR, VERIFY_GCRC, SWITCH_CLK, PROG_DONE and NOOP are a command
      // and a data word; every other record closes with a 2-byte field.
      const bool eight_bytes = code == 0x71 || code == 0x60 || code == 0x75 || code == 0x77 || code == 0x7F;
      if (!eight_bytes) reader.SkipBytes(2);
      if (reader.Truncated()) break;
    }
  } catch (const std::invalid_argument&) {
    // Reports by itself, since the reader is a plain FuncBit and ReportBadText belongs to
    // ParseBit.
    ReportMessage(MSG_PRG, 8000, ("ParseBitFile: " + reader.FileName() + " holds an invalid word.").c_str());
    return false;
  }
  if (reader.Truncated()) {
    ReportMessage(MSG_PRG, 8000,
                  ("ParseBitFile: " + reader.FileName() + " ends inside a record, the file is truncated.").c_str());
    return false;
  }
  return true;
}

// A type without a row returns false and leaves out unchanged; 25 gives PKT_USERCODE0.
bool RegTypeToBitPacketType(int32_t reg_type, BitPacketType& out) {
  struct Row {
    int32_t reg_type;
    BitPacketType pkt;
  };
  static constexpr Row kRows[] = {
      {2, PKT_STATUS0},     {3, PKT_STATUS1},     {4, PKT_STATUS2},     {7, PKT_CTRL0},   {8, PKT_CTRL1},
      {9, PKT_CTRL2},       {28, PKT_IDCODE},     {25, PKT_USERCODE0},  {26, PKT_USERCODE1},
      {27, PKT_USERCODE2},  {11, PKT_STARTUP0},   {12, PKT_STARTUP1},   {15, PKT_TRIM0},  {16, PKT_TRIM1},
      {17, PKT_TRIM2},      {19, PKT_TRIM_MASK},  {18, PKT_TRIM3},
  };
  for (const auto& r : kRows) {
    if (r.reg_type == reg_type) {
      out = r.pkt;
      return true;
    }
  }
  return false;
}

}  // namespace cfg
