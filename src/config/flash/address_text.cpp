/*
 * Turns addressed hex text into segments while the text arrives in pieces. Feed cuts the input at
 * newlines and hands complete lines to TakeLine, which either switches the current address or adds
 * bytes to the current block. An unfinished line waits in partial_ for the next piece, so Finish
 * must follow the last piece or the tail and the last block are lost. After a bad line the reader
 * stays failed, but segments stored before it remain in the caller's map.
 */
#include "config/flash/address_text.h"

#include <cstring>
#include <utility>

#include "ui/text_compare.h"

namespace {

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

AddressTextReader::AddressTextReader(FlashSegments& segments, std::string name, size_t size_hint)
    : segments_(segments), name_(std::move(name)) {
  // A byte pair and its blank: a block never grows past a third of the text.
  if (size_hint > 0) block_.reserve(size_hint / 3 + 1);
}

bool AddressTextReader::TakeLine(const char* line, size_t len) {
  ++line_no_;
  while (len > 0 && IsTrimSpace(line[len - 1])) --len;
  if (len > 0 && line[0] == '@') {
    size_t i = 1;
    while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
    uint64_t v = 0;
    size_t digits = 0;
    // Stopping once the value passes 32 bits keeps the shift from overflowing: 100000000 reaches
    // 0x100000000 at its ninth digit and is refused below.
    for (; i < len && Digit(line[i]) >= 0 && v <= 0xFFFFFFFFu; ++i, ++digits)
      v = (v << 4) | static_cast<uint64_t>(Digit(line[i]));
    if (digits == 0 || v > 0xFFFFFFFFu) {
      error_ = name_ + " line " + std::to_string(line_no_) + ": the address is not a hex number";
      return false;
    }
    // An empty block is not stored, so of two '@' lines in a row the first leaves no segment. The
    // clear below gives the moved-from vector a known empty state.
    if (!block_.empty()) segments_[address_] = std::move(block_);
    block_.clear();
    address_ = static_cast<uint32_t>(v);
    return true;
  }
  // Steps over pair and separator: "11 22 3" gives 0x11, 0x22 and 0x30.
  for (size_t i = 0; i < len; i += 3) {
    const int hi = Digit(line[i]);
    const int lo = i + 1 < len ? Digit(line[i + 1]) : 0;
    if (hi < 0 || lo < 0) {
      error_ = name_ + " line " + std::to_string(line_no_) + ": the data is not hex byte pairs";
      return false;
    }
    block_.push_back(static_cast<uint8_t>((hi << 4) | lo));
  }
  return true;
}

bool AddressTextReader::Feed(const char* data, size_t n) {
  if (failed_) return false;
  const char* p = data;
  const char* const stop = data + n;
  while (p < stop) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
    if (!eol) {
      partial_.append(p, static_cast<size_t>(stop - p));
      break;
    }
    bool ok;
    if (partial_.empty()) {
      ok = TakeLine(p, static_cast<size_t>(eol - p));
    } else {
      partial_.append(p, static_cast<size_t>(eol - p));
      ok = TakeLine(partial_.data(), partial_.size());
      partial_.clear();
    }
    if (!ok) {
      failed_ = true;
      return false;
    }
    p = eol + 1;
  }
  return true;
}

bool AddressTextReader::Finish() {
  if (failed_) return false;
  if (!partial_.empty()) {
    const bool ok = TakeLine(partial_.data(), partial_.size());
    partial_.clear();
    if (!ok) {
      failed_ = true;
      return false;
    }
  }
  if (!block_.empty()) segments_[address_] = std::move(block_);
  block_.clear();
  return true;
}
