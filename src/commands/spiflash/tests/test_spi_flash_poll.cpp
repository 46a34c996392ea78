// The one flash status poll: how it ends on an idle flash, a flash that
// stays busy past the time or pause limit, a short capture, a failed play
// and a stop request, with a scripted play in place of the cable.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "commands/device/poll_clock.h"
#include "commands/flashsession/spi_flash_poll.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/vecgen.h"

namespace {

using spiflash::PollEnd;
using spiflash::PollStatus;
using spiflash::StatusPoll;

// A scripted flash: each play captures `size` characters with the WIP row
// set from the next entry of `wip` (the last one repeats); the clock moves
// by `step_ms` at each reading.
class FlashPoll : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPollClockForTest([this]() { return now_ += step_ms_; });
    SetPollSleepForTest([this](int64_t ms) {
      pauses_.push_back(ms);
      if (stop_at_pause_ && static_cast<int>(pauses_.size()) == stop_at_pause_) RequestStop();
    });
  }
  void TearDown() override {
    SetPollClockForTest(nullptr);
    SetPollSleepForTest(nullptr);
    ClearStopRequest();
    spiflash::Clear();
  }
  // A road whose status answer puts WIP on wip_row and wants `needed`
  // captured characters; each play captures `size` of them.
  StatusPoll Poll(std::string wip, size_t size = 105, size_t wip_row = 101, size_t needed = 105) {
    StatusPoll p;
    p.queue = [this, wip_row, needed]() {
      // Each round starts from an empty stream and capture.
      queued_empty_ = queued_empty_ && vectorStream().empty() && spiflash::Captured().empty();
      vectorStream().push_back('x');
      return spiport::Answer{wip_row - 14, 8, needed};
    };
    p.play = [this, wip, size, wip_row]() {
      if (fail_at_ && plays_ + 1 == fail_at_) return false;
      const char bit = wip[std::min(plays_, wip.size() - 1)];
      ++plays_;
      std::deque<char>& c = spiflash::Captured();
      c.assign(size, '1');
      if (wip_row < size) c[wip_row] = bit;
      return true;
    };
    p.label = "Erase spi";
    p.short_report = [this](size_t n) { shorts_.push_back(n); };
    return p;
  }

  qn_test::MessageCapture messages_;
  int64_t now_ = 0, step_ms_ = 0;
  size_t plays_ = 0, fail_at_ = 0;
  int stop_at_pause_ = 0;
  bool queued_empty_ = true;
  std::vector<int64_t> pauses_;
  std::vector<size_t> shorts_;
};

TEST_F(FlashPoll, BusyThenReadyEndsIdleAfterTheFirstReadyRead) {
  step_ms_ = 100;
  StatusPoll p = Poll("1110");
  p.limit_ms = 11000;
  EXPECT_EQ(PollStatus(p), PollEnd::kIdle);
  EXPECT_EQ(plays_, 4u);
  EXPECT_TRUE(queued_empty_);
  EXPECT_TRUE(messages_.lines().empty()) << messages_.text();
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(FlashPoll, StuckBusyTimesOutAtTheLimit) {
  // The limit in time: read k comes k seconds after the start; the first
  // at or past the limit is the last.
  struct Case {
    int64_t limit_ms;
    size_t plays;
  };
  for (const Case& c : {Case{6000, 6}, Case{1000, 1}, Case{11000, 11}}) {
    now_ = 0;
    step_ms_ = 1000;
    plays_ = 0;
    messages_.clear();
    StatusPoll p = Poll("1");
    p.limit_ms = c.limit_ms;
    EXPECT_EQ(PollStatus(p), PollEnd::kTimedOut) << c.limit_ms;
    EXPECT_EQ(plays_, c.plays) << c.limit_ms;
    EXPECT_TRUE(messages_.Contains("PRG-9513 ERROR: Erase spi: time Out!")) << messages_.text();
  }
  // The limit in pauses: 85 pauses of a second, progress told after each.
  now_ = 0;
  step_ms_ = 0;
  plays_ = 0;
  std::vector<int> told;
  StatusPoll p = Poll("1", 121, 117);
  p.max_pauses = 85;
  p.pause_ms = 1000;
  p.after_pause = [&told](int n) { told.push_back(n); };
  p.limit_first = false;
  EXPECT_EQ(PollStatus(p), PollEnd::kTimedOut);
  EXPECT_EQ(plays_, 86u);
  EXPECT_EQ(pauses_, std::vector<int64_t>(85, 1000));
  ASSERT_EQ(told.size(), 85u);
  EXPECT_EQ(told.front(), 1);
  EXPECT_EQ(told.back(), 85);
}

TEST_F(FlashPoll, TheLimitIsTestedBeforeOrAfterTheIdleBitAsTheRoadAsks) {
  // The one read comes 2 s after the start of a poll of 1 s, and reads idle.
  step_ms_ = 2000;
  StatusPoll p = Poll("0");
  p.limit_ms = 1000;
  EXPECT_EQ(PollStatus(p), PollEnd::kTimedOut);
  p.limit_first = false;
  messages_.clear();
  EXPECT_EQ(PollStatus(p), PollEnd::kIdle);
  EXPECT_TRUE(messages_.lines().empty()) << messages_.text();
  // Idle on the last read a pause limit allows.
  StatusPoll q = Poll("10", 121, 117);
  q.max_pauses = 1;
  q.pause_ms = 1000;
  q.limit_first = false;
  plays_ = 0;
  EXPECT_EQ(PollStatus(q), PollEnd::kIdle);
  EXPECT_EQ(plays_, 2u);
}

TEST_F(FlashPoll, AStopRequestInAPauseEndsThePollWithOneReport) {
  stop_at_pause_ = 3;
  StatusPoll p = Poll("1", 121, 117);
  p.max_pauses = 85;
  p.pause_ms = 1000;
  p.limit_first = false;
  EXPECT_EQ(PollStatus(p), PollEnd::kStopped);
  EXPECT_EQ(plays_, 3u);  // nothing played after the stop
  EXPECT_EQ(messages_.lines().size(), 1u) << messages_.text();
  EXPECT_TRUE(messages_.Contains("Stop requested: the play was stopped.")) << messages_.text();
  // A stop requested before the poll ends it after its first read.
  ClearStopRequest();
  RequestStop();
  plays_ = 0;
  StatusPoll q = Poll("1");
  q.limit_ms = 11000;
  EXPECT_EQ(PollStatus(q), PollEnd::kStopped);
  EXPECT_EQ(plays_, 1u);
}

TEST_F(FlashPoll, AShortCaptureOrAFailedPlayEndsThePoll) {
  StatusPoll p = Poll("1", 104);
  p.limit_ms = 11000;
  EXPECT_EQ(PollStatus(p), PollEnd::kShort);
  EXPECT_EQ(shorts_, std::vector<size_t>{104});
  p.short_report = nullptr;  // a road that fails quietly
  EXPECT_EQ(PollStatus(p), PollEnd::kShort);
  // A capture that ends on the WIP row is short too, whatever the road asked.
  StatusPoll q = Poll("0", 31, 31, 0);
  EXPECT_EQ(PollStatus(q), PollEnd::kShort);
  fail_at_ = 3;
  plays_ = 0;
  StatusPoll r = Poll("1");
  r.limit_ms = 11000;
  EXPECT_EQ(PollStatus(r), PollEnd::kPlayFailed);
  EXPECT_EQ(plays_, 2u);
  EXPECT_TRUE(messages_.lines().empty()) << messages_.text();
}

TEST_F(FlashPoll, CapturedBitsTakesEverySecondRow) {
  std::deque<char>& c = spiflash::Captured();
  c.assign(32, '0');
  for (size_t k = 0; k < 8; ++k) c[17 + 2 * k] = "10100011"[k];
  EXPECT_EQ(spiflash::CapturedBits(17, 8), "10100011");
  c.pop_back();
  EXPECT_EQ(spiflash::CapturedBits(17, 8), "");
  EXPECT_EQ(spiflash::CapturedBits(0, 0), "");
}

}  // namespace
