// Register operation names and the per-die register table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/tests/message_capture.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/reg_op_table.h"

namespace {

using namespace cfg;
using Ids = std::vector<int>;
using Names = std::vector<std::string>;

// The table is walked from both ends: spellings are turned into types, then each type below
// REG_TYPE_COUNT is turned into its read and write names and back.
TEST(OperateRegNames, NamesAndTypesBothWays) {
  struct Case {
    const char* name;
    bool known;
    RegType type;
  };
  // A name must match exactly: Read_crc fails on its capital and "read_crc " on its trailing
  // blank. Two names may share a type, as write_mfgshift and write_mfg do.
  const Case cases[] = {
      {"write_mfgshift", true, REG_MFG}, {"write_mfg", true, REG_MFG},   {"read_mfg", true, REG_MFG},
      {"read_crc", true, REG_CRC},       {"Read_crc", false, 0},         {"read_crc ", false, 0},
      {"write_crc", false, 0},           {"write_mfg_key", true, REG_MFG_KEY}, {"read_watch_dog", true, REG_WATCH_DOG},
      {"read_trim3", true, REG_TRIM3},   {"read_trim_extra", false, 0},  {"", false, 0},
  };
  for (const Case& c : cases) {
    // -7 lies outside the types, so finding it afterwards shows that a failed lookup leaves the
    // caller's variable alone.
    RegType type = -7;
    EXPECT_EQ(GetOperateRegType(c.name, type), c.known) << c.name;
    EXPECT_EQ(type, c.known ? c.type : -7) << c.name;
  }
  // Every name the table gives for a type leads back to that type.
  int names = 0;
  for (RegType t = 0; t < REG_TYPE_COUNT; ++t)
    for (bool write : {false, true}) {
      qn_test::MessageCapture quiet;
      const std::string name = GetOperateRegName(t, write);
      if (name.empty()) continue;
      ++names;
      RegType back = -1;
      EXPECT_TRUE(GetOperateRegType(name, back));
      EXPECT_EQ(back, t) << name;
    }
  // Counts pairs of type and direction that have a name. write_mfgshift is not among the 53, since
  // REG_MFG answers write_mfg for writing, so a further alias leaves the number alone while a
  // further direction raises it.
  EXPECT_EQ(names, 53);
}

TEST(OperateRegNames, MissingNamesReportTheLowerCaseType) {
  struct Case {
    RegType type;
    bool write;
    const char* text;
  };
  // The message carries the lower-case type name, which REG_TRIM_MASK lacks, hence the two blanks
  // in its text. That name is kept apart from the operation names: REG_TRIM3 has read_trim3 but no
  // lower-case name.
  const Case cases[] = {
      {REG_CRC, true, "Input reg type crc haven't found"},
      {REG_TRIM_EXTRA, false, "Input reg type trim_extra haven't found"},
      {REG_TRIM_MASK, false, "Input reg type  haven't found"},
      {REG_MFG_KEY, false, "Input reg type mfg_key haven't found"},
  };
  for (const Case& c : cases) {
    qn_test::MessageCapture msg;
    EXPECT_EQ(GetOperateRegName(c.type, c.write), "");
    EXPECT_TRUE(msg.Contains(std::string("PRG-8000 ERROR: ") + c.text)) << c.text;
  }
  EXPECT_EQ(GetOperateRegName(REG_CRC, false), "read_crc");
  EXPECT_EQ(GetOperateRegName(REG_MFG, true), "write_mfg");
  EXPECT_EQ(GetRegTypeLowerName(REG_TRIM3), "");
  EXPECT_EQ(GetRegTypeLowerName(REG_BG_REFRESH), "bg_refresh");
  EXPECT_EQ(GetRegTypeLowerName(99), "");
}

// Ids are compared in order, so a reordered list fails too. These are the ids of list_c_r without
// 28, 2, 3, 4 and 23, which can be read but not written.
const Ids kListCWritable = {7, 8, 9, 25, 26, 27, 11, 12, 15, 16, 17};

TEST(OperateRegTable, ListsOfEveryDie) {
  struct Case {
    const char* device;
    Ids readable;
    Ids writable;
  };
  const Ids list_a_r = {28, 1, 6, 10, 24, 22, 13}, list_a_w = {10, 24, 13, 20};
  const Ids list_c_r = {28, 7, 8, 9, 2, 3, 4, 25, 26, 27, 23, 11, 12, 15, 16, 17};
  const Ids list_d_r = {28, 2, 3, 4, 6, 8, 10, 24, 22, 13, 39}, list_d_w = {10, 24, 13, 20};
  const std::vector<Case> cases = {
      {"varkel_15", list_a_r, list_a_w},
      {"tr6_4", list_a_r, list_a_w},
      {"tr7_4", list_a_r, list_a_w},
      {"tr8_9", list_a_r, list_a_w},
      {"mz5_6", list_a_r, list_a_w},
      {"tr7_5", {28, 2, 3, 6, 10, 24, 22, 13}, {10, 24, 13, 20}},
      {"mz6_1", list_c_r, kListCWritable},
      {"kd4_90", list_c_r, kListCWritable},
      {"kd4_300p", list_c_r, kListCWritable},
      {"nw2_100", list_c_r, kListCWritable},
      {"nw2_400", list_c_r, kListCWritable},
      {"nw2_180", list_c_r, kListCWritable},
      {"nw2_90", list_c_r, kListCWritable},
      {"nw2_60", list_c_r, kListCWritable},
      {"nw3_106", list_c_r, kListCWritable},
      {"nw2_100p", list_c_r, kListCWritable},
      {"nw2_35p", list_c_r, kListCWritable},
      {"nw2_50p", list_c_r, kListCWritable},
      {"tr9l25", list_d_r, list_d_w},
      {"tr9l150", {28, 2, 3, 4, 5, 6, 8, 10, 24, 22, 13, 39, 40, 42, 41, 43}, list_d_w},
      {"nw2_60c", {}, {}},
      {"no_such_device", {}, {}},
  };
  for (const Case& c : cases) {
    OperateRegTable table(c.device, 2);
    EXPECT_EQ(table.GetReadableRegIds(), c.readable) << c.device;
    EXPECT_EQ(table.GetWritableRegIds(), c.writable) << c.device;
    // Reading must not change the lists: a second call may neither append the ids again nor find
    // them used up.
    EXPECT_EQ(table.GetReadableRegIds(), c.readable) << c.device << " (cached)";
    EXPECT_EQ(table.cable(), 2);
    EXPECT_EQ(table.entry_variant(), 0);
  }
  // Each list is a value of its own: the copies do not share entries.
  OperateRegTable table("nw2_400", 0);
  const ChipType mz6("mz6_1"), tr9("tr9l150"), tr6("tr6_4");
  ASSERT_TRUE(table.lists().count(mz6.die_name));
  // A register that is both readable and writable counts once: tr9l150 has 16 readable ids plus
  // 20, which is in its writable list alone, giving 17; tr6_4 has 7 plus the same 20, giving 8.
  EXPECT_EQ(table.lists().at(tr9.die_name).size(), 17u);
  EXPECT_EQ(table.lists().at(tr6.die_name).size(), 8u);
  EXPECT_FALSE(table.lists().count(ChipType("nw2_60c").die_name));
}

TEST(OperateRegTable, NamesOfAQv3AndAnNw2a400Device) {
  OperateRegTable qv3("varkel_15", 0);
  EXPECT_EQ(qv3.GetReadableRegNames(), (Names{"idcode", "status", "ctrl", "startup", "usercode", "crc", "trim"}));
  EXPECT_EQ(qv3.GetWritableRegNames(), (Names{"startup", "usercode", "trim", "mfg"}));
  OperateRegTable nw("NW2A400SFG676", 0);
  const Names readable = nw.GetReadableRegNames(), writable = nw.GetWritableRegNames();
  EXPECT_NE(std::find(readable.begin(), readable.end(), "gcrc"), readable.end());
  EXPECT_EQ(std::find(writable.begin(), writable.end(), "gcrc"), writable.end());
  // The check below compares addresses, so the device has to answer the very object that
  // configRegNW5 hands out; the register objects are created first.
  CreateConfigRegs();
  EXPECT_EQ(nw.GetConfigRegOfDevice(), static_cast<ConfigReg*>(configRegNW5()));
}

}  // namespace
