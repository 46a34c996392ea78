// The register debug window of a device that shares its cable with another
// device: the older families' pages play by vectors, which reach a device
// alone on the cable only, so a read at either place of a chain of two is
// refused with the device and its place named, nothing is played and the
// read column stays empty; the same device alone reads its register.
// Screens go to <build>/gui-screens/.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <string>
#include <vector>

#include "config/cfgreg/config_regs.h"
#include "config/svf/chain_info.h"
#include "download/guimfg/gui_mfg.h"
#include "download_gui_fixture.h"
#include "probehost_start.h"
#include "ui/interp.h"

namespace {

namespace fs = std::filesystem;

// Each test calls Start first, which brings up probehost with the devices it names and connects
// the interpreter to it; only then does it open a GuiMfg window and press its apply button.
class RegisterDebugOnAChain : public qn_test::WindowTest {
 protected:
  // Runs once for the suite, so the register objects behind configRegTR7() are shared by its
  // tests.
  static void SetUpTestSuite() {
    WindowTest::SetUpTestSuite();
    CreateConfigRegs();
  }
  // The cable is closed while probehost still runs; only then is the process killed and waited
  // for, up to 5000 ms.
  void TearDown() override {
    EvalTclScript("connect_cable -close");
    child_.Kill(9);
    child_.Wait(5000);
    WindowTest::TearDown();
  }
  // `devices` is the inside of a JSON array: one object, or several joined by commas, in chain
  // order. A failed ASSERT here returns from Start alone, not from the calling test.
  void Start(const std::string& devices) {
    qn_test::WriteFile(dir() / "chain.json", R"({"devices":[)" + devices + "]}");
    port_ = qn_test::StartProbehost(child_, {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain",
                                             (dir() / "chain.json").string(), "--scan-log",
                                             (dir() / "scan.log").string(), "--max-seconds", "200"});
    ASSERT_NE(port_, 0);
    ASSERT_EQ(EvalTclScript("connect_cable -host_name 127.0.0.1:" + std::to_string(port_)), TCL_OK);
  }
  // Lines in probehost's scan log so far; an equal count before and after a click shows that the
  // click played nothing.
  size_t ScanCount() { return qn_test::SplitLines(qn_test::ReadFile(dir() / "scan.log")).size(); }
  static void Choose(dl_gui::GuiMfg* w, const QString& group) {
    auto items = w->groupList()->findItems(group, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << group.toStdString();
    w->groupList()->setCurrentItem(items[0]);
  }
  fs::path dir() const { return home_.dir.path(); }

  dl_test::Home home_;
  qn_platform::ChildProcess child_;
  int port_ = 0;
};

TEST_F(RegisterDebugOnAChain, VectorPagesAreRefusedAtEachPlaceOfAChainOfTwo) {
  Start(R"({"device":"tr6_4","registers":{"status":"0x0400A5C3"}},)"
        R"({"device":"tr7_4","registers":{"status":"0x04001234"}})");
  // `level` counts from 1 in the order given to Start: tr6_4 is place 1, tr7_4 place 2.
  struct Case {
    const char* part;
    int level;
  } cases[] = {{"TR6L45BG256B", 1}, {"TR7L40BG256B", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    const ChainInfo place(2, c.level);
    auto* w = new dl_gui::GuiMfg(0, c.part, &place, 0, nullptr);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    Choose(w, "status");
    // Taken after connecting and choosing the page, so that only scans caused by the click can
    // change the count.
    const size_t scans = ScanCount();
    dl_test::InstallLogCapture();
    QTest::mouseClick(w->findChild<QPushButton*>("debug_apply"), Qt::LeftButton);
    QTest::qWait(200);
    const std::string log = dl_test::ReadLog();
    EXPECT_NE(log.find("PRG-8000 ERROR: Current device: " + std::string(c.part) + " is device " +
                       std::to_string(c.level) +
                       " of 2 on the chain: its register operation reaches a device alone on the cable only."),
              std::string::npos)
        << log;
    EXPECT_EQ(ScanCount(), scans);
    QTableWidget* t = w->currentPage();
    // Without a row the loop below would check nothing and still pass.
    ASSERT_GT(t->rowCount(), 0);
    for (int r = 0; r < t->rowCount(); ++r) EXPECT_EQ(t->item(r, 1)->text(), "") << r;
    qn_test::SaveScreen(w, std::string("register_debug_chain_refused_") + std::to_string(c.level));
    // The window was given the address of `place`, which lives for this pass only, so it is
    // deleted before the pass ends.
    delete w;
  }
}

TEST_F(RegisterDebugOnAChain, DeviceAloneOnItsCableIsRead) {
  Start(R"({"device":"tr7_4","registers":{"status":"0x04001234"}})");
  const ChainInfo alone(1, 1);
  auto* w = new dl_gui::GuiMfg(0, "TR7L40BG256B", &alone, 0, nullptr);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  Choose(w, "status");
  QTest::mouseClick(w->findChild<QPushButton*>("debug_apply"), Qt::LeftButton);
  QTest::qWait(200);
  std::string bits;
  ASSERT_TRUE(configRegTR7()->GetRegValue(cfg::REG_STATUS, bits));
  // 0x04001234 written out as 32 bits, highest first: 0000 0100 0000 0000 0001 0010 0011 0100.
  EXPECT_EQ(bits, "00000100000000000001001000110100");
  QTableWidget* t = w->currentPage();
  ASSERT_GT(t->rowCount(), 0);
  EXPECT_NE(t->item(0, 1)->text(), "");
  qn_test::SaveScreen(w, "register_debug_chain_alone_read");
  // The register object outlives the window, so the value read here is cleared rather than left
  // for a later test.
  configRegTR7()->ResetReg(cfg::REG_STATUS);
  delete w;
}

}  // namespace
