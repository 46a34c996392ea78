/*
 * Puts a scriptable layer over Qt's message, file and input boxes, with one branch for playback
 * and one for normal use. In normal use the Qt dialog runs and the answer is written as a word and
 * a quoted value onto the current record line. In playback the file and input functions open
 * nothing: they parse the same value back out of the running command's arguments. A message box is
 * still shown in playback, and its loop ends once stop_loop_ is raised. The writing and parsing
 * helpers must therefore change together.
 */
#include "gui/tcl_dialogs.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include "gui/nested_loops.h"
#include "gui/record_line.h"
#include "gui/tcl_windows.h"

namespace gui {

namespace {

// Result of the message box last finished, stopped or closed in playback. It lives outside the
// boxes so that exec() can return it without reading the box; exec() sets it to 0 before each
// playback wait.
int g_box_last_result = 0;

void AppendAnswer(const QString& word, const QString& answer) {
  GuiCmdManager::appendToRecordLine(word + QLatin1Char(' ') + quoteValue(answer, Enclosure::Quotes));
}

// The recorded file answer "<filter>:<path>" for the caller's filter.  The
// filter ends at the first colon whose left part is the caller's filter or
// one of its parts (a filter holds no colon; a path may).
QString PlayedPath(const QString& filter, QString* selected_filter) {
  // With the filter "Text (*.txt);;All (*)" and the answer "All (*):src/a.v", the first colon has
  // "All (*)" on its left, which the filter contains, so the path is "src/a.v". An empty caller's
  // filter accepts the first colon. An empty left part matches too, so ":" reads as a cancel.
  const QString answer = GuiCmdManager::currentArgs().value(QStringLiteral("-file"));
  int colon = -1;
  for (int at = answer.indexOf(QLatin1Char(':')); at >= 0; at = answer.indexOf(QLatin1Char(':'), at + 1)) {
    if (filter.isEmpty() || filter.contains(answer.left(at).trimmed())) {
      colon = at;
      break;
    }
  }
  // No usable colon gives an empty path, which the callers treat as a cancel; selected_filter is
  // then left as the caller set it.
  if (colon < 0) return QString();
  const QString recorded = answer.left(colon).trimmed();
  if (!filter.isEmpty() && !filter.contains(recorded)) return QString();
  if (selected_filter) *selected_filter = recorded;
  return answer.mid(colon + 1).trimmed();
}

// A recorded cancel (no path) replays as a cancel.
QString PlayedName(const QDir& base, const QString& filter, QString* selected_filter) {
  // A relative path is resolved against base, while an absolute one passes through unchanged.
  const QString path = PlayedPath(filter, selected_filter);
  return path.isEmpty() ? QString() : base.absoluteFilePath(path);
}

// Splits "<status>:<text>" at the first colon only, so "1:a:b" sets *ok to true and returns "a:b".
// The status "-1", or an answer without a colon, leaves *ok untouched, so a caller that passes ok
// should initialise it.
QString PlayedInput(bool* ok) {
  const QString answer = GuiCmdManager::currentArgs().value(QStringLiteral("-input"));
  const int colon = answer.indexOf(QLatin1Char(':'));
  if (colon < 0) return QString();
  const QString status = answer.left(colon).trimmed();
  if (ok && status == QLatin1String("1")) *ok = true;
  if (ok && status == QLatin1String("0")) *ok = false;
  return answer.mid(colon + 1);  // the text as it was typed, blanks included
}

// The counterpart of PlayedInput(). The status is "1" for accepted, "0" for cancelled and "-1"
// when the caller passed no ok pointer; accepted text "abc" is written as "1:abc".
void RecordInput(const QString& result, const bool* ok) {
  const QString status = !ok ? QStringLiteral("-1") : (*ok ? QStringLiteral("1") : QStringLiteral("0"));
  AppendAnswer(QStringLiteral("-input"), status + QLatin1Char(':') + result);
}

}  // namespace

// ---- message box --------------------------------------------------------------

TclMessageBox::TclMessageBox(const QString& id, QWidget* parent) : QMessageBox(parent) {
  initScriptable(this, id, true);
  connect(this, &QMessageBox::buttonClicked, this, &TclMessageBox::recordClickedButton);
  // A box answered during playback ends its loop at once.
  connect(this, &QDialog::finished, this, &TclMessageBox::slotFinished);
}

QMessageBox::StandardButton TclMessageBox::information(const QString& id, QWidget* parent, const QString& title,
                                                       const QString& text, StandardButtons buttons,
                                                       StandardButton default_button) {
  return showMessage(id, parent, Information, title, text, buttons, default_button);
}
QMessageBox::StandardButton TclMessageBox::warning(const QString& id, QWidget* parent, const QString& title,
                                                   const QString& text, StandardButtons buttons,
                                                   StandardButton default_button) {
  return showMessage(id, parent, Warning, title, text, buttons, default_button);
}
QMessageBox::StandardButton TclMessageBox::critical(const QString& id, QWidget* parent, const QString&,
                                                    const QString& text, StandardButtons buttons,
                                                    StandardButton default_button) {
  return showMessage(id, parent, Critical, tr("ERROR"), text, buttons, default_button);
}

// Builds the box on the stack, so it lives exactly as long as its exec(). The answer is taken from
// the clicked button and not from the number exec() returns; with no clicked button it is
// NoButton.
QMessageBox::StandardButton TclMessageBox::showMessage(const QString& id, QWidget* parent, Icon icon,
                                                       const QString& title, const QString& text,
                                                       StandardButtons buttons, StandardButton default_button) {
  TclMessageBox box(id, parent);
  box.setIcon(icon);
  box.setWindowTitle(title);
  box.setText(text);
  auto* button_box = box.findChild<QDialogButtonBox*>();
  // The standard buttons are single bits from Ok up to RestoreDefaults, so shifting by one visits
  // each of them in turn. Bits outside that range are ignored.
  for (uint b = Ok; b <= RestoreDefaults; b <<= 1) {
    if (!(buttons & b)) continue;
    QPushButton* button = box.addButton(static_cast<StandardButton>(b));
    // The first match stays the default. With no default asked for, that is the first button of
    // the accept role: for Ok | Cancel it is Ok, whereas Yes | No sets none here, because Yes has
    // a role of its own.
    if (box.defaultButton()) continue;
    if (default_button != NoButton ? default_button == static_cast<StandardButton>(b)
                                   : (button_box && button_box->buttonRole(button) == QDialogButtonBox::AcceptRole))
      box.setDefaultButton(button);
  }
  if (box.exec() == -1) return Cancel;
  return box.standardButton(box.clickedButton());
}

// Outside playback this is the ordinary modal loop. In playback the box is only shown, and
// RunScriptWhileOpen() waits on stop_loop_, so both the flag and the saved result must be reset
// before show(), or an earlier answer would end this wait.
int TclMessageBox::exec() {
  GuiCmdManager::instance();
  NestedLoopScope scope(this, parentWidget());
  if (!GuiCmdManager::isRunningTclScript()) return QDialog::exec();
  g_box_last_result = 0;
  stop_loop_ = false;
  show();
  // A box left unanswered goes on after 10 s while lines remain; once the
  // script is over, the playback's stuck wait fails it naming its line.
  QTimer::singleShot(10000, this, [this] {
    if (!GuiCmdManager::isScriptAtEnd()) slotFinished();
  });
  // On false the result comes from the file-level variable, which needs no access to the box; only
  // on true is the box itself asked.
  if (!RunScriptWhileOpen(this, &stop_loop_, 1000)) return g_box_last_result;
  return result();
}

void TclMessageBox::recordClickedButton(QAbstractButton* button) {
  if (!button || !GuiCmdManager::isRecording()) return;
  // Dropping the "&" of the shortcut records "&Yes" as "Yes", the form click_msgbox_button()
  // compares with.
  QString text = button->text();
  text.remove(QLatin1Char('&'));
  GuiCmdManager::recordLine(composeRecordLine(QStringLiteral("confirm_message"), objectName(),
                                              {{QStringLiteral("-button"), text, Enclosure::Quotes, true}}));
}

// QDialog stores the result before it emits finished, so result() is already the answer then.
// Called from the timer or setStopLoop() before any answer, it saves whatever result stands at
// that moment.
void TclMessageBox::slotFinished() {
  g_box_last_result = result();
  stop_loop_ = true;
}
void TclMessageBox::setStopLoop() { slotFinished(); }
void TclMessageBox::recordClose() {
  GuiCmdManager::recordLine(composeRecordLine(QStringLiteral("close_window"), objectName()));
}
// The flag is raised before close() because QMessageBox ignores a close when it has no escape
// button; the wait is told to stop even then. If the close does go through, finished runs
// slotFinished() and saves the newer result.
void TclMessageBox::closeWindow(ArgsHash) {
  g_box_last_result = result();
  stop_loop_ = true;
  close();
}

// The comparison is exact and case-sensitive, and the first match wins; an empty or unknown text
// clicks nothing.
void TclMessageBox::click_msgbox_button(ArgsHash args) {
  const QString wanted = args.value(QStringLiteral("-button"));
  if (wanted.isEmpty()) return;
  for (QAbstractButton* b : buttons()) {
    QString t = b->text();
    t.remove(QLatin1Char('&'));
    if (t == wanted) {
      // animateClick() returns at once and the click follows after 100 ms, so the event loop must
      // keep running for the box to be answered.
      b->animateClick(100);
      return;
    }
  }
}

// ---- file choosers ------------------------------------------------------------

namespace {

using OneNameChooser = QString (*)(QWidget*, const QString&, const QString&, const QString&, QString*,
                                   QFileDialog::Options);

// The chooser of one name: the played name while a script runs, otherwise
// the user's choice, recorded as "<filter>:<name relative to the current
// folder>" (the name empty when cancelled).
QString ChooseOneName(OneNameChooser chooser, QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter, QString* selected_filter, QFileDialog::Options options) {
  // Taken before the chooser opens, so the recorded name is relative to the folder current at the
  // call, even if the current folder changes while the chooser is open.
  const QDir base(QDir::currentPath());
  if (GuiCmdManager::isRunningTclScript()) return PlayedName(base, filter, selected_filter);
  QString local;
  // The record line needs the chosen filter even when the caller does not ask for it, hence the
  // local stand-by.
  QString* sel = selected_filter ? selected_filter : &local;
  NestedLoopScope scope(nullptr, parent);
  const QString name = chooser(parent, caption, dir, filter, sel, options);
  // With /work as the current folder, choosing /work/src/a.v under "All (*)" appends "All
  // (*):src/a.v".
  AppendAnswer(QStringLiteral("-file"), *sel + QLatin1Char(':') + (name.isEmpty() ? QString() : base.relativeFilePath(name)));
  return name;
}

}  // namespace

QString TclFileDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter, QString* selected_filter, Options options) {
  return ChooseOneName(&QFileDialog::getOpenFileName, parent, caption, dir, filter, selected_filter, options);
}

// In playback no dialog opens, so no question about overwriting an existing file is asked either.
QString TclFileDialog::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter, QString* selected_filter, Options options) {
  return ChooseOneName(&QFileDialog::getSaveFileName, parent, caption, dir, filter, selected_filter, options);
}

// Several names share one answer, joined by commas: "All (*):a.v,b.v" played in /work gives
// /work/a.v and /work/b.v.
QStringList TclFileDialog::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                            const QString& filter, QString* selected_filter, Options options) {
  const QDir base(QDir::currentPath());
  if (GuiCmdManager::isRunningTclScript()) {
    QStringList names;
    const QString played = PlayedPath(filter, selected_filter);
    // Splitting an empty string while keeping empty parts yields one empty part, so without this
    // return a cancel would come back as a list of one name.
    if (played.isEmpty()) return names;  // a cancelled chooser
    for (const QString& p : played.split(QLatin1Char(','), Qt::KeepEmptyParts)) names << base.absoluteFilePath(p);
    return names;
  }
  QString local;
  QString* sel = selected_filter ? selected_filter : &local;
  NestedLoopScope scope(nullptr, parent);
  const QStringList names = QFileDialog::getOpenFileNames(parent, caption, dir, filter, sel, options);
  QStringList relative;
  for (const QString& n : names) relative << base.relativeFilePath(n);
  AppendAnswer(QStringLiteral("-file"), *sel + QLatin1Char(':') + relative.join(QLatin1Char(',')));
  return names;
}

// ---- input boxes --------------------------------------------------------------

QString TclInputDialog::getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                                int current, bool editable, bool* ok, Qt::WindowFlags flags,
                                Qt::InputMethodHints hints) {
  // The played text is returned as it stands, without being looked up in items.
  if (GuiCmdManager::isRunningTclScript()) return PlayedInput(ok);
  NestedLoopScope scope(nullptr, parent);
  const QString r = QInputDialog::getItem(parent, title, label, items, current, editable, ok, flags, hints);
  RecordInput(r, ok);
  return r;
}

QString TclInputDialog::getText(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                                const QString& text, bool* ok, Qt::WindowFlags flags, Qt::InputMethodHints hints) {
  if (GuiCmdManager::isRunningTclScript()) return PlayedInput(ok);
  NestedLoopScope scope(nullptr, parent);
  const QString r = QInputDialog::getText(parent, title, label, mode, text, ok, flags, hints);
  // Must follow the dialog, which is what fills *ok.
  RecordInput(r, ok);
  return r;
}

void TclInputDialog::closeWindow(ArgsHash) { close(); }
void TclInputDialog::recordClose() {
  GuiCmdManager::recordLine(composeRecordLine(QStringLiteral("close_window"), objectName()));
}

}  // namespace gui
