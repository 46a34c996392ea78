/*
 * Inverts one bit in a copy of a configuration frame and turns the result into the JTAG scans that
 * write it back. FlipFrameBit finds the frame and fills a FrameRewrite, which RecordFrameWrite
 * then puts on the engine. Call the second after kOk: the other results leave the output as it
 * was. The grid itself is not changed.
 */
#include "commands/bittools/frame_rewrite.h"

#include <vector>

#include "arch/chip_type.h"
#include "config/frame/frame_address.h"
#include "config/svf/svf2vec.h"

namespace {

std::string HexWord(uint32_t w) {
  static const char kHex[] = "0123456789abcdef";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, w >>= 4) s[static_cast<size_t>(i)] = kHex[w & 0xF];
  return s;
}

}  // namespace

FrameFlipResult FlipFrameBit(const ChipType& chip, const cfg::FrameGrid& grid, uint32_t frame_word, uint32_t bit,
                             uint32_t frame_bits, FrameRewrite& out) {
  const bool nw3 = FamilyRowOf(chip).Nw3Frames();
  const cfg::FrameAddress a = cfg::FrameAddress::Decode(frame_word, nw3 ? 1 : 0);
  const int32_t sec = (nw3 || a.layout != 0) ? 0 : a.sector;
  std::vector<uint32_t> words;
  if (a.row >= 0 && static_cast<size_t>(a.row) < grid.size() && sec >= 0 &&
      static_cast<size_t>(sec) < grid[static_cast<size_t>(a.row)].size()) {
    const cfg::FrameMap& cell = grid[static_cast<size_t>(a.row)][static_cast<size_t>(sec)];
    const auto it = cell.find(a);
    if (it != cell.end()) words = it->second.words;
  }
  if (words.empty()) return FrameFlipResult::kNoFrame;
  if (bit >= frame_bits || bit / 32 >= words.size()) return FrameFlipResult::kBitPastFrame;
  // Bit 37, for example, is bit 5 of word 1.
  words[bit / 32] ^= 1u << (bit % 32);
  out.address_word = a.ToWord();
  out.scan_hex.clear();
  out.scan_hex.reserve(words.size() * 8 + 8);
  // The words 1 and 2 become "0000000200000001" before the closing word.
  for (size_t k = words.size(); k-- > 0;) out.scan_hex += HexWord(words[k]);
  out.scan_hex += "CC55AA33";
  return FrameFlipResult::kOk;
}

void RecordFrameWrite(cfg::Svf2Vec* e, uint32_t address_bits, const FrameRewrite& frame) {
  e->SirValue(8, 0x21);
  e->RunTest(15);
  e->SdrValue(address_bits, frame.address_word);
  e->RunTest(15);
  e->SirValue(8, 0x22);
  e->RunTest(15);
  // Four bits per hex digit: 81 words give 656 digits, a scan of 2624 bits.
  e->Sdr(static_cast<uint32_t>(frame.scan_hex.size() * 4), frame.scan_hex, "", "", "");
  e->RunTest(15);
}
