/*
 * Makes Qt controls work with scripts in both directions. Each constructor passes the control and
 * its id to initScriptable and connects its signals to record slots, which write one command line
 * per user action while recording is on. The slots that take an ArgsHash go the other way: they
 * change the control and emit the signals a user's action would raise, so the owner's slots react
 * in playback too, while getters reply through answer. Item views find an entry by position and
 * confirm it by text. A menu opened during playback waits in its own event loop, which plays the
 * script's next lines.
 */
#include "gui/tcl_controls.h"

#include <tcl.h>

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>

#include "gui/nested_loops.h"
#include "gui/record_line.h"
#include "gui/tcl_windows.h"
#include "gui/tcl_wrapper_common.h"

namespace gui {

namespace {

using opt::kCheck;
using opt::kEnable;
using opt::kId;
using opt::kIndex;
using opt::kText;
using opt::kValue;

// The recording test sits here, so the record slots can stay connected at all times and do nothing
// while recording is off.
void Record(const QString& command, const QString& id, const QList<RecordOption>& options = {}) {
  if (!GuiCmdManager::isRecording()) return;
  GuiCmdManager::recordLine(composeRecordLine(command, id, options));
}

// The mere presence of the enable or check option asks for that state; its value is not read.
// Without either option the caller gets the trimmed text in braces.
QString StateAnswer(const ArgsHash& args, const QString& text, bool enabled, bool checked) {
  return QLatin1Char('{') + text.trimmed() +
         makeStateText(args.contains(kEnable), args.contains(kCheck), enabled, checked) + QLatin1Char('}');
}

// The item text rule (itemMatchText), blanks at the ends of the file name
// not counting either.
QString ItemText(const QString& text) { return itemMatchText(text).trimmed(); }

}  // namespace

// ---- push and tool buttons ----------------------------------------------------

TclPushButton::TclPushButton(const QString& id, const QString& text, QWidget* parent) : QPushButton(text, parent) {
  init(id);
}
TclPushButton::TclPushButton(const QString& id, const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent) {
  init(id);
}
TclPushButton::TclPushButton(const QString& id, QWidget* parent) : QPushButton(parent) { init(id); }

void TclPushButton::init(const QString& id) {
  initScriptable(this, id, false);
  connect(this, &QPushButton::clicked, this, &TclPushButton::recordClick);
}

void TclPushButton::recordClick(bool) { Record(QStringLiteral("click_button"), objectName()); }
void TclPushButton::recordPressed() { Record(QStringLiteral("pressed_button"), objectName()); }
// animateClick shows the button pressed and releases it after 100 ms, so clicked arrives from a
// timer after this slot has returned. A disabled button ignores the call.
void TclPushButton::clickButton(ArgsHash) {
  takeCellOfIndexWidget(this);
  animateClick(100);
}
// Raises the signal alone: the button is not drawn as pressed and no clicked follows.
void TclPushButton::pressedButton(ArgsHash) { emit pressed(); }
void TclPushButton::getButtonText(ArgsHash args) { answer(args, StateAnswer(args, text(), isEnabled(), isChecked())); }

TclToolButton::TclToolButton(const QString& id, QWidget* parent) : QToolButton(parent) {
  initScriptable(this, id, false);
  connect(this, &QToolButton::clicked, this, &TclToolButton::recordClick);
}
// A button showing a scriptable action leaves the action's line alone: a
// second line for the same click would replay it twice.
void TclToolButton::recordClick(bool) {
  if (qobject_cast<TclAction*>(defaultAction())) return;
  Record(QStringLiteral("click_button"), objectName());
}
void TclToolButton::clickButton(ArgsHash) { animateClick(100); }

// ---- radio button, check box, group box ---------------------------------------

TclRadioButton::TclRadioButton(const QString& id, const QString& text, QWidget* parent) : QRadioButton(text, parent) {
  initScriptable(this, id, false);
  connect(this, &QRadioButton::clicked, this, &TclRadioButton::recordStateChanged);
}

void TclRadioButton::recordStateChanged(bool checked) {
  QList<RecordOption> options;
  // A button that is not checkable has no state worth recording, so its line carries no check
  // option.
  if (isCheckable()) options << bareOption(kCheck, checked ? QStringLiteral("checked") : QStringLiteral("unchecked"));
  Record(QStringLiteral("click_radiobutton"), objectName(), options);
}
// The recorded state is not read back, since the click itself selects a radio button.
void TclRadioButton::clickRadioButton(ArgsHash) { animateClick(100); }
void TclRadioButton::getRadioButtonText(ArgsHash args) {
  answer(args, StateAnswer(args, text(), isEnabled(), isChecked()));
}

TclCheckBox::TclCheckBox(const QString& id, const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  initScriptable(this, id, false);
  connect(this, &QCheckBox::clicked, this, &TclCheckBox::recordStateChanged);
}
TclCheckBox::TclCheckBox(const QString& id, QWidget* parent) : QCheckBox(parent) {
  initScriptable(this, id, false);
  connect(this, &QCheckBox::clicked, this, &TclCheckBox::recordStateChanged);
}

// Records checkState() and not the signal's bool, which cannot tell a partly checked box from a
// checked one.
void TclCheckBox::recordStateChanged(bool) {
  Record(QStringLiteral("set_checkbox_state"), objectName(), {bareOption(kCheck, checkStateToText(checkState()))});
}

// A disabled box or a state text that cannot be read leaves the box as it is.
void TclCheckBox::setCheckBoxState(ArgsHash args) {
  if (!isEnabled()) return;
  Qt::CheckState state;
  if (!textToCheckState(args.value(kCheck), state)) return;
  takeCellOfIndexWidget(this);
  setCheckState(state);
  // setCheckState does not emit clicked, so it is raised here for slots connected to it. A partly
  // checked box counts as true.
  emit clicked(state != Qt::Unchecked);
}

// For a box labelled "Log" that is enabled, the answer is {Log} without options and
// {Log:["enabled"]} with the enable option. With both options the check state follows after a
// comma.
void TclCheckBox::getCheckBoxState(ArgsHash args) {
  QString text = QLatin1Char('{') + this->text().trimmed();
  if (args.contains(kEnable) || args.contains(kCheck)) {
    QStringList items;
    if (args.contains(kEnable)) items << (isEnabled() ? QStringLiteral("\"enabled\"") : QStringLiteral("\"disabled\""));
    if (args.contains(kCheck)) items << QLatin1Char('"') + checkStateToText(checkState()) + QLatin1Char('"');
    text += QStringLiteral(":[") + items.join(QLatin1Char(',')) + QLatin1Char(']');
  }
  answer(args, text + QLatin1Char('}'));
}

TclGroupBox::TclGroupBox(const QString& id, const QString& title, QWidget* parent) : QGroupBox(title, parent) {
  initScriptable(this, id, false);
  connect(this, &QGroupBox::clicked, this, &TclGroupBox::recordGroupBoxClicked);
  connect(this, &QWidget::customContextMenuRequested, this, &TclGroupBox::recordShowCustomContextMenu);
}

// A group box's own menu (a window's CustomContextMenu on the box) opens
// from a context-menu event at the same point: the played event raises the
// request again, and the menu's wait plays the lines that follow.
void TclGroupBox::recordShowCustomContextMenu(QPoint pos) {
  // The event played for a recorded line raises this request again; recording it here would add
  // the line a second time.
  if (GuiCmdManager::isRunningTclScript()) return;
  // The value is made of event type, reason and point: a mouse request at x 12, y 30 gives
  // "82,0,12_30".
  Record(QStringLiteral("send_custom_event"), objectName(),
         {quotedOption(QStringLiteral("-event"), QStringLiteral("%1,%2,%3_%4")
                                               .arg(static_cast<int>(QEvent::ContextMenu))
                                               .arg(static_cast<int>(QContextMenuEvent::Mouse))
                                               .arg(pos.x())
                                               .arg(pos.y()))});
}

void TclGroupBox::recordGroupBoxClicked(bool checked) {
  Record(QStringLiteral("click_groupbox"), objectName(),
         {bareOption(kCheck, checked ? QStringLiteral("checked") : QStringLiteral("unchecked"))});
}

void TclGroupBox::clickGroupBox(ArgsHash args) {
  if (!isEnabled()) return;
  const QString v = args.value(kCheck).toLower();
  // Without "checked" or "unchecked" in the arguments the box is toggled; case does not matter.
  bool state = !isChecked();
  if (v == QLatin1String("checked")) state = true;
  else if (v == QLatin1String("unchecked")) state = false;
  emit clicked(state);
  setChecked(state);
}

void TclGroupBox::getGroupBoxTitle(ArgsHash args) { answer(args, StateAnswer(args, title(), isEnabled(), isChecked())); }

// ---- line edit ----------------------------------------------------------------

TclLineEdit::TclLineEdit(const QString& id, const QString& text, QWidget* parent) : QLineEdit(text, parent) { init(id); }
TclLineEdit::TclLineEdit(const QString& id, QWidget* parent) : QLineEdit(parent) { init(id); }

void TclLineEdit::init(const QString& id) {
  initScriptable(this, id, false);
  // textEdited comes from the user's typing and not from setText, so text set by the program does
  // not count as an edit.
  connect(this, &QLineEdit::textEdited, this, [this] { edited_ = true; });
  connect(this, &QLineEdit::editingFinished, this, &TclLineEdit::recordEdit);
}

void TclLineEdit::setEditEnabled(bool on) {
  setEnabled(on);
  emit sigEnableStateChanged(on);
}

// editingFinished can come without a change, for instance when the focus just passes through the
// field. Clearing the flag gives one line per edit.
void TclLineEdit::recordEdit() {
  if (!edited_) return;
  edited_ = false;
  Record(QStringLiteral("set_lineedit_text"), objectName(), {quotedOption(kText, text())});
}

// An empty text is accepted and clears the field; only a missing option is ignored.
void TclLineEdit::setLineEditText(ArgsHash args) {
  if (!args.contains(kText) || !isEnabled()) return;
  takeCellOfIndexWidget(this);
  setText(args.value(kText));
  // setText does not emit this signal, yet owners may commit the text on it. As edited_ is not set
  // by setText, the emission by itself leads to no recorded line.
  emit editingFinished();
}

void TclLineEdit::getLineEditText(ArgsHash args) { answer(args, text().trimmed()); }

// ---- combo box ----------------------------------------------------------------

TclComboBox::TclComboBox(const QString& id, QWidget* parent) : QComboBox(parent) {
  initScriptable(this, id, false);
  // Connected before any slot of the box's owner, so it runs first.
  connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TclComboBox::recordUserIndexChange);
  connect(this, &QComboBox::textActivated, this, &TclComboBox::recordValueChange);
  // The box watches itself too, because keys and the wheel change its entry while the list is
  // closed.
  installEventFilter(this);
  watchList();
}

void TclComboBox::watchList() {
  // Filters run newest first: the open list's own filter (which chooses the
  // entry and closes the list) must not run before this one.
  if (QAbstractItemView* list = view()) {
    list->removeEventFilter(this);
    list->installEventFilter(this);  // keys in the open list
    if (list->viewport()) {
      list->viewport()->removeEventFilter(this);
      list->viewport()->installEventFilter(this);  // clicks in it
    }
  }
}

// The filters are put in front again once the list is open, as opening it may have installed
// others.
void TclComboBox::showPopup() {
  QComboBox::showPopup();
  watchList();
}

// Counts the input events still being handled, so that an index change arriving meanwhile is known
// to be the user's and not the program's. The event itself is passed on unchanged.
bool TclComboBox::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::ShortcutOverride:  // the open list takes Return here
    case QEvent::KeyPress:
    case QEvent::Wheel:
      ++user_input_;
      // The zero timer fires after the event has been handled. If a shortcut override and a key
      // press come together the count reaches 2, and recorded_in_input_ is cleared when the second
      // timer brings it to 0.
      QTimer::singleShot(0, this, [this] {
        if (user_input_ > 0) --user_input_;
        if (user_input_ == 0) recorded_in_input_ = false;
      });
      break;
    default:
      break;
  }
  return QComboBox::eventFilter(watched, event);
}

// An index below 0 means that the box lost its selection, for example when it was cleared, and
// there is no entry to record.
void TclComboBox::recordUserIndexChange(int index) {
  if (user_input_ == 0 || index < 0 || !GuiCmdManager::isRecording() || GuiCmdManager::isRunningTclScript()) return;
  recordChoice(itemText(index));
  // Tells recordValueChange that the textActivated of the same input is already covered.
  recorded_in_input_ = true;
}

// In a box that is not editable, a value without a matching entry leaves the current one in place.
void TclComboBox::applyValue(const QString& value) { setCurrentText(value); }

// A new entry raises both the index change and textActivated, and the second is skipped here.
// Choosing the entry that is already current raises textActivated alone, so that choice is
// recorded from here.
void TclComboBox::recordValueChange(QString new_value) {
  if (recorded_in_input_) {
    recorded_in_input_ = false;
    return;
  }
  recordChoice(new_value);
}

// Both record slots end here, so a subclass that overrides this one function controls what is
// written for a choice.
void TclComboBox::recordChoice(const QString& value) {
  Record(QStringLiteral("set_comb_value"), objectName(), {quotedOption(kValue, value)});
}

// Setting the value emits the index change, so the owner's slots run, but not textActivated.
// Without user input recordUserIndexChange ignores the change.
void TclComboBox::setCombCurValue(ArgsHash args) {
  if (!args.contains(kValue) || !isEnabled()) return;
  takeCellOfIndexWidget(this);
  applyValue(args.value(kValue));
}

void TclComboBox::getCombCurValue(ArgsHash args) { answer(args, currentText().trimmed()); }

// Entries are listed in box order, joined by semicolons; an empty box answers with an empty text.
void TclComboBox::getCombAllValues(ArgsHash args) {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << itemText(i);
  answer(args, items.join(QLatin1Char(';')));
}

// ---- action and menu ----------------------------------------------------------

TclAction::TclAction(const QString& id, const QString& text, QObject* parent) : QAction(text, parent) {
  initScriptable(this, id, false);
  connect(this, &QAction::triggered, this, &TclAction::recordTriggered);
}
TclAction::TclAction(const QString& id, const QIcon& icon, const QString& text, QObject* parent)
    : QAction(icon, text, parent) {
  initScriptable(this, id, false);
  connect(this, &QAction::triggered, this, &TclAction::recordTriggered);
}

// An action that is not checkable reports false, so its line carries "false".
void TclAction::recordTriggered(bool checked) {
  Record(QStringLiteral("trigger_action"), objectName(),
         {bareOption(kCheck, checked ? QStringLiteral("true") : QStringLiteral("false"))});
}

void TclAction::triggerAction(ArgsHash args) {
  if (!isEnabled()) return;
  // Anything but "true", a missing option included, counts as false.
  const bool c = args.value(kCheck).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  setChecked(c);
  // setChecked raises toggled at most, and has no effect on an action that is not checkable. The
  // triggered signal that owners act on has to be emitted separately.
  emit triggered(c);
}

namespace {
// Kept outside the menu so that execMenu can still return the choice when a played line has
// deleted the menu. It is shared by all menus and reset at the start of each played one.
QAction* g_menu_last_action = nullptr;
}

TclMenu::TclMenu(const QString& id, QWidget* parent) : QMenu(parent) {
  initScriptable(this, id, false);
  connect(this, &QMenu::aboutToShow, this, &TclMenu::recordShowUp);
  // A chosen entry closes the menu, a played one too: the menu's wait ends
  // with it, so the lines after the entry run after the menu is gone.
  connect(this, &QMenu::triggered, this, &TclMenu::slotFinished);
}

// Written as a Tcl comment: it tells the reader of a recording where the menu opened and does
// nothing on replay.
void TclMenu::recordShowUp() {
  if (!GuiCmdManager::isRecording()) return;
  GuiCmdManager::recordLine(QStringLiteral("# ") + quoteValue(objectName(), Enclosure::Quotes) +
                            QStringLiteral(" menu shows up"));
}

// Runs when an entry is triggered and when the wait in execMenu times out; in the second case the
// active action may be null. The loop sees stop_loop_ after the current script line.
void TclMenu::slotFinished() {
  g_menu_last_action = activeAction();
  stop_loop_ = true;
}

// An entry that opens a submenu counts as one; the entries inside it are not added.
void TclMenu::getActionCount(ArgsHash) {
  int n = 0;
  for (QAction* a : actions())
    if (!a->isSeparator()) ++n;
  Tcl_SetObjResult(GuiCmdManager::instance()->interp(), Tcl_NewIntObj(n));
}

// Descends into enabled submenus that are themselves scriptable: "Open" and "Recent" with entries
// A and B give {Open,Recent:{A,B}} when no states are asked for. An expanded entry shows no state
// of its own, while a disabled submenu is listed like a plain entry.
QString TclMenu::actionNames(bool show_enable, bool show_check) const {
  QStringList parts;
  for (QAction* a : actions()) {
    if (a->isSeparator()) continue;
    QString part = a->text().trimmed();
    auto* sub = qobject_cast<TclMenu*>(a->menu());
    if (a->menu() && a->isEnabled() && sub)
      part += QLatin1Char(':') + sub->actionNames(show_enable, show_check);
    else
      part += makeStateText(show_enable, show_check, a->isEnabled(), a->isChecked());
    parts << part;
  }
  return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

void TclMenu::getActionNames(ArgsHash args) { answer(args, actionNames(args.contains(kEnable), args.contains(kCheck))); }

// Without a script this is the usual modal exec. During playback no user is there to end exec, so
// a local loop plays script lines until an entry is triggered or the time is up.
QAction* TclMenu::execMenu(TclMenu* menu, const QPoint& pos, QAction* at) {
  GuiCmdManager::instance();
  NestedLoopScope scope(menu, menu->parentWidget());
  if (!GuiCmdManager::isRunningTclScript()) return menu->exec(pos, at);
  // Both values may be left over from an earlier menu or an earlier run of this one; an old
  // stop_loop_ would end the wait before a line is played.
  g_menu_last_action = nullptr;
  menu->stop_loop_ = false;
  QPointer<TclMenu> self(menu);
  // Unanswered while lines remain, the menu closes after 5 s; once the
  // script is over, the playback's stuck wait fails it naming its line.
  QTimer::singleShot(5000, menu, [menu] {
    if (!GuiCmdManager::isScriptAtEnd()) menu->slotFinished();
  });
  QEventLoop loop;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  // The timer ends loop.exec() every 300 ms, which sets the pace: events are handled for that
  // long, then one script line is played.
  timer.start(300);
  while (!self->stop_loop_) {
    loop.exec();
    GuiCmdManager::runNextScriptLine();
    // The line just played may have deleted the menu, so this test must come before the loop
    // condition reads stop_loop_ again.
    if (!self) return g_menu_last_action;
  }
  return self->activeAction();
}

// ---- table widget -------------------------------------------------------------

TclTableWidget::TclTableWidget(const QString& id, int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
  init(id);
}
TclTableWidget::TclTableWidget(const QString& id, QWidget* parent) : QTableWidget(parent) { init(id); }

// Shared by both constructors, so that a table records the same way whichever one built it.
void TclTableWidget::init(const QString& id) {
  initScriptable(this, id, false);
  connect(this, &QTableWidget::itemClicked, this, &TclTableWidget::recordClickTable);
  connect(this, &QTableWidget::itemDoubleClicked, this, &TclTableWidget::recordDoubleClickTable);
  connect(this, &QWidget::customContextMenuRequested, this, &TclTableWidget::recordShowCustomContextMenu);
  // A click records click_table, which selects the item on replay; a
  // selection moved by keys records the selected nodes.
  new UserSelectionGate(this, "recordSelectNode", true);
}

void TclTableWidget::contextMenuEvent(QContextMenuEvent* event) {
  GuiCmdManager::instance();
  QTableWidget::contextMenuEvent(event);
}

namespace {
// Text and position are recorded together because findItem needs both: an item in the third row
// and first column gets the index "2|0".
QList<RecordOption> TableItemOptions(const QTableWidgetItem* item) {
  QList<RecordOption> options = {
      bracedOption(kText, item->text()),
      quotedOption(kIndex, QStringLiteral("%1|%2").arg(item->row()).arg(item->column()))};
  // Only an item that shows a check box has a state to replay.
  if ((item->flags() & Qt::ItemIsUserCheckable) && item->data(Qt::CheckStateRole).isValid())
    options << bareOption(kCheck, checkStateToText(item->checkState()));
  return options;
}
}  // namespace

void TclTableWidget::recordClickTable(QTableWidgetItem* item) {
  if (item) Record(QStringLiteral("click_table"), objectName(), TableItemOptions(item));
}
void TclTableWidget::recordDoubleClickTable(QTableWidgetItem* item) {
  if (item) Record(QStringLiteral("doubleclick_table"), objectName(), TableItemOptions(item));
}
// The index holds the point of the request, x before y, and not a cell; showTableCustomMenu reads
// it back the same way.
void TclTableWidget::recordShowCustomContextMenu(QPoint pos) {
  Record(QStringLiteral("show_table_custommenu"), objectName(),
         {quotedOption(kIndex, QStringLiteral("%1|%2").arg(pos.x()).arg(pos.y()))});
}
// Each selected item becomes text, row and column: A in row 0 and B in row 2, both in column 1,
// give "A|0|1,B|2|1". An emptied selection is recorded as an empty list.
void TclTableWidget::recordSelectNode() {
  QStringList nodes;
  for (QTableWidgetItem* item : selectedItems())
    nodes << QStringLiteral("%1|%2|%3").arg(ItemText(item->text())).arg(item->row()).arg(item->column());
  Record(QStringLiteral("select_specified_nodes"), objectName(), {bracedOption(kIndex, nodes.join(QLatin1Char(',')))});
}

// The position picks the item and the text confirms it. If the rows have moved since the
// recording, the result is null and not whatever item is there now. Both texts go through
// ItemText, so they are compared in the same form.
QTableWidgetItem* TclTableWidget::findItem(const QString& wanted, const QStringList& index) const {
  if (index.size() != 2) return nullptr;
  QTableWidgetItem* item = this->item(index[0].trimmed().toInt(), index[1].trimmed().toInt());
  if (!item) return nullptr;
  return ItemText(item->text()) == ItemText(wanted) ? item : nullptr;
}

// Shared by the click and the double click. Fails the script command when an option is missing or
// the item is not found, so that the callers need only test for null.
QTableWidgetItem* TclTableWidget::foundItem(const ArgsHash& args) {
  QTableWidgetItem* item =
      args.contains(kIndex) && args.contains(kText)
          ? findItem(args.value(kText).trimmed(), args.value(kIndex).split(QLatin1Char('|'), Qt::KeepEmptyParts))
          : nullptr;
  if (!item) {
    GuiCmdManager::failCommand();
    return nullptr;
  }
  // Select without Clear adds the item to the selection, so items selected by earlier script lines
  // stay selected.
  setCurrentItem(item, QItemSelectionModel::Select | QItemSelectionModel::Current);
  Qt::CheckState state;
  // The check state is set before the callers emit the click, so slots of the click see the new
  // state.
  if (args.contains(kCheck) && textToCheckState(args.value(kCheck), state) && state != item->checkState())
    item->setCheckState(state);
  return item;
}

// Both the item and the cell signals, as a click of the user raises both.
void TclTableWidget::clickTable(ArgsHash args) {
  if (QTableWidgetItem* item = foundItem(args)) {
    emit itemClicked(item);
    emit cellClicked(item->row(), item->column());
  }
}

void TclTableWidget::doubleClickTable(ArgsHash args) {
  if (QTableWidgetItem* item = foundItem(args)) {
    emit itemDoubleClicked(item);
    emit cellDoubleClicked(item->row(), item->column());
    // The emitted signal does not open an editor as a real double click can, so it is opened here
    // if the item allows editing.
    if (item->flags() & Qt::ItemIsEditable) editItem(item);
  }
}

// Hands the recorded point to the owner's slot that builds the menu. An index without exactly two
// parts is ignored and does not fail the command.
void TclTableWidget::showTableCustomMenu(ArgsHash args) {
  const QStringList p = args.value(kIndex).split(QLatin1Char('|'), Qt::KeepEmptyParts);
  if (p.size() != 2) return;
  emit customContextMenuRequested(QPoint(p[0].trimmed().toInt(), p[1].trimmed().toInt()));
}

void TclTableWidget::getTableVisibleInfo(ArgsHash args) {
  if (!args.contains(QStringLiteral("-file")) || !model()) return;
  const QString file = args.value(QStringLiteral("-file"));
  QStringList header{QStringLiteral("header")};
  for (int c = 0; c < model()->columnCount(); ++c)
    header << model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  // The header line alone carries the caller's new-file flag; the rows after it pass false.
  GuiCmdManager::outputResult(header.join(QStringLiteral(", ")), file, newFileFlag(args));
  // Hidden rows are left out, hidden columns are not. A first row with the cells A and B and no
  // header text of its own gives "1, A, B".
  for (int r = 0; r < model()->rowCount(); ++r) {
    if (isRowHidden(r)) continue;
    QStringList row{model()->headerData(r, Qt::Vertical, Qt::DisplayRole).toString()};
    for (int c = 0; c < model()->columnCount(); ++c) row << model()->index(r, c).data(Qt::DisplayRole).toString();
    GuiCmdManager::outputResult(row.join(QStringLiteral(", ")), file, false);
  }
}

// The listed items replace the old selection. An entry without three pieces, or whose item is not
// found, is passed over and the others are still selected.
void TclTableWidget::selectSpecifiedNodes(ArgsHash args) {
  if (!args.contains(kIndex)) return;
  clearSelection();
  for (const QString& part : args.value(kIndex).split(QLatin1Char(','), Qt::KeepEmptyParts)) {
    // Empty parts are kept so that an item without text, recorded as "|0|1", still splits into
    // three pieces.
    const QStringList pieces = part.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (pieces.size() != 3) continue;
    if (QTableWidgetItem* item = findItem(pieces[0].trimmed(), pieces.mid(1))) item->setSelected(true);
  }
}

// ---- list widget --------------------------------------------------------------

TclListWidget::TclListWidget(const QString& id, QWidget* parent) : QListWidget(parent) {
  initScriptable(this, id, false);
  connect(this, &QListWidget::itemClicked, this, &TclListWidget::recordClickList);
  connect(this, &QListWidget::itemDoubleClicked, this, &TclListWidget::recordDoubleClickList);
  connect(this, &QWidget::customContextMenuRequested, this, &TclListWidget::recordShowCustomContextMenu);
  new UserSelectionGate(this, "recordSelectNode");
}

void TclListWidget::contextMenuEvent(QContextMenuEvent* event) {
  GuiCmdManager::instance();
  QListWidget::contextMenuEvent(event);
}

namespace {
// A list item's text in a recorded name: a path by its file name, anything
// else as it stands.
QString RecordedListText(const QListWidgetItem* item) {
  const QString text = item->text();
  return isFilePathText(text) ? fileNameOf(text) : text;
}

// A list has one column, so the index is just the row, counted from 0.
QList<RecordOption> ListItemOptions(const QListWidgetItem* item, int row) {
  QList<RecordOption> options = {bracedOption(kText, RecordedListText(item)), quotedOption(kIndex, QString::number(row))};
  if ((item->flags() & Qt::ItemIsUserCheckable) && item->data(Qt::CheckStateRole).isValid())
    options << bareOption(kCheck, checkStateToText(item->checkState()));
  return options;
}
}  // namespace

void TclListWidget::recordClickList(QListWidgetItem* item) {
  if (item) Record(QStringLiteral("click_list"), objectName(), ListItemOptions(item, row(item)));
}
void TclListWidget::recordDoubleClickList(QListWidgetItem* item) {
  if (item) Record(QStringLiteral("doubleclick_list"), objectName(), ListItemOptions(item, row(item)));
}
void TclListWidget::recordShowCustomContextMenu(QPoint pos) {
  Record(QStringLiteral("show_list_custommenu"), objectName(),
         {quotedOption(kIndex, QStringLiteral("%1|%2").arg(pos.x()).arg(pos.y()))});
}
// Each node is the name and the row, such as "A|0,B|3", which selectSpecifiedNodes splits again at
// the comma and the bar.
void TclListWidget::recordSelectNode() {
  QStringList names;
  for (QListWidgetItem* item : selectedItems()) names << RecordedListText(item) + QLatin1Char('|') + QString::number(row(item));
  Record(QStringLiteral("select_specified_nodes"), objectName(), {bracedOption(kIndex, names.join(QLatin1Char(',')))});
}

// A row outside the list gives no item. A recorded name may be just the file name of a path, which
// is why both sides are reduced by ItemText before they are compared.
QListWidgetItem* TclListWidget::lookUp(const QString& text, const QString& row) const {
  QListWidgetItem* candidate = item(row.trimmed().toInt());
  if (!candidate) return nullptr;
  return ItemText(candidate->text()) == ItemText(text.trimmed()) ? candidate : nullptr;
}

// In a list that selects several items the click makes the item current
// and leaves the selection as it is: a recording carries the user's
// selection in its own lines, before the click.
void TclListWidget::makeCurrent(QListWidgetItem* item) {
  if (selectionMode() == MultiSelection || selectionMode() == ExtendedSelection)
    setCurrentItem(item, QItemSelectionModel::NoUpdate);
  else
    setCurrentItem(item);
}

// The item of "-text" and "-index"; none there makes the line fail, as
// the click of another item would replay something else.
QListWidgetItem* TclListWidget::clickedItem(const ArgsHash& args) {
  QListWidgetItem* found =
      args.contains(kIndex) && args.contains(kText) ? lookUp(args.value(kText), args.value(kIndex)) : nullptr;
  if (!found) GuiCmdManager::failCommand();
  return found;
}

void TclListWidget::clickList(ArgsHash args) {
  QListWidgetItem* found = clickedItem(args);
  if (!found) return;
  makeCurrent(found);
  Qt::CheckState state;
  // Set before the signal, so a slot of itemClicked reads the state the user's click had left.
  if (args.contains(kCheck) && textToCheckState(args.value(kCheck), state) && state != found->checkState())
    found->setCheckState(state);
  emit itemClicked(found);
}

// Works like clickList but does not read the check option; an editable item also opens its editor,
// which the signal alone would not do.
void TclListWidget::doubleClickList(ArgsHash args) {
  QListWidgetItem* found = clickedItem(args);
  if (!found) return;
  makeCurrent(found);
  emit itemDoubleClicked(found);
  if (found->flags() & Qt::ItemIsEditable) editItem(found);
}

// The two numbers are the x and y of the recorded request, not a row; other forms are ignored.
void TclListWidget::showListCustomMenu(ArgsHash args) {
  const QStringList p = args.value(kIndex).split(QLatin1Char('|'), Qt::KeepEmptyParts);
  if (p.size() != 2) return;
  emit customContextMenuRequested(QPoint(p[0].trimmed().toInt(), p[1].trimmed().toInt()));
}

// Replaces the whole selection, so an empty list leaves nothing selected. Entries that no longer
// match by row and name are skipped without failing the command.
void TclListWidget::selectSpecifiedNodes(ArgsHash args) {
  if (!args.contains(kIndex)) return;
  clearSelection();
  for (const QString& part : args.value(kIndex).split(QLatin1Char(','), Qt::KeepEmptyParts)) {
    const QStringList f = part.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (f.size() != 2) continue;
    if (QListWidgetItem* found = lookUp(f[0].trimmed(), f[1].trimmed())) found->setSelected(true);
  }
}

// ---- progress bar -------------------------------------------------------------

TclProgressBar::TclProgressBar(const QString& id, QWidget* parent) : QProgressBar(parent) {
  initScriptable(this, id, false);
}
// Answers with the bar's raw value in its own range, not with a percentage.
void TclProgressBar::getProgressBarValue(ArgsHash args) { answer(args, QString::number(value())); }

}  // namespace gui
