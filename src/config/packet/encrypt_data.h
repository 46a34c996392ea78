// The cipher runs of bitstream encryption (AES-128, AES-256 and SM4, each
// block on its own), the key-expansion text that goes into a device's key
// eFuses, the reader of key files and the plain bytes of a bitstream that
// first receives an HMAC.
//
// Key-expansion text, lower-case hex on one line:
//   AES-128  round key 10 (schedule bytes 160..175), 32 digits
//   AES-256  round keys 13 and 14 (schedule bytes 208..239), 64 digits
//   SM4      rk[31], rk[30], rk[29], rk[28] as "%08x" each, 32 digits
//
// Every copy of key material the routines make is wiped before it is
// released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/packet/crypto/sm4.h"

enum class CipherMode { kAes128, kAes256, kSm4 };

// Hex digits of a key: 64 for AES-256, 32 for AES-128 and SM4.
size_t CipherKeyDigits(CipherMode mode);

// One cipher keyed from key text, encrypting whole 16-byte blocks in place
// (electronic code book).  Streams of any size go through it a part at a
// time.
class BitstreamCipher {
 public:
  BitstreamCipher() = default;
  ~BitstreamCipher();
  BitstreamCipher(const BitstreamCipher&) = delete;
  BitstreamCipher& operator=(const BitstreamCipher&) = delete;

  // Keys the cipher from `key_text` (the mode's number of hex digits, either
  // case) and sets `key_exp` to the key-expansion text.  False, reporting
  // nothing and keying nothing, when the text is not such a key.
  bool SetKey(CipherMode mode, const std::string& key_text, std::string& key_exp);
  // Encrypts `length` bytes in place; false (nothing changed) when the
  // cipher is not keyed or `length` is not a whole number of blocks.
  bool EncryptBlocks(uint8_t* data, size_t length) const;

 private:
  void Wipe();

  CipherMode mode_ = CipherMode::kAes128;
  bool keyed_ = false;
  uint8_t schedule_[240] = {};  // AES key schedule (176 or 240 bytes used)
  Sm4Context sm4_;
};

// Appends 0xFF bytes until the length is a multiple of 16.
void PadWithFF(std::vector<uint8_t>& data);

// The cipher runs: check the key length (else PRG-8511 under the run's own
// tag, no digit of the key shown, false, outputs untouched), pad `plain`
// in place with 0xFF to whole blocks, set `key_exp` and fill `encrypted`
// with as many bytes as the padded plain data.  One shape, so a caller can
// hold whichever it chose.
using EncryptDataRun = bool (*)(std::string& key_text, std::string& key_exp, std::vector<uint8_t>& plain,
                                std::vector<uint8_t>& encrypted);
bool AES128EncryptData(std::string& key_text, std::string& key_exp, std::vector<uint8_t>& plain,
                       std::vector<uint8_t>& encrypted);
bool AES256EncryptData(std::string& key_text, std::string& key_exp, std::vector<uint8_t>& plain,
                       std::vector<uint8_t>& encrypted);
bool SM4EncryptData(std::string& key_text, std::string& key_exp, std::vector<uint8_t>& plain,
                    std::vector<uint8_t>& encrypted);

// Reads a key file: every line trimmed of white space at both ends (so CR LF
// reads like LF) and joined without separators.  PRG-8002 and false when
// the file cannot be opened or read.  Whether the text is a valid key is
// the caller's check; reading stops once the text is far longer than any
// key, so such a file fails that check.
bool ReadEncryptKeyFile(const std::string& file, std::string& key_text);

// The first line of a key-expansion file without its line end (CR LF reads
// like LF), for the commands that program the key.  PRG-8002 and false
// when the file cannot be opened or read.  The stream's buffer is wiped.
bool ReadKeyExpLine(const std::string& file, std::string& line);

// The plain bytes of `input` after an HMAC has been inserted (no file is
// written): the writer's header lines, the words before the one that just
// precedes the inner key block as head bytes (that word is the place of the
// encrypted-stream sync word), and every word from the inner key block on
// as data bytes; words big-endian.  False when the writer refused the key
// or the input (it reports why).
bool GetHmacBitBytes(const std::string& hmac_key_file, const std::string& input, std::vector<uint8_t>& data,
                     std::vector<uint8_t>& head, std::vector<std::string>& header_lines);
