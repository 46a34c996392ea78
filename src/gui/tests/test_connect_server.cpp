// The server dialog on a real X server with the real connect_cable and the
// simulated hardware server: the command words it composes, what it keeps
// in settings.ini, and its screens in every mode.
#include <gtest/gtest.h>
#include <tcl.h>

#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QTest>
#include <mutex>

#include "commands/command_handlers.h"
#include "config/svf/host_settings.h"
#include "gui/connect_server.h"
#include "gui/gui_cmd_manager.h"
#include "gui/ini_settings.h"
#include "gui_test_app.h"
#include "log/log.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "screen_support.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace fs = std::filesystem;
using gui::connect_server::ConnectServer;

namespace {

// Guards g_lines: Capture appends under this lock and Logged joins the lines under it, so a line
// logged on another thread cannot move the vector's storage in the middle of the join.
std::mutex g_lock;
std::vector<std::string> g_lines;
void Capture(const char* text, int, const char*) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.push_back(text);
}
// Returns a copy, so the caller can search it without holding the lock. It covers what was logged
// since SetUp cleared the list, one log call per line.
std::string Logged() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::string all;
  for (const auto& l : g_lines) all += l + "\n";
  return all;
}

// Probes with a real TCP connect, because a server that has just been started may not have bound
// its port yet. Each attempt waits at most 200 ms on a fresh socket, so a refused attempt leaves
// no state behind; false means nothing accepted within 20 s.
bool Listening(int port) {
  return gui_test::SpinUntil(
      [port] {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", static_cast<quint16>(port));
        return s.waitForConnected(200);
      },
      20000);
}

// Looks children up by object name and widget type together, at any depth. A wrong id or type
// gives null, and most callers dereference the result directly, so renaming a widget in the dialog
// crashes the test rather than failing an expectation.
template <class T>
T* Find(QWidget* dlg, const char* id) {
  return dlg->findChild<T*>(QString::fromUtf8(id));
}

// Each test gets its own fixture object and so its own empty HOME, which keeps one test's
// settings.ini from reaching the next. A test that needs stored settings writes them itself,
// either through IniSettings or by saving from a first dialog.
class ServerDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
  }
  void SetUp() override {
    gui_test::App();
    gui::GuiCmdManager::setCommandPauseMs(0);
    consoleEcho = false;
    SetLogHook(Capture);
    g_lines.clear();
    // The old value must be read before the next line replaces it; TearDown puts it back.
    old_home_ = qgetenv("HOME");
    qputenv("HOME", home.path().string().c_str());
    QDir::setCurrent(QString::fromStdString(home.path().string()));
    // Makes the staged directory that holds probehost count as the program directory, in place of
    // the test binary's own.
    SetProgramDirOverride(qn_test::StageBin("probehost").parent_path().string());
  }
  void TearDown() override {
    // Goes back to the plain cable mode, since a test may have left a local server connection
    // open. It runs before the hook is removed, so its log lines still go to Capture.
    EvalTclScript("connect_cable -kvlink");
    SetLogHook(nullptr);
    qputenv("HOME", old_home_);
  }
  qn_test::TempDir home;
  QByteArray old_home_;
};

// Builds the command line as Tcl itself would quote it: a word with spaces or braces gets a pair
// of braces around it, so the word {-r -s 5555} becomes {{-r -s 5555}}.
std::string Merge(const QStringList& words) {
  std::vector<std::string> w;
  std::vector<const char*> argv;
  for (const QString& s : words) w.push_back(s.toStdString());
  // The pointers are taken only once w is complete; a later push_back could reallocate w and leave
  // the earlier ones dangling.
  for (const auto& s : w) argv.push_back(s.c_str());
  char* merged = Tcl_Merge(static_cast<int>(argv.size()), argv.data());
  std::string text = merged;
  // Tcl_Merge hands over memory from Tcl's allocator, so it is copied into text first and then
  // released with Tcl_Free, not with free or delete.
  Tcl_Free(merged);
  return text;
}

// The node of a saved widget tree with an id, depth first.
QJsonObject TreeNode(const QJsonObject& node, const QString& id) {
  if (node.value("id").toString() == id) return node;
  for (const auto& child : node.value("children").toArray()) {
    const QJsonObject hit = TreeNode(child.toObject(), id);
    if (!hit.isEmpty()) return hit;
  }
  // An id that is not found gives an empty object, whose fields read as false or as an empty
  // string, so a caller expecting false cannot tell a missing node from a disabled one.
  return {};
}

// SaveScreen leaves the widget tree in a .json file beside the picture, under the same base name.
// A file that cannot be opened or parsed gives an empty object.
QJsonObject SavedTree(const std::string& png) {
  QFile f(QString::fromStdString(png).replace(".png", ".json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace

// Each mode's screen: which boxes and whether "Apply and Close" are enabled,
// read from the saved tree of the shown dialog.
TEST_F(ServerDialog, EachModeEnablesItsBoxes) {
  struct Case {
    const char* mode;
    const char* screen;
    bool local, remote, apply;
  };
  const Case cases[] = {
      {"KV-LINK-FT(Local Host)", "server_mode_localhost", true, false, true},
      {"KV-LINK-FT(Remote)", "server_mode_remote", false, true, false},  // no server row: the apply rule fails
      {"KV-LINK", "server_mode_kvlink", false, false, true},
  };
  ConnectServer dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(dlg.windowTitle(), "Debug Server Setting");
  // One dialog goes through all the cases, so each click also checks that the boxes enabled by the
  // previous mode are switched off again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Find<gui::TclRadioButton>(&dlg, c.mode)->click();
    // Lets the event loop handle the mode change and repaint before the picture and the tree are
    // taken.
    QTest::qWait(50);
    const std::string png = qn_test::SaveScreen(&dlg, c.screen);
    ASSERT_FALSE(png.empty());
    const QJsonObject tree = SavedTree(png);
    EXPECT_EQ(tree.value("title").toString(), "Debug Server Setting");
    EXPECT_EQ(tree.value("id").toString(), "Debug Server Setting");
    EXPECT_EQ(TreeNode(tree, c.mode).value("check").toBool(), true);
    EXPECT_EQ(TreeNode(tree, "Local Host").value("enabled").toBool(), c.local);
    EXPECT_EQ(TreeNode(tree, "Remote").value("enabled").toBool(), c.remote);
    const QJsonObject apply = TreeNode(tree, "Apply_and_Close");
    EXPECT_EQ(apply.value("text").toString(), "Apply and Close");
    EXPECT_EQ(apply.value("enabled").toBool(), c.apply);
    EXPECT_TRUE(apply.value("visible").toBool());
  }
}

TEST_F(ServerDialog, FreshHomeSelectsTheLocalCable) {
  ConnectServer dlg;
  EXPECT_EQ(dlg.getCableMode(), "KV-LINK");
  EXPECT_EQ(Find<gui::TclLineEdit>(&dlg, "Local Port")->text(), "5555");
  EXPECT_EQ(Find<gui::TclComboBox>(&dlg, "JTAG CLK Freq")->currentText(), "12MHz");
  EXPECT_TRUE(Find<gui::TclCheckBox>(&dlg, "Enable VPI")->isChecked());
  EXPECT_EQ(Find<gui::TclComboBox>(&dlg, "Cable Select")->currentText(), "usb0:Simulated JTAG Cable");
  // Nothing was clicked or applied here, so the logged command comes from constructing the dialog:
  // the constructor already puts the selected mode into effect.
  EXPECT_NE(Logged().find("connect_cable -kvlink"), std::string::npos) << Logged();
}

// Local Host mode starts probehost on the chosen port with the composed
// arguments; each mode's screen is saved.
TEST_F(ServerDialog, LocalHostStartsTheServerOnItsPort) {
  const int port = qn_test::FreeLoopbackPort();
  const QString p = QString::number(port);
  ConnectServer dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_FALSE(qn_test::SaveScreen(&dlg, "server_kvlink").empty());
  auto* apply = Find<gui::TclPushButton>(&dlg, "Apply_and_Close");
  Find<gui::TclRadioButton>(&dlg, "KV-LINK-FT(Remote)")->click();
  EXPECT_FALSE(apply->isEnabled());  // no server row
  EXPECT_FALSE(Find<gui::TclGroupBox>(&dlg, "Local Host")->isEnabled());
  EXPECT_TRUE(Find<gui::TclGroupBox>(&dlg, "Remote")->isEnabled());
  EXPECT_FALSE(qn_test::SaveScreen(&dlg, "server_remote").empty());
  Find<gui::TclRadioButton>(&dlg, "KV-LINK-FT(Local Host)")->click();
  EXPECT_TRUE(apply->isEnabled());
  Find<gui::TclLineEdit>(&dlg, "Local Port")->setText(p);
  EXPECT_FALSE(qn_test::SaveScreen(&dlg, "server_localhost").empty());
  // With port 40000 the argument word is {-r -s 40000 -f 12 -v -w 40001 -i usb0}: the VPI port is
  // the server port plus one, 12 matches the default 12MHz, and usb0 is the part of the cable's
  // name before the colon.
  const QStringList words = dlg.serverCommandWords();
  // Of the doubled braces, the inner pair belongs to the word itself and the outer pair is the
  // quoting added by Merge.
  EXPECT_EQ(Merge(words), "connect_cable -host_name 127.0.0.1:" + p.toStdString() + " -usr_args {{-r -s " +
                              p.toStdString() + " -f 12 -v -w " + std::to_string(port + 1) + " -i usb0}} -open");
  EXPECT_EQ(words.size(), 6);
  // An outside Tcl reads the same six words from the line.
  qn_test::WriteFile(home / "line.tcl", Merge(words));
  // tclsh takes its script from standard input, which leaves line.tcl as argument 0. It prints the
  // list length and then each word on its own line, so a quoting error shows up as a different
  // count or a split word.
  const auto tcl = qn_test::RunProgram(
      "/usr/bin/tclsh8.6", {"/dev/stdin", (home / "line.tcl").string()},
      {"set f [open [lindex $argv 0]]; set l [read -nonewline $f]; puts [llength $l]; foreach w $l {puts $w}\n"});
  EXPECT_EQ(tcl.out, "6\nconnect_cable\n-host_name\n127.0.0.1:" + p.toStdString() + "\n-usr_args\n{-r -s " +
                         p.toStdString() + " -f 12 -v -w " + std::to_string(port + 1) + " -i usb0}\n-open\n")
      << tcl.err;
  apply->click();
  EXPECT_TRUE(Listening(port));
  EXPECT_TRUE(dlg.applied);
  gui::IniSettings stored("Debug Server Setting");
  EXPECT_EQ(stored.value("Cable Mode").toString(), "KV-LINK-FT(Local Host)");
  EXPECT_EQ(stored.value("Local Host").toString(), p);
  EXPECT_EQ(stored.value("Enable VPI").toString(), "true");
  // A new dialog takes the stored choice up and puts it into effect again.
  ConnectServer again;
  EXPECT_EQ(again.getCableMode(), "KV-LINK-FT(Local Host)");
  EXPECT_EQ(Find<gui::TclLineEdit>(&again, "Local Port")->text(), p);
}

TEST_F(ServerDialog, TypedAndStoredTextStaysData) {
  ConnectServer dlg;
  Find<gui::TclRadioButton>(&dlg, "KV-LINK-FT(Local Host)")->click();
  // This file would appear only if the bracketed command typed below were evaluated by Tcl, so its
  // absence is the proof that the text stayed text.
  const fs::path marker = home / "x";
  // The leading braces would close the quoted argument word if the text were pasted into a script,
  // and the trailing ones would balance it again, leaving the exec command outside any quoting.
  Find<gui::TclLineEdit>(&dlg, "Args")->setText(QString("}} [exec touch %1] {{").arg(marker.c_str()));
  // Still six: the typed text stays inside the single -usr_args word and adds none of its own.
  EXPECT_EQ(dlg.serverCommandWords().size(), 6);
  dlg.connectServer();
  EXPECT_FALSE(fs::exists(marker));
  dlg.slotSave();
  // The same text read back from settings.ini runs nothing either.
  ConnectServer reloaded;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(Find<gui::TclLineEdit>(&reloaded, "Args")->text().contains("[exec touch"));
}

TEST_F(ServerDialog, ServerRowsAreStoredAndAddressed) {
  {
    ConnectServer dlg;
    Find<gui::TclRadioButton>(&dlg, "KV-LINK-FT(Remote)")->click();
    Find<gui::TclPushButton>(&dlg, "Add_button")->click();
    dlg.slotSave();
    // A stored row is five fields joined by "-" and ended by ";". Here the kind and the name are
    // set, while the address, the port and the last field are empty, hence the three dashes in a
    // row.
    EXPECT_EQ(gui::IniSettings("Debug Server Setting").value("IP/Domain").toString(), "IPv4/IPv6-Server_1---;");
    auto* table = Find<gui::TclTableWidget>(&dlg, "debug_server_table");
    // Column 0 holds the kind combo, 1 the name, 2 the address and 3 the port.
    table->item(0, 2)->setText("fe80::1");
    table->item(0, 3)->setText("5555");
    table->setCurrentCell(0, 1);
    // An IPv6 address is put in brackets, since otherwise the colon before the port could not be
    // told from those inside the address.
    EXPECT_EQ(dlg.currentServerAddress(), "[fe80::1]:5555");
    // A remote server is already running, so there is no -usr_args pair and the command has four
    // words instead of six.
    EXPECT_EQ(dlg.serverCommandWords(), QStringList({"connect_cable", "-host_name", "[fe80::1]:5555", "-open"}));
    // A second row of kind Domain whose name and address hold "-" and ";".
    Find<gui::TclPushButton>(&dlg, "Add_button")->click();
    qobject_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentText("Domain");
    // Both separators of the stored list occur in this name, so it survives the reload below only
    // if fields are encoded when saved.
    table->item(1, 1)->setText("lab;1-a");
    table->item(1, 2)->setText("my-host.lan");
    // A type change acts on the combo's own row, not on the current one.
    table->setCurrentCell(0, 1);
    qobject_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentText("IPv4/IPv6");
    EXPECT_EQ(table->item(0, 2)->text(), "fe80::1");
    // Changing the kind clears that row's address, which is why it has to be entered again after
    // the switch back to Domain.
    EXPECT_EQ(table->item(1, 2)->text(), "");
    qobject_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentText("Domain");
    table->item(1, 2)->setText("my-host.lan");
    // The current row decides which server is addressed, and which name slotSave stores; the
    // reloaded dialog selects its row by that name.
    table->setCurrentCell(1, 1);
    // The row has no port, so the address is the bare host name without a colon.
    EXPECT_EQ(dlg.currentServerAddress(), "my-host.lan");
    dlg.slotSave();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_FALSE(qn_test::SaveScreen(&dlg, "server_rows").empty());
  }
  ConnectServer reloaded;
  auto* table = Find<gui::TclTableWidget>(&reloaded, "debug_server_table");
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(1, 1)->text(), "lab;1-a");
  EXPECT_EQ(table->item(1, 2)->text(), "my-host.lan");
  EXPECT_EQ(table->currentRow(), 1);  // the stored server name
  // The input already contains "%2D" as plain text. It comes back unchanged only if the percent
  // sign is escaped too; otherwise decoding would turn it into a dash.
  EXPECT_EQ(ConnectServer::decodeField(ConnectServer::encodeField("a%2D-;b")), "a%2D-;b");
}

// The options the dialog composes for the local server.
// A stored list far longer than any table opens the dialog at once with the
// first 1000 rows.
TEST_F(ServerDialog, HugeStoredServerListOpensAtOnce) {
  QString list;
  for (int i = 0; i < 200000; ++i) list += QStringLiteral("IPv4/IPv6-s%1-10.0.0.1-3121-;").arg(i);
  {
    gui::IniSettings s("Debug Server Setting");
    s.setValue("Cable Mode", "KV-LINK-FT(Remote)");
    s.setValue("IP/Domain", list);
    // The list must be on disk before the dialog is built, because the constructor is what reads
    // it.
    ASSERT_TRUE(s.save());
  }
  QElapsedTimer t;
  t.start();
  ConnectServer dlg;
  EXPECT_LT(t.elapsed(), 10000);
  auto* table = Find<gui::TclTableWidget>(&dlg, "debug_server_table");
  ASSERT_EQ(table->rowCount(), 1000);
  // Rows count from 0, so the last of the 1000 kept rows is s999: the list is cut at its end, not
  // at its start.
  EXPECT_EQ(table->item(999, 1)->text(), "s999");
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_FALSE(qn_test::SaveScreen(&dlg, "server_rows_huge_list").empty());
}

TEST(ProbehostOptions, VpiAndCableOptions) {
  const auto probehost = qn_test::StageBin("probehost");
  struct Case {
    std::vector<std::string> args;
    int status;
    // Matched as a substring of the error output. An empty string is found in any output, so the
    // first case really checks only the exit status.
    std::string err;
  } cases[] = {
      {{"-v", "-w", "5556", "-i", "usb0", "-L"}, 0, ""},
      {{"-i", "usb7", "-L"}, 1, "unknown cable usb7"},
      {{"-i"}, 1, "unknown cable"},
      {{"-w", "0", "-L"}, 1, "bad VPI port"},
  };
  for (const Case& c : cases) {
    auto r = qn_test::RunProgram(probehost, c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // This test has no ServerDialog fixture, so it creates the Qt application itself before
  // Listening uses sockets and the event loop.
  gui_test::App();
  int port = 0;
  qn_platform::ChildProcess server;
  ASSERT_TRUE((port = qn_test::StartProbehost(
                   server, {probehost.string(), "-r", "-s", std::to_string(port), "-f", "12", "-v", "-w",
                            std::to_string(port + 1), "-i", "usb0", "--max-seconds", "20"})) != 0);
  EXPECT_TRUE(Listening(port));
  server.Kill(9);
  // Collects the killed child, so that no zombie process is left behind.
  server.Wait(5000);
}

namespace {

// Runs xdotool so that input arrives as X events from outside the process, unlike QTest's
// synthetic events. True only if the tool finished within 20 s with exit code 0.
bool XTool(const std::vector<std::string>& args) {
  qn_test::RunOptions o;
  o.timeout_ms = 20000;
  return qn_test::RunProgram("/usr/bin/xdotool", args, o).exit_code == 0;
}
// A click (or `count` clicks) at a point of `w`.
bool XClickAt(QWidget* w, QPoint at, int count = 1) {
  if (!w || !w->isVisible()) return false;
  // xdotool works in screen coordinates, so the widget's own point is converted first.
  const QPoint g = w->mapToGlobal(at);
  // With --sync the click waits until the pointer has moved. Two clicks 80 ms apart are close
  // enough to count as a double click.
  const bool ok = XTool({"mousemove", "--sync", std::to_string(g.x()), std::to_string(g.y()), "click", "--repeat",
                         std::to_string(count), "--delay", "80", "1"});
  // The condition is never true, so this simply runs the event loop for 400 ms, letting Qt receive
  // and handle the events xdotool has sent.
  gui_test::SpinUntil([] { return false; }, 400);
  return ok;
}
bool XClick(QWidget* w) { return w && XClickAt(w, w->rect().center()); }
// The text goes to whatever has the keyboard focus, so the right cell editor must already be open;
// the closing key then commits it or moves on.
bool XKeys(const std::string& typed, const char* key) {
  const bool ok = XTool({"type", "--delay", "15", typed}) && XTool({"key", key});
  gui_test::SpinUntil([] { return false; }, 400);
  return ok;
}

struct ServerRow {
  std::string mode, list, name;
};
// The file is passed explicitly so that the same reader serves both this process's settings and
// those written by the replaying process under its own HOME.
ServerRow StoredRow(const QString& ini) {
  gui::IniSettings s(QStringLiteral("Debug Server Setting"), ini);
  return {s.value("Cable Mode").toString().toStdString(), s.value("IP/Domain").toString().toStdString(),
          s.value("Server Name").toString().toStdString()};
}

// Runs the program as a separate process whose working directory and HOME both lie under dir. The
// script and log names are therefore relative, and settings start out empty for each new dir. The
// 90 s limit bounds a replay that hangs.
qn_test::RunResult PlayInDownloadWindow(const fs::path& dir, const std::string& script) {
  fs::create_directories(dir / "home");
  qn_test::WriteFile(dir / "r.tcl", script);
  qn_test::RunOptions o;
  o.cwd = dir;
  o.env["HOME"] = (dir / "home").string();
  o.env["ZR_ROOT"] = qn_test::StageDir().string();
  o.timeout_ms = 90000;
  return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "g.log", "-download", "-run_tcl", "r.tcl"},
                             o);
}

}  // namespace

// A remote server row typed into the table's cell editors with real X input
// while the automation records; the recording played from the download
// window in a fresh HOME types the same row, so "Apply and Close" applies
// it and the same row is stored.
TEST_F(ServerDialog, TypedServerRowReplaysToTheSameRow) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  qn_platform::ChildProcess server;
  const int port = qn_test::StartProbehost(server, {qn_test::StageBin("probehost").string(), "-r", "-f", "0",
                                                    "--max-seconds", "200"});
  ASSERT_NE(port, 0);
  const fs::path work = home.path() / "work";
  fs::create_directories(work);
  // The recording is given the relative name r.tcl, so the working directory decides where it is
  // written; it is read back from work below.
  QDir::setCurrent(QString::fromStdString(work.string()));
  gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(),
                                          {QStringLiteral("qn_commands_prompt"), QStringLiteral("-download"),
                                           QStringLiteral("-record_tcl"), QStringLiteral("r.tcl")});
  ASSERT_TRUE(gui_test::SpinUntil([] { return gui::GuiCmdManager::isRecording(); }, 5000));
  {
    ConnectServer dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    gui_test::SpinUntil([] { return false; }, 300);
    ASSERT_TRUE(XClick(Find<gui::TclRadioButton>(&dlg, "KV-LINK-FT(Remote)")));
    ASSERT_TRUE(XClick(Find<gui::TclPushButton>(&dlg, "Add_button")));
    auto* table = Find<gui::TclTableWidget>(&dlg, "debug_server_table");
    ASSERT_EQ(table->rowCount(), 1);
    // The address cell opened by a double click; Tab takes the port cell.
    ASSERT_TRUE(XClickAt(table->viewport(), table->visualItemRect(table->item(0, 2)).center(), 2));
    ASSERT_TRUE(XKeys("127.0.0.1", "Tab"));
    ASSERT_TRUE(XKeys(std::to_string(port), "Return"));
    // The button is enabled only once the table holds a usable row, so this waits for the typed
    // cells to be committed.
    ASSERT_TRUE(gui_test::SpinUntil([&] { return Find<gui::TclPushButton>(&dlg, "Apply_and_Close")->isEnabled(); }));
    EXPECT_EQ(table->item(0, 2)->text().toStdString(), "127.0.0.1");
    EXPECT_EQ(table->item(0, 3)->text().toStdString(), std::to_string(port));
    EXPECT_FALSE(qn_test::SaveScreen(&dlg, "server_row_typed").empty());
    ASSERT_TRUE(XClick(Find<gui::TclPushButton>(&dlg, "Apply_and_Close")));
    ASSERT_TRUE(gui_test::SpinUntil([&] { return !dlg.isVisible(); }));
    EXPECT_TRUE(dlg.applied);
  }
  // Recording is stopped before r.tcl is read, so that the script is complete.
  gui::GuiCmdManager::instance()->slotStopRecording();
  const ServerRow recorded =
      StoredRow(gui::IniSettings::defaultFilePath());
  EXPECT_EQ(recorded.list, "IPv4/IPv6-Server_1-127.0.0.1-" + std::to_string(port) + "-;");
  const std::string script = qn_test::ReadFile(work / "r.tcl");
  for (const char* line : {"set_lineedit_text -id \"ipv4_ipv6_delegate_editor\" -text \"127.0.0.1\"",
                           "commit_delegator_data -id \"ipv4_ipv6_delegate\"", "click_button -id \"Apply_and_Close\""})
    EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
  // The typed text comes before the commit that stores it.
  EXPECT_LT(script.find("-text \"127.0.0.1\""), script.find("commit_delegator_data")) << script;

  const fs::path play = home.path() / "play";
  // Recording began just before the dialog was built directly, so the script lacks the click that
  // opens it in the real window; that line is put in front. The closing line ends the program,
  // which lets RunProgram return an exit code.
  const auto r = PlayInDownloadWindow(play, "click_button -id \"debug_server\"\n" + script +
                                                "close_window -id \"Scrivet\"\n");
  // The server has to outlive the replay, because the played "Apply and Close" connects to the
  // same recorded port.
  server.Kill(9);
  server.Wait(5000);
  ASSERT_EQ(r.exit_code, 0) << qn_test::ReadFile(play / "g.log") << r.err << "\n" << script;
  const ServerRow played = StoredRow(QString::fromStdString((play / "home" / ".korvane" / "Scrivet" / "settings.ini").string()));
  EXPECT_EQ(played.mode, recorded.mode);
  EXPECT_EQ(played.list, recorded.list);
  EXPECT_EQ(played.name, recorded.name);
}

// A played dialog whose script ends while it waits for an answer: playback
// fails naming the line that opened it (the one still running), instead of
// waiting for ever.
TEST_F(ServerDialog, ReplayThatCannotGoOnFailsNamingItsLine) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  const fs::path play = home.path() / "stuck";
  const auto r = PlayInDownloadWindow(play, "click_button -id \"debug_server\"\n"
                                            "click_radiobutton -id \"KV-LINK-FT(Remote)\"\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("(Line: 1)ERROR: click_button -id \"debug_server\" run failed!"), std::string::npos) << r.err;
}
