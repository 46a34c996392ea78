#include "config/svfgen/spi_busy_loop.h"

#include <algorithm>
#include <cctype>

#include "bits/bit_text.h"
#include "config/flash/flash_parameter.h"
#include "config/spiport/spi_flash_port.h"
#include "config/svfgen/svf_file_gen.h"
#include "ui/message.h"

bool GenSpiBusyLoopSvf(SvfLineList& svf, bool bridge, double freq, uint32_t chain_skip, int32_t loops,
                       int32_t wait_us, const std::string& flash) {
  const auto info = GetFlashParameter()->GetFlashInfo(flash);
  const std::string command = spiport::CommandBits(static_cast<uint8_t>(info.busy_cmd & 0xFF));
  std::string data = info.busy_data;
  for (char& c : data) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (data.compare(0, 2, "0X") == 0) data.erase(0, 2);
  const std::string mask_bits = HexToBin(data);
  const size_t n = mask_bits.size();
  std::string tdi = command + std::string(n + 1, '0');
  const std::string tdo(8 + n + 1, '0');
  const std::string mask = std::string(9, '0') + mask_bits;
  std::string line;
  if (bridge) {
    line = GenSpiBridgeSdr(tdi, tdo, mask);
  } else {
    // The k devices behind the target delay its read by k bits; the
    // command goes out k bits early, the compare stays where the status
    // byte arrives.
    const size_t k = chain_skip < tdi.size() ? chain_skip : tdi.size();
    if (tdi.find('1') < k) {
      ReportMessage(MSG_PRG, 8000,
                    "GenSpiBusyLoopSvf: the chain skip would cut the flash status command short.");
      return false;
    }
    tdi = tdi.substr(k) + std::string(k, '0');
    // The read is declared 24 bits long (longer only for a longer mask);
    // every value covers the whole scan, its bits past the status read
    // zeros, so that the line reads as its own length.
    const size_t width = std::max<size_t>(24, tdi.size());
    const auto field = [width](std::string bits) {
      bits.resize(width, '0');
      return ReversedHex(bits);
    };
    line = "SDR " + std::to_string(width) + " TDI (" + field(tdi) + ") TDO (" + field(tdo) + ") MASK (" + field(mask) +
           ") ;";
  }
  svf.push_back("LOOP " + std::to_string(loops) + " ;");
  svf.push_back(RuntestLine(FreqTck(freq, wait_us)));
  svf.push_back(std::move(line));
  svf.emplace_back("ENDLOOP ;");
  return true;
}
