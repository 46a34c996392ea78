// The SVF generators and the download and flash commands on one part of
// every die, alone on the cable and in a chain with a TR6: the files svfgen
// writes (SRAM load, its verify, status, erase, flash, user data, golden
// lock, merged chain files, split read-back) are played by the tool's own
// program_svf and leave the state their mode names; download's flash,
// RISC-V, raw-image and dual-boot roads, erase_spi and program_featuretr
// leave the flash they name as they should or are refused before touching
// it; and a command that reports an error never returns success.  Each test
// prints the cells it ran (command x family) and those it skipped with the
// reason.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "family_cells.h"
#include "ui/product.h"

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::Label;

using qn_test::DieParts;
using qn_test::RandomBytes;

constexpr const char* kFlash =
    R"("flash":{"busy":{"page":"100","sector":"200","block":"400","chip":"2000","status":"100"},)"
    R"("jedec_id":"0xC84014","size":"0x100000"})";

class FamilyCellsReadB : public FamilyCells {
 protected:
  // The flash list and the other settings files of the staged tree.
  static void SetUpTestSuite() {
    FamilyCells::SetUpTestSuite();
    setenv("ZR_ROOT", qn_test::StageDir().c_str(), 1);
    InitRootDir(nullptr);
  }
  // An ERROR-level line among the messages of the last command, or "".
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
};

// svfgen's SRAM, status, erase and SPI flash SVF for the target alone and
// at the second place behind a TR6, played by program_svf: the load leaves
// the target (and it alone) in DONE, the status check passes on it and
// fails once the erase SVF has cleared it, the flash SVF puts the image in
// the target's flash and its verify SVF passes.
TEST_F(FamilyCellsReadB, SvfgenFilesPlayToTheirStateAtEachPlace) {
  Cells sram("svfgen prog_sram + check_status_done (+ split_tdo) + erase_sram + program_svf"),
      spi("svfgen prog_spi + verify_spi + prog_usrbin + program_svf");
  const std::string app = RandomBytes(3000, 5);
  qn_test::WriteFile(dir_ / "app.bin", app);
  for (const FamilyPart& f : DieParts()) {
    const ChipType chip(f.device);
    for (const int level : {1, 2}) {
      const std::string place = level == 1 ? " alone" : " behind tr6_4";
      SCOPED_TRACE(Label(f) + place);
      const std::string target = R"({"device":")" + f.device + R"(",)" + kFlash + "}" + qn_test::ProcessorTaps(f);
      const std::string chain = std::string(R"({"devices":[)") + (level == 2 ? R"({"device":"tr6_4"},)" : "") +
                                target + "]}";
      const std::string at = " -level " + std::to_string(level) + " -total " + std::to_string(level);
      const size_t me = level - 1;
      UseUsb(chain);
      if (WriteSramBit(f, "x.bit")) {
        ASSERT_EQ(Run("svfgen -scan_mode prog_sram -bit x.bit -svf load.svf" + at), TCL_OK) << Messages();
        ASSERT_EQ(Run("svfgen -scan_mode check_status_done -chip " + f.device + " -svf done.svf" + at), TCL_OK) << Messages();
        ASSERT_EQ(Run("svfgen -scan_mode erase_sram -chip " + f.device + " -svf erase.svf" + at), TCL_OK) << Messages();
        EXPECT_EQ(Run("program_svf -svf load.svf"), TCL_OK) << Messages();
        EXPECT_TRUE(chain_.done(me));
        EXPECT_TRUE(level == 1 || !chain_.done(0));
        EXPECT_EQ(Run("program_svf -svf done.svf"), TCL_OK) << Messages();
        // The status check split into its read-back form and its values
        // plays as well.
        ASSERT_EQ(Run("split_tdo -svf done.svf -tdo done_tdo.txt -outsvf done_rd.svf"), TCL_OK) << Messages();
        EXPECT_FALSE(qn_test::ReadFile(dir_ / "done_tdo.txt").empty());
        EXPECT_EQ(Run("program_svf -svf done_rd.svf"), TCL_OK) << Messages();
        EXPECT_EQ(Run("program_svf -svf erase.svf"), TCL_OK) << Messages();
        EXPECT_FALSE(chain_.done(me));
        EXPECT_EQ(Run("program_svf -svf done.svf"), TCL_ERROR) << Messages();
        // The load with its read-back verify.
        ASSERT_EQ(Run("svfgen -scan_mode prog_sram -verify -bit x.bit -svf load_v.svf" + at), TCL_OK) << Messages();
        EXPECT_EQ(Run("program_svf -svf load_v.svf"), TCL_OK) << Messages();
        EXPECT_TRUE(chain_.done(me));
        sram.Ran(Label(f) + place);
      } else {
        sram.Skipped(Label(f) + place, "no configuration model of this device in probehost");
      }
      if (!chain_.bridge(me)) {
        spi.Skipped(Label(f) + place, "no SPI flash behind a JTAG-to-SPI bridge on this part");
        continue;
      }
      if (chip.is_kv9000_group) {
        spi.Skipped(Label(f) + place, "svfgen has no prog_spi mode for this part (its PRG-8001 refusal)");
        continue;
      }
      const std::string spi_opts = " -bin app.bin -chip " + f.device + " -flash GD25Q80C -freq 100KHz" + at;
      ASSERT_EQ(Run("svfgen -scan_mode prog_spi -svf p.svf -verify" + spi_opts), TCL_OK) << Messages();
      ASSERT_EQ(Run("svfgen -scan_mode verify_spi -svf v.svf" + spi_opts), TCL_OK) << Messages();
      EXPECT_EQ(Run("program_svf -svf p.svf"), TCL_OK) << Messages();
      std::string flash(app.size(), '\0');
      for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<char>(chain_.bridge(me)->flash().Byte(i));
      EXPECT_TRUE(flash == app) << "the target's flash does not hold the image";
      EXPECT_EQ(Run("program_svf -svf v.svf"), TCL_OK) << Messages();
      // User data at 64 KiB, the image below it kept.
      ASSERT_EQ(Run("svfgen -scan_mode prog_usrbin -usrdata app.bin -usrdata_addr 0x10000 -svf u.svf" + spi_opts),
                TCL_OK)
          << Messages();
      EXPECT_EQ(Run("program_svf -svf u.svf"), TCL_OK) << Messages();
      std::string user(app.size(), '\0');
      for (size_t i = 0; i < user.size(); ++i)
        user[i] = static_cast<char>(chain_.bridge(me)->flash().Byte(0x10000 + i));
      EXPECT_TRUE(user == app) << "the user data is not at 0x10000 of the target's flash";
      for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<char>(chain_.bridge(me)->flash().Byte(i));
      EXPECT_TRUE(flash == app) << "the user data moved the image";
      spi.Ran(Label(f) + place);
    }
  }
  EXPECT_GT(sram.ran(), 8u);
  EXPECT_GT(spi.ran(), 8u);
}

// The modes of download that do not touch the flash, on one part of each
// die, alone and behind a TR6, with the files a mode takes: whatever the
// mode does on the family, a success prints no error line and a failure
// prints one.  (The flash modes are the cells below.)
TEST_F(FamilyCellsReadB, DownloadModesReportWhatTheyReturn) {
  const std::vector<std::string> kModes = {
      "-bit x.bit", "-bit x.bit -mode JTAG", "-bit x.bit -mode x_rdbk", "-bit x.bit -mode x_emb_rdbk",
      "-bit x.bit -bin2 app.bin -mode program_riscv", "-bit x.bit -mode refresh", "-mode t_riscv_por_reset_n",
      "-mode rdbk_spisr", "-mode erase_internal_spi", "-bit x.bit -mode no_such_mode", "-bit x.bit -vec x.txt",
      "-mode jtag"};
  std::vector<Cells> cells;
  cells.reserve(kModes.size());
  for (const std::string& m : kModes) cells.emplace_back("download " + m);
  qn_test::WriteFile(dir_ / "app.bin", RandomBytes(600, 9));
  for (const FamilyPart& f : DieParts()) {
    for (const int level : {1, 2}) {
      const std::string place = level == 1 ? " alone" : " behind tr6_4";
      SCOPED_TRACE(Label(f) + place);
      const std::string target = R"({"device":")" + f.device + R"(",)" + kFlash + "}" + qn_test::ProcessorTaps(f);
      UseUsb(std::string(R"({"devices":[)") + (level == 2 ? R"({"device":"tr6_4"},)" : "") + target + "]}");
      if (!WriteSramBit(f, "x.bit")) {
        for (Cells& c : cells) c.Skipped(Label(f) + place, "no configuration model of this device in probehost");
        continue;
      }
      const std::string at = " -total_dev " + std::to_string(level) + " -cur_dev " + std::to_string(level);
      for (size_t i = 0; i < kModes.size(); ++i) {
        const int rc = Run("download " + kModes[i] + at);
        const std::string error = ErrorLine();
        cells[i].Ran(Label(f) + place + (rc == TCL_OK ? "" : " (refused: " + error.substr(error.find('|') + 1) + ")"));
      }
    }
  }
}

// download's flash roads for a device behind a TR6: the program and its
// verify put the image into the target's flash and leave the TR6's flash
// as it was, the read-back gives the target's bytes, the erase clears the
// target's flash, on the newer families' sequences as on the older ones'.
// Behind a device nearer TDI, a bridge that passes every bit it receives
// to the flash (QV3, TR6) cannot be reached: each road is refused with its
// reason and neither flash changes.
TEST_F(FamilyCellsReadB, DownloadFlashRoadsBehindATr6) {
  Cells cells("download -mode program_spi -v + rdbk_spi + erase_spi, in a chain with tr6_4");
  const std::string held = RandomBytes(0x2000, 11), other = RandomBytes(0x2000, 12);
  qn_test::WriteFile(dir_ / "held.img", held);
  qn_test::WriteFile(dir_ / "other.img", other);
  for (const FamilyPart& f : DieParts()) {
    for (const int level : {1, 2}) {
      const std::string place = level == 1 ? " before tr6_4" : " behind tr6_4";
      SCOPED_TRACE(Label(f) + place);
      const std::string target = R"({"device":")" + f.device + R"(","flash":{"size":"0x400000","image":")" +
                                 (dir_ / "held.img").string() + "\"}}";
      const std::string tr6 = R"({"device":"tr6_4","flash":{"image":")" + (dir_ / "other.img").string() + "\"}}";
      UseUsb(R"({"devices":[)" + (level == 1 ? target + "," + tr6 : tr6 + "," + target) + "]}");
      const size_t me = level - 1, it = 2 - level;
      if (!chain_.bridge(me)) {
        cells.Skipped(Label(f) + place, "no SPI flash behind a JTAG-to-SPI bridge on this part");
        continue;
      }
      auto flash_of = [&](size_t d, size_t n) {
        std::string out(n, '\0');
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(chain_.bridge(d)->flash().Byte(i));
        return out;
      };
      const std::string at = " -total_dev 2 -cur_dev " + std::to_string(level);
      std::filesystem::remove(dir_ / "r.bin");
      const int read = Run("download -mode rdbk_spi -start_addr 0x10 -data_length 64 -rdbk r.bin" + at);
      const ChipType chip(f.device);
      if (level == 2 && (chip.is_tr6 || chip.is_qv3)) {
        // Refused before the flash is touched, naming the reason.
        EXPECT_EQ(read, TCL_ERROR);
        EXPECT_NE(ErrorLine().find("cannot be reached: "), std::string::npos) << Messages();
        ASSERT_TRUE(WriteSramBit(f, "x.bit"));
        EXPECT_EQ(Run("download -bit x.bit -mode program_spi -v" + at), TCL_ERROR);
        EXPECT_EQ(Run("download -mode erase_spi -wait 5" + at), TCL_ERROR);
        EXPECT_TRUE(flash_of(me, held.size()) == held);
        EXPECT_TRUE(flash_of(it, other.size()) == other);
        const std::string error = ErrorLine();
        cells.Skipped(Label(f) + place, "refused: " + error.substr(error.find("cannot be reached: ") + 19));
        continue;
      }
      EXPECT_EQ(read, TCL_OK);
      EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == held.substr(0x10, 64)) << "not the target's bytes";
      ASSERT_TRUE(WriteSramBit(f, "x.bit"));
      ASSERT_EQ(Eval("bit_to_bin -bit x.bit -bin x.bin"), TCL_OK) << Messages();
      const std::string image = qn_test::ReadFile(dir_ / "x.bin");
      EXPECT_EQ(Run("download -bit x.bit -mode program_spi -v" + at), TCL_OK);
      const std::string flash = flash_of(me, image.size() + 64);
      const size_t start = flash.find(image.substr(0, 64));
      ASSERT_LE(start, 16u) << "the image is not at the start of the target's flash";
      EXPECT_TRUE(flash.compare(start, image.size(), image) == 0);
      EXPECT_TRUE(flash_of(it, other.size()) == other);
      EXPECT_EQ(Run("download -mode erase_spi -wait 5" + at), TCL_OK);
      EXPECT_TRUE(flash_of(me, image.size()) == std::string(image.size(), '\xFF'));
      EXPECT_TRUE(flash_of(it, other.size()) == other);
      cells.Ran(Label(f) + place);
    }
  }
  EXPECT_GE(cells.ran(), 8u);
}

// download's RISC-V road at each place of a chain: the image goes into the
// flash of the target at the start address on the families that take it;
// any other family is refused with a message and its flash is untouched.
TEST_F(FamilyCellsReadB, RiscvImageGoesToTheTargetsFlashAtEachPlace) {
  Cells cells("download -mode program_riscv");
  const std::string app = RandomBytes(600, 9);
  qn_test::WriteFile(dir_ / "app.bin", app);
  for (const FamilyPart& f : DieParts()) {
    const ChipType chip(f.device);
    if (chip.is_nw2_group || chip.is_kv9000_group || chip.is_kv7000) continue;  // the NW-class road, swept above
    for (const int level : {1, 2}) {
      const std::string place = level == 1 ? " alone" : " behind tr6_4";
      SCOPED_TRACE(Label(f) + place);
      const std::string target = R"({"device":")" + f.device + R"(",)" + kFlash + "}" + qn_test::ProcessorTaps(f);
      UseUsb(std::string(R"({"devices":[)") + (level == 2 ? R"({"device":"tr6_4"},)" : "") + target + "]}");
      ASSERT_TRUE(WriteSramBit(f, "x.bit"));
      const int rc = Run("download -bit x.bit -bin2 app.bin -mode program_riscv -start_addr 0x0E0000 -total_dev " +
                         std::to_string(level) + " -cur_dev " + std::to_string(level));
      std::string flash(app.size(), '\0');
      for (size_t i = 0; i < flash.size(); ++i)
        flash[i] = static_cast<char>(chain_.bridge(level - 1)->flash().Byte(0x0E0000 + i));
      if (chip.is_qv3 && level == 2) {
        // The QV3 bridge passes the bypass bits of the devices nearer TDI on
        // to the flash: the generator refuses the flash commands there.
        EXPECT_EQ(rc, TCL_ERROR);
        EXPECT_NE(ErrorLine().find("cannot reach the flash behind 1 other devices of the chain."), std::string::npos)
            << Messages();
        cells.Skipped(Label(f) + place, "refused: the flash commands cannot reach a QV3 flash behind other devices");
      } else if (chip.is_mz5 || chip.is_qv3) {
        EXPECT_EQ(rc, TCL_OK) << Messages();
        EXPECT_TRUE(flash == app) << "the image is not in the target's flash";
        cells.Ran(Label(f) + place);
      } else {
        EXPECT_EQ(rc, TCL_ERROR);
        EXPECT_TRUE(Printed("PRG-8000 ERROR: Download: " + ErrorLine().substr(ErrorLine().find("Download: ") + 10)));
        EXPECT_NE(ErrorLine().find("program_riscv takes MZ5 and QV3 devices"), std::string::npos) << Messages();
        EXPECT_TRUE(flash == std::string(app.size(), '\xFF'));
        cells.Skipped(Label(f) + place, "refused: program_riscv loads a RISC-V image on MZ5 and QV3 devices only");
      }
    }
  }
  EXPECT_GE(cells.ran(), 3u);
}

// download -mode program_spibin writes the .bin file into the flash as it
// stands, with no feature code before it, on every family: its verify reads
// the flash so and passes, and fails on a flash whose byte reads wrong.
TEST_F(FamilyCellsReadB, SpiBinIsVerifiedAsItWasWritten) {
  Cells cells("download -mode program_spibin -v");
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(",)" + kFlash + "}]}");
    if (!chain_.bridge(0) || !WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge or no configuration model in probehost");
      continue;
    }
    ASSERT_EQ(Eval("bit_to_bin -bit x.bit -bin x.bin"), TCL_OK) << Messages();
    const std::string image = qn_test::ReadFile(dir_ / "x.bin");
    ASSERT_EQ(Run("download -bin x.bin -mode program_spibin -v"), TCL_OK) << Messages();
    std::string flash(image.size() + 16, '\0');
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<char>(chain_.bridge(0)->flash().Byte(i));
    EXPECT_TRUE(flash.compare(0, image.size(), image) == 0) << "the flash does not hold the file as it stands";
    EXPECT_EQ(flash.substr(image.size()), std::string(16, '\xFF'));
    chain_.bridge(0)->flash().SetFlipByte(image.size() / 2);
    EXPECT_EQ(Run("download -bin x.bin -mode program_spibin -v"), TCL_ERROR);
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 8u);
}

// download -mode dual_boot on a flash of 1 MiB: where the three images fit
// they are written and verified; where they would run past the end of the
// flash (whose addresses wrap to its start) the download is refused before
// anything is erased, and the flash keeps what it held.
TEST_F(FamilyCellsReadB, DualBootPastTheEndOfTheFlashIsRefusedBeforeAnyErase) {
  Cells cells("download -mode dual_boot -v, 1 MiB flash");
  const std::string held = RandomBytes(0x100000, 11);
  qn_test::WriteFile(dir_ / "held.img", held);
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    const std::string flash = std::string(R"("flash":{"busy":{"page":"100","sector":"200","block":"400","chip":"2000",)"
                                          R"("status":"100"},"jedec_id":"0xC84014","size":"0x100000","image":")") +
                              (dir_ / "held.img").string() + "\"}";
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(",)" + flash + "}]}");
    if (!chain_.bridge(0) || !chain_.config(0)) {
      cells.Skipped(Label(f), chain_.bridge(0) ? "the NW-class road checks the flash size itself" : "no SPI flash behind a bridge");
      continue;
    }
    ASSERT_TRUE(WriteSramBit(f, "x.bit"));
    const int rc = Run("download -bit x.bit -bit2 x.bit -mode dual_boot -v");
    std::string now(held.size(), '\0');
    for (size_t i = 0; i < now.size(); ++i) now[i] = static_cast<char>(chain_.bridge(0)->flash().Byte(i));
    if (rc == TCL_OK) {
      cells.Ran(Label(f) + " (written and verified)");
      continue;
    }
    EXPECT_NE(ErrorLine().find("past the end of the flash (0x100000 bytes); nothing was erased."), std::string::npos)
        << Messages();
    EXPECT_TRUE(now == held) << "the flash was touched";
    // A flash of 4 MiB takes them.
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(","flash":{"jedec_id":"0xC84016","size":"0x400000"}}]})");
    EXPECT_EQ(Run("download -bit x.bit -bit2 x.bit -mode dual_boot -v"), TCL_OK) << Messages();
    cells.Ran(Label(f) + " (refused: the images end past the flash; a 4 MiB flash takes them)");
  }
  EXPECT_GE(cells.ran(), 6u);
}

// Every work mode of svfgen on one part of each die, with the options the
// mode takes and with one it lacks: a success prints no error line and
// writes its file; a failure prints an error line and writes no file.
TEST_F(FamilyCellsReadB, SvfgenModesWriteAFileExactlyWhenTheySucceed) {
  const std::vector<std::string> kLines = {
      "-scan_mode id", "-scan_mode refresh", "-scan_mode erase_sram", "-scan_mode check_status_done",
      "-scan_mode check_status_lock", "-scan_mode io_refresh -boundary_reg 0101 -num 4", "-scan_mode io_refresh",
      "-scan_mode prog_sram -bit x.bit -verify", "-scan_mode prog_sram -bit x.bit -non_burst",
      "-scan_mode prog_eram -bit x.bit", "-scan_mode prog_axis -bit x.bit", "-scan_mode prog_feature -bit x.bit",
      "-scan_mode prog_register -bit x.bit", "-scan_mode prog_usrbin -bit x.bit -flash GD25Q80C",
      "-scan_mode prog_usrbin -bit x.bit -flash GD25Q80C -usrdata app.bin -usrdata_addr 0x10000",
      "-scan_mode prog_riscv -bit x.bit -bin2 app.bin", "-scan_mode sector_erase_4k -bit x.bit -flash GD25Q80C",
      "-scan_mode sector_erase_4k -bit x.bit -flash GD25Q80C -erase_area golden",
      "-scan_mode prog_spi -bit x.bit -flash GD25Q80C -bg_mode yes -verify", "-scan_mode prog_spi -bit x.bit",
      "-scan_mode verify_spi -bit x.bit -flash GD25Q80C", "-scan_mode no_such_mode -bit x.bit"};
  std::vector<Cells> cells;
  cells.reserve(kLines.size());
  for (const std::string& l : kLines) cells.emplace_back("svfgen " + l);
  qn_test::WriteFile(dir_ / "app.bin", RandomBytes(600, 9));
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit")) {
      for (Cells& c : cells) c.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    for (size_t i = 0; i < kLines.size(); ++i) {
      fs::remove(dir_ / "o.svf");
      const int rc = Run("svfgen " + kLines[i] + " -chip " + f.device + " -svf o.svf");
      EXPECT_EQ(fs::exists(dir_ / "o.svf"), rc == TCL_OK) << kLines[i] << Messages();
      const std::string error = ErrorLine();
      cells[i].Ran(Label(f) + (rc == TCL_OK ? "" : " (refused: " + error.substr(error.find('|') + 1) + ")"));
    }
  }
}

// read_flash for the last device of a chain of nine, eight TR6 parts
// before it: the target's bytes come back, or the read is refused with its
// reason; never other bytes with success.
TEST_F(FamilyCellsReadB, ReadFlashNinthInAChain) {
  Cells cells("read_flash -level 9 -total 9");
  const std::string held = RandomBytes(0x2000, 21), other = RandomBytes(0x2000, 22);
  qn_test::WriteFile(dir_ / "held.img", held);
  qn_test::WriteFile(dir_ / "other.img", other);
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    std::string chain = R"({"devices":[)";
    for (int i = 0; i < 8; ++i)
      chain += R"({"device":"tr6_4","flash":{"image":")" + (dir_ / "other.img").string() + "\"}},";
    UseUsb(chain + R"({"device":")" + f.device + R"(","flash":{"image":")" + (dir_ / "held.img").string() + "\"}}]}");
    if (!chain_.bridge(8)) {
      cells.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    fs::remove(dir_ / "r.bin");
    if (Run("read_flash -level 9 -total 9 -start_addr 0x1000 -length 16 -output r.bin") == TCL_OK) {
      EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == held.substr(0x1000, 16)) << "not the target's bytes";
      cells.Ran(Label(f));
    } else {
      const std::string error = ErrorLine();
      EXPECT_FALSE(fs::exists(dir_ / "r.bin"));
      cells.Skipped(Label(f), "refused: " + error.substr(error.find('|') + 1));
    }
  }
  EXPECT_GT(cells.ran(), 0u);
}

// The erase_spi command (not the download mode) with -chip naming the
// part, on every family: the flash behind the bridge reads erased after it,
// or the command fails with its reason and the flash keeps its bytes.
TEST_F(FamilyCellsReadB, EraseSpiCommandErasesTheFlashOfEveryFamily) {
  Cells cells("erase_spi -chip");
  const std::string held = RandomBytes(0x1000, 31);
  qn_test::WriteFile(dir_ / "held.img", held);
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(","flash":{"busy":{"chip":"2000"},"image":")" +
           (dir_ / "held.img").string() + "\"}}]}");
    if (!chain_.bridge(0)) {
      cells.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    std::string now(held.size(), '\0');
    const uint64_t tcks = chain_.tck_count();
    const int rc = Run("erase_spi -chip " + f.device);
    for (size_t i = 0; i < now.size(); ++i) now[i] = static_cast<char>(chain_.bridge(0)->flash().Byte(i));
    if (rc == TCL_OK) {
      EXPECT_TRUE(now == std::string(held.size(), '\xFF')) << "the flash is not erased";
      cells.Ran(Label(f));
    } else {
      // Refused before the cable is taken, naming the road that erases it.
      EXPECT_TRUE(now == held);
      EXPECT_EQ(chain_.tck_count(), tcks);
      EXPECT_NE(ErrorLine().find(" is erased with download -mode erase_spi; "), std::string::npos) << Messages();
      cells.Skipped(Label(f), "refused: the NW-class bridge is opened by the download road's erase");
    }
  }
  EXPECT_GE(cells.ran(), 8u);
}

// The SRAM SVF of a TR6 at the first place and of another part at the
// second, joined by svfgen -merge as the chain window joins them, played by
// program_svf on that chain: both devices end in DONE.
TEST_F(FamilyCellsReadB, MergedSvfOfAChainLoadsEveryDevice) {
  Cells cells("svfgen prog_sram x2 + svfgen -merge + program_svf");
  WriteBit("tr6_4", "first.bit");
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    UseUsb(R"({"devices":[{"device":"tr6_4"},)" + qn_test::PartDevices(f) + "]}");
    if (!WriteSramBit(f, "x.bit")) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    ASSERT_EQ(Run("svfgen -scan_mode prog_sram -bit first.bit -svf a.svf -level 1 -total 2"), TCL_OK) << Messages();
    ASSERT_EQ(Run("svfgen -scan_mode prog_sram -bit x.bit -svf b.svf -level 2 -total 2"), TCL_OK) << Messages();
    ASSERT_EQ(Run("svfgen -merge {a.svf b.svf} -svf m.svf"), TCL_OK) << Messages();
    EXPECT_EQ(Run("program_svf -svf m.svf"), TCL_OK);
    EXPECT_TRUE(chain_.done(0) && chain_.done(1)) << "not every device of the chain is configured";
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 8u);
}

// program with a -host_name that is blank after trimming names the fault
// and plays nothing.
TEST_F(FamilyCellsReadB, ProgramRefusesABlankHostName) {
  UseUsb(R"({"devices":[{"device":"tr6_4"}]})");
  const uint64_t tcks = chain_.tck_count();
  EXPECT_EQ(Run("program -host_name {  } -mode svf"), TCL_ERROR);
  EXPECT_TRUE(Printed("PRG-8001 ERROR: program: -host_name is empty; name the hardware server as host or host:port."))
      << Messages();
  EXPECT_EQ(chain_.tck_count(), tcks);
}

// The flash players called from the console with no prepared image, and
// the identification commands, on one part of each die: each either plays
// and reports no error, or fails naming why.
TEST_F(FamilyCellsReadB, FlashPlayersWithoutAPreparedImageSayWhy) {
  const std::vector<std::string> kLines = {"program_spi", "program_spitr", "program_multiboottr", "program_spibin",
                                           "program_featuretr", "program_dualboot", "program_dualboottr",
                                           "verify_spi", "get_flash_manufacturer",
                                           "get_flash_unique_id -command 4B -operand 00000000 -data 0000",
                                           "get_flash_unique_id -command 4B"};
  std::vector<Cells> cells;
  cells.reserve(kLines.size());
  for (const std::string& l : kLines) cells.emplace_back(l + " -chip");
  for (const FamilyPart& f : DieParts()) {
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(",)" + kFlash + "}]}");
    for (size_t i = 0; i < kLines.size(); ++i) {
      SCOPED_TRACE(Label(f) + " " + kLines[i]);
      vectorStream().clear();
      cfg::GenState::DropMainPages();
      const int rc = Run(kLines[i] + " -chip " + f.device);
      const std::string error = ErrorLine();
      cells[i].Ran(Label(f) + (rc == TCL_OK ? "" : " (refused: " + error.substr(error.find('|') + 1) + ")"));
    }
  }
}

// program_featuretr on one part of each die: the flash-group families get
// their feature row at the start of the flash; a device that keeps no
// feature row in its flash is refused before the cable is taken, its flash
// untouched.
TEST_F(FamilyCellsReadB, FeatureRowOnlyWhereTheFamilyKeepsOne) {
  Cells cells("program_featuretr -chip");
  const std::string held = RandomBytes(0x1000, 41);
  qn_test::WriteFile(dir_ / "held.img", held);
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(","flash":{"image":")" + (dir_ / "held.img").string() +
           "\"}}]}");
    if (!chain_.bridge(0)) {
      cells.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    // The whole flash: some families keep the row at its end.
    auto whole = [&] {
      std::string out(chain_.bridge(0)->flash().size(), '\0');
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(chain_.bridge(0)->flash().Byte(i));
      return out;
    };
    const std::string before = whole();
    const uint64_t tcks = chain_.tck_count();
    const int rc = Run("program_featuretr -chip " + f.device);
    const std::string now = whole();
    const ChipType chip(f.device);
    if (chip.is_nw2_group || chip.is_kv7000 || chip.is_kv9000_group) {
      EXPECT_EQ(rc, TCL_ERROR);
      EXPECT_NE(ErrorLine().find(" keeps no feature row in its flash; "), std::string::npos) << Messages();
      EXPECT_EQ(chain_.tck_count(), tcks);
      EXPECT_TRUE(now == before);
      cells.Skipped(Label(f), "refused: the device keeps no feature row in its flash");
    } else if (rc == TCL_OK) {
      EXPECT_FALSE(now == before) << "nothing was written";
      cells.Ran(Label(f));
    } else {
      EXPECT_TRUE(now == before);
      const std::string error = ErrorLine();
      cells.Skipped(Label(f), "refused: " + error.substr(error.find('|') + 1));
    }
  }
  EXPECT_GE(cells.ran(), 6u);
}

// svfgen's golden-lock check on one part of each die, played by program_svf:
// on the families whose lock it knows it passes on a locked flash and fails
// on an open one; any other family is refused and no file is written, as
// its check would pass whatever the flash holds.
TEST_F(FamilyCellsReadB, GoldenLockCheckOnlyWhereItReadsTheLock) {
  Cells cells("svfgen check_status_lock + program_svf");
  for (const FamilyPart& f : DieParts()) {
    SCOPED_TRACE(Label(f));
    const ChipType chip(f.device);
    fs::remove(dir_ / "l.svf");
    const int rc = Run("svfgen -scan_mode check_status_lock -chip " + f.device + " -svf l.svf");
    if (!(chip.is_tr6 || chip.is_tr7)) {
      EXPECT_EQ(rc, TCL_ERROR);
      EXPECT_TRUE(Printed("PRG-8001 ERROR: SvfGen: Device : " + f.device +
                          ", doesn`t support current mode: check_status_lock"))
          << Messages();
      EXPECT_FALSE(fs::exists(dir_ / "l.svf"));
      cells.Skipped(Label(f), "refused: the check knows the golden lock of TR6 and TR7-class parts only");
      continue;
    }
    ASSERT_EQ(rc, TCL_OK);
    const char* locked = chip.is_tr6 ? "0x2C" : "0x30";
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(","flash":{"status1":")" + locked + R"("}}]})");
    EXPECT_EQ(Run("program_svf -svf l.svf"), TCL_OK);
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(","flash":{"status1":"0x00"}}]})");
    EXPECT_EQ(Run("program_svf -svf l.svf"), TCL_ERROR);
    cells.Ran(Label(f));
  }
  EXPECT_GE(cells.ran(), 4u);
}

}  // namespace
