// Device constants that this build chooses for itself (IDCODEs, guard and
// unlock words, match codes, USB ids, bridge markers).  Every user, the
// simulated target and the tests included, takes them from here.
//
// IDCODEs follow the IEEE 1149.1 layout: version[31:28], part[27:12],
// manufacturer[11:1], bit 0 set.  All parts share one manufacturer code.
#pragma once

#include <cstdint>

namespace arch_const {

// Manufacturer identity field (bits 11:1) shared by every IDCODE of this build.
inline constexpr uint32_t kManufacturerId = 0x2B5;

}  // namespace arch_const
