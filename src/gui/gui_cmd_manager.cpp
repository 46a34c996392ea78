#include "gui/gui_cmd_manager.h"

#include <tcl.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QFileInfo>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/nested_loops.h"
#include "ui/message.h"

namespace gui {

namespace {

GuiCmdManager* g_manager = nullptr;
int g_pause_ms = 200;
// How long a wait that nothing can end any more (the script is at its end,
// no job runs) may go on before playback fails naming its line.
const int kStuckWaitMs = 8000;
// The dynamic properties that name the line during which a window showed.
const char* const kOpenedLineProperty = "qn_opened_line";
const char* const kOpenedTextProperty = "qn_opened_text";
// The dynamic property that marks a window's stop control.
const char* const kStopControlProperty = "qn_stop_control";

const char* const kCommandRows[][2] = {
    {"trigger_action", "triggerAction"},
    {"toggle_action", "toggleAction"},
    {"get_menu_action_count", "getActionCount"},
    {"get_menu_action_names", "getActionNames"},
    {"click_button", "clickButton"},
    {"pressed_button", "pressedButton"},
    {"get_button_text", "getButtonText"},
    {"close_window", "closeWindow"},
    {"resize_window", "resizeWindow"},
    {"get_window_title", "getWindowTitle"},
    {"click_toggleswitch_widget", "clickToggleSwitchWidget"},
    {"set_lineedit_text", "setLineEditText"},
    {"get_lineedit_text", "getLineEditText"},
    {"set_comb_value", "setCombCurValue"},
    {"get_comb_value", "getCombCurValue"},
    {"get_comb_candidates", "getCombAllValues"},
    {"set_spinbox_value", "setCurrentValue"},
    {"set_spinbox_max", "setMaxValue"},
    {"set_spinbox_min", "setMinValue"},
    {"get_spinbox_value", "getCurrentValue"},
    {"get_spinbox_max", "getMaxValue"},
    {"get_spinbox_min", "getMinValue"},
    {"set_doublespinbox_value", "setDbSpinBoxCurrentValue"},
    {"set_doublespinbox_max", "setDbSpinBoxMaxValue"},
    {"set_doublespinbox_min", "setDbSpinBoxMinValue"},
    {"get_doublespinbox_value", "getDbSpinBoxCurrentValue"},
    {"get_doublespinbox_max", "getDbSpinBoxMaxValue"},
    {"get_doublespinbox_min", "getDbSpinBoxMinValue"},
    {"set_checkbox_state", "setCheckBoxState"},
    {"get_checkbox_state", "getCheckBoxState"},
    {"click_radiobutton", "clickRadioButton"},
    {"get_radiobutton_text", "getRadioButtonText"},
    {"click_groupbox", "clickGroupBox"},
    {"get_groupbox_title", "getGroupBoxTitle"},
    {"set_active_tab", "setCurrentTab"},
    {"get_active_tab", "getCurrentTab"},
    {"get_all_tabs", "getAllTabNames"},
    {"confirm_message", "click_msgbox_button"},
    {"close_plaintextedit", "closePlainTextEdit"},
    {"resize_plaintextedit", "resizePlainTextEdit"},
    {"click_tree", "clickTree"},
    {"doubleclick_tree", "doubleClickTree"},
    {"show_tree_custommenu", "showTreeCustomMenu"},
    {"get_tree_visible_info", "getTreeVisibleInfo"},
    {"get_tree_selected_nodes", "getTreeSelectedNodes"},
    {"click_table", "clickTable"},
    {"doubleclick_table", "doubleClickTable"},
    {"show_table_custommenu", "showTableCustomMenu"},
    {"get_table_visible_info", "getTableVisibleInfo"},
    {"close_delegator_editor", "closeDelegatorEditor"},
    {"commit_delegator_data", "commitDelegatorData"},
    {"click_list", "clickList"},
    {"doubleclick_list", "doubleClickList"},
    {"show_list_custommenu", "showListCustomMenu"},
    {"set_textedit_text", "setTextEditText"},
    {"set_dlg_buttonbox_accept", "setDlgButtonBoxAccept"},
    {"send_custom_event", "sendCustomEvent"},
    {"click_wizard_button", "clickWizardButton"},
    {"get_progressbar_value", "getProgressBarValue"},
    {"uniteditor_edit_finish", "unitEditorEditFinish"},
    {"get_graphicsview_items", "getGraphicsviewItems"},
    {"get_graphicsview_scale", "getGraphicsviewScale"},
    {"select_specified_nodes", "selectSpecifiedNodes"},
    // A console line, entered as if typed and Enter pressed.
    {"run_console_line", "runConsoleLine"},
};

void ShowWarning(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("WARNING"), text, QMessageBox::Ok);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  box.exec();
}

// The text of one word; a pure double is written with six significant
// digits, a pure integer in decimal.
QString TclObjToString(Tcl_Interp* interp, Tcl_Obj* obj) {
  if (!obj) return QString();
  if (obj->bytes) return QString::fromUtf8(obj->bytes, obj->length);
  const char* type = obj->typePtr ? obj->typePtr->name : "";
  if (std::strcmp(type, "double") == 0) {
    double d = 0;
    if (Tcl_GetDoubleFromObj(interp, obj, &d) != TCL_OK) return QString();
    return QString::number(d, 'g', 6);
  }
  if (std::strcmp(type, "int") == 0 || std::strcmp(type, "wideInt") == 0) {
    Tcl_WideInt w = 0;
    if (Tcl_GetWideIntFromObj(interp, obj, &w) != TCL_OK) return QString();
    return QString::number(static_cast<qlonglong>(w));
  }
  return QString::fromUtf8(Tcl_GetString(obj));
}

// Values of "-event": bare values, or "name:value" fields.
QStringList EventValues(const QString& spec) {
  QStringList values;
  for (const QString& field : spec.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
    const int colon = field.indexOf(QLatin1Char(':'));
    if (colon < 0) {
      values << field.trimmed();
    } else {
      const int next = field.indexOf(QLatin1Char(':'), colon + 1);
      values << field.mid(colon + 1, next < 0 ? -1 : next - colon - 1).trimmed();
    }
  }
  return values;
}

bool Pair(const QString& text, double& x, double& y) {
  const QStringList parts = text.split(QLatin1Char('_'), Qt::KeepEmptyParts);
  if (parts.size() != 2) return false;
  x = parts[0].trimmed().toDouble();
  y = parts[1].trimmed().toDouble();
  return true;
}

int Int(const QString& text) { return text.trimmed().toInt(); }

// A script line as a message shows it: control characters (a NUL byte
// among them, which would end the message's C text) written as \xHH.
QString PrintableLine(const QString& line) {
  QString out;
  out.reserve(line.size());
  for (const QChar c : line) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

// A dialog, box, chooser or menu that waits for an answer: a modal dialog,
// any message box, file or input dialog, or a shown menu.
bool WaitsForAnswer(const QWidget* w) {
  if (!w->isVisible() || !w->isWindow()) return false;
  if (qobject_cast<const QMenu*>(w) || qobject_cast<const QMessageBox*>(w) || qobject_cast<const QFileDialog*>(w) ||
      qobject_cast<const QInputDialog*>(w))
    return true;
  const auto* dialog = qobject_cast<const QDialog*>(w);
  return dialog && (dialog->isModal() || dialog->windowModality() != Qt::NonModal);
}

}  // namespace

// Notes on each window that shows during playback the line that showed it.
class GuiCmdManager::OpenedByFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
        g_manager) {
      const auto& lines = g_manager->running_lines_;
      watched->setProperty(kOpenedLineProperty, lines.isEmpty() ? g_manager->line_number_ : lines.last().first);
      watched->setProperty(kOpenedTextProperty, lines.isEmpty() ? g_manager->current_line_ : lines.last().second);
    }
    return false;
  }
};

// ---- construction ---------------------------------------------------------

GuiCmdManager* GuiCmdManager::instance() {
  if (!g_manager) g_manager = new GuiCmdManager;
  return g_manager;
}

GuiCmdManager::GuiCmdManager() : QObject(nullptr) {
  qRegisterMetaType<ArgsHash>("ArgsHash");
  fillCommandTable();
  interp();
  connect(this, &GuiCmdManager::sigStartRecording, this, &GuiCmdManager::slotStartRecording, Qt::QueuedConnection);
  connect(this, &GuiCmdManager::sigStopRecording, this, &GuiCmdManager::slotStopRecording, Qt::QueuedConnection);
  connect(this, &GuiCmdManager::sigRunExternTcl, this, &GuiCmdManager::slotRunTclScript, Qt::QueuedConnection);
  script_path_ = QCoreApplication::applicationDirPath() + QStringLiteral("/gui_recorded_script.tcl");
  widget_event_filter_ = new TclWidgetEventFilter;
  output_dir_ = QDir::currentPath();
  script_stream_.setCodec(QTextCodec::codecForName("UTF-8"));
}

GuiCmdManager::~GuiCmdManager() { release(); }

void GuiCmdManager::fillCommandTable() {
  for (const auto& row : kCommandRows) command_table_.insert(QString::fromUtf8(row[0]), QString::fromUtf8(row[1]));
}

Tcl_Interp* GuiCmdManager::interp() {
  if (!interp_) {
    interp_ = Tcl_CreateInterp();
    Tcl_Init(interp_);  // without the script library the commands still work
    for (auto it = command_table_.constBegin(); it != command_table_.constEnd(); ++it)
      Tcl_CreateObjCommand(interp_, it.key().toUtf8().constData(), &GuiCmdManager::execGuiCommand, this, nullptr);
  }
  return interp_;
}

void GuiCmdManager::release() {
  GuiCmdManager* m = g_manager;
  if (!m) return;
  if (m->interp_) {
    Tcl_DeleteInterp(m->interp_);
    m->interp_ = nullptr;
  }
  delete m->widget_event_filter_;
  m->widget_event_filter_ = nullptr;
  {
    QWriteLocker lock(&m->registry_lock_);
    m->widget_registry_.clear();
    m->registered_ids_.clear();
  }
  m->current_args_.clear();
  if (m->script_file_.isOpen()) {
    m->script_stream_.flush();
    m->script_file_.close();
  }
  m->quit_after_script_ = true;
  m->recording_ = false;
}

void GuiCmdManager::processAppArguments(GuiCmdManager* manager, const QStringList& arguments) {
  if (!manager) return;
  const bool record = arguments.contains(QStringLiteral("-record_tcl"));
  if (!record && !arguments.contains(QStringLiteral("-run_tcl"))) return;
  const QString option = record ? QStringLiteral("-record_tcl") : QStringLiteral("-run_tcl");
  QString path;
  const int at = arguments.indexOf(option);
  if (at >= 1 && at + 1 < arguments.size()) {
    const QString next = arguments[at + 1];
    if (QFileInfo(next).suffix().compare(QLatin1String("tcl"), Qt::CaseInsensitive) == 0) path = next;
  }
  if (record)
    emit manager->sigStartRecording(path);
  else
    emit manager->sigRunExternTcl(path);
}

bool GuiCmdManager::isRunningTclScript() { return instance()->playing_; }
bool GuiCmdManager::isRecording() { return instance()->recording_; }
ArgsHash& GuiCmdManager::currentArgs() { return instance()->current_args_; }
void GuiCmdManager::setCommandPauseMs(int ms) { g_pause_ms = ms; }

// ---- registry -------------------------------------------------------------

void GuiCmdManager::registerObject(QObject* object) {
  if (!object) return;
  GuiCmdManager* m = instance();
  {
    QWriteLocker lock(&m->registry_lock_);
    if (m->registered_ids_.contains(object)) {
      m->widget_registry_[m->registered_ids_.value(object)].removeAll(object);
    } else {
      connect(object, &QObject::destroyed, m, [m, object] { m->unregister(object); });
      connect(object, &QObject::objectNameChanged, m, [object](const QString&) { registerObject(object); });
    }
    const QString id = object->objectName();
    m->registered_ids_.insert(object, id);
    m->widget_registry_[id].append(object);
  }
}

void GuiCmdManager::unregister(QObject* object) {
  QWriteLocker lock(&registry_lock_);
  auto it = registered_ids_.find(object);
  if (it == registered_ids_.end()) return;
  auto list = widget_registry_.find(it.value());
  if (list != widget_registry_.end()) {
    list->removeAll(object);
    if (list->isEmpty()) widget_registry_.erase(list);
  }
  registered_ids_.erase(it);
}

QObject* GuiCmdManager::getWidgetById(const QString& id) {
  GuiCmdManager* m = instance();
  QReadLocker lock(&m->registry_lock_);
  auto it = m->widget_registry_.constFind(id);
  if (it == m->widget_registry_.constEnd() || it->isEmpty()) return nullptr;
  for (int i = it->size() - 1; i >= 0; --i) {
    QObject* o = it->at(i);
    if (o->isWidgetType()) {
      if (static_cast<QWidget*>(o)->isVisible()) return o;
    } else if (auto* a = qobject_cast<QAction*>(o)) {
      if (a->isVisible()) return o;
    } else {
      return o;
    }
  }
  return it->last();
}

void GuiCmdManager::watchWindow(QObject* window) {
  GuiCmdManager* m = instance();
  if (window && m->widget_event_filter_) window->installEventFilter(m->widget_event_filter_);
}

bool GuiCmdManager::TclWidgetEventFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched->isWidgetType()) {
    // A window whose dialog, box or menu still runs its loop closes when
    // that loop has returned, never under it.
    QPointer<QWidget> window(static_cast<QWidget*>(watched));
    if (closeAfterNestedLoops(window, [window] {
          if (window) window->close();
        })) {
      event->ignore();
      return true;
    }
  }
  if (event->type() == QEvent::Close && g_manager) {
    if (g_manager->playing_) {
      g_manager->closed_during_playback_ = true;
      if (watched->inherits("gui::TclDialog") || watched->inherits("gui::TclWizard"))
        QMetaObject::invokeMethod(watched, "setStopLoop", Qt::DirectConnection);
    }
    if (event->spontaneous() && g_manager->recording_)
      QMetaObject::invokeMethod(watched, "recordClose", Qt::DirectConnection);
  }
  return false;
}

// ---- jobs that playback waits for -------------------------------------------

void GuiCmdManager::jobStarted() {
  GuiCmdManager* m = instance();
  if (m->playing_) ++m->running_threads_;
}

void GuiCmdManager::jobFinished() {
  GuiCmdManager* m = g_manager;
  if (!m) return;
  int n = m->running_threads_.load();
  while (n > 0 && !m->running_threads_.compare_exchange_weak(n, n - 1)) {
  }
  if (n > 0) {
    emit m->sigThreadFinished();
    if (n - 1 == 0) emit m->sigAllThreadsFinished();
  }
}

// ---- recording ------------------------------------------------------------

void GuiCmdManager::slotStartRecording(QString path) {
  if (path.isEmpty())
    path = QCoreApplication::applicationDirPath() + QStringLiteral("/gui_recorded_script.tcl");
  else
    path = QDir::current().absoluteFilePath(path);
  script_path_ = path;
  if (script_file_.isOpen()) script_file_.close();
  script_file_.setFileName(path);
  if (script_file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    script_stream_.setDevice(&script_file_);
    recording_ = true;
  } else {
    failStart(script_path_ + QStringLiteral(" open failed!"));
  }
}

void GuiCmdManager::slotStopRecording() {
  if (script_file_.isOpen()) {
    script_stream_.flush();
    script_file_.close();
  }
  recording_ = false;
}

void GuiCmdManager::recordLine(const QString& text) {
  GuiCmdManager* m = instance();
  if (!m->recording_ || !m->script_file_.isOpen()) return;
  m->script_stream_ << text << '\n';
  m->script_stream_.flush();
}

void GuiCmdManager::appendToRecordLine(const QString& text) {
  GuiCmdManager* m = instance();
  if (!m->recording_) return;
  m->script_stream_.flush();
  if (m->script_file_.isOpen()) m->script_file_.close();
  if (!m->script_file_.open(QIODevice::ReadWrite)) {
    if (!m->script_file_.fileName().isEmpty()) {
      const QString message =
          m->script_path_ + QStringLiteral(" open failed!\n And \"") + text + QStringLiteral("\" append failed!");
      ReportMessage(MSG_GUI, 8001, message.toUtf8().constData());
      ShowWarning(message);
    }
    return;
  }
  const qint64 size = m->script_file_.size();
  if (size > 0) {
    m->script_file_.seek(size - 1);
    char last = 0;
    if (m->script_file_.getChar(&last) && last == '\n') m->script_file_.resize(size - 1);
  }
  m->script_file_.seek(m->script_file_.size());
  m->script_file_.write((QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8());
  m->script_file_.close();
  m->script_file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
  m->script_stream_.setDevice(&m->script_file_);
}

// ---- playback -------------------------------------------------------------

void GuiCmdManager::slotRunTclScript(QString path) {
  path = path.isEmpty() ? script_path_ : QDir::current().absoluteFilePath(path);
  if (!QFileInfo::exists(path)) {
    failStart(path + QStringLiteral(" doesn't exist!"));
    return;
  }
  if (script_file_.isOpen()) script_file_.close();
  script_file_.setFileName(path);
  if (!script_file_.open(QIODevice::ReadOnly | QIODevice::Text)) {
    failStart(path + QStringLiteral(" read failed!"));
    return;
  }
  playing_ = true;
  running_threads_ = 0;
  line_number_ = 0;
  waiting_past_end_since_ = -1;
  script_stream_.setDevice(&script_file_);
  OpenedByFilter opened_by;
  QCoreApplication::instance()->installEventFilter(&opened_by);
  while (playing_ && !quit_after_script_ && !script_stream_.atEnd()) runNextScriptLine();
  if (playing_ && !quit_after_script_) failIfLeftWaiting();
  QCoreApplication::instance()->removeEventFilter(&opened_by);
  playing_ = false;
  script_file_.close();
  // A window closed by the script from inside the script's own loops does
  // not end the application by itself; without a window left it ends now.
  bool window_left = false;
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    for (QWidget* w : app->topLevelWidgets())
      if (w->isVisible() && w->windowType() != Qt::Desktop) window_left = true;
    if (!window_left && app->quitOnLastWindowClosed()) quit_after_script_ = true;
  }
  if (quit_after_script_) QCoreApplication::quit();
}

bool GuiCmdManager::isScriptAtEnd() {
  GuiCmdManager* m = instance();
  return m->playing_ && (!m->script_file_.isOpen() || m->script_stream_.atEnd());
}

// The script has ended: what its lines left waiting for an answer (a modal
// dialog, a box, a chooser, a menu shown) gets no answer any more, so
// playback fails naming the line that opened it, once it has stayed open
// for the stuck-wait time after the last job.
void GuiCmdManager::failIfLeftWaiting() {
  waitForRunningJobs();
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (!playing_ || quit_after_script_) return;
    QWidget* open = nullptr;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
      for (QWidget* w : app->topLevelWidgets())
        if (WaitsForAnswer(w)) open = w;
    if (!open) return;
    if (waited.elapsed() >= kStuckWaitMs) {
      const QVariant line = open->property(kOpenedLineProperty);
      if (line.isValid()) {
        line_number_ = line.toInt();
        current_line_ = open->property(kOpenedTextProperty).toString();
      }
      failPlayback();
    }
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    waitForRunningJobs();
  }
}

void GuiCmdManager::waitForRunningJobs() {
  GuiCmdManager* m = instance();
  while (m->running_threads_.load() > 0) {
    QEventLoop loop;
    connect(m, &GuiCmdManager::sigAllThreadsFinished, &loop, &QEventLoop::quit, Qt::UniqueConnection);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(100);
    loop.exec();
  }
}

void GuiCmdManager::runNextScriptLine() {
  GuiCmdManager* m = instance();
  for (;;) {
    if (!m->script_file_.isOpen() || m->script_stream_.atEnd()) {
      waitForRunningJobs();
      // Only a wait opened by a line asks past the end: once no job can end
      // it, the wait never ends, and playback fails naming its line.
      if (!m->playing_ || !m->script_file_.isOpen()) return;
      const qint64 now = QDateTime::currentMSecsSinceEpoch();
      if (m->waiting_past_end_since_ < 0) m->waiting_past_end_since_ = now;
      if (now - m->waiting_past_end_since_ >= kStuckWaitMs) {
        // The line whose wait this is: the innermost one still running.
        if (!m->running_lines_.isEmpty()) {
          m->line_number_ = m->running_lines_.last().first;
          m->current_line_ = m->running_lines_.last().second;
        }
        m->failPlayback();
      }
      return;
    }
    if (m->running_threads_.load() == 0) break;
    // The next line is looked at, not taken: a job's result may open a box
    // whose wait plays the lines from here on while this one waits.
    const qint64 at = m->script_stream_.pos();
    const QString next = m->script_stream_.readLine();
    m->script_stream_.seek(at);
    if (reachesRunningJob(next)) break;
    waitForRunningJobs();
  }
  m->waiting_past_end_since_ = -1;
  m->current_line_ = m->script_stream_.readLine();
  ++m->line_number_;
  m->running_lines_.append({m->line_number_, m->current_line_});
  const int rc = m->evalLine(m->current_line_);
  m->running_lines_.removeLast();
  if (rc != TCL_OK) m->failPlayback();
}

void GuiCmdManager::markStopControl(QObject* control) {
  if (control) control->setProperty(kStopControlProperty, true);
}

bool GuiCmdManager::isStopControl(const QObject* control) {
  return control && control->property(kStopControlProperty).toBool();
}

bool GuiCmdManager::reachesRunningJob(const QString& line) {
  GuiCmdManager* m = instance();
  const QByteArray utf8 = line.trimmed().toUtf8();
  if (utf8.isEmpty() || utf8.startsWith('#')) return false;
  // The line's words as a list; a line that is not a plain list of words
  // (brackets, variables, several commands) is not one simple command.
  if (utf8.contains('[') || utf8.contains('$') || utf8.contains(';')) return false;
  int argc = 0;
  const char** argv = nullptr;
  if (Tcl_SplitList(nullptr, utf8.constData(), &argc, &argv) != TCL_OK) return false;
  bool reaches = false;
  if (argc > 0) {
    const QString command = QString::fromUtf8(argv[0]);
    if (m->command_table_.contains(command)) {
      if (command.startsWith(QLatin1String("get_"))) {
        reaches = true;
      } else {
        for (int i = 1; i + 1 < argc; ++i) {
          if (std::strcmp(argv[i], "-id") != 0) continue;
          reaches = isStopControl(getWidgetById(QString::fromUtf8(argv[i + 1])));
          break;
        }
      }
    }
  }
  Tcl_Free(reinterpret_cast<char*>(argv));
  return reaches;
}

int GuiCmdManager::evalLine(const QString& line) {
  const QByteArray utf8 = line.toUtf8();
  // A line may close the last window, whose launcher then releases the
  // manager and deletes this interpreter: the deletion waits for the line.
  Tcl_Interp* ip = interp();
  Tcl_Preserve(ip);
  const int rc = Tcl_EvalEx(ip, utf8.constData(), utf8.size(), 0);
  Tcl_Release(ip);
  return rc;
}

// A failed line ends the program with status 1; the message goes to the
// log and to standard error first.  The program's quick-exit routine ends
// the server it started and closes the log (the line is still on the
// stack: nothing is torn down under it).
void GuiCmdManager::failPlayback() {
  const QByteArray text = QStringLiteral("(Line: %1)ERROR: %2 run failed!")
                              .arg(line_number_)
                              .arg(PrintableLine(current_line_))
                              .toUtf8();
  ReportMessage(MSG_GUI, 8001, text.constData());
  std::fprintf(stderr, "%s\n", text.constData());
  std::fflush(stdout);
  std::fflush(stderr);
  std::quick_exit(1);
}

// A script that cannot be played or a record file that cannot be written:
// an unattended run has no one to answer a box, so the failure goes to the
// log and to standard error, and the program ends with status 1 once its
// event loop turns (the windows are not asked).
void GuiCmdManager::failStart(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  ReportMessage(MSG_GUI, 8001, utf8.constData());
  std::fprintf(stderr, "%s\n", utf8.constData());
  std::fflush(stderr);
  QCoreApplication::exit(1);
}

void GuiCmdManager::failCommand() { instance()->output_failed_ = true; }

bool GuiCmdManager::outputResult(const QString& text, const QString& file_name, bool new_file) {
  GuiCmdManager* m = instance();
  if (file_name.isEmpty()) {
    const QByteArray utf8 = text.toUtf8();
    Tcl_SetObjResult(m->interp(), Tcl_NewStringObj(utf8.constData(), utf8.size()));
    return true;
  }
  const QString path = QDir(m->output_dir_).absoluteFilePath(file_name);
  QFile file(path);
  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text;
  mode |= new_file ? QIODevice::Truncate : QIODevice::Append;
  if (!file.open(mode)) {
    ReportMessage(MSG_USR, 8003, path.toUtf8().constData());
    m->output_failed_ = true;
    return false;
  }
  file.write((text + QLatin1Char('\n')).toUtf8());
  return true;
}

// ---- the command procedure --------------------------------------------------

ArgsHash GuiCmdManager::gatherArgs(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], QString* missing_value) {
  static const QRegularExpression option(QStringLiteral("^-[a-zA-Z]\\w*"));
  ArgsHash args;
  if (missing_value) missing_value->clear();
  QString key;
  bool value_due = false;
  for (int i = 0; i < objc; ++i) {
    const QString word = TclObjToString(interp, objv[i]);
    if (i == 0) {
      args.insert(QStringLiteral("cmd_lead"), word);
    } else if (value_due || !option.match(word).hasMatch()) {
      args.insert(key, word);
      value_due = false;
    } else {
      key = word;
      args.insert(key, QString());
      value_due = takesValue(key);
    }
  }
  if (value_due && missing_value) *missing_value = key;
  return args;
}

bool GuiCmdManager::takesValue(const QString& option) {
  // The options whose value is free text, a path, a position or a number:
  // the word after them is their value whatever its first character.  The
  // getters' presence flags ("-enable", "-check", "-select") and "-new" keep
  // the plain rule, so a flag followed by another option stays a flag.
  static const QStringList kValueOptions = {
      QStringLiteral("-id"),     QStringLiteral("-text"),      QStringLiteral("-value"),
      QStringLiteral("-index"),  QStringLiteral("-file"),      QStringLiteral("-input"),
      QStringLiteral("-button"), QStringLiteral("-editor_id"), QStringLiteral("-event"),
      QStringLiteral("-state"),  QStringLiteral("-hint"),      QStringLiteral("-width"),
      QStringLiteral("-height")};
  return kValueOptions.contains(option);
}

int GuiCmdManager::execGuiCommand(void* client_data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* m = static_cast<GuiCmdManager*>(client_data);
  QString missing_value;
  ArgsHash args = gatherArgs(interp, objc, objv, &missing_value);
  // A value option as the last word has no value: the line is refused, not
  // played with an empty one.
  if (!missing_value.isEmpty()) return TCL_ERROR;
  const QString command = args.value(QStringLiteral("cmd_lead"));
  const QString method = m->command_table_.value(command);
  QObject* target = getWidgetById(args.value(QStringLiteral("-id")));
  if (!target || method.isEmpty()) return TCL_ERROR;
  m->current_args_ = args;
  m->output_failed_ = false;
  bool ok;
  if (command == QLatin1String("send_custom_event")) {
    ok = m->sendCustomEvent(args);
  } else if (command == QLatin1String("close_window") && target->isWidgetType() &&
             closeAfterNestedLoops(static_cast<QWidget*>(target), [window = QPointer<QObject>(target), args] {
               if (window)
                 QMetaObject::invokeMethod(window.data(), "closeWindow", Qt::DirectConnection,
                                           QGenericArgument("ArgsHash", &args));
             })) {
    // The close runs once the window's dialogs, boxes and menus, which
    // are finished now, have returned.
    ok = true;
  } else {
    const QByteArray name = method.toUtf8();
    ok = QMetaObject::invokeMethod(target, name.constData(), Qt::DirectConnection,
                                   QGenericArgument("ArgsHash", &args));
  }
  ok = ok && !m->output_failed_;
  if (g_pause_ms > 0) {
    QEventLoop loop;
    QTimer::singleShot(g_pause_ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (m->closed_during_playback_) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    m->closed_during_playback_ = false;
  }
  return ok ? TCL_OK : TCL_ERROR;
}

bool GuiCmdManager::sendCustomEvent(const ArgsHash& args) {
  if (!args.contains(QStringLiteral("-event"))) return false;
  QObject* target = getWidgetById(args.value(QStringLiteral("-id")));
  if (!target) return false;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target))
    if (area->viewport()) target = area->viewport();
  const QStringList v = EventValues(args.value(QStringLiteral("-event")));
  if (v.isEmpty()) return false;
  const int type = v[0].toInt();
  double x = 0, y = 0;
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      if (v.size() != 5 || !Pair(v[1], x, y)) return false;
      QMouseEvent e(static_cast<QEvent::Type>(type), QPointF(x, y), QPointF(QCursor::pos()),
                    static_cast<Qt::MouseButton>(Int(v[2])), Qt::MouseButtons(Int(v[3])),
                    Qt::KeyboardModifiers(Int(v[4])));
      return QCoreApplication::sendEvent(target, &e);
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      if (v.size() != 3) return false;
      QKeyEvent e(static_cast<QEvent::Type>(type), Int(v[1]), Qt::KeyboardModifiers(Int(v[2])), QString(), false, 1);
      return QCoreApplication::sendEvent(target, &e);
    }
    case QEvent::FocusOut: {
      if (v.size() != 2) return false;
      QFocusEvent e(QEvent::FocusOut, static_cast<Qt::FocusReason>(Int(v[1])));
      return QCoreApplication::sendEvent(target, &e);
    }
    case QEvent::Wheel: {
      if (v.size() < 9) return false;
      double gx = 0, gy = 0, px = 0, py = 0, ax = 0, ay = 0;
      if (!Pair(v[1], x, y) || !Pair(v[2], gx, gy) || !Pair(v[3], px, py) || !Pair(v[4], ax, ay)) return false;
      const QStringList rest = v.mid(5);
      QWheelEvent e(QPointF(x, y), QPointF(gx, gy), QPoint(int(px), int(py)), QPoint(int(ax), int(ay)),
                    Qt::MouseButtons(Int(rest.value(0))), Qt::KeyboardModifiers(Int(rest.value(1))),
                    static_cast<Qt::ScrollPhase>(Int(rest.value(2))), Int(rest.value(3)) != 0);
      return QCoreApplication::sendEvent(target, &e);
    }
    case QEvent::ContextMenu: {
      if (v.size() != 3 || !Pair(v[2], x, y)) return false;
      QContextMenuEvent e(static_cast<QContextMenuEvent::Reason>(Int(v[1])), QPoint(int(x), int(y)));
      return QCoreApplication::sendEvent(target, &e);
    }
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove: {
      double ox = 0, oy = 0;
      if (v.size() != 4 || !Pair(v[1], x, y) || !Pair(v[2], ox, oy)) return false;
      QHoverEvent e(static_cast<QEvent::Type>(type), QPointF(int(x), int(y)), QPointF(int(ox), int(oy)),
                    Qt::KeyboardModifiers(Int(v[3])));
      return QCoreApplication::sendEvent(target, &e);
    }
    default:
      return false;
  }
}

}  // namespace gui
