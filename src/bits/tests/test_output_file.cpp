// OutputFile: the temporary file, its permissions and the rename onto the
// target.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "bits/output_file.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives 0 when stat fails, a value no expectation here asks for, so a missing file fails the
// permission checks instead of passing them.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// The one temporary file beside the target, empty path when there is none.
fs::path TempBeside(const fs::path& dir) {
  // Takes the first match the directory listing yields, which is unambiguous because the tests
  // hold one output open at a time.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".part") != std::string::npos) return e.path();
  return {};
}

TEST(OutputFile, PrivateFileIsOwnerOnlyFromTheTemporaryFileOn) {
  qn_test::TempDir dir;
  const fs::path target = dir / "k.txt";
  // A target that exists with wider permissions is replaced by a private file.
  qn_test::WriteFile(target, "old\n");
  fs::permissions(target, fs::perms(0644));
  // With a zero umask the mode bits asked for at creation show up unmasked, so 0600 and 0666 can
  // be compared exactly.
  const mode_t old_mask = ::umask(0);
  {
    OutputFile out;
    ASSERT_TRUE(out.OpenPrivate(target.string()));
    const fs::path temp = TempBeside(dir.path());
    ASSERT_FALSE(temp.empty());
    // Checked before a byte is written, since the secret must not pass through a file that others
    // can read.
    EXPECT_EQ(Mode(temp), 0600u);
    std::fputs("secret\n", out.Stream());
    ASSERT_TRUE(out.Commit());
  }
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_EQ(qn_test::ReadFile(target), "secret\n");
  {
    // Plain outputs keep the usual permissions (umask 0 here: 0666).
    OutputFile out;
    ASSERT_TRUE(out.Open((dir / "e.bin").string()));
    // The private output was committed in the block above, so its temporary name is gone and this
    // finds the one of e.bin.
    EXPECT_EQ(Mode(TempBeside(dir.path())), 0666u);
    ASSERT_TRUE(out.Commit());
  }
  ::umask(old_mask);
  EXPECT_EQ(Mode(dir / "e.bin"), 0666u);
}

TEST(OutputFile, RefusesTheInputAndLeavesNothingWithoutCommit) {
  qn_test::TempDir dir;
  const fs::path in = dir / "in.bin";
  qn_test::WriteFile(in, "data");
  OutputFile out;
  EXPECT_FALSE(out.OpenPrivate(in.string(), in.string()));
  EXPECT_EQ(qn_test::ReadFile(in), "data");
  {
    // Goes out of scope without Commit, which must remove the temporary file and leave the target
    // name unused.
    OutputFile dropped;
    ASSERT_TRUE(dropped.OpenPrivate((dir / "k.txt").string(), in.string()));
    std::fputs("partial", dropped.Stream());
  }
  EXPECT_FALSE(fs::exists(dir / "k.txt"));
  EXPECT_TRUE(TempBeside(dir.path()).empty());
}

TEST(OutputFile, AnOutputNamingAnInputIsTheSameFileHoweverItIsWritten) {
  qn_test::TempDir dir;
  const fs::path in = dir / "k.kexp";
  qn_test::WriteFile(in, "key\n");
  fs::create_symlink(in, dir / "soft.svf");
  fs::create_hard_link(in, dir / "hard.svf");
  fs::create_directory(dir / "sub");
  // The link points back at its own parent folder, so up/k.kexp reaches the key through a linked
  // directory.
  fs::create_directory_symlink(dir.path(), dir / "up");
  const std::string i = in.string();
  const struct {
    std::string output;
    bool same;
  } cases[] = {
      {i, true},
      {(dir / "sub" / ".." / "k.kexp").string(), true},
      {(dir / "soft.svf").string(), true},
      {(dir / "hard.svf").string(), true},
      {(dir / "up" / "k.kexp").string(), true},
      {(dir / "k.svf").string(), false},
      {(dir / "sub").string(), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSameFile(c.output, i), c.same) << c.output;
    // The input stands last, behind an empty name and a file that does not exist, so the whole
    // list has to be searched and an empty output must not match the empty entry.
    EXPECT_EQ(OutputNamesInput(c.output, {std::string(), (dir / "other").string(), i}), c.same) << c.output;
    OutputFile out;
    if (c.same) EXPECT_FALSE(out.Open(c.output, i)) << c.output;
  }
  // Two names of a file that does not exist yet.
  EXPECT_TRUE(IsSameFile((dir / "new.svf").string(), (dir / "sub" / ".." / "new.svf").string()));
  EXPECT_FALSE(IsSameFile((dir / "new.svf").string(), (dir / "new2.svf").string()));
  // The refused opens above must have left the input's contents alone, through its links too.
  EXPECT_EQ(qn_test::ReadFile(in), "key\n");
}

}  // namespace
