// The svf2zep program: command line, messages, exit statuses and files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "test_support.h"

namespace fs = std::filesystem;
using qn_test::ReadFile;
using qn_test::RunProgram;
using qn_test::StageBin;
using qn_test::TempDir;
using qn_test::WriteFile;

namespace {

// The exit statuses the usage text documents.
constexpr int kFailed = 1;      // a conversion that failed
constexpr int kUsageError = 2;  // an unknown, misplaced or incomplete option

qn_test::RunResult RunZ(const TempDir& dir, const std::vector<std::string>& args) {
  qn_test::RunOptions o;
  o.cwd = dir.path();
  return RunProgram(StageBin("svf2zep"), args, o);
}

bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

const char* kBanner =
    "============================================================\n"
    "      Svf2Zep Version 6.4.0.38014 \n"
    "============================================================\n";

}  // namespace

// A call without arguments prints the usage but counts as a usage error, status 2, while asking
// for help in one of the four spellings below gives 0.
TEST(Svf2ZepProgram, NoArgumentPrintsUsage) {
  TempDir dir;
  auto r = RunZ(dir, {});
  EXPECT_EQ(r.exit_code, kUsageError);
  EXPECT_EQ(r.out.substr(0, std::strlen(kBanner)), kBanner);
  EXPECT_TRUE(Has(r.out, "Usage: svf2zep [ -help |\n"));
  // The reverse direction, the exit statuses and Linux paths.
  for (const char* line :
       {"                 -r -zepfile <zep file path> [ -svffile <svf file path> ]\n",
        "    -r:         Converts the other way: reads the ZEP file of -zepfile and writes the SVF file\n",
        "Exit status:            \n", "    0:          The output file was written, or the usage was displayed.\n",
        "    1:          The conversion failed: an input that cannot be read or converted, an output\n",
        "    2:          A usage error: an unknown, misplaced or incomplete option.\n",
        "    svf2zep -svffile /home/user/file.svf -zepfile /home/user/file.zep -comment -header \"test\"\n",
        "    svf2zep -r -zepfile /home/user/file.zep -svffile /home/user/file.svf\n\n"})
    EXPECT_TRUE(Has(r.out, line)) << line;
  EXPECT_FALSE(Has(r.out, "c:\\")) << r.out;
  for (const char* help : {"-HELP", "-help", "-h", "--help"}) {
    auto h = RunZ(dir, {help});
    EXPECT_EQ(h.exit_code, 0) << help;
    EXPECT_TRUE(Has(h.out, "Descriptions:           \n")) << help;
  }
}

TEST(Svf2ZepProgram, EmptySvfGivesTheMinimalFile) {
  TempDir dir;
  WriteFile(dir / "e.svf", "");
  auto r = RunZ(dir, {"-svffile", "e.svf"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Svf2Zep Version 6.4.0.38014"));
  EXPECT_TRUE(Has(r.out, "Begin generating the compressed ZEP file \n(e.zep)......\n"));
  EXPECT_TRUE(Has(r.out, "\n+=======+\n| PASS! |\n+=======+\n\n"));
  // The literal holds a zero byte, at which a plain C string would end, so its length is given: 3
  // bytes of prefix and CRC (E4BF, high byte first), 8 of version string and 6 after it make 17.
  EXPECT_EQ(ReadFile(dir / "e.zep"), std::string("\x61\xE4\xBF" "KV___1.0" "\xF1\x62\x00\x56\x01\x7F", 17));
}

// Options match in either case, while file names keep theirs: -SVFFILE works, yet the output is
// Out.ZEP and not out.zep.
TEST(Svf2ZepProgram, UpperCaseOptionsKeepPathCase) {
  TempDir dir;
  WriteFile(dir / "Design.SVF", "SIR 8 TDI (AB);\n");
  auto r = RunZ(dir, {"-SVFFILE", "Design.SVF", "-ZF", "Out.ZEP", "-FULL"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Begin generating the full ZEP file \n(Out.ZEP)......\n"));
  EXPECT_TRUE(fs::exists(dir / "Out.ZEP"));
  // Reverse with default name: Out.svf beside the ZEP file, upper-case digits.
  r = RunZ(dir, {"-R", "-zepfile", "Out.ZEP", "-U"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Begin generating the SVF file \n(Out.svf)......\n"));
  EXPECT_EQ(ReadFile(dir / "Out.svf"), "SIR 8 TDI (AB) ;\n");
  // No temporary files are left behind.
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);
}

TEST(Svf2ZepProgram, OptionErrors) {
  TempDir dir;
  WriteFile(dir / "a.svf", "");
  // Each entry must be refused with status 2 and its message. Arguments are echoed in lower case,
  // so 1X5K shows as 1x5k. A size of zero is refused with or without the d suffix. The option -c,
  // which starts codec mode in CodecModeExamples, is refused after -sf.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-svffile"}, "Error: missing input SVF file name.\n\n"},
      {{"-sf", "a.svf", "-zf"}, "Error: missing output ZEP file name.\n\n"},
      {{"-sf", "a.svf", "-header"}, "Error: missing header string.\n\n"},
      {{"-sf", "a.svf", "-clock"}, "Error: missing frequency input.\n\n"},
      {{"-sf", "a.svf", "-clock", "10"}, "Error: 10 is an unrecognized frequency.\n\n"},
      {{"-sf", "a.svf", "-clock", "1X5K"}, "Error: 1x5k is an invalid frequency setting.\n\n"},
      {{"-sf", "a.svf", "-max_tck"}, "Error: missing max_tck input.\n\n"},
      {{"-sf", "a.svf", "-max_tck", "0"}, "Error: max_tck must be greater than 0.\n\n"},
      {{"-sf", "a.svf", "-max_size"}, "Error: missing maximum buffer size input.\n\n"},
      {{"-sf", "a.svf", "-max_size", "0"}, "Error: max_size must be greater than 0.\n\n"},
      {{"-sf", "a.svf", "-max_size", "0d"}, "Error: max_size must be greater than 0.\n\n"},
      {{"-sf", "a.svf", "-max_size", "3"}, "Error: max_size must be equal to 1,2,4,8,16,32,64,128 or 256.\n\n"},
      {{"-sf", "a.svf", "-c"}, "Error: -c is an unrecognized or misplaced argument.\n\nUsage: svf2zep"},
      {{"-sf", "a.svf", "-Bogus"}, "Error: -bogus is an unrecognized or misplaced argument.\n\n"},
  };
  for (const auto& c : cases) {
    auto r = RunZ(dir, c.args);
    EXPECT_EQ(r.exit_code, kUsageError) << c.message;
    EXPECT_TRUE(Has(r.out, c.message)) << r.out;
  }
  // A plain size counts in units of 1000 bits, while a d suffix takes the number as bits: 8 gives
  // 8000, 100d gives 100. The same runs show that a clock of 10m and a max_tck of no are accepted.
  for (auto [arg, limit] : {std::pair{"8", "8000"}, {"100d", "100"}, {"256", "256000"}}) {
    auto r = RunZ(dir, {"-sf", "a.svf", "-max_size", arg, "-clock", "10m", "-max_tck", "no"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Has(r.out, std::string("Max buffer size: ") + limit + "\n")) << r.out;
  }
}

TEST(Svf2ZepProgram, FailedStatementLeavesNoZep) {
  TempDir dir;
  WriteFile(dir / "bad.svf", "STATE IDLE;\nSIR 8 TDI (AB);\n\n\n\n\nBOGUS 12;\nSIR 8 TDI (AB);\n");
  auto r = RunZ(dir, {"-svffile", "bad.svf"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_TRUE(Has(r.out, "Failed at SVF line 7 in generating the ZEP file......\n\n+-------+\n| FAIL! |\n+-------+\n\n"));
  for (auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "bad.svf");
  // Values the ZEP file could only hold changed, and a last statement cut
  // off without its ";", fail the same way.
  for (const char* text : {"STATE IDLE;\nSDR 8 TDI (zz);\n", "STATE IDLE;\nFREQUENCY 1E400 HZ;\nSTATE IDLE;\n",
                           "STATE IDLE;\nSIR 8 TDI (AB)"}) {
    WriteFile(dir / "bad.svf", text);
    r = RunZ(dir, {"-svffile", "bad.svf"});
    EXPECT_EQ(r.exit_code, kFailed) << text;
    EXPECT_TRUE(Has(r.out, "Failed at SVF line 2 in generating the ZEP file......\n\n+-------+\n| FAIL! |\n")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "bad.zep")) << text;
  }
}

TEST(Svf2ZepProgram, LongLinesConvertAndFailuresNameTheirLine) {
  // A shift line of about 12,000 characters converts both ways, and a
  // failure after it names the line of the file.
  TempDir dir;
  // 4076 hex digits of 4 bits each are the 16304 bits of the SDR statement. The line is far longer
  // than the 4095-character pieces of LineReader, so it cannot arrive in one piece.
  const std::string zeros(4076, '0'), ones(4076, 'F');
  const std::string head = "STATE RESET;\nSIR 8 TDI (AB);\nSDR 16304 TDI (" + zeros + ") TDO (" + ones + ") MASK (" +
                           ones + ") ;\nRUNTEST 10 TCK;\n";
  WriteFile(dir / "long.svf", head + "SIR 8 TDI (AB);\nSTATE IDLE;\n");
  auto r = RunZ(dir, {"-svffile", "long.svf"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  r = RunZ(dir, {"-r", "-zf", "long.zep", "-sf", "back.svf"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  WriteFile(dir / "bad.svf", head + "BOGUS;\nSTATE IDLE;\n");
  r = RunZ(dir, {"-svffile", "bad.svf"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_TRUE(Has(r.out, "Failed at SVF line 5 in generating the ZEP file......\n")) << r.out;
}

TEST(Svf2ZepProgram, FileChecks) {
  TempDir dir;
  WriteFile(dir / "x.zep", "SIR 8 TDI (AB);\n");
  WriteFile(dir / "y.svf", "keep me");
  // Outputs that name the input are refused and the input stays.
  auto r = RunZ(dir, {"-svffile", "x.zep"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_EQ(ReadFile(dir / "x.zep"), "SIR 8 TDI (AB);\n");
  r = RunZ(dir, {"-r", "-zf", "y.svf"});
  EXPECT_EQ(r.exit_code, kFailed);
  // This is the same file under another spelling; comparing the two strings alone would miss it.
  r = RunZ(dir, {"-r", "-zf", "y.svf", "-sf", "./y.svf"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_EQ(ReadFile(dir / "y.svf"), "keep me");
  r = RunZ(dir, {"-svffile", "missing.svf"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_TRUE(Has(r.out, "Error: unable to read to input file missing.svf\n\n"));
  r = RunZ(dir, {"-svffile", "x.zep", "-zf", "nodir/o.zep"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_TRUE(Has(r.out, "Error: unable to write to output file nodir/o.zep\n\n"));
}

TEST(Svf2ZepProgram, FailedConversionKeepsTheOldOutput) {
  // An output file from an earlier run stays as it was when the new
  // conversion fails, in both directions, and no temporary file is left.
  TempDir dir;
  WriteFile(dir / "bad.svf", "SIR 8 TDI (AB);\nBOGUS;\n");
  WriteFile(dir / "bad.zep", "earlier zep");
  // The first statement is valid, so the failure comes after the conversion has begun. Truncating
  // bad.zep at the start would already have lost its earlier content.
  auto r = RunZ(dir, {"-svffile", "bad.svf"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_TRUE(Has(r.out, "Failed at SVF line 2 in generating the ZEP file......\n")) << r.out;
  EXPECT_EQ(ReadFile(dir / "bad.zep"), "earlier zep");

  WriteFile(dir / "junk.zep", "not a zep file");
  WriteFile(dir / "junk.svf", "earlier svf");
  r = RunZ(dir, {"-r", "-zf", "junk.zep"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "| FAIL! |"));
  EXPECT_EQ(ReadFile(dir / "junk.svf"), "earlier svf");
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 4u);

  // A successful run replaces it.
  WriteFile(dir / "good.svf", "SIR 8 TDI (AB);\n");
  WriteFile(dir / "good.zep", "earlier zep");
  ASSERT_EQ(RunZ(dir, {"-svffile", "good.svf"}).exit_code, 0);
  // Offset 3 skips the prefix byte and the two CRC bytes, so the check does not depend on the CRC
  // value.
  EXPECT_EQ(ReadFile(dir / "good.zep").substr(3, 8), "KV___1.0");

  // An output that is a folder fails the check and stays.
  fs::create_directory(dir / "sub.zep");
  r = RunZ(dir, {"-svffile", "good.svf", "-zf", "sub.zep"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_TRUE(Has(r.out, "Error: unable to write to output file sub.zep\n\n"));
  EXPECT_TRUE(fs::is_directory(dir / "sub.zep"));
}

TEST(Svf2ZepProgram, DebugTraceBothWays) {
  TempDir dir;
  WriteFile(dir / "t.svf", "SIR 8 TDI (AB);\nSDR 64 TDI (0000000000000001);\nRUNTEST 10 TCK;\n");
  // A max_size of 32d limits a row to 32 bits, so the 64-bit TDI value is stored in rows of 4
  // bytes, which gives the reverse run below something to merge.
  auto r = RunZ(dir, {"-sf", "t.svf", "-d", "-max_size", "32d"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Opcode: 0x0E\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "TDI bits: 64.\n"));
  EXPECT_TRUE(Has(r.out, "Number of bytes:    4"));
  // OutCache::trace prints hex pairs with nothing between them, so the bytes run together. 0E is
  // the opcode checked above, and D5 is AB with its bits in reverse order (10101011 becomes
  // 11010101).
  EXPECT_TRUE(Has(r.out, "0E080F00D517"));
  r = RunZ(dir, {"-r", "-zf", "t.zep", "-sf", "back.svf", "-debug", "-max_size", "32d"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Command: SIR\n"));
  EXPECT_TRUE(Has(r.out, "Merging cascading tdi data(4 bytes)..."));
  EXPECT_TRUE(Has(r.out, "(0000000000000001)"));
  // The rows come back as one 64-bit statement. The text differs from t.svf in form: digits are
  // lower case without the upper-case option, and a space precedes each semicolon.
  EXPECT_EQ(ReadFile(dir / "back.svf"), "SIR 8 TDI (ab) ;\nSDR 64 TDI (0000000000000001) ;\nRUNTEST 10 TCK ;\n");
}

TEST(Svf2ZepProgram, UnreadableInputFails) {
  TempDir dir;
  // On Linux a folder can be opened for reading, but reads from it fail. That must not be taken
  // for the end of an empty input, which would convert and pass as in EmptySvfGivesTheMinimalFile.
  fs::create_directory(dir / "d.svf");
  auto r = RunZ(dir, {"-svffile", "d.svf", "-zf", "d.zep"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_FALSE(Has(r.out, "PASS"));
  EXPECT_FALSE(fs::exists(dir / "d.zep"));
}

TEST(Svf2ZepProgram, CorruptZepFailsAndLeavesNoSvf) {
  TempDir dir;
  WriteFile(dir / "a.svf", "SIR 8 TDI (AB);\n");
  ASSERT_EQ(RunZ(dir, {"-sf", "a.svf"}).exit_code, 0);
  std::string z = ReadFile(dir / "a.zep");
  // Flips one bit near the end of the body and leaves the stored CRC as it was, so the two no
  // longer agree.
  z[z.size() - 3] ^= 0x40;
  WriteFile(dir / "b.zep", z);
  auto r = RunZ(dir, {"-r", "-zf", "b.zep"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_TRUE(Has(r.out, "| FAIL! |"));
  EXPECT_FALSE(fs::exists(dir / "b.svf"));
}

TEST(Svf2ZepProgram, OutputWriteFailureFailsTheRun) {
  // A file-size limit makes the writes fail part-way.
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit not available";
  TempDir dir;
  WriteFile(dir / "big.svf", "SDR 64000 TDI (" + std::string(16000, '7') + ");\n");
  qn_test::RunOptions o;
  o.cwd = dir.path();
  // The 16000 digits are 8000 bytes of data, above the limit of 4096; -full is given because
  // repeated digits could otherwise compress to less than that. main() ignores SIGXFSZ, so the
  // write returns an error and the program can exit with status 1 instead of being ended by the
  // signal.
  auto r = RunProgram("/usr/bin/prlimit", {"--fsize=4096", StageBin("svf2zep").string(), "-sf", "big.svf", "-full"}, o);
  EXPECT_EQ(r.exit_code, kFailed) << r.out;
  EXPECT_FALSE(Has(r.out, "PASS"));
  for (auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "big.svf");

  // The same in the reverse direction: the SVF text of a ZEP file that
  // decodes to more than the limit fails and leaves no SVF file.
  WriteFile(dir / "rnd.svf", "SDR 64000 TDI (" + std::string(16000, 'a') + ") TDO (" + std::string(16000, '5') + ");\n");
  // This run has no limit on it, so the ZEP file is complete. Its SVF text holds 32000 hex digits,
  // far above 4096.
  ASSERT_EQ(RunZ(dir, {"-sf", "rnd.svf", "-zf", "rnd.zep"}).exit_code, 0);
  // The reverse run writes to rnd.svf by default, so the source must go first, or the check at the
  // end would find it.
  fs::remove(dir / "rnd.svf");
  r = RunProgram("/usr/bin/prlimit", {"--fsize=4096", StageBin("svf2zep").string(), "-r", "-zf", "rnd.zep"}, o);
  EXPECT_EQ(r.exit_code, kFailed) << r.out;
  EXPECT_TRUE(Has(r.out, "| FAIL! |")) << r.out;
  // rfind with position 0 tests whether the name begins with rnd.svf, so a temporary file named by
  // adding a suffix to it is caught as well. The files big.svf and rnd.zep may stay.
  for (auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("rnd.svf", 0), 0u) << e.path();
}

TEST(Svf2ZepProgram, CodecModeExamples) {
  TempDir dir;
  WriteFile(dir / "a.in", std::string("\x00\x00\x00\x00\x00\x07\x00\x00", 8));
  auto r = RunZ(dir, {"-codec", "bytes", "-infile", "a.in"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Begin generating the CODEC file \n(a.out)......\n"));
  EXPECT_EQ(ReadFile(dir / "a.out"), std::string("\x08\x00\x00\x04\x07\x00\x02", 7));
  WriteFile(dir / "h.in", std::string("\x00\x00\x07\x00\x00\x00\x09\x09", 8));
  // With -func and no output name, the file gets the extension out2 instead of out.
  ASSERT_EQ(RunZ(dir, {"-C", "HUFFMAN", "-IF", "h.in", "-func"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "h.out2"), std::string("\x08\x00\x20\xE2\x13\x09", 6));
  // Number test: leading zero bytes come back only in the buffer form.
  WriteFile(dir / "n.in", std::string("\x00\x05", 2));
  ASSERT_EQ(RunZ(dir, {"-codec", "number", "-infile", "n.in", "-outfile", "n.z"}).exit_code, 0);
  // The input length, 2, comes first, then the input read as one number with its high byte first,
  // here 5.
  EXPECT_EQ(ReadFile(dir / "n.z"), std::string("\x02\x05", 2));
  ASSERT_EQ(RunZ(dir, {"-codec", "number", "-infile", "n.z", "-outfile", "n.b", "-decompress"}).exit_code, 0);
  // The buffer form gives the number low byte first and filled up to the stored length of 2; the
  // -func form below gives just the 05.
  EXPECT_EQ(ReadFile(dir / "n.b"), std::string("\x05\x00", 2));
  ASSERT_EQ(RunZ(dir, {"-codec", "number", "-infile", "n.z", "-outfile", "n.f", "-decompress", "-func"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "n.f"), std::string("\x05", 1));
  // An input path without "." gets the extension appended; dots in folder
  // names do not count.
  fs::create_directory(dir / "d.x");
  WriteFile(dir / "d.x" / "plain", std::string("\x01\x02", 2));
  ASSERT_EQ(RunZ(dir, {"-codec", "number", "-infile", "d.x/plain"}).exit_code, 0);
  // The name must not be cut at the dot in d.x, which would give d.out. The input bytes 01 02 are
  // the number 258: its low 7 bits are 2, stored as 82 with the continuation bit set, followed by
  // 258 >> 7 = 2.
  EXPECT_EQ(ReadFile(dir / "d.x" / "plain.out"), std::string("\x02\x82\x02", 3));
}

TEST(Svf2ZepProgram, CodecModeFailures) {
  TempDir dir;
  WriteFile(dir / "r.in", "abcdefgh");
  auto r = RunZ(dir, {"-codec", "bytes", "-infile", "r.in"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_TRUE(Has(r.out, "Failed to compress file r.in......\n\n+-------+\n| FAIL! |\n+-------+\n\n"));
  EXPECT_FALSE(fs::exists(dir / "r.out"));
  r = RunZ(dir, {"-codec", "bytes"});
  EXPECT_EQ(r.exit_code, kUsageError);
  EXPECT_TRUE(Has(r.out, "Usage: svf2zep [ -help |"));
  r = RunZ(dir, {"-codec", "bytes", "-infile"});
  EXPECT_EQ(r.exit_code, kUsageError);
  EXPECT_TRUE(Has(r.out, "Error: missing input SVF file name.\n\n"));
  r = RunZ(dir, {"-codec", "zip", "-infile", "r.in"});
  // An unknown codec name shows the codec usage with status 0, unlike the missing or unknown
  // options in this test, which give 2.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Usage: svf2zep -codec [number|bytes|nibble|huffman|lzw]\n"));
  r = RunZ(dir, {"-codec", "bytes", "-infile", "r.in", "-x"});
  EXPECT_EQ(r.exit_code, kUsageError);
  r = RunZ(dir, {"-codec", "bytes", "-infile", "r.in", "-outfile", "./r.in"});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_EQ(ReadFile(dir / "r.in"), "abcdefgh");
}

TEST(Svf2ZepProgram, CodecModeRoundTrips) {
  TempDir dir;
  std::string data;
  // In each stretch of 97 bytes the first 60 are zero and the rest vary, so the data has both long
  // runs and changing bytes; i = 60 gives 420 & 0xFF = 164.
  for (int i = 0; i < 2048; ++i) data.push_back(static_cast<char>(i % 97 < 60 ? 0 : (i * 7) & 0xFF));
  const char* codecs[] = {"bytes", "huffman", "lzw"};
  for (size_t n : {511u, 1024u, 2048u}) {
    WriteFile(dir / "in.bin", data.substr(0, n));
    for (const char* c : codecs) {
      for (bool func : {false, true}) {
        std::vector<std::string> a = {"-codec", c, "-infile", "in.bin", "-outfile", "c.bin"};
        if (func) a.push_back("-func");
        ASSERT_EQ(RunZ(dir, a).exit_code, 0) << c;
        a = {"-codec", c, "-infile", "c.bin", "-outfile", "d.bin", "-decompress"};
        if (func) a.push_back("-func");
        ASSERT_EQ(RunZ(dir, a).exit_code, 0) << c << " n=" << n;
        EXPECT_EQ(ReadFile(dir / "d.bin"), data.substr(0, n)) << c << " func " << func << " n=" << n;
      }
    }
  }
  // The nibble codec needs a repetition.
  std::string rep;
  for (int i = 0; i < 600; ++i) rep += "\x12\x34\x56";
  WriteFile(dir / "rep.bin", rep);
  for (bool func : {false, true}) {
    std::vector<std::string> a = {"-codec", "nibble", "-infile", "rep.bin", "-outfile", "c.bin"};
    if (func) a.push_back("-func");
    ASSERT_EQ(RunZ(dir, a).exit_code, 0);
    a = {"-codec", "nibble", "-infile", "c.bin", "-outfile", "d.bin", "-decompress"};
    if (func) a.push_back("-func");
    ASSERT_EQ(RunZ(dir, a).exit_code, 0);
    EXPECT_EQ(ReadFile(dir / "d.bin"), rep);
  }
  // Codec 3 on a row of 256 different bytes: the payload (1 + 1 + 255 * 9
  // bits = 288 bytes) is longer than the input plus ten; both forms must
  // write it whole and read it back.
  std::string distinct;
  // 167 is odd, so i * 167 + 13 modulo 256 takes each byte value exactly once: 13, 180, 91 and so
  // on.
  for (int i = 0; i < 256; ++i) distinct.push_back(static_cast<char>((i * 167 + 13) & 0xFF));
  WriteFile(dir / "dist.bin", distinct);
  for (bool func : {false, true}) {
    std::vector<std::string> a = {"-codec", "huffman", "-infile", "dist.bin", "-outfile", "c.bin"};
    if (func) a.push_back("-func");
    ASSERT_EQ(RunZ(dir, a).exit_code, 0) << func;
    // 8 + 1 + 255 * 9 = 2304 bits are the 288 payload bytes. The 2 in front is for the length 256,
    // which takes two bytes at 7 bits per byte. The total of 290 exceeds the input plus ten, 266,
    // so a buffer of that size could not hold it.
    EXPECT_EQ(ReadFile(dir / "c.bin").size(), 2u + 288u) << func;
    a = {"-codec", "huffman", "-infile", "c.bin", "-outfile", "d.bin", "-decompress"};
    if (func) a.push_back("-func");
    ASSERT_EQ(RunZ(dir, a).exit_code, 0) << func;
    EXPECT_EQ(ReadFile(dir / "d.bin"), distinct) << func;
  }
}
