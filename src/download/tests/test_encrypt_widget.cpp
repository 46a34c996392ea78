// The encryption page under Xvfb: the choices of the source's family, the
// masked key display, generation and the offline eFuse images against the
// console's commands and the image builders, the refusals, key programming
// and the encrypted download on probehost, the enable rules, the settings,
// and that no key digit reaches a file, a log, the history, a recorded
// script or a screen dump.  Screens of every checked state are saved under
// <build>/gui-screens/.
#include <tcl.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTabBar>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "arch/chip_type.h"
#include "commands/command_handlers.h"
#include "commands/security/efuse_image.h"
#include "config/cfgreg/config_regs.h"
#include "config/packet/tests/bit_writer.h"
#include "config/svf/progress.h"
#include "download/download_gui.h"
#include "download/encrypt_widget.h"
#include "download_gui_fixture.h"
#include "gui/download_thread.h"
#include "gui/gui_cmd_manager.h"
#include "gui/path_search.h"
#include "log/log.h"
#include "probehost_start.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"
#include "ui/tcl_word.h"

namespace {

using dl_test::BoxWatcher;
using dl_test::SpinUntil;
namespace fs = std::filesystem;

// The text as Click reports it, with the box's title and a colon before the message. It is asked
// by the "program_efuse" button and by a download that has "auto_efuse" checked without
// "auto_lock".
const QString kKeyQuestion =
    "WARNING: The encrypt key will be programmed into the efuse, and the efuse could not be reprogrammed. Do you "
    "want to continue?";
// Asked in place of the question above when a download has both "auto_efuse" and "auto_lock"
// checked, since both burns are then confirmed by one answer.
const QString kKeyAndLockQuestion =
    "WARNING: The encrypt key and the encryption lock will be programmed into the efuse, and the efuse module could "
    "neither be reprogrammed nor be read back. Do you want to continue?";

// The key lengths matter more than the digits: kAes128 and kSm4 have 32 hex digits, kAes256 has
// 64. kSm4 is in upper case, so generation also runs with a key file written that way.
const std::string kAes128 = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string kAes256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const std::string kSm4 = "0123456789ABCDEFFEDCBA9876543210";

// The cast to unsigned char is needed because toupper and tolower are undefined for negative char
// values other than EOF, which bytes above 0x7F become where char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}
// How often a key's digits (either case) stand in a text.
int KeyCount(const std::string& text, const std::string& key) {
  int n = 0;
  // A text holding the key once in lower case and once in upper case gives 2. The search moves on
  // by one character, so overlapping matches count too.
  for (const std::string& k : {Lower(key), Upper(key)})
    for (size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + 1)) ++n;
  return n;
}

// An NW-family bitstream that the encrypt command takes.
std::string NwBit(const std::string& architecture, const std::string& package) {
  std::vector<uint32_t> w = {0xFFFFFFFF, 0xFFFFFFFF, 0x11223344, 0xAAAAAAAA, 0xCC55AA33,
                             0x20000000, 0x30008001, 0x12345678, 0x9ABCDEF0, 0x20000000};
  // The package line is what the page later shows as the device: "NW2A400FBG900" given here comes
  // back in "gen_device". The mode list follows the device too, so these two header lines decide
  // which family a test exercises.
  return bitw::EncodeBit({"# Architecture: " + architecture, "# Package: " + package}, w);
}

std::string Image(const fs::path& p) { return qn_test::ReadFile(p); }

// A key SVF's text with its "//Date: " stamp taken out: two runs a
// minute boundary apart write the same file otherwise.
std::string SvfWithoutDate(const fs::path& p) {
  // Just the stamp goes; the tag and the line's end stay, so "//Date: X\nY" becomes "//Date: \nY".
  // A text without the tag comes back unchanged, which is why the generation test also asserts
  // that the tag is there.
  std::string text = Image(p);
  const std::string tag = "//Date: ";
  const size_t at = text.find(tag);
  if (at == std::string::npos) return text;
  const size_t end = text.find('\n', at);
  return text.erase(at + tag.size(), end == std::string::npos ? std::string::npos : end - at - tag.size());
}

// Where two byte texts first differ ("equal" when they do not), so that a
// failure prints no binary.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "equal";
  // When one text is the start of the other, the offset is the shorter length: "abc" against "ab"
  // gives "sizes 3/2, first difference at 2". For "abcd" against "abX" the offset is also 2, with
  // sizes 4/3.
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
         std::to_string(i);
}

// Builds the reference image straight from the hex digits, without the page: the digits become a
// text of bits, and the chip's group picks the builder, as the NW2 image also depends on the
// device name. The result is a string so that it compares directly with a file's bytes.
std::string ExpectedImage(const std::string& device, const std::string& hex) {
  std::vector<uint8_t> image;
  const std::string bits = gui::hexToBin(QString::fromStdString(hex)).toStdString();
  const ChipType chip(device);
  const bool ok = chip.is_nw2_group ? BuildNwEfuseImage(bits, device, image) : BuildTrEfuseImage(bits, image);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns one.
  EXPECT_TRUE(ok) << device;
  return std::string(image.begin(), image.end());
}

// Answers the next file dialog with `path` (a save dialog also with the
// filter), or cancels it when `path` is empty.
void AnswerFileDialog(const QString& path, const QString& filter = QString()) {
  // Call this before the click that opens the dialog: the click returns after the dialog has
  // closed, so the answer has to come from a timer running in the dialog's own event loop. The
  // timer has no parent and deletes itself once it has answered or given up.
  auto* timer = new QTimer;
  timer->setInterval(100);
  // The counter is shared with the lambda because it outlives this call. At 100 ms a tick, the
  // 101st tick without a dialog ends the wait, after about ten seconds, so that a dialog that
  // fails to open leaves no timer behind to answer a later one.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, path, filter, tries] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (!d || !d->isVisible()) continue;
      if (path.isEmpty()) {
        d->reject();
      } else {
        if (!filter.isEmpty()) d->selectNameFilter(filter);
        // "fileNameEdit" is the object name Qt gives the name field of its own, non-native file
        // dialog. A native dialog has no such child, so the path can be entered just in Qt's
        // dialog.
        if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(path);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(d, "accept");
      }
      timer->stop();
      timer->deleteLater();
      // One call answers one dialog; a second dialog needs its own AnswerFileDialog call.
      return;
    }
    if (++*tries > 100) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// Holds one page, the temporary home folder and the names of the saved screens. A test fills the
// page's fields by object name, presses its buttons through Click, and compares the boxes,
// commands and files that follow with a run of the console program in the same folder.
class EncryptPage : public qn_test::WindowTest {
 protected:
  EncryptPage() : WindowTest({.progress_bar_off = true}) {}
  static void SetUpTestSuite() {
    WindowTest::SetUpTestSuite();
    // As the program at its start: the family register models (the
    // feature row a flash image begins with comes from them).
    CreateConfigRegs();
  }
  void TearDown() override {
    // The order matters: a running download reports back to the page, so the page may go once it
    // is idle, and the worker is waited for before the cable is closed under it. A Target declared
    // in the test body is already destroyed here, while home_ lives on until the fixture itself
    // goes. page_ is null in tests that open no page.
    if (page_) SpinUntil([&] { return page_->isDownloadIdle(); }, 60000);
    delete page_;
    WaitForWorker();
    EvalTclScript("connect_cable -close");
    WindowTest::TearDown();
  }

  // Replaces the page, so pointers taken from W before this call dangle afterwards. The new page
  // reads the stored settings again, which the settings test relies on. A cable of -1 stands for a
  // download window that listed no cable; hd reaches the encrypt command as its -hd word.
  dl_gui::EncryptWidget* Open(int cable = 0, const QString& hd = QString()) {
    delete page_;
    page_ = new dl_gui::EncryptWidget(hd, cable);
    page_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page_));
    return page_;
  }
  template <class T = QLineEdit>
  T* W(const char* id) {
    // The type is part of the lookup: an id that belongs to a check box is not found as the
    // default QLineEdit, and the failure then names the id.
    T* c = page_->findChild<T*>(QString::fromUtf8(id));
    EXPECT_NE(c, nullptr) << id;
    return c;
  }
  // With these two overloads a plain string literal is ambiguous, as it converts equally well to a
  // path and to a string; hence the std::string("...") in the tests. Setting the text does not
  // identify the file: a test calls CheckSourceEncryptFiles or getEncryptBitFileDevice itself, or
  // leaves that out on purpose.
  void Set(const char* id, const fs::path& p) { W(id)->setText(QString::fromStdString(p.string())); }
  void Set(const char* id, const std::string& text) { W(id)->setText(QString::fromStdString(text)); }
  QString Text(const char* id) { return W(id)->text(); }
  // Clicks a button; every box is answered (OK unless given); gives
  // "title: text" of each.
  QStringList Click(const char* id, QMessageBox::StandardButton answer = QMessageBox::Ok) {
    // The watcher has to exist before the click, because the boxes open and are answered while the
    // click is still being handled.
    BoxWatcher boxes(answer);
    QTest::mouseClick(W<QPushButton>(id), Qt::LeftButton);
    // Gives boxes and signals that follow the click a moment to arrive before the list is read. A
    // test that needs the state directly after a click uses QTest::mouseClick instead.
    dl_test::Spin(150);
    QStringList texts;
    for (const auto& b : boxes.boxes) texts << b.title + ": " + b.text;
    // The returned strings drop a box's id and default button; tests that check those read them
    // from here.
    last_boxes_ = boxes.boxes;
    return texts;
  }
  // The boxes of the last Click.
  std::vector<BoxWatcher::Box> last_boxes_;
  std::string Shot(const std::string& name) {
    const std::string png = qn_test::SaveScreen(page_, name);
    EXPECT_FALSE(png.empty()) << name;
    // The name is kept so that the key digit test can read the JSON dump saved beside each
    // picture.
    shots_.push_back(name);
    return png;
  }
  // The console program run on `lines` in the test folder.
  qn_test::RunResult Console(const std::string& lines) {
    // A separate process with its own log file, so its lines do not mix with the log of this
    // process that the tests examine. The lines may name files relative to the test folder, such
    // as k.dat.
    return dl_test::RunConsole(dir(), lines, {"-log", (dir() / "console.log").string()}, 120000);
  }
  bool SimBit(const fs::path& out, const std::string& device) {
    // True when the generator exits with 0. The device argument is the generator's own name:
    // "tr7_4" gives a bitstream that the page identifies as TR7L40BG256B, "varkel_20" one that it
    // refuses.
    qn_test::RunOptions opts;
    opts.timeout_ms = 60000;
    return qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", device, "-o", out.string()}, opts)
               .exit_code == 0;
  }
  fs::path dir() const { return home_.dir.path(); }
  // Quotes a path as one literal Tcl word for the console's script. The tests use names such as
  // "k[tr7].dat" and "exp $tr7.dat", which Tcl would otherwise substitute or split at the blank.
  std::string W2(const fs::path& p) { return ListQuotedTclWord(p.string()); }

  dl_test::Home home_;
  // Owned by the fixture; deleted by the next Open or by TearDown.
  dl_gui::EncryptWidget* page_ = nullptr;
  std::vector<std::string> shots_;
};

// probehost on a chain of one device with a flash and an eFuse dump; the
// GUI thread's interpreter connected to it.
class Target {
 public:
  // The tag goes into each file name, so a "gui" and a "console" target in one test keep separate
  // dumps. connect is false when the console program makes the connection itself, with port() in
  // its script.
  Target(const fs::path& dir, const std::string& device, const std::string& tag, bool connect = true) {
    qn_test::WriteFile(dir / ("chain_" + tag + ".json"), R"({"devices":[{"device":")" + device + R"(","flash":{}}]})");
    // The paths are set before the process starts because its argument list is built from them.
    flash_ = dir / ("flash_" + tag + ".bin");
    efuse_ = dir / ("efuse_" + tag + ".txt");
    scan_ = dir / ("scan_" + tag + ".log");
    port_ = qn_test::StartProbehost(
        child_, {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain",
                 (dir / ("chain_" + tag + ".json")).string(), "--flash-dump", flash_.string(), "--efuse-dump",
                 efuse_.string(), "--scan-log", scan_.string(), "--max-seconds", "200"});
    EXPECT_NE(port_, 0);
    if (connect)
      EXPECT_EQ(EvalTclScript("connect_cable -host_name 127.0.0.1:" + std::to_string(port_)), TCL_OK)
          << GetThreadInterpResult();
  }
  ~Target() {
    // Killing loses nothing that a test needs, since the dumps are written as clients leave. They
    // must be read through Flash or Efuse while the target still lives; Wait then collects the
    // ended process.
    child_.Kill(9);
    child_.Wait(5000);
  }
  int port() const { return port_; }
  // The dumps, once every client has left.
  std::string Flash() { return Leave(flash_); }
  // Reading a dump closes this thread's cable connection, so Flash or Efuse comes last in a
  // target's block. Burnt reads the scan log instead and leaves the connection alone, so it can be
  // asked between steps.
  std::string Efuse() { return Leave(efuse_); }
  // Whether any eFuse cell has been burnt so far (the scan log's lines).
  bool Burnt() const { return qn_test::ReadFile(scan_).find("EFUSE") != std::string::npos; }

 private:
  // probehost rewrites the dump as each client leaves, a moment after it
  // has gone: the text once it holds something and has stood still.
  std::string Leave(const fs::path& file) {
    EvalTclScript("connect_cable -close");
    std::string last;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string text = qn_test::ReadFile(file);
      // A dump of nothing but 0xFF is that of an untouched memory and counts as not yet written.
      // Two equal readings 100 ms apart are needed as well: readings of "", "AB", "ABCD", "ABCD"
      // return at the fourth.
      const bool written = !text.empty() && text.find_first_not_of('\xFF') != std::string::npos;
      if (written && text == last) return text;
      last = std::move(text);
    }
    // After about ten seconds the last reading is returned as it is, even if empty. The callers
    // therefore check that the text holds something before they rely on a comparison.
    return last;
  }
  qn_platform::ChildProcess child_;
  fs::path flash_, efuse_, scan_;
  int port_ = 0;
};

TEST_F(EncryptPage, ModesAndKeyControlsFollowTheSourceDevice) {
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  ASSERT_TRUE(SimBit(dir() / "qv3.bit", "varkel_20"));
  qn_test::WriteFile(dir() / "nw.bit", NwBit("NW2A400", "NW2A400FBG900"));
  qn_test::WriteFile(dir() / "mz6.bit", NwBit("MZ6L10CG256", "MZ6L10CG256"));
  Open();
  EXPECT_EQ(page_->windowTitle(), "Encrypt");
  EXPECT_EQ(page_->objectName(), "EncryptWidget");
  // With no stored settings there is no source, so there are no modes to choose from and the
  // device-bound controls start disabled or hidden.
  EXPECT_TRUE(page_->modeList().isEmpty());
  EXPECT_EQ(Text("key_number"), "Show the content of Key File if the file is valid");
  EXPECT_FALSE(W("key_number")->isEnabled());
  EXPECT_FALSE(W("gen_device")->isEnabled());
  EXPECT_EQ(W<QPushButton>("generate")->text(), "Generate Encrypt \nBit");
  EXPECT_EQ(W<QComboBox>("encrypt_speed")->currentIndex(), 2);
  EXPECT_FALSE(W("hkey_file")->isVisible());
  EXPECT_FALSE(W<QCheckBox>("key_lock")->isEnabled());
  Shot("encrypt_fresh");

  struct Case {
    const char* file;
    QStringList modes;
    bool hkey;
    const char* device;
  };
  const Case cases[] = {
      {"tr7.bit", {"AES128"}, false, "TR7L40BG256B"},
      {"nw.bit", {"AES256", "SM4"}, true, "NW2A400FBG900"},
      {"mz6.bit", {"AES256"}, false, "MZ6L10CG256"},
  };
  // The same page goes through the cases in turn, so the HKey row has to appear for nw.bit and
  // disappear again for mz6.bit. The order also fixes what the refused source below leaves behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Set("source_bit", dir() / c.file);
    page_->CheckSourceEncryptFiles();
    EXPECT_EQ(page_->modeList(), c.modes);
    EXPECT_EQ(W<QComboBox>("encrypt_mode")->currentIndex(), 0);
    EXPECT_EQ(W("hkey_file")->isVisible(), c.hkey);
    EXPECT_EQ(W<QPushButton>("hkey_browse")->isVisible(), c.hkey);
    EXPECT_TRUE(W<QCheckBox>("key_lock")->isEnabled());
    EXPECT_EQ(Text("gen_device").toStdString(), c.device);
    Shot(std::string("encrypt_family_") + c.file);
  }
  // A QV3 source: refused and cleared; the list keeps its modes, the
  // device-bound controls fall back.
  Set("source_bit", dir() / "qv3.bit");
  {
    // The block ends this watcher before the next one is made, so that each answers and records
    // its own boxes.
    BoxWatcher boxes;
    page_->CheckSourceEncryptFiles();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Warning");
    EXPECT_EQ(boxes.boxes[0].text, "Encrypt: Failed to identify compatible device.");
  }
  EXPECT_TRUE(Text("source_bit").isEmpty());
  EXPECT_TRUE(Text("gen_device").isEmpty());
  // These are the modes of mz6.bit, the last accepted source; had nw.bit been last, SM4 would
  // still be listed too.
  EXPECT_EQ(page_->modeList(), QStringList({"AES256"}));
  EXPECT_FALSE(W("hkey_file")->isVisible());
  EXPECT_FALSE(W<QCheckBox>("key_lock")->isEnabled());
  Shot("encrypt_family_qv3");

  // Output and source of different kinds: a suggestion, nothing changed.
  Set("encrypt_bit_file", dir() / "out.bas");
  Set("source_bit", dir() / "tr7.bit");
  BoxWatcher suggestion;
  page_->CheckSourceEncryptFiles();
  ASSERT_EQ(suggestion.boxes.size(), 1u);
  EXPECT_EQ(suggestion.boxes[0].title, "Suggestion");
  EXPECT_EQ(suggestion.boxes[0].text, "The file extensions of encrypt bit is not the same as the source bit");
  EXPECT_EQ(Text("encrypt_bit_file").toStdString(), (dir() / "out.bas").string());
}

TEST_F(EncryptPage, KeyHelpers) {
  // A hex digit carries 4 bits, so AES256 needs 64 digits and the 128-bit modes 32. The mode's
  // name is matched in either case, and an empty mode falls back to 32.
  EXPECT_EQ(dl_gui::OfflineKeyDigits("AES256"), 64);
  EXPECT_EQ(dl_gui::OfflineKeyDigits("aes256"), 64);
  EXPECT_EQ(dl_gui::OfflineKeyDigits("AES128"), 32);
  EXPECT_EQ(dl_gui::OfflineKeyDigits("SM4"), 32);
  EXPECT_EQ(dl_gui::OfflineKeyDigits(""), 32);
  struct Case {
    std::string text;
    int digits;
    std::string key;
  };
  // A run counts when its length is exactly the wanted one, and shorter runs before it are passed
  // over. In "key: ..." the e of "key" is a run of one, and in the last row 20 digits come before
  // the blank; in both, the full 32 digits behind are found, in the case they were written in.
  const Case cases[] = {
      {kAes128 + "\n", 32, kAes128},
      {kAes128.substr(0, 31) + "\n", 32, ""},
      {kAes256 + "\n", 32, ""},  // a longer run is a key of another mode
      {kAes256 + "\n", 64, kAes256},
      {kAes256 + "0\n", 64, ""},
      {"key: " + Upper(kAes128) + "\r\n", 32, Upper(kAes128)},
      {"xx " + kAes128.substr(0, 20) + " " + kAes128 + "\n", 32, kAes128},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dl_gui::FindKeyRun(QString::fromStdString(c.text), c.digits).toStdString(), c.key) << c.text;
  EXPECT_EQ(dl_gui::MaskedKeyText("abc"), "***");
}

// The key display, generation and programming on probehost while a
// script is recorded: afterwards no file, log, history line, script or
// screen dump holds the key's digits or the expanded key's.
TEST_F(EncryptPage, KeyDigitsStayInTheKeyFiles) {
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  fs::create_directories(dir() / "my keys");
  // A blank, a dollar sign and brackets in the path make the recorded script, the settings and the
  // sent commands carry a name that Tcl would alter if it were not quoted.
  const fs::path key = dir() / "my keys" / "k $1[2].dat";
  qn_test::WriteFile(key, kAes128 + "\n");
  const QString script = QString::fromStdString((dir() / "r.tcl").string());
  // Recording starts before the page exists, so the opening of the key file and the burn question
  // both fall into the script.
  gui::GuiCmdManager::instance()->slotStartRecording(script);
  ASSERT_TRUE(gui::GuiCmdManager::isRecording());
  Target target(dir(), "tr7_4", "gui");
  Open(0, "0102");

  // Armed first, as the click below does not return until the dialog has been answered.
  AnswerFileDialog(QString::fromStdString(key.string()));
  QTest::mouseClick(W<QPushButton>("key_browse"), Qt::LeftButton);
  EXPECT_EQ(Text("key_file").toStdString(), key.string());
  EXPECT_EQ(Text("key_number"), QString(32, '*'));
  Shot("encrypt_key_masked");

  Set("source_bit", dir() / "tr7.bit");
  page_->CheckSourceEncryptFiles();
  Set("key_exp_file", dir() / "ke.dat");
  Set("encrypt_bit_file", dir() / "e.bit");
  Set("offline_bin", dir() / "offline.bin");
  Set("key_svf_file", dir() / "key.svf");
  EXPECT_EQ(Click("generate"), QStringList{"SUCCESS: Generate encrypt bit done."});
  const std::string key_exp = qn_test::ReadFile(dir() / "ke.dat");
  // 32 digits and a newline. The digits are cut out because the expanded key is as secret as the
  // key itself and is searched for in the same places.
  ASSERT_EQ(key_exp.size(), 33u);
  const std::string exp_digits = key_exp.substr(0, 32);
  EXPECT_TRUE(fs::exists(dir() / "offline.bin"));
  EXPECT_TRUE(fs::exists(dir() / "key.svf"));

  QTest::mouseClick(W<QTabWidget>("encrypt_tabs")->tabBar(), Qt::LeftButton,
                    Qt::NoModifier, W<QTabWidget>("encrypt_tabs")->tabBar()->tabRect(1).center());
  Set("target_bit", dir() / "e.bit");
  page_->getEncryptBitFileDevice();
  Set("key_exp_path", dir() / "ke.dat");
  EXPECT_EQ(Click("program_efuse", QMessageBox::Yes),
            QStringList({kKeyQuestion, "SUCCESS: Success to program encrypt key into efuse."}));
  Shot("encrypt_key_programmed");
  // Closing the page writes its settings and stopping the recorder ends the script; both files are
  // read below, so both steps come first.
  page_->close();
  gui::GuiCmdManager::instance()->slotStopRecording();

  std::string history;
  for (const std::string& l : GetScriptHistory()) history += l + "\n";
  std::string dumps;
  for (const std::string& s : shots_) dumps += qn_test::ReadFile(fs::path(qn_test::ScreensDir()) / (s + ".json"));
  // This and the ASSERTs below prove that each text holds what the run should have left in it.
  // Without them a count of zero would also pass on an empty or wrong file.
  ASSERT_NE(dumps.find("********"), std::string::npos);
  const std::string settings = qn_test::ReadFile(gui::IniSettings::defaultFilePath().toStdString());
  ASSERT_NE(settings.find("k $1[2].dat"), std::string::npos) << settings;
  const std::string recorded = qn_test::ReadFile(dir() / "r.tcl");
  ASSERT_NE(recorded.find("key_browse"), std::string::npos) << recorded;
  // The burn question is answered in the script like any box.
  EXPECT_NE(recorded.find("confirm_message -id \"encrypt_key_confirm\" -button \"Yes\""), std::string::npos)
      << recorded;
  const std::string log = dl_test::ReadLog();
  ASSERT_NE(log.find("program_encrypt_key"), std::string::npos);
  // Each text is searched for the key as typed and for the expanded key written by the generation.
  for (const std::string& k : {kAes128, exp_digits}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(KeyCount(settings, k), 0) << settings;
    EXPECT_EQ(KeyCount(log, k), 0) << log;
    EXPECT_EQ(KeyCount(history, k), 0) << history;
    EXPECT_EQ(KeyCount(recorded, k), 0) << recorded;
    EXPECT_EQ(KeyCount(dumps, k), 0);
  }
}

TEST_F(EncryptPage, KeyNumberShowsTheFirstHexRunMasked) {
  struct Case {
    std::string content;
    QString shown;
  };
  // Unlike FindKeyRun, the display takes the first run whatever its length: K is no hex digit, E
  // is one and Y ends the run, so "KEY=" gives one asterisk. "xyz uvw" holds no hex digit and
  // gives an empty field.
  const Case cases[] = {
      {kAes128 + "\n", QString(32, '*')},
      {"KEY=" + kAes256 + "\n", QString(1, '*')},  // the E of KEY is the first run
      {"xyz uvw\n", ""},
      {"", ""},
  };
  Open();
  int n = 0;
  for (const Case& c : cases) {
    const fs::path p = dir() / ("k" + std::to_string(++n) + ".dat");
    qn_test::WriteFile(p, c.content);
    // A text left over from before makes a field that should be emptied tell apart from one that
    // was not touched.
    W("key_number")->setText("before");
    page_->CheckKeyValid(QString::fromStdString(p.string()));
    EXPECT_EQ(Text("key_number"), c.shown) << c.content;
  }
  W("key_number")->setText("before");
  page_->CheckKeyValid(QString::fromStdString((dir() / "missing.dat").string()));
  EXPECT_TRUE(Text("key_number").isEmpty());
  // A cancelled dialog changes nothing.
  Set("key_file", std::string("kept.dat"));
  // An empty path makes the helper reject the dialog.
  AnswerFileDialog("");
  QTest::mouseClick(W<QPushButton>("key_browse"), Qt::LeftButton);
  EXPECT_EQ(Text("key_file"), "kept.dat");
}

// Generation against the console's own run of the same command, and the
// offline images against the image builders: the key length follows the
// mode (AES-256 keeps all 256 bits).
TEST_F(EncryptPage, GenerationMatchesTheConsoleAndImagesHoldTheWholeKey) {
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  qn_test::WriteFile(dir() / "nw.bit", NwBit("NW2A400", "NW2A400FBG900"));
  fs::create_directories(dir() / "a b");
  struct Case {
    const char* name;
    const char* source;
    const char* mode;  // empty: the only mode
    std::string key;
    const char* command;
    const char* device;
  };
  // The command follows the family: the TR source goes to aes_encrypt, which takes no mode, while
  // the NW2 source goes to encrypt with the chosen mode. Between them the rows cover both key
  // lengths and both image builders.
  const Case cases[] = {
      {"tr7", "tr7.bit", "", kAes128, "aes_encrypt", "TR7L40BG256B"},
      {"aes256", "nw.bit", "AES256", kAes256, "encrypt -mode aes256", "NW2A400FBG900"},
      {"sm4", "nw.bit", "SM4", kSm4, "encrypt -mode sm4", "NW2A400FBG900"},
  };
  Open(0, "0A0B");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string n = c.name;
    const fs::path key = dir() / "a b" / ("k[" + n + "].dat");
    qn_test::WriteFile(key, c.key + "\n");
    const fs::path exp = dir() / "a b" / ("exp $" + n + ".dat");
    const fs::path out = dir() / "a b" / ("e " + n + ".bit");
    const fs::path bin = dir() / "a b" / ("e " + n + ".bin");
    const fs::path offline = dir() / "a b" / ("off " + n + ".bin");
    const fs::path svf = dir() / "a b" / ("key " + n + ".svf");
    Set("source_bit", dir() / c.source);
    // The mode list is built from the source, so the source is identified before a mode is chosen;
    // setCurrentText on a list without that entry would change nothing.
    page_->CheckSourceEncryptFiles();
    if (*c.mode) W<QComboBox>("encrypt_mode")->setCurrentText(c.mode);
    Set("key_file", key);
    Set("key_exp_file", exp);
    Set("encrypt_bit_file", out);
    Set("encrypt_bin_file", bin);
    Set("offline_bin", offline);
    // The blanks around the path have to be trimmed: the expected command below contains the path
    // without them.
    Set("key_svf_file", "  " + svf.string() + " ");
    EXPECT_EQ(Click("generate"), QStringList{"SUCCESS: Generate encrypt bit done."});
    Shot("encrypt_generated_" + n);
    auto q = [](const fs::path& p) { return QuotedTclWord(p.string()); };
    // The whole line is compared, so the order of the options and the quoting are fixed by this
    // test too. The hd text given to Open appears as the last word.
    EXPECT_EQ(page_->lastGenerateCommand().toStdString(),
              std::string(c.command) + " -key_file " + q(key) + " -key_exp " + q(exp) + " -plain_bit " +
                  q(dir() / c.source) + " -encrypt_bit " + q(out) + " -encrypt_bin " + q(bin) + " -hd \"0A0B\"");
    EXPECT_EQ(page_->lastKeySvfCommand().toStdString(),
              "gen_aes_key_svf -key_exp " + q(exp) + " -svf " + q(svf) + " -chip \"" + c.device + "\"");
    ASSERT_TRUE(fs::exists(out));
    ASSERT_TRUE(fs::exists(svf));

    // The console's run of the same words.
    const std::string console = std::string(c.command) + " -key_file " + W2(key) + " -key_exp " +
                                W2(dir() / ("c_" + n + ".dat")) + " -plain_bit " + W2(dir() / c.source) +
                                " -encrypt_bit " + W2(dir() / ("c_" + n + ".bit")) + " -encrypt_bin " +
                                W2(dir() / ("c_" + n + ".bin")) + " -hd 0A0B\n" + "gen_aes_key_svf -key_exp " +
                                W2(dir() / ("c_" + n + ".dat")) + " -svf " + W2(dir() / ("c_" + n + ".svf")) +
                                " -chip " + c.device + "\n";
    const auto r = Console(console);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(FirstDifference(Image(out), Image(dir() / ("c_" + n + ".bit"))), "equal");
    EXPECT_EQ(FirstDifference(Image(bin), Image(dir() / ("c_" + n + ".bin"))), "equal");
    EXPECT_EQ(FirstDifference(Image(exp), Image(dir() / ("c_" + n + ".dat"))), "equal");
    EXPECT_NE(Image(svf).find("//Date: "), std::string::npos);
    EXPECT_EQ(FirstDifference(SvfWithoutDate(svf), SvfWithoutDate(dir() / ("c_" + n + ".svf"))), "equal");

    // The offline image: every digit of the expanded key.
    const std::string exp_text = Image(exp);
    // Twice as many digits for AES-256; the file holds them and a newline, so 65 bytes against 33.
    const size_t digits = n == "aes256" ? 64 : 32;
    ASSERT_EQ(exp_text.size(), digits + 1);
    const std::string image = Image(offline);
    // The image is made from the expanded key in the -key_exp file, not from the key the user
    // supplied.
    EXPECT_EQ(FirstDifference(image, ExpectedImage(c.device, exp_text.substr(0, digits))), "equal");
    // The counter-check: an image built from the first 32 of the 64 digits must differ, so a page
    // that dropped the second half of the key would fail here.
    if (n == "aes256") EXPECT_NE(FirstDifference(image, ExpectedImage(c.device, exp_text.substr(0, 32))), "equal");
  }
}

TEST_F(EncryptPage, OfflineImageRefusals) {
  const std::string dev_nw = "NW2A400FBG900", dev_tr = "TR7L40BG256B";
  qn_test::WriteFile(dir() / "k31.dat", kAes128.substr(0, 31) + "\n");
  qn_test::WriteFile(dir() / "k32.dat", kAes128 + "\n");
  qn_test::WriteFile(dir() / "k64.dat", kAes256 + "\n");
  qn_test::WriteFile(dir() / "k65.dat", kAes256 + "7\n");
  struct Case {
    std::string device, mode, key_exp, image, text;
  };
  auto p = [&](const char* f) { return (dir() / f).string(); };
  const std::string format = " format error";
  // The first six rows miss the digit count of the chosen mode, by one digit or by a factor of
  // two: 31 and 65 are refused, and so are 32 digits under AES256 and 64 under SM4 or AES128. Each
  // row has its own image name, so a file from an earlier row cannot blur the check that none was
  // written.
  const Case cases[] = {
      {dev_nw, "AES256", p("k31.dat"), p("o1.bin"), "Failed to read file: " + p("k31.dat") + format},
      {dev_tr, "AES128", p("k31.dat"), p("o2.bin"), "Failed to read file: " + p("k31.dat") + format},
      {dev_nw, "AES256", p("k65.dat"), p("o3.bin"), "Failed to read file: " + p("k65.dat") + format},
      {dev_nw, "AES256", p("k32.dat"), p("o4.bin"), "Failed to read file: " + p("k32.dat") + format},
      {dev_nw, "SM4", p("k64.dat"), p("o5.bin"), "Failed to read file: " + p("k64.dat") + format},
      {dev_tr, "AES128", p("k64.dat"), p("o6.bin"), "Failed to read file: " + p("k64.dat") + format},
      {dev_nw, "AES256", p("none.dat"), p("o7.bin"),
       "Failed to open file: " + p("none.dat") + ",No such file or directory"},
      {dev_nw, "AES256", "", p("o8.bin"), "Please specify the file of key exp!"},
      {dev_nw, "AES256", p("k64.dat"), p("o9.txt"), "Please select a bin file"},
      {dev_nw, "AES256", p("k64.dat"), "", "Please select a bin file"},
      {"QV3A20BG256", "", p("k32.dat"), p("o10.bin"), "Generate the file(" + p("o10.bin") + ") failed"},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Sets up the mode list from a device name alone, without a source file, and has to come
    // before the mode is selected.
    page_->OnDeviceFamlyChanged(QString::fromStdString(c.device));
    if (!c.mode.empty()) W<QComboBox>("encrypt_mode")->setCurrentText(QString::fromStdString(c.mode));
    Set("key_exp_file", c.key_exp);
    Set("offline_bin", c.image);
    BoxWatcher boxes;
    page_->CreateGenBinFile(QString::fromStdString(c.device));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "WARNING");
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), c.text);
    // An empty image name is left out because there is no file to look for; in the other rows the
    // refusal must come before anything is written.
    EXPECT_FALSE(!c.image.empty() && fs::exists(c.image));
  }
  // The accepted lengths, for comparison.
  page_->OnDeviceFamlyChanged(QString::fromStdString(dev_nw));
  W<QComboBox>("encrypt_mode")->setCurrentText("SM4");
  Set("key_exp_file", p("k32.dat"));
  // The extension is accepted in upper case as well, while "o9.txt" above is refused.
  Set("offline_bin", p("ok.BIN"));
  BoxWatcher none;
  page_->CreateGenBinFile(QString::fromStdString(dev_nw));
  EXPECT_TRUE(none.boxes.empty());
  EXPECT_EQ(FirstDifference(Image(p("ok.BIN")), ExpectedImage(dev_nw, kAes128)), "equal");
}

TEST_F(EncryptPage, GenerationRefusals) {
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  qn_test::WriteFile(dir() / "nw100.bit", NwBit("NW2A100", "NW2A100BG256"));
  qn_test::WriteFile(dir() / "k.dat", kAes128 + "\n");
  Open(0, "0102");
  struct Case {
    const char* name;
    std::function<void()> setup;
    QString text;
    const char* cleared;  // a field the refusal empties
  };
  const std::string tr7 = (dir() / "tr7.bit").string();
  // Brings the form into a complete, valid state, and each case then spoils one thing. As it runs
  // at the start of every case, it also restores a field that the refusal before has emptied.
  auto fill = [&](const std::string& source) {
    Set("source_bit", source);
    page_->CheckSourceEncryptFiles();
    Set("key_file", dir() / "k.dat");
    Set("key_exp_file", dir() / "x.dat");
    Set("encrypt_bit_file", dir() / "x.bit");
    Set("key_svf_file", dir() / "x.svf");
    Set("hkey_file", std::string());
  };
  const Case cases[] = {
      {"no key file", [&] { fill(tr7); Set("key_file", std::string()); },
       "WARNING: Please specify the file of key number!", nullptr},
      {"no key exp", [&] { fill(tr7); Set("key_exp_file", std::string()); },
       "WARNING: Please specify the file of key exp!", nullptr},
      {"no source", [&] { fill(tr7); Set("source_bit", std::string()); },
       "WARNING: Please specify the file of source bit!", nullptr},
      {"unsupported source",
       [&] { fill(tr7); qn_test::WriteFile(dir() / "later.bit", ""); Set("source_bit", dir() / "later.bit"); },
       "Warning: Encrypt: Failed to identify compatible device.", "source_bit"},
      {"hkey of NW2A100", [&] { fill((dir() / "nw100.bit").string()); Set("hkey_file", dir() / "h.dat"); },
       "Warning: Encrypt: Current device does not support HKey File.", "hkey_file"},
      {"no output", [&] { fill(tr7); Set("encrypt_bit_file", std::string()); },
       "WARNING: Please specify the file of encrypt bit!", nullptr},
      {"another device than shown",
       [&] { fill(tr7); qn_test::WriteFile(dir() / "swap.bit", NwBit("NW2A400", "NW2A400FBG900"));
             // The new path is set without identifying it, so "gen_device" still shows
             // TR7L40BG256B while the file names NW2A400FBG900. Generation reads the file again
             // and refuses the mismatch.
             Set("source_bit", dir() / "swap.bit"); },
       "WARNING: Identical device type between user choice and the Bit file is required.\n\n Please check ...",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    // A refused generation must leave the last command as it was. The SVF command stays empty
    // through all the cases, because none of them gets that far.
    const QString before = page_->lastGenerateCommand();
    EXPECT_EQ(Click("generate"), QStringList{c.text});
    EXPECT_EQ(page_->lastGenerateCommand(), before) << "a command ran";
    EXPECT_EQ(page_->lastKeySvfCommand(), QString()) << "a command ran";
    EXPECT_FALSE(fs::exists(dir() / "x.svf"));
    if (c.cleared) EXPECT_TRUE(Text(c.cleared).isEmpty());
  }
  // A failed encryption still writes the key-loading SVF, never the image.
  fill(tr7);
  // Two digits are no usable key, so the encryption fails. The expanded key file is written by
  // hand just after, to give the SVF step a key to read even though the encryption has produced
  // none.
  qn_test::WriteFile(dir() / "k.dat", "12\n");
  qn_test::WriteFile(dir() / "x.dat", kAes128 + "\n");
  Set("offline_bin", dir() / "x.bin");
  Set("encrypt_bin_file", std::string("   "));
  EXPECT_EQ(Click("generate"), QStringList{"WARNING: Failed to generate encrypt bit!"});
  EXPECT_TRUE(fs::exists(dir() / "x.svf"));
  EXPECT_FALSE(fs::exists(dir() / "x.bin"));
  // An Encrypt bin field of blanks adds neither -encrypt_bin nor -hd.
  EXPECT_EQ(page_->lastGenerateCommand().indexOf("-encrypt_bin"), -1);
}

TEST_F(EncryptPage, KeyProgrammingAndLockOnProbehost) {
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  qn_test::WriteFile(dir() / "k.dat", kAes128 + "\n");
  // The console prepares the encrypted bitstream and the expanded key, so this test does not
  // depend on the page's own generation.
  ASSERT_EQ(Console("aes_encrypt -key_file k.dat -key_exp ke.dat -plain_bit tr7.bit -encrypt_bit e.bit\n").exit_code, 0);
  ASSERT_TRUE(fs::exists(dir() / "e.bit"));
  std::string gui_efuse, console_efuse;
  {
    // The block limits the life of this target: its process is gone before the console's target
    // starts below.
    Target target(dir(), "tr7_4", "gui");
    Open();
    W<QTabWidget>("encrypt_tabs")->setCurrentIndex(1);
    struct Case {
      std::string target, key_exp, text;
    };
    // The checks in turn: a missing expanded key, a target of blanks that counts as empty, and a
    // target that exists but is no bitstream, so that no package name can be found in it.
    const Case refusals[] = {
        {(dir() / "e.bit").string(), "", "WARNING: Please specify the file of key exp!"},
        {"   ", (dir() / "ke.dat").string(), "WARNING: Please specify the encrypt bit file !"},
        {(dir() / "k.dat").string(), (dir() / "ke.dat").string(),
         "WARNING: Failed to parse encrypt bit, please check encrypt file package name."},
    };
    for (const Case& c : refusals) {
      Set("target_bit", c.target);
      Set("key_exp_path", c.key_exp);
      EXPECT_EQ(Click("program_efuse"), QStringList{QString::fromStdString(c.text)});
      EXPECT_TRUE(page_->lastKeyCommand().isEmpty());
    }
    Set("target_bit", " " + (dir() / "e.bit").string() + "  ");
    page_->getEncryptBitFileDevice();
    EXPECT_EQ(Text("program_device"), "TR7L40BG256B");
    Set("key_exp_path", dir() / "ke.dat");
    // Asked first, No the default: No sends and burns nothing.
    EXPECT_EQ(Click("program_efuse", QMessageBox::No), QStringList{kKeyQuestion});
    ASSERT_EQ(last_boxes_.size(), 1u);
    EXPECT_EQ(last_boxes_[0].id, "encrypt_key_confirm");
    EXPECT_EQ(last_boxes_[0].default_button, QMessageBox::No);
    // Answering No must stop before a command is built, and the scan log confirms on the device's
    // side that no cell was burnt.
    EXPECT_TRUE(page_->lastKeyCommand().isEmpty());
    EXPECT_FALSE(target.Burnt());
    EXPECT_EQ(Click("program_efuse", QMessageBox::Yes),
              QStringList({kKeyQuestion, "SUCCESS: Success to program encrypt key into efuse."}));
    EXPECT_TRUE(target.Burnt());
    EXPECT_EQ(page_->lastKeyCommand().toStdString(),
              "program_encrypt_key -chip \"TR7L40BG256B\" -key_exp " + QuotedTclWord((dir() / "ke.dat").string()) +
                  " -cable 0 -spd 4");
    EXPECT_EQ(GetScriptHistory().back(), page_->lastKeyCommand().toStdString());
    Shot("encrypt_efuse_programmed");
    // The lock: No sends nothing; Yes sends the lock line.
    const QString efuse_line = page_->lastKeyCommand();
    const QString question = "WARNING: After being programmed with an encryption lock, the efuse module could neither "
                             "be reprogrammed nor be read back. Do you want to continue?";
    EXPECT_EQ(Click("program_lock", QMessageBox::No), QStringList{question});
    ASSERT_EQ(last_boxes_.size(), 1u);
    EXPECT_EQ(last_boxes_[0].default_button, QMessageBox::No);
    EXPECT_EQ(page_->lastKeyCommand(), efuse_line);
    EXPECT_EQ(Click("program_lock", QMessageBox::Yes),
              QStringList({question, "SUCCESS: Success to program encrypt key lock."}));
    EXPECT_EQ(page_->lastKeyCommand(), "program_key_lock -chip \"TR7L40BG256B\" -cable 0");
    // Reads the dump and thereby disconnects, so it comes after the last command to this target.
    gui_efuse = target.Efuse();
  }
  {
    Target console(dir(), "tr7_4", "console", false);
    const auto r = Console("connect_cable -host_name 127.0.0.1:" + std::to_string(console.port()) +
                           "\nprogram_encrypt_key -chip TR7L40BG256B -key_exp ke.dat -cable 0 -spd 4\n"
                           "program_key_lock -chip TR7L40BG256B -cable 0\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    console_efuse = console.Efuse();
  }
  // Two empty dumps would compare equal, so the GUI's one is first shown to hold something.
  EXPECT_FALSE(gui_efuse.empty());
  EXPECT_EQ(gui_efuse, console_efuse);
}

TEST_F(EncryptPage, DownloadOnProbehostAndOnlyItsOwnResult) {
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  qn_test::WriteFile(dir() / "k.dat", kAes128 + "\n");
  // The braces keep "e 1.bit" one Tcl word; the blank in the name then tests the quoting in the
  // page's download command.
  ASSERT_EQ(Console("aes_encrypt -key_file k.dat -key_exp ke.dat -plain_bit tr7.bit -encrypt_bit {e 1.bit}\n").exit_code,
            0);
  const std::string target_file = (dir() / "e 1.bit").string();
  std::string gui_flash, console_flash;
  {
    Target target(dir(), "tr7_4", "gui");
    // No cable listed when the page was opened: no command.
    Open(-1);
    W<QTabWidget>("encrypt_tabs")->setCurrentIndex(1);
    W<QLabel>("encrypt_status")->setText("kept");
    EXPECT_EQ(Click("download"), QStringList{"WARNING: Please specify the encrypt bit file !"});
    EXPECT_EQ(W<QLabel>("encrypt_status")->text(), "kept");
    Set("target_bit", target_file);
    // The serial of the worker's last job is read before the click. If it is unchanged afterwards,
    // nothing was handed to the worker, even though no box was shown.
    const quint64 serial = gui::DownloadThread::instance()->lastJobSerial();
    EXPECT_TRUE(Click("download").isEmpty());
    EXPECT_EQ(W<QLabel>("encrypt_status")->text(), "<font color=red>cable -1: unkonwn cable id -1</font>");
    EXPECT_TRUE(page_->lastDownloadCommand().isEmpty());
    EXPECT_EQ(gui::DownloadThread::instance()->lastJobSerial(), serial);
    Shot("encrypt_cable_unknown");
    // Both automatic steps, the first failing: no lock, no download.
    Open(0);
    W<QTabWidget>("encrypt_tabs")->setCurrentIndex(1);
    Set("target_bit", "  " + target_file);
    W<QCheckBox>("auto_efuse")->setChecked(true);
    W<QCheckBox>("auto_lock")->setChecked(true);
    // The key step fails first, for want of an expanded key file. The empty last commands show
    // that neither the lock nor the download was tried after it.
    EXPECT_EQ(Click("download"), QStringList{"WARNING: Please specify the file of key exp!"});
    EXPECT_TRUE(page_->lastKeyCommand().isEmpty());
    EXPECT_TRUE(page_->lastDownloadCommand().isEmpty());
    W<QCheckBox>("auto_efuse")->setChecked(false);
    W<QCheckBox>("auto_lock")->setChecked(false);

    // The download.
    QTest::mouseClick(W<QPushButton>("download"), Qt::LeftButton);
    EXPECT_EQ(page_->lastDownloadCommand().toStdString(),
              "download -bit " + QuotedTclWord(target_file) + " -mode program_spi -v -spd 4 -cable 0");
    EXPECT_FALSE(page_->isEnabled());
    EXPECT_FALSE(W<QPushButton>("download")->isEnabled());
    EXPECT_FALSE(page_->isDownloadIdle());
    Shot("encrypt_downloading");
    // Another sender's result, within the start delay: nothing changes.
    emit gui::DownloadThread::instance()->sigJobResult(gui::DownloadThread::instance()->lastJobSerial() + 100, 5000,
                                                       "TCL_OK");
    dl_test::Spin(200);
    EXPECT_FALSE(page_->isEnabled());
    EXPECT_FALSE(page_->isDownloadIdle());
    ASSERT_TRUE(SpinUntil([&] { return page_->isDownloadIdle(); }, 120000));
    dl_test::Spin(100);
    EXPECT_TRUE(page_->isEnabled());
    EXPECT_TRUE(W<QPushButton>("download")->isEnabled());
    EXPECT_EQ(W<QLabel>("encrypt_status")->text(), "download finished");
    EXPECT_EQ(W<QProgressBar>("encrypt_progress")->value(), 100);
    Shot("encrypt_download_finished");
    EXPECT_EQ(GetScriptHistory().back(), page_->lastDownloadCommand().toStdString());
    // A result that arrives while the page is idle changes nothing.
    page_->ReceiveResultFromDownloadThread(5000, "TCL_ERROR");
    // The page is called directly with an error after its job has ended; the status has to keep
    // the finished text.
    EXPECT_EQ(W<QLabel>("encrypt_status")->text(), "download finished");
    gui_flash = target.Flash();
  }
  {
    Target console(dir(), "tr7_4", "console", false);
    const auto r = Console("connect_cable -host_name 127.0.0.1:" + std::to_string(console.port()) +
                           "\ndownload -bit {e 1.bit} -mode program_spi -v -spd 4 -cable 0\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    console_flash = console.Flash();
  }
  ASSERT_FALSE(gui_flash.empty());
  EXPECT_EQ(FirstDifference(gui_flash, console_flash), "equal");
  const std::string file = Image(target_file);
  // Two erased flashes would also compare equal, so the dump must hold something other than 0xFF.
  EXPECT_TRUE(gui_flash != std::string(gui_flash.size(), '\xFF'));
  EXPECT_GT(file.size(), 1000u);
}

// A download that programs the key (and the lock) first asks once, naming
// what it burns, No the default: No burns and downloads nothing; Yes burns
// the key and the lock as the console's commands do, then downloads.
TEST_F(EncryptPage, AutomaticKeyProgrammingAsksBeforeTheDownload) {
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  qn_test::WriteFile(dir() / "k.dat", kAes128 + "\n");
  ASSERT_EQ(Console("aes_encrypt -key_file k.dat -key_exp ke.dat -plain_bit tr7.bit -encrypt_bit e.bit\n").exit_code, 0);
  std::string gui_efuse, console_efuse;
  {
    Target target(dir(), "tr7_4", "gui");
    Open(0);
    W<QTabWidget>("encrypt_tabs")->setCurrentIndex(1);
    Set("target_bit", dir() / "e.bit");
    page_->getEncryptBitFileDevice();
    Set("key_exp_path", dir() / "ke.dat");
    W<QCheckBox>("auto_efuse")->setChecked(true);
    struct Case {
      bool lock;
      QString question;
    };
    // First the key alone, then the key with the lock, so that the question has to follow the
    // boxes. Both are refused, which leaves the target unburnt for the accepted run below.
    for (const Case& c : {Case{false, kKeyQuestion}, Case{true, kKeyAndLockQuestion}}) {
      // setChecked does not emit clicked(), so the lock question that a user's click on this box
      // raises does not appear here, where no watcher is in place to answer it.
      W<QCheckBox>("auto_lock")->setChecked(c.lock);
      EXPECT_EQ(Click("download", QMessageBox::No), QStringList{c.question});
      ASSERT_EQ(last_boxes_.size(), 1u);
      EXPECT_EQ(last_boxes_[0].id, "encrypt_key_confirm");
      EXPECT_EQ(last_boxes_[0].default_button, QMessageBox::No);
      EXPECT_TRUE(page_->lastKeyCommand().isEmpty());
      EXPECT_TRUE(page_->lastDownloadCommand().isEmpty());
      EXPECT_TRUE(page_->isDownloadIdle());
      EXPECT_FALSE(target.Burnt());
    }
    Shot("encrypt_auto_key_asked");
    // The one question covers both burns, and no success box follows, unlike with the
    // "program_efuse" and "program_lock" buttons.
    EXPECT_EQ(Click("download", QMessageBox::Yes), QStringList{kKeyAndLockQuestion});
    // The lock runs after the key and so is the last key command. That the key was burnt as well
    // is shown by comparing the eFuse dumps below.
    EXPECT_EQ(page_->lastKeyCommand(), "program_key_lock -chip \"TR7L40BG256B\" -cable 0");
    EXPECT_FALSE(page_->lastDownloadCommand().isEmpty());
    ASSERT_TRUE(SpinUntil([&] { return page_->isDownloadIdle(); }, 120000));
    EXPECT_TRUE(target.Burnt());
    gui_efuse = target.Efuse();
  }
  {
    Target console(dir(), "tr7_4", "console", false);
    const auto r = Console("connect_cable -host_name 127.0.0.1:" + std::to_string(console.port()) +
                           "\nprogram_encrypt_key -chip TR7L40BG256B -key_exp ke.dat -cable 0 -spd 4\n"
                           "program_key_lock -chip TR7L40BG256B -cable 0\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    console_efuse = console.Efuse();
  }
  EXPECT_FALSE(gui_efuse.empty());
  EXPECT_EQ(gui_efuse, console_efuse);
}

// The file rows' dialogs: the extension each adds, and what a cancel does.
TEST_F(EncryptPage, FileDialogsOfTheRows) {
  Open();
  struct Case {
    const char* button;
    const char* field;
    std::string answer;  // empty: cancelled
    QString filter;
    std::string result;  // the field afterwards ("kept" when unchanged)
  };
  const std::string d = dir().string() + "/";
  // The suffix is compared with its case, so "exp.DAT" becomes "exp.DAT.dat", and the chosen
  // filter decides between .bas and .bit. A cancel keeps the text of the expanded key and SVF rows
  // but empties the bit, bin and offline rows.
  const Case cases[] = {
      {"key_exp_save", "key_exp_file", d + "exp", "", d + "exp.dat"},
      {"key_exp_save", "key_exp_file", d + "exp.DAT", "", d + "exp.DAT.dat"},
      {"key_exp_save", "key_exp_file", "", "", "kept"},
      {"encrypt_bit_save", "encrypt_bit_file", d + "out", "bas file(*.bas)", d + "out.bas"},
      {"encrypt_bit_save", "encrypt_bit_file", d + "out", "bit file(*.bit)", d + "out.bit"},
      {"encrypt_bit_save", "encrypt_bit_file", "", "", ""},
      {"encrypt_bin_save", "encrypt_bin_file", d + "e.bin", "", d + "e.bin"},
      {"encrypt_bin_save", "encrypt_bin_file", "", "", ""},
      {"offline_bin_save", "offline_bin", d + "o.bin", "", d + "o.bin"},
      {"offline_bin_save", "offline_bin", "", "", ""},
      {"key_svf_save", "key_svf_file", d + "k", "", d + "k.svf"},
      {"key_svf_save", "key_svf_file", "", "", "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.answer);
    Set(c.field, std::string("kept"));
    AnswerFileDialog(QString::fromStdString(c.answer), c.filter);
    QTest::mouseClick(W<QPushButton>(c.button), Qt::LeftButton);
    EXPECT_EQ(Text(c.field).toStdString(), c.result);
  }
  // The source row identifies what it was given.
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  // Choosing through the dialog identifies the file by itself, without the explicit call needed
  // after Set.
  AnswerFileDialog(QString::fromStdString((dir() / "tr7.bit").string()));
  QTest::mouseClick(W<QPushButton>("source_browse"), Qt::LeftButton);
  EXPECT_EQ(Text("gen_device"), "TR7L40BG256B");
  W<QTabWidget>("encrypt_tabs")->setCurrentIndex(1);
  AnswerFileDialog(QString::fromStdString((dir() / "tr7.bit").string()));
  QTest::mouseClick(W<QPushButton>("target_browse"), Qt::LeftButton);
  EXPECT_EQ(Text("program_device"), "TR7L40BG256B");
  Shot("encrypt_target_chosen");
}

// While the worker runs another window's job, the page hands it nothing.
TEST_F(EncryptPage, BusyWorkerRefusesGenerationAndDownload) {
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  qn_test::WriteFile(dir() / "k.dat", kAes128 + "\n");
  Target target(dir(), "tr7_4", "gui");
  Open();
  Set("source_bit", dir() / "tr7.bit");
  page_->CheckSourceEncryptFiles();
  Set("key_file", dir() / "k.dat");
  Set("key_exp_file", dir() / "ke.dat");
  Set("encrypt_bit_file", dir() / "e.bit");
  Set("target_bit", dir() / "tr7.bit");
  gui::DownloadThread* worker = gui::DownloadThread::instance();
  // The delay keeps the job pending for 1.5 seconds, long enough for both clicks below, each of
  // which takes at least 150 ms.
  worker->setDelay(1500);
  worker->slotReceiversCmdsFromDownload({"5000", "expr 1"});
  worker->start();
  ASSERT_TRUE(SpinUntil([&] { return worker->busy(); }));
  // Read once the other job counts as running. An equal serial after both clicks means that
  // neither was queued behind it.
  const quint64 serial = worker->lastJobSerial();
  EXPECT_EQ(Click("generate"), QStringList{"WARNING: Scrivet is running, please wait!"});
  EXPECT_TRUE(page_->lastGenerateCommand().isEmpty());
  W<QTabWidget>("encrypt_tabs")->setCurrentIndex(1);
  EXPECT_EQ(Click("download"), QStringList{"WARNING: Scrivet is running, please wait!"});
  EXPECT_TRUE(page_->lastDownloadCommand().isEmpty());
  EXPECT_EQ(worker->lastJobSerial(), serial);
  // The other job's result leaves the page as it was.
  ASSERT_TRUE(SpinUntil([&] { return !worker->busy(); }, 10000));
  // busy() can turn false before the thread has ended. Waiting for it and then handling events
  // delivers its result, so the checks below see the page after that result has gone by.
  worker->wait();
  dl_test::Spin(100);
  EXPECT_TRUE(page_->isEnabled());
  EXPECT_TRUE(page_->isDownloadIdle());
  EXPECT_TRUE(W<QLabel>("encrypt_status")->text().isEmpty());
}

TEST_F(EncryptPage, EnableRulesAndProgressPolling) {
  Open();
  auto* tabs = W<QTabWidget>("encrypt_tabs");
  auto* efuse_button = W<QPushButton>("program_efuse");
  auto* lock_button = W<QPushButton>("program_lock");
  tabs->setCurrentIndex(1);
  // The lock question: No unchecks the box and enables the button again.
  {
    // click() acts as the user does and raises the question, so a watcher has to be in place
    // around it. The id here is that of the lock box, not that of the burn question.
    BoxWatcher boxes(QMessageBox::No);
    W<QCheckBox>("auto_lock")->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].id, "encrypt_lock_confirm");
    EXPECT_EQ(boxes.boxes[0].default_button, QMessageBox::No);
  }
  EXPECT_FALSE(W<QCheckBox>("auto_lock")->isChecked());
  EXPECT_TRUE(lock_button->isEnabled());
  {
    BoxWatcher boxes(QMessageBox::Yes);
    W<QCheckBox>("auto_lock")->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
  }
  EXPECT_TRUE(W<QCheckBox>("auto_lock")->isChecked());
  EXPECT_FALSE(lock_button->isEnabled());
  W<QCheckBox>("auto_efuse")->click();
  EXPECT_FALSE(efuse_button->isEnabled());
  // Whatever was done to the button, the tab switch applies the rule.
  efuse_button->setEnabled(true);
  tabs->setCurrentIndex(0);
  tabs->setCurrentIndex(1);
  EXPECT_FALSE(efuse_button->isEnabled());
  EXPECT_FALSE(lock_button->isEnabled());
  EXPECT_TRUE(W<QPushButton>("download")->isEnabled());
  Shot("encrypt_auto_options");
  W<QCheckBox>("auto_efuse")->click();
  EXPECT_TRUE(efuse_button->isEnabled());

  // Polling: 0, 37, 98 show; 99 stops the timer and leaves the bar.
  auto* bar = W<QProgressBar>("encrypt_progress");
  page_->InitEncryptProgVar();
  // The poll is called by hand instead of waiting for the timer, so each value is known to have
  // been read before the bar is checked.
  for (int v : {0, 37, 98}) {
    setProgressValue(SharedProgress(), v);
    page_->UpdateDownloadProgValue();
    EXPECT_EQ(bar->value(), v);
  }
  setProgressValue(SharedProgress(), 99);
  page_->UpdateDownloadProgValue();
  EXPECT_EQ(bar->value(), 98);
  // The progress value is shared beyond this page, so it goes back to 0 for whatever runs next.
  setProgressValue(SharedProgress(), 0);
}

TEST_F(EncryptPage, SettingsKeepPathsAndTheMode) {
  ASSERT_TRUE(SimBit(dir() / "tr7.bit", "tr7_4"));
  qn_test::WriteFile(dir() / "nw.bit", NwBit("NW2A400", "NW2A400FBG900"));
  Open();
  Set("source_bit", dir() / "nw.bit");
  page_->CheckSourceEncryptFiles();
  W<QComboBox>("encrypt_mode")->setCurrentText("SM4");
  Set("key_file", std::string("k.dat"));
  Set("key_exp_file", std::string("ke.dat"));
  Set("encrypt_bit_file", std::string("e.bit"));
  Set("encrypt_bin_file", std::string("e.bin"));
  Set("offline_bin", std::string("o.bin"));
  Set("key_exp_path", std::string(" kp.dat"));
  // Both file fields of the programming tab get blanks because they are stored differently: the
  // target is trimmed to "t.bit", while " kp.dat" above keeps its leading blank.
  Set("target_bit", std::string("  t.bit "));
  Set("hkey_file", std::string("h.dat"));
  Set("key_svf_file", std::string("s.svf"));
  // Closing is what writes the settings; the page object itself stays until the next Open.
  page_->close();
  EXPECT_FALSE(page_->isVisible());
  gui::IniSettings s(dl_gui::kEncryptSettingsGroup);
  EXPECT_EQ(s.value("encrypt_mode").toString(), "SM4");
  EXPECT_EQ(s.value("key_file").toString(), "k.dat");
  // Some keys differ from the names of the fields: "key_exp_file" is stored as
  // "key_exp_file_save", "encrypt_bit_file" as "encrypt_bit" and "target_bit" as
  // "encrypt_bit_browse". Renaming a key would lose the users' stored values.
  EXPECT_EQ(s.value("key_exp_file_save").toString(), "ke.dat");
  EXPECT_EQ(s.value("source_bit").toString().toStdString(), (dir() / "nw.bit").string());
  EXPECT_EQ(s.value("encrypt_bit").toString(), "e.bit");
  EXPECT_EQ(s.value("encrypt_bin").toString(), "e.bin");
  EXPECT_EQ(s.value("Offline_bin").toString(), "o.bin");
  EXPECT_EQ(s.value("key_exp_file_browse").toString(), " kp.dat");
  EXPECT_EQ(s.value("encrypt_bit_browse").toString(), "t.bit");
  EXPECT_FALSE(s.values().contains("hkey_file"));
  // The exact count also shows that the key SVF path, like the HKey file, is not stored.
  EXPECT_EQ(s.values().size(), 9);

  // The next page: the fields and the mode of an NW2 source come back.
  Open();
  EXPECT_EQ(Text("key_file"), "k.dat");
  EXPECT_EQ(Text("target_bit"), "t.bit");
  EXPECT_TRUE(Text("hkey_file").isEmpty());
  EXPECT_TRUE(Text("key_svf_file").isEmpty());
  EXPECT_EQ(W<QComboBox>("encrypt_mode")->currentText(), "SM4");
  EXPECT_EQ(Text("gen_device"), "NW2A400FBG900");
  Shot("encrypt_restored");
  // A TR source: the stored SM4 is not among its modes.
  page_->close();
  // Edited after the page has closed, because closing writes the settings and would replace the
  // new source.
  gui::IniSettings t(dl_gui::kEncryptSettingsGroup);
  t.setValue("source_bit", QString::fromStdString((dir() / "tr7.bit").string()));
  t.save();
  Open();
  EXPECT_EQ(page_->modeList(), QStringList{"AES128"});
  // The stored SM4 is dropped without a message, and the first mode of the list stays chosen.
  EXPECT_EQ(W<QComboBox>("encrypt_mode")->currentText(), "AES128");
}

TEST_F(EncryptPage, DownloadWindowShowsOnePageWithTheCableOfItsFirstOpening) {
  dl_test::DemoServer server(dir());
  ASSERT_TRUE(server.listening());
  // The window deletes itself after it is closed, so a QPointer is used to see it go; a plain
  // pointer would dangle.
  QPointer<dl_gui::DownloadGui> window = new dl_gui::DownloadGui("", "", "", "hd text", "");
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // The device box is filled some time after the window appears, and the page takes its cable
  // index from there, so the action waits for an entry.
  SpinUntil([&] { return !window->findChild<QComboBox*>("device_box")->currentText().isEmpty(); });
  window->findChild<QAction*>("Encrypt")->trigger();
  dl_gui::EncryptWidget* first = nullptr;
  // The page is a window of its own, so it is looked for among the top-level widgets.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<dl_gui::EncryptWidget*>(w)) first = p;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->cableIndex(), 0);
  QPointer<dl_gui::EncryptWidget> alive(first);
  first->close();
  // The page was closed, which just hides it. A second entry is then chosen, and opening again
  // must show the same page with cable 0 instead of making a new one for cable 1.
  window->findChild<QComboBox*>("device_box")->addItem("1:other");
  window->findChild<QComboBox*>("device_box")->setCurrentIndex(1);
  QMetaObject::invokeMethod(window, "Encrypt");
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->cableIndex(), 0);
  int pages = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) pages += qobject_cast<dl_gui::EncryptWidget*>(w) != nullptr;
  EXPECT_EQ(pages, 1);
  qn_test::SaveScreen(first, "encrypt_from_window");
  window->close();
  SpinUntil([&] { return window.isNull(); });
  // The page goes with the download window; a page left alive here would outlive the window that
  // opened it.
  EXPECT_TRUE(alive.isNull());
}

}  // namespace

namespace {

// The program's own window module: a GUI script opens the page from the
// download window, picks a key file through the scripted dialog and reads
// the Key number field back; the log, the settings and the answer hold
// the mask, not the key.
TEST_F(EncryptPage, ProgramScriptReadsTheMaskedKeyNumber) {
  dl_test::DemoServer server(dir());
  ASSERT_TRUE(server.listening());
  qn_test::WriteFile(dir() / "k.dat", kAes256 + "\n");
  // The first read starts kn.txt anew and the second adds to it, so the file ends up with both the
  // masked number and the file's path. The page is closed before the program's window, which
  // writes the settings examined below.
  qn_test::WriteFile(dir() / "s.tcl",
                     "trigger_action -id \"Encrypt\" -check false\n"
                     "click_button -id \"key_browse\" -file \"dat file(*.dat):k.dat\"\n"
                     "get_lineedit_text -id \"key_number\" -file kn.txt -new true\n"
                     "get_lineedit_text -id \"key_file\" -file kn.txt -new false\n"
                     "close_window -id \"EncryptWidget\"\n"
                     "close_window -id \"Scrivet\"\n");
  qn_test::RunOptions opts;
  opts.cwd = dir();
  // HOME leads the program's settings into the test folder, where the default settings path read
  // below has to find them.
  opts.env["HOME"] = dir().string();
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.timeout_ms = 120000;
  const auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"),
                                     {"-log", "g.log", "-download", "-run_tcl", "s.tcl"}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string answers = qn_test::ReadFile(dir() / "kn.txt");
  // 64 asterisks, one for each digit of the AES-256 key: the length shows, the digits do not.
  EXPECT_NE(answers.find(std::string(64, '*')), std::string::npos) << answers;
  EXPECT_NE(answers.find("k.dat"), std::string::npos) << answers;
  const std::string settings = qn_test::ReadFile(gui::IniSettings::defaultFilePath().toStdString());
  // Proves that the page stored its group in this file, so the zero count below is not that of a
  // file it did not touch.
  EXPECT_NE(settings.find("gui-download-encrypt"), std::string::npos) << settings;
  // The program's own output is searched together with its files, as a key echoed to the terminal
  // would be just as exposed.
  for (const std::string& text : {answers, settings, qn_test::ReadFile(dir() / "g.log"), r.out + r.err})
    EXPECT_EQ(KeyCount(text, kAes256), 0);
}

}  // namespace
