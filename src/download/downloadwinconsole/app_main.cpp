#include "download/downloadwinconsole/app_main.h"

#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "bits/path_check.h"
#include "commands/command_handlers.h"
#include "commands/log_file_name.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/progress.h"
#include "config/svf/stop_flag.h"
#include "config/flash/input_check.h"
#include "config/svf/cable_hotplug.h"
#include "config/svf/host_settings.h"
#include "download/gui_module.h"
#include "download/downloadwinconsole/command_line.h"
#include "log/log.h"
#include "platform/crash_dump.h"
#include "platform/sysinfo.h"
#include "platform/module.h"
#include "platform/process.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"
#include "ui/shell/console_shell.h"

namespace {

int g_start_mode = kStartConsole;
bool g_exit_from_tcl = false;
int g_crash_log_fd = -1;

// A quick exit (std::quick_exit: Tcl's exit command, a failed line of a
// played GUI script) ends the process from inside an evaluation, whose
// interpreter cannot be deleted from there (neither by the exit routine nor
// by the thread's own clean-up at exit): the exit routine runs without the
// command-layer teardown (it still ends the server this program started
// and closes the log), then the process ends at once with the code.
void QuickExitRoutine() {
  g_exit_from_tcl = true;
  exitRoutine();
  fflush(nullptr);
}

void TclExitProc(ClientData code) { std::quick_exit(static_cast<int>(reinterpret_cast<intptr_t>(code))); }

// The log file also receives the crash handler's last line; the handler
// writes through its own descriptor with write(2).
void ConnectCrashLog(const std::string& log_file) {
  if (log_file.empty()) return;
  g_crash_log_fd = open(log_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  qn_platform::SetCrashLogDescriptor(g_crash_log_fd);
}

void OpenLogs(std::string log_file) {
  try {
    MakeLogFileName(log_file);
  } catch (const std::exception&) {
    std::error_code ec;
    const std::string folder = (std::filesystem::current_path(ec) / "log").string();
    fprintf(stderr, "create logfile %s failed\n", folder.c_str());
    fflush(stderr);
    return;
  }
  OpenLogFile(log_file);
  if (IsLogFileOpen()) ConnectCrashLog(log_file);
}

// The log files are opened for writing, which empties them: a log name that
// is the start script (or its warning log name is) would destroy the script
// before it runs.
bool LogWouldReplaceStartScript(const StartOptions& options) {
  if (options.log_file.empty() || options.shell_words.size() < 2) return false;
  const std::string& script = options.shell_words[1];
  return OutputNamesInput(options.log_file, {script}) || OutputNamesInput(options.log_file + "w", {script});
}

// Qt ends the process with an abort when no display can be opened; say so
// plainly instead and end with an error.
bool DisplayAvailable() {
  const char* platform = getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

// Functions that only the window module calls: referenced here so that the
// program links them in and exports them to the module.  Never true.
volatile bool g_never = false;
void ReferenceWindowModuleImports() {
  if (!g_never) return;
  CableHotplugWatch watch;
  (void)watch.Fd();
  (void)watch.TakeRefreshDelays();
  std::string message;
  (void)CheckInputFileForMode("", "", "", message);
}

// The window code is a module of its own, loaded only here, so that the
// console never loads the window libraries.  It lies in the lib folder
// beside the program's bin folder.
int RunGui(int argc, char** argv, const StartOptions& options) {
  ReferenceWindowModuleImports();
  if (!DisplayAvailable()) {
    fprintf(stderr,
            "cannot open the windows: no display (set DISPLAY, or QT_QPA_PLATFORM=offscreen), or use -nogui\n");
    fflush(stderr);
    return 1;
  }
  const std::filesystem::path program = qn_platform::CurrentExecutablePath();
  const std::string module = (program.parent_path().parent_path() / "lib" / kGuiModuleFile).string();
  std::string error;
  auto* run = reinterpret_cast<decltype(&QnRunGuiModule)>(
      qn_platform::OpenModuleFunction(module, kGuiModuleEntry, error));
  if (!run) {
    fprintf(stderr, "cannot open the windows: %s\n", error.c_str());
    fflush(stderr);
    return 1;
  }
  return run(argc, argv, g_start_mode, options.channel_name.c_str(), options.gatescope_file.c_str());
}

}  // namespace

std::string versionText() { return "Release: " + GetVersionNumber() + "\n" + "Build: " + GetBuildNumber(); }

void exitRoutine() {
  static bool done = false;
  if (done) return;
  done = true;
  // The hardware server this program started ends with it.
  StopServerProcess();
  if (!g_exit_from_tcl) ShutdownCommandLayer();
  ReleaseMessages();
  qn_platform::SetCrashLogDescriptor(-1);
  if (g_crash_log_fd >= 0) {
    close(g_crash_log_fd);
    g_crash_log_fd = -1;
  }
  CloseLogFile();
}

int processMain(int argc, char** argv) {
  g_start_mode = kStartConsole;
  // A write past a file-size limit fails with EFBIG instead of ending the
  // process, so the writer reports it and removes its partial output.
  std::signal(SIGXFSZ, SIG_IGN);
  // Each command's buffers are reused by the next instead of being returned
  // to the kernel and faulted in anew.
  platform::KeepFreedMemoryForReuse();
  qn_platform::installCrashHandler();
  return runApplication(argc, argv);
}

int runApplication(int argc, char** argv) {
  atexit(exitRoutine);
  std::at_quick_exit(QuickExitRoutine);
  InitRootDir(argc > 0 ? argv[0] : "");
  Tcl_SetExitProc(TclExitProc);
  RegisterMessageCatalogue();
  RegisterCommandTable();
  registerGuiParamCommands();
  // The family register objects live until the process ends.
  CreateConfigRegs();

  const StartOptions options = ParseCommandLine(argc, argv);
  if (options.show_version) {
    printf("%s\n", versionText().c_str());
    fflush(stdout);
    exit(0);
  }
  if (options.log_name_missing) {
    // A run without its log must not pass for a good one.
    LogPrintf(2, nullptr, "logfile name is null");
    fprintf(stderr, "logfile name is null: -log must be followed by a file name\n");
    fflush(stderr);
    exit(2);
  }
  if (LogWouldReplaceStartScript(options)) {
    fprintf(stderr, "log file %s would replace the start script %s: choose another log file name\n",
            options.log_file.c_str(), options.shell_words[1].c_str());
    fflush(stderr);
    exit(2);
  }
  g_start_mode = options.start_mode;

  // In console mode the banner is shown on the console as well.
  if (g_start_mode == kStartConsole) {
    consoleEcho = true;
    qn_platform::SetCrashConsoleEcho(true);
  }
  OpenLogs(options.log_file);
  PrintBanner();

  if (g_start_mode != kStartConsole) return RunGui(argc, argv, options);

  SetConsoleBarShown(true);
  // Ctrl-C while a command runs is the stop request that the players test.
  ShellInterruptHooks hooks;
  hooks.request_stop = [] { RequestStop(); };
  hooks.clear_stop = [] { ClearStopRequest(); };
  SetShellInterruptHooks(hooks);
  exit(RunConsoleShell(options.shell_words));
}
