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
#pragma once

#include <QModelIndex>
#include <QTreeView>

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

}  // namespace gui
