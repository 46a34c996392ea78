// The one way the roads evaluate a nested command line (a CommandLine):
// what stands around each evaluation is said once, where the runner is
// made, and the same for every line it runs.
//
//   LineRunner run(interp);
//   run.Logged("Download").Hiding(MSG_RUN, 0).StoppedBy(&Ending);
//   if (!run(line)) return TCL_ERROR;
//
// For each line, in this order:
//   1. the stop check, when one is given: when it says stop, the line is
//      not evaluated and not logged, and counts as failed (what the check
//      itself reports is the check's);
//   2. the diagnostic log line "evaluate: <line text>" at level 4 under
//      the module given to Logged;
//   3. the message filters of Hiding, set in the order given
//      (SetMessageFilter), and cleared again (ClearMessageFilter) when the
//      line returns;
//   4. the evaluation of the words in the runner's interpreter (the calling
//      thread's when none).
#pragma once

#include <cstdint>

#include "ui/command_line.h"
#include "ui/message.h"

struct Tcl_Interp;
struct Tcl_Obj;

class LineRunner {
 public:
  using StopCheck = bool (*)();

  explicit LineRunner(Tcl_Interp* interp = nullptr) : interp_(interp) {}

  // Each line logged as "evaluate: <line>" at level 4 under `module`.
  LineRunner& Logged(const char* module) {
    log_module_ = module;
    return *this;
  }
  // The messages of `module` above `level` hidden while each line runs
  // (two modules at most; a third replaces the second).
  LineRunner& Hiding(MsgModule module, int32_t level) {
    const int at = hidden_ < kMaxHidden ? hidden_++ : kMaxHidden - 1;
    hide_[at] = {module, level};
    return *this;
  }
  // No line is evaluated once `stopped` returns true.
  LineRunner& StoppedBy(StopCheck stopped) {
    stopped_ = stopped;
    return *this;
  }

  // The Tcl code of the line (TCL_ERROR, the line not evaluated, when
  // stopped).
  int Eval(const CommandLine& line) const;
  // The line succeeded (TCL_OK).
  bool operator()(const CommandLine& line) const;
  // Words already made as Tcl objects, a secret among them that the caller
  // wipes afterwards: the same as Eval, but never logged, so that no text of
  // the words is written anywhere.
  int EvalObjects(int objc, Tcl_Obj* const objv[]) const;

 private:
  // The stop check, then the filters around `eval`.
  template <typename Fn>
  int Around(const Fn& eval) const;

  static constexpr int kMaxHidden = 2;
  struct Hidden {
    MsgModule module;
    int32_t level;
  };
  Tcl_Interp* interp_;
  const char* log_module_ = nullptr;
  StopCheck stopped_ = nullptr;
  Hidden hide_[kMaxHidden] = {};
  int hidden_ = 0;
};

// The commonest runner: the line in `interp` (the calling thread's when
// null) with every RUN message hidden; the Tcl code.
int EvalWithRunHidden(const CommandLine& line, Tcl_Interp* interp = nullptr);
