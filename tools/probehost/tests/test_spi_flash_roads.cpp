// download's flash check and read-back roads end to end on the simulated
// flash (verify_spi, rdbk_spi, rdbk_custom, program_spidircustom), the
// flash reads that the read-backs play in pieces (whatever the piece size)
// and verify_spi130's pieces of one READ scan.
#include <string>

#include "commands/download/download_cmd.h"
#include "commands/flashsession/spi_flash_session.h"
#include "arch/chip_type.h"
#include "config/svf/play_settings.h"
#include "config/svf/player.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/spi_flash_walks.h"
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
// inside a byte) gives the same bytes on both fronts, through the bridge and
// on the cable pins.
TEST_F(FlashRoadChecks, FlashReadInPiecesGivesTheFlashBytes) {
  const std::string image = Pattern(4096, 7);
  for (const bool direct : {false, true}) {
    for (const bool server : {false, true}) {
      qn_test::WriteFile(dir_ / "flash.img", image);
      Use(server, direct ? R"({"spi_direct":true,"flash":{"size":"0x200000","image":")" +
                               (dir_ / "flash.img").string() + "\"}}"
                         : WithFlashImage("varkel_20", image));
      for (const size_t piece : {size_t(1), size_t(31), size_t(33), size_t(45), spiflash::kReadPieceCycles}) {
        spiflash::Session s;
        ASSERT_TRUE(s.Begin(0, nullptr, 20));
        std::string bytes;
        if (direct) {
          ASSERT_TRUE(spiflash::ReadOnPins(s, 0x123, 301, "ProgramSpiDir", bytes, piece)) << piece << Messages();
        } else {
          spiflash::Clear();
          for (int i = 0; i < 5; ++i) BIT2VEC::TapStep(1);
          BIT2VEC::TapStep(2);
          spiflash::IR("00111001");
          ASSERT_TRUE(s.Play());
          ASSERT_TRUE(spiflash::ReadThroughBridge(s, 0x123, 301, "ProgramSpi", bytes, piece)) << piece << Messages();
        }
        EXPECT_TRUE(bytes == image.substr(0x123, 301))
            << "direct " << direct << " server " << server << " piece " << piece;
      }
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

// verify_spi130's pieces cut the rows of the one READ scan (those
// ShiftDRBurst makes of the two texts) every L / 10 clocks: 70 characters
// give L = 103, eleven pieces, the last of 3; 67 give ten of 10.  Only the
// first enters Shift-DR and only the last leaves it, so played one after
// the other they are one flash transaction.
TEST_F(FlashRoadChecks, Verify130PiecesCutTheOneReadScan) {
  struct Case {
    size_t chars;
    size_t pieces;
    size_t seg;
  } cases[] = {{70, 11, 10}, {67, 10, 10}, {4000, 11, 403}};
  for (const Case& c : cases) {
    std::string bits;
    for (size_t i = 0; i < c.chars; ++i) bits += (i * 7 + i / 3) % 5 < 2 ? '1' : '0';
    // Two rows, the first with a comment after its bits.
    const BitLines rows = {BitLine(bits.substr(0, c.chars / 2) + " # row"), BitLine(bits.substr(c.chars / 2))};
    Fresh();
    ASSERT_TRUE(BIT2VEC::VerifySpiBitstream130K(rows, 0x10203));
    ASSERT_EQ(cfg::GenState::View().pageStreamList.size(), c.pieces) << c.chars;
    EXPECT_TRUE(vectorStream().empty());
    BIT2VEC::ShiftDRBurst("00000011" + BIT2VEC::DecToBin(0x10203) + std::string(c.chars + 1, '0'), "RTDI",
                          std::string(33, 'X') + bits, "RTDO", false);
    BIT2VEC::RunTest(250);
    const std::string scan = vectorStream().ToString();
    vectorStream().clear();
    // Rows: 3 entry clocks, then the scan's clocks; 2 rows of 4 characters each.
    size_t at = 0;
    for (size_t k = 0; k < c.pieces; ++k) {
      const size_t clocks = std::min(c.seg, c.chars + 33 - k * c.seg) + (k == 0 ? 3 : 0);
      const size_t len = k + 1 == c.pieces ? scan.size() - at : 8 * clocks;
      EXPECT_EQ(cfg::GenState::View().pageStreamList[k].ToString(), scan.substr(at, len)) << c.chars << " piece " << k;
      at += len;
    }
    EXPECT_TRUE(Printed("PRG-3002 : VerifySpiBitstream130K bitstream length = " + std::to_string(c.chars) +
                        ", tdi length = " + std::to_string(c.chars + 33) + ", seg_length = " + std::to_string(c.seg) +
                        "."))
        << Messages();
  }
}

// bit_to_vec -m verify_spi130, then verify_spi plays the pieces against a
// flash holding the image (its bridge instruction left in place by a
// read-back); a stuck bit fails the check.
TEST_F(FlashRoadChecks, VerifySpiCommandPlaysThe130Pieces) {
  const std::string image = WriteBit("varkel_20", "x.bit");
  size_t at = 0;
  while (at < image.size() && !(static_cast<uint8_t>(image[at]) & 0x04)) ++at;
  ASSERT_LT(at, image.size());
  for (const bool server : {false, true}) {
    for (const bool stuck : {false, true}) {
      if (server) {
        UseServer(WithFlashImage("varkel_20", image),
                  stuck ? std::vector<std::string>{"--flash-stuck-bit", std::to_string(at) + ":2"}
                        : std::vector<std::string>{});
      } else {
        UseUsb(WithFlashImage("varkel_20", image));
        if (stuck) chain_.flash()->SetStuckBit(at, 2, 0);
      }
      ASSERT_EQ(Eval("program_spi -chip varkel_20 -rdbk r.bin -start_addr 0 -data_length 1"), TCL_OK) << Messages();
      ASSERT_EQ(Eval("bit_to_vec -chip varkel_20 -m verify_spi130 -bit x.bit"), TCL_OK) << Messages();
      EXPECT_EQ(cfg::GenState::View().pageStreamList.size(), 11u);
      EXPECT_EQ(Eval("verify_spi -spd 6"), stuck ? TCL_ERROR : TCL_OK) << server << stuck << Messages();
    }
  }
}

// The verify scan of an image played compare-only (as download's verify
// steps play it): the same verdict as with every row kept, on both fronts,
// and no captured row left behind.
TEST_F(FlashRoadChecks, CompareOnlyVerifyKeepsTheVerdictAndNoRows) {
  const std::string image = Pattern(3000, 11);
  std::string bits;
  for (unsigned char c : image)
    for (int b = 7; b >= 0; --b) bits += (c >> b) & 1 ? '1' : '0';
  const BitLines rows = {BitLine(bits)};
  size_t at = 0;
  while (at < image.size() && !(static_cast<uint8_t>(image[at]) & 0x10)) ++at;
  ASSERT_LT(at, image.size());
  for (const bool server : {false, true}) {
    for (const bool stuck : {false, true}) {
      for (const bool compare_only : {false, true}) {
        const std::string flash = std::string(0x40, '\x5A') + image;
        if (server) {
          UseServer(WithFlashImage("varkel_20", flash),
                    stuck ? std::vector<std::string>{"--flash-stuck-bit", std::to_string(0x40 + at) + ":4"}
                          : std::vector<std::string>{});
        } else {
          UseUsb(WithFlashImage("varkel_20", flash));
          if (stuck) chain_.flash()->SetStuckBit(0x40 + at, 4, 0);
        }
        spiflash::Clear();
        for (int i = 0; i < 5; ++i) BIT2VEC::TapStep(1);
        BIT2VEC::TapStep(2);
        spiflash::IR("00111001");
        BIT2VEC::VerifySpiBitstream(ChipType("varkel_20"), rows, 0x40);
        int rc = 0;
        if (compare_only) {
          CompareOnlyPlays scope;
          rc = Eval("program -spd 6");
        } else {
          rc = Eval("program -spd 6");
        }
        EXPECT_TRUE(KeepCapturedRows());
        const std::string what = std::string(server ? "server" : "usb") + (stuck ? " stuck" : "") +
                                 (compare_only ? " compare-only" : "");
        EXPECT_EQ(rc, stuck ? TCL_ERROR : TCL_OK) << what << Messages();
        if (compare_only) {
          EXPECT_TRUE(spiflash::Captured().empty()) << what;
        } else if (!server && !stuck) {
          EXPECT_GE(spiflash::Captured().size(), 2 * (bits.size() + 33)) << what;
        }
      }
    }
  }
}

}  // namespace
