// The chain scan: which devices sit on the JTAG chain of a cable.
#pragma once

#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "config/svf/chain_info.h"

// Shifts 1024 zeros through the data registers right after a TAP reset
// (every device with an IDCODE register presents it), plays that with
// "program -mode svf -spd 1" (" -cable <n>" for n != 0, RUN messages
// hidden) and cuts the capture into IDCODEs and one-bit bypass devices.
// Appends one record per identified device, ordered from TDI (position 1)
// to TDO, and stores whether the KD4 and NW2P processor TAPs were seen
// (chain_scan_flags.h).  False when the play failed (its own message),
// when the capture is not one run of 1024 bits ("Failed to readback
// idcode") or when an IDCODE is known nowhere (the csv message); `error`
// then holds the reason.  Takes the cable hold before it touches the shared
// engine: while another thread's command holds the cable it changes nothing
// and fails with PRG-9520.
bool GetChainInfo(std::vector<cfg::ChainInfo>& devices, std::string& error, int cable);

// Cuts a capture, the first captured bit first, as GetChainInfo does after
// its play (exposed for tests).
bool ParseChainCapture(const std::string& captured, std::vector<cfg::ChainInfo>& devices, std::string& error);

// The TAPs of the chain on a cable, grouped into the devices the chain scan
// counts: a processing-system, debug or MCU TAP (known by the IDCODE it
// presents after a TAP reset) belongs to the device nearer TDI before it,
// so a KV9000/KV9100 die counts once with its four TAPs and an NW2P35/NW2P55
// die once with its processor TAP.  A TAP in BYPASS after the reset is a
// device with no IDCODE.
struct ChainTaps {
  std::vector<std::string> bypass;  // one bypass instruction per TAP, TDI first
  std::vector<size_t> first;        // per device, TDI first: its configuration TAP's index in `bypass`
  std::vector<uint32_t> idcodes;    // per device: the IDCODE it presented (0: none, in BYPASS)
  size_t devices() const { return first.size(); }
  // The chain of every TAP with device `level` (counted from 1, on the
  // chain) the target at its configuration TAP.
  ChainInfo Place(int level) const;
};

// Cuts a capture of the reset data registers shifted with ones behind them
// (the first captured bit first) into TAPs; false when it does not end in
// the ones shifted in or a processor TAP has no device before it.
bool CutChainTaps(const std::string& captured, ChainTaps& taps);
// Plays that scan (1024 ones through the data registers right after a TAP
// reset, "program -mode svf -spd 4", RUN messages hidden) and cuts it; it
// says nothing of its own (a failed play has the program command's
// messages) and leaves the notes of the last chain scan as they are.
enum class ChainTapScan { kRead, kNotCut, kBusy, kPlayFailed };
ChainTapScan ScanChainTaps(int cable, ChainTaps& taps);
