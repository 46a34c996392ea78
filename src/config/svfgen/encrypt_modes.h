// The bitstream encryption modes a device offers.
#pragma once

#include <string>
#include <vector>

// "AES128" for TR6, TR7, TR8, MZ5 and TR9; "AES256" for MZ6; "AES256" and
// "SM4" for the NW2 class and KV7000.  False with an empty list for a device
// without encryption.
bool GetSupportedEncryptModes(const std::string& device, std::vector<std::string>& modes);
