// What the tool writes and what it says where two roads could part: the
// flash image of a KV4030-line file with no feature code line, the field
// items of modify_register that no record of a flash family's file takes,
// and a program -input file that holds no row.  Each test prints the cells
// it ran and skipped.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/cfgreg/config_regs.h"
#include "family_cells.h"
#include "sim_bit.h"

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

// A KV4030-line part's file without a "Feature code" line: bit_to_bin puts
// no feature row in front of the body, and the flash road writes the same
// image (the default row in front of it would make the flash hold another
// image than the file the tool itself writes for it).
TEST_F(FamilyCells, Kv4030FileWithoutFeatureCodeGivesTheFlashTheBinImage) {
  CreateConfigRegs();
  Cells cells("bit_to_bin + download -mode program_spi, no feature code line, every KV4030 part");
  for (const auto& [part, r] : DeviceTable::Instance().Parts()) {
    if (r.kind != 0 || !ChipType(part).is_kv4030) continue;
    SCOPED_TRACE(part);
    UseUsb(R"({"devices":[{"device":")" + r.device_name + R"(","flash":{"size":"0x400000","status1":"0x00"}}]})");
    ASSERT_NE(chain_.config(0), nullptr);
    simbit::BurstSpec spec;
    spec.device = r.device_name;
    spec.part = part;
    spec.idcode = chain_.config(0)->idcode();
    spec.frame_bits = chain_.config(0)->geometry().frame_bits;
    spec.frames = chain_.config(0)->geometry().frames;
    std::string error;
    ASSERT_TRUE(simbit::WriteFileAtomic((dir_ / "x.bit").string(), simbit::BurstBit(spec), error)) << error;
    Fresh();
    fs::remove(dir_ / "x.bin");
    ASSERT_EQ(Eval("bit_to_bin -bit x.bit -bin x.bin"), TCL_OK) << Messages();
    const std::string image = qn_test::ReadFile(dir_ / "x.bin");
    ASSERT_GT(image.size(), 64u);
    Fresh();
    ASSERT_EQ(Eval("download -bit x.bit -mode program_spi -v"), TCL_OK) << Messages();
    const std::string flash = Flash(image.size());
    EXPECT_EQ(flash.substr(0, 16), image.substr(0, 16));
    EXPECT_TRUE(flash == image);
    cells.Ran(part);
  }
  EXPECT_GT(cells.ran(), 0u);
}

// modify_register on the record path of the flash families: every field
// item is either set (PRG-1000 "Set f to v") or said to be found nowhere
// (PRG-8000 "Haven't found name: f"), as on the packet path, and the
// command succeeds.  An item that no record takes leaves the copy as a copy
// without -g is.  Before, such an item was dropped without a word.
TEST_F(FamilyCells, ModifyRegisterSaysWhichItemsNoRecordTakes) {
  struct Item {
    const char* item;
    const char* field;
  };
  const Item kNowhere[] = {
      {"boot_mode:ss", "boot_mode"},        // a feature-row field: no body record writes that register
      {"no_such_field:1", "no_such_field"},  // a name no register of the family has
  };
  Cells cells("modify_register -g on the record path");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(FamilyRowOf(chip).die).second) continue;
    SCOPED_TRACE(Label(f));
    if (!FamilyRowOf(chip).flash_based) {
      cells.Skipped(Label(f), "the packet path, which says so already");
      continue;
    }
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    const std::string bit = qn_test::ReadFile(dir_ / "x.bit");
    if (bit.find("rchitecture:") == std::string::npos)
      qn_test::WriteFile(dir_ / "x.bit", "# Architecture: " + f.device + "\n" + bit);
    Fresh();
    ASSERT_EQ(Eval("modify_register -bit x.bit -output plain.bit"), TCL_OK) << Messages();
    const std::string plain = qn_test::ReadFile(dir_ / "plain.bit");
    for (const Item& it : kNowhere) {
      SCOPED_TRACE(it.item);
      fs::remove(dir_ / "m.bit");
      Fresh();
      ASSERT_EQ(Eval(std::string("modify_register -bit x.bit -output m.bit -g {") + it.item + "}"), TCL_OK)
          << Messages();
      EXPECT_TRUE(Printed(std::string("PRG-8000 ERROR: Haven't found name: ") + it.field)) << Messages();
      EXPECT_FALSE(Reported("PRG-1000")) << Messages();
      EXPECT_TRUE(qn_test::ReadFile(dir_ / "m.bit") == plain);
    }
    // The first named field of every register the family's map has (its
    // value as it is): each is set or said to be found nowhere, never both and
    // never neither, and a burst stream's control register is among the set.
    std::unique_ptr<cfg::ConfigReg> model = CreateOwnedConfigReg(chip);
    ASSERT_NE(model, nullptr);
    std::vector<cfg::RegType> types;
    model->GetRegTypes(types);
    size_t set = 0;
    for (cfg::RegType type : types) {
      if (type >= cfg::REG_STATUS && type <= cfg::REG_STATUS2) continue;
      std::vector<std::string> names;
      if (!model->GetFieldNames(type, names, true, false)) continue;
      std::string name, value;
      for (const std::string& n : names)
        if (n != "N/A" && model->GetFieldValue(type, n, value, true) && !value.empty()) {
          name = n;
          break;
        }
      if (name.empty()) continue;
      SCOPED_TRACE(name);
      Fresh();
      ASSERT_EQ(Eval("modify_register -bit x.bit -output m.bit -g {" + name + ":" + value + "}"), TCL_OK)
          << Messages();
      const bool was_set = Printed("PRG-1000 : Set " + name + " to " + value);
      const bool nowhere = Printed("PRG-8000 ERROR: Haven't found name: " + name);
      EXPECT_NE(was_set, nowhere) << Messages();
      set += was_set;
    }
    EXPECT_GT(set, 0u);
    cells.Ran(Label(f));
  }
  EXPECT_GE(cells.ran(), 5u);
}

// program -input of a file that holds no row fails with a message that
// names the file, in every mode, before the cable is touched, also after
// other commands of the session, and leaves no capture file behind.
TEST_F(FamilyCells, ProgramOfAnEmptyInputFileFailsAndSaysSo) {
  struct Before {
    const char* name;
    const char* line;  // evaluated first, its result not looked at; "" for none
  };
  const Before kBefore[] = {
      {"a fresh session", ""},
      {"a refused program line", "program -input missing.vec"},
      {"a download", "download -bit x.bit"},
  };
  const char* const kModes[] = {"jtag", "svf", "test"};
  const FamilyPart f = FamilyParts().front();
  UseUsb(qn_test::PartChain(f));
  ASSERT_TRUE(WriteSramBit(f, "x.bit"));
  qn_test::WriteFile(dir_ / "empty.vec", "");
  Cells cells("program -input <empty file>");
  for (const Before& b : kBefore) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(b.name) + ", -mode " + mode);
      Fresh();
      if (*b.line) Eval(b.line);
      fs::remove(dir_ / "cap.out");
      Fresh();
      EXPECT_EQ(Eval(std::string("program -input empty.vec -output cap -mode ") + mode), TCL_ERROR);
      EXPECT_TRUE(Printed("PRG-8000 ERROR: program: the -input file empty.vec is empty, there is no row to play."))
          << Messages();
      EXPECT_FALSE(fs::exists(dir_ / "cap.out"));
      cells.Ran(std::string(b.name) + ", -mode " + mode);
    }
  }
}

}  // namespace
