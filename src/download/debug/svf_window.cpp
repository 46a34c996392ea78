/*
 * Shows an editor for SVF text above an output pane and runs that text on a cable job's thread.
 * Run writes the editor to a file, starts the job and a timer, and the job pushes report texts
 * into a shared feed that drainOutput empties into the pane. When the job's work is over and the
 * feed is empty, finishRun resets the state and emits runFinished. The feed and the error text are
 * held by shared pointers, so a job can outlive the window; widgets are touched only on the
 * window's side.
 */
#include "download/debug/svf_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSplitter>
#include <QTemporaryFile>
#include <QTextStream>
#include <QToolBar>
#include <QDir>
#include <QElapsedTimer>
#include <QTextOption>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "gui/base_editor.h"
#include "gui/cable_job.h"
#include "gui/gui_cmd_manager.h"
#include "download/debug/svf_run.h"
#include "gui/console.h"
#include "gui/icons.h"
#include "gui/path_search.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/message.h"
#include "ui/product.h"

namespace dl_gui {

namespace {
const char* const kMessageId = "svf_message";
// The order matters: the chosen index goes to SvfProgramWords, which sends index + 1, so "1Mbps"
// at index 5 becomes -spd 6. An entry put in the middle would shift the number of those after it.
const char* const kSpeeds[] = {"90Kbps", "100Kbps", "200Kbps", "400Kbps", "600Kbps",
                               "1Mbps",  "2Mbps",   "3Mbps",   "6Mbps"};
}  // namespace

// The texts of a run on their way from the run's thread to the pane.  The
// run's thread waits while the texts not yet taken pass kMaxBytes, so a
// report far larger than the pane can take at once is held to that much;
// once the window has closed the feed, nothing waits and nothing is kept.
class SvfRunFeed {
 public:
  static constexpr size_t kMaxBytes = size_t{8} << 20;

  void push(std::string text) {
    std::unique_lock<std::mutex> hold(lock_);
    // The size is tested before the text is added, so the total may pass kMaxBytes by one text,
    // and a single text above the limit still gets in. Testing closed_ as well frees a run thread
    // that is waiting when the window goes.
    room_.wait(hold, [&] { return closed_ || bytes_ < kMaxBytes; });
    if (closed_) return;
    bytes_ += text.size();
    texts_.push_back(std::move(text));
  }
  // Takes the texts waiting, joined as paragraphs, up to about `limit`
  // characters; false when none waits.
  bool take(QString& out, size_t limit) {
    std::lock_guard<std::mutex> hold(lock_);
    if (texts_.empty()) return false;
    size_t taken = 0;
    std::string joined;
    // The first text is taken whatever its size; otherwise one longer than `limit` would stay at
    // the front and block the queue. The 1 added for each text also makes `taken` non-zero after
    // an empty one, so its paragraph break is kept.
    while (!texts_.empty() && (taken == 0 || taken + texts_.front().size() <= limit)) {
      if (taken > 0) joined += '\n';
      joined += texts_.front();
      taken += texts_.front().size() + 1;
      bytes_ -= texts_.front().size();
      texts_.pop_front();
    }
    room_.notify_all();
    out = QString::fromStdString(joined);
    return true;
  }
  // Setting closed_ and waking the waiter under one lock makes a blocked push return without
  // storing its text, and later pushes return at once.
  void close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    texts_.clear();
    bytes_ = 0;
    room_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable room_;
  std::deque<std::string> texts_;
  size_t bytes_ = 0;
  bool closed_ = false;
};

namespace {

// The run's cable job: `work` is told whether the cable hold was taken and
// always runs (it removes a temporary file either way); `done` reaches the
// window unless it has gone.
class SvfRunJob : public gui::CableJob {
 public:
  SvfRunJob(std::function<void(bool)> work, QObject* receiver, std::function<void()> done)
      : CableJob(Life::DeletesItself), work_(std::move(work)), receiver_(receiver), done_(std::move(done)) {}
  // Waits here because work_ and the other members are destroyed before the base class destructor
  // would run.
  ~SvfRunJob() override { waitForRun(); }

 protected:
  void work(bool held) override { work_(held); }
  void deliver() override {
    // Moved out first, so the callback can be used only once and its captures are freed when this
    // returns.
    auto done = std::move(done_);
    if (!receiver_.isNull() && done) done();
  }

 private:
  std::function<void(bool)> work_;
  QPointer<QObject> receiver_;
  std::function<void()> done_;
};

}  // namespace

std::vector<std::string> SVF_WINDOW::ProgramWords(int index) { return SvfProgramWords(index); }

SVF_WINDOW::SVF_WINDOW(QWidget* parent) : gui::TclMainWindow(QStringLiteral("svf_window"), parent) {
  setWindowTitle(QStringLiteral("SVF"));
  resize(650, 900);
  editor_ = new gui::BaseEditor(nullptr);
  output_ = new Console(true, nullptr, false);
  output_->setReadOnly(true);
  // The report's hex and bit texts are words of many thousand characters:
  // a break at any character keeps their layout linear in their length.
  output_->setWordWrapMode(QTextOption::WrapAnywhere);
  // Interval 0 fires on each pass of the event loop, so output moves as fast as the window can
  // handle it. Run starts the timer and finishRun stops it.
  drain_.setInterval(0);
  connect(&drain_, &QTimer::timeout, this, &SVF_WINDOW::drainOutput);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(editor_);
  splitter->addWidget(output_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  auto make = [this](const char* id, const QString& text, const char* shortcut, const char* icon) {
    auto* a = new gui::TclAction(QString::fromUtf8(id), QIcon(QString::fromUtf8(icon)), text, this);
    a->setShortcut(QKeySequence(tr(shortcut)));
    a->setEnabled(true);
    return a;
  };
  QAction* open = make("svf_open", tr("Open..."), "Ctrl+O", ":/img/fileopen.png");
  QAction* save = make("svf_save", tr("Save"), "Ctrl+S", ":/img/filesave.png");
  QAction* run = make("svf_run", tr("Run"), "Ctrl+R", ":/procico/run.png");
  QAction* stop = make("svf_stop", tr("Stop"), "Ctrl+X", ":/img/stop.png");
  gui::GuiCmdManager::markStopControl(stop);  // a played Stop reaches the running play
  connect(open, &QAction::triggered, this, &SVF_WINDOW::OpenFile);
  connect(save, &QAction::triggered, this, &SVF_WINDOW::Save);
  connect(run, &QAction::triggered, this, &SVF_WINDOW::Run);
  connect(stop, &QAction::triggered, this, &SVF_WINDOW::Stop);

  speed_ = new gui::TclComboBox(QStringLiteral("svf_speed"), this);
  for (const char* s : kSpeeds) speed_->addItem(QString::fromUtf8(s));
  speed_->setCurrentIndex(5);
  // The index is passed on as print_mode: 0 also reports statements without TDO, while 1 leaves
  // them out.
  print_mode_ = new gui::TclComboBox(QStringLiteral("svf_print_mode"), this);
  print_mode_->addItem(QStringLiteral("Print All TDO Output"));
  print_mode_->addItem(QStringLiteral("Print Verify TDO Output"));
  print_mode_->setCurrentIndex(0);

  QToolBar* edit = addToolBar(QStringLiteral("edit"));
  edit->setObjectName(QStringLiteral("edit"));
  edit->setIconSize(QSize(25, 25));
  edit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  edit->setMovable(false);
  edit->addSeparator();
  edit->addAction(open);
  edit->addSeparator();
  edit->addAction(save);
  QToolBar* run_bar = addToolBar(QStringLiteral("Run"));
  run_bar->setObjectName(QStringLiteral("Run"));
  run_bar->setIconSize(QSize(25, 25));
  run_bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  run_bar->addAction(run);
  run_bar->addAction(stop);
  run_bar->addWidget(speed_);
  run_bar->addWidget(print_mode_);
}

SVF_WINDOW::~SVF_WINDOW() {
  // A run still going on finishes on its own thread without the window.
  if (feed_) feed_->close();
  // finishRun will not be called for this run any more, so the override cursor set in Run is taken
  // back here; Qt stacks these, and each set needs one restore.
  if (running_) QApplication::restoreOverrideCursor();
}

// Closing only hides the window here; a run in progress and its timer go on filling the pane.
void SVF_WINDOW::closeEvent(QCloseEvent* event) {
  hide();
  event->accept();
}

void SVF_WINDOW::warn(const QString& text) {
  // The holder is never shown; it only lends the message box its icon as parent.
  QWidget holder;
  holder.setWindowIcon(gui::getWindowIcon());
  gui::TclMessageBox::warning(QString::fromUtf8(kMessageId), &holder,
                              QString::fromStdString(GetProductShortName()) + QStringLiteral(" Editor"), text,
                              QMessageBox::Ok);
}

void SVF_WINDOW::append(const QString& text) { output_->appendPlainText(text); }

void SVF_WINDOW::OpenFile() {
  // This path is also where Save and Run write the editor's text.
  file_path_ = gui::TclFileDialog::getOpenFileName(this, tr("Open svf file"), QString(), tr("Svf Files(*.svf)"));
  if (!QFileInfo::exists(file_path_)) return;
  QFile f(file_path_);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    warn(tr("Failed to open file %1:\n%2").arg(file_path_, f.errorString()));
    return;
  }
  QTextStream in(&f);
  editor_->setPlainText(in.readAll());
}

bool SVF_WINDOW::writeFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
    warn(tr("Failed to open file %1:\n%2").arg(path, f.errorString()));
    return false;
  }
  QTextStream out(&f);
  out << editor_->toPlainText();
  // Flushed before the close and the error check, so that text still buffered in the stream has
  // gone to the file by then.
  out.flush();
  f.close();
  return f.error() == QFileDevice::NoError;
}

void SVF_WINDOW::Save() {
  // Asks only while no path is known; the answer is kept for later saves and runs.
  if (file_path_.isEmpty())
    file_path_ = gui::TclFileDialog::getSaveFileName(this, tr("Save svf file"), QString(), tr("Svf Files(*.svf)"));
  writeFile(file_path_);
}

void SVF_WINDOW::Stop() {}

void SVF_WINDOW::Run() {
  if (running_) {
    // The keeper must exist before ReportMessage, because the message's text is read back from it
    // to be shown in a dialog.
    ErrorMessageKeeper kept;
    ReportMessage(MSG_GUI, 8709);
    if (!kept.errors().empty()) warn(QString::fromStdString(kept.errors().back()));
    return;
  }
  const QString text = editor_->toPlainText();
  // Blanks and comment lines alone count as empty, so no file is written and no job is started for
  // them.
  if (SvfTextIsEmpty(text.toStdString())) {
    output_->clear();
    ErrorMessageKeeper kept;
    ReportMessage(MSG_GUI, 8708);
    if (!kept.errors().empty()) append(QString::fromStdString(kept.errors().back()));
    return;
  }
  // A window without a file runs from a temporary file of this run only.
  QString path = file_path_;
  bool temporary = false;
  if (path.isEmpty()) {
    QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/qn_svf_window_XXXXXX.svf"));
    // The file must outlast this block, since the job reads it later. The job removes it after the
    // run, and the failed write below removes it when no job starts.
    tmp.setAutoRemove(false);
    if (!tmp.open()) {
      warn(tr("Failed to open file %1:\n%2").arg(tmp.fileTemplate(), tmp.errorString()));
      return;
    }
    path = tmp.fileName();
    temporary = true;
  }
  // The run reads the file and not the editor, so the current text is written first; with a file
  // open, Run therefore saves it too.
  if (!writeFile(path)) {
    if (temporary) QFile::remove(path);
    return;
  }
  output_->clear();
  // All of this state is set before startRun, because drainOutput and the job's done callback read
  // it.
  running_ = true;
  job_done_ = false;
  list_error_.clear();
  run_path_ = path;
  // Each run gets its own feed, so texts of one run cannot mix with those of another.
  feed_ = std::make_shared<SvfRunFeed>();
  count_ = std::make_unique<gui::JobCount>();
  count_->start();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  drain_.start();
  const std::string file = path.toUtf8().toStdString();
  // The widgets are read here, on the window's thread, and the job gets plain copies.
  const int speed = speed_->currentIndex();
  const int print_mode = print_mode_->currentIndex();
  std::shared_ptr<SvfRunFeed> feed = feed_;
  // The job writes the error here rather than into a member, as the window may be gone by the time
  // it does.
  auto list_error = std::make_shared<std::string>();
  auto* job = new SvfRunJob(
      [file, speed, print_mode, feed, temporary, list_error](bool held) {
        // Without the cable hold nothing is generated or played; the pane gets the failure text,
        // and a temporary file is still removed below.
        if (!held) {
          feed->push(std::string(60, '='));
          feed->push("ERROR: Fail To Program.");
        } else {
          *list_error =
              RunSvfWithReport(file, speed, print_mode, [&](const std::string& t) { feed->push(t); }).list_error;
        }
        if (temporary) std::remove(file.c_str());
      },
      this,
      [this, list_error] {
        // This runs after the work has pushed its last text, so from here on an empty feed means
        // that the report is complete.
        list_error_ = *list_error;
        job_done_ = true;
        drainOutput();
      });
  job->startRun();
}

// Called by the timer during the run and once by the job's done callback. Whatever one call leaves
// in the feed is taken by the next timer turn.
void SVF_WINDOW::drainOutput() {
  // A few milliseconds of inserts per turn: paints and input go between.
  constexpr qint64 kBudgetMs = 20;
  // 262144 per insert, so a full feed of 8 MiB takes about 32 inserts, spread over as many turns
  // as the time budget needs.
  constexpr size_t kInsertChars = size_t{1} << 18;
  // finishRun drops the feed, so a call that comes after it has nothing to do.
  if (!feed_) return;
  QElapsedTimer budget;
  budget.start();
  QString text;
  while (budget.elapsed() < kBudgetMs && feed_->take(text, kInsertChars)) append(text);
  // An empty feed alone does not end the run, since the job may still be producing texts.
  if (!job_done_) return;
  // The loop above may have stopped on time and not on an empty feed, so the feed is asked once
  // more before finishing.
  if (feed_->take(text, kInsertChars)) {
    append(text);
    return;  // more on the next turn
  }
  finishRun();
}

void SVF_WINDOW::finishRun() {
  drain_.stop();
  feed_.reset();
  running_ = false;
  QApplication::restoreOverrideCursor();
  // Copied because run_path_ is cleared before the warning needs the name.
  const QString path = run_path_;
  run_path_.clear();
  // The cursor is already restored here, so the dialog does not appear under the busy cursor.
  if (!list_error_.empty())
    warn(tr("Failed to open file %1:\n%2").arg(path, QString::fromLocal8Bit(list_error_.c_str())));
  count_.reset();
  // Emitted last, so that receivers find running_ false and the feed gone.
  emit runFinished();
}

}  // namespace dl_gui
