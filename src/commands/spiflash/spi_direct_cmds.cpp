// program_spidir and program_spidircustom: the SPI flash on the cable pins
// (chip select on TMS, SCK on TCK, no TAP): identification, the idle poll,
// erase in 4 KB or 64 KB units, the page streams that bit_to_vec prepared,
// or a read-back into a binary file.
#include <algorithm>
#include <cstdint>
#include <string>

#include "arch/open_constants.h"
#include "commands/spiflash/spiflash_commands.h"
#include "commands/flashsession/spi_flash_session.h"
#include "config/spiport/spi_flash_port.h"
#include "config/svf/progress.h"
#include "config/svf/play_settings.h"
#include "config/svf/stop_flag.h"
#include "config/svf/usb_cable.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/vecgen.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

using namespace spiflash;

// Programs or reads an SPI flash wired straight to the cable pins, without a TAP or bridge. Both
// commands run ProgramDirect, and a DirectKind selects their differences in speed, erase unit,
// entry and exit sequences and messages. Ranges are checked first, then a Session identifies the
// flash and waits until it is idle; from there the run either reads back to a file or erases,
// plays the page streams and disables writing. Each exchange is queued after Clear and sent by
// Play, and answers are read only after that Play.
struct DirectKind {
  bool custom;
  const char* tag;        // PRG-8505, PRG-8504
  const char* id_tag;     // PRG-9516
};

// Limits the value to 0 to 100, whatever the erase and page spans below add up to.
void Progress(int v) { setProgressValue(SharedProgress(), std::clamp(v, 0, 100)); }

int ProgramDirect(const DirectKind& kind, int objc, Tcl_Obj* const objv[]) {
  const int speed = SpeedOption(objc, objv, 0);
  // The custom kind ignores the speed option and uses the fixed byte 20.
  const uint32_t page_speed = kind.custom ? 20 : UsbSpeedByteOld(static_cast<uint32_t>(speed));
  uint32_t a = 0;
  std::string start_text;
  if (!StartAddress(objc, objv, kind.tag, a, &start_text)) return TCL_ERROR;
  // A byte count of the flash's 24-bit address range (16 MiB).
  int length = 0;
  if (!ReadNumberOption(objc, objv, kind.tag, "-data_length", NumberRange::Between(0, 1 << 24), length))
    return TCL_ERROR;
  std::string rdbk;
  const bool readback = GetOptionString(objc, objv, "-rdbk", rdbk);
  int sec = 64;
  if (!kind.custom) GetOptionInt(objc, objv, "-sec", sec);
  const bool bin = HasOption(objc, objv, "-bin");
  // A positive length is enough to pass, since a read-back needs no prepared image.
  if (ContentChars() == 0 && length < 1) {
    ReportMessage(MSG_PRG, 9514, "Program custom spi", 0);
    return TCL_ERROR;
  }
  // The sum is made in 64 bits so it cannot wrap; a range ending exactly at 0x1000000 is still
  // accepted.
  if (readback && static_cast<uint64_t>(a) + static_cast<uint64_t>(length) > (1u << 24)) {
    ReportMessage(MSG_PRG, 8000, (std::string(kind.tag) + ": the read-back range is past 16 MiB.").c_str());
    return TCL_ERROR;
  }
  // Erase units: every unit that [a, a + image) touches, never fewer than
  // the image's count of whole units plus one.
  const uint64_t bits = BitDataCount() > 0 ? static_cast<uint64_t>(BitDataCount()) : 0;
  const uint64_t bytes = (bits + 7) / 8;
  // 4 KB units need -bin, and for the plain kind also -sec 4; the other cases erase 64 KB units.
  const bool small = bin && (kind.custom || sec == 4);
  const uint64_t unit = small ? 4096 : 65536;
  const uint64_t first = a / unit;
  // With a = 0x1F000, 8192 bytes and 64 KB units, the offset is 61440 and (61440 + 8192 + 65535) /
  // 65536 gives 2, units 1 and 2. The second term gives 1 here, so 2 is used.
  const uint64_t units = std::max<uint64_t>((a % unit + bytes + unit - 1) / unit, bits / (unit * 8) + 1);
  // The highest unit count differs by kind: 4096 units of 4 KB or 256 of 64 KB cover 16 MiB, while
  // 64 units of 64 KB stop the custom kind at 4 MiB.
  const uint64_t table = small ? (1u << 24) / 4096 : (kind.custom ? 64 : 256);
  if (!readback && !UnitsFit(kind.tag, first, units, table)) return TCL_ERROR;

  Session s;
  if (!s.Begin(objc, objv, page_speed)) return TCL_ERROR;
  // Stays in force through the ID read and the erase loop; page_speed comes back only before the
  // page streams.
  s.cable().speed_byte = 255;
  Clear();
  if (kind.custom) {
    BIT2VEC::ShiftMfgSequence(arch_const::kSpiDirCustomEntryA);
    BIT2VEC::ShiftMfgSequence(arch_const::kSpiDirCustomEntryB);
  }
  BIT2VEC::SetResetPinState();
  BIT2VEC::RunTestSpiDir(10);
  {
    // The entry's compare errors are counted, not reported one by one.
    QuietCompareErrors quiet;
    if (!s.Play()) return TCL_ERROR;
  }
  Clear();
  // The returned answer only describes where the ID will lie in the capture, so IdText must wait
  // until Play has run.
  const spiport::Answer answer = BIT2VEC::SpiDirReadId();
  BIT2VEC::RunTestSpiDir(10);
  if (!s.Play()) return TCL_ERROR;
  const std::string id = IdText(answer);
  if (id.empty()) {
    ReportMessage(MSG_PRG, 8505, kind.tag, static_cast<int>(Captured().size()), "while checking flash id");
    return TCL_ERROR;
  }
  if (IdAbsent(id)) {
    ReportMessage(MSG_PRG, 9516, kind.id_tag, id.c_str());
    return TCL_ERROR;
  }
  // -sec 4 is accepted for this one ID only, C84016 in hex. The test stands before the read-back
  // branch, so it applies to reading too.
  if (!kind.custom && sec == 4 && id != "110010000100000000010110") {
    ReportMessage(MSG_PRG, 9002, "ProgramSpiDir", id.c_str());
    return TCL_ERROR;
  }
  if (!WaitIdleDirect(s, kind.tag)) return TCL_ERROR;
  Progress(10);

  if (readback) {
    const size_t n = static_cast<size_t>(length);
    if (!kind.custom) s.cable().speed_byte = 20;
    std::string bytes;
    // The file is written only after the whole range has been read, so a failed read does not
    // reach WriteBinary.
    if (!ReadOnPins(s, a, n, kind.tag, bytes)) return TCL_ERROR;
    if (!WriteBinary(rdbk, bytes)) return TCL_ERROR;
    Progress(90);
    return TCL_OK;
  }

  // Stops here, before the first erase, when the flash does not take the write enable.
  if (!WriteEnableTakenDirect(s, kind.tag)) return TCL_ERROR;
  const uint8_t op = small ? spiport::kSectorErase : spiport::kBlockErase;
  if (bin && !kind.custom) {
    ReportMessage(MSG_PRG, small ? 2003 : 2004, "Erase flash", static_cast<int>(units), start_text.c_str());
  }
  // Splits the bar between erase and pages: custom with -bin erases from 10 to 90, custom without
  // it from 10 to 30, the plain kind from 10 to 40.
  const int erase_span = kind.custom ? (bin ? 80 : 20) : 30;
  for (uint64_t k = 0; k < units; ++k) {
    Clear();
    // Flash parts drop their write-enable latch after an erase, so each unit needs its own write
    // enable.
    BIT2VEC::SpiDirWriteEnable();
    BIT2VEC::RunTestSpiDir(10);
    // The two helpers take different arguments: DecToBin gets a byte address, SectorAddress a 64
    // KB unit number. With first = 2 and k = 1 the 4 KB address is 3 * 4096 = 0x3000.
    const std::string address = small ? BIT2VEC::DecToBin(static_cast<uint32_t>((first + k) * 4096))
                                      : SectorAddress(static_cast<uint32_t>(first + k));
    BIT2VEC::PinRoad().Send(op, address);
    BIT2VEC::RunTestSpiDir(10);
    if (!s.Play()) return TCL_ERROR;
    // A busy flash ignores further erase commands, so the next unit must wait for this one to end.
    if (!WaitIdleDirect(s, kind.tag)) return TCL_ERROR;
    Progress(static_cast<int>(10 + erase_span * static_cast<double>(k + 1) / static_cast<double>(units)));
  }
  s.cable().speed_byte = page_speed;
  const int page_base = 10 + erase_span;
  // The cap matters for custom with -bin: page_base is 90, so the pages get 10 points instead of
  // 60.
  const int page_span = std::min(kind.custom ? 60 : 40, 100 - page_base);
  const size_t pages = pageStreamList().size();
  for (size_t j = 0; j < pages; ++j) {
    Clear();
    // No idle poll follows a page here, so any pause the flash needs between pages has to be in
    // the prepared stream itself.
    vectorStream().AppendSlice(pageStreamList()[j]);
    if (!s.Play()) return TCL_ERROR;
    Progress(static_cast<int>(page_base + page_span * static_cast<double>(j + 1) / static_cast<double>(pages)));
  }
  Clear();
  BIT2VEC::SpiDirWriteDisable();
  BIT2VEC::RunTestSpiDir(10);
  if (!s.Play()) return TCL_ERROR;
  if (!kind.custom) return TCL_OK;
  Clear();
  // Only the custom kind played entry sequences, so only it has an exit to play, after the flash
  // work is done.
  BIT2VEC::ShiftMfgSequence(arch_const::kSpiDirCustomExit);
  return s.Play() ? TCL_OK : TCL_ERROR;
}

// Turns a C++ exception into a message and TCL_ERROR, because an exception must not unwind through
// the Tcl library, which is C. The Session in ProgramDirect is destroyed on the way out.
int Guarded(const DirectKind& kind, const char* name, int objc, Tcl_Obj* const objv[]) {
  try {
    return ProgramDirect(kind, objc, objv);
  } catch (const std::exception& e) {
    ReportMessage(MSG_PRG, 8000, (std::string(name) + e.what()).c_str());
    return TCL_ERROR;
  }
}

}  // namespace

int ProgramSpidirCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return Guarded({false, "ProgramSpiDir", "Program custom spi:"}, "program_spidir: ", objc, objv);
}
int ProgramSpidircustomCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return Guarded({true, "Program custom spi", "Program custom spi"}, "program_spidircustom: ", objc, objv);
}
