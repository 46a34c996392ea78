/*
 * Creates the single process-wide register-access state on first use, thread-safely.
 */
#include "commands/regbus/reg_access_state.h"

RegAccessState& RegAccessState::Instance() {
  static RegAccessState state;
  return state;
}
