/*
 * Checks the device id report at both ends: the file WriteDeviceIdList leaves in the working
 * directory and the listing it prints. RunReport moves the process into a temporary folder,
 * captures standard output and hands both texts back, so the first test can rebuild the expected
 * rows from the singleton's own part table instead of stored text. The second test blocks the
 * report's name and looks at what remains. Working directory and capture are process-wide, so
 * these tests cannot run side by side in one process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "test_support.h"

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Runs the report in a fresh folder and returns the file and the listing.
struct Report {
  std::string file;
  std::string listing;
};

// Working directory and capture are put back before the file is read, so a failing check in the
// caller cannot leave later tests in a deleted folder.
Report RunReport(const std::filesystem::path& dir) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  testing::internal::CaptureStdout();
  cfg::ConfigChipIDCode::Instance()->WriteDeviceIdList();
  Report r;
  r.listing = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(old);
  r.file = qn_test::ReadFile(dir / "device_id_list.txt");
  return r;
}

TEST(DeviceIdList, WritesBothTablesAndThePartListing) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "device_id_list.txt", "old content\n");  // replaced
  const Report r = RunReport(dir.path());
  const auto& chip = *cfg::ConfigChipIDCode::Instance();

  std::set<uint32_t> ids;
  for (const auto& [part, rec] : chip.StandardParts()) ids.insert(rec.idcode);

  // Layout: "\n", table A, an empty line, three more, "\n", table B, an empty line.
  ASSERT_EQ(r.file.substr(0, 1), "\n");
  // Six line ends in a row mark the seam: the one closing table A's last row, the empty line,
  // three more and the one before table B, which therefore starts at gap + 6.
  const size_t gap = r.file.find("\n\n\n\n\n\n");
  ASSERT_NE(gap, std::string::npos);
  const std::vector<std::string> a = qn_test::SplitLines(r.file.substr(1, gap + 1 - 1));
  const std::vector<std::string> b = qn_test::SplitLines(r.file.substr(gap + 6));

  // One header plus a row per distinct IDCODE; parts with the same IDCODE share a row.
  ASSERT_EQ(a.size(), ids.size() + 1);
  EXPECT_EQ(Words(a[0]), (std::vector<std::string>{"idcode", "ext_gui_name", "ext_pkg_name", "int_fmt_name",
                                                   "int_dev_name", "int_pkg_names", "int_gui_name", "ext_dev_name"}));
  bool saw_three_parts = false;
  auto id_it = ids.begin();
  for (size_t i = 1; i < a.size(); ++i, ++id_it) {
    const std::vector<std::string> cells = Words(a[i]);
    ASSERT_EQ(cells.size(), 8u) << a[i];
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", *id_it);
    EXPECT_EQ(cells[0], hex);
    EXPECT_EQ(cells[5], cells[6]) << a[i];  // int_pkg_names and int_gui_name
    size_t parts = 0;
    for (const auto& [part, rec] : chip.StandardParts()) parts += rec.idcode == *id_it;
    if (parts == 3 && cells[2].find("...") == std::string::npos) {
      saw_three_parts = true;
      // Three names joined with '_' give at least two underscores. Device names such as nw2_60
      // bring their own, so the count is a lower bound; rows whose package cell was cut with "..."
      // are left out.
      for (size_t k = 1; k < 8; ++k) EXPECT_EQ(std::count(cells[k].begin(), cells[k].end(), '_') >= 2, true);
    }
  }
  EXPECT_TRUE(saw_three_parts);

  // With 30 IDCODEs this is 1 + 2 * 31 + 1 = 64 lines: both halves hold a row per IDCODE and one
  // cable row, hence the two pseudo rows counted below.
  ASSERT_EQ(b.size(), 1 + 2 * (ids.size() + 1) + 1);  // header, two halves, final empty line
  EXPECT_EQ(Words(b[0]).front(), "Name");
  EXPECT_EQ(b.back(), "");
  int pseudo_rows = 0;
  for (const std::string& line : b) {
    if (line.find("USB CABLE IS CONNECTED") == std::string::npos) continue;
    ++pseudo_rows;
    EXPECT_EQ(line.find("True"), std::string::npos);
    const std::vector<std::string> w = Words(line);
    EXPECT_EQ(std::count(w.begin(), w.end(), "False"), 21);
  }
  EXPECT_EQ(pseudo_rows, 2);

  const std::vector<std::string> listing = qn_test::SplitLines(r.listing);
  ASSERT_EQ(listing.size(), chip.StandardParts().size());
  const auto& first = *chip.StandardParts().begin();
  char id[16];
  std::snprintf(id, sizeof id, "%08X", chip.GetIdcode(first.second.device_name, first.second.package_name));
  EXPECT_EQ(listing[0], first.second.device_name + " " + first.second.package_name + " " + first.first + " " + id);
}

// A report that cannot be put in place (here a folder holds the name) leaves
// no file and no temporary behind; the listing is printed all the same.
TEST(DeviceIdList, UnwritableReportStillPrintsTheListing) {
  qn_test::TempDir dir;
  std::filesystem::create_directory(dir / "device_id_list.txt");
  // A folder with something in it can be neither renamed over by a file nor dropped by a plain
  // remove, so the name stays taken.
  qn_test::WriteFile(dir / "device_id_list.txt" / "keep", "x");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  testing::internal::CaptureStdout();
  cfg::ConfigChipIDCode::Instance()->WriteDeviceIdList();
  const std::string listing = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(old);

  EXPECT_EQ(qn_test::SplitLines(listing).size(), cfg::ConfigChipIDCode::Instance()->StandardParts().size());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "device_id_list.txt"));
  EXPECT_EQ(qn_test::ReadFile(dir / "device_id_list.txt" / "keep"), "x");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"device_id_list.txt"});
}

}  // namespace
