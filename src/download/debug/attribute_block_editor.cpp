/*
 * Shows the feature-row fields of a connected device in a two-column table, lets the user change
 * values and runs a Tcl command to program them. A refresh fills the device box, a read loads the
 * hardware row into a register object and builds the table from that object, and programming
 * copies the chosen values into a register object before the command runs. Programming is
 * therefore enabled only once the table has rows. Boxes placed by a read stay in their cells,
 * while an editor opened by a double click is temporary: its commit slot writes the text into the
 * table's current item and removes the widget.
 */
#include "download/debug/attribute_block_editor.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "commands/device/cable_list.h"
#include "commands/regbus/reg_operations.h"
#include "config/cfgreg/config_regs.h"
#include "download/guimfg/gui_mfg.h"
#include "gui/icons.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/interp.h"

namespace dl_gui {

namespace {

const cfg::RegType kFeatureRow = cfg::REG_FEATURE_ROW;
const char* const kMessageId = "attr_message";
// These texts are matched against the register object's value and written back as they stand, so
// each spelling must be one the object uses. The order only decides how the box lists them.
const QStringList kBootModes = {"ss", "sp", "mp", "mspix1", "mspix2", "mspix4"};
// Compared with the whole device text, not as prefixes.
const QStringList kTr6Parts = {"TR7L15CG256B", "TR7L45CG256B", "TR7L45CG256BH"};

cfg::ConfigReg* ReadModel(FeaturePath path, const QString& device) {
  if (path == FeaturePath::Tr6) return configRegTR6();
  if (path == FeaturePath::Tr7) return device.startsWith("TR7") ? static_cast<cfg::ConfigReg*>(configRegTR7())
                                                                : configRegTR8();
  return nullptr;
}

}  // namespace

QString AttributeEditorTitle(const QString& device) {
  if (device.startsWith("TR5") || device.startsWith("TOSK")) return "Attribute block editor for tosk series device";
  if (device.startsWith("TR6")) return "Attribute block editor for TR6 series device";
  if (device.startsWith("TR7")) return "Attribute block editor for TR7 series device";
  return {};
}

// Ignores case, so "TR6..." passes through the "tr6" prefix. The "No Hardware" entry matches no
// prefix, which keeps Read and Program off when no cable is found.
bool AttributeEditorEnabled(const QString& device) {
  for (const char* p : {"tosk_6", "tosk_3", "tr6", "tr7"})
    if (device.startsWith(QString::fromUtf8(p), Qt::CaseInsensitive)) return true;
  return false;
}

// Tests prefixes only, so TR7L15CG256B gives Tr7 here although AttributeProgramPath gives Tr6 for
// it.
FeaturePath AttributeReadPath(const QString& device) {
  if (device.startsWith("TR6")) return FeaturePath::Tr6;
  if (device.startsWith("TR7") || device.startsWith("TR8")) return FeaturePath::Tr7;
  return FeaturePath::None;
}

// The exact part list has to be tested before the "TR7" prefix, which would otherwise claim those
// parts. The match is on the full text, so a listed name with anything appended takes the Tr7
// path.
FeaturePath AttributeProgramPath(const QString& device) {
  if (device.startsWith("TR6") || kTr6Parts.contains(device)) return FeaturePath::Tr6;
  if (device.startsWith("TR7") || device.startsWith("TR8")) return FeaturePath::Tr7;
  return FeaturePath::None;
}

// Builds the command as separate words. A TR6 device on cable 2 gives program_featuretr -spd 6
// -cable 2; on the Tr7 path the chip name follows as the last word.
std::vector<std::string> ProgramFeatureWords(const QString& device, int cable) {
  std::vector<std::string> w = {"program_featuretr", "-spd", "6", "-cable", std::to_string(cable)};
  if (AttributeProgramPath(device) == FeaturePath::Tr7) {
    // The device's own register object holds the values chosen.
    w.insert(w.end(), {"-is_tr7", "-chip", device.toStdString()});
  }
  return w;
}

AttributeBlockEditor::AttributeBlockEditor(int cable, QWidget* parent)
    : gui::TclWidget(QStringLiteral("attribute_block_editor_window"), parent), cable_(cable) {
  // The fixed size also gives the width and height used to centre the window below.
  setFixedSize(660, 700);
  table_ = new gui::TclTableWidget(QStringLiteral("attr_table"), this);
  table_->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section{border: 0.5px solid lightGray}"));
  table_->horizontalHeader()->setStretchLastSection(true);
  refresh_ = new gui::TclPushButton(QStringLiteral("attr_refresh"), QIcon(QStringLiteral(":/img/refresh.png")),
                                    tr("Refresh"), this);
  refresh_->setIconSize(QSize(24, 24));
  device_ = new gui::TclComboBox(QStringLiteral("attr_device"), this);
  read_ = new gui::TclPushButton(QStringLiteral("attr_read"), tr("Read"), this);
  program_ = new gui::TclPushButton(QStringLiteral("attr_program"), tr("Program"), this);
  close_ = new gui::TclPushButton(QStringLiteral("attr_close"), tr("Close"), this);
  auto* row = new QHBoxLayout;
  row->addWidget(refresh_);
  row->addWidget(device_);
  row->addStretch();
  row->addWidget(read_);
  row->addStretch();
  row->addWidget(program_);
  row->addStretch();
  row->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(row);
  setWindowIcon(gui::getWindowIcon());

  connect(refresh_, &QPushButton::clicked, this, &AttributeBlockEditor::on_refresh_btn_clicked);
  connect(read_, &QPushButton::clicked, this, &AttributeBlockEditor::on_read_btn_clicked);
  connect(program_, &QPushButton::clicked, this, &AttributeBlockEditor::on_prog_btn_clicked);
  connect(close_, &QPushButton::clicked, this, &AttributeBlockEditor::on_close_btn_clicked);
  connect(device_, QOverload<const QString&>::of(&QComboBox::currentIndexChanged), this,
          &AttributeBlockEditor::OnDeviceChanged);
  connect(table_, &QTableWidget::itemDoubleClicked, this, &AttributeBlockEditor::OnValueColumnDoubleClicked);

  // Runs after the connections, so filling the device box already reaches OnDeviceChanged. The
  // title below needs the device text that this call selects.
  on_refresh_btn_clicked();
  setWindowTitle(AttributeEditorTitle(device_->currentText()));
  show();
  // Centres within the available area, which leaves out space reserved by the desktop. With 1920
  // free pixels from left 0, x is (1920 - 660) / 2 = 630.
  if (const QScreen* s = screen()) {
    const QRect a = s->availableGeometry();
    move(a.left() + (a.width() - width()) / 2, a.top() + (a.height() - height()) / 2);
  }
  // Nothing has been read yet, so there are no rows to program.
  program_->setEnabled(false);
}

AttributeBlockEditor::~AttributeBlockEditor() = default;

QTableWidget* AttributeBlockEditor::table() const { return table_; }
QComboBox* AttributeBlockEditor::deviceBox() const { return device_; }

// The item data is the entry's position in the cable list. An entry without data, such as "No
// Hardware", falls back to the cable passed to the constructor.
int AttributeBlockEditor::currentCable() const {
  const QVariant data = device_->currentData();
  return data.isValid() ? data.toInt() : cable_;
}

void AttributeBlockEditor::closeEvent(QCloseEvent* event) { event->accept(); }

void AttributeBlockEditor::on_close_btn_clicked() { close(); }

void AttributeBlockEditor::on_refresh_btn_clicked() {
  // Clearing the box and adding its first entry both change the current index, so OnDeviceChanged
  // runs during the refill. The button states are settled again once the list is complete.
  device_->clear();
  std::vector<std::string> list;
  GetCableList(list, GetThreadInterp(), nullptr);
  // The list index is stored as the cable number, so entries must keep the order GetCableList
  // returned.
  for (size_t i = 0; i < list.size(); ++i)
    device_->addItem(QIcon(), QString::fromStdString(list[i]), static_cast<int>(i));
  if (list.empty()) device_->addItem(QStringLiteral("No Hardware"));
  if (AttributeEditorEnabled(device_->currentText())) {
    read_->setEnabled(true);
  } else {
    read_->setEnabled(false);
    program_->setEnabled(false);
  }
}

void AttributeBlockEditor::OnDeviceChanged(QString current_dev) {
  const bool on = AttributeEditorEnabled(current_dev);
  read_->setEnabled(on);
  // Program writes the rows the table shows: with none read it would write
  // whatever the register object holds, which the user never saw.
  program_->setEnabled(on && table_->rowCount() > 0);
}

// Rows go from last to first so that the remaining indices stay valid. clear() also drops the
// header labels, which is why read() sets them afterwards; they need the two columns created here.
void AttributeBlockEditor::emptyTable() {
  for (int r = table_->rowCount() - 1; r >= 0; --r) table_->removeRow(r);
  table_->clear();
  table_->setColumnCount(2);
  table_->setColumnWidth(0, 200);
  table_->setColumnWidth(1, 30);
}

// Adds one row per shown field of the register object, which must already hold the values read
// from hardware. The tr6 flag wins over tr8, and with neither set the TR7 object is used. If there
// is no object or no field list, the table stays as it was.
void AttributeBlockEditor::fillRows(bool tr6, bool tr8) {
  cfg::ConfigReg* m = tr6 ? static_cast<cfg::ConfigReg*>(configRegTR6())
                          : (tr8 ? static_cast<cfg::ConfigReg*>(configRegTR8()) : configRegTR7());
  std::vector<std::string> names;
  if (!m || !m->GetFieldNames(kFeatureRow, names, false, true)) return;
  for (const std::string& name : names) {
    std::string value;
    m->GetFieldValue(kFeatureRow, name, value, false);
    // rfind with position 0 is a prefix test, so every field whose name starts with "na" is left
    // out, as is sync_word.
    if (name.rfind("na", 0) == 0 || name == "sync_word") continue;
    const int r = table_->rowCount();
    table_->insertRow(r);
    auto* n = new QTableWidgetItem(QString::fromStdString(name));
    n->setFlags(n->flags() & ~Qt::ItemIsEditable);
    table_->setItem(r, 0, n);
    table_->setItem(r, 1, new QTableWidgetItem(QString()));
    if (name == "boot_mode") {
      auto* box = new gui::TclComboBox(QStringLiteral("attr_boot_mode"), table_);
      box->addItems(kBootModes);
      // A value outside the list gives index -1, which leaves the box with nothing selected.
      box->setCurrentIndex(static_cast<int>(kBootModes.indexOf(QString::fromStdString(value))));
      table_->setCellWidget(r, 1, box);
    } else if (name == "hswapen") {
      auto* box = new gui::TclComboBox(QStringLiteral("attr_hswapen"), table_);
      box->addItems({"enable", "disable"});
      // "1" shows as enable and anything else as disable; programming maps the two texts back to
      // "1" and "0".
      box->setCurrentText(value == "1" ? "enable" : "disable");
      table_->setCellWidget(r, 1, box);
    }
  }
}

// The table is emptied before the hardware is read, so a failed read leaves no rows from an
// earlier one. The result says whether the device family has a read path, not whether the read
// worked: a failed TR6 read still returns true with an empty table.
bool AttributeBlockEditor::read() {
  const QString dev = device_->currentText();
  const int cable = currentCable();
  bool rows = false;
  if (dev.startsWith("TR6")) {
    emptyTable();
    if (TR6ReadFeatureRow(GetThreadInterp(), cable)) fillRows(true, false);
    rows = true;
  } else if (dev.startsWith("TR7") || dev.startsWith("TR8")) {
    emptyTable();
    if (TR7ReadFeatureRow(GetThreadInterp(), cable, "")) fillRows(false, dev.startsWith("TR8"));
    rows = true;
  }
  table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  return rows;
}

void AttributeBlockEditor::on_read_btn_clicked() {
  read_->setEnabled(false);
  read();
  // Decided by the row count and not by read()'s result, since that is true even when the hardware
  // read failed.
  program_->setEnabled(table_->rowCount() > 0);
  read_->setEnabled(true);
}

void AttributeBlockEditor::on_prog_btn_clicked() {
  const QString dev = device_->currentText();
  const FeaturePath path = AttributeProgramPath(dev);
  if (path != FeaturePath::None) {
    // The object chosen here must match the command's words: the Tr6 path uses the TR6 object even
    // for the listed TR7 parts, and the Tr7 path picks TR7 or TR8 by prefix.
    cfg::ConfigReg* m = path == FeaturePath::Tr6 ? static_cast<cfg::ConfigReg*>(configRegTR6())
                                                 : (dev.startsWith("TR7") ? static_cast<cfg::ConfigReg*>(configRegTR7())
                                                                          : configRegTR8());
    for (int r = 0; r < table_->rowCount(); ++r) {
      const QString name = table_->item(r, 0) ? table_->item(r, 0)->text().trimmed() : QString();
      // The choice is taken from the box in the cell, because the item beneath it was created
      // blank. Only boot_mode and hswapen are copied; other rows leave the object unchanged.
      auto* box = qobject_cast<QComboBox*>(table_->cellWidget(r, 1));
      const QString value = box ? box->currentText().trimmed() : QString();
      if (name == "boot_mode") {
        m->SetFieldValue(kFeatureRow, "boot_mode", value.toStdString(), false);
      } else if (name == "hswapen") {
        if (value == "disable") m->SetFieldValue(kFeatureRow, "hswapen", "0", true);
        else if (value == "enable") m->SetFieldValue(kFeatureRow, "hswapen", "1", true);
      }
    }
    // The values must be in the register object before this runs. A nonzero result means the
    // command failed and is reported to the user.
    if (EvalTclWords(ProgramFeatureWords(dev, currentCable())) != 0) {
      gui::TclMessageBox::critical(QString::fromUtf8(kMessageId), this, tr("CRITICAL"),
                                   path == FeaturePath::Tr6 ? tr("Program feature TR6 failed ...")
                                                            : tr("Program feature TR7 failed ..."));
    }
  }
  program_->setEnabled(true);
}

// Opens an editor suited to the cell's present text or field name; the name column is ignored. An
// enable or disable text is tested first, so it gets a two-way box whatever the field is called.
void AttributeBlockEditor::OnValueColumnDoubleClicked(QTableWidgetItem* item) {
  if (!item || item->column() != 1) return;
  const QString name = table_->item(item->row(), 0) ? table_->item(item->row(), 0)->text().trimmed() : QString();
  const QString value = item->text();
  auto place_box = [&](const QStringList& items, bool activated) {
    auto* box = new gui::TclComboBox(QStringLiteral("attr_choice"), table_);
    box->addItems(items);
    box->setCurrentIndex(static_cast<int>(items.indexOf(value)));
    table_->setCellWidget(item->row(), 1, box);
    // Connected after the index is set, so opening the box does not commit at once. activated also
    // fires when the user picks the entry already shown, while currentIndexChanged needs a
    // different one.
    if (activated)
      connect(box, QOverload<const QString&>::of(&QComboBox::activated), this,
              &AttributeBlockEditor::OnCommonComContextCommited, Qt::UniqueConnection);
    else
      connect(box, QOverload<const QString&>::of(&QComboBox::currentIndexChanged), this,
              &AttributeBlockEditor::OnCommonComContextCommited, Qt::UniqueConnection);
    return box;
  };
  if (value == "disable" || value == "enable") {
    enable_box_ = place_box({"disable", "enable"}, true);
  } else if (name == "boot_select") {
    list_box_ = place_box({"SFL", "SFL-MSPI", "MSPI", "SFL(CFM-UFM)"}, false);
  } else if (name == "por_delay") {
    list_box_ = place_box({"50ms", "5ms", "0.05ms"}, false);
  } else {
    edit_ = new KV_LineEdit(table_);
    QString digits = value.trimmed();
    digits.remove(' ');
    // The bit count comes from the present text without spaces and sets the width the edited value
    // must reach.
    digits_ = static_cast<int>(digits.size());
    edit_->width = digits_;
    // Leaves room for a space between groups of four: 16 bits give 16 + 4 - 1 = 19 characters. For
    // one to three bits the result is at most 2, so the plain bit count is used.
    const int n = digits_ + digits_ / 4 - 1;
    edit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0 1]{1,%1}").arg(n > 2 ? n : digits_)), edit_));
    // Set before the signals are connected, because this text already has the full width and would
    // be committed immediately.
    edit_->setText(digits);
    table_->setCellWidget(item->row(), 1, edit_);
    connect(edit_, &QLineEdit::textChanged, this, &AttributeBlockEditor::OnCommonEditTextChanged,
            Qt::UniqueConnection);
    connect(edit_, &QLineEdit::editingFinished, this, &AttributeBlockEditor::OnCommonEditInputFinished,
            Qt::UniqueConnection);
  }
}

// Writes to the table's current cell, not to a cell found from the sending box. The row and column
// are taken before the widget is removed, and the item beneath then shows the chosen text.
void AttributeBlockEditor::OnCommonComContextCommited(QString context) {
  const int r = table_->currentRow(), c = table_->currentColumn();
  if (r < 0 || c < 0) return;
  table_->removeCellWidget(r, c);
  if (QTableWidgetItem* it = table_->item(r, c)) it->setText(context);
}

// Runs on each edit and commits as soon as the bit count reaches digits_. For a 16-bit field, 15
// bits keep the editor open and the sixteenth closes it; extra bits are cut off on the right.
void AttributeBlockEditor::OnCommonEditTextChanged(QString txt) {
  if (!edit_) return;
  QString t = txt.trimmed();
  t.remove(' ');
  if (t.size() < digits_) {
    // setText signals again only if the text differs, so a narrow field that is already free of
    // spaces causes no further call.
    edit_->setText(digits_ >= 8 ? GroupBits(t) : t);
    return;
  }
  KV_LineEdit* e = edit_;
  // Losing focus would emit editingFinished and setText would emit textChanged. Either would enter
  // a commit slot while this one is still working, so both are held back.
  e->blockSignals(true);
  e->clearFocus();
  e->setText(digits_ >= 8 ? GroupBits(t.left(digits_)) : t.left(digits_));
  e->blockSignals(false);
  if (QTableWidgetItem* it = table_->currentItem()) {
    it->setText(e->text());
    // Cleared before the widget is removed, so a late signal from the editor finds no active edit
    // and returns.
    edit_ = nullptr;
    table_->removeCellWidget(it->row(), it->column());
  }
}

void AttributeBlockEditor::OnCommonEditInputFinished() {
  QTableWidgetItem* it = table_->currentItem();
  if (!edit_ || !it) return;
  // The text is saved and edit_ cleared before the removal, which can take focus from the editor
  // and signal again; the null check above stops that second pass.
  const QString text = edit_->text();
  edit_ = nullptr;
  table_->removeCellWidget(it->row(), it->column());
  it->setText(text);
}

// Commits the box in the current cell to its item and removes it. Column 0 and the first two rows
// are left alone, and a row of -1, meaning no current cell, exits by the same test.
void AttributeBlockEditor::CheckCellWidget() {
  const int r = table_->currentRow(), c = table_->currentColumn();
  if (c == 0 || r <= 1) return;
  if (auto* box = qobject_cast<QComboBox*>(table_->cellWidget(r, c))) {
    const QString text = box->currentText().trimmed();
    table_->removeCellWidget(r, c);
    if (QTableWidgetItem* it = table_->item(r, c)) it->setText(text);
  }
}

}  // namespace dl_gui
