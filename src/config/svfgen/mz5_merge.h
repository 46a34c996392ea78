// The flash image of an MZ5 device: its configuration bitstream, then the
// processor program at its own address (the gap erased flash), as a .bin
// file and an Intel HEX copy beside it.
#pragma once

#include <string>

// `first`: the bitstream (.bit or .bin); `second`: the program (.bin);
// `start_hex`: the program's byte offset, hex digits without prefix.
// PRG-8002 for an input or output that cannot be opened, PRG-8003 for an
// output without ".bin", PRG-8000 for a bitstream that reaches past the
// start address; the HEX copy failing is reported and passed over.
bool GenFilesforMZ5(const std::string& first, const std::string& second, const std::string& output,
                    const std::string& start_hex);
