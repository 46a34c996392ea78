// Inserts an HMAC-SHA256 authentication block into a plain configuration
// bitstream: key blocks, the HMAC register packet (at the first packet
// boundary from the second word after the sync word on), the SHA-256
// padding block and the HMAC value around the stream, written as a
// .bit, .bin, .bas or .hex file (or kept in memory when no output is named).
//
//   HmacStreamWriter w(input, output);
//   if (!w.ReadKeyFile(key_file) || !w.CopyToSync()) -> failure (reported)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bits/output_file.h"

namespace cfg {
class FuncBit;
}

class HmacStreamWriter {
 public:
  HmacStreamWriter(const std::string& input_file, const std::string& output_file);
  // Reads the stream of a reader already built (over bytes in memory, for
  // instance) and keeps the output in memory.
  explicit HmacStreamWriter(std::unique_ptr<cfg::FuncBit> reader);
  ~HmacStreamWriter();
  HmacStreamWriter(const HmacStreamWriter&) = delete;
  HmacStreamWriter& operator=(const HmacStreamWriter&) = delete;

  // Reads the key from the first line of the key file (64 hex digits).
  bool ReadKeyFile(const std::string& key_file);
  // Checks one key line; keeps the key when it is accepted.
  bool CheckKey(const std::string& line);
  // Builds the whole output stream and writes the output file when named.
  bool CopyToSync();

  // After a successful CopyToSync.
  const std::vector<std::string>& HeaderLines() const { return header_lines_; }
  const std::vector<uint32_t>& Words() const { return words_; }
  // Index of the first word of the inner key block.
  uint32_t InnerKeyPosition() const { return inner_key_pos_; }
  // Index of the length word (the last word) of the SHA-256 padding block.
  uint32_t LengthPosition() const { return length_pos_; }
  // Index of the HMAC packet's header: after the sync word and the input
  // words before the packet's place (cfg::HmacPacketPlace).
  uint32_t HmacPacketPosition() const { return hmac_packet_pos_; }

 private:
  bool CopyHeader();
  bool CopyUntilSync(bool& found_sync);
  bool AddInnerKeyBlock();
  void AddHmacPacket(uint32_t value, bool overwrite);
  bool CopyToProgDone();
  void AddOuterKeyBlock();
  void SetHmacLength();
  void ComputeHmac();
  void CopyRest();
  bool WriteOutput();
  void AppendKeyBlock(uint32_t pad);
  void Report(const char* format, ...);

  std::unique_ptr<cfg::FuncBit> reader_;
  std::string input_name_;
  std::string output_name_;
  OutputFile output_;
  bool output_failed_ = false;
  std::string key_;  // 64 hex digits once accepted; wiped on destruction
  std::vector<std::string> header_lines_;
  std::vector<uint32_t> words_;
  uint32_t inner_key_pos_ = 0;
  uint32_t hmac_packet_pos_ = 0;
  uint32_t length_pos_ = 0;
  uint32_t after_outer_key_pos_ = 0;
  uint32_t first_body_word_ = 0;  // the input word found at the HMAC packet's place
};

// HMAC register packet header (register 29, op 1, two words) and the
// prog-done command that closes the authenticated part of the stream.
inline constexpr uint32_t kHmacPacketHeader = 0x91D00002u;
inline constexpr uint32_t kProgDoneWords[3] = {0x90300002u, 0x00000005u, 0x1655E833u};
inline constexpr uint32_t kEncryptedSyncWords[2] = {0xCC888833u, 0xCC555533u};
