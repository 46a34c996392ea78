// The attribute block editor: its prefix rules and command words as
// tables, and a TR6 device on probehost read and programmed under Xvfb,
// the flash dump holding the row chosen.  Screens go to
// <build>/gui-screens/.
#include <tcl.h>

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "download/debug/attribute_block_editor.h"
#include "gui/gui_cmd_manager.h"
#include "gui/ini_settings.h"
#include "download_gui_fixture.h"
#include "log/log.h"
#include "probehost_start.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"

namespace {

namespace fs = std::filesystem;
using dl_gui::FeaturePath;

// Checks the pure rules that need no window or cable: a device name alone decides the title,
// whether the editor is enabled, and the paths for reading and programming. The two paths are
// separate answers, since TR7L45CG256B reads as Tr7 but programs as Tr6.
TEST(AttributeBlockTables, PrefixRulesAndWords) {
  struct Case {
    const char* device;
    const char* title;
    bool enabled;
    FeaturePath read, program;
  };
  // Title, enabled state and path don't imply one another: tosk_6x is enabled without a title,
  // TOSK3 has a title but is disabled, and TR8L100 is disabled yet yields Tr7. Lower-case tr6_4
  // gets neither title nor path, so letter case matters.
  const Case cases[] = {
      {"TR6L45BG256B", "Attribute block editor for TR6 series device", true, FeaturePath::Tr6, FeaturePath::Tr6},
      {"TR7L45CG256B", "Attribute block editor for TR7 series device", true, FeaturePath::Tr7, FeaturePath::Tr6},
      {"TR7L100BG400B", "Attribute block editor for TR7 series device", true, FeaturePath::Tr7, FeaturePath::Tr7},
      {"TR8L100", "", false, FeaturePath::Tr7, FeaturePath::Tr7},
      {"tosk_6x", "", true, FeaturePath::None, FeaturePath::None},
      {"TOSK3", "Attribute block editor for tosk series device", false, FeaturePath::None, FeaturePath::None},
      {"tr6_4", "", true, FeaturePath::None, FeaturePath::None},
      {"No Hardware", "", false, FeaturePath::None, FeaturePath::None},
  };
  for (const Case& c : cases) {
    // Adds the device name to a failure message, as the expectations in the loop share their line
    // numbers across the cases.
    SCOPED_TRACE(c.device);
    EXPECT_EQ(dl_gui::AttributeEditorTitle(c.device), c.title);
    EXPECT_EQ(dl_gui::AttributeEditorEnabled(c.device), c.enabled);
    EXPECT_EQ(dl_gui::AttributeReadPath(c.device), c.read);
    EXPECT_EQ(dl_gui::AttributeProgramPath(c.device), c.program);
  }
  EXPECT_EQ(dl_gui::ProgramFeatureWords("TR6L45BG256B", 0),
            (std::vector<std::string>{"program_featuretr", "-spd", "6", "-cable", "0"}));
  // This TR7 name programs through the Tr6 path in the table above, so its words carry no -is_tr7
  // and no -chip.
  EXPECT_EQ(dl_gui::ProgramFeatureWords("TR7L45CG256B", 1),
            (std::vector<std::string>{"program_featuretr", "-spd", "6", "-cable", "1"}));
  // The TR7 path names its device, as one word whatever it holds.
  EXPECT_EQ(dl_gui::ProgramFeatureWords("TR7 [x]", 2),
            (std::vector<std::string>{"program_featuretr", "-spd", "6", "-cable", "2", "-is_tr7", "-chip", "TR7 [x]"}));
}

// Gives each test its own home directory and, once Start is called, a probehost child with a live
// cable connection. The chain description, scan log and flash dump all lie in that directory, so
// tests don't see each other's flash.
class AttributeEditor : public qn_test::WindowTest {
 protected:
  // This static method hides the base class's, so the base version has to be called by name. The
  // register objects must exist before a test calls StatusHex, which clones the TR6 one.
  static void SetUpTestSuite() {
    WindowTest::SetUpTestSuite();
    CreateConfigRegs();
  }
  // Disconnects while the server still lives, then kills it and waits for its end before the base
  // class cleans up. It also runs after tests that closed the connection themselves or did not
  // call Start.
  void TearDown() override {
    Close();
    child_.Kill(9);
    child_.Wait(5000);
    WindowTest::TearDown();
  }
  // Writes a chain of one device, starts probehost on it and connects the interpreter's cable to
  // the port it reports. The argument is pasted unquoted into the devices array, so it must be a
  // complete JSON object.
  void Start(const std::string& device_json) {
    qn_test::WriteFile(dir() / "chain.json", R"({"devices":[)" + device_json + "]}");
    port_ = qn_test::StartProbehost(child_, {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain",
                                             (dir() / "chain.json").string(), "--scan-log",
                                             (dir() / "scan.log").string(), "--flash-dump",
                                             (dir() / "flash.bin").string(), "--max-seconds", "200"});
    // Port 0 means that probehost did not start. A fatal assertion in a helper returns from the
    // helper, not from the test that called it.
    ASSERT_NE(port_, 0);
    ASSERT_EQ(EvalTclScript("connect_cable -host_name 127.0.0.1:" + std::to_string(port_)), TCL_OK);
  }
  // The result is ignored, so a test may close early and TearDown may close again.
  void Close() { EvalTclScript("connect_cable -close"); }
  // The first 16 bytes of the flash once the connection has left.
  std::string RowBits() {
    // The dump appears after the connection has left, so closing comes first; waiting while
    // connected would just run into the timeout. The editor can't reach the device after this
    // call.
    Close();
    std::string dump;
    // The wait's result isn't tested here: a missing or short dump gives a shorter bit string,
    // which then fails the caller's comparison.
    dl_test::SpinUntil([&] {
      dump = qn_test::ReadFile(dir() / "flash.bin");
      return dump.size() >= 16;
    });
    std::string bits;
    // Writes each byte from its highest bit down, so string index i is bit i of the row: bytes FF
    // DD become 11111111 11011101, the start of the row the TR6 test expects.
    for (size_t i = 0; i < 16 && i < dump.size(); ++i)
      for (int b = 7; b >= 0; --b) bits += ((static_cast<uint8_t>(dump[i]) >> b) & 1) ? '1' : '0';
    return bits;
  }
  // A TR6 status word with these fields.
  static std::string StatusHex(const char* msel, const char* dual, const char* quad, const char* hswapen) {
    // Works on a clone, so the shared TR6 register object, which the editor's commands may use,
    // keeps its values.
    auto reg = configRegTR6()->Clone();
    reg->SetFieldValue(cfg::REG_STATUS, "msel[2:0]", msel, true);
    reg->SetFieldValue(cfg::REG_STATUS, "spi_dual_boot", dual, true);
    reg->SetFieldValue(cfg::REG_STATUS, "spi_quad_boot", quad, true);
    reg->SetFieldValue(cfg::REG_STATUS, "hswapen", hswapen, true);
    std::string bits;
    reg->GetRegValue(cfg::REG_STATUS, bits);
    char hex[16];
    // The register value comes as a string of binary digits. It is parsed in base 2 and printed
    // with at least eight hex digits; 0x, eight digits and the terminator take 11 of the 16
    // characters.
    std::snprintf(hex, sizeof hex, "0x%08lX", std::stoul(bits, nullptr, 2));
    return hex;
  }
  fs::path dir() const { return home_.dir.path(); }

  dl_test::Home home_;
  qn_platform::ChildProcess child_;
  int port_ = 0;
};

TEST_F(AttributeEditor, Tr6ReadAndProgram) {
  // These fields (msel 010, dual 0, quad 1, hswapen 0) are what the editor must show further down
  // as boot_mode mspix4 and hswapen enable.
  Start(R"({"device":"tr6_4","registers":{"status":")" + StatusHex("010", "0", "1", "0") + R"("}})");
  // Built with cable 5: the entry's own cable (0) is the one used.
  auto* w = new dl_gui::AttributeBlockEditor(5, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_EQ(w->size(), QSize(660, 700));
  ASSERT_EQ(w->deviceBox()->count(), 1);
  const QString device = w->deviceBox()->currentText();
  ASSERT_TRUE(device.startsWith("TR6")) << device.toStdString();
  EXPECT_EQ(w->windowTitle(), "Attribute block editor for TR6 series device");
  EXPECT_EQ(w->currentCable(), 0);
  auto* read = w->findChild<QPushButton*>("attr_read");
  auto* program = w->findChild<QPushButton*>("attr_program");
  EXPECT_TRUE(read->isEnabled());
  EXPECT_FALSE(program->isEnabled());
  qn_test::SaveScreen(w, "attr_new");
  // Nothing read yet: a Refresh leaves Program off, which would write a row
  // the table never showed.
  QTest::mouseClick(w->findChild<QPushButton*>("attr_refresh"), Qt::LeftButton);
  EXPECT_TRUE(read->isEnabled());
  EXPECT_FALSE(program->isEnabled());

  QTest::mouseClick(read, Qt::LeftButton);
  QTableWidget* t = w->table();
  // Fatal, because the lines below dereference the items and cell widgets of both rows.
  ASSERT_EQ(t->rowCount(), 2) << dl_test::ReadLog();
  EXPECT_EQ(t->item(0, 0)->text(), "hswapen");
  EXPECT_EQ(t->item(1, 0)->text(), "boot_mode");
  // The values sit in combo boxes placed as cell widgets, not in table items. The cast gives null
  // for another widget type, which the assertion below catches.
  auto* hswapen = qobject_cast<QComboBox*>(t->cellWidget(0, 1));
  auto* boot = qobject_cast<QComboBox*>(t->cellWidget(1, 1));
  ASSERT_TRUE(hswapen && boot);
  EXPECT_EQ(hswapen->currentText(), "enable");
  EXPECT_EQ(boot->currentText(), "mspix4");
  EXPECT_TRUE(program->isEnabled());
  qn_test::SaveScreen(w, "attr_read");
  // With the row shown a Refresh keeps Program on, and the boxes.
  QTest::mouseClick(w->findChild<QPushButton*>("attr_refresh"), Qt::LeftButton);
  EXPECT_TRUE(program->isEnabled());
  // Compares pointers: the Refresh must keep the very same box, not build an equal one. The lines
  // below go on using boot and hswapen.
  ASSERT_EQ(t->cellWidget(1, 1), boot);

  boot->setCurrentText("sp");
  hswapen->setCurrentText("disable");
  // Has to exist before the click, so that a message box raised by the programming is noticed. The
  // short spin afterwards lets late events arrive.
  dl_test::BoxWatcher boxes;
  QTest::mouseClick(program, Qt::LeftButton);
  dl_test::Spin(50);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString() << dl_test::ReadLog();
  qn_test::SaveScreen(w, "attr_programmed");
  // The parts add up to 8 + 32 + 25 + 1 + 6 + 56 = 128 bits, the 16 bytes RowBits returns. Bits 65
  // to 71 read 0110110 for sp with disable; the TR7 test finds 0110101 there for mp.
  const std::string expected = std::string(8, '1') + "11011101011001101011101100100010" + std::string(25, '1') +
                               "0" + "110110" + std::string(56, '1');
  EXPECT_EQ(RowBits(), expected);
  delete w;
}

// A TR7 device: the values chosen reach its own row (the command names the
// device), not the TR6 object's.
TEST_F(AttributeEditor, Tr7ProgramsTheChosenValues) {
  Start(R"({"device":"tr7_4","registers":{"status":")" + StatusHex("010", "0", "1", "0") + R"("}})");
  auto* w = new dl_gui::AttributeBlockEditor(0, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const QString device = w->deviceBox()->currentText();
  ASSERT_TRUE(device.startsWith("TR7")) << device.toStdString();
  // Some TR7 names program through the Tr6 path, as the table test shows. With such a device the
  // comparison with the TR7 object's row below would prove nothing, so the test stops here.
  ASSERT_NE(dl_gui::AttributeProgramPath(device), FeaturePath::Tr6) << device.toStdString();
  QTest::mouseClick(w->findChild<QPushButton*>("attr_read"), Qt::LeftButton);
  QTableWidget* t = w->table();
  ASSERT_EQ(t->rowCount(), 2) << dl_test::ReadLog();
  qobject_cast<QComboBox*>(t->cellWidget(1, 1))->setCurrentText("mp");
  qobject_cast<QComboBox*>(t->cellWidget(0, 1))->setCurrentText("disable");
  // The TR6 object holds something else, so a row of it would show.
  configRegTR6()->SetFieldValue(cfg::REG_FEATURE_ROW, "boot_mode", "ss", false);
  dl_test::BoxWatcher boxes;
  QTest::mouseClick(w->findChild<QPushButton*>("attr_program"), Qt::LeftButton);
  dl_test::Spin(50);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString() << dl_test::ReadLog();
  qn_test::SaveScreen(w, "attr_tr7_programmed");
  std::string row;
  // After programming, the TR7 object's row serves as the reference for the flash. Its bits 65 to
  // 71 are checked first, so that a row without the chosen values can't pass by matching itself.
  ASSERT_TRUE(configRegTR7()->GetRegValue(cfg::REG_FEATURE_ROW, row));
  EXPECT_EQ(row.substr(65, 7), "0110101");
  // Packs the 128 digits into 16 bytes, highest bit first, the reverse of RowBits. Digit 65 goes
  // to byte 65 / 8 = 8 with mask 0x80 >> 1 = 0x40.
  std::string bytes(16, '\0');
  for (size_t i = 0; i < 128; ++i)
    if (row[i] == '1') bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
  Close();
  std::string dump;
  dl_test::SpinUntil([&] {
    dump = qn_test::ReadFile(dir() / "flash.bin");
    return !dump.empty();
  });
  // Searches the whole dump, so the row may lie at any offset, unlike the TR6 test, which expects
  // it in the first 16 bytes.
  EXPECT_NE(dump.find(bytes), std::string::npos);
  delete w;
}

// Start is not called, so no probehost is running and the command behind Program has nothing to
// talk to. That provides both the empty device list and, later, the failure.
TEST_F(AttributeEditor, FailedProgramAndNoHardware) {
  // No device on the cable: both buttons off.
  Close();
  auto* w = new dl_gui::AttributeBlockEditor(0, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const QString none = w->deviceBox()->currentText();
  EXPECT_TRUE(none == "No Hardware" || none == "USB cable is connected") << none.toStdString();
  EXPECT_FALSE(w->findChild<QPushButton*>("attr_read")->isEnabled());
  EXPECT_FALSE(w->findChild<QPushButton*>("attr_program")->isEnabled());
  EXPECT_EQ(w->windowTitle(), "");
  qn_test::SaveScreen(w, "attr_no_hardware");
  // A device entry whose programming fails shows the TR7 box (a row shown,
  // without which Program stays off).
  w->table()->setRowCount(1);
  w->deviceBox()->addItem("TR7L100BG400B", 0);
  w->deviceBox()->setCurrentText("TR7L100BG400B");
  dl_test::BoxWatcher boxes;
  QTest::mouseClick(w->findChild<QPushButton*>("attr_program"), Qt::LeftButton);
  dl_test::SpinUntil([&] { return !boxes.boxes.empty(); });
  // Fatal, because the next lines index the first box; exactly one box may appear for one failed
  // click.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].id, "attr_message");
  EXPECT_EQ(boxes.boxes[0].text, "Program feature TR7 failed ...");
  // A failed run must leave Program enabled, so the user can try again without another Read.
  EXPECT_TRUE(w->findChild<QPushButton*>("attr_program")->isEnabled());
  delete w;
}

// Plays `script` with the program (its download window connects to a fresh
// probehost of a TR6 device) and gives the flash dump; `log` gets the
// program's log.
std::string PlayInProgram(const fs::path& dir, const std::string& status, const std::string& script,
                          std::string& log) {
  // The directory serves as working directory and HOME alike, so relative names such as s.tcl and
  // g.log, and the settings file, stay apart from the calling test's own files.
  fs::create_directories(dir);
  qn_test::WriteFile(dir / "chain.json", R"({"devices":[{"device":"tr6_4","registers":{"status":")" + status +
                                             R"("}}]})");
  qn_platform::ChildProcess server;
  const int port = qn_test::StartProbehost(server, {qn_test::StageBin("probehost").string(), "-r", "-f", "0",
                                                    "--chain", (dir / "chain.json").string(), "--flash-dump",
                                                    (dir / "flash.bin").string(), "--max-seconds", "200"});
  EXPECT_NE(port, 0);
  // Must be written before the program starts: the scripts contain no connect command, and this
  // row is how the download window finds the server's port.
  dl_test::WriteServerRow(port, dl_test::HomeSettingsFile(dir));
  qn_test::WriteFile(dir / "s.tcl", script);
  qn_test::RunOptions opts;
  opts.cwd = dir;
  opts.env["HOME"] = dir.string();
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  // The 120 seconds stay below probehost's --max-seconds of 200, so a hanging program is given up
  // while its server is still there.
  opts.timeout_ms = 120000;
  const auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"),
                                     {"-log", "g.log", "-download", "-run_tcl", "s.tcl"}, opts);
  log = r.out + r.err + qn_test::ReadFile(dir / "g.log");
  // Not fatal, so after a failed run the function still collects the dump and stops the server.
  EXPECT_EQ(r.exit_code, 0) << log;
  std::string dump;
  // Waits for the dump before the kill, since signal 9 would give the server no chance to write
  // it.
  dl_test::SpinUntil([&] {
    dump = qn_test::ReadFile(dir / "flash.bin");
    return dump.size() >= 16;
  });
  server.Kill(9);
  server.Wait(5000);
  return dump;
}

// The same conversion as the fixture's RowBits, for a dump already in hand; it closes nothing. A
// dump under 16 bytes gives fewer than 128 digits.
std::string FirstRowBits(const std::string& dump) {
  std::string bits;
  for (size_t i = 0; i < 16 && i < dump.size(); ++i)
    for (int b = 7; b >= 0; --b) bits += ((static_cast<uint8_t>(dump[i]) >> b) & 1) ? '1' : '0';
  return bits;
}

// The download window's action, the read, the two values and Program as
// automation lines, played by the program into a fresh probehost: the
// flash holds the row chosen.
TEST_F(AttributeEditor, ScriptedRunInTheProgram) {
  std::string log;
  const std::string dump = PlayInProgram(dir() / "play", StatusHex("010", "0", "1", "0"),
                                         "trigger_action -id \"attribute_block_editor\" -check false\n"
                                         "click_button -id \"attr_read\"\n"
                                         "set_comb_value -id \"attr_boot_mode\" -value \"sp\"\n"
                                         "set_comb_value -id \"attr_hswapen\" -value \"disable\"\n"
                                         "click_button -id \"attr_program\"\n"
                                         "get_comb_value -id \"attr_boot_mode\" -file v.txt\n"
                                         "close_window -id \"attribute_block_editor_window\"\n"
                                         "close_window -id \"Scrivet\"\n",
                                         log);
  // The script names v.txt without a directory, so it lands in the program's working directory. It
  // is written after Program, which shows that the box still holds sp then.
  EXPECT_NE(qn_test::ReadFile(dir() / "play" / "v.txt").find("sp"), std::string::npos) << log;
  EXPECT_EQ(FirstRowBits(dump), std::string(8, '1') + "11011101011001101011101100100010" + std::string(25, '1') +
                                    "0" + "110110" + std::string(56, '1'))
      << log;
}

// What a user does in the editor is recorded as automation lines; played by
// the program into a fresh probehost they leave the same flash.
TEST_F(AttributeEditor, RecordedInputReplaysToTheSameFlash) {
  const std::string status = StatusHex("010", "0", "1", "0");
  Start(R"({"device":"tr6_4","registers":{"status":")" + status + R"("}})");
  const fs::path script = dir() / "r.tcl";
  // Hands over the arguments as if the program had been started with -record_tcl; the first entry
  // takes the place of the program name. Recording may start later, so the test waits for it
  // before building the window.
  gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(),
                                          {"t", "-record_tcl", QString::fromStdString(script.string())});
  dl_test::SpinUntil([] { return gui::GuiCmdManager::isRecording(); });
  ASSERT_TRUE(gui::GuiCmdManager::isRecording());
  auto* w = new dl_gui::AttributeBlockEditor(0, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  QTest::mouseClick(w->findChild<QPushButton*>("attr_read"), Qt::LeftButton);
  QTableWidget* t = w->table();
  ASSERT_EQ(t->rowCount(), 2);
  // Keys on the boxes, as a user chooses: mspix4 -> ss -> sp, enable -> disable.
  auto* boot = qobject_cast<QComboBox*>(t->cellWidget(1, 1));
  auto* hswapen = qobject_cast<QComboBox*>(t->cellWidget(0, 1));
  QTest::keyClick(boot, Qt::Key_Home);
  QTest::keyClick(boot, Qt::Key_Down);
  QTest::keyClick(hswapen, Qt::Key_Down);
  // Fatal checks that the keys reached the intended entries: a changed list order stops the test
  // here instead of programming another row.
  ASSERT_EQ(boot->currentText(), "sp");
  ASSERT_EQ(hswapen->currentText(), "disable");
  dl_test::BoxWatcher boxes;
  QTest::mouseClick(w->findChild<QPushButton*>("attr_program"), Qt::LeftButton);
  dl_test::Spin(50);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  // Recording ends before the window is deleted and before the script is read, so the text below
  // is final.
  QMetaObject::invokeMethod(gui::GuiCmdManager::instance(), "slotStopRecording");
  qn_test::SaveScreen(w, "attr_recorded");
  delete w;
  // Closing the connection brings out the first run's dump, which must be in hand before the
  // replay is compared with it.
  const std::string here = [&] {
    Close();
    std::string d;
    dl_test::SpinUntil([&] {
      d = qn_test::ReadFile(dir() / "flash.bin");
      return d.size() >= 16;
    });
    return d;
  }();
  const std::string recorded = qn_test::ReadFile(script);
  EXPECT_NE(recorded.find("click_button -id \"attr_read\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("set_comb_value -id \"attr_boot_mode\" -value \"sp\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("set_comb_value -id \"attr_hswapen\" -value \"disable\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("click_button -id \"attr_program\""), std::string::npos) << recorded;
  std::string log;
  // The test built the editor directly, so opening it was not recorded and is put in front. The
  // closing line at the end lets the program exit.
  const std::string replayed = PlayInProgram(dir() / "replay", status,
                                             "trigger_action -id \"attribute_block_editor\" -check false\n" +
                                                 recorded + "close_window -id \"Scrivet\"\n",
                                             log);
  ASSERT_EQ(here.size(), replayed.size()) << log;
  // Compares inside EXPECT_TRUE, so a mismatch prints the log and not two binary dumps.
  EXPECT_TRUE(here == replayed) << log;
  // Equal dumps could both be wrong, so this ties the result to the chosen values: 0110110 is sp
  // with disable, as in the full row above.
  EXPECT_EQ(FirstRowBits(replayed).substr(65, 7), "0110110");
}

}  // namespace
