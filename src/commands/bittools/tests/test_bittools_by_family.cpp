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

// The frames, each after its ASR packet; `smfw`: an SMFW packet closes the
// frame data.
std::string FramesBit(const Part& p, const std::vector<Frame>& frames, bool smfw = false) {
  bitw::WordStream s;
  s.Fill(2).Sync().Noop();
  for (const Frame& f : frames) s.Asr(f.addr).Frames({f.words});
  if (smfw) s.Smfw();
  s.Cmd(5).Noop();
  std::vector<std::string> header;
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


// bit_convert -mc and -fuse on every die: where the die has a frame map,
// the mc numbers are the '1's of the fuse map, the set bits of the frames
// (the mask word's from bit 13 on), each taken back to its frame and bit
// by fuse_to_adsr; where it has none, the command's refusal and no file.
TEST_F(BitToolsByFamily, McNumbersAreTheFuseMapsOnesAndTheFramesBits) {
  Cells mc("bit_convert -mc"), fuse("bit_convert -fuse");
  for (const Part& p : DieParts()) {
    SCOPED_TRACE(Label(p));
    const ChipType chip(p.device);
    const FamilyRow& row = FamilyRowOf(chip);
    if (row.mc_map == FuseMap::kTr8 || row.fuse_map == FuseMap::kTr8) {
      for (Cells* c : {&mc, &fuse}) c->Skipped(Label(p), "the TR8 map is read from record rows (its own tests)");
      continue;
    }
    auto geo = cfg::CreateFrames2Data(chip);
    std::vector<Frame> frames;
    if (geo) frames = GeometryFrames(*geo, row.frame_mask_word);
    else frames.push_back({0, std::vector<uint32_t>(81, 1)});
    for (const char* name : {"f.bit", "f.mc", "f.fuse"}) fs::remove(dir / name);
    qn_test::WriteFile(dir / "f.bit", FramesBit(p, frames));
    Run("bit_convert -bit f.bit -mc\nbit_convert -bit f.bit -fuse\n");
    if (row.mc_map != FuseMap::kFrames) {
      EXPECT_TRUE(LogHas("PRG-8000 ERROR: mc optin only support nw2a400, kv8000 device")) << log;
      EXPECT_FALSE(fs::exists(dir / "f.mc"));
      mc.Ran(Label(p) + " (refused)");
    }
    if (row.fuse_map != FuseMap::kFrames) {
      EXPECT_TRUE(LogHas(row.fuse_map == FuseMap::kNw2None
                             ? "PRG-8000 ERROR: mc optin only support nw2a400, kv8000 device"
                             : "PRG-8000 ERROR: Current device: " + p.device + " has no fuse map"))
          << log;
      EXPECT_FALSE(fs::exists(dir / "f.fuse"));
      fuse.Ran(Label(p) + " (refused)");
      continue;
    }
    ASSERT_TRUE(geo);
    // The fuse map: one line per word line of R x F characters.
    const std::string text = Read("f.fuse");
    const size_t width = static_cast<size_t>(geo->Rows()) * geo->FrameBits();
    std::vector<uint64_t> ones;
    size_t lines = 0, pos = 0;
    while (pos < text.size()) {
      const size_t nl = text.find('\n', pos);
      ASSERT_NE(nl, std::string::npos);
      ASSERT_EQ(nl - pos, width) << "line " << lines;
      for (size_t i = pos; i < nl; ++i)
        if (text[i] == '1') ones.push_back(lines * width + (i - pos));
      ++lines;
      pos = nl + 1;
    }
    EXPECT_GT(lines, 0u);
    // The frames' set bits, the mask word's from bit 13 on.
    size_t want = 0;
    for (const Frame& f : frames)
      for (size_t k = 0; k < f.words.size(); ++k)
        want += static_cast<size_t>(__builtin_popcount(k == row.frame_mask_word ? f.words[k] & ~0x1FFFu : f.words[k]));
    EXPECT_EQ(ones.size(), want);
    if (row.mc_map == FuseMap::kFrames) {
      std::vector<uint64_t> numbers;
      const std::string m = Read("f.mc");
      uint64_t v = 0;
      bool in = false;
      for (size_t i = 0; i < m.size() && m.compare(i, 3, "pll") != 0; ++i) {
        if (m[i] >= '0' && m[i] <= '9') {
          v = v * 10 + static_cast<uint64_t>(m[i] - '0');
          in = true;
        } else if (in) {
          numbers.push_back(v);
          v = 0;
          in = false;
        }
      }
      EXPECT_EQ(numbers, ones);
      mc.Ran(Label(p));
    }
    std::vector<std::pair<uint64_t, uint64_t>> fuses;
    for (uint64_t o : ones) fuses.emplace_back(o / width, o % width);
    const auto back = FuseToAdsr(p.device, fuses);
    ASSERT_EQ(back.size(), fuses.size()) << log;
    for (size_t i = 0; i < back.size(); ++i) {
      const auto f = std::find_if(frames.begin(), frames.end(), [&](const Frame& x) { return x.addr == back[i].first; });
      ASSERT_NE(f, frames.end()) << std::hex << back[i].first;
      EXPECT_TRUE((f->words[back[i].second / 32] >> (back[i].second % 32)) & 1u) << back[i].second;
    }
    EXPECT_EQ(log.find(" ERROR: "), std::string::npos) << log;
    fuse.Ran(Label(p));
  }
  EXPECT_GE(fuse.ran(), 3u);
}

// get_bit_info's read-back placement on every frame die: a compared line
// of the read-back bit_to_vec writes for the bitstream is placed in a frame
// that the bitstream writes; a line past the read-back is reported and
// fails the command, the placed line still in the report.
TEST_F(BitToolsByFamily, GetBitInfoPlacesReadBackLinesAndFailsOnOnesItCannot) {
  Cells cells("bit_to_vec -m x_rdbk + get_bit_info -bit -error");
  for (const Part& p : DieParts()) {
    SCOPED_TRACE(Label(p));
    const ChipType chip(p.device);
    const FamilyRow& row = FamilyRowOf(chip);
    if (row.bit_report != BitReport::kPackets || !(chip.is_nw2_group || chip.is_kv7000 || chip.is_mz6)) {
      cells.Skipped(Label(p), "not of the frame class: its lines are placed in the fuse matrix");
      continue;
    }
    auto geo = cfg::CreateFrames2Data(chip);
    ASSERT_TRUE(geo);
    const std::vector<Frame> frames = GeometryFrames(*geo, row.frame_mask_word);
    qn_test::WriteFile(dir / "f.bit", FramesBit(p, frames));
    fs::remove(dir / "f_wlbl.txt");
    Run("puts rc=[catch {bit_to_vec -m x_rdbk -bit f.bit -vec r.vec}]\n");
    ASSERT_NE(result.out.find("rc=0"), std::string::npos) << log;
    // The 100th compared line.
    const auto vec = qn_test::SplitLines(Read("r.vec"));
    size_t pick = 0, seen = 0;
    for (size_t i = 0; i < vec.size() && pick == 0; ++i)
      if (vec[i].size() >= 4 && (vec[i][3] == 'H' || vec[i][3] == 'L') && ++seen == 100) pick = i + 1;
    ASSERT_NE(pick, 0u);
    const std::string line = std::to_string(pick);
    Run("puts rc=[catch {get_bit_info -bit f.bit -error {" + line + "} -save_log}]\n"
        "file rename -force f_wlbl.txt one_wlbl.txt\n"
        "puts rc=[catch {get_bit_info -bit f.bit -error {" + line + " 99999999} -save_log}]\n");
    const auto rc = qn_test::SplitLines(result.out);
    std::vector<std::string> rcs;
    for (const auto& l : rc)
      if (l.rfind("rc=", 0) == 0) rcs.push_back(l);
    EXPECT_EQ(rcs, (std::vector<std::string>{"rc=0", "rc=1"})) << log;
    const auto one = qn_test::SplitLines(Read("one_wlbl.txt"));
    ASSERT_EQ(one.size(), 1u) << log;
    EXPECT_EQ(one[0].rfind("error line " + line + " : ", 0), 0u) << one[0];
    // The frame it names is one the bitstream writes.
    uint32_t addr = 0;
    const size_t hex = one[0].find("addr = "), dec = one[0].find("address = ");
    if (hex != std::string::npos) addr = static_cast<uint32_t>(std::stoul(one[0].substr(hex + 7, 8), nullptr, 16));
    else if (dec != std::string::npos) addr = static_cast<uint32_t>(std::stoul(one[0].substr(dec + 10)));
    else ADD_FAILURE() << one[0];
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const Frame& f) { return f.addr == addr; }))
        << one[0];
    EXPECT_EQ(qn_test::SplitLines(Read("f_wlbl.txt")), one);
    EXPECT_NE(log.find("PRG-8000 ERROR: error line 99999999 is greater than the vector size"), std::string::npos) << log;
    cells.Ran(Label(p));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// gen_partial_bit on every die it takes: the part cut for a row holds
// that row's frames and no others, as print_frame -detail lists them.
TEST_F(BitToolsByFamily, PartialBitOfARowHoldsThatRowsFrames) {
  Cells cells("gen_partial_bit -g {row} + print_frame -detail");
  for (const Part& p : DieParts()) {
    SCOPED_TRACE(Label(p));
    const ChipType chip(p.device);
    const FamilyRow& row = FamilyRowOf(chip);
    auto geo = row.bit_report == BitReport::kPackets ? cfg::CreateFrames2Data(chip) : nullptr;
    if (!geo) {
      cells.Skipped(Label(p), "the command takes NW2, KV7000, KV9000 and KV9100 bitstreams only");
      continue;
    }
    const std::vector<Frame> frames = GeometryFrames(*geo, row.frame_mask_word);
    qn_test::WriteFile(dir / "f.bit", FramesBit(p, frames, true));
    const uint32_t r = geo->Rows() - 1;
    for (const char* name : {"f_partial.bit", "part.txt", "full.txt"}) fs::remove(dir / name);
    Run("puts rc=[catch {gen_partial_bit -bit f.bit -g {" + std::to_string(r) + "}}]\n"
        "puts rc=[catch {print_frame -bit f_partial.bit -detail -output part.txt}]\n"
        "puts rc=[catch {print_frame -bit f.bit -detail -output full.txt}]\n");
    EXPECT_EQ(result.out.find("rc=1"), std::string::npos) << log;
    // The frames listed for the row in the whole stream, and in the part.
    const auto listed = [&](const std::string& name, bool only_row) {
      std::set<uint32_t> out;
      for (const std::string& l : qn_test::SplitLines(Read(name))) {
        if (l.rfind("//addr 0x", 0) != 0) continue;
        const uint32_t a = static_cast<uint32_t>(std::stoul(l.substr(9, 8), nullptr, 16));
        if (!only_row || static_cast<uint32_t>(cfg::FrameAddress::Decode(a, geo->Layout()).row) == r) out.insert(a);
      }
      return out;
    };
    const std::set<uint32_t> want = listed("full.txt", true), got = listed("part.txt", false);
    size_t written = 0;
    for (const Frame& f : frames)
      written += static_cast<uint32_t>(cfg::FrameAddress::Decode(f.addr, geo->Layout()).row) == r;
    EXPECT_GE(want.size(), written);
    EXPECT_EQ(got, want) << log;
    cells.Ran(Label(p));
  }
  EXPECT_GT(cells.ran(), 5u);
}

// The three fuse conversion commands on every die: for the first and last
// frame of every (row, sector), adsr_to_fuse of the address's parts and
// frameaddr_to_fuse of its word give the same word line and bit line, and
// fuse_to_adsr takes them back to the address and the bit; a die without a
// frame geometry is refused with the geometry's message.
TEST_F(BitToolsByFamily, FuseConversionsAgreeAndRoundTripOnEveryDie) {
  Cells cells("adsr_to_fuse + frameaddr_to_fuse + fuse_to_adsr");
  for (const Part& p : DieParts()) {
    SCOPED_TRACE(Label(p));
    const ChipType chip(p.device);
    auto geo = cfg::CreateFrames2Data(chip);
    if (!geo) {
      Run("puts rc=[catch {adsr_to_fuse 0 0 0 0 0 -chip " + p.device + "}]\n"
          "puts rc=[catch {frameaddr_to_fuse 0 0 0 -chip " + p.device + "}]\n"
          "puts rc=[catch {fuse_to_adsr -chip " + p.device + " -wl 0 -bl 0}]\n");
      EXPECT_EQ(Count("PRG-8000 ERROR: Unsupport chip name " + p.device), 3) << log;
      EXPECT_EQ(result.out.find("rc=0"), std::string::npos) << result.out;
      cells.Ran(Label(p) + " (refused)");
      continue;
    }
    const std::vector<Frame> frames = GeometryFrames(*geo, FamilyRowOf(chip).frame_mask_word);
    const uint32_t fid = geo->FrameBits() - 1 - 37;  // word (fid / 32), bit (fid % 32)
    std::string script;
    for (const Frame& f : frames) {
      const cfg::FrameAddress a = cfg::FrameAddress::Decode(f.addr, geo->Layout());
      // KV7000: the first two values are the type and the row.
      const int first = geo->Layout() == 1 ? a.type : a.row, second = geo->Layout() == 1 ? a.row : a.sector;
      script += "adsr_to_fuse " + std::to_string(first) + " " + std::to_string(second) + " " +
                std::to_string(a.column) + " " + std::to_string(a.minor) + " " + std::to_string(fid) + " -chip " +
                p.device + "\n";
      script += "frameaddr_to_fuse " + std::to_string(f.addr) + " " + std::to_string(fid / 32) + " " +
                std::to_string(fid % 32) + " -chip " + p.device + "\n";
    }
    Run(script);
    ASSERT_EQ(log.find(" ERROR: "), std::string::npos) << log;
    std::vector<std::pair<uint64_t, uint64_t>> fuses;
    std::istringstream out(result.out);
    std::string line;
    uint64_t wl = 0;
    while (std::getline(out, line)) {
      if (line.rfind("wl = ", 0) == 0) wl = std::stoull(line.substr(5));
      if (line.rfind("bl = ", 0) == 0) fuses.emplace_back(wl, std::stoull(line.substr(5)));
    }
    ASSERT_EQ(fuses.size(), 2 * frames.size()) << result.out.substr(0, 2000);
    std::vector<std::pair<uint64_t, uint64_t>> once;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(fuses[2 * i], fuses[2 * i + 1]) << "frame 0x" << std::hex << frames[i].addr;
      once.push_back(fuses[2 * i]);
    }
    const auto back = FuseToAdsr(p.device, once);
    ASSERT_EQ(back.size(), frames.size()) << log;
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_EQ(back[i], std::make_pair(frames[i].addr, fid)) << "frame 0x" << std::hex << frames[i].addr;
    EXPECT_EQ(log.find(" ERROR: "), std::string::npos) << log;
    cells.Ran(Label(p));
  }
  EXPECT_GT(cells.ran(), 15u);
}

// bit_convert -compress on every die: a die that takes it counts every
// frame of its stream (none blank here) and writes the packet record; the
// others are refused.
TEST_F(BitToolsByFamily, CompressCountsEveryFrameOfTheDie) {
  Cells cells("bit_convert -compress");
  for (const Part& p : DieParts()) {
    SCOPED_TRACE(Label(p));
    const ChipType chip(p.device);
    const FamilyRow& row = FamilyRowOf(chip);
    auto geo = row.bit_report == BitReport::kPackets ? cfg::CreateFrames2Data(chip) : nullptr;
    std::vector<Frame> frames;
    if (geo) frames = GeometryFrames(*geo, row.frame_mask_word);
    else frames.push_back({0, std::vector<uint32_t>(81, 1)});
    qn_test::WriteFile(dir / "f.bit", FramesBit(p, frames));
    fs::remove(dir / "record.txt");
    Run("puts rc=[catch {bit_convert -bit f.bit -compress}]\n");
    if (!row.compressible) {
      EXPECT_TRUE(LogHas("PRG-8000 ERROR: Compress cannot support current device")) << log;
      EXPECT_NE(result.out.find("rc=1"), std::string::npos);
      EXPECT_FALSE(fs::exists(dir / "record.txt"));
      cells.Ran(Label(p) + " (refused)");
      continue;
    }
    const std::string n = std::to_string(frames.size());
    EXPECT_TRUE(LogHas("PRG-1501 : Bit compressed, frame number changed from " + n + " to " + n + ", ratio 0.00%"))
        << log;
    EXPECT_NE(result.out.find("rc=0"), std::string::npos) << log;
    const auto record = qn_test::SplitLines(Read("record.txt"));
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0], "Header");
    EXPECT_EQ(static_cast<size_t>(std::count(record.begin(), record.end(), "ASR")), frames.size());
    cells.Ran(Label(p));
  }
  EXPECT_GT(cells.ran(), 15u);
}

}  // namespace
