// libFuzzer target of merge_flash_file's address-text reader: the text read
// whole and read in pieces (cut where the first input byte says) gives the
// same segments and the same answer; every stored block holds at most a
// byte per two characters of the text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "config/flash/address_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 17;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;

  FlashSegments whole;
  AddressTextReader a(whole, "t.hex", n);
  const bool ok_whole = a.Feed(text, n) && a.Finish();

  FlashSegments pieces;
  AddressTextReader b(pieces, "t.hex");
  bool ok_pieces = true;
  for (size_t at = 0; at < n && ok_pieces; at += step) ok_pieces = b.Feed(text + at, n - at < step ? n - at : step);
  ok_pieces = ok_pieces && b.Finish();

  if (ok_whole != ok_pieces || whole != pieces) __builtin_trap();
  if (!ok_whole && (a.error() != b.error() || a.error().empty())) __builtin_trap();
  size_t bytes = 0;
  for (const auto& [address, block] : whole) bytes += block.size();
  if (bytes > n / 2 + 1) __builtin_trap();
  return 0;
}
