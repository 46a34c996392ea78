// Process-wide switches set by commands.
#include "ui/cmd_flags.h"

#include <atomic>

namespace {
// Relaxed access is enough because the flag stands alone and publishes no other data to its
// readers.
std::atomic<bool> g_download_debug{false};
}  // namespace

bool IsDownloadDebugEnabled() { return g_download_debug.load(std::memory_order_relaxed); }

void SetDownloadDebugEnabled(bool on) { g_download_debug.store(on, std::memory_order_relaxed); }
