#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

extern char** environ;

namespace qn_platform {

namespace {

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

struct ExecPlan {
  std::vector<char*> args;
  char** envp = nullptr;
  std::vector<char*> env_ptrs;
  std::vector<std::string> candidates;  // paths tried in turn, as execvp does
  std::vector<const char*> candidate_ptrs;
  const char* cwd = nullptr;
  const char* redirect[3] = {nullptr, nullptr, nullptr};  // stdin, stdout, stderr
  bool null_stdio = false;
  bool new_process_group = false;
};

// The program itself when it holds a "/", else each PATH entry in turn.
std::vector<std::string> ProgramCandidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = getenv("PATH");
  const std::string dirs = path && *path ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  size_t begin = 0;
  for (;;) {
    const size_t colon = dirs.find(':', begin);
    const std::string dir = dirs.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    out.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
    if (colon == std::string::npos) break;
    begin = colon + 1;
  }
  return out;
}

[[noreturn]] void ChildFail(int report_fd, int err) {
  ssize_t n;
  do {
    n = write(report_fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  _exit(127);
}

bool Redirect(int fd, const char* path, int flags) {
  const int opened = open(path, flags, 0644);
  if (opened < 0) return false;
  if (opened != fd) {
    if (dup2(opened, fd) < 0) return false;
    close(opened);
  }
  return true;
}

// Between fork and exec: system calls only.  The child gets SIGTERM when
// the thread that forked it ends, which is when this process ends (the
// starter thread lives as long as the process).
[[noreturn]] void RunChild(const ExecPlan& plan, pid_t parent, int report_fd) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // the parent ended before the call above
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (plan.new_process_group && setpgid(0, 0) != 0) ChildFail(report_fd, errno);
  // The folder first, so that relative redirection paths are the child's.
  if (plan.cwd && chdir(plan.cwd) != 0) ChildFail(report_fd, errno);
  if (plan.null_stdio) {
    if (!Redirect(0, "/dev/null", O_RDONLY) || !Redirect(1, "/dev/null", O_WRONLY) ||
        !Redirect(2, "/dev/null", O_WRONLY))
      ChildFail(report_fd, errno);
  }
  const int flags[3] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC};
  for (int fd = 0; fd < 3; ++fd)
    if (plan.redirect[fd] && !Redirect(fd, plan.redirect[fd], flags[fd])) ChildFail(report_fd, errno);
  int err = ENOENT;
  bool denied = false;
  for (const char* candidate : plan.candidate_ptrs) {
    execve(candidate, plan.args.data(), plan.envp);
    err = errno;
    if (err == EACCES) denied = true;
    if (err != ENOENT && err != ENOTDIR && err != EACCES) break;
  }
  if (denied && (err == ENOENT || err == ENOTDIR)) err = EACCES;
  ChildFail(report_fd, err);
}

// Forks on the calling thread; the child's exec outcome comes back through
// a close-on-exec pipe (nothing read: the program runs).
pid_t ForkAndExec(const ExecPlan& plan, int& err) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    err = errno;
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    err = errno;
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) RunChild(plan, parent, report[1]);
  close(report[1]);
  int child_err = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_err)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    err = child_err;
    return -1;
  }
  return pid;
}

// The one thread that starts children, for the life of the process: a
// child's death signal is tied to the thread that forked it, and children
// started by a worker thread outlive that worker.  A forked copy of this
// process starts a thread of its own.
class Starter {
 public:
  static Starter& Get() {
    static std::mutex* lock = new std::mutex;
    static Starter* starter = nullptr;
    std::lock_guard<std::mutex> guard(*lock);
    if (!starter || starter->pid_ != getpid()) starter = new Starter;  // never deleted
    return *starter;
  }

  pid_t Spawn(const ExecPlan& plan, int& err) {
    Job job{&plan};
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.push_back(&job);
    }
    wake_.notify_one();
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [&] { return job.done; });
    err = job.err;
    return job.pid;
  }

 private:
  struct Job {
    const ExecPlan* plan;
    pid_t pid = -1;
    int err = 0;
    bool done = false;
  };

  Starter() : pid_(getpid()) {
    std::thread([this] { Serve(); }).detach();
  }

  void Serve() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      Job* job;
      {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return !queue_.empty(); });
        job = queue_.front();
        queue_.pop_front();
      }
      int err = 0;
      const pid_t pid = ForkAndExec(*job->plan, err);
      {
        std::lock_guard<std::mutex> guard(lock_);
        job->pid = pid;
        job->err = err;
        job->done = true;
      }
      done_.notify_all();
    }
  }

  const pid_t pid_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::deque<Job*> queue_;
};

pid_t SpawnOnStarterThread(const ExecPlan& plan, int& err) { return Starter::Get().Spawn(plan, err); }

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
  // Everything the child needs is built here: between fork and exec it
  // only makes system calls.
  ExecPlan plan;
  plan.args.reserve(argv.size() + 1);
  for (const auto& a : argv) plan.args.push_back(const_cast<char*>(a.c_str()));
  plan.args.push_back(nullptr);

  std::vector<std::string> env_store;
  plan.envp = environ;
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
    plan.env_ptrs.reserve(env_store.size() + 1);
    for (auto& e : env_store) plan.env_ptrs.push_back(e.data());
    plan.env_ptrs.push_back(nullptr);
    plan.envp = plan.env_ptrs.data();
  }
  plan.candidates = ProgramCandidates(argv[0]);
  for (const auto& c : plan.candidates) plan.candidate_ptrs.push_back(c.c_str());
  plan.cwd = opts.cwd.empty() ? nullptr : opts.cwd.c_str();
  plan.null_stdio = opts.null_stdio;
  plan.new_process_group = opts.new_process_group;
  const std::string* paths[3] = {&opts.stdin_path, &opts.stdout_path, &opts.stderr_path};
  for (int fd = 0; fd < 3; ++fd) plan.redirect[fd] = paths[fd]->empty() ? nullptr : paths[fd]->c_str();

  int err = 0;
  const pid_t pid = SpawnOnStarterThread(plan, err);
  if (pid < 0) {
    error_ = strerror(err);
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
