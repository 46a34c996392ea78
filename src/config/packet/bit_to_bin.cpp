#include "config/packet/bit_to_bin.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "arch/chip_type.h"
#include "config/packet/packet_commands.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "bits/bit_packer.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "bits/output_file.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr uint32_t kEncryptedSync[2] = {0xCC888833u, 0xCC555533u};
// Words after the header in which an encrypted-stream sync word is looked for.
constexpr int kEncryptedSyncSearchWords = 49;

// One line up to its line feed (the line feed not kept); false at the end
// of the file when nothing was read.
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

// Splits "key:value" when the line holds exactly one ':'.
bool SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || line.find(':', colon + 1) != std::string::npos) return false;
  key = line.substr(0, colon);
  value = TrimText(line.substr(colon + 1));
  return true;
}

struct BitFileFacts {
  std::string architecture;
  std::string package;
  bool encrypted = false;
};

// The header keys "Architecture" and "Package", and whether one of the
// encrypted-stream sync words stands among the first words after the header.
BitFileFacts ScanBitFile(const std::string& name) {
  BitFileFacts facts;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return facts;
  std::string raw;
  long body = 0;
  while (ReadLine(f, raw)) {
    std::string line = TrimText(raw);
    if (line.empty() || line[0] != '#') {
      if (!line.empty()) {
        // A body that begins on this line: step back to it.
        std::fseek(f, body, SEEK_SET);
      }
      break;
    }
    body = std::ftell(f);
    std::string key, value;
    if (SplitKeyValue(line.substr(1), key, value)) {
      key = TrimText(key);
      if (key == "Architecture") facts.architecture = value;
      else if (key == "Package") facts.package = value;
    }
  }
  for (int i = 0; i < kEncryptedSyncSearchWords; ++i) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) break;
    uint32_t w = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    if (w == kEncryptedSync[0] || w == kEncryptedSync[1]) {
      facts.encrypted = true;
      break;
    }
  }
  std::fclose(f);
  return facts;
}

// The default feature row ('0'/'1' text) of a device's family from its
// register model, the one the flash road takes its default row from (an EC
// part of the KV4030 line has a row of its own).  An empty name stands for the TR6L15 part, that is the
// TR6 model (this build's part table has no row of that name, so the model
// is taken directly).  Empty when the device is unknown or its family has
// no feature row.
std::string DefaultFeatureRow(const std::string& device_name) {
  std::unique_ptr<cfg::ConfigReg> reg = device_name.empty() ? cfg::MakeConfigReg(cfg::ConfigRegFamily::TR6)
                                                            : CreatePartConfigReg(ChipType(device_name));
  std::string bits;
  if (reg == nullptr || !reg->GetRegValue(cfg::REG_FEATURE_ROW, bits)) return {};
  return bits;
}

void ReportUsage(const char* text) { ReportMessage(MSG_PRG, 8001, "BitToBin", text); }

// Header of a chip of the older flash families.  The image is what the
// flash road writes into the flash the device boots from: on the families
// whose flash carries a feature row (TR6 to TR9, MZ5, KV4030) the header's
// row (checked by its CRC-16) goes in front of the body; a QV3 device boots
// from its body alone, so its header's row is not written.  False,
// reported, when the row is damaged and no default row replaces it: an
// image without its feature row is not written.
bool ReadFeatureHeader(std::FILE* f, const std::string& bit_file, const std::string& device, const ChipType& chip,
                       BitPacker& out) {
  std::string raw, package;
  bool tr6_die_package = false;  // a TR7 name of a TR6-die part
  while (ReadLine(f, raw)) {
    std::string line = TrimText(raw);
    if (line.empty()) break;
    if (line.find('#') == std::string::npos) continue;
    std::string key, value;
    if (!SplitKeyValue(line, key, value)) continue;
    if (key.find("Package") != std::string::npos) {
      tr6_die_package = StartsWithNoCase(value, "TR7L15CG256B") || StartsWithNoCase(value, "TR7L45");
      if (StartsWithNoCase(value, "TR7") && !tr6_die_package) package = value;
    } else if (key.find("Feature code") != std::string::npos && FamilyRowOf(chip).flash_group) {
      std::string digits;
      for (char c : value)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
      std::string bits = HexToBin(digits);
      std::string row, crc;
      if (bits.size() >= 16) {
        row = bits.substr(0, bits.size() - 16);
        crc = bits.substr(bits.size() - 16);
      }
      if (bits.size() < 16 || GetCrc16BitString(row) != crc) {
        ReportMessage(MSG_PRG, 5008);
        // The default row of the TR7 package the header names, of the TR6
        // part for a TR6-die part of TR7 name, or else of the file's device
        // (its family's, as the flash road writes it in the same case, so
        // that the flash holds this image); the TR6 part's where the family
        // has none of its own.
        row = package.empty() && !tr6_die_package ? DefaultFeatureRow(device) : std::string();
        if (row.empty()) row = DefaultFeatureRow(package);
        if (row.empty()) {
          std::string text = bit_file + " has no valid feature row, and part " + package +
                             " has no default feature row.";
          ReportMessage(MSG_PRG, 8001, "BitToBin", text.c_str());
          return false;
        }
      }
      out.Bits(row);
    }
  }
  return true;
}

void SkipPlainHeader(std::FILE* f) {
  std::string raw;
  while (ReadLine(f, raw)) {
    std::string line = TrimText(raw);
    if (line.empty() || line[0] != '#') break;
  }
}

}  // namespace

int BitToBinCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string bit_file, bin_file, header;
  if (!GetOptionString(objc, objv, "-bit", bit_file) || !EndsWithNoCase(bit_file, ".bit")) {
    ReportUsage("Please use \"-bit\" option to specify a valid bit(*.bit) file");
    return TCL_ERROR;
  }
  if (HasOption(objc, objv, "-bin")) {
    if (!GetOptionString(objc, objv, "-bin", bin_file) || bin_file.empty() || !EndsWithNoCase(bin_file, ".bin")) {
      ReportUsage("Please specify a valid bin(*.bin) file");
      return TCL_ERROR;
    }
  } else {
    size_t at = ToLowerText(bit_file).rfind(".bit");
    bin_file = bit_file.substr(0, at) + ".bin" + bit_file.substr(at + 4);
  }
  if (HasOption(objc, objv, "-header")) GetOptionString(objc, objv, "-header", header);
  // Every -header character is a hex digit; anything else fails the command
  // before anything is read or written.
  for (char c : header) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      std::string text = "-header " + header.substr(0, 200) + " is not hex text, the header is not written.";
      ReportMessage(MSG_PRG, 8001, "BitToBin", text.c_str());
      return TCL_ERROR;
    }
  }

  std::FILE* f = std::fopen(bit_file.c_str(), "rb");
  if (f == nullptr) {
    ReportMessage(MSG_PRG, 8002, bit_file.c_str());
    return TCL_ERROR;
  }
  BitPacker out;
  for (char c : header) out.Bits(HexStrToBiStr(c));

  BitFileFacts facts = ScanBitFile(bit_file);
  ChipType chip(facts.architecture);
  if (FamilyRowOf(chip).flash_based) {
    if (!ReadFeatureHeader(f, bit_file, facts.architecture, chip, out)) {
      std::fclose(f);
      return TCL_ERROR;
    }
  } else {
    SkipPlainHeader(f);
  }

  // The body starts at the first byte that is not white space.
  int c;
  while ((c = std::fgetc(f)) != EOF && (c == ' ' || (c >= '\t' && c <= '\r'))) {
  }
  if (c != EOF) std::ungetc(c, f);

  std::vector<uint8_t> buf(1 << 16);
  bool cut_record = false;
  size_t body_bytes = 0;
  if (facts.encrypted || !FamilyRowOf(chip).flash_based) {
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
      out.Bytes(buf.data(), n);
      body_bytes += n;
    }
  } else {
    // Records: a 16-bit big-endian bit count, then count / 8 bytes.  A record
    // (or its count) cut short by the end of the file means the file is
    // damaged: no image is written from it.
    for (;;) {
      uint8_t len[2];
      size_t head = std::fread(len, 1, 2, f);
      if (head != 2) {
        cut_record = head != 0;
        break;
      }
      size_t bytes = ((size_t{len[0]} << 8) | len[1]) / 8;
      size_t got = std::fread(buf.data(), 1, bytes, f);
      out.Bytes(buf.data(), got);
      body_bytes += got;
      if (got < bytes) {
        cut_record = true;
        break;
      }
    }
  }
  bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (read_error) {
    ReportMessage(MSG_PRG, 8002, bit_file.c_str());
    return TCL_ERROR;
  }
  if (cut_record) {
    std::string text = bit_file + " ends inside a record, the file is truncated.";
    ReportMessage(MSG_PRG, 8001, "BitToBin", text.c_str());
    return TCL_ERROR;
  }
  // An empty file, or one that ends with its header, holds no image.
  if (body_bytes == 0) {
    std::string text = bit_file + " holds no bitstream data after its header.";
    ReportMessage(MSG_PRG, 8001, "BitToBin", text.c_str());
    return TCL_ERROR;
  }

  OutputFile bin;
  if (!bin.Open(bin_file, bit_file)) {
    ReportMessage(MSG_PRG, 8002, bin_file.c_str());
    return TCL_ERROR;
  }
  const auto& bytes = out.bytes();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), bin.Stream());
  if (!bin.Commit()) {
    ReportMessage(MSG_PRG, 8002, bin_file.c_str());
    return TCL_ERROR;
  }
  ReportMessage(MSG_PRG, 1003, "BitToBin", "bin", bin_file.c_str());
  return TCL_OK;
}

bool RunBitToBin(const std::string& bit_file, const std::string& bin_file, std::string* failure) {
  Tcl_Interp* interp = GetThreadInterp();
  if (interp == nullptr) return false;
  CommandLine line("bit_to_bin");
  line.Add("-bit", bit_file).Add("-bin", bin_file);
  int rc;
  ErrorMessageKeeper kept;
  rc = LineRunner(interp).Hiding(MSG_RUN, 0).Hiding(MSG_PRG, 0).Eval(line);
  if (rc != TCL_OK && failure != nullptr) {
    // The first error the command reported names the cause; a command that
    // failed without one leaves its Tcl result.
    *failure = !kept.errors().empty() ? kept.errors().front() : std::string(Tcl_GetStringResult(interp));
    const size_t word = failure->find(" ERROR: ");
    if (word != std::string::npos) failure->erase(0, word + 8);
  }
  return rc == TCL_OK;
}
