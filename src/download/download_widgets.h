// Small widgets of the download window: the scriptable cell boxes, the
// hex spin box and the address editor of the start-address cell, the
// dual-boot file boxes, the device property panel and a widget base that
// keeps its geometry in settings.ini.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>

#include "gui/small_widgets.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_values.h"

class QCheckBox;
class QMainWindow;
class QRegExpValidator;
class QTableWidget;

namespace dl_gui {

// The mode box of the parameter table (automation id "mode_box").
class ComboBox : public gui::TclComboBox {
  Q_OBJECT
 public:
  explicit ComboBox(const QString& id, QWidget* parent = nullptr) : gui::TclComboBox(id, parent) {}
};

// The scriptable cable/device box (automation id "device_box"): items
// "<cable>:<device>", the cable index as item data.
class DeviceBox : public gui::DeviceCBox {
  Q_OBJECT
 public:
  explicit DeviceBox(const QString& id, QWidget* parent = nullptr);
  Q_INVOKABLE void setCombCurValue(ArgsHash args);
  Q_INVOKABLE void getCombCurValue(ArgsHash args);
  Q_INVOKABLE void getCombAllValues(ArgsHash args);
 public slots:
  void recordValueChange(QString new_value);
};

// A scriptable spin box (its edits are recorded, by value) that shows its
// value in hexadecimal.
class HexSpinBox : public gui::TclSpinBox {
  Q_OBJECT
 public:
  HexSpinBox(const QString& suffix, int digits, QWidget* parent = nullptr, bool fixed_width = false);
  ~HexSpinBox() override;
  void setDigits(int digits);
  int digits() const { return digits_; }
  QValidator::State validate(QString& text, int& pos) const override;
  int valueFromText(const QString& text) const override;
  QString textFromValue(int value) const override;

 private:
  int min_digits_ = 6;
  QRegExpValidator* validator_ = nullptr;
  int digits_ = 6;
  bool fixed_width_ = false;
};

// {digits, suffix kind (3 "000", 4 "0000"), first address in hex}.
void configureHexSpinBox(const QStringList& list, QSpinBox* box);

class KV_LineEdit2 : public gui::TclLineEdit {
  Q_OBJECT
 public:
  KV_LineEdit2(const QString& id, int digits, QWidget* parent = nullptr);
  int digits() const { return digits_; }
 public slots:
  void On_StartAddrEdited(QString str);

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  int digits_;
};

// The editable file box of the dual-boot cells; a choice becomes its tool
// tip and goes to the window's EnabledRunAction(QString).
class DualBootCombox : public gui::TclComboBox {
  Q_OBJECT
 public:
  DualBootCombox(const QString& id, QMainWindow* window);
 public slots:
  void SetToolTips(QString txt);
};

// The property panel of the Set action, kept in "gui-download-properties".
class DeviceProperty : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceProperty(const QString& title_text, QWidget* parent = nullptr);
  QString projectFile() const { return project_file_; }
  QString usedPort() const { return used_port_; }
  bool autoGenerate() const { return auto_gen_; }
 signals:
  void OK();
 public slots:
  void Default();
  void Apply();
  void Cancel();
  void Browse();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void savePropertySettings();
  QTableWidget* table_;
  QLineEdit* project_field_;
  QComboBox* port_box_;
  QCheckBox* generate_box_;
  QString project_file_;
  QString used_port_;
  bool auto_gen_ = false;
};

// A top-level widget whose size and position live in the settings section
// of its name.
class KVWidget : public QWidget {
  Q_OBJECT
 public:
  explicit KVWidget(const QString& name, QWidget* parent = nullptr);
  virtual void saveGeometrySettings();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QString name_;
};

// False (with the "illegal characters" warning) for a path holding one of
// < > " | ? *.
bool isValidFilePath(const QString& path);

}  // namespace dl_gui
