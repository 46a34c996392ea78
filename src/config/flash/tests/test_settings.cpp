// The flash database and the download settings read from JSON trees in a
// temporary documentation folder (malformed files among them), the written
// user flash file, the dual-boot rules of every die and the installed data
// files of this build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/property_tree/json_parser.hpp>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "bits/tests/message_capture.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/debug_mode.h"
#include "config/flash/download_setting.h"
#include "config/flash/dualboot.h"
#include "config/flash/flash_parameter.h"
#include "config/packet/dualboot_jump.h"
#include "ui/cmd_flags.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own with an empty config directory, so a file exists only if the
// test puts it there. Messages are captured from the fixture's construction on; a test that looks
// for a message from one particular call clears msg_ just before it.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() { fs::create_directories(dir_ / "config"); }
  std::string Doc() const { return dir_.path().string() + "/"; }
  void Put(const std::string& name, const std::string& text) { qn_test::WriteFile(dir_ / "config" / name, text); }
  std::string Get(const std::string& name) { return qn_test::ReadFile(dir_ / "config" / name); }
  bool Said(const std::string& part) const { return msg_.Contains(part); }

  qn_test::TempDir dir_;
  qn_test::MessageCapture msg_;
};

// Stands for the built-in list in most flash tests. Its values cover the accepted forms:
// hexadecimal ids, a size with its unit, times as a low_high range, and a Support flag in either
// case.
const char* kOneFlash = R"({"SupportList": {"Winbond": {"W25Q128JV": {
  "Flash_Type": "Nor Flash", "DeviceID": "0x17", "MemorySize": "128M", "ManufactureID": "0xEF",
  "EnableQE": {"Cmd": "0x31", "Data": "02", "Delay": "10_15m", "Support": "true"},
  "CheckBusy": {"Cmd": "0x05", "Data": "01"},
  "REMS": {"Cmd": "0x90", "Addr": "000000", "Data": "0000", "MIDMask": "00FF", "DIDMask": "FF00"},
  "PEDelay": {"Tpp": "0.4_3ms", "Tse4k": "45_400ms", "Tse32k": "120_1600ms", "Tse64k": "150_2000ms", "Tce": "40000_200000ms"},
  "GoldenLock": {"Cmd": "0x01", "Upper2": "0x18_0x00800000-0x00FFFFFF", "Upper4": "0x14", "Upper8": "0x10", "Support": "TRUE"}
}}}})";

TEST_F(SettingsTest, ReadsEveryFieldOfADevice) {
  Put("flash.json", kOneFlash);
  cfg::FlashParameter db(Doc());
  // The device name is found whatever its case: the file spells it W25Q128JV.
  const FlashInfo f = db.GetFlashInfo("w25q128jv");
  EXPECT_EQ(f.vendor, "Winbond");
  EXPECT_EQ(f.manufacture_id, 0xEF);
  EXPECT_EQ(f.device_id, 0x17);
  EXPECT_EQ(f.memory_size, 128);
  EXPECT_EQ(f.qe_cmd, 0x31);
  // Of a time range the upper end is kept, so 10_15m gives 15 and 0.4_3ms gives 3. A program or
  // erase wait built on it covers the slowest case in the range.
  EXPECT_FLOAT_EQ(f.qe_delay, 15.0f);
  EXPECT_TRUE(f.qe_support);
  EXPECT_FLOAT_EQ(f.t_pp, 3.0f);
  EXPECT_FLOAT_EQ(f.t_ce, 200000.0f);
  EXPECT_EQ(f.gl_upper2.text, "0x18");
  // The file has a range behind 0x18, but reading keeps just the part before the underscore, so
  // the first address stays at its default of 0.
  EXPECT_EQ(f.gl_upper2.first, 0u);
  EXPECT_TRUE(f.gl_support);
  EXPECT_EQ(db.GetFlashVendorList(), std::vector<std::string>{"Winbond"});
}

// Files that are no flash list: each reports the reader's text (or the
// missing node), nothing throws, and the defaults stand in.
TEST_F(SettingsTest, MalformedFlashFilesGiveDefaults) {
  struct Case {
    const char* name;
    std::string text;
    const char* said;
  };
  // The truncated text ends after 200 characters, inside EnableQE, so no brace is closed. The
  // 100000 brackets must meet a depth limit, because a reader that recursed once per bracket could
  // exhaust the stack. The binary text is given its length, as its leading zero byte would
  // otherwise end the string at once.
  const std::vector<Case> cases = {
      {"syntax error", "{\"SupportList\": {\"A\": }}", "flash.json(1): "},
      {"truncated", std::string(kOneFlash).substr(0, 200), "flash.json("},
      {"wrong shape", "{\"SupportList\": 5}", "Node SupportList cannot be searched."},
      {"no list", "{\"Version\": \"1.0\"}", "Node SupportList cannot be searched."},
      {"array list", "{\"SupportList\": [1, 2]}", "unnamed members of SupportList skipped."},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "nesting too deep"},
      {"binary", std::string("\x00\xff\xfe{", 4), "flash.json(1): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture spans all the cases; without clearing it, a message from an earlier case could
    // satisfy the check for this one.
    msg_.clear();
    Put("flash.json", c.text);
    cfg::FlashParameter db(Doc());
    EXPECT_TRUE(Said(c.said)) << msg_.text();
    EXPECT_TRUE(db.GetFlashVendorList().empty());
    const FlashInfo f = db.GetFlashInfo("W25Q128JV");
    EXPECT_TRUE(Said("PRG-8000 ERROR: Get flash W25Q128JV parameter error, using default instead."));
    EXPECT_EQ(f.flash_type, "Nor Flash");
    EXPECT_EQ(f.memory_size, 8);
    // The vendor list is empty, yet asking for the default part's vendor still names that part, so
    // a caller has something to offer when no list could be read.
    EXPECT_EQ(db.GetFlashDeviceList("GigaDevice"), std::vector<std::string>{"GD25VQ80C"});
  }
}

// An absent file is no error, unlike a malformed one: both objects come up empty without a
// message.
TEST_F(SettingsTest, MissingFilesAreSilent) {
  cfg::FlashParameter db(Doc());
  cfg::DownloadSetting ds(Doc());
  EXPECT_TRUE(msg_.lines().empty()) << msg_.text();
  EXPECT_TRUE(db.GetFlashVendorList().empty());
  EXPECT_TRUE(ds.ModeList().empty());
}

// D1 lacks DeviceID, so its reading stops there: the Flash_Type read before stays and the id keeps
// its default of 0. D2 is a number instead of an object and still gets a record, made of defaults.
TEST_F(SettingsTest, MissingKeyKeepsWhatWasRead) {
  Put("flash.json", R"({"SupportList": {"V": {"D1": {"Flash_Type": "Nand"}, "D2": 7}}})");
  cfg::FlashParameter db(Doc());
  EXPECT_TRUE(Said("PRG-8000 ERROR: No such node (DeviceID)"));
  const FlashDatabase all = db.Database();
  ASSERT_EQ(all.at("V").size(), 2u);
  EXPECT_EQ(all.at("V").at("D1").flash_type, "Nand");
  EXPECT_EQ(all.at("V").at("D1").device_id, 0);
  EXPECT_EQ(all.at("V").at("D2").flash_type, "Nor Flash");
}

TEST_F(SettingsTest, TextConversions) {
  EXPECT_EQ(ParseMemorySize("16M"), 16);
  // The last character is dropped as the unit without a look at what it is: "16" becomes "1" and
  // gives 1, and "M" becomes an empty text, which is reported and gives 0.
  EXPECT_EQ(ParseMemorySize("16"), 1);
  msg_.clear();
  EXPECT_EQ(ParseMemorySize("M"), 0);
  EXPECT_TRUE(Said("PRG-8001 ERROR: flash.json MemorySize \"\": not a decimal number"));
  // A number past its range names the key and the text, not the library.
  msg_.clear();
  EXPECT_EQ(ParseMemorySize("99999999999M", "W25Q"), 0);
  EXPECT_TRUE(Said("PRG-8001 ERROR: flash.json W25Q MemorySize 99999999999: out of range -2147483648 to 2147483647"));
  EXPECT_FLOAT_EQ(ParseFlashTime("45_300ms", "D", "Tse4k"), 300.0f);
  // The unit may be m or ms in either case; the x in 3x below is neither, so that text is refused
  // with the value 0.
  EXPECT_FLOAT_EQ(ParseFlashTime("3MS", "D", "Tpp"), 3.0f);
  EXPECT_FLOAT_EQ(ParseFlashTime("40.00m", "D", "Delay"), 40.0f);
  msg_.clear();
  EXPECT_FLOAT_EQ(ParseFlashTime("", "D", "Tce"), 0.0f);
  EXPECT_TRUE(Said("PRG-8000 ERROR: Get flash D Tce parameter error."));
  msg_.clear();
  EXPECT_FLOAT_EQ(ParseFlashTime("3x", "D", "Tpp"), 0.0f);
  // Common number readers accept "nan" as a float. It has to be refused, since a time that is not
  // a number would make each later comparison false.
  EXPECT_FLOAT_EQ(ParseFlashTime("nan", "D", "Tpp"), 0.0f);
  EXPECT_TRUE(Said("PRG-8001 ERROR: flash.json D Tpp 3x: not a decimal number"));
  // 131071 is 0x1FFFF, written with eight digits. Formatting and parsing are not inverse: the text
  // gains the 0x prefix on the way out, and the range is dropped on the way back.
  GoldenLockValue v{"38", 0, 131071};
  EXPECT_EQ(FormatGoldenLockValue(v), "0x38_0x00000000-0x0001FFFF");
  EXPECT_EQ(ParseGoldenLockValue(FormatGoldenLockValue(v)), "0x38");
  EXPECT_EQ(FloatToFixed2(13000.0f), "13000.00");
}

TEST_F(SettingsTest, UserFlashesMergeUnderBuiltInSpelling) {
  Put("flash.json", kOneFlash);
  // Vendor winbond differs from the built-in one by case alone and is folded into it. Q128 is
  // refused although no device has exactly that name, because it is a part of W25Q128JV; XY99
  // matches nothing and is added.
  Put("user_flash.json", R"({"SupportList": {"winbond": {"Q128": {"Flash_Type": "x", "DeviceID": "1",
      "MemorySize": "4M", "ManufactureID": "2"}, "XY99": {"Flash_Type": "Nor Flash", "DeviceID": "1",
      "MemorySize": "4M", "ManufactureID": "2"}}, "Acme.Co": {"AC.1": {"Flash_Type": "Nor Flash",
      "DeviceID": "1", "MemorySize": "4M", "ManufactureID": "2"}}}})");
  cfg::FlashParameter db(Doc());
  EXPECT_TRUE(Said("PRG-1000 : Convert input vendor name winbond to Winbond"));
  EXPECT_TRUE(Said("PRG-1000 : Q128 is already exist, will not overwrite it."));
  EXPECT_EQ(db.GetFlashDeviceList("Winbond"), (std::vector<std::string>{"W25Q128JV", "XY99"}));
  // Names with '.' are one key each.
  EXPECT_EQ(db.GetFlashDeviceList("Acme.Co"), std::vector<std::string>{"AC.1"});
  // A Boost property tree path is split at dots by default, so a name like AC.1 used as a path
  // would look for a child 1 under AC. The vendor and device names therefore have to be handled as
  // plain keys.
  EXPECT_EQ(db.GetFlashInfo("AC.1").memory_size, 4);
}

TEST_F(SettingsTest, AddUserFlashWritesTheWholeFile) {
  Put("flash.json", kOneFlash);
  cfg::FlashParameter db(Doc());
  FlashInfo info;
  info.vendor = "Acme.Co";
  info.device = "AC25.X16";
  std::string message;
  ASSERT_TRUE(db.AddUserFlash(info, message)) << message;
  info.memory_size = 16;
  // The second call has the same vendor and device. A user record may be replaced, in contrast to
  // a built-in one, so the file ends up with one device of 16M instead of two.
  ASSERT_TRUE(db.AddUserFlash(info, message)) << message;
  boost::property_tree::ptree t;
  boost::property_tree::read_json((dir_ / "config" / "user_flash.json").string(), t);
  EXPECT_EQ(t.get<std::string>("Version"), "1.0");
  // The children are reached by iterator, first the vendor and then the device, because both names
  // contain a dot and would be split in a path.
  const auto& dev = t.get_child("SupportList").begin()->second.begin()->second;
  EXPECT_EQ(t.get_child("SupportList").begin()->first, "Acme.Co");
  EXPECT_EQ(t.get_child("SupportList").begin()->second.begin()->first, "AC25.X16");
  EXPECT_EQ(t.get_child("SupportList").begin()->second.size(), 1u);
  EXPECT_EQ(dev.get<std::string>("MemorySize"), "16M");
  // Fields that the caller left alone are written with their FlashInfo defaults, in the same text
  // forms that the reader takes.
  EXPECT_EQ(dev.get<std::string>("ManufactureID"), "0x00");
  EXPECT_EQ(dev.get<std::string>("EnableQE.Delay"), "40.00m");
  EXPECT_EQ(dev.get<std::string>("PEDelay.Tpp"), "3.00ms");
  EXPECT_EQ(dev.get<std::string>("GoldenLock.Upper8"), "0x000000_0x00000000-0x00000000");
  // The new record is visible in the object at once, without a reload from the file.
  EXPECT_EQ(db.GetFlashInfo("ac25.x16").memory_size, 16);
  // A new object reads the file back.
  cfg::FlashParameter again(Doc());
  EXPECT_EQ(again.GetFlashInfo("AC25.X16").memory_size, 16);
}

TEST_F(SettingsTest, AddUserFlashRefusalsLeaveTheFile) {
  Put("flash.json", kOneFlash);
  cfg::FlashParameter db(Doc());
  const std::string before = R"({"SupportList": {"Acme": {"A1": {"Flash_Type": "Nor Flash", "DeviceID": "1",
      "MemorySize": "4M", "ManufactureID": "2"}}}})";
  // The file is written after db was built, so its contents are not in the database; the checks on
  // Acme below rely on that.
  Put("user_flash.json", before);
  FlashInfo info;
  info.vendor = "Winbond";
  info.device = "Q128J";  // part of a built-in name
  std::string message;
  EXPECT_FALSE(db.AddUserFlash(info, message));
  EXPECT_EQ(message, "Flash vendor: Winbond, device: Q128J is already support in database. Cannot overwrite.");
  EXPECT_EQ(Get("user_flash.json"), before);
  // A user file that does not parse is never rewritten.
  for (const std::string& broken : {before.substr(0, before.size() - 3), std::string("{\"SupportList\": 5}")}) {
    // The first text has lost three of its closing braces and does not parse. The second is valid
    // JSON, but its SupportList is a plain value. Rewriting either would destroy what the user had
    // in it, so the add is refused and the bytes stay the same.
    Put("user_flash.json", broken);
    info.device = "NEW1";
    EXPECT_FALSE(db.AddUserFlash(info, message));
    EXPECT_EQ(Get("user_flash.json"), broken);
    // A refused call must not take over part of the file either, so Acme stays unknown to the
    // database.
    EXPECT_TRUE(db.GetFlashDeviceList("Acme").empty());
  }
  // A folder that cannot be written: false, and the database unchanged.
  fs::remove(dir_ / "config" / "user_flash.json");
  ::chmod((dir_ / "config").c_str(), 0500);
  // A privileged user can write in spite of the mode bits, and then the refusal cannot be
  // provoked, so the checks run only where the folder is truly closed. The mode is restored
  // afterwards so that the temporary folder can be emptied.
  if (::access((dir_ / "config").c_str(), W_OK) != 0) {
    EXPECT_FALSE(db.AddUserFlash(info, message));
    EXPECT_TRUE(db.GetFlashDeviceList("Winbond").size() == 1);
  }
  ::chmod((dir_ / "config").c_str(), 0700);
}

TEST_F(SettingsTest, AddUserFlashMergesVendorsOfOneSpelling) {
  Put("flash.json", kOneFlash);
  cfg::FlashParameter db(Doc());
  // The file appears after the object was built, so AddUserFlash has to read it again before
  // writing; otherwise U1 and U2 would be lost.
  Put("user_flash.json", R"({"SupportList": {"WINBOND": {"U1": {"Flash_Type": "Nor Flash", "DeviceID": "1",
      "MemorySize": "4M", "ManufactureID": "2"}}, "winbond": {"U2": {"Flash_Type": "Nor Flash",
      "DeviceID": "1", "MemorySize": "4M", "ManufactureID": "2"}}}})");
  FlashInfo info;
  info.vendor = "winBond";
  info.device = "U3";
  std::string message;
  ASSERT_TRUE(db.AddUserFlash(info, message));
  boost::property_tree::ptree t;
  boost::property_tree::read_json((dir_ / "config" / "user_flash.json").string(), t);
  const auto& list = t.get_child("SupportList");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.begin()->first, "Winbond");
  // WINBOND, winbond and winBond all become the built-in spelling Winbond, and their devices U1,
  // U2 and U3 end up under that one key.
  EXPECT_EQ(list.begin()->second.size(), 3u);
}

TEST_F(SettingsTest, CpldMapping) {
  // The keys are indexes into CpldPartTable. 50 and -1 fall outside 0-49 and are skipped, while x
  // is reported and then counts as index 0.
  Put("cpld_flash.json", R"({"Mapping": {"32": "A", "34": "B", "0": "C", "x": "D", "50": "E", "-1": "F"}})");
  cfg::FlashParameter db(Doc());
  EXPECT_TRUE(Said("Cpld part index 50 is out of range 0-49, skipped."));
  EXPECT_TRUE(Said("Cpld part index -1 is out of range 0-49, skipped."));
  EXPECT_TRUE(Said("PRG-8001 ERROR: cpld_flash.json Mapping x: not a decimal number"));
  const auto map = db.GetCpldFlashMapping();
  // Indexes 32 and 34 hold the same part name, so both entries land on one key and the later B
  // replaces A.
  EXPECT_EQ(map.at(CpldPartTable()[32]), "B");
  EXPECT_EQ(map.at(CpldPartTable()[0]), "D");  // "x" read as index 0, later in the file
  EXPECT_EQ(db.GetCpldFlashMap("TR6M45VG81C"), "B");  // by its device part
  msg_.clear();
  EXPECT_EQ(db.GetCpldFlashMap("NOPART"), "");
  EXPECT_TRUE(Said("PRG-8000 ERROR: NOPART pkg is not found."));
  // The folder does not exist, so no map is loaded. An empty map gets a message of its own, apart
  // from the one for a part that a loaded map lacks.
  cfg::FlashParameter empty(Doc() + "none/");
  msg_.clear();
  EXPECT_EQ(empty.GetCpldFlashMap("TR6M45"), "");
  EXPECT_TRUE(Said("cpld internal flash map is empty, please loading it first."));
}

// Four threads read while this one adds 20 records, each add changing both the database and the
// file. A reader must see a whole record at any moment: the size stays 128 through all 200 reads.
TEST_F(SettingsTest, ConcurrentReadersAndWriter) {
  Put("flash.json", kOneFlash);
  cfg::FlashParameter db(Doc());
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(db.GetFlashInfo("W25Q128JV").memory_size, 128);
        db.GetFlashVendorList();
      }
    });
  for (int i = 0; i < 20; ++i) {
    FlashInfo info;
    info.vendor = "Acme";
    info.device = "T" + std::to_string(i);
    std::string message;
    EXPECT_TRUE(db.AddUserFlash(info, message));
  }
  // The readers use db and must have ended before it goes out of scope.
  for (auto& r : readers) r.join();
  EXPECT_EQ(db.GetFlashDeviceList("Acme").size(), 20u);
}

// Bad entries are mixed in on purpose: two unusable memory sizes, option 12 of a list that ends at
// 11, option z, mode 9 of four and device 22. Twelve options are the least that allow all the
// additions, and index 2 has to be MemorySize for its removal to show.
const char* kConfig = R"({"Data": {
  "Mode": ["PROGRAM_SRAM", "PROGRAM_FLASH", "DUAL_BOOT", "FLASH_READ"],
  "Options": ["o0", "o1", "MemorySize", "o3", "o4", "o5", "o6", "o7", "o8", "o9", "o10", "o11"],
  "MemorySizeList": ["8", "x", "16", "99999999999"],
  "Mode_Options_Mapping": {"DUAL_BOOT": ["0", "2", "12", "z"], "PROGRAM_FLASH": ["2"]},
  "Mode_Macro": {"DUAL_BOOT": "dual_boot"},
  "Device": {"0": {"Mode_List": ["0"]}, "3": {"Mode_List": ["1", "2", "3", "9"], "isDualBootSupport": "true",
             "GolenBitAddress": ["0x041000"], "DefaultFlashSize": "4"},
             "7": {"Mode_List": ["2"]}, "2": {"Mode_List": ["2"]}, "22": {"Mode_List": ["0"]}}
}})";

TEST_F(SettingsTest, DownloadSettingsAndTheirBounds) {
  Put("config.json", kConfig);
  cfg::DownloadSetting ds(Doc());
  // Bad sizes are left out, not stored as 0, and the good ones keep their order.
  EXPECT_EQ(ds.MemorySizeList(), (std::vector<uint32_t>{8, 16}));
  EXPECT_TRUE(Said("PRG-8001 ERROR: config.json MemorySizeList x: not a decimal number"));
  EXPECT_TRUE(Said("PRG-8001 ERROR: config.json MemorySizeList 99999999999: out of range 0 to 4294967295"));
  EXPECT_TRUE(Said("Option index 12 is out of range 0-11, skipped."));
  EXPECT_TRUE(Said("Mode index 9 is out of range 0-3, skipped."));
  EXPECT_TRUE(Said("Device index 22 is out of range 0-21, skipped."));
  std::vector<std::string> list;
  EXPECT_TRUE(ds.GetModeList("USB CABLE IS CONNECTED", list));
  EXPECT_EQ(list, std::vector<std::string>{"PROGRAM_SRAM"});
  // The connection text is compared with its case. The call still returns true for the lower-case
  // text, so the emptied list, not the result, shows that nothing matched.
  EXPECT_TRUE(ds.GetModeList("usb cable is connected", list));
  EXPECT_TRUE(list.empty());
  // The mapping gives 0, 2, 12 and z. 12 is out of range and z is dropped, in contrast to the CPLD
  // map where such a key counts as 0. That leaves o0 and MemorySize for each die, which the die's
  // own rules then change: TR6 swaps the size for o6, MZ5 loses it and QV3 keeps it.
  EXPECT_TRUE(ds.GetModeOptions("TR6L45BG256B", "DUAL_BOOT", list));
  EXPECT_EQ(list, (std::vector<std::string>{"o0", "o6"}));  // MemorySize removed, option 7 added
  EXPECT_TRUE(ds.GetModeOptions("MZ5L60CG256", "DUAL_BOOT", list));
  EXPECT_EQ(list, std::vector<std::string>{"o0"});
  EXPECT_TRUE(ds.GetModeOptions("QV3A15BG256", "DUAL_BOOT", list));
  EXPECT_EQ(list, (std::vector<std::string>{"o0", "MemorySize"}));
  // The switch belongs to no object and takes effect when the options are asked for, so an
  // existing ds follows it. It must be turned off again, or o10 and o11 would appear in later
  // results too.
  SetDownloadDebugEnabled(true);
  EXPECT_TRUE(ds.GetModeOptions("QV3A15BG256", "DUAL_BOOT", list));
  EXPECT_EQ(list, (std::vector<std::string>{"o0", "MemorySize", "o10", "o11"}));
  SetDownloadDebugEnabled(false);
  msg_.clear();
  // The die of this part is device 3, whose Mode_List has indexes 1, 2 and 3; PROGRAM_SRAM is
  // index 0.
  EXPECT_FALSE(ds.GetModeOptions("TR6L45BG256B", "PROGRAM_SRAM", list));
  EXPECT_TRUE(Said("PRG-8000 ERROR: TR6L45BG256B doesn't contain PROGRAM_SRAM mode."));
  EXPECT_EQ(ds.GetCommandLineMode("DUAL_BOOT"), "dual_boot");
  EXPECT_EQ(ds.GetCommandLineMode("FLASH_READ"), "");
  EXPECT_TRUE(Said("Can't get command line mode from FLASH_READ"));
  EXPECT_TRUE(ds.GetProcessBarMode("TR6L45BG256B", "FLASH_READ"));
  EXPECT_FALSE(ds.GetProcessBarMode("NW2A400SFG676", "FLASH_READ"));
  // The filter works on the caller's list in place. The .BIN extension counts whatever its case
  // and keeps PROGRAM_SPIBIN; a .bit file removes that mode and leaves the others.
  list = {"PROGRAM_SPIBIN", "X"};
  cfg::DownloadSetting::FilterModesByInputFile("a.BIN", list);
  EXPECT_EQ(list.size(), 2u);
  cfg::DownloadSetting::FilterModesByInputFile("a.bit", list);
  EXPECT_EQ(list, std::vector<std::string>{"X"});
}

// Twelve options are needed for the additions; fewer are skipped.
TEST_F(SettingsTest, ShortOptionListSkipsAdditions) {
  Put("config.json", R"({"Data": {"Mode": ["DUAL_BOOT"], "Options": ["a"],
      "Device": {"3": {"Mode_List": ["0"]}}, "Mode_Options_Mapping": {"DUAL_BOOT": ["0"]}}})");
  cfg::DownloadSetting ds(Doc());
  std::vector<std::string> list;
  // A skipped addition is reported but does not fail the call, and the options that could be
  // mapped are still delivered.
  EXPECT_TRUE(ds.GetModeOptions("TR6L45BG256B", "DUAL_BOOT", list));
  EXPECT_EQ(list, std::vector<std::string>{"a"});
  EXPECT_TRUE(Said("Option 6 is not in the option list, not added."));
}

TEST_F(SettingsTest, MalformedConfigFiles) {
  // The row of 5000 braces breaks the JSON grammar at its second character, yet the depth message
  // is expected, so depth is judged apart from the grammar.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"Data\": {\"Mode\": [", "config.json("},
      {"{\"Data\": 5}", "Node Data cannot be searched."},
      {"[1]", "Node Data cannot be searched."},
      {std::string(5000, '{'), "nesting too deep"},
  };
  for (const auto& [text, said] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    msg_.clear();
    Put("config.json", text);
    cfg::DownloadSetting ds(Doc());
    EXPECT_TRUE(Said(said)) << msg_.text();
    EXPECT_TRUE(ds.ModeList().empty());
  }
  msg_.clear();
  Put("config.json", "{\"Data\": {\"Mode\": [");
  cfg::DownloadSetting ds(Doc());
  // The reader's own text with its position comes first, then the summary that loading failed; no
  // further messages follow for the parts that could not be read.
  ASSERT_EQ(msg_.lines().size(), 2u);
  EXPECT_NE(msg_.lines()[1].find("Loading mode options failed."), std::string::npos);
  // A repeated member is skipped whole.
  Put("config.json", R"({"Data": {"Mode": ["A"], "Mode": ["B"], "Options": ["x"]}})");
  cfg::DownloadSetting twice(Doc());
  EXPECT_TRUE(twice.ModeList().empty());
  // The repeated Mode gives neither A nor B, while its neighbour Options is still read.
  EXPECT_EQ(twice.OptionList(), std::vector<std::string>{"x"});
}

// One call of GetDualbootStartAddr. text goes in and out_text is what the same variable holds
// afterwards; bits is the length of the address bit string. The last three fields are not compared
// when ok is false.
struct Rule {
  const char* die;
  const char* text;
  bool ok;
  const char* out_text;
  size_t bits;
  uint32_t golden;
  uint32_t header;
};

TEST(Dualboot, RulesOfTheDies) {
  qn_test::MessageCapture msg;
  DebugModePtr debug = MakeDebugMode();
  EXPECT_EQ(debug->image_count, 2);
  EXPECT_EQ(debug->file_format->record_length, 16);
  // On KV4030_DIE the header is at 0x80000. 0x90000 lies above it and is kept, padded to six
  // digits; 0x1000 lies below and gives way to 0x81000, written with eight digits and 32 address
  // bits. An empty text gives the same 0x81000, but with six digits and 24 bits. TR6_DIE answers
  // 0x041000 even for 0x123456. A text without 0x is refused.
  const Rule rules[] = {
      {"NW2A100_DIE", "0X810000", true, "0X810000", 24, 0x810000, 0x800000},
      {"NW2A100_DIE", "810000", false, "810000", 0, 0, 0},
      {"NW2A100_DIE", "0x800000", true, "0x00810000", 32, 0x810000, 0x800000},
      {"NW2A100_DIE", "0x81G000", false, "0x81G000", 0, 0, 0},
      {"NW2P55_DIE", "0x300000", true, "0x300000", 24, 0x300000, 0x400000},
      {"KV4030_DIE", "0x90000", true, "0x090000", 24, 0x90000, 0x80000},
      {"KV4030_DIE", "0x1000", true, "0x00081000", 32, 0x81000, 0x80000},
      {"KV4030_DIE", "", true, "0x081000", 24, 0x81000, 0x80000},
      {"QV3_DIE", "0xE0000", true, "0x0E0000", 24, 0xE0000, 0xD0000},
      {"TR7_DIE", "0x070000", true, "0x061000", 24, 0x61000, 0x60000},
      {"TR7_DIE", "0x80000", true, "0x80000", 24, 0x80000, 0x60000},
      {"TR8_DIE", "", true, "0x061000", 24, 0x61000, 0x60000},
      {"TR6_DIE", "0x123456", true, "0x041000", 24, 0x41000, 0x40000},
      {"MZ5_DIE", "", true, "0x041000", 24, 0x41000, 0x40000},
      {"TR9L25_DIE", "", true, "0x041000", 24, 0x41000, 0x40000},
      {"TR9LF0_DIE", "", true, "0x101000", 24, 0x101000, 0x100000},
      {"KV7000_DIE", "", true, "0x012D0000", 32, 0x12D0000, 0x12C0000},
      {"MZ6_DIE", "", true, "0x00040000", 32, 0x40000, 0x40000},
  };
  for (const Rule& r : rules) {
    SCOPED_TRACE(std::string(r.die) + " " + r.text);
    std::string bits, text = r.text;
    uint32_t golden = 0, header = 0;
    ASSERT_EQ(GetDualbootStartAddr(r.die, bits, text, golden, header), r.ok);
    // A refused text must come back unchanged, so this check stands before the skip.
    EXPECT_EQ(text, r.out_text);
    if (!r.ok) continue;
    EXPECT_EQ(bits.size(), r.bits);
    EXPECT_EQ(golden, r.golden);
    EXPECT_EQ(header, r.header);
  }
  std::string bits, text;
  uint32_t g = 0, h = 0;
  EXPECT_FALSE(GetDualbootStartAddr("KV9000_DIE", bits, text, g, h));
  EXPECT_TRUE(GetDeviceStartAddr("KD4A90FG676", 5));
  EXPECT_TRUE(GetDeviceStartAddr("TR6L45BG256B", 0));
  msg.clear();
  // For this part 0 passes, but 0x100 is neither 0 nor the dual-boot address 0x041000 and is
  // refused, with both addresses in the message.
  EXPECT_FALSE(GetDeviceStartAddr("TR6L45BG256B", 0x100));
  EXPECT_TRUE(msg.Contains("Got device: TR6L45BG256B, start address: 0x041000, InputAddr: 00000100."));
}

TEST(Dualboot, JumpWordsOfTheSramFamilies) {
  qn_test::MessageCapture msg;
  CreateConfigRegs();
  std::vector<std::string> rows;
  ASSERT_TRUE(GenJumpWordsFromCfgReg(rows, 0x00100000, ChipType("NW2A400SFG676")));
  ASSERT_EQ(rows.size(), 1u);
  const std::string& row = rows[0];
  ASSERT_EQ(row.size(), 2048u);
  // The row holds one character per bit, so 2048 characters are 64 words of 32. Words are counted
  // from 1: word 27 starts at character 26 * 32 = 832.
  auto word = [&](int i) { return static_cast<uint32_t>(std::stoul(row.substr((i - 1) * 32, 32), nullptr, 2)); };
  EXPECT_EQ(word(24), 0xCC55AA33u);
  EXPECT_EQ(word(27), 0x91800002u);
  // The address passed in appears as a word of its own. Word 29 is computed over it, so another
  // address needs another expected value there.
  EXPECT_EQ(word(28), 0x00100000u);
  EXPECT_EQ(word(29), 0x443D7C64u);  // CRC-32/MPEG-2 of words 27 and 28
  EXPECT_EQ(word(33), 0x27986EE0u);
  // Words 34 to 64 are filled with ones: 33 words are in use and 31 remain, which makes the 64.
  EXPECT_EQ(row.substr(33 * 32), std::string(31 * 32, '1'));
  // row refers into rows and must not be used from here on.
  rows.clear();
  EXPECT_FALSE(GenJumpWordsFromCfgReg(rows, 0, ChipType("NOTADEVICE")));
  EXPECT_TRUE(rows.empty());
}

// The files this build installs.
TEST(InstalledSettings, AgreeWithTheRules) {
  qn_test::MessageCapture msg;
  DualbootFactory();
  const std::string doc = (qn_test::StageDir() / "doc").string() + "/";
  cfg::DownloadSetting ds(doc);
  cfg::FlashParameter db(doc);
  EXPECT_TRUE(msg.lines().empty()) << msg.text();
  const std::vector<std::string> options = ds.OptionList();
  // The additions reach up to option index 11, so a shorter installed list would silently lose
  // some of them for the user.
  ASSERT_GE(options.size(), 12u);
  EXPECT_NE(std::find(options.begin(), options.end(), "MemorySize"), options.end());
  const auto devices = ds.Devices();
  EXPECT_EQ(devices.size(), 22u);
  const std::set<std::string> words = {"jtag_burst", "x_rdbk", "x_emb_rdbk", "program_spi", "multi_boot",
                                       "program_spibin", "dual_boot", "program_riscv", "rdbk_spi", "program_spidir",
                                       "rdbk_spidir", "refresh", "verify_spi", "erase_spi", "rdbk_spisr"};
  // A mode without a command-line word gives an empty text, which is not in the set, so a
  // forgotten Mode_Macro entry fails here as well.
  for (const std::string& mode : ds.ModeList()) EXPECT_TRUE(words.count(ds.GetCommandLineMode(mode))) << mode;
  for (const auto& [die, info] : devices) {
    SCOPED_TRACE(die);
    std::string bits, text;
    uint32_t golden = 0, header = 0;
    // text is empty, so the call answers the die's default address. This ties the installed file
    // to the code: the support flag must equal the result, and the first golden address must be
    // that default.
    const bool has = GetDualbootStartAddr(die, bits, text, golden, header);
    EXPECT_EQ(info.dual_boot_support, has);
    if (has) {
      // Must hold before element 0 is read below.
      ASSERT_FALSE(info.golden_addresses.empty());
      EXPECT_EQ(info.golden_addresses[0], golden);
    }
    EXPECT_GT(info.default_flash_size, 0);
  }
  const FlashInfo w = db.GetFlashInfo("W25Q128JV");
  EXPECT_EQ(w.manufacture_id, 0xEF);
  EXPECT_EQ(w.device_id, 0x17);
  EXPECT_EQ(w.memory_size, 128);
  const std::set<std::string> vendors = {"GigaDevice", "Winbond", "Macronix", "ISSI", "Micron", "Korvane"};
  const std::vector<std::string> vendor_list = db.GetFlashVendorList();
  EXPECT_EQ(std::set<std::string>(vendor_list.begin(), vendor_list.end()), vendors);
  for (const auto& [vendor, list] : db.Database())
    for (const auto& [name, f] : list) {
      // The dies' own flashes (vendor Korvane) start at 4 Mbit.
      EXPECT_GE(f.memory_size, vendor == "Korvane" ? 4 : 8) << name;
      EXPECT_LE(f.memory_size, 256) << name;
      EXPECT_GT(f.t_pp, 0.0f) << name;
      EXPECT_GT(f.t_ce, f.t_se64k) << name;
    }
  EXPECT_EQ(db.GetFlashInfo("GD25VQ80C").vendor, "GigaDevice");
  EXPECT_EQ(db.GetCpldFlashMapping().size(), 49u);  // 50 indexes, two of one name
  EXPECT_FALSE(msg.Contains("ERROR")) << msg.text();
}

// Every flash that the installed CPLD map names is a record of the
// installed flash list (no fallback to the default part), sized as the
// die's own flash: the size its name carries, the size of the die's flash
// row where the family has one, and a REMS device id of that size.
TEST(InstalledSettings, EveryCpldFlashNameResolves) {
  qn_test::MessageCapture msg;
  const std::string doc = (qn_test::StageDir() / "doc").string() + "/";
  cfg::FlashParameter db(doc);
  struct DieFlash {
    const char* die;
    const char* flash;
    int mbit;
    int rems_id;
  };
  // The id rises by one for each doubling of the size: 0x12 for 4, 0x13 for 8 and 0x14 for 16
  // Mbit. TR7_DIE and KV4030_DIE share one flash name.
  const DieFlash dies[] = {
      {"TR6_DIE", "TR6_4M", 4, 0x12},       {"TR7_DIE", "TR7_8M", 8, 0x13},    {"KV4030_DIE", "TR7_8M", 8, 0x13},
      {"TR8_DIE", "TR8_8M", 8, 0x13},       {"MZ5_DIE", "MZ5_8M", 8, 0x13},    {"MZ6_DIE", "MZ6_8M", 8, 0x13},
      {"TR9L25_DIE", "TR9L25_4M", 4, 0x12}, {"TR9LF0_DIE", "TR9LF0_16M", 16, 0x14},
  };
  const auto mapping = db.GetCpldFlashMapping();
  ASSERT_EQ(mapping.size(), 49u);
  std::set<std::string> dies_seen;
  for (const auto& [part, name] : mapping) {
    SCOPED_TRACE(part + " -> " + name);
    const ChipType chip(part);
    EXPECT_TRUE(IsFlashDeviceFamily(part));
    const DieFlash* row = nullptr;
    for (const DieFlash& d : dies)
      if (chip.die_name == d.die) row = &d;
    // Stops the test for a die without a row, since row is dereferenced from here on.
    ASSERT_NE(row, nullptr) << chip.die_name;
    dies_seen.insert(row->die);
    EXPECT_EQ(name, row->flash);
    msg.clear();
    const FlashInfo f = db.GetFlashInfo(name);
    // GetFlashInfo returns a record even for an unknown name, so a fallback shows itself only
    // through this message and the device name.
    EXPECT_FALSE(msg.Contains("parameter error")) << msg.text();
    EXPECT_EQ(f.device, name);
    EXPECT_EQ(f.vendor, "Korvane");
    EXPECT_EQ(f.memory_size, row->mbit);
    // The size is what follows the last underscore: TR9L25_4M gives 4M.
    EXPECT_EQ(name.substr(name.rfind('_') + 1), std::to_string(row->mbit) + "M");
    // A family without a flash row of its own gives 0 here and is passed over.
    if (const int own = FlashFamilyOf(chip).flash_mbit) {
      EXPECT_EQ(f.memory_size, own);
    }
    EXPECT_EQ(f.device_id, row->rems_id);
    // The default part's commands and times.
    EXPECT_EQ(f.manufacture_id, 0xC8);
    EXPECT_EQ(f.busy_cmd, 5);
    EXPECT_EQ(f.busy_data, "01");
    EXPECT_GT(f.t_pp, 0.0f);
    EXPECT_GT(f.t_ce, f.t_se64k);
  }
  // Each row must have been met by some mapped part; a row that no part uses would otherwise go
  // unnoticed.
  EXPECT_EQ(dies_seen.size(), std::size(dies));
  // The options dialog's road: a part's map, then the flash of that name.
  for (const char* part : {"TR7L50CG256BE", "TR6L45BG256B", "MZ5L60CG256", "TR9LF0FG484", "TR8L90FG676B"}) {
    SCOPED_TRACE(part);
    msg.clear();
    const std::string name = db.GetCpldFlashMap(part);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(db.GetFlashInfo(name).device, name);
    EXPECT_TRUE(msg.lines().empty()) << msg.text();
  }
}

// The installed "Options" name the window's parameter-table columns in
// order, and each mode lists columns: a cell whose emptiness refuses a run
// (a hex file, a read-back file, the two bit boxes) only where the mode's
// command uses it.
TEST(InstalledSettings, ModesListParameterColumns) {
  qn_test::MessageCapture msg;
  const std::string doc = (qn_test::StageDir() / "doc").string() + "/";
  cfg::DownloadSetting ds(doc);
  const std::vector<std::string> columns = ds.OptionList();
  // The column constants are used as indexes into this list, so a length that differs would shift
  // or overrun them.
  ASSERT_EQ(columns.size(), static_cast<size_t>(cfg::kDownloadColumnCount));
  EXPECT_EQ(columns[cfg::kColumnMemorySize], "MemorySize");
  EXPECT_EQ(columns[cfg::kColumnStartAddress], "StartAddress");
  EXPECT_EQ(std::set<std::string>(columns.begin(), columns.end()).size(), columns.size()) << "names unique";

  const auto shows = [&](const std::string& mode, int column) {
    // The options are held in a local list so that begin and end belong to the same container.
    const std::vector<std::string> list = ds.ModeOptions()[mode];
    return std::find(list.begin(), list.end(), columns[column]) != list.end();
  };
  struct Needs {
    int column;
    std::set<std::string> words;  // command-line modes that take the cell
  } needs[] = {
      {cfg::kColumnHexFile, {"program_riscv"}},
      {cfg::kColumnReadBackFile, {"rdbk_spi", "rdbk_spidir"}},
      {cfg::kColumnDefaultBit, {"dual_boot"}},
      {cfg::kColumnGoldenBit, {"dual_boot"}},
      {cfg::kColumnDataLength, {"rdbk_spi", "rdbk_spidir"}},
  };
  for (const std::string& mode : ds.ModeList()) {
    SCOPED_TRACE(mode);
    const std::vector<std::string> list = ds.ModeOptions()[mode];
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0], "Mode");
    const std::string word = ds.GetCommandLineMode(mode);
    // The comparison works both ways: a mode whose command takes the cell must list the column,
    // and any other mode must not, since an empty cell there would refuse a run for no reason.
    for (const Needs& n : needs) EXPECT_EQ(shows(mode, n.column), n.words.count(word) == 1) << columns[n.column];
  }
  EXPECT_EQ(ds.ModeOptions()["PROGRAM_SRAM"], (std::vector<std::string>{"Mode", "Speed"}));
  EXPECT_EQ(ds.ModeOptions()["PROGRAM_FLASH"], (std::vector<std::string>{"Mode", "Speed", "MemorySize"}));

  // The additions land on the named columns.
  std::vector<std::string> list;
  ASSERT_TRUE(ds.GetModeOptions("TR6L45BG256B", "PROGRAM_FLASH", list));
  EXPECT_EQ(list, (std::vector<std::string>{"Mode", "Speed", "GoldenLock"}));  // flash size fixed on TR6
  // The debug switch has to be on during the call and is put back right after it, because it
  // outlives this test's objects.
  SetDownloadDebugEnabled(true);
  ASSERT_TRUE(ds.GetModeOptions("QV3A20BG256", "PROGRAM_SRAM", list));
  SetDownloadDebugEnabled(false);
  EXPECT_EQ(list, (std::vector<std::string>{"Mode", "Speed", "EditMode", "ErrorMax"}));
  EXPECT_FALSE(msg.Contains("ERROR")) << msg.text();
}

TEST(InstalledSettings, OneObjectForAllThreads) {
  std::vector<std::thread> t;
  std::vector<cfg::FlashParameter*> seen(8);
  std::vector<cfg::DownloadSetting*> seen2(8);
  for (int i = 0; i < 8; ++i)
    t.emplace_back([&, i] {
      // Each thread writes its own slot of a vector sized beforehand, so no lock is needed. i is
      // captured by value because the loop goes on changing it, and the slots are compared only
      // after all threads have been joined.
      seen[i] = GetFlashParameter();
      seen2[i] = GetDownloadSetting();
    });
  for (auto& th : t) th.join();
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(seen2[i], seen2[0]);
  }
}

}  // namespace
