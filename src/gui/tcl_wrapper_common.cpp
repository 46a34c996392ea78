/*
 * Helpers that turn user actions on item views into recorded lines and turn played lines back into
 * the same actions. For recording, names and points become text fields, options are composed and
 * written while recording is on, and UserSelectionGate reports a selection once the user's input
 * has been handled. For playback, the fields are split and unescaped, and the index found is
 * selected, checked, clicked or opened for editing. AnswerLines gathers the lines of a getter's
 * answer and writes them in one call.
 */
#include "gui/tcl_wrapper_common.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QSet>
#include <QTimer>

namespace gui {

namespace opt {
// These are built during static initialisation, whose order between source files is not fixed, so
// a global initialiser elsewhere must not read them.
const QString kId = QStringLiteral("-id");
const QString kIndex = QStringLiteral("-index");
const QString kText = QStringLiteral("-text");
const QString kCheck = QStringLiteral("-check");
const QString kFile = QStringLiteral("-file");
const QString kNew = QStringLiteral("-new");
const QString kValue = QStringLiteral("-value");
const QString kEnable = QStringLiteral("-enable");
const QString kSelect = QStringLiteral("-select");
const QString kButton = QStringLiteral("-button");
const QString kEditorId = QStringLiteral("-editor_id");
const QString kHint = QStringLiteral("-hint");
}  // namespace opt

bool hasOptions(const ArgsHash& args, std::initializer_list<QString> words) {
  for (const QString& w : words)
    if (!args.contains(w)) return false;
  return true;
}

// Base 10 is fixed: " 12 " gives 12, while "0x1F" or a number too large for int gives 0.
int decimalField(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok, 10);
  return ok ? v : 0;
}

QString itemMatchText(const QString& text) {
  QString t = text.trimmed();
  if (isFilePathText(t)) t = fileNameOf(t);
  // Line breaks are removed, not replaced by blanks, so a shown "a\nb" matches a wanted "ab".
  t.remove(QLatin1Char('\n'));
  t.remove(QLatin1Char('\r'));
  return t;
}

bool itemTextMatches(const QString& wanted, const QString& shown) {
  return itemMatchText(wanted) == itemMatchText(shown);
}

QString recordedItemName(const QString& text) {
  const QString t = text.trimmed();
  return isFilePathText(t) ? fileNameOf(t) : t;
}

QString nodeNameField(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (const QChar c : name) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('+') || c == QLatin1Char('|') || c == QLatin1Char(','))
      out += QLatin1Char('\\');
    out += c;
  }
  return out;
}

// Escapes stay in the parts, so a text can be split again at the next separator; unescape a name
// only after the last split. For example `a\+b|0|0+c|1|0` split at "+" gives `a\+b|0|0` and
// `c|1|0`. A backslash at the very end is an ordinary character, and an empty text gives one empty
// part.
QStringList splitNodeText(const QString& text, QChar separator) {
  QStringList parts;
  QString part;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\\') && i + 1 < text.size()) {
      part += c;
      part += text[++i];
    } else if (c == separator) {
      parts << part;
      part.clear();
    } else {
      part += c;
    }
  }
  parts << part;
  return parts;
}

QString unescapeNodeName(const QString& field) {
  QString out;
  out.reserve(field.size());
  for (int i = 0; i < field.size(); ++i) {
    // Skips the backslash and takes the next character as it is, so `\\` gives one backslash; a
    // lone one at the end is kept.
    if (field[i] == QLatin1Char('\\') && i + 1 < field.size()) ++i;
    out += field[i];
  }
  return out;
}

RecordOption quotedOption(const QString& word, const QString& value) { return {word, value, Enclosure::Quotes, true}; }
RecordOption bracedOption(const QString& word, const QString& value) { return {word, value, Enclosure::Braces, true}; }
RecordOption bareOption(const QString& word, const QString& value) { return {word, value, Enclosure::Bare, true}; }

void recordWrapperLine(const QObject* wrapper, const QString& command, const QList<RecordOption>& options) {
  if (!GuiCmdManager::isRecording()) return;
  GuiCmdManager::recordLine(composeRecordLine(command, wrapper ? wrapper->objectName() : QString(), options));
}

QString pointField(const QPoint& pos) { return QStringLiteral("%1|%2").arg(pos.x()).arg(pos.y()); }

bool pointFromIndex(const ArgsHash& args, QPoint* pos) {
  // Empty parts are kept, so "12|" still has two fields and reads as (12, 0), while "12" or a
  // missing option has one and is refused.
  const QStringList f = args.value(opt::kIndex).split(QLatin1Char('|'), Qt::KeepEmptyParts);
  if (f.size() != 2) return false;
  *pos = QPoint(decimalField(f[0]), decimalField(f[1]));
  return true;
}

bool modelCheckState(const QModelIndex& index, Qt::CheckState* state) {
  if (!index.isValid()) return false;
  const QVariant v = index.data(Qt::CheckStateRole);
  if (!v.isValid()) return false;
  bool ok = false;
  const int s = v.toInt(&ok);
  if (!ok) return false;
  *state = static_cast<Qt::CheckState>(s);
  return true;
}

void appendModelCheckOption(const QModelIndex& index, QList<RecordOption>* options) {
  if (!index.isValid() || !(index.flags() & Qt::ItemIsUserCheckable)) return;
  Qt::CheckState state;
  if (!modelCheckState(index, &state)) return;
  options->append(bareOption(opt::kCheck, checkStateToText(state)));
}

void applyModelCheckState(const ArgsHash& args, const QModelIndex& index) {
  if (!args.contains(opt::kCheck) || !index.isValid()) return;
  Qt::CheckState wanted;
  if (!textToCheckState(args.value(opt::kCheck), wanted)) return;
  Qt::CheckState present;
  // An equal state is left alone, which spares the model a write and its change signals.
  if (!modelCheckState(index, &present) || present == wanted) return;
  // QModelIndex gives its model as const, hence the cast.
  const_cast<QAbstractItemModel*>(index.model())->setData(index, static_cast<int>(wanted), Qt::CheckStateRole);
}

bool editsOnDoubleClick(const QAbstractItemView* view, Qt::ItemFlags flags) {
  return (flags & Qt::ItemIsEditable) && (view->editTriggers() & QAbstractItemView::DoubleClicked);
}

QModelIndex takePlayedIndex(QAbstractItemView* view, const ArgsHash& args, bool found, const QModelIndex& index,
                            QItemSelectionModel::SelectionFlags extra) {
  // `found` decides failure, not the validity of the index. The invalid index returned here makes
  // a following playClick or playDoubleClick do nothing.
  if (!found) {
    GuiCmdManager::failCommand();
    return QModelIndex();
  }
  if (QItemSelectionModel* selection = view->selectionModel()) {
    selection->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Current | extra);
    applyModelCheckState(args, index);
  }
  return index;
}

void playClick(QAbstractItemView* view, const QModelIndex& index) {
  if (index.isValid()) emit view->clicked(index);
}

void takeCellOfIndexWidget(QWidget* widget) {
  // Tests the click bit of the policy: Qt::StrongFocus contains it, Qt::TabFocus does not.
  if (!widget || !(widget->focusPolicy() & Qt::ClickFocus)) return;
  QWidget* viewport = widget->parentWidget();
  auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
  if (!view || view->viewport() != viewport) return;
  // The widget's geometry is in viewport coordinates, which indexAt expects. The indexWidget test
  // then makes sure that the cell under the centre really holds this widget.
  const QModelIndex index = view->indexAt(widget->geometry().center());
  if (!index.isValid() || view->indexWidget(index) != widget) return;
  // An unchanged cell is skipped because setCurrentIndex also applies the view's selection rule
  // and could shrink a wider selection.
  if (view->currentIndex() != index) view->setCurrentIndex(index);
}

void playDoubleClick(QAbstractItemView* view, const QModelIndex& index) {
  if (!index.isValid()) return;
  emit view->doubleClicked(index);
  // The check comes first because QAbstractItemView::edit prints a warning when no editor can be
  // opened.
  if (editsOnDoubleClick(view, index.flags())) view->edit(index);
}

void playContextMenu(QWidget* widget, const ArgsHash& args) {
  QPoint pos;
  if (args.contains(opt::kIndex) && pointFromIndex(args, &pos)) emit widget->customContextMenuRequested(pos);
}

void replaceSelection(QAbstractItemView* view, const QItemSelection& wanted) {
  QItemSelectionModel* model = view->selectionModel();
  if (!model) return;
  // Old and new ranges both count, since clearing many repaints as much as selecting many. With 64
  // ranges the view updates normally, with 65 it is suspended.
  const bool large = wanted.size() > 64 || model->selection().size() > 64;
  // Remembered so that a view whose updates the caller had already suspended is not switched on
  // again.
  const bool updates = view->updatesEnabled();
  if (large && updates) view->setUpdatesEnabled(false);
  // clearSelection, unlike clear, leaves the current index in place.
  model->clearSelection();
  // A name given twice selects its item once.
  QItemSelection once;
  // Ranges are compared by their two corners, so only identical ones are dropped; overlapping ones
  // all go to the model.
  QSet<QPair<QModelIndex, QModelIndex>> seen;
  for (const QItemSelectionRange& range : wanted)
    if (range.isValid() && !seen.contains({range.topLeft(), range.bottomRight()})) {
      seen.insert({range.topLeft(), range.bottomRight()});
      once.append(range);
    }
  if (!once.isEmpty()) model->select(once, QItemSelectionModel::Select);
  if (large && updates) {
    view->setUpdatesEnabled(true);
    view->viewport()->update();
  }
}

bool newFileWanted(const ArgsHash& args) { return args.value(opt::kNew) == QLatin1String("true"); }

void AnswerLines::add(const QString& line) { next() += line; }

QString& AnswerLines::next() {
  // The break goes before each line but the first, so "a" and "b" give "a\nb" with none at the
  // end. Empty lines count too.
  if (lines_ > 0) text_ += QLatin1Char('\n');
  ++lines_;
  return text_;
}

bool AnswerLines::write(const QString& file_name, bool new_file) const {
  // With no lines nothing is written, so an existing file is not emptied even when a new one is
  // asked for.
  if (lines_ == 0) return true;
  return GuiCmdManager::outputResult(text_, file_name, new_file);
}

QString headerLine(const QAbstractItemModel* model, const QModelIndex& parent) {
  QString line = QStringLiteral("header");
  // Without a model the answer is the bare word; columns "Name" and "Size" give "header, Name,
  // Size".
  if (!model) return line;
  const int columns = model->columnCount(parent);
  for (int c = 0; c < columns; ++c)
    line += QStringLiteral(", ") + model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  return line;
}

// ---- user selections -------------------------------------------------------

UserSelectionGate::UserSelectionGate(QAbstractItemView* view, const char* record, bool keys_only)
    : QObject(view), view_(view), record_(record), keys_only_(keys_only) {
  // `record` is kept as a pointer, so its text must outlive the gate; a string literal does.
  // Headers are looked up once, here, so they must be in place before the gate is made.
  view->installEventFilter(this);
  if (view->viewport()) view->viewport()->installEventFilter(this);
  // A click on a header section selects its row or column.
  for (QHeaderView* header : view->findChildren<QHeaderView*>())
    if (header->viewport()) header->viewport()->installEventFilter(this);
  follow();
}

// Called before each watched input is handled, so a model swapped in since the last event is
// connected before the view changes its selection. The stored model pointer is only compared,
// never dereferenced.
void UserSelectionGate::follow() {
  QItemSelectionModel* model = view_->selectionModel();
  if (model == watched_model_) return;
  QObject::disconnect(selection_connection_);
  watched_model_ = model;
  if (model)
    selection_connection_ = connect(model, &QItemSelectionModel::selectionChanged, this, [this] {
      if (in_input_) changed_ = true;
    });
}

// Runs before the view handles the event and returns false on every path, so the view still gets
// it. A drag over three rows is a press, some moves and a release: each raises in_input_, but only
// the release ends the action, so one line is recorded.
bool UserSelectionGate::eventFilter(QObject* watched, QEvent* event) {
  bool end_of_action = false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      break;
    case QEvent::MouseMove:
      // Moves without a button held are hovering and select nothing for the user.
      if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) return false;
      break;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
      end_of_action = true;
      break;
    default:
      return false;
  }
  // Key events reach the view, mouse events its viewport (or a header's).
  const bool key = event->type() == QEvent::KeyPress;
  if (key != (watched == view_)) return false;
  if (keys_only_ && !key) return false;
  follow();
  in_input_ = true;
  // Runs once the view has handled the event (and emitted its clicks).
  QTimer::singleShot(0, this, [this, end_of_action] { settle(end_of_action); });
  return false;
}

void UserSelectionGate::settle(bool end_of_action) {
  in_input_ = false;
  // A press that changed the selection returns here with changed_ still set, so the release that
  // follows can record it.
  if (!end_of_action || !changed_) return;
  // Cleared even when not recording, so that an earlier change is not written once recording
  // starts.
  changed_ = false;
  if (GuiCmdManager::isRecording()) QMetaObject::invokeMethod(view_, record_, Qt::DirectConnection);
}

}  // namespace gui
