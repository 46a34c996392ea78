// Register operations, the USERCODE read and the done checks played into
// the simulated device: the SVF way over probehost (with its scan log), the
// vector way over the fake USB cable and over probehost, and the refusals
// that play nothing.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "commands/command_handlers.h"
#include "commands/device/device_status.h"
#include "commands/regbus/reg_operations.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;

// Lines the log hook has captured so far. SetUp empties the list, and tests that judge one call
// clear it again just before that call, because Logged searches the whole list and an older line
// would satisfy it.
std::vector<std::string> g_messages;
void CaptureLine(const char* text, int, const char*) { g_messages.push_back(text); }

// SetUp does not reset this counter. A test that uses it must either zero it first or compare it
// with a value saved before the call.
int g_program_plays = 0;
// SetUp registers this under the name "program", so scripts that evaluate "program ..." pass
// through here and on to ProgramCmd with their arguments unchanged. The count goes up before the
// command runs, so a play that fails is counted too.
int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  ++g_program_plays;
  return ProgramCmd(interp, objc, objv);
}

bool Logged(const std::string& text) {
  return std::any_of(g_messages.begin(), g_messages.end(),
                     [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

// Calls a command handler directly with the given words, without Tcl parsing them. New Tcl objects
// start with a reference count of zero, so one reference is held on each for the length of the
// call and dropped afterwards, which frees those the handler did not keep.
int RunCommand(int (*cmd)(Tcl_Interp*, int, Tcl_Obj* const[]), const std::vector<std::string>& words) {
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  const int rc = cmd(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
  for (auto* o : objv) Tcl_DecrRefCount(o);
  return rc;
}

// Bit text of a 32-bit value, most significant first.
std::string Bits32(uint32_t v) {
  std::string s(32, '0');
  // Bit i lands at index 31 - i: the value 1 sets the last character and 0x80000000 the first.
  for (int i = 0; i < 32; ++i)
    if (v & (1u << i)) s[31 - i] = '1';
  return s;
}

class RegOperations : public ::testing::Test {
 protected:
  // gtest runs this once per suite, and QvVectorWay inherits it, so both calls can run twice in
  // one process. The family register objects set up here are shared by the tests of a suite. What
  // a test changes in them stays changed, which is why many tests end with ResetReg.
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    CreateConfigRegs();
  }
  // The working directory moves into the temporary directory, so relative names such as log.svf
  // land there. Creating a Tcl command under an existing name replaces it, so registering
  // "program" for each test is harmless.
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(CaptureLine);
    g_messages.clear();
    Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  // The old directory is restored before dir_ is destroyed, so the process does not sit in a
  // directory that is being removed. The debug switch is turned off here and not in the test that
  // sets it, so it is also reset when an ASSERT ends that test early.
  void TearDown() override {
    fs::current_path(old_cwd_);
    SetLogHook(nullptr);
    SetDownloadDebugEnabled(false);
  }
  // probehost on a chain of one device.
  std::unique_ptr<qn_test::ProbehostFront> Probehost(const std::string& device_json) {
    qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[)" + device_json + "]}");
    // Tests that loop over cases start several probehosts in the same directory. Removing the old
    // log keeps scans of an earlier one out of the next count; when there is no log yet, remove
    // simply returns false.
    fs::remove(dir_ / "scan.log");
    auto f = std::make_unique<qn_test::ProbehostFront>(dir_ / "chain.json", dir_ / "scan.log");
    // EXPECT and not ASSERT, because gtest's fatal assertions can be used only in functions
    // returning void.
    EXPECT_TRUE(f->listening());
    return f;
  }
  // IR and DR scans of the scan log from line `from`, without their TDO.
  std::vector<std::string> Scans(size_t from, bool with_tdo = false) {
    const auto lines = qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log"));
    std::vector<std::string> out;
    // Cuts a line at " TDO", so "IR 8 TDI 43 TDO 01" would become "IR 8 TDI 43". A line without
    // TDO is kept whole, since find then returns npos. A start beyond the end of the log gives an
    // empty list.
    for (size_t i = from; i < lines.size(); ++i)
      out.push_back(with_tdo ? lines[i] : lines[i].substr(0, lines[i].find(" TDO")));
    return out;
  }
  // Taken as a mark before an operation; Scans(mark) afterwards returns just what that operation
  // added.
  size_t ScanCount() { return qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")).size(); }

  qn_test::TempDir dir_;
  fs::path old_cwd_;
};

// GTEST_SKIP returns from the function it stands in, so this has to come at the top of the test
// body, before a front is started.
#define NEED_PROBEHOST() \
  if (!fs::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built"

TEST_F(RegOperations, Nw2a400ReadCtrl0PlaysItsScansAndHoldsTheDevicesValue) {
  NEED_PROBEHOST();
  auto front = Probehost(R"({"device":"nw2_400","registers":{"ctrl0":"0x8A0F8031","usercode0":"0x5A000000"}})");
  // The object's copy is zeroed first, so the value compared after the read can have come only
  // from the device.
  ASSERT_TRUE(configRegNW5()->SetRegValue(cfg::REG_CTRL0, Bits32(0)));
  OperateRegTable table("NW2A400SFG676", 0);
  const size_t mark = ScanCount();
  ASSERT_TRUE(OperateRegByDevice(table, GetThreadInterp(), "read_ctrl0", nullptr)) << ::testing::PrintToString(g_messages);
  // A read enters with 31, selects the register with 43, shifts 32 zero bits in while the value
  // comes out, and leaves with 32. The closing ff is the all-ones code that JTAG reserves for
  // BYPASS.
  EXPECT_EQ(Scans(mark), (std::vector<std::string>{"IR 8 TDI 31", "IR 8 TDI 43", "DR 32 TDI 00000000", "IR 8 TDI 32",
                                                    "IR 8 TDI ff"}));
  std::string bits;
  ASSERT_TRUE(table.GetConfigRegOfDevice()->GetRegValue(cfg::REG_CTRL0, bits));
  EXPECT_EQ(bits, Bits32(0x8A0F8031));

  // A write sends the object's value, and reading it back gives it again.
  ASSERT_TRUE(configRegNW5()->SetRegValue(cfg::REG_CTRL0, Bits32(0x12345679)));
  ASSERT_TRUE(NwSeriesOperateReg(GetThreadInterp(), "write_ctrl0", "nw2_400", 0, nullptr));
  // Clearing between the write and the read matters: without it the read could do nothing and the
  // comparison would still find 0x12345679 in the object.
  ASSERT_TRUE(configRegNW5()->SetRegValue(cfg::REG_CTRL0, Bits32(0)));
  ASSERT_TRUE(NwSeriesOperateReg(GetThreadInterp(), "read_ctrl0", "nw2_400", 0, nullptr));
  ASSERT_TRUE(configRegNW5()->GetRegValue(cfg::REG_CTRL0, bits));
  EXPECT_EQ(bits, Bits32(0x12345679));

  // The placeholder shows that the call really sets the text. The version is the top byte of the
  // USERCODE in hex, so 0x5A000000 gives "5A", while ReadUsercodeBits below returns all 32 bits.
  std::string version = "??";
  EXPECT_TRUE(ReadUsercode(GetThreadInterp(), version, 0)) << ::testing::PrintToString(g_messages);
  EXPECT_EQ(version, "5A");
  std::string ucode;
  ASSERT_TRUE(ReadUsercodeBits(GetThreadInterp(), ucode, 0, nullptr));
  EXPECT_EQ(ucode, Bits32(0x5A000000));
}

// KV7000's trim3 register through its own instructions: a write goes out
// after ISC_ENABLE with 0xA0, a read after XREAD_ENABLE with 0xA1, and the
// read brings back what the write stored.
TEST_F(RegOperations, Kv7000Trim3ReachesTheDeviceWithItsOwnOpcodes) {
  NEED_PROBEHOST();
  auto front = Probehost(R"({"device":"nw3_106","registers":{"trim3":"0x0F0F0F0F"}})");
  std::string bits;
  ASSERT_TRUE(configRegKV7000()->GetRegValue(cfg::REG_TRIM3, bits));
  ASSERT_EQ(bits.size(), 32u);
  ASSERT_TRUE(configRegKV7000()->SetRegValue(cfg::REG_TRIM3, Bits32(0)));
  size_t mark = ScanCount();
  ASSERT_TRUE(NwSeriesOperateReg(GetThreadInterp(), "read_trim3", "nw3_106", 0, nullptr))
      << ::testing::PrintToString(g_messages);
  EXPECT_EQ(Scans(mark), (std::vector<std::string>{"IR 8 TDI 31", "IR 8 TDI a1", "DR 32 TDI 00000000",
                                                    "IR 8 TDI 32", "IR 8 TDI ff"}));
  ASSERT_TRUE(configRegKV7000()->GetRegValue(cfg::REG_TRIM3, bits));
  EXPECT_EQ(bits, Bits32(0x0F0F0F0F));

  ASSERT_TRUE(configRegKV7000()->SetRegValue(cfg::REG_TRIM3, Bits32(0xA5C3E187)));
  mark = ScanCount();
  ASSERT_TRUE(NwSeriesOperateReg(GetThreadInterp(), "write_trim3", "nw3_106", 0, nullptr))
      << ::testing::PrintToString(g_messages);
  const auto scans = Scans(mark);
  ASSERT_EQ(scans.size(), 5u) << ::testing::PrintToString(scans);
  EXPECT_EQ(scans[0], "IR 8 TDI 30");
  EXPECT_EQ(scans[1], "IR 8 TDI a0");
  // The data is matched by its prefix alone; that the right value was sent is proved below, when
  // the object is zeroed and the read brings 0xA5C3E187 back.
  EXPECT_EQ(scans[2].rfind("DR 32 TDI ", 0), 0u);
  EXPECT_EQ(scans[3], "IR 8 TDI 32");
  ASSERT_TRUE(configRegKV7000()->SetRegValue(cfg::REG_TRIM3, Bits32(0)));
  ASSERT_TRUE(OperateRegByDevice(OperateRegTable("nw3_106", 0), GetThreadInterp(), "read_trim3", nullptr));
  ASSERT_TRUE(configRegKV7000()->GetRegValue(cfg::REG_TRIM3, bits));
  EXPECT_EQ(bits, Bits32(0xA5C3E187));
  configRegKV7000()->ResetReg(cfg::REG_TRIM3);
}

TEST_F(RegOperations, KeyDataNeverReachTheProgramLogNorAMessage) {
  NEED_PROBEHOST();
  auto front = Probehost(R"({"device":"nw2_400"})");
  // 265 bits: a recognisable pattern that a masked log must not show.
  std::string key;
  for (int i = 0; i < 265; ++i) key += (i % 3 == 0) ? '1' : '0';
  // Sixteen hex digits stand for 64 key bits, long enough that finding them in a log means the key
  // itself was written there.
  const std::string key_hex = [&] {
    std::string h = BinStrToHexStr(key);
    return h.substr(h.size() - 16);  // any long stretch of the value
  }();
  SetDownloadDebugEnabled(true);
  ASSERT_TRUE(configRegNW5()->SetRegValue(cfg::REG_MFG_KEY, key));
  const size_t mark = ScanCount();
  ASSERT_TRUE(NwSeriesOperateReg(GetThreadInterp(), "write_mfg_key", "nw2_400", 0, nullptr))
      << ::testing::PrintToString(g_messages);
  // Access class 0: no enter or leave instructions.
  const auto scans = Scans(mark);
  ASSERT_EQ(scans.size(), 2u) << ::testing::PrintToString(scans);
  EXPECT_EQ(scans[0], "IR 8 TDI 81");
  EXPECT_EQ(scans[1].rfind("DR 265 TDI ", 0), 0u);  // the device got the key

  const auto& lines = cfg::Svf2Vec::Instance()->Recorder().lines;
  // Finding the masked line proves that the write was recorded at all. Without it the search for
  // the key in the next line would also pass on an empty recording.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SDR 265 TDI (******) ;"), lines.end());
  for (const auto& l : lines) EXPECT_EQ(l.find(key_hex), std::string::npos) << l;
  ASSERT_EQ(RunCommand(ExportProgramLogCmd, {"export_program_log", "-svf", "log.svf"}), TCL_OK)
      << ::testing::PrintToString(g_messages);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "log.svf").find(key_hex), std::string::npos);

  // A key of the wrong length is refused without showing it.
  g_messages.clear();
  // SetRegFields replaces the register's field list, so the original is copied here and put back
  // before the reset at the end. Dropping the first character leaves 264 bits where the
  // instruction needs 265.
  const cfg::FieldList fields = configRegNW5()->reg_map[cfg::REG_MFG_KEY];
  configRegNW5()->SetRegFields(cfg::REG_MFG_KEY, cfg::FieldList{cfg::RegField("mfg_key", key.substr(1))});
  EXPECT_FALSE(NwSeriesOperateReg(GetThreadInterp(), "write_mfg_key", "nw2_400", 0, nullptr));
  EXPECT_TRUE(Logged("NwSeriesOperateReg: : Invalid register value length for read/write: ******"))
      << ::testing::PrintToString(g_messages);
  // For other registers this refusal prints the value as bit text, as the CRC tests further down
  // expect, so the search here is for 40 key bits as characters and not for hex digits.
  for (const auto& m : g_messages) EXPECT_EQ(m.find(key.substr(1, 40)), std::string::npos) << m;
  configRegNW5()->SetRegFields(cfg::REG_MFG_KEY, fields);
  configRegNW5()->ResetReg(cfg::REG_MFG_KEY);
}

TEST_F(RegOperations, DoneCheckFollowsDoneAndPositionZeroIsRefused) {
  NEED_PROBEHOST();
  {
    // The inner blocks end one probehost before the next one starts on the same chain file and
    // log.
    auto front = Probehost(R"({"device":"tr7_4","done":true})");
    EXPECT_TRUE(CheckDoneReg(GetThreadInterp(), 0, nullptr));
    g_messages.clear();
    // Positions count from 1, so in a chain of one device 0 is refused and 1 is accepted. On
    // refusal the name passed in must stay untouched.
    const ChainInfo zero(1, 0);
    std::string name = "unchanged";
    uint32_t idcode = 0;
    EXPECT_FALSE(CheckChainPosition(GetThreadInterp(), name, idcode, 0, &zero));
    EXPECT_TRUE(Logged("Total dev: 1, current dev: 0, bigger than real: 1")) << ::testing::PrintToString(g_messages);
    EXPECT_EQ(name, "unchanged");
    const ChainInfo one(1, 1);
    EXPECT_TRUE(CheckChainPosition(GetThreadInterp(), name, idcode, 0, &one));
    // The names are compared through the die they resolve to, so the check does not depend on how
    // the returned name is spelled.
    EXPECT_EQ(ChipType(name).die_name, ChipType("tr7_4").die_name) << name;
  }
  {
    auto front = Probehost(R"({"device":"tr7_4","done":false})");
    EXPECT_FALSE(CheckDoneReg(GetThreadInterp(), 0, nullptr));
  }
}

// KV9100: the USERCODE is read only after its own done check passed.
TEST_F(RegOperations, Kv9100UsercodeAfterItsDoneCheck) {
  NEED_PROBEHOST();
  for (const bool done : {true, false}) {
    auto front = Probehost(std::string(R"({"device":"kd4_300p","done":)") + (done ? "true" : "false") +
                           R"(,"registers":{"usercode0":"0xA5000001"}})");
    const size_t mark = ScanCount();
    std::string bits;
    EXPECT_EQ(ReadUsercodeBits(GetThreadInterp(), bits, 0, nullptr), done) << ::testing::PrintToString(g_messages);
    if (done) EXPECT_EQ(bits, Bits32(0xA5000001));
    const auto scans = Scans(mark);
    EXPECT_NE(std::find(scans.begin(), scans.end(), "IR 8 TDI 46"), scans.end()) << ::testing::PrintToString(scans);
    // With DONE clear the log must still show 46, the done check, but not 4c, the USERCODE read.
    // That tells a read stopped by the check from one that failed for another reason.
    EXPECT_EQ(std::find(scans.begin(), scans.end(), "IR 8 TDI 4c") != scans.end(), done);
  }
}

// The vector done check reads what the device shifts out on its last data
// clock (here status bit 15 under instruction 0x20), not a constant.
TEST_F(RegOperations, VectorDoneCheckReadsTheDevice) {
  NEED_PROBEHOST();
  // The two words differ in bit 15 alone, and the result expected is false with the bit set and
  // true with it clear. A check that returned a constant would fail one of the two rounds.
  for (const char* status : {"0x00008000", "0x00000000"}) {
    auto front = Probehost(std::string(R"({"device":"tr7_4","registers":{"status":")") + status + R"("}})");
    vectorStream().clear();
    // Five clocks with TMS high take a TAP to Test-Logic-Reset from whatever state it is in. The
    // idle step then gives the instruction scan a known starting point.
    for (int i = 0; i < 5; ++i) BIT2VEC::TapStep(TAP_RESET);
    BIT2VEC::TapStep(TAP_IDLE);
    // The text is 0x20 in binary. This instruction stays selected after the play, and
    // CheckDoneRegVec then reads the register behind it.
    BIT2VEC::ShiftIR("00100000", "TDI", "", "TDO");
    BIT2VEC::RunTest(5);
    ASSERT_EQ(Tcl_Eval(GetThreadInterp(), "program  -spd 1 -cable 0"), TCL_OK) << ::testing::PrintToString(g_messages);
    EXPECT_EQ(CheckDoneRegVec(GetThreadInterp(), 0), std::string(status) == "0x00000000")
        << status << ::testing::PrintToString(Scans(0, true));
  }
}

TEST_F(RegOperations, RefusalsPlayNothing) {
  struct Case {
    const char* operation;
    const char* device;
    const char* said;
  };
  // A legal 32-bit value, so that the refusals of read_ctrl0 below cannot be due to a wrong width.
  ASSERT_TRUE(configRegNW5()->SetRegValue(cfg::REG_CTRL0, Bits32(0)));
  const Case cases[] = {
      {"read_ctrl0", "tr6_4", "Current device: tr6_4 not support operate register."},
      {"read_foo", "nw2_400", "Unknown register operation read_foo!"},
      {"read_status", "nw2_400", "Unknown register operation read_status!"},
      // Registers that a device's own table does not reach.
      {"read_trim3", "nw2_400", "Unknown register operation read_trim3!"},
      {"write_trim3", "kd4_90", "Unknown register operation write_trim3!"},
      // An opcode without an access class in the device's own table.
      {"read_gcrc", "nw3_106",
       "NwSeriesOperateReg: read_gcrc (instruction 11110000) of nw3_106 has no access class: nothing is sent."},
  };
  // A reference into the shared table, so the assignment below changes what NwSeriesOperateReg
  // looks up. The loop uses EXPECT checks, which do not return, so control reaches the line that
  // puts the old opcode back.
  std::string& gcrc = configRegKV7000()->inst_map.at("read_gcrc");
  const std::string kept = gcrc;
  gcrc = "11110000";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.device);
    g_messages.clear();
    const int plays = g_program_plays;
    EXPECT_FALSE(NwSeriesOperateReg(GetThreadInterp(), c.operation, c.device, 0, nullptr)) << c.operation;
    EXPECT_TRUE(Logged(c.said)) << ::testing::PrintToString(g_messages);
    EXPECT_EQ(g_program_plays, plays);
  }
  gcrc = kept;
  // The classes by the device's own table: the TRIM3 instructions are
  // entered as the other trim registers.
  const struct {
    const char* operation;
    const std::map<std::string, std::string>* table;
    // Class 1 goes with entry by ISC_ENABLE and class 2 with XREAD_ENABLE, as the scans of the
    // trim3 test show; 0 sends neither, as with mfg_key. 4 is expected where the device's table
    // does not reach the register.
    uint32_t access;
  } classes[] = {
      {"read_trim3", &configRegKV7000()->inst_map, 2},  {"write_trim3", &configRegKV7000()->inst_map, 1},
      {"read_trim3", &configRegKV9100()->inst_map, 2},  {"write_trim3", &configRegKV9100()->inst_map, 1},
      {"read_trim0", &configRegKV7000()->inst_map, 2},  {"write_trim0", &configRegKV7000()->inst_map, 1},
      {"write_mfg_key", &configRegKV7000()->inst_map, 0}, {"read_trim3", &configRegNW2()->inst_map, 4},
      {"write_trim3", &configRegKV9000()->inst_map, 4},
  };
  for (const auto& c : classes) EXPECT_EQ(NwAccessClass(*c.table, c.operation), c.access) << c.operation;
  // The vector way checks the width before anything is played.
  // (a CRC register of 32 bits, which the model itself never holds)
  const cfg::FieldList crc = configRegQV()->reg_map[cfg::REG_CRC];
  configRegQV()->SetRegFields(cfg::REG_CRC, cfg::FieldList{cfg::RegField("crc", std::string(32, '0'))});
  // Emptied first, so a size of 0 after the call shows that the refusal came before anything was
  // queued.
  vectorStream().clear();
  g_messages.clear();
  EXPECT_FALSE(QvOperateReg(GetThreadInterp(), "read_crc", false, false, 0));
  EXPECT_TRUE(Logged("QvOperateReg: : Invalid register value length for read/write: " + std::string(32, '0')));
  EXPECT_EQ(vectorStream().size(), 0u);
  configRegQV()->SetRegFields(cfg::REG_CRC, crc);

  // Another thread holds the cable: one busy message, nothing played, the
  // streams as they were.
  std::atomic<bool> held{false}, done{false};
  // The flag is set after the hold is taken, and the main thread waits for it, so the calls below
  // are sure to meet a busy cable. Use EXPECT until the join: an ASSERT would return and destroy a
  // joinable thread, which terminates the process.
  std::thread holder([&] {
    CableHold hold;
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  vectorStream().clear();
  // Eight characters that stand for a caller's queued vectors. The later size checks of 8 show
  // that the refused calls neither cleared the stream nor added to it.
  vectorStream().AppendRaw("010X110X");
  g_messages.clear();
  EXPECT_FALSE(QvOperateReg(GetThreadInterp(), "read_usercode", true, false, 0));
  // The matches are counted because Logged would not notice the message appearing twice.
  EXPECT_EQ(std::count_if(g_messages.begin(), g_messages.end(),
                          [](const std::string& m) { return m.find("Cable is busy, please wait...") != std::string::npos; }),
            1);
  EXPECT_EQ(vectorStream().size(), 8u);
  EXPECT_FALSE(NwSeriesOperateReg(GetThreadInterp(), "read_ctrl0", "nw2_400", 0, nullptr));
  g_messages.clear();
  // On a busy cable ReadUsercode replaces the text with "00" and logs nothing, unlike
  // CheckDoneRegVec below, which logs its own busy message.
  std::string version = "??";
  EXPECT_FALSE(ReadUsercode(GetThreadInterp(), version, 0));
  EXPECT_EQ(version, "00");
  EXPECT_TRUE(g_messages.empty()) << ::testing::PrintToString(g_messages);
  EXPECT_FALSE(CheckDoneRegVec(GetThreadInterp(), 0));
  EXPECT_TRUE(Logged("Program: Device is busy now!"));
  EXPECT_EQ(vectorStream().size(), 8u);
  done = true;
  holder.join();
  vectorStream().clear();
}

// The vector way on a QV3 device, through both fronts: a write and a read
// of its USERCODE meet the device's store.
class QvVectorWay : public RegOperations {
 protected:
  // The argument is a callable that takes the device's JSON and returns an owner of the running
  // front; holding it in f keeps the device alive for the whole sequence. ASSERT and GTEST_SKIP
  // leave this function alone and not the calling test, so callers should do nothing after it.
  template <typename Front>
  void WriteThenRead(Front front) {
    auto f = front(R"({"device":"varkel_15","registers":{"usercode":"0x5A0000F1"}})");
    g_messages.clear();
    ASSERT_TRUE(configRegQV()->SetRegValue(cfg::REG_USERCODE, Bits32(0)));
    const bool read = QvOperateReg(GetThreadInterp(), "read_usercode", true, false, 0);
    if (!read && Logged("is not available in this build")) GTEST_SKIP() << "program has no jtag mode";
    ASSERT_TRUE(read) << ::testing::PrintToString(g_messages);
    std::string bits;
    ASSERT_TRUE(configRegQV()->GetRegValue(cfg::REG_USERCODE, bits));
    EXPECT_EQ(bits, Bits32(0x5A0000F1));
    // The write goes through QvOperateReg and the read back through OperateRegByDevice, with the
    // object zeroed in between, so both entry points must reach the same device register.
    ASSERT_TRUE(configRegQV()->SetRegValue(cfg::REG_USERCODE, Bits32(0x00C0FFEE)));
    ASSERT_TRUE(QvOperateReg(GetThreadInterp(), "write_usercode", true, false, 0));
    ASSERT_TRUE(configRegQV()->SetRegValue(cfg::REG_USERCODE, Bits32(0)));
    ASSERT_TRUE(OperateRegByDevice(OperateRegTable("varkel_15", 0), GetThreadInterp(), "read_usercode", nullptr));
    ASSERT_TRUE(configRegQV()->GetRegValue(cfg::REG_USERCODE, bits));
    EXPECT_EQ(bits, Bits32(0x00C0FFEE));
    configRegQV()->ResetReg(cfg::REG_USERCODE);
  }
};

TEST_F(QvVectorWay, ThroughTheFakeUsbCable) {
  // Members are destroyed in reverse order, so the front goes before the chain it was built on.
  // Keep the chain declared first.
  struct Holder {
    probehost::JtagChain chain;
    std::unique_ptr<qn_test::FakeCableFront> front;
  };
  WriteThenRead([&](const std::string& device_json) {
    // Allocated on the heap so that the chain keeps its address when the holder is returned from
    // the lambda.
    auto h = std::make_unique<Holder>();
    qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[)" + device_json + "]}");
    std::string error;
    EXPECT_TRUE(h->chain.LoadJson((dir_ / "chain.json").string(), error)) << error;
    h->front = std::make_unique<qn_test::FakeCableFront>(h->chain);
    return h;
  });
}

TEST_F(QvVectorWay, ThroughProbehost) {
  NEED_PROBEHOST();
  WriteThenRead([&](const std::string& device_json) { return Probehost(device_json); });
}

// Without the enter and leave sequences a routine starts from Run-Test/Idle:
// one vector play takes the TAP there.
bool ResetToIdle() {
  // Vectors still queued in the shared stream are dropped here. Call this after the front is up,
  // since the play has to reach its device.
  vectorStream().clear();
  for (int i = 0; i < 5; ++i) BIT2VEC::TapStep(TAP_RESET);
  BIT2VEC::TapStep(TAP_IDLE);
  return Tcl_Eval(GetThreadInterp(), "program  -spd 1 -cable 0") == TCL_OK;
}

// The vector way of each family routine reads the register from entry 45
// of the read-back on: the device's value lands in the family object.
TEST_F(RegOperations, VectorWayReadsTheDevicesRegisterPerFamily) {
  NEED_PROBEHOST();
  // The routines take different arguments, so each row wraps its own in a lambda without captures,
  // which converts to a plain function pointer. The KV4030 row names the register "status" on the
  // device but reads it back as STATUS0 from the family object.
  struct Case {
    const char* device_json;
    const char* operation;
    cfg::ConfigReg* family;
    cfg::RegType type;
    uint32_t value;
    bool (*run)(const char* operation);
  } cases[] = {
      {R"({"device":"tr6_4","registers":{"status":"0x01234567"}})", "read_status", configRegTR6(), cfg::REG_STATUS,
       0x01234567, [](const char* op) { return OperateReg(GetThreadInterp(), op, "tr6_4", false, false, 0); }},
      {R"({"device":"tr6_4","registers":{"status":"0x0BADCAFE"}})", "read_status", configRegTR6(), cfg::REG_STATUS,
       0x0BADCAFE, [](const char* op) { return Tr6OperateReg(GetThreadInterp(), op, false, false, 0); }},
      {R"({"device":"tr7_4","registers":{"status":"0x00FACADE"}})", "read_status", configRegTR7(), cfg::REG_STATUS,
       0x00FACADE, [](const char* op) { return Tr7OperateReg(GetThreadInterp(), op, false, false, 0, "tr7_4"); }},
      {R"({"device":"mz5_6","registers":{"ctrl":"0x8000A5C3"}})", "read_ctrl", configRegMZ5(), cfg::REG_CTRL,
       0x8000A5C3, [](const char* op) { return MZ5OperateReg(GetThreadInterp(), op, true, false, 0); }},
      {R"({"device":"tr7_5","registers":{"status":"0x00C0FFEE"}})", "read_status0", configRegKV4030(),
       cfg::REG_STATUS0, 0x00C0FFEE,
       [](const char* op) { return Kv4030OperateReg(GetThreadInterp(), op, "tr7_5", false, false, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_json);
    auto front = Probehost(c.device_json);
    ASSERT_TRUE(ResetToIdle());
    // Zeroed before the read, so a routine that reported success without storing the value would
    // fail the comparison.
    ASSERT_TRUE(c.family->SetRegValue(c.type, Bits32(0)));
    g_messages.clear();
    ASSERT_TRUE(c.run(c.operation)) << ::testing::PrintToString(g_messages);
    std::string bits;
    ASSERT_TRUE(c.family->GetRegValue(c.type, bits));
    EXPECT_EQ(bits, Bits32(c.value));
    c.family->ResetReg(c.type);
  }
}

// A CRC register of 32 bits (the read is 16) is refused by every family
// routine with its tag before anything is played.
TEST_F(RegOperations, ThirtyTwoBitCrcIsRefusedByEachFamilyRoutine) {
  // Tr7OperateReg serves two rows: the device name decides the family, so "tr8_9" has to use the
  // TR8 object and report the Tr8OperateReg tag. No device is started, because the refusal must
  // come first.
  struct Case {
    cfg::ConfigReg* family;
    const char* tag;
    bool (*run)();
  } cases[] = {
      {configRegTR6(), "OperateReg: ", [] { return OperateReg(GetThreadInterp(), "read_crc", "tr6_4", false, false, 0); }},
      {configRegTR6(), "Tr6OperateReg: ", [] { return Tr6OperateReg(GetThreadInterp(), "read_crc", false, false, 0); }},
      {configRegTR7(), "Tr7OperateReg: ",
       [] { return Tr7OperateReg(GetThreadInterp(), "read_crc", false, false, 0, "tr7_4"); }},
      {configRegTR8(), "Tr8OperateReg: ",
       [] { return Tr7OperateReg(GetThreadInterp(), "read_crc", false, false, 0, "tr8_9"); }},
      {configRegMZ5(), "MZ5OperateReg: ", [] { return MZ5OperateReg(GetThreadInterp(), "read_crc", false, false, 0); }},
      {configRegKV4030(), "Kv4030OperateReg: ",
       [] { return Kv4030OperateReg(GetThreadInterp(), "read_crc", "tr7_5", false, false, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const cfg::FieldList crc = c.family->reg_map[cfg::REG_CRC];
    c.family->SetRegFields(cfg::REG_CRC, cfg::FieldList{cfg::RegField("crc", std::string(32, '0'))});
    g_messages.clear();
    g_program_plays = 0;
    EXPECT_FALSE(c.run());
    // The tag already ends in a colon and a space, so the expected text reads "OperateReg: :
    // Invalid register value length ...".
    EXPECT_TRUE(Logged(std::string(c.tag) + ": Invalid register value length for read/write: " + std::string(32, '0')))
        << ::testing::PrintToString(g_messages);
    EXPECT_EQ(g_program_plays, 0);
    c.family->SetRegFields(cfg::REG_CRC, crc);
  }
}

// KV4030 STATUS1 comes through the USERCODE register: three programs (the
// USERCODE read, the STATUS1 read, the USERCODE written back), and the
// device's USERCODE is what it was.
TEST_F(RegOperations, Kv4030Status1IsReadThroughUsercodeInThreePrograms) {
  NEED_PROBEHOST();
  auto front = Probehost(R"({"device":"tr7_5","registers":{"status1":"0x00ABCDE5","usercode":"0x5A5A0001"}})");
  ASSERT_TRUE(configRegKV4030()->SetRegValue(cfg::REG_STATUS1, Bits32(0)));
  // Differs from the device's 0x5A5A0001 on purpose: if the routine wrote back the object's old
  // value and not the one it had just read, the last check would see 11111111.
  ASSERT_TRUE(configRegKV4030()->SetRegValue(cfg::REG_USERCODE, Bits32(0x11111111)));
  ASSERT_TRUE(ResetToIdle());
  g_program_plays = 0;
  const size_t mark = ScanCount();
  ASSERT_TRUE(Kv4030OperateReg(GetThreadInterp(), "read_status1", "tr7_5", false, false, 0))
      << ::testing::PrintToString(g_messages);
  EXPECT_EQ(g_program_plays, 3);
  std::string bits;
  ASSERT_TRUE(configRegKV4030()->GetRegValue(cfg::REG_STATUS1, bits));
  EXPECT_EQ(bits, Bits32(0x00ABCDE5));
  // The USERCODE written back is the device's own.
  std::vector<std::string> irs;
  std::string last_usercode_write;
  const auto scans = Scans(mark);
  for (size_t i = 0; i < scans.size(); ++i) {
    // "IR 8 TDI " is nine characters long, so what follows is the opcode: "IR 8 TDI 3d" gives
    // "3d".
    if (scans[i].rfind("IR ", 0) == 0) irs.push_back(scans[i].substr(9));
    // 10 appears twice in the expected list. The loop keeps the data of the last 10 that is
    // directly followed by a 32-bit data scan, which is the write back.
    if (scans[i] == "IR 8 TDI 10" && i + 1 < scans.size() && scans[i + 1].rfind("DR 32", 0) == 0)
      last_usercode_write = scans[i + 1];
  }
  EXPECT_EQ(irs, (std::vector<std::string>{"07", "3d", "30", "27", "10", "07", "10"})) << ::testing::PrintToString(scans);
  EXPECT_EQ(last_usercode_write, "DR 32 TDI 5a5a0001");
  configRegKV4030()->ResetReg(cfg::REG_STATUS1);
  configRegKV4030()->ResetReg(cfg::REG_USERCODE);
}

}  // namespace

// The feature row from the device's STATUS: "hswapen" inverted, "boot_mode"
// by the boot fields; a combination outside the table and a family object
// without the fields are refused.
TEST_F(RegOperations, FeatureRowFollowsTheDevicesBootStatus) {
  // In the last row both dual and quad are set, which the table does not hold. Its boot_mode is
  // null because it is not compared, while hswapen is still expected to be set although the call
  // is refused.
  NEED_PROBEHOST();
  struct Case {
    const char* msel;
    const char* dual;
    const char* quad;
    const char* status_hswapen;
    bool ok;
    const char* boot_mode;
    const char* hswapen;
  } cases[] = {
      {"111", "0", "0", "0", true, "110000", "1"}, {"010", "1", "0", "1", true, "010010", "0"},
      {"010", "0", "1", "0", true, "100010", "1"}, {"010", "1", "1", "0", false, nullptr, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.msel) + c.dual + c.quad);
    // The device's STATUS word, laid out by the family object itself.
    configRegTR7()->ResetReg(cfg::REG_STATUS);
    configRegTR7()->SetFieldValue(cfg::REG_STATUS, "msel[2:0]", c.msel, true);
    configRegTR7()->SetFieldValue(cfg::REG_STATUS, "spi_dual_boot", c.dual, true);
    configRegTR7()->SetFieldValue(cfg::REG_STATUS, "spi_quad_boot", c.quad, true);
    configRegTR7()->SetFieldValue(cfg::REG_STATUS, "hswapen", c.status_hswapen, true);
    std::string bits;
    ASSERT_TRUE(configRegTR7()->GetRegValue(cfg::REG_STATUS, bits));
    // The bit text is parsed in base 2 and goes into the chain file as eight hex digits, so the
    // test needs no bit positions of its own.
    const uint32_t word = static_cast<uint32_t>(std::stoul(bits, nullptr, 2));
    // Both registers are reset after the word is built, so the fields compared below come from the
    // device and not from the values just set.
    configRegTR7()->ResetReg(cfg::REG_STATUS);
    configRegTR7()->ResetReg(cfg::REG_FEATURE_ROW);
    char json[128];
    std::snprintf(json, sizeof json, R"({"device":"tr7_4","registers":{"status":"0x%08X"}})", word);
    auto front = Probehost(json);
    ASSERT_TRUE(ResetToIdle());
    g_messages.clear();
    EXPECT_EQ(TR7ReadFeatureRow(GetThreadInterp(), 0, "tr7_4"), c.ok) << ::testing::PrintToString(g_messages);
    std::string boot_mode, hswapen;
    configRegTR7()->GetFieldValue(cfg::REG_FEATURE_ROW, "boot_mode", boot_mode, true);
    configRegTR7()->GetFieldValue(cfg::REG_FEATURE_ROW, "hswapen", hswapen, true);
    // A refused case has no expected boot_mode, and comparing a string with a null pointer is
    // undefined, so the comparison stays inside this branch.
    if (c.ok) {
      EXPECT_EQ(boot_mode, c.boot_mode);
    } else {
      EXPECT_TRUE(Logged("TR7ReadFeatureRow:: unexpected status value!")) << ::testing::PrintToString(g_messages);
    }
    EXPECT_EQ(hswapen, c.hswapen);
    configRegTR7()->ResetReg(cfg::REG_FEATURE_ROW);
  }
  // TR6: its own family object and tag; a STATUS of all zeros is outside the table.
  {
    auto front = Probehost(R"({"device":"tr6_4","registers":{"status":"0x00000000"}})");
    ASSERT_TRUE(ResetToIdle());
    g_messages.clear();
    EXPECT_FALSE(TR6ReadFeatureRow(GetThreadInterp(), 0));
    EXPECT_TRUE(Logged("TR6ReadFeatureRow:: unexpected status value!")) << ::testing::PrintToString(g_messages);
    std::string hswapen;
    configRegTR6()->GetFieldValue(cfg::REG_FEATURE_ROW, "hswapen", hswapen, true);
    // A STATUS of zero has hswapen clear, so the inverted value is "1". It is stored even though
    // the boot fields are refused, as in the last TR7 row.
    EXPECT_EQ(hswapen, "1");
    configRegTR6()->ResetReg(cfg::REG_FEATURE_ROW);
    configRegTR6()->ResetReg(cfg::REG_STATUS);
  }
}
