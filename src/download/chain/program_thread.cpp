/*
 * Plays one SVF file on a worker thread while a wait dialog blocks the window, then reports the
 * outcome. SelectSVF creates a ProgramThread, fills in its inputs, connects its result signal and
 * starts it, then sits in the wait dialog's nested event loop. The result slot ends that loop by
 * deleting the wait dialog, gives the buttons back and drops the thread. A non-null thread_ marks
 * a run in progress, and it is waited for before it is deleted.
 */
#include "download/chain/program_thread.h"

#include <tcl.h>

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "download/chain/chain_commands.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/interp.h"

namespace dl_gui {

// ---- worker ----------------------------------------------------------------------

ProgramThread::~ProgramThread() { waitForRun(); }

// Failure is set first, so a run that did not get the cable ends as failed without building or
// evaluating anything.
void ProgramThread::work(bool held) {
  failed_ = 1;
  if (!held) return;
  const CommandLine line = BuildProgramSvfLine(svf_path, speed, cable);
  // Evaluated in the interpreter of the running thread, since a Tcl interpreter may be used only
  // by the thread that created it. TCL_ERROR alone counts as failure; other return codes count as
  // success.
  failed_ = line.Eval(GetThreadInterp()) == TCL_ERROR ? 1 : 0;
}

void ProgramThread::deliver() { emit sigExecuteRes(qMakePair(QString::fromStdString(svf_path), failed_)); }

// ---- wait dialog ---------------------------------------------------------------------

DialogProcess::DialogProcess(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("Wait dialog"));
  setWindowTitle(QStringLiteral("Wait dialog"));
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("wait_progress"));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setStyleSheet(
      QStringLiteral(".QProgressBar {border: 2px solid grey; border-radius: 5px; background-color: #FFFFFF;}") +
      QStringLiteral(".QProgressBar:chunk {background-color: #05B8CC;width: 20px;}") +
      QStringLiteral(".QProgressBar {border: 2px solid grey;border-radius: 5px;text-align: center;}"));
  label_ = new QLabel(QStringLiteral("Please wait while the svf file is programing"), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
  layout->addWidget(label_);
  resize(400, 100);
}

// QProgressBar ignores a value outside its range, here 0 to 100, so such a percentage leaves the
// bar as it was.
void DialogProcess::AddProcess(int percent) { bar_->setValue(percent); }

// Escape is swallowed because QDialog would answer it with reject(), which would end exec() and
// uncover the option dialog while the run still goes on.
void DialogProcess::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---- the "SVF Option" dialog -------------------------------------------------------------

SelectSVF::SelectSVF(int speed, int cable, QWidget* parent)
    : BaseDialog(QStringLiteral("SelectSVF"), parent), speed_(speed), cable_(cable) {
  program_ = new gui::TclPushButton(QStringLiteral("Program"), QStringLiteral("Program"), this);
  cancel_ = new gui::TclPushButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), this);
  file_edit_ = new gui::TclLineEdit(QStringLiteral("file_edit"), this);
  browse_ = new gui::TclPushButton(QStringLiteral("browser_button"), QStringLiteral("&Browse..."), this);
  auto* label = new QLabel(QStringLiteral("Target SVF File:"), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  auto* row = new QHBoxLayout;
  row->addWidget(file_edit_);
  row->addWidget(browse_);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(program_);
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(browse_, &QPushButton::clicked, this, &SelectSVF::browserSvfFile);
  connect(program_, &QPushButton::clicked, this, &SelectSVF::programSvfFile);
  // Cancel only passes the click on as sigCancelClick; the dialog does not close itself here.
  connect(cancel_, &QPushButton::clicked, this, &SelectSVF::sigCancelClick);
  setModal(true);
  setWindowTitle(QStringLiteral("SVF Option"));
  setMinimumWidth(400);
  setFixedHeight(100);
  showNormal();
}

// Blocks until a run still in progress has ended, because releaseThread() waits for it.
SelectSVF::~SelectSVF() {
  delete wait_;
  wait_ = nullptr;
  releaseThread();
}

// Does nothing without a run. With later set, deletion is left to the event loop, which the result
// slot needs because it is called from a signal the thread object is still emitting. Clearing
// thread_ turns running() false.
void SelectSVF::releaseThread(bool later) {
  if (!thread_) return;
  // Must come before the deletion: destroying a QThread that is still running aborts the program.
  thread_->wait();
  // Deleting the thread ends the run's count when its end has not arrived.
  if (later)
    thread_->deleteLater();
  else
    delete thread_;
  thread_ = nullptr;
}

void SelectSVF::browserSvfFile() {
  const QString f = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Select SVF File:"), QDir::currentPath(),
                                                       QStringLiteral("SVF File(*.svf)"));
  if (!f.isEmpty()) file_edit_->setText(f);
}

void SelectSVF::programSvfFile() {
  if (file_edit_->text().trimmed().isEmpty()) {
    gui::TclMessageBox::warning(QStringLiteral("EmptySvfFile"), this, QStringLiteral("WARNING"),
                                tr("Please select a target SVF file at first ..."));
    return;
  }
  // Drops an earlier run first, so the dialog never owns more than one thread.
  releaseThread();
  thread_ = new ProgramThread;
  // The inputs are set before startRun(), because work() reads them on the other thread without a
  // lock.
  thread_->svf_path = file_edit_->text().toStdString();
  thread_->speed = speed_;
  thread_->cable = cable_;
  // Connected before the start, so that even a run that fails at once has its result received.
  connect(thread_, &ProgramThread::sigExecuteRes, this, &SelectSVF::receiveResultFromProgramSvfThread,
          Qt::UniqueConnection);
  thread_->startRun();
  program_->setEnabled(false);
  cancel_->setEnabled(false);
  browse_->setEnabled(false);
  wait_ = new DialogProcess(this);
  wait_->setWindowModality(Qt::WindowModal);
  // Returns when the result slot or closeEvent() deletes the wait dialog. No member is used after
  // it, as the dialog's state may have changed inside the nested loop.
  wait_->exec();
}

void SelectSVF::receiveResultFromProgramSvfThread(QPair<QString, int> res_pair) {
  if (sender() != thread_) return;  // not this dialog's run
  // Goes before the result box, so that the box does not open underneath a window-modal wait
  // dialog.
  delete wait_;
  wait_ = nullptr;
  if (program_) program_->setEnabled(true);
  if (cancel_) cancel_->setEnabled(true);
  if (browse_) browse_->setEnabled(true);
  releaseThread(true);  // inside the run's own end
  ++box_depth_;
  // 1 stands for both a Tcl error and a cable that was held elsewhere; the box does not tell them
  // apart.
  if (res_pair.second == 1)
    gui::TclMessageBox::critical(QStringLiteral("Program SVF failed"), this, QStringLiteral("CRITICAL"),
                                 tr("Program SVF %1 failed ...").arg(res_pair.first));
  else
    gui::TclMessageBox::information(QStringLiteral("Program SVF successfully"), this, QStringLiteral("INFO"),
                                    tr("Program SVF %1 successfully ...").arg(res_pair.first));
  --box_depth_;
  // A release() asked for while the box was open is completed here, once the box is off the stack.
  if (release_pending_ && box_depth_ == 0) {
    hide();
    deleteLater();
  }
}

void SelectSVF::release() {
  if (box_depth_ > 0) {
    release_pending_ = true;  // hidden and deleted when the box has returned
    return;
  }
  hide();
  deleteLater();
}

// Closing during a run blocks until the thread has ended and then deletes it, so that run shows no
// result box.
void SelectSVF::closeEvent(QCloseEvent* event) {
  delete wait_;
  wait_ = nullptr;
  releaseThread();
  event->accept();
}

}  // namespace dl_gui
