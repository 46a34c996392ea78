// Helpers shared by the test programs: a private temporary folder per test,
// paths into the build's installation tree, and running a built program.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qn_test {

// A fresh folder under the system temporary directory, removed on
// destruction unless QN_KEEP_TEMP is set in the environment.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The installation tree laid out by the build (bin/, arch/, lib/, doc/).
std::filesystem::path StageDir();
// A program in the installation tree's bin/ folder.
std::filesystem::path StageBin(const std::string& name);
// The source tree and the build tree.
std::filesystem::path SourceDir();
std::filesystem::path BuildDir();

struct RunResult {
  int exit_code = -1;   // exit status, or 128 + signal number
  std::string out;      // standard output
  std::string err;      // standard error
};

struct RunOptions {
  std::string stdin_text;                        // fed to standard input, then closed
  std::filesystem::path cwd;                     // working folder (empty: inherit)
  std::map<std::string, std::string> env;        // added or replaced variables
  std::vector<std::string> unset_env;            // variables removed
  int timeout_ms = 60000;                        // killed after this
};

// Runs a program with an argument vector (no shell) and collects its output.
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const RunOptions& opts = {});

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& content);
std::vector<std::string> SplitLines(const std::string& text);

// A TCP port on 127.0.0.1 that was free a moment ago, for a server that a
// test starts on a port of its own choice (the program's "start the server
// on this port" settings).  It lies below the kernel's ephemeral range, so
// that no server bound to port 0 (every probehost of the tests) and no
// outgoing connection can be given it while the test has not yet started
// its server, and it is picked at random among the free ones, so that
// tests running side by side do not pick the same.
int FreeLoopbackPort();

// A port on 127.0.0.1 where every connection is refused for as long as this
// object lives: bound and never listening, so that no server of a test
// running beside can take it (a port that was merely free a moment ago can
// become another test's server, which a client expecting a refusal would
// then hold).
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A socket listening on 127.0.0.1 at a port the kernel picks, for a
// server inside a test; *port tells the port.  -1 on failure.
int ListenLoopback(int* port, int backlog = 4);

// The writable memory of a running process (heap, stacks, data, anonymous
// maps), read through /proc/PID/mem, the maps one after another.
std::string ProcessWritableMemory(int pid);
// Where in `data` a key given as hexadecimal digits stands, as its text in
// either case or as its bytes in either order: a description with the
// surrounding bytes, or "" when it is nowhere.
std::string FindKeyForms(const std::string& data, const std::string& hex);

}  // namespace qn_test
