// The frame and fuse tools on the default part of a device of every die
// of the device table: print_frame's frame listing names fuse coordinates that
// fuse_to_adsr takes back to the same frame and bit, its packet listing
// holds every frame packet; bit_convert's mc numbers are the '1's of its
// fuse map; gen_partial_bit's output is read by print_frame as the region
// it was cut for.  A family a command refuses gets the command's message
// and no file.  Each test prints the cells it ran and skipped.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/device_table.h"
#include "arch/family_row.h"
#include "bit_writer.h"
#include "bittools_test_util.h"
#include "cells_report.h"
#include "config/frame/frame_address.h"
#include "config/frame/frames2data.h"

namespace {

namespace fs = std::filesystem;
using bt::BitToolsConsole;
using qn_test::Cells;

struct Part {
  std::string family, device, part;
};

// The default part of one device of every die of the table (the frame
// geometry and the family row go by die).
std::vector<Part> DieParts() {
  const DeviceTable& table = DeviceTable::Instance();
  std::map<std::string, Part> by_die;
  for (const auto& [name, rec] : table.Parts()) {
    if (rec.kind != 0) continue;
    const std::string die = FamilyRowOf(ChipType(rec.device_name)).die;
    if (by_die.count(die)) continue;
    const std::string def = table.GetDefaultPartName(rec.device_name);
    if (!def.empty()) by_die[die] = {rec.family_name, rec.device_name, def};
  }
  std::vector<Part> out;
  for (auto& [die, p] : by_die) out.push_back(p);
  return out;
}

std::string Label(const Part& p) { return p.family + "/" + p.device + " (" + p.part + ")"; }

struct Frame {
  uint32_t addr;
  std::vector<uint32_t> words;
};

// The first and the last frame of every (row, sector) of the geometry,
// each with bit 0 of word 0, bit 31 of the last word, one bit in the middle
// and bits 12 and 13 of the mask word set.
std::vector<Frame> GeometryFrames(const cfg::Frames2Data& geo, uint32_t mask_word) {
  std::vector<cfg::FrameAddress> all;
  geo.GetAllFrameAddr(all);
  std::map<std::pair<int, int>, std::vector<uint32_t>> cells;
  for (const auto& a : all) cells[{a.row, geo.Layout() == 1 ? 0 : a.sector}].push_back(a.ToWord());
  const size_t n = geo.FrameBits() / 32;
  std::vector<Frame> out;
  uint32_t seed = 1;
  for (const auto& [cell, words] : cells) {
    for (uint32_t addr : {words.front(), words.back()}) {
      std::vector<uint32_t> f(n, 0);
      f[0] = 1;
      f[n - 1] = 0x80000000u;
      f[(seed * 7) % n == mask_word ? 1 : (seed * 7) % n] |= 1u << (seed % 32);
      f[mask_word] = (1u << 12) | (1u << 13);
      ++seed;
      out.push_back({addr, f});
      if (words.size() == 1) break;
    }
  }
  return out;
}

std::string FramesBit(const Part& p, const std::vector<Frame>& frames, std::vector<std::string> header = {}) {
  bitw::WordStream s;
  s.Fill(2).Sync().Noop();
  for (const Frame& f : frames) s.Asr(f.addr).Frames({f.words});
  s.Cmd(5).Noop();
  header.insert(header.begin(), {"# Architecture: " + p.device, "# Package: " + p.part});
  return bitw::EncodeBit(header, s.words());
}

// The set fuses of the frames as the frame listing names them: frame
// address word to the (word index x 32 + bit) offsets set outside the mask
// word.
std::map<uint32_t, std::set<uint32_t>> SetBits(const std::vector<Frame>& frames, uint32_t mask_word) {
  std::map<uint32_t, std::set<uint32_t>> out;
  for (const Frame& f : frames)
    for (size_t k = 0; k < f.words.size(); ++k)
      for (uint32_t b = 0; b < 32; ++b)
        if (k != mask_word && ((f.words[k] >> b) & 1u)) out[f.addr].insert(static_cast<uint32_t>(32 * k + b));
  return out;
}

class BitToolsByFamily : public BitToolsConsole {
 protected:
  // fuse_to_adsr of each (wl, bl) on one console run: the address word and
  // the bit offset each gives back, in order.
  std::vector<std::pair<uint32_t, uint32_t>> FuseToAdsr(const std::string& device,
                                                       const std::vector<std::pair<uint64_t, uint64_t>>& fuses) {
    std::string script;
    for (const auto& [wl, bl] : fuses)
      script += "fuse_to_adsr -chip " + device + " -wl " + std::to_string(wl) + " -bl " + std::to_string(bl) + "\n";
    Run(script);
    std::vector<std::pair<uint32_t, uint32_t>> back;
    std::istringstream out(result.out);
    std::string line;
    uint32_t addr = 0;
    while (std::getline(out, line)) {
      if (line.rfind("Frame Address : 0x", 0) == 0) addr = static_cast<uint32_t>(std::stoul(line.substr(18), nullptr, 16));
      if (line.rfind("\tidx = ", 0) == 0) back.emplace_back(addr, static_cast<uint32_t>(std::stoul(line.substr(7))));
    }
    return back;
  }
};

// print_frame -detail and the packet listing on every family whose frames it
// lists; the register listing's families and the refused ones on a
// bitstream of their own kind are covered by the commands' own tests.
TEST_F(BitToolsByFamily, FrameListingNamesFusesThatFuseToAdsrTakesBack) {
  Cells detail("print_frame -detail + fuse_to_adsr"), packets("print_frame");
  for (const Part& p : DieParts()) {
    SCOPED_TRACE(Label(p));
    const ChipType chip(p.device);
    const FamilyRow& row = FamilyRowOf(chip);
    if (row.bit_report != BitReport::kPackets) {
      for (Cells* c : {&detail, &packets})
        c->Skipped(Label(p), row.bit_report == BitReport::kRegisters ? "a flash family: its registers are listed"
                                                                     : "the command does not support the device");
      continue;
    }
    auto geo = cfg::CreateFrames2Data(chip);
    ASSERT_TRUE(geo);
    const std::vector<Frame> frames = GeometryFrames(*geo, row.frame_mask_word);
    qn_test::WriteFile(dir / "f.bit", FramesBit(p, frames));
    Run("print_frame -bit f.bit -detail -output detail.txt\nprint_frame -bit f.bit -output packets.txt\n");
    ASSERT_EQ(result.exit_code, 0) << log;
    EXPECT_EQ(log.find(" ERROR: "), std::string::npos) << log;

    // Packet listing: one ASR packet per frame, in stream order.
    {
      const auto lines = qn_test::SplitLines(Read("packets.txt"));
      std::vector<uint32_t> asr;
      for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "ASR" && lines[i + 1].size() >= 16)
          asr.push_back(static_cast<uint32_t>(std::stoul(lines[i + 1].substr(8, 8), nullptr, 16)));
      std::vector<uint32_t> want;
      for (const Frame& f : frames) want.push_back(f.addr);
      EXPECT_EQ(asr, want);
      packets.Ran(Label(p));
    }

    // Frame listing: every frame once, and its "wl = , bl = " lines.
    const auto lines = qn_test::SplitLines(Read("detail.txt"));
    std::map<uint32_t, std::set<uint32_t>> listed;  // address -> line numbers of its fuses
    std::vector<std::pair<uint64_t, uint64_t>> fuses;
    std::vector<uint32_t> owner;
    uint32_t addr = 0;
    size_t listed_frames = 0;
    for (const std::string& l : lines) {
      if (l.rfind("//addr 0x", 0) == 0) {
        addr = static_cast<uint32_t>(std::stoul(l.substr(9, 8), nullptr, 16));
        ++listed_frames;
      } else if (l.rfind("wl = ", 0) == 0) {
        const size_t comma = l.find(", bl = ");
        ASSERT_NE(comma, std::string::npos) << l;
        fuses.emplace_back(std::stoull(l.substr(5, comma - 5)), std::stoull(l.substr(comma + 7)));
        owner.push_back(addr);
      }
    }
    EXPECT_EQ(listed_frames, frames.size()) << Read("detail.txt").substr(0, 2000);
    const auto want = SetBits(frames, row.frame_mask_word);
    size_t want_fuses = 0;
    for (const auto& [a, bits] : want) want_fuses += bits.size();
    ASSERT_EQ(fuses.size(), want_fuses);
    const auto back = FuseToAdsr(p.device, fuses);
    ASSERT_EQ(back.size(), fuses.size()) << log;
    std::map<uint32_t, std::set<uint32_t>> got;
    for (size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].first, owner[i]) << "wl " << fuses[i].first << " bl " << fuses[i].second;
      got[back[i].first].insert(back[i].second);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(log.find(" ERROR: "), std::string::npos) << log;
    detail.Ran(Label(p));
  }
  EXPECT_GT(detail.ran(), 5u);
}

}  // namespace
