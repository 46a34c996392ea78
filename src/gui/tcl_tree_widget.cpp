/*
 * Makes an item-based tree scriptable, with items named by paths that spell out each level from
 * the top. nodePath writes such a path from an item upwards and findNode walks it back down, so
 * the two must agree on separators, escaping and field order. Recorded clicks and selections use
 * the first, played ones the second. A played click selects the item and applies its check state
 * before emitting the item signal, so handlers see the tree already updated. Two further methods
 * write the selected texts or the tree to a file.
 */
#include <QItemSelection>
#include <QItemSelectionModel>

#include "gui/record_line.h"
#include "gui/tcl_item_views.h"
#include "gui/tcl_windows.h"
#include "gui/tcl_wrapper_common.h"

namespace gui {

TclTreeWidget::TclTreeWidget(const QString& id, QWidget* parent) : QTreeWidget(parent) {
  initScriptable(this, id, false);
  // Playback emits this same signal from clickTree, so the slot runs then too; the isRecording
  // check in recordClick decides whether a line is written.
  connect(this, &QTreeWidget::itemClicked, this, &TclTreeWidget::recordClickTree);
  connect(this, &QTreeWidget::itemDoubleClicked, this, &TclTreeWidget::recordDoubleClickTree);
  connect(this, &QWidget::customContextMenuRequested, this, &TclTreeWidget::recordShowCustomContextMenu);
  new UserSelectionGate(this, "recordSelectNode");
}

namespace {
// Top-level items have no parent item, so the tree itself must give their position. The casts only
// satisfy Qt's non-const parameters; nothing is modified.
int PositionOf(const QTreeWidget* tree, const QTreeWidgetItem* item) {
  return item->parent() ? item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item))
                        : tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
}
}  // namespace

// Walks from the item to its top-level ancestor and prepends each segment. An item at row 2
// showing "b" in column 1, under the top-level item "a" at row 0, gives "a|0|0+b|2|1". A null item
// gives an empty path.
QString TclTreeWidget::nodePath(const QTreeWidgetItem* item, int column) const {
  QStringList segments;
  for (const QTreeWidgetItem* i = item; i; i = i->parent()) {
    const int c = i == item ? column : 0;
    segments.prepend(
        QStringLiteral("%1|%2|%3").arg(nodeNameField(recordedItemName(i->text(c)))).arg(PositionOf(this, i)).arg(c));
  }
  return segments.join(QLatin1Char('+'));
}

// Every segment must match in position and text, otherwise the lookup ends with null. The column
// is written only on success, so callers give it a starting value.
QTreeWidgetItem* TclTreeWidget::findNode(const QString& path, int* column) const {
  QTreeWidgetItem* item = nullptr;
  int c = 0;
  for (const QString& segment : splitNodeText(path, QLatin1Char('+'))) {
    const QStringList f = splitNodeText(segment, QLatin1Char('|'));
    if (f.size() != 3) return nullptr;
    const int row = decimalField(f[1]);
    // The first segment is looked up among the top-level items, later ones among the children of
    // the item just found. A row out of range gives null.
    item = item ? item->child(row) : topLevelItem(row);
    if (!item) return nullptr;
    c = decimalField(f[2]);
    if (c < 0 || c >= columnCount() || !itemTextMatches(unescapeNodeName(f[0]), item->text(c))) return nullptr;
  }
  *column = c;
  return item;
}

// ---- recording -----------------------------------------------------------

void TclTreeWidget::recordClick(const QString& command, QTreeWidgetItem* item, int column) {
  if (!GuiCmdManager::isRecording()) return;
  QList<RecordOption> options{bracedOption(opt::kIndex, item ? nodePath(item, column) : QString())};
  // Only a column that shows a check box has a state to replay.
  if (item && (item->flags() & Qt::ItemIsUserCheckable) && item->data(column, Qt::CheckStateRole).isValid())
    options << bareOption(opt::kCheck, checkStateToText(item->checkState(column)));
  recordWrapperLine(this, command, options);
}

void TclTreeWidget::recordClickTree(QTreeWidgetItem* item, int column) {
  recordClick(QStringLiteral("click_tree"), item, column);
}

void TclTreeWidget::recordDoubleClickTree(QTreeWidgetItem* item, int column) {
  recordClick(QStringLiteral("doubleclick_tree"), item, column);
}

void TclTreeWidget::recordShowCustomContextMenu(QPoint pos) {
  recordWrapperLine(this, QStringLiteral("show_tree_custommenu"), {quotedOption(opt::kIndex, pointField(pos))});
}

// Selected items are named by column 0 whichever cell was clicked, since playback selects the
// whole row anyway.
void TclTreeWidget::recordSelectNode() {
  if (!GuiCmdManager::isRecording()) return;
  QStringList paths;
  for (const QTreeWidgetItem* item : selectedItems()) paths << nodePath(item, 0);
  recordWrapperLine(this, QStringLiteral("select_specified_nodes"),
                    {bracedOption(opt::kIndex, paths.join(QLatin1Char(',')))});
}

// ---- playback ------------------------------------------------------------

// A path that names no item of the tree makes the line fail.
QTreeWidgetItem* TclTreeWidget::clickedItem(const ArgsHash& args, int* column) {
  QTreeWidgetItem* item = args.contains(opt::kIndex) ? findNode(args.value(opt::kIndex), column) : nullptr;
  if (!item) {
    GuiCmdManager::failCommand();
    return nullptr;
  }
  // Select without Clear adds the row to what is already selected where the selection mode allows
  // several items.
  setCurrentItem(item, *column,
                 QItemSelectionModel::Select | QItemSelectionModel::Current | QItemSelectionModel::Rows);
  Qt::CheckState state;
  // The state is read only after textToCheckState has succeeded, so the order of these conditions
  // matters. An item already in the wanted state is left alone, which avoids a needless change
  // signal.
  if (args.contains(opt::kCheck) && textToCheckState(args.value(opt::kCheck), state) &&
      item->checkState(*column) != state)
    item->setCheckState(*column, state);
  return item;
}

void TclTreeWidget::clickTree(ArgsHash args) {
  int column = 0;
  if (QTreeWidgetItem* item = clickedItem(args, &column)) emit itemClicked(item, column);
}

void TclTreeWidget::doubleClickTree(ArgsHash args) {
  int column = 0;
  QTreeWidgetItem* item = clickedItem(args, &column);
  if (!item) return;
  emit itemDoubleClicked(item, column);
  if (editsOnDoubleClick(this, item->flags())) editItem(item, 0);
}

void TclTreeWidget::showTreeCustomMenu(ArgsHash args) { playContextMenu(this, args); }

void TclTreeWidget::getTreeSelectedNodes(ArgsHash args) {
  if (!args.contains(opt::kFile)) return;
  QStringList texts;
  for (const QTreeWidgetItem* item : selectedItems()) texts << item->text(0);
  GuiCmdManager::outputResult(texts.join(QStringLiteral(", ")), args.value(opt::kFile), newFileWanted(args));
}

namespace {

// A hidden item leaves out its own line only; its children follow.
void WriteItems(const QTreeWidgetItem* parent, int depth, AnswerLines* out) {
  // Starts from the children, so the parent passed in gets no line of its own.
  for (int i = 0; i < parent->childCount(); ++i) {
    const QTreeWidgetItem* item = parent->child(i);
    if (!item->isHidden()) {
      QString& line = out->next();
      line += QString(depth * 2, QLatin1Char(' '));
      // Counts the item's own columns, so a line may have fewer cells than the header.
      for (int c = 0; c < item->columnCount(); ++c) {
        if (c > 0) line += QStringLiteral(", ");
        line += item->text(c);
      }
    }
    WriteItems(item, depth + 1, out);
  }
}

}  // namespace

void TclTreeWidget::getTreeVisibleInfo(ArgsHash args) {
  if (!args.contains(opt::kFile)) return;
  AnswerLines out;
  QString header = QStringLiteral("header");
  for (int c = 0; c < columnCount(); ++c) header += QStringLiteral(", ") + headerItem()->text(c);
  out.add(header);
  // The invisible root is the parent of the top-level items, which therefore start at depth 0
  // without indentation.
  WriteItems(invisibleRootItem(), 0, &out);
  out.write(args.value(opt::kFile).trimmed(), newFileWanted(args));
}

void TclTreeWidget::selectSpecifiedNodes(ArgsHash args) {
  if (!args.contains(opt::kIndex)) return;
  if (!selectionModel()) return;
  QItemSelection wanted;
  // Last column of the row range: 2 for three columns. With a single column it is 0 and the first
  // index alone is selected.
  const int last = columnCount() - 1;
  for (const QString& piece : splitNodeText(args.value(opt::kIndex), QLatin1Char(','))) {
    int column = 0;
    // The column in the path helps to match the item but does not narrow the selection. Paths that
    // find no item are skipped.
    if (QTreeWidgetItem* item = findNode(piece, &column)) {
      // The whole row, as selecting an item selects it.
      const QModelIndex first = indexFromItem(item, 0);
      wanted.select(first, last > 0 ? first.sibling(first.row(), last) : first);
    }
  }
  replaceSelection(this, wanted);
}

}  // namespace gui
