// The download window's flash tools under Xvfb: the "PROM File" merge tool
// against the console's create_flash_file, its refusals and address rules;
// the window's MergeBitsFile, ToskCheckAttrOpt, OnTr6Tr7StartAddressChanged
// and EraseFlash (on probehost, after a flash download).  Screens of every
// checked state are saved under <build>/gui-screens/.
#include <tcl.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "commands/command_handlers.h"
#include "config/svf/progress.h"
#include "download/download_gui.h"
#include "download/erase_flash.h"
#include "download/merge_file_dialog.h"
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

// Fills n bytes from a linear congruential generator, so a test can rebuild the same data later
// instead of keeping it. The 32-bit product wraps by design, and bits 16 to 23 of each state
// become one byte. A longer run with the same seed starts with the shorter one: Pattern(0x5000, 1)
// begins with Pattern(0x3000, 1).
std::string Pattern(size_t n, uint32_t seed) {
  std::string v(n, '\0');
  uint32_t x = seed;
  for (char& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 16);
  }
  return v;
}

// A TR6 bitstream: header lines, an empty line, records of a bit count and
// its bytes.
std::string RecordBit(const std::string& data) {
  // The two header lines and the two CRC lines end with a blank line, and the records follow
  // straight after it.
  std::string s = "# Architecture: tr6_4\n# Package: TR6L45BG256B\n";
  s += "# Bitstream CRC: 00000000000000000000000000000000\n# Transfer CRC: 00000000000000000000000000000000\n\n";
  // The count field holds 16 bits, which limits a record's size: 4096 bytes give 32768 bits,
  // written as 80 00, while 8192 bytes would give 65536 and no longer fit. The last record may be
  // shorter; 0x800 bytes give the count 40 00.
  for (size_t pos = 0; pos < data.size(); pos += 4096) {
    const size_t n = std::min<size_t>(4096, data.size() - pos);
    const uint32_t bits = static_cast<uint32_t>(n * 8);
    s.push_back(static_cast<char>(bits >> 8));
    s.push_back(static_cast<char>(bits));
    s.append(data, pos, n);
  }
  return s;
}

// Joins the words into one command line, quoting each as a Tcl list element. A word that is itself
// a list with blanks thus gains one outer pair of braces and stays a single argument.
std::string TclList(const QStringList& words) {
  std::string line;
  for (const QString& w : words) line += (line.empty() ? "" : " ") + ListQuotedTclWord(w.toStdString());
  return line;
}

// Answers the next file dialog with `path` (an empty path cancels it),
// choosing `filter` first when given.
void AnswerFileDialog(const QString& path, const QString& filter = QString()) {
  // Call this before the click that opens the dialog: the tests check the result right after the
  // click, so the answer has to come from a timer running while the dialog is open. The timer
  // polls every 30 ms until a visible file dialog turns up, answers that one and deletes itself,
  // so each call serves one dialog.
  auto* timer = new QTimer;
  timer->setInterval(30);
  QObject::connect(timer, &QTimer::timeout, [timer, path, filter] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (!d || !d->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      qn_test::SaveScreen(d, "merge_file_dialog");
      if (path.isEmpty()) {
        d->reject();
        return;
      }
      // The filter is chosen before Enter is sent, since Enter closes the dialog and the tests
      // expect the suffix of the chosen filter on the name.
      if (!filter.isEmpty()) d->selectNameFilter(filter);
      // Typed into the name field, then Enter, as a user would.
      if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) {
        // The object name belongs to Qt's own file dialog; a native dialog has no such child
        // widget.
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
      }
      return;
    }
  });
  timer->start();
}

// Shared ground for the tests: a private home directory, the merge tool, and the download window.
// Tests open only the widgets they need, and the pointers to both are guarded, so they turn null
// when Qt destroys the widget.
class FlashTools : public qn_test::WindowTest {
 protected:
  FlashTools() : WindowTest({.progress_bar_off = true, .download_debug_off = true}) {}
  void TearDown() override {
    // Either widget may be absent or already destroyed by the test. Deleting a null guarded
    // pointer does nothing, so no check is needed. Both go before the base class tears down.
    delete merge_;
    CloseAfterJob(window_);
    WindowTest::TearDown();
  }
  // Runs the lines in the test's directory, so relative file names in them mean the files the test
  // wrote there.
  qn_test::RunResult Console(const std::string& lines) { return dl_test::RunConsole(dir(), lines); }
  fs::path dir() const { return home_.dir.path(); }
  template <class T>
  static T* Child(QWidget* w, const char* id) {
    // Looks a widget up by object name. An assertion that returns cannot be used in a function
    // with a result, so a missing widget is recorded as a failure with its id and null is
    // returned.
    T* c = w->findChild<T*>(QString::fromUtf8(id));
    EXPECT_NE(c, nullptr) << id;
    return c;
  }
  dl_gui::MergeFile* OpenMerge() {
    merge_ = new dl_gui::MergeFile(QString::fromStdString(dir().string()), nullptr);
    merge_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(merge_));
    return merge_;
  }
  // One row through the "Add Hex Data" dialog, the address typed; no box
  // may show.
  void AddRow(const QString& typed_addr, bool absolute, const QString& file) {
    // The watcher must exist before the first click so that it sees boxes raised by either dialog;
    // whatever it caught is reported as a failure at the end.
    BoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(merge_, "add_file"), Qt::LeftButton);
    dl_gui::HexData* hex = merge_->hexDialog();
    // These assertions leave only this helper, not the calling test, which goes on and then fails
    // at its own checks of the rows.
    ASSERT_NE(hex, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hex));
    auto* addr = Child<QLineEdit>(hex, "Addr");
    // Selecting the old text makes the typed keys replace it. Real key events are sent, rather
    // than setting the text, so that the field's own formatting of the address takes part.
    addr->selectAll();
    QTest::keyClicks(addr, typed_addr);
    Child<QRadioButton>(hex, absolute ? "Absolute address" : "Relative address")->setChecked(true);
    Child<QLineEdit>(hex, "file")->setText(file);
    QTest::mouseClick(Child<QPushButton>(hex, "ok"), Qt::LeftButton);
    SpinUntil([&] { return !hex->isVisible(); });
    for (const auto& b : boxes.boxes) ADD_FAILURE() << b.title.toStdString() << ": " << b.text.toStdString();
  }
  QStringList Row(int r) {
    auto* table = Child<QTableWidget>(merge_, "file_table");
    QStringList cells;
    // A cell without an item reads as a dash, which tells it apart from a cell holding empty text.
    for (int c = 0; c < 4; ++c) cells << (table->item(r, c) ? table->item(r, c)->text() : QString("-"));
    return cells;
  }
  // Clicks a button, answering every box; the boxes' "title: text".
  QStringList Click(QWidget* w, const char* id) {
    BoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(w, id), Qt::LeftButton);
    // The event loop runs a little longer so that a box raised just after the click is still
    // caught. An empty result therefore means that the click was accepted without any message.
    dl_test::Spin(60);
    QStringList texts;
    for (const auto& b : boxes.boxes) texts << b.title + ": " + b.text;
    return texts;
  }
  dl_gui::DownloadGui* OpenWindow() {
    window_ = new dl_gui::DownloadGui("", "", "", "", "");
    qn_test::ShowExposed(window_, 1400, 800);
    // The device box is filled after the window shows. Waiting for any text covers both cases, as
    // a window without a server ends up with a text of its own there.
    SpinUntil([&] { return !window_->findChild<QComboBox*>("device_box")->currentText().isEmpty(); });
    dl_test::Spin(100);
    return window_;
  }

  // Owns the directory that the other helpers reach through dir().
  dl_test::Home home_;
  QPointer<dl_gui::MergeFile> merge_;
  // Tests that close the window wait for this to become null, which is how they know that it has
  // really been destroyed and not just hidden.
  QPointer<dl_gui::DownloadGui> window_;
};

// ---- the merge tool ---------------------------------------------------------------------------

TEST_F(FlashTools, AddedFileValueIsATclListOfFileAddressElements) {
  using E = dl_gui::MergeEntry;
  struct Case {
    std::vector<E> entries;
    const char* word;
  };
  // Addresses are lower-case hex without prefix or padding, so 0xABC becomes abc. Braces appear
  // only around an element that needs them: a blank splits a list, and brackets or a dollar sign
  // would otherwise be substituted by Tcl. No entries give an empty word.
  for (const Case& c : {Case{{E{"a.bin", 0x40000}, E{"b.bin", 0x80000}}, "a.bin:40000 b.bin:80000"},
                        Case{{E{"my a.bin", 0x40000}, E{"b.bin", 0xABC}}, "{my a.bin:40000} b.bin:abc"},
                        Case{{E{"[x] $y.bin", 0}}, "{[x] $y.bin:0}"}, Case{{}, ""}})
    EXPECT_EQ(dl_gui::AddedFileListWord(c.entries).toStdString(), c.word);
  // The added files form one word of the command. With two entries it contains a blank, so quoting
  // the whole command puts braces around it.
  EXPECT_EQ(TclList(dl_gui::CreateFlashFileWords("t.bin", {E{"a.bin", 0x40000}, E{"b.bin", 0x80000}}, "out.bin", "16M")),
            "create_flash_file -target_file t.bin -added_file {a.bin:40000 b.bin:80000} -output out.bin -rom_size 16M");
}

TEST_F(FlashTools, GenerateMatchesTheConsolesCreateFlashFile) {
  qn_test::WriteFile(dir() / "t.bin", Pattern(0x1234, 1));
  qn_test::WriteFile(dir() / "a.bin", Pattern(0x100, 2));
  qn_test::WriteFile(dir() / "b.bin", Pattern(0x300, 3));
  qn_test::WriteFile(dir() / "my a.bin", Pattern(0x80, 4));
  qn_test::WriteFile(dir() / "b [1].bin", Pattern(0x20, 5));
  auto* m = OpenMerge();
  EXPECT_EQ(m->windowTitle(), "PROM File");
  EXPECT_EQ(m->size(), QSize(800, 500));
  auto* rom = Child<QComboBox>(m, "rom_size_combo");
  EXPECT_EQ(rom->currentText(), "4M");
  EXPECT_EQ(rom->count(), 8);
  qn_test::SaveScreen(m, "merge_new");

  // The target through its dialog.
  const QString target = QString::fromStdString((dir() / "t.bin").string());
  // The answer is queued first; the click below returns once the dialog has been answered.
  AnswerFileDialog(target);
  QTest::mouseClick(Child<QPushButton>(m, "select_file"), Qt::LeftButton);
  EXPECT_EQ(Child<QLineEdit>(m, "file_edit")->text(), target);
  // The upper bound is the file's size, 0x1234, so it is the first free address rather than the
  // last used one.
  EXPECT_EQ(Child<QLineEdit>(m, "addr_edit")->text(), "0x00000000~0x00001234");
  EXPECT_EQ(m->endAddress(), 0x1234u);

  // Relative names keep the command's words short: the target as typed.
  m->setTargetFile("t.bin");
  // The default 4M ROM holds 0x80000 bytes, so b.bin at 0x80000 would start just past its end. The
  // larger size makes room for it.
  rom->setCurrentText("16M");
  AddRow("40000", true, "a.bin");
  AddRow("80000", true, "b.bin");
  EXPECT_EQ(Row(0), QStringList({"a.bin", "Absolute address", "0x00040000", "256"}));
  EXPECT_EQ(Row(1), QStringList({"b.bin", "Absolute address", "0x00080000", "768"}));
  const QString out = QString::fromStdString((dir() / "out").string());
  // The name is given without a suffix on purpose; the one from the filter has to be added to it.
  AnswerFileDialog(out, "Bin Files(*.bin)");
  QTest::mouseClick(Child<QPushButton>(m, "save_as"), Qt::LeftButton);
  EXPECT_EQ(Child<QLabel>(m, "output_file")->text(), out + ".bin");
  qn_test::SaveScreen(m, "merge_two_rows");
  EXPECT_TRUE(Click(m, "generate").isEmpty());
  QStringList words = m->lastCommandWords();
  ASSERT_EQ(words.size(), 9);
  // The words are the command followed by four pairs of option and value, which puts the output
  // name at index 6 and the added files at index 4. The tool holds the full path chosen in the
  // dialog, so it is swapped for the short name before comparing.
  words[6] = "out.bin";
  EXPECT_EQ(TclList(words),
            "create_flash_file -target_file t.bin -added_file {a.bin:40000 b.bin:80000} -output out.bin -rom_size 16M");
  auto r = Console("create_flash_file -target_file t.bin -added_file {a.bin:40000 b.bin:80000} -output c1.bin "
                   "-rom_size 16M\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir() / "c1.bin")) << r.out;
  ASSERT_TRUE(fs::exists(dir() / "out.bin"));
  // Comparing whole files also covers the bytes that fill the gaps between the target and the two
  // additions.
  EXPECT_EQ(qn_test::ReadFile(dir() / "out.bin"), qn_test::ReadFile(dir() / "c1.bin"));
  // The image ends with its last data, 0x80000 plus the 0x300 bytes of b.bin, and is not padded up
  // to the ROM size.
  EXPECT_EQ(fs::file_size(dir() / "out.bin"), 0x80300u);

  // Names with a blank and brackets stay one element each; a relative row
  // starts where the target ends.
  m->setTargetFile("t.bin");
  // Setting a target drops the rows of the previous one, even when the same file is named again.
  // The output name and the ROM size stay, so the next run writes out.bin again.
  EXPECT_EQ(Child<QTableWidget>(m, "file_table")->rowCount(), 0);
  AddRow("0", false, "my a.bin");
  AddRow("2000", true, "b [1].bin");
  // The table keeps the offset as entered. The address it leads to, 0x1234 plus 0, shows up only
  // in the command's words below.
  EXPECT_EQ(Row(0), QStringList({"my a.bin", "Relative address", "0x00000000", "128"}));
  EXPECT_TRUE(Click(m, "generate").isEmpty());
  EXPECT_EQ(m->lastCommandWords()[4], "{my a.bin:1234} {b [1].bin:2000}");
  r = Console("create_flash_file -target_file t.bin -added_file {{my a.bin:1234} {b [1].bin:2000}} -output c2.bin "
              "-rom_size 16M\n");
  ASSERT_TRUE(fs::exists(dir() / "c2.bin")) << r.out;
  EXPECT_EQ(qn_test::ReadFile(dir() / "out.bin"), qn_test::ReadFile(dir() / "c2.bin"));
  // The 0x80 bytes right behind the target must be those of the relative row, which checks the
  // placement without relying on the console's output.
  EXPECT_EQ(qn_test::ReadFile(dir() / "out.bin").substr(0x1234, 0x80), Pattern(0x80, 4));
  qn_test::SaveScreen(m, "merge_blank_names");
}

TEST_F(FlashTools, AdditionsAreCheckedAgainstTheRomAndTheSpaceUsed) {
  qn_test::WriteFile(dir() / "t.bin", Pattern(0x40000, 1));
  qn_test::WriteFile(dir() / "half.bin", Pattern(0x40000, 2));
  qn_test::WriteFile(dir() / "one.bin", "x");
  auto* m = OpenMerge();
  m->setTargetFile("t.bin");
  struct Case {
    QString addr;
    bool absolute;
    QString file;
    QString box;  // empty: the row is added
  };
  // The cases build on each other, so their order matters. The target takes 0x40000 bytes, so
  // 0x30000 lies inside it. The relative half.bin then runs from 0x40000 to 0x80000, the end of a
  // 4M ROM, and one more byte no longer fits. The last case shows that a malformed address is
  // reported as such even when the ROM is full.
  const Case cases[] = {
      {"0x00030000", true, "one.bin", "Error: the start addr cannot cover original file region"},
      {"0x00000000", false, "half.bin", ""},  // fills the 4M ROM exactly
      {"0x00000000", false, "one.bin", "Error: Rom size is not enough to receive the datas"},
      {"0xZZ", false, "one.bin", "Error: Invalid file address: 0xZZ."},
  };
  int rows = 0, shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.toStdString());
    BoxWatcher boxes;
    // The slot is called directly because the dialog's address field reformats what is typed, and
    // a text such as 0xZZ has to arrive unchanged.
    m->ReceiveDatasFromHexdata(c.addr, c.absolute, c.file);
    dl_test::Spin(60);
    QStringList seen;
    for (const auto& b : boxes.boxes) seen << b.title + ": " + b.text;
    EXPECT_EQ(seen, c.box.isEmpty() ? QStringList() : QStringList{c.box});
    // Counts a row only for a case that expects no box, so each refusal is also checked to leave
    // the table as it was.
    rows += c.box.isEmpty();
    EXPECT_EQ(Child<QTableWidget>(m, "file_table")->rowCount(), rows);
    qn_test::SaveScreen(m, "merge_fit_" + std::to_string(++shot));
  }
  // The refused additions must not have moved the end: it is still 0x40000 of target plus 0x40000
  // of half.bin.
  EXPECT_EQ(m->endAddress(), 0x80000u);
  EXPECT_NE(dl_test::ReadLog().find("GUI-8704"), std::string::npos);
}

TEST_F(FlashTools, DeletingARowShiftsTheLaterRelativeRows) {
  qn_test::WriteFile(dir() / "t.bin", Pattern(0x100, 1));
  for (const char* f : {"r1.bin", "r2.bin", "r3.bin"}) qn_test::WriteFile(dir() / f, Pattern(0x10, 2));
  auto* m = OpenMerge();
  m->setTargetFile("t.bin");
  m->ReceiveDatasFromHexdata("0x10", false, "r1.bin");   // 0x110
  m->ReceiveDatasFromHexdata("0x20", false, "r2.bin");   // 0x140
  m->ReceiveDatasFromHexdata("0x4", false, "r3.bin");    // 0x154
  // A relative row counts from the end of the one before it. The target ends at 0x100, r1 runs
  // from 0x110 to 0x120, r2 from 0x140 to 0x150, and r3 from 0x154 to 0x164.
  EXPECT_EQ(m->endAddress(), 0x164u);
  EXPECT_TRUE(Click(m, "generate").size() == 1);  // no output: the command fails
  // The words are recorded even though the command failed, so the addresses can be checked without
  // choosing an output file.
  EXPECT_EQ(m->lastCommandWords()[4], "r1.bin:110 r2.bin:140 r3.bin:154");
  auto* table = Child<QTableWidget>(m, "file_table");
  // The delete button acts on the table's current row, here r2.bin.
  table->setCurrentCell(1, 0);
  QTest::mouseClick(Child<QPushButton>(m, "delete_file"), Qt::LeftButton);
  // With r2 gone, r3 counts from the end of r1: 0x120 plus 4 is 0x124, and its 0x10 bytes end at
  // 0x134. Its offset of 4 is unchanged.
  EXPECT_EQ(m->endAddress(), 0x134u);
  Click(m, "generate");
  EXPECT_EQ(m->lastCommandWords()[4], "r1.bin:110 r3.bin:124");
  qn_test::SaveScreen(m, "merge_deleted_row");
}

TEST_F(FlashTools, RefusalsAndTheAddressField) {
  qn_test::WriteFile(dir() / "t.bin", Pattern(0x10, 1));
  auto* m = OpenMerge();
  // The refusals come in a fixed order: the missing target is named first, and only once it is set
  // does the missing added file show. Adding a file without a target must not even create the
  // dialog, as the next check shows.
  EXPECT_EQ(Click(m, "add_file"),
            QStringList{"Warning: Target file cannot be empty, Please specify a valid target file(*.bit/*.bin)!"});
  EXPECT_EQ(m->hexDialog(), nullptr);
  EXPECT_EQ(Click(m, "generate"),
            QStringList{"Warning: Target file cannot be empty, Please specify a valid target file!"});
  m->setTargetFile("t.bin");
  EXPECT_EQ(Click(m, "generate"),
            QStringList{"Warning: Added file cannot be empty, Please specify at least one valid file!"});

  QTest::mouseClick(Child<QPushButton>(m, "add_file"), Qt::LeftButton);
  // A guarded pointer, because the test later checks that a second click destroys this very
  // dialog.
  QPointer<dl_gui::HexData> hex = m->hexDialog();
  ASSERT_TRUE(hex);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hex));
  EXPECT_EQ(hex->windowTitle(), "Add Hex Data");
  EXPECT_EQ(hex->size(), QSize(400, 200));
  EXPECT_TRUE(Child<QRadioButton>(hex, "Absolute address")->isChecked());
  auto* addr = Child<QLineEdit>(hex, "Addr");
  EXPECT_EQ(addr->text(), "0x00");
  struct Typed {
    const char* keys;
    const char* text;
  };
  // The field pads to eight digits and turns them to upper case. A ninth digit pushes out the
  // first one, so 123456789 leaves 23456789.
  for (const Typed& t : {Typed{"1f", "0x0000001F"}, Typed{"123456789", "0x23456789"}}) {
    addr->selectAll();
    QTest::keyClicks(addr, t.keys);
    EXPECT_EQ(addr->text().toStdString(), t.text) << t.keys;
  }
  qn_test::SaveScreen(hex, "hex_data_typed");
  // The address is filled in by now, so the empty file field alone causes the refusal. The dialog
  // stays open and the input is not lost.
  EXPECT_EQ(Click(hex, "ok"), QStringList{"WARNING: Start address and hex file can not be empty"});
  EXPECT_TRUE(hex->isVisible());
  // The browse button fills the file field; a cancelled chooser keeps it.
  const QString data = QString::fromStdString((dir() / "t.bin").string());
  AnswerFileDialog(data);
  QTest::mouseClick(Child<QPushButton>(hex, "add_file"), Qt::LeftButton);
  EXPECT_EQ(Child<QLineEdit>(hex, "file")->text(), data);
  AnswerFileDialog(QString());
  QTest::mouseClick(Child<QPushButton>(hex, "add_file"), Qt::LeftButton);
  EXPECT_EQ(Child<QLineEdit>(hex, "file")->text(), data);
  // A second "Add File" replaces the dialog.
  QTest::mouseClick(Child<QPushButton>(m, "add_file"), Qt::LeftButton);
  // The old dialog is gone as soon as the click returns, with no event loop run in between.
  EXPECT_TRUE(hex.isNull());
  ASSERT_NE(m->hexDialog(), nullptr);
  m->hexDialog()->close();

  // A command that fails (no output chosen) says so.
  m->ReceiveDatasFromHexdata("0x100", true, "t.bin");
  EXPECT_EQ(Click(m, "generate"), QStringList{"Error: Failed to create flash file!"});
  // The summary box (no control opens it; a script may).
  {
    BoxWatcher boxes;
    // Invoked by name in the same thread, so the call comes back only after the box has been
    // answered and the watcher already holds it.
    QMetaObject::invokeMethod(m, "Summary", Q_ARG(QString, QStringLiteral("merged.bin")));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title.toStdString(), GetCompanyName() + " " + GetProductShortName());
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), "<h2>" + GetCompanyName() +
                                                     " File Merging </h2><hr/><hr/><h3>The merged file is</h3><p>"
                                                     "merged.bin</br>");
  }
  // Cancel hides the tool.
  QTest::mouseClick(Child<QPushButton>(m, "cancel"), Qt::LeftButton);
  EXPECT_FALSE(m->isVisible());
}

TEST_F(FlashTools, ABitTargetIsConvertedOnceAndAChangedFileAgain) {
  qn_test::WriteFile(dir() / "t.bit", RecordBit(Pattern(0x3000, 1)));
  qn_test::WriteFile(dir() / "d.bit", RecordBit(Pattern(0x800, 2)));
  auto* m = OpenMerge();
  m->setTargetFile("t.bit");
  // Finding the size of a .bit file takes a conversion, and the counter tells whether a result was
  // reused. It goes to 1 for the target, to 2 for d.bit, and must stay there through both runs of
  // Generate.
  EXPECT_EQ(m->sizes().conversions(), 1);
  const uint32_t target_end = m->endAddress();
  // Only a lower bound is checked: the converted target has to hold at least the 0x3000 data bytes
  // put into its records.
  EXPECT_GE(target_end, 0x3000u);
  m->ReceiveDatasFromHexdata("0x10000", true, "d.bit");
  EXPECT_EQ(m->sizes().conversions(), 2);
  Child<QComboBox>(m, "rom_size_combo")->setCurrentText("8M");
  AnswerFileDialog(QString::fromStdString((dir() / "o.bin").string()), "Bin Files(*.bin)");
  QTest::mouseClick(Child<QPushButton>(m, "save_as"), Qt::LeftButton);
  EXPECT_TRUE(Click(m, "generate").isEmpty());
  EXPECT_TRUE(Click(m, "generate").isEmpty());
  EXPECT_EQ(m->sizes().conversions(), 2) << "Generate converted a file again";
  // A .bit target offers a .bit output first; the chosen filter's suffix
  // is added.
  AnswerFileDialog(QString::fromStdString((dir() / "o2").string()), "Bit File(*.bit)");
  QTest::mouseClick(Child<QPushButton>(m, "save_as"), Qt::LeftButton);
  EXPECT_EQ(Child<QLabel>(m, "output_file")->text().toStdString(), (dir() / "o2.bit").string());
  AnswerFileDialog(QString());
  QTest::mouseClick(Child<QPushButton>(m, "save_as"), Qt::LeftButton);
  // A cancelled chooser leaves the earlier output name in place.
  EXPECT_EQ(Child<QLabel>(m, "output_file")->text().toStdString(), (dir() / "o2.bit").string());
  const auto r = Console("create_flash_file -target_file t.bit -added_file {d.bit:10000} -output c.bin -rom_size 8M\n");
  ASSERT_TRUE(fs::exists(dir() / "c.bin")) << r.out;
  // o.bin was written by the earlier Generate, before the output name changed to o2.bit.
  EXPECT_EQ(qn_test::ReadFile(dir() / "o.bin"), qn_test::ReadFile(dir() / "c.bin"));
  // The target rewritten: its size is taken anew.
  dl_test::Spin(20);
  qn_test::WriteFile(dir() / "t.bit", RecordBit(Pattern(0x5000, 1)));
  m->setTargetFile("t.bit");
  EXPECT_EQ(m->sizes().conversions(), 3);
  EXPECT_GT(m->endAddress(), target_end);
}

// ---- the window's slots -------------------------------------------------------------------------

TEST_F(FlashTools, MergeBitsFileReplacesTheToolAndTheWindowTakesItAlong) {
  dl_test::DemoServer server(dir());
  ASSERT_TRUE(server.listening());
  OpenWindow();
  // Counts the tools that exist right now by their object name among the top-level widgets, so a
  // replaced tool that was left behind would show as a second entry.
  auto tools = [] {
    QList<QWidget*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "MergeFile") list << w;
    return list;
  };
  window_->findChild<QAction*>("Create_Flash_File")->trigger();
  ASSERT_EQ(tools().size(), 1);
  QPointer<QWidget> first = tools()[0];
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle(), "PROM File");
  qn_test::SaveScreen(first, "slot_merge_tool");
  QMetaObject::invokeMethod(window_, "MergeBitsFile");
  // The replaced tool is destroyed within the call, not at some later turn of the event loop.
  EXPECT_TRUE(first.isNull());
  ASSERT_EQ(tools().size(), 1);
  QPointer<QWidget> second = tools()[0];
  // Destroyed by other means: the window forgets it and opens a new one.
  delete second;
  QMetaObject::invokeMethod(window_, "MergeBitsFile");
  ASSERT_EQ(tools().size(), 1);
  QPointer<QWidget> third = tools()[0];
  window_->close();
  SpinUntil([&] { return window_.isNull(); });
  EXPECT_TRUE(third.isNull());
}

TEST_F(FlashTools, OtpQuestionOfTheFlashCode) {
  dl_test::DemoServer server(dir());
  ASSERT_TRUE(server.listening());
  OpenWindow();
  // A code of 111 characters with a 1 in the last place. The cases below show that both matter:
  // 110 characters, or 111 zeros, raise no question.
  const std::string otp = std::string(110, '0') + "1";
  struct Case {
    std::string name;
    std::string header;
    QMessageBox::StandardButton answer;
    int result;
  };
  // The expected results are Qt's own button values, 0x4000 for Yes and 0x10000 for No, so the
  // slot hands back the answer; -1 means that nothing was asked. The suffix test is
  // case-sensitive, as upper.BIT is passed over although its header would qualify.
  const Case cases[] = {
      {"otp.bit", "# Flash code: " + otp + "\n", QMessageBox::Yes, 0x4000},
      {"otp_no.bit", "# Flash code: " + otp + "\n", QMessageBox::No, 0x10000},
      {"short.bit", "# Flash code: " + otp.substr(1) + "\n", QMessageBox::Yes, -1},
      {"zero.bit", "# Flash code: " + std::string(111, '0') + "\n", QMessageBox::Yes, -1},
      // The last "Flash code" line counts; lines after the header are not read.
      {"later.bit", "# Flash code: " + otp + "\n# Flash code: x:" + std::string(111, '0') + "\n", QMessageBox::Yes, -1},
      {"body.bit", "# Device: tr6_4\n\n# Flash code: " + otp + "\n", QMessageBox::Yes, -1},
      {"upper.BIT", "# Flash code: " + otp + "\n", QMessageBox::Yes, -1},
      {"missing.bit", "", QMessageBox::Yes, -1},
      {"", "", QMessageBox::Yes, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without a header writes no file, which is how missing.bit comes to be missing. The
    // others get some body bytes after the header.
    if (!c.header.empty()) qn_test::WriteFile(dir() / c.name, c.header + "\x01\x02 body\n");
    BoxWatcher boxes(c.answer);
    // Starts at a value that no case expects, so a slot that returned nothing could not pass by
    // chance.
    int result = 0;
    ASSERT_TRUE(QMetaObject::invokeMethod(window_, "ToskCheckAttrOpt", Q_RETURN_ARG(int, result),
                                          Q_ARG(QString, c.name.empty() ? QString() : QString::fromStdString((dir() / c.name).string()))));
    EXPECT_EQ(result, c.result);
    const bool asked = c.result != -1;
    ASSERT_EQ(boxes.boxes.size(), asked ? 1u : 0u);
    if (asked) {
      EXPECT_EQ(boxes.boxes[0].title, "CRITICAL");
      EXPECT_EQ(boxes.boxes[0].text, "OTP setting is unrecoverable,continue?");
    }
  }
}

TEST_F(FlashTools, GoldenLockFollowsTheGoldenAddress) {
  struct Case {
    const char* device;
    const char* address;
    bool enabled;
  };
  // Cases of one device stand together because a change of device costs a new server and a new
  // window. An empty or unreadable address leaves the lock available on tr7_4, just as 0x80000
  // does.
  const Case cases[] = {{"tr7_4", "0x61000", false}, {"tr7_4", "0x80000", true}, {"tr7_4", "", true},
                        {"tr7_4", "zz", true},       {"tr6_4", "0", true},        {"varkel_20", "0", false}};
  std::string device;
  std::unique_ptr<dl_test::DemoServer> server;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.address);
    if (device != c.device) {
      // The window is closed and gone before the server it talks to is dropped; the next server
      // then offers a chain with the single new device.
      if (window_) {
        window_->close();
        SpinUntil([&] { return window_.isNull(); });
      }
      server.reset();
      device = c.device;
      qn_test::WriteFile(dir() / "chain.json", std::string(R"({"devices":[{"device":")") + c.device + "\"}]}");
      server = std::make_unique<dl_test::DemoServer>(dir(), std::vector<std::string>{"--chain", (dir() / "chain.json").string()});
      ASSERT_TRUE(server->listening());
      OpenWindow();
    }
    auto* lock = window_->findChild<QCheckBox*>("golden_lock");
    ASSERT_NE(lock, nullptr);
    // Both states are set before each call, so a result left over from the previous case cannot
    // pass for the new one. The lock must lose its check mark in each case, even where it stays
    // enabled.
    lock->setEnabled(true);
    lock->setChecked(true);
    QMetaObject::invokeMethod(window_, "OnTr6Tr7StartAddressChanged", Q_ARG(QString, QString::fromUtf8(c.address)));
    EXPECT_FALSE(lock->isChecked());
    EXPECT_EQ(lock->isEnabled(), c.enabled);
  }
}

TEST_F(FlashTools, EraseJobOfEachDeviceGroup) {
  struct Case {
    const char* device;
    int cable;
    const char* command;
    int poll;
  };
  // Speed and poll interval go together: 6 with 50 ms for the first two devices, 1 with 65 ms for
  // the rest, including a name that is no known device. That name contains a blank and must be
  // quoted to remain one argument.
  for (const Case& c : {Case{"NW2A100", 0, "download -mode erase_spi -spd 6 -chip NW2A100 -cable 0", 50},
                        Case{"MZ6L10", 1, "download -mode erase_spi -spd 6 -chip MZ6L10 -cable 1", 50},
                        Case{"QV3A20", 2, "download -mode erase_spi -spd 1 -chip QV3A20 -cable 2", 65},
                        Case{"TR6L45", 0, "download -mode erase_spi -spd 1 -chip TR6L45 -cable 0", 65},
                        Case{"a b", 0, "download -mode erase_spi -spd 1 -chip {a b} -cable 0", 65}}) {
    const dl_gui::EraseFlashJob job = dl_gui::MakeEraseFlashJob(c.device, c.cable);
    EXPECT_EQ(job.command.toStdString(), c.command);
    EXPECT_EQ(job.poll_ms, c.poll) << c.device;
  }
}

TEST_F(FlashTools, EraseAfterAFlashDownloadLeavesTheFlashBlank) {
  const fs::path dump = dir() / "flash.bin";
  dl_test::DemoServer server(dir(), {"--flash-dump", dump.string()});
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(dir() / "demo.bit"));
  auto* w = OpenWindow();
  w->addChosenFiles({(dir() / "demo.bit").c_str()});
  auto* mode = window_->findChild<QComboBox*>("mode_box");
  // A combo box that is not editable ignores an unknown text, so a missing mode would otherwise go
  // unnoticed and another mode would run.
  ASSERT_GE(mode->findText("PROGRAM_FLASH"), 0);
  mode->setCurrentText("PROGRAM_FLASH");
  {
    // The watcher lives through the whole download, answering any box that would otherwise hold it
    // up.
    BoxWatcher boxes;
    window_->findChild<QAction*>("Run")->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !w->jobOutstanding(); }, 120000));
  }
  dl_test::Spin(100);
  ASSERT_EQ(w->statusText(), "PROGRAM_FLASH success !");
  qn_test::SaveScreen(w, "erase_0_programmed");
  // What the flash holds now: the image's sync word in its first bytes.
  const std::string rdbk = "download -mode rdbk_spi -start_addr 0x000000 -data_length 64 -rdbk ";
  ASSERT_EQ(EvalTclScript(rdbk + "before.bin"), TCL_OK);
  // Proves that the flash held data before the erase; without this the blank readback later would
  // show nothing.
  EXPECT_NE(qn_test::ReadFile(dir() / "before.bin").find("\xCC\x55\xAA\x33"), std::string::npos);
  // Kept so that the refused erase can be shown to have left the last command alone.
  const std::string programmed_cmd = w->lastCommand().toStdString();

  // No: nothing runs.
  {
    BoxWatcher boxes(QMessageBox::No);
    QMetaObject::invokeMethod(w, "EraseFlash");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title.toStdString(), GetCompanyName() + " " + GetProductShortName());
    EXPECT_EQ(boxes.boxes[0].text, "Are you sure to erase the flash?");
    EXPECT_FALSE(w->jobOutstanding());
    EXPECT_EQ(w->lastCommand().toStdString(), programmed_cmd);
  }
  // Yes: the worker erases.
  BoxWatcher boxes(QMessageBox::Yes);
  QMetaObject::invokeMethod(w, "EraseFlash");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(w->lastCommand(), "download -mode erase_spi -spd 1 -chip QV3A20 -cable 0");
  EXPECT_EQ(w->statusText(), "Erasing flash ...");
  // While the worker runs, the window is busy and the controls that would start other work on the
  // cable are disabled. They are checked again, enabled, once the job is over.
  EXPECT_FALSE(w->isIdle());
  EXPECT_FALSE(window_->findChild<QWidget*>("refresh_devices")->isEnabled());
  EXPECT_FALSE(window_->findChild<QAction*>("Run")->isEnabled());
  qn_test::SaveScreen(w, "erase_1_running");
  // A second erase while it runs asks nothing and starts nothing.
  QMetaObject::invokeMethod(w, "EraseFlash");
  EXPECT_EQ(boxes.boxes.size(), 1u);
  ASSERT_TRUE(SpinUntil([&] { return !w->jobOutstanding(); }, 120000));
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), "Erase flash success !");
  EXPECT_TRUE(w->isIdle());
  EXPECT_TRUE(window_->findChild<QWidget*>("refresh_devices")->isEnabled());
  EXPECT_TRUE(window_->findChild<QAction*>("Run")->isEnabled());
  qn_test::SaveScreen(w, "erase_2_done");
  ASSERT_EQ(EvalTclScript(rdbk + "after.bin"), TCL_OK);
  // Erased flash reads as 0xFF in each byte, here over the first 64; the dump further down covers
  // the rest.
  EXPECT_EQ(qn_test::ReadFile(dir() / "after.bin"), std::string(64, '\xFF'));
  const auto history = GetScriptHistory();
  ASSERT_FALSE(history.empty());
  // The erase counts as a command in the history like one typed in. The readback evaluated just
  // before does not show up there, so the erase is still the last entry.
  EXPECT_EQ(history.back(), "download -mode erase_spi -spd 1 -chip QV3A20 -cable 0");

  // The flash as probehost writes it when the window's connection leaves
  // (an earlier dump is removed first).
  fs::remove(dump);
  window_->close();
  SpinUntil([&] { return window_.isNull(); });
  // The readbacks went through this process's own cable connection, so it is closed as well.
  EvalTclScript("connect_cable -close");
  ServerStartup();
  // One more short connection, with a round trip to be sure that the server has taken it, gives
  // probehost another departure on which to write the dump.
  if (ServerConnect("127.0.0.1", static_cast<uint16_t>(server.port()), 10)) ServerRoundTrip();
  ServerCloseSocket();
  std::string flash;
  SpinUntil([&] {
    flash = fs::exists(dump) ? qn_test::ReadFile(dump) : std::string();
    return !flash.empty();
  }, 20000);
  // The first non-empty read may catch the file half written, so it is read again after a pause.
  dl_test::Spin(200);
  flash = qn_test::ReadFile(dump);
  ASSERT_FALSE(flash.empty());
  // Looks for any byte other than 0xFF in the whole dump, so data left beyond the 64 bytes read
  // back earlier would be found too.
  EXPECT_EQ(flash.find_first_not_of('\xFF'), std::string::npos) << "the flash holds data after the erase, of " << flash.size();
}

TEST_F(FlashTools, EraseWithoutADeviceWarns) {
  OpenWindow();  // no server: "No hardware"
  BoxWatcher boxes;
  QMetaObject::invokeMethod(window_, "EraseFlash");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "WARNING");
  // Only the start of the text is compared. The warning takes the place of the usual question, and
  // no job may be left behind.
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Device not found!Please check"));
  EXPECT_FALSE(window_->jobOutstanding());
  EXPECT_TRUE(window_->isIdle());
}

}  // namespace
