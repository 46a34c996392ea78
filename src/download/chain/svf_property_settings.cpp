/*
 * Edits the SVF generation settings of one chain row and hands them over as an SVF_PROPERTY
 * record. The constructor reads device and package from the bit file, fills the boxes from the
 * device and flash queries, and proposes an output name. After that the mode number, 0 to 10,
 * drives the form: OnModeChanged() shows and hides the options for it, and smaller slots keep
 * dependent options in step. Ok validates the input, lets currentRecord() collect the widgets and
 * emits sigSettings. Hidden state is part of the data, since currentRecord() treats several hidden
 * options as not set.
 */
#include "download/chain/svf_property_settings.h"

#include <algorithm>

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "arch/chip_type.h"
#include "config/cfgreg/device_caps.h"
#include "config/flash/dualboot.h"
#include "config/flash/flash_parameter.h"
#include "config/flash/flash_queries.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/svfgen/flash_sector_addr.h"
#include "gui/icons.h"
#include "gui/path_search.h"
#include "gui/qt_text.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/message.h"

namespace dl_gui {

namespace {

using gui::Q;
using gui::S;

// The values index grid_rows_ and are also the row numbers in the grid layout, so their order must
// match the list built in initWidgetList(). kFreq, for example, is 2 and must name the third entry
// there. A row added in one place has to be added in the other at the same position.
enum GridRow { kBench, kLen, kFreq, kVendor, kFlash, kStart, kErase, kGolden, kUsrFile, kUsrAddr, kHex };

// The entry a box of database names starts on: the first name of the
// built-in list, so that a flash a user defined (whose name may sort
// first) is taken only when chosen; the first entry when none is built in.
int FirstBuiltIn(const QComboBox* box, const std::vector<std::string>& built_in) {
  for (int i = 0; i < box->count(); ++i)
    if (std::find(built_in.begin(), built_in.end(), S(box->itemText(i))) != built_in.end()) return i;
  // -1 is what QComboBox takes as no selection, so callers can pass the result straight to
  // setCurrentIndex() even for an empty box.
  return box->count() > 0 ? 0 : -1;
}

// The text of a reported error without its "PRG-8000 ERROR: " head.
QString ReportedText(const std::string& line) {
  // For "PRG-8000 ERROR: bad address" the text after the head, "bad address", is returned. A line
  // without the head is returned whole.
  const std::string head = " ERROR: ";
  const size_t at = line.find(head);
  return Q(at == std::string::npos ? line : line.substr(at + head.size()));
}

}  // namespace

// Widgets are created first, then filled by device, laid out and shown, and only then connected,
// so filling the boxes does not fire the dialog's own slots. What those slots would have done is
// called by hand where it is needed.
SVF_Property_Settings::SVF_Property_Settings(const QString& project_folder, const QString& project_name, int row,
                                             const QString& bit_file, const QString& device, QWidget* parent)
    : BaseDialog(QStringLiteral("SVF Property Settings"), parent),
      row_(row),
      bit_file_(bit_file),
      device_name_(device),
      project_folder_(project_folder) {
  setWindowTitle(QStringLiteral("SVF Property Settings"));
  {
    // The device name passed in is replaced by the one read from the bit file; the device queries
    // below work on that name and on the package.
    std::string arch, package;
    GetIdPackageFromFile(S(bit_file_), arch, package);
    device_name_ = Q(arch);
    package_name_ = Q(package);
  }
  const std::string dev = S(device_name_);

  // Top row.
  file_name_ = new gui::TclLineEdit(QStringLiteral("File_Name_Edit"), this);
  auto* browse = new gui::TclPushButton(QStringLiteral("File_Name_Browse"), QStringLiteral("&Browse..."), this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("File Name:"), this));
  top->addWidget(file_name_);
  top->addWidget(browse);

  // Modes.
  auto* mode_box = new gui::TclGroupBox(QStringLiteral("Mode"), QStringLiteral("Mode"), this);
  auto* mode_layout = new QVBoxLayout(mode_box);
  mode_group_ = new QButtonGroup(this);
  mode_group_->setExclusive(true);
  // The button id, the position in mode_buttons_ and the mode number stored in the record are the
  // same number. Code below relies on it, as in mode_buttons_[8] or checkedId(), so a mode without
  // a use is hidden and not left out.
  for (int m = 0; m <= 10; ++m) {
    const QString text = QString::fromUtf8(SvfModeButtonText(m));
    auto* b = new gui::TclRadioButton(text, text, mode_box);
    mode_group_->addButton(b, m);
    mode_layout->addWidget(b);
    mode_buttons_ << b;
  }
  mode_layout->addStretch();

  // Options.
  auto* option = new gui::TclGroupBox(QStringLiteral("Option"), QStringLiteral("Option"), this);
  auto* opt = new QVBoxLayout(option);
  add_comments_ = new gui::TclCheckBox(QStringLiteral("Add Comments"), QStringLiteral("Add Comments"), option);
  enable_header_ = new gui::TclCheckBox(QStringLiteral("Enable Header"), QStringLiteral("Enable Header"), option);
  jtag_bench_ = new gui::TclCheckBox(QStringLiteral("jtag_bench"), QStringLiteral("jtag_bench"), option);
  len_label_ = new QLabel(QStringLiteral("Length mode"), option);
  len_mode_ = new gui::TclComboBox(QStringLiteral("Length mode"), option);
  len_mode_->addItems({QStringLiteral("normal"), QStringLiteral("short")});
  freq_label_ = new QLabel(QStringLiteral("Frequency"), option);
  freq_ = new gui::TclComboBox(QStringLiteral("Frequency"), option);
  vendor_label_ = new QLabel(QStringLiteral("Flash Vendor"), option);
  vendor_ = new gui::TclComboBox(QStringLiteral("Flash Vendor"), option);
  flash_label_ = new QLabel(QStringLiteral("Flash Name"), option);
  flash_ = new gui::TclComboBox(QStringLiteral("Flash Name"), option);
  start_button_ = new gui::TclRadioButton(QStringLiteral("Start Address"), QStringLiteral("Start Address(Hex):"), option);
  start_addr_ = new gui::TclComboBox(QStringLiteral("start_addr_comb"), option);
  erase_button_ = new gui::TclRadioButton(QStringLiteral("Erase Area"), QStringLiteral("Erase Area"), option);
  erase_area_ = new gui::TclComboBox(QStringLiteral("erase_area_combo"), option);
  erase_area_->addItems({QStringLiteral("all"), QStringLiteral("primary"), QStringLiteral("golden")});
  erase_area_->setCurrentIndex(0);
  // The group makes start address and erase area exclude each other, and currentRecord() writes at
  // most one of the two.
  addr_group_ = new QButtonGroup(this);
  addr_group_->addButton(start_button_);
  addr_group_->addButton(erase_button_);
  start_button_->setChecked(true);
  golden_label_ = new QLabel(QStringLiteral("Golden Lock"), option);
  golden_lock_ = new gui::TclCheckBox(QStringLiteral("Golden Lock"), QString(), option);
  usr_label_ = new QLabel(QStringLiteral("User Data File"), option);
  usr_file_ = new gui::TclLineEdit(QStringLiteral("usr_data_file_edit"), option);
  usr_browse_ = new gui::TclPushButton(QStringLiteral("usr_data_file_browse"), QStringLiteral("&Browse..."), option);
  usr_addr_label_ = new QLabel(QStringLiteral("User Data Address"), option);
  usr_addr_ = new gui::TclComboBox(QStringLiteral("User Data Address"), option);
  hex_label_ = new QLabel(QStringLiteral("Hex file"), option);
  hex_file_ = new gui::TclLineEdit(QStringLiteral("program_riscv_edit"), option);
  hex_browse_ = new gui::TclPushButton(QStringLiteral("program_riscv_browse"), QStringLiteral("&Browse..."), option);
  bg_mode_ = new gui::TclCheckBox(QStringLiteral("bg_mode"), QStringLiteral("bg_mode"), option);
  rf_mode_ = new gui::TclCheckBox(QStringLiteral("rf_mode"), QStringLiteral("rf_mode"), option);
  rf_mode_->setChecked(true);
  verify_ = new gui::TclCheckBox(QStringLiteral("Verify"), QStringLiteral("Verify"), option);
  pin_low_ = new gui::TclCheckBox(QStringLiteral("Program Pin to Low"), QStringLiteral("Program Pin to Low"), option);
  asr_group_ = new gui::TclGroupBox(QStringLiteral("JTAG_ASR_MODE"), QStringLiteral("JTAG_ASR_MODE"), option);
  // The tick on the group's title is the option itself; while it is off, the choice between 1 and
  // 0 is disabled and no burst mode is recorded.
  asr_group_->setCheckable(true);
  asr_group_->setChecked(false);
  asr1_ = new gui::TclRadioButton(QStringLiteral("JTAG_ASR_MODE_1"), QStringLiteral("1"), asr_group_);
  asr0_ = new gui::TclRadioButton(QStringLiteral("JTAG_ASR_MODE_0"), QStringLiteral("0"), asr_group_);
  asr1_->setChecked(true);
  auto* asr_layout = new QHBoxLayout(asr_group_);
  asr_layout->addWidget(asr1_);
  asr_layout->addWidget(asr0_);
  enable_loop_ = new gui::TclCheckBox(QStringLiteral("Enable Loop"), QStringLiteral("Enable Loop"), option);
  enable_hir_ = new gui::TclCheckBox(QStringLiteral("Enable TIR/TDR/HIR/HDR"), QStringLiteral("Enable TIR/TDR/HIR/HDR"),
                                     option);
  enable_hir_->setChecked(true);
  state_hold_ = new gui::TclCheckBox(QStringLiteral("Enable State Hold IO Check"),
                                     QStringLiteral("Enable State Hold IO"), option);
  non_burst_ = new gui::TclCheckBox(QStringLiteral("Use Non Burst"), QStringLiteral("Use Non Burst"), option);
  // Starts disabled, and is enabled and disabled by the state hold box through the connection made
  // further down.
  non_burst_->setEnabled(false);
  zep_group_ = new gui::TclGroupBox(QStringLiteral("Generate ZEP File"), QStringLiteral("Generate ZEP File"), option);
  zep_group_->setCheckable(true);
  zep_group_->setChecked(false);
  zep_full_ = new gui::TclRadioButton(QStringLiteral("Uncompressed File"), QStringLiteral("Uncompressed File"), zep_group_);
  zep_compressed_ = new gui::TclRadioButton(QStringLiteral("Compressed File"), QStringLiteral("Compressed File"), zep_group_);
  zep_compressed_->setChecked(true);
  auto* zep_layout = new QHBoxLayout(zep_group_);
  zep_layout->addWidget(zep_full_);
  zep_layout->addWidget(zep_compressed_);
  // The id of each button, 0 to 2 in the order listed, is what ends up in the record's flow field.
  flow_group_ = new gui::TclGroupBox(QStringLiteral("Flow Control"), QStringLiteral("Flow Control"), option);
  flow_buttons_ = new QButtonGroup(this);
  auto* flow_layout = new QHBoxLayout(flow_group_);
  // The first text of each pair is the automation id, the second the label. In a Qt button label
  // "&&" shows one ampersand, while a single one would mark a shortcut key.
  const char* flows[][2] = {{"Program Only", "Program Only"}, {"Program Verify", "Program && Verify"},
                            {"Verify Only", "Verify Only"}};
  for (int i = 0; i < 3; ++i) {
    auto* b = new gui::TclRadioButton(QString::fromUtf8(flows[i][0]), QString::fromUtf8(flows[i][1]), flow_group_);
    flow_buttons_->addButton(b, i);
    flow_layout->addWidget(b);
    if (i == 0) b->setChecked(true);
  }

  // Contents by device.
  fillFrequency(0, -1, QStringLiteral("getFreqListFromTypeWarning"));
  {
    bool editable = false;
    std::vector<std::string> list;
    // The device decides both the addresses offered and whether another one may be typed.
    GetDefaultStartAddrText(dev, editable, list);
    for (const std::string& a : list) start_addr_->addItem(Q(a));
    start_addr_->setEditable(editable);
  }
  // For these packages the flash follows from the package, so name and vendor get one entry each
  // and are locked. Its data is still copied by name, as it would be for a flash the user picks.
  if (IsFlashDeviceFamily(S(package_name_)) && GetFlashParameter()) {
    cfg::FlashParameter* db = GetFlashParameter();
    const std::string name = db->GetCpldFlashMap(S(package_name_));
    flash_->addItem(Q(name));
    vendor_->addItem(Q(db->GetFlashVendorName(name)));
    flash_->setEnabled(false);
    vendor_->setEnabled(false);
    db->CopyFlashInfoByName(name);
  } else if (cfg::FlashParameter* db = GetFlashParameter()) {
    for (const std::string& v : db->GetFlashVendorList()) vendor_->addItem(Q(v).trimmed());
    vendor_->setCurrentIndex(FirstBuiltIn(vendor_, db->VendorNames()));
    // Called by hand because the vendor box is not connected yet; without it the flash list would
    // stay empty until the vendor is changed.
    slotFlashVendorChange(vendor_->currentText());
  }
  state_hold_->setVisible(IsNonBurstShownDevice(dev));
  if (IsStateHoldIoDevice(dev)) {
    non_burst_->setChecked(true);
    non_burst_->setVisible(true);
  }
  non_burst_->setEnabled(false);

  // Collects pointers to the option widgets, so it must come after they have all been created.
  initWidgetList();
  grid_ = new QGridLayout;
  // The position within a row becomes the grid column: label or button first, then the field, then
  // a browse button where there is one.
  for (int i = 0; i < grid_rows_.size(); ++i)
    for (int j = 0; j < grid_rows_[i].size(); ++j) grid_->addWidget(grid_rows_[i][j], i, j);

  opt->addWidget(add_comments_);
  opt->addWidget(enable_header_);
  opt->addLayout(grid_);
  for (QWidget* w : {static_cast<QWidget*>(bg_mode_), static_cast<QWidget*>(rf_mode_), static_cast<QWidget*>(verify_),
                     static_cast<QWidget*>(pin_low_), static_cast<QWidget*>(asr_group_),
                     static_cast<QWidget*>(enable_loop_), static_cast<QWidget*>(enable_hir_),
                     static_cast<QWidget*>(state_hold_), static_cast<QWidget*>(non_burst_),
                     static_cast<QWidget*>(zep_group_), static_cast<QWidget*>(flow_group_)})
    opt->addWidget(w);
  opt->addStretch();

  auto* middle = new QHBoxLayout;
  middle->addWidget(mode_box);
  middle->addWidget(option, 3);
  middle->addStretch();
  auto* ok = new gui::TclPushButton(QStringLiteral("Ok"), QStringLiteral("Ok"), this);
  ok->setDefault(true);
  auto* cancel = new gui::TclPushButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), this);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(middle);
  main->addLayout(bottom);
  // Set before show(), because changing the modality of a visible window has no effect until it is
  // hidden and shown again.
  setModal(true);
  show();

  // Step 3 on: the mode, the proposed name, the buttons by device.
  mode_buttons_[0]->setChecked(true);
  // Rows count from 0 but names from 1. For row 1 of project "top" in /p the proposal is
  // /p/kv_devicechain/top_L2.svf; with no project folder it is just top_L2.svf, and with a folder
  // but no project name "NoProj" takes the name's place.
  const QString number = QString::number(row_ + 1);
  QString proposed;
  if (!project_name.isEmpty() && !project_folder.isEmpty())
    proposed = QStringLiteral("%1/kv_devicechain/%2_L%3.svf").arg(project_folder, project_name, number);
  else if (!project_name.isEmpty())
    proposed = QStringLiteral("%1_L%2.svf").arg(project_name, number);
  else if (!project_folder.isEmpty())
    proposed = QStringLiteral("%1/kv_devicechain/%2_L%3.svf").arg(project_folder, QStringLiteral("NoProj"), number);
  else {
    // With neither project name nor folder, the current directory is used. If that is still the
    // one the program started in and a bit file is known, the bit file's own folder is taken
    // instead.
    QString folder = QDir::currentPath();
    if (folder == startupCurrentPath() && !bit_file_.isEmpty()) folder = QFileInfo(bit_file_).absolutePath();
    proposed = QStringLiteral("%1/kv_devicechain/%2_L%3.svf").arg(folder, QStringLiteral("NoProj"), number);
  }
  file_name_->setText(proposed);
  // Buttons of modes the device does not offer are hidden but stay in the list, so the other modes
  // keep their numbers.
  mode_buttons_[8]->setVisible(IsTr678Device(dev));
  mode_buttons_[10]->setVisible(IsMz5Device(dev));
  if (ChipType(dev).is_kv9000_group)
    for (int m : {1, 2, 3, 9}) mode_buttons_[m]->setVisible(false);

  // buttonClicked answers to clicks and not to setChecked(), which is why the constructor calls
  // OnModeChanged() itself at the end.
  connect(mode_group_, QOverload<int>::of(&QButtonGroup::buttonClicked), this, &SVF_Property_Settings::OnModeChanged);
  connect(jtag_bench_, &QCheckBox::stateChanged, this, &SVF_Property_Settings::OnStateChanged);
  connect(start_addr_, QOverload<const QString&>::of(&QComboBox::currentIndexChanged), this,
          &SVF_Property_Settings::OnTr6Tr7StartAddressChanged);
  connect(usr_browse_, &QPushButton::clicked, this, &SVF_Property_Settings::GetUserDataFile);
  connect(hex_browse_, &QPushButton::clicked, this, &SVF_Property_Settings::GetHexFile4ProgramRiscv);
  connect(browse, &QPushButton::clicked, this, &SVF_Property_Settings::SaveCreatedSvfFile);
  connect(ok, &QPushButton::clicked, this, &SVF_Property_Settings::OnOkClicked);
  connect(cancel, &QPushButton::clicked, this, &SVF_Property_Settings::OnCancelClicked);
  connect(bg_mode_, &QCheckBox::toggled, this, &SVF_Property_Settings::OnBgModeChanged);
  connect(verify_, &QCheckBox::toggled, this, &SVF_Property_Settings::OnVerifyChanged);
  connect(vendor_, &QComboBox::currentTextChanged, this, &SVF_Property_Settings::slotFlashVendorChange);
  // Keeps the database's current flash in step with the box. Refilling the box can fire this with
  // passing names, so slotFlashVendorChange() copies the final name once more at its end.
  connect(flash_, &QComboBox::currentTextChanged, this, [](const QString& name) {
    if (cfg::FlashParameter* db = GetFlashParameter()) db->CopyFlashInfoByName(S(name));
  });
  connect(state_hold_, &QCheckBox::toggled, non_burst_, &QWidget::setEnabled);
  setWindowIcon(gui::getWindowIcon());
  // The call for mode 0 sets each of the mode's rows and boxes again, so the dialog ends up in the
  // state that belongs to the checked first button.
  OnModeChanged(9);
  OnModeChanged(0);
}

SVF_Property_Settings::~SVF_Property_Settings() = default;

// Gives null for a number outside the list, so callers must test the result.
gui::TclRadioButton* SVF_Property_Settings::modeButton(int mode) const {
  return mode >= 0 && mode < mode_buttons_.size() ? mode_buttons_[mode] : nullptr;
}

// The order here must follow GridRow. The list is cleared first, so a second call would rebuild it
// without doubling rows.
void SVF_Property_Settings::initWidgetList() {
  grid_rows_.clear();
  grid_rows_ << QList<QWidget*>{jtag_bench_} << QList<QWidget*>{len_label_, len_mode_}
             << QList<QWidget*>{freq_label_, freq_} << QList<QWidget*>{vendor_label_, vendor_}
             << QList<QWidget*>{flash_label_, flash_} << QList<QWidget*>{start_button_, start_addr_}
             << QList<QWidget*>{erase_button_, erase_area_} << QList<QWidget*>{golden_label_, golden_lock_}
             << QList<QWidget*>{usr_label_, usr_file_, usr_browse_} << QList<QWidget*>{usr_addr_label_, usr_addr_}
             << QList<QWidget*>{hex_label_, hex_file_, hex_browse_};
}

// Hides or shows label, field and browse button together. An index outside the grid is ignored.
// Besides the look this changes the result, since currentRecord() asks some of these widgets
// whether they are hidden.
void SVF_Property_Settings::setRowVisible(int grid_row, bool visible) {
  if (grid_row < 0 || grid_row >= grid_rows_.size()) return;
  for (QWidget* w : grid_rows_[grid_row]) w->setVisible(visible);
}

// Text that does not parse is reported to the log and becomes 0, so a caller cannot tell it from a
// real address of zero.
unsigned SVF_Property_Settings::HexAddress(const QString& text) {
  unsigned value = 0;
  if (!gui::parseHexText(text, value)) {
    ReportMessage(MSG_GUI, 1, ("Address convert failure: " + text.toStdString()).c_str());
    value = 0;
  }
  return value;
}

// Refills the box from the list for the given type. If the list cannot be had, the warning is
// shown and the box stays empty. An index outside the list falls back to the entry "1MHz": index 6
// is used with seven or more entries, but with five the fallback applies, as it does for the -1
// the constructor passes.
void SVF_Property_Settings::fillFrequency(int type, int current, const QString& box_id) {
  freq_->clear();
  std::vector<std::string> list;
  std::string message;
  if (!GetFrequencyList(list, message, type)) {
    gui::TclMessageBox::warning(box_id, this, tr("Warning"), Q(message));
    return;
  }
  for (const std::string& f : list) freq_->addItem(Q(f));
  if (current >= 0 && current < freq_->count())
    freq_->setCurrentIndex(current);
  else
    freq_->setCurrentText(QStringLiteral("1MHz"));
}

// Fits the options to the mode, each show or hide being decided afresh from the mode, the device
// and the bit file, so nothing depends on the mode before. Numbers outside 0 to 10 are ignored.
void SVF_Property_Settings::OnModeChanged(int id) {
  if (id < 0 || id > 10) return;
  const std::string dev = S(device_name_);
  const std::string bit = S(bit_file_);
  auto in = [id](std::initializer_list<int> modes) {
    for (int m : modes)
      if (m == id) return true;
    return false;
  };
  setRowVisible(kVendor, in({1, 2, 3, 9}));
  setRowVisible(kFlash, in({1, 2, 3, 9}));
  setRowVisible(kBench, in({1, 2, 3}));
  setRowVisible(kLen, id == 1);
  rf_mode_->setVisible(id == 1);
  setRowVisible(kFreq, in({0, 1, 3}));
  // Modes 1 and 3 always offer a start address; mode 2 does so unless the input name ends in
  // ".bin", compared with case.
  setRowVisible(kStart, in({1, 3}) || (id == 2 && !bit_file_.endsWith(QLatin1String(".bin"))));
  setRowVisible(kErase, id == 3 && IsTrMzKvFamilyFile(bit));
  // Hidden for each mode here; only the start address check at the end can bring it back, for mode
  // 1.
  setRowVisible(kGolden, false);
  bg_mode_->setVisible(in({1, 3}) || (id == 2 && IsQvIdcodeMatched(bit)));
  verify_->setVisible(in({0, 1}));
  pin_low_->setVisible(id == 5);
  asr_group_->setVisible(id == 0 && IsNw2ClassDevice(dev));
  enable_loop_->setVisible(in({1, 3, 9}));
  // Both boxes belong to mode 0, and the non burst box needs a device that passes both tests.
  const bool hold = id == 0 && IsNonBurstShownDevice(dev);
  state_hold_->setVisible(hold);
  non_burst_->setVisible(hold && IsStateHoldIoDevice(dev));
  setRowVisible(kUsrFile, id == 9);
  setRowVisible(kUsrAddr, id == 9);
  flow_group_->setVisible(id == 9);
  setRowVisible(kHex, id == 10);
  // Background and verify choices are not carried over to another mode.
  bg_mode_->setChecked(false);
  verify_->setChecked(false);
  // Must follow the two lines above: unticking a box fires OnBgModeChanged(), which may enable
  // bg_mode_ again, and this line then has the last word.
  bg_mode_->setEnabled(in({1, 2, 3}));
  // Last, because it may show the golden lock row that was hidden above.
  if (id == 1) OnTr6Tr7StartAddressChanged(start_addr_->currentText().trimmed());
}

// Decides whether the golden lock is offered for this address. It needs mode 1, an address that
// passes the golden check for the device and file, and a GetInputFileSize() result of zero or
// false. The tick is cleared when the address passes, so a lock chosen for one address does not
// carry over to another.
void SVF_Property_Settings::OnTr6Tr7StartAddressChanged(QString val) {
  const unsigned addr = HexAddress(val);
  if (mode_buttons_[1]->isChecked() && CheckGoldenAddrForFile(S(device_name_), addr, S(bit_file_))) {
    golden_lock_->setChecked(false);
    setRowVisible(kGolden, !GetInputFileSize(S(bit_file_)));
  } else {
    setRowVisible(kGolden, false);
  }
}

// The state 2 is Qt::Checked. With the bench on, length mode, background and rf mode are forced to
// normal, off and on, and locked there. Switching it off unlocks them but leaves those values in
// place.
void SVF_Property_Settings::OnStateChanged(int state) {
  const bool checked = state == 2;
  len_label_->setEnabled(!checked);
  len_mode_->setEnabled(!checked);
  bg_mode_->setEnabled(!checked);
  rf_mode_->setEnabled(!checked);
  if (checked) {
    len_mode_->setCurrentText(QStringLiteral("normal"));
    bg_mode_->setChecked(false);
    rf_mode_->setChecked(true);
    // The bench uses the frequency list of type 1 and starts on index 6; without it the list is
    // type 0 and the start is index 5. fillFrequency() falls back to "1MHz" when the list is
    // shorter.
    fillFrequency(1, 6, QStringLiteral("GetFreqList_StateChanged"));
  } else {
    fillFrequency(0, 5, QStringLiteral("GetFreqList_StateChanged"));
  }
}

// Makes background mode and verify exclude each other: ticking one disables the other, and
// unticking it frees the other again. Bit files that match the Qv id are exempt and may have both.
// The argument is not used, since both boxes are read directly.
void SVF_Property_Settings::OnBgModeChanged(bool) {
  if (IsQvIdcodeMatched(S(bit_file_))) return;
  verify_->setEnabled(!bg_mode_->isChecked());
  bg_mode_->setEnabled(!verify_->isChecked());
}

// The rule is symmetric, so both boxes share one method.
void SVF_Property_Settings::OnVerifyChanged(bool is_select) { OnBgModeChanged(is_select); }

// Lists the flashes of the vendor and selects one, preferring a built-in name. Without a database
// the list stays empty.
void SVF_Property_Settings::slotFlashVendorChange(QString vendor) {
  flash_->clear();
  cfg::FlashParameter* db = GetFlashParameter();
  if (!db) return;
  for (const std::string& d : db->GetFlashDeviceList(S(vendor))) flash_->addItem(Q(d).trimmed());
  flash_->setCurrentIndex(FirstBuiltIn(flash_, db->DeviceNames()));
  // Sets the database's current flash explicitly, because the constructor calls this slot before
  // flash_ has been connected.
  db->CopyFlashInfoByName(S(flash_->currentText()));
}

void SVF_Property_Settings::GetUserDataFile() {
  const QString f =
      gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Open Bin File"), QString(), QStringLiteral("Bin File(*.bin)"));
  if (f.isEmpty()) return;
  usr_file_->setText(f);
  cfg::FlashParameter* db = GetFlashParameter();
  // Without a database the size is passed as 0.
  const uint32_t size = db ? static_cast<uint32_t>(db->GetFlashSize(S(flash_->currentText()))) : 0;
  const std::vector<std::string> list = GetFlashSectorAddrList(S(f), size);
  // When no addresses come back, the earlier list is kept, although the new file name is already
  // in the field.
  if (list.empty()) return;
  usr_addr_->clear();
  for (const std::string& a : list) usr_addr_->addItem(Q(a));
}

void SVF_Property_Settings::GetHexFile4ProgramRiscv() {
  const QString f =
      gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Open Hex File"), QString(), QStringLiteral("Hex File(*.hex)"));
  if (!f.isEmpty()) hex_file_->setText(f);
}

void SVF_Property_Settings::SaveCreatedSvfFile() {
  QString f =
      gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Save SVF"), QString(), QStringLiteral("SVF File(*.svf)"));
  if (f.isEmpty()) return;
  // The comparison is case sensitive: "a" becomes "a.svf" and "a.SVF" becomes "a.SVF.svf".
  if (!f.endsWith(QLatin1String(".svf"))) f += QStringLiteral(".svf");
  file_name_->setText(f);
}

// Builds the record from the widgets as they stand, without changing them. Visibility is asked
// through isHidden(), which tells whether a widget was hidden itself; isVisible() would also be
// false while the whole dialog is not shown, and the options would then be lost. Flash name,
// length mode, frequency and the background, rf and verify boxes are copied whatever the mode
// shows.
SVF_PROPERTY SVF_Property_Settings::currentRecord() const {
  SVF_PROPERTY p;
  p.svf_file = S(file_name_->text().trimmed());
  p.mode = mode_group_->checkedId();
  p.add_comments = add_comments_->isChecked();
  p.enable_header = enable_header_->isChecked();
  p.flash_name = S(flash_->currentText());
  p.use_tool = jtag_bench_->isChecked();
  p.len_mode = S(len_mode_->currentText());
  p.bg_mode = bg_mode_->isChecked();
  p.rf_mode = rf_mode_->isChecked();
  p.verify = verify_->isChecked();
  p.programn_pin_low = pin_low_->isChecked();
  p.freq = S(freq_->currentText());
  if (start_button_->isChecked() && !start_addr_->isHidden()) {
    // The address is stored as text, and only if it is not zero; for zero or text that does not
    // parse the field keeps its default.
    if (HexAddress(start_addr_->currentText()) != 0) p.start_addr = S(start_addr_->currentText());
  } else if (erase_button_->isChecked() && !erase_area_->isHidden()) {
    p.erase_area = S(erase_area_->currentText());
  }
  // Recorded only in mode 0 with the group shown and ticked; otherwise the field keeps its
  // default.
  if (p.mode == 0 && !asr_group_->isHidden() && asr_group_->isChecked())
    p.burst_mode = asr1_->isChecked() ? "asr_mode_1" : "asr_mode_0";
  p.golden_lock = !golden_lock_->isHidden() && golden_lock_->isChecked();
  p.enable_loop = !enable_loop_->isHidden() && enable_loop_->isChecked();
  p.enable_hir_hdr_tir_tdr = !enable_hir_->isHidden() && enable_hir_->isChecked();
  p.stateholdio = !state_hold_->isHidden() && state_hold_->isChecked();
  // The box counts only while state hold is on; with it off the record says true, whatever the box
  // shows.
  p.non_burst = p.stateholdio ? non_burst_->isChecked() : true;
  p.gen_zep = !zep_group_->isHidden() && zep_group_->isChecked();
  // Full output is recorded only together with the ZEP file itself, so it is never set alone.
  p.zep_full = p.gen_zep && zep_full_->isChecked();
  p.flow = flow_buttons_->checkedId();
  if (p.mode == 9) {
    p.usrdata_file = S(usr_file_->text().trimmed());
    p.usrdata_addr = S(usr_addr_->currentText().trimmed());
    // Used when the address box has nothing to offer, as when no user file has filled it through
    // the chooser.
    if (p.usrdata_addr.empty()) p.usrdata_addr = "0x000E0000";
  }
  if (p.mode == 10) p.riscv_hex = S(hex_file_->text().trimmed());
  return p;
}

// Checks run in order, and the first that fails shows its box and returns with the dialog still
// open: the start address, then the user file for mode 9 or the hex file for mode 10. Only when
// they pass is the record emitted.
void SVF_Property_Settings::OnOkClicked() {
  const unsigned addr = HexAddress(start_addr_->currentText());
  {
    // The check reports its reason to the log; the dialog shows it too and
    // stays open.
    ErrorMessageKeeper kept;
    if (!GetDeviceStartAddr(S(device_name_), addr)) {
      // The last error kept is shown, as the one nearest to the refusal; if none was reported, a
      // general text with the device name takes its place.
      const QString reason = kept.errors().empty()
                                 ? QStringLiteral("Got device: %1 start address failed.").arg(device_name_)
                                 : ReportedText(kept.errors().back());
      gui::TclMessageBox::warning(QStringLiteral("start_address_refused"), this, tr("WARNING"), reason);
      return;
    }
  }
  const int mode = mode_group_->checkedId();
  if (mode == 9 && usr_file_->text().trimmed().isEmpty()) {
    gui::TclMessageBox::warning(QStringLiteral("Select User Bin File"), this, QStringLiteral("Select User Bin File"),
                                tr("Please select user bin file."));
    return;
  }
  if (mode == 10 && hex_file_->text().trimmed().isEmpty()) {
    gui::TclMessageBox::warning(QStringLiteral("Select a hex file"), this, QStringLiteral("Select a hex file"),
                                tr("Please select a hex file for program riscv img."));
    return;
  }
  // The row number goes along so that the receiver knows which chain entry the record belongs to.
  // The signal comes before close(), so directly connected slots finish while the dialog is still
  // open.
  emit sigSettings(row_, currentRecord());
  close();
}

// Closes without emitting sigSettings, so edits are dropped.
void SVF_Property_Settings::OnCancelClicked() { close(); }

}  // namespace dl_gui
