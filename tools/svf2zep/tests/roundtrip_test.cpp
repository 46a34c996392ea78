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
      default: h[i] = "5a"[i % 2]; break;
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
