#include "ui/shell/console_shell.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "log/log.h"
#include "platform/console.h"
#include "platform/process.h"
#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/product.h"
#include "ui/text_compare.h"

namespace {

constexpr int kHistoryMax = 200;
constexpr const char* kHistoryFile = ".history";
constexpr size_t kHintBufferSize = 1024;
constexpr size_t kHintNameChars = 64;
constexpr size_t kHintNamesShown = 12;
constexpr size_t kHintUsageChars = 1020;
constexpr size_t kHistoryShown = 20;

char g_hint[kHintBufferSize];
std::string g_last_added;

std::string FirstWord(const std::string& line) {
  size_t sp = line.find(' ');
  return sp == std::string::npos ? line : line.substr(0, sp);
}

bool IsCommandWord(const std::string& word) { return ShellCommandWords().count(word) != 0; }

// Appends names in the hint format: " name" each (at most 64 characters),
// " ..." after the twelfth and nothing further.
void FormatNameHint(const std::vector<std::string>& names) {
  std::string hint;
  size_t shown = 0;
  for (const auto& n : names) {
    if (shown == kHintNamesShown) {
      hint += " ...";
      break;
    }
    hint += " ";
    hint += n.substr(0, kHintNameChars);
    ++shown;
  }
  snprintf(g_hint, sizeof g_hint, "%s", hint.c_str());
}

void CollectFrom(const std::set<std::string>& words, const std::string& prefix, size_t max,
                 std::vector<std::string>& out) {
  for (auto it = words.lower_bound(prefix); it != words.end(); ++it) {
    if (it->compare(0, prefix.size(), prefix) != 0) break;  // past the prefix's range
    if (it->size() <= prefix.size()) continue;
    if (out.size() > max) break;
    out.push_back(*it);
  }
}

bool SecretHistoryEntry(const std::string& entry) { return HasSecretOptions(entry); }

// Interrupt state, read and written by the signal handler.
constexpr long long kSecondInterruptMs = 2000;
constexpr long long kNoInterrupt = -1;
std::atomic<void (*)()> g_request_stop{nullptr};
std::atomic<void (*)()> g_clear_stop{nullptr};
std::atomic<bool> g_line_running{false};
std::atomic<long long> g_last_interrupt_ms{kNoInterrupt};

// Runs inside the signal handler of SIGINT.
void OnShellInterrupt() {
  const long long now = qn_platform::MonotonicMilliseconds();
  const long long last = g_last_interrupt_ms.exchange(now);
  if (last != kNoInterrupt && now - last < kSecondInterruptMs) qn_platform::EndByInterrupt();
  if (!g_line_running.load()) return;
  if (auto request = g_request_stop.load()) request();
}

// Runs one line of the loop or the start script with interrupts turned
// into stop requests.
bool RunInterruptibleLine(Tcl_Interp* interp, const std::string& line) {
  if (auto clear = g_clear_stop.load()) clear();
  g_line_running.store(true);
  const bool ok = ExecuteShellLine(interp, line);
  g_line_running.store(false);
  return ok;
}

}  // namespace

std::set<std::string>& ShellCommandWords() {
  static std::set<std::string> words;
  return words;
}

const std::set<std::string>& TclBuiltinWords() {
  static const std::set<std::string> words = {
      "cd", "source", "set", "lindex", "history", "tell", "socket", "subst", "open", "eof", "pwd", "glob",
      "list", "pid", "exec", "auto_load_index", "time", "unknown", "eval", "lassign", "lrange", "fblocked",
      "lsearch", "auto_import", "gets", "case", "lappend", "proc", "throw", "break", "variable", "llength",
      "auto_execok", "return", "linsert", "error", "catch", "clock", "info", "split", "array", "if",
      "fconfigure", "coroutine", "concat", "join", "lreplace", "fcopy", "global", "switch", "auto_qualify",
      "update", "close", "for", "auto_load", "file", "append", "lreverse", "format", "lmap", "unload", "read",
      "package", "namespace", "binary", "scan", "apply", "trace", "seek", "zlib", "while", "chan", "flush",
      "after", "vwait", "dict", "uplevel", "continue", "try", "foreach", "lset", "rename", "fileevent",
      "yieldto", "regexp", "lrepeat", "upvar", "tailcall", "encoding", "expr", "unset", "load", "regsub",
      "interp", "exit", "puts", "incr", "lsort", "tclLog", "string", "yield"};
  return words;
}

ShellCandidates& GetShellCandidates() {
  static ShellCandidates candidates;
  return candidates;
}

std::string ShellPrompt() {
  return ToLowerText(GetProductShortName()) + " > ";
}

std::string CommonPrefix(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string prefix = names[0];
  for (size_t i = 1; i < names.size(); ++i) {
    size_t n = 0;
    while (n < prefix.size() && n < names[i].size() && prefix[n] == names[i][n]) ++n;
    prefix.resize(n);
  }
  return prefix;
}

std::vector<std::string> CollectCommandNames(const std::string& prefix, size_t max) {
  std::vector<std::string> out;
  CollectFrom(ShellCommandWords(), prefix, max, out);
  CollectFrom(TclBuiltinWords(), prefix, max, out);
  return out;
}

std::vector<std::string> CollectCommandOptions(const std::string& command, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& o : GetCommandOptions(command)) {
    if (o.compare(0, prefix.size(), prefix) == 0) out.push_back(o);
  }
  return out;
}

std::vector<std::string> CollectFileNames(const std::string& dir, const std::string& prefix, size_t max) {
  std::string listed = dir;
  if (!listed.empty() && listed[0] == '~') {
    if (const char* home = getenv("HOME")) listed = std::string(home) + listed.substr(1);
  }
  std::vector<std::string> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(listed, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (out.size() > max) break;
    std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) out.push_back(name);
  }
  return out;
}

void CompleteShellLine(const char* line_text, size_t cursor, CompletionList& list, void* user_data) {
  auto* cands = static_cast<ShellCandidates*>(user_data);
  const std::string line(line_text);
  if (line.empty() || cursor == 0 || cursor > line.size()) return;
  const bool at_end = cursor == line.size();
  if (!at_end) {
    char before = line[cursor - 1];
    if (before == ' ' || before == '[' || before == ']') return;
  }
  const std::string tail = line.substr(cursor);
  const std::string first = FirstWord(line);

  // Options at the end of the line.
  if (at_end && IsCommandWord(first) && line.size() > first.size()) {
    size_t sp = line.rfind(' ');
    size_t start = sp == std::string::npos ? 0 : sp + 1;
    std::string last = line.substr(start);
    if (!last.empty() && last[0] == '-') {
      auto options = CollectCommandOptions(first, last);
      for (const auto& o : options) LineEditorAddCompletion(list, line.substr(0, start) + o);
      *cands = {true, options};
      return;
    }
  }

  // Options inside the line.
  if (!at_end) {
    size_t dash = std::string::npos;
    for (size_t i = cursor; i-- > 1;) {
      char c = line[i];
      if (c == ' ' || c == '[' || c == ']') break;
      if (c == '-') {
        dash = i;
        break;
      }
    }
    if (dash != std::string::npos) {
      std::string command;
      int depth = 0;
      bool opened = false;
      for (size_t j = dash; j-- > 1;) {
        char c = line[j];
        if (c == ']') {
          ++depth;
        } else if (c == '[') {
          if (depth == 0) {
            size_t end = line.find(' ', j + 1);
            if (end == std::string::npos || end > cursor) end = cursor;
            command = line.substr(j + 1, end - (j + 1));
            opened = true;
            break;
          }
          --depth;
        }
      }
      if (!opened) command = first;
      if (!IsCommandWord(command)) return;
      auto options = CollectCommandOptions(command, line.substr(dash, cursor - dash));
      for (const auto& o : options) LineEditorAddCompletion(list, line.substr(0, dash) + o + tail);
      *cands = {true, options};
      return;
    }
  }

  // The token before the cursor.
  size_t sep = std::string::npos;
  for (size_t i = cursor; i-- > 0;) {
    if (line[i] == ' ' || line[i] == '[') {
      sep = i;
      break;
    }
  }
  const size_t token_start = sep == std::string::npos ? 0 : sep + 1;
  const std::string token = line.substr(token_start, cursor - token_start);
  if (token.empty()) return;
  const std::string before = line.substr(0, token_start);

  bool files = false;
  std::string context;
  if (sep != std::string::npos) {
    bool decided = false;
    for (size_t j = sep + 1; j-- > 1;) {
      char c = line[j];
      if (c == '-' || c == ']') {
        files = true;
        decided = true;
        break;
      }
      if (c == '[') {
        context = line.substr(j + 1, token_start - (j + 1));
        decided = true;
        break;
      }
    }
    if (!decided) context = line.substr(0, sep);
  }
  if (!files && !TrimText(context).empty()) files = true;

  if (!files) {
    auto names = CollectCommandNames(token, 50);
    if (names.empty()) return;
    const std::string suffix = at_end ? std::string() : tail;
    std::string prefix = CommonPrefix(names);
    if (prefix != token) LineEditorAddCompletion(list, before + prefix + suffix);
    for (const auto& n : names) LineEditorAddCompletion(list, before + n + suffix);
    *cands = {true, names};
    return;
  }

  size_t slash = token.rfind('/');
  const bool has_dir = slash != std::string::npos;
  const std::string dir = has_dir ? token.substr(0, slash + 1) : std::string(".");
  const std::string name_prefix = has_dir ? token.substr(slash + 1) : token;
  if (token == dir) return;
  auto entries = CollectFileNames(dir, name_prefix, 10);
  if (entries.empty()) return;
  auto build = [&](const std::string& name) {
    return before + (has_dir ? dir : std::string()) + name + (at_end ? std::string() : tail);
  };
  std::string prefix = CommonPrefix(entries);
  if (prefix != name_prefix) LineEditorAddCompletion(list, build(prefix));
  for (const auto& e : entries) LineEditorAddCompletion(list, build(e));
  *cands = {true, entries};
}

const char* HintShellLine(const char* line_text, int* color, int* bold, void* user_data) {
  auto* cands = static_cast<ShellCandidates*>(user_data);
  const std::string line(line_text);
  if (line.empty()) return nullptr;
  g_hint[0] = '\0';
  *color = 35;
  *bold = 0;
  if (cands->pending) {
    if (cands->names.size() >= 2) FormatNameHint(cands->names);
    *cands = {};
    return g_hint;
  }
  const std::string first = FirstWord(line);
  if (IsCommandWord(first) && line.size() > first.size()) {
    if (line == first + " " || line.back() == '-') {
      std::string usage = GetCommandUsage(first).substr(0, kHintUsageChars);
      snprintf(g_hint, sizeof g_hint, " %s", usage.c_str());
    }
    return g_hint;
  }
  FormatNameHint(CollectCommandNames(line, 12));
  return g_hint;
}

bool ExecuteShellLine(Tcl_Interp* interp, const std::string& line) {
  const std::string first = FirstWord(line);
  if (IsCommandWord(first)) {
    // The handler reports its own result through the message log.
    return EvalTclScript(line, false) != TCL_ERROR;
  }
  Tcl_CmdInfo info;
  if (Tcl_GetCommandInfo(interp, first.c_str(), &info)) {
    const int code = Tcl_EvalEx(interp, line.c_str(), static_cast<int>(line.size()), 0);
    WriteLogLine(Tcl_GetStringResult(interp), 0, "");
    return code != TCL_ERROR;
  }
  fflush(stdout);
  return qn_platform::RunUserShellLine(line) == 0;
}

void SetShellInterruptHooks(const ShellInterruptHooks& hooks) {
  g_request_stop.store(hooks.request_stop);
  g_clear_stop.store(hooks.clear_stop);
}


std::string BuildStartScriptLine(const std::vector<std::string>& words) {
  if (words.size() < 2) return {};
  // A list: every start word stays one word of the source command, whatever
  // characters it holds, and there is no length limit.
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(list);
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj("source", -1));
  for (size_t i = 1; i < words.size(); ++i) {
    Tcl_ListObjAppendElement(nullptr, list,
                             Tcl_NewStringObj(words[i].data(), static_cast<int>(words[i].size())));
  }
  int len = 0;
  const char* text = Tcl_GetStringFromObj(list, &len);
  std::string line(text, static_cast<size_t>(len));
  Tcl_DecrRefCount(list);
  return line;
}

void InitConsoleShell() {
  auto& words = ShellCommandWords();
  for (const auto& name : GetAllCommandNames()) words.insert(name);
  LineEditorSetCompletionCallback(CompleteShellLine, &GetShellCandidates());
  LineEditorSetHintsCallback(HintShellLine, &GetShellCandidates());
  LineEditorSetHistoryMaxLen(kHistoryMax);
  // Lines that carry key material are never written to the history file.
  LineEditorSetHistoryFilter(SecretHistoryEntry);
  LineEditorSetHistoryFile(kHistoryFile);
  LineEditorLoadHistory(kHistoryFile);
}

int RunConsoleShell(const std::vector<std::string>& words) {
  // An interrupt while a line runs asks the command to stop; at the prompt
  // the editor reads Ctrl-C as a key and clears the line.
  qn_platform::SetInterruptHandler(OnShellInterrupt);
  Tcl_Interp* interp = GetThreadInterp();
  // Lines typed at a terminal may fail without marking the whole session as
  // failed; a start script and piped lines may not.
  const bool counted = !qn_platform::IsTerminal(STDIN_FILENO);
  int status = 0;
  const std::string start = BuildStartScriptLine(words);
  if (!start.empty() && !RunInterruptibleLine(interp, start)) status = 1;
  const std::string prompt = ShellPrompt();
  InitConsoleShell();
  for (;;) {
    std::optional<std::string> read = LineEditorRead(prompt);
    if (!read) return status;
    const std::string& raw = *read;
    const std::string line = TrimText(raw);
    if (line.empty()) continue;
    if (line == "history") {
      const auto& h = LineEditorGetHistory();
      size_t from = h.size() > kHistoryShown ? h.size() - kHistoryShown : 0;
      for (size_t i = from; i < h.size(); ++i) printf("%s\n", h[i].c_str());
      fflush(stdout);
      continue;
    }
    if (line == "go on") return status;
    if (raw != g_last_added) {
      // A line holding a key is not kept in the history at all.
      if (!HasSecretOptions(raw)) LineEditorAddHistory(raw);
      g_last_added = raw;
    }
    if (!RunInterruptibleLine(interp, line) && counted) status = 1;
  }
}
