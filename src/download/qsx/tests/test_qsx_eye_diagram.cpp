// The margin-analysis window under Xvfb without a cable: its controls and
// defaults, the per-user speed setting, the raw-data file road of a counter
// scan (file -> device check -> Plot -> eye map and bathtub curve from the
// eye-analysis core) and the refusals of damaged raw-data files.  Screens
// of the checked states are saved under <build>/gui-screens/.
#include <qcustomplot.h>
#include <tcl.h>

#define QN_DEMO_CHAIN ""

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QDialog>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "commands/command_handlers.h"
#include "download/download_option_dlg.h"
#include "download/qsx/qsx_controls.h"
#include "gui/colors.h"
#include "platform/process.h"
#include "x_input.h"
#include "commands/regbus/reg_access.h"
#include "download/qsx/qsx_eye_diagram.h"
#include "download/qsx/eyecore/eye_analysis_core.h"
#include "download_gui_fixture.h"
#include "eye_window_fixture.h"
#include "gui/download_thread.h"
#include "gui/gui_cmd_manager.h"
#include "gui/ini_settings.h"
#include "gui/tcl_controls.h"
#include "ui/product.h"

namespace {

namespace fs = std::filesystem;
using dl_test::BoxWatcher;
using dl_test::SpinUntil;
using eye_test::EyeWindow;

// A counter word with the same count v in its four fields.
int Word(int v) { return v * (32768 + 1024 + 32 + 1); }

// A counter scan of 98,304 words: zero inside |col-48| <= 20 (1 - |code-128|/60),
// outside min(9, 1 + floor(d / 4)), d the distance in cells.
std::vector<int> CounterWords() {
  // Starts from zeros and fills four blocks with the same picture, in the order block, column,
  // code.
  std::vector<int> w(qsx::kCounterWords, 0);
  for (int k = 0; k < 4; ++k)
    for (int col = 0; col < 96; ++col)
      for (int code = 0; code < 256; ++code) {
        // The open part is a diamond: half its width is 20 columns at code 128, 10 at code 98, and
        // 0 at codes 68 and 188. Further out the value turns negative, so no column is open there.
        const double half = 20.0 * (1.0 - std::abs(code - 128) / 60.0);
        const double d = std::abs(col - 48) - half;
        // At column 78 and code 128 the distance is 30 - 20 = 10, the count 1 + 2 = 3 and the word
        // 3 * 33825 = 101475. From a distance of 32 cells on, the count stays at 9.
        w[k * qsx::kCounterBlock + col * 256 + code] = d <= 0 ? 0 : Word(std::min(9, 1 + static_cast<int>(d / 4)));
      }
  return w;
}

TEST_F(EyeWindow, OpensWithoutCableWithItsControlsAndDefaults) {
  Open();
  qn_test::SaveScreen(window_, "eye_no_cable");
  EXPECT_EQ(window_->windowTitle(), "QSX Margin Analysis");
  EXPECT_EQ(window_->objectName(), "qsx_margin_analysis");
  for (const char* id : {"Raw_Data", "Jtag_Read", "Raw_File_Browse", "Raw_File", "Plot", "Stop", "Device", "Speed",
                         "Refresh", "Chain_Settings", "Bit_File", "Bit_File_Browse", "Download", "Quad", "Channel",
                         "Data_Source", "BER", "Depth"})
    EXPECT_NE(window_->findChild<QWidget*>(QString::fromLatin1(id)), nullptr) << id;
  EXPECT_EQ(Items("Device"), QStringList{"No hardware"});
  // Group 4 is also what deviceGroupOf gives for the text "No hardware". Its lists are those of
  // group 0, as the test of the device groups shows.
  EXPECT_EQ(window_->currentDeviceGroup(), 4);
  EXPECT_FALSE(Child<QPushButton>("Plot")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>("Stop")->isEnabled());
  EXPECT_TRUE(Child<QRadioButton>("Jtag_Read")->isChecked());
  EXPECT_EQ(Items("Data_Source"), (QStringList{"FFE", "ADC", "DC_offset"}));
  EXPECT_EQ(Items("Quad"), (QStringList{"Bank80", "Bank81", "Bank82", "Bank83", "Bank84"}));
  EXPECT_EQ(Items("Channel"), (QStringList{"Lane0", "Lane1", "Lane2", "Lane3"}));
  EXPECT_EQ(Items("BER"), (QStringList{"1e-3", "1e-4", "1e-5", "1e-6", "1e-7", "1e-8"}));
  EXPECT_FALSE(Child<QComboBox>("BER")->isVisible());
  auto* depth = Child<QSpinBox>("Depth");
  EXPECT_EQ(depth->value(), 200);
  EXPECT_EQ(depth->minimum(), 200);
  EXPECT_EQ(depth->maximum(), 5000);
  EXPECT_EQ(Child<QComboBox>("Speed")->currentText(), "2Mbps");
  EXPECT_EQ(Child<QComboBox>("Speed")->count(), 9);
  // The speed shown in the box must also have reached the JTAG side. The tests pair 2Mbps with 7,
  // 3Mbps with 8 and 6Mbps with 9.
  EXPECT_EQ(GetJtagSpeed(), 7);
  // The colour table of map_color.csv was read (256 rows of fractions).
  EXPECT_EQ(window_->colorTable().size(), 256u);
  auto* tabs = window_->findChild<QTabWidget*>("result_tabs");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(0), "Eye Diagram");
  EXPECT_EQ(tabs->tabText(1), "Bathtub Curve");
}

TEST_F(EyeWindow, SpeedSettingIsReadAndIsTheSectionsOnlyKeyAfterClose) {
  {
    gui::IniSettings s(QStringLiteral("QSX_EYE"));
    s.setValue(QStringLiteral("Jtag Speed"), QStringLiteral("6Mbps"));
    // A key the window does not know. It has to be gone after the close, which shows that the
    // window replaces the section instead of adding to it.
    s.setValue(QStringLiteral("Stale"), QStringLiteral("1"));
    s.save();
  }
  Open();
  EXPECT_EQ(Child<QComboBox>("Speed")->currentText(), "6Mbps");
  EXPECT_EQ(GetJtagSpeed(), 9);
  qn_test::SaveScreen(window_, "eye_speed_6m");
  window_->close();
  // Closing also deletes the window, but not necessarily within the call, so the test spins the
  // event loop until the pointer turns null.
  SpinUntil([&] { return window_.isNull(); }, 2000);
  EXPECT_TRUE(window_.isNull());
  gui::IniSettings s(QStringLiteral("QSX_EYE"));
  EXPECT_EQ(s.values().keys(), QStringList{"Jtag Speed"});
  EXPECT_EQ(s.value(QStringLiteral("Jtag Speed")).toString(), "6Mbps");
  // The file's own text: the section's block holds that one line.
  const std::string text = qn_test::ReadFile(gui::IniSettings::defaultFilePath().toStdString());
  const size_t at = text.find("##QSX_EYE\n");
  ASSERT_NE(at, std::string::npos) << text;
  // The block ends where the next line starts with ##, or at the end of the file. Adding 1 keeps
  // the newline that closes the last line of the block.
  const size_t next = text.find("\n##", at);
  EXPECT_EQ(text.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at),
            "##QSX_EYE\n\tJtag Speed=6Mbps\n")
      << text;
}

TEST_F(EyeWindow, DeviceGroupsSwitchTheListsAndTheDepthControl) {
  Open();
  struct Case {
    int group;
    QStringList sources, quads;
    bool ber;
  } cases[] = {
      {1, {"DFE"}, {"Bank91", "Bank94"}, true},
      {2, {"DFE"}, {"Bank80", "Bank81", "Bank82", "Bank83"}, true},
      {3, {"DFE"}, {"Bank94"}, true},
      {0, {"FFE", "ADC", "DC_offset"}, {"Bank80", "Bank81", "Bank82", "Bank83", "Bank84"}, false},
      {4, {"FFE", "ADC", "DC_offset"}, {"Bank80", "Bank81", "Bank82", "Bank83", "Bank84"}, false},
  };
  // A value unlike the default, set before the groups change. It must survive the control being
  // hidden and shown again.
  Child<QSpinBox>("Depth")->setValue(1234);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    window_->updateEyePlotSettings(c.group);
    EXPECT_EQ(Items("Data_Source"), c.sources);
    EXPECT_EQ(Items("Quad"), c.quads);
    // BER and Depth take turns: groups 1 to 3 show the first, groups 0 and 4 the second.
    EXPECT_EQ(Child<QComboBox>("BER")->isVisible(), c.ber);
    EXPECT_EQ(Child<QSpinBox>("Depth")->isVisible(), !c.ber);
    if (c.group == 1) qn_test::SaveScreen(window_, "eye_group1_lists");
  }
  EXPECT_EQ(Child<QSpinBox>("Depth")->value(), 1234);
  // Device names as the groups take them.
  EXPECT_EQ(dl_gui::QsxEyeDiagram::deviceGroupOf("nw3_106"), 0);
  EXPECT_EQ(dl_gui::QsxEyeDiagram::deviceGroupOf("nw2_100p"), 1);
  EXPECT_EQ(dl_gui::QsxEyeDiagram::deviceGroupOf("tr6_4"), 4);
  EXPECT_EQ(dl_gui::QsxEyeDiagram::deviceGroupOf("No hardware"), 4);
}

TEST_F(EyeWindow, ChainTotalResetsTheBypassTextAndCancelRestores) {
  Open();
  auto* total = window_->findChild<QSpinBox*>("Total_Devices");
  auto* current = window_->findChild<QComboBox*>("Current_Device");
  auto* bypass = window_->findChild<QLineEdit*>("Bypass_Editor");
  ASSERT_TRUE(total && current && bypass);
  EXPECT_EQ(total->value(), 1);
  EXPECT_EQ(bypass->text(), "11111111");
  // The click below does not return until the dialog is closed, so the steps inside the dialog are
  // put on a timer first. It fires in the dialog's own event loop.
  QTimer::singleShot(200, [&] {
    auto* dialog = window_->findChild<QDialog*>("Chain_Settings_Dialog");
    total->setValue(3);
    EXPECT_EQ(current->count(), 3);
    // The bypass text is rebuilt with one group of eight digits for each device in the chain.
    EXPECT_EQ(bypass->text(), "11111111_11111111_11111111");
    current->setCurrentText("2");
    qn_test::SaveScreen(dialog, "eye_chain_dialog");
    dialog->reject();
  });
  QTest::mouseClick(Child<QPushButton>("Chain_Settings"), Qt::LeftButton);
  // Cancel must bring back all three values. The spin box and the lists keep their widgets between
  // openings, so the edits made in the dialog would otherwise stay.
  EXPECT_EQ(total->value(), 1);
  EXPECT_EQ(current->currentText(), "1");
  EXPECT_EQ(bypass->text(), "11111111");
  EXPECT_EQ(Items("Device"), QStringList{"No hardware"});
}

// What the user types into Depth, or steps with the arrows, is recorded as
// one line each; values set by the window are not.
TEST_F(EyeWindow, DepthRecordsTypedAndSteppedValues) {
  Open();
  const fs::path script = home_.dir.path() / "depth.tcl";
  gui::GuiCmdManager::instance()->slotStartRecording(QString::fromStdString(script.string()));
  ASSERT_TRUE(gui::GuiCmdManager::isRecording());
  auto* depth = Child<QSpinBox>("Depth");
  depth->setValue(300);  // not the user's
  depth->setFocus();
  // With the old number selected the typed digits replace it; otherwise they would be added to
  // 300.
  depth->selectAll();
  QTest::keyClicks(depth, "450");
  // Return completes the entry and gives the first recorded line, 450. The arrow key then steps to
  // 451 and gives the second; the digits typed on the way must not appear as lines of their own.
  QTest::keyClick(depth, Qt::Key_Return);
  QTest::keyClick(depth, Qt::Key_Up);
  Child<QPushButton>("Plot")->setFocus();  // focus leaves: no new line
  dl_test::Spin(100);
  gui::GuiCmdManager::instance()->slotStopRecording();
  qn_test::SaveScreen(window_, "eye_depth_recorded");
  EXPECT_EQ(depth->value(), 451);
  EXPECT_EQ(qn_test::ReadFile(script),
            "set_spinbox_value -id \"Depth\" -value 450\nset_spinbox_value -id \"Depth\" -value 451\n");
}

// The launcher's margin tile opens this window (the launcher hides, the
// window's end closes it), and so does its start mode.
TEST_F(EyeWindow, LauncherMarginTileOpensTheWindow) {
  for (int start_mode : {0, 3}) {
    SCOPED_TRACE(start_mode);
    // The launcher deletes itself when the tool window ends, so it is watched through a QPointer
    // and not deleted by the test.
    QPointer<dl_gui::DownloadOptionDlg> dlg = new dl_gui::DownloadOptionDlg(start_mode);
    if (start_mode == 0) {
      dlg->show();
      ASSERT_TRUE(SpinUntil([&] { return dlg->isVisible(); }));
      auto* tile = dlg->findChild<QPushButton*>("Open QSX Margin Analysis Tool_Button");
      ASSERT_NE(tile, nullptr);
      tile->click();
    } else {
      dlg->openModeWindow();
    }
    // Both ways of opening meet here, and the checks below are the same for the tile and for the
    // start mode.
    ASSERT_TRUE(SpinUntil([&] { return dlg->toolWindow() && dlg->toolWindow()->isVisible(); }));
    QPointer<QWidget> w = dlg->toolWindow();
    EXPECT_NE(qobject_cast<dl_gui::QsxEyeDiagram*>(w.data()), nullptr);
    EXPECT_EQ(w->objectName(), "qsx_margin_analysis");
    EXPECT_EQ(w->windowTitle(), "QSX Margin Analysis");
    EXPECT_FALSE(dlg->isVisible());
    qn_test::SaveScreen(w, start_mode == 0 ? "eye_from_launcher_tile" : "eye_from_start_mode");
    w->close();
    EXPECT_TRUE(SpinUntil([&] {
      // Objects given to deleteLater may stay alive while events are spun by hand, so their
      // deletion is requested explicitly in each turn.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return dlg.isNull() && w.isNull();
    }));
  }
}

TEST_F(EyeWindow, CloseDuringADownloadWarnsAndStaysButSavesTheSpeed) {
  Open();
  Child<QComboBox>("Speed")->setCurrentText("3Mbps");
  EXPECT_EQ(GetJtagSpeed(), 8);
  // Another sender's job keeps the worker busy while the window closes.
  gui::DownloadThread* worker = gui::DownloadThread::instance();
  worker->slotReceiversCmdsFromDownload({"5000", "after 1500"});
  worker->start();
  // The window must be closed while the worker is really busy. Closing it sooner would find no
  // job, and the window would simply go.
  ASSERT_TRUE(SpinUntil([&] { return worker->busy(); }, 5000));
  {
    BoxWatcher boxes;
    window_->close();
    SpinUntil([&] { return !boxes.boxes.empty(); }, 3000);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Cannot close this window before finishing download!");
    EXPECT_EQ(boxes.boxes[0].title, "Warning");
  }
  // The worker is shared by the whole process. Waiting for its job to end keeps it from running
  // into the next test.
  ASSERT_TRUE(SpinUntil([&] { return !worker->busy(); }, 10000));
  worker->wait();
  dl_test::Spin(100);
  ASSERT_FALSE(window_.isNull());
  EXPECT_TRUE(window_->isVisible());
  // The setting is saved before the close is refused, so the new speed is on disk although the
  // window stays open.
  EXPECT_EQ(gui::IniSettings(QStringLiteral("QSX_EYE")).value(QStringLiteral("Jtag Speed")).toString(), "3Mbps");
}

TEST_F(EyeWindow, CounterRawFilePlotsTheCoresMapAndTheBathtub) {
  Open();
  const std::vector<int> words = CounterWords();
  ChooseRawFile(CounterFile("nw2_100p", words));
  EXPECT_EQ(Child<QLineEdit>("Raw_Device")->text(), "nw2_100p");
  EXPECT_EQ(window_->currentDeviceGroup(), 1);
  ASSERT_TRUE(Child<QPushButton>("Plot")->isEnabled());
  BoxWatcher boxes;
  Plot();
  // The watcher collects message boxes that appear during the plot; its last text is printed when
  // the check fails.
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_EQ(window_->readDepth(), 17);
  ASSERT_EQ(window_->sampleTable().size(), static_cast<size_t>(qsx::kCounterWords));
  EXPECT_EQ(window_->sampleTable()[5].size(), 1u);
  EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 100);

  // The map drawn is the core's map of the same words, cell for cell.
  std::vector<std::vector<double>> rows;
  // The core takes its input as rows, so each word becomes a row with a single field. The window's
  // sample table has the same shape.
  for (int w : words) rows.push_back({static_cast<double>(w)});
  qsx::EyeAnalysisCore core(rows, 17, "");
  qsx::RealArray* expected = nullptr;
  // The core hands out the array through the pointer, and the test has to give it back with
  // FreeArray once the comparison is done.
  ASSERT_TRUE(core.ComputeCounterEyeMap(expected));
  QCPColorMap* map = window_->currentColorMap();
  ASSERT_EQ(map->data()->keySize(), qsx::kMapPhases);
  ASSERT_EQ(map->data()->valueSize(), qsx::kMapOffsets);
  int mismatches = 0, zeros = 0, zi = -1, zj = -1, mi = -1, mj = -1;
  double high = 0, high_all = 0;
  for (int j = 0; j < qsx::kMapPhases; ++j)
    for (int i = 0; i < qsx::kMapOffsets; ++i) {
      const double v = map->data()->cell(j, i);
      // The core's array is stored phase by phase, with the offset running fastest, hence i + j *
      // kMapOffsets. The comparison is exact, because both sides come from the same calculation on
      // the same words.
      mismatches += v != expected->data[i + j * qsx::kMapOffsets];
      high_all = std::max(high_all, v);
      if (v == 0) ++zeros, zi = zi < 0 ? i : zi, zj = zj < 0 ? j : zj;
      // The largest count is looked for inside the border, because a pixel is probed at that cell
      // later and an outer cell lies against the frame. The check against high_all then makes sure
      // that this cell really has the top colour.
      if (v > high && j > 0 && j < qsx::kMapPhases - 1 && i > 0 && i < qsx::kMapOffsets - 1) high = v, mi = i, mj = j;
    }
  qsx::FreeArray(expected);
  EXPECT_EQ(mismatches, 0);
  ASSERT_GE(zi, 0) << "no open eye in the map";
  ASSERT_GE(mi, 0);
  ASSERT_EQ(high, high_all) << "the largest count sits only on the border";

  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(0);
  QCustomPlot* eye = window_->currentEyePlot();
  // Draws the plot again before the picture is taken, so that the image matches the axis ranges
  // used to convert cells to pixels.
  eye->replot();
  qn_test::SaveScreen(window_, "eye_counter_map");
  const QImage img = eye->grab().toImage();
  // Goes from cell to plot coordinates and from there to a pixel, so the drawn picture is tested
  // and not just the data behind it.
  auto pixel = [&](int j, int i) {
    double key = 0, value = 0;
    map->data()->cellToCoord(j, i, &key, &value);
    return img.pixelColor(static_cast<int>(eye->xAxis->coordToPixel(key)),
                          static_cast<int>(eye->yAxis->coordToPixel(value)));
  };
  // A cell without errors is drawn white and the one with the highest count yellow.
  EXPECT_EQ(pixel(zj, zi), QColor(255, 255, 255));
  EXPECT_EQ(pixel(mj, mi), QColor(255, 255, 0));
  EXPECT_TRUE(window_->currentColorScale()->visible());
  EXPECT_EQ(window_->currentColorScale()->type(), QCPAxis::atRight);
  EXPECT_EQ(eye->xAxis->label(), "(unit:UI)");
  EXPECT_EQ(eye->yAxis->label(), "(unit:mV)");

  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(1);
  QCustomPlot* tub = window_->currentBathtubPlot();
  tub->replot();
  qn_test::SaveScreen(window_, "eye_counter_bathtub");
  ASSERT_EQ(tub->graphCount(), 1);
  EXPECT_EQ(tub->graph(0)->data()->size(), 64);
  EXPECT_EQ(tub->graph(0)->pen().color(), QColor(Qt::blue));
  // The axes name what is plotted, the legend the curve.
  EXPECT_EQ(tub->xAxis->label(), "Phase (UI)");
  EXPECT_EQ(tub->yAxis->label(), "Error fraction (log scale)");
  EXPECT_TRUE(tub->legend->visible());
  ASSERT_EQ(tub->legend->itemCount(), 1);
  EXPECT_EQ(tub->graph(0)->name(), "Measured");
  EXPECT_EQ(tub->yAxis->scaleType(), QCPAxis::stLogarithmic);
  // A logarithmic axis cannot show 0, so its lower end is a small positive number.
  EXPECT_DOUBLE_EQ(tub->yAxis->range().lower, 1e-12);
  EXPECT_DOUBLE_EQ(tub->yAxis->range().upper, 10);
}

// A capture of 32 lanes of an NRZ stream with lane gains and noise, as a
// group-0 read gives it (9-bit values).
std::vector<std::vector<double>> WaveformRows(int rows) {
  // The seed is fixed, so repeated calls give the same rows, and the window and the core can be
  // compared on the same data.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.12);
  std::bernoulli_distribution bit(0.5);
  std::vector<std::vector<double>> t(rows, std::vector<double>(32));
  // Lane c carries plus or minus 1 with noise, scaled by 120 * (1 + 0.01 * c): lane 0 lies near
  // 120 and lane 31 near 157 on either side of zero. The results are rounded to whole numbers, so
  // writing them to the file as integers loses nothing, and the table read back can be compared
  // exactly.
  for (auto& row : t)
    for (int c = 0; c < 32; ++c)
      row[c] = std::clamp(std::round(120 * (1 + 0.01 * c) * ((bit(rng) ? 1 : -1) + noise(rng))), -256.0, 255.0);
  return t;
}

TEST_F(EyeWindow, WaveformRawFilePlotsTheCoresMapInTheTableColours) {
  Open();
  const std::vector<std::vector<double>> rows = WaveformRows(200);
  std::string text = "#device=nw3_106\n#active_branch_nt=3  oversample_mode_a=0\n";
  for (const auto& row : rows) {
    for (double v : row) text += std::to_string(static_cast<int>(v)) + " ";
    text += "\n";
  }
  ChooseRawFile(WriteFile("nw3_raw.txt", text));
  EXPECT_EQ(window_->currentDeviceGroup(), 0);
  BoxWatcher boxes;
  Plot();
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  // The header gives n 3 and q 0, which means 32 lanes, the width of a row.
  EXPECT_EQ(window_->group0AnalysisNumber(), 32);
  EXPECT_EQ(window_->sampleTable(), rows);
  EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 100);

  // The core gets the filter file of the same installation root that the window uses; with another
  // filter the two maps would differ.
  qsx::EyeAnalysisCore core(rows, 32, (root_ / "ip" / "qsx" / "step14b_filter.txt").string());
  qsx::RealArray *expected = nullptr, *levels = nullptr;
  ASSERT_TRUE(core.ComputeAdcEyeMap(expected, levels));
  const int nr = qsx::Rows(expected), nc = qsx::Cols(expected);
  double max = 0;
  // The maximum is taken over the values cut to whole numbers, as the scaling below divides by it.
  for (int k = 0; k < nr * nc; ++k) max = std::max(max, std::trunc(expected->data[k]));
  QCPColorMap* map = window_->currentColorMap();
  ASSERT_EQ(map->data()->keySize(), nc);
  ASSERT_EQ(map->data()->valueSize(), nr);
  // A cell is a fraction of a pixel high: the zero cell checked by its
  // pixel is one inside a run of 13 zero cells of its column.
  int mismatches = 0, zi = -1, zj = -1, top = 0;
  // Scales a count to 0 .. 255, the index range of the 256-row colour table. The order of the
  // operations matters, because the result is compared with the window's cell without a tolerance.
  auto cell = [&](int j, int i) { return expected->data[i + j * nr] / max * 255; };
  for (int j = 0; j < nc; ++j)
    for (int i = 0; i < nr; ++i) {
      mismatches += map->data()->cell(j, i) != cell(j, i);
      top += cell(j, i) == 255;
      // The limits on i keep the whole run from i - 6 to i + 6 inside the column; those on j keep
      // the probed cell away from the left and right edges.
      if (zi < 0 && j > 10 && j < nc - 10 && i > 6 && i < nr - 6) {
        bool run = true;
        for (int k = -6; k <= 6 && run; ++k) run = cell(j, i + k) == 0;
        if (run) zi = i, zj = j;
      }
    }
  // The value axis runs from the first to the last level the core returns, so both arrays can be
  // freed only after this.
  EXPECT_DOUBLE_EQ(map->data()->valueRange().lower, levels->data[0]);
  EXPECT_DOUBLE_EQ(map->data()->valueRange().upper, levels->data[qsx::kLevelRows - 1]);
  qsx::FreeArray(expected);
  qsx::FreeArray(levels);
  EXPECT_EQ(mismatches, 0);
  EXPECT_GE(top, 1);
  ASSERT_GE(zi, 0);

  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(0);
  QCustomPlot* eye = window_->currentEyePlot();
  eye->replot();
  qn_test::SaveScreen(window_, "eye_waveform_map");
  const QImage img = eye->grab().toImage();
  double key = 0, value = 0;
  map->data()->cellToCoord(zj, zi, &key, &value);
  // map_color.csv: row 0 is (0, 0, 0.5), row 255 (0.5, 0, 0); the scale
  // runs from one to the other at the right of the map.
  EXPECT_EQ(img.pixelColor(static_cast<int>(eye->xAxis->coordToPixel(key)),
                           static_cast<int>(eye->yAxis->coordToPixel(value))),
            QColor(0, 0, 127));
  QCPColorScale* scale = window_->currentColorScale();
  ASSERT_TRUE(scale->visible());
  EXPECT_EQ(scale->type(), QCPAxis::atRight);
  // The bar is drawn in its own axis rect, so its middle is taken from there. The next check makes
  // sure that it lies to the right of the map.
  const int bar_x = static_cast<int>(scale->axis()->axisRect()->rect().center().x());
  EXPECT_GT(bar_x, static_cast<int>(eye->xAxis->coordToPixel(0.5)));
  // Near the ends of the bar (its image has a level per few pixels).
  auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
  };
  // Values 254 and 1 lie just inside the ends of the bar, so the probe does not hit its frame.
  const QColor hi = img.pixelColor(bar_x, static_cast<int>(scale->axis()->coordToPixel(254)));
  const QColor lo = img.pixelColor(bar_x, static_cast<int>(scale->axis()->coordToPixel(1)));
  EXPECT_TRUE(near(hi, QColor(127, 0, 0))) << hi.name().toStdString();
  EXPECT_TRUE(near(lo, QColor(0, 0, 127))) << lo.name().toStdString();

  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(1);
  QCustomPlot* tub = window_->currentBathtubPlot();
  tub->replot();
  qn_test::SaveScreen(window_, "eye_waveform_bathtub");
  // The measured curve is drawn as two graphs, 0 and 1; the fitted curve is graph 2 and the
  // reference graph 3.
  ASSERT_EQ(tub->graphCount(), 4);
  EXPECT_EQ(tub->graph(2)->data()->size(), qsx::kBathtubBins);
  EXPECT_EQ(tub->graph(3)->data()->size(), qsx::kBathtubBins);
  EXPECT_EQ(tub->graph(0)->data()->size() + tub->graph(1)->data()->size() <= qsx::kBathtubBins, true);
  EXPECT_EQ(tub->graph(0)->pen().color(), QColor(Qt::blue));
  EXPECT_EQ(tub->graph(2)->pen().style(), Qt::DashLine);
  EXPECT_EQ(tub->yAxis->scaleType(), QCPAxis::stLogarithmic);
  // The axes name what is plotted; the legend names the measured curve
  // (both its halves under one entry), the fitted and the reference curve.
  EXPECT_EQ(tub->xAxis->label(), "Signal level");
  EXPECT_EQ(tub->yAxis->label(), "Error fraction (log scale)");
  EXPECT_TRUE(tub->legend->visible());
  QStringList entries;
  // Legend items are of a general type, so each is cast to reach the name of its curve. Four
  // graphs must give three entries.
  for (int i = 0; i < tub->legend->itemCount(); ++i)
    if (auto* item = qobject_cast<QCPPlottableLegendItem*>(tub->legend->item(i))) entries << item->plottable()->name();
  EXPECT_EQ(entries, (QStringList{"Measured", "Fitted", "Reference"}));
  EXPECT_NE(tub->graph(3)->pen(), tub->graph(2)->pen());
}

TEST_F(EyeWindow, DamagedRawFilesAreRefusedWithTheirMessage) {
  std::string group0_rows;
  // Ten rows fall short of each minimum depth in the cases below, while the fields themselves are
  // valid.
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 32; ++c) group0_rows += std::to_string((r * 7 + c) % 50 - 25) + " ";
    group0_rows += "\n";
  }
  // The right number of lines but two fields in each, so only the shape of the table is wrong.
  std::string counter_pairs;
  for (int r = 0; r < qsx::kCounterWords; ++r) counter_pairs += "0x1 0x2 \n";
  // One data line more than a read makes, and a file larger than one.
  std::string counter_long = "#device=nw2_100p\n#len=17 lane=0\n";
  // The <= adds one line beyond the full count.
  for (int r = 0; r <= qsx::kCounterWords; ++r) counter_long += "0x1 \n";
  // A single data line of more than two million digits. It passes a limit on lines, so the limit
  // on the file size has to catch it.
  const std::string counter_huge = "#device=nw2_100p\n#len=17 lane=0\n0x" + std::string(2100000, '1') + " \n";
  const std::string missing = (home_.dir.path() / "missing.txt").string();
  struct Case {
    const char* name;
    std::string text;
    std::string box;  // expected box text ("" none)
    // The checks come in two steps. The device is checked when the file is chosen, and a refusal
    // there leaves Plot disabled. The rest of the content is checked when Plot is pressed, so in
    // those cases the button must be enabled first.
    bool plot_after_check;
    const char* title = "Critical";
    // For the missing file the path is chosen but nothing is written, and the box must then name
    // that path.
    bool write = true;  // false: the file does not exist
  } cases[] = {
      {"no_device", "#len=17 lane=0\n0x1 \n", "Failed to get the device infomation. \nPlease update the raw data file.",
       false},
      {"other_family", "#device=tr6_4\n#len=17 lane=0\n0x1 \n",
       "The device \"tr6_4\" does not support Eye Diagram,\nplease check the raw data file.", false},
      {"no_len", "#device=nw2_100p\n#lane\n0x1 \n",
       "Failed to get parameter len information.\nPlease check the raw data file.", true},
      {"no_branch", "#device=nw3_106\n#oversample_mode_a=0\n" + group0_rows,
       "Parameter active_branch_ct or oversample_mode_a \nis missing. Please update the raw data file.", true},
      // Digits outside what a read writes: a ratio of 0, or more lanes than a row holds.
      {"ratio_zero", "#device=nw3_106\n#active_branch_nt=0  oversample_mode_a=4\n" + group0_rows,
       "Parameter active_branch_ct or oversample_mode_a \nis missing. Please update the raw data file.", true},
      {"ratio_64", "#device=nw3_106\n#active_branch_nt=4  oversample_mode_a=0\n" + group0_rows,
       "Parameter active_branch_ct or oversample_mode_a \nis missing. Please update the raw data file.", true},
      {"branch_5", "#device=nw3_106\n#active_branch_nt=5  oversample_mode_a=0\n" + group0_rows,
       "Parameter active_branch_ct or oversample_mode_a \nis missing. Please update the raw data file.", true},
      {"short", "#device=nw3_106\n#active_branch_nt=0  oversample_mode_a=0\n" + group0_rows,
       "The current configuration requires Depth at least 1600.\nPlease increase Depth.", true},
      {"short_ratio_16", "#device=nw3_106\n#active_branch_nt=3  oversample_mode_a=1\n" + group0_rows,
       "The current configuration requires Depth at least 400.\nPlease increase Depth.", true},
      {"uneven", "#device=nw3_106\n#active_branch_nt=3  oversample_mode_a=1\n1 2 \n1 2 3 \n",
       "There's something wrong in the raw data file.\nPlease Check.\nLine 4 holds 3 fields, the first data line 2.",
       true},
      {"missing", "", "Failed to open the raw data file.\n" + missing, true, "Critical", false},
      {"counter_too_long", counter_long,
       "The raw data file holds more data lines than a read makes (98304 at most).\nPlease check the raw data file.",
       true},
      {"counter_too_large", counter_huge,
       "The raw data file is larger than a read makes (2072576 bytes at most).\nPlease check the raw data file.",
       true},
      // A counter table that is not 98,304 words has no map.
      {"counter_short", "#device=nw2_100p\n#len=17 lane=0\n0x1 \n0x2 \n",
       "There's something wrong when reading the raw data file.\nPlease Check.", true, "CRITICAL"},
      {"counter_two_fields", "#device=nw2_100p\n#len=17 lane=0\n" + counter_pairs,
       "There's something wrong when reading the raw data file.\nPlease Check.", true, "CRITICAL"},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The watcher has to answer with a button the box offers: boxes titled CRITICAL have just Yes,
    // the others just OK.
    BoxWatcher boxes(std::strcmp(c.title, "CRITICAL") == 0 ? QMessageBox::Yes : QMessageBox::Ok);
    ChooseRawFile(c.write ? WriteFile(std::string(c.name) + ".txt", c.text) : missing);
    EXPECT_EQ(Child<QPushButton>("Plot")->isEnabled(), c.plot_after_check);
    if (c.plot_after_check) Plot();
    // A box may appear slightly later, so the loop waits up to three seconds for one, and a short
    // time where none is expected.
    SpinUntil([&] { return !boxes.boxes.empty(); }, !c.box.empty() ? 3000 : 300);
    qn_test::SaveScreen(window_, std::string("eye_raw_") + c.name);
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.boxes.empty());
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].text.toStdString(), c.box);
      // The id of a box is its message text. Scripts name a box by this id in confirm_message, so
      // a changed text would break recorded scripts as well.
      EXPECT_EQ(boxes.boxes[0].id.toStdString(), c.box);
      EXPECT_EQ(boxes.boxes[0].title, c.title);
      EXPECT_EQ(boxes.boxes[0].buttons, std::strcmp(c.title, "CRITICAL") == 0
                                            ? QMessageBox::StandardButtons(QMessageBox::Yes)
                                            : QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // One window serves all the cases. After a refusal it must show no progress and no map, so
    // that nothing is left over for the next case.
    EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 0);
    EXPECT_FALSE(window_->currentColorMap()->visible());
  }
}

// A group-0 raw file that the core maps (200 rows, ratio 32).
std::string Group0Text() {
  std::string text = "#device=nw3_106\n#active_branch_nt=3  oversample_mode_a=0\n";
  // For n 3 and q 0 the minimum depth is 1600 / 8 = 200, so this file holds exactly as many rows
  // as are needed.
  for (const auto& row : WaveformRows(200)) {
    for (double v : row) text += std::to_string(static_cast<int>(v)) + " ";
    text += "\n";
  }
  return text;
}

// A good raw file with a missing or damaged filter of the installation: the
// box names the filter file, not the raw file.
TEST_F(EyeWindow, MissingOrDamagedFilterFileIsNamed) {
  const fs::path filter = root_ / "ip" / "qsx" / "step14b_filter.txt";
  // The good text is kept so that the filter can be put back at the end; the check after it guards
  // against restoring an empty file.
  const std::string good = qn_test::ReadFile(filter);
  ASSERT_FALSE(good.empty());
  struct Case {
    const char* name;
    const char* text;  // nullptr: no filter file
  } cases[] = {{"missing", nullptr}, {"not_numbers", "abc def\n"}, {"two_lines", "1 2 3\n4 5 6\n"},
               {"empty", ""}, {"not_finite", "1 inf 2\n"}};
  const std::string box = "The filter file \"" + filter.string() + "\" is missing or damaged.\nPlease check the installation.";
  Open();
  ChooseRawFile(WriteFile("nw3_raw.txt", Group0Text()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filter is removed for each case, so a null text really means that there is no file. The
    // raw file stays chosen, and each Plot has to read the filter afresh.
    fs::remove(filter);
    if (c.text) qn_test::WriteFile(filter, c.text);
    BoxWatcher boxes(QMessageBox::Yes);
    Plot();
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 3000));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), box);
    EXPECT_EQ(boxes.boxes[0].title, "CRITICAL");
    EXPECT_FALSE(window_->currentColorMap()->visible());
    EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 0);
  }
  qn_test::SaveScreen(window_, "eye_raw_filter_damaged");
  // The installation's filter back: the same file plots.
  qn_test::WriteFile(filter, good);
  // The same window and the same raw file now plot, so an earlier failure has not been remembered.
  BoxWatcher boxes(QMessageBox::Yes);
  Plot();
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 100);
}

// A counter map of zeros after one with counts: the colour scale shows the
// zero map's own span, not the last plot's labels.
TEST_F(EyeWindow, AllZeroCounterMapHasItsOwnScale) {
  Open();
  ChooseRawFile(CounterFile("nw2_100p", CounterWords()));
  BoxWatcher boxes;
  Plot();
  ASSERT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  // Makes sure that the first plot leaves a range different from 0 .. 1. Otherwise the check after
  // the second plot could pass on old values.
  ASSERT_GT(window_->currentColorScale()->dataRange().upper, 1);
  ChooseRawFile(CounterFile("nw2_100p", std::vector<int>(qsx::kCounterWords, 0)));
  Plot();
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  // With all counts 0 the lowest and the highest value are equal. The scale must still have a
  // width, so it runs from 0 to 1.
  EXPECT_EQ(window_->currentColorScale()->dataRange(), QCPRange(0, 1));
  QCustomPlot* eye = window_->currentEyePlot();
  // The tick labels are made anew during a replot, so they are read after it.
  eye->replot();
  QCPAxis* axis = window_->currentColorScale()->axis();
  EXPECT_DOUBLE_EQ(axis->range().lower, 0);
  EXPECT_DOUBLE_EQ(axis->range().upper, 1);
  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(0);
  dl_test::Spin(300);  // the screen shows the last replot
  qn_test::SaveScreen(window_, "eye_counter_zero_map");
  ASSERT_FALSE(axis->tickVectorLabels().isEmpty());
  EXPECT_EQ(axis->tickVectorLabels().first(), "0");
  EXPECT_EQ(axis->tickVectorLabels().last(), "1");
}

// Return and the focus loss after it check the typed path once; the same
// path typed again is checked again.
TEST_F(EyeWindow, TypedRawPathIsCheckedOncePerEdit) {
  Open();
  window_->activateWindow();
  // Focus changes reach a widget only in an active window, so the test waits for that before it
  // types.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  QTest::mouseClick(Child<QRadioButton>("Raw_Data"), Qt::LeftButton);
  auto* edit = Child<QLineEdit>("Raw_File");
  // This file has no device line, so each check of the path opens a box. Counting the boxes
  // therefore counts the checks.
  const std::string path = WriteFile("no_device.txt", "#len=17 lane=0\n0x1 \n");
  BoxWatcher boxes;
  edit->setFocus();
  ASSERT_TRUE(SpinUntil([&] { return edit->hasFocus(); }, 2000));
  QTest::keyClicks(edit, QString::fromStdString(path));
  QTest::keyClick(edit, Qt::Key_Return);
  // The box takes the focus from the edit; after it the focus moves on.
  SpinUntil([&] { return !boxes.boxes.empty(); }, 2000);
  dl_test::Spin(300);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  // A line edit reports the end of editing on Return and again when it loses the focus. The second
  // report has to be ignored, since the text has not changed in between.
  Child<QPushButton>("Plot")->setFocus();
  dl_test::Spin(300);
  EXPECT_EQ(boxes.boxes.size(), 1u);
  // Typed again (a character and its deletion), the same text is checked.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  edit->setFocus();
  ASSERT_TRUE(SpinUntil([&] { return edit->hasFocus(); }, 2000));
  // The character and its deletion leave the same path but count as an edit, so Return must bring
  // up a second box.
  QTest::keyClick(edit, Qt::Key_X);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Return);
  SpinUntil([&] { return boxes.boxes.size() > 1; }, 2000);
  dl_test::Spin(300);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  Child<QPushButton>("Plot")->setFocus();
  dl_test::Spin(300);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  for (const auto& b : boxes.boxes)
    EXPECT_EQ(b.text, "Failed to get the device infomation. \nPlease update the raw data file.");
  qn_test::SaveScreen(window_, "eye_raw_typed_path");
}

// A played value selects only a bank the list lets the mouse choose.
TEST_F(EyeWindow, PlayedQuadValueSkipsGreyedBanks) {
  Open();
  auto* quad = Child<QComboBox>("Quad");
  ASSERT_EQ(Items("Quad"), (QStringList{"Bank80", "Bank81", "Bank82", "Bank83", "Bank84"}));
  // Banks 81 and 83 in use, as a download of such a design marks them.
  auto* model = qobject_cast<QStandardItemModel*>(quad->model());
  ASSERT_NE(model, nullptr);
  // Leaves banks 81 and 83 selectable and takes all flags from the others, which greys them in the
  // list.
  for (int i = 0; i < model->rowCount(); ++i)
    model->item(i)->setFlags(i == 1 || i == 3 ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
  quad->setCurrentIndex(1);
  struct Case {
    const char* value;
    const char* current;
  } cases[] = {{"Bank80", "Bank81"}, {"Bank83", "Bank83"}, {"Bank84", "Bank83"}, {"Bank99", "Bank83"},
               {"Bank81", "Bank81"}};
  // The cases build on each other: after Bank83 is chosen, the greyed Bank84 and the unknown
  // Bank99 must both leave it selected, and Bank81 can then be chosen again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ArgsHash args;
    args.insert(QStringLiteral("-value"), QString::fromLatin1(c.value));
    // The slot is called by name, the way a played command reaches a control. The string
    // "ArgsHash" has to match the type in the slot's signature, or the call fails.
    ASSERT_TRUE(QMetaObject::invokeMethod(quad, "setCombCurValue", Qt::DirectConnection,
                                          QGenericArgument("ArgsHash", &args)));
    EXPECT_EQ(quad->currentText(), c.current);
  }
  qn_test::SaveScreen(window_, "eye_quad_greyed");
}

// The raw-data road replayed in the program itself: the margin-analysis
// start mode, the radio, the file dialog's answer and Plot from a script.
// A real click on the "Bathtub Curve" tab while the automation records is a
// line of its own; the recording played by the program in a fresh HOME ends
// on the same tab.
TEST_F(EyeWindow, RealClickOnAResultTabIsRecordedAndReplays) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  Open();
  auto* tabs = window_->findChild<QTabWidget*>("result_tabs");
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->currentIndex(), 0);
  const fs::path dir = home_.dir.path();
  gui::GuiCmdManager::instance()->slotStartRecording(QString::fromStdString((dir / "r.tcl").string()));
  // The click comes from the X server and not from a call in the process, so it takes the same way
  // as a user's click, and the recorder has to notice it.
  ASSERT_TRUE(qn_test::XClickAt(tabs->tabBar()->mapToGlobal(tabs->tabBar()->tabRect(1).center())));
  gui::GuiCmdManager::instance()->slotStopRecording();
  ASSERT_EQ(tabs->currentIndex(), 1);
  qn_test::SaveScreen(window_, "eye_bathtub_tab_clicked");
  const std::string script = qn_test::ReadFile(dir / "r.tcl");
  // One click must give exactly one line, which names the tab by its title and not by its number.
  EXPECT_EQ(script, "set_active_tab -id \"result_tabs\" -value \"Bathtub Curve\"\n");

  const fs::path play = dir / "play";
  // The program gets an empty HOME of its own, so settings saved by this process cannot influence
  // the replay.
  fs::create_directories(play / "h");
  qn_test::WriteFile(play / "r.tcl", script +
                                         "get_active_tab -id result_tabs -file tab.txt\n"
                                         "close_window -id qsx_margin_analysis\n");
  qn_test::RunOptions o;
  o.cwd = play;
  o.timeout_ms = 60000;
  o.env = {{"HOME", (play / "h").string()}, {"TMPDIR", play.string()}, {"ZR_ROOT", root_.string()}};
  auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-qsx_margin_analysis", "-run_tcl", "r.tcl"},
                               o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The name holds a blank, so it is written in braces, as Tcl does for a list element.
  EXPECT_EQ(qn_test::ReadFile(play / "tab.txt"), "{Bathtub Curve}\n");
}

TEST_F(EyeWindow, ReplayedRawDataStepsPlotInTheProgram) {
  const std::string file = CounterFile("nw2_100p", CounterWords());
  const fs::path dir = home_.dir.path();
  // The script answers the file dialog through -file, with the filter text and the file name
  // separated by a colon. The name is relative and is found from the working directory, which is
  // set to the folder of the file.
  qn_test::WriteFile(dir / "r.tcl", "click_radiobutton -id Raw_Data -check 1\n"
                                    "click_button -id Raw_File_Browse -file {TXT File(*.txt):counter.txt}\n"
                                    "click_button -id Plot\n"
                                    "get_lineedit_text -id Raw_File -file edit.txt\n"
                                    "get_progressbar_value -id Eye_Plot_Progress -file progress.txt\n"
                                    "get_window_title -id qsx_margin_analysis -file title.txt\n"
                                    "close_window -id qsx_margin_analysis\n");
  qn_test::RunOptions o;
  o.cwd = dir;
  o.timeout_ms = 120000;
  o.env = {{"HOME", dir.string()}, {"TMPDIR", dir.string()}, {"ZR_ROOT", root_.string()}};
  auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-qsx_margin_analysis", "-run_tcl", "r.tcl"},
                               o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(qn_test::ReadFile(dir / "title.txt"), "QSX Margin Analysis\n");
  // The line edit must show the full path, although the script gave just the file name.
  EXPECT_EQ(qn_test::ReadFile(dir / "edit.txt"), file + "\n");
  EXPECT_EQ(qn_test::ReadFile(dir / "progress.txt"), "100\n");
}

// A played script sets the Depth and answers the window's boxes by their
// ids (the message texts): the program goes through both refusals and ends.
TEST_F(EyeWindow, ReplayedScriptSetsTheDepthAndAnswersTheBoxes) {
  const fs::path dir = home_.dir.path();
  // This file lacks the device line and is refused as soon as it is chosen. The second file is
  // refused at Plot, because its 10 rows are below the 1600 needed for n 0 and q 0.
  WriteFile("bad.txt", "#len=17 lane=0\n0x1 \n");
  std::string rows;
  for (int r = 0; r < 10; ++r) rows += "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 \n";
  WriteFile("short.txt", "#device=nw3_106\n#active_branch_nt=0  oversample_mode_a=0\n" + rows);
  // Each confirm_message follows the command that opens its box and names it by the message text.
  // If a text did not match, the box would stay open and the script could not go on.
  qn_test::WriteFile(dir / "s.tcl",
                     "set_spinbox_value -id Depth -value 400\n"
                     "get_spinbox_value -id Depth -file depth.txt\n"
                     "get_spinbox_max -id Depth -file depth.txt\n"
                     "click_radiobutton -id Raw_Data -check 1\n"
                     "click_button -id Raw_File_Browse -file {TXT File(*.txt):bad.txt}\n"
                     "confirm_message -id \"Failed to get the device infomation. \\nPlease update the raw data file.\" "
                     "-button OK\n"
                     "click_button -id Raw_File_Browse -file {TXT File(*.txt):short.txt}\n"
                     "click_button -id Plot\n"
                     "confirm_message -id \"The current configuration requires Depth at least 1600.\\nPlease increase "
                     "Depth.\" -button OK\n"
                     "get_progressbar_value -id Eye_Plot_Progress -file progress.txt\n"
                     "get_graphicsview_items -id Raw_Data_Eye_Plot -file items.txt\n"
                     "close_window -id qsx_margin_analysis\n");
  qn_test::RunOptions o;
  o.cwd = dir;
  o.timeout_ms = 120000;
  o.env = {{"HOME", (dir / "h").string()}, {"TMPDIR", dir.string()}, {"ZR_ROOT", root_.string()}};
  fs::create_directories(dir / "h");
  auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-qsx_margin_analysis", "-run_tcl", "s.tcl"},
                               o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Both queries write to the same file, and the second adds its line to the first: the value that
  // was set, then the largest one allowed.
  EXPECT_EQ(qn_test::ReadFile(dir / "depth.txt"), "400\n5000\n");
  EXPECT_EQ(qn_test::ReadFile(dir / "progress.txt"), "0\n");
  EXPECT_EQ(qn_test::ReadFile(dir / "items.txt"), "\n");  // nothing drawn
}

// Ends the child process when the test leaves early, for example at a failed ASSERT, so that its
// window does not cover later tests. It holds a reference, so it must be declared after the child
// and is then destroyed before it.
struct Killer {
  qn_platform::ChildProcess& child;
  ~Killer() {
    if (child.running()) {
      child.Kill(9);
      child.Wait(5000);
    }
  }
};

// The pixels of a region of an X window, as the screen shows them, saved as
// a PNG.
bool GrabRegion(const std::string& window, const QRect& r, const fs::path& png) {
  // Reads the pixels through python-xlib and writes them raw to a file. The arguments are the
  // window, the four numbers of the region and the path.
  const char* script =
      "import sys\n"
      "from Xlib import display, X\n"
      "d = display.Display()\n"
      "w = d.create_resource_object('window', int(sys.argv[1]))\n"
      "x, y, wd, ht = [int(v) for v in sys.argv[2:6]]\n"
      "img = w.get_image(x, y, wd, ht, X.ZPixmap, 0xffffffff)\n"
      "open(sys.argv[6], 'wb').write(img.data)\n";
  const fs::path raw = png.string() + ".raw";
  const auto res = qn_test::x::XCall({"/usr/bin/python3", "-c", script, window, std::to_string(r.x()),
                                      std::to_string(r.y()), std::to_string(r.width()), std::to_string(r.height()),
                                      raw.string()});
  if (res.exit_code != 0) return false;
  const std::string bytes = qn_test::ReadFile(raw);
  // Four bytes per pixel are expected, with no padding at the end of a row. Another size means a
  // different pixel format, and the picture is refused instead of being misread.
  if (bytes.size() != static_cast<size_t>(r.width()) * r.height() * 4) return false;
  // The image uses the memory of the string without copying it, so the string has to live until
  // the picture is saved.
  const QImage image(reinterpret_cast<const uchar*>(bytes.data()), r.width(), r.height(), r.width() * 4,
                     QImage::Format_RGB32);
  return image.copy().save(QString::fromStdString(png.string()), "PNG");
}

// The raw-data road recorded from real X input in the program (the radio,
// the file dialog typed into, Plot, the window manager's close) and played
// back by the program in a fresh HOME: the same map on the same screen.
TEST_F(EyeWindow, RecordedRawDataRoadReplaysToTheSameMapAndPicture) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  using namespace qn_test::x;
  const fs::path dir = home_.dir.path();
  const std::string file = CounterFile("nw2_100p", CounterWords());
  const fs::path rec_home = dir / "rec_home", play_home = dir / "play_home";
  fs::create_directories(rec_home);
  fs::create_directories(play_home);
  // The two runs share the working directory, where the scripts lie, but each has its own HOME for
  // settings and output.
  auto options = [&](const fs::path& home) {
    qn_platform::SpawnOptions o;
    o.cwd = dir.string();
    o.env = {"HOME=" + home.string(), "TMPDIR=" + home.string(), "ZR_ROOT=" + root_.string()};
    o.stdout_path = (home / "out.txt").string();
    o.stderr_path = (home / "err.txt").string();
    return o;
  };
  const std::string program = qn_test::StageBin("qn_commands_prompt").string();
  const std::string title = "QSX Margin Analysis";

  qn_platform::ChildProcess rec;
  Killer rec_killer{rec};
  ASSERT_TRUE(rec.Start({program, "-qsx_margin_analysis", "-record_tcl", "r.tcl"}, options(rec_home)));
  const std::string win = FindWindow(title);
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_home / "err.txt");
  Pause(1500);
  // Elements 2 and 3 are the width and height of the program's window; the twin is given the same
  // size so that positions agree.
  const std::vector<int> g = Geometry(win);
  ASSERT_TRUE(GrabRegion(win, QRect(0, 0, g[2], g[3]), fs::path(qn_test::ScreensDir()) / "eye_record_start.png"));

  // A twin of the program's window in this process, of the same size, font
  // and file: where the controls and the plot region are.
  const QFont old_font = QApplication::font();
  // Puts the old font back at the end of the test, also when an ASSERT ends it early. The font
  // belongs to the whole application, so later tests would otherwise run with the wrong one.
  struct FontBack {
    QFont font;
    ~FontBack() { QApplication::setFont(font); }
  } font_back{old_font};
  QFont app_font = old_font;
  app_font.setFamily(gui::defaultFontFamily());
  QApplication::setFont(app_font);
  Open();
  window_->resize(g[2], g[3]);
  ChooseRawFile(file);
  Plot();
  dl_test::Spin(300);
  // Gives the middle of a control in window coordinates. Several widgets may share a name, so a
  // visible one is taken. A missing control is reported, but the function still has to return a
  // point.
  auto at = [&](const char* id) {
    QWidget* w = nullptr;
    for (QWidget* c : window_->findChildren<QWidget*>(QString::fromLatin1(id)))
      if (c->isVisible()) w = c;
    EXPECT_NE(w, nullptr) << id;
    return w ? w->mapTo(window_, w->rect().center()) : QPoint();
  };
  const QPoint raw_radio = at("Raw_Data"), browse = at("Raw_File_Browse"), plot = at("Plot");
  auto* twin_plot = static_cast<dl_gui::QsxPlot*>(window_->currentEyePlot());
  // The region is the inside of the axes, so just the drawn map is compared and not the labels
  // around it.
  const QRect region(twin_plot->mapTo(window_, twin_plot->axisRect()->rect().topLeft()),
                     twin_plot->axisRect()->rect().size());
  const QString twin_map = twin_plot->itemsText();
  ASSERT_TRUE(twin_map.startsWith("map 96 512")) << twin_map.left(40).toStdString();
  qn_test::SaveScreen(window_, "eye_record_twin");
  window_->hide();  // it would cover the program's window
  dl_test::Spin(300);

  ASSERT_TRUE(ClickIn(win, raw_radio.x(), raw_radio.y()));
  Pause(500);
  std::string chooser;
  // The program may not yet be ready to take a click, so opening the file dialog is tried up to
  // three times.
  for (int attempt = 0; attempt < 3 && chooser.empty(); ++attempt) {
    ASSERT_TRUE(ClickIn(win, browse.x(), browse.y()));
    chooser = FindWindow("Select Raw Data File", 30);
  }
  ASSERT_FALSE(chooser.empty());
  Pause(500);
  ASSERT_EQ(XCall({"/usr/bin/xdotool", "type", "--delay", "20", file}).exit_code, 0);
  ASSERT_TRUE(Keys({"Return"}));
  // The next click would go to the dialog if it were still open, so the test waits until its
  // window is gone.
  for (int i = 0; i < 50 && !FindWindow("Select Raw Data File", 1).empty(); ++i) Pause(100);
  ASSERT_TRUE(FindWindow("Select Raw Data File", 1).empty());
  Pause(800);
  ASSERT_TRUE(ClickIn(win, plot.x(), plot.y()));
  Pause(2500);
  ASSERT_TRUE(GrabRegion(win, region, dir / "rec_plot.png"));
  // Asks for the close the way a window manager does. The program can then finish its recording
  // and end by itself.
  ASSERT_TRUE(SendDeleteWindow(win));
  ASSERT_TRUE(rec.Wait(30000));
  EXPECT_EQ(rec.exit_code(), 0) << qn_test::ReadFile(rec_home / "err.txt");
  const std::string recorded = qn_test::ReadFile(dir / "r.tcl");
  EXPECT_NE(recorded.find("click_radiobutton -id \"Raw_Data\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("click_button -id \"Raw_File_Browse\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("counter.txt"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("click_button -id \"Plot\""), std::string::npos) << recorded;
  // The position of the close line is needed to insert further commands before it; after it there
  // is no window left to ask.
  const size_t close_at = recorded.find("close_window -id \"qsx_margin_analysis\"");
  ASSERT_NE(close_at, std::string::npos) << recorded;

  // The replay, with the plot's items asked for before the close and a
  // pause in which the screen is read.
  std::string script = recorded.substr(0, close_at) +
                       "get_graphicsview_items -id Raw_Data_Eye_Plot -file play_map.txt -image play_image.png\n"
                       "after 4000\n" +
                       recorded.substr(close_at);
  qn_test::WriteFile(dir / "p.tcl", script);
  qn_platform::ChildProcess play;
  Killer play_killer{play};
  ASSERT_TRUE(play.Start({program, "-qsx_margin_analysis", "-run_tcl", "p.tcl"}, options(play_home)));
  const std::string play_win = FindWindow(title);
  ASSERT_FALSE(play_win.empty()) << qn_test::ReadFile(play_home / "err.txt");
  // The image file is the sign that the replay has reached the pause. The screen is read within
  // those four seconds, before the window closes.
  ASSERT_TRUE(SpinUntil([&] { return fs::exists(dir / "play_image.png"); }, 60000));
  Pause(500);
  ASSERT_TRUE(GrabRegion(play_win, region, dir / "play_plot.png"));
  ASSERT_TRUE(play.Wait(60000));
  EXPECT_EQ(play.exit_code(), 0) << qn_test::ReadFile(play_home / "err.txt");

  // The item text lists what the plot holds, so the data of the replay are compared with the twin
  // in this process, apart from the pixels.
  const std::string play_map = qn_test::ReadFile(dir / "play_map.txt");
  EXPECT_TRUE(play_map == twin_map.toStdString() + "\n")
      << play_map.substr(0, 200) << "\n--- twin:\n" << twin_map.left(200).toStdString();
  fs::copy_file(dir / "rec_plot.png", fs::path(qn_test::ScreensDir()) / "eye_record_region.png",
                fs::copy_options::overwrite_existing);
  fs::copy_file(dir / "play_plot.png", fs::path(qn_test::ScreensDir()) / "eye_replay_region.png",
                fs::copy_options::overwrite_existing);
  // The two files are compared byte by byte. Both were written by GrabRegion in the same way, so
  // equal pixels give equal files.
  const auto cmp = XCall({"/usr/bin/cmp", (dir / "rec_plot.png").string(), (dir / "play_plot.png").string()});
  EXPECT_EQ(cmp.exit_code, 0) << cmp.out;
  // The recorded screen shows the map: white zero cells and the scale's ends.
  const QImage shot(QString::fromStdString((dir / "rec_plot.png").string()));
  ASSERT_FALSE(shot.isNull());
  // Two empty pictures would also be equal, so the colours are counted: white for cells without
  // errors and yellow for the highest count.
  int white = 0, yellow = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      white += c == QColor(255, 255, 255);
      yellow += c == QColor(255, 255, 0);
    }
  EXPECT_GT(white, 100);
  EXPECT_GT(yellow, 0);
  const fs::path screens = qn_test::ScreensDir();
  fs::create_directories(screens);
  fs::copy_file(dir / "rec_plot.png", screens / "eye_record_region.png", fs::copy_options::overwrite_existing);
  fs::copy_file(dir / "play_image.png", screens / "eye_replay_plot_image.png", fs::copy_options::overwrite_existing);
}

}  // namespace
