// Helpers shared by the bitstream tools (bit_convert, gen_partial_bit,
// print_frame, transfer_crc, change_cpld_frame, error_injection,
// modify_register): default output names, whole-file reads, outputs that are
// complete or absent, CPLD record files and the parser of a device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ChipType;
class OutputFile;

namespace cfg {
class ParseBit;
}

namespace bittool {

// The file name part of a path (after the last '/' or '\').
std::string BaseName(const std::string& path);

// Default output names.  Only the file name's own extension counts (letter
// case ignored, a folder such as "a.bit.d/" never matches):
//   ReplaceExtension("d/x.BIT", ".bit", ".mc")     -> "d/x.mc"
//   AddNameSuffix("d/x.BIT", ".bit", "_partial")   -> "d/x_partial.BIT"
// A name without that extension gets the new text appended
// ("x.dat" -> "x.dat.mc", "x.dat_partial.bit"), so an output name never
// equals its input.
std::string ReplaceExtension(const std::string& path, const std::string& ext, const std::string& new_ext);
std::string AddNameSuffix(const std::string& path, const std::string& ext, const std::string& suffix);

// The whole file; false (PRG-8002) when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// Creates `target` (never the file `input`) under a temporary name; false
// after PRG-8002 "Cannot open file <target>".
bool OpenOutput(OutputFile& out, const std::string& target, const std::string& input);
// Renames the finished output onto its target; false after PRG-8002.
bool CommitOutput(OutputFile& out);
// Writes all bytes to a new file; false after PRG-8002.
bool WriteOutputFile(const std::string& target, const std::string& input, const std::string& bytes);

// Writes the parts one after the other to a new file; false after PRG-8002.
bool WriteOutputParts(const std::string& target, const std::string& input,
                      const std::vector<std::string_view>& parts);

// Words as bytes, most significant byte first.
void AppendWordBytes(std::string& out, const std::vector<uint32_t>& words);
void AppendWordBytes(std::string& out, uint32_t word);

// Words written as bytes (most significant first) through a small buffer,
// with the CRC-32/MPEG-2 of everything written; for outputs too large to
// build in memory first.
class WordSink {
 public:
  explicit WordSink(std::FILE* f) : f_(f) { buf_.reserve(1u << 20); }
  void Put(const uint32_t* w, size_t n);
  void Put(const std::vector<uint32_t>& w) { Put(w.data(), w.size()); }
  bool Flush();

 private:
  std::FILE* f_;
  std::string buf_;
  bool ok_ = true;
};
// The CRC-32/MPEG-2 of words taken most significant byte first, carried on.
uint32_t UpdateWordsCrc(uint32_t crc, const std::vector<uint32_t>& words);
uint32_t UpdateWordsCrc(uint32_t crc, const uint32_t* words, size_t count);
// 32 characters of a CRC value, bit 0 first.
std::string CrcValueText(uint32_t crc);

// CRC-32/MPEG-2 of bytes as 32 characters, bit 0 first (the transfer CRC).
std::string CrcBitText(std::string_view bytes);

// The header line that carries the transfer CRC rewritten as its text up to
// the first ':', ": ", the CRC text and ";".
std::string TransferCrcLine(const std::string& line, const std::string& crc_text);

// Words as eight upper-case hex digits each, concatenated.
std::string WordsHex(const std::vector<uint32_t>& words);
std::string WordsHex(const uint32_t* words, size_t count);
// Bit text to upper-case hex (the first digit takes the n mod 4 leading bits).
std::string BitsToUpperHex(const std::string& bits);

// A CPLD-family .bit file: trimmed header lines (the empty line that ends
// the header included), then one '0'/'1' text per body record (a 16-bit
// big-endian bit count and its bytes).
struct CpldBitFile {
  std::vector<std::string> header;   // lines before the body, trimmed
  std::vector<std::string> records;  // body records as bit text
};
// False (reported by the caller) when the file cannot be read, has no
// header end or a record runs past the end of the file.
bool ReadCpldBitFile(const std::string& path, CpldBitFile& file);
// A record as its bit count (two bytes, high first) and bytes; a last
// partial byte is padded with '0'.
void AppendRecordBytes(std::string& out, const std::string& bits);
// The feature-code record of a header line "... Feature code: <hex>".
std::string FeatureCodeBits(const std::vector<std::string>& header);

// The packet parser of an SRAM-family device: NW2A100 -> NW2ParseBit;
// KV7000 -> NW3ParseBit (91-word frames, *wide set); the other NW2 dies,
// MZ6, KV9000 and KV9100 -> NW2A400ParseBit; null for other devices.
std::unique_ptr<cfg::ParseBit> MakePacketParser(const ChipType& chip, const std::string& path, bool* wide);

// The device text of a bitstream (its header or IDCODE), empty when none.
std::string DeviceOfFile(const std::string& path);

// The device text of a bitstream as DeviceOfFile gives it, and the part the
// register map is chosen by: the part number of the header's Package line
// when the device table holds that part on the device's die (the KV4030
// line's EC parts have a map of their own), else the device text.
void DeviceAndPartOfFile(const std::string& path, std::string& device, std::string& part);

}  // namespace bittool
