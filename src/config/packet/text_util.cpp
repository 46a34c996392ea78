/*
 * Byte-to-text conversion: 0xA5, for example, adds "10100101" after the existing text.
 */
#include "config/packet/text_util.h"

namespace cfg {

void AppendByteBits(std::string& out, unsigned char b) {
  char t[8];
  for (int i = 0; i < 8; ++i) t[i] = (b & (0x80u >> i)) ? '1' : '0';
  out.append(t, 8);
}

}  // namespace cfg
