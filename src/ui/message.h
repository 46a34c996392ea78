// Catalogued user messages: every subsystem reports through ReportMessage.
//
//   ReportMessage(MSG_PRG, 8002, file_name.c_str());
//   -> "PRG-8002 ERROR: Cannot open file a.bit"
//
// Severity and printf format come from the catalogue registered at start-up
// (RegisterMessageCatalogue).  Rows whose format is "%s" (PRG-8000, PRG-1000,
// PRG-5000, RUN-7001, ...) take text that the caller formatted itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using MsgModule = int32_t;

// Module numbers and their printed prefixes.
enum : MsgModule {
  MSG_NONE = 0,  // no prefix, no number
  MSG_USR = 1,   // "USR-"
  MSG_HDL = 2,   // "HDL-"
  MSG_RUN = 3,   // "RUN-"
  MSG_SYN = 4,   // "SYN-"
  MSG_PHY = 5,   // "PHY-"
  MSG_OPT = 6,   // "OPT-"
  MSG_TMR = 7,   // "TMR-"
  MSG_BIT = 8,   // "BIT-"
  MSG_PRG = 9,   // "PRG-"
  MSG_KIT = 10,  // "KIT-"
  MSG_PWR = 11,  // "PWR-"
  MSG_GUI = 12,  // "GUI-"
  MSG_ARC = 13,  // "ARC-"
  MSG_UTL = 14,  // "UTL-"
  MSG_PRJ = 15,  // "PRJ-"
};

namespace Message {
enum Msg_Level : int32_t {
  MSG_LEVEL_NONE = 0,
  MSG_LEVEL_ERROR = 1,             // " ERROR: "
  MSG_LEVEL_CRITICAL_WARNING = 2,  // " CRITICAL-WARNING: "
  MSG_LEVEL_WARNING = 3,           // " WARNING: "
  MSG_LEVEL_INFO = 4,              // " : "
  MSG_LEVEL_VERBOSE = 5,           // " VERBOSE: "
};
}  // namespace Message

// Adds one record to the catalogue; a second record for one key is refused.
void RegisterMessage(MsgModule module, int32_t id, Message::Msg_Level severity, const char* format,
                     const char* cause = "", const char* advice = "");

// Registers every row of the program's catalogue (called once by start-up).
void RegisterMessageCatalogue();

// Reports one catalogued message; the variable arguments fill the record's
// printf conversions in order (C strings for "%s").
void ReportMessage(MsgModule module, int32_t id, ...);

void SetMessageFilter(MsgModule module, int32_t level);
void ClearMessageFilter(MsgModule module);
void ResetMessageRepeat();
void ReleaseMessages();

// ---- additions for callers and tests -------------------------------------

// One catalogued message.  The cause and advice texts are kept, never printed.
struct MsgInfo {
  Message::Msg_Level severity = Message::MSG_LEVEL_NONE;
  std::string format;
  std::string cause;
  std::string advice;
};

// The printed prefix of a module ("PRG-"; empty for module 0 and for values
// outside 0-15).
const char* GetModulePrefix(MsgModule module);
// The record of a key, copied into *out; false when it is not registered.
bool LookupMessage(MsgModule module, int32_t id, MsgInfo* out);
// Number of records of one module.
size_t MessageCount(MsgModule module);

// Longest text that one report prints; longer output is cut here.
constexpr size_t kMessageTextMax = 299999;

// Sets a module's filter for the lifetime of the object and clears it when
// the object goes, on every path out of a handler:
//   { MessageFilterGuard quiet(MSG_RUN, 0); EvalTclScript(...); }
class MessageFilterGuard {
 public:
  MessageFilterGuard(MsgModule module, int32_t level) : module_(module) { SetMessageFilter(module, level); }
  ~MessageFilterGuard() { ClearMessageFilter(module_); }
  MessageFilterGuard(const MessageFilterGuard&) = delete;
  MessageFilterGuard& operator=(const MessageFilterGuard&) = delete;

 private:
  MsgModule module_;
};

// While it lives, this thread reports nothing: no message is written,
// kept or counted for repeats (a second run over a text whose messages the
// first run reported).  Guards nest.
class MessageMuteGuard {
 public:
  MessageMuteGuard();
  ~MessageMuteGuard();
  MessageMuteGuard(const MessageMuteGuard&) = delete;
  MessageMuteGuard& operator=(const MessageMuteGuard&) = delete;
};

// Keeps, while it lives, the text of every error message that this thread
// reports, printed or held back by a filter, so that a caller that silenced
// a nested command can still say why it failed:
//   ErrorMessageKeeper kept;
//   { MessageFilterGuard quiet(MSG_PRG, 0); ok = RunNested(); }
//   if (!ok && !kept.errors().empty()) ... kept.errors().back() ...
// Keepers nest; each sees the errors of its own lifetime (at most kKeptMax).
class ErrorMessageKeeper {
 public:
  static constexpr size_t kKeptMax = 16;
  ErrorMessageKeeper();
  ~ErrorMessageKeeper();
  ErrorMessageKeeper(const ErrorMessageKeeper&) = delete;
  ErrorMessageKeeper& operator=(const ErrorMessageKeeper&) = delete;

  // "PRG-8002 ERROR: Cannot open file a.bit", in the order reported.
  const std::vector<std::string>& errors() const { return errors_; }
  void Keep(const char* text);

 private:
  std::vector<std::string> errors_;
};

// Opens the log files (OpenLogFile) and reports each file that could not be
// created as USR-8003; start-up goes on either way.  True when both opened.
bool OpenLogFileReported(const std::string& name);
