// What the scriptable item-view and value wrappers share: the option words,
// the item text rule by which names match items, the recorded form of item
// names, the check-state rule of model-based views, context-menu points,
// multi-line answers and the gate that lets only the user's own selections
// be recorded.
//
// Recorded lines go through the record-line composer (record_line.h) with
// the wrapper's object name as the id, so every value comes back exactly
// when the line is evaluated and a line stays one physical line whatever the
// item texts hold.  GUI thread only.
#pragma once

#include <QItemSelectionModel>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <initializer_list>

#include "gui/gui_cmd_manager.h"
#include "gui/record_line.h"

class QAbstractItemModel;
class QItemSelection;
class QAbstractItemView;
class QWidget;

namespace gui {

// Option words of the automation commands, leading dash included.
namespace opt {
extern const QString kId;
extern const QString kIndex;
extern const QString kText;
extern const QString kCheck;
extern const QString kFile;
extern const QString kNew;
extern const QString kValue;
extern const QString kEnable;
extern const QString kSelect;
extern const QString kButton;
extern const QString kEditorId;
extern const QString kHint;
}  // namespace opt

// True when every one of `words` is present in `args` (values may be empty).
bool hasOptions(const ArgsHash& args, std::initializer_list<QString> words);

// A decimal field of a name or an option; text that is not a number reads
// as 0.  Blanks at the ends are ignored.
int decimalField(const QString& text);

// The item text rule: trimmed, reduced to the file name when it reads as a
// path, line feeds and carriage returns removed.
QString itemMatchText(const QString& text);
// True when the two texts are equal after the item text rule.
bool itemTextMatches(const QString& wanted, const QString& shown);
// An item's text as recorded names carry it: trimmed and reduced to the file
// name when it reads as a path; line breaks stay (the composer keeps the
// line physical).
QString recordedItemName(const QString& text);

// Node paths of the tree views: "<name>|<row>|<column>" per level joined by
// "+", several paths joined by ",".  A name holding one of those characters
// or a backslash carries it behind a backslash (nodeNameField), so
// "Ctrl+S" is one name; splitNodeText splits at the unescaped separators
// only, and unescapeNodeName gives the name back.
QString nodeNameField(const QString& name);
QStringList splitNodeText(const QString& text, QChar separator);
QString unescapeNodeName(const QString& field);

// Record options of one kind of value (record_line.h enclosures).
RecordOption quotedOption(const QString& word, const QString& value);
RecordOption bracedOption(const QString& word, const QString& value);
RecordOption bareOption(const QString& word, const QString& value);

// While recording: composes "<command> -id "<object name>" <options>" and
// hands it to the manager's record file.  Nothing otherwise.
void recordWrapperLine(const QObject* wrapper, const QString& command, const QList<RecordOption>& options = {});

// "x|y" of a context-menu request.
QString pointField(const QPoint& pos);
// The point of a context-menu command's "-index": exactly two "|" fields,
// each trimmed and read as decimal.  False (and `pos` untouched) otherwise.
bool pointFromIndex(const ArgsHash& args, QPoint* pos);

// The model's check state of an index (role Qt::CheckStateRole), when it
// gives a valid value.
bool modelCheckState(const QModelIndex& index, Qt::CheckState* state);
// "-check" and the state word of a model index, when the index is
// user-checkable and its model gives a check state: appended to `options`.
void appendModelCheckOption(const QModelIndex& index, QList<RecordOption>* options);
// Applies "-check" of `args` to a model index: only when the word converts,
// the model gives a check state for the index and the state differs; written
// with setData as an integer.
void applyModelCheckState(const ArgsHash& args, const QModelIndex& index);

// True when a scripted double click on an item with these flags opens its
// editor: the item is editable and the view opens editors on double clicks
// (its edit triggers), as the user's double click would.
bool editsOnDoubleClick(const QAbstractItemView* view, Qt::ItemFlags flags);

// The played clicks of a model-based view.  takePlayedIndex: an index not
// found fails the line and gives an invalid index; a found one becomes the
// current index, selected (Select | Current | `extra`), and takes "-check".
// playClick emits the view's clicked signal; playDoubleClick its
// doubleClicked signal, then opens the editor where the user's double click
// would (editsOnDoubleClick).  An invalid index plays nothing.
QModelIndex takePlayedIndex(QAbstractItemView* view, const ArgsHash& args, bool found, const QModelIndex& index,
                            QItemSelectionModel::SelectionFlags extra = QItemSelectionModel::NoUpdate);
void playClick(QAbstractItemView* view, const QModelIndex& index);
void playDoubleClick(QAbstractItemView* view, const QModelIndex& index);
// A played context-menu command: the point of "-index" (pointFromIndex)
// goes out as the widget's customContextMenuRequested; nothing without one.
void playContextMenu(QWidget* widget, const ArgsHash& args);

// A played change of a widget that a view shows in one of its cells (a
// button or field of a table row): the user's click gives the widget the
// focus, and the view makes that cell its current one.  The played line
// makes the cell current the same way (the view's setCurrentIndex), so
// that it ends on the cell the user's click ended on.
// Nothing for a widget outside a view's cells or one that takes no focus
// from a click.
void takeCellOfIndexWidget(QWidget* widget);

// Replaces the view's selection by `wanted` (flag Select alone; the current
// index stays; a range given twice counts once).  A large change is made with the view's updates suspended
// and one repaint after, instead of one repaint region per range.
void replaceSelection(QAbstractItemView* view, const QItemSelection& wanted);

// The "-new" flag: true exactly when its value is "true".
bool newFileWanted(const ArgsHash& args);

// The lines of one multi-line answer, handed to the manager's output in
// one piece (the file is opened once, emptied first when asked): the bytes
// are those of one line per call, the first with the new-file flag and the
// others appended.
class AnswerLines {
 public:
  void reserve(qsizetype chars) { text_.reserve(chars); }
  void add(const QString& line);
  // The text of a new line, to be filled in place until the next call.
  QString& next();
  bool empty() const { return lines_ == 0; }
  // False when the file could not be written (the manager reports it).
  bool write(const QString& file_name, bool new_file) const;
  const QString& text() const { return text_; }

 private:
  QString text_;
  int lines_ = 0;
};

// "header, <h0>, <h1>, ..." of the model's horizontal headers of the
// columns under `parent` (display role, untrimmed).
QString headerLine(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex());

// Lets a view record its selection only when the user changed it: the
// view's selection changes that happen while a mouse or key event of the
// view (or of its headers) is being handled are noted, and `record` runs once after the event
// that ends the action (a button release or a key), after the click records
// of that event.  Owned by the view (a child object); follows a new
// selection model when the view gets one.
class UserSelectionGate : public QObject {
 public:
  // `record` is the view's selection record slot, invoked by name.  With
  // `keys_only` only a change made from the keyboard is recorded (for views
  // whose clicks record a line of their own that selects the item).
  UserSelectionGate(QAbstractItemView* view, const char* record, bool keys_only = false);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  void settle(bool end_of_action);

  QAbstractItemView* view_;
  const char* record_;
  bool keys_only_ = false;
  QObject* watched_model_ = nullptr;
  QMetaObject::Connection selection_connection_;
  bool in_input_ = false;  // an input event of the view is being handled
  bool changed_ = false;  // the user changed the selection since the last record
};

}  // namespace gui
