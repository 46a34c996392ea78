// Tcl commands encrypt and aes_encrypt: a plain .bit or .bin bitstream to
// an encrypted one (AES-128, AES-256 or SM4, each block on its own), with
// the key-expansion file the eFuse commands program into the device.
//
// The data part is read once and encrypted a block of bytes at a time on
// its way into the outputs, so memory stays small whatever the input size.
// Key material (key text, key bytes, schedules, key-expansion text and the
// buffers they pass through) is wiped after use; the key-expansion file is
// readable by its owner only from its temporary file on.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "bits/output_file.h"
#include "commands/security/security_commands.h"
#include "commands/security/part_pipeline.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/packet/encrypt_data.h"
#include "config/vecgen/vecgen.h"
#include "platform/key_material.h"
#include "ui/cmd_options.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "Encrypt:";
constexpr uint32_t kPlainSync = 0xCC55AA33u;
constexpr uint32_t kInnerPadWord = 0x36363636u;
constexpr uint32_t kAesSync = 0xCC888833u;
constexpr uint32_t kSm4Sync = 0xCC555533u;
// A flash-group record count that starts the final block (the rest of the file).
constexpr uint16_t kFinalBlockCount = 0x2537;
// Bytes encrypted per step on the way from the input to the outputs, and
// the parts in use at once (one read, one encrypted, one written, one to
// spare).
constexpr size_t kChunkBytes = size_t{1} << 18;
constexpr size_t kChunkCount = 4;

// Wipes a text when the scope ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { SecureWipe(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& text_;
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Parts of a line split at every ':' (empty parts kept); only lines of
// exactly two parts matter here, so the second is returned with the count.
size_t SplitAtColons(const std::string& line, std::string& first, std::string& second) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return 1;
  size_t parts = 2;
  for (size_t p = line.find(':', colon + 1); p != std::string::npos; p = line.find(':', p + 1)) ++parts;
  first = line.substr(0, colon);
  second = line.substr(colon + 1);
  return parts;
}

bool IsHexText(const std::string& s) {
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

void AppendBe32(std::vector<uint8_t>& out, uint32_t w) {
  out.push_back(static_cast<uint8_t>(w >> 24));
  out.push_back(static_cast<uint8_t>(w >> 16));
  out.push_back(static_cast<uint8_t>(w >> 8));
  out.push_back(static_cast<uint8_t>(w));
}

// Bit text to bytes, eight characters a byte, the first the most
// significant bit; a last group of fewer than eight is dropped.
void AppendBitTextBytes(std::vector<uint8_t>& out, const std::string& bits) {
  for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
    uint8_t b = 0;
    for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>((b << 1) | (bits[i + k] == '1' ? 1 : 0));
    out.push_back(b);
  }
}

std::string DateLine() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "#Date: %4d/%2d/%2d %2d:%2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min);
  return buf;
}

// Where the data bytes come from: a range of the input file, the payloads
// of the flash-group records, or a buffer (the HMAC path).
class PlainData {
 public:
  enum class Kind { kFileRest, kFlashRecords, kMemory };

  PlainData() = default;
  ~PlainData() {
    if (!memory_.empty()) SecureWipe(memory_.data(), memory_.size());
  }
  PlainData(const PlainData&) = delete;
  PlainData& operator=(const PlainData&) = delete;

  void SetFile(Kind kind, FilePtr file) {
    kind_ = kind;
    file_ = std::move(file);
  }
  std::vector<uint8_t>& Memory() {
    kind_ = Kind::kMemory;
    return memory_;
  }

  // Up to `n` bytes into `out`; fewer only at the end of the data.
  size_t Read(uint8_t* out, size_t n) {
    if (kind_ == Kind::kMemory) {
      const size_t k = std::min(n, memory_.size() - memory_pos_);
      std::copy(memory_.begin() + static_cast<std::ptrdiff_t>(memory_pos_),
                memory_.begin() + static_cast<std::ptrdiff_t>(memory_pos_ + k), out);
      memory_pos_ += k;
      return k;
    }
    size_t got = 0;
    if (kind_ == Kind::kFileRest) {
      // Large reads go straight into the caller's buffer.
      got = std::fread(out, 1, n, file_.get());
      return got;
    }
    // Flash-group records: the file's bytes are read straight into `out`
    // and the count bytes squeezed out there, in place.
    while (got < n) {
      if (rest_of_file_) {
        got += std::fread(out + got, 1, n - got, file_.get());
        break;
      }
      const size_t raw = std::fread(out + got, 1, n - got, file_.get());
      if (raw == 0) break;
      got = SqueezeCounts(out, got, got + raw);
    }
    return got;
  }
  bool Failed() const { return file_ && std::ferror(file_.get()) != 0; }

 private:
  // Raw record bytes stand at out[from, to): keeps their payload bytes (to
  // the end of the file after the final count), moved down to `from`, and
  // returns the end of what was kept.  A count split by the end of the
  // bytes waits for its second byte.
  size_t SqueezeCounts(uint8_t* out, size_t from, size_t to) {
    size_t w = from, r = from;
    while (r < to) {
      if (rest_of_file_ || payload_left_ > 0) {
        const size_t k = rest_of_file_ ? to - r : std::min(payload_left_, to - r);
        if (w != r) std::memmove(out + w, out + r, k);
        w += k;
        r += k;
        if (!rest_of_file_) payload_left_ -= k;
        continue;
      }
      uint16_t bits;
      if (count_half_) {
        bits = static_cast<uint16_t>((count_first_ << 8) | out[r]);
        count_half_ = false;
        r += 1;
      } else if (to - r >= 2) {
        bits = static_cast<uint16_t>((out[r] << 8) | out[r + 1]);
        r += 2;
      } else {
        count_first_ = out[r];
        count_half_ = true;
        r += 1;
        continue;
      }
      if (bits == kFinalBlockCount) rest_of_file_ = true;
      else payload_left_ = bits >> 3;
    }
    return w;
  }

  Kind kind_ = Kind::kMemory;
  FilePtr file_;
  bool rest_of_file_ = false;
  bool count_half_ = false;  // the first byte of a count seen, not its second
  uint8_t count_first_ = 0;
  size_t payload_left_ = 0;
  std::vector<uint8_t> memory_;
  size_t memory_pos_ = 0;
};

// What the input gives: header lines, device, plain head bytes and the data.
struct PlainInput {
  std::vector<std::string> header_lines;
  ChipType chip;
  std::vector<uint8_t> head;
  PlainData data;
  std::string name;  // the file the data bytes are read from
};

enum class ReadResult { kOk, kFailed };

// Header lines of a .bit file up to the first line that is empty after
// trimming (or the end of the file), then the white space after them; the
// stream stands at the header end.  Architecture lines set the device.
void ReadBitHeader(std::FILE* f, PlainInput& in) {
  std::string raw;
  bool more = true;
  while (more) {
    raw.clear();
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') raw.push_back(static_cast<char>(c));
    if (c == EOF) more = false;
    std::string line = TrimText(raw);
    if (line.empty()) break;
    if (line.find('#') != std::string::npos) {
      std::string first, second;
      if (SplitAtColons(line, first, second) == 2 && ContainsNoCase(first, "Architecture")) {
        ChipType probe(TrimText(second));
        // A name the device table does not know leaves the device as it was.
        if (!probe.die_name.empty()) in.chip = probe;
      }
    }
    in.header_lines.push_back(std::move(line));
  }
  int c;
  while ((c = std::fgetc(f)) != EOF && IsTrimSpace(static_cast<char>(c))) {
  }
  if (c != EOF) std::ungetc(c, f);
}

// The sync search of a .bit stream read from `start`: the cut offset (the
// word there is left out, the data begin 4 bytes after it), or -1 after the
// message that ends the command.
off_t FindCutOffset(std::FILE* f, off_t start, bool nw2a100) {
  std::vector<uint8_t> buf(kChunkBytes);
  off_t offset = start;  // file offset of buf[0]
  off_t cut = -1;
  bool encrypted = false;
  size_t carry = 0;
  while (cut < 0 && !encrypted) {
    const size_t k = std::fread(buf.data() + carry, 1, buf.size() - carry, f);
    const size_t have = carry + k;
    size_t i = 0;
    for (; i + 4 <= have; i += 4) {
      const uint32_t w = (uint32_t{buf[i]} << 24) | (uint32_t{buf[i + 1]} << 16) | (uint32_t{buf[i + 2]} << 8) |
                         uint32_t{buf[i + 3]};
      const off_t at = offset + static_cast<off_t>(i);
      if (w == kPlainSync) {
        cut = at - 4;
        break;
      }
      if (w == kInnerPadWord) {
        cut = at - 36;
        break;
      }
      if (w == kAesSync || w == kSm4Sync) {
        encrypted = true;
        break;
      }
    }
    if (cut >= 0 || encrypted) break;
    if (k == 0) break;
    carry = have - i;
    for (size_t j = 0; j < carry; ++j) buf[j] = buf[i + j];
    offset += static_cast<off_t>(i);
  }
  if (encrypted) {
    ReportMessage(MSG_PRG, 8516, kTag);
    return -1;
  }
  // No sync word, a cut at the file start, or one whose data would begin
  // inside the text header: there is no stream to cut.
  if (cut <= 0 || cut + 4 < start) {
    std::printf("%s cannot find the bitsream sync position\n", kTag);
    std::fflush(stdout);
    return -1;
  }
  if (nw2a100) {
    cut -= 80;
    if (cut <= 0 || cut < start) {
      std::printf("%s cannot find the encrypt sync position\n", kTag);
      std::fflush(stdout);
      return -1;
    }
  }
  return cut;
}

FilePtr OpenInput(const std::string& name) {
  FilePtr f(std::fopen(name.c_str(), "rb"));
  if (!f) ReportMessage(MSG_PRG, 8002, name.c_str());
  return f;
}

ReadResult ReadBitInput(const std::string& name, PlainInput& in) {
  if (!EndsWithNoCase(name, ".bit")) {
    ReportMessage(MSG_PRG, 8003, kTag, "bit", name.c_str());
    return ReadResult::kFailed;
  }
  FilePtr f = OpenInput(name);
  if (!f) return ReadResult::kFailed;
  in.name = name;
  ReadBitHeader(f.get(), in);
  const off_t header_end = ftello(f.get());
  if (FamilyRowOf(in.chip).flash_based) {
    in.data.SetFile(PlainData::Kind::kFlashRecords, std::move(f));
    return ReadResult::kOk;
  }
  const off_t cut = FindCutOffset(f.get(), header_end, FamilyRowOf(in.chip).encrypt_nw2a100_cut);
  if (cut < 0) return ReadResult::kFailed;
  if (cut > header_end) {
    in.head.resize(static_cast<size_t>(cut - header_end));
    if (fseeko(f.get(), header_end, SEEK_SET) != 0 ||
        std::fread(in.head.data(), 1, in.head.size(), f.get()) != in.head.size()) {
      ReportMessage(MSG_PRG, 8002, name.c_str());
      return ReadResult::kFailed;
    }
  }
  if (fseeko(f.get(), cut + 4, SEEK_SET) != 0) {
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return ReadResult::kFailed;
  }
  in.data.SetFile(PlainData::Kind::kFileRest, std::move(f));
  return ReadResult::kOk;
}

ReadResult ReadBinInput(const std::string& name, PlainInput& in) {
  if (!EndsWithNoCase(name, ".bin")) {
    ReportMessage(MSG_PRG, 8003, kTag, "bin", name.c_str());
    return ReadResult::kFailed;
  }
  FilePtr f = OpenInput(name);
  if (!f) return ReadResult::kFailed;
  in.name = name;
  in.data.SetFile(PlainData::Kind::kFileRest, std::move(f));
  return ReadResult::kOk;
}

// One encrypted output being written.
struct Output {
  OutputFile file;
  std::string name;
  bool active = false;
  // A failure of this output that is reported when its turn comes.
  std::function<void()> deferred_error;
};

void WriteBytes(Output& out, const uint8_t* data, size_t n) {
  if (out.active && n != 0) std::fwrite(data, 1, n, out.file.Stream());
}

// Checks the name and creates the temporary file of one output; on failure
// the message waits in `deferred_error`.
void PrepareOutput(Output& out, const std::string& name, const char* ext, const char* kind,
                   const std::vector<std::string>& inputs) {
  out.name = name;
  if (!EndsWithNoCase(name, ext)) {
    out.deferred_error = [name, kind] { ReportMessage(MSG_PRG, 8003, kTag, kind, name.c_str()); };
    return;
  }
  const bool ok = !OutputNamesInput(name, inputs);
  if (!ok || !out.file.Open(name)) {
    out.deferred_error = [name] { ReportMessage(MSG_PRG, 8002, name.c_str()); };
    return;
  }
  out.active = true;
}

// Id bits and feature bits of a .bin output, with the messages their
// conversion gives kept for the output's turn.
std::string BinLeadBits(const std::string& hd, const std::string& id, const PlainInput& in,
                        std::vector<std::function<void()>>& notes) {
  auto to_bits = [&notes](const std::string& hex) -> std::string {
    if (IsHexText(hex)) return HexToBin(hex);
    notes.push_back([hex] { ReportMessage(MSG_PRG, 5004, "HexToBin", hex.c_str()); });
    return {};
  };
  std::string id_text = id.empty() ? hd : id;
  std::string bits;
  if (!id_text.empty()) bits = to_bits(TrimText(id_text));
  if (!FamilyRowOf(in.chip).flash_based) return bits;
  for (const std::string& line : in.header_lines) {
    if (!ContainsNoCase(line, "Feature code")) continue;
    std::string first, second;
    if (SplitAtColons(line, first, second) == 2) {
      std::string code = to_bits(TrimText(second));
      // The last 16 bits check the bits before them; a code too short to
      // hold its check value fails the check.
      if (code.size() >= 16 && GetCrc16BitString(code.substr(0, code.size() - 16)) == code.substr(code.size() - 16)) {
        bits += code.substr(0, code.size() - 16);
      } else {
        notes.push_back([] { ReportMessage(MSG_PRG, 5008); });
      }
    }
    break;
  }
  return bits;
}

bool ParseMode(const std::string& mode, CipherMode& out) {
  if (IsEqualNoCase(mode, "aes128")) out = CipherMode::kAes128;
  else if (IsEqualNoCase(mode, "aes256")) out = CipherMode::kAes256;
  else if (IsEqualNoCase(mode, "sm4")) out = CipherMode::kSm4;
  else return false;
  return true;
}

bool WriteKeyExpFile(const std::string& name, std::string& key_exp, const std::vector<std::string>& inputs) {
  OutputFile out;
  bool ok = !OutputNamesInput(name, inputs);
  if (!ok || !out.OpenPrivate(name)) {
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return false;
  }
  // The text passes through a stream buffer of our own, wiped afterwards.
  char io_buffer[256];
  std::setvbuf(out.Stream(), io_buffer, _IOFBF, sizeof io_buffer);
  std::fwrite(key_exp.data(), 1, key_exp.size(), out.Stream());
  std::fputc('\n', out.Stream());
  ok = out.Commit();
  SecureWipe(io_buffer, sizeof io_buffer);
  if (!ok) ReportMessage(MSG_PRG, 8002, name.c_str());
  return ok;
}

}  // namespace

int EncryptCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const qn_platform::KeyMaterialHold key_hold;  // no core file while a key is in memory
  (void)interp;
  std::string mode_text;
  if (!GetOptionString(objc, objv, "-mode", mode_text)) {
    ReportMessage(MSG_PRG, 8001, kTag, "Please specify the option: -mode <aes128/aes256/sm4>.");
    return TCL_ERROR;
  }
  CipherMode mode;
  if (!ParseMode(mode_text, mode)) {
    ReportMessage(MSG_PRG, 8514, kTag);
    return TCL_ERROR;
  }

  std::string key, key_file, hmac_key_file;
  WipeOnExit wipe_key(key);
  GetOptionString(objc, objv, "-key_file", key_file);
  if (HasOption(objc, objv, "-key")) {
    GetOptionString(objc, objv, "-key", key);
    key_file.clear();  // not read
  } else if (HasOption(objc, objv, "-key_file")) {
    if (!ReadEncryptKeyFile(key_file, key)) return TCL_ERROR;
  } else {
    key_file.clear();
  }
  const size_t digits = CipherKeyDigits(mode);
  if (key.size() != digits || !IsHexText(key)) {
    ReportMessage(MSG_PRG, 8511, kTag, "", static_cast<int>(digits));
    return TCL_ERROR;
  }

  std::string plain_bit, plain_bin, encrypt_bit, encrypt_bin, key_exp_name, hd, id;
  const bool has_plain_bit = GetOptionString(objc, objv, "-plain_bit", plain_bit);
  const bool has_plain_bin = GetOptionString(objc, objv, "-plain_bin", plain_bin);
  if (!has_plain_bit && !has_plain_bin) {
    ReportMessage(MSG_PRG, 8517, "please specify the bit file that need to be encrypted");
    return TCL_ERROR;
  }
  const bool has_encrypt_bit = GetOptionString(objc, objv, "-encrypt_bit", encrypt_bit);
  const bool has_encrypt_bin = GetOptionString(objc, objv, "-encrypt_bin", encrypt_bin);
  if (!has_encrypt_bit && !has_encrypt_bin) {
    ReportMessage(MSG_PRG, 8517, "please specify the encrypted bit file");
    return TCL_ERROR;
  }
  const bool has_key_exp = GetOptionString(objc, objv, "-key_exp", key_exp_name);
  GetOptionString(objc, objv, "-hmac_key_file", hmac_key_file);
  GetOptionString(objc, objv, "-hd", hd);
  GetOptionString(objc, objv, "-id", id);

  // Reading the input.
  PlainInput in;
  const std::string& input_name = has_plain_bit ? plain_bit : plain_bin;
  if (!hmac_key_file.empty()) {
    in.chip.Init("NW2A400");
    in.name = input_name;
    if (!GetHmacBitBytes(hmac_key_file, input_name, in.data.Memory(), in.head, in.header_lines)) return TCL_ERROR;
  } else if (has_plain_bit) {
    if (ReadBitInput(plain_bit, in) != ReadResult::kOk) return TCL_ERROR;
    if (!CheckBitFileContent(plain_bit, in.chip, false)) return TCL_ERROR;
  } else {
    if (ReadBinInput(plain_bin, in) != ReadResult::kOk) return TCL_ERROR;
  }
  // Files no output may replace.
  std::vector<std::string> inputs = {input_name};
  if (!key_file.empty()) inputs.push_back(key_file);
  if (!hmac_key_file.empty()) inputs.push_back(hmac_key_file);

  // Header lines.
  for (std::string& line : in.header_lines) {
    std::string first, second;
    if (SplitAtColons(line, first, second) == 2 && ContainsNoCase(first, "Date")) line = DateLine();
  }
  in.header_lines.push_back("# Security: " + mode_text);
  in.header_lines.push_back("");

  // Key and key expansion.
  BitstreamCipher cipher;
  std::string key_exp;
  WipeOnExit wipe_key_exp(key_exp);
  if (!cipher.SetKey(mode, key, key_exp)) {
    ReportMessage(MSG_PRG, 8513, kTag);
    return TCL_ERROR;
  }
  SecureWipe(key);
  if (has_key_exp && !WriteKeyExpFile(key_exp_name, key_exp, inputs)) return TCL_ERROR;
  SecureWipe(key_exp);
  if (has_key_exp) ReportMessage(MSG_PRG, 1001, "Generate key_exp file: ", key_exp_name.c_str());

  const uint32_t sync = mode == CipherMode::kSm4 ? kSm4Sync : kAesSync;
  const bool flash = FamilyRowOf(in.chip).flash_based;
  const bool tr9 = FamilyRowOf(in.chip).encrypt_tr9_pad;

  // The .bit output is checked and created first: its failures end the
  // command before anything is encrypted.  A failure of the .bin output is
  // reported after the .bit output has been written.
  Output bit_out, bin_out;
  if (has_encrypt_bit) {
    PrepareOutput(bit_out, encrypt_bit, ".bit", "bit", inputs);
    if (bit_out.deferred_error) {
      bit_out.deferred_error();
      return TCL_ERROR;
    }
  }
  std::vector<std::function<void()>> bin_notes;
  std::string lead_bits;
  if (has_encrypt_bin) {
    PrepareOutput(bin_out, encrypt_bin, ".bin", "bin", inputs);
    if (bin_out.active) lead_bits = BinLeadBits(hd, id, in, bin_notes);
  }

  // Everything in front of the cipher text.
  std::vector<uint8_t> front;
  if (bit_out.active) {
    std::string text;
    for (const std::string& line : in.header_lines) {
      text += line;
      text += '\n';
    }
    front.assign(text.begin(), text.end());
    if (!flash) front.insert(front.end(), in.head.begin(), in.head.end());
    if (tr9) front.insert(front.end(), 32, 0xFF);
    AppendBe32(front, sync);
    WriteBytes(bit_out, front.data(), front.size());
  }
  if (bin_out.active) {
    front.clear();
    AppendBitTextBytes(front, lead_bits);
    if (flash) {
      if (tr9) front.insert(front.end(), 32, 0xFF);
    } else {
      front.insert(front.end(), in.head.begin(), in.head.end());
    }
    AppendBe32(front, sync);
    WriteBytes(bin_out, front.data(), front.size());
  }

  // The cipher text, a part at a time; the last part padded with 0xFF.
  // Reading the next part and writing the last one overlap the cipher.
  PartStages stages;
  stages.read = [&in](uint8_t* data, size_t capacity) { return in.data.Read(data, capacity); };
  stages.transform = [&cipher](uint8_t* data, size_t& n, bool) {
    while (n % 16 != 0) data[n++] = 0xFF;
    return cipher.EncryptBlocks(data, n);
  };
  stages.write = [&bit_out, &bin_out](const uint8_t* data, size_t n) {
    WriteBytes(bit_out, data, n);
    WriteBytes(bin_out, data, n);
  };
  if (!RunPartPipeline(stages, kChunkBytes, kChunkCount)) {
    ReportMessage(MSG_PRG, 8513, kTag);
    return TCL_ERROR;
  }
  if (in.data.Failed()) {
    ReportMessage(MSG_PRG, 8002, in.name.c_str());
    return TCL_ERROR;
  }
  if (tr9) {
    const uint8_t tail = 0xEE;
    WriteBytes(bit_out, &tail, 1);
    WriteBytes(bin_out, &tail, 1);
  }

  if (bit_out.active) {
    if (!bit_out.file.Commit()) {
      ReportMessage(MSG_PRG, 8002, encrypt_bit.c_str());
      return TCL_ERROR;
    }
    ReportMessage(MSG_PRG, 1003, kTag, "encrypt bit", encrypt_bit.c_str());
  }
  if (has_encrypt_bin) {
    if (bin_out.deferred_error) {
      bin_out.deferred_error();
      return TCL_ERROR;
    }
    for (const auto& note : bin_notes) note();
    if (!bin_out.file.Commit()) {
      ReportMessage(MSG_PRG, 8002, encrypt_bin.c_str());
      return TCL_ERROR;
    }
    ReportMessage(MSG_PRG, 1003, kTag, "encrypt bin", encrypt_bin.c_str());
  }
  return TCL_OK;
}

int AesEncryptCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const qn_platform::KeyMaterialHold key_hold;  // no core file while a key is in memory
  // The nested line is a list of words, so a value is always one word and
  // nothing in it is evaluated.
  std::vector<Tcl_Obj*> words;
  auto add = [&words](const std::string& text) {
    Tcl_Obj* o = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
    Tcl_IncrRefCount(o);
    words.push_back(o);
  };
  add("encrypt");
  add("-mode");
  add("aes128");
  for (const char* option : {"-key", "-key_file", "-plain_bit", "-plain_bin", "-key_exp", "-encrypt_bit",
                             "-encrypt_bin", "-hd"}) {
    std::string value;
    if (!GetOptionString(objc, objv, option, value)) continue;
    add(option);
    add(value);
    SecureWipe(value);
  }
  // Not logged: the words hold the key.
  const int code = LineRunner(interp).Hiding(MSG_RUN, 3).EvalObjects(static_cast<int>(words.size()), words.data());
  for (Tcl_Obj* o : words) {
    // Our own copies of the values (the key among them) are wiped before
    // they are released; a word Tcl still shares is left to Tcl.
    if (!Tcl_IsShared(o)) {
      int length = 0;
      char* text = Tcl_GetStringFromObj(o, &length);
      SecureWipe(text, static_cast<size_t>(length));
    }
    Tcl_DecrRefCount(o);
  }
  return code == TCL_OK ? TCL_OK : TCL_ERROR;
}
