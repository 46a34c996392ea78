// libFuzzer target: probehost's wire decoder over arbitrary bytes, in front
// of a small simulated chain.
//
// The first byte picks how the bytes are cut into receives; the rest is the
// client's byte stream.  What must hold: one reply per 'R' (a byte after
// 'S' is its rate, not a command), each '0' or '1'; and the stream fed in
// pieces gives the same replies, the same TAP state and the same TCK count
// as the stream fed whole.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "jtag_chain.h"
#include "wire_server.h"

namespace {

const char kChain[] = R"({"devices": [
  {"device": "nw2_100", "registers": [{"instr": "0x02", "length": 12, "value": "0xabc"}]},
  {"device": "tr7_4", "frame_bits": 64, "frames": 4},
  {"device": "x", "idcode": "0x1234567f", "ir_length": 5, "flash": {"present": true, "wip_polls": "2"}}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 17;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;

  probehost::JtagChain whole, pieces;
  std::string error;
  FUZZ_CHECK(whole.LoadJsonText(kChain, error) && pieces.LoadJsonText(kChain, error), "chain file refused");
  probehost::Faults none;
  probehost::WireDecoder a(whole, none), b(pieces, none);

  std::string ra, rb;
  const bool more_a = a.Feed(bytes, n, ra);
  bool more_b = true;
  for (size_t at = 0; at < n && more_b; at += piece) more_b = b.Feed(bytes + at, std::min(piece, n - at), rb);

  // The replies asked for, counted on their own, up to a quit byte.
  size_t asked = 0;
  bool rate = false;
  for (size_t i = 0; i < n; ++i) {
    if (rate) {
      rate = false;
      continue;
    }
    if (bytes[i] == 'S') rate = true;
    else if (bytes[i] == 'R') ++asked;
    else if (bytes[i] == 'Q') break;
  }
  FUZZ_CHECK(ra.size() == asked, "not one reply per read byte");
  FUZZ_CHECK(ra.find_first_not_of("01") == std::string::npos, "a reply other than 0 or 1");
  FUZZ_CHECK(more_a == more_b && ra == rb, "pieces and whole give other replies");
  FUZZ_CHECK(whole.state() == pieces.state() && whole.tck_count() == pieces.tck_count() &&
                 a.rate_index() == b.rate_index(),
             "pieces and whole leave the chain otherwise");
  return 0;
}
