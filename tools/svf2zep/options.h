// Settings of one conversion, filled from the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zep_format.h"

namespace zep {

// Results of the conversions and exit statuses of the program.
enum Result : int {
  RES_OK = 0,
  RES_END = 1,             // end of the SVF input reached: success
  RES_NO_MEMORY = -1,
  RES_OPEN_FAILED = -8,    // a file of the conversion did not open (or could not be written)
  RES_FILE_CHECK = -9,     // input/output check failed, or a shift of length 0
  RES_BAD_INPUT = -18,     // a statement or record that cannot be converted
  RES_OPTION = -20,
  RES_BAD_FORMAT = -21,    // malformed ZEP header or vendor record
  RES_BAD_VALUE = -22,     // bad header value, vendor code or CRC
};

struct ConvertOptions {
  bool compress = true;
  bool comment = false;
  std::string header;          // empty: no header record
  bool skip_line_header = false;
  bool debug = false;
  bool uppercase = false;
  uint64_t row_limit = kDefaultRowLimit;  // bits
  bool check_crc = true;       // decoder: compare the stored CRC with the body
  size_t cache_size = 1048576; // encoder: bytes of the output cache
};

}  // namespace zep
