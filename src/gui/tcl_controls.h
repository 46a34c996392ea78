// Tcl-scriptable controls.  Each takes its automation id first (it becomes
// the object name and the registry key), records the user's actions on it as
// automation lines (its record slots are connected in the constructor, to
// signals that only user input raises, so they run before any handler the
// owner connects later) and offers the invokable methods that playback
// calls.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>

#include "gui/gui_cmd_manager.h"

namespace gui {

class TclPushButton : public QPushButton {
  Q_OBJECT
 public:
  TclPushButton(const QString& id, const QString& text, QWidget* parent = nullptr);
  TclPushButton(const QString& id, const QIcon& icon, const QString& text, QWidget* parent = nullptr);
  TclPushButton(const QString& id, QWidget* parent = nullptr);
 public slots:
  void recordClick(bool checked);
  void recordPressed();
 public:
  Q_INVOKABLE void clickButton(ArgsHash args);
  Q_INVOKABLE void pressedButton(ArgsHash args);
  Q_INVOKABLE void getButtonText(ArgsHash args);
 private:
  void init(const QString& id);
};

class TclToolButton : public QToolButton {
  Q_OBJECT
 public:
  TclToolButton(const QString& id, QWidget* parent = nullptr);
 public slots:
  void recordClick(bool checked);
 public:
  Q_INVOKABLE void clickButton(ArgsHash args);
};

class TclRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  TclRadioButton(const QString& id, const QString& text, QWidget* parent = nullptr);
 public slots:
  void recordStateChanged(bool checked);
 public:
  Q_INVOKABLE void clickRadioButton(ArgsHash args);
  Q_INVOKABLE void getRadioButtonText(ArgsHash args);
};

class TclCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  TclCheckBox(const QString& id, const QString& text, QWidget* parent = nullptr);
  TclCheckBox(const QString& id, QWidget* parent = nullptr);
 public slots:
  void recordStateChanged(bool checked);
 public:
  Q_INVOKABLE void setCheckBoxState(ArgsHash args);
  Q_INVOKABLE void getCheckBoxState(ArgsHash args);
};

class TclGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  TclGroupBox(const QString& id, const QString& title, QWidget* parent = nullptr);
 public slots:
  void recordGroupBoxClicked(bool checked);
  // Recorded as send_custom_event with a context-menu event at `pos`.
  void recordShowCustomContextMenu(QPoint pos);
 public:
  Q_INVOKABLE void clickGroupBox(ArgsHash args);
  Q_INVOKABLE void getGroupBoxTitle(ArgsHash args);
};

class TclLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  TclLineEdit(const QString& id, const QString& text, QWidget* parent = nullptr);
  TclLineEdit(const QString& id, QWidget* parent = nullptr);
  void setEditEnabled(bool on);
 signals:
  void sigEnableStateChanged(bool is_enable);
 public slots:
  void recordEdit();
 public:
  Q_INVOKABLE void setLineEditText(ArgsHash args);
  Q_INVOKABLE void getLineEditText(ArgsHash args);
 private:
  void init(const QString& id);
  bool edited_ = false;  // typed since the last recorded line
};

class TclComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TclComboBox(const QString& id, QWidget* parent = nullptr);
  virtual void applyValue(const QString& value);
 public slots:
  void recordValueChange(QString new_value);
 public:
  Q_INVOKABLE void setCombCurValue(ArgsHash args);
  Q_INVOKABLE void getCombCurValue(ArgsHash args);
  Q_INVOKABLE void getCombAllValues(ArgsHash args);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showPopup() override;
  // Records the user's choice of `value`: set_comb_value with the box's id.
  virtual void recordChoice(const QString& value);

 private:
  void watchList();
  // A choice of the user is recorded as the index changes, before the
  // slots that follow it run (a question one of them asks is recorded
  // after the choice that raised it); the activation after it adds nothing.
  void recordUserIndexChange(int index);
  int user_input_ = 0;
  bool recorded_in_input_ = false;
};

class TclAction : public QAction {
  Q_OBJECT
 public:
  TclAction(const QString& id, const QString& text, QObject* parent = nullptr);
  TclAction(const QString& id, const QIcon& icon, const QString& text, QObject* parent = nullptr);
 public slots:
  void recordTriggered(bool checked);
 public:
  Q_INVOKABLE void triggerAction(ArgsHash args);
};

class TclMenu : public QMenu {
  Q_OBJECT
 public:
  TclMenu(const QString& id, QWidget* parent = nullptr);
  // The menu's exec; during playback the menu is not shown and the script
  // goes on until one of its entries is triggered, for up to 5 s, the
  // active action then being the answer.
  static QAction* execMenu(TclMenu* menu, const QPoint& pos, QAction* at = nullptr);
 public slots:
  void recordShowUp();
  void slotFinished();
 public:
  Q_INVOKABLE void getActionCount(ArgsHash args);
  Q_INVOKABLE void getActionNames(ArgsHash args);
  QString actionNames(bool show_enable, bool show_check) const;
 private:
  bool stop_loop_ = false;
};

class TclTableWidget : public QTableWidget {
  Q_OBJECT
 public:
  TclTableWidget(const QString& id, int rows, int columns, QWidget* parent = nullptr);
  TclTableWidget(const QString& id, QWidget* parent = nullptr);
  // The item at "-index" ("row|column") whose text matches `wanted`.
  QTableWidgetItem* findItem(const QString& wanted, const QStringList& index) const;
 public slots:
  void recordClickTable(QTableWidgetItem* item);
  void recordDoubleClickTable(QTableWidgetItem* item);
  void recordShowCustomContextMenu(QPoint pos);
  void recordSelectNode();
 public:
  Q_INVOKABLE void clickTable(ArgsHash args);
  Q_INVOKABLE void doubleClickTable(ArgsHash args);
  Q_INVOKABLE void showTableCustomMenu(ArgsHash args);
  Q_INVOKABLE void getTableVisibleInfo(ArgsHash args);
  Q_INVOKABLE void selectSpecifiedNodes(ArgsHash args);
 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
 private:
  void init(const QString& id);
  QTableWidgetItem* foundItem(const ArgsHash& args);
};

// Items are named by text and row.  Recorded names carry the text as the
// item shows it (a path reduced to its file name, line breaks kept, written
// as one physical line); a selection the user changes by mouse or key is
// recorded once the action ends, after its click.
class TclListWidget : public QListWidget {
  Q_OBJECT
 public:
  TclListWidget(const QString& id, QWidget* parent = nullptr);
 private slots:
  void recordClickList(QListWidgetItem* item);
  void recordDoubleClickList(QListWidgetItem* item);
  void recordShowCustomContextMenu(QPoint pos);
  void recordSelectNode();
 public:
  Q_INVOKABLE void clickList(ArgsHash args);
  Q_INVOKABLE void doubleClickList(ArgsHash args);
  Q_INVOKABLE void showListCustomMenu(ArgsHash args);
  Q_INVOKABLE void selectSpecifiedNodes(ArgsHash args);
 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
 private:
  QListWidgetItem* lookUp(const QString& text, const QString& row) const;
  QListWidgetItem* clickedItem(const ArgsHash& args);
  void makeCurrent(QListWidgetItem* item);
};

class TclProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  TclProgressBar(const QString& id, QWidget* parent = nullptr);
  Q_INVOKABLE void getProgressBarValue(ArgsHash args);
};

}  // namespace gui
