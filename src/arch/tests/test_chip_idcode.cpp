/*
 * Pins how the name and IDCODE lookups resolve part numbers, package names, device names and
 * prefixes to rows of the device table. Expected IDCODEs come from that table or the shared
 * constants, so the cases fix which row wins rather than its number. Many inputs are partial,
 * differ in case or are unknown, because the lookups fall back differently: some return 0 or empty
 * text, others hand the input back. The last test covers the separate CPLD instruction table,
 * searched by code, name and register type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "arch/chip_idcode.h"
#include "arch/cpld_inst.h"
#include "arch/device_table.h"
#include "arch/open_constants.h"
#include "bits/int_hex.h"

namespace {

using cfg::ConfigChipIDCode;

// Relies on Instance() giving the same object on each call, so that iterators from separate C()
// calls can be paired below.
const ConfigChipIDCode& C() { return *ConfigChipIDCode::Instance(); }

uint32_t IdOf(const std::string& part) { return DeviceTable::Instance().GetIdCode(part); }

TEST(ChipIdTable, StandardPartsAndExtraChainDevices) {
  EXPECT_EQ(ConfigChipIDCode::Instance().get(), ConfigChipIDCode::Instance().get());
  size_t standard = 0, extra_expected = 0;
  for (const auto& [part, rec] : DeviceTable::Instance().Parts()) {
    // Kind 0 marks a standard part; other kinds are expected among the extra chain devices unless
    // the name contains TEST.
    if (rec.kind == 0)
      ++standard;
    else if (part.find("TEST") == std::string::npos)
      ++extra_expected;
  }
  EXPECT_EQ(C().StandardParts().size(), standard);
  EXPECT_EQ(standard, 107u);
  // These rows are of kind 0, so the TEST filter above does not apply to them.
  EXPECT_EQ(C().StandardParts().count("TR9L25TESTA"), 1u);
  EXPECT_EQ(C().StandardParts().count("TR9L25TESTB"), 1u);
  for (const auto& [part, rec] : C().StandardParts()) EXPECT_EQ(rec.kind, 0) << part;

  ASSERT_EQ(C().ExtraChainDevices().size(), extra_expected);
  auto it = std::find_if(C().ExtraChainDevices().begin(), C().ExtraChainDevices().end(),
                         [](const cfg::ChainInfo& c) { return c.name == "2H100SBG676"; });
  ASSERT_NE(it, C().ExtraChainDevices().end());
  // The chain entry drops the leading NW of its part number and keeps the IDCODE as eight hex
  // digits of text.
  EXPECT_EQ(it->idcode, IntToHexStr(IdOf("NW2H100SBG676"), 8));
  EXPECT_EQ(it->idcode_mask, "FFFFFFFF");
  EXPECT_EQ(it->position, 0);
  EXPECT_EQ(it->bypass, "11111111");
}

TEST(ChipIdTable, StripPackage) {
  const std::pair<std::string, std::string> cases[] = {
      {"TR6L25BG256B", "TR6L25"}, {"NW2A400SFG676I7", "NW2A400"}, {"TR7LA0CG484BE", "TR7LA0"},
      {"NW2A400", "NW2A40"},      {"tr6_2", "tr6_2"},             {"NW2", "NW2"},
      {"", ""},                   {"QV3X20BG256", "QV3X20"},
  };
  // Stripping twice is not the same as stripping once: NW2A400SFG676I7 gives NW2A400, but NW2A400
  // gives NW2A40.
  for (const auto& [in, out] : cases) EXPECT_EQ(ConfigChipIDCode::StripPackage(in), out) << in;
}

TEST(ChipIdTable, NamesOfAnIdcode) {
  // Each value serves two devices. The first is die 0x21 with density 0x25, which makes
  // 0x0212556B, so the number alone cannot tell TR6L25 from TR6M25.
  const uint32_t first = arch_const::kIdcodeTr6VariantFirst, second = arch_const::kIdcodeTr6VariantSecond;
  EXPECT_EQ(first, IdOf("TR6L25XG42B"));
  EXPECT_EQ(first, IdOf("TR6L25BG256B"));
  EXPECT_EQ(second, IdOf("TR6S45VG81C"));
  EXPECT_EQ(second, IdOf("TR6M45VG81C"));

  EXPECT_EQ(C().GetNamesByIdcode(first, false), "TR6L25");
  EXPECT_EQ(C().GetNamesByIdcode(second, false), "TR6S45");
  EXPECT_EQ(C().GetNamesByIdcode(second, true), "TR6M45");
  EXPECT_EQ(C().GetNamesByIdcode(IdOf("TR8L90FG676B"), false), "TR8L90FG676B");  // one part: the whole number
  EXPECT_EQ(C().GetNamesByIdcode(0x12345678, false), "");

  EXPECT_EQ(C().GetNameForIdcodeVariant(first), "TR6M25");
  EXPECT_EQ(C().GetNameForIdcodeVariant(second), "TR6M45");
  EXPECT_EQ(C().GetNameForIdcodeVariant(IdOf("TR8L90FG676B")), "");

  // One IDCODE covers both parts, so the lookup by number has to settle on a single device name.
  EXPECT_EQ(IdOf("NW2A60CSG324"), IdOf("NW2C60LQ144"));
  EXPECT_EQ(C().GetNameByIdcode(IdOf("NW2C60LQ144")), "nw2_60");
  EXPECT_EQ(C().GetNameByIdcode(0x12345678), "");
}

TEST(ChipIdTable, IdcodeOfNames) {
  struct Case {
    std::string device, package;
    uint32_t id;
  };
  const Case cases[] = {
      {"", "QZTB20BG256", IdOf("QV3X20BG256")},  // any kind, by exact part number
      {"tr6_2", "tr6l25x", IdOf("TR6L25XG42B")},
      {"varkel_20", "bga256a", IdOf("QV3A20BG256")},  // by package prefix
      {"nothing", "nw2a400", IdOf("NW2A400FBG900")},  // first part starting with it
      {"nothing", "", IdOf(C().StandardParts().begin()->first)},
      {"nothing", "zz", 0},
  };
  // An empty package is a prefix of every part number, so with an unknown device it yields the
  // first standard row, while zz matches nothing and yields 0.
  for (const Case& c : cases) EXPECT_EQ(C().GetIdcode(c.device, c.package), c.id) << c.device << "/" << c.package;

  // Filled beforehand to show that old entries are dropped, on success and on failure alike.
  std::vector<uint32_t> list{1, 2, 3};
  EXPECT_TRUE(C().GetIdcodeList("NW2A400SFG676I7", list));
  EXPECT_EQ(list, std::vector<uint32_t>{IdOf("NW2A400SFG676")});
  EXPECT_TRUE(C().GetIdcodeList("tr6l25", list));
  // Equal IDCODEs are not merged, so the length of the list does not count distinct devices.
  EXPECT_EQ(list, (std::vector<uint32_t>{IdOf("TR6L25BG256B"), IdOf("TR6L25BG256B")}));
  EXPECT_FALSE(C().GetIdcodeList("nothing", list));
  EXPECT_TRUE(list.empty());
}

// The IDCODE of a name a user gives: each family's own, never the first
// row's.
TEST(ChipIdTable, IdcodeOfAGivenName) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"TR6L45BG256B", IdOf("TR6L45BG256B")}, {"tr6l45bg256b", IdOf("TR6L45BG256B")},
      {"tr6_4", IdOf("TR6L45BG256B")},        {"varkel_20", IdOf("QV3X20BG256")},
      {"QV3X20BG256", IdOf("QV3X20BG256")},   {"NW2A400FBG900", IdOf("NW2A400FBG900")},
      {"nw2_400", IdOf("NW2A400FBG900")},     {"TR6L45", IdOf("TR6L45BG256B")},
      {"nothing", 0},                         {"", 0},
  };
  for (auto [name, id] : cases) EXPECT_EQ(C().GetIdcodeOfName(name), id) << name;
  // Keeps the cases above meaningful: if the two IDCODEs were equal, a lookup that fell back to
  // the wrong family could still pass.
  EXPECT_NE(IdOf("TR6L45BG256B"), IdOf("QV3X20BG256"));
}

TEST(ChipIdTable, SameDevice) {
  // Identical names match even when the table knows neither of them.
  EXPECT_TRUE(C().IsSameDevice("any", "UNKNOWN9", "UNKNOWN9"));
  EXPECT_FALSE(C().IsSameDevice("tr6_2", "TR6L25BG256B", ""));
  for (const char* name : {"TR6M25", "tr6m25", "TR6L25", "tr6l25"}) {
    EXPECT_TRUE(C().IsSameDevice("tr6_2", "TR6L25XG42B", name)) << name;
    EXPECT_FALSE(C().IsSameDevice("tr6_4", "TR6L45BG256B", name)) << name;
  }
  EXPECT_TRUE(C().IsSameDevice("nw2_400", "NW2A400SFG900", "NW2A400"));
  EXPECT_FALSE(C().IsSameDevice("nothing", "zz", "NW2A400"));
}

TEST(ChipIdTable, NameConversions) {
  const std::pair<std::string, std::string> device_cases[] = {
      {"NW2A100GSG324I7", "nw2_100"}, {"tr6l25", "tr6_2"},        {"bga256x", "varkel_15"},
      {"tr6_2", "tr6_2"},             {"QV3X20BG256I7", "QV3X20BG256I7"}, {"QZTB20BG256", "varkel_20"},
      {"nw2a100gsg324", "nw2_100"},
      // The variant name of the first shared TR6 IDCODE, which has no rows.
      {"TR6M25", "tr6_2"},           {"tr6m25", "tr6_2"},          {"TR6M25X", "TR6M25X"},
  };
  // A name that does not resolve comes back unchanged, as QV3X20BG256I7 and TR6M25X do, so callers
  // cannot assume that the result is a device name.
  for (const auto& [in, out] : device_cases) EXPECT_EQ(C().GetDeviceName(in), out) << in;

  EXPECT_EQ(C().GetPartNumber("x", "BGA256X"), "QV3X15BG256");
  // Package names are matched with case here, whereas GetDeviceName accepts bga256x.
  EXPECT_EQ(C().GetPartNumber("x", "bga256x"), "bga256x");
  EXPECT_EQ(C().GetPartNumber("x", "TR6L25BG256B"), "TR6L25BG256B");
  EXPECT_EQ(C().GetPackageName("QV3X15BG256"), "BGA256X");
  EXPECT_EQ(C().GetPackageName("tr6l25"), "TR6L25BG256B");
  EXPECT_EQ(C().GetPackageName("zz"), "zz");
  EXPECT_EQ(C().GetInternalFamilyName("nw2"), "nw2");
  EXPECT_EQ(C().GetInternalFamilyName("qztb"), "qztb");
}

TEST(ChipIdTable, DeviceListHasOneNamePerIdcode) {
  std::vector<std::string> list{"keep"};
  // Appends to the list without clearing it, unlike GetIdcodeList.
  C().GetDeviceList(list);
  std::set<uint32_t> ids;
  // The set removes duplicates and sorts, and the loop below needs both: names are expected in
  // ascending IDCODE order.
  for (const auto& [part, rec] : C().StandardParts()) ids.insert(rec.idcode);
  ASSERT_EQ(list.size(), ids.size() + 2);
  EXPECT_EQ(list.front(), "keep");
  EXPECT_EQ(list.back(), "USB CABLE IS CONNECTED");
  size_t i = 1;
  for (uint32_t id : ids) EXPECT_EQ(list[i++], C().GetNamesByIdcode(id, false));
}

TEST(CpldInstTable, Lookups) {
  const auto& t = *cfg::CPLDInstType::Instance();
  EXPECT_EQ(t.Insts().size(), 41u);
  const std::pair<int32_t, std::string> names[] = {
      {0xF0, "VERIFY_IDCODE"}, {0xDA, "WRITE_I3C_R10"}, {0xF2, "INVALID_CMD"}, {0x01, "INVALID_CMD"},
      {0, "INVALID_CMD"},      {0xDF, "WRITE_CTRL1"},   {0xC1, "WRITE_UCODE"}, {0xFF, "NOOP"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(t.GetName(code), name) << code;
  EXPECT_EQ(t.GetRegType("WRITE_CTRL"), 6);
  EXPECT_EQ(t.GetRegType("write_ctrl"), 0);
  EXPECT_EQ(t.GetRegType("NOOP"), 0);
  EXPECT_EQ(t.GetRegType("WRITE_WATCH_DOG"), 43);
  EXPECT_EQ(t.GetNameByRegType(23), "VERIFY_GCRC");
  EXPECT_EQ(t.GetNameByRegType(8), "WRITE_CTRL1");
  // Register type 0 means that an instruction has no register. Several share it, so this lookup
  // returns just one of them.
  EXPECT_EQ(t.GetNameByRegType(0), "VERIFY_IDCODE");
  EXPECT_EQ(t.GetNameByRegType(7), "");
  std::set<int32_t> codes, regs;
  for (const cfg::CPLDInst& i : t.Insts()) {
    EXPECT_TRUE(codes.insert(i.code).second) << i.name;
    // Type 0 is left out because it may repeat; other register types must be unique for the
    // reverse lookup to be unambiguous.
    if (i.reg_type) {
      EXPECT_TRUE(regs.insert(i.reg_type).second) << i.name;
    }
  }
}

}  // namespace
