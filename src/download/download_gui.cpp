/*
 * Drives the download window: it keeps the file list, shows the parameter cells that the chosen
 * device and mode need, and runs one download job at a time. A device change refills the mode
 * list, a mode change rebuilds the cells, and their visibility tells runState which values count.
 * Start takes one runState snapshot, has it checked, turns it into a command and hands it to the
 * job; ReceiveDownloadResult brings the window back. A new run needs both idle_, which Stop sets
 * at once, and no running job. Refills block signals, so dependent slots are called by hand.
 */
#include "download/download_gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <limits>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "commands/device/cable_list.h"
#include "commands/device/device_status.h"
#include "commands/gui_param_registry.h"
#include "config/cfgreg/device_caps.h"
#include "config/flash/download_setting.h"
#include "config/flash/input_check.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/flash/flash_queries.h"
#include "download/debug/attribute_block_editor.h"
#include "download/guimfg/gui_mfg.h"
#include "download/debug/svf_window.h"
#include "download/download_widgets.h"
#include "download/dualboot_bin_merge.h"
#include "download/dualboot_merge_dialog.h"
#include "download/encrypt_widget.h"
#include "download/file_monitor.h"
#include "download/flash_query_calls.h"
#include "download/hmac_wizard.h"
#include "download/merge_file_dialog.h"
#include "download/qv3_efuse_dialog.h"
#include "download/svf2vec_dialog.h"
#include "download/tr6_efuse_dialog.h"
#include "gui/gui_cmd_manager.h"
#include "gui/icons.h"
#include "gui/nested_loops.h"
#include "gui/ini_settings.h"
#include "gui/qt_text.h"
#include "gui/small_widgets.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace dl_gui {

namespace {

const QString kTitle = QStringLiteral("Scrivet");
const QString kSection = QStringLiteral("gui-download");
const QString kLab = QStringLiteral(":./img/lab.png");
const QString kOk = QStringLiteral(":./img/ok.png");
const QString kWrong = QStringLiteral(":./img/wrong.png");

using gui::Q;
using gui::S;

// Resource paths such as ":./img/ok.png" are tried as given; if that loads nothing, ":/img/ok.png"
// is tried. replace() changes its string in place, hence the copy of path. If both fail, the
// caller gets a null pixmap.
QPixmap Picture(const QString& path) {
  QPixmap p(path);
  if (p.isNull()) p = QPixmap(QString(path).replace(QStringLiteral(":./"), QStringLiteral(":/")));
  return p;
}

QIcon Icon(const char* path) { return QIcon(QString::fromUtf8(path)); }

const QString kDeviceNotFound = QString::fromUtf8(kDeviceNotFoundText);

// A file of the command as an absolute path against the working directory,
// as the file dialog gives it, so that a name starting with "-" is never
// read as an option word.  A blank text stays as it is: the run's checks
// refuse it.
QString AbsoluteRunPath(const QString& text) {
  if (text.trimmed().isEmpty()) return text;
  // With /work as the working directory, "-x.bit" becomes "/work/-x.bit". A path that is already
  // absolute is merely cleaned of parts such as ".." and doubled separators.
  return QDir::cleanPath(QDir::current().absoluteFilePath(text));
}

}  // namespace

DownloadGui::DownloadGui(const QString& text1, const QString& start_folder, const QString& filter,
                         const QString& tool_text, const QString& probe_file, QWidget* parent)
    : BaseMainWindow(QStringLiteral("Scrivet"), parent), chain_(std::make_unique<ChainInfo>(1, 1)) {
  texts_[0] = text1;
  texts_[1] = start_folder;
  texts_[2] = filter;
  texts_[3] = tool_text;
  texts_[4] = probe_file;
  // The order matters. layOut places widgets that buildDownloadWindowUi creates, and
  // applyDebugView needs the mode_table_ that layOut builds. restoreSettings comes before
  // refreshDevice because the refresh leads to slotModeChange, which reads the saved speed and the
  // file rows.
  buildDownloadWindowUi();
  layOut();
  connectSignals();
  applyDebugView(QString());
  setWindowTitle(kTitle);
  restoreSettings();
  refreshDevice();
}

DownloadGui::~DownloadGui() {
  // Nobody shows these files any more: a later change or deletion of them
  // is no one's business (and asks no one with a box).
  for (const QString& f : file_list_) Monitor::instance()->removeFile(f);
  // The block editor, the HMAC wizard, the dual-boot merge window and the encrypt page are created
  // with a null parent, so they are deleted by hand here. Deleting a null pointer does nothing, so
  // a tool that was not opened needs no test.
  delete property_panel_;
  // The editor goes with the window; nobody closed it.
  if (block_editor_window_) block_editor_window_->disconnect(this);
  // The disconnect has to come first, because deleting the editor emits destroyed(). Still
  // connected, manage_Tosk_Debug_Window would run in the middle of this destructor and report that
  // the user closed the editor.
  delete block_editor_window_;
  delete hmac_wizard_;
  delete dualboot_merge_;
  delete encrypt_page_;
  if (merge_file_) merge_file_->disconnect(this);
  delete merge_file_;
}

QString DownloadGui::productTitle() const { return kTitle + QStringLiteral(" & Program"); }

// ---- construction --------------------------------------------------------------

void DownloadGui::buildDownloadWindowUi() {
  auto action = [this](const char* id, const char* text, const char* icon, const char* key) {
    auto* a = new gui::TclAction(QString::fromUtf8(id), Icon(icon), QString::fromUtf8(text), this);
    // A null key leaves the action without a shortcut.
    if (key) a->setShortcut(QKeySequence(QString::fromUtf8(key)));
    return a;
  };
  run_ = action("Run", "Run", ":/procico/run.png", "Ctrl+R");
  stop_ = action("Stop", "Stop", ":/img/stop.png", "Ctrl+X");
  gui::GuiCmdManager::markStopControl(stop_);  // a played Stop reaches the running job
  add_ = action("Add", "Add", ":/img/add.png", "Ctrl+A");
  delete_ = action("Delete", "Delete", ":/img/delete.png", nullptr);
  set_ = action("Set", "Set", ":/img/setting.png", "Ctrl+S");
  debug_ = action("Debug", "Debug", ":/img/debug.png", "Ctrl+D");
  flash_file_ = action("Create_Flash_File", "Create Flash File", ":/ico/flash_file.png", nullptr);
  block_editor_ = action("attribute_block_editor", "Attribute Block Editor", ":/ico/block_editor.png", nullptr);
  efuse_ = action("Efuse", "Efuse", ":/ico/efuse.png", nullptr);
  encrypt_ = action("Encrypt", "Encrypt", ":/ico/encrypt.png", nullptr);
  hmac_ = action("HMAC", "HMAC", ":/ico/nw2_encrypt.png", nullptr);
  merge_dualboot_ = action("Merge Dualboot Bit", "Merge Dualboot Bit", ":/ico/merge.png", nullptr);
  svf_ = action("SVF", "SVF", ":/img/debug.png", nullptr);
  encrypt_->setToolTip(QStringLiteral("Encrypt: Only support %1 series devices").arg(QStringLiteral("TR6,TR7,NW2,MZ5")));
  hmac_->setToolTip(QStringLiteral("HMAC: Only support %1 devices.").arg(QStringLiteral("NW2")));
  // Nothing is selected yet. slotSelectFile later enables Run and Delete, and enterRunning enables
  // Stop.
  run_->setEnabled(false);
  stop_->setEnabled(false);
  delete_->setEnabled(false);

  progress_bar_ = new gui::TclProgressBar(QStringLiteral("progress_bar"), this);
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  status_label_ = new QLabel(QStringLiteral("%1 : select a BIT file in the table above, then run it.").arg(kTitle), this);
  status_label_->setObjectName(QStringLiteral("status_label"));

  bit_version_ = new QLabel(QStringLiteral("Bit Version:"), this);
  bit_version_->setObjectName(QStringLiteral("bit_version"));
  bit_version_->setToolTip(QStringLiteral("Bit Version in Chip"));
  chain_button_ = new gui::TclPushButton(QStringLiteral("Chain"), Icon(":/img/setting.png"), QStringLiteral("Chain"), this);
  refresh_ = new gui::TclPushButton(QStringLiteral("refresh_devices"), Icon(":/img/refresh.png"), QStringLiteral("Refresh"), this);
  device_box_ = new DeviceBox(QStringLiteral("device_box"), this);
  device_box_->setFixedWidth(130);
  status_icon_ = new QLabel(this);
  status_icon_->setObjectName(QStringLiteral("status_icon"));
  status_icon_->setFixedSize(30, 30);
  status_icon_->setScaledContents(true);
  status_icon_->setPixmap(Picture(kLab));

  file_table_ = new gui::TclTableWidget(QStringLiteral("file_table"), 10, 5, this);
  file_table_->setStyleSheet(QStringLiteral("QHeaderView::section{border: 0.5px solid lightGray}"));
  file_table_->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Device"), QStringLiteral("Package"),
                                          QStringLiteral("File Info"), QStringLiteral("Bit version")});
  // The cells are the window's record of its files: the path is read back from column 0, the
  // device and package from columns 1 and 2. An edit by the user would change what is run and
  // matched.
  file_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  file_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  file_table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  file_table_->setWordWrap(false);
  file_table_->setTextElideMode(Qt::ElideMiddle);

  // The parameter widgets pass to the mode table in buildParameterTable, where setCellWidget makes
  // the table their owner. That is why several of them are created here without a parent.
  mode_box_ = new ComboBox(QStringLiteral("mode_box"));
  speed_box_ = new gui::TclComboBox(QStringLiteral("speed_box"));
  edit_mode_box_ = new gui::TclComboBox(QStringLiteral("edit_mode_box"));
  edit_mode_box_->addItems({QStringLiteral("Edit"), QStringLiteral("Transparent")});
  edit_mode_box_->setCurrentIndex(0);
  update_box_ = new gui::TclComboBox(QStringLiteral("update_box"));
  flash_size_box_ = new gui::TclComboBox(QStringLiteral("flash_size_box"));
  golden_lock_ = new gui::TclCheckBox(QStringLiteral("golden_lock"));
  golden_lock_->setChecked(false);
  start_addr_edit_ = new KV_LineEdit2(QStringLiteral("start_addr"), 6);
  start_addr_edit_->setText(QStringLiteral("0x000000"));
  data_length_ = new gui::TclLineEdit(QStringLiteral("data_length"), QStringLiteral("0"));
  sector_box_ = new gui::TclComboBox(QStringLiteral("sector_box"));
  // The index, not the text, reaches the command: index 1 becomes -sec 4 and index 0 becomes -sec
  // 64. The order of these entries must therefore match DownloadCommandWords.
  sector_box_->addItems({QStringLiteral("64k"), QStringLiteral("4k")});
  // ModePartWords compares with this same "4096" and leaves the option out when the text is
  // unchanged, so the two must stay equal. The validator below makes 1 the lowest acceptable
  // limit.
  error_max_ = new gui::TclLineEdit(QStringLiteral("error_max"), QStringLiteral("4096"));
  auto* validator = new QIntValidator(error_max_);
  validator->setBottom(1);
  error_max_->setValidator(validator);
  job_ = new gui::DownloadJob(this);
  default_bit_box_ = new DualBootCombox(QStringLiteral("default_bit_box"), this);
  golden_bit_box_ = new DualBootCombox(QStringLiteral("golden_bit_box"), this);
  hex_file_box_ = new DualBootCombox(QStringLiteral("hex_file_box"), this);
  readback_button_ = new gui::TclPushButton(QStringLiteral("readback_file"), QString());

  property_panel_ = new DeviceProperty(kTitle);
  notice_bar_ = new gui::ScrollTextBar(
      QStringLiteral("%1 is made for version 3.0 of the download cable. If you meet download problems or chip "
                     "misfunction, please contact technical support and check the cable version first; update the "
                     "cable firmware if it is not version 3.0.")
          .arg(kTitle),
      this);
  notice_bar_->setObjectName(QStringLiteral("notice_bar"));
}

void DownloadGui::buildParameterTable() {
  std::vector<std::string> headers;
  // Without settings the table still gets its 14 columns, labelled by number. slotModeChange finds
  // a column by its header text, so an option that has no header here shows no cell.
  if (cfg::DownloadSetting* s = GetDownloadSetting()) headers = s->OptionList();
  const int columns = std::max<int>(14, static_cast<int>(headers.size()));
  mode_table_ = new QTableWidget(1, columns);
  mode_table_->setObjectName(QStringLiteral("mode_table"));
  mode_table_->setStyleSheet(QStringLiteral("QHeaderView::section{border: 0.5px solid lightGray}"));
  QStringList labels;
  for (int c = 0; c < columns; ++c)
    labels << (c < static_cast<int>(headers.size()) ? Q(headers[c]) : QString::number(c));
  mode_table_->setHorizontalHeaderLabels(labels);
  mode_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  mode_table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  if (columns > 3) mode_table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Interactive);
  if (columns > 4) mode_table_->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Interactive);
  // A cell widget fills its cell, so the check box sits centred inside a holder. The holder is
  // what the table knows: isParameterShown has to be asked about golden_lock_holder_, not about
  // golden_lock_.
  golden_lock_holder_ = new QWidget;
  auto* hl = new QHBoxLayout(golden_lock_holder_);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setAlignment(Qt::AlignCenter);
  hl->addWidget(golden_lock_);
  // The position in this array is the column number, so the order must follow the names that
  // OptionList returns. If the two differ, a mode that asks for one option shows the widget of
  // another.
  QWidget* cells[14] = {mode_box_,    speed_box_,   flash_size_box_, default_bit_box_, golden_bit_box_,
                        start_addr_edit_, golden_lock_holder_, data_length_, sector_box_, hex_file_box_,
                        edit_mode_box_, error_max_,  readback_button_, update_box_};
  for (int c = 0; c < 14; ++c) mode_table_->setCellWidget(0, c, cells[c]);
  // The columns start hidden, and slotModeChange shows those that the mode names. A hidden widget
  // keeps its value, which is why runState records for many cells whether they are shown.
  for (int c = 0; c < columns; ++c) mode_table_->setColumnHidden(c, true);
  mode_table_->verticalHeader()->hide();
  mode_table_->setMaximumHeight(80);
}

void DownloadGui::layOut() {
  buildParameterTable();
  auto* tools = new QToolBar(QStringLiteral("Tools"), this);
  tools->setObjectName(QStringLiteral("Tools"));
  tools->setIconSize(QSize(25, 25));
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tools->setMovable(false);
  tools->addWidget(refresh_);
  tools->addSeparator();
  tools->addWidget(device_box_);
  tools->addSeparator();
  // A QToolBar shows or hides a widget through the action that addWidget returns, so
  // applyDebugView switches the chain button by this action and not by the button itself.
  chain_action_ = tools->addWidget(chain_button_);
  tools->addSeparator();
  tools->addWidget(bit_version_);
  tools->addSeparator();
  tools->addWidget(new QLabel(QStringLiteral("Debug Server:"), this));
  tools->addWidget(debugServerButton());
  addToolBar(Qt::TopToolBarArea, tools);

  auto* side = new QToolBar(QStringLiteral("Actions"), this);
  side->setObjectName(QStringLiteral("Actions"));
  side->setOrientation(Qt::Vertical);
  side->setIconSize(QSize(25, 25));
  side->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  side->setMovable(false);
  side->addAction(run_);
  side->addAction(stop_);
  side->addSeparator();
  side->addAction(add_);
  side->addAction(delete_);
  side->addSeparator();
  side->addAction(block_editor_);
  side->addSeparator();
  side->addAction(debug_);
  side->addSeparator();
  side->addAction(flash_file_);
  side->addSeparator();
  side->addAction(encrypt_);
  side->addSeparator();
  side->addAction(merge_dualboot_);
  side->addSeparator();
  side->addAction(svf_);
  // These three have no button in the side bar. Adding them to the window itself is what keeps the
  // Ctrl+S shortcut of set_ working.
  addAction(set_);
  addAction(efuse_);
  addAction(hmac_);

  auto* mode_group = new QGroupBox(QStringLiteral("Mode Selection"));
  mode_group->setObjectName(QStringLiteral("Mode Selection"));
  auto* ml = new QVBoxLayout(mode_group);
  ml->addWidget(mode_table_);
  mode_group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* file_group = new QGroupBox(QStringLiteral("File Selection"));
  file_group->setObjectName(QStringLiteral("File Selection"));
  auto* fl = new QVBoxLayout(file_group);
  fl->addWidget(file_table_);
  file_group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  auto* outer = new QVBoxLayout(workArea());
  outer->setContentsMargins(2, 2, 2, 2);
  outer->addWidget(notice_bar_);
  auto* row = new QHBoxLayout;
  row->addWidget(side);
  auto* groups = new QVBoxLayout;
  groups->addWidget(mode_group);
  groups->addWidget(file_group);
  row->addLayout(groups);
  outer->addLayout(row);

  auto* status = new QWidget(this);
  auto* sl = new QVBoxLayout(status);
  sl->setContentsMargins(0, 0, 0, 0);
  sl->setSpacing(0);
  sl->addWidget(status_label_);
  sl->addWidget(progress_bar_);
  auto* status_row = new QWidget(this);
  auto* srl = new QHBoxLayout(status_row);
  srl->setContentsMargins(0, 0, 0, 0);
  srl->addWidget(status_icon_);
  srl->addWidget(status, 1);
  statusBar()->addWidget(status_row, 1);
  statusBar()->setContentsMargins(0, 0, 0, 0);
}

void DownloadGui::connectSignals() {
  connect(set_, &QAction::triggered, this, &DownloadGui::HardwareSetup);
  connect(run_, &QAction::triggered, this, &DownloadGui::Start);
  connect(stop_, &QAction::triggered, this, &DownloadGui::Stop);
  connect(add_, &QAction::triggered, this, &DownloadGui::AddFile);
  connect(delete_, &QAction::triggered, this, &DownloadGui::DownloadDeleteFile);
  connect(debug_, &QAction::triggered, this, &DownloadGui::Debug);
  connect(svf_, &QAction::triggered, this, &DownloadGui::SVF);
  connect(flash_file_, &QAction::triggered, this, &DownloadGui::MergeBitsFile);
  connect(efuse_, &QAction::triggered, this, &DownloadGui::Efsue);
  connect(encrypt_, &QAction::triggered, this, &DownloadGui::Encrypt);
  connect(hmac_, &QAction::triggered, this, &DownloadGui::Hmac4NW2);
  connect(merge_dualboot_, &QAction::triggered, this, &DownloadGui::MergeDualbootBitFiles);
  // Both signals carry the picture itself, so WellDone, ReceiveDownloadResult and BadFail change
  // the icon by emitting them.
  connect(this, &DownloadGui::Success, status_icon_, &QLabel::setPixmap);
  connect(this, &DownloadGui::Fail, status_icon_, &QLabel::setPixmap);
  // A bar at 100 does not yet prove success, because progress also arrives while a job runs;
  // WellDone tests for that before it shows the picture.
  connect(progress_bar_, &QProgressBar::valueChanged, this, &DownloadGui::WellDone);
  connect(mode_box_, &QComboBox::currentTextChanged, this, &DownloadGui::slotModeChange);
  connect(refresh_, &QPushButton::clicked, this, [this] { requestRefresh(); });
  connect(file_table_, &QTableWidget::cellClicked, this, &DownloadGui::slotSelectFile);
  connect(Monitor::instance(), &Monitor::sigMoniSourceChanged, this, &DownloadGui::Monitor_Bitfile_Change);
  connect(Monitor::instance(), &Monitor::sigMoniFileDeleted, this, &DownloadGui::Monitor_Bitfile_Change);
  connect(job_, &gui::DownloadJob::sigProgress, progress_bar_, &QProgressBar::setValue);
  connect(job_, &gui::DownloadJob::sigResult, this, &DownloadGui::ReceiveDownloadResult);
  connect(update_box_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DownloadGui::On_UpdateBitClicked);
  connect(block_editor_, &QAction::triggered, this, &DownloadGui::ToskDebug);
  // One choice by the user can raise both signals: DeviceChanged refills the modes and the bit
  // version, slotDeviceChanged the flash sizes. refreshDevice blocks the signals and calls both
  // slots itself.
  connect(device_box_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DownloadGui::DeviceChanged);
  connect(device_box_, &QComboBox::currentTextChanged, this, &DownloadGui::slotDeviceChanged);
  connect(chain_button_, &QPushButton::clicked, this, &DownloadGui::OnChangeChainSetting);
  connect(readback_button_, &QPushButton::clicked, this, &DownloadGui::slotSelectSaveFile);
}

void DownloadGui::restoreSettings() {
  gui::IniSettings s(kSection);
  // The file list has no row limit: the count is bounded by the entries read.
  const int count = s.count(QStringLiteral("files.size"));
  QStringList list;
  // A probe file given to the constructor takes the place of the remembered list in this window,
  // and saveDownloadSettings then leaves the remembered list untouched.
  if (!texts_[4].isEmpty()) {
    list << texts_[4];
  } else {
    for (int i = 0; i < count; ++i) {
      const QString path = s.value(QStringLiteral("files.f%1").arg(i), QString()).toString();
      // Entries whose file has gone are dropped. With a filter text set, a path must also contain
      // both the start folder and the filter as plain substrings; wildcards have no meaning here.
      if (path.isEmpty() || !QFileInfo::exists(path)) continue;
      if (!texts_[2].isEmpty() && !(path.contains(texts_[1]) && path.contains(texts_[2]))) continue;
      list << path;
    }
  }
  if (!list.isEmpty()) addFilesToTable(list);
  // Kept as text and looked up when slotModeChange fills the speed box. A speed that the new list
  // does not hold is passed over there.
  saved_speed_ = s.value(QStringLiteral("Jtag Speed"), QString()).toString();
}

void DownloadGui::saveDownloadSettings() {
  gui::IniSettings s(kSection);
  s.setValue(QStringLiteral("dl_mode"), mode_box_->currentText());
  s.setValue(QStringLiteral("Jtag Speed"), speed_box_->currentText());
  // With a probe file the table does not hold the remembered list, so writing would overwrite that
  // list. files.size goes with the entries because restoreSettings reads from f0 up to that count;
  // entries left over from a longer list are not read again.
  if (texts_[4].isEmpty()) {
    for (int i = 0; i < file_list_.size(); ++i) s.setValue(QStringLiteral("files.f%1").arg(i), file_list_[i]);
    s.setValue(QStringLiteral("files.size"), file_list_.size());
  }
  s.save();
}

void DownloadGui::applyDebugView(const QString&) {
  // The flag is read here and not taken from the argument, so a call with any text brings the view
  // in line with the current setting.
  const bool debug = IsDownloadDebugEnabled();
  debug_->setVisible(debug);
  svf_->setVisible(debug);
  if (chain_action_) chain_action_->setVisible(debug);
  mode_table_->setColumnHidden(transparent_column_, !(debug && transparent_allowed_));
  // The refill leads to slotModeChange, which sets transparent_allowed_ for the mode now in force.
  // The test below has to come after it to see the fresh value.
  fillModeList();
  if (debug && transparent_allowed_) edit_mode_box_->setCurrentText(QStringLiteral("Transparent"));
}

// ---- devices and modes -----------------------------------------------------------------

QString DownloadGui::deviceName() const { return device_box_->currentDeviceName(); }

void DownloadGui::refreshDevice() {
  // The cable list is not read while a job runs; the wish is passed to requestRefresh instead.
  if (jobRunning()) {
    requestRefresh();
    return;
  }
  refresh_->setEnabled(false);
  std::vector<std::string> list;
  GetCableList(list, GetThreadInterp(), chain_.get());
  // Clearing and refilling the box would otherwise fire the two device slots again and again on a
  // half-filled list. The blocker lasts to the end of the function, so both slots are called once
  // by hand below.
  const QSignalBlocker block(device_box_);
  device_box_->clear();
  if (list.empty()) {
    device_box_->setNoHardware();
  } else {
    for (const std::string& d : list) device_box_->addDevice(Q(d));
  }
  updateBitVersionLabel(deviceName());
  // Tied to idle_ and not simply set to true, so that a refresh does not offer the button while a
  // run is under way.
  refresh_->setEnabled(idle_);
  slotDeviceChanged(device_box_->currentText());
  DeviceChanged(device_box_->currentIndex());
}

// The digits are the top byte of the device's user code ("00" while the
// cable is busy, none when it cannot be read).
void DownloadGui::updateBitVersionLabel(const QString& device) {
  if (device_box_->currentIndex() < 0) return;
  bit_version_->clear();
  std::string version;
  // These are the same entries that IsIdentifiedDevice turns away. No code is read for them, and
  // the label ends after "0X".
  if (!device.isEmpty() && device != QLatin1String("No hardware") && device != QLatin1String("USB cable is connected") &&
      device != QLatin1String("Unknown cable")) {
    // The item's data holds the cable number that the download uses as well; an entry without data
    // stands for cable 0.
    const int cable = device_box_->currentData().isValid() ? device_box_->currentData().toInt() : 0;
    ReadUsercode(GetThreadInterp(), version, cable);
  }
  bit_version_->setText(QStringLiteral("Bit Version:0X%1").arg(Q(version)));
}

void DownloadGui::DeviceChanged(int) {
  fillModeList();
  const QString device = deviceName();
  const bool tr = !device.isEmpty() && IsTr6Tr7Device(S(device));
  // For a device that IsTr6Tr7Device does not accept, the action is disabled as well as hidden.
  block_editor_->setEnabled(tr);
  block_editor_->setVisible(tr);
  updateBitVersionLabel(device);
}

void DownloadGui::slotDeviceChanged(QString) {
  std::vector<std::string> sizes;
  std::string default_size;
  // The sizes are asked for by device alone, so this list is rebuilt on a device change and not on
  // a mode change. If the query names no default, the box stays on its first entry.
  QueryFlashSizes(S(deviceName()), sizes, default_size);
  flash_size_box_->clear();
  for (const std::string& s : sizes) flash_size_box_->addItem(Q(s));
  if (!default_size.empty()) flash_size_box_->setCurrentText(Q(default_size));
}

void DownloadGui::fillModeList() {
  // clear() and addItem() would run slotModeChange with choices that last only a moment. The call
  // at the end of this function runs it once, for the final choice.
  const QSignalBlocker block(mode_box_);
  const QString previous = mode_box_->currentText();
  mode_box_->clear();
  std::vector<std::string> modes;
  const QString device = deviceName();
  if (!device.isEmpty())
    if (cfg::DownloadSetting* s = GetDownloadSetting()) s->GetModeList(S(device), modes);
  for (const std::string& m : modes) mode_box_->addItem(Q(m));
  // The mode is kept if the new list holds it too; otherwise the box stays on the first entry.
  if (!previous.isEmpty() && mode_box_->findText(previous) >= 0) mode_box_->setCurrentText(previous);
  slotModeChange();
}

void DownloadGui::slotModeChange() {
  const QString mode = mode_box_->currentText();
  const QString device = deviceName();
  // Without a mode, a device, settings or options the function returns early and leaves the table
  // as it stands, instead of hiding the cells and finding nothing to show.
  if (mode.isEmpty() || device.isEmpty()) return;
  cfg::DownloadSetting* settings = GetDownloadSetting();
  if (!settings) return;
  std::vector<std::string> options;
  if (!settings->GetModeOptions(S(device), S(mode), options) || options.empty()) return;
  // What the user chose before this rebuild: the speed and the update
  // choice stay wherever the new lists hold them; the length, the hex file
  // and the start address stay when the device and the mode are the same
  // (a rebuild, as the Debug switch makes it, changes none of them).
  const bool same_mode = mode == filled_mode_ && device == filled_device_;
  const QString chosen_speed = speed_box_->currentText();
  const QString chosen_update = update_box_->currentText();
  const QString chosen_length = data_length_->text();
  const QString chosen_hex = hex_file_box_->currentText();
  const QString chosen_start = startAddressText();
  // Recorded after the comparison above. Set any earlier, same_mode would be true on each rebuild,
  // and the length, hex file and address of one device would carry over to another.
  filled_mode_ = mode;
  filled_device_ = device;
  // Everything is hidden first, then the columns whose header equals an option name are shown. The
  // transparent column also needs the debug flag, so transparent_allowed_ remembers that the mode
  // offers it, for applyDebugView to use.
  for (int c = 0; c < mode_table_->columnCount(); ++c) mode_table_->setColumnHidden(c, true);
  transparent_allowed_ = false;
  for (const std::string& o : options)
    for (int c = 0; c < mode_table_->columnCount(); ++c)
      if (mode_table_->horizontalHeaderItem(c) && mode_table_->horizontalHeaderItem(c)->text() == Q(o)) {
        if (c == transparent_column_) {
          transparent_allowed_ = true;
          mode_table_->setColumnHidden(c, !IsDownloadDebugEnabled());
        } else {
          mode_table_->setColumnHidden(c, false);
        }
      }
  fillBitFileBoxes();
  // The column visibility must be settled by now, because isParameterShown reads it. Cells that
  // stay hidden are not refilled by the blocks below.
  if (isParameterShown(speed_box_)) {
    const QSignalBlocker b(speed_box_);
    speed_box_->clear();
    std::string default_speed;
    for (const std::string& sp : settings->GetDefaultSpeed(default_speed)) speed_box_->addItem(Q(sp));
    const int chosen = chosen_speed.isEmpty() ? -1 : speed_box_->findText(chosen_speed);
    const int saved = saved_speed_.isEmpty() ? -1 : speed_box_->findText(saved_speed_);
    // The user's last choice wins, then the speed saved in the settings, then "5MHz", then entry
    // 0. If the box held "10MHz" and the new list lacks it, chosen is -1 and the saved speed is
    // tried. max() turns a -1 from the last search into 0.
    speed_box_->setCurrentIndex(chosen >= 0   ? chosen
                                : saved >= 0 ? saved
                                             : std::max(0, speed_box_->findText(QStringLiteral("5MHz"))));
  }
  if (isParameterShown(data_length_))
    data_length_->setText(same_mode && !chosen_length.isEmpty() ? chosen_length : QStringLiteral("0"));
  if (isParameterShown(update_box_)) {
    const QSignalBlocker b(update_box_);
    update_box_->clear();
    for (const std::string& u : settings->UpdateBitList()) update_box_->addItem(Q(u));
    const int kept = chosen_update.isEmpty() ? -1 : update_box_->findText(chosen_update);
    // A kept choice is restored; otherwise index 1 is taken when there is one. Index 0 would make
    // On_UpdateBitClicked lock the address and the length.
    if (kept >= 0)
      update_box_->setCurrentIndex(kept);
    else if (update_box_->count() > 1)
      update_box_->setCurrentIndex(1);
    // The blocker silences this slot too, so it is called by hand for the entry that is now
    // current.
    On_UpdateBitClicked(update_box_->currentIndex());
  }
  if (isParameterShown(hex_file_box_)) {
    const QSignalBlocker b(hex_file_box_);
    hex_file_box_->clear();
    for (int r = 0; r < file_table_->rowCount(); ++r) {
      QTableWidgetItem* it = file_table_->item(r, 0);
      if (!it) continue;
      // A row with an empty path ends the search; a row without an item is stepped over.
      if (it->text().isEmpty()) break;
      if (QFileInfo(it->text()).suffix() == QLatin1String("hex")) hex_file_box_->addItem(it->text());
    }
    const int kept = same_mode ? hex_file_box_->findText(chosen_hex) : -1;
    if (kept >= 0) hex_file_box_->setCurrentIndex(kept);
  }
  // The address editor may be replaced here. The old text was therefore read near the top of this
  // function and is put back after this call, into whichever editor is now shown.
  createStartAddressEditor();
  if (same_mode && !chosen_start.isEmpty()) setStartAddressText(chosen_start);
}

QString DownloadGui::startAddressText() const {
  // The editors replace one another in the StartAddress column, so the first one found shown is
  // the one in use. For the spin box, textFromValue gives a text that valueFromText can read back
  // in setStartAddressText.
  if (start_addr_box_ && isParameterShown(start_addr_box_)) return start_addr_box_->currentText();
  if (start_addr_spin_ && isParameterShown(start_addr_spin_))
    return start_addr_spin_->textFromValue(start_addr_spin_->value());
  if (start_addr_edit_ && isParameterShown(start_addr_edit_)) return start_addr_edit_->text();
  return QString();
}

void DownloadGui::setStartAddressText(const QString& text) {
  if (start_addr_box_ && isParameterShown(start_addr_box_)) {
    // A text that the new list does not hold leaves the box on the entry it already shows.
    const int i = start_addr_box_->findText(text);
    if (i >= 0) start_addr_box_->setCurrentIndex(i);
  } else if (start_addr_spin_ && isParameterShown(start_addr_spin_)) {
    const int v = start_addr_spin_->valueFromText(text);
    // A value outside the range is dropped. Passed to setValue it would be moved to the nearest
    // limit, an address that the user did not choose.
    if (v >= start_addr_spin_->minimum() && v <= start_addr_spin_->maximum()) start_addr_spin_->setValue(v);
  } else if (start_addr_edit_ && isParameterShown(start_addr_edit_)) {
    start_addr_edit_->setText(text);
  }
}

void DownloadGui::createStartAddressEditor() {
  // Kind 3 means that there is no editor to create, and it stays in force if the query sets
  // nothing. Kind 0 gives a list, 1 a hex spin box and 2 a line edit.
  int kind = 3;
  std::vector<std::string> values;
  GetStartAddrByMode(S(mode_box_->currentText()), S(deviceName()), kind, values);
  int column = -1;
  for (int c = 0; c < mode_table_->columnCount(); ++c)
    if (mode_table_->horizontalHeaderItem(c) && mode_table_->horizontalHeaderItem(c)->text() == "StartAddress") {
      column = c;
      break;
    }
  if (column < 0 || kind == 3) return;
  QWidget* old = mode_table_->cellWidget(0, column);
  QWidget* created = nullptr;
  if (kind == 0) {
    start_addr_box_ = new gui::TclComboBox(QStringLiteral("start_addr_box"));
    for (const std::string& v : values) start_addr_box_->addItem(Q(v));
    created = start_addr_box_;
  } else if (kind == 1) {
    start_addr_spin_ = new HexSpinBox(QStringLiteral("0000"), 6, nullptr, true);
    start_addr_spin_->setObjectName(QStringLiteral("start_addr_spin"));
    std::vector<std::string> list;
    // If the query gives no address list, the spin box keeps the range it was built with.
    if (QueryDualBootAddrList(S(deviceName()), list)) {
      QStringList l;
      for (const std::string& v : list) l << Q(v);
      configureHexSpinBox(l, start_addr_spin_);
    }
    created = start_addr_spin_;
  } else if (kind == 2) {
    auto* edit = new KV_LineEdit2(QStringLiteral("start_addr"), 8);
    for (const std::string& v : values) edit->setText(Q(v));
    start_addr_edit_ = edit;
    created = edit;
  }
  if (!created) return;
  // setCellWidget deletes the widget it replaces, so a member that still points to it is cleared
  // first. Going from the line edit to a list, old equals start_addr_edit_, which becomes null. If
  // the new editor is of the same kind, the member already points to the new one and stays.
  if (old == start_addr_edit_ && created != start_addr_edit_) start_addr_edit_ = nullptr;
  if (old == start_addr_spin_ && created != start_addr_spin_) start_addr_spin_ = nullptr;
  if (old == start_addr_box_ && created != start_addr_box_) start_addr_box_ = nullptr;
  mode_table_->setCellWidget(0, column, created);  // the table deletes the old one
}

void DownloadGui::fillBitFileBoxes() {
  QStringList bits;
  for (int r = 0; r < file_table_->rowCount(); ++r) {
    QTableWidgetItem* it = file_table_->item(r, 0);
    if (!it) continue;
    if (it->text().isEmpty()) break;
    if (it->text().endsWith(QStringLiteral(".bit"), Qt::CaseInsensitive)) bits << it->text();
  }
  // The blank first entry becomes current after the refill, so a box names no file until one is
  // picked. While both boxes are shown, RunFilesRefusal turns down a run with either of them
  // blank.
  for (DualBootCombox* box : {default_bit_box_, golden_bit_box_}) {
    const QSignalBlocker b(box);
    box->clear();
    box->addItem(QString());
    box->addItems(bits);
  }
}

bool DownloadGui::isParameterShown(const QWidget* w) const {
  if (!w || !mode_table_) return false;
  // The search goes by the cell widgets themselves, so a widget nested in a holder or outside the
  // table counts as not shown. It asks for the column's hidden flag and not for isVisible(), so
  // the answer is right before the window is on screen.
  for (int c = 0; c < mode_table_->columnCount(); ++c)
    if (mode_table_->cellWidget(0, c) == w) return !mode_table_->isColumnHidden(c);
  return false;
}

// ---- files ---------------------------------------------------------------------------------

void DownloadGui::AddFile() {
  const QString filter = QStringLiteral("BIT File(*.bit);;") + QStringLiteral("BIN File(*.bin);;") +
                         QStringLiteral("SVF File(*.svf);;") + QStringLiteral("HEX File(*.hex);;") +
                         QStringLiteral("All Files(*)");
  const QStringList files =
      gui::TclFileDialog::getOpenFileNames(this, QStringLiteral("Downloading & Programming"), texts_[1], filter);
  addChosenFiles(files);
}

void DownloadGui::addChosenFiles(const QStringList& files) {
  if (files.isEmpty()) return;
  // The next file dialog opens in the folder of the first chosen file.
  texts_[1] = QFileInfo(files.first()).absolutePath();
  file_table_->clearSelection();
  addFilesToTable(files);
  for (const QString& f : files) Monitor::instance()->addFile(QString(f).replace(QLatin1Char('\\'), QLatin1Char('/')));
  // Looks for the first row without an item and takes the row before it as the last file. With
  // items in rows 0 to 2, row ends at 3 and last is 2; max() keeps the index at 0 for an empty
  // table.
  int row = 0;
  while (row < file_table_->rowCount() && file_table_->item(row, 0)) ++row;
  const int last = std::max(0, row - 1);
  if (QTableWidgetItem* it = file_table_->item(last, 0)) {
    it->setSelected(true);
    file_table_->setCurrentItem(it);
  }
  // Selecting an item in code raises no cellClicked, so the slot is called directly to filter the
  // modes and offer Run.
  slotSelectFile(last, 0);
  fillBitFileBoxes();
}

void DownloadGui::addFilesToTable(const QStringList& paths) {
  Monitor::instance()->addFiles(paths);
  int n = file_list_.size();
  for (QString path : paths) {
    // Paths are stored with "/", because the duplicate test here and the row search in
    // Monitor_Bitfile_Change compare the text exactly. A path that is already listed is skipped
    // and uses up no row.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (file_list_.contains(path)) continue;
    file_list_.append(path);
    // n is the row for the next file. The table starts with ten rows, so it has to grow from the
    // eleventh file on: with n = 10 it gets 11 rows.
    if (n >= 10) file_table_->setRowCount(n + 1);
    fillFileRow(path, n);
    ++n;
  }
}

void DownloadGui::fillFileRow(const QString& path, int row) {
  std::string device, package, time, version;
  // A file whose header cannot be read still gets its row; the four information cells are then
  // blank, and no half-read values remain.
  if (!GetBitFileInfo(S(path), device, package, time, version)) device = package = time = version = "";
  const QString texts[5] = {path, Q(device), Q(package), Q(time), Q(version)};
  for (int c = 0; c < 5; ++c) {
    QTableWidgetItem* it = file_table_->item(row, c);
    // Items that exist are reused, so refilling a row after its file has changed keeps the items
    // and their selection.
    if (it)
      it->setText(texts[c]);
    else
      file_table_->setItem(row, c, new QTableWidgetItem(texts[c]));
  }
  QTableWidgetItem* first = file_table_->item(row, 0);
  first->setToolTip(path);
  // The test that looks into the file comes last, so it is skipped for a file without a device
  // name and for a device without encryption.
  const bool encrypted = !device.empty() && IsEncryptSupportedDevice(device) && IsBitFileEncrypted(S(path));
  if (encrypted) first->setIcon(gui::getToolIcon(243));
  first->setData(Qt::UserRole, encrypted);
}

void DownloadGui::DownloadDeleteFile() {
  const QList<QTableWidgetItem*> items = file_table_->selectedItems();
  for (int i = items.size() - 1; i >= 0; --i) {
    QTableWidgetItem* it = items[i];
    if (!it || it->tableWidget() != file_table_ || it->column() != 0) break;
    file_list_.removeOne(it->text());
    file_table_->removeRow(it->row());
  }
  // The table is filled up with blank rows to the ten it starts with.
  if (file_table_->rowCount() < 10) file_table_->setRowCount(10);
  // The row numbers may have shifted, so the old index is given up. The user selects a file again
  // before Run is offered.
  selected_row_ = -1;
  fillBitFileBoxes();
  run_->setEnabled(false);
  delete_->setEnabled(false);
}

void DownloadGui::slotSelectFile(int row, int) {
  QTableWidgetItem* it = file_table_->item(row, 0);
  delete_->setEnabled(it != nullptr);
  const QString device = deviceName();
  if (!it || device.isEmpty()) {
    run_->setEnabled(false);
    return;
  }
  std::vector<std::string> modes;
  if (cfg::DownloadSetting* s = GetDownloadSetting()) s->GetModeList(S(device), modes);
  // Shortens the mode list in place to suit the clicked file. The current mode is kept below if it
  // is still in the list.
  cfg::DownloadSetting::FilterModesByInputFile(S(it->text()), modes);
  {
    const QString previous = mode_box_->currentText();
    const QSignalBlocker b(mode_box_);
    mode_box_->clear();
    for (const std::string& m : modes) mode_box_->addItem(Q(m));
    if (mode_box_->findText(previous) >= 0) mode_box_->setCurrentText(previous);
  }
  if (!it->text().isEmpty()) {
    selected_row_ = row;
    // Stop is enabled from enterRunning on, which covers a run under way; jobRunning() covers a
    // stopped job whose result is still to come.
    run_->setEnabled(!stop_->isEnabled() && !jobRunning());
    delete_->setEnabled(true);
  } else {
    run_->setEnabled(false);
    delete_->setEnabled(false);
  }
}

QString DownloadGui::selectedFilePath() const {
  int row = selected_row_;
  if (row < 0 && file_table_->rowCount() == 1) row = 0;
  QTableWidgetItem* it = row >= 0 ? file_table_->item(row, 0) : nullptr;
  if (!it || it->text().isEmpty()) return {};
  return AbsoluteRunPath(it->text());
}

void DownloadGui::slotSelectSaveFile() {
  const QString f = gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Save readback data"), QString(),
                                                        QStringLiteral("Out Files(*.hex)"));
  // The button's text is where the path is kept: runState reads it back as the -rdbk value. While
  // the cell is shown, RunFilesRefusal turns down an empty text.
  readback_button_->setText(f);
}

void DownloadGui::Monitor_Bitfile_Change(QMap<QString, bool> src_map) {
  for (auto it = src_map.begin(); it != src_map.end(); ++it) {
    const QString& path = it.key();
    if (!gui::isSuffixInList(path, {QStringLiteral("bit"), QStringLiteral("bin"), QStringLiteral("hex"),
                                    QStringLiteral("svf")},
                             false))
      continue;
    int row = -1;
    for (int r = 0; r < file_table_->rowCount(); ++r)
      if (file_table_->item(r, 0) && file_table_->item(r, 0)->text() == path) {
        row = r;
        break;
      }
    if (row < 0) {
      // Not listed here (another window's file): not watched for this
      // window any longer; the other paths of the map still count.
      Monitor::instance()->removeFile(path);
      continue;
    }
    // Change and deletion both arrive in this slot, and the map's flag is not consulted; the disk
    // decides. An existing file has its row read again, a missing one loses its row.
    if (QFileInfo::exists(path)) {
      for (int c = 1; c < 5; ++c)
        if (QTableWidgetItem* cell = file_table_->item(row, c)) cell->setText(QString());
      fillFileRow(path, row);
      // The bar and the status line belong to the job while one runs, so they are reset only
      // without a job.
      if (!jobRunning()) {
        progress_bar_->setValue(0);
        status_label_->setText(QStringLiteral("Download : select a BIT file in the table above, then run it."));
      }
    } else {
      Monitor::instance()->removeFile(path);
      file_table_->removeRow(row);
      file_list_.removeOne(path);
      // Rows below the removed one move up: with row 5 selected and row 2 removed, the selection
      // becomes 4. Removing the selected row itself leaves no selection.
      if (row == selected_row_) selected_row_ = -1;
      else if (row < selected_row_) --selected_row_;
      if (file_table_->rowCount() < 10) file_table_->insertRow(std::max(0, file_table_->rowCount() - 1));
      fillBitFileBoxes();
    }
  }
}

// ---- run, stop, results ---------------------------------------------------------------------

DownloadRunState DownloadGui::runState() const {
  // The record is a snapshot. Hidden cells are copied as well, with a flag that tells whether they
  // count, so the checks and the command work on the same values.
  DownloadRunState s;
  s.selected_file = S(selectedFilePath());
  if (cfg::DownloadSetting* settings = GetDownloadSetting())
    s.command_mode = settings->GetCommandLineMode(S(mode_box_->currentText()));
  s.device = S(deviceName());
  s.cable = device_box_->currentData().isValid() ? device_box_->currentData().toInt() : 0;
  s.download_debug = IsDownloadDebugEnabled();
  s.error_max = S(error_max_->text());
  s.golden_lock_shown = isParameterShown(golden_lock_holder_);
  s.golden_lock_checked = golden_lock_->isChecked();
  // The device is asked only when the box is both shown and checked, the one case in which
  // ModePartWords makes use of the answer.
  s.golden_lock_allowed = s.golden_lock_shown && s.golden_lock_checked && QueryGoldenLockAllowed(s.device);
  s.data_length_shown = isParameterShown(data_length_);
  s.data_length = S(data_length_->text());
  // Whichever editor is in the StartAddress column gives the text. If none is shown, start_addr
  // stays empty and its flag false, and the command gets no -start_addr.
  if (isParameterShown(start_addr_edit_)) {
    s.start_addr_shown = true;
    s.start_addr = S(start_addr_edit_->text());
  } else if (isParameterShown(start_addr_spin_)) {
    s.start_addr_shown = true;
    s.start_addr = S(start_addr_spin_->text());
  } else if (isParameterShown(start_addr_box_)) {
    s.start_addr_shown = true;
    s.start_addr = S(start_addr_box_->currentText());
  }
  s.hex2_shown = isParameterShown(hex_file_box_);
  // A blank text comes back from AbsoluteRunPath unchanged, so the "hex_file" refusal can catch
  // it. Made absolute, it would turn into the path of the working directory and look like a
  // choice.
  s.hex2 = S(AbsoluteRunPath(hex_file_box_->currentText().trimmed()));
  s.speed_shown = isParameterShown(speed_box_);
  s.speed_index = speed_box_->currentIndex();
  s.flash_size_shown = isParameterShown(flash_size_box_);
  s.flash_size = S(flash_size_box_->currentText());
  s.default_bit_shown = isParameterShown(default_bit_box_);
  s.default_bit = S(AbsoluteRunPath(default_bit_box_->currentText()));
  s.golden_bit_shown = isParameterShown(golden_bit_box_);
  s.golden_bit = S(AbsoluteRunPath(golden_bit_box_->currentText()));
  s.sector_shown = isParameterShown(sector_box_);
  s.sector_index = sector_box_->currentIndex();
  s.rdbk_shown = isParameterShown(readback_button_);
  s.rdbk = S(AbsoluteRunPath(readback_button_->text()));
  s.gui_mode = S(mode_box_->currentText());
  std::string busy;
  // If getValue finds no value, the editor counts as not busy.
  s.eram_busy = gui::GuiParamRegistry::instance().getValue("bram_editor_busy", busy) && busy == "1";
  s.capture_busy = gui::DownloadJob::traceCaptureRunning();
  // Without a line edit, as when a list or spin box has taken its place, the field counts as
  // enabled.
  s.start_addr_edit_enabled = start_addr_edit_ ? start_addr_edit_->isEnabled() : true;
  s.data_length_enabled = data_length_->isEnabled();
  s.update_shown = isParameterShown(update_box_);
  s.update_index = update_box_->currentIndex();
  return s;
}

std::string DownloadGui::bitFileBuiltFor(const QString& file) const {
  std::string device_id, package;
  // An empty name stands for the selected row, whose cells already hold the header's values; a
  // given file is read again. The package is preferred to the device name, and the result is empty
  // when neither is known.
  if (!file.isEmpty()) {
    std::string time, version;
    GetBitFileInfo(S(file), device_id, package, time, version);
  } else if (selected_row_ >= 0) {
    if (QTableWidgetItem* d = file_table_->item(selected_row_, 1)) device_id = S(d->text().trimmed());
    if (QTableWidgetItem* p = file_table_->item(selected_row_, 2)) package = S(p->text().trimmed());
  }
  return !package.empty() ? package : device_id;
}

bool DownloadGui::isBitFileForDevice(const QString& file) const {
  std::string device_id, package;
  if (!file.isEmpty()) {
    if (file.endsWith(QStringLiteral(".svf"))) return true;
    std::string time, version;
    GetBitFileInfo(S(file), device_id, package, time, version);
  } else {
    if (selected_row_ < 0) return false;
    // An SVF file carries no device header: the command names the device
    // itself (-chip), so the row matches whatever its empty cells say.
    if (QTableWidgetItem* f = file_table_->item(selected_row_, 0))
      if (f->text().endsWith(QStringLiteral(".svf"), Qt::CaseInsensitive)) return true;
    QTableWidgetItem* d = file_table_->item(selected_row_, 1);
    QTableWidgetItem* p = file_table_->item(selected_row_, 2);
    // Cells that were not filled say nothing against the device, so the row passes.
    if (!d || !p) return true;
    device_id = S(d->text().trimmed());
    package = S(p->text().trimmed());
  }
  return cfg::ConfigChipIDCode::Instance()->IsSameDevice(device_id, package, S(deviceName().trimmed()));
}

bool DownloadGui::ParametersCheck() {
  // The same field check that CheckDownloadStart includes, but here it runs without the condition
  // that both the length and the start address are shown.
  const StartRefusal refusal = FlashParametersRefusal(runState());
  if (refusal.id.empty()) return true;
  showStartRefusal(refusal);
  return false;
}

void DownloadGui::enterRunning() {
  // Locks the controls that would change the device, mode or speed under a run, and offers Stop.
  // idle_ is left alone here: Start clears it after the last question to the user has been
  // answered.
  run_->setEnabled(false);
  refresh_->setEnabled(false);
  mode_box_->setEnabled(false);
  speed_box_->setEnabled(false);
  debugServerButton()->setEnabled(false);
  chain_button_->setEnabled(false);
  stop_->setEnabled(true);
  status_icon_->setPixmap(Picture(kLab));
  status_label_->setText(QStringLiteral("Downloading ..."));
}

void DownloadGui::returnToIdle() {
  // Run is not touched here, because Stop and ReceiveDownloadResult set it by their own
  // conditions.
  stop_->setEnabled(false);
  refresh_->setEnabled(true);
  mode_box_->setEnabled(true);
  speed_box_->setEnabled(true);
  idle_ = true;
  // After Stop the job may still be ending. The debug server and chain buttons then stay locked
  // until the job's result leads to a second call.
  if (!jobRunning()) {
    debugServerButton()->setEnabled(true);
    chain_button_->setEnabled(true);
  }
}

void DownloadGui::Start() {
  if (!idle_ || jobRunning()) return;  // a stopped job's result is still to come
  // The record is taken once and serves both the checks and the command, so the values that were
  // checked are the values that run.
  const DownloadRunState state = runState();
  DownloadStartQueries queries;
  queries.spi_bin_input = CheckSpiBinInputFile;
  // The lambdas read the boxes at the moment they are asked, which happens before
  // CheckDownloadStart returns. An empty box text makes isBitFileForDevice and bitFileBuiltFor
  // look at the selected row instead.
  queries.default_bit_matches = [this] { return isBitFileForDevice(default_bit_box_->currentText()); };
  queries.golden_bit_matches = [this] { return isBitFileForDevice(golden_bit_box_->currentText()); };
  queries.bit_built_for = [this](bool golden) {
    return bitFileBuiltFor((golden ? golden_bit_box_ : default_bit_box_)->currentText());
  };
  queries.input_file_fits = CheckInputFileForMode;
  queries.flash_addr_inside = QueryFlashAddrInside;
  const StartRefusal refusal = CheckDownloadStart(state, queries);
  // A refusal found before the running state leaves the window as it is: no control has been
  // switched yet, and no status text has to be restored.
  if (!refusal.id.empty() && !refusal.running) return showStartRefusal(refusal);
  // A run refused from here on says nothing of a download that never was.
  const QString status_before = status_label_->text();
  auto refuse = [&] {
    // Stop undoes enterRunning although no job was started. Then the old status text replaces
    // "Downloading ...", which Stop leaves standing.
    Stop();
    status_label_->setText(status_before);
  };
  enterRunning();
  if (!refusal.id.empty()) {
    showStartRefusal(refusal);
    refuse();
    return;
  }
  // Built before the question below, but not sent unless it is answered with Ok. Cancel leads to
  // refuse(), and modes other than program_spi are not asked at all.
  const QString command = Q(BuildDownloadCommand(state));
  // The flash programming mode is known by its `download -mode` word,
  // whatever the settings call it on screen.
  if (state.command_mode == kProgramFlashMode &&
      gui::TclMessageBox::warning(QStringLiteral("clear_flash"), this, productTitle(),
                                  QStringLiteral("Do you want to clear the <b>flash</b>?"),
                                  QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
    refuse();
    return;
  }
  last_command_ = command;
  // From here the run counts as begun: Start returns at once and closeEvent refuses, until Stop or
  // ReceiveDownloadResult sets idle_ again.
  idle_ = false;
  startJob(gui::DownloadJob::kDownload, command, 50);
}

void DownloadGui::showStartRefusal(const StartRefusal& r) {
  const QString title = r.title == RefusalTitle::kProduct    ? productTitle()
                        : r.title == RefusalTitle::kCritical ? QStringLiteral("CRITICAL")
                                                             : QStringLiteral("WARNING");
  if (r.box == RefusalBox::kCritical)
    gui::TclMessageBox::critical(Q(r.id), this, title, Q(r.text));
  else
    gui::TclMessageBox::warning(Q(r.id), this, title, Q(r.text));
  // The remaining lines move the focus for the flash parameter check, the one refusal that names a
  // field. They come after the box, which would otherwise take the focus away again.
  if (r.id != "parameter") return;
  if (r.focus == FlashParamFocus::kDataLength)
    data_length_->setFocus();
  else if (start_addr_edit_)
    start_addr_edit_->setFocus();
}

void DownloadGui::Rerun() {
  Stop();
  Start();
}

void DownloadGui::Stop() {
  // idle_ has to become true before the job is asked to stop. ReceiveDownloadResult reads it to
  // tell a stopped run from a failed one and shows no failure picture for a run that the user
  // ended.
  returnToIdle();
  // A running job gets the stop request; the bar shows nothing more of it.
  job_->stop();
  progress_bar_->setValue(0);
  status_icon_->setPixmap(Picture(kLab));
  if (jobRunning()) {
    run_->setEnabled(false);  // until the stopped job's result is in
  } else {
    run_->setEnabled(true);  // a refused run: the user completes it and runs again
  }
}

// Asks the job itself and not idle_, which Stop sets while the job may still be ending.
bool DownloadGui::jobOutstanding() const { return job_->running(); }

void DownloadGui::startJob(gui::DownloadJob::Code code, const QString& command, int poll_ms) {
  progress_bar_->setValue(0);
  // The settings choose the kind of progress for this device and mode: true selects SharedValue,
  // while false, or having no settings at all, selects PlayBar.
  bool flash = false;
  if (cfg::DownloadSetting* s = GetDownloadSetting())
    flash = s->GetProcessBarMode(S(deviceName()), S(mode_box_->currentText()));
  gui::DownloadJob::Options options;
  options.code = code;
  options.poll_ms = poll_ms;
  job_->start(command, flash ? gui::ProgressKind::SharedValue : gui::ProgressKind::PlayBar, options);
}

void DownloadGui::ReceiveDownloadResult(int type, QString result) {
  // Read before returnToIdle sets idle_ below. True at this point means that Stop has already
  // ended the run, so a result other than TCL_OK shows no failure picture.
  const bool was_stopped = idle_;
  // Run is offered again when there is something to run: a selection in the table or a remembered
  // row.
  if (file_table_->selectedItems().size() > 0 || selected_row_ >= 0) run_->setEnabled(true);
  stop_->setEnabled(false);
  const bool ok = result == QLatin1String("TCL_OK");
  const QString mode = mode_box_->currentText();
  // Type 5000 is reported under the mode's name and 5001 as a flash erase. Another type leaves the
  // status text alone but still sets the bar and the picture.
  if (type == 5000) {
    status_label_->setText(ok ? QStringLiteral("%1 success !").arg(mode)
                              : QStringLiteral("<font color=red>%1 failed !</font>").arg(mode));
  } else if (type == 5001) {
    status_label_->setText(ok ? QStringLiteral("Erase flash success !")
                              : QStringLiteral("<font color=red>Erase flash failed !</font>"));
  }
  if (ok) {
    progress_bar_->setValue(100);
    // setValue emits valueChanged only when the value changes. A bar that already stood at 100
    // would not lead to WellDone, so it is called directly as well.
    WellDone(100);
  } else {
    progress_bar_->setValue(0);
    if (!was_stopped) emit Fail(Picture(kWrong));
  }
  // The controls and idle_ are restored before anyone else is told, so listeners of
  // SigDownloadFinished and the pending cable work find the window idle.
  returnToIdle();
  emit SigDownloadFinished();
  runPendingCableWork();
}

void DownloadGui::WellDone(int value) {
  if (value != 100 || jobRunning()) return;  // success shows with the result
  emit Success(Picture(kOk));
  stop_->setEnabled(false);
  debug_->setEnabled(true);
}

void DownloadGui::BadFail() {
  // Stop puts the neutral picture on the icon, so the failure picture has to follow it. Stop may
  // also enable Run, which is taken back below when the current cell is not in the File column.
  Stop();
  emit Fail(Picture(kWrong));
  stop_->setEnabled(false);
  QTableWidgetItem* current = file_table_->currentItem();
  if (!current || (file_table_->currentIndex().isValid() && file_table_->currentIndex().column() != 0)) {
    run_->setEnabled(false);
    delete_->setEnabled(false);
  }
}

void DownloadGui::EnabledRunAction(QString txt) {
  // The hex-file box names the second image of the run, not its file: its
  // choice leaves the selected row alone.
  if (sender() != hex_file_box_) {
    // The chosen file is marked in the table and its row becomes the selected one, so that the
    // table and selectedFilePath name the same file.
    file_table_->clearSelection();
    for (int r = 0; r < file_table_->rowCount(); ++r)
      if (file_table_->item(r, 0) && file_table_->item(r, 0)->text() == txt) {
        file_table_->item(r, 0)->setSelected(true);
        selected_row_ = r;
        break;
      }
  }
  // With both BIT boxes in the table the run needs both files; otherwise
  // it needs its selected file.
  bool ready = false;
  if (isParameterShown(default_bit_box_) && isParameterShown(golden_bit_box_)) {
    ready = !default_bit_box_->currentText().trimmed().isEmpty() && !golden_bit_box_->currentText().trimmed().isEmpty();
  } else {
    const QTableWidgetItem* it = selected_row_ >= 0 ? file_table_->item(selected_row_, 0) : nullptr;
    ready = it && !it->text().isEmpty();
  }
  // Start tests idle_ and jobRunning() as well, so the button offers nothing that Start would then
  // ignore.
  run_->setEnabled(ready && idle_ && !jobRunning());
}

QString DownloadGui::statusText() const { return status_label_->text(); }
int DownloadGui::progressValue() const { return progress_bar_->value(); }

// ---- settings, chain, update bits -------------------------------------------------------------

void DownloadGui::HardwareSetup() {
  property_panel_->show();
  property_panel_->raise();
}

void DownloadGui::setChainPosition(int total, int current) {
  // The new position has to be in place before the refresh, because refreshDevice passes chain_ to
  // GetCableList.
  chain_ = std::make_unique<ChainInfo>(total, current);
  requestRefresh();
}

void DownloadGui::OnChangeChainSetting() {
  // A chain change replaces chain_ and asks for a new cable list, so it is not offered while a job
  // runs.
  if (jobRunning()) return;
  gui::TclDialog dialog(QStringLiteral("chain_setting"), this);
  dialog.setWindowTitle(QStringLiteral("Chain setting"));
  auto* form = new QFormLayout(&dialog);
  auto* total = new gui::TclComboBox(QStringLiteral("total_device"), &dialog);
  auto* current = new gui::TclComboBox(QStringLiteral("current_device"), &dialog);
  for (int i = 1; i <= 10; ++i) {
    total->addItem(QString::number(i));
    current->addItem(QString::number(i));
  }
  // Chain positions count from 1 and combo entries from 0: three devices with level 2 put the
  // boxes on indexes 2 and 1. The additions after the dialog turn them back.
  total->setCurrentIndex(chain_ ? chain_->device_count - 1 : 0);
  current->setCurrentIndex(chain_ ? chain_->level - 1 : 0);
  form->addRow(QStringLiteral("Total device:"), total);
  form->addRow(QStringLiteral("Current device:"), current);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return;
  const int t = total->currentIndex() + 1;
  int c = current->currentIndex() + 1;
  // Choosing total 2 and current 3 gives t = 2 and c = 3. After the message c becomes 2, so the
  // position passed on lies within the chain.
  if (t < c) {
    gui::TclMessageBox::critical(QStringLiteral("chain_current"), this, QStringLiteral("CRITICAL"),
                                 QStringLiteral("Current device > Total device, using Total as current index."));
    c = t;
  }
  setChainPosition(t, c);
}

void DownloadGui::On_UpdateBitClicked(int index) {
  QWidget* addr = start_addr_edit_;
  // Index 0 sets the address to zero, empties the length and locks both fields. Other indexes,
  // also the -1 of an empty box, unlock them. start_addr_edit_ is tested because it is null while
  // another editor has taken its place.
  if (index != 0) {
    if (addr) addr->setEnabled(true);
    data_length_->setEnabled(true);
  } else {
    if (start_addr_edit_) start_addr_edit_->setText(QStringLiteral("0x000000"));
    if (addr) addr->setEnabled(false);
    data_length_->clear();
    data_length_->setEnabled(false);
  }
}

// ---- tool actions ---------------------------------------------------------------------------

void DownloadGui::Debug() {
  // Only an entry that names a device opens the window; a cable without an
  // identified device says so.
  const QString name = deviceName();
  if (!IsIdentifiedDevice(S(name))) {
    gui::TclMessageBox::warning(QStringLiteral("debug_message"), this, tr("WARNING"), kDeviceNotFound,
                                QMessageBox::Ok);
    return;
  }
  // The entry must read "Transparent" exactly as buildDownloadWindowUi adds it and applyDebugView
  // selects it; other text gives 0.
  const int transparent = edit_mode_box_->currentText() == QLatin1String("Transparent") ? 1 : 0;
  auto* window = new GuiMfg(transparent, name.toUpper(), chain_.get(), device_box_->currentIndex(), this);
  window->showNormal();
  centerOnCursorScreen(window);
}
void DownloadGui::SVF() {
  auto* window = new SVF_WINDOW(this);
  window->show();
  centerOnCursorScreen(window);
}
void DownloadGui::Efsue() {
  // The cable the download itself uses (the item's data).
  const int cable = device_box_->currentData().isValid() ? device_box_->currentData().toInt() : 0;
  const QString name = deviceName();
  const ChipType chip(S(name));
  const bool tr_family = chip.is_tr6 || chip.is_tr7 || chip.is_tr8;
  // The chip flags choose the dialog. TR6, TR7, TR8 and MZ5 share one, with tr_family telling the
  // first three from MZ5; QV3 has its own. For other chips nothing opens.
  if (tr_family || chip.is_mz5) {
    auto* dialog = new Tr6Efuse(cable, tr_family, this);
    dialog->setWindowTitle(QStringLiteral("%1 Efuse").arg(name));
    dialog->exec();
  } else if (chip.is_qv3) {
    auto* dialog = new VrakelEfsueUi(cable, this);
    dialog->exec();
  }
}
void DownloadGui::Encrypt() {
  // The page keeps the cable of its first opening.
  if (!encrypt_page_) {
    // Created once and then shown again with what it held. It has no Qt parent, so setOwnerWindow
    // names this window as its owner and the destructor deletes it.
    encrypt_page_ = new EncryptWidget(texts_[3], device_box_->currentIndex(), nullptr);
    gui::setOwnerWindow(encrypt_page_, this);
  }
  encrypt_page_->show();
  encrypt_page_->activateWindow();
  centerOnCursorScreen(encrypt_page_);
}
void DownloadGui::MergeDualbootBitFiles() {
  // The same arrangement as in Encrypt: one window is kept, and the destructor deletes it.
  if (!dualboot_merge_) {
    dualboot_merge_ = new DualBootMergeBit(texts_[3], nullptr);
    gui::setOwnerWindow(dualboot_merge_, this);
  }
  dualboot_merge_->show();
  dualboot_merge_->activateWindow();
  centerOnCursorScreen(dualboot_merge_);
}
void DownloadGui::DualBootModeMergeBinFiles() {
  // Outside the dual-boot modes there is no golden-address box: address 0,
  // which the merge refuses.
  RunDualBootBinMerge(this, start_addr_spin_ ? start_addr_spin_->text() : QString(),
                      default_bit_box_->currentText(), golden_bit_box_->currentText());
}
void DownloadGui::Hmac4NW2() {
  if (!hmac_wizard_) {
    hmac_wizard_ = new HmacWizard(nullptr);
    gui::setOwnerWindow(hmac_wizard_, this);
  }
  hmac_wizard_->show();
  hmac_wizard_->activateWindow();
}
void DownloadGui::Svf2Vec() { (new SVF2VecDig(QStringLiteral("Svf to Vec"), this))->show(); }
void DownloadGui::ToskDebug() {
  // A set pointer means that the editor still exists, so it is brought back to the front.
  // manage_Tosk_Debug_Window clears the pointer when the editor goes, and the next call then
  // builds a new one.
  if (block_editor_window_) {
    block_editor_window_->show();
    block_editor_window_->activateWindow();
  } else {
    block_editor_window_ = new AttributeBlockEditor(0, nullptr);
    gui::setOwnerWindow(block_editor_window_, this);
    ReportMessage(MSG_GUI, 1001, "User opens attribute block editor ...");
    connect(block_editor_window_, &QObject::destroyed, this, &DownloadGui::manage_Tosk_Debug_Window,
            Qt::UniqueConnection);
    block_editor_window_->show();
  }
  centerOnCursorScreen(block_editor_window_);
}

void DownloadGui::manage_Tosk_Debug_Window() {
  if (!block_editor_window_) return;
  QWidget* editor = block_editor_window_;
  // Cleared before deleteLater, so the destroyed() that follows stops at the first test and the
  // closing is reported once.
  block_editor_window_ = nullptr;
  // From the editor's destroyed() the editor is already going; invoked by
  // name, the editor is asked to go and its destroyed() finds it forgotten.
  if (sender() != editor) editor->deleteLater();
  ReportMessage(MSG_GUI, 1001, "User closes attribute block editor ...");
}

int DownloadGui::CalculateBinFileSize(QString file) {
  uint64_t offset = 0, size = 0;
  // A file whose content cannot be determined counts as size 0. The offset is required by the call
  // but not used here.
  if (!DualBootDefaultContent(file.toStdString(), offset, size)) return 0;
  // A size beyond the int range is capped at 2147483647; a plain cast of 3000000000 would not keep
  // its value.
  return static_cast<int>(std::min<uint64_t>(size, static_cast<uint64_t>(std::numeric_limits<int>::max())));
}

// ---- closing -------------------------------------------------------------------------------------

void DownloadGui::closeEvent(QCloseEvent* event) {
  delete merge_file_;
  // Both tests are needed: after Stop, idle_ is already true while the job may still be ending.
  // The settings are saved only when the close is accepted.
  if (!jobRunning() && idle_) {
    saveDownloadSettings();
    event->accept();
    emit SigCloseDebugServer();
    return;
  }
  // A refused close leaves the server of the running job alone.
  gui::TclMessageBox::warning(QStringLiteral("close_refused"), this, QStringLiteral("Warning"),
                              QStringLiteral("Cannot close this window before finishing download or erase flash!"));
  event->ignore();
}

}  // namespace dl_gui
