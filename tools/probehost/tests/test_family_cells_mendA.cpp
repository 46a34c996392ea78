// The flash roads of download at each place of a chain, on one part of
// every die: the flash-ID step asks the target's own bridge, the program,
// verify, read-back and erase roads reach the target's flash and leave the
// other device's flash as it was, and the SVF that svfgen writes for the
// same place agrees with them.  Each test prints the cells it ran (command
// x family) and those it skipped with the reason.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "config/cfgreg/device_caps.h"
#include "family_cells.h"
#include "ui/product.h"

namespace {

using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::Label;

using qn_test::DieParts;
using qn_test::RandomBytes;

// Flash busy times (in TCKs) that the fixed waits of svfgen's SVF outlast.
constexpr const char* kBusy = R"("busy":{"page":"100","sector":"200","block":"400","chip":"2000","status":"100"})";

class FamilyCellsMendA : public FamilyCells {
 protected:
  static void SetUpTestSuite() {
    FamilyCells::SetUpTestSuite();
    setenv("ZR_ROOT", qn_test::StageDir().c_str(), 1);
    InitRootDir(nullptr);
  }
  std::string ErrorLine() const {
    for (const auto& m : qn_test::FlashMessages())
      if (m.find(" ERROR: ") != std::string::npos) return m;
    return "";
  }
  // The command ran: TCL_OK only without an error line, TCL_ERROR only with one.
  int Run(const std::string& line) {
    Fresh();
    const int rc = Eval(line);
    const std::string error = ErrorLine();
    if (rc == TCL_OK) {
      EXPECT_EQ(error, "") << line << " reported an error and returned TCL_OK";
    } else {
      EXPECT_NE(error, "") << line << " failed without an error message: " << Messages();
    }
    return rc;
  }
  // The texts of the messages holding `head`: what follows it, leading
  // blanks cut off.
  std::vector<std::string> After(const std::string& head) const {
    std::vector<std::string> out;
    for (const auto& m : qn_test::FlashMessages()) {
      const size_t at = m.find(head);
      if (at == std::string::npos) continue;
      const size_t text = m.find_first_not_of(' ', at + head.size());
      out.push_back(text == std::string::npos ? std::string() : m.substr(text));
    }
    return out;
  }
  // A bitstream the device takes as it comes from the design tools: the
  // older families' with a "Feature code" header line of the family's row
  // (the TR6 row where a family has none) and its CRC.
  bool WriteFlashBit(const FamilyPart& f, const std::string& file) {
    probehost::JtagChain probe;
    probe.SetSingle(f.device);
    if (!probe.config(0)) return WriteSramBit(f, file);
    std::string row = GetDefaultFeatureRow(ChipType(f.device));
    if (row.size() != 128) row = GetDefaultFeatureRowByName("");
    simbit::BurstSpec spec;
    spec.device = f.device;
    spec.part = f.part;
    spec.idcode = probe.config(0)->idcode();
    spec.frame_bits = probe.config(0)->geometry().frame_bits;
    spec.frames = probe.config(0)->geometry().frames;
    const std::string feature = "#Feature code: " + BinStrToUpperHexStr(row + GetCrc16BitString(row));
    std::string error;
    EXPECT_TRUE(simbit::WriteFileAtomic((dir_ / file).string(), simbit::BurstBit(spec, {feature}), error)) << error;
    return true;
  }
  std::string FlashOf(size_t device, size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(chain_.bridge(device)->flash().Byte(i));
    return out;
  }
};

// The flash-ID step of download's flash roads, with the target behind a
// TR6 whose flash has another JEDEC ID: the online device it names and
// the bridge it asks are the target's, so the ID it reads is the target's
// flash's and no read risk is taken from a bridge of another kind.
TEST_F(FamilyCellsMendA, FlashIdStepAsksTheTargetAtItsPlace) {
  Cells cells("download -mode rdbk_spi (flash-ID step), behind tr6_4");
  const std::string held = RandomBytes(0x100, 21);
  qn_test::WriteFile(dir_ / "held.img", held);
  auto db = cfg::ConfigChipIDCode::Instance();
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    const std::string target = R"({"device":")" + f.device + R"(","flash":{"jedec_id":"0xC84016","image":")" +
                               (dir_ / "held.img").string() + "\"}}" + qn_test::ProcessorTaps(f);
    UseUsb(R"({"devices":[{"device":"tr6_4","flash":{"jedec_id":"0xEF4018"}},)" + target + "]}");
    if (!chain_.bridge(1)) {
      cells.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    const std::string own = db->GetNamesByIdcode(chain_.devices()[1].idcode, false);
    const std::string at = " -total_dev 2 -cur_dev 2";
    const int rc = Run("download -mode rdbk_spi -start_addr 0x10 -data_length 16 -rdbk r.bin" + at);
    const std::string error = ErrorLine();
    if (rc != TCL_OK && error.find("cannot be reached: ") != std::string::npos) {
      cells.Skipped(Label(f), "refused: " + error.substr(error.find("cannot be reached: ") + 19));
      continue;
    }
    EXPECT_EQ(rc, TCL_OK) << Messages();
    const std::vector<std::string> online = After("Online device is: ");
    EXPECT_FALSE(online.empty()) << Messages();
    for (const std::string& name : online) EXPECT_EQ(name, own) << "the flash-ID step named another device";
    EXPECT_TRUE(After("Detect risk").empty()) << Messages();
    EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == held.substr(0x10, 16)) << "not the target's bytes";
    cells.Ran(Label(f));
  }
  EXPECT_GE(cells.ran(), 4u);
}

// The SVF svfgen writes to program the flash of a device at each place of
// a chain with a TR6, played by program_svf, and download's program road
// for the same place, each from the same flash and the same bitstream (with
// its feature code line on the older families): both write the same bytes
// into the target's flash, the image bit_to_bin gives, and neither touches
// the TR6's.
TEST_F(FamilyCellsMendA, SvfgenAndDownloadProgramTheSameFlashAtEachPlace) {
  Cells cells("svfgen prog_spi + program_svf against download -mode program_spi, in a chain with tr6_4");
  const std::string held = RandomBytes(0x4000, 31), other = RandomBytes(0x1000, 32);
  qn_test::WriteFile(dir_ / "held.img", held);
  qn_test::WriteFile(dir_ / "other.img", other);
  for (const FamilyPart& f : DieParts()) {
    for (const int level : {1, 2}) {
      const std::string place = level == 1 ? " before tr6_4" : " behind tr6_4";
      SCOPED_TRACE(Label(f) + place);
      const std::string target = R"({"device":")" + f.device + R"(","flash":{"jedec_id":"0xC84014",)" + kBusy +
                                 R"(,"image":")" + (dir_ / "held.img").string() + "\"}}";
      const std::string tr6 = R"({"device":"tr6_4","flash":{"image":")" + (dir_ / "other.img").string() + "\"}}";
      const std::string chain = R"({"devices":[)" + (level == 1 ? target + "," + tr6 : tr6 + "," + target) + "]}";
      const size_t me = level - 1, it = 2 - level;
      UseUsb(chain);
      if (!chain_.bridge(me)) {
        cells.Skipped(Label(f) + place, "no SPI flash behind a JTAG-to-SPI bridge on this part");
        continue;
      }
      if (ChipType(f.device).is_kv9000_group) {
        cells.Skipped(Label(f) + place, "svfgen has no prog_spi mode for this part (its PRG-8001 refusal)");
        continue;
      }
      ASSERT_TRUE(WriteFlashBit(f, "x.bit"));
      ASSERT_EQ(Eval("bit_to_bin -bit x.bit -bin x.bin"), TCL_OK) << Messages();
      const std::string image = qn_test::ReadFile(dir_ / "x.bin");
      const size_t span = image.size() + 16;
      const std::string at = " -level " + std::to_string(level) + " -total 2";
      const int made = Run("svfgen -scan_mode prog_spi -bit x.bit -chip " + f.device +
                           " -flash GD25Q80C -freq 100KHz -svf p.svf" + at);
      const std::string svfgen_error = ErrorLine();
      std::string by_svf;
      if (made == TCL_OK) {
        EXPECT_EQ(Run("program_svf -svf p.svf"), TCL_OK);
        by_svf = FlashOf(me, span);
        EXPECT_TRUE(FlashOf(it, other.size()) == other) << "svfgen's SVF changed the TR6's flash";
      }
      UseUsb(chain);
      const int loaded = Run("download -bit x.bit -mode program_spi -total_dev 2 -cur_dev " + std::to_string(level));
      const std::string download_error = ErrorLine();
      EXPECT_TRUE(FlashOf(it, other.size()) == other) << "download changed the TR6's flash";
      const ChipType chip(f.device);
      if (level == 2 && (chip.is_tr6 || chip.is_qv3)) {
        // A bridge that passes every bit to the flash gets the BYPASS bit
        // of the TR6 first.  svfgen's SVF drops as many leading 0 bits of
        // each command (it writes, reads and sector-erases a small image
        // with commands that begin with them); download's roads read the
        // JEDEC ID first (0x9F) and erase blocks (0xD8), whose first bit is
        // a 1 that no padding takes out of the command: refused.
        EXPECT_EQ(made, TCL_OK) << svfgen_error;
        EXPECT_TRUE(by_svf.compare(0, image.size(), image) == 0) << "svfgen's SVF did not program the image";
        EXPECT_EQ(loaded, TCL_ERROR);
        EXPECT_NE(download_error.find("cannot be reached: "), std::string::npos) << download_error;
        EXPECT_TRUE(FlashOf(me, held.size()) == held) << "download's refusal changed the target's flash";
        cells.Skipped(Label(f) + place, "download refuses (its ID read and erase commands begin with a 1 bit); "
                                        "svfgen's SVF programs the image");
        continue;
      }
      ASSERT_EQ(made, TCL_OK) << svfgen_error;
      ASSERT_EQ(loaded, TCL_OK) << download_error;
      const std::string by_download = FlashOf(me, span);
      size_t differ = 0;
      while (differ < span && by_svf[differ] == by_download[differ]) ++differ;
      EXPECT_EQ(differ, span) << "the two roads wrote different flash contents from byte " << differ << " on";
      EXPECT_TRUE(by_download.compare(0, image.size(), image) == 0) << "the flash does not hold bit_to_bin's image";
      cells.Ran(Label(f) + place);
    }
  }
  EXPECT_GE(cells.ran(), 20u);
}

// A bitstream signed by hmac_bit, on every newer-family die: download
// loads it as it loads the plain stream (the same configuration, DONE), and
// the tool's own readers take the signed file as they take the plain one,
// whatever packets follow the sync word (the HMAC packet goes at a packet
// boundary, never inside the first packet).
TEST_F(FamilyCellsMendA, HmacSignedStreamLoadsAsThePlainOne) {
  Cells cells("hmac_bit + download");
  qn_test::WriteFile(dir_ / "k.txt", std::string(64, 'a') + "\n");
  struct Lead {
    const char* name;
    int noops;  // NOOPs after the sync word, before the IDCODE write
  };
  const Lead kLeads[] = {{"two NOOPs, the IDCODE", 2}, {"the IDCODE first", 0}, {"a NOOP, the IDCODE", 1}};
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    UseUsb(qn_test::PartChain(f));
    if (!chain_.nw(0)) {
      cells.Skipped(Label(f), "hmac_bit signs the newer families' streams only (no packet stream here)");
      continue;
    }
    for (const Lead& lead : kLeads) {
      SCOPED_TRACE(lead.name);
      UseUsb(qn_test::PartChain(f));
      // The IDCODE, two frames and the start command.
      bitw::WordStream w;
      w.Fill(2).Sync().Noop(lead.noops).Idcode(chain_.nw(0)->idcode()).Reg(11, {0}).Asr(0)
          .Frames({bitw::PatternFrame(7, chain_.nw(0)->words_per_frame()),
                   bitw::PatternFrame(8, chain_.nw(0)->words_per_frame())},
                  2)
          .Cmd(5);
      bitw::WriteBytes(dir_ / "x.bit", bitw::EncodeBit({"#Package: " + f.part}, w.words()));
      ASSERT_EQ(Run("hmac_bit -input x.bit -output h.bit -hkey_file k.txt"), TCL_OK);
      EXPECT_EQ(Run("download -bit x.bit"), TCL_OK) << Messages();
      const std::vector<uint32_t> plain = chain_.nw(0)->Frame(0);
      UseUsb(qn_test::PartChain(f));
      EXPECT_EQ(Run("download -bit h.bit"), TCL_OK) << Messages();
      EXPECT_TRUE(chain_.done(0));
      EXPECT_EQ(chain_.nw(0)->Frame(0), plain) << "the signed stream configured other frames";
      // The read-back verify takes the frames from the signed file.
      EXPECT_EQ(Run("download -bit h.bit -mode x_rdbk"), TCL_OK) << Messages();
      cells.Ran(Label(f) + ", " + lead.name);
    }
  }
  EXPECT_GE(cells.ran(), 24u);
}

// get_name_from_id answers in messages only and always succeeds: an
// IDCODE the database does not know names no device (an empty name, no
// error), and a file checked against that empty name fails the check in
// its message, not in the result.
TEST_F(FamilyCellsMendA, NameFromIdAnswersInMessagesAndAlwaysSucceeds) {
  WriteBit("tr6_4", "x.bit");
  auto db = cfg::ConfigChipIDCode::Instance();
  struct Case {
    std::string words;
    std::vector<std::string> names;  // the "Device Name is: " texts, in order
    std::string check;               // the "Check device and pkg " text, or ""
  };
  probehost::JtagChain probe;
  probe.SetSingle("tr6_4");
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", probe.devices()[0].idcode);
  const std::string known = db->GetNamesByIdcode(probe.devices()[0].idcode, false);
  const std::vector<Case> cases = {
      {std::string("-id ") + id, {known}, ""},
      {std::string("-id ") + id + " -bit x.bit", {known}, "Success"},
      {"-id 0x12345677", {""}, ""},
      {"-id 0x12345677 -bit x.bit", {""}, "Fail"},
      {"-id nothex", {""}, ""},
      {"-pkg NOPKG", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    Fresh();
    EXPECT_EQ(Eval("get_name_from_id " + c.words), TCL_OK);
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(ErrorLine(), "") << Messages();
    EXPECT_EQ(After("Device Name is: "), c.names) << Messages();
    const std::vector<std::string> check = After("Check device and pkg ");
    EXPECT_EQ(check, c.check.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.check});
  }
}

}  // namespace
