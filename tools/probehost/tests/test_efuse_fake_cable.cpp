// The eFuse operations through the fake USB cable in this process: the
// arrays of probehost's chain stand behind it too.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "commands/security/nw_efuse_ops.h"
#include "commands/efusemap/tr_efuse.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "svf_play.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

void ToIdle(probehost::JtagChain& chain) {
  chain.SetPins(false, false, false);
  chain.SetPins(true, false, false);
}

TEST(EfuseFakeCable, TrBurnAndReadAndNwField) {
  RegisterMessageCatalogue();
  consoleEcho = false;
  Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
  {
    probehost::JtagChain chain;
    chain.SetSingle("tr6_4");
    qn_test::FakeCableFront front(chain);
    ToIdle(chain);
    ASSERT_TRUE(TrProgramEfuse(GetThreadInterp(), {}, {0, 1, 2, 3}, {}, {}, 0, 1, 1));
    EXPECT_EQ(chain.efuse(0)->BlownCells(), (std::vector<uint32_t>{0x000, 0x040, 0x080, 0x0C0}));
    std::string dna, trim, trim_extra, key;
    ASSERT_TRUE(TrReadEfuse(GetThreadInterp(), dna, trim, trim_extra, key, 0, 6));
    EXPECT_EQ(trim, std::string(28, '0') + "1111");
    EXPECT_EQ(dna, std::string(64, '0'));
  }
  {
    probehost::JtagChain chain;
    chain.SetSingle("nw2_100");
    qn_test::FakeCableFront front(chain);
    NwEfuseInfo map("nw2_100");
    ASSERT_TRUE(map.SetFieldValue("USER2", "1"));
    ASSERT_TRUE(ProgramNwEfuse(GetThreadInterp(), map, 0, 3));
    EXPECT_EQ(chain.efuse(0)->BlownCells(), std::vector<uint32_t>{62});
    NwEfuseInfo read("nw2_100");
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    chain.SetScanLog(log);
    ASSERT_TRUE(ReadNwEfuse(GetThreadInterp(), read, 0, 6));
    chain.SetScanLog(nullptr);
    std::rewind(log);
    std::map<std::string, int> scans;
    char line[4096];
    while (std::fgets(line, sizeof line, log)) {
      const std::string l = line;
      if (l.rfind("DR ", 0) == 0) ++scans[l.substr(0, l.find(" TDI"))];
    }
    std::fclose(log);
    // Two lock checks (guard, TRIM0, the user scan, guard), then the read:
    // guard, DNA, three TRIM words, the key, USER0, four ERAM_REPAIR
    // scans, USER1, USER2 (twelve captures), guard.
    EXPECT_EQ(scans["DR 64"], 4 + 3);
    EXPECT_EQ(scans["DR 32"], 2 + 3);
    EXPECT_EQ(scans["DR 256"], 2 + 8);
    EXPECT_EQ(scans.size(), 3u);
    EXPECT_EQ(read.Find("USER2")->value, std::string(63, '0') + "1");
    EXPECT_EQ(read.Find("USER0")->value, std::string(96, '0'));
  }
}

}  // namespace
