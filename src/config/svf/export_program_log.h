// Output routines around the JTAG engine: the program log export and the
// read-back printer.
#pragma once

#include <string>
#include <vector>

#include "config/svf/svf2vec.h"

// One read-back string (capture order) as it is written: reversed, so that
// the bit captured last comes first, in upper-case hex.
std::string ReadbackToHex(const std::string& bits);

// Writes the read-back strings of the engine to `path`, one hex line each
// (through a temporary file), or, for an empty path, prints them with
// PRG-2507.  PRG-8002 and false when the file cannot be written, or when
// `path` names the file `input` (an input is never overwritten).
bool PrintRdbk(cfg::Svf2Vec* engine, const std::string& path, const std::string& input = "");
// Writes hex lines to `path` through a temporary file; PRG-8002 and false
// when that fails or when `path` names the file `input`.
bool WriteHexLines(const std::string& path, const std::vector<std::string>& hex_lines,
                   const std::string& input = "");
