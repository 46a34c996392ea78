/*
 * Pins the part table down twice: as authored rows from GetStaticDeviceRecords, and as the lookups
 * of the DeviceTable singleton built for them. The first tests count rows and check the links
 * between them (base part, device code, IDCODE, family), so an edited or lost row shows up as a
 * changed total. The later ones ask the singleton by part, device or family name and fix what it
 * answers for unknown names, alias rows and rows of other kinds. The table is read and not changed
 * here, so the tests may run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "arch/device_table.h"

namespace {

const DeviceTable& T() { return DeviceTable::Instance(); }

// The totals close over the table: the kinds add up to 166, and the ten listed families hold 139
// rows, which with 27 alias rows is 166 again. Adding or removing a row means changing several of
// these numbers together.
TEST(PartTable, AuthoredRowsKeepTheirCounts) {
  const std::vector<DeviceRecord> rows = GetStaticDeviceRecords();
  ASSERT_EQ(rows.size(), 166u);
  std::set<std::string> names;
  std::map<std::string, int> per_family;
  std::map<int, int> per_kind;
  int listed = 0, defaults = 0, qv3_with_package = 0;
  for (const DeviceRecord& r : rows) {
    EXPECT_TRUE(names.insert(r.part_name).second) << "part twice: " << r.part_name;
    ++per_family[r.family_name];
    ++per_kind[r.kind];
    listed += r.listed;
    defaults += r.is_default;
    if (r.family_name == "qv3" && !r.package_name.empty()) ++qv3_with_package;
  }
  EXPECT_EQ(listed, 131);
  EXPECT_EQ(defaults, 46);
  EXPECT_EQ(qv3_with_package, 14);
  const std::map<int, int> kinds{{0, 107}, {14, 25}, {4, 13}, {1, 8}, {7, 5}, {9, 3}, {2, 2}, {43, 2}, {3, 1}};
  EXPECT_EQ(per_kind, kinds);
  const std::map<std::string, int> families{{"qv3", 17}, {"tr6", 21}, {"tr7", 15}, {"tr8", 1}, {"tr9", 6},
                                            {"mz5", 4},  {"mz6", 1},  {"nw2", 51}, {"nw3", 6}, {"kd4", 17}};
  int alias_rows = 0, alias_families = 0;
  for (const auto& [fam, n] : per_family) {
    // The loop sees just the families that occur, yet a listed family that vanished is still
    // noticed: without tr8's single row the sum would be 165, not 166.
    auto it = families.find(fam);
    if (it != families.end()) {
      EXPECT_EQ(n, it->second) << fam;
    } else {
      alias_rows += n;
      ++alias_families;
    }
  }
  EXPECT_EQ(alias_rows, 27);
  EXPECT_EQ(alias_families, 11);
}

// Follows the base-part link of the authored rows. A derived row must point at an existing,
// different row with the same device code and IDCODE, so code that moves from a part to its base
// keeps talking about the same chip.
TEST(PartTable, BasePartsCodesAndIdcodesAreConsistent) {
  const std::set<std::string> main_families{"qv3", "tr6", "tr7", "tr8", "tr9", "mz5", "mz6", "nw2", "nw3", "kd4"};
  std::map<int32_t, int> standard_codes;
  int standard_with_base = 0, kind14_with_base = 0;
  for (const DeviceRecord& r : GetStaticDeviceRecords()) {
    // IEEE 1149.1 layout: bit 0 set, one manufacturer code for every part.
    EXPECT_EQ(r.idcode & 1u, 1u) << r.part_name;
    // Bits 1 to 11 hold the manufacturer code. 0x2B5 shifted left by one is 0x56A, and with bit 0
    // set the low twelve bits of an IDCODE read 0x56B.
    EXPECT_EQ((r.idcode >> 1) & 0x7FFu, 0x2B5u) << r.part_name;
    if (r.kind == 0) {
      ++standard_codes[r.device_code];
      if (!r.base_part_name.empty()) ++standard_with_base;
    }
    if (r.kind == 14 && !r.base_part_name.empty()) ++kind14_with_base;
    if (r.kind != 0 && r.kind != 14 && r.kind != 7) {
      EXPECT_FALSE(r.base_part_name.empty()) << r.part_name;
    }
    // Rows of families outside the main ten are aliases: they need a base part, and their device
    // name must have no default part of its own.
    if (!main_families.count(r.family_name)) {
      EXPECT_FALSE(r.base_part_name.empty()) << r.part_name;
      EXPECT_EQ(T().GetDefaultPartName(r.device_name), "") << r.device_name;
    }
    if (r.base_part_name.empty()) continue;
    const DeviceRecord* base = T().Find(r.base_part_name);
    // Has to stop the test here, since the checks below read through the pointer.
    ASSERT_NE(base, nullptr) << r.part_name << " -> " << r.base_part_name;
    EXPECT_NE(base->part_name, r.part_name);
    EXPECT_EQ(base->device_code, r.device_code) << r.part_name;
    EXPECT_EQ(base->idcode, r.idcode) << r.part_name;
  }
  EXPECT_EQ(standard_with_base, 2);
  EXPECT_EQ(kind14_with_base, 11);
  for (const auto& [code, n] : standard_codes) {
    // Standard rows have a device code to themselves, except that two of them share 4801. A lookup
    // by code is therefore unique for the other codes.
    EXPECT_EQ(n, code == 4801 ? 2 : 1) << "device code " << code;
  }
}

// One IDCODE per die: every standard part of a device carries the same
// IDCODE, and two devices share one only where the chip is the same silicon
// (nw2_60 and nw2_60c).  Alias rows of other naming schemes are covered by
// the base-part test above.
TEST(PartTable, IdcodesAreUniquePerDevice) {
  std::map<std::string, std::set<uint32_t>> ids_of_device;
  std::map<uint32_t, std::set<std::string>> devices_of_id;
  for (const DeviceRecord& r : GetStaticDeviceRecords()) {
    if (r.kind != 0 && r.kind != 14) continue;
    ids_of_device[r.device_name].insert(r.idcode);
    devices_of_id[r.idcode].insert(r.device_name);
  }
  for (const auto& [device, ids] : ids_of_device) EXPECT_EQ(ids.size(), 1u) << device;
  for (const auto& [id, devices] : devices_of_id) {
    if (devices.size() == 1) continue;
    EXPECT_EQ(devices, (std::set<std::string>{"nw2_60", "nw2_60c"})) << std::hex << id;
  }
}

TEST(PartTable, DeviceNamesOfFamiliesAndCodeRanges) {
  // One expected family: its exact device names and family ids, and the lowest and highest device
  // code, both inclusive. Codes between the two need not be in use.
  struct FamilyShape {
    const char* family;
    std::set<std::string> devices;
    std::set<int32_t> family_ids;
    int32_t code_min, code_max;
  };
  // nw2 reaches up to 9102, the top of kd4's range, and both list family id 9100: nw2_350p is an
  // alias of kd4_300p, and a row carries the code of its base.
  const FamilyShape shapes[] = {
      {"qv3", {"varkel_15", "varkel_20", "varkel_s20"}, {4}, 1000, 1011},
      {"tr6", {"tr6_1", "tr6_2", "tr6_4", "tr6_s4"}, {4, 4002}, 2000, 2017},
      {"tr7",
       {"tr7_1", "tr7_4", "tr7_45", "tr7_5", "tr7_5e", "tr7_7", "tr7_7e", "tr7_9", "tr7_10", "tr7_10e"},
       {4, 4004, 4030},
       3000,
       3013},
      {"tr8", {"tr8_9"}, {8000}, 4000, 4000},
      {"tr9", {"tr9l25", "tr9l150"}, {4800, 4830}, 4800, 4833},
      {"mz5", {"mz5_6"}, {4500, 4501}, 4500, 4503},
      {"mz6", {"mz6_1"}, {4600}, 4504, 4504},
      {"nw3", {"nw3_106", "nw3_106_ec1"}, {7000}, 7000, 7005},
      {"nw2",
       {"nw2_60", "nw2_60c", "nw2_90", "nw2_100", "nw2_100i", "nw2_100h", "nw2_100p", "nw2_180", "nw2_35p",
        "nw2_350p", "nw2_400", "nw2_400x", "nw2_50p"},
       {6, 6010, 6020, 6030, 6040, 6100, 6110, 6120, 6200, 9100},
       6000,
       9102},
      {"kd4", {"kd4_90", "kd4_300p"}, {9000, 9100}, 9000, 9102},
  };
  for (const FamilyShape& s : shapes) {
    std::set<std::string> devices;
    std::set<int32_t> ids;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const DeviceRecord& r : GetStaticDeviceRecords()) {
      if (r.family_name != s.family) continue;
      devices.insert(r.device_name);
      ids.insert(r.family_id);
      lo = std::min(lo, r.device_code);
      hi = std::max(hi, r.device_code);
    }
    EXPECT_EQ(devices, s.devices) << s.family;
    EXPECT_EQ(ids, s.family_ids) << s.family;
    EXPECT_EQ(lo, s.code_min) << s.family;
    EXPECT_EQ(hi, s.code_max) << s.family;
  }
}

// An authored row may have no package name, but a row in the singleton must. The three parts show
// the outcomes: the part's own number, the number of its base part, and a real package name.
TEST(PartTable, PackageNamesAreFilledAtConstruction) {
  for (const auto& [part, rec] : T().Parts()) EXPECT_FALSE(rec.package_name.empty()) << part;
  EXPECT_EQ(T().Find("TR7LA0CG484BE")->package_name, "TR7LA0CG484BE");
  EXPECT_EQ(T().Find("NW2A100GSG324I7")->package_name, "NW2A100GSG324");
  EXPECT_EQ(T().Find("QV3A20BG256")->package_name, "BGA256A");
}

// A miss is not an error: the code is 0, the base name is the text that was asked for, and the
// family is empty. GetFamilyName also accepts a package name, so BGA256A has a family but no code.
TEST(PartTable, LookupsByPartNumber) {
  struct Case {
    std::string part;
    int32_t code;
    std::string base;
    std::string family;
  };
  const Case cases[] = {
      {"TR7LA0CG484BE", 3009, "TR7LA0CG484BE", "tr7"},
      {"NW2A100GSG324I7", 6003, "NW2A100GSG324", "nw2"},
      {"QV3A20BG256", 1002, "QV3A20BG256", "qv3"},
      {"BGA256A", 0, "BGA256A", "qv3"},  // a package name, not a part number
      {"tr7la0cg484be", 0, "tr7la0cg484be", ""},  // lookups are case-sensitive
      {"", 0, "", ""},
      {"NOPART", 0, "NOPART", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T().GetDeviceCode(c.part), c.code) << c.part;
    EXPECT_EQ(T().GetBasePartName(c.part), c.base) << c.part;
    EXPECT_EQ(T().GetFamilyName(c.part), c.family) << c.part;
  }
  // Zero can stand for "not found" because bit 0 is set in every authored IDCODE.
  EXPECT_EQ(T().GetIdCode("NOPART"), 0u);
  EXPECT_NE(T().GetIdCode("TR7LA0CG484BE"), 0u);
}

// With the flag set the name is taken from the base row, so QZTB20BG256 changes from qztb_20 to
// varkel_20. Names that have no alias, known or not, come back unchanged.
TEST(PartTable, DeviceNameFollowsBaseOnlyWhenAsked) {
  EXPECT_EQ(T().GetDeviceName("NW2A100GSG324I7", false), "nw2_100");
  EXPECT_EQ(T().GetDeviceName("NW2A100GSG324I7", true), "nw2_100");
  EXPECT_EQ(T().GetDeviceName("QZTB20BG256", false), "qztb_20");
  EXPECT_EQ(T().GetDeviceName("QZTB20BG256", true), "varkel_20");
  EXPECT_EQ(T().GetDeviceName("NOPART", true), "");
  EXPECT_EQ(T().ResolveAliasDeviceName("qztb_20"), "varkel_20");
  EXPECT_EQ(T().ResolveAliasDeviceName("nw2_350p"), "kd4_300p");
  EXPECT_EQ(T().ResolveAliasDeviceName("nw2_400"), "nw2_400");
  EXPECT_EQ(T().ResolveAliasDeviceName("unknown"), "unknown");
}

TEST(PartTable, DefaultPartNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"nw2_400", "NW2A400SFG900"}, {"tr7_10e", "TR7LA0CG484BE"}, {"varkel_20", "QV3X20BG256"},
      {"qztb_20", ""},  // only alias rows carry it
      {"nosuch", ""},
  };
  for (const auto& [device, part] : cases) EXPECT_EQ(T().GetDefaultPartName(device), part) << device;
  // Rows of kind 14 never answer, although some carry the default flag.
  const DeviceRecord* variant = T().Find("NW2A400SFG676I7");
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(variant->kind, 14);
  // The flag alone must not decide: this row has it, yet nw2_400 answers NW2A400SFG900 above.
  EXPECT_TRUE(variant->is_default);
}

// The answer is narrower than the family's device list: nw2 has 13 device names but supports 9,
// without nw2_100i, nw2_100h, nw2_350p and nw2_400x. An alias family such as qztb supports none.
TEST(PartTable, SupportedDeviceNamesPerFamily) {
  using Names = std::set<std::string>;
  EXPECT_EQ(T().GetSupportedDeviceNames("nw2"),
            (Names{"nw2_100", "nw2_100p", "nw2_180", "nw2_35p", "nw2_400", "nw2_50p", "nw2_60", "nw2_60c", "nw2_90"}));
  EXPECT_EQ(T().GetSupportedDeviceNames("nw3"), (Names{"nw3_106"}));
  EXPECT_EQ(T().GetSupportedDeviceNames("kd4"), (Names{"kd4_90"}));
  EXPECT_EQ(T().GetSupportedDeviceNames("qztb"), Names{});
  EXPECT_EQ(T().SupportedDevices().size(), 33u);
}

TEST(PartTable, SpeedGradesByDeviceCode) {
  // One part per code class, found from the table by its code.
  auto part_with_code = [](int32_t code) {
    for (const auto& [part, rec] : T().Parts())
      if (rec.device_code == code && rec.kind == 0) return part;
    return std::string();
  };
  using Grades = std::vector<std::string>;
  const std::pair<int32_t, Grades> cases[] = {
      {7001, {"2", "3", "1"}}, {6108, {"A"}}, {1002, {"NA"}}, {6003, {"2", "3"}},
      {6004, {"3"}},          {9007, {"3"}}, {9102, {"NA"}}, {6021, {"NA"}},
  };
  // The order of the grades matters, since the first one is the default: {"2", "3", "1"} gives
  // "2". "NA" is a valid grade just where it is the whole list, as it is for an unknown part.
  for (const auto& [code, grades] : cases) {
    const std::string part = part_with_code(code);
    if (part.empty()) continue;  // code not used by a standard row
    EXPECT_EQ(T().GetSpeedGrades(part), grades) << code;
    EXPECT_EQ(T().GetDefaultSpeedGrade(part), grades.front()) << code;
    EXPECT_EQ(T().IsValidSpeedGrade(part, "NA"), grades == Grades{"NA"}) << code;
  }
  EXPECT_EQ(T().GetSpeedGrades("NOPART"), Grades{"NA"});
  EXPECT_TRUE(T().IsValidSpeedGrade("NOPART", "NA"));
  EXPECT_FALSE(T().IsValidSpeedGrade("NOPART", "2"));
}

// A separator ends an item as a line end closes a line, so a trailing one adds nothing: "a;;b;"
// gives three items, ";" gives one empty item and an empty text gives none.
TEST(SplitText, ReadsItemsLikeLines) {
  using Items = std::vector<std::string>;
  EXPECT_EQ(SplitText("a;;b;", ';'), (Items{"a", "", "b"}));
  EXPECT_EQ(SplitText("", ';'), Items{});
  EXPECT_EQ(SplitText(";", ';'), (Items{""}));
  EXPECT_EQ(SplitText("one", ';'), (Items{"one"}));
}

}  // namespace
