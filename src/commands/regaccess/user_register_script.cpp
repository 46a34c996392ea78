/*
 * Queues the fixed opening and closing of a script on the shared Svf2Vec engine; the caller adds
 * its body through the returned pointer between the two calls, then plays the stream itself, since
 * neither function does.
 */
#include "commands/regaccess/user_register_script.h"

#include "config/svf/chain_info.h"

cfg::Svf2Vec* OpenUserRegister(ChainInfo& chain, const UserRegisterOpen& open) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset(open.title);
  if (open.tap_reset) e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->SetChainPosition(chain);
  for (int i = 0; i < open.bypass; ++i) e->SirValue(8, 0xFF);
  if (open.idcode) {
    e->SirValue(8, 0x06);
    if (open.idcode_wait) e->RunTest(open.idcode_wait);
    e->SdrReadback(32, "FFFFFFFF");
  }
  e->SirValue(8, open.enable);
  e->RunTest(1000);
  return e;
}

void CloseUserRegister(cfg::Svf2Vec* e) {
  e->SirValue(8, 0x32);
  e->RunTest(1000);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  e->FlushDelay();
}
