// What the SPI flash roads shift for a family: one row a die, as the
// register maps are one table a family.  A road asks the row of its chip
// for the MFG command bytes, waits and sector numbers rather than testing
// family flags; a new family is a row here plus the code that truly differs.
//
//   const FlashFamilyRow& f = FlashFamilyOf(chip);
//   if (f.erase_mfg) DR(MfgWord(f.erase_mfg));
#pragma once

#include <cstdint>

class ChipType;

// MFG command bytes are the bits 8..15 of MfgControlWord (arch/open_constants.h);
// 0 in a field of an MFG step means the road shifts no MFG word there.
struct FlashFamilyRow {
  const char* die;           // ChipType::die_name; "" for the row of every other chip
  uint32_t program_mfg;      // bridge set-up of program_spi (0: none)
  uint32_t group_mfg;        // bridge set-up of the flash-group commands and of dual boot
  uint32_t erase_mfg;        // opens the bridge to erase (erase_spi and download's erase road; 0: none)
  uint32_t verify_mfg;       // opens the bridge for download's read-and-compare (0: none)
  uint32_t status_mfg;       // opens the bridge for download's status read (0: none)
  bool erase_closes_mfg;     // the erase roads shift MFG 0x00 when they close the bridge
  int short_wait;            // idle clocks after the bridge instruction (IR 0x01)
  uint32_t feature_row;      // feature-row address of a flash-group chip
  bool feature_in_flash;     // the feature row of the bit file is programmed into the flash at feature_row
  uint32_t jump_sector;      // 4 KiB sector of the dual-boot jump words
  uint32_t golden_sector;    // 4 KiB sector of the golden image
  uint32_t golden_low_sector;  // the golden sector of -start_addr 0x80000 (0: that address moves nothing)
  int flash_mbit;            // size of the family's own SPI flash in Mbit (0: none of its own)
};

// The row of the chip's die; the last row (die "") for a die not listed.
const FlashFamilyRow& FlashFamilyOf(const ChipType& chip);
// Every row, the catch-all last (for tests).
const FlashFamilyRow* FlashFamilyRows(int& count);
