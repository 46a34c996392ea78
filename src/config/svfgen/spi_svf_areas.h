// SPI-flash SVF of the other flash areas: erasing an area of the
// configuration flash, user data at an address of its own, and a RISC-V
// program image beside the bitstream.  The Intel HEX reader of the program
// image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/svfgen/svf_text.h"
#include "config/vecgen/bit_lines.h"

class ChipType;
namespace cfg {
class SvfFileGen;
}

struct SpiAreaEraseArgs {
  // With one that defers long scans, the page runs go into the file as they
  // are made (what they read must live as long as it).
  cfg::SvfFileGen* gen = nullptr;
  uint32_t skip = 0;
  std::string bit_file;
  std::string svf_file;
  std::string area;
  bool comments = true;
  bool bg_mode = false;
  double freq = 1.0;
  std::string flash;
  bool enable_loop = false;
  bool verify = false;
};
// sector_erase_4k with -erase_area: "all", "primary", "golden" or
// "reset_factory" (letter case ignored).  False without a message for a
// bitstream of another family; PRG-8000 for another area, and for a chip
// erase with a flash record that gives no chip erase time.
bool GenScanChainFlashAreaEraseSvf(const SpiAreaEraseArgs& a, SvfLineList& svf);

struct SpiUserDataArgs {
  // With one that defers long scans, the page runs go into the file as they
  // are made (what they read must live as long as it).
  cfg::SvfFileGen* gen = nullptr;
  const ChipType* chip = nullptr;
  const BitConcat* data = nullptr;
  bool comments = true;
  std::string tool = "zre";
  bool bg_mode = false;
  std::string len_mode = "normal";
  bool refresh = true;
  int flow = 1;  // bit 0: erase and program; bit 1: read back
  double freq = 1.0;
  std::string start_addr = "0";
  uint32_t skip = 0;
  bool verify_partial = false;
  std::string flash;
  bool enable_loop = false;
  int32_t flash_mbit = 8;
  std::string qe_bits;
};
// prog_usrbin.
bool ProgramUserDataSVF(const SpiUserDataArgs& a, SvfLineList& svf);

struct SpiRiscvArgs {
  // With one that defers long scans, the page runs go into the file as they
  // are made (what they read must live as long as it).
  cfg::SvfFileGen* gen = nullptr;
  const ChipType* chip = nullptr;
  const BitConcat* bitstream = nullptr;  // at flash address 0
  const BitConcat* program = nullptr;    // at the start address
  bool comments = true;
  bool bg_mode = false;
  bool refresh = true;
  uint32_t skip = 0;
  bool verify = false;
  double freq = 1.0;
  std::string start_addr = "0x0E0000";
  std::string flash;
  bool enable_loop = false;
  int32_t flash_mbit = 8;
};
// prog_riscv: both images, each erased in 64 KB blocks and programmed page
// by page.  PRG-8001 on a start address that is not a number, PRG-9011
// above 0xFFFFFF, PRG-8000 when an image ends beyond the flash.
bool ProgramSpiRISCVDaisyChain(const SpiRiscvArgs& a, SvfLineList& svf);

// An Intel HEX program image as bytes from its first data byte (gaps
// 0xFF) and that byte's address as eight upper-case hex digits.  False
// without a message for a name without ".hex" or a first line that is no
// record; PRG-8002 when it cannot be opened; PRG-8000 with the record's
// error (a blank line is "Not start with :"), for records out of address
// order, an unknown record type, an address record of another length than
// two bytes, no data or no end record.  Lines after the end record are not
// read.
bool ReadIntelHexBitContent(const std::string& file, std::vector<uint8_t>& bytes, std::string& start_addr);
