/*
 * Collects hex digits lowest first, then emits them reversed behind any padding; value 0 still
 * yields one digit.
 */
#include "bits/int_hex.h"

std::string IntToHexStr(uint32_t value, uint32_t width) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  std::string out;
  if (width > static_cast<uint32_t>(n)) out.assign(width - n, '0');
  while (n > 0) out.push_back(buf[--n]);
  return out;
}
