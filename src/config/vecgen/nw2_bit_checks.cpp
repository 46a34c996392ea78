/*
 * Answers yes-or-no questions about a bitstream by scanning it from the start and stopping at the
 * first item that settles the matter. The pin check reads text lines; the other three let a
 * configuration parser split the file into packets and then look at packet order or data. In those
 * three, a file the parser cannot read gives false.
 */
#include "config/vecgen/nw2_bit_checks.h"

#include <fstream>
#include <vector>

#include "arch/chip_type.h"
#include "config/packet/generation_parsers.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

}  // namespace

bool CheckJtagDualPurposePins(const std::string& file) {
  std::ifstream in(file);
  if (!in) return true;
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = TrimText(line);
    // The header is the leading run of lines that start with '#'. The first blank or other line
    // ends the search, so nothing behind it is scanned.
    if (t.empty() || t[0] != '#') break;
    if (ContainsNoCase(t, "Jtag Dual-Purpose pins") && ContainsNoCase(t, "reserved")) return false;
  }
  return true;
}

bool GetBitstreamCommands(const std::string& file, const ChipType& chip) {
  if (!FamilyRowOf(chip).Nw3Frames()) return false;
  cfg::NW3ParseBit parser(file);
  std::vector<cfg::RegPacket> packets;
  if (!parser.IsOpen() || !parser.GetRegPackets(packets)) {
    ReportMessage(MSG_PRG, 8000, "Get bitstream commands error");
    return false;
  }
  for (size_t i = 1; i < packets.size(); ++i)
    if (packets[i].reg == cfg::PKT_ASR && packets[i - 1].reg == cfg::PKT_ASR) return true;
  return false;
}

bool IsCtrl2Bit10Clear(const ChipType& chip, const std::string& file) {
  if (!FamilyRowOf(chip).processor_tap) return false;
  cfg::NW2A400ParseBit parser(file);
  std::vector<cfg::RegPacket> packets;
  if (!parser.IsOpen() || !parser.GetRegPackets(packets)) return false;
  for (const cfg::RegPacket& p : packets) {
    if (p.reg != cfg::PKT_CTRL2) continue;
    if (p.data.empty()) return false;
    return (p.data[0] & 0x400u) == 0;
  }
  return false;
}

bool HasAxisWithoutNoop(const std::string& file) {
  cfg::NW3ParseBit parser(file);
  std::vector<std::string> header;
  std::vector<cfg::BitPacket> packets;
  if (!parser.IsOpen() || !parser.ParsePackets(header, packets, true)) return false;
  bool marked = false;
  for (const cfg::BitPacket& p : packets) {
    // Only the packet right after the first marked one decides. A second AXIS packet there also
    // counts as not a NOOP, and a marked packet that ends the stream gives false.
    if (marked) return !IsEqualNoCase(p.name, "NOOP");
    // A packet shorter than its command and address word marks nothing.
    if (IsEqualNoCase(p.name, "AXIS") && p.words.size() >= 2) {
      const int32_t slave = cfg::FindAxisSlave(cfg::SplitAxisAddress(cfg::AXIS_KV7000, p.words[1]));
      marked = slave == 8 || slave == 13 || slave == 15 || slave == 16;
    }
  }
  return false;
}
