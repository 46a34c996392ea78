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

#include "gui/colors.h"
#include "gui/record_line.h"
#include "gui/tcl_windows.h"
#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/product.h"

namespace gui {

// ---- TclPlainTextEdit -----------------------------------------------------------

TclPlainTextEdit::TclPlainTextEdit(const QString& id, QWidget* parent) : QPlainTextEdit(parent) {
  initScriptable(this, id, false);
  connect(document(), &QTextDocument::contentsChange, this, &TclPlainTextEdit::recordContentsChange);
}

void TclPlainTextEdit::keyPressEvent(QKeyEvent* e) {
  typed_by_key_ = true;
  QPlainTextEdit::keyPressEvent(e);
  typed_by_key_ = false;
}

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
    added.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  }
  if (added == QLatin1String("\n")) return;
  added.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  GuiCmdManager::recordLine(composeRecordLine(
      QStringLiteral("set_textedit_text"), objectName(),
      {{QStringLiteral("-index"), QStringLiteral("%1_%2_%3").arg(position).arg(chars_removed).arg(chars_added)},
       {QStringLiteral("-text"), added, Enclosure::Braces, true}}));
}

void TclPlainTextEdit::closePlainTextEdit(ArgsHash) { close(); }

void TclPlainTextEdit::setTextEditText(ArgsHash args) {
  if (!args.contains(QStringLiteral("-index")) || !args.contains(QStringLiteral("-text")) || !isEnabled()) return;
  const QStringList p = args.value(QStringLiteral("-index")).split(QLatin1Char('_'), Qt::KeepEmptyParts);
  if (p.size() != 3) return;
  const int pos = p[0].toInt(), removed = p[1].toInt(), added = p[2].toInt();
  QTextCursor c(document());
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
const QString kPrompt = QStringLiteral(">>");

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
  wait();
}

void CommandThread::enqueue(const QString& line) {
  const bool counted = gui::GuiCmdManager::isRunningTclScript();
  if (counted) gui::GuiCmdManager::jobStarted();
  {
    QMutexLocker lock(&queue_lock_);
    queue_.enqueue({line, counted});
    queue_wait_.wakeOne();
  }
  if (!isRunning()) start(QThread::InheritPriority);
}

int CommandThread::pending() const {
  QMutexLocker lock(&queue_lock_);
  return queue_.size();
}

QString commandResultText(const QString& line, const QString& interp_result) {
  const QString word = line.trimmed().section(QLatin1Char(' '), 0, 0);
  for (const std::string& name : GetAllCommandNames())
    if (word == QString::fromStdString(name)) return QString();
  return interp_result;
}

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
    QMutexLocker command(&g_console_command_mutex);
    EvalTclScript(line.toStdString(), true);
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
  connect(command_thread_, &CommandThread::sigCommandDone, this, &Console::slotCommandDone);
  if (read_only) setReadOnly(true);
  // Ctrl+Z does nothing here: a log of many lines keeps no undo steps.
  document()->setUndoRedoEnabled(false);
  connect(this, &QPlainTextEdit::copyAvailable, this, &Console::SlotUpdateCopyStatus);
  const QColor text = palette().color(QPalette::Text);
  warning_color_ = gui::blendWithRed(text);
  info_color_ = gui::blendWithBlue(text);
}

Console::~Console() { delete command_thread_; }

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

void Console::appendPrompt() {
  QTextCharFormat black;
  black.setForeground(QBrush(Qt::black));
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::End);
  c.mergeCharFormat(black);
  mergeCurrentCharFormat(black);
  c.insertBlock();
  c.insertText(kPrompt, black);
  setTextCursor(c);
  input_start_ = c.position();
}

void Console::appendMessage(const char* text) { appendPlainText(QString::fromUtf8(text)); }

void Console::AppendCmdPromptNow() {
  appendPrompt();
  setFocus(Qt::OtherFocusReason);
}

void Console::Clear() {
  clear();
  QTextCharFormat black;
  black.setForeground(QBrush(Qt::black));
  mergeCurrentCharFormat(black);
  insertPlainText(kPrompt);
  input_start_ = textCursor().position();
  emit sigConsoleCleanSelf();
}

void Console::ClearCurrentLineText() {
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::End);
  if (c.position() > input_start_) {
    c.setPosition(input_start_, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  setTextCursor(c);
}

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

// The result goes to the end, before any text typed ahead meanwhile, which
// moves behind the next prompt.
void Console::slotCommandDone(QString result) {
  if (running_ > 0) --running_;
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::End);
  c.setPosition(qMin(input_start_, c.position()), QTextCursor::KeepAnchor);
  const QString typed_ahead = c.selectedText();
  c.removeSelectedText();
  c.movePosition(QTextCursor::End);
  const bool last_empty = document()->lastBlock().text().isEmpty();
  if (!result.isEmpty()) c.insertText(last_empty ? result : QStringLiteral("\n") + result);
  setTextCursor(c);
  emit sigConsoleCmdDone(result);
  if (running_ == 0) {
    if (result.isEmpty() && document()->lastBlock().text().isEmpty()) {
      QTextCharFormat black;
      black.setForeground(QBrush(Qt::black));
      c.insertText(kPrompt, black);
      setTextCursor(c);
      input_start_ = c.position();
    } else {
      appendPrompt();
    }
  } else {
    if (!result.isEmpty()) c.insertText(QStringLiteral("\n"));
    setTextCursor(c);
    input_start_ = c.position();
  }
  insertAtEnd(typed_ahead);
}

void Console::printProgress(QString info_str) {
  const QString last = document()->lastBlock().text();
  if (last.startsWith(QLatin1String("----")) && last.endsWith(QLatin1String("----"))) {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  appendPlainText(info_str);
  QTextCursor c(document()->lastBlock());
  c.select(QTextCursor::BlockUnderCursor);
  QTextCharFormat blue;
  blue.setForeground(QBrush(Qt::blue));
  c.mergeCharFormat(blue);
}

void Console::Paste() {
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
    const bool one_block = document()->findBlock(c.selectionStart()) == document()->findBlock(c.selectionEnd());
    emit FindSelectWord(one_block ? c.selectedText() : QString());
  } else {
    emit FindWidgetVis(false);
  }
}

void Console::FindWord(QString cnt, QTextDocument::FindFlags flags) {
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
  moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
  emit showInfo(backward ? QStringLiteral("1st occurrence from the bottom. Find finished.")
                         : QStringLiteral("1st occurrence from the top. Find finished."));
  find(cnt, flags);
}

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

// Text typed while the line runs starts on a line of its own.
void Console::runLine(const QString& line, bool break_line) {
  ++running_;
  if (break_line) {
    insertAtEnd(QStringLiteral("\n"));
    input_start_ = textCursor().position();
  }
  command_thread_->enqueue(line);
}

void Console::processCommandLine() {
  QString z;
  if (running_ > 0) {
    // A line typed while a command runs is queued behind it.
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    c.setPosition(qMin(input_start_, c.position()), QTextCursor::KeepAnchor);
    z = c.selectedText();
    if (z.trimmed().isEmpty()) return;
    history_.add(z);
    runLine(z, true);
    return;
  }
  z = currentCommand();
  for (const char* prefix :
       {"set_download_debug", "set_property_control_startup", "set_property_trim", "set_varkel_efuse", "set_efuse"})
    if (z.startsWith(QLatin1String(prefix))) {
      z.remove(QLatin1Char(' '));
      break;
    }
  QTextCursor end = textCursor();
  end.movePosition(QTextCursor::End);
  setTextCursor(end);
  input_start_ = end.position();
  const QString t = z.trimmed();
  if (z.isEmpty()) {
    appendPrompt();
    return;
  }
  if (t == QLatin1String("set_property_control_startup=1") || t == QLatin1String("set_property_control_startup=0") ||
      t == QLatin1String("set_property_trim=0") || t == QLatin1String("set_property_trim=1")) {
    appendPrompt();
    return;
  }
  if (t.startsWith(QLatin1String("open_project"))) {
    appendPlainText(QString::fromStdString(GetProductShortName()) +
                    QStringLiteral(" does not support open project from console ... "));
    appendPrompt();
    return;
  }
  if (t.startsWith(QLatin1String("source")) && (t.endsWith(QLatin1String(".tcl")) || t.endsWith(QLatin1String(".TCL")))) {
    const QString refusal = checkScript(t.split(QLatin1Char(' '), Qt::SkipEmptyParts).last());
    if (!refusal.isEmpty()) {
      history_.add(z);
      appendPlainText(refusal);
      appendPrompt();
      return;
    }
  }
  static const QRegularExpression special(QStringLiteral("^([^=]+)=([01])$"));
  const QRegularExpressionMatch m = special.match(t);
  if (m.hasMatch()) {
    if (m.captured(1) == QLatin1String("set_download_debug"))
      runLine(QStringLiteral("%1 %2 %3").arg(QStringLiteral("set_gui_param"), QStringLiteral("download_debug"), m.captured(2)), false);
    else if (m.captured(1) == QLatin1String("set_pll_cascading"))
      runLine(QStringLiteral("%1 %2 %3").arg(QStringLiteral("set_gui_param"), QStringLiteral("pll_cascading"), m.captured(2)), false);
    appendPrompt();
    return;
  }
  history_.add(z);
  if (z.startsWith(QLatin1String("list_hierarchy"))) {
    emit ListHierarchy();
    appendPrompt();
  } else if (z == QLatin1String("clr") || z == QLatin1String("clear")) {
    Clear();
  } else if (z == QLatin1String("clrh") || z == QLatin1String("clh")) {
    history_.clear();
    appendPrompt();
  } else if (z == QLatin1String("h") || z == QLatin1String("H")) {
    printHistory();
  } else if (t == QLatin1String("exit")) {
    emit SigExit();
  } else {
    runLine(z, true);
  }
}

void Console::printHistory() {
  QString text = QStringLiteral("\n");
  for (int i = 0; i < history_.entries().size(); ++i)
    text += QStringLiteral("%1\t%2\n").arg(i).arg(history_.entries().at(i));
  text.chop(1);
  insertAtEnd(text);
  appendPrompt();
}

void Console::completeCommand() {
  const QString line = currentCommand();
  const QStringList s = history_.candidates(line);
  if (s.size() == 1) {
    ClearCurrentLineText();
    insertAtEnd(s.first());
    return;
  }
  if (s.size() > 1) {
    QString list = QStringLiteral("\n");
    for (const QString& w : s) list += tr("%1    ").arg(w);
    insertAtEnd(list);
    QString prefix = s.first();
    const QString& last = s.last();
    int n = 0;
    while (n < prefix.size() && n < last.size() && prefix[n] == last[n]) ++n;
    prefix.truncate(n);
    appendPrompt();
    insertAtEnd(prefix);
    return;
  }
  if (!line.startsWith(QLatin1String("source "))) return;
  QString w = line.split(QLatin1Char(' '), Qt::KeepEmptyParts).last().trimmed();
  w.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QString d, n;
  const int slash = w.lastIndexOf(QLatin1Char('/'));
  if (w.indexOf(QLatin1Char('/')) >= 1 && slash >= 1) {
    d = w.left(slash + 1);
    n = w.mid(slash + 1);
  } else {
    n = w;
    d = w;
  }
  if (!QFileInfo(d).isDir()) d.clear();
  const QStringList listed = QDir(d.isEmpty() ? QStringLiteral(".") : d)
                                 .entryList({QStringLiteral("*.tcl")}, QDir::Files | QDir::Readable, QDir::Name);
  QStringList matches;
  for (const QString& f : listed)
    if (f.contains(n)) matches << f;
  if (matches.size() == 1) {
    QString completed;
    const int sep = qMax(line.lastIndexOf(QLatin1Char('/')), line.lastIndexOf(QLatin1Char('\\')));
    if (!d.isEmpty() && sep >= 1)
      completed = line.left(sep + 1) + matches.first();
    else
      completed = QStringLiteral("%1 %2").arg(line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty), matches.first());
    appendPrompt();
    insertAtEnd(completed);
    return;
  }
  const QStringList shown = matches.isEmpty() ? listed : matches;
  if (!shown.isEmpty()) appendPlainText(shown.join(QLatin1Char(' ')));
  appendPrompt();
  insertAtEnd(line);
}

// Log lines that came after the prompt: a fresh prompt below them takes
// what was typed at the old one, so that a key typed now goes to the line
// that Enter runs.
void Console::movePromptBelowLog() {
  if (document()->lastBlock().text().startsWith(kPrompt)) return;
  QTextBlock prompt = document()->lastBlock();
  while (prompt.isValid() && !prompt.text().startsWith(kPrompt)) prompt = prompt.previous();
  if (!prompt.isValid()) return;
  const QString typed = prompt.text().mid(kPrompt.size());
  if (!typed.isEmpty()) {
    QTextCursor c(prompt);
    c.setPosition(prompt.position() + kPrompt.size());
    c.setPosition(prompt.position() + prompt.length() - 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  appendPrompt();
  insertAtEnd(typed);
}

void Console::keyPressEvent(QKeyEvent* e) {
  const bool ctrl = e->modifiers() == Qt::ControlModifier;
  if (interactive_ && !read_only_mode_ && running_ == 0 && !ctrl && !e->text().isEmpty() &&
      e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter && e->key() != Qt::Key_Escape)
    movePromptBelowLog();
  if (!ctrl) {
    const QTextCursor c = textCursor();
    if (c.position() < input_start_ || c.anchor() < input_start_) moveCursor(QTextCursor::End);
  } else if (e->key() == Qt::Key_F) {
    Find(true);
  }
  if (!interactive_) return;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      moveCursor(QTextCursor::End);
      return;
    case Qt::Key_Tab:
      completeCommand();
      return;
    case Qt::Key_Escape:
      ClearCurrentLineText();
      return;
    case Qt::Key_Backspace:
      if (document()->lastBlock().text().startsWith(kPrompt) && textCursor().positionInBlock() > 2)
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
  gui::TclPlainTextEdit::keyPressEvent(e);
}

void Console::keyReleaseEvent(QKeyEvent* e) {
  if (read_only_mode_ || !interactive_) return;
  gui::TclPlainTextEdit::keyReleaseEvent(e);
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) processCommandLine();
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
}

void GuiTerminal::showMessage(QString msg) { search_bar_->setMessage(msg); }

bool GuiTerminal::appendColorText(const QString& text, const QColor& color) {
  if (!console_->document()) return false;
  pending_.emplace_back(text, color);
  if (!flush_scheduled_) {
    flush_scheduled_ = true;
    QTimer::singleShot(0, this, &GuiTerminal::flushPending);
  }
  return true;
}

void GuiTerminal::flushPending() {
  // The time one turn may insert for: the window stays live under a flood.
  constexpr qint64 kBudgetNs = 3'000'000;
  constexpr int kRunLines = 16;  // lines inserted by one call, at most
  flush_scheduled_ = false;
  if (pending_head_ >= pending_.size()) return;
  QElapsedTimer budget;
  budget.start();
  QTextDocument* doc = console_->document();
  QTextCursor c(doc);
  c.beginEditBlock();
  c.movePosition(QTextCursor::End);
  bool empty = doc->isEmpty();
  QString run;
  while (pending_head_ < pending_.size()) {
    // Consecutive lines of one colour go in as one text; each line break
    // becomes a new paragraph, as an insert of its own would make.
    const QColor color = pending_[pending_head_].second;
    run.clear();
    for (int n = 0; n < kRunLines && pending_head_ < pending_.size() && pending_[pending_head_].second == color; ++n) {
      if (!empty) run += QLatin1Char('\n');
      // Released here, so each line is freed within the budget of its turn.
      run += std::exchange(pending_[pending_head_++].first, QString());
      empty = false;
    }
    QTextCharFormat f;
    f.setForeground(QBrush(color));
    c.insertText(run, f);
    if (budget.nsecsElapsed() >= kBudgetNs) break;
  }
  c.endEditBlock();
  if (pending_head_ >= pending_.size()) {
    pending_.clear();
    pending_head_ = 0;
  } else if (pending_head_ >= 4096 && pending_head_ * 2 >= pending_.size()) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_));
    pending_head_ = 0;
  }
  // A paint of its own for each turn would make the X server the brake of
  // a flood: the lines of a frame's time are shown together.
  constexpr qint64 kFrameMs = 100;
  const qint64 since_frame = last_frame_.isValid() ? last_frame_.elapsed() : kFrameMs;
  if (since_frame < kFrameMs && !frame_held_) {
    frame_held_ = true;
    console_->setUpdatesEnabled(false);
    QTimer::singleShot(static_cast<int>(kFrameMs - since_frame), this, &GuiTerminal::showFrame);
  }
  console_->setTextCursor(c);
  console_->ensureCursorVisible();
  if (!frame_held_) last_frame_.start();
  if (pending_head_ < pending_.size()) {
    flush_scheduled_ = true;
    QTimer::singleShot(0, this, &GuiTerminal::flushPending);
  }
}

void GuiTerminal::showFrame() {
  if (!frame_held_) return;
  frame_held_ = false;
  console_->setUpdatesEnabled(true);
  console_->ensureCursorVisible();
  last_frame_.start();
}

}  // namespace dl_gui
