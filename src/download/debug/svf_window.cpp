#include "download/debug/svf_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QSplitter>
#include <QTemporaryFile>
#include <QTextStream>
#include <QToolBar>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gui/base_editor.h"
#include "gui/gui_cmd_manager.h"
#include "download/debug/svf_run.h"
#include "gui/console.h"
#include "gui/icons.h"
#include "gui/path_search.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/product.h"

namespace dl_gui {

namespace {
const char* const kMessageId = "svf_message";
const char* const kSpeeds[] = {"90Kbps", "100Kbps", "200Kbps", "400Kbps", "600Kbps",
                               "1Mbps",  "2Mbps",   "3Mbps",   "6Mbps"};
}  // namespace

std::vector<std::string> SVF_WINDOW::ProgramWords(int index) { return SvfProgramWords(index); }

SVF_WINDOW::SVF_WINDOW(QWidget* parent) : gui::TclMainWindow(QStringLiteral("svf_window"), parent) {
  setWindowTitle(QStringLiteral("SVF"));
  resize(650, 900);
  editor_ = new gui::BaseEditor(nullptr);
  output_ = new Console(true, nullptr, false);
  output_->setReadOnly(true);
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

void SVF_WINDOW::closeEvent(QCloseEvent* event) {
  hide();
  event->accept();
}

void SVF_WINDOW::warn(const QString& text) {
  QWidget holder;
  holder.setWindowIcon(gui::getWindowIcon());
  gui::TclMessageBox::warning(QString::fromUtf8(kMessageId), &holder,
                              QString::fromStdString(GetProductShortName()) + QStringLiteral(" Editor"), text,
                              QMessageBox::Ok);
}

void SVF_WINDOW::append(const QString& text) { output_->appendPlainText(text); }

void SVF_WINDOW::OpenFile() {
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

bool SVF_WINDOW::writeFile() {
  QFile f(file_path_);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
    warn(tr("Failed to open file %1:\n%2").arg(file_path_, f.errorString()));
    return false;
  }
  QTextStream out(&f);
  out << editor_->toPlainText();
  out.flush();
  f.close();
  return f.error() == QFileDevice::NoError;
}

void SVF_WINDOW::Save() {
  if (file_path_.isEmpty())
    file_path_ = gui::TclFileDialog::getSaveFileName(this, tr("Save svf file"), QString(), tr("Svf Files(*.svf)"));
  writeFile();
}

void SVF_WINDOW::Stop() {}

void SVF_WINDOW::Run() {
  if (file_path_.isEmpty()) {
    QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/qn_svf_window_XXXXXX.svf"));
    tmp.setAutoRemove(false);
    if (tmp.open()) file_path_ = tmp.fileName();
  }
  if (file_path_.isEmpty() || !writeFile()) return;
  output_->clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const SvfRunResult r = RunSvfWithReport(
      file_path_.toUtf8().toStdString(), speed_->currentIndex(), print_mode_->currentIndex(),
      [this](const std::string& t) { append(QString::fromStdString(t)); }, scan_list_);
  QApplication::restoreOverrideCursor();
  if (!r.list_error.empty())
    warn(tr("Failed to open file %1:\n%2").arg(file_path_, QString::fromLocal8Bit(r.list_error.c_str())));
}

}  // namespace dl_gui
