// Command registry, argument checking, help lookup and the dispatcher.
#include "ui/cmd_registry.h"

#include <sqlite3.h>

#include <boost/timer/timer.hpp>

#include <cctype>
#include <cstring>
#include <exception>
#include <map>
#include <optional>

#include "regutil/regutil.h"
#include "log/log.h"
#include "platform/key_material.h"
#include "ui/cmd_options.h"
#include "ui/command_timers.h"
#include "ui/failure_text.h"
#include "ui/message.h"
#include "ui/product.h"

namespace {

constexpr const char* kModule = "Commands";
constexpr size_t kHelpNameWidth = 40;

bool IsBlankSeparated(char c) { return c == ' '; }

// Every word of the usage that begins with "-"; only the blank separates.
std::set<std::string> DeriveOptions(const std::string& usage) {
  std::set<std::string> options;
  size_t i = 0;
  while (i < usage.size()) {
    while (i < usage.size() && IsBlankSeparated(usage[i])) ++i;
    size_t start = i;
    while (i < usage.size() && !IsBlankSeparated(usage[i])) ++i;
    if (i > start && usage[start] == '-') options.insert(usage.substr(start, i - start));
  }
  return options;
}

// Words of a text split at runs of C-locale white space.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Closes a database handle when leaving scope.
struct DbCloser {
  sqlite3* db = nullptr;
  ~DbCloser() {
    if (db) sqlite3_close(db);
  }
};

}  // namespace

CmdRegistry& GetCmdRegistry() {
  // Lives for the whole process: the exit routine and thread-exit cleanups
  // may run after static destructors would have destroyed it.
  static CmdRegistry* registry = new CmdRegistry;
  return *registry;
}

bool AddCommand(CmdRegistry& registry, const std::string& name, int flag, const std::string& usage,
                const std::string& second_usage, CommandHandler handler, int kind) {
  if (registry._cmd_summary.count(name)) {
    std::string text = "Command " + name + " is already exist.";
    ReportMessage(MSG_RUN, 7001, text.c_str());
    return false;
  }
  registry.all_names.push_back(name);
  auto info = std::make_unique<CmdInfo>();
  info->name = name;
  info->flag = flag;
  info->kind = kind;
  info->usage = usage;
  info->second_usage = second_usage;
  info->handler = handler;
  info->options = DeriveOptions(usage);
  registry._cmd_summary.emplace(name, std::move(info));
  if (flag == 0) registry.listed_names.push_back(name);
  return true;
}

void RegisterCommand(const std::string& name, int flag, const std::string& usage,
                     const std::string& second_usage, CommandHandler handler) {
  AddCommand(GetCmdRegistry(), name, flag, usage, second_usage, handler, 0);
}

void RegisterGuiCommand(const std::string& name, int flag, const std::string& usage,
                        const std::string& second_usage, CommandHandler handler) {
  AddCommand(GetCmdRegistry(), name, flag, usage, second_usage, handler, 3);
}

const std::vector<std::string>& GetAllCommandNames() { return GetCmdRegistry().all_names; }

const std::vector<std::string>& GetListedCommandNames() { return GetCmdRegistry().listed_names; }

const CmdInfo* FindCommand(const std::string& name) {
  const auto& summary = GetCmdRegistry()._cmd_summary;
  auto it = summary.find(name);
  return it == summary.end() ? nullptr : it->second.get();
}

std::string GetPositionalArg(int objc, Tcl_Obj* const objv[], const std::string& placeholder) {
  if (objc < 1) return std::string();
  const CmdInfo* command = FindCommand(ObjToString(objv[0]));
  if (command == nullptr) return std::string();
  const std::string usage = GetFullUsage(*command);
  int position = PlaceholderPosition(usage, placeholder);
  if (position == 0) return std::string();
  bool previous_takes_value = false;
  for (int i = 1; i < objc; ++i) {
    std::string word = ObjToString(objv[i]);
    if (!word.empty() && word[0] == '-') {
      previous_takes_value = !IsFlagOption(usage, word);
      continue;
    }
    if (previous_takes_value) {
      previous_takes_value = false;
      continue;
    }
    if (--position == 0) return word;
  }
  return std::string();
}

std::string GetCommandUsage(const std::string& name) {
  const CmdInfo* info = FindCommand(name);
  return info ? info->usage : std::string();
}

std::set<std::string> GetCommandOptions(const std::string& name) {
  const CmdInfo* info = FindCommand(name);
  return info ? info->options : std::set<std::string>();
}

std::string GetFullUsage(const CmdInfo& command) { return command.usage + " " + command.second_usage; }

void ReleaseCommandRegistry() {
  CmdRegistry& registry = GetCmdRegistry();
  registry._cmd_summary.clear();
  registry.all_names.clear();
  registry.listed_names.clear();
}

bool ValidateArguments(int objc, Tcl_Obj* const objv[], const CmdInfo& command) {
  const std::vector<std::string> words = SplitWords(GetFullUsage(command));
  std::map<std::string, bool> takes_value;  // option -> takes a value
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w[0] != '-') continue;
    bool value = i + 1 < words.size() && words[i + 1][0] == '<';
    takes_value.emplace(w, value);
    if (value) ++i;
  }

  for (int i = 1; i < objc; ++i) {
    std::string word = ObjToString(objv[i]);
    if (word.empty() || word[0] != '-') continue;
    if (IsNegativeNumber(word)) continue;
    auto it = takes_value.find(word);
    if (it == takes_value.end()) {
      ReportMessage(MSG_USR, 8011, command.name.c_str(), word.c_str());
      return false;
    }
    if (!it->second) continue;
    bool refused = i + 1 >= objc;
    if (!refused) {
      std::string next = ObjToString(objv[i + 1]);
      refused = !next.empty() && next[0] == '-' && !IsNegativeNumber(next);
    }
    if (refused) {
      std::string text = word + ", param is empty";
      ReportMessage(MSG_USR, 8011, command.name.c_str(), text.c_str());
      return false;
    }
    ++i;  // the value
  }
  return true;
}

std::string GetHelpDatabasePath() { return GetArchDir() + "system.db"; }

int QueryCommandHelp(sqlite3* db, const std::string& name, int help_id) {
  // The name and the id are bound as parameters, never pasted into the text.
  const char* sql = help_id != 0 ? "select id, options, help from command_help where id = ?1;"
                                 : "select id, options, help from command_help where name = ?1;";
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    rc = help_id != 0 ? sqlite3_bind_int(stmt, 1, help_id)
                      : sqlite3_bind_text(stmt, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  }
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  int result = help_id;
  if (rc == SQLITE_ROW) {
    int id = sqlite3_column_int(stmt, 0);
    const unsigned char* options = sqlite3_column_text(stmt, 1);
    std::string line = name;
    if (line.size() < kHelpNameWidth) line.append(kHelpNameWidth - line.size(), ' ');
    if (options) line += reinterpret_cast<const char*>(options);
    WriteLogLine(line.c_str(), 0, "");
    const unsigned char* help = sqlite3_column_text(stmt, 2);
    WriteLogLine(help ? reinterpret_cast<const char*>(help) : "", 0, "");
    result = id;
  } else if (IsDebugLogEnabled()) {
    LogPrintf(5, kModule, "get command help failed for command %s (%d)", name.c_str(), rc);
  }
  sqlite3_finalize(stmt);
  return result;
}

int ShowCommandHelp(const CmdInfo& command, int help_id) {
  const std::string path = GetHelpDatabasePath();
  DbCloser closer;
  // Read-only: a missing database is not created.
  int rc = sqlite3_open_v2(path.c_str(), &closer.db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    LogPrintf(2, kModule, "can not open system.db");
    return 0;
  }
  return QueryCommandHelp(closer.db, command.name, help_id);
}

// The command's words joined by blanks for its start and finish lines, with
// key values masked; the copies of the words are wiped.
static std::string LoggedCommandLine(int objc, Tcl_Obj* const objv[]) {
  std::vector<std::string> words;
  words.reserve(static_cast<size_t>(objc > 0 ? objc : 0));
  for (int i = 0; i < objc; ++i) words.push_back(ObjToString(objv[i]));
  std::string masked = MaskSecretWords(words);
  for (std::string& word : words) qn_platform::WipeText(word);
  return masked;
}

void LogCommandStart(int objc, Tcl_Obj* const objv[]) {
  const std::string line = LoggedCommandLine(objc, objv);
  ReportMessage(MSG_RUN, 1002, line.c_str());
  if (IsDebugLogEnabled()) LogPrintf(4, kModule, "start  command: %s", line.c_str());
  RtCounter& counter = GetThreadRtCounter();
  if (counter.current_timer) counter.stack.push_back(std::move(counter.current_timer));
  counter.current_timer = std::make_unique<boost::timer::cpu_timer>();
  ResetMessageRepeat();
}

void LogCommandFinish(int objc, Tcl_Obj* const objv[]) {
  const std::string line = LoggedCommandLine(objc, objv);
  RtCounter& counter = GetThreadRtCounter();
  std::string time_text;
  if (counter.current_timer) {
    counter.current_timer->stop();
    time_text = boost::timer::format(counter.current_timer->elapsed(), 6);
  } else {
    time_text = boost::timer::format(boost::timer::cpu_times{0, 0, 0}, 6);
  }
  counter.current_timer.reset();
  if (!counter.stack.empty()) {
    counter.current_timer = std::move(counter.stack.back());
    counter.stack.pop_back();
  }
  int64_t used = 0, reserved = 0, peak = 0;
  GetProcessMemoryUsage(used, reserved, peak);
  const std::string memory_text = "finish command: " + line;
  LogMemoryUsage(memory_text.c_str());
  ReportMessage(MSG_RUN, 1003, line.c_str(), time_text.c_str());
  ReportMessage(MSG_RUN, 1004, static_cast<int>(used), static_cast<int>(reserved), static_cast<int>(peak));
}

// Tcl quotes the text of a failed command in its error information
// (::errorInfo, the -errorinfo return option).  For a command that carried
// a key the quote is made here, with the key masked, and Tcl then adds no
// quote of its own for this command.
static int QuoteFailedCommand(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (interp == nullptr) return TCL_ERROR;
  // The words as given, read in place and joined in a text that is wiped.
  qn_platform::SecretText raw;
  for (int i = 0; i < objc; ++i) {
    if (i) raw += ' ';
    int length = 0;
    const char* word = Tcl_GetStringFromObj(objv[i], &length);
    raw.append(word, static_cast<size_t>(length));
  }
  const std::string masked = LoggedCommandLine(objc, objv);
  const bool same = std::string_view(masked) == std::string_view(raw.data(), raw.size());
  qn_platform::WipeSecret(raw);
  if (same) return TCL_ERROR;
  Tcl_Obj* options = Tcl_GetReturnOptions(interp, TCL_ERROR);
  Tcl_IncrRefCount(options);
  Tcl_Obj* key = Tcl_NewStringObj("-errorinfo", -1);
  Tcl_IncrRefCount(key);
  Tcl_Obj* info = nullptr;
  Tcl_DictObjGet(nullptr, options, key, &info);
  std::string text = info ? Tcl_GetString(info) : "";
  // The first quote of an error follows the message itself.
  const bool first = text == Tcl_GetStringResult(interp);
  text += first ? "\n    while executing\n\"" : "\n    invoked from within\n\"";
  text += masked + "\"";
  Tcl_DictObjPut(nullptr, options, key, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
  Tcl_DecrRefCount(key);
  const int code = Tcl_SetReturnOptions(interp, options);
  Tcl_DecrRefCount(options);
  return code;
}

// A failing command's result is its last error message, after the id (its
// last critical warning when it reported no error, else its last warning),
// unless the handler gave a result of its own.  A result that is the text
// of a message reported during the command came from a nested command and
// gives way too.
static void SetFailedResult(Tcl_Interp* interp, const FailureTextKeeper& kept) {
  if (interp == nullptr) return;
  const std::string& last = !kept.last_error().empty()      ? kept.last_error()
                            : !kept.last_critical().empty() ? kept.last_critical()
                                                            : kept.last_warning();
  if (last.empty()) return;
  const std::string current = Tcl_GetStringResult(interp);
  if (!current.empty() && !kept.Reported(current) && current != MessageTextAfterId(kept.last_critical()) &&
      current != MessageTextAfterId(kept.last_warning()))
    return;
  // A message that repeats the command's input may hold a key value: the
  // result (and the error information Tcl builds from it) gets it masked.
  const std::string text = MaskSecretText(MessageTextAfterId(last).c_str());
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}

// The words of a command that carry key material.  While the command runs
// the process writes no core file; once it is done (its finish line logged
// and its failure quoted, both masked) each such word is wiped and reads
// "******", unless something besides the evaluation refers to it (a literal
// of compiled code, a variable's value, which are the caller's).
class CommandKeyWords {
 public:
  CommandKeyWords(int objc, Tcl_Obj* const objv[]) : objc_(objc), objv_(objv) {
    std::vector<std::string> words;
    words.reserve(static_cast<size_t>(objc > 0 ? objc : 0));
    for (int i = 0; i < objc; ++i) words.push_back(ObjToString(objv[i]));
    flags_ = FindSecretWords(words);
    for (std::string& word : words) qn_platform::WipeText(word);
    for (bool secret : flags_)
      if (secret && !hold_) hold_.emplace();
  }
  ~CommandKeyWords() {
    for (int i = 0; i < objc_; ++i) {
      Tcl_Obj* word = objv_[i];
      if (!flags_[static_cast<size_t>(i)] || Tcl_IsShared(word)) continue;
      int length = 0;
      char* text = Tcl_GetStringFromObj(word, &length);
      qn_platform::WipeMemory(text, static_cast<size_t>(length));
      Tcl_SetStringObj(word, "******", -1);
    }
  }
  CommandKeyWords(const CommandKeyWords&) = delete;
  CommandKeyWords& operator=(const CommandKeyWords&) = delete;

 private:
  std::optional<qn_platform::KeyMaterialHold> hold_;  // released after the wipe
  int objc_;
  Tcl_Obj* const* objv_;
  std::vector<bool> flags_;
};

int DispatchCommand(ClientData client_data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  CmdInfo* command = static_cast<CmdInfo*>(client_data);
  if (command == nullptr) return TCL_ERROR;
  const CommandKeyWords key_words(objc, objv);
  FailureTextKeeper kept;
  if (HasOption(objc, objv, "-help") || HasOption(objc, objv, "-h")) {
    int id = ShowCommandHelp(*command, command->help_id.load(std::memory_order_relaxed));
    if (id != 0) command->help_id.store(id, std::memory_order_relaxed);
    return TCL_OK;
  }
  // A refused command is a command of its own: its refusal is shown even
  // when the commands before it were refused the same way.
  ResetMessageRepeat();
  if (!ValidateArguments(objc, objv, *command)) {
    ShowCommandHelp(*command, command->help_id.load(std::memory_order_relaxed));
    SetFailedResult(interp, kept);
    return QuoteFailedCommand(interp, objc, objv);
  }
  LogCommandStart(objc, objv);
  int result = TCL_ERROR;
  // An exception must not unwind through Tcl's C frames: it becomes the
  // command's error.
  try {
    if (command->handler) result = command->handler(interp, objc, objv);
  } catch (const std::exception& e) {
    const std::string text = command->name + ": " + e.what();
    ReportMessage(MSG_PRG, 8000, text.c_str());
    result = TCL_ERROR;
  } catch (...) {
    const std::string text = command->name + ": unexpected failure";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    result = TCL_ERROR;
  }
  LogCommandFinish(objc, objv);
  if (result == TCL_ERROR) {
    SetFailedResult(interp, kept);
    return QuoteFailedCommand(interp, objc, objv);
  }
  return result;
}
