// SPI flash identification through the bridge.
#include "commands/flashsession/flash_id.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "commands/device/device_status.h"
#include "commands/regbus/reg_access.h"
#include "config/svf/chain_pad.h"
#include "config/svf/play_settings.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/spiport/spi_flash_port.h"
#include "log/log.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr uint32_t kWaitOnline = 320000;
constexpr uint32_t kWaitDownload = 160000;
constexpr const char* kFlashIdTag = "Read SPI flash ID:";

// speed x count TCKs; a speed below 1 waits nothing, the count never wraps.
uint32_t ScaledWait(int speed, uint32_t count) {
  if (speed <= 0) return 0;
  const uint64_t n = static_cast<uint64_t>(speed) * count;
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

// The common sequence: bridge instruction, one data scan of 4 x digits - 3
// bits capturing every bit, played at `speed`.  False after PRG-8001
// "<tag> program failed." when the play failed (nothing more after a stop
// request or a stalled server, which were reported); `captured` holds the
// first run of captured bits.
//
// While a chain padding is set (a flash road of download on a chain of
// several devices), the instructions carry the other devices' BYPASS bits
// and the data scan is followed by one 0 bit per other device, its answer
// being that many bits late; `captured` is given from the scan's own first
// answer on, as on a chain of one.
bool BridgeScan(const char* tag, const std::string& tdi_hex, int speed, uint32_t wait, int cable,
                std::string& captured) {
  captured.clear();
  const size_t digits = tdi_hex.size();
  if (digits == 0) return false;
  const ChainPadding* chain = CurrentChainPadding();
  const uint32_t delay = chain ? chain->before + chain->after : 0;
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Reset("Read SPI flash id");
  engine->Trst(false);
  engine->EndIr(TAP_IDLE);
  engine->EndDr(TAP_IDLE);
  engine->State(TAP_RESET);
  engine->State(TAP_IDLE);
  engine->Frequency(1000000);
  engine->Hir(0, "", "", "");
  engine->Hdr(0, "", "", "");
  if (chain) {
    engine->Hir(static_cast<int>(chain->hir.size()), BinStrToHexStr(chain->hir), "", "");
    engine->Tir(static_cast<int>(chain->tir.size()), BinStrToHexStr(chain->tir), "", "");
    engine->Tdr(static_cast<int>(chain->before), BinStrToHexStr(std::string(chain->before, '0')), "", "");
  }
  for (int i = 0; i < 3; ++i) engine->SirValue(8, 0xFF);
  engine->SirValue(8, 0x01);
  engine->RunTest(ScaledWait(speed, 100));
  engine->SirValue(8, 0x39);
  engine->RunTest(ScaledWait(speed, wait));
  const uint32_t bits = static_cast<uint32_t>(4 * digits - 3) + delay;
  const size_t all_digits = (bits + 3) / 4;
  engine->Sdr(bits, std::string(all_digits - digits, '0') + tdi_hex, "", "", std::string(all_digits, 'F'));
  engine->RunTest(15);
  engine->SirValue(8, 0xFF);
  engine->RunTest(15);
  engine->FlushDelay();
  const bool played = PlayCurrentSvfAtSpeed(speed, cable);
  if (chain) {
    engine->Hir(0, "", "", "");
    engine->Tir(0, "", "", "");
    engine->Tdr(0, "", "", "");
  }
  if (!played) {
    if (!CableCommandEnding()) ReportMessage(MSG_PRG, 8001, tag, "program failed.");
    return false;
  }
  std::vector<std::string> runs;
  engine->GetReadbackData(runs);
  if (!runs.empty()) captured = runs[0].size() > delay ? runs[0].substr(delay) : std::string();
  return true;
}

namespace {

// The JEDEC identification's TDI text (upper-case hex).
std::string JedecTdi(const spiport::Transaction& t) {
  std::string tdi = spiport::ScanHex(t.bits);
  for (char& c : tdi) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tdi;
}

}  // namespace

std::string FlashAnswerHex(const std::string& captured, size_t skip, size_t count) {
  if (captured.size() <= skip) return {};
  return BinStrToUpperHexStr(captured.substr(skip, count));
}

std::string ReadFlashIdOnline(Tcl_Interp* context, int cable, int speed, const ChainInfo* position) {
  std::string name;
  uint32_t idcode = 0;
  if (!CheckChainPosition(context, name, idcode, cable, position)) return {};
  ReportMessage(MSG_PRG, 1001, "Online device is: ", name.c_str());
  const spiport::Transaction id = spiport::Bridge::Of(ChipType(name)).JedecId();
  std::string captured;
  if (!BridgeScan(kFlashIdTag, JedecTdi(id), speed, kWaitOnline, cable, captured)) return {};
  return FlashAnswerHex(captured, id.answer_at, 24);
}

std::string ReadSpiFlashId(bool guarded, int speed, int cable) {
  const spiport::Transaction id = spiport::Bridge(guarded).JedecId();
  std::string captured;
  if (!BridgeScan(kFlashIdTag, JedecTdi(id), speed, kWaitDownload, cable, captured)) return {};
  return FlashAnswerHex(captured, id.answer_at, 24).substr(0, 2);
}

bool DetectSpiReadRisk(Tcl_Interp* context, int cable, int speed, const ChainInfo* position) {
  const std::string slow = ReadFlashIdOnline(context, cable, 1, position);
  const std::string fast = ReadFlashIdOnline(context, cable, speed, position);
  return slow != fast;
}
