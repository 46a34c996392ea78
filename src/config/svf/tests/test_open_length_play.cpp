// Plays of open length: the engine's pins made as they are played while
// their count is still to come.  Against a link that records what it is
// sent and answers a fixed TDO pattern, each play is made twice, once with
// the count known before the first block and once of open length, and both
// must send the same bytes in the same blocks, compare, capture and count
// errors alike, end alike and leave the same bar text.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "config/svf/cable_link.h"
#include "config/svf/player.h"
#include "config/svf/progress.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "log/log.h"
#include "ui/message.h"

namespace {

// Records every block (its cycle bytes, its fill) and answers a TDO that
// depends only on the cycle's number in the play.
class RecordingLink final : public CableLink {
 public:
  RecordingLink(BlockForm form, size_t depth) : form_(form), depth_(depth) {}
  void Close() override {}
  bool SetSpeed(RowKind, int, int) override { return true; }
  BlockForm Form(size_t cycles) const override {
    BlockForm f = form_;
    f.packet = form_.packet && cycles == kBlockCycles;
    return f;
  }
  size_t Depth() const override { return depth_; }
  bool Send(const LinkBlock& b) override {
    blocks.emplace_back(b.pins, b.pins + b.count);
    fills.push_back(b.fill);
    pending_.push_back(b.count);
    return pending_.size() <= depth_;
  }
  bool Receive(const LinkBlock& b) override {
    if (pending_.empty() || pending_.front() != b.count) return false;
    pending_.pop_front();
    for (size_t i = 0; i < b.count; ++i, ++cycle_) {
      const uint64_t h = (cycle_ * 0x9E3779B97F4A7C15ull) >> 61;
      b.tdo[i] = static_cast<uint8_t>(tdo_ones_ ? 3 : (h & 3));
    }
    return true;
  }
  bool Finish() override { return pending_.empty(); }
  void AllOnes() { tdo_ones_ = true; }

  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> fills;

 private:
  BlockForm form_;
  size_t depth_;
  std::deque<size_t> pending_;
  uint64_t cycle_ = 0;
  bool tdo_ones_ = false;
};

// The text's statements one per Step, its count given only after `after`
// steps (never when SIZE_MAX).
class LateCount final : public PinProducer {
 public:
  LateCount(SvfLineRun& run, uint64_t tcks, size_t after) : run_(run), tcks_(tcks), after_(after) {}
  bool Step() override {
    ++steps_;
    return run_.Step();
  }
  bool Done() const override { return run_.Done(); }
  bool Tcks(uint64_t& tcks) const override {
    if (steps_ < after_) return false;
    tcks = tcks_;
    return true;
  }

 private:
  SvfLineRun& run_;
  uint64_t tcks_;
  size_t after_;
  size_t steps_ = 0;
};

struct Outcome {
  PlayResult result = PlayResult::kOk;
  uint32_t errors = 0;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> fills;
  std::vector<std::string> readback;
  std::vector<std::string> messages;
  std::string bar;
  uint32_t bar_count = 0, bar_percent = 0;
};

std::vector<std::string>* g_messages = nullptr;
void Capture(const char* text, int, const char* tag) {
  if (g_messages) g_messages->push_back(std::string(tag) + text);
}

// A text of checked and captured scans ending in a RUNTEST of `runtest`.
std::vector<std::string> Text(uint32_t runtest) {
  std::vector<std::string> t = {"STATE IDLE;", "SIR 8 TDI (02) TDO (01) MASK (03);",
                                "SDR 64 TDI (0123456789abcdef) TDO (fedcba9876543210) MASK (ffff0000ffff0000);"};
  for (int i = 0; i < 40; ++i) t.push_back("SDR 200 TDI (" + std::string(50, "0123456789abcdef"[i % 16]) + ");");
  t.push_back("SDR 32 TDI (00000000) TDO (ffffffff);");
  if (runtest) t.push_back("RUNTEST " + std::to_string(runtest) + " TCK;");
  t.push_back("SDR 16 TDI (a5a5) TDO (5a5a) MASK (ffff);");
  return t;
}

uint32_t Blocks(uint64_t rows) { return static_cast<uint32_t>(rows / kRowsPerBlock + (rows % kRowsPerBlock ? 1 : 0)); }

struct Play {
  BlockForm form;
  size_t depth = 1;
  uint32_t runtest = 0;
  uint32_t error_limit = kDefaultErrorLimit;
  bool ones = false;        // TDO all ones
  size_t count_after = 0;   // open length: steps before the count comes (SIZE_MAX: never)
  bool silent = false;      // send only: no compare
};

Outcome PlayIt(const Play& c, bool open) {
  Outcome out;
  ResetMessageRepeat();
  g_messages = &out.messages;
  SetLogHook(Capture);
  consoleEcho = false;
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  const std::vector<std::string> text = Text(c.runtest);
  uint64_t tcks = 0;
  {
    // The count, made as program_svf's check makes it.
    EXPECT_TRUE(GenVector(engine, text, true));
    tcks = engine->PinTckCount();
    engine->ReleasePins();
  }
  RecordingLink link(c.form, c.depth);
  if (c.ones) link.AllOnes();
  FILE* bar_text = std::tmpfile();
  ProgressBar bar;
  bar.out = bar_text;
  PlayOptions o;
  o.bar = &bar;
  o.progress = true;
  o.error_limit = c.error_limit;
  o.skip_compare = c.silent;
  engine->Readback().Clear();
  PinStreamSource source;
  size_t at = 0;
  SvfLineRun run(engine, [&](std::string& line) {
    if (at == text.size()) return false;
    line = text[at++];
    return true;
  }, true);
  LateCount producer(run, tcks, open ? c.count_after : 0);
  {
    PinProducerScope scope(producer);
    if (open) {
      o.open_length = true;
      o.total_rows = [](uint64_t& rows) {
        uint64_t t = 0;
        if (!StreamPinTcks(t)) return false;
        rows = 2 * t;
        return true;
      };
      if (!c.form.packet) o.scale_bar = [&bar](uint64_t rows) { bar.Start(Blocks(rows)); };
    } else {
      o.rows = 2 * tcks;
      if (!c.form.packet) bar.Start(Blocks(o.rows));
    }
    out.result = PlayStream(link, source, o, out.errors);
  }
  engine->GetReadbackData(out.readback);
  engine->ReleasePins();
  out.blocks = link.blocks;
  out.fills = link.fills;
  out.bar_count = bar.count;
  out.bar_percent = bar.Percent();
  std::fflush(bar_text);
  std::rewind(bar_text);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, bar_text)) > 0) out.bar.append(buf, n);
  std::fclose(bar_text);
  SetLogHook(nullptr);
  g_messages = nullptr;
  return out;
}

class OpenLengthPlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override { ResetMessageRepeat(); }
};

// A play whose RUNTEST takes it past the 2^31 cycles one play carries is
// refused before its first block on every form, its packet bar not
// started, with the TCK it reaches (its rows counted in 64 bits).
TEST_F(OpenLengthPlay, CountedPlayPastTheLimitIsRefusedBeforeItsFirstBlock) {
  for (const bool packet : {false, true}) {
    SCOPED_TRACE(packet);
    Play c;
    c.form.packet = packet;
    c.runtest = UINT32_MAX;
    const Outcome out = PlayIt(c, false);
    EXPECT_EQ(out.result, PlayResult::kTooLong);
    EXPECT_TRUE(out.blocks.empty());
    EXPECT_EQ(out.bar_count, 0u);
    if (packet) EXPECT_EQ(out.bar, "");
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_NE(out.messages[0].find("PRG-9532"), std::string::npos) << out.messages[0];
    EXPECT_NE(out.messages[0].find("the play reaches 42949"), std::string::npos) << out.messages[0];
  }
}

TEST_F(OpenLengthPlay, PlaysAsTheCountedPlayOnEveryForm) {
  const BlockForm server{false, false, true}, older{false, true, false}, packets{true, false, false};
  // RUNTEST lengths put the end just before, on and after block edges (the
  // text's own scans clock some 8400 TCKs), and one play of over 1000
  // blocks prints the bar's ruler.
  const std::vector<uint32_t> runtests = {0, 1, 4096 * 3 - 8500, 4096 * 3 - 8400, 4096 * 4, 4096 * 5 + 17};
  struct Way {
    BlockForm form;
    size_t depth;
  };
  const std::vector<Way> ways = {{server, 3}, {older, 1}, {packets, 1}};
  const std::vector<size_t> arrivals = {0, 5, 30, SIZE_MAX};
  for (const Way& w : ways)
    for (uint32_t runtest : runtests)
      for (size_t after : arrivals)
        for (bool silent : {false, true}) {
        Play c;
        c.silent = silent;
        c.form = w.form;
        c.depth = w.depth;
        c.runtest = runtest;
        c.count_after = after;
        SCOPED_TRACE("packet " + std::to_string(w.form.packet) + " inverted " + std::to_string(w.form.inverted_clock) +
                     " runtest " + std::to_string(runtest) + " count after " + std::to_string(after));
        const Outcome counted = PlayIt(c, false);
        const Outcome open = PlayIt(c, true);
        EXPECT_EQ(open.result, counted.result);
        EXPECT_EQ(open.errors, counted.errors);
        // (The packets are compared whatever the switch says.)
        if (!w.form.packet) {
          EXPECT_EQ(counted.errors > 0, !silent);
          EXPECT_EQ(counted.result == PlayResult::kOk, silent);
        }
        EXPECT_EQ(open.blocks, counted.blocks);
        EXPECT_EQ(open.fills, counted.fills);
        EXPECT_EQ(open.readback, counted.readback);
        EXPECT_EQ(open.messages, counted.messages);
        EXPECT_EQ(open.bar, counted.bar);
        // A play that fails before its count came has no scale to show.
        if (after != SIZE_MAX || counted.result == PlayResult::kOk) {
          EXPECT_EQ(open.bar_count, counted.bar_count);
          EXPECT_EQ(open.bar_percent, counted.bar_percent);
        }
        }
}

TEST_F(OpenLengthPlay, LongPlayPrintsTheSameBarWhenTheCountComesLate) {
  for (bool packet : {false, true}) {
    Play c;
    c.form = BlockForm{packet, false, !packet};
    c.depth = packet ? 1 : 3;
    c.runtest = 4096 * 1100;
    c.ones = true;
    c.error_limit = UINT32_MAX;
    c.count_after = 45;  // after the RUNTEST's pins have been played
    const Outcome counted = PlayIt(c, false);
    const Outcome open = PlayIt(c, true);
    EXPECT_NE(counted.bar.find("|----|----|"), std::string::npos) << packet;
    EXPECT_EQ(open.bar, counted.bar) << packet;
    EXPECT_EQ(open.result, counted.result) << packet;
    EXPECT_EQ(open.blocks, counted.blocks) << packet;
  }
}

TEST_F(OpenLengthPlay, ErrorLimitEndsBothPlaysAtTheSameBlock) {
  for (uint32_t limit : {0u, 3u, 40u}) {
    Play c;
    c.form = BlockForm{false, false, true};
    c.depth = 3;
    c.runtest = 4096 * 8;
    c.error_limit = limit;
    c.count_after = SIZE_MAX;
    const Outcome counted = PlayIt(c, false);
    const Outcome open = PlayIt(c, true);
    EXPECT_EQ(counted.result, PlayResult::kCompareErrors) << limit;
    EXPECT_EQ(open.result, counted.result) << limit;
    EXPECT_EQ(open.errors, counted.errors) << limit;
    EXPECT_EQ(open.blocks.size(), counted.blocks.size()) << limit;
    EXPECT_EQ(open.messages, counted.messages) << limit;
  }
}

}  // namespace
