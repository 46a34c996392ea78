// The settings window: a tree of page names beside a stack of pages, with
// OK, Save and Cancel.  A page that reports unsaved edits is marked " *" in
// the tree, with every item above it; Save is enabled while any item is
// marked.  Save stores every marked page (and every page without a tree
// item); when all of them stored, the marks are cleared and Save is
// disabled, and when one fails the saving stops there, "Save failed" is
// shown and the marks stay.  OK saves when Save is enabled, then closes;
// Cancel closes without saving.  When the settings database behind the
// pages cannot be used as it is (damaged, not a database, a folder, tables
// in another layout, read-only), a notice above the tree names the file and
// says what is wrong; a failed save says it too.
//
// Automation ids: the window "SettingsWindow", its buttons "OK", "Save" and
// "Cancel"; the tree view's object name is "SettingsTree", the page stack's
// "SettingsPages", the database notice's "SettingsDatabaseNotice".
#pragma once

#include <QMap>
#include <QModelIndex>

#include "gui/tcl_windows.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace gui {

class SettingsWindow : public TclWidget {
  Q_OBJECT
 public:
  explicit SettingsWindow(QWidget* parent = nullptr);

  // Adds a page to the stack with a tree item of that text, at the top or
  // under parent_item, and connects its change reports (a
  // SettingsBaseWidget's sigSettingsChanged).  Returns the item.
  QStandardItem* addPage(QWidget* page, const QString& text, QStandardItem* parent_item = nullptr);
  // An item without a page of its own, above pages; choosing it shows its
  // first page.
  QStandardItem* addGroup(const QString& text, QStandardItem* parent_item = nullptr);
  // A page in the stack with no tree item: saved on every Save.
  void addPageWithoutItem(QWidget* page);
  // Shows the page and selects its item.
  void showPage(QWidget* page);

  int markCount() const { return mark_count_; }
  QPushButton* saveButton() const { return save_button_; }
  QStackedWidget* pageStack() const { return pages_; }
  QTreeView* tree() const { return tree_; }
  // The page's tree item, or none.
  QStandardItem* itemOf(QWidget* page) const;

 signals:
  // A text editor page's sigGeneralSettingsChanged, passed on.
  void sigEditorGeneralSettingsChanged();

 protected slots:
  virtual void slotPreferTreeSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
  void slotSettingsChanged(QWidget* widget, bool changed);

 private slots:
  void slotOkButtonClicked();
  void slotSaveButtonClicked();
  void slotCancelButtonClicked();

 private:
  // Saves as Save does; true when every page stored.
  bool saveMarkedPages();
  void connectPage(QWidget* page);
  // Shows what is wrong with the settings database, when pages of the
  // settings stores are shown and something is.
  void showDatabaseNotice();
  // True when a page is one of a settings store (backed by the database).
  bool hasStorePages() const;
  void clearMarks();

  QTreeView* tree_;
  QStandardItemModel* model_;
  QStackedWidget* pages_;
  QPushButton* save_button_;
  QLabel* notice_;
  QMap<int, QStandardItem*> items_;
  int mark_count_ = 0;
};

}  // namespace gui
