// An SVF file whose pin stream was written out while it was made (bit_to_vec
// -svf with -vec past the held size), left for a later play of the engine's
// pin stream: that play makes the pins again from the file as it takes them,
// so the stream is never held whole.
//
//   LeaveSvfForPlay(path, tcks);              // after the streamed write
//   ...
//   std::unique_ptr<SvfReplay> again;
//   if (!TakeSvfForPlay(again)) fail;         // the file changed since
//   if (again) { PinProducerScope scope(*again); play(); again->Finish(); }
//
// The engine's Reset and ClearState drop what is left (every generator
// starts with one of them), so a stream made after it always wins.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "config/svf/deferred_svf.h"
#include "config/svf/player.h"

class SvfLineRun;

// The second run over the file: its messages were given by the first.
class SvfReplay final : public PinProducer {
 public:
  SvfReplay(std::FILE* file, const std::string& path, uint64_t tcks);
  ~SvfReplay() override;
  SvfReplay(const SvfReplay&) = delete;
  SvfReplay& operator=(const SvfReplay&) = delete;
  bool Step() override;
  bool Done() const override;
  bool Tcks(uint64_t& tcks) const override {
    tcks = tcks_;  // counted by the first run
    return true;
  }
  // Runs the statements after the last pin, so that the engine is left as
  // the whole text leaves it.
  void Finish();

 private:
  std::FILE* file_;
  std::unique_ptr<SvfLineRun> run_;
  uint64_t tcks_;
};

// The file left for play, reopened: `out` null when none was left.  False
// (after PRG-9620) when the file is gone or changed since it was read.
bool TakeSvfForPlay(std::unique_ptr<SvfReplay>& out);

// The message of a file changed since it was left, and its registration
// (once; later calls do nothing).
inline constexpr int kMsgSvfChangedSincePrepared = 9620;
void RegisterDeferredPinsMessages();
