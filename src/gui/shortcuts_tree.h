// The shortcuts tree of the shortcut page and its key-sequence field.
//
// ShortcutsTreeModel shows a schema's bindings as a tree of command-path
// components: category nodes ("Main Menu", "File") with children, action
// nodes as leaves carrying their key sequence; column 0 "Command", column 1
// "Shortcut".  ShortcutsSortFilterProxyModel filters it by the page's
// search: position 0 keeps nodes whose command text matches (with the
// subtrees of matching categories), position 1 actions whose shortcut
// contains a match, position 2 actions whose shortcut matches the pattern
// exactly; the categories above a kept action stay.  ShortcutLineEdit takes
// one key combination from the keys pressed (portable text form).
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QRegExp>
#include <QSortFilterProxyModel>
#include <QVariant>
#include <QVariantList>

#include "gui/tcl_controls.h"
#include "gui/tcl_item_views.h"

namespace gui {

class ShortcutsTreeItem {
 public:
  explicit ShortcutsTreeItem(const QVariantList& data, ShortcutsTreeItem* parent = nullptr);
  ~ShortcutsTreeItem();
  ShortcutsTreeItem(const ShortcutsTreeItem&) = delete;
  ShortcutsTreeItem& operator=(const ShortcutsTreeItem&) = delete;

  // Takes ownership; the first child of each trimmed name is the one
  // childNamed finds.
  void appendChild(ShortcutsTreeItem* child);
  ShortcutsTreeItem* child(int row) const { return row >= 0 && row < children_.size() ? children_[row] : nullptr; }
  // The first child whose element 0, trimmed, is `trimmed_name`.
  ShortcutsTreeItem* childNamed(const QString& trimmed_name) const;
  int childCount() const { return children_.size(); }
  int row() const;
  QVariant data(int column) const { return column >= 0 && column < data_.size() ? data_[column] : QVariant(); }
  QVariantList& itemData() { return data_; }
  ShortcutsTreeItem* parentItem() const { return parent_; }
  const QIcon& icon() const { return icon_; }
  void setIcon(const QIcon& icon) { icon_ = icon; }

 private:
  QList<ShortcutsTreeItem*> children_;
  QVariantList data_;
  ShortcutsTreeItem* parent_;
  QIcon icon_;
  QHash<QString, int> first_child_;  // trimmed name -> row of its first child
};

class ShortcutsTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit ShortcutsTreeModel(QObject* parent = nullptr);
  ~ShortcutsTreeModel() override;

  // Rebuilds the tree from schema records (maps with "command_path" and
  // "shortcut"), in a model reset.  Paths split at ">"; a component matches
  // the first existing child of the same trimmed name; a record whose whole
  // path exists changes nothing.
  void setupModelData(const QVariantList& records);
  void resetRootItem();
  ShortcutsTreeItem* rootItem() const { return root_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  ShortcutsTreeItem* itemOf(const QModelIndex& index) const;
  ShortcutsTreeItem* root_;
};

class ShortcutsSortFilterProxyModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit ShortcutsSortFilterProxyModel(QObject* parent = nullptr);
  int filterPosition() const { return position_; }
  void setFilterPosition(int position);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  bool matchesItself(const QModelIndex& index) const;
  bool descendantMatches(const QModelIndex& index) const;
  int position_ = 0;
};

class ShortcutsTreeView : public TclTreeView {
  Q_OBJECT
 public:
  // Shows `model` through `proxy` (either may be null).
  ShortcutsTreeView(const QString& id, ShortcutsTreeModel* model, ShortcutsSortFilterProxyModel* proxy,
                    QWidget* parent = nullptr);
  ShortcutsTreeModel* shortcutsModel() const { return model_; }
  ShortcutsSortFilterProxyModel* proxy() const { return proxy_; }
  // The selected action's command path and key sequence; both left as they
  // are when nothing or a category is selected.
  void selectedCommand(QString& path, QString& sequence) const;
 public slots:
  void slotFilterRegExp(QRegExp re, int position);

 private:
  ShortcutsTreeModel* model_;
  ShortcutsSortFilterProxyModel* proxy_;
};

class ShortcutLineEdit : public TclLineEdit {
  Q_OBJECT
 public:
  ShortcutLineEdit(const QString& id, const QString& text, QWidget* parent = nullptr);
  // The key combination that a key press gives (0 for a modifier alone).
  static int combinationOf(const QKeyEvent* event);

 protected:
  bool event(QEvent* e) override;
};

}  // namespace gui
