// The '@'-addressed byte text that merge_flash_file merges into an image,
// read in pieces of any size:
//
//   @100            the current address (hex; blanks after '@' allowed)
//   11 22 33        byte pairs at positions 0-1, 3-4, ...; "AB C" is AB C0
//
// Each block of data lines is stored under its address when the next '@'
// line comes (if it holds bytes) and at the end; a block replaces a segment
// of the same address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using FlashSegments = std::map<uint32_t, std::vector<uint8_t>>;

class AddressTextReader {
 public:
  // `name` names the text in error messages; `size_hint` (the text's size)
  // sizes the first block.
  AddressTextReader(FlashSegments& segments, std::string name, size_t size_hint = 0);

  // The next piece of the text.  False at the first bad line (error() says
  // which); the reader then takes nothing more.
  bool Feed(const char* data, size_t n);
  // The end of the text: the last line and block.
  bool Finish();
  const std::string& error() const { return error_; }

 private:
  bool TakeLine(const char* line, size_t len);

  FlashSegments& segments_;
  std::string name_;
  std::vector<uint8_t> block_;
  std::string partial_;  // a line cut by the end of a piece
  std::string error_;
  uint32_t address_ = 0;
  size_t line_no_ = 0;
  bool failed_ = false;
};
