// Intel HEX record lines and the binary <-> Intel HEX conversions, checked
// against srec_cat.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "config/packet/intel_hex.h"
#include "bits/tests/message_capture.h"
#include "test_crypto_util.h"
#include "test_support.h"

using namespace crypto_test;
namespace fs = std::filesystem;

namespace {

TEST(IntelHexRecord, ParsesFieldsAndChecksLines) {
  IntelHexRecord rec(":0300300002337A1E");
  EXPECT_EQ(rec.GetByteCount(), 3);
  EXPECT_EQ(rec.GetAddress(), 0x0030);
  EXPECT_EQ(rec.GetRecordType(), 0);
  EXPECT_EQ(rec.GetData(), (std::vector<uint8_t>{0x02, 0x33, 0x7A}));
  EXPECT_EQ(rec.GetChecksum(), 0x1E);

  IntelHexRecord eof(":00000001FF");
  EXPECT_EQ(eof.GetRecordType(), 1);
  EXPECT_TRUE(eof.GetData().empty());

  const std::pair<const char*, const char*> refused[] = {
      {":0300300002337A1F", "CRC check error"},
      {":00000000AB00", "Intel HEX line longer than its byte count"},  // no bytes, yet data
      {":0100000041BE00", "Intel HEX line longer than its byte count"},
      {"#0300300002337A1E", "Not start with :"},
      {"", "Not start with :"},
  };
  for (auto [line, text] : refused) {
    try {
      IntelHexRecord r(line);
      ADD_FAILURE() << "accepted " << line;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), text) << line;
    }
  }
  // Lines shorter than their fields raise an error the caller can catch; the
  // last one lacks its checksum, and its last data byte would balance the sum.
  for (const char* line : {":03", ":0300300002", ":02000000FC01"})
    EXPECT_THROW(IntelHexRecord r(line), std::exception) << line;
}

class IntelHexFiles : public ::testing::Test {
 protected:
  qn_test::TempDir tmp;
  qn_test::MessageCapture cap;
  std::string P(const std::string& name) { return (tmp / name).string(); }

  // srec_cat converts an Intel HEX file back to binary, less `offset`.
  std::string SrecToBinary(const std::string& hex, uint32_t offset) {
    std::vector<std::string> args = {hex, "-Intel"};
    if (offset != 0) {
      args.push_back("-offset");
      args.push_back("-" + std::to_string(offset));
    }
    args.insert(args.end(), {"-o", P("srec_back.bin"), "-Binary"});
    qn_test::RunResult r = qn_test::RunProgram("/usr/bin/srec_cat", args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return qn_test::ReadFile(P("srec_back.bin"));
  }
};

TEST_F(IntelHexFiles, EmptyInputGivesAddressAndEndRecordsOnly) {
  qn_test::WriteFile(P("e.bin"), "");
  cfg::FileFmtConversion s;
  ASSERT_TRUE(WriteIntelHex(s, P("e.bin"), P("e.hex"), 0));
  EXPECT_EQ(qn_test::ReadFile(P("e.hex")), ":020000040000FA\r\n:00000001FF\r\n");
}

TEST_F(IntelHexFiles, SegmentRecordsAtSixtyFourKibAndSrecRoundTrip) {
  std::vector<uint8_t> data = RandomBytes(65536 + 16, 5);
  qn_test::WriteFile(P("d.bin"), AsString(data));
  cfg::FileFmtConversion s;
  ASSERT_TRUE(WriteIntelHex(s, P("d.bin"), P("d.hex"), 0));
  std::string text = qn_test::ReadFile(P("d.hex"));
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find("\r\n", pos);
    ASSERT_NE(e, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text.substr(pos, e - pos));
    pos = e + 2;
  }
  ASSERT_EQ(lines.size(), 1 + 4096 + 1 + 1 + 1u);
  EXPECT_EQ(lines[0], ":020000040000FA");
  EXPECT_EQ(lines[1].substr(0, 9), ":10000000");
  EXPECT_EQ(lines[4096].substr(0, 9), ":10FFF000");
  EXPECT_EQ(lines[4097], ":020000040001F9");
  EXPECT_EQ(lines[4098].substr(0, 9), ":10000000");
  EXPECT_EQ(lines[4099], ":00000001FF");
  for (const auto& l : lines) EXPECT_EQ(l.find_first_of("abcdef"), std::string::npos) << l;
  EXPECT_EQ(ToHex(SrecToBinary(P("d.hex"), 0)), ToHex(data));

  // And back through the reader.
  cfg::FileFmtConversion r;
  ASSERT_TRUE(ReadIntelHex(r, P("d.hex"), P("back.bin")));
  EXPECT_EQ(ToHex(qn_test::ReadFile(P("back.bin"))), ToHex(data));
  EXPECT_EQ(r.start_address, 0u);
  EXPECT_EQ(r.current_address, data.size());
}

TEST_F(IntelHexFiles, StartAddressInUpperAndLowerHalves) {
  std::vector<uint8_t> data = RandomBytes(100, 6);
  qn_test::WriteFile(P("d.bin"), AsString(data));
  cfg::FileFmtConversion s;
  ASSERT_TRUE(WriteIntelHex(s, P("d.bin"), P("a.hex"), 0x12340000));
  std::string text = qn_test::ReadFile(P("a.hex"));
  EXPECT_EQ(text.substr(0, 26), ":020000041234B4\r\n:10000000");
  EXPECT_EQ(ToHex(SrecToBinary(P("a.hex"), 0x12340000)), ToHex(data));

  // A start 8 bytes below a 64 KiB boundary: the first record stops at the
  // boundary, the next segment record follows, and the data is intact.
  ASSERT_TRUE(WriteIntelHex(s, P("d.bin"), P("b.hex"), 0x1234FFF8));
  text = qn_test::ReadFile(P("b.hex"));
  EXPECT_NE(text.find(":08FFF800"), std::string::npos);
  EXPECT_NE(text.find(":020000041235B3\r\n:10000000"), std::string::npos);
  EXPECT_EQ(ToHex(SrecToBinary(P("b.hex"), 0x1234FFF8)), ToHex(data));
}

TEST_F(IntelHexFiles, ReaderStartsAtFirstDataAndFillsGaps) {
  // Records: 16 bytes at 0x0100 and 4 bytes at 0x0200.
  std::string text =
      ":020000040000FA\n"
      ":10010000000102030405060708090a0b0c0d0e0f77\n"
      ":04020000DEADBEEFC2\n"
      ":00000001FF\n"
      "this line after the end record is never read\n";
  qn_test::WriteFile(P("g.hex"), text);
  cfg::FileFmtConversion s;
  ASSERT_TRUE(ReadIntelHex(s, P("g.hex"), P("g.bin"))) << cap.text();
  std::string expect;
  for (int i = 0; i < 16; ++i) expect.push_back(static_cast<char>(i));
  expect += std::string(0x100 - 16, '\xFF');
  expect += "\xDE\xAD\xBE\xEF";
  EXPECT_EQ(ToHex(qn_test::ReadFile(P("g.bin"))), ToHex(expect));
  EXPECT_EQ(s.start_address, 0x0100u);
  EXPECT_EQ(s.current_address, 0x0204u);
  EXPECT_TRUE(cap.lines().empty()) << cap.text();

  // The same file with CR LF ends and a linear base: same image, start moved.
  qn_test::WriteFile(P("h.hex"),
                     ":020000040800F2\r\n:10010000000102030405060708090A0B0C0D0E0F77\r\n:00000001FF\r\n");
  cfg::FileFmtConversion t;
  ASSERT_TRUE(ReadIntelHex(t, P("h.hex"), P("h.bin")));
  EXPECT_EQ(t.start_address, 0x08000100u);
  EXPECT_EQ(qn_test::ReadFile(P("h.bin")).size(), 16u);
}

TEST_F(IntelHexFiles, MalformedLinesFailWithoutLeavingAnOutput) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {":020000040000FA\n\n:00000001FF\n", "PRG-8000 ERROR: hex file row length error!"},
      {":0300300002337A\n", "PRG-8000 ERROR: hex file row length error!"},      // even length
      {":0300300002337A1F\n", "PRG-8000 ERROR: hex file checksum error!"},
      {":10000000000102\n", "PRG-8000 ERROR: hex file row length error!"},      // shorter than its count
      {":00000006FA\n", "PRG-8000 ERROR: hex file record type error!"},
      {":0300300002337A1E\n:0100000011EE\n", "PRG-8000 ERROR: hex file address error!"},  // below the end
  };
  for (const auto& c : cases) {
    cap.clear();
    qn_test::WriteFile(P("m.hex"), c.text);
    cfg::FileFmtConversion s;
    EXPECT_FALSE(ReadIntelHex(s, P("m.hex"), P("m.bin"))) << c.text;
    ASSERT_EQ(cap.lines().size(), 1u) << c.text;
    EXPECT_EQ(cap.lines()[0], c.message) << c.text;
    EXPECT_FALSE(fs::exists(P("m.bin"))) << c.text;
  }
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(IntelHexFiles, AddressesBeyondFourGibAreRefusedNotFolded) {
  // Segment base 0x10000 on top of linear base 0xFFFF0000 puts the record at
  // 2^32; folded back to 0 it would be taken as the first byte of the image.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {":02000004FFFFFC\n:020000021000EC\n:0400000001020304F2\n:00000001FF\n", false},
      // A record that runs past the last address.
      {":02000004FFFFFC\n:04FFFE0001020304F5\n:00000001FF\n", false},
      // One that ends on the last byte is the image's end; nothing may follow.
      {":02000004FFFFFC\n:04FFFC0001020304F7\n:00000001FF\n", true},
      {":02000004FFFFFC\n:04FFFC0001020304F7\n:020000040000FA\n:0100000011EE\n", false},
  };
  for (const auto& c : cases) {
    cap.clear();
    qn_test::WriteFile(P("a.hex"), c.text);
    cfg::FileFmtConversion s;
    fs::remove(P("a.bin"));
    EXPECT_EQ(ReadIntelHex(s, P("a.hex"), P("a.bin")), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(s.start_address, 0xFFFFFFFCu);
      EXPECT_EQ(qn_test::ReadFile(P("a.bin")), "\x01\x02\x03\x04");
    } else {
      EXPECT_TRUE(cap.Contains("PRG-8000 ERROR: hex file address error!")) << c.text << cap.text();
      EXPECT_FALSE(fs::exists(P("a.bin")));
    }
  }
}

TEST_F(IntelHexFiles, LineWithANulByteIsReadWhole) {
  // Bytes after the checksum byte are not read; here they are NUL bytes.
  // The reader used to stop the line at the NUL, miss its line feed and run
  // the next line into it, so a good file failed (or two records were read
  // as one).
  std::string text = ":0400000001020304F2";
  text += std::string(2, '\0');
  text += "\n:0400040005060708DE\n:00000001FF\n";
  qn_test::WriteFile(P("n.hex"), text);
  cfg::FileFmtConversion s;
  ASSERT_TRUE(ReadIntelHex(s, P("n.hex"), P("n.bin"))) << cap.text();
  EXPECT_EQ(qn_test::ReadFile(P("n.bin")), "\x01\x02\x03\x04\x05\x06\x07\x08");
}

TEST_F(IntelHexFiles, UnopenableFilesAndInputAsOutput) {
  cfg::FileFmtConversion s;
  EXPECT_FALSE(WriteIntelHex(s, P("missing.bin"), P("x.hex"), 0));
  EXPECT_EQ(cap.lines().back(), "PRG-8002 ERROR: Cannot open file " + P("missing.bin"));
  qn_test::WriteFile(P("d.bin"), "abc");
  EXPECT_FALSE(WriteIntelHex(s, P("d.bin"), P("no_dir/x.hex"), 0));
  EXPECT_EQ(cap.lines().back(), "PRG-8002 ERROR: Cannot open file " + P("no_dir/x.hex"));
  // The input named as output is refused and stays as it was.
  EXPECT_FALSE(WriteIntelHex(s, P("d.bin"), P("d.bin"), 0));
  EXPECT_EQ(qn_test::ReadFile(P("d.bin")), "abc");
  qn_test::WriteFile(P("e.hex"), ":00000001FF\n");
  EXPECT_FALSE(ReadIntelHex(s, P("e.hex"), P("e.hex")));
  EXPECT_EQ(qn_test::ReadFile(P("e.hex")), ":00000001FF\n");
  EXPECT_FALSE(ReadIntelHex(s, P("missing.hex"), P("y.bin")));
  EXPECT_EQ(cap.lines().back(), "PRG-8002 ERROR: Cannot open file " + P("missing.hex"));
}

// Damaged files and lines never crash the reader: each either converts or
// fails with a message and no output.
TEST_F(IntelHexFiles, DamagedInputsFailCleanly) {
  std::vector<uint8_t> data = RandomBytes(200, 8);
  qn_test::WriteFile(P("d.bin"), AsString(data));
  cfg::FileFmtConversion w;
  ASSERT_TRUE(WriteIntelHex(w, P("d.bin"), P("good.hex"), 0x00010000));
  const std::string good = qn_test::ReadFile(P("good.hex"));
  std::mt19937 gen(17);
  const char alphabet[] = ":0123456789ABCDEFabcxyz \r\n#";
  for (int round = 0; round < 150; ++round) {
    std::string bad = good;
    int edits = 1 + static_cast<int>(gen() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = gen() % bad.size();
      switch (gen() % 3) {
        case 0: bad[at] = alphabet[gen() % (sizeof(alphabet) - 1)]; break;
        case 1: bad.erase(at, 1 + gen() % 8); break;
        default: bad.resize(at); break;
      }
      if (bad.empty()) bad = ":";
    }
    qn_test::WriteFile(P("bad.hex"), bad);
    fs::remove(P("bad.bin"));
    cap.clear();
    cfg::FileFmtConversion r;
    if (!ReadIntelHex(r, P("bad.hex"), P("bad.bin"))) {
      EXPECT_FALSE(fs::exists(P("bad.bin")));
      EXPECT_FALSE(cap.lines().empty());
    }
    // Every line alone through the record parser.
    size_t pos = 0;
    while (pos < bad.size()) {
      size_t e = bad.find('\n', pos);
      std::string line = bad.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
      pos = e == std::string::npos ? bad.size() : e + 1;
      try {
        IntelHexRecord rec(line);
        EXPECT_EQ(rec.GetData().size(), rec.GetByteCount());
      } catch (const std::exception&) {
      }
    }
  }
}

}  // namespace
