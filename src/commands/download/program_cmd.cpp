// program: plays a prepared stream on the download cable or the hardware
// server, through the one player onto the link the settings choose:
//   -mode svf   the JTAG engine's pin stream (or an -input stream file); the
//               captured bits land in the engine's read-back map;
//   -mode jtag  vector rows of four characters from the engine's vector
//               stream (or an -input .vec file); the read bits go to the
//               read-back character stream;
//   -mode test  parallel test rows of 35 characters (four 8-character
//               groups with one separator between them) from the vector
//               stream, or one per line of an -input file.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands/download/download_commands.h"
#include "config/svf/cable_hold.h"
#include "config/svf/cable_link.h"
#include "config/svf/deferred_pins.h"
#include "config/svf/error_limit.h"
#include "config/svf/host_settings.h"
#include "config/svf/play_entry.h"
#include "config/svf/player.h"
#include "config/svf/progress.h"
#include "config/svf/svf2vec.h"
#include "config/svf/vector_producer.h"
#include "bits/output_file.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Rows of a stream file: reads of at most 49 characters (one .vec line each).
uint64_t CountInputRows(std::FILE* f) {
  uint64_t count = 0;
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

struct ProgramArgs {
  RowKind kind = RowKind::kSvf;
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
  uint64_t rows = 0;
  // The pins are made as they are played and their count is still to
  // come: the play is of open length, the bar scaled when it arrives.
  bool open_length = false;
};

// Starts the console progress bar as -p, -r, -ss and -tckCnt ask.
// The bar counts its blocks in 32 bits: a larger total is shown as the
// largest it holds.
uint32_t BarBlocks(uint64_t blocks) { return static_cast<uint32_t>(std::min<uint64_t>(blocks, UINT32_MAX)); }

void StartProgress(const ProgramArgs& p) {
  if (!p.progress || p.progress_started) return;
  const uint64_t per_block = p.kind == RowKind::kTest ? kTestRowsPerBlock : kRowsPerBlock;
  const uint64_t blocks = p.rows / per_block + (p.rows % per_block ? 1 : 0);
  // One start, one ruler: -tckCnt, when given, is the scale.
  ProgressBar& bar = progressBar();
  if (p.has_tck_count)
    bar.Start(BarBlocks(p.tck_count < 0 ? 0 : static_cast<uint64_t>(p.tck_count) / 4096));
  else
    bar.Start(BarBlocks(blocks * (p.double_total ? 2 : 1)));
}

// Plays the stream on the link the settings choose.
int Play(const ProgramArgs& p) {
  PinStreamSource pins;
  VecRowSource rows(p.kind, p.input);
  TestRowSource tests(p.input);
  PlayRequest request;
  request.source = p.kind == RowKind::kTest               ? static_cast<PlaySource*>(&tests)
                   : p.kind == RowKind::kSvf && !p.input ? static_cast<PlaySource*>(&pins)
                                                         : &rows;
  request.cable = p.cable;
  request.speed = p.speed;
  // Parallel test rows have no packet form: the cable plays them in its
  // mode 2 whatever its kind.
  request.packets = p.kind != RowKind::kTest;
  request.play.rows = p.rows;
  request.play.skip_compare = p.silent;
  request.play.log = p.output;
  // The rows of a file are compared (and logged) as they are played and
  // leave no character each behind: a file of any length plays in the
  // same memory.
  if (p.input) request.play.keep_rows = false;
  // -sps holds the per-block steps of an svf play only.
  request.play.progress = p.progress && !(p.kind == RowKind::kSvf && p.no_block_step);
  request.play.open_length = p.open_length;
  if (p.open_length) {
    request.play.total_rows = [](uint64_t& rows) {
      uint64_t tcks = 0;
      if (!StreamPinTcks(tcks)) return false;
      rows = 2 * tcks;
      return true;
    };
  }
  request.before_play = [&p](const BlockForm& form, PlayOptions& o) {
    const bool packets = form.packet;
    if (!packets) {
      // -tckCnt scales the bar on every cable, the server's included: a
      // file played in segments has one scale for all of them.
      const ProgramArgs shown = p;
      if (!p.open_length) {
        StartProgress(shown);
      } else if (shown.progress && !shown.progress_started) {
        // Started as above once the rows are known.
        o.scale_bar = [shown](uint64_t rows) {
          ProgramArgs scaled = shown;
          scaled.rows = rows;
          StartProgress(scaled);
        };
      }
    }
    o.error_limit = packets && p.error_max < 0 ? 0 : static_cast<uint32_t>(p.error_max);
  };
  uint32_t errors = 0;
  switch (PlayOnCable(request, errors)) {
    case PlayResult::kOk:
      return TCL_OK;
    case PlayResult::kServerUnreachable:
      ReportMessage(MSG_PRG, 8000, "Connect server failed.");
      return TCL_ERROR;
    case PlayResult::kUsbUnavailable:
      ReportMessage(MSG_PRG, 9505);
      return TCL_ERROR;
    default:
      return TCL_ERROR;
  }
}

}  // namespace

int ProgramCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // The cable is this command's for its whole run (again, when a command
  // of this thread that holds it evaluates this line).
  CableHold hold;
  if (!hold) {
    ReportMessage(MSG_PRG, 9520);
    return TCL_ERROR;
  }
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  if (HasOption(objc, objv, "-host_name")) {
    std::string host;
    GetOptionString(objc, objv, "-host_name", host);
    host = TrimText(host);
    if (host.empty()) {
      ReportMessage(MSG_PRG, 8001, "program:", "-host_name is empty; name the hardware server as host or host:port.");
      return TCL_ERROR;
    }
    if (!SetServerHost(host)) return TCL_ERROR;
  }
  std::string mode = "jtag";
  if (HasOption(objc, objv, "-mode")) GetOptionString(objc, objv, "-mode", mode);
  ProgramArgs p;
  if (IsEqualNoCase(mode, "svf")) {
    p.kind = RowKind::kSvf;
  } else if (IsEqualNoCase(mode, "jtag")) {
    p.kind = RowKind::kJtag;
  } else if (IsEqualNoCase(mode, "test")) {
    p.kind = RowKind::kTest;
  } else {
    // A mode that plays nothing is no success.
    ReportMessage(MSG_PRG, 9026, mode.c_str());
    return TCL_ERROR;
  }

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
  if (!ReadNumberOption(objc, objv, "program", "-error_max", NumberRange::Between(0, INT32_MAX), p.error_max))
    return TCL_ERROR;
  if (HasOption(objc, objv, "-spd")) GetOptionInt(objc, objv, "-spd", p.speed);
  if (HasOption(objc, objv, "-cable")) GetOptionInt(objc, objv, "-cable", p.cable);

  // A pin stream that bit_to_vec wrote out while it made it is made again
  // from its SVF file as this play takes it.
  std::unique_ptr<SvfReplay> again;
  std::optional<PinProducerScope> replay;
  std::optional<SvfRecorder> record;
  if (p.kind == RowKind::kSvf && !p.input) {
    if (!TakeSvfForPlay(again)) return TCL_ERROR;
    if (again) {
      record.emplace(std::move(engine->Recorder()));
      replay.emplace(*again);
    }
  }
  if (p.input) {
    p.rows = CountInputRows(p.input);
    if (p.rows == 0) {
      // A stream file the caller named that holds no row is no play.
      const std::string msg = "program: the -input file " + input_name + " is empty, there is no row to play.";
      ReportMessage(MSG_PRG, 8000, msg.c_str());
      std::fclose(p.input);
      return TCL_ERROR;
    }
  } else if (p.kind == RowKind::kSvf) {
    uint64_t tcks = 0;
    p.open_length = !StreamPinTcks(tcks);
    // Counted in 64 bits: a stream longer than a play carries is refused
    // by the player, never cut to the low bits of its length.
    p.rows = tcks > UINT64_MAX / 2 ? UINT64_MAX : 2 * tcks;
    // Captured bits of this play start at position 0.
    engine->Readback().Clear();
  } else {
    // With the rows a producer makes while they are played (vector_producer.h).
    const uint64_t chars = engine->Vectors().size() + VectorCharsToCome();
    p.rows = p.kind == RowKind::kTest ? chars / kTestRowChars : chars / 4;
  }
  if (p.output) ReportMessage(MSG_PRG, 2002, output_name.c_str());

  const int result = Play(p);
  if (p.input) std::fclose(p.input);
  if (again) {
    // The statements after the last pin leave the engine as they did.
    if (result == TCL_OK) again->Finish();
    replay.reset();
    again.reset();
    engine->Recorder() = std::move(*record);
  }
  // An svf play consumes the pin stream whatever its end; the vector
  // stream keeps the rows a jtag or test play did not take.
  if (p.kind == RowKind::kSvf) engine->ReleasePins();
  if (p.output && !capture.Commit()) {
    ReportMessage(MSG_PRG, 8002, output_name.c_str());
    return TCL_ERROR;
  }
  return result;
}
