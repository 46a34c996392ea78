// svfgen's SPI-flash work modes: their options read from the command line
// and handed to the SPI generators.
#pragma once

#include <string>

#include <tcl.h>

#include "config/svfgen/bit_content.h"
#include "config/svfgen/svf_text.h"

class ChipType;
namespace cfg {
class SvfFileGen;
}

struct SpiModeContext {
  Tcl_Interp* interp = nullptr;
  int objc = 0;
  Tcl_Obj* const* objv = nullptr;
  std::string mode;
  std::string input;
  const ChipType* chip = nullptr;
  const BitContent* content = nullptr;
  bool comments = true;
  double freq = 1.0;
  int devices = 1;  // chain entries
  std::string svf_file;
};

// The flash size in Mbit: the family default, `-flashsize`, then the size
// of the `-flash` record.
int SpiFlashSizeMbit(const SpiModeContext& c);
// prog_spi, sector_erase_4k (with or without -erase_area), verify_spi,
// prog_usrbin, prog_riscv and prog_feature (the feature row alone, through
// the bridge entered and left as prog_spi does).
bool GenSpiModeSvf(cfg::SvfFileGen& gen, const SpiModeContext& c, SvfLineList& svf);
// The SVF file of prog_riscv without -svf: the bitstream's name with its
// extension replaced by ".svf" (appended when it has none).
std::string RiscvSvfName(const std::string& input);
