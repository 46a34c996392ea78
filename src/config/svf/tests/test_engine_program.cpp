// "program -mode svf" and program_svf against the in-process fake cable,
// with a small IEEE 1149.1 target behind it that answers its IDCODE.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tcl.h>

#include <bitset>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "config/svf/svf_commands.h"
#include "config/svf/program_svf.h"
#include "config/vecgen/vecgen_commands.h"
#include "config/svf/host_settings.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "config/svf/tap.h"
#include "config/svf/usb_cable.h"
#include "log/log.h"
#include "platform/usb_fake.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

constexpr uint32_t kIdcode = 0x1234567B;

// One TAP whose data register is its 32-bit IDCODE, loaded at Capture-DR.
struct MiniTap {
  TapState state = TAP_RESET;
  bool tck = false;
  uint32_t dr = 0;
  void SetPins(bool new_tck, bool tms, bool tdi) {
    if (new_tck && !tck) {
      if (state == TAP_DRCAPTURE) dr = kIdcode;
      if (state == TAP_DRSHIFT) dr = (dr >> 1) | (static_cast<uint32_t>(tdi) << 31);
      state = TapNextState(state, tms);
    }
    tck = new_tck;
  }
  bool Tdo() const { return state == TAP_DRSHIFT && (dr & 1); }
};

std::vector<std::string> g_messages;
void Capture(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

class ProgramOnCableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(Capture);
    g_messages.clear();
    ResetMessageRepeat();
    UseCable("USB-JTAG-Cable");
    ClearServerHost();
    Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
    SetLogHook(nullptr);
  }
  int Call(int (*handler)(Tcl_Interp*, int, Tcl_Obj* const[]), const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    for (const auto& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      Tcl_IncrRefCount(objv.back());
    }
    int rc = handler(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
    for (auto* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }
  bool Reported(const std::string& key, const std::string& text = "") const {
    for (const auto& m : g_messages) {
      if (m.rfind(key + "|", 0) == 0 && m.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Puts one fake cable with the product name `product` in place.
  void UseCable(const std::string& product) {
    UsbCloseCable();
    qn_platform::FakeCableConfig cable;
    cable.vendor_id = 0x0547;
    cable.product_id = 0x1002;
    cable.product = product;
    qn_platform::FakeJtagTarget target;
    target.set_pins = [this](bool tck, bool tms, bool tdi) { tap_.SetPins(tck, tms, tdi); };
    target.tdo = [this] { return tap_.Tdo(); };
    auto backend = std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{cable},
                                                                 target);
    cable_log_ = backend->log();
    qn_platform::SetUsbBackend(std::move(backend));
    UsbResetMode();
    tap_ = MiniTap();
  }
  MiniTap tap_;
  std::shared_ptr<qn_platform::FakeCableLog> cable_log_;
  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(ProgramOnCableTest, ComparesAndCapturesTheIdcode) {
  auto* engine = cfg::Svf2Vec::Instance();
  ASSERT_TRUE(GenVector(engine,
                        {"STATE RESET ;", "STATE IDLE ;", "#check id",
                         "SDR 32 TDI (00000000) TDO (1234567B) MASK (FFFFFFFF) ;", "RUNTEST 3 TCK ;"},
                        false));
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-spd", "6"}), TCL_OK);
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());
  EXPECT_FALSE(Reported("PRG-9512"));

  // A wrong expectation fails the command (a stream shorter than one block
  // is its remainder block, which reports no total).
  ASSERT_TRUE(GenVector(engine, {"STATE IDLE ;", "SDR 32 TDI (00000000) TDO (1234567A) ;"}, false));
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "SVF"}), TCL_ERROR);
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());

  // Past one block the mismatches of the full blocks are totalled.
  std::vector<std::string> lines = {"STATE IDLE ;"};
  for (int i = 0; i < 100; ++i) lines.push_back("SDR 32 TDI (00000000) TDO (1234567A) ;");
  lines.push_back("RUNTEST 1000 TCK ;");  // a clean remainder block
  ASSERT_TRUE(GenVector(engine, lines, false));
  g_messages.clear();
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-9512")) << g_messages.size();

  // Read-back: the captured bits, reversed, are the IDCODE.
  ASSERT_TRUE(GenVector(engine, {"STATE IDLE ;", "SDR 32 TDI (00000000) RMASK (FFFFFFFF) ;"}, false));
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf"}), TCL_OK);
  std::vector<std::string> bits;
  engine->GetReadbackData(bits);
  ASSERT_EQ(bits.size(), 1u);
  std::string msb_first(bits[0].rbegin(), bits[0].rend());
  EXPECT_EQ(msb_first, std::bitset<32>(kIdcode).to_string());
}

// A compare failure names the SVF line its statement ends on (counted as
// the interpreter counts lines, from 0), whether the file is played from
// memory or made as it is played; a LOOP's statements report once, for
// the pass that ran its count out, and not at all when a pass is clean.
TEST_F(ProgramOnCableTest, FailuresNameTheSvfLineOfTheirStatement) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> failures;  // the PRG-9507 lines, in order
  };
  const std::vector<Case> cases = {
      {{"// id check", "STATE IDLE ;", "SDR 32 TDI (00000000)", "  TDO (1234567B) MASK (FFFFFFFF) ;", "RUNTEST 10 TCK ;",
        "SDR 32 TDI (00000000) TDO (1234567A) MASK (00000001) ;", "RUNTEST 3 TCK ;"},
       {"PRG-9507 ERROR: line 5 read = 0x01   ref = 0x00"}},
      {{"STATE IDLE ;", "LOOP 3 ;", "RUNTEST 2 TCK ;", "SDR 32 TDI (00000000) TDO (1234567A) MASK (00000001) ;",
        "ENDLOOP ;", "RUNTEST 3 TCK ;"},
       {"PRG-9507 ERROR: line 3 read = 0x01   ref = 0x00"}},
      {{"STATE IDLE ;", "LOOP 3 ;", "RUNTEST 2 TCK ;", "SDR 32 TDI (00000000) TDO (1234567B) MASK (FFFFFFFF) ;",
        "ENDLOOP ;", "SDR 32 TDI (00000000) TDO (00000000) MASK (80000000) ;"},
       {}},
  };
  for (const size_t held : {kSvfHeldPins, size_t{16}}) {
    SetSvfHeldPins(held);
    for (const Case& c : cases) {
      std::string text;
      for (const auto& l : c.lines) text += l + "\n";
      qn_test::WriteFile(dir_ / "f.svf", text);
      g_messages.clear();
      ResetMessageRepeat();
      tap_ = MiniTap();
      const int rc = Call(ProgramSvfCmd, {"program_svf", "-svf", "f.svf"});
      std::vector<std::string> failures;
      for (const auto& m : g_messages)
        if (m.rfind("PRG-9507|", 0) == 0) failures.push_back(m.substr(9));
      EXPECT_EQ(failures, c.failures) << c.lines[1] << " held " << held;
      EXPECT_EQ(rc, c.failures.empty() ? TCL_OK : TCL_ERROR) << c.lines[1] << " held " << held;
    }
  }
  SetSvfHeldPins(kSvfHeldPins);
  // A file played in segments names the line in the file, not in the
  // segment (whose header lines come first): the wrong scan stands on line
  // 7 + 2 * 37.
  std::string text = "HIR 0 ;\nHDR 0 ;\nTIR 0 ;\nTDR 0 ;\nENDIR IDLE ;\nENDDR IDLE ;\nSTATE IDLE ;\n";
  for (int g = 0; g < 50; ++g)
    text += std::string("SDR 32 TDI (00000000) TDO (") + (g == 37 ? "1234567A" : "1234567B") +
            ") MASK (FFFFFFFF) ;\nRUNTEST 100 TCK ;\n";
  qn_test::WriteFile(dir_ / "seg.svf", text);
  SetSvfSegmentTcks(300);
  g_messages.clear();
  ResetMessageRepeat();
  tap_ = MiniTap();
  const int rc = Call(ProgramSvfCmd, {"program_svf", "-svf", "seg.svf"});
  SetSvfSegmentTcks(0);
  EXPECT_EQ(rc, TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-9507", "line 81 read = 0x01   ref = 0x00")) << ::testing::PrintToString(g_messages);
  EXPECT_TRUE(Reported("PRG-9507")) << ::testing::PrintToString(g_messages);
}

TEST_F(ProgramOnCableTest, ProgramSvfWritesTheReadback) {
  qn_test::WriteFile(dir_ / "id.svf", "STATE RESET ;\nSTATE IDLE ;\nSDR 32 TDI (00000000) RMASK (FFFFFFFF) ;\n");
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "id.svf", "-rdbk", "id.txt"}), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "id.txt"), "1234567B\n");
  EXPECT_TRUE(Reported("PRG-2505", "program id.svf successfully"));
}

TEST_F(ProgramOnCableTest, CaptureFileIsWrittenWholeAndNeverOntoTheInput) {
  auto leftovers = [this] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      if (e.path().filename().string().find(".part") != std::string::npos) ++n;
    }
    return n;
  };
  auto* engine = cfg::Svf2Vec::Instance();
  ASSERT_TRUE(GenVector(engine, {"STATE IDLE ;", "SDR 32 TDI (00000000) TDO (1234567B) MASK (FFFFFFFF) ;"}, false));
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-output", "cap"}), TCL_OK);
  EXPECT_TRUE(Reported("PRG-2002", "cap.out"));
  // The levels read back, row by row.
  const auto rows = qn_test::SplitLines(qn_test::ReadFile(dir_ / "cap.out"));
  EXPECT_EQ(rows.size(), 2u * 38);  // two rows for each of the 38 TCKs
  EXPECT_EQ(leftovers(), 0);

  // A capture name that is the -input file is refused before anything is
  // played, and the input stays as it was.
  const std::string rows_text = "100X\n101X\n";
  qn_test::WriteFile(dir_ / "s.out", rows_text);
  g_messages.clear();
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-input", "s.out", "-output", "s"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8002", "s.out"));
  EXPECT_EQ(qn_test::ReadFile(dir_ / "s.out"), rows_text);
  // A folder that takes no file: refused, nothing left behind.
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-output", "no/such/cap"}), TCL_ERROR);
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(ProgramOnCableTest, NewerCableAboveSpeedFourTakesTheNewProtocol) {
  struct Case {
    const char* product;
    const char* speed;
    uint8_t first_mode;  // mode byte of the first mode packet
    uint8_t speed_byte;
  };
  const Case cases[] = {
      {"USB-JTAG-Cable", "6", 5, UsbSpeedByteNew(6)},
      {"USB-JTAG-Cable", "9", 5, UsbSpeedByteNew(9)},
      {"USB-JTAG-Cable", "4", 1, UsbSpeedByteOld(4)},
      {"USB-JTAG-Cable ", "6", 1, UsbSpeedByteOld(6)},  // not the newer cable's name
  };
  auto* engine = cfg::Svf2Vec::Instance();
  for (const Case& c : cases) {
    for (const char* expected : {"1234567B", "1234567A"}) {
      UseCable(c.product);
      g_messages.clear();
      // Long enough for whole packets of the newer protocol, the IDCODE
      // compared in the first one.
      ASSERT_TRUE(GenVector(engine,
                            {"STATE RESET ;", "STATE IDLE ;",
                             std::string("SDR 32 TDI (00000000) TDO (") + expected + ") MASK (FFFFFFFF) ;",
                             "RUNTEST 9000 TCK ;"},
                            false));
      const bool good = expected[7] == 'B';
      EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-spd", c.speed}), good ? TCL_OK : TCL_ERROR)
          << c.product << " " << c.speed << " " << expected;
      EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());
      ASSERT_FALSE(cable_log_->mode_packets.empty()) << c.product << " " << c.speed;
      EXPECT_EQ(cable_log_->mode_packets.front().first, c.first_mode) << c.product << " " << c.speed;
      EXPECT_EQ(cable_log_->mode_packets.front().second, c.speed_byte) << c.product << " " << c.speed;
    }
  }
}

TEST_F(ProgramOnCableTest, EmptyStreamSendsNoData) {
  for (const char* speed : {"2", "6"}) {
    UseCable("USB-JTAG-Cable");
    cfg::Svf2Vec::Instance()->ReleasePins();
    EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-spd", speed, "-p"}), TCL_OK) << speed;
    EXPECT_TRUE(cable_log_->writes.empty()) << speed;
    EXPECT_EQ(cable_log_->reads, 0) << speed;
  }
}

TEST_F(ProgramOnCableTest, OtherModesAndMissingCable) {
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "pcm"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-9026", "Invalid mode type: pcm"));
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-host_name", "  "}), TCL_ERROR);
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-tckCnt", "12x"}), TCL_ERROR);
  qn_platform::SetUsbBackend(std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{}));
  g_messages.clear();
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-9505"));
}


// A text whose pins are made from many statements, with those whose pins
// depend on the statements before them (the DRPAUSE stop that takes back
// a scan's exit, a comment in the stream, an inverted clock), ending with
// the IDCODE compared.
std::string LongSvfText() {
  std::string t = "STATE RESET ;\nSTATE IDLE ;\n";
  for (int i = 0; i < 6; ++i) {
    t += "SDR 262144 TDI (" + std::string(65536, "5a3c"[i % 4]) + ") ;\n";
    t += "STATE DRPAUSE ;\nSTATE IDLE ;\n# piece " + std::to_string(i) + "\nRUNTEST 70000 TCK ;\n";
  }
  t += "SDR 8 TDI (01) ;\nRUNTEST 10 TCK ;\n";
  t += "// TCK REVERT : ON\nSDR 16 TDI (abcd) ;\n// TCK REVERT : OFF\n";
  t += "STATE RESET ;\nSTATE IDLE ;\nSDR 32 TDI (00000000) TDO (1234567B) ;\n";
  return t;
}

TEST_F(ProgramOnCableTest, BitToVecSvfWritesTheVecAsItGoesAndTheNextPlayMakesThePinsAgain) {
  qn_test::WriteFile(dir_ / "s.svf", LongSvfText());
  auto* engine = cfg::Svf2Vec::Instance();
  for (const bool rz : {false, true}) {
    const std::string label = rz ? "-rz" : "two lines a TCK";
    auto bit_to_vec = [&](const char* vec) {
      std::vector<std::string> words = {"bit_to_vec", "-svf", "s.svf", "-vec", vec};
      if (rz) words.push_back("-rz");
      return Call(BitToVecCmd, words);
    };
    auto play = [&] {
      cable_log_->writes.clear();
      g_messages.clear();
      EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-spd", "4"}), TCL_OK) << label << ::testing::PrintToString(g_messages);
      return cable_log_->writes;
    };
    // A stream within the held pins stays whole after the file is written.
    SetSvfHeldPins(kSvfHeldPins);
    ASSERT_EQ(bit_to_vec("a.vec"), TCL_OK) << label;
    EXPECT_GT(engine->PinTckCount(), size_t{1} << 20) << label;
    const auto whole = play();
    // Past them it is written as it is made and not held.
    SetSvfHeldPins(0);
    ASSERT_EQ(bit_to_vec("b.vec"), TCL_OK) << label;
    EXPECT_TRUE(engine->Pins().empty()) << label;
    EXPECT_TRUE(qn_test::ReadFile(dir_ / "a.vec") == qn_test::ReadFile(dir_ / "b.vec")) << label;
    const auto again = play();
    EXPECT_EQ(again.size(), whole.size()) << label;
    EXPECT_TRUE(again == whole) << label;
    EXPECT_TRUE(engine->Pins().empty()) << label;
    // The file is made again once only: a second play plays nothing.
    cable_log_->writes.clear();
    EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-spd", "4"}), TCL_OK);
    EXPECT_TRUE(cable_log_->writes.empty()) << label;
  }
  SetSvfHeldPins(kSvfHeldPins);
}

TEST_F(ProgramOnCableTest, ALeftSvfFileIsPlayedOnlyAsItWasRead) {
  qn_test::WriteFile(dir_ / "s.svf", LongSvfText());
  auto* engine = cfg::Svf2Vec::Instance();
  SetSvfHeldPins(0);
  // Changed after bit_to_vec read it: refused, nothing played.
  ASSERT_EQ(Call(BitToVecCmd, {"bit_to_vec", "-svf", "s.svf", "-vec", "b.vec"}), TCL_OK);
  {
    std::ofstream more(dir_ / "s.svf", std::ios::app);
    more << "RUNTEST 5 TCK ;\n";
  }
  cable_log_->writes.clear();
  g_messages.clear();
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-spd", "4"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-9620", "s.svf")) << g_messages.size();
  EXPECT_TRUE(cable_log_->writes.empty());
  // A stream made after it takes its place.
  qn_test::WriteFile(dir_ / "s.svf", LongSvfText());
  ASSERT_EQ(Call(BitToVecCmd, {"bit_to_vec", "-svf", "s.svf", "-vec", "b.vec"}), TCL_OK);
  ASSERT_TRUE(GenVector(engine, {"STATE IDLE ;", "SDR 32 TDI (00000000) TDO (1234567B) ;"}, false));
  const size_t tcks = engine->PinTckCount();
  cable_log_->writes.clear();
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-spd", "4"}), TCL_OK);
  ASSERT_EQ(cable_log_->writes.size(), 1u);  // one block: the short stream's
  EXPECT_LT(tcks, 64u);
  // A text in error writes no file and leaves nothing to play.
  qn_test::WriteFile(dir_ / "bad.svf", LongSvfText() + "SDR 12 TDI (FF) ;\n");
  g_messages.clear();
  EXPECT_EQ(Call(BitToVecCmd, {"bit_to_vec", "-svf", "bad.svf", "-vec", "c.vec"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-9028"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "c.vec"));
  EXPECT_TRUE(engine->Pins().empty());
  cable_log_->writes.clear();
  EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf", "-spd", "4"}), TCL_OK);
  EXPECT_TRUE(cable_log_->writes.empty());
  SetSvfHeldPins(kSvfHeldPins);
}

// Peak resident memory of this process, in KiB, from its start or from
// the last ResetPeak.
long PeakKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
long RssKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out);
}

TEST_F(ProgramOnCableTest, BitToVecSvfOfALongStreamHoldsAPartOfIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the peak under AddressSanitizer holds its quarantine of freed memory";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the peak under ThreadSanitizer holds its shadow of every byte touched";
#endif
  // 20 M TCKs in scans of 1 Mbit: the whole stream would be 20 MB of pins.
  {
    std::ofstream out(dir_ / "long.svf");
    out << "STATE IDLE ;\n";
    for (int i = 0; i < 20; ++i) out << "SDR 1048576 TDI (" << std::string(262144, "0f5a"[i % 4]) << ") ;\n";
  }
  // The growth of the peak while bit_to_vec runs in a child process, with
  // `held` pins kept whole.
  auto grown_kib = [&](size_t held) -> long {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      SetSvfHeldPins(held);
      if (!ResetPeak()) _exit(3);
      const long before = RssKib();
      const int rc = Call(BitToVecCmd, {"bit_to_vec", "-svf", "long.svf", "-vec", "long.vec", "-rz"});
      std::ofstream(dir_ / "grown.txt") << PeakKib() - before << "\n";
      _exit(rc != TCL_OK ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::stol(qn_test::ReadFile(dir_ / "grown.txt"));
  };
  const long whole = grown_kib(size_t{64} << 20);
  const long part = grown_kib(size_t{1} << 20);
  ASSERT_GT(whole, 0);
  ASSERT_GT(part, 0);
  EXPECT_GT(whole, 20 * 1024) << "the whole stream is held";
  EXPECT_LT(part, 12 * 1024) << "whole: " << whole << " KiB";
  EXPECT_LT(part * 2, whole) << "part: " << part << " KiB";
  // One line of five characters a TCK, the 2 TCKs to the shift state and
  // back included.
  EXPECT_GE(std::filesystem::file_size(dir_ / "long.vec"), 5u * 20 * 1048576);
}

// A .vec file is played as it is read: what the play holds does not grow
// with its rows (compares and the -output log are made block by block).
TEST_F(ProgramOnCableTest, VecFilePlaysInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the peak under AddressSanitizer holds its quarantine of freed memory";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the peak under ThreadSanitizer holds its shadow of every byte touched";
#endif
  // "jtag" rows, two a cycle, TCK low then high, TDO not compared.
  auto write_vec = [&](const char* name, size_t cycles) {
    std::ofstream out(dir_ / name);
    const std::string pair = "000X\n100X\n";
    std::string block;
    for (int i = 0; i < 4096; ++i) block += pair;
    for (size_t i = 0; i < cycles / 4096; ++i) out << block;
  };
  write_vec("short.vec", size_t{1} << 16);
  write_vec("long.vec", size_t{1} << 22);
  auto grown_kib = [&](const char* name) -> long {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (!ResetPeak()) _exit(3);
      const long before = RssKib();
      const int rc = Call(ProgramCmd, {"program", "-mode", "jtag", "-input", name, "-spd", "6"});
      std::ofstream(dir_ / "grown.txt") << PeakKib() - before << "\n";
      _exit(rc != TCL_OK ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::stol(qn_test::ReadFile(dir_ / "grown.txt"));
  };
  const long small = grown_kib("short.vec");
  const long large = grown_kib("long.vec");
  ASSERT_GE(small, 0);
  ASSERT_GE(large, 0);
  // 8 M rows: a byte a row would be 8 MB more.
  EXPECT_LT(large, small + 2 * 1024) << "short: " << small << " KiB";
}

}  // namespace
