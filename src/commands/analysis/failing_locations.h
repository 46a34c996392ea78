// Failing tester lines placed in the device: a failing JTAG vector line in
// its configuration frame bit (word line, bit line) or ERAM word, and a
// failing PCM bus cycle in its frame bits.  Findings are reported as
// PRG-1000 lines; the result is 0, or 1 when the analysis stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "commands/analysis/tester_logs.h"

namespace cfg {
class Frames2Data;
}

namespace analysis {

// A failing line's number: decimal, a sign allowed, within the signed
// 32-bit range; false (and `value` untouched) for any other text.
bool LineNumber32(const std::string& text, int32_t& value);

// ERAM block number -> instance name of a chip; false when the chip has
// no map (it reports why).
using EramNameLookup = std::function<bool(const ChipType&, std::map<uint32_t, std::string>&)>;

// The devices whose ERAM failures are named by the location the
// bitstream's ERAM map gives the block (QV3, KV4030); the others are named
// by the WID their address scan carries.  Only these need that map.
bool EramReportNamesLocations(const ChipType& chip);

// Replays the .vec file (streamed; the shift holding a line and the two
// before it are kept), and for each failing line (decimal texts, handled
// once each in ascending order) decodes the shift two places before the
// one that holds it.  `frames` is given exactly for the NW2-class and
// KV7000 devices; their ERAM instance names come from `eram_names` (none
// given: the names are left out).  `eram_locations` names the ERAM blocks
// of the other devices.
int ReportVecErrorLocations(const std::string& vec_path, const std::vector<std::string>& lines,
                            const cfg::Frames2Data* frames, const ChipType& chip,
                            const std::map<int, std::string>& eram_locations,
                            const EramNameLookup& eram_names = nullptr);

// For each failing cycle and each differing data bit: the frame address
// written before it and the bit's place in the frame, as word line and bit
// line (the bit line within the frame unless `full_bl`).
int ReportLogLineFuseErrors(const cfg::Frames2Data& frames, const PcmVecWords& words, const CycleFailMap& fails,
                            bool full_bl);

}  // namespace analysis
