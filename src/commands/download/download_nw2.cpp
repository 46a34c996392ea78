/*
 * Carries out a download by building a bit_to_vec command line from the options and evaluating it
 * in the caller's Tcl interpreter. For the modes that are not written to flash directly, a program
 * line then plays the result, and a readback mode finally turns the bits held by the Svf2Vec
 * singleton into a file. Before either line runs, the chain position is checked to learn the chip
 * name, which decides the register preparation, the bypass text and the speed cap. On dies with
 * processing-system TAPs on the chain, an isolation bit is opened first, and its register value is
 * kept so that the bit can be set again later.
 */
#include "commands/download/download_nw2.h"
#include "commands/download/download_options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "bits/path_check.h"
#include "commands/device/device_status.h"
#include "commands/device/download_helpers.h"
#include "commands/flashsession/nw2_flash_direct.h"
#include "commands/regbus/axis_apb.h"
#include "config/frame/frames2data.h"
#include "config/packet/bit_file_id.h"
#include "config/svf/chain_info.h"
#include "config/svf/chain_scan_flags.h"
#include "config/svf/jtag_clock.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/nw2_bit_to_vec.h"
#include "ui/command_line.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/tcl_word.h"
#include "ui/text_compare.h"

namespace {

// bit_to_vec's direct flash modes play through these.
const bool kFlashOpsRegistered = [] {
  // The table is filled by the initialiser of a namespace-scope constant, so no start-up call has
  // to install it. DownloadViaBitToVec mentions the constant once, which also keeps it from
  // counting as unused.
  Nw2FlashOps ops;
  ops.prepare = &PrepareSpiFlash;
  ops.program = &Nw2ProgSpiDir;
  ops.dualboot = &Nw2ProgDualbootDir;
  SetNw2FlashOps(ops);
  return true;
}();

// Bit 7 of this register is the isolation: DownloadViaBitToVec clears it to open and
// WritePsRegisterBit7 sets it to close.
constexpr uint32_t kIsolationReg = 0xF8801450;

std::string Slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

void Err(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Packs the readback bit strings into bytes, first character as the highest bit, and writes them
// as one binary file. Runs are joined in the order they were read.
bool WriteSpiReadback(const std::string& name) {
  std::vector<std::string> runs;
  cfg::Svf2Vec::Instance()->GetReadbackData(runs);
  OutputFile out;
  if (!out.Open(name)) {
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return false;
  }
  std::string bytes;
  for (std::string bits : runs) {
    // Each run is filled up to a whole byte by itself, with ones, the value of erased flash. A run
    // of "101" becomes "10111111" and is stored as 0xBF; without the filling, the loop below would
    // index past the end of the string.
    if (bits.size() % 8) bits.append(8 - bits.size() % 8, '1');
    for (size_t at = 0; at < bits.size(); at += 8) {
      unsigned v = 0;
      for (size_t k = 0; k < 8; ++k) v = (v << 1) | (bits[at + k] == '1' ? 1u : 0u);
      bytes.push_back(static_cast<char>(v));
    }
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.Stream()) != bytes.size() || !out.Commit()) {
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return false;
  }
  return true;
}

// Writes the frames as text, two lines per frame: address with its position, then the data in
// upper-case hex. The readback carries no addresses, so run i is paired with entry i of the chip's
// frame list; the order of both must agree.
bool WriteSramReadback(const std::string& name, const std::string& chip_name) {
  const ChipType chip(chip_name);
  std::vector<cfg::FrameAddress> list;
  // A chip without a frame geometry gives a null pointer here and leaves the list empty, so it
  // ends in the same message as an empty geometry.
  if (std::unique_ptr<cfg::Frames2Data> geo = cfg::CreateFrames2Data(chip)) geo->GetAllFrameAddr(list);
  if (list.empty()) {
    Err("Get " + chip_name + " frame address failed.");
    return false;
  }
  std::vector<std::string> runs;
  cfg::Svf2Vec::Instance()->GetReadbackData(runs);
  if (runs.empty()) {
    Err("Read back sram data failed.");
    return false;
  }
  if (FamilyRowOf(chip).Nw3Frames()) {
    for (std::string& t : runs) {
      // 2922 is 42 + 2880, the last character the cut below reaches; a shorter run would lose data
      // or make substr throw.
      if (t.size() < 2922) {
        Err("Got " + chip_name + " frame size not enough.");
        return false;
      }
      // Word 0 stands at characters 9-40, the separator bit at 41, the
      // other words from 42 on.
      std::string f = t.substr(9, 32) + t.substr(42, 2880);
      // The cut leaves 32 + 2880 = 2912 characters, exactly 91 words, so the reversal in steps of
      // 32 never passes the end. It swaps the bit order within each word but keeps the words in
      // place: the character at 9 of the run ends up as the last one of word 0.
      for (size_t at = 0; at < f.size(); at += 32) std::reverse(f.begin() + at, f.begin() + at + 32);
      t = std::move(f);
    }
  }
  OutputFile out;
  if (!out.Open(name)) {
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return false;
  }
  // The loop below indexes runs by the position in list, so the counts must be equal, not merely
  // sufficient.
  if (runs.size() != list.size()) {
    Err("Haven't read enough data for reading & saving sram.");
    return false;
  }
  std::string text;
  for (size_t i = 0; i < list.size(); ++i) {
    const cfg::FrameAddress& a = list[i];
    char head[128];
    std::snprintf(head, sizeof head, "%08X //row %d, sec %d, col %d, mif %d\n", a.ToWord(), a.row,
                  a.layout == 1 ? 0 : a.sector, a.column, a.minor);
    text += head;
    std::string hex = BinStrToHexStr(runs[i]);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += hex;
    text += '\n';
  }
  if (std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size() || !out.Commit()) {
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return false;
  }
  return true;
}

// The bypass text bit_to_vec is given: the target's entry names the TAPs
// of its die that the chain check's scan found (21 ones for a KV9000 or
// KV9100 with its processing-system TAPs, 13 for an NW2P35/NW2P55 with its
// processor TAP), so that the vectors are written for the chain on the
// cable; bit_to_vec itself asks no scan.
std::string ChainForGenerator(const ChipType& chip, const std::string& bypass, int current) {
  const bool quad = FamilyRowOf(chip).ps_tap, dual = FamilyRowOf(chip).processor_tap;
  if (!quad && !dual) return bypass;
  // Starting with one empty entry makes the split yield one entry more than there are underscores;
  // empty entries are kept, so positions still match the devices.
  std::vector<std::string> list(1);
  for (char c : bypass) {
    if (c == '_')
      list.emplace_back();
    else
      list.back() += c;
  }
  // current counts from 1. A place outside the text leaves it untouched rather than guessing an
  // entry.
  if (current < 1 || static_cast<size_t>(current) > list.size()) return bypass;
  std::string& entry = list[static_cast<size_t>(current - 1)];
  // A quad die's entry is replaced in both cases, by the long form or by the default, whereas a
  // dual die keeps the given entry when its processor TAP was not found. For an NW2P35 as device 2
  // of "11111111_11111111" with that TAP present, the result is "11111111_1111111111111".
  if (quad) entry = Kd4McuOnChain() ? std::string(kQuadTapOnes, '1') : kDefaultBypassInstr;
  if (dual && Nw2pMcuOnChain()) entry = std::string(kDualTapOnes, '1');
  std::string text;
  for (size_t i = 0; i < list.size(); ++i) text += (i ? "_" : "") + list[i];
  return text;
}

}  // namespace

// Returns true when the write failed, not when it succeeded. The caller's value is changed as
// well, which is why the callers pass a copy of the saved one.
bool WritePsRegisterBit7(const ChainInfo* chain, uint32_t& value, int speed, int cable) {
  value |= 0x80u;
  return AccessPsSideRegister(chain, kIsolationReg, value, speed, cable, false) != 0;
}

int DownloadViaBitToVec(Tcl_Interp* interp, const DownloadOptions& o) {
  (void)kFlashOpsRegistered;
  const int cable = o.cable;
  const int speed = o.Speed(6);
  std::string file, option;
  // The first option that is set wins, in the order -bit, -bas, -bin; with both -bit and -bin
  // given, only the -bit file is used.
  for (const auto& [name, text] : {std::pair{"-bit", &o.bit}, std::pair{"-bas", &o.bas}, std::pair{"-bin", &o.bin}}) {
    if (!text->empty()) {
      file = *text;
      option = name;
      break;
    }
  }
  if (!CheckPathLength(file)) return TCL_ERROR;
  // The file option's words, if a file was given.
  const auto add_file = [&](CommandLine& line) {
    if (!file.empty()) line.AddQuoted(option, Slashes(file));
  };
  const double mhz = SpeedToMhz(speed);
  // Both lines logged, the RUN messages hidden.
  LineRunner run(interp);
  run.Logged("Download").Hiding(MSG_RUN, 0);

  const int total = o.total, current = o.current;
  // Without -bypass every device of the chain takes the default
  // instruction, as in the chain check of download itself; the text names
  // each of them, so that the multi-TAP dies find their own entry.
  const std::string bypass = BypassOrDefaults(o.bypass, total);
  ChainInfo chain(total, current, bypass);
  std::string chip_name;
  uint32_t idcode = 0;
  // Fills chip_name, on which all family decisions below depend, so it has to come before the
  // ChipType is made.
  if (!CheckChainPosition(interp, chip_name, idcode, cable, &chain)) {
    ReportMessage(MSG_PRG, 9525);
    return TCL_ERROR;
  }
  const std::string& mode = o.mode;
  const bool dual = IsEqualNoCase(mode, "dual_boot");
  const ChipType chip(chip_name);
  CommandLine gen("bit_to_vec");
  // The dual-boot line names its device by the golden file's package
  // (below) and, for a device alone, no chain; inside a chain its flash is
  // reached at the device's place as the other roads' is.
  if (!dual || total > 1) {
    if (!dual) gen.Add("-chip", chip_name);
    gen.Add("-total_dev", total).Add("-cur_dev", current).Add("-bypass", ChainForGenerator(chip, bypass, current));
  }
  gen.Add("-cable", cable);

  // The isolation, once opened, is closed again on every failing path.
  bool isolated = false;
  uint32_t isolation_value = 0;
  // The result is TCL_ERROR whether or not the closing write succeeds. Before isolated is set
  // there is nothing to undo, so the earlier steps return directly.
  auto fail = [&]() {
    if (isolated) {
      uint32_t v = isolation_value;
      WritePsRegisterBit7(&chain, v, speed, cable);
    }
    return TCL_ERROR;
  };
  if (FamilyRowOf(chip).ps_tap && Kd4McuOnChain()) {
    uint32_t v = 0;
    if (AccessPsSideRegister(&chain, kIsolationReg, v, speed, cable, true) != 0) return TCL_ERROR;
    // Only bit 7 is cleared and the other bits are kept for the closing write: a register read as
    // 0xC0 is written as 0x40, and closing writes 0xC0 again.
    isolation_value = v & ~0x80u;
    if (AccessPsSideRegister(&chain, kIsolationReg, isolation_value, speed, cable, false) != 0) return TCL_ERROR;
    isolated = true;
    uint32_t w = 0;
    if (AccessPsSideRegister(&chain, 0xF8806180, w, speed, cable, true) != 0) return fail();
    if (w != 0) {
      uint32_t u = 0;
      if (AccessPsSideRegister(&chain, 0xF8806330, u, speed, cable, true) != 0) return fail();
      // Clears bit 14 and sets bit 9, leaving the rest as read: 0x4001 becomes 0x0201.
      u = (u & ~(1u << 14)) | (1u << 9);
      if (AccessPsSideRegister(&chain, 0xF8806330, u, speed, cable, false) != 0) return fail();
      uint32_t zero = 0;
      if (AccessPsSideRegister(&chain, 0xF8800200, zero, speed, cable, false) != 0) return fail();
      // The register is read again after the write to 0xF8800200, so that clearing bit 0 works on
      // its present content and not on the earlier copy.
      if (AccessPsSideRegister(&chain, 0xF8806330, u, speed, cable, true) != 0) return fail();
      u &= ~1u;
      if (AccessPsSideRegister(&chain, 0xF8806330, u, speed, cable, false) != 0) return fail();
    }
    if (FamilyRowOf(chip).ps_second_release) {
      uint32_t d = 0;
      if (AccessPsSideRegister(&chain, 0xF8801080, d, speed, cable, true) != 0) return fail();
      d |= 1u;
      if (AccessPsSideRegister(&chain, 0xF8801080, d, speed, cable, false) != 0) return fail();
    }
  }
  if (FamilyRowOf(chip).download_crc_check) {
    bool crc_error = false;
    // The return value tells whether the check itself worked; crc_error tells what it found. A
    // found error does not stop the download, it only adds -rst_crc to the generator line.
    if (CheckCrcError(chip, &chain, crc_error, speed, cable) != 0) return fail();
    if (crc_error) gen.Word("-rst_crc").Gap();
  }
  char freq[32];
  std::snprintf(freq, sizeof freq, "%.6f", mhz);
  gen.Add("-freq", freq);
  gen.Add("-m", mode);
  // The two words go together: with only one of them given, neither is passed on.
  if (!o.spi_qe_cmd.empty() && !o.spi_qe_data.empty())
    gen.Add("-spi_qe_cmd", o.spi_qe_cmd).Add("-spi_qe_data", o.spi_qe_data);
  if (o.flashsize) gen.Add("-flashsize", *o.flashsize);
  const std::string& start = o.start_addr;
  const auto add_start = [&](CommandLine& line) {
    if (!start.empty()) line.Add("-start_addr", start);
  };

  bool play = true;
  // after picks the file written once the player has run; direct marks the modes that finish with
  // the generator line and skip the player.
  enum { kNone, kSpiFile, kSramFile } after = kNone;
  bool direct = false;
  if (IsOneOfNoCase(mode, {"jtag", "jtag_burst", "x_rdbk", "program_spi", "verify_spi"})) {
    if (file.empty()) {
      Err("Please specify a bit file");
      return fail();
    }
    add_file(gen);
    // Of these modes only program_spi ends with the generator; verify_spi goes on to the player
    // like the jtag modes.
    if (IsEqualNoCase(mode, "program_spi")) direct = true;
  } else if (IsEqualNoCase(mode, "rdbk_spi")) {
    add_start(gen);
    // Without a length the read takes no byte: say so rather than write an
    // empty file as a success.
    if (!o.data_length || *o.data_length <= 0) {
      Err("rdbk_spi needs the option -data_length <bytes> (a count above 0).");
      return fail();
    }
    gen.Add("-data_length", *o.data_length);
    after = kSpiFile;
  } else if (IsOneOfNoCase(mode, {"erase_spi", "reset_flash"})) {
    // erase_spi is done by the generator line alone, while reset_flash still has to be played.
    direct = IsEqualNoCase(mode, "erase_spi");
  } else if (dual) {
    const std::string bit2 = Slashes(o.bit2);
    add_file(gen);
    gen.Add("-bit2", bit2);
    add_start(gen);
    std::string arch, package, arch2, package2;
    GetIdPackageFromFile(file, arch, package);
    GetIdPackageFromFile(bit2, arch2, package2);
    // Both images must name the same package, ignoring case, since one -chip word stands for both.
    // It is added here because the line was started without it.
    if (!IsEqualNoCase(package, package2)) {
      Err("Dual boot used different device bitstreams");
      return fail();
    }
    gen.Add("-chip", package2);
    direct = true;
  } else if (IsOneOfNoCase(mode, {"multi_boot", "program_spibin"})) {
    add_file(gen);
    add_start(gen);
    direct = true;
  } else if (IsEqualNoCase(mode, "save_sram")) {
    after = kSramFile;
  } else {
    Err("Unsupported model : " + mode);
    return fail();
  }
  if (o.verify) gen.Word("-verify");
  if (!run(gen)) return fail();
  // The flash modes leave the isolation as it stands.
  if (direct) return TCL_OK;
  (void)play;
  const int speed_max = FamilyRowOf(chip).player_speed_max;
  // A player_speed_max of 0 or less means no cap. With a cap of 6, a speed of 10 is played as 6
  // and a speed of 4 stays 4; -freq above was already formed from the uncapped speed.
  const int player_speed = speed_max > 0 && speed > speed_max ? speed_max : speed;
  CommandLine player("program");
  player.Add("-mode", "svf").Word("-p").Add("-spd", player_speed).Add("-cable", cable);
  if (!run(player)) return fail();
  const std::string rdbk = Slashes(o.rdbk.empty() ? std::string("rdbk.out") : o.rdbk);
  // The writers take their bits from the Svf2Vec singleton, so they must come after the player
  // line has succeeded.
  if (after == kSpiFile && !WriteSpiReadback(rdbk)) return fail();
  if (after == kSramFile && !WriteSramReadback(rdbk, chip_name)) return fail();
  if (isolated) {
    uint32_t v = isolation_value;
    // On success the isolation is closed here, and a failed closing write turns the whole download
    // into an error even though the data went through.
    if (WritePsRegisterBit7(&chain, v, speed, cable)) return TCL_ERROR;
  }
  return TCL_OK;
}
