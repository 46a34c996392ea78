// Cutting a chain capture into devices, the answer bits of the flash-ID
// reads, the register-access speed and the encryption capability of a
// device, without a cable.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arch/open_constants.h"
#include "bits/tests/message_capture.h"
#include "commands/device/chain_scan.h"
#include "commands/flashsession/flash_id.h"
#include "commands/regbus/reg_access.h"
#include "config/cfgreg/device_caps.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_scan_flags.h"
#include "config/svf/svf2vec.h"

namespace {

// The capture of a chain, first captured bit first: each device's word
// least significant bit first (a bypass device: one '0'), then zeros.
std::string Capture(const std::vector<uint32_t>& words_from_tdo, size_t bypass_bits_after = 0) {
  std::string s;
  for (uint32_t w : words_from_tdo) {
    // A word of 0 adds one bit, not 32. That is unambiguous because bit 0 of a JTAG IDCODE is 1,
    // while a bypass register captures 0.
    if (w == 0) {
      s += '0';  // a device in BYPASS
      continue;
    }
    for (int i = 0; i < 32; ++i) s += ((w >> i) & 1u) ? '1' : '0';
  }
  s += std::string(bypass_bits_after, '0');
  // Pads to the fixed capture length with zeros. It would also cut anything longer, so at most 32
  // full words fit; the longest case here uses 96 bits.
  s.resize(1024, '0');
  return s;
}

struct ChainCase {
  const char* what;
  std::vector<uint32_t> from_tdo;  // 0 stands for a one-bit bypass device
  // Expected devices in the opposite order to from_tdo: {TR6_4, 0, VARKEL20} must come out as
  // QV3A20, TR6L45. Bypass bits and processor TAPs have no entry.
  std::vector<std::string> names_from_tdi;
  // Flags the parse must leave behind for the processor TAPs, which show up here instead of in the
  // device list.
  bool kd4, nw2p;
};

TEST(ChainCapture, DevicesBypassBitsAndProcessorTaps) {
  using namespace arch_const;
  const ChainCase cases[] = {
      {"one device", {kIdcodeTr6_4}, {"TR6L45"}, false, false},
      {"a bypass device between two", {kIdcodeTr6_4, 0, kIdcodeVarkel20}, {"QV3A20", "TR6L45"}, false, false},
      {"an ARM debug port between two", {kIdcodeTr6_4, kIdcodeArmDebugPort, kIdcodeTr6_4}, {"TR6L45", "TR6L45"},
       true, false},
      {"the maker's MCU TAP", {kIdcodeKd4McuTap, kIdcodeVarkel20}, {"QV3A20"}, true, false},
      {"the second KD4 TAP", {kIdcodeKd4McuTapSecond}, {}, true, false},
      {"the NW2P processor TAP", {kIdcodeNw2pMcuTap, kIdcodeTr6_4}, {"TR6L45"}, false, true},
      {"nothing on the chain", {}, {}, false, false},
  };
  qn_test::MessageCapture messages;
  for (const ChainCase& c : cases) {
    // Both flags start at the opposite of the expected value, so a parse that leaves one unwritten
    // fails instead of passing on a leftover from the previous case.
    SetKd4McuOnChain(!c.kd4);
    SetNw2pMcuOnChain(!c.nw2p);
    std::vector<cfg::ChainInfo> devices;
    std::string error;
    ASSERT_TRUE(ParseChainCapture(Capture(c.from_tdo), devices, error)) << c.what << ": " << error;
    ASSERT_EQ(devices.size(), c.names_from_tdi.size()) << c.what;
    for (size_t i = 0; i < devices.size(); ++i) {
      EXPECT_EQ(devices[i].name, c.names_from_tdi[i]) << c.what;
      // Positions count from 1 at the TDI end and leave no gap for a processor TAP: the debug port
      // case expects 1 and 2.
      EXPECT_EQ(devices[i].position, static_cast<int32_t>(i + 1)) << c.what;
      EXPECT_EQ(devices[i].idcode_mask, "ffffffff");
      EXPECT_EQ(devices[i].bypass, "11111111");
      EXPECT_EQ(devices[i].idcode.size(), 8u);
      // The eight IDCODE digits must not use lower-case letters, although the mask above is lower
      // case.
      EXPECT_EQ(devices[i].idcode.find_first_of("abcdef"), std::string::npos) << devices[i].idcode;
    }
    EXPECT_EQ(Kd4McuOnChain(), c.kd4) << c.what;
    EXPECT_EQ(Nw2pMcuOnChain(), c.nw2p) << c.what;
  }
  EXPECT_TRUE(messages.lines().empty()) << messages.text();
}

TEST(ChainCapture, AllOnesIsAnEmptyChainAndAnUnknownIdcodeFails) {
  qn_test::MessageCapture messages;
  std::vector<cfg::ChainInfo> devices;
  std::string error;
  EXPECT_TRUE(ParseChainCapture(std::string(1024, '1'), devices, error));
  EXPECT_TRUE(devices.empty());
  // An IDCODE of no database part and no listed third-party device; the
  // flags keep their values.
  SetKd4McuOnChain(true);
  // 0x0BADF00D is odd, so its first captured bit is 1 and it reads as an IDCODE, not as a bypass
  // bit.
  EXPECT_FALSE(ParseChainCapture(Capture({0x0BADF00Du}), devices, error));
  EXPECT_EQ(error, "please check if any third_party device information is not written in the csv file");
  EXPECT_TRUE(messages.Contains("PRG-8001 ERROR: GetChainInfo: please check if any third_party device information"))
      << messages.text();
  EXPECT_TRUE(Kd4McuOnChain());
}

TEST(FlashAnswer, BitsAfterTheSkipOrEmpty) {
  struct Case {
    std::string captured;
    size_t skip, count;
    const char* hex;
  };
  // Here the first captured bit is the most significant, the reverse of the IDCODE words: 1100
  // 1000 gives C8, 0100 0000 gives 40, 0001 0110 gives 16.
  const std::string answer = "110010000100000000010110";  // C84016
  const Case cases[] = {
      {std::string(9, '0') + answer, 9, 24, "C84016"},
      {std::string(17, '0') + answer, 17, 24, "C84016"},
      {std::string(9, '0') + answer.substr(0, 8), 9, 24, "C8"},  // fewer bits than asked
      {std::string(9, '0'), 9, 24, ""},                          // none past the skip
      {std::string(3, '0'), 9, 24, ""},                          // shorter than the skip
      {"", 9, 24, ""},                                           // nothing captured
  };
  for (const Case& c : cases) EXPECT_EQ(FlashAnswerHex(c.captured, c.skip, c.count), c.hex) << c.captured;
}

TEST(RegAccessSpeed, OnlyOneToNineAreTaken) {
  // A known starting speed, because the refused values that open the table are expected to leave
  // it at 1.
  ASSERT_TRUE(SetJtagSpeed(1));
  struct Case {
    int speed;
    bool taken;
    int after;
  };
  // The order of the rows matters: each one starts from the speed the row before it left, and a
  // refused value must not change it.
  const Case cases[] = {{0, false, 1}, {10, false, 1}, {-3, false, 1}, {9, true, 9}, {1, true, 1}, {6, true, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetJtagSpeed(c.speed), c.taken) << c.speed;
    EXPECT_EQ(GetJtagSpeed(), c.after) << c.speed;
  }
}

TEST(DeviceCaps, EncryptSupportedDevices) {
  struct Case {
    const char* device;
    bool supported;
  };
  const Case cases[] = {{"tr6_4", true},   {"tr7_4", true},  {"mz5_6", true},    {"tr8_9", true},
                        {"tr7_5", true},   {"tr9l25", true}, {"tr9l150", true},  {"nw2_100", true},
                        {"mz6_1", true},   {"nw3_106", true}, {"varkel_20", false}, {"kd4_90", false},
                        {"no_such", false}};
  for (const Case& c : cases) EXPECT_EQ(IsEncryptSupportedDevice(c.device), c.supported) << c.device;
}


// While another thread's command holds the cable, a chain scan leaves the
// shared engine as that command has it and says the cable is busy.
TEST(ChainScan, WaitsForTheCableBeforeTouchingTheEngine) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  std::mutex m;
  std::condition_variable cv;
  bool held = false, done = false;
  // Written by the holder before it sets held under the mutex, so the main thread may read it once
  // it has seen held.
  size_t queued = 0;
  std::thread holder([&] {
    CableHold hold;
    ASSERT_TRUE(hold);
    engine->Reset("holder");
    engine->State(TAP_RESET);
    // Queues clocks so that the pin count is above zero and a reset by the scan would show.
    engine->RunTest(100);
    queued = engine->PinTckCount();
    std::unique_lock<std::mutex> lock(m);
    held = true;
    cv.notify_all();
    // Waiting releases the mutex but not the cable, which stays held until the lambda returns.
    cv.wait(lock, [&] { return done; });
    engine->Reset("holder done");
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return held; });
  }
  qn_test::MessageCapture messages;
  std::vector<cfg::ChainInfo> devices;
  std::string error;
  // The checks from here to the join do not return early: leaving with the thread still joinable
  // would end the process.
  EXPECT_FALSE(GetChainInfo(devices, error, 0));
  EXPECT_TRUE(devices.empty());
  EXPECT_TRUE(messages.Contains("PRG-9520 ERROR: Program: Device is busy now!")) << messages.text();
  // Without this, a count of zero would make the next comparison pass even after a reset.
  EXPECT_GT(queued, 0u);
  EXPECT_EQ(engine->PinTckCount(), queued) << "the holder's pins were reset";
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  // The holder uses this function's locals by reference, so it must finish before they go out of
  // scope.
  holder.join();
}

}  // namespace
