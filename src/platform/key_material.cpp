/*
 * Wipes buffers and keeps one process-wide, mutex-guarded count of holds. The first hold saves the
 * core limit and the dumpable flag before changing them, and the last to end restores them; holds
 * in between only move the count.
 */
#include "platform/key_material.h"

#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <mutex>

namespace qn_platform {

void WipeMemory(void* data, size_t length) {
  if (data != nullptr && length != 0) explicit_bzero(data, length);
}

void WipeText(std::string& text) {
  // Growing to the full capacity needs no new allocation, so the wipe also reaches leftovers past
  // the old length.
  text.resize(text.capacity());
  WipeMemory(text.data(), text.size());
  text.clear();
}

namespace {

struct HoldState {
  std::mutex lock;
  int count = 0;
  rlimit saved_core{};
  bool core_saved = false;
  int saved_dumpable = 1;
};

HoldState& State() {
  static HoldState state;
  return state;
}

}  // namespace

KeyMaterialHold::KeyMaterialHold() {
  HoldState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.count++ > 0) return;
  s.core_saved = getrlimit(RLIMIT_CORE, &s.saved_core) == 0;
  if (s.core_saved) {
    rlimit off = s.saved_core;
    // Only the soft limit drops: an unprivileged process could not raise a lowered hard limit
    // again.
    off.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &off);
  }
  const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  s.saved_dumpable = dumpable < 0 ? 1 : dumpable;
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

KeyMaterialHold::~KeyMaterialHold() {
  HoldState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (--s.count > 0) return;
  // Only 0 and 1 may be set by the process itself.
  prctl(PR_SET_DUMPABLE, s.saved_dumpable == 0 ? 0 : 1, 0, 0, 0);
  if (s.core_saved) setrlimit(RLIMIT_CORE, &s.saved_core);
}

bool KeyMaterialHeld() {
  HoldState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.count > 0;
}

}  // namespace qn_platform
