// The words and chain positions of the register-access frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bits/tests/message_capture.h"
#include "commands/regbus/axis_apb.h"
#include "commands/regbus/reg_access.h"
#include "config/svf/chain_info.h"
#include "log/log.h"
#include "ui/message.h"

namespace {

// Pins the exact words and chain positions that the regbus helpers make, without a cable: the
// tests call them directly and compare strings, numbers or captured messages. Chain, device and
// SerDes id live in one shared state, so the fixture clears it before and after each test, and the
// tables that run over devices clear it again for each case. Within a case the device is selected
// before the chain is set, because SetChainBypass expands the list for the selected device.
class RegFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    consoleEcho = false;
    ResetMessageRepeat();
    ResetQsxState();
  }
  void TearDown() override { ResetQsxState(); }
};

// In the first word the op code 2 fills bits 0-1, address 4 moved up by two gives 0x10, and data 1
// lands on bit 35 as 0x800000000, which adds up to 0x800000012. Id 0x13 gives "183" because just
// its low four bits count, while 8 is past the last text.
TEST_F(RegFrame, AccessWords) {
  EXPECT_EQ(MakeApbAccessWord(4, 1, false), "00000000800000012");
  EXPECT_EQ(MakeApbAccessWord(4, 0, true), "00000000000000011");
  EXPECT_EQ(MakeSerdesAccessWord(0x10, 0xF, 1), "1000000100000000F");
  EXPECT_EQ(MakeSerdesAccessWord(0xFFFFFFFF, 0, 0), "0FFFFFFFF00000000");
  struct Id {
    unsigned id;
    const char* text;
  } ids[] = {{0, "180"}, {7, "187"}, {8, ""}, {0x13, "183"}};
  for (const Id& c : ids) EXPECT_EQ(SerdesIdText(c.id), c.text) << c.id;
}

// Id 3 is added in on kd4_300p (0x2000 + 0x400 + 3) but has no effect on nw3_106, and nw2_100p
// tells only zero from nonzero.
TEST_F(RegFrame, ControlWordByDevice) {
  struct Case {
    const char* device;
    int id;
    bool enable;
    uint32_t word;
  } cases[] = {
      {"kd4_300p", 3, false, 0x00002403}, {"nw3_106", 3, false, 0x00002000}, {"nw2_100p", 1, true, 0x80001482},
      {"nw2_100p", 0, false, 0x00002400}, {"nw2_50p", 5, true, 0x80001882},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ResetQsxState();
    ASSERT_TRUE(SelectQsxDevice(c.device));
    EXPECT_EQ(QsxControlWord(c.id, c.enable), c.word);
  }
}

// Chain settings that do not add up are refused and leave the state alone.
TEST_F(RegFrame, ChainBypassChecksAndTheSerdesChain) {
  struct Case {
    int total, current;
    const char* bypass;
    const char* message;
  } refused[] = {
      {2, 3, "", "Current device location 3 is bigger than total device 2."},
      {3, 2, "11111111_11111111", "Total device is: 3, bypass is: 11111111_11111111. sizes not equals."},
      {2, 0, "", "Current device location 0 is not a chain position."},
  };
  // Each case stops at a different check: position above the total, two entries for three devices,
  // position zero. The total of 1 is that of the reset state, so it shows that a refused call did
  // not store its own 2 or 3.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.message);
    qn_test::MessageCapture msg;
    EXPECT_FALSE(SetChainBypass(c.total, c.current, c.bypass));
    EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    EXPECT_EQ(GetQsxChainState().total, 1);
  }
  {
    qn_test::MessageCapture msg;
    ASSERT_TRUE(SetChainBypass(3, 2, ""));
    EXPECT_EQ(GetQsxChainState().bypass, "11111111_11111111_11111111");
    EXPECT_TRUE(msg.Contains("bypass parameter is empty. using default IR len = 8.")) << msg.text();
    EXPECT_TRUE(msg.Contains("PRG-1000 : Total dev: 3, cur_dev: 2")) << msg.text();
  }
  // A KV9 device past its own list is refused instead of running off it.
  ResetQsxState();
  ASSERT_TRUE(SelectQsxDevice("kd4_300p"));
  EXPECT_FALSE(SetChainBypass(3, 3, "11111111_11111111"));

  ResetQsxState();
  std::unique_ptr<ChainInfo> one = MakeQsxChainInfo();
  ASSERT_TRUE(one);
  // One device counts as ten positions (1 + 9), and SerDes id 0 puts the target at 1 - 0 + 7 = 8.
  EXPECT_EQ(one->device_count, 10);
  EXPECT_EQ(one->level, 8);
  ASSERT_TRUE(SetChainBypass(2, 2, "11111111_11111111"));
  SetCurrentSerdesId(8);  // would place the target at 2 - 8 + 7 = 1
  EXPECT_TRUE(MakeQsxChainInfo());
  SetCurrentSerdesId(9);  // 0: no chain position
  qn_test::MessageCapture msg;
  EXPECT_FALSE(MakeQsxChainInfo());
  EXPECT_TRUE(msg.Contains("below 1")) << msg.text();
}

TEST_F(RegFrame, OnlyTransceiverDevicesAreSelected) {
  EXPECT_FALSE(SelectQsxDevice(""));
  EXPECT_FALSE(SelectQsxDevice("tr6_4"));
  EXPECT_TRUE(SelectQsxDevice("nw2_400"));
  EXPECT_FALSE(IsDirectPlayDevice(CurrentQsxDevice()));
  EXPECT_TRUE(SelectQsxDevice("nw3_106"));
  EXPECT_TRUE(IsDirectPlayDevice(CurrentQsxDevice()));
}


// The eye window's chain of a KV9 or NW2P part is expanded for that part,
// whichever device an earlier access selected.
TEST_F(RegFrame, ChainOfTheNamedDeviceTakesItsOwnTaps) {
  struct Case {
    const char* selected;  // the device selected before, or ""
    const char* device;
  } cases[] = {{"", "KD4B300FBG676"}, {"NW3A106FG676", "KD4B300FBG676"}, {"", "NW2P50FBG484"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.selected) + " then " + c.device);
    ResetQsxState();
    if (*c.selected) {
      ASSERT_TRUE(SelectQsxDevice(c.selected));
    }
    ChainInfo expected(2, 2, "11111111_11111111");
    // The expected text and total come from the same helper the family uses; count is compared
    // after the call, so a helper that changes it is covered too.
    int count = 2;
    const std::string text = std::string(c.device).rfind("KD4", 0) == 0
                                 ? MakeBypassList(count, 2, expected.bypass_vec)
                                 : SetChainBypassEntry(count, 2, expected.bypass_vec, false);
    InitQsxChainBypass(c.device, 2, 2, "11111111_11111111");
    EXPECT_EQ(GetQsxChainState().total, count);
    EXPECT_EQ(GetQsxChainState().bypass, text);
  }
}

}  // namespace
