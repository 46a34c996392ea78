// Command lines of the encryption page's generation, built from the
// fields as the page shows them.  Pure functions: no widget is touched and
// no command runs; the one file the checks read (the source bit's device)
// is asked through a function, only once the checks before it passed.
//
// Every path and device text is one word of the line (AddQuoted), so the
// command receives it character for character.  The lines carry paths of
// key files, never key digits.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/command_line.h"

namespace dl_gui {

// The first tab's fields as they stand (texts untrimmed).
struct EncryptBitFields {
  std::string key_file;          // Key file
  std::string key_exp_file;      // Key exp file
  std::string source_bit;        // Source bit
  std::string hkey_file;         // HKey file
  std::string encrypt_bit_file;  // Encrypt bit file
  std::string encrypt_bin_file;  // Encrypt bin file
  std::string gen_device;        // Generation Device
  std::string mode;              // the Mode list's current text
  std::string hd_text;           // the text the page was created with
  bool worker_busy = false;      // the download worker runs a job
};

// Which field a refusal empties.
enum class EncryptFieldClear { kNone, kSourceBit, kHKeyFile };

// The outcome of the generation's checks: a refusal (its warning's text
// and title, the field it empties) or the encryption line.
struct EncryptBitPlan {
  std::string refusal;  // empty: `line` is to run
  std::string title = "WARNING";
  EncryptFieldClear clear = EncryptFieldClear::kNone;
  std::string device;  // the source file's device text, once asked
  std::optional<CommandLine> line;
};

// The source file's device text (its package text) for a path.
using FileDeviceQuery = std::function<std::string(const std::string& path)>;

// An HKey file is taken for an empty device text, the NW2 dies with MZ6,
// and KV7000, but not NW2A100.
bool HKeyAcceptedDevice(const std::string& device);

// The checks of Generate in order (key file, key exp, source bit, the
// source's device supported, HKey accepted for it, encrypt bit file, worker
// idle, the shown device within the source's), then `encrypt` (devices with
// the AES256 mode: -mode, -hmac_key_file) or `aes_encrypt`, with the plain
// and encrypted file options by their ".bit" ending (any case) and
// -encrypt_bin / -hd when the bin field is not blank.
EncryptBitPlan PlanEncryptBit(const EncryptBitFields& f, const FileDeviceQuery& file_device);

// "gen_aes_key_svf -key_exp E -svf S [-lock] [-chip D]" with S the SVF
// field trimmed; none when that is blank.
std::optional<CommandLine> BuildKeySvfLine(const std::string& key_exp_file, const std::string& svf_file, bool lock,
                                           const std::string& device);

}  // namespace dl_gui
