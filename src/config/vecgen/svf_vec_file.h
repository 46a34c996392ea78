// bit_to_vec -svf with -vec: the SVF file interpreted statement by
// statement, its .vec text written as the pins are made.  A stream of up to
// SvfHeldPins() pins stays whole in the engine, as the whole-file road
// leaves it; a longer one is written out as it grows (its memory that of a
// part, not a byte a TCK) and left as its SVF file for a later play
// (deferred_pins.h).  The bytes written are those of WriteVecFile on the
// whole stream.
#pragma once

#include <string>

namespace cfg {
class Svf2Vec;
}

enum class SvfVecResult {
  kOk,
  kBadText,     // the interpretation failed (reported); no file written
  kNotWritten,  // the .vec could not be written (PRG-8002 reported)
};

SvfVecResult WriteSvfVecFile(cfg::Svf2Vec* engine, const std::string& svf, const std::string& vec, bool one_line);
