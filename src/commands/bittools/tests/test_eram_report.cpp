// The ERAM read-back report: entries in WID order under their names, match
// and error-bit counts, the err-only filter, the mismatching WIDs a
// -partial run takes from it, and reports that cannot be paired.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "commands/bittools/eram_report.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

namespace pt = boost::property_tree;

class EramReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  qn_test::TempDir dir;
};

TEST_F(EramReport, EntriesMatchCountAndFilter) {
  const EramContents erams = {{0x20, {0x00000001u, 0xFFFFFFFFu}}, {0x10, {0xABCDEF01u, 0u}}};
  // Read-back runs pair with the WIDs in ascending order: 0x10 first.
  const std::vector<std::string> back = {"abcdef0100000000", "00000007FFFFFFFE"};
  const std::map<uint32_t, std::string> names = {{0x10, "eram_slice_x7y0_0"}, {0x20, "eram_slice_x7y0_1"}};
  const std::string all = (dir / "all.json").string(), err = (dir / "err.json").string();
  ASSERT_TRUE(WriteEramReport(erams, back, names, false, all));
  ASSERT_TRUE(WriteEramReport(erams, back, names, true, err));
  pt::ptree tree;
  pt::read_json(all, tree);
  EXPECT_EQ(tree.get<std::string>("Version"), "1.0");
  EXPECT_EQ(tree.get<std::string>("Comment"), "Eram read back values.");
  std::vector<std::string> keys;
  for (const auto& [k, v] : tree.get_child("EramContent")) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"eram_slice_x7y0_0", "eram_slice_x7y0_1"}));
  const pt::ptree& a = tree.get_child("EramContent").get_child("eram_slice_x7y0_0");
  EXPECT_EQ(a.get<std::string>("WID"), "00000010");
  EXPECT_EQ(a.get<std::string>("Match"), "TRUE");  // letter case ignored
  EXPECT_EQ(a.get<std::string>("ErrorBits"), "0");
  EXPECT_EQ(a.get<std::string>("EramInBit"), "ABCDEF0100000000");
  const pt::ptree& b = tree.get_child("EramContent").get_child("eram_slice_x7y0_1");
  EXPECT_EQ(b.get<std::string>("Match"), "FALSE");
  EXPECT_EQ(b.get<std::string>("ErrorBits"), "3");
  EXPECT_EQ(b.get<std::string>("EramReadBack"), "00000007FFFFFFFE");
  pt::ptree only;
  pt::read_json(err, only);
  EXPECT_EQ(only.get_child("EramContent").size(), 1u);
  std::set<uint32_t> wids;
  EXPECT_EQ(ReadMismatchingWids(all, wids), 0);
  EXPECT_EQ(wids, (std::set<uint32_t>{0x20}));
}

TEST_F(EramReport, CountAndLengthMismatchesAreReported) {
  const EramContents erams = {{1, {1u}}, {2, {2u}}};
  qn_test::MessageCapture msg;
  const std::string file = (dir / "r.json").string();
  // The report is written with the blocks that pair up (none here), and
  // the result is a failure.
  EXPECT_FALSE(WriteEramReport(erams, {"000000010"}, {}, false, file));
  EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: Eram count in bit: 2, Read back count: 1")) << msg.text();
  EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: EramInBit: 8, EramReadBack: 9")) << msg.text();
  pt::ptree tree;
  pt::read_json(file, tree);
  EXPECT_EQ(tree.get_child("EramContent").size(), 0u);
  EXPECT_FALSE(WriteEramReport(erams, {}, {}, false, (dir / "no" / "r.json").string()));
  EXPECT_TRUE(msg.Contains("PRG-8002")) << msg.text();
}

}  // namespace
