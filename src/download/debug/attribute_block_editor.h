// The attribute block editor: the FEATURE_ROW (boot mode and IO state
// during configuration) of TR6, TR7 and TR8 devices, read into the family's
// register object and programmed with `program_featuretr` on the cable of
// the chosen device entry.  The TR6 path (TR6 parts and TR7L15CG256B,
// TR7L45CG256B, TR7L45CG256BH) programs "-spd 6 -cable N"; the TR7/TR8
// path adds "-is_tr7 -chip <device>" so that the values chosen in the TR7
// or TR8 object are the ones programmed.
//
// Object names: window "attribute_block_editor_window"; table
// "attr_table"; buttons "attr_refresh", "attr_read", "attr_program",
// "attr_close"; device box "attr_device"; value boxes "attr_hswapen",
// "attr_boot_mode" (placed by a read), "attr_choice" (by a double click);
// bit editor "debug_bit_editor"; message boxes "attr_message".
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "gui/tcl_windows.h"

class QTableWidget;
class QTableWidgetItem;
class QComboBox;

namespace gui {
class TclComboBox;
class TclPushButton;
class TclTableWidget;
}  // namespace gui

namespace dl_gui {

class KV_LineEdit;

// The prefix rules of device texts.
QString AttributeEditorTitle(const QString& device);
bool AttributeEditorEnabled(const QString& device);
enum class FeaturePath { None, Tr6, Tr7 };
FeaturePath AttributeReadPath(const QString& device);     // "TR6" / "TR7" or "TR8" (case matters)
FeaturePath AttributeProgramPath(const QString& device);  // the three TR7 parts take the TR6 path
// The words of the programming command for a device text and cable.
std::vector<std::string> ProgramFeatureWords(const QString& device, int cable);

class AttributeBlockEditor : public gui::TclWidget {
  Q_OBJECT

 public:
  explicit AttributeBlockEditor(int cable, QWidget* parent = nullptr);
  ~AttributeBlockEditor() override;

  QTableWidget* table() const;
  QComboBox* deviceBox() const;
  // The cable of the chosen entry (its item data; 0 without one).
  int currentCable() const;

 public slots:
  void on_refresh_btn_clicked();
  void on_read_btn_clicked();
  void on_prog_btn_clicked();
  void on_close_btn_clicked();
  void OnValueColumnDoubleClicked(QTableWidgetItem* item);
  void OnCommonEditTextChanged(QString txt);
  void OnCommonEditInputFinished();
  bool EraseFlashATTR() { return true; }
  void OnCommonComContextCommited(QString context);
  void CheckCellWidget();
  void OnDeviceChanged(QString current_dev);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void emptyTable();
  void fillRows(bool tr6, bool tr8);
  bool read();

  gui::TclTableWidget* table_ = nullptr;
  gui::TclPushButton* read_ = nullptr;
  gui::TclPushButton* program_ = nullptr;
  gui::TclPushButton* close_ = nullptr;
  gui::TclPushButton* refresh_ = nullptr;
  gui::TclComboBox* device_ = nullptr;
  QComboBox* enable_box_ = nullptr;
  QComboBox* list_box_ = nullptr;
  KV_LineEdit* edit_ = nullptr;
  int digits_ = 0;
  int cable_;
};

}  // namespace dl_gui
