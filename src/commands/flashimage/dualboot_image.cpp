// merge_dualboot_bit: one dual-boot flash image from a primary and a golden
// bitstream, at the addresses of the device family's dual-boot rule.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "bits/bit_packer.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "bits/int_hex.h"
#include "bits/output_file.h"
#include "commands/flashimage/flash_image.h"
#include "config/cfgreg/device_caps.h"
#include "config/flash/dualboot.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/dualboot_jump.h"
#include "config/packet/generation_parsers.h"
#include "config/packet/intel_hex.h"
#include "config/flash/flash_queries.h"
#include "config/vecgen/vecgen.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Gathers a primary image, a golden image and a jump block and lays them out in one .bin with 0xFF
// in the gaps, plus an Intel HEX copy. MergeDualbootBitCmd checks the options and the device and
// hands over to GenDualbootBit, which reads the inputs through the reader for their family and
// extension into BitPacker buffers. For some families the readers also put the primary's feature
// code into the jump buffer, so they must run before the jump block is appended. The output is
// opened after the inputs are read, and the ranges are checked before the first byte goes out
// through ImageWriter.
constexpr const char* kGenTag = "GenDualbootBit:";
constexpr const char* kMergeTag = "MergeDualbootBit:";

// The record length word that is no record: everything after it is data.
constexpr uint16_t kRawDataMark = 0x2537;

// An empty text counts as not hex, so a bare "0x" whose prefix has been cut off is refused as
// well.
bool IsHexText(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void ReportError(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

void ReportInvalidBit(const std::string& file) { ReportMessage(MSG_PRG, 8003, kGenTag, "bit", file.c_str()); }

// The highest bit of each byte comes first: 0xA5 gives "10100101".
std::string BytesToBits(const uint8_t* p, size_t n) {
  std::string bits;
  bits.reserve(n * 8);
  for (size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) bits.push_back((p[i] >> b) & 1 ? '1' : '0');
  return bits;
}

// Lets the readers return early at any point without leaving the file open.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The newline is dropped but a '\r' stays, so callers trim the line. A last line without a newline
// still gives true; false means no byte was left.
bool ReadLine(std::FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return any;
}

// Copies from the current position, so the caller must have consumed the header first. fread gives
// 0 both at the end and on an error, and ferror tells the two apart.
bool ReadRest(std::FILE* f, BitPacker& out) {
  std::vector<uint8_t> buf(1 << 16);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.Bytes(buf.data(), n);
  return std::ferror(f) == 0;
}

// The feature code of a "Feature code" header line: 128 bits and their
// CRC-16.  False for a line that is no sound feature line.
bool FeatureFromLine(const std::string& line, const std::string& device, std::string& feature) {
  // Exactly one colon is accepted; with a second one the value would be ambiguous.
  const size_t colon = line.find(':');
  if (colon == std::string::npos || line.find(':', colon + 1) != std::string::npos) return false;
  const std::string value = TrimText(line.substr(colon + 1));
  if (!IsHexText(value)) return false;
  const std::string bits = HexToBin(value);
  if (bits.size() < 16) return false;
  // The last 16 bits are the CRC of the bits before them: 36 hex digits make 144 bits, 128 of code
  // and 16 of CRC.
  feature = bits.substr(0, bits.size() - 16);
  if (GetCrc16BitString(feature) != bits.substr(bits.size() - 16)) {
    ReportMessage(MSG_PRG, 5008);
    // Emptying the code makes the length test below fail too, so a wrong CRC ends in the default
    // code of the device and the function still returns true.
    feature.clear();
  }
  if (feature.size() != 128) {
    ReportMessage(MSG_PRG, 5002, static_cast<int>(feature.size()));
    feature = GetDefaultFeatureRowByName(device);
  }
  return true;
}

// Reads the text header up to its first blank line, then unpacks the length-prefixed records so
// that only their payload reaches the image. Index 0 fills `primary` and starts `jump`; any other
// index fills `golden`. On false the buffers may already hold part of the file.
bool ReadDualbootBitFile(int index, const ChipType& chip, const std::string& device, const std::string& file,
                         std::string& feature, BitPacker& primary, BitPacker& jump, BitPacker& golden) {
  FilePtr f(std::fopen(file.c_str(), "rb"));
  if (!f) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  BitPacker& data = index == 0 ? primary : golden;
  std::string raw;
  while (ReadLine(f.get(), raw)) {
    const std::string line = TrimText(raw);
    if (line.empty()) break;
    // Header lines are dropped, except the feature code line of a flash_group family.
    if (!FamilyRowOf(chip).flash_group || line.find('#') == std::string::npos || !ContainsNoCase(line, "Feature code")) continue;
    std::string code;
    if (!FeatureFromLine(line, device, code)) {
      ReportInvalidBit(file);
      return false;
    }
    // The code goes in front of the configuration data. That of the primary also opens the jump
    // block, whose remaining bits GenDualbootBit appends later.
    data.Bits(code);
    if (index == 0) jump.Bits(code);
    feature = code;
  }
  int c;
  while ((c = std::fgetc(f.get())) != EOF && (c == ' ' || (c >= 0x09 && c <= 0x0D))) {
  }
  // The byte that ended the skipping is the first half of a record length; without putting it back
  // every record would be read one byte off.
  if (c != EOF) std::ungetc(c, f.get());
  // An encrypted body is copied as it stands, without looking for record lengths.
  if (FamilyRowOf(chip).flash_group && IsBitFileEncrypted(file)) return ReadRest(f.get(), data);
  std::vector<uint8_t> buf(8192);
  for (;;) {
    uint8_t len[2];
    const size_t head = std::fread(len, 1, 2, f.get());
    // No byte at all is the end on a record boundary or a read error, which the ferror test after
    // the loop sorts out. A single byte is a cut length word.
    if (head == 0) break;
    if (head != 2) {
      ReportInvalidBit(file);
      return false;
    }
    // The length is big-endian and counts bits: 00 10 announces 2 bytes. The largest value, 65535,
    // gives 8191 bytes, so a record always fits the 8192-byte buffer.
    const uint16_t bits = static_cast<uint16_t>((len[0] << 8) | len[1]);
    // 0x2537 is 9527, not a multiple of 8, so it cannot be the length of a record of whole bytes.
    // The mark itself is not copied.
    if (bits == kRawDataMark) return ReadRest(f.get(), data);
    const size_t bytes = bits / 8;
    if (std::fread(buf.data(), 1, bytes, f.get()) != bytes) {
      ReportInvalidBit(file);
      return false;
    }
    data.Bytes(buf.data(), bytes);
  }
  if (std::ferror(f.get())) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& file, std::vector<uint8_t>& bytes) {
  FilePtr f(std::fopen(file.c_str(), "rb"));
  if (!f) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  bytes.clear();
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.insert(bytes.end(), buf, buf + n);
  if (std::ferror(f.get())) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  return true;
}

bool ReadDualbootBinFile(int index, const ChipType& chip, const std::string& file, std::string& feature,
                         BitPacker& primary, BitPacker& jump, BitPacker& golden) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file, bytes)) return false;
  // `from` is where the copied data begins and `code_at` where the feature code begins. With the
  // prefix at 0 or 2 the file is copied whole; otherwise its first 16 bytes are left out.
  size_t from = 0;
  if (FamilyRowOf(chip).flash_group) {
    static const uint8_t kPrefix[5] = {0xFF, 0xDD, 0x66, 0xBB, 0x22};
    auto prefix_at = [&](size_t at) {
      // The size test comes first, so a short file is not compared past its end.
      return bytes.size() >= at + 5 && std::equal(kPrefix, kPrefix + 5, bytes.begin() + static_cast<long>(at));
    };
    size_t code_at = 0;
    if (prefix_at(0)) {
      code_at = 0;
    } else if (prefix_at(2)) {
      code_at = 2;
    } else {
      // The limit makes a file of under 16 bytes give empty data instead of a start beyond its
      // end.
      from = std::min<size_t>(16, bytes.size());
      code_at = from;
    }
    if (index == 0) {
      // The code is 16 bytes, 128 bits, or fewer when the file ends sooner.
      const size_t end = std::min(bytes.size(), code_at + 16);
      feature = BytesToBits(bytes.data() + code_at, end > code_at ? end - code_at : 0);
      jump.Bits(feature);
    }
  }
  (index == 0 ? primary : golden).Bytes(bytes.data() + from, bytes.size() - from);
  return true;
}

// The configuration stream of an SRAM-family file as bytes (after the text
// header of a .bit file).
bool ReadNwStream(const std::string& file, BitPacker& out) {
  cfg::NW2ParseBit reader(file);
  if (!reader.IsOpen()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  if (reader.Kind() == cfg::kBitFileBit) reader.SkipHeaderLines(nullptr);
  std::vector<char> buf(1 << 16);
  for (;;) {
    const size_t got = reader.ReadChars(buf.data(), buf.size());
    out.Bytes(reinterpret_cast<const uint8_t*>(buf.data()), got);
    // A short read marks the end. A stream of exactly 65536 bytes takes a second round that brings
    // 0 bytes.
    if (got < buf.size()) break;
  }
  return true;
}

// Writes an image part by part; gaps are streamed as 0xFF.
class ImageWriter {
 public:
  explicit ImageWriter(std::FILE* f) : f_(f) {}
  void Bytes(const std::vector<uint8_t>& b) { Bytes(b.data(), b.size()); }
  void Bytes(const uint8_t* p, size_t n) {
    if (n && std::fwrite(p, 1, n, f_) != n) ok_ = false;
    // The position advances even after a failed write, so FillTo still ends. The failure stays in
    // ok_, which GenDualbootBit tests once after the last part.
    pos_ += n;
  }
  // Does nothing when the position is already at or past `addr`, so overlaps must be refused
  // before writing. From 0x100 to 0x20000 it writes 65536 and then 65280 bytes.
  void FillTo(uint64_t addr) {
    static const std::vector<uint8_t> ff(1 << 16, 0xFF);
    while (pos_ < addr) Bytes(ff.data(), static_cast<size_t>(std::min<uint64_t>(ff.size(), addr - pos_)));
  }
  uint64_t Pos() const { return pos_; }
  bool Ok() const { return ok_; }

 private:
  std::FILE* f_;
  uint64_t pos_ = 0;
  bool ok_ = true;
};

std::string Hex8(uint64_t v) { return IntToHexStr(static_cast<uint32_t>(v), 8); }

}  // namespace

namespace {

// A file names its device: it holds an IDCODE and a package line.
bool NamesItsDevice(const std::string& id, const std::string& package) {
  return !id.empty() && id != "00000000" && !package.empty();
}

bool FileNamesItsDevice(const std::string& file) {
  std::string arch, package;
  const std::string id = GetIdPackageFromFile(file, arch, package);
  return NamesItsDevice(id, package);
}

}  // namespace

// Sets `device_name` to the primary's package, and only on success. False covers both a file that
// names no device and two that differ; MergeDualbootBitCmd looks at the files again to tell these
// apart.
bool CheckPrimaryGoldenDevice(const std::string& primary_file, const std::string& golden_file,
                              std::string& device_name, std::string& message) {
  message.clear();
  std::string p_arch, p_pkg, g_arch, g_pkg;
  const std::string p_id = GetIdPackageFromFile(primary_file, p_arch, p_pkg);
  const std::string g_id = GetIdPackageFromFile(golden_file, g_arch, g_pkg);
  // A file that names no device (no IDCODE, or no package line) leaves the
  // device to the caller: it is not a mismatch.
  if (!NamesItsDevice(p_id, p_pkg) || !NamesItsDevice(g_id, g_pkg)) {
    message = "Can't get chip from primary " + primary_file + " and golden " + golden_file;
    ReportMessage(MSG_PRG, 1000, message.c_str());
    return false;
  }
  auto db = cfg::ConfigChipIDCode::Instance();
  // Asked in both directions: each file's arch has to accept its own package together with the
  // other's.
  if (db->IsSameDevice(p_arch, p_pkg, g_pkg) && db->IsSameDevice(g_arch, g_pkg, p_pkg)) {
    device_name = p_pkg;
    return true;
  }
  message = "Primary device: " + p_pkg + ", golden device: " + g_pkg + " not match";
  ReportError(message);
  return false;
}

// Collects all parts in memory, checks that they fit the addresses, then writes them in ascending
// order. `debug_mode.file_format` must be set, since it is dereferenced for the HEX copy.
bool GenDualbootBit(cfg::DebugMode& debug_mode, const std::string& primary_file, const std::string& golden_file,
                    const std::string& output_file, const std::string& addr_text_in, const std::string& device_name,
                    const std::string& header_hex) {
  const ChipType chip(device_name);
  const bool nw_style = FamilyRowOf(chip).nw_series;
  std::string addr_bits, addr_text = addr_text_in;
  uint32_t golden_start = 0, header_addr = 0;
  if (!GetDualbootStartAddr(chip.die_name, addr_bits, addr_text, golden_start, header_addr)) {
    // A refused address text is final; a die without a rule only warns.
    if (GetDualbootRegistry().count(chip.die_name)) return false;
    ReportMessage(MSG_PRG, 5001, kGenTag, "dualboot not support current device!");
    // Equal addresses stand for "no jump block" further down.
    golden_start = header_addr = 0;
    addr_bits.clear();
  }

  BitPacker primary, golden, jump;
  // The header comes before the primary's own data, so its bytes count in the primary size checked
  // below.
  primary.Bits(HexToBin(header_hex));
  std::string primary_feature, golden_feature;
  const int images = std::min<int>(debug_mode.image_count, 2);
  for (int index = 0; index < images; ++index) {
    const std::string& file = index == 0 ? primary_file : golden_file;
    if (nw_style) {
      if (!ReadNwStream(file, index == 0 ? primary : golden)) return false;
      continue;
    }
    std::string feature;
    bool ok = true;
    if (EndsWithNoCase(file, ".bit"))
      ok = ReadDualbootBitFile(index, chip, device_name, file, feature, primary, jump, golden);
    else if (EndsWithNoCase(file, ".bin"))
      ok = ReadDualbootBinFile(index, chip, file, feature, primary, jump, golden);
    if (!ok) return false;
    if (file == primary_file) primary_feature = feature;
    if (file == golden_file) golden_feature = feature;
  }

  if (header_addr == golden_start) {
    // Also drops the feature code that a reader may have put there, so that the jump size is 0 and
    // no block is written.
    jump.Clear();
  } else if (nw_style) {
    uint32_t addr = 0;
    // The first character is the most significant bit: "101" gives 5.
    for (size_t i = 0; i < addr_bits.size() && i < 32; ++i) addr = (addr << 1) | (addr_bits[i] == '1' ? 1u : 0u);
    std::vector<std::string> rows;
    if (!GenJumpWordsFromCfgReg(rows, addr, chip)) {
      ReportMessage(MSG_PRG, 8001, kGenTag, "cannot build the jump block of the current device.");
      return false;
    }
    for (const std::string& r : rows) jump.Bits(r);
  } else {
    jump.Bits(OlderJumpBlockBits(addr_bits));
  }

  if (!EndsWithNoCase(output_file, ".bin")) {
    ReportMessage(MSG_PRG, 8003, kGenTag, "bin", output_file.c_str());
    return false;
  }
  OutputFile out;
  // An output that is also an input is refused before Open, so no source is replaced by the image.
  if (OutputNamesInput(output_file, {primary_file, golden_file}) || !out.Open(output_file)) {
    ReportMessage(MSG_PRG, 8002, output_file.c_str());
    return false;
  }
  ImageWriter w(out.Stream());
  const uint64_t p_size = primary.ByteSize(), g_size = golden.ByteSize(), j_size = jump.ByteSize();
  // Here the order is primary, golden, jump block. In the other branch it is primary, jump block,
  // golden and, for some families, the feature code.
  if (FamilyRowOf(chip).dualboot_golden_below && golden_start < header_addr) {
    if (p_size > golden_start) {
      ReportError("Primary size is: " + std::to_string(p_size) + ", golden address is: " + Hex8(golden_start) +
                  ", overflow");
      return false;
    }
    if (golden_start % 0x100) {
      ReportError("Please using 0x100 as step length");
      return false;
    }
    // The sum is 64-bit because the size is, so a golden image near the top of the 32-bit range
    // cannot wrap round and pass.
    if (golden_start + g_size > header_addr) {
      ReportError("Golden address is: " + Hex8(golden_start) + ", golden bit size is: " + std::to_string(g_size) +
                  ", overflow");
      return false;
    }
    w.Bytes(primary.bytes());
    w.FillTo(golden_start);
    w.Bytes(golden.bytes());
    w.FillTo(header_addr);
    w.Bytes(jump.bytes());
  } else {
    if (j_size && p_size > header_addr) {
      ReportError("Primary size is: " + std::to_string(p_size) + ", header address is: " + Hex8(header_addr) +
                  ", overflow");
      return false;
    }
    // The golden image must start at or after the end of both parts before it. A primary of 0x500
    // bytes and a 0x40-byte block at 0x1000 end at 0x1040.
    const uint64_t jump_end = std::max<uint64_t>(p_size, j_size ? header_addr + j_size : 0);
    if (jump_end > golden_start) {
      ReportError("Primary and jump block end at: " + Hex8(jump_end) + ", golden address is: " + Hex8(golden_start) +
                  ", overflow");
      return false;
    }
    const FamilyRow& row = FamilyRowOf(chip);
    const uint64_t feature_addr = row.feature_addr;
    // The feature code is written last, at a fixed address, so the golden image has to end at or
    // before it.
    if (row.FeatureTail() && golden_start + g_size > feature_addr) {
      ReportError("Golden address is: " + Hex8(golden_start) + ", golden bit size is: " + std::to_string(g_size) +
                  ", feature address is: " + Hex8(feature_addr) + ", overflow");
      return false;
    }
    w.Bytes(primary.bytes());
    if (j_size) {
      w.FillTo(header_addr);
      w.Bytes(jump.bytes());
    }
    w.FillTo(golden_start);
    w.Bytes(golden.bytes());
    if (row.FeatureTail()) {
      w.FillTo(feature_addr);
      BitPacker code;
      code.Bits(debug_mode.use_golden_feature ? golden_feature : primary_feature);
      w.Bytes(code.bytes());
    }
  }
  // The flush is needed before the HEX conversion, which reads the image back by its temporary
  // path and would miss bytes still buffered.
  if (!w.Ok() || std::fflush(out.Stream()) != 0) {
    ReportMessage(MSG_PRG, 8002, output_file.c_str());
    return false;
  }
  // The HEX copy is made from the finished image before the image takes its
  // name: either both files are new, or the run fails.
  const std::string hex_file = output_file.substr(0, output_file.size() - 3) + "hex";
  // A copy, so the conversion works on its own settings and not on those of `debug_mode`.
  cfg::FileFmtConversion settings = *debug_mode.file_format;
  if (!WriteIntelHex(settings, out.TempPath(), hex_file, 0)) return false;
  if (!out.Commit()) {
    // Without the image under its name the HEX copy must not stay behind.
    std::remove(hex_file.c_str());
    ReportMessage(MSG_PRG, 8002, output_file.c_str());
    return false;
  }
  ReportMessage(MSG_PRG, 1003, kGenTag, "bin", output_file.c_str());
  return true;
}

// Refuses bad options before any file is generated. The device comes from the two files; -chip is
// used only when at least one of them names none.
int MergeDualbootBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto usage = [](const char* text) {
    ReportMessage(MSG_PRG, 8001, kMergeTag, text);
    return TCL_ERROR;
  };
  auto is_bitstream = [](const std::string& f) { return EndsWithNoCase(f, ".bit") || EndsWithNoCase(f, ".bin"); };
  std::string bit1, bit2, bin;
  if (!GetOptionString(objc, objv, "-bit1", bit1) || !is_bitstream(bit1))
    return usage("Please specify a valid default bit file");
  if (!GetOptionString(objc, objv, "-bit2", bit2) || !is_bitstream(bit2))
    return usage("Please specify a valid golden bit file");
  if (!GetOptionString(objc, objv, "-bin", bin) || !EndsWithNoCase(bin, ".bin"))
    return usage("Please specify a valid output file ");
  std::string device, message;
  if (!CheckPrimaryGoldenDevice(bit1, bit2, device, message)) {
    // Two files that name two devices are refused (the check has said so);
    // files that name no device take the -chip one.
    if (FileNamesItsDevice(bit1) && FileNamesItsDevice(bit2)) return TCL_ERROR;
    if (!GetOptionString(objc, objv, "-chip", device) || device.empty())
      return usage("can't got chip from file. Also haven't using -chip to specify device.");
  }
  const ChipType chip(device);
  if (!FamilyRowOf(chip).dualboot) return usage("the chip type is not supported");
  if (!CheckBitFileContent(bit1, chip, false) || !CheckBitFileContent(bit2, chip, false)) return TCL_ERROR;
  std::string start_addr;
  if (HasOption(objc, objv, "-start_addr")) GetOptionString(objc, objv, "-start_addr", start_addr);
  if (!start_addr.empty()) {
    // The 0x prefix is optional; what follows it must hold at least one digit.
    const bool prefixed = start_addr.size() >= 2 && start_addr[0] == '0' && (start_addr[1] == 'x' || start_addr[1] == 'X');
    if (!IsHexText(prefixed ? start_addr.substr(2) : start_addr)) {
      ReportMessage(MSG_PRG, 8001, start_addr.c_str(), " is not a valid param!");
      return TCL_ERROR;
    }
  }
  // A non-zero answer means refusal here, unlike the bool checks around it.
  if (CheckBinFitsFlash(chip, bit2, HexStrToInt(start_addr))) return TCL_ERROR;
  std::string header;
  if (HasOption(objc, objv, "-header")) GetOptionString(objc, objv, "-header", header);
  if (!header.empty() && !IsHexText(header)) {
    const std::string text = "-header " + header + " is not a hex text";
    ReportMessage(MSG_PRG, 8001, kMergeTag, text.c_str());
    return TCL_ERROR;
  }
  // The option has an effect only in families that store a feature code after the golden image.
  const bool golden_feature = FamilyRowOf(chip).FeatureTail() && HasOption(objc, objv, "-using_golden_feature");
  DebugModePtr debug = MakeDebugMode();
  if (golden_feature) debug->use_golden_feature = 1;
  return GenDualbootBit(*debug, bit1, bit2, bin, start_addr, device, header) ? TCL_OK : TCL_ERROR;
}
