// Per-thread interpreters, the script history and the command layer's
// shutdown.
#include "ui/interp.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "log/log.h"
#include "ui/cmd_registry.h"
#include "ui/product.h"

extern "C" int Sqlite3_Init(Tcl_Interp* interp);

namespace {

constexpr const char* kModule = "Commands";

using ThreadId = uint32_t;

// Set once Tcl is finalised: no interpreter may be touched afterwards.
std::atomic<bool> g_tcl_finalized{false};

struct InterpMap {
  std::shared_mutex lock;
  std::unordered_map<ThreadId, TclInterp*> map{8};
  bool shut_down = false;
  InterpMap() { map.max_load_factor(1.0f); }
};

// Both live for the whole process: thread-exit cleanups and the exit
// routine may run after static destructors.
InterpMap& Interps() {
  static InterpMap* interps = new InterpMap;
  return *interps;
}

struct History {
  std::mutex lock;
  std::vector<std::string> scripts;
};

History& ScriptHistory() {
  static History* history = new History;
  return *history;
}

ThreadId CurrentThreadId() { return static_cast<ThreadId>(::syscall(SYS_gettid)); }

void InitTclLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
}

void DeleteRecord(TclInterp* record) {
  record->rtcounter.current_timer.reset();
  record->rtcounter.stack.clear();
  if (record->interp && !g_tcl_finalized) {
    if (IsDebugLogEnabled()) LogPrintf(4, kModule, "delete tcl_interp[%p]", static_cast<void*>(record->interp));
    Tcl_DeleteInterp(record->interp);
    record->interp = nullptr;
  }
  delete record;
}

// Deletes the thread's interpreter on that thread when it ends (also for
// threads that were not started through boost or std::thread).
struct ThreadExitCleanup {
  bool armed = false;
  ~ThreadExitCleanup() {
    if (!armed) return;
    ReleaseThreadInterp();
    // A worker thread that used Tcl gives back Tcl's data of the thread; the
    // main thread's is released by Tcl_Finalize in the exit routine.
    if (::getpid() != static_cast<pid_t>(::syscall(SYS_gettid)) && !g_tcl_finalized) Tcl_FinalizeThread();
  }
};

void ArmThreadExitCleanup() {
  static thread_local ThreadExitCleanup cleanup;
  cleanup.armed = true;
}

TclInterp* CreateThreadInterp() {
  InterpMap& interps = Interps();
  const ThreadId id = CurrentThreadId();
  {
    std::shared_lock<std::shared_mutex> guard(interps.lock);
    auto found = interps.map.find(id);
    if (found != interps.map.end()) return found->second;
  }

  // Only this thread creates its own record, so the interpreter is set up
  // outside the lock (Tcl_Init reads Tcl's script library) and inserted after.
  InitTclLibrary();
  auto* record = new TclInterp;
  record->interp = Tcl_CreateInterp();
  if (IsDebugLogEnabled()) LogPrintf(4, kModule, "new tcl_interp[%p]", static_cast<void*>(record->interp));
  const std::string pkg_path = GetRootDir() + "lib";
  const std::string library = GetLibDir() + "tcl8.6";
  Tcl_SetVar2(record->interp, "tcl_pkgPath", nullptr, pkg_path.c_str(), TCL_GLOBAL_ONLY);
  Tcl_SetVar2(record->interp, "tcl_library", nullptr, library.c_str(), TCL_GLOBAL_ONLY);
  Tcl_Init(record->interp);  // the interpreter holds every command even when this fails
  {
    std::unique_lock<std::shared_mutex> guard(interps.lock);
    interps.map.emplace(id, record);
  }
  LogPrintf(4, kModule, "thread[%zu] create tcl_interlp", static_cast<size_t>(id));
  ArmThreadExitCleanup();
  return record;
}

TclInterp* GetThreadRecord() {
  InterpMap& interps = Interps();
  const ThreadId id = CurrentThreadId();
  {
    std::shared_lock<std::shared_mutex> guard(interps.lock);
    auto found = interps.map.find(id);
    if (found != interps.map.end()) return found->second;
  }
  TclInterp* record = CreateThreadInterp();
  InstallCommands(record->interp);
  return record;
}

}  // namespace

Tcl_Interp* GetThreadInterp() { return GetThreadRecord()->interp; }

RtCounter& GetThreadRtCounter() { return GetThreadRecord()->rtcounter; }

namespace {

constexpr int kErrorInfoTraceFlags = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;

// ::errorInfo quotes the command lines that failed: key values in them are
// masked as in the log, whenever the variable is set.
char* MaskErrorInfo(ClientData, Tcl_Interp* interp, const char*, const char*, int flags) {
  if (flags & TCL_INTERP_DESTROYED) return nullptr;
  if (flags & TCL_TRACE_UNSETS) {
    // Unsetting removed the trace: put it back for the next error.
    if (flags & TCL_TRACE_DESTROYED)
      Tcl_TraceVar2(interp, "errorInfo", nullptr, kErrorInfoTraceFlags, MaskErrorInfo, nullptr);
    return nullptr;
  }
  const char* text = Tcl_GetVar2(interp, "errorInfo", nullptr, TCL_GLOBAL_ONLY);
  if (text && HasSecretOptions(text))
    Tcl_SetVar2(interp, "errorInfo", nullptr, MaskSecretOptions(text).c_str(), TCL_GLOBAL_ONLY);
  return nullptr;
}

}  // namespace

int InstallCommands(Tcl_Interp* interp) {
  if (interp == nullptr) return 1;
  Tcl_TraceVar2(interp, "errorInfo", nullptr, kErrorInfoTraceFlags, MaskErrorInfo, nullptr);
  for (const auto& entry : GetCmdRegistry()._cmd_summary) {
    Tcl_CreateObjCommand(interp, entry.first.c_str(), DispatchCommand, entry.second.get(), nullptr);
  }
  Sqlite3_Init(interp);
  return 0;
}

void ReleaseThreadInterp() {
  InterpMap& interps = Interps();
  const ThreadId id = CurrentThreadId();
  std::unique_lock<std::shared_mutex> guard(interps.lock);
  auto found = interps.map.find(id);
  if (found == interps.map.end()) return;
  if (IsDebugLogEnabled()) LogPrintf(4, kModule, "thread[%zu] cleanup tcl_interlp", static_cast<size_t>(id));
  TclInterp* record = found->second;
  interps.map.erase(found);
  guard.unlock();
  DeleteRecord(record);  // outside the lock: deletion may run Tcl code
}

size_t GetThreadInterpCount() {
  InterpMap& interps = Interps();
  std::shared_lock<std::shared_mutex> guard(interps.lock);
  return interps.map.size();
}

void ShutdownCommandLayer() {
  // Interpreters go before the registry whose records they point to, and
  // each on its own thread: a Tcl interpreter must not be deleted by
  // another thread.
  ReleaseThreadInterp();
  InterpMap& interps = Interps();
  std::unique_lock<std::shared_mutex> guard(interps.lock);
  if (interps.shut_down) return;
  if (!interps.map.empty()) {
    // Threads still running keep their interpreters (and the commands they
    // dispatch to); their own thread-exit cleanup deletes them.
    for (const auto& entry : interps.map) {
      if (IsDebugLogEnabled()) LogPrintf(4, kModule, "exit_delete thread[%zu] tcl_interlp", static_cast<size_t>(entry.first));
    }
    return;
  }
  interps.shut_down = true;
  ReleaseCommandRegistry();
  g_tcl_finalized = true;
  Tcl_Finalize();
}

int EvalTclScript(const std::string& script, bool record) {
  Tcl_Interp* interp = GetThreadInterp();
  int rc = Tcl_EvalEx(interp, script.c_str(), static_cast<int>(script.size()), 0);
  if (record) RecordScriptHistory(script);
  return rc;
}

void RecordScriptHistory(const std::string& script) {
  // A line that carries a key is kept with the key masked.
  const bool key_line = HasSecretOptions(script);
  const std::string masked = key_line ? MaskSecretOptions(script) : std::string();
  const std::string& entry = key_line ? masked : script;
  History& history = ScriptHistory();
  std::lock_guard<std::mutex> guard(history.lock);
  if (history.scripts.empty() || history.scripts.back() != entry) history.scripts.push_back(entry);
}

int EvalTclWords(const std::vector<std::string>& words) {
  Tcl_Interp* interp = GetThreadInterp();
  if (words.empty()) return TCL_OK;
  std::vector<Tcl_Obj*> objs;
  objs.reserve(words.size());
  for (const std::string& w : words) {
    Tcl_Obj* obj = Tcl_NewStringObj(w.data(), static_cast<int>(w.size()));
    Tcl_IncrRefCount(obj);
    objs.push_back(obj);
  }
  int rc = Tcl_EvalObjv(interp, static_cast<int>(objs.size()), objs.data(), 0);
  for (Tcl_Obj* obj : objs) Tcl_DecrRefCount(obj);
  return rc;
}

std::vector<std::string> GetScriptHistory() {
  History& history = ScriptHistory();
  std::lock_guard<std::mutex> guard(history.lock);
  return history.scripts;
}

std::string GetThreadInterpResult() { return Tcl_GetStringResult(GetThreadInterp()); }
