// encrypt and aes_encrypt in the console program: known answers with their
// key-expansion files, every output layout in every mode decrypted by
// openssl, the refusals that leave no file, the nested line of aes_encrypt
// and key material kept out of every file but the key-expansion file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config/packet/tests/bit_writer.h"
#include "config/packet/tests/test_crypto_util.h"
#include "test_support.h"

using namespace crypto_test;
namespace fs = std::filesystem;

namespace {

qn_test::RunResult RunConsole(const qn_test::TempDir& dir, const std::string& input) {
  qn_test::RunOptions o;
  o.cwd = dir.path();
  o.stdin_text = input + "exit\n";
  o.unset_env = {"ZR_ROOT"};
  o.env = {{"HOME", dir.path().string()}};
  return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "a.log"}, o);
}

bool HasLine(const std::string& text, const std::string& line) {
  const auto lines = qn_test::SplitLines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

unsigned Mode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

std::string Be32(uint32_t w) {
  return {static_cast<char>(w >> 24), static_cast<char>(w >> 16), static_cast<char>(w >> 8), static_cast<char>(w)};
}

std::string Words(const std::vector<uint32_t>& w) { return bitw::EncodeBin(w); }

std::string BitsToHex(const std::string& bits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i + 4 <= bits.size(); i += 4) {
    int v = 0;
    for (size_t k = 0; k < 4; ++k) v = v * 2 + (bits[i + k] == '1');
    hex.push_back(kDigits[v]);
  }
  return hex;
}

std::string Record(const std::string& payload) {
  const uint16_t n = static_cast<uint16_t>(payload.size() * 8);
  return std::string{static_cast<char>(n >> 8), static_cast<char>(n)} + payload;
}

const std::string kKeyFile = "k [exit 3].txt";

struct ModeCase {
  const char* mode;  // as written on the command line
  const char* key;
  const char* openssl;
  uint32_t sync;
};

const ModeCase kModes[] = {
    {"aes128", "2b7e151628aed2a6abf7158809cf4f3c", "-aes-128-ecb", 0xCC888833},
    {"AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "-aes-256-ecb", 0xCC888833},
    {"SM4", "0123456789ABCDEFFEDCBA9876543210", "-sm4-ecb", 0xCC555533},
};

// One input layout: its files, the input options, and what the outputs
// must hold around the cipher text.
struct Layout {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::string options;
  std::string data;                 // the plain data bytes (before padding)
  std::vector<std::string> header;  // expected .bit header lines before "# Security:"; "DATE" is the new date
  std::string bit_front;            // bytes after the header, before the sync word
  std::string bin_front;            // bytes of the .bin output before the sync word
  std::string tail;                 // bytes after the cipher text
};

std::vector<Layout> MakeLayouts(const qn_test::TempDir& dir) {
  std::vector<Layout> out;
  const std::string ff32(32, '\xFF');
  {
    Layout l;
    l.name = "bin17";
    l.data = AsString(RandomBytes(17, 1));
    l.files = {{"bin17.bin", l.data}};
    l.options = "-plain_bin bin17.bin";
    out.push_back(l);
  }
  const std::vector<uint32_t> head = {0xFFFFFFFF, 0xFFFFFFFF, 0x11223344};
  const std::vector<uint32_t> rest = {0x20000000, 0x30008001, 0x12345678, 0x9ABCDEF0, 0x20000000};
  auto sync_stream = [&](const std::vector<uint32_t>& before) {
    std::vector<uint32_t> w = head;
    w.insert(w.end(), before.begin(), before.end());
    w.push_back(0xCC55AA33);
    w.insert(w.end(), rest.begin(), rest.end());
    return w;
  };
  const std::string after_sync = Words({0xCC55AA33}) + Words(rest);
  {
    // No Architecture line: the sync search; the word before the sync word
    // is the encrypted sync word's place.
    Layout l;
    l.name = "sync";
    l.files = {{"sync.bit", bitw::EncodeBit({"# Version: 1.0", "# Date: 2020/01/02"}, sync_stream({0xAAAAAAAA}))}};
    l.options = "-plain_bit sync.bit -hd 0102";
    l.header = {"# Version: 1.0", "DATE"};
    l.data = after_sync;
    l.bit_front = Words(head);
    l.bin_front = "\x01\x02" + Words(head);
    out.push_back(l);
  }
  {
    // A Date value holding a time of day splits into three parts: kept.
    Layout l;
    l.name = "nw2a400";
    l.files = {{"nw2a400.bit",
                bitw::EncodeBit({"# Architecture: NW2A400", "# Date: 2020/01/02 10:11"}, sync_stream({0xAAAAAAAA}))}};
    l.options = "-plain_bit nw2a400.bit";
    l.header = {"# Architecture: NW2A400", "# Date: 2020/01/02 10:11"};
    l.data = after_sync;
    l.bit_front = Words(head);
    l.bin_front = Words(head);
    out.push_back(l);
  }
  {
    // NW2A100: 80 more bytes before the sync word are encrypted too.
    std::vector<uint32_t> eighty;
    for (uint32_t i = 0; i < 20; ++i) eighty.push_back(0x50000000 + i);
    std::vector<uint32_t> before = {0xAAAAAAAA};
    before.insert(before.end(), eighty.begin(), eighty.end());
    Layout l;
    l.name = "nw2a100";
    l.files = {{"nw2a100.bit", bitw::EncodeBit({"# Architecture: NW2A100"}, sync_stream(before))}};
    l.options = "-plain_bit nw2a100.bit";
    l.header = {"# Architecture: NW2A100"};
    l.data = Words(eighty) + after_sync;
    l.bit_front = Words(head);
    l.bin_front = Words(head);
    out.push_back(l);
  }
  const std::string r1 = "\x12\x34", r2 = "\x56\x78\x9A", remainder = std::string("\x25\x37\x00\x01 tail bytes", 15);
  const std::string records = Record(r1) + Record(r2) + "\x25\x37" + remainder;
  {
    // Flash group: the count bytes are no data; 0x2537 takes the rest.
    Layout l;
    l.name = "flash";
    l.files = {{"flash.bit", bitw::EncodeBit({"# Architecture: TR6L25"}, {}) + records}};
    l.options = "-plain_bit flash.bit";
    l.header = {"# Architecture: TR6L25"};
    l.data = r1 + r2 + remainder;
    out.push_back(l);
  }
  {
    // Flash group over several MiB: a count split across the steps the
    // input is read in (a count at data offset 2^20 - 1, one byte before
    // the end of a step of 256 KiB or 1 MiB), records of
    // every size up to 8191 bytes, counts whose low three bits are set, and
    // a final rest of its own size.
    std::string file, data;
    uint32_t x = 5;
    auto add = [&](size_t size, unsigned low_bits) {
      std::string payload(size, '\0');
      for (char& c : payload) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
      }
      const uint16_t n = static_cast<uint16_t>(size * 8 + low_bits);
      file += std::string{static_cast<char>(n >> 8), static_cast<char>(n)} + payload;
      data += payload;
    };
    add(481, 0);
    for (int i = 0; i < 1047; ++i) add(1000, 0);
    for (size_t size = 0; file.size() < (size_t{5} << 20); size = (size * 7919 + 13) % 8192) add(size, size % 8);
    std::string rest(100003, '\x5A');
    file += "\x25\x37" + rest;
    data += rest;
    Layout l;
    l.name = "flash_large";
    l.files = {{"flash_large.bit", bitw::EncodeBit({"# Architecture: TR6L25"}, {}) + file}};
    l.options = "-plain_bit flash_large.bit";
    l.header = {"# Architecture: TR6L25"};
    l.data = data;
    out.push_back(l);
  }
  {
    Layout l;
    l.name = "tr9";
    l.files = {{"tr9.bit", bitw::EncodeBit({"# Architecture: TR9L25"}, {}) + records}};
    l.options = "-plain_bit tr9.bit";
    l.header = {"# Architecture: TR9L25"};
    l.data = r1 + r2 + remainder;
    l.bit_front = ff32;
    l.bin_front = ff32;
    l.tail = "\xEE";
    out.push_back(l);
  }
  {
    // Feature code with its CRC-16: the .bin output leads with the id bits
    // and the feature bits as one bit text.
    const std::string feature = bitw::WordsToBits({0xF0E1D2C3}) + "1011";
    const std::string code = BitsToHex(feature + bitw::Crc16BitText(feature));
    Layout l;
    l.name = "feature";
    l.files = {{"feature.bit", bitw::EncodeBit({"# Architecture: TR6L25", "# Feature code: " + code}, {}) + records}};
    l.options = "-plain_bit feature.bit -hd 0102";
    l.header = {"# Architecture: TR6L25", "# Feature code: " + code};
    l.data = r1 + r2 + remainder;
    l.bin_front = std::string("\x01\x02\xF0\xE1\xD2\xC3", 6);  // the last four feature bits are not a byte
    out.push_back(l);
  }
  {
    // A feature code that fails its check is dropped (PRG-5008).
    Layout l;
    l.name = "feature_bad";
    l.files = {{"feature_bad.bit", bitw::EncodeBit({"# Architecture: TR6L25", "# Feature code: F0E1D2C30000"}, {}) +
                                       records}};
    l.options = "-plain_bit feature_bad.bit -hd 0102";
    l.header = {"# Architecture: TR6L25", "# Feature code: F0E1D2C30000"};
    l.data = r1 + r2 + remainder;
    l.bin_front = "\x01\x02";
    out.push_back(l);
  }
  {
    // HMAC path: the plain bytes are those of hmac_bit's output, cut before
    // its inner key block (the word just before that block is dropped).
    std::vector<uint32_t> words = {0xFFFFFFFF, 0x11223344, 0xCC55AA33, 0x20000000, 0x20000000};
    for (uint32_t i = 0; i < 5; ++i) words.push_back(0x40000000 + i);
    words.insert(words.end(), {0x90300002, 0x00000005, 0x1655E833, 0x20000000});
    Layout l;
    l.name = "hmac";
    l.files = {{"hmac.bit", bitw::EncodeBit({"# Architecture: NW2A400"}, words)},
               {"h.txt", "8899aabbccddeeff00112233445566778899AABBCCDDEEFF0011223344556677\r\n"}};
    l.options = "-plain_bit hmac.bit -hmac_key_file h.txt";
    l.header = {"# Architecture: NW2A400", "# HKEY: "};
    l.bit_front = Words({0xFFFFFFFF});
    l.bin_front = Words({0xFFFFFFFF});
    out.push_back(l);  // data filled in from hmac_bit's output
  }
  for (const Layout& l : out)
    for (const auto& [name, content] : l.files) bitw::WriteBytes(dir / name, content);
  return out;
}

TEST(EncryptConsole, KnownAnswersKeyExpFilesAndAesEncryptWithAKeyFileNamedLikeTcl) {
  qn_test::TempDir dir;
  bitw::WriteBytes(dir / "p.bin", AsString(FromHex("00112233445566778899aabbccddeeff")));
  bitw::WriteBytes(dir / "s.bin", AsString(FromHex("0123456789abcdeffedcba9876543210")));
  qn_test::WriteFile(dir / kKeyFile, "00010203040506070809\r\n0a0b0c0d0e0f  \r\n");
  const std::string input =
      "encrypt -mode aes128 -key 000102030405060708090a0b0c0d0e0f -plain_bin p.bin -encrypt_bin e.bin -key_exp k.txt\n"
      "encrypt -mode aes256 -key 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F -plain_bin p.bin "
      "-encrypt_bin e256.bin -key_exp k256.txt\n"
      "encrypt -mode sm4 -key 0123456789abcdeffedcba9876543210 -plain_bin s.bin -encrypt_bin esm4.bin -key_exp ksm4.txt\n"
      "aes_encrypt -key_file {" + kKeyFile + "} -plain_bin p.bin -encrypt_bin {a e.bin} -key_exp {a k.txt}\n"
      "puts \"after [catch {aes_encrypt -key_file {" + kKeyFile + "} -plain_bin p.bin}]\"\n";
  auto r = RunConsole(dir, input);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string log = qn_test::ReadFile(dir / "a.log");
  const struct {
    const char* bin;
    const char* key_exp_file;
    const char* cipher;
    const char* key_exp;
  } cases[] = {
      {"e.bin", "k.txt", "cc88883369c4e0d86a7b0430d8cdb78070b4c55a", "13111d7fe3944a17f307a78b4d2b30c5"},
      {"e256.bin", "k256.txt", "cc8888338ea2b7ca516745bfeafc49904b496089",
       "4e5a6699a9f24fe07e572baacdf8cdea24fc79ccbf0979e9371ac23c6d68de36"},
      {"esm4.bin", "ksm4.txt", "cc555533681edf34d206965e86b3e94f536e4246", "9124a01201cf72e562293496428d3654"},
      {"a e.bin", "a k.txt", "cc88883369c4e0d86a7b0430d8cdb78070b4c55a", "13111d7fe3944a17f307a78b4d2b30c5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(qn_test::ReadFile(dir / c.bin)), c.cipher) << c.bin;
    EXPECT_EQ(qn_test::ReadFile(dir / c.key_exp_file), std::string(c.key_exp) + "\n") << c.key_exp_file;
    EXPECT_EQ(Mode(dir / c.key_exp_file), 0600u) << c.key_exp_file;
    EXPECT_TRUE(HasLine(log, std::string("PRG-1003 : Encrypt:: Generate encrypt bin file ") + c.bin + ".")) << log;
    EXPECT_TRUE(HasLine(log, std::string("PRG-1001 : Generate key_exp file:  ") + c.key_exp_file)) << log;
  }
  // The nested line took each value as one word and evaluated nothing in
  // it (the program did not exit with 3); a failed nested line fails
  // aes_encrypt.
  EXPECT_TRUE(HasLine(r.out, "after 1")) << r.out;
  EXPECT_TRUE(HasLine(log, "PRG-8517 ERROR: encrypt: please specify the encrypted bit file")) << log;
}

TEST(EncryptConsole, EveryLayoutInEveryModeDecryptsToTheDataAndFFPadding) {
  qn_test::TempDir dir;
  std::vector<Layout> layouts = MakeLayouts(dir);
  std::string input = "hmac_bit -input hmac.bit -output hmac_ref.bin -hkey_file h.txt\n";
  for (const ModeCase& m : kModes)
    for (const Layout& l : layouts)
      input += std::string("encrypt -mode ") + m.mode + " -key " + m.key + " " + l.options + " -encrypt_bit " +
               l.name + "_" + m.mode + ".bit -encrypt_bin " + l.name + "_" + m.mode + ".bin\n";
  // Encrypting an encrypted sync-search stream again is refused.
  input += "puts \"again [catch {encrypt -mode aes128 -key 2b7e151628aed2a6abf7158809cf4f3c -plain_bit sync_aes128.bit "
           "-encrypt_bit again.bit}]\"\n";
  auto r = RunConsole(dir, input);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string log = qn_test::ReadFile(dir / "a.log");

  // The HMAC layout's data: hmac_bit's words from the inner key block on
  // (the input has two words before its sync word).
  const std::string ref = qn_test::ReadFile(dir / "hmac_ref.bin");
  ASSERT_GT(ref.size(), 8u) << log;
  layouts.back().data = ref.substr(8);
  EXPECT_EQ(ref.substr(0, 4), layouts.back().bit_front);

  const std::regex date(R"(#Date: \d{4}/[ \d]\d/[ \d]\d [ \d]\d:[ \d]\d)");
  for (const ModeCase& m : kModes) {
    for (const Layout& l : layouts) {
      SCOPED_TRACE(l.name + " " + m.mode);
      const std::string stem = l.name + "_" + m.mode;
      const std::string bit = qn_test::ReadFile(dir / (stem + ".bit"));
      const std::string bin = qn_test::ReadFile(dir / (stem + ".bin"));
      ASSERT_FALSE(bit.empty()) << log;
      ASSERT_FALSE(bin.empty()) << log;
      EXPECT_TRUE(HasLine(log, "PRG-1003 : Encrypt:: Generate encrypt bit file " + stem + ".bit."));
      EXPECT_TRUE(HasLine(log, "PRG-1003 : Encrypt:: Generate encrypt bin file " + stem + ".bin."));

      // .bit: the header lines, "# Security: <mode as given>", a blank line.
      std::vector<std::string> header = l.header;
      header.push_back(std::string("# Security: ") + m.mode);
      size_t pos = 0;
      for (const std::string& want : header) {
        const size_t nl = bit.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        const std::string line = bit.substr(pos, nl - pos);
        if (want == "DATE") EXPECT_TRUE(std::regex_match(line, date)) << line;
        else EXPECT_EQ(line, want);
        pos = nl + 1;
      }
      ASSERT_EQ(bit.substr(pos, 1), "\n");
      const std::string bit_body = bit.substr(pos + 1);

      const size_t padded = (l.data.size() + 15) / 16 * 16;
      const std::string front_sync_bit = l.bit_front + Be32(m.sync);
      const std::string front_sync_bin = l.bin_front + Be32(m.sync);
      ASSERT_EQ(bit_body.size(), front_sync_bit.size() + padded + l.tail.size());
      ASSERT_EQ(bin.size(), front_sync_bin.size() + padded + l.tail.size());
      EXPECT_EQ(ToHex(bit_body.substr(0, front_sync_bit.size())), ToHex(front_sync_bit));
      EXPECT_EQ(ToHex(bin.substr(0, front_sync_bin.size())), ToHex(front_sync_bin));
      EXPECT_EQ(bit_body.substr(bit_body.size() - l.tail.size()), l.tail);
      const std::string cipher = bit_body.substr(front_sync_bit.size(), padded);
      EXPECT_EQ(cipher, bin.substr(front_sync_bin.size(), padded));

      qn_test::WriteFile(dir / "c.bin", cipher);
      RunOpenssl({"enc", "-d", m.openssl, "-nopad", "-K", m.key, "-in", (dir / "c.bin").string(), "-out",
                  (dir / "d.bin").string()});
      const std::string plain = l.data + std::string(padded - l.data.size(), '\xFF');
      EXPECT_EQ(qn_test::ReadFile(dir / "d.bin"), plain);
    }
  }
  EXPECT_NE(log.find("PRG-5008 CRITICAL-WARNING: CheckBitFile: feature code CRC check failed, invalid bit file!"),
            std::string::npos);
  EXPECT_TRUE(HasLine(log, "PRG-8516 ERROR: Encrypt:: the bit has been encrypted")) << log;
  EXPECT_TRUE(HasLine(r.out, "again 1")) << r.out;
  EXPECT_FALSE(fs::exists(dir / "again.bit"));
}

TEST(EncryptConsole, RefusalsEndWithTclErrorAndWriteNoFile) {
  qn_test::TempDir dir;
  const std::string key = "000102030405060708090a0b0c0d0e0f";
  bitw::WriteBytes(dir / "p.bin", std::string(20, '\x5A'));
  bitw::WriteBytes(dir / "nosync.bit", bitw::EncodeBit({"# Version: 1"}, {0xFFFFFFFF, 0x12345678}));
  // NW2A100 with its sync word too close to the header for the 80 bytes.
  bitw::WriteBytes(dir / "close.bit", bitw::EncodeBit({"# Architecture: NW2A100"}, {0xFFFFFFFF, 0x1, 0xCC55AA33, 0x2}));
  const struct {
    const char* args;
    const char* message;  // a log line, or a console line when it starts with "Encrypt: "
  } cases[] = {
      {"-key K -plain_bin p.bin -encrypt_bin o.bin",
       "PRG-8001 ERROR: Encrypt: Please specify the option: -mode <aes128/aes256/sm4>."},
      {"-mode aes192 -key K -plain_bin p.bin -encrypt_bin o.bin",
       "PRG-8514 ERROR: Encrypt:: only support aes128, aes256 and sm4 encrypt"},
      {"-mode aes256 -key K -plain_bin p.bin -encrypt_bin o.bin",
       "PRG-8511 ERROR: Encrypt:: key() should be made up of 64 hex numbers."},
      {"-mode sm4 -key 000102030405060708090a0b0c0d0e0g -plain_bin p.bin -encrypt_bin o.bin",
       "PRG-8511 ERROR: Encrypt:: key() should be made up of 32 hex numbers."},
      {"-mode aes128 -plain_bin p.bin -encrypt_bin o.bin",
       "PRG-8511 ERROR: Encrypt:: key() should be made up of 32 hex numbers."},
      {"-mode aes128 -key_file missing.txt -plain_bin p.bin -encrypt_bin o.bin",
       "PRG-8002 ERROR: Cannot open file missing.txt"},
      {"-mode aes128 -key K -encrypt_bin o.bin",
       "PRG-8517 ERROR: encrypt: please specify the bit file that need to be encrypted"},
      {"-mode aes128 -key K -plain_bin p.bin", "PRG-8517 ERROR: encrypt: please specify the encrypted bit file"},
      {"-mode aes128 -key K -plain_bit p.bin -encrypt_bin o.bin", "PRG-8003 ERROR: Encrypt:: the bit file(p.bin) is invalid"},
      {"-mode aes128 -key K -plain_bin nosync.bit -encrypt_bin o.bin",
       "PRG-8003 ERROR: Encrypt:: the bin file(nosync.bit) is invalid"},
      {"-mode aes128 -key K -plain_bin missing.bin -encrypt_bin o.bin", "PRG-8002 ERROR: Cannot open file missing.bin"},
      {"-mode aes128 -key K -plain_bit nosync.bit -encrypt_bit o.bit", "Encrypt: cannot find the bitsream sync position"},
      {"-mode aes128 -key K -plain_bit close.bit -encrypt_bit o.bit", "Encrypt: cannot find the encrypt sync position"},
      {"-mode aes128 -key K -plain_bin p.bin -encrypt_bin p.bin", "PRG-8002 ERROR: Cannot open file p.bin"},
  };
  std::string input;
  int n = 0;
  for (const auto& c : cases) {
    std::string args = c.args;
    const size_t k = args.find("-key K");
    if (k != std::string::npos) args.replace(k, 6, "-key " + key);
    // The key-expansion file is written after the input is read: the last
    // case (an output naming the input) has none.
    const bool last = n + 1 == static_cast<int>(std::size(cases));
    input += "puts \"case" + std::to_string(n++) + " [catch {encrypt " + args + (last ? "" : " -key_exp kx.txt") + "}]\"\n";
  }
  auto r = RunConsole(dir, input);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string log = qn_test::ReadFile(dir / "a.log");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].args);
    EXPECT_TRUE(HasLine(r.out, "case" + std::to_string(i) + " 1")) << r.out;
    const std::string msg = cases[i].message;
    if (msg.rfind("Encrypt: ", 0) == 0) EXPECT_TRUE(HasLine(r.out, msg)) << r.out;
    else EXPECT_TRUE(HasLine(log, msg)) << log;
  }
  // Only the inputs are left; the input named as an output is unchanged.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "p.bin" || name == "nosync.bit" || name == "close.bit" || name.rfind("a.log", 0) == 0 ||
                name == ".history")
        << name;
  }
  EXPECT_EQ(qn_test::ReadFile(dir / "p.bin"), std::string(20, '\x5A'));
}

TEST(EncryptConsole, NoKeyOrKeyExpansionTextOutsideTheKeyExpansionFiles) {
  qn_test::TempDir dir;
  const std::string key = "8899AABBCCDDEEFF0011223344556677";
  bitw::WriteBytes(dir / "p.bin", AsString(RandomBytes(40, 3)));
  qn_test::WriteFile(dir / "key.txt", key + "\n");
  const std::string input =
      "debug_mode ON\n"
      "encrypt -mode aes128 -key " + key + " -plain_bin p.bin -encrypt_bin e1.bin -key_exp x1.txt\n"
      "encrypt -mode sm4 -key " + key + " -plain_bin p.bin -encrypt_bit e2.bit -key_exp x2.txt\n"
      "aes_encrypt -key " + key + " -plain_bin p.bin -encrypt_bin e3.bin -key_exp x3.txt\n"
      "aes_encrypt -key_file key.txt -plain_bin p.bin -encrypt_bin e4.bin -key_exp x4.txt\n"
      "aes_encrypt -key " + key + " -plain_bin p.bin -encrypt_bin bad.txt\n"
      "encrypt -mode aes256 -key " + key + " -plain_bin p.bin -encrypt_bin e5.bin\n"
      "aes_encrypt -key " + key + " -plain_bit p.bin -encrypt_bin e6.bin\n"
      // The key given where its file was meant, as it stands and in lower case.
      "encrypt -mode aes128 -key_file " + key + " -plain_bin p.bin -encrypt_bin e7.bin\n"
      "puts kf=[catch {aes_encrypt -key_file 0x" + key + " -plain_bin p.bin -encrypt_bin e8.bin}]\n"
      "encrypt -mode sm4 -hmac_key_file " + key + " -key_file 8899aabbccddeeff0011223344556677 -plain_bin p.bin "
      "-encrypt_bin e9.bin\n"
      "export_program_log -svf prog.svf\n"
      "debug_mode OFF\n";
  auto r = RunConsole(dir, input);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> secrets = {key};
  std::string lower = key;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  secrets.push_back(lower);
  for (const char* f : {"x1.txt", "x2.txt", "x3.txt", "x4.txt"}) {
    std::string text = qn_test::ReadFile(dir / f);
    ASSERT_EQ(text.size(), 33u) << f;
    secrets.push_back(text.substr(0, 32));
    EXPECT_EQ(Mode(dir / f), 0600u) << f;
  }
  EXPECT_EQ(qn_test::ReadFile(dir / "e1.bin"), qn_test::ReadFile(dir / "e3.bin"));
  EXPECT_EQ(qn_test::ReadFile(dir / "e1.bin"), qn_test::ReadFile(dir / "e4.bin"));
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name == "key.txt" || (name.size() == 6 && name[0] == 'x')) continue;
    const std::string text = qn_test::ReadFile(e.path());
    for (const std::string& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << name << " holds " << s;
  }
  for (const std::string& s : secrets) {
    EXPECT_EQ(r.out.find(s), std::string::npos) << s;
    EXPECT_EQ(r.err.find(s), std::string::npos) << s;
  }
  EXPECT_TRUE(fs::exists(dir / "a.log"));
  const std::string log = qn_test::ReadFile(dir / "a.log");
  EXPECT_NE(log.find("start command \"encrypt -mode aes128 -key ******"), std::string::npos);
  EXPECT_NE(log.find("start command \"encrypt -mode aes128 -key_file ****** -plain_bin p.bin"), std::string::npos)
      << log;
  EXPECT_TRUE(HasLine(log, "PRG-8000 ERROR: -key_file names no file: its value is key text, which is given with -key."))
      << log;
  EXPECT_TRUE(HasLine(r.out, "kf=1")) << r.out;
  EXPECT_FALSE(fs::exists(dir / "e7.bin"));
}

}  // namespace
