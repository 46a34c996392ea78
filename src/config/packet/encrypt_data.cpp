/*
 * Encrypts bitstream bytes under a key given as hex text, and prepares the inputs for that work.
 * The three public cipher runs share one routine, which keys a cipher object, pads the plain
 * bytes, encrypts a copy and hands back the key-expansion text. A cipher object must be keyed
 * before it encrypts, and keying it again replaces the earlier schedule. The file readers and the
 * HMAC step supply key text and plain bytes; buffers for key text are reserved up front so that
 * growth does not leave copies in freed memory.
 */
#include "config/packet/encrypt_data.h"

#include <cstdio>

#include "config/packet/crypto/aes.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/packet/hmac_stream_writer.h"
#include "log/log.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Longer key text than this is no key of any mode; a key file is read no
// further, so a large file given by mistake is not held in memory.
constexpr size_t kKeyTextMax = 4096;

// Tests the exact length first, then every character, so separators, blanks or a 0x prefix make
// the text fail.
bool IsHexKey(const std::string& text, size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

void AppendHex(std::string& out, const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
}

// The expansion text is built in a local string and handed over only at the end, so a failure
// leaves key_exp as it was. The padding stays in `plain`: 20 bytes become 32 there and in
// `encrypted`.
bool RunCipher(CipherMode mode, const char* tag, std::string& key_text, std::string& key_exp,
               std::vector<uint8_t>& plain, std::vector<uint8_t>& encrypted) {
  const size_t digits = CipherKeyDigits(mode);
  if (key_text.size() != digits) {
    ReportMessage(MSG_PRG, 8511, tag, "", static_cast<int>(digits));
    return false;
  }
  BitstreamCipher cipher;
  std::string exp;
  if (!cipher.SetKey(mode, key_text, exp)) {
    ReportMessage(MSG_PRG, 8511, tag, "", static_cast<int>(digits));
    return false;
  }
  PadWithFF(plain);
  // Encryption runs in place on this copy, which keeps `plain` readable for the caller. Empty
  // input gives an empty result and still succeeds.
  encrypted.assign(plain.begin(), plain.end());
  if (!cipher.EncryptBlocks(encrypted.data(), encrypted.size())) {
    SecureWipe(exp);
    encrypted.clear();
    return false;
  }
  // Wiping before the swap means the buffer that exp takes over, and then frees, no longer holds
  // the old digits.
  SecureWipe(key_exp);
  key_exp.swap(exp);
  return true;
}

}  // namespace

size_t CipherKeyDigits(CipherMode mode) { return mode == CipherMode::kAes256 ? 64 : 32; }

BitstreamCipher::~BitstreamCipher() { Wipe(); }

void BitstreamCipher::Wipe() {
  SecureWipe(schedule_, sizeof schedule_);
  Sm4Clear(&sm4_);
  // Clearing the flag makes EncryptBlocks refuse work until SetKey succeeds again.
  keyed_ = false;
}

bool BitstreamCipher::SetKey(CipherMode mode, const std::string& key_text, std::string& key_exp) {
  if (!IsHexKey(key_text, CipherKeyDigits(mode))) return false;
  // The text check comes before this wipe, so text that is not a key leaves an earlier keying in
  // force. The wipe then removes what a previous mode stored, since AES and SM4 use different
  // members.
  Wipe();
  mode_ = mode;
  std::string text = key_text;  // the converter lower-cases its text in place
  uint8_t key[kAes256KeyBytes] = {};
  std::string exp;
  // 64 digits is the longest expansion text, so the appends below never reallocate and leave
  // digits behind.
  exp.reserve(64);
  bool ok = false;
  switch (mode) {
    case CipherMode::kAes128:
      ok = Aes128KeyFromHex(text, key);
      if (ok) {
        Aes128ExpandKey(key, schedule_);
        // Round key 10 starts at 16 * 10 = 160, the last 16 of the 176 bytes.
        AppendHex(exp, schedule_ + 160, 16);
      }
      break;
    case CipherMode::kAes256:
      ok = Aes256KeyFromHex(text, key);
      if (ok) {
        Aes256ExpandKey(key, schedule_);
        // Round key 13 starts at 16 * 13 = 208; 32 bytes from there reach the end of the 240-byte
        // schedule.
        AppendHex(exp, schedule_ + 208, 32);
      }
      break;
    case CipherMode::kSm4:
      ok = Aes128KeyFromHex(text, key);
      if (ok) {
        Sm4SetEncryptKey(&sm4_, key);
        // Eight digits and the terminating zero. The zero-padded format keeps each word at eight
        // digits, so 0x1a becomes 0000001a.
        char word[9];
        for (int i = 31; i >= 28; --i) {
          std::snprintf(word, sizeof word, "%08x", sm4_.rk[i]);
          exp += word;
        }
        SecureWipe(word, sizeof word);
      }
      break;
  }
  // The binary key and the text copy are wiped before the result is examined, so both outcomes are
  // covered.
  SecureWipe(key, sizeof key);
  SecureWipe(text);
  if (!ok) {
    SecureWipe(exp);
    Wipe();
    return false;
  }
  keyed_ = true;
  SecureWipe(key_exp);
  key_exp.swap(exp);
  return true;
}

bool BitstreamCipher::EncryptBlocks(uint8_t* data, size_t length) const {
  if (!keyed_ || length % kAesBlockBytes != 0) return false;
  if (length == 0) return true;
  switch (mode_) {
    case CipherMode::kAes128:
      return Aes128EncryptEcb(schedule_, data, data, length);
    case CipherMode::kAes256:
      return Aes256EncryptEcb(schedule_, data, data, length);
    case CipherMode::kSm4:
      return Sm4EncryptBlocks(&sm4_, kSm4Encrypt, length, data, data);
  }
  return false;
}

// 20 bytes gain 12; 32 bytes, or none, gain nothing, so no extra block is ever added.
void PadWithFF(std::vector<uint8_t>& data) {
  const size_t rest = data.size() % kAesBlockBytes;
  if (rest != 0) data.insert(data.end(), kAesBlockBytes - rest, 0xFF);
}

bool AES128EncryptData(std::string& key_text, std::string& key_exp, std::vector<uint8_t>& plain,
                       std::vector<uint8_t>& encrypted) {
  return RunCipher(CipherMode::kAes128, "AES128EncryptData:", key_text, key_exp, plain, encrypted);
}

bool AES256EncryptData(std::string& key_text, std::string& key_exp, std::vector<uint8_t>& plain,
                       std::vector<uint8_t>& encrypted) {
  return RunCipher(CipherMode::kAes256, "AES256EncryptData:", key_text, key_exp, plain, encrypted);
}

bool SM4EncryptData(std::string& key_text, std::string& key_exp, std::vector<uint8_t>& plain,
                    std::vector<uint8_t>& encrypted) {
  return RunCipher(CipherMode::kSm4, "SM4EncryptData:", key_text, key_exp, plain, encrypted);
}

bool ReadEncryptKeyFile(const std::string& file, std::string& key_text) {
  SecureWipe(key_text);
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) {
    // Key text given for the file's name is not written back into the log.
    if (LooksLikeKeyText(file))
      ReportMessage(MSG_PRG, 8000, "-key_file names no file: its value is key text, which is given with -key.");
    else
      ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  // The stream reads through a buffer of our own, wiped after closing.
  char io_buffer[512];
  // This must come before the first read, and the buffer must outlive fclose, which is why it is
  // wiped only after closing.
  std::setvbuf(f, io_buffer, _IOFBF, sizeof io_buffer);
  std::string line;
  // Neither string grows past kKeyTextMax + 1 characters, so this reserve spares them any
  // reallocation while key text is read.
  line.reserve(kKeyTextMax + 1);
  key_text.reserve(kKeyTextMax + 1);
  auto flush_line = [&] {
    const std::string_view text = TrimView(line);
    // With 4000 characters held and 97 more to add, the total would be 4097, so 97 '-' are
    // appended instead. That length and that character both fail the key check.
    if (key_text.size() + text.size() <= kKeyTextMax) key_text.append(text);
    else key_text.append(kKeyTextMax + 1 - key_text.size(), '-');  // too long: no key of any mode
    SecureWipe(line.data(), line.size());
    line.clear();
  };
  // An int keeps EOF distinct from a byte of value 0xFF.
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') flush_line();
    else line.push_back(static_cast<char>(c));
    // A line without an end is processed in pieces of 4097 characters, which keeps it within its
    // reserve; a piece of blanks trims to nothing and reading goes on.
    if (line.size() > kKeyTextMax) flush_line();
    if (key_text.size() > kKeyTextMax) break;
  }
  // Takes in a last line that has no newline. After the break above it appends nothing, because
  // the text already has its maximum length.
  flush_line();
  // The error flag has to be read before fclose, after which the stream may not be used.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  SecureWipe(io_buffer, sizeof io_buffer);
  SecureWipe(line);
  if (failed) {
    SecureWipe(key_text);
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  return true;
}

// Reads one character at a time up to the newline, the end of the file or 4097 characters,
// whichever comes first. An empty file gives an empty line and true, so the caller must check the
// content.
bool ReadKeyExpLine(const std::string& file, std::string& line) {
  SecureWipe(line);
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  char io_buffer[512];
  std::setvbuf(f, io_buffer, _IOFBF, sizeof io_buffer);
  line.reserve(kKeyTextMax + 1);
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n' && line.size() <= kKeyTextMax) line.push_back(static_cast<char>(c));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  SecureWipe(io_buffer, sizeof io_buffer);
  if (failed) {
    SecureWipe(line);
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  return true;
}

bool GetHmacBitBytes(const std::string& hmac_key_file, const std::string& input, std::vector<uint8_t>& data,
                     std::vector<uint8_t>& head, std::vector<std::string>& header_lines) {
  HmacStreamWriter writer(input, "");
  if (!writer.ReadKeyFile(hmac_key_file) || !writer.CopyToSync()) return false;
  header_lines = writer.HeaderLines();
  const std::vector<uint32_t>& words = writer.Words();
  // The copies below need this position to be no greater than the word count, or the unsigned
  // subtraction would wrap.
  const size_t cut = writer.InnerKeyPosition();
  auto append = [](std::vector<uint8_t>& out, const uint32_t* w, size_t n) {
    out.reserve(out.size() + 4 * n);
    for (size_t i = 0; i < n; ++i) {
      out.push_back(static_cast<uint8_t>(w[i] >> 24));
      out.push_back(static_cast<uint8_t>(w[i] >> 16));
      out.push_back(static_cast<uint8_t>(w[i] >> 8));
      out.push_back(static_cast<uint8_t>(w[i]));
    }
  };
  // With cut at 10, words 0 to 8 go to the head, word 9 is left out and data starts at word 10.
  // With cut below 2 there is no head word to copy.
  if (cut >= 2) append(head, words.data(), cut - 1);
  // The data bytes hold the key blocks (key XOR pad) until they are
  // encrypted in place; room for the padding is taken now so that no copy
  // of them is left behind by a growing buffer.
  data.reserve(data.size() + 4 * (words.size() - cut) + kAesBlockBytes);
  // The reserve inside append asks for 16 bytes less than was just reserved, so the buffer stays
  // put, and later padding of at most 15 bytes fits as well.
  append(data, words.data() + cut, words.size() - cut);
  return true;
}
