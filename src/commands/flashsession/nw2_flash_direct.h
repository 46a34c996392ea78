// The SPI flash behind an NW2-class device programmed or erased straight
// from a bitstream through the JTAG-to-SPI bridge, each operation on its own
// cable session.  bit_to_vec reaches them through SetNw2FlashOps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Quad enable, then chip erase; false on a failed play, a short status
// read or a chip erase still busy after 85 one-second polls (PRG-9513).
bool PrepareSpiFlash(const std::string& qe_text, int cable);
// One image at `start` (byte address): every 64 KB sector it touches is
// erased, rows of all ones are skipped, `verify` reads each page back.
bool Nw2ProgSpiDir(const std::string& file, bool verify, int speed_code, uint32_t start, int flash_mbit,
                   const std::string& qe_text, bool sr, int cable);
// Primary image at 0, the jump image at the die's jump address (not on
// MZ6) and the golden image at `golden_addr`, in address order.
bool Nw2ProgDualbootDir(const std::string& primary, const std::string& golden, bool verify, uint32_t golden_addr,
                        const std::string& device, int speed_code, int flash_mbit, const std::string& qe_text,
                        bool sr, int cable);

// The 64 KB sector addresses that [start, start + bytes) touches.
std::vector<uint32_t> SectorsTouched(uint32_t start, uint64_t bytes);
