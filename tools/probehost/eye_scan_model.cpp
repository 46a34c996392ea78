/*
 * Simulates the registers of a transceiver eye scan, so that a scan finds an eye computed wholly
 * from one set of parameters. Parameters are parsed into an EyeParams; from it a seeded sample
 * stream yields the waveform values and a closed formula yields the counter words. The model
 * stands in front of a register store: writes update the store and a small per-lane state, and
 * reads merge that state into the stored word. A capture or measurement must be set up, started
 * and then polled before its data reads back. The Expected functions use the same stream and
 * formula as the model, so both sides agree.
 */
#include "eye_scan_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "arch/chip_type.h"

namespace probehost {

namespace {

// Offsets of a lane.
constexpr uint32_t kRate = 0x978, kCaptureSetup1 = 0x09C, kCaptureSetup2 = 0x138, kCaptureMode = 0x03C,
                   kCaptureStart = 0x040, kCaptureIndex = 0x044, kCaptureData = 0x048, kCaptureDone = 0x9A4,
                   kFfeTap = 0x3008, kDfeControl = 0x18C, kDfePass = 0x230, kDfeStep = 0x260, kDfeDouble = 0x294,
                   kDfePhase = 0x2E0, kDfeCode = 0x240, kDfeStart = 0x2C8;
constexpr uint32_t kDfeStatus = 0x0FFFFF04u;  // bit 2 ready, [27:8] the counter word
constexpr uint32_t kMarker = 0x100;           // -256 in nine bits: a field that carries no sample

// The SplitMix64 step: each input bit affects the whole output, so neighbouring seeds and indices
// give unrelated numbers.
uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Standard Gaussian number `index` of the seed's sequence (Box-Muller over
// two counter-based uniforms).
double Gauss(uint64_t seed, uint64_t index) {
  // The number depends on seed and index alone, with no running state, so samples can be read in
  // any order or repeatedly with the same result.
  const uint64_t h1 = Mix(Mix(seed) ^ (index * 0xD1B54A32D192ED03ull + 0x632BE59BD9B4E019ull));
  const uint64_t h2 = Mix(h1);
  // The + 1 keeps u1 above zero, where the logarithm would be infinite.
  const double u1 = (double((h1 >> 11) + 1)) * 0x1.0p-53;  // (0, 1]
  const double u2 = double(h2 >> 11) * 0x1.0p-53;          // [0, 1)
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

uint64_t StoreKey(uint32_t block, uint32_t address) { return (uint64_t(block) << 32) | address; }

// A register that was never written reads 0; the lookup adds no entry to the store.
uint32_t Get(const EyeScanModel::Store& s, uint32_t block, uint32_t address) {
  auto it = s.find(StoreKey(block, address));
  return it == s.end() ? 0 : it->second;
}

// Bit 6 is the sign: 0x3F gives 63, 0x40 gives -64 and 0x7F gives -1.
int64_t Sext7(uint32_t bits) { return (bits & 0x40u) ? int64_t(bits & 0x7Fu) - 128 : int64_t(bits & 0x7Fu); }

// Keeps the low nine bits in two's complement: -1 becomes 0x1FF and -256 becomes 0x100, the same
// pattern as kMarker.
uint32_t Field9(int v) { return static_cast<uint32_t>(v) & 0x1FFu; }

// ---- parameters ----

bool Unsigned(const std::string& text, uint64_t max, uint64_t& out) {
  // Takes decimal or 0x-prefixed digits only, without sign or blanks, and leaves `out` alone on
  // failure.
  if (text.empty()) return false;
  size_t i = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    i = 2;
    base = 16;
  }
  if (i == text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Tests v * base + d <= max without computing it, so even max = UINT64_MAX cannot wrap. The
    // first test keeps max - d from going below zero. With max 7, "10" fails at its second digit:
    // v is 1 and (7 - 0) / 10 is 0.
    if (static_cast<uint64_t>(d) > max || v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * base + d;
  }
  out = v;
  return true;
}

bool Real(const std::string& text, double& out) {
  if (text.empty()) return false;
  try {
    size_t used = 0;
    const double v = std::stod(text, &used);
    // std::stod stops at the first character it cannot use and also accepts "inf" and "nan", hence
    // both tests.
    if (used != text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool Flag(const std::string& text, bool& out) {
  if (text == "true" || text == "1") out = true;
  else if (text == "false" || text == "0") out = false;
  else return false;
  return true;
}

// A property tree holds a JSON scalar as data without children and an array as children with empty
// keys. An object therefore fails on its first key, and an empty array fails as an empty number.
// `out` may be partly filled on failure, so callers must discard it.
bool Reals(const boost::property_tree::ptree& node, std::vector<double>& out) {
  out.clear();
  if (node.empty()) {
    double v = 0;
    if (!Real(node.data(), v)) return false;
    out.push_back(v);
    return true;
  }
  for (const auto& [key, item] : node) {
    double v = 0;
    if (!key.empty() || !item.empty() || !Real(item.data(), v)) return false;
    out.push_back(v);
  }
  return out.size() <= 64;
}

std::string Number(double v) {
  // Seventeen significant digits let a double survive the trip through text and back unchanged.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

// ---- the sample stream ----

class EyeSampleStream {
 public:
  static constexpr uint32_t kPeriod = 0x7FFF;  // PRBS-15
  // Each receiver lane gets its own seed, and thereby its own start state and noise.
  EyeSampleStream(const EyeParams& p, int lane)
      : p_(p), n_(EyeSampleLanes(p)), seed_(p.seed + static_cast<uint64_t>(lane)), bits_(kPeriod) {
    // x^15 + x^14 + 1 from a seeded start state; one period, so that any
    // sample is at hand without walking up to it.
    uint32_t state = 1 + static_cast<uint32_t>(Mix(seed_ ^ 0x5EED) % kPeriod);
    // The start state lies in 1 to 0x7FFF. Zero has to be excluded because the shift register
    // would then produce zeros for ever.
    for (uint32_t i = 0; i < kPeriod; ++i) {
      const uint32_t bit = ((state >> 14) ^ (state >> 13)) & 1u;
      state = ((state << 1) | bit) & 0x7FFFu;
      bits_[i] = static_cast<uint8_t>(bit);
    }
  }
  // With default gain and offset, amplitude 100 and no noise, sample 0 is 0.96 * 100 - 9 = 87 for
  // a one bit and -96 - 9 = -105 for a zero bit.
  int Sample(size_t s) const {
    // A refused configuration has n_ = 0; the test avoids a modulo by zero.
    const int c = n_ > 0 ? static_cast<int>(s % static_cast<size_t>(n_)) : 0;
    const double level = bits_[s % kPeriod] ? 1.0 : -1.0;
    const double v = p_.Gain(c) * p_.amplitude * level + p_.Offset(c) + p_.noise * Gauss(seed_, s);
    // The gain has no upper limit in the parser, so the value is bounded before rounding to stay
    // within the range of long. The nine-bit limit follows on the integer.
    const long r = std::lround(std::clamp(v, -1e6, 1e6));
    return static_cast<int>(std::clamp<long>(r, -256, 255));
  }

 private:
  EyeParams p_;
  int n_;
  uint64_t seed_;
  std::vector<uint8_t> bits_;
};

// A short list repeats over the sample lanes, so a single number applies to all of them.
double EyeParams::Offset(int c) const {
  return offset.empty() ? DefaultOffset(c) : offset[static_cast<size_t>(c) % offset.size()];
}

double EyeParams::Gain(int c) const {
  return gain.empty() ? DefaultGain(c) : gain[static_cast<size_t>(c) % gain.size()];
}

// Fills a local copy and assigns `out` only at the end, so a failure leaves the caller's
// parameters untouched. Members not given keep their defaults, and if a member is repeated the
// later one counts.
bool ParseEyeParams(const boost::property_tree::ptree& node, EyeParams& out, std::string& error) {
  EyeParams p;
  if (node.empty() && !node.data().empty()) {
    error = "the eye member is not an object";
    return false;
  }
  for (const auto& [name, value] : node) {
    const std::string text = value.data();
    // Only the two list members may have children; any other nested value is reported as bad.
    bool ok = value.empty() || name == "offset" || name == "gain";
    uint64_t u = 0;
    if (!ok) {
    } else if (name == "seed") {
      ok = Unsigned(text, UINT64_MAX, p.seed);
    } else if (name == "amplitude") {
      ok = Real(text, p.amplitude) && p.amplitude >= 0 && p.amplitude <= 1000;
    } else if (name == "offset") {
      ok = Reals(value, p.offset) && !p.offset.empty();
    } else if (name == "gain") {
      ok = Reals(value, p.gain) && !p.gain.empty();
    } else if (name == "noise") {
      ok = Real(text, p.noise) && p.noise >= 0 && p.noise <= 1000;
    } else if (name == "active_branch_nt") {
      ok = Unsigned(text, 7, u);
      p.active_branch_nt = static_cast<uint32_t>(u);
    } else if (name == "oversample_mode_a") {
      ok = Unsigned(text, 1, u);
      p.oversample_mode_a = static_cast<uint32_t>(u);
    } else if (name == "done_after") {
      ok = Unsigned(text, UINT32_MAX, u);
      p.done_after = static_cast<uint32_t>(u);
    } else if (name == "ready_after") {
      ok = Unsigned(text, UINT32_MAX, u);
      p.ready_after = static_cast<uint32_t>(u);
    } else if (name == "half_width") {
      ok = Real(text, p.half_width) && p.half_width >= 0;
    } else if (name == "half_height") {
      // Zero is refused because the height is a divisor in ExpectedCounterWord.
      ok = Real(text, p.half_height) && p.half_height > 0;
    } else if (name == "slope") {
      ok = Real(text, p.slope) && p.slope >= 0;
    } else if (name == "center_x") {
      ok = Real(text, p.center_x);
    } else if (name == "center_y") {
      ok = Real(text, p.center_y);
    } else if (name == "done_never") {
      ok = Flag(text, p.done_never);
    } else if (name == "ready_never") {
      ok = Flag(text, p.ready_never);
    } else {
      error = "unknown eye member " + name;
      return false;
    }
    if (!ok) {
      error = "bad eye " + name;
      return false;
    }
  }
  out = p;
  return true;
}

// Turns the parser's exceptions into the same false-and-error result that ParseEyeParams gives.
bool ParseEyeParamsJson(const std::string& json, EyeParams& out, std::string& error) {
  boost::property_tree::ptree node;
  try {
    std::istringstream in(json);
    boost::property_tree::read_json(in, node);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return ParseEyeParams(node, out, error);
}

std::string EyeParamsJson(const EyeParams& p) {
  std::string s = "{\"seed\": " + std::to_string(p.seed) + ", \"amplitude\": " + Number(p.amplitude);
  auto list = [&](const char* name, const std::vector<double>& v) {
    // An empty list means the default pattern. It is left out because ParseEyeParams refuses an
    // empty list, while a missing member restores the default.
    if (v.empty()) return;
    s += std::string(", \"") + name + "\": [";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + Number(v[i]);
    s += "]";
  };
  list("offset", p.offset);
  list("gain", p.gain);
  s += ", \"noise\": " + Number(p.noise);
  s += ", \"active_branch_nt\": " + std::to_string(p.active_branch_nt);
  s += ", \"oversample_mode_a\": " + std::to_string(p.oversample_mode_a);
  s += ", \"done_after\": " + std::to_string(p.done_after);
  s += ", \"ready_after\": " + std::to_string(p.ready_after);
  s += ", \"half_width\": " + Number(p.half_width);
  s += ", \"half_height\": " + Number(p.half_height);
  s += ", \"slope\": " + Number(p.slope);
  s += ", \"center_x\": " + Number(p.center_x);
  s += ", \"center_y\": " + Number(p.center_y);
  s += std::string(", \"done_never\": ") + (p.done_never ? "true" : "false");
  s += std::string(", \"ready_never\": ") + (p.ready_never ? "true" : "false");
  return s + "}";
}

// ---- expected values ----

int EyeSampleLanes(const EyeParams& p) {
  if (p.oversample_mode_a > 1 || p.active_branch_nt > 7) return 0;
  // The defaults give 1 << 5 = 32 lanes, and oversample_mode_a = 1 halves that to 16.
  return (1 << (p.active_branch_nt + 2)) / static_cast<int>(p.oversample_mode_a + 1);
}

std::vector<int> ExpectedSampleStream(const EyeParams& p, size_t count, int lane) {
  EyeSampleStream s(p, lane);
  std::vector<int> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = s.Sample(i);
  return out;
}

// Rows advance by n samples even when n exceeds the 32 values kept: with n = 64, row 1 starts at
// sample 64 and samples 32 to 63 appear nowhere. With n = 0 every value stays 0.
std::vector<std::vector<double>> ExpectedCaptureRows(const EyeParams& p, size_t rows, int lane) {
  EyeSampleStream s(p, lane);
  const int n = EyeSampleLanes(p);
  std::vector<std::vector<double>> out(rows, std::vector<double>(kEyeRowValues, 0.0));
  for (size_t r = 0; r < rows; ++r)
    for (int c = 0; c < kEyeRowValues && c < n; ++c) out[r][c] = s.Sample(r * static_cast<size_t>(n) + c);
  return out;
}

// With the defaults, pass 4, column 0 and code 0 give x = -47.5 and y = 0.5, so bound = 19.9. The
// excess of 27.6 times 0.25 is 6.9, hence f = 7 and the word is 0x39CE7.
uint32_t ExpectedCounterWord(const EyeParams& p, int pass, double column, int code) {
  const double row = (pass % 2 == 0) ? 256.0 + code : 255.0 - code;
  const double x = column - 47.5 - p.center_x, y = row - 255.5 - p.center_y;
  // The eye is a diamond. More than half_height rows from the centre the bound is negative, so the
  // whole row lies outside.
  const double bound = p.half_width * (1.0 - std::fabs(y) / p.half_height);
  uint32_t f = 0;
  if (std::fabs(x) > bound) {
    // The 1 makes any point outside the eye nonzero, even with slope 0, so zero cells mark exactly
    // the inside.
    const double grown = 1.0 + std::floor(p.slope * (std::fabs(x) - bound));
    f = static_cast<uint32_t>(std::min(9.0, grown));
  }
  return f * 0x8421u;  // the same value in all four fields
}

// The nesting order is a contract: ExpectedCounterMap computes its index from it.
std::vector<uint32_t> ExpectedCounterWords(const EyeParams& p) {
  std::vector<uint32_t> out;
  out.reserve(kEyeCounterWords);
  for (int pass = 4; pass <= 7; ++pass)
    for (int column = 0; column < kEyeColumns; ++column)
      for (int code = 0; code < kEyeCodes; ++code) out.push_back(ExpectedCounterWord(p, pass, column, code));
  return out;
}

std::vector<std::vector<double>> ExpectedCounterMap(const EyeParams& p) {
  const std::vector<uint32_t> words = ExpectedCounterWords(p);
  auto at = [&](int pass, int column, int code) {
    // Must match the loop order of ExpectedCounterWords, with code running fastest and passes
    // counted from 4.
    return words[static_cast<size_t>((pass - 4) * kEyeColumns * kEyeCodes + column * kEyeCodes + code)];
  };
  auto count = [](uint32_t w) {
    double sum = 0;
    for (int m = 0; m < 4; ++m) {
      const uint32_t f = (w >> (15 - 5 * m)) & 31u;
      // A field of f stands for 2^f - 1 counts, and 31 adds nothing. The word 0x39CE7 has four
      // fields of 7, so it gives 4 * 127 = 508, and a cell summing two such passes holds 1016.
      if (f != 31) sum += std::ldexp(1.0, static_cast<int>(f)) - 1.0;
    }
    return sum;
  };
  std::vector<std::vector<double>> map(kEyeMapRows, std::vector<double>(kEyeColumns, 0.0));
  for (int row = 0; row < kEyeMapRows; ++row) {
    const bool upper = row >= 256;
    // Codes run outward from the middle: row 256 is code 0 of passes 4 and 6, row 255 is code 0 of
    // passes 5 and 7, and row 0 is code 255.
    const int code = upper ? row - 256 : 255 - row;
    for (int column = 0; column < kEyeColumns; ++column)
      map[row][column] = count(at(upper ? 4 : 5, column, code)) + count(at(upper ? 6 : 7, column, code));
  }
  return map;
}

// With the defaults, row 256 has bound 19.9, so x from -19.5 to 19.5 is inside: 40 cells. Each
// call builds the complete map, which is costly in a loop.
int EyeWidthCells(const EyeParams& p, int row) {
  if (row < 0 || row >= kEyeMapRows) return 0;
  const auto map = ExpectedCounterMap(p);
  return static_cast<int>(std::count(map[row].begin(), map[row].end(), 0.0));
}

int EyeHeightCells(const EyeParams& p, int column) {
  if (column < 0 || column >= kEyeColumns) return 0;
  const auto map = ExpectedCounterMap(p);
  int n = 0;
  for (const auto& r : map) n += r[column] == 0.0;
  return n;
}

// ---- the model ----

std::unique_ptr<EyeScanModel> EyeScanModel::ForDevice(const std::string& name,
                                                      const boost::property_tree::ptree* node, std::string& error) {
  // A null result has two meanings: without an "eye" member `error` stays as it was, otherwise it
  // says what is wrong. Callers should pass in an empty string to tell them apart.
  if (!node) return nullptr;
  auto eye = node->get_child_optional("eye");
  if (!eye) return nullptr;
  const ChipType c(name);
  bool capture = false;
  std::vector<uint32_t> blocks;
  if (c.is_kv7000) {
    capture = true;
    blocks = {0x100, 0x101, 0x102, 0x103, 0x180, 0x181, 0x182};
  } else if (c.is_nw2p100) {
    blocks = {0x400, 0x482};
  } else if (c.is_kv9100) {
    for (uint32_t b = 0x400; b < 0x410; ++b) blocks.push_back(b);
  } else if (c.is_nw2p55) {
    blocks = {0x882};
  } else {
    error = "no eye scan on " + name;
    return nullptr;
  }
  EyeParams p;
  if (!ParseEyeParams(*eye, p, error)) {
    error += " for " + name;
    return nullptr;
  }
  return std::make_unique<EyeScanModel>(p, capture, std::move(blocks));
}

EyeScanModel::EyeScanModel(const EyeParams& p, bool capture, std::vector<uint32_t> blocks)
    : p_(p), capture_(capture), blocks_(std::move(blocks)) {}

// Defined here because the header only declares EyeSampleStream, and unique_ptr needs the complete
// type to delete it.
EyeScanModel::~EyeScanModel() = default;

// On a capture device 0x04000040 has k = 2, so it is lane 1, offset 0x40; on a counter device
// 0x218C is lane 2, offset 0x18C. A false result means plain store access, and the outputs must
// not be used.
bool EyeScanModel::Decode(uint32_t block, uint32_t address, int& lane, uint32_t& offset) const {
  if (std::find(blocks_.begin(), blocks_.end(), block) == blocks_.end()) return false;
  if (capture_) {
    const uint32_t k = address >> 25;
    if (k < 1 || k > 4) return false;
    lane = static_cast<int>(k) - 1;
    offset = address & 0x1FFFFFFu;
    return true;
  }
  if (address >= 0x4000u) return false;
  lane = static_cast<int>(address >> 12);
  offset = address & 0xFFFu;
  return true;
}

// The inverse of Decode, used to find another register of the same lane in the store.
uint32_t EyeScanModel::LaneAddress(int lane, uint32_t offset) const {
  return capture_ ? ((static_cast<uint32_t>(lane) + 1) << 25) | offset : (static_cast<uint32_t>(lane) << 12) | offset;
}

// Streams are built on first use and kept per lane number, not per block, so the same lane of two
// blocks returns the same samples. The column test also covers n = 0.
int EyeScanModel::RowValue(int lane, size_t row, int column) {
  const int n = EyeSampleLanes(p_);
  if (column >= n || column >= kEyeRowValues) return 0;
  auto& s = streams_[static_cast<size_t>(lane)];
  if (!s) s = std::make_unique<EyeSampleStream>(p_, lane);
  return s->Sample(row * static_cast<size_t>(n) + static_cast<size_t>(column));
}

uint32_t EyeScanModel::CaptureWord(const Lane& l, int lane, uint32_t index) {
  constexpr uint32_t kNoSamples = kMarker | (kMarker << 9) | (kMarker << 18);
  if (l.ffe) {
    // The FFE layout has 25 words per capture, so cycle i covers rows 25i to 25i + 24. Tap t
    // selects columns 2t and 2t + 1; t = 15 reaches the last pair, 30 and 31.
    if (index > 24) return kMarker | (kMarker << 16);
    const size_t row = 25 * static_cast<size_t>(l.cycle) + index;
    const int c = 2 * static_cast<int>(l.tap);
    return Field9(RowValue(lane, row, c)) | (Field9(RowValue(lane, row, c + 1)) << 16);
  }
  size_t row;
  int base;
  // One capture holds two rows of eleven words. In cycle 1, word 5 carries columns 6 to 8 of row
  // 2, and word 17 carries columns 0 to 2 of row 3.
  if (index >= 3 && index <= 13) {
    row = 2 * static_cast<size_t>(l.cycle);
    base = 3 * static_cast<int>(index - 3);
  } else if (index >= 17 && index <= 27) {
    row = 2 * static_cast<size_t>(l.cycle) + 1;
    base = 3 * static_cast<int>(index - 17);
  } else {
    return kNoSamples;
  }
  uint32_t word = 0;
  for (int f = 0; f < 3; ++f) {
    // The last word of a row starts at column 30, so its third field would be column 32, which
    // does not exist and gets the marker. Columns below 32 but beyond the sample lanes read 0
    // instead.
    const int c = base + f;
    word |= Field9(c < kEyeRowValues ? RowValue(lane, row, c) : -256) << (9 * f);
  }
  return word;
}

// Not const: polling the done and ready registers advances their counters, so the number of reads
// matters.
uint32_t EyeScanModel::Read(const Store& store, uint32_t block, uint32_t address) {
  const uint32_t stored = Get(store, block, address);
  int lane = 0;
  uint32_t offset = 0;
  if (!Decode(block, address, lane, offset)) return stored;
  switch (offset) {
    case kRate:
      return (stored & ~0x2Eu) | ((p_.active_branch_nt & 7u) << 1) | ((p_.oversample_mode_a & 1u) << 5);
    case kCaptureDone:
    case kCaptureData: {
      Lane& l = lanes_[(uint64_t(block) << 8) | static_cast<uint32_t>(lane)];
      // With done_after = 1 the first poll reads 0 and raises the count to 1, and the second reads
      // 1. Reads of the data register do not count as polls, so data stays 0 until the done
      // register has been polled often enough.
      bool done = l.capturing && !p_.done_never && l.polls >= p_.done_after;
      if (offset == kCaptureData) {
        if (!done) return 0;
        // The index is taken from the store at each data read, so the caller writes the index
        // first and then reads the word.
        return CaptureWord(l, lane, (Get(store, block, LaneAddress(lane, kCaptureIndex)) >> 2) & 0x1FFFu);
      }
      if (l.capturing && !done) ++l.polls;
      return (stored & ~1u) | (done ? 1u : 0u);
    }
    case kDfeControl: {
      Lane& l = lanes_[(uint64_t(block) << 8) | static_cast<uint32_t>(lane)];
      const bool ready = l.measuring && !p_.ready_never && l.ready_polls >= p_.ready_after;
      if (l.measuring && !ready) ++l.ready_polls;
      // The counter word becomes visible only together with the ready bit. A word of 0x39CE7 over
      // an otherwise zero register reads 0x039CE704.
      return (stored & ~kDfeStatus) | (ready ? (4u | (l.word << 8)) : 0u);
    }
    default:
      return stored;
  }
}

void EyeScanModel::Write(Store& store, uint32_t block, uint32_t address, uint32_t value) {
  int lane = 0;
  uint32_t offset = 0;
  if (!Decode(block, address, lane, offset)) {
    store[StoreKey(block, address)] = value;
    return;
  }
  // Reads what the store held before this write, since the new value is normally stored at the
  // end. The phase case relies on that order.
  auto reg = [&](uint32_t off) { return Get(store, block, LaneAddress(lane, off)); };
  Lane& l = lanes_[(uint64_t(block) << 8) | static_cast<uint32_t>(lane)];
  auto rebase_phase = [&] {
    l.phase_bits = reg(kDfePhase) & 0x7Fu;
    l.phase = Sext7(l.phase_bits);
    l.phase_known = true;
  };
  switch (offset) {
    // Clears both the overall and the per-tap counts, so the next capture of either layout begins
    // at row 0.
    case kCaptureMode:
      l.captures = 0;
      l.tap_captures.fill(0);
      l.capturing = false;
      break;
    // Any write here ends the running capture. A new one starts only if the setup bits are already
    // stored, so setup must come first.
    case kCaptureStart:
      l.capturing = false;
      if ((value & 1u) && (reg(kCaptureSetup1) & 0x2u) && (reg(kCaptureSetup2) & 0x100u)) {
        // Layout, tap and cycle are fixed at the start; changing their registers later does not
        // alter the running capture. The index register thus serves twice: layout choice now, word
        // address during readout.
        l.ffe = (reg(kCaptureIndex) & 3u) == 1u;
        l.tap = (reg(kFfeTap) >> 8) & 0xFu;
        // FFE cycles count per tap, so each tap setting starts at its own row 0. The overall count
        // includes FFE captures too, and an ADC capture takes its cycle from it.
        l.cycle = l.ffe ? l.tap_captures[l.tap]++ : l.captures;
        ++l.captures;
        l.polls = 0;
        l.capturing = true;
      }
      break;
    case kDfeControl:
      // The status bits belong to the model; they are kept out of the store, and Read supplies
      // them.
      value &= ~kDfeStatus;
      break;
    case kDfePass:
      store[StoreKey(block, address)] = value;
      rebase_phase();
      return;
    case kDfePhase: {
      // Without an earlier phase, the starting point is the old register value, which is why the
      // new one must not be stored yet.
      if (!l.phase_known) rebase_phase();
      const uint32_t bits = value & 0x7Fu;
      // Takes the shortest way round the 7-bit circle, from -64 to 63. Going from 0x3F to 0x40
      // gives (1 + 64) & 127 - 64 = 1, so the phase moves from 63 to 64 rather than to -64. A scan
      // must therefore move in small steps; a jump of exactly 64 counts as -64.
      const int64_t step = int64_t((bits - l.phase_bits + 64u) & 127u) - 64;
      l.phase += step;
      l.phase_bits = bits;
      break;
    }
    case kDfeStart:
      if (value & 0x10000u) {
        l.measuring = false;
        // The break still stores the value, but no measurement runs and ready stays 0.
        if (!(reg(kDfeControl) & 1u)) break;  // the counters are not enabled
        if (!l.phase_known) rebase_phase();
        const uint32_t step_reg = reg(kDfeStep);
        // Bit 1 enables the larger steps of 2, 4, 8 or 16 chosen by bits 5:4; otherwise the step
        // is 1.
        const int64_t steps = (step_reg & 0x2u) ? (int64_t(2) << ((step_reg >> 4) & 3u)) : 1;
        const bool dbl = reg(kDfeDouble) & 1u;
        const int64_t m = dbl ? 2 : 1, span = steps * (dbl ? 96 : 48);
        // Turns the phase back into a column. With steps = 2 and no doubling, span is 96, so phase
        // -96 is column 0 and phase 94 is column 95. This needs the unwrapped phase, since seven
        // bits cannot hold -96.
        const double column = double(l.phase + span) / double(steps * m);
        // The word is computed once at the start, so later writes of pass, code or phase affect
        // only the next measurement.
        l.word = ExpectedCounterWord(p_, static_cast<int>((reg(kDfePass) >> 4) & 7u), column,
                                     static_cast<int>(reg(kDfeCode) & 0xFFu));
        l.ready_polls = 0;
        l.measuring = true;
      }
      break;
    default:
      break;
  }
  store[StoreKey(block, address)] = value;
}

// Uses find rather than operator[], so inspecting a lane that was never touched returns 0 and
// creates no state.
int64_t EyeScanModel::Phase(uint32_t block, int lane) const {
  auto it = lanes_.find((uint64_t(block) << 8) | static_cast<uint32_t>(lane));
  return it == lanes_.end() ? 0 : it->second.phase;
}

// Counts since the last write of the capture mode register, which resets it, and not over the
// model's lifetime.
uint32_t EyeScanModel::Captures(uint32_t block, int lane) const {
  auto it = lanes_.find((uint64_t(block) << 8) | static_cast<uint32_t>(lane));
  return it == lanes_.end() ? 0 : it->second.captures;
}

}  // namespace probehost
