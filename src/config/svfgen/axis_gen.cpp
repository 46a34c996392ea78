// Register values into one hard block over AXIS, and their read-back.
#include <cstdio>
#include <fstream>

#include "arch/chip_type.h"
#include "config/cfgreg/phy_location.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/register_pairs.h"
#include "config/svfgen/svf_words.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// The scan is 24 hex digits: address word, command word, then the fixed word CC55AA33. SVF shifts
// the rightmost digit first, so the fixed word enters the chain ahead of the other two.
std::string Cmd96(uint32_t a, uint32_t w) {
  std::string s = "SDR 96 TDI (";
  AppendHexWord(s, a);
  AppendHexWord(s, w);
  return s + "CC55AA33) ;";
}

// Only reports: the caller still emits the access. Address 0xFFFF passes, 0x10000 is reported.
void HpioCheck(const std::string& block, uint32_t a, uint32_t v) {
  if (!StartsWithNoCase(block, "hpio") || a <= 0xFFFF) return;
  char text[1000];
  std::snprintf(text, sizeof text, "hpio address high 16 bit is not 0, address is: %8x, data is: %8x", a, v);
  ReportMessage(MSG_PRG, 1000, text);
}

// Instruction 2A carries address and command, 2B then carries the value, so the two scans must
// stay in this order. `wait` sets only the last RUNTEST, the idle time after the data.
void Write(uint32_t a, uint32_t w, uint32_t v, int wait, SvfLineList& svf) {
  svf.push_back(SirLine("2A"));
  svf.push_back(RuntestLine(15));
  svf.push_back(Cmd96(a, w));
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("2B"));
  svf.push_back(RuntestLine(15));
  svf.push_back("SDR 64 TDI (" + HexWord(v) + "CC55AA33) ;");
  svf.push_back(RuntestLine(wait));
}

// Nothing is compared here: the expected value goes into the TDO field under a full mask, so the
// SVF player fails on any differing bit. The longer RUNTEST of 300 stands between selecting 2C and
// shifting the result out.
void Read(uint32_t a, uint32_t r, uint32_t v, SvfLineList& svf) {
  svf.push_back(SirLine("2A"));
  svf.push_back(RuntestLine(15));
  svf.push_back(Cmd96(a, r));
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("2C"));
  svf.push_back(RuntestLine(300));
  svf.push_back("SDR 32 TDI (00000000) TDO (" + HexWord(v) + ") MASK (FFFFFFFF) ;");
  svf.push_back(RuntestLine(15));
}

}  // namespace

bool GenProgAxisSvf(const std::string& file, int32_t flow, bool comments, SvfLineList& svf,
                    const std::string& block, const ChipType& chip) {
  RegisterPairList pairs;
  {
    std::ifstream in(file);
    if (!in) {
      ReportMessage(MSG_PRG, 8002, file.c_str());
      return false;
    }
    if (!ReadRegisterPairFile(in, pairs)) return false;
  }
  if (comments) svf.emplace_back("//Loading device with \"ISC_ENABLE\" instruction.");
  svf.push_back(SirLine("30"));
  svf.push_back(RuntestLine(2000));
  // Two lookups for the same block that differ in the last argument: `w` goes into every Write,
  // `r` into every Read.
  uint32_t w = 0, r = 0;
  if (!cfg::GetPhyLocation(block, w, chip, false)) return false;
  // Emitted whatever `flow` says: 1 is written to 0xC0000000 and must read back as 1 before the
  // first pair.
  Write(0xC0000000u, w, 1, 15, svf);
  if (!cfg::GetPhyLocation(block, r, chip, true)) return false;
  Read(0xC0000000u, r, 1, svf);
  // Bits of `flow` are independent: 1 writes, 2 verifies, and 3 emits all writes before the first
  // read.
  if (flow & 1) {
    if (comments) svf.emplace_back("//write AXIS content");
    for (const auto& [a, v] : pairs) {
      HpioCheck(block, a, v);
      Write(a, w, v, 30, svf);
    }
  }
  if (flow & 2) {
    if (comments) svf.emplace_back("//begin to verify AXIS content");
    for (const auto& [a, v] : pairs) {
      HpioCheck(block, a, v);
      Read(a, r, v, svf);
    }
  }
  if (comments) svf.emplace_back("//Loading device with a `disbable` instruction.");
  svf.push_back(SirLine("32"));
  svf.push_back(RuntestLine(15));
  if (comments) svf.emplace_back("//Loading device with 'bypass' instruction.");
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(15));
  return true;
}
