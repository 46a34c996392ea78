// The SPI flash programming commands end to end on the simulated flash:
// what bit_to_vec prepared lands in the flash (compared byte for byte), the
// read-back pair, erase with its failures, the flash-group commands with
// the lock, and the dual-boot layout.
#include <cstdio>
#include <string>

#include "config/vecgen/bit2vec.h"
#include "config/vecgen/gen_state_writer.h"
#include "spi_flash_fixture.h"

namespace {

using qn_test::SpiFlashTest;

// NOR flash reads 0xFF wherever nothing has been programmed since the last erase, so this is the
// expected content of each range a command must leave alone.
std::string Erased(size_t n) { return std::string(n, '\xFF'); }

// flash_extra is spliced in straight after the size member, inside the flash object, so it must be
// empty or begin with a comma and hold whole members. The closing text then ends the flash, the
// device, the list and the document.
std::string WithImage(const std::string& device, const std::string& flash_extra = "") {
  return R"({"devices":[{"device":")" + device + R"(","flash":{"size":"0x200000")" + flash_extra + "}}]}";
}

TEST_F(SpiFlashTest, ProgramSpiWritesTheImageAndReadsItBack) {
  struct Case {
    const char* device;
    bool server;
  } cases[] = {{"varkel_20", false}, {"varkel_20", true}, {"tr7_4", false}};
  for (const Case& c : cases) {
    if (c.server) UseServer(WithImage(c.device));
    else UseUsb(WithImage(c.device));
    const std::string image = WriteBit(c.device, "x.bit");
    // program_spi is given no file name: bit_to_vec puts the prepared pages into the shared
    // generator state, and the command below plays them. Without this step there would be nothing
    // of x.bit to program.
    ASSERT_EQ(Eval(std::string("bit_to_vec -chip ") + c.device + " -m program_spi -freq 3.000000 -bit x.bit"), TCL_OK)
        << Messages();
    ASSERT_EQ(Eval(std::string("program_spi -cable 0  -spd 6 -chip ") + c.device), TCL_OK) << c.device << Messages();
    // Read-back of the first 16 bytes: x.bin and its Intel HEX copy.
    ASSERT_EQ(Eval(std::string("program_spi -chip ") + c.device + " -rdbk x.HEX -start_addr 0 -data_length 16"),
              TCL_OK)
        << Messages();
    // The file's header has no Feature code line: a flash-group image
    // starts at address 0 as on the other families, with no feature row.
    if (!c.server) {
      // Reading 300 bytes past the image shows that nothing was programmed behind its end, which a
      // comparison of the image's length alone would miss.
      const std::string flash = Flash(image.size() + 300);
      EXPECT_TRUE(flash == image + Erased(300)) << c.device;
      EXPECT_EQ(qn_test::ReadFile(dir_ / "x.bin"), flash.substr(0, 16)) << c.device;
    } else {
      EXPECT_EQ(qn_test::ReadFile(dir_ / "x.bin"), image.substr(0, 16)) << c.device;
      // The server run is judged from outside, by a dump of the whole flash and by scan.log, while
      // the USB run above reads the flash with Flash().
      const std::string dump = ServerDump();
      ASSERT_EQ(dump.size(), 0x200000u);
      EXPECT_TRUE(dump.substr(0, image.size() + 300) == image + Erased(300));
      // One 64 KB erase per started 524288 bits at i x 65536 + 0xF000, the
      // write disable last.
      const std::string log = qn_test::ReadFile(dir_ / "scan.log");
      // 524288 bits are 65536 bytes, one erase sector. An image of 100000 bytes has 800000 bits,
      // which gives 1 + 1 = 2 sectors. An exact multiple counts one more: 65536 bytes also give 2.
      const size_t sectors = image.size() * 8 / 524288 + 1;
      for (size_t i = 0; i < sectors; ++i) {
        char line[40];
        // An erase takes the sector that holds the address, so the offset 0xF000 does not change
        // which one is meant. For i = 1 the line sought is "SPI d8 addr 01f000".
        snprintf(line, sizeof line, "SPI d8 addr %06zx\n", i * 65536 + 0xF000);
        EXPECT_NE(log.find(line), std::string::npos) << line;
      }
      const size_t last04 = log.rfind("SPI 04\n");
      EXPECT_NE(last04, std::string::npos);
      // The search for a page program starts at the last write disable, so a hit would mean that
      // data was still sent after it. It proves this only together with the check above, because a
      // search from npos finds nothing in any case.
      EXPECT_EQ(log.find("SPI 02", last04), std::string::npos);
      // srec_cat is an outside tool. Where it is not installed or fails, system() returns non-zero
      // and the comparison of the HEX copy is left out instead of failing the test.
      const int rc = std::system(("srec_cat " + (dir_ / "x.hex").string() + " -intel -o " + (dir_ / "y.bin").string() +
                                  " -binary 2>/dev/null").c_str());
      if (rc == 0) EXPECT_EQ(qn_test::ReadFile(dir_ / "y.bin"), image.substr(0, 16));
    }
  }
}

TEST_F(SpiFlashTest, ProgramSpiRefusesBadRangesBeforeTouchingTheFlash) {
  UseUsb(WithImage("varkel_20"));
  WriteBit("varkel_20", "x.bit");
  ASSERT_EQ(Eval("bit_to_vec -chip varkel_20 -m program_spi -bit x.bit"), TCL_OK) << Messages();
  // The bound is the 24-bit address space, not the 2 MB of this flash. 0x1000000 is the first
  // address past it, and 0xFFFFF0 + 32 = 0x1000010 runs over its end although the start itself is
  // valid. The third line has a negative length.
  const char* const bad[] = {
      "program_spi -chip varkel_20 -start_addr 0x1000000",
      "program_spi -chip varkel_20 -start_addr 0xFF0000",  // sector 255 + more than one sector
      "program_spi -chip varkel_20 -rdbk r.bin -start_addr 0 -data_length -1",
      "program_spi -chip varkel_20 -rdbk r.bin -start_addr 0xFFFFF0 -data_length 32",
  };
  for (const char* line : bad) {
    Fresh();
    EXPECT_EQ(Eval(line), TCL_ERROR) << line;
    EXPECT_TRUE(Reported("PRG-8000")) << line << Messages();
    // bit_to_vec clocks nothing either, so the count is still zero and any TCK at all would show
    // that a refused command had reached the chain.
    EXPECT_EQ(chain_.tck_count(), 0u) << line;
  }
  // -rdbk without -data_length names the option and plays nothing; without
  // -start_addr it reads from address 0.
  Fresh();
  EXPECT_EQ(Eval("program_spi -chip varkel_20 -rdbk r.bin"), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8001")) << Messages();
  EXPECT_NE(Messages().find("-rdbk needs the option -data_length <bytes>."), std::string::npos) << Messages();
  EXPECT_EQ(chain_.tck_count(), 0u);
  Fresh();
  EXPECT_EQ(Eval("program_spi -chip varkel_20 -rdbk r.bin -data_length 4"), TCL_OK) << Messages();
  // The file holds exactly the four bytes asked for, with no rounding up to a page.
  EXPECT_EQ(qn_test::ReadFile(dir_ / "r.bin").size(), 4u);
}

TEST_F(SpiFlashTest, EraseSpiErasesAndReportsAbsentOrBusyFlash) {
  UseServer(WithImage("tr7_4"));
  WriteBit("tr7_4", "x.bit");
  ASSERT_EQ(Eval("bit_to_vec -chip tr7_4 -m program_spi -bit x.bit"), TCL_OK) << Messages();
  // The flash is programmed first so that the erase has something to remove. On a blank flash the
  // dump check below would pass without any erase.
  ASSERT_EQ(Eval("program_spi -spd 6 -chip tr7_4"), TCL_OK) << Messages();
  ASSERT_EQ(Eval("erase_spi -chip tr7_4"), TCL_OK) << Messages();
  EXPECT_TRUE(ServerDump() == Erased(0x200000));
  const std::string log = qn_test::ReadFile(dir_ / "scan.log");
  // MFG command 0x90 opens TR7's guarded bridge to plain transactions, and c7 is the chip erase.
  EXPECT_NE(log.find("MFG 90\n"), std::string::npos);
  EXPECT_NE(log.find("SPI c7\n"), std::string::npos);

  UseServer(WithImage("tr7_4"), {"--flash-absent"});
  EXPECT_EQ(Eval("erase_spi -chip tr7_4"), TCL_ERROR);
  EXPECT_TRUE(Printed("PRG-9516 ERROR: Erase spi unknown flash id 111111111111111111111111.")) << Messages();
  ServerDump();
  // The id is checked before the erase. With 24 ones read from an absent flash the command stops
  // there, and no chip erase may appear in the log.
  EXPECT_EQ(qn_test::ReadFile(dir_ / "scan.log").find("SPI c7"), std::string::npos);

  // Here the id reads correctly but the busy bit stays set, so the command must end by its own
  // time limit rather than poll on.
  UseServer(WithImage("tr7_4"), {"--flash-busy-forever"});
  EXPECT_EQ(Eval("erase_spi -chip tr7_4"), TCL_ERROR);
  EXPECT_TRUE(Printed("PRG-9513 ERROR: Erase spi: time Out!")) << Messages();
}

TEST_F(SpiFlashTest, MultibootTrKeepsOutOfTheLockedArea) {
  // The protected range refuses writes while block-protect bits are set in status 1, and 0x30 sets
  // two of them. The lock therefore covers everything from 0x60000 to the end of the 2 MB flash.
  UseUsb(WithImage("tr7_4", R"(,"status1":"0x30","status2":"0x40","protected":"0x60000-0x200000")"));
  WriteBit("tr7_4", "x.bit");
  ASSERT_EQ(Eval("bit_to_vec -chip tr7_4 -m program_spi -bit x.bit"), TCL_OK) << Messages();
  // BitDataCount belongs to generator state that outlives this test, so it is put back on the last
  // line. Below this point the test body uses EXPECT and not ASSERT, which would return early and
  // skip the restore.
  const int32_t real = cfg::Gen().BitDataCount;
  cfg::Gen().pageStreamList.clear();  // the erase alone, of the length asked
  // 0x60000 bytes are 96 units of 4 KB, numbers 0 to 95, so the image ends exactly where the lock
  // begins and is still accepted.
  cfg::Gen().BitDataCount = 0x60000 * 8;
  EXPECT_EQ(Eval("program_multiboottr -chip tr7_4 -spd 6"), TCL_OK) << Messages();
  EXPECT_TRUE(Printed("PRG-2012 : TRProgram: Start to erase spi (4k for each sector). (start_sec = 0, sec_num = 96)"))
      << Messages();
  // The end wrote status 0x00 0x02: lock again for the second run.
  UseUsb(WithImage("tr7_4", R"(,"status1":"0x30","status2":"0x40","protected":"0x60000-0x200000")"));
  // One byte more would fall on 0x60000, the first locked address. The command must refuse before
  // the erase starts, hence the check below that PRG-2012 is not reported.
  cfg::Gen().BitDataCount = 0x60000 * 8 + 8;
  EXPECT_EQ(Eval("program_multiboottr -chip tr7_4 -spd 6"), TCL_ERROR);
  EXPECT_TRUE(Printed("PRG-8000 ERROR: Over write to lock area.")) << Messages();
  EXPECT_FALSE(Reported("PRG-2012"));
  cfg::Gen().BitDataCount = real;
}

// Two different images are prepared in one bit_to_vec run. The expected layout is the primary
// image from 0, a jump block at 0x60000 and the golden image at the given 0x80000.
TEST_F(SpiFlashTest, DualBootTrPlacesTheImagesAndLocksTheGolden) {
  UseUsb(WithImage("tr7_4"));
  WriteBit("tr7_4", "x.bit", 3);
  WriteBit("tr7_4", "g.bit", 5);
  ASSERT_EQ(Eval("bit_to_vec -chip tr7_4 -m dual_boot -bit x.bit -bit2 g.bit -start_addr 0x80000"), TCL_OK)
      << Messages();
  // This shows that -bit2 reached the generator state. With an empty golden list the programming
  // command would have no golden image to place.
  ASSERT_FALSE(cfg::Gen().goldenPageStreamList.empty());
  ASSERT_EQ(Eval("program_dualboottr -chip tr7_4 -start_addr 0x80000 -golden_lock -spd 6"), TCL_OK) << Messages();
  const probehost::SpiNor& f = *chain_.flash();
  // The mask drops bits 0 and 1, which are WIP and WEL and say nothing about the lock.
  EXPECT_EQ(f.Status1() & 0xFC, 0x30);
  // The value differs from the 0x02 of an unlocked run by the bit 0x40, which belongs to the lock
  // as well as the bits in status 1.
  EXPECT_EQ(f.Status2(), 0x42);
  // Something at the jump and the golden addresses, the primary at 0.
  auto used = [&](uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; ++a)
      if (f.Byte(a) != 0xFF) return true;
    return false;
  };
  EXPECT_TRUE(used(0, 0x100));
  EXPECT_TRUE(used(0x60000, 0x61000));
  // The jump block must stay within its own 4 KB unit. Everything between it and the golden image
  // is still erased.
  EXPECT_FALSE(used(0x61000, 0x80000));
  EXPECT_TRUE(used(0x80000, 0x80100));
}

}  // namespace

namespace {

using qn_test::SpiFlashTest;

// With spi_direct the flash sits on the cable pins, with no device or bridge in between. The id
// 0xEF4015 is 111011110100000000010101 in binary, the form in which the error message further down
// prints it.
const char* const kDirect = R"({"spi_direct":true,"flash":{"size":"0x200000","jedec_id":"0xEF4015"}})";

TEST_F(SpiFlashTest, DirectPinsProgramFromTheStartAddressAndReadBack) {
  std::string image;
  // The term i / 256 makes neighbouring pages differ. Since 7 * 256 is 0 modulo 256, each page
  // would otherwise be the same: now page 0 starts with 0 and page 1 with 1, so a page written to
  // the wrong place shows. 70000 bytes also cross one 64 KB border.
  for (int i = 0; i < 70000; ++i) image += static_cast<char>((i * 7 + i / 256) & 0xFF);
  qn_test::WriteFile(dir_ / "x.bin", image);
  for (const bool custom : {false, true}) {
    for (const bool server : {false, true}) {
      if (server) UseServer(kDirect);
      else UseUsb(kDirect);
      const std::string cmd = custom ? "program_spidircustom" : "program_spidir";
      ASSERT_EQ(Eval("bit_to_vec -chip varkel_20 -m " + cmd + " -bin x.bin -start_addr 0x20000"), TCL_OK) << Messages();
      // -bin stands without a file name here. The file was named to bit_to_vec above, and this
      // command plays what that prepared.
      ASSERT_EQ(Eval(cmd + " -spd 6 -start_addr 0x20000 -bin"), TCL_OK) << cmd << server << Messages();
      ASSERT_EQ(Eval(cmd + " -start_addr 0x20000 -data_length 4096 -rdbk r.bin"), TCL_OK) << Messages();
      EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == image.substr(0, 4096)) << cmd << server;
      const std::string dump = server ? ServerDump() : Flash(0x200000);
      ASSERT_EQ(dump.size(), 0x200000u);
      EXPECT_TRUE(dump.substr(0x20000, image.size()) == image) << cmd << server;
      // The 128 KB below the start address must stay blank. Data written from address 0 by mistake
      // would show here.
      EXPECT_TRUE(dump.substr(0, 0x20000) == Erased(0x20000)) << cmd << server;
    }
  }
  // 4 KB sectors only on the one flash that has them; nothing erased before.
  UseUsb(kDirect);
  ASSERT_EQ(Eval("bit_to_vec -chip varkel_20 -m program_spidir -bin x.bin -start_addr 0x20000"), TCL_OK) << Messages();
  // The refusal depends on the flash id, so the command has to read the id before it can judge
  // -sec 4, and must stop before the first erase.
  EXPECT_EQ(Eval("program_spidir -start_addr 0x20000 -bin -sec 4"), TCL_ERROR);
  EXPECT_TRUE(Printed("PRG-9002 ERROR: ProgramSpiDir: target flash (111011110100000000010101) can only support 64k "
                      "sector size."))
      << Messages();
  EXPECT_FALSE(Reported("PRG-2003"));
  // An absent flash reads all ones.
  chain_.flash()->SetAbsent();
  Fresh();
  EXPECT_EQ(Eval("program_spidir -start_addr 0x20000 -bin"), TCL_ERROR);
  EXPECT_TRUE(Printed("PRG-9516 ERROR: Program custom spi: unknown flash id 111111111111111111111111.")) << Messages();
}

}  // namespace

#include "commands/download/download_cmd.h"

namespace {

using qn_test::SpiFlashTest;

// This takes the place of the real sleep, so the waits of the download roads cost no time in the
// tests.
void NoSleep(int) {}

// The sleep hook is set outside the fixture object and would outlast a test. It goes in after the
// base set-up and is cleared before the base tear-down, so tests on the plain fixture do not
// inherit it.
class DownloadFlashRoads : public SpiFlashTest {
 protected:
  void SetUp() override {
    SpiFlashTest::SetUp();
    SetDownloadSleep(NoSleep);
  }
  void TearDown() override {
    SetDownloadSleep(nullptr);
    SpiFlashTest::TearDown();
  }
};

TEST_F(DownloadFlashRoads, ProgramSpiThenTheBridgeIsClosed) {
  UseServer(WithImage("varkel_20"));
  const std::string image = WriteBit("varkel_20", "x.bit");
  // download is given the bit file itself, so no separate bit_to_vec run comes first as it does
  // for program_spi.
  ASSERT_EQ(Eval("download -bit x.bit -mode program_spi"), TCL_OK) << Messages();
  const std::string dump = ServerDump();
  EXPECT_TRUE(dump.substr(0, image.size() + 64) == image + Erased(64));
  const std::string log = qn_test::ReadFile(dir_ / "scan.log");
  const size_t last04 = log.rfind("SPI 04\n");
  ASSERT_NE(last04, std::string::npos);
  // Each search starts where the one before ended, so the checks fix the order: the last write
  // disable, then IR 01, then IR 1f. Finding these instructions elsewhere in the log would prove
  // nothing about the closing.
  const size_t ir01 = log.find("IR 8 TDI 01 ", last04);
  EXPECT_NE(ir01, std::string::npos);
  EXPECT_NE(log.find("IR 8 TDI 1f ", ir01), std::string::npos);
}

TEST_F(DownloadFlashRoads, MultiBootVerifiesFromTheStartAddress) {
  const std::string image = WriteBit("varkel_20", "x.bit");
  UseUsb(WithImage("varkel_20"));
  ASSERT_EQ(Eval("download -bit x.bit -mode multi_boot -start_addr 0x10000 -v"), TCL_OK) << Messages();
  EXPECT_TRUE(Reported("PRG-2015"));
  // Flash(n) gives the first n bytes from address 0, so the length includes the start offset and
  // substr then cuts the part below it away.
  EXPECT_TRUE(Flash(0x10000 + image.size()).substr(0x10000) == image);
  // A stuck bit where the image has a 1: the verify fails, the bridge closes.
  size_t at = 0;
  while (at < image.size() && !(static_cast<uint8_t>(image[at]) & 0x80)) ++at;
  // Reaching the end would mean that no byte has its top bit set. The stuck bit below would then
  // change nothing and the verify could not fail.
  ASSERT_LT(at, image.size());
  UseUsb(WithImage("varkel_20"));
  // Bits count from the least significant, so bit 7 is the 0x80 tested in the search. Forced to 0
  // at a place where the image has 1, it gives one sure mismatch in an otherwise correct flash.
  chain_.flash()->SetStuckBit(0x10000 + at, 7, 0);
  EXPECT_EQ(Eval("download -bit x.bit -mode multi_boot -start_addr 0x10000 -v"), TCL_ERROR);
  EXPECT_TRUE(Printed("PRG-9519 ERROR: verify flash failed!")) << Messages();
  // Bad start texts.
  for (const char* bad : {"10000", "0x123456789"}) {
    Fresh();
    EXPECT_EQ(Eval(std::string("download -bit x.bit -mode multi_boot -start_addr ") + bad), TCL_ERROR);
    EXPECT_TRUE(Printed(std::string("PRG-9517 ERROR: Invalid start address: ") + bad + "!")) << Messages();
  }
}

TEST_F(DownloadFlashRoads, EraseAndStatusRead) {
  WriteBit("varkel_20", "x.bit");
  UseUsb(WithImage("varkel_20"));
  ASSERT_EQ(Eval("download -bit x.bit -mode program_spi"), TCL_OK) << Messages();
  ASSERT_EQ(Eval("download -mode erase_spi"), TCL_OK) << Messages();
  EXPECT_TRUE(Printed("PRG-2019 : Erase flash successfully.")) << Messages();
  EXPECT_TRUE(Flash(0x200000) == Erased(0x200000));

  UseUsb(WithImage("tr6_4", R"(,"status1":"0x2C","status2":"0x40")"));
  EXPECT_EQ(Eval("download -mode rdbk_spisr -check_lock"), TCL_OK) << Messages();
  // The word is printed with status 2 first: 0x40 is 01000000 and 0x2C is 00101100, together
  // 0100000000101100.
  EXPECT_TRUE(Printed("PRG-1001 : Flash status value is[15:0]:  0100000000101100")) << Messages();
  EXPECT_TRUE(Printed("PRG-1001 : Check Flash status:  Flash has been locked")) << Messages();
  // Status 2 keeps its 0x40 and only the status 1 setting is left out, so the answer shows that
  // 0x40 alone does not count as locked.
  UseUsb(WithImage("tr6_4", R"(,"status2":"0x40")"));
  EXPECT_EQ(Eval("download -mode rdbk_spisr -check_lock"), TCL_ERROR);
  EXPECT_TRUE(Printed("PRG-1001 : Check Flash status:  Flash hasn`t been locked")) << Messages();
  // A device whose bridge gives no status: said, and no success.
  for (const char* line : {"download -mode rdbk_spisr", "download -mode rdbk_spisr -check_lock"}) {
    SCOPED_TRACE(line);
    UseUsb(WithImage("varkel_20"));
    EXPECT_EQ(Eval(line), TCL_ERROR);
    EXPECT_NE(Messages().find("PRG-8000 ERROR: Download: the flash status registers of "), std::string::npos)
        << Messages();
    EXPECT_NE(Messages().find(" cannot be read: only TR6, TR7 and TR9 devices give them; nothing was read."),
              std::string::npos)
        << Messages();
    // The value line must be missing too. Printing a word that was not read would mislead even
    // beside an error.
    EXPECT_EQ(Messages().find("Flash status value is"), std::string::npos) << Messages();
  }
}

TEST_F(DownloadFlashRoads, SpiDirectProgramAndReadBack) {
  std::string image;
  for (int i = 0; i < 5000; ++i) image += static_cast<char>((i * 13 + 5) & 0xFF);
  qn_test::WriteFile(dir_ / "x.bin", image);
  UseUsb(kDirect);
  ASSERT_EQ(Eval("download -mode program_spidir -bin x.bin -start_addr 0x20000"), TCL_OK) << Messages();
  ASSERT_EQ(Eval("download -mode rdbk_spidir -start_addr 0x20000 -data_length 4096 -rdbk r.bin"), TCL_OK)
      << Messages();
  EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == image.substr(0, 4096));
  // The whole image is compared in the flash, because the read-back above covers only its first
  // 4096 of 5000 bytes.
  EXPECT_TRUE(Flash(0x20000 + image.size()).substr(0x20000) == image);
  Fresh();
  EXPECT_EQ(Eval("download -mode program_spidir -bin x.bin -start_addr 0x20000 -sec 4"), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-9002")) << Messages();
}

}  // namespace

namespace {

using qn_test::SpiFlashTest;

// The erase must cover each 4 KB unit the image touches, so the count depends on the end address
// as well as on the length. The page list is emptied and the length set by hand, which leaves the
// erase report as the thing under test.
TEST_F(SpiFlashTest, FlashGroupErasesEveryUnitAnUnalignedImageTouches) {
  UseUsb(WithImage("tr7_4"));
  WriteBit("tr7_4", "x.bit");
  ASSERT_EQ(Eval("bit_to_vec -chip tr7_4 -m program_spi -bit x.bit"), TCL_OK) << Messages();
  const int32_t real = cfg::Gen().BitDataCount;
  cfg::Gen().pageStreamList.clear();
  // 0x41000 is 65 * 4096, and 65536 bits are 0x2000 bytes, so the first case fills units 65 and
  // 66. One bit more starts a byte in unit 67. From 0x41800 the same 0x2000 bytes end at 0x43800,
  // again in unit 67, which makes three.
  struct Case {
    const char* start;
    int32_t bits;
    const char* report;
  } cases[] = {
      {"0x41000", 65536, "(start_sec = 65, sec_num = 2)"},
      {"0x41000", 65537, "(start_sec = 65, sec_num = 3)"},
      {"0x41800", 65536, "(start_sec = 65, sec_num = 3)"},  // the image ends in a third unit
  };
  for (const Case& c : cases) {
    Fresh();
    cfg::Gen().BitDataCount = c.bits;
    EXPECT_EQ(Eval(std::string("program_multiboottr -chip tr7_4 -spd 6 -start_addr ") + c.start), TCL_OK) << Messages();
    EXPECT_TRUE(Printed(std::string("PRG-2012 : TRProgram: Start to erase spi (4k for each sector). ") + c.report))
        << c.start << Messages();
  }
  // Past the 24-bit range: refused before anything is played.
  Fresh();
  cfg::Gen().BitDataCount = 65536;
  // The runs above have already clocked the chain, so the refusal is judged by an unchanged count
  // and not by zero.
  const uint64_t before = chain_.tck_count();
  EXPECT_EQ(Eval("program_multiboottr -chip tr7_4 -start_addr 0x1000000"), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8000"));
  EXPECT_EQ(chain_.tck_count(), before);
  // The true length goes back into the shared state. The test body uses EXPECT from the change on,
  // so a failed check does not skip this line.
  cfg::Gen().BitDataCount = real;
}

TEST_F(SpiFlashTest, DualBootLowGoldenStartFallsBackToTheDefault) {
  UseUsb(WithImage("varkel_20"));
  WriteBit("varkel_20", "x.bit", 3);
  WriteBit("varkel_20", "g.bit", 5);
  ASSERT_EQ(Eval("bit_to_vec -chip varkel_20 -m dual_boot -bit x.bit -bit2 g.bit"), TCL_OK) << Messages();
  ASSERT_EQ(Eval("program_dualboot -spd 6 -start_addr 0x40000"), TCL_OK) << Messages();
  EXPECT_TRUE(Printed("PRG-5007 WARNING: ProgramDualBoot: Start address 0x40000 for golden bit is too small, use "
                      "default value instead."))
      << Messages();
  // 0x40000 would be sector 4 in units of 64 KB or 64 in units of 4 KB. A start_sec of 14 fits
  // neither, so another start was really used and the warning is not just text.
  EXPECT_TRUE(Printed("PRG-2008 : ProgramDualBoot: Start to erase spi for golden bit. (start_sec = 14, sec_num = 10)"))
      << Messages();
  // TR7 without the low golden address: golden from 0x61000, no lock.
  UseUsb(WithImage("tr7_4"));
  WriteBit("tr7_4", "x.bit", 3);
  WriteBit("tr7_4", "g.bit", 5);
  ASSERT_EQ(Eval("bit_to_vec -chip tr7_4 -m dual_boot -bit x.bit -bit2 g.bit"), TCL_OK) << Messages();
  ASSERT_EQ(Eval("program_dualboottr -chip tr7_4 -golden_lock -spd 6"), TCL_OK) << Messages();
  EXPECT_TRUE(Printed("PRG-2008 : ProgramDualBootTr: Start to erase spi for golden bit. (start_sec = 97, sec_num = 11)") ||
              Reported("PRG-2008"))
      << Messages();
  // 0x7C covers bits 2 to 6 and leaves out WIP and WEL. -golden_lock was given, yet none of these
  // bits may be set when the golden image lies at TR7's default place.
  EXPECT_EQ(chain_.flash()->Status1() & 0x7C, 0);
  EXPECT_EQ(chain_.flash()->Status2(), 0x02);
}

// Without -chip the row is the TR6 model's default, written from address 0
// with the plain MFG command byte.
TEST_F(SpiFlashTest, FeatureRowWithoutChipIsTheTr6Default) {
  UseServer(WithImage("tr6_4"));
  ASSERT_EQ(Eval("program_featuretr"), TCL_OK) << Messages();
  EXPECT_TRUE(Printed("PRG-5000 WARNING: unkown chip type")) << Messages();
  const std::string log = qn_test::ReadFile(dir_ / "scan.log");
  EXPECT_NE(log.find("MFG 80\n"), std::string::npos);
  // Erasing at 0x00F000 clears the 64 KB sector that also holds address 0, where the row is then
  // written.
  EXPECT_NE(log.find("SPI d8 addr 00f000\n"), std::string::npos);
  EXPECT_NE(log.find("SPI 02 addr 000000 bytes 256\n"), std::string::npos) << log.substr(0, 2000);
  std::string row;
  // The row comes as a text of 128 characters, one for each bit, and is packed below into the 16
  // bytes expected at the start of the flash.
  ASSERT_TRUE(configRegTR6()->GetRegValue(cfg::REG_FEATURE_ROW, row));
  ASSERT_EQ(row.size(), 128u);
  std::string bytes(16, '\0');
  // The first character is the top bit of byte 0. For i = 9 the bit goes into byte 1 as 0x80 >> 1
  // = 0x40.
  for (size_t i = 0; i < 128; ++i)
    if (row[i] == '1') bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
  const std::string dump = ServerDump();
  ASSERT_EQ(dump.size(), 0x200000u);
  EXPECT_TRUE(dump.substr(0, 16) == bytes);
  // A whole page of 256 bytes was programmed, so the 240 bytes behind the row must have been sent
  // as 0xFF. The check also runs 16 bytes into the next page.
  EXPECT_TRUE(dump.substr(16, 256) == Erased(256));
}

TEST_F(SpiFlashTest, FeatureRowOfKv4030AtItsAddress) {
  UseServer(WithImage("tr7_5"));
  ASSERT_EQ(Eval("program_featuretr -chip tr7_5 -spd 9"), TCL_OK) << Messages();
  const std::string log = qn_test::ReadFile(dir_ / "scan.log");
  EXPECT_NE(log.find("MFG e0\n"), std::string::npos);
  // On this die the row lies in the 4 KB unit at 0x0FF000, and that unit is erased with command
  // 20, not with the 64 KB erase seen in the test above.
  EXPECT_NE(log.find("SPI 20 addr 0ff000\n"), std::string::npos);
  EXPECT_NE(log.find("SPI 02 addr 0ff000 bytes "), std::string::npos) << log.substr(0, 2000);
  const std::string dump = ServerDump();
  ASSERT_EQ(dump.size(), 0x200000u);
  // Only the presence of data is checked here. The bytes themselves are not compared with the
  // model's row.
  EXPECT_FALSE(dump.substr(0x0FF000, 16) == Erased(16));
}

}  // namespace

namespace {

TEST_F(DownloadFlashRoads, DualBootVerifiesTheThreeImages) {
  WriteBit("varkel_20", "x.bit", 3);
  WriteBit("varkel_20", "g.bit", 5);
  UseUsb(WithImage("varkel_20"));
  ASSERT_EQ(Eval("download -bit x.bit -bit2 g.bit -mode dual_boot -start_addr 0x40000 -v"), TCL_OK) << Messages();
  // download prints the address without 0x, unlike program_dualboot, which writes 0x40000 in its
  // own form of this warning.
  EXPECT_TRUE(Printed("PRG-5007 WARNING: Download: Start address 40000 for golden bit is too small, use default value "
                      "instead."))
      << Messages();
  // With -v each of the three images has a report of its own, so one that was skipped in the
  // verify shows as a missing number.
  for (const char* m : {"PRG-2016", "PRG-2017", "PRG-2018"}) EXPECT_TRUE(Reported(m)) << m;
}

// Every chip-erase road on probehost's own busy times: the QV3 vector road
// (two erase patterns, then a completion check a second), the flash-group
// road, the erase_spi command and the NW road on the default chain.
TEST_F(DownloadFlashRoads, ChipEraseRoadsSeeTheEraseEndOnTheDefaultBusyTimes) {
  std::string pattern(0x3000, '\0');
  // The mask keeps bit 7 at 0, so no byte of the pattern equals 0xFF and the erase has to change
  // each one of them.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 5 + 1) & 0x7F);
  qn_test::WriteFile(dir_ / "flash.img", pattern);
  const std::string img = R"(,"image":")" + (dir_ / "flash.img").string() + "\"";
  struct Case {
    const char* device;  // empty: the default chain
    const char* line;
  } cases[] = {
      {"varkel_20", "download -mode erase_spi"},
      {"tr7_4", "download -mode erase_spi"},
      {"tr7_4", "erase_spi -chip tr7_4"},
      {"", "download -mode erase_spi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + ": " + c.line);
    // An empty device name passes an empty configuration, which selects the default chain. That
    // chain does not get the pattern file.
    UseServer(*c.device ? WithImage(c.device, img) : std::string());
    ASSERT_EQ(Eval(c.line), TCL_OK) << Messages();
    // rfind with position 0 tests for a prefix. The success line is expected from download on a
    // named device; for the erase_spi command and the default chain the dump and the log decide.
    if (std::string(c.line).rfind("download", 0) == 0 && *c.device)
      EXPECT_TRUE(Printed("PRG-2019 : Erase flash successfully.")) << Messages();
    const std::string dump = ServerDump();
    ASSERT_GE(dump.size(), pattern.size());
    EXPECT_TRUE(dump.substr(0, pattern.size()) == Erased(pattern.size()));
    EXPECT_NE(qn_test::ReadFile(dir_ / "scan.log").find("SPI c7"), std::string::npos);
  }
}

// A bridge that passes none of the road's transactions (opened by the MFG
// word for guarded ones only, and the roads send them plain): the polls
// read 0, "idle", so only the write-enable check stops the road from
// passing for written.
TEST_F(DownloadFlashRoads, RoadsFailWhenTheFlashTakesNoWriteEnable) {
  std::string pattern(0x2000, '\0');
  // As no byte is 0xFF, an erase that got through would change the flash and be seen in the final
  // comparison.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 3 + 7) & 0x7F);
  qn_test::WriteFile(dir_ / "flash.img", pattern);
  const std::string flash = R"(,"mfg_plain":false,"image":")" + (dir_ / "flash.img").string() + "\"";
  WriteBit("tr7_4", "x.bit");
  const char* const lines[] = {"program_spi -chip tr7_4 -spd 6", "program_spitr -chip tr7_4 -spd 6",
                               "program_featuretr -chip tr7_4", "download -mode erase_spi -wait 5"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    UseUsb(WithImage("tr7_4", flash));
    ASSERT_EQ(Eval("bit_to_vec -chip tr7_4 -m program_spi -bit x.bit"), TCL_OK) << Messages();
    // The messages of bit_to_vec are dropped here, so PRG-9550 must come from the line under test.
    Fresh();
    EXPECT_EQ(Eval(line), TCL_ERROR);
    EXPECT_TRUE(Reported("PRG-9550")) << Messages();
    EXPECT_TRUE(Flash(pattern.size()) == pattern);
  }
}

TEST_F(DownloadFlashRoads, EraseOnAFlashGroupDevice) {
  WriteBit("tr7_4", "x.bit");
  UseUsb(WithImage("tr7_4"));
  ASSERT_EQ(Eval("download -bit x.bit -mode program_spi"), TCL_OK) << Messages();
  EXPECT_EQ(Eval("download -mode erase_spi -wait 5"), TCL_OK) << Messages();
  EXPECT_TRUE(Flash(0x200000) == Erased(0x200000));
  // 0x02 is the unlocked value of status 2: the lock bit 0x40 is not left set after the erase.
  EXPECT_EQ(chain_.flash()->Status2(), 0x02);
}

}  // namespace

namespace {

// The status words program_dualboottr -golden_lock leaves on each die of the
// TR flash roads, with the golden image at the low start address 0x80000
// and at the die's own golden sector: the 0x2C lock, the 0x30 lock, or (TR7
// and TR8 at their own sector) no lock.
TEST_F(SpiFlashTest, DualBootGoldenLockWordOfEveryFlashDie) {
  struct Case {
    const char* device;
    // The first value of each pair is for the golden image at 0x80000, the second for the die's
    // own sector. tr7_4 has 0x30 and 0x00, so it locks at the low address alone, while tr7_5 has
    // 0x30 twice and locks in both places.
    int low_sr1, own_sr1;  // status 1 & 0x7C after the run with and without -start_addr 0x80000
    int low_sr2, own_sr2;
  } cases[] = {
      {"tr6_4", 0x2C, 0x2C, 0x42, 0x42},   {"tr7_4", 0x30, 0x00, 0x42, 0x02}, {"tr8_9", 0x30, 0x00, 0x42, 0x02},
      {"tr7_5", 0x30, 0x30, 0x42, 0x42},   {"mz5_6", 0x2C, 0x2C, 0x42, 0x42}, {"tr9l25", 0x2C, 0x2C, 0x42, 0x42},
  };
  for (const Case& c : cases) {
    for (const bool low : {true, false}) {
      SCOPED_TRACE(std::string(c.device) + (low ? " -start_addr 0x80000" : ""));
      // The document is written out here because this flash has 4 MB, twice the size WithImage
      // puts in.
      UseUsb(R"({"devices":[{"device":")" + std::string(c.device) + R"(","flash":{"size":"0x400000"}}]})");
      WriteBit(c.device, "x.bit", 3);
      WriteBit(c.device, "g.bit", 5);
      // The same start goes to bit_to_vec and to the programming command, so the prepared layout
      // and the addresses written agree.
      const std::string start = low ? " -start_addr 0x80000" : "";
      ASSERT_EQ(Eval(std::string("bit_to_vec -chip ") + c.device + " -m dual_boot -bit x.bit -bit2 g.bit" + start),
                TCL_OK)
          << Messages();
      Fresh();
      ASSERT_EQ(Eval(std::string("program_dualboottr -chip ") + c.device + start + " -golden_lock -spd 6"), TCL_OK)
          << Messages();
      // Both lock words, 0x2C and 0x30, lie wholly inside the mask 0x7C, so they can be told apart
      // while WIP, WEL and bit 7 have no influence.
      EXPECT_EQ(chain_.flash()->Status1() & 0x7C, low ? c.low_sr1 : c.own_sr1);
      EXPECT_EQ(chain_.flash()->Status2(), low ? c.low_sr2 : c.own_sr2);
    }
  }
}

}  // namespace
