// The SPI flash programming commands through the JTAG-to-SPI bridge:
// program_spi (and its read-back), erase_spi, the flash-group commands
// program_spitr, program_multiboottr / program_spibin and
// program_featuretr, and the dual-boot commands program_dualboot and
// program_dualboottr.  They write what the last bit_to_vec run prepared
// (MainBitLines, BitDataCount, the page stream lists) and leave the bridge
// open for their caller to close.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "commands/spiflash/spiflash_commands.h"
#include "commands/device/download_helpers.h"
#include "commands/flashsession/spi_flash_session.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/device_caps.h"
#include "config/spiport/spi_flash_port.h"
#include "config/svf/host_settings.h"
#include "config/svf/jtag_clock.h"
#include "config/svf/progress.h"
#include "config/svf/usb_cable.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/vecgen.h"
#include "config/vecgen/vecgen_helpers.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

using namespace spiflash;

// Erases, programs and reads an SPI flash behind the device's JTAG bridge, with one function per
// Tcl command, each run through Guarded. A typical run checks options and ranges, begins a
// Session, opens the bridge, waits for the flash to be idle, proves that write enable is taken,
// erases, and plays the prepared page streams. All of them share one vector stream: Clear, queue,
// Play, and only then look at the captured bits. Helpers such as EraseTx, BridgeSetup and
// FeatureRow only queue, so their caller must play and check the result.
void Progress(int v) { setProgressValue(SharedProgress(), v); }

// A missing -chip is reported but does not stop the command: the caller gets an empty name and
// builds its ChipType from that.
std::string ChipOption(int objc, Tcl_Obj* const objv[], const char* missing) {
  std::string name;
  if (!GetOptionString(objc, objv, "-chip", name)) {
    ReportMessage(MSG_PRG, 5000, missing);
    name.clear();
  }
  return name;
}

// One page stream of a list, played; true when played.
bool PlayPage(Session& s, const VectorSlice& page) {
  Clear();
  vectorStream().AppendSlice(page);
  return s.Play();
}

// Write enable, then an erase command and its address.
void EraseTx(uint8_t command, const std::string& address) {
  // The write enable belongs in the same batch as the erase: flash parts clear the latch after an
  // erase, so an earlier one cannot be reused for the next sector.
  BIT2VEC::SpiWriteEnable();
  SpiTx(command, address);
}

// Reset, MFG step (command byte, 0: none), refresh, 0x1F, bridge, settle.
void BridgeSetup(const ChipType& chip, uint32_t mfg, int speed, bool reset, int extra_after_bridge) {
  // Callers that have already played their own reset pass false, so it is not sent twice.
  if (reset) {
    for (int i = 0; i < 8; ++i) BIT2VEC::TapStep(1);
    BIT2VEC::RunTest(10);
    BIT2VEC::TapStep(2);
    BIT2VEC::RunTest(10);
  }
  if (mfg) {
    IR("10000000");
    DR(MfgWord(mfg));
  }
  IR("00000001");
  BIT2VEC::RunTest(ShortWait(chip));
  IR("00011111");
  BIT2VEC::RunTest(5);
  IR("00111001");
  // The group commands ask for 5 extra cycles here, program_spi for none; the settle wait follows
  // in both cases.
  if (extra_after_bridge) BIT2VEC::RunTest(extra_after_bridge);
  BIT2VEC::RunTest(SettleWait(chip, speed));
}

// Called on paths that already end in an error, so its own Play result is dropped and the caller's
// error stands.
void MfgClose(Session& s) {
  Clear();
  IR("10000000");
  DR(MfgWord(0x00));
  s.Play();
}

// Reads the flash's JEDEC ID; false (with PRG-8504 for a short capture, or
// PRG-9516 and the MFG close for an absent flash) when there is none.
// The bytes a flash holds, from the capacity byte of its JEDEC ID (bit
// text, 24 bits) read as a power of two; 0 when the byte names none.
uint64_t FlashBytesOfId(const std::string& id) {
  // Checking length and characters first means stoul below cannot throw on a short or damaged ID.
  if (id.size() != 24 || id.find_first_not_of("01") != std::string::npos) return 0;
  // Takes the last 8 of the 24 bits: 00010110 is 0x16, or 22, which gives 1 << 22 = 4 MiB.
  const unsigned density = static_cast<unsigned>(std::stoul(id.substr(16), nullptr, 2));
  // The accepted range, 64 KiB to 16 GiB, also keeps the shift well below 64 bits.
  return density >= 0x10 && density <= 0x22 ? uint64_t{1} << density : 0;
}

// False with a message when the dual-boot images, units [first, first +
// count) of `unit` bytes each, end past the flash that the ID names: the
// flash would take the addresses past its end at its start and the golden
// image would overwrite the others.  Checked before anything is erased.
bool DualBootFitsFlash(const char* tag, const std::string& id, uint64_t unit,
                       std::initializer_list<std::pair<uint64_t, uint64_t>> units) {
  const uint64_t bytes = FlashBytesOfId(id);
  // An ID that names no size cannot be judged, so the images are let through rather than refused.
  if (bytes == 0) return true;
  uint64_t end = 0;
  // Takes the furthest end, whatever the order of the images. With 64 KB units {0, 8}, {13, 1} and
  // {14, 8} the end is 22 * 65536 = 0x160000, which a 1 MiB flash (0x100000) refuses. An end equal
  // to the size still fits.
  for (const auto& [first, count] : units) end = std::max(end, (first + count) * unit);
  if (end <= bytes) return true;
  char text[240];
  std::snprintf(text, sizeof text,
                "%s the dual-boot images end at 0x%llX, past the end of the flash (0x%llX bytes); nothing was erased.",
                tag, static_cast<unsigned long long>(end), static_cast<unsigned long long>(bytes));
  ReportMessage(MSG_PRG, 8000, text);
  return false;
}

// The ID text is stored in id_out before the checks, so the caller has it after a refusal as well;
// if Play fails, id_out is left untouched.
bool ReadFlashIdOrRefuse(Session& s, const char* tag, std::string* id_out = nullptr) {
  Clear();
  const spiport::Answer answer = BIT2VEC::SpiReadId();
  if (!s.Play()) return false;
  const std::string id = IdText(answer);
  if (id_out) *id_out = id;
  if (id.empty()) {
    ReportMessage(MSG_PRG, 8504, tag, static_cast<int>(Captured().size()));
    return false;
  }
  if (IdAbsent(id)) {
    ReportMessage(MSG_PRG, 9516, tag, id.c_str());
    MfgClose(s);
    return false;
  }
  return true;
}

// 64 KB sectors from the one holding `start`: every sector that the image
// touches, never fewer than bits / 524288 + 1.
uint64_t SectorsTouched(uint32_t start, int32_t bit_count) {
  // A negative count is taken as 0, which still yields one sector through the minimum below.
  const uint64_t bits = bit_count > 0 ? static_cast<uint64_t>(bit_count) : 0;
  // Adds the offset inside the first sector before rounding up. For start 0x1FF00 and 1024 bytes,
  // (65280 + 1024 + 65535) / 65536 is 2: the image crosses from sector 1 into sector 2.
  const uint64_t touched = (start % 65536 + (bits + 7) / 8 + 65535) / 65536;
  // The minimum adds a sector for an exact fit: 65536 bytes at address 0 touch 1 sector, but
  // 524288 / 524288 + 1 gives 2.
  return std::max<uint64_t>(touched, bits / 524288 + 1);
}

// ---------------------------------------------------------------- program_spi

int ProgramSpi(int objc, Tcl_Obj* const objv[]) {
  const std::string name = ChipOption(objc, objv, "Unkown chip type.");
  const ChipType chip(name);
  const int speed = SpeedOption(objc, objv, 0);
  int length = 0;
  const bool has_length = GetOptionInt(objc, objv, "-data_length", length);
  std::string rdbk;
  const bool readback = GetOptionString(objc, objv, "-rdbk", rdbk);
  // A read-back without -start_addr reads from address 0; its length must be given.
  if (readback && !has_length) {
    ReportMessage(MSG_PRG, 8001, "ProgramSpi:", "-rdbk needs the option -data_length <bytes>.");
    return TCL_ERROR;
  }
  if (has_length && length < 0) {
    ReportMessage(MSG_PRG, 8000, "ProgramSpi: -data_length must not be negative.");
    return TCL_ERROR;
  }
  uint32_t start = 0;
  if (!StartAddress(objc, objv, "ProgramSpi:", start)) return TCL_ERROR;
  // A read-back returns before the erase loop, so the sector number is of no use to it and stays
  // 0.
  const uint32_t first_sector = readback ? 0 : start >> 16;
  const uint64_t sectors = SectorsTouched(start, BitDataCount());
  // Summed in 64 bits so that a large start cannot wrap; start 0xFF0000 with 65536 bytes ends
  // exactly at the limit and passes.
  if (readback && static_cast<uint64_t>(start) + static_cast<uint64_t>(length) > (1u << 24)) {
    ReportMessage(MSG_PRG, 8000, "ProgramSpi: the read-back range is past the 24-bit flash address range (16 MiB).");
    return TCL_ERROR;
  }
  if (!readback && ContentChars() == 0) {
    ReportMessage(MSG_PRG, 9514, "SpiEraseSector", 0);
    return TCL_ERROR;
  }
  // 256 sectors of 64 KB are the 16 MiB that a 24-bit address reaches. The test stands ahead of
  // the Session, so a bad range is refused before the cable is used.
  if (!readback && !UnitsFit("ProgramSpi:", first_sector, sectors, 256)) return TCL_ERROR;
  Session s;
  if (!s.Begin(objc, objv, UsbSpeedByteOld(static_cast<uint32_t>(speed)))) return TCL_ERROR;
  Clear();
  BridgeSetup(chip, SetupMfgByte(chip), speed, true, 0);
  if (!s.Play()) return TCL_ERROR;
  if (!WaitIdle(s, {11000, "Program spi", 0, true, "ProgramSpi"})) return TCL_ERROR;
  Progress(10);
  if (readback) {
    std::string bytes;
    // The read-back leaves the function here, ahead of the write enable and the erase loop, so it
    // does not change the flash contents.
    if (!ReadThroughBridge(s, start, static_cast<size_t>(length), "ProgramSpi", bytes)) return TCL_ERROR;
    return WriteReadbackPair(rdbk, bytes) ? TCL_OK : TCL_ERROR;
  }
  // A flash that does not accept the write enable is caught here, while its contents are still
  // whole.
  if (!WriteEnableTaken(s, "ProgramSpi")) return TCL_ERROR;
  for (uint64_t k = 0; k < sectors; ++k) {
    Clear();
    EraseTx(spiport::kBlockErase, SectorAddress(static_cast<uint32_t>(first_sector + k)));
    if (!s.Play()) return TCL_ERROR;
    // The flash ignores a new erase while it is busy, so each sector must finish before the next
    // command is queued.
    if (!WaitIdle(s, {6000, "Program spi sector", 0, true, "ProgramSpi"})) return TCL_ERROR;
    Progress(static_cast<int>(10 + 20.0 * static_cast<double>(k) / static_cast<double>(sectors)));
  }
  // Page programming can only turn ones into zeros, so the pages must come after the whole erase
  // loop.
  const size_t pages = pageStreamList().size();
  for (size_t j = 0; j < pages; ++j) {
    if (!PlayPage(s, pageStreamList()[j])) return TCL_ERROR;
    // Waits after each page for the same reason as after each erase: a page sent to a busy flash
    // would be lost.
    if (!WaitIdle(s, {6000, "Program custom spi", 4000, true, "ProgramSpi"})) return TCL_ERROR;
    Progress(static_cast<int>(30 + 40.0 * static_cast<double>(j) / static_cast<double>(pages)));
  }
  Clear();
  // Clears the write-enable latch at the end, so a stray program or erase command would not take
  // effect.
  BIT2VEC::SpiWriteDisable();
  return s.Play() ? TCL_OK : TCL_ERROR;
}

// ---------------------------------------------------------------- erase_spi

int EraseSpi(int objc, Tcl_Obj* const objv[]) {
  std::string name;
  // Unlike ChipOption, a missing -chip is not reported here; the empty name simply goes into
  // ChipType.
  if (!GetOptionString(objc, objv, "-chip", name)) name.clear();
  const ChipType chip(name);
  // The bridge of these devices opens through their own sequences (the
  // download road): this one would find no flash and say its ID is unknown.
  if (FamilyRowOf(chip).nw_series) {
    const std::string text = "erase_spi: the flash of " + name +
                             " is erased with download -mode erase_spi; this command opens the bridge of the TR, MZ5 "
                             "and QV3 devices only. Nothing was erased.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }
  Session s;
  // The speed byte is fixed at 20; this command reads no speed option.
  if (!s.Begin(objc, objv, 20)) return TCL_ERROR;
  Clear();
  for (int i = 0; i < 8; ++i) BIT2VEC::TapStep(1);
  const FlashFamilyRow& family = FlashFamilyOf(chip);
  // Zero means that the family needs no MFG step ahead of the bridge instruction.
  if (family.erase_mfg) {
    BIT2VEC::TapStep(2);
    BIT2VEC::RunTest(10);
    IR("10000000");
    DR(MfgWord(family.erase_mfg));
  } else {
    BIT2VEC::TapStep(2);
  }
  // The flash is reached only under the bridge instruction.
  IR("00111001");
  BIT2VEC::RunTest(10);
  if (!s.Play()) return TCL_ERROR;
  Clear();
  const spiport::Answer answer = BIT2VEC::SpiReadId();
  if (!s.Play()) return TCL_ERROR;
  const std::string id = IdText(answer);
  // An empty text means the capture was too short to hold an ID, while the next test catches an ID
  // that shows no flash answering. Both stop the command before the chip erase.
  if (id.empty()) {
    ReportMessage(MSG_PRG, 8504, "EraseSpi", static_cast<int>(Captured().size()));
    return TCL_ERROR;
  }
  if (IdAbsent(id)) {
    ReportMessage(MSG_PRG, 9516, "Erase spi", id.c_str());
    return TCL_ERROR;
  }
  if (!WaitIdle(s, {11000, "Erase spi", 0, false, "EraseSpi"})) return TCL_ERROR;
  Progress(20);
  if (!WriteEnableTaken(s, "EraseSpi")) return TCL_ERROR;
  Clear();
  // WriteEnableTaken has already tested the latch, but the enable is queued again so that it goes
  // out in the same batch, directly ahead of the erase.
  BIT2VEC::SpiWriteEnable();
  // A chip erase covers the whole array, so it is sent without an address.
  SpiTx(spiport::kChipEraseAlt);
  if (!s.Play()) return TCL_ERROR;
  // Erasing a whole chip takes far longer than erasing a sector, hence the largest limit among the
  // polls here.
  if (!WaitIdle(s, {61000, "Erase spi sector", 0, false, "EraseSpi"})) return TCL_ERROR;
  Progress(90);
  Clear();
  BIT2VEC::RunTest(15);
  IR("00010111");
  DR("00000000");
  BIT2VEC::RunTest(5);
  IR("11111111");
  BIT2VEC::RunTest(5);
  // Only families flagged for it get the closing MFG word; for the others the sequence ends with
  // the idle cycles above.
  if (family.erase_closes_mfg) {
    IR("10000000");
    DR(MfgWord(0x00));
  }
  return s.Play() ? TCL_OK : TCL_ERROR;
}

// ---------------------------------------------------------------- flash group

int FeatureWaitFactor(int speed) { return speed > 6 ? speed - 5 : 1; }

// The feature row erase and write at F; `feature` already checked.
void FeatureRow(const ChipType& chip, const std::string& feature, int erase_wait, int write_wait) {
  // Queues the whole rewrite of the feature row: enable, sector erase, wait, enable, page program,
  // wait. Fixed waits take the place of polls because everything goes out in one Play, and a poll
  // would need its own.
  const std::string f = FeatureRowAddress(chip);
  EraseTx(spiport::kSectorErase, f);
  BIT2VEC::RunTest(erase_wait);
  // The erase used up the first write enable; without a second one the page program would be
  // ignored.
  BIT2VEC::SpiWriteEnable();
  // Address and row are both bit text, so joining them puts the data straight after the address.
  SpiTx(spiport::kPageProgram, f + feature);
  BIT2VEC::RunTest(write_wait);
}

// Gives the bits for status register 1 followed by those for register 2. A 0x30 family gets 0x30
// then 0x42, the others 0x2C then 0x42; both carry the 0x40 that TrProgram looks for when it tests
// for a lock.
std::string LockStatus(const ChipType& chip, bool lock) {
  if (!lock) return "0000000000000010";
  return FamilyRowOf(chip).flash_lock_bits == 0x30 ? "0011000001000010" : "0010110001000010";
}

bool FinishGroup(Session& s, const ChipType& chip, bool lock, int speed) {
  Clear();
  BIT2VEC::RunTest(1000);
  BIT2VEC::SpiWriteStatus(LockStatus(chip, lock));
  // The wait scales with the clock so that its duration stays the same: 10 MHz gives 900000
  // cycles, which is 90 ms. It has to pass before the write disable goes out.
  BIT2VEC::RunTest(static_cast<int>(SpeedToMhz(speed) * 90000));
  if (!s.Play()) return false;
  Clear();
  BIT2VEC::SpiWriteDisable();
  return s.Play();
}

// The common beginning of program_spitr and TRProgram up to the bridge set-up.
bool GroupBegin(Session& s, int objc, Tcl_Obj* const objv[], ChipType& chip, int& speed, bool tr_program) {
  // Fills speed and chip for the caller before the Session begins, so both are set even when Begin
  // fails.
  speed = SpeedOption(objc, objv, 0);
  chip = ChipType(ChipOption(objc, objv, "unkown chip type"));
  if (!s.Begin(objc, objv, UsbSpeedByteOld(static_cast<uint32_t>(speed)))) return false;
  return true;
}

// Plays the TAP reset as a batch of its own, then the bridge set-up with reset false. On success
// the bridge instruction is loaded and the settle wait is over, so flash commands may follow.
bool GroupBridge(Session& s, const ChipType& chip, int speed, bool tr_program) {
  Clear();
  for (int i = 0; i < 8; ++i) BIT2VEC::TapStep(1);
  BIT2VEC::RunTest(10);
  BIT2VEC::TapStep(2);
  BIT2VEC::RunTest(10);
  if (!s.Play()) return false;
  Clear();
  BridgeSetup(chip, GroupMfgByte(chip), speed, false, tr_program ? 5 : 0);
  return s.Play();
}

int ProgramSpiTr(int objc, Tcl_Obj* const objv[]) {
  const bool lock = HasOption(objc, objv, "-golden_lock");
  std::string rdbk;
  const bool readback = GetOptionString(objc, objv, "-rdbk", rdbk);
  uint32_t start = 0;
  if (!StartAddress(objc, objv, "ProgramSpiTR:", start)) return TCL_ERROR;
  if (!readback && ContentChars() == 0) {
    ReportMessage(MSG_PRG, 9514, "SpiEraseSector", 0);
    return TCL_ERROR;
  }
  const uint32_t first = start >> 16;
  const uint64_t sectors = SectorsTouched(start, BitDataCount());
  // This command stops at 64 sectors, or 4 MiB, where program_spi allows 256.
  if (!readback && !UnitsFit("ProgramSpiTR:", first, sectors, 64)) return TCL_ERROR;
  Session s;
  ChipType chip;
  int speed = 0;
  if (!GroupBegin(s, objc, objv, chip, speed, false)) return TCL_ERROR;
  if (!GroupBridge(s, chip, speed, false)) return TCL_ERROR;
  if (!WaitIdle(s, {11000, "check flash status", 0, false, "ProgramSpiTR: "})) {
    // The MFG step of the bridge set-up is still open at this point, so a refusal closes it before
    // returning.
    MfgClose(s);
    return TCL_ERROR;
  }
  Progress(10);
  if (readback) return TCL_OK;
  if (!WriteEnableTaken(s, "ProgramSpiTR")) {
    MfgClose(s);
    return TCL_ERROR;
  }
  if (FlashFamilyOf(chip).feature_in_flash) {
    const std::string feature = GetFeatureCode(MainBitLines(), chip);
    // Checked ahead of the first erase, so a bit file without a feature row leaves the flash
    // contents as they were.
    if (feature.empty()) {
      ReportMessage(MSG_PRG, 8000, "Can`t get feature row from bit file");
      return TCL_ERROR;
    }
    Clear();
    const double f = SpeedToMhz(speed);
    // Cycles per MHz keep the durations constant: at 2.5 MHz the erase gets 750000 cycles (300 ms)
    // and the write 7500 (3 ms).
    FeatureRow(chip, feature, static_cast<int>(f * 300000), static_cast<int>(f * 3000));
    if (!s.Play()) return TCL_ERROR;
  }
  for (uint64_t k = 0; k < sectors; ++k) {
    Clear();
    EraseTx(spiport::kBlockErase, SectorAddress(static_cast<uint32_t>(first + k)));
    if (!s.Play()) return TCL_ERROR;
    if (!WaitIdle(s, {6000, "Program spi sector", 3000, false, nullptr})) return TCL_ERROR;
    Progress(static_cast<int>(10 + 20.0 * static_cast<double>(k) / static_cast<double>(sectors)));
  }
  const size_t pages = pageStreamList().size();
  for (size_t j = 0; j < pages; ++j) {
    if (!PlayPage(s, pageStreamList()[j])) return TCL_ERROR;
    if (!WaitIdle(s, {6000, "Program spi sector", 3000, false, "ProgramSpiTR: "})) return TCL_ERROR;
    Progress(static_cast<int>(30 + 60.0 * static_cast<double>(j) / static_cast<double>(pages)));
  }
  // The status word is written last because a lock set earlier would block the page writes into
  // the protected area.
  return FinishGroup(s, chip, lock, speed) ? TCL_OK : TCL_ERROR;
}

// Status registers 1 and 2 through the bridge (rows 25-39); false after PRG-8504.
bool ReadStatusPair(Session& s, const char* tag, uint32_t& sr1, uint32_t& sr2) {
  for (int r = 0; r < 2; ++r) {
    Clear();
    if (r == 0) BIT2VEC::SpiReadStatus();
    else BIT2VEC::SpiReadStatus2();
    if (!s.Play()) return false;
    // Guards the indexing below, whose highest position is 25 + 2 * 7 = 39.
    if (Captured().size() <= 72) {
      ReportMessage(MSG_PRG, 8504, tag, static_cast<int>(Captured().size()));
      return false;
    }
    uint32_t v = 0;
    // Each status bit takes two places in the capture, so the loop reads positions 25, 27 and so
    // on to 39, highest bit first. Values 0, 0, 1, 1, 0, 0, 0, 0 there give 0x30.
    for (int k = 0; k < 8; ++k) v = (v << 1) | (Captured()[25 + 2 * k] == '1' ? 1u : 0u);
    (r == 0 ? sr1 : sr2) = v;
  }
  return true;
}

int TrProgram(int objc, Tcl_Obj* const objv[]) {
  static const char* const kTag = "TRProgram:";
  uint32_t a = 0;
  if (!StartAddress(objc, objv, kTag, a)) return TCL_ERROR;
  if (BitDataCount() < 1) {
    ReportMessage(MSG_PRG, 9514, "SpiEraseSector", BitDataCount());
    return TCL_ERROR;
  }
  const uint64_t bits = static_cast<uint64_t>(BitDataCount());
  const uint64_t first = a / 4096;
  // Every 4 KB unit that [a, a + length) touches.
  const uint64_t units = (a % 4096 + (bits + 7) / 8 + 4095) / 4096;
  // With a = 0xF00 and 1024 bytes, units is (3840 + 1024 + 4095) / 4096 = 2, while the image alone
  // needs 1 unit of 32768 bits; the larger number is erased.
  const uint64_t count = std::max<uint64_t>(units, (bits + 32767) / 32768);
  // Here the units are 4 KB, so 4096 of them make up the 16 MiB range.
  if (!UnitsFit(kTag, first, count, 4096)) return TCL_ERROR;
  Session s;
  ChipType chip;
  int speed = 0;
  if (!GroupBegin(s, objc, objv, chip, speed, true)) return TCL_ERROR;
  if (!GroupBridge(s, chip, speed, true)) return TCL_ERROR;
  if (!ReadFlashIdOrRefuse(s, kTag)) return TCL_ERROR;
  uint32_t sr1 = 0, sr2 = 0;
  if (!ReadStatusPair(s, kTag, sr1, sr2)) return TCL_ERROR;
  // Locked as the family's own lock writer locks it (LockStatus above, the
  // dual-boot roads) and as the download's status read and the golden-lock
  // check SVF read it: the family's lock bits in status register 1 with
  // 0x40 in status register 2.  The locked area starts at the jump header.
  const uint32_t lock_bits = FamilyRowOf(chip).flash_lock_bits == 0x30 ? 0x30 : 0x2C;
  // Both conditions must hold, and all the family's bits must be set: with mask 0x2C, a register 1
  // value of 0x2C counts as locked but 0x0C does not.
  const bool locked = (sr2 & 0x40) && (sr1 & lock_bits) == lock_bits;
  const uint64_t limit = FamilyRowOf(chip).flash_lock_limit;
  // Adds the image's length in bytes to its start address. An image that ends exactly at the limit
  // passes, and an unlocked flash is not held to the limit.
  if (locked && bits / 8 + a > limit) {
    Clear();
    BIT2VEC::SpiWriteDisable();
    // The result is dropped because the command fails in either case; the write disable is only a
    // courtesy to the flash.
    s.Play();
    ReportMessage(MSG_PRG, 8000, "Over write to lock area.");
    return TCL_ERROR;
  }
  if (!WaitIdle(s, {11000, "check flash status", 0, false, kTag})) {
    MfgClose(s);
    return TCL_ERROR;
  }
  if (!WriteEnableTaken(s, kTag)) {
    MfgClose(s);
    return TCL_ERROR;
  }
  Progress(10);
  if (FlashFamilyOf(chip).feature_in_flash) {
    std::string joined;
    for (const BitLine& l : MainBitLines()) {
      l.AppendTo(joined, 0, l.size());
      if (joined.size() >= 256) break;  // the test reads the first characters only
    }
    // The row is rewritten only when the image passes this test; otherwise this step queues
    // nothing and goes on to the erase.
    if (IsDefaultFeatureCode(joined)) {
      const std::string feature = GetFeatureCode(MainBitLines(), chip);
      Clear();
      // The factor is 1 up to speed 6 and then grows by one per step: speed 8 gives 3, so the
      // waits become 900000 and 9000 cycles.
      const int m = FeatureWaitFactor(speed);
      FeatureRow(chip, feature, 300000 * m, 3000 * m);
      if (!s.Play()) return TCL_ERROR;
    }
  }
  ReportMessage(MSG_PRG, 2012, kTag, static_cast<int>(first), static_cast<int>(count));
  for (uint64_t k = 0; k < count; ++k) {
    Clear();
    // Unit numbers become byte addresses: first = 1 and k = 2 give 3 * 4096 = 0x3000.
    EraseTx(spiport::kSectorErase, BIT2VEC::DecToBin(static_cast<uint32_t>((first + k) * 4096)));
    if (!s.Play()) return TCL_ERROR;
    if (!WaitIdle(s, {6000, kTag, 1000, false, kTag})) return TCL_ERROR;
    Progress(static_cast<int>(10 + 20.0 * static_cast<double>(k) / static_cast<double>(count)));
  }
  const size_t pages = pageStreamList().size();
  ReportMessage(MSG_PRG, 2013, kTag, static_cast<int>(pages), BitDataCount());
  for (size_t j = 0; j < pages; ++j) {
    if (!PlayPage(s, pageStreamList()[j])) return TCL_ERROR;
    if (!WaitIdle(s, {6000, kTag, 1483, false, kTag})) return TCL_ERROR;
    Progress(static_cast<int>(30 + 50.0 * static_cast<double>(j) / static_cast<double>(pages)));
  }
  // Without this option FinishGroup writes the unlocked status word, so a flash that was locked
  // before the run ends up unlocked.
  const bool lock = HasOption(objc, objv, "-golden_lock");
  return FinishGroup(s, chip, lock, speed) ? TCL_OK : TCL_ERROR;
}

int ProgramFeatureTr(int objc, Tcl_Obj* const objv[]) {
  const int speed = SpeedOption(objc, objv, 0);
  {
    // The NW-class and KV devices keep no feature row in their flash: the
    // TR row written at address 0 would only overwrite their image.
    std::string named;
    // A missing -chip skips this test silently; ChipOption reports it further down.
    if (GetOptionString(objc, objv, "-chip", named)) {
      const ChipType c(named);
      if (FamilyRowOf(c).nw_series) {
        const std::string text = "ProgramFeatureTR: " + named +
                                 " keeps no feature row in its flash; program_featuretr writes the row of TR6, TR7, "
                                 "TR8, TR9, MZ5 and KV4030 devices. Nothing was written.";
        ReportMessage(MSG_PRG, 8000, text.c_str());
        return TCL_ERROR;
      }
    }
  }
  Session s;
  if (!s.Begin(objc, objv, UsbSpeedByteOld(static_cast<uint32_t>(speed)))) return TCL_ERROR;
  const std::string name = ChipOption(objc, objv, "unkown chip type");
  const ChipType chip(name);
  // The row comes from the device's defaults, not from a bit file. A name without a default row
  // gives empty text and ends the command before the bridge is opened.
  const std::string feature = GetDefaultFeatureRowByName(name);
  if (feature.empty()) {
    ReportMessage(MSG_PRG, 9514, "SpiEraseSector", 0);
    return TCL_ERROR;
  }
  // Builds the page streams from the row itself, ahead of the loop that plays pageStreamList, so
  // no earlier image is needed.
  BitConcat data;
  data.AddText(feature);
  if (!BIT2VEC::SpiPageProgram(data, 256, chip)) return TCL_ERROR;
  Clear();
  BridgeSetup(chip, GroupMfgByte(chip), speed, true, 5);
  if (!s.Play()) return TCL_ERROR;
  if (!WriteEnableTaken(s, "ProgramFeatureTR")) {
    MfgClose(s);
    return TCL_ERROR;
  }
  const double f = SpeedToMhz(speed);
  if (!FlashFamilyOf(chip).feature_in_flash) {
    // The row is counted in bit characters, so a row shorter than 524288 bits erases just sector
    // 0, where its pages are written.
    const uint64_t sectors = feature.size() / 524288 + 1;
    for (uint64_t k = 0; k < sectors; ++k) {
      Clear();
      EraseTx(spiport::kBlockErase, SectorAddress(static_cast<uint32_t>(k)));
      // A fixed wait stands in for an idle poll here: 120000 cycles per MHz, or 120 ms.
      BIT2VEC::RunTest(static_cast<int>(f * 120000));
      if (!s.Play()) return TCL_ERROR;
      Progress(static_cast<int>(10 + 20.0 * static_cast<double>(k) / static_cast<double>(sectors)));
    }
    const size_t pages = pageStreamList().size();
    for (size_t j = 0; j < pages; ++j) {
      if (!PlayPage(s, pageStreamList()[j])) return TCL_ERROR;
      Progress(static_cast<int>(30 + 40.0 * static_cast<double>(j) / static_cast<double>(pages)));
    }
  } else {
    cfg::ConfigReg* reg = GetConfigRegFromChipType(name);
    std::string bits;
    // On this road the bits written come from the device's configuration register, not from the
    // default row above. A missing register or an unreadable value fails without a message of its
    // own.
    if (!reg || !reg->GetRegValue(cfg::REG_FEATURE_ROW, bits)) return TCL_ERROR;
    Clear();
    const int m = FeatureWaitFactor(speed);
    FeatureRow(chip, bits, 300000 * m, 3000 * m);
    if (!s.Play()) return TCL_ERROR;
    Progress(70);
  }
  Clear();
  // The write disable must go out while the bridge is still open; the instructions queued after it
  // move the device off the bridge and close the MFG step.
  BIT2VEC::SpiWriteDisable();
  BIT2VEC::RunTest(15);
  IR("00000001");
  BIT2VEC::RunTest(ShortWait(chip));
  IR("00011111");
  BIT2VEC::RunTest(5);
  IR("10000000");
  DR(MfgWord(0x00));
  return s.Play() ? TCL_OK : TCL_ERROR;
}

// ---------------------------------------------------------------- dual boot

struct Image {
  // Borrowed pointer to one of the shared stream lists, which must stay unchanged until
  // ProgramImages returns.
  const PageStreamList* pages;
  // A unit number, not a byte address. The units_4k argument of ProgramImages decides whether a
  // unit is 4 KB or 64 KB.
  uint64_t first;
  uint64_t units;
  int erase_msg, page_msg;
  int erase_base, page_base;  // progress; -1: not set
};

bool ProgramImages(Session& s, const char* tag, const Image (&images)[3], uint8_t erase_op, bool units_4k,
                   const PollSpec& erase_poll, const PollSpec& page_poll) {
  // Every image is erased before a page of any is written. Erasing and writing image by image
  // could wipe pages already programmed if two images shared an erase unit.
  for (const Image& im : images) {
    ReportMessage(MSG_PRG, im.erase_msg, tag, static_cast<int>(im.first), static_cast<int>(im.units));
    for (uint64_t k = 0; k < im.units; ++k) {
      Clear();
      const uint64_t u = im.first + k;
      // units_4k has to agree with erase_op, because the address is scaled by the one and the
      // flash erases by the other.
      EraseTx(erase_op, units_4k ? BIT2VEC::DecToBin(static_cast<uint32_t>(u * 4096))
                                 : SectorAddress(static_cast<uint32_t>(u)));
      if (!s.Play()) return false;
      if (!WaitIdle(s, erase_poll)) return false;
      // Each erase pass covers 8 points: the main image runs from 5 towards 13 and the golden one
      // from 13 towards 21, where the page passes take over.
      if (im.erase_base >= 0)
        Progress(static_cast<int>(im.erase_base + 8.0 * static_cast<double>(k) / static_cast<double>(im.units)));
    }
  }
  for (const Image& im : images) {
    const size_t m = im.pages->size();
    ReportMessage(MSG_PRG, im.page_msg, static_cast<int>(m), BitDataCount());
    // An empty list skips the loop, so the division by m in the progress line never meets zero.
    for (size_t j = 0; j < m; ++j) {
      if (!PlayPage(s, (*im.pages)[j])) return false;
      if (!WaitIdle(s, page_poll)) return false;
      if (im.page_base >= 0)
        Progress(static_cast<int>(im.page_base + 30.0 * static_cast<double>(j) / static_cast<double>(m)));
    }
  }
  return true;
}

int ProgramDualBoot(int objc, Tcl_Obj* const objv[]) {
  static const char* const kTag = "ProgramDualBoot:";
  const int speed = SpeedOption(objc, objv, 0);
  uint32_t golden = 14;
  std::string text;
  uint32_t a = 0;
  if (!StartAddress(objc, objv, kTag, a, &text)) return TCL_ERROR;
  if (!text.empty()) {
    // The golden image is placed by 64 KB sector, and the default 14 is address 0xE0000. Start
    // 0x100000 gives 16 and is used; 0x80000 gives 8, which is reported and replaced by 14 because
    // the jump image sits in sector 13.
    golden = a >> 16;
    if (golden < 14) {
      ReportMessage(MSG_PRG, 5007, kTag, text.c_str());
      golden = 14;
    }
  }
  if (BitDataCount() < 1 || GoldenDataCount() < 1) {
    ReportMessage(MSG_PRG, 9515, "SpiEraseSector", BitDataCount(), GoldenDataCount());
    return TCL_ERROR;
  }
  // Dividing and adding one gives an extra sector on an exact fit: 524288 bits count as 2.
  const uint64_t main_n = static_cast<uint64_t>(BitDataCount()) / 524288 + 1;
  const uint64_t golden_n = static_cast<uint64_t>(GoldenDataCount()) / 524288 + 1;
  // Tests only the 16 MiB address range; the real size of the flash is not known until its ID is
  // read, and DualBootFitsFlash checks it then.
  if (!UnitsFit(kTag, 0, main_n, 256) || !UnitsFit(kTag, golden, golden_n, 256)) return TCL_ERROR;
  Session s;
  if (!s.Begin(objc, objv, UsbSpeedByteOld(static_cast<uint32_t>(speed)))) return TCL_ERROR;
  Clear();
  for (int i = 0; i < 8; ++i) BIT2VEC::TapStep(1);
  BIT2VEC::RunTest(10);
  BIT2VEC::TapStep(2);
  BIT2VEC::RunTest(10);
  IR("00000001");
  BIT2VEC::RunTest(100);
  IR("00011111");
  BIT2VEC::RunTest(5);
  IR("00111001");
  // The settle wait follows the clock: 80000 cycles per MHz are 80 ms.
  BIT2VEC::RunTest(static_cast<int>(SpeedToMhz(speed) * 80000));
  if (!s.Play()) return TCL_ERROR;
  Clear();
  const spiport::Answer answer = BIT2VEC::SpiReadId();
  if (!s.Run(SpiReadRiskDetected())) return TCL_ERROR;
  const std::string id = IdText(answer);
  if (id.empty()) {
    ReportMessage(MSG_PRG, 8504, kTag, static_cast<int>(Captured().size()));
    return TCL_ERROR;
  }
  if (IdAbsent(id)) {
    ReportMessage(MSG_PRG, 9516, kTag, id.c_str());
    return TCL_ERROR;
  }
  ReportMessage(MSG_PRG, 2005, kTag, id.c_str());
  if (!DualBootFitsFlash(kTag, id, 65536, {{0, main_n}, {13, 1}, {golden, golden_n}})) return TCL_ERROR;
  if (!WaitIdle(s, {11000, "Program spi", 0, true, kTag})) return TCL_ERROR;
  if (!WriteEnableTaken(s, kTag)) return TCL_ERROR;
  Progress(5);
  // Jump stays at -1 for both bases, so the bar stands still for it while the main and golden
  // images share the range between them.
  const Image images[3] = {{&pageStreamList(), 0, main_n, 2006, 2009, 5, 21},
                           {&jumpPageStreamList(), 13, 1, 2007, 2010, -1, -1},
                           {&goldenPageStreamList(), golden, golden_n, 2008, 2011, 13, 51}};
  if (!ProgramImages(s, kTag, images, spiport::kBlockErase, false, {6000, "Program spi sector", 0, true, kTag},
                     {6000, "Program spi sector", 2000, true, nullptr}))
    return TCL_ERROR;
  Clear();
  BIT2VEC::SpiWriteDisable();
  return s.Play() ? TCL_OK : TCL_ERROR;
}

int ProgramDualBootTr(int objc, Tcl_Obj* const objv[]) {
  static const char* const kTag = "ProgramDualBootTr:";
  const std::string name = ChipOption(objc, objv, "unkown chip type");
  const ChipType chip(name);
  const int speed = SpeedOption(objc, objv, 0);
  const bool lock = HasOption(objc, objv, "-golden_lock");
  uint32_t a = 0;
  std::string text;
  if (!StartAddress(objc, objv, kTag, a, &text)) return TCL_ERROR;
  // The start address 0x80000 moves the golden image where the family has
  // a low golden sector.
  const bool low_golden = !text.empty() && a == 0x80000 && FlashFamilyOf(chip).golden_low_sector != 0;
  if (BitDataCount() < 1 || GoldenDataCount() < 1) {
    ReportMessage(MSG_PRG, 9515, "SpiEraseSector", BitDataCount(), GoldenDataCount());
    return TCL_ERROR;
  }
  const FlashFamilyRow& family = FlashFamilyOf(chip);
  const uint64_t jump = family.jump_sector;
  // The low sector is used only when the start address asked for it and the family has one;
  // otherwise the golden image goes to the family's usual sector.
  const uint64_t golden = low_golden && family.golden_low_sector ? family.golden_low_sector : family.golden_sector;
  // Rounds up to 4 KB units of 32768 bits: 32768 bits take 1 unit and 32769 take 2. An exact fit
  // gets no extra unit, unlike in ProgramDualBoot.
  const uint64_t main_n = (static_cast<uint64_t>(BitDataCount()) + 32767) / 32768;
  const uint64_t golden_n = (static_cast<uint64_t>(GoldenDataCount()) + 32767) / 32768;
  if (!UnitsFit(kTag, 0, main_n, 4096) || !UnitsFit(kTag, golden, golden_n, 4096)) return TCL_ERROR;
  Session s;
  if (!s.Begin(objc, objv, UsbSpeedByteOld(static_cast<uint32_t>(speed)))) return TCL_ERROR;
  Clear();
  for (int i = 0; i < 8; ++i) BIT2VEC::TapStep(1);
  BIT2VEC::RunTest(10);
  BIT2VEC::TapStep(2);
  BIT2VEC::RunTest(10);
  if (!s.Play()) return TCL_ERROR;
  const uint32_t mfg = family.group_mfg;
  Clear();
  // The reset has just been played, so reset is false here.
  BridgeSetup(chip, mfg, speed, false, 5);
  if (!s.Play()) return TCL_ERROR;
  std::string id;
  if (!ReadFlashIdOrRefuse(s, kTag, &id)) return TCL_ERROR;
  // Still ahead of the first status write and erase, so an image set that does not fit leaves the
  // flash as it was.
  if (!DualBootFitsFlash(kTag, id, 4096, {{0, main_n}, {jump, 1}, {golden, golden_n}})) {
    MfgClose(s);
    return TCL_ERROR;
  }
  if (!WaitIdle(s, {11000, "check flash status", 0, false, kTag})) {
    MfgClose(s);
    return TCL_ERROR;
  }
  if (!WriteEnableTaken(s, kTag)) {
    MfgClose(s);
    return TCL_ERROR;
  }
  Clear();
  BIT2VEC::RunTest(1000);
  // The same word that LockStatus gives for an unlocked flash. It must come before the erases,
  // because protection bits left by an earlier locked run would make the flash ignore them.
  BIT2VEC::SpiWriteStatus("0000000000000010");
  BIT2VEC::RunTest(90000);
  if (!s.Play()) return TCL_ERROR;
  Progress(5);
  if (FlashFamilyOf(chip).feature_in_flash) {
    // The feature row normally comes from the main image; -using_golden_feature takes it from the
    // golden one.
    const BitLines& rows = HasOption(objc, objv, "-using_golden_feature") ? GoldenBitLines() : MainBitLines();
    const std::string feature = GetFeatureCode(rows, chip);
    if (feature.empty()) {
      ReportMessage(MSG_PRG, 8000, "Can`t get feature row from bit file");
      return TCL_ERROR;
    }
    Clear();
    const int m = FeatureWaitFactor(speed);
    FeatureRow(chip, feature, 300000 * m, 3000 * m);
    if (!s.Play()) return TCL_ERROR;
  }
  // Sector numbers here count 4 KB units, to match the sector erase and the true passed for
  // units_4k below.
  const Image images[3] = {{&pageStreamList(), 0, main_n, 2006, 2009, 5, 21},
                           {&jumpPageStreamList(), jump, 1, 2007, 2010, -1, -1},
                           {&goldenPageStreamList(), golden, golden_n, 2008, 2011, 13, 51}};
  if (!ProgramImages(s, kTag, images, spiport::kSectorErase, true, {6000, "Program spi sector", 0, false, kTag},
                     {6000, "Program spi sector", 0, false, nullptr}))
    return TCL_ERROR;
  Clear();
  // The lock comes after the last page, since protecting the area first would block the golden
  // image's own pages.
  if (lock) {
    const DualbootLock word = FamilyRowOf(chip).dualboot_lock;
    // kWord30LowGolden locks only when the golden image really went to the low sector. A case that
    // matches neither branch queues no status write, so the unlocked word written earlier stays in
    // force.
    if (word == DualbootLock::kWord30 || (word == DualbootLock::kWord30LowGolden && low_golden))
      BIT2VEC::SpiWriteStatus("0011000001000010");
    else if (word == DualbootLock::kWord2c)
      BIT2VEC::SpiWriteStatus("0010110001000010");
  }
  BIT2VEC::SpiWriteDisable();
  return s.Play() ? TCL_OK : TCL_ERROR;
}

// Takes the command as a template argument and turns a std::exception from it into a message and
// TCL_ERROR, since exceptions must not pass through Tcl's C code. A Session on the stack is
// destroyed during the unwinding.
template <int (*F)(int, Tcl_Obj* const[])>
int Guarded(const char* tag, int objc, Tcl_Obj* const objv[]) {
  try {
    return F(objc, objv);
  } catch (const std::exception& e) {
    ReportMessage(MSG_PRG, 8000, (std::string(tag) + e.what()).c_str());
    return TCL_ERROR;
  }
}

}  // namespace

int ProgramSpiCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return Guarded<ProgramSpi>("program_spi: ", objc, objv);
}
int EraseSpiCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) { return Guarded<EraseSpi>("erase_spi: ", objc, objv); }
int ProgramSpitrCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return Guarded<ProgramSpiTr>("program_spitr: ", objc, objv);
}
int ProgramMultiboottrCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return Guarded<TrProgram>("program_multiboottr: ", objc, objv);
}
int ProgramFeaturetrCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return Guarded<ProgramFeatureTr>("program_featuretr: ", objc, objv);
}
int ProgramDualbootCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return Guarded<ProgramDualBoot>("program_dualboot: ", objc, objv);
}
int ProgramDualboottrCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return Guarded<ProgramDualBootTr>("program_dualboottr: ", objc, objv);
}
