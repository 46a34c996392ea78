// Flash queries of the download window: sizes by family, sector and golden
// start addresses, file-size limits, the overflow check and the start-address
// and data-length fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "config/flash/flash_queries.h"
#include "config/svfgen/flash_sector_addr.h"
#include "test_support.h"

namespace {

using Strings = std::vector<std::string>;

// A .bit file whose header names `arch` and whose content is `bytes` long in all.
std::string WriteBit(const qn_test::TempDir& dir, const std::string& name, const std::string& arch, size_t bytes) {
  // The header counts toward `bytes`, so a "tr7_4" file of 0x61000 bytes is 36 header bytes plus
  // 397276 bytes of filler. That lets a test place the whole file exactly on a size limit.
  std::string header = "# Architecture: " + arch + "\n# Package: X\n\n";
  std::string content = header;
  // Padding can only lengthen the file. A `bytes` no larger than the header leaves the header
  // whole, and without this guard the unsigned subtraction would wrap to a huge count.
  if (bytes > content.size()) content.append(bytes - content.size(), '\x5a');
  const std::string path = (dir / name).string();
  qn_test::WriteFile(path, content);
  return path;
}

// Raw content without a header, for queries that are given the device or flash size separately.
// Passing 0 gives an empty file, a different case from a path that was never written.
std::string WriteBytes(const qn_test::TempDir& dir, const std::string& name, size_t bytes) {
  const std::string path = (dir / name).string();
  qn_test::WriteFile(path, std::string(bytes, '\x01'));
  return path;
}

// An empty device and an unknown one are distinct rows: the first stops at 128Mbits, the second
// goes on to 256Mbits. The default need not be the largest size either: tr7_4 defaults to the
// first of its two, nw2_400 to 128Mbits although 256Mbits is listed.
TEST(FlashSizeList, ByFamilyFirstRowWins) {
  const Strings to128 = {"2Mbits", "4Mbits", "8Mbits", "16Mbits", "32Mbits", "64Mbits", "128Mbits"};
  Strings to256 = to128;
  to256.push_back("256Mbits");
  Strings to512 = to256;
  to512.push_back("512Mbits");
  struct Case {
    const char* device;
    Strings list;
    const char* def;
  } cases[] = {
      {"", to128, "128Mbits"},
      {"tr6_1", {"4Mbits"}, "4Mbits"},
      {"mz5_6", {"4Mbits"}, "4Mbits"},
      {"tr9l25", {"4Mbits"}, "4Mbits"},
      {"tr7_5", {"8Mbits"}, "8Mbits"},  // KV4030 die, also a TR7: the KV4030 row first
      {"tr8_9", {"8Mbits"}, "8Mbits"},
      {"tr9l150", {"16Mbits"}, "16Mbits"},
      {"tr7_4", {"8Mbits", "16Mbits"}, "8Mbits"},
      {"varkel_20", to128, "128Mbits"},
      {"nw3_106", to512, "512Mbits"},  // KV7000
      {"nw2_400", to256, "128Mbits"},
      {"no_such_part", to256, "128Mbits"},
  };
  for (const Case& c : cases) {
    // Both outputs start with junk, so the query has to replace the list rather than append to it,
    // and has to set the default for every device in the table.
    Strings list = {"stale"};
    std::string def = "stale";
    GetFlashSizeList(c.device, list, def);
    EXPECT_EQ(list, c.list) << c.device;
    EXPECT_EQ(def, c.def) << c.device;
  }
}

// Starts lie 0x10000 apart and a file takes up whole sectors. 4 Mbit is 0x80000 bytes, or eight
// sectors, so a file covering n of them can start at 8 - n + 1 places.
TEST(FlashSectorAddrList, SectorsTheFileFillsAreLeftAtTheEnd) {
  qn_test::TempDir dir;
  const Strings eight = {"0x000000", "0x010000", "0x020000", "0x030000",
                         "0x040000", "0x050000", "0x060000", "0x070000"};
  EXPECT_EQ(GetFlashSectorAddrList(WriteBytes(dir, "one.bin", 1), 4), eight);
  EXPECT_EQ(GetFlashSectorAddrList(WriteBytes(dir, "full.bin", 0x10000), 4), eight);
  // One byte past a sector makes the file cover two, so a start at 0x070000 would run beyond
  // 0x080000 and drops off the end of the list.
  const Strings seven(eight.begin(), eight.end() - 1);
  EXPECT_EQ(GetFlashSectorAddrList(WriteBytes(dir, "over.bin", 0x10001), 4), seven);
  // 2 Mbit is 0x40000 bytes, less than the file's 0x50000, so there is no valid start at all, not
  // even 0.
  EXPECT_TRUE(GetFlashSectorAddrList(WriteBytes(dir, "big.bin", 0x50000), 2).empty());
  // A file that fills the flash exactly starts only at 0.
  EXPECT_EQ(GetFlashSectorAddrList(WriteBytes(dir, "whole.bin", 0x40000), 2), Strings{"0x000000"});
  // 256 Mbit: the last start needs seven digits.
  const Strings big = GetFlashSectorAddrList(WriteBytes(dir, "b.bin", 1), 256);
  // 256 Mbit is 0x2000000 bytes, which makes 512 sectors, the last at 511 * 0x10000 = 0x1FF0000.
  // The size must be asserted first because back() on an empty vector is undefined.
  ASSERT_EQ(big.size(), 512u);
  EXPECT_EQ(big.back(), "0x1FF0000");
  {
    qn_test::MessageCapture quiet;
    // An empty path, a missing file and a zero-length file give the same empty list, so a caller
    // cannot tell them apart by the result, nor from a file that is too big.
    EXPECT_TRUE(GetFlashSectorAddrList("", 4).empty());
    EXPECT_TRUE(GetFlashSectorAddrList((dir / "missing.bin").string(), 4).empty());
    EXPECT_TRUE(GetFlashSectorAddrList(WriteBytes(dir, "empty.bin", 0), 4).empty());
  }
}

TEST(DualBootAddrList, PlainListOrRangeForm) {
  qn_test::MessageCapture msg;
  // Starts opposite to the expected value, so the check below passes only if the call really
  // writes the flag. The range-form loop does the same with true.
  bool list_form = false;
  Strings list;
  EXPECT_TRUE(GetDualBootAddrList("tr7_4", list_form, list));
  EXPECT_TRUE(list_form);
  EXPECT_EQ(list, (Strings{"0x061000", "0x080000"}));

  // Range form: digits shown, low digits kept zero, lowest high digits.
  for (const char* device : {"varkel_20", "nw2_400", "nw3_106"}) {
    const Strings golden = GetMergeDualBootStartAddr(device);
    // Has to stop the test here, since golden[0] and begin() + 1 below are undefined on an empty
    // list.
    ASSERT_FALSE(golden.empty()) << device;
    const bool qv3 = std::string(device) == "varkel_20";
    list_form = true;
    ASSERT_TRUE(GetDualBootAddrList(device, list_form, list)) << device;
    EXPECT_FALSE(list_form) << device;
    // The third entry is the first golden address with its zero low digits cut off. With 6 digits
    // shown and 3 kept zero, an address such as 0x123000 would become 0x123. Later golden
    // addresses follow in full.
    Strings want = {qv3 ? "6" : "7", qv3 ? "3" : "4", golden[0].substr(0, golden[0].size() - (qv3 ? 3 : 4))};
    want.insert(want.end(), golden.begin() + 1, golden.end());
    EXPECT_EQ(list, want) << device;
  }
  // MZ6 sits in the NW2 group but keeps the plain list.
  if (!GetMergeDualBootStartAddr("mz6_1").empty()) {
    EXPECT_TRUE(GetDualBootAddrList("mz6_1", list_form, list));
    EXPECT_TRUE(list_form);
  }

  msg.clear();
  EXPECT_FALSE(GetDualBootAddrList("", list_form, list));
  EXPECT_TRUE(msg.Contains("PRG-8000")) << msg.text();
  EXPECT_TRUE(msg.Contains("Get dual boot address fail since device is empty.")) << msg.text();
  // Cleared so that the next check cannot pass on the text left by the empty-device call. A known
  // device without golden addresses reports the same wording, even though its name is not empty.
  msg.clear();
  EXPECT_FALSE(GetDualBootAddrList("kd4_90", list_form, list));  // no golden image on this family
  EXPECT_TRUE(msg.Contains("Get dual boot address fail since device is empty.")) << msg.text();
}

// The list is address zero followed by the golden addresses in their own order. The zero is
// written with six or seven digits depending on the family, and since the entries are compared as
// text the width matters.
TEST(DefaultStartAddrText, ZeroFirstAndEditableFamilies) {
  qn_test::MessageCapture quiet;
  struct Case {
    const char* device;
    const char* zero;
    bool editable;
  } cases[] = {
      {"tr7_4", "0x000000", false},     {"varkel_20", "0x000000", true}, {"nw2_400", "0x0000000", true},
      {"mz6_1", "0x0000000", false},    {"nw3_106", "0x000000", false},  // KV7000 not editable here
      {"kd4_90", "0x000000", false},
  };
  for (const Case& c : cases) {
    bool editable = !c.editable;
    Strings list;
    EXPECT_TRUE(GetDefaultStartAddrText(c.device, editable, list));
    // For a device without golden addresses, such as kd4_90, nothing is appended and zero remains
    // the only choice.
    Strings want = {c.zero};
    const Strings golden = GetMergeDualBootStartAddr(c.device);
    want.insert(want.end(), golden.begin(), golden.end());
    EXPECT_EQ(list, want) << c.device;
    EXPECT_EQ(editable, c.editable) << c.device;
  }
}

// The answer depends on device, golden address and file together. For tr6_1 at 0x80000 a file of
// 0x3FFFF bytes passes and 0x40000 is refused, while tr7_5 still accepts 0x7FFFF. With golden
// address 0 the TR rows pass even without a usable file, but varkel_20 is refused; at 0x100000 it
// passes with no file named and is refused with one.
TEST(GoldenAddrForFile, SizeLimitsByFamily) {
  qn_test::TempDir dir;
  const std::string small6 = WriteBytes(dir, "a.bin", 0x3FFFF);
  const std::string full6 = WriteBytes(dir, "b.bin", 0x40000);
  const std::string tr7_ok = WriteBytes(dir, "c.bin", 0x5FFFF);
  const std::string kv_ok = WriteBytes(dir, "d.bin", 0x7FFFF);
  const std::string empty = WriteBytes(dir, "e.bin", 0);
  struct Case {
    const char* device;
    uint32_t golden;
    std::string file;
    bool ok;
  } cases[] = {
      {"tr7_4", 0x61000, tr7_ok, false}, {"tr7_4", 0x61000, "", false},  {"tr7_4", 0x61000, empty, false},
      {"tr7_4", 0x80000, tr7_ok, true},  {"tr7_4", 0x80000, kv_ok, false}, {"tr6_1", 0x80000, small6, true},
      {"tr6_1", 0x80000, full6, false},  {"tr7_5", 0x80000, kv_ok, true},  // KV4030
      {"tr6_1", 0, "", true},            {"tr7_4", 0, empty, true},        {"varkel_20", 0, "", false},
      {"varkel_20", 0x100000, "", true}, {"varkel_20", 0x100000, small6, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckGoldenAddrForFile(c.device, c.golden, c.file), c.ok)
        << c.device << " 0x" << std::hex << c.golden << " " << c.file;
  }
  qn_test::MessageCapture msg;
  // A named file that cannot be found is refused with a message, unlike the empty name, which some
  // rows above accept.
  EXPECT_FALSE(CheckGoldenAddrForFile("tr6_1", 0x80000, (dir / "gone.bin").string()));
  EXPECT_TRUE(msg.Contains("PRG-8002")) << msg.text();
}

// True means too large. The limit itself still fits: 0x61000 bytes pass for tr7_4 and 0x61001 do
// not. The device is taken from the file's header, as only the path is passed in.
TEST(InputFileSize, TooLargeForTheAreaBeforeTheGoldenImage) {
  qn_test::TempDir dir;
  struct Case {
    const char* arch;
    size_t bytes;
    bool too_large;
  } cases[] = {
      {"tr7_4", 0x61000, false}, {"tr7_4", 0x61001, true},  {"tr6_1", 0x41000, false}, {"tr6_1", 0x41001, true},
      {"tr7_5", 0x81000, false}, {"tr7_5", 0x81001, true},  // KV4030: its own limit, not TR7's
      {"varkel_20", 0x200000, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string f = WriteBit(dir, "f" + std::to_string(n++) + ".bit", c.arch, c.bytes);
    EXPECT_EQ(GetInputFileSize(f), c.too_large) << c.arch << " " << c.bytes;
  }
  qn_test::MessageCapture quiet;
  // A missing file also answers false, the same as one that fits, so false alone does not prove
  // the file is readable.
  EXPECT_FALSE(GetInputFileSize((dir / "gone.bit").string()));
}

// The size text is in megabits and the address in bytes: 16Mbits is 0x200000 bytes, so 0x1FFFFF is
// the last address inside and 0x200000 the first outside. 4Mbits ends at 0x7FFFF in the same way.
TEST(FlashAddrOverflow, InsideTheFlashOrTheMessage) {
  struct Case {
    const char* size;
    const char* addr;
    bool inside;
    const char* message;  // nullptr: left untouched
  } cases[] = {
      {"16Mbits", "0x200000", false, "Flash size is: 16Mbits, selected start address is: 0x200000, overflow"},
      {"16Mbits", "0x1FFFFF", true, nullptr},
      {"4Mbits", "0x80000", false, "Flash size is: 4Mbits, selected start address is: 0x80000, overflow"},
      {"4Mbits", "0x7FFFF", true, nullptr},
      {"128Mbits", "0", true, nullptr},
      // Beyond 32 bits or not hex: never taken as an address inside the flash.
      {"128Mbits", "0x100000000", false, "Flash size is: 128Mbits, selected start address is: 0x100000000, overflow"},
      {"128Mbits", "0x10zz", false, "Flash size is: 128Mbits, selected start address is: 0x10zz, overflow"},
      {"Mbits", "0x0", false, "Flash size is: Mbits, selected start address is: 0x0, overflow"},
  };
  qn_test::MessageCapture msg;
  for (const Case& c : cases) {
    std::string message = "untouched";
    EXPECT_EQ(CheckFlashAddrOverflow(c.size, c.addr, message), c.inside) << c.size << " " << c.addr;
    EXPECT_EQ(message, c.message ? c.message : "untouched") << c.size << " " << c.addr;
  }
  EXPECT_EQ(msg.text(), "") << "an overflow is the caller's to report";

  std::string message;
  // An empty size differs from an overflow in two ways: the text lacks the closing ", overflow",
  // and the function issues the message itself as well as returning it.
  EXPECT_FALSE(CheckFlashAddrOverflow("", "0x10", message));
  EXPECT_EQ(message, "Flash size is: , selected start address is: 0x10");
  EXPECT_TRUE(msg.Contains("PRG-8000")) << msg.text();
  EXPECT_TRUE(msg.Contains("Flash size is: , selected start address is: 0x10")) << msg.text();
}

TEST(FlashParameters, StartAddressAndDataLengthFields) {
  // A negative `update` stands for a hidden update choice, and the index is then set to 0. Values
  // 0 and 1 show the choice with that index selected.
  auto fields = [](const char* start, const char* length, int update, int sector) {
    FlashParamFields f;
    f.start_addr = start;
    f.data_length = length;
    f.flash_size = "16Mbits";
    f.update_shown = update >= 0;
    f.update_index = update < 0 ? 0 : update;
    f.sector_index = sector;
    return f;
  };
  using F = FlashParamFocus;
  struct Case {
    FlashParamFields f;
    const char* message;
    F focus;
  } cases[] = {
      {fields("0x1000", "16", 1, 0), "The start address is not multiple(s) of 4KBytes", F::kStartAddr},
      {fields("0x1000", "16", 1, 1), "", F::kNone},
      {fields("0x1000", "16", 1, 2), "", F::kNone},
      {fields("0x10000", "16", 1, 0), "", F::kNone},
      {fields("", "16", 1, 0), "The start address cannot be empty", F::kStartAddr},
      {fields("  ", "16", 1, 0), "The start address cannot be empty", F::kStartAddr},
      {fields("0xZZ", "16", 1, 0), "The start address is invalid", F::kStartAddr},
      {fields("0x0", "abc", 1, 0), "Data length is out range of flash size", F::kDataLength},
      {fields("0x200000", "0", 1, 1), "The start address is out range of flash size", F::kStartAddr},
      // 16 Mbit allows start + length up to 2097152 bytes.
      {fields("0x100000", "1048576", 1, 1), "", F::kNone},
      {fields("0x100000", "1048577", 1, 1), "Data length is out range of flash size", F::kDataLength},
      {fields("0x1FF000", "4294967295", 1, 1), "Data length is out range of flash size", F::kDataLength},
      // Without the update range only the length counts, and no alignment.
      {fields("0x1001", "2097151", -1, 0), "", F::kNone},
      {fields("0x0", "2097152", 0, 0), "Data length is out range of flash size", F::kStartAddr},
  };
  // Where start and length both count, their sum is limited: 0x100000 + 1048576 is exactly 2097152
  // and passes, one byte more fails. The 4294967295 row guards against wrapping, because 0x1FF000
  // plus that length in 32 bits would be 0x1FEFFF and look valid. A start beyond the flash is
  // reported before the length is considered, even when the length is 0.
  for (const Case& c : cases) {
    F focus = F::kNone;
    EXPECT_EQ(CheckFlashParameters(c.f, focus), c.message) << c.f.start_addr << " " << c.f.data_length;
    EXPECT_EQ(focus, c.focus) << c.f.start_addr << " " << c.f.data_length;
  }
  // A disabled field that does not convert counts as 0.
  FlashParamFields f = fields("", "x", 1, 1);
  // Neither "n/a" nor "x" is a number, and enabled fields like these are refused above. Disabled,
  // they count as 0 + 0, which fits the flash.
  f.start_addr = "n/a";
  f.start_enabled = false;
  f.length_enabled = false;
  F focus = F::kNone;
  EXPECT_EQ(CheckFlashParameters(f, focus), "");
}

}  // namespace

namespace {

std::string WriteHeader(const qn_test::TempDir& dir, const std::string& name, const std::string& arch,
                        const std::string& package) {
  // Writes a header and no configuration data, which is enough for both queries below. The package
  // can be chosen here, while WriteBit fixes it.
  const std::string path = (dir / name).string();
  qn_test::WriteFile(path, "# Architecture: " + arch + "\n# Package: " + package + "\n\n");
  return path;
}

// The SVF options dialog's two file questions.
TEST(FlashQueries, TrMzKvFamilyAndQvIdcode) {
  qn_test::TempDir dir;
  qn_test::MessageCapture msg;
  const std::string tr6 = WriteHeader(dir, "a.bit", "tr6_4", "TR6L45BG256B");
  const std::string tr7 = WriteHeader(dir, "b.bit", "tr7_4", "TR7L40BG256B");
  const std::string qv3 = WriteHeader(dir, "c.bit", "varkel_15", "QV3X15BG256");
  EXPECT_FALSE(IsTrMzKvFamilyFile(""));
  EXPECT_TRUE(IsTrMzKvFamilyFile(tr6));
  EXPECT_TRUE(IsTrMzKvFamilyFile(tr7));
  EXPECT_FALSE(IsTrMzKvFamilyFile(qv3));
  // With no file the two questions answer in opposite ways: not of the family, yet IDCODE matched.
  // A TR6 file also counts as matched, so true does not imply a QV3 part.
  EXPECT_TRUE(IsQvIdcodeMatched(""));
  EXPECT_TRUE(IsQvIdcodeMatched(tr6));
  // Of the QV3 parts only the one IDCODE the test singles out (varkel_20's).
  EXPECT_FALSE(IsQvIdcodeMatched(qv3));
  EXPECT_TRUE(IsQvIdcodeMatched(WriteHeader(dir, "d.bit", "varkel_20", "QV3A20BG256")));
}

}  // namespace
