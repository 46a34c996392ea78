// Cipher runs of bitstream encryption: known answers with their
// key-expansion texts, padding, key refusal without showing the key, the
// block-at-a-time cipher against the whole-buffer run and openssl, key
// files, the HMAC byte source and the encrypted-bitstream test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bits/tests/message_capture.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/encrypt_data.h"
#include "config/packet/hmac_stream_writer.h"
#include "config/packet/tests/bit_writer.h"
#include "test_crypto_util.h"

using namespace crypto_test;
namespace fs = std::filesystem;

namespace {

// One row drives a whole run. The function is stored with its data, so the same loop tests the
// three ciphers with their different key lengths.
struct KnownAnswer {
  EncryptDataRun run;
  const char* key;
  const char* plain;
  const char* cipher;
  // Text the run returns beside the cipher data: the last round key for AES-128, the last two for
  // AES-256, and for SM4 the last four round-key words in reverse order, beginning with rk[31].
  const char* key_exp;
};

// FIPS-197 C.1 and C.3, GB/T 32907 example 1.
const KnownAnswer kKnownAnswers[] = {
    {AES128EncryptData, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a", "13111d7fe3944a17f307a78b4d2b30c5"},
    {AES256EncryptData, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089",
     "4e5a6699a9f24fe07e572baacdf8cdea24fc79ccbf0979e9371ac23c6d68de36"},
    {SM4EncryptData, "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
     "681edf34d206965e86b3e94f536e4246", "9124a01201cf72e562293496428d3654"},
};

// Each vector is run with its key in both letter cases, then with one byte more than a block, then
// with no data.
TEST(EncryptDataRuns, KnownAnswersInEitherCaseAndPadding) {
  for (const KnownAnswer& ka : kKnownAnswers) {
    for (bool upper : {false, true}) {
      std::string key = ka.key;
      if (upper)
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The old content must be replaced, not added to, so the text starts out non-empty.
      std::string exp = "old";
      std::vector<uint8_t> plain = FromHex(ka.plain), enc;
      ASSERT_TRUE(ka.run(key, exp, plain, enc)) << ka.key;
      EXPECT_EQ(ToHex(enc), ka.cipher);
      EXPECT_EQ(exp, ka.key_exp);
      EXPECT_EQ(plain.size(), 16u) << "a whole block gets no padding";
    }
    // 17 bytes: fifteen 0xFF make the second block; empty data stays empty.
    std::string key = ka.key, exp;
    // The extra byte 42 opens a second block. The run pads plain itself, so the caller sees its
    // buffer grow from 17 to 32 bytes.
    std::vector<uint8_t> plain = FromHex(std::string(ka.plain) + "42"), enc;
    ASSERT_TRUE(ka.run(key, exp, plain, enc));
    ASSERT_EQ(plain.size(), 32u);
    EXPECT_EQ(ToHex(plain).substr(32), "42" + std::string(30, 'f'));
    // The first cipher block is the same as without the extra byte, since blocks are encrypted
    // independently.
    EXPECT_EQ(ToHex(enc).substr(0, 32), ka.cipher);
    std::vector<uint8_t> empty, enc_empty;
    // Clearing the text first shows that the run without data still writes the key expansion.
    exp.clear();
    ASSERT_TRUE(ka.run(key, exp, empty, enc_empty));
    EXPECT_TRUE(enc_empty.empty());
    EXPECT_EQ(exp, ka.key_exp);
  }
}

// The messages have empty brackets after "key", where the refused key must not appear. The lengths
// tried are one short, the AES-128 length given to AES-256, and one too long.
TEST(EncryptDataRuns, WrongKeyLengthIsRefusedWithoutShowingTheKey) {
  qn_test::MessageCapture cap;
  const struct {
    EncryptDataRun run;
    std::string key;
    const char* line;
  } cases[] = {
      {AES128EncryptData, std::string(31, 'a'), "PRG-8511 ERROR: AES128EncryptData:: key() should be made up of 32 hex numbers."},
      {AES256EncryptData, std::string(32, 'a'), "PRG-8511 ERROR: AES256EncryptData:: key() should be made up of 64 hex numbers."},
      {SM4EncryptData, std::string(33, 'a'), "PRG-8511 ERROR: SM4EncryptData:: key() should be made up of 32 hex numbers."},
  };
  for (const auto& c : cases) {
    cap.clear();
    std::string key = c.key, exp = "kept";
    std::vector<uint8_t> plain(17, 1), enc;
    EXPECT_FALSE(c.run(key, exp, plain, enc));
    EXPECT_EQ(exp, "kept");
    // Still 17 bytes: the key is checked before the data is padded, so a refused run leaves the
    // caller's buffer alone.
    EXPECT_EQ(plain.size(), 17u);
    EXPECT_TRUE(enc.empty());
    // Exactly one message is expected, so a second report of the same error further down would
    // fail here.
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0], c.line);
  }
}

TEST(BitstreamCipher, PartsAtATimeEqualOneRunAndOpenssl) {
  qn_test::TempDir dir;
  // That is 12336 bytes: three parts of 4096 and a last one of 48, which is shorter but still
  // three whole blocks.
  const std::vector<uint8_t> data = RandomBytes(3 * 4096 + 48, 7);
  const struct {
    CipherMode mode;
    EncryptDataRun run;
    const char* openssl;
  } modes[] = {{CipherMode::kAes128, AES128EncryptData, "-aes-128-ecb"},
               {CipherMode::kAes256, AES256EncryptData, "-aes-256-ecb"},
               {CipherMode::kSm4, SM4EncryptData, "-sm4-ecb"}};
  qn_test::WriteFile(dir / "plain.bin", AsString(data));
  for (const auto& m : modes) {
    // A key byte is two hex digits, so half the digit count is the number of random bytes to draw.
    const std::string key = ToHex(RandomBytes(CipherKeyDigits(m.mode) / 2, 11));
    BitstreamCipher cipher;
    std::string exp;
    ASSERT_TRUE(cipher.SetKey(m.mode, key, exp));
    // EncryptBlocks overwrites its buffer, so it gets a copy and data stays plain for the
    // whole-buffer run.
    std::vector<uint8_t> parts = data;
    for (size_t off = 0; off < parts.size(); off += 4096)
      ASSERT_TRUE(cipher.EncryptBlocks(parts.data() + off, std::min<size_t>(4096, parts.size() - off)));
    // This comes before parts is compared, so the refused call must also leave the encrypted bytes
    // as they were.
    EXPECT_FALSE(cipher.EncryptBlocks(parts.data(), 15)) << "a part block is refused";

    std::string key_copy = key, exp_run;
    std::vector<uint8_t> plain = data, whole;
    ASSERT_TRUE(m.run(key_copy, exp_run, plain, whole));
    EXPECT_EQ(parts, whole);
    EXPECT_EQ(exp, exp_run);
    RunOpenssl({"enc", m.openssl, "-nopad", "-K", key, "-in", (dir / "plain.bin").string(), "-out",
                (dir / "ref.bin").string()});
    // The run and the cipher might share a mistake, and openssl gives a reference independent of
    // both.
    EXPECT_EQ(AsString(parts), qn_test::ReadFile(dir / "ref.bin")) << m.openssl;
  }
  BitstreamCipher unkeyed;
  std::string exp = "kept";
  uint8_t block[16] = {};
  // Without a successful SetKey there is no schedule to use, so even a whole block must be
  // refused.
  EXPECT_FALSE(unkeyed.EncryptBlocks(block, 16));
  // The length of 32 is right here and the letter g is the one fault, so digits are checked as
  // well as the count. As in the runs above, a refused key leaves exp unchanged.
  EXPECT_FALSE(unkeyed.SetKey(CipherMode::kAes128, std::string(31, '0') + "g", exp));
  EXPECT_EQ(exp, "kept");
}

// Blanks and line ends around each line are dropped and the rest is joined, so a key split over
// two lines comes back whole. A blank inside a line stays, as "00 11" shows, and an empty file is
// a success with an empty text. Judging the key is left to later steps.
TEST(ReadEncryptKeyFile, LinesTrimmedAndJoined) {
  qn_test::TempDir dir;
  const std::string key = "000102030405060708090A0B0C0D0E0F";
  const struct {
    const char* name;
    std::string content;
    std::string expect;
  } cases[] = {
      {"one.txt", key + "\n", key},
      {"crlf.txt", "  " + key + " \r\n\r\n", key},
      {"two.txt", key.substr(0, 16) + "   \n\t" + key.substr(16) + "  \n", key},
      {"two_crlf.txt", key.substr(0, 16) + "\r\n\r\n" + key.substr(16) + "\r\n", key},
      {"no_end.txt", key, key},
      {"empty.txt", "", ""},
      {"inner.txt", "00 11\n", "00 11"},
  };
  for (const auto& c : cases) {
    qn_test::WriteFile(dir / c.name, c.content);
    std::string text = "old";
    ASSERT_TRUE(ReadEncryptKeyFile((dir / c.name).string(), text)) << c.name;
    EXPECT_EQ(text, c.expect) << c.name;
  }
  // A large file is no key: the text read stops past any key length.
  qn_test::WriteFile(dir / "big.txt", std::string(1 << 20, 'a'));
  std::string text;
  ASSERT_TRUE(ReadEncryptKeyFile((dir / "big.txt").string(), text));
  // More than 64 characters must be left, because a text cut to 64 or fewer could pass for a valid
  // key.
  EXPECT_GT(text.size(), 64u);
  EXPECT_LT(text.size(), 8192u);

  qn_test::MessageCapture cap;
  EXPECT_FALSE(ReadEncryptKeyFile((dir / "missing.txt").string(), text));
  // On a failed open the text is emptied, so the part of the large file read before cannot be
  // taken for a key.
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0], "PRG-8002 ERROR: Cannot open file " + (dir / "missing.txt").string());
}

// Unlike the key file reader, this one stops after the first line, so "second" must not be joined
// to it. Both kinds of line end are removed, and a file without one works too.
TEST(ReadKeyExpLine, FirstLineWithoutItsLineEnd) {
  qn_test::TempDir dir;
  const std::string exp = "13111d7fe3944a17f307a78b4d2b30c5";
  const std::pair<const char*, std::string> cases[] = {
      {"lf.txt", exp + "\nsecond\n"}, {"crlf.txt", exp + "\r\nsecond\r\n"}, {"none.txt", exp}};
  for (const auto& [name, content] : cases) {
    qn_test::WriteFile(dir / name, content);
    std::string line = "old";
    ASSERT_TRUE(ReadKeyExpLine((dir / name).string(), line)) << name;
    EXPECT_EQ(line, exp) << name;
  }
  // A file holding just a line end is readable and gives an empty line; the call succeeds, so a
  // caller has to test the text itself.
  qn_test::WriteFile(dir / "empty.txt", "\r\n");
  std::string line = "old";
  ASSERT_TRUE(ReadKeyExpLine((dir / "empty.txt").string(), line));
  EXPECT_EQ(line, "");
  qn_test::MessageCapture cap;
  EXPECT_FALSE(ReadKeyExpLine((dir / "missing.txt").string(), line));
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0], "PRG-8002 ERROR: Cannot open file " + (dir / "missing.txt").string());
}

TEST(GetHmacBitBytes, HeadEndsBeforeTheWordAheadOfTheInnerKeyBlock) {
  qn_test::TempDir dir;
  // The sync word stands at index 2, so the word before it, 0x22222222, is the one that must be
  // missing from head.
  std::vector<uint32_t> words = {0x11111111, 0x22222222, 0xCC55AA33, 0x20000000, 0x20000000};
  for (uint32_t i = 0; i < 5; ++i) words.push_back(0x40000000 + i);
  words.insert(words.end(), {0x90300002, 0x00000005, 0x1655E833, 0x33333333});
  qn_test::WriteFile(dir / "in.bit", bitw::EncodeBit({"# Architecture: NW2A400", "# Date: today"}, words));
  qn_test::WriteFile(dir / "h.txt", std::string(64, 'a') + "\n");

  std::vector<uint8_t> data, head;
  std::vector<std::string> header;
  ASSERT_TRUE(GetHmacBitBytes((dir / "h.txt").string(), (dir / "in.bit").string(), data, head, header));
  // A second writer makes the same copy, and its words and position are the reference for what
  // GetHmacBitBytes returns. The key must be read and the stream copied up to the sync word before
  // these can be asked for.
  HmacStreamWriter ref((dir / "in.bit").string(), "");
  ASSERT_TRUE(ref.ReadKeyFile((dir / "h.txt").string()) && ref.CopyToSync());
  // The two copies stamp the Date line each with its own minute.
  auto dateless = [](std::vector<std::string> lines) {
    for (std::string& l : lines)
      if (l.rfind("# Date:", 0) == 0) l = "# Date:";
    return lines;
  };
  // The input says "today", so a Date line beginning with 2 shows that it was replaced by a real
  // date, and the count shows it was not added twice.
  EXPECT_EQ(std::count_if(header.begin(), header.end(),
                          [](const std::string& l) { return l.rfind("# Date: 2", 0) == 0; }),
            1);
  EXPECT_EQ(dateless(header), dateless(ref.HeaderLines()));
  // Position 2 is where data begins. Head ends one word earlier, after word 0.
  ASSERT_EQ(ref.InnerKeyPosition(), 2u);
  EXPECT_EQ(ToHex(head), "11111111");  // the second word is the sync word's place
  std::vector<uint8_t> rest;
  // The words are taken apart from the highest byte down, the order in which the bytes stand in
  // the file.
  for (size_t i = 2; i < ref.Words().size(); ++i)
    for (int s = 24; s >= 0; s -= 8) rest.push_back(static_cast<uint8_t>(ref.Words()[i] >> s));
  EXPECT_EQ(data, rest);

  // An input that is already encrypted is refused by the writer.
  qn_test::MessageCapture cap;
  // The sync word 0xCC888833 in place of 0xCC55AA33 is what marks this input as encrypted.
  qn_test::WriteFile(dir / "enc.bit", bitw::EncodeBit({"# Architecture: NW2A400"}, {0xFFFFFFFF, 0xCC888833, 1, 2}));
  data.clear();
  head.clear();
  EXPECT_FALSE(GetHmacBitBytes((dir / "h.txt").string(), (dir / "enc.bit").string(), data, head, header));
  EXPECT_TRUE(cap.Contains("PRG-8100 ERROR: hmac: the bit file has been encrypted")) << cap.text();
}

// The sync word tells the kinds apart: 0xCC888833 for aes, 0xCC555533 for sm4, and 0xCC55AA33 for
// a plain file. The search goes by whole words and has a fixed reach.
TEST(IsBitFileEncrypted, SyncWordWithinTheFirst49Words) {
  qn_test::TempDir dir;
  // The argument is the number of fill words ahead of the sync word. 48 puts it at word 49, the
  // last one looked at, and 49 puts it just out of reach.
  auto words_with = [](size_t at, uint32_t sync) {
    std::vector<uint32_t> w(at, 0xFFFFFFFFu);
    w.push_back(sync);
    w.push_back(0x12345678);
    return w;
  };
  const struct {
    const char* name;
    std::string content;
    bool encrypted;
    const char* mode;
  } cases[] = {
      {"aes.bit", bitw::EncodeBit({"# Architecture: NW2A400"}, words_with(3, 0xCC888833)), true, "aes"},
      {"sm4.BIT", bitw::EncodeBit({"# Architecture: NW2A400"}, words_with(0, 0xCC555533)), true, "sm4"},
      {"plain.bit", bitw::EncodeBit({"# Architecture: NW2A400"}, words_with(2, 0xCC55AA33)), false, ""},
      {"first.bin", bitw::EncodeBin(words_with(0, 0xCC555533)), true, "sm4"},
      {"word49.bin", bitw::EncodeBin(words_with(48, 0xCC888833)), true, "aes"},
      {"word50.bin", bitw::EncodeBin(words_with(49, 0xCC888833)), false, ""},
      {"short.bin", std::string("\xCC\x88\x88", 3), false, ""},
      {"unaligned.bin", std::string("\x00\xCC\x88\x88\x33\x00\x00\x00", 8), false, ""},
  };
  for (const auto& c : cases) {
    bitw::WriteBytes(dir / c.name, c.content);
    // The mode is written for an encrypted file alone, so a caller must not read it after a false
    // result; the marker stays in that case.
    std::string mode = "unset";
    EXPECT_EQ(IsBitFileEncrypted((dir / c.name).string(), &mode), c.encrypted) << c.name;
    EXPECT_EQ(mode, c.encrypted ? c.mode : "unset") << c.name;
    // The mode pointer may be left out, and the answer must not change without it.
    EXPECT_EQ(IsBitFileEncrypted((dir / c.name).string()), c.encrypted) << c.name;
  }
  qn_test::MessageCapture cap;
  // A file that cannot be opened also gives false, so the message is the one sign that sets it
  // apart from a plain file.
  EXPECT_FALSE(IsBitFileEncrypted((dir / "missing.bit").string()));
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0], "PRG-8002 ERROR: Cannot open file " + (dir / "missing.bit").string());
}

}  // namespace
