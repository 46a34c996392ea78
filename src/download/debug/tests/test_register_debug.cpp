// The register debug window: its bit display and bit editor rules and page
// sets as tables, and a TR6 device on probehost read and written field by
// field under Xvfb.  Screens go to <build>/gui-screens/.
#include <tcl.h>

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <thread>
#include <tuple>

#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/cable_hold.h"
#include "commands/device/cable_list.h"
#include "config/flash/reg_op_table.h"
#include "config/svf/progress.h"
#include "download/debug/attribute_block_editor.h"
#include "download/guimfg/gui_mfg.h"
#include "download/debug/svf_window.h"
#include "download/download_gui.h"
#include "gui/download_thread.h"
#include "gui/gui_cmd_manager.h"
#include "gui/tcl_controls.h"
#include "download_gui_fixture.h"
#include "log/log.h"
#include "probehost_start.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"

namespace {

namespace fs = std::filesystem;

TEST(RegisterDebugTables, GroupBitsAndEditorRules) {
  struct Case {
    const char* bits;
    const char* grouped;
  };
  // This grouping counts from the left, unlike GroupByFour() of the SVF report: nine digits become
  // 1001, 1001, 1, with the short group last and no trailing blank.
  for (const Case& c : {Case{"00010010", "0001 0010"}, Case{"100110011", "1001 1001 1"}, Case{"", ""},
                        Case{"101", "101"}})
    EXPECT_EQ(dl_gui::GroupBits(c.bits), c.grouped) << c.bits;
  // Values under eight digits are shown without blanks; from eight on they are grouped.
  EXPECT_EQ(dl_gui::DisplayBits("0000101"), "0000101");
  EXPECT_EQ(dl_gui::DisplayBits("00000101"), "0000 0101");
  EXPECT_EQ(dl_gui::DisplayBits(QString(32, '1')).split(' ').size(), 8);
  // The pattern's upper bound is the digits plus the blanks between groups: 8 + 1 = 9, 32 + 7 =
  // 39, and 3 with none. The lower bound of 1 means that an empty edit does not satisfy it.
  EXPECT_EQ(dl_gui::BitEditPattern(8), "[0 1]{1,9}");
  EXPECT_EQ(dl_gui::BitEditPattern(32), "[0 1]{1,39}");
  EXPECT_EQ(dl_gui::BitEditPattern(3), "[0 1]{1,3}");
  // Missing digits are filled with zeros on the right, so 101 in a six-digit cell is 101000 and
  // not 000101. Extra digits are cut off at the end: 1111 00001 has nine and loses the last.
  EXPECT_EQ(dl_gui::NormalizeBitEdit("101", 6), "101000");
  // An empty edit gives 32 zeros whatever the cell's width, here 40. For a field of another width
  // that is a wrong length, which the write has to catch.
  EXPECT_EQ(dl_gui::NormalizeBitEdit("", 40), dl_gui::GroupBits(QString(32, '0')));
  EXPECT_EQ(dl_gui::NormalizeBitEdit("1111 00001", 8), "1111 0000");
}

TEST(RegisterDebugTables, PageSets) {
  struct Case {
    const char* device;
    bool transparent;
    dl_gui::PageSetKind kind;
    size_t pages;
    std::vector<std::string> write_groups;
  };
  // The two lists differ by one entry: transparent mode offers ctrl and drops usercode.
  const std::vector<std::string> edit = {"startup", "usercode", "trim", "mfg"};
  const std::vector<std::string> transparent = {"ctrl", "startup", "trim", "mfg"};
  const Case cases[] = {
      {"varkel_20", false, dl_gui::PageSetKind::Varkel, 8, edit},
      {"varkel_20", true, dl_gui::PageSetKind::Varkel, 8, transparent},
      {"tr6_4", false, dl_gui::PageSetKind::Tr6, 8, edit},
      {"tr7_4", true, dl_gui::PageSetKind::Tr7, 8, transparent},
      {"tr7_5", false, dl_gui::PageSetKind::Tr7_4030, 9, edit},
      {"NW2A400SFG676", false, dl_gui::PageSetKind::Nw2, 16,
       {"ctrl0", "ctrl1", "ctrl2", "usercode0", "usercode1", "usercode2", "startup0", "startup1", "trim0", "trim1",
        "trim2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const ChipType chip(c.device);
    // The kind is asserted first because BuildPageSet() is given it. A wrong kind would only cause
    // confusing counts further down.
    ASSERT_EQ(dl_gui::ChoosePageSet(chip), c.kind);
    const dl_gui::PageSet s = dl_gui::BuildPageSet(c.kind, chip, c.transparent, nullptr);
    EXPECT_EQ(s.pages.size(), c.pages);
    EXPECT_EQ(s.write_groups, c.write_groups);
  }
  const ChipType kv7000("nw3_106");
  // The NW3 part yields more pages than the NW2 case above, 18 against 16, and its write groups
  // end with mfg, which that case lacks.
  const dl_gui::PageSet kv = dl_gui::BuildPageSet(dl_gui::ChoosePageSet(kv7000), kv7000, false, nullptr);
  EXPECT_EQ(kv.pages.size(), 18u);
  EXPECT_EQ(kv.write_groups.back(), "mfg");
  // Indexes count from 0, and -1 stands for a group the set does not have. The family tests below
  // use that to check a group before choosing it.
  EXPECT_EQ(dl_gui::GroupIndexOf(kv, "gcrc"), 10);
  EXPECT_EQ(dl_gui::GroupIndexOf(kv, "nope"), -1);
  const ChipType tr6("tr6_4");
  const dl_gui::PageSet t6 = dl_gui::BuildPageSet(dl_gui::PageSetKind::Tr6, tr6, false, nullptr);
  // Hidden fields are matched by name, blanks included. They get no row, so code that walks a
  // model's fields must expect some without one.
  EXPECT_TRUE(dl_gui::IsHiddenField(t6, "na_3"));
  EXPECT_TRUE(dl_gui::IsHiddenField(t6, "VCCM Ishunt h"));
  EXPECT_FALSE(dl_gui::IsHiddenField(t6, "pll_lock"));
  // An unknown part gives None and not some default family.
  EXPECT_EQ(dl_gui::ChoosePageSet(ChipType("no_such_part")), dl_gui::PageSetKind::None);
}

// Runs the debug window against a probehost process of its own. Start() writes the chain file,
// launches the server and connects through Tcl; a test then drives the window's widgets and checks
// three places: the cells, the register model in memory and the server's scan log. The models are
// created once for the suite and outlive a test, so a test that compares written and read words
// clears the register in between.
class RegisterDebug : public qn_test::WindowTest {
 protected:
  static void SetUpTestSuite() {
    WindowTest::SetUpTestSuite();
    CreateConfigRegs();
  }
  // The cable is closed while the server still runs, then the process is killed and waited for,
  // and the base class cleans up last.
  void TearDown() override {
    EvalTclScript("connect_cable -close");
    child_.Kill(9);
    child_.Wait(5000);
    WindowTest::TearDown();
  }
  // Takes the JSON of one device and wraps it into a chain. The asserts in here end only this
  // function, not the calling test, so a failed start shows up again in whatever the test checks
  // next.
  void Start(const std::string& device_json) {
    qn_test::WriteFile(dir() / "chain.json", R"({"devices":[)" + device_json + "]}");
    port_ = qn_test::StartProbehost(child_, {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain",
                                             (dir() / "chain.json").string(), "--scan-log",
                                             (dir() / "scan.log").string(), "--max-seconds", "200"});
    ASSERT_NE(port_, 0);
    ASSERT_EQ(EvalTclScript("connect_cable -host_name 127.0.0.1:" + std::to_string(port_)), TCL_OK);
  }
  // Reads the whole scan log anew and cuts each line at " TDO", so an entry tells what was sent
  // and nothing of what came back; a line without TDO stays whole. Tests take the size before an
  // action as a mark and look only at the entries after it.
  std::vector<std::string> Scans() {
    std::vector<std::string> out;
    for (const std::string& l : qn_test::SplitLines(qn_test::ReadFile(dir() / "scan.log")))
      out.push_back(l.substr(0, l.find(" TDO")));
    return out;
  }
  // The rows of a page: name -> (read cell, write cell).
  static std::map<std::string, std::pair<std::string, std::string>> Rows(QTableWidget* t) {
    // The map is keyed by the field name in column 0. Each cell of the three columns must have an
    // item, as the pointers are used unchecked.
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (int r = 0; r < t->rowCount(); ++r)
      rows[t->item(r, 0)->text().toStdString()] = {t->item(r, 1)->text().toStdString(),
                                                   t->item(r, 2)->text().toStdString()};
    return rows;
  }
  // Selecting the list entry is what switches the page, so currentPage() is to be asked for after
  // this. The match is exact: "startup" does not hit "startup0".
  static void Choose(dl_gui::GuiMfg* w, const QString& group) {
    auto items = w->groupList()->findItems(group, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << group.toStdString();
    w->groupList()->setCurrentItem(items[0]);
  }
  fs::path dir() const { return home_.dir.path(); }

  // Declared before the process, so it is destroyed after it: the directory with the chain file
  // and the scan log outlasts the server that uses them.
  dl_test::Home home_;
  qn_platform::ChildProcess child_;
  int port_ = 0;
};

TEST_F(RegisterDebug, Tr6ReadWriteAndExit) {
  Start(R"({"device":"tr6_4","registers":{"status":"0x0400A5C3","startup":"0x00000000"}})");
  auto* w = new dl_gui::GuiMfg(0, "TR6L45BG256B", nullptr, 0, nullptr);
  ASSERT_EQ(w->pageSet().kind, dl_gui::PageSetKind::Tr6);
  // The window deletes itself when it is left through Exit. The guarded pointer turns null at that
  // moment, which is the only way to observe it without touching freed memory.
  QPointer<dl_gui::GuiMfg> alive(w);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_EQ(w->windowTitle(), "Download Debug");
  EXPECT_EQ(w->groupList()->count(), 7);
  EXPECT_EQ(w->groupList()->item(0)->text(), "id");
  auto* apply = w->findChild<QPushButton*>("debug_apply");
  auto* write = w->findChild<QRadioButton*>("debug_write");
  ASSERT_TRUE(apply && write);

  // A status read shows the chain file's bits, field by field.
  Choose(w, "status");
  QTableWidget* status = w->currentPage();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->objectName(), "1");
  QTest::mouseClick(apply, Qt::LeftButton);
  std::string joined;
  {
    std::string bits;
    ASSERT_TRUE(configRegTR6()->GetRegValue(cfg::REG_STATUS, bits));
    // 0x0400A5C3 written most significant bit first: 0000 0100 0000 0000 1010 0101 1100 0011.
    EXPECT_EQ(bits, "00000100000000001010010111000011");
    std::vector<std::string> names;
    configRegTR6()->GetFieldNames(cfg::REG_STATUS, names, true, true);
    const auto rows = Rows(status);
    for (const std::string& n : names) {
      std::string v;
      configRegTR6()->GetFieldValue(cfg::REG_STATUS, n, v, true);
      auto it = rows.find(n);
      // Fields without a row, such as the hidden ones, are skipped. The string joined collects
      // only values that were compared, so the check after the loop fails if no name matched at
      // all.
      if (it == rows.end()) continue;
      EXPECT_EQ(it->second.first, dl_gui::DisplayBits(QString::fromStdString(v)).toStdString()) << n;
      joined += v;
    }
  }
  EXPECT_FALSE(joined.empty());
  qn_test::SaveScreen(w, "register_debug_status_read");

  // Write mode: startup first; every field set to ones, through the bit
  // editor on the first row.
  QTest::mouseClick(write, Qt::LeftButton);
  // Switching to write mode replaces the group list, and the first group's page becomes current
  // without a choice being made.
  EXPECT_EQ(w->groupList()->item(0)->text(), "startup");
  QTableWidget* startup = w->currentPage();
  ASSERT_NE(startup, nullptr);
  EXPECT_TRUE(startup->isColumnHidden(1));
  for (int r = 0; r < startup->rowCount(); ++r) {
    // The field's width is taken from the digits in the cell, without the grouping blanks, so each
    // row gets exactly as many ones as it had digits.
    const QString digits = startup->item(r, 2)->text().remove(' ');
    startup->item(r, 2)->setText(dl_gui::DisplayBits(QString(digits.size(), '1')));
  }
  QTest::mouseClick(apply, Qt::LeftButton);
  std::string sent;
  configRegTR6()->GetRegValue(cfg::REG_STARTUP, sent);
  qn_test::SaveScreen(w, "register_debug_startup_written");
  const auto after_write = Scans();
  bool seen = false;
  // The log is searched from its beginning, including the status read, so scans that send only
  // zeros do not count; a 32-bit data scan with some bit set is proof of the write.
  for (const std::string& s : after_write) seen |= s.rfind("DR 32 TDI ", 0) == 0 && s != "DR 32 TDI 00000000";
  EXPECT_TRUE(seen) << ::testing::PrintToString(after_write);
  // A read of startup shows what was written.
  configRegTR6()->SetRegValue(cfg::REG_STARTUP, std::string(32, '0'));
  w->findChild<QRadioButton*>("debug_read")->click();
  Choose(w, "startup");
  QTest::mouseClick(apply, Qt::LeftButton);
  std::string back;
  configRegTR6()->GetRegValue(cfg::REG_STARTUP, back);
  EXPECT_EQ(back, sent);
  qn_test::SaveScreen(w, "register_debug_startup_read");

  // Exit ends register access and destroys the window.
  const size_t mark = Scans().size();
  w->findChild<QPushButton*>("debug_exit")->click();
  // The deletion happens in the event loop, not inside click(), so the loop has to run until the
  // pointer is null.
  dl_test::SpinUntil([&] { return alive.isNull(); });
  EXPECT_TRUE(alive.isNull());
  const auto tail = Scans();
  std::vector<std::string> irs;
  for (size_t i = mark; i < tail.size(); ++i)
    if (tail[i].rfind("IR ", 0) == 0) irs.push_back(tail[i]);
  ASSERT_GE(irs.size(), 3u);
  // Only the last three instructions after the mark are compared, in order; closing the window may
  // send others before them.
  EXPECT_EQ(std::vector<std::string>(irs.end() - 3, irs.end()),
            (std::vector<std::string>{"IR 8 TDI 32", "IR 8 TDI 3d", "IR 8 TDI 1f"}));
}

// A write cell typed into with real X input while the automation records:
// the value that went into the cell is a line of its own, so the recording
// played on a fresh probehost writes the same word (the same scans).
TEST_F(RegisterDebug, TypedCellValueIsRecordedAndReplaysTheSameWrite) {
  // XClick and XTool act on a real X server and not through Qt's event queue, so the test is
  // skipped where no display is set.
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  // The recording is given the relative name r.tcl, so it lands in the current directory. That is
  // moved to the test's own directory and put back once the script has been read.
  const QString old_cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir().string())));
  std::string typed;
  // One run of the window on a probehost of its own: recorded from X input
  // when `script` is empty, else the script played.
  auto run = [&](const std::string& name, const fs::path& script) {
    qn_test::WriteFile(dir() / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
    // A local process, not child_, because two servers live one after the other in this test and
    // each writes a log named after its run.
    qn_platform::ChildProcess server;
    const int port = qn_test::StartProbehost(server, {qn_test::StageBin("probehost").string(), "-r", "-f", "0",
                                                      "--chain", (dir() / "chain.json").string(), "--scan-log",
                                                      (dir() / (name + ".log")).string(), "--max-seconds", "100"});
    EXPECT_NE(port, 0);
    EXPECT_EQ(EvalTclScript("connect_cable -host_name 127.0.0.1:" + std::to_string(port)), TCL_OK);
    // The model survives from the run before. Without this reset the replay could return the
    // recorded word without having written anything.
    configRegTR6()->SetRegValue(cfg::REG_STARTUP, std::string(32, '0'));
    auto* w = new dl_gui::GuiMfg(0, "TR6L45BG256B", nullptr, 0, nullptr);
    QPointer<dl_gui::GuiMfg> alive(w);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    dl_test::Spin(300);
    if (script.empty()) {
      gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(),
                                              {QStringLiteral("qn_commands_prompt"), QStringLiteral("-download"),
                                               QStringLiteral("-record_tcl"), QStringLiteral("r.tcl")});
      // Recording starts with some delay; a click made earlier would be missing from the script.
      EXPECT_TRUE(dl_test::SpinUntil([] { return gui::GuiCmdManager::isRecording(); }, 5000));
      EXPECT_TRUE(qn_test::XClick(w->findChild<QRadioButton*>("debug_write")));
      QTableWidget* t = w->currentPage();
      const int width = static_cast<int>(t->item(0, 2)->text().remove(' ').size());
      // Every third digit is a one, starting with the first: eight digits give 10010010. The
      // pattern is not all zeros and, at that width, not the same backwards, so swapped bit order
      // would be seen.
      for (int b = 0; b < width; ++b) typed += (b % 3 == 0) ? '1' : '0';
      // The X tool works in screen coordinates, so the cell's centre is mapped from the viewport
      // to the screen.
      const QPoint cell = t->viewport()->mapToGlobal(t->visualItemRect(t->item(0, 2)).center());
      // Two clicks 80 ms apart arrive as a double click, which opens the bit editor on the cell.
      EXPECT_TRUE(qn_test::XTool({"mousemove", "--sync", std::to_string(cell.x()), std::to_string(cell.y()), "click",
                                  "--repeat", "2", "--delay", "80", "1"}));
      EXPECT_TRUE(dl_test::SpinUntil([&] { return w->bitEditor() != nullptr; }, 5000));
      dl_test::Spin(200);
      // Selects the old digits so that the typed ones replace them; otherwise the validator would
      // refuse more than the cell can hold.
      EXPECT_TRUE(qn_test::XTool({"key", "ctrl+a"}));
      EXPECT_TRUE(qn_test::XTool({"type", "--delay", "30", typed}));
      // No Return is typed: the last digit of the width commits the value and closes the editor by
      // itself.
      EXPECT_TRUE(dl_test::SpinUntil([&] { return w->bitEditor() == nullptr; }, 5000));
      EXPECT_EQ(t->item(0, 2)->text().remove(' ').toStdString(), typed);
      qn_test::SaveScreen(w, "register_debug_typed_cell");
      EXPECT_TRUE(qn_test::XClick(w->findChild<QPushButton*>("debug_apply")));
      dl_test::Spin(300);
      // Recording ends before the window is closed and the cable released, so those steps are not
      // in the script; both runs do them below in the same way.
      gui::GuiCmdManager::instance()->slotStopRecording();
    } else {
      gui::GuiCmdManager::instance()->slotRunTclScript(QString::fromStdString(script.string()));
      qn_test::SaveScreen(w, "register_debug_typed_cell_replayed");
    }
    // What the run left in the model is the value returned, and the two runs are compared by it.
    std::string sent;
    configRegTR6()->GetRegValue(cfg::REG_STARTUP, sent);
    w->close();
    // The window must be gone before the cable is closed and the server killed, since leaving it
    // still sends scans.
    dl_test::SpinUntil([&] { return alive.isNull(); });
    EvalTclScript("connect_cable -close");
    server.Kill(9);
    server.Wait(5000);
    return sent;
  };
  const std::string recorded = run("recorded", {});
  const std::string script = qn_test::ReadFile(dir() / "r.tcl");
  QDir::setCurrent(old_cwd);
  // The text typed must be in the script as a command for the editor. Key presses alone would not
  // bring the value back on a replay.
  EXPECT_NE(script.find("set_lineedit_text -id \"debug_bit_editor\" -text \""), std::string::npos) << script;
  // Guards the comparison below: two runs that both wrote nothing would agree as well.
  EXPECT_NE(recorded, std::string(32, '0'));
  fs::copy_file(dir() / "r.tcl", dir() / "p.tcl");
  const std::string replayed = run("replayed", dir() / "p.tcl");
  EXPECT_EQ(replayed, recorded) << script;
  const std::string rec_scans = qn_test::ReadFile(dir() / "recorded.log");
  EXPECT_FALSE(rec_scans.empty());
  // The whole logs must be equal, which covers the order and number of scans and the bits that
  // came back, not just the final word.
  EXPECT_TRUE(rec_scans == qn_test::ReadFile(dir() / "replayed.log")) << "the scan logs differ\n" << script;
}

TEST_F(RegisterDebug, BitEditorAndRefusedWrite) {
  Start(R"({"device":"tr6_4"})");
  auto* w = new dl_gui::GuiMfg(0, "TR6L45BG256B", nullptr, 0, nullptr);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  w->findChild<QRadioButton*>("debug_write")->click();
  Choose(w, "usercode");
  QTableWidget* t = w->currentPage();
  ASSERT_GT(t->rowCount(), 0);
  // An eight-digit cell: the editor holds the digits, takes at most nine
  // characters, and the eighth digit commits.
  t->item(0, 2)->setText("0001 0010");
  t->setCurrentItem(t->item(0, 2));
  // Calls the slot a double click would reach. Within one thread this runs directly, so the editor
  // exists when the call returns.
  QMetaObject::invokeMethod(w, "OnValueColumnDoubleClicked", Q_ARG(QTableWidgetItem*, t->item(0, 2)));
  dl_gui::KV_LineEdit* e = w->bitEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text(), "00010010");
  EXPECT_EQ(e->width, 8);
  auto* v = qobject_cast<const QRegularExpressionValidator*>(e->validator());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->regularExpression().pattern(), "[0 1]{1,9}");
  qn_test::SaveScreen(w, "register_debug_bit_editor");
  e->clear();
  // Seven of eight digits: the editor must still be open. The eighth, typed below, makes 10101011
  // and closes it.
  QTest::keyClicks(e, "1010101");
  EXPECT_NE(w->bitEditor(), nullptr);
  QTest::keyClick(e, '1');
  // Lets the event loop run so that the editor is taken out of the cell before cellWidget() is
  // checked.
  dl_test::Spin(20);
  EXPECT_EQ(t->item(0, 2)->text(), "1010 1011");
  EXPECT_EQ(t->cellWidget(0, 2), nullptr);

  // A six-digit cell left holding 101: padded with zeros and committed.
  t->item(0, 2)->setText("110011");
  t->setCurrentItem(t->item(0, 2));
  QMetaObject::invokeMethod(w, "OnValueColumnDoubleClicked", Q_ARG(QTableWidgetItem*, t->item(0, 2)));
  e = w->bitEditor();
  ASSERT_NE(e, nullptr);
  e->clear();
  QTest::keyClicks(e, "101");
  // The editor loses the focus (sent as the window system would).
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(e, &out);
  dl_test::Spin(20);
  EXPECT_EQ(t->item(0, 2)->text(), "101000");
  EXPECT_EQ(t->cellWidget(0, 2), nullptr);

  // A 40-bit cell left empty becomes 32 zeros, which the write refuses:
  // nothing is sent, GUI-8707 names the field.
  t->item(0, 2)->setText(dl_gui::GroupBits(QString(40, '1')));
  const size_t mark = Scans().size();
  dl_test::InstallLogCapture();
  w->findChild<QPushButton*>("debug_apply")->click();
  // The number of scans has not changed: the length is checked before the first scan, so a refused
  // write leaves nothing half sent.
  EXPECT_EQ(Scans().size(), mark);
  const std::string log = dl_test::ReadLog();
  EXPECT_NE(log.find("Programing failed: the value of field " + t->item(0, 0)->text().toStdString()),
            std::string::npos)
      << log;
  qn_test::SaveScreen(w, "register_debug_refused_write");
  delete w;
}

TEST_F(RegisterDebug, HeldCableLeavesTheReadColumnEmpty) {
  Start(R"({"device":"tr6_4","registers":{"status":"0x0400A5C3"}})");
  auto* w = new dl_gui::GuiMfg(0, "TR6L45BG256B", nullptr, 0, nullptr);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  Choose(w, "status");
  // Two flags pair the threads: held tells the test that the cable is taken, done tells the holder
  // to let go.
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    CableHold hold;
    // The hold converts to true if the cable was obtained. It is released when the thread's
    // function ends, which is after done is set.
    held = static_cast<bool>(hold);
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  dl_test::InstallLogCapture();
  // click() returns once the handler has run, so the attempt is over while the other thread still
  // holds the cable.
  w->findChild<QPushButton*>("debug_apply")->click();
  // Has to come before join(), because the holder loops until it sees this flag.
  done = true;
  holder.join();
  EXPECT_NE(dl_test::ReadLog().find("Cable is busy, please wait..."), std::string::npos) << dl_test::ReadLog();
  QTableWidget* t = w->currentPage();
  ASSERT_GT(t->rowCount(), 0);
  // A read that got no cable must not show old or zero values: each read cell stays empty.
  for (int r = 0; r < t->rowCount(); ++r) EXPECT_EQ(t->item(r, 1)->text(), "") << r;
  qn_test::SaveScreen(w, "register_debug_busy");
  delete w;
}

// The download window's Debug, SVF and Attribute Block Editor actions open
// these windows: a register window for the device, a new SVF window each
// time, one attribute block editor shown again.
TEST_F(RegisterDebug, DownloadWindowActionsOpenTheWindows) {
  // This test starts a server of its own instead of calling Start(), because the download window
  // finds cable and device by itself.
  qn_test::WriteFile(dir() / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  dl_test::DemoServer server(dir(), {"--chain", (dir() / "chain.json").string()});
  ASSERT_TRUE(server.listening());
  progressBar().enabled = false;
  QPointer<dl_gui::DownloadGui> window = new dl_gui::DownloadGui("", "", "", "", "");
  window->show();
  window->resize(1400, 800);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // The Debug action works on the chosen device, so the test waits until detection has filled the
  // box.
  dl_test::SpinUntil([&] { return !window->findChild<QComboBox*>("device_box")->currentText().isEmpty(); });
  dl_test::Spin(100);

  QMetaObject::invokeMethod(window, "Debug");
  // The register window is a child of the download window, so findChild reaches it; the attribute
  // block editor below is looked for among the top-level windows.
  auto* debug = window->findChild<dl_gui::GuiMfg*>();
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->windowTitle(), "Download Debug");
  EXPECT_EQ(debug->pageSet().kind, dl_gui::PageSetKind::Tr6);
  qn_test::SaveScreen(debug, "action_debug");
  QPointer<dl_gui::GuiMfg> debug_alive(debug);
  // The register window is left first, so that its closing scans do not mix with the actions that
  // follow.
  debug->findChild<QPushButton*>("debug_exit")->click();
  dl_test::SpinUntil([&] { return debug_alive.isNull(); });
  EXPECT_TRUE(debug_alive.isNull());

  QMetaObject::invokeMethod(window, "SVF");
  QMetaObject::invokeMethod(window, "SVF");
  const auto svf = window->findChildren<dl_gui::SVF_WINDOW*>();
  // Two calls give two windows. Unlike the attribute block editor, an SVF window is not reused.
  EXPECT_EQ(svf.size(), 2);
  for (auto* s : svf) {
    EXPECT_EQ(s->windowTitle(), "SVF");
    s->close();
  }

  QMetaObject::invokeMethod(window, "ToskDebug");
  dl_gui::AttributeBlockEditor* editor = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* e = qobject_cast<dl_gui::AttributeBlockEditor*>(w)) editor = e;
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->windowTitle(), "Attribute block editor for TR6 series device");
  qn_test::SaveScreen(editor, "action_attribute_block_editor");
  editor->close();
  // Closing only hides this editor. The object stays alive, which is why the pointer may still be
  // used and the next call can show it again.
  EXPECT_FALSE(editor->isVisible());
  QMetaObject::invokeMethod(window, "ToskDebug");
  // Counts the editors among all top-level windows, hidden ones too, so a second instance could
  // not go unnoticed.
  int editors = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) editors += qobject_cast<dl_gui::AttributeBlockEditor*>(w) != nullptr;
  EXPECT_EQ(editors, 1);
  EXPECT_TRUE(editor->isVisible());
  window->close();
  dl_test::SpinUntil([&] { return window.isNull(); });
  // Waits for the download thread while the server still exists; the server is destroyed at the
  // end of this scope.
  gui::DownloadThread::instance()->wait();
}

// Every family's set reads its status register from probehost through its
// own routine: the read column shows the model's fields, the model holds
// the chain file's word.
TEST_F(RegisterDebug, EachFamilyReadsItsStatus) {
  struct Case {
    const char* json;
    dl_gui::PageSetKind kind;
    const char* group;
    cfg::RegType reg;
    uint32_t value;
  };
  // One device for each page set. The status group differs by family: TR7_5 has status0, and the
  // NW2 and TR9 cases read a control register instead.
  const Case cases[] = {
      {R"({"device":"varkel_20","registers":{"status":"0x0400A5C3"}})", dl_gui::PageSetKind::Varkel, "status",
       cfg::REG_STATUS, 0x0400A5C3},
      {R"({"device":"tr7_4","registers":{"status":"0x0400F00D"}})", dl_gui::PageSetKind::Tr7, "status",
       cfg::REG_STATUS, 0x0400F00D},
      {R"({"device":"tr7_5","registers":{"status":"0x00C0FFEE"}})", dl_gui::PageSetKind::Tr7_4030, "status0",
       cfg::REG_STATUS0, 0x00C0FFEE},
      {R"({"device":"nw2_400","registers":{"ctrl0":"0x8A0F8031"}})", dl_gui::PageSetKind::Nw2, "ctrl0",
       cfg::REG_CTRL0, 0x8A0F8031},
      {R"({"device":"tr9l25","registers":{"ctrl":"0x0000A5C3"}})", dl_gui::PageSetKind::General, "ctrl",
       cfg::REG_CTRL, 0x0000A5C3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Start(c.json);
    std::vector<std::string> cables;
    // The window is given the name the cable list reports for the device, which need not be the
    // name used in the chain file.
    GetCableList(cables, GetThreadInterp(), nullptr);
    ASSERT_EQ(cables.size(), 1u);
    auto* w = new dl_gui::GuiMfg(0, QString::fromStdString(cables[0]), nullptr, 0, nullptr);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_EQ(w->pageSet().kind, c.kind) << cables[0];
    // Asked before Choose(), so that a missing group is reported together with the groups there
    // are.
    ASSERT_NE(dl_gui::GroupIndexOf(w->pageSet(), c.group), -1) << ::testing::PrintToString(w->pageSet().read_groups);
    Choose(w, c.group);
    w->findChild<QPushButton*>("debug_apply")->click();
    cfg::ConfigReg* model = nullptr;
    // Each family keeps its registers in a model object of its own. The check must look at the one
    // the window's read routine fills, or it would compare values left by another family.
    switch (c.kind) {
      case dl_gui::PageSetKind::Varkel: model = configRegQV(); break;
      case dl_gui::PageSetKind::Tr7: model = configRegTR7(); break;
      case dl_gui::PageSetKind::Tr7_4030: model = GetKv4030ConfigReg(ChipType(cables[0])); break;
      case dl_gui::PageSetKind::General: model = OperateRegTable(cables[0], 0).GetConfigRegOfDevice(); break;
      default: model = GetConfigRegFromChipType(cables[0]); break;
    }
    ASSERT_NE(model, nullptr);
    std::string bits;
    model->GetRegValue(c.reg, bits);
    std::string want;
    // Builds the 32 expected digits from bit 31 down to bit 0, the order the model uses.
    for (int b = 31; b >= 0; --b) want += ((c.value >> b) & 1) ? '1' : '0';
    // The register may be longer than 32 bits; the chain file's word is compared with its last 32
    // digits.
    EXPECT_EQ(bits.substr(bits.size() - 32), want) << dl_test::ReadLog();
    QTableWidget* t = w->currentPage();
    ASSERT_GT(t->rowCount(), 0);
    int shown = 0;
    for (int r = 0; r < t->rowCount(); ++r) {
      std::string v;
      model->GetFieldValue(c.reg, t->item(r, 0)->text().toStdString(), v, true);
      // This field is left out of the comparison: its cell is not required to equal the model's
      // plain value.
      if (t->item(r, 0)->text() == "rq44_bgvtrim") continue;
      EXPECT_EQ(t->item(r, 1)->text().toStdString(), dl_gui::DisplayBits(QString::fromStdString(v)).toStdString())
          << t->item(r, 0)->text().toStdString();
      // Counts fields with a value, so that a page of empty strings on both sides does not pass.
      shown += !v.empty();
    }
    EXPECT_GT(shown, 0);
    qn_test::SaveScreen(w, std::string("register_debug_family_") + c.group + "_" + cables[0]);
    QPointer<dl_gui::GuiMfg> alive(w);
    w->close();
    dl_test::SpinUntil([&] { return alive.isNull(); });
    // Each case needs a fresh server. Cable and process are shut down here because the next
    // Start() uses the same child_; TearDown() repeats this for the last one.
    EvalTclScript("connect_cable -close");
    child_.Kill(9);
    child_.Wait(5000);
  }
}

// KV7000's trim3 page talks to the device with KV7000's own trim3
// instructions: a read (0xA1) fills the read column with the chain file's
// word, a write (0xA0) sends the write column; no message is an error.
TEST_F(RegisterDebug, Kv7000Trim3PageReadsAndWritesTheDevice) {
  Start(R"({"device":"nw3_106","registers":{"trim3":"0x0000A5C3"}})");
  std::vector<std::string> cables;
  GetCableList(cables, GetThreadInterp(), nullptr);
  ASSERT_EQ(cables.size(), 1u);
  auto* w = new dl_gui::GuiMfg(0, QString::fromStdString(cables[0]), nullptr, 0, nullptr);
  QPointer<dl_gui::GuiMfg> alive(w);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  ASSERT_EQ(w->pageSet().kind, dl_gui::PageSetKind::Nw2);
  cfg::ConfigReg* model = GetConfigRegFromChipType(cables[0]);
  ASSERT_NE(model, nullptr);
  // Zeroed so that the word found after the read can only come from the device.
  model->SetRegValue(cfg::REG_TRIM3, std::string(32, '0'));
  auto* apply = w->findChild<QPushButton*>("debug_apply");
  // Filters the scan log to the instruction scans after a mark, which shows the order of commands
  // without the data between them.
  const auto ir_lines = [&](size_t from) {
    std::vector<std::string> ir;
    const auto scans = Scans();
    for (size_t i = from; i < scans.size(); ++i)
      if (scans[i].rfind("IR ", 0) == 0) ir.push_back(scans[i]);
    return ir;
  };

  Choose(w, "trim3");
  size_t mark = Scans().size();
  dl_test::InstallLogCapture();
  apply->click();
  // Exactly four instructions, in this order. The write below ends with the same two, 32 and ff,
  // and differs in the first two: 30 and a0 in place of 31 and a1.
  EXPECT_EQ(ir_lines(mark),
            (std::vector<std::string>{"IR 8 TDI 31", "IR 8 TDI a1", "IR 8 TDI 32", "IR 8 TDI ff"}));
  std::string bits;
  ASSERT_TRUE(model->GetRegValue(cfg::REG_TRIM3, bits));
  EXPECT_EQ(bits, "00000000000000001010010111000011");
  QTableWidget* t = w->currentPage();
  ASSERT_GT(t->rowCount(), 0);
  int shown = 0;
  for (int r = 0; r < t->rowCount(); ++r) shown += !t->item(r, 1)->text().isEmpty();
  // Each row must be filled, not merely some, so a field whose name the model does not know would
  // be noticed.
  EXPECT_EQ(shown, t->rowCount());
  EXPECT_EQ(dl_test::ReadLog().find("ERROR"), std::string::npos) << dl_test::ReadLog();
  qn_test::SaveScreen(w, "register_debug_kv7000_trim3_read");

  w->findChild<QRadioButton*>("debug_write")->click();
  // Changing the mode swaps the list of groups, so the page has to be chosen again. The mark is
  // taken afterwards to count only what Apply sends.
  Choose(w, "trim3");
  mark = Scans().size();
  apply->click();
  EXPECT_EQ(ir_lines(mark),
            (std::vector<std::string>{"IR 8 TDI 30", "IR 8 TDI a0", "IR 8 TDI 32", "IR 8 TDI ff"}));
  EXPECT_EQ(dl_test::ReadLog().find("ERROR"), std::string::npos) << dl_test::ReadLog();
  w->close();
  dl_test::SpinUntil([&] { return alive.isNull(); });
}

// Writes beyond TR6 (QV3, TR7, TR8, MZ5, KV4030, NW2A400, MZ6, KV7000,
// KV9000, KV9100, TR9L25): each family's set writes a register through its
// own routine into probehost's store (every write cell set to alternating
// bits), and a read of the same group brings the written word back; the
// read groups a family adds (KV4030 status1, handed over through USERCODE)
// show the chain file's word.
TEST_F(RegisterDebug, EachFamilyWritesAndReadsBack) {
  struct Case {
    const char* json;
    dl_gui::PageSetKind kind;
    const char* write_group;
    cfg::RegType write_reg;
    // Further reads: group, register, the word it must hold.
    std::vector<std::tuple<const char*, cfg::RegType, uint32_t>> reads;
  };
  // A family may appear more than once to cover several registers. The page set alone does not
  // name the family: TR8 uses the TR7 set, and NW3, MZ6 and KD4 use the NW2 one, so the model is
  // chosen by the cable's name where that matters.
  const Case cases[] = {
      {R"({"device":"varkel_20"})", dl_gui::PageSetKind::Varkel, "startup", cfg::REG_STARTUP, {}},
      {R"({"device":"varkel_20"})", dl_gui::PageSetKind::Varkel, "usercode", cfg::REG_USERCODE, {}},
      {R"({"device":"tr7_4"})", dl_gui::PageSetKind::Tr7, "startup", cfg::REG_STARTUP, {}},
      {R"({"device":"mz5_6","registers":{"status":"0x0400A5C3"}})", dl_gui::PageSetKind::Mz5, "startup",
       cfg::REG_STARTUP, {{"status", cfg::REG_STATUS, 0x0400A5C3}}},
      {R"({"device":"tr7_5","registers":{"status1":"0x00C0FFEE","usercode":"0x12345678"}})",
       dl_gui::PageSetKind::Tr7_4030, "startup", cfg::REG_STARTUP,
       // The USERCODE that carried STATUS1 over holds its own word again.
       {{"status1", cfg::REG_STATUS1, 0x00C0FFEE}, {"usercode", cfg::REG_USERCODE, 0x12345678}}},
      {R"({"device":"nw2_400"})", dl_gui::PageSetKind::Nw2, "startup0", cfg::REG_STARTUP0, {}},
      {R"({"device":"nw2_400"})", dl_gui::PageSetKind::Nw2, "usercode0", cfg::REG_USERCODE0, {}},
      {R"({"device":"tr8_9"})", dl_gui::PageSetKind::Tr7, "startup", cfg::REG_STARTUP, {}},
      {R"({"device":"nw3_106"})", dl_gui::PageSetKind::Nw2, "startup0", cfg::REG_STARTUP0, {}},
      {R"({"device":"nw3_106"})", dl_gui::PageSetKind::Nw2, "trim0", cfg::REG_TRIM0, {}},
      {R"({"device":"nw3_106"})", dl_gui::PageSetKind::Nw2, "trim3", cfg::REG_TRIM3, {}},
      {R"({"device":"mz6_1"})", dl_gui::PageSetKind::Nw2, "startup0", cfg::REG_STARTUP0, {}},
      {R"({"device":"kd4_90"})", dl_gui::PageSetKind::Nw2, "usercode0", cfg::REG_USERCODE0, {}},
      {R"({"device":"kd4_300p","registers":{"status0":"0x0000A5C3"}})", dl_gui::PageSetKind::Nw2, "ctrl0",
       cfg::REG_CTRL0, {{"status0", cfg::REG_STATUS0, 0x0000A5C3}}},
      {R"({"device":"tr9l25"})", dl_gui::PageSetKind::General, "startup", cfg::REG_STARTUP, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json) + " " + c.write_group);
    Start(c.json);
    std::vector<std::string> cables;
    GetCableList(cables, GetThreadInterp(), nullptr);
    ASSERT_EQ(cables.size(), 1u);
    auto* w = new dl_gui::GuiMfg(0, QString::fromStdString(cables[0]), nullptr, 0, nullptr);
    QPointer<dl_gui::GuiMfg> alive(w);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_EQ(w->pageSet().kind, c.kind) << cables[0];
    cfg::ConfigReg* model = nullptr;
    switch (c.kind) {
      case dl_gui::PageSetKind::Varkel: model = configRegQV(); break;
      case dl_gui::PageSetKind::Tr7:
        // TR8 has its own model behind the shared page set. The cast gives both branches of the
        // conditional a common pointer type.
        model = ChipType(cables[0]).is_tr8 ? static_cast<cfg::ConfigReg*>(configRegTR8()) : configRegTR7();
        break;
      case dl_gui::PageSetKind::Tr7_4030: model = GetKv4030ConfigReg(ChipType(cables[0])); break;
      case dl_gui::PageSetKind::Mz5: model = configRegMZ5(); break;
      case dl_gui::PageSetKind::General: model = OperateRegTable(cables[0], 0).GetConfigRegOfDevice(); break;
      default: model = GetConfigRegFromChipType(cables[0]); break;
    }
    ASSERT_NE(model, nullptr);
    auto* apply = w->findChild<QPushButton*>("debug_apply");

    w->findChild<QRadioButton*>("debug_write")->click();
    Choose(w, c.write_group);
    // An assert inside Choose() ends only Choose(), so the selection is checked here once more
    // before cells are overwritten.
    ASSERT_EQ(w->groupList()->currentItem()->text().toStdString(), c.write_group);
    QTableWidget* t = w->currentPage();
    ASSERT_GT(t->rowCount(), 0);
    for (int r = 0; r < t->rowCount(); ++r) {
      const int n = t->item(r, 2)->text().remove(' ').size();
      QString bits;
      // Ones and zeros alternate, and the row number shifts the start: row 0 gets 1010, row 1 gets
      // 0101. Single-bit fields therefore alternate from row to row, and neighbouring fields that
      // were swapped would show.
      for (int b = 0; b < n; ++b) bits += ((b + r) % 2) ? '0' : '1';
      t->item(r, 2)->setText(dl_gui::DisplayBits(bits));
    }
    const size_t mark = Scans().size();
    dl_test::InstallLogCapture();
    apply->click();
    // The word Apply put together in the model. It is the reference for the read back, so it must
    // hold at least one set bit.
    std::string sent;
    ASSERT_TRUE(model->GetRegValue(c.write_reg, sent));
    EXPECT_NE(sent.find('1'), std::string::npos);
    const std::string log = dl_test::ReadLog();
    EXPECT_EQ(log.find("Programing failed"), std::string::npos) << log;
    // The word went out as a data scan.
    const auto scans = Scans();
    // Looks for a data scan with a digit other than 0 after " TDI ", whose five characters are
    // skipped. Scans() has cut off the TDO part, so bits that merely came back do not count as
    // sent.
    bool seen = false;
    for (size_t i = mark; i < scans.size(); ++i) {
      const size_t tdi = scans[i].find(" TDI ");
      seen |= scans[i].rfind("DR ", 0) == 0 && tdi != std::string::npos &&
              scans[i].find_first_not_of('0', tdi + 5) != std::string::npos;
    }
    EXPECT_TRUE(seen) << ::testing::PrintToString(std::vector<std::string>(scans.begin() + mark, scans.end()));
    qn_test::SaveScreen(w, std::string("register_debug_write_") + c.write_group + "_" + cables[0]);

    // Read it back with the model cleared first.
    model->SetRegValue(c.write_reg, std::string(sent.size(), '0'));
    w->findChild<QRadioButton*>("debug_read")->click();
    // Read mode has its own list, so the group is chosen again by name; its place there may be
    // another.
    Choose(w, c.write_group);
    ASSERT_EQ(w->groupList()->currentItem()->text().toStdString(), c.write_group);
    apply->click();
    std::string back;
    ASSERT_TRUE(model->GetRegValue(c.write_reg, back));
    EXPECT_EQ(back, sent) << dl_test::ReadLog();
    qn_test::SaveScreen(w, std::string("register_debug_readback_") + c.write_group + "_" + cables[0]);

    // The further groups are read in the order given, on the same connection. For TR7_5 the order
    // matters: usercode is read after status1, which shows that the borrowed register got its word
    // back.
    for (const auto& [group, reg, value] : c.reads) {
      SCOPED_TRACE(group);
      Choose(w, group);
      ASSERT_EQ(w->groupList()->currentItem()->text().toStdString(), group);
      apply->click();
      std::string bits;
      ASSERT_TRUE(model->GetRegValue(reg, bits));
      std::string want;
      for (int b = 31; b >= 0; --b) want += ((value >> b) & 1) ? '1' : '0';
      ASSERT_GE(bits.size(), 32u);
      EXPECT_EQ(bits.substr(bits.size() - 32), want) << dl_test::ReadLog();
      QTableWidget* rt = w->currentPage();
      int shown = 0;
      // The model alone could be right while the page stays blank, so some read cell has to show
      // text as well.
      for (int r = 0; r < rt->rowCount(); ++r) shown += !rt->item(r, 1)->text().isEmpty();
      EXPECT_GT(shown, 0);
      qn_test::SaveScreen(w, std::string("register_debug_read_") + group + "_" + cables[0]);
    }
    w->close();
    // The window is gone before cable and server are, so its closing scans still find a partner.
    dl_test::SpinUntil([&] { return alive.isNull(); });
    EvalTclScript("connect_cable -close");
    child_.Kill(9);
    child_.Wait(5000);
  }
}

}  // namespace
