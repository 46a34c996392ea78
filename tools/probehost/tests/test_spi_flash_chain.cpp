// download's flash roads on a chain of three devices, each with a flash of
// its own: the roads reach the flash behind the device that -cur_dev names
// (the others in BYPASS), on the fake USB cable and on probehost, and leave
// the other flashes as they were; a bridge that cannot be reached behind
// other devices is refused before anything is played.
#include <string>

#include "commands/download/download_cmd.h"
#include "config/svf/chain_pad.h"
#include "config/svf/play_settings.h"
#include "spi_flash_fixture.h"

namespace {

using qn_test::SpiFlashTest;

std::string Erased(size_t n) { return std::string(n, '\xFF'); }

void NoSleep(int) {}

// Three devices of one part, nearest TDI first, each with an erased 2 MiB
// flash; `extra` goes into the flash of device `at` (counted from 1).
std::string Chain(const std::string& device, int at = 0, const std::string& extra = "") {
  std::string json = R"({"devices":[)";
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) json += ",";
    json += R"({"device":")" + device + R"(","flash":{"size":"0x200000")" + (i == at ? extra : "") + "}}";
  }
  return json + "]}";
}

class FlashRoadsOnAChain : public SpiFlashTest {
 protected:
  void SetUp() override {
    SpiFlashTest::SetUp();
    SetDownloadSleep(NoSleep);
  }
  void TearDown() override {
    SetDownloadSleep(nullptr);
    SetChainPadding(nullptr);
    SpiFlashTest::TearDown();
  }
  // The used bytes of the flash after `line` ran on a chain of one device.
  std::string OnOneDevice(const std::string& device, const std::string& line) {
    UseUsb(R"({"devices":[{"device":")" + device + R"(","flash":{"size":"0x200000"}}]})");
    EXPECT_EQ(Eval(line), TCL_OK) << Messages();
    std::string flash = FlashOf(0, 0x200000);
    flash.resize(flash.find_last_not_of('\xFF') + 1);
    return flash;
  }
  std::string FlashOf(size_t device, size_t n) {
    const auto all = chain_.flashes();
    std::string out(n, '\0');
    if (device >= all.size()) return {};
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(all[device]->Byte(i));
    return out;
  }
};

// multi_boot with the verify on a guarded bridge, for each place of the
// target: its flash holds the image at the start address, the flashes of
// the other two are untouched.  probehost's dump is the first flash.
TEST_F(FlashRoadsOnAChain, MultiBootReachesTheFlashOfTheDeviceNamed) {
  WriteBit("tr7_4", "x.bit");
  // What the road writes on a chain of one device (the image after its
  // feature code).
  const std::string single = OnOneDevice("tr7_4", "download -bit x.bit -mode multi_boot -start_addr 0x10000 -v");
  ASSERT_GT(single.size(), 0x10000u);
  const std::string image = single.substr(0x10000);
  for (const bool server : {false, true}) {
    for (int cur = 1; cur <= 3; ++cur) {
      if (server) UseServer(Chain("tr7_4"));
      else UseUsb(Chain("tr7_4"));
      const std::string line =
          "download -bit x.bit -mode multi_boot -start_addr 0x10000 -v -total_dev 3 -cur_dev " + std::to_string(cur);
      ASSERT_EQ(Eval(line), TCL_OK) << "server " << server << " device " << cur << Messages();
      EXPECT_TRUE(Reported("PRG-2015"));
      EXPECT_FALSE(Reported("PRG-9519")) << Messages();
      EXPECT_FALSE(ChainPaddingActive());
      const size_t end = 0x10000 + image.size();
      if (server) {
        // Every instruction scan holds all three instructions, the others BYPASS
        // (the first shifted bit is the lowest of the logged value).
        const std::string log = qn_test::ReadFile(dir_ / "scan.log");
        const char* bridge = cur == 1 ? "IR 24 TDI 39ffff " : cur == 2 ? "IR 24 TDI ff39ff " : "IR 24 TDI ffff39 ";
        EXPECT_NE(log.find(bridge), std::string::npos) << "device " << cur;
        EXPECT_EQ(log.find("IR 8 "), std::string::npos) << "device " << cur;
        const std::string dump = ServerDump();
        ASSERT_GE(dump.size(), end);
        if (cur == 1) {
          EXPECT_TRUE(dump.substr(0x10000, image.size()) == image);
        } else {
          EXPECT_TRUE(dump.substr(0, end + 4096) == Erased(end + 4096)) << "device " << cur;
        }
        continue;
      }
      for (int d = 1; d <= 3; ++d) {
        const std::string flash = FlashOf(static_cast<size_t>(d - 1), end + 4096);
        if (d == cur) {
          EXPECT_TRUE(flash.substr(0x10000, image.size()) == image) << "device " << cur;
          EXPECT_TRUE(flash.substr(0, 0x10000) == Erased(0x10000));
        } else {
          EXPECT_TRUE(flash == Erased(end + 4096)) << "device " << d << " touched, target " << cur;
        }
      }
    }
  }
}

// The verify reads the flash of the device named: a stuck bit in its flash
// fails the verify, the same bit in a neighbour's flash does not.
TEST_F(FlashRoadsOnAChain, VerifyReadsTheTargetsFlash) {
  WriteBit("tr7_4", "x.bit");
  const std::string image = OnOneDevice("tr7_4", "download -bit x.bit -mode multi_boot -v");
  size_t at = 0;
  while (at < image.size() && !(static_cast<uint8_t>(image[at]) & 0x80)) ++at;
  ASSERT_LT(at, image.size());
  struct Case {
    int stuck_in;
    bool fails;
  };
  for (const Case c : {Case{2, true}, Case{3, false}, Case{1, false}}) {
    UseUsb(Chain("tr7_4"));
    chain_.flashes()[static_cast<size_t>(c.stuck_in - 1)]->SetStuckBit(at, 7, 0);
    const int rc = Eval("download -bit x.bit -mode multi_boot -v -total_dev 3 -cur_dev 2");
    EXPECT_EQ(rc, c.fails ? TCL_ERROR : TCL_OK) << "stuck in " << c.stuck_in << Messages();
    EXPECT_EQ(Printed("PRG-9519 ERROR: verify flash failed!"), c.fails) << Messages();
  }
}

// Status read, erase and read-back on the last device of the chain.
TEST_F(FlashRoadsOnAChain, StatusEraseAndReadBackOnTheLastDevice) {
  WriteBit("tr7_4", "x.bit");
  UseUsb(Chain("tr7_4", 3, R"(,"status1":"0x30","status2":"0x40")"));
  EXPECT_EQ(Eval("download -mode rdbk_spisr -check_lock -total_dev 3 -cur_dev 3"), TCL_OK) << Messages();
  EXPECT_TRUE(Printed("PRG-1001 : Flash status value is[15:0]:  0100000000110000")) << Messages();
  Fresh();
  EXPECT_EQ(Eval("download -mode rdbk_spisr -check_lock -total_dev 3 -cur_dev 2"), TCL_ERROR);
  EXPECT_TRUE(Printed("PRG-1001 : Flash status value is[15:0]:  0000000000000000")) << Messages();

  std::string pattern(0x3000, '\0');
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  qn_test::WriteFile(dir_ / "flash.img", pattern);
  const std::string img = R"(,"image":")" + (dir_ / "flash.img").string() + "\"";
  UseUsb(Chain("tr7_4", 3, img));
  ASSERT_EQ(Eval("download -mode rdbk_spi -start_addr 0x1000 -data_length 4096 -rdbk r.bin -total_dev 3 -cur_dev 3"),
            TCL_OK)
      << Messages();
  EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == pattern.substr(0x1000, 4096));

  ASSERT_EQ(Eval("download -mode erase_spi -wait 5 -total_dev 3 -cur_dev 3"), TCL_OK) << Messages();
  EXPECT_TRUE(FlashOf(2, 0x3000) == Erased(0x3000));
  UseUsb(Chain("tr7_4", 2, img));
  ASSERT_EQ(Eval("download -mode erase_spi -wait 5 -total_dev 3 -cur_dev 3"), TCL_OK) << Messages();
  EXPECT_TRUE(FlashOf(1, 0x3000) == pattern) << "the neighbour's flash was erased";
}

// dual_boot with the verify of its three images, behind two devices: the
// target's flash as on a chain of one, the others untouched.
TEST_F(FlashRoadsOnAChain, DualBootBehindTwoDevices) {
  WriteBit("tr7_4", "x.bit", 3);
  WriteBit("tr7_4", "g.bit", 5);
  const std::string line = "download -bit x.bit -bit2 g.bit -mode dual_boot -v";
  const std::string single = OnOneDevice("tr7_4", line);
  ASSERT_FALSE(single.empty());
  UseUsb(Chain("tr7_4"));
  ASSERT_EQ(Eval(line + " -total_dev 3 -cur_dev 3"), TCL_OK) << Messages();
  for (const char* m : {"PRG-2016", "PRG-2017", "PRG-2018"}) EXPECT_TRUE(Reported(m)) << m;
  EXPECT_TRUE(FlashOf(2, single.size()) == single);
  EXPECT_TRUE(FlashOf(0, single.size()) == Erased(single.size()));
  EXPECT_TRUE(FlashOf(1, single.size()) == Erased(single.size()));
}

// The flash ID step before the road reads the flash of the device named.
TEST_F(FlashRoadsOnAChain, FlashIdOfTheDeviceNamed) {
  const std::string chain = R"({"devices":[{"device":"tr7_4","flash":{"jedec_id":"0xC84016"}},)"
                            R"({"device":"tr7_4","flash":{"jedec_id":"0xEF4016"}},)"
                            R"({"device":"tr7_4","flash":{"jedec_id":"0x9D4016"}}]})";
  const char* ids[] = {"C8", "EF", "9D"};
  for (const bool server : {false, true}) {
    for (int cur = 1; cur <= 3; ++cur) {
      if (server) UseServer(chain);
      else UseUsb(chain);
      EXPECT_EQ(Eval("download -mode erase_spi -wait 5 -total_dev 3 -cur_dev " + std::to_string(cur)), TCL_OK)
          << Messages();
      EXPECT_TRUE(Printed(std::string("PRG-1001 : SPI Flash ID is:  ") + ids[cur - 1]))
          << "server " << server << " device " << cur << Messages();
    }
  }
}

// A bridge that passes every bit (QV3) reaches the flash only as the device
// nearest TDI: there program_spi programs it; behind another device the
// road is refused and nothing reaches any flash.
TEST_F(FlashRoadsOnAChain, PlainBridgeOnlyNearestTdi) {
  const std::string image = WriteBit("varkel_20", "x.bit");
  UseUsb(Chain("varkel_20"));
  ASSERT_EQ(Eval("download -bit x.bit -mode program_spi -v -total_dev 3 -cur_dev 1"), TCL_OK) << Messages();
  EXPECT_TRUE(Printed("PRG-1001 : SPI Flash ID is:  C8")) << Messages();
  EXPECT_TRUE(FlashOf(0, image.size()) == image);
  EXPECT_TRUE(FlashOf(1, 0x10000) == Erased(0x10000));
  EXPECT_TRUE(FlashOf(2, 0x10000) == Erased(0x10000));

  for (const int cur : {2, 3}) {
    UseServer(Chain("varkel_20"));
    Fresh();
    EXPECT_EQ(Eval("download -bit x.bit -mode program_spi -total_dev 3 -cur_dev " + std::to_string(cur)), TCL_ERROR);
    EXPECT_TRUE(Printed("PRG-8000 ERROR: Download: the flash behind device " + std::to_string(cur) +
                        " of 3 (QV3A20) cannot be reached: its bridge passes the bypass bits of the devices nearer "
                        "TDI to the flash; only the device nearest TDI can program it."))
        << Messages();
    const std::string log = qn_test::ReadFile(dir_ / "scan.log");
    EXPECT_EQ(log.find("SPI 06"), std::string::npos);
    EXPECT_EQ(log.find("SPI 02"), std::string::npos);
    EXPECT_EQ(log.find("SPI d8"), std::string::npos);
    EXPECT_TRUE(ServerDump().substr(0, 0x10000) == Erased(0x10000));
  }
}

}  // namespace
