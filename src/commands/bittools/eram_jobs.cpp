/*
 * Reads status, sends a refresh, verifies a frame or flips one configuration bit over the cable,
 * and writes register changes as tester vectors. The cable jobs share one Svf2Vec instance: they
 * take the cable, reset the engine, add instruction and data scans, and let Play run the result
 * through the Tcl interpreter. A step that fails returns before Play, so a partly built sequence
 * is not played. GenRegisterChangeVectors needs no cable; it collects 32-bit words, sends them
 * through the shared PCM writer and saves the text. The public functions return 0 on success and 1
 * on failure.
 */
#include "commands/bittools/eram_jobs.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/frame_rewrite.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "config/frame/flash_fuse_layout.h"
#include "config/frame/frame_address.h"
#include "config/packet/axis_packet.h"
#include "config/packet/parse_bit.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "config/svfgen/bit_content.h"
#include "config/svfgen/global_crc_svf.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/pcm_vec.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// As a word this is 0xCC55AA33, the same value GenRegisterChangeVectors puts ahead of its packets.
const char* const kSyncBits = "11001100010101011010101000110011";

// Plays the engine's stream with RUN messages hidden; true on TCL_OK.
bool Play(int speed, int cable) {
  return EvalWithRunHidden(ProgramSvfLine(speed, cable), GetThreadInterp()) == TCL_OK;
}

// Reset, TRST off, ENDIR/ENDDR IDLE, RESET, IDLE and the chain position.
cfg::Svf2Vec* StartEngine(ChainInfo* chain) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("");
  e->Trst(false);
  e->EndIr(TAP_IDLE);
  e->EndDr(TAP_IDLE);
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  // A null chain skips the positioning step. A position the engine refuses gives nullptr, which
  // callers must test before adding scans.
  if (chain && !e->SetChainPosition(*chain)) return nullptr;
  return e;
}

bool TakeCable(const CableHold& hold) {
  // Callers keep the hold as a local variable, so it lives until the job returns and covers Play
  // as well.
  if (hold) return true;
  ReportMessage(MSG_PRG, 9520);
  return false;
}

// ---- frame rewrite: SRAM families ----------------------------------------

int SramFrameFlip(const ChipType& chip, const std::string& bit_file, int32_t frame, int32_t bit, cfg::Svf2Vec* e) {
  bool wide = false;
  std::unique_ptr<cfg::ParseBit> parser = bittool::MakePacketParser(chip, bit_file, &wide);
  cfg::FrameGrid grid;
  if (!parser || !parser->GetFrameData(grid)) return 1;
  const uint32_t frame_bits = static_cast<uint32_t>(FamilyRowOf(chip).frame_bits);
  // Tested while still signed: cast to uint32_t, -1 would become 4294967295. The caller gets the
  // same text as for a bit past the frame's end.
  if (bit < 0) {
    Refuse("shift numer is: " + std::to_string(bit) + " bigger than frame size");
    return 1;
  }
  FrameRewrite f;
  // Only kOk goes on to the recording below; the other results end the job before `f` is used.
  switch (FlipFrameBit(chip, grid, static_cast<uint32_t>(frame), static_cast<uint32_t>(bit), frame_bits, f)) {
    case FrameFlipResult::kNoFrame:
      Refuse("Got empty frame data, need to check input frame parameter");
      return 1;
    case FrameFlipResult::kBitPastFrame:
      Refuse("shift numer is: " + std::to_string(bit) + " bigger than frame size");
      return 1;
    case FrameFlipResult::kOk:
      break;
  }
  RecordFrameWrite(e, static_cast<uint32_t>(FamilyRowOf(chip).frame_address_bits), f);
  e->SirValue(8, 0x32);
  e->RunTest(15);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  return 0;
}

// ---- frame rewrite: flash families ---------------------------------------

int FlashFrameFlip(const ChipType& chip, const std::string& bit_file, int32_t frame, int32_t bit, int devices,
                   cfg::Svf2Vec* e) {
  PartialBitContent content;
  if (!GetPartialBitContentFromFile(bit_file, chip, content)) {
    Refuse("Got bit content error.");
    return 1;
  }
  const size_t frames = content.frame_vec.size();
  // Must come before the range check, because frames - 1 is unsigned and would wrap to a huge
  // limit when there are no frames.
  if (frames == 0) {
    Refuse("There is no fuse info in bit.");
    return 1;
  }
  if (frame < 0 || static_cast<size_t>(frame) > frames - 1) {
    Refuse("Total frame is: " + std::to_string(frames) + " minor than input " + std::to_string(frame));
    return 1;
  }
  const int32_t length = content.frame_len;
  if (bit < 0 || bit > length - 1) {
    Refuse("Total bit is: " + std::to_string(length) + " minor than input " + std::to_string(bit));
    return 1;
  }
  // Keeps the shift count n below from going negative: with 3 devices, frame 1 is refused and
  // frame 2 gives n = 0. Frame 0 is exempt because it skips that scan.
  if (frame != 0 && frame < devices - 1) {
    Refuse("Total frame is: " + std::to_string(frames) + " minor than input " + std::to_string(frame));
    return 1;
  }
  uint64_t layout_length = 0;
  std::vector<int32_t> boundaries, widths;
  // Layout offsets are needed before the bit can be located, since `bit` counts real fuses while
  // the frame text also holds dummy blocks.
  if (cfg::GetFlashFuseLayout(chip, layout_length, boundaries, widths, 0) != 0) return 1;
  // The fuse position skips the dummy blocks in front of it.
  const int64_t pos = cfg::FuseBitToFramePosition(boundaries, widths, bit);
  std::string text = content.frame_vec[static_cast<size_t>(frame)];
  // Checked again because skipping dummy blocks can move the position beyond the `bit` that passed
  // the earlier test.
  if (pos >= static_cast<int64_t>(text.size()) || pos >= length) {
    Refuse("Total bit is: " + std::to_string(length) + " minor than input " + std::to_string(pos));
    return 1;
  }
  // The flip is made in a copy of the frame's text; `content` keeps the original.
  text[static_cast<size_t>(pos)] = text[static_cast<size_t>(pos)] == '1' ? '0' : '1';

  e->SirValue(8, 0x14);
  e->SdrValue(32, 1);
  e->RunTest(15);
  e->SirValue(8, 0x35);
  e->RunTest(15);
  if (frame != 0) {
    e->SirValue(8, 0x3A);
    e->RunTest(15);
    const int32_t n = frame - (devices - 1);
    // The digit count is n / 4 rounded up: frame 10 with 2 devices gives n = 9 and (10 - 2 + 4) /
    // 4 = 3 hex digits, enough for 9 bits. With n = 0 there is nothing to shift and the scan is
    // left out.
    if (n > 0) e->Sdr(static_cast<uint32_t>(n), std::string(static_cast<size_t>((frame - devices + 4) / 4), '0'), "", "", "");
    e->RunTest(15);
  }
  e->SirValue(8, 0x37);
  e->RunTest(15);
  // Groups of 8 fuses, last group first, then the sync word.
  std::string scan;
  const size_t groups = static_cast<size_t>(length) / 8;
  scan.reserve(groups * 8 + 32);
  // Only the order of the groups is reversed, not the bits inside them: a 16-bit frame is sent as
  // characters 8 to 15, then 0 to 7. The index is tested before it is decremented, so the unsigned
  // counter stops at group 0.
  for (size_t g = groups; g-- > 0;) scan.append(text, g * 8, 8);
  scan += kSyncBits;
  e->Sdr(static_cast<uint32_t>(scan.size()), BinStrToHexStr(scan), "", "", "");
  e->RunTest(15);
  e->SirValue(8, 0x3D);
  e->RunTest(15);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  return 0;
}

// ---- register-change vectors ---------------------------------------------

const std::map<std::string, uint32_t>& RegisterSlaves() {
  // Keys are upper case because the lookup converts the caller's name first; a new entry in lower
  // case would never be found.
  static const std::map<std::string, uint32_t> slaves = {
      {"CTRL0", 11},     {"CTRL1", 12},     {"CTRL2", 13},    {"USERCODE0", 15},
      {"USERCODE1", 16}, {"USERCODE2", 17}, {"STARTUP0", 18}, {"STARTUP1", 19},
  };
  return slaves;
}

void AppendWords(std::vector<uint32_t>& out, const std::vector<uint32_t>& words) {
  out.insert(out.end(), words.begin(), words.end());
}

// Writes the highest of the `width` bits first, so 5 at width 8 gives "00000101". Width must not
// exceed 32, the size of the value being shifted.
std::string BusBits(uint32_t value, uint32_t width) {
  std::string s(width, '0');
  for (uint32_t i = 0; i < width; ++i)
    if ((value >> (width - 1 - i)) & 1u) s[i] = '1';
  return s;
}

}  // namespace

int ReadStatusRegister(ChainInfo* chain, int speed, int cable, const ChipType& chip, std::string& out) {
  CableHold hold;
  if (!TakeCable(hold)) return 1;
  cfg::Svf2Vec* e = StartEngine(chain);
  if (!e) return 1;
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  // Each branch scans the register twice, once with expected text and once with FFFFFFFF as the
  // last argument, in opposite orders. The check after Play accepts exactly one readback run, so a
  // second capturing scan would make the job fail.
  if (FamilyRowOf(chip).nw_series) {
    e->SirValue(8, 0x46);
    e->RunTest(15);
    e->Sdr(32, "00000000", "", "", "FFFFFFFF");
    e->RunTest(15);
    e->SirValue(8, 0x46);
    e->RunTest(15);
    e->Sdr(32, "00000000", "8000001C", "8000001C", "");
  } else {
    e->SirValue(8, 0x20);
    e->Sdr(32, "00000000", "0400001C", "0400001C", "");
    e->SirValue(8, 0x20);
    e->Sdr(32, "00000000", "", "", "FFFFFFFF");
  }
  e->RunTest(15);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  e->FlushDelay();
  if (!Play(speed, cable)) return 1;
  std::vector<std::string> runs;
  e->GetReadbackData(runs);
  if (runs.size() != 1 || runs[0].size() != 32) return 1;
  // A register of all ones or all zeros is taken as no real answer. The test works before the
  // reversal below because uniform text reads the same both ways.
  if (runs[0] == std::string(32, '1') || runs[0] == std::string(32, '0')) {
    Refuse("Got status error");
    return 1;
  }
  std::unique_ptr<cfg::ConfigReg> reg = CreatePartConfigReg(chip);
  if (!reg) {
    Refuse("Got cfg reg error");
    return 1;
  }
  // The text is turned end for end for DumpReg, so the character read back first becomes the last
  // one.
  std::string value = runs[0];
  std::reverse(value.begin(), value.end());
  // Families without STATUS0 keep their status in STATUS.
  const cfg::RegType type = reg->reg_map.count(cfg::REG_STATUS0) ? cfg::REG_STATUS0 : cfg::REG_STATUS;
  std::string table;
  if (!reg->DumpReg(type, value, table)) {
    Refuse("Got cfg reg error");
    return 1;
  }
  // Appended, so text already in `out` is kept; every failure above leaves `out` as it was.
  out += table;
  out += "\n";
  return 0;
}

int SendRefreshInstruction(ChainInfo* chain, int speed, int cable) {
  CableHold hold;
  if (!TakeCable(hold)) return 1;
  cfg::Svf2Vec* e = StartEngine(chain);
  if (!e) return 1;
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  // This is the one instruction that differs from the 0xFF scans around it; the delay after it
  // comes before the closing 0xFF.
  e->SirValue(8, 0x01);
  e->RunTest(15);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  e->FlushDelay();
  return Play(speed, cable) ? 0 : 1;
}

int VerifySingleFrame(const std::string& bit_file, std::vector<std::string>& svf, int32_t frame,
                      const ChipType& chip, int cable, int speed) {
  if (bit_file.empty()) return 1;
  // The last four characters are replaced whatever they are: "d/top.bit" gives "d/top.bmk". A name
  // shorter than four characters is kept whole, so "ab" gives "ab.bmk".
  const std::string mask = (bit_file.size() < 4 ? bit_file : bit_file.substr(0, bit_file.size() - 4)) + ".bmk";
  bool made = false;
  const SramFrames frames = FamilyRowOf(chip).sram_frames;
  if (frames == SramFrames::kNw3) {
    made = GenGlobalCrcSvfNw3(bit_file, mask, svf, static_cast<uint32_t>(frame));
  } else if (frames == SramFrames::kNw2) {
    made = GenGlobalCrcSvf(bit_file, mask, svf, static_cast<uint32_t>(frame));
  } else {
    Refuse("Frame verify only support NW2A400 and KV7000 device.");
    return 1;
  }
  if (!made) {
    Refuse("Generate frame verify svf failed.");
    return 1;
  }
  // The cable is taken only after the SVF lines exist, so an unsupported device or failed
  // generation ends the job without holding it.
  CableHold hold;
  if (!TakeCable(hold)) return 1;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  // StartEngine is not used here: after the reset, the generated lines drive the engine through
  // GenVector.
  e->Reset("");
  if (!GenVector(e, svf, false)) return 1;
  return Play(speed, cable) ? 0 : 1;
}

int ProgramFrameBitFlip(const ChipType& chip, const std::string& bit_file, int32_t frame, int32_t bit,
                        ChainInfo* chain, int speed, int cable) {
  CableHold hold;
  if (!TakeCable(hold)) return 1;
  cfg::Svf2Vec* e = StartEngine(chain);
  if (!e) return 1;
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0x30);
  e->RunTest(15);
  // Starts as failure, so a device that is neither SRAM nor flash based reports its message and
  // leaves before Play.
  int status = 1;
  if (FamilyRowOf(chip).sram_frames != SramFrames::kNone) {
    status = SramFrameFlip(chip, bit_file, frame, bit, e);
  } else if (FamilyRowOf(chip).flash_based) {
    // Without a chain the device count is 1, which makes the devices - 1 offset in FlashFrameFlip
    // zero.
    status = FlashFrameFlip(chip, bit_file, frame, bit, chain ? chain->device_count : 1, e);
  } else {
    Refuse("Current device not support program partial bit");
  }
  if (status != 0) return 1;
  e->FlushDelay();
  return Play(speed, cable) ? 0 : 1;
}

int GenRegisterChangeVectors(const ChipType& chip, const std::string& bit_file,
                             const std::vector<RegisterChange>& registers, const std::string& vec_file,
                             const std::string& mode, int32_t frame, int32_t bit) {
  const uint32_t noop = cfg::AxisHeaderToWord(cfg::MakeNoopAxisHeader());
  std::vector<uint32_t> words = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x000000AAu, 0x11220044u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                 0xFFFFFFFFu, 0xFFFFFFFFu, 0xCC55AA33u, noop,        noop};
  for (const RegisterChange& r : registers) {
    const auto it = RegisterSlaves().find(ToUpperText(TrimText(r.first)));
    if (it == RegisterSlaves().end()) {
      // An unknown name is reported and skipped; the other changes are still written and the
      // return value is not affected.
      Refuse("Input reg " + r.first + " not support change in this command.");
      continue;
    }
    AppendWords(words, cfg::AxisPacket(1, it->second, 0, {r.second}, 0).ToWords());
    words.push_back(noop);
  }
  // Frame 0 together with bit 0 means that no flip is wanted, and the vectors then hold register
  // writes alone.
  if (frame != 0 || bit != 0) {
    AppendWords(words, cfg::MakeAxisWrite(1, 1).ToWords());
    words.push_back(noop);
    bool wide = false;
    std::unique_ptr<cfg::ParseBit> parser = bittool::MakePacketParser(chip, bit_file, &wide);
    if (!parser) {
      Refuse("Current device not support program partial bit");
      return 1;
    }
    cfg::FrameGrid grid;
    if (!parser->GetFrameData(grid)) return 1;
    // Frame sizes in bits: 91 words of 32 bits make 2912, and 81 words make 2592.
    const uint32_t frame_bits = wide ? 2912 : 2592;
    FrameRewrite f;
    // A negative bit is turned into kBitPastFrame here, before the cast to unsigned could hide its
    // sign.
    const FrameFlipResult r = bit < 0 ? FrameFlipResult::kBitPastFrame
                                      : FlipFrameBit(chip, grid, static_cast<uint32_t>(frame),
                                                     static_cast<uint32_t>(bit), frame_bits, f);
    if (r == FrameFlipResult::kNoFrame) {
      Refuse("Got empty frame data, need to check input frame parameter");
      return 1;
    }
    if (r == FrameFlipResult::kBitPastFrame) {
      Refuse("shift numer is: " + std::to_string(bit) + " bigger than frame size");
      return 1;
    }
    AppendWords(words, cfg::AxisPacket(1, 1, 0, {f.address_word}, 0).ToWords());
    words.push_back(noop);
    // The rewrite text holds the words last first: back to stream order.
    std::vector<uint32_t> frame_words;
    // The last 8 hex digits are not frame data and are left out, so scan_hex must hold at least 8.
    // With 24 digits n is 2, and the loop takes digits 8 to 15 first, then 0 to 7.
    const size_t n = (f.scan_hex.size() - 8) / 8;
    for (size_t k = n; k-- > 0;) frame_words.push_back(HexStrToInt(f.scan_hex.substr(k * 8, 8)));
    const uint32_t header = cfg::AxisHeaderToWord(cfg::MakeAxisHeader(1, 2, 1, 1));
    words.push_back(header);
    // The CRC covers the header word and then the frame words in stream order; the address packet
    // before them is not part of it.
    std::vector<uint32_t> crc_in = {header};
    AppendWords(crc_in, frame_words);
    AppendWords(words, frame_words);
    words.push_back(CalcWordsCrc32(crc_in));
    words.push_back(0xFFFFFFFFu);
    words.push_back(0xFFFFFFFFu);
    words.insert(words.end(), 20, noop);
    AppendWords(words, cfg::MakeAxisWrite(0, 1).ToWords());
    words.push_back(noop);
    AppendWords(words, cfg::MakeAxisWrite(5, 1).ToWords());
    words.insert(words.end(), 100, noop);
  }

  // Any mode other than the two named ones selects the 32-bit bus.
  const uint32_t width = IsEqualNoCase(mode, "pcmx8") ? 8 : IsEqualNoCase(mode, "pcmx16") ? 16 : 32;
  PcmVecBegin(width);
  // A reference to the writer's shared row state: PcmVecDataCycle takes no data argument, so
  // s.data must be set before each call.
  PcmRowState& s = PcmState();
  // Words go out from the top bits down: at width 8, 0x11220044 makes four cycles with 0x11, 0x22,
  // 0x00 and 0x44.
  for (uint32_t w : words)
    for (uint32_t shift = 32; shift >= width && shift > 0; shift -= width) {
      // The 64-bit arithmetic is needed for width 32, where shifting a 32-bit 1 by 32 would be
      // undefined.
      s.data = BusBits(static_cast<uint32_t>((uint64_t{w} >> (shift - width)) & ((uint64_t{1} << width) - 1)), width);
      PcmVecDataCycle(false, false);
    }
  std::string text = vectorStream().ToString();
  // The stream is shared, so it is emptied once its text is copied; otherwise the next user would
  // find these rows in front of its own.
  vectorStream().clear();
  if (width == 8) {
    // The 8-bit bus sits on the upper lanes of a 32-bit tester port, its
    // clock character inverted.
    std::string wide_text;
    // Twelve characters and a newline grow to 36 bytes, so three times the input avoids regrowing
    // for such lines.
    wide_text.reserve(text.size() * 3);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      const std::string line = text.substr(pos, nl - pos);
      pos = nl + 1;
      if (line.empty()) continue;
      std::string head = line.substr(0, 8);
      head[0] = head[0] == '0' ? '1' : '0';
      // Characters 8 to 11 follow the underscore: "0ABCDEFGHIJK" becomes
      // "1ABCDEFG_HIJK0000_XXXXXXXX_XXXXXXXX". A line of exactly 8 characters has nothing to add
      // there.
      wide_text += head + "_" + (line.size() > 8 ? line.substr(8, 4) : std::string()) + "0000_XXXXXXXX_XXXXXXXX\n";
    }
    text.swap(wide_text);
  }
  return bittool::WriteOutputFile(vec_file, bit_file, text) ? 0 : 1;
}
