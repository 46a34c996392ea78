// The texts a failing command gives as its Tcl result: while a keeper
// lives, the last error, the last printed critical warning and the last
// printed warning that this thread reports (an error held back by a filter
// counts too).
//
//   FailureTextKeeper kept;
//   if (handler(...) == TCL_ERROR) ... kept.last_error() ...
//
// Keepers nest; each sees the messages of its own lifetime.
#pragma once

#include <string>

class FailureTextKeeper {
 public:
  FailureTextKeeper();
  ~FailureTextKeeper();
  FailureTextKeeper(const FailureTextKeeper&) = delete;
  FailureTextKeeper& operator=(const FailureTextKeeper&) = delete;

  // "PRG-8002 ERROR: Cannot open file a.bit"; empty when none was reported.
  const std::string& last_error() const { return last_error_; }
  const std::string& last_critical() const { return last_critical_; }
  const std::string& last_warning() const { return last_warning_; }
  // Every text of an error reported in this keeper's lifetime is in here
  // (a nested command's result is one of them).
  bool Reported(const std::string& text_after_id) const;

  // Called by ReportMessage.
  void NoteError(const char* text);
  void NoteCritical(const char* text) { last_critical_ = text; }
  void NoteWarning(const char* text) { last_warning_ = text; }

 private:
  std::string last_error_;
  std::string last_critical_;
  std::string last_warning_;
  std::string all_;  // every error's text after its id, each closed by '\n'
};

// "PRG-8002 ERROR: Cannot open file a.bit" -> "Cannot open file a.bit" (the
// text after the id and severity word of an error or warning; the whole
// text when it has none).
std::string MessageTextAfterId(const std::string& message);
