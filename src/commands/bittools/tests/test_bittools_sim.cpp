// Bitstreams patched by error_injection and modify_register, downloaded into
// the simulated target: the injected errors are refused by the device, a
// changed register field still loads.  insert_err keeps the cable from
// other threads while it runs.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>

#include "bits/tests/message_capture.h"
#include "commands/command_handlers.h"
#include "commands/tests/command_folder_test.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/cable_hold.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "sim_bit.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

class BitToolsSim : public cmd_test::CommandFolderTest {
 protected:

  void WriteBit(const std::string& name, const std::string& device) {
    probehost::JtagChain chain;
    chain.SetSingle(device);
    simbit::BurstSpec spec;
    spec.device = device;
    spec.idcode = chain.config(0)->idcode();
    spec.frame_bits = chain.config(0)->geometry().frame_bits;
    spec.frames = chain.config(0)->geometry().frames;
    std::string error;
    ASSERT_TRUE(simbit::WriteFileAtomic((dir_ / name).string(), simbit::BurstBit(spec), error)) << error;
  }
};

#define NEED_PROBEHOST() \
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built"

TEST_F(BitToolsSim, InjectedErrorsFailTheLoadAChangedFieldLoads) {
  NEED_PROBEHOST();
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  WriteBit("x.bit", "tr6_4");
  ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK);
  for (const char* type : {"idcode", "preamble"}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(Eval(std::string("error_injection -bit x.bit -g ") + type + " -output " + type + ".bit"), TCL_OK);
    EXPECT_NE(Eval(std::string("download -bit ") + type + ".bit"), TCL_OK);
  }
  ASSERT_EQ(Eval("modify_register -bit x.bit -g {done_pupb:0}"), TCL_OK);
  EXPECT_EQ(Eval("download -bit x_modify.bit"), TCL_OK);
}

// While another thread holds the cable, insert_err is refused before it
// records anything.
TEST_F(BitToolsSim, InsertErrIsRefusedWhileAnotherThreadHoldsTheCable) {
  std::atomic<bool> held{false}, release{false};
  std::thread other([&] {
    CableHold hold;
    held = static_cast<bool>(hold);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  qn_test::WriteFile(dir_ / "ie.bit", "# Architecture: nw2_400\n# Package: NW2A400FBG900\n\n" +
                                          std::string("\xFF\xFF\xFF\xFF\xCC\x55\xAA\x33", 8));
  qn_test::MessageCapture msg;
  EXPECT_EQ(Eval("insert_err -bit ie.bit"), TCL_ERROR);
  release = true;
  other.join();
  EXPECT_TRUE(msg.Contains("PRG-9520 ERROR: Program: Device is busy now!")) << msg.text();
}

// The GCAP capture vectors of a KV7000 tile played against a device whose
// capture holds the expected bits: they pass; one expected bit flipped in
// the device gives one error line.
TEST_F(BitToolsSim, GcapVectorsCheckTheDevicesCapture) {
  NEED_PROBEHOST();
  ASSERT_EQ(Eval("debug_mode ON"), TCL_OK);
  ASSERT_EQ(Eval("gcap -type pfb_x3y61 -expected HHHHLLLLXXXXHLHL -vec g.vec"), TCL_OK);
  ASSERT_EQ(Eval("export_program_log -svf g.svf"), TCL_OK);
  Eval("debug_mode OFF");
  // TDO and MASK of the 960-bit capture scan, as bits in shift order.
  std::string tdo, mask;
  for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "g.svf"))) {
    if (l.rfind("SDR 960 ", 0) != 0) continue;
    const auto field = [&l](const std::string& key) {
      const size_t a = l.find(key + " (") + key.size() + 2;
      return l.substr(a, l.find(')', a) - a);
    };
    const auto shift_bits = [](const std::string& hex) {
      std::string bits;
      for (size_t i = hex.size(); i-- > 0;) {
        const int v = std::isdigit(static_cast<unsigned char>(hex[i])) ? hex[i] - '0' : (std::tolower(hex[i]) - 'a' + 10);
        for (int b = 0; b < 4; ++b) bits.push_back(((v >> b) & 1) ? '1' : '0');
      }
      return bits.substr(0, 960);
    };
    tdo = shift_bits(field("TDO"));
    mask = shift_bits(field("MASK"));
  }
  ASSERT_EQ(tdo.size(), 960u);
  ASSERT_EQ(std::count(mask.begin(), mask.end(), '1'), 12);
  const auto play = [&](const std::string& capture) {
    qn_test::WriteFile(dir_ / "chain.json",
                       R"({"devices":[{"device":"NW3A106FG676","gcap":{"0x00820280":")" + capture + "\"}}]}");
    qn_test::ProbehostFront front(dir_ / "chain.json", "");
    EXPECT_TRUE(front.listening());
    return Eval("program -mode jtag -input g.vec");
  };
  EXPECT_EQ(play(tdo), TCL_OK);
  std::string flipped = tdo;
  const size_t at = mask.find('1');
  flipped[at] = flipped[at] == '1' ? '0' : '1';
  qn_test::MessageCapture msg;
  EXPECT_NE(play(flipped), TCL_OK);
  EXPECT_TRUE(msg.Contains("PRG-9512 ERROR: Total error line : 1 ")) << msg.text();
}

}  // namespace
