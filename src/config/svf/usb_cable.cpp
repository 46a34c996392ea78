/*
 * Holds one open cable device for the whole process and runs its transfers: a two-byte mode
 * packet, and write-and-read round trips in two different orders. UsbOpenCable has to succeed
 * before a transfer can; without a device the transfer calls report a message and return false.
 * The state also remembers the last mode and speed, so that UsbSetMode sends a packet only when
 * one of them changes.
 */
#include "config/svf/usb_cable.h"

#include <memory>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "platform/usb.h"
#include "ui/message.h"

namespace {

struct UsbCableState {
  std::unique_ptr<qn_platform::UsbDevice> device;
  uint32_t last_mode = 0;
  uint32_t last_speed = 0;
};

UsbCableState& U() {
  // Allocated once and not deleted, so the state outlives static destructors that may still call
  // in here at exit. UsbCloseCable is what releases the device.
  static UsbCableState* u = new UsbCableState();
  return *u;
}

constexpr int kPlaceIn = 1, kPlaceOut = 2, kPlaceMode = 3;
constexpr int kWaitMs = 2000;

}  // namespace

uint16_t UsbClassifyCable(uint16_t vid, uint16_t pid) {
  using namespace arch_const;
  if (vid == kUsbVendorOldCable || vid == kUsbVendorFirst) return pid == kUsbProductCable ? 0x1001 : 0x1000;
  if (vid == kUsbVendorSecond) return (pid >= kUsbProductFirstNew && pid <= kUsbProductLastNew) ? 0x1001 : 0x1000;
  return 0x3400;
}

bool UsbOpenCable(uint8_t index) {
  UsbCableState& u = U();
  // The device held so far goes first, so a failed open leaves none open. The new one is stored
  // only after it has passed every check below.
  u.device.reset();
  qn_platform::UsbBackend& backend = qn_platform::GetUsbBackend();
  const size_t count = backend.DeviceCount();
  if (count == 0 || index >= count) return false;
  std::unique_ptr<qn_platform::UsbDevice> dev = backend.Open(index);
  if (!dev) return false;
  // The low byte carries the verdict: 0x1001 gives 1, while 0x1000 and 0x3400 both give 0 and are
  // refused.
  if ((UsbClassifyCable(dev->VendorId(), dev->ProductId()) & 0xFF) == 0) return false;
  if (dev->EndpointCount() < 3) return false;
  u.device = std::move(dev);
  return true;
}

void UsbCloseCable() { U().device.reset(); }
bool UsbCableIsOpen() { return U().device != nullptr; }

bool UsbIsJtagCable() {
  UsbCableState& u = U();
  if (!u.device) {
    ReportMessage(MSG_PRG, 9505);
    return false;
  }
  const std::string name = u.device->ProductName();
  return name.size() < 50 && name == "USB-JTAG-Cable";
}

// With the pair at zero the next UsbSetMode sends its packet, unless it asks for mode 0 and speed
// 0, which match the cleared pair.
void UsbResetMode() { U().last_mode = U().last_speed = 0; }
void UsbResetModeSpeed() { U().last_speed = 0; }

bool UsbSetMode(uint32_t mode, uint32_t speed_byte, UsbIoRecord*) {
  UsbCableState& u = U();
  if (mode == u.last_mode && speed_byte == u.last_speed) return true;
  u.last_mode = mode;
  u.last_speed = speed_byte;
  std::vector<uint8_t> buf(4096, 0);
  buf[0] = static_cast<uint8_t>(mode);
  buf[1] = static_cast<uint8_t>(speed_byte);
  if (!u.device) {
    ReportMessage(MSG_PRG, 8000, "USB open error.");
    return false;
  }
  // Only the first two bytes of the buffer go out. A null transfer skips the wait and ends in
  // message 9503.
  qn_platform::UsbTransfer* t = u.device->Begin(kPlaceMode, buf.data(), 2, false);
  if (t) u.device->Wait(t, kWaitMs);
  if (t && u.device->Finish(t)) return true;
  ReportMessage(MSG_PRG, 9503);
  return false;
}

bool UsbTransfer(UsbIoRecord*, UsbIoRecord*, uint32_t read_length, uint32_t write_length, uint8_t* write_buffer,
                 uint8_t* read_buffer) {
  UsbCableState& u = U();
  if (!u.device) {
    ReportMessage(MSG_PRG, 9500);
    return false;
  }
  // Both transfers are started before either is waited for, so the read is already pending while
  // the write goes out. The read alone decides the result.
  qn_platform::UsbTransfer* w = u.device->Begin(kPlaceOut, write_buffer, write_length, false);
  qn_platform::UsbTransfer* r = u.device->Begin(kPlaceIn, read_buffer, read_length, true);
  if (w) u.device->Wait(w, kWaitMs);
  if (r) u.device->Wait(r, kWaitMs);
  if (w) u.device->Finish(w);
  const bool ok = r && u.device->Finish(r);
  if (!ok) ReportMessage(MSG_PRG, 9500);
  return ok;
}

bool UsbWriteRead(uint8_t* write_buffer, uint32_t write_length, uint8_t* read_buffer, uint32_t read_length) {
  UsbCableState& u = U();
  if (!u.device) {
    ReportMessage(MSG_PRG, 9500);
    return false;
  }
  qn_platform::UsbTransfer* w = u.device->Begin(kPlaceOut, write_buffer, write_length, false);
  if (w) u.device->Wait(w, kWaitMs);
  bool ok = w && u.device->Finish(w);
  // Unlike UsbTransfer, the read begins only after the write has finished well; a failed write
  // leaves r null and gives the one message below.
  qn_platform::UsbTransfer* r = ok ? u.device->Begin(kPlaceIn, read_buffer, read_length, true) : nullptr;
  if (r) u.device->Wait(r, kWaitMs);
  ok = r && u.device->Finish(r);
  if (!ok) ReportMessage(MSG_PRG, 9500);
  return ok;
}

uint8_t UsbSpeedByteNew(uint32_t s) {
  static const uint8_t t[10] = {0, 255, 232, 112, 56, 36, 36, 8, 4, 0};
  // Only the low byte counts: 0x103 is taken as 3 and gives 112. Settings outside 1 to 9 give 0.
  s &= 0xFF;
  return (s >= 1 && s <= 9) ? t[s] : 0;
}

uint8_t UsbSpeedByteOld(uint32_t s) {
  static const uint8_t t[10] = {8, 255, 255, 92, 56, 36, 20, 8, 4, 0};
  // Same masking as in UsbSpeedByteNew, but settings outside 1 to 9 give 8; setting 3 gives 92.
  s &= 0xFF;
  return (s >= 1 && s <= 9) ? t[s] : 8;
}
