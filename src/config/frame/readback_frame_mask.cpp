#include "config/frame/readback_frame_mask.h"

#include "config/frame/frames2data.h"

std::string GetReadbackFrameMask(const cfg::FrameAddress& address) {
  const cfg::NW2A100PFrameData geometry;
  const bool four_minors = geometry.GetColumnMinorCount(address) == 4;
  const bool split = address.minor == 26 || address.minor == 27;
  std::string text;
  text.reserve(648);
  // Word n is put in front of the words before it, so word 0 ends the text.
  for (int n = 0; n < 81; ++n) {
    const char* word = "FFFFFFFF";
    if (four_minors)
      word = n == 40 ? "0000FFFF" : "AAAAAAAA";
    else if (split && n != 40)
      word = ((n < 40) == (n % 2 == 0)) ? "0FFFFFFF" : "FFFFFFF0";
    text.insert(0, word);
  }
  return text;
}
