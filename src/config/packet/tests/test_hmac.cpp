// The HMAC bitstream writer: the layout of the stream it builds, the HMAC
// value against openssl, its output encodings and every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "config/packet/generation_parsers.h"
#include "config/packet/hmac_stream_writer.h"
#include "config/packet/tests/bit_writer.h"
#include "bits/tests/message_capture.h"
#include "test_crypto_util.h"
#include "test_support.h"
#include "ui/product.h"

using namespace crypto_test;
namespace fs = std::filesystem;

namespace {

// 64 hex digits make the 32 key bytes that the writer demands. Upper and lower case are mixed on
// purpose of coverage: both must be read as the same digits.
const std::string kKey = "00112233445566778899AABBCCDDEEFF0123456789abcdef0011223344556677";

// Builds one HMAC key block: the 32 key bytes as eight big-endian words, eight zero words to fill
// the 64-byte SHA-256 block, then every word XORed with the pad. With 0x36363636 the first key
// word 0x00112233 becomes 0x36271405, and words 8 to 15 are the bare pad.
std::vector<uint32_t> KeyPrimeWords(uint32_t pad) {
  std::vector<uint8_t> k = FromHex(kKey);
  std::vector<uint32_t> w(16, 0);
  for (int i = 0; i < 8; ++i)
    w[i] = (uint32_t{k[4 * i]} << 24) | (uint32_t{k[4 * i + 1]} << 16) | (uint32_t{k[4 * i + 2]} << 8) | k[4 * i + 3];
  for (auto& x : w) x ^= pad;
  return w;
}

// Writes each word most significant byte first, the byte order in which the stream is hashed.
// BytesToWords is its inverse, so both must keep the same order.
std::string WordsToBytes(const std::vector<uint32_t>& words) {
  std::string s;
  for (uint32_t w : words) {
    s.push_back(static_cast<char>(w >> 24));
    s.push_back(static_cast<char>(w >> 16));
    s.push_back(static_cast<char>(w >> 8));
    s.push_back(static_cast<char>(w));
  }
  return s;
}

// Reads big-endian words back. The bound i + 3 < size leaves out one to three odd bytes at the
// end, and an empty string gives no words. The casts to uint8_t keep bytes from 0x80 up from being
// sign-extended into the upper bits.
std::vector<uint32_t> BytesToWords(const std::string& s) {
  std::vector<uint32_t> w;
  for (size_t i = 0; i + 3 < s.size(); i += 4)
    w.push_back((uint32_t{static_cast<uint8_t>(s[i])} << 24) | (uint32_t{static_cast<uint8_t>(s[i + 1])} << 16) |
                (uint32_t{static_cast<uint8_t>(s[i + 2])} << 8) | static_cast<uint8_t>(s[i + 3]));
  return w;
}

// The three words that end the body. The writer has to see all three in a row: the first alone
// also starts other commands, such as the one with value 7 in the packet boundary test.
const std::vector<uint32_t> kProgDone = {0x90300002, 0x00000005, 0x1655E833};

class HmacWriter : public ::testing::Test {
 protected:
  qn_test::TempDir tmp;
  qn_test::MessageCapture cap;
  std::string P(const std::string& name) { return (tmp / name).string(); }

  // Words before the sync word. Not all of them are fill, so the comparison shows that they are
  // copied as they stand; the inner key block follows them, at word 4.
  std::vector<uint32_t> pre = {0xFFFFFFFF, 0xFFFFFFFF, 0x000000BB, 0x11220044};
  // Both Input() and Expected() read this member, so a test that changes it must do so before it
  // calls either one. It is part of the signed words and so shifts the number of NOOPs.
  std::vector<uint32_t> after_sync = {0x20000000, 0x20000000};
  // Words after the prog-done command. They are not signed and must come out unchanged behind it.
  std::vector<uint32_t> rest = {0x20000000, 0xFFFFFFFF, 0x12345678};
  // The version and date are fixed old values, so a rewritten line can be told from a copied one.
  // The last line has no ':' and so tests a line that cannot be split into key and value.
  std::vector<std::string> header = {"# Architecture: DEMO", "# Version: 5.6.7 (test)",
                                     "# Date: 2020/01/01 00:00", "#no key value line"};

  // Every word differs from its neighbours, so a lost, doubled or swapped word shows in the
  // comparison. Body(3) gives 0x30000000, 0x30000001 and 0x30000002.
  std::vector<uint32_t> Body(size_t n) {
    std::vector<uint32_t> b;
    for (size_t i = 0; i < n; ++i) b.push_back(0x30000000u + static_cast<uint32_t>(i));
    return b;
  }
  std::vector<uint32_t> Input(const std::vector<uint32_t>& body) {
    std::vector<uint32_t> w = pre;
    w.push_back(0xCC55AA33);
    w.insert(w.end(), after_sync.begin(), after_sync.end());
    w.insert(w.end(), body.begin(), body.end());
    w.insert(w.end(), kProgDone.begin(), kProgDone.end());
    w.insert(w.end(), rest.begin(), rest.end());
    return w;
  }
  void WriteKey(const std::string& line) { qn_test::WriteFile(P("k.txt"), line); }

  // The stream the writer must build, from the layout of the format; the
  // HMAC value comes from openssl over items 3 to 8.
  std::vector<uint32_t> Expected(const std::vector<uint32_t>& body, size_t noops) {
    // The signed part opens with eight fill words and the sync word. The vector is kept apart from
    // the rest of the stream because exactly these words go to openssl.
    std::vector<uint32_t> items3to8(8, 0xFFFFFFFF);
    items3to8.push_back(0xCC55AA33);
    items3to8.insert(items3to8.end(), after_sync.begin(), after_sync.end());
    size_t packet_at = items3to8.size();
    // The two zeros hold the places of the length and the checksum. The length counts the packet's
    // own words, so the packet must be in the vector before the length can be worked out.
    items3to8.insert(items3to8.end(), {0x91D00002, 0, 0, 0x80000000});
    items3to8.insert(items3to8.end(), body.begin(), body.end());
    // The caller gives the number of NOOPs instead of having it computed here, which makes it a
    // checked value. Eight fill words, the sync word, two words after it and the four packet words
    // are 15, so a body of 16 needs 1 NOOP to reach 32, and a body of 17 needs 16 to reach 48: at
    // least one is added even when the block is already full.
    items3to8.insert(items3to8.end(), noops, 0x80000000);
    // The length in bits of the inner key block, the signed words, the padding block and the outer
    // key block. For a body of 16 and one NOOP that is 32 * (16 + 32 + 16 + 16) = 2560.
    uint32_t v = 32 * static_cast<uint32_t>(16 + items3to8.size() + 16 + 16);
    // The length and its checksum are themselves signed, so both have to be filled in before
    // items.bin is written.
    items3to8[packet_at + 1] = v;
    items3to8[packet_at + 2] = bitw::WordsCrc32({0x91D00002, v});

    // Only the signed words go into the file. openssl makes the key blocks and the hash padding
    // itself from the key, which keeps the reference value independent of the blocks built below.
    qn_test::WriteFile(P("items.bin"), WordsToBytes(items3to8));
    std::string ref = RunOpenssl({"dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + kKey, "-r",
                                  P("items.bin")});
    // With -r openssl prints the digest first and the file name after it; the first 64 hex digits
    // are the 32 bytes of the value.
    std::vector<uint8_t> tag = FromHex(ref.substr(0, 64));

    std::vector<uint32_t> w = pre;
    auto inner = KeyPrimeWords(0x36363636);
    w.insert(w.end(), inner.begin(), inner.end());
    w.insert(w.end(), items3to8.begin(), items3to8.end());
    // The SHA-256 padding of the inner hash: a single 1 bit, zeros, and the message length in the
    // last word, 16 words in all. It fits in one block of its own only because the NOOPs bring the
    // signed words to whole blocks.
    w.push_back(0x80000000);
    w.insert(w.end(), 14, 0);
    // The inner hash covers only the inner key block and the signed words, so the padding and
    // outer key blocks, 32 words or 1024 bits, come off. For v = 2560 this gives 1536 bits, which
    // is 48 words.
    w.push_back(v - 1024);
    auto outer = KeyPrimeWords(0x5C5C5C5C);
    w.insert(w.end(), outer.begin(), outer.end());
    // 64 fill words separate the outer key block from the eight words of the HMAC value.
    w.insert(w.end(), 64, 0xFFFFFFFF);
    auto tw = BytesToWords(std::string(tag.begin(), tag.end()));
    w.insert(w.end(), tw.begin(), tw.end());
    w.insert(w.end(), kProgDone.begin(), kProgDone.end());
    w.insert(w.end(), rest.begin(), rest.end());
    return w;
  }
};

TEST_F(HmacWriter, BitOutputLayoutAndHmacValue) {
  // Pairs of body size and NOOP count. They take in a body that leaves one word free, one that
  // ends on a block boundary and so gets a whole block of NOOPs, and an empty body.
  const std::pair<size_t, size_t> cases[] = {{16, 1}, {17, 16}, {31, 2}, {0, 1}};
  for (auto [b, p] : cases) {
    cap.clear();
    std::vector<uint32_t> body = Body(b);
    qn_test::WriteFile(P("in.bit"), bitw::EncodeBit(header, Input(body)));
    // Only the first word of the first line is the key; the text behind it and the second line
    // must be ignored.
    WriteKey(kKey + "  trailing text\nsecond line\n");
    HmacStreamWriter w(P("in.bit"), P("out.bit"));
    ASSERT_TRUE(w.ReadKeyFile(P("k.txt")));
    ASSERT_TRUE(w.CopyToSync()) << cap.text();
    EXPECT_EQ(cap.lines().back(), "PRG-1002 : HMAC: Generate file " + P("out.bit") + ".");

    std::string out = qn_test::ReadFile(P("out.bit"));
    std::vector<std::string> lines;
    size_t pos = 0;
    // Six lines stand before the words: the four input header lines, the HKEY line and an empty
    // line. Afterwards pos is at the first byte of the binary words.
    for (int i = 0; i < 6; ++i) {
      size_t e = out.find('\n', pos);
      ASSERT_NE(e, std::string::npos);
      lines.push_back(out.substr(pos, e - pos));
      pos = e + 1;
    }
    EXPECT_EQ(lines[0], "# Architecture: DEMO");
    EXPECT_EQ(lines[1], "# Version: " + GetFullVersion());
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("# Date: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d"))) << lines[2];
    EXPECT_NE(lines[2], "# Date: 2020/01/01 00:00");
    EXPECT_EQ(lines[3], "#no key value line");
    // This line marks the file as signed. RefusedInputsLeaveNoOutput shows that an input which
    // carries it, there in lower case, is not signed again.
    EXPECT_EQ(lines[4], "# HKEY: ");
    EXPECT_EQ(lines[5], "");
    std::vector<uint32_t> words = BytesToWords(out.substr(pos));
    EXPECT_EQ(words, Expected(body, p)) << "body of " << b << " words";
    // Words() must hold the same stream that was written to the file, since the test for a writer
    // without an output file relies on it alone.
    EXPECT_EQ(w.Words(), words);
    EXPECT_EQ(w.InnerKeyPosition(), pre.size());
  }
}

// The HMAC packet goes at the first packet boundary from the second word
// after the sync word on: a packet that begins there is copied whole
// before it, a frame or CMD packet that begins before it stays behind it,
// and the NOOPs after the body fill the signed words to whole 64-byte
// blocks, counted from the inner key block.
TEST_F(HmacWriter, PacketGoesAtThePacketBoundaryAfterTheSyncWord) {
  const uint32_t id = 0x0A014C35;
  const std::vector<uint32_t> idcode = {0x90E00002, id, bitw::WordsCrc32({0x90E00002, id})};
  // With a NOOP first, the IDCODE write begins at the second word after the sync word, so it is
  // copied whole and the HMAC packet comes after four words.
  std::vector<uint32_t> noop_idcode = {0x80000000};
  noop_idcode.insert(noop_idcode.end(), idcode.begin(), idcode.end());
  // Begins at the second word in its case, yet must stay behind the HMAC packet, unlike an IDCODE
  // write at the same place.
  const std::vector<uint32_t> frames = {0xB0280001, 1, 2, 3, 0x80000000};
  // Has the same first word as the prog-done command but the value 7, so it belongs to the body
  // and must not end it.
  const std::vector<uint32_t> command = {0x90300002, 7, bitw::WordsCrc32({0x90300002, 7})};
  struct Case {
    const char* name;
    std::vector<uint32_t> before;  // the input words after the sync word that stand before the packet
    std::vector<uint32_t> body;    // the rest up to the prog-done command
    size_t noops;
  } cases[] = {
      {"an IDCODE write of three words first", idcode, Body(16), 16},
      {"an IDCODE write, a body of 15", idcode, Body(15), 1},
      {"a NOOP and an IDCODE write", noop_idcode, Body(0), 15},
      {"a word and a four-word packet", {0x20000000, 0x90C00003, 5, 6, bitw::WordsCrc32({0x90C00003, 5, 6})}, Body(31), 15},
      {"a frame packet after a NOOP", {0x80000000}, frames, 13},
      {"a CMD packet first", {}, command, 16},
      {"the prog-done command after a NOOP", {0x80000000}, {}, 2},
  };
  WriteKey(kKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cap.clear();
    // Input() and Expected() both build on after_sync, so it has to be set before either is called
    // for this case.
    after_sync = c.before;
    qn_test::WriteFile(P("in.bit"), bitw::EncodeBit(header, Input(c.body)));
    HmacStreamWriter w(P("in.bit"), P("out.bit"));
    ASSERT_TRUE(w.ReadKeyFile(P("k.txt")) && w.CopyToSync()) << cap.text();
    // The inner key block (16), the fill words (8) and the sync word (1) make the 25. With the
    // three-word IDCODE write the packet is at 4 + 25 + 3 = 32.
    EXPECT_EQ(w.HmacPacketPosition(), pre.size() + 25 + c.before.size());
    // LengthPosition() is the last word of the padding block, so one past it less 16 is where that
    // block starts. Its distance from the inner key block is the number of hashed words, which
    // must be whole blocks. For the first case this is 83 + 1 - 16 - 4 = 64.
    EXPECT_EQ((w.LengthPosition() + 1 - 16 - w.InnerKeyPosition()) % 16, 0u);
    const std::vector<uint32_t> expected = Expected(c.body, c.noops);
    // Finds the first word that differs, so that a failure names a place in two long word lists.
    size_t differ = 0;
    while (differ < expected.size() && differ < w.Words().size() && w.Words()[differ] == expected[differ]) ++differ;
    EXPECT_EQ(w.Words(), expected) << "from word " << differ << " on";
  }
}

TEST_F(HmacWriter, LongHeaderLinesAreCopied) {
  // Header lines are split at their first ':' by a plain scan, so a very
  // long line is copied like any other.
  const std::string note = "# Note: " + std::string(200000, 'n');
  std::vector<std::string> long_header = header;
  long_header.push_back(note);
  qn_test::WriteFile(P("in.bit"), bitw::EncodeBit(long_header, Input(Body(16))));
  WriteKey(kKey + "\n");
  HmacStreamWriter w(P("in.bit"), P("out.bit"));
  ASSERT_TRUE(w.ReadKeyFile(P("k.txt")));
  ASSERT_TRUE(w.CopyToSync()) << cap.text();
  EXPECT_NE(qn_test::ReadFile(P("out.bit")).find(note + "\n"), std::string::npos);
}

TEST_F(HmacWriter, OutputEncodingsCarryTheSameWords) {
  std::vector<uint32_t> body = Body(20);
  qn_test::WriteFile(P("in.bit"), bitw::EncodeBit(header, Input(body)));
  WriteKey(kKey);
  // 15 words and a body of 20 make 35, and 13 NOOPs bring them to 48.
  std::vector<uint32_t> expect = Expected(body, 13);

  {  // .bin: no header text at all
    HmacStreamWriter w(P("in.bit"), P("out.bin"));
    ASSERT_TRUE(w.ReadKeyFile(P("k.txt")) && w.CopyToSync()) << cap.text();
    EXPECT_EQ(BytesToWords(qn_test::ReadFile(P("out.bin"))), expect);
  }
  {  // .hex: 8 lower-case digits a line, an empty line after fill and NOOP words
    HmacStreamWriter w(P("in.bit"), P("out.hex"));
    ASSERT_TRUE(w.ReadKeyFile(P("k.txt")) && w.CopyToSync()) << cap.text();
    std::string text = qn_test::ReadFile(P("out.hex"));
    // The HKEY line has 8 characters and two line feeds follow it, hence the step of 10 to the
    // first word.
    size_t body_at = text.find("# HKEY: \n\n");
    ASSERT_NE(body_at, std::string::npos);
    std::string expect_text;
    char buf[16];
    for (uint32_t x : expect) {
      std::snprintf(buf, sizeof buf, "%08x\n", x);
      expect_text += buf;
      // The extra line feed depends on the value of the word and not on its place, so the
      // NOOP-valued first word of the padding block gets one too.
      if (x == 0xFFFFFFFF || x == 0x80000000) expect_text += "\n";
    }
    EXPECT_EQ(text.substr(body_at + 10), expect_text);
  }
  {  // .bas: 32 bit characters a word, a line end only after fill and NOOP words
    HmacStreamWriter w(P("in.bit"), P("out.bas"));
    ASSERT_TRUE(w.ReadKeyFile(P("k.txt")) && w.CopyToSync()) << cap.text();
    std::string text = qn_test::ReadFile(P("out.bas"));
    size_t body_at = text.find("# HKEY: \n\n");
    ASSERT_NE(body_at, std::string::npos);
    std::string expect_text;
    for (uint32_t x : expect) {
      for (int b = 31; b >= 0; --b) expect_text.push_back(((x >> b) & 1) ? '1' : '0');
      if (x == 0xFFFFFFFF || x == 0x80000000) expect_text += "\n";
    }
    EXPECT_EQ(text.substr(body_at + 10), expect_text);
  }
  {  // in memory only
    HmacStreamWriter w(P("in.bit"), "");
    ASSERT_TRUE(w.ReadKeyFile(P("k.txt")) && w.CopyToSync()) << cap.text();
    EXPECT_EQ(w.Words(), expect);
  }
  {  // a .bin input has no header: the output has only the empty line before the words
    qn_test::WriteFile(P("in.bin"), bitw::EncodeBin(Input(body)));
    HmacStreamWriter w(P("in.bin"), P("out2.bit"));
    ASSERT_TRUE(w.ReadKeyFile(P("k.txt")) && w.CopyToSync()) << cap.text();
    std::string out = qn_test::ReadFile(P("out2.bit"));
    // Without input header lines no HKEY line is written either, so the words begin at the second
    // byte.
    ASSERT_EQ(out[0], '\n');
    EXPECT_EQ(BytesToWords(out.substr(1)), expect);
  }
}

// The second 0x90300002 breaks the match begun by the first and is not itself tried as a new
// start. The three words that follow in the body therefore do not end it, and all six words are
// signed up to the command that Input() adds. 15 + 6 words take 11 NOOPs to reach 32.
TEST_F(HmacWriter, BrokenPartialProgDoneMatchRestartsAfterTheBreakingWord) {
  std::vector<uint32_t> body = {0x30000001, 0x90300002, 0x90300002, 0x00000005, 0x1655E833, 0x30000002};
  qn_test::WriteFile(P("in.bit"), bitw::EncodeBit(header, Input(body)));
  WriteKey(kKey);
  HmacStreamWriter w(P("in.bit"), P("out.bit"));
  ASSERT_TRUE(w.ReadKeyFile(P("k.txt")) && w.CopyToSync()) << cap.text();
  EXPECT_EQ(w.Words(), Expected(body, 11));
}

TEST_F(HmacWriter, RefusedInputsLeaveNoOutput) {
  // The cases cover a header that already has the HKEY line, two words that mark an encrypted
  // stream, a stream without the prog-done command and one without a sync word. The last two give
  // the same message.
  struct Case {
    std::vector<std::string> header;
    std::vector<uint32_t> words;
    std::string message;
  } cases[] = {
      {{"# Architecture: DEMO", "# hkey: "}, Input(Body(3)), "the bit file already supports hmac"},
      {header, {0xFFFFFFFF, 0xCC888833, 0xCC55AA33, 1, 2}, "the bit file has been encrypted"},
      {header, {0xFFFFFFFF, 0xCC555533, 1, 2}, "the bit file has been encrypted"},
      {header, {0xFFFFFFFF, 0xCC55AA33, 1, 2, 3, 4}, "cannot find the prog_done packet"},
      {header, {0xFFFFFFFF, 1, 2, 3}, "cannot find the prog_done packet"},
  };
  WriteKey(kKey);
  for (const auto& c : cases) {
    cap.clear();
    qn_test::WriteFile(P("in.bit"), bitw::EncodeBit(c.header, c.words));
    {
      // The inner scope destroys the writer before the files are checked, so the checks see what
      // is left after its clean-up.
      HmacStreamWriter w(P("in.bit"), P("out.bit"));
      ASSERT_TRUE(w.ReadKeyFile(P("k.txt")));
      EXPECT_FALSE(w.CopyToSync()) << c.message;
    }
    ASSERT_FALSE(cap.lines().empty());
    EXPECT_EQ(cap.lines().back(), "PRG-8100 ERROR: hmac: " + c.message);
    EXPECT_FALSE(fs::exists(P("out.bit"))) << c.message;
  }
  // A refused run must not leave a temporary file behind either, whatever name stands before
  // ".part".
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(HmacWriter, KeyFileChecks) {
  qn_test::WriteFile(P("in.bit"), bitw::EncodeBit(header, Input(Body(4))));
  // The count in the message is that of the leading hex digits, not of the characters: "0x" and 62
  // digits are 64 characters, but counting stops at the 'x' and gives 1. A line that starts with
  // no hex digit at all gets the format message instead.
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {kKey.substr(0, 63) + "\n", "the hmac key should consist of 64 bit hex data, current is 63 bit"},
      {kKey + "0\n", "the hmac key should consist of 64 bit hex data, current is 65 bit"},
      {"0x" + kKey.substr(0, 62) + "\n", "the hmac key should consist of 64 bit hex data, current is 1 bit"},
      {"secret-passphrase " + kKey + "\n", "wrong hex format value (key file content not shown)"},
  };
  for (const auto& c : cases) {
    cap.clear();
    WriteKey(c.line);
    HmacStreamWriter w(P("in.bit"), P("out.bit"));
    EXPECT_FALSE(w.ReadKeyFile(P("k.txt"))) << c.line;
    // After a refused key the copy fails as well, and without a message of its own: the next check
    // allows just one line.
    EXPECT_FALSE(w.CopyToSync());
    ASSERT_EQ(cap.lines().size(), 1u) << cap.text();
    EXPECT_EQ(cap.lines()[0], "PRG-8100 ERROR: hmac: " + c.message);
    // Nothing of the key line is ever shown.
    EXPECT_EQ(cap.text().find("secret"), std::string::npos);
    // A search for the first 16 digits also finds a message that shows only part of the key.
    EXPECT_EQ(cap.text().find(kKey.substr(0, 16)), std::string::npos);
  }
  cap.clear();
  HmacStreamWriter w(P("in.bit"), P("out.bit"));
  EXPECT_FALSE(w.ReadKeyFile(P("nokey.txt")));
  EXPECT_EQ(cap.lines().back(), "PRG-8100 ERROR: hmac: cannot open the hmac key file " + P("nokey.txt"));
  EXPECT_FALSE(fs::exists(P("out.bit")));
}

TEST_F(HmacWriter, UnopenableFilesAndInputAsOutput) {
  WriteKey(kKey);
  {
    HmacStreamWriter w(P("missing.bit"), P("out.bit"));
    // The constructor opens the input and reports the failure itself, so the message is there
    // before any other call. The object stays unusable, and ReadKeyFile fails even with a good key
    // file.
    EXPECT_EQ(cap.lines().back(), "PRG-8100 ERROR: hmac: cannot open the input bit file " + P("missing.bit"));
    EXPECT_FALSE(w.ReadKeyFile(P("k.txt")));
  }
  std::string input = bitw::EncodeBit(header, Input(Body(4)));
  qn_test::WriteFile(P("in.bit"), input);
  for (const std::string& out : {P("no_dir/out.bit"), P("in.bit")}) {
    cap.clear();
    HmacStreamWriter w(P("in.bit"), out);
    // Both lines come from the constructor, as no other method has run yet.
    ASSERT_EQ(cap.lines().size(), 2u);
    EXPECT_EQ(cap.lines()[0], "PRG-8100 ERROR: hmac: cannot generate the hmac bit file " + out);
    EXPECT_EQ(cap.lines()[1], "PRG-8002 ERROR: Cannot open file " + out);
    EXPECT_FALSE(w.ReadKeyFile(P("k.txt")));
    EXPECT_FALSE(w.CopyToSync());
  }
  EXPECT_EQ(qn_test::ReadFile(P("in.bit")), input);

  // The key file is an input as well: naming it as the output is refused
  // before the key is read, and the key file stays as it was.
  cap.clear();
  {
    HmacStreamWriter w(P("in.bit"), P("k.txt"));
    // The constructor cannot know which file will be the key, so it accepts this output name; the
    // clash comes to light in ReadKeyFile.
    EXPECT_TRUE(cap.lines().empty()) << cap.text();
    EXPECT_FALSE(w.ReadKeyFile(P("k.txt")));
    EXPECT_FALSE(w.CopyToSync());
  }
  ASSERT_EQ(cap.lines().size(), 2u) << cap.text();
  EXPECT_EQ(cap.lines()[0], "PRG-8100 ERROR: hmac: cannot generate the hmac bit file " + P("k.txt"));
  EXPECT_EQ(cap.lines()[1], "PRG-8002 ERROR: Cannot open file " + P("k.txt"));
  EXPECT_EQ(qn_test::ReadFile(P("k.txt")), kKey);
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// A signed stream walks as the plain one in every encoding hmac_bit
// writes, whatever the packets after the sync word: the packets are the
// plain stream's with the HMAC packet (and its NOOP) at its place, and the
// same frames are found; the authentication block behind the signed
// packets is never read as packets, whether the walker reads, or skips,
// the words before it.
TEST_F(HmacWriter, SignedStreamWalksAsThePlainOne) {
  struct Case {
    const char* name;
    bitw::WordStream lead;  // after the sync word
    bool asr;               // an ASR write before the frames
  } cases[] = {
      {"two NOOPs", bitw::WordStream().Noop(2), true},
      {"an IDCODE write", bitw::WordStream().Idcode(0x0A014C35), true},
      {"a NOOP and an IDCODE write", bitw::WordStream().Noop(1).Idcode(0x0A014C35), true},
      {"a CTRL0 write of three words", bitw::WordStream().Reg(11, {1, 2, 3}), true},
      {"a NOOP and the frames", bitw::WordStream().Noop(1), false},
  };
  WriteKey(kKey);
  // The packets' words, NOOPs and the HMAC packet left out.
  const auto walk = [](const std::string& file) {
    // Walks the file twice through one parser, once for its packets and once for its frames, and
    // returns the packets' words with the number of frames.
    cfg::NW2ParseBit p(file);
    std::vector<std::string> lines;
    std::vector<cfg::BitPacket> packets;
    EXPECT_TRUE(p.ParsePackets(lines, packets, false)) << file;
    std::vector<std::vector<uint32_t>> out;
    for (const cfg::BitPacket& k : packets)
      if (k.name != "NOOP" && k.name != "HMAC" && k.name != "Header") out.emplace_back(k.words.begin(), k.words.end());
    cfg::FrameGrid grid;
    EXPECT_TRUE(p.GetFrameData(grid)) << file;
    size_t frames = 0;
    for (const auto& row : grid)
      for (const auto& sector : row) frames += sector.size();
    return std::make_pair(out, frames);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bitw::WordStream s;
    s.Fill(2).Sync().Words(c.lead.words());
    if (c.asr) s.Asr(0);
    // Cmd(5) is the prog-done command that the writer needs to find the end of the body; without
    // it CopyToSync would refuse the stream. Cmd(7) before it stays in the body.
    s.Frames({bitw::PatternFrame(1), bitw::PatternFrame(2)}, 2).Cmd(7).Cmd(5);
    qn_test::WriteFile(P("in.bit"), bitw::EncodeBit(header, s.words()));
    const auto plain = walk(P("in.bit"));
    // Guards the comparisons below: if the walker found nothing in either file, the two results
    // would be equal and prove nothing.
    ASSERT_GE(plain.first.size(), 3u);
    ASSERT_EQ(plain.second, 2u);
    for (const char* name : {"out.bit", "out.bas", "out.hex"}) {
      SCOPED_TRACE(name);
      HmacStreamWriter w(P("in.bit"), P(name));
      ASSERT_TRUE(w.ReadKeyFile(P("k.txt")) && w.CopyToSync()) << cap.text();
      const auto signed_walk = walk(P(name));
      EXPECT_EQ(signed_walk.first, plain.first);
      EXPECT_EQ(signed_walk.second, plain.second);
      // Equal packets alone would also fit an unsigned copy, so the output must be recognised as
      // signed too.
      cfg::NW2A400ParseBit flags(P(name));
      EXPECT_TRUE(flags.HasHmac());
    }
  }
}

}  // namespace
