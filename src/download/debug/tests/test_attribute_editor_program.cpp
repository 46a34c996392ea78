// The attribute block editor in the program, driven by real X input: the
// download window's action, Read, the two values chosen from their lists
// and Program, recorded with -record_tcl; the recorded lines played by the
// program (-run_tcl) into a fresh probehost leave the same flash.  Screens
// of the X display go to <build>/gui-screens/.
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "download_gui_fixture.h"
#include "gui/ini_settings.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "screen_support.h"
#include "x_input.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"

namespace {

namespace fs = std::filesystem;
using namespace qn_test::x;

qn_test::RunResult Tool(const std::vector<std::string>& argv) {
  qn_test::RunOptions opts;
  opts.timeout_ms = 30000;
  return qn_test::RunProgram(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), opts);
}

// The whole X screen as <gui-screens>/<name>.png (the program under test
// is another process, so its windows are taken from the display).
void SaveDisplay(const std::string& name) {
  const char* script =
      "import sys, zlib, struct\n"
      "from Xlib import display, X\n"
      "d = display.Display(); r = d.screen().root; g = r.get_geometry()\n"
      "img = r.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff).data\n"
      "rows = b''.join(b'\\0' + bytes(c for i in range(0, g.width * 4, 4)\n"
      "                 for c in (img[y*g.width*4+i+2], img[y*g.width*4+i+1], img[y*g.width*4+i]))\n"
      "                 for y in range(g.height))\n"
      "def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', g.width, g.height, 8, 2, 0, 0, 0))\n"
      "png += chunk(b'IDAT', zlib.compress(rows, 6)) + chunk(b'IEND', b'')\n"
      "open(sys.argv[1], 'wb').write(png)\n";
  fs::create_directories(qn_test::ScreensDir());
  Tool({"/usr/bin/python3", "-c", script, (fs::path(qn_test::ScreensDir()) / (name + ".png")).string()});
}

struct Killer {
  qn_platform::ChildProcess& child;
  ~Killer() {
    if (child.running()) {
      child.Kill(9);
      child.Wait(5000);
    }
  }
};

// A TR6 status word with these fields.
std::string StatusHex(const char* msel, const char* dual, const char* quad, const char* hswapen) {
  auto reg = configRegTR6()->Clone();
  reg->SetFieldValue(cfg::REG_STATUS, "msel[2:0]", msel, true);
  reg->SetFieldValue(cfg::REG_STATUS, "spi_dual_boot", dual, true);
  reg->SetFieldValue(cfg::REG_STATUS, "spi_quad_boot", quad, true);
  reg->SetFieldValue(cfg::REG_STATUS, "hswapen", hswapen, true);
  std::string bits;
  reg->GetRegValue(cfg::REG_STATUS, bits);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", std::stoul(bits, nullptr, 2));
  return hex;
}

// probehost of one TR6 device in `dir` with a flash dump; the download
// window's server row in `home` names it.
int StartDevice(qn_platform::ChildProcess& server, const fs::path& dir, const fs::path& home,
                const std::string& status) {
  qn_test::WriteFile(dir / "chain.json",
                     R"({"devices":[{"device":"tr6_4","registers":{"status":")" + status + R"("}}]})");
  const int port = qn_test::StartProbehost(server, {qn_test::StageBin("probehost").string(), "-r", "-f", "0",
                                                    "--chain", (dir / "chain.json").string(), "--flash-dump",
                                                    (dir / "flash.bin").string(), "--max-seconds", "250"});
  if (port == 0) return 0;
  dl_test::WriteServerRow(port, dl_test::HomeSettingsFile(home));
  return port;
}

// The flash probehost dumps once the program's connection has left.
std::string DumpAfter(qn_platform::ChildProcess& server, const fs::path& dir) {
  std::string dump;
  dl_test::SpinUntil([&] {
    dump = qn_test::ReadFile(dir / "flash.bin");
    return dump.size() >= 16;
  });
  server.Kill(9);
  server.Wait(5000);
  return dump;
}

std::string FirstRowBits(const std::string& dump) {
  std::string bits;
  for (size_t i = 0; i < 16 && i < dump.size(); ++i)
    for (int b = 7; b >= 0; --b) bits += ((static_cast<uint8_t>(dump[i]) >> b) & 1) ? '1' : '0';
  return bits;
}

// Where the controls stand, from the windows' top left: the download
// window's "Attribute Block Editor" action in its side bar (after Run,
// Stop, Add, Delete); in the editor (660 x 700) the two value boxes of the
// table, Read and Program.
constexpr int kBlockEditorX = 77, kBlockEditorY = 341;
constexpr int kHswapenX = 436, kHswapenY = 50, kBootX = 436, kBootY = 81;
constexpr int kReadX = 298, kReadY = 673, kProgramX = 453, kProgramY = 673;
const char* const kEditorTitle = "Attribute block editor for TR6 series device";

TEST(AttributeEditorProgram, RecordedXInputReplaysToTheSameFlash) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  dl_test::App();
  setenv("ZR_ROOT", qn_test::StageDir().c_str(), 1);
  InitRootDir(qn_test::StageBin("qn_commands_prompt").c_str());
  CreateConfigRegs();
  const std::string status = StatusHex("010", "0", "1", "0");
  qn_test::TempDir dir;
  const fs::path work = dir / "work", rec = dir / "rec", play = dir / "play";
  for (const fs::path& p : {work, rec, play}) fs::create_directories(p);
  auto options = [&](const fs::path& home) {
    qn_platform::SpawnOptions o;
    o.cwd = work.string();
    o.env = {"HOME=" + home.string(), "TMPDIR=" + home.string(), "ZR_ROOT=" + qn_test::StageDir().string()};
    o.stdout_path = (home / "out.txt").string();
    o.stderr_path = (home / "err.txt").string();
    return o;
  };
  const std::string program = qn_test::StageBin("qn_commands_prompt").string();

  // Recording.
  std::string recorded_dump;
  {
    qn_platform::ChildProcess server;
    Killer server_killer{server};
    ASSERT_NE(StartDevice(server, rec, rec, status), 0);
    qn_platform::ChildProcess app;
    Killer killer{app};
    ASSERT_TRUE(app.Start({program, "-log", "rec.log", "-download", "-record_tcl", "r.tcl"}, options(rec)));
    const std::string win = FindWindow("Scrivet");
    ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec / "err.txt");
    // The window has connected and lists the device (the action shows for
    // a TR device only, and the bar's buttons move up without it).
    auto logged = [&](const std::string& text) {
      return dl_test::SpinUntil(
          [&] { return qn_test::ReadFile(work / "rec.log").find(text) != std::string::npos; }, 30000);
    };
    ASSERT_TRUE(logged("finish command \"connect_cable")) << qn_test::ReadFile(work / "rec.log");
    Pause(1500);
    SaveDisplay("attr_program_download_window");
    std::string editor;
    for (int attempt = 0; attempt < 3 && editor.empty(); ++attempt) {
      ClickIn(win, kBlockEditorX, kBlockEditorY);
      editor = FindWindow(kEditorTitle, 30);
    }
    ASSERT_FALSE(editor.empty()) << qn_test::ReadFile(work / "rec.log");
    Pause(800);
    ASSERT_TRUE(ClickIn(editor, kReadX, kReadY));
    Pause(1500);
    SaveDisplay("attr_program_read");
    // boot_mode: mspix4 -> the second entry (sp); hswapen: enable -> disable.
    ASSERT_TRUE(ClickIn(editor, kBootX, kBootY));
    Pause(500);
    ASSERT_TRUE(Keys({"Home", "Down", "Return"}));
    Pause(500);
    ASSERT_TRUE(ClickIn(editor, kHswapenX, kHswapenY));
    Pause(500);
    ASSERT_TRUE(Keys({"Down", "Return"}));
    Pause(500);
    SaveDisplay("attr_program_chosen");
    ASSERT_TRUE(ClickIn(editor, kProgramX, kProgramY));
    ASSERT_TRUE(logged("finish command \"program_featuretr -spd 6 -cable 0\"")) << qn_test::ReadFile(work / "rec.log");
    Pause(500);
    SaveDisplay("attr_program_programmed");
    ASSERT_TRUE(SendDeleteWindow(editor));
    for (int i = 0; i < 30 && !FindWindow(kEditorTitle, 1).empty(); ++i) Pause(100);
    Pause(300);
    ASSERT_TRUE(SendDeleteWindow(win));
    ASSERT_TRUE(app.Wait(30000));
    EXPECT_EQ(app.exit_code(), 0) << qn_test::ReadFile(rec / "err.txt");
    recorded_dump = DumpAfter(server, rec);
  }
  const std::string script = qn_test::ReadFile(work / "r.tcl");
  EXPECT_NE(script.find("trigger_action -id \"attribute_block_editor\""), std::string::npos) << script;
  // Nothing else was opened on the way.
  EXPECT_EQ(script.find("trigger_action"), script.rfind("trigger_action")) << script;
  EXPECT_NE(script.find("click_button -id \"attr_read\""), std::string::npos) << script;
  EXPECT_NE(script.find("set_comb_value -id \"attr_boot_mode\" -value \"sp\""), std::string::npos) << script;
  EXPECT_NE(script.find("set_comb_value -id \"attr_hswapen\" -value \"disable\""), std::string::npos) << script;
  EXPECT_NE(script.find("click_button -id \"attr_program\""), std::string::npos) << script;
  ASSERT_GE(recorded_dump.size(), 16u) << qn_test::ReadFile(work / "rec.log");
  EXPECT_EQ(FirstRowBits(recorded_dump), std::string(8, '1') + "11011101011001101011101100100010" +
                                             std::string(25, '1') + "0" + "110110" + std::string(56, '1'));

  // Replay into a fresh probehost, in a fresh HOME holding only the server row.
  std::string replayed_dump;
  {
    qn_platform::ChildProcess server;
    Killer server_killer{server};
    ASSERT_NE(StartDevice(server, play, play, status), 0);
    qn_platform::ChildProcess app;
    Killer killer{app};
    ASSERT_TRUE(app.Start({program, "-log", "play.log", "-download", "-run_tcl", "r.tcl"}, options(play)));
    ASSERT_TRUE(app.Wait(180000));
    EXPECT_EQ(app.exit_code(), 0) << qn_test::ReadFile(play / "err.txt") << qn_test::ReadFile(work / "play.log");
    replayed_dump = DumpAfter(server, play);
  }
  ASSERT_EQ(replayed_dump.size(), recorded_dump.size()) << qn_test::ReadFile(work / "play.log");
  EXPECT_TRUE(replayed_dump == recorded_dump) << "the flash dumps differ";
}

}  // namespace
