/*
 * Loads a .bas, .bit, .bin or .hex bitstream and picks the register values and configuration
 * frames out of it. ReadBitContentByExt reads the file into one shared buffer and splits it by
 * format into bits, lines and, for some formats, rows. GetPartialBitContent then walks those rows
 * in file order, with a small state that tells commands from frame data, so the order of the rows
 * matters. A .hex file yields no rows, and neither does the body of a .bit file that is taken
 * whole, so that walk finds no registers there. GetBitRegisterList runs both steps and returns the
 * results as name and value pairs.
 */
#include "config/svfgen/bit_content.h"
#include "config/svfgen/svf_text.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <fstream>
#include <memory>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "config/cfgreg/device_caps.h"
#include "config/frame/frame_geometry.h"
#include "config/packet/bit_file_id.h"
#include "config/vecgen/vecgen.h"
#include "platform/sysinfo.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "GetFeatureCodeContent";

// The whole file in one buffer of its size, read straight into it (no
// zero fill, no second copy); a file that grows while it is read is read
// to its end all the same.  False when it cannot be read.
bool ReadAll(const std::string& file, SharedBytes& out) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  // Stays 0 when the length cannot be found; the loop over `more` then reads the whole file in
  // pieces.
  size_t size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    if (end > 0) size = static_cast<size_t>(end);
    std::rewind(f);
  }
  // The extra byte keeps the allocation non-empty for an empty file.
  std::shared_ptr<uint8_t[]> buf = std::make_shared_for_overwrite<uint8_t[]>(size + 1);
  // An image of many megabytes: its first touch costs a few page faults,
  // not one per 4 KiB.
  if (size > 0) platform::AdviseLargeBuffer(buf.get(), size + 1);
  size_t have = 0, n;
  while (have < size && (n = std::fread(buf.get() + have, 1, size - have, f)) > 0) have += n;
  uint8_t more[1 << 14];
  while ((n = std::fread(more, 1, sizeof more, f)) > 0) {
    // Rare: the file grew.  Start over in a larger buffer.
    std::shared_ptr<uint8_t[]> bigger = std::make_shared_for_overwrite<uint8_t[]>(have + n + 1);
    std::memcpy(bigger.get(), buf.get(), have);
    std::memcpy(bigger.get() + have, more, n);
    buf = std::move(bigger);
    have += n;
  }
  // The error flag must be read before fclose, after which `f` is no longer valid.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return false;
  out.size = have;
  // The aliasing constructor exposes a plain byte pointer while sharing ownership with the array,
  // so the array's own deleter still runs.
  out.data = std::shared_ptr<const uint8_t>(buf, buf.get());
  return true;
}

// Yields one part more than there are colons, empty parts included: "a:b" gives two and "" gives
// one. Callers test for two parts to require exactly one colon.
std::vector<std::string> SplitColons(const std::string& s) {
  std::vector<std::string> parts(1);
  for (char c : s) {
    if (c == ':')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// The text lines of a .bas file or of a .bit header; `pos` ends past the
// header's empty line (.bit) or at the end.
bool ReadTextPart(const ChipType& chip, std::span<const uint8_t> d, bool bit_file, size_t& pos, BitContent& out) {
  while (pos < d.size()) {
    size_t end = pos;
    while (end < d.size() && d[end] != '\n') ++end;
    std::string line = TrimText(std::string_view(reinterpret_cast<const char*>(d.data()) + pos, end - pos));
    pos = end < d.size() ? end + 1 : end;
    // Every line is kept in `lines`, also those with '#', which reach `bits` and `rows` only
    // through the feature code branch below.
    out.lines.emplace_back(line);
    if (bit_file && line.empty()) return true;
    if (line.find('#') == std::string::npos) {
      out.bits.AddText(line);
      out.rows.emplace_back(std::move(line));
      continue;
    }
    // A QV3 device boots from its flash without a feature row (the flash
    // road writes none), so its header's row is no part of its image.
    if (ContainsNoCase(line, "Feature code") && FamilyRowOf(chip).feature_row_dropped) continue;
    if (ContainsNoCase(line, "Feature code")) {
      const auto parts = SplitColons(line);
      const std::string value = parts.size() == 2 ? TrimText(parts[1]) : std::string();
      const std::string bits = HexToBin(value);
      std::string row;
      // The last 16 bits are a CRC over those before them: 36 hex digits give 144 bits, so 128 of
      // code and 16 of CRC. A value too short to hold both, or a line without exactly one colon,
      // takes the default row without a message; a CRC mismatch reports 5008 and takes it too.
      // Reading goes on in either case.
      if (bits.size() <= 16) {
        row = GetDefaultFeatureRow(chip);
      } else {
        const std::string code = bits.substr(0, bits.size() - 16);
        if (GetCrc16BitString(code) != bits.substr(bits.size() - 16)) {
          ReportMessage(MSG_PRG, 5008);
          row = GetDefaultFeatureRow(chip);
        } else {
          row = code;
        }
      }
      out.bits.AddText(row);
      out.rows.emplace_back(std::move(row));
      continue;
    }
    if (ContainsNoCase(line, "Flash code")) {
      const auto parts = SplitColons(line);
      if (parts.size() == 2) {
        const std::string value = TrimText(parts[1]);
        // Only the length is checked; the value itself is not used. A line without exactly one
        // colon passes unchecked.
        if (value.size() != 128) {
          ReportMessage(MSG_PRG, 9003, kTag, static_cast<int>(value.size()));
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

// Text rows may carry a trailing remark: "0101 # note" becomes "0101". Packed rows hold bits only
// and need no cutting.
std::string RowText(const BitLine& row) {
  if (row.IsPacked()) return row.Text();
  const std::string& t = row.text();
  const size_t hash = t.find('#');
  return TrimText(hash == std::string::npos ? std::string_view(t) : std::string_view(t).substr(0, hash));
}

// Only `rows` is emptied here, while `bits` and `lines` are appended to, so callers pass a fresh
// BitContent. After a false return `out` may hold part of the file.
bool ReadBitContentByExt(const std::string& file, const ChipType& chip, BitContent& out) {
  out.rows.clear();
  const bool bas = EndsWithNoCase(file, ".bas");
  const bool bit = EndsWithNoCase(file, ".bit");
  const bool bin = EndsWithNoCase(file, ".bin");
  const bool hex = EndsWithNoCase(file, ".hex");
  if (!bas && !bit && !bin && !hex) return false;
  SharedBytes bytes;
  if (!ReadAll(file, bytes)) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  const std::span<const uint8_t> d(bytes.data.get(), bytes.size);
  out.file = bytes;
  if (bin) {
    // Offsets and lengths of packed rows are in bits, hence the factor 8 here and below.
    const BitLine all = BitLine::Packed(bytes, 0, d.size() * 8);
    out.bits.Add(all);
    out.lines.push_back(all);
    if (!FamilyRowOf(chip).bin_rows) return true;
    return ConvertBitStrToBitContent(all, out.rows, chip);
  }
  if (hex) {
    size_t pos = 0;
    int number = 0;
    while (pos < d.size()) {
      size_t end = pos;
      while (end < d.size() && d[end] != '\n') ++end;
      const std::string line = TrimText(std::string_view(reinterpret_cast<const char*>(d.data()) + pos, end - pos));
      pos = end < d.size() ? end + 1 : end;
      // Counted before blank and '#' lines are skipped, so the message gives the line's real
      // number in the file, starting at 1.
      ++number;
      if (line.find('#') != std::string::npos || line.empty()) continue;
      std::string b = HexToBin(line);
      if (b.empty()) {
        // A line that is not hex text would silently drop bits from the
        // stream: the file is refused.
        const std::string text = "ReadBitContentByExt: line " + std::to_string(number) + " of " + file +
                                 " is not hex text.";
        ReportMessage(MSG_PRG, 8000, text.c_str());
        return false;
      }
      out.bits.AddText(std::move(b));
    }
    return true;
  }
  size_t pos = 0;
  if (!ReadTextPart(chip, d, bit, pos, out)) return false;
  if (bas) return true;
  while (pos < d.size() && (d[pos] == ' ' || (d[pos] >= 0x09 && d[pos] <= 0x0D))) ++pos;
  // The NW series' streams are packets, taken whole.
  const bool whole = FamilyRowOf(chip).nw_series || IsBitFileEncrypted(file);
  // No length records are parsed here and nothing is added to `rows`; only rows from the text
  // header remain there.
  if (whole) {
    const BitLine body = BitLine::Packed(bytes, pos * 8, (d.size() - pos) * 8);
    out.bits.Add(body);
    out.lines.push_back(body);
    return true;
  }
  while (pos + 2 <= d.size()) {
    // Each record starts with a big-endian length in bits: bytes 00 80 mean 128 bits, so n is 16
    // bytes.
    const uint32_t len = (uint32_t(d[pos]) << 8) | d[pos + 1];
    pos += 2;
    const size_t n = len / 8;
    // The loop condition keeps `pos` within the data, so the subtraction cannot wrap.
    if (n > d.size() - pos) {
      // A record cut short would load a partial stream as if it were whole.
      const std::string text = "ReadBitContentByExt: the last record of " + file + " is cut short (" +
                               std::to_string(d.size() - pos) + " of " + std::to_string(n) + " bytes).";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return false;
    }
    const BitLine rec = BitLine::Packed(bytes, pos * 8, n * 8);
    out.bits.Add(rec);
    out.rows.push_back(rec);
    out.lines.push_back(rec);
    pos += n;
  }
  // One byte is left over, too little for a two-byte length.
  if (pos < d.size()) {
    const std::string text = "ReadBitContentByExt: the last record of " + file + " is cut short.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  return true;
}

namespace {

// Matches filler rows: 128 ones, the 32-bit sync word, sixteen repeats of 11101110, or a single
// such byte for families that use it. Long packed rows arrive as a 64-character head, which has
// none of these lengths, so they are never skipped.
bool IsSkipRow(const std::string& r, const ChipType& chip) {
  static const std::string kDummy(128, '1');
  static const std::string kSync = "11001100010101011010101000110011";
  if (r == kDummy || r == kSync) return true;
  if (r.size() == 128) {
    bool pad = true;
    for (size_t i = 0; i < 128 && pad; ++i) pad = r[i] == "11101110"[i % 8];
    if (pad) return true;
  }
  return FamilyRowOf(chip).lone_pad_row && r == "11101110";
}

// Maps a 7-bit register code to the field that receives its value. Null means no such register,
// and the caller's chain then goes on to its later branches.
std::string* RegisterOf(const std::string& code, PartialBitContent& c) {
  if (code == "1000111") return &c.asrdsr;
  if (code == "1000010") return &c.control;
  if (code == "1011111") return &c.control1;
  if (code == "1001011") return &c.ecc;
  if (code == "1001100") return &c.ecc_gcrc;
  if (code == "1001101") return &c.bg_refresh;
  if (code == "1001110") return &c.bitstream_id;
  if (code == "1001111") return &c.watchdog;
  if (code.size() == 7 && code.find_first_not_of("01") == std::string::npos) {
    const uint32_t v = BinStrToInt(code);
    // Fifteen consecutive codes index the array: "1010010" is 0x52 and selects i3cr[2]. The check
    // for seven binary digits comes first, so only such text is converted.
    if (v >= 0x50 && v <= 0x5E) return &c.i3cr[v - 0x50];
  }
  if (code == "1000011") return &c.startup;
  if (code == "1001000") return &c.emb_len;
  if (code == "1000001") return &c.usercode;
  if (code == "1001010") return &c.trim_mask;
  if (code == "1000100") return &c.trim;
  if (code == "1110101") return &c.switch_clock;
  return nullptr;
}

}  // namespace

// Returns false only when the frame geometry is unknown. Just the frame and embedded lists are
// cleared; a register with no row in the input keeps the value it had in `out`.
bool GetPartialBitContent(const ChipType& chip, const BitLines& rows, PartialBitContent& out, FrameKeep keep) {
  uint32_t frame_count = 0, frame_bits = 0;
  if (!GetFrameGeometry(chip, frame_count, frame_bits, "Get partial bit content")) return false;
  out.frame_len = static_cast<int32_t>(frame_bits);
  out.emb_vec.clear();
  out.frame_vec.clear();
  out.frame_rows.clear();
  const FamilyRow& family = FamilyRowOf(chip);
  // Decides how a frame run ends: by reaching `frame_count` when set, otherwise by an end row or
  // an embedded data row.
  const bool tr9 = family.counted_frames;
  bool in_frames = false, after_frames = false;
  uint32_t counted = 0;
  static const std::string kEnd(120, '0');
  // A long packed row (a frame) is only read as text where it is used: its
  // head decides what the row is, the fields are cut from the row itself.
  constexpr size_t kHead = 64, kLong = 256;
  for (const BitLine& raw : rows) {
    const bool long_packed = raw.IsPacked() && raw.size() > kLong;
    const std::string r = long_packed ? raw.Substr(0, kHead) : RowText(raw);
    // Cuts from the full row even when `r` holds only its head. A position past the end gives an
    // empty string, where a bare substr could throw.
    const auto Field = [&](size_t pos, size_t n) {
      if (long_packed) return raw.size() > pos ? raw.Substr(pos, n) : std::string();
      return r.size() > pos ? r.substr(pos, n) : std::string();
    };
    // With FrameKeep::kNone nothing is stored, but the callers still follow the frame state.
    const auto KeepFrame = [&] {
      if (keep == FrameKeep::kText) out.frame_vec.push_back(Field(0, frame_bits));
      if (keep == FrameKeep::kRows)
        out.frame_rows.push_back(long_packed ? raw.Sub(0, frame_bits) : BitLine(Field(0, frame_bits)));
    };
    if (r.empty() || IsSkipRow(r, chip)) continue;
    // A row of 120 zeros closes the frames. For families without counting it also arms
    // `after_frames`, which the two closing codes below wait for.
    if (r == kEnd) {
      in_frames = false;
      if (!tr9) after_frames = true;
      continue;
    }
    // Must come before any decoding: frame bits are arbitrary and could look like a command code.
    if (tr9 && in_frames) {
      KeepFrame();
      if (++counted == frame_count) in_frames = false;
      continue;
    }
    if (!long_packed && r.find_first_of("Ff") != std::string::npos && ContainsNoCase(r, "Feature")) {
      std::string last;
      // Takes the last space-separated word, ignoring trailing spaces, and converts at most 32 hex
      // digits, which is 128 bits.
      size_t i = r.size();
      while (i > 0 && r[i - 1] == ' ') --i;
      size_t b = r.rfind(' ', i == 0 ? 0 : i - 1);
      last = r.substr(b == std::string::npos ? 0 : b + 1, i - (b == std::string::npos ? 0 : b + 1));
      out.feature = HexToBin(last.substr(0, 32));
      continue;
    }
    // Searching a long packed row costs a pass over its bits, so it is left out when no frames are
    // kept. There is no `continue`: the row is still decoded below.
    if (long_packed ? keep != FrameKeep::kNone && raw.Find(kFeatureCodePrefix) != std::string::npos
                    : r.find(kFeatureCodePrefix) != std::string::npos)
      out.feature = long_packed ? raw.Text() : r;
    if (r.size() < 12) continue;
    const std::string code = r.substr(1, 7);
    const std::string field = Field(12, 20);
    const std::string data = Field(32, 32);
    if (code == "1110000" && !in_frames) {
      out.idcode = data;
    } else if (code == "1110001" && !in_frames) {
    } else if (tr9 && code == "1111111") {
    } else if (code == "1110111" && (tr9 || after_frames)) {
      // Ends the walk, so later rows are not read. Without counting, the code is accepted only
      // after the end row; until then such a row may be frame data and falls through to KeepFrame.
      return true;
    } else if (code == "1100000" && (tr9 || after_frames)) {
      out.gcrc = data;
    } else if (std::string* reg = !in_frames ? RegisterOf(code, out) : nullptr) {
      // For these families I3CR0 is 608 bits wide, beyond the 32 bits cut into `data`.
      if (family.i3c0_wide && code == "1010000")
        *reg = Field(32, 608);
      else
        *reg = data;
    } else if (code == "1101100" && !in_frames && (!family.frame_start_field || field == "00000000010011101011")) {
      // Frames start with the next row. Where the family checks the field, a row with another
      // value starts nothing and is ignored.
      out.wline = field;
      in_frames = true;
    } else if (code == "1101101") {
      // Embedded data also ends a frame run. The pair holds the 11 bits before the data and up to
      // 9216 bits of data, so a full row has at least 9248 bits.
      in_frames = false;
      out.emb_vec.emplace_back(Field(21, 11), Field(32, 9216));
    } else if (in_frames) {
      // Without counting, a row inside the run that matched no branch above is a frame.
      KeepFrame();
    }
  }
  return true;
}

bool GetPartialBitContentFromFile(const std::string& file, const ChipType& chip, PartialBitContent& out) {
  BitContent content;
  if (!ReadBitContentByExt(file, chip, content)) return false;
  return GetPartialBitContent(chip, content.rows, out);
}

// The order is the fixed one below, not that of the file, and registers with an empty value are
// left out. The contents of `emb_vec` are not listed.
bool GetBitRegisterList(const ChipType& chip, const std::string& file,
                        std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  PartialBitContent c;
  if (!GetPartialBitContentFromFile(file, chip, c)) return false;
  const auto add = [&out](const char* name, const std::string& value) {
    if (!value.empty()) out.emplace_back(name, value);
  };
  add("Feature", c.feature);
  add("IDCODE", c.idcode);
  add("BitstremID", c.bitstream_id);
  add("Control", c.control);
  add("Control1", c.control1);
  add("Ecc", c.ecc);
  add("BgRefresh", c.bg_refresh);
  // The bound matches the fifteen codes 0x50 to 0x5E in RegisterOf; change both together.
  for (int i = 0; i < 15; ++i)
    if (!c.i3cr[i].empty()) out.emplace_back("I3CR" + std::to_string(i), c.i3cr[i]);
  add("StartUp", c.startup);
  add("ASRDSR", c.asrdsr);
  add("EmbLen", c.emb_len);
  add("UserCode", c.usercode);
  add("TrimMask", c.trim_mask);
  add("Trim", c.trim);
  add("SwitchClock", c.switch_clock);
  add("WLine", c.wline);
  add("EccGcrc", c.ecc_gcrc);
  add("Watchdog", c.watchdog);
  add("GCRC", c.gcrc);
  // Frames are numbered from 0 in the order they were read.
  for (size_t i = 0; i < c.frame_vec.size(); ++i) out.emplace_back("Line " + std::to_string(i), c.frame_vec[i]);
  return true;
}
