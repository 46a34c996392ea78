// The register maps of the TR, KV4030, KV4800, KV4830 and QV families
// through the register commands, on the simulated device: every register a
// family offers for reading or writing goes through the register operation
// of that family and meets the device's register of the same name, whose
// opcodes probehost keeps apart from the program's maps.  A register the
// device holds is read back as the device holds it; a writable register
// written and read again keeps the pattern.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "cells_report.h"
#include "commands/command_handlers.h"
#include "commands/regbus/reg_operations.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/reg_op_table.h"
#include "config/svf/chain_info.h"
#include "config/vecgen/bit2vec.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_messages;
void CaptureLine(const char* text, int, const char*) { g_messages.push_back(text); }

int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// A pattern of `width` bits for register type `type`: no two registers of
// a device hold the same one, and neither all zeros nor all ones.
std::string Pattern(cfg::RegType type, size_t width) {
  std::string s(width, '0');
  uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(type + 7);
  for (size_t i = 0; i < width; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = (x & 1u) ? '1' : '0';
  }
  s[0] = '1';
  s[width - 1] = '0';
  return s;
}

std::string BitsToHex(const std::string& bits) {
  static const char* digits = "0123456789ABCDEF";
  std::string padded = std::string((4 - bits.size() % 4) % 4, '0') + bits;
  std::string hex;
  for (size_t i = 0; i < padded.size(); i += 4)
    hex.push_back(digits[(padded[i] - '0') * 8 + (padded[i + 1] - '0') * 4 + (padded[i + 2] - '0') * 2 +
                         (padded[i + 3] - '0')]);
  return "0x" + hex;
}

std::string LowerName(cfg::RegType type) {
  std::string n = cfg::ConfigReg::RegTypeName(type);
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n;
}

struct Device {
  const char* family;
  const char* device;  // device name or part number, as the register table is made for
};

// The families of this map set that the register table lists; the
// KV4030EC map is reached through its part number.
const Device kDevices[] = {
    {"TR6", "tr6_4"},     {"TR7", "tr7_4"},    {"TR8", "tr8_9"},         {"KV4030", "tr7_5"},
    {"KV4030EC", "TR7LA0CG484BE"}, {"KV4800", "tr9l25"}, {"KV4830", "tr9l150"}, {"QV", "varkel_15"},
    {"KV4030EC", "TR7L70CG324BE"}, {"KV4030EC", "TR7L50CG256BE"},
    {"KV7000", "nw3_106"}, {"KV9000", "kd4_90"}, {"KV9100", "kd4_300p"},
};

class RegisterMapCells : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    CreateConfigRegs();
  }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(CaptureLine);
    g_messages.clear();
    Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    SetLogHook(nullptr);
  }
  std::unique_ptr<qn_test::ProbehostFront> Probehost(const std::string& device_json) {
    qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[)" + device_json + "]}");
    auto f = std::make_unique<qn_test::ProbehostFront>(dir_ / "chain.json", "");
    EXPECT_TRUE(f->listening());
    return f;
  }

  qn_test::TempDir dir_;
  fs::path old_cwd_;
};

#define NEED_PROBEHOST() \
  if (!fs::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built"

// Registers a family lists for reading whose map holds another width than
// the operation shifts: the operation refuses them before it plays.
struct Refused {
  const char* device;
  cfg::RegType type;
  const char* why;
};
const Refused kRefused[] = {
    {"tr9l150", cfg::REG_STATUS2, "the map's STATUS2 is 7 bits wide, the read shifts 32"},
};

const Refused* RefusedCell(const Device& d, cfg::RegType type) {
  for (const Refused& r : kRefused)
    if (std::string(r.device) == d.device && r.type == type) return &r;
  return nullptr;
}

// The registers of the read list that the device is given a value of:
// those the write list does not hold (IDCODE is the part's own).
bool Preset(cfg::RegType type, const std::vector<int>& writable) {
  if (type == cfg::REG_IDCODE) return false;
  for (int w : writable)
    if (w == type) return false;
  return true;
}

TEST_F(RegisterMapCells, EveryListedRegisterMeetsTheDevicesRegister) {
  NEED_PROBEHOST();
  qn_test::Cells cells("register operation by device");
  for (const Device& d : kDevices) {
    SCOPED_TRACE(std::string(d.family) + " " + d.device);
    OperateRegTable table(d.device, 0);
    cfg::ConfigReg* family = table.GetConfigRegOfDevice();
    ASSERT_NE(family, nullptr);
    // The three KV4030 parts of their own are served by the KV4030EC map.
    if (std::string(d.family) == "KV4030EC") EXPECT_EQ(family, static_cast<cfg::ConfigReg*>(configRegKV4030EC()));
    const std::vector<int> readable = table.GetReadableRegIds();
    const std::vector<int> writable = table.GetWritableRegIds();
    ASSERT_FALSE(readable.empty());

    // The device holds a pattern in every register that is only read.
    std::string registers;
    for (int type : readable) {
      if (!Preset(type, writable)) continue;
      std::string bits;
      ASSERT_TRUE(family->GetRegValue(type, bits)) << LowerName(type);
      const size_t width = type == cfg::REG_CRC ? 16 : 32;
      // Where STATUS0 shares the STATUS opcode, the device answers both with
      // its STATUS register.
      const auto& inst = family->inst_map;
      const bool shared_status = type == cfg::REG_STATUS0 && inst.count("read_status") &&
                                 inst.count("read_status0") && inst.at("read_status") == inst.at("read_status0");
      const std::string device_name = shared_status ? "status" : LowerName(type);
      registers += std::string(registers.empty() ? "" : ",") + "\"" + device_name + "\":\"" +
                   BitsToHex(Pattern(type, width)) + "\"";
    }
    auto front = Probehost(std::string(R"({"device":")") + d.device + R"(","registers":{)" + registers + "}}");

    for (int type : writable) {
      const std::string name = LowerName(type);
      if (type == cfg::REG_MFG) continue;  // write-only: nothing reads it back
      std::string bits;
      ASSERT_TRUE(family->GetRegValue(type, bits)) << name;
      const std::string pattern = Pattern(type, bits.size());
      ASSERT_TRUE(family->SetRegValue(type, pattern)) << name;
      g_messages.clear();
      EXPECT_TRUE(OperateRegByDevice(table, GetThreadInterp(), "write_" + name, nullptr))
          << name << "\n" << Joined(g_messages);
      family->ResetReg(type);
    }
    for (int type : readable) {
      const std::string name = LowerName(type);
      std::string bits;
      ASSERT_TRUE(family->GetRegValue(type, bits)) << name;
      const size_t width = bits.size();
      g_messages.clear();
      const bool ok = OperateRegByDevice(table, GetThreadInterp(), "read_" + name, nullptr);
      if (const Refused* r = RefusedCell(d, type)) {
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(Joined(g_messages),
                  "PRG-8502 ERROR: OperateReg: : Invalid register value length for read/write: " + bits + "\n");
        std::string now;
        family->GetRegValue(type, now);
        EXPECT_EQ(now, bits) << name;
        cells.Skipped(std::string(d.family) + " " + name, r->why);
        continue;
      }
      std::string got;
      family->GetRegValue(type, got);
      family->ResetReg(type);
      EXPECT_TRUE(ok) << name << "\n" << Joined(g_messages);
      if (!ok) continue;
      if (type == cfg::REG_IDCODE) {
        EXPECT_EQ(got.size(), 32u);
      } else {
        EXPECT_EQ(got, Pattern(type, Preset(type, writable) && type == cfg::REG_CRC ? 16 : width)) << name;
      }
      cells.Ran(std::string(d.family) + " " + name);
    }
  }
  EXPECT_GT(cells.ran(), 0u);
}

}  // namespace

namespace {

// The vector way on a chain of two devices: each place reaches its own
// device's register or is refused, never another device's register.  The
// vector way carries no bypass bits, so it refuses any place on such a
// chain before playing; a chain of one is the device alone.
TEST_F(RegisterMapCells, VectorWayOnAChainOfTwoIsRefusedAtEveryPlace) {
  NEED_PROBEHOST();
  qn_test::Cells cells("register operation by device, chain of two");
  struct Case {
    const char* family;
    const char* first;
    const char* second;
  } cases[] = {
      {"TR6/TR7", "tr6_4", "tr7_4"},
      {"KV4030/TR8", "tr7_5", "tr8_9"},
      {"KV4800/QV", "tr9l25", "varkel_15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    qn_test::WriteFile(dir_ / "chain.json", std::string(R"({"devices":[{"device":")") + c.first +
                                                R"(","registers":{"ctrl":"0x11111110"}},{"device":")" + c.second +
                                                R"(","registers":{"ctrl":"0x02222220"}}]})");
    auto front = std::make_unique<qn_test::ProbehostFront>(dir_ / "chain.json", "");
    ASSERT_TRUE(front->listening());
    for (int level : {1, 2}) {
      const std::string device = level == 1 ? c.first : c.second;
      OperateRegTable table(device, 0);
      cfg::ConfigReg* family = table.GetConfigRegOfDevice();
      ASSERT_NE(family, nullptr);
      std::string before;
      ASSERT_TRUE(family->GetRegValue(cfg::REG_CTRL, before));
      const ChainInfo position(2, level);
      g_messages.clear();
      EXPECT_FALSE(OperateRegByDevice(table, GetThreadInterp(), "read_ctrl", &position)) << device;
      EXPECT_EQ(Joined(g_messages), "PRG-8000 ERROR: Current device: " + device + " is device " +
                                        std::to_string(level) +
                                        " of 2 on the chain: its register operation reaches a device alone on the "
                                        "cable only.\n");
      std::string after;
      family->GetRegValue(cfg::REG_CTRL, after);
      EXPECT_EQ(after, before) << device;
      cells.Ran(device + " at place " + std::to_string(level));
    }
  }
  // A chain of one is the device alone: the place does not refuse it.
  auto front = Probehost(R"({"device":"tr7_4","registers":{"ctrl":"0x03333330"}})");
  OperateRegTable table("tr7_4", 0);
  const ChainInfo alone(1, 1);
  EXPECT_TRUE(OperateRegByDevice(table, GetThreadInterp(), "read_ctrl", &alone)) << Joined(g_messages);
  std::string bits;
  table.GetConfigRegOfDevice()->GetRegValue(cfg::REG_CTRL, bits);
  EXPECT_EQ(BitsToHex(bits), "0x03333330");
  table.GetConfigRegOfDevice()->ResetReg(cfg::REG_CTRL);
}

}  // namespace
