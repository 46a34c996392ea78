// Which USB plug events concern a download cable, and when a window should
// re-read its cables after one.  Qt-free: a window watches `Fd()` with its
// own notifier, calls `TakeRefreshDelays` when it turns readable and runs
// its refresh after each delay with its own timer (never a sleep).
//
//   CableHotplugWatch watch;                 // GUI-5002 when it cannot open
//   if (watch.IsOpen()) notifier on watch.Fd() ->
//     for (int ms : watch.TakeRefreshDelays()) timer(ms) -> refreshDevice();
#pragma once

#include <memory>
#include <vector>

#include "platform/usb_hotplug.h"

// Delay after a cable arrives, so the system has set the device up.
inline constexpr int kCableArrivalRefreshMs = 3000;

// Refresh delay for one event: kCableArrivalRefreshMs for an arriving
// cable, 0 for a removed one, -1 (no refresh) for any other device.  A
// cable is 0547:1002, or the maker's second vendor id with a product id
// from 0x1000 to 0x100F.
int CableHotplugDelayMs(const qn_platform::UsbHotplugEvent& event);

class CableHotplugWatch {
 public:
  // Opens the process's hot-plug source (`qn_platform::OpenUsbHotplugSource`);
  // on failure reports GUI-5002 "Failed to register USB plug in/out: <reason>."
  // and stays closed (`Fd()` -1, no events).
  CableHotplugWatch();
  ~CableHotplugWatch();
  CableHotplugWatch(const CableHotplugWatch&) = delete;
  CableHotplugWatch& operator=(const CableHotplugWatch&) = delete;

  bool IsOpen() const { return source_ != nullptr; }
  int Fd() const;
  // Takes every waiting event without blocking; the refresh delays of the
  // events that concern a cable, in event order (other devices left out).
  std::vector<int> TakeRefreshDelays();

 private:
  std::unique_ptr<qn_platform::UsbHotplugSource> source_;
};
