#include "commands/download/download_flash_roads.h"
#include "commands/download/download_options.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "arch/text_table.h"
#include "bits/bit_text.h"
#include "commands/device/device_status.h"
#include "commands/device/download_helpers.h"
#include "commands/device/poll_clock.h"
#include "config/svf/play_settings.h"
#include "config/svf/stop_flag.h"
#include "commands/flashsession/spi_flash_session.h"
#include "config/svf/chain_info.h"
#include "config/svf/chain_pad.h"
#include "config/svf/jtag_clock.h"
#include "config/svf/player.h"
#include "config/svf/progress.h"
#include "config/svf/svf2vec.h"
#include "config/svf/vector_producer.h"
#include "config/flash/flash_queries.h"
#include "config/vecgen/bit2vec.h"
#include "config/spiport/spi_flash_port.h"
#include "config/vecgen/spi_flash_walks.h"
#include "config/vecgen/vecgen.h"
#include "log/log.h"
#include "ui/message.h"
#include "ui/command_line.h"
#include "ui/tcl_word.h"
#include "ui/text_compare.h"

namespace {

using spiflash::Clear;
using spiflash::DR;
using spiflash::IR;
using spiflash::MfgWord;
using spiflash::ShortWait;

constexpr const char* kModule = "Download";


// The line with `-spd <speed>` added.
CommandLine AtSpeed(const CommandLine& line, int speed) {
  CommandLine at = line;
  at.Add("-spd", speed);
  return at;
}

// The player line's words under another command.
CommandLine WithCommand(CommandLine line, const std::string& command) {
  line.SetCommand(command);
  return line;
}

std::string Slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// A -start_addr text: "0X" (any case) and at most 10 characters; the rest
// after the prefix in `cut`.  False after PRG-9517, or PRG-8000 for an
// address of 16 MiB or more.
bool CutStart(const std::string& text, std::string& cut, uint32_t& value) {
  if (text.size() < 2 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    ReportMessage(MSG_PRG, 9517, text.c_str());
    return false;
  }
  cut = text.substr(2);
  const size_t lead = cut.find_first_not_of('0');
  value = HexStrToInt(cut);
  if ((lead != std::string::npos && cut.size() - lead > 6) || value >= (1u << 24)) {
    ReportMessage(MSG_PRG, 8000, ("Download: start address " + text + " is past the 24-bit flash address range (16 MiB).").c_str());
    return false;
  }
  return true;
}

bool Group(const ChipType& c) { return FamilyRowOf(c).flash_group; }

void CloseSequence(const ChipType& c, bool repeated) {
  IR("00000001");
  BIT2VEC::RunTest(ShortWait(c));
  IR("00011111");
  BIT2VEC::RunTest(5);
  if (Group(c)) {
    IR("10000000");
    DR(MfgWord(0x00));
    if (repeated) {
      IR("00011111");
      BIT2VEC::RunTest(5);
    }
  }
}

int VerifySpeed(const FlashRoad& r, int speed, bool dual) {
  if (!SpiReadRiskDetected()) return speed;
  return dual ? 6 : std::min(speed, 6);
}

// Clear, close the bridge and play the player once more (result ignored).
void Recover(FlashRoad& r, int verify_speed) {
  vectorStream().clear();
  CloseSequence(*r.chip, false);
  r.run(AtSpeed(r.player, verify_speed));
}

// The read-and-compare of one image from `address`, played by W.
bool VerifyImage(FlashRoad& r, const BitLines& rows, uint32_t address, int speed, const CommandLine& w,
                 bool raw = false) {
  const ChipType& c = *r.chip;
  Clear();
  cfg::GenState::UseTwoPhaseClock();
  for (int i = 0; i < 10; ++i) BIT2VEC::TapStep(1);
  BIT2VEC::TapStep(2);
  BIT2VEC::RunTest(10);
  if (const uint32_t mfg = FlashFamilyOf(c).verify_mfg) {
    IR("10000000");
    DR(MfgWord(mfg));
  }
  IR("00000001");
  BIT2VEC::RunTest(ShortWait(c));
  IR("11111111");
  IR("00111001");
  BIT2VEC::RunTest(spiflash::SettleWait(c, speed));
  // The scan is made as the player takes it, and compared as the TDO comes
  // in: no row of it is kept.
  BIT2VEC::VerifyScanProducer scan(c, rows, address, raw);
  if (!scan.ok()) return false;
  VectorProducerScope streamed(scan);
  CompareOnlyPlays compare_only;
  return r.run(w);
}

int Finish(FlashRoad& r, bool repeated) {
  Clear();
  CloseSequence(*r.chip, repeated);
  return r.run(r.player) ? TCL_OK : TCL_ERROR;
}

int ProgramSpiRoad(FlashRoad& r) {
  const ChipType& c = *r.chip;
  const int S = r.opt->Speed(6);
  CommandLine p = AtSpeed(r.player, S);
  p.Add("-chip", r.chip_name);
  {
    // Each page is played once: the pages are made as they are played.
    LeftVectorRows pages_once;
    if (!r.run(r.generator)) return TCL_ERROR;
    if (!Group(c)) {
      p.SetCommand("program_spi");
    } else {
      p.SetCommand("program_spitr");
      if (r.opt->golden_lock && FamilyRowOf(c).golden_lock) p.Word("-golden_lock");
    }
    if (!r.run(p)) return TCL_ERROR;
  }
  if (r.opt->verify) {
    cfg::GenState::DropMainPages();
    // The generator line again, as a verify.
    CommandLine v = r.generator;
    v.Set("-m", "verify_spi");
    const int vs = VerifySpeed(r, S, false);
    // The verify scan is played once: the generator leaves it to be made
    // as the player takes it.
    LeftVectorRows left;
    if (!r.run(v)) return TCL_ERROR;
    bool verified = false;
    {
      std::optional<VectorProducerScope> streamed;
      if (left.producer()) streamed.emplace(*left.producer());
      CompareOnlyPlays compare_only;
      verified = r.run(AtSpeed(r.player, vs));
    }
    if (!verified) {
      ReportMessage(MSG_PRG, 9519);
      Recover(r, vs);
      return TCL_ERROR;
    }
  }
  return Finish(r, true);
}

int MultiBootRoad(FlashRoad& r) {
  const ChipType& c = *r.chip;
  const int S = r.opt->Speed(6);
  CommandLine p = AtSpeed(r.player, S);
  p.Add("-chip", r.chip_name);
  CommandLine gen = r.generator;
  uint32_t value = 0;
  std::string text = "000000";
  if (r.opt->has_start_addr) {
    if (!CutStart(r.opt->start_addr, text, value)) return TCL_ERROR;
    text = ToUpperText(text);
    gen.Add("-start_addr", text);
    p.Add("-start_addr", text);
  }
  const uint32_t sector = Group(c) ? value >> 12 : value >> 16;
  if (CheckBinFitsFlash(c, r.opt->bin, value)) return TCL_ERROR;
  {
    LeftVectorRows pages_once;  // the pages are made as they are played
    if (!r.run(gen)) return TCL_ERROR;
    if (!Group(c)) p.SetCommand("program_spi");
    else p.SetCommand(IsEqualNoCase(r.opt->mode, "program_spibin") ? "program_spibin" : "program_multiboottr");
    if (Group(c) && r.opt->golden_lock && FamilyRowOf(c).golden_lock) p.Word("-golden_lock");
    if (!r.run(p)) return TCL_ERROR;
  }
  if (r.opt->verify) {
    const int vs = VerifySpeed(r, S, false);
    const CommandLine w = AtSpeed(r.player, vs);
    const BitLines rows = MainBitLines();
    ReportMessage(MSG_PRG, 2015);
    const uint32_t address = sector * (Group(c) ? 4096u : 65536u);
    // program_spibin writes the file as it stands, with no feature code
    // before it: the verify reads it so.
    if (!VerifyImage(r, rows, address, S, w, IsEqualNoCase(r.opt->mode, "program_spibin"))) {
      ReportMessage(MSG_PRG, 9519);
      Recover(r, vs);
      return TCL_ERROR;
    }
  }
  return Finish(r, false);
}

int DualBootRoad(FlashRoad& r) {
  const ChipType& c = *r.chip;
  const int S = r.opt->Speed(6);
  CommandLine p = AtSpeed(r.player, S);
  CommandLine gen = r.generator;
  uint32_t value = 0xE0000;
  bool golden_low = false;
  if (r.opt->has_start_addr) {
    const std::string given = r.opt->start_addr;
    std::string text;
    if (!CutStart(given, text, value)) return TCL_ERROR;
    if (value == 0x80000) golden_low = true;
    if (value < 0xE0000 || value == 0x80000) {
      if (!Group(c)) {
        ReportMessage(MSG_PRG, 5007, "Download:", text.c_str());
        value = 0xE0000;
        text = "E0000";
      }
    }
    if (FamilyRowOf(c).dualboot_start_addr) {
      gen.Add("-start_addr", text);
      p.Add("-start_addr", text);
    }
  }
  {
    LeftVectorRows pages_once;  // the pages are made as they are played
    if (!r.run(gen)) return TCL_ERROR;
    if (!Group(c)) {
      p.SetCommand("program_dualboot");
    } else {
      p.SetCommand("program_dualboottr");
      if (r.opt->golden_lock) p.Word("-golden_lock");
      if (r.opt->using_golden_feature) p.Word("-using_golden_feature");
      p.Add("-chip", r.chip_name);
    }
    if (!r.run(p)) return TCL_ERROR;
  }
  if (r.opt->verify) {
    const int vs = VerifySpeed(r, S, true);
    const CommandLine w = AtSpeed(r.player, vs);
    for (int k = 0; k < 3; ++k) {
      const BitLines* rows = &MainBitLines();
      uint32_t address = 0;
      if (k == 0) {
        ReportMessage(MSG_PRG, 2016);
      } else if (k == 1) {
        rows = &JumpBitLines();
        ReportMessage(MSG_PRG, 2017);
        address = Group(c) ? FlashFamilyOf(c).jump_sector << 12 : 0xD0000;
      } else {
        rows = &GoldenBitLines();
        ReportMessage(MSG_PRG, 2018);
        const FlashFamilyRow& f = FlashFamilyOf(c);
        address = !Group(c) ? value : (golden_low && f.golden_low_sector ? f.golden_low_sector : f.golden_sector) << 12;
      }
      const BitLines copy = *rows;
      if (!VerifyImage(r, copy, address, S, w)) {
        ReportMessage(MSG_PRG, 9519);
        Recover(r, vs);
        return TCL_ERROR;
      }
      setProgressValue(SharedProgress(), getProgressValue(SharedProgress()) + 5);
    }
  }
  return Finish(r, false);
}

int VerifySpiRoad(FlashRoad& r) {
  LeftVectorRows left;  // the scan is made as the player takes it
  if (!r.run(r.generator)) return TCL_ERROR;
  std::optional<VectorProducerScope> streamed;
  if (left.producer()) streamed.emplace(*left.producer());
  // Compared as the TDO comes in, as the verify steps of the programming
  // roads are: the verdict is the same, and no row of the scan is kept.
  CompareOnlyPlays compare_only;
  return r.run(AtSpeed(r.player, 7).Word("-p")) ? TCL_OK : TCL_ERROR;
}

// One TCK per character pair of the two texts, TDO never compared.
void PatternRows(const std::string& tdi, const char* tms) {
  std::string rows;
  for (size_t i = 0; tdi[i] && tms[i]; ++i) {
    const char a[8] = {'0', tdi[i], tms[i], 'X', '1', tdi[i], tms[i], 'X'};
    rows.append(a, 8);
  }
  vectorStream().clear();
  vectorStream().AppendRaw(rows);
}

// The status register bits of the last play on the rows the status read's
// answer names, bit 7 first; the capture must hold the read's idle clocks
// after it too (73 characters).
bool StatusText(const spiport::Answer& status, std::string& bits) {
  const auto& captured = spiflash::Captured();
  if (captured.size() <= 72) {
    ReportMessage(MSG_PRG, 8504, "Download", static_cast<int>(captured.size()));
    return false;
  }
  bits = spiflash::CapturedBits(status.first_row, status.bits);
  return true;
}

// The bridge opened, a write enable played and status register 1 read, each
// through the player line `p`: false after its report when the flash did
// not take the write enable.
bool WriteEnableTakenByPlayer(FlashRoad& r, const CommandLine& p) {
  Clear();
  IR("00000001");
  BIT2VEC::RunTest(ShortWait(*r.chip));
  IR("00011111");
  BIT2VEC::RunTest(5);
  IR("00111001");
  BIT2VEC::RunTest(5);
  BIT2VEC::SpiWriteEnable();
  if (!r.run(p)) return false;
  Clear();
  const spiport::Answer status = BIT2VEC::SpiReadStatus();
  std::string sr1;
  if (!r.run(p) || !StatusText(status, sr1)) return false;
  return WriteEnableLatched(sr1, "Erase flash");
}

int EraseSpiRoad(FlashRoad& r) {
  const ChipType& c = *r.chip;
  // Every line of the erase, the done checks' among them, with the RUN
  // messages above warnings hidden.
  r.run.Hiding(MSG_RUN, 3);
  const LineRunner done_check = LineRunner(r.interp).Hiding(MSG_RUN, 3);
  Clear();
  for (int i = 0; i < 10; ++i) BIT2VEC::TapStep(1);
  BIT2VEC::TapStep(2);
  BIT2VEC::RunTest(1000);
  const FlashFamilyRow& family = FlashFamilyOf(c);
  if (family.erase_mfg) {
    IR("10000000");
    DR(MfgWord(family.erase_mfg));
  }
  const CommandLine p = AtSpeed(r.player, 1);
  if (!r.run(p)) return TCL_ERROR;
  const int wait = r.opt->wait.value_or(60);
  // Bridge closed again (MFG command byte 0x00 where it was opened).
  const auto close = [&]() {
    Clear();
    IR("00000001");
    BIT2VEC::RunTest(ShortWait(c));
    IR("00011111");
    BIT2VEC::RunTest(5);
    if (family.erase_closes_mfg) {
      IR("10000000");
      DR(MfgWord(0x00));
    }
    return r.run(p);
  };
  if (!WriteEnableTakenByPlayer(r, p)) {
    close();
    return TCL_ERROR;
  }
  if (!Group(c)) {
    // Raw rows: instructions 0x01, 0x1F and the bridge (0x39), then a write
    // enable and a chip erase through the bridge, each a data scan of its
    // command byte; then, after a TAP reset, the bridge instruction alone
    // and the same two commands with idle clocks between them.
    const std::string enable = spiport::CommandBits(spiport::kWriteEnable);
    const std::string erase = spiport::CommandBits(spiport::kChipEraseAlt);
    PatternRows("0000000000010000000000000111110000000001001110000000" + enable + "00000" + erase + "0000000",
                "11111101100000000011011000000000110110000000001101000000000110100000000011000000");
    if (!r.run(p)) return TCL_ERROR;
    PatternRows("0000000000000000000000000000000000000001001110000000000000000000000" + enable + "0000000000" + erase +
                    "0000000",
                "1111111111110000000000000000000000011000000000110000000000000000100000000011000000100000000011000000");
    if (!r.run(p)) return TCL_ERROR;
  } else {
    Clear();
    IR("00000001");
    BIT2VEC::RunTest(ShortWait(c));
    IR("00011111");
    BIT2VEC::RunTest(5);
    IR("00111001");
    BIT2VEC::RunTest(5);
    BIT2VEC::RunTest(10000);
    BIT2VEC::SpiWriteStatus("0000000000000010");
    BIT2VEC::RunTest(90000);
    BIT2VEC::BridgeRoad road;
    road.WriteEnable();
    road.Send(spiport::kChipEraseAlt);
    BIT2VEC::RunTest(900000);
    if (!r.run(p)) return TCL_ERROR;
  }
  const int cable = r.opt->cable;
  bool done = false;
  const int64_t start = PollClockMs();
  int64_t tested = 0;
  for (;;) {
    const int64_t elapsed = (PollClockMs() - start) / 1000;
    if (elapsed >= wait || CableCommandEnding()) break;
    if (elapsed > tested) {
      tested = elapsed;
      if (CheckDoneRegVec(done_check, cable)) {
        done = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!close()) return TCL_ERROR;
  if (done) {
    ReportMessage(MSG_PRG, 2019);
    return TCL_OK;
  }
  ReportMessage(MSG_PRG, 9513, "Erase flash");
  return TCL_ERROR;
}

int StatusReadRoad(FlashRoad& r) {
  const ChipType& c = *r.chip;
  const FamilyRow& row = FamilyRowOf(c);
  // Only the TR6, TR7 and TR9 bridges give the status registers: on any
  // other device nothing would be read and shown, which is no success.
  if (!row.flash_status) {
    const std::string text = "Download: the flash status registers of " + r.chip_name +
                             " cannot be read: only TR6, TR7 and TR9 devices give them; nothing was read.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }
  Clear();
  if (const uint32_t mfg = FlashFamilyOf(c).status_mfg) {
    IR("10000000");
    DR(MfgWord(mfg));
  }
  const CommandLine p = AtSpeed(r.player, 1);
  if (!r.run(p)) return TCL_ERROR;
  bool locked = false;
  if (row.flash_status) {
    Clear();
    IR("00000001");
    BIT2VEC::RunTest(row.flash_status_wait);
    IR("00011111");
    BIT2VEC::RunTest(5);
    IR("00111001");
    BIT2VEC::RunTest(5);
    BIT2VEC::RunTest(10000);
    if (!r.run(p)) return TCL_ERROR;
    setProgressValue(SharedProgress(), 30);
    std::string sr1, sr2;
    Clear();
    const spiport::Answer status1 = BIT2VEC::SpiReadStatus();
    if (!r.run(p) || !StatusText(status1, sr1)) return TCL_ERROR;
    Clear();
    const spiport::Answer status2 = BIT2VEC::SpiReadStatus2();
    if (!r.run(p) || !StatusText(status2, sr2)) return TCL_ERROR;
    const std::string all = sr2 + sr1;
    TableRows rows;
    const std::string texts[4] = {"BitName:_SUS_CMP_HPF_Reserved_Reserved_LB_QE_SRP1", "Bit(15~8):", "BitName:_SRP0_BP4_BP3_BP2_BP1_BP0_WEL_WIP",
                                  "Bit(7~0):"};
    for (int i = 0; i < 4; ++i) {
      std::string t = texts[i];
      if (i == 1 || i == 3)
        for (char ch : (i == 1 ? sr2 : sr1)) t += std::string("_") + ch;
      rows.push_back(SplitByUnderscore(t));
    }
    std::string table;
    FormatTable(table, rows, "\n", 64, static_cast<uint32_t>(rows.size()));
    ReportMessage(MSG_PRG, 1000, table.c_str());
    ReportMessage(MSG_PRG, 1001, "Flash status value is[15:0]: ", all.c_str());
    const uint32_t v1 = static_cast<uint32_t>(std::stoul(sr1, nullptr, 2));
    const uint32_t v2 = static_cast<uint32_t>(std::stoul(sr2, nullptr, 2));
    const uint32_t lock_bits = row.flash_lock_bits;
    if (lock_bits != 0 && (v2 & 0x40) && (v1 & lock_bits) == lock_bits) {
      ReportMessage(MSG_PRG, 1001, "Check Flash status: ", "Flash has been locked");
      locked = true;
    }
    setProgressValue(SharedProgress(), 100);
  }
  Clear();
  IR("00000001");
  BIT2VEC::RunTest(ShortWait(c));
  IR("00011111");
  BIT2VEC::RunTest(5);
  if (row.flash_status_closes_mfg) {
    IR("10000000");
    DR(MfgWord(0x00));
  }
  if (!r.run(p)) return TCL_ERROR;
  if (r.opt->check_lock && !locked) {
    ReportMessage(MSG_PRG, 1001, "Check Flash status: ", "Flash hasn`t been locked");
    return TCL_ERROR;
  }
  return TCL_OK;
}

// " -start_addr <cut text>" of the read-back and SPI-direct lines; false
// after PRG-9517 / PRG-8000.
bool StartWords(FlashRoad& r, std::string& cut) {
  if (!r.opt->has_start_addr) return true;
  uint32_t value = 0;
  return CutStart(r.opt->start_addr, cut, value);
}

void AddStartWords(CommandLine& line, const std::string& cut) {
  if (!cut.empty()) line.Add("-start_addr", cut);
}

void AddReadbackWords(FlashRoad& r, CommandLine& line) {
  if (r.opt->has_data_length) line.Add("-data_length", r.opt->data_length.value_or(0));
  const std::string rdbk = r.opt->rdbk;
  line.Add("-rdbk", rdbk.empty() ? std::string("rdbk.out") : Slashes(rdbk));
}

int RdbkSpiRoad(FlashRoad& r) {
  CommandLine l = AtSpeed(r.player, 1);
  std::string cut;
  if (!StartWords(r, cut)) return TCL_ERROR;
  AddStartWords(l, cut);
  AddReadbackWords(r, l);
  l.Add("-chip", r.chip_name).Gap();
  if (r.run(WithCommand(l, "program_spi"))) return Finish(r, true);
  Clear();
  IR("00000001");
  BIT2VEC::RunTest(ShortWait(*r.chip));
  IR("00011111");
  BIT2VEC::RunTest(5);
  r.run(r.player);
  return TCL_ERROR;
}

int SpiDirectRoad(FlashRoad& r) {
  const std::string m = ToLowerText(r.opt->mode);
  const bool program = m == "program_spidir" || m == "program_spidircustom";
  const bool custom = m == "program_spidircustom" || m == "rdbk_custom";
  std::string start;
  if (!StartWords(r, start)) return TCL_ERROR;
  CommandLine gen = r.generator;
  AddStartWords(gen, start);
  if (program && !r.run(gen)) return TCL_ERROR;
  CommandLine l = AtSpeed(r.player, m == "program_spidir" ? r.opt->Speed(6) : 1);
  AddStartWords(l, start);
  if (program) {
    if (r.opt->has_bin) l.Word("-bin");
    if (m == "program_spidir" && r.opt->has_sec) l.Add("-sec", r.opt->sec.value_or(64));
  } else {
    AddReadbackWords(r, l);
  }
  return r.run(WithCommand(l, custom ? "program_spidircustom" : "program_spidir")) ? TCL_OK : TCL_ERROR;
}

}  // namespace

bool IsFlashRoad(const std::string& mode) {
  static const char* const kModes[] = {"program_spi",  "multi_boot",     "program_spibin", "dual_boot",
                                       "verify_spi",   "erase_spi",      "rdbk_spisr",     "rdbk_spi",
                                       "program_spidir", "program_spidircustom", "rdbk_spidir", "rdbk_custom"};
  for (const char* m : kModes)
    if (IsEqualNoCase(mode, m)) return true;
  return false;
}

namespace {

bool OnPins(const std::string& m) {
  return m == "program_spidir" || m == "program_spidircustom" || m == "rdbk_spidir" || m == "rdbk_custom";
}

}  // namespace

bool CheckFlashRoadChain(const std::string& mode, const ChipType& chip, const std::string& chip_name, int total,
                         int current) {
  if (OnPins(ToLowerText(mode)) || total <= 1 || current <= 1) return true;
  // QV3 and TR6 bridges pass every bit they receive to the flash: behind a
  // device nearer TDI its BYPASS bit comes first, and no padding takes it
  // out of the flash's command.  The guarded bridges find their guard byte
  // behind those bits.
  if (spiport::Bridge::Of(chip).guarded()) return true;
  const std::string text = "Download: the flash behind device " + std::to_string(current) + " of " +
                           std::to_string(total) + " (" + chip_name +
                           ") cannot be reached: its bridge passes the bypass bits of the devices nearer TDI to the "
                           "flash; only the device nearest TDI can program it.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

bool FlashRoadChainPadding(const std::string& mode, int total, int current, const std::string& bypass,
                           ChainPadding& pad) {
  if (OnPins(ToLowerText(mode)) || total <= 1) return false;
  ChainInfo chain(total, current, bypass);
  // A KV9000/KV9100 (or NW2P) entry of ones stands for all of its die's
  // TAPs: each TAP is one more BYPASS bit on the way.
  if (chain.bypass_vec.size() == static_cast<size_t>(chain.device_count))
    SplitMultiTapEntries(chain.bypass_vec, chain.level, chain.device_count);
  const ChainSplit split = SplitChainPosition(chain);
  pad = ChainPadding{};
  pad.hir = split.instr_after;
  pad.tir = split.instr_before;
  pad.before = static_cast<uint32_t>(split.zeros_before.size());
  pad.after = static_cast<uint32_t>(split.zeros_after.size());
  pad.guard = pad.before > 0;  // a guarded bridge: CheckFlashRoadChain refuses the others there
  LogPrintf(4, kModule, "flash road padded for device %d of %d: %u TAPs before, %u after", current, total, pad.before,
            pad.after);
  return pad.before + pad.after > 0;
}

int RunFlashRoad(FlashRoad& r) {
  r.run = LineRunner(r.interp).Logged(kModule);
  const std::string m = ToLowerText(r.opt->mode);
  if (m == "program_spi") return ProgramSpiRoad(r);
  if (m == "multi_boot" || m == "program_spibin") return MultiBootRoad(r);
  if (m == "dual_boot") return DualBootRoad(r);
  if (m == "verify_spi") return VerifySpiRoad(r);
  if (m == "erase_spi") return EraseSpiRoad(r);
  if (m == "rdbk_spisr") return StatusReadRoad(r);
  if (m == "rdbk_spi") return RdbkSpiRoad(r);
  return SpiDirectRoad(r);
}
