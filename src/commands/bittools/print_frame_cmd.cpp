// print_frame: a readable listing of a bitstream: its packets, or with
// -detail every frame with the fuse coordinates of its set bits.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/output_file.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/bittools_commands.h"
#include "commands/bittools/frame_fuse_view.h"
#include "config/packet/generation_parsers.h"
#include "config/svfgen/bit_content.h"
#include "ui/cmd_flags.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// The command's own refusals go out under message number 8000, while Finish reports an output that
// could not be written under 8002.
void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Empties the buffer into the output stream and clears it even when the write comes up short, so a
// caller must keep the returned flag. An empty buffer counts as success without a write.
bool WriteAll(OutputFile& out, std::string& buf) {
  const bool ok = buf.empty() || std::fwrite(buf.data(), 1, buf.size(), out.Stream()) == buf.size();
  buf.clear();
  return ok;
}

// Last step of each listing: a failed earlier write, or a failure to write the remaining text,
// discards the output and names it in message 8002. The output is committed only when every write
// went through.
int Finish(OutputFile& out, std::string& buf, bool ok, const std::string& output) {
  if (!ok || !WriteAll(out, buf)) {
    out.Discard();
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return TCL_ERROR;
  }
  return bittool::CommitOutput(out) ? TCL_OK : TCL_ERROR;
}

int PacketListing(const ChipType& chip, const std::string& input, const std::string& output, bool no_noop) {
  // A chip whose row does not name the NW3 parser is read by the NW2 one here, whatever its row
  // says; FrameListing takes the row's parser as it stands.
  const bool nw3 = FamilyRowOf(chip).bit_parser == BitParser::kNw3;
  std::unique_ptr<cfg::ParseBit> parser = cfg::OpenBitParser(nw3 ? BitParser::kNw3 : BitParser::kNw2, input);
  std::vector<std::string> header;
  std::vector<cfg::BitPacket> packets;
  // The input is parsed before the output is opened, so a stream that cannot be read leaves no
  // output behind.
  if (!parser->ParsePackets(header, packets, nw3)) {
    Refuse("Get Bit content error");
    return TCL_ERROR;
  }
  OutputFile out;
  if (!bittool::OpenOutput(out, output, input)) return TCL_ERROR;
  std::string buf;
  bool ok = true;
  for (const cfg::BitPacket& p : packets) {
    // The name is matched as a substring in any letter case, so every packet whose name contains
    // "noop" is dropped together with its words.
    if (no_noop && ContainsNoCase(p.name, "noop")) continue;
    buf += p.name;
    buf += '\n';
    buf += bittool::WordsHex(p.words.data(), p.words.size());
    buf += '\n';
    // Text goes out in pieces of a little over 4 MiB. After one failed write no further one is
    // tried, and Finish then discards the file.
    if (buf.size() > (4u << 20)) ok = ok && WriteAll(out, buf);
  }
  return Finish(out, buf, ok, output);
}

int FrameListing(const ChipType& chip, const std::string& input, const std::string& output) {
  std::unique_ptr<cfg::ParseBit> parser = cfg::OpenBitParser(FamilyRowOf(chip).bit_parser, input);
  cfg::FrameGrid grid;
  if (!parser->GetFrameData(grid)) {
    Refuse("Get Bit content error");
    return TCL_ERROR;
  }
  auto geo = cfg::CreateFrames2Data(chip);
  if (!geo) return TCL_ERROR;
  const uint32_t rows = geo->Rows();
  const uint32_t sectors = FamilyRowOf(chip).frame_sectors;
  // Index, within a frame, of the word that holds mask data instead of fuses; it is left out of
  // the bit lines but still stands in the hex dump.
  const uint32_t mask_word = FamilyRowOf(chip).frame_mask_word;
  const uint32_t row_bits = geo->FrameBits();
  OutputFile out;
  if (!bittool::OpenOutput(out, output, input)) return TCL_ERROR;
  std::string buf;
  buf.reserve(8u << 20);
  bool ok = true;
  char line[256];
  // Rows and sectors are bounded both by the chip's figures and by what the parser delivered, so a
  // shorter grid is listed as far as it goes.
  for (uint32_t r = 0; r < rows && r < grid.size(); ++r) {
    for (uint32_t s = 0; s < sectors && s < grid[r].size(); ++s) {
      for (const auto& e : grid[r][s]) {
        const cfg::FrameAddress& a = e.first;
        const uint32_t word = a.ToWord();
        if (FamilyRowOf(chip).Nw3Frames())
          std::snprintf(line, sizeof line, "//addr 0x%08x,  type %d, row %d, column %d, minor %d", word, a.type,
                        a.row, a.column, a.minor);
        else
          std::snprintf(line, sizeof line, "//addr 0x%08x,  row %d, sec %d, column %d, minor %d", word, a.row,
                        a.layout == 1 ? 0 : a.sector, a.column, a.minor);
        buf += line;
        buf += '\n';
        // The word line and the first bit line of the frame, once.
        uint32_t wl = 0, bl0 = 0;
        // The address is converted to fuse coordinates at the first set bit only. A frame with no
        // set bits outside the mask word skips the conversion and gets just its address and hex
        // lines.
        bool based = false;
        std::string prefix;
        const std::vector<uint32_t>& words = e.second.words;
        for (size_t k = 0; k < words.size(); ++k) {
          uint32_t w = words[k];
          if (k == mask_word) {
            // Bits 13 to 15 of the mask word are echoed to the console in download-debug mode; the
            // listing itself is the same in either mode.
            if (IsDownloadDebugEnabled() && (w & 0xE000u)) {
              std::cout << line << " seu mask data is: " << bittool::WordsHex({w}) << std::endl;
            }
            continue;
          }
          while (w) {
            // Takes the lowest set bit, and the next line clears it, so bit lines rise within a
            // word. For w = 0x28 the loop yields j = 3, leaves 0x20, yields j = 5 and ends.
            const int j = __builtin_ctz(w);
            w &= w - 1;
            if (!based) {
              geo->FrameAddrToFuse(word, 0, wl, bl0);
              based = true;
              prefix = "wl = ";
              bittool::AppendDecimal(prefix, wl);
              prefix += ", bl = ";
            }
            buf += prefix;
            // The bit line counts 32 per word from the frame's first one: with bl0 = 0, word 2 and
            // bit 5 give 69. The skipped mask word keeps its 32 places, so the words after it are
            // not renumbered.
            bittool::AppendDecimal(buf, static_cast<uint64_t>(bl0) + 32 * k + static_cast<uint64_t>(j));
            buf += '\n';
          }
        }
        (void)row_bits;
        buf += bittool::WordsHex(words);
        buf += '\n';
        if (buf.size() > (8u << 20)) ok = ok && WriteAll(out, buf);
      }
    }
  }
  return Finish(out, buf, ok, output);
}

// The registers and frame texts of a flash-family bitstream, name and hex
// value on a line each; in download-debug mode a TR9 stream's frame rows
// are also sorted by the vote of three fuses into include.txt/exclude.txt.
int RegisterListing(const ChipType& chip, const std::string& input, const std::string& output) {
  std::vector<std::pair<std::string, std::string>> regs;
  if (!GetBitRegisterList(chip, input, regs)) {
    Refuse("Get bit content fail.");
    return TCL_ERROR;
  }
  OutputFile out;
  if (!bittool::OpenOutput(out, output, input)) return TCL_ERROR;
  std::string buf;
  bool ok = true;
  for (const auto& [name, value] : regs) {
    buf += name;
    buf += '\n';
    buf += bittool::BitsToUpperHex(value);
    buf += '\n';
    if (buf.size() > (4u << 20)) ok = ok && WriteAll(out, buf);
  }
  const int rc = Finish(out, buf, ok, output);
  const size_t vote = static_cast<size_t>(FamilyRowOf(chip).frame_vote);
  // The register listing is already committed here; the vote files are an extra, made only in
  // debug mode and for a family whose vote position is not 0.
  if (rc != TCL_OK || !IsDownloadDebugEnabled() || vote == 0) return rc;
  PartialBitContent content;
  if (!GetPartialBitContentFromFile(input, chip, content) || content.frame_vec.empty()) return rc;
  std::string include, exclude;
  for (size_t i = 0; i < content.frame_vec.size(); ++i) {
    const std::string& row = content.frame_vec[i];
    int ones = 0;
    // A row too short for its vote fuses counts what it has.
    for (size_t k = vote; k < vote + 3 && k < row.size(); ++k) ones += row[k] == '1';
    // Two or more ones among the three fuses send the row to the exclude side: "010" has one and
    // is included, "110" has two and is excluded. Each row is preceded by its index in the stream.
    std::string& side = ones < 2 ? include : exclude;
    side += std::to_string(i) + "\n" + row + "\n";
  }
  if (!bittool::WriteOutputFile("include.txt", input, include) || !bittool::WriteOutputFile("exclude.txt", input, exclude))
    return TCL_ERROR;
  return rc;
}

}  // namespace

int PrintFrameCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string input, ext;
  // The first option found in this order wins, and its extension is the one replaced by .txt when
  // no -output is given.
  if (GetOptionString(objc, objv, "-bit", input)) ext = ".bit";
  else if (GetOptionString(objc, objv, "-bin", input)) ext = ".bin";
  else if (GetOptionString(objc, objv, "-bas", input)) ext = ".bas";
  else if (GetOptionString(objc, objv, "-bmk", input)) ext = ".bmk";
  else {
    Refuse("please select input file use -bit/bin/bas");
    return TCL_ERROR;
  }
  std::string output;
  if (!GetOptionString(objc, objv, "-output", output)) output = bittool::ReplaceExtension(input, ext, ".txt");
  std::string device;
  if (!GetOptionString(objc, objv, "-chip", device)) device = bittool::DeviceOfFile(input);
  const ChipType chip(device);
  switch (FamilyRowOf(chip).bit_report) {
    case BitReport::kPackets:
      // With -detail the packet listing is never reached, so -no_noop has no effect there.
      if (HasOption(objc, objv, "-detail")) return FrameListing(chip, input, output);
      return PacketListing(chip, input, output, HasOption(objc, objv, "-no_noop"));
    case BitReport::kRegisters:
      return RegisterListing(chip, input, output);
    case BitReport::kNone:
      break;
  }
  Refuse("Current device: " + device + " haven't support");
  return TCL_ERROR;
}
