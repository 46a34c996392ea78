// Whether an input file suits a download mode and the device on the cable.
#pragma once

#include <string>

// False with `message` set when the mode, device or file name is empty, when
// "PROGRAM_SPIBIN" is given a file not ending in ".bin", ".hex" or ".mcs"
// (exact case), or when the file names another device than `device`; true
// (message untouched) for a raw SPI image in program_spibin and for a file
// of the device.  The message is only returned, never reported.
bool CheckInputFileForMode(const std::string& mode, const std::string& device, const std::string& file,
                           std::string& message);
