/*
 * Gives tests what they need around a program under test: scratch folders, the places of the build
 * and source trees, loopback ports, and a way to run a program and collect its output. RunProgram
 * is the core: it spawns the child with three pipes, serves them in one poll loop until both
 * outputs end, then reaps the child. The port helpers build on one bind function, and the last two
 * functions read a process's writable memory and search it for a key in several forms.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qn_test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("qn_test_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    std::error_code ec;
    // Returns true only when the folder was made by this call. A name that already exists gives
    // false and another is tried, so two tests never share a folder.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // With the variable set, even to an empty value, the folder is kept for inspection.
  if (std::getenv("QN_KEEP_TEMP")) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

static fs::path EnvPath(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as not set.
  return fs::path(v && *v ? v : fallback);
}

// Test programs live in <build>/tests, so the build tree is the folder
// above the running program when the environment does not name it.
static fs::path BuildDirFromExe() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  // Two steps up: the first drops the program's name, the second the tests folder.
  return exe.parent_path().parent_path();
}

fs::path BuildDir() {
  const char* v = std::getenv("QN_BUILD_DIR");
  return v && *v ? fs::path(v) : BuildDirFromExe();
}
fs::path StageDir() {
  const char* v = std::getenv("QN_STAGE_DIR");
  return v && *v ? fs::path(v) : BuildDir() / "stage";
}
fs::path StageBin(const std::string& name) { return StageDir() / "bin" / name; }
fs::path SourceDir() { return EnvPath("QN_SOURCE_DIR", QN_DEFAULT_SOURCE_DIR); }

RunResult RunProgram(const fs::path& program, const std::vector<std::string>& args, const RunOptions& opts) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original ends out of the child, which gets only the copies on 0, 1 and
  // 2. If it kept the write end of its own input, it would never see the end of that input.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    // Inherited values that opts.env sets again are left out here, so the child does not get the
    // same name twice.
    bool drop = opts.env.count(key) > 0;
    for (auto& u : opts.unset_env) drop = drop || u == key;
    if (!drop) env_store.push_back(kv);
  }
  for (auto& [k, v] : opts.env) env_store.push_back(k + "=" + v);
  // Points into env_store, which must not grow from here until the spawn; the same holds for argv
  // and argv_store.
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_store{program.string()};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_store) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
  pid_t pid = 0;
  // No search along PATH takes place, so the program is given as a path.
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The child's ends must be closed here, or the read ends would never report the end of the
  // output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult r;
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    r.err = std::string("spawn failed: ") + std::strerror(rc);
    return r;
  }

  // A child that ends without reading all its input would otherwise kill the test by signal; now
  // the write fails and the loop closes the pipe. The setting holds for the whole test process
  // from then on.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  const std::string& input = opts.stdin_text;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // Without this, a large input could block the write while the child waits for its own output
    // to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(opts.timeout_ms);
  bool out_open = true, err_open = true, killed = false;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; idx_out = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; idx_err = n++; }
    if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; idx_in = n++; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Past the deadline the child is killed once, and the loop goes on with waits of a second so
    // that output already in the pipes is still collected.
    if (left <= 0) {
      if (!killed) kill(pid, SIGKILL);
      killed = true;
      left = 1000;
    }
    int pr = poll(fds, n, static_cast<int>(left));
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) continue;
    // Any event counts, not just readable data: a hang-up arrives without it, and the read then
    // returns 0 and closes this side.
    if (idx_out >= 0 && fds[idx_out].revents) {
      ssize_t k = read(out_pipe[0], buf, sizeof buf);
      if (k > 0) r.out.append(buf, k); else out_open = false;
    }
    if (idx_err >= 0 && fds[idx_err].revents) {
      ssize_t k = read(err_pipe[0], buf, sizeof buf);
      if (k > 0) r.err.append(buf, k); else err_open = false;
    }
    if (idx_in >= 0 && fds[idx_in].revents) {
      ssize_t k = write(in_fd, input.data() + written, input.size() - written);
      if (k > 0) written += k;
      if (k < 0 || written == input.size()) { close(in_fd); in_fd = -1; }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Follows the shell's habit for a death by signal: SIGKILL is 9, so a child killed at the
  // deadline gives 137.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.exit_code = 128 + WTERMSIG(status);
  return r;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& content) {
  std::ofstream f(p, std::ios::binary);
  f << content;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  // "a\r\nb\n" gives "a" and "b": a final newline adds no empty line, while empty lines in between
  // are kept.
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

namespace {

// Binds a TCP socket to 127.0.0.1:port (0: the kernel picks); -1 when the
// port is taken.
int BoundLoopback(int port, int* bound) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(s);
    return -1;
  }
  // After getsockname the address holds the real port, also when 0 was asked for.
  if (bound) *bound = ntohs(a.sin_port);
  return s;
}

// The lowest port of the kernel's ephemeral range.
int EphemeralLow() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  // An unreadable or very low value falls back to 32768. A low end above 2048 also keeps the range
  // in FreeLoopbackPort from being empty.
  if (!(in >> low >> high) || low <= 2048) low = 32768;
  return low;
}

}  // namespace

int FreeLoopbackPort() {
  // Ports below the ephemeral range are not handed to outgoing connections, so one found here is
  // unlikely to be taken before the caller binds it. With 32768 as the low end, the draw is from
  // 20767 to 32767.
  const int high = EphemeralLow() - 1;
  const int low = std::max(1024, high - 12000);
  std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> in_range(low, high);
  for (int tries = 0; tries < 200; ++tries) {
    int port = in_range(pick);
    const int s = BoundLoopback(port, &port);
    if (s < 0) continue;
    close(s);
    return port;
  }
  return 0;
}

// Bound but never listening: connections are refused, and the port stays taken for as long as the
// object lives.
RefusingPort::RefusingPort() { fd_ = BoundLoopback(0, &port_); }

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

int ListenLoopback(int* port, int backlog) {
  *port = 0;
  const int s = BoundLoopback(0, port);
  if (s < 0) return -1;
  if (listen(s, backlog) != 0) {
    close(s);
    *port = 0;
    return -1;
  }
  // The caller owns the descriptor and closes it.
  return s;
}

std::string ProcessWritableMemory(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  std::string out;
  if (mem < 0) return out;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    // The second letter is the write permission, as in "rw-p".
    if (perms.size() < 2 || perms[1] != 'w') continue;
    const size_t dash = range.find('-');
    const unsigned long lo = std::stoul(range.substr(0, dash), nullptr, 16);
    const unsigned long hi = std::stoul(range.substr(dash + 1), nullptr, 16);
    std::string chunk(hi - lo, '\0');
    const ssize_t n = pread(mem, chunk.data(), chunk.size(), static_cast<off_t>(lo));
    if (n > 0) out.append(chunk, 0, static_cast<size_t>(n));
    // Parts the regions, so that text at the end of one does not run into the next.
    out.push_back('\n');
  }
  close(mem);
  return out;
}

std::string FindKeyForms(const std::string& data, const std::string& hex) {
  std::string lower = hex, upper = hex, bytes;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (size_t i = 0; i + 2 <= hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // The same key with its bytes in the opposite order: "0a1b" is searched as 0A 1B and as 1B 0A.
  const std::string reversed(bytes.rbegin(), bytes.rend());
  const std::pair<const char*, const std::string*> forms[] = {
      {"hex", &lower}, {"HEX", &upper}, {"bytes", &bytes}, {"reversed bytes", &reversed}};
  for (const auto& [name, form] : forms) {
    const size_t at = data.find(*form);
    if (at == std::string::npos) continue;
    const size_t from = at > 48 ? at - 48 : 0;
    // 48 bytes on each side of the match, or more after it when it lies near the start.
    std::string context = data.substr(from, form->size() + 96);
    for (char& c : context)
      if (!std::isprint(static_cast<unsigned char>(c))) c = '.';
    return std::string(name) + " at " + std::to_string(at) + ": " + context;
  }
  return {};
}

}  // namespace qn_test
