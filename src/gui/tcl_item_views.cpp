#include "gui/tcl_item_views.h"

#include <QItemSelection>
#include <QItemSelectionModel>

#include "gui/record_line.h"
#include "gui/tcl_windows.h"
#include "gui/tcl_wrapper_common.h"

namespace gui {

TclTreeView::TclTreeView(const QString& id, QWidget* parent) : QTreeView(parent) {
  initScriptable(this, id, false);
  // Only the user's input raises these (playback emits them while nothing
  // records).
  connect(this, &QAbstractItemView::clicked, this, &TclTreeView::recordCickTree);
  connect(this, &QAbstractItemView::doubleClicked, this, &TclTreeView::recordDoubleClickedTree);
  connect(this, &QWidget::customContextMenuRequested, this, &TclTreeView::recordShowCustomContextMenu);
  new UserSelectionGate(this, "recordSelectNode");
}

QString TclTreeView::nodePath(const QModelIndex& index) const {
  QStringList segments;
  for (QModelIndex i = index; i.isValid(); i = i.parent())
    segments.prepend(QStringLiteral("%1|%2|%3")
                         .arg(nodeNameField(recordedItemName(i.data(Qt::DisplayRole).toString())))
                         .arg(i.row())
                         .arg(i.column()));
  return segments.join(QLatin1Char('+'));
}

bool TclTreeView::findNode(const QString& path, QModelIndex* result) const {
  *result = QModelIndex();
  const QAbstractItemModel* m = model();
  if (!m) return false;
  QModelIndex parent;
  for (const QString& segment : splitNodeText(path, QLatin1Char('+'))) {
    const QStringList f = splitNodeText(segment, QLatin1Char('|'));
    if (f.size() != 3) return false;
    const QModelIndex index = m->index(decimalField(f[1]), decimalField(f[2]), parent);
    *result = index;
    // A position the model does not have matches nothing, whatever the text.
    if (!index.isValid() || !itemTextMatches(unescapeNodeName(f[0]), index.data(Qt::DisplayRole).toString())) return false;
    parent = index;
  }
  return true;
}

// ---- recording -----------------------------------------------------------

void TclTreeView::recordClick(const QString& command, const QModelIndex& index) {
  if (!GuiCmdManager::isRecording() || !model() || !index.isValid()) return;
  QList<RecordOption> options{bracedOption(opt::kIndex, nodePath(index))};
  appendModelCheckOption(index, &options);
  recordWrapperLine(this, command, options);
}

void TclTreeView::recordCickTree(QModelIndex index) { recordClick(QStringLiteral("click_tree"), index); }

void TclTreeView::recordDoubleClickedTree(QModelIndex index) {
  recordClick(QStringLiteral("doubleclick_tree"), index);
}

void TclTreeView::recordShowCustomContextMenu(QPoint pos) {
  recordWrapperLine(this, QStringLiteral("show_tree_custommenu"), {quotedOption(opt::kIndex, pointField(pos))});
}

void TclTreeView::recordSelectNode() {
  if (!GuiCmdManager::isRecording()) return;
  QStringList paths;
  if (model() && selectionModel())
    for (const QModelIndex& index : selectedIndexes())
      if (index.isValid()) paths << nodePath(index);
  recordWrapperLine(this, QStringLiteral("select_specified_nodes"),
                    {bracedOption(opt::kIndex, paths.join(QLatin1Char(',')))});
}

// ---- playback ------------------------------------------------------------

// Finds the node of "-index"; a found node becomes current and selected
// (whole row) and takes "-check".  A path that names no node of the view
// (a text or a position it does not have) makes the line fail: the click
// of another node would replay something else.
QModelIndex TclTreeView::clickedIndex(const ArgsHash& args) {
  QModelIndex result;
  const bool found = args.contains(opt::kIndex) && findNode(args.value(opt::kIndex).trimmed(), &result);
  return takePlayedIndex(this, args, found, result, QItemSelectionModel::Rows);
}

void TclTreeView::clickTree(ArgsHash args) { playClick(this, clickedIndex(args)); }

void TclTreeView::doubleClickTree(ArgsHash args) { playDoubleClick(this, clickedIndex(args)); }

void TclTreeView::showTreeCustomMenu(ArgsHash args) { playContextMenu(this, args); }

namespace {

// One line per node that the view does not hide, children after their
// parent, two blanks per level; a hidden row leaves out its subtree.
void WriteNodes(const QTreeView* view, const QAbstractItemModel* m, const QModelIndex& parent, int depth,
                AnswerLines* out) {
  const int rows = m->rowCount(parent);
  const int columns = m->columnCount(parent);
  for (int row = 0; row < rows; ++row) {
    if (view->isRowHidden(row, parent)) continue;
    const QModelIndex node = m->index(row, 0, parent);
    if (!node.isValid()) continue;
    QString& line = out->next();
    line += QString(depth * 2, QLatin1Char(' '));
    line += m->headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
    for (int c = 0; c < columns; ++c) {
      const QModelIndex cell = c == 0 ? node : m->index(row, c, parent);
      if (!cell.isValid()) continue;
      line += QStringLiteral(", ");
      line += cell.data(Qt::DisplayRole).toString().trimmed();
    }
    if (m->hasChildren(node)) WriteNodes(view, m, node, depth + 1, out);
  }
}

}  // namespace

void TclTreeView::getTreeVisibleInfo(ArgsHash args) {
  if (!args.contains(opt::kFile) || !model()) return;
  AnswerLines out;
  out.add(headerLine(model()));
  WriteNodes(this, model(), QModelIndex(), 0, &out);
  out.write(args.value(opt::kFile).trimmed(), newFileWanted(args));
}

void TclTreeView::selectSpecifiedNodes(ArgsHash args) {
  if (!args.contains(opt::kIndex) || !selectionModel()) return;
  QItemSelection wanted;
  for (const QString& piece : splitNodeText(args.value(opt::kIndex), QLatin1Char(','))) {
    QModelIndex index;
    if (findNode(piece.trimmed(), &index)) wanted.select(index, index);
  }
  replaceSelection(this, wanted);
}

}  // namespace gui
