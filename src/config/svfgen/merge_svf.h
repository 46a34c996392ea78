// Joining SVF files: svfgen's path without a work mode.
#pragma once

#include <string>
#include <vector>

namespace cfg {
class SvfFileGen;
}

// Each file's lines, then two empty lines, in list order, into `output`
// (written under a temporary name and renamed when whole).  PRG-8003 for a
// name not ending in ".svf", PRG-8002 for a file that cannot be opened;
// nothing is written then.
bool MergeSvf(cfg::SvfFileGen& gen, const std::vector<std::string>& files, const std::string& output);
