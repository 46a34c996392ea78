/*
 * Checks the api_test and gen_device_mapping commands and the start-address queries against fixed
 * expectations, both by calling the handlers in process and by driving the installed console
 * program. In process, a fixture moves into a temporary folder and hooks the log, so relative
 * output files land in that folder and messages pile up in one global list that the tests search
 * and clear between calls. Standard output is captured apart from those messages, around the call
 * under test. The console tests feed commands on standard input and read the exit code, the
 * printed text and the files left behind; they are skipped when the program is not built.
 */
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/flash_queries.h"
#include "config/vecgen/vecgen_commands.h"
#include "log/log.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

// Global because Capture is a plain function with no fixture to reach. Entries stay until cleared,
// so a test clears the list before a call whose messages must not be confused with earlier ones.
std::vector<std::string> g_messages;
// Joins tag and text with a bar, the form Reported searches: tag "PRG-8002" with text "no file" is
// stored as "PRG-8002|no file". The middle argument is ignored.
void Capture(const char* text, int, const char* tag) {
  g_messages.push_back(std::string(tag) + "|" + text);
}

// The working folder and the log hook belong to the whole process, so two tests of this fixture
// cannot overlap in one process, and TearDown has to put both back.
class HandlerTest : public ::testing::Test {
 protected:
  // Runs once for the suite, not once per test, so what these two calls set up is shared by the
  // tests that follow.
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    CreateConfigRegs();
  }
  void SetUp() override {
    interp_ = Tcl_CreateInterp();
    g_messages.clear();
    consoleEcho = false;
    SetLogHook(Capture);
    // Saved before the change of folder; afterwards current_path() would give the temporary folder
    // and TearDown could not find its way back.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Runs before the members are destroyed, so the process has already left the temporary folder
  // when dir_ goes away. Clearing the hook keeps later log output from being added to g_messages.
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
    Tcl_DeleteInterp(interp_);
  }

  // Calls a handler the way the interpreter would, words[0] being the command name. A new Tcl
  // object has a reference count of zero, so one reference is held for the length of the call;
  // without it a handler that takes and drops a reference would free an object still listed in
  // objv. The interpreter's result is left in place for the test to read.
  int Call(int (*handler)(Tcl_Interp*, int, Tcl_Obj* const[]), const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    for (const std::string& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      Tcl_IncrRefCount(objv.back());
    }
    const int rc = handler(interp_, static_cast<int>(objv.size()), objv.data());
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }

  // The single message reported, as "PRG-8000|text".
  bool Reported(const std::string& key, const std::string& text) const {
    // The key must open the entry and be followed at once by the bar, so "PRG-800" does not match
    // "PRG-8000|...". The text may stand anywhere after that, and one matching entry among several
    // is enough.
    for (const std::string& m : g_messages)
      if (m.rfind(key + "|", 0) == 0 && m.find(text) != std::string::npos) return true;
    return false;
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  Tcl_Interp* interp_ = nullptr;
};

TEST_F(HandlerTest, ApiTestModes) {
  EXPECT_EQ(Call(ApiTestCmd, {"api_test"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8000", "-mode argument is necessary."));

  // A word that is no mode fails with its message; ECC is no mode (exact
  // words), an empty word neither.
  for (const char* mode : {"no_such_mode", "bogus", "ECC", ""}) {
    // Without this the message of the previous mode would still be in the list when the next one
    // is searched.
    g_messages.clear();
    EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", mode}), TCL_ERROR) << mode;
    // The mode is echoed as typed. For the empty word the expected text is therefore "unknown mode
    // , the modes are: idcode", with nothing between the blank and the comma.
    EXPECT_TRUE(Reported("PRG-8000", std::string("api_test: unknown mode ") + mode + ", the modes are: idcode"))
        << mode;
    EXPECT_NE(std::string(Tcl_GetStringResult(interp_)).find("unknown mode"), std::string::npos) << mode;
  }

  // The register-operation table of every device, in a file.
  g_messages.clear();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "operate_register"}), TCL_OK);
  EXPECT_TRUE(g_messages.empty()) << ::testing::PrintToString(g_messages);
  const std::vector<std::string> dump = qn_test::SplitLines(qn_test::ReadFile(dir_ / "operate_register.dump"));
  // A device takes five lines: block[0] is the name with a colon, then come the read list, read
  // commands, write list and write commands. The assertion below stops the test before block[1] to
  // block[4] are read if fewer lines remain.
  const auto block = std::find(dump.begin(), dump.end(), "NW2A400:");
  ASSERT_LE(block + 5, dump.end());
  EXPECT_EQ(block[1], "Read List: idcode ctrl0 ctrl1 ctrl2 status0 status1 status2 usercode0 usercode1 usercode2 gcrc "
                      "startup0 startup1 trim0 trim1 trim2");
  EXPECT_EQ(block[3], "Write List: ctrl0 ctrl1 ctrl2 usercode0 usercode1 usercode2 startup0 startup1 trim0 trim1 trim2");
  EXPECT_EQ(block[4], "Write cmd: write_ctrl0 write_ctrl1 write_ctrl2 write_usercode0 write_usercode1 write_usercode2 "
                      "write_startup0 write_startup1 write_trim0 write_trim1 write_trim2 ");
  const auto qv = std::find(dump.begin(), dump.end(), "QV3A15:");
  ASSERT_LE(qv + 5, dump.end());
  // Whole lines are compared, so the blank that ends a command line counts; the list lines checked
  // above end without one.
  EXPECT_EQ(qv[2], "Read cmd: read_idcode read_status read_ctrl read_startup read_usercode read_crc read_trim ");
  EXPECT_EQ(qv[4], "Write cmd: write_startup write_usercode write_trim write_mfg ");
  // With five lines to a device, a block that is one line short or long leaves a remainder here.
  EXPECT_EQ(dump.size() % 5, 0u);

  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "3rd_dev"}), TCL_OK);
  const std::vector<std::string> names = qn_test::SplitLines(testing::internal::GetCapturedStdout());
  const auto& extra = cfg::ConfigChipIDCode::Instance()->ExtraChainDevices();
  // An assertion, not an expectation, because the loop below indexes extra by the positions of
  // names. The order of the names is checked as well as their number.
  ASSERT_EQ(names.size(), extra.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], extra[i].name);

  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "idcode"}), TCL_OK);
  const std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_EQ(qn_test::SplitLines(listing).size(), cfg::ConfigChipIDCode::Instance()->StandardParts().size());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "device_id_list.txt"));
}

// Runs `body` with standard output on a device that takes nothing.
template <typename F>
int WithFullStdout(F body) {
  // Text buffered before this point belongs to the real output; unflushed, it would be sent to the
  // full device along with the body's own text.
  std::fflush(stdout);
  const int saved = dup(1);
  const int full = open("/dev/full", O_WRONLY);
  // -1 means the redirection could not be set up and the body did not run. It cannot be confused
  // with a handler's TCL_OK (0) or TCL_ERROR (1).
  if (saved < 0 || full < 0) return -1;
  // Descriptor 1 now refers to the full device, so the descriptor from open is no longer needed.
  // Writes to /dev/full fail for lack of space, but with buffered output the failure may show only
  // at a flush.
  dup2(full, 1);
  close(full);
  const int rc = body();
  // Done while descriptor 1 still names the full device, so text the body left in the buffer is
  // tried there and not first after the restore.
  std::fflush(stdout);
  // A failed write sets the stream's error flag, which stays set until cleared. Left alone, it
  // would make later checks of stdout fail although descriptor 1 works again.
  std::clearerr(stdout);
  dup2(saved, 1);
  close(saved);
  return rc;
}

TEST_F(HandlerTest, SettingsDumpsThatCannotBeWrittenFail) {
  for (const char* mode : {"download_setting", "DOWNLOAD_SETTING", "cpld_flash"}) {
    g_messages.clear();
    const int rc = WithFullStdout([&] { return Call(ApiTestCmd, {"api_test", "-mode", mode}); });
    // GTEST_SKIP returns from the whole test, so the flash_list part below is not run either.
    if (rc == -1) GTEST_SKIP() << "no /dev/full";
    if (std::string(mode) == "cpld_flash" && !Reported("PRG-8002", "stdout")) continue;  // no mapping: nothing to write
    EXPECT_EQ(rc, TCL_ERROR) << mode;
    EXPECT_TRUE(Reported("PRG-8002", "stdout")) << mode;
  }
  // flash_list into a folder that cannot take the file.
  std::filesystem::create_directory(dir_ / "flash_list.txt");
  g_messages.clear();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "flash_list"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8002", "flash_list.txt"));
}

// The shipped settings give a mode list for every device name of the dump;
// an IDCODE that names no listed part is left out, not asked for.
TEST_F(HandlerTest, SettingsDumpAsksNoModesOfANamelessDevice) {
  g_messages.clear();
  testing::internal::CaptureStdout();
  const int rc = Call(ApiTestCmd, {"api_test", "-mode", "download_setting"});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, TCL_OK);
  EXPECT_FALSE(Reported("PRG-8000", "get mode failed"));
  // The line end right after the colon is what marks an empty name; "DeviceName :No hardware" does
  // not match.
  EXPECT_EQ(out.find("DeviceName :\n"), std::string::npos);
}

TEST_F(HandlerTest, FileInfoTablesReadableFilesAndRefusesTheOthers) {
  qn_test::WriteFile(dir_ / "a.bit", "# Architecture: tr6_4\n# Device: TR6L45BG256B\n\n");
  g_messages.clear();
  // The -g value is a Tcl list of three elements: a.bit, an empty one and missing.bit. The
  // unreadable file turns the result into an error, yet the readable one must still get its row in
  // the table.
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "File_Info", "-g", "a.bit {} missing.bit"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8002", "missing.bit"));
  bool table = false;
  // The table arrives as one PRG-1000 message, recognised by its FileName heading, so the row that
  // must be there and the one that must not are looked for in the same text.
  for (const std::string& m : g_messages)
    if (m.rfind("PRG-1000|", 0) == 0 && m.find("FileName") != std::string::npos) {
      table = true;
      EXPECT_NE(m.find("a.bit"), std::string::npos) << m;
      EXPECT_NE(m.find("BitVersion"), std::string::npos) << m;
      EXPECT_EQ(m.find("missing.bit"), std::string::npos) << m;
    }
  EXPECT_TRUE(table);
  g_messages.clear();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "file_info"}), TCL_OK);  // no -g: the header alone
  EXPECT_TRUE(Reported("PRG-1000", "FileName"));
}

TEST_F(HandlerTest, ApiTestFrameModes) {
  // ecc: 356 hex digits are one 1424-bit frame.
  testing::internal::CaptureStdout();
  // The digit 8 is 1000 in binary, so with 355 zeros behind it exactly one bit of the frame is
  // set.
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "ecc", "-frame", "8" + std::string(355, '0')}), TCL_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ECC is: 040f\n");

  // crc32: 12 characters; the CRC32 line covers all, the four forms the
  // first byte only.
  testing::internal::CaptureStdout();
  // Read as binary, the 12 characters are 0x31F, which padded on the left gives the bytes 03 1F
  // used for the CRC32 line. The first eight, 00110001, are the 0x31 used for the CRC3 and CRC4
  // lines.
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "crc32", "-frame", "001100011111"}), TCL_OK);
  const std::vector<std::string> lines = qn_test::SplitLines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 5u);
  // CRC-32/MPEG-2 of 0x031F (bit 0 first, read as hex) and of 0x31.
  auto crc = [](std::vector<uint8_t> bytes) {
    // Worked out bit by bit here, so the expected values do not come from the code under test.
    // Each byte enters at the top of the register, the register shifts left eight times, and there
    // is no final inversion.
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
      c ^= static_cast<uint32_t>(b) << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
    }
    return c;
  };
  // Writes 32 characters in either bit order: the value 1 gives 31 zeros and then a 1 with
  // msb_first, and a 1 followed by 31 zeros without it.
  auto bits = [](uint32_t v, bool msb_first) {
    std::string s;
    for (int i = 0; i < 32; ++i) s += ((v >> (msb_first ? 31 - i : i)) & 1u) ? '1' : '0';
    return s;
  };
  char hex[16];
  uint32_t r = 0;
  const uint32_t whole = crc({0x03, 0x1F});
  // Mirrors the word, bit i going to bit 31 - i, so 0x00000001 would become 0x80000000. The CRC32
  // line prints this mirrored value.
  for (int i = 0; i < 32; ++i) r |= ((whole >> i) & 1u) << (31 - i);
  std::snprintf(hex, sizeof hex, "%08x", r);
  EXPECT_EQ(lines[0], std::string("CRC32 is: ") + hex);
  // CRC4 and CRC3 hold the same checksum of 0x31 with the bits in opposite order. For CRC1 and
  // CRC2 only the label is checked.
  EXPECT_EQ(lines[4], "CRC4 : " + bits(crc({0x31}), true));
  EXPECT_EQ(lines[3], "CRC3 : " + bits(crc({0x31}), false));
  EXPECT_EQ(lines[1].substr(0, 7), "CRC1 : ");
  EXPECT_EQ(lines[2].substr(0, 7), "CRC2 : ");

  struct Refusal {
    std::vector<std::string> words;
    std::string text;
  };
  // The ecc lengths lie one digit either side of the accepted 356: 355 digits make 1420 bits and
  // 357 make 1428. The crc32 frames fail on a character other than 0 or 1, once a digit and once a
  // letter.
  const Refusal refusals[] = {
      {{"api_test", "-mode", "ecc"}, "-frame argument is necessary."},
      {{"api_test", "-mode", "crc32"}, "-frame argument is necessary."},
      {{"api_test", "-mode", "ecc", "-frame", std::string(355, '0')}, "CalcFrameEcc: a frame is 1424 characters 0 or 1"},
      {{"api_test", "-mode", "ecc", "-frame", std::string(357, '0')}, "CalcFrameEcc: a frame is 1424 characters 0 or 1"},
      {{"api_test", "-mode", "crc32", "-frame", "0102"}, "-frame of mode crc32 must hold only"},
      {{"api_test", "-mode", "crc32", "-frame", "01x"}, "-frame of mode crc32 must hold only"},
  };
  for (const Refusal& c : refusals) {
    g_messages.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Call(ApiTestCmd, c.words), TCL_ERROR) << c.text;
    // A refused frame prints nothing. The capture also has to be ended in each round, since the
    // next round starts a new one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(Reported("PRG-8000", c.text)) << c.text;
  }
  // Text that is not hex is refused by the conversion first.
  g_messages.clear();
  // The length is the right 356 here, so only the G can be the cause, and the different message
  // number shows that another step refused it.
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "ecc", "-frame", "G" + std::string(355, '0')}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-5004", "HexToBin"));
}

TEST_F(HandlerTest, ApiTestTableModes) {
  std::vector<std::string> devices;
  cfg::ConfigChipIDCode::Instance()->GetDeviceList(devices);

  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "ATTR_BLOCK_SHOW"}), TCL_OK);  // letter case ignored
  std::vector<std::string> lines = qn_test::SplitLines(testing::internal::GetCapturedStdout());
  // Two lines more than the device list holds. The assertion also guards the index size() - 2
  // below.
  ASSERT_EQ(lines.size(), devices.size() + 2);
  EXPECT_EQ(lines[lines.size() - 2], "Device: No hardware    IsAttrBlockShow: False");
  EXPECT_EQ(lines.back(), "Device: USB CABLE IS CONNECTED    IsAttrBlockShow: False");
  bool some_true = false;
  // At least one device must answer True; a handler that printed False throughout would otherwise
  // pass.
  for (const std::string& l : lines) some_true = some_true || l.find("IsAttrBlockShow: True") != std::string::npos;
  EXPECT_TRUE(some_true);

  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "freq_list"}), TCL_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ZRE: 100kHz 200kHz 300kHz 500kHz 800kHz 1MHz 2MHz 4MHz 8MHz 10MHz \n"
            "BENCH: 2MHz 4MHz 5MHz 6MHz 8MHz 9MHz 10MHz 15MHz 20MHz 25MHz \n");

  g_messages.clear();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "bypass"}), TCL_OK);
  EXPECT_TRUE(Reported("PRG-1000", "KD4 MCU on chain True, NW2P MCU on chain False"));

  // usercode: one line per device with a register model; the pseudo entry
  // of the list has none.
  g_messages.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "usercode"}), TCL_OK);
  lines = qn_test::SplitLines(testing::internal::GetCapturedStdout());
  // A device without a register model is reported, but the mode still returns TCL_OK and goes on
  // to print its lines.
  EXPECT_TRUE(Reported("PRG-8000", "Get register failed from USB CABLE IS CONNECTED."));
  ASSERT_FALSE(lines.empty());
  for (const std::string& l : lines) {
    // The code is what follows the last blank: "dev 1f" gives "1f". A line that ends in a blank
    // gives an empty code, which is accepted; otherwise it must have two characters.
    const size_t blank = l.rfind(' ');
    ASSERT_NE(blank, std::string::npos) << l;
    const std::string code = l.substr(blank + 1);
    EXPECT_TRUE(code.empty() || code.size() == 2) << l;
  }
}

TEST_F(HandlerTest, ApiTestStateHoldIoAndCheckBin) {
  std::vector<std::string> devices;
  cfg::ConfigChipIDCode::Instance()->GetDeviceList(devices);
  g_messages.clear();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "stateholdio"}), TCL_OK);
  // One message per listed device and no others, the pseudo entry included.
  EXPECT_EQ(g_messages.size(), devices.size());
  EXPECT_TRUE(Reported("PRG-1000", "USB CABLE IS CONNECTED, state hold io False, gui show non-burst & value False"));
  // Starts at the comma because the device name is left open: some device has to answer True to
  // both questions.
  EXPECT_TRUE(Reported("PRG-1000", ", state hold io True, gui show non-burst & value True"));

  qn_test::WriteFile(dir_ / "a.bit", "# Architecture: tr6_1\n# Package: TR6L10BG256B\n\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "check_bin", "-frame", "a.bit"}), TCL_OK);
  const std::string line = testing::internal::GetCapturedStdout();
  // rfind with position 0 succeeds only if the line begins with this text. The time is pinned no
  // further than its first two digits, since the rest varies.
  EXPECT_EQ(line.rfind("Dev: tr6_1 Package: TR6L10BG256B Time: 20", 0), 0u) << line;
  EXPECT_NE(line.find(" Version: "), std::string::npos) << line;

  g_messages.clear();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "check_bin"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8000", "-frame argument is necessary."));
  g_messages.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "check_bin", "-frame", "missing.bit"}), TCL_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(Reported("PRG-8002", "Cannot open file missing.bit"));
}

TEST_F(HandlerTest, ApiTestIdcodeReportThatCannotBeWritten) {
  // A folder holds the report's name: PRG-8002 and an error result.
  std::filesystem::create_directory(dir_ / "device_id_list.txt");
  // With a file inside, the folder cannot be removed as an empty one, so the report's name stays
  // taken throughout the call.
  qn_test::WriteFile(dir_ / "device_id_list.txt" / "keep", "x");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "idcode"}), TCL_ERROR);
  // The text is of no interest, but the capture must be ended to give standard output back.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Reported("PRG-8002", "Cannot open file device_id_list.txt"));
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(HandlerTest, GenDeviceMappingWritesAHeader) {
  // The lines in turn: a heading ending in a carriage return, which is dropped; an empty line,
  // which is skipped; a plain row; a line of blanks, which becomes a row with one empty cell; and
  // a padded row whose quote and backslash need escaping. The capital extension .CSV must still
  // give map.h.
  qn_test::WriteFile(dir_ / "map.CSV", "Fam,Device,Package\r\n\nA,B\n   \n  x\"y,\\z  \n");
  EXPECT_EQ(Call(GenDeviceMappingCmd, {"gen_device_mapping", "-table", "map.CSV"}), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "map.h"),
            "#pragma once\n#include <vector>\n#include <string>\n"
            "const std::vector<std::vector<std::string>> device_table = {\n"
            "////Fam,Device,Package\n"
            "{\"A\", \"B\"},\n"
            "{\"\"},\n"
            "{\"x\\\"y\", \"\\\\z\"},\n"
            "};\n");
  EXPECT_EQ(qn_test::ReadFile(dir_ / "map.CSV").substr(0, 3), "Fam");  // the input is untouched
}

TEST_F(HandlerTest, GenDeviceMappingFormatsATable) {
  qn_test::WriteFile(dir_ / "t.csv", "FAM,Dev\nqv3,varkel_15\n");
  // With -format the result is a ruled text table named after the input, so t.csv gives t.txt.
  EXPECT_EQ(Call(GenDeviceMappingCmd, {"gen_device_mapping", "-table", "t.csv", "-format"}), TCL_OK);
  const std::vector<std::string> lines = qn_test::SplitLines(qn_test::ReadFile(dir_ / "t.txt"));
  ASSERT_EQ(lines.size(), 5u);  // rule, heading, rule, row, rule
  EXPECT_EQ(lines[0], std::string(lines[0].size(), '-'));
  EXPECT_NE(lines[1].find("FAM"), std::string::npos);
  EXPECT_NE(lines[3].find("varkel_15"), std::string::npos);
  EXPECT_TRUE(Reported("RUN-1001", "varkel_15"));  // echoed as messages
}

TEST_F(HandlerTest, GenDeviceMappingFailures) {
  struct Case {
    std::vector<std::string> words;
    std::string text;
  };
  // Two line ends and nothing else: the file opens, but there is no table to take from it, which
  // tells this case from missing.csv.
  qn_test::WriteFile(dir_ / "empty.csv", "\n\n");
  const Case cases[] = {
      {{"gen_device_mapping"}, "-table argument is necessary."},
      {{"gen_device_mapping", "-table", "missing.csv"}, "Open file failed: missing.csv"},
      {{"gen_device_mapping", "-table", "empty.csv"}, "Got device mapping failed."},
  };
  for (const Case& c : cases) {
    g_messages.clear();
    EXPECT_EQ(Call(GenDeviceMappingCmd, c.words), TCL_ERROR) << c.text;
    EXPECT_TRUE(Reported("PRG-8000", c.text)) << c.text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "empty.h"));

  // A table name without ".csv" gets the extension added instead of being
  // overwritten by its own output.
  qn_test::WriteFile(dir_ / "plain", "A,B\n");
  EXPECT_EQ(Call(GenDeviceMappingCmd, {"gen_device_mapping", "-table", "plain"}), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "plain"), "A,B\n");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "plain.h"));

  // A header that cannot be put in place (a folder holds its name) fails
  // with USR-8003 and leaves no temporary file.
  qn_test::WriteFile(dir_ / "blocked.csv", "A,B\n");
  std::filesystem::create_directory(dir_ / "blocked.h");
  qn_test::WriteFile(dir_ / "blocked.h" / "keep", "x");
  g_messages.clear();
  EXPECT_EQ(Call(GenDeviceMappingCmd, {"gen_device_mapping", "-table", "blocked.csv"}), TCL_ERROR);
  EXPECT_TRUE(Reported("USR-8003", "Cannot write file blocked.h."));
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// The installed program answers api_test -mode idcode from its console.
TEST(ApiTestConsole, IdcodeModeWritesTheReport) {
  const auto program = qn_test::StageBin("qn_commands_prompt");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "program not built";
  qn_test::TempDir dir;
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.stdin_text = "api_test -mode idcode\n";  // the shell ends at end of input
  // Points the program at the staged tree, while HOME below is the temporary folder, so the user's
  // own home is not used for lookups or files made under HOME.
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.env["HOME"] = dir.path().string();
  const qn_test::RunResult r =
      qn_test::RunProgram(program, {"-log", (dir / "run.log").string()}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string report = qn_test::ReadFile(dir / "device_id_list.txt");
  EXPECT_NE(report.find("int_pkg_names"), std::string::npos);
  EXPECT_NE(report.find("USB CABLE IS CONNECTED"), std::string::npos);
  EXPECT_NE(r.out.find("tr7_10e TR7LA0CG484BE TR7LA0CG484BE "), std::string::npos);
}

}  // namespace

namespace {

// The program's own console: the ecc line, an empty cable list and a
// refused package type.
TEST(ApiTestConsole, EccCableListAndPackageTypeFromTheConsole) {
  const auto program = qn_test::StageBin("qn_commands_prompt");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "program not built";
  qn_test::TempDir dir;
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  // Three commands in one session: a frame that succeeds, a cable listing, and a package type that
  // must be refused. The frame is the one used in process, so the same 040f is expected from the
  // console.
  opts.stdin_text = "api_test -mode ecc -frame 8" + std::string(355, '0') +
                    "\nlist_cable\n"
                    "m_pack_file -pq a.pkg -wrt b.pkg -type pr -version 12 -bin out.bin\n";
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.env["HOME"] = dir.path().string();
  const qn_test::RunResult r = qn_test::RunProgram(program, {"-log", (dir / "run.log").string()}, opts);
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << r.err;  // the last command failed
  EXPECT_NE(r.out.find("ECC is: 040f\n"), std::string::npos) << r.out;
  const std::string log = qn_test::ReadFile(dir / "run.log");
  // The empty line straight after the heading shows that no cable was listed.
  EXPECT_NE(log.find("\nPRG-1000 : Connect device:\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nPRG-8000 ERROR: Input type pr is not support, please using ota/production instead.\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

}  // namespace

namespace {

// The settings modes from the program's console, over the settings files of
// a private root: the shipped config.json and flash.json, and a CPLD map
// with one flash the database does not know.
class ApiTestSettingsConsole : public ::testing::Test {
 protected:
  // Builds the private root before each test. Skipping here keeps the test body from running.
  void SetUp() override {
    program_ = qn_test::StageBin("qn_commands_prompt");
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "program not built";
    namespace fs = std::filesystem;
    // A real folder, not a link to the staged one, because cpld_flash.json is written into it and
    // must not end up in the shared tree. The arch and lib folders are only linked.
    const fs::path cfg = dir_ / "root" / "doc" / "config";
    fs::create_directories(cfg);
    std::error_code ec;
    fs::create_directory_symlink(qn_test::StageDir() / "arch", dir_ / "root" / "arch", ec);
    fs::create_directory_symlink(qn_test::StageDir() / "lib", dir_ / "root" / "lib", ec);
    for (const char* f : {"config.json", "flash.json"}) fs::copy_file(qn_test::StageDir() / "doc" / "config" / f, cfg / f);
    qn_test::WriteFile(cfg / "cpld_flash.json",
                       "{\"Version\": \"1.0\", \"Mapping\": {\"15\": \"W25Q128JV\", \"0\": \"NO_SUCH_FLASH\"}}\n");
  }
  // Starts a new process for each call, with the private root as ZR_ROOT, so the program reads the
  // settings placed there by SetUp. The log goes to run.log in the temporary folder.
  qn_test::RunResult Shell(const std::string& input) {
    qn_test::RunOptions o;
    o.cwd = dir_.path();
    o.stdin_text = input;
    o.env["ZR_ROOT"] = (dir_ / "root").string();
    o.env["HOME"] = dir_.path().string();
    return qn_test::RunProgram(program_, {"-log", (dir_ / "run.log").string()}, o);
  }
  std::filesystem::path program_;
  qn_test::TempDir dir_;
};

TEST_F(ApiTestSettingsConsole, DownloadSettingDumpsTheSettingsFile) {
  const auto r = Shell("api_test -mode Download_Setting\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string& o = r.out;
  // Most of the texts below begin with a line end, which ties them to the start of a line; blanks
  // before a closing line end are part of the expected output.
  EXPECT_NE(o.find("Mode List is: PROGRAM_SRAM VERIFY_SRAM READ_SAVE_SRAM PROGRAM_FLASH "), std::string::npos) << o;
  EXPECT_NE(o.find("\nMemory Size is: 2 4 8 16 32 64 128 256 512 \n"), std::string::npos) << o;
  EXPECT_NE(o.find("\nUpdate Bit List is: None Feature Row Usercode \n"), std::string::npos) << o;
  EXPECT_NE(o.find("\nMode option map is: \nKey: "), std::string::npos) << o;
  EXPECT_NE(o.find("\nSupport device: \n####################\nDevice :"), std::string::npos) << o;
  EXPECT_NE(o.find("\nDevice :TR6_DIE\nDualBootSupport: TRUE\n"), std::string::npos) << o;
  EXPECT_NE(o.find("\nDeviceName :No hardware\n"), std::string::npos) << o;
  EXPECT_NE(o.find("\n" + std::string(52, '=') + "\nCurrent mode: "), std::string::npos) << o;
  EXPECT_NE(o.find("\nEx bin  mode: "), std::string::npos) << o;
  EXPECT_NE(o.find("\nMode map:\nKey: "), std::string::npos) << o;
  EXPECT_NE(o.find("\nMode: DUAL_BOOT # Command mode: dual_boot\n"), std::string::npos) << o;
  // The numbered device list is looked for in the log file, not in the printed text.
  EXPECT_NE(qn_test::ReadFile(dir_ / "run.log").find("0:USB CABLE IS CONNECTED 1:No hardware 2:QV3_DIE"), std::string::npos);
}

TEST_F(ApiTestSettingsConsole, CpldFlashListsTheMapAndNamesAnUnknownFlash) {
  const auto r = Shell("api_test -mode cpld_flash\n");
  // A flash the database does not know is only warned about, so the program still ends with 0.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string& o = r.out;
  const size_t a = o.find("TR7L10BG256B : NO_SUCH_FLASH\n");
  const size_t b = o.find("TR6L45BG256B : W25Q128JV\n");
  const size_t warn = o.find("Get flash NO_SUCH_FLASH parameter error, using default instead.");
  ASSERT_NE(a, std::string::npos) << o;
  ASSERT_NE(b, std::string::npos) << o;
  ASSERT_NE(warn, std::string::npos) << o;
  // The entry of key 15 comes before that of key 0. The part names ascend, TR6L45BG256B before
  // TR7L10BG256B, an order that sorting the map's own keys, as numbers or as text, would not give.
  EXPECT_LT(b, a);  // key order
  EXPECT_LT(a, warn);
  EXPECT_EQ(o.find("Get flash W25Q128JV parameter error"), std::string::npos) << o;
}

}  // namespace

namespace {

TEST_F(HandlerTest, StartAddressKindsOfTheDownloadModes) {
  // The start values 7 and "kept" differ from the results expected further down, so the first call
  // can show that it returns true and leaves both outputs untouched for kd4_90.
  int kind = 7;
  std::vector<std::string> list = {"kept"};
  EXPECT_TRUE(GetStartAddrByMode("DUAL_BOOT", "kd4_90", kind, list));
  EXPECT_EQ(kind, 7);
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
  // In small letters the mode is not taken as DUAL_BOOT: the call still succeeds, but with kind 3
  // and the old list emptied. The same device with the capital form gives kind 1 and one address.
  EXPECT_TRUE(GetStartAddrByMode("dual_boot", "nw2_400", kind, list));  // exact mode words
  EXPECT_EQ(kind, 3);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(GetStartAddrByMode("DUAL_BOOT", "nw2_400", kind, list));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(list, std::vector<std::string>{"0x1010000"});
  EXPECT_TRUE(GetStartAddrByMode("DUAL_BOOT", "mz6_1", kind, list));
  EXPECT_EQ(kind, 0);
  EXPECT_TRUE(GetStartAddrByMode("FLASH_READ", "tr6_4", kind, list));
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(list, std::vector<std::string>{"0x00000000"});
  g_messages.clear();
  // Only the empty mode makes the query return false here, and the message names the device and
  // shows the mode as an empty gap.
  EXPECT_FALSE(GetStartAddrByMode("", "nw2_400", kind, list));
  EXPECT_TRUE(Reported("PRG-8000", "Device: nw2_400, mode: , get start address failed."));
  EXPECT_EQ(GetMergeDualBootStartAddr("tr7_4"), (std::vector<std::string>{"0x061000", "0x080000"}));
  // A device with no such addresses and an empty name both give an empty list.
  EXPECT_TRUE(GetMergeDualBootStartAddr("kd4_90").empty());
  EXPECT_TRUE(GetMergeDualBootStartAddr("").empty());
}

}  // namespace
