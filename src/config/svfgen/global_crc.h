// The Global CRC read-back of one configuration frame of an NW2A400 or
// KV7000 device: the frame address shifted in, the frame compared with the
// bitstream's (under its mask file when that file carries the same
// "Global CRC" header value).
#pragma once

#include <cstdint>
#include <string>

#include "config/svfgen/svf_text.h"

// NW2A400: 23-bit address, 81 words in a 2592-bit scan.
bool GenGlobalCrcSvf(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf, uint32_t frame);
// KV7000: 25-bit address, 91 words in a 2922-bit scan.
bool GenGlobalCrcSvfNw3(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf,
                        uint32_t frame);
