// The eye-diagram window's download line and the checks of its bit file:
// the line's words (read back by Tcl to the same words) and the first
// failing check, with the file-system questions asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tcl_words.h"
#include "download/qsx/qsx_commands.h"

namespace {

using Words = std::vector<std::string>;

TEST(QsxCommands, DownloadLine) {
  struct Case {
    const char* what;
    dl_gui::QsxDownloadWords w;
    // The words as the command should receive them. The same list is compared twice, once with the
    // words the line holds and once with what Tcl makes of its text.
    Words words;
  } cases[] = {
      {"the first cable, one device", {"t.bit", 0, 1, "1", "11111111"},
       {"download", "-bit", "t.bit", "-mode", "jtag_burst", "-spd", "7", "-cable", "0", "-total_dev", "1", "-cur_dev",
        "1", "-bypass", "11111111"}},
      {"the second cable, the second of three devices", {"/d/x y/$a[1].bin", 1, 3, "2", "11111111_1111_11111111"},
       {"download", "-bit", "/d/x y/$a[1].bin", "-mode", "jtag_burst", "-spd", "7", "-cable", "1", "-total_dev", "3",
        "-cur_dev", "2", "-bypass", "11111111_1111_11111111"}},
      {"list texts with blanks or brackets stay one word", {"t.bit", 0, 2, "1 2", "[exit 3]"},
       {"download", "-bit", "t.bit", "-mode", "jtag_burst", "-spd", "7", "-cable", "0", "-total_dev", "2", "-cur_dev",
        "1 2", "-bypass", "[exit 3]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandLine line = dl_gui::BuildQsxDownloadLine(c.w);
    EXPECT_EQ(line.words(), c.words);
    // Tcl itself parses the text here. A path with a blank, a dollar sign and brackets must come
    // back unchanged, and "[exit 3]" must arrive as a word instead of being run as a command.
    EXPECT_EQ(qn_test::TclWords(line.Text()), c.words) << line.Text();
  }
  // The exact text matters too: the path is quoted even when it holds no blank, while the plain
  // words are not.
  EXPECT_EQ(dl_gui::BuildQsxDownloadLine(cases[0].w).Text(),
            "download -bit \"t.bit\" -mode jtag_burst -spd 7 -cable 0 -total_dev 1 -cur_dev 1 -bypass 11111111");
}

TEST(QsxCommands, BitFileChecksInOrder) {
  struct Case {
    const char* what;
    std::string path;
    bool exists, for_device;
    std::string refusal;
    // The questions put to the file system, in order. An empty list means that the name alone was
    // enough to refuse the file. The device question comes last and is not asked for a file that
    // does not exist.
    Words asked;
  } cases[] = {
      {"a file for the device", "/d/t.bit", true, true, "", {"exists /d/t.bit", "for NW3A106 /d/t.bit"}},
      {"a .bin file", "/d/t.bin", true, true, "", {"exists /d/t.bin", "for NW3A106 /d/t.bin"}},
      {"no file named", "", true, true, "The bit file cannot be empty!", {}},
      {"another ending", "/d/t.svf", true, true, "Current file type is not supported!", {}},
      {"the ending is case-sensitive", "/d/t.BIT", true, true, "Current file type is not supported!", {}},
      {"no dot needed", "/d/tbit", false, true, "File \"/d/tbit\" does not exist!", {"exists /d/tbit"}},
      {"a file for another device", "/d/t.bit", true, false, "The Device and file are not matched!",
       {"exists /d/t.bit", "for NW3A106 /d/t.bit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Words asked;
    // Both queries are replaced by functions that note the question and give the prepared answer,
    // so no real file is needed.
    dl_gui::QsxBitFileQueries q;
    q.exists = [&](const std::string& path) {
      asked.push_back("exists " + path);
      return c.exists;
    };
    q.for_device = [&](const std::string& device, const std::string& path) {
      asked.push_back("for " + device + " " + path);
      return c.for_device;
    };
    EXPECT_EQ(dl_gui::QsxBitFileRefusal(c.path, "NW3A106", q), c.refusal);
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
