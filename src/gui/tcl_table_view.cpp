/*
 * Makes a table view scriptable, recording what the user does with cells and replaying it from
 * automation lines. A cell is identified by row and column, and its display text must also match,
 * so findCell serves as the common gate for played clicks and selections. Clicks carry text and
 * position in two options, whereas a selection packs them into one "text|row|column" piece per
 * cell. The table can also be dumped as text, row by row.
 */
#include <QItemSelection>
#include <QItemSelectionModel>

#include "gui/record_line.h"
#include "gui/tcl_item_views.h"
#include "gui/tcl_windows.h"
#include "gui/tcl_wrapper_common.h"

namespace gui {

TclTableView::TclTableView(const QString& id, QWidget* parent) : QTableView(parent) {
  initScriptable(this, id, false);
  connect(this, &QAbstractItemView::clicked, this, &TclTableView::recordClickTable);
  connect(this, &QAbstractItemView::doubleClicked, this, &TclTableView::recordDoubleClickTable);
  connect(this, &QWidget::customContextMenuRequested, this, &TclTableView::recordShowCustomContextMenu);
  // The gate reaches its slot through this string, so the name must stay equal to that of the
  // recordSelectNode slot.
  new UserSelectionGate(this, "recordSelectNode");
}

bool TclTableView::findCell(const QString& text, const QStringList& fields, QModelIndex* result) const {
  *result = QModelIndex();
  // The count is checked before fields[0] and fields[1] are read, so callers may pass the raw
  // outcome of a split.
  if (fields.size() != 2 || !model()) return false;
  *result = model()->index(decimalField(fields[0]), decimalField(fields[1]));
  // On a text mismatch the index stays valid although the answer is false.
  return result->isValid() && itemTextMatches(text, result->data(Qt::DisplayRole).toString());
}

// ---- recording -----------------------------------------------------------

// The click record keeps a full path in "-text" (the selection record and
// playback match by the file name).
void TclTableView::recordClick(const QString& command, const QModelIndex& index) {
  if (!GuiCmdManager::isRecording() || !index.isValid() || !model()) return;
  QList<RecordOption> options{
      bracedOption(opt::kText, index.data(Qt::DisplayRole).toString().trimmed()),
      quotedOption(opt::kIndex, QStringLiteral("%1|%2").arg(index.row()).arg(index.column()))};
  appendModelCheckOption(index, &options);
  recordWrapperLine(this, command, options);
}

void TclTableView::recordClickTable(QModelIndex index) { recordClick(QStringLiteral("click_table"), index); }

void TclTableView::recordDoubleClickTable(QModelIndex index) {
  recordClick(QStringLiteral("doubleclick_table"), index);
}

void TclTableView::recordShowCustomContextMenu(QPoint pos) {
  recordWrapperLine(this, QStringLiteral("show_table_custommenu"), {quotedOption(opt::kIndex, pointField(pos))});
}

void TclTableView::recordSelectNode() {
  if (!GuiCmdManager::isRecording()) return;
  QStringList names;
  // Each selected cell is listed on its own, so a selected row of three columns adds three pieces,
  // for example "net1|4|0,12|4|1,on|4|2".
  if (model() && selectionModel())
    for (const QModelIndex& index : selectedIndexes())
      if (index.isValid())
        names << QStringLiteral("%1|%2|%3")
                     .arg(recordedItemName(index.data(Qt::DisplayRole).toString()))
                     .arg(index.row())
                     .arg(index.column());
  recordWrapperLine(this, QStringLiteral("select_specified_nodes"),
                    {bracedOption(opt::kIndex, names.join(QLatin1Char(',')))});
}

// ---- playback ------------------------------------------------------------

QModelIndex TclTableView::clickedIndex(const ArgsHash& args) {
  QModelIndex result;
  // findCell refuses fields other than "row|column".
  const bool found =
      hasOptions(args, {opt::kIndex, opt::kText}) &&
      findCell(args.value(opt::kText).trimmed(), args.value(opt::kIndex).split(QLatin1Char('|'), Qt::KeepEmptyParts),
               &result);
  return takePlayedIndex(this, args, found, result);
}

void TclTableView::clickTable(ArgsHash args) { playClick(this, clickedIndex(args)); }

void TclTableView::doubleClickTable(ArgsHash args) { playDoubleClick(this, clickedIndex(args)); }

void TclTableView::showTableCustomMenu(ArgsHash args) { playContextMenu(this, args); }

void TclTableView::getTableVisibleInfo(ArgsHash args) {
  if (!args.contains(opt::kFile) || !model()) return;
  const QAbstractItemModel* m = model();
  const int rows = m->rowCount();
  const int columns = m->columnCount();
  AnswerLines out;
  // The extra column counts the row header. The cast comes first so that the product is computed
  // in qsizetype and not in int: 10 rows of 3 columns ask for 10 * 4 * 12 = 480.
  out.reserve(qsizetype(rows) * (columns + 1) * 12);
  out.add(headerLine(m));
  for (int r = 0; r < rows; ++r) {
    // Only hidden rows are left out; the cells of hidden columns are still written.
    if (isRowHidden(r)) continue;
    QString& line = out.next();
    line += m->headerData(r, Qt::Vertical, Qt::DisplayRole).toString();
    for (int c = 0; c < columns; ++c) {
      line += QStringLiteral(", ");
      // An invalid index yields empty text, so the separator stays and later cells keep their
      // column.
      line += m->index(r, c).data(Qt::DisplayRole).toString();
    }
  }
  out.write(args.value(opt::kFile).trimmed(), newFileWanted(args));
}

void TclTableView::selectSpecifiedNodes(ArgsHash args) {
  if (!args.contains(opt::kIndex) || !selectionModel()) return;
  QItemSelection wanted;
  for (const QString& piece : args.value(opt::kIndex).split(QLatin1Char(','), Qt::KeepEmptyParts)) {
    QStringList f = piece.trimmed().split(QLatin1Char('|'), Qt::KeepEmptyParts);
    // The check also protects f[0] and the two fields passed on below. Cells gathered before this
    // point are still selected.
    if (f.size() != 3) break;  // a malformed piece ends the list
    QModelIndex index;
    // For "net1|4|2" the text is "net1" and mid(1) leaves "4" and "2", the two fields findCell
    // expects. A cell that does not match is skipped.
    if (findCell(f[0].trimmed(), f.mid(1), &index)) wanted.select(index, index);
  }
  replaceSelection(this, wanted);
}

}  // namespace gui
