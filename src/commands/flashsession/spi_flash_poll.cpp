/*
 * Polls the flash status until the write-in-progress bit reads 0, and picks register bits out of a
 * capture. The road supplies the queueing and playing as callbacks; PollStatus empties the
 * buffers, calls them in turn and judges the captured characters. The buffers are shared by all
 * roads, so a result must be taken before the next Clear.
 */
#include "commands/flashsession/spi_flash_poll.h"

#include "commands/device/poll_clock.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "ui/message.h"

namespace spiflash {

void Clear() {
  vectorStream().clear();
  Captured().clear();
}

std::deque<char>& Captured() { return cfg::Svf2Vec::Instance()->tdoCaptureStream(); }

PollEnd PollStatus(const StatusPoll& p) {
  const int64_t start = PollClockMs();
  for (int pauses = 0, round = 0;; ++round) {
    if (round > 0 && StopRequested()) {
      TakeStopRequest();
      return PollEnd::kStopped;
    }
    Clear();
    const spiport::Answer status = p.queue();
    if (!p.play()) return PollEnd::kPlayFailed;
    const std::deque<char>& c = Captured();
    const size_t wip_row = status.StatusRow(spiport::kStatusWip);
    // Both sizes are checked before the WIP row is indexed.
    if (c.size() < status.rows_needed || c.size() <= wip_row) {
      if (p.short_report) p.short_report(c.size());
      return PollEnd::kShort;
    }
    const bool idle = c[wip_row] == '0';
    const auto passed = [&]() {
      return (p.limit_ms >= 0 && PollClockMs() - start >= p.limit_ms) || (p.max_pauses >= 0 && pauses >= p.max_pauses);
    };
    if (!p.limit_first && idle) return PollEnd::kIdle;
    if (passed()) {
      ReportMessage(MSG_PRG, 9513, p.label);
      return PollEnd::kTimedOut;
    }
    // Reached with `limit_first` set: an idle answer that arrives after the limit has already
    // ended as a timeout above.
    if (idle) return PollEnd::kIdle;
    if (p.pause_ms > 0) {
      PollSleepMs(p.pause_ms);
      ++pauses;
      if (p.after_pause) p.after_pause(pauses);
    }
  }
}

std::string CapturedBits(size_t first, size_t n) {
  const std::deque<char>& c = Captured();
  // The last bit sits at first + 2 * (n - 1): 8 bits from row 10 need 25 characters, rows 10 to
  // 24.
  if (n == 0 || c.size() < first + 2 * n - 1) return {};
  std::string bits;
  bits.reserve(n);
  for (size_t k = 0; k < n; ++k) bits += c[first + 2 * k];
  return bits;
}

}  // namespace spiflash
