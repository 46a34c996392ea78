// SVF -> ZEP -> SVF -> ZEP gives the same ZEP bytes on generated files.
#include <gtest/gtest.h>

#include <random>

#include "zep_test_util.h"

using namespace zep;
using zep_test::Decode;
using zep_test::Encode;

namespace {

std::string RandomHex(std::mt19937& rng, uint64_t bits, int kind) {
  size_t digits = (bits + 3) / 4;
  std::string h(digits, '0');
  for (size_t i = 0; i < digits; ++i) {
    switch (kind) {
      case 0: h[i] = "0123456789abcdef"[rng() % 16]; break;
      case 1: h[i] = rng() % 8 ? 'f' : "0123456789abcdef"[rng() % 16]; break;
      case 2: h[i] = "5a"[i % 2]; break;
      case 3: h[i] = '0'; break;
      default: h[i] = 'f'; break;
    }
  }
  unsigned top = bits % 4 == 0 ? 4 : bits % 4;
  int v = std::stoi(std::string(1, h[0]), nullptr, 16) & ((1 << top) - 1);
  h[0] = "0123456789abcdef"[v];
  return h;
}

// A file of every statement the encoder writes, with lengths around the
// row limit and values of several kinds.
std::string GenerateSvf(unsigned seed, uint64_t row_limit) {
  std::mt19937 rng(seed);
  std::string s = "FREQUENCY 1.00E+07 HZ;\nTRST OFF;\nENDIR IRPAUSE;\nENDDR DRPAUSE;\nSTATE RESET IDLE;\n";
  s += "HIR 0;\nHDR 3 TDI (7);\nTIR 2 TDI (1) TDO (2) MASK (3);\nTDR 0;\n";
  const char* states[] = {"IDLE", "RESET", "DRPAUSE", "IRPAUSE"};
  for (int i = 0; i < 40; ++i) {
    switch (rng() % 8) {
      case 0: s += "SIR " + std::to_string(4 + rng() % 20) + " TDI (" + RandomHex(rng, 4, 0) + ");\n"; break;
      case 1:
      case 2: {
        uint64_t n = 1 + rng() % (rng() % 4 == 0 ? 3 * row_limit : 3000);
        int kind = static_cast<int>(rng() % 3);
        s += (rng() % 5 == 0 ? "RSDR " : "SDR ") + std::to_string(n) + " TDI (" + RandomHex(rng, n, kind) + ")";
        if (rng() % 2) s += " TDO (" + RandomHex(rng, n, kind) + ") MASK (" + RandomHex(rng, n, 1) + ")";
        s += ";\n";
        break;
      }
      case 3: s += "RUNTEST " + std::to_string(1 + rng() % 900) + " TCK;\n"; break;
      case 4: s += "RUNTEST " + std::string(states[rng() % 4]) + " 1.000000E-02 SEC;\n"; break;
      case 5: s += "STATE " + std::string(states[rng() % 4]) + ";\n"; break;
      case 6: s += "LOOP 3;\nSDR 16 TDI (1234);\nENDLOOP;\n"; break;
      default: s += "RUNTEST 5000 TCK ENDSTATE IDLE;\n"; break;
    }
  }
  return s;
}

}  // namespace

TEST(ZepRoundTrip, GeneratedFilesGiveIdenticalBytes) {
  const struct {
    bool compress;
    uint64_t limit;
  } modes[] = {{true, 64000}, {false, 64000}, {true, 1000}, {false, 8000}};
  for (const auto& m : modes) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      ConvertOptions o;
      o.compress = m.compress;
      o.row_limit = m.limit;
      auto z1 = Encode(GenerateSvf(seed, m.limit), o);
      ASSERT_EQ(z1.result, 1) << seed;
      auto s2 = Decode(z1.zep, o);
      ASSERT_EQ(s2.result, 0) << seed;
      auto z2 = Encode(s2.svf, o);
      ASSERT_EQ(z2.result, 1);
      EXPECT_EQ(z2.zep, z1.zep) << "compress " << m.compress << " limit " << m.limit << " seed " << seed;
      EXPECT_EQ(Decode(z2.zep, o).svf, s2.svf);
    }
  }
}

TEST(ZepRoundTrip, RowLimitThatIsNoMultipleOfEightKeepsTheBits) {
  // With -max_size 100d chunks start inside a byte; the joined value must
  // still be the original one.
  std::mt19937 rng(8);
  std::string hex = RandomHex(rng, 1001, 0);
  ConvertOptions o;
  o.row_limit = 100;
  for (bool compress : {true, false}) {
    o.compress = compress;
    auto z = Encode("SDR 1001 TDI (" + hex + ");\nSIR 250 TDI (" + hex.substr(hex.size() - 63) + ");\n", o);
    ASSERT_EQ(z.result, 1);
    auto d = Decode(z.zep, o);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.svf, "SDR 1001 TDI (" + std::string(2 * 126 - hex.size(), '0') + hex + ") ;\nSIR 250 TDI (" +
                         std::string(64 - 63, '0') + hex.substr(hex.size() - 63) + ") ;\n");
  }
}

TEST(ZepRoundTrip, SmallOutputCacheGivesTheSameFile) {
  // Records longer than the cache get their line headers inserted in the
  // file; the result equals a fully cached run.
  for (bool compress : {true, false}) {
    ConvertOptions o;
    o.compress = compress;
    std::string svf = GenerateSvf(11, 64000);
    auto cached = Encode(svf, o);
    o.cache_size = 64;
    auto small = Encode(svf, o);
    ASSERT_EQ(small.result, 1);
    EXPECT_EQ(small.zep, cached.zep) << compress;
  }
}

namespace {

// The hexadecimal digits of one field of a decoded statement.
std::string FieldDigits(const std::string& svf, const std::string& field) {
  size_t p = svf.find(" " + field + " (");
  if (p == std::string::npos) return "";
  std::string d;
  for (p = svf.find('(', p) + 1; p < svf.size() && svf[p] != ')'; ++p)
    if (std::isxdigit(static_cast<unsigned char>(svf[p]))) d.push_back(svf[p]);
  return d;
}

// A value of n bits as the decoder writes it: two digits per byte.
std::string Padded(const std::string& hex, uint64_t n) { return std::string(2 * ((n + 7) / 8) - hex.size(), '0') + hex; }

}  // namespace

TEST(ZepRoundTrip, LengthsAroundBufferAndCodecBoundaries) {
  // Shifts written on one line, with lengths on both sides of each size at
  // which the encoder's buffers or codecs change: rows of fewer than four
  // bytes go plain, base-128 lengths grow a byte at 128 and 16384, the LZW
  // code limit steps at rows of 512, 1024 and 2048 bytes, the SVF reader
  // takes lines in pieces of 4095 characters (a keyword near the end of the
  // first or second piece at the listed lengths around 16300 and 32700),
  // shifts longer than the 64000-bit row limit are cut, and the output
  // cache (here 4096 bytes) moves its contents to the file.
  const uint64_t lengths[] = {1,     7,     24,    25,    31,    32,    33,    127,   128,   129,   4088,
                              4089,  4096,  4097,  8184,  8192,  8193,  16300, 16304, 16308, 16312, 16324,
                              16328, 16332, 16376, 16383, 16384, 16385, 16392, 32680, 32684, 32688, 32692,
                              32704, 32708, 32712, 32760, 32768, 32776, 63999, 64000, 64001, 128001};
  std::mt19937 rng(21);
  for (uint64_t n : lengths) {
    const std::string zeros = RandomHex(rng, n, 3), ones = RandomHex(rng, n, 4);
    const std::string random = RandomHex(rng, n, 0), mostly_ones = RandomHex(rng, n, 1);
    const std::string len = std::to_string(n);
    const std::string svf = "STATE RESET;\nSDR " + len + " TDI (" + zeros + ") TDO (" + ones + ") MASK (" + ones +
                            ") ;\nRUNTEST 10 TCK;\nSIR " + len + " TDI (" + random + ") TDO (" + mostly_ones +
                            ") ;\nSTATE IDLE;\n";
    for (bool compress : {true, false}) {
      ConvertOptions o;
      o.compress = compress;
      auto z1 = Encode(svf, o);
      ASSERT_EQ(z1.result, 1) << "n " << n << " compress " << compress << " failed at line " << z1.line;
      auto s = Decode(z1.zep, o);
      ASSERT_EQ(s.result, 0) << n;
      const size_t sir = s.svf.find("SIR ");
      ASSERT_NE(sir, std::string::npos) << n;
      EXPECT_EQ(FieldDigits(s.svf, "TDO"), Padded(ones, n)) << n;
      EXPECT_EQ(FieldDigits(s.svf.substr(sir), "TDI"), Padded(random, n)) << n;
      EXPECT_EQ(FieldDigits(s.svf.substr(sir), "TDO"), Padded(mostly_ones, n)) << n;
      auto z2 = Encode(s.svf, o);
      ASSERT_EQ(z2.result, 1) << n;
      EXPECT_EQ(z2.zep, z1.zep) << "n " << n << " compress " << compress;
      o.cache_size = 4096;
      EXPECT_EQ(Encode(svf, o).zep, z1.zep) << "small cache, n " << n << " compress " << compress;
    }
  }
}
