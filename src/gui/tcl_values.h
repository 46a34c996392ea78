// Tcl-scriptable value controls: spin boxes, the font combo box, the tab
// widget, the text edit and the toggle switch.  Each takes its automation id
// first (it becomes the object name and the registry key) and its parent.
// The record slot of each is wired in the constructor to a signal that only
// the user raises (spin boxes: editingFinished after typing or stepping; the
// font box: textActivated; the tab widget: tabBarClicked and arrow keys on
// its bar; the text edit: typed keys, recorded when the edit loses focus or
// its window closes); the invokable methods are what playback calls.
//
// Numbers in lines and answers: integers in decimal, floating-point values
// with six significant digits ('g', 6).
#pragma once

#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

#include "gui/gui_cmd_manager.h"

namespace gui {

class TclSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  TclSpinBox(const QString& id, QWidget* parent = nullptr);
 private slots:
  void recordValueChange();
 public:
  // "-value" parsed as a decimal integer: the value is set (within the
  // range) and editingFinished emitted; text that does not parse, a missing
  // option or a disabled box: nothing.
  Q_INVOKABLE void setCurrentValue(ArgsHash args);
  Q_INVOKABLE void getCurrentValue(ArgsHash args);
  Q_INVOKABLE void getMaxValue(ArgsHash args);
  Q_INVOKABLE void setMaxValue(ArgsHash args);
  Q_INVOKABLE void getMinValue(ArgsHash args);
  Q_INVOKABLE void setMinValue(ArgsHash args);
 protected:
  void stepBy(int steps) override;
 private:
  bool edited_ = false;  // typed or stepped since the last recorded line
};

class TclDoubleSpinBox : public QDoubleSpinBox {
  Q_OBJECT
 public:
  TclDoubleSpinBox(const QString& id, QWidget* parent = nullptr);
 private slots:
  void recordValueChange();
 public:
  // As the integer box, parsed with toDouble; no signal of its own.
  Q_INVOKABLE void setDbSpinBoxCurrentValue(ArgsHash args);
  Q_INVOKABLE void getDbSpinBoxCurrentValue(ArgsHash args);
  Q_INVOKABLE void setDbSpinBoxMaxValue(ArgsHash args);
  Q_INVOKABLE void getDbSpinBoxMaxValue(ArgsHash args);
  Q_INVOKABLE void setDbSpinBoxMinValue(ArgsHash args);
  Q_INVOKABLE void getDbSpinBoxMinValue(ArgsHash args);
 protected:
  void stepBy(int steps) override;
 private:
  bool edited_ = false;
};

// "get_comb_value" and "get_comb_candidates" name methods this box does not
// have, so they fail on it; its own getters are reached by name only.
class TclFontComboBox : public QFontComboBox {
  Q_OBJECT
 public:
  TclFontComboBox(const QString& id, QWidget* parent = nullptr);
 private slots:
  void recordFontChange(QString new_font);
 public:
  // Shows the popup for 100 ms, sets the current text, hides the popup.
  Q_INVOKABLE void setCombCurValue(ArgsHash args);
  Q_INVOKABLE void getCombCurFont(ArgsHash args);
  Q_INVOKABLE void getCombAllFonts(ArgsHash args);
};

class TclTabWidget : public QTabWidget {
  Q_OBJECT
 public:
  TclTabWidget(const QString& id, QWidget* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;
 private slots:
  void recordTabChanged(int index);
 public:
  // Every enabled tab whose text equals "-value" becomes current in turn.
  Q_INVOKABLE void setCurrentTab(ArgsHash args);
  // "{text[:["enabled"]]}"; "-enable" asks for the state.
  Q_INVOKABLE void getCurrentTab(ArgsHash args);
  Q_INVOKABLE void getAllTabNames(ArgsHash args);
 private:
  bool key_on_bar_ = false;  // a key of the user is being handled by the bar
};

class TclTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  TclTextEdit(const QString& id, QWidget* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;
 public slots:
  // Records "set_textedit_text" with the whole plain text (one line).
  void recordEdit();
 public:
  Q_INVOKABLE void setTextEditText(ArgsHash args);
 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void showEvent(QShowEvent* e) override;
 private:
  void flush();
  int typing_ = 0;        // inside a key or input-method event of the user
  bool typed_ = false;    // the text changed by typing since the last line
  QPointer<QWidget> watched_window_;
};

// A toggle switch: a rounded track with a knob that a left press flips.
// It reports each flip by Clicked with the new state.
class TclToggleWidget : public QWidget {
  Q_OBJECT
 public:
  TclToggleWidget(const QString& id, QWidget* parent = nullptr);
  bool isChecked() const { return checked_; }
  void setChecked(bool on);
  QSize sizeHint() const override;
 signals:
  void Clicked(bool bl);
 public:
  // A left-button press at (0, 0), handed straight to mousePressEvent.
  Q_INVOKABLE void clickToggleSwitchWidget(ArgsHash args);
 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
 private:
  bool checked_ = false;
};

}  // namespace gui
