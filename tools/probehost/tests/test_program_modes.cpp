// "program" in its jtag and test modes, and the other modes refused, over
// the fake USB cable (older protocol, newer cable's packets) and over
// probehost on loopback: one simulated chain behind every front.  Then the
// whole road on a TR6 device: a jtag_burst load played with "-mode svf",
// the status and the frames read back with program_svf and, converted to
// vector rows, with "-mode jtag".
#include <gtest/gtest.h>
#include <tcl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_commands.h"
#include "config/svf/usb_cable.h"
#include "config/vecgen/vecgen.h"
#include "config/vecgen/vecgen_commands.h"
#include "fake_cable_target.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/process.h"
#include "platform/usb_fake.h"
#include "probehost_start.h"
#include "sim_bit.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

using probehost::ConfigEngine;

std::vector<std::string> g_messages;
void CaptureLine(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

enum class FrontKind { kUsb, kServer };
struct Front {
  const char* name;
  FrontKind kind;
  const char* speed;  // on the newer cable, above 4 plays packets
  bool packets;
};
const Front kFronts[] = {
    {"usb, older protocol", FrontKind::kUsb, "4", false},
    {"usb, packets", FrontKind::kUsb, "6", true},
    {"server", FrontKind::kServer, "6", false},
};

// The rows of a stream as the lines of a .vec file.
std::string VecLines(const std::string& rows) {
  std::string out;
  for (size_t i = 0; i + 4 <= rows.size(); i += 4) out += rows.substr(i, 4) + "\n";
  return out;
}

class ProgramModes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(CaptureLine);
    g_messages.clear();
    ResetMessageRepeat();
    Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    chain_.SetSingle("tr6_4");
    idcode_ = chain_.config(0)->idcode();
  }
  void TearDown() override {
    Leave();
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
  }

  // Puts the front in place with a fresh device behind it.
  void Use(const Front& f) {
    Leave();
    g_messages.clear();
    ResetMessageRepeat();
    cfg::Svf2Vec::Instance()->Vectors().clear();
    cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
    chain_.SetSingle("tr6_4");
    if (f.kind == FrontKind::kUsb) {
      qn_platform::FakeCableConfig cable;
      cable.vendor_id = 0x0547;
      cable.product_id = 0x1002;
      cable.product = "USB-JTAG-Cable";
      auto backend = std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{cable},
                                                                   probehost::FakeCableTarget(chain_));
      cable_log_ = backend->log();
      qn_platform::SetUsbBackend(std::move(backend));
      UsbResetMode();
      ClearServerHost();
      return;
    }
    const auto probehost = qn_test::StageBin("probehost");
    ASSERT_TRUE(std::filesystem::exists(probehost)) << "probehost not built";
    qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
    int port = 0;
    server_ = std::make_unique<qn_platform::ChildProcess>();
    ASSERT_TRUE((port = qn_test::StartProbehost(
                     *server_, {probehost.string(), "-r", "-f", "1", "-s", std::to_string(port), "--chain",
                                (dir_ / "chain.json").string(), "--max-seconds", "120"})) != 0);
    bool listening = false;
    for (int i = 0; i < 300 && !listening; ++i) {
      ServerStartup();
      listening = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
      ServerCloseSocket();
      if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(listening);
    ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(port)));
    cable_log_.reset();
  }
  void Leave() {
    if (server_) {
      server_->Kill(9);
      server_->Wait(5000);
      server_.reset();
    }
    ClearServerHost();
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
  }

  int Call(int (*handler)(Tcl_Interp*, int, Tcl_Obj* const[]), const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    for (const auto& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      Tcl_IncrRefCount(objv.back());
    }
    const int rc = handler(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
    for (auto* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }
  int Program(std::vector<std::string> words) {
    words.insert(words.begin(), "program");
    return Call(ProgramCmd, words);
  }
  // The whole printed line of a message.
  bool Printed(const std::string& line) const {
    for (const auto& m : g_messages)
      if (m.size() > line.size() && m.compare(m.size() - line.size(), line.size(), line) == 0 &&
          m[m.size() - line.size() - 1] == '|')
        return true;
    return false;
  }
  bool Reported(const std::string& key) const {
    for (const auto& m : g_messages)
      if (m.rfind(key + "|", 0) == 0) return true;
    return false;
  }
  std::string Messages() const { return ::testing::PrintToString(g_messages); }
  // Data transfers of the fake cable (block bytes or packets).
  std::vector<std::vector<uint8_t>> Writes() const { return cable_log_ ? cable_log_->writes : decltype(cable_log_->writes){}; }

  // The IDCODE read after a TAP reset, as SVF, then as rows in the stream.
  std::vector<std::string> IdcodeSvf(uint32_t expected) const {
    char line[96];
    snprintf(line, sizeof line, "SDR 32 TDI (00000000) TDO (%08X) MASK (FFFFFFFF);", expected);
    return {"STATE RESET;", "STATE IDLE;", line, "RUNTEST 10 TCK;"};
  }

  probehost::JtagChain chain_;
  uint32_t idcode_ = 0;
  std::shared_ptr<qn_platform::FakeCableLog> cable_log_;
  std::unique_ptr<qn_platform::ChildProcess> server_;
  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(ProgramModes, JtagRowsCompareTheIdcodeFromStreamAndFile) {
  struct Case {
    bool from_file;
    bool flipped;  // one expected bit of the IDCODE wrong
  };
  const Case cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Front& f : kFronts) {
    for (const Case& c : cases) {
      const std::string what = std::string(f.name) + (c.from_file ? " file" : " stream") + (c.flipped ? " flipped" : "");
      Use(f);
      ASSERT_TRUE(SvfToVec(IdcodeSvf(c.flipped ? idcode_ ^ 0x100u : idcode_)));
      auto* engine = cfg::Svf2Vec::Instance();
      const std::string rows = engine->Vectors().ToString();
      std::vector<std::string> words = {"-mode", c.from_file ? "jtag" : "JTAG", "-spd", f.speed, "-output", "cap"};
      if (c.from_file) {
        qn_test::WriteFile(dir_ / "id.vec", VecLines(rows));
        engine->Vectors().clear();
        words.insert(words.end(), {"-input", "id.vec"});
      }
      EXPECT_EQ(Program(words), c.flipped ? TCL_ERROR : TCL_OK) << what << Messages();
      EXPECT_EQ(Printed("PRG-9512 ERROR: Total error line : 1 "), c.flipped) << what << Messages();
      EXPECT_TRUE(Printed("PRG-2002 : Program output_file cap.out")) << what << Messages();
      // One line per row played, and the rows taken from the stream.
      const auto out = qn_test::SplitLines(qn_test::ReadFile(dir_ / "cap.out"));
      size_t bits = 0;
      for (const auto& l : out) bits += (l == "0" || l == "1");
      EXPECT_EQ(bits, rows.size() / 4) << what;
      EXPECT_TRUE(engine->Vectors().empty()) << what;
      // The stream's rows leave their read bits for the command that made
      // them; a file's rows only in the -output log (a file of any length
      // plays in the same memory).
      EXPECT_EQ(engine->tdoCaptureStream().size(), c.from_file ? 0u : rows.size() / 4) << what;
    }
  }
}

TEST_F(ProgramModes, SilentPlaySendsOnlyAndAMissingCableFails) {
  for (const Front& f : kFronts) {
    Use(f);
    // -s: the wrong expectation is neither compared nor read back.
    ASSERT_TRUE(SvfToVec(IdcodeSvf(idcode_ ^ 1u)));
    EXPECT_EQ(Program({"-mode", "jtag", "-spd", f.speed, "-s", "-p", "-r", "-output", "quiet"}), TCL_OK)
        << f.name << Messages();
    EXPECT_FALSE(Reported("PRG-9507")) << f.name << Messages();
    EXPECT_TRUE(cfg::Svf2Vec::Instance()->tdoCaptureStream().empty()) << f.name;
    EXPECT_EQ(qn_test::ReadFile(dir_ / "quiet.out"), "") << f.name;
    if (f.kind == FrontKind::kServer) continue;
    EXPECT_FALSE(Writes().empty()) << f.name;
    // A cable index with no cable behind it.
    Use(f);
    ASSERT_TRUE(SvfToVec(IdcodeSvf(idcode_)));
    EXPECT_EQ(Program({"-mode", "jtag", "-spd", f.speed, "-cable", "1"}), TCL_ERROR) << f.name;
    EXPECT_TRUE(Printed("PRG-9505 ERROR: USB device open error, please re-connect the USB cable!")) << f.name << Messages();
    EXPECT_TRUE(Writes().empty()) << f.name;
  }
}

TEST_F(ProgramModes, RowsSplitIntoBlocksOf8192) {
  // Cycles in Run-Test/Idle; `rows` rows, the last one TCK low.
  auto idle_rows = [](size_t rows) {
    std::string s;
    for (size_t i = 0; i < rows; ++i) s += (i % 2) ? "100X" : "000X";
    return s;
  };
  struct Case {
    size_t rows;
    size_t blocks;  // transfers on the cable
  };
  const Case cases[] = {{8192, 1}, {8193, 2}, {16384 + 10, 3}};
  for (const Front& f : kFronts) {
    for (const Case& c : cases) {
      const std::string what = std::string(f.name) + " " + std::to_string(c.rows);
      Use(f);
      qn_test::WriteFile(dir_ / "idle.vec", VecLines(idle_rows(c.rows)));
      EXPECT_EQ(Program({"-mode", "jtag", "-spd", f.speed, "-input", "idle.vec"}), TCL_OK) << what << Messages();
      if (f.kind == FrontKind::kServer) continue;
      const auto writes = Writes();
      ASSERT_EQ(writes.size(), c.blocks) << what;
      // Full blocks: 4096 bytes (two rows each) or one 1024-byte packet; the
      // rest on the older protocol, its unused bytes holding the pins.
      EXPECT_EQ(writes[0].size(), f.packets ? 1024u : 4096u) << what;
      if (!f.packets) {
        EXPECT_EQ(writes[0][0], 0x40) << what;
        EXPECT_EQ(writes[0][4095], 0x40) << what;
      }
      if (c.blocks > 1) {
        EXPECT_EQ(writes.back().size(), 4096u) << what;
        EXPECT_EQ(writes.back()[4095], 0x44) << what;  // TCK high held
      }
      if (f.packets) {
        EXPECT_EQ(cable_log_->mode_packets.front().first, 5) << what;
        EXPECT_EQ(cable_log_->mode == 1, c.blocks > 1) << what;
      }
    }
  }
}

TEST_F(ProgramModes, ErrorLimitZeroRefusesTheBlockAfterAMismatch) {
  // Three full blocks; block 0 expects a 1 where the idle TAP gives 0.
  std::string rows;
  for (size_t i = 0; i < 3 * 8192 / 2; ++i) rows += std::string("000X100") + (i == 10 ? 'H' : 'X');
  for (const Front& f : kFronts) {
    // The limit from set_error, and from -error_max.
    for (const bool from_set_error : {true, false}) {
      Use(f);
      qn_test::WriteFile(dir_ / "three.vec", VecLines(rows));
      std::vector<std::string> words = {"-mode", "jtag", "-spd", f.speed, "-input", "three.vec"};
      if (from_set_error) {
        ASSERT_EQ(Call(SetErrorCmd, {"set_error", "-max", "0"}), TCL_OK);
      } else {
        words.insert(words.end(), {"-error_max", "0"});
      }
      EXPECT_EQ(Program(words), TCL_ERROR) << f.name << Messages();
      Call(SetErrorCmd, {"set_error", "-max", "4096"});
      EXPECT_TRUE(Printed("PRG-9530 ERROR: the number of error messages exceeds the 0.")) << f.name << Messages();
      EXPECT_FALSE(Reported("PRG-9512")) << f.name << Messages();
      if (f.kind == FrontKind::kUsb) {
        EXPECT_EQ(Writes().size(), 1u) << f.name;
      }
    }
    // Without a limit the play goes on: one mismatch in all.
    Use(f);
    qn_test::WriteFile(dir_ / "three.vec", VecLines(rows));
    EXPECT_EQ(Program({"-mode", "jtag", "-spd", f.speed, "-input", "three.vec"}), TCL_ERROR) << f.name;
    EXPECT_TRUE(Printed("PRG-9512 ERROR: Total error line : 1 ")) << f.name << Messages();
    if (f.kind == FrontKind::kUsb) {
      EXPECT_EQ(Writes().size(), 3u) << f.name;
    }
  }
}

TEST_F(ProgramModes, TestRowsTakeThirtyFiveCharactersFromTheStream) {
  // Four groups: pins of byte 1, pins of byte 0, expected byte 1, expected byte 0.
  auto row = [](const char* expected) { return std::string("10000001_01000000_") + expected + "_" + expected; };
  struct Case {
    bool from_file;
    const char* expected;
    size_t rows;
    bool good;
  };
  const Case cases[] = {
      {false, "XXXXXXXX", 2049, true},  // masked: always matches
      {true, "XXXXXXXX", 2049, true},
      {false, "1XXXXXXX", 10, false},   // bit 7 is never read high
      {true, "1XXXXXXX", 10, false},
  };
  for (const Front& f : kFronts) {
    for (const Case& c : cases) {
      const std::string what = std::string(f.name) + (c.from_file ? " file " : " stream ") + c.expected;
      Use(f);
      auto& stream = cfg::Svf2Vec::Instance()->Vectors();
      std::string text;
      for (size_t i = 0; i < c.rows; ++i) text += row(c.expected) + "\n";
      std::vector<std::string> words = {"-mode", "Test", "-spd", f.speed};
      if (c.from_file) {
        qn_test::WriteFile(dir_ / "t.vec", text);
        words.insert(words.end(), {"-input", "t.vec"});
      } else {
        for (size_t i = 0; i < c.rows; ++i) stream.AppendRaw(row(c.expected));
      }
      const int rc = Program(words);
      if (f.kind == FrontKind::kServer) {
        // Parallel rows have no form on the server's wire: refused.
        EXPECT_EQ(rc, TCL_ERROR) << what;
        EXPECT_TRUE(Printed("PRG-8000 ERROR: test mode is not supported by the hardware server.")) << what << Messages();
        continue;
      }
      EXPECT_EQ(rc, c.good ? TCL_OK : TCL_ERROR) << what << Messages();
      EXPECT_EQ(Reported("PRG-9506"), !c.good) << what << Messages();
      // Mode 2 whatever the cable's kind; blocks of 2048 rows, two bytes each.
      ASSERT_FALSE(cable_log_->mode_packets.empty()) << what;
      for (const auto& m : cable_log_->mode_packets) EXPECT_EQ(m.first, 2) << what;
      const auto writes = Writes();
      ASSERT_EQ(writes.size(), c.good ? (c.rows + 2047) / 2048 : 1u) << what;
      EXPECT_EQ(writes[0].size(), 4096u) << what;
      EXPECT_EQ(writes[0][0], 0x40) << what;  // the group at offset 9
      EXPECT_EQ(writes[0][1], 0x81) << what;  // the group at offset 0
      if (c.good && !c.from_file) {
        EXPECT_TRUE(stream.empty()) << what;
        EXPECT_EQ(cfg::Svf2Vec::Instance()->tdoCaptureStream().size(), 17 * c.rows) << what;
      }
    }
  }
}

TEST_F(ProgramModes, OtherModesPlayNothingAndFail) {
  const char* const modes[] = {"foo", "jtag_burst", "svf2", "TESTS"};
  for (const Front& f : kFronts) {
    for (const char* mode : modes) {
      Use(f);
      ASSERT_TRUE(SvfToVec(IdcodeSvf(idcode_)));
      EXPECT_EQ(Program({"-mode", mode, "-spd", f.speed}), TCL_ERROR) << f.name << " " << mode;
      EXPECT_TRUE(Printed(std::string("PRG-9026 ERROR: Invalid mode type: ") + mode)) << f.name << Messages();
      if (f.kind == FrontKind::kUsb) {
        EXPECT_TRUE(Writes().empty()) << f.name << " " << mode;
        EXPECT_TRUE(cable_log_->mode_packets.empty()) << f.name << " " << mode;
      }
      EXPECT_FALSE(cfg::Svf2Vec::Instance()->Vectors().empty()) << f.name << " " << mode;
    }
  }
}

TEST_F(ProgramModes, EmptyStreamSendsNothing) {
  for (const Front& f : kFronts) {
    for (const char* mode : {"jtag", "test"}) {
      Use(f);
      EXPECT_EQ(Program({"-mode", mode, "-spd", f.speed, "-p"}), TCL_OK) << f.name << " " << mode << Messages();
      if (f.kind == FrontKind::kUsb) {
        EXPECT_TRUE(Writes().empty()) << f.name << " " << mode;
      }
    }
  }
}

// ---------------------------------------------------------------- a TR6 load

// SVF hex of n bits, bit i (the i-th shifted) the i-th least significant.
std::string SvfHex(size_t n, const std::function<bool(size_t)>& bit) {
  static const char kDigits[] = "0123456789abcdef";
  const size_t digits = (n + 3) / 4;
  std::string out(digits, '0');
  for (size_t d = 0; d < digits; ++d) {
    int v = 0;
    for (int k = 0; k < 4; ++k)
      if (d * 4 + k < n && bit(d * 4 + k)) v |= 1 << k;
    out[digits - 1 - d] = kDigits[v];
  }
  return out;
}
bool BitOf(const std::string& bytes, size_t i) { return (static_cast<uint8_t>(bytes[i / 8]) >> (7 - i % 8)) & 1u; }

const char* const kPreamble = "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n";

// The status word must show DONE (bit 26); the wait after it makes the
// read a full block of the play.
std::string DoneSvf() {
  return std::string(kPreamble) + "SIR 8 TDI (20);\nSDR 32 TDI (00000000) TDO (04000000) MASK (04000000);\n" +
         "RUNTEST 5000 TCK;\nSIR 8 TDI (ff);\n";
}

// Every frame read back under IR 0x38 must equal the load's; `flip` names
// one expected bit to invert (frame, bit), or none.
std::string ReadbackSvf(const simbit::BurstSpec& spec, long flip_frame = -1, size_t flip_bit = 0) {
  std::string s = std::string(kPreamble) + "SIR 8 TDI (31);\nRUNTEST 20 TCK;\nSIR 8 TDI (35);\nRUNTEST 5 TCK;\n" +
                  "SIR 8 TDI (38);\nRUNTEST 15 TCK;\n";
  const std::string zeros = SvfHex(spec.frame_bits, [](size_t) { return false; });
  const std::string mask = SvfHex(spec.frame_bits, [](size_t) { return true; });
  for (uint32_t f = 0; f < spec.frames; ++f) {
    const std::string frame = simbit::FrameBytes(spec, f);
    const std::string expected = SvfHex(spec.frame_bits, [&](size_t i) {
      return BitOf(frame, i) != (static_cast<long>(f) == flip_frame && i == flip_bit);
    });
    s += "SDR " + std::to_string(spec.frame_bits) + " TDI (" + zeros + ") TDO (" + expected + ") MASK (" + mask +
         ");\nRUNTEST 15 TCK;\n";
  }
  return s + "SIR 8 TDI (32);\nSIR 8 TDI (ff);\n";
}

TEST_F(ProgramModes, Tr6BurstLoadPlayedAndReadBackOnEveryFront) {
  simbit::BurstSpec spec;
  spec.device = "tr6_4";
  spec.idcode = idcode_;
  spec.frame_bits = chain_.config(0)->geometry().frame_bits;
  spec.frames = chain_.config(0)->geometry().frames;
  spec.seed = 9;
  std::string error;
  ASSERT_TRUE(simbit::WriteFileAtomic((dir_ / "tr6.bit").string(), simbit::BurstBit(spec), error)) << error;
  qn_test::WriteFile(dir_ / "done.svf", DoneSvf());
  const std::string rdbk = ReadbackSvf(spec);
  const std::string flip = ReadbackSvf(spec, 300, 17);
  qn_test::WriteFile(dir_ / "rdbk.svf", rdbk);
  auto svf = [&](const Front& f, const char* file) {
    return Call(ProgramSvfCmd, {"program_svf", "-svf", file, "-spd", f.speed});
  };
  for (const Front& f : kFronts) {
    Use(f);
    // Before the load the status read fails.
    EXPECT_EQ(svf(f, "done.svf"), TCL_ERROR) << f.name;
    EXPECT_TRUE(Reported("PRG-9512")) << f.name << Messages();
    EXPECT_FALSE(Reported("PRG-2505")) << f.name;
    ASSERT_EQ(Call(BitToVecCmd, {"bit_to_vec", "-bit", "tr6.bit", "-m", "jtag_burst"}), TCL_OK) << f.name << Messages();
    ASSERT_EQ(Program({"-mode", "svf", "-spd", f.speed}), TCL_OK) << f.name << Messages();
    g_messages.clear();
    EXPECT_EQ(svf(f, "done.svf"), TCL_OK) << f.name << Messages();
    EXPECT_TRUE(Printed("PRG-2505 : ProgramSvf:  program done.svf successfully")) << f.name << Messages();
    if (f.kind == FrontKind::kUsb) {
      EXPECT_TRUE(chain_.config(0)->done()) << f.name;
    }
    // The frames as loaded, read by the SVF player and as vector rows.
    EXPECT_EQ(svf(f, "rdbk.svf"), TCL_OK) << f.name << Messages();
    for (const bool flipped : {false, true}) {
      g_messages.clear();
      ASSERT_TRUE(SvfToVec(qn_test::SplitLines(flipped ? flip : rdbk)));
      EXPECT_EQ(Program({"-mode", "jtag", "-spd", f.speed}), flipped ? TCL_ERROR : TCL_OK) << f.name << Messages();
      EXPECT_EQ(Printed("PRG-9512 ERROR: Total error line : 1 "), flipped) << f.name << Messages();
    }
  }
}

}  // namespace
