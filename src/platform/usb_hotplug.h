// USB plug-in and removal events for windows that refresh their cable list.
//
// A source gives a file descriptor that turns readable when events wait and
// a call that takes them without blocking, so an event loop can watch it
// (the window wraps the descriptor in its own notifier):
//
//   std::string error;
//   std::unique_ptr<UsbHotplugSource> src = OpenUsbHotplugSource(error);
//   // poll(src->Fd()) ... then
//   for (const UsbHotplugEvent& e : src->ReadEvents()) { ... }
//
// The live source is a udev monitor of the "usb" subsystem, devices of type
// "usb_device" only.  Tests install a factory that hands out a
// `FakeUsbHotplugSource` and feed it events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn_platform {

struct UsbHotplugEvent {
  enum class Kind { kArrival, kRemoval };
  Kind kind = Kind::kArrival;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
};

class UsbHotplugSource {
 public:
  virtual ~UsbHotplugSource() = default;
  // Readable while events wait; valid for the life of the source.
  virtual int Fd() const = 0;
  // Every waiting event, oldest first; never blocks (empty when none).
  virtual std::vector<UsbHotplugEvent> ReadEvents() = 0;
};

// Opens the source the process uses: the installed factory's, else a udev
// monitor.  nullptr on failure, with `error` the system's reason
// (strerror text).
std::unique_ptr<UsbHotplugSource> OpenUsbHotplugSource(std::string& error);

// The udev monitor itself (what `OpenUsbHotplugSource` opens by default).
std::unique_ptr<UsbHotplugSource> OpenUdevHotplugSource(std::string& error);

// Installs the factory `OpenUsbHotplugSource` calls (tests); an empty
// function restores the udev monitor.
using UsbHotplugFactory = std::function<std::unique_ptr<UsbHotplugSource>(std::string& error)>;
void SetUsbHotplugFactory(UsbHotplugFactory factory);

// A source fed by hand: `Push` queues an event from any thread and makes
// `Fd()` readable until `ReadEvents` has taken every queued event.
class FakeUsbHotplugSource : public UsbHotplugSource {
 public:
  FakeUsbHotplugSource();
  ~FakeUsbHotplugSource() override;
  FakeUsbHotplugSource(const FakeUsbHotplugSource&) = delete;
  FakeUsbHotplugSource& operator=(const FakeUsbHotplugSource&) = delete;

  int Fd() const override;
  std::vector<UsbHotplugEvent> ReadEvents() override;
  void Push(const UsbHotplugEvent& event);
  void Arrive(uint16_t vid, uint16_t pid) { Push({UsbHotplugEvent::Kind::kArrival, vid, pid}); }
  void Remove(uint16_t vid, uint16_t pid) { Push({UsbHotplugEvent::Kind::kRemoval, vid, pid}); }

 private:
  int fd_ = -1;  // eventfd, counts queued events
  std::mutex mu_;
  std::vector<UsbHotplugEvent> queue_;
};

}  // namespace qn_platform
