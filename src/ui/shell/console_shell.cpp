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
#include "platform/key_material.h"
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
// The raw text of the last line passed to the history; a line that held a
// key is not kept here (it matches no later line, as it was never added).
std::string g_last_added;

std::string FirstWord(std::string_view line) {
  size_t sp = line.find(' ');
  return std::string(sp == std::string_view::npos ? line : line.substr(0, sp));
}

// One text built from its parts in a buffer of its final size, so that no
// longer-lived buffer is left behind holding part of a line.
std::string Joined(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : parts) out.append(p);
  return out;
}

// Texts of a line that may hold a key, wiped when the scope ends.
class WipeAtExit {
 public:
  explicit WipeAtExit(std::initializer_list<std::string*> texts) : texts_(texts) {}
  ~WipeAtExit() {
    for (std::string* t : texts_) qn_platform::WipeText(*t);
  }
  WipeAtExit(const WipeAtExit&) = delete;
  WipeAtExit& operator=(const WipeAtExit&) = delete;

 private:
  std::vector<std::string*> texts_;
};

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

// After a line that held a key failed: Tcl's error trace quotes the line.
// ::errorInfo keeps the trace with the key masked; the interpreter's own
// trace text is wiped once its error state is reset.
void ForgetKeyLineError(Tcl_Interp* interp) {
  Tcl_Obj* options = Tcl_GetReturnOptions(interp, TCL_ERROR);
  Tcl_IncrRefCount(options);
  Tcl_Obj* key = Tcl_NewStringObj("-errorinfo", -1);
  Tcl_IncrRefCount(key);
  Tcl_Obj* info = nullptr;
  Tcl_DictObjGet(nullptr, options, key, &info);
  Tcl_DecrRefCount(key);
  if (info == nullptr) {
    Tcl_DecrRefCount(options);
    return;
  }
  Tcl_IncrRefCount(info);
  int length = 0;
  char* text = Tcl_GetStringFromObj(info, &length);
  const std::string masked = MaskSecretOptions(static_cast<const char*>(text));
  // Resetting copies the trace to ::errorInfo once more: set the masked
  // text afterwards, when only this function and the options still hold
  // the interpreter's trace.
  Tcl_ResetResult(interp);
  Tcl_SetVar2(interp, "errorInfo", nullptr, masked.c_str(), TCL_GLOBAL_ONLY);
  qn_platform::WipeMemory(text, static_cast<size_t>(length));
  Tcl_DecrRefCount(options);
  Tcl_DecrRefCount(info);
}

// Tcl keeps the text of released values in its allocator's free blocks,
// and takes the most recently freed block of a size first: taking many
// blocks of each size up to the line's, wiping them and giving them back
// overwrites what a key line's words (a literal of a compiled catch or eval
// body among them) left there.
void WipeFreedTclText(size_t line_size) {
  constexpr int kBlocksPerSize = 512;
  std::vector<char*> blocks;
  blocks.reserve(kBlocksPerSize);
  // One request size inside each of the allocator's power-of-two block
  // sizes, from the smallest up to the first one past the line.
  for (size_t block = 32; block <= 2 * (line_size + 64); block *= 2) {
    const size_t request = block == 32 ? 8 : block * 3 / 4 - 16;
    for (int i = 0; i < kBlocksPerSize; ++i) {
      char* p = Tcl_Alloc(static_cast<unsigned int>(request));
      qn_platform::WipeMemory(p, request);
      blocks.push_back(p);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) Tcl_Free(*it);
    blocks.clear();
  }
}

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
  // The line is read in place and the candidates are built in one piece
  // each: the line may hold a key.
  const std::string_view line(line_text);
  if (line.empty() || cursor == 0 || cursor > line.size()) return;
  const bool at_end = cursor == line.size();
  if (!at_end) {
    char before = line[cursor - 1];
    if (before == ' ' || before == '[' || before == ']') return;
  }
  const std::string_view tail = line.substr(cursor);
  const std::string first = FirstWord(line);

  // Options at the end of the line.
  if (at_end && IsCommandWord(first) && line.size() > first.size()) {
    size_t sp = line.rfind(' ');
    size_t start = sp == std::string::npos ? 0 : sp + 1;
    const std::string last(line.substr(start));
    if (!last.empty() && last[0] == '-') {
      auto options = CollectCommandOptions(first, last);
      for (const auto& o : options) LineEditorAddCompletion(list, Joined({line.substr(0, start), o}));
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
            command = std::string(line.substr(j + 1, end - (j + 1)));
            opened = true;
            break;
          }
          --depth;
        }
      }
      if (!opened) command = first;
      if (!IsCommandWord(command)) return;
      auto options = CollectCommandOptions(command, std::string(line.substr(dash, cursor - dash)));
      for (const auto& o : options) LineEditorAddCompletion(list, Joined({line.substr(0, dash), o, tail}));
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
  const std::string token(line.substr(token_start, cursor - token_start));
  if (token.empty()) return;
  const std::string_view before = line.substr(0, token_start);

  bool files = false;
  std::string_view context;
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
  if (!files && !TrimView(context).empty()) files = true;

  if (!files) {
    auto names = CollectCommandNames(token, 50);
    if (names.empty()) return;
    const std::string_view suffix = at_end ? std::string_view() : tail;
    std::string prefix = CommonPrefix(names);
    if (prefix != token) LineEditorAddCompletion(list, Joined({before, prefix, suffix}));
    for (const auto& n : names) LineEditorAddCompletion(list, Joined({before, n, suffix}));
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
    return Joined({before, has_dir ? std::string_view(dir) : std::string_view(), name,
                   at_end ? std::string_view() : tail});
  };
  std::string prefix = CommonPrefix(entries);
  if (prefix != name_prefix) LineEditorAddCompletion(list, build(prefix));
  for (const auto& e : entries) LineEditorAddCompletion(list, build(e));
  *cands = {true, entries};
}

const char* HintShellLine(const char* line_text, int* color, int* bold, void* user_data) {
  auto* cands = static_cast<ShellCandidates*>(user_data);
  const std::string_view line(line_text);  // read in place: it may hold a key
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
  // No command name holds a blank: a line with one names none.
  if (line.find(' ') == std::string_view::npos) FormatNameHint(CollectCommandNames(std::string(line), 12));
  else FormatNameHint({});
  return g_hint;
}

bool ExecuteShellLine(Tcl_Interp* interp, const std::string& line) {
  const std::string first = FirstWord(line);
  const bool key_line = HasSecretOptions(line);
  if (IsCommandWord(first)) {
    // The handler reports its own result through the message log.
    const int code = EvalTclScript(line, false);
    if (key_line && code == TCL_ERROR) ForgetKeyLineError(interp);
    return code != TCL_ERROR;
  }
  Tcl_CmdInfo info;
  if (Tcl_GetCommandInfo(interp, first.c_str(), &info)) {
    const int code = Tcl_EvalEx(interp, line.c_str(), static_cast<int>(line.size()), 0);
    WriteLogLine(Tcl_GetStringResult(interp), 0, "");
    if (key_line && code == TCL_ERROR) ForgetKeyLineError(interp);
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
    // A line that holds a key keeps the process out of core files until its
    // copies here are wiped (at the end of each round).
    std::optional<qn_platform::KeyMaterialHold> hold;
    std::optional<std::string> read = LineEditorRead(prompt);
    if (!read) return status;
    std::string& raw = *read;
    std::string line = TrimText(raw);
    WipeAtExit wipe{&raw, &line};
    const bool key_line = HasSecretOptions(raw);
    if (key_line) hold.emplace();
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
      // A line holding a key is not kept in the history at all, nor here.
      if (!key_line) LineEditorAddHistory(raw);
      if (key_line) g_last_added.clear();
      else g_last_added = raw;
    }
    if (!RunInterruptibleLine(interp, line) && counted) status = 1;
    if (key_line) WipeFreedTclText(line.size());
  }
}
