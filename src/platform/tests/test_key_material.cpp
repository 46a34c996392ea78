// KeyMaterialHold: no core file while a key is held, the process's own
// settings back afterwards; the wiping allocator and texts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/key_material.h"
#include "test_support.h"

namespace {

rlim_t CoreLimit() {
  rlimit r{};
  getrlimit(RLIMIT_CORE, &r);
  return r.rlim_cur;
}

int Dumpable() { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0); }

TEST(KeyMaterialHold, CoreFilesOffWhileHeldAndBackAfterwards) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &before), 0);
  // A soft limit the test chose, so that "put back" is seen.
  rlimit some = before;
  some.rlim_cur = before.rlim_max == RLIM_INFINITY ? 4096 : before.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &some), 0);
  ASSERT_EQ(Dumpable(), 1);
  {
    const qn_platform::KeyMaterialHold outer;
    EXPECT_TRUE(qn_platform::KeyMaterialHeld());
    EXPECT_EQ(CoreLimit(), 0u);
    EXPECT_EQ(Dumpable(), 0);
    {
      // Nested, and from another thread: still off, still off after it.
      std::thread([] { const qn_platform::KeyMaterialHold inner; }).join();
      const qn_platform::KeyMaterialHold inner;
      EXPECT_EQ(Dumpable(), 0);
    }
    EXPECT_EQ(CoreLimit(), 0u);
    EXPECT_EQ(Dumpable(), 0);
  }
  EXPECT_FALSE(qn_platform::KeyMaterialHeld());
  EXPECT_EQ(CoreLimit(), some.rlim_cur);
  EXPECT_EQ(Dumpable(), 1);
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &before), 0);
}

// A child that aborts while it holds a key writes no core; the same child
// without a hold does (where this system writes cores at all).
TEST(KeyMaterialHold, AbortWhileHeldDumpsNoCore) {
  qn_test::TempDir dir;
  auto crash = [&](bool hold) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(90);
      rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      if (setrlimit(RLIMIT_CORE, &unlimited) != 0) {
        rlimit r{};
        getrlimit(RLIMIT_CORE, &r);
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_CORE, &r);
      }
      signal(SIGABRT, SIG_DFL);
      std::optional<qn_platform::KeyMaterialHold> held;
      if (hold) held.emplace();
      abort();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    return WIFSIGNALED(status) && WCOREDUMP(status);
  };
  EXPECT_FALSE(crash(true));
  if (!crash(false)) GTEST_SKIP() << "this system writes no core files";
}

TEST(KeyMaterial, WipedTextsAreEmptyAndZeroed) {
  std::string text = "00112233445566778899aabbccddeeff";
  const char* data = text.data();
  const size_t capacity = text.capacity();
  qn_platform::WipeText(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.capacity(), capacity);
  EXPECT_EQ(std::string(data, capacity), std::string(capacity, '\0'));

  qn_platform::SecretText secret = "00112233445566778899aabbccddeeff";
  for (int i = 0; i < 100; ++i) secret += 'k';  // grows through several buffers
  qn_platform::WipeSecret(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(std::string(secret.data(), secret.capacity()), std::string(secret.capacity(), '\0'));
}

}  // namespace
