// The register map a KV4030-line part gets on the roads that take a private
// register object: print_bit_cfgreg, modify_register and eram_operate
// -check_status read the map of the part (the EC map for the three EC
// parts, the KV4030 map for every other part), the map the shared lookup,
// bit_to_bin and the flash road read for the same part.  Each test prints
// the cells it ran.
#include <memory>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/device_table.h"
#include "config/cfgreg/config_regs.h"
#include "family_cells.h"
#include "sim_bit.h"

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyCells;

struct Part {
  const char* part;
  bool ec;  // one of the KV4030 line's EC parts
};

const Part kParts[] = {
    {"TR7L50CG256BE", true},
    {"TR7L70CG324BE", true},
    {"TR7LA0CG484BE", true},
    {"TR7L50CG256B", false},
};

// The CTRL fields only the EC map has (at bits 31 and 15 of the word); the
// KV4030 map holds unnamed bits there.
const char* const kEcOnly[] = {"i2c_user_persist_n", "sspi_user_persist_n"};

// A CTRL word with bits 31 and 15 set.
constexpr uint32_t kCtrl = 0xB3D0AA5Du;

std::string DeviceOf(const Part& p) {
  const DeviceRecord* r = DeviceTable::Instance().Find(p.part);
  return r ? r->device_name : std::string();
}

std::unique_ptr<cfg::ConfigReg> MapOf(const Part& p) {
  return cfg::MakeConfigReg(p.ec ? cfg::ConfigRegFamily::KV4030EC : cfg::ConfigRegFamily::KV4030);
}

// A line with its runs of blanks made one blank and its ends trimmed.
std::string Squeezed(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The field rows of one register's table in a listing (after its title and
// header lines, up to the next empty line), blanks squeezed.
std::vector<std::string> TableRows(const std::string& text, const std::string& reg) {
  const std::vector<std::string> lines = qn_test::SplitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != reg || (i > 0 && !lines[i - 1].empty())) continue;
    std::vector<std::string> rows;
    for (size_t k = i + 2; k < lines.size() && !lines[k].empty(); ++k) rows.push_back(Squeezed(lines[k]));
    return rows;
  }
  return {};
}

// The rows a map lists for CTRL holding `word`.
std::vector<std::string> CtrlRows(cfg::ConfigReg& map, uint32_t word) {
  std::string bits(32, '0');
  for (int i = 0; i < 32; ++i)
    if (word >> (31 - i) & 1u) bits[i] = '1';
  std::string table;
  EXPECT_TRUE(map.DumpReg(cfg::REG_CTRL, bits, table));
  return TableRows("\n" + table, "CTRL");
}

class EcPartCells : public FamilyCells {
 protected:
  // A burst .bit of the part: its device and part number in the header, and
  // a WRITE_CTRL of `ctrl`.
  void WritePartBit(const Part& p, const std::string& file, uint32_t ctrl) {
    probehost::JtagChain probe;
    probe.SetSingle(DeviceOf(p));
    ASSERT_NE(probe.config(0), nullptr);
    simbit::BurstSpec spec;
    spec.device = DeviceOf(p);
    spec.part = p.part;
    spec.idcode = probe.config(0)->idcode();
    spec.frame_bits = probe.config(0)->geometry().frame_bits;
    spec.frames = probe.config(0)->geometry().frames;
    spec.ctrl = ctrl;
    std::string error;
    ASSERT_TRUE(simbit::WriteFileAtomic((dir_ / file).string(), simbit::BurstBit(spec), error)) << error;
  }
};

TEST_F(EcPartCells, TheTableNamesTheEcPartsByTheirCodes) {
  for (const Part& p : kParts) {
    SCOPED_TRACE(p.part);
    ASSERT_FALSE(DeviceOf(p).empty());
    EXPECT_TRUE(ChipType(p.part).is_kv4030);
    const int32_t code = DeviceTable::Instance().GetDeviceCode(p.part);
    EXPECT_EQ(p.ec, code == 3009 || code == 3011 || code == 3013) << code;
  }
}

// print_bit_cfgreg lists CTRL with the fields of the part's map, the map
// the shared lookup gives the part.
TEST_F(EcPartCells, RegisterListingShowsThePartsOwnMap) {
  CreateConfigRegs();
  Cells cells("print_bit_cfgreg, KV4030 line");
  for (const Part& p : kParts) {
    SCOPED_TRACE(p.part);
    WritePartBit(p, "x.bit", kCtrl);
    Fresh();
    ASSERT_EQ(Eval(std::string("print_bit_cfgreg -chip ") + p.part + " -bit x.bit -log_file regs.txt"), TCL_OK)
        << Messages();
    const std::string text = qn_test::ReadFile(dir_ / "regs.txt");
    const std::vector<std::string> rows = TableRows(text, "CTRL");
    EXPECT_EQ(rows, CtrlRows(*MapOf(p), kCtrl)) << text;
    EXPECT_EQ(rows, CtrlRows(*GetSharedConfigReg(ChipType(p.part))->Clone(), kCtrl)) << text;
    for (const char* field : kEcOnly) {
      bool listed = false;
      for (const std::string& r : rows) listed = listed || r.rfind(std::string(field) + " ", 0) == 0;
      EXPECT_EQ(listed, p.ec) << field << "\n" << text;
    }
    cells.Ran(p.part);
  }
}

// modify_register sets an EC-only field on an EC part's file (the part its
// header names), and on a KV4030 part's file says that no record takes it
// and writes the copy it writes without -g.
TEST_F(EcPartCells, ModifyRegisterSetsTheEcFieldsOnEcPartsOnly) {
  Cells cells("modify_register + print_bit_cfgreg, KV4030 line");
  for (const Part& p : kParts) {
    SCOPED_TRACE(p.part);
    WritePartBit(p, "in.bit", kCtrl);
    Fresh();
    ASSERT_EQ(Eval("modify_register -bit in.bit -output plain.bit"), TCL_OK) << Messages();
    fs::remove(dir_ / "out.bit");
    Fresh();
    ASSERT_EQ(Eval("modify_register -bit in.bit -output out.bit -g [list i2c_user_persist_n:0 sspi_user_persist_n:0]"),
              TCL_OK)
        << Messages();
    for (const char* field : kEcOnly) {
      EXPECT_EQ(Printed(std::string("PRG-1000 : Set ") + field + " to 0"), p.ec) << Messages();
      EXPECT_EQ(Printed(std::string("PRG-8000 ERROR: Haven't found name: ") + field), !p.ec) << Messages();
    }
    if (!p.ec) {
      EXPECT_TRUE(qn_test::ReadFile(dir_ / "out.bit") == qn_test::ReadFile(dir_ / "plain.bit"));
      cells.Ran(p.part);
      continue;
    }
    Fresh();
    ASSERT_EQ(Eval(std::string("print_bit_cfgreg -chip ") + p.part + " -bit out.bit -log_file out.txt"), TCL_OK)
        << Messages();
    const std::string text = qn_test::ReadFile(dir_ / "out.txt");
    EXPECT_EQ(TableRows(text, "CTRL"), CtrlRows(*MapOf(p), kCtrl & ~0x80008000u)) << text;
    cells.Ran(p.part);
  }
}

// eram_operate -check_status lists the STATUS0 the device holds through the
// part's map.
TEST_F(EcPartCells, StatusCheckListsThroughThePartsMap) {
  Cells cells("eram_operate -check_status, KV4030 line");
  for (const Part& p : kParts) {
    SCOPED_TRACE(p.part);
    UseUsb(R"({"devices":[{"device":")" + DeviceOf(p) + R"(","registers":{"status":"0x0000001C"}}]})");
    WritePartBit(p, "x.bit", kCtrl);
    Fresh();
    ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Messages();
    Fresh();
    ASSERT_EQ(Eval(std::string("eram_operate -check_status -chip ") + p.part), TCL_OK) << Messages();
    const std::string shown = Result();
    ASSERT_GT(shown.size(), 1u);
    // The table's rows name the fields of the part's map, in its order.
    const std::unique_ptr<cfg::ConfigReg> map = MapOf(p);
    std::vector<std::string> names;
    for (const cfg::RegField& f : map->reg_map.at(cfg::REG_STATUS0)) names.push_back(f.name);
    std::vector<std::string> listed;
    for (const std::string& r : TableRows("\n" + shown, "STATUS0")) listed.push_back(r.substr(0, r.find(' ')));
    EXPECT_EQ(listed, names) << shown;
    cells.Ran(p.part);
  }
}

}  // namespace
