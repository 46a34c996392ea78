// Nested command lines as word lists: every value reaches the command as
// the one word it was given, whatever it holds, and the line's text (for
// logs) reads back as the same words.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "ui/command_line.h"

namespace {

class NestedLine : public ::testing::Test {
 protected:
  void SetUp() override {
    interp_ = Tcl_CreateInterp();
    Tcl_CreateObjCommand(interp_, "words", Record, &seen_, nullptr);
  }
  void TearDown() override { Tcl_DeleteInterp(interp_); }
  static int Record(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    auto* seen = static_cast<std::vector<std::string>*>(data);
    seen->clear();
    for (int i = 0; i < objc; ++i) seen->push_back(Tcl_GetString(objv[i]));
    return TCL_OK;
  }
  bool VariableSet(const char* name) { return Tcl_GetVar(interp_, name, TCL_GLOBAL_ONLY) != nullptr; }
  Tcl_Interp* interp_ = nullptr;
  std::vector<std::string> seen_;
};

TEST_F(NestedLine, EveryValueIsOneWordAndNothingIsSubstituted) {
  const char* values[] = {"x.bit",          "C:/work dir/x.bit", "t[set hit 1]$x.bit", "a\"b.bit", "back\\slash",
                          "{open.bit",      "close}.bit",        "semi;colon; set hit 1", "line\nbreak", "",
                          "$env(HOME)",     "-spd",              "{*}{a b}",           "#comment"};
  for (const char* v : values) {
    CommandLine line("words");
    line.AddQuoted("-bit", v).Word("-p").Gap().Add("-chip", v).Add("-spd", 4);
    const std::vector<std::string> expected = {"words", "-bit", v, "-p", "-chip", v, "-spd", "4"};
    EXPECT_EQ(line.words(), expected) << v;
    seen_.clear();
    ASSERT_EQ(line.Eval(interp_), TCL_OK) << v;
    EXPECT_EQ(seen_, expected) << v;
    // The text shown in logs is the same words when Tcl reads it.
    seen_.clear();
    ASSERT_EQ(Tcl_Eval(interp_, line.Text().c_str()), TCL_OK) << line.Text();
    EXPECT_EQ(seen_, expected) << line.Text();
    EXPECT_FALSE(VariableSet("hit")) << v;
  }
  // Plain values keep their text, files their double quotes, a gap its blank.
  EXPECT_EQ(ProgramSvfLine(4, 0).Text(), "program -mode svf -spd 4 -cable 0");
  CommandLine gen("bit_to_vec");
  gen.Gap().Add("-chip", "tr6").AddQuoted("-bit", "x.bit").Word("-s").Gap();
  EXPECT_EQ(gen.Text(), "bit_to_vec  -chip tr6 -bit \"x.bit\" -s ");
  gen.Add("-spd", 6);
  EXPECT_EQ(gen.Text(), "bit_to_vec  -chip tr6 -bit \"x.bit\" -s  -spd 6");
}

TEST_F(NestedLine, EditsAreMadeOnWordsNotOnText) {
  // A player line whose values hold the command's own name and options.
  CommandLine player("program");
  player.Add("-cable", 0).Add("-output", "program -mode x.out").Word("-s");
  CommandLine spi = player;
  spi.SetCommand("program_spi").Add("-spd", 6).Add("-chip", "a b");
  EXPECT_EQ(spi.words(), (std::vector<std::string>{"program_spi", "-cable", "0", "-output", "program -mode x.out",
                                                    "-s", "-spd", "6", "-chip", "a b"}));
  EXPECT_EQ(player.command(), "program");  // the copy was edited, not the player
  CommandLine gen("bit_to_vec");
  gen.Add("-chip", "tr6").Add("-m", "PROGRAM_SPI").Add("-bit", "program_spi.bit");
  gen.Set("-m", "verify_spi");
  EXPECT_EQ(gen.Text(), "bit_to_vec -chip tr6 -m verify_spi -bit program_spi.bit");
  EXPECT_EQ(gen.words(),
            (std::vector<std::string>{"bit_to_vec", "-chip", "tr6", "-m", "verify_spi", "-bit", "program_spi.bit"}));
  gen.Set("-start_addr", "E0000");  // not there: added at the end
  ASSERT_NE(gen.Value("-start_addr"), nullptr);
  EXPECT_EQ(*gen.Value("-start_addr"), "E0000");
  EXPECT_TRUE(gen.Has("-bit"));
  EXPECT_FALSE(gen.Has("bit_to_vec"));  // the command is no option
  EXPECT_EQ(gen.Value("-freq"), nullptr);
  seen_.clear();
  EXPECT_EQ(CommandLine("words").Eval(interp_), TCL_OK);
  EXPECT_EQ(seen_, std::vector<std::string>{"words"});
}

}  // namespace
