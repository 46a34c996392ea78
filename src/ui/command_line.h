// A nested command line as a list of words.  Every road that evaluates
// another command (download's bit_to_vec and program lines, the register
// reads' "program -mode svf", the flash roads' program_spi ...) builds it
// here and evaluates the words as words: whatever characters a value
// holds, it stays one word and Tcl substitutes nothing in it.
//
//   CommandLine line("program");
//   line.Add("-mode", "svf").Add("-spd", speed);
//   if (cable != 0) line.Add("-cable", cable);
//   if (line.Eval(interp) != TCL_OK) ...
//   line.Text()   // "program -mode svf -spd 4", for logs
#pragma once

#include <string>
#include <vector>

#include "ui/tcl_word.h"

struct Tcl_Interp;

class CommandLine {
 public:
  explicit CommandLine(std::string command) {
    Entry e;
    e.shown = BareTclWord(command);
    e.value = std::move(command);
    words_.push_back(std::move(e));
  }
  // A line of words already split (the first the command; none: a line
  // that evaluates to nothing, TCL_OK).
  static CommandLine FromWords(const std::vector<std::string>& words);
  // A line read back from its text: the words as Tcl reads a list (quotes,
  // braces and backslashes undone, nothing substituted).  False, `out`
  // untouched, for a text that is no list (an open quote or brace).
  static bool FromText(const std::string& text, CommandLine& out);

  // One word: a switch, or a value on its own.
  CommandLine& Word(std::string word) { return Push(std::move(word), false); }
  // An option and its value: two words.
  CommandLine& Add(std::string option, std::string value) {
    Push(std::move(option), false);
    return Push(std::move(value), false);
  }
  CommandLine& Add(std::string option, const char* value) { return Add(std::move(option), std::string(value)); }
  CommandLine& Add(std::string option, long long value) { return Add(std::move(option), std::to_string(value)); }
  CommandLine& Add(std::string option, int value) { return Add(std::move(option), static_cast<long long>(value)); }
  CommandLine& Add(std::string option, unsigned value) { return Add(std::move(option), static_cast<long long>(value)); }
  // The same, the value shown in double quotes in Text() (QuotedTclWord):
  // a file name.
  CommandLine& AddQuoted(std::string option, std::string value) {
    Push(std::move(option), false);
    return Push(std::move(value), true);
  }
  // One more blank in Text() before the next word (or at the end); the
  // words are the same.
  CommandLine& Gap() {
    pending_ += ' ';
    return *this;
  }

  // The command word (the first).
  const std::string& command() const { return words_.front().value; }
  // The same words under another command.
  CommandLine& SetCommand(std::string command);
  // The value word after the first `option` (from the second word on), or
  // null.
  const std::string* Value(const std::string& option) const;
  // Sets the value after the first `option`, or adds the option at the end.
  CommandLine& Set(const std::string& option, std::string value);
  bool Has(const std::string& option) const;

  std::vector<std::string> words() const;
  // The words joined by blanks, each written as Tcl reads it back as that
  // one word (a plain word as it stands, a quoted value in double quotes
  // when it can be): the line as logs and shown lines give it.
  std::string Text() const;
  // Evaluates the words as one command in `interp` (the calling thread's
  // interpreter when null); the Tcl code.
  int Eval(Tcl_Interp* interp) const;

 private:
  struct Entry {
    std::string value;
    std::string before;  // the blanks before it in Text()
    std::string shown;   // its form in Text()
    bool quoted = false;
  };
  CommandLine& Push(std::string value, bool quoted);
  static std::string Shown(const std::string& value, bool quoted);

  std::vector<Entry> words_;
  std::string pending_;  // blanks of Gap() not yet before a word
  bool none_ = false;    // FromWords of no words
};

// "program -mode svf -spd <speed> -cable <cable>": the nested play of the
// engine's pin stream.
inline CommandLine ProgramSvfLine(int speed, int cable) {
  CommandLine line("program");
  line.Add("-mode", "svf").Add("-spd", speed).Add("-cable", cable);
  return line;
}
