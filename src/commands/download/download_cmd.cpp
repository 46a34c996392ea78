// download and its configuration, read-back, refresh and RISC-V roads.
#include "commands/download/download_cmd.h"
#include "commands/download/download_flash_roads.h"
#include "commands/download/download_options.h"
#include "config/svfgen/readback_live.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "bits/bit_text.h"
#include "bits/path_check.h"
#include "commands/download/download_commands.h"
#include "config/cfgreg/device_caps.h"
#include "commands/device/chain_scan.h"
#include "commands/device/device_status.h"
#include "commands/device/download_helpers.h"
#include "commands/download/download_nw2.h"
#include "commands/flashsession/flash_id.h"
#include "commands/regbus/reg_operations.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/progress.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/chain_pad.h"
#include "config/svf/host_settings.h"
#include "config/svf/jtag_clock.h"
#include "config/svf/play_settings.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/svf/usb_cable.h"
#include "config/vecgen/bit2vec.h"
#include "config/spiport/spi_flash_port.h"
#include "log/log.h"
#include "platform/tcp_probe.h"
#include "platform/usb.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/tcl_word.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kModule = "Download";
constexpr int kChecks = 11;  // chain and flash-ID attempts
constexpr int kRetryPauseMs = 1000;

std::atomic<DownloadSleepFn> sleep_fn{nullptr};
std::atomic<DownloadPhaseFn> phase_fn{nullptr};
std::atomic<uint32_t> spi_flash_id_value{0xC2};

// The pause between attempts; a stop request ends it.
void Pause(int ms) {
  if (DownloadSleepFn fn = sleep_fn.load()) {
    fn(ms);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!CableCommandEnding() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Phase(const char* name) {
  if (DownloadPhaseFn fn = phase_fn.load()) fn(name);
}

std::string Slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// ---- nested lines ----

// The download has been stopped (or its server stalled): nothing more is
// generated or played; the stop is reported once.
bool Ending() {
  if (!CableCommandEnding()) return false;
  TakeStopRequest();
  return true;
}

// The runner of the download's nested lines: in its interpreter, logged,
// none once stopped.
LineRunner Runner(Tcl_Interp* interp) { return LineRunner(interp).Logged(kModule).StoppedBy(&Ending); }

int NotAvailable(const std::string& mode) {
  const std::string text = "download -mode " + mode + " is not available in this build.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return TCL_ERROR;
}

// ---- the mode table ----

enum class Road {
  kJtag, kReadback, kProgramSpi, kMultiBoot, kDualBoot, kRiscv, kRdbkSpi, kSpiDirect, kRefresh, kVerifySpi,
  kEraseSpi, kRiscvReset, kStatusRead, kSaveSram, kNone,
};

struct ModeRow {
  const char* mode;
  Road road;
};

// First matching row wins; the first row matches by prefix, the others by
// equality (letter case ignored).
constexpr ModeRow kDownloadModeTable[] = {
    {"jtag", Road::kJtag},
    {"x_emb_rdbk", Road::kReadback},
    {"x_rdbk", Road::kReadback},
    {"program_spi", Road::kProgramSpi},
    {"multi_boot", Road::kMultiBoot},
    {"program_spibin", Road::kMultiBoot},
    {"dual_boot", Road::kDualBoot},
    {"program_riscv", Road::kRiscv},
    {"rdbk_spi", Road::kRdbkSpi},
    {"program_spidir", Road::kSpiDirect},
    {"rdbk_spidir", Road::kSpiDirect},
    {"program_spidircustom", Road::kSpiDirect},
    {"rdbk_custom", Road::kSpiDirect},
    {"refresh", Road::kRefresh},
    {"verify_spi", Road::kVerifySpi},
    {"erase_spi", Road::kEraseSpi},
    {"t_riscv_por_reset_n", Road::kRiscvReset},
    {"rdbk_spisr", Road::kStatusRead},
    {"save_sram", Road::kSaveSram},
};

Road RoadOf(const std::string& mode) {
  if (StartsWithNoCase(mode, kDownloadModeTable[0].mode)) return kDownloadModeTable[0].road;
  for (const ModeRow& row : kDownloadModeTable)
    if (IsEqualNoCase(mode, row.mode)) return row.road;
  return Road::kNone;
}

// ---- one run ----

struct Run {
  Tcl_Interp* interp = nullptr;
  DownloadOptions opt;
  std::string chip_name;
  uint32_t online_idcode = 0;
  ChipType chip;
  CommandLine generator{"bit_to_vec"};
  CommandLine player{"program"};
  std::string bit_word;  // the -bit file as handed on (slashes converted)
  LineRunner run;        // Runner(interp)

  ChainInfo Chain() const { return ChainInfo(opt.total, opt.current, opt.bypass); }
};

int SvfRoad(Run& r) {
  if (!EndsWithNoCase(r.opt.svf, ".svf")) {
    ReportMessage(MSG_PRG, 8003, "Download", "svf", r.opt.svf.c_str());
    return TCL_ERROR;
  }
  if (!CheckPathLength(r.opt.svf)) return TCL_ERROR;
  CommandLine line("program_svf");
  line.AddQuoted("-svf", Slashes(r.opt.svf)).Add("-spd", r.opt.Speed(6)).Add("-cable", r.opt.cable);
  LineRunner quiet = r.run;
  return quiet.Hiding(MSG_RUN, 0)(line) ? TCL_OK : TCL_ERROR;
}

// After a failed chain check: why no device could be reached at all, as
// one line naming what was tried; empty when the cable or server is there
// (the chain itself did not answer, and the check is tried again).
std::string NoCableReason(int cable) {
  if (HasServerHost()) {
    const std::string where = GetServerHost() + ":" + std::to_string(GetServerPort());
    std::string why;
    if (qn_platform::TryTcpConnection(GetServerHost(), GetServerPort(), 1000, why)) return "";
    return "No device was reached: the hardware server at " + where + " did not take the connection (" + why +
           "); start the server there, or give connect_cable -host_name the HOST:PORT of one that runs.";
  }
  qn_platform::UsbBackend& usb = qn_platform::GetUsbBackend();
  const size_t count = usb.DeviceCount();
  size_t cables = 0;
  bool asked_is_cable = false;
  for (size_t i = 0; i < count; ++i) {
    const std::unique_ptr<qn_platform::UsbDevice> dev = usb.Open(i);
    const bool accepted = dev && UsbClassifyCable(dev->VendorId(), dev->ProductId()) == 0x1001;
    if (accepted) ++cables;
    if (accepted && static_cast<int>(i) == cable) asked_is_cable = true;
  }
  if (asked_is_cable) return "";
  std::string why = cables == 0 ? "no USB download cable is connected"
                                : "USB device " + std::to_string(cable) + " is not a download cable (" +
                                      std::to_string(cables) + " download cable(s) among " + std::to_string(count) +
                                      " USB devices; -cable chooses)";
  return "No device was reached: tried the USB download cable " + std::to_string(cable) + ", " + why +
         "; connect the cable, or reach a hardware server (such as probehost) with connect_cable -host_name HOST:PORT.";
}

bool IdentifyChain(Run& r) {
  if (IsOneOfNoCase(r.opt.mode, {"program_spidir", "program_spidircustom", "rdbk_spidir", "rdbk_custom"})) {
    r.chip_name = "kv3_10";
    return true;
  }
  const ChainInfo chain = r.Chain();
  for (int attempt = 1;; ++attempt) {
    if (CheckChainPosition(r.interp, r.chip_name, r.online_idcode, r.opt.cable, &chain)) break;
    // Stopped, or the server stalled: no attempt would get further.
    if (CableCommandEnding()) return false;
    // Nothing to scan a chain on: no later attempt would find more.
    const std::string no_cable = attempt == 1 ? NoCableReason(r.opt.cable) : std::string();
    if (attempt == kChecks || !no_cable.empty()) {
      ReportMessage(MSG_PRG, 9525);
      if (!no_cable.empty()) ReportMessage(MSG_PRG, 8000, no_cable.c_str());
      return false;
    }
    Pause(kRetryPauseMs);
  }
  ReportMessage(MSG_PRG, 2014, r.chip_name.c_str());
  return true;
}

// What the user needs to act on a failed IDCODE check: the device the file
// was built for and the device the chain scan found.
std::string FileDeviceMismatchText(const std::string& file, const std::string& arch, const std::string& package,
                                   uint32_t file_idcode, const std::string& found, uint32_t found_idcode) {
  std::string built_for = package;
  if (built_for.empty()) built_for = cfg::ConfigChipIDCode::Instance()->GetNameByIdcode(file_idcode);
  if (built_for.empty()) built_for = arch.empty() ? std::string("an unknown device") : arch;
  char ids[64];
  std::snprintf(ids, sizeof ids, "%08X", static_cast<unsigned>(file_idcode));
  std::string text = "The file " + file + " was built for " + built_for + " (IDCODE 0x" + ids + ")";
  std::snprintf(ids, sizeof ids, "%08X", static_cast<unsigned>(found_idcode));
  text += ", the device found is " + (found.empty() ? std::string("unnamed") : found) + " (IDCODE 0x" + ids +
          "): choose the file built for the device on the cable, or the chain position with -cur_dev.";
  return text;
}

bool CheckFileIdentity(Run& r) {
  if (r.opt.mode == "program_spibin") return true;
  // The flash on the cable pins: no device was scanned to hold the file against.
  if (IsOneOfNoCase(r.opt.mode, {"program_spidir", "program_spidircustom", "rdbk_spidir", "rdbk_custom"})) return true;
  const std::string& file = r.opt.File();
  if (file.empty()) return true;
  std::string arch, package;
  ErrorMessageKeeper reader_errors;
  const std::string id = GetIdPackageFromFile(file, arch, package);
  // A file that could not be read has been reported; it is not a mismatch.
  if (!reader_errors.errors().empty()) return false;
  if (HexStrToInt(id) != r.online_idcode) {
    ReportMessage(MSG_PRG, 8000, "Device idcode check failed");
    ReportMessage(MSG_PRG, 8000, FileDeviceMismatchText(file, arch, package, HexStrToInt(id), r.chip_name,
                                                        r.online_idcode).c_str());
    return false;
  }
  if (!cfg::ConfigChipIDCode::Instance()->IsSameDevice(arch, package, r.chip_name)) {
    const std::string text = "Bit device info: arch is " + arch + ", package is: " + package + ", online device is " +
                             r.chip_name + ", doesn't match";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  return true;
}

bool ReadFlashIdStep(Run& r) {
  for (int attempt = 1;; ++attempt) {
    bool bridge = spiport::Bridge::Of(r.chip).guarded();
    std::string id = ReadSpiFlashId(bridge, 6, r.opt.cable);
    const auto none = [](const std::string& v) { return v.empty() || IsEqualNoCase(v, "00") || IsEqualNoCase(v, "ff"); };
    if (none(id) && !CableCommandEnding()) id = ReadSpiFlashId(!bridge, 6, r.opt.cable);
    if (CableCommandEnding()) return false;
    spi_flash_id_value.store(HexStrToInt(id));
    SetSpiFlashManufacturerId(HexStrToInt(id));
    ReportMessage(MSG_PRG, 1001, "SPI Flash ID is: ", id.c_str());
    if (!none(id)) break;
    if (attempt == kChecks) {
      ReportMessage(MSG_PRG, 8000, "Get Flash ID error, please check connect.");
      return false;
    }
    Pause(kRetryPauseMs);
  }
  const ChainInfo place = r.Chain();
  const bool risk = DetectSpiReadRisk(r.interp, r.opt.cable, r.opt.Speed(6), &place);
  if (CableCommandEnding()) return false;
  SetSpiReadRiskDetected(risk);
  if (risk) ReportMessage(MSG_PRG, 1000, "Detect risk, will automatic deceleration when reading spi flash data.");
  return true;
}

// A file option of the generator line: extension, path, slashes, quoting.
bool AddFileOption(Run& r, const std::string& file, const char* ext, const char* kind, const char* option,
                   bool& encrypted) {
  if (!EndsWithNoCase(file, ext)) {
    ReportMessage(MSG_PRG, 8003, "Download", kind, file.c_str());
    return false;
  }
  if (!CheckPathLength(file)) return false;
  const std::string name = Slashes(file);
  r.generator.AddQuoted(option, name);
  if (std::string(option) == "-bit") r.bit_word = name;
  if (std::string(option) != "-bin" && FamilyRowOf(r.chip).flash_group && IsBitFileEncrypted(file)) {
    r.generator.Word("-encrypt");
    encrypted = true;
  }
  return true;
}

bool BuildFileOptions(Run& r) {
  bool encrypted = false;
  if (!r.opt.bas.empty()) {
    if (!AddFileOption(r, r.opt.bas, ".bas", "bas", "-bas", encrypted)) return false;
  } else if (!r.opt.bit.empty()) {
    if (!AddFileOption(r, r.opt.bit, ".bit", "bit", "-bit", encrypted)) return false;
    if (IsEqualNoCase(r.opt.mode, "dual_boot")) {
      const std::string bit2 = r.opt.bit2;
      if (bit2.empty() || !EndsWithNoCase(bit2, ".bit")) {
        ReportMessage(MSG_PRG, 9527, bit2.c_str());
        return false;
      }
      r.generator.AddQuoted("-bit2", Slashes(bit2));
      if (IsEncryptSupportedDevice(r.chip_name) && IsBitFileEncrypted(bit2)) {
        r.generator.Word("-encrypt2");
        encrypted = true;
      }
    }
  } else if (!r.opt.bin.empty()) {
    if (!AddFileOption(r, r.opt.bin, ".bin", "bin", "-bin", encrypted)) return false;
  } else if (!IsOneOfNoCase(r.opt.mode, {"erase_spi", "rdbk_spidir", "rdbk_custom", "erase_internal_spi",
                                         "t_riscv_por_reset_n", "rdbk_spisr", "rdbk_spi"})) {
    ReportMessage(MSG_PRG, 8000, "Please specify a bit/bas file as input!");
    return false;
  }
  if (encrypted && !IsOneOfNoCase(r.opt.mode, {"program_spi", "dual_boot", "multi_boot", "program_riscv"})) {
    ReportMessage(MSG_PRG, 9526);
    return false;
  }
  const std::string vec = r.opt.vec;
  if (!vec.empty()) {
    // The file is emptied here, so it must not be one of the images.
    if (!EndsWithNoCase(vec, ".vec") || OutputNamesInput(vec, {r.opt.bit, r.opt.bas, r.opt.bin, r.opt.bit2})) {
      ReportMessage(MSG_PRG, 8003, "Download", "vec", vec.c_str());
      return false;
    }
    std::ofstream touch(vec, std::ios::trunc);
    if (!touch) {
      ReportMessage(MSG_PRG, 8002, vec.c_str());
      return false;
    }
    r.generator.AddQuoted("-vec", vec);
  }
  return true;
}

void AddPlayerOptions(Run& r) {
  const std::string output = r.opt.output;
  if (!output.empty()) r.player.AddQuoted("-output", output);
  if (r.opt.s) r.player.Word("-s").Gap();
  if (!r.opt.error_max.empty()) r.player.Add("-error_max", r.opt.error_max);
}

// ---- roads ----

int JtagRoad(Run& r) {
  if (r.opt.total > 1) {
    r.generator.Add("-total_dev", r.opt.total).Add("-cur_dev", r.opt.current);
    if (!r.opt.bypass.empty()) r.generator.Add("-bypass", r.opt.bypass);
  }
  r.player.Add("-mode", "svf").Add("-spd", r.opt.Speed(8)).Word("-p");
  Phase("generate");
  if (!r.run(r.generator)) return TCL_ERROR;
  Phase("play");
  if (!r.run(r.player)) return TCL_ERROR;
  Phase("check");
  const ChainInfo chain = r.Chain();
  if (!CheckDoneReg(r.interp, r.opt.cable, &chain)) {
    ReportMessage(MSG_PRG, 9524);
    return TCL_ERROR;
  }
  return TCL_OK;
}

int ReadbackRoad(Run& r) {
  r.player.Add("-spd", r.opt.Speed(1)).Word("-p");
  Phase("generate");
  if (!r.run(r.generator)) return TCL_ERROR;
  Phase("play");
  if (r.run(r.player)) return TCL_OK;
  // Recovery: out of read-back, bypass, and the player once more.  A play
  // stopped at the error limit leaves the device in the middle of a scan:
  // five clocks with TMS high reset its TAP from any state, then Run-Test/Idle.
  vectorStream().clear();
  for (int i = 0; i < 5; ++i) BIT2VEC::TapStep(1);
  BIT2VEC::TapStep(2);
  BIT2VEC::ShiftIR("10000100", "TDI", "", "TDO");
  BIT2VEC::RunTest(15);
  BIT2VEC::ShiftIR("11111111", "TDI", "", "TDO");
  BIT2VEC::RunTest(15);
  r.run(r.player);
  return TCL_ERROR;
}

int RefreshRoad(Run& r) {
  vectorStream().clear();
  cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
  r.player.Add("-spd", 1);
  for (int i = 0; i < 10; ++i) BIT2VEC::TapStep(1);
  BIT2VEC::TapStep(2);
  BIT2VEC::RunTest(1000);
  BIT2VEC::ShiftIR("00000001", "TDI", "", "TDO");
  BIT2VEC::RunTest(FlashFamilyOf(r.chip).short_wait);
  BIT2VEC::ShiftIR("00011111", "TDI", "", "TDO");
  BIT2VEC::RunTest(8000);
  BIT2VEC::TapStep(2);
  Phase("play");
  return r.run(r.player) ? TCL_OK : TCL_ERROR;
}

// The -bit name with its last ".bit" (any case) replaced by ".svf".
std::string SvfNameOf(const std::string& bit) {
  const std::string lower = ToLowerText(bit);
  const size_t at = lower.rfind(".bit");
  if (at == std::string::npos) return bit;
  return bit.substr(0, at) + ".svf" + bit.substr(at + 4);
}

int RiscvRoad(Run& r) {
  if (!FamilyRowOf(r.chip).riscv) {
    const std::string text = "Download: " + r.chip_name +
                             " has no RISC-V image to load; program_riscv takes MZ5 and QV3 devices; nothing was written.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }
  std::string start = r.opt.start_addr;
  if (start.empty()) start = "0x0E0000";
  const std::string bin2 = r.opt.bin2;
  const std::string hex2 = r.opt.hex2;
  if ((bin2.empty() && hex2.empty()) || (!EndsWithNoCase(bin2, ".bin") && !EndsWithNoCase(hex2, ".hex"))) {
    ReportMessage(MSG_PRG, 9527, bin2.c_str());
    return TCL_ERROR;
  }
  const bool use_bin = !bin2.empty();
  const std::string image = Slashes(use_bin ? bin2 : hex2);
  const int speed = r.opt.Speed(6);
  CommandLine svfgen("svfgen");
  svfgen.Add("-scan_mode", "prog_riscv").Add("-rf_mode", "yes").Add("-start_addr", start).AddQuoted("-bit", r.bit_word);
  svfgen.AddQuoted(use_bin ? "-bin2" : "-hex2", image).Add("-freq", SpeedToFreqText(speed));
  if (r.opt.verify) svfgen.Word("-verify");
  // The SVF addresses the device at its place in the chain.
  svfgen.Add("-level", r.opt.current).Add("-total", r.opt.total);
  if (!r.opt.bypass.empty()) svfgen.Add("-bypass", r.opt.bypass);
  // Both lines with the RUN messages hidden; the player in the calling
  // thread's interpreter, evaluated even after a stop.
  LineRunner quiet = r.run;
  Phase("generate");
  if (!quiet.Hiding(MSG_RUN, 0)(svfgen)) return TCL_ERROR;
  CommandLine player("program_svf");
  player.Add("-svf", SvfNameOf(r.bit_word));
  if (r.opt.cable != 0) player.Add("-cable", r.opt.cable);
  player.Add("-spd", speed);
  Phase("play");
  return LineRunner().Logged(kModule).Hiding(MSG_RUN, 0)(player) ? TCL_OK : TCL_ERROR;
}

// The configuration SRAM of the current device into the -rdbk file.
int SaveSramRoad(Run& r) {
  std::string file = r.opt.rdbk;
  if (file.empty()) {
    ReportMessage(MSG_PRG, 8000, "Read back file is an necessary parameter");
    return TCL_ERROR;
  }
  for (char& c : file)
    if (c == '\\') c = '/';
  std::vector<std::string> bypass;
  if (!r.opt.bypass.empty()) {
    bypass.assign(1, std::string());
    for (char c : r.opt.bypass) {
      if (c == '_')
        bypass.emplace_back();
      else
        bypass.back() += c;
    }
  } else {
    bypass.assign(static_cast<size_t>(std::max(r.opt.total, 1)), "11111111");
  }
  Phase("play");
  return GenReadBackSramSvf(r.opt.current, bypass, file, r.opt.Speed(6), r.opt.cable) ? TCL_OK : TCL_ERROR;
}

// The RISC-V power-on reset of an MZ5 device: CTRL character 18 written
// as '0' (reset held), then, unless -v, as '1' again.  The register
// operations take the download's own hold of the cable again.
int RiscvResetRoad(Run& r) {
  Phase("play");
  if (!MZ5OperateReg(r.interp, "read_ctrl", true, false, r.opt.cable)) return TCL_ERROR;
  std::string ctrl;
  if (!configRegMZ5()->GetRegValue(cfg::REG_CTRL, ctrl) || ctrl.size() <= 18) return TCL_ERROR;
  setProgressValue(SharedProgress(), 50);
  ctrl[18] = '0';
  if (!configRegMZ5()->SetRegValue(cfg::REG_CTRL, ctrl) ||
      !MZ5OperateReg(r.interp, "write_ctrl", true, false, r.opt.cable))
    return TCL_ERROR;
  if (!r.opt.verify) {
    ctrl[18] = '1';
    if (!configRegMZ5()->SetRegValue(cfg::REG_CTRL, ctrl) ||
        !MZ5OperateReg(r.interp, "write_ctrl", true, false, r.opt.cable))
      return TCL_ERROR;
  }
  setProgressValue(SharedProgress(), 100);
  return TCL_OK;
}

int Dispatch(Run& r) {
  switch (RoadOf(r.opt.mode)) {
    case Road::kJtag: return JtagRoad(r);
    case Road::kReadback: return ReadbackRoad(r);
    case Road::kRefresh: return RefreshRoad(r);
    case Road::kRiscv: return RiscvRoad(r);
    case Road::kSaveSram: return SaveSramRoad(r);
    case Road::kRiscvReset: return RiscvResetRoad(r);
    case Road::kNone:
      ReportMessage(MSG_PRG, 9026, r.opt.mode.c_str());
      return TCL_ERROR;
    default:
      if (IsFlashRoad(r.opt.mode)) {
        FlashRoad flash{r.interp, &r.opt, r.chip_name, &r.chip, r.generator, r.player};
        return RunFlashRoad(flash);
      }
      return NotAvailable(r.opt.mode);
  }
}

}  // namespace

void SetDownloadSleep(DownloadSleepFn fn) { sleep_fn.store(fn); }
void SetDownloadPhaseHook(DownloadPhaseFn fn) { phase_fn.store(fn); }
uint32_t SpiFlashIdValue() { return spi_flash_id_value.load(); }

// A flash road inside a chain given no -bypass: the other devices' TAPs
// come from a scan of the chain on the cable, each device one entry (a
// KV9000/KV9100 die with its processing-system, debug and MCU TAPs 21 ones,
// an NW2P die with its processor TAP 13), so that its padding and the
// generator's chain count every TAP.  A chain the scan does not read as
// `total` such devices keeps the default entries.
void TakeChainTaps(Run& r) {
  DownloadOptions& o = r.opt;
  if (!o.bypass.empty() || o.total <= 1 || !IsFlashRoad(o.mode)) return;
  ChainTaps taps;
  if (ScanChainTaps(o.cable, taps) != ChainTapScan::kRead || taps.devices() != static_cast<size_t>(o.total)) return;
  std::string list;
  bool wide = false;
  for (size_t d = 0; d < taps.devices(); ++d) {
    const size_t end = d + 1 < taps.devices() ? taps.first[d + 1] : taps.bypass.size();
    std::string entry = taps.bypass[taps.first[d]];
    if (end - taps.first[d] > 1) {
      size_t ones = 0;
      for (size_t t = taps.first[d]; t < end; ++t) ones += taps.bypass[t].size();
      if (!((ones == kQuadTapOnes && end - taps.first[d] == 4) || (ones == kDualTapOnes && end - taps.first[d] == 2)))
        return;
      entry.assign(ones, '1');
      wide = true;
    }
    list += (d ? "_" : "") + entry;
  }
  if (wide) o.bypass = list;
}

int DownloadMain(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  PlaySettings::Process().SetReportEachError(true);
  Run r;
  r.interp = interp ? interp : GetThreadInterp();
  r.run = Runner(r.interp);
  if (!ReadDownloadOptions(objc, objv, r.opt)) return TCL_ERROR;
  const DownloadOptions& o = r.opt;
  const std::string& first = !o.bit.empty() ? o.bit : !o.bin.empty() ? o.bin : !o.bas.empty() ? o.bas : o.svf;
  if (!CheckPathLength(first)) return TCL_ERROR;
  if (!o.host_name.empty() && !SetServerHost(o.host_name)) return TCL_ERROR;
  if (!o.svf.empty()) return SvfRoad(r);

  // A mode without a road (erase_internal_spi among them) is refused before
  // the cable is touched; reset_flash has a road on the NW devices only
  // (the others refuse it once the device is known).
  if (RoadOf(o.mode) == Road::kNone && !IsEqualNoCase(o.mode, "reset_flash")) {
    ReportMessage(MSG_PRG, 9026, o.mode.c_str());
    return TCL_ERROR;
  }

  Phase("identify");
  if (!IdentifyChain(r)) return TCL_ERROR;
  if (!CheckFileIdentity(r)) return TCL_ERROR;
  if (Ending()) return TCL_ERROR;
  r.chip = ChipType(r.chip_name);
  const bool newer = FamilyRowOf(r.chip).nw_series;
  TakeChainTaps(r);
  if (!newer && IsFlashRoad(o.mode) && !CheckFlashRoadChain(o.mode, r.chip, r.chip_name, o.total, o.current))
    return TCL_ERROR;
  // The flash and read-back roads of a device inside a chain: their vectors
  // are written for the device alone, so every play from here on is padded
  // for it (the read-back has no bridge scan that wants the guard byte).
  // The newer families' roads pad their own sequences for the chain place
  // bit_to_vec is given; only the flash-ID step below is padded here.
  ChainPadding padding;
  std::unique_ptr<ChainPaddingScope> padded;
  const bool readback = RoadOf(o.mode) == Road::kReadback;
  if ((IsFlashRoad(o.mode) || (readback && !newer)) &&
      FlashRoadChainPadding(o.mode, o.total, o.current, o.bypass, padding)) {
    if (readback) padding.guard = false;
    padded = std::make_unique<ChainPaddingScope>(padding);
  }
  if (IsOneOfNoCase(r.opt.mode, {"program_spi", "verify_spi", "erase_spi", "dual_boot", "multi_boot", "program_spibin",
                       "rdbk_spi"}) &&
      !ReadFlashIdStep(r))
    return TCL_ERROR;
  if (newer) {
    padded.reset();
    return DownloadViaBitToVec(r.interp, r.opt);
  }

  char freq[32];
  std::snprintf(freq, sizeof freq, "%.6f", SpeedToMhz(r.opt.Speed(6)));
  r.generator = CommandLine("bit_to_vec");
  r.generator.Gap().Add("-chip", r.chip_name);
  if (r.opt.debug) r.generator.Word("-d").Gap();
  r.generator.Add("-m", IsEqualNoCase(r.opt.mode, "jtag") ? std::string("jtag_burst") : r.opt.mode);
  r.generator.Add("-freq", freq);
  r.player = CommandLine("program");
  r.player.Add("-cable", r.opt.cable).Gap();
  if (!BuildFileOptions(r)) return TCL_ERROR;
  AddPlayerOptions(r);
  return Dispatch(r);
}

int DownloadCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // The cable is this command's for its whole run; its nested lines take
  // the hold again on this thread.
  CableHold hold;
  if (!hold) {
    ReportMessage(MSG_PRG, 9520);
    return TCL_ERROR;
  }
  const int rc = DownloadMain(interp, objc, objv);
  Phase("end");
  return rc;
}
