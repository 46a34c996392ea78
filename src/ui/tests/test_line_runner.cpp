// The runner of nested lines: the stop check first (a stopped line is not
// evaluated and leaves no trace), then the log line, then the message
// filters, which hold only while the line runs, whatever it returns.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "log/log.h"
#include "ui/line_runner.h"
#include "ui/message.h"

namespace {

std::vector<std::string> g_shown;
void Shown(const char*, int, const char* tag) { g_shown.emplace_back(tag); }

bool g_stop = false;
bool Stop() { return g_stop; }

// "say ok|fail": reports RUN-1002 and PRG-1000, then returns as asked.
int Say(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  ++*static_cast<int*>(data);
  ReportMessage(MSG_RUN, 1002, "say");
  ReportMessage(MSG_PRG, 1000, "said");
  return objc > 1 && std::string(Tcl_GetString(objv[1])) == "fail" ? TCL_ERROR : TCL_OK;
}

class LineRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MessageCount(MSG_PRG) == 0) RegisterMessageCatalogue();
    interp_ = Tcl_CreateInterp();
    Tcl_CreateObjCommand(interp_, "say", Say, &calls_, nullptr);
    SetLogHook(Shown);
    SetLogVerbosity(4);
    ClearLogQueue();
  }
  void TearDown() override {
    SetLogHook(nullptr);
    SetLogVerbosity(0);
    ClearLogQueue();
    Tcl_DeleteInterp(interp_);
  }
  std::vector<std::string> Logged() {
    std::vector<std::string> out;
    for (const auto& r : SnapshotLogQueue()) out.push_back(r.module + ": " + r.text);
    return out;
  }
  Tcl_Interp* interp_ = nullptr;
  int calls_ = 0;
};

TEST_F(LineRunnerTest, StopLogAndFiltersStandAroundEachLine) {
  const auto plain = [](Tcl_Interp* ip) { return LineRunner(ip); };
  const auto logged = [](Tcl_Interp* ip) { return LineRunner(ip).Logged("Download"); };
  const auto run_hidden = [](Tcl_Interp* ip) { return LineRunner(ip).Hiding(MSG_RUN, 0); };
  const auto both_hidden = [](Tcl_Interp* ip) { return LineRunner(ip).Hiding(MSG_RUN, 0).Hiding(MSG_PRG, 0); };
  const auto stoppable = [](Tcl_Interp* ip) { return LineRunner(ip).Logged("Download").StoppedBy(&Stop); };
  using Make = LineRunner (*)(Tcl_Interp*);
  const struct {
    const char* name;
    Make make;
    const char* word;
    bool stop;
    int rc;
    int calls;
    std::vector<std::string> shown;
    std::vector<std::string> log;
  } cases[] = {
      {"plain", plain, "ok", false, TCL_OK, 1, {"RUN-1002", "PRG-1000"}, {}},
      {"logged", logged, "ok", false, TCL_OK, 1, {"RUN-1002", "PRG-1000"}, {"Download: evaluate: say ok"}},
      {"RUN hidden", run_hidden, "ok", false, TCL_OK, 1, {"PRG-1000"}, {}},
      {"RUN hidden, failing", run_hidden, "fail", false, TCL_ERROR, 1, {"PRG-1000"}, {}},
      {"both hidden", both_hidden, "ok", false, TCL_OK, 1, {}, {}},
      {"stop check passes", stoppable, "ok", false, TCL_OK, 1, {"RUN-1002", "PRG-1000"}, {"Download: evaluate: say ok"}},
      {"stopped", stoppable, "ok", true, TCL_ERROR, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_shown.clear();
    ClearLogQueue();
    calls_ = 0;
    g_stop = c.stop;
    CommandLine line("say");
    line.Word(c.word);
    EXPECT_EQ(c.make(interp_).Eval(line), c.rc);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(g_shown, c.shown);
    EXPECT_EQ(Logged(), c.log);
    // The filters went with the line.
    g_shown.clear();
    ReportMessage(MSG_RUN, 1002, "after");
    ReportMessage(MSG_PRG, 1000, "after");
    EXPECT_EQ(g_shown, (std::vector<std::string>{"RUN-1002", "PRG-1000"}));
  }
  g_stop = false;
}

// Words made as Tcl objects (a key among them): filtered like a line, and
// never written to the log, whatever the runner was told.
TEST_F(LineRunnerTest, ObjectWordsAreFilteredAndNeverLogged) {
  Tcl_Obj* words[] = {Tcl_NewStringObj("say", -1), Tcl_NewStringObj("0123456789ABCDEF", -1)};
  for (Tcl_Obj* o : words) Tcl_IncrRefCount(o);
  g_shown.clear();
  EXPECT_EQ(LineRunner(interp_).Logged("Download").Hiding(MSG_RUN, 3).EvalObjects(2, words), TCL_OK);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(g_shown, std::vector<std::string>{"PRG-1000"});
  EXPECT_EQ(Logged(), std::vector<std::string>{});
  g_stop = true;
  EXPECT_EQ(LineRunner(interp_).StoppedBy(&Stop).EvalObjects(2, words), TCL_ERROR);
  EXPECT_EQ(calls_, 1);
  g_stop = false;
  for (Tcl_Obj* o : words) Tcl_DecrRefCount(o);
}

}  // namespace
