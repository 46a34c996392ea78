// The SVF that reads one configuration frame back from a configured device
// and compares it with the bitstream's frame, under the frames of a mask
// file made for the same bitstream (same "Global CRC" header value) or an
// all-ones mask.
#pragma once

#include <cstdint>
#include <string>

#include "config/svfgen/svf_text.h"

// NW2A400 generation: layout-0 address, 23-bit address scan, 2592-bit frame.
bool GenGlobalCrcSvf(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf,
                     uint32_t frame_word);
// KV7000: layout-1 address, 25-bit address scan, 2922-bit frame.
bool GenGlobalCrcSvfNw3(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf,
                        uint32_t frame_word);
