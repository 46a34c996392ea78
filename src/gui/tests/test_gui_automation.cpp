// The automation core in process: the settings store, the record-line
// composer, the command words, getters, custom events, the registry and
// recording of user input.
#include <gtest/gtest.h>
#include <tcl.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QStyleOptionTitleBar>
#include <QPointer>
#include <QTest>

#include "gui/gui_cmd_manager.h"
#include "gui/icons.h"
#include "gui/ini_settings.h"
#include "gui/record_line.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialog_wrappers.h"
#include "gui/tcl_dialogs.h"
#include "screen_support.h"
#include "gui/tcl_values.h"
#include "gui/tcl_windows.h"
#include "gui_test_app.h"
#include "test_support.h"
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <iterator>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// A scriptable probe that keeps the words of the last command it received.
class Probe : public QWidget {
  Q_OBJECT
 public:
  explicit Probe(const QString& id) { gui::initScriptable(this, id, false); }
  Q_INVOKABLE void clickButton(ArgsHash args) { last = args; }
  ArgsHash last;
  QPoint pressed{-1, -1};

 protected:
  void mousePressEvent(QMouseEvent* e) override { pressed = e->pos(); }
};

int Eval(const QString& line) { return gui::GuiCmdManager::instance()->evalLine(line); }

struct Fixture : ::testing::Test {
  void SetUp() override {
    gui_test::App();
    gui::GuiCmdManager::setCommandPauseMs(0);
    QDir::setCurrent(Q(dir.path()));
  }
  qn_test::TempDir dir;
};

}  // namespace

TEST(IniSettingsStore, EdgeCasesOfTheFileFormat) {
  gui_test::App();
  qn_test::TempDir dir;
  const QString path = Q(dir / "settings.ini");
  qn_test::WriteFile(dir / "settings.ini", "junk\n##gui-download\n\tfiles.size = 2\n## x\n\ta=b\n");
  {
    gui::IniSettings s("gui-download", path);
    EXPECT_EQ(s.value("files.size ").toString(), " 2");
    EXPECT_FALSE(s.values().contains("junk"));
    gui::IniSettings x(" x", path);  // the blank after the marker stays in the name
    EXPECT_EQ(x.value("a").toString(), "b");
    s.setValue("dl_mode", "M");
    ASSERT_TRUE(s.save());
  }
  EXPECT_EQ(qn_test::ReadFile(dir / "settings.ini"), "## x\n\ta=b\n##gui-download\n\tdl_mode=M\n\tfiles.size = 2\n");

  // A value is the text after the first "=", and is written as UTF-8.
  qn_test::WriteFile(dir / "settings.ini", "##s\n\tArgs=-p a=b=c\n");
  {
    gui::IniSettings s("s", path);
    EXPECT_EQ(s.value("Args").toString(), "-p a=b=c");
    s.setValue("name", QString::fromUtf8("K\xc3\xb6rper"));
    s.setValue("n", 42);
    ASSERT_TRUE(s.save());
    gui::IniSettings again("s", path);
    EXPECT_EQ(again.value("Args").toString(), "-p a=b=c");
    EXPECT_EQ(again.value("n").toInt(), 42);
  }
  EXPECT_NE(qn_test::ReadFile(dir / "settings.ini").find("\tname=K\xc3\xb6rper\n"), std::string::npos);

  // Two stores open at once: each save keeps the other's section.
  {
    gui::IniSettings a("A", path), b("B", path);
    a.setValue("k", "1");
    b.setValue("k", "2");
    ASSERT_TRUE(a.save());
    ASSERT_TRUE(b.save());
    gui::IniSettings check("A", path);
    EXPECT_EQ(check.value("k").toString(), "1");
    EXPECT_EQ(check.sections().value("B").value("k").toString(), "2");
  }
  // A store without entries leaves the file as it was.
  const std::string before = qn_test::ReadFile(dir / "settings.ini");
  gui::IniSettings empty("nothing", path);
  ASSERT_TRUE(empty.save());
  EXPECT_EQ(qn_test::ReadFile(dir / "settings.ini"), before);
}

TEST(IniSettingsStore, DefaultFileLivesInTheUsersFolder) {
  gui_test::App();
  qn_test::TempDir home;
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", home.path().string().c_str());
  {
    gui::IniSettings s("CmdHistory");
    EXPECT_TRUE(QDir(gui::IniSettings::defaultFolder()).exists());
    EXPECT_TRUE(gui::IniSettings::defaultFolder().startsWith(Q(home.path()) + "/."));
    s.setValue("key_0", "h");
    ASSERT_TRUE(s.save());
    EXPECT_TRUE(QFile::exists(gui::IniSettings::defaultFilePath()));
  }
  qputenv("HOME", old_home);
}

// Every composed value comes back exactly from Tcl, without substitution,
// and the line stays one line.
TEST(RecordLine, ValuesReplayExactly) {
  gui_test::App();
  qn_test::TempDir dir;
  const std::string marker = (dir / "x").string();
  const QString values[] = {
      "plain", "two words", "", "a\"b[c$d\\e", "[exec touch " + Q(dir / "x") + "]", "}} [exec touch x] {{",
      "{balanced}", "line\nbreak\r", "tab\there", "end\\", "$env(HOME)", "semi;colon", "{", "C:\\dir\\f.bit",
  };
  Tcl_Interp* interp = Tcl_CreateInterp();
  for (const QString& v : values) {
    for (gui::Enclosure e : {gui::Enclosure::Quotes, gui::Enclosure::Braces, gui::Enclosure::Bare}) {
      const QString word = gui::quoteValue(v, e);
      EXPECT_FALSE(word.contains('\n')) << word.toStdString();
      const QByteArray script = ("set v " + word).toUtf8();
      ASSERT_EQ(Tcl_Eval(interp, script.constData()), TCL_OK) << script.constData();
      EXPECT_EQ(QString::fromUtf8(Tcl_GetStringResult(interp)), v) << script.constData();
    }
  }
  Tcl_DeleteInterp(interp);
  EXPECT_FALSE(fs::exists(marker));
  // Ordinary values keep their usual look.
  EXPECT_EQ(gui::composeRecordLine("set_lineedit_text", "Local Port", {{"-text", "5555"}}),
            "set_lineedit_text -id \"Local Port\" -text \"5555\"");
  EXPECT_EQ(gui::quoteValue("a b", gui::Enclosure::Braces), "{a b}");
  EXPECT_EQ(gui::quoteValue("a\"b[c$d\\e", gui::Enclosure::Quotes), "a\\\"b\\[c\\$d\\\\e");
}

TEST(StateTexts, GetterFormsAndCheckWords) {
  EXPECT_EQ(gui::makeStateText(true, true, true, false), ":[\"enabled\",\"unchecked\"]");
  EXPECT_EQ(gui::makeStateText(true, false, false, false), ":[\"disabled\"]");
  EXPECT_EQ(gui::makeStateText(false, false, true, true), "");
  EXPECT_EQ(gui::makeItemStateText(false, false, true, true, true, true), ":[\"selected\"]");
  Qt::CheckState s = Qt::Checked;
  EXPECT_TRUE(gui::textToCheckState("PartiallyChecked", s));
  EXPECT_EQ(s, Qt::PartiallyChecked);
  EXPECT_FALSE(gui::textToCheckState("on", s));
  EXPECT_EQ(gui::checkStateToText(Qt::Checked), "checked");
  EXPECT_TRUE(gui::isFilePathText("d/a.bit"));
  EXPECT_TRUE(gui::isFilePathText("C:\\a.bit"));
  EXPECT_FALSE(gui::isFilePathText("a.bit"));
  EXPECT_FALSE(gui::isFilePathText("a/ b"));
}

TEST_F(Fixture, CommandWordsBecomeTheArgsHash) {
  Probe probe("a_probe");
  Probe b("b");
  struct Case {
    QString line;
    QString key;
    QString value;
  } cases[] = {
      {"click_button -id a_probe b -check", "-id", "b"},
      {"click_button -id a_probe b -check", "-check", ""},
      {"click_button -id b -value -12", "-value", "-12"},
      {"click_button -id b -value [expr 0.1234567]", "-value", "0.123457"},
      {"click_button lead -id b", "", "lead"},
      {"click_button -id b -value {two words}", "-value", "two words"},
      // The word after an option that takes a value is that value, even a
      // dash and a letter; a presence flag followed by an option stays a flag.
      {"click_button -id b -text -r\\ -s\\ \\$RBB_PORT\\ -f\\ 6", "-text", "-r -s $RBB_PORT -f 6"},
      {"click_button -id b -text {-x}", "-text", "-x"},
      {"click_button -id b -text -x -value v", "-value", "v"},
      {"click_button -id b -file -mode.txt", "-file", "-mode.txt"},
      {"click_button -id b -index -a -text t", "-index", "-a"},
      {"click_button -id b -enable -check -file f", "-enable", ""},
      {"click_button -id b -enable -check -file f", "-check", ""},
      {"click_button -id b -enable -check -file f", "-file", "f"},
  };
  for (const Case& c : cases) {
    b.last.clear();
    ASSERT_EQ(Eval(c.line), TCL_OK) << c.line.toStdString();
    EXPECT_EQ(b.last.value("cmd_lead"), "click_button");
    ASSERT_TRUE(b.last.contains(c.key)) << c.line.toStdString();
    EXPECT_EQ(b.last.value(c.key), c.value) << c.line.toStdString();
  }
  EXPECT_EQ(Eval("click_button -value x"), TCL_ERROR);  // no -id
  // An option that takes a value ends the line: refused, not played with an
  // empty value (a field would be emptied).
  for (const char* line : {"click_button -id b -text", "click_button -id b -text \"a\" -text", "click_button -id b -file"}) {
    b.last.clear();
    EXPECT_EQ(Eval(line), TCL_ERROR) << line;
    EXPECT_TRUE(b.last.isEmpty()) << line;
  }
  EXPECT_EQ(Eval("click_button -id nobody"), TCL_ERROR);
  EXPECT_EQ(Eval("toggle_action -id b"), TCL_ERROR);    // no class answers
  EXPECT_EQ(Eval("get_button_text -id b"), TCL_ERROR);  // wrong class
  // The 63 widget commands and the console line.
  EXPECT_EQ(gui::GuiCmdManager::instance()->commandTable().size(), 64);
  EXPECT_EQ(gui::GuiCmdManager::instance()->commandTable().value("run_console_line"), "runConsoleLine");
}

TEST_F(Fixture, GettersAnswerIntoFilesOrAsResult) {
  // (a relative name counts from the working folder of the manager's start)
  gui::TclPushButton start("Start", "Start");
  const QString o = Q(dir / "o.txt");
  ASSERT_EQ(Eval("get_button_text -id \"Start\" -enable -check -file " + o + " -new true"), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile(dir / "o.txt"), "{Start:[\"enabled\",\"unchecked\"]}\n");
  ASSERT_EQ(Eval("get_button_text -id Start -file " + o + " -new TRUE"), TCL_OK);  // appends
  EXPECT_EQ(qn_test::ReadFile(dir / "o.txt"), "{Start:[\"enabled\",\"unchecked\"]}\n{Start}\n");
  ASSERT_EQ(Eval("get_button_text -id Start -enable"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(gui::GuiCmdManager::instance()->interp()), "{Start:[\"enabled\"]}");
  // A file that cannot be opened fails the command.
  EXPECT_EQ(Eval("get_button_text -id Start -file " + Q(dir / "no/such/o.txt")), TCL_ERROR);

  gui::TclComboBox combo("Freq");
  EXPECT_EQ(Eval("get_comb_candidates -id Freq"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(gui::GuiCmdManager::instance()->interp()), "");
  combo.addItems({"1MHz", "12MHz"});
  ASSERT_EQ(Eval("set_comb_value -id Freq -value 12MHz"), TCL_OK);
  EXPECT_EQ(combo.currentText(), "12MHz");
  ASSERT_EQ(Eval("get_comb_candidates -id Freq"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(gui::GuiCmdManager::instance()->interp()), "1MHz;12MHz");

  gui::TclCheckBox box("VPI", "VPI");
  int clicks = 0;
  bool clicked_with = false;
  QObject::connect(&box, &QCheckBox::clicked, [&](bool c) { ++clicks, clicked_with = c; });
  box.setTristate(true);
  ASSERT_EQ(Eval("set_checkbox_state -id VPI -check PartiallyChecked"), TCL_OK);
  EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
  EXPECT_TRUE(clicked_with);
  EXPECT_EQ(clicks, 1);
  ASSERT_EQ(Eval("get_checkbox_state -id VPI -check"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(gui::GuiCmdManager::instance()->interp()), "{VPI:[\"partiallychecked\"]}");
}

TEST_F(Fixture, CustomEventsAreSynthesised) {
  Probe target("canvas");
  target.resize(100, 100);
  target.show();
  ASSERT_EQ(Eval("send_custom_event -id canvas -event 2,10_20,1,1,0"), TCL_OK);
  EXPECT_EQ(target.pressed, QPoint(10, 20));
  EXPECT_EQ(Eval("send_custom_event -id canvas -event 5,10_20,1,1,0"), TCL_ERROR);  // mouse move
  EXPECT_EQ(Eval("send_custom_event -id canvas -event 2,10,1,1,0"), TCL_ERROR);     // no pair
  EXPECT_EQ(Eval("send_custom_event -id canvas"), TCL_ERROR);
  target.pressed = {};
  ASSERT_EQ(Eval("send_custom_event -id canvas -event type:2,pos:7_8,b:1,bs:1,m:0"), TCL_OK);
  EXPECT_EQ(target.pressed, QPoint(7, 8));
}

TEST_F(Fixture, RegistryFollowsTheNewestVisibleHolder) {
  auto* first = new gui::TclPushButton("dup", "first");
  auto* second = new gui::TclPushButton("dup", "second");
  first->show();
  EXPECT_EQ(gui::GuiCmdManager::getWidgetById("dup"), first);  // the only visible one
  second->show();
  EXPECT_EQ(gui::GuiCmdManager::getWidgetById("dup"), second);
  delete second;
  EXPECT_EQ(gui::GuiCmdManager::getWidgetById("dup"), first);
  first->setObjectName("renamed");
  EXPECT_EQ(gui::GuiCmdManager::getWidgetById("dup"), nullptr);
  EXPECT_EQ(gui::GuiCmdManager::getWidgetById("renamed"), first);
  delete first;
  EXPECT_EQ(gui::GuiCmdManager::getWidgetById("renamed"), nullptr);
}

TEST_F(Fixture, UserInputIsRecordedAndReplays) {
  const QString script = Q(dir / "r.tcl");
  gui::GuiCmdManager::instance()->slotStartRecording(script);
  ASSERT_TRUE(gui::GuiCmdManager::isRecording());
  {
    gui::TclDialog window("Window");
    auto* edit = new gui::TclLineEdit("Field", &window);
    auto* button = new gui::TclPushButton("Apply_and_Close", "Apply and Close", &window);
    auto* radio = new gui::TclRadioButton("Mode", "Mode", &window);
    auto* table = new gui::TclTableWidget("table", 2, 2, &window);
    table->setItem(1, 0, new QTableWidgetItem("dir/a.bit"));
    window.show();
    edit->setText("set by the program");  // not recorded
    emit edit->editingFinished();
    edit->clear();
    QTest::keyClicks(edit, "a\"b[c$d\\e");
    emit edit->editingFinished();
    radio->click();
    button->click();
    emit table->itemClicked(table->item(1, 0));
    window.close();  // by the program: no close line
  }
  gui::GuiCmdManager::instance()->slotStopRecording();
  EXPECT_EQ(qn_test::ReadFile(dir / "r.tcl"),
            "set_lineedit_text -id \"Field\" -text a\\\"b\\[c\\$d\\\\e\n"
            "click_radiobutton -id \"Mode\" -check checked\n"
            "click_button -id \"Apply_and_Close\"\n"
            "click_table -id \"table\" -text {dir/a.bit} -index \"1|0\"\n");

  // Replaying the lines sets the same values and emits the same signals.
  gui::TclLineEdit edit("Field");
  gui::TclTableWidget table("table", 2, 2);
  table.setItem(1, 0, new QTableWidgetItem("dir/a.bit"));
  int cells = 0;
  QObject::connect(&table, &QTableWidget::cellClicked, [&](int r, int c) { cells += (r == 1 && c == 0); });
  ASSERT_EQ(Eval(QString::fromStdString(qn_test::SplitLines(qn_test::ReadFile(dir / "r.tcl"))[0])), TCL_OK);
  EXPECT_EQ(edit.text(), "a\"b[c$d\\e");
  ASSERT_EQ(Eval("click_table -id table -text {/other/place/a.bit} -index \"1|0\""), TCL_OK);
  EXPECT_EQ(cells, 1);
  // A line that names no cell fails, and nothing is clicked.
  for (const char* line : {"click_table -id table -text b.bit -index \"1|0\"", "click_table -id table -index \"1|0\"",
                           "click_table -id table -text {dir/a.bit} -index \"5|0\"",
                           "doubleclick_table -id table -text b.bit -index \"1|0\""})
    EXPECT_EQ(Eval(line), TCL_ERROR) << line;
  EXPECT_EQ(cells, 1);
}

TEST(Icons, EveryResourcePathHasAPicture) {
  gui_test::App();
  const QStringList paths = gui::iconResourcePaths();
  EXPECT_EQ(paths.size(), 131);  // 137 kinds, some sharing a picture, and the window icon
  for (const QString& p : paths) EXPECT_FALSE(QIcon(p).pixmap(16, 16).isNull()) << p.toStdString();
  EXPECT_FALSE(gui::getWindowIcon().isNull());
  EXPECT_EQ(&gui::getWindowIcon(), &gui::getWindowIcon());
  EXPECT_EQ(&gui::getFileIcon(1), &gui::getFileIcon(34));
  EXPECT_EQ(&gui::getFileIcon(1), &gui::getFileIcon(37));
  EXPECT_TRUE(gui::getToolIcon(0).isNull());
  EXPECT_TRUE(gui::getFileIcon(29).isNull());
  EXPECT_TRUE(gui::getFlowIcon(41).isNull());
  EXPECT_FALSE(gui::getToolIcon(59).isNull());
  EXPECT_FALSE(gui::getFlowIcon(46).isNull());
}

// The standard actions show the icon theme's pictures, pixel for pixel;
// the pictures no standard icon fits are drawn symbols.
TEST(Icons, StandardActionsTakeTheThemesPictures) {
  gui_test::App();
  const QDir theme(QStringLiteral(QN_ICON_THEME_DIR));
  struct Case {
    const char* resource;
    const char* theme_file;  // nullptr: drawn
  } cases[] = {
      {":/procico/run.png", "actions/media-playback-start.png"},
      {":/img/stop.png", "actions/process-stop.png"},
      {":/img/add.png", "actions/list-add.png"},
      {":/img/delete.png", "actions/list-remove.png"},
      {":/img/refresh.png", "actions/view-refresh.png"},
      {":/img/fileopen.png", "actions/document-open.png"},
      {":/img/filesave.png", "actions/document-save.png"},
      {":/img/setting.png", "categories/preferences-system.png"},
      {":/img/erease.png", "actions/edit-clear.png"},
      {":/ico/encrypt.png", "actions/system-lock-screen.png"},
      {":/img/about.png", "apps/help-browser.png"},
      {":/ico/flash_file.png", "devices/media-flash.png"},
      {":/ico/block_editor.png", "actions/document-properties.png"},
      {":/ico/warning.png", "status/dialog-warning.png"},
      {":/ico/merge.png", nullptr},
      {":/img/ok.png", nullptr},
      {":/img/lab.png", nullptr},
      {":/img/debug.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    const QImage got = QImage(QString::fromLatin1(c.resource)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got.size(), QSize(32, 32));
    if (c.theme_file) {
      const QImage want =
          QImage(theme.filePath(QString::fromLatin1(c.theme_file))).convertToFormat(QImage::Format_ARGB32);
      ASSERT_FALSE(want.isNull()) << c.theme_file;
      EXPECT_TRUE(got == want);
    }
  }
}

// No drawn picture is a placeholder: a square of one flat colour with
// letters on it, where one colour covers most of the square inside the
// margin.  A drawn symbol leaves part of that square clear, or shades its
// fills, so no one colour covers much of it; and the symbols of the
// download window, the launcher and the status differ from one another.
TEST(Icons, DrawnPicturesAreSymbolsNotSquares) {
  gui_test::App();
  QStringList theme_paths;
#define QN_THEME_ROW(path, file) theme_paths << QStringLiteral(path);
#include "gui/icon_theme.inc"
#undef QN_THEME_ROW
  int drawn = 0;
  for (const QString& path : gui::iconResourcePaths()) {
    if (theme_paths.contains(path)) continue;
    SCOPED_TRACE(path.toStdString());
    ++drawn;
    const QImage got = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(got.size(), QSize(32, 32));
    QHash<QRgb, int> colours;
    int opaque = 0, inner = 0;
    for (int y = 4; y < 28; ++y)
      for (int x = 4; x < 28; ++x, ++inner) {
        const QColor c = got.pixelColor(x, y);
        if (c.alpha() < 128) continue;
        ++opaque;
        ++colours[c.rgba()];
      }
    int most = 0;
    for (int n : colours) most = std::max(most, n);
    EXPECT_LT(most, inner * 4 / 10);
    EXPECT_GT(opaque, inner / 10);
  }
  EXPECT_GT(drawn, 0);
  const char* const distinct[] = {":/ico/download.png", ":/ico/bram_data.png", ":/ico/eye_scan.png",
                                  ":/ico/merge.png",    ":/img/debug.png",     ":/ico/efuse.png",
                                  ":/ico/nw2_encrypt.png", ":/img/lab.png",    ":/img/ok.png",
                                  ":/img/wrong.png"};
  for (size_t i = 0; i < std::size(distinct); ++i)
    for (size_t j = i + 1; j < std::size(distinct); ++j)
      EXPECT_FALSE(QImage(distinct[i]) == QImage(distinct[j])) << distinct[i] << " " << distinct[j];
}

// A message box opened by a played line waits while the script goes on and
// is gone within a turn of its loop (1 s) after close_window.
TEST_F(Fixture, PlayedMessageBoxEndsOnCloseWindow) {
  gui::GuiCmdManager::setCommandPauseMs(200);
  gui::TclMainWindow window("Main");
  auto* button = new gui::TclPushButton("Message", "Message", &window);
  window.setCentralWidget(button);
  qint64 closed_at = -1, returned_at = -1;
  QElapsedTimer clock;
  std::string shot;
  QObject::connect(button, &QPushButton::clicked, [&] {
    gui::TclMessageBox::information("Notice", &window, "SUCCESS", "Done");
    returned_at = clock.elapsed();
  });
  Probe marker("marker");  // its command marks the moment close_window is due
  window.show();
  qn_test::WriteFile(dir / "s.tcl",
                     "click_button -id \"Message\"\n"
                     "click_button -id \"marker\"\n"
                     "close_window -id \"Notice\"\n");
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (closed_at < 0 && marker.last.value("cmd_lead") == "click_button") {
      closed_at = clock.elapsed();
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Notice" && w->isVisible() && shot.empty()) shot = qn_test::SaveScreen(w, "message_box");
    }
  });
  // The moments the box is told to close and is hidden.
  struct CloseWatch : QObject {
    QElapsedTimer* clock;
    qint64 close_at = -1, hidden_at = -1;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (o->objectName() == "Notice" && o->isWidgetType()) {
        if (e->type() == QEvent::Close && close_at < 0) close_at = clock->elapsed();
        if (e->type() == QEvent::Hide && hidden_at < 0) hidden_at = clock->elapsed();
      }
      return false;
    }
  } close_watch;
  close_watch.clock = &clock;
  qApp->installEventFilter(&close_watch);
  watch.start(20);
  clock.start();
  gui::GuiCmdManager::instance()->slotRunTclScript(Q(dir / "s.tcl"));
  qApp->removeEventFilter(&close_watch);
  ASSERT_GE(closed_at, 0);
  ASSERT_GE(returned_at, 0);
  ASSERT_GE(close_watch.close_at, closed_at);  // close_window comes after the marker
  EXPECT_GE(close_watch.hidden_at, close_watch.close_at);
  EXPECT_LT(close_watch.hidden_at - close_watch.close_at, 1000);
  EXPECT_LT(returned_at - close_watch.close_at, 1000);
  EXPECT_FALSE(shot.empty());
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->objectName() == "Notice" && w->isVisible());
  gui::GuiCmdManager::setCommandPauseMs(0);
}

// A played close_window of a window that deletes itself on close, while its
// box still waits: the box returns to its caller first, then the window
// closes and is deleted (before, the window deleted the box under its
// caller's stack frame, which freed it a second time).
TEST_F(Fixture, PlayedCloseOfAWindowUnderAnOpenBoxWaitsForTheBox) {
  gui::GuiCmdManager::setCommandPauseMs(200);  // the click opens the box before the next line
  QPointer<gui::TclMainWindow> window = new gui::TclMainWindow("Owner");
  window->setAttribute(Qt::WA_DeleteOnClose);
  auto* button = new gui::TclPushButton("Ask", "Ask", window);
  window->setCentralWidget(button);
  int answer = -2;
  bool window_alive_after_box = false;
  QObject::connect(button, &QPushButton::clicked, [&] {
    answer = gui::TclMessageBox::warning("Question", window, "WARNING", "Go on?",
                                         QMessageBox::Yes | QMessageBox::No);
    window_alive_after_box = !window.isNull();
  });
  window->show();
  qn_test::WriteFile(dir / "s.tcl",
                     "click_button -id \"Ask\"\n"
                     "close_window -id \"Owner\"\n");
  gui::GuiCmdManager::instance()->slotRunTclScript(Q(dir / "s.tcl"));
  for (int i = 0; i < 50 && window; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  gui::GuiCmdManager::setCommandPauseMs(0);
  EXPECT_TRUE(window_alive_after_box);
  EXPECT_NE(answer, -2);  // the box was shown and returned
  EXPECT_NE(answer, QMessageBox::Yes);
  EXPECT_TRUE(window.isNull());
}

#include "test_gui_automation.moc"

// A played file answer is split where its filter ends, so a path that holds
// a colon replays whole; a played input answer keeps its blanks.
TEST_F(Fixture, PlayedAnswersKeepColonsAndBlanks) {
  gui::GuiCmdManager::setCommandPauseMs(200);  // the click comes within the line's pause
  gui::TclMainWindow window("Answers");
  auto* button = new gui::TclPushButton("Ask", "Ask", &window);
  window.setCentralWidget(button);
  QString picked, typed;
  bool ok = false;
  QObject::connect(button, &QPushButton::clicked, [&] {
    picked = gui::TclFileDialog::getOpenFileName(&window, "Add", "", "Bit Files (*.bit);;All Files (*)");
    typed = gui::TclInputDialog::getText(&window, "Copy", "Name", QLineEdit::Normal, "", &ok);
  });
  window.show();
  const QDir base(Q(dir.path()));
  struct Case {
    const char* file;
    const char* input;
    QString picked;
    QString typed;
    bool ok;
  } cases[] = {
      {"Bit Files (*.bit):files/x:y.bit", "1:  My \\\"Keys\\\" \\[x\\]", base.absoluteFilePath("files/x:y.bit"),
       "  My \"Keys\" [x]", true},
      {"All Files (*):a.bit", "1:   ", base.absoluteFilePath("a.bit"), "   ", true},
      {":b:c.bit", "0:", base.absoluteFilePath("b:c.bit"), "", false},
      {"Bit Files (*.bit):", "1:x", "", "x", true},        // a cancelled chooser
      {"Hex Files (*.hex):a.bit", "1:x", "", "x", true},   // a filter the caller has not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    picked = typed = "unset";
    ok = !c.ok;
    qn_test::WriteFile(dir / "s.tcl", std::string("click_button -id \"Ask\" -file \"") + c.file + "\" -input \"" +
                                          c.input + "\"\n");
    gui::GuiCmdManager::instance()->slotRunTclScript(Q(dir / "s.tcl"));
    EXPECT_EQ(picked, c.picked);
    EXPECT_EQ(typed, c.typed);
    EXPECT_EQ(ok, c.ok);
  }
  gui::GuiCmdManager::setCommandPauseMs(0);
}

// A table selection moved by keys is recorded as the selected nodes and
// replays to the same selection; a click records its click line alone.
TEST_F(Fixture, TableSelectionByKeysIsRecordedAndReplays) {
  const QString script = Q(dir / "keys.tcl");
  gui::GuiCmdManager::instance()->slotStartRecording(script);
  {
    gui::TclTableWidget table("files", 3, 1);
    for (int r = 0; r < 3; ++r) table.setItem(r, 0, new QTableWidgetItem(QStringLiteral("dir/f%1.bit").arg(r)));
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.show();
    QApplication::setActiveWindow(&table);
    table.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualItemRect(table.item(0, 0)).center());
    QTest::qWait(50);
    QTest::keyClick(&table, Qt::Key_Down);
    QTest::qWait(20);  // each key is settled in a turn of the loop, as real input is
    QTest::keyClick(&table, Qt::Key_Down, Qt::ShiftModifier);
    QTest::qWait(50);
    ASSERT_EQ(table.selectedItems().size(), 2);
  }
  gui::GuiCmdManager::instance()->slotStopRecording();
  const std::string recorded = qn_test::ReadFile(dir / "keys.tcl");
  EXPECT_EQ(recorded,
            "click_table -id \"files\" -text {dir/f0.bit} -index \"0|0\"\n"
            "select_specified_nodes -id \"files\" -index {f1.bit|1|0}\n"
            "select_specified_nodes -id \"files\" -index {f1.bit|1|0,f2.bit|2|0}\n");
  gui::TclTableWidget replay("files", 3, 1);
  for (int r = 0; r < 3; ++r) replay.setItem(r, 0, new QTableWidgetItem(QStringLiteral("dir/f%1.bit").arg(r)));
  for (const std::string& line : qn_test::SplitLines(recorded)) ASSERT_EQ(Eval(QString::fromStdString(line)), TCL_OK);
  QList<int> rows;
  for (QTableWidgetItem* item : replay.selectedItems()) rows << item->row();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (QList<int>{1, 2}));
}

// A sub-window closed by its own close button is recorded as close_window;
// one closed by the program is not.
TEST_F(Fixture, SubWindowClosedByTheUserIsRecorded) {
  const QString script = Q(dir / "mdi.tcl");
  gui::GuiCmdManager::instance()->slotStartRecording(script);
  {
    gui::TclMainWindow window("Mdi");
    auto* area = new QMdiArea(&window);
    window.setCentralWidget(area);
    auto* by_user = new gui::TclMdiSubWindow("Report");
    by_user->setWidget(new QLabel("report"));
    by_user->setWindowTitle("Report");
    area->addSubWindow(by_user);
    auto* by_code = new gui::TclMdiSubWindow("Other");
    by_code->setWidget(new QLabel("other"));
    area->addSubWindow(by_code);
    window.resize(600, 400);
    window.show();
    by_user->setGeometry(10, 10, 300, 200);
    by_code->setGeometry(320, 10, 200, 200);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    by_code->close();
    QTest::qWait(20);
    qn_test::SaveScreen(&window, "mdi_sub_window_before_close");
    QStyleOptionTitleBar opt;
    opt.initFrom(by_user);
    opt.subControls = QStyle::SC_All;
    opt.titleBarFlags = by_user->windowFlags();
    opt.titleBarState = by_user->windowState();
    opt.text = by_user->windowTitle();
    const int border = by_user->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, by_user);
    const int height = by_user->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, by_user);
    opt.rect = QRect(border, border, by_user->width() - 2 * border, height - border);
    const QRect close =
        by_user->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarCloseButton, by_user);
    ASSERT_TRUE(close.isValid());
    // The title bar acts on the control the pointer hovers.
    QMouseEvent hover(QEvent::MouseMove, close.center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(by_user, &hover);
    QTest::mouseClick(by_user, Qt::LeftButton, {}, close.center());
    QTest::qWait(20);
    EXPECT_FALSE(by_user->isVisible());
  }
  gui::GuiCmdManager::instance()->slotStopRecording();
  EXPECT_EQ(qn_test::ReadFile(dir / "mdi.tcl"), "close_window -id \"Report\"\n");
}

// A choice of the user in a combo box is recorded before the lines its
// handlers record (a question that the change asks is answered after it),
// once, and a choice by the program records nothing.
TEST_F(Fixture, ComboChoiceIsRecordedBeforeWhatItRaises) {
  const QString script = Q(dir / "combo.tcl");
  gui::GuiCmdManager::instance()->slotStartRecording(script);
  {
    gui::TclComboBox combo("Theme");
    combo.addItems({"One", "Two", "Three"});
    QObject::connect(&combo, &QComboBox::currentTextChanged, [](const QString& text) {
      gui::GuiCmdManager::recordLine("click_button -id \"answer_" + text + "\"");
    });
    combo.show();
    QApplication::setActiveWindow(&combo);
    combo.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    combo.setCurrentIndex(2);  // by the program: only its handler's line
    QTest::qWait(20);
    QTest::keyClick(&combo, Qt::Key_Up);
    QTest::qWait(20);
  }
  gui::GuiCmdManager::instance()->slotStopRecording();
  EXPECT_EQ(qn_test::ReadFile(dir / "combo.tcl"),
            "click_button -id \"answer_Three\"\n"
            "set_comb_value -id \"Theme\" -value \"Two\"\n"
            "click_button -id \"answer_Two\"\n");
}

// A played font choice makes the entry current, as the user's choice does,
// so the box's font signal reaches its page.
TEST_F(Fixture, PlayedFontChoiceChangesTheCurrentFont) {
  gui::TclFontComboBox box("FontFamily");
  box.show();
  ASSERT_GT(box.count(), 1);
  const QString wanted = box.itemText(box.currentIndex() == 1 ? 0 : 1);
  QStringList changed;
  QObject::connect(&box, &QFontComboBox::currentFontChanged, [&](const QFont& f) { changed << f.family(); });
  ASSERT_EQ(Eval("set_comb_value -id FontFamily -value {" + wanted + "}"), TCL_OK);
  EXPECT_EQ(box.currentText(), wanted);
  EXPECT_EQ(changed, QStringList{wanted});
}
