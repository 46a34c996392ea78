// 32-bit registers behind a device's JTAG port: the APB access word of the
// processing-system TAP, one processing-system register access, and lists
// of hard-block registers through the AXIS/APB bridge of the main TAP; the
// register list files those lists come from.
//
//   std::vector<RegisterPair> pairs;
//   std::ifstream in("regs.txt");
//   if (ReadRegisterPairFile(in, pairs)) {
//     std::vector<uint32_t> values;
//     RunAxisApbAccess("phy_top_0", pairs, values, false, true, 1, 1, 1, 0);
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

struct ChainInfo;

struct RegisterPair {
  uint32_t address = 0;
  uint32_t value = 0;
};

struct RegisterTriple {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t mask = 0;
};

// 67-bit APB access word: data, '0', address, "01" read / "10" write, as 17
// upper-case hex digits.
std::string MakeApbAccessWord(uint32_t address, uint32_t data, bool read);

// One processing-system register, played at once by a nested
// "program -mode svf" (speed at most 7).  0 success (a read stores the
// value in `data`), 1 failure (a read without its 32 captured bits reports
// PRG-8000 "get readback content fail" and leaves `data` alone).
int AccessPsSideRegister(const ChainInfo* chain, uint32_t address, uint32_t& data, int speed, uint32_t cable,
                         bool read);

// Writes and/or reads the registers of block `block` through the bridge of
// the device at position `current` of `total` (identified on the cable).
// False after the chain check's, the block lookup's, "program failed." or
// "get readback content fail" message.
bool RunAxisApbAccess(const std::string& block, const std::vector<RegisterPair>& list,
                      std::vector<uint32_t>& values, bool write, bool read, int total, int current, int speed,
                      int cable);

// Register list files: one entry a line, "#" comments and empty lines
// skipped; "0x%08x = 0x%08x", "0x%08x , 0x%08x" or "%08x , %08x" (triples:
// three numbers).  False after PRG-8000 "the string "<line>" in line <n> in
// invalid"; the entries before the bad line stay.
bool ReadRegisterPairFile(std::istream& in, std::vector<RegisterPair>& list);
bool ReadRegisterTripleFile(std::istream& in, std::vector<RegisterTriple>& list);

// The bridge access program of gen_jtag_axis_vec (fixed block code, bridge
// on, writes, reads compared under their masks, bridge off) in the engine.
// `drain`, when given, is called after each register access and may take
// the pin stream away (a file written while the program grows); false from
// it stops the program there and gives false.
bool BuildAxisVectorProgram(ChainInfo& chain, const std::vector<RegisterPair>& writes,
                            const std::vector<RegisterTriple>& reads,
                            const std::function<bool()>& drain = nullptr);
