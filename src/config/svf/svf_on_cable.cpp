/*
 * Plays the engine's pins through PlayOnCable and reduces the result to 0 or 1. One static link
 * record, set up on first use, serves the play, the query and the close, so plays in a row can
 * share a link. The before_play callback readies the engine, and the flag it sets decides whether
 * the pins are released afterwards.
 */
#include "config/svf/svf_on_cable.h"

#include <cstdint>
#include <memory>
#include <string>

#include "config/svf/cable_link.h"
#include "config/svf/play_entry.h"
#include "config/svf/player.h"
#include "config/svf/svf2vec.h"
#include "ui/message.h"

namespace {

KeptCableLink& Kept() {
  static KeptCableLink kept = [] {
    KeptCableLink k;
    k.follow_server = true;
    k.remember_speed = true;
    k.close_on_failure = true;
    return k;
  }();
  return kept;
}

}  // namespace

void CloseKeptCableLink() { Kept().Close(); }

bool HasKeptCableLink() { return Kept().link != nullptr; }

int RunSvfOnCable(int speed, int cable) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  PinStreamSource pins;
  PlayRequest request;
  request.source = &pins;
  request.cable = cable;
  request.speed = speed;
  request.kept = &Kept();
  bool cleared = false;
  request.before_play = [&](const BlockForm&, PlayOptions& o) {
    // Any other opening of a link closes the kept one first.
    SetBeforeLinkOpenHook(CloseKeptCableLink);
    engine->Readback().Clear();
    // Two rows per TCK, so 1000 TCKs give 2000; the cast makes the doubling 64-bit.
    o.rows = 2 * static_cast<uint64_t>(engine->PinTckCount());
    cleared = true;
  };
  uint32_t errors = 0;
  const PlayResult r = PlayOnCable(request, errors);
  // Skipped when the play ended before before_play ran; the engine then keeps its stream.
  if (cleared) engine->ReleasePins();
  switch (r) {
    case PlayResult::kOk:
      return 0;
    case PlayResult::kServerUnreachable:
      ReportMessage(MSG_PRG, 8000, "Connect server failed.");
      return 1;
    case PlayResult::kUsbUnavailable:
      ReportMessage(MSG_PRG, 9505);
      return 1;
    default:
      return 1;
  }
}
