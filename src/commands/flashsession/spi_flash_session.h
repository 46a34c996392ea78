// Shared pieces of the SPI flash programming commands: the cable session
// with its capture file, the short sequences (bridge set-up, MFG words,
// sector addresses), the flash idle polls and the read-back file pair.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "bits/output_file.h"
#include "commands/flashsession/spi_flash_poll.h"
#include "config/svf/cable_session.h"

class ChipType;

namespace spiflash {

// One command's use of the cable: the capture file ("<-output>.out",
// written under a temporary name), the session, the cable hold.
class Session {
 public:
  ~Session();
  // Reads -output, -mode and -cable and opens the session at `speed_byte`.
  // False after its report (PRG-8002 for the capture file, PRG-9520 busy,
  // the session's own for a cable that does not open).
  bool Begin(int objc, Tcl_Obj* const objv[], uint32_t speed_byte);
  bool Play() { return s_->Play(); }
  // Play with the slow-down of a risky flash read; true when played.
  bool Run(bool slow) { return s_->Run(slow) == 0; }
  CableSession& cable() { return *s_; }

 private:
  OutputFile capture_;
  std::string capture_name_;
  std::unique_ptr<CableSession> s_;
};


void IR(const char* bits8);
void DR(const std::string& bits);  // shifted last character first
// A flash command (spiport's table) and its operand through the bridge,
// capturing nothing.
void SpiTx(uint8_t command, const std::string& operand = {});
std::string MfgWord(uint32_t command);
// Entry i of the 64 KB sector table: i as 8 binary digits, then "1111000000000000".
std::string SectorAddress(uint32_t i);
// The bridge set-up MFG command byte of program_spi (0: no MFG step).
uint32_t SetupMfgByte(const ChipType& chip);
// The MFG byte of the flash-group commands' set-up (always a step).
uint32_t GroupMfgByte(const ChipType& chip);
int ShortWait(const ChipType& chip);
int SettleWait(const ChipType& chip, int speed);
// The feature-row address of a flash-group chip, 24 binary digits.
std::string FeatureRowAddress(const ChipType& chip);

struct PollSpec {
  int64_t limit_ms;
  const char* label;        // PRG-9513
  int extra = 0;            // idle clocks after each status read
  bool run = false;         // CableSession::Run with the read-risk slow-down, else Play
  const char* short_tag = nullptr;  // PRG-8504 tag; nullptr: fail without a message
};
// The flash idle poll through the bridge (WIP at row 101): true when idle.
bool WaitIdle(Session& s, const PollSpec& p);
// The same on the cable pins (WIP at row 31, PRG-8505 with `tag`).
bool WaitIdleDirect(Session& s, const char* tag);

// A write enable played, then status register 1 read: true when the flash
// took it (WriteEnableLatched), false after its report.  A road makes this
// check before its first erase or write, through the bridge or on the pins.
bool WriteEnableTaken(Session& s, const char* label);
bool WriteEnableTakenDirect(Session& s, const char* label);

// The 24 identification characters on the rows the identification read's
// answer names, or empty when fewer were captured than that needs.
std::string IdText(const spiport::Answer& id);
bool IdAbsent(const std::string& id);

// Clocks of one play of a flash read-back.
inline constexpr size_t kReadPieceCycles = size_t(1) << 20;

// The bridge READ of n bytes from `start` (command, 24 address bits, one
// turn-around bit, then the data, every bit marked for capture), played as
// one data scan in pieces of at most `piece_cycles` clocks: the TAP stays in
// Shift-DR between the plays, the scan's rows are made as each piece plays
// and each piece's capture is packed into `bytes` at once, so neither the
// scan nor its capture is ever held whole.  False after the player failed,
// or after PRG-8504 with `tag` when a piece captured fewer rows than it has.
bool ReadThroughBridge(Session& s, uint32_t start, size_t n, const char* tag, std::string& bytes,
                       size_t piece_cycles = kReadPieceCycles);
// The same READ on the cable pins (command, 24 address bits, the data with
// no turn-around, chip select rising one clock after the last bit), played
// with Play in pieces in the same way.
bool ReadOnPins(Session& s, uint32_t start, size_t n, const char* tag, std::string& bytes,
                size_t piece_cycles = kReadPieceCycles);
// Writes `bytes` to `name` through a temporary name; false after PRG-8002.
bool WriteBinary(const std::string& name, const std::string& bytes);
// The read-back pair: R (".hex" in any case becomes ".bin") and its Intel HEX
// copy; false after PRG-8002.
bool WriteReadbackPair(const std::string& name, const std::string& bytes);

// -start_addr as the commands read it (lower-cased hex, "0x" allowed); 0
// when absent or empty.  False after PRG-8000 when it is 16 MiB or more.
bool StartAddress(int objc, Tcl_Obj* const objv[], const char* tag, uint32_t& address, std::string* text = nullptr);
// False after PRG-8000 when `first + count` units pass a table of `size`.
bool UnitsFit(const char* tag, uint64_t first, uint64_t count, uint64_t size);
// Characters of the prepared flash image rows.
uint64_t ContentChars();
int SpeedOption(int objc, Tcl_Obj* const objv[], int def);

}  // namespace spiflash
