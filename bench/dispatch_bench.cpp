// Cost of one dispatched command: argument checking alone, a full dispatch
// (start, finish and memory lines, timer) with the log going nowhere, and a
// help lookup in a small help database.
//
//   dispatch_bench [count]     (default 20000)
#include <sqlite3.h>
#include <tcl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "log/log.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"

namespace {

// Does no work, so the dispatch figures hold only the cost of the layers around the handler.
int NoopCmd(Tcl_Interp*, int, Tcl_Obj* const[]) { return TCL_OK; }

constexpr const char* kUsage =
    "-h -help -v -d -mode <string> -s -spd <integer> -bit <string> -bas <string> -bit2 <string> -bin <string> "
    "-svf <string> -vec <string> -output <string> -wait <integer> -cable <integer> -chip <string> -golden_lock "
    "-total_dev <integer> -cur_dev <integer> -bypass <string> -host_name <string>";

// Gives the mean over all calls, with the loop and the std::function call included: 20000 calls in
// 0.1 s come out as 5000 ns. The count must be above zero, since it is the divisor.
double NsPerCall(int count, const std::function<void()>& body) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) body();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / count;
}

// Installed as the log hook, it drops each line, so no output cost enters the timings.
void Discard(const char*, int, const char*) {}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  // A count that is not a positive number would give no measurement.
  if (count <= 0) count = 1;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "qn_dispatch_bench";
  std::filesystem::create_directories(root / "arch");
  setenv("ZR_ROOT", root.string().c_str(), 1);
  InitRootDir(argv[0]);
  RegisterMessageCatalogue();
  SetLogHook(Discard);
  RegisterCommand("bench_cmd", 0, kUsage, "", NoopCmd);

  {
    sqlite3* db = nullptr;
    const std::string path = (root / "arch" / "system.db").string();
    // A database left by an earlier run would make "create table" fail, and sqlite3_exec stops at
    // the first statement that fails.
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &db);
    // The row carries the name under which the command was registered above.
    sqlite3_exec(db,
                 "create table command_help (id integer primary key, name text, options text, help text);"
                 "insert into command_help values (1, 'bench_cmd', '-bit <string>', 'Benchmark command.');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  Tcl_Interp* interp = GetThreadInterp();
  const std::vector<std::string> words = {"bench_cmd", "-mode", "jtag", "-spd", "5", "-bit", "a.bit", "-cable", "0",
                                          "-golden_lock", "-host_name", "localhost"};
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    // A new Tcl object starts with a reference count of zero. The reference taken here keeps each
    // word alive through all the repeated calls; the loop near the end gives it back.
    Tcl_Obj* o = Tcl_NewStringObj(w.c_str(), -1);
    Tcl_IncrRefCount(o);
    objv.push_back(o);
  }
  // The result is dereferenced at once, which relies on the registration above having been done.
  const CmdInfo& info = *FindCommand("bench_cmd");
  const int objc = static_cast<int>(objv.size());

  std::printf("%-44s %10.1f ns/call\n", "ValidateArguments (12 words)",
              NsPerCall(count, [&] { ValidateArguments(objc, objv.data(), info); }));
  // The words are ready-made objects, so this figure has no script parsing in it.
  std::printf("%-44s %10.1f ns/call\n", "Tcl_EvalObjv -> DispatchCommand -> handler",
              NsPerCall(count, [&] { Tcl_EvalObjv(interp, objc, objv.data(), 0); }));
  std::printf("%-44s %10.1f ns/call\n", "EvalTclScript of the same line",
              NsPerCall(count, [&] {
                // The same twelve words as text: the gap to the figure before shows what going
                // through a script string adds.
                EvalTclScript("bench_cmd -mode jtag -spd 5 -bit a.bit -cable 0 -golden_lock -host_name localhost",
                              false);
              }));
  // A tenth of the calls, but at least one, so that NsPerCall never divides by zero: 20000 gives
  // 2000, and 5 gives 1.
  const int help_count = count / 10 > 0 ? count / 10 : 1;
  std::printf("%-44s %10.1f ns/call\n", "help request (database opened per call)",
              NsPerCall(help_count, [&] { ShowCommandHelp(info, 0); }));

  // The word references go back before the command layer is shut down, and the folder with the
  // database is removed last.
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  ShutdownCommandLayer();
  std::filesystem::remove_all(root);
  return 0;
}
