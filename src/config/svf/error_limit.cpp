/*
 * Keeps the default mismatch limit in one atomic; a new limit is stored as given.
 */
#include "config/svf/error_limit.h"

#include <atomic>

#include "config/svf/player.h"

namespace {
std::atomic<int32_t> error_max_default{static_cast<int32_t>(kDefaultErrorLimit)};
}  // namespace

int32_t GetErrorMaxDefault() { return error_max_default.load(); }
void SetErrorMaxDefault(int32_t limit) { error_max_default.store(limit); }
