// Functions that only the window module calls.  The module takes every
// function of the program from the program itself (it links no library of
// its own), so the program must carry them although the console never
// calls them: this table keeps their objects in the link.
#include <cstdint>
#include <string>
#include <vector>

#include "config/svfgen/flash_sector_addr.h"

namespace {

using SectorList = std::vector<std::string> (*)(const std::string&, uint32_t);

extern "C" {
// Referenced from here, so the linker keeps the functions and exports them.
__attribute__((used)) const SectorList qn_window_service_sector_list = &GetFlashSectorAddrList;
}

}  // namespace
