/*
 * Builds, splits and prints frame address words in two layouts. The field that a layout lacks is
 * set to 0, sector in layout 1 and type in layout 0.
 */
#include "config/frame/frame_address.h"

namespace cfg {

FrameAddress::FrameAddress(int32_t a, int32_t b, int32_t col, int32_t mnr, int32_t lay)
    : column(col), minor(mnr), layout(lay) {
  if (lay == 1) {
    type = a;
    row = b;
    sector = 0;
  } else {
    row = a;
    sector = b;
    type = 0;
  }
}

// Bits above the top field are dropped and `reserved` stays 0. In layout 0, 0xA0085 gives row 1,
// sector 1, column 1, minor 5.
FrameAddress FrameAddress::Decode(uint32_t word, int32_t lay) {
  FrameAddress a;
  a.layout = lay;
  a.column = static_cast<int32_t>((word >> 7) & 0x3FF);
  a.minor = static_cast<int32_t>(word & 0x7F);
  if (lay != 0) {
    a.type = static_cast<int32_t>((word >> 23) & 0x3);
    a.row = static_cast<int32_t>((word >> 17) & 0x3F);
    a.sector = 0;
  } else {
    a.row = static_cast<int32_t>((word >> 19) & 0xF);
    a.sector = static_cast<int32_t>((word >> 17) & 0x3);
    a.type = 0;
  }
  return a;
}

std::ostream& PrintFrameAddress(std::ostream& os, const FrameAddress& a) {
  // std::hex sticks to the stream, so std::dec must follow before the decimal fields.
  os << "Frame Address : 0x" << std::hex << a.ToWord() << std::dec << "\n";
  if (a.layout == 1) {
    os << "\ttype = " << a.type << "\n";
    os << "\tsec = " << a.row << "\n";
  } else {
    os << "\trow = " << a.row << "\n";
    os << "\tsec = " << (a.layout == 0 ? a.sector : 0) << "\n";
  }
  os << "\tcol = " << a.column << "\n";
  os << "\tmin = " << a.minor << "\n";
  return os;
}

}  // namespace cfg
