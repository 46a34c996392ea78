/*
 * Turns a bitstream file into rows of parallel-bus vectors: a download, a background write of
 * frames, or a read-back whose expected values come from the same file. Generate opens the row
 * stream at the bus width and picks one route, which parses the file, builds 32-bit words and cuts
 * them into bus cycles, high bits first. The routes share the row state behind PcmState: its data
 * must be filled before a cycle is written, and the continuous read-back also sets pin levels
 * there. Rows go out while parsing and checking still continue, so a late failure leaves a partial
 * stream.
 */
#include "config/vecgen/nw2_pcm_gen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "config/frame/frames2data.h"
#include "config/packet/axis_packet.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/packet/generation_parsers.h"
#include "config/frame/readback_frame_mask.h"
#include "config/vecgen/nw2_bit_checks.h"
#include "config/vecgen/nw2_tables.h"
#include "config/vecgen/pcm_vec.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Selects the parser class, the frame geometry, the order of the read-back requests and the
// turnaround counts. The three public functions differ only in this value.
enum class Gen { kA400, kNw2, kNw3 };

// Goes over the bus like any other word, so one NOOP lasts four cycles on the 8-bit bus, two on 16
// bits and one on 32.
constexpr uint32_t kNoop = 0x80000000u;
constexpr uint32_t kSyncHeader[] = {0xFFFFFFFFu, 0x000000AAu, 0x11220044u, 0xFFFFFFFFu,
                                    0xFFFFFFFFu, 0xFFFFFFFFu, 0xCC55AA33u};

// Bit 31 becomes the first character, so 0x80000000 gives a '1' and 31 zeros. Cutting the text
// from the left therefore sends the high byte first.
std::string WordBits(uint32_t w) {
  std::string s(32, '0');
  for (int b = 0; b < 32; ++b)
    if ((w >> b) & 1u) s[31 - b] = '1';
  return s;
}

struct Bus {
  uint32_t k;  // bytes per cycle
  uint32_t w;  // characters per cycle
};

// Each word as 4/k data cycles, most significant piece first.
void WriteWords(const Bus& bus, const std::vector<uint32_t>& words, const std::string* comment = nullptr) {
  PcmRowState& s = PcmState();
  for (uint32_t word : words) {
    const std::string bits = WordBits(word);
    // The width is 8, 16 or 32, so a word always splits evenly: 0xCC55AA33 leaves an 8-bit bus as
    // CC, 55, AA, 33.
    for (uint32_t at = 0; at < 32; at += bus.w) {
      s.data.assign(bits, at, bus.w);
      if (comment)
        PcmVecDataCycleComment(*comment, false, false);
      else
        PcmVecDataCycle(false, false);
    }
  }
}

void Append(std::vector<uint32_t>& out, const std::vector<uint32_t>& more) { out.insert(out.end(), more.begin(), more.end()); }
void Append(std::vector<uint32_t>& out, const cfg::PacketWords& more) { out.insert(out.end(), more.begin(), more.end()); }

void AppendSyncHeader(std::vector<uint32_t>& out) { out.insert(out.end(), std::begin(kSyncHeader), std::end(kSyncHeader)); }

// A packet with one data word. In the calls below register 1 takes a frame address and register 4
// a memory block id; op is 1 except in background programming with the CRC off, where it is 0.
std::vector<uint32_t> AxisWrite(uint32_t op, uint32_t reg, uint32_t word) {
  return cfg::AxisPacket(op, reg, 0, {word}, 0).ToWords();
}

std::vector<uint32_t> CmdWrite(uint32_t value, uint32_t op) { return cfg::MakeAxisWrite(value, op).ToWords(); }

// The first value is unsigned for the %08x of the address. A format with fewer conversions may
// leave e at its default, since printf ignores surplus arguments; text beyond 159 characters is
// cut.
std::string Format(const char* fmt, uint32_t a, int b, int c, int d, int e = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d, e);
  return buf;
}

// A bit text padded with '0' to whole bus cycles, sent cycle by cycle.
void WriteBitText(const Bus& bus, const std::string& text) {
  PcmRowState& s = PcmState();
  // Only the last piece can be short, because assign stops at the end of the text. On a 16-bit bus
  // 20 characters give one full cycle, then 4 characters followed by 12 zeros.
  for (size_t at = 0; at < text.size(); at += bus.w) {
    s.data.assign(text, at, bus.w);
    if (s.data.size() < bus.w) s.data.append(bus.w - s.data.size(), '0');
    PcmVecDataCycle(false, false);
  }
}

bool Opened(cfg::ParseBit& p, const std::string& file) {
  if (p.IsOpen()) return true;
  ReportMessage(MSG_PRG, 8002, file.c_str());
  return false;
}

// ---- plain download ----

bool PlainBitText(const Bus& bus, cfg::ParseBit& parser, bool skip_id) {
  const cfg::BitFileKind kind = parser.Kind();
  // Leaving out the id needs the parser's own filtering, and file kinds other than bit and bin
  // need its conversion, so both take the stream as one text from ReadBitText.
  if (skip_id || (kind != cfg::kBitFileBit && kind != cfg::kBitFileBin)) {
    std::string text;
    if (!parser.ReadBitText(text, skip_id)) return false;
    WriteBitText(bus, text);
    return true;
  }
  // Binary streams go through in pieces, never as one bit text.
  if (kind == cfg::kBitFileBit) parser.SkipHeaderLines(nullptr);
  PcmRowState& s = PcmState();
  std::vector<char> chunk(1 << 16);
  // Built once, on first use, so that a byte costs a copy of eight characters instead of eight bit
  // tests: 0xA5 maps to "10100101".
  static const std::array<std::array<char, 8>, 256> kByteText = [] {
    std::array<std::array<char, 8>, 256> t{};
    for (int v = 0; v < 256; ++v)
      for (int k = 0; k < 8; ++k) t[static_cast<size_t>(v)][static_cast<size_t>(k)] = (v >> (7 - k)) & 1 ? '1' : '0';
    return t;
  }();
  const size_t step = bus.k;
  for (;;) {
    const size_t n = parser.ReadChars(chunk.data(), chunk.size());
    size_t at = 0;
    for (; at + step <= n; at += step) {
      // The copies below write through an iterator, so the text must already have its full length.
      s.data.resize(bus.w);
      for (size_t b = 0; b < step; ++b)
        std::copy_n(kByteText[static_cast<unsigned char>(chunk[at + b])].data(), 8, s.data.begin() + 8 * b);
      PcmVecDataCycle(false, false);
    }
    // A short read is taken as the end of the stream. A length that is an exact multiple of 65536
    // ends with a read of 0 bytes and no remainder; otherwise up to three bytes can be left on the
    // 32-bit bus, and WriteBitText pads them with zeros.
    if (n < chunk.size()) {
      if (at < n) {
        std::string rest;
        for (size_t i = at; i < n; ++i) rest.append(kByteText[static_cast<unsigned char>(chunk[i])].data(), 8);
        WriteBitText(bus, rest);
      }
      break;
    }
    // Chunks are a multiple of 4 bytes: no piece is left over here.
  }
  return true;
}

// The ecc road: the stream's packets without AXIS (and IDCODE) packets and
// the NOOPs right behind a dropped one.
bool EccBitText(const Bus& bus, cfg::ParseBit& parser, bool no_id_check) {
  std::vector<std::string> header;
  std::vector<cfg::BitPacket> packets;
  if (!parser.ParsePackets(header, packets, false)) {
    ReportMessage(MSG_PRG, 8000, "Get Bit content error");
    return false;
  }
  std::string text;
  bool after_dropped = false;
  for (const cfg::BitPacket& p : packets) {
    const std::string name = ToLowerText(p.name);
    // The flag outlasts a whole run of NOOPs and falls at the next packet that is kept: axis,
    // noop, noop, cmd, noop comes out as cmd, noop.
    if (name == "noop" && after_dropped) continue;
    if (name == "axis" || (no_id_check && name == "idcode")) {
      after_dropped = true;
      continue;
    }
    after_dropped = false;
    for (uint32_t word : p.words) text += WordBits(word);
  }
  WriteBitText(bus, text);
  return true;
}

// KV7000 streams that lack NOOPs after some AXIS packets get them here.
bool Nw3NoopInsertion(const Bus& bus, cfg::ParseBit& parser) {
  ReportMessage(MSG_PRG, 1000, "pcm based bit, will add noop after axis packet.");
  std::vector<std::string> header;
  std::vector<cfg::BitPacket> packets;
  if (!parser.ParsePackets(header, packets, true)) {
    ReportMessage(MSG_PRG, 8000, "Get Bit content error");
    return false;
  }
  std::vector<uint32_t> words;
  for (const cfg::BitPacket& p : packets) {
    Append(words, p.words);
    // The slave is looked up from the packet's second word, so a packet with fewer than two words
    // passes through without added NOOPs.
    if (!IsEqualNoCase(p.name, "AXIS") || p.words.size() < 2) continue;
    const int32_t slave = cfg::FindAxisSlave(cfg::SplitAxisAddress(cfg::AXIS_KV7000, p.words[1]));
    uint32_t noops = 0;
    // Slave 14 gets a constant time rather than a constant count: 20 words of four cycles, 40 of
    // two or 80 of one are each 80 cycles. The other listed slaves get a fixed number of words, so
    // their wait in cycles shrinks as the bus widens.
    switch (slave) {
      case 8: noops = 10; break;
      case 13: noops = 62; break;
      case 14: noops = bus.k == 1 ? 20 : bus.k == 2 ? 40 : 80; break;
      case 15: noops = 10; break;
      case 16: noops = 100; break;
      default: break;
    }
    words.insert(words.end(), noops, kNoop);
  }
  WriteWords(bus, words);
  return true;
}

// ---- background programming (NW2A400 generator only) ----

bool MaskUsable(const std::string& file, const std::string& mask_file, cfg::FrameGrid& mask_grid) {
  cfg::NW2A400ParseBit mask(mask_file);
  if (!mask.IsOpen()) return false;
  cfg::BitHeaderMap mh, bh;
  if (!mask.ReadHeader(mh)) return false;
  cfg::NW2A400ParseBit bit(file);
  if (!bit.IsOpen() || !bit.ReadHeader(bh)) return false;
  // The mask belongs to the bitstream only if both headers carry the same non-empty "Global CRC".
  // Any failure here just means programming without a mask; it does not stop the run.
  const auto m = mh.find("Global CRC");
  const auto b = bh.find("Global CRC");
  if (m == mh.end() || m->second.empty() || b == bh.end() || m->second != b->second) return false;
  // The frames are read through a new parser, separate from the one already used for the header.
  cfg::NW2A400ParseBit fresh(mask_file);
  return fresh.GetFrameData(mask_grid);
}

// True only when exactly 80 words are all ones. A null record, which stands for a frame with no
// mask entry, gives false and so makes the caller skip the frame.
bool AllOnes80(const cfg::FrameRecord* f) {
  if (!f) return false;
  return std::count(f->words.begin(), f->words.end(), 0xFFFFFFFFu) == 80;
}

// Sends the sync header first, then collects the frame writes of all sectors in one word list and
// sends that at the end. A parse or geometry failure in between thus leaves only the opening rows.
bool BackgroundProgram(const Bus& bus, const Nw2PcmArgs& a, const ChipType& chip) {
  const uint32_t op = a.crc_off ? 0 : 1;
  PcmVecPause(10000);
  PcmVecSwitchToWrite(0);
  std::vector<uint32_t> head;
  AppendSyncHeader(head);
  head.push_back(kNoop);
  head.push_back(kNoop);
  if (a.erase_done) {
    Append(head, cfg::AxisPacket(op, 3, 0, {9}, 0).ToWords());
    head.push_back(kNoop);
    head.push_back(kNoop);
  }
  WriteWords(bus, head);

  std::string mask_file = a.file;
  ToMaskFileName(mask_file);
  cfg::FrameGrid mask_grid;
  const bool use_mask = MaskUsable(a.file, mask_file, mask_grid);
  if (use_mask) ReportMessage(MSG_PRG, 2508, mask_file.c_str());

  cfg::NW2A400ParseBit parser(a.file);
  cfg::FrameGrid grid;
  if (!Opened(parser, a.file) || !parser.GetFrameData(grid)) return false;
  std::unique_ptr<cfg::Frames2Data> geo = cfg::CreateFrames2Data(chip);
  if (!geo) return false;

  std::vector<uint32_t> words;
  Append(words, CmdWrite(1, op));
  words.push_back(kNoop);
  const uint32_t dsr = cfg::AxisHeaderToWord(cfg::MakeAxisHeader(op, 2, 1, 1));
  for (uint32_t r = 0; r < geo->Rows() && r < grid.size(); ++r) {
    for (uint32_t s = 0; s < geo->Sectors() && s < grid[r].size(); ++s) {
      const cfg::FrameMap& list = grid[r][s];
      if (list.empty()) {
        words.insert(words.end(), 20, kNoop);
        continue;
      }
      // Only the first address comes from the file; later ones are stepped by the geometry. The
      // step and the mask index must therefore advance for skipped frames too, or the following
      // frames would get the wrong address or mask.
      cfg::FrameAddress at = list.begin()->first;
      std::vector<const cfg::FrameRecord*> masks;
      if (use_mask && r < mask_grid.size() && s < mask_grid[r].size())
        for (const auto& m : mask_grid[r][s]) masks.push_back(&m.second);
      size_t index = 0;
      bool first = true;
      for (const auto& entry : list) {
        // Frames past the end of the mask's list have no mask frame: they
        // are skipped like frames whose mask frame says so.
        const bool skip = use_mask && !AllOnes80(index < masks.size() ? masks[index] : nullptr);
        ++index;
        if (!skip) {
          Append(words, AxisWrite(op, 1, at.ToWord()));
          words.push_back(dsr);
          // Marks the first data word; the word just before it is the packet header, which the
          // first checksum also needs.
          const size_t from = words.size();
          Append(words, entry.second.words);
          if (op == 1) {
            // The first frame written in a sector has its header in the CRC, later ones do not.
            // With 80 data words starting at index 100, the first CRC covers the 81 words 99 to
            // 179, a later one only 100 to 179.
            words.push_back(first ? CalcWordsCrc32(&words[from - 1], words.size() - from + 1)
                                  : CalcWordsCrc32(&words[from], words.size() - from));
          } else {
            // Fills the place of the CRC, so a frame takes the same number of words with or
            // without it.
            words.push_back(kNoop);
          }
          words.insert(words.end(), 8, kNoop);
          first = false;
        }
        geo->NextFrameAddr(at);
      }
      words.insert(words.end(), 20, kNoop);
    }
  }
  Append(words, CmdWrite(0, op));
  words.push_back(kNoop);
  Append(words, CmdWrite(5, op));
  words.push_back(kNoop);
  WriteWords(bus, words);
  return true;
}

// ---- read-back verify ----

struct RowsSectors {
  uint32_t rows, sectors;
};

// The limits for kNw2 and kNw3 are fixed here, while kA400 takes them from the chip's family row.
// Readback also stops at the size of the parsed grid, so a larger extent does no harm.
RowsSectors ReadbackExtent(Gen g, const ChipType& chip) {
  if (g == Gen::kNw2) return {4, 2};
  if (g == Gen::kNw3) return {5, 1};
  const Nw2DieExtent e = Nw2ReadbackExtent(chip);
  return {e.rows, e.sectors};
}

// Expected word bits of a frame word, with the NW2P100 mask applied.
std::string ExpectedWord(uint32_t word, size_t index, const std::string* mask_hex) {
  std::string bits = WordBits(word);
  // The mask is hex text with word 0 at its right end: of 24 digits, word 0 uses the last eight
  // and word 2 the first eight. A '0' bit turns into 'X'; a mask too short for this index leaves
  // the word fully compared.
  if (mask_hex && mask_hex->size() >= 8 * (index + 1)) {
    const std::string m = HexToBin(mask_hex->substr(mask_hex->size() - 8 * (index + 1), 8));
    for (size_t i = 0; i < 32 && i < m.size(); ++i)
      if (m[i] == '0') bits[i] = 'X';
  }
  return bits;
}

void SetZeroBus(const Bus& bus) { PcmState().data.assign(bus.w, '0'); }

// Parses the register packets first, because the opening words depend on whether the bitstream
// holds a done command. Then it requests frames, by whole sector or one by one, writes the
// expected data, optionally adds the memory blocks, and closes with a fixed tail.
bool Readback(Gen g, const Bus& bus, const Nw2PcmArgs& a, const ChipType& chip) {
  std::unique_ptr<cfg::ParseBit> parser;
  if (g == Gen::kNw2)
    parser = std::make_unique<cfg::NW2ParseBit>(a.file);
  else if (g == Gen::kNw3)
    parser = std::make_unique<cfg::NW3ParseBit>(a.file);
  else
    parser = std::make_unique<cfg::NW2A400ParseBit>(a.file);
  std::vector<cfg::RegPacket> packets;
  if (!parser->IsOpen() || !parser->GetRegPackets(packets)) {
    ReportMessage(MSG_PRG, 8000, "Get bitstream commands error");
    return false;
  }
  bool done = false;
  // A command write whose first data word is 5 counts as done, wherever it stands in the stream.
  for (const cfg::RegPacket& p : packets)
    if (p.reg == cfg::PKT_CMD && !p.data.empty() && p.data[0] == 5) done = true;
  if (done) ReportMessage(MSG_PRG, 1000, "Find done frame in bitstream, will add sync word at header");

  PcmRowState& st = PcmState();
  PcmVecPause(10000);
  PcmVecSwitchToWrite(0);
  std::vector<uint32_t> head;
  if (done) {
    // This single word is also the last one of the full sync header that the other generations
    // send.
    if (g == Gen::kNw2)
      head.push_back(0xCC55AA33u);
    else
      AppendSyncHeader(head);
  }
  head.push_back(kNoop);
  head.push_back(kNoop);
  if (a.erase_done) {
    Append(head, CmdWrite(9, 1));
    head.push_back(kNoop);
    head.push_back(kNoop);
  }
  WriteWords(bus, head);

  cfg::FrameGrid grid;
  if (!parser->GetFrameData(grid)) return false;

  const FamilyRow& row = FamilyRowOf(chip);
  const bool masked = g == Gen::kA400 && row.readback_frame_mask;
  std::unique_ptr<cfg::Frames2Data> geo;
  if (a.cont) {
    if (g == Gen::kNw2)
      geo = std::make_unique<cfg::Nw2FrameData>();
    else if (g == Gen::kNw3)
      geo = std::make_unique<cfg::KV7000FrameData>();
    else
      geo = cfg::CreateFrames2Data(chip);
    if (!geo) return false;
  }
  const RowsSectors ext = ReadbackExtent(g, chip);
  uint32_t e = 0;
  // Rows and sectors that the frame table lacks are not visited.
  for (uint32_t r = 0; r < ext.rows && r < grid.size(); ++r) {
    for (uint32_t s = 0; s < ext.sectors && s < grid[r].size(); ++s) {
      const cfg::FrameMap& list = grid[r][s];
      if (a.cont) {
        // The request asks for the geometry's frame count, but the expected rows below come from
        // the frames in the file. The two counts must agree for the vectors to line up with the
        // data.
        const int32_t n = geo->GetFrameCount(r, s);
        const cfg::FrameAddress base = g == Gen::kNw3 ? cfg::FrameAddress(0, static_cast<int32_t>(r), 0, 0, 1)
                                                      : cfg::FrameAddress(static_cast<int32_t>(r),
                                                                          static_cast<int32_t>(s), 0, 0, 0);
        const uint32_t addr = base.ToWord();
        std::vector<uint32_t> req;
        const std::vector<uint32_t> asr = AxisWrite(1, 1, addr);
        // The order matters per generation: kNw2 sends the address before command 2, the others
        // send the command first. The single-frame branch below keeps the same order.
        if (g == Gen::kNw2) {
          Append(req, asr);
          req.push_back(kNoop);
          Append(req, CmdWrite(2, 1));
          req.push_back(kNoop);
        } else {
          Append(req, CmdWrite(2, 1));
          req.push_back(kNoop);
          Append(req, asr);
          req.push_back(kNoop);
        }
        req.push_back(cfg::AxisHeaderToWord(cfg::MakeAxisHeader(2, 2, 1, static_cast<uint32_t>(n))));
        // 4 / k is the number of cycles that one word takes: 4, 2 or 1.
        PcmVecSwitchToWrite(4 / bus.k);
        if (g == Gen::kNw2) {
          WriteWords(bus, req);
        } else {
          const std::string c =
              g == Gen::kNw3
                  ? Format("//Readback dsr: addr 0x%08x,  type %d, row %d, total frame %d", addr, 0, static_cast<int>(r), n)
                  : Format("//Readback dsr: addr 0x%08x,  row %d, sec %d, total frame %d", addr, static_cast<int>(r),
                           static_cast<int>(s), n);
          WriteWords(bus, req, &c);
        }
        if (g == Gen::kNw2)
          PcmVecSwitchToRead(1, bus.k == 1 ? 48 : 44, true);
        else
          PcmVecSwitchToRead(1, 32, true);
        size_t j = 0;
        for (const auto& entry : list) {
          ++j;
          const std::string f = "//Read DSR Frame Count" + std::to_string(j);
          const std::string mask = masked ? GetReadbackFrameMask(entry.first) : std::string();
          for (size_t i = 0; i < entry.second.words.size(); ++i) {
            const std::string bits = ExpectedWord(entry.second.words[i], i, masked ? &mask : nullptr);
            for (uint32_t at = 0; at < 32; at += bus.w) {
              st.data.assign(bits, at, bus.w);
              if (g == Gen::kNw2)
                PcmVecDataCycle(true, false);
              else
                PcmVecDataCycleComment(f, true, false);
            }
          }
          st.third = '1';
          // After the last frame of the sector the bus is handed back. csn goes to '1' one cycle
          // before rdwr drops to '0' and returns to '0' only after that, so the direction changes
          // while csn is high.
          if (j == list.size()) {
            SetZeroBus(bus);
            PcmVecControlRow('0');
            PcmVecDataCycle(false, false);
            if (bus.k == 1) {
              PcmVecDataCycle(false, false);
              PcmVecDataCycle(false, false);
            }
            st.csn = '1';
            PcmVecDataCycle(false, false);
            st.rdwr = '0';
            PcmVecDataCycle(false, false);
            st.csn = '0';
          } else {
            // Cycles between two frames of one continuous read, with the bus at zero and third at
            // '1'. The count depends on generation and width; a wrong one would shift every later
            // frame of the sector against its expected data.
            const int between = g == Gen::kNw2 ? (bus.k == 1 ? 24 : bus.k == 2 ? 26 : 27) : (bus.k == 4 ? 21 : 20);
            for (int c = 0; c < between; ++c) {
              SetZeroBus(bus);
              PcmVecDataCycle(false, true);
            }
            st.third = '0';
          }
        }
        continue;
      }
      for (const auto& entry : list) {
        const cfg::FrameAddress& fa = entry.first;
        const uint32_t addr = fa.ToWord();
        // A selected address limits the read to that one frame, for kNw2 only. The continuous
        // branch above does not look at the selection.
        if (g == Gen::kNw2 && a.selection.given && addr != a.selection.word) continue;
        std::vector<uint32_t> req;
        const std::vector<uint32_t> asr = AxisWrite(1, 1, addr);
        if (g == Gen::kNw2) {
          Append(req, asr);
          req.push_back(kNoop);
          Append(req, CmdWrite(2, 1));
          req.push_back(kNoop);
        } else {
          Append(req, CmdWrite(2, 1));
          req.push_back(kNoop);
          Append(req, asr);
          req.push_back(kNoop);
        }
        req.push_back(cfg::AxisHeaderToWord(cfg::MakeAxisHeader(2, 2, 1, 1)));
        // Only kA400 honours the caller's frame_end_delay, and -1 means not given; otherwise the
        // one-word cycle count applies.
        PcmVecSwitchToWrite(g == Gen::kA400 && a.frame_end_delay != -1 ? static_cast<uint32_t>(a.frame_end_delay)
                                                                      : 4 / bus.k);
        const std::string c =
            g == Gen::kNw3
                ? Format("//Readback dsr: addr 0x%08x,  type %d, row %d, column %d, minor %d", addr, fa.type, fa.row,
                         fa.column, fa.minor)
                : Format("//Readback dsr: addr 0x%08x,  row %d, sec %d, column %d, minor %d", addr, fa.row,
                         fa.layout == 1 ? 0 : fa.sector, fa.column, fa.minor);
        WriteWords(bus, req, &c);
        // e is still 0 for the first frame and holds the pad for later ones. On kNw2 with an 8-bit
        // bus the second argument is thus 10 once and 12 from then on. Only kA400 adds a.delay,
        // and kNw3 ignores set_delay.
        if (g == Gen::kA400)
          PcmVecSwitchToRead(static_cast<uint32_t>(a.set_delay), static_cast<uint32_t>(a.delay + static_cast<int>(e) + 10),
                             false);
        else if (g == Gen::kNw2)
          PcmVecSwitchToRead(static_cast<uint32_t>(a.set_delay), e + 10, false);
        else
          PcmVecSwitchToRead(32, e + 30, false);
        // Set after its use above, so the pad starts with the second frame, and it carries over
        // from one sector to the next. The 32-bit bus has none.
        e = bus.k == 4 ? 0 : g == Gen::kA400 ? static_cast<uint32_t>(row.pcm_turnaround_pad) : 2;
        const std::string mask = masked ? GetReadbackFrameMask(fa) : std::string();
        for (size_t i = 0; i < entry.second.words.size(); ++i) {
          const std::string bits = ExpectedWord(entry.second.words[i], i, masked ? &mask : nullptr);
          for (uint32_t at = 0; at < 32; at += bus.w) {
            const std::string piece = bits.substr(at, bus.w);
            st.data = piece;
            std::string d = " // Read DSR Frame Dwords " + std::to_string(i);
            if (g != Gen::kNw3) {
              // A masked piece holds 'X', which has no hex digit, so its comment shows the bits as
              // they are.
              const bool has_x = piece.find_first_of("xX") != std::string::npos;
              d += " " + (g == Gen::kA400 && has_x ? piece : BinStrToHexStr(piece));
            }
            PcmVecDataCycleComment(d, true, false);
          }
        }
      }
    }
  }

  if (a.eram_verify) {
    cfg::EmbBlockMap blocks;
    if (!parser->GetEmbData(blocks)) return false;
    for (const auto& blk : blocks) {
      const uint32_t id = blk.first;
      std::vector<uint32_t> req;
      // kNw2 writes the block id to a register and then sends the read header. The others put the
      // header first, followed by a device-specific address and the id. Both ask for 1024 words.
      if (g == Gen::kNw2) {
        Append(req, AxisWrite(1, 4, id));
        req.push_back(kNoop);
        req.push_back(cfg::AxisHeaderToWord(cfg::MakeAxisHeader(2, 5, 0, 1024)));
      } else {
        const uint32_t device = g == Gen::kNw3 ? cfg::GetAxisDevice(a.chip_name) : cfg::GetAxisDevice(chip);
        req.push_back(cfg::AxisHeaderToWord(cfg::MakeAxisHeader(2, 27, 0, 1024)));
        req.push_back(cfg::AxisAddrToWord(cfg::MakeAxisAddress(device, 1, cfg::MODEL_ERAM, -1, -1, 0, false)));
        req.push_back(id);
      }
      PcmVecSwitchToWrite(bus.k == 4 ? 1 : 4);
      WriteWords(bus, req);
      // The test looks at bits 9 to 13 of the id alone: 0xC05 masks to 0xC00 and gives 18, while
      // 0xE00 stays 0xE00 and gives 16.
      const uint32_t m = g == Gen::kA400 && (id & 0x3E00u) == 0xC00u ? 18 : 16;
      PcmVecSwitchToRead(16, m, false);
      for (uint32_t word : blk.second) {
        const std::string bits = WordBits(word);
        for (uint32_t at = 0; at < 32; at += bus.w) {
          st.data.assign(bits, at, bus.w);
          PcmVecDataCycle(true, false);
        }
      }
    }
  }

  PcmVecSwitchToWrite(1);
  // Sent even if no frame was visited. It comes to 403 words, which is 1612 cycles on the 8-bit
  // bus.
  std::vector<uint32_t> tail(200, kNoop);
  tail.push_back(0x90300002u);
  tail.push_back(0x00000005u);
  tail.push_back(0x1655E833u);
  tail.insert(tail.end(), 200, kNoop);
  WriteWords(bus, tail);
  return true;
}

bool Generate(Gen g, const Nw2PcmArgs& a, const ChipType& chip) {
  const Bus bus{PcmBusBytes(a.mode), 8 * PcmBusBytes(a.mode)};
  PcmVecBegin(bus.w);
  // The order of these tests sets the priority: verify wins over background programming, and that
  // over ecc. For generations that lack a route its flag is ignored and the download goes on.
  if (a.verify) return Readback(g, bus, a, chip);
  if (g == Gen::kA400 && a.bg_program) return BackgroundProgram(bus, a, chip);
  std::unique_ptr<cfg::ParseBit> parser;
  if (g == Gen::kNw2)
    parser = std::make_unique<cfg::NW2ParseBit>(a.file);
  else if (g == Gen::kNw3)
    parser = std::make_unique<cfg::NW3ParseBit>(a.file);
  else
    parser = std::make_unique<cfg::NW2A400ParseBit>(a.file);
  if (!Opened(*parser, a.file)) return false;
  if (g == Gen::kA400 && a.ecc) return EccBitText(bus, *parser, a.no_id_check);
  // The check takes the file name rather than the parser, which is then handed on for parsing the
  // packets.
  if (g == Gen::kNw3 && HasAxisWithoutNoop(a.file)) return Nw3NoopInsertion(bus, *parser);
  return PlainBitText(bus, *parser, a.no_id_check);
}

}  // namespace

// Case is ignored. Each result divides 4, which the splitting of words and of the 65536-byte
// chunks relies on.
uint32_t PcmBusBytes(const std::string& mode) {
  if (IsEqualNoCase(mode, "pcmx8")) return 1;
  if (IsEqualNoCase(mode, "pcmx16")) return 2;
  return 4;
}

bool GenPcmVecNw2A400(const Nw2PcmArgs& a, const ChipType& chip) { return Generate(Gen::kA400, a, chip); }
bool GenPcmVecNw2(const Nw2PcmArgs& a, const ChipType& chip) { return Generate(Gen::kNw2, a, chip); }
bool GenPcmVecNw3(const Nw2PcmArgs& a, const ChipType& chip) { return Generate(Gen::kNw3, a, chip); }
