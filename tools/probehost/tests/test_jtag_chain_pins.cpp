// The chain's pin path: the TAP's state steps and the held pins that only
// count their clocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jtag_chain.h"

namespace {

using probehost::JtagChain;
using probehost::NextTapState;

// The TAP states by their numbers (1..16).
enum {
  kReset = 1, kIdle, kDrSelect, kDrCapture, kDrShift, kDrExit1, kDrPause, kDrExit2, kDrUpdate,
  kIrSelect, kIrCapture, kIrShift, kIrExit1, kIrPause, kIrExit2, kIrUpdate
};

struct Step {
  const char* name;
  int state;
  int next_tms0;
  int next_tms1;
  const char* path;  // TMS levels from Test-Logic-Reset to the state
};

// The state graph of the test access port.
constexpr Step kGraph[] = {
    {"Test-Logic-Reset", kReset, kIdle, kReset, ""},
    {"Run-Test/Idle", kIdle, kIdle, kDrSelect, "0"},
    {"Select-DR-Scan", kDrSelect, kDrCapture, kIrSelect, "01"},
    {"Capture-DR", kDrCapture, kDrShift, kDrExit1, "010"},
    {"Shift-DR", kDrShift, kDrShift, kDrExit1, "0100"},
    {"Exit1-DR", kDrExit1, kDrPause, kDrUpdate, "0101"},
    {"Pause-DR", kDrPause, kDrPause, kDrExit2, "01010"},
    {"Exit2-DR", kDrExit2, kDrShift, kDrUpdate, "010101"},
    {"Update-DR", kDrUpdate, kIdle, kDrSelect, "01011"},
    {"Select-IR-Scan", kIrSelect, kIrCapture, kReset, "011"},
    {"Capture-IR", kIrCapture, kIrShift, kIrExit1, "0110"},
    {"Shift-IR", kIrShift, kIrShift, kIrExit1, "01100"},
    {"Exit1-IR", kIrExit1, kIrPause, kIrUpdate, "01101"},
    {"Pause-IR", kIrPause, kIrPause, kIrExit2, "011010"},
    {"Exit2-IR", kIrExit2, kIrShift, kIrUpdate, "0110101"},
    {"Update-IR", kIrUpdate, kIdle, kDrSelect, "011011"},
};

// One clock as a cable gives it: TCK low, then high.
void Clock(JtagChain& chain, bool tms) {
  chain.SetPins(false, tms, false);
  chain.SetPins(true, tms, false);
}

void Walk(JtagChain& chain, const char* path) {
  chain.Reset();
  for (const char* p = path; *p; ++p) Clock(chain, *p == '1');
}

TEST(JtagChainPins, EveryStateStepsAsTheGraphSaysByTableAndByPins) {
  JtagChain chain;
  chain.SetSingle("tr6_4");
  for (const Step& s : kGraph) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(NextTapState(s.state, false), s.next_tms0);
    EXPECT_EQ(NextTapState(s.state, true), s.next_tms1);
    for (int tms = 0; tms < 2; ++tms) {
      Walk(chain, s.path);
      ASSERT_EQ(chain.state(), s.state);
      Clock(chain, tms != 0);
      EXPECT_EQ(chain.state(), tms ? s.next_tms1 : s.next_tms0) << "TMS " << tms;
    }
  }
  // A number that is no state leads to Test-Logic-Reset.
  for (int bad : {0, 17, -1, 1000}) EXPECT_EQ(NextTapState(bad, false), kReset) << bad;
}

TEST(JtagChainPins, HeldPinsCountTheirClocksOnlyWhereTmsLowKeepsTheState) {
  // Pin bytes in the wire's form: bit 2 TCK, bit 1 TMS, bit 0 TDI.  Three
  // rising edges with TMS low, then a byte with TMS high that ends the run.
  const char* pins = "0405046";
  const size_t n = std::strlen(pins);
  const auto* bytes = reinterpret_cast<const uint8_t*>(pins);
  JtagChain chain;
  chain.SetSingle("tr6_4");
  for (const Step& s : kGraph) {
    SCOPED_TRACE(s.name);
    Walk(chain, s.path);
    const uint64_t tcks = chain.tck_count();
    const size_t taken = chain.SetPinsHeld(bytes, n);
    const bool holds = s.state == kIdle || s.state == kDrPause || s.state == kIrPause;
    EXPECT_EQ(taken, holds ? n - 1 : 0u);
    EXPECT_EQ(chain.tck_count() - tcks, holds ? 3u : 0u);
    EXPECT_EQ(chain.state(), s.state);
    // The pins taken one by one end where the held ones did.
    if (holds) {
      JtagChain each;
      each.SetSingle("tr6_4");
      Walk(each, s.path);
      const uint64_t before = each.tck_count();
      for (size_t i = 0; i + 1 < n; ++i) {
        const int v = pins[i] - '0';
        each.SetPins((v & 4) != 0, (v & 2) != 0, (v & 1) != 0);
      }
      EXPECT_EQ(each.tck_count() - before, 3u);
      EXPECT_EQ(each.state(), chain.state());
      EXPECT_EQ(each.Tdo(), chain.Tdo());
    }
  }
  // A byte that is no pin state ends the run too.
  Walk(chain, "0");
  EXPECT_EQ(chain.SetPinsHeld(reinterpret_cast<const uint8_t*>("04R04"), 5), 2u);
}

TEST(JtagChainPins, ShiftRegisterIsARingThatShiftsTowardsBitZero) {
  // Each register of n bits loaded with bit i = i % 2, then k bits shifted in
  // (ones): out come the k lowest bits, in order, and the value is the rest
  // moved down with the ones on top.
  for (size_t n : {1u, 3u, 8u, 33u}) {
    for (size_t k : {size_t{0}, size_t{1}, n - 1, n, n + 2}) {
      SCOPED_TRACE("n " + std::to_string(n) + " k " + std::to_string(k));
      probehost::ShiftReg r;
      std::vector<uint8_t> model(n);
      for (size_t i = 0; i < n; ++i) model[i] = i % 2;
      r.Load(model);
      for (size_t j = 0; j < k; ++j) {
        EXPECT_EQ(r.Out(), model[0] != 0);
        r.Shift(true);
        model.erase(model.begin());
        model.push_back(1);
      }
      EXPECT_EQ(r.Value(), model);
    }
  }
  probehost::ShiftReg empty;
  empty.Shift(true);
  EXPECT_FALSE(empty.Out());
  EXPECT_TRUE(empty.Value().empty());
}

}  // namespace
