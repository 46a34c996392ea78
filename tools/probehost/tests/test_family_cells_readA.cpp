// bit_to_vec's chain positions on every die: the vectors of a device in
// the middle of a chain of three, written to a file and played by the
// tool's own player, load that device alone; the chain's own scan in
// mid-chain reads it.  Each test prints the cells it ran (command x
// family) and those it skipped with the reason.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "family_cells.h"
#include "sim_bit.h"

namespace {

namespace fs = std::filesystem;

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (const unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// The bit file of WriteSramBit in its text form: the older families' records
// one line each ('0'/'1', most significant bit first) after the header, the
// newer families' words one 32-character line each.  False: probehost holds
// no configuration model of the device.
bool WriteSramBas(const qn_test::FamilyPart& f, const fs::path& file) {
  probehost::JtagChain probe;
  probe.SetSingle(f.device);
  std::string text;
  if (probe.config(0)) {
    simbit::BurstSpec spec;
    spec.device = f.device;
    spec.idcode = probe.config(0)->idcode();
    spec.frame_bits = probe.config(0)->geometry().frame_bits;
    spec.frames = probe.config(0)->geometry().frames;
    spec.seed = 1;
    std::string data;
    text = "#Architecture: " + f.device + "\n";
    for (const std::string& r : simbit::BurstRecords(spec)) {
      std::string line;
      for (const unsigned char c : r)
        for (int b = 7; b >= 0; --b) line.push_back((c >> b) & 1u ? '1' : '0');
      text += line + "\n";
    }
  } else if (probe.nw(0)) {
    bitw::WordStream w;
    w.Fill(2).Sync().Idcode(probe.nw(0)->idcode()).Reg(11, {0}).Asr(0)
        .Frames({bitw::PatternFrame(1, probe.nw(0)->words_per_frame()),
                 bitw::PatternFrame(2, probe.nw(0)->words_per_frame())},
                2)
        .Cmd(5);
    text = bitw::EncodeBas({"#Package: " + f.part}, w.words());
  } else {
    return false;
  }
  bitw::WriteBytes(file, text);
  return true;
}
using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

// The device X in the middle of [tr6_4, X, tr6_4] (X with its own TAPs on
// a KV9000 or KV9100 part): bit_to_vec writes its
// load for position 2 of 3 (older families under jtag_burst, the NW class
// under its own jtag road), and the file played by "program -mode jtag
// -input" leaves X, and X alone, in DONE.
TEST_F(FamilyCells, VectorFileOfTheMiddleOfAChainLoadsThatDeviceAlone) {
  Cells cells("bit_to_vec -total_dev 3 -cur_dev 2 -vec + program -mode jtag -input"),
      rdbk("bit_to_vec -m x_rdbk -total_dev 3 -cur_dev 2 -vec + program -mode jtag -input");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    const bool nw = chip.is_nw2a100 || chip.is_nw_group || chip.is_kv7000_group || chip.is_kv9000_group;
    // The part's own chain (a KV9000 or KV9100 part with its processing-
    // system, debug and MCU TAPs, one device of the chain place) between two
    // TR6 parts.
    const std::string own = qn_test::PartChain(f);
    const std::string inner = own.substr(own.find('[') + 1, own.rfind(']') - own.find('[') - 1);
    const std::string chain = R"({"devices":[{"device":"tr6_4"},)" + inner + R"(,{"device":"tr6_4"}]})";
    UseUsb(chain);
    if (!WriteSramBit(f, "x.bit")) {
      for (Cells* c : {&cells, &rdbk}) c->Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    // The chain scan the NW class's generators read their padding from (a
    // KV9000 or KV9100 part's MCU TAP among it), made by a download at the
    // same place, whatever chain an earlier scan of this process found.
    Fresh();
    EXPECT_EQ(Eval("download -bit x.bit -total_dev 3 -cur_dev 2"), TCL_OK) << Messages();
    UseUsb(chain);
    Fresh();
    fs::remove(dir_ / "x.vec");
    const std::string mode = nw ? "jtag" : "jtag_burst";
    ASSERT_EQ(Eval("bit_to_vec -bit x.bit -chip " + f.part + " -m " + mode +
                   " -total_dev 3 -cur_dev 2 -vec x.vec -progress_off"),
              TCL_OK)
        << Messages();
    ASSERT_TRUE(fs::exists(dir_ / "x.vec"));
    EXPECT_FALSE(chain_.done(1));
    Fresh();
    EXPECT_EQ(Eval("program -mode jtag -input x.vec -spd 4"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(1)) << Messages();
    EXPECT_FALSE(chain_.done(0));
    EXPECT_FALSE(chain_.done(chip.is_kv9000_group ? 5 : 2));
    cells.Ran(Label(f));
    if (!nw) {
      rdbk.Skipped(Label(f),
                   "refused on the older families: the chain place is read by jtag_burst alone "
                   "(ChainPlaceInAModeOfALoneDeviceIsRefused)");
      continue;
    }
    // The NW class's read-back at the same place: it passes on the device
    // just loaded and fails for another bit file.
    ASSERT_TRUE(WriteSramBit(f, "other.bit", 7));
    for (const char* bit : {"x.bit", "other.bit"}) {
      SCOPED_TRACE(bit);
      Fresh();
      fs::remove(dir_ / "r.vec");
      ASSERT_EQ(Eval(std::string("bit_to_vec -bit ") + bit + " -chip " + f.part +
                     " -m x_rdbk -total_dev 3 -cur_dev 2 -vec r.vec -progress_off"),
                TCL_OK)
          << Messages();
      Fresh();
      EXPECT_EQ(Eval("program -mode jtag -input r.vec -spd 4"), bit == std::string("x.bit") ? TCL_OK : TCL_ERROR)
          << Messages();
    }
    rdbk.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// A chain place the chain does not hold, or a bypass list that does not
// describe the chain, is refused by every road of bit_to_vec with its
// reason and no vector file; before, the older families' burst road wrote
// the load of a lone device (which leaves a device in a chain unloaded)
// and the NW class's road did so for place 0.
TEST_F(FamilyCells, ChainPlacesOutsideTheChainAreRefusedOnEveryRoad) {
  struct Case {
    const char* options;
    const char* said;  // the message after "ERROR: "
    bool nw_road;      // the NW class's road reads this case (it takes no -bypass)
  };
  const Case kCases[] = {
      {"-total_dev 2 -cur_dev 3", "total_dev less than cur_dev", true},
      {"-total_dev 0 -cur_dev 1", "total_dev less than cur_dev", true},
      {"-total_dev 3 -cur_dev 0", "bit_to_vec: -cur_dev 0: out of range 1 to 3", true},
      {"-total_dev 3 -cur_dev 3 -bypass 11111111_11111111",
       "bit_to_vec: -bypass 11111111_11111111: names 2 devices for -total_dev 3", false},
      {"-total_dev 2 -cur_dev 2 -bypass 11111111_11111111_1111",
       "bit_to_vec: -bypass 11111111_11111111_1111: names 3 devices for -total_dev 2", false},
      {"-total_dev 3 -cur_dev 2 -bypass 1111x111_11111111_1111",
       "bit_to_vec: -bypass 1111x111_11111111_1111: each device's instruction is a run of '0' and '1' characters, "
       "joined by '_'",
       false},
      {"-total_dev 3 -cur_dev 2 -bypass 11111111__1111",
       "bit_to_vec: -bypass 11111111__1111: each device's instruction is a run of '0' and '1' characters, joined by "
       "'_'",
       false},
  };
  Cells cells("bit_to_vec -total_dev/-cur_dev/-bypass outside the chain");
  // The burst road (jtag_burst, and jtag on an MZ5), a TR9 with its guard
  // words, and the NW class's own road.
  for (const char* device : {"tr6_4", "mz5_6", "tr9l25", "nw2_100"}) {
    const FamilyPart f{DeviceTable::Instance().Find(DeviceTable::Instance().GetDefaultPartName(device))->family_name,
                       device, DeviceTable::Instance().GetDefaultPartName(device)};
    SCOPED_TRACE(device);
    const bool nw = ChipType(device).is_nw2a100;
    UseUsb(R"({"devices":[{"device":"tr6_4"},{"device":")" + f.device + R"("},{"device":"tr6_4"}]})");
    ASSERT_TRUE(WriteSramBit(f, "x.bit"));
    const std::string mode = nw ? "jtag" : ChipType(device).is_mz5 ? "jtag" : "jtag_burst";
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.options);
      if (nw && !c.nw_road) continue;
      Fresh();
      fs::remove(dir_ / "x.vec");
      EXPECT_EQ(Eval("bit_to_vec -bit x.bit -chip " + f.part + " -m " + mode + " " + c.options +
                     " -vec x.vec -progress_off"),
                TCL_ERROR)
          << Messages();
      EXPECT_TRUE(Printed(std::string(c.said[0] == 'b' ? "PRG-8001" : "PRG-8000") + " ERROR: " + c.said))
          << Messages();
      EXPECT_FALSE(fs::exists(dir_ / "x.vec"));
    }
    // The place the chain holds, with its own bypass list, is taken.
    Fresh();
    EXPECT_EQ(Eval("bit_to_vec -bit x.bit -chip " + f.part + " -m " + mode +
                   " -total_dev 3 -cur_dev 3 -bypass 11111111_11111111_11111111 -vec x.vec -progress_off"),
              TCL_OK)
        << Messages();
    EXPECT_TRUE(fs::exists(dir_ / "x.vec"));
    cells.Ran(Label(f));
  }
}

// The SRAM load SVF that svfgen writes for every die, turned into vectors
// by "bit_to_vec -svf" (the engine's rendering, two lines a clock) and
// played by "program -mode jtag -input": the device ends in DONE.
TEST_F(FamilyCells, VectorFileOfTheLoadSvfPlaysToDone) {
  Cells cells("svfgen -scan_mode prog_sram + bit_to_vec -svf -vec + program -mode jtag -input");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    // The part's own chain: a KV9000 or KV9100 with its processor TAPs.
    UseUsb(qn_test::PartChain(f));
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    Fresh();
    ASSERT_EQ(Eval("svfgen -scan_mode prog_sram -bit x.bit -svf load.svf"), TCL_OK) << Messages();
    fs::remove(dir_ / "s.vec");
    Fresh();
    ASSERT_EQ(Eval("bit_to_vec -svf load.svf -vec s.vec -progress_off"), TCL_OK) << Messages();
    EXPECT_FALSE(chain_.done(0));
    Fresh();
    EXPECT_EQ(Eval("program -mode jtag -input s.vec -spd 4"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(0)) << Messages();
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// The read-back vectors of both read-back modes, written to a file and
// played by "program -mode jtag -input" on a device loaded with the bit
// file: they pass, and the vectors of another bit file fail, on every die
// whose family takes the mode.
TEST_F(FamilyCells, ReadBackVectorFilesPassOnTheLoadedDeviceOnly) {
  Cells jtag_rdbk("bit_to_vec -m jtag_rdbk -vec + program -mode jtag -input"),
      x_rdbk("bit_to_vec -m x_rdbk -vec + program -mode jtag -input");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    // The part's own chain: a KV9000 or KV9100 with its processor TAPs.
    UseUsb(qn_test::PartChain(f));
    if (!WriteSramBit(f, "x.bit") || !WriteSramBit(f, "other.bit", 7)) {
      for (Cells* c : {&jtag_rdbk, &x_rdbk}) c->Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Messages();
    for (Cells* c : {&jtag_rdbk, &x_rdbk}) {
      const std::string mode = c == &jtag_rdbk ? "jtag_rdbk" : "x_rdbk";
      SCOPED_TRACE(mode);
      int rc[2] = {-1, -1};
      for (int i = 0; i < 2; ++i) {
        const std::string bit = i == 0 ? "x.bit" : "other.bit";
        fs::remove(dir_ / "r.vec");
        Fresh();
        const int made = Eval("bit_to_vec -bit " + bit + " -chip " + f.part + " -m " + mode + " -vec r.vec -progress_off");
        if (made != TCL_OK) {
          rc[i] = -2;
          break;
        }
        Fresh();
        rc[i] = Eval("program -mode jtag -input r.vec -spd 4");
        if (i == 0) EXPECT_EQ(rc[i], TCL_OK) << Messages();
      }
      if (rc[0] == -2) {
        // Refused for the family: with a catalogued error, and no file.
        EXPECT_FALSE(fs::exists(dir_ / "r.vec"));
        EXPECT_NE(Messages().find(" ERROR: "), std::string::npos) << Messages();
        std::string said;
        for (const auto& m : qn_test::FlashMessages())
          if (m.find(" ERROR: ") != std::string::npos && said.empty()) said = m.substr(m.find(" ERROR: ") + 8);
        c->Skipped(Label(f), "refused: " + said);
        continue;
      }
      EXPECT_EQ(rc[1], TCL_ERROR) << "the vectors of another bit file pass";
      c->Ran(Label(f));
    }
  }
  EXPECT_GT(x_rdbk.ran(), 5u);
}

// A bitstream given as text (-bas) loads the device as its .bit does: the
// older families through the frame walk of the default mode, the NW class
// through its own road; the vector file plays to DONE.
TEST_F(FamilyCells, TextBitstreamInputLoadsEveryDie) {
  Cells cells("bit_to_vec -bas -vec + program -mode jtag -input");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBas(f, dir_ / "x.bas")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    // The vectors follow the chain the last chain scan found (a KV9000 or
    // KV9100 part's MCU TAP among them): a download on the part's chain
    // scans it first.
    UseUsb(qn_test::PartChain(f));
    ASSERT_TRUE(WriteSramBit(f, "x.bit"));
    ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Messages();
    UseUsb(qn_test::PartChain(f));
    fs::remove(dir_ / "x.vec");
    Fresh();
    ASSERT_EQ(Eval("bit_to_vec -bas x.bas -chip " + f.part + " -vec x.vec -progress_off"), TCL_OK) << Messages();
    Fresh();
    EXPECT_EQ(Eval("program -mode jtag -input x.vec -spd 4"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(0)) << Messages();
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// On the older families only jtag_burst pads its vectors for the devices
// around the target; every other mode writes a device alone on the cable.
// Given a chain place, those modes are refused with the reason and no file:
// before, "-m jtag -total_dev 3 -cur_dev 2" wrote vectors that played
// without a mismatch in the chain and loaded nothing.  The NW class's road
// pads every mode (the middle-of-chain cells above).
TEST_F(FamilyCells, ChainPlaceInAModeOfALoneDeviceIsRefused) {
  Cells cells("bit_to_vec -m <mode> -total_dev/-cur_dev, older families");
  const char* const kModes[] = {"jtag", "x_rdbk", "jtag_rdbk", "verify_spi", "program_spi", "pcm", "scm"};
  const char* const kPlaces[] = {"-total_dev 3 -cur_dev 2", "-total_dev 2 -cur_dev 1"};
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    if (!chip.is_qv3 && !chip.is_tr6 && !chip.is_tr7 && !chip.is_tr8 && !chip.is_tr9 && !chip.is_kv4030 &&
        !chip.is_mz5)
      continue;
    SCOPED_TRACE(Label(f));
    const std::string chain =
        R"({"devices":[{"device":"tr6_4"},{"device":")" + f.device + R"("},{"device":"tr6_4"}]})";
    UseUsb(chain);
    ASSERT_TRUE(WriteSramBit(f, "x.bit"));
    for (const char* mode : kModes) {
      // An MZ5 takes mode jtag as jtag_burst, which pads for the chain.
      if (chip.is_mz5 && std::string(mode) == "jtag") continue;
      for (const char* place : kPlaces) {
        SCOPED_TRACE(std::string(mode) + " " + place);
        Fresh();
        fs::remove(dir_ / "x.vec");
        EXPECT_EQ(Eval("bit_to_vec -bit x.bit -chip " + f.part + " -m " + mode + " " + place +
                       " -vec x.vec -progress_off"),
                  TCL_ERROR);
        EXPECT_TRUE(Printed(std::string("PRG-8001 ERROR: bit_to_vec: ") + place + ": mode " + mode +
                            " writes the vectors of a device alone on the cable; a device in a chain takes mode "
                            "jtag_burst, or download with its chain position."))
            << Messages();
        EXPECT_FALSE(fs::exists(dir_ / "x.vec"));
      }
    }
    // A device alone, said so, is taken.
    Fresh();
    EXPECT_EQ(Eval("bit_to_vec -bit x.bit -chip " + f.part + " -m x_rdbk -total_dev 1 -cur_dev 1 -vec x.vec -progress_off"),
              TCL_OK)
        << Messages();
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// The SRAM load SVF that svfgen writes for the middle of a chain of three,
// played by program_svf and, turned into vectors by "bit_to_vec -svf", by
// "program -mode jtag -input": the interpreter's header and trailer scans
// bring the device in the middle, and it alone, to DONE.
TEST_F(FamilyCells, LoadSvfOfTheMiddleOfAChainPlaysOnBothPlayers) {
  Cells svf("svfgen -level 2 -total 3 + program_svf"), vec("svfgen -level 2 -total 3 + bit_to_vec -svf + program");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    const std::string chain =
        R"({"devices":[{"device":"tr6_4"},)" + qn_test::PartDevices(f) + R"(,{"device":"tr6_4"}]})";
    UseUsb(chain);
    if (!WriteSramBit(f, "x.bit")) {
      for (Cells* c : {&svf, &vec}) c->Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    Fresh();
    ASSERT_EQ(Eval("svfgen -scan_mode prog_sram -level 2 -total 3 -bit x.bit -svf m.svf"), TCL_OK) << Messages();
    Fresh();
    EXPECT_EQ(Eval("program_svf -svf m.svf"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(1)) << Messages();
    EXPECT_FALSE(chain_.done(0));
    EXPECT_FALSE(chain_.done(2));
    svf.Ran(Label(f));
    UseUsb(chain);
    Fresh();
    fs::remove(dir_ / "m.vec");
    ASSERT_EQ(Eval("bit_to_vec -svf m.svf -vec m.vec -progress_off"), TCL_OK) << Messages();
    Fresh();
    EXPECT_EQ(Eval("program -mode jtag -input m.vec -spd 4"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(1)) << Messages();
    EXPECT_FALSE(chain_.done(0));
    EXPECT_FALSE(chain_.done(2));
    vec.Ran(Label(f));
  }
  EXPECT_GT(svf.ran(), 5u);
}

// gen_tandem_bit's stream of both stages, with the die's own IDCODE, is
// taken by download on every die of the newer families: the packets, their
// CRC words and the start command bring the device to DONE.  CTRL2 keeps
// bit 10 set, so that an NW2P35 or NW2P55 part keeps its MCU off the chain
// after configuration (probehost models no MCU TAP).
TEST_F(FamilyCells, TandemStreamOfBothStagesLoadsEveryNewerDie) {
  Cells cells("gen_tandem_bit -stage 1|2 + download -bin");
  qn_test::WriteFile(dir_ / "a.txt", "1234\n10 = 55\n");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    UseUsb(qn_test::PartChain(f));
    if (chain_.config(0)) {
      cells.Skipped(Label(f), "the tandem stream is a packet stream with AXIS writes; this family loads record streams");
      continue;
    }
    if (!chain_.nw(0)) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    char cfg[96];
    std::snprintf(cfg, sizeof cfg, "IDCODE = %08X\nCTRL2 = 00F81C00\n", chain_.nw(0)->idcode());
    qn_test::WriteFile(dir_ / "c.txt", cfg);
    for (const char* stage : {"1", "2"}) {
      SCOPED_TRACE(stage);
      Fresh();
      ASSERT_EQ(Eval(std::string("gen_tandem_bit -cfg c.txt -axis a.txt -bin t.bin -stage ") + stage), TCL_OK)
          << Messages();
      UseUsb(qn_test::PartChain(f));
      Fresh();
      EXPECT_EQ(Eval("download -bin t.bin -chip " + f.part), TCL_OK) << Messages();
      EXPECT_TRUE(chain_.done(0));
    }
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// A newer-family stream that ends inside a packet (a header after the start
// command whose words the file does not hold) is said to be truncated by
// the bitstream checks the NW class's roads run first; the command then
// fails and leaves no vector file, and download plays nothing.  Before,
// download went on to DONE with TCL_OK after the ERROR line, and so did
// bit_to_vec -m pcmx8 on a KV7000 part.
TEST_F(FamilyCells, AnErrorOfTheNewerFamiliesChecksFailsTheCommand) {
  struct Case {
    const char* device;
    const char* line;
    const char* file;  // the vector file the line names, or ""
  };
  const Case kCases[] = {
      {"nw2_35p", "download -bit t.bit", ""},         // the CTRL2 check of an NW2P35 part
      {"nw2_50p", "download -bit t.bit", ""},         // and of an NW2P55 part
      {"nw3_106", "download -bit t.bit", ""},         // the register-pair check of a KV7000 part
      {"nw3_106", "bit_to_vec -bit t.bit -m pcmx8 -vec p.vec", "p.vec"},  // its AXIS check
  };
  Cells cells("an ERROR line of the newer families' bitstream checks");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.device) + ": " + c.line);
    const FamilyPart f{DeviceTable::Instance().Find(DeviceTable::Instance().GetDefaultPartName(c.device))->family_name,
                       c.device, DeviceTable::Instance().GetDefaultPartName(c.device)};
    UseUsb(qn_test::PartChain(f));
    ASSERT_NE(chain_.nw(0), nullptr);
    bitw::WordStream s;
    s.Fill(2).Sync().Idcode(chain_.nw(0)->idcode()).Reg(11, {0}).Asr(0)
        .Frames({bitw::PatternFrame(1, chain_.nw(0)->words_per_frame()),
                 bitw::PatternFrame(2, chain_.nw(0)->words_per_frame())},
                2)
        .Cmd(5);
    std::vector<uint32_t> words = s.words();
    words.push_back(0x80000000u);
    words.push_back(0xA0000FFFu);  // a packet of 4095 words, none of them in the file
    bitw::WriteBytes(dir_ / "t.bit", bitw::EncodeBit({"#Package: " + f.part}, words));
    if (*c.file) fs::remove(dir_ / c.file);
    Fresh();
    EXPECT_EQ(Eval(c.line), TCL_ERROR) << Messages();
    EXPECT_TRUE(Printed("PRG-8000 ERROR: ParseBitFile: t.bit ends inside a packet, the file is truncated."))
        << Messages();
    EXPECT_FALSE(chain_.done(0));
    if (*c.file) EXPECT_FALSE(fs::exists(dir_ / c.file));
    cells.Ran(Label(f) + ": " + c.line);
  }
}

// The program log of a load for the middle of a chain of three, exported
// as SVF (debug_mode ON, export_program_log) and played by program_svf:
// the device in the middle, and it alone, ends in DONE.
TEST_F(FamilyCells, ExportedProgramLogOfAMiddleLoadPlaysToDone) {
  Cells cells("debug_mode ON + bit_to_vec -total_dev 3 -cur_dev 2 + export_program_log + program_svf");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    const bool nw = chip.is_nw2a100 || chip.is_nw_group || chip.is_kv7000_group || chip.is_kv9000_group;
    const std::string own = qn_test::PartChain(f);
    const std::string inner = own.substr(own.find('[') + 1, own.rfind(']') - own.find('[') - 1);
    const std::string chain = R"({"devices":[{"device":"tr6_4"},)" + inner + R"(,{"device":"tr6_4"}]})";
    UseUsb(chain);
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    // The chain scan of a download at the same place (see above).
    Fresh();
    EXPECT_EQ(Eval("download -bit x.bit -total_dev 3 -cur_dev 2"), TCL_OK) << Messages();
    UseUsb(chain);
    Fresh();
    fs::remove(dir_ / "log.svf");
    ASSERT_EQ(Eval("debug_mode ON"), TCL_OK);
    const int made = Eval("bit_to_vec -bit x.bit -chip " + f.part + " -m " + (nw ? "jtag" : "jtag_burst") +
                          " -total_dev 3 -cur_dev 2");
    const int exported = Eval("export_program_log -svf log.svf");
    Eval("debug_mode OFF");
    ASSERT_EQ(made, TCL_OK) << Messages();
    ASSERT_EQ(exported, TCL_OK) << Messages();
    Fresh();
    EXPECT_EQ(Eval("program_svf -svf log.svf"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(1)) << Messages();
    EXPECT_FALSE(chain_.done(0));
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// A bit file of the flash families whose feature code fails its CRC, and
// one with no feature code line at all: the flash road and bit_to_bin put
// the same row in front of the image (the family's default one, with
// PRG-5008, for the damaged code; none without a line), so that the flash
// holds bit_to_bin's image.  Before, bit_to_bin put the TR6 part's row in
// front of the image of every part without a TR7 package name, and the
// flash road put the default row in front of an image whose header had no
// feature code (bit_to_bin and the flash SVF put none).
TEST_F(FamilyCells, DamagedOrMissingFeatureCodeGivesTheFlashAndTheBinTheSameRow) {
  struct Case {
    const char* name;
    std::vector<std::string> header;
    const char* message;  // reported by both roads, or empty
  };
  // 128 bits of row and a CRC that does not belong to them.
  const Case cases[] = {{"damaged feature code", {"#Feature code: " + std::string(32, 'A') + "0000"}, "PRG-5008"},
                        {"no feature code line", {}, ""}};
  Cells cells("bit_to_bin + download -mode program_spi, damaged or missing feature code");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(","flash":{"size":"0x400000","status1":"0x00"}}]})");
    if (!chain_.config(0)) {
      cells.Skipped(Label(f), "the newer families' images carry no feature row");
      continue;
    }
    if (!chain_.bridge(0)) {
      cells.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    if (chip.is_qv3) {
      // A QV3 image carries no feature row: neither the flash road nor
      // bit_to_bin reads the header's code, damaged or not.
      cells.Skipped(Label(f), "a QV3 image carries no feature row, its header's code is not read");
      continue;
    }
    simbit::BurstSpec spec;
    spec.device = f.device;
    spec.part = f.part;
    spec.idcode = chain_.config(0)->idcode();
    spec.frame_bits = chain_.config(0)->geometry().frame_bits;
    spec.frames = chain_.config(0)->geometry().frames;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string error;
      ASSERT_TRUE(simbit::WriteFileAtomic((dir_ / "x.bit").string(), simbit::BurstBit(spec, c.header), error))
          << error;
      UseUsb(R"({"devices":[{"device":")" + f.device + R"(","flash":{"size":"0x400000","status1":"0x00"}}]})");
      Fresh();
      fs::remove(dir_ / "x.bin");
      ASSERT_EQ(Eval("bit_to_bin -bit x.bit -bin x.bin"), TCL_OK) << Messages();
      if (*c.message) {
        EXPECT_TRUE(Reported(c.message)) << Messages();
      }
      const std::string image = qn_test::ReadFile(dir_ / "x.bin");
      ASSERT_GT(image.size(), 64u);
      Fresh();
      ASSERT_EQ(Eval("download -bit x.bit -mode program_spi -v"), TCL_OK) << Messages();
      if (*c.message) {
        EXPECT_TRUE(Reported(c.message)) << Messages();
      }
      const std::string flash = Flash(image.size());
      EXPECT_EQ(Hex(flash.substr(0, 16)), Hex(image.substr(0, 16)));
      EXPECT_TRUE(flash == image);
      cells.Ran(Label(f) + ": " + c.name);
    }
  }
  EXPECT_GT(cells.ran(), 10u);
}

}  // namespace
