/*
 * Implements the input controls of the download window's tables and two widgets that remember
 * their geometry. The controls turn what a user or script enters into text or numbers: hexadecimal
 * values lose or gain prefix, suffix and padding, and choices made by hand are handed to the
 * recorder. The property panel and the geometry widget follow one path: the constructor reads a
 * settings section, checks the stored numbers against the desktop and applies them, and the close
 * event writes the section back. Reader and writer share their key names and text formats, so a
 * change to one needs the same change in the other.
 */
#include "download/download_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <climits>

#include "gui/gui_cmd_manager.h"
#include "gui/ini_settings.h"
#include "gui/record_line.h"
#include "gui/tcl_windows.h"

namespace dl_gui {

namespace {
// Without a primary screen the size falls back to 1920 x 1080, so callers have a non-empty desktop
// to centre in. Only the size is returned; the checks below take the desktop to start at 0,0.
QSize DesktopSize() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().size() : QSize(1920, 1080);
}

// A stored window size is used only when the desktop holds it, a stored
// position only when it lies on the desktop: a damaged settings file's
// huge numbers would ask for a window larger than any screen.
bool FitsDesktop(const QSize& size, const QSize& desk) {
  // Zero is refused because toInt() gives 0 for text that is no number, so a garbled size fails
  // here and the caller keeps its default.
  return size.width() > 0 && size.height() > 0 && size.width() <= desk.width() && size.height() <= desk.height();
}
// Tests the top left corner only: on a 1920 x 1080 desktop 1919,1079 passes and 1920,0 does not. A
// window may still reach past the right or bottom edge.
bool OnDesktop(const QPoint& pos, const QSize& desk) { return QRect(QPoint(0, 0), desk).contains(pos); }
}  // namespace

// ---- device box ------------------------------------------------------------

DeviceBox::DeviceBox(const QString& id, QWidget* parent) : gui::DeviceCBox(parent) {
  gui::initScriptable(this, id, false);
  // textActivated comes only from a choice made by the user. A value set by setCombCurValue does
  // not emit it, so a script being played is not recorded again.
  connect(this, &QComboBox::textActivated, this, &DeviceBox::recordValueChange);
}

void DeviceBox::recordValueChange(QString new_value) {
  if (!gui::GuiCmdManager::isRecording()) return;
  gui::GuiCmdManager::recordLine(gui::composeRecordLine(QStringLiteral("set_comb_value"), objectName(),
                                                        {{QStringLiteral("-value"), new_value}}));
}

// A call without "-value", or on a disabled box, changes nothing and reports nothing. While the
// box is not editable, a text that matches no item leaves the selection as it was.
void DeviceBox::setCombCurValue(ArgsHash args) {
  const QString key = QStringLiteral("-value");
  if (!args.contains(key) || !isEnabled()) return;
  setCurrentText(args.value(key));
}

void DeviceBox::getCombCurValue(ArgsHash args) { gui::answer(args, currentText().trimmed()); }

// Joins the items in list order with ';' and no escaping, so a script can split the answer only
// while no item text holds a semicolon.
void DeviceBox::getCombAllValues(ArgsHash args) {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << itemText(i);
  gui::answer(args, items.join(QLatin1Char(';')));
}

// ---- hex spin box -------------------------------------------------------------

HexSpinBox::HexSpinBox(const QString& suffix, int digits, QWidget* parent, bool fixed_width)
    : gui::TclSpinBox(QString(), parent), digits_(digits), fixed_width_(fixed_width) {
  setPrefix(QStringLiteral("0x"));
  setSuffix(suffix);
  setDigits(digits);
}

HexSpinBox::~HexSpinBox() { delete validator_; }

// Rebuilds validator and range from the digit count, which includes the suffix: 6 digits with
// suffix "000" leave 3 to type. Counts below min_digits_ are raised to it. The suffix is read
// here, so it must be set before this call.
void HexSpinBox::setDigits(int digits) {
  digits_ = std::max(digits, min_digits_);
  // The validator has no parent and is owned by hand. Until the new one is stored the pointer is
  // stale, so nothing in between may cause a call to validate().
  delete validator_;
  const int width = digits_ - suffix().size();
  const QString pattern = fixed_width_ ? QStringLiteral("0x[0-9A-Fa-f]{%1}%2").arg(width).arg(suffix())
                                       : QStringLiteral("^0x[0-9A-Fa-f]+%1$").arg(suffix());
  validator_ = new QRegExpValidator(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp), nullptr);
  // The value leaves out the suffix, so its limit follows the typed digits: 3 digits give 0xFFF,
  // or 4095. Eight hex digits can exceed a signed int, hence INT_MAX from there on.
  if (digits_ < 8)
    setRange(0, static_cast<int>((1LL << (4 * std::max(width, 0))) - 1));
  else
    setRange(0, INT_MAX);
}

// The validator is still null while the constructor sets prefix and suffix; any text is accepted
// until setDigits has run.
QValidator::State HexSpinBox::validate(QString& text, int& pos) const {
  return validator_ ? validator_->validate(text, pos) : QValidator::Acceptable;
}

// Undoes the decoration before parsing: with suffix "000", "0x1F000" becomes "1F" and gives 31.
// Text that does not parse gives 0.
int HexSpinBox::valueFromText(const QString& text) const {
  QString t = text;
  if (!suffix().isEmpty() && t.endsWith(suffix())) t.chop(suffix().size());
  if (!prefix().isEmpty() && t.startsWith(prefix())) t.remove(0, prefix().size());
  return t.toInt(nullptr, 16);
}

// Returns the bare digits, as QSpinBox adds prefix and suffix itself. With fixed width, 6 digits
// and suffix "000", 31 becomes "01F", which shows as "0x01F000".
QString HexSpinBox::textFromValue(int value) const {
  QString t = QString::number(value, 16).toUpper();
  if (fixed_width_) t = t.rightJustified(digits_ - suffix().size(), QLatin1Char('0'));
  return t;
}

void configureHexSpinBox(const QStringList& list, QSpinBox* box) {
  // A list with fewer than three entries leaves the box untouched.
  if (list.size() < 3 || !box) return;
  const int digits = list[0].toInt();
  const int kind = list[1].toInt();
  const QString suffix = kind == 3 ? QStringLiteral("000") : kind == 4 ? QStringLiteral("0000") : QString();
  bool ok = false;
  int value = list[2].toInt(&ok, 16);
  if (!ok) {
    qDebug().noquote() << "Warning: failed to convert to int: " << list[2];
    value = 0;
  }
  // The order matters: setDigits reads the suffix for its pattern and range, and it resets the
  // minimum to 0, so the first address can become the minimum only afterwards.
  box->setSuffix(suffix);
  if (auto* hex = qobject_cast<HexSpinBox*>(box)) hex->setDigits(digits);
  box->setMinimum(value);
  box->setValue(value);
}

// ---- address editor ---------------------------------------------------------------

KV_LineEdit2::KV_LineEdit2(const QString& id, int digits, QWidget* parent)
    : gui::TclLineEdit(id, parent), digits_(digits) {
  // The pattern has no room for "0x", so the prefix may be in the text only while the editor lacks
  // focus; the two focus handlers take it off and put it back.
  setValidator(new QRegExpValidator(QRegExp(QStringLiteral("([0-9A-Fa-f]{%1})").arg(digits)), this));
  connect(this, &QLineEdit::textEdited, this, &KV_LineEdit2::On_StartAddrEdited);
}

void KV_LineEdit2::On_StartAddrEdited(QString) {}

void KV_LineEdit2::focusInEvent(QFocusEvent* e) {
  const QString t = text().trimmed();
  if (!t.isEmpty()) setText(QString(t).remove(QStringLiteral("0x")));
  QLineEdit::focusInEvent(e);
}

// Pads with zeros on the left and restores the prefix: with 6 digits "1F" becomes "0x00001F", and
// an empty field becomes "0x000000".
void KV_LineEdit2::focusOutEvent(QFocusEvent* e) {
  const QString t = text().trimmed();
  if (t.isEmpty())
    setText(QStringLiteral("0x") + QStringLiteral("000000").rightJustified(digits_, QLatin1Char('0')));
  else
    setText(QStringLiteral("0x%1").arg(t.rightJustified(digits_, QLatin1Char('0'))));
  QLineEdit::focusOutEvent(e);
}

// ---- dual-boot box ------------------------------------------------------------------

DualBootCombox::DualBootCombox(const QString& id, QMainWindow* window) : gui::TclComboBox(id, nullptr) {
  connect(this, &QComboBox::currentTextChanged, this, &DualBootCombox::SetToolTips);
  // Connected by name because QMainWindow does not declare EnabledRunAction: the slot is looked up
  // at run time, so renaming it still compiles but breaks the link.
  if (window)
    connect(this, SIGNAL(currentIndexChanged(QString)), window, SLOT(EnabledRunAction(QString)));
  setEditable(true);
}

void DualBootCombox::SetToolTips(QString txt) { setToolTip(txt); }

// ---- property panel -------------------------------------------------------------------

namespace {
// One list both fills the port box and turns a stored port name into an index, so the two agree.
const QStringList& Ports() {
  static const QStringList ports = {QStringLiteral("USB 1"), QStringLiteral("USB 2"), QStringLiteral("PLT 1"),
                                    QStringLiteral("PLT 2")};
  return ports;
}
const QString kPropertySection = QStringLiteral("gui-download-properties");
}  // namespace

DeviceProperty::DeviceProperty(const QString& title_text, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("device_property"));
  table_ = new QTableWidget(3, 2, this);
  table_->setObjectName(QStringLiteral("property_table"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Properties"), QStringLiteral("Options")});
  table_->setStyleSheet(QStringLiteral("QHeaderView::section{border: 0.5px solid lightGray}"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTextElideMode(Qt::ElideRight);
  table_->setColumnWidth(0, 250);
  table_->setColumnWidth(1, 300);
  const char* names[] = {"Project File", "Used-Port", "Generate PROM/ACM file automatically"};
  for (int r = 0; r < 3; ++r) table_->setItem(r, 0, new QTableWidgetItem(QString::fromUtf8(names[r])));
  // Created without a parent: setCellWidget hands the holder, and the line edit and button in its
  // layout, to the table, which deletes them.
  auto* holder = new QWidget;
  auto* hl = new QHBoxLayout(holder);
  hl->setContentsMargins(0, 0, 0, 0);
  project_field_ = new QLineEdit;
  project_field_->setObjectName(QStringLiteral("project_file"));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."));
  hl->addWidget(project_field_);
  hl->addWidget(browse);
  table_->setCellWidget(0, 1, holder);
  port_box_ = new QComboBox;
  port_box_->setObjectName(QStringLiteral("used_port"));
  port_box_->addItems(Ports());
  table_->setCellWidget(1, 1, port_box_);
  generate_box_ = new QCheckBox;
  generate_box_->setObjectName(QStringLiteral("auto_generate"));
  table_->setCellWidget(2, 1, generate_box_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addStretch();
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* def = new QPushButton(QStringLiteral("Default"));
  auto* apply = new QPushButton(QStringLiteral("Apply"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  def->setObjectName(QStringLiteral("Default"));
  apply->setObjectName(QStringLiteral("Apply"));
  cancel->setObjectName(QStringLiteral("Cancel"));
  row->addWidget(def);
  row->addWidget(apply);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(def, &QPushButton::clicked, this, &DeviceProperty::Default);
  connect(apply, &QPushButton::clicked, this, &DeviceProperty::Apply);
  connect(cancel, &QPushButton::clicked, this, &DeviceProperty::Cancel);
  connect(browse, &QPushButton::clicked, this, &DeviceProperty::Browse);
  setWindowTitle(QStringLiteral("%1 Properties").arg(title_text));

  gui::IniSettings s(kPropertySection);
  project_file_ = s.value(QStringLiteral("dv_Project_file"), QStringLiteral("Default")).toString();
  project_file_.replace(QLatin1Char('\\'), QLatin1Char('/'));
  used_port_ = s.value(QStringLiteral("dv_used_port"), QStringLiteral("PLT 1")).toString();
  // The flag is kept as the text "true" or "false"; any other text counts as off.
  auto_gen_ = s.value(QStringLiteral("dv_auto_gen"), false).toString() == QLatin1String("true");
  project_field_->setText(project_file_);
  // A stored port that is not in the list gives index -1, which leaves the box with no selection.
  port_box_->setCurrentIndex(Ports().indexOf(used_port_));
  generate_box_->setChecked(auto_gen_);
  QSize size(600, 400);
  const QSize desk = DesktopSize();
  // The size is stored as "width height", for example "600 400". A missing entry splits into no
  // parts and keeps the 600 x 400 default.
  const QStringList sz = s.value(QStringLiteral("dv_size")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (sz.size() == 2 && FitsDesktop(QSize(sz[0].toInt(), sz[1].toInt()), desk)) size = QSize(sz[0].toInt(), sz[1].toInt());
  resize(size);
  // Centred with the size just settled: 600 x 400 on a 1920 x 1080 desktop gives 660,340. A stored
  // position on the desktop replaces it.
  QPoint pos((desk.width() - size.width()) / 2, (desk.height() - size.height()) / 2);
  const QStringList ps = s.value(QStringLiteral("dv_position")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (ps.size() == 2 && OnDesktop(QPoint(ps[0].toInt(), ps[1].toInt()), desk)) pos = QPoint(ps[0].toInt(), ps[1].toInt());
  move(pos);
}

// Fills the fields only; the members that get saved stay as they are until Apply copies the
// fields.
void DeviceProperty::Default() {
  project_field_->setText(QStringLiteral("Default"));
  port_box_->setCurrentText(QStringLiteral("USB 1"));
  generate_box_->setChecked(false);
}

// Copies the fields into the members before close(), because the close event saves the members and
// not the fields.
void DeviceProperty::Apply() {
  project_file_ = project_field_->text().replace(QLatin1Char('\\'), QLatin1Char('/'));
  used_port_ = port_box_->currentText();
  auto_gen_ = generate_box_->isChecked();
  close();
}

// Closes without copying the fields, yet the close event still writes the members, size and
// position.
void DeviceProperty::Cancel() { close(); }

void DeviceProperty::Browse() {
  QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), QStringLiteral("."),
                                              QStringLiteral("(*.bit)"));
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // An empty name means the file dialog was cancelled; the field keeps its text.
  if (name.isEmpty()) return;
  project_field_->setText(name);
  project_file_ = name;
}

void DeviceProperty::savePropertySettings() {
  gui::IniSettings s(kPropertySection);
  s.setValue(QStringLiteral("dv_Project_file"), project_file_);
  s.setValue(QStringLiteral("dv_used_port"), used_port_);
  s.setValue(QStringLiteral("dv_auto_gen"), auto_gen_ ? QStringLiteral("true") : QStringLiteral("false"));
  s.setValue(QStringLiteral("dv_size"), QStringLiteral("%1 %2").arg(width()).arg(height()));
  s.setValue(QStringLiteral("dv_position"), QStringLiteral("%1 %2").arg(pos().x()).arg(pos().y()));
  s.save();
}

// Apply, Cancel and the window's own close button all end here, so this is the one place that
// saves.
void DeviceProperty::closeEvent(QCloseEvent* e) {
  savePropertySettings();
  e->accept();
}

// ---- geometry widget --------------------------------------------------------------------

KVWidget::KVWidget(const QString& name, QWidget* parent) : QWidget(parent), name_(name) {
  setWindowTitle(name);
  gui::IniSettings s(name);
  // With nothing stored yet, the widget keeps Qt's default size and placement.
  if (s.values().isEmpty()) return;
  const int w = s.value(QStringLiteral("size.width"), baseSize().width()).toInt();
  const int h = s.value(QStringLiteral("size.height"), baseSize().height()).toInt();
  const QSize desk = DesktopSize();
  // baseSize() is 0 x 0 at this point, so a section lacking a size fails the check and the current
  // size stays. The resize comes before the move because centring uses width() and height().
  if (FitsDesktop(QSize(w, h), desk)) resize(w, h);
  const QPoint pos(s.value(QStringLiteral("position.x"), (desk.width() - width()) / 2).toInt(),
                   s.value(QStringLiteral("position.y"), (desk.height() - height()) / 2).toInt());
  move(OnDesktop(pos, desk) ? pos : QPoint((desk.width() - width()) / 2, (desk.height() - height()) / 2));
}

// The name serves as both window title and section, so widgets with the same name overwrite each
// other's geometry. Being virtual, an override is what closeEvent calls.
void KVWidget::saveGeometrySettings() {
  gui::IniSettings s(name_);
  s.setValue(QStringLiteral("size.width"), width());
  s.setValue(QStringLiteral("size.height"), height());
  s.setValue(QStringLiteral("position.x"), pos().x());
  s.setValue(QStringLiteral("position.y"), pos().y());
  s.save();
}

void KVWidget::closeEvent(QCloseEvent* e) {
  saveGeometrySettings();
  QWidget::closeEvent(e);
}

// Checks characters only, not whether the file exists: an empty path passes, and so do ':' and
// both slashes. The warning is modal, so a bad path holds up the caller until the user answers.
bool isValidFilePath(const QString& path) {
  if (!path.contains(QRegularExpression(QStringLiteral("[<>\"|?*]")))) return true;
  QMessageBox::warning(nullptr, QStringLiteral("Warning"),
                       QStringLiteral("This path contains illegal characters, please specify a valid path!"));
  return false;
}

}  // namespace dl_gui
