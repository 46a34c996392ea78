// The USB hot-plug source: a fed source turns its descriptor readable while
// events wait and hands them over in order without blocking; the factory
// decides what the process opens; the udev monitor opens or says why not.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "platform/usb_hotplug.h"

namespace qn_platform {
namespace {

bool Readable(int fd, int wait_ms = 0) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, wait_ms) == 1 && (p.revents & POLLIN) != 0;
}

TEST(UsbHotplugFake, DescriptorReadableUntilEventsTaken) {
  FakeUsbHotplugSource src;
  ASSERT_GE(src.Fd(), 0);
  EXPECT_FALSE(Readable(src.Fd()));
  EXPECT_TRUE(src.ReadEvents().empty());  // nothing waiting: no block

  src.Arrive(0x0547, 0x1002);
  src.Remove(0x3A60, 0x100F);
  EXPECT_TRUE(Readable(src.Fd()));
  const std::vector<UsbHotplugEvent> got = src.ReadEvents();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, UsbHotplugEvent::Kind::kArrival);
  EXPECT_EQ(got[0].vendor_id, 0x0547);
  EXPECT_EQ(got[0].product_id, 0x1002);
  EXPECT_EQ(got[1].kind, UsbHotplugEvent::Kind::kRemoval);
  EXPECT_EQ(got[1].product_id, 0x100F);
  EXPECT_FALSE(Readable(src.Fd()));
  EXPECT_TRUE(src.ReadEvents().empty());
}

TEST(UsbHotplugFake, EventFromAnotherThreadWakesAPoll) {
  FakeUsbHotplugSource src;
  std::thread feeder([&src] { src.Arrive(1, 2); });
  EXPECT_TRUE(Readable(src.Fd(), 2000));
  feeder.join();
  EXPECT_EQ(src.ReadEvents().size(), 1u);
}

TEST(UsbHotplugFactory, InstalledFactoryDecidesWhatOpens) {
  SetUsbHotplugFactory([](std::string& error) -> std::unique_ptr<UsbHotplugSource> {
    error = "Permission denied";
    return nullptr;
  });
  std::string error;
  EXPECT_EQ(OpenUsbHotplugSource(error), nullptr);
  EXPECT_EQ(error, "Permission denied");

  SetUsbHotplugFactory([](std::string&) -> std::unique_ptr<UsbHotplugSource> {
    return std::make_unique<FakeUsbHotplugSource>();
  });
  EXPECT_NE(dynamic_cast<FakeUsbHotplugSource*>(OpenUsbHotplugSource(error).get()), nullptr);
  SetUsbHotplugFactory(nullptr);
}

TEST(UsbHotplugUdev, OpensWithADescriptorOrSaysWhy) {
  std::string error;
  std::unique_ptr<UsbHotplugSource> src = OpenUdevHotplugSource(error);
  if (!src) {
    EXPECT_FALSE(error.empty());  // a container without netlink says why
    return;
  }
  EXPECT_GE(src->Fd(), 0);
  // No device is plugged during the test: taking events returns at once.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(src->ReadEvents().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace qn_platform
