/*
 * Turns failing tester positions into device coordinates in two independent ways. For vector
 * files, the replay feeds each shift to a Locator, which walks the sorted failing lines alongside
 * the shifts and decodes the TDI text of two shifts earlier as the address of the failing read.
 * For PCM logs, the vector words are indexed once, then each failing cycle looks up the nearest
 * frame address before it and works out its bit offset in the read. Findings go out as they are
 * made, so a run that ends with 1 may already have reported some.
 */
#include "commands/analysis/failing_locations.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "bits/bit_text.h"
#include "commands/analysis/vec_replay.h"
#include "config/frame/frame_address.h"
#include "config/frame/frames2data.h"
#include "config/svf/vec_svf.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace analysis {

namespace {

void Info(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }
void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Puts the last character shifted first, so that shifted text can be read as a number with its
// highest bit in front.
std::string Reversed(std::string_view t) { return std::string(t.rbegin(), t.rend()); }

// '0'/'1' text (at most 32 characters) to a value; false on other characters.
bool BinaryValue(std::string_view bits, uint32_t& value) {
  if (bits.empty() || bits.size() > 32) return false;
  value = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') return false;
    // The first character is the highest bit: "101" gives 1, 2, then 5. The 32-character limit
    // keeps bits from being shifted out of the value.
    value = (value << 1) | static_cast<uint32_t>(c - '0');
  }
  return true;
}

// Keeps the low ten bits, highest first: 5 becomes "0000000101".
std::string TenBits(uint32_t v) {
  std::string s(10, '0');
  for (int i = 0; i < 10; ++i) s[9 - i] = ((v >> i) & 1u) ? '1' : '0';
  return s;
}

char Flipped(char c) { return c == 'H' ? 'L' : 'H'; }

// Matches failing lines to shifts in one forward pass, so the lines must arrive ascending and
// without duplicates. The chip and both maps are held by reference and the frames by pointer; they
// must outlive the replay. After the first Stop nothing more is placed.
class Locator : public cfg::VecShiftSink {
 public:
  Locator(std::vector<int32_t> lines, const cfg::Frames2Data* frames, const ChipType& chip,
          const std::map<int, std::string>& locations, const std::map<uint32_t, std::string>& names)
      : lines_(std::move(lines)), frames_(frames), chip_(chip), locations_(locations), names_(names) {}

  void OnShift(const cfg::StreamShift& s) override {
    if (stopped_) return;
    if (s.lines.count > 0) {
      // Line numbers may run up or down within a shift, so both ends are compared. Failing lines
      // below the range were passed by every shift so far and are reported as not held; those
      // inside it are placed.
      const int first = std::min(s.lines.At(0), s.lines.Last());
      const int last = std::max(s.lines.At(0), s.lines.Last());
      while (next_ < lines_.size() && lines_[next_] < first) NotHeld(lines_[next_++]);
      while (!stopped_ && next_ < lines_.size() && lines_[next_] <= last) Place(lines_[next_++], s);
    }
    // The history moves on only after placing, so Place sees in older_ the TDI of two shifts back.
    // old_ has to be handed on before it is overwritten, and a shift without lines still counts.
    older_ = std::move(old_);
    old_ = s.tdi;
    ++index_;
  }
  // The lines after the last shift.
  void Finish() {
    while (!stopped_ && next_ < lines_.size()) NotHeld(lines_[next_++]);
  }
  bool Stopped() const { return stopped_; }

 private:
  void Stop(const std::string& text) {
    Error(text);
    stopped_ = true;
  }
  void NotHeld(int32_t line) {
    Info("error line " + std::to_string(line) + (frames_ ? " is not in Matrix Array or Eram" : " is not Eram"));
  }
  void Place(int32_t line, const cfg::StreamShift& s) {
    const std::string t = std::to_string(line);
    // index_ counts the shifts before this one, so the first two shifts have no address scan to
    // decode. The message counts scans from 1.
    if (index_ < 2) {
      Stop("error line " + t + " lies in scan " + std::to_string(index_ + 1) +
           " of the vector file, which has no address scan two places before it");
      return;
    }
    const size_t n = s.lines.Find(line);
    if (frames_) {
      PlaceNw(t, n, s);
    } else {
      PlaceOther(t, n, s);
    }
  }

  void PlaceNw(const std::string& t, size_t n, const cfg::StreamShift& s) {
    // The length of the address scan chooses the meaning: 23 or 25 bits address a frame, 14 or 96
    // an ERAM block, and any other length stops the analysis.
    const std::string a = TrimText(Reversed(older_));
    uint32_t b = 0;
    if (a.size() == 23 || a.size() == 25) {
      uint32_t word = 0;
      if (!BinaryValue(a, word)) {
        Stop("error line " + t + " : the frame address scan holds bits other than 0 and 1");
        return;
      }
      uint32_t wl = 0, bl = 0;
      frames_->FrameAddrToFuse(word, static_cast<uint32_t>(n), wl, bl);
      Info("error line " + t + " : wl = " + std::to_string(wl) + ", bl = " + std::to_string(bl));
      return;
    }
    if (a.size() == 14 || a.size() == 96) {
      // From a 96-bit scan only the first 32 characters of the reversed text form the block
      // number, which is as much as BinaryValue accepts.
      if (!BinaryValue(std::string_view(a).substr(0, a.size() == 14 ? 14 : 32), b)) {
        Stop("error line " + t + " : the ERAM address scan holds bits other than 0 and 1");
        return;
      }
    } else {
      Stop("Not support current device");
      return;
    }
    const auto name = names_.find(b);
    // A block without a name is no error; its address and data lines still follow.
    if (name != names_.end()) Info("error line " + t + " : Inst = " + name->second);
    const std::string d = Reversed(s.tdo);
    std::string x;
    size_t np = n;
    if (FamilyRowOf(chip_).eram_whole_read) {
      x = d;
    } else {
      // Only bits 9 to 13 of the block number decide the extra bit: 0x0C05 masks to 0x0C00 and
      // gives g = 1, while 0x0E00 gives 0.
      const size_t g = !FamilyRowOf(chip_).eram_guard_bit ? 0 : ((b & 0x3E00u) == 0x0C00u ? 1 : 0);
      const size_t cut = 38 + g;
      // Without this check the substr from cut would throw on a short read; a read of exactly cut
      // bits just has an empty tail.
      if (d.size() < cut) {
        Stop("error line " + t + " : the ERAM read of " + std::to_string(d.size()) + " bits is shorter than " +
             std::to_string(cut) + " bits");
        return;
      }
      // The 6 + g bits after the first 32 are dropped, then 20 bits of every 32 are kept. The
      // failing position follows both cuts: n = 70 with g = 0 gives m = 64, and np = 64 - 12 * 2 =
      // 40, the first bit of the third 20-bit word.
      const std::string y = d.substr(0, 32) + d.substr(cut);
      const size_t m = n <= 32 ? n : n - 6 - g;
      for (size_t at = 0; at < y.size(); at += 32) x += y.substr(at, 20);
      np = m - 12 * (m / 32);
    }
    Word(t, np, x, 20, "19:0");
  }

  void PlaceOther(const std::string& t, size_t n, const cfg::StreamShift& s) {
    const size_t want = static_cast<size_t>(FamilyRowOf(chip_).eram_key_bits);
    // Either sign of an ERAM read is enough: an address scan of the family's key length or a read
    // of 9216 bits.
    if (older_.size() != want && s.tdo.size() != 9216) {
      Stop("Not find eram error");
      return;
    }
    const std::string f = Reversed(s.tdo);
    const size_t w = n / 9;
    // Checked here as well as in Word, so that no location or WID line goes out for a bit that has
    // no whole word.
    if (9 * w + 9 > f.size()) {
      Stop("error line " + t + " : bit " + std::to_string(n) + " has no whole ERAM word in a read of " +
           std::to_string(f.size()) + " bits");
      return;
    }
    if (EramReportNamesLocations(chip_) && !locations_.empty()) {
      // Unlike the WID below, the key is read in shift order: the last character is dropped and at
      // most the first eleven are used. A key that is not binary or not in the map leaves the
      // location text empty, and the line is still reported.
      const std::string key_bits = older_.empty() ? std::string() : older_.substr(0, older_.size() - 1);
      uint32_t key = 0;
      std::string text;
      if (BinaryValue(std::string_view(key_bits).substr(0, 11), key)) {
        const auto it = locations_.find(static_cast<int>(key));
        if (it != locations_.end()) text = it->second;
      }
      Info("error line " + t + " : Location  = " + text);
    } else {
      Info("error line " + t + " : WID  = " + ToUpperText(BinStrToHexStr(Reversed(older_))));
    }
    Word(t, n, f, 9, "8:0");
  }

  // The ERAM word that holds bit `bit` of `data`, `width` bits a word.
  void Word(const std::string& t, size_t bit, const std::string& data, size_t width, const char* range) {
    const size_t w = bit / width;
    if (width * w + width > data.size()) {
      Stop("error line " + t + " : bit " + std::to_string(bit) + " has no whole ERAM word in a read of " +
           std::to_string(data.size()) + " bits");
      return;
    }
    // The word number is cut to ten bits, so word 1025 would print as address 1.
    const std::string addr = TenBits(static_cast<uint32_t>(w) & 0x3FFu);
    std::string expected = data.substr(width * w, width);
    // The tester names only the failing position, so the real word is the expected one with that
    // bit inverted. The flip must precede the reversal because the index counts from the
    // unreversed start: with nine-bit words, bit 21 is index 3 of word 2, printed fourth from the
    // right.
    std::string real = expected;
    real[bit % width] = Flipped(real[bit % width]);
    expected = Reversed(expected);
    real = Reversed(real);
    Info("error line " + t + " : address[9:0] = " + addr + " expected data[" + range + "] = " + expected);
    Info("error line " + t + " : address[9:0] = " + addr + "     real data[" + range + "] = " + real);
  }

  std::vector<int32_t> lines_;
  // Cursor into lines_; the entries before it have been handled.
  size_t next_ = 0;
  // Null selects the nine-bit ERAM placement instead of the frame and 20-bit one.
  const cfg::Frames2Data* frames_;
  const ChipType& chip_;
  const std::map<int, std::string>& locations_;
  const std::map<uint32_t, std::string>& names_;
  std::string old_;    // TDI of the shift before the current one
  std::string older_;  // and of the one before that
  size_t index_ = 0;   // shifts seen
  bool stopped_ = false;
};

bool IsReadControl(uint8_t c) { return c == 2 || c == 10; }

}  // namespace

bool EramReportNamesLocations(const ChipType& chip) { return FamilyRowOf(chip).eram_report_locations; }

int ReportVecErrorLocations(const std::string& vec_path, const std::vector<std::string>& lines,
                            const cfg::Frames2Data* frames, const ChipType& chip,
                            const std::map<int, std::string>& eram_locations, const EramNameLookup& eram_names) {
  VecLineSource source;
  if (!source.Open(vec_path)) {
    Error("Can`t open input vector file, please check");
    return 1;
  }
  std::map<uint32_t, std::string> names;
  // The lookup reports its own failure, so nothing is added here.
  if (frames && eram_names && !eram_names(chip, names)) return 1;
  std::vector<int32_t> numbers;
  numbers.reserve(lines.size());
  // A text that is no line number would be read as line 0: refused, with
  // nothing placed.
  bool numbers_ok = true;
  for (const std::string& l : lines) {
    int32_t n = 0;
    if (!LineNumber32(l, n)) {
      // The loop goes on, so each bad text is reported in one run. The 0 pushed for it is never
      // used.
      Error("error line " + l + ", bad lexical cast: source type value could not be interpreted as target");
      numbers_ok = false;
    }
    numbers.push_back(n);
  }
  if (!numbers_ok) return 1;
  // Locator needs ascending, distinct numbers. Duplicates are removed after conversion, so "7" and
  // "+7" count as one line.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  Locator locator(std::move(numbers), frames, chip, eram_locations, names);
  cfg::VecSvfStream walker(locator);
  if (!ReplayClockHigh(source, walker)) return 1;
  if (locator.Stopped()) return 1;
  // Lines past the last shift are reported as not held, which does not fail the analysis.
  locator.Finish();
  return 0;
}

int ReportLogLineFuseErrors(const cfg::Frames2Data& frames, const PcmVecWords& words, const CycleFailMap& fails,
                            bool full_bl) {
  if (fails.empty()) return 0;
  const size_t count = words.size();
  // Positions of the frame-address header, and the first word of every
  // read run, found once.
  std::vector<size_t> headers;
  std::vector<size_t> run_starts;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t c = words.Control(k);
    // Both lists are filled in ascending order, which the binary searches below rely on.
    if (IsReadControl(c) && (k == 0 || !IsReadControl(words.Control(k - 1)))) run_starts.push_back(k);
    if (c != 9) continue;
    const uint32_t d = static_cast<uint32_t>(words.Data(k));
    // At the last word the stand-by value matches neither two-word form of the header.
    const uint32_t next = k + 1 < count ? static_cast<uint32_t>(words.Data(k + 1)) : 0xFFFFFFFFu;
    // The same header at three bus widths: one 32-bit word, two 16-bit words, or the first two of
    // four bytes.
    if (d == 0x90100002u || (d == 0x9010u && next == 2) || (d == 0x90u && next == 0x10u)) headers.push_back(k);
  }
  const uint32_t frame_bits = frames.Layout() == 1 ? 2912u : 2592u;
  for (const auto& [cycle, pair] : fails) {
    std::string e = pair.first;
    std::string r = pair.second;
    // Levels are made comparable first, with X and M counted as 0, so X against L is no
    // difference.
    for (std::string* s : {&e, &r}) {
      for (char& ch : *s) {
        if (ch == 'H') ch = '1';
        else if (ch == 'L' || ch == 'X' || ch == 'M') ch = '0';
      }
    }
    if (cycle >= 0 && static_cast<size_t>(cycle) > count) {
      Error("the log line number(" + std::to_string(cycle) + ") is invalid, greater than the vec size(" +
            std::to_string(count) + ")");
      return 1;
    }
    // Also keeps n - 2 below from wrapping round, and catches negative cycles.
    if (cycle < 2) {
      Error("the log line number(" + std::to_string(cycle) + ") is invalid, no frame address can be written before it");
      return 1;
    }
    const size_t n = static_cast<size_t>(cycle);
    // Bytes per bus word; the division drops the four leading characters that the bit loop skips
    // too, so 36, 20 and 12 characters give 4, 2 and 1.
    const size_t w = e.size() / 8;
    uint32_t address = 0;
    // Stepping back once from the upper bound gives the last header at or before n - 2.
    auto h = std::upper_bound(headers.begin(), headers.end(), n - 2);
    while (h != headers.begin()) {
      const size_t k = *--h;
      if (k < 1) break;
      // Index of the last address word. The header itself takes one, two or four words, and the
      // address follows it, high part first: 0x0012 then 0x3400 gives 0x00123400.
      const size_t need = w == 4 ? k + 1 : w == 2 ? k + 3 : k + 7;
      if (need >= count) {
        Error("the frame address written at cycle " + std::to_string(k) + " lies beyond the vector file");
        return 1;
      }
      auto data = [&](size_t i) { return static_cast<uint32_t>(words.Data(i)); };
      if (w == 4) {
        address = data(k + 1);
      } else if (w == 2) {
        address = data(k + 2) * 65536u + data(k + 3);
      } else {
        address = ((data(k + 4) * 256u + data(k + 5)) * 256u + data(k + 6)) * 256u + data(k + 7);
      }
      break;
    }
    // The last word below the cycle that is not a read.
    size_t i = n - 1;
    if (IsReadControl(words.Control(i))) {
      auto rs = std::upper_bound(run_starts.begin(), run_starts.end(), i);
      // The word at i belongs to a read run, whose start is in the list at or before i, so
      // stepping back is valid.
      const size_t start = *--rs;
      if (start == 0) {
        Error("the log line number(" + std::to_string(cycle) + ") lies in a read run that starts the vector file");
        return 1;
      }
      i = start - 1;
    }
    // The second word after the last non-read one has offset 0, and each further word adds its own
    // width: a distance of 3 on a 32-bit bus gives 32. A distance of 1 comes out negative and is
    // refused.
    const int64_t offset = (static_cast<int64_t>(n - i) * 8 - 16) * static_cast<int64_t>(w);
    if (offset < 0) {
      Error("the log line number(" + std::to_string(cycle) + ") is the first word of its read, which carries no frame data");
      return 1;
    }
    const cfg::FrameAddress a = cfg::FrameAddress::Decode(address, frames.Layout());
    const size_t last = std::min(r.size(), e.size());
    for (size_t j = 4; j < last; ++j) {
      if (e[j] == r[j]) continue;
      // Counts bits down inside each 32-bit group, whose first bus word holds the high bits. On an
      // 8-bit bus, offset 0 covers places 31 to 24 and offset 8 places 23 to 16, for j from 4 to
      // 11.
      const int64_t p = (offset & ~int64_t{31}) - (offset & 31) + 35 - static_cast<int64_t>(j);
      if (p < 0 || p > 0xFFFFFFFFll) {
        Error("the failing bit " + std::to_string(j) + " of cycle " + std::to_string(cycle) +
              " lies before the frame data");
        return 1;
      }
      uint32_t wl = 0, bl = 0;
      frames.FrameAddrToFuse(address, static_cast<uint32_t>(p), wl, bl);
      char text[400];
      std::snprintf(text, sizeof text,
                    "Line = %d, Addr = 0x%08x, Row = %d, Sector = %d, Column = %d, mif = %d, wl = %d, bl = %d, "
                    "ref = %c, rel = %c",
                    cycle, address, a.row, frames.Layout() == 1 ? 0 : a.sector, a.column, a.minor,
                    static_cast<int>(wl), static_cast<int>(full_bl ? bl : bl % frame_bits), e[j], r[j]);
      Info(text);
    }
  }
  return 0;
}

bool LineNumber32(const std::string& text, int32_t& value) {
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // Stops long digit strings before they overflow, yet lets 2147483648 through because it is
    // valid with a minus sign; the range check below refuses it without one.
    if (v > 0x80000000ll) return false;
  }
  if (text[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace analysis
