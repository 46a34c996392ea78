// Bitstream lines as vector generation reads them: header texts and data
// bits.  Data read from a file stay packed, eight bits a byte, most
// significant bit first, so a bitstream of many megabytes is never held as
// a text of one character per bit; a data line can also be plain '0'/'1'
// text (converted content, generated lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Bytes shared by the packed lines that read them (a file's content).
struct SharedBytes {
  std::shared_ptr<const uint8_t> data;
  size_t size = 0;
};

class BitLine {
 public:
  BitLine() = default;
  BitLine(std::string text) : text_(std::move(text)) {}  // NOLINT: a line is its text
  BitLine(const char* text) : text_(text) {}              // NOLINT
  // Bits [bit_offset, bit_offset + bits) of shared bytes.
  static BitLine Packed(std::shared_ptr<const std::vector<uint8_t>> bytes, size_t bit_offset, size_t bits);
  static BitLine Packed(const SharedBytes& bytes, size_t bit_offset, size_t bits);

  bool IsPacked() const { return bytes_ != nullptr; }
  size_t size() const { return bytes_ ? bits_ : text_.size(); }
  bool empty() const { return size() == 0; }
  char operator[](size_t i) const {
    if (!bytes_) return text_[i];
    const size_t b = offset_ + i;
    return (bytes_.get()[b >> 3] >> (7 - (b & 7))) & 1 ? '1' : '0';
  }
  // A text line as it stands (empty for a packed line).
  const std::string& text() const { return text_; }
  std::string Text() const { return Substr(0, size()); }
  std::string Substr(size_t pos, size_t n) const;
  void AppendTo(std::string& out, size_t pos, size_t n) const;
  BitLine Sub(size_t pos, size_t n) const;  // a part of the line (shares packed bytes)
  // Header line: a text line holding '#'.
  bool IsHeader() const { return !bytes_ && text_.find('#') != std::string::npos; }
  // Bytes of a packed, byte-aligned line (null otherwise).
  const uint8_t* AlignedBytes() const {
    return bytes_ && offset_ % 8 == 0 ? bytes_.get() + offset_ / 8 : nullptr;
  }
  // The owner of a packed line's bytes (null for a text line).
  const std::shared_ptr<const uint8_t>& Owner() const { return bytes_; }
  // First position >= from where `pattern` ('0'/'1' text) occurs, or npos.
  size_t Find(std::string_view pattern, size_t from = 0) const;

 private:
  std::string text_;
  std::shared_ptr<const uint8_t> bytes_;  // the first byte of the shared bytes
  size_t offset_ = 0;
  size_t bits_ = 0;
};
using BitLines = std::vector<BitLine>;

// The data part of a line: a text line cut at its first '#' and trimmed; a
// packed line as it stands.
BitLine DataPart(const BitLine& line);

// Several lines' bits read as one text, optionally filled with '1' up to a
// length.
class BitConcat {
 public:
  void Add(const BitLine& line) {
    if (!line.empty()) {
      starts_.push_back(size_);
      parts_.push_back(line);
      size_ += line.size();
    }
  }
  void AddText(std::string text) { Add(BitLine(std::move(text))); }
  size_t size() const { return size_; }
  // Appends bits [pos, pos + n) to `out`; positions past the end give `fill`.
  void AppendTo(std::string& out, size_t pos, size_t n, char fill = '1') const;
  std::string Text() const {
    std::string s;
    AppendTo(s, 0, size_);
    return s;
  }
  const std::vector<BitLine>& parts() const { return parts_; }
  // The first bit of part `i`, and the part that holds bit `pos` (the last
  // part's index, or 0 when empty, for a position past the end).
  size_t PartStart(size_t i) const { return starts_[i]; }
  size_t PartAt(size_t pos) const;

 private:
  std::vector<BitLine> parts_;
  std::vector<size_t> starts_;
  size_t size_ = 0;
};
