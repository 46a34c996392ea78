// bit_to_vec input files: .bas text, record .bit, .bin images, the
// x_rdbk masks, the golden file of a dual boot; the -no_id_check edit and
// the dual-boot jump image.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/dualboot_jump.h"
#include "bits/bit_text.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/vecgen.h"
#include "platform/sysinfo.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "BitToVec";

// `name` with its last `from` (any case) replaced by `to`.
std::string ReplaceLastNoCase(const std::string& name, const char* from, const char* to) {
  const size_t n = std::string_view(from).size();
  for (size_t i = name.size() >= n ? name.size() - n + 1 : 0; i-- > 0;)
    if (IsEqualNoCase(std::string_view(name).substr(i, n), from)) return name.substr(0, i) + to + name.substr(i + n);
  return name;
}

// The whole file, read into one buffer.  (Not mapped: a file cut short
// while it is read must be a read error, not a fault of the process.)  The
// buffer takes the file's size with its pages backed in one go and the
// file is read straight into it; whatever follows (a file that grew) is
// appended.
bool ReadAll(const std::string& file, SharedBytes& out) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  struct stat st {};
  bool whole = true;
  if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const size_t size = static_cast<size_t>(st.st_size);
    bytes->reserve(size);
    platform::PrefaultBuffer(bytes->data(), bytes->capacity());
    bytes->resize(size);
    const size_t got = std::fread(bytes->data(), 1, size, f);
    bytes->resize(got);
    whole = got == size;
  }
  if (whole) {
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return false;
  static const uint8_t kNone = 0;
  const uint8_t* first = bytes->empty() ? &kNone : bytes->data();
  out.size = bytes->size();
  out.data = std::shared_ptr<const uint8_t>(std::move(bytes), first);
  return true;
}

int32_t Count(size_t bits) { return bits > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bits); }

// A record .bit body: header lines up to and with the first empty one, the
// gap, then records (or one encrypted block).  `records` false reads no data;
// `stop_at_marker` ends at the length 0x2537 without reading its tail.
struct BitBody {
  bool modified = false;
};
BitBody ParseRecordBit(const SharedBytes& bytes, bool encrypted, bool records, bool stop_at_marker,
                       bool marker_special, BitLines& out, int32_t* count) {
  BitBody body;
  struct View {
    const uint8_t* p;
    size_t n;
    size_t size() const { return n; }
    const uint8_t* data() const { return p; }
    uint8_t operator[](size_t i) const { return p[i]; }
  };
  const View d{bytes.data.get(), bytes.size};
  size_t pos = 0;
  while (pos < d.size()) {
    size_t end = pos;
    while (end < d.size() && d[end] != '\n') ++end;
    const std::string line = TrimText(std::string_view(reinterpret_cast<const char*>(d.data()) + pos, end - pos));
    out.emplace_back(line);
    pos = end < d.size() ? end + 1 : end;
    if (line.empty()) break;
  }
  while (pos < d.size() && (d[pos] == ' ' || (d[pos] >= 0x09 && d[pos] <= 0x0D))) ++pos;
  auto add = [&](size_t from, size_t nbytes) {
    out.push_back(BitLine::Packed(bytes, from * 8, nbytes * 8));
    if (count) *count = Count(static_cast<size_t>(*count) + nbytes * 8);
  };
  if (encrypted) {
    add(pos, d.size() - pos);
    return body;
  }
  if (!records) return body;
  {
    // The records counted first: the lines of a large bitstream are placed
    // once, not moved as the list grows.
    size_t lines = 0;
    for (size_t at = pos; at + 2 <= d.size(); ++lines) {
      const uint32_t len = (uint32_t(d[at]) << 8) | d[at + 1];
      at += 2;
      if (marker_special && len == 0x2537) break;
      at += std::min<size_t>(len / 8, d.size() - at);
    }
    out.reserve(out.size() + lines + 1);
  }
  while (pos + 2 <= d.size()) {
    const uint32_t len = (uint32_t(d[pos]) << 8) | d[pos + 1];
    pos += 2;
    if (marker_special && len == 0x2537) {
      body.modified = true;
      if (stop_at_marker) return body;
      add(pos, d.size() - pos);
      return body;
    }
    const size_t n = std::min<size_t>(len / 8, d.size() - pos);
    add(pos, n);
    pos += n;
  }
  return body;
}

}  // namespace

bool ReadBasInput(const std::string& file, const BitInputOptions& opt, BitInput& out) {
  if (!EndsWithNoCase(file, ".bas")) {
    ReportMessage(MSG_PRG, 8003, kTag, "bas", file.c_str());
    return false;
  }
  auto read = [&](const std::string& name, BitLines& lines, bool count) {
    std::ifstream in(name);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      line = TrimText(line);
      const bool hash = line.find('#') != std::string::npos;
      if (opt.tosk_flash && !hash) break;
      if (!hash && count) cfg::Gen().BitDataCount = Count(static_cast<size_t>(cfg::Gen().BitDataCount) + line.size());
      lines.emplace_back(std::move(line));
    }
    return true;
  };
  if (!read(file, out.lines, true)) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  if (IsEqualNoCase(opt.mode, "x_rdbk") && !read(ReplaceLastNoCase(file, ".bas", ".bma"), out.mask, false))
    ReportMessage(MSG_PRG, 5006, file.c_str());
  return true;
}

bool ReadBitInput(const std::string& file, const BitInputOptions& opt, BitInput& out) {
  if (!EndsWithNoCase(file, ".bit")) {
    ReportMessage(MSG_PRG, 8003, kTag, "bit", file.c_str());
    return false;
  }
  out.encrypted = opt.encrypt || IsBitFileEncrypted(file);
  SharedBytes bytes;
  if (!ReadAll(file, bytes)) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  out.modified =
      ParseRecordBit(bytes, out.encrypted, !opt.tosk_flash, false, true, out.lines, &cfg::Gen().BitDataCount).modified;
  if (IsEqualNoCase(opt.mode, "x_rdbk")) {
    SharedBytes mask;
    if (!ReadAll(ReplaceLastNoCase(file, ".bit", ".bmk"), mask))
      ReportMessage(MSG_PRG, 5006, file.c_str());
    else
      ParseRecordBit(mask, false, !opt.tosk_flash, true, true, out.mask, nullptr);
  }
  return true;
}

// The golden file of a dual boot (flash-group devices).
bool ReadGoldenInput(const BitInputOptions& opt, BitInput& out) {
  if (opt.golden.empty() || !EndsWithNoCase(opt.golden, ".bit")) {
    ReportMessage(MSG_PRG, 9025, opt.golden.c_str());
    return false;
  }
  out.golden_encrypted = opt.encrypt2 || IsBitFileEncrypted(opt.golden);
  SharedBytes bytes;
  if (!ReadAll(opt.golden, bytes)) {
    ReportMessage(MSG_PRG, 8002, opt.golden.c_str());
    return false;
  }
  ParseRecordBit(bytes, out.golden_encrypted, !opt.tosk_flash, false, false, out.golden, &cfg::Gen().GoldenDataCount);
  return true;
}

bool ReadBitInputWithGolden(const std::string& file, const BitInputOptions& opt, const ChipType& chip,
                            BitInput& out) {
  if (!ReadBitInput(file, opt, out)) return false;
  if (IsEqualNoCase(opt.mode, "dual_boot") && FamilyRowOf(chip).flash_based) return ReadGoldenInput(opt, out);
  return true;
}

bool ReadBinInput(const std::string& file, const BitInputOptions& opt, const ChipType& chip, BitInput& out) {
  if (!EndsWithNoCase(file, ".bin")) {
    ReportMessage(MSG_PRG, 8003, kTag, "bin", file.c_str());
    return false;
  }
  SharedBytes bytes;
  if (!ReadAll(file, bytes)) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  const BitLine all = BitLine::Packed(bytes, 0, bytes.size * 8);
  cfg::Gen().BitDataCount = Count(all.size());
  if (IsEqualNoCase(opt.mode, "program_spibin")) {
    out.lines.push_back(all);
    return true;
  }
  ConvertBitStrToBitContent(all, out.lines, chip);
  return true;
}

void RemoveIdCheck(BitLines& lines, const std::string& package) {
  // Without a package text the lookup would give the first part of the
  // table, whose IDCODE has nothing to do with this bitstream.
  const uint32_t id = package.empty() ? 0 : cfg::ConfigChipIDCode::Instance()->GetIdcode("", package);
  if (id == 0) {
    // Thirty-two '0' characters would match any run of zeros in the data.
    ReportMessage(MSG_PRG, 5000,
                  "BitToVec: -no_id_check: the device IDCODE is not known (no package in the input file), no "
                  "IDCODE check line is removed.");
    return;
  }
  std::string idbits(32, '0');
  for (int b = 0; b < 32; ++b) idbits[31 - b] = (id >> b) & 1 ? '1' : '0';
  static const std::string kStop1 = "11000010000000000000000000000110";  // 0xC2000006
  static const std::string kStop2 = "01000010000000000000000000000100";  // 0x42000004
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Find(idbits) != std::string::npos) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    const std::string head = lines[i].Substr(0, 32);
    if (head == kStop1 || head == kStop2) return;
  }
}

void BuildDualBootImages(const ChipType& chip, std::string& start, const BitLines& golden) {
  cfg::Gen().JumpBitLines.clear();
  const FamilyRow& row = FamilyRowOf(chip);
  auto word24 = [](uint32_t v) {
    std::string w;
    for (int b = 23; b >= 0; --b) w += (v >> b) & 1 ? '1' : '0';
    return w;
  };
  std::string p;
  if (row.jump_lead_addr != 0) p += word24(row.jump_lead_addr);
  p += word24(row.jump_golden_addr);
  bool golden_default = false;
  const bool flash_no_qv3 = row.flash_group;
  if (!start.empty()) {
    std::string s = ToUpperText(start);
    if (s.size() >= 2 && s[0] == '0' && s[1] == 'X') s = s.substr(2);
    const uint32_t v = HexStrToInt(s);
    if (v > 0xDFFFF || flash_no_qv3) {
      for (int b = 23; b >= 0; --b) p += (v >> b) & 1 ? '1' : '0';
      golden_default = v == 0x80000;
    } else {
      ReportMessage(MSG_PRG, 5011, "ProgamDualBoot");
      start.clear();
    }
  }
  if (row.jump_tail) p += golden_default ? "000010000000000000000000" : "000001100001000000000000";
  if (flash_no_qv3) {
    for (const BitLine& l : cfg::Gen().MainBitLines)
      if (l.IsHeader() && ContainsNoCase(l.text(), "Feature code")) {
        cfg::Gen().JumpBitLines.push_back(l);
        break;
      }
  }
  cfg::Gen().JumpBitLines.emplace_back(OlderJumpBlockBits(p));
  cfg::Gen().GoldenBitLines = golden;
}
