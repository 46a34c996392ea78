/*
 * Plays JTAG scans on the cable at once and turns the captured TDO characters into a data file.
 * Each read-back first scans the target's IDCODE, builds a ChipType from the name found and takes
 * the frame geometry or the flash bridge from it. The scans are gathered as SVF lines, converted
 * to vectors and played through a Tcl command. The vector stream and the Svf2Vec instance are
 * shared state, so a method uses the capture of its own play before anything else is played. The
 * capture stream holds two characters a clock, so neighbouring bits lie two positions apart.
 */
#include "config/svfgen/readback_live.h"

#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "config/cfgreg/device_caps.h"
#include "config/frame/frame_geometry.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "config/spiport/spi_flash_port.h"
#include "config/vecgen/vecgen.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"

namespace {

std::string Zeros(size_t n) { return std::string(n, '0'); }

// Success is reported only after Commit; a failed Commit gives the same PRG-8002 as a failed Open.
bool WriteLines(const std::string& file, const std::vector<std::string>& lines, const char* tag) {
  OutputFile out;
  if (!out.Open(file)) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  for (const std::string& l : lines) {
    std::fwrite(l.data(), 1, l.size(), out.Stream());
    std::fputc('\n', out.Stream());
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  ReportMessage(MSG_PRG, 1002, tag, file.c_str());
  return true;
}

}  // namespace

bool GenChainBypassSir(const std::vector<std::string>& bypass, int level, const std::string& instr,
                       SvfLineList& svf) {
  // The range test comes before level - 1 is used as an index, so level 0 cannot wrap around and
  // an empty list fails for every level.
  if (level < 1 || static_cast<size_t>(level) > bypass.size()) return false;
  std::vector<std::string> parts = bypass;
  parts[static_cast<size_t>(level) - 1] = instr;
  std::string line;
  if (!FormatSirSvf(parts, line)) return false;
  svf.push_back(std::move(line));
  return true;
}

bool RunProgramSvf(SvfLineList& svf, int speed, int cable) {
  if (!SvfToVec(svf, true)) {
    ReportMessage(MSG_PRG, 9008, "Program svf");
    return false;
  }
  CommandLine line("program");
  line.Add("-spd", speed).Add("-cable", cable).Word("-p");
  if (LineRunner(GetThreadInterp()).Hiding(MSG_RUN, 3).Eval(line) != TCL_OK) return false;
  svf.clear();
  return true;
}

bool GenScanChainDeviceIdSvf(const std::vector<std::string>& bypass, int level, std::string& device, int cable) {
  static const char* kTag = "GenScanChainDeviceIdSvf:";
  SvfLineList svf;
  std::string all;
  if (!FormatSirSvf(bypass, all) || !GenChainBypassSir(bypass, level, "00000110", svf)) {
    ReportMessage(MSG_PRG, 9000, kTag);
    return false;
  }
  // Two whole-chain bypass scans go in front of the target's instruction scan that
  // GenChainBypassSir has already put in the list.
  svf.insert(svf.begin(), {all, all});
  const size_t n = bypass.size();
  // Each device nearer TDO puts one bypass bit ahead of the target's 32 bits: with 3 devices and
  // level 1 the scan is 3 - 1 + 32 = 34 bits long, and the IDCODE is its last 32 bits.
  svf.push_back("SDR " + std::to_string(n - static_cast<size_t>(level) + 32) + " TDI (" + Zeros(8 + 2 * n) + ") ;");
  if (!RunProgramSvf(svf, 6, cable)) return false;
  const std::deque<char>& c = cfg::Svf2Vec::Instance()->tdoCaptureStream();
  const size_t s = c.size();
  // The loop below reaches back to s - 5 - 2 * 31 = s - 67, so a shorter capture would be indexed
  // before its start.
  if (s < 67) {
    ReportMessage(MSG_PRG, 9000, kTag);
    return false;
  }
  uint32_t id = 0;
  for (size_t k = 0; k < 32; ++k) {
    // The scan's last bit sits at s - 5. An IDCODE leaves the device lowest bit first, so stepping
    // backwards by two meets bit 31 first and the shift below builds the number in normal order.
    const char ch = c[s - 5 - 2 * k];
    // Anything but a clear 0 or 1 ends the scan as a failure, rather than being folded into a
    // wrong IDCODE.
    if (ch != '0' && ch != '1') {
      ReportMessage(MSG_PRG, 9000, kTag);
      return false;
    }
    id = (id << 1) | (ch == '1' ? 1u : 0u);
  }
  const std::string name = cfg::ConfigChipIDCode::Instance()->GetNameByIdcode(id);
  if (name.empty()) {
    ReportMessage(MSG_PRG, 9000, kTag);
    return false;
  }
  device = name;
  ReportMessage(MSG_PRG, 2501, kTag, name.c_str());
  return true;
}

// After the frame table's refusal: a device it does not hold is one of a
// family that the SRAM read-back does not serve, not a device unknown.
static void ReportUnsupportedReadBack(const ChipType& chip) {
  if (chip.die_name.empty()) return;
  std::string family = chip.die_name;
  // Strips the suffix for the message text; the size test keeps a name that is just "_DIE" from
  // becoming empty.
  if (family.size() > 4 && family.compare(family.size() - 4, 4, "_DIE") == 0) family.resize(family.size() - 4);
  const std::string text = "the " + family +
                           " family is not supported by the SRAM read-back (QV3, TR6, TR7, MZ5, KV4030 and TR9 "
                           "parts only).";
  ReportMessage(MSG_PRG, 8001, "Read Back Sram:", text.c_str());
}

// Reads the frames by position in the raw capture: it converts the lines before the first data
// scan on their own to learn how many rows they take, plays the whole list, then picks every
// second character of each frame. The instructions are those of GenReadBackSramSvf in binary text,
// for example 00110001 for 31.
bool GenReadBackSramSvfCmd(int level, const std::vector<std::string>& bypass, const std::string& output, int rows,
                           int cable) {
  static const char* kTag = "Read Back Sram";
  std::string device;
  // This also proves that level lies within the list, so the later GenChainBypassSir calls get a
  // valid level and n - L cannot go below zero.
  if (!GenScanChainDeviceIdSvf(bypass, level, device, cable)) return false;
  const ChipType chip(device);
  uint32_t frames = 0, bits = 0;
  if (!GetFrameGeometry(chip, frames, bits, kTag)) {
    ReportUnsupportedReadBack(chip);
    return false;
  }
  if (rows > 0 && static_cast<uint32_t>(rows) > frames) {
    const std::string text = "-row_num " + std::to_string(rows) + ": out of range 0 to " + std::to_string(frames) +
                             " (the frames of " + device + ")";
    ReportMessage(MSG_PRG, 8001, kTag, text.c_str());
    return false;
  }
  SvfLineList svf;
  GenChainBypassSir(bypass, level, "00110001", svf);
  svf.push_back(RuntestLine(GetWaitTckCount(chip)));
  GenChainBypassSir(bypass, level, "00110101", svf);
  svf.push_back(RuntestLine(5));
  GenChainBypassSir(bypass, level, "00111000", svf);
  svf.push_back(RuntestLine(15));
  const size_t n = bypass.size(), L = static_cast<size_t>(level);
  // One extra bit for each device nearer TDO, whose bypass bits come out ahead of the frame.
  const size_t a = bits + (n - L);
  const size_t r = rows < 1 ? frames : static_cast<size_t>(rows);
  const std::string scan = "SDR " + std::to_string(a) + " TDI (" + Zeros((a + 3) / 4) + ") ;";
  for (size_t i = 0; i < r; ++i) {
    svf.push_back(scan);
    svf.push_back(RuntestLine(15));
  }
  GenChainBypassSir(bypass, level, "00111101", svf);
  svf.push_back(RuntestLine(5));
  GenChainBypassSir(bypass, level, "00011111", svf);
  svf.push_back(RuntestLine(5));
  // The captured record holds one character per vector row; the frame data
  // begin where the rows before the first data scan end (the moves into
  // Shift-DR, three clocks, come first).
  SvfLineList head(svf.begin(), svf.begin() + 6);
  // The first six lines are the three instruction scans with their waits. This slice must change
  // together with the list above, or every frame is cut from the wrong place.
  if (!SvfToVec(head, true)) {
    ReportMessage(MSG_PRG, 9008, "Program svf");
    return false;
  }
  // The vector stream holds four elements a row. It is emptied again so that the head's rows do
  // not stay in front of the full list converted next.
  const size_t head_rows = vectorStream().size() / 4;
  vectorStream().clear();
  if (!RunProgramSvf(svf, 6, cable)) return false;
  std::deque<char>& c = cfg::Svf2Vec::Instance()->tdoCaptureStream();
  // A frame takes its a scan clocks, the 15 of its RUNTEST and 5 for the moves into and out of
  // Shift-DR, at two characters each. For a = 102 a block is 2 * 122 = 244 characters, so a
  // changed RUNTEST above changes the 20 here.
  const size_t start = head_rows, block = 2 * (a + 20);
  if (c.size() < start + r * block) {
    ReportMessage(MSG_PRG, 8001, kTag, "program failed");
    return false;
  }
  std::vector<std::string> lines(r);
  for (size_t i = 0; i < r; ++i) {
    std::string& f = lines[i];
    f.reserve(bits);
    // Skips the three clocks into Shift-DR (6 characters), one more to land on the TDO character,
    // and two for each device nearer TDO. With 3 devices and level 1 the first frame begins at
    // start + 4 + 7.
    const size_t at = start + i * block + 2 * (n - L) + 7;
    for (size_t k = 0; k < bits; ++k) f += c[at + 2 * k];
  }
  vectorStream().clear();
  c.clear();
  return WriteLines(output, lines, kTag);
}

// Unlike GenReadBackSramSvfCmd this leaves the other devices to TDR, TIR, HDR and HIR statements,
// so the scans below are written for the target alone, and the engine picks out the frame data by
// RMASK instead of by position.
bool GenReadBackSramSvf(int level, const std::vector<std::string>& bypass, const std::string& output, int speed,
                        int cable) {
  static const char* kTag = "Read Back Sram";
  std::string device;
  if (!GenScanChainDeviceIdSvf(bypass, level, device, cable)) return false;
  const ChipType chip(device);
  uint32_t frames = 0, bits = 0;
  if (!GetFrameGeometry(chip, frames, bits, kTag)) {
    ReportUnsupportedReadBack(chip);
    return false;
  }
  SvfLineList svf = {"TRST OFF;", "ENDIR IDLE;", "ENDDR IDLE;", "STATE RESET;", "STATE IDLE;"};
  std::string tdr, tir, hdr, hir, line;
  if (!SplitBypassByLevel(level, bypass, tdr, tir, hdr, hir)) return false;
  for (auto [kw, b] : {std::pair<const char*, const std::string*>{"TDR", &tdr}, {"TIR", &tir}, {"HDR", &hdr},
                       {"HIR", &hir}}) {
    if (!FormatChainHeaderSvf(kw, *b, line)) return false;
    svf.push_back(line);
  }
  svf.push_back(SirLine("31"));
  svf.push_back(RuntestLine(3000));
  svf.push_back(SirLine("35"));
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("38"));
  svf.push_back(RuntestLine(15));
  // An all-ones RMASK marks each bit of the frame as wanted.
  const std::string frame = "SDR " + std::to_string(bits) + " TDI (" + BinStrToHexStr(std::string(bits, '0')) +
                            ") RMASK (" + BinStrToHexStr(std::string(bits, '1')) + ") ;";
  auto frame_lines = [&](uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      svf.push_back(frame);
      svf.push_back(RuntestLine(15));
    }
  };
  if (FamilyRowOf(chip).readback_mfg_split) {
    // The frames are read in two parts around a change of the MFG register: a device of 400 frames
    // gives 398 here and 2 after it, and one of 398 or fewer gives no second part.
    frame_lines(std::min<uint32_t>(frames, 398));
    std::string mfg;
    cfg::ConfigReg* reg = GetKv4030ConfigReg(chip);
    if (!reg || !reg->GetRegValue(cfg::REG_MFG, mfg) || mfg.size() != 64) {
      ReportMessage(MSG_PRG, 8000, "mfg_val.size() == 64");
      return false;
    }
    // The length test above makes this index valid; it counts from the left of the 64-character
    // text.
    mfg[33] = '1';
    const size_t n = bypass.size();
    svf.push_back(SirLine("80"));
    svf.push_back(RuntestLine(15));
    svf.push_back("SDR 64 TDI (" + BinStrToHexStr(mfg) + ") ;");
    svf.push_back(RuntestLine(200));
    svf.push_back(SirLine("35"));
    svf.push_back(RuntestLine(15));
    svf.push_back(SirLine("3A"));
    svf.push_back(RuntestLine(15));
    // (402 - n) / 4 is the bit count 399 - n divided by four and rounded up: for n = 1, 398 bits
    // need 100 digits.
    svf.push_back("SDR " + std::to_string(399 - n) + " TDI (" + Zeros((402 - n) / 4) + ") ;");
    svf.push_back(RuntestLine(15));
    svf.push_back(SirLine("38"));
    svf.push_back(RuntestLine(5));
    if (frames > 398) frame_lines(frames - 398);
  } else {
    frame_lines(frames);
  }
  svf.push_back(SirLine("3D"));
  svf.push_back(RuntestLine(5));
  svf.push_back(SirLine("1F"));
  svf.push_back(RuntestLine(5));
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  if (!GenVector(engine, svf, false)) return false;
  const CommandLine cmd = ProgramSvfLine(speed, cable);
  if (EvalWithRunHidden(cmd, GetThreadInterp()) != TCL_OK) return false;
  std::vector<std::string> data;
  engine->GetReadbackData(data);
  return WriteLines(output, data, kTag);
}

// Sends one long flash READ through the target's bridge and cuts the answer out of the capture,
// counting back from its end.
bool GenReadBackFlashSvf(int level, const std::vector<std::string>& bypass, const std::string& output,
                         uint32_t start, int length, int cable) {
  static const char* kTag = "Readback Flash";
  std::string device;
  if (!GenScanChainDeviceIdSvf(bypass, level, device, cable)) return false;
  const ChipType chip(device);
  const size_t n = bypass.size();
  const size_t k = static_cast<size_t>(length) * 8;
  // Rounds the chain length up to a multiple of four, 5 devices giving 8. The list cannot be empty
  // after the IDCODE scan, so p - 1 below is at least 3.
  const size_t p = (n + 3) / 4 * 4;
  // The READ through the target's bridge, padded to p bits after the data
  // for the devices nearer TDO.
  const spiport::Bridge bridge = spiport::Bridge::Of(chip);
  spiport::Transaction read = bridge.Read(start, static_cast<size_t>(length));
  read.bits += Zeros(p - 1);
  SvfLineList svf;
  std::string all;
  FormatSirSvf(bypass, all);
  svf.push_back(all);
  GenChainBypassSir(bypass, level, "00111001", svf);
  for (int i = 0; i < FamilyRowOf(chip).live_open_waits; ++i) svf.push_back(RuntestLine(50000));
  // A refused chain position ends here, before the flash read is played. The SDR line and the
  // position arithmetic below both use the transaction as it stands after this call.
  if (!bridge.OnChain(read, level, static_cast<int>(n))) {
    ReportMessage(MSG_PRG, 8001, kTag, "This application scenario is not supported");
    return false;
  }
  svf.push_back("SDR " + std::to_string(read.bits.size()) + " TDI (" + spiport::ScanHex(read.bits) + ") ;");
  if (!RunProgramSvf(svf, 6, cable)) return false;
  // Two captured characters a clock, TDO the second; the capture ends three
  // characters after the scan's last clock.
  const std::deque<char>& c = cfg::Svf2Vec::Instance()->tdoCaptureStream();
  const long long scan = static_cast<long long>(read.bits.size());
  // Signed arithmetic, so that a short capture gives a negative value for the next test to catch.
  // With 300 characters, a scan of 100 bits and the answer at bit 60, the first bit is at 300 - 2
  // * 40 - 3 = 217.
  const long long first = static_cast<long long>(c.size()) - 2 * (scan - static_cast<long long>(read.answer_at)) - 3;
  // Checks both ends of the answer; for a length of 0 there is no last bit to check and an empty
  // file is written.
  if (first < 1 || (k > 0 && static_cast<size_t>(first) + 2 * (k - 1) >= c.size())) {
    ReportMessage(MSG_PRG, 8001, kTag, "program failed");
    return false;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 8 <= k; i += 8) {
    uint8_t v = 0;
    // The flash sends the highest bit of a byte first, so each new bit enters from the right.
    for (size_t b = 0; b < 8; ++b) v = static_cast<uint8_t>((v << 1) | (c[static_cast<size_t>(first) + 2 * (i + b)] == '1'));
    bytes.push_back(v);
  }
  OutputFile out;
  if (!out.Open(output)) {
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out.Stream());
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  ReportMessage(MSG_PRG, 1002, kTag, output.c_str());
  return true;
}
