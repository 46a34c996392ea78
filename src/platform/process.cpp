#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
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

// The child's calls go to the kernel straight (syscall): it runs in this
// process's memory until its exec, and a library wrapper that keeps state
// of its own (a checker's signal table or file records) would change the
// parent's; nor is the child's code checked by the sanitizers, whose
// bookkeeping belongs to the thread that started it.
#define QN_CHILD_CODE __attribute__((noinline, no_sanitize("address", "thread", "undefined")))

[[noreturn]] QN_CHILD_CODE void ChildExit(int code) {
  for (;;) syscall(SYS_exit_group, code);
}

[[noreturn]] QN_CHILD_CODE void ChildFail(int report_fd, int err) {
  long n;
  do {
    n = syscall(SYS_write, report_fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ChildExit(127);
}

QN_CHILD_CODE bool Redirect(int fd, const char* path, int flags) {
  const long opened = syscall(SYS_openat, AT_FDCWD, path, flags, 0644);
  if (opened < 0) return false;
  if (opened != fd) {
    if (syscall(SYS_dup3, opened, fd, 0) < 0) return false;
    syscall(SYS_close, opened);
  }
  return true;
}

// The kernel's form of a signal action (the library's differs).
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

struct ChildStart {
  const ExecPlan* plan;
  pid_t parent;
  int report_fd;
};

// Between the start and exec: system calls only, as the child shares this
// process's memory until its exec.  The child gets SIGTERM when the thread
// that started it ends, which is when this process ends (the starter thread
// lives as long as the process).
[[noreturn]] QN_CHILD_CODE void RunChild(const ExecPlan& plan, pid_t parent, int report_fd) {
  syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
  if (syscall(SYS_getppid) != parent) ChildExit(127);  // the parent ended before the call above
  KernelSigaction dfl = {};
  dfl.handler = SIG_DFL;
  for (int s = 1; s <= 64; ++s)
    if (s != SIGKILL && s != SIGSTOP) syscall(SYS_rt_sigaction, s, &dfl, nullptr, sizeof dfl.mask);
  const uint64_t none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  if (plan.new_process_group && syscall(SYS_setpgid, 0, 0) != 0) ChildFail(report_fd, errno);
  // The folder first, so that relative redirection paths are the child's.
  if (plan.cwd && syscall(SYS_chdir, plan.cwd) != 0) ChildFail(report_fd, errno);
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
    syscall(SYS_execve, candidate, plan.args.data(), plan.envp);
    err = errno;
    if (err == EACCES) denied = true;
    if (err != ENOENT && err != ENOTDIR && err != EACCES) break;
  }
  if (denied && (err == ENOENT || err == ENOTDIR)) err = EACCES;
  ChildFail(report_fd, err);
}

QN_CHILD_CODE int ChildMain(void* arg) {
  const ChildStart* start = static_cast<const ChildStart*>(arg);
  RunChild(*start->plan, start->parent, start->report_fd);
}

// Starts the child on the calling thread, which waits until the child has
// called exec or ended.  The child runs in this process's memory on a stack
// of its own until then (no copy of the memory is made: a fork would mark
// every page of a large process copy-on-write, and the parent would take a
// fault on each page it writes afterwards).  The exec outcome comes back
// through a close-on-exec pipe (nothing read: the program runs).  The
// calling thread must block every signal, so that no handler of this
// process runs in the child before it has reset them.
pid_t CloneAndExec(const ExecPlan& plan, int& err) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    err = errno;
    return -1;
  }
  ChildStart start{&plan, getpid(), report[1]};
#if defined(__SANITIZE_THREAD__)
  // The thread checker keeps its records of the starting thread in this
  // process's memory, and a child sharing that memory would write them: a
  // checked build forks.
  const pid_t pid = fork();
  if (pid == 0) ChildMain(&start);
#else
  // The child's stack: mapped once for the starter thread, outside the heap.
  constexpr size_t kStack = 256 * 1024;
  static thread_local void* stack = nullptr;
  if (!stack) {
    void* mapped = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) {
      err = errno;
      close(report[0]);
      close(report[1]);
      return -1;
    }
    stack = mapped;
  }
  char* top = static_cast<char*>(stack) + kStack;
  const pid_t pid = clone(ChildMain, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
#endif
  if (pid < 0) {
    err = errno;
    close(report[0]);
    close(report[1]);
    return -1;
  }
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
      const pid_t pid = CloneAndExec(*job->plan, err);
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
  // Everything the child needs is built here: between its start and exec
  // it only makes system calls.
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
