/*
 * Builds a dialog with one table per register page and runs a register routine when Apply is
 * pressed. The constructor picks a page set for the chip; its kind then decides which register
 * model model() returns and which routine runOperation() calls. A read runs the routine first and
 * fills the cells from the model afterwards, while a write checks the cells, stores them in the
 * model and then runs the routine. Write cells are changed through a temporary bit editor, which
 * edit_ points to until commitEdit() takes its text.
 */
#include "download/guimfg/gui_mfg.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStackedLayout>
#include <QTableWidget>
#include <QVBoxLayout>

#include "commands/regbus/reg_operations.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/reg_op_table.h"
#include "gui/qt_text.h"
#include "gui/record_line.h"
#include "gui/tcl_controls.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace dl_gui {

namespace {

const char* const kHeaderStyle = "QHeaderView::section{border: 0.5px solid lightGray}";

// Undoes the grouping of the display form, so "0101 1100" becomes "01011100". Characters other
// than blanks are not checked here; writeApply() does that.
QString Digits(const QString& text) {
  QString t = text.trimmed();
  t.remove(QLatin1Char(' '));
  return t;
}

using gui::Q;

}  // namespace

// The count starts at the left, so a short group ends up last: "101101" gives "1011 01". The input
// must be free of blanks, since a blank would be counted as a digit.
QString GroupBits(const QString& bits) {
  QString out;
  for (int i = 0; i < bits.size(); i += 4) {
    if (i > 0) out += QLatin1Char(' ');
    out += bits.mid(i, 4);
  }
  return out;
}

QString DisplayBits(const QString& bits) { return bits.size() < 8 ? bits : GroupBits(bits); }

// Digits beyond the width are cut off on the right, and missing ones are added as zeros on the
// right: with width 8, "101" becomes "1010 0000".
QString NormalizeBitEdit(const QString& text, int width) {
  QString t = Digits(text);
  if (t.size() > width) return GroupBits(t.left(width));
  const int pad = std::min(32, std::max(0, width - static_cast<int>(t.size())));
  t += QString(pad, QLatin1Char('0'));
  return DisplayBits(t);
}

QString BitEditPattern(int width) {
  // Leaves room for the blanks of the grouped form: width 8 gives 8 + 2 - 1 = 9, eight digits and
  // one blank. For widths 1 to 3 the sum falls below the digit count, so the width itself is the
  // limit.
  const int n = width + width / 4 - 1;
  return QStringLiteral("[0 1]{1,%1}").arg(n > 2 ? n : width);
}

KV_LineEdit::KV_LineEdit(QWidget* parent) : gui::TclLineEdit(QStringLiteral("debug_bit_editor"), parent) {
  // The window records the value that reaches the cell, whichever way the
  // edit ends (a full field or the focus leaving).
  disconnect(this, &QLineEdit::editingFinished, this, &gui::TclLineEdit::recordEdit);
}

void KV_LineEdit::focusInEvent(QFocusEvent* e) { QLineEdit::focusInEvent(e); }

void KV_LineEdit::focusOutEvent(QFocusEvent* e) {
  // The text is completed before the base handler runs, because that handler can emit
  // editingFinished and the window then reads the text. A changed text also emits textChanged, so
  // the window may already commit the value during this call.
  setText(NormalizeBitEdit(text(), width));
  QLineEdit::focusOutEvent(e);
}

// ---- the window -------------------------------------------------------------------------------

GuiMfg::GuiMfg(int transparent, const QString& device, const ChainInfo* context, int cable, QWidget* parent)
    : gui::TclDialog(QStringLiteral("download_debug"), parent),
      transparent_(transparent),
      device_(device.toUpper().toStdString()),
      cable_(cable),
      context_(context),
      chip_(device_) {
  // The order of these steps matters: BuildPageSet() takes the table, and buildPages() reads
  // values through model(), which needs set_ and, for the General kind, table_ as well.
  table_ = std::make_unique<OperateRegTable>(device_, cable_);
  const PageSetKind kind = ChoosePageSet(chip_);
  set_ = BuildPageSet(kind, chip_, transparent_ != 0, table_.get());
  // For the None kind no controls are created and their pointers stay null, which is why the later
  // methods test them.
  if (kind != PageSetKind::None) buildPages();
  initLayout();
  initConnections();
  // Called after the connections are made, so that selecting the first group reaches
  // ListIndexChanged() and brings up its page.
  ReadMode();
  // The window deletes itself when it closes, so it has to be created with new, and a plain
  // pointer to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr("Download Debug"));
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen && (screen->availableGeometry().width() < width() || screen->availableGeometry().height() < height()))
    showMaximized();
  else
    resize(1000, 800);
  setFocusPolicy(Qt::StrongFocus);
}

// Defined here because the header only declares OperateRegTable, and unique_ptr needs the complete
// type to delete it.
GuiMfg::~GuiMfg() = default;

// Null for the None kind; callers test the result before they use it.
cfg::ConfigReg* GuiMfg::model() const {
  switch (set_.kind) {
    case PageSetKind::Varkel: return configRegQV();
    case PageSetKind::Tr6: return configRegTR6();
    // The TR8 chips share the page set kind of TR7 but have a model of their own. The cast gives
    // both branches of the conditional the base pointer type.
    case PageSetKind::Tr7: return chip_.is_tr8 ? static_cast<cfg::ConfigReg*>(configRegTR8()) : configRegTR7();
    case PageSetKind::Tr7_4030: return GetKv4030ConfigReg(chip_);
    case PageSetKind::Nw2: return GetConfigRegFromChipType(device_);
    case PageSetKind::Mz5: return configRegMZ5();
    case PageSetKind::General: return table_->GetConfigRegOfDevice();
    case PageSetKind::None: break;
  }
  return nullptr;
}

// False means that the routine failed or was refused; readApply() then empties the read column.
bool GuiMfg::runOperation(const std::string& op) {
  Tcl_Interp* in = GetThreadInterp();
  const bool alternate = transparent_ == 0;
  // The pages of the older families play by vectors, which reach a device
  // alone on the cable only: on a longer chain they are refused.
  const bool vector_way = set_.kind != PageSetKind::Nw2 && set_.kind != PageSetKind::General;
  if (vector_way && RefuseVectorWayOnChain(context_, device_)) return false;
  switch (set_.kind) {
    case PageSetKind::Varkel: return QvOperateReg(in, op, true, alternate, cable_);
    case PageSetKind::Tr6: return Tr6OperateReg(in, op, true, alternate, cable_);
    case PageSetKind::Mz5: return MZ5OperateReg(in, op, true, alternate, cable_);
    case PageSetKind::Tr7: return Tr7OperateReg(in, op, true, alternate, cable_, device_);
    case PageSetKind::Tr7_4030: return Kv4030OperateReg(in, op, device_, true, alternate, cable_);
    case PageSetKind::Nw2: return NwSeriesOperateReg(in, op, device_, cable_, context_);
    case PageSetKind::General: return OperateRegByDevice(*table_, in, op, context_);
    case PageSetKind::None: break;
  }
  return false;
}

QString GuiMfg::fieldText(cfg::RegType reg, const std::string& name) const {
  cfg::ConfigReg* m = model();
  std::string v;
  if (!m || !m->GetFieldValue(reg, name, v, true)) return {};
  // This value is kept as two fields, and the high part goes in front: "1" and "0110" are shown as
  // "10110". writeApply() splits it again in the same way, so both places must change together.
  if (set_.hide_na && name == "rq44_bgvtrim") {
    std::string high;
    m->GetFieldValue(reg, "rq44_bgvtrim_h", high, true);
    v = high + v;
  }
  return Q(v);
}

void GuiMfg::buildPages() {
  read_ = new gui::TclRadioButton(QStringLiteral("debug_read"), Q(set_.read_text), this);
  write_ = new gui::TclRadioButton(QStringLiteral("debug_write"), Q(set_.write_text), this);
  apply_ = new gui::TclPushButton(QStringLiteral("debug_apply"), tr("Apply"), this);
  exit_ = new gui::TclPushButton(QStringLiteral("debug_exit"), tr("Exit"), this);
  list_ = new gui::TclListWidget(QStringLiteral("debug_groups"), this);
  stack_host_ = new QWidget(this);
  stack_ = new QStackedLayout(stack_host_);
  // A page's position in the stack equals its index in set_.pages. apply() relies on this when it
  // uses the stack's current index to find the register page.
  for (size_t i = 0; i < set_.pages.size(); ++i) stack_->addWidget(buildTable(set_.pages[i], static_cast<int>(i)));
  // InitTables.
  for (int i = 0; i < stack_->count(); ++i) {
    auto* t = page(i);
    t->setStyleSheet(QString::fromUtf8(kHeaderStyle));
    t->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value/read"), QStringLiteral("Value/write")});
    t->hideColumn(2);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    connect(t, &QTableWidget::itemDoubleClicked, this, &GuiMfg::OnValueColumnDoubleClicked);
  }
  // setChecked() does not emit clicked, so this does not run ReadMode(); the constructor calls it.
  read_->setChecked(true);
}

QTableWidget* GuiMfg::buildTable(const RegPage& p, int index) {
  auto* t = new gui::TclTableWidget(QString::number(index), stack_host_);
  t->setStyleSheet(QString::fromUtf8(kHeaderStyle));
  t->setColumnCount(3);
  cfg::ConfigReg* m = model();
  std::vector<std::string> names;
  // Without a model there are no names, and the table stays without rows.
  if (m) m->GetFieldNames(p.reg, names, true, true);
  for (const std::string& name : names) {
    if (IsHiddenField(set_, name)) continue;
    const QString value = DisplayBits(fieldText(p.reg, name));
    const int row = t->rowCount();
    t->insertRow(row);
    t->setItem(row, 0, new QTableWidgetItem(Q(name)));
    t->setItem(row, 1, new QTableWidgetItem(value));
    // The write column starts with the model's value too. Its digit count later sets the width of
    // the bit editor.
    t->setItem(row, 2, new QTableWidgetItem(value));
  }
  return t;
}

void GuiMfg::initLayout() {
  auto* mode_box = new QGroupBox(tr("Read/Write Mode"), this);
  mode_box->setObjectName(QStringLiteral("debug_mode_box"));
  auto* mode_row = new QHBoxLayout(mode_box);
  if (read_) mode_row->addWidget(read_);
  if (write_) mode_row->addWidget(write_);
  mode_row->addStretch();
  auto* reg_box = new QGroupBox(tr("Registers"), this);
  reg_box->setObjectName(QStringLiteral("debug_register_box"));
  auto* reg_row = new QHBoxLayout(reg_box);
  if (list_) reg_row->addWidget(list_, 1);
  if (stack_host_) reg_row->addWidget(stack_host_, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->setSpacing(5);
  if (apply_) buttons->addWidget(apply_);
  if (exit_) buttons->addWidget(exit_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mode_box);
  layout->addWidget(reg_box);
  layout->addLayout(buttons);
}

void GuiMfg::initConnections() {
  // The controls below are null for this kind, as buildPages() was not called.
  if (set_.kind == PageSetKind::None) return;
  connect(list_, &QListWidget::currentRowChanged, this, &GuiMfg::ListIndexChanged);
  connect(list_, &QListWidget::clicked, this, &GuiMfg::ItemClick);
  connect(read_, &QRadioButton::clicked, this, &GuiMfg::ReadMode);
  connect(write_, &QRadioButton::clicked, this, &GuiMfg::WriteMode);
  connect(exit_, &QPushButton::clicked, this, &GuiMfg::Exit);
  // The slot is found by name at run time: "Tr6Apply" becomes "1Tr6Apply()". A name in apply_slot
  // that matches no declared slot compiles but leaves the button without effect, so renaming one
  // of the slots means changing the page set as well.
  const std::string slot = "1" + set_.apply_slot + "()";  // SLOT() form
  connect(apply_, SIGNAL(clicked()), this, slot.c_str());
}

// Zero without a stack, so loops over the pages do nothing.
int GuiMfg::pageCount() const { return stack_ ? stack_->count() : 0; }
QTableWidget* GuiMfg::page(int index) const {
  return stack_ ? qobject_cast<QTableWidget*>(stack_->widget(index)) : nullptr;
}
QTableWidget* GuiMfg::currentPage() const {
  return stack_ ? qobject_cast<QTableWidget*>(stack_->currentWidget()) : nullptr;
}

// Rebuilds the group list for reading and swaps the visible value column. The cell texts of both
// columns stay as they are, so values entered for writing survive a change of mode.
void GuiMfg::ReadMode() {
  if (!list_) return;
  list_->clear();
  for (const std::string& g : set_.read_groups) list_->addItem(Q(g));
  list_->setCurrentRow(0);
  for (int i = 0; i < pageCount(); ++i) {
    page(i)->hideColumn(2);
    page(i)->showColumn(1);
    page(i)->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
}

void GuiMfg::WriteMode() {
  if (!list_) return;
  list_->clear();
  for (const std::string& g : set_.write_groups) list_->addItem(Q(g));
  list_->setCurrentRow(0);
  for (int i = 0; i < pageCount(); ++i) {
    QTableWidget* t = page(i);
    t->hideColumn(1);
    t->showColumn(2);
    t->setEditTriggers(QAbstractItemView::DoubleClicked);
    // The double-click trigger applies to the whole table, so the editable flag is taken from the
    // name cells; writeApply() uses their text to find the fields.
    for (int r = 0; r < t->rowCount(); ++r)
      if (QTableWidgetItem* name = t->item(r, 0)) name->setFlags(name->flags() & ~Qt::ItemIsEditable);
  }
}

void GuiMfg::ListIndexChanged(int row) {
  if (!list_ || row < 0 || row >= list_->count()) return;
  // The page is looked up by the group's text and not by the row, since the read and write lists
  // are filled separately. A text without a page gives -1 and leaves the current page in view.
  const int index = GroupIndexOf(set_, list_->item(row)->text().toStdString());
  if (index != -1 && index < pageCount()) stack_->setCurrentIndex(index);
}

void GuiMfg::apply() {
  if (!stack_ || !currentPage()) return;
  const int index = stack_->currentIndex();
  if (read_->isChecked()) readApply(index);
  else writeApply(index);
}

void GuiMfg::readApply(int index) {
  if (index < 0 || index >= static_cast<int>(set_.pages.size())) return;
  const RegPage& p = set_.pages[index];
  // A page without a read operation keeps its cells unchanged.
  if (p.read_op.empty()) return;
  QTableWidget* t = page(index);
  // One run serves the whole page; the rows below are then filled from the model.
  const bool ok = runOperation(p.read_op);
  cfg::ConfigReg* m = model();
  std::string whole;
  if (ok && m && p.value == ReadValue::Whole) m->GetRegValue(p.reg, whole);
  for (int r = 0; r < t->rowCount(); ++r) {
    QTableWidgetItem* name = t->item(r, 0);
    QTableWidgetItem* cell = t->item(r, 1);
    if (!name || !cell) break;
    // A read that did not reach the device shows nothing rather than the
    // values the model had before.
    if (!ok) {
      cell->setText(QString());
      continue;
    }
    QString value;
    // With ReadValue::Whole the rows all show the full register text, except for the General kind,
    // which shows the fields one by one. With ReadValue::Nothing the value stays empty and the
    // cells are cleared.
    if (p.value == ReadValue::Whole && set_.kind != PageSetKind::General) value = Q(whole);
    else if (p.value != ReadValue::Nothing) value = fieldText(p.reg, name->text().toStdString());
    cell->setText(DisplayBits(value));
  }
}

void GuiMfg::writeApply(int index) {
  if (index < 0 || index >= static_cast<int>(set_.pages.size())) return;
  const RegPage& p = set_.pages[index];
  cfg::ConfigReg* m = model();
  QTableWidget* t = page(index);
  if (!m || !t) return;
  // Every value is checked against its field before anything is set or
  // sent: a refused value would otherwise go out as the field's old bits.
  struct Set {
    std::string name, value;
  };
  std::vector<Set> sets;
  for (int r = 0; r < t->rowCount(); ++r) {
    QTableWidgetItem* name_item = t->item(r, 0);
    QTableWidgetItem* value_item = t->item(r, 2);
    if (!name_item || !value_item) break;
    const std::string name = name_item->text().toStdString();
    const std::string value = Digits(value_item->text()).toStdString();
    std::vector<Set> parts;
    // The first digit goes to the high part: "10110" becomes "1" and "0110". An empty value must
    // not come here, because substr(1) on an empty string throws; it takes the other branch and is
    // refused below.
    if (set_.hide_na && name == "rq44_bgvtrim" && !value.empty())
      parts = {{"rq44_bgvtrim_h", value.substr(0, 1)}, {"rq44_bgvtrim", value.substr(1)}};
    else
      parts = {{name, value}};
    for (const Set& s : parts) {
      std::string old;
      // The length of the model's present value serves as the field's width.
      m->GetFieldValue(p.reg, s.name, old, true);
      const bool bits_only = s.value.find_first_not_of("01") == std::string::npos;
      if (s.value.size() != old.size() || !bits_only || s.value.empty()) {
        const std::string what = "the value of field " + name + " must be " + std::to_string(old.size()) +
                                 " bits of 0 and 1, register " + p.group + " not written";
        ReportMessage(MSG_GUI, 8707, what.c_str());
        return;
      }
      sets.push_back(s);
    }
  }
  // Reached when all rows have passed, so a bad value in a later row leaves the model unchanged by
  // the earlier ones.
  for (const Set& s : sets) m->SetFieldValue(p.reg, s.name, s.value, true);
  if (!p.write_op.empty()) runOperation(p.write_op);
}

void GuiMfg::OnValueColumnDoubleClicked(QTableWidgetItem* item) {
  if (!item || item->column() != 2) return;
  QTableWidget* t = item->tableWidget();
  edit_ = new KV_LineEdit(t);
  const QString digits = Digits(item->text());
  // Blanks are not counted: "0101 1100" gives a width of 8.
  edit_width_ = static_cast<int>(digits.size());
  edit_->width = edit_width_;
  edit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(BitEditPattern(edit_width_)), edit_));
  // The text is set before the signals are connected. It already has the full width, so
  // OnCommonEditTextChanged() would otherwise commit it at once and close the editor.
  edit_->setText(digits);
  t->setCellWidget(item->row(), 2, edit_);
  connect(edit_, &QLineEdit::textChanged, this, &GuiMfg::OnCommonEditTextChanged, Qt::UniqueConnection);
  connect(edit_, &QLineEdit::editingFinished, this, &GuiMfg::OnCommonEditInputFinished, Qt::UniqueConnection);
  edit_->setFocus();
}

void GuiMfg::OnCommonEditTextChanged(QString text) {
  if (!edit_) return;
  const QString t = Digits(text);
  const int w = edit_width_;
  // While digits are missing, the text is only regrouped: at width 8, "01011" becomes "0101 1".
  // This setText() calls the slot once more, but the second call sets the same text, which emits
  // nothing, and the recursion ends.
  if (t.size() < w) {
    edit_->setText(w < 8 ? t : GroupBits(t));
    return;
  }
  KV_LineEdit* editor = edit_;
  // clearFocus() leads to focusOutEvent(), which sets the text and can emit editingFinished. With
  // signals blocked, neither comes back to the window, and the value is committed once, below.
  editor->blockSignals(true);
  editor->clearFocus();
  editor->setText(w < 8 ? t.left(w) : GroupBits(t.left(w)));
  editor->blockSignals(false);
  QTableWidget* table = currentPage();
  if (table && table->currentItem()) commitEdit(table, table->currentItem(), editor->text());
}

void GuiMfg::OnCommonEditInputFinished() {
  QTableWidget* table = currentPage();
  // After a commit edit_ is null, so an editingFinished that arrives late is ignored.
  if (!edit_ || !table || !table->currentItem()) return;
  commitEdit(table, table->currentItem(), edit_->text());
}

void GuiMfg::commitEdit(QTableWidget* table, QTableWidgetItem* item, const QString& text) {
  // Cleared first, since removing the widget can take the focus from it and emit its signals
  // again; the two editor slots return early when edit_ is null.
  edit_ = nullptr;
  table->removeCellWidget(item->row(), item->column());
  item->setText(text);
  // The value written to the device on Apply: a replay must write it too.
  if (gui::GuiCmdManager::isRecording() && !gui::GuiCmdManager::isRunningTclScript())
    gui::GuiCmdManager::recordLine(gui::composeRecordLine(QStringLiteral("set_lineedit_text"),
                                                          QStringLiteral("debug_bit_editor"),
                                                          {{QStringLiteral("-text"), text, gui::Enclosure::Quotes}}));
}

void GuiMfg::Exit() {
  WriteCfgRegVec(GetThreadInterp(), cable_);
  // close() leads to closeEvent(), which makes the same WriteCfgRegVec() call again.
  close();
}

// Covers closes that do not come from the Exit button, such as the one in the title bar.
void GuiMfg::closeEvent(QCloseEvent* event) {
  WriteCfgRegVec(GetThreadInterp(), cable_);
  event->accept();
}

}  // namespace dl_gui
