// The SPI flash behind the simulated device's bridge instruction 0x39, read
// by SVF scans with TDO and MASK checks that program_svf plays through
// probehost on loopback and through the fake USB cable in this process (both
// protocols): JEDEC ID, unique ID and the WIP poll, on a guarded and an
// unguarded family.
#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "spi_nor.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

using probehost::SpiNor;
using qn_test::SvfHex;

constexpr uint32_t kJedec = 0xC84017u;
constexpr uint64_t kUniqueId = 0x0123456789ABCDEFull;
constexpr uint8_t kStatus1 = 0x1C;  // block protection bits, WIP clear
constexpr uint32_t kWipPolls = 3;

// One bridge read as the flash-ID reads build it: bridge opened, one scan of
// guard byte (when guarded), command byte and zeros, with the answer checked
// from `from` on (`answer` bits, most significant first, MASK on them only).
std::string BridgeReadSvf(bool guarded, uint8_t opcode, size_t scan_bits, size_t from, size_t answer_bits,
                          uint64_t answer) {
  const size_t g = guarded ? 8 : 0;
  auto tdi = [&](size_t i) {
    if (i < g) return ((arch_const::BridgeMarkerByte >> (7 - i)) & 1u) != 0;
    if (i < g + 8) return ((opcode >> (7 - (i - g))) & 1u) != 0;
    return false;
  };
  auto in_answer = [&](size_t i) { return i >= from && i < from + answer_bits; };
  auto tdo = [&](size_t i) { return in_answer(i) && ((answer >> (answer_bits - 1 - (i - from))) & 1u); };
  return std::string(qn_test::kSvfPreamble) + "SIR 8 TDI (ff);\nSIR 8 TDI (ff);\nSIR 8 TDI (ff);\nSIR 8 TDI (01);\n" +
         "RUNTEST 100 TCK;\nSIR 8 TDI (39);\nRUNTEST 1000 TCK;\nSDR " + std::to_string(scan_bits) + " TDI (" +
         SvfHex(scan_bits, tdi) + ") TDO (" + SvfHex(scan_bits, tdo) + ") MASK (" + SvfHex(scan_bits, in_answer) +
         ");\nRUNTEST 15 TCK;\nSIR 8 TDI (ff);\nRUNTEST 15 TCK;\n";
}

std::vector<std::string> g_messages;
void CaptureLine(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

class SpiBridgeSvf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(CaptureLine);
    g_messages.clear();
    Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
  }
  // The chain file of one device whose flash has the values above.
  std::filesystem::path ChainFile(bool guarded) {
    char flash[160];
    snprintf(flash, sizeof flash,
             R"({"jedec_id":"0x%06X","unique_id":"0x%016llX","status1":"0x%02X","wip_polls":%u})", kJedec,
             static_cast<unsigned long long>(kUniqueId), kStatus1, kWipPolls);
    const auto path = dir_ / (guarded ? "guarded.json" : "plain.json");
    qn_test::WriteFile(path, std::string(R"({"devices":[{"device":")") + Device(guarded) + R"(","flash":)" + flash +
                                 "}]}");
    return path;
  }
  static const char* Device(bool guarded) { return guarded ? "tr7_4" : "tr6_4"; }
  // The reads of one device, in order, with the result each must give.
  void PlayTheReads(bool guarded, const std::string& speed) {
    const size_t g = guarded ? 8 : 0;
    const uint64_t busy = kStatus1 | 1u << SpiNor::kWipBit;
    struct Read {
      const char* name;
      std::string svf;
      int rc;
    } reads[] = {
        {"JEDEC ID", BridgeReadSvf(guarded, SpiNor::kReadId, 33 + g, 9 + g, 24, kJedec), TCL_OK},
        {"JEDEC ID a bit early", BridgeReadSvf(guarded, SpiNor::kReadId, 33 + g, 8 + g, 24, kJedec), TCL_ERROR},
        {"another JEDEC ID", BridgeReadSvf(guarded, SpiNor::kReadId, 33 + g, 9 + g, 24, kJedec ^ 1u), TCL_ERROR},
        {"JEDEC ID without guard byte", BridgeReadSvf(false, SpiNor::kReadId, 33 + g, 9 + g, 24, kJedec),
         guarded ? TCL_ERROR : TCL_OK},
        {"unique ID", BridgeReadSvf(guarded, SpiNor::kReadUniqueId, 105 + g, 41 + g, 64, kUniqueId), TCL_OK},
        {"unique ID a bit late", BridgeReadSvf(guarded, SpiNor::kReadUniqueId, 106 + g, 42 + g, 64, kUniqueId),
         TCL_ERROR},
        // WIP for three polls (the failed reads above were no polls: other commands).
        {"poll 1 busy", BridgeReadSvf(guarded, SpiNor::kReadStatus1, 17 + g, 9 + g, 8, busy), TCL_OK},
        {"poll 2 busy", BridgeReadSvf(guarded, SpiNor::kReadStatus1, 17 + g, 9 + g, 8, busy), TCL_OK},
        {"poll 3 busy", BridgeReadSvf(guarded, SpiNor::kReadStatus1, 17 + g, 9 + g, 8, busy), TCL_OK},
        {"poll 4 busy", BridgeReadSvf(guarded, SpiNor::kReadStatus1, 17 + g, 9 + g, 8, busy), TCL_ERROR},
        {"poll 5 idle", BridgeReadSvf(guarded, SpiNor::kReadStatus1, 17 + g, 9 + g, 8, kStatus1), TCL_OK},
        {"WIP alone, the scan's last bit", BridgeReadSvf(guarded, SpiNor::kReadStatus1, 17 + g, 16 + g, 1, 0), TCL_OK},
    };
    for (const Read& r : reads) {
      qn_test::WriteFile(dir_ / "read.svf", r.svf);
      EXPECT_EQ(qn_test::PlaySvf("read.svf", speed), r.rc)
          << Device(guarded) << " speed " << speed << ": " << r.name << ::testing::PrintToString(g_messages);
    }
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(SpiBridgeSvf, ThroughProbehost) {
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
  for (const bool guarded : {false, true}) {
    qn_test::ProbehostFront front(ChainFile(guarded), dir_ / "scan.log");
    ASSERT_TRUE(front.listening());
    PlayTheReads(guarded, "6");
  }
  // The scan log shows the unguarded JEDEC read: command 0x9F out first,
  // the ID from bit 9 on (TDO of a scan: first shifted bit lowest).
  const std::string id_tdo = SvfHex(33, [](size_t i) { return i >= 9 && ((kJedec >> (32 - i)) & 1u); });
  int found = 0;
  for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")))
    if (l == "DR 33 TDI " + SvfHex(33, [](size_t i) { return i < 8 && ((0x9Fu >> (7 - i)) & 1u); }) + " TDO " + id_tdo)
      ++found;
  EXPECT_GE(found, 2);  // the first read and the one one bit early
}

TEST_F(SpiBridgeSvf, ThroughTheFakeUsbCableInProcess) {
  for (const bool guarded : {false, true}) {
    for (const char* speed : {"4", "6"}) {  // the old protocol, then the newer cable's packets
      probehost::JtagChain chain;
      std::string error;
      ASSERT_TRUE(chain.LoadJson(ChainFile(guarded).string(), error)) << error;
      qn_test::FakeCableFront front(chain);
      PlayTheReads(guarded, speed);
      EXPECT_EQ(chain.bridge(0)->flash().Status1(), kStatus1) << speed;
    }
  }
}

// A guarded device behind others: the SVF pads the scans for the chain
// (HIR/TIR/HDR/TDR), the guard byte leads the device's own bits, a page
// written and read back through the bridge.  The flash answers two bits
// later than on a lone device (the two bits the chain puts ahead).
TEST_F(SpiBridgeSvf, GuardedDeviceBehindOthersInAChain) {
  const uint8_t g = arch_const::BridgeMarkerByte;
  const uint32_t data = 0xDEADBEEFu;
  auto byte_bits = [](std::vector<bool>& v, uint64_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) v.push_back((value >> b) & 1u);
  };
  // One guarded SDR of these own bits, `extra` zeros after them, the answer
  // (`answer_bits` of `answer`) expected from own bit `from` on.
  auto sdr = [&](std::vector<bool> own, size_t extra, size_t from, size_t answer_bits, uint64_t answer) {
    own.insert(own.begin(), {bool(g & 0x80), bool(g & 0x40), bool(g & 0x20), bool(g & 0x10), bool(g & 8),
                             bool(g & 4), bool(g & 2), bool(g & 1)});
    own.resize(own.size() + extra, false);
    const size_t n = own.size();
    std::string line = "SDR " + std::to_string(n) + " TDI (" + SvfHex(n, [&](size_t i) { return own[i]; }) + ")";
    if (answer_bits) {
      auto in = [&](size_t i) { return i >= from && i < from + answer_bits; };
      line += " TDO (" + SvfHex(n, [&](size_t i) { return in(i) && ((answer >> (answer_bits - 1 - (i - from))) & 1u); }) +
              ") MASK (" + SvfHex(n, in) + ")";
    }
    return line + ";\n";
  };
  std::vector<bool> wren, program, read, id;
  byte_bits(wren, 0x06, 8);
  byte_bits(program, 0x02, 8), byte_bits(program, 0x000100, 24), byte_bits(program, data, 32);
  byte_bits(read, 0x03, 8), byte_bits(read, 0x000100, 24);
  byte_bits(id, SpiNor::kReadId, 8);
  for (size_t target : {size_t(1), size_t(2)}) {
    std::string devices[3] = {R"({"device":"tr6_4"})", R"({"device":"tr6_4"})", R"({"device":"tr6_4"})"};
    devices[target] = R"({"device":"tr7_4","flash":{"jedec_id":"0xC84017"}})";
    qn_test::WriteFile(dir_ / "chain3.json", R"({"devices":[)" + devices[0] + "," + devices[1] + "," + devices[2] + "]}");
    const size_t after = 2 - target, before = target;
    auto pad = [](const char* what, size_t n, bool ones) {
      return std::string(what) + " " + std::to_string(n) + (n ? " TDI (" + SvfHex(n, [&](size_t) { return ones; }) + ")" : "") + ";\n";
    };
    const std::string svf = std::string(qn_test::kSvfPreamble) + pad("HIR", 8 * after, true) +
                            pad("TIR", 8 * before, true) + pad("HDR", after, false) + pad("TDR", before, false) +
                            "SIR 8 TDI (39);\nRUNTEST 100 TCK;\n" + sdr(wren, 0, 0, 0, 0) + "RUNTEST 10 TCK;\n" +
                            sdr(program, 0, 0, 0, 0) + "RUNTEST 3000 TCK;\n" +
                            sdr(id, 25 + 2, 8 + 8 + 1 + 2, 24, 0xC84017u) +
                            sdr(read, 33 + 2, 8 + 32 + 1 + 2, 32, data) + "SIR 8 TDI (ff);\nRUNTEST 15 TCK;\n";
    qn_test::WriteFile(dir_ / "chain.svf", svf);
    {
      qn_test::ProbehostFront front(dir_ / "chain3.json", {});
      ASSERT_TRUE(front.listening());
      EXPECT_EQ(qn_test::PlaySvf("chain.svf", "6"), TCL_OK) << target << ::testing::PrintToString(g_messages);
    }
    probehost::JtagChain chain;
    std::string error;
    ASSERT_TRUE(chain.LoadJson((dir_ / "chain3.json").string(), error)) << error;
    {
      qn_test::FakeCableFront front(chain);
      EXPECT_EQ(qn_test::PlaySvf("chain.svf", "6"), TCL_OK) << target << ::testing::PrintToString(g_messages);
    }
    EXPECT_EQ(chain.bridge(target)->flash().Byte(0x100), 0xDE) << target;
    EXPECT_EQ(chain.bridge(target)->flash().Byte(0x103), 0xEF) << target;
  }
}

}  // namespace
