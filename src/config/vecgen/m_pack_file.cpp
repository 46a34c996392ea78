// m_pack_file: the PQ and WRT flash packages merged into one ota or
// production flash image.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "bits/crc_text.h"
#include "bits/output_file.h"
#include "bits/path_check.h"
#include "config/vecgen/package_header.h"
#include "config/vecgen/vecgen_commands.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// With the 0x00 byte that VersionField adds, a version field is 16 bytes long.
constexpr size_t kVersionTextLength = 15;
// Used only to reserve memory. The real length of a block is the sum of the fields AppendInfoBlock
// copies, so the position of whatever follows a block depends on those field sizes.
constexpr size_t kInfoBlockBytes = 512;
// Production image: PQ slot, its information block, WRT slot, its block.
constexpr size_t kProductionSlot = 258048;           // 0x3F000
constexpr size_t kProductionWrtEnd = 520192;         // 0x7F000
// Ota image: 32-byte head, PQ binary up to the two information blocks.
constexpr size_t kOtaHeadBytes = 32;
// Counted from the start of the image, head included, so the PQ binary has 261152 - 32 = 261120
// bytes of room. With two 512-byte blocks the WRT binary starts at 262176, which is 256 KiB after
// the head.
constexpr size_t kOtaInfoOffset = 261152;            // 0x3FC20
constexpr uint8_t kPad = 0xFF;

const uint8_t kBinMarker[] = {0xFF, 0xDD, 0x66, 0xBB, 0x22};  // bytes 2-6
const uint8_t kSyncWord[] = {0xCC, 0x55, 0xAA, 0x33};         // bytes 50-53

bool Fail(const std::string& text) {
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

// The version text cut or '0'-filled to 15 characters, then one 0x00 byte.
std::vector<uint8_t> VersionField(const std::string& text) {
  std::string v = text.substr(0, kVersionTextLength);
  // "1.2" becomes "1.2" followed by twelve '0' characters; an empty text becomes fifteen of them.
  v.resize(kVersionTextLength, '0');
  std::vector<uint8_t> field(v.begin(), v.end());
  field.push_back(0x00);
  return field;
}

// The size test comes first, so a binary too short to hold the bytes gives false instead of being
// read past its end.
bool HasBytesAt(const std::vector<uint8_t>& bin, size_t offset, const uint8_t* bytes, size_t n) {
  return bin.size() >= offset + n && std::equal(bytes, bytes + n, bin.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool IsBitStreamSound(const std::vector<uint8_t>& bin) {
  return HasBytesAt(bin, 2, kBinMarker, sizeof kBinMarker) && HasBytesAt(bin, 50, kSyncWord, sizeof kSyncWord);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Never shortens: a buffer already longer than size stays as it is, and whatever is appended next
// lands too far on. MergeBinPackage therefore checks the binary sizes before it builds an image.
void PadTo(std::vector<uint8_t>& out, size_t size) {
  if (out.size() < size) out.resize(size, kPad);
}

// One 512-byte information block: the flag, the version, and the package's
// own definition fields.
void AppendInfoBlock(std::vector<uint8_t>& out, const uint8_t flag[2], const std::vector<uint8_t>& version,
                     const PackageHeader& p) {
  out.push_back(flag[0]);
  out.push_back(flag[1]);
  Append(out, version);
  Append(out, p.pq_self_define);
  Append(out, p.dummy2);
  Append(out, version);
  Append(out, p.wrt_self_define);
}

// Overwrites four bytes that must already exist in out. 0x00012345 is stored as 45 23 01 00.
void PutLe32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool ReadPackage(const std::string& file, PackageHeader& p) {
  return CheckPathLength(file) &&
         ReadPackageHeader(file, kPackageHeaderLayout, kPackageFieldCount, PackageMinimumSize(), p);
}

// The head is laid down first and completed last, because its length and CRC describe everything
// behind it. The WRT binary closes the image without padding, so the image length varies with it.
std::vector<uint8_t> BuildOta(const PackageHeader& pq, const PackageHeader& wrt, const std::vector<uint8_t>& version) {
  static const uint8_t kOtaFlag[2] = {0xFF, 0xFF};
  std::vector<uint8_t> out;
  out.reserve(kOtaInfoOffset + 2 * kInfoBlockBytes + wrt.bin_with_header.size());
  Append(out, version);
  out.resize(kOtaHeadBytes, 0x00);  // 8 zero bytes, then length and CRC filled below
  Append(out, pq.bin_with_header);
  PadTo(out, kOtaInfoOffset);
  AppendInfoBlock(out, kOtaFlag, version, pq);
  AppendInfoBlock(out, kOtaFlag, version, wrt);
  Append(out, wrt.bin_with_header);
  // Leaves the head out, so filling in the length and CRC afterwards does not change what the CRC
  // covers. It has to follow the last Append.
  const std::vector<uint8_t> body(out.begin() + kOtaHeadBytes, out.end());
  // The CRC text is bit 0 first; read with its first character most significant.
  const std::string crc = GetCrc32BitString(body);
  uint32_t crc_value = 0;
  // A '1' followed by 31 '0' characters gives 0x80000000, which PutLe32 then stores as 00 00 00
  // 80.
  for (char c : crc) crc_value = (crc_value << 1) | (c == '1' ? 1u : 0u);
  PutLe32(out, 24, static_cast<uint32_t>(body.size()));
  PutLe32(out, 28, crc_value);
  return out;
}

// Needs both binaries to be at most kProductionSlot bytes long. With 512-byte blocks the WRT
// binary starts at 258560 and ends by 516608, before the padding stops at 520192.
std::vector<uint8_t> BuildProduction(const PackageHeader& pq, const PackageHeader& wrt,
                                     const std::vector<uint8_t>& version) {
  static const uint8_t kOkFlag[2] = {'o', 'k'};
  std::vector<uint8_t> out;
  out.reserve(kProductionWrtEnd + kInfoBlockBytes);
  Append(out, pq.bin_with_header);
  PadTo(out, kProductionSlot);
  AppendInfoBlock(out, kOkFlag, version, pq);
  Append(out, wrt.bin_with_header);
  PadTo(out, kProductionWrtEnd);
  AppendInfoBlock(out, kOkFlag, version, wrt);
  return out;
}

bool WriteImage(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& pq,
                const std::string& wrt) {
  OutputFile out;
  // An input package is never replaced by the image.
  if (OutputNamesInput(name, {pq, wrt}) || !out.Open(name)) return Fail("Open file: " + name + " failed.");
  // Commit is reached only after every byte was accepted; a short write fails before it.
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.Stream()) != bytes.size() || !out.Commit())
    return Fail("Open file: " + name + " failed.");
  return true;
}

bool MergeBinPackage(int objc, Tcl_Obj* const objv[]) {
  std::string version_text, type, bin, pq_file, wrt_file;
  if (!GetOptionString(objc, objv, "-version", version_text))
    return Fail("using -version parameter to specify generate package type is necessary.");
  const std::vector<uint8_t> version = VersionField(version_text);
  if (!GetOptionString(objc, objv, "-type", type))
    return Fail("using -version parameter to specify generate package type is necessary.");
  type = ToLowerText(type);
  bool ota = false;
  // Only the start of the word counts, in any letter case: "OTA" and "ota2" both select the ota
  // image, "prod" and "production" the other one.
  if (type.size() >= 3 && type.compare(0, 3, "ota") == 0)
    ota = true;
  else if (!(type.size() >= 4 && type.compare(0, 4, "prod") == 0))
    return Fail("Input type " + type + " is not support, please using ota/production instead.");
  if (!GetOptionString(objc, objv, "-bin", bin))
    return Fail("using -bin parameter to specify generate file name is necessary.");
  if (!CheckPathLength(bin)) return false;

  PackageHeader pq, wrt;
  if (!GetOptionString(objc, objv, "-pq", pq_file))
    return Fail("using -pq parameter to specify pq package file name is necessary.");
  if (!ReadPackage(pq_file, pq)) return false;
  if (!GetOptionString(objc, objv, "-wrt", wrt_file))
    return Fail("using -wrt parameter to specify wrt package file name is necessary.");
  if (!ReadPackage(wrt_file, wrt)) return false;

  // Bit 6 of the first byte marks a PQ package and bit 7 a WRT package, so two swapped files with
  // 0x80 and 0x40 there are refused. Only the one bit is tested each time.
  if (!(pq.bin_with_header[0] & 0x40)) return Fail("PQ ID is abnormal.");
  if (!(wrt.bin_with_header[0] & 0x80)) return Fail("WRT ID is abnormal.");
  if (!IsBitStreamSound(pq.bin_with_header)) return Fail("pq bit stream is abnormal.");
  if (!IsBitStreamSound(wrt.bin_with_header)) return Fail("wrt bit stream is abnormal.");

  std::vector<uint8_t> image;
  if (ota) {
    // The ota limit applies to PQ alone: the WRT binary comes last and has no fixed offset behind
    // it.
    if (pq.bin_with_header.size() + kOtaHeadBytes > kOtaInfoOffset) return Fail("PQ bi file size overflow.");
    image = BuildOta(pq, wrt, version);
  } else {
    if (pq.bin_with_header.size() > kProductionSlot) return Fail("PQ bit file size overflow.");
    if (wrt.bin_with_header.size() > kProductionSlot) return Fail("WRT bit file size overflow.");
    image = BuildProduction(pq, wrt, version);
  }
  return WriteImage(bin, image, pq_file, wrt_file);
}

}  // namespace

int MPackFileCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  try {
    // The try block turns a standard exception into a Tcl error, so that it does not unwind into
    // the interpreter that called the command.
    return MergeBinPackage(objc, objv) ? TCL_OK : TCL_ERROR;
  } catch (const std::exception& e) {
    ReportMessage(MSG_PRG, 8000, (std::string("m_pack_file: ") + e.what()).c_str());
    return TCL_ERROR;
  }
}
