// Wiping secret material (keys, key schedules, HMAC pads) from memory in a
// way the compiler may not drop as a dead store.
#pragma once

#include <cstddef>
#include <string>

void SecureWipe(void* data, size_t length);

// Overwrites every character of the text and empties it.
void SecureWipe(std::string& text);
