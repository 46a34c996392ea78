/*
 * Reads an XML side file, computes an HMAC-SHA256 over its lines without the old digest comment,
 * and writes the file back with the new digest as line two. The key sits in one process-wide
 * string, filled at first use and guarded by a mutex for both reading and replacing.
 */
#include "commands/bittools/xml_hmac.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "bits/output_file.h"
#include "config/packet/crypto/hmac_sha256.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

std::mutex& KeyMutex() {
  static std::mutex m;
  return m;
}

std::string& KeyStore() {
  static std::string key = [] {
    const char* env = std::getenv("QN_XML_HMAC_KEY");
    return env ? std::string(env) : std::string("QUIVERS_DRUM_PEGQUIVERS_DRUM_PEG");
  }();
  return key;
}

}  // namespace

const std::string& XmlHmacKey() {
  std::lock_guard<std::mutex> lock(KeyMutex());
  return KeyStore();
}

void SetXmlHmacKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(KeyMutex());
  KeyStore() = key;
}

int CalcXmlHmac(const std::string& key, const std::vector<std::string>& lines, uint8_t digest[32]) {
  if (lines.empty()) {
    ReportMessage(MSG_PRG, 8000, "xml content is empty");
    return 1;
  }
  if (key.empty()) {
    ReportMessage(MSG_PRG, 8000, "hmac key is empty");
    return 1;
  }
  HmacSha256Context ctx;
  HmacSha256Init(&ctx, key.data(), key.size());
  for (const std::string& line : lines) {
    // Trimming keeps indentation and trailing blanks out of the digest, so re-indenting the file
    // leaves the HMAC unchanged.
    const std::string_view t = TrimView(line);
    HmacSha256Update(&ctx, t.data(), t.size());
  }
  HmacSha256Final(&ctx, digest);
  return 0;
}

bool UpdateXmlHmacComment(const std::string& path) {
  std::vector<std::string> lines;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      ReportMessage(MSG_PRG, 8002, path.c_str());
      return true;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The old comment must go before the digest is taken; otherwise each run would hash the
      // previous result.
      if (ContainsNoCase(line, "-- HMAC is:")) continue;
      lines.push_back(line);
    }
  }
  uint8_t digest[32];
  if (CalcXmlHmac(XmlHmacKey(), lines, digest) != 0) {
    ReportMessage(MSG_PRG, 8000, "Caculate HMAC Fail.");
    return true;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) {
    // High half first: byte 0xa7 gives "a7".
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  // CalcXmlHmac has already rejected an empty list, so begin() + 1 is valid; a one-line file gets
  // the comment at its end.
  lines.insert(lines.begin() + 1, "<!-- HMAC is: " + hex + " -->");
  OutputFile out;
  if (!out.Open(path)) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return true;
  }
  for (const std::string& l : lines) {
    std::fwrite(l.data(), 1, l.size(), out.Stream());
    std::fputc('\n', out.Stream());
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return true;
  }
  return false;
}
