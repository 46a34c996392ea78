// Intel HEX: one record line (IntelHexRecord) and the conversions between
// raw binary images and Intel HEX files (WriteIntelHex, ReadIntelHex).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cfg {

// Settings and state of the Intel HEX conversions.  The member defaults
// are the conversion defaults (record length 16, minimum line length 11).
struct FileFmtConversion {
  uint8_t record_length = 16;       // data bytes per record written
  uint8_t min_line_length = 11;     // shortest accepted record line
  uint8_t first_data = 1;           // cleared by the first data record read
  uint32_t start_address = 0;       // address of the first data byte read
  uint32_t segment_base = 0;        // type 02 value * 16
  uint32_t linear_base = 0;         // type 04 value * 65536
  uint32_t current_address = 0;     // address just after the last byte written
};

}  // namespace cfg

// One Intel HEX record line.  The constructor parses the line and throws a
// std::runtime_error with "Not start with :", "CRC check error" or, for a
// line that holds more characters than its byte count gives it, "Intel HEX
// line longer than its byte count"; a line shorter than its fields throws
// std::out_of_range.  Catch std::exception.
class IntelHexRecord {
 public:
  explicit IntelHexRecord(const std::string& line);

  uint8_t GetByteCount() const { return byte_count_; }
  uint16_t GetAddress() const { return address_; }
  uint8_t GetRecordType() const { return record_type_; }
  std::vector<uint8_t> GetData() const { return data_; }
  uint8_t GetChecksum() const { return checksum_; }

 private:
  uint8_t byte_count_ = 0;
  uint16_t address_ = 0;
  uint8_t record_type_ = 0;
  std::vector<uint8_t> data_;
  uint8_t checksum_ = 0;
};

// Binary file to Intel HEX (upper-case digits, CR LF line ends): an extended
// linear address record, data records of the settings' record length, a new
// extended linear address record at each 64 KiB boundary, the end record.
// A file that cannot be opened or created reports PRG-8002 and gives false.
// The output is written under a temporary name and renamed when complete,
// and is never the input itself.
bool WriteIntelHex(cfg::FileFmtConversion& settings, const std::string& bin_file, const std::string& hex_file,
                   uint32_t start_address);

// Intel HEX to binary, starting at the first data byte; gaps are filled
// with 0xFF.  On success the settings' start address holds the address of
// the first data byte and the current address the end.  Malformed lines
// report PRG-8000 and give false, and then no output file is left behind.
bool ReadIntelHex(cfg::FileFmtConversion& settings, const std::string& hex_file, const std::string& bin_file);

// The two conversions between open streams (no file names: a read error of
// the binary gives false without a message; malformed lines are reported).
bool WriteIntelHexStream(cfg::FileFmtConversion& settings, std::FILE* in, std::FILE* out, uint32_t start_address);
bool ReadIntelHexStream(cfg::FileFmtConversion& settings, std::FILE* in, std::FILE* out);
