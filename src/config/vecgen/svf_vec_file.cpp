#include "config/vecgen/svf_vec_file.h"

#include <cstdio>

#include "bits/output_file.h"
#include "config/svf/deferred_pins.h"
#include "config/svf/player.h"
#include "config/svf/program_svf.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "ui/message.h"

namespace {

// Pins gathered between two writes once the stream is written as it grows.
constexpr size_t kWritePins = size_t{1} << 20;

SvfVecResult Whole(cfg::Svf2Vec* engine, const std::string& svf, const std::string& vec, bool one_line) {
  if (!GenVectorFromFile(engine, svf, false)) {
    // A stream with statements left out must not be played by a caller.
    engine->ReleasePins();
    return SvfVecResult::kBadText;
  }
  return engine->WriteVecFile(vec, one_line, svf) ? SvfVecResult::kOk : SvfVecResult::kNotWritten;
}

}  // namespace

SvfVecResult WriteSvfVecFile(cfg::Svf2Vec* engine, const std::string& svf, const std::string& vec, bool one_line) {
  OutputFile out;
  // A file that cannot be read, or a .vec that cannot be opened: the
  // whole-file road, whose messages come in its order.
  std::FILE* f = std::fopen(svf.c_str(), "rb");
  if (!f || !out.Open(vec, svf)) {
    if (f) std::fclose(f);
    out.Discard();
    return Whole(engine, svf, vec, one_line);
  }
  const size_t held = SvfHeldPins();
  bool streamed = false, written = true;
  uint64_t tcks = 0;
  bool ok;
  {
    SvfLineRun run(engine, f, svf, false);
    while (run.Step()) {
      const size_t pins = engine->Pins().size();
      if (streamed ? pins < kWritePins : pins <= held) continue;
      streamed = true;
      const size_t before = engine->PinTckCount();
      written = written && engine->DrainVecText(out.Stream(), one_line, kPinsKeptForLater);
      tcks += before - engine->PinTckCount();
    }
    ok = run.Ok();
  }
  std::fclose(f);
  if (!ok) {
    engine->ReleasePins();
    out.Discard();
    return SvfVecResult::kBadText;
  }
  if (!streamed) {
    // The stream stays whole, as the whole-file road leaves it.
    out.Discard();
    return engine->WriteVecFile(vec, one_line, svf) ? SvfVecResult::kOk : SvfVecResult::kNotWritten;
  }
  tcks += engine->PinTckCount();
  written = written && engine->DrainVecText(out.Stream(), one_line);
  engine->ReleasePins();
  if (!written || !out.Commit()) {
    out.Discard();
    ReportMessage(MSG_PRG, 8002, vec.c_str());
    return SvfVecResult::kNotWritten;
  }
  LeaveSvfForPlay(svf, tcks);
  return SvfVecResult::kOk;
}
