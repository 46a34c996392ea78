/*
 * Writes a small text report when a fatal signal arrives, then lets the signal end the process.
 * installCrashHandler does the work that is unsuitable inside a handler ahead of time: it looks up
 * the UTC offset, warms up backtrace and allocates a separate stack. OnFatalSignal then formats
 * into stack buffers with PutText and PutNumber, works out the local date by arithmetic, and
 * creates the file in the current directory. The log descriptor and echo flag are atomics, so they
 * can be changed at any time and are read at the moment of the crash.
 */
#include "platform/crash_dump.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/console.h"

namespace qn_platform {

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The handler keeps its text buffers and up to 64 frame pointers on this stack, so it needs room
// beyond the bare minimum.
constexpr size_t kAltStackSize = 64 * 1024;

std::atomic<int> g_log_fd{-1};
std::atomic<bool> g_console_echo{false};
std::atomic<bool> g_in_handler{false};
bool g_installed = false;
long g_utc_offset = 0;  // seconds east of UTC, taken at install time

// Small async-signal-safe formatting helpers.
size_t PutText(char* buf, size_t pos, size_t size, const char* text) {
  while (*text && pos + 1 < size) buf[pos++] = *text++;
  // Text that does not fit is cut, with the last byte kept for the terminator. The returned
  // position excludes that terminator, so calls can be chained; size must be at least 1.
  buf[pos < size ? pos : size - 1] = '\0';
  return pos;
}

// Collects digits from the lowest up, pads with zeros to width, then copies them out in reverse: 7
// with width 2 gives "07". The do-while makes zero print one digit.
size_t PutNumber(char* buf, size_t pos, size_t size, unsigned long long v, int width, int base = 10) {
  char digits[32];
  int n = 0;
  do {
    int d = static_cast<int>(v % base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    v /= base;
  } while (v != 0 && n < 31);
  while (n < width && n < 31) digits[n++] = '0';
  while (n > 0 && pos + 1 < size) buf[pos++] = digits[--n];
  buf[pos < size ? pos : size - 1] = '\0';
  return pos;
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long long z, int* y, int* m, int* d) {
  // Moves day 0 to 0000-03-01. Years that start in March put the leap day last, so month lengths
  // follow one formula. Day 0 of 1970 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10,
  // which gives 1970-01-01.
  z += 719468;
  // Rounds down for negative days too, which keeps doe within 0 to 146096, the days of one
  // 400-year cycle.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yy + (*m <= 2 ? 1 : 0));
}

void OnFatalSignal(int sig, siginfo_t* info, void* /*context*/) {
  int saved_errno = errno;
  // The flag is not cleared again, so a fault inside the report, or in another thread meanwhile,
  // ends up here.
  if (g_in_handler.exchange(true)) {
    // A second fault while reporting: give up at once.
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  // Done first, so the terminal is usable even if writing the report fails later.
  RestoreTerminalFromSignal();

  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  long long local = static_cast<long long>(ts.tv_sec) + g_utc_offset;
  // Division rounds toward zero, so negative times are shifted to round down: local = -1 gives
  // days = -1 and secs = 86399, or 23:59:59 of the day before.
  long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  long long secs = local - days * 86400;
  int y, mo, d;
  CivilFromDays(days, &y, &mo, &d);
  char name[260];
  FormatCrashDumpName(name, sizeof name, y, mo, d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                      static_cast<int>(secs % 60));

  // Mode 0600 keeps the report readable by its owner only, as it holds addresses of the process. A
  // report from the same second would be overwritten.
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    char head[256];
    size_t p = 0;
    p = PutText(head, p, sizeof head, "Crash report\nsignal = ");
    p = PutNumber(head, p, sizeof head, static_cast<unsigned>(sig), 0);
    p = PutText(head, p, sizeof head, " (");
    p = PutText(head, p, sizeof head, SignalName(sig));
    p = PutText(head, p, sizeof head, ")\naddress = 0x");
    p = PutNumber(head, p, sizeof head, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 1, 16);
    p = PutText(head, p, sizeof head, "\ncode = ");
    p = PutNumber(head, p, sizeof head, static_cast<unsigned>(info ? info->si_code : 0), 0);
    p = PutText(head, p, sizeof head, "\nprocess = ");
    p = PutNumber(head, p, sizeof head, static_cast<unsigned>(getpid()), 0);
    p = PutText(head, p, sizeof head, "\nthread = ");
    p = PutNumber(head, p, sizeof head, static_cast<unsigned long long>(syscall(SYS_gettid)), 0);
    p = PutText(head, p, sizeof head, "\nbacktrace:\n");
    WriteAll(fd, head, p);
    void* frames[64];
    int n = backtrace(frames, 64);
    // Writes the symbols straight to the descriptor, unlike backtrace_symbols, which calls malloc
    // and could deadlock if the crash happened inside the allocator.
    backtrace_symbols_fd(frames, n, fd);
    close(fd);
  }

  char line[300];
  size_t p = PutText(line, 0, sizeof line, "Oops! coredump ");
  p = PutText(line, p, sizeof line, name);
  p = PutText(line, p, sizeof line, "\n");
  int log_fd = g_log_fd.load();
  if (log_fd >= 0) WriteAll(log_fd, line, p);
  if (g_console_echo.load()) WriteAll(STDOUT_FILENO, line, p);

  errno = saved_errno;
  // SA_RESETHAND put the default action back; a real fault repeats on
  // return, a sent signal is delivered again once the handler ends.
  raise(sig);
}

}  // namespace

// Builds a name that sorts by time: 2024, 3, 5, 14, 7, 9 gives minidump-20240305-140709.dmp.
// Called from the signal handler, so it must stay free of allocation and stdio.
size_t FormatCrashDumpName(char* buf, size_t size, int year, int month, int day, int hour, int minute, int second) {
  size_t p = 0;
  p = PutText(buf, p, size, "minidump-");
  p = PutNumber(buf, p, size, static_cast<unsigned>(year), 4);
  p = PutNumber(buf, p, size, static_cast<unsigned>(month), 2);
  p = PutNumber(buf, p, size, static_cast<unsigned>(day), 2);
  p = PutText(buf, p, size, "-");
  p = PutNumber(buf, p, size, static_cast<unsigned>(hour), 2);
  p = PutNumber(buf, p, size, static_cast<unsigned>(minute), 2);
  p = PutNumber(buf, p, size, static_cast<unsigned>(second), 2);
  p = PutText(buf, p, size, ".dmp");
  return p;
}

void installCrashHandler() {
  if (g_installed) return;
  g_installed = true;

  tzset();
  time_t now = time(nullptr);
  struct tm lt;
  // Looked up here because localtime_r is not async-signal-safe; the handler just adds the stored
  // offset.
  if (localtime_r(&now, &lt)) g_utc_offset = lt.tm_gmtoff;

  // backtrace() loads its unwinder on first use, which may allocate: do it
  // now rather than inside the handler.
  void* warm[4];
  backtrace(warm, 4);

  // Kept for the life of the process, since the kernel goes on using this memory once it is
  // registered. If the allocation fails, handlers run on the normal stack.
  static char* alt_stack = static_cast<char*>(malloc(kAltStackSize));
  if (alt_stack) {
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = kAltStackSize;
    ss.ss_flags = 0;
    sigaltstack(&ss, nullptr);
  }
  for (int sig : kFatalSignals) {
    struct sigaction sa = {};
    sa.sa_sigaction = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    // SA_ONSTACK lets a stack overflow be reported, as the overflowing stack has no room left for
    // a handler. SA_SIGINFO supplies the fault address and code.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

void SetCrashLogDescriptor(int fd) {
  // The previous descriptor is not closed here; it remains the caller's. A negative fd turns the
  // log line off.
  int old = g_log_fd.exchange(fd);
  (void)old;
}

void SetCrashConsoleEcho(bool echo) { g_console_echo.store(echo); }

}  // namespace qn_platform
