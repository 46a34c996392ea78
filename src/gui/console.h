// The console pane of the main windows: a plain-text editor with a ">>"
// prompt whose lines run in the command layer on the console's own
// long-lived command thread (one interpreter for all its lines; lines typed
// while a command runs are queued), with history, completion and a find bar.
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
#include <vector>

#include "gui/console_history.h"
#include "gui/gui_cmd_manager.h"
#include "gui/path_search.h"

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
 signals:
  void sigCommandDone(QString result);
 protected:
  void run() override;
 private:
  mutable QMutex queue_lock_;
  QWaitCondition queue_wait_;
  QQueue<QPair<QString, bool>> queue_;  // line, playback waits for it
  bool stopping_ = false;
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
  // Processes the line behind the prompt as Enter does.
  void processCommandLine();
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
  void runLine(const QString& line, bool break_line);
  void movePromptBelowLog();
  int running_ = 0;  // lines handed to the thread and not done
  void insertAtEnd(const QString& text);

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
  // Appends a line in a colour.  Lines appended in one turn of the event
  // loop are inserted together, in one edit block, when the loop turns; a
  // flood is inserted a few milliseconds per turn, lines of one colour as
  // one text, and painted at most once a frame (a paint waits for the X
  // server, which may be slow to answer on a busy machine).
  bool appendColorText(const QString& text, const QColor& color);
  // Inserts the lines appended so far now.
  void flushPending();
 private slots:
  // Lets the console paint the lines inserted since its last frame.
  void showFrame();
 signals:
  void sigTermCmdDone(QString);
 public slots:
  void showMessage(QString msg);
 private:
  Console* console_;
  gui::SearchWidget* search_bar_;
  std::vector<QPair<QString, QColor>> pending_;
  size_t pending_head_ = 0;  // the first of pending_ not yet inserted
  bool flush_scheduled_ = false;
  QElapsedTimer last_frame_;  // the console's last paint under a flood
  bool frame_held_ = false;   // its painting is held until the next frame
};

}  // namespace dl_gui
