/*
 * Keeps two separate outputs. Lines go straight to a main log file and a warning file, each
 * flushed at once under one mutex, with the main line also passed to an optional console echo and
 * hook. Diagnostic records instead collect in an in-memory queue, which callers copy out or clear
 * and which never touches the files. Text on both routes passes through MaskSecretText before it
 * is written or stored. Opening the files replaces the pair in use, and closing them also drops
 * the hook, so a hook has to be set again after a close.
 */
#include "log/log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "regutil/regutil.h"

bool consoleEcho = false;

namespace {

// Log file handles; the mutex keeps a close from racing a write on another
// thread (each line is still one C library call on the file).
std::mutex g_file_mutex;
FILE* _log_fp = nullptr;
FILE* _logw_fp = nullptr;
// Names of the open log files, and whether a write to each has failed
// (said once on standard error; later lines are lost without a word more).
std::string g_log_name, g_logw_name;
bool g_log_failed = false, g_logw_failed = false;

std::atomic<LogHook> g_hook{nullptr};

std::atomic<int> g_verbosity{0};
std::atomic<bool> g_debug_enabled{false};

struct LogQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<LogRecord*> records;
};

LogQueue& Queue() {
  // Records stay until the process ends; the queue itself is never destroyed
  // so that lines queued from exit handlers stay valid.
  static LogQueue* q = new LogQueue;
  return *q;
}

// Indexed by level: 1 gives F, 3 gives W, 5 gives D; 0 gives a blank.
constexpr char kLevelLetters[] = " FEWIDV-";

char LevelLetter(int level) {
  if (level < 0 || level > 7) return '-';
  return kLevelLetters[level];
}

FILE* OpenOne(const std::string& name, std::vector<std::string>* failed) {
  FILE* fp = std::fopen(name.c_str(), "w");
  if (!fp) {
    std::fprintf(stderr, "create logfile %s failed\n", name.c_str());
    std::fflush(stderr);
    if (failed) failed->push_back(name);
  }
  return fp;
}

// Writes one line and flushes it; the first failure on a file is said on
// standard error.  Called with g_file_mutex held.
void WriteLine(FILE* fp, const char* text, const std::string& name, bool& failed) {
  // Cleared so that the message below can't report an error left by an earlier, unrelated call.
  errno = 0;
  const bool ok = std::fprintf(fp, "%s\n", text) >= 0 && std::fflush(fp) == 0 && !std::ferror(fp);
  // Later lines are still tried after a failure; the flag only silences repeated messages.
  if (ok || failed) return;
  failed = true;
  const int err = errno;
  std::fprintf(stderr, "write logfile %s failed: %s; the log is incomplete from here on\n", name.c_str(),
               err ? std::strerror(err) : "write error");
  std::fflush(stderr);
}

}  // namespace

// Opens `name` and `name` plus "w", so "a.log" is paired with "a.logw". The old pair is closed
// even if a new file can't be opened. False means at least one failed, yet the other stays in use.
bool OpenLogFile(const std::string& name, std::vector<std::string>* failed) {
  FILE* main_fp = OpenOne(name, failed);
  FILE* warn_fp = OpenOne(name + "w", failed);
  std::lock_guard<std::mutex> lock(g_file_mutex);
  if (_log_fp) std::fclose(_log_fp);
  if (_logw_fp) std::fclose(_logw_fp);
  _log_fp = main_fp;
  _logw_fp = warn_fp;
  g_log_name = name;
  g_logw_name = name + "w";
  g_log_failed = g_logw_failed = false;
  return main_fp && warn_fp;
}

void CloseLogFile() {
  {
    std::lock_guard<std::mutex> lock(g_file_mutex);
    if (_log_fp) std::fclose(_log_fp);
    if (_logw_fp) std::fclose(_logw_fp);
    _log_fp = nullptr;
    _logw_fp = nullptr;
  }
  g_hook.store(nullptr);
}

void SetLogHook(LogHook hook) { g_hook.store(hook); }

bool IsLogFileOpen() {
  std::lock_guard<std::mutex> lock(g_file_mutex);
  return _log_fp != nullptr;
}

bool IsWarningLogOpen() {
  std::lock_guard<std::mutex> lock(g_file_mutex);
  return _logw_fp != nullptr;
}

void WriteLogLine(const char* raw, int level, const char* tag) {
  const std::string masked = MaskSecretText(raw ? raw : "");
  const char* text = masked.c_str();
  if (!tag) tag = "";
  {
    std::lock_guard<std::mutex> lock(g_file_mutex);
    if (_log_fp) WriteLine(_log_fp, text, g_log_name, g_log_failed);
  }
  // The file lock is released by now, so a slow console or a hook that itself logs doesn't hold or
  // re-enter the mutex.
  if (consoleEcho) {
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
  }
  // Loaded once, so a hook cleared by another thread between test and call can't turn into a null
  // call. `text` points into a local string and is valid only during the call.
  if (LogHook hook = g_hook.load()) hook(text, level, tag);
}

void WriteWarningLog(const char* raw) {
  const std::string text = MaskSecretText(raw ? raw : "");
  std::lock_guard<std::mutex> lock(g_file_mutex);
  if (_logw_fp) WriteLine(_logw_fp, text.c_str(), g_logw_name, g_logw_failed);
}

// ---- diagnostic log -------------------------------------------------------

void EnqueueLogRecord(int level, const char* module, const char* raw) {
  const std::string masked = MaskSecretText(raw ? raw : "");
  const char* text = masked.c_str();
  size_t len = std::strlen(text);
  if (len > static_cast<size_t>(kLogTextMax)) len = kLogTextMax;
  // Header and text share one block, with one byte more for the terminator; ClearLogQueue must
  // release it with free.
  void* block = std::malloc(offsetof(LogRecord, text) + len + 1);
  if (!block) return;  // dropped without notice
  auto* rec = static_cast<LogRecord*>(block);
  rec->time = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // Only the pointer is kept, so `module` must outlive the record; string literals do.
  rec->module = module;
  rec->length = static_cast<uint16_t>(len);
  rec->level = LevelLetter(level);
  std::memcpy(rec->text, text, len);
  rec->text[len] = '\0';
  LogQueue& q = Queue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.records.push_back(rec);
  }
  q.cv.notify_one();
}

void LogPrintf(int level, const char* module, const char* format, ...) {
  // Tested before formatting, so dropped messages cost little. At verbosity 4, level 4 is queued
  // and level 5 is not.
  if (level > g_verbosity.load()) return;
  char buf[kLogTextMax + 1];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format ? format : "", ap);
  va_end(ap);
  EnqueueLogRecord(level, module, buf);
}

void LogMemoryUsage(const char* text) {
  if (g_verbosity.load() < 4) return;
  int64_t used = 0, reserved = 0, peak = 0;
  GetProcessMemoryUsage(used, reserved, peak);
  char buf[kLogTextMax + 1];
  std::snprintf(buf, sizeof buf, "%s reserved_mem=%6zu MB used_mem=%6zu MB peak_mem=%6zu MB",
                text ? text : "", static_cast<size_t>(reserved), static_cast<size_t>(used),
                static_cast<size_t>(peak));
  // Queued directly, so at verbosity 4 this level 5 record still gets in, where LogPrintf would
  // drop it.
  EnqueueLogRecord(5, "Memory", buf);
}

bool IsDebugLogEnabled() { return g_debug_enabled.load(); }
void SetLogVerbosity(int verbosity) { g_verbosity.store(verbosity); }
int GetLogVerbosity() { return g_verbosity.load(); }
void SetDebugLogEnabled(bool on) { g_debug_enabled.store(on); }

// Returns full copies and leaves the queue as it was, so the result stays valid after
// ClearLogQueue frees the records.
std::vector<LogRecordCopy> SnapshotLogQueue() {
  LogQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  std::vector<LogRecordCopy> out;
  out.reserve(q.records.size());
  for (const LogRecord* r : q.records) {
    out.push_back({r->time, r->module ? r->module : "", r->level, std::string(r->text, r->length)});
  }
  return out;
}

size_t LogQueueSize() {
  LogQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.records.size();
}

void ClearLogQueue() {
  LogQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  for (LogRecord* r : q.records) std::free(r);
  q.records.clear();
}
