/*
 * Keeps each word in two forms: the raw value, which evaluation and lookups use, and the shown
 * form, which Text() joins. Words after the command enter through Push, which also uses up the
 * blanks left pending by Gap(). SetCommand and Set rewrite a word in place and refresh both forms
 * together, so the logged line keeps matching what Eval runs.
 */
#include "ui/command_line.h"

#include <tcl.h>

#include "ui/interp.h"
#include "ui/tcl_word.h"

CommandLine CommandLine::FromWords(const std::vector<std::string>& words) {
  CommandLine line(words.empty() ? std::string() : words.front());
  // The constructor stores a first word even for an empty list, so none_ is what tells Eval to run
  // nothing.
  line.none_ = words.empty();
  for (size_t i = 1; i < words.size(); ++i) line.Word(words[i]);
  return line;
}

bool CommandLine::FromText(const std::string& text, CommandLine& out) {
  int argc = 0;
  const char** argv = nullptr;
  if (Tcl_SplitList(nullptr, text.c_str(), &argc, &argv) != TCL_OK) return false;
  std::vector<std::string> words(argv, argv + argc);
  // Tcl returns the pointers and strings in one block, so the words are copied before this single
  // free.
  Tcl_Free(reinterpret_cast<char*>(argv));
  out = FromWords(words);
  return true;
}

std::string CommandLine::Shown(const std::string& value, bool quoted) {
  return quoted ? QuotedTclWord(value) : BareTclWord(value);
}

CommandLine& CommandLine::Push(std::string value, bool quoted) {
  none_ = false;
  Entry e;
  // One Gap() before the word gives two blanks here: the pending one and the separator.
  e.before = pending_ + " ";
  pending_.clear();
  e.shown = Shown(value, quoted);
  e.value = std::move(value);
  e.quoted = quoted;
  words_.push_back(std::move(e));
  return *this;
}

CommandLine& CommandLine::SetCommand(std::string command) {
  words_.front().shown = BareTclWord(command);
  words_.front().value = std::move(command);
  return *this;
}

// The pointer refers into words_, so adding a word may invalidate it. In "program -mode svf",
// "-mode" yields "svf", while "svf" yields null because nothing follows it.
const std::string* CommandLine::Value(const std::string& option) const {
  for (size_t i = 1; i + 1 < words_.size(); ++i)
    if (words_[i].value == option) return &words_[i + 1].value;
  return nullptr;
}

CommandLine& CommandLine::Set(const std::string& option, std::string value) {
  for (size_t i = 1; i + 1 < words_.size(); ++i)
    if (words_[i].value == option) {
      Entry& e = words_[i + 1];
      e.shown = Shown(value, e.quoted);
      e.value = std::move(value);
      return *this;
    }
  return Add(option, std::move(value));
}

bool CommandLine::Has(const std::string& option) const {
  for (size_t i = 1; i < words_.size(); ++i)
    if (words_[i].value == option) return true;
  return false;
}

std::vector<std::string> CommandLine::words() const {
  std::vector<std::string> out;
  out.reserve(words_.size());
  for (const Entry& e : words_) out.push_back(e.value);
  return out;
}

std::string CommandLine::Text() const {
  std::string text;
  for (const Entry& e : words_) text += e.before + e.shown;
  return text + pending_;
}

int CommandLine::Eval(Tcl_Interp* interp) const {
  if (none_) return TCL_OK;
  if (!interp) interp = GetThreadInterp();
  std::vector<Tcl_Obj*> objs;
  objs.reserve(words_.size());
  for (const Entry& e : words_) {
    Tcl_Obj* obj = Tcl_NewStringObj(e.value.data(), static_cast<int>(e.value.size()));
    // New objects start with no references; holding one keeps each word alive until the evaluation
    // returns.
    Tcl_IncrRefCount(obj);
    objs.push_back(obj);
  }
  const int rc = Tcl_EvalObjv(interp, static_cast<int>(objs.size()), objs.data(), 0);
  for (Tcl_Obj* obj : objs) Tcl_DecrRefCount(obj);
  return rc;
}
