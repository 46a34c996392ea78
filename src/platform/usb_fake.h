// In-process fake download cable for tests.  It speaks the cable's two
// protocols: the mode packet {mode, speed} on endpoint place 3; in modes 1
// and 2 every byte written on place 2 carries two pin states (low nibble
// first; nibble bit 2 TCK, bit 1 TDI, bit 0 TMS) and is answered on place 1
// by one byte (bit 0 TDO of the first state, bit 4 of the second); in mode
// 5 a 1024-byte packet of 4096 cycles (16 groups of 32 TDI then 32 TMS
// bytes) is answered by 512 bytes of TDO bits.  TDO is sampled before each
// state is applied.  Failures can be injected.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb.h"

namespace qn_platform {

struct FakeCableLog;
struct FakeJtagTarget;

struct FakeCableConfig {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string product = "USB-JTAG-Cable";
  bool fail_open = false;
  bool fail_mode = false;     // mode packets never finish
  int fail_read_at = -1;      // the read with this number (from 0) fails
  int stall_read_at = -1;     // the read with this number never completes
  bool keep_writes = true;    // false: FakeCableLog::writes stays empty (long plays)
  // A chain and a log of this cable's own; none: the backend's shared ones.
  std::shared_ptr<FakeJtagTarget> target;
  std::shared_ptr<FakeCableLog> log;
};

// What the fake saw, for the tests to inspect.
struct FakeCableLog {
  std::vector<std::pair<uint8_t, uint8_t>> mode_packets;
  std::vector<std::vector<uint8_t>> writes;  // data-out transfers
  int reads = 0;
  uint8_t mode = 0;
};

// The simulated pins: SetPins applies a state, Tdo gives the level now.
struct FakeJtagTarget {
  std::function<void(bool tck, bool tms, bool tdi)> set_pins;
  std::function<bool()> tdo;
};

class FakeUsbBackend : public UsbBackend {
 public:
  explicit FakeUsbBackend(std::vector<FakeCableConfig> cables, FakeJtagTarget target = {});
  size_t DeviceCount() override { return cables_.size(); }
  std::unique_ptr<UsbDevice> Open(size_t index) override;
  std::shared_ptr<FakeCableLog> log() const { return log_; }
  // The log cable `index` writes into (its own, else the shared one).
  std::shared_ptr<FakeCableLog> log(size_t index) const;

 private:
  std::vector<FakeCableConfig> cables_;
  FakeJtagTarget target_;
  std::shared_ptr<FakeCableLog> log_;
};

}  // namespace qn_platform
