// The SRAM SVF that svfgen writes, played by OpenOCD's SVF player (remote
// bit-bang) into probehost, on the default part of every family: the device
// shows DONE afterwards, and not before.  The cells run and skipped are
// printed.
#include <cstdio>
#include <iostream>
#include <set>
#include <string>

#include "family_cells.h"

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

class FamilyCellsOpenocd : public FamilyCells {
 protected:
  // openocd's svf command on `file`, the chain of one 8-bit IR tap of this
  // IDCODE (with `quad`, behind it nearer TDO the 4-, 4- and 5-bit TAPs of
  // a KV9000/KV9100 die, declared from TDO); true when it played without
  // an error.
  bool Openocd(const std::string& file, uint32_t idcode, bool quad) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", idcode);
    const std::string die_taps = quad ? "jtag newtap d3 tap -irlen 5; jtag newtap d2 tap -irlen 4; "
                                        "jtag newtap d1 tap -irlen 4; "
                                      : "";
    const std::string setup =
        "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
        "remote_bitbang host 127.0.0.1; remote_bitbang port " + std::to_string(port_) +
        "; adapter speed 1000; transport select jtag; " + die_taps + "jtag newtap d0 tap -irlen 8 -expected-id " +
        id + "; ";
    qn_test::RunOptions opts;
    opts.cwd = dir_.path();
    opts.timeout_ms = 120000;
    auto r = qn_test::RunProgram("/usr/bin/openocd",
                                 {"-c", setup, "-c", "init", "-c", "svf -quiet " + file, "-c", "shutdown"}, opts);
    const bool ok = r.exit_code == 0 && r.err.find("0 errors") != std::string::npos;
    if (!ok) last_err_ = r.err.substr(0, 3000);
    return ok;
  }
  std::string last_err_;
};

TEST_F(FamilyCellsOpenocd, SramSvfPlayedByOpenocdEndsInDone) {
  if (!fs::exists("/usr/bin/openocd")) GTEST_SKIP() << "openocd not installed";
  Cells cells("svfgen -scan_mode prog_sram + openocd svf");
  std::set<std::string> families;
  for (const FamilyPart& f : FamilyParts()) {
    if (!families.insert(f.family).second) continue;
    SCOPED_TRACE(Label(f));
    probehost::JtagChain probe;
    probe.SetSingle(f.device);
    uint32_t status_ir = 0, done_bit = 0;
    if (probe.config(0)) {
      status_ir = 0x20;
      done_bit = 26;
    } else if (probe.nw(0)) {
      status_ir = probehost::NwConfigEngine::kIrStatus0;
      done_bit = probehost::NwConfigEngine::kDoneBit;
    }
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    Fresh();
    ASSERT_EQ(Eval("svfgen -scan_mode prog_sram -bit x.bit -svf load.svf"), TCL_OK) << Messages();
    // A KV9000/KV9100 part stands on the cable with the TAPs its die brings,
    // and the SVF is written for them.
    const bool quad = ChipType(f.device).is_kv9000_group;
    char done_svf[200];
    std::snprintf(done_svf, sizeof done_svf,
                  "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n%sSIR 8 TDI (%02X);\n"
                  "SDR 32 TDI (00000000) TDO (%08X) MASK (%08X);\n",
                  quad ? "HIR 13 TDI (1FFF);\nHDR 3 TDI (0);\n" : "", status_ir, 1u << done_bit, 1u << done_bit);
    qn_test::WriteFile(dir_ / "done.svf", done_svf);
    const uint32_t idcode = probe.config(0) ? probe.config(0)->idcode() : probe.nw(0)->idcode();
    // OpenOCD's remote bit-bang does not wait on a full socket: a deep
    // receive buffer takes the long waits of the load at once.
    UseServer(qn_test::PartChain(f), {"--recv-buffer", "268435456"});
    EXPECT_FALSE(Openocd("done.svf", idcode, quad)) << "DONE before the load";
    EXPECT_TRUE(Openocd("load.svf", idcode, quad)) << last_err_;
    EXPECT_TRUE(Openocd("done.svf", idcode, quad)) << last_err_;
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

}  // namespace
