// merge_dualboot_bit, create_flash_file, merge_flash_file and api_test's
// user flash mode run in the console program on generated files, with the
// images checked byte by byte and against outside tools (srec_cat for the
// Intel HEX copy, python3-crcmod for the CRCs, jq for the user flash file);
// gen_jtag_axis_vec with them where an output names an input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A TR6 part of this build and its device name.
constexpr const char* kTr6Part = "TR6L45BG256B";
constexpr const char* kTr6Device = "tr6_4";

class FlashImageConsole : public ::testing::Test {
 protected:
  // Runs the lines in the console program; ZR_ROOT is a private root when
  // `root` is set (its arch and lib folders are the build's).
  void Run(const std::string& input, bool private_root = false) {
    qn_test::RunOptions o;
    o.cwd = dir.path();
    o.stdin_text = input;
    o.timeout_ms = 120000;
    if (private_root) {
      fs::create_directories(dir / "root" / "doc" / "config");
      std::error_code ec;
      fs::create_directory_symlink(qn_test::StageDir() / "arch", dir / "root" / "arch", ec);
      fs::create_directory_symlink(qn_test::StageDir() / "lib", dir / "root" / "lib", ec);
      o.env["ZR_ROOT"] = (dir / "root").string();
    } else {
      o.unset_env = {"ZR_ROOT"};
    }
    result = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "run.log"}, o);
    log = qn_test::ReadFile(dir / "run.log");
  }
  bool LogHas(const std::string& part) const { return log.find(part) != std::string::npos; }
  std::string Read(const std::string& name) const { return qn_test::ReadFile(dir / name); }
  bool Exists(const std::string& name) const { return fs::exists(dir / name); }
  // Output of a tool run in the test folder (through the shell only for
  // fixed command texts of this test).
  std::string Tool(const std::string& command) {
    qn_test::RunOptions o;
    o.cwd = dir.path();
    qn_test::RunResult r = qn_test::RunProgram("/bin/sh", {"-c", command}, o);
    EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.err;
    return r.out;
  }
  std::string Crcmod(const std::string& name, const std::string& bytes) {
    qn_test::WriteFile(dir / "crc_input.bin", bytes);
    return Tool("/usr/bin/python3 -c \"import crcmod.predefined as p; print('%x' % p.mkCrcFun('" + name +
                "')(open('crc_input.bin', 'rb').read()))\"");
  }

  // An older-family .bit: device header lines, an optional feature line and
  // records of the given data.
  std::string Tr6Bit(const std::string& feature, const std::vector<std::string>& records) {
    std::vector<std::string> header = {std::string("# Architecture: ") + kTr6Device,
                                       std::string("# Package: ") + kTr6Part};
    if (!feature.empty()) header.push_back(bitw::FeatureCodeLine(feature));
    header.push_back("# Transfer CRC: 00000000000000000000000000000000");
    return bitw::EncodeRecordBit(header, records);
  }

  qn_test::TempDir dir;
  qn_test::RunResult result;
  std::string log;
};

std::string Pattern(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13);
  return s;
}

TEST_F(FlashImageConsole, Tr6DualBootImage) {
  const std::string pf = bitw::FeatureBytes(1), gf = bitw::FeatureBytes(2);
  const std::string pdata = Pattern(300, 3), gdata = Pattern(500, 9);
  qn_test::WriteFile(dir / "a.bit", Tr6Bit(pf, {pdata.substr(0, 100), pdata.substr(100)}));
  qn_test::WriteFile(dir / "b.bit", Tr6Bit(gf, {gdata}));
  Run("merge_dualboot_bit -bit1 a.bit -bit2 b.bit -bin out.bin\n");
  ASSERT_TRUE(LogHas("GenDualbootBit:: Generate bin file out.bin.")) << log;
  const std::string img = Read("out.bin");
  ASSERT_EQ(img.size(), 0x41000u + 16 + gdata.size());
  EXPECT_EQ(img.substr(0, 16), pf);
  EXPECT_EQ(img.substr(16, pdata.size()), pdata);
  EXPECT_EQ(img.substr(16 + pdata.size(), 0x40000 - 16 - pdata.size()), std::string(0x40000 - 16 - pdata.size(), '\xFF'));
  const std::string jump = img.substr(0x40000, 46);
  EXPECT_EQ(jump.substr(0, 16), pf);
  EXPECT_EQ(jump.substr(16, 8), std::string(8, '\xFF'));
  EXPECT_EQ(jump.substr(24, 12), std::string("\xCC\x55\xAA\x33\xC9\x00\x00\x06\x03\x04\x10\x00", 12));
  EXPECT_EQ(jump.substr(38, 8), std::string(8, '\xFF'));
  char crc[8];
  std::snprintf(crc, sizeof crc, "%x\n", (static_cast<unsigned char>(jump[36]) << 8) | static_cast<unsigned char>(jump[37]));
  EXPECT_EQ(Crcmod("crc-16-buypass", jump.substr(28, 8)), crc);
  EXPECT_EQ(img.substr(0x40000 + 46, 0x41000 - 0x40000 - 46), std::string(0x41000 - 0x40000 - 46, '\xFF'));
  EXPECT_EQ(img.substr(0x41000, 16), gf);
  EXPECT_EQ(img.substr(0x41000 + 16), gdata);
  Tool("srec_cat out.hex -Intel -o x.bin -Binary && cmp x.bin out.bin");
  // No intermediate file is left beside the inputs.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// Refusals and overflows: no image, and an earlier image of that name stays.
TEST_F(FlashImageConsole, DualBootRefusalsLeaveNoImage) {
  const std::string pf = bitw::FeatureBytes(1);
  qn_test::WriteFile(dir / "a.bit", Tr6Bit(pf, {Pattern(64, 1)}));
  qn_test::WriteFile(dir / "big.bit", Tr6Bit(pf, {Pattern(8000, 1)}));
  std::vector<std::string> big_records;
  for (int i = 0; i < 40; ++i) big_records.push_back(Pattern(8000, static_cast<uint8_t>(i)));
  qn_test::WriteFile(dir / "huge.bit", Tr6Bit(pf, big_records));  // past the jump block at 0x40000
  std::string bad = Tr6Bit(pf, {Pattern(64, 1)});
  bad.replace(bad.find("# Feature code: "), 16, "# Feature code: 12:");
  qn_test::WriteFile(dir / "bad.bit", bad);
  std::string cut = Tr6Bit(pf, {Pattern(64, 1)});
  qn_test::WriteFile(dir / "cut.bit", cut.substr(0, cut.size() - 10));
  qn_test::WriteFile(dir / "out.bin", "old");
  struct Case {
    std::string line;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"merge_dualboot_bit -bit1 huge.bit -bit2 a.bit -bin out.bin", "Primary size is: 320016, header address is: 00040000, overflow"},
      {"merge_dualboot_bit -bit1 bad.bit -bit2 a.bit -bin out.bin", "GenDualbootBit:: the bit file(bad.bit) is invalid"},
      {"merge_dualboot_bit -bit1 cut.bit -bit2 a.bit -bin out.bin", "CheckBitFile: CRC check failed, invalid bit file!"},
      {"merge_dualboot_bit -bit1 a.bit -bit2 a.bit -bin out.hex", "MergeDualbootBit: Please specify a valid output file "},
      {"merge_dualboot_bit -bit1 a.bit -bit2 a.bit -bin out.bin -chip TR6L45BG256B -header 0xZZ", "is not a hex text"},
      {"merge_dualboot_bit -bit1 a.dat -bit2 a.bit -bin out.bin", "Please specify a valid default bit file"},
      {"merge_dualboot_bit -bit1 big.bit -bit2 big.bit -bin out.bin -start_addr 0x4G", "0x4G  is not a valid param!"},
  };
  std::string input;
  for (const Case& c : cases) input += c.line + "\n";
  Run(input);
  for (const Case& c : cases) EXPECT_TRUE(LogHas(c.said)) << c.line << "\n" << log;
  EXPECT_EQ(Read("out.bin"), "old");
  EXPECT_FALSE(Exists("out.hex"));
}

// A HEX copy that cannot be written fails the command and leaves no image.
TEST_F(FlashImageConsole, DualBootFailedHexCopy) {
  const std::string pf = bitw::FeatureBytes(1);
  qn_test::WriteFile(dir / "a.bit", Tr6Bit(pf, {Pattern(64, 1)}));
  fs::create_directory(dir / "out.hex");
  Run("merge_dualboot_bit -bit1 a.bit -bit2 a.bit -bin out.bin\n");
  EXPECT_TRUE(LogHas("Cannot open file out.hex")) << log;
  EXPECT_FALSE(LogHas("Generate bin file")) << log;
  EXPECT_FALSE(Exists("out.bin"));
}

// KV4030: the golden image goes where the jump block points.
TEST_F(FlashImageConsole, Kv4030GoldenAtTheJumpAddress) {
  const std::string pf = bitw::FeatureBytes(1), gf = bitw::FeatureBytes(2);
  auto kv = [&](const std::string& f, const std::string& data) {
    return bitw::EncodeRecordBit({"# Architecture: tr7_5", "# Package: TR7L50CG256B", bitw::FeatureCodeLine(f)}, {data});
  };
  qn_test::WriteFile(dir / "a.bit", kv(pf, Pattern(40, 1)));
  qn_test::WriteFile(dir / "b.bit", kv(gf, Pattern(40, 2)));
  Run("merge_dualboot_bit -bit1 a.bit -bit2 b.bit -bin out.bin -start_addr 0x90000 -using_golden_feature\n");
  ASSERT_TRUE(LogHas("Generate bin file out.bin.")) << log;
  const std::string img = Read("out.bin");
  ASSERT_EQ(img.size(), 0xFF000u + 16);
  EXPECT_EQ(img.substr(0x80000 + 16 + 8 + 8, 4), std::string("\x03\x09\x00\x00", 4));  // whole-byte address
  EXPECT_EQ(img.substr(0x90000, 16), gf);
  EXPECT_EQ(img.substr(0xFF000), gf);
}

// SRAM families: the stream bytes as they stand, the jump rows of the
// register model, and the layouts of NW2P55 and MZ6.
TEST_F(FlashImageConsole, SramFamilyLayouts) {
  auto nw = [&](const char* device, const char* part, const std::string& data) {
    return std::string("# Architecture: ") + device + "\n# Package: " + part + "\n\n" + data;
  };
  // Stream bytes: a sync word and a command word first, as configuration data has.
  auto stream = [](size_t n, uint8_t seed) {
    std::string s = Pattern(n, seed);
    s.replace(0, 8, std::string("\xCC\x55\xAA\x33\x30\x00\x80\x01", 8));
    return s;
  };
  qn_test::WriteFile(dir / "p.bit", nw("nw2_50p", "NW2P50FBG484", stream(1000, 1)));
  qn_test::WriteFile(dir / "g.bit", nw("nw2_50p", "NW2P50FBG484", stream(700, 2)));
  qn_test::WriteFile(dir / "mp.bit", nw("mz6_1", "MZ6L10CG256", stream(300, 3)));
  qn_test::WriteFile(dir / "mg.bit", nw("mz6_1", "MZ6L10CG256", stream(200, 4)));
  Run("merge_dualboot_bit -bit1 p.bit -bit2 g.bit -bin low.bin -start_addr 0x300000\n"
      "merge_dualboot_bit -bit1 p.bit -bit2 g.bit -bin step.bin -start_addr 0x300080\n"
      "merge_dualboot_bit -bit1 mp.bit -bit2 mg.bit -bin mz6.bin\n");
  const std::string low = Read("low.bin");
  ASSERT_EQ(low.size(), 0x400000u + 256) << log;
  EXPECT_EQ(low.substr(0, 1000), stream(1000, 1));
  EXPECT_EQ(low.substr(0x300000, 700), stream(700, 2));
  EXPECT_EQ(low.substr(0x300000 + 700, 0x100000 - 700), std::string(0x100000 - 700, '\xFF'));
  const std::string jump = low.substr(0x400000);
  EXPECT_EQ(jump.substr(23 * 4, 4), std::string("\xCC\x55\xAA\x33", 4));
  EXPECT_EQ(jump.substr(26 * 4, 8), std::string("\x91\x80\x00\x02\x00\x30\x00\x00", 8));
  EXPECT_TRUE(LogHas("Please using 0x100 as step length")) << log;
  EXPECT_FALSE(Exists("step.bin"));
  const std::string mz6 = Read("mz6.bin");
  ASSERT_EQ(mz6.size(), 0x40000u + 200) << log;
  EXPECT_EQ(mz6.substr(300, 0x40000 - 300), std::string(0x40000 - 300, '\xFF'));
  EXPECT_EQ(mz6.substr(0x40000), stream(200, 4));
}

TEST_F(FlashImageConsole, CreateFlashFileBitImage) {
  const std::string pf = bitw::FeatureBytes(1);
  const std::string tdata = Pattern(200, 5);
  qn_test::WriteFile(dir / "t.bit", Tr6Bit(pf, {tdata}));
  // The added file begins with white space, which stays.
  const std::string added = " \t\n" + Pattern(97, 7);
  qn_test::WriteFile(dir / "d.bin", added);
  qn_test::WriteFile(dir / "d_inter.bin", "user file");
  Run("create_flash_file -target_file t.bit -added_file {d.bin:0x80000} -output o.bit -rom_size 8M\n");
  ASSERT_TRUE(Exists("o.bit")) << log;
  const std::string out = Read("o.bit");
  const size_t body_at = out.find("\n\n") + 2;
  const std::string header = out.substr(0, body_at);
  const std::string body = out.substr(body_at);
  // Target records unchanged, then the gap as chunks, then the data.
  const std::string target_body = bitw::EncodeRecordBit({}, {tdata}).substr(std::string(bitw::EncodeRecordBit({}, {tdata})).find("\n\n") + 2);
  ASSERT_EQ(body.substr(0, target_body.size()), target_body);
  const uint32_t p = 16 + 200;  // binary size of the target (feature row in front)
  uint32_t gap = 0x80000 - p;
  size_t at = target_body.size();
  std::string data_bits = tdata;
  while (gap > 0) {
    const uint32_t n = std::min<uint32_t>(gap, 8191);
    const uint32_t bits = n == 8191 ? 0xFFF8 : n * 8;
    ASSERT_EQ(static_cast<unsigned char>(body[at]), bits >> 8) << at;
    ASSERT_EQ(static_cast<unsigned char>(body[at + 1]), bits & 0xFF);
    ASSERT_EQ(body.substr(at + 2, n), std::string(n, '\xFF'));
    data_bits += std::string(n, '\xFF');
    at += 2 + n;
    gap -= n;
  }
  EXPECT_EQ(body.substr(at, 2), std::string("\x03\x20", 2));
  EXPECT_EQ(body.substr(at + 2), added);
  data_bits += added;
  // CRC lines: CRC-32/MPEG-2 written bit 0 first.
  auto crc_text = [&](const std::string& bytes) {
    const std::string hex = Crcmod("crc-32-mpeg", bytes);
    const uint32_t v = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    std::string s;
    for (int i = 0; i < 32; ++i) s.push_back((v >> i) & 1 ? '1' : '0');
    return s;
  };
  EXPECT_NE(header.find("# Bitstream CRC: " + crc_text(data_bits) + "\n"), std::string::npos) << header;
  EXPECT_NE(header.find("# Transfer CRC: " + crc_text(body) + "\n"), std::string::npos) << header;
  EXPECT_EQ(Read("d_inter.bin"), "user file");
  EXPECT_FALSE(Exists("t_inter.bin"));
}

TEST_F(FlashImageConsole, CreateFlashFileBinImageAndRefusals) {
  const std::string pf = bitw::FeatureBytes(1);
  qn_test::WriteFile(dir / "t.bit", Tr6Bit(pf, {Pattern(200, 5)}));
  qn_test::WriteFile(dir / "d.bin", Pattern(10, 1));
  qn_test::WriteFile(dir / "o2.bin", "old");
  struct Case {
    std::string line;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"create_flash_file -target_file t.bit -added_file {d.bin:0x1G} -output o2.bin -rom_size 8M",
       "Please specify -added_file use {path0:start_addr0 path1:start_addr1}"},
      {"create_flash_file -target_file t.bit -added_file {d.bin:10} -output o2.bin -rom_size 8M",
       "the start addr cannot cover original file region"},
      {"create_flash_file -target_file t.bit -added_file {d.bin:0x7FFFFFFF} -output o2.bin -rom_size 4095M",
       "Rom size is not enough to receive the datas"},
      {"create_flash_file -target_file t.bit -added_file {d.bin:0x1000} -output o2.bin -rom_size 4m",
       "Please specify the rom size like: -rom_size 4M"},
      {"create_flash_file -target_file t.bit -added_file {d.bin:0x1000} -output o2.bin -rom_size xM",
       "Please specify the rom size like: -rom_size 4M"},
      {"create_flash_file -target_file t.bit -added_file {d.bin:0x1000} -output o2.bin -rom_size 4096M",
       "Please specify the rom size like: -rom_size 4M"},
  };
  std::string input;
  for (const Case& c : cases) input += c.line + "\n";
  input += "create_flash_file -target_file t.bit -added_file {d.bin:1000} -output o.bin -rom_size 4M\n";
  // A value that is no list, or none at all, is refused: an image without
  // its added files would pass for the one asked for.
  input += "create_flash_file -target_file t.bit -added_file \"{d.bin:1000\" -output o3.bin -rom_size 4M\n";
  input += "create_flash_file -target_file t.bit -output o4.bin -rom_size 4M -added_file\n";
  // An element is split at its last colon: a name with a blank (and a
  // colon of its own) stays whole.
  qn_test::WriteFile(dir / "my d:1.bin", Pattern(10, 1));
  input += "create_flash_file -target_file t.bit -added_file {{my d:1.bin:1000}} -output o5.bin -rom_size 4M\n";
  Run(input);
  EXPECT_FALSE(Exists("o3.bin")) << log;
  EXPECT_FALSE(Exists("o4.bin")) << log;
  EXPECT_EQ(Read("o5.bin"), Read("o.bin"));
  for (const Case& c : cases) EXPECT_TRUE(LogHas(c.said)) << c.line << "\n" << log;
  EXPECT_EQ(Read("o2.bin"), "old");
  const std::string out = Read("o.bin");
  ASSERT_EQ(out.size(), 0x1000u + 10) << log;
  EXPECT_EQ(out.substr(0, 16), pf);
  EXPECT_EQ(out.substr(16 + 200, 0x1000 - 216), std::string(0x1000 - 216, '\xFF'));
  EXPECT_EQ(out.substr(0x1000), Pattern(10, 1));
  EXPECT_FALSE(Exists("t_inter.bin"));
}

TEST_F(FlashImageConsole, MergeFlashFile) {
  qn_test::WriteFile(dir / "b.bin", Pattern(0x20, 1));
  qn_test::WriteFile(dir / "a.hex", "@100\r\n11 22 33\r\nAB C\n");
  qn_test::WriteFile(dir / "big.bin", Pattern(0x200, 1));
  qn_test::WriteFile(dir / "bad.hex", "@10\n1G 22\n");
  qn_test::WriteFile(dir / "noaddr.hex", "@\n11\n");
  Run("merge_flash_file -bin b.bin -hex a.hex\n"
      "merge_flash_file -bin big.bin -hex a.hex -out c.bin\n"
      "merge_flash_file -bin b.bin -hex bad.hex -out d.bin\n"
      "merge_flash_file -bin b.bin -hex noaddr.hex -out e.bin\n"
      "merge_flash_file -hex a.hex -out f.bin\n");
  std::string expect = Pattern(0x20, 1) + std::string(0x100 - 0x20, '\xFF') + "\x11\x22\x33\xAB\xC0";
  EXPECT_EQ(Read("b_merge.bin"), expect);
  EXPECT_TRUE(LogHas("MergeFlash:  start address of 512 cover 256 address ")) << log;
  EXPECT_TRUE(LogHas("line 2: the data is not hex byte pairs")) << log;
  EXPECT_TRUE(LogHas("line 1: the address is not a hex number")) << log;
  EXPECT_TRUE(LogHas("MergeFlash: Please specify a valid bin(*.bin) file")) << log;
  for (const char* name : {"c.bin", "d.bin", "e.bin", "f.bin"}) EXPECT_FALSE(Exists(name)) << name;
}

// api_test's user flash mode writes the user flash file of the private root.
TEST_F(FlashImageConsole, UserFlashFile) {
  Run("api_test -mode user_flash -g {Acme:AC25X16}\napi_test -mode user_flash -g {Acme:AC25X16}\n", true);
  const std::string file = (dir / "root" / "doc" / "config" / "user_flash.json").string();
  ASSERT_TRUE(fs::exists(file)) << log;
  EXPECT_EQ(Tool("jq -r '.Version' " + file), "1.0\n");
  EXPECT_EQ(Tool("jq -r '[.SupportList[] | keys[]] | length' " + file), "1\n");
  EXPECT_EQ(Tool("jq -r '.SupportList.Acme.AC25X16.PEDelay.Tpp' " + file), "3.00ms\n");
  EXPECT_EQ(Tool("jq -r '.SupportList.Acme.AC25X16.GoldenLock.Upper8' " + file), "0x000000_0x00000000-0x00000000\n");
  // A truncated file stays as it was.
  const std::string whole = qn_test::ReadFile(file);
  qn_test::WriteFile(dir / "cut.json", whole.substr(0, whole.size() / 2));
  fs::copy_file(dir / "cut.json", file, fs::copy_options::overwrite_existing);
  Run("api_test -mode user_flash -g {Acme:AC99}\n", true);
  Tool("cmp cut.json " + file);
  EXPECT_TRUE(LogHas("cannot be read, it is left as it was.")) << log;
}

// The installed files carry their keys and in-range indexes.
TEST_F(FlashImageConsole, InstalledFilesCheckedWithJq) {
  const std::string cfg = (qn_test::StageDir() / "doc" / "config").string();
  EXPECT_EQ(Tool("jq -r '[.Data.Device | keys[] | tonumber | select(. < 0 or . > 21)] | length' " + cfg + "/config.json"), "0\n");
  EXPECT_EQ(Tool("jq -r '(.Data.Mode | length) as $m | [.Data.Device[].Mode_List[] | tonumber | select(. >= $m)] | length' " + cfg + "/config.json"), "0\n");
  EXPECT_EQ(Tool("jq -r '(.Data.Options | length) as $o | [.Data.Mode_Options_Mapping[][] | tonumber | select(. >= $o)] | length' " + cfg + "/config.json"), "0\n");
  EXPECT_EQ(Tool("jq -r '[.SupportList[][] | select(has(\"Flash_Type\") and has(\"DeviceID\") and has(\"MemorySize\") and has(\"ManufactureID\") | not)] | length' " + cfg + "/flash.json"), "0\n");
  EXPECT_EQ(Tool("jq -r '[.Mapping | keys[] | tonumber | select(. < 0 or . > 49)] | length' " + cfg + "/cpld_flash.json"), "0\n");
  EXPECT_EQ(Tool("jq -r '.Mapping | length' " + cfg + "/cpld_flash.json"), "50\n");
  EXPECT_FALSE(fs::exists(cfg + "/user_flash.json"));
}

}  // namespace

namespace {

// api_test's start-address listing over the installed download settings.
TEST_F(FlashImageConsole, StartAddressesOfEveryDeviceAndMode) {
  Run("api_test -mode start_addr\n");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> lines = qn_test::SplitLines(result.out);
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("NW2A400 DUAL_BOOT SPINBOX 0x1010000 ")) << result.out;
  EXPECT_TRUE(has("TR7L40BG256B DUAL_BOOT COMBOBOX 0x061000 0x080000 "));
  EXPECT_TRUE(has("TR6L10 DUAL_BOOT COMBOBOX 0x041000 "));
  EXPECT_TRUE(has("TR6L10 PROGRAM_SPIBIN LINEEDITOR 0x00000000 "));
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find(" UNKNOWN"), std::string::npos) << l;
    EXPECT_NE(l.rfind("KD4", 0), 0u) << l;  // KV9000/KV9100: no start address
  }
}

// An output that names one of the command's inputs, by its own path, by a
// symbolic link or by a hard link, is refused before anything is written:
// the input keeps its bytes and the link stays a link.
TEST_F(FlashImageConsole, AnOutputNamingAnInputIsRefused) {
  qn_test::WriteFile(dir / "t.bit", Tr6Bit(bitw::FeatureBytes(1), {Pattern(200, 5)}));
  struct Case {
    std::string input;    // the input file the output names
    std::string content;  // its bytes
    std::string ext;      // extension the command wants of the output
    std::string line;     // the command, "@" standing for the output name
    std::string said;     // the refusal, "@" standing for the output name
  };
  const std::vector<Case> cases = {
      {"d.bin", Pattern(10, 1), ".bin",
       "create_flash_file -target_file t.bit -added_file {d.bin:0x1000} -output @ -rom_size 4M",
       "PRG-8003 ERROR: CreateFlashFile: the output file(@) is invalid"},
      {"w.vec", "0x00000010 = 0x00000001\n0x00000014 = 0x00000002\n", ".vec",
       "gen_jtag_axis_vec -w {w.vec} -vec @",
       "PRG-8003 ERROR: Generate Jtag Axis apb access vector: the vec file(@) is invalid"},
  };
  auto with = [](std::string text, const std::string& name) { return text.replace(text.find('@'), 1, name); };
  std::string input;
  std::vector<std::pair<const Case*, std::string>> runs;
  for (const Case& c : cases) {
    qn_test::WriteFile(dir / c.input, c.content);
    const std::string sym = "sym_" + c.input.substr(0, c.input.find('.')) + c.ext;
    const std::string hard = "hard_" + c.input.substr(0, c.input.find('.')) + c.ext;
    fs::create_symlink(c.input, dir / sym);
    fs::create_hard_link(dir / c.input, dir / hard);
    for (const std::string& out : {c.input, sym, hard, "./" + c.input}) {
      runs.emplace_back(&c, out);
      input += with(c.line, out) + "\n";
    }
  }
  Run(input);
  for (const auto& [c, out] : runs) EXPECT_TRUE(LogHas(with(c->said, out) + "\n")) << out << "\n" << log;
  for (const Case& c : cases) {
    const std::string stem = c.input.substr(0, c.input.find('.'));
    EXPECT_EQ(Read(c.input), c.content) << c.input;
    EXPECT_EQ(Read("hard_" + stem + c.ext), c.content);
    EXPECT_TRUE(fs::is_symlink(dir / ("sym_" + stem + c.ext))) << c.input;
    EXPECT_EQ(fs::hard_link_count(dir / c.input), 2u) << c.input;
  }
  // Nothing was left beside the inputs and the logs.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("run.log", 0) != 0) files.push_back(e.path().filename().string());
  EXPECT_EQ(files.size(), 1 + 3 * cases.size()) << ::testing::PrintToString(files);
}

}  // namespace
