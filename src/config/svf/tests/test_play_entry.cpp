// The one play entry: a request carries every setting of a play to the
// player, PlayOnCable takes the hold and the link, and a kept link is
// played on again without a fresh opening.  On the in-process fake cable
// with the simulated chain of probehost behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "arch/open_constants.h"
#include "config/svf/cable_hold.h"
#include "config/svf/host_settings.h"
#include "config/svf/play_entry.h"
#include "config/svf/play_settings.h"
#include "config/svf/progress.h"
#include "config/svf/svf2vec.h"
#include "config/svf/usb_cable.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/usb_fake.h"
#include "ui/message.h"

namespace {

struct Rig {
  probehost::JtagChain chain;
  qn_platform::FakeUsbBackend* backend = nullptr;
  Rig() {
    qn_platform::FakeCableConfig c;
    c.vendor_id = arch_const::kUsbVendorSecond;
    c.product_id = 0x1002;
    c.product = "USB-JTAG-Cable";
    qn_platform::FakeJtagTarget t;
    t.set_pins = [this](bool tck, bool tms, bool tdi) { chain.SetPins(tck, tms, tdi); };
    t.tdo = [this] { return chain.Tdo(); };
    auto b = std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{c}, t);
    backend = b.get();
    qn_platform::SetUsbBackend(std::move(b));
    UsbResetMode();
    ClearServerHost();
  }
  ~Rig() {
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
  }
  const qn_platform::FakeCableLog& log() { return *backend->log(); }
};

std::vector<std::string>* g_lines = nullptr;
void CaptureLine(const char* text, int, const char* tag) {
  if (g_lines) g_lines->push_back(std::string(tag) + text);
}
struct Messages {
  std::vector<std::string> lines;
  Messages() {
    RegisterMessageCatalogue();
    g_lines = &lines;
    SetLogHook(CaptureLine);
  }
  ~Messages() {
    SetLogHook(nullptr);
    g_lines = nullptr;
  }
  size_t Count(const std::string& text) const {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

// "jtag" rows of `cycles` clocks in Run-Test/Idle, each expecting TDO 1 on
// its second state: every row fails on a TDO stuck at 0.
void QueueFailingRows(size_t cycles) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Vectors().clear();
  e->tdoCaptureStream().clear();
  std::string rows;
  for (size_t i = 0; i < cycles; ++i) rows += "000X1001";
  e->Vectors().AppendRaw(rows);
}

PlayRequest JtagRequest(VecRowSource& rows) {
  PlayRequest r;
  r.source = &rows;
  r.speed = 4;
  r.play.rows = cfg::Svf2Vec::Instance()->Vectors().size() / 4;
  return r;
}

// The request alone says how a play reports, keeps rows and shows progress:
// the settings a command left are taken when a request is made, and a
// request that says otherwise is played as it says.
TEST(PlayEntry, TheRequestCarriesEverySetting) {
  Messages messages;
  Rig rig;
  rig.chain.SetTdoStuck(0);
  struct Case {
    const char* name;
    bool report, keep;
    bool own_bar;
  } cases[] = {
      {"reports and rows", true, true, false},
      {"quiet, rows", false, true, false},
      {"reports, compare only", true, false, true},
      {"quiet, compare only", false, false, true},
  };
  for (const Case& c : cases) {
    // The process's settings say the opposite of the request.
    PlaySettings::Process().SetReportEachError(!c.report);
    PlaySettings::Process().SetKeepCapturedRows(!c.keep);
    QueueFailingRows(6);
    VecRowSource rows(RowKind::kJtag, nullptr);
    PlayRequest r = JtagRequest(rows);
    EXPECT_EQ(r.play.report_errors, !c.report) << c.name;  // taken from the settings
    EXPECT_EQ(r.play.keep_rows, !c.keep) << c.name;
    r.play.report_errors = c.report;
    r.play.keep_rows = c.keep;
    ProgressBar bar;
    bar.enabled = false;
    bar.Start(1);
    progressBar().Start(1);
    r.play.progress = true;
    if (c.own_bar) r.play.bar = &bar;
    messages.lines.clear();
    uint32_t errors = 0;
    EXPECT_EQ(PlayOnCable(r, errors), PlayResult::kCompareErrors) << c.name;
    EXPECT_EQ(errors, 6u) << c.name;
    EXPECT_EQ(messages.Count("PRG-9507"), c.report ? 6u : 0u) << c.name;
    EXPECT_EQ(messages.Count("Total error line : 6"), 1u) << c.name;
    EXPECT_EQ(cfg::Svf2Vec::Instance()->tdoCaptureStream().size(), c.keep ? 12u : 0u) << c.name;
    EXPECT_EQ(bar.count, c.own_bar ? 1u : 0u) << c.name;
    EXPECT_EQ(progressBar().count, c.own_bar ? 0u : 1u) << c.name;
  }
  PlaySettings::Process().SetReportEachError(true);
  PlaySettings::Process().SetKeepCapturedRows(true);
  cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
}

// The scopes that commands use put the settings back on every way out.
TEST(PlayEntry, SettingScopesRestoreOnEveryExit) {
  auto play_settings = [] {
    const PlayOptions o = CommandPlayOptions();
    return std::make_pair(o.report_errors, o.keep_rows);
  };
  EXPECT_EQ(play_settings(), std::make_pair(true, true));
  auto failing = [&]() -> bool {
    QuietCompareErrors quiet;
    CompareOnlyPlays compare_only;
    EXPECT_EQ(play_settings(), std::make_pair(false, false));
    return false;  // a failed step leaves early
  };
  EXPECT_FALSE(failing());
  EXPECT_EQ(play_settings(), std::make_pair(true, true));
  ChainPadding p;
  p.before = 1;
  p.after = 2;
  {
    ChainPaddingScope padded(p);
    ASSERT_NE(CommandPlayOptions().chain, nullptr);
    EXPECT_EQ(CommandPlayOptions().chain->Delay(), 3u);
  }
  EXPECT_EQ(CommandPlayOptions().chain, nullptr);
}

// Another thread's command holds the cable: nothing is opened or sent.  A
// play asked on a kept link only finds none.
TEST(PlayEntry, BusyCableAndMissingKeptLink) {
  Rig rig;
  Messages m;
  QueueFailingRows(4);
  std::atomic<bool> held{false}, done{false};
  std::thread other([&] {
    CableHold hold;
    held = true;
    while (!done) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  VecRowSource rows(RowKind::kJtag, nullptr);
  PlayRequest r = JtagRequest(rows);
  uint32_t errors = 0;
  EXPECT_EQ(PlayOnCable(r, errors), PlayResult::kCableBusy);
  done = true;
  other.join();
  // The busy cable is said; a missing kept link is the caller's to report.
  EXPECT_EQ(m.Count("PRG-9520 ERROR: Program: Device is busy now!"), 1u);
  const size_t said = m.lines.size();
  EXPECT_TRUE(rig.log().writes.empty());
  EXPECT_TRUE(rig.log().mode_packets.empty());
  KeptCableLink kept;
  r.kept = &kept;
  r.open = false;
  EXPECT_EQ(PlayOnCable(r, errors), PlayResult::kNoLink);
  EXPECT_EQ(m.lines.size(), said);
  EXPECT_TRUE(rig.log().writes.empty());
  cfg::Svf2Vec::Instance()->Vectors().clear();
}

// A kept link is played on again; with remember_speed its speed is set once;
// a failed play closes it when the keeper asks so.
TEST(PlayEntry, KeptLinkIsPlayedOnAgain) {
  Rig rig;
  KeptCableLink kept;
  kept.remember_speed = true;
  kept.close_on_failure = true;
  for (int round = 0; round < 2; ++round) {
    QueueFailingRows(2);
    cfg::Svf2Vec::Instance()->Vectors().clear();
    cfg::Svf2Vec::Instance()->Vectors().AppendRaw("000X100X000X100X");  // two clocks, nothing compared
    VecRowSource rows(RowKind::kJtag, nullptr);
    PlayRequest r = JtagRequest(rows);
    r.kept = &kept;
    uint32_t errors = 0;
    EXPECT_EQ(PlayOnCable(r, errors), PlayResult::kOk) << round;
    EXPECT_NE(kept.link, nullptr) << round;
    EXPECT_EQ(kept.speed, 4) << round;
  }
  EXPECT_EQ(rig.log().mode_packets.size(), 1u);  // the speed once
  EXPECT_EQ(rig.log().writes.size(), 2u);        // a block each
  rig.chain.SetTdoStuck(0);
  QueueFailingRows(2);
  VecRowSource rows(RowKind::kJtag, nullptr);
  PlayRequest r = JtagRequest(rows);
  r.kept = &kept;
  uint32_t errors = 0;
  EXPECT_EQ(PlayOnCable(r, errors), PlayResult::kCompareErrors);
  EXPECT_EQ(kept.link, nullptr);
  cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
}

// A play carries at most 2^31 cycles (two rows each, a "test" row one): a
// longer one is refused with PRG-9532 before the cable is opened, its
// length counted in 64 bits (a count cut to 32 bits would play a few rows
// and end as a success).
TEST(PlayEntry, PlayLongerThanOnePlayCarriesIsRefusedBeforeTheCable) {
  const struct {
    RowKind kind;
    uint64_t rows;
    bool refused;
    const char* reaches;
  } cases[] = {
      {RowKind::kSvf, uint64_t{1} << 32, false, ""},
      {RowKind::kSvf, (uint64_t{1} << 32) + 1, true, "the play reaches 2147483649 TCK"},
      {RowKind::kSvf, uint64_t{1} << 33, true, "the play reaches 4294967296 TCK"},
      {RowKind::kJtag, (uint64_t{1} << 32) + 2, true, "the play reaches 2147483649 TCK"},
      {RowKind::kTest, uint64_t{1} << 31, false, ""},
      {RowKind::kTest, (uint64_t{1} << 31) + 1, true, "the play reaches 2147483649 TCK"},
      {RowKind::kSvf, UINT64_MAX, true, "the play reaches 9223372036854775808 TCK"},
  };
  Rig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    Messages m;
    EXPECT_EQ(RefusePlayTooLong(c.kind, c.rows), c.refused);
    if (!c.refused) continue;
    EXPECT_EQ(m.Count(c.reaches), 1u);
    PinStreamSource pins;
    VecRowSource rows(c.kind, nullptr);
    TestRowSource tests(nullptr);
    PlayRequest r;
    r.source = c.kind == RowKind::kSvf ? static_cast<PlaySource*>(&pins)
               : c.kind == RowKind::kJtag ? static_cast<PlaySource*>(&rows)
                                          : &tests;
    r.play.rows = c.rows;
    uint32_t errors = 0;
    EXPECT_EQ(PlayOnCable(r, errors), PlayResult::kTooLong);
    EXPECT_EQ(m.Count("PRG-9532"), 2u);
    EXPECT_EQ(m.Count("more than the 2147483648 TCK that one play can carry; it is refused."), 2u);
    EXPECT_TRUE(rig.log().mode_packets.empty());
    EXPECT_TRUE(rig.log().writes.empty());
  }
}

// The bar's percentage is read by another thread while the play steps it.
TEST(PlayEntry, ProgressIsReadFromAnotherThread) {
  ProgressBar bar;
  bar.enabled = false;
  bar.Start(200);
  std::atomic<bool> done{false};
  uint32_t seen = 0;
  std::thread reader([&] {
    while (!done) seen = std::max(seen, bar.Percent());
    seen = std::max(seen, bar.Percent());
  });
  for (int i = 0; i < 200; ++i) bar.Step();
  done = true;
  reader.join();
  EXPECT_EQ(seen, bar.Percent());  // the last value, whole
  EXPECT_GE(seen, 100u);
  setProgressValue(SharedProgress(), 0);
  std::thread writer([] { setProgressValue(SharedProgress(), 42); });
  writer.join();
  EXPECT_EQ(getProgressValue(SharedProgress()), 42);
  setProgressValue(SharedProgress(), 0);
}

}  // namespace
