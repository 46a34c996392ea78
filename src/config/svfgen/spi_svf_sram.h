// The SRAM modes of svfgen that go with the flash families: the verify of a
// configured device followed by its JTAG start, and the background-mode
// load of the debug flow.
#pragma once

#include <string>

#include "config/svfgen/bit_content.h"
#include "config/svfgen/svf_text.h"

class ChipType;
namespace cfg {
class SvfFileGen;
}

// prog_sram -verify_sram_only: the verify instruction, the read-back of
// every frame compared (the newer families: their frame, ERAM and register
// verify, whose long scans go into the file as they are made with `gen`),
// the JTAG start twice.  PRG-8000 for a ".bin" input on a flash family;
// false when the read-back cannot be written.
bool GenVerifySramOnlySvf(const ChipType& chip, const std::string& bit_file, const BitContent& content,
                          bool comments, const std::string& mask_file, SvfLineList& svf, int devices,
                          bool verify_eram, cfg::SvfFileGen* gen = nullptr);
// prog_sram -bg_prog_sram: the control word into debug mode, the command
// rows as one data scan, the control word back.
bool GenProgSramSvfBg(const ChipType& chip, const std::string& bit_file, bool comments, SvfLineList& svf);
