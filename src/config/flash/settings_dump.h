// Text dumps of the download settings for the diagnostic command: each
// line (with its line end) goes to `write`, which answers false when it
// could not take it; the dump then stops and answers false.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/flash/download_setting.h"

using DumpWriter = std::function<bool(const std::string& line)>;

// The title, then per key (in key order) "Key: <key> value: " and each
// value followed by " ".
bool DumpKeyValueList(const DumpWriter& write, const std::string& title,
                      const std::map<std::string, std::vector<std::string>>& entries);
// The title, then per device (key order) its block of download settings
// between "####################" and "=====================".
bool DumpDeviceDownloadSettings(const DumpWriter& write, const std::string& title,
                                const std::map<std::string, DeviceModeInfo>& devices);
// The whole download-settings table of `settings`, then the modes and
// operations of every known device, the mode map, the command-line modes
// and the die index table (that last one as a PRG-1000 message).
bool DumpDownloadSetting(const DumpWriter& write, const cfg::DownloadSetting& settings);
// A table of file name, device, package, user-code summary and file time of
// each named bitstream, reported as one PRG-1000 message.  A file that
// cannot be read is reported (PRG-8002) and left out; the answer is then
// false.
bool DumpBitFileInfo(const std::vector<std::string>& files);
