/*
 * Works out which SerDes banks a design uses by parsing its bitstream into an AXIS register map
 * and matching address codes against a table for the device family. GetUsedSerdesBanks picks the
 * family from the architecture the file names, then ReadSerdesBanks parses and matches. The
 * matched rows also stay in the shared transceiver state, where the KV7000 control steps later
 * look up the unused banks, so this query has to run before them.
 */
#include "commands/regaccess/serdes_banks.h"

#include <algorithm>
#include <memory>
#include <set>

#include "arch/chip_type.h"
#include "config/packet/axis_packet.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/generation_parsers.h"
#include "config/packet/parse_bit.h"
#include "ui/message.h"

const SerdesBank kKv7000BankCodes[7] = {
    {0x181, 0}, {0x180, 1}, {0x102, 2}, {0x101, 3}, {0x100, 4}, {0x182, 5}, {0x103, 6},
};

namespace {

constexpr SerdesBank kNw2p100Banks[] = {{0x400, 0}, {0x482, 1}};
constexpr SerdesBank kNw2p55Banks[] = {{0x882, 0}};
constexpr SerdesBank kKv9100Banks[] = {{0x400, 0}, {0x401, 1}, {0x402, 2}, {0x403, 3}};

struct BankFamily {
  SerdesBanks die;
  bool nw3_reader;  // the KV7000 generation's reader, else the NW2A400 one
  const SerdesBank* banks;
  size_t count;
  uint32_t limit;  // the highest bank number listed
};

// The KV7000 limit of 4 keeps banks 5 and 6 (codes 0x182 and 0x103) out of the returned list,
// although its table has them.
const BankFamily kFamilies[] = {
    {SerdesBanks::kKv7000, true, kKv7000BankCodes, 7, 4},
    {SerdesBanks::kNw2p100, false, kNw2p100Banks, 2, 4},
    {SerdesBanks::kNw2p55, false, kNw2p55Banks, 1, 1},
    {SerdesBanks::kKv9100, false, kKv9100Banks, 4, 4},
};

void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

std::vector<uint32_t> ReadSerdesBanks(const BankFamily& f, const std::string& bit_file, std::string& message) {
  if (bit_file.empty()) return {};
  cfg::AxisRegMap axis;
  bool read = false;
  if (f.nw3_reader) {
    cfg::NW3ParseBit parser(bit_file);
    read = cfg::ParseBit::GetAxisPacketsNw3(parser, axis);
  } else {
    cfg::NW2A400ParseBit parser(bit_file);
    // The reader takes the blocks' map of the device the file names; a file
    // that names none (the reader has said so) gives no banks.
    const bool named = !parser.DeviceName().empty();
    read = cfg::ParseBit::GetAxisPacketsNw2(parser, -1, axis) && named;
  }
  if (!read) {
    message = "Parse bit failed, please check path or bit content.";
    Error(message);
    return {};
  }
  // Many packets share a bank, so the set keeps each code once: addresses 0x1181 and 0x2181 both
  // give 0x181.
  std::set<uint32_t> codes;
  for (const auto& entry : axis) codes.insert(entry.first & 0xFFFu);
  std::vector<SerdesBank>& used = GetTransceiverState().used_banks;
  // Cleared only after a good parse, so a failed read leaves the rows of the previous design in
  // place.
  used.clear();
  std::vector<uint32_t> banks;
  for (uint32_t code : codes) {
    const SerdesBank* row = std::find_if(f.banks, f.banks + f.count, [&](const SerdesBank& b) { return b.code == code; });
    if (row == f.banks + f.count) continue;
    if (std::find(banks.begin(), banks.end(), row->bank) != banks.end()) continue;
    if (row->bank <= f.limit) banks.push_back(row->bank);
    // Recorded even above the limit: a KV7000 design using only bank 5 is reported as having no
    // bank, yet bank 5 still counts as used.
    used.push_back(*row);
  }
  if (banks.empty()) {
    message = "Serdes ip is not inside of this design.";
    Error(message);
  }
  // Code order is not bank order: on a KV7000, 0x100 is bank 4 and 0x101 is bank 3.
  std::sort(banks.begin(), banks.end());
  return banks;
}

}  // namespace

TransceiverState& GetTransceiverState() { return RegAccessState::Instance().transceiver; }

void ResetTransceiverState() { GetTransceiverState() = TransceiverState{}; }

std::vector<uint32_t> GetUsedSerdesBanks(const std::string& bit_file, std::string& message) {
  std::string arch, package;
  GetIdPackageFromFile(bit_file, arch, package);
  if (arch.empty()) {
    Error("Can't get architecture from " + bit_file + ", arch: " + arch + ", package: " + package);
    return {};
  }
  const ChipType chip(arch);
  for (const BankFamily& f : kFamilies)
    if (FamilyRowOf(chip).serdes_banks == f.die) return ReadSerdesBanks(f, bit_file, message);
  Error("Current device " + arch + " " + package + " not support get using bank from file.");
  return {};
}
