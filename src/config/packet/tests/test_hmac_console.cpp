// hmac_bit run in the console program: the written HMAC against openssl,
// the key-length refusal and the missing options.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/packet/tests/bit_writer.h"
#include "test_crypto_util.h"
#include "test_support.h"

using namespace crypto_test;
namespace fs = std::filesystem;

namespace {

// Again 64 digits in mixed case. Its first 63 digits serve as the key that is one digit short.
const std::string kKey = "8899aabbccddeeff00112233445566778899AABBCCDDEEFF0011223344556677";

std::vector<uint32_t> ToWords(const std::string& s) {
  std::vector<uint32_t> w;
  for (size_t i = 0; i + 3 < s.size(); i += 4)
    w.push_back((uint32_t{static_cast<uint8_t>(s[i])} << 24) | (uint32_t{static_cast<uint8_t>(s[i + 1])} << 16) |
                (uint32_t{static_cast<uint8_t>(s[i + 2])} << 8) | static_cast<uint8_t>(s[i + 3]));
  return w;
}

TEST(HmacBitConsole, WritesOpensslHmacAndRefusesBadKeys) {
  qn_test::TempDir dir;
  // Two fill words, sync, two words, a body of 20 words, prog-done, one more word.
  std::vector<uint32_t> words = {0xFFFFFFFF, 0xFFFFFFFF, 0xCC55AA33, 0x20000000, 0x20000000};
  for (uint32_t i = 0; i < 20; ++i) words.push_back(0x40000000 + i);
  words.insert(words.end(), {0x90300002, 0x00000005, 0x1655E833, 0x20000000});
  qn_test::WriteFile(dir / "in.bit", bitw::EncodeBit({"# Architecture: DEMO"}, words));
  qn_test::WriteFile(dir / "k.txt", kKey + "\n");
  qn_test::WriteFile(dir / "k63.txt", kKey.substr(0, 63) + "\n");

  qn_test::RunOptions o;
  // The commands name their files without a directory, so the program has to run inside the
  // temporary one. The messages then show the bare names, as in "Generate file out.bit."
  o.cwd = dir.path();
  o.unset_env = {"ZR_ROOT"};
  // One good command, one with a short key and three that each lack one option. A refused command
  // must not end the session: the messages of the later ones are looked for as well, and the exit
  // code must be 0.
  o.stdin_text =
      "hmac_bit -input in.bit -output out.bit -hkey_file k.txt\n"
      "hmac_bit -input in.bit -output out63.bit -hkey_file k63.txt\n"
      "hmac_bit -output o.bit -hkey_file k.txt\n"
      "hmac_bit -input in.bit -hkey_file k.txt\n"
      "hmac_bit -input in.bit -output o.bit\n"
      "exit\n";
  qn_test::RunResult r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "a.log"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string log = qn_test::ReadFile(dir / "a.log");
  for (const char* line : {
           "PRG-1002 : HMAC: Generate file out.bit.",
           "PRG-8100 ERROR: hmac: the hmac key should consist of 64 bit hex data, current is 63 bit",
           "PRG-8100 ERROR: hmac: please use \"-input\" option to specify the input file",
           "PRG-8100 ERROR: hmac: please use \"-output\" option to specify the output file",
           "PRG-8100 ERROR: hmac: please use \"-hkey_file\" option to specify the hmac file",
       })
    EXPECT_NE(log.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << log;
  // Both key files begin with these 20 digits, so the check covers the accepted key and the
  // refused one.
  EXPECT_EQ(log.find(kKey.substr(0, 20)), std::string::npos) << "key text in the log";
  EXPECT_FALSE(fs::exists(dir / "out63.bit"));
  // Two of the commands with a missing option name this output, and neither may create it.
  EXPECT_FALSE(fs::exists(dir / "o.bit"));

  // Items 3 to 8 of the output (after the 2 leading words and the 16-word
  // inner key block, up to the padding block) hashed by openssl with the key
  // give item 12.
  std::string out = qn_test::ReadFile(dir / "out.bit");
  size_t body = out.find("# HKEY: \n\n");
  ASSERT_NE(body, std::string::npos);
  std::vector<uint32_t> w = ToWords(out.substr(body + 10));
  size_t items3 = 2 + 16;
  // Counts the signed words: 8 fill words, the sync word, 2 words after it, the 4-word HMAC
  // packet, the body and the NOOPs. They are 48, three whole blocks, so the padding block starts
  // at word 18 + 48 = 66.
  size_t pad = items3 + 8 + 1 + 2 + 4 + 20 + 13;  // 20 body words take 13 NOOP words
  // The HMAC value ends at word 66 + 16 + 16 + 64 + 8 = 170. This must hold before the loops below
  // index into w.
  ASSERT_GT(w.size(), pad + 16 + 16 + 64 + 8);
  ASSERT_EQ(w[pad], 0x80000000u);
  std::string items;
  // Turns the words back into bytes, most significant first, so that openssl hashes the same byte
  // order as the stream.
  for (size_t i = items3; i < pad; ++i)
    for (int s = 24; s >= 0; s -= 8) items.push_back(static_cast<char>(w[i] >> s));
  qn_test::WriteFile(dir / "items.bin", items);
  std::string ref = RunOpenssl(
      {"dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + kKey, "-r", (dir / "items.bin").string()});
  std::string tag;
  // The value lies behind the padding block, the outer key block and 64 fill words, in words 162
  // to 169.
  for (size_t i = pad + 16 + 16 + 64; i < pad + 16 + 16 + 64 + 8; ++i)
    for (int s = 24; s >= 0; s -= 8) tag.push_back(static_cast<char>(w[i] >> s));
  EXPECT_EQ(ToHex(tag), ref.substr(0, 64));
}

// A key file that holds nothing, or that cannot be read as a file, fails
// with its cause and no output.
TEST(HmacBitConsole, EmptyOrUnreadableKeyFileSaysWhy) {
  qn_test::TempDir dir;
  // A complete stream with an empty body, so the key file is the only thing that can make the
  // commands fail.
  std::vector<uint32_t> words = {0xFFFFFFFF, 0xCC55AA33, 0x20000000, 0x20000000, 0x90300002, 0x00000005, 0x1655E833};
  qn_test::WriteFile(dir / "in.bit", bitw::EncodeBit({"# Architecture: DEMO"}, words));
  qn_test::WriteFile(dir / "empty.txt", "");
  // On Linux a directory can be opened for reading and fails only when it is read. It must be
  // reported as a file that cannot be opened, not as an empty key of 0 digits.
  fs::create_directory(dir / "key_dir");
  const struct {
    const char* key_file;
    const char* out;
    const char* line;
  } cases[] = {
      {"empty.txt", "o1.bit", "PRG-8100 ERROR: hmac: the hmac key should consist of 64 bit hex data, current is 0 bit"},
      {"key_dir", "o2.bit", "PRG-8100 ERROR: hmac: cannot open the hmac key file key_dir"},
  };
  std::string lines;
  // Each command runs inside a Tcl catch, which prints failed_o1.bit or failed_o2.bit only if
  // hmac_bit raises an error. This checks that a script can notice the failure, not just that a
  // message is logged.
  for (const auto& c : cases)
    lines += "if {[catch {hmac_bit -input in.bit -output " + std::string(c.out) + " -hkey_file " + c.key_file +
             "}]} {puts failed_" + c.out + "}\n";
  qn_test::RunOptions o;
  o.cwd = dir.path();
  o.unset_env = {"ZR_ROOT"};
  o.stdin_text = lines + "exit\n";
  qn_test::RunResult r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "a.log"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string log = qn_test::ReadFile(dir / "a.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_file);
    EXPECT_NE(log.find(std::string(c.line) + "\n"), std::string::npos) << log;
    // The text from puts is looked for in the program's standard output, the error message in the
    // log file.
    EXPECT_NE(r.out.find(std::string("failed_") + c.out), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / c.out));
  }
}

}  // namespace
