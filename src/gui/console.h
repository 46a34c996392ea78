// The console pane of the main windows: a plain-text editor with a ">>"
// prompt whose lines run in the command layer on the console's own
// long-lived command thread (one interpreter for all its lines), with
// history, completion and a find bar.
//
// The document is the output (log lines, results, messages, the prompt
// lines of the lines run) above the input line, its last paragraph: the
// prompt and what the user types there (while a command runs the input line
// has no prompt).  Output always goes above the input line, so what the
// user types stays apart from what arrives.  A line entered while a command
// runs is queued and handled, when its turn comes, exactly as a line
// entered at the prompt.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QQueue>
#include <QStringList>
#include <QTextDocument>
#include <QThread>
#include <QWaitCondition>
#include <QWidget>
#include <atomic>
#include <vector>

#include "gui/console_history.h"
#include "gui/gui_cmd_manager.h"
#include "gui/path_search.h"

struct Tcl_Interp;

namespace gui {

// The Tcl-scriptable plain-text editor: typed changes are recorded as
// set_textedit_text lines and replayed by setTextEditText.
class TclPlainTextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  TclPlainTextEdit(const QString& id, QWidget* parent = nullptr);
 public slots:
  void recordContentsChange(int position, int chars_removed, int chars_added);
 public:
  Q_INVOKABLE void closePlainTextEdit(ArgsHash args);
  Q_INVOKABLE void setTextEditText(ArgsHash args);
  Q_INVOKABLE void recordClose();
 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool typed_by_key_ = false;
};

}  // namespace gui

namespace dl_gui {

// Runs a console's lines one after the other on one thread.
class CommandThread : public QThread {
  Q_OBJECT
 public:
  CommandThread();
  ~CommandThread() override;
  // Queues a line; never blocks the caller.
  void enqueue(const QString& line);
  int pending() const;
  // Drops the queued lines and asks the running one to stop: its Tcl
  // evaluation is cancelled (a wait such as "after" ends within half a
  // second) and, when it holds the cable and no window job is open, the
  // play is asked to stop as Stop asks a job.  The thread then ends.
  void stopAll();
 signals:
  void sigCommandDone(QString result);
 protected:
  void run() override;
 private:
  mutable QMutex queue_lock_;
  QWaitCondition queue_wait_;
  QQueue<QPair<QString, bool>> queue_;  // line, playback waits for it
  bool stopping_ = false;
  Tcl_Interp* running_interp_ = nullptr;  // while a line runs (queue_lock_)
};

// The result text of a line: empty for the program's own commands (they
// report through messages), else the interpreter's result.
QString commandResultText(const QString& line, const QString& interp_result);

class Console : public gui::TclPlainTextEdit {
  Q_OBJECT
 public:
  Console(bool read_only, QWidget* parent, bool interactive);
  ~Console() override;

  // The text behind the last prompt of the document.
  QString currentCommand() const;
  void appendPrompt();
  void appendMessage(const char* text);
  void completeCommand();
  void printHistory();
  gui::ConsoleHistory& history() { return history_; }
  bool isShowTimeForNone() const { return time_stamp_mode_ == 0; }
  bool isShowTimeMode2() const { return time_stamp_mode_ == 2; }
  bool isShowTimeForAll() const { return time_stamp_mode_ == 3; }
  int inputStart() const { return input_start_; }
  void setInputStart(int pos) { input_start_ = pos; }
  CommandThread* commandThread() const { return command_thread_; }
  bool isRunningCommand() const { return running_ > 0; }
  // Processes the line behind the prompt as Enter does; while a command
  // runs the line is queued.
  void processCommandLine();
  // The line entered as if typed at the input line and Enter pressed.
  void enterLine(const QString& line);
  // Playback of a recorded console line: "-text" is entered (enterLine).
  Q_INVOKABLE void runConsoleLine(ArgsHash args);
  // The automation line of an entered console line (its key values masked).
  static QString recordText(const QString& id, const QString& line);
  int queuedLines() const { return queued_.size(); }
  // Output in a colour above the input line.  appendOutput inserts when the
  // event loop turns (a flood a few milliseconds per turn, lines of one
  // colour as one text, painted at most once a frame); printOutput inserts
  // at once unless earlier output still waits, which it then follows.
  void appendOutput(const QString& text, const QColor& color);
  void printOutput(const QString& text, const QColor& color = Qt::black);
  // Inserts the output appended so far now.
  void flushOutput();
  // The refusal message of a script that uses a word other than the allowed
  // ones, empty when it passes or cannot be opened.
  static QString checkScript(const QString& file);

 signals:
  void showInfo(QString msg);
  void ListHierarchy();
  void SigFindPreWord();
  void SigFindNextWord();
  void FindSelectWord(QString str);
  void FindWidgetVis(bool);
  void SigExit();
  void SigStringDoubleClicked(QString);
  void SigIsFocus(bool is_focus);
  void sigConsoleCleanSelf();
  void sigConsoleCmdDone(QString);

 public slots:
  void Clear();
  void AppendCmdPromptNow();
  void FindWord(QString cnt, QTextDocument::FindFlags flags);
  void Find(bool on);
  void Find() { Find(true); }
  void SetFindVisible(bool b) { find_visible_ = b; }
  void Paste();
  void slotCommandDone(QString result);
  void SlotUpdateCopyStatus(bool b) { copy_available_ = b; }
  void printProgress(QString info_str);
  void slotSetReadonly(bool b) { setReadOnly(b); }
  void Cut();
  void LastCmd();
  void NextCmd();
  void ClearCurrentLineText();
  void ShowTimeForNone(bool) { time_stamp_mode_ = 0; }
  void ShowTimeForAll(bool) { time_stamp_mode_ = 3; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  struct QueuedLine {
    QString line;
    bool counted;  // playback waits for it
  };
  void runLine(const QString& line);
  // Steps of a line's handling; the prompt follows in finishLine.
  void handleLine(QString z);
  // The next queued line when no command runs, else the prompt.
  void finishLine();
  // The input line gets its prompt (when it has none).
  void showPrompt();
  // The input line becomes output; a new, bare input line follows.
  void commitInputLine();
  bool inputHasPrompt() const;
  // The text of the input line behind its prompt.
  QString inputText() const;
  void insertAtEnd(const QString& text);
  // Where output goes: the start of the input line, or the end when the
  // console has none yet.
  int outputPosition();
  void insertOutputNow(const QString& text, const QColor& color);
  void trackEdit(int position, int removed, int added);
  void scheduleFlush();
  // Scrolls to the input line and paints at most once a frame.
  void showOutput();
  void showFrame();

  int running_ = 0;  // lines handed to the thread and not done
  QList<QueuedLine> queued_;
  int live_start_ = -1;  // start of the input line; -1 until the first prompt
  int own_edit_ = 0;  // the console edits its document
  std::vector<QPair<QString, QColor>> pending_;
  size_t pending_head_ = 0;  // the first of pending_ not yet inserted
  bool flush_scheduled_ = false;
  QElapsedTimer last_frame_;  // the last paint under a flood
  bool frame_held_ = false;   // painting is held until the next frame

  int input_start_ = 2;
  CommandThread* command_thread_ = nullptr;
  gui::ConsoleHistory history_;
  int time_stamp_mode_ = 0;
  bool find_visible_ = false;
  bool interactive_;
  bool copy_available_ = false;
  QColor warning_color_;
  QColor info_color_;
  bool read_only_mode_;
};

class GuiTerminal : public QWidget {
  Q_OBJECT
 public:
  GuiTerminal(bool read_only, QWidget* parent, bool interactive);
  Console* console() const { return console_; }
  gui::SearchWidget* searchBar() const { return search_bar_; }
  // Appends a line in a colour above the console's input line.  Lines
  // appended in one turn of the event loop are inserted together, in one
  // edit block, when the loop turns; a flood is inserted a few milliseconds
  // per turn, lines of one colour as one text, and painted at most once a
  // frame (a paint waits for the X server, which may be slow to answer on a
  // busy machine).  The first ">>" appended is the console's prompt line.
  bool appendColorText(const QString& text, const QColor& color);
  // Inserts the lines appended so far now.
  void flushPending();
 signals:
  void sigTermCmdDone(QString);
 public slots:
  void showMessage(QString msg);
 private:
  Console* console_;
  gui::SearchWidget* search_bar_;
};

}  // namespace dl_gui
