/*
 * Builds the SVF lines that verify a configuration already in SRAM, and those that load one into a
 * flash-based device in background mode. The verify opens the configuration, runs the read-back
 * chosen by the family row, then starts and closes the device. The background load names each
 * bitstream row through the instruction table, extracts the control value, sends it with a debug
 * bit set, streams the remaining rows as one scan and leaves the control value with that bit
 * cleared. Both append to the caller's list as they go, so a false return can leave a partial
 * sequence in it.
 */
#include "config/svfgen/spi_svf_sram.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "arch/chip_type.h"
#include "arch/cpld_inst.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "config/cfgreg/device_caps.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/svf_file_gen.h"
#include "ui/cmd_flags.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Comment(bool on, SvfLineList& svf, const char* text) {
  if (on) svf.emplace_back(text);
}

void Err8000(const char* text) { ReportMessage(MSG_PRG, 8000, text); }

// Most significant bit first, as in the row texts: value bit i lands at index 31 - i, so
// 0xCC55AA33 starts with "11001100".
std::string Bits32(uint32_t v) {
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i)
    if ((v >> i) & 1u) s[static_cast<size_t>(31 - i)] = '1';
  return s;
}

// "dump.txt" in the working folder, written whole under a temporary name.
// A dump that cannot be written is reported; the SVF stands.
void WriteBgDump(const std::vector<std::pair<std::string, std::string>>& pairs) {
  const char* name = "dump.txt";
  OutputFile out;
  if (!out.Open(name)) {
    ReportMessage(MSG_PRG, 8002, name);
    return;
  }
  std::string text;
  for (const auto& [label, row] : pairs) {
    text += label;
    text += '\n';
    text += BinStrToHexStr(row);
    text += '\n';
  }
  // Commit is reached only after a complete write; a short write or a failed commit discards the
  // temporary file.
  if (std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size() || !out.Commit()) {
    out.Discard();
    ReportMessage(MSG_PRG, 8002, name);
  }
}

}  // namespace

bool GenVerifySramOnlySvf(const ChipType& c, const std::string& bit_file, const BitContent& content, bool comments,
                          const std::string& mask_file, SvfLineList& svf, int devices, bool verify_eram,
                          cfg::SvfFileGen* gen) {
  Comment(comments, svf, "//Loading device with a `verify fpga` instruction.");
  const FamilyRow& row = FamilyRowOf(c);
  if (EndsWithNoCase(bit_file, ".bin") && row.flash_based) {
    Err8000("Verify option is not supported when using bin file.");
    return false;
  }
  // Families other than kFrames have a read-back generator of their own and also start and close
  // with instruction 32 where the frame families use 3d. The devices and verify_eram arguments
  // reach only the frame read-back.
  const bool group = row.sram_verify != SramVerify::kFrames;
  svf.push_back(SirLine("31"));
  svf.push_back(RuntestLine(GetWaitTckCount(c)));
  if (group) {
    // The family's frame, ERAM and register read-back; a verify that could
    // not be written checks nothing.
    bool ok = true;
    if (row.sram_verify == SramVerify::kNw2)
      ok = GenVerifySramSvfNW2(bit_file, mask_file, comments, svf, c, gen);
    else if (row.sram_verify == SramVerify::kNw2a100)
      ok = GenVerifySramSvfNW2A100(bit_file, mask_file, comments, svf, gen);
    else if (row.sram_verify == SramVerify::kKv7000)
      ok = GenVerifySramSvfKV7000(bit_file, mask_file, comments, svf, gen);
    if (!ok) return false;
  } else {
    const int wait = row.frame_scan_wait;
    svf.push_back(SirLine("35"));
    svf.push_back(RuntestLine(wait));
    svf.push_back(SirLine("38"));
    svf.push_back(RuntestLine(wait));
    // A verify whose read-back could not be written checks nothing.
    if (!GenReadBackFrameSvf(c, content.rows, mask_file, svf, devices, verify_eram)) return false;
  }
  Comment(comments, svf, "//Loading device with a `jtag start` instruction.");
  if (group) {
    svf.push_back(SirLine("32"));
    svf.push_back(RuntestLine(1000));
  } else {
    svf.push_back(SirLine("3d"));
  }
  // One wait per chain entry: 3 devices add three lines, and a count of 0 adds none.
  for (int i = 0; i < devices; ++i) svf.push_back(RuntestLine(15));
  Comment(comments, svf, "//Loading device with 'bypass' instruction.");
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(1000));
  // The open and start pair is repeated after the bypass, with the same family split, and ends on
  // the waits from the family row.
  svf.push_back(SirLine("31"));
  if (group) {
    svf.push_back(RuntestLine(1000));
    svf.push_back(SirLine("32"));
  } else {
    svf.push_back(RuntestLine(GetWaitTckCount(c)));
    svf.push_back(SirLine("3d"));
  }
  svf.push_back(RuntestLine(row.close_start_wait));
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(row.close_bypass_wait));
  return true;
}

bool GenProgSramSvfBg(const ChipType& c, const std::string& bit_file, bool comments, SvfLineList& svf) {
  if (!FamilyRowOf(c).flash_based) {
    Err8000("sram bg mode only support cpld device for internal temporary debug.");
    return false;
  }
  Comment(comments, svf, "//Loading device with bypass instruction.");
  svf.push_back(SirLine("FF"));
  BitContent content;
  if (!ReadBitContentByExt(bit_file, c, content) || content.rows.empty()) {
    Err8000("Got bit content failed.");
    return false;
  }
  const auto table = cfg::CPLDInstType::Instance();
  const std::string sync = Bits32(0xCC55AA33u), idcode_cmd = Bits32(0xF0000006u);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const BitLine& line : content.rows) {
    std::string row = RowText(line);
    if (row.empty() || row[0] == '#') continue;
    // Shorter rows are harmless here: substr and the later compare from position 0 both clip to
    // the row's length.
    const std::string p = row.substr(0, 8);
    int code = 0;
    for (char ch : p) code = (code << 1) | (ch == '1' ? 1 : 0);
    // The top bit is forced on before the lookup, so a command byte of 0x10 is looked up as 0x90.
    code |= 0x80;
    std::string name = table->GetName(code);
    if (name == "INVALID_CMD") name = table->GetName(0);
    // Only a row that is exactly the 32-bit sync word is labelled with its own bits, "11001100"; a
    // longer row starting with 0xCC keeps the table's name.
    if (code == 0xCC && row == sync) name = p;
    if (row.compare(0, 32, idcode_cmd) == 0) name = table->GetName(0xF0);
    if (name.empty()) name = p;
    pairs.emplace_back(std::move(name), std::move(row));
  }
  if (pairs.empty()) {
    Err8000("Parse input file error, please check input file format.");
    return true;
  }
  std::string ctrl;
  for (const auto& [name, row] : pairs)
    if (name == "WRITE_CTRL" && row.size() >= 64) ctrl = row.substr(32, 32);
  if (ctrl.empty()) {
    ReportMessage(MSG_PRG, 1000, "Haven't got ctrl data from bit file, using default value instead.");
    // This default already has value bit 3 set, the bit that the other branch sets by hand.
    ctrl = Bits32(0x68000108u);
  } else {
    // Index 28 is value bit 3, as the text is most significant bit first: 0x00000100 becomes
    // 0x00000108.
    ctrl[28] = '1';
  }
  Comment(comments, svf, "//Setting debug mode.");
  svf.push_back(SirLine("31"));
  svf.push_back(RuntestLine(GetWaitTckCount(c)));
  svf.push_back(SirLine("11"));
  svf.push_back(RuntestLine(15));
  svf.push_back("SDR 32 TDI (" + BinStrToHexStr(ctrl) + ") ;");
  svf.push_back(RuntestLine(100));
  svf.push_back(SirLine("3d"));
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(1000));
  Comment(comments, svf, "//Loading device with a config sram instruction.");
  svf.push_back(SirLine("30"));
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("3b"));
  svf.push_back(RuntestLine(1000));
  // From here on the value is the final one, with bit 3 cleared: the default 0x68000108 becomes
  // 0x68000100. The debug scan above must already have been written with the bit set.
  ctrl[28] = '0';
  const std::string filler = Bits32(0xEEEEEEEEu) + Bits32(0xEEEEEEEEu) + Bits32(0xEEEEEEEEu) + Bits32(0xEEEEEEEEu);
  bool replaced = false;
  // Walks back from the last row and stops at the first that is not 128 bits of filler, so filler
  // further up stays. Each replaced row carries the control value four times. With 5 rows, i runs
  // from 4 down to 1; row 0 is never touched, and a single row skips the loop.
  for (size_t i = pairs.size(); i-- > 1;) {
    if (pairs[i].second != filler) break;
    pairs[i].second = ctrl + ctrl + ctrl + ctrl;
    replaced = true;
  }
  std::string data;
  for (const auto& [name, row] : pairs) {
    // Rows left out of the scan stay in pairs, so the dump still lists them. The control value
    // travels in the replaced filler rows or in the separate scan below.
    if (name == "VERIFY_GCRC" || name == "WRITE_CTRL" || (name == "WRITE_EMB" && !FamilyRowOf(c).bg_write_emb)) continue;
    data += row;
  }
  // The scan length is in bits and must be that of the joined text, after rows were dropped and
  // filler replaced.
  svf.push_back("SDR " + std::to_string(data.size()) + " TDI (" + ReversedHex(data) + ") ;");
  svf.push_back(RuntestLine(100));
  svf.push_back(SirLine("3d"));
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(1000));
  svf.push_back(SirLine("31"));
  // Without trailing filler the stream did not carry the cleared control value, so it is sent on
  // its own; otherwise the device would keep the debug setting written earlier.
  if (!replaced) {
    svf.push_back(SirLine("11"));
    svf.push_back("SDR 32 TDI (" + BinStrToHexStr(ctrl) + ") ;");
  }
  svf.push_back(RuntestLine(100));
  svf.push_back(SirLine("3d"));
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(15));
  // The debug flow's record of what was named and sent: the name, then the
  // row in hex, for each row.
  if (IsDownloadDebugEnabled()) WriteBgDump(pairs);
  return true;
}
