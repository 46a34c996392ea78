// Smaller pieces of the main windows: a status-bar label that falls back to
// "Ready", a count-down question dialog, filter line edits with their column
// chooser, a line edit that marks known texts and the encoding chooser.
#pragma once

#include <QActionGroup>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRegExp>
#include <QStringList>
#include <QTimer>

#include "gui/tcl_controls.h"
#include "gui/tcl_windows.h"

class QAction;
class QCheckBox;
class QPushButton;

namespace gui {

class TclListWidget;

class StatusBarLabel : public QLabel {
  Q_OBJECT
 public:
  explicit StatusBarLabel(QWidget* parent = nullptr);
  // Shows the text; after msec (when above 0) the label goes back to
  // "Ready" when ready_after is set.
  void showTimedText(const QString& text, int msec, bool ready_after = true);
  QTimer* timer() { return &timer_; }
 public slots:
  void OnTimerOut();

 private:
  QTimer timer_;
  bool ready_after_ = false;
};

class SelectableDialog : public TclDialog {
  Q_OBJECT
 public:
  // The OK button clicks itself after `seconds` (0: no count-down).
  SelectableDialog(const QString& id, const QString& text, const QString& check_text, int seconds,
                   QWidget* parent = nullptr);
  QCheckBox* checkBox() const { return check_; }
  QPushButton* okButton() const { return ok_; }
  int restTime() const { return rest_; }
  bool timerRunning() const { return timer_.isActive(); }
 signals:
  void sigResult(bool accepted, bool checked);
 public slots:
  void okClicked();
  void cancelClicked();
  void calculateRestTime();

 protected:
  void reject() override;

 private:
  void finish(bool accepted);
  QCheckBox* check_;
  QPushButton* ok_;
  QTimer timer_;
  int rest_;
  bool answered_ = false;
};

// A search field; what the user types in it is recorded like any field's
// text (its id is its object name).
class FilterLineEdit : public TclLineEdit {
  Q_OBJECT
 public:
  explicit FilterLineEdit(QWidget* parent = nullptr);
  // The groups' actions carry an int as data: Qt::CaseSensitivity,
  // QRegExp::PatternSyntax and the column.
  QActionGroup* caseGroup() const { return case_group_; }
  QActionGroup* syntaxGroup() const { return syntax_group_; }
  QActionGroup* columnGroup() const { return column_group_; }
  // A checkable action with that data in the group.
  static QAction* addGroupAction(QActionGroup* group, const QString& text, int data);
  void changeCheckedActOfSpecificGroup(QActionGroup* group, int value);
  void setSearchPolicy(int case_sensitivity, int syntax, int column);
 signals:
  void sigFilterRegExp(const QRegExp& exp, int column);
 public slots:
  void slotSearch();
  void slotSearchPolicyChanged();

 private:
  QActionGroup* case_group_;
  QActionGroup* syntax_group_;
  QActionGroup* column_group_;
};

class MultiColumnFilterLineEdit : public FilterLineEdit {
  Q_OBJECT
 public:
  explicit MultiColumnFilterLineEdit(QWidget* parent = nullptr);
  QActionGroup* columnsGroup() const { return columns_; }
  QAction* allAction() const { return all_; }
  // The chooser the last slotShowFilterChooseDialog opened, while open.
  QDialog* chooser() const { return chooser_; }
 public slots:
  void slotAllActionTriggered(bool checked);
  void slotUpdateAllActionState();
  void slotShowFilterChooseDialog();

 private:
  QActionGroup* columns_;
  QAction* all_;
  QPointer<QDialog> chooser_;
};

class FilterChooserDialog : public TclDialog {
  Q_OBJECT
 public:
  FilterChooserDialog(const QList<QAction*>& actions, QWidget* parent = nullptr);
  TclListWidget* list() const { return list_; }
 signals:
  void sigCheckedColumns(const QMap<int, bool>& columns);
 private slots:
  void onOk();

 private:
  TclListWidget* list_;
};

class StepLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  StepLineEdit(const QStringList& steps, QWidget* parent = nullptr);
 public slots:
  void slotTextChanged(const QString& text);

 private:
  QStringList steps_;
};

class KV_Encoding : public TclDialog {
  Q_OBJECT
 public:
  KV_Encoding(const QStringList& encodings, QWidget* parent = nullptr);
  TclListWidget* list() const { return list_; }
 signals:
  void sigEncodingType(const QString& encoding);
 public slots:
  void onCommitClicked();
  void onCancelClicked();

 private:
  TclListWidget* list_;
};

}  // namespace gui
