/*
 * Switches a terminal into raw mode and back, and turns the bytes it sends into key codes.
 * EnterRawMode saves the first mode it sees and installs the exit and signal hooks; both restore
 * functions work from that one saved copy and the descriptor in g_raw_fd, so a single terminal is
 * tracked at a time. DecodeKey pulls bytes from a ByteSource, relying on timeouts to tell a lone
 * Esc from a longer sequence, and leaves the meaning of a final byte to CsiFinalKey. The rest
 * covers interrupts, a monotonic clock, terminal size and complete writes.
 */
#include "platform/console.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace qn_platform {

namespace {

// Filled before g_saved turns true; the restore functions read it only after seeing that flag set.
struct termios g_saved_mode;
std::atomic<int> g_raw_fd{-1};    // fd whose mode is changed, -1 when none
std::atomic<bool> g_saved{false};
bool g_hooks_installed = false;
constexpr int kRestoreCount = 4;
struct sigaction g_old_actions[kRestoreCount];
const int kRestoreSignals[kRestoreCount] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

void OnTerminatingSignal(int sig) {
  RestoreTerminalFromSignal();
  for (int i = 0; i < kRestoreCount; ++i) {
    if (kRestoreSignals[i] == sig) {
      sigaction(sig, &g_old_actions[i], nullptr);
      break;
    }
  }
  // The signal stays blocked while its own handler runs, so this one is left pending and takes
  // effect under the restored action once the handler returns.
  raise(sig);
}

void RestoreAtExit() { RestoreTerminalMode(); }

void InstallRestoreHooks() {
  if (g_hooks_installed) return;
  g_hooks_installed = true;
  atexit(RestoreAtExit);
  for (int i = 0; i < kRestoreCount; ++i) {
    struct sigaction sa = {};
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    struct sigaction old = {};
    sigaction(kRestoreSignals[i], nullptr, &old);
    // Leave a handler that someone else installed (or an ignored signal) alone.
    if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) {
      g_old_actions[i] = old;
      continue;
    }
    g_old_actions[i] = old;
    sigaction(kRestoreSignals[i], &sa, nullptr);
  }
}

// Final byte of a CSI sequence to a key code; 0 when unknown.
int CsiFinalKey(int final, int p1, int p2) {
  // The modifier arrives as the second parameter: Esc [ 1 ; 5 C comes in as final 'C' with p1 = 1
  // and p2 = 5 and gives kKeyWordRight, while plain Esc [ C has p2 = 0 and gives kKeyRight.
  bool word = p2 == 3 || p2 == 5;  // Alt or Ctrl modifier
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return word ? kKeyWordRight : kKeyRight;
    case 'D': return word ? kKeyWordLeft : kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case '~':
      switch (p1) {
        case 1: case 7: return kKeyHome;
        case 2: return kKeyInsert;
        case 3: return kKeyDelete;
        case 4: case 8: return kKeyEnd;
        case 5: return kKeyPageUp;
        case 6: return kKeyPageDown;
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace

int FdByteSource::ReadByte(int timeout_ms) {
  for (;;) {
    // With a negative timeout poll is skipped and the read itself does the waiting.
    if (timeout_ms >= 0) {
      struct pollfd p = {fd_, POLLIN, 0};
      int r = poll(&p, 1, timeout_ms);
      if (r == 0) return kByteTimeout;
      if (r < 0) {
        if (errno == EINTR) continue;
        return kByteEnd;
      }
    }
    // Unsigned, so bytes from 0x80 up stay positive and cannot be mistaken for kByteEnd or
    // kByteTimeout.
    unsigned char c;
    ssize_t n = read(fd_, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return kByteEnd;
  }
}

int DecodeKey(ByteSource& in, int escape_timeout_ms) {
  int c = in.ReadByte(-1);
  if (c < 0) return kKeyFail;
  if (c == 27) {
    // Esc is a key and also the start of sequences. The terminal sends a sequence in one burst, so
    // silence within the timeout means the key itself was pressed.
    int c1 = in.ReadByte(escape_timeout_ms);
    if (c1 == ByteSource::kByteTimeout) return 27;
    if (c1 < 0) return 27;
    if (c1 == 'b' || c1 == 'B') return kKeyWordLeft;
    if (c1 == 'f' || c1 == 'F') return kKeyWordRight;
    if (c1 == 'O') {
      int c2 = in.ReadByte(escape_timeout_ms);
      if (c2 < 0) return 0;
      return CsiFinalKey(c2, 0, 0);
    }
    if (c1 != '[') return 0;
    // CSI: parameters (digits and ';'), intermediates, then a final byte.
    int params[2] = {0, 0};
    int np = 0;
    // The bound keeps a stream of endless parameter bytes from holding the caller here.
    for (int guard = 0; guard < 32; ++guard) {
      int b = in.ReadByte(escape_timeout_ms);
      if (b < 0) return 0;
      if (b >= '0' && b <= '9') {
        // Parameters after the second are read to stay in step with the sequence, but their digits
        // are dropped.
        if (np < 2) params[np] = params[np] * 10 + (b - '0');
        if (params[0] > 100000) params[0] = 100000;
        continue;
      }
      if (b == ';') {
        ++np;
        continue;
      }
      if (b >= 0x40 && b <= 0x7e) return CsiFinalKey(b, params[0], np >= 1 ? params[1] : 0);
      if (b < 0x20 || b > 0x3f) return 0;  // not part of a CSI sequence
    }
    return 0;
  }
  if (c < 0x80) return c;
  // UTF-8: the code point; ranges outside Latin-1 give 0.
  int extra = 0;
  int cp = 0;
  if ((c & 0xe0) == 0xc0) { extra = 1; cp = c & 0x1f; }
  else if ((c & 0xf0) == 0xe0) { extra = 2; cp = c & 0x0f; }
  else if ((c & 0xf8) == 0xf0) { extra = 3; cp = c & 0x07; }
  else return 0;  // stray continuation byte or invalid lead byte
  for (int i = 0; i < extra; ++i) {
    int b = in.ReadByte(escape_timeout_ms);
    if (b < 0) return 0;
    if ((b & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six low bits: C3 A9 starts with cp = 3 and becomes (3 << 6) |
    // 0x29 = 233.
    cp = (cp << 6) | (b & 0x3f);
  }
  return cp <= 255 ? cp : 0;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool EnterRawMode(int fd) {
  if (!IsTerminal(fd)) return false;
  struct termios cur;
  if (tcgetattr(fd, &cur) != 0) return false;
  // Later calls keep the first copy, because the terminal may already be raw by then and saving
  // that would lose the mode to return to.
  if (!g_saved.load()) {
    g_saved_mode = cur;
    g_saved.store(true);
  }
  InstallRestoreHooks();
  struct termios raw = g_saved_mode;
  raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
  // A read blocks until at least one byte is there, with no timer; DecodeKey's timeouts come from
  // poll instead.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) return false;
  g_raw_fd.store(fd);
  return true;
}

void RestoreTerminalMode() {
  // Taking the descriptor out in one step makes a second call, such as the one at exit, do
  // nothing.
  int fd = g_raw_fd.exchange(-1);
  if (fd >= 0 && g_saved.load()) tcsetattr(fd, TCSAFLUSH, &g_saved_mode);
}

void RestoreTerminalFromSignal() {
  int fd = g_raw_fd.load();
  // TCSANOW applies at once, whereas TCSAFLUSH would first wait for pending output to drain, which
  // could stall a signal handler.
  if (fd >= 0 && g_saved.load()) tcsetattr(fd, TCSANOW, &g_saved_mode);
}

namespace {

std::atomic<void (*)()> g_interrupt_handler{nullptr};

void OnInterrupt(int) {
  // The interrupted code may be about to check errno, so the handler must leave it as it was.
  const int saved_errno = errno;
  if (auto handler = g_interrupt_handler.load()) handler();
  errno = saved_errno;
}

}  // namespace

void SetInterruptHandler(void (*handler)()) {
  g_interrupt_handler.store(handler);
  struct sigaction old = {};
  sigaction(SIGINT, nullptr, &old);
  if (old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) return;
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  if (handler) {
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_RESTART;
  } else {
    sa.sa_handler = SIG_DFL;
  }
  sigaction(SIGINT, &sa, nullptr);
}

void EndByInterrupt() {
  RestoreTerminalFromSignal();
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_DFL;
  sigaction(SIGINT, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  // When called from a SIGINT handler the signal is still blocked, and without this the raise
  // below would stay pending.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGINT);
  _exit(128 + SIGINT);  // not reached: the default action ends the process
}

long long MonotonicMilliseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole milliseconds, rounded down: 5 s and 250999999 ns give 5250. Widening before the
  // multiplication keeps it from overflowing a narrow time_t.
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool TerminalSize(int fd, int* cols, int* rows) {
  struct winsize ws;
  // Some terminals report zero columns when they do not know their size. On failure the outputs
  // stay untouched; either pointer may be null.
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
  if (cols) *cols = ws.ws_col;
  if (rows) *rows = ws.ws_row;
  return true;
}

bool WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write moves past what was accepted and tries the rest. When false is returned, part
    // of the data may already be out.
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace qn_platform
