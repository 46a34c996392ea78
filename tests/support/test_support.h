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

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// The writable memory of a running process (heap, stacks, data, anonymous
// maps), read through /proc/PID/mem, the maps one after another.
std::string ProcessWritableMemory(int pid);
// Where in `data` a key given as hexadecimal digits stands, as its text in
// either case or as its bytes in either order: a description with the
// surrounding bytes, or "" when it is nowhere.
std::string FindKeyForms(const std::string& data, const std::string& hex);

}  // namespace qn_test
