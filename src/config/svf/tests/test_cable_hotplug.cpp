// Which USB events make a window re-read its cables, and when; the watch
// over the process's hot-plug source, fed by a fake, and its GUI-5002 when
// the source cannot open.

#include <gtest/gtest.h>
#include <poll.h>

#include "arch/open_constants.h"
#include "bits/tests/message_capture.h"
#include "config/svf/cable_hotplug.h"

namespace {

using qn_platform::FakeUsbHotplugSource;
using qn_platform::UsbHotplugEvent;
using Kind = UsbHotplugEvent::Kind;

// Each row pairs a vendor and product with the delays expected for plugging in and pulling out: -1
// means the event is ignored, 0 means refresh at once. The second vendor's rows probe both edges
// of its product range: 0x1000 and 0x100F count, 0x0FFF and 0x1010 do not.
TEST(CableHotplugRule, DelayByVendorAndProduct) {
  using namespace arch_const;
  struct Case {
    uint16_t vid, pid;
    int arrival, removal;
  } cases[] = {
      {kUsbVendorOldCable, kUsbProductCable, kCableArrivalRefreshMs, 0},
      {kUsbVendorOldCable, 0x1001, -1, -1},
      {kUsbVendorSecond, 0x1000, kCableArrivalRefreshMs, 0},
      {kUsbVendorSecond, 0x100F, kCableArrivalRefreshMs, 0},
      {kUsbVendorSecond, 0x1010, -1, -1},
      {kUsbVendorSecond, 0x0FFF, -1, -1},
      {kUsbVendorFirst, 0x1003, -1, -1},
      {0x0781, 0x5581, -1, -1},  // a USB disk
  };
  // The table compares against the constant itself and would follow a change of it, so the literal
  // value is pinned here.
  EXPECT_EQ(kCableArrivalRefreshMs, 3000);
  for (const Case& c : cases) {
    EXPECT_EQ(CableHotplugDelayMs({Kind::kArrival, c.vid, c.pid}), c.arrival) << std::hex << c.vid << ":" << c.pid;
    EXPECT_EQ(CableHotplugDelayMs({Kind::kRemoval, c.vid, c.pid}), c.removal) << std::hex << c.vid << ":" << c.pid;
  }
}

class CableHotplugWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qn_platform::SetUsbHotplugFactory([this](std::string&) -> std::unique_ptr<qn_platform::UsbHotplugSource> {
      auto src = std::make_unique<FakeUsbHotplugSource>();
      // Ownership leaves with the return, so the raw pointer may be used only while whoever took
      // the source still lives.
      fake_ = src.get();
      return src;
    });
  }
  // The factory captured this fixture; it has to go before the fixture does.
  void TearDown() override { qn_platform::SetUsbHotplugFactory(nullptr); }
  FakeUsbHotplugSource* fake_ = nullptr;
};

TEST_F(CableHotplugWatchTest, FedEventsBecomeDelaysOthersIgnored) {
  CableHotplugWatch watch;
  ASSERT_TRUE(watch.IsOpen());
  ASSERT_NE(fake_, nullptr);
  EXPECT_EQ(watch.Fd(), fake_->Fd());
  EXPECT_TRUE(watch.TakeRefreshDelays().empty());

  fake_->Arrive(0x0781, 0x5581);  // USB disk: never
  EXPECT_TRUE(watch.TakeRefreshDelays().empty());

  fake_->Arrive(0x0547, 0x1002);
  fake_->Arrive(0x0781, 0x5581);
  fake_->Remove(arch_const::kUsbVendorSecond, 0x1005);
  pollfd p{watch.Fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  // Three events give two delays in event order: 3000 for the cable's arrival, nothing for the
  // disk, 0 for the removal.
  EXPECT_EQ(watch.TakeRefreshDelays(), (std::vector<int>{3000, 0}));
  // Taking the delays also drains the descriptor; otherwise a poll loop would wake again at once.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST(CableHotplugWatchOpen, FailureReportsTheReason) {
  qn_platform::SetUsbHotplugFactory([](std::string& error) -> std::unique_ptr<qn_platform::UsbHotplugSource> {
    error = "Address family not supported by protocol";
    return nullptr;
  });
  qn_test::MessageCapture msg;
  CableHotplugWatch watch;
  // The watch has already asked the factory in its constructor, so clearing it here does not
  // affect the checks below.
  qn_platform::SetUsbHotplugFactory(nullptr);
  EXPECT_FALSE(watch.IsOpen());
  EXPECT_EQ(watch.Fd(), -1);
  EXPECT_TRUE(watch.TakeRefreshDelays().empty());
  EXPECT_TRUE(msg.Contains("GUI-5002")) << msg.text();
  EXPECT_TRUE(msg.Contains("Failed to register USB plug in/out: Address family not supported by protocol."))
      << msg.text();
}

}  // namespace
