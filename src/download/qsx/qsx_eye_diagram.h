// The margin-analysis window of the transceiver devices: it lists the
// cables, keeps the chain position of the target device, and plots the eye
// map and the bathtub curve of one lane from a raw-data file through the
// eye-analysis core (qsx::EyeAnalysisCore) with QCustomPlot.
//
// Automation ids of the controls:
//   "Raw_Data", "Jtag_Read"      data-source radios
//   "Raw_File_Browse"            raw-data file dialog
//   "Raw_File"                   raw-data file path (edit)
//   "Plot", "Stop"               start / stop plotting
//   "Device", "Speed"            cable list, JTAG speed
//   "Refresh", "Chain_Settings"  cable refresh, chain position dialog
//   "Bit_File", "Bit_File_Browse", "Download"
//   "Quad", "Channel", "Data_Source", "BER"   eye plot settings
//   "Depth"                      sample depth (spin box)
//   "Download_Progress", "Eye_Plot_Progress"  progress bars
//   "debug_server"               server dialog (the "Tools" tool bar)
//   "Raw_Data_Eye_Plot", "Jtag_Read_Eye_Plot",
//   "Raw_Data_Bathtub_Plot", "Jtag_Read_Bathtub_Plot"  the plots (their
//                                items: get_graphicsview_items)
//   "Chain_Settings_Dialog" with "Total_Devices", "Current_Device",
//   "Bypass_Editor"
// Message boxes have the message text as their id, and their own titles
// and buttons ("Critical"/"Warning" with OK; "CRITICAL" with Yes), so that
// a replayed script answers them.
//
// Device group: 0 KV7000, 1 NW2P100, 2 KV9100, 3 NW2P55, 4 anything else
// (no plot).  Download hands "download -bit <file> -mode jtag_burst -spd 7
// -cable <slot> -total_dev <n> -cur_dev <k> -bypass <text>" to the shared
// worker, every value one Tcl word; the window acts only on the result of
// its own job.
//
// Plot in Jtag Read (groups 0-3, after a download): the device check and
// the quad selection on a cable job, then a JtagReadThread with the mode,
// depth and lane base of that moment; its table goes to the analysis (and,
// under the debug mode "QSX_TEST", into the raw-data file beside the
// program) once the register access has been reset.  The GUI thread never
// waits on the cable; the controls stay off and Stop on from the Plot
// click until the read has ended.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "download/base_main_window.h"

class QCPColorMap;
class QCPColorScale;
class QCustomPlot;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QStandardItemModel;


namespace qsx {
class EyeAnalysisCore;
struct RealArray;
}

namespace gui {
class DownloadJob;
class ScrollTextBar;
class TclComboBox;
class TclLineEdit;
class TclPushButton;
class TclRadioButton;
}  // namespace gui

namespace dl_gui {

class JtagReadThread;
class QsxBankComboBox;
class QsxPlot;
class QsxSpinBox;

class QsxEyeDiagram : public BaseMainWindow {
  Q_OBJECT
 public:
  explicit QsxEyeDiagram(QWidget* parent = nullptr);
  ~QsxEyeDiagram() override;

  void refreshDevice() override {}

  QString currentDeviceName() const;
  int currentDeviceGroup() const;
  static int deviceGroupOf(const QString& device_name);
  void updateEyePlotSettings(int group);
  // The depth handed to the analysis: the Depth spin box (group 0) or the
  // BER list's read depth (groups 1-3).
  int currentDepth() const;

  // Plot set of the current data source (page 0 Raw Data, 1 Jtag Read).
  QCustomPlot* currentEyePlot() const;
  QCustomPlot* currentBathtubPlot() const;
  QCPColorMap* currentColorMap() const;
  QCPColorScale* currentColorScale() const;

  const std::vector<std::vector<double>>& sampleTable() const { return sample_table_; }
  // The running (or last, until it is deleted) read thread.
  JtagReadThread* readThread() const;
  // True from a Jtag Read Plot until its read has ended.
  bool isSampling() const { return sampling_; }
  bool finishGroup0Read();
  bool finishCounterRead();
  const std::vector<std::vector<double>>& colorTable() const { return color_table_; }
  int group0AnalysisNumber() const { return group0_number_; }
  int readDepth() const { return read_depth_; }

  // The download line of a bit file (trimmed here) for the cable slot and
  // the chain position: each value one Tcl word of the text.
  static QString downloadCommand(const QString& bit_file, int cable, int total, const QString& current,
                                 const QString& bypass);
  // The line of the last download this window handed to the worker.
  const QString& lastDownloadCommand() const { return last_download_; }
  // The cable slot of the current Device list item (its item data).
  int currentCable() const;
  bool checkBitFile();
  void markUsedBanks();

  // Raw-data file reading (public for tests of the format).
  bool readRawDataFile(QString& header, int& rows);
  bool loadGroup0RawData();
  bool loadCounterRawData();
  void checkRawDataDevice();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void onRawDataBtnClicked(bool checked);
  void onRawFileBrowseBtnClicked();
  void onRawFileEditFinished();
  void onRefreshBtnClicked();
  void onChainBtnClicked();
  void onTotalDevChanged(int count);
  void onDeviceChanged(int index);
  void onSpeedChanged(int index);
  void onBitFileBrowseBtnClicked();
  void onDownloadBtnClicked();
  void onDownloadResultReceived(QString result);
  void onJobResult(int type, QString result);
  void onPlotBtnClicked();
  void onStopBtnClicked();
  void onProgressChanged(int percent);
  void onJtagErrorReturned(QString text);
  void onJtagReadFinished(std::vector<std::vector<double> > table);

 private:
  void createWidgets();
  void createChainDialog();
  void createPlots();
  void initWidgets();
  void createConnections();
  void loadSettings();
  void saveSettings();
  void setControlsEnabled(bool enabled);
  void startJtagRead();
  void onReadPrepared(int result);
  // The end of a read (or of one stopped before it began): the register
  // access reset on a cable job, then endSampling.
  void finishRead(std::vector<std::vector<double>> table);
  void endSampling(const QString& message);
  void resetRegisterAccess();
  void clearCurrentPlots();
  void runAnalysis();
  static void labelBathtub(QCustomPlot* tub, const QString& x_quantity);
  void plotGroup0Bathtub();
  void plotGroup0EyeMap();
  void plotCounterEyeMap();
  void plotCounterBathtub();
  void setupEyeAxes(double x_low, double x_high, double y_low, double y_high);
  void applyColorGradient();
  void releaseAnalysis();
  int showBox(int icon, const QString& title, const QString& text, int button);

  gui::TclRadioButton* raw_data_radio_ = nullptr;
  gui::TclRadioButton* jtag_read_radio_ = nullptr;
  QGroupBox* jtag_read_group_ = nullptr;
  gui::TclPushButton* refresh_button_ = nullptr;
  gui::TclPushButton* chain_button_ = nullptr;
  gui::TclComboBox* device_list_ = nullptr;
  gui::TclLineEdit* bit_file_edit_ = nullptr;
  gui::TclPushButton* bit_file_browse_ = nullptr;
  gui::TclPushButton* download_button_ = nullptr;
  gui::TclComboBox* speed_list_ = nullptr;
  QsxBankComboBox* quad_list_ = nullptr;
  gui::TclComboBox* channel_list_ = nullptr;
  gui::TclComboBox* data_source_list_ = nullptr;
  QsxSpinBox* depth_spin_ = nullptr;
  gui::TclComboBox* ber_list_ = nullptr;
  QLabel* depth_label_ = nullptr;
  QLabel* ber_label_ = nullptr;
  QDialog* chain_dialog_ = nullptr;
  QSpinBox* total_devices_ = nullptr;
  QComboBox* current_device_ = nullptr;
  QLineEdit* bypass_edit_ = nullptr;
  QGroupBox* raw_data_group_ = nullptr;
  QLineEdit* raw_device_edit_ = nullptr;
  gui::TclLineEdit* raw_file_edit_ = nullptr;
  gui::TclPushButton* raw_file_browse_ = nullptr;
  gui::TclPushButton* plot_button_ = nullptr;
  gui::TclPushButton* stop_button_ = nullptr;
  QProgressBar* download_progress_ = nullptr;
  QProgressBar* eye_plot_progress_ = nullptr;
  gui::DownloadJob* download_job_ = nullptr;  // the window's download, its progress every 65 ms
  QTabWidget* result_tabs_ = nullptr;
  QStackedWidget* eye_stack_ = nullptr;
  QStackedWidget* bathtub_stack_ = nullptr;
  QsxPlot* eye_plot_[2] = {nullptr, nullptr};
  QCPColorMap* color_map_[2] = {nullptr, nullptr};
  QCPColorScale* color_scale_[2] = {nullptr, nullptr};
  QsxPlot* bathtub_plot_[2] = {nullptr, nullptr};
  gui::ScrollTextBar* banner_ = nullptr;

  QString filter_path_;
  std::vector<std::vector<double>> sample_table_;
  std::vector<std::vector<double>> color_table_;
  QString last_raw_folder_;
  // The path the edit's last editingFinished checked (Return and the focus
  // loss that follows both emit it: the second finds the path checked).
  QString checked_raw_path_;
  QString last_read_error_;
  int group0_number_ = 0;
  int read_depth_ = 0;
  bool register_access_used_ = false;  // set when a read selects a quad
  QPointer<JtagReadThread> read_thread_;
  bool sampling_ = false;
  bool stop_requested_ = false;
  // What the read was started with.
  int read_cable_ = 0;
  int read_group_ = 4;
  int read_started_depth_ = 0;
  QString read_mode_;
  QString read_device_;
  QString last_download_;

  qsx::RealArray* result_map_ = nullptr;
  qsx::RealArray* result_levels_ = nullptr;
  std::unique_ptr<qsx::EyeAnalysisCore> analysis_;
};

}  // namespace dl_gui
