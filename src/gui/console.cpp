/*
 * Runs a Tcl prompt inside a text view and prints command output in the same document. A line
 * entered by key or by a played script passes through processCommandLine and handleLine, which
 * either deal with it on the GUI thread or hand it to CommandThread; the thread's sigCommandDone
 * comes back to slotCommandDone, and finishLine then takes the next waiting line or shows the
 * prompt. The document is split at live_start_, with output above it and the input line from there
 * on, while input_start_ marks where the typed text begins. Code that edits the text must move
 * both marks itself while own_edit_ is raised.
 */
#include "gui/console.h"

#include <tcl.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <set>
#include <utility>

#include "config/svf/cable_hold.h"
#include "config/svf/stop_flag.h"
#include "gui/colors.h"
#include "gui/record_line.h"
#include "gui/tcl_windows.h"
#include "ui/cmd_registry.h"
#include "log/log.h"
#include "ui/interp.h"
#include "ui/product.h"

namespace gui {

// ---- TclPlainTextEdit -----------------------------------------------------------

TclPlainTextEdit::TclPlainTextEdit(const QString& id, QWidget* parent) : QPlainTextEdit(parent) {
  initScriptable(this, id, false);
  // Each change of the document is reported here, typed or not; recordContentsChange sorts out the
  // ones that come from a key.
  connect(document(), &QTextDocument::contentsChange, this, &TclPlainTextEdit::recordContentsChange);
}

// The document reports its change while the base class handles the key, so the flag is up just for
// that time. Text set by code finds it down and is not recorded.
void TclPlainTextEdit::keyPressEvent(QKeyEvent* e) {
  typed_by_key_ = true;
  QPlainTextEdit::keyPressEvent(e);
  typed_by_key_ = false;
}

// Lowering the flag at the first change gives at most one record line per key. Typing "a" at
// position 5 is recorded as index 5_0_1 with the text "a": position, characters removed,
// characters added.
void TclPlainTextEdit::recordContentsChange(int position, int chars_removed, int chars_added) {
  if (!typed_by_key_) return;
  typed_by_key_ = false;
  if (!GuiCmdManager::isRecording()) return;
  QString added;
  if (chars_added > 0) {
    QTextCursor c(document());
    c.setPosition(position);
    c.setPosition(position + chars_added, QTextCursor::KeepAnchor);
    added = c.selectedText();
    // selectedText() returns paragraph breaks as U+2029, not as line feeds, so they are converted
    // before the comparison and the escaping below.
    added.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  }
  if (added == QLatin1String("\n")) return;
  // A line break is written as backslash and n to keep the record on one line; setTextEditText
  // turns it back.
  added.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  GuiCmdManager::recordLine(composeRecordLine(
      QStringLiteral("set_textedit_text"), objectName(),
      {{QStringLiteral("-index"), QStringLiteral("%1_%2_%3").arg(position).arg(chars_removed).arg(chars_added)},
       {QStringLiteral("-text"), added, Enclosure::Braces, true}}));
}

void TclPlainTextEdit::closePlainTextEdit(ArgsHash) { close(); }

// Plays what recordContentsChange wrote. An index of 5_2_3 selects two characters from position 5,
// removes them and inserts the text there; the third number only decides whether anything is
// inserted, the length comes from the text itself. An index without exactly three parts is
// ignored.
void TclPlainTextEdit::setTextEditText(ArgsHash args) {
  if (!args.contains(QStringLiteral("-index")) || !args.contains(QStringLiteral("-text")) || !isEnabled()) return;
  const QStringList p = args.value(QStringLiteral("-index")).split(QLatin1Char('_'), Qt::KeepEmptyParts);
  if (p.size() != 3) return;
  const int pos = p[0].toInt(), removed = p[1].toInt(), added = p[2].toInt();
  QTextCursor c(document());
  // characterCount() includes the closing paragraph separator, so the last valid cursor position
  // is one less. A record played against a shorter text is clamped to that.
  c.setPosition(qBound(0, pos, document()->characterCount() - 1));
  if (removed > 0) {
    c.setPosition(qMin(pos + removed, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  QString text = args.value(QStringLiteral("-text"));
  text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  if (added > 0 && !text.isEmpty()) c.insertText(text);
}

void TclPlainTextEdit::recordClose() {
  GuiCmdManager::recordLine(composeRecordLine(QStringLiteral("close_plaintextedit"), objectName()));
}

}  // namespace gui

namespace dl_gui {

namespace {

// One console command runs at a time in the whole process.
QMutex g_console_command_mutex;
// Its length is part of the position arithmetic, as input_start_ is live_start_ plus 2 once the
// prompt stands. A queued output text equal to it can also open the input line, see flushOutput.
const QString kPrompt = QStringLiteral(">>");

// checkScript compares the first word of each script line with these, whole and case-sensitive.
const char* const kAllowedScriptWords[] = {"set_param", "update_timing", "report_area", "get_path_delay",
                                           "print_timing_paths", "bitgen", "svf2zep", "program_spi", "download",
                                           "puts", "proc", "set", "glob"};

}  // namespace

// ---- CommandThread --------------------------------------------------------------

CommandThread::CommandThread() : QThread(nullptr) {}

CommandThread::~CommandThread() {
  {
    QMutexLocker lock(&queue_lock_);
    stopping_ = true;
    queue_wait_.wakeAll();
  }
  // Waits after the lock is released: run() needs queue_lock_ to see stopping_, so waiting with it
  // held would never end.
  wait();
}

// Ends the thread without running what is queued. Queued lines are dropped and the running one is
// cancelled, then the caller blocks until run() has returned.
void CommandThread::stopAll() {
  bool asked_play_stop = false;
  {
    QMutexLocker lock(&queue_lock_);
    stopping_ = true;
    // enqueue announced these lines with jobStarted. They will not reach run() any more, so their
    // jobs are closed here.
    for (const auto& job : queue_)
      if (job.second) gui::GuiCmdManager::jobFinished();
    queue_.clear();
    if (running_interp_) {
      // Called with queue_lock_ held, because run() clears running_interp_ under the same lock;
      // the interpreter is therefore still evaluating or about to. The unwind flag keeps a catch
      // in the script from swallowing the cancellation.
      Tcl_CancelEval(running_interp_, nullptr, nullptr, TCL_CANCEL_UNWIND);
      // The cable's holder is this thread when another thread than the
      // caller's holds it and no window job (the worker's) is open.
      if (CableHold::HeldElsewhere() && !StoppableJobOpen()) {
        RequestStop();
        asked_play_stop = true;
      }
    }
    queue_wait_.wakeAll();
  }
  wait();
  // A request that no play took stays for nobody.
  if (asked_play_stop && !StoppableJobOpen()) ClearStopRequest();
}

// Whether the line counts as a script's job is settled here and kept with it, since the script may
// have ended by the time the line runs. The job is opened before the line is queued, so that the
// thread cannot close it first.
void CommandThread::enqueue(const QString& line) {
  const bool counted = gui::GuiCmdManager::isRunningTclScript();
  if (counted) gui::GuiCmdManager::jobStarted();
  {
    QMutexLocker lock(&queue_lock_);
    queue_.enqueue({line, counted});
    queue_wait_.wakeOne();
  }
  // The first line starts the thread; it then stays in run() waiting, and later lines merely wake
  // it.
  if (!isRunning()) start(QThread::InheritPriority);
}

int CommandThread::pending() const {
  QMutexLocker lock(&queue_lock_);
  return queue_.size();
}

// Decides what is echoed after a line. If its first word is one of the registered command names
// the result is dropped, and slotCommandDone prints nothing for it; other lines show what the
// interpreter returned, so "expr 1+2" gives 3 unless expr is among those names.
QString commandResultText(const QString& line, const QString& interp_result) {
  const QString word = line.trimmed().section(QLatin1Char(' '), 0, 0);
  for (const std::string& name : GetAllCommandNames())
    if (word == QString::fromStdString(name)) return QString();
  return interp_result;
}

// Takes one line per round. queue_lock_ is held just for short steps and is free during the
// evaluation, so enqueue and stopAll do not block on a long command.
void CommandThread::run() {
  for (;;) {
    QString line;
    bool counted = false;
    {
      QMutexLocker lock(&queue_lock_);
      while (queue_.isEmpty() && !stopping_) queue_wait_.wait(&queue_lock_);
      if (queue_.isEmpty()) return;
      const auto job = queue_.dequeue();
      line = job.first;
      counted = job.second;
    }
    // Taken after queue_lock_ has been released. The wait here can last as long as another
    // console's command, and with the queue locked the GUI thread would hang in enqueue for that
    // time.
    QMutexLocker command(&g_console_command_mutex);
    {
      QMutexLocker lock(&queue_lock_);
      // stopAll may have come while this thread waited for its turn. The check and the setting of
      // running_interp_ share one lock, so a stop either is seen here or finds an interpreter to
      // cancel. The line has already left the queue, so its job is closed here.
      if (stopping_) {
        if (counted) gui::GuiCmdManager::jobFinished();
        return;
      }
      running_interp_ = GetThreadInterp();
    }
    EvalTclScript(line.toStdString(), true);
    {
      QMutexLocker lock(&queue_lock_);
      // Withdrawn before the result is read, so that a late stopAll does not cancel an interpreter
      // that has finished its line.
      running_interp_ = nullptr;
    }
    // The result belongs to this thread's interpreter, so it is fetched here, before the next line
    // replaces it, and travels with the signal as a copy.
    const QString result = commandResultText(line, QString::fromStdString(GetThreadInterpResult()));
    emit sigCommandDone(result);
    if (counted) gui::GuiCmdManager::jobFinished();
  }
}

// ---- Console --------------------------------------------------------------------

Console::Console(bool read_only, QWidget* parent, bool interactive)
    : gui::TclPlainTextEdit(QStringLiteral("console"), parent), interactive_(interactive), read_only_mode_(read_only) {
  QFont f = font();
  f.setPointSize(10);
  f.setFamily(gui::defaultFontFamily());
  setFont(f);
  setBackgroundRole(QPalette::Window);
  setViewportMargins(2, 2, 2, 2);
  setMinimumHeight(fontMetrics().lineSpacing() * 7);
  setStyleSheet(QStringLiteral("selection-color:white;selection-background-color:rgb(51, 153, 255);"));
  command_thread_ = new CommandThread;
  // The thread object belongs to the thread that creates the console, while the signal is emitted
  // from run(). Qt therefore queues the call, and slotCommandDone can touch the document.
  connect(command_thread_, &CommandThread::sigCommandDone, this, &Console::slotCommandDone);
  // A console line is recorded as the line entered, not as its keys.
  disconnect(document(), &QTextDocument::contentsChange, this, &TclPlainTextEdit::recordContentsChange);
  connect(document(), &QTextDocument::contentsChange, this, &Console::trackEdit);
  if (read_only) setReadOnly(true);
  // Ctrl+Z does nothing here: a log of many lines keeps no undo steps.
  document()->setUndoRedoEnabled(false);
  connect(this, &QPlainTextEdit::copyAvailable, this, &Console::SlotUpdateCopyStatus);
  const QColor text = palette().color(QPalette::Text);
  warning_color_ = gui::blendWithRed(text);
  info_color_ = gui::blendWithBlue(text);
}

// A command still running is asked to stop: the window that closes does
// not leave the process waiting for it.
Console::~Console() {
  // processCommandLine opened a job for each counted line that had to wait. Those lines will not
  // be handled now, so their jobs are closed.
  for (const QueuedLine& q : queued_)
    if (q.counted) gui::GuiCmdManager::jobFinished();
  queued_.clear();
  // Must come before the delete, as destroying a QThread that still runs aborts the program.
  command_thread_->stopAll();
  delete command_thread_;
}

// Searches upwards for the last paragraph that starts with the prompt and returns the rest of it:
// ">>puts hi" gives "puts hi". It does not use input_start_, and returns an empty string when no
// prompt is found.
QString Console::currentCommand() const {
  for (QTextBlock b = document()->lastBlock(); b.isValid(); b = b.previous()) {
    const QString t = b.text();
    if (t.startsWith(kPrompt)) return t.mid(kPrompt.size());
  }
  return QString();
}

void Console::insertAtEnd(const QString& text) {
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::End);
  c.insertText(text);
  setTextCursor(c);
}

// The text alone is not enough: someone may type ">>" into the bare input line while a command
// runs. In that case input_start_ still equals live_start_, so the line does not count as
// prompted.
bool Console::inputHasPrompt() const {
  if (live_start_ < 0) return false;
  return document()->findBlock(live_start_).text().startsWith(kPrompt) && input_start_ == live_start_ + kPrompt.size();
}

// Reads by position, so it also works while the input line has no prompt. The start is clamped to
// the last valid position, and the text ends with the paragraph in which it begins.
QString Console::inputText() const {
  QTextCursor c(document());
  c.setPosition(qMin(input_start_, document()->characterCount() - 1));
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  return c.selectedText();
}

// An edit of the user's before the input line (text cut from the output or
// dropped there) moves it; the console's own edits move it themselves.
void Console::trackEdit(int position, int removed, int added) {
  // With live_start_ at 100, cutting 10 characters at 40 moves it to 90. If the cut begins at 95
  // and reaches past the mark, the mark stops at 95, the place of the edit. A change that keeps
  // the length, such as a new format, moves nothing.
  const int delta = added - removed;
  if (delta == 0 || own_edit_ > 0) return;
  auto shift = [&](int& at) {
    if (at >= 0 && position < at) at = qMax(position, at + delta);
  };
  shift(live_start_);
  shift(input_start_);
}

// Makes sure the input line has a prompt and may be called repeatedly. It opens the input line if
// there is none, puts the prompt before text already typed, or leaves a prompted line alone.
void Console::showPrompt() {
  QTextCharFormat black;
  black.setForeground(QBrush(Qt::black));
  if (live_start_ < 0) {
    // No input line yet: the prompt starts one at the end.
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    ++own_edit_;
    if (!document()->isEmpty()) c.insertBlock();
    live_start_ = c.position();
    c.insertText(kPrompt, black);
    --own_edit_;
    input_start_ = c.position();
    mergeCurrentCharFormat(black);
    setTextCursor(c);
    return;
  }
  if (inputHasPrompt()) return;
  // What was typed while the command ran stays behind the prompt.
  const bool cursor_in_input = textCursor().position() >= input_start_;
  QTextCursor c(document());
  c.setPosition(live_start_);
  ++own_edit_;
  c.insertText(kPrompt, black);
  --own_edit_;
  input_start_ = live_start_ + kPrompt.size();
  // Qt moves the view's cursor along with text inserted before it, so a cursor inside the typed
  // text keeps its place. One that was up in the output is sent to the end.
  QTextCursor user = textCursor();
  if (!cursor_in_input || user.position() < input_start_) {
    user.movePosition(QTextCursor::End);
    setTextCursor(user);
  }
  mergeCurrentCharFormat(black);
}

// Turns the input line into output by opening an empty paragraph below it and setting both marks
// there. Until showPrompt is called the new input line is bare, with live_start_ equal to
// input_start_; keys pressed while a command runs land in it.
void Console::commitInputLine() {
  QTextCharFormat black;
  black.setForeground(QBrush(Qt::black));
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  ++own_edit_;
  c.insertBlock();
  --own_edit_;
  c.setCharFormat(black);
  live_start_ = input_start_ = c.position();
  setTextCursor(c);
  mergeCurrentCharFormat(black);
}

// A fresh prompt: the prompt line there is becomes output.
void Console::appendPrompt() {
  if (inputHasPrompt()) commitInputLine();
  showPrompt();
}

void Console::appendMessage(const char* text) { printOutput(QString::fromUtf8(text)); }

void Console::AppendCmdPromptNow() {
  appendPrompt();
  setFocus(Qt::OtherFocusReason);
}

// Output still waiting in pending_ is dropped too, or it would reappear after the clearing. The
// marks are set by hand to 0 and 2, because trackEdit ignores edits made while own_edit_ is
// raised.
void Console::Clear() {
  pending_.clear();
  pending_head_ = 0;
  ++own_edit_;
  clear();
  QTextCharFormat black;
  black.setForeground(QBrush(Qt::black));
  mergeCurrentCharFormat(black);
  insertPlainText(kPrompt);
  --own_edit_;
  live_start_ = 0;
  input_start_ = textCursor().position();
  emit sigConsoleCleanSelf();
}

// Removes everything from input_start_ to the end of the document and keeps the prompt. The edit
// begins at the mark itself, so trackEdit leaves both marks where they are.
void Console::ClearCurrentLineText() {
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::End);
  if (c.position() > input_start_) {
    c.setPosition(input_start_, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  setTextCursor(c);
}

// An empty answer from the history leaves the typed text alone, whereas NextCmd clears the line in
// that case.
void Console::LastCmd() {
  const QString entry = history_.previous();
  if (entry.isEmpty()) return;
  ClearCurrentLineText();
  insertAtEnd(entry);
}

void Console::NextCmd() {
  const QString entry = history_.next();
  ClearCurrentLineText();
  if (!entry.isEmpty()) insertAtEnd(entry);
}

// The result follows the command's output; the prompt comes after both,
// with what was typed meanwhile behind it.  Nothing before is touched.
void Console::slotCommandDone(QString result) {
  // Lowered before finishLine, which neither takes a waiting line nor shows a prompt until the
  // count is 0.
  if (running_ > 0) --running_;
  if (!result.isEmpty()) printOutput(result);
  emit sigConsoleCmdDone(result);
  finishLine();
}

// Works off the lines entered while a command ran. Lines handled on the spot follow one another at
// once; the first one given to the thread raises running_ and ends the loop. With "h", "puts a"
// and "puts b" waiting, the first two are taken now and "puts b" after the next sigCommandDone.
void Console::finishLine() {
  while (running_ == 0 && !queued_.isEmpty()) {
    const QueuedLine next = queued_.takeFirst();
    // The line's own prompt line, as it stands when typed at the prompt.
    printOutput(kPrompt + next.line);
    handleLine(next.line);
    // The waiting job is closed after handleLine, which may have opened a new one in enqueue. In
    // the other order the job count could fall to zero between the two.
    if (next.counted) gui::GuiCmdManager::jobFinished();
  }
  if (running_ == 0) showPrompt();
}

// The last output paragraph, when it is a progress text framed by "----",
// gives way to the new one.
void Console::printProgress(QString info_str) {
  // Waiting output goes in first, as far as one turn allows, so that the paragraph examined below
  // is the latest one.
  flushOutput();
  const int out_end = outputPosition();
  // With an input line, the character before live_start_ is the break that ends the last output
  // paragraph, hence the minus 1. Without one, the document's end already lies in that paragraph.
  QTextBlock last = document()->findBlock(live_start_ >= 0 ? out_end - 1 : out_end);
  if (live_start_ >= 0 && out_end == 0) last = QTextBlock();
  const QString text = last.isValid() ? last.text() : QString();
  if (text.startsWith(QLatin1String("----")) && text.endsWith(QLatin1String("----"))) {
    QTextCursor c(document());
    // The break before the paragraph is removed with it, so no blank line stays behind; a
    // paragraph at the very top takes the break after it instead. For "----50----" at position 20,
    // length() is 11 with its break, so 19 to 30 is removed and live_start_ goes from 31 to 20.
    const int from = last.position() > 0 ? last.position() - 1 : 0;
    const int to = last.position() > 0 ? last.position() + last.length() - 1 : last.position() + last.length();
    c.setPosition(from);
    c.setPosition(qMin(to, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    const int removed = c.selectionEnd() - c.selectionStart();
    ++own_edit_;
    c.removeSelectedText();
    --own_edit_;
    if (live_start_ >= 0) {
      live_start_ -= removed;
      input_start_ -= removed;
    }
  }
  printOutput(info_str, Qt::blue);
}

void Console::Paste() {
  // Pasting happens at the cursor only if both ends of the selection are beyond the prompt of the
  // last paragraph; with that paragraph at 40 both must be at 43 or more. Otherwise the text goes
  // to the end, which keeps the output from being overwritten. A bare input line has no prompt, so
  // there it goes to the end as well.
  const int p = document()->lastBlock().position();
  QTextCursor c = textCursor();
  if (!(c.position() > p + 2 && c.anchor() > p + 2 && document()->lastBlock().text().startsWith(kPrompt))) {
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
  }
  insertPlainText(QApplication::clipboard()->text());
}

void Console::Cut() {
  cut();
  moveCursor(QTextCursor::End);
}

void Console::Find(bool on) {
  find_visible_ = on;
  if (on) {
    const QTextCursor c = textCursor();
    // A selection across paragraphs would carry separators no search within one paragraph can
    // match, so an empty word is sent instead.
    const bool one_block = document()->findBlock(c.selectionStart()) == document()->findBlock(c.selectionEnd());
    emit FindSelectWord(one_block ? c.selectedText() : QString());
  } else {
    emit FindWidgetVis(false);
  }
}

void Console::FindWord(QString cnt, QTextDocument::FindFlags flags) {
  // The backward flag is left out because this first search starts at position 0 and should cover
  // the whole document. It tells a text that is absent from one that merely has no further match
  // in the search direction.
  QTextDocument::FindFlags match = flags & (QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords);
  if (document()->find(cnt, 0, match).isNull()) {
    emit showInfo(QStringLiteral("Cannot find the text."));
    return;
  }
  if (find(cnt, flags)) {
    emit showInfo(QString());
    return;
  }
  const bool backward = flags & QTextDocument::FindBackward;
  // The text exists but not beyond the cursor, so the search wraps round to the opposite end.
  moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
  emit showInfo(backward ? QStringLiteral("1st occurrence from the bottom. Find finished.")
                         : QStringLiteral("1st occurrence from the top. Find finished."));
  find(cnt, flags);
}

// Returns the refusal for the first line whose command is not in the list, else an empty string. A
// file that cannot be opened also gives an empty string, which leaves the failure to the
// evaluation of the source line.
QString Console::checkScript(const QString& file) {
  QFile f(file);
  if (file.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QString word = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    bool allowed = false;
    for (const char* w : kAllowedScriptWords) allowed = allowed || word == QLatin1String(w);
    if (!allowed)
      return QStringLiteral(
                 "ERROR: command \"%1\" may impact current flow or bring a major problem,please remove it and try "
                 "again.")
          .arg(line);
  }
  return QString();
}

// Each call raises running_ once, and slotCommandDone lowers it once for the signal that ends the
// line.
void Console::runLine(const QString& line) {
  ++running_;
  command_thread_->enqueue(line);
}

QString Console::recordText(const QString& id, const QString& line) {
  const QString masked = QString::fromStdString(MaskSecretOptions(line.toStdString()));
  return gui::composeRecordLine(QStringLiteral("run_console_line"), id,
                                {{QStringLiteral("-text"), masked, gui::Enclosure::Braces}});
}

// While a command runs, the entered text is put aside in queued_ and the input line emptied for
// more typing. Otherwise the line is handled immediately, and finishLine restores the prompt if
// nothing was started.
void Console::processCommandLine() {
  if (running_ > 0) {
    // Taken from the input line, handled when its turn comes.
    const QString z = inputText();
    ClearCurrentLineText();
    const bool counted = gui::GuiCmdManager::isRunningTclScript();
    // Opened now rather than when the line runs, so a playing script also waits for lines that are
    // still queued. finishLine closes it.
    if (counted) gui::GuiCmdManager::jobStarted();
    queued_.append({z, counted});
    return;
  }
  if (live_start_ < 0) showPrompt();
  const QString z = currentCommand();
  // Done before the line is handled: output goes in at live_start_, and without this step it would
  // appear above the line that caused it.
  commitInputLine();
  handleLine(z);
  finishLine();
}

void Console::enterLine(const QString& line) {
  // A console not up yet (its owner's first prompt still waits among the
  // output) takes its input line first, so the line goes behind a prompt.
  while (live_start_ < 0 && pending_head_ < pending_.size()) flushOutput();
  if (live_start_ < 0) showPrompt();
  // A played line replaces whatever stood in the input line.
  ClearCurrentLineText();
  insertAtEnd(line);
  processCommandLine();
}

void Console::runConsoleLine(ArgsHash args) {
  if (!args.contains(QStringLiteral("-text")) || !isEnabled() || !interactive_ || read_only_mode_) return;
  enterLine(args.value(QStringLiteral("-text")));
}

// Sorts an entered line: some are answered or dropped here, the rest go to the thread through
// runLine. The early returns above history_.add leave no history entry, except for a refused
// script.
void Console::handleLine(QString z) {
  for (const char* prefix :
       {"set_download_debug", "set_property_control_startup", "set_property_trim", "set_varkel_efuse", "set_efuse"})
    if (z.startsWith(QLatin1String(prefix))) {
      // Spaces are removed so that "set_property_trim = 1" takes the same form as
      // "set_property_trim=1" for the comparisons below.
      z.remove(QLatin1Char(' '));
      break;
    }
  const QString t = z.trimmed();
  if (z.isEmpty()) return;
  if (t == QLatin1String("set_property_control_startup=1") || t == QLatin1String("set_property_control_startup=0") ||
      t == QLatin1String("set_property_trim=0") || t == QLatin1String("set_property_trim=1"))
    return;
  if (t.startsWith(QLatin1String("open_project"))) {
    printOutput(QString::fromStdString(GetProductShortName()) +
                QStringLiteral(" does not support open project from console ... "));
    return;
  }
  if (t.startsWith(QLatin1String("source")) && (t.endsWith(QLatin1String(".tcl")) || t.endsWith(QLatin1String(".TCL")))) {
    const QString refusal = checkScript(t.split(QLatin1Char(' '), Qt::SkipEmptyParts).last());
    if (!refusal.isEmpty()) {
      // A refused script line is still remembered, so it can be recalled and corrected.
      history_.add(z);
      printOutput(refusal);
      return;
    }
  }
  // Matches a name, one equals sign and a single 0 or 1. "set_download_debug=1" is run as
  // "set_gui_param download_debug 1"; a name with no parameter here ends without being run.
  static const QRegularExpression special(QStringLiteral("^([^=]+)=([01])$"));
  const QRegularExpressionMatch m = special.match(t);
  if (m.hasMatch()) {
    QString param;
    if (m.captured(1) == QLatin1String("set_download_debug")) param = QStringLiteral("download_debug");
    else if (m.captured(1) == QLatin1String("set_pll_cascading")) param = QStringLiteral("pll_cascading");
    if (!param.isEmpty()) {
      runLine(QStringLiteral("%1 %2 %3").arg(QStringLiteral("set_gui_param"), param, m.captured(2)));
      // A prompt at once; another one follows when the line has run.
      printOutput(kPrompt);
    }
    return;
  }
  history_.add(z);
  if (z.startsWith(QLatin1String("list_hierarchy"))) {
    emit ListHierarchy();
  } else if (z == QLatin1String("clr") || z == QLatin1String("clear")) {
    Clear();
  } else if (z == QLatin1String("clrh") || z == QLatin1String("clh")) {
    history_.clear();
  } else if (z == QLatin1String("h") || z == QLatin1String("H")) {
    printHistory();
  } else if (t == QLatin1String("exit")) {
    // The terminal closes its window; should the window stay, its console
    // goes on with a prompt.
    emit SigExit();
  } else {
    runLine(z);
  }
}

void Console::printHistory() {
  QString text;
  for (int i = 0; i < history_.entries().size(); ++i)
    text += QStringLiteral("%1\t%2\n").arg(i).arg(history_.entries().at(i));
  // Drops the last line break, as the output adds its own. With an empty history there is nothing
  // to chop.
  text.chop(1);
  printOutput(text);
}

// Tab completion tries the history first: one candidate replaces the input, several are listed and
// their common beginning is filled in. Without a candidate, a line starting with "source " is
// completed from the .tcl files of a directory.
void Console::completeCommand() {
  const QString line = currentCommand();
  const QStringList s = history_.candidates(line);
  if (s.size() == 1) {
    ClearCurrentLineText();
    insertAtEnd(s.first());
    return;
  }
  if (s.size() > 1) {
    QString list;
    for (const QString& w : s) list += tr("%1    ").arg(w);
    QString prefix = s.first();
    const QString& last = s.last();
    // Compares just the first and the last candidate, which gives the beginning shared by all of
    // them provided candidates() returns a sorted list. "set_a" and "set_b" leave "set_".
    int n = 0;
    while (n < prefix.size() && n < last.size() && prefix[n] == last[n]) ++n;
    prefix.truncate(n);
    commitInputLine();
    printOutput(list);
    // During a running command the new input line stays bare; its prompt is added by showPrompt
    // when the command is done.
    if (running_ == 0) showPrompt();
    insertAtEnd(prefix);
    return;
  }
  if (!line.startsWith(QLatin1String("source "))) return;
  QString w = line.split(QLatin1Char(' '), Qt::KeepEmptyParts).last().trimmed();
  w.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QString d, n;
  const int slash = w.lastIndexOf(QLatin1Char('/'));
  if (w.indexOf(QLatin1Char('/')) >= 1 && slash >= 1) {
    // "source scripts/ma" is split into the directory "scripts/" and the name part "ma". A file
    // matches if it contains that part anywhere, so "main.tcl" completes the line to "source
    // scripts/main.tcl".
    d = w.left(slash + 1);
    n = w.mid(slash + 1);
  } else {
    n = w;
    d = w;
  }
  // Without a slash d is the typed word itself, so this drops it unless it names a directory. The
  // current directory is then listed.
  if (!QFileInfo(d).isDir()) d.clear();
  const QStringList listed = QDir(d.isEmpty() ? QStringLiteral(".") : d)
                                 .entryList({QStringLiteral("*.tcl")}, QDir::Files | QDir::Readable, QDir::Name);
  QStringList matches;
  for (const QString& f : listed)
    if (f.contains(n)) matches << f;
  if (matches.size() == 1) {
    QString completed;
    // Looks for both separators in the original line, because only the copy in w had its
    // backslashes converted. What was typed before the file name is kept as it stands.
    const int sep = qMax(line.lastIndexOf(QLatin1Char('/')), line.lastIndexOf(QLatin1Char('\\')));
    if (!d.isEmpty() && sep >= 1)
      completed = line.left(sep + 1) + matches.first();
    else
      completed = QStringLiteral("%1 %2").arg(line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty), matches.first());
    commitInputLine();
    if (running_ == 0) showPrompt();
    insertAtEnd(completed);
    return;
  }
  // With no match all scripts of the directory are shown, and the typed line comes back unchanged
  // on a new input line.
  const QStringList shown = matches.isEmpty() ? listed : matches;
  commitInputLine();
  if (!shown.isEmpty()) printOutput(shown.join(QLatin1Char(' ')));
  if (running_ == 0) showPrompt();
  insertAtEnd(line);
}

void Console::keyPressEvent(QKeyEvent* e) {
  const bool ctrl = e->modifiers() == Qt::ControlModifier;
  if (!ctrl) {
    const QTextCursor c = textCursor();
    // A key pressed with the cursor or the selection reaching into the output goes to the end of
    // the input line instead, so typing does not change the output. Ctrl combinations are exempt,
    // or Ctrl+C would lose its selection.
    if (c.position() < input_start_ || c.anchor() < input_start_) moveCursor(QTextCursor::End);
  } else if (e->key() == Qt::Key_F) {
    Find(true);
  }
  if (!interactive_) return;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return inserts no paragraph. The line is entered when the key is released, in
      // keyReleaseEvent.
      moveCursor(QTextCursor::End);
      return;
    case Qt::Key_Tab:
      completeCommand();
      return;
    case Qt::Key_Escape:
      ClearCurrentLineText();
      return;
    case Qt::Key_Backspace:
      // At the start of the typed text there is nothing left to delete but the prompt, so the key
      // is ignored unless something is selected.
      if (textCursor().position() > input_start_ || textCursor().hasSelection())
        gui::TclPlainTextEdit::keyPressEvent(e);
      return;
    case Qt::Key_Left:
      if (textCursor().position() == input_start_) return;
      break;
    case Qt::Key_Up:
      LastCmd();
      return;
    case Qt::Key_Down:
      NextCmd();
      return;
    case Qt::Key_V:
      if (ctrl) {
        Paste();
        return;
      }
      break;
    case Qt::Key_X:
    case Qt::Key_Z:
      if (ctrl) return;
      break;
    default:
      break;
  }
  // Typed text is black, whatever colour the output above it has.
  if (!e->text().isEmpty() && textCursor().position() >= input_start_) {
    QTextCharFormat black;
    black.setForeground(QBrush(Qt::black));
    mergeCurrentCharFormat(black);
  }
  gui::TclPlainTextEdit::keyPressEvent(e);
}

void Console::keyReleaseEvent(QKeyEvent* e) {
  if (read_only_mode_ || !interactive_) return;
  gui::TclPlainTextEdit::keyReleaseEvent(e);
  if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return;
  // Recorded before the line is processed, since that empties the input line. The choice of source
  // follows processCommandLine: the bare input while a command runs, else the text behind the
  // prompt.
  if (gui::GuiCmdManager::isRecording())
    gui::GuiCmdManager::recordLine(recordText(objectName(), running_ > 0 ? inputText() : currentCommand()));
  processCommandLine();
}

void Console::focusInEvent(QFocusEvent* e) {
  emit SigIsFocus(true);
  gui::TclPlainTextEdit::focusInEvent(e);
}

void Console::focusOutEvent(QFocusEvent* e) {
  emit SigIsFocus(false);
  gui::TclPlainTextEdit::focusOutEvent(e);
}

void Console::mouseDoubleClickEvent(QMouseEvent* e) {
  if (read_only_mode_) return;
  gui::TclPlainTextEdit::mouseDoubleClickEvent(e);
  // Sent after the base class has placed the cursor, so the text is that of the paragraph clicked.
  emit SigStringDoubleClicked(textCursor().block().text());
}

void Console::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  const bool editable = !isReadOnly();
  if (editable) {
    QAction* copy_action = menu.addAction(tr("&Copy"), this, &QPlainTextEdit::copy, QKeySequence(QStringLiteral("Ctrl+C")));
    copy_action->setEnabled(copy_available_);
    menu.addAction(tr("&Paste"), this, &Console::Paste, QKeySequence(QStringLiteral("Ctrl+V")));
    menu.addSeparator();
  }
  QAction* find_action = menu.addAction(tr("&Find..."));
  find_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
  find_action->setCheckable(true);
  find_action->setChecked(find_visible_);
  // Connected after setChecked, so that showing the present state in the menu does not itself
  // trigger Find.
  connect(find_action, &QAction::toggled, this, qOverload<bool>(&Console::Find));
  menu.addSeparator();
  menu.addAction(tr("&Escape"), this, &Console::ClearCurrentLineText, QKeySequence(Qt::Key_Escape));
  menu.addAction(tr("Clea&r All"), this, &Console::Clear);
  if (editable) {
    menu.addSeparator();
    menu.addAction(tr("&Last Command"), this, &Console::LastCmd);
    menu.addAction(tr("&Next Command"), this, &Console::NextCmd);
  }
  menu.exec(e->globalPos());
}

// ---- GuiTerminal ----------------------------------------------------------------

GuiTerminal::GuiTerminal(bool read_only, QWidget* parent, bool interactive) : QWidget(parent) {
  // Console and search bar are children of this widget and are deleted with it. They know nothing
  // of each other: the connections below carry the search word to Console::FindWord, and its
  // message back to the bar through showMessage.
  console_ = new Console(read_only, this, interactive);
  search_bar_ = new gui::SearchWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(search_bar_);
  layout->addWidget(console_);
  search_bar_->hide();
  search_bar_->setFocusProxy(console_);
  connect(console_, &Console::FindSelectWord, search_bar_, &gui::SearchWidget::SetCnt);
  connect(console_, &Console::FindWidgetVis, search_bar_, &QWidget::setVisible);
  connect(search_bar_, &gui::SearchWidget::SetWidgetVisible, console_, &Console::SetFindVisible);
  connect(console_, &Console::showInfo, this, &GuiTerminal::showMessage);
  connect(console_, &Console::SigFindPreWord, search_bar_, &gui::SearchWidget::upSearch);
  connect(console_, &Console::SigFindNextWord, search_bar_, &gui::SearchWidget::downSearch);
  connect(console_, &Console::sigConsoleCmdDone, this, &GuiTerminal::sigTermCmdDone);
  connect(search_bar_, &gui::SearchWidget::SigSearchContent, console_, &Console::FindWord);
  // "exit" at the console closes its window (a window that asks first may
  // stay; its console then shows a prompt again).
  connect(console_, &Console::SigExit, this, [this] { window()->close(); });
}

void GuiTerminal::showMessage(QString msg) { search_bar_->setMessage(msg); }

bool GuiTerminal::appendColorText(const QString& text, const QColor& color) {
  if (!console_->document()) return false;
  console_->appendOutput(text, color);
  return true;
}

// Inserts one turn's worth of waiting output; a long queue continues by timer.
void GuiTerminal::flushPending() { console_->flushOutput(); }

// ---- Console output -------------------------------------------------------------

int Console::outputPosition() {
  // Where output ends: at the start of the input line, or at the last position of the document
  // while there is none.
  if (live_start_ >= 0) return live_start_;
  return document()->characterCount() - 1;
}

// Queues the text and returns without touching the document. pending_ is used without a lock, so
// this must be called on the GUI thread.
void Console::appendOutput(const QString& text, const QColor& color) {
  pending_.emplace_back(text, color);
  scheduleFlush();
}

void Console::scheduleFlush() {
  // One timer is enough for any number of queued texts. Its zero delay lets the event loop handle
  // input and painting between turns.
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  QTimer::singleShot(0, this, &Console::flushOutput);
}

void Console::printOutput(const QString& text, const QColor& color) {
  // Text that is already waiting must come out first, so this one joins the queue behind it
  // instead of being inserted directly.
  if (pending_head_ < pending_.size()) {
    appendOutput(text, color);
    return;
  }
  QTextCursor c(document());
  ++own_edit_;
  c.beginEditBlock();
  insertOutputNow(text, color);
  // Must precede the lowering of own_edit_: the document reports its changes when the outermost
  // edit block ends, and trackEdit would otherwise move the marks a second time.
  c.endEditBlock();
  --own_edit_;
  showOutput();
}

// One text as output paragraphs: above the input line, else at the end.
void Console::insertOutputNow(const QString& text, const QColor& color) {
  QTextCharFormat f;
  f.setForeground(QBrush(color));
  QTextCursor c(document());
  ++own_edit_;
  if (live_start_ >= 0) {
    const int before = document()->characterCount();
    c.setPosition(live_start_);
    c.insertText(text + QLatin1Char('\n'), f);
    // The marks move by the measured growth of the document. "done" plus its line break adds 5, so
    // marks at 50 and 52 become 55 and 57.
    const int delta = document()->characterCount() - before;
    live_start_ += delta;
    input_start_ += delta;
  } else {
    c.movePosition(QTextCursor::End);
    // Without an input line no empty paragraph is kept at the end, so the break goes before the
    // text, and is left out for the first one.
    c.insertText(document()->isEmpty() ? text : QLatin1Char('\n') + text, f);
  }
  --own_edit_;
}

// Moves waiting texts into the document for about 3 ms, then leaves the rest to another turn. The
// clock is read after each run of up to 16 lines, so every turn with waiting text makes progress
// and enterLine can loop on it.
void Console::flushOutput() {
  // The time one turn may insert for: the window stays live under a flood.
  constexpr qint64 kBudgetNs = 3'000'000;
  constexpr int kRunLines = 16;  // lines inserted by one call, at most
  flush_scheduled_ = false;
  // A direct call may have emptied the queue before the timer fired.
  if (pending_head_ >= pending_.size()) return;
  QElapsedTimer budget;
  budget.start();
  QTextCursor edit(document());
  ++own_edit_;
  // One edit block around all inserts lets the document be laid out once for the turn instead of
  // once per insert.
  edit.beginEditBlock();
  QString run;
  while (pending_head_ < pending_.size()) {
    if (live_start_ < 0 && interactive_ && pending_[pending_head_].first == kPrompt) {
      // The owner's first prompt: the console's input line from now on.
      ++pending_head_;
      showPrompt();
      continue;
    }
    // Consecutive lines of one colour go in as one text; each line break
    // becomes a new paragraph, as an insert of its own would make.
    const QColor color = pending_[pending_head_].second;
    run.clear();
    for (int n = 0; n < kRunLines && pending_head_ < pending_.size() && pending_[pending_head_].second == color; ++n) {
      // A first prompt ends the run here, so that the outer loop can turn it into the input line
      // instead of printing it.
      if (live_start_ < 0 && interactive_ && pending_[pending_head_].first == kPrompt) break;
      if (n > 0) run += QLatin1Char('\n');
      // Released here, so each line is freed within the budget of its turn.
      run += std::exchange(pending_[pending_head_++].first, QString());
    }
    insertOutputNow(run, color);
    if (budget.nsecsElapsed() >= kBudgetNs) break;
  }
  // Ended while own_edit_ is still raised, for the reason given in printOutput.
  edit.endEditBlock();
  --own_edit_;
  if (pending_head_ >= pending_.size()) {
    pending_.clear();
    pending_head_ = 0;
  } else if (pending_head_ >= 4096 && pending_head_ * 2 >= pending_.size()) {
    // Consumed entries are erased once they number at least 4096 and make up half of the queue, so
    // the cost of moving the rest stays small per line. With 5000 of 9000 consumed, 4000 are
    // moved; with 5000 of 20000 the queue is left as it is.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_));
    pending_head_ = 0;
  }
  if (live_start_ < 0) moveCursor(QTextCursor::End);
  showOutput();
  if (pending_head_ < pending_.size()) scheduleFlush();
}

void Console::showOutput() {
  // A paint of its own for each insert would make the X server the brake of
  // a flood (or of many short lines run in turn): the output of a frame's
  // time is shown together.
  constexpr qint64 kFrameMs = 100;
  // Before the first frame the timer is invalid, which counts as a full frame passed, so the first
  // output shows at once. If the last frame was 30 ms ago, painting is held and showFrame follows
  // 70 ms later.
  const qint64 since_frame = last_frame_.isValid() ? last_frame_.elapsed() : kFrameMs;
  if (since_frame < kFrameMs && !frame_held_) {
    frame_held_ = true;
    setUpdatesEnabled(false);
    QTimer::singleShot(static_cast<int>(kFrameMs - since_frame), this, &Console::showFrame);
  }
  // The view follows the input line unless the user reads the output.
  if (textCursor().position() >= input_start_ || live_start_ < 0) ensureCursorVisible();
  // Output shown without a hold is a frame of its own and starts the interval; a held one starts
  // it in showFrame.
  if (!frame_held_) last_frame_.start();
}

void Console::showFrame() {
  if (!frame_held_) return;
  frame_held_ = false;
  // Enabling updates again repaints the view, which shows everything inserted during the hold.
  setUpdatesEnabled(true);
  if (textCursor().position() >= input_start_ || live_start_ < 0) ensureCursorVisible();
  last_frame_.start();
}

}  // namespace dl_gui
