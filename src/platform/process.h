// Child processes started from an argument vector (never through a shell).
//
//   ChildProcess p;
//   if (p.Start({"probehost", "-r", "-f", "1", "-s", "5555"})) { ...; p.Kill(); p.Wait(); }
//
// The program is looked up in PATH when it holds no "/".  A child ends with
// this process: it gets SIGTERM when the process ends, however it ends (a
// crash, _exit, a kill), also when the thread that started it has ended
// long before.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qn_platform {

struct SpawnOptions {
  std::string cwd;                 // working folder of the child (empty: inherit)
  std::vector<std::string> env;    // extra "NAME=value" entries added to the environment
  // Redirections; relative paths are taken from the child's working folder.
  std::string stdin_path;          // redirect standard input from this file (empty: inherit)
  std::string stdout_path;         // redirect standard output to this file (empty: inherit)
  std::string stderr_path;         // redirect standard error to this file (empty: inherit)
  bool null_stdio = false;         // connect all three to /dev/null (paths above still win)
  bool new_process_group = false;  // child leads its own process group
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // does not kill a running child; it runs on until this process ends
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  // Starts argv[0] with the given arguments; false (and errno text in
  // error()) when the program could not be started.
  bool Start(const std::vector<std::string>& argv, const SpawnOptions& opts = {});

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !reaped_; }
  const std::string& error() const { return error_; }

  // Waits for the child to end.  timeout_ms < 0 waits without limit.
  // Returns true when the child has ended; exit_code() then holds its exit
  // status, or 128 + signal number when a signal ended it.
  bool Wait(int timeout_ms = -1);
  int exit_code() const { return exit_code_; }

  // Sends a signal (SIGTERM by default); false when no child runs.
  bool Kill(int signal_number = 15);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
  std::string error_;
};

// Runs a program to its end and returns its exit code (128 + signal when a
// signal ended it), or -1 when it could not be started.
int RunChildProcess(const std::vector<std::string>& argv, const SpawnOptions& opts = {});

// Runs one command line of the interactive shell with "/bin/sh -c line".
// Only for text that the user typed as a shell command; never for text
// built from option values.  Returns the exit code as RunChildProcess.
int RunUserShellLine(const std::string& line);

// Full path of the running program (from /proc/self/exe), empty when unknown.
std::string CurrentExecutablePath();

}  // namespace qn_platform
