/*
 * Forwards the fake cable's pin writes and TDO reads to the JtagChain, captured by reference.
 */
#include "fake_cable_target.h"

namespace probehost {

qn_platform::FakeJtagTarget FakeCableTarget(JtagChain& chain) {
  qn_platform::FakeJtagTarget t;
  t.set_pins = [&chain](bool tck, bool tms, bool tdi) { chain.SetPins(tck, tms, tdi); };
  t.tdo = [&chain] { return chain.Tdo(); };
  return t;
}

}  // namespace probehost
