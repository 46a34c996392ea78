/*
 * Gives the SPI flash commands their common steps: opening a cable session from the command's
 * options, waiting for idle, checking the write enable latch, reading flash contents and writing
 * them to files. The flash is reached either through the JTAG bridge or directly on the cable
 * pins, and each way has its own wait, write enable check and read. All of them queue into the
 * shared vector stream, play it through Session and then evaluate the shared capture, so a result
 * has to be copied out before the next Clear. Reads are split into plays of limited length and
 * reassembled into bytes.
 */
#include "commands/flashsession/spi_flash_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "commands/device/download_helpers.h"
#include "commands/device/poll_clock.h"
#include "config/flash/debug_mode.h"
#include "config/packet/intel_hex.h"
#include "config/svf/jtag_clock.h"
#include "config/svf/progress.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "config/spiport/spi_flash_port.h"
#include "config/vecgen/vecgen.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace spiflash {

// The cable session goes first because it was given the capture file's stream; only then is the
// file committed, if one was opened.
Session::~Session() {
  if (s_) {
    s_->log = nullptr;  // the capture file is closed by its owner
    s_.reset();         // gives the cable back
  }
  if (capture_.Stream() && !capture_.Commit()) ReportMessage(MSG_PRG, 8002, capture_name_.c_str());
}

bool Session::Begin(int objc, Tcl_Obj* const objv[], uint32_t speed_byte) {
  if (GetOptionString(objc, objv, "-output", capture_name_)) {
    // The suffix is added to whatever name was given, so "-output run" writes run.out.
    capture_name_ += ".out";
    if (!capture_.Open(capture_name_)) {
      ReportMessage(MSG_PRG, 8002, capture_name_.c_str());
      return false;
    }
  }
  std::string mode = "jtag";
  GetOptionString(objc, objv, "-mode", mode);
  int cable = 0;
  GetOptionInt(objc, objv, "-cable", cable);
  // The capture file is opened before this point because its stream is handed to the session here.
  s_ = std::make_unique<CableSession>(mode, nullptr, capture_.Stream(), 0, cable, speed_byte);
  if (!s_->held()) {
    s_->log = nullptr;
    ReportMessage(MSG_PRG, 9520);
    return false;
  }
  return s_->Open() == 0;
}

void IR(const char* bits8) { BIT2VEC::ShiftIR(bits8, "TDI", "", "TDO"); }
void DR(const std::string& bits) { BIT2VEC::ShiftDR(bits, "TDI", "", "TDO"); }
void SpiTx(uint8_t command, const std::string& operand) { BIT2VEC::BridgeRoad().Send(command, operand); }

// The control word as 64 characters, bit 63 first.
std::string MfgWord(uint32_t command) {
  const uint64_t w = arch_const::MfgControlWord(command);
  std::string s(64, '0');
  for (int b = 0; b < 64; ++b) s[63 - b] = (w >> b) & 1u ? '1' : '0';
  return s;
}

// A 24-bit address inside 64 KB sector `i`: eight sector bits, highest first, then the fixed
// offset 0xF000. Sector 3 gives 0x03F000. Only the low eight bits of `i` count.
std::string SectorAddress(uint32_t i) {
  std::string s(8, '0');
  for (int b = 0; b < 8; ++b) s[7 - b] = (i >> b) & 1u ? '1' : '0';
  return s + "1111000000000000";
}

uint32_t SetupMfgByte(const ChipType& c) { return FlashFamilyOf(c).program_mfg; }
uint32_t GroupMfgByte(const ChipType& c) { return FlashFamilyOf(c).group_mfg; }
int ShortWait(const ChipType& c) { return FlashFamilyOf(c).short_wait; }

// Microseconds times MHz gives clocks, with the fraction cut off: 100 microseconds at 2.5 MHz are
// 250 clocks.
int SettleWait(const ChipType& c, int speed) {
  return static_cast<int>(std::trunc(c.GetSpiWaitMicros() * SpeedToMhz(speed)));
}

std::string FeatureRowAddress(const ChipType& c) { return BIT2VEC::DecToBin(FlashFamilyOf(c).feature_row); }

// Polls through the bridge without a pause between reads. True only when the flash went idle
// within the limit; a failed play, a stop request, a short capture and a timeout all give false. A
// short capture is reported only when `short_tag` is set. The callbacks hold references to `s` and
// `p`, which PollStatus uses only before it returns.
bool WaitIdle(Session& s, const PollSpec& p) {
  StatusPoll poll;
  poll.queue = [&]() {
    const spiport::Answer status = BIT2VEC::SpiReadStatusIdle();
    if (p.extra) BIT2VEC::RunTest(p.extra);
    return status;
  };
  poll.play = [&]() { return p.run ? s.Run(SpiReadRiskDetected()) : s.Play(); };
  if (p.short_tag)
    poll.short_report = [&](size_t n) { ReportMessage(MSG_PRG, 8504, p.short_tag, static_cast<int>(n)); };
  poll.label = p.label;
  poll.limit_ms = p.limit_ms;
  return PollStatus(poll) == PollEnd::kIdle;
}

// The same poll on the cable pins, with a limit of 11 seconds and ten idle clocks after each
// status read.
bool WaitIdleDirect(Session& s, const char* tag) {
  StatusPoll poll;
  poll.queue = []() {
    const spiport::Answer status = BIT2VEC::SpiDirReadStatus();
    BIT2VEC::RunTestSpiDir(10);
    return status;
  };
  poll.play = [&]() { return s.Play(); };
  poll.short_report = [&](size_t n) {
    ReportMessage(MSG_PRG, 8505, tag, static_cast<int>(n), "while checking flash status");
  };
  poll.label = "Program custom spi";
  poll.limit_ms = 11000;
  return PollStatus(poll) == PollEnd::kIdle;
}

// Sends a write enable and reads the latch back, so that a flash that does not respond is noticed
// before anything relies on the write.
bool WriteEnableTaken(Session& s, const char* label) {
  Clear();
  BIT2VEC::SpiWriteEnable();
  if (!s.Play()) return false;
  return CheckSpiWriteEnabled(s.cable(), label, false) == 0;
}

bool WriteEnableTakenDirect(Session& s, const char* label) {
  Clear();
  BIT2VEC::SpiDirWriteEnable();
  BIT2VEC::RunTestSpiDir(10);
  if (!s.Play()) return false;
  // The write enable's capture is dropped so that the rows of the status answer count from the
  // start of the second play.
  Clear();
  const spiport::Answer status = BIT2VEC::SpiDirReadStatus();
  BIT2VEC::RunTestSpiDir(10);
  if (!s.Play()) return false;
  const std::deque<char>& c = Captured();
  if (c.size() < status.rows_needed) {
    ReportMessage(MSG_PRG, 8505, label, static_cast<int>(c.size()), "while checking flash status");
    return false;
  }
  // Copied out before Clear empties the capture it comes from.
  const std::string sr1 = CapturedBits(status.first_row, status.bits);
  Clear();
  return WriteEnableLatched(sr1, label);
}

std::string IdText(const spiport::Answer& id) { return CapturedBits(id.first_row, id.bits); }

// A data line that no flash drives reads as one constant level, so all zeros or all ones means no
// ID. Empty text, which IdText gives for a short capture, counts as absent too.
bool IdAbsent(const std::string& id) {
  return id.find_first_not_of('0') == std::string::npos || id.find_first_not_of('1') == std::string::npos;
}

// Reads `n` bytes in one long data scan cut into plays of at most `piece_cycles` bits. Between
// plays the TAP stays in Shift-DR, so the flash goes on where it stopped and the command is sent
// once. A failure can leave `bytes` partly filled, so it must be used only after true.
bool ReadThroughBridge(Session& s, uint32_t start, size_t n, const char* tag, std::string& bytes,
                       size_t piece_cycles) {
  // Scan bit k: the READ command and its address for k < head.size(),
  // zeros after them; the data bit i (bit 7 - i % 8 of byte i / 8) is
  // shifted out on the transaction's answer bit, at + i.
  const spiport::Transaction read = spiport::Bridge(false).Read(start, 0);
  const uint64_t at = read.answer_at;
  const std::string head = read.bits.substr(0, spiport::CommandBits(spiport::kRead).size() + spiport::kAddressBits);
  const uint64_t total = at + 8 * static_cast<uint64_t>(n);
  bytes.assign(n, '\0');
  uint64_t captured = 0;
  // A piece of zero bits would never move the loop forward.
  if (piece_cycles == 0) piece_cycles = 1;
  for (uint64_t first = 0; first < total;) {
    const uint64_t count = std::min<uint64_t>(piece_cycles, total - first);
    const bool last = first + count == total;
    Clear();
    size_t row = 0;  // the row of this play that shifts scan bit `first`
    if (first == 0) {
      // TMS 1, 0, 0 leads from Run-Test/Idle to Shift-DR. Each step captures two characters, so
      // the scan's first bit starts at row 6; later plays begin in Shift-DR at row 0.
      BIT2VEC::TapStep(1), BIT2VEC::TapStep(2), BIT2VEC::TapStep(2);
      row = 6;
    }
    uint64_t k = first;
    for (; k < first + count && k < head.size(); ++k)
      vectorStream().AppendCycle(CycleShape::kTck01, head[k], k + 1 == total ? '1' : '0', 'r');
    // The scan's last bit is kept out of this run because it must go out with TMS high to leave
    // Shift-DR. A final piece of 50 bits behind the head becomes 49 zeros and that one bit.
    const uint64_t zeros = first + count - k - (last ? 1 : 0);
    if (zeros) vectorStream().AppendCycles(CycleShape::kTck01, '0', '0', 'r', zeros);
    if (last) {
      vectorStream().AppendCycle(CycleShape::kTck01, '0', '1', 'r');
      BIT2VEC::TapStep(1), BIT2VEC::TapStep(2);
      BIT2VEC::RunTestSpiDir(10);
    }
    if (!s.Run(SpiReadRiskDetected())) return false;
    const std::deque<char>& c = Captured();
    captured += c.size();
    // Each scan bit captures two characters; `row` accounts for the steps before the scan in the
    // first play.
    if (c.size() < row + 2 * count) {
      ReportMessage(MSG_PRG, 8504, tag, static_cast<int>(std::min<uint64_t>(captured, INT32_MAX)));
      return false;
    }
    const uint64_t from = std::max<uint64_t>(first, at);
    // The second character of each pair is the data bit, and bytes fill from the top bit down:
    // data bit 10 goes to byte 1 under mask 0x80 >> 2, which is 0x20.
    for (uint64_t b = from; b < first + count; ++b) {
      const uint64_t i = b - at;
      if (c[row + 2 * (b - first) + 1] == '1') bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    }
    first += count;
  }
  Clear();
  return true;
}

// The read without a TAP around it: every play starts at capture row 0, and chip select stays low
// from one play to the next so that the flash keeps its position. Bits are packed into bytes as in
// ReadThroughBridge.
bool ReadOnPins(Session& s, uint32_t start, size_t n, const char* tag, std::string& bytes, size_t piece_cycles) {
  // Clock k: the READ command and its address for k < at, the data bit
  // k - at (bit 7 - (k - at) % 8 of its byte) shifted out on it, as the
  // flash on the pins answers at once; chip select rises on the clock after
  // them.
  const std::string head = spiport::CommandBits(spiport::kRead) + spiport::AddressBits(start);
  const uint64_t at = head.size();
  const uint64_t total = at + 8 * static_cast<uint64_t>(n);
  bytes.assign(n, '\0');
  uint64_t captured = 0;
  if (piece_cycles == 0) piece_cycles = 1;
  for (uint64_t first = 0; first < total;) {
    const uint64_t count = std::min<uint64_t>(piece_cycles, total - first);
    Clear();
    uint64_t k = first;
    for (; k < first + count && k < at; ++k) vectorStream().AppendCycle(CycleShape::kSpiDir, head[k], '0', 'r');
    if (first + count > k) vectorStream().AppendCycles(CycleShape::kSpiDir, '0', '0', 'r', first + count - k);
    // Only the final piece raises chip select, which ends the read command; these clocks come on
    // top of `count` and hold no data.
    if (first + count == total) {
      const char last_tdi = n > 0 ? '0' : head.back();
      vectorStream().AppendCycle(CycleShape::kSpiDir, last_tdi, '1', 'r');
      vectorStream().AppendCycles(CycleShape::kSpiDir, last_tdi, '1', 'X', 10);
    }
    if (!s.Play()) return false;
    const std::deque<char>& c = Captured();
    captured += c.size();
    if (c.size() < 2 * count) {
      ReportMessage(MSG_PRG, 8504, tag, static_cast<int>(std::min<uint64_t>(captured, INT32_MAX)));
      return false;
    }
    for (uint64_t b = std::max<uint64_t>(first, at); b < first + count; ++b) {
      const uint64_t i = b - at;
      if (c[2 * (b - first) + 1] == '1') bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    }
    first += count;
  }
  Clear();
  return true;
}

bool WriteBinary(const std::string& name, const std::string& bytes) {
  OutputFile f;
  if (!f.Open(name) || fwrite(bytes.data(), 1, bytes.size(), f.Stream()) != bytes.size() || !f.Commit()) {
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return false;
  }
  return true;
}

bool WriteReadbackPair(const std::string& rdbk, const std::string& bytes) {
  std::string bin = rdbk;
  // "dump.HEX" becomes "dump.bin"; a name with another ending stays as it is.
  if (bin.size() >= 4 && IsEqualNoCase(bin.substr(bin.size() - 4), ".hex")) bin = bin.substr(0, bin.size() - 3) + "bin";
  // Both files or neither: the HEX copy is made from the binary's temporary
  // file, and the binary is renamed only when the copy is written.
  OutputFile out;
  // Closing writes out buffered data, which must be in the temporary file before the HEX copy is
  // made from it.
  if (!out.Open(bin) || fwrite(bytes.data(), 1, bytes.size(), out.Stream()) != bytes.size() || !out.Close()) {
    ReportMessage(MSG_PRG, 8002, bin.c_str());
    return false;
  }
  setProgressValue(SharedProgress(), 90);
  // The last three characters are replaced, so "dump.bin" gives "dump.hex" and "flash.dat" gives
  // "flash.hex".
  const std::string hex = bin.substr(0, bin.size() >= 3 ? bin.size() - 3 : 0) + "hex";
  cfg::FileFmtConversion settings;
  InitFileFmtConversion(settings);
  if (!WriteIntelHex(settings, out.TempPath(), hex, 0)) return false;  // it reported PRG-8002
  if (!out.Commit()) {
    // The HEX copy already exists here and is removed so that it does not remain without its
    // binary.
    std::remove(hex.c_str());
    ReportMessage(MSG_PRG, 8002, bin.c_str());
    return false;
  }
  return true;
}

// Without the option the address is 0 and the call succeeds. `text`, when given, receives the
// option as typed, even if the address is then refused.
bool StartAddress(int objc, Tcl_Obj* const objv[], const char* tag, uint32_t& address, std::string* text) {
  std::string t;
  address = 0;
  if (!GetOptionString(objc, objv, "-start_addr", t)) t.clear();
  if (text) *text = t;
  if (t.empty()) return true;
  std::string hex = ToLowerText(t);
  if (hex.size() > 2 && hex[0] == '0' && hex[1] == 'x') hex = hex.substr(2);
  // Counts digits after the leading zeros: "0x00123456" has 6 and passes, "1000000" has 7 and is
  // refused. The count does not depend on the converted value, so a text too long for 32 bits is
  // refused as well.
  const size_t digits = hex.find_first_not_of('0') == std::string::npos ? 0 : hex.size() - hex.find_first_not_of('0');
  address = HexStrToInt(hex);
  if (digits > 6 || address >= (1u << 24)) {
    ReportMessage(MSG_PRG, 8000,
                  (std::string(tag) + " start address " + t + " is past the 24-bit flash address range (16 MiB).").c_str());
    return false;
  }
  return true;
}

// Units 250 to 255 fit a table of 256, as 250 + 6 equals the size; a count of 7 is reported as
// units 250 to 256. It has to be called before the first erase, because its message says that
// nothing was erased.
bool UnitsFit(const char* tag, uint64_t first, uint64_t count, uint64_t size) {
  if (first + count <= size) return true;
  char text[200];
  std::snprintf(text, sizeof text, "%s units %llu to %llu are past the %llu-entry address table; nothing erased.", tag,
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                static_cast<unsigned long long>(size));
  ReportMessage(MSG_PRG, 8000, text);
  return false;
}

uint64_t ContentChars() {
  uint64_t n = 0;
  for (const BitLine& l : MainBitLines()) n += l.size();
  return n;
}

int SpeedOption(int objc, Tcl_Obj* const objv[], int def) {
  int v = def;
  // Restores the default, so the result does not depend on what a failed lookup leaves in `v`.
  if (!GetOptionInt(objc, objv, "-spd", v)) v = def;
  return v;
}

}  // namespace spiflash
