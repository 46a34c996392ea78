#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "config/vecgen/vecgen_commands.h"
#include "log/log.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

std::vector<std::string> g_messages;
void Capture(const char* text, int, const char* tag) {
  g_messages.push_back(std::string(tag) + "|" + text);
}

class HandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    interp_ = Tcl_CreateInterp();
    g_messages.clear();
    consoleEcho = false;
    SetLogHook(Capture);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
    Tcl_DeleteInterp(interp_);
  }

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
    g_messages.clear();
    EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", mode}), TCL_ERROR) << mode;
    EXPECT_TRUE(Reported("PRG-8000", std::string("api_test: unknown mode ") + mode + ", the modes are: idcode"))
        << mode;
    EXPECT_NE(std::string(Tcl_GetStringResult(interp_)).find("unknown mode"), std::string::npos) << mode;
  }

  // Modes of other tables fail clearly instead of doing nothing.
  for (const char* mode : {"ecc", "FILE_INFO", "usercode", "crc32"}) {
    g_messages.clear();
    EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", mode}), TCL_ERROR) << mode;
    EXPECT_TRUE(Reported("PRG-8000", "is not available in this build.")) << mode;
  }

  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "3rd_dev"}), TCL_OK);
  const std::vector<std::string> names = qn_test::SplitLines(testing::internal::GetCapturedStdout());
  const auto& extra = cfg::ConfigChipIDCode::Instance()->ExtraChainDevices();
  ASSERT_EQ(names.size(), extra.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], extra[i].name);

  testing::internal::CaptureStdout();
  EXPECT_EQ(Call(ApiTestCmd, {"api_test", "-mode", "idcode"}), TCL_OK);
  const std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_EQ(qn_test::SplitLines(listing).size(), cfg::ConfigChipIDCode::Instance()->StandardParts().size());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "device_id_list.txt"));
}

TEST_F(HandlerTest, GenDeviceMappingWritesAHeader) {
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
