// The register debug window (title "Download Debug"): the configuration
// registers of the device on the download window's cable, read and written
// field by field through the family's register routine.  A group list on
// the left chooses the page (one table per register: "Name", "Value/read",
// "Value/write"); the "read"/"write" radios choose the mode; "Apply" runs
// the page's operation; "Exit" (and any close) ends register access on the
// cable (WriteCfgRegVec).
//
// A read whose routine fails leaves the read column empty.  A write whose
// value has not the field's width or holds other characters than 0 and 1
// sends nothing and reports GUI-8707 "Programing failed: %s" naming the
// field.
//
// Object names: window "download_debug"; radios "debug_read",
// "debug_write"; buttons "debug_apply", "debug_exit"; group list
// "debug_groups"; group boxes "debug_mode_box", "debug_register_box"; the
// page tables "0", "1", ...; the bit editor "debug_bit_editor".
#pragma once

#include <QLineEdit>
#include <QModelIndex>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "download/guimfg/gui_mfg_pages.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_windows.h"

class OperateRegTable;
class QStackedLayout;
class QTableWidget;
class QTableWidgetItem;
struct ChainInfo;

namespace cfg {
class ConfigReg;
}

namespace gui {
class TclListWidget;
class TclPushButton;
class TclRadioButton;
}  // namespace gui

namespace dl_gui {

// Bit text in groups of four from the left, one blank between groups.
QString GroupBits(const QString& bits);
// The display form: as it is below 8 characters, else GroupBits.
QString DisplayBits(const QString& bits);
// What the bit editor holds when it loses the focus: the first `width`
// digits, or the digits padded with at most 32 zeros, in display form.
QString NormalizeBitEdit(const QString& text, int width);
// The validator pattern of a bit editor of `width` digits.
QString BitEditPattern(int width);

// The bit editor of a write cell ("debug_bit_editor").  Its value is
// recorded once, by the window, when it goes into the cell: a played
// set_lineedit_text fills it as typing does, and a value of the field's
// width goes into the cell.
class KV_LineEdit : public gui::TclLineEdit {
  Q_OBJECT
 public:
  explicit KV_LineEdit(QWidget* parent = nullptr);
  int width = 0;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
};

class GuiMfg : public gui::TclDialog {
  Q_OBJECT

 public:
  GuiMfg(int transparent, const QString& device, const ChainInfo* context, int cable, QWidget* parent = nullptr);
  ~GuiMfg() override;

  const PageSet& pageSet() const { return set_; }
  int pageCount() const;
  QTableWidget* page(int index) const;
  QTableWidget* currentPage() const;
  gui::TclListWidget* groupList() const { return list_; }
  KV_LineEdit* bitEditor() const { return edit_; }

 private slots:
  void ReadMode();
  void WriteMode();
  void ListIndexChanged(int row);
  void Tr6Apply() { apply(); }
  void VarkelApply() { apply(); }
  void Tr7Apply() { apply(); }
  void Tr7_4030Apply() { apply(); }
  void Nw2Apply() { apply(); }
  void Mz5Apply() { apply(); }
  void generalApply() { apply(); }
  void Exit();
  void ItemClick(QModelIndex) {}
  void On_ToskFlashCfg_IndexChanged(int) {}
  void EraseMode() {}
  void OnValueColumnDoubleClicked(QTableWidgetItem* item);
  void OnCommonEditTextChanged(QString text);
  void OnCommonEditInputFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildPages();
  QTableWidget* buildTable(const RegPage& page, int index);
  void initLayout();
  void initConnections();
  void apply();
  // The editor's value goes into the cell under it, and the editor away;
  // the value typed by the user is recorded.
  void commitEdit(QTableWidget* table, QTableWidgetItem* item, const QString& text);
  void readApply(int index);
  void writeApply(int index);
  bool runOperation(const std::string& op);
  cfg::ConfigReg* model() const;
  QString fieldText(cfg::RegType reg, const std::string& name) const;

  int transparent_;
  std::string device_;
  int cable_;
  gui::TclRadioButton* read_ = nullptr;
  gui::TclRadioButton* write_ = nullptr;
  gui::TclPushButton* apply_ = nullptr;
  gui::TclPushButton* exit_ = nullptr;
  gui::TclListWidget* list_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QWidget* stack_host_ = nullptr;
  KV_LineEdit* edit_ = nullptr;
  int edit_width_ = 0;
  const ChainInfo* context_;
  ChipType chip_;
  std::unique_ptr<OperateRegTable> table_;
  PageSet set_;
};

}  // namespace dl_gui
