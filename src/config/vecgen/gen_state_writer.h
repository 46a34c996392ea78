// Write access to the vector generator's state (gen_state.h), for the
// generator's own sources in this folder: the primitives, GenVec, the input
// readers and the flash page builders.  Tests include it to set up a state;
// no other code does (scripts/check_layers.sh holds this).
//
//   cfg::Gen().pinTms = '1';
#pragma once

#include "config/vecgen/gen_state.h"

namespace cfg {

struct GenWriter {
  static GenFields& Fields() { return GenState::Instance().fields_; }
};

// The state, for writing.
inline GenFields& Gen() { return GenWriter::Fields(); }

}  // namespace cfg
