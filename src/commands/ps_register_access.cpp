/*
 * Reads or writes one register by recording a JTAG program in the engine and having a nested
 * program command play it. Reset and chain position come first, then the instruction, the data
 * shifts and the flush. A read fetches its captured bits from the engine after the play, so
 * nothing else may use the engine in between.
 */
#include "commands/ps_register_access.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "bits/bit_text.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// Highest bit first: 5 gives 29 zeros and then 101.
std::string Bits32(uint32_t v) {
  std::string s(32, '0');
  for (int b = 0; b < 32; ++b)
    if ((v >> b) & 1u) s[31 - b] = '1';
  return s;
}

// The data field of the word shifted out.
constexpr const char* kPsReadbackMask = "7FFFFFFF800000000";

}  // namespace

std::string MakeApbAccessWord(uint32_t address, uint32_t data, bool read) {
  // 32 + 1 + 32 + 2 = 67 bits. The flags are the lowest two, so reading address 4 ends in binary
  // 10001.
  std::string hex = BinStrToHexStr(Bits32(data) + "0" + Bits32(address) + (read ? "01" : "10"));
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

int AccessPsSideRegister(const ChainInfo* chain, uint32_t address, uint32_t& data, int speed, int cable, bool read) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("Access ps side register");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  ChainInfo ps = MakeDualTapChain(chain);
  // The processing-system TAP follows the device's main TAP.
  ps.level += 1;
  e->SetChainPosition(ps);
  e->SirValue(4, 0xA);
  if (read) {
    e->Sdr(67, MakeApbAccessWord(address, 0, true), "", "", "");
    e->RunTest(50);
    // The first shift makes the request and this one brings the answer out. The mask covers bits
    // 66 to 35, the 32 data bits.
    e->Sdr(67, std::string(17, '0'), "", "", kPsReadbackMask);
  } else {
    e->Sdr(67, MakeApbAccessWord(address, data, false), "", "", "");
    e->RunTest(100);
  }
  e->RunTest(50);
  e->FlushDelay();
  const std::string line =
      "program -mode svf -spd " + std::to_string(std::min(speed, 7)) + " -cable " + std::to_string(cable);
  int rc;
  {
    MessageFilterGuard quiet(MSG_RUN, 0);
    rc = Tcl_Eval(GetThreadInterp(), line.c_str());
  }
  if (rc != TCL_OK) return 1;
  if (!read) return 0;
  std::vector<std::string> runs;
  if (!e->GetReadbackData(runs) || runs.empty() || runs[0].size() < 32) return 1;
  std::string bits = runs[0];
  std::reverse(bits.begin(), bits.end());
  uint32_t v = 0;
  // The run came lowest bit first and is now reversed, so a run of 11 followed by 30 zeros gives
  // 3.
  for (size_t i = 0; i < 32; ++i) v = (v << 1) | (bits[i] == '1' ? 1u : 0u);
  data = v;
  return 0;
}
