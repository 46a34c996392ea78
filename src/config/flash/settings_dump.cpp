/*
 * Prints the download settings as text through a caller's write function, and reports a summary
 * table of bitstream files as a message. The settings dump goes from the raw lists to what
 * look-ups by device and mode answer, so both can be compared in one output. A refused write ends
 * a dump at once, leaving the earlier lines written, while a failed look-up is only reported and
 * the dump goes on.
 */
#include "config/flash/settings_dump.h"

#include <filesystem>
#include <system_error>
#include <type_traits>

#include "arch/chip_idcode.h"
#include "arch/text_table.h"
#include "config/packet/bit_tool_helpers.h"
#include "ui/message.h"

namespace {

// The elements of a list, each followed by one space.
template <typename List>
std::string Spaced(const List& list) {
  // The space follows the last element too: {1, 2} gives "1 2 ", and an empty list gives "".
  std::string text;
  for (const auto& v : list) {
    // Numbers need to_string, since appending an integer to a string would add it as a single
    // character. The choice has to be made at compile time because to_string does not compile for
    // strings.
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>)
      text += std::to_string(v);
    else
      text += v;
    text += ' ';
  }
  return text;
}

const char* Upper(bool b) { return b ? "TRUE" : "FALSE"; }

void ReportText(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

}  // namespace

bool DumpKeyValueList(const DumpWriter& write, const std::string& title,
                      const std::map<std::string, std::vector<std::string>>& entries) {
  if (!write(title + "\n")) return false;
  for (const auto& [key, values] : entries)
    if (!write("Key: " + key + " value: " + Spaced(values) + "\n")) return false;
  return true;
}

bool DumpDeviceDownloadSettings(const DumpWriter& write, const std::string& title,
                                const std::map<std::string, DeviceModeInfo>& devices) {
  if (!write(title + "\n")) return false;
  for (const auto& [key, d] : devices) {
    // The block goes out in one write call, so a refusal cannot leave half a device behind from
    // this side. It shows the die name stored in the entry, not the map key.
    const std::string block = std::string("####################\n") + "Device :" + d.die_name + "\n" +
                              "DualBootSupport: " + Upper(d.dual_boot_support) + "\n" +
                              "DualBootAddressEdit: " + Upper(d.address_editable) + "\n" +
                              "DualBootAddrList: " + Spaced(d.golden_addresses) + "\n" +
                              "Support mode list: " + Spaced(d.modes) + "\n" +
                              "Default flash size: " + std::to_string(d.default_flash_size) + "\n" +
                              "IsGoldenLockSupport: " + Upper(d.golden_lock_support) + "\n" +
                              "=====================\n";
    if (!write(block)) return false;
  }
  return true;
}

bool DumpDownloadSetting(const DumpWriter& write, const cfg::DownloadSetting& s) {
  // The || chain stops at the first refused line, so the later ones are not attempted.
  if (!write("Mode List is: " + Spaced(s.ModeList()) + "\n") ||
      !write("Option List is: " + Spaced(s.OptionList()) + "\n") ||
      !write("Memory Size is: " + Spaced(s.MemorySizeList()) + "\n") ||
      !write("Speed List is: " + Spaced(s.SpeedList()) + "\n") ||
      !write("Update Bit List is: " + Spaced(s.UpdateBitList()) + "\n"))
    return false;
  if (!DumpKeyValueList(write, "Mode option map is: ", s.ModeOptions())) return false;
  if (!DumpDeviceDownloadSettings(write, "Support device: ", s.Devices())) return false;

  std::vector<std::string> names;
  cfg::ConfigChipIDCode::Instance()->GetDeviceList(names);
  // These two texts are not devices but go through the same mode look-up as the real names, so the
  // dump also shows what the settings answer for them.
  names.push_back("No hardware");
  names.push_back("USB CABLE IS CONNECTED");
  const std::string hashes(52, '#'), equals(52, '=');
  if (!write(hashes + "\n")) return false;
  for (const std::string& name : names) {
    // An IDCODE that only unlisted parts carry has no name to look up.
    if (name.empty()) continue;
    if (!write("DeviceName :" + name + "\n")) return false;
    std::vector<std::string> modes;
    if (!s.GetModeList(name, modes)) {
      // A device without modes keeps its name line and gets this message; it does not make the
      // dump answer false.
      ReportText(name + " get mode failed");
      continue;
    }
    for (const std::string& mode : modes) {
      if (!write("    Mode: " + mode + "\n")) return false;
      std::vector<std::string> options;
      // No `continue` here: the Operations line is still written, with whatever `options` holds.
      if (!s.GetModeOptions(name, mode, options)) ReportText(name + " get " + mode + " operation failed");
      if (!write("        Operations: " + Spaced(options) + "\n")) return false;
    }
  }

  if (!write(equals + "\n")) return false;
  std::vector<std::string> modes;
  s.GetModeList("NW3A106", modes);
  if (!write("Current mode: " + Spaced(modes) + "\n")) return false;
  cfg::DownloadSetting::FilterModesByInputFile("test.bin", modes);
  if (!write("Ex bin  mode: " + Spaced(modes) + "\n")) return false;
  cfg::DownloadSetting::FilterModesByInputFile("test.bit", modes);
  if (!write("Ex bit  mode: " + Spaced(modes) + "\n")) return false;

  if (!write(equals + "\n") || !write("Mode map:\n")) return false;
  for (const auto& [mode, text] : s.ModeMacro())
    if (!write("Key: " + mode + " value: " + text + "\n")) return false;

  if (!write(equals + "\n")) return false;
  for (const std::string& mode : s.ModeList())
    if (!write("Mode: " + mode + " # " + "Command mode: " + s.GetCommandLineMode(mode) + "\n")) return false;

  if (!write(equals + "\n")) return false;
  // Gives no result to check, so true from this function means that every write was accepted, not
  // that every look-up succeeded.
  cfg::DownloadSetting::PrintDieIndexTable();
  return true;
}

bool DumpBitFileInfo(const std::vector<std::string>& files) {
  TableRows rows = {{"FileName", "Arch", "Package", "FileInfo", "BitVersion"}};
  bool all_read = true;
  for (const std::string& file : files) {
    // Empty names are passed over without a report and do not turn the answer to false.
    if (file.empty()) continue;
    std::error_code ec;
    // The error_code form does not throw; a missing file simply gives false. A directory is
    // refused as well.
    if (!std::filesystem::is_regular_file(file, ec)) {
      // A file that cannot be read gets no row of empty values.
      ReportMessage(MSG_PRG, 8002, file.c_str());
      all_read = false;
      continue;
    }
    std::string device, package, time, version;
    if (!GetBitFileInfo(file, device, package, time, version)) {
      all_read = false;
      continue;
    }
    rows.push_back({file, device, package, GetBitFileSummary(file, device), time});
  }
  std::string table;
  // The row count includes the heading, so two files read give 3. With no readable file the table
  // is still reported, with the heading alone.
  FormatTable(table, rows, "", 64, static_cast<uint32_t>(rows.size()));
  const std::string text = "\n" + table;
  ReportMessage(MSG_PRG, 1000, text.c_str());
  return all_read;
}
