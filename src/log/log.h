// The log: every line the program tells the user goes through WriteLogLine
// (log file, console echo, GUI hook); errors and warnings also go to the
// warning log.  Beside it sits the leveled diagnostic log (LogPrintf) that
// queues developer lines in memory while its verbosity allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Hook through which a window receives log lines: text, level (severity of a
// reported message, 0 for plain lines) and tag (message key such as
// "PRG-8002", or the empty text).  It runs on the writing thread.
using LogHook = void (*)(const char* text, int level, const char* tag);

// When set, every log line is also written to standard output (console mode).
extern bool consoleEcho;

// Opens the main log file `name` (replacing earlier content) and the warning
// log `name` + "w".  A file that cannot be created is reported on standard
// error as "create logfile <name> failed" and skipped; the other one is tried
// independently.  Returns true when both files are open; the names of the
// files that failed are added to `failed` when given.
bool OpenLogFile(const std::string& name, std::vector<std::string>* failed = nullptr);
// Closes both files and removes the hook.
void CloseLogFile();
// Installs or replaces the hook (nullptr removes it).
void SetLogHook(LogHook hook);

// One line: to the log file (flushed), to standard output when consoleEcho
// is set, then to the hook.
void WriteLogLine(const char* text, int level = 0, const char* tag = "");
// One line to the warning log (flushed).
void WriteWarningLog(const char* text);

// True while the main log file / the warning log is open.
bool IsLogFileOpen();
bool IsWarningLogOpen();

// ---- diagnostic log -------------------------------------------------------

// Level letters " FEWIDV-": 0 blank, 1 fatal, 2 error, 3 warning, 4 info,
// 5 debug, 6 verbose, 7 '-'.
constexpr int kLogTextMax = 4095;

// One queued diagnostic line, allocated as one block with its text.
struct LogRecord {
  int64_t time;        // microseconds since 1970-01-01 00:00 UTC
  const char* module;  // caller's module tag, not copied (may be nullptr)
  uint16_t length;     // text bytes, at most kLogTextMax
  char level;          // the level's letter
  char text[1];        // `length` bytes and a terminating zero
};

// Queues a line when `level` is at most the verbosity (text cut at 4095).
void LogPrintf(int level, const char* module, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Queues one record (text cut at 4095 characters).
void EnqueueLogRecord(int level, const char* module, const char* text);
// Queues the process memory figures at level 5, module "Memory", when the
// verbosity is at least 4.
void LogMemoryUsage(const char* text);
// The diagnostic switch (off unless a caller turns it on).
bool IsDebugLogEnabled();

// Settings of the diagnostic log: nothing in the program changes them from
// their start values (verbosity 0, switch off); tests and developer builds may.
void SetLogVerbosity(int verbosity);
int GetLogVerbosity();
void SetDebugLogEnabled(bool on);

// A copy of the queued diagnostic lines (level letter, module, text), oldest
// first, and the number of queued records.
struct LogRecordCopy {
  int64_t time;
  std::string module;
  char level;
  std::string text;
};
std::vector<LogRecordCopy> SnapshotLogQueue();
size_t LogQueueSize();
// Frees every queued record.
void ClearLogQueue();

// ---- secrets in logged command lines and log text -------------------------

// Replaces key values in a Tcl command line by "******", wherever they
// stand: at the top level or in a command nested in another word (catch,
// eval, "[...]", braces).  A key value is the value of an option whose name
// ends in "key" (-key, -aes_key, -hmac_key; also written "-key=value" or
// "-key:value") or an abbreviation of such a name ("-k", "-ke", "-aes_ke":
// the option parser refuses it, yet the key typed for it follows), of a
// field whose name ends in "key" with an optional number or is an eFuse key
// word EFUSE_CSUMn (inside a -l list, or anywhere for a compound name such
// as enc_key0 or DECRYPT_KEY; given as "name:value", "name=value",
// "name : value" or a name followed by its value), of -data
// when -name names such a field, and the value word of `program_efuse
// <name> <value>` when the name ends in "key".  Everything else of the line
// is kept as written.
std::string MaskSecretOptions(const std::string& line);
// The same for a C string, read in place (no copy of the line is made).
std::string MaskSecretOptions(const char* line);
// The same rule for a line of log text (a message that may repeat input):
// values that cannot be keys, placeholders such as "<string>" and plain
// words of a help text, stay.  Every log writer passes its text through it.
std::string MaskSecretText(const char* text);
// The same for the words of one command as the dispatcher receives them
// (word 0 is the command name): each word is masked on its own (a -l value
// as a list), then the words are joined by blanks.
std::string MaskSecretWords(const std::vector<std::string>& words);
// Which of the words hold key material, by the same rule: the words that
// MaskSecretWords masks, in whole or in part.
std::vector<bool> FindSecretWords(const std::vector<std::string>& words);
// True for key text itself: 16 or more hexadecimal digits and nothing else,
// an "0x" before them allowed (a key typed where a key file was meant).
bool LooksLikeKeyText(std::string_view text);
// True when MaskSecretOptions would change the line.
bool HasSecretOptions(const std::string& line);
bool HasSecretOptions(const char* line);
