#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

extern char** environ;

namespace qn_platform {

namespace {

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

struct SpawnAttrs {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnAttrs() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

ChildProcess::~ChildProcess() = default;

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), exit_code_(other.exit_code_), error_(std::move(other.error_)) {
  other.pid_ = -1;
  other.reaped_ = false;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    exit_code_ = other.exit_code_;
    error_ = std::move(other.error_);
    other.pid_ = -1;
    other.reaped_ = false;
  }
  return *this;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const SpawnOptions& opts) {
  error_.clear();
  if (argv.empty() || argv[0].empty()) {
    error_ = "no program given";
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> env_store;
  std::vector<char*> envp;
  char** env_ptr = environ;
  if (!opts.env.empty()) {
    for (char** e = environ; e && *e; ++e) {
      const char* eq = strchr(*e, '=');
      size_t name_len = eq ? static_cast<size_t>(eq - *e) : strlen(*e);
      bool replaced = false;
      for (const auto& add : opts.env) {
        if (add.size() > name_len && add[name_len] == '=' && add.compare(0, name_len, *e, name_len) == 0) {
          replaced = true;
          break;
        }
      }
      if (!replaced) env_store.emplace_back(*e);
    }
    for (const auto& add : opts.env) env_store.push_back(add);
    envp.reserve(env_store.size() + 1);
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    env_ptr = envp.data();
  }

  SpawnAttrs sa;
  // The folder first, so that relative redirection paths are the child's.
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&sa.actions, opts.cwd.c_str());
  if (opts.null_stdio) {
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!opts.stdin_path.empty())
    posix_spawn_file_actions_addopen(&sa.actions, 0, opts.stdin_path.c_str(), O_RDONLY, 0);
  if (!opts.stdout_path.empty())
    posix_spawn_file_actions_addopen(&sa.actions, 1, opts.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!opts.stderr_path.empty())
    posix_spawn_file_actions_addopen(&sa.actions, 2, opts.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t def, mask;
  sigfillset(&def);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&sa.attr, &def);
  posix_spawnattr_setsigmask(&sa.attr, &mask);
  if (opts.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&sa.attr, 0);
  }
  posix_spawnattr_setflags(&sa.attr, flags);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &sa.actions, &sa.attr, args.data(), env_ptr);
  if (rc != 0) {
    error_ = strerror(rc);
    pid_ = -1;
    return false;
  }
  pid_ = pid;
  reaped_ = false;
  exit_code_ = -1;
  return true;
}

bool ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return false;
  if (reaped_) return true;
  int status = 0;
  if (timeout_ms < 0) {
    pid_t r;
    do {
      r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return false;
    exit_code_ = DecodeStatus(status);
    reaped_ = true;
    return true;
  }
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = DecodeStatus(status);
      reaped_ = true;
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= timeout_ms) return false;
    struct timespec nap = {0, 5 * 1000 * 1000};
    nanosleep(&nap, nullptr);
  }
}

bool ChildProcess::Kill(int signal_number) {
  if (!running()) return false;
  return kill(pid_, signal_number) == 0;
}

int RunChildProcess(const std::vector<std::string>& argv, const SpawnOptions& opts) {
  ChildProcess p;
  if (!p.Start(argv, opts)) return -1;
  if (!p.Wait()) return -1;
  return p.exit_code();
}

int RunUserShellLine(const std::string& line) {
  // As the C library's system(): the child takes the terminal's interrupt
  // keys, the waiting parent does not.
  struct sigaction ignore = {}, old_int = {}, old_quit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  int rc = RunChildProcess({"/bin/sh", "-c", line});
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return rc;
}

std::string CurrentExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  buf[n] = '\0';
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace qn_platform
