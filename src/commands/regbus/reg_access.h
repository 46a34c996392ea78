// The frame under the register operations: the JTAG speed index of their
// plays, the play of what the JTAG engine holds, and the chain position of
// the transceiver (QSX) accesses.
//
//   const int saved = GetJtagSpeed();
//   SetJtagSpeed(speed);
//   engine->Reset("...");  ... build the program ...
//   const bool played = RunCurrentSvf(cable);
//   SetJtagSpeed(saved);
//
// The values here are process-wide and unguarded: one register-access
// sequence (build, play, read back) runs at a time.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "commands/regbus/reg_access_state.h"

class ChipType;
struct ChainInfo;
namespace cfg {
class Svf2Vec;
}

// The speed index of register-access plays (1 at start).
int GetJtagSpeed();
// Stores the index and gives true when 1 <= speed <= 9; else false, unchanged.
bool SetJtagSpeed(int speed);
// Plays the engine's recorded stream.  For a transceiver device that plays
// directly (KV7000, KV9100, NW2P100, NW2P55 selected as the QSX device) the
// stream goes straight to the cable under the cable hold, the link kept
// open for the next play (another thread's hold: PRG-8000 "Cable is occupid
// by other process.", nothing played).  Otherwise evaluates
// "program -mode svf -spd <n>" (" -cable <c>" only when c != 0) in the
// calling thread's interpreter with the RUN messages hidden, not recorded
// in the history.  True on success; the read-back map then holds the
// captured bits.
bool RunCurrentSvf(int cable);
// RunCurrentSvf; a failed play that reported no error of its own (the
// player's, the server link's) reports PRG-9531 "program failed.", so a
// failure is said once, by its real message.
bool RunCurrentSvfReported(int cable);
// RunCurrentSvf at JTAG speed `speed`, the speed set before put back
// afterwards; nothing is reported.
bool PlayCurrentSvfAtSpeed(int speed, int cable);
// The same; a failed play reports PRG-9531 "program failed." (not after a
// stop request, a stalled server or any error the play reported itself).
bool RunCurrentSvfAtSpeed(int speed, int cable);

// ---- the transceiver chain position ----
const QsxChainState& GetQsxChainState();
// The device selected for transceiver access (no family flag at start).
const ChipType& CurrentQsxDevice();
// SerDes id of the last transceiver access (0 at start).
int GetCurrentSerdesId();
void SetCurrentSerdesId(int id);
// Back to the start values (tests, and a window that closes).
void ResetQsxState();

// Sets the chain position of transceiver accesses; the entry of the
// current device is expanded to its own TAPs on the KV9 and NW2P groups.
// Refused (PRG-8000, state unchanged): a position of 0, past the total, or
// past the bypass list; a list whose size is not the total (other devices).
bool SetChainBypass(int total, int current, const std::string& bypass);
// The same with the entry expanded for `device` in place of the current one.
bool SetChainBypassFor(const ChipType& device, int total, int current, const std::string& bypass);
// For KV9 and NW2P35/NW2P55 devices: a one-device chain, then SetChainBypass.
void InitQsxChainBypass(const std::string& device, int total, int current, const std::string& bypass);
// Makes the device the QSX device when it is transceiver-capable.
bool SelectQsxDevice(const std::string& device);
// A chain count or position option (-total_dev, -cur_dev): 1 when missing
// or below 1; above kMaxChainDevices (chain_info.h), or not a number:
// false after PRG-8001 naming the option.
bool ReadChainOption(int objc, Tcl_Obj* const objv[], const char* tag, const char* option, int& value);
// A known device answers at the chain position (the first device without
// one), as CheckChainPosition reads the cable's chain; `name` (when given)
// receives its name.  The cable is held for the check; held by another
// thread: PRG-8000 "Cable is occupid by other process.".  A chain where no
// device answers (TDO stuck, no cable), an unknown device or a position off
// the chain: false after PRG-9525, nothing else played.
bool CheckRegisterDevice(Tcl_Interp* interp, int cable, const ChainInfo* position, std::string* name = nullptr);
// The same for the single device of the register-access word commands,
// whose register-access register may stand in for the IDCODE at reset (a
// chain scan then sees no device): the IDCODE instruction (0x06) is loaded
// and its 32 bits read, played as RunCurrentSvf plays; a value the device
// table does not know (all ones, all zeros) is PRG-9525 and false.
bool CheckRegisterAccessDevice(int cable);
// Plays the status read of the device (bit 31 of IR 0x46 must be 1).
bool CheckDeviceAlive(const std::string& device, int cable);
// True when the bitstream file names the device.
bool IsBitFileForDevice(const std::string& device, const std::string& bit_file);
// The chain of a SerDes TAP access: nine 4-bit SerDes TAPs after the main
// TAP of the current device.  Null after PRG-8000 when the state does not
// add up (or the position it gives is below 1).
std::unique_ptr<ChainInfo> MakeQsxChainInfo();
// The chain position of transceiver accesses as the state holds it (total,
// current, bypass list).
ChainInfo QsxChain();
// Sets the engine's chain position: to QsxChain(); to MakeQsxChainInfo()
// (left as it is when that gives none).
void OnQsxChain(cfg::Svf2Vec* e);
void OnSerdesChain(cfg::Svf2Vec* e);
// The 65-bit access word of a SerDes TAP: write bit, 32 address bits, 32
// data bits, as 17 upper-case hex digits.
std::string MakeSerdesAccessWord(uint32_t address, uint32_t data, int write);
// The block code word of SerDes id `id` on the current QSX device.
uint32_t QsxControlWord(int id, bool enable);
// "180" .. "187" for ids whose low nibble is 0..7; else empty.
std::string SerdesIdText(unsigned id);

// Transceiver-capable device (KV7000, KV9100, NW2 group, MZ6).
bool IsTransceiverDevice(const ChipType& chip);
// Device whose register plays go straight to the cable.
bool IsDirectPlayDevice(const ChipType& chip);
