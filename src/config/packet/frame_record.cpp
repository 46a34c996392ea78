/*
 * Tests whether a frame record's words are all zero.
 */
#include <stdexcept>

#include "config/packet/bit_packet_type.h"

namespace cfg {

bool IsBlankFrame(const FrameRecord& frame) {
  const size_t n = frame.wide != 0 ? 91 : 81;
  // A short record throws even if all zero; words past n are ignored.
  if (frame.words.size() < n) throw std::out_of_range("frame record holds fewer words than a frame");
  for (size_t i = 0; i < n; ++i)
    if (frame.words[i] != 0) return false;
  return true;
}

}  // namespace cfg
