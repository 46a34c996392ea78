// Chains that hold a die of several TAPs beside another device: a
// KV9000/KV9100 die (configuration, processing-system, debug and MCU TAPs)
// or an NW2P35/NW2P55 die with its processor TAP on the chain.  Every device
// at every place reads its own IDCODE, the flash-ID step of download reads
// the target's flash, and svfgen's join of the files written for each place
// loads every device.  Each test prints the cells it ran (command x family)
// and those it skipped with the reason.
#include <cstdio>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "family_cells.h"

namespace {

using qn_test::Cells;
using qn_test::DieParts;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::Label;
using qn_test::RandomBytes;

// The NW2P processor TAP, on the chain after its die's configuration TAP.
const char* const kNw2pMcu = R"(,{"device":"mcu","idcode":"0x10300A6D","ir_length":5})";

// A die of several TAPs as it stands in a chain file, and the one entry of
// ones a -bypass list gives for all of its TAPs.
struct Wide {
  FamilyPart part;
  std::string taps;   // chain-file entries after the configuration TAP
  size_t ones;        // bits of instruction of all its TAPs
};

std::vector<Wide> WideDies() {
  std::vector<Wide> out;
  for (const FamilyPart& f : DieParts()) {
    const ChipType chip(f.device);
    if (chip.is_kv9000_group) out.push_back({f, qn_test::ProcessorTaps(f), 21});
    if (chip.is_nw2p35 || chip.is_nw2p55) out.push_back({f, kNw2pMcu, 13});
  }
  return out;
}

class ChainCells : public FamilyCells {
 protected:
  std::string ErrorLine() const {
    for (const auto& m : qn_test::FlashMessages())
      if (m.find(" ERROR: ") != std::string::npos) return m;
    return "";
  }
  std::vector<std::string> After(const std::string& head) const {
    std::vector<std::string> out;
    for (const auto& m : qn_test::FlashMessages()) {
      const size_t at = m.find(head);
      if (at == std::string::npos) continue;
      const size_t text = m.find_first_not_of(' ', at + head.size());
      out.push_back(text == std::string::npos ? std::string() : m.substr(text));
    }
    return out;
  }
  // The name read_device_id gives for the device alone on its cable.
  std::string AloneName(const std::string& devices) {
    UseUsb("{\"devices\":[" + devices + "]}");
    Fresh();
    if (Eval("read_device_id") != TCL_OK) return "";
    return Result();
  }
};

// read_device_id at both places of a chain of one part of every die and a
// die of several TAPs (a KV9000, a KV9100, an NW2P35 and an NW2P55 with its
// processor TAP), in both orders: each place names its own device, with no
// -bypass and with a -bypass that gives the wide die's TAPs as one entry of
// ones.  A -bypass that gives the wide die one TAP of 8 bits describes
// another chain than the cable's: the place then names its own device or
// the command fails with an error line, never with another device's name.
TEST_F(ChainCells, DeviceIdAtEachPlaceBesideADieOfSeveralTaps) {
  Cells cells("read_device_id -total 2 -level 1|2 beside a die of several TAPs");
  const std::vector<Wide> wides = WideDies();
  ASSERT_GE(wides.size(), 4u);
  for (const FamilyPart& f : DieParts()) {
    const std::string own = qn_test::PartDevices(f);
    const std::string own_name = AloneName(own);
    ASSERT_FALSE(own_name.empty()) << Label(f) << ": " << Messages();
    const size_t own_ones = ChipType(f.device).is_kv9000_group ? 21 : 8;
    for (const Wide& w : wides) {
      const std::string wide = R"({"device":")" + w.part.device + "\"}" + w.taps;
      const std::string wide_name = AloneName(wide);
      ASSERT_FALSE(wide_name.empty()) << Label(w.part) << ": " << Messages();
      for (const bool wide_first : {true, false}) {
        const std::string label = Label(f) + (wide_first ? " behind " : " before ") + w.part.device;
        SCOPED_TRACE(label);
        UseUsb("{\"devices\":[" + (wide_first ? wide + "," + own : own + "," + wide) + "]}");
        const std::string names[2] = {wide_first ? wide_name : own_name, wide_first ? own_name : wide_name};
        const std::string ones_own(own_ones, '1'), ones_wide(w.ones, '1');
        const std::string right = wide_first ? ones_wide + "_" + ones_own : ones_own + "_" + ones_wide;
        const std::string narrow = wide_first ? "11111111_" + ones_own : ones_own + "_11111111";
        bool ran = true;
        for (const int level : {1, 2}) {
          const struct {
            std::string bypass;
            bool cable_chain;  // the list describes the chain on the cable
          } givens[] = {{"", true}, {right, true}, {narrow, false}};
          for (const auto& g : givens) {
            SCOPED_TRACE("level " + std::to_string(level) + (g.bypass.empty() ? "" : " -bypass " + g.bypass));
            Fresh();
            const int rc = Eval("read_device_id -total 2 -level " + std::to_string(level) +
                                (g.bypass.empty() ? "" : " -bypass " + g.bypass));
            if (!g.cable_chain) {
              if (rc == TCL_OK) {
                EXPECT_EQ(Result(), names[level - 1]) << "another device's name: " << Messages();
              } else {
                EXPECT_NE(ErrorLine(), "") << "failed without an error line: " << Messages();
              }
              continue;
            }
            EXPECT_EQ(rc, TCL_OK) << Messages();
            if (rc == TCL_OK) EXPECT_EQ(Result(), names[level - 1]) << Messages();
            ran = ran && rc == TCL_OK && Result() == names[level - 1];
          }
        }
        if (ran) cells.Ran(label);
      }
    }
  }
  EXPECT_GT(cells.ran(), 60u);
}

// The flash-ID step of download's flash roads (the online device, the
// flash's JEDEC ID at two speeds) for one part of every die with a flash
// behind its bridge, at each place of a chain with a KV9000 or a KV9100
// beside it whose flash has another ID, with no -bypass and with one that
// gives the KV9000/KV9100's four TAPs as one entry of ones: the step asks
// the target, reads its flash's ID and takes no read risk, and the road
// reads the target's bytes.
TEST_F(ChainCells, FlashIdStepBesideAKv9Die) {
  Cells cells("download -mode rdbk_spi (flash-ID step) beside a KV9000/KV9100");
  const std::string held = RandomBytes(0x100, 23);
  qn_test::WriteFile(dir_ / "held.img", held);
  auto db = cfg::ConfigChipIDCode::Instance();
  for (const Wide& w : WideDies()) {
    if (w.ones != 21) continue;
    const std::string beside =
        R"({"device":")" + w.part.device + R"(","flash":{"jedec_id":"0xEF4018"}})" + w.taps;
    for (const FamilyPart& f : DieParts()) {
      const std::string target = R"({"device":")" + f.device + R"(","flash":{"jedec_id":"0xC84016","image":")" +
                                 (dir_ / "held.img").string() + "\"}}" + qn_test::ProcessorTaps(f);
      const size_t target_ones = ChipType(f.device).is_kv9000_group ? 21 : 8;
      for (const int level : {1, 2}) {
        const std::string label = Label(f) + (level == 1 ? " before " : " behind ") + w.part.device;
        SCOPED_TRACE(label);
        UseUsb("{\"devices\":[" + (level == 1 ? target + "," + beside : beside + "," + target) + "]}");
        const size_t me = level == 1 ? 0 : 4;  // the KV9000/KV9100 brings four TAPs
        if (!chain_.bridge(me)) {
          cells.Skipped(label, "no SPI flash behind a JTAG-to-SPI bridge on this part");
          continue;
        }
        const std::string own = db->GetNamesByIdcode(chain_.devices()[me].idcode, false);
        const std::string ones_target(target_ones, '1'), ones_kv9(21, '1');
        const std::string bypass = level == 1 ? ones_target + "_" + ones_kv9 : ones_kv9 + "_" + ones_target;
        bool ran = true;
        for (const std::string& given : {std::string(), " -bypass " + bypass}) {
          SCOPED_TRACE(given.empty() ? "no -bypass" : given);
          Fresh();
          std::remove((dir_ / "r.bin").c_str());
          const int rc = Eval("download -mode rdbk_spi -start_addr 0x10 -data_length 16 -rdbk r.bin -total_dev 2"
                              " -cur_dev " + std::to_string(level) + given);
          const std::string error = ErrorLine();
          if (rc != TCL_OK && error.find("cannot be reached: ") != std::string::npos) {
            cells.Skipped(label, "refused: " + error.substr(error.find("cannot be reached: ") + 19));
            ran = false;
            break;
          }
          EXPECT_EQ(rc, TCL_OK) << Messages();
          const std::vector<std::string> online = After("Online device is: ");
          EXPECT_FALSE(online.empty()) << Messages();
          for (const std::string& name : online) EXPECT_EQ(name, own) << "the flash-ID step named another device";
          const std::vector<std::string> ids = After("SPI Flash ID is: ");
          EXPECT_FALSE(ids.empty()) << Messages();
          for (const std::string& id : ids) EXPECT_EQ(id, "C8") << Messages();
          EXPECT_TRUE(After("Detect risk").empty()) << Messages();
          EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == held.substr(0x10, 16)) << "not the target's bytes";
          ran = ran && rc == TCL_OK && After("Detect risk").empty() &&
                qn_test::ReadFile(dir_ / "r.bin") == held.substr(0x10, 16);
        }
        if (ran) cells.Ran(label);
      }
    }
  }
  EXPECT_GE(cells.ran(), 8u);
}

// The SRAM SVF of each device of a chain of a TR6 and an NW2P35/NW2P55 die
// whose processor TAP is on the chain (in both orders), each file written
// for its place (the die's given its two TAPs as one entry of 13 ones, the
// TR6's with no -bypass, or with one that gives the die's TAPs), joined by
// svfgen -merge in either order of the files and played by program_svf:
// both devices end in DONE.
TEST_F(ChainCells, MergedSvfOfAChainWithAnNw2pDieLoadsEveryDevice) {
  Cells cells("svfgen prog_sram x2 + svfgen -merge + program_svf, NW2P die with its processor TAP");
  WriteBit("tr6_4", "tr6.bit");
  const std::string tr6 = R"({"device":"tr6_4"})";
  for (const Wide& w : WideDies()) {
    if (w.ones != 13) continue;
    const FamilyPart& f = w.part;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    const std::string die = R"({"device":")" + f.device + "\"}" + w.taps;
    const std::string ones(13, '1');
    bool ran = true;
    for (const bool die_first : {true, false}) {
      const int tr6_level = die_first ? 2 : 1, die_level = die_first ? 1 : 2;
      const std::string die_bypass = die_first ? ones + "_11111111" : "11111111_" + ones;
      for (const bool tr6_knows : {false, true}) {
        for (const bool tr6_file_first : {true, false}) {
          SCOPED_TRACE(std::string(die_first ? "the die first" : "the TR6 first") +
                       (tr6_knows ? ", the TR6's file given the die's TAPs" : "") +
                       (tr6_file_first ? ", merged TR6 file first" : ", merged die file first"));
          UseUsb("{\"devices\":[" + (die_first ? die + "," + tr6 : tr6 + "," + die) + "]}");
          const size_t tr6_index = die_first ? 2 : 0, die_index = die_first ? 0 : 1;
          Fresh();
          ASSERT_EQ(Eval("svfgen -scan_mode prog_sram -bit tr6.bit -svf a.svf -total 2 -level " +
                         std::to_string(tr6_level) + (tr6_knows ? " -bypass " + die_bypass : "")),
                    TCL_OK)
              << Messages();
          ASSERT_EQ(Eval("svfgen -scan_mode prog_sram -bit x.bit -svf b.svf -total 2 -level " +
                         std::to_string(die_level) + " -bypass " + die_bypass),
                    TCL_OK)
              << Messages();
          ASSERT_EQ(Eval(std::string("svfgen -merge {") + (tr6_file_first ? "a.svf b.svf" : "b.svf a.svf") +
                         "} -svf m.svf"),
                    TCL_OK)
              << Messages();
          Fresh();
          EXPECT_EQ(Eval("program_svf -svf m.svf"), TCL_OK) << Messages();
          EXPECT_TRUE(chain_.done(tr6_index)) << "the TR6 is not configured";
          EXPECT_TRUE(chain_.done(die_index)) << "the die is not configured";
          ran = ran && chain_.done(tr6_index) && chain_.done(die_index);
        }
      }
    }
    if (ran) cells.Ran(Label(f));
  }
  EXPECT_GE(cells.ran(), 2u);
}

}  // namespace
