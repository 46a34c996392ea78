// The download window's dual-boot tools under Xvfb: the bin merge of the
// dual-boot cells (DualBootModeMergeBinFiles) on probehost's QV3 part, its
// jump block against the image the console's merge_dualboot_bit writes,
// and the dual-boot merge tool, whose merge_dualboot_bit line must equal
// the console's and run nothing a file's header holds.  Screens of every
// checked state are saved under <build>/gui-screens/.
#include <tcl.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "commands/command_handlers.h"
#include "config/svf/progress.h"
#include "download/download_gui.h"
#include "download/download_widgets.h"
#include "download/dualboot_bin_merge.h"
#include "download/dualboot_merge_dialog.h"
#include "download_gui_fixture.h"
#include "gui/download_thread.h"
#include "log/log.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"
#include "ui/tcl_word.h"

namespace {

using dl_test::BoxWatcher;
using dl_test::SpinUntil;
namespace fs = std::filesystem;

// Answers each file dialog that shows with the next name of the list (an
// empty name cancels it).
class FileAnswers {
 public:
  // A modal dialog holds the test inside its own event loop, where a timer still fires, so polling
  // can answer it from there. Create the object before the step that opens the dialog, and keep it
  // alive until the dialog is gone.
  explicit FileAnswers(QStringList names) : names_(std::move(names)) {
    timer_.setInterval(30);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  // Counts the dialogs met, cancelled ones included, so a test can also prove that none appeared.
  int shown = 0;
  QStringList captions;

 private:
  // Looks through the top-level widgets for a visible file dialog that has no answer yet, then
  // cancels it or fills in the next name and accepts it.
  void poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QFileDialog*>(w);
      // An answered dialog may still be visible at the next tick; without the mark it would be
      // answered twice and use up the name meant for the next one.
      if (!d || !d->isVisible() || d->property("qn_answered").toBool()) continue;
      d->setProperty("qn_answered", true);
      ++shown;
      captions << d->windowTitle();
      // A dialog beyond the end of the list is cancelled too, so an unexpected one can't hang the
      // test; it still shows up in the count.
      const QString name = names_.isEmpty() ? QString() : names_.takeFirst();
      if (name.isEmpty()) {
        d->reject();
        continue;
      }
      // The name typed into the dialog's name field, as a user would; the
      // replace question of an existing name is taken as Yes.
      d->setOption(QFileDialog::DontConfirmOverwrite);
      // The field gets the bare file name, so the dialog has to stand in the right folder first.
      d->setDirectory(QFileInfo(name).absolutePath());
      // fileNameEdit is the field's name in Qt's own dialog; where it is not found, selectFile
      // sets the name instead.
      if (auto* e = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        e->setText(QFileInfo(name).fileName());
      else
        d->selectFile(name);
      // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
      // file dialog's version still runs and checks the name.
      static_cast<QDialog*>(d)->accept();  // QFileDialog's own accept()
    }
  }
  // Answers still to give, taken from the front.
  QStringList names_;
  QTimer timer_;
};

// Holds a private home folder and at most one download window, and offers the console program as
// the reference that the window's results are compared with.
class DualBootTools : public qn_test::WindowTest {
 protected:
  DualBootTools() : WindowTest({.progress_bar_off = true, .download_debug_off = true}) {}
  // The window has to go before the base class takes down what it set up. In tests that never call
  // Open, window_ is null here.
  void TearDown() override {
    CloseAfterJob(window_);
    WindowTest::TearDown();
  }
  // Call it once per test: a second call would overwrite window_, and TearDown would no longer
  // reach the first window.
  dl_gui::DownloadGui* Open() {
    window_ = new dl_gui::DownloadGui("", "", "", "", "");
    qn_test::ShowExposed(window_, 1600, 900);
    dl_test::Spin(100);
    return window_;
  }
  // Finds a child by type and object name. A miss is recorded but doesn't stop the test, so the
  // null it returns must be checked before use wherever the control may be absent.
  template <class T>
  static T* Child(QWidget* w, const char* id) {
    T* c = w->findChild<T*>(QString::fromUtf8(id));
    EXPECT_NE(c, nullptr) << id;
    return c;
  }
  // The console program run on `lines` in the test folder.
  qn_test::RunResult Console(const std::string& lines) { return dl_test::RunConsole(dir(), lines, {}, 120000); }
  fs::path dir() const { return home_.dir.path(); }
  // The 30 bytes of the jump block merge_dualboot_bit writes for a QV3 part
  // with the golden image at 0x100000 (its block sits at 0xD0000).
  std::string ConsoleJumpBlock() {
    // The local path hides the method of the same name, hence this->.
    const fs::path dir = this->dir();
    EXPECT_TRUE(dl_test::SimBit(dir / "q1.bit"));
    EXPECT_TRUE(dl_test::SimBit(dir / "q2.bit"));
    const auto r = Console("merge_dualboot_bit -bit1 q1.bit -bit2 q2.bit -bin console.bin -start_addr 0x100000\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string img = qn_test::ReadFile(dir / "console.bin");
    EXPECT_GE(img.size(), 0xD0000u + 30) << r.out;
    // EXPECT_GE above doesn't stop the function, and substr past the end would throw. A short
    // image therefore gives an empty string, which the caller catches by asserting 30 bytes.
    return img.size() >= 0xD0000 + 30 ? img.substr(0xD0000, 30) : std::string();
  }
  QString Q(const fs::path& p) const { return QString::fromStdString(p.string()); }

  dl_test::Home home_;
  // Turns null by itself when the window is deleted, so TearDown never sees a dangling pointer.
  QPointer<dl_gui::DownloadGui> window_;
};

// The i >> 8 term makes neighbouring blocks of 256 bytes differ, which 13 * i alone would not:
// with seed 3, byte 0 is 3, byte 1 is 16 and byte 256 is 4.
std::string Pattern(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13 + (i >> 8));
  return s;
}

// Quotes each word as a Tcl list element and joins them with one blank, so brackets, dollars and
// blanks in a file name stay plain text when Tcl reads the line. The result serves both as the
// expected history entry and as console input.
std::string TclLine(const QStringList& words) {
  std::string line;
  for (const QString& w : words) line += (line.empty() ? "" : " ") + ListQuotedTclWord(w.toStdString());
  return line;
}

// Merges two default files through the window and checks the image region by region. The jump
// block must equal the one the console wrote, although the console puts it at 0xD0000 and the
// window at 0xC0000.
TEST_F(DualBootTools, BinMergeOfTheDualBootCells) {
  // The server has to listen before the window opens, because the device box is read right after
  // Open().
  dl_test::DemoServer server(dir());
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(dir() / "demo.bit"));
  const std::string console_jump = ConsoleJumpBlock();
  // Stops here if the console gave no block, as the comparisons below would then mean nothing.
  ASSERT_EQ(console_jump.size(), 30u);

  // A default bin with a text header, one of exactly 0xC0000 bytes, a golden.
  const std::string content = Pattern(0x5000, 3);
  qn_test::WriteFile(dir() / "default.bin", "# Device: QV3X20BG256\n#Note: header\n\n" + content);
  qn_test::WriteFile(dir() / "full.bin", Pattern(0xC0000, 5));
  const std::string golden = Pattern(0x6100, 9);
  fs::create_directories(dir() / "a b");
  // The folder has a blank and the name has brackets, so the golden path must come through the
  // cells unchanged.
  qn_test::WriteFile(dir() / "a b" / "golden [1].bin", golden);

  auto* w = Open();
  ASSERT_EQ(Child<QComboBox>(w, "device_box")->currentText(), "0:QV3A20");
  w->addChosenFiles({Q(dir() / "demo.bit")});
  auto* mode = Child<QComboBox>(w, "mode_box");
  // Looked up first, so that a missing mode fails here and not later as a hidden address field.
  ASSERT_GE(mode->findText("DUAL_BOOT"), 0);
  mode->setCurrentText("DUAL_BOOT");
  dl_test::Spin(50);
  auto* spin = Child<dl_gui::HexSpinBox>(w, "start_addr_spin");
  ASSERT_NE(spin, nullptr);
  ASSERT_TRUE(w->isParameterShown(spin));
  // The spin box stores a number, so the text is converted by its own parser, and reading it back
  // checks the hex form that the merge will get.
  spin->setValue(spin->valueFromText("0x100000"));
  ASSERT_EQ(spin->text(), "0x100000");
  auto* def_box = Child<QComboBox>(w, "default_bit_box");
  auto* gold_box = Child<QComboBox>(w, "golden_bit_box");
  gold_box->setEditText(Q(dir() / "a b" / "golden [1].bin"));
  qn_test::SaveScreen(w, "dualboot_bin_cells");

  // The first answer has no extension and must gain .bin; the second already ends in .bin and must
  // not gain another.
  struct Case {
    const char* default_file;
    const char* answer;  // the name typed in the save dialog
    const char* output;  // the file written
    std::string head;    // the image's first bytes
  };
  const Case cases[] = {
      {"default.bin", "image", "image.bin", content},
      {"full.bin", "full image.bin", "full image.bin", Pattern(0xC0000, 5)},
  };
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.default_file);
    def_box->setEditText(Q(dir() / c.default_file));
    // Both watchers must exist before the slot is invoked, since the save dialog and the message
    // box may open and close inside that call.
    BoxWatcher boxes;
    FileAnswers files({Q(dir() / c.answer)});
    QMetaObject::invokeMethod(w, "DualBootModeMergeBinFiles");
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }));
    // Lets the message box close fully, so it doesn't block the window for the next case.
    SpinUntil([&] { return QApplication::activeModalWidget() == nullptr; });
    EXPECT_EQ(files.shown, 1);
    EXPECT_EQ(files.captions.value(0), "Saved bin file");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].id, "dualboot_bin_message");
    EXPECT_EQ(boxes.boxes[0].title, "SUCCESS");
    EXPECT_EQ(boxes.boxes[0].text, QString("Generate %1 successfully!!!").arg(Q(dir() / c.output)));
    const std::string img = qn_test::ReadFile(dir() / c.output);
    // The golden starts at 0x100000 and is 0x6100 bytes long, so the image is 0x106100 bytes.
    ASSERT_EQ(img.size(), 0x100000u + golden.size());
    EXPECT_EQ(img.substr(0, c.head.size()), c.head);
    // For default.bin, 0x5000 bytes of content leave 0xBB000 bytes of 0xFF; the header must not be
    // counted. For full.bin nothing is left to fill.
    EXPECT_EQ(img.substr(c.head.size(), 0xC0000 - c.head.size()), std::string(0xC0000 - c.head.size(), '\xFF'));
    EXPECT_EQ(img.substr(0xC0000, 30), console_jump);
    // 0x40000 - 30 = 262114 filling bytes lie between the jump block and the golden.
    EXPECT_EQ(img.substr(0xC0000 + 30, 0x100000 - 0xC0000 - 30), std::string(0x100000 - 0xC0000 - 30, '\xFF'));
    EXPECT_EQ(img.substr(0x100000), golden);
    qn_test::SaveScreen(w, "dualboot_bin_done" + std::to_string(++shot));
  }
  // The acceptance bytes, spelled out.
  EXPECT_EQ(console_jump, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xCC\x55\xAA\x33\xC9\x00\x00\x06\x03\x10\x00"
                                      "\x00\x2E\xCD\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                                      30));

  // A cancelled save dialog writes nothing and shows nothing.
  {
    def_box->setEditText(Q(dir() / "default.bin"));
    BoxWatcher boxes;
    FileAnswers files({QString()});
    QMetaObject::invokeMethod(w, "DualBootModeMergeBinFiles");
    ASSERT_TRUE(SpinUntil([&] { return files.shown == 1; }));
    // That no box appears can't be waited for, so a late one gets 200 ms to show itself.
    dl_test::Spin(200);
    EXPECT_TRUE(boxes.boxes.empty());
  }
}

// Drives the merge with the address as text, without a device or a mode, and expects exactly one
// box per refusal while the files on disk keep their bytes.
TEST_F(DualBootTools, BinMergeRefusals) {
  qn_test::WriteFile(dir() / "d.bin", Pattern(0x100, 1));
  qn_test::WriteFile(dir() / "big.bin", "#h\n\n" + Pattern(0xC0001, 1));
  qn_test::WriteFile(dir() / "g.bin", Pattern(0x100, 2));
  qn_test::WriteFile(dir() / "d.bit", Pattern(0x100, 3));
  qn_test::WriteFile(dir() / "out.bin", "old");
  auto* w = Open();
  struct Case {
    const char* addr;
    const char* def;
    const char* gold;
    const char* answer;  // save dialog answer; empty: the dialog must not show
    const char* title;
    QString text;
  };
  const QString out = Q(dir() / "out.bin");
  // The first five rows fail before a name is asked for; the last three fail after the save
  // dialog, while the image is made. The empty address reads as 0 and so counts as too low, and
  // 0x0C0010 leaves 16 bytes where 30 are needed.
  const Case cases[] = {
      {"0x0C0000", "d.bin", "g.bin", "", "WARNING",
       "Golden bin's start address can not be less than 0x0C0000,please check ..."},
      {"", "d.bin", "g.bin", "", "WARNING", "Golden bin's start address can not be less than 0x0C0000,please check ..."},
      {"0x100000", "d.bit", "g.bin", "", "WARNING",
       "It does not support bit files merge,please reselect default file or golden file."},
      {"0x100000", "big.bin", "g.bin", "", "WARNING",
       "Default bin's size is more than 0x0C0000,\nit can not merge bins,please check ..."},
      {"0x0C0010", "d.bin", "g.bin", "", "WARNING",
       "Golden bin's start address 0xC0010 leaves no room for the 30 bytes of jump commands at 0x0C0000,please check ..."},
      {"0x100000", "none.bin", "g.bin", "out.bin", "WARNING", "Open default bin file failed ..."},
      {"0x100000", "d.bin", "none.bin", "out.bin", "WARNING",
       QString("Failed to open file %1,No such file or directory").arg(Q(dir() / "none.bin"))},
      {"0x100000", "d.bin", "g.bin", "g.bin", "WARNING", "It encounters error when creating new bin file..."},
  };
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    BoxWatcher boxes;
    // A row that expects no dialog gets a cancelling answer: if one showed all the same, it would
    // close and the count below would report it.
    FileAnswers files({c.answer[0] ? Q(dir() / c.answer) : QString()});
    dl_gui::RunDualBootBinMerge(w, c.addr, Q(dir() / c.def), Q(dir() / c.gold));
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }));
    SpinUntil([&] { return QApplication::activeModalWidget() == nullptr; });
    EXPECT_EQ(files.shown, c.answer[0] ? 1 : 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, c.title);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    // Checked after each row because one row offers an existing out.bin, and the last names the
    // golden input itself as the output.
    EXPECT_EQ(qn_test::ReadFile(dir() / "out.bin"), "old");
    EXPECT_EQ(qn_test::ReadFile(dir() / "g.bin"), Pattern(0x100, 2));
    // The fifth row is the one at 0x0C0010, whose text is the longest to fit in the box.
    if (++shot == 5) qn_test::SaveScreen(w, "dualboot_bin_no_room");
  }
  EXPECT_NE(dl_test::ReadLog().find("GUI-9100 ERROR: Golden bin's start address 0xC0010 leaves no room"),
            std::string::npos)
      << dl_test::ReadLog();
  // Outside the dual-boot mode there is no golden-address box: refused.
  BoxWatcher boxes;
  QMetaObject::invokeMethod(w, "DualBootModeMergeBinFiles");
  ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.lastText(), "Golden bin's start address can not be less than 0x0C0000,please check ...");
}

// Takes the merge tool through empty fields, a good pair and a default with a command in its
// header. After each run the words it built are given to the console program, which must produce
// the same files or the same refusal.
TEST_F(DualBootTools, MergeToolRunsTheConsoleWords) {
  fs::create_directories(dir() / "my dir [x]");
  // Blanks, brackets, a dollar and braces all mean something to Tcl, so an unquoted word would be
  // split or substituted.
  const fs::path def = dir() / "my dir [x]" / "default $a.bit";
  const fs::path gold = dir() / "my dir [x]" / "golden {b}.bit";
  const fs::path evil = dir() / "evil.bit";
  ASSERT_TRUE(dl_test::SimBit(def));
  ASSERT_TRUE(dl_test::SimBit(gold));
  {
    // The default bitstream with "[exec touch pwn]" for its package.
    std::string bit = qn_test::ReadFile(def);
    // The assertion guards the replacement: if the header line were worded otherwise, the file
    // would stay ordinary and the second part would prove nothing. Were Tcl to evaluate the new
    // text, a file named pwn would appear in the working folder.
    const size_t at = bit.find("#Package: QV3X20BG256");
    ASSERT_NE(at, std::string::npos);
    bit.replace(at, std::string("#Package: QV3X20BG256").size(), "#Package: [exec touch pwn]");
    qn_test::WriteFile(evil, bit);
  }

  auto* w = Open();
  QAction* action = Child<QAction>(w, "Merge Dualboot Bit");
  action->trigger();
  dl_gui::DualBootMergeBit* tool = nullptr;
  // The tool is a window of its own, so it is looked for among the top-level widgets until it is
  // visible.
  ASSERT_TRUE(SpinUntil([&] {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->objectName() == "DualBootMergeBit" && t->isVisible()) tool = qobject_cast<dl_gui::DualBootMergeBit*>(t);
    return tool != nullptr;
  }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tool));
  EXPECT_EQ(tool->windowTitle(), "Merge Dualboot Bit Files");
  auto* device = Child<QLineEdit>(tool, "device");
  auto* def_field = Child<QLineEdit>(tool, "default_file");
  auto* gold_field = Child<QLineEdit>(tool, "Gold_file");
  auto* out_field = Child<QLineEdit>(tool, "merge_bit_file");
  // The box and the spin box share one role and swap visibility: the box serves devices with a
  // fixed list of addresses, the spin box those with a range. Before a default file is chosen the
  // box shows.
  auto* addr_box = Child<QComboBox>(tool, "Start Address");
  auto* spin = Child<dl_gui::HexSpinBox>(tool, "start_addr_spin");
  EXPECT_FALSE(device->isEnabled());
  EXPECT_TRUE(addr_box->isVisible());
  EXPECT_FALSE(spin->isVisible());
  qn_test::SaveScreen(tool, "dualboot_tool_new");

  // Empty fields, in the order of the tests.
  const struct {
    const char* def;
    const char* gold;
    const char* out;
    const char* text;
  } empty[] = {{"", "g", "o", "Please specify the file of default bit!"},
               {"d", "", "o", "Please specify the file of golden bit!"},
               {"d", "g", "", "Please specify the file of merge bit!"}};
  for (const auto& c : empty) {
    def_field->setText(c.def);
    gold_field->setText(c.gold);
    out_field->setText(c.out);
    BoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(tool, "generate"), Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.lastText(), c.text);
    EXPECT_EQ(boxes.boxes.back().title, "WARNING");
  }
  // The last row already left the output field empty, so all three names now come from the
  // dialogs.
  def_field->clear();
  gold_field->clear();

  // 1. A sound pair under a folder and names Tcl would read otherwise.
  {
    // The names are in the order of the three clicks below: default, golden, output. The output is
    // given without an extension.
    FileAnswers files({Q(def), Q(gold), Q(dir() / "my dir [x]" / "merged [2]")});
    BoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(tool, "&Browse..."), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(tool, "browse"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(tool, "save_as"), Qt::LeftButton);
    // Counted without waiting, as a click comes back only after its dialog has been answered.
    EXPECT_EQ(files.shown, 3);
    EXPECT_EQ(files.captions, (QStringList{"Select Default Bit File", "Select Golden Bit File", "Save as"}));
    EXPECT_TRUE(boxes.boxes.empty());
  }
  EXPECT_EQ(def_field->text(), Q(def));
  // Nobody typed the device; it was read from the header of the chosen default file, and it also
  // switches the address field to the range form.
  EXPECT_EQ(device->text(), "QV3X20BG256");
  EXPECT_EQ(gold_field->text(), Q(gold));
  EXPECT_EQ(out_field->text(), Q(dir() / "my dir [x]" / "merged [2].bin"));
  EXPECT_FALSE(addr_box->isVisible());
  ASSERT_TRUE(spin->isVisible());
  spin->setValue(spin->valueFromText("0x100000"));
  ASSERT_EQ(spin->text(), "0x100000");
  qn_test::SaveScreen(tool, "dualboot_tool_filled");
  {
    BoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(tool, "generate"), Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }));
    SpinUntil([&] { return QApplication::activeModalWidget() == nullptr; });
    EXPECT_EQ(boxes.boxes.back().id, "success_mesg");
    EXPECT_EQ(boxes.lastText(), QString("Generate %1 successfully!").arg(out_field->text()));
  }
  const QStringList words = tool->lastWords();
  // The words are compared unquoted, as a list. Later steps index into it: 6 is the output file
  // and 8 the device.
  EXPECT_EQ(words, (QStringList{"merge_dualboot_bit", "-bit1", Q(def), "-bit2", Q(gold), "-bin",
                                Q(dir() / "my dir [x]" / "merged [2].bin"), "-chip", "QV3X20BG256", "-start_addr",
                                "0x100000"}));
  const std::vector<std::string> history = GetScriptHistory();
  ASSERT_FALSE(history.empty());
  // The history must hold the quoted line, so that replaying it gives the same words again.
  EXPECT_EQ(history.back(), TclLine(words));
  {
    QStringList console = words;
    // Only the output name changes, so the console writes beside the tool's file and the two can
    // be compared.
    console[6] = Q(dir() / "console [2].bin");
    const auto r = Console(TclLine(console) + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string mine = qn_test::ReadFile(dir() / "my dir [x]" / "merged [2].bin");
    // Two unreadable files could compare as equal, so the tool's image must first prove to have
    // content.
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine, qn_test::ReadFile(dir() / "console [2].bin"));
    EXPECT_EQ(qn_test::ReadFile(dir() / "my dir [x]" / "merged [2].hex"), qn_test::ReadFile(dir() / "console [2].hex"));
  }

  // 2. A default whose header names "[exec touch pwn]" for its package: the
  // text reaches the command as the device word; nothing runs.
  {
    FileAnswers files({Q(evil), Q(gold)});
    BoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(tool, "&Browse..."), Qt::LeftButton);
    EXPECT_EQ(device->text(), "[exec touch pwn]");
    QTest::mouseClick(Child<QPushButton>(tool, "browse"), Qt::LeftButton);
    // The warning about the device comes after the golden file is chosen, and it leaves the fields
    // filled, so Generate can still be pressed below.
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.lastText(), "Merge bit files do not support [exec touch pwn] series devices.");
  }
  out_field->setText(Q(dir() / "evil out.bin"));
  qn_test::SaveScreen(tool, "dualboot_tool_evil_header");
  {
    BoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(tool, "generate"), Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }));
    SpinUntil([&] { return QApplication::activeModalWidget() == nullptr; });
    // The command does run this time and refuses the device itself; the tool reports that as a
    // failed merge and no output file appears.
    EXPECT_EQ(boxes.lastText(), QString("Failed to generate %1!").arg(Q(dir() / "evil out.bin")));
    EXPECT_EQ(boxes.boxes.back().title, "Warning");
  }
  // The header text arrives as one word in the device's place, with its blanks and brackets
  // intact.
  EXPECT_EQ(tool->lastWords().value(8), "[exec touch pwn]");
  EXPECT_FALSE(fs::exists(dir() / "pwn"));
  EXPECT_FALSE(fs::exists(dir() / "evil out.bin"));
  EXPECT_NE(dl_test::ReadLog().find("the chip type is not supported"), std::string::npos) << dl_test::ReadLog();
  {
    // The console, given the same words, refuses the same way.
    QStringList console = tool->lastWords();
    console[6] = Q(dir() / "console evil.bin");
    const auto r = Console(TclLine(console) + "\n");
    EXPECT_NE(r.out.find("PRG-8001 ERROR: MergeDualbootBit: the chip type is not supported"), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir() / "console evil.bin"));
    EXPECT_FALSE(fs::exists(dir() / "pwn"));
  }

  // The window keeps one tool: the action shows the same one again.
  tool->close();
  // `tool` is used again after close(), so closing must hide the tool and not delete it.
  action->trigger();
  dl_test::Spin(50);
  int tools = 0;
  // Hidden tools are counted as well, so a second one that was created but not shown would be
  // noticed.
  for (QWidget* t : QApplication::topLevelWidgets()) tools += t->objectName() == "DualBootMergeBit";
  EXPECT_EQ(tools, 1);
  EXPECT_TRUE(tool->isVisible());
  // The name entered before closing is still there, which a newly built tool would not have.
  EXPECT_EQ(out_field->text(), Q(dir() / "evil out.bin"));
}

// Sets the device directly, without any file, to watch the address field change between its forms.
TEST_F(DualBootTools, MergeToolAddressesOfTheDevice) {
  dl_gui::DualBootMergeBit tool("", nullptr);
  tool.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
  auto* box = Child<QComboBox>(&tool, "Start Address");
  auto* spin = Child<dl_gui::HexSpinBox>(&tool, "start_addr_spin");
  auto* generate = Child<QPushButton>(&tool, "generate");
  // Before any default file: the empty address box, Generate enabled.
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->count(), 0);
  EXPECT_FALSE(spin->isVisible());
  EXPECT_TRUE(generate->isEnabled());
  // A device with a plain list, then one with the range form; an empty
  // name changes nothing.
  tool.ChangeDevPkg("tr7_4");
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(spin->isVisible());
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_EQ(items, (QStringList{"0x061000", "0x080000"}));
  EXPECT_EQ(box->currentText(), "0x061000");
  // This device takes a range, so the spin box replaces the list and starts at 0x1010000.
  tool.ChangeDevPkg("nw2_400");
  EXPECT_FALSE(box->isVisible());
  EXPECT_TRUE(spin->isVisible());
  EXPECT_EQ(spin->text(), "0x1010000");
  // An empty name must keep both the form and the address, not fall back to the empty list of a
  // new tool.
  tool.ChangeDevPkg("");
  EXPECT_TRUE(spin->isVisible());
  EXPECT_EQ(spin->text(), "0x1010000");
  qn_test::SaveScreen(&tool, "dualboot_tool_range_form");
}

// Names typed into the tool's fields with real keys: a typed default file
// fills the device and the start addresses as a chosen one does; an output
// that is no .bin, a default file that cannot be read and an empty start
// address are refused, each with a box that says what is wanted, and no
// command runs.
TEST_F(DualBootTools, MergeToolTypedNamesAndRefusals) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  const fs::path def = dir() / "typed default.bit";
  const fs::path gold = dir() / "typed golden.bit";
  ASSERT_TRUE(dl_test::SimBit(def));
  ASSERT_TRUE(dl_test::SimBit(gold));
  dl_gui::DualBootMergeBit tool("", nullptr);
  qn_test::ShowExposed(&tool, 600, 300);
  auto* device = Child<QLineEdit>(&tool, "device");
  auto* def_field = Child<QLineEdit>(&tool, "default_file");
  auto* gold_field = Child<QLineEdit>(&tool, "Gold_file");
  auto* out_field = Child<QLineEdit>(&tool, "merge_bit_file");
  auto* spin = Child<dl_gui::HexSpinBox>(&tool, "start_addr_spin");
  auto* generate = Child<QPushButton>(&tool, "generate");
  // Clears the field, clicks into it for the focus, types, and leaves it with Tab, so that the
  // entry counts as finished. The events arrive through the X server, hence the 200 ms of event
  // handling. An ASSERT in here leaves the lambda only; the test itself goes on.
  auto type_into = [](QLineEdit* field, const std::string& text) {
    field->clear();
    ASSERT_TRUE(qn_test::XClick(field, 100));
    ASSERT_TRUE(qn_test::XTool({"type", "--delay", "5", text}));
    ASSERT_TRUE(qn_test::XTool({"key", "Tab"}));
    dl_test::Spin(200);
  };
  // Generate pressed by a real click; the box it shows, or none.
  auto press_generate = [&](BoxWatcher& boxes) {
    const size_t before = boxes.boxes.size();
    EXPECT_TRUE(qn_test::XClick(generate, 100));
    SpinUntil([&] { return boxes.boxes.size() > before; }, 3000);
    return boxes.boxes.size() > before ? boxes.lastText() : QString();
  };

  // A typed default name: device and addresses as from the chooser.
  type_into(def_field, def.string());
  EXPECT_EQ(device->text(), "QV3X20BG256");
  EXPECT_TRUE(spin->isVisible());
  // Kept for the last step, where the command must carry the address that the device brought with
  // it.
  const QString address = spin->text();
  EXPECT_FALSE(address.isEmpty());
  type_into(gold_field, gold.string());
  qn_test::SaveScreen(&tool, "dualboot_tool_typed_names");

  struct Refusal {
    const char* what;
    std::string output;
    QString box;
  } refusals[] = {
      {"output .bit", (dir() / "merged.bit").string(),
       "The merge bit file must be a bin file (*.bin): " + Q(dir() / "merged.bit")},
      {"output without extension", (dir() / "merged").string(),
       "The merge bit file must be a bin file (*.bin): " + Q(dir() / "merged")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    type_into(out_field, r.output);
    // Started after the typing, so the box that is compared belongs to Generate.
    BoxWatcher boxes;
    EXPECT_EQ(press_generate(boxes), r.box);
    // Stays empty until a command has been built, so it proves that the refusal came before that
    // point.
    EXPECT_TRUE(tool.lastWords().isEmpty());
    EXPECT_FALSE(fs::exists(dir() / "merged.bit"));
  }
  qn_test::SaveScreen(&tool, "dualboot_tool_output_refused");

  // A typed default file that cannot be read: said at once, the device
  // cleared; Generate then refuses the empty start address.
  {
    BoxWatcher boxes;
    type_into(def_field, (dir() / "missing.bit").string());
    SpinUntil([&] { return !boxes.boxes.empty(); }, 3000);
    // Exactly one: leaving the field and the box taking the focus must not report the same name
    // twice.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(device->text().isEmpty());
  }
  {
    // A new tool is needed because the first one has already been given a start address by a good
    // default file.
    dl_gui::DualBootMergeBit fresh("", nullptr);
    qn_test::ShowExposed(&fresh, 600, 300);
    Child<QLineEdit>(&fresh, "Gold_file")->setText(Q(gold));
    Child<QLineEdit>(&fresh, "merge_bit_file")->setText(Q(dir() / "merged.bin"));
    // This watcher covers both the typing and the click, so `before` below separates the complaint
    // about the unreadable file from the one raised by Generate.
    BoxWatcher boxes;
    type_into(Child<QLineEdit>(&fresh, "default_file"), (dir() / "missing.bit").string());
    SpinUntil([&] { return !boxes.boxes.empty(); }, 3000);
    const size_t before = boxes.boxes.size();
    EXPECT_TRUE(qn_test::XClick(Child<QPushButton>(&fresh, "generate"), 100));
    SpinUntil([&] { return boxes.boxes.size() > before; }, 3000);
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_TRUE(boxes.lastText().startsWith("Please specify the start address of the golden bit")) << boxes.lastText().toStdString();
    EXPECT_TRUE(fresh.lastWords().isEmpty());
    EXPECT_FALSE(fs::exists(dir() / "merged.bin"));
  }

  // Sound typed names: the command carries the device and the address.
  type_into(def_field, def.string());
  type_into(out_field, (dir() / "merged.bin").string());
  BoxWatcher boxes;
  EXPECT_EQ(press_generate(boxes), QString("Generate %1 successfully!").arg(Q(dir() / "merged.bin")));
  EXPECT_EQ(tool.lastWords(), (QStringList{"merge_dualboot_bit", "-bit1", Q(def), "-bit2", Q(gold), "-bin",
                                           Q(dir() / "merged.bin"), "-chip", "QV3X20BG256", "-start_addr", address}));
  EXPECT_TRUE(fs::exists(dir() / "merged.bin"));
}

// Checks the word builder alone, without a tool or files. Names go in as they are, since quoting
// is left to the step that makes a line of them.
TEST_F(DualBootTools, MergeToolWords) {
  // With no device and no header their options drop out, while -start_addr stays and carries an
  // empty word.
  EXPECT_EQ(dl_gui::DualBootMergeWords("a b.bit", "[g].bit", "o $x.bin", "", "", ""),
            (QStringList{"merge_dualboot_bit", "-bit1", "a b.bit", "-bit2", "[g].bit", "-bin", "o $x.bin",
                         "-start_addr", ""}));
  // With everything given, the device stands before the address and the header comes last.
  EXPECT_EQ(dl_gui::DualBootMergeWords("a", "g", "o", "QV3X20BG256", "0x0E0000", "ABCD"),
            (QStringList{"merge_dualboot_bit", "-bit1", "a", "-bit2", "g", "-bin", "o", "-chip", "QV3X20BG256",
                         "-start_addr", "0x0E0000", "-header", "ABCD"}));
}

}  // namespace
