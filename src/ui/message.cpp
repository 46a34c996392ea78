/*
 * Turns a module, an id and printf arguments into one line of text, and decides whether it is
 * printed, held back by a filter or suppressed as a repeat. Records must be registered before they
 * are reported: ReportMessage looks the record up and judges filter and repeat count under one
 * process-wide lock, then formats and writes with the lock released. Filters and the repeat count
 * are shared by all threads, while keepers and the mute depth belong to the reporting thread, so a
 * keeper receives only errors of its own thread.
 */
#include "ui/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"
#include "ui/failure_text.h"

namespace {

// Must match the MsgModule numbers: a module indexes kPrefixes and the per-module arrays of
// MessageState directly, once ValidModule has accepted it.
constexpr int kModuleCount = 16;
constexpr int32_t kDefaultFilterLevel = Message::MSG_LEVEL_INFO;
constexpr int32_t kRepeatLimit = 10;

constexpr const char* kPrefixes[kModuleCount] = {"",     "USR-", "HDL-", "RUN-", "SYN-", "PHY-",
                                                 "OPT-", "TMR-", "BIT-", "PRG-", "KIT-", "PWR-",
                                                 "GUI-", "ARC-", "UTL-", "PRJ-"};

const char* SeverityWord(int32_t severity) {
  switch (severity) {
    case Message::MSG_LEVEL_ERROR: return " ERROR: ";
    case Message::MSG_LEVEL_CRITICAL_WARNING: return " CRITICAL-WARNING: ";
    case Message::MSG_LEVEL_WARNING: return " WARNING: ";
    case Message::MSG_LEVEL_INFO: return " : ";
    case Message::MSG_LEVEL_VERBOSE: return " VERBOSE: ";
    default: return "";
  }
}

bool ValidModule(MsgModule m) { return m >= 0 && m < kModuleCount; }

// Prefix in the MSG-8002/MSG-8003 lines: a single blank for module 0.
const char* NoticePrefix(MsgModule m) { return m == MSG_NONE ? " " : kPrefixes[m]; }

using RecordPtr = std::shared_ptr<const MsgInfo>;

// All message state under one lock: the catalogue tables (written at
// start-up and exit), the filter table and the repeat state (changed from
// every thread that reports or runs a handler).  Records are shared so that
// a report in flight keeps its record even if the catalogue is released.
struct MessageState {
  std::mutex mutex;
  std::map<int32_t, RecordPtr> tables[kModuleCount];
  bool has_filter[kModuleCount] = {};
  int32_t filter_level[kModuleCount] = {};
  // Prefix and number of the last message that passed its filter, such as "PRG-8002"; module 0
  // messages share the empty key whatever their id.
  std::string last_key;
  int32_t repeat_count = 0;
};

// The keepers alive on this thread, innermost last.
thread_local std::vector<ErrorMessageKeeper*> t_error_keepers;
thread_local std::vector<FailureTextKeeper*> t_failure_keepers;
// A depth rather than a flag, so that the end of an inner guard leaves the outer one in force.
thread_local int t_mute_depth = 0;

MessageState& State() {
  // Never destroyed: reports from exit handlers and late threads stay safe.
  static MessageState* s = new MessageState;
  return *s;
}

void WriteNotice(const char* text, const char* tag) { WriteLogLine(text, Message::MSG_LEVEL_ERROR, tag); }

// printf-style formatting into a stack buffer; only a long text takes the
// heap.  Output is cut at kMessageTextMax characters.
class FormattedText {
 public:
  // The first pass both formats and measures. It works on a copy because vsnprintf uses up the
  // list, and a text that does not fit needs ap unread for the second pass.
  FormattedText(const char* format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(stack_, sizeof stack_, format, copy);
    va_end(copy);
    // A formatting failure gives an empty text instead of an undefined buffer.
    if (n < 0) {
      stack_[0] = '\0';
      text_ = stack_;
      return;
    }
    if (static_cast<size_t>(n) < sizeof stack_) {
      text_ = stack_;
      return;
    }
    // The extra byte holds the terminating null: an output of 500000 characters gets a buffer of
    // 300000 and is cut to 299999.
    size_t len = static_cast<size_t>(n) > kMessageTextMax ? kMessageTextMax : static_cast<size_t>(n);
    heap_.resize(len + 1);
    std::vsnprintf(heap_.data(), heap_.size(), format, ap);
    text_ = heap_.data();
  }
  const char* c_str() const { return text_; }

 private:
  char stack_[4096];
  std::vector<char> heap_;
  const char* text_ = nullptr;
};

}  // namespace

const char* GetModulePrefix(MsgModule module) { return ValidModule(module) ? kPrefixes[module] : ""; }

// The first registration of a key wins: a later one leaves the record unchanged and writes the
// MSG-8002 line, after the lock is released. Null texts are stored as empty strings.
void RegisterMessage(MsgModule module, int32_t id, Message::Msg_Level severity, const char* format,
                     const char* cause, const char* advice) {
  if (!ValidModule(module)) return;
  MessageState& st = State();
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    auto& table = st.tables[module];
    if (table.find(id) == table.end()) {
      auto rec = std::make_shared<MsgInfo>();
      rec->severity = severity;
      rec->format = format ? format : "";
      rec->cause = cause ? cause : "";
      rec->advice = advice ? advice : "";
      table.emplace(id, std::move(rec));
      return;
    }
  }
  char line[128];
  std::snprintf(line, sizeof line, "MSG-8002 ERROR: The message %s%d had been registered.", NoticePrefix(module),
                static_cast<int>(id));
  WriteNotice(line, "MSG-8002");
}

void ReportMessage(MsgModule module, int32_t id, ...) {
  // Comes before the module test, so a muted thread does not write the MSG-8003 lines either.
  if (t_mute_depth > 0) return;
  if (!ValidModule(module)) {
    char line[128];
    std::snprintf(line, sizeof line, "MSG-8003 ERROR: The message id UNKNOW-%d have not been registered.",
                  static_cast<int>(id));
    WriteNotice(line, "MSG-8003");
    return;
  }

  MessageState& st = State();
  RecordPtr rec;
  char key[40];
  char number[24];
  bool show = true;
  bool notice = false;
  bool filtered = false;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    auto it = st.tables[module].find(id);
    // Taking a shared reference under the lock lets the record be used below after the lock is
    // gone.
    if (it != st.tables[module].end()) rec = it->second;
    if (rec) {
      // A message passes when its severity is not above the level. At the default 4, INFO (4)
      // passes and VERBOSE (5) does not; level 0 holds back everything from ERROR (1) upwards.
      int32_t level = st.has_filter[module] ? st.filter_level[module] : kDefaultFilterLevel;
      if (rec->severity > level) {
        // Filtered: nothing written, repeat state untouched; an error is
        // still given to this thread's keepers.
        filtered = true;
        // Without a keeper on this thread nobody would receive the text, so return before the cost
        // of formatting.
        if (rec->severity != Message::MSG_LEVEL_ERROR || (t_error_keepers.empty() && t_failure_keepers.empty()))
          return;
      }

      if (module == MSG_NONE) {
        number[0] = '\0';
      } else {
        std::snprintf(number, sizeof number, "%04d", static_cast<int>(id));
      }
      std::snprintf(key, sizeof key, "%s%s", kPrefixes[module], number);

      if (filtered) {
        // The repeat state counts printed messages only.
      } else if (st.last_key != key) {
        st.last_key = key;
        st.repeat_count = 0;
      } else {
        // Only errors and warnings count as repeats; an INFO message keeps its count at 0 and is
        // never suppressed.
        if (rec->severity == Message::MSG_LEVEL_ERROR || rec->severity == Message::MSG_LEVEL_CRITICAL_WARNING ||
            rec->severity == Message::MSG_LEVEL_WARNING) {
          ++st.repeat_count;
        }
        // The first report sets the count to 0, so reports 1 to 10 are printed with counts 0 to 9.
        // The 11th reaches 10 and prints the notice in its place, and later ones print nothing
        // until another key comes in or the state is reset.
        if (st.repeat_count == kRepeatLimit) {
          notice = true;
          show = false;
        } else if (st.repeat_count > kRepeatLimit) {
          show = false;
        }
      }
    }
  }
  // Also reached for any id after ReleaseMessages. The key is not built yet, so the raw id is
  // printed: id 12 of MSG_PRG appears as PRG-12, not PRG-0012.
  if (!rec) {
    char line[128];
    std::snprintf(line, sizeof line, "MSG-8003 ERROR: The message id %s%d have not been registered.",
                  NoticePrefix(module), static_cast<int>(id));
    WriteNotice(line, "MSG-8003");
    return;
  }

  // prefix + number + severity word + the record's format, then printf.
  const char* word = SeverityWord(rec->severity);
  // The pieces are joined into one format string, for example "PRG-" + "8002" + " ERROR: " +
  // "Cannot open file %s". Prefixes and severity words must hold no percent sign, or they would
  // consume the caller's arguments.
  size_t prefix_len = std::strlen(kPrefixes[module]);
  size_t number_len = std::strlen(number);
  size_t word_len = std::strlen(word);
  size_t total = prefix_len + number_len + word_len + rec->format.size();
  char fmt_stack[512];
  std::string fmt_heap;
  char* fmt = fmt_stack;
  if (total + 1 > sizeof fmt_stack) {
    fmt_heap.resize(total + 1);
    fmt = fmt_heap.data();
  }
  char* p = fmt;
  std::memcpy(p, kPrefixes[module], prefix_len);
  p += prefix_len;
  std::memcpy(p, number, number_len);
  p += number_len;
  std::memcpy(p, word, word_len);
  p += word_len;
  std::memcpy(p, rec->format.data(), rec->format.size());
  p[rec->format.size()] = '\0';

  va_list ap;
  va_start(ap, id);
  FormattedText text(fmt, ap);
  va_end(ap);

  // Keepers get errors even when these are filtered or suppressed as repeats. The lists are
  // thread-local, so no lock is needed here.
  if (rec->severity == Message::MSG_LEVEL_ERROR) {
    for (ErrorMessageKeeper* keeper : t_error_keepers) keeper->Keep(text.c_str());
    for (FailureTextKeeper* keeper : t_failure_keepers) keeper->NoteError(text.c_str());
  }
  // From here on a filtered message has no effect: critical warnings and warnings reach the
  // keepers only when their filter lets them pass.
  if (filtered) return;
  if (rec->severity == Message::MSG_LEVEL_CRITICAL_WARNING)
    for (FailureTextKeeper* keeper : t_failure_keepers) keeper->NoteCritical(text.c_str());
  if (rec->severity == Message::MSG_LEVEL_WARNING)
    for (FailureTextKeeper* keeper : t_failure_keepers) keeper->NoteWarning(text.c_str());
  if (notice) {
    char line[96];
    std::snprintf(line, sizeof line, "%s Similar messages will be suppressed.", key);
    WriteLogLine(line, 0, "");
  }
  if (show) WriteLogLine(text.c_str(), rec->severity, key);
  // Does not depend on show: repeats suppressed above still go to the warning log.
  if (rec->severity < Message::MSG_LEVEL_INFO) WriteWarningLog(text.c_str());
}

ErrorMessageKeeper::ErrorMessageKeeper() { t_error_keepers.push_back(this); }

// Searches from the innermost end, where the keeper normally is, but removes the right entry even
// if keepers end in another order. Without the removal, later reports would call a destroyed
// object.
ErrorMessageKeeper::~ErrorMessageKeeper() {
  for (size_t i = t_error_keepers.size(); i-- > 0;) {
    if (t_error_keepers[i] == this) {
      t_error_keepers.erase(t_error_keepers.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

FailureTextKeeper::FailureTextKeeper() { t_failure_keepers.push_back(this); }

FailureTextKeeper::~FailureTextKeeper() {
  for (size_t i = t_failure_keepers.size(); i-- > 0;) {
    if (t_failure_keepers[i] == this) {
      t_failure_keepers.erase(t_failure_keepers.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

// Stores the full line as the last error and appends its text without the id to all_, one entry
// per newline, which is the form Reported searches.
void FailureTextKeeper::NoteError(const char* text) {
  last_error_ = text;
  // Bounded: a command that reports errors by the million keeps the last ones.
  if (all_.size() > (1u << 20)) all_.clear();
  all_ += MessageTextAfterId(last_error_);
  all_ += '\n';
}

// Matches from the start of a line to its end: with "file a.bit" stored, "a.bit" is found but
// rejected because no newline stands before it. Errors dropped by the size limit in NoteError are
// no longer found.
bool FailureTextKeeper::Reported(const std::string& text_after_id) const {
  if (text_after_id.empty()) return false;
  const std::string line = text_after_id + '\n';
  size_t at = all_.find(line);
  while (at != std::string::npos) {
    if (at == 0 || all_[at - 1] == '\n') return true;
    at = all_.find(line, at + 1);
  }
  return false;
}

// "PRG-8002 ERROR: Cannot open file a.bit" gives "Cannot open file a.bit". The words are tried in
// this order, not by position, and a message with none of them comes back whole.
std::string MessageTextAfterId(const std::string& message) {
  for (const char* word : {" ERROR: ", " CRITICAL-WARNING: ", " WARNING: "}) {
    const size_t at = message.find(word);
    if (at != std::string::npos) return message.substr(at + std::strlen(word));
  }
  return message;
}

// Keeps the earliest errors: once kKeptMax texts are held, further ones are dropped.
void ErrorMessageKeeper::Keep(const char* text) {
  if (errors_.size() < kKeptMax) errors_.emplace_back(text);
}

void SetMessageFilter(MsgModule module, int32_t level) {
  if (!ValidModule(module)) return;
  MessageState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.has_filter[module] = true;
  st.filter_level[module] = level;
}

// Returns the module to the default level; a filter that was set before the last SetMessageFilter
// is not restored.
void ClearMessageFilter(MsgModule module) {
  if (!ValidModule(module)) return;
  MessageState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.has_filter[module] = false;
  st.filter_level[module] = 0;
}

void ResetMessageRepeat() {
  MessageState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.last_key.clear();
  st.repeat_count = 0;
}

// Empties the catalogue only; filters and repeat state stay as they are.
void ReleaseMessages() {
  MessageState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  for (auto& table : st.tables) table.clear();
}

// A null out makes this a plain test for existence. The record is copied, so the result stays
// valid after ReleaseMessages.
bool LookupMessage(MsgModule module, int32_t id, MsgInfo* out) {
  if (!ValidModule(module)) return false;
  MessageState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  auto it = st.tables[module].find(id);
  if (it == st.tables[module].end()) return false;
  if (out) *out = *it->second;
  return true;
}

size_t MessageCount(MsgModule module) {
  if (!ValidModule(module)) return 0;
  MessageState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  return st.tables[module].size();
}

bool OpenLogFileReported(const std::string& name) {
  std::vector<std::string> failed;
  bool ok = OpenLogFile(name, &failed);
  // Reported only after OpenLogFile has returned; USR-8003 must be registered by then, or the
  // MSG-8003 line is written instead.
  for (const std::string& f : failed) ReportMessage(MSG_USR, 8003, f.c_str());
  return ok;
}

MessageMuteGuard::MessageMuteGuard() { ++t_mute_depth; }
MessageMuteGuard::~MessageMuteGuard() { --t_mute_depth; }
