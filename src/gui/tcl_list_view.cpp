/*
 * Makes a list view scriptable: user clicks, context-menu requests and selections become
 * automation lines, and the playback methods act on the same kind of lines. A list item travels as
 * its text plus its row, and findItem turns that pair back into a model index for both clicks and
 * selections. Recording starts from signals of the view, while playback starts from an ArgsHash of
 * options. Both directions need a model, and without one nothing is looked up.
 */
#include <QItemSelection>
#include <QItemSelectionModel>

#include "gui/record_line.h"
#include "gui/tcl_item_views.h"
#include "gui/tcl_windows.h"
#include "gui/tcl_wrapper_common.h"

namespace gui {

TclListView::TclListView(const QString& id, QWidget* parent) : QListView(parent) {
  initScriptable(this, id, false);
  connect(this, &QAbstractItemView::clicked, this, &TclListView::recordClickList);
  connect(this, &QAbstractItemView::doubleClicked, this, &TclListView::recordDoubleClickList);
  connect(this, &QWidget::customContextMenuRequested, this, &TclListView::recordShowCustomContextMenu);
  // The slot is given by name as text, so a rename of recordSelectNode must be repeated here; the
  // compiler does not check it.
  new UserSelectionGate(this, "recordSelectNode");
}

// The result is filled in even when the text differs, so callers must go by the return value and
// not by the validity of the index.
bool TclListView::findItem(const QString& text, const QString& row, QModelIndex* result) const {
  *result = QModelIndex();
  if (!model()) return false;
  *result = model()->index(decimalField(row), 0);
  return result->isValid() && itemTextMatches(text, result->data(Qt::DisplayRole).toString());
}

// ---- recording -----------------------------------------------------------

void TclListView::recordClick(const QString& command, const QModelIndex& index) {
  if (!GuiCmdManager::isRecording() || !index.isValid() || !model()) return;
  QList<RecordOption> options{bracedOption(opt::kText, recordedItemName(index.data(Qt::DisplayRole).toString())),
                              quotedOption(opt::kIndex, QString::number(index.row()))};
  appendModelCheckOption(index, &options);
  recordWrapperLine(this, command, options);
}

void TclListView::recordClickList(QModelIndex index) { recordClick(QStringLiteral("click_list"), index); }

void TclListView::recordDoubleClickList(QModelIndex index) { recordClick(QStringLiteral("doubleclick_list"), index); }

void TclListView::recordShowCustomContextMenu(QPoint pos) {
  recordWrapperLine(this, QStringLiteral("show_list_custommenu"), {quotedOption(opt::kIndex, pointField(pos))});
}

void TclListView::recordSelectNode() {
  if (!GuiCmdManager::isRecording()) return;
  QStringList names;
  // With nothing selected the list stays empty and the line is still recorded, so a cleared
  // selection is recorded too. Items in row 2 and row 5 give pieces such as "alpha|2,beta|5".
  if (model() && selectionModel())
    for (const QModelIndex& index : selectedIndexes())
      if (index.isValid())
        names << QStringLiteral("%1|%2").arg(recordedItemName(index.data(Qt::DisplayRole).toString())).arg(index.row());
  recordWrapperLine(this, QStringLiteral("select_specified_nodes"),
                    {bracedOption(opt::kIndex, names.join(QLatin1Char(',')))});
}

// ---- playback ------------------------------------------------------------

QModelIndex TclListView::clickedIndex(const ArgsHash& args) {
  QModelIndex result;
  // Both options are required: the row finds the item and the text confirms it.
  const bool found = hasOptions(args, {opt::kIndex, opt::kText}) &&
                     findItem(args.value(opt::kText).trimmed(), args.value(opt::kIndex), &result);
  return takePlayedIndex(this, args, found, result);
}

void TclListView::clickList(ArgsHash args) { playClick(this, clickedIndex(args)); }

void TclListView::doubleClickList(ArgsHash args) { playDoubleClick(this, clickedIndex(args)); }

void TclListView::showListCustomMenu(ArgsHash args) { playContextMenu(this, args); }

void TclListView::selectSpecifiedNodes(ArgsHash args) {
  if (!args.contains(opt::kIndex) || !selectionModel()) return;
  QItemSelection wanted;
  for (const QString& piece : args.value(opt::kIndex).split(QLatin1Char(','), Qt::KeepEmptyParts)) {
    const QStringList f = piece.trimmed().split(QLatin1Char('|'), Qt::KeepEmptyParts);
    // Pieces before the malformed one keep their place in the selection. An empty option yields
    // one empty piece, which stops here and leaves nothing wanted.
    if (f.size() != 2) break;  // a malformed piece ends the list
    QModelIndex index;
    // A well-formed piece whose item is not found is skipped, and the later ones are still tried.
    if (findItem(f[0].trimmed(), f[1].trimmed(), &index)) wanted.select(index, index);
  }
  replaceSelection(this, wanted);
}

}  // namespace gui
