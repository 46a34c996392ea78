// The eFuse commands run in qn_commands_prompt against probehost's eFuse
// arrays: burns, reads, keys and locks of the TR, QV and NW families, the
// key-loading SVF files played by program_svf and by openocd, and the keys
// kept out of every log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "loopback_wait.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs qn_commands_prompt as a child process against a probehost child and checks eFuse commands
// from the outside. Each test builds a Target from a one-device chain, feeds it Tcl lines, and
// prints the result of catch as markers such as "a=0" that it then looks for in the output. What
// reached the device is judged by probehost's scan log and by its dump of blown cells, both of
// which belong to the Target and span all its shells. Array state therefore carries from one Shell
// call to the next, and counts taken from the log are running totals.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search resumes one character after the last hit, so overlapping occurrences are counted too.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// The same reordering the program applies, written out here from the
// chosen constants, so that the test knows which cells a key must blow.
std::string Scramble(const std::string& bits) {
  // Expects 128 characters, most significant bit first. The string is cut into four quarters of
  // 32, each is rotated on its own, and then the quarters are put in their new order. A string
  // under 96 characters makes substr throw.
  std::string q[4];
  for (int i = 0; i < 4; ++i) {
    q[i] = bits.substr(static_cast<size_t>(i) * 32, 32);
    // A left rotation: the character at the rotation index becomes the first of its quarter. A
    // rotation of 1 would turn "10...0" into "0...01".
    std::rotate(q[i].begin(), q[i].begin() + arch_const::kEfuseKeyQuarterRotation[i], q[i].end());
  }
  std::string out;
  // The order table names sources, not destinations: output quarter i is taken from quarter
  // kEfuseKeyQuarterOrder[i].
  for (int i = 0; i < 4; ++i) out += q[arch_const::kEfuseKeyQuarterOrder[i]];
  return out;
}

// Writes four characters per digit, highest bit first, so "1d" gives "00011101". A character that
// is not a hex digit makes stoi throw.
std::string HexBits(const std::string& hex) {
  std::string out;
  for (char c : hex) {
    const int v = std::stoi(std::string(1, c), nullptr, 16);
    for (int k = 3; k >= 0; --k) out.push_back(((v >> k) & 1) ? '1' : '0');
  }
  return out;
}

// The inverse of HexBits, always in lower case: "00011101" gives "1d". Leftover bits that do not
// fill a group of four are dropped.
std::string BitsHex(const std::string& bits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i + 4 <= bits.size(); i += 4) {
    int v = 0;
    for (size_t k = 0; k < 4; ++k) v = v * 2 + (bits[i + k] == '1');
    out.push_back(kDigits[v]);
  }
  return out;
}

// 128 bits as lower case hex. SetUp writes it to k.txt, and KeysReachNoLog also expects it as the
// -key_exp output for its AES key.
constexpr const char* kKeyExp = "13111d7fe3944a17f307a78b4d2b30c5";

// One probehost with an eFuse dump, and shells of qn_commands_prompt against it.
class Target {
 public:
  Target(const fs::path& dir, const std::string& chain, const std::vector<std::string>& extra = {}) : dir_(dir) {
    // Shared by every Target of the process. Several of them may use one folder, so the number
    // keeps their chain, log and dump files apart.
    static int serial = 0;
    const std::string tag = std::to_string(++serial);
    qn_test::WriteFile(dir / ("chain" + tag + ".json"), chain);
    log_ = dir / ("scan" + tag + ".log");
    dump_ = dir / ("dump" + tag + ".txt");
    // The server is started with port 0. The port it really listens on comes back from
    // StartProbehost and replaces this value.
    port_ = 0;
    std::vector<std::string> argv = {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                     std::to_string(port_), "--chain", (dir / ("chain" + tag + ".json")).string(),
                                     "--scan-log", log_.string(), "--efuse-dump", dump_.string(), "--max-seconds",
                                     "200"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The assignment inside the check is intended: 0 means the start failed. A constructor cannot
    // use ASSERT, so a failed start is recorded and construction goes on.
    EXPECT_TRUE((port_ = qn_test::StartProbehost(ph_, argv)) != 0);
    EXPECT_TRUE(qn_test::WaitListening(port_));
  }
  ~Target() {
    // Signal 9 ends the server at once, whatever it is doing, and the wait then collects the
    // child. A test must therefore read the dump while its Target is still alive.
    ph_.Kill(9);
    ph_.Wait(5000);
  }
  int port() const { return port_; }

  // Runs the lines after connect_cable; gives standard output.
  std::string Shell(const std::string& lines, const std::vector<std::string>& args = {}) {
    // Each call starts a new prompt process, so Tcl variables do not survive from one call to the
    // next, while the cells blown in probehost do.
    qn_test::RunOptions o;
    // Relative names in the scripts, such as k.txt or one.svf, resolve in the test's own folder.
    o.cwd = dir_;
    o.env["ZR_ROOT"] = qn_test::StageDir().string();
    // Anything the program writes under the home folder also lands in the test's folder, where
    // KeyFormsReachNoFileButTheAskedFor searches for key digits.
    o.env["HOME"] = dir_.string();
    o.timeout_ms = 120000;
    o.stdin_text = "connect_cable -host_name 127.0.0.1:" + std::to_string(port_) + "\n" + lines;
    auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), args, o);
    // Commands that are expected to fail are wrapped in catch, so the prompt itself must still end
    // with 0.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  // The scan log so far, and from a mark on.
  std::string Log() const { return qn_test::ReadFile(log_); }
  // The dump once every client before this call has left: the server takes
  // one client at a time and writes the dump as each leaves, so a client of
  // our own that is answered comes after the last one's dump.
  std::string Dump() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      // In the remote_bitbang protocol 'R' asks for the level of TDO and moves no pin, so this
      // extra client does not disturb the TAP or the array.
      const char r = 'R';
      char answer = 0;
      // The value read does not matter. An answer shows that the server has moved on to this
      // client, which it does only after the previous one has left.
      if (send(s, &r, 1, 0) == 1) (void)recv(s, &answer, 1, 0);
    }
    close(s);
    return qn_test::ReadFile(dump_);
  }

 private:
  fs::path dir_, log_, dump_;
  int port_ = 0;
  qn_platform::ChildProcess ph_;
};

// Builds the JSON for a chain of one device. The efuse text is pasted unquoted between the
// brackets, so it must be a valid JSON list of cells already blown, either numbers or quoted hex:
// "\"0x1CE\", 15" sets cells 462 and 15. An empty text leaves the key out and the array starts
// blank.
std::string Chain(const std::string& device, const std::string& efuse = "") {
  std::string d = R"({"devices":[{"device":")" + device + "\"";
  if (!efuse.empty()) d += R"(,"efuse":[)" + efuse + "]";
  return d + "}]}";
}

class EfuseConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so a build without these programs
    // reports skips and not failures.
    if (!fs::exists(qn_test::StageBin("qn_commands_prompt")) || !fs::exists(qn_test::StageBin("probehost")))
      GTEST_SKIP() << "programs not built";
    // The CRLF ending makes every test that loads this key cover that line end as well.
    // KeySvfTextsAndImages later compares the file with exactly these bytes.
    qn_test::WriteFile(dir_ / "k.txt", std::string(kKeyExp) + "\r\n");
  }
  fs::path dir() const { return dir_.path(); }
  qn_test::TempDir dir_;
};

// 0x0F sets TRIM bits 0 to 3, and these sit 64 cells apart at 000, 040, 080 and 0C0. The read
// names the register in lower case to show that case does not matter.
TEST_F(EfuseConsole, TrBurnReadAndWidthRefusal) {
  Target t(dir(), Chain("tr6_4"));
  std::string out = t.Shell(
      "puts \"a=[catch {program_efuse TRIM 0x0F}]\"\n"
      "puts \"b=[catch {read_efuse trim}]\"\n");
  EXPECT_TRUE(Has(out, "a=0")) << out;
  EXPECT_TRUE(Has(out, "PRG-1000 :   TRIM                0000000F")) << out;
  EXPECT_TRUE(Has(out, "b=0")) << out;
  const std::string log = t.Log();
  // If the first scan is missing, its position is npos, the largest size_t, so the comparison
  // below fails for that case too.
  const size_t ir30 = log.find("IR 8 TDI 30"), ir61 = log.find("IR 8 TDI 61");
  ASSERT_NE(ir61, std::string::npos) << log;
  EXPECT_LT(ir30, ir61);
  // Each search starts where the last one ended, so the four addresses must appear in this order
  // and after the burn instruction. Once one is missing, the later ones fail as well.
  size_t at = ir61;
  for (const char* cell : {"DR 9 TDI 000", "DR 9 TDI 040", "DR 9 TDI 080", "DR 9 TDI 0c0"}) {
    const size_t p = log.find(cell, at);
    EXPECT_NE(p, std::string::npos) << cell << "\n" << log;
    at = p;
  }
  EXPECT_EQ(t.Dump(), "0 tr6_4 000\n0 tr6_4 040\n0 tr6_4 080\n0 tr6_4 0C0\n");
  // A value reaching past the word, an unknown name: refused before any eFuse scan.
  out = t.Shell(
      "puts \"c=[catch {program_efuse TRIM 0x100000000}]\"\n"
      "puts \"d=[catch {program_efuse TRIMX 1}]\"\n"
      "puts \"e=[catch {read_efuse TRIMX}]\"\n"
      "puts \"f=[catch {program_efuse TRIM f -chip TR6L25}]\"\n"
      "puts \"rows=[catch {read_efuse}]\"\n");
  // 0x100000000 has only bit 32 set, which makes it 33 bits wide against a word of 32.
  EXPECT_TRUE(Has(out, "PRG-8000 ERROR: TRIM width is: 32 input value size is: 33. exceed.")) << out;
  EXPECT_TRUE(Has(out, "c=1") && Has(out, "d=1") && Has(out, "e=1") && Has(out, "f=1")) << out;
  EXPECT_TRUE(Has(out, "PRG-5001 WARNING: ProgramEfuse:  unknown register name TRIMX")) << out;
  EXPECT_TRUE(Has(out, "PRG-8000 ERROR: Input package is: TR6L25, online device is TR6L45, doesn't match")) << out;
  // The log covers the whole life of the Target, so the single burn here is the first shell's and
  // the refused commands have added none.
  EXPECT_EQ(Count(t.Log(), "IR 8 TDI 61"), 1u);
  // The spaces after each name matter: without them the TRIM row would also be matched by
  // TRIM_EXTRA.
  for (const char* row : {"  DNA     ", "  TRIM    ", "  TRIM_EXTRA  ", "  DECRYPT_KEY  "})
    EXPECT_TRUE(Has(out, std::string("PRG-1000 : ") + row)) << row << out;
}

// The first half burns DNA bits 0 and 1, which land in cells 004 and 024. The second makes one
// cell refuse to blow and counts the attempts.
TEST_F(EfuseConsole, QvReadsThreeRowsAndAStuckCellBurnsThreeTimes) {
  Target qv(dir(), Chain("varkel_20"));
  std::string out = qv.Shell("puts \"a=[catch {program_efuse DNA 0x3}]\"\nputs \"b=[catch {read_efuse}]\"\n");
  EXPECT_TRUE(Has(out, "a=0") && Has(out, "b=0")) << out;
  EXPECT_TRUE(Has(out, "PRG-1000 :   DNA                 0000000000000003")) << out;
  EXPECT_TRUE(Has(out, "PRG-1000 :   TRIM_EXTRA")) << out;
  EXPECT_FALSE(Has(out, "DECRYPT_KEY")) << out;
  EXPECT_EQ(qv.Dump(), "0 varkel_20 004\n0 varkel_20 024\n");  // 8-bit addresses, 32 rows a column

  Target tr(dir(), Chain("tr6_4"), {"--efuse-stuck", "0x040"});
  // 0x2 asks for TRIM bit 1 alone, which is the stuck cell 040. With -time 3 the burn is tried
  // three times, each try is refused, and the command must then report failure.
  out = tr.Shell("puts \"a=[catch {program_efuse TRIM 0x2 -time 3}]\"\n");
  EXPECT_TRUE(Has(out, "a=1")) << out;
  const std::string log = tr.Log();
  EXPECT_EQ(Count(log, "EFUSE 0 refuse 040 stuck"), 3u) << log;
  EXPECT_EQ(Count(log, "IR 8 TDI 61"), 3u);
}

TEST_F(EfuseConsole, TrKeyLockAndKeyConflict) {
  Target t(dir(), Chain("tr6_4"));
  std::string out = t.Shell("puts \"a=[catch {program_encrypt_key -key_exp k.txt} r] <$r>\"\n");
  // The angle brackets around $r make an empty result visible, so this checks both success and the
  // absence of any message.
  EXPECT_TRUE(Has(out, "a=0 <>")) << out;
  const std::string scrambled = Scramble(HexBits(kKeyExp));
  const size_t ones = static_cast<size_t>(std::count(scrambled.begin(), scrambled.end(), '1'));
  // Each 1 bit of the key is burnt in three cells. The reordering keeps the number of ones, which
  // is 63 for this key, so 189 blows are expected.
  EXPECT_EQ(Count(t.Log(), "EFUSE 0 blow"), 3 * ones);
  // The same key again burns the same cells; a key with a 0 where the
  // device holds a 1 would leave neither key: refused before any burn.
  qn_test::WriteFile(dir() / "other.txt", "00000000000000000000000000000001\n");
  out = t.Shell(
      "puts \"b=[catch {program_encrypt_key -key_exp k.txt} r] <$r>\"\n"
      "puts \"c=[catch {program_encrypt_key -key_exp other.txt} r] <$r>\"\n");
  EXPECT_TRUE(Has(out, "b=0 <>")) << out;
  EXPECT_TRUE(Has(out, "PRG-8510 ERROR: TrProgramEncryptKey:: program efuse error!")) << out;
  EXPECT_TRUE(Has(out, "c=1 <program efuse error!>")) << out;
  // The first load and its repeat each issue the burn instruction. The conflicting key must not
  // add a third.
  EXPECT_EQ(Count(t.Log(), "IR 8 TDI 61"), 2u);
  out = t.Shell(
      "puts \"d=[catch {program_key_lock} r] <$r>\"\n"
      "puts \"e=[catch {program_encrypt_key -key_exp k.txt} r] <$r>\"\n"
      "puts \"f=[catch {program_key_lock} r] <$r>\"\n"
      "puts \"g=[catch {program_key_lock -chip TR6L25} r] <$r>\"\n");
  EXPECT_TRUE(Has(out, "d=0 <>")) << out;
  EXPECT_TRUE(Has(out, "PRG-8509 ERROR: TrProgramEncryptKey:: encrypt key has been locked.")) << out;
  EXPECT_TRUE(Has(out, "e=1 <encrypt key has been locked>")) << out;
  EXPECT_TRUE(Has(out, "f=1 <encrypt key has been locked>")) << out;
  EXPECT_TRUE(Has(out, "Bit package is: TR6L25, online device is TR6L45, doesn't match")) << out;
  const std::string log = t.Log();
  // Two key loads and one lock. The load and the second lock refused after it, and the lock with
  // the wrong -chip, must not reach the burn instruction.
  EXPECT_EQ(Count(log, "IR 8 TDI 61"), 3u);
  // The lock is burnt three times over, in cells 64 apart.
  for (const char* cell : {"EFUSE 0 blow 08F", "EFUSE 0 blow 0CF", "EFUSE 0 blow 10F"}) EXPECT_TRUE(Has(log, cell));
  // Locked: the key reads 0 and its cells refuse blows.
  out = t.Shell("read_efuse DECRYPT_KEY\n");
  // The key's cells are still blown, so zeros here show that the lock hides the key from reads.
  EXPECT_TRUE(Has(out, "PRG-1000 :   DECRYPT_KEY         00000000000000000000000000000000")) << out;
}

TEST_F(EfuseConsole, TrVariantPairIsNamedFromTheFlag) {
  // TRIM_EXTRA bits 23 and 24 (cells 1CE and 00F): the flag set.
  Target set(dir(), Chain("tr6_s4", "\"0x1CE\", 15"));
  Target clear(dir(), Chain("tr6_s4", "15"));
  const std::string a = set.Shell("read_efuse TRIM\n");
  const std::string b = clear.Shell("read_efuse TRIM\n");
  // Cuts the device name out of the first "Online device is:  " line; 19 is the length of that
  // text. If the line is missing the result is empty, which no expected name equals.
  const auto name = [](const std::string& out) {
    const size_t p = out.find("Online device is:  ");
    return p == std::string::npos ? std::string() : out.substr(p + 19, out.find('\n', p) - p - 19);
  };
  EXPECT_EQ(name(a), "TR6S45") << a;
  EXPECT_EQ(name(b), "TR6M45") << b;
  // The first pair: flag clear names the device TR6M25, which has no part
  // rows of its own and still reads and burns as a TR6 device.
  Target m25(dir(), Chain("tr6_2", "15"));
  const std::string c = m25.Shell(
      "puts \"r=[catch {read_efuse TRIM}]\"\n"
      "puts \"p=[catch {program_efuse TRIM 0x1}]\"\n"
      "read_efuse TRIM\n");
  EXPECT_EQ(name(c), "TR6M25") << c;
  EXPECT_TRUE(Has(c, "r=0") && Has(c, "p=0")) << c;
  // The bit burnt in the same session reads back, so this device name is accepted for burns as
  // well as reads.
  EXPECT_TRUE(Has(c, "TRIM                00000001")) << c;
  EXPECT_FALSE(Has(c, "not support")) << c;
}

TEST_F(EfuseConsole, NwFieldsKeysAndLocks) {
  Target t(dir(), Chain("nw2_100"));
  std::string out = t.Shell(
      "puts \"a=[catch {program_efuse USER2 0x1}]\"\n"
      "puts \"b=[catch {read_efuse user2}]\"\n"
      "puts \"c=[catch {program_efuse FOO 0x1}]\"\n"
      "puts \"d=[catch {program_efuse USER2 0x10000000000000000}]\"\n"
      "puts \"e=[catch {read_efuse DNA_DOUBLE}]\"\n");
  EXPECT_TRUE(Has(out, "a=0") && Has(out, "b=0")) << out;
  // The row repeats the name as the user typed it, while the lookup ignores case.
  EXPECT_TRUE(Has(out, "PRG-1000 :   user2               0000000000000001")) << out;
  EXPECT_TRUE(Has(out, "PRG-5001 WARNING: ProgramEfuse:  unknown register name FOO, in device NW2A100")) << out;
  // 0x1 followed by sixteen zeros has its only 1 at bit 64, so the value is 65 bits wide and one
  // too many for USER2.
  EXPECT_TRUE(Has(out, "USER2 width is: 64 input value size is: 65. exceed.")) << out;
  EXPECT_TRUE(Has(out, "  DNA_DOUBLE           not found.")) << out;
  EXPECT_TRUE(Has(out, "c=1") && Has(out, "d=1") && Has(out, "e=1")) << out;
  const std::string log = t.Log();
  EXPECT_EQ(Count(log, "IR 8 TDI 82"), 1u);
  // The blow is logged ahead of the scan that causes it. The two lines also differ in case:
  // probehost's own line has 03E, the scan 03e.
  EXPECT_TRUE(Has(log, "EFUSE 0 blow 03E\nDR 11 TDI 03e")) << log;
  EXPECT_EQ(t.Dump(), "0 nw2_100 03E\n");

  qn_test::WriteFile(dir() / "k64.txt", std::string(kKeyExp) + kKeyExp + "\n");
  out = t.Shell(
      "puts \"f=[catch {program_encrypt_key -key_exp k.txt} r] <$r>\"\n"
      "puts \"g=[catch {program_encrypt_key -key_exp k64.txt} r] <$r>\"\n"
      "puts \"h=[catch {program_key_lock} r] <$r>\"\n"
      "puts \"i=[catch {program_key_lock} r] <$r>\"\n"
      "puts \"j=[catch {program_encrypt_key -key_exp k.txt} r] <$r>\"\n");
  // The 256-bit key is the 128-bit one written twice. The shorter key leaves the upper half at 0,
  // so loading the longer one over it only turns zeros into ones.
  EXPECT_TRUE(Has(out, "f=0 <>") && Has(out, "g=0 <>") && Has(out, "h=0 <>")) << out;
  EXPECT_TRUE(Has(out, "i=1 <encrypt key has been locked>")) << out;
  EXPECT_TRUE(Has(out, "j=1 <encrypt key has been locked>")) << out;
  EXPECT_TRUE(Has(t.Log(), "EFUSE 0 blow 002\nDR 11 TDI 002")) << t.Log();

  // Three copies of TRIM0 bit 0 on KV9000: cells 6, 70 and 134.
  Target kv(dir(), Chain("kd4_90"));
  out = kv.Shell("puts \"k=[catch {program_key_lock} r] <$r>\"\n");
  EXPECT_TRUE(Has(out, "k=0 <>")) << out;
  EXPECT_EQ(kv.Dump(), "0 kd4_90 006\n0 kd4_90 046\n0 kd4_90 086\n");
}

TEST_F(EfuseConsole, NwLockedDnaAndKeylessLayoutProgramNothing) {
  // dna_lock (TRIM0 bit 1, cell 66) blown.
  Target t(dir(), Chain("nw2_100", "66"));
  std::string out = t.Shell("puts \"a=[catch {program_efuse DNA 0x1}]\"\n");
  EXPECT_TRUE(Has(out, "PRG-8000 ERROR: DNA area already locked.")) << out;
  EXPECT_TRUE(Has(out, "a=1")) << out;
  EXPECT_EQ(Count(t.Log(), "IR 8 TDI 82"), 0u);
  // The dump lists cells given in the chain as well as burnt ones, so the line for 042 is the
  // preset lock cell 66 and nothing was added.
  EXPECT_EQ(t.Dump(), "0 nw2_100 042\n");

  Target kv(dir(), Chain("kd4_300p"));
  out = kv.Shell("puts \"b=[catch {program_encrypt_key -key_exp k.txt} r] <$r>\"\n");
  EXPECT_TRUE(Has(out, "unknown register name DECRYPT_KEY, in device")) << out;
  // A layout without a key field must make the command fail, not pass after burning nothing.
  EXPECT_TRUE(Has(out, "b=1 <program efuse error!>")) << out;
  EXPECT_EQ(Count(kv.Log(), "IR 8 TDI 82"), 0u);
}

TEST_F(EfuseConsole, KeySvfTextsAndImages) {
  qn_test::WriteFile(dir() / "one.txt", "00000000000000000000000000000001\n");
  // This file is already there under the output's base name. Generating one.svf must leave it
  // alone.
  qn_test::WriteFile(dir() / "one_position.bin", "mine");
  // The link target is relative to the link's own folder, so writing through link.svf would
  // overwrite the key file.
  fs::create_symlink("k.txt", dir() / "link.svf");
  Target t(dir(), Chain("tr6_4"));
  std::string out = t.Shell(
      "puts \"a=[catch {gen_aes_key_svf -key_exp one.txt -svf one.svf}]\"\n"
      "puts \"b=[catch {gen_aes_key_svf -key_exp k.txt}]\"\n"
      "puts \"c=[catch {gen_aes_key_svf -key_exp k.txt -svf nw.svf -chip NW2A100 -lock}]\"\n"
      "puts \"d=[catch {gen_aes_key_svf -key_exp k.txt -svf tr8.svf -chip tr8_9}]\"\n"
      "puts \"d6=[catch {gen_aes_key_svf -key_exp k.txt -svf tr6.svf -chip tr6_4}]\"\n"
      // An output that names an input, also through a link, is refused.
      "puts \"e=[catch {gen_aes_key_svf -key_exp k.txt -svf k.txt}]\"\n"
      "puts \"f=[catch {gen_aes_key_svf -key_exp k.txt -svf link.svf -chip NW2A100}]\"\n"
      "puts \"g=[catch {gen_aes_key_svf -bin one.svf -svf ./one.svf}]\"\n");
  EXPECT_TRUE(Has(out, "a=0") && Has(out, "b=1") && Has(out, "c=0") && Has(out, "d=0")) << out;
  EXPECT_TRUE(Has(out, "e=1") && Has(out, "f=1") && Has(out, "g=1")) << out;
  EXPECT_TRUE(Has(out, "PRG-8003 ERROR: GenAesKeySvf: the svf file(k.txt) is invalid")) << out;
  // Both refused outputs led to this file, one by name and one through the link, so its bytes must
  // be untouched.
  EXPECT_EQ(qn_test::ReadFile(dir() / "k.txt"), std::string(kKeyExp) + "\r\n");
  EXPECT_TRUE(Has(out, "PRG-8000 ERROR: Please use -svf <string> to specify the output file")) << out;
  EXPECT_EQ(qn_test::ReadFile(dir() / "one_position.bin"), "mine");
  EXPECT_FALSE(fs::exists(dir() / "k_position.bin"));
  // A TR8 takes the TR file: its keys are burnt in the TR cell layout.
  auto undated = [](std::string text) {
    // Blanks the rest of the date line up to, but not including, its newline. Two files generated
    // at different moments can then be compared.
    const size_t at = text.find("//Date: ");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    return text;
  };
  EXPECT_EQ(undated(qn_test::ReadFile(dir() / "tr8.svf")), undated(qn_test::ReadFile(dir() / "tr6.svf")));
  // Two empty texts would also compare equal, so this makes the comparison above mean something.
  EXPECT_FALSE(qn_test::ReadFile(dir() / "tr8.svf").empty());
  struct stat st{};
  ASSERT_EQ(stat((dir() / "one.svf").c_str(), &st), 0);
  // The file holds the key, so only its owner may read or write it. The mask removes the file type
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string tr = qn_test::ReadFile(dir() / "one.svf");
  EXPECT_EQ(tr.rfind("//Created using Korvane Software, 1.2.", 0), 0u) << tr.substr(0, 80);
  // The key in one.txt has a single 1 bit and no -lock was given, so exactly three cells are
  // addressed, each with one wait of 3000 clocks.
  EXPECT_EQ(Count(tr, "SDR 9 TDI ("), 3u) << tr;
  EXPECT_EQ(Count(tr, "RUNTEST 3000 TCK ;"), 3u) << tr;
  const std::string tr_end = "SIR 8 TDI (1F) ;\nRUNTEST 100 TCK ;\n";
  // The size is compared first because the subtraction is unsigned: on a shorter text it would
  // wrap and substr would throw.
  EXPECT_TRUE(tr.size() > tr_end.size() && tr.substr(tr.size() - tr_end.size()) == tr_end) << tr;
  const std::string nw = qn_test::ReadFile(dir() / "nw.svf");
  EXPECT_TRUE(Has(nw, "RUNTEST 24 TCK ;")) << nw;
  EXPECT_TRUE(Has(nw, "SDR 256 TDI (")) << nw;
  // This file was generated with -lock. Cell 002, the one program_key_lock blows on this device,
  // must be the last burn before the bypass instruction.
  EXPECT_TRUE(Has(nw, "SDR 11 TDI (002) ;\nRUNTEST 24 TCK ;\n//Loading 'ISC_BYPASS' instruction")) << nw;
  const std::string nw_end = "SIR 8 TDI (ff) ;\nRUNTEST 800 TCK ;\n";
  EXPECT_TRUE(nw.size() > nw_end.size() && nw.substr(nw.size() - nw_end.size()) == nw_end) << nw;
}

// The strongest check: the key SVF played by program_svf and by openocd
// into a fresh target leaves the array that the commands leave.
void SameArrayThreeWays(const fs::path& dir, const std::string& device, const std::string& chip,
                        const std::string& other_key_cells) {
  // The lock is always included, since the reference array below comes from a key load followed by
  // a lock.
  const std::string gen = "gen_aes_key_svf -key_exp k.txt -svf " + device + ".svf -lock" +
                          (chip.empty() ? "" : " -chip " + chip);
  // The cells left by the two direct commands, used as the reference for every later comparison.
  // The same session also generates the SVF file that the later blocks play, so this block has to
  // run first.
  std::string direct;
  {
    Target t(dir, Chain(device));
    const std::string out = t.Shell(
        "puts \"a=[catch {program_encrypt_key -key_exp k.txt}]\"\nputs \"b=[catch {program_key_lock}]\"\n"
        "puts \"c=[catch {" + gen + "}]\"\n");
    EXPECT_TRUE(Has(out, "a=0") && Has(out, "b=0") && Has(out, "c=0")) << out;
    direct = t.Dump();
  }
  // Guards against two nearly empty dumps agreeing. On the TR device, for example, 63 one bits in
  // three cells each plus three lock cells give 192 lines.
  EXPECT_GT(Count(direct, "\n"), 100u) << direct;
  {
    Target t(dir, Chain(device));
    const std::string out = t.Shell("puts \"p=[catch {program_svf -svf " + device + ".svf -spd 6}]\"\n");
    EXPECT_TRUE(Has(out, "p=0")) << out;
    EXPECT_EQ(t.Dump(), direct);
    // Played again on the locked array, the verify fails.
    const std::string again = t.Shell("puts \"p=[catch {program_svf -svf " + device + ".svf -spd 6}]\"\n");
    EXPECT_TRUE(Has(again, "p=1")) << again;
  }
  {
    // Holding another key: program_svf's verify fails as well.
    Target t(dir, Chain(device, other_key_cells));
    const std::string out = t.Shell("puts \"p=[catch {program_svf -svf " + device + ".svf -spd 6}]\"\n");
    EXPECT_TRUE(Has(out, "p=1")) << out;
  }
  // openocd is optional: without it the test ends here, having compared only the commands and
  // program_svf.
  if (!fs::exists("/usr/bin/openocd")) return;
  auto openocd = [&](Target& t) {
    // openocd's own servers are switched off so that it opens no fixed ports. The tap is declared
    // with an 8-bit instruction register, matching the IR 8 scans in the log.
    const std::string setup =
        "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
        "remote_bitbang host 127.0.0.1; remote_bitbang port " + std::to_string(t.port()) +
        "; adapter speed 1000; transport select jtag; jtag newtap d tap -irlen 8";
    qn_test::RunOptions o;
    o.cwd = dir;
    o.timeout_ms = 120000;
    // The commands run in the order given. The final shutdown makes openocd exit, without which
    // RunProgram would wait until its timeout.
    return qn_test::RunProgram("/usr/bin/openocd",
                               {"-c", setup, "-c", "init", "-c", "svf -quiet " + device + ".svf", "-c", "shutdown"}, o);
  };
  {
    Target t(dir, Chain(device));
    const auto r = openocd(t);
    EXPECT_TRUE(Has(r.err, "0 errors")) << r.err;
    EXPECT_EQ(t.Dump(), direct);
    // The same file on the array it has just locked: its verify fails.
    const auto locked = openocd(t);
    // The space before the 0 matters: a summary with 10 errors would otherwise contain the text
    // and look like a pass.
    EXPECT_FALSE(Has(locked.err, " 0 errors")) << locked.err;
    // The locked cells refuse further blows, so even the failed second run must leave the array as
    // it was.
    EXPECT_EQ(t.Dump(), direct);
  }
  {
    // Holding another key: the verify fails in openocd too.
    Target t(dir, Chain(device, other_key_cells));
    const auto r = openocd(t);
    EXPECT_FALSE(Has(r.err, " 0 errors")) << r.err;
  }
}

TEST_F(EfuseConsole, TrKeySvfLeavesTheSameArrayAsTheCommands) {
  // Another key: the three cells of a bit that this key leaves 0.
  const std::string scrambled = Scramble(HexBits(kKeyExp));
  // The string has its highest bit first, so a character at index p is bit 127 - p. This takes the
  // highest bit that the key leaves 0.
  const int f = 127 - static_cast<int>(scrambled.find('0'));
  std::string cells;
  for (int i = 0; i < 3; ++i) {
    const int j = 3 * f + i;
    // Copy j of the key's 384 cells lies in column j % 8, at row 16 + j / 8, with 64 rows to a
    // column. For bit 127, j runs from 381 to 383 and gives cells 383, 447 and 511, the last one
    // being the end of the array.
    cells += (i ? ", " : "") + std::to_string((j % 8) * 64 + 16 + j / 8);
  }
  SameArrayThreeWays(dir(), "tr6_4", "", cells);
}

// Here the cell address is the fuse bit modulo 32, times 64, plus the column: bit 765 gives 29 *
// 64 + 28 = 1884, and the next two bits follow 64 cells apart.
TEST_F(EfuseConsole, NwKeySvfLeavesTheSameArrayAsTheCommands) {
  // Key bit 255 (fuse bits 765-767 of column 28): 0 for a 128-bit key.
  SameArrayThreeWays(dir(), "nw2_100", "NW2A100", "1884, 1948, 2012");
}

TEST_F(EfuseConsole, KeysReachNoLog) {
  const std::string key_bits = HexBits(kKeyExp);
  // The reordered key gives the key away just as well, so it is searched for as hex in the logs
  // too.
  const std::string scrambled = BitsHex(Scramble(key_bits));
  auto upper = [](std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string aes_key = "009e604a6e419cd6a010ed980eea3d8a";  // its key_exp is kKeyExp
  qn_test::WriteFile(dir() / "p.bin", std::string(16, '\x11'));
  qn_test::WriteFile(dir() / "kf.txt", aes_key + "\n");
  for (const std::string device : {"tr6_4", "nw2_100"}) {
    Target t(dir(), Chain(device));
    const std::string chip = device == "tr6_4" ? "" : " -chip NW2A100";
    // The key is passed in several ways: on the command line, through a file, as a plain register
    // value, and with "zz" in front so that it is refused. The refused form matters because error
    // paths tend to echo their input.
    const std::string out = t.Shell(
        "debug_mode ON\n"
        "catch {encrypt -mode aes128 -key " + aes_key + " -plain_bin p.bin -encrypt_bin e.bin -key_exp ke.txt}\n"
        "catch {aes_encrypt -key_file kf.txt -plain_bin p.bin -encrypt_bin e2.bin -key_exp ke2.txt}\n"
        "catch {program_efuse DECRYPT_KEY 0x" + std::string(kKeyExp) + "}\n"
        "catch {program_encrypt_key -key_exp k.txt}\n"
        "catch {read_efuse}\n"
        "catch {program_key_lock}\n"
        "catch {gen_aes_key_svf -key_exp k.txt -svf key.svf" + chip + "}\n"
        "catch {program_efuse DECRYPT_KEY zz" + std::string(kKeyExp) + "}\n"
        "export_program_log -svf exported.svf\n",
        {"-log", (dir() / "run.log").string()});
    for (const fs::path& f : {dir() / "run.log", dir() / "run.logw", dir() / "exported.svf"}) {
      if (!fs::exists(f)) continue;
      const std::string text = qn_test::ReadFile(f);
      // The search is case sensitive, so each secret is tried in lower and upper case.
      for (const std::string& secret :
           {std::string(kKeyExp), upper(kKeyExp), scrambled, upper(scrambled), aes_key, upper(aes_key)})
        EXPECT_FALSE(Has(text, secret)) << device << " " << f << " holds " << secret;
    }
    // The command must appear with its value masked. Without this check a log that dropped the
    // line altogether would pass.
    EXPECT_TRUE(Has(qn_test::ReadFile(dir() / "run.log"), "program_efuse DECRYPT_KEY ******")) << device;
    EXPECT_TRUE(Has(out, "PRG-8001 ERROR: DECRYPT_KEY value must be exactly")) << out;
    // The -key_exp files are the one place where the key is wanted. Both -key and -key_file must
    // lead to the same expanded key.
    EXPECT_EQ(qn_test::ReadFile(dir() / "ke.txt"), std::string(kKeyExp) + "\n") << out;
    EXPECT_EQ(qn_test::ReadFile(dir() / "ke2.txt"), std::string(kKeyExp) + "\n") << out;
  }
}

// Key values written in every form a user may try, nested or mistyped: no
// log, echo, history, program log or stray file of the working folder holds
// them afterwards, and a mistyped or short key burns nothing.
TEST_F(EfuseConsole, KeyFormsReachNoFileButTheAskedFor) {
  const std::string k64 = "5ec12e7a5ec12e7a5ec12e7a5ec12e7a5ec12e7a5ec12e7a5ec12e7a5ec12e7a";
  const std::string k32 = "a7e2c1d4a7e2c1d4a7e2c1d4a7e2c1d4";
  const std::string k8 = "c5d1f00d";
  qn_test::WriteFile(dir() / "p.bin", std::string(16, '\x11'));
  Target t(dir(), Chain("tr6_4"));
  const std::string out = t.Shell(
      "debug_mode ON\n"
      "catch {ps_efuse_operate -w -name enc_key0 -data " + k64 + " -chip KD4A90BG484}\n"
      "catch {ps_efuse_operate -w -l {enc_key0: " + k64 + "} -chip KD4A90BG484}\n"
      "catch {ps_efuse_operate -w -l {enc_key0=" + k64 + "} -chip KD4A90BG484}\n"
      "catch {ps_efuse_operate -r -l {enc_key0 " + k64 + "} -chip KD4A90BG484}\n"
      "catch {ps_register_operate -w -name EFUSE_CSUM0 -data " + k8 + "}\n"
      "catch {ps_register_operate -w -l {EFUSE_CSUM1:" + k8 + "}}\n"
      "catch {encrypt -mode aes128 -key=" + k32 + " -plain_bin p.bin -encrypt_bin e.bin}\n"
      "catch {eval program_efuse DECRYPT_KEY 0x" + k32.substr(1) + "}\n"
      "puts \"short=[catch {program_efuse {DECRYPT_KEY} 0x" + k32 + "0}]\"\n"
      "puts \"typo=[catch {program_efuse DECRYPT_KEY 0x" + k32.substr(4) + "zzzz}]\"\n"
      "export_program_log -svf exported.svf\n",
      {"-log", (dir() / "run.log").string()});
  // The "short" value in fact has 33 digits, one too many, while "typo" has 28 good digits
  // followed by four that are not hex. Both must be refused.
  EXPECT_TRUE(Has(out, "short=1") && Has(out, "typo=1")) << out;
  EXPECT_TRUE(Has(out, "PRG-8001 ERROR: DECRYPT_KEY value must be exactly 32 hexadecimal digits")) << out;
  EXPECT_TRUE(Has(out, "-key=******")) << out;
  EXPECT_EQ(Count(t.Log(), "IR 8 TDI 61"), 0u);  // no burn
  EXPECT_EQ(t.Dump(), "");
  std::vector<std::pair<std::string, std::string>> texts = {{"console", out}};
  // This folder is the program's working folder and also its HOME, so a history file or any stray
  // output is picked up by the walk.
  for (const auto& e : fs::recursive_directory_iterator(dir())) {
    const std::string name = e.path().filename().string();
    // probehost's own chain, scan log and dump, and the fixture's key file.
    if (!e.is_regular_file() || name.rfind("chain", 0) == 0 || name.rfind("scan", 0) == 0 ||
        name.rfind("dump", 0) == 0 || name == "k.txt")
      continue;
    texts.push_back({name, qn_test::ReadFile(e.path())});
  }
  // Proves that the walk really found the second log. A missing file would otherwise pass the
  // search unseen.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.first == "run.logw"; }));
  for (auto& [name, text] : texts) {
    // Texts are lowered in place and the secrets are written in lower case, so one search covers
    // both cases.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    // The middle 24 digits of k32 occur in every form used above: whole, without its first digit,
    // with a digit added, and with its first four digits replaced by a typo at the end. One search
    // string therefore catches them all.
    for (const std::string& secret : {k64, k32.substr(4, 24), k8})
      EXPECT_FALSE(Has(text, secret)) << name << " holds " << secret << "\n" << text;
  }
}

}  // namespace
