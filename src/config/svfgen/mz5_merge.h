// The MZ5 flash image of a bitstream and a processor program.
#pragma once

#include <string>

// The first image (a .bit's feature code and body, or a .bin), 0xFF up to
// the start address (hex digits), then the second image (.bin), written to
// `output` (".bin") and, beside it, as Intel HEX ("x.bin" gives "x.hex").
// False after PRG-8002 for a file that cannot be opened, PRG-8003 for an
// output not ending in ".bin", PRG-8000 for a .bit body record cut short or
// a first image that runs past the start address; nothing is written then.
bool GenFilesforMZ5(const std::string& first, const std::string& second, const std::string& output,
                    const std::string& start_address);
