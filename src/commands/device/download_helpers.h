// Small shared routines of the download and flash-programming commands:
// the wait counts of the flash operations, a text splitter, the flash busy
// poll and the check of the configuration CRC-error flag.
#pragma once

#include <string>
#include <vector>

class CableSession;
class ChipType;
struct ChainInfo;

// The wait count of a flash operation ("prog_spi" 150000, "qe" 80000,
// "pp" 4 until a configuration file says otherwise).  `config_file` (lines
// "name: value", "#" comments) is read at each call when it opens; its
// entries stay for later calls.  An unknown name reports PRG-8000 "Input
// config <name> not support" and the known names (PRG-1000), and gives 50.
int getIpNoopCnt(const std::string& name, const std::string& config_file);

// Parts between '_' characters; adjacent ones give empty parts.
std::vector<std::string> SplitByUnderscore(const std::string& text);

// Polls the flash status register through the bridge until its busy bit
// reads 0: 0 when idle, 1 on failure.  A failed play ends the poll with 1
// and the session open; a short capture (PRG-8504) or more than
// `timeout_s` whole seconds on a monotonic clock (PRG-9513, tested before
// the busy bit) closes the session.
int WaitSpiFlashIdle(CableSession& session, const std::string& label, int timeout_s, bool guarded);

// Status register 1 (8 characters, bit 7 first) read right after a write
// enable: true when WEL (bit 1) reads 1 and the register is not all ones
// (what a missing flash answers); else false after PRG-9550 with `label`.
// A flash that takes no command is so never passed for written.
bool WriteEnableLatched(const std::string& sr1, const std::string& label);

// The status read of WaitSpiFlashIdle played once after a write enable and
// checked with WriteEnableLatched: 0 when the flash took it, 1 on failure
// (a short capture is PRG-8504; the session stays open).
int CheckSpiWriteEnabled(CableSession& session, const std::string& label, bool guarded);

// Reads the device's 32-bit status word 1 (instruction 0x47) through a
// nested "program -mode svf -spd <speed> -cable <cable>" and stores its
// bit 1, the configuration CRC-error flag, in `crc_error`.  `chain` may be
// null; multi-TAP dies get their chain form.  0 when the flag was read, 1
// when the play failed or captured fewer than 32 bits (flag untouched).
int CheckCrcError(const ChipType& chip, const ChainInfo* chain, bool& crc_error, int speed, int cable);

// Set by download when the flash read is at risk: plays then slow the
// cable down.
bool SpiReadRiskDetected();
void SetSpiReadRiskDetected(bool risk);
