/*
 * Walks the packets of a configuration bitstream and turns them into frames placed by row, sector
 * and address, into 1024-word memory blocks by id, or into register packets. Each data pass
 * rewinds, skips the header and then steps packet by packet, so it must consume exactly the words
 * a packet holds, or the next word read as a command is wrong. The NW2A400 constructor settles the
 * device name and compression mode first, because the later passes choose frame geometry, AXIS
 * device and repeat handling from them. NW3 shares those passes through a flag that changes frame
 * length and address layout.
 */
#include "config/packet/generation_parsers.h"

#include <memory>
#include <stdexcept>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "config/frame/frames2data.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace cfg {

namespace {

// Stored words per frame. Every frame is followed by at least 2 more words that are read past, so
// 81 + 2 gives the 83, and 91 + 2 the 93, that the passes skipping whole frames use; the numbers
// must change together.
constexpr uint32_t kNw2FrameWords = 81;
constexpr uint32_t kNw3FrameWords = 91;

// Places a record in grid[row][sector] unless that address holds one already;
// false when the address lies outside the grid.
bool InsertFrame(FrameGrid& grid, const FrameAddress& a, std::vector<uint32_t> words, int32_t wide) {
  // Layout 1 addresses all go to column 0, so a grid with one sector per row is enough for them.
  // The row test has to come before grid[a.row] is touched.
  const int32_t sec = a.layout == 1 ? 0 : a.sector;
  if (a.row < 0 || sec < 0 || static_cast<size_t>(a.row) >= grid.size() ||
      static_cast<size_t>(sec) >= grid[a.row].size())
    return false;
  FrameMap& m = grid[a.row][sec];
  // The first record at an address wins. A later write to the same address is dropped but still
  // counts as success.
  if (m.find(a) != m.end()) return true;
  FrameRecord r;
  r.address = a;
  r.words = std::move(words);
  r.mark = 0;
  r.wide = wide;
  m.emplace(a, std::move(r));
  return true;
}

// Resizing keeps the records in cells that remain, and InsertFrame does not replace them, so a
// grid that already holds frames mixes them with the new ones.
void ResizeGrid(FrameGrid& grid, uint32_t rows, uint32_t sectors) {
  grid.resize(rows);
  for (auto& r : grid) r.resize(sectors);
}

// Returns false in every case, so that a pass can report and fail in one return statement.
bool ReportOutsideGrid(const ParseBit& p, const FrameAddress& a) {
  char word[16];
  std::snprintf(word, sizeof word, "0x%08X", a.ToWord());
  std::string text = "ParseBitFile: " + p.FileName() + " writes frame address " + word +
                     " that lies outside the frame map of the device.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

}  // namespace

// Judges compression from the order of the packets: two PKT_SMFW with nothing but NOOPs between
// them mean sequential, any other PKT_SMFW means dispersed. SMFW, NOOP, SMFW is sequential; SMFW,
// ASR, SMFW is dispersed. With no PKT_SMFW, or when the walk fails, both arguments keep the
// caller's values.
void ParseBit::DetectBinCompression(const std::string& device_name, bool& compressed, int32_t& mode) {
  // The packet names of the stream, walked without keeping the packets'
  // words (the same split as ParsePackets).
  ChipType chip(device_name);
  const uint32_t frame_len = FamilyRowOf(chip).Nw3Frames() ? 93 : 83;
  std::vector<uint32_t> regs;  // register of each packet, kNoopWord for NOOP
  try {
    if (!Rewind()) return;
    if (Kind() != kBitFileBin) SkipHeaderLines(nullptr);
    for (;;) {
      if (Eof() || Fail()) return;
      const uint32_t w = ReadWord();
      if (Fail()) return;
      if (w == kSyncWord) break;
    }
    for (;;) {
      const uint32_t cmd = ReadWord();
      // Running out of words here ends the walk normally and the registers gathered so far are
      // judged, whereas an end before the sync word returns with nothing changed.
      if (Eof() || Fail()) break;
      if (cmd == kNoopWord) {
        regs.push_back(kNoopWord);
        continue;
      }
      int64_t n = PacketCount(cmd);
      // A frame packet counts frames, not words. Two frames of length 83 with no closing word are
      // 2 * 83 = 166 words to skip.
      if (PacketIsFrames(cmd)) n *= frame_len + PacketClosing(cmd);
      SkipWords(n);
      if (Truncated()) return;  // as a failed split: nothing is changed
      regs.push_back(PacketRegister(cmd));
    }
  } catch (const std::invalid_argument&) {
    return;
  }
  uint32_t previous = kNoopWord;  // no packet yet
  bool seen = false;
  for (uint32_t r : regs) {
    if (r == PKT_SMFW) {
      if (previous == PKT_SMFW) {
        compressed = true;
        mode = COMPRESS_SEQUENTIAL;
        return;
      }
      seen = true;
    }
    // NOOPs do not become the previous packet, so padding between two PKT_SMFW does not hide that
    // they follow each other.
    if (r != kNoopWord && r != PKT_NOOP) previous = r;
  }
  if (seen) {
    compressed = true;
    mode = COMPRESS_DISPERSED;
  }
}

// ---- NW2 ----------------------------------------------------------------------

NW2ParseBit::NW2ParseBit(const std::string& file_name) : ParseBit(file_name) {}
NW2ParseBit::NW2ParseBit(const std::string& file_name, const BitFileBytes* bytes) : ParseBit(file_name, bytes) {}
NW2ParseBit::~NW2ParseBit() = default;

bool NW2ParseBit::GetRegPackets(std::vector<RegPacket>& packets) { return CollectRegPackets(packets, 83); }

bool NW2ParseBit::GetFrameData(FrameGrid& grid) {
  try {
    if (!Rewind() || !SkipHeader()) return false;
    Nw2FrameData geometry;
    ResizeGrid(grid, 4, 2);
    // Frames that come before any PKT_ASR packet are placed from address word 0 on.
    FrameAddress cur = FrameAddress::Decode(0, 0);
    while (!Eof()) {
      const uint32_t cmd = ReadWord();
      if (Fail()) break;
      if (cmd == kNoopWord) continue;
      const int64_t c = PacketCount(cmd);
      if (!PacketIsFrames(cmd)) {
        if (PacketRegister(cmd) == PKT_ASR) {
          // The address is the packet's first data word; the other c - 1 words are skipped to
          // reach the next command.
          cur = FrameAddress::Decode(ReadDataWord(), 0);
          SkipWords(c - 1);
        } else {
          SkipWords(c);
        }
      } else {
        // Bit 29 of the command decides how many words follow each frame's 81: 2 when it is set, 3
        // when it is clear.
        const int64_t trailing = (cmd >> 29) & 1u ? 2 : 3;
        for (int64_t i = 0; i < c; ++i) {
          std::vector<uint32_t> words;
          ReadWords(kNw2FrameWords, words);
          SkipWords(trailing);
          // Tested before the insert, so a frame cut off by the end of the stream does not enter
          // the grid.
          if (Truncated()) break;
          if (!InsertFrame(grid, cur, std::move(words), 0)) return ReportOutsideGrid(*this, cur);
          // Past the last column of its (row, sector): the rest of the packet
          // is read as packets again.
          if (!geometry.NextFrameAddr(cur)) break;
        }
      }
      if (Truncated()) break;
    }
  } catch (const std::invalid_argument& e) {
    return ReportBadText(e.what());
  }
  return FinishPass();
}

// A PKT_EMB_ID packet sets the id under which the following PKT_EMB data is stored, so the order
// of the two matters; data before any id goes to block 0. A later block with the same id replaces
// the earlier one, the opposite of what InsertFrame does.
bool NW2ParseBit::GetEmbData(EmbBlockMap& blocks) {
  try {
    if (!Rewind() || !SkipHeader()) return false;
    blocks.clear();
    uint32_t id = 0;
    while (!Eof()) {
      const uint32_t cmd = ReadWord();
      if (Fail()) break;
      if (cmd == kNoopWord) continue;
      const int64_t c = PacketCount(cmd);
      const int64_t k = PacketClosing(cmd);
      const uint32_t reg = PacketRegister(cmd);
      if (PacketIsFrames(cmd)) {
        SkipWords(c * (83 + k));
      } else if (reg == PKT_EMB_ID) {
        id = ReadDataWord();
        SkipWords(c - 1);
      } else if (reg == PKT_EMB) {
        // Five leading words are passed over, then 1024 are kept, then one closing word if there
        // is one. This branch advances by 1029 or 1030 words without consulting c.
        SkipWords(5);
        std::vector<uint32_t> words;
        ReadWords(1024, words);
        if (k == 1) SkipWords(1);
        if (Truncated()) break;
        blocks[id] = std::move(words);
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

// ---- NW2A400 / NW3 ----------------------------------------------------------------

NW2A400ParseBit::NW2A400ParseBit(const std::string& file_name) : NW2A400ParseBit(file_name, false) {}
NW2A400ParseBit::NW2A400ParseBit(const std::string& file_name, const BitFileBytes* bytes)
    : NW2A400ParseBit(file_name, false, bytes) {}

NW2A400ParseBit::NW2A400ParseBit(const std::string& file_name, bool nw3, const BitFileBytes* bytes)
    : ParseBit(file_name, bytes), nw3_(nw3) {
  BitHeaderMap header;
  ReadHeader(header);
  // hmac_bit marks the streams it signs with the key "HKEY" (no value).
  hmac_ = header.count("HMAC") != 0 || header.count("HKEY") != 0;
  auto comp = header.find("Compress");
  compressed_ = comp != header.end();
  if (compressed_) {
    if (IsEqualNoCase(comp->second, "sequential")) {
      compress_mode_ = COMPRESS_SEQUENTIAL;
    } else if (IsEqualNoCase(comp->second, "dispersed")) {
      compress_mode_ = COMPRESS_DISPERSED;
    } else {
      // ReadFrames treats every mode but sequential alike, so an unknown value is read as
      // dispersed there.
      compress_mode_ = COMPRESS_OTHER;
    }
  } else {
    compress_mode_ = COMPRESS_NONE;
  }
  auto pkg = header.find("Package");
  // NW3 streams do not use the header's package name. They, and streams without one, take the name
  // from the first PKT_IDCODE packet that holds data.
  if (!nw3_ && pkg != header.end()) {
    device_name_ = pkg->second;
  } else if (IsOpen()) {
    std::vector<RegPacket> packets;
    quiet_ = true;
    CollectRegPackets(packets, nw3_ ? 93 : 83);
    quiet_ = false;
    for (const auto& p : packets) {
      if (p.reg == PKT_IDCODE && !p.data.empty()) {
        device_name_ = ConfigChipIDCode::Instance()->GetNamesByIdcode(p.data[0], false);
        break;
      }
    }
  }
  // Must come after the device name is settled, since the frame length used to step over frames
  // depends on it. The mode goes through an int32_t because the call takes a reference to one and
  // may leave it as it was.
  if (EndsWithNoCase(file_name, ".bin")) {
    int32_t mode = compress_mode_;
    DetectBinCompression(device_name_, compressed_, mode);
    compress_mode_ = static_cast<CompressMode>(mode);
  }
  // The passes above moved the read position, so it is put back before the object is used.
  ClearAndSeekStart();
}

NW2A400ParseBit::~NW2A400ParseBit() = default;

bool NW2A400ParseBit::GetRegPackets(std::vector<RegPacket>& packets) { return CollectRegPackets(packets, 83); }

// Keeps what a PKT_SMFW packet may repeat: last_packet and replay_word for sequential mode,
// last_frame and cur for the other modes. The geometry object supplies the step from one frame
// address to the next.
bool NW2A400ParseBit::ReadFrames(FrameGrid& grid, Frames2Data& geometry, uint32_t rows, uint32_t sectors) {
  const int32_t layout = nw3_ ? 1 : 0;
  const uint32_t frame_words = nw3_ ? kNw3FrameWords : kNw2FrameWords;
  const int32_t wide = nw3_ ? 1 : 0;
  ResizeGrid(grid, rows, sectors);
  FrameAddress cur = FrameAddress::Decode(0, layout);
  std::vector<std::vector<uint32_t>> last_packet;
  std::vector<uint32_t> last_frame;
  uint32_t replay_word = 0;
  while (!Eof()) {
    const uint32_t cmd = ReadWord();
    if (Fail()) break;
    if (cmd == kNoopWord) continue;
    const int64_t c = PacketCount(cmd);
    const uint32_t reg = PacketRegister(cmd);
    if (PacketIsFrames(cmd)) {
      const int64_t trailing = (cmd >> 29) & 1u ? 2 : 3;
      last_packet.clear();
      for (int64_t i = 0; i < c; ++i) {
        std::vector<uint32_t> words;
        ReadWords(frame_words, words);
        SkipWords(trailing);
        if (Truncated()) break;
        // The words are copied here and into the grid because the move into last_packet below
        // empties them.
        last_frame = words;
        if (!InsertFrame(grid, cur, words, wide)) return ReportOutsideGrid(*this, cur);
        // The result is not used here, unlike in NW2ParseBit: the packet's count alone ends the
        // loop.
        geometry.NextFrameAddr(cur);
        last_packet.push_back(std::move(words));
      }
      replay_word = FrameAddress::Encode(cur);
    } else if (reg == PKT_ASR) {
      cur = FrameAddress::Decode(ReadDataWord(), layout);
      SkipWords(c - 1);
    } else if (reg == PKT_SMFW && compress_mode_ == COMPRESS_SEQUENTIAL) {
      // Writes the whole last packet again from replay_word on and then moves replay_word past it,
      // so repeats in a row continue. After a packet of 3 frames at positions 0 to 2, the first
      // repeat fills 3 to 5 and the second 6 to 8. A PKT_ASR between them moves cur, not
      // replay_word.
      FrameAddress a = FrameAddress::Decode(replay_word, layout);
      for (const auto& words : last_packet) {
        if (!InsertFrame(grid, a, words, wide)) return ReportOutsideGrid(*this, a);
        geometry.NextFrameAddr(a);
      }
      SkipWords(c);
      replay_word = FrameAddress::Encode(a);
    } else if (reg == PKT_SMFW) {
      // Repeats the last frame once (nothing to repeat before the first frame).
      if (!last_frame.empty()) {
        if (!InsertFrame(grid, cur, last_frame, wide)) return ReportOutsideGrid(*this, cur);
        geometry.NextFrameAddr(cur);
      }
      SkipWords(c);
    } else {
      SkipWords(c);
    }
    if (Truncated()) break;
  }
  return FinishPass();
}

namespace {

// The frame class and the row and sector counts of each frame layout whose
// frames GetFrameData reads (the die's row names its layout).
struct FrameFamilyRow {
  FrameData family;
  std::unique_ptr<Frames2Data> (*make)();
  uint32_t rows;
  uint32_t sectors;
};

template <typename T>
std::unique_ptr<Frames2Data> MakeFrames() {
  return std::make_unique<T>();
}

constexpr FrameFamilyRow kFrameFamilies[] = {
    {FrameData::kNw2a400, MakeFrames<NW2A400FrameData>, 7, 2},
    {FrameData::kNw2a180, MakeFrames<NW2A180FrameData>, 5, 2},
    {FrameData::kNw2a90, MakeFrames<NW2A90FrameData>, 4, 2},
    {FrameData::kNw2a60, MakeFrames<NW2A60FrameData>, 3, 2},
    {FrameData::kKv9000, MakeFrames<KV9000FrameData>, 3, 2},
    {FrameData::kKv9100, MakeFrames<KV9100FrameData>, 7, 2},
    {FrameData::kNw2a100p, MakeFrames<NW2A100PFrameData>, 4, 2},
    {FrameData::kNw2p35, MakeFrames<NW2P35FrameData>, 2, 1},
    {FrameData::kNw2p55, MakeFrames<NW2P55FrameData>, 3, 2},
    {FrameData::kMz6, MakeFrames<MZ6FrameData>, 1, 1},
};

// Null for a die whose layout has no row in the table; GetFrameData reports that and fails.
const FrameFamilyRow* FrameFamilyOf(const ChipType& chip) {
  for (const FrameFamilyRow& r : kFrameFamilies)
    if (FamilyRowOf(chip).frame_data == r.family) return &r;
  return nullptr;
}

}  // namespace

bool NW2A400ParseBit::GetFrameData(FrameGrid& grid) {
  try {
    if (!Rewind() || !SkipHeader()) return false;
    ChipType chip(device_name_);
    const FrameFamilyRow* row = FrameFamilyOf(chip);
    if (!row) {
      ReportMessage(MSG_PRG, 8000, "Get frame data error.");
      return false;
    }
    const std::unique_ptr<Frames2Data> g = row->make();
    const uint32_t rows = row->rows, sectors = row->sectors;
    return ReadFrames(grid, *g, rows, sectors);
  } catch (const std::invalid_argument& e) {
    return ReportBadText(e.what());
  }
}

// A null chip stands for the fixed device AXIS_KV7000, which is how NW3ParseBit calls it.
bool NW2A400ParseBit::ReadEmbOverAxis(EmbBlockMap& blocks, const ChipType* chip) {
  const uint32_t frame_len = nw3_ ? 93 : 83;
  if (!Rewind() || !SkipHeader()) return false;
  blocks.clear();
  while (!Eof()) {
    const uint32_t cmd = ReadWord();
    if (Fail()) break;
    if (cmd == kNoopWord) continue;
    const int64_t c = PacketCount(cmd);
    const int64_t k = PacketClosing(cmd);
    if (PacketIsFrames(cmd)) {
      SkipWords(c * (frame_len + k));
    } else if (PacketRegister(cmd) == PKT_AXIS) {
      // The device is looked up at every AXIS packet, so that a device
      // without one is reported there.
      const uint32_t dev = chip ? GetAxisDevice(*chip) : AXIS_KV7000;
      const uint32_t addr_word = ReadDataWord();
      if (Truncated()) break;
      const AxisAddress a = SplitAxisAddress(dev, addr_word);
      const auto* e = AxisSlaveMap::Instance().Match(dev, AxisAddrSlave(a.word), AxisAddrFlag(a.word));
      // Only a write to an ERAM slave of length 1028 is a memory block: 1 id word + 3 skipped
      // words + 1024 data words. Other AXIS packets skip c - 1 words, as the address word is
      // already read.
      if (e && e->first.model == MODEL_ERAM && AxisAddrLen(a.word) == 1028) {
        const uint32_t id = ReadDataWord();
        SkipWords(3);
        std::vector<uint32_t> words;
        ReadWords(1024, words);
        if (k == 1) SkipWords(1);
        if (Truncated()) break;
        blocks[id] = std::move(words);
      } else {
        SkipWords(c - 1);
      }
    } else {
      SkipWords(c);
    }
    if (Truncated()) break;
  }
  return FinishPass();
}

bool NW2A400ParseBit::GetEmbData(EmbBlockMap& blocks) {
  try {
    ChipType chip(device_name_);
    return ReadEmbOverAxis(blocks, &chip);
  } catch (const std::invalid_argument& e) {
    return ReportBadText(e.what());
  }
}

// The flag is passed up because the base constructor already needs the 93-word length when it
// looks for PKT_IDCODE, before any override of this class can be reached.
NW3ParseBit::NW3ParseBit(const std::string& file_name) : NW2A400ParseBit(file_name, true) {}
NW3ParseBit::NW3ParseBit(const std::string& file_name, const BitFileBytes* bytes)
    : NW2A400ParseBit(file_name, true, bytes) {}
NW3ParseBit::~NW3ParseBit() = default;

bool NW3ParseBit::GetRegPackets(std::vector<RegPacket>& packets) { return CollectRegPackets(packets, 93); }

bool NW3ParseBit::GetFrameData(FrameGrid& grid) {
  try {
    if (!Rewind() || !SkipHeader()) return false;
    KV7000FrameData geometry;
    // One sector per row suffices, because layout 1 folds the sector to 0 in InsertFrame.
    return ReadFrames(grid, geometry, 5, 1);
  } catch (const std::invalid_argument& e) {
    return ReportBadText(e.what());
  }
}

bool NW3ParseBit::GetEmbData(EmbBlockMap& blocks) {
  try {
    return ReadEmbOverAxis(blocks, nullptr);
  } catch (const std::invalid_argument& e) {
    return ReportBadText(e.what());
  }
}

std::unique_ptr<ParseBit> OpenBitParser(BitParser kind, const std::string& file_name) {
  switch (kind) {
    case BitParser::kNw2: return std::make_unique<NW2ParseBit>(file_name);
    case BitParser::kNw3: return std::make_unique<NW3ParseBit>(file_name);
    // Leaves the switch for the return below, which also gives a parser for a value outside the
    // named ones.
    case BitParser::kNw2a400: break;
  }
  return std::make_unique<NW2A400ParseBit>(file_name);
}

// Null when the chip's bit report is not made from packets, so the caller has to test the result.
std::unique_ptr<ParseBit> OpenPacketParser(const ChipType& chip, const std::string& file_name) {
  const FamilyRow& row = FamilyRowOf(chip);
  if (row.bit_report != BitReport::kPackets) return nullptr;
  return OpenBitParser(row.bit_parser, file_name);
}

}  // namespace cfg
