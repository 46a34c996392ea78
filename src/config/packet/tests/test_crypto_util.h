// Small helpers of the cipher and hash tests: hex text, random bytes and
// running the system's openssl on files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace crypto_test {

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[data[i] >> 4]);
    s.push_back(kDigits[data[i] & 0xF]);
  }
  return s;
}

template <typename C>
std::string ToHex(const C& c) {
  return ToHex(reinterpret_cast<const uint8_t*>(c.data()), c.size());
}

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

inline std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

inline std::vector<uint8_t> AsBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::filesystem::path OpensslPath() { return "/usr/bin/openssl"; }

// Runs openssl with the arguments; returns its standard output (empty and
// a test failure when it does not exit with 0).
inline std::string RunOpenssl(const std::vector<std::string>& args) {
  qn_test::RunResult r = qn_test::RunProgram(OpensslPath(), args);
  if (r.exit_code != 0) {
    ADD_FAILURE() << "openssl failed: " << r.err;
    return {};
  }
  return r.out;
}

}  // namespace crypto_test
