// Key material in memory: wiping texts that held a key, and keeping the
// process out of core files while it holds one.
//
// While at least one KeyMaterialHold lives, the process writes no core
// file: the soft RLIMIT_CORE is 0 and the process is not dumpable
// (PR_SET_DUMPABLE 0, which also covers a core_pattern pipe).  The last
// hold to end puts back the limit and the dumpable flag it found.  The
// crash report (crash_dump.h) holds no memory contents and is written
// either way.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qn_platform {

// Overwrites length bytes in a way the compiler may not drop.
void WipeMemory(void* data, size_t length);
// Overwrites every character of the text and its spare capacity, then
// empties it.
void WipeText(std::string& text);

// An allocator that wipes what it gives back: strings of it leave no copy
// of their text behind, however often they grow or are copied.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    WipeMemory(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const WipingAllocator<U>&) const noexcept { return false; }
};

// A text that may hold key material; wiped when it is released.  Short
// texts live inside the object (on the stack): wipe those with WipeSecret.
using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
inline void WipeSecret(SecretText& text) {
  text.resize(text.capacity());
  WipeMemory(text.data(), text.size());
  text.clear();
}

// Scope in which the process holds key material (see above).  Holds nest
// and may be taken on any thread.
class KeyMaterialHold {
 public:
  KeyMaterialHold();
  ~KeyMaterialHold();
  KeyMaterialHold(const KeyMaterialHold&) = delete;
  KeyMaterialHold& operator=(const KeyMaterialHold&) = delete;
};

// Whether a hold is in force (core files are off).
bool KeyMaterialHeld();

}  // namespace qn_platform
