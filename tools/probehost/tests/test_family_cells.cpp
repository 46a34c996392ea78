// The configuration roads of every family beyond a lone device on the
// cable: the default part of each family at the second place of a chain
// behind a TR6 (IDs, SRAM download, read-back, read_sram), reads through
// the fake USB cable in this process against the same reads through
// probehost, the SRAM load's ZEP and vector files read back by the tool's
// own readers, an eFuse field burnt and read back, and the status register
// read by check_reg.  Each test prints the cells it ran (command x family)
// and those it skipped with the reason.
#include <cstdio>
#include <set>
#include <string>

#include "arch/chip_idcode.h"
#include "commands/device/chain_scan.h"
#include "config/svf/chain_scan_flags.h"
#include "family_cells.h"

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

// The reads of a lone TR6 through the fake USB cable in this process, whose
// long plays go as packets, give what the same reads give through probehost
// (row pairs): the flash bytes of the model's image and the same SRAM dump.
TEST_F(FamilyCells, ReadsThroughTheFakeUsbCableEqualThoseThroughProbehost) {
  std::string image;
  for (int i = 0; i < 64; ++i) image += static_cast<char>(i * 7 + 3);
  qn_test::WriteFile(dir_ / "img.bin", image);
  const std::string chain =
      R"({"devices":[{"device":"tr6_4","flash":{"image":")" + (dir_ / "img.bin").string() + "\"}}]}";
  struct Read {
    const char* tag;
    const char* line;  // the output file's name follows
  };
  const Read kReads[] = {{"flash", "read_flash -start_addr 0x10 -length 8 -output "},
                         {"sram", "read_sram -row_num 3 -output "}};
  UseServer(chain);
  for (const Read& read : kReads) {
    Fresh();
    EXPECT_EQ(Eval(std::string(read.line) + read.tag + "_host.out"), TCL_OK) << Messages();
  }
  UseUsb(chain);
  for (const Read& read : kReads) {
    SCOPED_TRACE(read.line);
    Fresh();
    EXPECT_EQ(Eval(std::string(read.line) + "usb.out"), TCL_OK) << Messages();
    EXPECT_FALSE(Reported("PRG-9508")) << Messages();
    const std::string host = qn_test::ReadFile(dir_ / (std::string(read.tag) + "_host.out"));
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(qn_test::ReadFile(dir_ / "usb.out"), host);
  }
  EXPECT_EQ(qn_test::ReadFile(dir_ / "flash_host.out"), image.substr(0x10, 8));
}

// The device at the second place of [tr6_4, X]: its ID read names it, an
// SRAM download leaves it (and it alone) in DONE, the read-back compares
// against the file, and read_sram gives what it gives for X alone.
TEST_F(FamilyCells, SecondInChainBehindATr6) {
  Cells ids("read_device_id -level 2 -total 2"), load("download -bit -total_dev 2 -cur_dev 2"),
      rdbk("download -mode x_rdbk -total_dev 2 -cur_dev 2"), sram("read_sram -level 2 -total 2");
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    const std::string lone = R"({"devices":[{"device":")" + f.device + R"("}]})";
    const std::string pair = R"({"devices":[{"device":"tr6_4"},{"device":")" + f.device + R"("}]})";
    const DeviceRecord* rec = DeviceTable::Instance().Find(f.part);
    ASSERT_NE(rec, nullptr);
    const auto idcodes = cfg::ConfigChipIDCode::Instance();
    {
      // A variant IDCODE's name hangs on an eFuse read of the device: at
      // the second place it reads that device's eFuse as well.
      const bool variant = !idcodes->GetNameForIdcodeVariant(rec->idcode).empty();
      UseUsb(lone);
      const int alone_rc = Eval("read_device_id");
      const std::string alone_id = Result();
      UseUsb(pair);
      Fresh();
      EXPECT_EQ(Eval("read_device_id -level 2 -total 2"), alone_rc) << Messages();
      if (variant) EXPECT_FALSE(Reported("PRG-9640")) << Messages();
      if (rec->listed) {
        EXPECT_EQ(alone_rc, TCL_OK) << Messages();
        EXPECT_EQ(Result(), alone_id);
        ids.Ran(Label(f));
      } else {
        // A part the table does not list: its IDCODE names nothing.
        char said[160];
        std::snprintf(said, sizeof said,
                      "PRG-8001 ERROR: read_device_id: the IDCODE 0x%08X of device 2 of 2 names no part of the device "
                      "table.",
                      rec->idcode);
        EXPECT_TRUE(Printed(said)) << Messages();
        ids.Ran(Label(f) + " (refused: an unlisted part)");
      }
    }
    UseUsb(pair);
    if (!WriteSramBit(f, "x.bit")) {
      for (Cells* c : {&load, &rdbk, &sram}) c->Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    Fresh();
    const int rc = Eval("download -bit x.bit -total_dev 2 -cur_dev 2");
    EXPECT_EQ(rc, TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(1)) << Messages();
    EXPECT_FALSE(chain_.done(0));
    EXPECT_FALSE(Reported("PRG-9640")) << Messages();
    load.Ran(Label(f));
    Fresh();
    EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk -total_dev 2 -cur_dev 2"), TCL_OK) << Messages();
    WriteSramBit(f, "other.bit", 7);
    Fresh();
    EXPECT_EQ(Eval("download -bit other.bit -mode x_rdbk -total_dev 2 -cur_dev 2"), TCL_ERROR) << Messages();
    rdbk.Ran(Label(f));
    Fresh();
    const int second = Eval("read_sram -level 2 -total 2 -row_num 2 -output second.txt");
    UseUsb(lone);
    ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Messages();
    Fresh();
    const int alone = Eval("read_sram -row_num 2 -output alone.txt");
    EXPECT_EQ(second, alone) << Messages();
    if (alone == TCL_OK) {
      EXPECT_FALSE(qn_test::ReadFile(dir_ / "alone.txt").empty());
      EXPECT_EQ(qn_test::ReadFile(dir_ / "second.txt"), qn_test::ReadFile(dir_ / "alone.txt"));
      sram.Ran(Label(f));
    } else {
      // Refused for the device alone as well: with the family's own reason.
      std::string reason;
      for (const auto& m : qn_test::FlashMessages())
        if (m.rfind("PRG-8001|", 0) == 0 && m.find("is not supported by the SRAM read-back") != std::string::npos)
          reason = m.substr(m.find("ERROR: ") + 7);
      EXPECT_FALSE(reason.empty()) << Messages();
      sram.Skipped(Label(f), reason);
    }
  }
  EXPECT_GT(load.ran(), 8u);
}

// The files the tool writes for an SRAM load, read back by its own readers:
// the load SVF through svf2zep into a ZEP file and back to SVF, played
// with program_svf, on the part's chain; and bit_to_vec's vector file, the same
// whatever chain the session scanned last, played with "program
// -mode jtag -input".  Each ends with the device in DONE, and a ZEP
// converted back holds the scans of the SVF it was made from.
TEST_F(FamilyCells, ZepAndVectorFilesOfTheSramLoadPlayBackToDone) {
  const fs::path svf2zep = qn_test::StageBin("svf2zep");
  ASSERT_TRUE(fs::exists(svf2zep));
  Cells zep("svf2zep + svf2zep -r + program_svf"), vec("bit_to_vec -vec + program -mode jtag -input");
  std::set<std::string> families;
  for (const FamilyPart& f : FamilyParts()) {
    // A family's first part, and the NW2P parts, whose processor TAP the
    // vectors may name.
    const ChipType chip(f.device);
    if (!families.insert(f.family).second && !chip.is_nw2p35 && !chip.is_nw2p55) continue;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit")) {
      for (Cells* c : {&zep, &vec}) c->Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    // svfgen and bit_to_vec write the files of a KV9000 or KV9100 part for
    // its whole chain of TAPs, as it stands alone on the cable.
    Fresh();
    ASSERT_EQ(Eval("svfgen -scan_mode prog_sram -bit x.bit -svf load.svf"), TCL_OK) << Messages();
    fs::remove(dir_ / "load.zep");
    fs::remove(dir_ / "back.svf");
    qn_test::RunOptions opts;
    opts.cwd = dir_.path();
    auto to = qn_test::RunProgram(svf2zep, {"-svffile", "load.svf", "-zepfile", "load.zep"}, opts);
    ASSERT_EQ(to.exit_code, 0) << to.out << to.err;
    auto back = qn_test::RunProgram(svf2zep, {"-r", "-zepfile", "load.zep", "-svffile", "back.svf"}, opts);
    ASSERT_EQ(back.exit_code, 0) << back.out << back.err;
    ASSERT_LT(fs::file_size(dir_ / "load.zep"), fs::file_size(dir_ / "load.svf"));
    UseUsb(qn_test::PartChain(f));
    EXPECT_EQ(Eval("program_svf -svf back.svf"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(0)) << Messages();
    zep.Ran(Label(f));

    // The vectors depend on the command alone, not on the chain the last
    // scan of the session saw: written as a session that scanned nothing
    // leaves the scan's notes, after a scan of a chain without any
    // processor TAP and after one of a chain with both kinds, they are the
    // same file, and it plays on the part's chain to DONE.
    const struct {
      const char* after;
      std::string chain;  // scanned first; "": the notes of a session that scanned nothing
      bool kd4, nw2p;     // the scan's notes then
    } scans[] = {
        {"no scan", "", true, false},
        {"a scan of a lone TR6", R"({"devices":[{"device":"tr6_4"}]})", false, false},
        {"a scan of a chain with processor TAPs",
         R"({"devices":[{"device":"tr6_4"},{"device":"dp","idcode":"0x5BA00477","ir_length":4},)"
         R"({"device":"mcu","idcode":"0x10300A6D","ir_length":5}]})",
         true, true},
    };
    std::string first;
    for (const auto& scan : scans) {
      SCOPED_TRACE(scan.after);
      if (scan.chain.empty()) {
        SetKd4McuOnChain(true);
        SetNw2pMcuOnChain(false);
      } else {
        UseUsb(scan.chain);
        std::vector<cfg::ChainInfo> devices;
        std::string error;
        ASSERT_TRUE(GetChainInfo(devices, error, 0)) << error;
      }
      ASSERT_EQ(Kd4McuOnChain(), scan.kd4);
      ASSERT_EQ(Nw2pMcuOnChain(), scan.nw2p);
      Fresh();
      fs::remove(dir_ / "x.vec");
      const int made = Eval("bit_to_vec -bit x.bit -chip " + f.part + " -vec x.vec -progress_off");
      if (made != TCL_OK || !fs::exists(dir_ / "x.vec")) {
        ADD_FAILURE() << "no vector file: " << Messages();
        break;
      }
      const std::string written = qn_test::ReadFile(dir_ / "x.vec");
      if (first.empty()) first = written;
      EXPECT_TRUE(written == first) << "the vectors differ from those written with no scan";
    }
    if (first.empty()) continue;
    qn_test::WriteFile(dir_ / "x.vec", first);
    UseUsb(qn_test::PartChain(f));
    EXPECT_FALSE(chain_.done(0));
    Fresh();
    EXPECT_EQ(Eval("program -mode jtag -input x.vec -spd 4"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(0)) << Messages();
    vec.Ran(Label(f));
  }
  EXPECT_GT(zep.ran(), 5u);
}

// program_efuse and read_efuse on the default part of every family with an
// eFuse model: a field burnt with a value reads back with that value, in
// this session and in the next, the model's array holds blown cells, and
// the cells blown by the second burn of the same value are none more.
TEST_F(FamilyCells, EfuseFieldBurntReadsBackOnEveryFamily) {
  Cells cells("program_efuse + read_efuse");
  std::set<std::string> families;
  for (const FamilyPart& f : FamilyParts()) {
    if (!families.insert(f.family).second) continue;
    SCOPED_TRACE(Label(f));
    UseUsb(R"({"devices":[{"device":")" + f.device + R"("}]})");
    if (!chain_.efuse(0)) {
      cells.Skipped(Label(f), "no eFuse model of this device in probehost");
      continue;
    }
    const ChipType chip(f.device);
    const std::string field = chip.is_tr_group || chip.is_mz5 ? "TRIM" : chip.is_nw2_group && f.family == "nw2" ? "USER2" : "DNA";
    // The value shown for the field by read_efuse, or "" when none.
    auto shown = [&]() -> std::string {
      for (const auto& m : qn_test::FlashMessages()) {
        const std::string key = "PRG-1000 :   " + field + " ";
        const size_t at = m.find(key);
        if (at == std::string::npos) continue;
        const size_t v = m.find_first_not_of(' ', at + key.size());
        return v == std::string::npos ? "" : m.substr(v, m.find_first_of(" \n", v) - v);
      }
      return "";
    };
    Fresh();
    if (Eval("program_efuse " + field + " 0x5") != TCL_OK) {
      std::string reason;
      for (const auto& m : qn_test::FlashMessages())
        if (m.find("ERROR") != std::string::npos || m.find("WARNING") != std::string::npos) reason = m.substr(m.find('|') + 1);
      EXPECT_FALSE(reason.empty()) << "refused without a message: " << Messages();
      cells.Skipped(Label(f), "program_efuse " + field + " refused: " + reason);
      continue;
    }
    const std::vector<uint32_t> blown = chain_.efuse(0)->BlownCells();
    EXPECT_FALSE(blown.empty()) << Messages();
    Fresh();
    ASSERT_EQ(Eval("read_efuse " + field), TCL_OK) << Messages();
    const std::string value = shown();
    ASSERT_FALSE(value.empty()) << Messages();
    EXPECT_EQ(std::stoull(value, nullptr, 16), 5u) << value;
    // The next session reads the same, and burning the same value again
    // blows no further cell.
    UsbCloseCable();
    Fresh();
    ASSERT_EQ(Eval("program_efuse " + field + " 0x5"), TCL_OK) << Messages();
    EXPECT_EQ(chain_.efuse(0)->BlownCells(), blown);
    Fresh();
    ASSERT_EQ(Eval("read_efuse " + field), TCL_OK) << Messages();
    EXPECT_EQ(shown(), value);
    cells.Ran(Label(f) + " (" + field + ")");
  }
  EXPECT_GT(cells.ran(), 3u);
}

// check_reg on the default part of every family whose model has the status
// register: the bit it names reads as the model's register holds it.
TEST_F(FamilyCells, CheckRegReadsTheModelsStatusOnEveryFamily) {
  Cells cells("check_reg -reg nonjtag_cfg");
  std::set<std::string> families;
  for (const FamilyPart& f : FamilyParts()) {
    if (!families.insert(f.family).second) continue;
    SCOPED_TRACE(Label(f));
    auto chain = [&](const char* status) {
      return R"({"devices":[{"device":")" + f.device + R"(","registers":{"status":")" + status + R"("}}]})";
    };
    std::string why;
    probehost::JtagChain probe;
    if (!probe.LoadJsonText(chain("0x02000000"), why)) {
      cells.Skipped(Label(f), "no status register in the model: " + why);
      continue;
    }
    UseUsb(chain("0x02000000"));
    const int set = Eval("check_reg -reg nonjtag_cfg");
    if (set != TCL_OK) {
      std::string reason;
      for (const auto& m : qn_test::FlashMessages())
        if (m.find("ERROR") != std::string::npos) reason = m.substr(m.find('|') + 1);
      EXPECT_FALSE(reason.empty()) << "refused without a message: " << Messages();
      cells.Skipped(Label(f), "refused: " + reason);
      continue;
    }
    UseUsb(chain("0x00000000"));
    EXPECT_EQ(Eval("check_reg -reg nonjtag_cfg"), TCL_ERROR) << Messages();
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 3u);
}

}  // namespace
