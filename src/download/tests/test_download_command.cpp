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

#include "config/flash/download_setting.h"
#include "config/svf/jtag_clock.h"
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
  // A bare interpreter still has Tcl's own exec command, so a bracket left unquoted would really
  // run and create the marker file the tests look for. A new interpreter for each line keeps
  // variables and results of one case out of the next.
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
    // The command name was cut off before evaluation and is put back here. For "download -spd 8"
    // the script is "list -spd 8", its result holds two items, and the words returned are
    // download, -spd and 8.
    out.push_back(line.substr(0, line.find(' ')));
    // Tcl owns the strings behind these pointers, so they are copied before the interpreter is
    // deleted below.
    for (int i = 0; i < n; ++i) out.push_back(Tcl_GetString(items[i]));
  } else {
    // A line Tcl cannot parse comes back as one word holding Tcl's message, so the comparison in
    // the test fails and prints the reason.
    out.push_back(std::string("TCL ERROR: ") + Tcl_GetStringResult(interp));
  }
  Tcl_DecrRefCount(list);
  Tcl_DeleteInterp(interp);
  return out;
}

// The state the cases start from: a file, a mode, a device and a visible speed, with the optional
// fields left at their defaults. A case then changes only what it is about. Speed index 6 is sent
// as "-spd 8", which most of the expected lists below contain, so changing it here means changing
// them.
DownloadRunState Plain() {
  DownloadRunState s;
  s.selected_file = "demo.bit";
  s.command_mode = "jtag_burst";
  s.device = "QV3A20";
  s.speed_shown = true;
  s.speed_index = 6;  // "8MHz" of the installed list
  return s;
}

using W = std::vector<std::string>;

// The speed list the window offers: the number it sends for each entry
// (index + 2) is the speed the generator times its waits by, under the same
// text, and the window's default entry is in the list.
TEST(DownloadCommand, EachSpeedEntrySendsTheSpeedItNames) {
  const std::string doc = (qn_test::StageDir() / "doc").string() + "/";
  cfg::DownloadSetting settings(doc);
  std::string default_text;
  const std::vector<std::string> list = settings.GetDefaultSpeed(default_text);
  // With an empty list the loop below would run no times and the test would pass without checking
  // a speed.
  ASSERT_FALSE(list.empty());
  EXPECT_NE(std::find(list.begin(), list.end(), default_text), list.end()) << default_text;
  for (size_t i = 0; i < list.size(); ++i) {
    DownloadRunState s = Plain();
    // Only the index changes from entry to entry; the number is then read back from the finished
    // words, so the test covers what is really sent.
    s.speed_index = static_cast<int>(i);
    const std::vector<std::string> words = dl_gui::DownloadCommandWords(s);
    const auto spd = std::find(words.begin(), words.end(), "-spd");
    // This has to stop the test rather than just record a failure, because the next line reads the
    // word after the one found.
    ASSERT_NE(spd, words.end());
    const int number = std::stoi(*(spd + 1));
    // The number is turned back into text and compared with the list entry, so a list that gains,
    // loses or reorders an entry without the same change in the number's meaning fails at that
    // entry.
    EXPECT_EQ(SpeedToFreqText(number), list[i]) << "entry " << i << " sends -spd " << number;
  }
}

// Each case is a small edit to the plain state with the complete word list expected, so the place
// of an option matters as well as its presence. Shown flags decide whether a value is used: an
// error limit of 100 needs debug on, and a hidden speed sends 6 although its index would give 8.
// Some values are converted on the way: "128Mbits" becomes 128, sector index 1 becomes 4 and index
// 0 becomes 64.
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
         // With both bit fields shown, the default bit takes the place of the selected demo.bit
         // after -bit. The blank in the golden path checks that it stays one word, and the nonzero
         // cable shows that the number comes from the state.
         s.default_bit_shown = s.golden_bit_shown = true;
         s.default_bit = "a/d.bit";
         s.golden_bit = "g o/l.bit";
         s.cable = 2;
       },
       {"download", "-bit", "a/d.bit", "-mode", "jtag_burst", "-spd", "8", "-cable", "2", "-bit2", "g o/l.bit"}},
      {"read back and hex file",
       [](DownloadRunState& s) {
         // The blanks around the hex file name are trimmed away, while the blank inside the
         // read-back path is kept. The two options also land apart: -hex2 goes before the speed
         // and -rdbk after the cable.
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
    // The word list is checked first on its own, then again after being written as a line and
    // parsed by Tcl. If only the second check fails, the fault lies in the quoting and not in the
    // choice of words.
    EXPECT_EQ(dl_gui::DownloadCommandWords(s), c.words) << c.what;
    EXPECT_EQ(Words(dl_gui::BuildDownloadCommand(s)), c.words) << c.what << ": " << dl_gui::BuildDownloadCommand(s);
  }
  // Parsing removes the quotes, so the cases above cannot see them. This pins the exact text:
  // strings in double quotes, numbers bare.
  EXPECT_EQ(dl_gui::BuildDownloadCommand(Plain()), "download -bit \"demo.bit\" -mode \"jtag_burst\" -spd 8 -cable 0");
}

// Outside text stays one word each and nothing in it runs.
TEST(DownloadCommand, OutsideTextIsOneWordEach) {
  qn_test::TempDir dir;
  const std::string marker = (dir / "x").string();
  DownloadRunState s = Plain();
  // The name holds a blank, which could split it, brackets, which could run a command, and a
  // dollar sign, which could be replaced by a variable.
  s.selected_file = "d i r/a [1]$x.bit";
  s.data_length_shown = true;
  // If this bracket were evaluated, touch would create the marker, so the file check below catches
  // a run even if the words happened to look right.
  s.data_length = "0 [exec touch " + marker + "]";
  s.start_addr_shown = true;
  // The quote would end a quoted word early, and the semicolon would then start a second command.
  s.start_addr = "0x1000\"; exit";
  const W expected = {"download", "-bit", "d i r/a [1]$x.bit", "-mode", "jtag_burst", "-data_length",
                      "0 [exec touch " + marker + "]", "-start_addr", "0x1000\"; exit", "-spd", "8", "-cable", "0"};
  EXPECT_EQ(Words(dl_gui::BuildDownloadCommand(s)), expected) << dl_gui::BuildDownloadCommand(s);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A file kind made of odd characters is quoted too.
  s = Plain();
  // The option word is made from the file's extension, so text from a file name reaches that
  // position too and needs the same quoting as a value.
  s.selected_file = "a.b[exec touch " + marker + "]";
  const W w = Words(dl_gui::BuildDownloadCommand(s));
  // A Tcl error yields a single word, so the size must be confirmed before the second and third
  // words are read.
  ASSERT_GE(w.size(), 3u);
  std::string kind = "-b[exec touch " + marker + "]";
  // The option word is lower-cased as a whole, including the marker path inside it, whereas the
  // file word keeps its case. The unsigned char parameter matters because tolower is undefined for
  // negative values other than EOF.
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(w[1], kind);
  EXPECT_EQ(w[2], s.selected_file);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(DownloadCommand, FileChecksBeforeARun) {
  // Starts at a value no check here expects, so the later 0 and 1 prove that the call wrote it.
  int title = -1;
  DownloadRunState s = Plain();
  EXPECT_EQ(dl_gui::CheckRunFiles(s, &title), "");
  // A shown field with no text is what gets refused; the same empty field passed just above while
  // it was hidden.
  s.hex2_shown = true;
  EXPECT_EQ(dl_gui::CheckRunFiles(s, &title), "Please select a hex file ...");
  EXPECT_EQ(title, 0);
  s = Plain();
  // Both bit fields are shown but only the default one is filled, so the missing golden file alone
  // causes the refusal. Its title number is 1, where the hex file's was 0.
  s.default_bit_shown = s.golden_bit_shown = true;
  s.default_bit = "d.bit";
  EXPECT_EQ(dl_gui::CheckRunFiles(s, &title), "Choose a <b>BIT</b> file in Mode Selection table, and try again!");
  EXPECT_EQ(title, 1);
  s = Plain();
  s.rdbk_shown = true;
  EXPECT_EQ(dl_gui::CheckRunFiles(s, &title), "Please select a save file ...");
  // The two helpers differ only in case: "UP.BIT" gives "BIT" from the first and "bit" from the
  // second. An empty name counts as "bit" in both.
  EXPECT_EQ(dl_gui::FileKind(""), "bit");
  EXPECT_EQ(dl_gui::FileKind("UP.BIT"), "BIT");
  EXPECT_EQ(dl_gui::OptionKind("UP.BIT"), "bit");
  EXPECT_EQ(dl_gui::OptionKind(""), "bit");
}

// The checks of the Run action: each case a state and the queries' answers,
// the refusal given (box id, kind, title, text, whether it comes while the
// window runs) and the queries asked, in order.  A query not reached is not
// asked: the file reads and log lines of a later check never happen.
TEST(DownloadCommand, RunChecksInOrder) {
  using dl_gui::RefusalBox;
  using dl_gui::RefusalTitle;
  using Focus = FlashParamFocus;
  // The defaults let a run go on, so a case sets only the answer it wants to go wrong. They are
  // canned replies: no file is opened, and paths such as /d/demo.bit need not exist.
  struct Answers {
    bool spi_bin = false, default_ok = true, golden_ok = true, fits = true, inside = true;
    std::string built_for = "TR6L45BG256B";  // what a mismatched file's header names
  };
  struct Case {
    const char* what;
    std::function<void(DownloadRunState&, Answers&)> set;
    // Also decides how much of the row is compared: with an empty id, the box, title, running flag
    // and focus are not looked at.
    const char* id;  // "" for a run that goes on
    RefusalBox box;
    RefusalTitle title;
    bool running;
    std::string text;
    W asked;
    // Left out by most rows; the flash parameter refusals are the ones that name a field.
    Focus focus = Focus::kNone;
  };
  const RefusalBox kW = RefusalBox::kWarning, kC = RefusalBox::kCritical;
  const RefusalTitle tW = RefusalTitle::kWarning, tC = RefusalTitle::kCritical, tP = RefusalTitle::kProduct;
  // These repeat, character for character, what the query lambdas below record for the default
  // file, mode and device. A change to the recorded format or to those defaults must be made here
  // too.
  const std::string spi = "spi_bin JTAG Burst /d/demo.bit", def = "default", gold = "golden",
                    fits = "fits JTAG Burst|QV3A20|/d/demo.bit";
  // What a run asks when nothing stops it and no start address is shown; the address query is
  // added only by rows that have one.
  const W all = {spi, def, gold, fits};
  const std::string not_found = dl_gui::kDeviceNotFoundText;
  // Fills both cells and the flash size, since the parameter check applies only when both cells
  // are shown. A row calls this first and then spoils one value, so that value is what gets
  // refused.
  auto flash_cells = [](DownloadRunState& s) {
    s.data_length_shown = s.start_addr_shown = true;
    s.data_length = "256";
    s.start_addr = "0x1000";
    s.flash_size = "16Mbits";
  };
  // The asked lists fix the order of the checks. A busy memory editor or a missing device is
  // refused before any query; a missing file or a bad flash parameter after the two bit matches
  // but before the fit query. The checks marked as running come after all the queries: files to
  // choose, then a busy analyser, which the flash programming mode ignores. Some rows break two
  // things at once, such as a missing hex file and a refused input, to show which refusal wins.
  const Case cases[] = {
      {"a run that goes on", [](DownloadRunState&, Answers&) {}, "", kW, tW, false, "", all},
      {"the memory editor busy comes first",
       [](DownloadRunState& s, Answers&) { s.eram_busy = true; s.device.clear(); s.selected_file.clear(); },
       "eram_busy", kC, tC, false, "ERAM Editor is acquiring data now,please stop it and then start to download ...",
       {}},
      {"no device", [](DownloadRunState& s, Answers&) { s.device.clear(); }, "no_device", kW, tW, false, not_found, {}},
      {"no hardware", [](DownloadRunState& s, Answers&) { s.device = "No hardware"; }, "no_device", kW, tW, false,
       not_found, {}},
      {"a cable without a device", [](DownloadRunState& s, Answers&) { s.device = "USB cable is connected"; },
       "no_device", kW, tW, false, not_found, {}},
      {"an unknown cable", [](DownloadRunState& s, Answers&) { s.device = "Unknown cable"; }, "no_device", kW, tW,
       false, not_found, {}},
      {"the default bit for another device", [](DownloadRunState&, Answers& a) { a.default_ok = a.golden_ok = false; },
       "default_mismatch", kC, tP, false,
       "The default bit is not match with the device.\n"
       "The file was built for TR6L45BG256B, the device found is QV3A20.\n",
       {spi, def, "built_for default"}},
      {"the golden bit for another device", [](DownloadRunState&, Answers& a) { a.golden_ok = false; },
       "golden_mismatch", kC, tP, false,
       "The golden bit is not match with the device.\n"
       "The file was built for TR6L45BG256B, the device found is QV3A20.\n",
       {spi, def, gold, "built_for golden"}},
      {"a mismatched file whose header names no device",
       [](DownloadRunState&, Answers& a) { a.golden_ok = false; a.built_for.clear(); }, "golden_mismatch", kC, tP,
       false,
       "The golden bit is not match with the device.\n"
       "The file was built for a device it does not name, the device found is QV3A20.\n",
       {spi, def, gold, "built_for golden"}},
      {"a raw SPI image has no device to match",
       [](DownloadRunState&, Answers& a) { a.spi_bin = true; a.default_ok = a.golden_ok = false; }, "", kW, tW, false,
       "", {spi, fits}},
      {"no file (after the bit boxes)", [](DownloadRunState& s, Answers&) { s.selected_file.clear(); }, "no_file", kW,
       tP, false, "Choose a <b>BIT</b> file in table, and try again;\nOr you can click \"Add\" to add BIT file!",
       {"spi_bin JTAG Burst ", def, gold}},
      {"flash parameters: a blank start address",
       [&](DownloadRunState& s, Answers&) { flash_cells(s); s.start_addr = " "; }, "parameter", kW, tW, false,
       "The start address cannot be empty", {spi, def, gold}, Focus::kStartAddr},
      {"flash parameters: a data length that is no number",
       [&](DownloadRunState& s, Answers&) { flash_cells(s); s.data_length = "x"; }, "parameter", kW, tW, false,
       "Data length is out range of flash size", {spi, def, gold}, Focus::kDataLength},
      {"flash parameters: a disabled length field is not read",
       [&](DownloadRunState& s, Answers&) { flash_cells(s); s.data_length = "x"; s.data_length_enabled = false; }, "",
       kW, tW, false, "", {spi, def, gold, fits, "inside 16Mbits 0x1000"}},
      {"flash parameters: an update range starts on a sector",
       [&](DownloadRunState& s, Answers&) { flash_cells(s); s.update_shown = true; s.update_index = 1; }, "parameter",
       kW, tW, false, "The start address is not multiple(s) of 4KBytes", {spi, def, gold}, Focus::kStartAddr},
      {"flash parameters only with both cells shown",
       [&](DownloadRunState& s, Answers&) { flash_cells(s); s.data_length_shown = false; s.start_addr = "zz"; }, "",
       kW, tW, false, "", {spi, def, gold, fits, "inside 16Mbits zz"}},
      {"the file refused for the mode and device", [](DownloadRunState&, Answers& a) { a.fits = a.inside = false; },
       "input_check", kW, tP, false, "input refused", all},
      {"an SVF file is not matched when a mode is chosen",
       [](DownloadRunState& s, Answers& a) { s.selected_file = "/d/x.SVF"; a.fits = false; }, "", kW, tW, false, "",
       {"spi_bin JTAG Burst /d/x.SVF", def, gold}},
      {"an SVF file without a mode is",
       [](DownloadRunState& s, Answers& a) { s.selected_file = "/d/x.svf"; s.gui_mode.clear(); a.fits = false; },
       "input_check", kW, tP, false, "input refused", {"spi_bin  /d/x.svf", def, gold, "fits |QV3A20|/d/x.svf"}},
      {"a start address past the flash",
       [](DownloadRunState& s, Answers& a) {
         // The refusal comes from the canned answer, not from the size of this number. The data
         // length cell stays hidden, so the parameter check is passed over and the address goes
         // only to the inside query.
         s.start_addr_shown = true;
         s.start_addr = "0x9000000";
         s.flash_size = "16Mbits";
         a.inside = false;
       },
       "input_check", kW, tP, false, "address refused", {spi, def, gold, fits, "inside 16Mbits 0x9000000"}},
      {"an empty start address is not placed",
       [](DownloadRunState& s, Answers& a) { s.start_addr_shown = true; a.inside = false; }, "", kW, tW, false, "",
       all},
      {"no hex file (while running)", [](DownloadRunState& s, Answers&) { s.hex2_shown = true; s.hex2 = " "; },
       "hex_file", kW, tW, true, "Please select a hex file ...", all},
      {"the file checks come after the input check",
       [](DownloadRunState& s, Answers& a) { s.hex2_shown = true; a.fits = false; }, "input_check", kW, tP, false,
       "input refused", all},
      {"dual boot without its golden bit",
       [](DownloadRunState& s, Answers&) {
         // The golden field is shown but left empty. The refusal comes with the running flag set
         // and after every query in the usual list, unlike a missing selected file, which stops
         // the run before the fit query.
         s.default_bit_shown = s.golden_bit_shown = true;
         s.default_bit = "/d/a.bit";
       },
       "bit_files", kW, tP, true, "Choose a <b>BIT</b> file in Mode Selection table, and try again!", all},
      {"no read-back file", [](DownloadRunState& s, Answers&) { s.rdbk_shown = true; }, "save_file", kW, tW, true,
       "Please select a save file ...", all},
      {"the logic analyser busy", [](DownloadRunState& s, Answers&) { s.capture_busy = true; }, "capture_busy", kC, tC,
       true, "It cannot download bits, because \nTracelens is acquiring data from device", all},
      {"the flash programming mode asks instead",
       [](DownloadRunState& s, Answers&) { s.capture_busy = true; s.command_mode = dl_gui::kProgramFlashMode; }, "", kW,
       tW, false, "", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadRunState s = Plain();
    // Set before the case's own edit so that a row can override or clear them, as the SVF row
    // without a mode does.
    s.selected_file = "/d/demo.bit";
    s.gui_mode = "JTAG Burst";
    Answers a;
    c.set(s, a);
    W asked;
    // The lambdas hold references to the answers and the record of this pass, so they are valid
    // only within it; the check is called before the pass ends.
    dl_gui::DownloadStartQueries q;
    // A true answer makes the check skip both bit matches: the raw image row expects only this
    // query and the fit query, although its two match answers are false.
    q.spi_bin_input = [&](const std::string& mode, const std::string& file) {
      asked.push_back("spi_bin " + mode + " " + file);
      return a.spi_bin;
    };
    q.default_bit_matches = [&] {
      asked.push_back("default");
      return a.default_ok;
    };
    q.golden_bit_matches = [&] {
      asked.push_back("golden");
      return a.golden_ok;
    };
    // Expected only after a failed match, to fill in the device name in the refusal text. An empty
    // name is allowed and gives the wording "a device it does not name".
    q.bit_built_for = [&](bool golden) {
      asked.push_back(golden ? "built_for golden" : "built_for default");
      return a.built_for;
    };
    q.input_file_fits = [&](const std::string& mode, const std::string& device, const std::string& file,
                            std::string& message) {
      // The bars keep empty parts visible: without a mode the record reads "fits
      // |QV3A20|/d/x.svf".
      asked.push_back("fits " + mode + "|" + device + "|" + file);
      // The message is written only on refusal and must come back as the refusal's text. Its
      // wording differs from the address query's, so the text also tells which of the two refused.
      if (!a.fits) message = "input refused";
      return a.fits;
    };
    q.flash_addr_inside = [&](const std::string& size, const std::string& start, std::string& message) {
      asked.push_back("inside " + size + " " + start);
      if (!a.inside) message = "address refused";
      return a.inside;
    };
    const dl_gui::StartRefusal r = dl_gui::CheckDownloadStart(s, q);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.text, c.text);
    // Compared as a whole ordered list, so a query asked too early, twice or after a refusal fails
    // just as a missing one does.
    EXPECT_EQ(asked, c.asked);
    // Rows for accepted runs carry a box and title only because the table needs a value there, so
    // they are not compared.
    if (r.id.empty()) continue;
    EXPECT_EQ(r.box, c.box);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.running, c.running);
    EXPECT_EQ(r.focus, c.focus);
  }
}

}  // namespace
