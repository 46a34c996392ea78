// AES, SM4, SHA-256 and HMAC-SHA256 against the published example vectors
// and against the system's openssl on random data.
#include <gtest/gtest.h>

#include <cstring>

#include "config/packet/crypto/aes.h"
#include "config/packet/crypto/hmac_sha256.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/packet/crypto/sha256.h"
#include "config/packet/crypto/sm4.h"
#include "test_crypto_util.h"
#include "test_support.h"

using namespace crypto_test;

namespace {

// Row-order load and store of a block given in input order.
void LoadRowOrder(const std::vector<uint8_t>& in, uint8_t state[16]) {
  // Input byte r + 4c goes to state[4r + c], so byte 1 lands in state[4] and byte 4 in state[1].
  // The block routines work on this transposed layout, and feeding them input order would give a
  // wrong cipher text.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) state[4 * r + c] = in[r + 4 * c];
}
// Undoes LoadRowOrder, so that a result can be compared with vectors written in input order.
std::vector<uint8_t> StoreRowOrder(const uint8_t state[16]) {
  std::vector<uint8_t> out(16);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r + 4 * c] = state[4 * r + c];
  return out;
}

// The steps must run in this order: hex text to key bytes, key bytes to schedule, then the block
// in row order, which is encrypted in place.
TEST(Aes, ExampleVectorsInRowOrder) {
  const std::string plain = "00112233445566778899aabbccddeeff";
  {
    std::string key_text = "000102030405060708090A0B0C0D0E0F";
    // The schedule holds 11 round keys of 16 bytes, 176 in all; AES-256 below needs 15, which
    // makes 240.
    uint8_t key[16], sched[176], state[16];
    ASSERT_TRUE(Aes128KeyFromHex(key_text, key));
    EXPECT_EQ(key_text, "000102030405060708090a0b0c0d0e0f");  // lower-cased in place
    Aes128ExpandKey(key, sched);
    LoadRowOrder(FromHex(plain), state);
    Aes128EncryptBlock(state, sched);
    EXPECT_EQ(ToHex(StoreRowOrder(state)), "69c4e0d86a7b0430d8cdb78070b4c55a");
  }
  {
    std::string key_text = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    uint8_t key[32], sched[240], state[16];
    ASSERT_TRUE(Aes256KeyFromHex(key_text, key));
    Aes256ExpandKey(key, sched);
    LoadRowOrder(FromHex(plain), state);
    Aes256EncryptBlock(state, sched);
    EXPECT_EQ(ToHex(StoreRowOrder(state)), "8ea2b7ca516745bfeafc49904b496089");
  }
}

// The key-expansion texts that the encryption writes: round key 10 of
// AES-128, round keys 13 and 14 of AES-256 (FIPS-197 appendix A keys).
TEST(Aes, KeyExpansionLastRoundKeys) {
  std::string k128 = "2b7e151628aed2a6abf7158809cf4f3c";
  uint8_t key128[16], s128[176];
  ASSERT_TRUE(Aes128KeyFromHex(k128, key128));
  Aes128ExpandKey(key128, s128);
  // Round key 10 starts at byte 10 * 16 = 160, the last 16 bytes of the schedule.
  EXPECT_EQ(ToHex(s128 + 160, 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");

  std::string k256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
  uint8_t key256[32], s256[240];
  ASSERT_TRUE(Aes256KeyFromHex(k256, key256));
  Aes256ExpandKey(key256, s256);
  // Round key 14 starts at 14 * 16 = 224, which is also word 56 at four bytes a word.
  EXPECT_EQ(ToHex(s256 + 224, 16), "fe4890d1e6188d0b046df344706c631e");  // w[56..59]
  // The expansion begins by copying the 32 key bytes, so round key 1 is the second half of k256
  // unchanged.
  EXPECT_EQ(ToHex(s256 + 16, 16), "1f352c073b6108d72d9810a30914dff4");   // w[4..7]: key words
}

// A refused key must leave no trace: neither the text, which a good key has lower-cased, nor the
// output buffer may change.
TEST(Aes, KeyFromHexRefusesBadText) {
  // The byte count selects the AES-128 or AES-256 reader, so the same kind of error can be tried
  // on both lengths.
  struct Case {
    std::string text;
    size_t bytes;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0g", 16},  // letter past f
      {"0x0102030405060708090a0b0c0d0e0f", 16},  // prefix
      {"000102030405060708090a0b0c0d0e0", 16},   // 31 digits
      {"000102030405060708090a0b0c0d0e0f00", 16},
      {std::string(63, 'A'), 32},
      {std::string(63, 'A') + " ", 32},
  };
  for (auto& c : cases) {
    uint8_t key[32];
    // The marker 0x5a fills the buffer first, so that even a partly written key shows up
    // afterwards.
    std::memset(key, 0x5a, sizeof(key));
    // The readers change their argument in place, so they work on a copy and c.text stays for the
    // comparison.
    std::string text = c.text;
    bool ok = c.bytes == 16 ? Aes128KeyFromHex(text, key) : Aes256KeyFromHex(text, key);
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(text, c.text) << "text changed although refused";
    for (uint8_t b : key) ASSERT_EQ(b, 0x5a) << "key written although refused: " << c.text;
  }
}

TEST(Aes, EcbAgreesWithOpensslOnRandomData) {
  qn_test::TempDir tmp;
  // The seed is fixed, so a failure can be repeated with the same bytes. The size is a whole
  // number of blocks because openssl is run with -nopad and the ECB functions refuse a remainder.
  std::vector<uint8_t> data = RandomBytes(16 * 1000, 7);
  qn_test::WriteFile(tmp / "plain.bin", AsString(data));
  for (int bits : {128, 256}) {
    std::vector<uint8_t> key = RandomBytes(bits / 8, bits);
    std::string key_text = ToHex(key);
    std::vector<uint8_t> out(data.size());
    // Both buffers have the AES-256 sizes; the AES-128 run uses the first 16 and 176 bytes.
    uint8_t kb[32], sched[240];
    if (bits == 128) {
      ASSERT_TRUE(Aes128KeyFromHex(key_text, kb));
      Aes128ExpandKey(kb, sched);
      ASSERT_TRUE(Aes128EncryptEcb(sched, data.data(), out.data(), data.size()));
    } else {
      ASSERT_TRUE(Aes256KeyFromHex(key_text, kb));
      Aes256ExpandKey(kb, sched);
      ASSERT_TRUE(Aes256EncryptEcb(sched, data.data(), out.data(), data.size()));
    }
    std::string cipher = bits == 128 ? "-aes-128-ecb" : "-aes-256-ecb";
    RunOpenssl({"enc", cipher, "-nopad", "-K", key_text, "-in", (tmp / "plain.bin").string(), "-out",
                (tmp / "ref.bin").string()});
    EXPECT_EQ(ToHex(out), ToHex(qn_test::ReadFile(tmp / "ref.bin"))) << bits;

    // The row-order block routine gives the same blocks.
    for (size_t off = 0; off < 64; off += 16) {
      uint8_t state[16];
      // The ECB functions take bytes in input order but the block routines want rows, hence the
      // reordering on both sides. ECB blocks do not depend on each other, so a block at offset off
      // can be compared alone with the output there.
      LoadRowOrder(std::vector<uint8_t>(data.begin() + off, data.begin() + off + 16), state);
      if (bits == 128) Aes128EncryptBlock(state, sched);
      else Aes256EncryptBlock(state, sched);
      EXPECT_EQ(ToHex(StoreRowOrder(state)), ToHex(out.data() + off, 16));
    }
  }
}

TEST(Aes, EcbRefusesPartialBlocks) {
  uint8_t sched[240] = {};
  std::vector<uint8_t> in(33, 0x11), out(33, 0xEE);
  // 17 and 33 are one byte past a whole number of blocks. The full blocks before that byte must
  // not be encrypted either, which the 0xEE check shows.
  EXPECT_FALSE(Aes128EncryptEcb(sched, in.data(), out.data(), 17));
  EXPECT_FALSE(Aes256EncryptEcb(sched, in.data(), out.data(), 33));
  for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
  // Zero is a multiple of 16, so an empty run counts as success.
  EXPECT_TRUE(Aes128EncryptEcb(sched, in.data(), out.data(), 0));
}

TEST(Sm4, StandardExamples) {
  std::string key_text = "0123456789ABCDEFFEDCBA9876543210";
  uint8_t key[16];
  // An SM4 key has 16 bytes like an AES-128 key, so the same hex reader serves here.
  ASSERT_TRUE(Aes128KeyFromHex(key_text, key));
  Sm4Context ctx;
  Sm4SetEncryptKey(&ctx, key);
  EXPECT_EQ(ctx.mode, kSm4Encrypt);
  // The first and last round keys are checked apart from the cipher text, to tell a fault in the
  // key schedule from one in the rounds.
  EXPECT_EQ(ctx.rk[0], 0xf12186f9u);
  EXPECT_EQ(ctx.rk[31], 0x9124a012u);

  std::vector<uint8_t> block = FromHex("0123456789abcdeffedcba9876543210");
  std::vector<uint8_t> out(16);
  // The result goes to a separate buffer, leaving block as the plain text from which the repeated
  // encryption below starts.
  ASSERT_TRUE(Sm4EncryptBlocks(&ctx, kSm4Encrypt, 16, block.data(), out.data()));
  EXPECT_EQ(ToHex(out), "681edf34d206965e86b3e94f536e4246");

  // The standard's second example: the same block encrypted 1,000,000 times.
  for (int i = 0; i < 1000000; ++i) Sm4EncryptBlocks(&ctx, kSm4Encrypt, 16, block.data(), block.data());
  // Source and destination were the same buffer in that loop, so this result also depends on
  // encryption in place working.
  EXPECT_EQ(ToHex(block), "595298c7c6fd271f0402f804c33d3f66");
}

TEST(Sm4, RefusesPartialBlocksAndIgnoresEmpty) {
  uint8_t key[16] = {};
  Sm4Context ctx;
  Sm4SetEncryptKey(&ctx, key);
  std::vector<uint8_t> in(32, 1), out(32, 0xEE);
  // The whole block in front of the odd byte must stay unwritten too; the loop below checks out
  // after both calls.
  EXPECT_FALSE(Sm4EncryptBlocks(&ctx, kSm4Encrypt, 17, in.data(), out.data()));
  EXPECT_TRUE(Sm4EncryptBlocks(&ctx, kSm4Encrypt, 0, in.data(), out.data()));
  for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
  // Clearing must wipe the round keys, as they are derived from the key and would otherwise remain
  // in the context.
  Sm4Clear(&ctx);
  for (uint32_t w : ctx.rk) EXPECT_EQ(w, 0u);
}

TEST(Sm4, EcbAgreesWithOpensslOnRandomData) {
  qn_test::TempDir tmp;
  // As with AES, the length is a multiple of 16 so that -nopad and Sm4EncryptBlocks both accept
  // it.
  std::vector<uint8_t> data = RandomBytes(16 * 1000, 11);
  std::vector<uint8_t> key = RandomBytes(16, 12);
  qn_test::WriteFile(tmp / "plain.bin", AsString(data));
  Sm4Context ctx;
  Sm4SetEncryptKey(&ctx, key.data());
  std::vector<uint8_t> out(data.size());
  ASSERT_TRUE(Sm4EncryptBlocks(&ctx, kSm4Encrypt, data.size(), data.data(), out.data()));
  RunOpenssl({"enc", "-sm4-ecb", "-nopad", "-K", ToHex(key), "-in", (tmp / "plain.bin").string(), "-out",
              (tmp / "ref.bin").string()});
  EXPECT_EQ(ToHex(out), ToHex(qn_test::ReadFile(tmp / "ref.bin")));
}

// The digest must not depend on how a message is cut up, so it is computed at once and again
// through Init, Update and Final. The empty message never reaches Update, which tests Final
// straight after Init.
TEST(Sha256, ExampleMessagesInPiecesOfAnySize) {
  struct Case {
    std::string msg, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(Sha256Digest(c.msg.data(), c.msg.size())), c.digest);
    // The million-byte message is hashed in one piece only; 130 further passes over it would add
    // time and little else.
    if (c.msg.size() > 1000) continue;
    // Sizes up to 130 include pieces below, equal to and above the 64-byte block, and ones
    // spanning two blocks.
    for (size_t piece = 1; piece <= 130; ++piece) {
      Sha256Context ctx;
      Sha256Init(&ctx);
      for (size_t off = 0; off < c.msg.size(); off += piece)
        Sha256Update(&ctx, c.msg.data() + off, std::min(piece, c.msg.size() - off));
      uint8_t out[32];
      Sha256Final(&ctx, out);
      ASSERT_EQ(ToHex(out, 32), c.digest) << "piece size " << piece;
    }
  }
}

TEST(Sha256, AgreesWithOpensslAcrossPaddingBoundaries) {
  qn_test::TempDir tmp;
  std::vector<uint8_t> data = RandomBytes(300, 3);
  // Padding adds one byte and an 8-byte length. 55 bytes just fill a block (55 + 1 + 8 = 64),
  // while 56 need another; 119 and 120 are the same edge one block later.
  for (size_t n : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    qn_test::WriteFile(tmp / "m.bin", std::string(data.begin(), data.begin() + n));
    // With -r openssl prints the digest first and the file name after it, so the first 64
    // characters are the hash.
    std::string ref = RunOpenssl({"dgst", "-sha256", "-r", (tmp / "m.bin").string()});
    EXPECT_EQ(ToHex(Sha256Digest(data.data(), n)), ref.substr(0, 64)) << n;
  }
}

// Messages of 512 MiB and more: the length field must carry the full bit
// count, not the count modulo 2^32.
TEST(Sha256, LengthFieldBeyondFourGigabits) {
  std::vector<uint8_t> zeros(1 << 20, 0);
  Sha256Context ctx;
  Sha256Init(&ctx);
  // 512 pieces of 1 MiB are 2^29 bytes, or 2^32 bits. With the three bytes added next the count is
  // 2^32 + 24, which a 32-bit counter would hold as 24.
  for (int i = 0; i < 512; ++i) Sha256Update(&ctx, zeros.data(), zeros.size());
  Sha256Update(&ctx, "abc", 3);
  uint8_t out[32];
  Sha256Final(&ctx, out);
  // Python's hashlib supplies the reference because it can build the message from a repeated
  // buffer, with no file of 512 MiB on disk.
  qn_test::RunResult r = qn_test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import hashlib\nh=hashlib.sha256()\nz=bytes(1<<20)\nfor i in range(512): h.update(z)\n"
       "h.update(b'abc')\nprint(h.hexdigest())"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ToHex(out, 32), r.out.substr(0, 64));
}

TEST(HmacSha256, Rfc4231Vectors) {
  struct Case {
    std::vector<uint8_t> key;
    std::string data, tag;
  } cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {AsBytes("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::vector<uint8_t>(131, 0xaa),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
       "to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  // The 131-byte keys are longer than the 64-byte hash block and are hashed first, while the
  // shorter ones are padded with zeros, so both key paths are run.
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(HmacSha256(c.key.data(), c.key.size(), c.data.data(), c.data.size())), c.tag);
    // The incremental form over two pieces gives the same tag.
    HmacSha256Context ctx;
    HmacSha256Init(&ctx, c.key.data(), c.key.size());
    size_t half = c.data.size() / 2;
    HmacSha256Update(&ctx, c.data.data(), half);
    // The second piece takes what is left after half, so an odd length loses no byte to the
    // division.
    HmacSha256Update(&ctx, c.data.data() + half, c.data.size() - half);
    uint8_t out[32];
    HmacSha256Final(&ctx, out);
    EXPECT_EQ(ToHex(out, 32), c.tag);
  }
}

TEST(HmacSha256, AgreesWithOpensslOnRandomData) {
  qn_test::TempDir tmp;
  std::vector<uint8_t> data = RandomBytes(5000, 21);
  std::vector<uint8_t> key = RandomBytes(32, 22);
  qn_test::WriteFile(tmp / "m.bin", AsString(data));
  // The key is passed as hexkey because its random bytes may include zeros and other values that
  // cannot stand in an argument as text.
  std::string ref = RunOpenssl(
      {"dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + ToHex(key), "-r", (tmp / "m.bin").string()});
  EXPECT_EQ(ToHex(HmacSha256(key.data(), key.size(), data.data(), data.size())), ref.substr(0, 64));
}

TEST(SecureWipe, ClearsTextAndBuffers) {
  std::string secret = "00112233445566778899aabbccddeeff";
  // The text form wipes and also empties the string, whereas the buffer form below keeps the size
  // and sets the bytes to 0.
  SecureWipe(secret);
  EXPECT_TRUE(secret.empty());
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SecureWipe(buf, sizeof(buf));
  for (uint8_t b : buf) EXPECT_EQ(b, 0);
}

}  // namespace
