// libFuzzer target: the generation parsers (frames by address, embedded
// memory blocks, register packets, HC pairs, AXIS writes), the bit-text
// passes and the CPLD register scan, on a bitstream in memory.
//
// The first byte picks the encoding and the parser generation; the rest is
// the file.  What must hold:
//   - every frame record sits in the grid cell of its own address and holds
//     81 words (91 for the wide frames of the third generation);
//   - every embedded memory block holds 1024 words;
//   - the bit text of a binary stream is its bytes, bit by bit, and the
//     text without the id frame is that text with the 128 bits at the id
//     frame's position taken out;
//   - the rows cut from the stream are the bit text again, each but the
//     last of full length.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/packet/func_bit.h"
#include "config/packet/generation_parsers.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

namespace {

const char* const kNames[] = {"f.bit", "f.bin", "f.bas", "f.hex"};

std::unique_ptr<cfg::ParseBit> MakeParser(int generation, const std::string& name, const cfg::BitFileBytes* b) {
  switch (generation) {
    case 0: return std::make_unique<cfg::NW2ParseBit>(name, b);
    case 1: return std::make_unique<cfg::NW2A400ParseBit>(name, b);
    default: return std::make_unique<cfg::NW3ParseBit>(name, b);
  }
}

std::string Bits(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() * 8);
  for (unsigned char c : bytes)
    for (int b = 7; b >= 0; --b) text.push_back(((c >> b) & 1) ? '1' : '0');
  return text;
}

// The bytes after the header lines of a .bit file (the reader's own rule:
// lines up to a line feed while the trimmed line begins with '#', and the
// line that ends them).
std::string BodyOf(const std::string& bytes, bool has_header) {
  if (!has_header) return bytes;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t lf = bytes.find('\n', pos);
    const size_t end = lf == std::string::npos ? bytes.size() : lf;
    std::string line = bytes.substr(pos, end - pos);
    const size_t first = line.find_first_not_of(" \t\r\n\v\f");
    pos = lf == std::string::npos ? bytes.size() : lf + 1;
    if (first == std::string::npos || line[first] != '#') break;
  }
  return bytes.substr(pos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size < 1) return 0;
  ErrorMessageKeeper keep;
  const std::string name = kNames[data[0] & 3];
  const int generation = (data[0] >> 2) % 3;
  const int row_bytes = 1 + ((data[0] >> 4) & 7);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  cfg::BitFileBytes b{bytes.data(), bytes.size()};
  std::unique_ptr<cfg::ParseBit> parser = MakeParser(generation, name, &b);
  const size_t frame_words = generation == 2 ? 91 : 81;

  cfg::FrameGrid grid;
  if (parser->GetFrameData(grid)) {
    for (size_t r = 0; r < grid.size(); ++r) {
      for (size_t s = 0; s < grid[r].size(); ++s) {
        for (const auto& [address, record] : grid[r][s]) {
          FUZZ_CHECK(record.words.size() == frame_words, "frame record of the wrong length");
          FUZZ_CHECK(static_cast<size_t>(address.row) == r, "frame record in another row");
          FUZZ_CHECK(address.layout == 1 ? s == 0 : static_cast<size_t>(address.sector) == s,
                     "frame record in another sector");
        }
      }
    }
  }
  cfg::EmbBlockMap blocks;
  if (parser->GetEmbData(blocks)) {
    for (const auto& [id, words] : blocks) FUZZ_CHECK(words.size() == 1024, "memory block of the wrong length");
  }
  std::vector<cfg::RegPacket> packets;
  parser->GetRegPackets(packets);
  std::map<uint32_t, uint32_t> hc;
  parser->GetHcData(hc);
  cfg::AxisRegMap axis;
  cfg::ParseBit::GetAxisPacketsNw3(*parser, axis);
  cfg::ParseBit::GetAxisPacketsNw2(*parser, data[0] >> 5, axis);
  // Every slave but ERAM (the SerDes bank reader's form): a superset of any one model's pairs.
  cfg::AxisRegMap any;
  if (cfg::ParseBit::GetAxisPacketsNw2(*parser, -1, any) && (data[0] >> 5) != cfg::MODEL_ERAM) {
    for (const auto& [addr, pairs] : axis) FUZZ_CHECK(any.count(addr) == 1, "a model's AXIS packet missing from all");
  }
  std::vector<cfg::MemAxisRecord> mem;
  cfg::ParseBit::GetMemAxisPackets(*parser, mem);
  std::vector<cfg::CpldRegWrite> writes;
  cfg::GetCpldRegWrites(*parser, writes);
  std::vector<std::string> lines;
  std::vector<cfg::BitPacket> all;
  parser->ParsePackets(lines, all, generation == 2);

  std::string text;
  if (parser->ReadBitText(text, false)) {
    const bool binary = parser->Kind() == cfg::kBitFileBit || parser->Kind() == cfg::kBitFileBin;
    if (binary) FUZZ_CHECK(text == Bits(BodyOf(bytes, parser->Kind() == cfg::kBitFileBit)), "bit text is not the bytes");
    uint64_t id_pos = 0;
    std::string without;
    if (parser->FindIdFrame(id_pos) && parser->ReadBitText(without, true) && binary) {
      FUZZ_CHECK(id_pos + 128 <= text.size() ? without == text.substr(0, id_pos) + text.substr(id_pos + 128)
                                             : without == text.substr(0, id_pos),
                 "bit text without the id frame differs");
    }
  }
  // Rows from a fresh parser (they read from the position the parser has).
  std::unique_ptr<cfg::ParseBit> fresh = MakeParser(generation, name, &b);
  std::vector<std::string> rows;
  std::string text2;
  if (fresh->ReadBitTextRows(row_bytes, rows) && fresh->ReadBitText(text2, false)) {
    std::string joined;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i + 1 < rows.size()) FUZZ_CHECK(rows[i].size() == 8u * row_bytes, "a row before the last is short");
      joined += rows[i];
    }
    // The last row may have been filled up with '1'.
    FUZZ_CHECK(joined.compare(0, text2.size(), text2) == 0 && joined.size() >= text2.size() &&
                   joined.find_first_not_of('1', text2.size()) == std::string::npos,
               "rows are not the bit text");
  }
  return 0;
}
