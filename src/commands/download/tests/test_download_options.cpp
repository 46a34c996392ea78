// The words of a download as its roads get them: read leniently, once.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "commands/download/download_options.h"
#include "ui/message.h"

namespace {

// The words of `line` split at blanks, as Tcl objects.
struct Words {
  explicit Words(const std::string& line) {
    size_t at = 0;
    while (at < line.size()) {
      const size_t end = line.find(' ', at);
      const std::string w = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
      Tcl_Obj* o = Tcl_NewStringObj(w.data(), static_cast<int>(w.size()));
      Tcl_IncrRefCount(o);
      objs.push_back(o);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  ~Words() {
    for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
  }
  std::vector<Tcl_Obj*> objs;
};

TEST(DownloadOptions, LenientReadingAndTheRoadsDefaults) {
  if (MessageCount(MSG_PRG) == 0) RegisterMessageCatalogue();
  Tcl_Interp* interp = Tcl_CreateInterp();
  const struct {
    const char* line;
    const char* mode;
    int speed_or_8;
    int total, current;
    const char* bypass;
    const char* file;
    bool verify;
  } cases[] = {
      {"download -bit a.bit", "jtag", 8, 1, 1, "", "a.bit", false},
      {"download -mode program_spi -spd 3 -bit a.bit -v", "program_spi", 3, 1, 1, "", "a.bit", true},
      // A value followed by an option word, or one that does not read as a
      // number, counts as not given.
      {"download -mode -bit a.bit -spd x", "jtag", 8, 1, 1, "", "a.bit", false},
      {"download -bypass -total_dev -3 -cur_dev -2 -bin b.bin -bas c.bas", "jtag", 8, 1, 1, "", "b.bin", false},
      {"download -total_dev 3 -cur_dev 2 -bypass 1_11111111_1 -bas c.bas", "jtag", 8, 3, 2, "1_11111111_1", "c.bas",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Words w(c.line);
    DownloadOptions o;
    ASSERT_TRUE(ReadDownloadOptions(static_cast<int>(w.objs.size()), w.objs.data(), o));
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.Speed(8), c.speed_or_8);
    EXPECT_EQ(o.total, c.total);
    EXPECT_EQ(o.current, c.current);
    EXPECT_EQ(o.bypass, c.bypass);
    EXPECT_EQ(o.File(), c.file);
    EXPECT_EQ(o.verify, c.verify);
  }
  // A chain count beyond any chain is refused.
  Words big("download -bit a.bit -total_dev 5000");
  DownloadOptions o;
  EXPECT_FALSE(ReadDownloadOptions(static_cast<int>(big.objs.size()), big.objs.data(), o));
  Tcl_DeleteInterp(interp);
}

TEST(DownloadOptions, BypassWithoutAListNamesEachDevice) {
  EXPECT_EQ(BypassOrDefaults("", 1), "11111111");
  EXPECT_EQ(BypassOrDefaults("", 3), "11111111_11111111_11111111");
  EXPECT_EQ(BypassOrDefaults("1_11111", 3), "1_11111");
}

}  // namespace
