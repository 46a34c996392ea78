/*
 * Appends SVF scans that write a feature bit text to SPI flash and, on request, compare it
 * afterwards. The writer and the reader both do nothing unless the family row has FeatureTail(),
 * and both take their address from FeatureFlashAddress, so they work on the same sector.
 */
#include "config/svfgen/feature_gen.h"

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "config/spiport/spi_flash_port.h"
#include "config/svfgen/svf_file_gen.h"

uint32_t FeatureFlashAddress(const ChipType& chip) {
  const uint32_t address = FamilyRowOf(chip).feature_addr;
  return address != 0 ? address : 0xFF000;
}

void GenProgFeatureSvf(const ChipType& chip, const std::string& feature, SvfLineList& svf, bool verify, double freq,
                       uint32_t chain_skip) {
  if (!FamilyRowOf(chip).FeatureTail() || feature.empty()) return;
  const std::string address = DecToBin(static_cast<int32_t>(FeatureFlashAddress(chip)), 24);
  using spiport::CommandBits;
  svf.push_back(GenSpiBridgeSdr(CommandBits(spiport::kWriteEnable), "", ""));
  svf.push_back(GenSpiBridgeSdr(CommandBits(spiport::kSectorErase) + address, "", ""));
  svf.push_back(RuntestLine(FreqTck(freq, 500000)));
  // SPI flash drops its write-enable latch once an erase completes, so the program command needs a
  // fresh one.
  svf.push_back(GenSpiBridgeSdr(CommandBits(spiport::kWriteEnable), "", ""));
  svf.push_back(GenSpiBridgeSdr(CommandBits(spiport::kPageProgram) + address + feature, "", ""));
  svf.push_back(RuntestLine(FreqTck(freq, 10000)));
  if (verify) GenSpiReadSvf(chip, feature, svf, chain_skip);
}

void GenSpiReadSvf(const ChipType& chip, const std::string& expected, SvfLineList& svf, uint32_t chain_skip) {
  if (!FamilyRowOf(chip).FeatureTail() || expected.empty()) return;
  const std::string address = DecToBin(static_cast<int32_t>(FeatureFlashAddress(chip)), 24);
  const std::string skip(chain_skip, '0');
  const std::string tdi =
      spiport::CommandBits(spiport::kRead) + address + std::string(expected.size() + 1, '0') + skip;
  // The 33 positions cover 8 command bits, 24 address bits and the one extra bit TDI also carries.
  // The mask is zero there and over the chain skip, so only the feature bits are compared. With 64
  // expected bits and a skip of 1, all three texts are 98 long.
  const std::string tdo = skip + std::string(33, '0') + expected;
  const std::string mask = skip + std::string(33, '0') + std::string(expected.size(), '1');
  svf.push_back(GenSpiBridgeSdr(tdi, tdo, mask));
  svf.push_back(RuntestLine(100));
}
