// The simulated chain as the pins behind the in-process fake USB cable, so
// that the cable tests and probehost's wire protocol meet the same device
// models.  The chain must outlive the target.
#pragma once

#include "jtag_chain.h"
#include "platform/usb_fake.h"

namespace probehost {

qn_platform::FakeJtagTarget FakeCableTarget(JtagChain& chain);

}  // namespace probehost
