// Frame verify of the older families: one compared read-back scan per
// configuration frame under the family's and the mask file's don't-care bits.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "config/frame/frame_geometry.h"
#include "config/svfgen/svf_file_gen.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "Read back frame";

// .bmk: text header up to the first empty line, white space, then records
// of a 16-bit bit count and count/8 bytes; 0x2537 or the end stops.
bool ReadBmk(const std::string& file, std::vector<std::string>& rows) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    const std::string line = TrimText(std::string_view(all).substr(pos, end - pos));
    rows.push_back(line);
    pos = end < all.size() ? end + 1 : end;
    if (line.empty()) break;
  }
  while (pos < all.size() && IsTrimSpace(all[pos])) ++pos;
  while (pos + 2 <= all.size()) {
    const uint32_t n = (uint32_t(uint8_t(all[pos])) << 8) | uint8_t(all[pos + 1]);
    pos += 2;
    if (n == 0x2537) break;
    std::string bits;
    for (size_t k = 0; k < n / 8 && pos < all.size(); ++k, ++pos)
      for (int b = 7; b >= 0; --b) bits += (uint8_t(all[pos]) >> b) & 1 ? '1' : '0';
    rows.push_back(std::move(bits));
  }
  return true;
}

bool ReadBma(const std::string& file, std::vector<std::string>& rows) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find('#') == std::string::npos) break;
    rows.push_back(line);
  }
  return true;
}

bool IsPassedRegisterCode(const std::string& c) {
  static const std::set<std::string> kCodes = {
      "1110000", "1110001", "1000010", "1000011", "1011111", "1001011", "1001100", "1001101", "1001110",
      "1001111", "1100000", "1010000", "1010001", "1010010", "1010011", "1010100", "1010101", "1010110",
      "1011110", "1011000", "1011001", "1011010", "1011011", "1011100", "1011101"};
  return kCodes.count(c) != 0;
}

// The row as text, or only its head for a long packed row (a frame, which
// needs no more to be told apart); `Cut` gives its first characters.
struct RowView {
  const BitLine* packed = nullptr;  // a long packed row
  std::string text;
  std::string Cut(size_t n) const { return packed ? packed->Substr(0, n) : text.substr(0, n); }
};
RowView ViewOf(const BitLine& l) {
  if (l.IsPacked() && l.size() > 256) return {&l, l.Substr(0, 64)};
  return {nullptr, l.IsPacked() ? l.Text() : l.text()};
}
RowView ViewOf(const std::string& s) { return {nullptr, s}; }

// The frames of rows in order: `take(view)` for each (cut its first
// `bits` characters).
template <typename Rows, typename Take>
void WalkFrames(const ChipType& chip, const Rows& rows, Take&& take) {
  static const std::string kDummy(128, '1');
  static const std::string kSync = "11001100010101011010101000110011";
  static const std::string kEnd(120, '0');
  std::string pad;
  for (int i = 0; i < 16; ++i) pad += "11101110";
  const FamilyRow& family = FamilyRowOf(chip);
  bool in_frames = false;
  for (const auto& raw : rows) {
    RowView view = ViewOf(raw);
    std::string& r = view.text;
    const size_t hash = view.packed ? std::string::npos : r.find('#');
    if (hash != std::string::npos) r = TrimText(std::string_view(r).substr(0, hash));
    if (r.empty() || r == kDummy || r == pad || r == kSync || (family.lone_pad_row && r == "11101110")) continue;
    if (r == kEnd) {
      in_frames = false;
      continue;
    }
    const std::string code = r.size() >= 8 ? r.substr(1, 7) : std::string();
    const std::string field = r.size() >= 32 ? r.substr(12, 20) : std::string();
    if (!in_frames && IsPassedRegisterCode(code)) continue;
    // Inside the frame data a row's leading bits are frame content, not a
    // command: a frame that happens to begin like a code is still a frame
    // (skipping it would pair every later frame with the wrong expected
    // data).  Only the embedded-RAM command ends the frame data early.
    if (!in_frames && (code == "1111111" || code == "1110111")) continue;
    if (code == "1101101") {
      in_frames = false;
      continue;
    }
    if (code == "1101100") {
      if (in_frames) {
        take(view);
      } else if (!family.frame_start_field || field == "00000000010011101011") {
        in_frames = true;
      }
      continue;
    }
    if (in_frames) take(view);
  }
}

// The frames' first `bits` characters as text.
template <typename Rows>
std::vector<std::string> FrameTexts(const ChipType& chip, const Rows& rows, uint32_t bits) {
  std::vector<std::string> frames;
  WalkFrames(chip, rows, [&](const RowView& v) { frames.push_back(v.Cut(bits)); });
  return frames;
}

// The frames' first `bits` bits as rows (a packed frame shares its bytes).
std::vector<BitLine> FrameRows(const ChipType& chip, const BitLines& rows, uint32_t bits) {
  std::vector<BitLine> frames;
  WalkFrames(chip, rows, [&](const RowView& v) {
    frames.push_back(v.packed ? v.packed->Sub(0, bits) : BitLine(v.text.substr(0, bits)));
  });
  return frames;
}

// Characters from..to of frame `f` become 'X' when the frame's index is one
// of `which`.
void SetX(size_t index, std::string& f, std::initializer_list<int> which, int from, int to) {
  bool hit = false;
  for (int i : which) hit = hit || static_cast<size_t>(i) == index;
  if (!hit) return;
  for (int b = from; b <= to && static_cast<size_t>(b) < f.size(); ++b) f[static_cast<size_t>(b)] = 'X';
}

// The family's don't-care bits of frame `index`.
void FamilyDontCare(const ChipType& chip, uint32_t bits, size_t index, std::string& f) {
  const ReadbackDontCare table = FamilyRowOf(chip).readback_dont_care;
  if (table == ReadbackDontCare::kKv4030) {
    SetX(index, f, {0, 1, 2, 212, 213, 396, 397, 398, 399, 400, 672, 673, 918, 919, 1195, 1196, 1197}, 4, 9);
    SetX(index, f, {0, 1, 2, 212, 213, 396, 397, 398, 399, 400, 672, 673, 918, 919, 1195, 1196, 1197}, 2610, 2615);
    SetX(index, f, {212, 213}, 10, 225);
    SetX(index, f, {672, 673}, 118, 387);
    SetX(index, f, {918, 919}, 10, 873);
    SetX(index, f, {212, 213, 918, 919}, 2502, 2609);
    SetX(index, f, {672, 673}, 2502, 2555);
  } else if (table == ReadbackDontCare::kTr8) {
    SetX(index, f, {0, 1, 2, 274, 275, 520, 521, 766, 767, 1043, 1044, 1045}, 0, 5);
    SetX(index, f, {0, 1, 2, 274, 275, 520, 521, 766, 767, 1043, 1044, 1045}, 2282, 2287);
    SetX(index, f, {274, 275}, 6, 167);
    SetX(index, f, {520, 521}, 114, 1031);
    SetX(index, f, {520, 521}, 1148, 2227);
    SetX(index, f, {766, 767}, 6, 653);
  } else if (bits == 2288 || bits == 1648) {
    const int head = bits == 2288 ? 5 : 13;
    for (int b = 0; b <= head && static_cast<size_t>(b) < f.size(); ++b) f[static_cast<size_t>(b)] = 'X';
    for (size_t b = bits - 6; b < bits && b < f.size(); ++b) f[b] = 'X';
  }
}

// True when FamilyDontCare can change a frame of the family.
bool FamilyHasDontCare(const ChipType& chip, uint32_t bits) {
  return FamilyRowOf(chip).readback_dont_care != ReadbackDontCare::kByBits || bits == 2288 || bits == 1648;
}

}  // namespace

bool GenReadBackFrameSvf(const ChipType& chip, const BitLines& rows, const std::string& mask_file, SvfLineList& svf,
                         int32_t devices, bool eram) {
  uint32_t count = 0, bits = 0;
  if (!GetFrameGeometry(chip, count, bits, kTag)) return false;
  std::vector<std::string> mask_rows;
  if (!mask_file.empty()) {
    bool opened = true;
    if (EndsWithNoCase(mask_file, ".bmk"))
      opened = ReadBmk(mask_file, mask_rows);
    else if (EndsWithNoCase(mask_file, ".bma"))
      opened = ReadBma(mask_file, mask_rows);
    if (!opened) ReportMessage(MSG_PRG, 5006, mask_file.c_str());
  }
  // Each frame's text is made when its line is written, so the stream is
  // never held as text.
  const std::vector<BitLine> expected = FrameRows(chip, rows, bits);
  const std::vector<std::string> masks = FrameTexts(chip, mask_rows, bits);
  const FamilyRow& family = FamilyRowOf(chip);
  const int wait = family.frame_scan_wait;
  const size_t digits = (bits + 3) / 4;
  const std::string head = "SDR " + std::to_string(bits) + " TDI (" + std::string(digits, '0') + ") TDO (";
  const std::string wait_line = RuntestLine(wait);
  std::string e, m;
  // Frames with nothing to leave out are compared whole: their TDO digits
  // come straight from the packed bytes, their mask is all ones.
  const bool plain = masks.empty() && !FamilyHasDontCare(chip, bits);
  const std::string all_ones = ReversedHex(std::string(bits, '1'));
  // The frame's expected text is turned into its compare text in place, and
  // both hex fields are written straight into the line.
  auto frame_line = [&](size_t i) {
    if (plain && expected[i].IsPacked() && expected[i].size() == bits) {
      BitConcat frame;
      frame.Add(expected[i]);
      std::string line;
      line.reserve(head.size() + 2 * all_ones.size() + 16);
      line.append(head);
      AppendReversedHex(frame, line);
      line.append(") MASK (").append(all_ones).append(") ;");
      svf.push_back(std::move(line));
      svf.push_back(wait_line);
      return true;
    }
    e.clear();
    expected[i].AppendTo(e, 0, expected[i].size());
    FamilyDontCare(chip, bits, i, e);
    const size_t n = e.size();
    m.assign(n, '1');
    if (i < masks.size() && masks[i].size() == n)
      for (size_t k = 0; k < n; ++k)
        if (masks[i][k] == '1') e[k] = 'X';
    for (const char x : {'X', 'x'})
      for (char* p = e.data(); (p = static_cast<char*>(std::memchr(p, x, e.data() + n - p))) != nullptr; ++p) {
        m[static_cast<size_t>(p - e.data())] = '0';
        *p = '0';
      }
    const size_t hex = (n + 3) / 4;
    std::string line;
    line.reserve(head.size() + 2 * hex + 16);
    line.append(head);
    const size_t tdo_at = line.size();
    line.resize(tdo_at + hex);
    if (!ReversedBitTextToHex(e.data(), n, line.data() + tdo_at)) return false;
    line.append(") MASK (");
    const size_t mask_at = line.size();
    line.resize(mask_at + hex);
    ReversedBitTextToHex(m.data(), n, line.data() + mask_at);
    if (bits == 1648 && hex >= 2) {
      line[mask_at] = '0';
      line[mask_at + 1] = '3';
    }
    line.append(") ;");
    svf.push_back(std::move(line));
    svf.push_back(wait_line);
    return true;
  };
  if (family.readback_mfg_split) {
    size_t i = 0;
    for (; i < expected.size() && i <= 397; ++i)
      if (!frame_line(i)) return false;
    std::string mfg;
    cfg::ConfigReg* reg = GetKv4030ConfigReg(chip);
    if (!reg || !reg->GetRegValue(cfg::REG_MFG, mfg) || mfg.size() != 64) {
      ReportMessage(MSG_PRG, 8000, "mfg_val.size() == 64");
      return false;
    }
    mfg[33] = '1';
    svf.push_back("SIR 8 TDI (80) ;");
    svf.push_back(RuntestLine(15));
    svf.push_back("SDR 64 TDI (" + BinStrToHexStr(mfg) + ") ;");
    svf.push_back(RuntestLine(200));
    svf.push_back("SIR 8 TDI (35) ;");
    svf.push_back(RuntestLine(15));
    svf.push_back("SIR 8 TDI (3A) ;");
    svf.push_back(RuntestLine(15));
    svf.push_back("SDR " + std::to_string(399 - devices) + " TDI (" +
                  std::string(static_cast<size_t>((402 - devices) / 4), '0') + ") ;");
    svf.push_back(RuntestLine(15));
    svf.push_back("SIR 8 TDI (38) ;");
    svf.push_back(RuntestLine(wait));
    for (; i < expected.size(); ++i)
      if (!frame_line(i)) return false;
  } else {
    for (size_t i = 0; i < expected.size(); ++i)
      if (!frame_line(i)) {
        ReportMessage(MSG_PRG, 8000, "invalid bitset char");
        return false;
      }
  }
  if (devices == 1) {
    PartialBitContent pc;
    if (!GetPartialBitContent(chip, rows, pc, FrameKeep::kNone)) return false;
    if (!pc.emb_vec.empty() && eram) {
      for (const auto& [w, v] : pc.emb_vec) {
        if (family.eram_check_skips_100 && (w == "00100000000" || w == "00100000001")) continue;
        if (!family.eram_check_skips_100 && w == "00100000010") continue;
        svf.push_back("SIR 8 TDI (43) ;");
        svf.push_back(RuntestLine(15));
        svf.emplace_back("// TCK REVERT : ON");
        svf.push_back("SDR 12 TDI (" + ReversedHex(w + "0") + ") ;");
        svf.emplace_back("// TCK REVERT : OFF");
        svf.push_back(RuntestLine(15));
        svf.push_back("SIR 8 TDI (41) ;");
        svf.push_back(RuntestLine(15));
        const size_t L = v.size();
        svf.push_back("SDR " + std::to_string(L) + " TDI (" + std::string(L / 4, '0') + ") TDO (" + ReversedHex(v) +
                      ") MASK (" + std::string(L / 4, 'F') + ") ;");
      }
    }
  }
  return true;
}
