/*
 * Holds two independent process-wide flags as atomics, so a read and a write on different threads
 * need no lock.
 */
#include "config/svf/chain_scan_flags.h"

#include <atomic>

namespace {
std::atomic<bool> kd4_mcu_on_chain{true};
std::atomic<bool> nw2p_mcu_on_chain{false};
}  // namespace

bool Kd4McuOnChain() { return kd4_mcu_on_chain.load(); }
void SetKd4McuOnChain(bool on) { kd4_mcu_on_chain.store(on); }
bool Nw2pMcuOnChain() { return nw2p_mcu_on_chain.load(); }
void SetNw2pMcuOnChain(bool on) { nw2p_mcu_on_chain.store(on); }
