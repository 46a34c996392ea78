// The argument check every command of the table inherits from the
// dispatcher: an unknown option, a value option with nothing after it or
// with another option after it is refused with USR-8011 before the handler
// runs (no start line), the command's help follows and the result is
// TCL_ERROR; -h prints the help and succeeds without running the handler.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "log/log.h"
#include "test_support.h"
#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;

void Capture(const char* text, int, const char*) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.push_back(text);
}

std::vector<std::string> Take() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> out;
  out.swap(g_lines);
  return out;
}

class SweepEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("ZR_ROOT", qn_test::StageDir().string().c_str(), 1);
    InitRootDir("qn_commands_prompt");
    RegisterMessageCatalogue();
    RegisterCommandTable();
    registerGuiParamCommands();
    SetLogHook(Capture);
  }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new SweepEnvironment);

// The value options of a usage (the first occurrence deciding) and whether
// the help option -h is in it.
std::vector<std::string> ValueOptions(const std::string& usage) {
  std::vector<std::string> words;
  std::istringstream in(usage);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i][0] != '-') continue;
    const bool value = i + 1 < words.size() && words[i + 1][0] == '<';
    if (seen.insert(words[i]).second && value) out.push_back(words[i]);
    if (value) ++i;
  }
  return out;
}

TEST(CommandLayerSweep, EveryCommandRefusesBadOptionsBeforeItsHandler) {
  size_t cases = 0;
  for (const std::string& name : GetAllCommandNames()) {
    struct Case {
      std::vector<std::string> words;
      std::string message;
    };
    std::vector<Case> refused = {{{name, "-no_such_option"}, "USR-8011 ERROR: " + name + ": invalid option -no_such_option."}};
    for (const std::string& option : ValueOptions(GetCommandUsage(name))) {
      const std::string empty = "USR-8011 ERROR: " + name + ": invalid option " + option + ", param is empty.";
      refused.push_back({{name, option}, empty});
      refused.push_back({{name, option, "-no_such_option"}, empty});
    }
    for (const Case& c : refused) {
      SCOPED_TRACE(c.words.size() > 1 ? name + " " + c.words[1] : name);
      ++cases;
      Take();
      EXPECT_EQ(EvalTclWords(c.words), TCL_ERROR);
      const auto lines = Take();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], c.message);
      for (const std::string& l : lines) EXPECT_NE(l.rfind("RUN-1002", 0), 0u) << "the handler ran: " << l;
      EXPECT_EQ(GetThreadInterpResult(), c.message.substr(c.message.find(": ") + 2)) << "the result is the refusal";
      // The help follows the refusal: the command's name leads its first line.
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[1].rfind(name, 0), 0u) << lines[1];
    }
    // Help, asked anywhere among the words, even as a value.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{name, "-h"}, std::vector<std::string>{name, "-help"},
          std::vector<std::string>{name, "-no_such_option", "-h"}}) {
      ++cases;
      Take();
      EXPECT_EQ(EvalTclWords(words), TCL_OK) << name;
      const auto lines = Take();
      ASSERT_EQ(lines.size(), 2u) << name;
      EXPECT_EQ(lines[0].rfind(name, 0), 0u) << lines[0];
    }
  }
  std::printf("[sweep] %zu commands, %zu refusals and help requests\n", GetAllCommandNames().size(), cases);
}

}  // namespace
