// program: plays a prepared stream on the download cable.  This build
// carries the "-mode svf" road: the JTAG engine's pin stream (or an -input
// stream file) goes to the cable link's pin-stream player.
#include <cstdio>
#include <string>

#include "commands/command_handlers.h"
#include "config/svf/svf2vec.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

// Rows of a stream file: reads of at most 49 characters (one .vec line each).
uint32_t CountInputRows(std::FILE* f) {
  uint32_t count = 0;
  char buf[50];
  while (std::fgets(buf, sizeof buf, f)) ++count;
  std::rewind(f);
  return count;
}

}  // namespace

int ProgramCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  PinStreamPlayRequest request;
  if (HasOption(objc, objv, "-host_name")) {
    std::string host;
    GetOptionString(objc, objv, "-host_name", host);
    request.host_name = Trimmed(host);
    if (request.host_name.empty()) return TCL_ERROR;
  }
  std::string mode = "jtag";
  if (HasOption(objc, objv, "-mode")) GetOptionString(objc, objv, "-mode", mode);
  if (!IsEqualNoCase(mode, "svf")) {
    std::string text = "program: mode " + mode + " is not available in this build.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }

  std::string input_name, output_name;
  if (HasOption(objc, objv, "-input") && GetOptionString(objc, objv, "-input", input_name) && !input_name.empty()) {
    request.input = std::fopen(input_name.c_str(), "r");
    if (!request.input) {
      ReportMessage(MSG_PRG, 8002, input_name.c_str());
      return TCL_ERROR;
    }
  }
  if (HasOption(objc, objv, "-output") && GetOptionString(objc, objv, "-output", output_name) &&
      !output_name.empty()) {
    output_name += ".out";
    request.output = std::fopen(output_name.c_str(), "w");
    if (!request.output) {
      ReportMessage(MSG_PRG, 8002, output_name.c_str());
      if (request.input) std::fclose(request.input);
      return TCL_ERROR;
    }
  }

  request.silent = HasOption(objc, objv, "-s");
  request.progress = HasOption(objc, objv, "-p");
  request.double_total = HasOption(objc, objv, "-r");
  request.progress_started = HasOption(objc, objv, "-ss");
  request.no_block_step = HasOption(objc, objv, "-sps");
  if (HasOption(objc, objv, "-error_max")) GetOptionInt(objc, objv, "-error_max", request.error_max);
  if (HasOption(objc, objv, "-spd")) GetOptionInt(objc, objv, "-spd", request.speed_index);
  if (HasOption(objc, objv, "-cable")) GetOptionInt(objc, objv, "-cable", request.cable_index);
  if (HasOption(objc, objv, "-tckCnt")) GetOptionString(objc, objv, "-tckCnt", request.tck_count);

  if (request.input) {
    request.rows = CountInputRows(request.input);
  } else {
    request.rows = static_cast<uint32_t>(2 * PinStreamTckCount());
    // Captured bits of this play start at position 0.
    ReadbackMap.Clear();
  }
  if (request.output) ReportMessage(MSG_PRG, 2002, output_name.c_str());

  int result = TCL_ERROR;
  if (PinStreamPlayer player = GetPinStreamPlayer()) {
    result = player(request);
  } else {
    ReportMessage(MSG_PRG, 9505);
  }
  if (request.input) std::fclose(request.input);
  if (request.output) std::fclose(request.output);
  ReleasePinStream();
  return result == TCL_OK ? TCL_OK : TCL_ERROR;
}
