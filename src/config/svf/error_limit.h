// The mismatch limit that a play uses when its command names none
// (program and download without -error_max); set_error changes it.
#pragma once

#include <cstdint>

// 4096 until changed.
int32_t GetErrorMaxDefault();
void SetErrorMaxDefault(int32_t limit);
