// The NW-family sequences that drive the JTAG engine directly: JTAG
// configuration and wake-up check, SPI flash read, verify and reset through
// the JTAG-to-SPI bridge, and configuration frame read-back.  Each resets
// the engine first, so it holds exactly one sequence afterwards; nothing is
// played here.
#pragma once

#include <cstdint>
#include <string>

#include "config/vecgen/nw2_pcm_gen.h"

class ChipType;
struct ChainInfo;

// The values of the running NW bit_to_vec call that the sequences read.
struct Nw2RunValues {
  double frequency_mhz = 1.0;  // -freq
  std::string chip_name;       // the device name of the call
  bool mcu_on_chain = false;   // the NW2P target's processor TAP is on the chain the call was given
};
Nw2RunValues& Nw2Run();

// Title of a bitstream sequence: the prefix, then " -bit ", " -bas " or
// " -hex " by the file's extension (nothing for others), then the name.
std::string Nw2Title(const std::string& prefix, const std::string& file);

// The whole bitstream in one data scan, then the status check.
bool Nw2JtagDownload(const std::string& file, const ChipType& chip, ChainInfo& chain, bool xread);
// Device IDCODE against the bitstream's, then DONE.
bool Nw2Wakeup(const std::string& file, ChainInfo& chain);

// N flash bytes from address A into the read-back map (F: flash Mbit).
// With a chain, the device at its place in it, the other devices in
// BYPASS (the captured bits are the device's own, as alone); without one,
// the device alone.
bool Nw2ReadSpi(uint32_t start, int64_t length, int flash_mbit, const std::string& qe_text,
                const ChainInfo* chain = nullptr);
// The flash compared with the bitstream page by page (the chain as above).
bool Nw2VerifySpi(const std::string& file, uint32_t start, int flash_mbit, const std::string& qe_text,
                  const ChainInfo* chain = nullptr);
// Brings a flash out of special modes back to its defaults.
bool Nw2ResetSpiFlash();

// Every frame of the device into the read-back map.
bool Nw2SaveSram(const ChipType& chip, ChainInfo& chain, bool isc);
// Every frame compared with the bitstream (under its mask file when it fits).
// `mode` is the bit_to_vec mode the title names: "x_rdbk", or "jtag_rdbk"
// for the read-back of the ISC road (`isc` set).
bool Nw2ReadbackVerify(const std::string& file, const ChipType& chip, const FrameSelection& selection,
                       ChainInfo& chain, bool isc, bool reset_crc, const std::string& mode = "x_rdbk");

// The quad-enable transaction in bridge order with the write-guard digits,
// from the caller's text or, when that is empty, from the flash id.
std::string Nw2QeTransaction(const std::string& qe_text);
