// The job-owner check on small scratch trees (a clean one, then one fault
// at a time) and on this source tree.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "test_support.h"

namespace {

using Files = std::map<std::string, std::string>;

// Windows that show what their jobs send; the owners reach the worker and
// the progress values; tests and comments may name anything.
Files CleanTree() {
  // Just src/download/w.cpp counts as a window source here, which is why the passing run reports
  // 1. Its lines come close to a forbidden use without making one: the worker is named in a slot's
  // name, a comment and a string, progressBar() is declared, and wait.progressBar() is a member
  // call, not the free function that the fault cases use.
  return {
      {"src/gui/download_thread.cpp", "void DownloadThread::run() { busy_ = true; }\n"},
      {"src/gui/download_job.cpp", "DownloadThread::instance()->setDelay(2000);\n"},
      {"src/gui/progress_poll.cpp", "progressBar().Reset();\nsetProgressValue(SharedProgress(), 0);\n"},
      {"src/download/w.cpp",
       "job_->start(line, gui::ProgressKind::PlayBar);\n"
       "connect(job_, &gui::DownloadJob::sigProgress, bar_, &QProgressBar::setValue);\n"
       "void W::ReceiveResultFromDownloadThread(int, QString) {}\n"
       "QProgressBar* progressBar() const { return bar_; }\n"
       "wait.progressBar()->value();\n"
       "// the worker (DownloadThread) and progressBar().Reset() stay with the job\n"
       "/* SharedProgress() is read by the job */\n"
       "log(\"DownloadThread\");\n"},
      {"src/download/tests/test_w.cpp", "DownloadThread::instance()->setDelay(9);\nprogressBar().Start(5);\n"},
      {"src/config/svf/player.cpp", "progressBar().Step();\n"},
  };
}

qn_test::RunResult Check(const Files& files) {
  // The folder lives until this function returns, and RunProgram waits for the script to end, so
  // the tree stays in place for the whole run.
  qn_test::TempDir dir;
  for (const auto& [path, text] : files) {
    std::filesystem::create_directories((dir.path() / path).parent_path());
    qn_test::WriteFile(dir.path() / path, text);
  }
  return qn_test::RunProgram(
      "/bin/bash", {(qn_test::SourceDir() / "scripts" / "check_job_owner.sh").string(), dir.path().string()});
}

TEST(CheckJobOwner, CleanTreePasses) {
  const qn_test::RunResult r = Check(CleanTree());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "check_job_owner: 1 window sources: no window reaches the worker or a progress value\n");
}

TEST(CheckJobOwner, EachFaultFailsWithItsLine) {
  const std::string worker = "reaches the download worker: a window hands its line to a gui::DownloadJob\n";
  const std::string bar =
      "uses the players' bar: the job resets and reads it and sends the percentage (gui::DownloadJob, "
      "gui::CableJob::reportProgress)\n";
  const std::string shared =
      "uses the shared progress value: the job resets and reads it and sends the percentage (gui::DownloadJob, "
      "gui::CableJob::reportProgress)\n";
  // The number in a message is the line of the use within text. In e.cpp the use follows "int x;"
  // and gives 2; r.cpp opens with a comment over two lines, and its call on the second must also
  // be reported as 2, so the line breaks inside a comment have to count even though its words do
  // not.
  struct Case {
    const char* file;
    const char* text;
    std::string message;
  } cases[] = {
      {"src/download/e.cpp", "int x;\n  gui::DownloadThread::instance()->setDelay(2000);\n",
       "check_job_owner: src/download/e.cpp:2: " + worker},
      {"src/gui/g.h", "bool b = DownloadThread::instance()->busy(); // the worker\n",
       "check_job_owner: src/gui/g.h:1: " + worker},
      {"src/download/q.cpp", "  progressBar().Reset();\n", "check_job_owner: src/download/q.cpp:1: " + bar},
      {"src/download/chain/p.cpp", "v = ::progressBar().percent.load();\n",
       "check_job_owner: src/download/chain/p.cpp:1: " + bar},
      {"src/download/m.cpp", "  progressBar().enabled = false;\n", "check_job_owner: src/download/m.cpp:1: " + bar},
      {"src/download/d.cpp", "setProgressValue(SharedProgress(), 0);\n",
       "check_job_owner: src/download/d.cpp:1: " + shared},
      {"src/download/r.cpp", "/* a\n b */ int v = getProgressValue(value);\n",
       "check_job_owner: src/download/r.cpp:2: " + shared},
  };
  for (const Case& c : cases) {
    Files files = CleanTree();
    // The names in the table are new to the clean tree, so this adds one file to a fresh copy and
    // the summary stays at 1 problem.
    files[c.file] = c.text;
    const qn_test::RunResult r = Check(files);
    EXPECT_EQ(r.exit_code, 1) << c.file;
    EXPECT_EQ(r.err, c.message + "check_job_owner: 1 problem(s)\n") << c.file;
  }
}

TEST(CheckJobOwner, ThisSourceTreePasses) {
  const qn_test::RunResult r = qn_test::RunProgram(
      "/bin/bash", {(qn_test::SourceDir() / "scripts" / "check_job_owner.sh").string(), qn_test::SourceDir().string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The number of window sources changes with the tree, so only a fixed part of the summary is
  // looked for.
  EXPECT_NE(r.out.find("no window reaches the worker"), std::string::npos) << r.out;
}

}  // namespace
