/*
 * Erases and programs an SPI flash by queueing TAP steps and guarded bridge transactions in the
 * shared vector stream and playing them on a CableSession that each operation opens for itself.
 * Both programming roads read their images and check sizes before touching the cable, then go
 * through SetUp, EraseImage, ProgramImage and Closing in that order. SetUp leaves the bridge
 * instruction loaded, and the later flash commands rely on it because they shift data only.
 * Whatever is queued goes out at the next Run, so Clear separates one step's vectors and captured
 * characters from the next. The chip erase road shares SetUp but waits through
 * spiflash::PollStatus and has its own ending.
 */
#include "commands/flashsession/nw2_flash_direct.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "commands/device/download_helpers.h"
#include "commands/device/poll_clock.h"
#include "commands/flashsession/spi_flash_session.h"
#include "config/flash/dualboot.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/packet/dualboot_jump.h"
#include "config/packet/generation_parsers.h"
#include "config/svf/cable_session.h"
#include "config/svf/jtag_clock.h"
#include "config/svf/progress.h"
#include "config/svf/usb_cable.h"
#include "config/vecgen/bit2vec.h"
#include "config/spiport/spi_flash_port.h"
#include "ui/message.h"

namespace {

constexpr uint32_t kSector = 0x10000;

using spiflash::Captured;
using spiflash::Clear;
void Progress(int v) { setProgressValue(SharedProgress(), v); }

// Writes the low `n` bits of `v` as text, highest bit first, and drops the bits above them; `n`
// must not exceed 64. Bits(0x39, 8) gives "00111001".
std::string Bits(uint64_t v, int n) {
  std::string s(static_cast<size_t>(n), '0');
  for (int b = 0; b < n; ++b)
    if ((v >> b) & 1u) s[static_cast<size_t>(n - 1 - b)] = '1';
  return s;
}
void IR(uint32_t op) { BIT2VEC::ShiftIR(Bits(op, 8), "TDI", "", "TDO"); }
// A status write given as hex text in bridge order, the last bit shifted
// first (guard byte appended): the flash table's or the caller's QE text.
void HexTransaction(const std::string& hex) {
  BIT2VEC::ShiftDRRead(HexToBin(hex + spiport::GuardHex()), "TDI", "", "TDO");
}
// A flash command without operand through the guarded bridge, shifted as
// the hex texts are (last bit first, no TDO marks).
void Command(uint8_t command) {
  BIT2VEC::ShiftDRRead(ReverseBits(spiport::GuardBits() + spiport::CommandBits(command)), "TDI", "", "TDO");
}
// A flash command and its operand through the guarded bridge.
void Send(uint8_t command, const std::string& operand) { BIT2VEC::BridgeRoad(true).Send(command, operand); }
void Mfg(uint32_t command) {
  // The instruction has to come first: a data scan goes to the register that the current
  // instruction selects.
  IR(0x80);
  BIT2VEC::ShiftDR(Bits(arch_const::MfgControlWord(command), 64), "TDI", "", "TDO");
}
// A 24-bit address loses its top byte, so `four_byte` must agree with the mode the flash is in:
// 0x1234567 sent with 24 bits would reach 0x234567.
std::string Address(uint32_t a, bool four_byte) { return four_byte ? Bits(a, 32) : Bits(a & 0xFFFFFFu, 24); }

bool ReadRows(const std::string& file, std::vector<std::string>& rows) {
  cfg::NW2ParseBit parser(file);
  if (!parser.IsOpen()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  // The callers count each row as 256 bytes, one flash page, held as '0'/'1' text.
  return parser.ReadBitTextRows(256, rows);
}

// Bridge set-up: TAP reset, MFG open (programming only), refresh, bridge,
// write enable and quad enable, then wait for the status write.
bool SetUp(CableSession& s, bool programming, double mhz, const std::string& qe_text, int wait_s) {
  Clear();
  // Five clocks with TMS high already reach Test-Logic-Reset from any TAP state; the step with TMS
  // low after them moves on to Run-Test/Idle.
  for (int i = 0; i < 100; ++i) BIT2VEC::TapStep(1);
  BIT2VEC::RunTest(10);
  BIT2VEC::TapStep(2);
  BIT2VEC::RunTest(10);
  if (programming) Mfg(0x80);
  for (int i = 0; i < 5; ++i) IR(0xFF);
  IR(0x01);
  // When programming, the wait follows the clock: mhz * 100 clocks last 100 microseconds, for
  // example 250 clocks at 2.5 MHz. The erase road uses fixed counts, so its `mhz` argument has no
  // effect.
  BIT2VEC::RunTest(programming ? static_cast<int>(mhz * 100) : 400);
  IR(0xFF);
  BIT2VEC::RunTest(5);
  IR(0x39);
  const int p = getIpNoopCnt("prog_spi", "config.txt");
  BIT2VEC::RunTest(programming ? static_cast<int>(p * mhz) : p);
  Command(spiport::kWriteEnable);
  if (s.Run(false) != 0) return false;
  // A flash that takes no command (none there, or a bridge that passes
  // nothing) must not pass for written.
  if (CheckSpiWriteEnabled(s, "SPI flash write enable", true) != 0) {
    s.Close();
    return false;
  }
  Clear();
  // Clear has emptied the queue, so the write enable is queued again and goes out in the same play
  // as the status write that depends on it.
  Command(spiport::kWriteEnable);
  const std::string qe = qe_text.empty() ? GetQeStatusData(false) : qe_text;
  HexTransaction(qe);
  if (s.Run(false) != 0) return false;
  ReportMessage(MSG_PRG, 1000, "Programming SPI Flash QE to enable quad mode");
  // True means the flash has finished the status write. The callers Clear before they queue
  // anything more.
  return WaitSpiFlashIdle(s, "Programming SPI Flash QE to enable quad mode", wait_s, true) == 0;
}

// Ends both programming roads in a single play. The exit from four-byte addressing must precede
// the 0xFF instruction, because Command needs the bridge instruction still loaded. With `sr` set,
// the final 0x01 instruction and the five 0xFF instructions with their waits are left out.
// Progress reaches 100 only after the play has succeeded.
bool Closing(CableSession& s, int lead, bool four_byte, bool sr, double mhz) {
  Clear();
  BIT2VEC::RunTest(lead);
  if (four_byte) Command(spiport::kExit4Byte);
  IR(0xFF);
  Mfg(0x00);
  BIT2VEC::RunTest(15);
  if (!sr) {
    IR(0x01);
    BIT2VEC::RunTest(static_cast<int>(mhz * 100));
    for (int i = 0; i < 5; ++i) {
      IR(0xFF);
      BIT2VEC::RunTest(i < 4 ? 20 : 100000);
    }
  }
  if (s.Run(false) != 0) return false;
  Progress(100);
  s.Close();
  return true;
}

bool OpenSession(CableSession& s, int cable, uint32_t speed_byte) {
  s.cable_index = cable;
  s.speed_byte = speed_byte;
  // Without the cable nothing is opened, and the caller gets false after PRG-9520.
  if (!s.held()) {
    ReportMessage(MSG_PRG, 9520);
    return false;
  }
  return s.Open() == 0;
}

// Erase of the sectors an image touches; `enter_four_byte` rides on the
// first erase.  after(k, count) gives the progress after sector k.
bool EraseImage(CableSession& s, uint32_t at, size_t rows, bool four_byte, bool& enter_four_byte,
                const std::function<int(size_t, size_t)>& after) {
  const char* label = "SPI flash sector erase...";
  ReportMessage(MSG_PRG, 1000, label);
  // Sectors are erased whole, so data next to the image in its first and last sector is lost too.
  const std::vector<uint32_t> sectors = SectorsTouched(at, static_cast<uint64_t>(rows) * 256);
  for (size_t k = 0; k < sectors.size(); ++k) {
    // The flag belongs to the caller and is cleared once the command is queued, so later images of
    // a dual boot do not send it again. An image without rows has no sectors and leaves the flag
    // set for the next one.
    if (enter_four_byte) {
      Command(spiport::kEnter4Byte);
      enter_four_byte = false;
    }
    // The flash drops its write enable latch when an erase completes, so each sector needs a new
    // write enable.
    Command(spiport::kWriteEnable);
    Send(spiport::kBlockErase, Address(sectors[k], four_byte));
    if (s.Run(false) != 0) return false;
    if (WaitSpiFlashIdle(s, label, 10, true) != 0) return false;
    // Removes the status poll's vectors before the next sector is queued. The first sector has no
    // Clear of its own and goes out behind what the caller queued, such as the 31 idle clocks of
    // the dual boot road.
    Clear();
    Progress(after(k, sectors.size()));
  }
  return true;
}

// Programs row i at `at` + 256 * i, each page in its own play followed by a wait for idle. The
// sectors must have been erased before, since programming can only turn ones into zeros, and `at`
// must lie on a 256-byte boundary, since a flash wraps a page program inside its page. `lead` is
// the number of idle clocks before each transaction, 0 for none.
bool ProgramImage(CableSession& s, const std::vector<std::string>& rows, uint32_t at, bool four_byte, bool verify,
                  int lead, const std::function<int(size_t, size_t)>& after) {
  std::string label = "SPI flash Page program";
  if (verify) label += " and verify";
  ReportMessage(MSG_PRG, 1000, label.c_str());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    const uint32_t a = at + static_cast<uint32_t>(256 * i);
    // An erased page already reads as all ones, so such a row is neither programmed nor read back,
    // even with `verify`; it still counts for progress.
    if (row.find('0') != std::string::npos) {
      Clear();
      if (lead) BIT2VEC::RunTest(lead);
      Command(spiport::kWriteEnable);
      Send(spiport::kPageProgram, Address(a, four_byte) + row);
      if (s.Run(false) != 0) return false;
      if (WaitSpiFlashIdle(s, label, 10, true) != 0) return false;
      if (verify) {
        Clear();
        if (lead) BIT2VEC::RunTest(lead);
        const spiport::Transaction t = spiport::Bridge(true).Command(
            spiport::CommandBits(spiport::kRead) + Address(a, four_byte), std::string(row.size(), '0'));
        // Expected answer for the read-back: the positions before `answer_at` carry no flash data
        // and are marked 'X', and the row's own bits follow from there.
        std::string tdo(t.answer_at, 'X');
        tdo += row;
        BIT2VEC::ShiftDRBurst(t.bits, "RTDI", tdo, "RTDO", false);
        BIT2VEC::RunTest(5);
        if (s.Run(SpiReadRiskDetected()) != 0) return false;
      }
    }
    Progress(after(i, rows.size()));
  }
  return true;
}

}  // namespace

// Lists sector start addresses in ascending order. Start 0x1F000 with 0x2000 bytes ends at
// 0x20FFF, so k runs from 1 to 2 and the result is 0x10000 and 0x20000. Zero bytes must return
// early, because the last address is computed as start + bytes - 1.
std::vector<uint32_t> SectorsTouched(uint32_t start, uint64_t bytes) {
  std::vector<uint32_t> out;
  if (bytes == 0) return out;
  const uint64_t first = start / kSector, last = (start + bytes - 1) / kSector;
  for (uint64_t k = first; k <= last; ++k) out.push_back(static_cast<uint32_t>(k * kSector));
  return out;
}

bool PrepareSpiFlash(const std::string& qe_text, int cable) {
  CableSession s;
  if (!OpenSession(s, cable, 8)) return false;
  if (!SetUp(s, false, 1.0, qe_text, 300)) return false;
  Progress(15);
  Clear();
  Command(spiport::kWriteEnable);
  Command(spiport::kChipEraseAlt);
  if (s.Run(false) != 0) return false;
  const char* label = "SPI flash Chip erase...";
  ReportMessage(MSG_PRG, 1000, label);
  spiflash::StatusPoll poll;
  poll.queue = []() { return BIT2VEC::SpiReadStatusGuarded(); };
  poll.play = [&s]() { return s.Run(false) == 0; };
  poll.short_report = [label](size_t n) { ReportMessage(MSG_PRG, 8504, label, static_cast<int>(n)); };
  poll.label = label;  // going on would report an erase that never finished as done
  // At most 85 pauses of one second each, which take the progress from 15 up to 100.
  poll.max_pauses = 85;
  poll.pause_ms = 1000;
  poll.after_pause = [](int pauses) { Progress(15 + pauses); };
  // The idle bit is tested before the limit, so an erase found finished by the read after the 85th
  // pause still counts as done.
  poll.limit_first = false;
  switch (spiflash::PollStatus(poll)) {
    case spiflash::PollEnd::kIdle:
      break;
    case spiflash::PollEnd::kShort:
    case spiflash::PollEnd::kTimedOut:
      s.Close();
      return false;
    default:
      return false;
  }
  Clear();
  BIT2VEC::RunTest(100);
  IR(0x01);
  BIT2VEC::RunTest(500);
  IR(0xFF);
  BIT2VEC::RunTest(15);
  if (s.Run(false) != 0) return false;
  Progress(100);
  s.Close();
  return true;
}

bool Nw2ProgSpiDir(const std::string& file, bool verify, int speed_code, uint32_t start, int flash_mbit,
                   const std::string& qe_text, bool sr, int cable) {
  std::vector<std::string> rows;
  if (!ReadRows(file, rows)) return false;
  // Mbit to bytes: 64 Mbit gives 8388608. An image may end exactly at the capacity, so one row at
  // 0x7FFF00 still fits.
  const uint64_t capacity = (static_cast<uint64_t>(static_cast<uint32_t>(flash_mbit) << 20)) / 8;
  if (static_cast<uint64_t>(rows.size()) * 256 + start > capacity) {
    ReportMessage(MSG_PRG, 8000, "Selected SPI flash space can`t contain all bit content");
    return false;
  }
  const double mhz = SpeedToMhz(speed_code);
  // Three address bytes reach 16 MiB, which is 128 Mbit; only larger flashes need four.
  const bool four_byte = flash_mbit > 128;
  CableSession s;
  if (!OpenSession(s, cable, UsbSpeedByteOld(static_cast<uint32_t>(speed_code)))) return false;
  if (!SetUp(s, true, mhz, qe_text, 10)) return false;
  Progress(15);
  Clear();
  // A separate copy, because EraseImage clears it after the first use while `four_byte` goes on
  // choosing the address width.
  bool enter = four_byte;
  // Erasing moves progress from 15 towards 30; four sectors report 15, 18, 22 and 26. Programming
  // then covers 30 to 90.
  if (!EraseImage(s, start, rows.size(), four_byte, enter,
                  [](size_t k, size_t n) { return 15 + static_cast<int>(15 * k / n); }))
    return false;
  Progress(30);
  if (!ProgramImage(s, rows, start, four_byte, verify, 100,
                    [](size_t i, size_t n) { return static_cast<int>(static_cast<double>(i) * 60 / n + 30); }))
    return false;
  return Closing(s, 100, four_byte, sr, mhz);
}

bool Nw2ProgDualbootDir(const std::string& primary, const std::string& golden, bool verify, uint32_t golden_addr,
                        const std::string& device, int speed_code, int flash_mbit, const std::string& qe_text,
                        bool sr, int cable) {
  std::vector<std::string> main_rows, golden_rows;
  if (!ReadRows(primary, main_rows) || !ReadRows(golden, golden_rows)) return false;
  const ChipType chip(device);
  std::string bits, text;
  uint32_t golden_start = 0, jump = 0;
  DualbootFactory();
  if (!GetDualbootStartAddr(chip.die_name, bits, text, golden_start, jump)) {
    ReportMessage(MSG_PRG, 5001, "Nw2ProgDualbootDir:", "dualboot not support current device!");
    // With no jump address, the primary size check below refuses every primary image that has
    // rows.
    jump = 0;
  }
  const uint64_t capacity = (static_cast<uint64_t>(static_cast<uint32_t>(flash_mbit) << 20)) / 8;
  const FamilyRow& row = FamilyRowOf(chip);
  // Zero in the family row means no minimum. Otherwise the flash must be larger than the value: a
  // minimum of 8 refuses an 8 Mbit flash and accepts 16.
  if (row.dualboot_min_mbit != 0 && flash_mbit <= row.dualboot_min_mbit) {
    ReportMessage(MSG_PRG, 8000, "SPI flash size is not enough for dual boot");
    return false;
  }
  if (static_cast<uint64_t>(main_rows.size()) * 256 > jump) {
    ReportMessage(MSG_PRG, 8000, "Primary bit content exceed primary sector");
    return false;
  }
  if (static_cast<uint64_t>(golden_rows.size()) * 256 + golden_addr > capacity) {
    ReportMessage(MSG_PRG, 8000, "SPI flash doesn`t have enough space for golden image");
    return false;
  }
  std::vector<std::string> jump_rows;
  if (!GenJumpWordsFromCfgReg(jump_rows, golden_addr, chip)) return false;
  // Jump rows are 64 words of '0'/'1' text: cut them into 256-byte pages.
  std::vector<std::string> jump_pages;
  {
    std::string all;
    for (const std::string& r : jump_rows) all += r;
    // 2048 characters are 256 bytes. The last page may be shorter and is sent at its own length.
    for (size_t at = 0; at < all.size(); at += 2048) jump_pages.push_back(all.substr(at, 2048));
  }
  // Keyed by flash address, so the loop below runs in ascending order whatever the order of
  // insertion. The map only points at the row vectors, which must stay unchanged until the loop
  // ends.
  std::map<uint32_t, const std::vector<std::string>*> images;
  images[0] = &main_rows;
  if (row.dualboot_jump) images[jump] = &jump_pages;
  images[golden_addr] = &golden_rows;

  const double mhz = SpeedToMhz(speed_code);
  const bool four_byte = flash_mbit > 128;
  CableSession s;
  if (!OpenSession(s, cable, UsbSpeedByteOld(static_cast<uint32_t>(speed_code)))) return false;
  if (!SetUp(s, true, mhz, qe_text, 10)) return false;
  Progress(10);
  Clear();
  BIT2VEC::RunTest(31);
  bool enter = four_byte;
  // Each image starts 30 above the one before: with three images the bases are 10, 40 and 70,
  // erasing covers the first ten points and programming the next ten.
  int base = 10;
  for (const auto& img : images) {
    const std::vector<std::string>& rows = *img.second;
    if (!EraseImage(s, img.first, rows.size(), four_byte, enter,
                    [base](size_t k, size_t n) { return base + static_cast<int>(10 * k / n); }))
      return false;
    if (!ProgramImage(s, rows, img.first, four_byte, verify, 0, [base](size_t i, size_t n) {
          return base + 10 + static_cast<int>(static_cast<double>(i) * 10 / n);
        }))
      return false;
    base += 30;
  }
  Progress(90);
  return Closing(s, 31, four_byte, sr, mhz);
}
