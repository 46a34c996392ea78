// SVF for the SPI flash behind a device: the device's SPI mode entered by
// its spi_program instruction, then one SDR scan per SPI transaction, either
// through the JTAG-to-SPI bridge (the write-guard byte first) or with every
// scan bit reaching the flash (the direct form).  The image stays packed
// bytes; only one page at a time becomes bit text.
#pragma once

#include "config/svfgen/feature_gen.h"
#include "config/svfgen/spi_busy_loop.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/spiport/spi_flash_port.h"
#include "config/svfgen/scan_bits.h"
#include "config/svfgen/svf_text.h"
#include "config/vecgen/bit_lines.h"

class ChipType;

namespace cfg {
class SvfFileGen;
}

// The family classes of the SPI generators.
bool IsSpiNwKvClass(const ChipType& chip);  // NW2 class, KV7000, KV9000/KV9100
bool IsSpiBridgeFamily(const ChipType& chip);  // through the bridge (else direct)

struct SpiImagePlan {
  BitConcat image;            // the bits to program or verify (jump header in front when placed)
  uint32_t program_address = 0;
  uint32_t header_address = 0;
  uint32_t start_address = 0;
  std::string prefix;         // the jump header (unpadded)
  bool golden = false;
  bool nw_kv = false;
  bool four_byte = false;
};

// The image placed in the flash: start address, capacity, golden image and
// jump header.  `place_nwkv_prefix` false keeps an NW2/KV jump header out
// of the image (the verify).  False after PRG-8001, PRG-8000 (`overflow`)
// or PRG-9011.
bool PlanSpiImage(const ChipType& chip, const BitConcat& image, const std::string& start_text, int32_t flash_mbit,
                  const std::string& tag, const std::string& overflow, bool place_nwkv_prefix, SpiImagePlan& plan);
// Start address text: "0x"/"0X" hex or decimal, 0 to 0xFFFFFFFF; other
// texts (a sign, no digits, more than 32 bits): PRG-8001 with the tag,
// naming `option`.
bool ParseSpiStartAddr(const std::string& text, const std::string& tag, uint32_t& addr,
                       const char* option = "-start_addr");
// An address as `width` bits, most significant first.
std::string SpiAddrBits(uint32_t addr, int width);

// The SPI transfers of one generator run.  The direct form drops the first
// `skip` characters of a command (the bypass bits of the devices before the
// target stand in for them); a command whose dropped characters are not all
// '0', or that is shorter than the skip, cannot reach the flash: that is
// reported once (PRG-8000) and `failed` is set.
class SpiScanWriter {
 public:
  SpiScanWriter(SvfLineList& lines, bool bridge, uint32_t skip) : lines_(lines), bridge_(bridge), skip_(skip) {}
  // One write-only transfer of `bits`.
  void Write(const std::string& bits);
  // One write-only flash command (spiport's table) and its operand bits.
  void Send(uint8_t command, const std::string& operand = {}) { Write(spiport::CommandBits(command) + operand); }
  // A command, an address and a data part of the image (positions past its
  // end read '1').
  void WriteData(uint8_t command, const std::string& addr, const BitConcat& image, size_t pos, size_t n);
  // One read with expected data.
  void ReadCompare(const std::string& tdi, const std::string& tdo, const std::string& mask);
  // A page read back: the read command, the address, and the page expected.
  void ReadPage(const std::string& addr, const BitConcat& image, size_t pos, size_t n);
  bool bridge() const { return bridge_; }
  uint32_t skip() const { return skip_; }
  bool failed() const { return failed_; }
  SvfLineList& lines() { return lines_; }
  // Whether the direct form can carry `bits` through the skip.
  bool CheckSkip(const std::string& bits);

 private:
  // One SDR line of packed TDI (and TDO with the MASK's hex).
  void Line(const ScanBits* tdi, const ScanBits* tdo, const std::string* mask_hex);

  SvfLineList& lines_;
  bool bridge_;
  uint32_t skip_;
  bool failed_ = false;
  std::string bits_;  // reused per scan
  ScanBits tdi_, tdo_bits_;
  // A page read's MASK is the same for every page of one length.
  std::pair<size_t, size_t> mask_key_{0, 0};
  std::string mask_hex_;
};

// body(w, i) for i in [0, count), in order.  With a generator that defers
// long scans the first runs at once and the others when the file is
// written, their lines going straight into it; when the writer has failed,
// or fails on the first, all run at once.  Every run of `body` sends the
// same commands.  It holds what it reads by value or through what the
// generator keeps (it outlives the caller).
using SpiRepeatBody = std::function<void(SpiScanWriter&, size_t)>;
void SpiRepeat(cfg::SvfFileGen* gen, SpiScanWriter& w, size_t count, SpiRepeatBody body);

enum class SpiExitVariant { kProgram, kVerify, kSectorErase };

// The refresh, bypass and spi_program instructions and the family's wait.
void GenSpiEnterSvf(SvfLineList& lines, const ChipType& chip, bool comments, bool bg_mode, double freq,
                    int64_t prog_spi_tck, bool verify_waits);
void GenSpiExitSvf(SpiScanWriter& w, const ChipType& chip, bool comments, bool refresh, double freq,
                   SpiExitVariant variant, bool four_byte);
// The wait after an erase or a page program of `us` microseconds: a busy
// loop of 100 polls of 500 us, or one RUNTEST.
void GenSpiBusyWait(SpiScanWriter& w, bool loop, double freq, int64_t us, const std::string& flash);
// Milliseconds of the flash database as whole microseconds.
int64_t SpiTimeMicros(float ms);


struct SpiProgramArgs {
  const ChipType* chip = nullptr;
  const BitConcat* image = nullptr;
  const BitLines* lines = nullptr;  // header lines (feature code)
  bool comments = true;
  std::string tool = "zre";
  bool erase_only = false;
  bool bg_mode = false;
  std::string len_mode = "normal";
  bool refresh = true;
  bool verify = false;
  double freq = 1.0;
  std::string start_addr = "0";
  uint32_t skip = 0;
  bool verify_partial = false;
  std::string flash;
  bool golden_lock = false;
  bool enable_loop = false;
  int32_t flash_mbit = 8;
  std::string qe_bits;  // command then data bits; empty: the default status write
  bool use_64k_erase = false;
  int64_t prog_spi_tck = 0;
};

// prog_spi and sector_erase_4k without an area.
bool GenScanChainProgramSpiSvf(cfg::SvfFileGen& gen, const SpiProgramArgs& a, SvfLineList& svf);
// verify_spi.
bool VerifySpiDaisyChain(cfg::SvfFileGen& gen, const SpiProgramArgs& a, SvfLineList& svf);
