// m_pack_file: production and ota images from two generated packages.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "config/vecgen/vecgen_commands.h"
#include "test_support.h"

namespace {

// A package of `size` bytes: a 512-byte information block (byte i holds
// `tag` + i) and a binary whose ID byte, marker and sync word are sound.
std::string Package(size_t size, uint8_t id, char tag) {
  // The caller must ask for at least 566 bytes: the header and sync writes below go to fixed
  // offsets, the last being 512 + 53, and are not checked against `size`.
  std::string p(size, '\0');
  // The cast keeps the low eight bits, so the pattern wraps: with tag 'a' (0x61) byte 159 is 0x00.
  // At equal offsets the blocks of two different tags never match, which shows whose block a piece
  // of the image came from.
  for (size_t i = 0; i < 512; ++i) p[i] = static_cast<char>(tag + i);
  // Seven is odd, so any 256 neighbouring bytes of this pattern differ from each other and a
  // binary copied a few bytes off does not compare equal.
  for (size_t i = 512; i < size; ++i) p[i] = static_cast<char>(i * 7);
  // These overwrite the pattern, so they must come after it. Bytes 0 to 6 of the binary hold the
  // ID and marker, bytes 50 to 53 the sync word; the pattern stays in between.
  const uint8_t head[] = {id, 0x00, 0xFF, 0xDD, 0x66, 0xBB, 0x22};
  for (size_t i = 0; i < sizeof head; ++i) p[512 + i] = static_cast<char>(head[i]);
  const uint8_t sync[] = {0xCC, 0x55, 0xAA, 0x33};
  for (size_t i = 0; i < 4; ++i) p[512 + 50 + i] = static_cast<char>(sync[i]);
  return p;
}

class MPackFile : public ::testing::Test {
 protected:
  void SetUp() override {
    interp_ = Tcl_CreateInterp();  // sets up Tcl's object system
    old_cwd_ = std::filesystem::current_path();
    // The commands name their files without a folder, so the process has to stand in the temporary
    // directory.
    std::filesystem::current_path(dir_.path());
    qn_test::WriteFile(dir_ / "pq.pkg", Package(1024, 0x40, 'a'));
    qn_test::WriteFile(dir_ / "wrt.pkg", Package(1024, 0x80, 'b'));
  }
  void TearDown() override {
    // The working directory belongs to the whole process and would carry over to the next test. It
    // is put back before `dir_` is destroyed, which happens after TearDown.
    std::filesystem::current_path(old_cwd_);
    Tcl_DeleteInterp(interp_);
  }

  // Calls the command function directly, without evaluating a script, so Tcl does no substitution
  // or quoting on the words and odd file names arrive as written.
  int Call(const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    for (const std::string& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      // A new Tcl object starts with a reference count of zero. Holding one reference keeps it
      // alive if the command takes and drops its own; the matching release is after the call.
      Tcl_IncrRefCount(objv.back());
    }
    const int rc = MPackFileCmd(interp_, static_cast<int>(objv.size()), objv.data());
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }
  // The order matters to callers that index the result: word 6 is the type and word 10 the output
  // name.
  std::vector<std::string> Words(const std::string& type, const std::string& out = "out.bin") {
    return {"m_pack_file", "-pq", "pq.pkg", "-wrt", "wrt.pkg", "-type", type, "-version", "12", "-bin", out};
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  qn_test::MessageCapture messages_;
  Tcl_Interp* interp_ = nullptr;
};

// Sixteen bytes: the "12" passed by Words(), filled on the right with '0' to 15 characters, then a
// zero byte.
std::string VersionField() { return "12" + std::string(13, '0') + std::string(1, '\0'); }

TEST_F(MPackFile, ProductionImage) {
  // Case is ignored and so are characters after the known word; the refusal test shows that the
  // shorter "pr" is not enough.
  for (const char* type : {"Production", "prod", "PRODUCTION_X"}) {
    ASSERT_EQ(Call(Words(type)), TCL_OK) << type << messages_.text();
    const std::string img = qn_test::ReadFile(dir_ / "out.bin");
    // 258048 for the PQ slot, 512 for its information block, 261632 for the WRT slot and 512 for
    // its block make 520704.
    ASSERT_EQ(img.size(), 520704u) << type;
    const std::string pq = Package(1024, 0x40, 'a'), wrt = Package(1024, 0x80, 'b');
    EXPECT_EQ(img.substr(0, 512), pq.substr(512));
    EXPECT_EQ(img.substr(512, 258048 - 512), std::string(258048 - 512, '\xFF'));
    // Information block: "ok", version, own PQ field, dummy, version, own WRT field.
    EXPECT_EQ(img.substr(258048, 2), "ok");
    // Each 256-byte half of the block takes a new version in its bytes 2 to 17 and keeps the
    // package's bytes from 18 on, so 2 + 16 + 238 fill the half and the next starts at 258304.
    EXPECT_EQ(img.substr(258050, 16), VersionField());
    EXPECT_EQ(img.substr(258066, 238), pq.substr(18, 238));
    EXPECT_EQ(img.substr(258304, 2), pq.substr(256, 2));
    EXPECT_EQ(img.substr(258306, 16), VersionField());
    EXPECT_EQ(img.substr(258322, 238), pq.substr(274, 238));
    EXPECT_EQ(img.substr(258560, 512), wrt.substr(512));
    EXPECT_EQ(img.substr(259072, 520192 - 259072), std::string(520192 - 259072, '\xFF'));
    EXPECT_EQ(img.substr(520192, 2), "ok");
    EXPECT_EQ(img.substr(520194, 16), VersionField());
    EXPECT_EQ(img.substr(520210, 238), wrt.substr(18, 238));
  }
}

TEST_F(MPackFile, OtaImageCarriesLengthAndCrc) {
  ASSERT_EQ(Call(Words("ota2")), TCL_OK) << messages_.text();
  const std::string img = qn_test::ReadFile(dir_ / "out.bin");
  // A 32-byte header, 261120 bytes for the PQ binary and two 512-byte information blocks end at
  // 262176. The WRT binary follows without padding, so its 512 bytes end the file.
  ASSERT_EQ(img.size(), 262176u + 512u);
  EXPECT_EQ(img.substr(0, 16), VersionField());
  EXPECT_EQ(img.substr(16, 8), std::string(8, '\0'));
  auto le32 = [&img](size_t at) {
    uint32_t v = 0;
    // Goes from the highest address down, so the byte at `at` ends up lowest: 78 56 34 12 reads as
    // 0x12345678. The cast stops a negative char from spreading its sign.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(img[at + i]);
    return v;
  };
  EXPECT_EQ(le32(24), img.size() - 32);
  // Bit-reversed CRC-32/MPEG-2 of bytes 32 to the end.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 32; i < img.size(); ++i) {
    crc ^= static_cast<uint32_t>(static_cast<uint8_t>(img[i])) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
  }
  uint32_t reversed = 0;
  for (int i = 0; i < 32; ++i) reversed |= ((crc >> i) & 1u) << (31 - i);
  EXPECT_EQ(le32(28), reversed);
  EXPECT_EQ(img.substr(261152, 2), "\xFF\xFF");
  EXPECT_EQ(img.substr(261154, 16), VersionField());
  EXPECT_EQ(img.substr(261664, 2), "\xFF\xFF");
  EXPECT_EQ(img.substr(262176), Package(1024, 0x80, 'b').substr(512));

  // Outside check of the CRC with crcmod, where it is installed.
  const qn_test::RunResult probe = qn_test::RunProgram("/usr/bin/python3", {"-c", "import crcmod"});
  if (probe.exit_code != 0) GTEST_SKIP() << "python3 crcmod not installed";
  // The 32-digit format keeps leading zeros; without them the reversed text would be too short and
  // give another number.
  const std::string script =
      "import crcmod,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "f=crcmod.predefined.mkCrcFun('crc-32-mpeg')\n"
      "c=f(d[32:])\n"
      "r=int('{:032b}'.format(c)[::-1],2)\n"
      "print(int.from_bytes(d[24:28],'little')==len(d)-32 and int.from_bytes(d[28:32],'little')==r)\n";
  const qn_test::RunResult r =
      qn_test::RunProgram("/usr/bin/python3", {"-c", script, (dir_ / "out.bin").string()});
  EXPECT_EQ(r.out, "True\n") << r.err;
}

TEST_F(MPackFile, RefusalsWriteNothing) {
  qn_test::WriteFile(dir_ / "short.pkg", Package(767, 0x40, 'a'));
  qn_test::WriteFile(dir_ / "badid.pkg", Package(1024, 0x80, 'a'));
  std::string broken = Package(1024, 0x40, 'a');
  // Byte 51 of the binary is the second sync byte, 0x55, so the ID and marker stay sound and the
  // sync word alone is broken.
  broken[512 + 51] = 0x00;
  qn_test::WriteFile(dir_ / "nosync.pkg", broken);
  qn_test::WriteFile(dir_ / "big.pkg", Package(512 + 258049, 0x40, 'a'));
  qn_test::WriteFile(dir_ / "fits.pkg", Package(512 + 258048, 0x40, 'a'));
  const std::vector<std::string> base = Words("production");
  auto with = [&base](const std::string& option, const std::string& value) {
    std::vector<std::string> w = base;
    for (size_t i = 0; i + 1 < w.size(); ++i)
      if (w[i] == option) w[i + 1] = value;
    return w;
  };
  // Skips the option together with its value, so the words after it still pair up.
  auto without = [&base](const std::string& option) {
    std::vector<std::string> w;
    for (size_t i = 0; i < base.size(); ++i) {
      if (base[i] == option) {
        ++i;
        continue;
      }
      w.push_back(base[i]);
    }
    return w;
  };
  struct Case {
    std::vector<std::string> words;
    std::string text;
  };
  const Case cases[] = {
      {with("-type", "pr"), "PRG-8000 ERROR: Input type pr is not support, please using ota/production instead."},
      {with("-type", "OT"), "Input type ot is not support"},
      {without("-version"), "using -version parameter to specify generate package type is necessary."},
      {without("-type"), "using -version parameter to specify generate package type is necessary."},
      {without("-bin"), "using -bin parameter to specify generate file name is necessary."},
      {without("-pq"), "using -pq parameter to specify pq package file name is necessary."},
      {without("-wrt"), "using -wrt parameter to specify wrt package file name is necessary."},
      {with("-pq", "missing.pkg"), "Open file: missing.pkg failed."},
      {with("-pq", "short.pkg"), "Input file short.pkg size is: 767 < min require size 768"},
      {with("-pq", "badid.pkg"), "PQ ID is abnormal."},
      {with("-wrt", "pq.pkg"), "WRT ID is abnormal."},
      {with("-pq", "nosync.pkg"), "pq bit stream is abnormal."},
      {with("-pq", "big.pkg"), "PQ bit file size overflow."},
      {with("-bin", std::string(256, 'a')), "bigger than max length 255"},
      {with("-bin", "caf\xC3\xA9.bin"), "invalid, please modify to correct English path"},
      {with("-bin", "pq.pkg"), "Open file: pq.pkg failed."},
      {with("-bin", "wrt.pkg"), "Open file: wrt.pkg failed."},
      {with("-bin", "nofolder/out.bin"), "Open file: nofolder/out.bin failed."},
  };
  for (const Case& c : cases) {
    // Without this a text left by the previous case could satisfy the search.
    messages_.clear();
    EXPECT_EQ(Call(c.words), TCL_ERROR) << c.text;
    EXPECT_TRUE(messages_.Contains(c.text)) << c.text << "\n" << messages_.text();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.bin")) << c.text;
  }
  EXPECT_EQ(qn_test::ReadFile(dir_ / "pq.pkg"), Package(1024, 0x40, 'a'));  // inputs untouched
  EXPECT_EQ(qn_test::ReadFile(dir_ / "wrt.pkg"), Package(1024, 0x80, 'b'));

  // An ota PQ binary may hold at most 261120 bytes; a production one
  // exactly 258048 fills its slot.
  messages_.clear();
  EXPECT_EQ(Call(with("-pq", "fits.pkg")), TCL_OK) << messages_.text();
  EXPECT_EQ(std::filesystem::file_size(dir_ / "out.bin"), 520704u);
  qn_test::WriteFile(dir_ / "otabig.pkg", Package(512 + 261121, 0x40, 'a'));
  // The output is renamed because out.bin now exists from the successful run above and could not
  // show that nothing was written.
  std::vector<std::string> ota = with("-pq", "otabig.pkg");
  ota[6] = "ota";
  ota[10] = "ota.bin";
  messages_.clear();
  EXPECT_EQ(Call(ota), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("PQ bi file size overflow.")) << messages_.text();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ota.bin"));
}

}  // namespace
