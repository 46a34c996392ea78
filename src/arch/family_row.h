// FamilyRow: what the commands ask of a die, read from one table
// (family_rows.inc) in place of family-flag tests spread over the commands.
// Every device of a die has the same flags, so a row per die answers for
// each of them; a device of no die gets the empty row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parser that reads a die's bitstream frames.
enum class BitParser { kNw2a400, kNw2, kNw3 };
// What print_frame lists of a die's bitstream.
enum class BitReport { kNone, kPackets, kRegisters };
// The map bit_convert writes (-mc, -fuse): the frames on their fuse lines,
// the TR8 map, none, or (-fuse on an NW2 die without one) none, refused as
// -mc is.
enum class FuseMap { kNone, kFrames, kTr8, kNw2None };

struct FamilyRow {
  const char* die = "";             // "TR6_DIE"; empty for no die
  int spi_wait_micros = 20000;      // settle wait of the JTAG-to-SPI bridge
  int cpld_dummy_bits = -1;         // dummy bits of a flash fuse row; -1: none known
  uint32_t wlbl_rows = 0;           // configuration rows the word-line/bit-line report counts
  uint32_t pvt_axis_temperature = 0;  // AXIS work-mode word for a temperature read
  uint32_t pvt_axis_voltage = 0;      // ... for a voltage read
  bool pvt_wide_word = false;       // the PVT sensor answers in the wide word
  bool dualboot = false;            // dual-boot images are built for it
  uint32_t feature_addr = 0;        // feature block at the flash's end; 0: none
  uint32_t frame_sectors = 2;       // sectors a frame report lists
  uint32_t frame_mask_word = 40;    // mask word of a frame report
  BitParser bit_parser = BitParser::kNw2a400;
  BitReport bit_report = BitReport::kNone;
  FuseMap mc_map = FuseMap::kNone;    // bit_convert -mc
  FuseMap fuse_map = FuseMap::kNone;  // bit_convert -fuse
  bool compressible = false;          // bit_convert -compress

  // The PVT sensor is reached through the AXIS path.
  bool PvtAxis() const { return pvt_axis_temperature != 0 || pvt_axis_voltage != 0; }
  // The flash ends with a feature block the golden image must stay below.
  bool FeatureTail() const { return feature_addr != 0; }
};

// The row of a die name ("TR6_DIE"); the empty row for no die or an unknown
// one.  FamilyRowOf(chip) (chip_type.h) reads a chip's.
const FamilyRow& FamilyRowOfDie(const std::string& die);
// The row of a die name ("TR6_DIE"), or null.
const FamilyRow* FindFamilyRow(const std::string& die);
// Every row, in table order.
const std::vector<FamilyRow>& FamilyRows();
