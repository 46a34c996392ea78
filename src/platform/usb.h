// USB access for the download cable: a small interface with two backends,
// libusb-1.0 for real cables and an in-process fake for tests.
//
//   UsbBackend& b = qn_platform::GetUsbBackend();
//   if (b.DeviceCount() > 0) {
//     std::unique_ptr<UsbDevice> d = b.Open(0);
//     UsbTransfer* t = d->Begin(2, buf, 4096, false);   // endpoint place 2, out
//     d->Wait(t, 2000); bool ok = d->Finish(t);
//   }
//
// Endpoint places follow the device's endpoint list: place 0 is the control
// endpoint, places 1.. the endpoints of interface 0 in descriptor order.
// Every wait has a limit in milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qn_platform {

struct UsbTransfer;  // one overlapped transfer, owned by the device

class UsbDevice {
 public:
  virtual ~UsbDevice() = default;
  virtual uint16_t VendorId() const = 0;
  virtual uint16_t ProductId() const = 0;
  virtual std::string ProductName() const = 0;
  virtual int EndpointCount() const = 0;  // places 1..count are usable
  // Starts a transfer of len bytes on an endpoint place; nullptr on failure.
  virtual UsbTransfer* Begin(int place, uint8_t* buf, size_t len, bool in) = 0;
  // Waits up to timeout_ms for the transfer; true when it completed.
  virtual bool Wait(UsbTransfer* t, int timeout_ms) = 0;
  // Ends the transfer (cancelling it when still running) and releases it;
  // true when it completed successfully with the full length.
  virtual bool Finish(UsbTransfer* t) = 0;
};

class UsbBackend {
 public:
  virtual ~UsbBackend() = default;
  // Devices on the cable interface, in a stable order (bus, then address).
  virtual size_t DeviceCount() = 0;
  virtual std::unique_ptr<UsbDevice> Open(size_t index) = 0;
};

// The backend in use: libusb unless a test installed another.
UsbBackend& GetUsbBackend();
// Installs a backend (tests); nullptr restores the libusb backend.
void SetUsbBackend(std::unique_ptr<UsbBackend> backend);
std::unique_ptr<UsbBackend> MakeLibusbBackend();

}  // namespace qn_platform
