// The widget walk over the program's own windows: each window opened by
// the program (from its mode switch, or from the download window's tool
// bar) on a fresh probehost with the demo chain, every widget a user can
// change changed by real X input while the program records, then the
// recording played by a fresh run in another folder and home against
// another fresh probehost: the window's tree as it closes is the same, and
// so are the scans the server saw.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/ini_settings.h"
#include "platform/process.h"
#include "test_support.h"
#include "widget_walk.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
using namespace qn_test::x;
using namespace qn_test::walk;

// The server row of the debug server dialog in `home`, for probehost on
// `port`.
void WriteServerRow(const fs::path& home, int port) {
  int argc = 1;
  char name[] = "t";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", home.c_str());
  gui::IniSettings s(QStringLiteral("Debug Server Setting"));
  s.setValue(QStringLiteral("Cable Mode"), QStringLiteral("KV-LINK-FT(Remote)"));
  s.setValue(QStringLiteral("IP/Domain"), QStringLiteral("IPv4/IPv6-Server_1-127.0.0.1-%1-;").arg(port));
  s.setValue(QStringLiteral("Server Name"), QStringLiteral("Server_1"));
  s.save();
  qputenv("HOME", old_home);
}

// probehost with the demo chain on `port`, its scans logged; false when it
// does not listen.
bool StartServer(qn_platform::ChildProcess& server, int port, const fs::path& scan_log,
                 const std::string& chain = QN_DEMO_CHAIN) {
  if (!server.Start({qn_test::StageBin("probehost").string(), "-r", "-f", "0", "-s", std::to_string(port), "--chain",
                     chain, "--scan-log", scan_log.string(), "--max-seconds", "300"}))
    return false;
  for (int i = 0; i < 500; ++i) {
    const auto r = XCall({"/usr/bin/python3", "-c",
                          "import socket,sys\ns=socket.socket()\ns.settimeout(0.2)\nsys.exit(s.connect_ex(('127.0.0.1'," +
                              std::to_string(port) + ")))\n"});
    if (r.exit_code == 0) return true;
    Pause(20);
  }
  return false;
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

// One window of the program: the mode switch that starts the program, the
// window that opens first, the console lines typed there first and, for a
// window opened from it, the tool button (by text) that opens it; the
// widgets (by id) clicked in the walked window before the walk.
struct ProgramWindow {
  std::string mode;
  std::string first_id, first_title;
  std::vector<std::string> console_lines;
  std::string opener;
  Window win;
  std::vector<std::string> prelude = {};
  // Then files chosen in the walked window before the walk: the button (by
  // id) that opens a file chooser, and the name typed there.
  std::vector<std::pair<std::string, std::string>> chosen_files = {};
  // Files both runs start with: made in each run's folder (its working
  // folder, home beside it) before the program starts.
  std::function<void(const fs::path& folder)> setup = {};
  // A secret the setup put in a file: no file either run writes (the
  // recording, the logs, the trees, the settings) may hold it.
  std::string secret = {};
  // The window works on the cable (the server must see scans).
  bool scans = true;
  // The chain the server holds, as its file's text (empty: the demo chain).
  std::string chain = {};
};

// The node of a tree file whose id or (for a widget without one) text is
// `key`, visible and enabled; null when none is, waiting up to 10 s for
// the tree to hold one.
bool FindNode(const fs::path& tree, const std::string& key, Node* out) {
  for (int i = 0; i < 100; ++i) {
    std::vector<Node> all;
    Collect(ReadJson(tree), 0, 0, "", &all);
    for (const Node& n : all)
      if (n.id == key || (n.id.empty() && n.text == key)) {
        *out = n;
        return true;
      }
    Pause(100);
  }
  return false;
}

// Copies the pictures of a run under the build's gui-screens/.
void KeepPictures(const fs::path& dir, const std::string& name) {
  const fs::path screens = qn_test::BuildDir() / "gui-screens";
  fs::create_directories(screens);
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png" || e.path().filename().string().rfind("closed-", 0) == 0)
      fs::copy_file(e.path(), screens / ("walk_" + name + "_" + e.path().filename().string()),
                    fs::copy_options::overwrite_existing);
}

void RunProgramWalk(const ProgramWindow& pw) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  const int port = qn_test::FreeLoopbackPort();
  for (const qn_test::TempDir* d : {&rec_dir, &play_dir}) {
    fs::create_directories(*d / "home");
    WriteServerRow(*d / "home", port);
    if (pw.setup) pw.setup(d->path());
    if (!pw.chain.empty()) qn_test::WriteFile(*d / "chain.json", pw.chain);
  }
  auto chain_of = [&pw](const qn_test::TempDir& d) {
    return pw.chain.empty() ? std::string(QN_DEMO_CHAIN) : (d / "chain.json").string();
  };
  const std::string program = qn_test::StageBin("qn_commands_prompt").string();
  const std::vector<std::string> env = {"TMPDIR=" + (rec_dir / "home").string()};
  const std::string script_name = "r.tcl";
  const bool sub_window = !pw.opener.empty();
  std::string report;

  // Recording.
  {
    qn_platform::ChildProcess server;
    Killer server_killer{server};
    ASSERT_TRUE(StartServer(server, port, rec_dir / "scan.log", chain_of(rec_dir)));
    Program rec;
    ASSERT_TRUE(rec.Start(rec_dir, {program, "-log", "x.log", pw.mode, "-record_tcl", script_name, "--trees-on-show"},
                          env));
    const std::string first = FindWindow(pw.first_title);
    ASSERT_FALSE(first.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
    Node node;
    ASSERT_TRUE(FindNode(rec_dir / ("shown-" + pw.first_id + ".json"), pw.first_id, &node));
    Pause(1500);  // the cables listed, the chain read
    // Input before the recording starts (its file is made) leaves no line.
    for (int i = 0; i < 100 && !fs::exists(rec_dir / script_name); ++i) Pause(100);
    ASSERT_TRUE(fs::exists(rec_dir / script_name));
    Pause(500);
    for (const std::string& line : pw.console_lines) {
      Node console;
      ASSERT_TRUE(FindNode(rec_dir / ("now-" + pw.first_id + ".json"), "console", &console));
      ASSERT_TRUE(ClickAt({console.x + console.w / 2, console.y + console.h / 2}));
      Pause(200);
      ASSERT_TRUE(Type(line) && Keys({"Return"}));
      Pause(800);
    }
    if (sub_window) {
      Node opener;
      ASSERT_TRUE(FindNode(rec_dir / ("now-" + pw.first_id + ".json"), pw.opener, &opener)) << pw.opener;
      ASSERT_TRUE(ClickAt({opener.x + opener.w / 2, opener.y + opener.h / 2}));
    }
    const std::string x_window = FindWindow(pw.win.title);
    ASSERT_FALSE(x_window.empty()) << pw.win.title;
    for (const std::string& id : pw.prelude) {
      Node n;
      ASSERT_TRUE(FindNode(rec_dir / ("now-" + pw.win.shown + ".json"), id, &n)) << id;
      ASSERT_TRUE(ClickAt({n.x + std::min(8, n.w / 2), n.y + n.h / 2}));
      Pause(1000);
    }
    for (const auto& [id, name] : pw.chosen_files) {
      Node n;
      ASSERT_TRUE(FindNode(rec_dir / ("now-" + pw.win.shown + ".json"), id, &n)) << id;
      const size_t before = ScriptSize(rec_dir / script_name);
      ASSERT_TRUE(ClickAt({n.x + n.w / 2, n.y + n.h / 2}));
      Pause(1500);  // the chooser up, its name field focused
      ASSERT_TRUE(Type(name) && Keys({"Return"}));
      for (int i = 0; i < 50 && ScriptSize(rec_dir / script_name) == before; ++i) Pause(100);
      ASSERT_NE(ScriptSize(rec_dir / script_name), before) << "the chosen file left no line";
      Pause(1000);
    }
    const Walk walk = WalkWindow(pw.win, rec_dir.path(), rec_dir / script_name, rec);
    ASSERT_TRUE(rec.process.running()) << "the walk ended the program\n" << qn_test::ReadFile(rec_dir / script_name);
    report = Report(pw.win, walk);
    std::printf("%s\n", report.c_str());
    std::fflush(stdout);
    if (pw.win.close_id.empty()) {
      ASSERT_TRUE(SendDeleteWindow(x_window));
    } else {
      Node close;
      ASSERT_TRUE(FindNode(rec_dir / ("now-" + pw.win.shown + ".json"), pw.win.close_id, &close));
      ASSERT_TRUE(ClickAt({close.x + close.w / 2, close.y + close.h / 2}));
    }
    if (sub_window) {
      for (int i = 0; i < 50 && !FindWindow(pw.win.title, 1).empty(); ++i) Pause(100);
      Pause(500);
      ASSERT_TRUE(SendDeleteWindow(first));
    }
    ASSERT_TRUE(rec.process.Wait(30000)) << "windows left open: "
                                         << XCall({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", ".",
                                                   "getwindowname", "%@"})
                                                .out
                                         << qn_test::ReadFile(rec_dir / script_name);
    EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
    EXPECT_FALSE(walk.driven.empty()) << report;
    EXPECT_TRUE(walk.unrecorded.empty()) << report << "\n" << qn_test::ReadFile(rec_dir / script_name);
    EXPECT_TRUE(walk.left_open.empty()) << report;
  }
  const std::string script = qn_test::ReadFile(rec_dir / script_name);
  KeepPictures(rec_dir.path(), pw.win.name);

  // Replay.
  {
    qn_test::WriteFile(play_dir / script_name, script);
    qn_platform::ChildProcess server;
    Killer server_killer{server};
    ASSERT_TRUE(StartServer(server, port, play_dir / "scan.log", chain_of(play_dir)));
    Program play;
    ASSERT_TRUE(play.Start(play_dir, {program, "-log", "y.log", pw.mode, "-run_tcl", script_name, "--trees-on-show"},
                           {"TMPDIR=" + (play_dir / "home").string()}));
    ASSERT_TRUE(play.process.Wait(120000)) << script;
    EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt") << script;
  }
  KeepPictures(play_dir.path(), pw.win.name + "_replayed");
  const std::string closed = "closed-" + pw.win.shown + ".json";
  ASSERT_TRUE(fs::exists(rec_dir / closed)) << closed;
  std::string diff;
  EXPECT_TRUE(SameTree(rec_dir / closed, play_dir / closed, &diff, rec_dir.path(), play_dir.path()))
      << diff << report << "\n" << script;
  const std::string rec_scans = qn_test::ReadFile(rec_dir / "scan.log");
  if (pw.scans) EXPECT_FALSE(rec_scans.empty());
  EXPECT_TRUE(rec_scans == qn_test::ReadFile(play_dir / "scan.log")) << "the scan logs differ\n" << script;
  if (!pw.secret.empty()) {
    // The window showed the key as its mask, one '*' a digit, to its end.
    const std::string mask(pw.secret.size(), '*');
    for (const qn_test::TempDir* d : {&rec_dir, &play_dir})
      EXPECT_NE(qn_test::ReadFile(*d / closed).find("\"" + mask + "\""), std::string::npos) << d->path();
    const fs::path keep = qn_test::BuildDir() / "gui-screens";
    for (const qn_test::TempDir* d : {&rec_dir, &play_dir})
      for (const auto& e : fs::recursive_directory_iterator(d->path())) {
        if (!e.is_regular_file() || qn_test::ReadFile(e.path()).find(pw.secret) == std::string::npos) continue;
        // The key file itself, which the setup wrote.
        EXPECT_TRUE(e.path().filename() == "k.dat") << "the secret is in the clear in " << e.path();
      }
    for (const auto& e : fs::directory_iterator(keep))
      if (e.path().filename().string().rfind("walk_" + pw.win.name, 0) == 0)
        EXPECT_EQ(qn_test::ReadFile(e.path()).find(pw.secret), std::string::npos) << e.path();
  }
}

// A key file of 64 hexadecimal digits in each run's folder, named in the
// encryption window's settings by a path relative to it.
constexpr char kWalkKey[] = "5A3C96E1D2B4F7080A1B2C3D4E5F60718293A4B5C6D7E8F90123456789ABCDEF";

void WriteKeySetup(const fs::path& folder) {
  qn_test::WriteFile(folder / "k.dat", std::string(kWalkKey) + "\n");
  int argc = 1;
  char name[] = "t";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", (folder / "home").c_str());
  gui::IniSettings s(QStringLiteral("gui-download-encrypt"));
  s.setValue(QStringLiteral("key_file"), QStringLiteral("k.dat"));
  s.save();
  qputenv("HOME", old_home);
}

TEST(WindowWalk, DownloadWindow) {
  RunProgramWalk({"-download", "Scrivet", "Scrivet", {}, "", {"download", "Scrivet", "Scrivet", {}, {}, "", 0}});
}

TEST(WindowWalk, MarginAnalysisWindow) {
  RunProgramWalk({"-qsx_margin_analysis", "qsx_margin_analysis", "QSX Margin Analysis", {}, "",
                  {"margin", "QSX Margin Analysis", "qsx_margin_analysis", {}, {}, "", 0}});
}

TEST(WindowWalk, ChainWindow) {
  RunProgramWalk({"-device_chain", "Nexorel", "Nexorel", {}, "", {"chain", "Nexorel", "Nexorel", {}, {}, "", 0}});
}

// In raw-data mode the raw-data fields are the ones enabled.
TEST(WindowWalk, MarginAnalysisWindowInRawDataMode) {
  RunProgramWalk({"-qsx_margin_analysis", "qsx_margin_analysis", "QSX Margin Analysis", {}, "",
                  {"margin raw data", "QSX Margin Analysis", "qsx_margin_analysis",
                   {{"Jtag_Read", "leaves the raw-data mode this walk is for"}},
                   {}, "", 0},
                  {"Raw_Data"}});
}

// The register debug and SVF windows open from the download window's tool
// bar, whose Debug and SVF show once the console turned the download debug
// on.
TEST(WindowWalk, RegisterDebugWindow) {
  RunProgramWalk({"-download", "Scrivet", "Scrivet", {"set_download_debug=1"}, "Debug",
                  {"register debug", "Download Debug", "download_debug",
                   {{"debug_exit", "closes the window; the walk ends with it"}}, {}, "debug_exit", 0}});
}

// The encryption window, from the download window's side bar: its key
// file chosen first, whose key the Key number field shows masked.
TEST(WindowWalk, EncryptWindow) {
  RunProgramWalk({"-download", "Scrivet", "Scrivet", {}, "Encrypt",
                  {"encrypt", "Encrypt", "EncryptWidget", {}, {}, "", 0}, {}, {{"key_browse", "k.dat"}},
                  WriteKeySetup, kWalkKey});
}

// The launcher of the GUI start: its Help menu's entries (the guide and
// the release note, which no installed PDF answers, and About) and the
// boxes they open.  Its tiles are walked one by one below.
TEST(WindowWalk, Launcher) {
  const std::string tile = "opens its tool window and hides the launcher; LauncherTiles plays each tile";
  RunProgramWalk({"-gui", "DownloadOption", "Quillon", {}, "",
                  {"launcher", "Quillon", "DownloadOption",
                   {{"Open Scrivet Tool_Button", tile},
                    {"Open Nexorel Tool_Button", tile},
                    {"Open QSX Margin Analysis Tool_Button", tile}},
                   {}, "", 0},
                  {}, {}, {}, {}, false});
}

// Each tile of the launcher clicked by real input opens its tool window;
// the window manager's close of that window ends the program; the
// recording replays to the same end, opening and closing the same window.
TEST(WindowWalk, LauncherTiles) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  struct Case {
    const char* button;
    const char* title;
    const char* id;
  };
  for (const Case& c : {Case{"Open Scrivet Tool_Button", "Scrivet", "Scrivet"},
                        Case{"Open Nexorel Tool_Button", "Nexorel", "Nexorel"},
                        Case{"Open QSX Margin Analysis Tool_Button", "QSX Margin Analysis", "qsx_margin_analysis"}}) {
    SCOPED_TRACE(c.button);
    qn_test::TempDir rec_dir, play_dir;
    fs::create_directories(rec_dir / "home");
    fs::create_directories(play_dir / "home");
    const std::string program = qn_test::StageBin("qn_commands_prompt").string();
    Program rec;
    ASSERT_TRUE(rec.Start(rec_dir, {program, "-gui", "-record_tcl", "r.tcl", "--trees-on-show"},
                          {"TMPDIR=" + (rec_dir / "home").string()}));
    ASSERT_FALSE(FindWindow("Quillon").empty()) << qn_test::ReadFile(rec_dir / "err.txt");
    for (int i = 0; i < 100 && !fs::exists(rec_dir / "r.tcl"); ++i) Pause(100);
    Node button;
    ASSERT_TRUE(FindNode(rec_dir / "shown-DownloadOption.json", c.button, &button));
    Pause(500);
    ASSERT_TRUE(ClickAt({button.x + button.w / 2, button.y + button.h / 2}));
    const std::string tool = FindWindow(c.title);
    ASSERT_FALSE(tool.empty());
    for (int i = 0; i < 100 && !fs::exists(rec_dir / ("shown-" + std::string(c.id) + ".json")); ++i) Pause(100);
    Pause(1500);
    ASSERT_TRUE(SendDeleteWindow(tool));
    ASSERT_TRUE(rec.process.Wait(30000)) << qn_test::ReadFile(rec_dir / "r.tcl");
    EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
    const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
    EXPECT_EQ(script, "click_button -id \"" + std::string(c.button) + "\"\nclose_window -id \"" + c.id + "\"\n");
    KeepPictures(rec_dir.path(), std::string("launcher_tile_") + c.id);

    qn_test::WriteFile(play_dir / "r.tcl", script);
    Program play;
    ASSERT_TRUE(play.Start(play_dir, {program, "-gui", "-run_tcl", "r.tcl", "--trees-on-show"},
                           {"TMPDIR=" + (play_dir / "home").string()}));
    ASSERT_TRUE(play.process.Wait(60000)) << script;
    EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
    // The replay opened the same tool window and closed it (the window's
    // own walk compares its content, which its cable work times).
    const QJsonObject closed = ReadJson(play_dir / ("closed-" + std::string(c.id) + ".json"));
    EXPECT_EQ(closed.value("title").toString().toStdString(), c.title);
  }
}

// The flash definition wizard, from the chain window's Add Flash; it ends
// by its Cancel.
TEST(WindowWalk, AddFlashWizard) {
  RunProgramWalk({"-device_chain", "Nexorel", "Nexorel", {}, "Add Flash",
                  {"flash wizard", "Add Flash Wizard", "Add Flash Wizard",
                   {{"&Save", "stores the record in the program's own folder, which every run shares (the wizard's "
                              "own tests save)"},
                    {"&Cancel", "closes the window; the walk ends with it"}},
                   {}, "&Cancel", 0}});
}

TEST(WindowWalk, SvfWindow) {
  RunProgramWalk({"-download", "Scrivet", "Scrivet", {"set_download_debug=1"}, "SVF",
                  {"SVF", "SVF", "svf_window", {}, {}, "", 0}});
}

// The attribute block editor, from the download window's side bar, which
// shows it for a TR6 or TR7 device (the editor's title names the series):
// its row read first, so that the walk drives the value boxes the read
// placed; it ends by its Close.  On the TR7 device Refresh and Read are
// left alone, so that the Program the walk clicks writes the values it
// chose, and the scans of the replay show the same row written.
TEST(WindowWalk, AttributeBlockEditor) {
  struct Case {
    const char* device;
    const char* title;
    std::map<std::string, std::string> skip;
  };
  const std::string closes = "closes the window; the walk ends with it";
  const std::string keeps = "would read the row again over the values the walk chose before Program";
  const Case cases[] = {
      {"tr6_4", "Attribute block editor for TR6 series device", {{"attr_close", closes}}},
      {"tr7_4",
       "Attribute block editor for TR7 series device",
       {{"attr_close", closes}, {"attr_refresh", keeps}, {"attr_read", keeps}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // The status word's boot fields (msel 010) read as mspix1 and hswapen 0
    // as "enable", so that the walk's choice in each box (the next entry)
    // is another value.
    const std::string chain =
        std::string(R"({"devices":[{"device":")") + c.device + R"(","registers":{"status":"0x00000400"}}]})";
    RunProgramWalk({"-download", "Scrivet", "Scrivet", {}, "Attribute Block Editor",
                    {std::string("attribute block editor ") + c.device, c.title, "attribute_block_editor_window",
                     c.skip, {}, "attr_close", 0},
                    {"attr_read"}, {}, {}, {}, true, chain});
  }
}

}  // namespace
