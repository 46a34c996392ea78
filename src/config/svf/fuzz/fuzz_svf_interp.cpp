// libFuzzer target: the SVF interpreter on text in memory, once from lines
// and once from a stream read in small parts.
//
// The first byte picks the read-back flag, the logging option and the part
// size of the stream reader; the rest is the SVF text.  What must hold: the
// stream reader, whatever its part size, gives the same result, the same
// pin stream and the same engine state as the line reader.
#include <cstdint>
#include <string>
#include <vector>

#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"
#include "svf_limits.h"

namespace {

struct Outcome {
  bool ok = false;
  std::vector<uint8_t> pins;
  int tap = 0, end_ir = 0, end_dr = 0;
  int hir = 0, tir = 0, hdr = 0, tdr = 0;
  uint32_t frequency = 0;
  bool trst = false;
  size_t delay = 0;
};

Outcome Take(cfg::Svf2Vec* e, bool ok) {
  Outcome o;
  o.ok = ok;
  o.pins.assign(e->Pins().begin(), e->Pins().end());
  o.tap = e->CurrentTapState();
  o.end_ir = e->GetEndIr();
  o.end_dr = e->GetEndDr();
  o.hir = e->GetHirLength();
  o.tir = e->GetTirLength();
  o.hdr = e->GetHdrLength();
  o.tdr = e->GetTdrLength();
  o.frequency = e->GetFrequency();
  o.trst = e->GetTrst();
  o.delay = e->DelayDepth();
  return o;
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.ok == b.ok && a.pins == b.pins && a.tap == b.tap && a.end_ir == b.end_ir && a.end_dr == b.end_dr &&
         a.hir == b.hir && a.tir == b.tir && a.hdr == b.hdr && a.tdr == b.tdr && a.frequency == b.frequency &&
         a.trst == b.trst && a.delay == b.delay;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (qn_fuzz::SvfTooCostly(text)) return 0;
  ErrorMessageKeeper keep;
  const bool readback = data[0] & 1;
  LoggingOption = (data[0] & 2) != 0;
  const size_t part = 1 + ((data[0] >> 2) * 37u) % 300u;

  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  const Outcome from_lines = Take(engine, GenVector(engine, lines, readback));
  qn_fuzz::MemoryFile f(text.data(), text.size());
  FUZZ_CHECK(f.get() != nullptr, "no memory stream");
  const Outcome from_stream = Take(engine, GenVectorFromStream(engine, f.get(), "fuzz.svf", readback, part));
  FUZZ_CHECK(Same(from_lines, from_stream), "the stream reader and the line reader disagree");
  engine->ReleasePins();
  LoggingOption = false;
  return 0;
}
