// The HMAC-SHA256 comment of the XML side files (.bid, .tlc) and the key
// setting it is computed with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The key of the XML HMAC comment: the environment variable
// QN_XML_HMAC_KEY when it is set at the first call, else this build's
// default.  The key is never logged or shown.
const std::string& XmlHmacKey();
// Replaces the key for the rest of the process (tests, tools).
void SetXmlHmacKey(const std::string& key);

// HMAC-SHA256 over the lines trimmed and joined without separators.  1
// after PRG-8000 "xml content is empty" or "hmac key is empty", else 0.
int CalcXmlHmac(const std::string& key, const std::vector<std::string>& lines, uint8_t digest[32]);
// Rewrites the file with a fresh "<!-- HMAC is: <hex> -->" as its second
// line (old comment lines dropped first), through a temporary file that is
// renamed on success.  True on failure (reported); the file is then as it was.
bool UpdateXmlHmacComment(const std::string& path);
