// A test program of the window framework: one main window with the
// scriptable controls, an "Add" action that asks for a file, a button that
// shows a message box, and the manager's "-record_tcl" / "-run_tcl".
//
//   qn_gui_harness [-log f.log] [-record_tcl r.tcl | -run_tcl r.tcl]
//                  [--dump-tree f.json] [--screen name] [--trees-on-show]
//                  [--window wrappers|settings|testwin|console|colors] [--translate lang]
//
// --window shows one of the windows of harness_windows.h in place of the
// main harness window; --translate loads Qt's own translation of that
// language (qtbase_<lang>.qm).
// --dump-tree writes the main window's widget tree when the program ends;
// --screen saves its screen (PNG and tree under the build's gui-screens/)
// when the window is about to close; --trees-on-show writes
// "shown-<id>.json" and "closed-<id>.json" in the working folder whenever a
// top-level window shows or is asked to close (gui/widget_tree.h).  "Server" opens the server dialog; connect_cable starts the
// probehost beside the build's other programs.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QCloseEvent>
#include <QFormLayout>
#include <QPointer>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStyleFactory>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

#include "commands/command_handlers.h"
#include "config/svf/host_settings.h"
#include "gui/connect_server.h"
#include "gui/download_thread.h"
#include "gui/gui_cmd_manager.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "gui/tcl_windows.h"
#include "gui/widget_tree.h"
#include "harness_windows.h"
#include "log/log.h"
#include "screen_support.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"

namespace {

class Harness : public gui::TclMainWindow {
 public:
  QString screen_name;

  Harness() : gui::TclMainWindow(QStringLiteral("Harness")) {
    setWindowTitle(QStringLiteral("Harness"));
    auto* central = new QWidget(this);
    auto* form = new QFormLayout(central);
    field_ = new gui::TclLineEdit(QStringLiteral("Field"), central);
    form->addRow(QStringLiteral("Field"), field_);
    auto* combo = new gui::TclComboBox(QStringLiteral("Freq"), central);
    combo->addItems({QStringLiteral("1MHz"), QStringLiteral("6MHz"), QStringLiteral("12MHz")});
    form->addRow(QStringLiteral("Freq"), combo);
    form->addRow(new gui::TclRadioButton(QStringLiteral("Local"), QStringLiteral("Local"), central));
    form->addRow(new gui::TclCheckBox(QStringLiteral("Enable"), QStringLiteral("Enable"), central));
    auto* group = new gui::TclGroupBox(QStringLiteral("Group"), QStringLiteral("Group"), central);
    group->setCheckable(true);
    form->addRow(group);
    files_ = new gui::TclListWidget(QStringLiteral("Files"), central);
    form->addRow(QStringLiteral("Files"), files_);
    auto* progress = new gui::TclProgressBar(QStringLiteral("Progress"), central);
    progress->setValue(40);
    form->addRow(QStringLiteral("Progress"), progress);
    auto* server = new gui::TclPushButton(QStringLiteral("Server"), QStringLiteral("Server"), central);
    form->addRow(server);
    connect(server, &QPushButton::clicked, this, [this] {
      if (!server_dialog_) server_dialog_ = new gui::connect_server::ConnectServer(this);
      server_dialog_->showDialog();
    });
    auto* message = new gui::TclPushButton(QStringLiteral("Message"), QStringLiteral("Message"), central);
    form->addRow(message);
    connect(message, &QPushButton::clicked, this, [this] {
      gui::TclMessageBox::information(QStringLiteral("Notice"), this, QStringLiteral("SUCCESS"),
                                      QStringLiteral("Done"));
    });
    setCentralWidget(central);
    auto* tools = addToolBar(QStringLiteral("Tools"));
    auto* add = new gui::TclAction(QStringLiteral("Add"), QStringLiteral("Add"), this);
    add->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    tools->addAction(add);
    connect(add, &QAction::triggered, this, [this] {
      const QString name = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Add"));
      if (!name.isEmpty()) files_->addItem(name);
    });
    resize(640, 480);
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (!screen_name.isEmpty()) qn_test::SaveScreen(this, screen_name.toStdString());
    gui::TclMainWindow::closeEvent(e);
  }

 private:
  gui::connect_server::ConnectServer* server_dialog_ = nullptr;
  gui::TclLineEdit* field_;
  gui::TclListWidget* files_;
};

QString OptionValue(const QStringList& args, const QString& option) {
  const int at = args.indexOf(option);
  return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

}  // namespace

int main(int argc, char** argv) {
  InitRootDir(argv[0]);
  RegisterMessageCatalogue();
  RegisterCommandTable();
  registerGuiParamCommands();
  gui::mapLargeBlocks();
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QStringList args = QApplication::arguments();
  const QString log = OptionValue(args, QStringLiteral("-log"));
  if (!log.isEmpty()) OpenLogFile(log.toStdString());
  SetLogHook(gui::forwardLogLineToBridge);

  SetProgramDirOverride(qn_test::StageBin("probehost").parent_path().string());
  gui::installTreeDumps(&app, args);
  QTranslator translator;
  const QString language = OptionValue(args, QStringLiteral("--translate"));
  if (!language.isEmpty()) {
    if (!translator.load(QStringLiteral("qtbase_") + language,
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
      fprintf(stderr, "no Qt translation for %s\n", qPrintable(language));
      return 2;
    }
    QApplication::installTranslator(&translator);
  }
  const QString which = OptionValue(args, QStringLiteral("--window"));
  std::unique_ptr<QMainWindow> other;
  if (which == QLatin1String("wrappers")) other.reset(harness::MakeWrappersWindow());
  else if (which == QLatin1String("settings")) other.reset(harness::MakeSettingsWindow(OptionValue(args, QStringLiteral("--screen"))));
  else if (which == QLatin1String("testwin")) other.reset(harness::MakeTestWindow());
  else if (which == QLatin1String("console")) other.reset(harness::MakeConsoleWindow());
  else if (which == QLatin1String("colors")) other.reset(harness::MakeColorsWindow());
  else if (!which.isEmpty()) {
    fprintf(stderr, "unknown window %s\n", qPrintable(which));
    return 2;
  }
  if (!other) {
    auto* main_window = new Harness;
    main_window->screen_name = OptionValue(args, QStringLiteral("--screen"));
    other.reset(main_window);
  }
  QMainWindow* window = other.get();
  window->show();
  gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(), args);
  const QString tree = OptionValue(args, QStringLiteral("--dump-tree"));
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
    if (tree.isEmpty()) return;
    qn_test::WriteWidgetTree(window, tree.toStdString());
  });
  const int rc = app.exec();
  EvalTclWords({"connect_cable", "-close"});
  SetLogHook(nullptr);
  CloseLogFile();
  return rc;
}
