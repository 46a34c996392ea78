// The download window's small tools under Xvfb: the HMAC wizard and the
// SVF-to-vector dialog against the console program's own output, and the
// TR and QV3 eFuse dialogs reading and burning probehost's arrays.  Screens
// of every checked state are saved under <build>/gui-screens/.
#include <tcl.h>

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>

#include "gui/gui_cmd_manager.h"

#include "commands/device/cable_list.h"
#include "commands/command_handlers.h"
#include "config/svf/progress.h"
#include "config/svf/server_client.h"
#include "config/packet/tests/bit_writer.h"
#include "download/download_gui.h"
#include "download/hmac_wizard.h"
#include "download/qv3_efuse_dialog.h"
#include "download/svf2vec_dialog.h"
#include "download/tr6_efuse_dialog.h"
#include "download_gui_fixture.h"
#include "gui/download_thread.h"
#include "gui/small_widgets.h"
#include "log/log.h"
#include "probehost_start.h"
#include "screen_support.h"
#include "x_input.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"
#include "ui/tcl_word.h"

namespace {

using dl_test::BoxWatcher;
using dl_test::SpinUntil;
namespace fs = std::filesystem;

const std::string kHmacKey = "8899aabbccddeeff00112233445566778899AABBCCDDEEFF0011223344556677";

class ToolDialogs : public qn_test::WindowTest {
 protected:
  explicit ToolDialogs(qn_test::WindowSwitches switches = {}) : WindowTest(switches) {}

  // The console program run on `lines` in the test folder.
  qn_test::RunResult Console(const std::string& lines) { return dl_test::RunConsole(home_.dir.path(), lines); }
  fs::path dir() const { return home_.dir.path(); }
  template <class T>
  static T* Child(QWidget* w, const char* id) {
    T* c = w->findChild<T*>(QString::fromUtf8(id));
    EXPECT_NE(c, nullptr) << id;
    return c;
  }

  dl_test::Home home_;
};

// A bitstream whose header names the package.
std::string BitWithPackage(const std::string& package) {
  std::vector<uint32_t> words = {0xFFFFFFFF, 0xFFFFFFFF, 0xCC55AA33, 0x20000000, 0x20000000};
  for (uint32_t i = 0; i < 20; ++i) words.push_back(0x40000000 + i);
  words.insert(words.end(), {0x90300002, 0x00000005, 0x1655E833, 0x20000000});
  return bitw::EncodeBit({"# Architecture: NW2", "# Package: " + package}, words);
}

std::string TclList(const QStringList& words) {
  std::string line;
  for (const QString& w : words) line += (line.empty() ? "" : " ") + ListQuotedTclWord(w.toStdString());
  return line;
}

TEST_F(ToolDialogs, HmacOutputNameAndWords) {
  struct Case {
    const char* name;
    const char* filter;
    const char* out;
  };
  for (const Case& c : {Case{"out", "Bas File(*.bas)", "out.bas"}, Case{"out.BIN", "Binary File(*.bin)", "out.BIN"},
                        Case{"out", "All(*.*)", "out"}, Case{"out.bin", "Bit File(*.bit)", "out.bin.bit"},
                        Case{"o.HEX", "Hex File(*.hex)", "o.HEX"}})
    EXPECT_EQ(dl_gui::CompleteHmacOutputName(c.name, c.filter), QString::fromUtf8(c.out)) << c.name;
  EXPECT_EQ(dl_gui::HmacBitWords("a b.bit", "[o].bit", "k{1}.dat"),
            (QStringList{"hmac_bit", "-input", "a b.bit", "-output", "[o].bit", "-hkey_file", "k{1}.dat"}));
}

TEST_F(ToolDialogs, HmacWizardRefusesAndMatchesTheConsole) {
  fs::create_directories(dir() / "my dir");
  qn_test::WriteFile(dir() / "my dir" / "in [1].bit", BitWithPackage("NW2A400SFG676"));
  qn_test::WriteFile(dir() / "lower.bit", BitWithPackage("nw2a400sfg676"));
  qn_test::WriteFile(dir() / "other.bit", BitWithPackage("NW2A100SFG676"));
  qn_test::WriteFile(dir() / "k $x.dat", kHmacKey + "\n");
  qn_test::WriteFile(dir() / "k63.dat", kHmacKey.substr(0, 63) + "\n");
  const QString input = QString::fromStdString((dir() / "my dir" / "in [1].bit").string());
  const QString output = QString::fromStdString((dir() / "out {x}[2].bit").string());
  const QString key = QString::fromStdString((dir() / "k $x.dat").string());

  auto* wizard = new dl_gui::HmacWizard(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
  EXPECT_EQ(wizard->windowTitle(), "Hmac Wizard");
  EXPECT_GE(wizard->width(), 500);
  auto* in = Child<QLineEdit>(wizard, "hmac_input");
  auto* out = Child<QLineEdit>(wizard, "hmac_output");
  auto* k = Child<QLineEdit>(wizard, "hmac_key");
  auto* ok = Child<QPushButton>(wizard, "hmac_ok");
  qn_test::SaveScreen(wizard, "hmac_new");

  struct Case {
    QString in, out, key, text;
  };
  const QString lower = QString::fromStdString((dir() / "lower.bit").string());
  const QString other = QString::fromStdString((dir() / "other.bit").string());
  const QString short_key = QString::fromStdString((dir() / "k63.dat").string());
  const Case cases[] = {
      {"  ", " ", "\t", "Input file, key file and output file cannot be empty."},
      {lower, output, key, "Hmac only support Nw2a400 series devices ..."},
      {other, output, key, "Hmac only support Nw2a400 series devices ..."},
      {input, output, short_key, "Generate hmac file failed ..."},
      {"  " + input + " ", " " + output, key + "  ", "Generate hmac file successfully ..."},
  };
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    in->setText(c.in);
    out->setText(c.out);
    k->setText(c.key);
    BoxWatcher boxes;
    boxes.on_seen = [&](const BoxWatcher::Box&) {};
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }));
    SpinUntil([&] { return QApplication::activeModalWidget() == nullptr; });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(boxes.boxes[0].title, c.text.startsWith("Generate hmac file succ") ? "Success" : "WARNING");
    EXPECT_EQ(fs::exists(output.toStdString()), c.text.startsWith("Generate hmac file succ"));
    // The wizard keeps what the user typed.
    EXPECT_EQ(in->text(), c.in);
    qn_test::SaveScreen(wizard, "hmac_case" + std::to_string(++shot));
  }
  // The console's run of the same words writes the same file.
  const auto r = Console(TclList(dl_gui::HmacBitWords(input, dir().string().c_str() + QString("/console.bit"), key)) + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir() / "console.bit")) << r.out;
  EXPECT_EQ(qn_test::ReadFile(output.toStdString()), qn_test::ReadFile(dir() / "console.bit"));
  EXPECT_EQ(dl_test::ReadLog().find(kHmacKey.substr(0, 16)), std::string::npos) << "key text in the log";

  // Cancel hides the wizard; it stays alive for the next use.
  QPointer<QWidget> alive(wizard);
  QTest::mouseClick(Child<QPushButton>(wizard, "hmac_cancel"), Qt::LeftButton);
  EXPECT_FALSE(wizard->isVisible());
  dl_test::Spin(50);
  EXPECT_FALSE(alive.isNull());
  delete wizard;
}

TEST_F(ToolDialogs, HmacBrowseCancelKeepsTheField) {
  auto* wizard = new dl_gui::HmacWizard(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
  auto* in = Child<QLineEdit>(wizard, "hmac_input");
  in->setText("kept.bit");
  QTimer::singleShot(200, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w)) d->reject();
  });
  QTest::mouseClick(Child<QPushButton>(wizard, "hmac_input_browse"), Qt::LeftButton);
  EXPECT_EQ(in->text(), "kept.bit");
  delete wizard;
}

TEST_F(ToolDialogs, SvfToVecRunsBitToVecWithWholePaths) {
  const std::string svf = "STATE IDLE ;\nSDR 1 TDI (1) ;\n";
  qn_test::WriteFile(dir() / "a b[1].svf", svf);
  qn_test::WriteFile(dir() / "plain.svf", svf);
  const auto r = Console("bit_to_vec -svf plain.svf -vec plain.vec\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir() / "plain.vec")) << r.out;

  QWidget parent;
  auto* dialog = new dl_gui::SVF2VecDig("Svf to Vec", &parent);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(dialog->windowTitle(), "Svf to Vec");
  auto* svf_field = Child<QLineEdit>(dialog, "svf_file");
  auto* vec_field = Child<QLineEdit>(dialog, "vec_file");
  auto* generate = Child<QPushButton>(dialog, "generate");
  EXPECT_FALSE(generate->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(dialog, "close")->isVisible());
  qn_test::SaveScreen(dialog, "svf2vec_new");
  svf_field->setText(" ");
  EXPECT_FALSE(generate->isEnabled());
  vec_field->setText(" ");
  EXPECT_TRUE(generate->isEnabled());

  struct Case {
    std::string svf, vec, text;
  };
  const Case cases[] = {
      {"a b[1].svf", "o {u}[2].vec", "Generate vec file done."},
      // Passed as typed: no extension is added, and the command refuses it.
      {"a b[1].svf", "typed", "Failed to generate vec file!"},
      {"missing $x.svf", "m.vec", "Failed to generate vec file!"},
  };
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svf);
    svf_field->setText(QString::fromStdString((dir() / c.svf).string()));
    vec_field->setText(QString::fromStdString((dir() / c.vec).string()));
    BoxWatcher boxes;
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), c.text);
    EXPECT_EQ(boxes.boxes[0].title, c.text == "Generate vec file done." ? "SUCCESS" : "WARNING");
    qn_test::SaveScreen(dialog, "svf2vec_case" + std::to_string(++shot));
  }
  // The content is the console's.
  ASSERT_TRUE(fs::exists(dir() / "o {u}[2].vec"));
  EXPECT_EQ(qn_test::ReadFile(dir() / "o {u}[2].vec"), qn_test::ReadFile(dir() / "plain.vec"));
  EXPECT_FALSE(fs::exists(dir() / "typed.vec"));
  EXPECT_FALSE(fs::exists(dir() / "m.vec"));

  // A cancelled open dialog empties the field and disables Generate.
  QTimer::singleShot(200, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w)) d->reject();
  });
  QTest::mouseClick(Child<QPushButton>(dialog, "svf_browse"), Qt::LeftButton);
  EXPECT_TRUE(svf_field->text().isEmpty());
  EXPECT_FALSE(generate->isEnabled());

  // Closing hides it and keeps its size for the next one.
  dialog->resize(640, 230);
  dl_test::Spin(50);
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  auto* next = new dl_gui::SVF2VecDig("Svf to Vec", &parent);
  EXPECT_EQ(next->size(), QSize(640, 230));
}

// ---- eFuse dialogs on probehost ----------------------------------------------------------

std::string Chain(const std::string& device, const std::string& cells) {
  std::string d = R"({"devices":[{"device":")" + device + "\"";
  if (!cells.empty()) d += R"(,"efuse":[)" + cells + "]";
  return d + "}]}";
}

// probehost on a chain of one device with an eFuse dump; the GUI thread's
// interpreter connected to it.
class EfuseTarget {
 public:
  EfuseTarget(const fs::path& dir, const std::string& chain, const std::vector<std::string>& extra = {}) {
    static int serial = 0;
    const std::string tag = std::to_string(++serial);
    qn_test::WriteFile(dir / ("chain" + tag + ".json"), chain);
    dump_ = dir / ("dump" + tag + ".txt");
    scan_ = dir / ("scan" + tag + ".log");
    std::vector<std::string> argv = {qn_test::StageBin("probehost").string(),
                                     "-r", "-f", "0", "--chain", (dir / ("chain" + tag + ".json")).string(),
                                     "--efuse-dump", dump_.string(), "--scan-log", scan_.string(),
                                     "--max-seconds", "200"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    port_ = qn_test::StartProbehost(child_, argv);
    EXPECT_NE(port_, 0);
    EXPECT_EQ(EvalTclScript("connect_cable -host_name 127.0.0.1:" + std::to_string(port_)), TCL_OK)
        << GetThreadInterpResult();
    // What the download window does when it connects: the chain is scanned
    // (and the TAP leaves its reset state) before any tool runs.
    std::vector<std::string> cables;
    GetCableList(cables, GetThreadInterp(), nullptr);
    EXPECT_EQ(cables.size(), 1u);
  }
  ~EfuseTarget() {
    EvalTclScript("connect_cable -close");
    child_.Kill(9);
    child_.Wait(5000);
  }
  // The blown cells once the GUI's connection has left.
  std::string Dump() {
    EvalTclScript("connect_cable -close");
    ServerStartup();
    if (ServerConnect("127.0.0.1", static_cast<uint16_t>(port_), 10)) ServerRoundTrip();
    ServerCloseSocket();
    return qn_test::ReadFile(dump_);
  }
  std::string ScanLog() const { return qn_test::ReadFile(scan_); }

 private:
  qn_platform::ChildProcess child_;
  fs::path dump_, scan_;
  int port_ = 0;
};

// Clicks a button whose slot may show message boxes; every box is
// answered with `answer` (OK where it has none).  Gives the boxes' texts.
QStringList ClickAnswering(QPushButton* button, QMessageBox::StandardButton answer = QMessageBox::Ok,
                           std::vector<BoxWatcher::Box>* seen = nullptr) {
  BoxWatcher boxes(answer);
  QTest::mouseClick(button, Qt::LeftButton);
  dl_test::Spin(100);
  QStringList texts;
  for (const auto& b : boxes.boxes) texts << b.title + ": " + b.text;
  if (seen) *seen = boxes.boxes;
  return texts;
}

// The question before a burn of the named fields.
QString BurnQuestion(const QString& fields) {
  return "WARNING: The efuse bits of " + fields +
         " will be programmed, and they could not be reprogrammed. Do you want to continue?";
}

// Clicks `button` and answers the burn question it raises with Enter,
// typed through the X server into the box: gives the box (its automation
// id and text); the box is left to return what its default button says.
BoxWatcher::Box ClickAndPressEnter(QPushButton* button) {
  BoxWatcher boxes(QMessageBox::NoButton);
  boxes.hold_ms = 30000;  // the watcher answers (No) only if the key did nothing
  QElapsedTimer took;
  took.start();
  boxes.on_seen = [](const BoxWatcher::Box&) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        const std::string id = std::to_string(box->winId());
        qn_test::x::XCall({"/usr/bin/xdotool", "windowfocus", "--sync", id});
        qn_test::x::XCall({"/usr/bin/xdotool", "key", "Return"});
      }
  };
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_LT(took.elapsed(), 20000) << "Enter did not answer the box";
  dl_test::Spin(100);
  return boxes.boxes.empty() ? BoxWatcher::Box{} : boxes.boxes.front();
}

// The widget tree of a window as the JSON text a test saves.
std::string TreeText(QWidget* w) { return QJsonDocument(qn_test::WidgetTree(w)).toJson().toStdString(); }

// Raises (Down) or lowers (Up) one bit box by keyboard, as a user would.
void Key(gui::BinEditor* editor, int box, Qt::Key key) {
  gui::BinCombox* b = editor->boxes()[box];
  b->setFocus();
  QTest::keyClick(b, key);
}

TEST_F(ToolDialogs, TrDnaLockFromTheExtraTrimWord) {
  // TRIM_EXTRA bits 31 and 29 (cells 0x1CF, 0x14F: DNA lock 1, 0, 1), bit 28
  // (0x10F: key lock 1, 0, 0), key bits 127 and 0.
  EfuseTarget target(dir(), Chain("tr6_4", "463, 335, 271, 16, 80, 144, 383, 447, 511"));
  auto* dialog = new dl_gui::Tr6Efuse(0, true, nullptr);
  dialog->setWindowTitle("TR6 Efuse");
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_FALSE(Child<QPushButton>(dialog, "program")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(dialog, "dna_field")->isEnabled());
  qn_test::SaveScreen(dialog, "tr_efuse_new");

  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "read")), QStringList{"Tips: Read Success "});
  EXPECT_EQ(Child<QLineEdit>(dialog, "dna_lock")->text(), "1");
  EXPECT_EQ(Child<QLineEdit>(dialog, "decrypt_key_lock")->text(), "0");
  EXPECT_EQ(Child<QLineEdit>(dialog, "trim_extra_hex")->text(), "Hex: b0000000");
  EXPECT_FALSE(Child<gui::BinEditor>(dialog, "dna_high_editor")->isEnabled());
  EXPECT_FALSE(Child<gui::BinEditor>(dialog, "dna_low_editor")->isEnabled());
  EXPECT_TRUE(Child<gui::BinEditor>(dialog, "key0_editor")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(dialog, "program")->isEnabled());
  // The key field (bits 127 and 0 set) is shown masked: one "*" a digit,
  // every box "*" and enabled alike, so neither the widgets, their tree nor
  // the screen nor the log holds its digits or bits.
  const std::string key_hex = "80000000000000000000000000000001";
  const std::string key_bits = "1" + std::string(126, '0') + "1";
  EXPECT_EQ(Child<QLineEdit>(dialog, "key_hex")->text(), "Hex: " + QString(32, '*'));
  for (const char* id : {"key3_editor", "key2_editor", "key1_editor", "key0_editor"})
    for (const gui::BinCombox* box : Child<gui::BinEditor>(dialog, id)->boxes()) {
      EXPECT_EQ(box->currentText(), "*") << id << " " << box->toolTip().toStdString();
      EXPECT_TRUE(box->isEnabled()) << id << " " << box->toolTip().toStdString();
    }
  qn_test::SaveScreen(dialog, "tr_efuse_read_key_masked");
  const std::string tree = TreeText(dialog);
  QString shown_bits;  // the key boxes' texts in bit order
  for (const char* id : {"key3_editor", "key2_editor", "key1_editor", "key0_editor"})
    shown_bits += Child<gui::BinEditor>(dialog, id)->getValue();
  EXPECT_EQ(shown_bits, QString(128, '*'));
  for (const std::string& secret : {key_hex, key_bits, key_hex.substr(0, 8), key_hex.substr(24)}) {
    EXPECT_EQ(tree.find(secret), std::string::npos) << secret;
  }
  const std::string log = dl_test::ReadLog();
  EXPECT_EQ(log.find(key_hex), std::string::npos) << log;
  EXPECT_EQ(log.find(key_bits), std::string::npos) << log;
  delete dialog;
}

TEST_F(ToolDialogs, TrRaisedDnaBoxesBlowTheirCellsOnly) {
  EfuseTarget target(dir(), Chain("tr6_4", ""));
  auto* dialog = new dl_gui::Tr6Efuse(0, false, nullptr);
  dialog->setWindowTitle("MZ5 Efuse");
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // Without the SoC row its flag is still computed.
  EXPECT_FALSE(Child<QLineEdit>(dialog, "soc_risc")->isVisible());
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "read")), QStringList{"Tips: Read Success "});
  EXPECT_EQ(Child<QLineEdit>(dialog, "soc_risc")->text(), "0");
  EXPECT_EQ(Child<QLineEdit>(dialog, "dna_lock")->text(), "0");
  auto* high = Child<gui::BinEditor>(dialog, "dna_high_editor");
  auto* low = Child<gui::BinEditor>(dialog, "dna_low_editor");
  auto* trim = Child<gui::BinEditor>(dialog, "trim_editor");
  ASSERT_TRUE(high->isEnabled());
  Key(high, 0, Qt::Key_Down);
  Key(low, 0, Qt::Key_Down);
  // Raised and lowered again: unchanged, not sent.
  Key(trim, 5, Qt::Key_Down);
  Key(trim, 5, Qt::Key_Up);
  EXPECT_EQ(high->boxes()[0]->toolTip(), "63");
  EXPECT_EQ(low->boxes()[0]->toolTip(), "31");
  EXPECT_EQ(Child<QLineEdit>(dialog, "dna_hex")->text(), "Hex: 8000000080000000");
  EXPECT_EQ(Child<QLineEdit>(dialog, "key_hex")->text(), "Hex: " + QString(32, '*'));
  qn_test::SaveScreen(dialog, "tr_efuse_raised");

  // Asked first, No the default: No, and Enter typed into the box, burn
  // nothing; Yes burns.
  std::vector<BoxWatcher::Box> seen;
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "program"), QMessageBox::No, &seen),
            QStringList{BurnQuestion("DNA")});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, "efuse_burn_confirm");
  EXPECT_EQ(seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(seen[0].default_button, QMessageBox::No);
  EXPECT_TRUE(Child<QPushButton>(dialog, "program")->isEnabled());
  const BoxWatcher::Box entered = ClickAndPressEnter(Child<QPushButton>(dialog, "program"));
  EXPECT_EQ(entered.id, "efuse_burn_confirm");
  EXPECT_TRUE(Child<QPushButton>(dialog, "program")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(dialog, "dna_hex")->text(), "Hex: 8000000080000000");
  EXPECT_EQ(target.ScanLog().find("EFUSE 0 blow"), std::string::npos) << target.ScanLog();
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "program"), QMessageBox::Yes),
            QStringList({BurnQuestion("DNA"), "Tips: Program Success "}));
  EXPECT_FALSE(Child<QPushButton>(dialog, "program")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(dialog, "dna_field")->isEnabled());
  qn_test::SaveScreen(dialog, "tr_efuse_programmed");
  delete dialog;
  EXPECT_EQ(target.Dump(), "0 tr6_4 1C7\n0 tr6_4 1CB\n");
}

TEST_F(ToolDialogs, TrProgramThatDoesNotTakeStaysOpenForAnotherTry) {
  // DNA bit 31's cell never blows: three burns, then the failure.
  EfuseTarget target(dir(), Chain("tr6_4", ""), {"--efuse-stuck", "0x1C7"});
  auto* dialog = new dl_gui::Tr6Efuse(0, true, nullptr);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "read")), QStringList{"Tips: Read Success "});
  Key(Child<gui::BinEditor>(dialog, "dna_low_editor"), 0, Qt::Key_Down);
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "program"), QMessageBox::Yes),
            QStringList({BurnQuestion("DNA"), "WARNING: Program failed!"}));
  EXPECT_TRUE(Child<QPushButton>(dialog, "program")->isEnabled());
  EXPECT_TRUE(Child<QWidget>(dialog, "dna_field")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(dialog, "dna_hex")->text(), "Hex: 0000000080000000");
  qn_test::SaveScreen(dialog, "tr_efuse_program_failed");
  delete dialog;
  EXPECT_NE(target.ScanLog().find("EFUSE 0 refuse 1C7 stuck"), std::string::npos);
}

// The question names every field the raised boxes burn, the flags of the
// extra trim word by their names; answered No, nothing is blown.  A key box
// raised to "1" is burnt like any other bit.
TEST_F(ToolDialogs, TrBurnQuestionNamesTheFields) {
  EfuseTarget target(dir(), Chain("tr6_4", ""));
  auto* dialog = new dl_gui::Tr6Efuse(0, true, nullptr);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "read")), QStringList{"Tips: Read Success "});
  struct Raise {
    const char* editor;
    int box;
  };
  struct Case {
    std::vector<Raise> raised;
    QString fields;
  };
  const Case cases[] = {
      {{{"key0_editor", 31}}, "Decrypt_key_efuse"},
      {{{"trim_extra_editor", 0}}, "DNA_LOCK"},
      {{{"trim_extra_editor", 4}, {"trim_editor", 5}}, "Decrypt_key_lock and TRIM"},
      {{{"trim_extra_editor", 20}, {"trim_extra_editor", 13}, {"dna_high_editor", 1}, {"key3_editor", 0}},
       "TRIM_extra, ld_opt, DNA and Decrypt_key_efuse"},
  };
  for (const Case& c : cases) {
    for (const Raise& r : c.raised) Key(Child<gui::BinEditor>(dialog, r.editor), r.box, Qt::Key_Down);
    std::vector<BoxWatcher::Box> seen;
    EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "program"), QMessageBox::No, &seen),
              QStringList{BurnQuestion(c.fields)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].default_button, QMessageBox::No);
    if (c.fields == "Decrypt_key_efuse") {
      EXPECT_EQ(Child<gui::BinEditor>(dialog, "key0_editor")->boxes()[31]->currentText(), "1");
      EXPECT_EQ(Child<QLineEdit>(dialog, "key_hex")->text(), "Hex: " + QString(32, '*'));
      qn_test::SaveScreen(dialog, "tr_efuse_key_bit_raised");
    }
    for (const Raise& r : c.raised) Key(Child<gui::BinEditor>(dialog, r.editor), r.box, Qt::Key_Up);
  }
  EXPECT_EQ(target.ScanLog().find("EFUSE 0 blow"), std::string::npos) << target.ScanLog();
  // Key bit 0 raised and burnt: the key's box stays "*" at the next read.
  Key(Child<gui::BinEditor>(dialog, "key0_editor"), 31, Qt::Key_Down);
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "program"), QMessageBox::Yes),
            QStringList({BurnQuestion("Decrypt_key_efuse"), "Tips: Program Success "}));
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "read")), QStringList{"Tips: Read Success "});
  EXPECT_EQ(Child<gui::BinEditor>(dialog, "key0_editor")->boxes()[31]->currentText(), "*");
  EXPECT_EQ(TreeText(dialog).find("Hex: 00000000000000000000000000000001"), std::string::npos);
  // Nothing raised: nothing asked.
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "program")), QStringList{"Tips: Program Success "});
  delete dialog;
  EXPECT_NE(target.ScanLog().find("EFUSE 0 blow"), std::string::npos);
}

// While recording, a raised key bit leaves a line that holds neither its
// place nor its value, and that line fails when played (no script burns a
// key bit it does not hold); other bits are recorded by box and value.
TEST_F(ToolDialogs, TrKeyBitsAreNotRecorded) {
  EfuseTarget target(dir(), Chain("tr6_4", ""));
  auto* dialog = new dl_gui::Tr6Efuse(0, true, nullptr);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "read")), QStringList{"Tips: Read Success "});
  const QString old_cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir().string())));
  gui::GuiCmdManager::instance()->slotStartRecording(QStringLiteral("keys.tcl"));
  for (const char* id : {"key0_editor", "key3_editor", "dna_low_editor"})
    Key(Child<gui::BinEditor>(dialog, id), 31, Qt::Key_Down);
  gui::GuiCmdManager::instance()->slotStopRecording();
  QDir::setCurrent(old_cwd);
  EXPECT_EQ(Child<gui::BinEditor>(dialog, "key0_editor")->boxes()[31]->currentText(), "1");
  const std::string script = qn_test::ReadFile(dir() / "keys.tcl");
  EXPECT_EQ(script,
            "set_comb_value -id \"key_field\" -value \"*\"\n"
            "set_comb_value -id \"key_field\" -value \"*\"\n"
            "set_comb_value -id \"dna_low_editor_31\" -value \"1\"\n");
  EXPECT_NE(gui::GuiCmdManager::instance()->evalLine(QStringLiteral("set_comb_value -id \"key_field\" -value \"*\"")),
            TCL_OK);
  EXPECT_EQ(gui::GuiCmdManager::instance()->evalLine(QStringLiteral("set_comb_value -id \"trim_editor_2\" -value \"1\"")),
            TCL_OK);
  EXPECT_EQ(Child<gui::BinEditor>(dialog, "trim_editor")->boxes()[2]->currentText(), "1");
  qn_test::SaveScreen(dialog, "tr_efuse_key_bits_unrecorded");
  delete dialog;
}

TEST_F(ToolDialogs, QvLockedReadAndTrimHex) {
  // Trim bits 3 and 1, lock word bit 31.
  EfuseTarget target(dir(), Chain("varkel_20", "96, 32, 239"));
  auto* dialog = new dl_gui::VrakelEfsueUi(0, nullptr);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(dialog->windowTitle(), "Efuse");
  auto* lock = Child<QRadioButton>(dialog, "lock");
  auto* unlock = Child<QRadioButton>(dialog, "unlock");
  EXPECT_FALSE(lock->isChecked() || unlock->isChecked());
  qn_test::SaveScreen(dialog, "qv_efuse_new");
  EXPECT_TRUE(ClickAnswering(Child<QPushButton>(dialog, "read")).isEmpty());
  EXPECT_EQ(Child<QLineEdit>(dialog, "trim_hex")->text(), "Hex: 0000000A");
  EXPECT_EQ(Child<QLineEdit>(dialog, "dna_hex")->text(), "Hex: " + QString(16, '0'));
  EXPECT_TRUE(lock->isChecked());
  EXPECT_FALSE(unlock->isEnabled());
  qn_test::SaveScreen(dialog, "qv_efuse_locked");
  // Nothing raised on a locked device: nothing to burn, and it succeeds.
  EXPECT_TRUE(ClickAnswering(Child<QPushButton>(dialog, "program")).isEmpty());
  EXPECT_FALSE(Child<QPushButton>(dialog, "program")->isEnabled());
  delete dialog;
  EXPECT_EQ(target.Dump(), "0 varkel_20 020\n0 varkel_20 060\n0 varkel_20 0EF\n");
}

TEST_F(ToolDialogs, QvLockAndRaisedBitsAreBurnt) {
  EfuseTarget target(dir(), Chain("varkel_20", ""));
  auto* dialog = new dl_gui::VrakelEfsueUi(0, nullptr);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_TRUE(ClickAnswering(Child<QPushButton>(dialog, "read")).isEmpty());
  auto* unlock = Child<QRadioButton>(dialog, "unlock");
  EXPECT_TRUE(unlock->isChecked() && unlock->isEnabled());
  Key(Child<gui::BinEditor>(dialog, "dna_high_editor"), 0, Qt::Key_Down);  // bit 63
  Key(Child<gui::BinEditor>(dialog, "dna_low_editor"), 31, Qt::Key_Down);  // bit 0
  Child<QRadioButton>(dialog, "lock")->setChecked(true);
  EXPECT_EQ(Child<QLineEdit>(dialog, "dna_hex")->text(), "Hex: 8000000000000001");
  qn_test::SaveScreen(dialog, "qv_efuse_raised");
  // Asked first, No the default: No, and Enter typed into the box, burn
  // nothing; Yes burns.
  std::vector<BoxWatcher::Box> seen;
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "program"), QMessageBox::No, &seen),
            QStringList{BurnQuestion("DNA and DNA_LOCK")});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, "efuse_burn_confirm");
  EXPECT_EQ(seen[0].default_button, QMessageBox::No);
  EXPECT_EQ(ClickAndPressEnter(Child<QPushButton>(dialog, "program")).id, "efuse_burn_confirm");
  EXPECT_TRUE(Child<QPushButton>(dialog, "program")->isEnabled());
  EXPECT_EQ(target.ScanLog().find("EFUSE 0 blow"), std::string::npos) << target.ScanLog();
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "program"), QMessageBox::Yes),
            QStringList{BurnQuestion("DNA and DNA_LOCK")});
  EXPECT_FALSE(Child<QPushButton>(dialog, "program")->isEnabled());
  delete dialog;
  // DNA bit 0 (row 4), bit 63 (column 7, row 11), lock bit 31 (column 7, row 15).
  EXPECT_EQ(target.Dump(), "0 varkel_20 004\n0 varkel_20 0EB\n0 varkel_20 0EF\n");
}

TEST_F(ToolDialogs, EfuseReadFailureChangesNothing) {
  // No cable connected: the read fails.
  EvalTclScript("connect_cable -close");
  auto* dialog = new dl_gui::Tr6Efuse(5, true, nullptr);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(dialog, "read")), QStringList{"WARNING: Read failed!"});
  EXPECT_FALSE(Child<QPushButton>(dialog, "program")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(dialog, "dna_field")->isEnabled());
  EXPECT_TRUE(Child<QLineEdit>(dialog, "dna_hex")->text().isEmpty());
  delete dialog;
  auto* qv = new dl_gui::VrakelEfsueUi(5, nullptr);
  qv->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(qv));
  EXPECT_EQ(ClickAnswering(Child<QPushButton>(qv, "read")), QStringList{"WARNING: Read failed!"});
  EXPECT_FALSE(Child<QPushButton>(qv, "program")->isEnabled());
  delete qv;
}

// ---- the window's slots ----------------------------------------------------------------------

class ToolSlots : public ToolDialogs {
 protected:
  ToolSlots() : ToolDialogs({.progress_bar_off = true, .download_debug_off = true}) {}
  void TearDown() override {
    CloseAfterJob(window_, /*wait_for_job=*/false);
    ToolDialogs::TearDown();
  }
  dl_gui::DownloadGui* Open() {
    window_ = new dl_gui::DownloadGui("", "", "", "", "");
    qn_test::ShowExposed(window_, 1400, 800);
    SpinUntil([&] { return !window_->findChild<QComboBox*>("device_box")->currentText().isEmpty(); });
    dl_test::Spin(100);
    return window_;
  }
  // Triggers an action whose slot runs a modal dialog; `inspect` sees the
  // dialog, which is then closed.  Gives the dialog's class and title.
  QString RunModal(const char* action) {
    QString seen;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        seen = QString::fromUtf8(d->metaObject()->className()) + " " + d->windowTitle();
        qn_test::SaveScreen(d, std::string("slot_") + action + "_" + d->objectName().toStdString());
        d->close();
      }
    });
    poll.start();
    QTimer give_up;
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, [] {
      if (auto* d = QApplication::activeModalWidget()) d->close();
    });
    give_up.start(5000);
    window_->findChild<QAction*>(QString::fromUtf8(action))->trigger();
    return seen;
  }
  QPointer<dl_gui::DownloadGui> window_;
};

TEST_F(ToolSlots, EfuseOpensTheDialogOfTheDevice) {
  struct Case {
    std::string device;
    QString dialog;
  };
  for (const Case& c : {Case{"tr6_4", "dl_gui::Tr6Efuse"}, Case{"varkel_20", "dl_gui::VrakelEfsueUi Efuse"},
                        Case{"nw2_100", ""}}) {
    SCOPED_TRACE(c.device);
    qn_test::WriteFile(dir() / "chain.json", Chain(c.device, ""));
    dl_test::DemoServer server(dir(), {"--chain", (dir() / "chain.json").string()});
    ASSERT_TRUE(server.listening());
    Open();
    const QString name = window_->findChild<QComboBox*>("device_box")->currentText().section(':', 1);
    const QString seen = RunModal("Efuse");
    if (c.device == "tr6_4")
      EXPECT_EQ(seen, c.dialog + " " + name + " Efuse");
    else
      EXPECT_EQ(seen, c.dialog);
    window_->close();
    SpinUntil([&] { return window_.isNull(); });
  }
}

// Where two texts part: the first line that differs in each.
std::string FirstDifference(const std::string& a, const std::string& b) {
  const std::vector<std::string> x = qn_test::SplitLines(a), y = qn_test::SplitLines(b);
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::string l = i < x.size() ? x[i] : "(end)", r = i < y.size() ? y[i] : "(end)";
    if (l != r) return "line " + std::to_string(i + 1) + ":\n  " + l + "\n  " + r;
  }
  return "no difference";
}

// The button of the shown message box `id` whose text is `text`, clicked.
using qn_test::XPress;
using qn_test::XSteps;

std::function<bool()> XAnswer(const char* id, QMessageBox::StandardButton which) {
  return [id, which] {
    QMessageBox* box = dl_test::ShownBox(QString::fromUtf8(id));
    if (!box || !box->isVisible()) return false;
    qn_test::SaveScreen(box, std::string("efuse_replay_box_") + id);
    return XPress(box->button(which));
  };
}

// Each eFuse dialog opened from the download window while it records and
// driven by real X input: read, a raised bit (and the lock), program with
// its question answered Yes, then Escape or the window manager's close.
// The recording played in a fresh HOME against a fresh probehost blows the
// same cells with the same scans.  A playback that leaves the dialog open
// fails within 10 s of its end, naming the line that opened it.
TEST_F(ToolSlots, EfuseDialogsFromRealInputReplayToTheSameCells) {
  struct Case {
    const char* device;
    const char* dialog;
    const char* bit;    // the bit box raised
    bool lock;          // the QV3 lock chosen too
    bool escape;        // Escape ends it, else the window manager's close
    const char* script;
  };
  const Case cases[] = {
      {"tr6_4", "tr6_efuse", "dna_low_editor_31", false, true,
       "trigger_action -id \"Efuse\" -check false\n"
       "click_button -id \"read\"\n"
       "confirm_message -id \"efuse_read_done\" -button \"OK\"\n"
       "set_comb_value -id \"dna_low_editor_31\" -value \"1\"\n"
       "click_button -id \"program\"\n"
       "confirm_message -id \"efuse_burn_confirm\" -button \"Yes\"\n"
       "confirm_message -id \"efuse_program_done\" -button \"OK\"\n"
       "close_window -id \"tr6_efuse\"\n"},
      {"varkel_20", "qv3_efuse", "dna_high_editor_0", true, false,
       "trigger_action -id \"Efuse\" -check false\n"
       "click_button -id \"read\"\n"
       "set_comb_value -id \"dna_high_editor_0\" -value \"1\"\n"
       "click_radiobutton -id \"lock\" -check checked\n"
       "click_button -id \"program\"\n"
       "confirm_message -id \"efuse_burn_confirm\" -button \"Yes\"\n"
       "close_window -id \"qv3_efuse\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const fs::path rec = dir() / (std::string("rec_") + c.device);
    fs::create_directories(rec);
    qn_test::WriteFile(rec / "chain.json", Chain(c.device, ""));
    std::string script;
    {
      dl_test::DemoServer server(dir(), {"--chain", (rec / "chain.json").string(), "--efuse-dump",
                                         (rec / "dump.txt").string(), "--scan-log", (rec / "scan.log").string()});
      ASSERT_TRUE(server.listening());
      const QString old_cwd = QDir::currentPath();
      ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(rec.string())));
      Open();
      gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(),
                                              {QStringLiteral("qn_commands_prompt"), QStringLiteral("-download"),
                                               QStringLiteral("-record_tcl"), QStringLiteral("r.tcl")});
      ASSERT_TRUE(SpinUntil([] { return gui::GuiCmdManager::isRecording(); }, 5000));
      QPointer<QDialog> dialog;
      auto dialog_ready = [&] {
        dialog = window_->findChild<QDialog*>(QString::fromUtf8(c.dialog));
        return dialog && dialog->isVisible() && dialog->isActiveWindow();
      };
      // (without a window manager a closed box gives the focus back to no
      // window: keys go to the window under the pointer)
      auto dialog_shown = [&] { return dialog && dialog->isVisible(); };
      auto child = [&](const char* id) { return dialog ? dialog->findChild<QWidget*>(QString::fromUtf8(id)) : nullptr; };
      auto no_box = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr; };
      std::vector<std::function<bool()>> steps = {
          [&] {
            QTimer::singleShot(0, window_->findChild<QAction*>("Efuse"), &QAction::trigger);
            return true;
          },
          dialog_ready,
          [&] { return XPress(child("read")); },
      };
      if (std::string(c.dialog) == "tr6_efuse") steps.push_back(XAnswer("efuse_read_done", QMessageBox::Ok));
      steps.push_back([&] { return no_box() && dialog_shown() && child("program")->isEnabled(); });
      // The box's list opens on its "0"; one down is "1".
      steps.push_back([&] { return XPress(child(c.bit)); });
      steps.push_back([&] {
        auto* box = qobject_cast<QComboBox*>(child(c.bit));
        return box && box->view()->isVisible() && qn_test::XTool({"key", "--delay", "80", "Down", "Return"});
      });
      steps.push_back([&] {
        auto* box = qobject_cast<QComboBox*>(child(c.bit));
        return box && !box->view()->isVisible() && box->currentText() == "1";
      });
      // (on its indicator: the button's row is wider than what takes a click)
      if (c.lock) steps.push_back([&] { return XPress(child("lock"), QPoint(8, child("lock")->height() / 2)); });
      if (c.lock) steps.push_back([&] { return static_cast<QRadioButton*>(child("lock"))->isChecked(); });
      steps.push_back([&] {
        qn_test::SaveScreen(dialog, std::string("efuse_replay_raised_") + c.dialog);
        return XPress(child("program"));
      });
      steps.push_back(XAnswer("efuse_burn_confirm", QMessageBox::Yes));
      if (std::string(c.dialog) == "tr6_efuse") steps.push_back(XAnswer("efuse_program_done", QMessageBox::Ok));
      steps.push_back([&] { return no_box() && dialog_shown() && !child("program")->isEnabled(); });
      steps.push_back([&] {
        qn_test::SaveScreen(dialog, std::string("efuse_replay_programmed_") + c.dialog);
        return c.escape ? qn_test::XTool({"key", "Escape"})
                        : qn_test::x::SendDeleteWindow(std::to_string(dialog->winId()));
      });
      steps.push_back([&] { return dialog.isNull() || !dialog->isVisible(); });
      XSteps run(steps, 40000);
      SpinUntil([&] { return run.done(); }, 45000);
      gui::GuiCmdManager::instance()->slotStopRecording();
      if (dialog) dialog->close();
      QDir::setCurrent(old_cwd);
      window_->close();
      SpinUntil([&] { return window_.isNull(); });
      EvalTclScript("connect_cable -close");
      script = qn_test::ReadFile(rec / "r.tcl");
      EXPECT_EQ(script, c.script);
      dl_test::Spin(300);
    }
    const std::string rec_dump = qn_test::ReadFile(rec / "dump.txt");
    EXPECT_NE(rec_dump.find(c.device), std::string::npos) << "nothing was blown";

    const fs::path play = dir() / (std::string("play_") + c.device);
    fs::create_directories(play / "home");
    qn_test::WriteFile(play / "r.tcl", script + "close_window -id \"Scrivet\"\n");
    {
      qn_platform::ChildProcess server;
      const int port = qn_test::StartProbehost(
          server, {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain", (rec / "chain.json").string(),
                   "--efuse-dump", (play / "dump.txt").string(), "--scan-log", (play / "scan.log").string(),
                   "--max-seconds", "100"});
      ASSERT_NE(port, 0);
      dl_test::WriteServerRow(port, dl_test::HomeSettingsFile(play / "home"));
      const auto r = dl_test::RunInFreshHome(play, {"-log", "g.log", "-download", "-run_tcl", "r.tcl"}, 60000);
      EXPECT_EQ(r.exit_code, 0) << r.err << qn_test::ReadFile(play / "g.log");
      dl_test::Spin(300);
      server.Kill(9);
      server.Wait(5000);
    }
    EXPECT_EQ(qn_test::ReadFile(play / "dump.txt"), rec_dump);
    // The same scans from the dialog's first on: its read opens with the
    // instruction before the first MFG word (what the window scans on its
    // start differs with how it started, in-process or not).
    auto from_first_ir = [](const std::string& log) {
      const size_t mfg = log.find("\nMFG ");
      const size_t at = mfg == std::string::npos ? std::string::npos : log.rfind("\nIR ", mfg);
      return at == std::string::npos ? std::string() : log.substr(at + 1);
    };
    const std::string rec_scans = from_first_ir(qn_test::ReadFile(rec / "scan.log"));
    const std::string play_scans = from_first_ir(qn_test::ReadFile(play / "scan.log"));
    EXPECT_NE(rec_scans.find("EFUSE 0 blow"), std::string::npos) << rec_scans;
    EXPECT_TRUE(play_scans == rec_scans) << "the scan logs differ at " << FirstDifference(rec_scans, play_scans);

    // Left open at the end: the playback fails naming the line.
    const fs::path open = dir() / (std::string("open_") + c.device);
    fs::create_directories(open / "home");
    qn_test::WriteFile(open / "r.tcl", "trigger_action -id \"Efuse\" -check false\n");
    qn_platform::ChildProcess server;
    const int port = qn_test::StartProbehost(server, {qn_test::StageBin("probehost").string(), "-r", "-f", "0",
                                                      "--chain", (rec / "chain.json").string(), "--max-seconds", "100"});
    ASSERT_NE(port, 0);
    dl_test::WriteServerRow(port, dl_test::HomeSettingsFile(open / "home"));
    QElapsedTimer took;
    took.start();
    const auto r = dl_test::RunInFreshHome(open, {"-log", "g.log", "-download", "-run_tcl", "r.tcl"}, 60000);
    const qint64 ms = took.elapsed();
    server.Kill(9);
    server.Wait(5000);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_LT(ms, 20000);
    EXPECT_NE(r.err.find("(Line: 1)ERROR: trigger_action -id \"Efuse\" -check false run failed!"), std::string::npos)
        << r.err;
  }
}

TEST_F(ToolSlots, HmacIsOneWizardAndSvfToVecANewDialogEachTime) {
  dl_test::DemoServer server(dir());
  ASSERT_TRUE(server.listening());
  Open();
  QMetaObject::invokeMethod(window_, "Hmac4NW2");
  QWidget* first = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "hmac_wizard" && w->isVisible()) first = w;
  ASSERT_NE(first, nullptr);
  QPointer<QWidget> wizard(first);
  first->close();
  window_->findChild<QAction*>("HMAC")->trigger();
  EXPECT_TRUE(first->isVisible());
  int wizards = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) wizards += w->objectName() == "hmac_wizard";
  EXPECT_EQ(wizards, 1);
  qn_test::SaveScreen(first, "slot_hmac_wizard");

  QMetaObject::invokeMethod(window_, "Svf2Vec");
  QMetaObject::invokeMethod(window_, "Svf2Vec");
  const auto dialogs = window_->findChildren<dl_gui::SVF2VecDig*>();
  EXPECT_EQ(dialogs.size(), 2);
  for (auto* d : dialogs) {
    EXPECT_EQ(d->windowTitle(), "Svf to Vec");
    d->close();
  }
  // The window takes the wizard with it.
  window_->close();
  SpinUntil([&] { return window_.isNull(); });
  EXPECT_TRUE(wizard.isNull());
}

}  // namespace
