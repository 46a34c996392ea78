// download's flash check and read-back roads end to end on the simulated
// flash (verify_spi, rdbk_spi, rdbk_custom, program_spidircustom), and the
// bridge read that program_spi's read-back plays in pieces, whatever the
// piece size.
#include <string>

#include "commands/download_cmd.h"
#include "commands/spi_flash_session.h"
#include "config/vecgen/bit2vec.h"
#include "spi_flash_fixture.h"

namespace {

using qn_test::SpiFlashTest;

std::string Erased(size_t n) { return std::string(n, '\xFF'); }

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

void NoSleep(int) {}

class FlashRoadChecks : public SpiFlashTest {
 protected:
  void SetUp() override {
    SpiFlashTest::SetUp();
    SetDownloadSleep(NoSleep);
  }
  void TearDown() override {
    SetDownloadSleep(nullptr);
    SpiFlashTest::TearDown();
  }
  // A flash of 2 MiB holding `image` from address 0 (the rest erased).
  std::string WithFlashImage(const std::string& device, const std::string& image, const std::string& extra = "") {
    qn_test::WriteFile(dir_ / "flash.img", image);
    return R"({"devices":[{"device":")" + device + R"(","flash":{"size":"0x200000","image":")" +
           (dir_ / "flash.img").string() + "\"" + extra + "}}]}";
  }
  void Use(bool server, const std::string& chain) {
    if (server) UseServer(chain);
    else UseUsb(chain);
  }
};

// The read scan cut anywhere (inside the command, on the turn-around bit,
// inside a byte) gives the same bytes on both fronts.
TEST_F(FlashRoadChecks, BridgeReadInPiecesGivesTheFlashBytes) {
  const std::string image = Pattern(4096, 7);
  for (const bool server : {false, true}) {
    Use(server, WithFlashImage("varkel_20", image));
    for (const size_t piece : {size_t(1), size_t(31), size_t(33), size_t(45), spiflash::kReadPieceCycles}) {
      spiflash::Session s;
      ASSERT_TRUE(s.Begin(0, nullptr, 20));
      spiflash::Clear();
      for (int i = 0; i < 5; ++i) BIT2VEC::TapStep(1);
      BIT2VEC::TapStep(2);
      spiflash::IR("00111001");
      ASSERT_TRUE(s.Play());
      std::string bytes;
      ASSERT_TRUE(spiflash::ReadThroughBridge(s, 0x123, 301, "ProgramSpi", bytes, piece)) << piece << Messages();
      EXPECT_TRUE(bytes == image.substr(0x123, 301)) << "server " << server << " piece " << piece;
    }
  }
}

// verify_spi: the generator's READ scan played by program at speed 7;
// a flash that differs in one bit fails it.
TEST_F(FlashRoadChecks, VerifySpiPassesOnTheImageAndFailsOnAStuckBit) {
  const std::string image = WriteBit("varkel_20", "x.bit");
  size_t at = 0;
  while (at < image.size() && !(static_cast<uint8_t>(image[at]) & 0x01)) ++at;
  ASSERT_LT(at, image.size());
  struct Case {
    bool server;
    bool stuck;
    int rc;
  } cases[] = {{false, false, TCL_OK}, {true, false, TCL_OK}, {false, true, TCL_ERROR}, {true, true, TCL_ERROR}};
  for (const Case& c : cases) {
    if (c.server) {
      UseServer(WithFlashImage("varkel_20", image), c.stuck ? std::vector<std::string>{"--flash-stuck-bit", std::to_string(at) + ":0"} : std::vector<std::string>{});
    } else {
      UseUsb(WithFlashImage("varkel_20", image));
      if (c.stuck) chain_.flash()->SetStuckBit(at, 0, 0);
    }
    EXPECT_EQ(Eval("download -bit x.bit -mode verify_spi"), c.rc) << c.server << c.stuck << Messages();
  }
}

// rdbk_spi: program_spi reads the range into the file pair, then the bridge
// closes (IR 0x01, then 0x1F).
TEST_F(FlashRoadChecks, RdbkSpiReadsTheRangeIntoBothFiles) {
  const std::string image = Pattern(0x3000, 11);
  for (const bool server : {false, true}) {
    Use(server, WithFlashImage("tr6_4", image));
    ASSERT_EQ(Eval("download -mode rdbk_spi -start_addr 0x1F00 -data_length 600 -rdbk r.bin"), TCL_OK) << Messages();
    EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == image.substr(0x1F00, 600)) << server;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "r.hex"));
    if (server) {
      ServerDump();
      const std::string log = qn_test::ReadFile(dir_ / "scan.log");
      const size_t read = log.find("SPI 03 addr 001f00 bytes 600");
      ASSERT_NE(read, std::string::npos) << log.substr(0, 2000);
      const size_t ir01 = log.find("IR 8 TDI 01 ", read);
      ASSERT_NE(ir01, std::string::npos);
      EXPECT_NE(log.find("IR 8 TDI 1f ", ir01), std::string::npos);
    }
  }
  // Without -rdbk the bytes go to rdbk.out.
  UseUsb(WithFlashImage("tr6_4", image));
  ASSERT_EQ(Eval("download -mode rdbk_spi -start_addr 0x0 -data_length 16"), TCL_OK) << Messages();
  EXPECT_EQ(qn_test::ReadFile(dir_ / "rdbk.out"), image.substr(0, 16));
}

// The custom direct roads through download: program_spidircustom programs
// from the start address (dump compared), rdbk_custom reads it back.
TEST_F(FlashRoadChecks, CustomDirectProgramAndReadBackThroughDownload) {
  const std::string image = Pattern(70000, 5);
  qn_test::WriteFile(dir_ / "x.bin", image);
  const char* const direct = R"({"spi_direct":true,"flash":{"size":"0x200000","jedec_id":"0xEF4015"}})";
  for (const bool server : {false, true}) {
    Use(server, direct);
    ASSERT_EQ(Eval("download -mode program_spidircustom -bin x.bin -start_addr 0x20000"), TCL_OK) << Messages();
    ASSERT_EQ(Eval("download -mode rdbk_custom -start_addr 0x20000 -data_length 4096 -rdbk r.bin"), TCL_OK)
        << Messages();
    EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == image.substr(0, 4096)) << server;
    const std::string dump = server ? ServerDump() : Flash(0x200000);
    ASSERT_EQ(dump.size(), 0x200000u);
    EXPECT_TRUE(dump.substr(0x20000, image.size()) == image) << server;
    EXPECT_TRUE(dump.substr(0, 0x20000) == Erased(0x20000)) << server;
  }
}

}  // namespace
