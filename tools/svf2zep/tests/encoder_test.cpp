// SVF to ZEP: record bytes of single statements, the file front, the TDI
// reuse rule, long shifts, and refused input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "encoder.h"
#include "zep_test_util.h"

using namespace zep;
using zep_test::Body;
using zep_test::Bytes;
using zep_test::Encode;
using zep_test::Hex;

namespace {

// Bytes of the statement records: the body without the fixed front
// (62 nn 56 01) and without the end byte.
std::string Records(const Bytes& zep) {
  Bytes b = Body(zep);
  size_t i = 0;
  EXPECT_EQ(b[i++], 0x62);
  while (b[i++] & 0x80) {
  }
  EXPECT_EQ(b[i++], 0x56);
  ++i;
  EXPECT_EQ(b.back(), 0x7F);
  return Hex(Bytes(b.begin() + i, b.end() - 1));
}

ConvertOptions Full() {
  ConvertOptions o;
  o.compress = false;
  return o;
}

}  // namespace

TEST(ZepEncoder, WholeFilesOfTheExamples) {
  auto e = Encode("");
  EXPECT_EQ(e.result, 1);
  EXPECT_EQ(Hex(e.zep), "61 E4 BF 4B 56 5F 5F 5F 31 2E 30 F1 62 00 56 01 7F");
  e = Encode("SIR 8 TDI (AB);\n");
  EXPECT_EQ(Hex(e.zep), "61 B4 F0 4B 56 5F 5F 5F 31 2E 30 F1 62 08 56 01 5E 30 0E 08 0F 00 D5 17 7F");
  e = Encode("SIR 8 TDI (AB);\n", Full());
  EXPECT_EQ(Records(e.zep), "5E 28 0E 08 0F D5 17");
  EXPECT_EQ(e.zep[11], 0xF2);
  ConvertOptions h;
  h.header = "x";
  EXPECT_EQ(Hex(Body(Encode("", h).zep)), "20 02 78 00 62 00 56 01 7F");
  h.header = "a\tb";
  EXPECT_EQ(Hex(Body(Encode("", h).zep)), "20 04 61 20 62 00 62 00 56 01 7F");
}

TEST(ZepEncoder, StatementRecords) {
  const struct {
    const char* svf;
    const char* records;
  } cases[] = {
      {"RUNTEST IDLE 100 TCK;", "5E 20 04 01 14 6E"},
      {"RUNTEST 2000 TCK;", "5E 48 04 01 14 F2 07 18 8C 80 02"},
      {"RUNTEST 1.0E-3 SEC;", "5E 20 18 8B 80 02"},
      {"RUNTEST 0.5 SEC;", "5E 20 18 FE 83 02"},           // 500 ms
      {"RUNTEST 1.5 SEC;", "5E 30 04 01 18 E6 8B 02"},     // 1500 ms: the fraction is kept
      {"RUNTEST 999E-6 SEC;", "5E 18 18 F1 07"},           // 999 us stays in microseconds
      {"RUNTEST 1.9E-3 SEC;", "5E 20 18 8C 80 02"},        // 1.9 ms is not cut to 1 ms
      {"RUNTEST IDLE 100 TCK ENDSTATE DRPAUSE;", "5E 30 04 01 14 6E 04 04"},
      {"RUNTEST DRPAUSE MAXIMUM 1 SEC 10 TCK;", "5E 20 04 04 14 14"},
      {"FREQUENCY;\nRUNTEST 65535 TCK;", "5E 10 07 00 5E 30 04 01 14 89 80 04"},
      {"FREQUENCY;\nRUNTEST 65536 TCK;", "5E 10 07 00 5E 40 04 01 14 FF FF 03 14 0B"},
      {"TRST ON;", "5E 10 01 02"},
      {"TRST OFF;", "5E 10 01 03"},
      {"TRST off;", "5E 10 01 03"},
      {"TRST Z;", "5E 10 01 03"},
      {"TRST Absent;", "5E 10 01 03"},
      {"STATE RESET IDLE;", "5E 20 04 00 04 01"},
      {"STATE DRSELECT DRCAPTURE DREXIT1 DRPAUSE;", "5E 10 04 04"},  // the way has no codes
      {"ENDIR IDLE;", "5E 10 05 01"},
      {"ENDDR drpause;", "5E 10 06 04"},
      {"HIR 0;", "5E 10 0C 00"},
      {"HDR 4 TDI (3);", "5E 28 0B 04 0F C0 17"},
      {"SDR 8 TDI (F);", "5E 30 0D 08 0F 00 F0 17"},     // zero-extended on the left
      {"SDR 12 TDI (0FFF);", "5E 38 0D 0C 0F 00 FF F0 17"},  // a leading zero digit is fine
      {"SDR 8 TDI (01) SMASK (FF) TDO (02) MASK (03);", "5E 60 0D 08 0F 00 80 10 00 40 11 00 C0 17"},
      {"SDR 8 MASK (03);", "5E 18 0D 08 17"},              // MASK only with TDO
      {"LOOP 10;\nENDLOOP;", "5E 10 24 0A 5E 08 25"},
      {"FREQUENCY 1E6HZ;", "5E 20 07 C0 84 3D"},
      {"FREQUENCY 1.0E6 Hz ; ! 2E6 HZ", "5E 20 07 C0 84 3D"},
      {"FREQUENCY\n1E6\nHZ\n;", "5E 20 07 C0 84 3D"},
      {"! only a comment\n", ""},
      {"TDI (12) ; SIR 8 TDI (AB);", "5E 30 0E 08 0F 00 D5 17"},
      // Statements continued on the next line, a word ending each line.
      {"STATE RESET\n IDLE;", "5E 20 04 00 04 01"},
      {"SDR 8 TDI (AB) TDO\n(00);", "5E 48 0D 08 0F 00 D5 10 00 00 17"},
      {"RUNTEST 10 TCK\n20 TCK;", "5E 30 04 01 14 14 14 1E"},
  };
  for (const auto& c : cases) {
    auto e = Encode(std::string(c.svf) + "\n");
    EXPECT_EQ(e.result, 1) << c.svf;
    EXPECT_EQ(Records(e.zep), c.records) << c.svf;
  }
}

TEST(ZepEncoder, FrequencyInForceOnlyDecreases) {
  auto e = Encode("FREQUENCY 2E6 HZ;\nFREQUENCY 1E6 HZ;\n");
  EXPECT_EQ(Records(e.zep), "5E 20 07 C0 84 3D 5E 20 07 C0 84 3D");
  // RUNTEST above the TCK limit at 10 MHz: 1000 clocks and the time of all.
  e = Encode("FREQUENCY 10E6 HZ;\nRUNTEST 20000 TCK;\n");
  EXPECT_EQ(Records(e.zep), "5E 28 07 80 AD E2 04 5E 48 04 01 14 F2 07 18 8C 80 02");
}

TEST(ZepEncoder, CommentsAndLineHeaders) {
  ConvertOptions c;
  c.comment = true;
  EXPECT_EQ(Records(Encode("! hi\n", c).zep), "5E 30 21 04 21 20 68 69");
  EXPECT_EQ(Records(Encode("// x\r\n", c).zep), "5E 30 21 04 2F 2F 20 78");
  ConvertOptions s;
  s.skip_line_header = true;
  std::string recs = Records(Encode("SIR 8 TDI (AB);\nRUNTEST 10 TCK;\nTRST ON;\nENDLOOP;\n", s).zep);
  EXPECT_EQ(recs, "0E 08 0F 00 D5 17 04 01 14 14 01 02 25");
}

TEST(ZepEncoder, TdiReuseRule) {
  const struct {
    const char* svf;
    const char* records;
  } cases[] = {
      // Same length, no MASK before: the TDI row is written again.
      {"SDR 8 TDI (AB);\nSDR 8 TDO (00);", "5E 30 0D 08 0F 00 D5 17 5E 48 0D 08 0F 00 D5 10 00 00 17"},
      // After an SDR with MASK the TDI row is gone.
      {"SDR 8 TDI (AB) TDO (00) MASK (FF);\nSDR 8 TDO (00);",
       "5E 60 0D 08 0F 00 D5 10 00 00 11 00 FF 17 5E 30 0D 08 10 00 00 17"},
      // An SIR in between drops the SDR's TDI; the SIR keeps its own.
      {"SDR 8 TDI (AB);\nSIR 4 TDI (1);\nSDR 8 TDO (00);\nSIR 4;",
       "5E 30 0D 08 0F 00 D5 17 5E 30 0E 04 0F 00 80 17 5E 30 0D 08 10 00 00 17 5E 30 0E 04 0F 00 80 17"},
  };
  for (const auto& c : cases) EXPECT_EQ(Records(Encode(std::string(c.svf) + "\n").zep), c.records) << c.svf;
}

TEST(ZepEncoder, LongShiftsAreCutIntoCascadedChunks) {
  std::string hex(25000, '5');
  auto e = Encode("SDR 100000 TDI (" + hex + ");\n", Full());
  ASSERT_EQ(e.result, 1);
  Bytes b = Body(e.zep);
  EXPECT_EQ(Hex(Bytes(b.begin(), b.begin() + 4)), "62 80 F4 03");  // max row cut to the limit
  std::string r = Records(e.zep);
  // 04 04, first chunk of 64000 bits wrapped in SETFLOW/RESETFLOW, last of 36000, 04 ENDDR.
  std::string first = "04 04 22 02 0D 80 F4 03 0F ";
  EXPECT_NE(r.find(first), std::string::npos);
  EXPECT_NE(r.find("17 23 02 0D A0 99 02 0F "), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 8), "17 04 04");
  auto s = Encode("SIR 100000 TDI (" + hex + ");\n", Full());
  std::string rs = Records(s.zep);
  EXPECT_EQ(rs.find("04 04"), std::string::npos) << "no state records around a long SIR";
  EXPECT_NE(rs.find("22 02 0E 80 F4 03"), std::string::npos);
}

TEST(ZepEncoder, RefusedInputAndItsLine) {
  const struct {
    const char* svf;
    int result;
    long line;
  } cases[] = {
      {"STATE IDLE;\n\n\n\n\n\nBOGUS 1;\nSIR 8 TDI (AB);\n", RES_BAD_INPUT, 7},
      {"SIR 8 TDI (AB)\nSDR 8 TDI (CD);\n", RES_BAD_INPUT, 2},  // a missing ";" swallows SDR
      {"SDR 0;\n", RES_FILE_CHECK, 1},
      {"SIR x TDI (1);\n", RES_FILE_CHECK, 1},
      {"SDR 8 TDI (1AB);\n", RES_BAD_INPUT, 1},  // more digits than the field holds
      {"SIR 8 TDI (AB);\nSIR 32;\n", RES_BAD_INPUT, 2},  // kept TDI shorter than the shift
      {"SDR 16 TDI (AB\n", RES_BAD_INPUT, 1},    // value cut off by the end of the file
      {"TRST", RES_BAD_INPUT, 1},
      {"RUNTEST 1E3 TCK;\n", RES_BAD_INPUT, 1},
      {"RUNTEST 10 BOGUS;\n", RES_BAD_INPUT, 1},
      {"RUNTEST -5 TCK;\n", RES_BAD_INPUT, 1},
      {"SDR 8 TDI (AB); / x\n", RES_BAD_INPUT, 1},
      {"ON;\n", RES_BAD_INPUT, 1},
      {"HDR 64001 TDI (0);\n", RES_BAD_INPUT, 1},
      {"RUNTEST 1E30 SEC;\n", RES_BAD_INPUT, 1},             // absurd waits are refused,
      {"RUNTEST 99999999999999 TCK;\n", RES_BAD_INPUT, 1},   // not written as endless records
      {"RUNTEST 18446744073709551615 SEC;\n", RES_BAD_INPUT, 1},
  };
  for (const auto& c : cases) {
    auto e = Encode(c.svf);
    EXPECT_EQ(e.result, c.result) << c.svf;
    EXPECT_EQ(e.line, c.line) << c.svf;
  }
}

TEST(ZepEncoder, ValuesThatWouldBeChangedAreRefusedAtTheirLine) {
  // Each of these used to be written as some other value, or dropped, and
  // the run passed; each fails at its own line now.
  const char* statements[] = {
      "SDR 8 TDI (zz);",
      "SDR 8 TDI (0x12);",
      "SIR 8 TDI (AB) TDO (1G);",
      "SDR 8 TDI (12) SMASK (-1);",
      "ENDIR NOWHERE;",
      "ENDDR bogus;",
      "ENDIR DRSHIFT;",  // no stable state
      "TRST MAYBE;",
      "HDR -1;",
      "HIR x;",
      "FREQUENCY NAN;",
      "FREQUENCY 1E400 HZ;",
      "FREQUENCY -5 HZ;",
      "FREQUENCY 1E11 HZ;",  // more than 32 bits of Hz
      "FREQUENCY 1E6 MHZ;",
      "FREQUENCY HZ;",
      "STATE FOO;",
      "STATE IDLE FOO;",
      "STATE DRSHIFT;",  // a way that ends in no stable state
      "STATE;",
      "RUNTEST 10 TCK ENDSTATE FOO;",
      "LOOP -1;",
      "SIR 8 TDI (AB) FOO;",
      "SDR 8x TDI (AB);",
  };
  for (const char* st : statements) {
    auto e = Encode(std::string("STATE IDLE;\n") + st + "\nSTATE RESET;\n");
    EXPECT_LT(e.result, 0) << st;
    EXPECT_EQ(e.result, std::string(st).rfind("SDR 8x", 0) == 0 ? RES_FILE_CHECK : RES_BAD_INPUT) << st;
    EXPECT_EQ(e.line, 2) << st;
  }
  // A last statement cut off without its ";", with and without a line end.
  const char* cut[] = {"SIR 8 TDI (AB)",   "SDR 8 TDI (AB) TDO (00)", "STATE RESET", "RUNTEST 10 TCK",
                       "RUNTEST 10 TCK ENDSTATE", "TRST OFF", "ENDIR IDLE", "ENDDR DRPAUSE",
                       "FREQUENCY 1E6 HZ", "FREQUENCY", "LOOP 2", "ENDLOOP", "HIR 0", "TDR 8 TDI (00)", "TDI"};
  for (const char* st : cut) {
    for (const char* end : {"", "\n", "\n\n! comment\n"}) {
      auto e = Encode(std::string("STATE IDLE;\n") + st + end);
      EXPECT_EQ(e.result, RES_BAD_INPUT) << st << "|" << end;
      EXPECT_EQ(e.line, 2) << st << "|" << end;
    }
  }
}

TEST(ZepEncoder, LongLinesKeepTheirWordsAndLineNumbers) {
  // Lines far longer than a read piece: no keyword, number or comment is
  // cut, and the line counter names lines of the file.
  const std::string zeros(4076, '0'), ones(4076, 'F');
  const std::string sdr = "SDR 16304 TDI (" + zeros + ") TDO (" + ones + ") MASK (" + ones + ") ;\n";
  auto e = Encode("STATE RESET;\n" + sdr + sdr + "RUNTEST 10 TCK;\n");
  EXPECT_EQ(e.result, 1);
  e = Encode("STATE RESET;\n" + sdr + sdr + "\nBOGUS;\n");
  EXPECT_EQ(e.result, RES_BAD_INPUT);
  EXPECT_EQ(e.line, 5);
  for (size_t pad : {4080u, 4087u, 4090u, 4093u, 8182u}) {
    // Keywords and the comment mark before, across and after a piece end.
    const std::string lead = "STATE" + std::string(pad, ' ');
    e = Encode(lead + "RESET;\n" + std::string(pad, ' ') + "SIR 8 TDI (AB);\nBOGUS;\n");
    EXPECT_EQ(e.result, RES_BAD_INPUT) << pad;
    EXPECT_EQ(e.line, 3) << pad;
    e = Encode(lead + "IDLE;" + std::string(pad - 3, ' ') + "SIR 8 TDI (AB);\n");
    EXPECT_EQ(e.result, 1) << pad;
    EXPECT_EQ(Records(e.zep), "5E 10 04 01 5E 30 0E 08 0F 00 D5 17") << pad;
    const std::string comment = "! " + std::string(pad, 'x') + " SIR 8 TDI (AB);";
    e = Encode("STATE IDLE; " + comment + "\n");
    EXPECT_EQ(e.result, 1) << pad;
    EXPECT_EQ(Records(e.zep), "5E 10 04 01") << pad;
    ConvertOptions c;
    c.comment = true;
    e = Encode("STATE IDLE; " + comment + "\r\nSTATE RESET;\n", c);
    EXPECT_EQ(e.result, 1) << pad;
    std::string r = Records(e.zep);
    EXPECT_NE(r.find(Hex(zep_test::ToBytes(" SIR 8 TDI (AB);"))), std::string::npos) << pad;
    EXPECT_EQ(r.substr(r.size() - 11), "5E 10 04 00") << pad;
  }
}

TEST(ZepEncoder, FailedOutputWriteFailsTheRun) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "in.svf", "SIR 8 TDI (AB);\n");
  qn_test::WriteFile(dir / "ro.zep", "");
  FILE* in = std::fopen((dir / "in.svf").c_str(), "rb");
  int fd = ::open((dir / "ro.zep").c_str(), O_RDONLY);
  long line = 0;
  EXPECT_LT(encode_svf(in, fd, ConvertOptions{}, &line), 0);
  std::fclose(in);
  ::close(fd);
}

TEST(ZepEncoder, WaitsAreNeverShortened) {
  EXPECT_EQ(seconds_to_us(1.0e-3), 1000u);
  EXPECT_EQ(seconds_to_us(1.5), 1500000u);
  EXPECT_EQ(seconds_to_us(2.3e-3), 2300u);
  EXPECT_EQ(seconds_to_us(1.0000004e-3), 1001u);
  // Waits of 32758 ms and more: the marked record stays within 16 bits.
  auto e = Encode("RUNTEST 32.76 SEC;\n");
  EXPECT_EQ(Records(e.zep), "5E 50 04 01 18 FF FF 03 18 8A 80 02");
  // Large counts keep 64-bit products.
  e = Encode("RUNTEST 5000 SEC;\n");
  EXPECT_EQ(e.result, 1);
  EXPECT_GT(Body(e.zep).size(), 4 * (5000000 / 32767));
}
