/*
 * Runs a command line, or words already made as Tcl objects, with the runner's message filters in
 * force. Eval and EvalObjects both test the stop check first, then hand the actual evaluation to
 * Around as a callable.
 */
#include "ui/line_runner.h"

#include <tcl.h>

#include "log/log.h"
#include "ui/interp.h"

template <typename Fn>
int LineRunner::Around(const Fn& eval) const {
  // Filters are process-wide, so other threads' messages of these modules are held back too.
  for (int i = 0; i < hidden_; ++i) SetMessageFilter(hide_[i].module, hide_[i].level);
  struct Clear {
    const LineRunner& run;
    ~Clear() {
      for (int i = run.hidden_; i-- > 0;) ClearMessageFilter(run.hide_[i].module);
    }
  } clear{*this};
  // The result is computed before clear's destructor lifts the filters, last one first.
  return eval();
}

int LineRunner::Eval(const CommandLine& line) const {
  if (stopped_ && stopped_()) return TCL_ERROR;
  if (log_module_) LogPrintf(4, log_module_, "evaluate: %s", line.Text().c_str());
  return Around([&] { return line.Eval(interp_); });
}

int LineRunner::EvalObjects(int objc, Tcl_Obj* const objv[]) const {
  if (stopped_ && stopped_()) return TCL_ERROR;
  Tcl_Interp* interp = interp_ ? interp_ : GetThreadInterp();
  return Around([&] { return Tcl_EvalObjv(interp, objc, objv, 0); });
}

bool LineRunner::operator()(const CommandLine& line) const { return Eval(line) == TCL_OK; }

int EvalWithRunHidden(const CommandLine& line, Tcl_Interp* interp) {
  return LineRunner(interp).Hiding(MSG_RUN, 0).Eval(line);
}
