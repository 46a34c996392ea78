// Register-access frame: speed index and the play of the engine's stream.
#include "commands/reg_access.h"

#include <atomic>
#include <string>

#include "ui/interp.h"
#include "ui/message.h"

namespace {

// Atomic for single loads and stores; a save, set and restore sequence can still interleave with
// another thread's.
std::atomic<int> reg_access_speed{1};

}  // namespace

int GetJtagSpeed() { return reg_access_speed.load(); }

bool SetJtagSpeed(int speed) {
  if (speed < 1 || speed > 9) return false;
  reg_access_speed.store(speed);
  return true;
}

bool RunCurrentSvf(int cable) {
  std::string line = "program -mode svf -spd " + std::to_string(GetJtagSpeed());
  if (cable != 0) line += " -cable " + std::to_string(cable);
  // Lives until the script has been evaluated, so the filter covers the whole play.
  MessageFilterGuard quiet(MSG_RUN, 0);
  return EvalTclScript(line) == TCL_OK;
}
