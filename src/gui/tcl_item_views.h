// Scriptable item views: each is its Qt view plus record slots (the user's
// clicks, context-menu requests and selections by mouse or key, recorded as
// the automation lines that repeat them) and the playback methods that the
// automation command words reach.  Each takes its automation id first; it
// becomes the object name and the registry key.
//
// TclTreeView drives a QTreeView through its model: nodes are named by node
// paths ("text|row|column" segments joined by "+", top level first), clicks
// and double clicks find the node and emit the view's own signals, the
// context menu opens at a point, a selection is replaced by a list of paths,
// and the visible tree is dumped into a text file.
//
// TclTreeWidget drives a QTreeWidget the same way through its items; clicks
// report the item signals, and only for a fully matched path.
//
// TclTableView and TclListView drive their views through the model: a cell
// is named by its text and "row|column", a list item by its text and row.
#pragma once

#include <QListView>
#include <QModelIndex>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include "gui/gui_cmd_manager.h"

namespace gui {

class TclTreeView : public QTreeView {
  Q_OBJECT
 public:
  // The id becomes the object name and the automation registry key.
  explicit TclTreeView(const QString& id, QWidget* parent = nullptr);

  // The node path of an index as recorded lines name it.
  QString nodePath(const QModelIndex& index) const;
  // Looks a node path up; `result` is the last index looked up (see the
  // click rules), invalid when none.  True when every segment matched.
  bool findNode(const QString& path, QModelIndex* result) const;

 private slots:
  void recordCickTree(QModelIndex index);
  void recordDoubleClickedTree(QModelIndex index);
  void recordShowCustomContextMenu(QPoint pos);
  void recordSelectNode();

 public:
  Q_INVOKABLE void clickTree(ArgsHash args);
  Q_INVOKABLE void doubleClickTree(ArgsHash args);
  Q_INVOKABLE void showTreeCustomMenu(ArgsHash args);
  Q_INVOKABLE void getTreeVisibleInfo(ArgsHash args);
  Q_INVOKABLE void selectSpecifiedNodes(ArgsHash args);

 private:
  void recordClick(const QString& command, const QModelIndex& index);
  QModelIndex clickedIndex(const ArgsHash& args);
};

class TclTreeWidget : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TclTreeWidget(const QString& id, QWidget* parent = nullptr);

  // The node path of an item at a column (the column's text for the item,
  // column 0 for its ancestors).
  QString nodePath(const QTreeWidgetItem* item, int column) const;
  // The item of a node path and the column of its last segment; null when
  // any segment fails.
  QTreeWidgetItem* findNode(const QString& path, int* column) const;

 private slots:
  void recordClickTree(QTreeWidgetItem* item, int column);
  void recordDoubleClickTree(QTreeWidgetItem* item, int column);
  void recordShowCustomContextMenu(QPoint pos);
  void recordSelectNode();

 public:
  Q_INVOKABLE void clickTree(ArgsHash args);
  Q_INVOKABLE void doubleClickTree(ArgsHash args);
  Q_INVOKABLE void showTreeCustomMenu(ArgsHash args);
  Q_INVOKABLE void getTreeSelectedNodes(ArgsHash args);
  Q_INVOKABLE void getTreeVisibleInfo(ArgsHash args);
  Q_INVOKABLE void selectSpecifiedNodes(ArgsHash args);

 private:
  void recordClick(const QString& command, QTreeWidgetItem* item, int column);
  QTreeWidgetItem* clickedItem(const ArgsHash& args, int* column);
};

class TclTableView : public QTableView {
  Q_OBJECT
 public:
  explicit TclTableView(const QString& id, QWidget* parent = nullptr);

  // The cell at "row|column" (two fields) under the root; true when its
  // text matches `text` by the item text rule.  `result` is the cell looked
  // up, invalid when the fields or the model do not give one.
  bool findCell(const QString& text, const QStringList& fields, QModelIndex* result) const;

 private slots:
  void recordClickTable(QModelIndex index);
  void recordDoubleClickTable(QModelIndex index);
  void recordShowCustomContextMenu(QPoint pos);
  void recordSelectNode();

 public:
  Q_INVOKABLE void clickTable(ArgsHash args);
  Q_INVOKABLE void doubleClickTable(ArgsHash args);
  Q_INVOKABLE void showTableCustomMenu(ArgsHash args);
  Q_INVOKABLE void getTableVisibleInfo(ArgsHash args);
  Q_INVOKABLE void selectSpecifiedNodes(ArgsHash args);

 private:
  void recordClick(const QString& command, const QModelIndex& index);
  QModelIndex clickedIndex(const ArgsHash& args);
};

class TclListView : public QListView {
  Q_OBJECT
 public:
  explicit TclListView(const QString& id, QWidget* parent = nullptr);

  // The item at `row` (column 0 under the root); true when its text matches.
  bool findItem(const QString& text, const QString& row, QModelIndex* result) const;

 private slots:
  void recordClickList(QModelIndex index);
  void recordDoubleClickList(QModelIndex index);
  void recordShowCustomContextMenu(QPoint pos);
  void recordSelectNode();

 public:
  Q_INVOKABLE void clickList(ArgsHash args);
  Q_INVOKABLE void doubleClickList(ArgsHash args);
  Q_INVOKABLE void showListCustomMenu(ArgsHash args);
  Q_INVOKABLE void selectSpecifiedNodes(ArgsHash args);

 private:
  void recordClick(const QString& command, const QModelIndex& index);
  QModelIndex clickedIndex(const ArgsHash& args);
};

}  // namespace gui
