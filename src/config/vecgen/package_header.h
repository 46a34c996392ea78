// Flash packages of the m_pack_file command (a 512-byte information block
// followed by a bitstream binary) and the error-correcting code of one
// 1424-bit configuration frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One field of a package's information block: byte offset and length.
struct PackageField {
  const char* name;
  size_t offset;
  size_t length;
};

// The seven fields in file order; BinWithHeader runs from its offset to the
// end of the file (its length here is the least it may hold).
inline constexpr PackageField kPackageHeaderLayout[] = {
    {"OkFlag", 0, 2},          {"Version0", 2, 16},   {"PqSelfDefine", 18, 238}, {"Dummy2", 256, 2},
    {"Version1", 258, 16},     {"WRTSelfDefine", 274, 238}, {"BinWithHeader", 512, 256},
};
inline constexpr size_t kPackageFieldCount = sizeof(kPackageHeaderLayout) / sizeof(kPackageHeaderLayout[0]);
// The sum of the layout's lengths: 768.
size_t PackageMinimumSize();

// The fields of one package, in layout order.
struct PackageHeader {
  std::vector<uint8_t> ok_flag, version0, pq_self_define, dummy2, version1, wrt_self_define, bin_with_header;
  std::vector<uint8_t>& Field(size_t index);
};

// Reads a package file into `header` (untouched on failure).  PRG-8000
// "Open file: <f> failed." when it cannot be opened or read, PRG-8000
// "Input file <f> size is: <n> < min require size <m>" when shorter than
// `min_size`; false in both cases.
bool ReadPackageHeader(const std::string& file, const PackageField* layout, size_t count, size_t min_size,
                       PackageHeader& header);

inline constexpr size_t kEccFrameBits = 1424;
// True for a text of exactly 1424 characters '0'/'1'.
bool IsEccFrameText(const std::string& frame);
// The 13-bit code of a frame text, written into the frame's code positions
// (characters 704-708 and 712-719); the result is the code as four
// lower-case hex digits, bit 12 first.  A text that is not IsEccFrameText
// reports PRG-8000, is left unchanged and gives an empty result.
std::string CalcFrameEcc(std::string& frame);
