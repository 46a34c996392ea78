#include "config/svf/cable_hold.h"

#include "config/svf/stop_flag.h"

#include <mutex>
#include <thread>

namespace {

struct HoldState {
  std::mutex mutex;
  std::thread::id owner;
  unsigned depth = 0;
};

HoldState& H() {
  static HoldState* h = new HoldState();
  return *h;
}

}  // namespace

CableHold::CableHold() {
  HoldState& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  const std::thread::id me = std::this_thread::get_id();
  if (h.depth != 0 && h.owner != me) return;
  // A new command: a stall seen by a play that held nothing is not its own.
  if (h.depth == 0) ForgetServerStall();
  h.owner = me;
  ++h.depth;
  taken_ = true;
}

CableHold::~CableHold() { Release(); }

void CableHold::Release() {
  if (!taken_) return;
  taken_ = false;
  HoldState& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (h.depth > 0 && --h.depth == 0) {
    h.owner = std::thread::id();
    // The command that held the cable has ended.
    EndCableCommand();
  }
}

bool CableHold::Busy() {
  HoldState& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.depth != 0;
}

bool CableHold::HeldElsewhere() {
  HoldState& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.depth != 0 && h.owner != std::this_thread::get_id();
}
