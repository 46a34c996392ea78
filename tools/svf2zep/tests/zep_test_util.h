// Helpers of the svf2zep tests: converting texts and byte strings through
// temporary files.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder.h"
#include "encoder.h"
#include "options.h"
#include "zep_format.h"
#include "test_support.h"

namespace zep_test {

using Bytes = std::vector<uint8_t>;

// The range constructor converts each char modulo 256, so bytes above 0x7F and embedded zeros keep
// their value.
inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Keeps the hexadecimal digits, skips all other characters and pairs what is left: "61 F1" gives
// 0x61, 0xF1.
inline Bytes HexBytes(const std::string& hex) {
  Bytes b;
  std::string d;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) d.push_back(c);
  // The bound i + 1 < size drops an unpaired last digit and gives no bytes for an empty text.
  for (size_t i = 0; i + 1 < d.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(d.substr(i, 2), nullptr, 16)));
  return b;
}

inline std::string Hex(const Bytes& b) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    // The separator goes before all bytes but the first, so {0x61, 0x0F} becomes "61 0F", which
    // HexBytes reads back.
    if (i) s.push_back(' ');
    s.push_back(kDigits[b[i] >> 4]);
    s.push_back(kDigits[b[i] & 0xF]);
  }
  return s;
}

struct Encoded {
  int result = 0;
  long line = 0;
  Bytes zep;
};

inline Encoded Encode(const std::string& svf, const zep::ConvertOptions& opt = {}) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "in.svf", svf);
  Encoded e;
  // The tests expect 1 from a good run here but 0 in Decode. The output is read whatever the
  // result, so check `result` before using `zep`.
  e.result = zep::svf_to_zep((dir / "in.svf").string(), (dir / "out.zep").string(), opt, &e.line);
  e.zep = ToBytes(qn_test::ReadFile(dir / "out.zep"));
  return e;
}

// The body after the fixed 12-byte front (prefix, CRC, version, marker).
inline Bytes Body(const Bytes& zep) { return zep.size() > 12 ? Bytes(zep.begin() + 12, zep.end()) : Bytes{}; }

struct Decoded {
  int result = 0;
  std::string svf;
};

inline Decoded Decode(const Bytes& zep, const zep::ConvertOptions& opt = {}) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "in.zep", std::string(zep.begin(), zep.end()));
  Decoded d;
  d.result = zep::zep_to_svf((dir / "in.zep").string(), (dir / "out.svf").string(), opt);
  d.svf = qn_test::ReadFile(dir / "out.svf");
  return d;
}

// A ZEP file around a body (everything behind the marker byte), with a
// correct CRC.
inline Bytes MakeZep(const Bytes& after_marker, bool compressed = true) {
  Bytes body = ToBytes("KV___1.0");
  body.push_back(compressed ? 0xF1 : 0xF2);
  body.insert(body.end(), after_marker.begin(), after_marker.end());
  // The CRC covers the version text, the marker and the records but not the prefix, so it is taken
  // before the front bytes are added.
  uint16_t crc = zep::crc16_update(0, body.data(), body.size());
  // High CRC byte first. Prefix 1, CRC 2, version 8 and marker 1 make up the 12 bytes that Body
  // cuts off.
  Bytes z = {0x61, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)};
  z.insert(z.end(), body.begin(), body.end());
  return z;
}

}  // namespace zep_test
