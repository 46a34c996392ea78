// bit_to_bin: a .bit bitstream (text header, binary body) to the raw .bin
// image written into a flash, with the feature row in front of the body
// for the older flash families.
#pragma once

#include <string>

// Runs the command bit_to_bin with the two names as its -bit and -bin
// values in the calling thread's interpreter, with the RUN and PRG messages
// silenced; true when the command succeeds.  On failure *failure (when
// given) receives the text of the first error message the command reported.
bool RunBitToBin(const std::string& bit_file, const std::string& bin_file, std::string* failure = nullptr);
