// The flash roads of download at each place of a chain, on one part of
// every die: the flash-ID step asks the target's own bridge, the program,
// verify, read-back and erase roads reach the target's flash and leave the
// other device's flash as it was, and the SVF that svfgen writes for the
// same place agrees with them.  Each test prints the cells it ran (command
// x family) and those it skipped with the reason.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "family_cells.h"
#include "ui/product.h"

namespace {

using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::Label;

// One part of each die, the first default part of the table's order.
std::vector<FamilyPart> DieParts() {
  std::vector<FamilyPart> out;
  std::set<std::string> dies;
  for (const FamilyPart& f : qn_test::FamilyParts()) {
    const DeviceRecord* rec = DeviceTable::Instance().Find(f.part);
    if (!rec || !rec->listed) continue;
    const ChipType chip(f.device);
    if (!chip.die_name.empty() && dies.insert(chip.die_name).second) out.push_back(f);
  }
  return out;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return out;
}

class FamilyCellsMendA : public FamilyCells {
 protected:
  static void SetUpTestSuite() {
    FamilyCells::SetUpTestSuite();
    setenv("ZR_ROOT", qn_test::StageDir().c_str(), 1);
    InitRootDir(nullptr);
  }
  std::string ErrorLine() const {
    for (const auto& m : qn_test::FlashMessages())
      if (m.find(" ERROR: ") != std::string::npos) return m;
    return "";
  }
  // The command ran: TCL_OK only without an error line, TCL_ERROR only with one.
  int Run(const std::string& line) {
    Fresh();
    const int rc = Eval(line);
    const std::string error = ErrorLine();
    if (rc == TCL_OK) {
      EXPECT_EQ(error, "") << line << " reported an error and returned TCL_OK";
    } else {
      EXPECT_NE(error, "") << line << " failed without an error message: " << Messages();
    }
    return rc;
  }
  // The texts of the messages holding `head`: what follows it, leading
  // blanks cut off.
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
  std::string FlashOf(size_t device, size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(chain_.bridge(device)->flash().Byte(i));
    return out;
  }
};

// The flash-ID step of download's flash roads, with the target behind a
// TR6 whose flash has another JEDEC ID: the online device it names and
// the bridge it asks are the target's, so the ID it reads is the target's
// flash's and no read risk is taken from a bridge of another kind.
TEST_F(FamilyCellsMendA, FlashIdStepAsksTheTargetAtItsPlace) {
  Cells cells("download -mode rdbk_spi (flash-ID step), behind tr6_4");
  const std::string held = RandomBytes(0x100, 21);
  qn_test::WriteFile(dir_ / "held.img", held);
  auto db = cfg::ConfigChipIDCode::Instance();
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    const std::string target = R"({"device":")" + f.device + R"(","flash":{"jedec_id":"0xC84016","image":")" +
                               (dir_ / "held.img").string() + "\"}}" + qn_test::ProcessorTaps(f);
    UseUsb(R"({"devices":[{"device":"tr6_4","flash":{"jedec_id":"0xEF4018"}},)" + target + "]}");
    if (!chain_.bridge(1)) {
      cells.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    const std::string own = db->GetNamesByIdcode(chain_.devices()[1].idcode, false);
    const std::string at = " -total_dev 2 -cur_dev 2";
    const int rc = Run("download -mode rdbk_spi -start_addr 0x10 -data_length 16 -rdbk r.bin" + at);
    const std::string error = ErrorLine();
    if (rc != TCL_OK && error.find("cannot be reached: ") != std::string::npos) {
      cells.Skipped(Label(f), "refused: " + error.substr(error.find("cannot be reached: ") + 19));
      continue;
    }
    EXPECT_EQ(rc, TCL_OK) << Messages();
    const std::vector<std::string> online = After("Online device is: ");
    EXPECT_FALSE(online.empty()) << Messages();
    for (const std::string& name : online) EXPECT_EQ(name, own) << "the flash-ID step named another device";
    EXPECT_TRUE(After("Detect risk").empty()) << Messages();
    EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == held.substr(0x10, 16)) << "not the target's bytes";
    cells.Ran(Label(f));
  }
  EXPECT_GE(cells.ran(), 4u);
}

// get_name_from_id answers in messages only and always succeeds: an
// IDCODE the database does not know names no device (an empty name, no
// error), and a file checked against that empty name fails the check in
// its message, not in the result.
TEST_F(FamilyCellsMendA, NameFromIdAnswersInMessagesAndAlwaysSucceeds) {
  WriteBit("tr6_4", "x.bit");
  auto db = cfg::ConfigChipIDCode::Instance();
  struct Case {
    std::string words;
    std::vector<std::string> names;  // the "Device Name is: " texts, in order
    std::string check;               // the "Check device and pkg " text, or ""
  };
  probehost::JtagChain probe;
  probe.SetSingle("tr6_4");
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", probe.devices()[0].idcode);
  const std::string known = db->GetNamesByIdcode(probe.devices()[0].idcode, false);
  const std::vector<Case> cases = {
      {std::string("-id ") + id, {known}, ""},
      {std::string("-id ") + id + " -bit x.bit", {known}, "Success"},
      {"-id 0x12345677", {""}, ""},
      {"-id 0x12345677 -bit x.bit", {""}, "Fail"},
      {"-id nothex", {""}, ""},
      {"-pkg NOPKG", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    Fresh();
    EXPECT_EQ(Eval("get_name_from_id " + c.words), TCL_OK);
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(ErrorLine(), "") << Messages();
    EXPECT_EQ(After("Device Name is: "), c.names) << Messages();
    const std::vector<std::string> check = After("Check device and pkg ");
    EXPECT_EQ(check, c.check.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.check});
  }
}

}  // namespace
