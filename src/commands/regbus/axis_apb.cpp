// APB access words, processing-system register access, the AXIS/APB bridge
// of the main TAP, and the register list files.
#include "commands/regbus/axis_apb.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "commands/device/device_status.h"
#include "commands/regbus/reg_access.h"
#include "config/cfgreg/phy_location.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Turns register accesses into JTAG scripts on the one shared Svf2Vec engine. Numbers become
// fixed-width hex or bit strings, CommandRecord and WriteDataRecord wrap them into bridge records,
// and both the live access and the vector program are sequences of those records.
// AccessPsSideRegister and RunAxisApbAccess play their script and decode the captured bits,
// whereas BuildAxisVectorProgram leaves the stream in the engine for its caller. All three begin
// by resetting that engine, so one script has to be played and read back before the next is begun.
constexpr uint32_t kSync = arch_const::kAxisRecordSync;

std::string Word(uint32_t v) { return IntToHexStr(v, 8); }

// Most significant bit first: character 0 is bit 31, so 4 gives 29 zeros and then "100".
std::string Bits32(uint32_t v) {
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i)
    if ((v >> (31 - i)) & 1u) s[i] = '1';
  return s;
}

std::string Hex16(uint64_t v) {
  char buf[17];
  snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// The value of the first 32 bits of a run read last-captured-bit first.
bool RunValue(const std::string& run, uint32_t& value) {
  // A short run is refused here because std::stoul would throw on an empty one and turn a partial
  // one into a plausible but wrong number.
  if (run.size() < 32) return false;
  // Reversing makes run[0] the lowest bit: a 32-character run of '1' followed by 31 zeros gives 1.
  // Of a longer run the last 32 characters are used.
  std::string r(run.rbegin(), run.rend());
  value = static_cast<uint32_t>(std::stoul(r.substr(0, 32), nullptr, 2));
  return true;
}

// The 96 bits are three 8-digit words: register address or control offset, block code, sync word.
// The data record that follows a write has no address of its own, so it must come directly after
// its command.
void CommandRecord(cfg::Svf2Vec* e, uint32_t a, uint32_t b) {
  e->SirValue(8, 0x2A);
  e->RunTest(15);
  e->Sdr(96, Word(a) + Word(b) + Word(kSync), "", "", "");
}

void WriteDataRecord(cfg::Svf2Vec* e, uint32_t d) {
  e->SirValue(8, 0x2B);
  e->RunTest(15);
  e->Sdr(64, Word(d) + Word(kSync), "", "", "");
}

// Reads entries of `n` numbers a line with the three formats of the files.
template <typename Entry, typename Make>
bool ReadListFile(std::istream& in, std::vector<Entry>& list, int n, const char* eq, const char* comma0x,
                  const char* comma, Make make) {
  // Cleared before reading, so after a failure the list holds this file's entries only, not those
  // of an earlier one.
  list.clear();
  unsigned line_no = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++line_no;
    line = TrimText(line);
    // Lower case lets "0X10" match both the prefix test and the literal "0x" in the formats; the
    // error message therefore quotes the lowered line.
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (line.empty() || line[0] == '#') continue;
    // An '=' decides first, then a leading "0x". "0x10,0x20" and "10,20" both give 16 and 32,
    // since the form without a prefix is read as hex too.
    const char* format = line.find('=') != std::string::npos ? eq : (line.rfind("0x", 0) == 0 ? comma0x : comma);
    unsigned v[3] = {0, 0, 0};
    const int got = sscanf(line.c_str(), format, &v[0], &v[1], &v[2]);
    if (got != n) {
      char msg[2000];
      snprintf(msg, sizeof msg, "the string \"%s\" in line %u in invalid", line.c_str(), line_no);
      ReportMessage(MSG_PRG, 8000, msg);
      return false;
    }
    list.push_back(make(v));
  }
  return true;
}

}  // namespace

// The op code takes bits 0-1, the address bits 2-33, the zero bit 34 and the data bits 35-66; 67
// bits need 17 digits, the first of which holds three bits.
std::string MakeApbAccessWord(uint32_t address, uint32_t data, bool read) {
  const std::string bits = Bits32(data) + "0" + Bits32(address) + (read ? "01" : "10");
  return BinStrToUpperHexStr(bits);
}

int AccessPsSideRegister(const ChainInfo* chain, uint32_t address, uint32_t& data, int speed, uint32_t cable,
                         bool read) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("Access ps side register");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  ChainInfo taps = MakeDualTapChain(chain);
  taps.level += 1;  // the processing-system TAP follows the main TAP
  e->SetChainPosition(taps);
  e->SirValue(4, 0xA);
  if (read) {
    // A read takes two scans: this one sends the address with zero data, and after the wait a
    // second one of 67 zero bits brings the answer out.
    e->Sdr(67, MakeApbAccessWord(address, 0, true), "", "", "");
    e->RunTest(50);
    // The last argument marks the bits to capture: 3 from the 7, 28 from the seven F's and 1 from
    // the 8 make 32, exactly the data field in bits 66-35.
    e->Sdr(67, std::string(17, '0'), "", "", "7FFFFFFF800000000");
  } else {
    e->Sdr(67, MakeApbAccessWord(address, data, false), "", "", "");
    e->RunTest(100);
  }
  e->RunTest(50);
  e->FlushDelay();
  if (EvalWithRunHidden(ProgramSvfLine(std::min(speed, 7), cable)) != TCL_OK) return 1;
  if (!read) return 0;
  std::vector<std::string> runs;
  uint32_t v = 0;
  if (!e->GetReadbackData(runs) || runs.empty() || !RunValue(runs[0], v)) {
    ReportMessage(MSG_PRG, 8000, "get readback content fail");
    return 1;
  }
  data = v;
  return 0;
}

bool RunAxisApbAccess(const std::string& block, const std::vector<RegisterPair>& list,
                      std::vector<uint32_t>& values, bool write, bool read, int total, int current, int speed,
                      int cable) {
  ChainInfo position(total, current);
  std::string name;
  // Identification comes first because the family row, the scan chain and the block code all
  // depend on the name it finds.
  if (!CheckRegisterDevice(GetThreadInterp(), cable, &position, &name)) return false;
  const ChipType chip(name);
  const FamilyRow& row = FamilyRowOf(chip);
  std::optional<ChainInfo> scan = GetScanChainForDevice(chip, &position);
  const bool phy = ContainsNoCase(block, "phy_top");
  const std::string upper = ToUpperText(block);
  uint32_t location = 0;
  // An unknown block ends the call here, before the engine is touched.
  if (!cfg::GetPhyLocation(upper, location, chip, false)) return false;

  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("JTAGAXISAPBAccess");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  if (scan) e->SetChainPosition(*scan);
  e->SirValue(8, 0x80);
  e->Sdr(64, Hex16(arch_const::kAxisBridgeEnableWord), "", "", "");
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0x31);
  e->RunTest(3000);
  // Control registers share the record format of the block's own registers but have the top two
  // address bits set: offset 1 goes out as 0xC0000001.
  auto control = [&](uint32_t offset, uint32_t value) {
    cfg::GetPhyLocation(upper, location, chip, false);
    CommandRecord(e, offset | 0xC0000000u, location);
    WriteDataRecord(e, value);
  };
  // The order matters for families with phy_lane_reset: offset 2 is written twice, first with the
  // mode word and last with 2, which is the value that stays.
  auto phy_setup = [&] {
    const uint32_t v = row.phy_mode_word;
    control(1, v);
    control(2, v);
    if (row.phy_lane_reset) {
      control(3, 0);
      control(4, 0);
      control(2, 2);
    }
  };
  if (row.phy_gate) control(0, 1);
  if (write) {
    if (phy) phy_setup();
    for (const RegisterPair& p : list) {
      CommandRecord(e, p.address, location);
      WriteDataRecord(e, p.value);
      e->RunTest(1000);
    }
  }
  if (read) {
    // When the call also writes, the write branch has already done this setup, so it is done once
    // per script.
    if (phy && !write) phy_setup();
    // The read code has its own variable because `location` keeps the write code, which the
    // closing control record needs.
    uint32_t read_location = location;
    cfg::GetPhyLocation(upper, read_location, chip, true);
    for (const RegisterPair& p : list) {
      CommandRecord(e, p.address, read_location);
      e->SirValue(8, 0x2C);
      e->RunTest(30000);
      // The 32 ones ask for each bit to be captured, giving one run per register in list order;
      // the loop after the play pairs runs[i] with list[i].
      e->SdrBits(std::string(32, '0'), "", "", std::string(32, '1'));
      e->RunTest(15);
    }
  }
  if (row.phy_gate) control(0, 0);
  e->RunTest(15);
  e->SirValue(8, 0x32);
  e->RunTest(3000);
  e->RunTest(15);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  e->SirValue(8, 0x80);
  e->Sdr(64, Hex16(arch_const::kAxisBridgeReleaseWord), "", "", "");
  e->RunTest(15);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  e->FlushDelay();

  if (!RunCurrentSvfAtSpeed(speed, cable)) return false;
  if (!read) return true;
  std::vector<std::string> runs;
  e->GetReadbackData(runs);
  // Values are gathered aside and moved out at the end, so a missing or short run leaves the
  // caller's `values` as they were.
  std::vector<uint32_t> got;
  got.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    uint32_t v = 0;
    if (i >= runs.size() || !RunValue(runs[i], v)) {
      ReportMessage(MSG_PRG, 8000, "get readback content fail");
      return false;
    }
    got.push_back(v);
  }
  values = std::move(got);
  return true;
}

bool ReadRegisterPairFile(std::istream& in, std::vector<RegisterPair>& list) {
  return ReadListFile(in, list, 2, "0x%8x = 0x%8x", "0x%8x , 0x%8x", "%8x , %8x",
                      [](const unsigned* v) { return RegisterPair{v[0], v[1]}; });
}

bool ReadRegisterTripleFile(std::istream& in, std::vector<RegisterTriple>& list) {
  return ReadListFile(in, list, 3, "0x%8x = 0x%8x = 0x%8x", "0x%8x , 0x%8x , 0x%8x", "%8x , %8x , %8x",
                      [](const unsigned* v) { return RegisterTriple{v[0], v[1], v[2]}; });
}

bool BuildAxisVectorProgram(ChainInfo& chain, const std::vector<RegisterPair>& writes,
                            const std::vector<RegisterTriple>& reads, const std::function<bool()>& drain) {
  // An empty `drain` counts as success, so callers without one get the whole program.
  const auto drained = [&] { return !drain || drain(); };
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("JTAGAXISAPBAccess");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->SetChainPosition(chain);
  e->SirValue(8, 0x80);
  e->Sdr(64, Hex16(arch_const::kAxisBridgeEnableWord), "", "", "");
  e->RunTest(200);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  e->RunTest(20);
  e->SirValue(8, 0x31);
  e->RunTest(1000);
  e->SirValue(8, 0x71);
  e->RunTest(15);
  e->SirValue(8, 0x32);
  e->RunTest(1000);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0x31);
  e->RunTest(3000);
  constexpr uint32_t kWriteCode = 0x2302, kReadCode = 0x80001302;
  // The same control record as the phy_gate step of RunAxisApbAccess, offset 0 set to 1 here and
  // back to 0 at the end, but with a fixed code and for each device.
  CommandRecord(e, 0xC0000000u, kWriteCode);
  WriteDataRecord(e, 1);
  for (const RegisterPair& p : writes) {
    CommandRecord(e, p.address, kWriteCode);
    WriteDataRecord(e, p.value);
    e->RunTest(1000);
    // Stopping here leaves out the closing control record and the FlushDelay, so the stream is
    // incomplete after false.
    if (!drained()) return false;
  }
  const std::string zeros(32, '0');
  for (const RegisterTriple& t : reads) {
    CommandRecord(e, t.address, kReadCode);
    e->SirValue(8, 0x2C);
    e->RunTest(300);
    // Expected value and mask are given and the capture argument is empty: the comparison is made
    // when the program is played, and nothing is read back here.
    e->SdrBits(zeros, HexToBin(Word(t.expected)), HexToBin(Word(t.mask)), "");
    e->RunTest(15);
    if (!drained()) return false;
  }
  // `drain` is not called for these last records, so a caller that empties the stream through it
  // has to take the remainder after the function returns.
  CommandRecord(e, 0xC0000000u, kWriteCode);
  WriteDataRecord(e, 0);
  e->FlushDelay();
  return true;
}
