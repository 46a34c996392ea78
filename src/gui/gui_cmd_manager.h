// The GUI-automation manager: one process-wide object with a Tcl
// interpreter of its own holding the automation commands, the registry that
// resolves automation ids to live scriptable objects, the record file and
// the playback of a recorded script.  GUI thread only, except where noted.
#pragma once

#include <QFile>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <atomic>

class QWidget;

struct Tcl_Interp;
struct Tcl_Obj;

// The words of one automation command: "cmd_lead" holds the command word,
// every option word maps to the word after it ("" when none), and "" holds
// a value word that came before any option word.
using ArgsHash = QHash<QString, QString>;
Q_DECLARE_METATYPE(ArgsHash)

namespace gui {

class GuiCmdManager : public QObject {
  Q_OBJECT

 public:
  class TclWidgetEventFilter : public QObject {
   public:
    bool eventFilter(QObject* watched, QEvent* event) override;
  };

  static GuiCmdManager* instance();
  // Tears the manager down when the GUI ends: a playback stops after its
  // current line and the application quits.
  static void release();
  // "-record_tcl [f.tcl]" starts recording, else "-run_tcl [f.tcl]" plays;
  // both start once the event loop runs.  Nothing without either word.
  static void processAppArguments(GuiCmdManager* manager, const QStringList& arguments);

  static bool isRunningTclScript();
  static bool isRecording();
  // The newest visible object registered under `id` (else the newest), or
  // null.
  static QObject* getWidgetById(const QString& id);
  static ArgsHash& currentArgs();
  static void recordLine(const QString& text);
  static void appendToRecordLine(const QString& text);
  static void runNextScriptLine();
  // A getter's answer: into `file_name` (relative to the working folder of
  // the manager's start; emptied first when `new_file`), else as the
  // command's Tcl result.  A file that cannot be opened is reported and
  // makes the running command fail.
  static bool outputResult(const QString& text, const QString& file_name, bool new_file);
  // Makes the running automation command fail (its line cannot be played
  // as it was recorded: the item it names is not there).
  static void failCommand();

  // Scriptable objects enter the registry under their object name when
  // built and leave it when destroyed; a renamed object moves with its name.
  static void registerObject(QObject* object);
  // Scriptable windows get the manager's event filter.
  static void watchWindow(QObject* window);

  // Worker and console jobs that playback waits for (any thread).
  static void jobStarted();
  static void jobFinished();
  int runningThreadCount() const { return running_threads_.load(); }

  // Playback pacing.  Before each line, playback waits while a counted job
  // runs, so that a line acts on the result of the job before it.  The
  // lines that observe or stop a running job go to it while it runs
  // instead; reachesRunningJob is the one rule that picks them:
  //   - a getter: an automation command whose word begins with "get_"
  //     (get_progressbar_value, get_lineedit_text, ...);
  //   - any automation command whose "-id" names a control its window marked
  //     as its stop control with markStopControl (the "Stop" actions and
  //     buttons of the windows that run jobs).
  // A line that is not one simple command (a comment, a Tcl script) waits.
  static void markStopControl(QObject* control);
  static bool isStopControl(const QObject* control);
  static bool reachesRunningJob(const QString& line);
  // A wait (a dialog's, a box's or a menu's) that still asks for lines 8 s
  // after the script's end with no job running fails playback naming the
  // line that opened it (the innermost line still running): nothing is left
  // to end that wait.  So does a modal dialog, box, chooser or menu still
  // shown 8 s after the script's end (the line during which it showed).
  // Until then a wait does not end itself: isScriptAtEnd tells a box's or a
  // menu's own time-out that the script is over.
  static bool isScriptAtEnd();

  // The automation command table (command word -> method name).
  const QHash<QString, QString>& commandTable() const { return command_table_; }
  Tcl_Interp* interp();
  // Evaluates one automation script line in the manager's interpreter.
  int evalLine(const QString& line);
  bool sendCustomEvent(const ArgsHash& args);
  static int execGuiCommand(void* client_data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  // The words of one command line as an ArgsHash: an option word is a dash
  // and a letter; the word after an option that takes a value (takesValue)
  // is its value even when it begins with a dash and a letter.  An option
  // that takes a value but ends the line is named in *missing_value (else
  // it is emptied).
  static ArgsHash gatherArgs(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], QString* missing_value = nullptr);
  static bool takesValue(const QString& option);

  // The pause after each command that reached an object (200 ms).
  static void setCommandPauseMs(int ms);

 signals:
  void sigRunExternTcl(QString path);
  void sigStartRecording(QString path);
  void sigStopRecording();
  void sigAllThreadsFinished();
  void sigThreadFinished();

 public slots:
  void slotStartRecording(QString path);
  void slotStopRecording();
  void slotRunTclScript(QString path);

 private:
  GuiCmdManager();
  ~GuiCmdManager() override;
  void fillCommandTable();
  void unregister(QObject* object);
  void failPlayback();
  void failStart(const QString& text);
  static void waitForRunningJobs();
  void failIfLeftWaiting();
  class OpenedByFilter;

  TclWidgetEventFilter* widget_event_filter_ = nullptr;
  mutable QReadWriteLock registry_lock_;
  QHash<QString, QList<QObject*>> widget_registry_;
  QHash<QObject*, QString> registered_ids_;
  ArgsHash current_args_;
  QHash<QString, QString> command_table_;
  Tcl_Interp* interp_ = nullptr;
  QString script_path_;
  QFile script_file_;
  QTextStream script_stream_;
  int line_number_ = 0;
  QString current_line_;
  bool playing_ = false;
  bool recording_ = false;
  QString output_dir_;
  std::atomic<int> running_threads_{0};
  bool closed_during_playback_ = false;
  bool quit_after_script_ = false;
  bool output_failed_ = false;
  qint64 waiting_past_end_since_ = -1;  // ms of the wall clock, -1 when not
  QList<QPair<int, QString>> running_lines_;  // number and text, outermost first
};

}  // namespace gui
