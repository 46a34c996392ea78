// libFuzzer target of the .vec reader and the streaming TAP walker: both
// replays (thinned and clock-high) over any bytes; every shift has one
// line number, one TDI and one TDO character per bit, and each bit's line
// number is found again at its own place or before.
#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "commands/analysis/vec_replay.h"
#include "config/svf/vec_svf.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

namespace {

struct Check : cfg::VecShiftSink {
  size_t shifts = 0;
  void OnShift(const cfg::StreamShift& s) override {
    ++shifts;
    FUZZ_CHECK(s.tdi.size() == s.lines.count, "one TDI character per bit");
    FUZZ_CHECK(s.tdo.size() == s.lines.count, "one TDO character per bit");
    for (size_t k = 0; k < s.lines.count && k < 64; ++k)
      FUZZ_CHECK(s.lines.Find(s.lines.At(k)) <= k, "a bit's line number is found");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    Check c;
    cfg::VecSvfStream walker(c);
    analysis::VecLineSource source(text);
    analysis::ReplayThinnedVec(source, walker);
  }
  {
    Check c;
    cfg::VecSvfStream walker(c);
    analysis::VecLineSource source(text);
    const bool ok = analysis::ReplayClockHigh(source, walker);
    FUZZ_CHECK(ok == !source.Failed(), "a replay fails exactly on a bad line");
  }
  return 0;
}
