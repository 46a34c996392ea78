// bit_to_vec: a bitstream (or an SVF file) turned into pin-level vectors
// for one device and one mode.  The result stays in the process-wide
// streams for a following play, and is written as .vec text on request.
#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/vecgen_commands.h"
#include "config/packet/bit_file_id.h"
#include "config/svf/cable_hold.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "config/svf/vector_producer.h"
#include "config/svf/chain_info.h"
#include "bits/output_file.h"
#include "config/vecgen/vecgen.h"
#include "config/vecgen/nw2_bit_to_vec.h"
#include "config/vecgen/svf_vec_file.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "BitToVec";

const char* const kModeWords[] = {
    "jtag",        "jtag_burst",     "jtag_rdbk",    "x_rdbk",           "program_spi",          "pcm",
    "scm",         "x_emb_rdbk",     "verify_spi",   "program_spidir",   "verify_spi130",        "program_spidircustom",
    "program_internal_spi", "verify_internal_spi", "erase_internal_spi", "verify_internal_spi_s", "program_spibin",
    "dual_boot",   "multi_boot",
};

bool IsKnownMode(const std::string& mode) {
  for (const char* word : kModeWords) {
    if (IsEqualNoCase(mode, word)) return true;
  }
  return false;
}

// Devices whose vectors come from the NW-class generator, which takes the
// whole command over.
bool IsNwClass(const ChipType& chip) { return FamilyRowOf(chip).nw_series; }

int Unavailable(Tcl_Interp* interp, const std::string& text) {
  ReportMessage(MSG_PRG, 8000, text.c_str());
  if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
  return TCL_ERROR;
}

std::string OptString(int objc, Tcl_Obj* const objv[], const char* name) {
  std::string v;
  if (HasOption(objc, objv, name)) GetOptionString(objc, objv, name, v);
  return v;
}

// A chain place (-total_dev, -cur_dev), or `def` when not given.  A text
// that is not a decimal count is refused after PRG-8001: read as the
// default it would place the vectors for another device of the chain.
bool ReadPlace(int objc, Tcl_Obj* const objv[], const char* name, int def, int& value) {
  value = def;
  return ReadNumberOption(objc, objv, "bit_to_vec:", name, NumberRange::Between(INT_MIN, INT_MAX), value);
}

int WritePreparedLines(const std::string& file) {
  OutputFile out;
  if (!out.Open(file)) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return TCL_ERROR;
  }
  std::string text;
  for (const std::string& l : cfg::Gen().burstVectorLines) {
    text += l;
    if (l.size() == 4) text += "XXXXXXX";
    text += '\n';
    if (text.size() > (1 << 20)) {
      std::fwrite(text.data(), 1, text.size(), out.Stream());
      text.clear();
    }
  }
  std::fwrite(text.data(), 1, text.size(), out.Stream());
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return TCL_ERROR;
  }
  return TCL_OK;
}

// The modes whose generators walk the bitstream's frames one by one.
bool WalksFrames(const std::string& mode) {
  for (const char* m : {"jtag", "jtag_rdbk", "x_rdbk", "x_emb_rdbk"})
    if (IsEqualNoCase(mode, m)) return true;
  return false;
}

int BitToVecRun(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  cfg::Gen().burstVectorLines.clear();
  // The chain padding holds an entry a device: a count beyond any chain is
  // refused before anything is read or written.
  for (const char* option : {"-total_dev", "-cur_dev"}) {
    int place = 1;
    if (!RefuseCountAbove(objc, objv, "bit_to_vec:", option, kMaxChainDevices)) return TCL_ERROR;
    if (!ReadPlace(objc, objv, option, 1, place)) return TCL_ERROR;
  }
  const std::string bit = OptString(objc, objv, "-bit");
  const std::string bas = OptString(objc, objv, "-bas");
  const std::string bin = OptString(objc, objv, "-bin");
  const std::string hex = OptString(objc, objv, "-hex");
  const std::string svf = OptString(objc, objv, "-svf");
  std::string device = OptString(objc, objv, "-chip");
  const std::string lookup_file = !bit.empty() ? bit : !bas.empty() ? bas : !hex.empty() ? hex : bin;
  // The input the readers take is checked before anything reads it: its
  // kind first, then that it opens, each failure said once.
  {
    const std::string& input = !bas.empty() ? bas : !bit.empty() ? bit : bin;
    const char* kind = !bas.empty() ? "bas" : !bit.empty() ? "bit" : "bin";
    if (!input.empty()) {
      if (!EndsWithNoCase(input, std::string(".") + kind)) {
        ReportMessage(MSG_PRG, 8003, kTag, kind, input.c_str());
        return TCL_ERROR;
      }
      std::FILE* f = std::fopen(input.c_str(), "rb");
      if (f == nullptr) {
        ReportMessage(MSG_PRG, 8002, input.c_str());
        return TCL_ERROR;
      }
      std::fclose(f);
    }
  }
  std::string package;
  if (device.empty() && svf.empty() && !lookup_file.empty()) {
    std::string arch;
    GetIdPackageFromFile(lookup_file, arch, package);
    device = !package.empty() && package != "-" ? package : arch;
  }
  const ChipType chip(device);
  if (!device.empty() && IsNwClass(chip)) return Nw2BitToVec(objc, objv, device);

  std::string mode = "jtag";
  if (HasOption(objc, objv, "-m")) GetOptionString(objc, objv, "-m", mode);
  if (FamilyRowOf(chip).jtag_as_burst && mode == "jtag") mode = "jtag_burst";
  const bool dual_boot = IsEqualNoCase(mode, "dual_boot");

  BitInputOptions opt;
  opt.mode = mode;
  opt.tosk_flash = HasOption(objc, objv, "-tosk_flash");
  opt.encrypt = HasOption(objc, objv, "-encrypt");
  opt.encrypt2 = HasOption(objc, objv, "-encrypt2");
  opt.golden = OptString(objc, objv, "-bit2");
  cfg::Gen().ForceDramMask = HasOption(objc, objv, "-force_dram_mask");
  cfg::Gen().BitDataCount = 0;
  cfg::Gen().GoldenDataCount = 0;

  if (!IsKnownMode(mode)) {
    ReportMessage(MSG_PRG, 9026, mode.c_str());
    return TCL_ERROR;
  }
  // Only the burst road pads its vectors for the devices around the
  // target: the other modes write the vectors of a device alone on the
  // cable, which inside a chain load or read nothing of the device.
  if (svf.empty() && !IsEqualNoCase(mode, "jtag_burst")) {
    int n = 1, k = 1;
    ReadPlace(objc, objv, "-total_dev", 1, n);
    ReadPlace(objc, objv, "-cur_dev", 1, k);
    if (n < 0) n = 1;
    if (k < 0) k = 1;
    if (n != 1 || k != 1) {
      const std::string detail = "-total_dev " + std::to_string(n) + " -cur_dev " + std::to_string(k) + ": mode " +
                                 mode +
                                 " writes the vectors of a device alone on the cable; a device in a chain takes mode "
                                 "jtag_burst, or download with its chain position.";
      ReportMessage(MSG_PRG, 8001, "bit_to_vec:", detail.c_str());
      return TCL_ERROR;
    }
  }
  if (svf.empty() && !IsModeWalkAvailable(mode))
    return Unavailable(interp, "bit_to_vec -m " + mode + " is not available in this build.");

  BitInput input;
  if (!bas.empty()) {
    if (!ReadBasInput(bas, opt, input)) return TCL_ERROR;
  } else if (!bit.empty()) {
    if (!ReadBitInputWithGolden(bit, opt, chip, input)) return TCL_ERROR;
  } else if (!bin.empty()) {
    if (!ReadBinInput(bin, opt, chip, input)) return TCL_ERROR;
    // Without its feature-code block a .bin text is not cut into commands
    // and frames: the frame walks would take the whole file for one command
    // and write vectors without a frame.
    if (input.lines.size() == 1 && WalksFrames(mode)) {
      const std::string text = std::string(kTag) + ": " + bin +
                               " holds no feature-code block, so its commands and frames cannot be told apart; mode " +
                               mode + " takes the .bit or .bas file.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return TCL_ERROR;
    }
  } else if (svf.empty() && !IsEqualNoCase(mode, "erase_internal_spi")) {
    ReportMessage(MSG_PRG, 8000, "Please specify a bit file as input!");
    return TCL_ERROR;
  }
  auto debug = cfg::VecGen::Create()->debug_mode;
  const bool no_id_check = HasOption(objc, objv, "-no_id_check");
  if (no_id_check) RemoveIdCheck(input.lines, package);
  // The lines live on as the main bitstream's (moved, not copied: a large
  // bitstream has many of them); the steps below read them there.
  cfg::Gen().MainBitLines = std::move(input.lines);
  const BitLines& lines = cfg::Gen().MainBitLines;

  if (input.modified && !IsEqualNoCase(mode, "program_spi") && !IsEqualNoCase(mode, "verify_spi") &&
      !IsEqualNoCase(mode, "program_spidir") && !IsEqualNoCase(mode, "program_spidircustom")) {
    ReportMessage(MSG_PRG, 9027);
    return TCL_ERROR;
  }
  std::string start = OptString(objc, objv, "-start_addr");
  const bool three_phase = HasOption(objc, objv, "-d");
  const bool rz = HasOption(objc, objv, "-rz");
  const bool jtag8 = HasOption(objc, objv, "-jtag8");
  const std::string vec = OptString(objc, objv, "-vec");
  const bool want_vec = !vec.empty();
  if (want_vec && !EndsWithNoCase(vec, ".vec")) {
    ReportMessage(MSG_PRG, 8003, kTag, "vec", vec.c_str());
    return TCL_ERROR;
  }
  if (!bit.empty() && !IsEqualNoCase(mode, "program_spidircustom") && !IsEqualNoCase(mode, "program_spidir") &&
      !IsEqualNoCase(mode, "program_spibin")) {
    std::string found;
    uint32_t frame_bits = 0;
    if (!CheckBitContent(lines, found, frame_bits, input.encrypted, no_id_check)) return TCL_ERROR;
  }
  double freq = 1.0;
  if (HasOption(objc, objv, "-freq")) GetOptionDouble(objc, objv, "-freq", freq);
  bool ok = true;
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  const bool engine_output = !svf.empty() || IsEqualNoCase(mode, "jtag_burst");
  if (!svf.empty() && want_vec) {
    // Written as it is made; a long stream is not held whole.
    const SvfVecResult written = WriteSvfVecFile(engine, svf, vec, rz);
    if (written == SvfVecResult::kBadText) {
      ReportMessage(MSG_PRG, 9028, mode.c_str());
      return TCL_ERROR;
    }
    return written == SvfVecResult::kOk ? TCL_OK : TCL_ERROR;
  }
  if (!svf.empty()) {
    ok = GenVectorFromFile(engine, svf, false);
    // A stream with statements left out must not be played by a caller.
    if (!ok) engine->ReleasePins();
  } else if (IsEqualNoCase(mode, "jtag_burst")) {
    int n = 1, k = 1;
    ReadPlace(objc, objv, "-total_dev", 1, n);
    ReadPlace(objc, objv, "-cur_dev", 1, k);
    if (n < 0) n = 1;
    if (k < 0) k = 1;
    const std::string bypass = OptString(objc, objv, "-bypass");
    if (!CheckChainPlace("bit_to_vec:", n, k, &bypass)) return TCL_ERROR;
    ok = GenChainBurstVectors(lines, lookup_file, n, k, bypass, freq);
  } else {
    if (dual_boot) BuildDualBootImages(chip, start, input.golden);
    GenVecArgs a;
    a.debug = debug;
    a.lines = &lines;
    a.mask = &input.mask;
    a.mode = mode;
    a.device = device;
    a.three_phase = three_phase;
    a.start_address = start;
    a.encrypted = input.encrypted;
    a.golden_encrypted = input.golden_encrypted;
    a.rz = rz;
    a.prepared_lines = jtag8;
    a.freq = freq;
    a.no_id_check = no_id_check;
    // Rows written to a file are made here, whatever the caller asked.
    std::optional<LeftVectorRows> whole;
    if (want_vec || jtag8) whole.emplace(false);
    ok = GenVec(a);
    if (jtag8) {
      if (!ok) {
        ReportMessage(MSG_PRG, 9028, mode.c_str());
        return TCL_ERROR;
      }
      return want_vec ? WritePreparedLines(vec) : TCL_OK;
    }
  }
  if (!ok) {
    ReportMessage(MSG_PRG, 9028, mode.c_str());
    return TCL_ERROR;
  }
  if (!want_vec) return TCL_OK;

  if (engine_output) return engine->WriteVecFile(vec, rz, svf.empty() ? lookup_file : svf) ? TCL_OK : TCL_ERROR;
  const size_t width = IsEqualNoCase(mode, "pcm") ? 35 : IsEqualNoCase(mode, "scm") ? 2 : 4;
  return WriteVectorStreamFile(vec, mode, width, !HasOption(objc, objv, "-progress_off")) ? TCL_OK : TCL_ERROR;
}

}  // namespace

bool WriteVectorStreamFile(const std::string& file, const std::string& mode, size_t width, bool progress) {
  const size_t n = vectorStream().size();
  if (n % width != 0) {
    ReportMessage(MSG_PRG, 9020, mode.c_str());
    return false;
  }
  OutputFile out;
  if (!out.Open(file)) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  const size_t lines = n / width;
  const size_t step = (lines + 100) / 100;
  size_t line = 0, col = 0;
  std::string buf;
  buf.reserve((1 << 20) + 64);
  auto show = [&] {
    if (progress && line % step == 0) {
      std::printf("\rGenVec %02d%%...", static_cast<int>(line / step));
      std::fflush(stdout);
    }
  };
  bool write_ok = true;
  if (lines) show();
  vectorStream().ForEachRun([&](const char* p, size_t m) {
    size_t i = 0;
    while (i < m) {
      if (col == 0 && width == 4 && m - i >= 4 && (!progress || (line + 1) % step != 0)) {
        buf.append(p + i, 4);
        buf += '\n';
        i += 4;
        ++line;
      } else {
        buf += p[i++];
        if (++col == width) {
          buf += '\n';
          col = 0;
          ++line;
          if (line < lines) show();
        }
      }
      if (buf.size() >= (1 << 20)) {
        write_ok = write_ok && std::fwrite(buf.data(), 1, buf.size(), out.Stream()) == buf.size();
        buf.clear();
      }
    }
  });
  write_ok = write_ok && std::fwrite(buf.data(), 1, buf.size(), out.Stream()) == buf.size();
  if (progress) {
    std::printf("\r");
    std::fflush(stdout);
  }
  if (!write_ok || !out.Commit()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  return true;
}

int BitToVecCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // The generator fills the engine's streams that a play takes: it holds
  // the cable (again, under a download of this thread).
  CableHold hold;
  if (!hold) {
    ReportMessage(MSG_PRG, 9520);
    return TCL_ERROR;
  }
  try {
    // An error reported on the way fails the command, whichever step said
    // it and went on: a vector file written after it is not left as good.
    ErrorMessageKeeper said;
    const int rc = BitToVecRun(interp, objc, objv);
    if (rc != TCL_OK || said.errors().empty()) return rc;
    const std::string vec = OptString(objc, objv, "-vec");
    std::error_code ec;
    if (!vec.empty()) std::filesystem::remove(vec, ec);
    return TCL_ERROR;
  } catch (const std::exception& e) {
    ReportMessage(MSG_PRG, 8000, (std::string("BitToVec: ") + e.what()).c_str());
  } catch (...) {
    ReportMessage(MSG_PRG, 8000, "BitToVec: unexpected failure.");
  }
  return TCL_ERROR;
}
