// The SPI flash roads of download: program_spi, multi_boot, program_spibin,
// dual_boot, verify_spi, erase_spi, rdbk_spisr, rdbk_spi and the SPI-direct
// modes.  download hands over its generator and player lines as it built
// them; these roads evaluate them (and the SPI programming commands) in the
// same interpreter and close the bridge afterwards.
#pragma once

#include <tcl.h>

#include <string>

#include "ui/command_line.h"
#include "ui/line_runner.h"

class ChipType;
struct ChainPadding;
struct DownloadOptions;

struct FlashRoad {
  Tcl_Interp* interp;
  const DownloadOptions* opt;  // the download's words
  std::string chip_name;
  const ChipType* chip;
  CommandLine generator;  // bit_to_vec -chip ... -m <mode> -freq ... <file options>
  CommandLine player;     // program -cable <n> <options>
  // Evaluates the road's lines in `interp`, each logged (RunFlashRoad sets it).
  LineRunner run = LineRunner();
};

// True when `mode` is one of these roads.
bool IsFlashRoad(const std::string& mode);
// Runs the road: 0 on success, 1 after its message.
int RunFlashRoad(FlashRoad& road);
// On a chain of several devices the bridge roads (and the flash ID step
// before them) play padded for it (config/svf/chain_pad.h): true, with the
// padding in `pad`, when the mode and place need one.
bool FlashRoadChainPadding(const std::string& mode, int total, int current, const std::string& bypass,
                           ChainPadding& pad);
// False after PRG-8000 when the flash of `chip` at `current` of `total`
// devices cannot be reached through its bridge: a QV3 or TR6 bridge passes
// every bit to the flash, so behind devices nearer TDI their BYPASS bits
// come first.
bool CheckFlashRoadChain(const std::string& mode, const ChipType& chip, const std::string& chip_name, int total,
                         int current);
