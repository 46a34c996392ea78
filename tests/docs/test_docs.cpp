// The user documentation against the program it describes: the README's
// table of commands is the command table (one row per command, in its order,
// with the first sentence of the command's help), and every marked example
// of README.md and docs/ prints what the text says it prints.
//
// QN_UPDATE_DOCS=1 writes the table into README.md instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "test_support.h"
#include "ui/cmd_registry.h"

namespace {

const std::filesystem::path kSource = QN_SOURCE_DIR;
// CommandTable writes both markers back around the new table, so a regenerated README can be found
// and replaced again.
constexpr const char* kBegin = "<!-- command table: begin (generated from the command table by tests/docs) -->";
constexpr const char* kEnd = "<!-- command table: end -->";

// The first sentence of each command's help text (the lines after its
// "options:" line, up to the first ". " or the paragraph's end).
std::map<std::string, std::string> HelpSentences() {
  // If the file cannot be opened, the loop reads nothing and the map is empty, which the test
  // reports as missing help for each command.
  std::ifstream in(kSource / "src/ui/help/commands_help.txt");
  std::map<std::string, std::string> out;
  std::string line, name, text;
  bool in_text = false;
  // Stores the entry collected so far. It runs at each new header and once after the loop, since
  // no header follows the last entry; the empty name covers the lines before the first header.
  auto finish = [&] {
    if (name.empty()) return;
    // For "Opens a file. Then reads it." stop is 12, and stop + 1 characters keep the full stop:
    // "Opens a file."
    const size_t stop = text.find(". ");
    std::string s = stop == std::string::npos ? text : text.substr(0, stop + 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out[name] = s;
  };
  while (std::getline(in, line)) {
    // A header such as "[name]" needs at least one character between the brackets, so "[]" is not
    // taken as one.
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      finish();
      name = line.substr(1, line.size() - 2);
      text.clear();
      in_text = false;
    } else if (line.rfind("options:", 0) == 0) {
      in_text = true;
    } else if (in_text && !line.empty() && line.rfind("Required:", 0) != 0 && line[0] != '#') {
      // Once the sentence is complete, further lines of the paragraph are skipped. A full stop at
      // the end of a line has no blank after it yet, so it is tested separately; otherwise the
      // next line would be joined on.
      if (text.find(". ") != std::string::npos || (!text.empty() && text.back() == '.')) continue;
      text += (text.empty() ? "" : " ") + line;
    } else if (in_text) {
      // A blank line, a "Required:" line or a '#' line closes the paragraph, and later text is
      // ignored until another "options:" line.
      in_text = false;
    }
  }
  finish();
  return out;
}

std::string EscapeCell(std::string s) {
  std::string out;
  // A bare '|' would end the table cell, so "a|b" is written as "a\|b".
  for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

std::string CommandTable() {
  const std::map<std::string, std::string> help = HelpSentences();
  std::ostringstream t;
  t << kBegin << "\n\n| command | what it does |\n|---|---|\n";
  // Rows follow the order of the registry, not the sorted order of the help map.
  for (const std::string& name : GetAllCommandNames()) {
    const auto it = help.find(name);
    t << "| `" << name << "` | " << (it == help.end() ? std::string("(no help text)") : EscapeCell(it->second))
      << " |\n";
  }
  t << "\n" << kEnd;
  return t.str();
}

TEST(Docs, TheReadmeListsEveryCommandOfTheCommandTable) {
  // The names below come from the registry, so registration has to run first.
  RegisterCommandTable();
  const std::vector<std::string>& names = GetAllCommandNames();
  // With no names the loops below would check nothing and pass.
  ASSERT_FALSE(names.empty());
  const std::map<std::string, std::string> help = HelpSentences();
  for (const std::string& name : names) EXPECT_TRUE(help.count(name)) << name << " has no help text";
  const std::string table = CommandTable();
  const std::filesystem::path readme = kSource / "README.md";
  std::string text = qn_test::ReadFile(readme);
  const size_t begin = text.find(kBegin);
  const size_t end = text.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << "README.md has no command table marker";
  ASSERT_NE(end, std::string::npos);
  // The slice runs from the start of the first marker to the end of the second, the same extent
  // that CommandTable produces, so it can be compared or replaced as a whole.
  const std::string now = text.substr(begin, end + std::string(kEnd).size() - begin);
  // Only the exact value "1" rewrites the README; the test then returns without comparing, though
  // help texts found missing above still fail it.
  if (const char* update = std::getenv("QN_UPDATE_DOCS"); update && std::string(update) == "1") {
    text.replace(begin, now.size(), table);
    qn_test::WriteFile(readme, text);
    return;
  }
  EXPECT_EQ(now, table) << "README.md's command table differs from the command table; "
                           "QN_UPDATE_DOCS=1 tests/test_docs --gtest_filter=Docs.TheReadme* writes it";
  // The backquotes and bars make the whole cell match, so a name that is merely the beginning of
  // another command's name is not enough.
  for (const std::string& name : names) EXPECT_NE(now.find("| `" + name + "` |"), std::string::npos) << name;
}

// The runner itself: an example passes only when it prints what its text
// says, in that order, with the status it names.
TEST(Docs, TheExampleRunnerFailsAnExampleThatPrintsSomethingElse) {
  if (!std::filesystem::exists(qn_test::StageBin("qn_commands_prompt"))) GTEST_SKIP() << "programs not built";
  struct Case {
    const char* what;
    std::string block;
    bool passes;
    const char* says;  // a part of the runner's report
  };
  const Case cases[] = {
      {"the printed line", "$ echo hello world\nhello", true, "every example printed what the text says"},
      {"a line it does not print", "$ echo hello world\ngoodbye", false, "no line with: goodbye"},
      {"lines out of order", "$ printf 'a\\nb\\n'\nb\na", false, "no line with: a"},
      {"a failing command", "$ false", false, "exit status 1, the text says 0"},
      {"a failure the text names", "$ false\n(exit status 1)", true, "every example printed"},
      {"console lines", "$ qn_commands_prompt\nqn > expr 6*7\n42", true, "every example printed"},
      // A text no banner line can hold by chance (its build and run times
      // are digits).
      {"console output that differs", "$ qn_commands_prompt\nqn > expr 6*7\nforty-two", false,
       "no line with: forty-two"},
      {"the port stands for a free one", "$ echo 5555\n5555", true, "every example printed"},
  };
  qn_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path md = dir / "x.md";
    // The second block has no marker and would fail with status 1 if it were run, so the passing
    // cases also prove that unmarked blocks are left alone.
    qn_test::WriteFile(md, "Text.\n\n<!-- example -->\n```\n" + c.block + "\n```\n\nAn unmarked block is not run:\n\n```\n$ false\n```\n");
    qn_test::RunOptions opts;
    opts.cwd = dir.path();
    // Working directory and TMPDIR both point into the test's own directory, which keeps files
    // made by the examples out of the source tree.
    opts.env["TMPDIR"] = dir.path().string();
    const auto r = qn_test::RunProgram(
        "/bin/bash",
        {(kSource / "tests/docs/run_examples.sh").string(), qn_test::StageBin("qn_commands_prompt").parent_path().string(),
         md.string()},
        opts);
    // A failing example must give exactly 1, so a runner that breaks with another status is not
    // mistaken for one that found a difference.
    EXPECT_EQ(r.exit_code, c.passes ? 0 : 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out << r.err;
  }
}

TEST(Docs, EveryMarkedExamplePrintsWhatTheTextSays) {
  if (!std::filesystem::exists(qn_test::StageBin("probehost")) ||
      !std::filesystem::exists(qn_test::StageBin("qn_commands_prompt")))
    GTEST_SKIP() << "programs not built";
  std::vector<std::string> args = {(kSource / "tests/docs/run_examples.sh").string(),
                                   qn_test::StageBin("probehost").parent_path().string(),
                                   (kSource / "README.md").string()};
  // Only files directly in docs/ are taken, not those in subdirectories, and their order is
  // unspecified.
  for (const auto& e : std::filesystem::directory_iterator(kSource / "docs"))
    if (e.path().extension() == ".md") args.push_back(e.path().string());
  qn_test::TempDir dir;
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.env["TMPDIR"] = dir.path().string();
  // One run covers the README and all the docs files, hence the limit of four minutes.
  opts.timeout_ms = 240000;
  const auto r = qn_test::RunProgram("/bin/bash", args, opts);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The closing sentence is required besides status 0, so a runner that stops early without an
  // error does not pass.
  EXPECT_NE(r.out.find("every example printed what the text says"), std::string::npos) << r.out << r.err;
}

}  // namespace
