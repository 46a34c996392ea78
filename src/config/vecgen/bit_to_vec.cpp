// bit_to_vec: the SVF input road.  An SVF file is interpreted into the JTAG
// engine's pin stream, which a following "program -mode svf" plays, and
// written as .vec text when -vec names a file.  The bitstream modes are
// not in this build yet and answer so.
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/vecgen/vecgen_commands.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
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

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  std::string_view s(suffix);
  return text.size() >= s.size() && IsEqualNoCase(std::string_view(text).substr(text.size() - s.size()), s);
}

// Devices whose vectors come from the NW-class generator, which takes the
// whole command over.
bool IsNwClass(const ChipType& chip) {
  return chip.is_nw2a100 || chip.is_mz6 || chip.is_nw2a400 || chip.is_nw2a180 || chip.is_nw2a90 || chip.is_nw2a60 ||
         chip.is_nw2a60c || chip.is_nw2p100 || chip.is_nw2p35 || chip.is_nw2p55 || chip.is_kv7000 ||
         chip.is_kv9000 || chip.is_kv9100;
}

}  // namespace

int BitToVecCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string svf;
  if (!GetOptionString(objc, objv, "-svf", svf) || svf.empty()) {
    std::string text = "Command bit_to_vec without -svf is not available in this build.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
  }
  std::string chip_name;
  if (GetOptionString(objc, objv, "-chip", chip_name) && !chip_name.empty() && IsNwClass(ChipType(chip_name))) {
    std::string text = "Command bit_to_vec for device " + chip_name + " is not available in this build.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
  }
  std::string mode = "jtag";
  if (HasOption(objc, objv, "-m")) GetOptionString(objc, objv, "-m", mode);
  if (!IsKnownMode(mode)) {
    ReportMessage(MSG_PRG, 9026, mode.c_str());
    return TCL_ERROR;
  }
  const bool one_line = HasOption(objc, objv, "-rz");
  std::string vec;
  const bool want_vec = HasOption(objc, objv, "-vec") && GetOptionString(objc, objv, "-vec", vec) && !vec.empty();
  if (want_vec && !EndsWithNoCase(vec, ".vec")) {
    ReportMessage(MSG_PRG, 8003, kTag, "vec", vec.c_str());
    return TCL_ERROR;
  }
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  if (!GenVectorFromFile(engine, svf, false)) {
    // A stream with statements left out must not be played by a caller.
    ReleasePinStream();
    ReportMessage(MSG_PRG, 9028, mode.c_str());
    return TCL_ERROR;
  }
  if (!want_vec) return TCL_OK;
  return engine->WriteVecFile(vec, one_line, svf) ? TCL_OK : TCL_ERROR;
}
