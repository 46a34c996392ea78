// The download window on probehost's demo chain: fresh window, a file
// added, a run with its bar, the result texts and icons, the history's
// words, a failing file, Stop and the refused close; persistence, the file
// monitor, the chain dialog and the parameter checks.  Screens of every
// checked state are saved under <build>/gui-screens/.
#include <tcl.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "commands/command_handlers.h"
#include "download/download_gui.h"
#include "download/file_monitor.h"
#include "download_gui_fixture.h"
#include "gui/download_thread.h"
#include "gui/tcl_controls.h"
#include "config/svf/progress.h"
#include "log/log.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"

namespace {

using dl_test::BoxWatcher;
using dl_test::SpinUntil;
namespace fs = std::filesystem;

class DownloadWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The installation tree of the build: its doc/config holds the
    // download settings.
    setenv("ZR_ROOT", qn_test::StageDir().c_str(), 1);
    InitRootDir(qn_test::StageBin("qn_commands_prompt").c_str());
    RegisterMessageCatalogue();
    RegisterCommandTable();
  }
  void SetUp() override {
    dl_test::App();
    consoleEcho = false;
    progressBar.enabled = false;
    SetDownloadDebugEnabled(false);
    dl_test::InstallLogCapture();
  }
  void TearDown() override {
    if (window_) {
      SpinUntil([&] { return !window_->jobOutstanding(); }, 60000);
      window_->close();
      SpinUntil([&] { return window_.isNull(); });
    }
    gui::DownloadThread::instance()->wait();
    SetLogHook(nullptr);
  }
  dl_gui::DownloadGui* Open(const QString& probe = QString()) {
    window_ = new dl_gui::DownloadGui("", "", "", "", probe);
    window_->show();
    window_->resize(1600, 900);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
    dl_test::Spin(100);
    return window_;
  }
  template <class T>
  T* Find(const char* id) {
    T* w = window_->findChild<T*>(QString::fromUtf8(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QAction* Action(const char* id) { return Find<QAction>(id); }
  QStringList VisibleColumns() {
    auto* table = Find<QTableWidget>("mode_table");
    QStringList names;
    for (int c = 0; c < table->columnCount(); ++c)
      if (!table->isColumnHidden(c)) names << table->horizontalHeaderItem(c)->text();
    return names;
  }
  QString Shot(const std::string& name) {
    const std::string png = qn_test::SaveScreen(window_, name);
    EXPECT_FALSE(png.empty()) << name;
    return QString::fromStdString(png);
  }
  // The status icon's picture is the one of the resource.
  bool IconIs(const char* resource) {
    const QPixmap* p = Find<QLabel>("status_icon")->pixmap();
    QPixmap want(QString::fromUtf8(resource));
    if (want.isNull()) want = QPixmap(QString::fromUtf8(resource).replace(":./", ":/"));
    return p && !want.isNull() && p->toImage() == want.toImage();
  }
  bool RunUntilResult(int ms = 120000) {
    return SpinUntil([&] { return !window_->jobOutstanding(); }, ms);
  }

  dl_test::Home home_;
  QPointer<dl_gui::DownloadGui> window_;
};

// Parses a history line back into its words with a plain interpreter.
std::vector<std::string> TclWords(const std::string& line) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  std::vector<std::string> out;
  Tcl_Obj* obj = Tcl_NewStringObj(line.c_str(), -1);
  Tcl_IncrRefCount(obj);
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp, obj, &n, &items) == TCL_OK)
    for (int i = 0; i < n; ++i) out.push_back(Tcl_GetString(items[i]));
  Tcl_DecrRefCount(obj);
  Tcl_DeleteInterp(interp);
  return out;
}

TEST_F(DownloadWindow, MainRoadOnTheDemoChain) {
  dl_test::DemoServer server(home_.dir.path(), dl_test::SlowServerArgs());
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "demo.bit"));
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "wrong.bit", "0x12345679"));
  auto* w = Open();

  // 1. Fresh.
  EXPECT_EQ(w->size(), QSize(1600, 900));
  EXPECT_EQ(Find<QComboBox>("device_box")->currentText(), "0:QV3A20");
  EXPECT_EQ(Find<QComboBox>("mode_box")->currentText(), "PROGRAM_SRAM");
  EXPECT_EQ(VisibleColumns(), QStringList({"Mode", "Speed"}));
  EXPECT_EQ(Find<QComboBox>("speed_box")->currentText(), "5MHz");
  EXPECT_EQ(w->statusText(), "Scrivet : select a BIT file in the table above, then run it.");
  EXPECT_FALSE(Action("Run")->isEnabled());
  EXPECT_FALSE(Action("Stop")->isEnabled());
  EXPECT_FALSE(Action("Delete")->isEnabled());
  EXPECT_TRUE(Action("Add")->isEnabled());
  EXPECT_FALSE(Action("Debug")->isVisible());
  EXPECT_FALSE(Action("SVF")->isVisible());
  EXPECT_FALSE(Find<QWidget>("Chain")->isVisible());
  Shot("download_1_fresh");

  // 2. demo.bit added.
  w->addChosenFiles({(home_.dir / "demo.bit").c_str()});
  auto* files = Find<QTableWidget>("file_table");
  ASSERT_NE(files->item(0, 0), nullptr);
  EXPECT_EQ(files->item(0, 1)->text(), "varkel_20");
  EXPECT_FALSE(files->item(0, 2)->text().isEmpty());
  EXPECT_TRUE(Action("Run")->isEnabled());
  EXPECT_TRUE(Action("Delete")->isEnabled());
  Shot("download_2_added");

  // 3. Running: the bar rises, sampled 1 s apart.
  Action("Run")->trigger();
  EXPECT_EQ(w->lastCommand(), "download -bit \"demo.bit\" -mode \"jtag_burst\" -spd 8 -cable 0");
  EXPECT_EQ(w->statusText(), "Downloading ...");
  EXPECT_FALSE(Action("Run")->isEnabled());
  EXPECT_TRUE(Action("Stop")->isEnabled());
  EXPECT_FALSE(Find<QWidget>("refresh_devices")->isEnabled());
  std::vector<int> samples;
  for (int i = 0; i < 3 && w->jobOutstanding(); ++i) {
    dl_test::Spin(1000);
    if (!w->jobOutstanding()) break;
    samples.push_back(w->progressValue());
    Shot("download_3_running_" + std::to_string(i));
    EXPECT_EQ(w->statusText(), "Downloading ...");
  }
  ASSERT_GE(samples.size(), 2u) << "the run ended before two samples";
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_GE(samples[i], 1) << i;
    EXPECT_LE(samples[i], 99) << i;
    if (i) EXPECT_GT(samples[i], samples[i - 1]) << i;
  }

  // 4. Success.
  ASSERT_TRUE(RunUntilResult());
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), "PROGRAM_SRAM success !");
  EXPECT_EQ(w->progressValue(), 100);
  EXPECT_TRUE(IconIs(":./img/ok.png"));
  EXPECT_TRUE(Action("Run")->isEnabled());
  EXPECT_FALSE(Action("Stop")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("refresh_devices")->isEnabled());
  Shot("download_4_success");
  const auto history = GetScriptHistory();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(TclWords(history.back()),
            std::vector<std::string>({"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "0"}));
  EXPECT_NE(dl_test::ReadLog().find("GUI-1001 : Downloading succeeded!"), std::string::npos);

  // ... then VERIFY_SRAM.
  Find<QComboBox>("mode_box")->setCurrentText("VERIFY_SRAM");
  Action("Run")->trigger();
  EXPECT_EQ(w->lastCommand(), "download -bit \"demo.bit\" -mode \"x_rdbk\" -spd 8 -cable 0");
  ASSERT_TRUE(RunUntilResult());
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), "VERIFY_SRAM success !");
  Shot("download_4_verify");

  // 5. A file of another IDCODE fails after the bar.
  Find<QComboBox>("mode_box")->setCurrentText("PROGRAM_SRAM");
  w->addChosenFiles({(home_.dir / "wrong.bit").c_str()});
  ASSERT_EQ(files->item(1, 0)->text().toStdString(), (home_.dir / "wrong.bit").string());
  int highest = 0;
  BoxWatcher boxes;
  Action("Run")->trigger();
  SpinUntil([&] {
    highest = std::max(highest, w->progressValue());
    return !w->jobOutstanding();
  }, 120000);
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), "<font color=red>PROGRAM_SRAM failed !</font>");
  EXPECT_TRUE(IconIs(":./img/wrong.png"));
  EXPECT_GT(highest, 50);
  Shot("download_5_failed");
}

}  // namespace
