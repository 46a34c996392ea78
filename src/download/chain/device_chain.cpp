/*
 * Runs the device chain window: a table with one row per device, a picture with one button per
 * row, and the Tcl commands that scan, identify, generate and program. The table rows,
 * device_names_ and chain_buttons_ are parallel lists, so code that adds or removes rows must keep
 * the names in step and then call updateDeviceChainGroup to rebuild the buttons. A cable scan
 * fills chain_records_, and the chosen record sets the number of rows. For programming,
 * CreateSvfFile opens the options dialog, its answer becomes an svfgen line whose output path
 * lands in the SVF File cell, and Start hands that path to a worker thread. The thread's result
 * slot ends the run and gives the controls back.
 */
#include "download/chain/device_chain.h"

#include <tcl.h>

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QRegExpValidator>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "arch/chip_type.h"
#include "commands/device/cable_list.h"
#include "commands/device/chain_scan.h"
#include "commands/gui_param_registry.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/host_settings.h"
#include "download/chain/add_flash_wizard.h"
#include "download/chain/chain_diagram.h"
#include "download/chain/merge_svf.h"
#include "download/chain/program_thread.h"
#include "download/chain/svf_property_settings.h"
#include "download/download_widgets.h"
#include "download/file_monitor.h"
#include "gui/colors.h"
#include "gui/gui_cmd_manager.h"
#include "gui/ini_settings.h"
#include "gui/qt_text.h"
#include "gui/small_widgets.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"

namespace dl_gui {

namespace {

const QString kTitle = QStringLiteral("Nexorel");
const QString kSection = QStringLiteral("gui-deviceChain");
const QString kWebAddress = QStringLiteral("https://www.korvane.example/support");
const QString kBitCaption = QStringLiteral("Downloading & Programming");
const QString kBitFilter = QStringLiteral("BIT File(*.bit);;BIN File(*.bin)");
// Position i stands for speed number i + 2, so "200KHz" is 2 and "16MHz" is 9. ChangeSetting and
// the range test in restoreSettings rely on this, so adding or moving an entry changes what stored
// numbers mean.
const QStringList kSpeeds = {QStringLiteral("200KHz"), QStringLiteral("500KHz"), QStringLiteral("1MHz"),
                             QStringLiteral("2MHz"),   QStringLiteral("3MHz"),   QStringLiteral("5MHz"),
                             QStringLiteral("8MHz"),   QStringLiteral("16MHz")};

// The order must match the header labels set in buildUi. kOption and kBypass hold cell widgets and
// not items, so they are read through cellWidget and CellText finds nothing there.
enum Column { kFile = 0, kDevice, kPackage, kFileInfo, kBitVersion, kLevel, kOption, kSvfFile, kBypass };

using gui::Q;
using gui::S;

// A cell without an item reads as empty text, so callers need no null test.
QString CellText(const QTableWidget* t, int row, int col) {
  const QTableWidgetItem* it = t->item(row, col);
  return it ? it->text() : QString();
}

// An existing item is kept and only its text changes, so its tool tip and selection survive. A new
// item passes to the table, which owns it.
void SetCell(QTableWidget* t, int row, int col, const QString& text) {
  if (QTableWidgetItem* it = t->item(row, col))
    it->setText(text);
  else
    t->setItem(row, col, new QTableWidgetItem(text));
}

// The file cell of a row that holds no file.
bool IsEmptyRowFile(const QString& file) {
  const QString t = file.trimmed();
  return t.isEmpty() || t == QLatin1String("None");
}

// The name of the cable in slot `slot` as the commands reach it: the
// hardware server when a server host is set (every command then goes
// there), else the local USB cable of that slot.
QString CableName(int slot) {
  // With a server host set, the slot does not appear in the name, so the entries of all slots read
  // the same apart from the list number put before them. arg() applies to the literal alone, so a
  // '%' in the company name is left as it is.
  if (HasServerHost())
    return Q(GetCompanyName()) +
           QStringLiteral(" Hardware Server %1:%2").arg(Q(GetServerHost())).arg(GetServerPort());
  return Q(GetCompanyName()) + QStringLiteral(" USB Cable #%1").arg(slot);
}

bool GuiParamIsOne(const char* name) {
  std::string v;
  // A parameter that is not registered counts as not set.
  return gui::GuiParamRegistry::instance().getValue(name, v) && v == "1";
}

}  // namespace

DeviceChain::DeviceChain(const QString& last_dir, const QString& launcher_text, QWidget* parent)
    : BaseMainWindow(kTitle, parent), last_dir_(last_dir), launcher_text_(launcher_text) {
  setWindowTitle(kTitle);
  // Qt needs these types registered by name before a queued signal can carry them.
  qRegisterMetaType<QPair<QString, int>>("QPair<QString,int>");
  qRegisterMetaType<SVF_PROPERTY>("SVF_PROPERTY");
  buildUi();
  // Saved rows come back before the scan, so a chain that is found can keep their files and only
  // adjust the number of rows. Both steps need the widgets that buildUi makes.
  restoreSettings();
  refresh_->setEnabled(false);
  slotUpdateDevChainInfo();
  refresh_->setEnabled(true);
}

DeviceChain::~DeviceChain() {
  releaseDialogs();
  delete wait_dialog_;
  wait_dialog_ = nullptr;
  if (program_thread_) {
    // The run must be over before its object goes; wait() blocks until then, so closing down
    // during a run lasts as long as the run.
    program_thread_->wait();
    delete program_thread_;  // ends the run's count when its end has not arrived
    program_thread_ = nullptr;
  }
}

QAction* DeviceChain::action(const QString& id) const {
  for (QAction* a : {static_cast<QAction*>(program_), static_cast<QAction*>(stop_), static_cast<QAction*>(add_),
                     static_cast<QAction*>(delete_), static_cast<QAction*>(speed_), static_cast<QAction*>(program_svf_),
                     static_cast<QAction*>(create_svf_), static_cast<QAction*>(merge_svf_),
                     static_cast<QAction*>(add_flash_)})
    if (a->objectName() == id) return a;
  return nullptr;
}

AddFlashWizard* DeviceChain::flashWizard() const { return flash_wizard_.data(); }

// The entry's data is the cable slot, which differs from the list index when a slot in between is
// unused. With cables in slots 0 and 2, the second entry has index 1 and data 2. The index serves
// only for an entry without data.
int DeviceChain::cableIndex() const {
  const QVariant d = cable_box_->currentData();
  return d.isValid() ? d.toInt() : cable_box_->currentIndex();
}

// ---- construction ------------------------------------------------------------------

void DeviceChain::buildUi() {
  // A null icon picks the constructor without one, and a null key leaves the action without a
  // shortcut.
  auto action = [this](const char* id, const QString& text, const char* icon, const char* key) {
    gui::TclAction* a = icon ? new gui::TclAction(QString::fromUtf8(id), QIcon(QString::fromUtf8(icon)), text, this)
                             : new gui::TclAction(QString::fromUtf8(id), text, this);
    if (key) a->setShortcut(QKeySequence(QString::fromUtf8(key)));
    return a;
  };
  program_ = action("Program", tr("Program"), ":/procico/run.png", "Ctrl+R");
  stop_ = action("Stop", tr("Stop"), ":/img/stop.png", "Ctrl+X");
  gui::GuiCmdManager::markStopControl(stop_);  // a played Stop reaches the running job
  add_ = action("Add", QStringLiteral("Add"), ":/img/add.png", "Ctrl+A");
  delete_ = action("Delete", tr("Delete"), ":/img/delete.png", nullptr);
  speed_ = action("Speed", QStringLiteral("Speed"), ":/img/setting.png", nullptr);
  program_svf_ = action("Program SVF", QStringLiteral("Program\nSVF"), ":/procico/download.png", nullptr);
  create_svf_ = action("Create SVF", tr("Create SVF"), nullptr, "Ctrl+S");
  merge_svf_ = action("Merge SVF", QStringLiteral("Merge\nSVF"), ":/ico/merge.png", nullptr);
  add_flash_ = action("Add Flash", QStringLiteral("Add Flash"), ":/ico/setting.png", nullptr);
  program_->setEnabled(false);
  // Program stays grey until there is something to program: the tool tip
  // says what enables it.
  program_->setToolTip(QStringLiteral("Program the chosen row's SVF file (Ctrl+R). Enabled once a device is "
                                      "identified by clicking its chain button, or a file is clicked in the table."));
  // Program, Stop and Add are the window's shortcuts wherever the focus is.
  for (QAction* a : {static_cast<QAction*>(program_), static_cast<QAction*>(stop_), static_cast<QAction*>(add_)}) {
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }

  refresh_ = new gui::TclPushButton(QStringLiteral("Refresh"), QIcon(QStringLiteral(":/img/refresh.png")),
                                    QStringLiteral("Refresh"), this);
  cable_box_ = new DeviceBox(QStringLiteral("device_box"), this);
  cable_box_->setMinimumWidth(200);

  file_table_ = new gui::TclTableWidget(QStringLiteral("file_table"), 0, 9, this);
  file_table_->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Device"), QStringLiteral("Package"),
                                          QStringLiteral("File Info"), QStringLiteral("Bit Version"),
                                          QStringLiteral("Level"), QStringLiteral("Option"), QStringLiteral("SVF File"),
                                          QStringLiteral("Bypass")});
  file_table_->setStyleSheet(QStringLiteral("QHeaderView::section{border: 0.5px solid lightGray}"));
  file_table_->setContextMenuPolicy(Qt::CustomContextMenu);
  file_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  file_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  file_table_->setTextElideMode(Qt::ElideMiddle);
  file_table_->setWordWrap(false);
  file_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  bypass_validator_ = new QRegExpValidator(QRegExp(QStringLiteral("[0,1]+")), this);

  files_group_ = new gui::TclGroupBox(QStringLiteral("Files Option"), QStringLiteral("Files Option"), this);
  auto* file_layout = new QHBoxLayout(files_group_);
  file_layout->setObjectName(QStringLiteral("file_layout"));
  file_layout->addWidget(file_table_);
  chain_group_ = new gui::TclGroupBox(QStringLiteral("Device Chain"), QStringLiteral("Device Chain"), this);
  chain_group_->setMinimumHeight(200);
  chain_group_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The path between the buttons is painted from eventFilter, so without this line the picture has
  // buttons but no TDI and TDO lines.
  chain_group_->installEventFilter(this);

  banner_ = new gui::ScrollTextBar(
      QStringLiteral("%1 is developed on KV-LINK v3.0 which significantly improves downloading speed and stability. "
                     "If any unexpected issue happens during downloading or chip misfunction, please contact "
                     "technical support and confirm cable version first. Update firmware at ")
              .arg(kTitle) +
          kWebAddress + QStringLiteral(" if it is not KV-LINK v3.0."),
      this);
  banner_->setObjectName(QStringLiteral("notice_bar"));

  auto* action_bar = new QToolBar(QStringLiteral("Actions"), this);
  action_bar->setObjectName(QStringLiteral("action_bar"));
  action_bar->setOrientation(Qt::Vertical);
  action_bar->setIconSize(QSize(25, 25));
  action_bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  action_bar->addAction(program_);
  action_bar->addSeparator();
  action_bar->addAction(add_);
  action_bar->addAction(delete_);
  action_bar->addSeparator();
  action_bar->addAction(speed_);
  action_bar->addSeparator();
  action_bar->addAction(program_svf_);
  action_bar->addAction(merge_svf_);
  action_bar->addSeparator();
  action_bar->addAction(add_flash_);

  QToolBar* tools = addToolBar(QStringLiteral("Tools"));
  tools->setObjectName(QStringLiteral("Tools"));
  tools->setIconSize(QSize(25, 25));
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tools->setMovable(false);
  tools->addSeparator();
  tools->addWidget(refresh_);
  tools->addSeparator();
  tools->addWidget(cable_box_);
  tools->addSeparator();
  tools->addWidget(new QLabel(QStringLiteral("Debug Server:"), this));
  tools->addWidget(debugServerButton());

  auto* outer = new QVBoxLayout(workArea());
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(banner_);
  auto* row = new QHBoxLayout;
  outer->addLayout(row);
  row->addWidget(action_bar);
  auto* all_layout = new QVBoxLayout;
  all_layout->setObjectName(QStringLiteral("all_layout"));
  row->addLayout(all_layout);
  auto* splitter = new QSplitter(Qt::Vertical, workArea());
  splitter->addWidget(files_group_);
  splitter->addWidget(chain_group_);
  all_layout->addWidget(splitter);

  connect(program_, &QAction::triggered, this, &DeviceChain::Start);
  connect(stop_, &QAction::triggered, this, &DeviceChain::Stop);
  connect(add_, &QAction::triggered, this, &DeviceChain::slotAddClicked);
  connect(delete_, &QAction::triggered, this, &DeviceChain::ChainDeleteFile);
  connect(speed_, &QAction::triggered, this, &DeviceChain::ChangeSetting);
  connect(program_svf_, &QAction::triggered, this, &DeviceChain::createSelectSvfDialog);
  connect(create_svf_, &QAction::triggered, this, &DeviceChain::CreateSvfFile);
  connect(merge_svf_, &QAction::triggered, this, &DeviceChain::onMergeSvfFiles2);
  connect(add_flash_, &QAction::triggered, this, &DeviceChain::slotCreateAddFlashWizard);
  connect(refresh_, &QPushButton::clicked, this, &DeviceChain::refreshDevice);
  connect(cable_box_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DeviceChain::slotHardWareChange);
  connect(file_table_, &QTableWidget::cellClicked, this, &DeviceChain::onCellClicked);
  connect(file_table_, &QWidget::customContextMenuRequested, this, &DeviceChain::onPopMenuClick);
  connect(chain_group_, &QWidget::customContextMenuRequested, this, &DeviceChain::onHandleDeviceMenuClicked);
  connect(Monitor::instance(), &Monitor::sigMoniSourceChanged, this, &DeviceChain::Monitor_Bitfile_Change);
  // The monitor tells a deleted file apart; the slot looks at the disk itself.
  connect(Monitor::instance(), &Monitor::sigMoniFileDeleted, this, &DeviceChain::Monitor_Bitfile_Change);
}

// ---- settings -------------------------------------------------------------------------

void DeviceChain::restoreSettings() {
  // While a Tcl script plays, saved rows are neither read here nor written by storeSettings, so a
  // script starts from an empty table and leaves the user's settings alone.
  if (gui::GuiCmdManager::isRunningTclScript()) return;
  gui::IniSettings s(kSection);
  const int count = s.count(QStringLiteral("d_chain_file.size"), kMaxChainDevices);
  QStringList files;
  for (int i = 0; i < count; ++i) {
    const QString v = s.value(QStringLiteral("d_chain.f%1").arg(i), QString()).toString().trimmed();
    // "None" rows are kept because they hold a device's place in the chain. A file that has gone
    // from the disk is dropped, and the rows after it move up.
    if (v == QLatin1String("None") || (!v.isEmpty() && QFileInfo(v).isFile())) files << v;
  }
  if (!files.isEmpty()) addRows(files);
  updateDeviceChainGroup();
  chain_group_->update();
  const int speed = s.value(QStringLiteral("Jtag Speed"), -1).toInt();
  // A missing entry reads as -1 and fails the test, so the speed set before stays.
  if (speed >= 2 && speed <= 9) speed_number_ = speed;
}

void DeviceChain::storeSettings() {
  if (gui::GuiCmdManager::isRunningTclScript()) return;
  gui::IniSettings s(kSection);
  // Old keys go first: if five rows were saved and three are left now, d_chain.f3 and d_chain.f4
  // would otherwise remain.
  s.values().clear();
  for (int r = 0; r < file_table_->rowCount(); ++r)
    s.setValue(QStringLiteral("d_chain.f%1").arg(r), CellText(file_table_, r, kFile).trimmed());
  s.setValue(QStringLiteral("d_chain_file.size"), file_table_->rowCount());
  s.setValue(QStringLiteral("Jtag Speed"), speed_number_);
  s.save();
}

// Maps the speed number to a list position and back: 4 selects entry 2, "1MHz", and choosing
// "5MHz" at entry 5 stores 7. The clamp keeps the first selection inside the list, and a cancelled
// dialog changes nothing.
void DeviceChain::ChangeSetting() {
  bool ok = false;
  const int current = std::clamp(speed_number_ - 2, 0, static_cast<int>(kSpeeds.size()) - 1);
  const QString item =
      gui::TclInputDialog::getItem(this, tr("Program Speed"), tr("speed:"), kSpeeds, current, false, &ok);
  if (!ok) return;
  const int index = kSpeeds.indexOf(item);
  if (index >= 0) speed_number_ = index + 2;
}

// ---- rows ----------------------------------------------------------------------------------

gui::TclLineEdit* DeviceChain::newBypassEditor(int row, const QString& text) {
  auto* edit = new gui::TclLineEdit(QStringLiteral("bypass_edit_%1row").arg(row), text);
  edit->setValidator(bypass_validator_);
  return edit;
}

// Writes the four description cells even when nothing was read, so text of an earlier file does
// not stay behind. The kFile cell is left to the caller.
void DeviceChain::fillFileColumns(const QString& file, int row) {
  std::string device, package, time, version;
  // A row without a file ("None", as a scan or Add Device makes it) has
  // nothing to read: its columns stay empty and nothing is reported.
  if (!IsEmptyRowFile(file)) GetBitFileInfo(S(file), device, package, time, version);
  SetCell(file_table_, row, kDevice, Q(device));
  SetCell(file_table_, row, kPackage, Q(package));
  SetCell(file_table_, row, kFileInfo, Q(time));
  SetCell(file_table_, row, kBitVersion, Q(version));
}

// Appends rows and their "Unknown" names together, but does not rebuild the picture: the caller
// does that once after all its changes. Each row gets its position as level, so with two rows
// present the next one gets level 3.
void DeviceChain::addRows(const QStringList& files) {
  for (const QString& text : files) {
    const int r = file_table_->rowCount();
    file_table_->insertRow(r);
    device_names_ << QStringLiteral("Unknown");
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    file_table_->setItem(r, kFile, item);
    // This must run before the bypass is chosen, because the device cell it fills is read for that
    // below.
    fillFileColumns(text, r);
    file_table_->setItem(r, kLevel, new QTableWidgetItem(QString::number(r + 1)));
    auto* option = new gui::TclPushButton(QStringLiteral("Create SVF_%1row").arg(r), QStringLiteral("Create SVF"));
    connect(option, &QPushButton::clicked, this, &DeviceChain::CreateSvfFile);
    file_table_->setCellWidget(r, kOption, option);
    QString bypass = QString::fromLatin1(kDefaultBypassInstr);
    const QString device = CellText(file_table_, r, kDevice).trimmed();
    if (!device.isEmpty()) bypass = Q(GetBypassIr(ChipType(S(device))));
    // A device for which no bypass bits come back gets the same default as a row without a device.
    // An empty text would make onDeviceConnected and CreateSvfFile refuse to go on.
    if (bypass.isEmpty()) bypass = QString::fromLatin1(kDefaultBypassInstr);
    file_table_->setCellWidget(r, kBypass, newBypassEditor(r, bypass));
  }
  file_table_->resizeColumnsToContents();
}

// A row without an editor is skipped, so the result can be shorter than the table;
// onDeviceConnected compares the two sizes to notice that.
QStringList DeviceChain::bypassTexts() const {
  QStringList out;
  for (int r = 0; r < file_table_->rowCount(); ++r)
    if (auto* e = qobject_cast<QLineEdit*>(file_table_->cellWidget(r, kBypass))) out << e->text().trimmed();
  return out;
}

void DeviceChain::slotAddClicked() {
  const QStringList files = gui::TclFileDialog::getOpenFileNames(this, kBitCaption, last_dir_, kBitFilter);
  if (files.isEmpty()) return;
  last_dir_ = QFileInfo(files.first()).absolutePath();
  file_table_->clearSelection();
  addRows(files);
  // Watching the chosen files is what later brings Monitor_Bitfile_Change, which re-reads a
  // changed file or removes the row of a deleted one.
  for (const QString& f : files) Monitor::instance()->addFile(f);
  const int last = file_table_->rowCount() - 1;
  // The current row is the one executeThread programs, so the last added file becomes the target.
  file_table_->setCurrentCell(last, kFile);
  file_table_->item(last, kFile)->setSelected(true);
  updateDeviceChainGroup();
  file_table_->update();
}

void DeviceChain::renumberLevels() {
  for (int r = 0; r < file_table_->rowCount(); ++r) SetCell(file_table_, r, kLevel, QString::number(r + 1));
}

// Removes the row and its name together, which keeps the later names on their devices. Levels and
// buttons still show the old state; callers renumber and rebuild where needed.
void DeviceChain::removeRowAt(int row) {
  if (row < 0 || row >= file_table_->rowCount()) return;
  file_table_->removeRow(row);
  if (row < device_names_.size()) device_names_.removeAt(row);
}

void DeviceChain::ChainDeleteFile() {
  QList<int> rows;
  // Selection works by whole rows and returns an item for each filled column, so counting only the
  // file column yields each row once.
  for (QTableWidgetItem* it : file_table_->selectedItems())
    if (it->column() == kFile && !rows.contains(it->row())) rows << it->row();
  std::sort(rows.begin(), rows.end());
  // Going from the bottom up keeps the collected numbers valid. With rows 1 and 3 selected,
  // removing 1 first would turn row 3 into row 2 and the wrong row would go.
  for (int i = rows.size() - 1; i >= 0; --i) removeRowAt(rows[i]);
  renumberLevels();
  program_->setEnabled(false);
  updateDeviceChainGroup();
  file_table_->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
}

void DeviceChain::onCellClicked(int row, int column) {
  // Clicks in other columns leave the Program action as it was. A "None" text counts as filled
  // here, so it enables the action too.
  if (column != kFile) return;
  const QTableWidgetItem* it = file_table_->item(row, column);
  program_->setEnabled(it && !it->text().trimmed().isEmpty());
}

void DeviceChain::onPopMenuClick(QPoint pos) {
  QTableWidgetItem* item = file_table_->itemAt(pos);
  if (!item || item->text().isEmpty() || (item->column() != kFile && item->column() != kSvfFile)) return;
  // The menu acts on the cell under it; a played menu request has no mouse
  // press to make that cell current, so it is made current here (the
  // selection, which "Merge svf files" reads, stays as it is).
  file_table_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
  auto* menu = new gui::TclMenu(QStringLiteral("file_table_pop_menu"), file_table_);
  QStringList svf;
  for (QTableWidgetItem* it : file_table_->selectedItems())
    if (it->column() == kSvfFile) svf << it->text().trimmed();
  if (item->column() == kFile) {
    menu->addAction(new gui::TclAction(QStringLiteral("Change bit file"), QStringLiteral("Change bit file"), menu));
    // The menu's triggered signal fires for whichever entry is chosen, and both slots can be
    // connected to it. Each slot therefore compares the entry's text and ignores the other's.
    connect(menu, &QMenu::triggered, this, &DeviceChain::onChangeBitfile);
    if (svf.size() >= 2) {
      menu->addAction(new gui::TclAction(QStringLiteral("Merge svf files"), QStringLiteral("Merge svf files"), menu));
      connect(menu, &QMenu::triggered, this, &DeviceChain::onMergeSvfFiles);
    }
  } else {
    // In the SVF column merging is the one entry, so with fewer than two files there is no menu to
    // show.
    if (svf.size() < 2) {
      delete menu;
      return;
    }
    menu->addAction(new gui::TclAction(QStringLiteral("Merge svf files"), QStringLiteral("Merge svf files"), menu));
    connect(menu, &QMenu::triggered, this, &DeviceChain::onMergeSvfFiles);
  }
  // The menu runs its own event loop, in which it may be destroyed; the guarded pointer turns null
  // then and prevents a second delete.
  const QPointer<QMenu> shown(menu);
  gui::TclMenu::execMenu(menu, QCursor::pos());
  if (shown) shown->deleteLater();
}

void DeviceChain::onChangeBitfile(QAction* a) {
  if (!a || a->text().trimmed() != QLatin1String("Change bit file")) return;
  const int r = file_table_->currentRow();
  // Works on the current cell, which onPopMenuClick has just set to the cell under the menu.
  if (r < 0 || file_table_->currentColumn() != kFile || CellText(file_table_, r, kFile).isEmpty()) return;
  const QString file = gui::TclFileDialog::getOpenFileName(this, kBitCaption, last_dir_, kBitFilter);
  if (file.isEmpty()) return;
  last_dir_ = QFileInfo(file).absolutePath();
  // Fills the device cell first, because the bypass below is chosen from it.
  fillFileColumns(file, r);
  SetCell(file_table_, r, kFile, file);
  // The bypass of the new file's device, as a new row gets it: the bits of
  // all its TAPs (GetBypassIr), the default for a file without a device.
  QString bypass = QString::fromLatin1(kDefaultBypassInstr);
  const QString device = CellText(file_table_, r, kDevice).trimmed();
  if (!device.isEmpty()) {
    const QString ir = Q(GetBypassIr(ChipType(S(device))));
    if (!ir.isEmpty()) bypass = ir;
  }
  // setCellWidget replaces and deletes the old editor. The new one can be edited, even if a scan
  // had made the old one read-only.
  file_table_->setCellWidget(r, kBypass, newBypassEditor(r, bypass));
  file_table_->update();
  file_table_->resizeRowsToContents();
}

void DeviceChain::onHandleDeviceMenuClicked(QPoint pos) {
  menu_row_ = -1;
  // The position and the button geometries are both in the group's coordinates, so they compare
  // directly. No hit leaves -1, which greys out Delete Device.
  for (int i = 0; i < chain_buttons_.size(); ++i)
    if (chain_buttons_[i]->geometry().contains(pos)) menu_row_ = i;
  auto* menu = new gui::TclMenu(QStringLiteral("group_box_pop_menu"), chain_group_);
  menu->addAction(new gui::TclAction(QStringLiteral("Add Device"), QStringLiteral("Add Device"), menu));
  QAction* del = new gui::TclAction(QStringLiteral("Delete Device"), QStringLiteral("Delete Device"), menu);
  menu->addAction(del);
  del->setEnabled(menu_row_ >= 0);
  if (menu_row_ >= 0) {
    const QString text = chain_buttons_[menu_row_]->text();
    // Only a button with neither text sets the level for a later read-back; it counts from 1, so
    // the first button gives 1. Otherwise the earlier level stays.
    if (!text.contains(QLatin1String("Unknown"), Qt::CaseInsensitive) &&
        !text.contains(QLatin1String("nw2"), Qt::CaseInsensitive))
      read_back_level_ = menu_row_ + 1;
  }
  connect(menu, &QMenu::triggered, this, &DeviceChain::deviceOptionMenu);
  const QPointer<QMenu> shown(menu);
  // The window itself may be destroyed while the menu's loop runs, and touching a member after
  // that would be a use of freed memory.
  const QPointer<DeviceChain> self(this);
  gui::TclMenu::execMenu(menu, QCursor::pos());
  if (shown) shown->deleteLater();
  if (!self) return;
  // Adding and deleting through the menu change only the rows, so the buttons are rebuilt here,
  // after the menu has returned.
  updateDeviceChainGroup();
  chain_group_->update();
  menu_row_ = -1;
}

void DeviceChain::deviceOptionMenu(QAction* a) {
  if (!a) return;
  const QString t = a->text().trimmed();
  if (t == QLatin1String("Add Device")) addDeviceByPopMenu();
  if (t == QLatin1String("Delete Device")) deleteDeviceByPopMenu();
}

// The "None" row reserves a place in the chain; its bypass is the default until a file is chosen
// or a scan sets it.
void DeviceChain::addDeviceByPopMenu() { addRows({QStringLiteral("None")}); }

void DeviceChain::deleteDeviceByPopMenu() {
  // The row was stored when the menu opened. It is reset after the delete, so a second call cannot
  // remove the row that moved up into its place.
  if (menu_row_ < 0) return;
  removeRowAt(menu_row_);
  renumberLevels();
  program_->setEnabled(false);
  menu_row_ = -1;
}

// Paths are matched exactly against the file column, and the first matching row is taken.
void DeviceChain::Monitor_Bitfile_Change(QMap<QString, bool> src_map) {
  for (auto it = src_map.constBegin(); it != src_map.constEnd(); ++it) {
    const QString& path = it.key();
    if (!path.endsWith(QLatin1String(".bit")) && !path.endsWith(QLatin1String(".svf"))) continue;
    int row = -1;
    for (int r = 0; r < file_table_->rowCount() && row < 0; ++r)
      if (CellText(file_table_, r, kFile) == path) row = r;
    if (row < 0) {
      if (!path.endsWith(QLatin1String(".svf"))) Monitor::instance()->removeFile(path);
      return;
    }
    if (QFileInfo::exists(path)) {
      // The SVF cell is emptied along with the description, so executeThread asks for a new SVF
      // file before this row can be programmed.
      for (int c : {kDevice, kPackage, kFileInfo, kBitVersion, kSvfFile})
        if (QTableWidgetItem* item = file_table_->item(row, c)) item->setText(QString());
      fillFileColumns(path, row);
    } else {
      // The file has gone: the watch ends, the row leaves, and levels and buttons are redone for
      // the rows that moved up.
      Monitor::instance()->removeFile(path);
      removeRowAt(row);
      renumberLevels();
      program_->setEnabled(false);
      updateDeviceChainGroup();
    }
  }
}

// ---- chain scan and identification ---------------------------------------------------------

void DeviceChain::refreshDevice() {
  refresh_->setEnabled(false);
  slotUpdateDevChainInfo();
  refresh_->setEnabled(true);
}

// Scans each connected cable and rebuilds the cable list. chain_records_ gets one record per list
// entry and not per slot: with slots 0 and 2 in use, entry 1 shows record 1 while its data says
// slot 2. Code that indexes the records must therefore use the list index, and code that talks to
// hardware must use cableIndex().
void DeviceChain::slotUpdateDevChainInfo() {
  chain_records_.clear();
  const std::vector<uint8_t> cable_slots = GetCableIndexList();
  QStringList names;
  QList<int> slot_of;
  for (size_t i = 0; i < cable_slots.size(); ++i) {
    if (cable_slots[i] == 0) continue;
    names << CableName(static_cast<int>(i));
    slot_of << static_cast<int>(i);
    std::vector<cfg::ChainInfo> devices;
    std::string message;
    // The scan can succeed and still have something to say; that text is shown, and the record is
    // stored in either case to keep records and entries aligned.
    if (GetChainInfo(devices, message, static_cast<int>(i)) && !message.empty())
      showBox(QMessageBox::Warning, QStringLiteral("UpdateDevChainWarning"), QStringLiteral("Warning"),
                                  Q(message));
    chain_records_.push_back(std::move(devices));
  }
  {
    // Clearing and filling the box changes its index several times. Without the blocker each
    // change would run slotHardWareChange and resize the table to a chain the user did not choose.
    const QSignalBlocker block(cable_box_);
    // Read before the box is cleared, so the same cable can be selected again. If its name is no
    // longer there, the first entry is chosen.
    const QString remembered = cable_box_->currentDeviceName().trimmed();
    if (names.isEmpty()) {
      cable_box_->setNoHardware();
    } else {
      cable_box_->clear();
      int select = 0;
      for (int k = 0; k < names.size(); ++k) {
        cable_box_->addItem(QStringLiteral("%1:%2").arg(k).arg(names[k]), slot_of[k]);
        if (names[k] == remembered) select = k;
      }
      cable_box_->setCurrentIndex(select);
    }
  }
  const int index = cable_box_->currentIndex();
  // The blocked signal did not update the table, so it happens here. An empty chain is skipped and
  // leaves the rows as they are, which lets restored files stay when no device answers.
  if (index >= 0 && index < static_cast<int>(chain_records_.size()) && !chain_records_[index].empty()) {
    updateFileOption(chain_records_[index]);
    updateDeviceChainGroup();
  }
}

void DeviceChain::slotHardWareChange(int index) {
  // The box also reports -1 or an entry without a record; neither may index the records.
  if (index < 0 || index >= static_cast<int>(chain_records_.size())) return;
  // An empty chain is not skipped here, so switching to a cable without devices empties the table.
  updateFileOption(chain_records_[index]);
  updateDeviceChainGroup();
}

// Fits the table to the scanned chain and keeps the files of the rows that remain. Four rows and a
// chain of two lose the lower two; one row and a chain of three gain two "None" rows.
void DeviceChain::updateFileOption(std::vector<cfg::ChainInfo> chain_info) {
  const int n = static_cast<int>(chain_info.size());
  while (file_table_->rowCount() > n) removeRowAt(file_table_->rowCount() - 1);
  QStringList missing;
  for (int r = file_table_->rowCount(); r < n; ++r) missing << QStringLiteral("None");
  if (!missing.isEmpty()) addRows(missing);
  // The names are replaced after the rows are adjusted, because addRows appends "Unknown" for each
  // new row and would leave surplus entries behind the scanned names.
  device_names_.clear();
  for (const cfg::ChainInfo& c : chain_info) device_names_ << Q(c.name);
  for (int r = 0; r < n; ++r) {
    if (auto* e = qobject_cast<QLineEdit*>(file_table_->cellWidget(r, kBypass))) {
      e->setText(Q(chain_info[r].bypass));
      // The bits now come from the chain itself, so they cannot be typed over.
      e->setReadOnly(true);
    }
    SetCell(file_table_, r, kLevel, QString::number(chain_info[r].position));
  }
}

// Measures the text in the default font at size 15, so the break fits only if the button draws
// with a similar font.
QString DeviceChain::wrapForButton(const QString& text, int button_width) const {
  QFont font(gui::defaultFontFamily(), 15);
  const QFontMetrics fm(font);
  const int w = fm.boundingRect(text).width();
  return InsertWrap(text, WrapBreakPosition(text.size(), w, button_width));
}

// Reads the ID of the clicked device and enables programming when one comes back. The position of
// the button gives the level, so the third of five buttons sends -total 5 and -level 3.
void DeviceChain::onDeviceConnected() {
  auto* button = qobject_cast<gui::TclPushButton*>(sender());
  const int index = chain_buttons_.indexOf(button);
  if (index < 0) return;
  const int p = index + 1;
  const int n = chain_buttons_.size();
  const QStringList bypass = bypassTexts();
  // The command needs the bypass of every device in the chain, not just of the clicked one, so one
  // empty or absent text stops it.
  if (bypass.size() < file_table_->rowCount() || bypass.contains(QString())) {
    showBox(QMessageBox::Warning, QStringLiteral("empty devices bypass"), tr("WARNING"),
                                tr("All devices' bypass can not be empty..."));
    return;
  }
  refresh_->setEnabled(false);
  std::vector<std::string> texts;
  for (const QString& b : bypass) texts.push_back(S(b));
  const CommandLine line = BuildReadDeviceIdLine(n, p, JoinBypass(texts), cableIndex());
  last_command_ = Q(line.Text());
  const int rc = line.Eval(GetThreadInterp());
  const QString result = rc == TCL_OK ? Q(GetThreadInterpResult()).trimmed() : QString();
  // A failed command and an empty answer both reset the device to "Unknown", but only the failure
  // is reported as a message. Each path out of here must enable the Refresh button again.
  if (rc != TCL_OK || result.isEmpty()) {
    if (rc != TCL_OK) ReportMessage(MSG_GUI, 8017, p);
    button->setDown(false);
    button->setText(QStringLiteral("Unknown"));
    if (index < device_names_.size()) device_names_[index] = QStringLiteral("Unknown");
    program_->setEnabled(false);
    refresh_->setEnabled(true);
    return;
  }
  button->setDown(true);
  const QString wrapped = wrapForButton(result, button->width());
  button->setText(wrapped);
  while (device_names_.size() <= index) device_names_ << QStringLiteral("Unknown");
  // The name is stored as well as shown, because a resize deletes this button and the new one
  // takes its label from device_names_.
  device_names_[index] = wrapped;
  program_->setEnabled(true);
  refresh_->setEnabled(true);
}

// ---- chain picture ----------------------------------------------------------------------------

void DeviceChain::updateDeviceChainGroup() {
  // Each button shown on a visible group with the mouse in the window makes
  // the toolkit ask the display server where the cursor is (one round trip
  // a button, most of a relayout's time): the group is hidden while its
  // buttons are made and shown once after (its place in the window's layout
  // is the same before and after).
  struct HideWhileMade {
    QWidget* group;
    bool was_shown;
    // Remembers whether the group was visible, so a group that was hidden before is not shown by
    // the destructor.
    explicit HideWhileMade(QWidget* g) : group(g), was_shown(g->isVisible()) {
      if (was_shown) {
        group->setUpdatesEnabled(false);
        group->hide();
      }
    }
    // Runs on each way out of the function, including the early return without buttons, so the
    // group cannot stay hidden.
    ~HideWhileMade() {
      if (!was_shown) return;
      group->show();
      group->setUpdatesEnabled(true);
    }
  } hidden(chain_group_);
  // The buttons go; a menu of the group stays, whose loop may be running
  // further down the stack (a played opening waits there for its choice
  // while later lines run and rebuild the buttons).
  const QObjectList children = chain_group_->children();
  for (int i = children.size() - 1; i >= 0; --i)
    if (children[i]->isWidgetType() && !qobject_cast<QMenu*>(children[i])) delete children[i];
  // The stored pointers dangle after the deletes and must go before anything reads the list.
  chain_buttons_.clear();
  for (int j = 0; j < file_table_->rowCount(); ++j) {
    // A row without a file item would get no button and shift the later positions against the
    // table. addRows gives each row such an item, which keeps button k on row k.
    if (!file_table_->item(j, kFile)) continue;
    const QString label = j < device_names_.size() ? device_names_[j] : QStringLiteral("Unknown");
    auto* b = new gui::TclPushButton(label, label, chain_group_);
    connect(b, &QPushButton::clicked, this, &DeviceChain::onDeviceConnected);
    chain_buttons_ << b;
  }
  const int n = chain_buttons_.size();
  if (n == 0) {
    chain_group_->update();
    return;
  }
  const ChainLayout layout = LayoutChain(chain_group_->width(), chain_group_->height(), n);
  for (int k = 0; k < n; ++k) {
    chain_buttons_[k]->setGeometry(layout.buttons[k]);
    chain_buttons_[k]->show();
    // Wrapped after the side is known, since the break depends on the width of the button.
    chain_buttons_[k]->setText(wrapForButton(chain_buttons_[k]->text().trimmed(), layout.side));
  }
  chain_group_->update();
}

// Takes the real button rectangles and not the layout's, so the lines follow what is on the
// screen. It may run only while the group handles a paint event, because Qt does not let a painter
// draw on a widget at other times.
void DeviceChain::paintChainPath() {
  if (chain_buttons_.isEmpty()) return;
  std::vector<QRect> rects;
  for (auto* b : chain_buttons_) rects.push_back(b->geometry());
  const ChainPath path = ChainPathFor(rects);
  QPainter painter(chain_group_);
  painter.setPen(QPen(Qt::black, 2));
  for (const QLine& l : path.lines) painter.drawLine(l);
  painter.drawText(path.tdi_label, Qt::AlignCenter, QStringLiteral("TDI"));
  painter.drawText(path.tdo_label, Qt::AlignCenter, QStringLiteral("TDO"));
}

bool DeviceChain::eventFilter(QObject* watched, QEvent* event) {
  // The filter runs before the group's own painting, and the event is then passed on, so the group
  // still draws its frame and title.
  if (watched == chain_group_ && event->type() == QEvent::Paint) paintChainPath();
  return BaseMainWindow::eventFilter(watched, event);
}

void DeviceChain::resizeEvent(QResizeEvent* event) {
  // The button side follows from the size of the group, so a resize needs a new layout.
  updateDeviceChainGroup();
  BaseMainWindow::resizeEvent(event);
}

// ---- SVF generation -----------------------------------------------------------------------------

void DeviceChain::CreateSvfFile() {
  for (int r = 0; r < file_table_->rowCount(); ++r) {
    auto* e = qobject_cast<QLineEdit*>(file_table_->cellWidget(r, kBypass));
    if (!e || e->text().trimmed().isEmpty()) {
      showBox(QMessageBox::Warning, QStringLiteral("empty bypass"), tr("WARNING"),
                                  QStringLiteral("All devices' bypass can not be empty..."));
      return;
    }
  }
  int row = -1;
  // The row is found by the button that sent the signal and not by the number in its name, which
  // goes stale when rows above are deleted.
  for (int r = 0; r < file_table_->rowCount(); ++r)
    if (file_table_->cellWidget(r, kOption) == sender()) row = r;
  if (row < 0) return;
  // One options dialog exists at a time; the old one goes together with its row number, and its
  // unsaved entries are lost.
  if (svf_dialog_) {
    delete svf_dialog_;
    svf_dialog_ = nullptr;
  }
  QString device = CellText(file_table_, row, kPackage).trimmed();
  // The package text is preferred and the device text stands in for it. With neither, a message is
  // reported and the dialog still opens.
  if (device.isEmpty()) device = CellText(file_table_, row, kDevice).trimmed();
  if (device.isEmpty()) ReportMessage(MSG_GUI, 1, "Warning: failed to identify any device info.");
  const QString bit = CellText(file_table_, row, kFile).trimmed();
  svf_dialog_ = new SVF_Property_Settings(QString(), QString(), row, bit, device, this);
  centerOnCursorScreen(svf_dialog_);
  // The combined flags are no single enumerator, hence the cast. The direct connection means that
  // the SVF file has been attempted by the time the dialog's signal returns.
  connect(svf_dialog_, &SVF_Property_Settings::sigSettings, this, &DeviceChain::receivedParametersFromSvfDialog,
          static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
}

void DeviceChain::receivedParametersFromSvfDialog(int row, SVF_PROPERTY parameters) {
  // The row may have been deleted while the dialog was open. An empty scan word marks a mode
  // outside the table, for which no line can be built.
  if (row < 0 || row >= file_table_->rowCount() || *SvfScanWord(parameters.mode) == '\0') return;
  std::vector<std::string> texts;
  for (int r = 0; r < file_table_->rowCount(); ++r)
    if (auto* e = qobject_cast<QLineEdit*>(file_table_->cellWidget(r, kBypass))) texts.push_back(S(e->text()));
  SvfRowWords words;
  words.bypass = JoinBypass(texts);
  const QString file = CellText(file_table_, row, kFile).trimmed();
  // With /work as the current folder, /work/out/top.bit becomes out/top.bit.
  words.file = S(file.isEmpty() ? file : QDir::current().relativeFilePath(file));
  // "None" is no path and goes on as that word; BuildSvfgenLine then writes neither -bit nor -bin.
  if (file == QLatin1String("None")) words.file = "None";
  // A missing cell gives an empty text, which SvfLevel reads as 1.
  words.level_text = file_table_->item(row, kLevel) ? S(file_table_->item(row, kLevel)->text()) : std::string();
  std::string path = NormalizeSvfPath(parameters.svf_file);
  const std::string folder = SvfPathFolder(path);
  // mkdir makes one level only, so the parent of the folder must exist already.
  if (!folder.empty() && !QFileInfo::exists(Q(folder))) QDir().mkdir(Q(folder));
  words.svf_path = path;
  words.total = chain_buttons_.size();
  const CommandLine line = BuildSvfgenLine(parameters, words);
  last_command_ = Q(line.Text());
  // Text() writes each word as Tcl reads it back as that one word, so the
  // line evaluates to the same words and goes into the history as shown.
  const int rc = EvalTclScript(line.Text(), true);
  // On an error the SVF cell keeps its earlier content.
  if (rc == TCL_ERROR) {
    showBox(QMessageBox::Warning, QStringLiteral("Create SVF file failed"), tr("WARNING"),
                                QString::fromUtf8(SvfModeFailureText(parameters.mode)));
    return;
  }
  // This path is what executeThread passes to the program thread and what the merge dialog gets.
  // setItem deletes the item that was there.
  file_table_->setItem(row, kSvfFile, new QTableWidgetItem(Q(path)));
  file_table_->resizeColumnsToContents();
}

// ---- programming -------------------------------------------------------------------------------------

void DeviceChain::Start() {
  if (GuiParamIsOne("bram_editor_busy")) {
    showBox(QMessageBox::Critical, QStringLiteral("BRAM_EDITOR_CRITICAL"), QStringLiteral("CRITICAL"),
                                 tr("ERAM Editor is acquiring data now,please stop it and then start to download ..."));
    return;
  }
  // The cable can be held by another part of the program, or by this window's own run, whose
  // thread pointer stays set until the result slot clears it.
  if (CableHold::Busy() || program_thread_) {
    showBox(QMessageBox::Critical, QStringLiteral("Cable_Busy"), QStringLiteral("CRITICAL"),
                                 tr("cable is busy now, please wait..."));
    return;
  }
  // Refresh stays grey for the whole run; executeThread enables it again when a check fails, and
  // the result slot does so after a run.
  refresh_->setEnabled(false);
  executeThread();
}

void DeviceChain::Stop() {}

void DeviceChain::showBox(QMessageBox::Icon icon, const QString& id, const QString& title, const QString& text) {
  // A played-back script goes on while the box is open; a close it asks for
  // meanwhile waits for the box (which lives on this stack).
  ++box_depth_;
  if (icon == QMessageBox::Critical)
    gui::TclMessageBox::critical(id, this, title, text);
  else if (icon == QMessageBox::Information)
    gui::TclMessageBox::information(id, this, title, text);
  else
    gui::TclMessageBox::warning(id, this, title, text);
  --box_depth_;
  // The close waits for the last box and goes through the event loop, so the functions that opened
  // the box return first. A close asked for during a run is taken up here too, after the result
  // box.
  if (close_pending_ && box_depth_ == 0) QTimer::singleShot(0, this, &QWidget::close);
}

void DeviceChain::executeThread() {
  // The current row counts, not the selection. The checks that follow go from file to level to SVF
  // file, and each one that fails gives Refresh back.
  const int r = file_table_->currentRow();
  if (r < 0 || !file_table_->item(r, kFile)) {
    showBox(QMessageBox::Warning, QStringLiteral("empty bit file"), QStringLiteral("WARNING"),
                                tr("Please select a bit file first ..."));
    refresh_->setEnabled(true);
    return;
  }
  if (!file_table_->item(r, kLevel)) {
    showBox(QMessageBox::Warning, QStringLiteral("device level first"), QStringLiteral("WARNING"),
                                tr("Please select the current device's level first ..."));
    refresh_->setEnabled(true);
    return;
  }
  if (!file_table_->item(r, kSvfFile) || file_table_->item(r, kSvfFile)->text().isEmpty()) {
    showBox(QMessageBox::Warning, QStringLiteral("empty svf file"), QStringLiteral("WARNING"),
                                tr("Please create a svf file first ..."));
    refresh_->setEnabled(true);
    return;
  }
  program_thread_ = new ProgramThread;
  // The inputs are plain fields of the thread and must be set before startRun. The speed and cable
  // are copied, so changing either later does not touch this run.
  program_thread_->svf_path = S(file_table_->item(r, kSvfFile)->text());
  program_thread_->speed = speed_number_;
  program_thread_->cable = cableIndex();
  // Connected before the start, so that a very short run cannot end unheard.
  connect(program_thread_, &ProgramThread::sigExecuteRes, this, &DeviceChain::receiveResultFromProgramThread,
          Qt::UniqueConnection);
  program_thread_->startRun();
  program_->setEnabled(false);
  add_->setEnabled(false);
  delete_->setEnabled(false);
  wait_dialog_ = new DialogProcess(this);
  connect(program_thread_, &ProgramThread::sigRunProgress, wait_dialog_, &DialogProcess::AddProcess);
  wait_dialog_->setWindowModality(Qt::WindowModal);
  // exec() runs an event loop in which the result slot arrives, deletes this dialog and so ends
  // the loop. Code added after this line must not use wait_dialog_ or program_thread_, as both may
  // be null by then.
  wait_dialog_->exec();
}

void DeviceChain::receiveResultFromProgramThread(QPair<QString, int> res_pair) {
  if (!program_thread_ || sender() != program_thread_) return;  // not this window's run
  // The dialog goes before the result box opens, since its loop would otherwise keep the window
  // blocked under the box.
  delete wait_dialog_;
  wait_dialog_ = nullptr;
  program_->setEnabled(true);
  add_->setEnabled(true);
  delete_->setEnabled(true);
  // The run ends here, inside its own end: the thread goes later.
  ProgramThread* t = program_thread_;
  // Cleared before the box opens, so that Start accepts a new run as soon as the controls are
  // back. The local pointer keeps the old thread reachable.
  program_thread_ = nullptr;
  t->wait();
  // This slot was called by the thread object's own signal, so deleting it at once would destroy
  // the sender while it is still in use.
  t->deleteLater();
  // The value 1 means failure; another value counts as success.
  if (res_pair.second == 1) {
    // The box ids carry no path: a recording replays from any folder.
    const QString text = tr("Download %1 failed ...").arg(res_pair.first);
    showBox(QMessageBox::Critical, QStringLiteral("Download failed"), QStringLiteral("CRITICAL"), text);
    refresh_->setEnabled(true);
  } else {
    const QString text = tr("Download %1 successfully ...").arg(res_pair.first);
    showBox(QMessageBox::Information, QStringLiteral("Download successfully"), QStringLiteral("INFO"), text);
    refresh_->setEnabled(true);
  }
}

void DeviceChain::createSelectSvfDialog() {
  if (GuiParamIsOne("bram_editor_busy")) {
    showBox(QMessageBox::Critical, QStringLiteral("createSelectSvfDialogCritial"), QStringLiteral("CRITICAL"),
                                 tr("ERAM Editor is acquiring data now,please stop it and then start to download ..."));
    return;
  }
  // The earlier dialog is released before its pointer is overwritten. The new one has no parent,
  // so this window must release it itself.
  if (select_svf_) select_svf_->release();
  // The speed and the cable are passed as they stand when the dialog opens.
  select_svf_ = new SelectSVF(speed_number_, cableIndex(), nullptr);
  select_svf_->show();
  connect(select_svf_, &SelectSVF::sigCancelClick, this, &DeviceChain::deleteSvfDialog);
  centerOnCursorScreen(select_svf_);
}

void DeviceChain::deleteSvfDialog() {
  if (!select_svf_) return;
  select_svf_->release();
  select_svf_ = nullptr;
}

// ---- merge ----------------------------------------------------------------------------------------------

void DeviceChain::onMergeSvfFiles(QAction* a) {
  if (a && a->text().trimmed() == QLatin1String("Merge svf files")) onMergeSvfFiles2();
}

// Collects the SVF path of each row that has one, from the whole table.
void DeviceChain::onMergeSvfFiles2() {
  QStringList files;
  for (int r = 0; r < file_table_->rowCount(); ++r) {
    const QTableWidgetItem* it = file_table_->item(r, kSvfFile);
    if (it && !it->text().isEmpty()) files << it->text().trimmed();
  }
  if (merge_dialog_) {
    // An open dialog is only brought to the front; it keeps the files it was given, and the list
    // collected above is dropped.
    merge_dialog_->activateWindow();
  } else {
    merge_dialog_ = new MergeSVF(files, nullptr);
    connect(merge_dialog_, &MergeSVF::SigClosed, this, &DeviceChain::deleteMergeSvfFileDialog);
  }
  centerOnCursorScreen(merge_dialog_);
}

void DeviceChain::deleteMergeSvfFileDialog() {
  if (!merge_dialog_) return;
  merge_dialog_->release();
  merge_dialog_ = nullptr;
}

// ---- read-back -------------------------------------------------------------------------------------------

void DeviceChain::excuteReadBackSpi(QPair<QString, QString> s_addr_len, QString save_file) {
  const CommandLine line = BuildReadFlashLine(S(s_addr_len.first), S(s_addr_len.second), S(save_file),
                                              read_back_level_, chain_buttons_.size());
  last_command_ = Q(line.Text());
  line.Eval(GetThreadInterp());
  // The level serves one read-back; the next needs a new menu request on an identified device.
  read_back_level_ = -1;
}

void DeviceChain::excuteReadBackSram(QString row_num, QString save_file) {
  const CommandLine line = BuildReadSramLine(S(row_num), S(save_file), read_back_level_, chain_buttons_.size());
  last_command_ = Q(line.Text());
  line.Eval(GetThreadInterp());
  read_back_level_ = -1;
}

// ---- flash wizard and closing -------------------------------------------------------------------------------

void DeviceChain::slotCreateAddFlashWizard() {
  // The window is the parent, so the wizard goes with it at the latest.
  flash_wizard_ = new AddFlashWizard(this);
  flash_wizard_->show();
  flash_wizard_->activateWindow();
  centerOnCursorScreen(flash_wizard_);
}

// Called by both closeEvent and the destructor, so the pointers are cleared to make the second
// call do nothing. The guarded wizard pointer turns null by itself when the wizard is deleted.
void DeviceChain::releaseDialogs() {
  if (svf_dialog_) {
    svf_dialog_->deleteLater();
    svf_dialog_ = nullptr;
  }
  if (select_svf_) select_svf_->release();
  select_svf_ = nullptr;
  if (merge_dialog_) merge_dialog_->release();
  merge_dialog_ = nullptr;
  delete flash_wizard_.data();
}

void DeviceChain::closeEvent(QCloseEvent* event) {
  // A box or the wait dialog has its loop further up the stack, in code that still uses this
  // window. The close is therefore refused and remembered, and showBox asks for it again.
  if (box_depth_ > 0 || wait_dialog_) {
    close_pending_ = true;
    event->ignore();
    return;
  }
  releaseDialogs();
  emit SigCloseDebugServer();
  // Reads the table, so it must run while the rows still exist; a close that was refused above
  // stores nothing.
  storeSettings();
  event->accept();
}

}  // namespace dl_gui
