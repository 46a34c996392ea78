// Commands whose chain comes from the command's own options and the device
// table, not from whatever the last chain scan of the session saw, on every
// die: the NW class's read-back vectors of the ISC road, the IDCODE read of
// a part with several TAPs after a scan of another board, and the chain
// places of the failure and register roads.  Each test prints the cells it
// ran (command x family) and those it skipped with the reason.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/flash_family.h"
#include "commands/analysis/vec_replay.h"
#include "commands/regbus/reg_access.h"
#include "config/svf/svf_interp.h"
#include "config/svf/vec_svf.h"
#include "config/svf/chain_scan_flags.h"
#include "config/vecgen/gen_state_writer.h"
#include "family_cells.h"

bool GetChainInfo(std::vector<cfg::ChainInfo>& devices, std::string& error, int cable);

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

const char* const kTr6 = R"({"device":"tr6_4"})";

// The chain files a test scans first, and the notes the scan leaves: none
// (the notes of a session that scanned nothing), a lone TR6, and a chain
// with both kinds of processor TAP.
struct Scan {
  const char* after;
  std::string chain;
};
const Scan kScans[] = {
    {"no scan", ""},
    {"a scan of a lone TR6", R"({"devices":[{"device":"tr6_4"}]})"},
    {"a scan of a chain with processor TAPs",
     R"({"devices":[{"device":"tr6_4"},{"device":"dp","idcode":"0x5BA00477","ir_length":4},)"
     R"({"device":"mcu","idcode":"0x10300A6D","ir_length":5}]})"},
};

// The dies whose vectors come from the NW-class generator.
bool NwClass(const ChipType& c) {
  return c.is_nw2a100 || c.is_mz6 || c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || c.is_nw2a60 || c.is_nw2a60c ||
         c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55 || c.is_kv7000 || c.is_kv9000 || c.is_kv9100;
}

class MendCells : public qn_test::FamilyCells {
 protected:
  void ScanFirst(const Scan& scan) {
    if (scan.chain.empty()) {
      SetKd4McuOnChain(true);
      SetNw2pMcuOnChain(false);
      return;
    }
    UseUsb(scan.chain);
    std::vector<cfg::ChainInfo> devices;
    std::string error;
    ASSERT_TRUE(GetChainInfo(devices, error, 0)) << error;
  }
};

// The NW class's jtag_rdbk: the read-back of the ISC road (ISC_ENABLE in
// place of XREAD_ENABLE), written to a file and played by "program -mode
// jtag -input": it passes on a device loaded with the bit file and fails on
// one loaded with another, alone and at the second place behind a TR6; the
// device is still configured afterwards.
TEST_F(MendCells, NwClassReadBackOfTheIscRoadPassesOnTheLoadedDeviceOnly) {
  Cells cells("bit_to_vec -m jtag_rdbk -vec + program -mode jtag -input, NW class");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!NwClass(chip)) continue;
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit") || !WriteSramBit(f, "other.bit", 7)) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    const struct {
      const char* where;
      std::string chain, place;
      size_t index;
    } places[] = {
        {"alone", qn_test::PartChain(f), "", 0},
        {"second behind a TR6", std::string(R"({"devices":[)") + kTr6 + "," + qn_test::PartDevices(f) + "]}",
         " -total_dev 2 -cur_dev 2", 1},
    };
    for (const auto& p : places) {
      SCOPED_TRACE(p.where);
      UseUsb(p.chain);
      ASSERT_EQ(Eval("download -bit x.bit" + p.place), TCL_OK) << Messages();
      ASSERT_TRUE(chain_.done(p.index));
      for (const char* bit : {"x.bit", "other.bit"}) {
        SCOPED_TRACE(bit);
        fs::remove(dir_ / "r.vec");
        Fresh();
        ASSERT_EQ(Eval(std::string("bit_to_vec -bit ") + bit + " -chip " + f.part + " -m jtag_rdbk -vec r.vec" +
                       p.place + " -progress_off"),
                  TCL_OK)
            << Messages();
        Fresh();
        const int rc = Eval("program -mode jtag -input r.vec -spd 4");
        EXPECT_EQ(rc, std::string(bit) == "x.bit" ? TCL_OK : TCL_ERROR) << Messages();
      }
      EXPECT_TRUE(chain_.done(p.index)) << "the read-back left the device unconfigured";
    }
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// read_device_id names the part at each place of a chain, whatever chain the
// session's last scan saw: a KV9000/KV9100 part brings its processor TAPs
// after its main TAP, which the chain window's rows (and the scan) count as
// one device.  Before, the second try took the part's TAPs from the last
// scan's note, so after a scan of another board it read a garbage IDCODE.
TEST_F(MendCells, DeviceIdOfEveryPartAtEachPlaceAfterAnyScan) {
  Cells cells("read_device_id -total -level, after any scan");
  const auto idcodes = cfg::ConfigChipIDCode::Instance();
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    const DeviceRecord* rec = DeviceTable::Instance().Find(f.part);
    ASSERT_NE(rec, nullptr);
    if (!rec->listed) {
      cells.Skipped(Label(f), "a part the table does not list: its IDCODE names nothing");
      continue;
    }
    const std::string own = qn_test::PartDevices(f);
    const struct {
      const char* where;
      std::string chain;
      int total, level;
    } places[] = {
        {"alone", "{\"devices\":[" + own + "]}", 1, 1},
        {"second behind a TR6", std::string("{\"devices\":[") + kTr6 + "," + own + "]}", 2, 2},
        {"first before a TR6", "{\"devices\":[" + own + "," + kTr6 + "]}", 2, 1},
    };
    std::string first;
    bool ok = true;
    for (const Scan& scan : kScans) {
      for (const auto& p : places) {
        SCOPED_TRACE(std::string(scan.after) + ", " + p.where);
        ScanFirst(scan);
        UseUsb(p.chain);
        Fresh();
        const int rc = Eval("read_device_id -total " + std::to_string(p.total) + " -level " + std::to_string(p.level));
        EXPECT_EQ(rc, TCL_OK) << Messages();
        if (rc != TCL_OK) {
          ok = false;
          continue;
        }
        if (first.empty()) first = Result();
        EXPECT_EQ(Result(), first);
        if (idcodes->GetNameForIdcodeVariant(rec->idcode).empty()) {
          EXPECT_EQ(Result(), idcodes->GetNamesByIdcode(rec->idcode, false));
        }
        ok = ok && Result() == first;
      }
    }
    if (ok) cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 20u);
}

// The SRAM SVF of each device of a chain of a TR6 and another part (in both
// orders), each written for its place with no -bypass, joined by svfgen
// -merge as the chain window joins them and played by program_svf: every
// device ends in DONE.  A KV9000/KV9100 part brings four TAPs, which the
// TR6's file, written for its place alone, cannot know; the join takes them
// from the device the part's own file names.
TEST_F(MendCells, MergedSvfOfAChainLoadsEveryDeviceInEitherOrder) {
  Cells cells("svfgen prog_sram x2 + svfgen -merge + program_svf, both orders");
  WriteBit("tr6_4", "tr6.bit");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    const DeviceRecord* rec = DeviceTable::Instance().Find(f.part);
    if (!rec || !rec->listed || !dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    // The TR6's file given the part's TAPs by -bypass (one entry of ones
    // for a KV9000/KV9100) is padded already: the join leaves it as it is.
    const bool quad = chip.is_kv9000_group;
    const struct {
      const char* order;
      bool part_first;
      std::string tr6_bypass;
    } orders[] = {
        {"the TR6 first", false, ""},
        {"the part first", true, ""},
        {"the TR6 first, its file given the part's TAPs", false,
         quad ? " -bypass 11111111_" + std::string(21, '1') : ""},
    };
    bool ran = true;
    for (const auto& o : orders) {
      if (&o == &orders[2] && !quad) continue;
      SCOPED_TRACE(o.order);
      const bool part_first = o.part_first;
      const std::string own = qn_test::PartDevices(f);
      UseUsb(std::string("{\"devices\":[") + (part_first ? own + "," + kTr6 : std::string(kTr6) + "," + own) + "]}");
      const int tr6_level = part_first ? 2 : 1, part_level = part_first ? 1 : 2;
      Fresh();
      ASSERT_EQ(Eval("svfgen -scan_mode prog_sram -bit tr6.bit -svf a.svf -total 2 -level " +
                     std::to_string(tr6_level) + o.tr6_bypass),
                TCL_OK)
          << Messages();
      ASSERT_EQ(Eval("svfgen -scan_mode prog_sram -bit x.bit -svf b.svf -total 2 -level " +
                     std::to_string(part_level)),
                TCL_OK)
          << Messages();
      ASSERT_EQ(Eval("svfgen -merge {a.svf b.svf} -svf m.svf"), TCL_OK) << Messages();
      Fresh();
      EXPECT_EQ(Eval("program_svf -svf m.svf"), TCL_OK) << Messages();
      const size_t tr6_index = part_first ? chain_.devices().size() - 1 : 0, part_index = part_first ? 0 : 1;
      EXPECT_TRUE(chain_.done(tr6_index)) << "the TR6 is not configured";
      EXPECT_TRUE(chain_.done(part_index)) << "the part is not configured";
      ran = ran && chain_.done(tr6_index) && chain_.done(part_index);
    }
    if (ran) cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 8u);
}

// The register programs written to a file for a part with a processing
// system or a register bridge, made without the board at hand: after any
// scan of the session (none, another board, a chain with processor TAPs)
// they are the same file, and it plays on the part's own chain at each
// place: gen_jtag_axis_vec's writes and reads pass (and a read of another
// value fails), ps_register_operate's SVF and vectors write the registers.
TEST_F(MendCells, RegisterFilesDoNotHangOnTheLastScan) {
  Cells axis("gen_jtag_axis_vec -total_dev -cur_dev, after any scan"),
      ps("ps_register_operate -w -svf/-vec, after any scan");
  qn_test::WriteFile(dir_ / "w.txt", "0x00000010 = 0x12345678\n");
  qn_test::WriteFile(dir_ / "r.txt", "0x10 = 0x12345678 = 0xffffffff\n");
  qn_test::WriteFile(dir_ / "rbad.txt", "0x10 = 0x12345670 = 0xffffffff\n");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    SCOPED_TRACE(Label(f));
    const std::string own = qn_test::PartDevices(f);
    const struct {
      const char* where;
      std::string chain, options;
      size_t index;
    } places[] = {
        {"alone", "{\"devices\":[" + own + "]}", "", 0},
        {"second behind a TR6", std::string("{\"devices\":[") + kTr6 + "," + own + "]}", " -total_dev 2 -cur_dev 2", 1},
    };
    UseUsb(places[0].chain);
    if (!chain_.regaccess(0) || !chain_.regaccess(0)->has_bridge()) {
      axis.Skipped(Label(f), "no AXIS/APB bridge on this part in probehost to play the file on");
    } else {
      bool ran = true;
      for (const auto& p : places) {
        SCOPED_TRACE(p.where);
        std::string first_good, first_bad;
        for (const Scan& scan : kScans) {
          SCOPED_TRACE(scan.after);
          ScanFirst(scan);
          Fresh();
          ASSERT_EQ(Eval("gen_jtag_axis_vec -w w.txt -r r.txt -vec good.vec -chip " + f.part + p.options), TCL_OK)
              << Messages();
          ASSERT_EQ(Eval("gen_jtag_axis_vec -r rbad.txt -vec bad.vec -chip " + f.part + p.options), TCL_OK)
              << Messages();
          const std::string good = qn_test::ReadFile(dir_ / "good.vec"), bad = qn_test::ReadFile(dir_ / "bad.vec");
          if (first_good.empty()) {
            first_good = good;
            first_bad = bad;
          }
          EXPECT_TRUE(good == first_good && bad == first_bad) << "the file follows the last scan";
          ran = ran && good == first_good;
        }
        UseUsb(p.chain);
        qn_test::WriteFile(dir_ / "good.vec", first_good);
        qn_test::WriteFile(dir_ / "bad.vec", first_bad);
        Fresh();
        EXPECT_EQ(Eval("program -mode jtag -input good.vec"), TCL_OK) << Messages();
        Fresh();
        EXPECT_NE(Eval("program -mode jtag -input bad.vec"), TCL_OK) << Messages();
      }
      if (ran) axis.Ran(Label(f));
    }
    if (!chip.is_kv9000_group) {
      ps.Skipped(Label(f), "no processing system on the part");
      continue;
    }
    // The processing-system files name no chain place: the part alone.
    const std::string write = "ps_register_operate -w -l {JTAG_CTRL:1 XPU_SRST:23456789} -chip " + f.part;
    std::string first_svf, first_vec;
    for (const Scan& scan : kScans) {
      SCOPED_TRACE(scan.after);
      ScanFirst(scan);
      Fresh();
      ASSERT_EQ(Eval(write + " -svf w.svf"), TCL_OK) << Messages();
      ASSERT_EQ(Eval(write + " -vec w.vec"), TCL_OK) << Messages();
      const std::string svf = qn_test::ReadFile(dir_ / "w.svf"), vec = qn_test::ReadFile(dir_ / "w.vec");
      if (first_svf.empty()) {
        first_svf = svf;
        first_vec = vec;
      }
      EXPECT_TRUE(svf == first_svf && vec == first_vec) << "the files follow the last scan";
    }
    qn_test::WriteFile(dir_ / "w.svf", first_svf);
    qn_test::WriteFile(dir_ / "w.vec", first_vec);
    for (const char* line : {"program_svf -svf w.svf", "program -mode jtag -input w.vec"}) {
      SCOPED_TRACE(line);
      UseUsb(places[0].chain);
      Fresh();
      EXPECT_EQ(Eval(line), TCL_OK) << Messages();
      ASSERT_TRUE(chain_.regaccess(1) && chain_.regaccess(1)->is_ps_tap());
      EXPECT_EQ(chain_.regaccess(1)->PsValue(0xF8806334), 0x23456789u) << Messages();
    }
    ps.Ran(Label(f));
  }
  EXPECT_GT(axis.ran(), 3u);
  EXPECT_EQ(ps.ran(), 2u);
}

// A flash whose golden image the tool locked (the status words its own lock
// writers leave: the family's lock bits in status register 1, 0x40 in
// status register 2) is seen locked by every road of the family: the
// download's status read, the golden-lock check SVF, and program_multiboottr,
// which keeps an image out of the locked area (the jump header's address on)
// and refuses one reaching into it before anything is erased.  A flash with
// the other family's bits is not locked for this one.  KV4030 locks with the
// TR7 bits, as its lock writers write them, up to its jump header at 0x80000.
TEST_F(MendCells, LockedGoldenImageIsSeenAlikeByEveryRoad) {
  Cells cells("rdbk_spisr -check_lock + svfgen check_status_lock + program_multiboottr, locked flash");
  const struct {
    const char* device;
    const char* bits;        // status register 1 of a flash this family locked
    const char* other_bits;  // the other lock pattern
    uint32_t limit;          // the first byte of the locked area
  } cases[] = {
      {"tr6_4", "0x2C", "0x30", 0x40000},
      {"tr7_4", "0x30", "0x2C", 0x60000},
      {"tr7_5", "0x30", "0x2C", 0x80000},  // KV4030
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    ASSERT_EQ(std::string(c.device) == "tr7_5", ChipType(c.device).is_kv4030);
    auto flash = [&](const char* sr1, bool protect) {
      char range[64];
      std::snprintf(range, sizeof range, R"(,"protected":"0x%X-0x200000")", c.limit);
      return std::string(R"({"devices":[{"device":")") + c.device + R"(","flash":{"size":"0x200000","status1":")" +
             sr1 + R"(","status2":"0x40")" + (protect ? range : "") + "}}]}";
    };
    WriteBit(c.device, "x.bit");
    for (const bool locked : {true, false}) {
      SCOPED_TRACE(locked ? "locked by the family's bits" : "the other family's bits");
      const std::string chain = flash(locked ? c.bits : c.other_bits, locked);
      UseUsb(chain);
      Fresh();
      EXPECT_EQ(Eval("download -mode rdbk_spisr -check_lock"), locked ? TCL_OK : TCL_ERROR) << Messages();
      Fresh();
      ASSERT_EQ(Eval(std::string("svfgen -scan_mode check_status_lock -chip ") + c.device + " -svf l.svf"), TCL_OK)
          << Messages();
      UseUsb(chain);
      Fresh();
      EXPECT_EQ(Eval("program_svf -svf l.svf"), locked ? TCL_OK : TCL_ERROR) << Messages();
      ASSERT_EQ(Eval(std::string("bit_to_vec -chip ") + c.device + " -m program_spi -bit x.bit"), TCL_OK)
          << Messages();
      const int32_t real = cfg::Gen().BitDataCount;
      for (const uint32_t bytes : {c.limit, c.limit + 1}) {
        SCOPED_TRACE(bytes);
        UseUsb(chain);
        cfg::Gen().pageStreamList.clear();  // the erase alone, of the length asked
        cfg::Gen().BitDataCount = static_cast<int32_t>(bytes * 8);
        Fresh();
        const bool refused = locked && bytes > c.limit;
        EXPECT_EQ(Eval(std::string("program_multiboottr -chip ") + c.device + " -spd 6"),
                  refused ? TCL_ERROR : TCL_OK)
            << Messages();
        EXPECT_EQ(Printed("PRG-8000 ERROR: Over write to lock area."), refused) << Messages();
        if (refused) {
          EXPECT_FALSE(Reported("PRG-2012")) << "erased before the refusal";
        }
      }
      cfg::Gen().BitDataCount = real;
    }
    cells.Ran(c.device);
  }
}

// The download's flash status read opens the bridge with the refresh
// instruction and waits the short wait the family's other bridge roads
// wait after it (the erase, the flash-ID read, the program roads): TR9
// waited 5 clocks there where its bridge takes 100 on every other road.
TEST_F(MendCells, StatusReadWaitsTheBridgesShortWait) {
  Cells cells("download -mode rdbk_spisr, wait after the bridge's refresh");
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (!dies.insert(chip.die_name).second) continue;
    if (!FamilyRowOf(chip).flash_status) {
      cells.Skipped(Label(f), "no flash status registers behind this part's bridge");
      continue;
    }
    EXPECT_EQ(FamilyRowOf(chip).flash_status_wait, FlashFamilyOf(chip).short_wait) << Label(f);
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// The chain the eye window sets for the device it downloaded to is built
// for that device's own TAPs, whichever device an earlier access selected
// and whatever chain it left: the same as the device's own chain set fresh.
// NW2P100, which the register roads expand as the other NW2P dies, was
// left with the chain of the earlier device.
TEST_F(MendCells, ChainSetAtSelectionIsTheDevicesOwn) {
  Cells cells("eye window: chain set for the downloaded device, at place 2 of 2");
  const char* const kBefore[] = {"", "KD4B300FBG676", "NW3A106FG676"};
  for (const FamilyPart& f : FamilyParts()) {
    const ChipType chip(f.device);
    if (FamilyRowOf(chip).bypass == ChainBypass::kJoined) continue;  // the chain as given
    SCOPED_TRACE(Label(f));
    ResetQsxState();
    ASSERT_TRUE(SetChainBypassFor(chip, 2, 2, "11111111_11111111"));
    const QsxChainState own = GetQsxChainState();
    bool same = true;
    for (const char* before : kBefore) {
      SCOPED_TRACE(std::string("selected before: ") + before);
      ResetQsxState();
      if (*before) {
        ASSERT_TRUE(SelectQsxDevice(before));
        SetChainBypass(3, 1, "11111111_11111111_11111111");
      }
      InitQsxChainBypass(f.part, 2, 2, "11111111_11111111");
      EXPECT_EQ(GetQsxChainState().total, own.total);
      EXPECT_EQ(GetQsxChainState().current, own.current);
      EXPECT_EQ(GetQsxChainState().bypass, own.bypass);
      same = same && GetQsxChainState().bypass == own.bypass && GetQsxChainState().total == own.total;
    }
    ResetQsxState();
    if (same) cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 3u);
}

// get_bit_info -vec -bit on a failing ERAM read: the bitstream's ERAM map is
// read exactly where the report names the block by it (QV3 and KV4030: a
// bitstream of theirs without ERAM contents is refused, its reason said);
// every other family names the block by the WID its address scan carries
// and needs no ERAM contents in the bitstream.  TR8's bitstream was checked
// for a map its report never used, so a TR8 bitstream without ERAM
// contents failed the command.
TEST_F(MendCells, EramMapIsReadWhereTheReportNamesLocations) {
  Cells cells("get_bit_info -vec -bit -error, an ERAM read");
  const struct {
    const char* device;
    bool locations;
  } cases[] = {{"tr6_4", false}, {"tr8_9", false}, {"tr9l25", false}, {"varkel_20", true}, {"tr7_5", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const ChipType chip(c.device);
    const std::string part = DeviceTable::Instance().GetDefaultPartName(c.device);
    ASSERT_FALSE(part.empty());
    WriteBit(c.device, "x.bit");  // a burst stream with no ERAM contents
    // An address scan (12 bits on QV3, 11 on the others) naming WID 0x123,
    // then a 36-bit ERAM read.
    cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
    engine->Reset("");
    const std::vector<std::string> svf = {"STATE RESET;", "STATE IDLE;", "SIR 8 TDI (02);", "SIR 8 TDI (02);",
                                          chip.is_qv3 ? "SDR 12 TDI (123);" : "SDR 11 TDI (123);", "SIR 8 TDI (23);",
                                          "SDR 36 TDI (000000000) TDO (F00FF00FF) MASK (FFFFFFFFF);"};
    ASSERT_TRUE(GenVector(engine, svf, false)) << Messages();
    ASSERT_TRUE(engine->WriteVecFile("o.vec", false));
    struct Sink : cfg::VecShiftSink {
      std::vector<cfg::StreamShift> shifts;
      void OnShift(const cfg::StreamShift& s) override { shifts.push_back(s); }
    } sink;
    {
      cfg::VecSvfStream walker(sink);
      analysis::VecLineSource source;
      ASSERT_TRUE(source.Open("o.vec"));
      ASSERT_TRUE(analysis::ReplayClockHigh(source, walker));
    }
    ASSERT_EQ(sink.shifts.size(), 5u);
    const int line = sink.shifts[4].lines.At(13);
    Fresh();
    const int rc = Eval("get_bit_info -chip " + part + " -vec o.vec -bit x.bit -error " + std::to_string(line));
    if (c.locations) {
      EXPECT_EQ(rc, TCL_ERROR);
      EXPECT_TRUE(Printed("PRG-8000 ERROR: Input bitstream doesn`t contain eram value, please check")) << Messages();
      cells.Ran(std::string(c.device) + " (refused: its report names the block by the bitstream's map)");
    } else {
      EXPECT_EQ(rc, TCL_OK) << Messages();
      EXPECT_TRUE(Printed("PRG-1000 : error line " + std::to_string(line) + " : WID  = 123")) << Messages();
      cells.Ran(c.device);
    }
  }
}

}  // namespace
