/*
 * Draws an eye map and a bathtub curve from one sample table, which comes from a raw-data file or
 * from a live JTAG read. The device's group (0 to 3, or 4 for no eye scan) selects the control
 * lists, the loader, the analysis calls and the axes. A file is parsed and analysed inside the
 * Plot click. A live read passes through three stages, preparation on a cable job, the scan on its
 * own thread and a register reset on another job, each handing over on the GUI thread while the
 * main controls stay disabled. The table and its lane ratio or depth must be in place before
 * runAnalysis.
 */
#include "download/qsx/qsx_eye_diagram.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>

#include "arch/chip_type.h"
#include "commands/device/cable_list.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/serdes_banks.h"
#include "commands/regaccess/serdes_modes.h"
#include "config/svf/chain_info.h"
#include "download/qsx/eyecore/eye_analysis_core.h"
#include "download/qsx/eyecore/number_reader.h"
#include "download/qsx/eyecore/real_array.h"
#include "download/qsx/jtag_read_thread.h"
#include "download/qsx/qsx_commands.h"
#include "download/qsx/qsx_controls.h"
#include "gui/cable_job.h"
#include "gui/gui_debug_modes.h"
#include "gui/gui_cmd_manager.h"
#include "gui/download_job.h"
#include "gui/icons.h"
#include "gui/ini_settings.h"
#include "gui/small_widgets.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "gui/tcl_values.h"
#include "gui/tcl_windows.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/product.h"
#include "ui/message.h"

namespace dl_gui {

namespace {

const QString kTitle = QStringLiteral("QSX Margin Analysis");
const QString kWebAddress = QStringLiteral("https://www.korvane.example/support");
const QString kSection = QStringLiteral("QSX_EYE");
const QString kSpeedKey = QStringLiteral("Jtag Speed");
const QString kNoHardware = QStringLiteral("No hardware");
// The position in this list is what reaches the cable: SetJtagSpeed gets the index plus one, so
// "2Mbps" at index 6 is sent as 7. Inserting or reordering entries changes the value sent for the
// others.
const QStringList kSpeedItems = {"90Kbps", "100Kbps", "200Kbps", "400Kbps", "600Kbps",
                                 "1Mbps",  "2Mbps",   "3Mbps",   "6Mbps"};
const QStringList kGroup0Sources = {"FFE", "ADC", "DC_offset"};
// Indexed by the row of the BER list, so it must keep the order and the length of the six entries
// initWidgets adds: "1e-3" stands for 10 and "1e-8" for 27.
const int kBerDepths[] = {10, 14, 17, 20, 24, 27};

// Later code uses the row, not the name, as the quad number: startJtagRead passes it to the PHY
// selection and markUsedBanks compares it with the design's banks. "Bank94" is therefore quad 1 in
// group 1 and quad 0 in group 3.
QStringList QuadItems(int group) {
  switch (group) {
    case 1: return {"Bank91", "Bank94"};
    case 2: return {"Bank80", "Bank81", "Bank82", "Bank83"};
    case 3: return {"Bank94"};
    default: return {"Bank80", "Bank81", "Bank82", "Bank83", "Bank84"};
  }
}

// The files of the eye plots beside the program: "<root>/ip/qsx/<name>",
// the root being the folder above the program's own (or ZR_ROOT).
QString IpFile(const QString& name) {
  return QString::fromStdString(GetRootDir()) + QStringLiteral("ip/qsx/") + name;
}

// A raw-data field: "0x.." (any case) in base 16, else a double; 0 when it
// does not parse.
double ParseField(const QString& f) {
  bool ok = false;
  if (f.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
    // "0x1F" gives 31. The number is read as a signed 64-bit value, and the 20-bit words of a
    // counter read fit a double exactly.
    const qlonglong v = f.mid(2).toLongLong(&ok, 16);
    return ok ? static_cast<double>(v) : 0.0;
  }
  const double v = f.toDouble(&ok);
  return ok ? v : 0.0;
}

// The most a read makes of a raw-data file: group 0 keeps 25 rows of 32
// values per sample at the largest Depth, groups 1-3 one word per line.
// The byte bound leaves room for wider numbers than a read writes ("-256 ",
// "0x" and eight digits): twelve characters a value, a 64-bit word in hex,
// CR LF line ends and two header lines.
constexpr int kMaxDepth = 5000;
// Serves twice: as the allowance for a header line in the size limits, and as the most
// checkRawDataDevice reads of a file's first line.
constexpr int kRawLineBytes = 4096;
struct RawFileLimits {
  int64_t rows;
  int64_t bytes;
};
// For group 0 this gives 25 x 5000 = 125,000 rows of at most 32 x 12 + 2 = 386 bytes, so
// 48,250,000 bytes plus 8,192 for the headers. The other groups get 21 bytes a line: "0x", sixteen
// digits, a blank and CR LF.
RawFileLimits RawFileLimitsOf(int group) {
  if (group == 0) {
    const int64_t rows = 25LL * kMaxDepth;
    return {rows, rows * (32 * 12 + 2) + 2 * kRawLineBytes};
  }
  const int64_t rows = qsx::kCounterWords;
  return {rows, rows * (2 + 16 + 1 + 2) + 2 * kRawLineBytes};
}

// The filter coefficients: one line of finite numbers.
bool FilterFileUsable(const QString& path) {
  // Asked after the eye map has failed, to decide whether the message should blame the
  // installation or the data.
  std::vector<std::vector<double>> rows;
  if (!qsx::ReadNumberRows(path.toStdString(), rows) || rows.size() != 1 || rows[0].empty()) return false;
  for (double c : rows[0])
    if (!std::isfinite(c)) return false;
  return true;
}

}  // namespace

// The order matters. The lists are filled before the signals are connected, so filling them runs
// no handler. The refresh then sets up the device-dependent controls, and loadSettings comes last
// so that a stored speed travels through onSpeedChanged to the cable.
QsxEyeDiagram::QsxEyeDiagram(QWidget* parent) : BaseMainWindow(QStringLiteral("qsx_margin_analysis"), parent) {
  setWindowIcon(gui::getWindowIcon());
  createWidgets();
  initWidgets();
  createConnections();
  setWindowFlag(Qt::Window, true);
  setWindowTitle(kTitle);
  onRefreshBtnClicked();
  loadSettings();
}

QsxEyeDiagram::~QsxEyeDiagram() {
  // The transceiver register access is put back only when this window used
  // it: a session of raw-data files plays nothing on a cable.
  // A read still running (the program ends under it) stops within one
  // register access.
  if (read_thread_) {
    read_thread_->stop();
    // The wait keeps the scan and the register reset below from using the cable at the same time.
    read_thread_->wait();
  }
  // The flag stays set once a live read has been started, so this reset also runs when the read
  // has long ended and finishRead has already made its own. It plays directly on this thread, not
  // on a cable job.
  if (register_access_used_) resetRegisterAccess();
  releaseAnalysis();
}

void QsxEyeDiagram::createWidgets() {
  auto* content = new QVBoxLayout(workArea());
  banner_ = new gui::ScrollTextBar(
      QStringLiteral("%1 is developed on KV-LINK v3.0 which significantly improves downloading speed and stability. "
                     "If any unexpected issue happens during downloading or chip misfunction, please contact "
                     "technical support and confirm cable version first. Update firmware at ")
              .arg(kTitle) +
          kWebAddress + QStringLiteral(" if it is not KV-LINK v3.0."),
      workArea());
  banner_->setObjectName(QStringLiteral("notice_bar"));
  content->addWidget(banner_);
  auto* row = new QHBoxLayout;
  content->addLayout(row);

  result_tabs_ = new gui::TclTabWidget(QStringLiteral("result_tabs"), workArea());
  eye_stack_ = new QStackedWidget(result_tabs_);
  eye_stack_->setObjectName(QStringLiteral("eye_stack"));
  bathtub_stack_ = new QStackedWidget(result_tabs_);
  bathtub_stack_->setObjectName(QStringLiteral("bathtub_stack"));
  result_tabs_->addTab(eye_stack_, QStringLiteral("Eye Diagram"));
  result_tabs_->addTab(bathtub_stack_, QStringLiteral("Bathtub Curve"));
  row->addWidget(result_tabs_);
  row->addSpacing(20);

  auto* column = new QVBoxLayout;
  row->addLayout(column);

  auto* mode_box = new QGroupBox(QStringLiteral("Mode"), workArea());
  auto* mode_row = new QHBoxLayout(mode_box);
  // The first text given to each of these Tcl controls is its script id, as "Depth" is in
  // "set_spinbox_value -id "Depth"". Changing one breaks the scripts that name it.
  raw_data_radio_ = new gui::TclRadioButton(QStringLiteral("Raw_Data"), QStringLiteral("Raw Data"), mode_box);
  jtag_read_radio_ = new gui::TclRadioButton(QStringLiteral("Jtag_Read"), QStringLiteral("Jtag Read"), mode_box);
  mode_row->addWidget(raw_data_radio_);
  mode_row->addWidget(jtag_read_radio_);
  column->addWidget(mode_box);

  raw_data_group_ = new QGroupBox(QStringLiteral("Raw Data"), workArea());
  auto* raw_grid = new QGridLayout(raw_data_group_);
  raw_device_edit_ = new QLineEdit(raw_data_group_);
  raw_device_edit_->setObjectName(QStringLiteral("Raw_Device"));
  raw_file_edit_ = new gui::TclLineEdit(QStringLiteral("Raw_File"), raw_data_group_);
  raw_file_browse_ = new gui::TclPushButton(QStringLiteral("Raw_File_Browse"), raw_data_group_);
  raw_grid->addWidget(new QLabel(QStringLiteral("Device"), raw_data_group_), 0, 0);
  raw_grid->addWidget(raw_device_edit_, 0, 1, 1, 4);
  raw_grid->addWidget(new QLabel(QStringLiteral("Raw Data"), raw_data_group_), 1, 0);
  raw_grid->addWidget(raw_file_edit_, 1, 1, 1, 3);
  raw_grid->addWidget(raw_file_browse_, 1, 4);
  column->addWidget(raw_data_group_);

  jtag_read_group_ = new QGroupBox(QStringLiteral("Jtag Read"), workArea());
  auto* jtag_box = new QVBoxLayout(jtag_read_group_);
  auto* jtag_grid = new QGridLayout;
  jtag_box->addLayout(jtag_grid);
  device_list_ = new gui::TclComboBox(QStringLiteral("Device"), jtag_read_group_);
  refresh_button_ = new gui::TclPushButton(QStringLiteral("Refresh"), jtag_read_group_);
  chain_button_ = new gui::TclPushButton(QStringLiteral("Chain_Settings"), jtag_read_group_);
  speed_list_ = new gui::TclComboBox(QStringLiteral("Speed"), jtag_read_group_);
  bit_file_edit_ = new gui::TclLineEdit(QStringLiteral("Bit_File"), jtag_read_group_);
  bit_file_browse_ = new gui::TclPushButton(QStringLiteral("Bit_File_Browse"), jtag_read_group_);
  download_button_ = new gui::TclPushButton(QStringLiteral("Download"), jtag_read_group_);
  jtag_grid->addWidget(new QLabel(QStringLiteral("Device"), jtag_read_group_), 0, 0);
  jtag_grid->addWidget(device_list_, 0, 1, 1, 2);
  jtag_grid->addWidget(refresh_button_, 0, 3);
  jtag_grid->addWidget(chain_button_, 0, 4);
  jtag_grid->addWidget(new QLabel(QStringLiteral("Speed"), jtag_read_group_), 1, 0);
  jtag_grid->addWidget(speed_list_, 1, 1, 1, 4);
  jtag_grid->addWidget(new QLabel(QStringLiteral("Bit File"), jtag_read_group_), 2, 0);
  jtag_grid->addWidget(bit_file_edit_, 2, 1, 1, 2);
  jtag_grid->addWidget(bit_file_browse_, 2, 3);
  jtag_grid->addWidget(download_button_, 2, 4);
  createChainDialog();

  auto* settings_box = new QGroupBox(QStringLiteral("Eye Plot Settings"), jtag_read_group_);
  auto* settings_grid = new QGridLayout(settings_box);
  quad_list_ = new QsxBankComboBox(QStringLiteral("Quad"), settings_box);
  channel_list_ = new gui::TclComboBox(QStringLiteral("Channel"), settings_box);
  data_source_list_ = new gui::TclComboBox(QStringLiteral("Data_Source"), settings_box);
  depth_spin_ = new QsxSpinBox(QStringLiteral("Depth"), settings_box);
  ber_list_ = new gui::TclComboBox(QStringLiteral("BER"), settings_box);
  // Both labels read "Depth" because updateEyePlotSettings shows one pair of label and field at a
  // time: the spin box for group 0, the BER list for groups 1 to 3.
  depth_label_ = new QLabel(QStringLiteral("Depth"), settings_box);
  ber_label_ = new QLabel(QStringLiteral("Depth"), settings_box);
  settings_grid->addWidget(new QLabel(QStringLiteral("Quad"), settings_box), 0, 0);
  settings_grid->addWidget(quad_list_, 0, 1, 1, 2);
  settings_grid->addWidget(new QLabel(QStringLiteral("Channel"), settings_box), 1, 0);
  settings_grid->addWidget(channel_list_, 1, 1, 1, 2);
  settings_grid->addWidget(new QLabel(QStringLiteral("Data Source"), settings_box), 2, 0);
  settings_grid->addWidget(data_source_list_, 2, 1, 1, 2);
  settings_grid->addWidget(depth_label_, 3, 0);
  settings_grid->addWidget(depth_spin_, 3, 1, 1, 2);
  settings_grid->addWidget(ber_label_, 4, 0);
  settings_grid->addWidget(ber_list_, 4, 1, 1, 2);
  jtag_box->addWidget(settings_box);
  column->addWidget(jtag_read_group_);

  auto* buttons = new QHBoxLayout;
  plot_button_ = new gui::TclPushButton(QStringLiteral("Plot"), QStringLiteral("Plot"), workArea());
  stop_button_ = new gui::TclPushButton(QStringLiteral("Stop"), QStringLiteral("Stop"), workArea());
  // The enabled state doubles as the sign of a running read: closeEvent tests it, and
  // setControlsEnabled keeps it opposite to the other controls.
  stop_button_->setEnabled(false);
  gui::GuiCmdManager::markStopControl(stop_button_);  // a played Stop reaches the running read
  buttons->addWidget(plot_button_);
  buttons->addWidget(stop_button_);
  column->addLayout(buttons);
  column->addStretch();

  auto* status_holder = new QWidget(this);
  auto* status_form = new QFormLayout(status_holder);
  status_form->setContentsMargins(0, 5, 0, 5);
  download_progress_ = new gui::TclProgressBar(QStringLiteral("Download_Progress"), status_holder);
  eye_plot_progress_ = new gui::TclProgressBar(QStringLiteral("Eye_Plot_Progress"), status_holder);
  status_form->addRow(QStringLiteral("Download Progress"), download_progress_);
  status_form->addRow(QStringLiteral("Eye Plot Progress"), eye_plot_progress_);
  statusBar()->addPermanentWidget(status_holder, 1);

  // The base window's server button has its place in a tool bar, as in the
  // program's other windows: left out of every layout it lay at the
  // window's corner under the menu and content, where no click reached it.
  QToolBar* tools = addToolBar(QStringLiteral("Tools"));
  tools->setObjectName(QStringLiteral("Tools"));
  tools->setMovable(false);
  tools->addWidget(new QLabel(QStringLiteral("Debug Server:"), this));
  tools->addWidget(debugServerButton());

  createPlots();

  // Measured once the column holds all its widgets. The tabs get a 4:3 minimum from its height: a
  // column 600 high gives 800 x 600.
  const int h = column->sizeHint().height();
  result_tabs_->setMinimumSize(4 * h / 3, h);
  if (auto* splitter = findChild<QSplitter*>()) splitter->setChildrenCollapsible(false);
}

void QsxEyeDiagram::createChainDialog() {
  // A scriptable dialog: the user's Escape or close of it is recorded, and
  // a played script goes on while it is open.
  chain_dialog_ = new gui::TclDialog(QStringLiteral("Chain_Settings_Dialog"), this);
  chain_dialog_->setWindowTitle(QStringLiteral("Chain Settings"));
  auto* form = new QFormLayout(chain_dialog_);
  total_devices_ = new QSpinBox(chain_dialog_);
  total_devices_->setObjectName(QStringLiteral("Total_Devices"));
  total_devices_->setMinimum(1);
  current_device_ = new QComboBox(chain_dialog_);
  current_device_->setObjectName(QStringLiteral("Current_Device"));
  // Matches the spin box's minimum of 1. onTotalDevChanged fills this list only when the count
  // changes, and the constructor's first refresh already reads this text as a number.
  current_device_->addItem(QStringLiteral("1"));
  bypass_edit_ = new QLineEdit(QStringLiteral("11111111"), chain_dialog_);
  bypass_edit_->setObjectName(QStringLiteral("Bypass_Editor"));
  // The underscore is allowed because onTotalDevChanged joins the devices' groups of eight ones
  // with it.
  bypass_edit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-1_]*")), bypass_edit_));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, chain_dialog_);
  form->addRow(QStringLiteral("Total Devices"), total_devices_);
  form->addRow(QStringLiteral("Current Device"), current_device_);
  form->addRow(QStringLiteral("Bypass Editor"), bypass_edit_);
  form->addRow(box);
  connect(box, &QDialogButtonBox::accepted, chain_dialog_, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, chain_dialog_, &QDialog::reject);
}

// Index 0 holds the raw-data plots and index 1 the JTAG plots, in the arrays as in the two stacks.
// onRawDataBtnClicked and the current...() getters rely on that order, and each mode keeps its own
// last picture while the other is shown.
void QsxEyeDiagram::createPlots() {
  const QString names[2] = {QStringLiteral("Raw_Data"), QStringLiteral("Jtag_Read")};
  for (int p = 0; p < 2; ++p) {
    eye_plot_[p] = new QsxPlot(names[p] + QStringLiteral("_Eye_Plot"), eye_stack_);
    eye_plot_[p]->xAxis->setVisible(false);
    eye_plot_[p]->yAxis->setVisible(false);
    color_map_[p] = new QCPColorMap(eye_plot_[p]->xAxis, eye_plot_[p]->yAxis);
    color_scale_[p] = new QCPColorScale(eye_plot_[p]);
    eye_plot_[p]->plotLayout()->addElement(0, 1, color_scale_[p]);
    // Map and scale are created once and stay hidden until a plot has data for them;
    // clearCurrentPlots hides them again and does not delete them.
    color_map_[p]->setVisible(false);
    color_scale_[p]->setVisible(false);
    eye_stack_->addWidget(eye_plot_[p]);

    bathtub_plot_[p] = new QsxPlot(names[p] + QStringLiteral("_Bathtub_Plot"), bathtub_stack_);
    bathtub_plot_[p]->xAxis->setVisible(false);
    bathtub_plot_[p]->yAxis->setVisible(false);
    bathtub_stack_->addWidget(bathtub_plot_[p]);
  }
}

void QsxEyeDiagram::initWidgets() {
  download_job_ = new gui::DownloadJob(this);
  // The radio buttons are not connected yet, so the pages and the disabled raw-data group are set
  // by hand to match the JTAG mode chosen here.
  eye_stack_->setCurrentIndex(1);
  bathtub_stack_->setCurrentIndex(1);
  jtag_read_radio_->setChecked(true);
  raw_data_group_->setEnabled(false);

  refresh_button_->setIcon(gui::getEditIcon(59));
  refresh_button_->setToolTip(QStringLiteral("Refresh"));
  chain_button_->setIcon(gui::getFileIcon(10));
  chain_button_->setToolTip(QStringLiteral("Chain Settings"));
  bit_file_browse_->setIcon(gui::getEditIcon(63));
  download_button_->setIcon(gui::getFlowIcon('.'));
  download_button_->setToolTip(QStringLiteral("Download"));
  raw_file_browse_->setIcon(gui::getEditIcon(63));

  speed_list_->addItems(kSpeedItems);
  speed_list_->setCurrentText(QStringLiteral("2Mbps"));
  quad_list_->addItems(QuadItems(0));
  channel_list_->addItems({"Lane0", "Lane1", "Lane2", "Lane3"});
  data_source_list_->addItems(kGroup0Sources);
  depth_spin_->setRange(200, kMaxDepth);
  depth_spin_->setValue(200);
  ber_list_->addItems({"1e-3", "1e-4", "1e-5", "1e-6", "1e-7", "1e-8"});
  ber_label_->hide();
  ber_list_->hide();

  raw_device_edit_->setReadOnly(true);
  for (QProgressBar* bar : {download_progress_, eye_plot_progress_}) {
    bar->setValue(0);
    bar->setFixedHeight(20);
  }
  // Selecting "2Mbps" above ran no handler, since the connections come later, so the speed is
  // passed to the cable here.
  SetJtagSpeed(speed_list_->currentIndex() + 1);
  filter_path_ = IpFile(QStringLiteral("step14b_filter.txt"));

  QFile colors(IpFile(QStringLiteral("map_color.csv")));
  if (!colors.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qDebug() << "Failed to open the map color CSV file.";
    return;
  }
  QTextStream in(&colors);
  while (!in.atEnd()) {
    const QStringList fields = in.readLine().trimmed().split(QLatin1Char(','));
    // applyColorGradient reads the first three values of each row without checking, so shorter
    // lines must not enter the table.
    if (fields.size() <= 2) continue;
    std::vector<double> values;
    for (const QString& f : fields) values.push_back(f.toDouble());
    color_table_.push_back(std::move(values));
  }
}

void QsxEyeDiagram::createConnections() {
  // One connection is enough: the two radio buttons exclude each other within their box, so this
  // toggled signal reports both directions.
  connect(raw_data_radio_, &QRadioButton::toggled, this, &QsxEyeDiagram::onRawDataBtnClicked);
  connect(raw_file_browse_, &QPushButton::clicked, this, &QsxEyeDiagram::onRawFileBrowseBtnClicked);
  connect(raw_file_edit_, &QLineEdit::editingFinished, this, &QsxEyeDiagram::onRawFileEditFinished);
  connect(refresh_button_, &QPushButton::clicked, this, &QsxEyeDiagram::onRefreshBtnClicked);
  connect(chain_button_, &QPushButton::clicked, this, &QsxEyeDiagram::onChainBtnClicked);
  connect(total_devices_, QOverload<int>::of(&QSpinBox::valueChanged), this, &QsxEyeDiagram::onTotalDevChanged);
  connect(device_list_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &QsxEyeDiagram::onDeviceChanged);
  connect(speed_list_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &QsxEyeDiagram::onSpeedChanged);
  connect(bit_file_browse_, &QPushButton::clicked, this, &QsxEyeDiagram::onBitFileBrowseBtnClicked);
  connect(download_button_, &QPushButton::clicked, this, &QsxEyeDiagram::onDownloadBtnClicked);
  // The window's own job: its progress and its result only.
  connect(download_job_, &gui::DownloadJob::sigProgress, download_progress_, &QProgressBar::setValue);
  connect(download_job_, &gui::DownloadJob::sigResult, this, &QsxEyeDiagram::onJobResult);
  connect(plot_button_, &QPushButton::clicked, this, &QsxEyeDiagram::onPlotBtnClicked);
  connect(stop_button_, &QPushButton::clicked, this, &QsxEyeDiagram::onStopBtnClicked);
}

// ---- device group ----------------------------------------------------------------------

QString QsxEyeDiagram::currentDeviceName() const {
  // In raw-data mode the name is the one checkRawDataDevice took from the file. Otherwise it is
  // the list text after the first colon: "1:ABC" gives "ABC", and a text without a colon, such as
  // "No hardware", is returned whole.
  if (raw_data_radio_->isChecked()) return raw_device_edit_->text();
  const QString text = device_list_->currentText();
  const int colon = text.indexOf(QLatin1Char(':'));
  return colon < 0 ? text : text.mid(colon + 1);
}

// Group 0 has the ADC, FFE and DC_offset sources, groups 1 to 3 the DFE counter scan, and 4 means
// that no eye scan is possible. Callers compare with these numbers directly ("group < 4", "group
// <= 3"), so a new group cannot simply be appended.
int QsxEyeDiagram::deviceGroupOf(const QString& device_name) {
  const std::string name = device_name.toStdString();
  if (name.empty()) return 4;
  ChipType chip(name);
  if (chip.is_kv7000) return 0;
  if (chip.is_nw2p100) return 1;
  if (chip.is_kv9100) return 2;
  if (chip.is_nw2p55) return 3;
  return 4;
}

int QsxEyeDiagram::currentDeviceGroup() const { return deviceGroupOf(currentDeviceName()); }

void QsxEyeDiagram::updateEyePlotSettings(int group) {
  const bool counter = group >= 1 && group <= 3;
  // Clearing and refilling selects the first entry again, so the user's source and quad choices
  // are lost each time this runs. The grey marks set by markUsedBanks go with the old quad
  // entries.
  data_source_list_->clear();
  data_source_list_->addItems(counter ? QStringList{QStringLiteral("DFE")} : kGroup0Sources);
  quad_list_->clear();
  quad_list_->addItems(QuadItems(group));
  depth_label_->setVisible(!counter);
  depth_spin_->setVisible(!counter);
  ber_label_->setVisible(counter);
  ber_list_->setVisible(counter);
}

// For groups 1 to 3 the BER row is translated, so "1e-5" in row 2 gives 17; without a selection
// the first depth, 10, is used. Other groups take the spin box as it stands.
int QsxEyeDiagram::currentDepth() const {
  const int group = currentDeviceGroup();
  if (group >= 1 && group <= 3) {
    const int i = ber_list_->currentIndex();
    return i >= 0 && i < 6 ? kBerDepths[i] : kBerDepths[0];
  }
  return depth_spin_->value();
}

// ---- settings and close ----------------------------------------------------------------

void QsxEyeDiagram::loadSettings() {
  gui::IniSettings settings(kSection);
  const QString speed = settings.values().value(kSpeedKey).toString();
  // A stored text that is not in the list is ignored. A different speed reaches the cable through
  // onSpeedChanged; the same one emits nothing, and initWidgets has already set it.
  if (!speed.isEmpty() && speed_list_->findText(speed) >= 0) speed_list_->setCurrentText(speed);
}

void QsxEyeDiagram::saveSettings() {
  gui::IniSettings settings(kSection);
  // The loaded values are emptied first, so a key that is not inserted below does not survive a
  // save.
  settings.values().clear();
  settings.values().insert(kSpeedKey, speed_list_->currentText());
  settings.save();
}

void QsxEyeDiagram::closeEvent(QCloseEvent* event) {
  // The two reasons are tested one after the other, so a user with both a download and a read
  // running sees both messages before the close is refused.
  bool refuse = false;
  if (gui::DownloadJob::workerBusy()) {
    showBox(QMessageBox::Warning, tr("Warning"), QStringLiteral("Cannot close this window before finishing download!"),
            QMessageBox::Ok);
    refuse = true;
  }
  if (stop_button_->isEnabled()) {
    showBox(QMessageBox::Warning, tr("Warning"),
            QStringLiteral("Sampling data is in progess, please click the stop button first!"), QMessageBox::Ok);
    refuse = true;
  }
  // Saved even when the close is refused below.
  saveSettings();
  if (refuse) {
    event->ignore();
    return;
  }
  // Set once nothing holds the close back: an accepted close then deletes the window, and the
  // destructor puts the register access back.
  setAttribute(Qt::WA_DeleteOnClose, true);
  BaseMainWindow::closeEvent(event);
}

int QsxEyeDiagram::showBox(int icon, const QString& title, const QString& text, int button) {
  return gui::TclMessageBox::showMessage(text, this, static_cast<QMessageBox::Icon>(icon), title, text,
                                         static_cast<QMessageBox::StandardButton>(button), QMessageBox::NoButton);
}

// ---- cable and chain -------------------------------------------------------------------

void QsxEyeDiagram::onRefreshBtnClicked() {
  // The chain is taken from the dialog's widgets as they stand, also before the dialog has ever
  // been opened.
  const ChainInfo chain(total_devices_->value(), current_device_->currentText().toInt(),
                        bypass_edit_->text().toStdString());
  std::vector<std::string> cables;
  GetCableList(cables, GetThreadInterp(), &chain);
  const QString current = device_list_->currentText();
  {
    // Clearing and refilling would otherwise run onDeviceChanged for passing selections. It is
    // called once at the end instead, even when the selected index is the same as before.
    QSignalBlocker block(device_list_);
    device_list_->clear();
    // Each entry keeps the cable slot it names as its item data.
    for (size_t i = 0; i < cables.size(); ++i)
      device_list_->addItem(QStringLiteral("%1:%2").arg(i).arg(QString::fromStdString(cables[i])),
                            static_cast<int>(i));
    if (cables.empty()) device_list_->addItem(kNoHardware, 0);
    // The whole text is compared, index included. A device that moved from "1:ABC" to "0:ABC" is
    // not found, and the first entry stays selected.
    const int at = device_list_->findText(current);
    if (at >= 0) device_list_->setCurrentIndex(at);
  }
  onDeviceChanged(device_list_->currentIndex());
}

int QsxEyeDiagram::currentCable() const {
  const QVariant slot = device_list_->currentData();
  // Entries added by the refresh carry their slot as item data, and "No hardware" carries 0.
  // Without data the row is used, and no selection counts as 0.
  return slot.isValid() ? slot.toInt() : std::max(0, device_list_->currentIndex());
}

void QsxEyeDiagram::onDeviceChanged(int) {
  const int group = currentDeviceGroup();
  updateEyePlotSettings(group);
  plot_button_->setEnabled(group < 4);
  // The bar's value is also the sign of a finished download: onPlotBtnClicked accepts only 100 in
  // JTAG mode. A change of device or a refresh therefore asks for a new download.
  download_progress_->setValue(0);
}

void QsxEyeDiagram::onSpeedChanged(int index) { SetJtagSpeed(index + 1); }

// A count of 3 gives the devices 1, 2, 3 and the bypass text "11111111_11111111_11111111". A
// bypass typed before is replaced; the current device is kept if its number still exists, else the
// first is taken.
void QsxEyeDiagram::onTotalDevChanged(int count) {
  QStringList items;
  QStringList bypass;
  for (int i = 1; i <= count; ++i) {
    items << QString::number(i);
    bypass << QStringLiteral("11111111");
  }
  const QString current = current_device_->currentText();
  {
    QSignalBlocker block(current_device_);
    current_device_->clear();
    current_device_->addItems(items);
    const int at = current_device_->findText(current);
    if (at >= 0) current_device_->setCurrentIndex(at);
  }
  bypass_edit_->setText(bypass.join(QLatin1Char('_')));
}

void QsxEyeDiagram::onChainBtnClicked() {
  const int total = total_devices_->value();
  const QString current = current_device_->currentText();
  const QString bypass = bypass_edit_->text();
  // The count must be restored first: when it changes, onTotalDevChanged rebuilds the device list
  // and overwrites the bypass text, and the next two lines put both back.
  auto restore = [&] {
    total_devices_->setValue(total);
    current_device_->setCurrentText(current);
    bypass_edit_->setText(bypass);
  };
  if (chain_dialog_->exec() == QDialog::Accepted) {
    if (!SetChainBypass(total_devices_->value(), static_cast<int>(current_device_->currentText().toUInt()),
                        bypass_edit_->text().toStdString())) {
      qDebug() << "Failed to set Serdes Chain.";
      restore();
    }
  } else {
    restore();
  }
  // Runs after a cancel as well. Through onDeviceChanged it also sets the download progress to 0,
  // so a live plot needs a download again.
  onRefreshBtnClicked();
}

void QsxEyeDiagram::onBitFileBrowseBtnClicked() {
  const QString path = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Select Bit or Bin File"),
                                                           QDir::currentPath(),
                                                           QStringLiteral("BIT File(*.bit);;BIN File(*.bin)"));
  if (!path.isEmpty()) bit_file_edit_->setText(path);
}

// ---- download --------------------------------------------------------------------------

QString QsxEyeDiagram::downloadCommand(const QString& bit_file, int cable, int total, const QString& current,
                                       const QString& bypass) {
  QsxDownloadWords w;
  w.bit_file = bit_file.trimmed().toStdString();
  w.cable = cable;
  w.total = total;
  w.current = current.toStdString();
  w.bypass = bypass.toStdString();
  return QString::fromStdString(BuildQsxDownloadLine(w).Text());
}

bool QsxEyeDiagram::checkBitFile() {
  QsxBitFileQueries queries;
  queries.exists = [](const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); };
  queries.for_device = IsBitFileForDevice;
  // The path is trimmed as in downloadCommand, so the file checked is the file named in the
  // command.
  const std::string message = QsxBitFileRefusal(bit_file_edit_->text().trimmed().toStdString(),
                                                currentDeviceName().toStdString(), queries);
  if (message.empty()) return true;
  showBox(QMessageBox::Critical, tr("Critical"), QString::fromStdString(message), QMessageBox::Ok);
  return false;
}

// Greys out the quads the design does not use and selects the first used one: with banks 1 and 3
// in a list of four, rows 1 and 3 stay enabled and row 1 becomes current. When no banks are
// reported, the list is left as it is.
void QsxEyeDiagram::markUsedBanks() {
  std::string error;
  const std::vector<uint32_t> banks = GetUsedSerdesBanks(bit_file_edit_->text().trimmed().toStdString(), error);
  if (banks.empty()) return;
  auto* model = qobject_cast<QStandardItemModel*>(quad_list_->model());
  if (!model) return;
  int first = -1;
  for (int i = 0; i < model->rowCount(); ++i) {
    const bool used = std::find(banks.begin(), banks.end(), static_cast<uint32_t>(i)) != banks.end();
    if (QStandardItem* item = model->item(i)) item->setFlags(used ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
    if (used && first < 0) first = i;
  }
  if (first >= 0) quad_list_->setCurrentIndex(first);
}

void QsxEyeDiagram::onDownloadBtnClicked() {
  // Device and file are checked before anything changes, so a refused download keeps the quad
  // marks and the progress of the last one.
  if (!SelectQsxDevice(currentDeviceName().toStdString())) {
    showBox(QMessageBox::Critical, tr("Critical"),
            QStringLiteral("The current device does not support Eye Diagram,\nyou cannot download file to this device here!"),
            QMessageBox::Ok);
    return;
  }
  if (!checkBitFile()) return;
  markUsedBanks();
  const QString command = downloadCommand(bit_file_edit_->text(), currentCable(), total_devices_->value(),
                                          current_device_->currentText(), bypass_edit_->text());
  download_progress_->setValue(0);
  last_download_ = command;
  gui::DownloadJob::Options options;
  options.poll_ms = 65;
  download_job_->start(command, gui::ProgressKind::PlayBar, options);
  // The same widgets are enabled again in onDownloadResultReceived; one added here must be added
  // there too, or it stays disabled after the download.
  for (QWidget* w : std::initializer_list<QWidget*>{device_list_, refresh_button_, chain_button_, raw_data_radio_,
                                                    plot_button_, download_button_})
    w->setEnabled(false);
}

void QsxEyeDiagram::onJobResult(int type, QString result) {
  if (type != gui::DownloadJob::kDownload) return;
  onDownloadResultReceived(result);
}

void QsxEyeDiagram::onDownloadResultReceived(QString result) {
  const bool ok = result == QLatin1String("TCL_OK");
  // Two texts end a download. Any other returns here and leaves the controls and the progress
  // untouched.
  if (!ok && result != QLatin1String("TCL_ERROR")) return;
  download_job_->progress()->stop();
  if (ok) {
    // The chain button has been disabled since the download began, so these are still the chain
    // values the command line was built from.
    InitQsxChainBypass(currentDeviceName().toStdString(), total_devices_->value(),
                       static_cast<int>(current_device_->currentText().toUInt()), bypass_edit_->text().toStdString());
    // The value 100 unlocks the live plot in onPlotBtnClicked; after a failure the bar goes back
    // to 0 and the plot stays locked.
    download_progress_->setValue(100);
  } else {
    showBox(QMessageBox::Critical, tr("Critical"), QStringLiteral("Bit download failed!"), QMessageBox::Ok);
    download_progress_->setValue(0);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{device_list_, refresh_button_, chain_button_, raw_data_radio_,
                                                    plot_button_, download_button_})
    w->setEnabled(true);
  // Plot only where an eye scan can run.
  plot_button_->setEnabled(currentDeviceGroup() < 4);
}

// ---- raw data --------------------------------------------------------------------------

void QsxEyeDiagram::onRawDataBtnClicked(bool checked) {
  raw_data_group_->setEnabled(checked);
  jtag_read_group_->setEnabled(!checked);
  // The radio button decides where currentDeviceName looks, so the group has to be worked out
  // again for the mode just chosen.
  plot_button_->setEnabled(currentDeviceGroup() < 4);
  eye_stack_->setCurrentIndex(checked ? 0 : 1);
  bathtub_stack_->setCurrentIndex(checked ? 0 : 1);
  eye_plot_progress_->setValue(0);
}

void QsxEyeDiagram::onRawFileBrowseBtnClicked() {
  const QString start = last_raw_folder_.isEmpty() ? QDir::currentPath() : last_raw_folder_;
  const QString path = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Select Raw Data File"), start,
                                                           QStringLiteral("TXT File(*.txt);;Any File(*.*)"));
  if (path.isEmpty()) return;
  last_raw_folder_ = QFileInfo(path).absolutePath();
  raw_file_edit_->setText(path);
  // setText emits no editingFinished, so the check is called directly.
  checkRawDataDevice();
}

// editingFinished comes with Enter and with every loss of focus. Without the test below, a bad
// file would bring its message back each time the field is left.
void QsxEyeDiagram::onRawFileEditFinished() {
  // A path typed since the last check is checked again, even the same text.
  if (raw_file_edit_->text() == checked_raw_path_ && !raw_file_edit_->isModified()) return;
  // Both marks are set before the check, because a message box shown by the check takes the focus
  // and can make the field emit editingFinished again.
  checked_raw_path_ = raw_file_edit_->text();
  raw_file_edit_->setModified(false);
  checkRawDataDevice();
}

void QsxEyeDiagram::checkRawDataDevice() {
  QFile file(raw_file_edit_->text());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qDebug() << "Failed to open the raw data file.";
    return;
  }
  // The length bound matters for a file without line breaks, which would otherwise be read whole
  // just to find its device.
  const QString first = QString::fromUtf8(file.readLine(kRawLineBytes));
  file.close();
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("#device=(\\w+)")).match(first);
  if (!m.hasMatch()) {
    showBox(QMessageBox::Critical, tr("Critical"),
            QStringLiteral("Failed to get the device infomation. \nPlease update the raw data file."),
            QMessageBox::Ok);
    return;
  }
  const QString name = m.captured(1);
  // From here on this name is the current device of the raw-data mode. It decides the size limits,
  // the loader and the analysis used for the file, so it has to be set before Plot is pressed.
  raw_device_edit_->setText(name);
  if (deviceGroupOf(name) == 4) {
    showBox(QMessageBox::Critical, tr("Critical"),
            QStringLiteral("The device \"%1\" does not support Eye Diagram,\nplease check the raw data file.").arg(name),
            QMessageBox::Ok);
    plot_button_->setEnabled(false);
  } else {
    plot_button_->setEnabled(true);
  }
}

// Parses the file into sample_table_ and returns the header line for the caller to interpret. Each
// data line must have as many fields as the first one. The current device's group sets the limits
// on size and number of lines, and each refusal shows its own message, so callers just return on
// false.
bool QsxEyeDiagram::readRawDataFile(QString& header, int& rows) {
  const QString path = raw_file_edit_->text();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qDebug() << "Failed to open the raw data file.";
    showBox(QMessageBox::Critical, tr("Critical"), QStringLiteral("Failed to open the raw data file.\n%1").arg(path),
            QMessageBox::Ok);
    return false;
  }
  // No read writes more than this: a larger file is refused before it is
  // read, so that the window never stalls on it.
  const RawFileLimits limits = RawFileLimitsOf(currentDeviceGroup());
  if (file.size() > limits.bytes) {
    showBox(QMessageBox::Critical, tr("Critical"),
            QStringLiteral("The raw data file is larger than a read makes (%1 bytes at most).\nPlease check the raw "
                           "data file.")
                .arg(limits.bytes),
            QMessageBox::Ok);
    return false;
  }
  QTextStream in(&file);
  std::vector<std::vector<double>> table;
  int fields = -1;
  int line_number = 0;
  header.clear();
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    ++line_number;
    // The device line was used by checkRawDataDevice. Of the other lines that begin with "#", the
    // last one becomes the header.
    if (line.startsWith(QStringLiteral("#device"))) continue;
    if (line.startsWith(QLatin1Char('#'))) {
      header = line;
      continue;
    }
    // The trim above matters here: the raw-data writers put a blank after each value, and "1 2 "
    // would otherwise split into three fields with an empty one at the end.
    const QStringList parts = line.split(QLatin1Char(' '));
    if (fields < 0) fields = parts.size();
    if (parts.size() != fields) {
      qDebug() << "There's something wrong in the raw data file.\nPlease Check.";
      showBox(QMessageBox::Critical, tr("Critical"),
              QStringLiteral("There's something wrong in the raw data file.\nPlease Check.\n"
                             "Line %1 holds %2 fields, the first data line %3.")
                  .arg(line_number)
                  .arg(parts.size())
                  .arg(fields),
              QMessageBox::Ok);
      return false;
    }
    // Tested before the row is added, so the table does not grow past the limit; the byte limit
    // alone would let through many short lines.
    if (static_cast<int64_t>(table.size()) >= limits.rows) {
      showBox(QMessageBox::Critical, tr("Critical"),
              QStringLiteral("The raw data file holds more data lines than a read makes (%1 at most).\nPlease check "
                             "the raw data file.")
                  .arg(limits.rows),
              QMessageBox::Ok);
      return false;
    }
    std::vector<double> row;
    row.reserve(parts.size());
    for (const QString& p : parts) row.push_back(ParseField(p));
    table.push_back(std::move(row));
  }
  // Assigned once the whole file has been accepted; a refusal half-way leaves the previous table
  // in place.
  sample_table_ = std::move(table);
  rows = static_cast<int>(sample_table_.size());
  return true;
}

bool QsxEyeDiagram::loadGroup0RawData() {
  QString header;
  int rows = 0;
  if (!readRawDataFile(header, rows)) return false;
  // Both parameters are single digits on one line, in this order. "#active_branch_nt=3
  // oversample_mode_a=0" gives 2^5 / 1 = 32 lanes per row and a minimum depth of 6400 / 32 = 200.
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("#active_branch_nt=(\\d).*oversample_mode_a=(\\d)")).match(header);
  const int n = m.hasMatch() ? m.captured(1).toInt() : -1;
  const int q = m.hasMatch() ? m.captured(2).toInt() : -1;
  // A read gives n 0-4 and q 0-1 only; other digits would divide by zero
  // or ask for more lanes than a row of 32 holds.
  if (n < 0 || q < 0 || !IsReadableLaneRatio(n, q)) {
    showBox(QMessageBox::Critical, tr("Critical"),
            QStringLiteral("Parameter active_branch_ct or oversample_mode_a \nis missing. Please update the raw data file."),
            QMessageBox::Ok);
    return false;
  }
  const int ratio = EyeLaneRatio(n, q);
  const int minimum = MinimumCaptureDepth(n, q);
  if (rows < minimum) {
    showBox(QMessageBox::Critical, tr("Critical"),
            QStringLiteral("The current configuration requires Depth at least %1.\nPlease increase Depth.").arg(minimum),
            QMessageBox::Ok);
    return false;
  }
  // The ratio goes to the analysis core in runAnalysis, as finishGroup0Read arranges for a live
  // read.
  group0_number_ = ratio;
  return true;
}

bool QsxEyeDiagram::loadCounterRawData() {
  QString header;
  int rows = 0;
  if (!readRawDataFile(header, rows)) return false;
  // Takes the first whole number of the header: "#len=17 lane=0" gives 17. The length must
  // therefore stand before the lane.
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\b(\\d+)\\b")).match(header);
  if (!m.hasMatch()) {
    showBox(QMessageBox::Critical, tr("Critical"),
            QStringLiteral("Failed to get parameter len information.\nPlease check the raw data file."),
            QMessageBox::Ok);
    return false;
  }
  read_depth_ = m.captured(1).toInt();
  return true;
}

// ---- plot flow -------------------------------------------------------------------------

void QsxEyeDiagram::setControlsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{device_list_, refresh_button_, chain_button_, raw_data_radio_,
                                                    plot_button_, download_button_, speed_list_})
    w->setEnabled(enabled);
  stop_button_->setEnabled(!enabled);
}

QCustomPlot* QsxEyeDiagram::currentEyePlot() const { return eye_plot_[raw_data_radio_->isChecked() ? 0 : 1]; }
QCustomPlot* QsxEyeDiagram::currentBathtubPlot() const {
  return bathtub_plot_[raw_data_radio_->isChecked() ? 0 : 1];
}
QCPColorMap* QsxEyeDiagram::currentColorMap() const { return color_map_[raw_data_radio_->isChecked() ? 0 : 1]; }
QCPColorScale* QsxEyeDiagram::currentColorScale() const {
  return color_scale_[raw_data_radio_->isChecked() ? 0 : 1];
}

void QsxEyeDiagram::clearCurrentPlots() {
  QCustomPlot* eye = currentEyePlot();
  if (eye && currentColorMap() && currentColorScale()) {
    for (QCPAxis* a : {eye->xAxis, eye->yAxis, eye->xAxis2, eye->yAxis2}) a->setVisible(false);
    eye->setBackground(QBrush(Qt::white));
    currentColorScale()->setVisible(false);
    currentColorMap()->setVisible(false);
    eye->replot(QCustomPlot::rpRefreshHint);
  }
  if (QCustomPlot* tub = currentBathtubPlot()) {
    for (QCPAxis* a : {tub->xAxis, tub->yAxis, tub->xAxis2, tub->yAxis2}) a->setVisible(false);
    // The bathtub functions add new graphs for each plot, so without this the old curves would
    // stay under the new ones. The eye map needs no such step, as its one colour map is refilled.
    tub->clearGraphs();
    tub->legend->setVisible(false);
    tub->replot();
  }
}

void QsxEyeDiagram::onPlotBtnClicked() {
  // Comes before the checks, so after a refusal the page is blank and does not show an older
  // result.
  clearCurrentPlots();
  if (raw_data_radio_->isChecked()) {
    const int group = currentDeviceGroup();
    bool ok = false;
    if (group == 0)
      ok = loadGroup0RawData();
    else if (group <= 3)
      ok = loadCounterRawData();
    if (ok) runAnalysis();
    return;
  }
  // The progress bar serves as the record of a finished download: a new device, a refresh, a chain
  // change or a failed download sets it to 0.
  if (download_progress_->value() != 100) {
    showBox(QMessageBox::Warning, tr("Warning"), QStringLiteral("Please download a bit file first!"), QMessageBox::Ok);
    return;
  }
  startJtagRead();
}

namespace {
// Row 0 is for group 0, row 1 for groups 1 to 3; the column is the lane. Lane 2 has the base 3 <<
// 25 = 0x6000000 in the first row and 2 << 12 = 0x2000 in the second.
const int kLaneOffsets[2][4] = {{0x2000000, 0x4000000, 0x6000000, 0x8000000}, {0, 0x1000, 0x2000, 0x3000}};
// A negative result is none of these; onReadPrepared treats it like kDeviceLost.
enum PrepareResult { kPrepared = 0, kDeviceLost = 1, kQuadRefused = 2 };
}  // namespace

// The read's values are taken now; the device check and the quad selection
// play on a cable job, the read follows when they succeed.
void QsxEyeDiagram::startJtagRead() {
  read_cable_ = currentCable();
  read_device_ = currentDeviceName();
  read_group_ = currentDeviceGroup();
  read_mode_ = data_source_list_->currentText();
  read_started_depth_ = currentDepth();
  const int quad = std::max(0, quad_list_->currentIndex());
  // Cleared for each read, because finishRead builds its message from this text and an old error
  // would otherwise be shown for a good read.
  last_read_error_.clear();
  eye_plot_progress_->setValue(0);
  sampling_ = true;
  stop_requested_ = false;
  // Set before anything is played on the cable, so the destructor resets the register access even
  // if the read gets no further than its preparation.
  register_access_used_ = true;
  setControlsEnabled(false);
  // The work below runs on another thread, so it is given copies and touches neither widgets nor
  // members of the window.
  const std::string name = read_device_.toStdString();
  const int cable = read_cable_;
  gui::CableJob::start(
      [name, cable, quad] {
        // The device is checked first, so nothing is selected on one that does not answer. The
        // second selection is skipped when the first fails.
        if (!CheckDeviceAlive(name, cable)) return static_cast<int>(kDeviceLost);
        if (!SetPhyJtagSel(static_cast<uint32_t>(quad), cable, name) ||
            !SetPhyCrParaSel(0, quad, cable, name))
          return static_cast<int>(kQuadRefused);
        return static_cast<int>(kPrepared);
      },
      this, [this](int result) { onReadPrepared(result); });
}

// Second stage of a live read, back on the GUI thread. A failed preparation ends the sampling here
// and returns the controls; otherwise the scan starts, or a stop pressed in the meantime is
// carried out.
void QsxEyeDiagram::onReadPrepared(int result) {
  if (result == kDeviceLost || result < 0) {
    sampling_ = false;
    setControlsEnabled(true);
    showBox(QMessageBox::Critical, tr("Critical"), QStringLiteral("Device function has been lost, please check!"),
            QMessageBox::Ok);
    return;
  }
  if (result != kPrepared) {  // the register services said why
    sampling_ = false;
    setControlsEnabled(true);
    return;
  }
  if (stop_requested_) {  // stopped before the read began
    // The preparation has already changed the PHY selection, so a stop at this point still goes
    // through finishRead and its register reset.
    finishRead({});
    return;
  }
  RegisterSampleTableType();
  // No selection counts as lane 0, and the mask keeps the index within the four columns of
  // kLaneOffsets.
  const int lane = std::max(0, channel_list_->currentIndex()) & 3;
  const int lane_base = read_group_ == 0 ? kLaneOffsets[0][lane] : read_group_ <= 3 ? kLaneOffsets[1][lane] : 0;
  // Created without a parent because the object deletes itself after its run. The pointer is
  // tested before use in the stop handler and the destructor, as the read may be gone by then.
  read_thread_ = new JtagReadThread(read_mode_, read_cable_, read_started_depth_, lane_base,
                                    IpFile(QStringLiteral("eye_log.txt")));
  connect(read_thread_.data(), &JtagReadThread::sigProgress, this, &QsxEyeDiagram::onProgressChanged);
  connect(read_thread_.data(), &JtagReadThread::sigError, this, &QsxEyeDiagram::onJtagErrorReturned);
  connect(read_thread_.data(), &JtagReadThread::sigFinished, this, &QsxEyeDiagram::onJtagReadFinished);
  // Started after the connections are made, so that no progress, error or result is missed.
  read_thread_->startRun();
}

JtagReadThread* QsxEyeDiagram::readThread() const { return read_thread_.data(); }

void QsxEyeDiagram::onStopBtnClicked() {
  // The flag covers the stages without a running scan: onReadPrepared and endSampling test it,
  // while stop() reaches the scan itself. The controls come back once the register reset has
  // played, not at the click.
  stop_requested_ = true;
  if (read_thread_) read_thread_->stop();
  eye_plot_progress_->setValue(0);
}

void QsxEyeDiagram::onProgressChanged(int percent) {
  // Progress reports still under way when Stop is pressed are dropped; otherwise the bar would
  // rise again after being set to 0.
  if (!stop_requested_) eye_plot_progress_->setValue(percent);
}

// The text is only stored: the error comes before the finished signal, and finishRead turns it
// into the message shown after the register reset.
void QsxEyeDiagram::onJtagErrorReturned(QString text) { last_read_error_ = text; }

void QsxEyeDiagram::onJtagReadFinished(std::vector<std::vector<double> > table) {
  // A direct call has no sender and is let through; a signal from a read other than the current
  // one is dropped.
  if (sender() && sender() != read_thread_.data()) return;  // not this window's read
  finishRead(std::move(table));
}

// Third stage of a live read, reached after success, failure and stop alike. It keeps the table,
// picks the message now and has endSampling show it once the register access has been reset.
void QsxEyeDiagram::finishRead(std::vector<std::vector<double>> table) {
  sample_table_ = std::move(table);
  QString message;
  // The last word of the error is the depth needed: "depth error 1600" asks for at least 1600. An
  // unknown text leaves the message empty.
  if (last_read_error_.contains(QLatin1String("depth error")))
    message = QStringLiteral("The current configuration requires Depth at least %1.\nPlease increase Depth.")
                  .arg(last_read_error_.split(QLatin1Char(' ')).last());
  else if (last_read_error_.contains(QLatin1String("bitfile error")))
    message = QStringLiteral("This bitfile configured incorrectly, the eye plot failed.");
  else if (last_read_error_.contains(QLatin1String("jtag error")))
    message = QStringLiteral("Read register data failed.");
  // The register access is reset on a cable job; the controls come back,
  // and the result is shown, once it has played.
  const std::string name = read_device_.toStdString();
  const int cable = read_cable_;
  gui::CableJob::start(
      [name, cable] {
        ResetApbAccess(cable, name);
        return 0;
      },
      this, [this, message](int) { endSampling(message); });
}

void QsxEyeDiagram::endSampling(const QString& message) {
  sampling_ = false;
  // The controls are released before a box opens, since the box holds up the rest of this method
  // until it is answered.
  setControlsEnabled(true);
  if (!message.isEmpty()) {
    showBox(QMessageBox::Critical, tr("CRITICAL"), message, QMessageBox::Yes);
    return;
  }
  if (stop_requested_) {  // nothing of a stopped read is shown; the log pane says so
    ReportMessage(MSG_GUI, 1001, "The margin read was stopped; nothing of it is shown.");
    return;
  }
  // Without message, stop or data there is nothing to draw, and the plots stay as the Plot click
  // cleared them.
  if (sample_table_.empty()) return;
  bool ok = false;
  if (read_group_ == 0)
    ok = finishGroup0Read();
  else if (read_group_ <= 3)
    ok = finishCounterRead();
  if (ok) runAnalysis();
}

void QsxEyeDiagram::resetRegisterAccess() { ResetApbAccess(currentCable(), currentDeviceName().toStdString()); }

// Strips the table's last row, which holds active_branch_nt and oversample_mode_a in place of
// samples, and derives the lane ratio from it: {3, 0} gives 32. A last row that is not two values
// wide means the table is incomplete, and nothing is plotted.
bool QsxEyeDiagram::finishGroup0Read() {
  if (sample_table_.empty() || sample_table_.back().size() != 2) return false;
  const int n = static_cast<int>(sample_table_.back()[0]);
  const int q = static_cast<int>(sample_table_.back()[1]);
  // Must happen before the file is written and the analysis runs, since both expect data rows
  // only.
  sample_table_.pop_back();
  if (!IsReadableLaneRatio(n, q)) return false;
  if (gui::GuiDebugModes::isEnabled(QStringLiteral("QSX_TEST")))
    WriteGroup0RawData(IpFile(QStringLiteral("nw3_raw_data.txt")), read_device_, n, q, sample_table_);
  group0_number_ = EyeLaneRatio(n, q);
  return true;
}

// The depth is the one the read was started with: the BER list may have
// changed during the scan.
bool QsxEyeDiagram::finishCounterRead() {
  if (sample_table_.empty()) return false;
  if (gui::GuiDebugModes::isEnabled(QStringLiteral("QSX_TEST")))
    WriteCounterRawData(IpFile(QStringLiteral("nw2p_raw_data.txt")), read_device_, read_started_depth_,
                        sample_table_);
  read_depth_ = read_started_depth_;
  return true;
}

void QsxEyeDiagram::releaseAnalysis() {
  qsx::FreeArray(result_map_);
  qsx::FreeArray(result_levels_);
  // The pointers are cleared so that the next call, from a plot, runAnalysis or the destructor,
  // does not free the same arrays again.
  result_map_ = nullptr;
  result_levels_ = nullptr;
  analysis_.reset();
}

// Needs sample_table_ and, depending on the group, group0_number_ or read_depth_. The drawing
// order is fixed by what the steps share: for group 0 the eye map releases the analysis at its
// end, so the bathtub goes first. For the counter groups the bathtub is cut from the eye map's
// result and does the releasing, so it goes last.
void QsxEyeDiagram::runAnalysis() {
  const int group = currentDeviceGroup();
  if (group >= 4) return;
  releaseAnalysis();
  if (group == 0) {
    analysis_ = std::make_unique<qsx::EyeAnalysisCore>(sample_table_, group0_number_, filter_path_.toStdString());
    plotGroup0Bathtub();
    plotGroup0EyeMap();
  } else {
    analysis_ = std::make_unique<qsx::EyeAnalysisCore>(sample_table_, read_depth_, std::string());
    plotCounterEyeMap();
    plotCounterBathtub();
  }
}

void QsxEyeDiagram::setupEyeAxes(double x_low, double x_high, double y_low, double y_high) {
  QCustomPlot* eye = currentEyePlot();
  eye->xAxis->setVisible(true);
  eye->xAxis->setRange(x_low, x_high);
  eye->xAxis->setLabel(QStringLiteral("(unit:UI)"));
  if (currentDeviceGroup() == 0) {
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    // On the range -0.5 to 0.5 a fixed step of 0.5 puts ticks at -0.5, 0 and 0.5.
    ticker->setTickStep(0.5);
    ticker->setTickCount(3);
    eye->xAxis->setTicker(ticker);
  }
  // The top and right axes are shown without ticks or labels, just to close the frame around the
  // map.
  eye->xAxis2->setVisible(true);
  eye->xAxis2->setTickLabels(false);
  eye->xAxis2->setTicks(false);
  eye->yAxis->setVisible(true);
  eye->yAxis->setRange(y_low, y_high);
  eye->yAxis->setLabel(QStringLiteral("(unit:mV)"));
  eye->yAxis2->setVisible(true);
  eye->yAxis2->setTickLabels(false);
  eye->yAxis2->setTicks(false);
}

void QsxEyeDiagram::applyColorGradient() {
  QCPColorGradient gradient;
  gradient.clearColorStops();
  if (currentDeviceGroup() != 0) {
    gradient.setColorStopAt(0.0, QColor(255, 255, 255));
    gradient.setColorStopAt(0.1, QColor(0, 102, 0));
    gradient.setColorStopAt(0.3, QColor(0, 0, 255));
    gradient.setColorStopAt(0.5, QColor(255, 0, 255));
    gradient.setColorStopAt(0.7, QColor(255, 0, 0));
    gradient.setColorStopAt(0.9, QColor(255, 127, 0));
    gradient.setColorStopAt(1.0, QColor(255, 255, 0));
  } else {
    for (size_t i = 0; i < color_table_.size(); ++i) {
      const std::vector<double>& c = color_table_[i];
      // Row i of the colour file sits at i / 255, so 256 rows fill the scale from 0 to 1 and row
      // 51 lies at 0.2. The file gives colour parts from 0 to 1, which are stretched to 0 to 255
      // here.
      gradient.setColorStopAt(static_cast<double>(i) / 255.0,
                              QColor(static_cast<int>(c[0] * 255), static_cast<int>(c[1] * 255),
                                     static_cast<int>(c[2] * 255), 255));
    }
  }
  QCustomPlot* eye = currentEyePlot();
  QCPColorScale* scale = currentColorScale();
  if (!eye || !scale) return;
  scale->setGradient(gradient);
  scale->setType(QCPAxis::atRight);
  scale->setVisible(true);
  // The shared margin group gives the scale and the plot the same top and bottom margins, so the
  // colour bar is as high as the map beside it.
  auto* group = new QCPMarginGroup(eye);
  eye->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, group);
  scale->setMarginGroup(QCP::msBottom | QCP::msTop, group);
}

// The axes name the quantities plotted; the legend names the curves.
void QsxEyeDiagram::labelBathtub(QCustomPlot* tub, const QString& x_quantity) {
  tub->xAxis->setLabel(x_quantity);
  tub->yAxis->setLabel(QStringLiteral("Error fraction (log scale)"));
  tub->legend->setVisible(true);
  // Inset 0 of the axis rect is the legend QCustomPlot creates by default.
  tub->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);
}

void QsxEyeDiagram::plotGroup0Bathtub() {
  // The core hands the arrays over to this method, which frees them after the block whether or not
  // the computation succeeded. A failure draws nothing here; plotGroup0EyeMap runs next and
  // reports its own.
  qsx::RealArray *x = nullptr, *ber = nullptr, *c = nullptr, *d = nullptr;
  const bool ok = analysis_->ComputeAdcBathtub(x, ber, c, d);
  if (ok && x && ber && c && d) {
    // The shortest of the four arrays bounds the loop, so unequal lengths cannot read past an end.
    const int n = std::min({qsx::Numel(x), qsx::Numel(ber), qsx::Numel(c), qsx::Numel(d)});
    QVector<double> all, cs, ds, lx, ly, rx, ry;
    bool dipped = false;
    double lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
      all << x->data[i];
      cs << c->data[i];
      ds << d->data[i];
      if (i == 0 || x->data[i] < lo) lo = x->data[i];
      if (i == 0 || x->data[i] > hi) hi = x->data[i];
      // Points below 1e-8 belong to neither half, and the first of them switches from the left
      // half to the right. Error fractions of 1e-3, 1e-9, 1e-9, 1e-4 put the first point left and
      // the last one right, with a gap between for the eye's opening. The fitted and reference
      // curves keep every point.
      if (ber->data[i] < 1e-8) {
        dipped = true;
        continue;
      }
      (dipped ? rx : lx) << x->data[i];
      (dipped ? ry : ly) << ber->data[i];
    }
    QCustomPlot* tub = currentBathtubPlot();
    QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
    tub->yAxis->setTicker(ticker);
    tub->yAxis->setNumberFormat(QStringLiteral("eb"));
    tub->yAxis->setNumberPrecision(0);
    tub->yAxis->setScaleType(QCPAxis::stLogarithmic);
    tub->xAxis->setRange(lo, hi);
    tub->yAxis->setRange(1e-12, 10);
    QPen pen(Qt::blue);
    pen.setWidth(2);
    QPen dashed = pen;
    dashed.setStyle(Qt::DashLine);
    QPen reference(Qt::darkGray);
    reference.setWidth(2);
    reference.setStyle(Qt::DotLine);
    const QVector<double>* keys[4] = {&lx, &rx, &all, &all};
    const QVector<double>* vals[4] = {&ly, &ry, &cs, &ds};
    // The measured error fraction left and right of the eye's opening (one
    // legend entry), the fitted curve and the reference curve.
    const QString names[4] = {QStringLiteral("Measured"), QString(), QStringLiteral("Fitted"),
                              QStringLiteral("Reference")};
    for (int g = 0; g < 4; ++g) {
      QCPGraph* graph = tub->addGraph(tub->xAxis, tub->yAxis);
      graph->setPen(g < 2 ? pen : g == 2 ? dashed : reference);
      graph->setData(*keys[g], *vals[g]);
      graph->setName(names[g]);
      // The right half has no name, so both measured halves share the single "Measured" entry.
      if (names[g].isEmpty()) graph->removeFromLegend();
    }
    labelBathtub(tub, QStringLiteral("Signal level"));
    for (QCPAxis* a : {tub->xAxis, tub->yAxis, tub->xAxis2, tub->yAxis2}) a->setVisible(true);
    for (QCPAxis* a : {tub->xAxis2, tub->yAxis2}) {
      a->setTicks(false);
      a->setTickLabels(false);
    }
    tub->replot(QCustomPlot::rpRefreshHint);
  }
  qsx::FreeArray(x);
  qsx::FreeArray(ber);
  qsx::FreeArray(c);
  qsx::FreeArray(d);
}

void QsxEyeDiagram::plotGroup0EyeMap() {
  // A table the core cannot map (too few samples for the ratio, rows of
  // unequal length) is said, not passed over.
  if (!analysis_->ComputeAdcEyeMap(result_map_, result_levels_) || !result_map_) {
    // The filter of the installation, not the data, may be what failed.
    if (!FilterFileUsable(filter_path_)) {
      showBox(QMessageBox::Critical, tr("CRITICAL"),
              QStringLiteral("The filter file \"%1\" is missing or damaged.\nPlease check the installation.")
                  .arg(QDir::toNativeSeparators(filter_path_)),
              QMessageBox::Yes);
      return;
    }
    showBox(QMessageBox::Critical, tr("CRITICAL"),
            QStringLiteral("There's something wrong in the raw data file.\nPlease Check."), QMessageBox::Yes);
    return;
  }
  QCPColorMap* map = currentColorMap();
  map->setVisible(true);
  const int rows = qsx::Rows(result_map_), cols = qsx::Cols(result_map_);
  // The largest cell, cut to a whole number, becomes the divisor for the colour scale below. A
  // maximum of 0 has to be refused first, as it would mean a division by zero.
  int max = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(rows) * cols; ++i)
    max = std::max(max, static_cast<int>(result_map_->data[i]));
  if (max == 0) {
    showBox(QMessageBox::Critical, tr("Critical"), QStringLiteral("Some wrong datas have been read, please check!"),
            QMessageBox::Ok);
    return;
  }
  const int nl = qsx::Numel(result_levels_);
  const double y_low = nl > 0 ? result_levels_->data[0] : 0;
  // The axis runs from the first level to the last one within the first kLevelRows entries;
  // without levels both ends are 0.
  const double y_high = nl > 0 ? result_levels_->data[std::min(nl, qsx::kLevelRows) - 1] : 0;
  setupEyeAxes(-0.5, 0.5, y_low, y_high);
  map->data()->setSize(cols, rows);
  map->data()->setRange(QCPRange(-0.5, 0.5), QCPRange(y_low, y_high));
  // The result is stored column by column, so row i of column j is at i + j * rows, while setCell
  // takes the column first. Cells are scaled to the fixed range 0 to 255: with a maximum of 200, a
  // cell of 50 becomes 63.75.
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      map->data()->setCell(j, i, result_map_->data[i + static_cast<int64_t>(j) * rows] / max * 255);
  applyColorGradient();
  currentColorScale()->setDataRange(QCPRange(0, 255));
  map->setColorScale(currentColorScale());
  map->setInterpolate(false);
  currentEyePlot()->replot(QCustomPlot::rpRefreshHint);
  eye_plot_progress_->setValue(100);
  // The group 0 bathtub is already drawn, so nothing needs the arrays any more. After an early
  // return above they stay until the next runAnalysis or the destructor frees them.
  releaseAnalysis();
}

void QsxEyeDiagram::plotCounterEyeMap() {
  // A table that is not 98,304 single words has no counter map: said, not
  // passed over.
  if (!analysis_->ComputeCounterEyeMap(result_map_) || !result_map_) {
    showBox(QMessageBox::Critical, tr("CRITICAL"),
            QStringLiteral("There's something wrong when reading the raw data file.\nPlease Check."),
            QMessageBox::Yes);
    return;
  }
  QCPColorMap* map = currentColorMap();
  map->setVisible(true);
  const int rows = qsx::Rows(result_map_), cols = qsx::Cols(result_map_);
  double x_low = 0, x_high = 0, y_low = 0, y_high = 0;
  // The axis ranges follow from the size of the map alone, so they have to be asked for after the
  // analysis has produced it.
  qsx::EyeAnalysisCore::GetPhaseAxisRange(cols, x_low, x_high);
  qsx::EyeAnalysisCore::GetOffsetAxisRange(rows, y_low, y_high);
  setupEyeAxes(x_low, x_high, y_low, y_high);
  map->data()->setSize(cols, rows);
  map->data()->setRange(QCPRange(x_low, x_high), QCPRange(y_low, y_high));
  // Both ends start at 0, so the colour range includes 0 whatever the cells hold. Unlike the group
  // 0 map, the values are drawn as they are and the scale is fitted to them.
  double low = 0, high = 0;
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) {
      const double v = result_map_->data[i + static_cast<int64_t>(j) * rows];
      map->data()->setCell(j, i, v);
      low = std::min(low, v);
      high = std::max(high, v);
    }
  applyColorGradient();
  // An all-zero map has no span: the scale shows 0 to 1, not the last one.
  if (high <= low) high = low + 1;
  currentColorScale()->setDataRange(QCPRange(low, high));
  map->setColorScale(currentColorScale());
  map->setInterpolate(false);
  // result_map_ is kept at this point, because plotCounterBathtub reads its curve from it next.
  currentEyePlot()->replot(QCustomPlot::rpRefreshHint);
}

void QsxEyeDiagram::plotCounterBathtub() {
  // Without a map there is no curve to cut, and plotCounterEyeMap has already shown the message.
  if (!result_map_) return;
  const int rows = qsx::Rows(result_map_);
  QVector<double> xs, ys;
  double lo = 0, hi = 0;
  for (int k = 16; k <= 79; ++k) {
    // Maps columns 0 to 95 onto -0.75 to 0.75. The loop takes the 64 middle ones: k = 16 gives
    // about -0.497 and k = 79 about 0.497.
    const double x = (k / 95.0 * 2 - 1) * 0.75;
    xs << x;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    // Element 256 of column k in the column-by-column map. With 512 rows, for example, k = 16
    // would read element 256 + 8192 = 8448.
    const int64_t at = 256 + static_cast<int64_t>(rows) * k;
    // A cell of 4,000,000 becomes 1.0 on the curve. An index past the end of the map gives 0 and
    // reads nothing.
    ys << (at < qsx::Numel(result_map_) ? result_map_->data[at] * 1e-6 * 0.25 : 0.0);
  }
  QCustomPlot* tub = currentBathtubPlot();
  QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
  tub->yAxis->setTicker(ticker);
  tub->yAxis->setNumberFormat(QStringLiteral("eb"));
  tub->yAxis->setNumberPrecision(0);
  tub->yAxis->setScaleType(QCPAxis::stLogarithmic);
  tub->yAxis->setRange(1e-12, 10);
  tub->xAxis->setRange(lo, hi);
  QPen pen(Qt::blue);
  pen.setWidth(2);
  QCPGraph* graph = tub->addGraph(tub->xAxis, tub->yAxis);
  graph->setPen(pen);
  graph->setData(xs, ys);
  graph->setName(QStringLiteral("Measured"));
  labelBathtub(tub, QStringLiteral("Phase (UI)"));
  for (QCPAxis* a : {tub->xAxis, tub->yAxis, tub->xAxis2, tub->yAxis2}) a->setVisible(true);
  for (QCPAxis* a : {tub->xAxis2, tub->yAxis2}) {
    a->setTicks(false);
    a->setTickLabels(false);
  }
  tub->replot(QCustomPlot::rpRefreshHint);
  // The curve is the last step for the counter groups, so completion is shown here and the shared
  // arrays can go.
  eye_plot_progress_->setValue(100);
  releaseAnalysis();
}

}  // namespace dl_gui
