// What a configuration file says about itself without a cable: the device's
// IDCODE, architecture and package, and whether a bitstream is encrypted.
#pragma once

#include <string>

// The IDCODE as eight upper-case hex digits, with the architecture and
// package texts as side results: from the header lines of a .bit, .bas,
// .hex or .bmk file, from the IDCODE marker of a .bin image, or from the
// read_idcode scan of an .svf file.  Empty text (PRG-8001 or PRG-8002) when
// the file kind is unknown or the file cannot be opened.
std::string GetIdPackageFromFile(const std::string& file, std::string& architecture, std::string& package);

// True when the encrypted-stream sync word 0xCC888833 ("aes") or 0xCC555533
// ("sm4") is among the first 49 words of the stream (after the text header
// of a .bit file); `mode` set on a true result.  PRG-8002 and false when the
// file cannot be opened.
bool IsBitFileEncrypted(const std::string& file, std::string* mode = nullptr);
