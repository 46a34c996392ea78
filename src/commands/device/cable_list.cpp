/*
 * Turns the attached USB devices into flags, and the flags into display texts. A configured server
 * host bypasses the USB scan and counts as one cable. Otherwise the position in the flag list is
 * the cable index used to query the chain, so both lists must stay aligned.
 */
#include "commands/device/cable_list.h"

#include <memory>

#include "commands/device/device_status.h"
#include "config/svf/cable_hold.h"
#include "config/svf/host_settings.h"
#include "config/svf/usb_cable.h"
#include "platform/usb.h"
#include "ui/message.h"

namespace {

constexpr uint16_t kAcceptedCable = 0x1001;
constexpr const char* kUsableCable = "USB cable is connected";
constexpr const char* kUnknownCable = "Unknown cable";

}  // namespace

std::vector<uint8_t> ScanUsbCables() {
  std::vector<uint8_t> flags;
  if (CableHold::Busy()) {
    ReportMessage(MSG_PRG, 9520);
    return flags;
  }
  qn_platform::UsbBackend& usb = qn_platform::GetUsbBackend();
  const size_t count = usb.DeviceCount();
  for (size_t i = 0; i < count; ++i) {
    const std::unique_ptr<qn_platform::UsbDevice> dev = usb.Open(i);
    // A device that cannot be opened still gets a 0: skipping it would shift the indexes of later
    // cables.
    flags.push_back(dev && UsbClassifyCable(dev->VendorId(), dev->ProductId()) == kAcceptedCable ? 1 : 0);
  }
  return flags;
}

std::vector<uint8_t> GetCableIndexList() {
  if (HasServerHost()) return {1};
  return ScanUsbCables();
}

// The device name found on the cable's chain, else "USB cable is connected".
std::string CableText(Tcl_Interp* interp, int cable, const ChainInfo* position) {
  // Stays the answer unless the chain check puts a device name in its place.
  std::string text = kUsableCable;
  uint32_t idcode = 0;
  CheckChainPosition(interp, text, idcode, cable, position);
  return text;
}

void GetCableList(std::vector<std::string>& list, Tcl_Interp* interp, const ChainInfo* position) {
  list.clear();
  UsbResetMode();  // the next use of a cable sends its mode and speed again
  if (HasServerHost()) {
    list.push_back(CableText(interp, 0, position));
    return;
  }
  // Empty when another command holds the cable, which leaves the text list empty too.
  const std::vector<uint8_t> flags = ScanUsbCables();
  for (size_t i = 0; i < flags.size(); ++i)
    list.push_back(flags[i] ? CableText(interp, static_cast<int>(i), position) : kUnknownCable);
  UsbCloseCable();
}
