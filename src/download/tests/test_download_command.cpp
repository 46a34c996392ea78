// The download command builder: each case a state record and the words the
// command receives (the line is parsed back by a Tcl interpreter, so a
// value that would be substituted or split shows up as a wrong word).
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "download/download_command.h"
#include "test_support.h"

namespace {

using dl_gui::DownloadRunState;

// Tcl is set up before any test (the builder quotes with Tcl's list
// quoting), as the program sets it up at start.
const bool g_tcl_ready = (Tcl_FindExecutable(nullptr), true);

// The words Tcl makes of the line, with a probe "exec" that would leave a
// marker if anything in the line were run.
std::vector<std::string> Words(const std::string& line) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  Tcl_Obj* list = Tcl_NewStringObj("", -1);
  Tcl_IncrRefCount(list);
  // "list" applied to the line's words is exactly the command's words.
  const std::string script = "list " + line.substr(line.find(' ') + 1);
  std::vector<std::string> out;
  if (Tcl_Eval(interp, script.c_str()) == TCL_OK) {
    int n = 0;
    Tcl_Obj** items = nullptr;
    Tcl_ListObjGetElements(interp, Tcl_GetObjResult(interp), &n, &items);
    out.push_back(line.substr(0, line.find(' ')));
    for (int i = 0; i < n; ++i) out.push_back(Tcl_GetString(items[i]));
  } else {
    out.push_back(std::string("TCL ERROR: ") + Tcl_GetStringResult(interp));
  }
  Tcl_DecrRefCount(list);
  Tcl_DeleteInterp(interp);
  return out;
}

DownloadRunState Plain() {
  DownloadRunState s;
  s.selected_file = "demo.bit";
  s.command_mode = "jtag_burst";
  s.device = "QV3A20";
  s.speed_shown = true;
  s.speed_index = 6;  // "5MHz"
  return s;
}

using W = std::vector<std::string>;

TEST(DownloadCommand, WordsOfEachOption) {
  struct Case {
    const char* what;
    std::function<void(DownloadRunState&)> set;
    W words;
  } cases[] = {
      {"plain", [](DownloadRunState&) {}, {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "0"}},
      {"speed hidden", [](DownloadRunState& s) { s.speed_shown = false; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "6", "-cable", "0"}},
      {"first speed", [](DownloadRunState& s) { s.speed_index = 0; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "2", "-cable", "0"}},
      {"flash size", [](DownloadRunState& s) { s.flash_size_shown = true; s.flash_size = "128Mbits"; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "0", "-flashsize", "128"}},
      {"sector 4k", [](DownloadRunState& s) { s.sector_shown = true; s.sector_index = 1; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "0", "-sec", "4"}},
      {"sector 64k", [](DownloadRunState& s) { s.sector_shown = true; s.sector_index = 0; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "0", "-sec", "64"}},
      {"error limit with debug", [](DownloadRunState& s) { s.download_debug = true; s.error_max = "100"; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-error_max", "100", "-spd", "8", "-cable", "0"}},
      {"error limit without debug", [](DownloadRunState& s) { s.error_max = "100"; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "0"}},
      {"4096 never", [](DownloadRunState& s) { s.download_debug = true; s.error_max = "4096"; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "0"}},
      {"svf adds the chip", [](DownloadRunState& s) { s.selected_file = "x.svf"; },
       {"download", "-svf", "x.svf", "-mode", "jtag_burst", "-spd", "8", "-cable", "0", "-chip", "QV3A20"}},
      {"the option word is lower case, and an SVF file in capitals names its chip too",
       [](DownloadRunState& s) { s.selected_file = "x.SVF"; },
       {"download", "-svf", "x.SVF", "-mode", "jtag_burst", "-spd", "8", "-cable", "0", "-chip", "QV3A20"}},
      {"UP.BIT", [](DownloadRunState& s) { s.selected_file = "/d/UP.BIT"; },
       {"download", "-bit", "/d/UP.BIT", "-mode", "jtag_burst", "-spd", "8", "-cable", "0"}},
      {"a default bit in capitals", [](DownloadRunState& s) { s.default_bit_shown = true; s.default_bit = "/d/D.Bit"; },
       {"download", "-bit", "/d/D.Bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "0"}},
      {"golden lock outside TR6/TR7",
       [](DownloadRunState& s) { s.golden_lock_shown = s.golden_lock_checked = true; s.golden_lock_allowed = false; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "0"}},
      {"golden lock allowed",
       [](DownloadRunState& s) { s.golden_lock_shown = s.golden_lock_checked = s.golden_lock_allowed = true; },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-golden_lock", "-spd", "8", "-cable", "0"}},
      {"dual boot: the default bit is the file, the golden after -bit2",
       [](DownloadRunState& s) {
         s.default_bit_shown = s.golden_bit_shown = true;
         s.default_bit = "a/d.bit";
         s.golden_bit = "g o/l.bit";
         s.cable = 2;
       },
       {"download", "-bit", "a/d.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "2", "-bit2", "g o/l.bit"}},
      {"read back and hex file",
       [](DownloadRunState& s) {
         s.rdbk_shown = true;
         s.rdbk = "out/r b.hex";
         s.hex2_shown = true;
         s.hex2 = " h.hex ";
       },
       {"download", "-bit", "demo.bit", "-mode", "jtag_burst", "-hex2", "h.hex", "-spd", "8", "-cable", "0", "-rdbk",
        "out/r b.hex"}},
  };
  for (const Case& c : cases) {
    DownloadRunState s = Plain();
    c.set(s);
    EXPECT_EQ(dl_gui::DownloadCommandWords(s), c.words) << c.what;
    EXPECT_EQ(Words(dl_gui::BuildDownloadCommand(s)), c.words) << c.what << ": " << dl_gui::BuildDownloadCommand(s);
  }
  EXPECT_EQ(dl_gui::BuildDownloadCommand(Plain()), "download -bit \"demo.bit\" -mode \"jtag_burst\" -spd 8 -cable 0");
}

// Outside text stays one word each and nothing in it runs.
TEST(DownloadCommand, OutsideTextIsOneWordEach) {
  qn_test::TempDir dir;
  const std::string marker = (dir / "x").string();
  DownloadRunState s = Plain();
  s.selected_file = "d i r/a [1]$x.bit";
  s.data_length_shown = true;
  s.data_length = "0 [exec touch " + marker + "]";
  s.start_addr_shown = true;
  s.start_addr = "0x1000\"; exit";
  const W expected = {"download", "-bit", "d i r/a [1]$x.bit", "-mode", "jtag_burst", "-data_length",
                      "0 [exec touch " + marker + "]", "-start_addr", "0x1000\"; exit", "-spd", "8", "-cable", "0"};
  EXPECT_EQ(Words(dl_gui::BuildDownloadCommand(s)), expected) << dl_gui::BuildDownloadCommand(s);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A file kind made of odd characters is quoted too.
  s = Plain();
  s.selected_file = "a.b[exec touch " + marker + "]";
  const W w = Words(dl_gui::BuildDownloadCommand(s));
  ASSERT_GE(w.size(), 3u);
  std::string kind = "-b[exec touch " + marker + "]";
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(w[1], kind);
  EXPECT_EQ(w[2], s.selected_file);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(DownloadCommand, FileChecksBeforeARun) {
  int title = -1;
  DownloadRunState s = Plain();
  EXPECT_EQ(dl_gui::CheckRunFiles(s, &title), "");
  s.hex2_shown = true;
  EXPECT_EQ(dl_gui::CheckRunFiles(s, &title), "Please select a hex file ...");
  EXPECT_EQ(title, 0);
  s = Plain();
  s.default_bit_shown = s.golden_bit_shown = true;
  s.default_bit = "d.bit";
  EXPECT_EQ(dl_gui::CheckRunFiles(s, &title), "Choose a <b>BIT</b> file in Mode Selection table, and try again!");
  EXPECT_EQ(title, 1);
  s = Plain();
  s.rdbk_shown = true;
  EXPECT_EQ(dl_gui::CheckRunFiles(s, &title), "Please select a save file ...");
  EXPECT_EQ(dl_gui::FileKind(""), "bit");
  EXPECT_EQ(dl_gui::FileKind("UP.BIT"), "BIT");
  EXPECT_EQ(dl_gui::OptionKind("UP.BIT"), "bit");
  EXPECT_EQ(dl_gui::OptionKind(""), "bit");
}

}  // namespace
