// The data walks of the older families' JTAG configuration and read-back
// modes: each bitstream command becomes its instruction and data scans,
// each configuration frame one data scan (download) or one compared read
// (read-back).  The mode driver wraps them in its reset, instruction and
// wait steps.
//
// A line too short for the fields a walk reads from it is skipped with
// PRG-8000, never read past its end; so are don't-care entries and the
// KV4030 manufacturing step that name frames a short frame list lacks.
#include <algorithm>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/cfgreg/config_regs.h"
#include "config/frame/frame_geometry.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/vecgen.h"
#include "config/vecgen/vecgen_helpers.h"
#include "ui/message.h"

namespace BIT2VEC {
namespace {

// The bytes CC 55 AA 33. As a line of its own the word is filler; in the download it is also
// appended to each frame scan.
constexpr char kSyncWord[] = "11001100010101011010101000110011";
constexpr char kPattern[] = "11101110";
constexpr size_t kCommandBits = 32;
constexpr size_t kWordEnd = 64;          // command word and first data word
constexpr size_t kTrim6dTail = 48;       // bits of a 0x6D line after its data
constexpr size_t kEmbBits = 9216;        // embedded-memory block of a 0x6D command
// Used twice: as the number of frames read before the manufacturing step and as the length of the
// zero scan inside that step. Changing it changes both.
constexpr size_t kKv4030SplitFrame = 398;

// Highest bit first: 0x06 is shifted as "00000110".
void IR(uint32_t code) {
  std::string bits(8, '0');
  for (int b = 0; b < 8; ++b) bits[static_cast<size_t>(7 - b)] = (code >> b) & 1 ? '1' : '0';
  ShiftIR(bits, "TDI", "", "TDO");
}
void DR(const std::string& bits) { ShiftDR(bits, "TDI", "", "TDO"); }
void PosDR(const std::string& bits) { ShiftDRPos(bits, "RTDI", "", "TDO"); }
void W(int n) { RunTest(n); }

// True for an empty line, so callers check the length first.
bool AllOf(const BitLine& l, char c) {
  for (size_t i = 0; i < l.size(); ++i)
    if (l[i] != c) return false;
  return true;
}
bool Equals(const BitLine& l, const char* text, size_t n) {
  if (l.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (l[i] != text[i]) return false;
  return true;
}
bool IsPatternLine(const BitLine& l) {
  if (l.size() != 128) return false;
  for (size_t i = 0; i < 128; ++i)
    if (l[i] != kPattern[i % 8]) return false;
  return true;
}

// Lines walked past without effect; `single_pattern` also skips the lone
// eight-character pattern.
bool IsFiller(const BitLine& l, bool single_pattern) {
  if (l.empty()) return true;
  // The length picks the comparison: a 128-bit line is filler when it is all ones or sixteen
  // copies of the eight-character pattern.
  if (l.size() == 128) return AllOf(l, '1') || IsPatternLine(l);
  if (l.size() == 32) return Equals(l, kSyncWord, 32);
  return single_pattern && Equals(l, kPattern, 8);
}
// Ends a run of frames in all three walks.
bool IsResetLine(const BitLine& l) { return l.size() == 120 && AllOf(l, '0'); }

// Reads n characters, highest bit first; anything but '1' counts as 0, so "0110" gives 6. There is
// no length check here, so callers must have proved pos + n characters with Holds, and n must not
// exceed 32.
uint32_t Field(const BitLine& l, size_t pos, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 1) | (l[pos + i] == '1' ? 1u : 0u);
  return v;
}
// Character 0 is left out: "01110000" and "11110000" both give 0x70. Needs 8 characters.
uint32_t CodeOf(const BitLine& l) { return Field(l, 1, 7); }
// Characters 12 to 31 of the command word, so the line needs 32.
uint32_t WordCountOf(const BitLine& l) { return Field(l, 12, 20); }

// False, with PRG-8000, when line `number` holds fewer than `need` bits.
bool Holds(const char* tag, size_t number, const BitLine& l, size_t need, const char* what) {
  // Line numbers in the message start at 1, as the walks count before they look at a line.
  if (l.size() >= need) return true;
  const std::string text = std::string(tag) + " line " + std::to_string(number) + " holds " +
                           std::to_string(l.size()) + " bits, fewer than the " + std::to_string(need) + " of " + what +
                           "; the line is skipped.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

int LongWait(const ChipType& chip) { return FamilyRowOf(chip).long_wait; }

// ---------------------------------------------------------------- download

constexpr const char* kJtagTag = "BIT2VEC::JtagBitstream:";

// One command line of the download walk; `frames` is switched by it.
void JtagCommand(const BitLine& l, size_t number, const ChipType& chip, bool& frames, const int long_wait) {
  // Turns one command line into scans, or into nothing when its code is not handled. The caller
  // has checked for 8 characters only, so each case that reads further checks again. 0x6C switches
  // the caller to frame lines and 0x77 switches it back.
  const uint32_t code = CodeOf(l);
  // The common form: instruction, the 32 characters after the command word, wait. A 0x70 line, for
  // example, sends instruction 0x06, then characters 32 to 63, then waits 3.
  auto word = [&](uint32_t instr, int wait) {
    if (!Holds(kJtagTag, number, l, kWordEnd, "a command word and its data word")) return;
    IR(instr);
    DR(l.Substr(kCommandBits, 32));
    W(wait);
  };
  switch (code) {
    case 0x70: return word(0x06, 3);
    case 0x71: IR(0x35); W(long_wait); return;
    case 0x47: return word(0x14, long_wait);
    case 0x7F: IR(0xFF); W(15); return;
    case 0x77: IR(0x34); W(15); frames = false; return;
    // Known codes that need no scan.
    case 0x60: case 0x48: return;
    case 0x42: return word(0x11, 3);
    case 0x5F: return word(0x9F, 3);
    case 0x4B: return word(0x77, 3);
    case 0x4C: return word(0x7B, 3);
    case 0x4E: return word(0x8D, 3);
    case 0x4D: return word(0x8C, 3);
    case 0x4F: return word(0x29, 3);
    case 0x41: return word(0x10, 3);
    case 0x44: return word(0x13, 3);
    case 0x43: return word(0x12, 3);
    case 0x6C:
      if (const uint32_t words = FamilyRowOf(chip).frame_start_words) {
        if (!Holds(kJtagTag, number, l, kCommandBits, "a command word")) return;
        // In a family with a fixed word count, a 0x6C line with another count starts no frames and
        // sends nothing. A family whose count is 0 accepts every 0x6C line.
        if (WordCountOf(l) != words) return;
      }
      IR(0x37);
      W(15);
      frames = true;
      return;
    case 0x6D: {
      if (!Holds(kJtagTag, number, l, kCommandBits + kTrim6dTail, "a 0x6D command")) return;
      IR(0x44);
      W(15);
      // The last 11 characters of the command word.
      PosDR(l.Substr(21, 11));
      W(15);
      IR(0x42);
      W(15);
      // What lies between the command word and the 48-bit tail: a line of 9296 characters gives
      // 9216. The check above guarantees 80 characters, so the subtraction cannot wrap below zero.
      PosDR(l.Substr(kCommandBits, l.size() - kTrim6dTail - kCommandBits));
      W(15);
      return;
    }
    default:
      break;
  }
  // Must come before the general rule below, which would send only 32 data characters for 0x50.
  // Families with a width of 0 do use that rule.
  const size_t wide = static_cast<size_t>(FamilyRowOf(chip).wide_0x50_bits);
  if (code == 0x50 && wide != 0) {
    if (!Holds(kJtagTag, number, l, kCommandBits + wide, "a 0x50 command of this device")) return;
    IR(0x90);
    DR(l.Substr(kCommandBits, wide));
    W(3);
    return;
  }
  // The instruction is the code plus 0x40, so 0x53 goes out as 0x93. 0x5F, handled in the switch,
  // follows the same pattern; other codes send nothing.
  if (code >= 0x50 && code <= 0x5E) word(code + 0x40, 3);
}

// The data scan of one frame: its whole bytes last byte first (each byte's
// characters in order), then the sync word, which is therefore shifted
// first.
std::string FrameScanText(const BitLine& l, uint32_t frame_bits) {
  const std::string frame = l.Substr(0, frame_bits);
  // Characters beyond the last whole byte are dropped. A 2288-bit frame is 286 bytes and gives a
  // scan of 2320 characters with the sync word.
  const size_t bytes = frame.size() / 8;
  std::string text;
  text.reserve(bytes * 8 + 32);
  for (size_t b = bytes; b-- > 0;) text.append(frame, b * 8, 8);
  text += kSyncWord;
  return text;
}

// ---------------------------------------------------------------- read-back

constexpr const char* kReadTag = "BIT2VEC::ReadBack:";
constexpr const char* kEmbTag = "BIT2VEC::ReadBackEMB:";

// Codes that carry register settings, not frames. 0x57 is not among them. ReadBackEMB repeats the
// list, with 0x42 and 0x43 tested separately.
bool IsRegisterCode(uint32_t c) {
  switch (c) {
    case 0x70: case 0x71: case 0x42: case 0x43: case 0x5F: case 0x4B: case 0x4C:
    case 0x4D: case 0x4E: case 0x4F: case 0x60:
      return true;
    default:
      return (c >= 0x50 && c <= 0x56) || (c >= 0x58 && c <= 0x5E);
  }
}

// Character 6 of the reversed first data word of a 0x42 line (bit 6 of the
// word): the cfg_disram_msk setting.
char DisramMaskBit(const BitLine& l) { return l[kWordEnd - 1 - 6]; }

// The frames of bitstream (or mask) lines as ReadBack takes them.
struct FramePass {
  std::vector<std::string> frames;
};

void CollectFrames(const BitLines& lines, uint32_t frame_bits, uint32_t frame_count, const ChipType& chip,
                   bool is_mask, bool& disram, FramePass& out) {
  // Walks the lines with one switch, on between a frame-start command and the end of the frames,
  // and stores what lies between. ReadBack calls it for the bitstream first and then for the mask,
  // because the mask pass compares its setting with the disram value that the first pass found.
  bool frames = false;
  uint32_t counted = 0;
  size_t number = 0;
  for (const BitLine& raw : lines) {
    ++number;
    const BitLine l = DataPart(raw);
    if (IsFiller(l, FamilyRowOf(chip).short_filler)) continue;
    if (IsResetLine(l)) {
      frames = false;
      continue;
    }
    if (!Holds(kReadTag, number, l, 8, "a command code")) continue;
    const uint32_t code = CodeOf(l);
    // In the bitstream this test applies only outside the frames, so frame data that happens to
    // begin with 01000010 is stored and not taken for a 0x42 command.
    if ((!frames || is_mask) && IsRegisterCode(code)) {
      if (code != 0x42) continue;
      if (!Holds(kReadTag, number, l, kWordEnd, "a command word and its data word")) continue;
      const bool set = DisramMaskBit(l) == '1';
      if (!is_mask) {
        // One 0x42 line with the bit set is enough.
        disram = disram || set;
      } else if (set != disram) {
        // The difference is only reported; the pass goes on.
        ReportMessage(MSG_PRG, 8001, kReadTag, "bit file and bmk file cfg_disram_msk setting is different");
      }
      continue;
    }
    if (code == 0x7F || code == 0x60) continue;
    if (code == 0x77 || code == 0x6D) {
      frames = false;
      continue;
    }
    if (code == 0x6C && !frames) {
      // The same frame-start rule as in JtagCommand, so that read-back and download agree on where
      // frames begin.
      if (const uint32_t words = FamilyRowOf(chip).frame_start_words) {
        if (!Holds(kReadTag, number, l, kCommandBits, "a command word")) continue;
        if (WordCountOf(l) != words) continue;
      }
      frames = true;
      continue;
    }
    if (!frames) continue;
    // A short line is neither stored nor counted, so the frames after it move up one place in the
    // list.
    if (!Holds(kReadTag, number, l, frame_bits, "a frame")) continue;
    out.frames.push_back(l.Substr(0, frame_bits));
    // After the device's last frame the lines are commands again, even without a reset line or
    // 0x77.
    if (++counted == frame_count) frames = false;
  }
}

struct DontCare {
  std::vector<int> frames;  // empty: every frame
  std::vector<std::pair<int, int>> bits;
};

// Rows add up and both ends of a range count. KV4030 frame 212 stands in the first two rows, so
// its characters 4 to 225 and 2502 to 2615 are ignored. The chip tests come first, so a KV4030 or
// TR8 chip does not reach the tables chosen by frame length.
std::vector<DontCare> DontCareTable(const ChipType& chip, uint32_t frame_bits) {
  if (chip.is_kv4030)
    return {{{0, 1, 2, 212, 213, 396, 397, 398, 399, 400, 672, 673, 918, 919, 1195, 1196, 1197}, {{4, 9}, {2610, 2615}}},
            {{212, 213}, {{10, 225}, {2502, 2609}}},
            {{672, 673}, {{118, 387}, {2502, 2555}}},
            {{918, 919}, {{10, 873}, {2502, 2609}}}};
  if (chip.is_tr8)
    return {{{0, 1, 2, 274, 275, 520, 521, 766, 767, 1043, 1044, 1045}, {{0, 5}, {2282, 2287}}},
            {{274, 275}, {{6, 167}}},
            {{520, 521}, {{114, 1031}, {1148, 2227}}},
            {{766, 767}, {{6, 653}}}};
  if (frame_bits == 2288) return {{{}, {{0, 5}, {2282, 2287}}}};
  if (frame_bits == 1648) return {{{}, {{0, 13}, {1642, 1647}}}};
  return {};
}

// The family's don't-care bits of the expected frames become 'X'.
void MarkDontCare(const ChipType& chip, uint32_t frame_bits, std::vector<std::string>& expected) {
  // Highest listed frame that the bitstream lacks, kept so that one message covers them all. With
  // 1000 KV4030 frames it ends as 1197.
  int missing = -1;
  auto mark = [&](std::string& f, const std::vector<std::pair<int, int>>& bits) {
    for (const auto& [from, to] : bits)
      for (int j = from; j <= to && static_cast<size_t>(j) < f.size(); ++j) f[static_cast<size_t>(j)] = 'X';
  };
  for (const DontCare& row : DontCareTable(chip, frame_bits)) {
    if (row.frames.empty()) {
      for (std::string& f : expected) mark(f, row.bits);
      continue;
    }
    for (int i : row.frames) {
      if (static_cast<size_t>(i) >= expected.size()) {
        missing = std::max(missing, i);
        continue;
      }
      mark(expected[static_cast<size_t>(i)], row.bits);
    }
  }
  if (missing >= 0) {
    const std::string text = std::string(kReadTag) + " the bitstream holds " + std::to_string(expected.size()) +
                             " frames; the don't-care bits of frames up to " + std::to_string(missing) +
                             " that it lacks are skipped.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
  }
}

// Runs between frames 397 and 398 of a KV4030-style read-back. It sends the manufacturing register
// with character 33 set, then gives instructions 0x35 and 0x38 again, the pair that the mode
// driver sent before the walk, so that reading can go on with the remaining frames.
void ManufacturingStep(const ChipType& chip) {
  cfg::ConfigReg* reg = GetKv4030ConfigReg(chip);
  if (!reg) reg = configRegKV4030();
  std::string v;
  if (reg) reg->GetRegValue(cfg::REG_MFG, v);
  if (v.size() == 64) v[33] = '1';
  IR(0x80);
  W(15);
  DR(v);
  IR(0x35);
  W(5);
  IR(0x3A);
  W(5);
  DR(std::string(kKv4030SplitFrame, '0'));
  W(5);
  IR(0x38);
  W(LongWait(chip));
}

}  // namespace

// Walks the lines in file order in one of two states: commands go to JtagCommand, which may switch
// to frames, and frame lines become data scans. The frame length is the caller's; the geometry
// lookup only supplies the frame count.
void JtagBitstream(const BitLines& lines, uint32_t frame_bits, const ChipType& chip) {
  uint32_t frame_count = 0, die_bits = 0;
  if (!GetFrameGeometry(chip, frame_count, die_bits, kJtagTag)) return;
  const int long_wait = LongWait(chip);
  bool frames = false;
  size_t number = 0;
  uint32_t sent = 0;
  for (const BitLine& raw : lines) {
    ++number;
    const BitLine l = DataPart(raw);
    // Tested before the frame state, so filler between frames is neither sent nor counted.
    if (IsFiller(l, FamilyRowOf(chip).short_filler)) continue;
    if (IsResetLine(l)) {
      frames = false;
      continue;
    }
    if (frames) {
      if (!Holds(kJtagTag, number, l, frame_bits, "a frame")) continue;
      ShiftDR(FrameScanText(l, frame_bits), "TDI", "", "RTDO");
      W(long_wait);
      // The count closes the frame state, so the lines after the last frame are read as commands.
      if (++sent == frame_count) frames = false;
      continue;
    }
    if (!Holds(kJtagTag, number, l, 8, "a command code")) continue;
    JtagCommand(l, number, chip, frames, long_wait);
  }
  // The first number counts every line walked, filler and skipped lines included.
  ReportMessage(MSG_PRG, 3000, kJtagTag, static_cast<int>(number), static_cast<int>(sent));
}

// Collects the expected frames and the mask frames, adjusts both, and then issues one compared
// read per expected frame. Nothing is read for frames that the bitstream does not hold.
void ReadBack(const BitLines& lines, const BitLines& mask, uint32_t frame_bits, const ChipType& chip, bool burst) {
  uint32_t frame_count = 0, die_bits = 0;
  if (!GetFrameGeometry(chip, frame_count, die_bits, kReadTag)) return;
  BitLines converted;
  const BitLines* walk = &lines;
  // A single line is a whole bin file as one bit text and has to be cut into lines first. The
  // result goes into a separate list, so the caller's lines stay as they are.
  if (lines.size() == 1) {
    converted = lines;
    if (!ConvertBitStrToBitContent(lines[0], converted, chip)) {
      ReportMessage(MSG_PRG, 8000, "Convert bin file failed.");
      return;
    }
    walk = &converted;
  }
  bool disram = false;
  FramePass expected, masks;
  // The bitstream goes first, since it sets disram for the mask pass.
  CollectFrames(*walk, frame_bits, frame_count, chip, false, disram, expected);
  CollectFrames(mask, frame_bits, frame_count, chip, true, disram, masks);
  std::vector<std::string>& exp = expected.frames;
  std::vector<std::string>& msk = masks.frames;
  if (!msk.empty() && cfg::Gen().ForceDramMask) {
    if (disram) {
      for (size_t i = 0; i < std::min(exp.size(), msk.size()); ++i) {
        const size_t n = std::min(exp[i].size(), msk[i].size());
        for (size_t j = 0; j < n; ++j)
          if (msk[i][j] == '1' && !IsSkippedReadbackFrame(chip, static_cast<int>(i), static_cast<int>(j))) {
            // The bit is now compared against '0' instead of ignored: expected '1' with mask '1'
            // becomes expected '0' with mask '0'.
            exp[i][j] = '0';
            msk[i][j] = '0';
          }
      }
    } else {
      // Without the setting the mask is dropped altogether, and those bits are compared with the
      // bitstream's own values.
      for (std::string& m : msk) std::replace(m.begin(), m.end(), '1', '0');
    }
  }
  // Must follow the forcing above, which could otherwise overwrite an 'X' with '0'.
  MarkDontCare(chip, frame_bits, exp);

  const std::string zeros(frame_bits, '0');
  int masked = 0;
  auto read = [&](size_t i) {
    std::string copy = exp[i];
    // A frame without a mask frame of equal length is compared with no mask applied.
    if (i < msk.size() && msk[i].size() == copy.size()) {
      for (size_t j = 0; j < copy.size(); ++j)
        if (msk[i][j] == '1') {
          copy[j] = 'X';
          // Counts mask bits only; don't-care bits from the family table are not added.
          ++masked;
        }
    }
    ShiftDRBurst(zeros, "TDI", std::move(copy), "RTDO", burst);
    W(LongWait(chip));
  };
  if (FamilyRowOf(chip).readback_mfg_step) {
    // With 1198 frames, 0 to 397 are read, then comes the step, then 398 to 1197. With 300, all
    // are read here, the step is skipped with a message, and the loop after it has nothing left.
    const size_t first = std::min(exp.size(), kKv4030SplitFrame);
    for (size_t i = 0; i < first; ++i) read(i);
    if (exp.size() >= kKv4030SplitFrame) {
      ManufacturingStep(chip);
    } else {
      const std::string text = std::string(kReadTag) + " the bitstream holds " + std::to_string(exp.size()) +
                               " frames, fewer than the " + std::to_string(kKv4030SplitFrame) +
                               " before the manufacturing step; the step is skipped.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
    }
    for (size_t i = first; i < exp.size(); ++i) read(i);
  } else {
    for (size_t i = 0; i < exp.size(); ++i) read(i);
  }
  ReportMessage(MSG_PRG, 3001, kReadTag, masked);
}

// Reads back embedded-memory blocks along with the frames, comparing directly with the bitstream
// lines, with no mask and no don't-care table. It gets no chip, so there is no frame count: a run
// of frames ends only at a reset line, or at 0x77 or 0x6D once a reset line has been seen.
void ReadBackEMB(const BitLines& lines, uint32_t frame_bits, bool burst) {
  bool frames = false, reset_seen = false;
  size_t number = 0;
  const std::string zeros(frame_bits, '0');
  for (const BitLine& raw : lines) {
    ++number;
    const BitLine l = DataPart(raw);
    // With no family to ask, the short pattern is skipped for every device.
    if (IsFiller(l, true)) continue;
    if (IsResetLine(l)) {
      reset_seen = true;
      frames = false;
      continue;
    }
    if (!Holds(kEmbTag, number, l, 8, "a command code")) continue;
    const uint32_t code = CodeOf(l);
    const bool plain = code == 0x70 || code == 0x5F || code == 0x4B || code == 0x4C || code == 0x4D ||
                       code == 0x4E || code == 0x4F || code == 0x60 || code == 0x71 ||
                       (code >= 0x50 && code <= 0x56) || (code >= 0x58 && code <= 0x5E);
    // Outside the frames these codes are settings with nothing to read back; inside, the line may
    // be frame data and goes on.
    if (!frames && plain) continue;
    if (code == 0x77 && reset_seen) {
      frames = false;
      continue;
    }
    if (!frames && (code == 0x42 || code == 0x43)) continue;
    if (!frames && code == 0x6C) {
      frames = true;
      continue;
    }
    // Before the first reset line such a code does not end the frames, and inside them the line is
    // compared as a frame.
    if (code == 0x6D && reset_seen) {
      frames = false;
      // Needs 32 + 9216 = 9248 characters; anything after that is ignored.
      if (!Holds(kEmbTag, number, l, kCommandBits + kEmbBits, "an embedded-memory block")) continue;
      IR(0x43);
      W(15);
      PosDR(l.Substr(21, 11));
      W(15);
      IR(0x41);
      W(15);
      // Zeros are shifted in while the block from the bitstream is expected to come out. The burst
      // choice applies to these blocks; the frame reads below pass false.
      ShiftDRBurst(std::string(kEmbBits, '0'), "TDI", l.Substr(kCommandBits, kEmbBits), "RTDO", burst);
      W(15);
      continue;
    }
    if (!frames) continue;
    if (!Holds(kEmbTag, number, l, frame_bits, "a frame")) continue;
    ShiftDRBurst(zeros, "TDI", l.Substr(0, frame_bits), "RTDO", false);
    W(15);
  }
  ReportMessage(MSG_PRG, 3008, kEmbTag);
}

}  // namespace BIT2VEC
