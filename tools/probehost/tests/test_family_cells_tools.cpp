// The bitstream tools' files on every family: the SRAM load svfgen writes
// for the device at the second place of [tr6_4, X], once as SVF turned into
// ZEP by svf2zep and once as ZEP by svfgen -zep, read back by svf2zep -r
// and played by program_svf, leaves X (and X alone) in DONE; the bitstream
// gen_error_bit_file writes for a flash family carries the fuses its log
// names inverted and nothing else, and loads.  Each test prints the cells
// it ran and skipped.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "arch/family_row.h"
#include "commands/bittools/bittool_util.h"
#include "config/frame/flash_fuse_layout.h"
#include "config/frame/frame_geometry.h"
#include "config/svfgen/bit_content.h"
#include "family_cells.h"

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

TEST_F(FamilyCells, ZepOfTheSecondDevicesLoadPlaysToDone) {
  const fs::path svf2zep = qn_test::StageBin("svf2zep");
  ASSERT_TRUE(fs::exists(svf2zep));
  // svfgen -zep runs the svf2zep beside the program: here, the staged one.
  Tcl_FindExecutable(qn_test::StageBin("qn_commands_prompt").string().c_str());
  Cells by_svf("svfgen -level 2 -total 2 + svf2zep + svf2zep -r + program_svf"),
      by_zep("svfgen -level 2 -total 2 -zep + svf2zep -r + program_svf");
  std::set<std::string> families;
  qn_test::RunOptions opts;
  opts.cwd = dir_.path();
  for (const FamilyPart& f : FamilyParts()) {
    if (!families.insert(f.family).second) continue;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit")) {
      for (Cells* c : {&by_svf, &by_zep}) c->Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    // The part's own chain behind the TR6: a KV9000 or KV9100 with its
    // processor TAPs, for which svfgen writes.
    const std::string own = qn_test::PartChain(f);
    const std::string inner = own.substr(own.find('[') + 1, own.rfind(']') - own.find('[') - 1);
    const std::string pair = R"({"devices":[{"device":"tr6_4"},)" + inner + "]}";
    for (const bool zep_out : {false, true}) {
      SCOPED_TRACE(zep_out ? "svfgen -zep" : "svf2zep");
      for (const char* name : {"load.svf", "load.zep", "back.svf"}) fs::remove(dir_ / name);
      Fresh();
      const std::string gen = std::string("svfgen -scan_mode prog_sram -bit x.bit -svf load.svf -level 2 -total 2") +
                              (zep_out ? " -zep" : "");
      ASSERT_EQ(Eval(gen), TCL_OK) << Messages();
      if (!zep_out) {
        auto to = qn_test::RunProgram(svf2zep, {"-svffile", "load.svf", "-zepfile", "load.zep"}, opts);
        ASSERT_EQ(to.exit_code, 0) << to.out << to.err;
      }
      ASSERT_TRUE(fs::exists(dir_ / "load.zep")) << Messages();
      auto back = qn_test::RunProgram(svf2zep, {"-r", "-zepfile", "load.zep", "-svffile", "back.svf"}, opts);
      ASSERT_EQ(back.exit_code, 0) << back.out << back.err;
      UseUsb(pair);
      Fresh();
      EXPECT_EQ(Eval("program_svf -svf back.svf"), TCL_OK) << Messages();
      EXPECT_TRUE(chain_.done(1)) << Messages();
      EXPECT_FALSE(chain_.done(0));
      (zep_out ? by_zep : by_svf).Ran(Label(f));
    }
  }
  EXPECT_GT(by_svf.ran(), 5u);
}

// gen_error_bit_file on the default part of a device of every flash die: the
// word line of a log line is a frame, its bit line a fuse of that frame
// counted without the dummy bits; the tool's own reader finds exactly those
// fuses inverted, change_cpld_frame writes the same frame records for the
// same fuses, and the file loads to DONE.
TEST_F(FamilyCells, ErrorBitFileInvertsTheLoggedFusesOnEveryFlashFamily) {
  Cells cells("gen_error_bit_file + download");
  std::set<std::string> dies;  // the frame length goes by die
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(FamilyRowOf(ChipType(f.device)).die).second) continue;
    SCOPED_TRACE(Label(f));
    const ChipType chip(f.device);
    if (!chip.is_qv3_tr_group) {
      cells.Skipped(Label(f), "not a flash family: the command takes flash-family bitstreams only");
      continue;
    }
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    PartialBitContent before;
    ASSERT_TRUE(GetPartialBitContentFromFile((dir_ / "x.bit").string(), chip, before));
    ASSERT_GT(before.frame_vec.size(), 5u);
    // The log's bit lines are fuse bit lines without the dummy bits (as
    // get_bit_info writes them): the first, one inside the frame and the
    // last; `at` is where each stands in the shifted frame.
    uint64_t length = 0;
    std::vector<int32_t> positions, counts;
    ASSERT_EQ(cfg::GetFlashFuseLayout(chip, length, positions, counts, 0), 0);
    uint64_t dummy = 0;
    for (int32_t c : counts) dummy += static_cast<uint64_t>(c);
    ASSERT_EQ(before.frame_vec[0].size(), length);
    const std::vector<std::pair<size_t, int64_t>> fuses = {
        {0, 1}, {3, 17}, {5, static_cast<int64_t>(length - dummy) - 1}};
    std::string log, change;
    std::map<size_t, size_t> at;
    for (const auto& [frame, bl] : fuses) {
      log += "error line 9 : wl = " + std::to_string(frame) + ", bl = " + std::to_string(bl) + "\n";
      at[frame] = static_cast<size_t>(cfg::FuseBitToFramePosition(positions, counts, bl));
      ASSERT_LT(at[frame], length);
      change += " " + std::to_string(frame) + ":" + std::to_string(at[frame]);
    }
    qn_test::WriteFile(dir_ / "errs_wlbl.txt", log);
    for (const char* name : {"err.bit", "change.bit"}) fs::remove(dir_ / name);
    Fresh();
    ASSERT_EQ(Eval("gen_error_bit_file -bit x.bit -log errs_wlbl.txt -out err.bit"), TCL_OK) << Messages();
    EXPECT_FALSE(Printed("Position out of range"));
    // change_cpld_frame, given the frame positions, flips the same fuses
    // into the same frame records (frame 0's CRC over the frame command
    // before it).
    ASSERT_EQ(Eval("change_cpld_frame -bit x.bit -g {" + change + "} -output change.bit"), TCL_OK) << Messages();
    {
      bittool::CpldBitFile err, changed;
      ASSERT_TRUE(bittool::ReadCpldBitFile((dir_ / "err.bit").string(), err));
      ASSERT_TRUE(bittool::ReadCpldBitFile((dir_ / "change.bit").string(), changed));
      ASSERT_EQ(err.records.size(), changed.records.size());
      size_t first = 0;
      while (first < err.records.size() && err.records[first].size() != length + 48) ++first;
      ASSERT_LT(first + 5, err.records.size());
      for (const auto& [frame, pos] : at)
        EXPECT_EQ(err.records[first + frame], changed.records[first + frame]) << "frame " << frame;
    }
    PartialBitContent after;
    ASSERT_TRUE(GetPartialBitContentFromFile((dir_ / "err.bit").string(), chip, after)) << Messages();
    ASSERT_EQ(after.frame_vec.size(), before.frame_vec.size());
    for (size_t i = 0; i < before.frame_vec.size(); ++i) {
      std::string want = before.frame_vec[i];
      if (at.count(i)) want[at[i]] = want[at[i]] == '0' ? '1' : '0';
      ASSERT_EQ(after.frame_vec[i], want) << "frame " << i;
    }
    UseUsb(R"({"devices":[{"device":")" + f.device + R"("}]})");
    Fresh();
    EXPECT_EQ(Eval("download -bit err.bit"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(0)) << Messages();
    cells.Ran(Label(f));
  }
  EXPECT_GE(cells.ran(), 7u);
}

// error_injection on the default part of a device of every die: its copy
// without -g loads to DONE; each injected error changes the file and the
// download of the changed file fails, the device left without DONE (where
// probehost's model checks what the error breaks).
TEST_F(FamilyCells, InjectedErrorsFailTheLoadOnEveryDie) {
  Cells same("error_injection (no -g) + download"), injected("error_injection -g T + download");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(FamilyRowOf(ChipType(f.device)).die).second) continue;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit")) {
      for (Cells* c : {&same, &injected}) c->Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    // The bit tools take the device from the header's architecture line.
    const std::string bit = qn_test::ReadFile(dir_ / "x.bit");
    if (bit.find("rchitecture:") == std::string::npos)
      qn_test::WriteFile(dir_ / "x.bit", "# Architecture: " + f.device + "\n" + bit);
    const std::string chain = qn_test::PartChain(f);
    Fresh();
    ASSERT_EQ(Eval("error_injection -bit x.bit -output same.bit"), TCL_OK) << Messages();
    UseUsb(chain);
    Fresh();
    EXPECT_EQ(Eval("download -bit same.bit"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(0)) << Messages();
    same.Ran(Label(f));
    for (const char* type : {"idcode", "crc", "cmd_invalid", "preamble"}) {
      SCOPED_TRACE(type);
      // probehost's models do not check a register write's CRC on the
      // flash families, nor refuse an unknown packet header on the others.
      const bool flash = ChipType(f.device).is_qv3_tr_group;
      if (std::string(type) == (flash ? "crc" : "cmd_invalid")) {
        injected.Skipped(Label(f) + " x " + type,
                         flash ? "probehost's model does not check the CRC of a register write"
                               : "probehost's model passes over a word that is no packet header");
        continue;
      }
      const std::string out = std::string(type) + ".bit";
      Fresh();
      ASSERT_EQ(Eval("error_injection -bit x.bit -g " + std::string(type) + " -output " + out), TCL_OK) << Messages();
      if (qn_test::ReadFile(dir_ / out) == qn_test::ReadFile(dir_ / "same.bit")) {
        injected.Skipped(Label(f) + " x " + type, "the stream holds no packet or record this type changes");
        continue;
      }
      UseUsb(chain);
      Fresh();
      EXPECT_EQ(Eval("download -bit " + out), TCL_ERROR) << Messages();
      EXPECT_FALSE(chain_.done(0)) << Messages();
      injected.Ran(Label(f) + " x " + type);
    }
  }
  EXPECT_GE(same.ran(), 10u);
}

// modify_register keeps its copy loadable on every die: without -g (a TR9
// stream gets its global CRC computed again) and, on the packet dies, with
// the NOOP packets after CTRL0 made 1600.
TEST_F(FamilyCells, ModifiedCopiesLoadOnEveryDie) {
  Cells plain("modify_register (no -g) + download"), noop("modify_register -add_noop + download");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(FamilyRowOf(ChipType(f.device)).die).second) continue;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit")) {
      for (Cells* c : {&plain, &noop}) c->Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    const std::string bit = qn_test::ReadFile(dir_ / "x.bit");
    if (bit.find("rchitecture:") == std::string::npos)
      qn_test::WriteFile(dir_ / "x.bit", "# Architecture: " + f.device + "\n" + bit);
    const bool flash = ChipType(f.device).is_qv3_tr_group;
    for (const bool add_noop : {false, true}) {
      if (add_noop && flash) {
        noop.Skipped(Label(f), "-add_noop has no effect on the record path of the flash families");
        continue;
      }
      SCOPED_TRACE(add_noop ? "-add_noop" : "no -g");
      fs::remove(dir_ / "m.bit");
      Fresh();
      ASSERT_EQ(Eval(std::string("modify_register -bit x.bit -output m.bit") + (add_noop ? " -add_noop" : "")), TCL_OK)
          << Messages();
      UseUsb(qn_test::PartChain(f));
      Fresh();
      EXPECT_EQ(Eval("download -bit m.bit"), TCL_OK) << Messages();
      EXPECT_TRUE(chain_.done(0)) << Messages();
      (add_noop ? noop : plain).Ran(Label(f));
    }
  }
  EXPECT_GE(plain.ran(), 10u);
}

// insert_err on every die whose frames it rewrites, at the first and at the
// second place of a chain: the read-back of the bitstream then fails on one
// line alone; for the device alone get_bit_info places that line in the
// frame and at the bit insert_err inverted.
TEST_F(FamilyCells, InsertedUpsetIsFoundAgainOnEveryDie) {
  Cells cells("insert_err + download -mode x_rdbk"), placing("get_bit_info -bit -log (the read-back's log)");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(FamilyRowOf(ChipType(f.device)).die).second) continue;
    SCOPED_TRACE(Label(f));
    probehost::JtagChain probe;
    probe.SetSingle(f.device);
    if (!probe.nw(0)) {
      cells.Skipped(Label(f), ChipType(f.device).is_qv3_tr_group
                                  ? "a flash family: insert_err takes NW2-class and KV7000 bitstreams"
                                  : "no configuration model of this device in probehost");
      continue;
    }
    if (ChipType(f.device).is_kv9000_group) {
      cells.Skipped(Label(f), "its chain holds further TAPs (covered by the upset round trips)");
      continue;
    }
    ASSERT_TRUE(WriteSramBit(f, "x.bit"));
    const std::string bit = qn_test::ReadFile(dir_ / "x.bit");
    if (bit.find("rchitecture:") == std::string::npos)
      qn_test::WriteFile(dir_ / "x.bit", "# Architecture: " + f.device + "\n" + bit);
    const ChipType chip(f.device);
    for (const int place : {1, 2}) {
      SCOPED_TRACE("place " + std::to_string(place));
      const std::string lone = R"({"devices":[{"device":")" + f.device + R"("}]})";
      const std::string pair = R"({"devices":[{"device":"tr6_4"},{"device":")" + f.device + R"("}]})";
      const std::string at = " -total_dev " + std::to_string(place) + " -cur_dev " + std::to_string(place);
      // Through probehost: its failing lines name vector lines (PRG-9507),
      // which get_bit_info reads.
      UseServer(place == 1 ? lone : pair);
      Fresh();
      ASSERT_EQ(Eval("download -bit x.bit" + at), TCL_OK) << Messages();
      // Word 3, bit 5 of the first frame (address 0).
      Fresh();
      ASSERT_EQ(Eval("insert_err -bit x.bit -g {0:3:5}" + at), TCL_OK) << Messages();
      Fresh();
      EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk" + at), TCL_ERROR) << Messages();
      std::string log;
      size_t fails = 0;
      for (const std::string& m : qn_test::FlashMessages())
        if (m.rfind("PRG-9507|", 0) == 0) {
          log += m.substr(9) + "\n";
          ++fails;
        }
      ASSERT_EQ(fails, 1u) << Messages();
      if (!(chip.is_nw2_group || chip.is_kv7000 || chip.is_mz6)) {
        cells.Ran(Label(f) + " at place " + std::to_string(place));
        placing.Skipped(Label(f), "not of the frame class: get_bit_info places its lines in ERAM words only");
        continue;
      }
      if (place != 1) {
        // get_bit_info takes no chain place: the read-back it places lines in
        // is that of the device alone on the chain.
        placing.Skipped(Label(f) + " at place " + std::to_string(place),
                        "get_bit_info has no chain place; its read-back is the device's alone");
        cells.Ran(Label(f) + " at place " + std::to_string(place));
        continue;
      }
      qn_test::WriteFile(dir_ / "run.log", log);
      Fresh();
      ASSERT_EQ(Eval("get_bit_info -bit x.bit -log run.log"), TCL_OK) << Messages();
      std::string placed;
      for (const std::string& m : qn_test::FlashMessages())
        if (m.find("PRG-1000 : error line ") != std::string::npos) placed = m.substr(m.find("error line "));
      ASSERT_FALSE(placed.empty()) << Messages();
      if (chip.is_kv7000) {
        EXPECT_NE(placed.find(", row = 0, sec = 0, col = 0, mif = 0"), std::string::npos) << placed;
      } else {
        EXPECT_NE(placed.find(", addr = 00000000, dword = 3, bit = 5"), std::string::npos) << placed;
      }
      cells.Ran(Label(f) + " at place " + std::to_string(place));
      placing.Ran(Label(f));
    }
  }
  EXPECT_GE(cells.ran(), 20u);
  EXPECT_GE(placing.ran(), 10u);
}

// transfer_crc -mode set on every die: the updated copy carries the transfer
// CRC transfer_crc reports for it again, and loads to DONE.
TEST_F(FamilyCells, TransferCrcCopyLoadsOnEveryDie) {
  Cells cells("transfer_crc -mode set + download");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(FamilyRowOf(ChipType(f.device)).die).second) continue;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    // A stale transfer line for the command to renew (a header without one
    // gets none).
    qn_test::WriteFile(dir_ / "x.bit", "# Transfer CRC: " + std::string(32, '0') + "\n" +
                                           qn_test::ReadFile(dir_ / "x.bit"));
    fs::remove(dir_ / "x_update.bit");
    Fresh();
    ASSERT_EQ(Eval("transfer_crc -mode set -bit x.bit"), TCL_OK) << Messages();
    std::string line;
    for (const std::string& m : qn_test::FlashMessages())
      if (m.find("# Transfer CRC: ") != std::string::npos) line = m.substr(m.find("# Transfer CRC: "));
    ASSERT_EQ(line.size(), 16u + 32u) << Messages();
    const std::string copy = qn_test::ReadFile(dir_ / "x_update.bit");
    EXPECT_NE(copy.find(line + "\n"), std::string::npos) << line;
    Fresh();
    ASSERT_EQ(Eval("transfer_crc -bit x_update.bit"), TCL_OK) << Messages();
    EXPECT_TRUE(Printed("PRG-1000 : " + line)) << Messages();
    UseUsb(qn_test::PartChain(f));
    Fresh();
    EXPECT_EQ(Eval("download -bit x_update.bit"), TCL_OK) << Messages();
    EXPECT_TRUE(chain_.done(0)) << Messages();
    cells.Ran(Label(f));
  }
  EXPECT_GE(cells.ran(), 10u);
}

// eram_operate -check_status on every flash die, alone and at the second
// place behind a TR6: the status read after a download passes with DONE; on
// a device never configured it fails.
TEST_F(FamilyCells, StatusCheckFollowsTheDeviceOnEveryDie) {
  Cells cells("eram_operate -check_status -total -level");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(FamilyRowOf(ChipType(f.device)).die).second) continue;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    for (const int place : {1, 2}) {
      SCOPED_TRACE("place " + std::to_string(place));
      if (!ChipType(f.device).is_qv3_tr_group) {
        cells.Skipped(Label(f) + " at place " + std::to_string(place),
                      "probehost's model of the newer families gives no status bits besides DONE, and the "
                      "compare wants bits 2 to 4 (0x1C) as well");
        continue;
      }
      // The status bits besides DONE that the compare wants (0x1C); the
      // model keeps DONE itself.
      const std::string dev = R"({"device":")" + f.device + R"(","registers":{"status":"0x0000001C"}})";
      const std::string chain = place == 1 ? R"({"devices":[)" + dev + "]}"
                                           : R"({"devices":[{"device":"tr6_4"},)" + dev + "]}";
      const std::string status = "eram_operate -check_status -chip " + f.part +
                                 (place == 1 ? std::string() : std::string(" -total 2 -level 2"));
      UseUsb(chain);
      Fresh();
      EXPECT_EQ(Eval(status), TCL_ERROR) << Messages();
      Fresh();
      ASSERT_EQ(Eval("download -bit x.bit" + (place == 1 ? std::string() : std::string(" -total_dev 2 -cur_dev 2"))),
                TCL_OK)
          << Messages();
      Fresh();
      EXPECT_EQ(Eval(status), TCL_OK) << Messages();
      cells.Ran(Label(f) + " at place " + std::to_string(place));
    }
  }
  EXPECT_GE(cells.ran(), 16u);
}

// print_frame's register listing on every flash die: the IDCODE of the
// device table, and one "Line" entry per frame of the family's geometry,
// each as long as its frame, in the order the frame count's WLine names.
TEST_F(FamilyCells, RegisterListingHoldsEveryFrameOnEveryFlashDie) {
  Cells cells("print_frame (register listing)");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(FamilyRowOf(ChipType(f.device)).die).second) continue;
    SCOPED_TRACE(Label(f));
    const ChipType chip(f.device);
    if (FamilyRowOf(chip).bit_report != BitReport::kRegisters) {
      cells.Skipped(Label(f), "its packets or frames are listed (the bit tools' family tests)");
      continue;
    }
    ASSERT_TRUE(WriteSramBit(f, "x.bit"));
    fs::remove(dir_ / "x.txt");
    Fresh();
    ASSERT_EQ(Eval("print_frame -bit x.bit"), TCL_OK) << Messages();
    const auto lines = qn_test::SplitLines(qn_test::ReadFile(dir_ / "x.txt"));
    uint32_t count = 0, bits = 0;
    ASSERT_TRUE(GetFrameGeometry(chip, count, bits, "test"));
    const DeviceRecord* rec = DeviceTable::Instance().Find(f.part);
    ASSERT_NE(rec, nullptr);
    char id[16];
    std::snprintf(id, sizeof id, "%08X", rec->idcode);
    std::string idcode, wline;
    size_t frames = 0;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
      if (lines[i] == "IDCODE") idcode = lines[i + 1];
      if (lines[i] == "WLine") wline = lines[i + 1];
      if (lines[i].rfind("Line ", 0) == 0) {
        EXPECT_EQ(lines[i], "Line " + std::to_string(frames));
        EXPECT_EQ(lines[i + 1].size(), (bits + 3) / 4) << lines[i];
        ++frames;
      }
    }
    EXPECT_EQ(idcode.substr(idcode.size() - 7), std::string(id).substr(1)) << idcode;
    EXPECT_EQ(frames, count);
    EXPECT_EQ(std::stoul(wline, nullptr, 16), count) << wline;
    cells.Ran(Label(f));
  }
  EXPECT_GE(cells.ran(), 8u);
}

// The one-frame flip of eram_operate on every flash die: after a download,
// -frame F -shift S makes the read-back fail on one line; get_bit_info
// places that line at word line F, bit line S, gen_error_bit_file of its
// report writes the file the device now holds, and the word-line report
// (-zr_log) counts one frame with one error.  The bit lines stay clear of
// the dummy blocks (the flip and the analysis place dummy bits each by its
// own rule).
TEST_F(FamilyCells, FrameFlipIsFoundAgainOnEveryFlashDie) {
  Cells cells("eram_operate -frame -shift + x_rdbk + get_bit_info + eram_operate -zr_log");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(FamilyRowOf(ChipType(f.device)).die).second) continue;
    SCOPED_TRACE(Label(f));
    const ChipType chip(f.device);
    if (!chip.is_qv3_tr_group) {
      cells.Skipped(Label(f), "not a flash family (the newer families' flips: the upset round trips)");
      continue;
    }
    uint64_t length = 0;
    std::vector<int32_t> positions, counts;
    ASSERT_EQ(cfg::GetFlashFuseLayout(chip, length, positions, counts, 0), 0);
    uint64_t dummy = 0;
    for (int32_t c : counts) dummy += static_cast<uint64_t>(c);
    ASSERT_TRUE(WriteSramBit(f, "x.bit"));
    UseServer(R"({"devices":[{"device":")" + f.device + R"("}]})");
    // A data bit past every dummy block but the last.
    for (const uint64_t shift : {length - dummy - 40}) {
      SCOPED_TRACE("shift " + std::to_string(shift));
      const uint32_t frame = 3;
      Fresh();
      ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Messages();
      Fresh();
      ASSERT_EQ(Eval("eram_operate -bit x.bit -frame " + std::to_string(frame) + " -shift " + std::to_string(shift)),
                TCL_OK)
          << Messages();
      Fresh();
      EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_ERROR) << Messages();
      std::string log;
      size_t fails = 0;
      for (const std::string& m : qn_test::FlashMessages())
        if (m.rfind("PRG-9507|", 0) == 0) {
          log += m.substr(9) + "\n";
          ++fails;
        }
      ASSERT_EQ(fails, 1u) << Messages();
      qn_test::WriteFile(dir_ / "run.log", log);
      Fresh();
      ASSERT_EQ(Eval("get_bit_info -bit x.bit -log run.log"), TCL_OK) << Messages();
      std::string placed;
      for (const std::string& m : qn_test::FlashMessages())
        if (m.find("PRG-1000 : error line ") != std::string::npos) placed = m.substr(m.find("error line "));
      EXPECT_NE(placed.find(" : wl = " + std::to_string(frame) + ", bl = " + std::to_string(shift)), std::string::npos)
          << placed << Messages();
      // The report get_bit_info writes names the fuse gen_error_bit_file
      // inverts: the device's read-back then matches the file it writes.
      fs::remove(dir_ / "x_wlbl.txt");
      Fresh();
      ASSERT_EQ(Eval("get_bit_info -bit x.bit -log run.log -save_log"), TCL_OK) << Messages();
      Fresh();
      ASSERT_EQ(Eval("gen_error_bit_file -bit x.bit -log x_wlbl.txt -out e.bit"), TCL_OK) << Messages();
      Fresh();
      EXPECT_EQ(Eval("download -bit e.bit -mode x_rdbk"), TCL_OK) << Messages();
      fs::remove(dir_ / "run_final.log");
      Fresh();
      ASSERT_EQ(Eval("eram_operate -zr_log run.log -bit x.bit"), TCL_OK) << Messages();
      const auto report = qn_test::SplitLines(qn_test::ReadFile(dir_ / "run_final.log"));
      EXPECT_NE(std::find(report.begin(), report.end(), "Total error frame number:    1"), report.end())
          << qn_test::ReadFile(dir_ / "run_final.log");
      cells.Ran(Label(f) + " shift " + std::to_string(shift));
    }
  }
  EXPECT_GE(cells.ran(), 8u);
}

// svfgen's SPI flash programming SVF of every die, through ZEP and back
// (svf2zep, svf2zep -r), played by program_svf into probehost, and the SVF
// itself played through the fake USB cable in this process (its long plays
// go as packets): the flash holds the image each time.
TEST_F(FamilyCells, SpiFlashSvfThroughZepProgramsTheFlashOnEveryDie) {
  const fs::path svf2zep = qn_test::StageBin("svf2zep");
  ASSERT_TRUE(fs::exists(svf2zep));
  Cells cells("svfgen -scan_mode prog_spi + svf2zep + svf2zep -r + program_svf");
  std::string image;
  for (int i = 0; i < 700; ++i) image += static_cast<char>((i * 37 + 11) & 0xFF);
  qn_test::WriteFile(dir_ / "app.bin", image);
  fs::create_directories(dir_ / "doc" / "config");
  fs::copy_file(qn_test::StageDir() / "doc" / "config" / "flash.json", dir_ / "doc" / "config" / "flash.json",
                fs::copy_options::overwrite_existing);
  qn_test::RunOptions opts;
  opts.cwd = dir_.path();
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(FamilyRowOf(ChipType(f.device)).die).second) continue;
    SCOPED_TRACE(Label(f));
    if (ChipType(f.device).is_kv9000_group || !DeviceTable::Instance().Find(f.part)->listed) {
      cells.Skipped(Label(f), ChipType(f.device).is_kv9000_group ? "svfgen has no SPI flash modes for this die"
                                                                 : "a part the device table does not list");
      continue;
    }
    for (const char* name : {"p.svf", "p.zep", "back.svf"}) fs::remove(dir_ / name);
    Fresh();
    ASSERT_EQ(Eval("svfgen -scan_mode prog_spi -chip " + f.device +
                   " -bin app.bin -flash GD25Q80C -freq 100KHz -svf p.svf"),
              TCL_OK)
        << Messages();
    auto to = qn_test::RunProgram(svf2zep, {"-svffile", "p.svf", "-zepfile", "p.zep"}, opts);
    ASSERT_EQ(to.exit_code, 0) << to.out << to.err;
    auto back = qn_test::RunProgram(svf2zep, {"-r", "-zepfile", "p.zep", "-svffile", "back.svf"}, opts);
    ASSERT_EQ(back.exit_code, 0) << back.out << back.err;
    UseServer(R"({"devices":[{"device":")" + f.device +
              R"(","flash":{"busy":{"page":"100","sector":"200","block":"400","chip":"2000","status":"100"},)"
              R"("jedec_id":"0xC84014","size":"0x100000"}}]})");
    EXPECT_EQ(Eval("program_svf -svf back.svf"), TCL_OK) << Messages();
    const std::string flash = ServerDump();
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(flash.compare(0, image.size(), image) == 0) << "the flash does not hold the image";
    UseUsb(R"({"devices":[{"device":")" + f.device +
              R"(","flash":{"busy":{"page":"100","sector":"200","block":"400","chip":"2000","status":"100"},)"
              R"("jedec_id":"0xC84014","size":"0x100000"}}]})");
    Fresh();
    EXPECT_EQ(Eval("program_svf -svf p.svf"), TCL_OK) << Messages();
    const std::string usb = Flash(image.size());
    size_t first = 0;
    while (first < image.size() && usb[first] == image[first]) ++first;
    EXPECT_EQ(first, image.size()) << "through the fake USB cable the flash differs from byte " << first;
    cells.Ran(Label(f));
  }
  EXPECT_GE(cells.ran(), 15u);
}

}  // namespace
