// Register, sensor and eFuse commands of every family at each place of a
// chain of two: the device alone, first of [X, tr6_4] and second of
// [tr6_4, X].  A command that takes a chain position gives at each place
// what it gives for the device alone (the same result code, the same value,
// the same register of the model changed); a refusal is the same refusal.
// Each test prints the cells it ran (command x family) and those it skipped
// with the reason.
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "commands/device/chain_scan.h"
#include "commands/regbus/reg_access.h"
#include "family_cells.h"

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

// The device object of the chain file, with the members the register
// commands reach: sensors, the ADC of the KV9 main TAPs.
std::string DeviceObject(const FamilyPart& f) {
  const ChipType chip(f.device);
  std::string d = R"({"device":")" + f.device + "\"";
  if (chip.is_nw2_group || chip.is_kv7000 || chip.is_kv9000 || chip.is_kv9100 || chip.is_nw2p100 ||
      chip.is_nw2p35 || chip.is_nw2p55 || chip.is_mz6)
    d += R"(,"pvt":{"sensors":[{"temp":600,"volt":100,"lvt":7,"svt":9,"hvt":11},{"temp":500,"volt":600}],)"
         R"("status":"0x80000000"})";
  if (chip.is_kv9000_group) d += R"(,"adc":{"0xff":"0x1234"})";
  return d + "}";
}

// The KV9 parts' processing-system, debug and MCU TAPs after the main TAP.
std::string OwnTaps(const FamilyPart& f) {
  if (!ChipType(f.device).is_kv9000_group) return "";
  return R"(,{"device":"kd4_ps","ir_length":4,"idcode":"0x0710156B","idcode_instr":"0xE",)"
         R"("ps_tap":{"registers":{"0x100":"0xCAFE0001"}}},)"
         R"({"device":"kd4_dp","ir_length":4,"idcode":"0x5BA00477"},)"
         R"({"device":"kd4_mcu","ir_length":5,"idcode":"0x1C900A6D"})";
}

// A block of the part's AXIS/APB bridge (the older families have none).
std::string BlockOf(const FamilyPart& f) {
  const ChipType chip(f.device);
  if (chip.is_kv9100) return "pll_0";
  if (chip.is_kv7000) return "cmac_0";
  if (chip.is_nw2p_group) return "gpll_0";
  if (chip.is_mz6) return "dig_top";
  return "pcie_top";
}

// A place of the device: the chain file, the options naming the place and
// the index of the device's main TAP in probehost's chain.
struct Place {
  std::string name;
  std::string chain;
  std::string options;
  size_t index;
};

std::vector<Place> Places(const FamilyPart& f) {
  const std::string x = DeviceObject(f) + OwnTaps(f);
  return {{"alone", R"({"devices":[)" + x + "]}", "", 0},
          {"first of two", R"({"devices":[)" + x + R"(,{"device":"tr6_4"}]})", " -total_dev 2 -cur_dev 1", 0},
          {"second of two", R"({"devices":[{"device":"tr6_4"},)" + x + "]}", " -total_dev 2 -cur_dev 2", 1}};
}

// What a command gave at one place.
struct Outcome {
  int rc = -1;
  std::string result;  // the Tcl result, or the error lines on a failure
  bool operator==(const Outcome& o) const { return rc == o.rc && result == o.result; }
};

class RegisterCells : public FamilyCells {
 protected:
  void SetUp() override {
    FamilyCells::SetUp();
    ResetQsxState();
  }
  void TearDown() override {
    ResetQsxState();
    FamilyCells::TearDown();
  }
  // The chain scan of the chain on the cable (its flags name the TAPs
  // found; a part the table does not list fails the scan).
  void ScanChain() {
    std::vector<cfg::ChainInfo> devices;
    std::string error;
    GetChainInfo(devices, error, 0);
    Fresh();
  }
  Outcome Run(const std::string& line) {
    Fresh();
    ResetQsxState();
    Outcome o;
    o.rc = Eval(line);
    if (o.rc == TCL_OK) {
      o.result = Result();
    } else {
      for (const auto& m : qn_test::FlashMessages())
        if (m.find("ERROR") != std::string::npos) o.result += m.substr(m.find('|') + 1) + "\n";
    }
    return o;
  }
};

// A reading, a register read and a register write of the device at each
// place give what they give for the device alone, and the write reaches
// the register of that device's model.
TEST_F(RegisterCells, RegisterCommandsAtEachPlaceOfAChain) {
  struct Command {
    const char* name;
    std::string line;
    // The model's value the command wrote, read at the device's index, or
    // none for a read.
    std::function<uint32_t(probehost::JtagChain&, size_t)> written;
    uint32_t expected;
  };
  const std::vector<Command> commands = {
      {"read_pvt -type Both", "read_pvt -type Both", nullptr, 0},
      {"read_pvt -sensor 1 -type svt", "read_pvt -sensor 1 -type svt", nullptr, 0},
      {"read_pvt -sensor 1 -type Volt", "read_pvt -sensor 1 -type Volt", nullptr, 0},
      {"JTAG_AXIS_APB_ACCESS -w -r", "JTAG_AXIS_APB_ACCESS -w -r -addr 0x8 -data 7 -loc {LOC}", nullptr, 0},
      {"jtag_adc_access -r", "jtag_adc_access -r -addr 0xFF", nullptr, 0},
      {"jtag_adc_access -w", "jtag_adc_access -w -addr 0x10 -data 0x5A5A",
       [](probehost::JtagChain& c, size_t i) { return c.regaccess(i) ? c.regaccess(i)->AdcValue(0x10) : 0u; }, 0x5A5A},
      {"ps_tap_register_operate -r", "ps_tap_register_operate -r -addr 0x100", nullptr, 0},
      {"ps_tap_register_operate -w", "ps_tap_register_operate -w -addr 0x104 -data 9",
       [](probehost::JtagChain& c, size_t i) { return c.regaccess(i + 1) ? c.regaccess(i + 1)->PsValue(0x104) : 0u; },
       9},
  };
  std::vector<std::unique_ptr<Cells>> cells;
  for (const Command& c : commands) cells.push_back(std::make_unique<Cells>(c.name));
  std::set<std::string> families;
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    const std::vector<Place> places = Places(f);
    std::string why;
    probehost::JtagChain probe;
    ASSERT_TRUE(probe.LoadJsonText(places[0].chain, why)) << why;
    for (size_t k = 0; k < commands.size(); ++k) {
      const Command& c = commands[k];
      SCOPED_TRACE(c.line);
      Outcome alone;
      std::string line = c.line;
      if (const size_t at = line.find("{LOC}"); at != std::string::npos) line.replace(at, 5, BlockOf(f));
      for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        UseUsb(p.chain);
        const Outcome o = Run(line + p.options);
        if (&p == &places[0]) {
          alone = o;
          EXPECT_TRUE(o.rc == TCL_OK || !o.result.empty()) << "failed without a message: " << Messages();
        } else {
          EXPECT_EQ(o.rc, alone.rc) << Messages();
          EXPECT_EQ(o.result, alone.result) << Messages();
        }
        if (o.rc == TCL_OK && c.written) {
          EXPECT_EQ(c.written(chain_, p.index), c.expected) << Messages();
        }
      }
      if (alone.rc == TCL_OK)
        cells[k]->Ran(Label(f) + " (" + alone.result.substr(0, alone.result.find('\n')) + ")");
      else
        cells[k]->Skipped(Label(f), "refused at every place: " + alone.result.substr(0, alone.result.find('\n')));
    }
  }
  for (const auto& c : cells) EXPECT_GT(c->ran(), 0u);
}


// gen_jtag_axis_vec's file for the device at each place, played by the
// tool's program on that chain: the registers it writes read back with
// their expected values, and a wrong expectation fails the play.
TEST_F(RegisterCells, AxisVectorFileAtEachPlaceOfAChain) {
  Cells cells("gen_jtag_axis_vec, played by program -mode jtag");
  qn_test::WriteFile(dir_ / "w.txt", "0x00000010 = 0x12345678\n0x00000014 = 0x0000beef\n");
  qn_test::WriteFile(dir_ / "r.txt", "0x10 = 0x12345678 = 0xffffffff\n0x14 = 0x0000be00 = 0x0000ff00\n");
  qn_test::WriteFile(dir_ / "rbad.txt", "0x14 = 0x0000bef0 = 0x0000fff0\n");
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    const std::vector<Place> places = Places(f);
    UseUsb(places[0].chain);
    Fresh();
    // The file is made without a device at hand: a KV9 part's own TAPs
    // are in it as the last chain scan found them, so the chain is scanned
    // first, as on a board.
    ScanChain();
    const int alone = Eval("gen_jtag_axis_vec -w w.txt -r r.txt -vec alone.vec -chip " + f.part);
    if (alone != TCL_OK) {
      std::string said;
      for (const auto& m : qn_test::FlashMessages())
        if (said.empty() && m.find("ERROR") != std::string::npos) said = m.substr(m.find('|') + 1);
      EXPECT_FALSE(said.empty()) << "refused without a message: " << Messages();
      cells.Skipped(Label(f), "refused: " + said);
      continue;
    }
    if (!chain_.regaccess(0) || !chain_.regaccess(0)->has_bridge()) {
      cells.Skipped(Label(f), "the file is made without a device at hand, and this family has no AXIS/APB bridge to play it on");
      continue;
    }
    for (const Place& p : places) {
      SCOPED_TRACE(p.name);
      UseUsb(p.chain);
      ScanChain();
      ASSERT_EQ(Eval("gen_jtag_axis_vec -w w.txt -r r.txt -vec good.vec -chip " + f.part + p.options), TCL_OK)
          << Messages();
      ASSERT_EQ(Eval("gen_jtag_axis_vec -r rbad.txt -vec bad.vec -chip " + f.part + p.options), TCL_OK) << Messages();
      Fresh();
      EXPECT_EQ(Eval("program -mode jtag -input good.vec"), TCL_OK) << Messages();
      Fresh();
      EXPECT_NE(Eval("program -mode jtag -input bad.vec"), TCL_OK) << Messages();
    }
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 3u);
}


// ps_register_operate's SVF and vector files of every part with a
// processing system, played by the tool's program_svf and program into a
// fresh chain of the part, write the registers they name.
TEST_F(RegisterCells, ProcessingSystemRegisterFilesPlayOnEveryPartWithOne) {
  Cells svf("ps_register_operate -w -svf, played by program_svf"), vec("ps_register_operate -w -vec, played by program");
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    if (!ChipType(f.device).is_kv9000_group) {
      for (Cells* c : {&svf, &vec}) c->Skipped(Label(f), "no processing system on the part");
      continue;
    }
    const std::string chain = Places(f)[0].chain;
    const std::string write = "ps_register_operate -w -l {JTAG_CTRL:1 XPU_SRST:23456789} -chip " + f.part;
    UseUsb(chain);
    ScanChain();
    ASSERT_EQ(Eval(write + " -svf w.svf"), TCL_OK) << Messages();
    ASSERT_EQ(Eval(write + " -vec w.vec"), TCL_OK) << Messages();
    EXPECT_EQ(chain_.regaccess(1)->PsValue(0xF88060A8), 0u) << "the files were played";
    struct Play {
      Cells* cells;
      const char* line;
    } plays[] = {{&svf, "program_svf -svf w.svf"}, {&vec, "program -mode jtag -input w.vec"}};
    for (const Play& p : plays) {
      SCOPED_TRACE(p.line);
      UseUsb(chain);
      Fresh();
      EXPECT_EQ(Eval(p.line), TCL_OK) << Messages();
      ASSERT_TRUE(chain_.regaccess(1) && chain_.regaccess(1)->is_ps_tap());
      EXPECT_EQ(chain_.regaccess(1)->PsValue(0xF88060A8), 1u) << Messages();
      EXPECT_EQ(chain_.regaccess(1)->PsValue(0xF8806334), 0x23456789u) << Messages();
      p.cells->Ran(Label(f));
    }
  }
  EXPECT_EQ(svf.ran(), 2u);
}


// serdes_access on the transceiver parts whose chain entries the access
// expands (the NW2P and KV9 dies, and the KV7000's SerDes TAPs) at each
// place of a chain: the register written through the SerDes id's block
// reads back, and lands in that block of the device's model.
TEST_F(RegisterCells, SerdesAccessAtEachPlaceOfAChain) {
  Cells cells("serdes_access -w -r");
  struct Part {
    FamilyPart part;
    int serdes_id;
    uint32_t block;  // the block the id names
    bool nw3;        // the design names the die by its IDCODE
  } parts[] = {
      {{"nw2", "nw2_100p", "NW2P100FBG484"}, 1, 0x482, false},
      {{"nw2", "nw2_50p", "NW2P50FBG484"}, 0, 0x882, false},
      {{"kd4", "kd4_300p", "KD4B300FBG676"}, 2, 0x402, false},
      {{"nw3", "nw3_106", "NW3A106FG676"}, 0, 0x181, true},
  };
  for (const Part& c : parts) {
    const FamilyPart& f = c.part;
    SCOPED_TRACE(Label(f));
    bitw::WordStream w;
    w.Fill().Sync();
    w.Idcode(DeviceTable::Instance().GetIdCode(f.part));
    w.Axis((2u << 12) | c.block, {0x10, 0x1});
    qn_test::WriteFile(dir_ / "design.bit", bitw::EncodeBit({"# Architecture: " + f.device}, w.words()));
    const std::string device = R"({"device":")" + f.device + R"(","bridge_open":true)" +
                               (c.nw3 ? R"(,"registers":{"ctrl2":"0x00007C00"})" : "") + "}" + OwnTaps(f);
    const Place places[] = {
        {"alone", R"({"devices":[)" + device + "]}", " -bypass 11111111", 0},
        {"first of two", R"({"devices":[)" + device + R"(,{"device":"tr6_4"}]})",
         " -bypass 11111111_11111111 -total_dev 2 -cur_dev 1", 0},
        {"second of two", R"({"devices":[{"device":"tr6_4"},)" + device + "]}",
         " -bypass 11111111_11111111 -total_dev 2 -cur_dev 2", 1}};
    for (const Place& p : places) {
      SCOPED_TRACE(p.name);
      UseUsb(p.chain);
      ScanChain();
      ResetQsxState();
      const std::string line = "serdes_access -chip " + f.part + " -w -r -g {24:5A5A} -serdes_id " +
                               std::to_string(c.serdes_id) + p.options + " -bit design.bit";
      EXPECT_EQ(Eval(line), TCL_OK) << Messages();
      EXPECT_TRUE(Printed("PRG-1000 : Read Address       24 data is     5a5a.")) << Messages();
      for (const auto& m : qn_test::FlashMessages()) EXPECT_EQ(m.find(" ERROR: "), std::string::npos) << m;
      ASSERT_NE(chain_.regaccess(p.index), nullptr);
      EXPECT_EQ(chain_.regaccess(p.index)->AxisValue(c.block, 0x24), 0x5A5Au) << Messages();
    }
    cells.Ran(Label(f) + " (SerDes id " + std::to_string(c.serdes_id) + ")");
  }
  // A design that names no device (no IDCODE): its blocks cannot be read
  // by a device's map, and the access fails before the cable is used.
  bitw::WordStream w;
  w.Fill().Sync().Axis((2u << 12) | 0x402, {0x10, 0x1});
  qn_test::WriteFile(dir_ / "unnamed.bit", bitw::EncodeBit({"# Architecture: kd4_300p"}, w.words()));
  UseUsb(Places(parts[2].part)[0].chain);
  ResetQsxState();
  Fresh();
  EXPECT_EQ(Eval("serdes_access -chip KD4B300FBG676 -w -r -g {24:5A5A} -serdes_id 2 -bit unnamed.bit"), TCL_ERROR)
      << Messages();
  EXPECT_TRUE(Printed("PRG-8001 ERROR: AxisSlaveMap unkown device ")) << Messages();
  EXPECT_EQ(chain_.regaccess(0)->AxisValue(0x402, 0x24), 0u);
}

}  // namespace

namespace {

using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

// The field program_efuse burns on the family, as the eFuse cells of the
// lone device use it.
std::string EfuseField(const FamilyPart& f) {
  const ChipType chip(f.device);
  return chip.is_tr_group || chip.is_mz5 ? "TRIM" : chip.is_nw2_group && f.family == "nw2" ? "USER2" : "DNA";
}

// The value read_efuse shows for the field, or "" when none.
std::string ShownValue(const std::string& field) {
  for (const auto& m : qn_test::FlashMessages()) {
    const std::string key = "PRG-1000 :   " + field + " ";
    const size_t at = m.find(key);
    if (at == std::string::npos) continue;
    const size_t v = m.find_first_not_of(' ', at + key.size());
    return v == std::string::npos ? "" : m.substr(v, m.find_first_of(" \n", v) - v);
  }
  return "";
}

// The eFuse commands work on the first device of the chain: with a TR6
// after it, a field burnt, the decryption key and its lock blow the cells
// they blow on the device alone and none of the TR6's, and the field reads
// back; with the TR6 first, a -chip that names the device is refused with
// the mismatch before any cell is blown.
TEST_F(FamilyCells, EfuseCommandsOnTheFirstDeviceOfAChain) {
  Cells first("program_efuse + read_efuse, first of [X, tr6_4]"),
      keys("program_encrypt_key + program_key_lock, first of [X, tr6_4]"),
      mismatch("program_efuse -chip X, [tr6_4, X]");
  // A key of 128 bits and one of 256 (the NW dies of 256-bit keys).
  qn_test::WriteFile(dir_ / "k128.txt", "0123456789ABCDEF0F1E2D3C4B5A6978\n");
  qn_test::WriteFile(dir_ / "k256.txt", "0123456789ABCDEF0F1E2D3C4B5A69780123456789ABCDEF0F1E2D3C4B5A6978\n");
  std::set<std::string> families;
  for (const FamilyPart& f : FamilyParts()) {
    if (!families.insert(f.family).second) continue;
    SCOPED_TRACE(Label(f));
    const std::string field = EfuseField(f);
    const std::string x = R"({"device":")" + f.device + R"("})" + OwnTaps(f);
    const size_t tr6 = ChipType(f.device).is_kv9000_group ? 4 : 1;  // after the part's own TAPs
    const std::string steps[] = {"program_efuse " + field + " 0x5", "program_encrypt_key -key_exp k128.txt",
                                 "program_encrypt_key -key_exp k256.txt", "program_key_lock"};
    // Each step's result code and the cells blown after it.
    struct Step {
      int rc;
      std::vector<uint32_t> blown;
      std::string said;  // the first error line
    };
    std::vector<Step> alone;
    UseUsb(R"({"devices":[)" + x + "]}");
    if (!chain_.efuse(0)) {
      for (Cells* c : {&first, &keys, &mismatch}) c->Skipped(Label(f), "no eFuse model of this device in probehost");
      continue;
    }
    for (const std::string& step : steps) {
      Fresh();
      const int rc = Eval(step);
      alone.push_back({rc, chain_.efuse(0)->BlownCells()});
      std::string said;
      for (const auto& m : qn_test::FlashMessages())
        if (said.empty() && m.find("ERROR") != std::string::npos) said = m.substr(m.find('|') + 1);
      alone.back().said = said;
    }
    if (alone[0].rc != TCL_OK) {
      for (Cells* c : {&first, &keys, &mismatch})
        c->Skipped(Label(f), "program_efuse " + field + " refused for the device alone");
      continue;
    }
    ASSERT_FALSE(alone[0].blown.empty());

    UseUsb(R"({"devices":[)" + x + R"(,{"device":"tr6_4"}]})");
    ASSERT_NE(chain_.efuse(tr6), nullptr);
    for (size_t k = 0; k < std::size(steps); ++k) {
      SCOPED_TRACE(steps[k]);
      Fresh();
      EXPECT_EQ(Eval(steps[k]), alone[k].rc) << Messages();
      EXPECT_EQ(chain_.efuse(0)->BlownCells(), alone[k].blown) << Messages();
      EXPECT_TRUE(chain_.efuse(tr6)->BlownCells().empty()) << Messages();
      if (k == 0) {
        Fresh();
        EXPECT_EQ(Eval("read_efuse " + field), TCL_OK) << Messages();
        const std::string value = ShownValue(field);
        EXPECT_FALSE(value.empty()) << Messages();
        if (!value.empty()) {
          EXPECT_EQ(std::stoull(value, nullptr, 16), 5u) << value;
        }
      }
    }
    first.Ran(Label(f) + " (" + field + ")");
    const bool key_taken = alone[1].rc == TCL_OK || alone[2].rc == TCL_OK;
    if (key_taken && alone[3].rc == TCL_OK && alone[3].blown.size() > alone[2].blown.size())
      keys.Ran(Label(f));
    else
      keys.Skipped(Label(f), "refused for the device alone: " + alone[2].said);

    if (f.device == "tr6_4") {
      mismatch.Skipped(Label(f), "the device is the TR6 in front of it");
      continue;
    }
    UseUsb(R"({"devices":[{"device":"tr6_4"},)" + x + "]}");
    Fresh();
    EXPECT_EQ(Eval("program_efuse " + field + " 0x5 -chip " + f.part), TCL_ERROR) << Messages();
    EXPECT_TRUE(Printed("PRG-8000 ERROR: Input package is: " + f.part + ", online device is TR6L45, doesn't match"))
        << Messages();
    EXPECT_TRUE(chain_.efuse(0)->BlownCells().empty());
    EXPECT_TRUE(chain_.efuse(1)->BlownCells().empty());
    mismatch.Ran(Label(f));
  }
  EXPECT_GT(first.ran(), 3u);
  EXPECT_GT(keys.ran(), 1u);
}


// The key SVF that gen_aes_key_svf writes for the device, played by the
// tool's own program_svf into a fresh device, blows the cells that
// program_encrypt_key and program_key_lock blow on it.
TEST_F(FamilyCells, KeySvfPlaysToTheCellsOfTheKeyCommands) {
  Cells cells("gen_aes_key_svf -lock -chip X, played by program_svf");
  qn_test::WriteFile(dir_ / "k128.txt", "0123456789ABCDEF0F1E2D3C4B5A6978\n");
  std::set<std::string> families;
  for (const FamilyPart& f : FamilyParts()) {
    if (!families.insert(f.family).second) continue;
    SCOPED_TRACE(Label(f));
    const std::string chain = R"({"devices":[{"device":")" + f.device + R"("})" + OwnTaps(f) + "]}";
    UseUsb(chain);
    if (!chain_.efuse(0)) {
      cells.Skipped(Label(f), "no eFuse model of this device in probehost");
      continue;
    }
    auto first_error = [] {
      for (const auto& m : qn_test::FlashMessages())
        if (m.find("ERROR") != std::string::npos) return m.substr(m.find('|') + 1);
      return std::string();
    };
    Fresh();
    if (Eval("program_encrypt_key -key_exp k128.txt") != TCL_OK) {
      cells.Skipped(Label(f), "program_encrypt_key refused for the device: " + first_error());
      continue;
    }
    Fresh();
    ASSERT_EQ(Eval("program_key_lock"), TCL_OK) << Messages();
    const std::vector<uint32_t> by_commands = chain_.efuse(0)->BlownCells();
    Fresh();
    const int gen = Eval("gen_aes_key_svf -key_exp k128.txt -svf key.svf -lock -chip " + f.part);
    if (gen != TCL_OK) {
      // The device takes its key from program_encrypt_key: a refusal of its
      // key SVF is a defect unless the writer names the family unsupported.
      const std::string said = first_error();
      EXPECT_NE(said.find("is not supported"), std::string::npos) << Messages();
      cells.Skipped(Label(f), "gen_aes_key_svf refused: " + said);
      continue;
    }
    UseUsb(chain);
    Fresh();
    EXPECT_EQ(Eval("program_svf -svf key.svf -spd 6"), TCL_OK) << Messages();
    EXPECT_EQ(chain_.efuse(0)->BlownCells(), by_commands) << Messages();
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 1u);
}


// Every command of the flash-image, security and register-access roads on
// every family, with good and bad input: a command that reports an ERROR
// line fails, and a command that fails says why.  The lines are run on the
// device alone and name it where the command takes a device.
TEST_F(FamilyCells, AnErrorLineFailsTheCommandOnEveryFamily) {
  Cells cells("error lines and result codes");
  qn_test::WriteFile(dir_ / "k128.txt", "0123456789ABCDEF0F1E2D3C4B5A6978\n");
  qn_test::WriteFile(dir_ / "bad_key.txt", "\n");
  qn_test::WriteFile(dir_ / "pairs.txt", "0x00000010 = 0x00000005\n");
  qn_test::WriteFile(dir_ / "triples.txt", "0x00000010 , 0x00000005 , 0xFFFFFFFF\n");
  qn_test::WriteFile(dir_ / "bad_pairs.txt", "0x10 = zz\n");
  const std::vector<std::string> lines_of_any = {
      "check_reg", "check_reg -reg done", "check_reg -reg DONE_R",
      "read_efuse", "read_efuse NOSUCH", "program_efuse NOSUCH 0x1", "program_efuse TRIM zz",
      "program_efuse DNA 0x1 -chip {CHIP}", "program_encrypt_key -key_exp missing.txt",
      "program_encrypt_key -key_exp bad_key.txt", "program_key_lock -chip {CHIP}",
      "gen_aes_key_svf -key_exp k128.txt -svf o.svf -chip {CHIP}", "gen_aes_key_svf -key_exp k128.txt -chip {CHIP}",
      "gen_aes_key_svf -bin missing.bin -svf o2.svf -chip {CHIP}",
      "read_pvt", "read_pvt -type xyz", "read_pvt -sensor 2", "read_pvt -total_dev 1 -cur_dev 2",
      "JTAG_REG_ACCESS -r -addr 0x10 -chip {CHIP}", "JTAG_REG_ACCESS -w -addr 0x10 -data 5 -chip {CHIP}",
      "JTAG_REG_ACCESS -addr 0x10 -chip {CHIP}", "JTAG_REG_ACCESS -r -addr 1G",
      "JTAG_REG_ACCESS_VEC -r -addr 0x10 -vec o.vec -exp 0x5 -mask 0xFF", "JTAG_REG_ACCESS_VEC -r -vec o.txt",
      "JTAG_AXIS_APB_ACCESS -r -addr 0x10 -chip {CHIP} -loc pcie_top",
      "JTAG_AXIS_APB_ACCESS -w -mc bad_pairs.txt -loc phy_top_0 -chip {CHIP}",
      "gen_jtag_axis_vec -w pairs.txt -r triples.txt -vec axis.vec -chip {CHIP}",
      "gen_jtag_axis_vec -w bad_pairs.txt -vec axis2.vec -chip {CHIP}",
      "jtag_adc_access -r -addr 0xFF", "jtag_adc_access -w -addr 0x10 -data 1 -total_dev 1 -cur_dev 2",
      "ps_tap_register_operate -r -addr 0x100 -chip {CHIP}",
      "ps_register_operate -r -name MULTI_BOOT -chip {CHIP} -svf ps.svf",
      "ps_register_operate -r -name NO_SUCH_REG -chip {CHIP}",
      "ps_efuse_operate -r -name csu_jtag_dis -chip {CHIP} -svf pse.svf",
      "ps_efuse_operate -w -l {no_such_field:1} -chip {CHIP} -svf pse2.svf",
      "read_phy_data -addr 0x10", "read_phy_data -addr zz", "write_phy_data -addr 0x10 0x5",
      "serdes_access -chip {CHIP} -r -serdes_id 0 -g {10:1}", "serdes_access -chip {CHIP} -r -serdes_id 99 -g {10:1}",
      "print_bit_cfgreg -chip {CHIP} -bit x.bit -log_file cfg.log", "print_bit_cfgreg -chip {CHIP} -bit missing.bit",
      "merge_dualboot_bit -bit1 x.bit -bit2 y.bit -bin dual.bin -chip {CHIP}",
      "create_flash_file -target_file x.bit -added_file {y.bit} -output flash.bin",
      "create_flash_file -target_file x.bit -added_file {y.bit} -output flash.bit -rom_size 4M",
      "merge_flash_file -bin flash.bin -hex missing.hex -out merged.bin",
      "encrypt -mode aes128 -key 000102030405060708090a0b0c0d0e0f -plain_bit x.bit -encrypt_bit e.bit -key_exp ke.txt",
      "encrypt -mode aes256 -key 0001 -plain_bit x.bit -encrypt_bit e2.bit",
      "aes_encrypt -key 000102030405060708090a0b0c0d0e0f -plain_bit x.bit -encrypt_bit e3.bit",
  };
  const std::vector<std::string> lines_at_a_place = {
      "read_pvt", "read_pvt -type Both", "read_pvt -sensor 1 -type Volt", "read_pvt -type xyz",
      "JTAG_AXIS_APB_ACCESS -r -addr 0x10 -chip {CHIP} -loc pcie_top",
      "gen_jtag_axis_vec -w pairs.txt -r triples.txt -vec axis3.vec -chip {CHIP}",
      "jtag_adc_access -r -addr 0xFF", "jtag_adc_access -w -addr 0x1FF -data 0x12345",
      "ps_tap_register_operate -r -addr 0x100 -chip {CHIP}", "ps_tap_register_operate -w -addr 0x104 -data 1",
      "serdes_access -chip {CHIP} -r -serdes_id 0 -g {10:1} -bit x.bit -bypass 11111111_11111111",
  };
  size_t lines_run = 0;
  std::vector<std::string> offending;
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(ChipType(f.device).die_name).second) continue;  // one part a die
    SCOPED_TRACE(Label(f));
    UseUsb(R"({"devices":[)" + DeviceObject(f) + OwnTaps(f) + "]}");
    if (!WriteSramBit(f, "x.bit", 3) || !WriteSramBit(f, "y.bit", 5)) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost (no bitstream it takes)");
      continue;
    }
    auto run = [&](std::string line) {
      for (size_t at; (at = line.find("{CHIP}")) != std::string::npos;) line.replace(at, 6, f.part);
      SCOPED_TRACE(line);
      Fresh();
      ResetQsxState();
      const int rc = Eval(line);
      ++lines_run;
      std::string error;
      bool said = false;
      for (const auto& m : qn_test::FlashMessages()) {
        if (m.rfind("RUN-", 0) == 0) continue;
        said = true;
        if (error.empty() && m.find(" ERROR: ") != std::string::npos) error = m.substr(m.find('|') + 1);
      }
      if (!error.empty() && rc == TCL_OK) offending.push_back(f.device + ": " + line + " -> TCL_OK after " + error);
      // check_reg answers with its code alone: a status bit of 0 fails silently.
      if (rc != TCL_OK && !said && Result().empty() && line.rfind("check_reg", 0) != 0)
        offending.push_back(f.device + ": " + line + " -> failed without a message");
    };
    for (const std::string& line : lines_of_any) run(line);
    // The commands that take a chain place, with the device second behind a TR6.
    UseUsb(R"({"devices":[{"device":"tr6_4"},)" + DeviceObject(f) + OwnTaps(f) + "]}");
    for (const std::string& line : lines_at_a_place) run(line + " -total_dev 2 -cur_dev 2");
    cells.Ran(Label(f));
  }
  for (const std::string& o : offending) ADD_FAILURE() << o;
  std::printf("[cells] %zu command lines run\n", lines_run);
}


// merge_dualboot_bit on every family: files that name no device take the
// -chip device and give an image and its Intel HEX copy without an error
// line; a family without dual boot is refused with the command's reason;
// two files that name two devices are refused, -chip or not, and leave no
// image.
TEST_F(FamilyCells, DualBootImageOfEveryFamily) {
  Cells cells("merge_dualboot_bit -chip X");
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "p.bit", 3) || !WriteSramBit(f, "g.bit", 5)) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost (no bitstream it takes)");
      continue;
    }
    fs::remove(dir_ / "dual.bin");
    fs::remove(dir_ / "dual.hex");
    Fresh();
    const int rc = Eval("merge_dualboot_bit -bit1 p.bit -bit2 g.bit -bin dual.bin -chip " + f.part);
    bool error = false;
    for (const auto& m : qn_test::FlashMessages()) error = error || m.find(" ERROR: ") != std::string::npos;
    if (rc != TCL_OK) {
      EXPECT_TRUE(Printed("PRG-8001 ERROR: MergeDualbootBit: the chip type is not supported")) << Messages();
      EXPECT_FALSE(fs::exists(dir_ / "dual.bin"));
      cells.Skipped(Label(f), "refused: the chip type is not supported");
      continue;
    }
    EXPECT_FALSE(error) << Messages();
    EXPECT_TRUE(Printed("PRG-1003 : GenDualbootBit:: Generate bin file dual.bin.")) << Messages();
    const std::string image = qn_test::ReadFile(dir_ / "dual.bin");
    EXPECT_GT(image.size(), 0u);
    EXPECT_TRUE(fs::exists(dir_ / "dual.hex"));
    cells.Ran(Label(f) + " (" + std::to_string(image.size()) + " bytes)");
  }
  // Two devices named by the files: refused with or without -chip.
  const FamilyPart a{"nw2", "nw2_100", "NW2A100CSG324"}, b{"mz6", "mz6_1", "MZ6L10CG256"};
  ASSERT_TRUE(WriteSramBit(a, "a.bit", 3));
  ASSERT_TRUE(WriteSramBit(b, "b.bit", 5));
  for (const std::string chip : {"", " -chip NW2A100CSG324"}) {
    SCOPED_TRACE(chip);
    fs::remove(dir_ / "two.bin");
    Fresh();
    EXPECT_EQ(Eval("merge_dualboot_bit -bit1 a.bit -bit2 b.bit -bin two.bin" + chip), TCL_ERROR) << Messages();
    EXPECT_TRUE(Printed("PRG-8000 ERROR: Primary device: NW2A100CSG324, golden device: MZ6L10CG256 not match"))
        << Messages();
    EXPECT_FALSE(fs::exists(dir_ / "two.bin"));
  }
}


// create_flash_file on every family whose part has a flash behind its
// bridge: the .bin image is the target's bit_to_bin image, 0xFF up to the
// added file's address and the file; the .bit form, read back by the tool's
// own bit_to_bin, gives the same image, and downloaded to the flash with
// program_spi and its verify it leaves that image in the flash.
TEST_F(FamilyCells, FlashFileOfEveryFamilyReadsBackAndPrograms) {
  Cells bin("create_flash_file -output .bin"), bit("create_flash_file -output .bit, bit_to_bin and program_spi");
  std::string user;
  for (int i = 0; i < 100; ++i) user += static_cast<char>(i * 11 + 1);
  qn_test::WriteFile(dir_ / "user.bin", user);
  std::set<std::string> families;
  for (const FamilyPart& f : FamilyParts()) {
    if (!families.insert(f.family).second) continue;  // one part a family: the flash walk is long
    SCOPED_TRACE(Label(f));
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(","flash":{"size":"0x400000","status1":"0x00"}}]})");
    if (!chain_.bridge(0)) {
      for (Cells* c : {&bin, &bit}) c->Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    if (chain_.config(0)) {
      WriteBit(f.device, "x.bit");
    } else {
      bitw::WordStream w;
      w.Fill(2).Sync().Idcode(DeviceTable::Instance().GetIdCode(f.part));
      std::vector<uint32_t> words = w.words();
      for (uint32_t v = 7; words.size() < 192;) words.push_back(v = v * 1103515245u + 12345u);
      bitw::WriteBytes(dir_ / "x.bit", bitw::EncodeBit({"# Package: " + f.part}, words));
    }
    ASSERT_EQ(Eval("bit_to_bin -bit x.bit -bin x.bin"), TCL_OK) << Messages();
    const std::string target = qn_test::ReadFile(dir_ / "x.bin");
    const size_t address = (target.size() + 0x1FFF) & ~size_t{0xFFF};
    const std::string expected = target + std::string(address - target.size(), '\xFF') + user;
    char added[64];
    std::snprintf(added, sizeof added, "{user.bin:0x%zX}", address);

    Fresh();
    ASSERT_EQ(Eval(std::string("create_flash_file -target_file x.bit -added_file ") + added +
                   " -output flash.bin -rom_size 32M"),
              TCL_OK)
        << Messages();
    EXPECT_TRUE(qn_test::ReadFile(dir_ / "flash.bin") == expected);
    bin.Ran(Label(f));

    Fresh();
    ASSERT_EQ(Eval(std::string("create_flash_file -target_file x.bit -added_file ") + added +
                   " -output flash.bit -rom_size 32M"),
              TCL_OK)
        << Messages();
    Fresh();
    ASSERT_EQ(Eval("bit_to_bin -bit flash.bit -bin again.bin"), TCL_OK) << Messages();
    EXPECT_TRUE(qn_test::ReadFile(dir_ / "again.bin") == expected) << "bit_to_bin of the .bit form differs";
    const DeviceRecord* rec = DeviceTable::Instance().Find(f.part);
    if (!rec || !rec->listed) {
      bit.Skipped(Label(f), "bit_to_bin agrees; a part the device table does not list is not downloaded");
      continue;
    }
    Fresh();
    EXPECT_EQ(Eval("download -bit flash.bit -mode program_spi -v"), TCL_OK) << Messages();
    const std::string flash = Flash(expected.size() + 256);
    const size_t at = flash.find(expected.substr(0, 64));
    ASSERT_LE(at, 16u) << "the image is not at the start of the flash";
    EXPECT_TRUE(flash.compare(at, expected.size(), expected) == 0);
    bit.Ran(Label(f));
  }
  EXPECT_GT(bit.ran(), 5u);
}


// encrypt on every family: the encrypted .bit, read by the tool's own
// bit_to_bin, gives the encrypted .bin the same run writes.
TEST_F(FamilyCells, EncryptedBitReadsBackAsTheEncryptedBin) {
  Cells cells("encrypt -encrypt_bit + -encrypt_bin, bit_to_bin");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(ChipType(f.device).die_name).second) continue;  // one part a die
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit", 3)) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost (no bitstream it takes)");
      continue;
    }
    Fresh();
    const int rc = Eval("encrypt -mode aes128 -key 000102030405060708090a0b0c0d0e0f -plain_bit x.bit -encrypt_bit e.bit "
                        "-encrypt_bin e.bin");
    if (rc != TCL_OK) {
      std::string said;
      for (const auto& m : qn_test::FlashMessages())
        if (said.empty() && m.find("ERROR") != std::string::npos) said = m.substr(m.find('|') + 1);
      EXPECT_FALSE(said.empty()) << Messages();
      cells.Skipped(Label(f), "refused: " + said);
      continue;
    }
    Fresh();
    ASSERT_EQ(Eval("bit_to_bin -bit e.bit -bin again.bin"), TCL_OK) << Messages();
    const std::string bin = qn_test::ReadFile(dir_ / "e.bin"), again = qn_test::ReadFile(dir_ / "again.bin");
    EXPECT_GT(bin.size(), 16u);
    EXPECT_TRUE(again == bin) << "bit_to_bin of the encrypted .bit: " << again.size() << " bytes, the .bin: "
                              << bin.size();
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

}  // namespace
