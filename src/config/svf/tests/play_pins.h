// Test helper: plays the engine's pin stream on the link that the host
// settings choose, as "program -mode svf" does, without the command.
#pragma once

#include <cstdio>
#include <memory>

#include "config/svf/cable_link.h"
#include "config/svf/play_settings.h"
#include "config/svf/player.h"
#include "config/svf/svf2vec.h"

// 0 when the stream played without compare errors; the pin stream is empty
// afterwards and the read-back map holds the captured bits.
inline int PlayPins(int speed, uint32_t& errors, FILE* log = nullptr, uint32_t limit = kDefaultErrorLimit) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  LinkRequest r;
  r.speed = speed;
  std::unique_ptr<CableLink> link;
  int rc = 1;
  if (OpenCableLink(r, link) == LinkOpen::kOpen && link->SetSpeed(RowKind::kSvf, speed)) {
    e->Readback().Clear();
    PlayOptions o = CommandPlayOptions();  // the settings a command left
    o.rows = 2 * e->PinTckCount();
    o.log = log;
    o.error_limit = limit;
    PinStreamSource source;
    rc = PlayStream(*link, source, o, errors) == PlayResult::kOk ? 0 : 1;
  }
  e->ReleasePins();
  return rc;
}

// Rows of the engine's vector stream (or `input`) on a freshly opened link.
inline PlayResult PlayRows(RowKind kind, int speed, uint32_t& errors, FILE* input = nullptr, FILE* log = nullptr) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  LinkRequest r;
  r.speed = speed;
  std::unique_ptr<CableLink> link;
  if (OpenCableLink(r, link) != LinkOpen::kOpen || !link->SetSpeed(kind, speed)) return PlayResult::kTransferFailed;
  PlayOptions o = CommandPlayOptions();  // the settings a command left
  o.rows = e->Vectors().size() / 4;
  o.log = log;
  VecRowSource source(kind, input);
  return PlayStream(*link, source, o, errors);
}
