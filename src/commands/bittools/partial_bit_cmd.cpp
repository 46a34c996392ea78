// gen_partial_bit: a partial bitstream of chosen (row, sector) regions of an
// SRAM-family bitstream, behind a fixed start sequence, with the input's
// closing packets and a renewed transfer CRC line.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "arch/chip_type.h"
#include "bits/crc_text.h"
#include "bits/output_file.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/bittools_commands.h"
#include "config/frame/frame_address.h"
#include "config/packet/generation_parsers.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Appends 29514 words in all. The CRC covers just the two command words, not the fill and sync
// words before them, so it has to be recomputed from `cmd` if either changes.
void AppendStartSequence(std::vector<uint32_t>& w) {
  const auto fill = [&w](size_t n) { w.insert(w.end(), n, 0xFFFFFFFFu); };
  fill(2);
  w.push_back(0x000000AAu);
  w.push_back(0x11220044u);
  fill(2);
  w.push_back(0xDDAA55BBu);
  fill(2);
  w.push_back(0x000000AAu);
  w.push_back(0x11220044u);
  fill(29496);
  w.push_back(0xCC55AA33u);
  w.push_back(0x80000000u);
  w.push_back(0x80000000u);
  const std::vector<uint32_t> cmd = {0x90300002u, 0x00000001u};
  w.insert(w.end(), cmd.begin(), cmd.end());
  w.push_back(CalcWordsCrc32(cmd));
  w.push_back(0x80000000u);
}

// A decimal number, whole text; what is wrong with it otherwise.
bool ParseRegionNumber(const std::string& text, int& value, std::string& error) {
  const std::string t = TrimText(text);
  size_t i = 0;
  bool neg = false;
  // One sign is accepted, so "+5" gives 5, while a lone "-" reaches the end of the text and is
  // refused below.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) {
    error = "not a decimal number";
    return false;
  }
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') {
      error = "not a decimal number";
      return false;
    }
    v = v * 10 + (t[i] - '0');
    // Checking after every digit keeps v far below the 64-bit limit however long the text is. The
    // limit applies before the sign, which is why -2147483648 is refused too. `value` is written
    // only on success.
    if (v > 0x7FFFFFFFLL) {
      error = "out of range -2147483647 to 2147483647";
      return false;
    }
  }
  value = static_cast<int>(neg ? -v : v);
  return true;
}

}  // namespace

// Works on packet indexes rather than copies: it finds where each region starts, turns the
// requested regions into index ranges, then walks those ranges twice, once for the CRC and once
// for writing. Argument, parse and region errors that end the command do so before the output is
// opened.
int GenPartialBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string input, ext;
  // -bit wins when both options are given. The extension matters only for deriving the default
  // output name.
  if (GetOptionString(objc, objv, "-bit", input)) ext = ".bit";
  else if (GetOptionString(objc, objv, "-bin", input)) ext = ".bin";
  else {
    Refuse("please select input file use -bit/bin");
    return TCL_ERROR;
  }
  std::string output;
  if (!GetOptionString(objc, objv, "-output", output)) output = bittool::AddNameSuffix(input, ext, "_partial");

  const ChipType chip(bittool::DeviceOfFile(input));
  bool wide = false;
  auto parser = bittool::MakePacketParser(chip, input, &wide);
  if (!parser) {
    Refuse("Command Only support NW2/3 family device.");
    return TCL_ERROR;
  }
  std::vector<std::string> header;
  std::vector<cfg::BitPacket> packets;
  if (!parser->ParsePackets(header, packets, wide)) {
    Refuse("Parse input file error, please check input file format.");
    return TCL_ERROR;
  }

  std::vector<std::pair<int, int>> regions;
  if (HasOption(objc, objv, "-g")) {
    std::vector<std::string> items;
    GetOptionList(interp, objc, objv, "-g", items);
    for (const std::string& item : items) {
      std::vector<std::string> parts;
      size_t b = 0;
      // Empty parts are kept, so ":1" has an empty row text, which is reported as not a decimal
      // number.
      for (;;) {
        const size_t c = item.find(':', b);
        parts.push_back(item.substr(b, c == std::string::npos ? std::string::npos : c - b));
        if (c == std::string::npos) break;
        b = c + 1;
      }
      int row = 0, sec = 0;
      std::string error;
      const bool two = parts.size() == 2;
      if (!ParseRegionNumber(parts[0], row, error) || (two && !ParseRegionNumber(parts[1], sec, error))) {
        Refuse(item + ": convert failed. Error: " + error);
        // An unreadable entry is reported and dropped, and the command goes on with the others.
        // With none left, the output holds just the start sequence and the closing packets.
        continue;
      }
      if (two) {
        regions.emplace_back(row, sec);
      } else {
        // A bare row: each sector the device's rows have (one on the
        // KV7000, MZ6 and NW2P35 dies).
        regions.emplace_back(row, 0);
        if (FamilyRowOf(chip).frame_sectors > 1) regions.emplace_back(row, 1);
      }
    }
  }

  // Region starts: the first ASR packet of every (row, sector).
  std::map<std::pair<int, int>, size_t> starts;
  for (size_t i = 0; i < packets.size(); ++i) {
    const cfg::BitPacket& p = packets[i];
    // The address is the packet's second word, so shorter packets are skipped before words[1] is
    // read.
    if (!IsEqualNoCase(p.name, "ASR") || p.words.size() < 2) continue;
    // In the device's own address layout: a KV7000 address word holds its
    // type and row where the others hold row and sector.
    const cfg::FrameAddress a = cfg::FrameAddress::Decode(p.words[1], wide ? 1 : 0);
    // emplace keeps an existing entry, so later ASR packets of the same region do not move its
    // start. The wide layout has no sector here, and 0 matches what a bare row asks for.
    starts.emplace(std::make_pair(a.row, wide ? 0 : a.sector), i);
  }
  // A region ends where the next one in the stream begins. With starts at packets 10, 50 and 90
  // and frame data ending before 130, the region at 50 covers 50 to 89 and the last one 90 to 129.
  std::vector<size_t> bounds;
  for (const auto& s : starts) bounds.push_back(s.second);
  std::sort(bounds.begin(), bounds.end());
  size_t frame_end = 0;
  // Searches backwards for the last packet with frame data. Packet 0 is not examined, and
  // frame_end is one past the hit, so 0 can stand for "not found".
  for (size_t i = packets.size(); i-- > 1;) {
    if (IsEqualNoCase(packets[i].name, "DSR") || IsEqualNoCase(packets[i].name, "SMFW")) {
      frame_end = i + 1;
      break;
    }
  }
  if (frame_end == 0) {
    Refuse("Got specify sector data error");
    return TCL_ERROR;
  }
  // Added after the sort on purpose: it must stay last, since the closing packets start at
  // bounds.back().
  bounds.push_back(frame_end);

  // The partial stream: the start sequence, the regions' packets, the
  // closing packets; written without building it in memory.
  std::vector<uint32_t> start;
  AppendStartSequence(start);
  std::vector<std::pair<size_t, size_t>> ranges;
  // Ranges follow the order of -g, not that of the input, and a region listed twice is written
  // twice.
  for (const auto& r : regions) {
    const auto it = starts.find(r);
    if (it == starts.end()) {
      Refuse("Region " + std::to_string(r.first) + ":" + std::to_string(r.second) +
             " is not written by the bitstream");
      return TCL_ERROR;
    }
    const size_t w = it->second;
    const auto pos = std::find(bounds.begin(), bounds.end(), w);
    // A start lying beyond the last frame data has frame_end as a smaller next bound; without this
    // test its range would run backwards.
    if (pos + 1 == bounds.end() || *(pos + 1) < w) {
      Refuse("Got specify sector data error");
      return TCL_ERROR;
    }
    ranges.emplace_back(w, *(pos + 1));
  }
  ranges.emplace_back(bounds.back(), packets.size());
  // The header precedes the data in the file, so the CRC must be known before anything is written.
  // It has to cover the start sequence and the same ranges, in the same order, as the write loop
  // below.
  uint32_t crc = bittool::UpdateWordsCrc(0xFFFFFFFFu, start);
  for (const auto& rg : ranges)
    for (size_t k = rg.first; k < rg.second; ++k) crc = bittool::UpdateWordsCrc(crc, packets[k].words.data(), packets[k].words.size());
  std::string out;
  for (std::string line : header) {
    if (ContainsNoCase(line, "Transfer CRC:")) line = bittool::TransferCrcLine(line, bittool::CrcValueText(crc));
    out += line;
    out += '\n';
  }
  OutputFile file;
  if (!bittool::OpenOutput(file, output, input)) return TCL_ERROR;
  bool ok = out.empty() || std::fwrite(out.data(), 1, out.size(), file.Stream()) == out.size();
  bittool::WordSink sink(file.Stream());
  sink.Put(start);
  for (const auto& rg : ranges)
    for (size_t k = rg.first; k < rg.second; ++k) sink.Put(packets[k].words.data(), packets[k].words.size());
  // Flush stands on the left so that it runs even when the header write has already failed.
  ok = sink.Flush() && ok;
  if (!ok) {
    // A failed write is discarded instead of committed, and the message then names the output
    // path.
    file.Discard();
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return TCL_ERROR;
  }
  return bittool::CommitOutput(file) ? TCL_OK : TCL_ERROR;
}
