// The chain window's pure parts: the command lines it builds (as word
// lists, and as the text that reads back to the same words), and the
// geometry of the chain picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tcl_words.h"
#include "download/chain/chain_commands.h"
#include "download/chain/chain_diagram.h"

namespace {

using Words = std::vector<std::string>;

// Builds the row shared by the svfgen cases: the second of two devices, with one all-ones bypass
// word for each of two others. The extension of the file matters to the expected words, since a
// .bit name gives -bit and a .bin name gives -bin, so a case that passes another name is testing
// that choice too.
dl_gui::SvfRowWords Row(const std::string& file = "a.bit", const std::string& level = "2") {
  dl_gui::SvfRowWords r;
  r.file = file;
  r.level_text = level;
  r.bypass = "11111111_11111111";
  r.svf_path = "out/a.svf";
  r.total = 2;
  return r;
}

// Each case pairs a settings record and a row with the exact word list expected, order included.
// The order differs between modes: -svf follows -bit in prog_sram but precedes it in prog_usrbin.
// Moving an option in the builder therefore breaks the cases of that mode.
TEST(ChainBuilders, SvfgenLinesOfTheModes) {
  struct Case {
    const char* name;
    dl_gui::SVF_PROPERTY p;
    dl_gui::SvfRowWords row;
    Words words;
  };
  // Left untouched, so the first case pins the defaults of the record: prog_sram, no_comment and
  // 1MHz, with no optional flag.
  dl_gui::SVF_PROPERTY sram;
  // Switches on the optional flags of the SRAM mode together. enable_hir_hdr_tir_tdr works in
  // reverse: false adds -dis_hir_hdr_tir_tdr, and the default adds nothing. The expected
  // -non_burst has no assignment of its own here, and the default record with a .bit row does not
  // produce it.
  dl_gui::SVF_PROPERTY sram_all = sram;
  sram_all.verify = true;
  sram_all.burst_mode = "asr_mode_0";
  sram_all.enable_hir_hdr_tir_tdr = false;
  sram_all.stateholdio = true;
  sram_all.enable_header = true;
  sram_all.gen_zep = true;
  sram_all.zep_full = true;
  // An empty start address must leave no address option in the line. The row of this case has an
  // empty level, which becomes 1, and the name a.BIT, for which neither -bit nor -bin is expected.
  dl_gui::SVF_PROPERTY spi;
  spi.mode = 1;
  spi.flash_name = "GD25Q16";
  spi.start_addr = "";
  spi.use_tool = true;
  // The level text "x" of this row is no number and becomes 0. Here -bg_mode comes last, after
  // -freq, while prog_spi puts it before -len_mode.
  dl_gui::SVF_PROPERTY erase;
  erase.mode = 3;
  erase.flash_name = "F";
  // The id line carries -total, taken from the row, and no -freq.
  dl_gui::SVF_PROPERTY id;
  id.mode = 4;
  id.add_comments = true;
  dl_gui::SVF_PROPERTY done;
  done.mode = 7;
  done.programn_pin_low = true;
  // The flow value is a number in the record and a word in the line: 1 becomes "both".
  dl_gui::SVF_PROPERTY usr;
  usr.mode = 9;
  usr.flash_name = "F";
  usr.usrdata_file = "u.bin";
  usr.usrdata_addr = "0x000E0000";  // the dialog's value for an empty box
  usr.flow = 1;
  dl_gui::SVF_PROPERTY riscv;
  riscv.mode = 10;
  riscv.riscv_hex = "r.hex";
  const Case cases[] = {
      {"sram", sram, Row(),
       {"svfgen", "-scan_mode", "prog_sram", "-level", "2", "-bit", "a.bit", "-svf", "out/a.svf", "-opt",
        "no_comment", "-bypass", "11111111_11111111", "-freq", "1MHz"}},
      {"sram options", sram_all, Row("x.bin"),
       {"svfgen", "-header", "-zep", "-full", "-scan_mode", "prog_sram", "-level", "2", "-bin", "x.bin", "-svf",
        "out/a.svf", "-opt", "no_comment", "-bypass", "11111111_11111111", "-freq", "1MHz", "-verify", "-mode",
        "asr_mode_0", "-dis_hir_hdr_tir_tdr", "-stateholdio", "-non_burst"}},
      {"spi", spi, Row("a.BIT", ""),
       {"svfgen", "-scan_mode", "prog_spi", "-level", "1", "-svf", "out/a.svf", "-opt", "no_comment", "-flash",
        "GD25Q16", "-bg_mode", "no", "-len_mode", "normal", "-rf_mode", "yes", "-bypass", "11111111_11111111",
        "-tool", "jtag_bench", "-freq", "1MHz"}},
      {"erase always bg_mode", erase, Row("a.bas", "x"),
       {"svfgen", "-scan_mode", "sector_erase_4k", "-level", "0", "-svf", "out/a.svf", "-opt", "no_comment",
        "-flash", "F", "-bypass", "11111111_11111111", "-freq", "1MHz", "-bg_mode", "no"}},
      {"id", id, Row(),
       {"svfgen", "-scan_mode", "id", "-level", "2", "-bit", "a.bit", "-total", "2", "-svf", "out/a.svf", "-opt",
        "comment", "-bypass", "11111111_11111111"}},
      {"done", done, Row(),
       {"svfgen", "-scan_mode", "check_status_done", "-level", "2", "-svf", "out/a.svf", "-bit", "a.bit", "-opt",
        "no_comment", "-bypass", "11111111_11111111", "-programn_pin_low"}},
      {"user data", usr, Row(),
       {"svfgen", "-scan_mode", "prog_usrbin", "-level", "2", "-svf", "out/a.svf", "-bit", "a.bit", "-opt",
        "no_comment", "-flash", "F", "-bypass", "11111111_11111111", "-usrdata_addr", "0x000E0000", "-usrdata",
        "u.bin", "-flow", "both"}},
      {"riscv", riscv, Row(),
       {"svfgen", "-scan_mode", "prog_riscv", "-level", "2", "-svf", "out/a.svf", "-bit", "a.bit", "-opt",
        "no_comment", "-bypass", "11111111_11111111", "-hex2", "r.hex"}},
  };
  // Checks the words first, then parses the text form back as Tcl, so a quoting mistake shows up
  // even when the word list is right.
  for (const Case& c : cases) {
    const CommandLine line = dl_gui::BuildSvfgenLine(c.p, c.row);
    EXPECT_EQ(line.words(), c.words) << c.name;
    EXPECT_EQ(qn_test::TclWords(line.Text()), c.words) << c.name << ": " << line.Text();
  }
  // Modes run from 0 to 10. The first number past the end must give a line with an empty command,
  // which a caller can test for.
  dl_gui::SVF_PROPERTY bad;
  bad.mode = 11;
  EXPECT_TRUE(dl_gui::BuildSvfgenLine(bad, Row()).command().empty());
  EXPECT_STREQ(dl_gui::SvfModeFailureText(4), "Create SVF(for check deivice id) file failed ...");
  EXPECT_STREQ(dl_gui::SvfModeFailureText(9), "Create SVF(for svf user data) file failed ...");
}

// The suffix test is case sensitive, so a.SVF still gets .svf appended. A blank bypass entry is
// trimmed but keeps its place, hence the two underscores in a row.
TEST(ChainBuilders, PathsLevelsAndBypass) {
  EXPECT_EQ(dl_gui::NormalizeSvfPath("C:\\proj\\x"), "C:/proj/x.svf");
  EXPECT_EQ(dl_gui::NormalizeSvfPath("a.svf"), "a.svf");
  EXPECT_EQ(dl_gui::NormalizeSvfPath("a.SVF"), "a.SVF.svf");
  EXPECT_EQ(dl_gui::SvfPathFolder("C:/proj/x.svf"), "C:/proj");
  EXPECT_EQ(dl_gui::SvfPathFolder("x.svf"), "");
  EXPECT_EQ(dl_gui::SvfLevel(""), 1);
  EXPECT_EQ(dl_gui::SvfLevel(" 3 "), 3);
  EXPECT_EQ(dl_gui::SvfLevel("x"), 0);
  EXPECT_EQ(dl_gui::JoinBypass({"11111111", " ", "1111"}), "11111111__1111");
  EXPECT_EQ(dl_gui::MergeOutputName("m"), "m.svf");
  EXPECT_EQ(dl_gui::MergeOutputName("m.svf"), "m.svf");
  EXPECT_EQ(dl_gui::MergeOutputName("m.SVF"), "m.SVF.svf");
}

// Every value that can come from a field stays one unchanged word, in the
// word list and in the text that goes into the history.
TEST(ChainBuilders, HostileValuesStayOneWord) {
  // Each value holds a character with a meaning in Tcl: space, brackets, dollar, backslash, quote,
  // brace or semicolon.
  const std::string nasty[] = {"my dir/a b.svf", "[exit 3].svf", "$x.svf", "a\\b.svf", "q\"uote.svf",
                               "{brace.svf", "semi;colon.svf"};
  for (const std::string& v : nasty) {
    // The added .bit keeps the -bit pair in the line, which puts the file at word 6 and the path
    // at word 8. The path must come through as given, backslash included, so the builder itself
    // does not normalize it.
    dl_gui::SvfRowWords row = Row(v + ".bit");
    row.svf_path = v;
    row.bypass = v;
    dl_gui::SVF_PROPERTY p;
    p.freq = v;
    const Words w = dl_gui::BuildSvfgenLine(p, row).words();
    const Words parsed = qn_test::TclWords(dl_gui::BuildSvfgenLine(p, row).Text());
    EXPECT_EQ(parsed, w) << v;
    EXPECT_EQ(w[6], v + ".bit") << v;
    EXPECT_EQ(w[8], v) << v;
    const CommandLine prog = dl_gui::BuildProgramSvfLine(" " + v, 4, 2);
    EXPECT_EQ(prog.words(), (Words{"program_svf", "-svf", " " + v, "-spd", "4", "-cable", "2"})) << v;
    EXPECT_EQ(qn_test::TclWords(prog.Text()), prog.words()) << v;
    // The inputs travel as one word that is itself a Tcl list, so quoting happens twice: once for
    // each file in the list, once for the list in the line. Parsing word 4 again must return the
    // files.
    const CommandLine merge = dl_gui::BuildMergeLine(v, {v, "b.svf"});
    ASSERT_EQ(merge.words().size(), 5u);
    EXPECT_EQ(qn_test::TclWords(merge.words()[4]), (Words{v, "b.svf"})) << v;
    EXPECT_EQ(qn_test::TclWords(merge.Text()), merge.words()) << v;
  }
  // Compares the literal text, because parsing would accept the bypass with or without its quotes.
  EXPECT_EQ(dl_gui::BuildReadDeviceIdLine(3, 2, "11111111_11111111_11111111", 0).Text(),
            "read_device_id -total 3 -level 2 -bypass \"11111111_11111111_11111111\" -cable 0");
}

// An empty output name falls back to a default file, and an empty row number drops -row_num
// altogether. A level of -1 is passed on unchanged.
TEST(ChainBuilders, ReadBackLines) {
  EXPECT_EQ(dl_gui::BuildReadFlashLine("0x0", "256", "", -1, 3).words(),
            (Words{"read_flash", "-start_addr", "0x0", "-length", "256", "-output", "rdbk_spi.hex", "-level", "-1",
                   "-total", "3"}));
  EXPECT_EQ(dl_gui::BuildReadSramLine("", "", 2, 3).words(),
            (Words{"read_sram", "-level", "2", "-total", "3", "-output", "rdbk_sram.dat"}));
  EXPECT_EQ(dl_gui::BuildReadSramLine("7", "s [1].dat", 2, 3).words(),
            (Words{"read_sram", "-level", "2", "-total", "3", "-output", "s [1].dat", "-row_num", "7"}));
}

// Columns start at (2 * s + 1) * side, giving 100, 300 and 500, and rows are two sides apart. The
// second row runs right to left, so the fourth button sits under the third at x 500.
TEST(ChainDiagram, ButtonSidesAndPlaces) {
  const dl_gui::ChainLayout four = dl_gui::LayoutChain(700, 400, 4);
  EXPECT_EQ(four.side, 100);
  EXPECT_EQ(four.per_row, 3);
  ASSERT_EQ(four.buttons.size(), 4u);
  EXPECT_EQ(four.buttons[0], QRect(100, 50, 100, 100));
  EXPECT_EQ(four.buttons[1], QRect(300, 50, 100, 100));
  EXPECT_EQ(four.buttons[2], QRect(500, 50, 100, 100));
  EXPECT_EQ(four.buttons[3], QRect(500, 250, 100, 100));
  const dl_gui::ChainLayout narrow = dl_gui::LayoutChain(90, 400, 4);
  EXPECT_EQ(narrow.side, 20);
  EXPECT_EQ(narrow.per_row, 2);
  // 4000 x 3000 with 30 devices: the product exceeds 32 bits.
  const dl_gui::ChainLayout big = dl_gui::LayoutChain(4000, 3000, 30);
  EXPECT_EQ(big.side, 100);
  for (const QRect& r : big.buttons) EXPECT_TRUE(QRect(0, 0, 4000, 3000).contains(r)) << r.x() << "," << r.y();
  EXPECT_TRUE(dl_gui::LayoutChain(700, 400, 0).buttons.empty());
}

TEST(ChainDiagram, PathEndsAndTurns) {
  const dl_gui::ChainLayout one = dl_gui::LayoutChain(700, 400, 1);
  const dl_gui::ChainPath p1 = dl_gui::ChainPathFor(one.buttons);
  const QRect b = one.buttons[0];
  const int m = b.y() + b.height() / 2;
  EXPECT_EQ(p1.lines.front(), QLine(0, m, b.x(), m));
  EXPECT_EQ(p1.tdi_label, QRect(0, m - 30, 30, 50));
  EXPECT_EQ(p1.tdo_label, QRect(0, m + b.height() / 2 + 20, 30, 50));
  bool head = false;
  // QRect::right() is x + width - 1, so the added 1 reaches the true edge; the line sought starts
  // 10 beyond it.
  for (const QLine& l : p1.lines) head |= l.p1() == QPoint(b.right() + 1 + 10, m);
  EXPECT_TRUE(head);
  // Five devices, two per row: a turn at the right after the second, at the
  // left after the fourth, the exit drops below the fifth.
  std::vector<QRect> five;
  // Odd rows are mirrored: k = 2 gives q = 1, s = 0 and x = 60, directly below k = 1, while k = 3
  // and k = 4 both have x = 20.
  for (int k = 0; k < 5; ++k) {
    const int q = k / 2, s = k % 2;
    five.emplace_back(q % 2 ? (2 * (1 - s) + 1) * 20 : (2 * s + 1) * 20, (2 * q) * 20 + 10, 20, 20);
  }
  const dl_gui::ChainPath p5 = dl_gui::ChainPathFor(five);
  const int m2 = five[2].y() + 10, m5 = five[4].y() + 10;
  bool right_turn = false, left_turn = false;
  // QLine equality includes direction, so both turns must be drawn downwards: the right one at x =
  // 130 from y 20 to 60, the left one at x = -30 from 60 to 100.
  for (const QLine& l : p5.lines) {
    right_turn |= l == QLine(five[1].x() + 20 + 50, five[1].y() + 10, five[1].x() + 20 + 50, m2);
    left_turn |= l == QLine(five[3].x() - 50, five[3].y() + 10, five[3].x() - 50, m5);
  }
  EXPECT_TRUE(right_turn);
  EXPECT_TRUE(left_turn);
  EXPECT_EQ(p5.tdo_label, QRect(0, m5 + 10, 30, 50));
}

// A zero width or zero length gives -1 instead of a position. Otherwise the break scales with the
// room: 10 * 100 / 200 is 5. InsertWrap drops an old line break before counting, so TR6L45 is
// split after three characters, and a position past the end leaves the text alone.
TEST(ChainDiagram, WrapGuards) {
  EXPECT_EQ(dl_gui::WrapBreakPosition(10, 0, 100), -1);
  EXPECT_EQ(dl_gui::WrapBreakPosition(0, 50, 100), -1);
  EXPECT_EQ(dl_gui::WrapBreakPosition(10, 50, 100), -1);  // fits: past the end
  EXPECT_EQ(dl_gui::WrapBreakPosition(10, 200, 100), 5);
  EXPECT_EQ(dl_gui::InsertWrap("TR6L\n45", 3), "TR6\nL45");
  EXPECT_EQ(dl_gui::InsertWrap("abc", 7), "abc");
}

}  // namespace
