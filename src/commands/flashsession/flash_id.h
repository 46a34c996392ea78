// Identification of the SPI flash behind the device's JTAG-to-SPI bridge:
// one data scan under the bridge instruction 0x39 carries the SPI command
// out and the flash's answer back.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>

struct ChainInfo;

// The JEDEC ID of the flash behind the device at `position` of the chain
// (the first device without one), after a chain check: six upper-case hex
// digits, or empty on failure.  Guarded (the write-guard byte shifted
// first) as that device's bridge wants (spiport::Bridge::Of); a device
// inside a chain is reached through the padding set for it.
std::string ReadFlashIdOnline(Tcl_Interp* context, int cable, int speed, const ChainInfo* position = nullptr);
// The manufacturer byte only, without chain check: two upper-case hex
// digits, or empty on failure.
std::string ReadSpiFlashId(bool guarded, int speed, int cable);
// True when the JEDEC ID of the flash at `position` read at speed 1 and at
// `speed` differ.
bool DetectSpiReadRisk(Tcl_Interp* context, int cable, int speed, const ChainInfo* position);

// The answer bits of a read: `count` bits from captured bit `skip` on (fewer
// when fewer were captured), as upper-case hex.  Empty (a failed read) when
// nothing was captured or no more than `skip` bits.
std::string FlashAnswerHex(const std::string& captured, size_t skip, size_t count);

// The sequence under every read: bridge instruction, one data scan of 4 x
// digits - 3 bits of `tdi_hex` capturing every bit, `wait` x `speed` TCKs
// before it, played at `speed`.  False after PRG-8001 "<tag> program
// failed." when the play failed (nothing more after a stop request or a
// stalled server); `captured` holds the scan's answer bits.
bool BridgeScan(const char* tag, const std::string& tdi_hex, int speed, uint32_t wait, int cable,
                std::string& captured);
