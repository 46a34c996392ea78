/*
 * Turns USB plug events into window refresh delays: the watch opens its event source once, at
 * construction, then filters each batch it reads through one function.
 */
#include "config/svf/cable_hotplug.h"

#include <string>

#include "arch/open_constants.h"
#include "ui/message.h"

int CableHotplugDelayMs(const qn_platform::UsbHotplugEvent& event) {
  using namespace arch_const;
  const bool old_cable = event.vendor_id == kUsbVendorOldCable && event.product_id == kUsbProductCable;
  // The mask drops the low four bits: 0x100A becomes 0x1000 and matches, 0x1010 stays 0x1010 and
  // does not.
  const bool new_cable = event.vendor_id == kUsbVendorSecond && (event.product_id & 0xFFF0) == 0x1000;
  if (!old_cable && !new_cable) return -1;
  return event.kind == qn_platform::UsbHotplugEvent::Kind::kArrival ? kCableArrivalRefreshMs : 0;
}

CableHotplugWatch::CableHotplugWatch() {
  std::string error;
  source_ = qn_platform::OpenUsbHotplugSource(error);
  if (!source_) {
    if (error.empty()) error = "unknown error";
    ReportMessage(MSG_GUI, 5002, error.c_str());
  }
}

CableHotplugWatch::~CableHotplugWatch() = default;

int CableHotplugWatch::Fd() const { return source_ ? source_->Fd() : -1; }

std::vector<int> CableHotplugWatch::TakeRefreshDelays() {
  std::vector<int> delays;
  if (!source_) return delays;
  for (const qn_platform::UsbHotplugEvent& e : source_->ReadEvents()) {
    const int ms = CableHotplugDelayMs(e);
    // Zero is a real delay (a removed cable, refresh at once), so only the negative result is
    // dropped.
    if (ms >= 0) delays.push_back(ms);
  }
  return delays;
}
