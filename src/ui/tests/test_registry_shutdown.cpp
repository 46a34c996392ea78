// Shutting the command layer down: interpreters are deleted on their own
// threads and before the registry their commands point to; Tcl is
// finalised last.  One process-wide sequence, hence its own program.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <tcl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

int NoopCmd(Tcl_Interp*, int, Tcl_Obj* const[]) { return TCL_OK; }

long ThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

std::atomic<long> g_deleted_on{0};
std::atomic<int> g_deletions{0};

void OnDelete(ClientData, Tcl_Interp*) {
  g_deleted_on = ThreadId();
  ++g_deletions;
}

TEST(Shutdown, InterpretersGoOnTheirOwnThreadsBeforeTheRegistry) {
  RegisterMessageCatalogue();
  RegisterCommand("t_cmd", 0, "-h -help", "", NoopCmd);

  Tcl_CallWhenDeleted(GetThreadInterp(), OnDelete, nullptr);
  const long main_id = ThreadId();

  std::atomic<bool> ready{false}, release{false};
  std::atomic<long> worker_id{0};
  std::thread worker([&] {
    worker_id = ThreadId();
    Tcl_CallWhenDeleted(GetThreadInterp(), OnDelete, nullptr);
    ready = true;
    while (!release) std::this_thread::yield();
    EXPECT_EQ(EvalTclScript("t_cmd", false), TCL_OK) << "the worker's commands still work after shutdown began";
  });
  while (!ready) std::this_thread::yield();
  ASSERT_EQ(GetThreadInterpCount(), 2u);

  // The worker still runs: only the calling thread's interpreter goes, and
  // the registry stays for the worker's commands.
  ShutdownCommandLayer();
  EXPECT_EQ(g_deletions, 1);
  EXPECT_EQ(g_deleted_on, main_id);
  EXPECT_EQ(GetThreadInterpCount(), 1u);
  EXPECT_EQ(GetAllCommandNames().size(), 1u);

  release = true;
  worker.join();
  EXPECT_EQ(g_deletions, 2);
  EXPECT_EQ(g_deleted_on, worker_id.load()) << "deleted by the worker itself when it ended";
  EXPECT_EQ(GetThreadInterpCount(), 0u);

  // Nothing left: the registry is released and Tcl finalised.
  ShutdownCommandLayer();
  EXPECT_TRUE(GetAllCommandNames().empty());
  EXPECT_EQ(FindCommand("t_cmd"), nullptr);
}

}  // namespace
