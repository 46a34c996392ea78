// Functions that only the window module calls.  The module takes every
// function of the program from the program itself (it links no library of
// its own below the windows), and the linker keeps only what the program
// refers to, although the console never calls them: this table refers to
// them, so the program carries and exports them.
#include <cstdint>
#include <string>
#include <vector>

#include "config/svfgen/encrypt_modes.h"
#include "config/svfgen/flash_sector_addr.h"

namespace {

using EncryptModesFn = bool (*)(const std::string&, std::vector<std::string>&);
using SectorList = std::vector<std::string> (*)(const std::string&, uint32_t);

[[gnu::used]] const EncryptModesFn kEncryptModes = &GetSupportedEncryptModes;
[[gnu::used]] const SectorList kSectorList = &GetFlashSectorAddrList;

}  // namespace
