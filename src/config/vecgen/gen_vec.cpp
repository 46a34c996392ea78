// The mode driver: the fixed JTAG preamble and postamble of every mode of
// the older families around its data generator.
#include <cmath>
#include <memory>
#include <string_view>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/dualboot.h"
#include "config/svf/vector_producer.h"
#include "config/frame/frame_geometry.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/vecgen.h"
#include "config/vecgen/spi_flash_walks.h"
#include "config/vecgen/vecgen_helpers.h"
#include "ui/message.h"
#include "ui/text_compare.h"

using namespace BIT2VEC;

namespace {

bool Is(const std::string& mode, const char* word) { return IsEqualNoCase(mode, word); }

void IR(const char* code) { ShiftIR(code, "TDI", "", "TDO"); }
void DR(const std::string& bits) { ShiftDR(bits, "TDI", "", "TDO"); }
void W(int n) { RunTest(n); }

// Highest bit first: bit 63 becomes character 0, so 5 gives 61 zeros and then "101".
std::string Bits64(uint64_t v) {
  std::string s(64, '0');
  for (int b = 0; b < 64; ++b) s[static_cast<size_t>(63 - b)] = (v >> b) & 1 ? '1' : '0';
  return s;
}

// The jtag_rdbk and verify_spi branches of GenVec spell out these eleven steps themselves, so a
// change here does not reach them.
void Reset() {
  for (int k = 0; k < 10; ++k) TapStep(1);
  TapStep(2);
}
// The x_rdbk branch has its own variant, which begins with step 1 instead of step 2.
void IdlePreface() {
  TapStep(2);
  W(10);
  TapStep(2);
  W(10);
}

// Cuts the vector stream into four-character prepared lines and empties it.
void CutPreparedLines() {
  // Kept across the runs, so a group of four that spans two of them is still joined: runs "01" and
  // "LX10" give the line "01LX", and the incomplete "10" is dropped.
  std::string line;
  vectorStream().ForEachRun([&](const char* p, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      line += p[k];
      if (line.size() == 4) {
        cfg::Gen().burstVectorLines.push_back(line);
        line.clear();
      }
    }
  });
  vectorStream().clear();
}

// Sends the manufacturing register with character 33 cleared. The x_rdbk mode does this before the
// read-back walk and again after it, because ManufacturingStep in the walk sets the same character
// to '1' partway through the frames.
void MfgStep(const ChipType& chip) {
  // The chip's own register set comes first, with the general KV4030 set as the fallback.
  cfg::ConfigReg* reg = GetKv4030ConfigReg(chip);
  if (!reg) reg = configRegKV4030();
  std::string v;
  if (reg) reg->GetRegValue(cfg::REG_MFG, v);
  // A text of another length is sent as it was read.
  if (v.size() == 64) v[33] = '0';
  IR("10000000");
  W(15);
  DR(v);
  W(15);
}

}  // namespace

// The dual-boot classes answer for the golden and jump addresses.  The
// driver hands the start address with "0x" put in front; an empty start
// address (just the prefix) asks for the family default, and a text that
// already carries the prefix keeps a single one.
namespace {

bool HasHexPrefix(std::string_view t) { return t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'); }

// Tidies the start address before the lookup: "0x0x1000" becomes "0x1000", and a bare "0x" becomes
// the empty text that asks for the default.
bool DualbootAddressOfDie(const std::string& die, const std::string& start, uint32_t& golden, uint32_t& jump) {
  DualbootFactory();
  std::string text = start;
  // The first test proves that there are two characters, so substr(2) cannot throw.
  if (HasHexPrefix(text) && HasHexPrefix(std::string_view(text).substr(2))) text.erase(0, 2);
  // Comes after the double prefix is cut, so that "0x0x" also ends as an empty text.
  if (text.size() == 2 && HasHexPrefix(text)) text.clear();
  std::string bits;
  return GetDualbootStartAddr(die, bits, text, golden, jump);
}

}  // namespace

// The table of data walks that GenVec calls through. It is filled once, on the first call, and
// returned by a writable reference, so an entry changed by a caller stays changed for the rest of
// the process. IsModeWalkAvailable reads the same table and so sees such a change too.
DataWalks& GenVecDataWalks() {
  static DataWalks walks = [] {
    DataWalks w;
    w.jtag = JtagBitstream;
    w.readback = ReadBack;
    w.readback_emb = ReadBackEMB;
    w.dualboot_address = DualbootAddressOfDie;
    InstallSpiFlashWalks(w);
    return w;
  }();
  return walks;
}

// Tells whether the walk behind a mode is installed. A mode that is not listed here gets true,
// because it does not depend on the table; true therefore does not promise that GenVec will
// succeed for it.
bool IsModeWalkAvailable(const std::string& m) {
  const DataWalks& w = GenVecDataWalks();
  if (Is(m, "jtag")) return static_cast<bool>(w.jtag);
  if (Is(m, "jtag_rdbk") || Is(m, "x_rdbk")) return static_cast<bool>(w.readback);
  if (Is(m, "x_emb_rdbk")) return static_cast<bool>(w.readback_emb);
  if (Is(m, "verify_spi")) return static_cast<bool>(w.verify_spi);
  if (Is(m, "verify_spi130")) return static_cast<bool>(w.verify_spi130);
  if (Is(m, "multi_boot") || Is(m, "program_spibin")) return static_cast<bool>(w.program_spi_flash);
  if (Is(m, "dual_boot")) return static_cast<bool>(w.dualboot_address);
  return true;
}

namespace {

// Runs one frame walk; false when it reported an error (a line too short
// for what it should hold, frames the bitstream lacks, a device without
// frame geometry): its vectors would miss what the error names.
template <typename Walk>
bool WalkSaidNoError(Walk walk) {
  // Must exist before the walk starts in order to collect its messages. The frame walks return
  // nothing, so an error message is the only sign of failure they give.
  ErrorMessageKeeper said;
  walk();
  return said.errors().empty();
}

}  // namespace

bool GenVec(const GenVecArgs& a) {
  const DataWalks& walks = GenVecDataWalks();
  const std::string& m = a.mode;
  const BitLines& lines = *a.lines;
  // Gives the read-back walk a valid empty list when the caller has no mask; every bit is then
  // compared except the family's don't-care bits.
  static const BitLines kNoLines;
  const BitLines& mask = a.mask ? *a.mask : kNoLines;
  // Emptied before the first check, so a job refused by the checks does not leave the previous
  // run's rows behind.
  vectorStream().clear();
  cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
  // The internal-SPI modes have no generator: reporting success would hand
  // an empty stream to the caller as a finished job.
  if (Is(m, "program_internal_spi") || Is(m, "verify_internal_spi") || Is(m, "erase_internal_spi") ||
      Is(m, "verify_internal_spi_s"))
    return false;
  const ChipType chip(a.device);
  const FamilyRow& row = FamilyRowOf(chip);
  uint32_t frame_bits = 0;
  if (!Is(m, "program_spidircustom") && !Is(m, "program_spidir") && !Is(m, "program_spibin")) {
    std::string device;
    // Also yields the frame length that the frame walks below cut their lines by.
    if (!CheckBitContent(lines, device, frame_bits, a.encrypted, a.no_id_check)) return false;
    if (Is(m, "dual_boot") && row.flash_based) {
      std::string golden_device;
      uint32_t golden_bits = 0;
      // The golden lines must already be in the generator state. They have their own encryption
      // flag, and the last argument is a fixed false where the main image passes a.no_id_check.
      if (!CheckBitContent(cfg::Gen().GoldenBitLines, golden_device, golden_bits, a.golden_encrypted, false)) return false;
      // Both images must have frames of the same length.
      if (golden_bits != frame_bits) {
        ReportMessage(MSG_PRG, 9023, static_cast<int>(frame_bits), static_cast<int>(golden_bits));
        return false;
      }
    }
  }
  if (Is(m, "program_spibin")) frame_bits = 0;
  // The flash on the cable pins needs no device: download names the pins'
  // own chip (kv3_10), which has no configuration geometry.
  if ((Is(m, "program_spidir") || Is(m, "program_spidircustom")) && !IsEqualNoCase(a.device, "kv3_10")) {
    // Serves only as a test of the device: neither of the two direct modes uses the frame length
    // afterwards.
    uint32_t count = 0;
    if (!GetFrameGeometry(chip, count, frame_bits, "Genvec")) return false;
  }
  // Back to the plain state, since the previous run's settings persist in the process-wide fields.
  // Branches that support three-phase rows set the flag again before their first TAP step; the two
  // program_spidir modes leave it at 0.
  cfg::Gen().threePhaseFlag = 0;
  cfg::Gen().pinTdi = cfg::Gen().pinTdo = cfg::Gen().pinTms = 'X';
  cfg::Gen().serialVecFlag = 0;
  if (Is(m, "jtag") && a.encrypted) {
    ReportMessage(MSG_PRG, 8000,
                  "Encrypt bit don't support generate vec in jtag mode, please using jtag_burst instead.");
    return false;
  }
  // The frame walks need the family's frame geometry: a device outside the
  // table fails the generation (after the geometry's own message) rather
  // than leave vectors without frames.
  if (Is(m, "jtag") || Is(m, "jtag_rdbk") || Is(m, "x_rdbk")) {
    // Both results are dropped. The walks cut frames by the length from the content check and look
    // the frame count up again themselves.
    uint32_t count = 0, bits = 0;
    if (!GetFrameGeometry(chip, count, bits, Is(m, "jtag") ? "BIT2VEC::JtagBitstream:" : "BIT2VEC::ReadBack:"))
      return false;
  }
  const int tp = a.three_phase ? 1 : 0;
  const int shrt = FlashFamilyOf(chip).short_wait;
  const int wait = GetWaitTckCount(chip);

  if (Is(m, "jtag")) {
    if (!walks.jtag) return false;
    cfg::Gen().threePhaseFlag = tp;
    Reset();
    W(1000);
    // Instruction texts are binary with the highest bit first, so "00110000" further down is the
    // code that jtag_walks.cpp would write as 0x30.
    IR("00000001");
    W(shrt);
    IR("00011111");
    if (row.jtag_clamp_tail) W(5000);
    // A flash-based family gets one more instruction and ten times the wait, 150000 against 15000.
    if (row.flash_based) {
      IR("00111001");
      W(150000);
    } else {
      W(15000);
    }
    TapStep(2);
    if (row.jtag_burst_enable) {
      // The comma ties each instruction to the wait that must follow it.
      IR("00110000"), W(15);
      IR("00111011"), W(1000);
      IR("00110010"), W(15);
      IR("00111101"), W(15);
      IR("00011111"), W(15);
    }
    IR("00110000");
    W(5);
    // On an error the closing instructions are left out, and the caller gets false instead of a
    // stream that lacks frames.
    if (!WalkSaidNoError([&] { walks.jtag(lines, frame_bits, chip); })) return false;
    W(15);
    IR("00111101"), W(15);
    IR("00011111"), W(50);
    if (row.jtag_clamp_tail) {
      IR("00001010"), W(15);
      IR("00011111"), W(50);
      IR("00110001"), W(wait);
      IR("00111101"), W(50);
      IR("00011111"), W(50);
    }
  } else if (Is(m, "jtag_rdbk")) {
    if (!walks.readback) return false;
    cfg::Gen().threePhaseFlag = tp;
    for (int k = 0; k < 10; ++k) TapStep(1);
    TapStep(2), W(10), TapStep(2), W(10);
    IR("00110000"), W(5);
    IR("00110101"), W(5);
    IR("00111000"), W(15);
    if (!WalkSaidNoError([&] { walks.readback(lines, mask, frame_bits, chip, false); })) return false;
    IR("00110010"), W(15);
    IR("00111101"), W(15);
    IR("00011111"), W(15);
  } else if (Is(m, "x_rdbk")) {
    if (!walks.readback) return false;
    cfg::Gen().threePhaseFlag = tp;
    TapStep(1);
    W(10);
    TapStep(2);
    W(10);
    // The three waits follow one another and add up to 5320.
    IR("00110001"), W(5000), W(20), W(300);
    if (row.readback_mfg_step) MfgStep(chip);
    IR("00110101"), W(row.readback_entry_wait);
    IR("00111000"), W(row.long_wait);
    if (!WalkSaidNoError([&] { walks.readback(lines, mask, frame_bits, chip, a.prepared_lines); })) return false;
    if (row.readback_mfg_step) MfgStep(chip);
    IR("00110010"), W(15);
    IR("00111101"), W(15);
    IR("00011111"), W(15);
    // Has to come last: the cut empties the vector stream, so the closing scans must be in it by
    // then to reach the prepared lines.
    if (a.prepared_lines) CutPreparedLines();
  } else if (Is(m, "x_emb_rdbk")) {
    if (!walks.readback_emb) return false;
    cfg::Gen().threePhaseFlag = tp;
    IdlePreface();
    IR("00110001"), W(wait);
    IR("00110101"), W(5);
    IR("00111000"), W(15);
    if (!WalkSaidNoError([&] { walks.readback_emb(lines, frame_bits, a.prepared_lines); })) return false;
    IR("00110010"), W(15);
    IR("00111101"), W(15);
    IR("00011111"), W(15);
    if (a.prepared_lines) CutPreparedLines();
  } else if (Is(m, "program_spi")) {
    cfg::Gen().threePhaseFlag = tp;
    IdlePreface();
    if (!SpiProgram(chip, lines)) return false;
  } else if (Is(m, "dual_boot")) {
    cfg::Gen().threePhaseFlag = tp;
    IdlePreface();
    if (!CPLDDualSpiBitstream(a.debug, chip, a.start_address)) return false;
  } else if (Is(m, "multi_boot") || Is(m, "program_spibin")) {
    if (!walks.program_spi_flash) return false;
    cfg::Gen().threePhaseFlag = tp;
    IdlePreface();
    // One walk serves both modes and receives the mode name to tell them apart.
    if (!walks.program_spi_flash(a.debug, chip, m, a.start_address)) return false;
  } else if (Is(m, "program_spidir")) {
    if (!SpiDirProgram(lines, a.start_address)) return false;
  } else if (Is(m, "program_spidircustom")) {
    if (!SpiDirProgramCustom(lines, a.start_address)) return false;
  } else if (Is(m, "verify_spi")) {
    if (!walks.verify_spi) return false;
    cfg::Gen().threePhaseFlag = tp;
    for (int k = 0; k < 10; ++k) TapStep(1);
    TapStep(2);
    W(10);
    if (row.verify_spi_open != VerifySpiOpen::kNone) {
      IR("10000000");
      // Any opening other than kTr7 and kKv takes the Tr6 word; kNone was excluded above.
      const uint64_t word = row.verify_spi_open == VerifySpiOpen::kTr7 ? arch_const::kVerifySpiOpenTr7
                            : row.verify_spi_open == VerifySpiOpen::kKv ? arch_const::kVerifySpiOpenKv
                                                                        : arch_const::kVerifySpiOpenTr6;
      DR(Bits64(word));
    }
    IR("00000001"), W(shrt);
    IR("11111111");
    IR("00111001");
    // The wait grows with the frequency: a freq of 2.5 gives 125000 for a flash_group family and
    // 500000 for the others. A fraction is cut off, not rounded.
    W(static_cast<int>(std::trunc((row.flash_group ? 50000 : 200000) * a.freq)));
    const auto close = [&] {
      IR("11111111");
      IR("00100000");
      DR(std::string(32, '0'));
      IR("00000001"), W(shrt);
      IR("11111111"), W(15);
      if (row.verify_spi_close) {
        IR("10000000");
        DR(Bits64(arch_const::kVerifySpiClose));
      }
    };
    if (LeftVectorRows* left = LeftVectorRows::Active()) {
      // The caller plays the scan once: it is made as the play takes it.
      auto scan = std::make_unique<BIT2VEC::VerifyScanProducer>(chip, lines, 0);
      if (!scan->ok()) return false;
      scan->SetTail(close);
      left->Leave(std::move(scan));
    } else {
      if (!walks.verify_spi(a.debug, chip, lines, 0)) return false;
      close();
    }
  } else if (Is(m, "verify_spi130")) {
    if (!walks.verify_spi130) return false;
    cfg::Gen().threePhaseFlag = tp;
    IdlePreface();
    if (!walks.verify_spi130(lines, 0)) return false;
  } else if (Is(m, "pcm")) {
    cfg::Gen().threePhaseFlag = tp;
    if (a.rz) cfg::Gen().byteCycleRzFlag = true;
    InitPcmPins();
    if (!row.pcm_filler_tail) {
      PcmBitstream(lines);
    } else {
      // A copy, because the filler lines must not end up in the caller's list.
      BitLines more = lines;
      std::string pattern;
      // Sixteen times eight characters make one 128-bit line; ten such lines add 1280 bits after
      // the data.
      for (int k = 0; k < 16; ++k) pattern += "11101110";
      for (int k = 0; k < 10; ++k) more.emplace_back(pattern);
      PcmBitstream(more);
    }
  } else if (Is(m, "scm")) {
    cfg::Gen().threePhaseFlag = tp;
    StartSerialVec();
    ScmBitstream(lines);
  }
  return true;
}
