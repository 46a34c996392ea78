/*
 * Turns the encryption page's field texts into command lines, or into the warning that stops them.
 * The checks run in order and end at the first refusal, so the file query is made once, after the
 * three required inputs are known to be filled. The device text it returns then decides the
 * command and its options, and goes back in the plan, from which the page passes it to
 * BuildKeySvfLine.
 */
#include "download/encrypt_commands.h"

#include <QString>
#include <algorithm>
#include <vector>

#include "arch/chip_type.h"
#include "config/cfgreg/device_caps.h"
#include "config/svfgen/encrypt_modes.h"

namespace dl_gui {
namespace {

// The page's fields are compared, trimmed and folded as Qt does for the
// texts it shows.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

EncryptBitPlan Refused(const char* text, const char* title = "WARNING",
                       EncryptFieldClear clear = EncryptFieldClear::kNone) {
  EncryptBitPlan p;
  p.refusal = text;
  p.title = title;
  p.clear = clear;
  return p;
}

// The search is for the exact text "AES256"; a device the mode query refuses counts as not having
// it.
bool HasAes256Mode(const std::string& device) {
  std::vector<std::string> modes;
  if (!GetSupportedEncryptModes(device, modes)) return false;
  return std::find(modes.begin(), modes.end(), "AES256") != modes.end();
}

}  // namespace

bool HKeyAcceptedDevice(const std::string& device) {
  if (device.empty()) return true;
  const ChipType chip(device);
  return (chip.is_nw2_group || chip.is_kv7000) && !chip.is_nw2a100;
}

EncryptBitPlan PlanEncryptBit(const EncryptBitFields& f, const FileDeviceQuery& file_device) {
  if (f.key_file.empty()) return Refused("Please specify the file of key number!");
  if (f.key_exp_file.empty()) return Refused("Please specify the file of key exp!");
  if (f.source_bit.empty()) return Refused("Please specify the file of source bit!");
  const std::string device = file_device(f.source_bit);
  if (!IsEncryptSupportedDevice(device))
    return Refused("Encrypt: Failed to identify compatible device.", "Warning", EncryptFieldClear::kSourceBit);
  const QString hkey = Q(f.hkey_file).trimmed();
  if (!device.empty() && !hkey.isEmpty() && !HKeyAcceptedDevice(device))
    return Refused("Encrypt: Current device does not support HKey File.", "Warning", EncryptFieldClear::kHKeyFile);
  if (f.encrypt_bit_file.empty()) return Refused("Please specify the file of encrypt bit!");
  if (f.worker_busy) return Refused("Scrivet is running, please wait!");
  // A blank shown device skips this check. Otherwise it is enough that the source's text holds the
  // shown one, in any case: a shown "abc" passes for "xABC-1".
  const QString chosen = Q(f.gen_device).trimmed();
  if (!chosen.isEmpty() && !Q(device).contains(chosen, Qt::CaseInsensitive))
    return Refused("Identical device type between user choice and the Bit file is required.\n\n Please check ...");

  const bool aes256 = HasAes256Mode(device);
  CommandLine line(aes256 ? "encrypt" : "aes_encrypt");
  if (aes256) line.Add("-mode", S(Q(f.mode).toLower()));
  line.AddQuoted("-key_file", f.key_file).AddQuoted("-key_exp", f.key_exp_file);
  if (aes256 && !hkey.isEmpty()) line.AddQuoted("-hmac_key_file", S(hkey));
  const auto bit = [](const std::string& path) { return Q(path).endsWith(QLatin1String(".bit"), Qt::CaseInsensitive); };
  // Only a ".bit" ending picks the bit options; any other ending, "top.txt" as well as "top.bas",
  // gives -plain_bas or -encrypt_bas, and the two files are judged apart.
  line.AddQuoted(bit(f.source_bit) ? "-plain_bit" : "-plain_bas", f.source_bit);
  line.AddQuoted(bit(f.encrypt_bit_file) ? "-encrypt_bit" : "-encrypt_bas", f.encrypt_bit_file);
  // The trim serves only the blank test: the path goes into the line as typed, and -hd is added
  // only beside a bin file.
  if (!Q(f.encrypt_bin_file).trimmed().isEmpty()) {
    line.AddQuoted("-encrypt_bin", f.encrypt_bin_file);
    if (!f.hd_text.empty()) line.AddQuoted("-hd", f.hd_text);
  }
  EncryptBitPlan plan;
  plan.device = device;
  plan.line = std::move(line);
  return plan;
}

std::optional<CommandLine> BuildKeySvfLine(const std::string& key_exp_file, const std::string& svf_file, bool lock,
                                           const std::string& device) {
  const std::string svf = S(Q(svf_file).trimmed());
  if (svf.empty()) return std::nullopt;
  CommandLine line("gen_aes_key_svf");
  line.AddQuoted("-key_exp", key_exp_file).AddQuoted("-svf", svf);
  if (lock) line.Word("-lock");
  if (!device.empty()) line.AddQuoted("-chip", device);
  return line;
}

}  // namespace dl_gui
