// The shortcut page of the settings window.
//
// It shows one schema as a tree of actions, copies and deletes schemas,
// collects new key sequences in a table of pending changes (one row per
// action: its command path and a key field), marks in red a pending
// sequence that another action of the schema already uses and can filter
// the tree to the actions that use it.  "Default Shortcuts" is read-only
// here.  save() writes the pending rows into the schema in one transaction,
// empties the table, makes that schema the active one and gives the
// registered actions its shortcuts; isChanged() is true while pending rows
// exist.
//
// Automation ids of the page's controls:
//   SchemaCombo       the schema names
//   CopySchema        copy the shown schema (asks "Copy schema")
//   DeleteSchema      delete the shown schema
//   SearchShortcuts   the search action's button (shows the search bar)
//   ShortcutsTree     the tree of the shown schema
//   ModifyShortcut    adds the selected action to the pending table
//   ShortcutsTable    the pending table; key fields "<row>_shorcutLine"
//   RemoveShortcut    removes the selected pending rows
//   ShowConflicts     the conflict indicator (shows the actions that use
//                     the sequence)
// Message boxes: "ThemeChangeWarning", "Save failed".
#pragma once

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QString>

#include "gui/settings_base.h"
#include "gui/shortcuts_manager.h"
#include "gui/shortcuts_tree.h"
#include "gui/tcl_controls.h"

namespace gui {

class FilterLineEdit;

class ShortcutsTableWidget : public TclTableWidget {
  Q_OBJECT
 public:
  using TclTableWidget::TclTableWidget;
};

class ShortCutsWidget : public SettingsBaseWidget {
  Q_OBJECT
 public:
  explicit ShortCutsWidget(QWidget* parent = nullptr);

  // Writes the pending rows into the schema (empty: the shown one).
  bool save(const QString& name) override;
  bool isChanged() override;
  // Refills the schema box and shows its current schema.
  void reload() override;

  void checkConflicts();
  void refreshSchemaCombo(const QString& select);
  void loadSchema(const QString& schema);

  const QString& currentSchema() const { return current_schema_; }
  ShortcutsManager* store() const { return store_; }
  QComboBox* schemaBox() const { return schema_box_; }
  QPushButton* copyButton() const { return copy_button_; }
  QPushButton* deleteButton() const { return delete_button_; }
  QPushButton* modifyButton() const { return modify_button_; }
  QPushButton* removeButton() const { return remove_button_; }
  QWidget* conflictIndicator() const { return conflict_indicator_; }
  QWidget* searchBar() const { return search_bar_; }
  QAction* searchAction() const { return search_action_; }
  FilterLineEdit* filterField() const { return filter_field_; }
  ShortcutsTreeView* tree() const { return tree_; }
  ShortcutsTableWidget* pendingTable() const { return pending_table_; }

 private slots:
  void slotSchemaChanged(QString schema);
  void slotCopySchemaButtonClicked();
  void slotDeleteSchemaButtonClicked();
  void slotSearchActTriggred();
  void slotShortcutsTreeSelectionChange();
  void slotModifiedTableSelectionChange();
  void slotModifySelectedShortcut();
  void slotRemoveShortcutClicked();
  void slotShowConflicts();

 private:
  void dropPendingRows();

  ShortcutsManager* store_;
  QComboBox* schema_box_;
  QPushButton* copy_button_;
  QPushButton* delete_button_;
  QAction* search_action_;
  QWidget* search_bar_;
  FilterLineEdit* filter_field_;
  ShortcutsTreeView* tree_;
  ShortcutsTableWidget* pending_table_;
  QPushButton* modify_button_;
  QPushButton* remove_button_;
  QWidget* conflict_indicator_;
  QString current_schema_;
};

}  // namespace gui
