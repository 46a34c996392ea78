// The SPI-flash generators on their own: the transfers in both forms and
// their refusals in a chain, the busy poll, the feature code, the image
// plan, the programming and RISC-V sequences, the Intel HEX image reader
// and the TDO split of one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "arch/chip_type.h"
#include "bits/tests/message_capture.h"
#include "config/svfgen/spi_svf.h"
#include "config/svfgen/scan_bits.h"
#include "config/svfgen/spi_svf_areas.h"
#include "config/svfgen/svf_file_gen.h"
#include "config/svfgen/svf_tools.h"
#include "test_support.h"

namespace {

// Text of n '1' bits, so a page built from it differs from zero fill and its length in bits is
// exactly n.
BitConcat Ones(size_t n) {
  BitConcat c;
  c.AddText(std::string(n, '1'));
  return c;
}

// Counts the lines that begin with `prefix`. A complete line up to " ;" as the prefix therefore
// counts that exact command, while a shorter one such as "SDR 2088 TDI" counts scans by length
// whatever their data.
size_t Count(const SvfLineList& svf, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(svf.begin(), svf.end(), [&](const std::string& l) {
    return l.compare(0, prefix.size(), prefix) == 0;
  }));
}

TEST(SpiTransfers, BridgeAndDirectFormsInAChain) {
  struct Case {
    bool bridge;
    uint32_t skip;
    std::string bits;
    std::string line;  // empty: refused
  };
  // Bits are listed in the order they are shifted and SVF hex puts the first one in the lowest
  // place, so a byte reads mirrored: write enable 0x06 is 00000110 and prints as 60. In the bridge
  // form the marker a5 goes first, hence on the right, and makes 16 bits. In the direct form the
  // skip drops leading characters: at 1, 0000110 remains, which is 7 bits and prints as 30.
  const std::vector<Case> cases = {
      {true, 0, spiport::CommandBits(spiport::kWriteEnable), "SDR 16 TDI (60a5) ;"},
      {true, 3, spiport::CommandBits(spiport::kWriteEnable), "SDR 16 TDI (60a5) ;"},  // writes are not shifted through the bridge
      {false, 0, spiport::CommandBits(spiport::kWriteEnable), "SDR 8 TDI (60) ;"},
      {false, 1, spiport::CommandBits(spiport::kWriteEnable), "SDR 7 TDI (30) ;"},
      {false, 2, spiport::CommandBits(spiport::kSectorErase) + std::string(24, '0'), "SDR 30 TDI (00000001) ;"},
      // A '1' among the dropped characters would send another command:
      // 0xD8 loses its first bit, 0x60 at k = 2 would become 0x20.
      {false, 1, spiport::CommandBits(spiport::kBlockErase) + std::string(24, '0'), ""},
      {false, 2, spiport::CommandBits(spiport::kChipErase), ""},
      {false, 9, spiport::CommandBits(spiport::kWriteEnable), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits + " skip " + std::to_string(c.skip));
    // A fresh capture per case, so that a message from an earlier refusal cannot satisfy a later
    // one.
    qn_test::MessageCapture msg;
    SvfLineList svf;
    SpiScanWriter w(svf, c.bridge, c.skip);
    w.Write(c.bits);
    if (c.line.empty()) {
      EXPECT_TRUE(w.failed());
      // A refused write must leave the list untouched: a shortened command in the output would
      // still be a valid scan that the flash might act on.
      EXPECT_TRUE(svf.empty());
      EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: GenSpiWriteSdr: the SPI command")) << msg.text();
    } else {
      EXPECT_FALSE(w.failed());
      EXPECT_EQ(svf, SvfLineList{c.line});
    }
  }
  // A read in the direct form keeps the whole length: the TDI is shifted
  // by the skip, the expected bits stay.
  SvfLineList svf;
  SpiScanWriter w(svf, false, 1);
  // The '1' bits at places 6 and 7 of the TDI move to 5 and 6, which gives 060, and a zero fills
  // the end so that the scan keeps its 10 bits. The expected bits at places 8 and 9 give 300 in
  // both TDO and MASK.
  w.ReadCompare("0000001100", "0000000011", "0000000011");
  EXPECT_EQ(svf, SvfLineList{"SDR 10 TDI (060) TDO (300) MASK (300) ;"});
}

TEST(SpiBusyLoop, FourLinesInBothForms) {
  struct Case {
    bool bridge;
    uint32_t skip;
    double freq;
    std::vector<std::string> lines;
  };
  // The wait is the frequency in MHz times the 500 microseconds passed below: 6.0 gives 3000 TCK
  // and 2.5 gives 1250. The status command 0x05 prints as a0. After it the one compared bit is bit
  // 16 in the direct form, and bit 24 behind the bridge's 8 marker bits. A skip of 1 moves the
  // command from a0 to 50 but leaves the mask where it is.
  const std::vector<Case> cases = {
      {true, 0, 6.0, {"LOOP 100 ;", "RUNTEST 3000 TCK ;", "SDR 25 TDI (000a0a5) TDO (0000000) MASK (1000000) ;",
                      "ENDLOOP ;"}},
      {false, 0, 6.0, {"LOOP 100 ;", "RUNTEST 3000 TCK ;", "SDR 24 TDI (0000a0) TDO (000000) MASK (010000) ;",
                       "ENDLOOP ;"}},
      {false, 1, 6.0, {"LOOP 100 ;", "RUNTEST 3000 TCK ;", "SDR 24 TDI (000050) TDO (000000) MASK (010000) ;",
                       "ENDLOOP ;"}},
      {true, 0, 2.5, {"LOOP 100 ;", "RUNTEST 1250 TCK ;", "SDR 25 TDI (000a0a5) TDO (0000000) MASK (1000000) ;",
                      "ENDLOOP ;"}},
  };
  for (const Case& c : cases) {
    qn_test::MessageCapture quiet;
    SvfLineList svf;
    GenSpiBusyLoopSvf(svf, c.bridge, c.freq, c.skip, 100, 500, "");
    EXPECT_EQ(svf, c.lines);
  }
}

TEST(SpiFeatureCode, EraseProgramAndReadBack) {
  // 128 bits, so the page write is 8 marker + 8 command + 24 address + 128 data = 168 bits, and
  // the read back is one bit longer.
  const std::string feature(128, '0');
  {
    SvfLineList svf;
    GenProgFeatureSvf(ChipType("tr7_5"), feature, svf, true, 10.0, 0);
    ASSERT_EQ(svf.size(), 8u);
    EXPECT_EQ(svf[0], "SDR 16 TDI (60a5) ;");
    // Read from the right: marker a5, then 04 for sector erase 0x20, then the address bytes f0, 0f
    // and 00, mirrored to 0x0F, 0xF0 and 0x00. The sector erased is 0x0FF000.
    EXPECT_EQ(svf[1], "SDR 40 TDI (000ff004a5) ;");
    // At 10 MHz this is 500 ms for the erase; the 100000 TCK after the page write are 10 ms.
    EXPECT_EQ(svf[2], "RUNTEST 5000000 TCK ;");
    EXPECT_EQ(svf[4].substr(0, 9), "SDR 168 T");
    EXPECT_EQ(svf[5], "RUNTEST 100000 TCK ;");
    EXPECT_EQ(svf[6].substr(0, 9), "SDR 169 T");
    EXPECT_NE(svf[6].find("MASK"), std::string::npos);
    EXPECT_EQ(svf[7], "RUNTEST 100 TCK ;");
  }
  {
    SvfLineList svf;
    GenProgFeatureSvf(ChipType("tr9l150"), feature, svf, false, 1.0, 0);
    // Without the verify the read back and the wait after it are left out, so 8 lines become 6.
    ASSERT_EQ(svf.size(), 6u);
    // The first address byte sent is now f8, mirrored 0x1F: this part keeps its feature code in
    // the sector at 0x1FF000 instead of 0x0FF000.
    EXPECT_EQ(svf[1], "SDR 40 TDI (000ff804a5) ;");
  }
  SvfLineList svf;
  GenSpiReadSvf(ChipType("tr7_5"), feature, svf, 2);
  ASSERT_EQ(svf.size(), 2u);
  // A read grows with the skip, 169 + 2 = 171 bits, whereas a direct write shrinks by it.
  EXPECT_EQ(svf[0].substr(0, 9), "SDR 171 T");
  // An empty feature code, and a part for which this read does not apply, add no lines; the list
  // keeps the two from the call before.
  GenSpiReadSvf(ChipType("tr7_5"), "", svf, 0);
  GenSpiReadSvf(ChipType("tr6_4"), feature, svf, 0);
  EXPECT_EQ(svf.size(), 2u);
}

TEST(SpiImagePlanTest, AddressesCapacityAndGolden) {
  qn_test::MessageCapture msg;
  // One plan object serves all the calls of this test, so the later checks for no golden image and
  // an empty prefix also show that a call clears what the one before it left.
  SpiImagePlan plan;
  const BitConcat image = Ones(800);
  ASSERT_TRUE(PlanSpiImage(ChipType("mz5_6"), image, "0X1000", 8, "t:", "over", true, plan));
  EXPECT_EQ(plan.start_address, 4096u);
  EXPECT_FALSE(plan.golden);
  // TR7 at 0x80000, as hex or decimal: golden, the jump header apart.
  for (const char* start : {"0x80000", "524288"}) {
    ASSERT_TRUE(PlanSpiImage(ChipType("tr7_4"), image, start, 8, "t:", "over", true, plan)) << start;
    EXPECT_TRUE(plan.golden);
    EXPECT_EQ(plan.image.size(), 800u);
    EXPECT_EQ(plan.program_address, 0x80000u);
    // The 32 bits are the sync word cc55aa33, written first bit first. Finding them shows that the
    // jump header was built into the prefix, while the image itself kept its 800 bits.
    EXPECT_NE(plan.prefix.find("11001100010101011010101000110011"), std::string::npos);
  }
  // TR6 at 0x41000: the padded jump header in front, programmed from the
  // header address.
  ASSERT_TRUE(PlanSpiImage(ChipType("tr6_4"), image, "0x41000", 8, "t:", "over", true, plan));
  EXPECT_EQ(plan.program_address, 0x40000u);
  // From 0x40000 to 0x41000 is 0x1000 bytes, so the header part is padded to 32768 bits and the
  // image follows directly: 33568 bits in one run.
  EXPECT_EQ(plan.image.size(), 0x1000u * 8 + 800);
  // QV3 at 0: no jump header, not golden.
  ASSERT_TRUE(PlanSpiImage(ChipType("varkel_20"), image, "0", 8, "t:", "over", true, plan));
  EXPECT_FALSE(plan.golden);
  EXPECT_TRUE(plan.prefix.empty());
  // 4-byte addresses above 128 Mbit on the NW2 class only.
  ASSERT_TRUE(PlanSpiImage(ChipType("nw2_400"), image, "0", 256, "t:", "over", true, plan));
  EXPECT_TRUE(plan.four_byte);
  ASSERT_TRUE(PlanSpiImage(ChipType("nw2_400"), image, "0", 128, "t:", "over", true, plan));
  EXPECT_FALSE(plan.four_byte);

  struct Refusal {
    std::string chip, start;
    size_t bits;
    int mbit;
    std::string message;
  };
  // The number cases cover trailing letters, a sign, a prefix without digits and a value one past
  // 32 bits. 8 Mbit is 8 << 17 = 1048576 bytes, so the capacity case is one byte too long.
  // 0x1000000 is the first address that 24 bits cannot hold, and its flash is given as 256 Mbit so
  // that capacity is not what refuses it.
  const std::vector<Refusal> refusals = {
      {"mz5_6", "12ab", 8, 8, "PRG-8001 ERROR: t: -start_addr 12ab: not a number (decimal or 0x hex)"},
      {"mz5_6", "-4096", 8, 8, "PRG-8001 ERROR: t: -start_addr -4096: out of range 0 to 0xFFFFFFFF"},
      {"mz5_6", "0x", 8, 8, "PRG-8001 ERROR: t: -start_addr 0x: not a number"},
      {"mz5_6", "0x100000000", 8, 8, "PRG-8001 ERROR: t: -start_addr 0x100000000: out of range"},
      {"mz5_6", "0", (8u << 17) * 8 + 8, 8, "PRG-8000 ERROR: over"},
      {"tr7_4", "0x1000000", 8, 256, "PRG-9011 ERROR: t:: the data 16777216 is larger than 24 bit"},
  };
  for (const Refusal& r : refusals) {
    msg.clear();
    EXPECT_FALSE(PlanSpiImage(ChipType(r.chip), Ones(r.bits), r.start, r.mbit, "t:", "over", true, plan)) << r.start;
    EXPECT_TRUE(msg.Contains(r.message)) << msg.text();
  }
  // Exactly the flash's size is accepted.
  EXPECT_TRUE(PlanSpiImage(ChipType("mz5_6"), Ones((8u << 17) * 8), "0", 8, "t:", "over", true, plan));
  EXPECT_TRUE(PlanSpiImage(ChipType("nw2_400"), image, "0x1000000", 256, "t:", "over", false, plan));
}

// Common arguments for an 8 Mbit flash. The chip and the image are held by pointer, so both must
// outlive the result; the callers keep them as named locals and do not pass temporaries.
SpiProgramArgs Args(const ChipType& chip, const BitConcat& image) {
  SpiProgramArgs a;
  a.chip = &chip;
  a.image = &image;
  a.comments = false;
  a.flash = "GD25Q80C";
  a.flash_mbit = 8;
  return a;
}

TEST(SpiProgramSvf, SequencesAndRefusals) {
  qn_test::MessageCapture msg;
  cfg::SvfFileGen gen;
  {
    // MZ5 alone: bridge write enable, 2088-bit page programs.
    const ChipType chip("mz5_6");
    const BitConcat image = Ones(2048 * 3);
    SpiProgramArgs a = Args(chip, image);
    SvfLineList svf;
    ASSERT_TRUE(GenScanChainProgramSpiSvf(gen, a, svf));
    // A full page write is 8 marker + 8 command + 24 address + 2048 data = 2088 bits.
    EXPECT_EQ(Count(svf, "SDR 2088 TDI"), 3u);
    // Three pages are 768 bytes and fit one 4 KB sector, so there is a single erase. The flash
    // drops its write enable after an erase or a program, so the command has to be repeated before
    // the next one: five times here.
    EXPECT_EQ(Count(svf, "SDR 16 TDI (60a5) ;"), 1u + 1u + 3u);  // QE, one sector, three pages
  }
  {
    // QV3 two devices away: a page program declares 2078 bits.
    const ChipType chip("varkel_20");
    const BitConcat image = Ones(2048);
    SpiProgramArgs a = Args(chip, image);
    a.skip = 2;
    SvfLineList svf;
    ASSERT_TRUE(GenScanChainProgramSpiSvf(gen, a, svf));
    // The direct form has no marker, which leaves 8 + 24 + 2048 = 2080 bits, and the skip of 2
    // drops two more.
    EXPECT_EQ(Count(svf, "SDR 2078 TDI"), 1u);
    // With 64 KB blocks the erase command cannot pass the skip.
    a.use_64k_erase = true;
    msg.clear();
    svf.clear();
    EXPECT_FALSE(GenScanChainProgramSpiSvf(gen, a, svf));
    EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: GenSpiWriteSdr: the SPI command 11011000")) << msg.text();
  }
  {
    // Short pages: 300 bits make two pages of 256.
    const ChipType chip("mz5_6");
    BitConcat image;
    image.AddText(std::string(300, '0'));
    SpiProgramArgs a = Args(chip, image);
    a.len_mode = "short";
    SvfLineList svf;
    ASSERT_TRUE(GenScanChainProgramSpiSvf(gen, a, svf));
    // 300 bits do not fill the second page, yet both scans have the full 40 + 256 = 296 bits: the
    // last page is filled up, not cut short.
    EXPECT_EQ(Count(svf, "SDR 296 TDI"), 2u);
  }
  {
    // TR9LF0: pages descending, verified ascending.
    const ChipType chip("tr9l150");
    BitConcat image;
    image.AddText(std::string(4096, '0'));
    SpiProgramArgs a = Args(chip, image);
    a.verify = true;
    SvfLineList svf;
    ASSERT_TRUE(GenScanChainProgramSpiSvf(gen, a, svf));
    std::vector<std::string> pages;
    for (const std::string& l : svf)
      if (l.compare(0, 9, "SDR 2088 ") == 0 || l.compare(0, 9, "SDR 2089 ") == 0) pages.push_back(l);
    // 4096 bits are two pages, so the list holds two writes of 2088 bits followed by two reads of
    // 2089.
    ASSERT_EQ(pages.size(), 4u);
    // The address bits sit just before the command and the marker.
    EXPECT_NE(pages[0].find("00800040a5)"), std::string::npos) << pages[0].substr(pages[0].size() - 40);
    EXPECT_NE(pages[1].find("00000040a5)"), std::string::npos);
    EXPECT_NE(pages[2].find("000000c0a5)"), std::string::npos);
  }
  {
    // NW2A400 with a 256 Mbit flash: enter and leave 4-byte mode, 64 KB
    // blocks with 32-bit addresses, no read_status at the end.
    const ChipType chip("nw2_400");
    const BitConcat image = Ones(2048);
    SpiProgramArgs a = Args(chip, image);
    a.flash = "W25Q256JV";
    a.flash_mbit = 256;
    SvfLineList svf;
    ASSERT_TRUE(GenScanChainProgramSpiSvf(gen, a, svf));
    // Mirrored, ed is 0xB7, which enters 4-byte address mode, and 97 is 0xE9, which leaves it. One
    // of each shows that the flash is not left in that mode.
    EXPECT_EQ(Count(svf, "SDR 16 TDI (eda5) ;"), 1u);
    EXPECT_EQ(Count(svf, "SDR 16 TDI (97a5) ;"), 1u);
    // 8 marker + 8 command + 32 address bits = 48; 1b is block erase 0xD8 mirrored.
    EXPECT_EQ(Count(svf, "SDR 48 TDI (000000001ba5) ;"), 1u);
    EXPECT_EQ(Count(svf, "SIR 8 TDI (20) ;"), 0u);
  }
  struct Refusal {
    std::string chip, start;
    size_t bits;
    bool golden_lock;
    int mbit;
    std::string message;
  };
  // The two golden lock lengths are 0x41001 and 0x61001 bytes, one byte beyond the 4 KB area that
  // holds the jump header at 0x40000 on TR6 and at 0x60000 on TR7. In the last case 0x61000 +
  // 0x9F000 is 0x100000, so the image ends one byte past 1 MB and is refused although 16 Mbit are
  // 2 MB.
  const std::vector<Refusal> refusals = {
      {"mz5_6", "0", (8u << 17) * 8 + 8, false, 8,
       "PRG-8000 ERROR: Selected SPI flash space can`t contain all bit content"},
      {"tr6_4", "0", 0x208008, true, 8, "PRG-8000 ERROR: Merge Dual boot file doesn`t support golden lock"},
      {"tr7_4", "0", 0x308008, true, 8, "PRG-8000 ERROR: Merge Dual boot file doesn`t support golden lock"},
      {"tr7_4", "0x61000", 0x9F000 * 8 + 8, false, 16, "PRG-8000 ERROR: Flash size is not enough for selected bit file"},
  };
  for (const Refusal& r : refusals) {
    msg.clear();
    const ChipType chip(r.chip);
    const BitConcat image = Ones(r.bits);
    SpiProgramArgs a = Args(chip, image);
    a.start_addr = r.start;
    a.golden_lock = r.golden_lock;
    a.flash_mbit = r.mbit;
    SvfLineList svf;
    EXPECT_FALSE(GenScanChainProgramSpiSvf(gen, a, svf)) << r.message;
    EXPECT_TRUE(msg.Contains(r.message)) << msg.text();
  }
}

TEST(SpiVerifySvf, PassesAndWaits) {
  qn_test::MessageCapture quiet;
  cfg::SvfFileGen gen;
  // The whole -prog_spi_tck count reaches the verify's entry wait.
  const ChipType chip("tr7_5");
  const BitConcat image = Ones(2048);
  SpiProgramArgs a = Args(chip, image);
  // A count unlike the other waits, so that the single match below can be traced to this option.
  a.prog_spi_tck = 300;
  SvfLineList svf;
  ASSERT_TRUE(VerifySpiDaisyChain(gen, a, svf));
  EXPECT_EQ(Count(svf, "RUNTEST 300 TCK ;"), 1u);
  // TR7 golden: the jump header compared at 0x60000, then the image at
  // 0x80000.
  const ChipType tr7("tr7_4");
  SpiProgramArgs g = Args(tr7, image);
  g.start_addr = "0x80000";
  svf.clear();
  ASSERT_TRUE(VerifySpiDaisyChain(gen, g, svf));
  std::vector<std::string> reads;
  for (const std::string& l : svf)
    if (l.compare(0, 9, "SDR 2089 ") == 0) reads.push_back(l);
  ASSERT_EQ(reads.size(), 2u);
  // Takes the last ten hex digits of the TDI, 40 bits: address, command and marker. In 000060c0a5
  // the first address byte sent is 60, mirrored 0x06, which gives 0x060000; in the second read 10
  // is 0x08, which gives 0x080000.
  const auto tdi = [](const std::string& l) { return l.substr(l.find(") TDO") - 10, 10); };
  EXPECT_EQ(tdi(reads[0]), "000060c0a5");
  EXPECT_EQ(tdi(reads[1]), "000010c0a5");
}

TEST(SpiUserDataSvf, AddressesAndFlows) {
  qn_test::MessageCapture msg;
  const ChipType tr6("tr6_4");
  BitConcat data;
  // 40000 bits are 5000 bytes: 19.5 pages, rounded up to 20, and two 4 KB sectors.
  data.AddText(std::string(40000, '0'));
  SpiUserDataArgs a;
  a.chip = &tr6;
  a.data = &data;
  a.flash = "GD25Q80C";
  a.flash_mbit = 8;
  // Flow 3 erases, programs and reads back; flow 2, used further down, reads back without
  // programming.
  a.flow = 3;
  SvfLineList hex, dec;
  a.start_addr = "0X10000";
  ASSERT_TRUE(ProgramUserDataSVF(a, hex));
  a.start_addr = "65536";
  ASSERT_TRUE(ProgramUserDataSVF(a, dec));
  EXPECT_EQ(hex, dec);
  // An erase is 8 command + 24 address bits = 32 without the bridge marker, and the status read
  // happens to have the same length, so this prefix counts both.
  EXPECT_EQ(Count(hex, "SDR 32 TDI"), 2u + 1u);   // two sector erases (direct form), the status read
  EXPECT_EQ(Count(hex, "SDR 2080 TDI"), 20u);     // 20 pages
  EXPECT_EQ(Count(hex, "SDR 2081 TDI"), 20u);     // read back
  a.flow = 2;
  SvfLineList verify_only;
  ASSERT_TRUE(ProgramUserDataSVF(a, verify_only));
  EXPECT_EQ(Count(verify_only, "SDR 2080 TDI"), 0u);
  EXPECT_EQ(Count(verify_only, "SDR 2081 TDI"), 20u);
  // QV3 above 24 bits: refused; NW2 accepts it.
  const ChipType qv3("varkel_20"), nw2("nw2_400");
  // The first address that needs more than 24 bits. The flash size is raised to 256 Mbit along
  // with it, so that the refusal concerns the address width and not the capacity.
  a.start_addr = "0x1000000";
  a.chip = &qv3;
  a.flash_mbit = 256;
  SvfLineList svf;
  EXPECT_FALSE(ProgramUserDataSVF(a, svf));
  EXPECT_TRUE(msg.Contains("PRG-9011 ERROR: ProgramUserDataSVF: the data 16777216 is larger than 24 bit"));
  a.chip = &nw2;
  EXPECT_TRUE(ProgramUserDataSVF(a, svf));
}

TEST(SpiRiscvSvf, BlocksPagesAndTargetInstructions) {
  qn_test::MessageCapture msg;
  const ChipType tr7("tr7_4");
  BitConcat bitstream;
  bitstream.AddText(std::string(1000000, '0'));
  // Left empty on purpose: the erases and pages counted below then come from the bitstream alone.
  const BitConcat program;
  SpiRiscvArgs a;
  a.chip = &tr7;
  a.bitstream = &bitstream;
  a.program = &program;
  a.comments = false;
  SvfLineList svf;
  ASSERT_TRUE(ProgramSpiRISCVDaisyChain(a, svf));
  // Block erases at 0 and 0x10000, and no more.
  EXPECT_EQ(Count(svf, "SDR 40 TDI (0000001ba5) ;"), 1u);
  // After the command 1b the first address byte sent is 80, mirrored 0x01, so the address is
  // 0x010000. The bitstream's 125000 bytes reach into this second 64 KB block but not into a
  // third.
  EXPECT_EQ(Count(svf, "SDR 40 TDI (0000801ba5) ;"), 1u);
  EXPECT_EQ(Count(svf, "SDR 40 TDI"), 2u);
  // 1000000 bits / 2048 = 488.3, so 489 pages with the last one filled up.
  EXPECT_EQ(Count(svf, "SDR 2088 TDI"), 489u);
  // The device's own instructions: svfgen's HIR and TIR take care of the
  // rest of the chain.
  EXPECT_EQ(Count(svf, "SIR 8 TDI (39) ;"), 1u);
  EXPECT_EQ(Count(svf, "SIR 8 TDI (01) ;"), 2u);
  a.start_addr = "0x1000000";
  svf.clear();
  EXPECT_FALSE(ProgramSpiRISCVDaisyChain(a, svf));
  // The address is checked before anything is generated, so even the bitstream's part, whose own
  // addresses fit, is not written.
  EXPECT_TRUE(svf.empty());
  EXPECT_TRUE(msg.Contains("PRG-9011 ERROR: ProgramSpiRISCVDaisyChain: the data 16777216 is larger than 24 bit"));
}

TEST(IntelHexImage, RecordsGapsAndRefusals) {
  qn_test::TempDir dir;
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;  // as hex
    std::string start;
    std::string message;  // expected on failure ("" for none)
  };
  // In the first case the data at 0 and 1 is followed by data at 4, and the gap is filled with ff,
  // the erased state of flash. A type 04 record gives the upper 16 bits, 0x0001 << 16 plus offset
  // 0x0010 = 0x00010010; a type 02 record gives a segment, 0x1234 << 4 = 0x12340. The failing
  // cases are a missing end record, a blank line, a wrong checksum, a comment line, which fails
  // without a message, and records out of order.
  const std::vector<Case> cases = {
      {":02000000AABB99\n:01000400CC2F\n:00000001FF\n", true, "aabbffffcc", "00000000", ""},
      {":020000040001F9\n:01001000EE01\n:00000001FF\n", true, "ee", "00010010", ""},
      {":020000021234B6\n:01000000EE11\n:00000001FF\n", true, "ee", "00012340", ""},
      {":020000021234B6\n:01000000EE11\n", false, "", "", "has no end record."},
      {":02000000AABB99\n\n:01000400CC2F\n", false, "", "", "PRG-8000 ERROR: Not start with :"},
      {":02000000AABB98\n", false, "", "", "PRG-8000 ERROR: CRC check error"},
      {"# a comment\n:02000000AABB99\n", false, "", "", ""},
      {":01000400CC2F\n:02000000AABB99\n", false, "", "", "lies below the data before it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qn_test::WriteFile(dir / "p.hex", c.text);
    qn_test::MessageCapture msg;
    std::vector<uint8_t> bytes;
    std::string start;
    ASSERT_EQ(ReadIntelHexBitContent((dir / "p.hex").string(), bytes, start), c.ok);
    if (c.ok) {
      EXPECT_EQ(BytesToHexStr(bytes), c.bytes);
      EXPECT_EQ(start, c.start);
    } else if (c.message.empty()) {
      // A failure listed without a text has to be silent, so an unexpected message also fails the
      // case.
      EXPECT_TRUE(msg.lines().empty()) << msg.text();
    } else {
      EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    }
  }
}

TEST(SplitTdo, OneLine) {
  struct Case {
    std::string in, out, tdo;
  };
  // A TDO taken out moves its digits, with a newline, to the second output, and MASK becomes
  // RMASK. The keyword TDO is matched in capitals and with a space after it: the lower-case line
  // and "TDO(3C)" keep theirs. MASK is matched in either case. A TDO without a value is dropped
  // but does not count as taken.
  const std::vector<Case> cases = {
      {"SDR 8 TDI (00) TDO (3C) MASK (FF) ;", "SDR 8 TDI (00) RMASK (FF) ; ", "3C\n"},
      {"  sdr 8 tdi (00) tdo (3C) mask (ff) ;", "sdr 8 tdi (00) tdo (3C) Rmask (ff) ; ", ""},
      {"SDR 8 TDI (00) TDO(3C) ;", "SDR 8 TDI (00) TDO(3C) ; ", ""},
      // Whole words only: SMASK and RMASK stay what they are.
      {"SDR 8 TDI (00) SMASK (FF) ;", "SDR 8 TDI (00) SMASK (FF) ;", ""},
      {"SDR 8 TDI (00) RMASK (FF) ;", "SDR 8 TDI (00) RMASK (FF) ;", ""},
      {"SDR 8 TDI (00) TDO", "SDR 8 TDI (00) ", ""},
  };
  for (const Case& c : cases) {
    std::string tdo;
    bool took = false;
    EXPECT_EQ(SplitTdoLine(c.in, tdo, took), c.out) << c.in;
    EXPECT_EQ(tdo, c.tdo) << c.in;
    EXPECT_EQ(took, !c.tdo.empty()) << c.in;
  }
  // The extension is found whatever its case, and the new ending is joined without a dot or other
  // separator.
  EXPECT_EQ(ReplaceSvfExtension("board.SVF", "tdo.txt"), "boardtdo.txt");
}

}  // namespace

// ---- packed scans and streamed page runs ----

namespace {

// Repeatable pseudo-random bytes from a linear congruential generator. The unsigned product wraps
// modulo 2^32 by definition, and bits 16 to 23 are used because the lowest bits of such a
// generator repeat after short periods.
std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

// Bits as text, the highest bit of a byte first: for the byte 0xB0 = 10110000, offset 1 and n = 3
// give "011". The caller must keep offset + n within the bytes. This slow form is the reference
// for the packed code.
std::string BitsOf(const std::vector<uint8_t>& bytes, size_t offset, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const size_t b = offset + i;
    s += (bytes[b / 8] >> (7 - b % 8)) & 1 ? '1' : '0';
  }
  return s;
}

}  // namespace

TEST(ScanBits, HexAgreesWithTheBitText) {
  const auto bytes = std::make_shared<std::vector<uint8_t>>(PatternBytes(64, 7));
  // An image of a text part, a byte-aligned packed part and a packed part
  // that starts inside a byte.
  BitConcat image;
  image.AddText("1011001110011");
  image.Add(BitLine::Packed(bytes, 0, 200));
  // Offset 203 is bit 3 of byte 25, so this part cannot be copied by whole bytes. The image has 13
  // + 200 + 61 = 274 bits.
  image.Add(BitLine::Packed(bytes, 203, 61));
  const std::string image_text = image.Text();
  // Every first-bit offset of the scan, every source offset of the bytes,
  // lengths across byte and digit edges.
  for (size_t lead = 0; lead < 9; ++lead) {
    for (size_t from = 0; from < 9; ++from) {
      for (size_t n : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 64, 65, 131}) {
        ScanBits scan;
        std::string text(lead, '1');
        scan.AppendRun(true, lead);
        scan.AppendPacked(bytes->data(), from, n);
        text += BitsOf(*bytes, from, n);
        // Text after the packed bits shows that the packed append left the scan's end at the right
        // bit, also when n is 0.
        scan.AppendText("0110");
        text += "0110";
        std::string hex;
        AppendScanHex(scan, hex);
        ASSERT_EQ(scan.size(), text.size());
        ASSERT_EQ(hex, ReversedHex(text)) << "lead " << lead << " from " << from << " n " << n;
      }
    }
  }
  // Parts of the image from any position, past its end filled either way.
  for (size_t lead : {0, 3, 8}) {
    // A step of 7 shares no factor with 8, so the start moves through every position within a
    // byte. The last start, 280, lies past the image's 274 bits, where the whole scan consists of
    // fill.
    for (size_t pos = 0; pos < image.size() + 10; pos += 7) {
      for (size_t n : {1, 9, 40, 100, 300}) {
        for (bool fill : {false, true}) {
          ScanBits scan;
          scan.AppendRun(false, lead);
          scan.AppendImage(image, pos, n, fill);
          std::string text(lead, '0');
          for (size_t i = pos; i < pos + n; ++i) text += i < image_text.size() ? image_text[i] : (fill ? '1' : '0');
          std::string hex;
          AppendScanHex(scan, hex);
          ASSERT_EQ(hex, ReversedHex(text)) << "lead " << lead << " pos " << pos << " n " << n;
        }
      }
    }
  }
}

TEST(SpiStreamed, PageRunsWrittenLaterGiveTheSameLines) {
  qn_test::MessageCapture quiet;
  // Random bytes, a packed image with a text head (as a jump header comes
  // in front of the bitstream), and the same bytes as one packed line.
  const auto bytes = std::make_shared<std::vector<uint8_t>>(PatternBytes(6 * 256 + 77, 3));
  BitConcat packed, mixed;
  packed.Add(BitLine::Packed(bytes, 0, bytes->size() * 8));
  mixed.AddText("110100101");
  // With 9 text bits in front and a source offset of 5, the page edges of this image fall inside
  // bytes of the packed data.
  mixed.Add(BitLine::Packed(bytes, 5, 10000));
  struct Case {
    std::string name, chip;
    const BitConcat* image;
    std::function<void(SpiProgramArgs&)> set;
    bool verify_spi = false;
  };
  const std::vector<Case> cases = {
      {"mz5 -verify", "mz5_6", &packed, [](SpiProgramArgs& a) { a.verify = true; }},
      {"qv3 k=2 -verify", "varkel_20", &mixed, [](SpiProgramArgs& a) {
         a.skip = 2;
         a.verify = true;
       }},
      {"tr9lf0 descending", "tr9l150", &packed, [](SpiProgramArgs& a) { a.verify = true; }},
      {"nw2a400 256 Mbit", "nw2_400", &mixed, [](SpiProgramArgs& a) {
         a.flash = "W25Q256JV";
         a.flash_mbit = 256;
         a.verify = true;
       }},
      {"tr7 golden, loop polls", "tr7_4", &packed, [](SpiProgramArgs& a) {
         a.start_addr = "0x80000";
         a.enable_loop = true;
         a.verify = true;
       }},
      {"tr7 chain of 3, jtag_bench", "tr7_4", &mixed, [](SpiProgramArgs& a) {
         a.skip = 2;
         a.tool = "jtag_bench";
       }},
      {"short pages", "mz5_6", &packed, [](SpiProgramArgs& a) { a.len_mode = "short"; }},
      {"verify_spi tr7 golden", "tr7_4", &packed, [](SpiProgramArgs& a) { a.start_addr = "0x80000"; }, true},
      {"verify_spi nw2a400", "nw2_400", &packed, [](SpiProgramArgs& a) {
         a.flash = "W25Q256JV";
         a.flash_mbit = 256;
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChipType chip(c.chip);
    SpiProgramArgs a = Args(chip, *c.image);
    c.set(a);
    // Generates with the same arguments, either in full or with placeholders for the long scans.
    // The generator is local, so the placeholders must be turned into lines before it goes out of
    // scope; the returned list then has to stand by itself.
    auto run = [&](bool defer, SvfLineList& svf) {
      cfg::SvfFileGen gen;
      gen.defer_long_scans = defer;
      const bool ok = c.verify_spi ? VerifySpiDaisyChain(gen, a, svf) : GenScanChainProgramSpiSvf(gen, a, svf);
      EXPECT_TRUE(ok);
      // Has to be counted before Materialize replaces the placeholders. Without this check a
      // generator that ignored the switch would pass the comparison below trivially.
      const size_t placeholders = static_cast<size_t>(
          std::count_if(svf.begin(), svf.end(), [&](const std::string& l) { return gen.Deferred(l) != nullptr; }));
      EXPECT_EQ(placeholders > 0, defer);
      EXPECT_TRUE(gen.Materialize(svf));
    };
    SvfLineList listed, streamed;
    run(false, listed);
    run(true, streamed);
    // Guards against two lists that agree because both are nearly empty.
    EXPECT_GT(Count(listed, "SDR "), 6u);
    EXPECT_EQ(streamed, listed);
  }

  // The user data and the RISC-V image, their data held by the caller.
  const ChipType tr6("tr6_4"), tr7("tr7_4");
  for (bool defer : {false, true}) {
    SCOPED_TRACE(defer ? "streamed" : "listed");
    // Static, so that the lists from the first pass, which is the one without deferral, are still
    // there for the second to compare with. The order {false, true} of the loop matters for this
    // reason.
    static SvfLineList user_listed, riscv_listed;
    cfg::SvfFileGen gen;
    gen.defer_long_scans = defer;
    SpiUserDataArgs u;
    u.gen = &gen;
    u.chip = &tr6;
    u.data = &mixed;
    u.flash = "GD25Q80C";
    u.flow = 3;
    u.start_addr = "0x10000";
    SvfLineList user;
    ASSERT_TRUE(ProgramUserDataSVF(u, user));
    SpiRiscvArgs r;
    r.gen = &gen;
    r.chip = &tr7;
    r.bitstream = &packed;
    r.program = &mixed;
    r.verify = true;
    r.enable_loop = true;
    r.flash = "GD25Q80C";
    SvfLineList riscv;
    ASSERT_TRUE(ProgramSpiRISCVDaisyChain(r, riscv));
    // Both lists share one generator, so each must find its own placeholders there after the
    // other's run was added.
    ASSERT_TRUE(gen.Materialize(user));
    ASSERT_TRUE(gen.Materialize(riscv));
    if (!defer) {
      user_listed = user;
      riscv_listed = riscv;
    } else {
      EXPECT_EQ(user, user_listed);
      EXPECT_EQ(riscv, riscv_listed);
    }
  }
}

TEST(SpiStreamed, ARunThatCannotReachTheFlashFailsTheSameWay) {
  // QV3 two devices away: 64 KB block erases lose a '1'.  The refusal
  // comes from the first erase of the run, streamed or not, once.
  const ChipType chip("varkel_20");
  const BitConcat image = Ones(2048 * 40);
  for (bool defer : {false, true}) {
    qn_test::MessageCapture msg;
    SpiProgramArgs a = Args(chip, image);
    a.skip = 2;
    a.use_64k_erase = true;
    cfg::SvfFileGen gen;
    gen.defer_long_scans = defer;
    SvfLineList svf;
    EXPECT_FALSE(GenScanChainProgramSpiSvf(gen, a, svf));
    const auto& lines = msg.lines();
    // Exactly one message: a run that tried the erase again, or reported it once while planning
    // and once while writing, would give two.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                              return l.find("PRG-8000 ERROR: GenSpiWriteSdr: the SPI command 11011000") !=
                                     std::string::npos;
                            }),
              1)
        << msg.text();
    // No placeholder of the failed run may stay in the list, whichever way it was generated.
    EXPECT_TRUE(std::none_of(svf.begin(), svf.end(), [&](const std::string& l) { return gen.Deferred(l); }));
  }
}
