/*
 * Reports USB devices as they come and go, from udev or from a fake fed by a test. A caller opens
 * a source through OpenUsbHotplugSource, polls its Fd and calls ReadEvents when it turns readable.
 * An installed factory replaces the udev source altogether, and its failure is not followed by a
 * try of udev. The factory is shared by the process and guarded by one mutex.
 */
#include "platform/usb_hotplug.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qn_platform {

namespace {

// Allocated once and never deleted, so the mutex stays usable while other static objects are
// destroyed at exit. Factory() does the same.
std::mutex& FactoryMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}

UsbHotplugFactory& Factory() {
  static UsbHotplugFactory* f = new UsbHotplugFactory();
  return *f;
}

// A call may fail without setting errno; zero or a negative value then reads as EIO, so the text
// never says Success.
std::string ErrnoText(int err) { return std::strerror(err > 0 ? err : EIO); }

// Hex text of a udev property ("0547"), else of a sysfs attribute, as a
// number; 0 when absent or bad.
uint16_t HexProperty(udev_device* dev, const char* property, const char* sysattr) {
  const char* text = udev_device_get_property_value(dev, property);
  if (text == nullptr) text = udev_device_get_sysattr_value(dev, sysattr);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 16);
  if (end == text || v > 0xFFFF) return 0;
  return static_cast<uint16_t>(v);
}

// Owns one reference to the udev context and one to the monitor, both handed over by
// OpenUdevHotplugSource.
class UdevHotplugSource : public UsbHotplugSource {
 public:
  UdevHotplugSource(udev* u, udev_monitor* m) : udev_(u), monitor_(m) {}
  ~UdevHotplugSource() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  int Fd() const override { return udev_monitor_get_fd(monitor_); }

  std::vector<UsbHotplugEvent> ReadEvents() override {
    std::vector<UsbHotplugEvent> events;
    for (;;) {
      // A poll with no wait before each receive keeps ReadEvents from blocking, and the loop
      // drains what is queued.
      pollfd p{Fd(), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
      udev_device* dev = udev_monitor_receive_device(monitor_);
      if (dev == nullptr) break;
      const char* action = udev_device_get_action(dev);
      const char* type = udev_device_get_devtype(dev);
      if (action != nullptr && type != nullptr && std::strcmp(type, "usb_device") == 0) {
        UsbHotplugEvent e;
        bool known = true;
        // Other actions, such as bind or change, are read and dropped.
        if (std::strcmp(action, "add") == 0) e.kind = UsbHotplugEvent::Kind::kArrival;
        else if (std::strcmp(action, "remove") == 0) e.kind = UsbHotplugEvent::Kind::kRemoval;
        else known = false;
        if (known) {
          // The numbers live in the PRODUCT property ("547/1002/0") on every
          // event; ID_VENDOR_ID and ID_MODEL_ID only where udev rules ran.
          e.vendor_id = HexProperty(dev, "ID_VENDOR_ID", "idVendor");
          e.product_id = HexProperty(dev, "ID_MODEL_ID", "idProduct");
          const char* product = udev_device_get_property_value(dev, "PRODUCT");
          // Used when either number is still 0, as for a removed device whose sysfs attributes are
          // gone. From 547/1002/0 the first strtoul stops at the slash with 0x547 and the second
          // gives 0x1002; both are replaced together or not at all.
          if ((e.vendor_id == 0 || e.product_id == 0) && product != nullptr) {
            char* end = nullptr;
            const unsigned long vid = std::strtoul(product, &end, 16);
            if (end != product && *end == '/') {
              const char* rest = end + 1;
              const unsigned long pid = std::strtoul(rest, &end, 16);
              if (end != rest && vid <= 0xFFFF && pid <= 0xFFFF) {
                e.vendor_id = static_cast<uint16_t>(vid);
                e.product_id = static_cast<uint16_t>(pid);
              }
            }
          }
          // An event whose numbers could not be found is still reported, with 0 in their place.
          events.push_back(e);
        }
      }
      // The action, type and property texts belong to the device, so it is released only after
      // their last use.
      udev_device_unref(dev);
    }
    return events;
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<UsbHotplugSource> OpenUdevHotplugSource(std::string& error) {
  // Cleared so that an old error is not taken for the reason of this failure.
  errno = 0;
  udev* u = udev_new();
  if (u == nullptr) {
    error = ErrnoText(errno);
    return nullptr;
  }
  errno = 0;
  udev_monitor* m = udev_monitor_new_from_netlink(u, "udev");
  if (m == nullptr) {
    error = ErrnoText(errno);
    udev_unref(u);
    return nullptr;
  }
  // The filter is set before receiving starts, so that events of other subsystems and of single
  // USB interfaces are not queued. Both calls return a negative errno value on failure.
  int rc = udev_monitor_filter_add_match_subsystem_devtype(m, "usb", "usb_device");
  if (rc >= 0) rc = udev_monitor_enable_receiving(m);
  if (rc < 0) {
    error = ErrnoText(-rc);
    udev_monitor_unref(m);
    udev_unref(u);
    return nullptr;
  }
  return std::make_unique<UdevHotplugSource>(u, m);
}

std::unique_ptr<UsbHotplugSource> OpenUsbHotplugSource(std::string& error) {
  // The factory is copied under the lock and called after it is released, so a slow factory holds
  // up no one and one that calls SetUsbHotplugFactory does not deadlock.
  UsbHotplugFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    factory = Factory();
  }
  if (factory) return factory(error);
  return OpenUdevHotplugSource(error);
}

void SetUsbHotplugFactory(UsbHotplugFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  Factory() = std::move(factory);
}

// The eventfd counter serves as the readable flag: above zero while events wait. Being
// non-blocking, a read at zero returns at once.
FakeUsbHotplugSource::FakeUsbHotplugSource() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FakeUsbHotplugSource::~FakeUsbHotplugSource() {
  if (fd_ >= 0) ::close(fd_);
}

int FakeUsbHotplugSource::Fd() const { return fd_; }

std::vector<UsbHotplugEvent> FakeUsbHotplugSource::ReadEvents() {
  // Counter and queue change under the same lock, so the descriptor cannot stay readable for
  // events already taken. After three pushes the counter is 3, and one read resets it to 0 while
  // the whole queue is handed over.
  std::lock_guard<std::mutex> lock(mu_);
  uint64_t count = 0;
  if (fd_ >= 0) {
    const ssize_t n = ::read(fd_, &count, sizeof count);  // resets the counter
    (void)n;
  }
  return std::exchange(queue_, {});
}

void FakeUsbHotplugSource::Push(const UsbHotplugEvent& event) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_.push_back(event);
  // Adds one to the counter, which wakes a poll in another thread.
  const uint64_t one = 1;
  if (fd_ >= 0) {
    const ssize_t n = ::write(fd_, &one, sizeof one);
    (void)n;
  }
}

}  // namespace qn_platform
