/*
 * Turns the flat command-path records of a schema into a two-column tree, filters it and reads key
 * combinations from the keyboard. setupModelData builds nodes that the model owns, and the indexes
 * carry raw pointers to them, so nodes are replaced inside a model reset. The view shows the model
 * through the filter proxy, and selectedCommand maps the selection back to the source model to
 * rebuild the path. ShortcutLineEdit stands apart from the tree and turns key presses into
 * portable text.
 */
#include "gui/shortcuts_tree.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QVariantMap>

#include "gui/shortcut_names.h"

namespace gui {

// ---- tree items --------------------------------------------------------------

ShortcutsTreeItem::ShortcutsTreeItem(const QVariantList& data, ShortcutsTreeItem* parent)
    : data_(data), parent_(parent) {}

ShortcutsTreeItem::~ShortcutsTreeItem() { qDeleteAll(children_); }

// The row is recorded before the append, while children_.size() is still the index the child will
// get. A second child of the same trimmed name is appended too, but the recorded row stays that of
// the first.
void ShortcutsTreeItem::appendChild(ShortcutsTreeItem* child) {
  const QString name = child->data(0).toString().trimmed();
  if (!first_child_.contains(name)) first_child_.insert(name, children_.size());
  children_.append(child);
}

ShortcutsTreeItem* ShortcutsTreeItem::childNamed(const QString& trimmed_name) const {
  const auto it = first_child_.constFind(trimmed_name);
  return it == first_child_.constEnd() ? nullptr : children_[*it];
}

int ShortcutsTreeItem::row() const {
  return parent_ ? parent_->children_.indexOf(const_cast<ShortcutsTreeItem*>(this)) : 0;
}

// ---- model -------------------------------------------------------------------

ShortcutsTreeModel::ShortcutsTreeModel(QObject* parent)
    : QAbstractItemModel(parent), root_(new ShortcutsTreeItem({QStringLiteral("Root")})) {}

ShortcutsTreeModel::~ShortcutsTreeModel() { delete root_; }

// Frees the whole old tree, which leaves the pointers in existing indexes dangling; call it
// between beginResetModel and endResetModel, as setupModelData does.
void ShortcutsTreeModel::resetRootItem() {
  delete root_;
  root_ = new ShortcutsTreeItem({QStringLiteral("Root")});
}

void ShortcutsTreeModel::setupModelData(const QVariantList& records) {
  beginResetModel();
  resetRootItem();
  for (const QVariant& r : records) {
    const QVariantMap record = r.toMap();
    const QStringList parts = record.value(kCommandPathColumn).toString().trimmed().split(kCommandPathSeparator);
    const QString sequence = record.value(kShortcutColumn).toString();
    ShortcutsTreeItem* node = root_;
    int i = 0;
    // Walks down the part of the path that exists. With "Main Menu>File>Open" in the tree, "Main
    // Menu>File>Save" stops at i = 2 with node on "File", and the second loop adds just "Save".
    for (; i < parts.size(); ++i) {
      ShortcutsTreeItem* next = node->childNamed(parts[i].trimmed());
      if (!next) break;
      node = next;
    }
    if (i == parts.size()) continue;  // the whole path is there already
    for (; i < parts.size(); ++i) {
      auto* item = new ShortcutsTreeItem({parts[i].trimmed()}, node);
      node->appendChild(item);
      node = item;
    }
    // At least one item was created, so node is the new last component and not the root or an
    // older node. Items created on the way keep one element, so their shortcut column reads as an
    // invalid QVariant.
    QVariantList& data = node->itemData();
    while (data.size() < 2) data.append(QString());
    data[1] = sequence;
  }
  endResetModel();
}

ShortcutsTreeItem* ShortcutsTreeModel::itemOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<ShortcutsTreeItem*>(index.internalPointer()) : root_;
}

QModelIndex ShortcutsTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column >= 2 || (parent.isValid() && parent.column() != 0)) return QModelIndex();
  ShortcutsTreeItem* child = itemOf(parent)->child(row);
  return child ? createIndex(row, column, child) : QModelIndex();
}

// Top-level items have root_ as parent, reported as an invalid index; otherwise the climb in
// selectedCommand would put "Root" into the path.
QModelIndex ShortcutsTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return QModelIndex();
  ShortcutsTreeItem* up = itemOf(child)->parentItem();
  if (!up || up == root_) return QModelIndex();
  return createIndex(up->row(), 0, up);
}

int ShortcutsTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return itemOf(parent)->childCount();
}

int ShortcutsTreeModel::columnCount(const QModelIndex&) const { return 2; }

QVariant ShortcutsTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const ShortcutsTreeItem* item = itemOf(index);
  if (role == Qt::DisplayRole) return item->data(index.column());
  if (role == Qt::DecorationRole && index.column() == 0 && !item->icon().isNull()) return item->icon();
  return QVariant();
}

QVariant ShortcutsTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kShortcutHeaders.size())
    return kShortcutHeaders[section];
  return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags ShortcutsTreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- filter ------------------------------------------------------------------

ShortcutsSortFilterProxyModel::ShortcutsSortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void ShortcutsSortFilterProxyModel::setFilterPosition(int position) {
  if (position == position_) return;
  position_ = position;
  invalidateFilter();
}

// A node without children counts as an action. For the fixed string "Ctrl+S", position 1 also
// accepts "Ctrl+Shift+S", which contains that text, while position 2 accepts just "Ctrl+S".
// Callers pass column 0, which the default case reads as the command text.
bool ShortcutsSortFilterProxyModel::matchesItself(const QModelIndex& index) const {
  const QRegExp re = filterRegExp();
  const QAbstractItemModel* m = sourceModel();
  const bool action = !m->hasChildren(index);
  switch (position_) {
    case 2:
      return action && re.exactMatch(m->index(index.row(), 1, index.parent()).data().toString());
    case 1:
      return action && re.indexIn(m->index(index.row(), 1, index.parent()).data().toString()) >= 0;
    default:
      return re.indexIn(index.data().toString()) >= 0;
  }
}

bool ShortcutsSortFilterProxyModel::descendantMatches(const QModelIndex& index) const {
  const QAbstractItemModel* m = sourceModel();
  const int rows = m->rowCount(index);
  for (int r = 0; r < rows; ++r) {
    const QModelIndex child = m->index(r, 0, index);
    if (matchesItself(child) || descendantMatches(child)) return true;
  }
  return false;
}

bool ShortcutsSortFilterProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  if (!sourceModel() || filterRegExp().pattern().isEmpty()) return true;
  const QModelIndex index = sourceModel()->index(source_row, 0, source_parent);
  if (!index.isValid()) return false;
  // For the command pattern "File", the node "File" matches itself, "Main Menu" stays for its
  // descendant, and "Open" below "File" is kept by the climb through the parents.
  if (matchesItself(index) || descendantMatches(index)) return true;
  if (position_ == 2 || position_ == 1) return false;
  // A category whose name matches keeps its whole subtree.
  for (QModelIndex up = source_parent; up.isValid(); up = up.parent())
    if (matchesItself(up)) return true;
  return false;
}

// ---- view --------------------------------------------------------------------

ShortcutsTreeView::ShortcutsTreeView(const QString& id, ShortcutsTreeModel* model, ShortcutsSortFilterProxyModel* proxy,
                                     QWidget* parent)
    : TclTreeView(id, parent), model_(model), proxy_(proxy) {
  if (proxy_) {
    if (model_) proxy_->setSourceModel(model_);
    setModel(proxy_);
  } else if (model_) {
    setModel(model_);
  }
}

void ShortcutsTreeView::slotFilterRegExp(QRegExp re, int position) {
  if (!proxy_) return;
  // The position goes first so that the new pattern is evaluated against the right column.
  proxy_->setFilterPosition(position);
  proxy_->setFilterRegExp(re);
  expandAll();
}

void ShortcutsTreeView::selectedCommand(QString& path, QString& sequence) const {
  const QModelIndexList selected = selectedIndexes();
  if (selected.isEmpty() || !model_ || !proxy_) return;
  // The view's selection holds proxy indexes. The leaf test needs source indexes, because a filter
  // could hide children from the proxy.
  const QModelIndex index = proxy_->mapToSource(selected.first());
  if (!index.isValid() || model_->hasChildren(index.sibling(index.row(), 0))) return;
  QStringList parts;
  for (QModelIndex i = index.sibling(index.row(), 0); i.isValid(); i = i.parent()) parts.prepend(i.data().toString());
  path = parts.join(kCommandPathSeparator);
  sequence = index.sibling(index.row(), 1).data().toString();
}

// ---- key-sequence field ------------------------------------------------------

ShortcutLineEdit::ShortcutLineEdit(const QString& id, const QString& text, QWidget* parent)
    : TclLineEdit(id, text, parent) {}

int ShortcutLineEdit::combinationOf(const QKeyEvent* event) {
  const int key = event->key();
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
    case Qt::Key_unknown:
      return 0;
    default:
      break;
  }
  const Qt::KeyboardModifiers mods = event->modifiers();
  int combination = key;
  if (mods & Qt::ControlModifier) combination |= Qt::CTRL;
  if (mods & Qt::AltModifier) combination |= Qt::ALT;
  if (mods & Qt::MetaModifier) combination |= Qt::META;
  // Shift is dropped when it already went into a printed symbol: Shift+1 on a US layout arrives as
  // Key_Exclam with text "!" and is stored as "!". A letter, a space or a key without text keeps
  // it, giving "Shift+A" or "Shift+F5".
  if (mods & Qt::ShiftModifier) {
    const QString text = event->text();
    const bool symbol = !text.isEmpty() && text[0].isPrint() && !text[0].isLetterOrNumber() && !text[0].isSpace();
    if (!symbol) combination |= Qt::SHIFT;
  }
  return combination;
}

// Keys are handled here and not in keyPressEvent because QWidget::event would take Tab for moving
// the focus; Tab and Backspace are recorded like other keys. A new press replaces the former text,
// so key presses leave one combination in the field.
bool ShortcutLineEdit::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(e);
      const int combination = combinationOf(key);
      if (combination == 0) return TclLineEdit::event(e);
      setText(QKeySequence(combination).toString(QKeySequence::PortableText));
      emit textEdited(text());  // typed by the user: recorded when editing ends
      e->accept();
      return true;
    }
    // Accepting ShortcutOverride makes Qt deliver the keys to this field as a normal KeyPress, so
    // Ctrl+S is recorded even when a menu action uses it.
    case QEvent::KeyRelease:
    case QEvent::Close:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
      e->accept();
      return true;
    default:
      return TclLineEdit::event(e);
  }
}

}  // namespace gui
