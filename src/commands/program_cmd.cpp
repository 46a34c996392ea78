// program: plays a prepared stream on the download cable or the hardware
// server.  This build carries the "-mode svf" road: the JTAG engine's pin
// stream (or an -input stream file) is played block by block, TDO compared
// and captured as the pin bytes ask; the captured bits land in ReadbackMap.
#include <cstdio>
#include <string>

#include "commands/command_handlers.h"
#include "config/svf/error_limit.h"
#include "config/svf/host_settings.h"
#include "config/svf/player.h"
#include "config/svf/progress.h"
#include "config/svf/server_client.h"
#include "config/svf/svf2vec.h"
#include "config/svf/usb_cable.h"
#include "bits/output_file.h"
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

// Decimal integer with an optional sign, nothing else.
bool ParseTckCount(const std::string& text, long long& value) {
  if (text.empty()) return false;
  size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  try {
    value = std::stoll(text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

struct SvfPlay {
  bool silent = false;
  bool progress = false;
  bool double_total = false;
  bool progress_started = false;
  bool no_block_step = false;
  int error_max = GetErrorMaxDefault();
  int speed = -1;
  int cable = 0;
  bool has_tck_count = false;
  long long tck_count = 0;
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  uint32_t rows = 0;
};

using BlockPlayer = int (*)(uint32_t, uint32_t, bool, const PlayIo&, PlayBuffers&, uint32_t&);

// Starts the console progress bar as -p, -r, -ss and -tckCnt ask.
void StartProgress(const SvfPlay& p) {
  if (!p.progress || p.progress_started) return;
  const uint32_t blocks = p.rows / kRowsPerBlock + (p.rows % kRowsPerBlock ? 1 : 0);
  progressBar.Start(blocks * (p.double_total ? 2 : 1));
  if (p.has_tck_count) progressBar.Start(static_cast<uint32_t>(p.tck_count / 4096));
}

// The block loop shared by the two fronts; returns the command's result.
int PlayBlocks(const SvfPlay& p, BlockPlayer player, const PlayIo& io) {
  const uint32_t full = p.rows / kRowsPerBlock;
  const uint32_t rest = p.rows % kRowsPerBlock;
  StartProgress(p);
  PlayBuffers buf;
  uint32_t errors = 0;
  bool failed = false;
  bool stopped = false;
  for (uint32_t j = 0; j < full; ++j) {
    if (errors > static_cast<uint32_t>(p.error_max)) {
      ReportMessage(MSG_PRG, 9530, p.error_max);
      return TCL_ERROR;
    }
    const int r = player(kRowsPerBlock, j, p.silent, io, buf, errors);
    if (r == 1 || r == 2) {
      failed = stopped = true;
      break;
    }
    if (r != 0) failed = true;
    if (p.progress && !p.no_block_step) progressBar.Step();
  }
  if (!stopped && rest) {
    if (player(rest, full, p.silent, io, buf, errors) != 0) return TCL_ERROR;
    // The rest counts as one block of the bar's total: step it too, so a
    // finished play shows the whole bar and ends its line.
    if (p.progress && !p.no_block_step) progressBar.Step();
  }
  if (!stopped && errors != 0) ReportMessage(MSG_PRG, 9512, static_cast<int>(errors));
  return (failed || errors != 0) ? TCL_ERROR : TCL_OK;
}

int PlayLocal(SvfPlay& p) {
  if (!UsbOpenCable(static_cast<uint8_t>(p.cable))) {
    ReportMessage(MSG_PRG, 9505);
    return TCL_ERROR;
  }
  UsbIoRecord write_record, read_record;
  write_record.event = read_record.event = true;
  int result = TCL_ERROR;
  const uint32_t speed = p.speed < 0 ? 0 : static_cast<uint32_t>(p.speed);
  PlayIo io{p.input, p.output, &write_record, &read_record};
  if (UsbIsJtagCable() && p.speed > 4) {
    // The newer cable above speed 4: one call plays the whole stream and
    // switches the cable itself; it reports its own totals.
    StartProgress(p);
    PlayBuffers buf;
    uint32_t errors = 0;
    const int r = UsbPlaySvfNew(UsbSpeedByteNew(speed), p.rows, p.silent, io, buf,
                                static_cast<uint32_t>(p.error_max < 0 ? 0 : p.error_max), errors);
    result = (r != 0 || errors != 0) ? TCL_ERROR : TCL_OK;
  } else if (UsbSetMode(1, UsbSpeedByteOld(speed), &write_record)) {
    result = PlayBlocks(p, UsbPlaySvfOld, io);
  }
  UsbCloseCable();
  return result;
}

int PlayServer(SvfPlay& p) {
  ServerStartup();
  if (!ServerConnect(GetServerHost(), GetServerPort(), GetReceiveRounds())) {
    ServerCloseSocket();
    ServerShutdown();
    ReportMessage(MSG_PRG, 8000, "Connect server failed.");
    return TCL_ERROR;
  }
  ServerSetSpeed(SpeedIndexToHz(p.speed < 0 ? 1u : static_cast<uint32_t>(p.speed)));
  PlayIo io{p.input, p.output, nullptr, nullptr};
  SvfPlay server = p;
  server.has_tck_count = false;  // the server front has no -tckCnt
  const int result = PlayBlocks(server, ServerPlaySvf, io);
  ServerCloseSocket();
  ServerShutdown();
  return result;
}

}  // namespace

int ProgramCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (HasOption(objc, objv, "-host_name")) {
    std::string host;
    GetOptionString(objc, objv, "-host_name", host);
    host = Trimmed(host);
    if (host.empty()) return TCL_ERROR;
    if (!SetServerHost(host)) return TCL_ERROR;
  }
  std::string mode = "jtag";
  if (HasOption(objc, objv, "-mode")) GetOptionString(objc, objv, "-mode", mode);
  if (!IsEqualNoCase(mode, "svf")) {
    std::string text = "program: mode " + mode + " is not available in this build.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }

  SvfPlay p;
  if (HasOption(objc, objv, "-tckCnt")) {
    std::string text;
    GetOptionString(objc, objv, "-tckCnt", text);
    if (!ParseTckCount(text, p.tck_count)) {
      std::string msg = "program: the -tckCnt value " + text + " is not a decimal integer.";
      ReportMessage(MSG_PRG, 8000, msg.c_str());
      return TCL_ERROR;
    }
    p.has_tck_count = true;
  }
  std::string input_name, output_name;
  OutputFile capture;
  if (HasOption(objc, objv, "-input") && GetOptionString(objc, objv, "-input", input_name) && !input_name.empty()) {
    p.input = std::fopen(input_name.c_str(), "r");
    if (!p.input) {
      ReportMessage(MSG_PRG, 8002, input_name.c_str());
      return TCL_ERROR;
    }
  }
  if (HasOption(objc, objv, "-output") && GetOptionString(objc, objv, "-output", output_name) &&
      !output_name.empty()) {
    output_name += ".out";
    // The capture file is written under a temporary name and renamed when
    // the play is over; a name that is the -input file itself is refused.
    if (!capture.Open(output_name, input_name)) {
      ReportMessage(MSG_PRG, 8002, output_name.c_str());
      if (p.input) std::fclose(p.input);
      return TCL_ERROR;
    }
    p.output = capture.Stream();
  }
  p.silent = HasOption(objc, objv, "-s");
  p.progress = HasOption(objc, objv, "-p");
  p.double_total = HasOption(objc, objv, "-r");
  p.progress_started = HasOption(objc, objv, "-ss");
  p.no_block_step = HasOption(objc, objv, "-sps");
  if (HasOption(objc, objv, "-error_max")) GetOptionInt(objc, objv, "-error_max", p.error_max);
  if (HasOption(objc, objv, "-spd")) GetOptionInt(objc, objv, "-spd", p.speed);
  if (HasOption(objc, objv, "-cable")) GetOptionInt(objc, objv, "-cable", p.cable);

  if (p.input) {
    p.rows = CountInputRows(p.input);
  } else {
    p.rows = static_cast<uint32_t>(2 * PinStreamTckCount());
    // Captured bits of this play start at position 0.
    ReadbackMap.Clear();
  }
  if (p.output) ReportMessage(MSG_PRG, 2002, output_name.c_str());

  const int result = HasServerHost() ? PlayServer(p) : PlayLocal(p);
  if (p.input) std::fclose(p.input);
  if (p.output && !capture.Commit()) {
    ReportMessage(MSG_PRG, 8002, output_name.c_str());
    ReleasePinStream();
    return TCL_ERROR;
  }
  ReleasePinStream();
  return result;
}
