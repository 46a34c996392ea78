// download for the NW2 class, KV7000, KV9000 and KV9100: one bit_to_vec
// line (the NW driver), a program line where vectors remain to be played,
// and the read-back files of rdbk_spi and save_sram.
#pragma once

#include <cstdint>

#include <tcl.h>

struct ChainInfo;
struct DownloadOptions;

// The whole download for one of these devices, on the words download read:
// TCL_OK or TCL_ERROR.
int DownloadViaBitToVec(Tcl_Interp* interp, const DownloadOptions& options);

// Sets bit 7 of `value` and writes it to 0xF8801450 (the processing
// system's boundary-scan isolation): true when the write failed.
bool WritePsRegisterBit7(const ChainInfo* chain, uint32_t& value, int speed, int cable);
