// bit_to_vec for the NW2 class, KV7000, KV9000 and KV9100: parallel and
// serial configuration files, the sequences that drive the JTAG engine,
// and the SPI flash programmed straight from the bitstream.
#pragma once

#include <cstdint>
#include <string>

#include <tcl.h>

// The direct flash operations play on a cable themselves; they live with
// the download commands, which register them here at start-up.
struct Nw2FlashOps {
  // Quad enable and chip erase.
  bool (*prepare)(const std::string& qe_text, int cable) = nullptr;
  // One image at a start address.
  bool (*program)(const std::string& file, bool verify, int speed_code, uint32_t start, int flash_mbit,
                  const std::string& qe_text, bool sr, int cable) = nullptr;
  // Primary, jump and golden images.
  bool (*dualboot)(const std::string& primary, const std::string& golden, bool verify, uint32_t golden_addr,
                   const std::string& device, int speed_code, int flash_mbit, const std::string& qe_text, bool sr,
                   int cable) = nullptr;
};
void SetNw2FlashOps(const Nw2FlashOps& ops);

// The whole command for one of these devices: TCL_OK or TCL_ERROR.
int Nw2BitToVec(int objc, Tcl_Obj* const objv[], const std::string& device);

// -start_addr text: hexadecimal after "0x"/"0X", else decimal; 0 when
// nothing can be read.
uint32_t Nw2StartAddress(const std::string& text);
// The -spi_qe_cmd and -spi_qe_data texts in bridge order (bits reversed).
std::string Nw2QeText(const std::string& cmd, const std::string& data);
