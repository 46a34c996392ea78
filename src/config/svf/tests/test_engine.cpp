// The JTAG engine: TAP moves, scan composition, delay queue, comments,
// renderings, read-back texts, the recorder's statement forms and chain
// positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/svf/chain_info.h"
#include "config/svf/chain_scan_flags.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_recorder.h"
#include "config/svf/tap.h"
#include "config/svf/vec_svf.h"
#include "log/log.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

// Log output gathered as "tag|text" by the hook below. The tag in front lets a test match a
// message code with rfind("PRG-8002|", 0) == 0, whatever the wording after it.
std::vector<std::string> g_messages;
void Capture(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

// Fixture for the tests that drive the engine. The engine is one process-wide instance, so what
// one test leaves behind would reach the next: SetUp puts the engine, the message list and the
// logging switch back to a known start, and the static helpers read the pin stream straight from
// that instance.
class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(Capture);
    g_messages.clear();
    ResetMessageRepeat();
    LoggingOption = false;
    engine_ = cfg::Svf2Vec::Instance();
    engine_->Reset("test");
    // Reset leaves the read-back map alone, so it needs its own clearing here.
    cfg::Svf2Vec::Instance()->Readback().Clear();
  }
  void TearDown() override {
    // Several tests switch logging on and leave it on; it is a global, so it is put back here for
    // the tests outside this fixture too.
    LoggingOption = false;
    SetLogHook(nullptr);
  }
  // The stream since `from`, as bytes.
  static std::vector<uint8_t> Bytes(size_t from = 0) {
    return std::vector<uint8_t>(cfg::Svf2Vec::Instance()->Pins().begin() + static_cast<std::ptrdiff_t>(from), cfg::Svf2Vec::Instance()->Pins().end());
  }
  // TMS levels of the stream since `from`, as '0'/'1' text.
  static std::string Tms(size_t from = 0) {
    std::string s;
    for (size_t i = from; i < cfg::Svf2Vec::Instance()->Pins().size(); ++i) s.push_back(cfg::Svf2Vec::Instance()->Pins()[i] & kPinTms ? '1' : '0');
    return s;
  }
  // TDI levels of the TCKs that have TMS low (the shifted bits but the last).
  static std::string Field(PinByte bit, size_t from = 0) {
    std::string s;
    // One character per stream byte, with no filtering, so an index into the result is an offset
    // from the starting position. The tests rely on this to cut out moves, data bits and exits by
    // counting.
    for (size_t i = from; i < cfg::Svf2Vec::Instance()->Pins().size(); ++i) s.push_back(cfg::Svf2Vec::Instance()->Pins()[i] & bit ? '1' : '0');
    return s;
  }
  cfg::Svf2Vec* engine_ = nullptr;
};

// Checks the TMS levels of single moves. Moving to the current state costs nothing in Idle, but
// RESET to RESET still clocks eight ones, which brings a TAP to reset from whatever state it is
// in. DRPAUSE to DRSHIFT takes 11100, through update and a new capture, although the state graph
// has a two-clock way back through Exit2.
TEST_F(EngineTest, StateMovesFollowTheTableThenTheStateGraph) {
  struct Case {
    std::vector<TapState> setup;  // moves made before the one measured
    TapState target;
    std::string tms;  // levels clocked by the measured move
    TapState after;
  };
  const std::vector<Case> cases = {
      {{TAP_IDLE}, TAP_IDLE, "", TAP_IDLE},
      {{}, TAP_RESET, "11111111", TAP_RESET},
      {{}, TAP_IDLE, "0", TAP_IDLE},
      {{}, TAP_IRPAUSE, "011010", TAP_IRPAUSE},
      {{TAP_IDLE}, TAP_IRSHIFT, "1100", TAP_IRSHIFT},
      {{TAP_IDLE}, TAP_DRSHIFT, "100", TAP_DRSHIFT},
      {{TAP_IDLE, TAP_DRPAUSE}, TAP_DRSHIFT, "11100", TAP_DRSHIFT},  // first matching row wins
      {{TAP_IDLE, TAP_DRPAUSE}, TAP_IRPAUSE, "1111010", TAP_IRPAUSE},
      {{TAP_IDLE, TAP_DRSHIFT}, TAP_IDLE, "110", TAP_IDLE},
      // Moves the table lacks go the shortest way through the state graph.
      {{}, TAP_DRSHIFT, "0100", TAP_DRSHIFT},
      {{}, TAP_IRSHIFT, "01100", TAP_IRSHIFT},
      {{TAP_IDLE, TAP_DRSHIFT}, TAP_RESET, "11111", TAP_RESET},
      {{TAP_IDLE, TAP_IRSHIFT}, TAP_DRSHIFT, "11100", TAP_DRSHIFT},
      {{TAP_IDLE, TAP_DRSHIFT}, TAP_IRSHIFT, "111100", TAP_IRSHIFT},
      {{TAP_IDLE, TAP_IRSHIFT}, TAP_DRPAUSE, "111010", TAP_DRPAUSE},
      {{TAP_IDLE}, TAP_DRUPDATE, "1011", TAP_DRUPDATE},
  };
  for (const Case& c : cases) {
    engine_->Reset("");
    for (TapState s : c.setup) engine_->State(s);
    // Taken after the setup moves, so that the comparison sees the measured move alone.
    const size_t from = cfg::Svf2Vec::Instance()->Pins().size();
    engine_->State(c.target);
    EXPECT_EQ(Tms(from), c.tms) << TapStateName(c.target);
    EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), c.after) << TapStateName(c.target);
  }
}

// Walks all 256 pairs of the sixteen states, numbered 1 to 16. Number 0 is the INIT name and no
// node of the graph, so the loops start at 1.
TEST_F(EngineTest, GraphPathsReachTheirTarget) {
  // Every shortest path, clocked through the next-state function, ends at
  // its target.
  for (int from = 1; from <= 16; ++from) {
    for (int to = 1; to <= 16; ++to) {
      std::vector<uint8_t> levels;
      bool found = TapGraphPath(static_cast<TapState>(from), static_cast<TapState>(to), levels);
      // A path from a state to itself is reported as not found, and the levels must then leave the
      // state where it is.
      ASSERT_EQ(found, from != to);
      TapState s = static_cast<TapState>(from);
      for (uint8_t l : levels) s = TapNextState(s, l != 0);
      EXPECT_EQ(s, from == to ? from : to) << from << "->" << to;
    }
  }
  // Paths of the table agree with the state graph too.
  for (const TapMove& row : TapMoveTable) {
    TapState s = row.from;
    // A table pattern is read from bit 7 downwards, count bits long: the four-clock move 1100 from
    // Idle to Shift-IR would be stored as 0xC0.
    for (int i = 0; i < row.count; ++i) s = TapNextState(s, (row.pattern >> (7 - i)) & 1);
    EXPECT_EQ(s, row.to) << TapStateName(row.from) << "->" << TapStateName(row.to);
  }
}

TEST_F(EngineTest, OneBitDataScanFromIdle) {
  engine_->State(TAP_IDLE);
  const size_t from = cfg::Svf2Vec::Instance()->Pins().size();
  engine_->Sdr(1, "1", "", "", "", false);
  // Three moves in (TMS 1, 0, 0), the data bit, two moves out. The single data bit is also the
  // last one, so its byte 0x03 carries TDI and TMS together and leaves the shift state on the same
  // clock.
  EXPECT_EQ(Bytes(from), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x03, 0x01, 0x00}));
  EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_IDLE);
}

TEST_F(EngineTest, ScanValuesShiftLowestBitFirstAndKeepTheLowBits) {
  struct Case {
    uint32_t n;
    uint32_t value;
    std::string shifted;  // TDI in shift order
  };
  // 0x1A5 is 1 1010 0101 in binary. Read from the low end and filled up to 12 bits this gives
  // 101001011000; with a length of 4 only the low digit 5 counts, giving 1010.
  const std::vector<Case> cases = {
      {12, 0x1A5, "101001011000"},
      {4, 0x1A5, "1010"},
      {8, 0x1, "10000000"},
  };
  for (const Case& c : cases) {
    engine_->Reset("");
    engine_->State(TAP_IDLE);
    engine_->SdrValue(c.n, c.value);
    // Bytes: 3 moves in, n shifted bits (the last with TMS 1), 2 moves out.
    ASSERT_EQ(cfg::Svf2Vec::Instance()->Pins().size(), 1 + 3 + c.n + 2);
    // Offset 4 skips the one clock to Idle and the three clocks into the shift state.
    std::string tdi = Field(kPinTdi, 4).substr(0, c.n);
    EXPECT_EQ(tdi, c.shifted) << c.n;
  }
}

TEST_F(EngineTest, HeaderIsShiftedFirstAndTrailerLast) {
  engine_->State(TAP_IDLE);
  engine_->Hdr(2, "3", "", "");  // 11
  engine_->Tdr(3, "5", "", "");  // 101
  const size_t from = cfg::Svf2Vec::Instance()->Pins().size();
  engine_->Sdr(4, "0", "", "", "", false);
  // The scan is one run of 2 + 4 + 3 = 9 bits after three moves in. The exit level sits on the
  // trailer's last bit, not on the last data bit, so just two more clocks follow.
  std::string tdi = Field(kPinTdi, from + 3).substr(0, 9);
  EXPECT_EQ(tdi, "11" "0000" "101");
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().size() - from, 3u + 9 + 2);
}

TEST_F(EngineTest, ExpectedAndMaskBits) {
  struct Case {
    std::string hdr_tdo, hdr_mask, tdo, mask;
    std::string expect, compare;  // in shift order, header (2 bits) first
  };
  // The texts are written high bit first and the expected fields in shift order, so "a" (1010)
  // appears as 0101, mask "3" (0011) as 1100, and a two-bit header value "1" (01) as 10.
  const std::vector<Case> cases = {
      // TDO without MASK compares every data bit; header bits without TDO
      // are expected 0 and compared only where their own mask says.
      {"", "", "a", "", "00" "0101", "00" "1111"},
      {"", "", "a", "3", "00" "0101", "00" "1100"},
      // Header TDO set, scan TDO empty: data expected 0 under a full mask.
      {"1", "3", "", "", "10" "0000", "11" "1111"},
  };
  for (const Case& c : cases) {
    engine_->Reset("");
    engine_->State(TAP_IDLE);
    engine_->Hdr(2, "0", c.hdr_tdo, c.hdr_mask);
    // The three moves into the shift state are skipped; the next six bytes are two header bits and
    // four data bits.
    const size_t from = cfg::Svf2Vec::Instance()->Pins().size() + 3;
    engine_->Sdr(4, "0", c.tdo, c.mask, "", false);
    EXPECT_EQ(Field(kPinExpect, from).substr(0, 6), c.expect);
    EXPECT_EQ(Field(kPinCompare, from).substr(0, 6), c.compare);
  }
  // Without any TDO nothing is compared, also when a header of an earlier
  // job left its TDO text behind (only the lengths are reset).
  engine_->Reset("");
  engine_->Sdr(8, "ff", "", "", "", false);
  EXPECT_EQ(Field(kPinCompare).find('1'), std::string::npos);
}

TEST_F(EngineTest, ReadbackMasks) {
  engine_->State(TAP_IDLE);
  size_t from = cfg::Svf2Vec::Instance()->Pins().size();
  engine_->Sir(8, "06", "", "", "1");  // every instruction bit captured
  EXPECT_EQ(Field(kPinCapture, from), "0000" "11111111" "00");
  from = cfg::Svf2Vec::Instance()->Pins().size();
  engine_->SdrReadback(4, "5");
  // A data scan takes its read-back mask bit by bit, unlike the instruction scan above: "5" is
  // 0101, in shift order 1010. The nine clocks are three moves in, four bits and two moves out,
  // and TDI stays 0 throughout.
  EXPECT_EQ(Field(kPinCapture, from), "000" "1010" "00");
  EXPECT_EQ(Field(kPinTdi, from), std::string(9, '0'));
}

// Scan bytes against a plain model: random lengths, values, headers and
// trailers, with and without expected values, masks, read-back masks and
// inverted clocks.
TEST_F(EngineTest, RandomScansMatchAPlainModel) {
  unsigned seed = 2024;
  // A small linear congruential generator with a fixed seed, so a failing round number fails again
  // on the next run. The low eight bits are dropped because the low bits of such a generator
  // repeat in short cycles.
  auto next = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  auto hex = [&](size_t digits) {
    std::string h;
    // The alphabet holds 22 characters, the letters in both cases, so upper and lower case digits
    // are mixed within one text.
    for (size_t i = 0; i < digits; ++i) h.push_back("0123456789abcdefABCDEF"[next(22)]);
    return h;
  };
  // The low n bits of a hex text, most significant first; an empty text
  // gives `fill`.
  auto fit = [](const std::string& h, size_t n, char fill = '0') {
    if (h.empty()) return std::string(n, fill);
    std::string b;
    for (char c : h) {
      // Setting bit 0x20 folds upper case into lower: 'C' becomes 'c' and yields 12.
      const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      for (int k = 3; k >= 0; --k) b.push_back((v >> k) & 1 ? '1' : '0');
    }
    // Surplus digits are cut at the high end and missing ones filled with zeros there: "1a5" for 4
    // bits gives 0101, and "5" for 6 bits gives 000101.
    return b.size() >= n ? b.substr(b.size() - n) : std::string(n - b.size(), '0') + b;
  };
  for (int round = 0; round < 200; ++round) {
    const bool ir = next(3) == 0;
    const size_t n = 1 + next(300);
    // About two rounds in three have no header, and the next line does the same for the trailer,
    // so plain and framed scans both get covered.
    const size_t hlen = next(3) ? 0 : next(40);
    const size_t tlen = next(3) ? 0 : next(40);
    // One text in four is empty, meaning the field was not given. The others may be up to two
    // digits longer than needed, which exercises the cutting of high digits.
    auto text = [&](size_t bits) { return next(4) == 0 ? std::string() : hex((bits + 3) / 4 + next(3)); };
    const std::string htdi = hex((hlen + 3) / 4), htdo = text(hlen), hmask = text(hlen);
    const std::string ttdi = hex((tlen + 3) / 4), ttdo = text(tlen), tmask = text(tlen);
    const std::string tdi = hex((n + 3) / 4 + next(2)), tdo = text(n), mask = text(n), rmask = text(n);
    const bool inverted = !ir && next(2);
    engine_->Reset("");
    engine_->State(TAP_IDLE);
    if (ir) {
      engine_->Hir(static_cast<int>(hlen), htdi, htdo, hmask);
      engine_->Tir(static_cast<int>(tlen), ttdi, ttdo, tmask);
    } else {
      engine_->Hdr(static_cast<int>(hlen), htdi, htdo, hmask);
      engine_->Tdr(static_cast<int>(tlen), ttdi, ttdo, tmask);
    }
    // Four clocks lead from Idle to the instruction shift state and three to the data shift state.
    const size_t from = cfg::Svf2Vec::Instance()->Pins().size() + (ir ? 4 : 3);
    if (ir) {
      engine_->Sir(static_cast<uint32_t>(n), tdi, tdo, mask, rmask);
    } else {
      engine_->Sdr(static_cast<uint32_t>(n), tdi, tdo, mask, rmask, inverted);
    }
    // The model writes the scan as one number, high bit first: trailer, data, header. Reading it
    // from the right then yields the shift order, header first.
    const std::string tdi_all = fit(ttdi, tlen) + fit(tdi, n) + fit(htdi, hlen);
    // For an instruction scan the scan's own expected text alone switches the comparison on. For a
    // data scan a header or trailer text does so as well, provided its length is not zero.
    const bool expect = ir ? !tdo.empty() : (!tdo.empty() || (tlen && !ttdo.empty()) || (hlen && !htdo.empty()));
    const std::string exp_all = fit(ttdo, tlen) + fit(tdo, n) + fit(htdo, hlen);
    // A missing mask means compare everything for the data bits but compare nothing for header and
    // trailer, hence the different fill characters.
    const std::string mask_all = fit(tmask, tlen) + fit(mask, n, '1') + fit(hmask, hlen);
    // Header and trailer bits are not captured. An instruction scan with a non-empty read-back
    // mask captures all its own bits, whatever the mask says.
    const std::string rmask_all =
        std::string(tlen, '0') + (ir ? std::string(n, '1') : fit(rmask, n)) + std::string(hlen, '0');
    const size_t T = tdi_all.size();
    ASSERT_GE(cfg::Svf2Vec::Instance()->Pins().size(), from + T) << round;
    for (size_t k = 0; k < T; ++k) {
      const size_t p = T - 1 - k;  // the last character is shifted first
      PinByte want = tdi_all[p] == '1' ? kPinTdi : 0;
      if (expect) {
        if (exp_all[p] == '1') want |= kPinExpect;
        if (mask_all[p] == '1') want |= kPinCompare;
      }
      if (!rmask.empty() && rmask_all[p] == '1') want |= kPinCapture;
      if (p == 0) {
        want |= kPinTms;  // clocked by the exit move, not inverted
      } else if (inverted) {
        want |= kPinTckInv;
      }
      // The whole byte is compared, so a stray mark fails as well as a missing one.
      ASSERT_EQ(cfg::Svf2Vec::Instance()->Pins()[from + k], want) << "round " << round << " position " << p;
    }
    EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_IDLE);
  }
}

TEST_F(EngineTest, TckInvertedDataScan) {
  engine_->State(TAP_IDLE);
  const size_t from = cfg::Svf2Vec::Instance()->Pins().size();
  engine_->Sdr(3, "7", "", "", "", true);
  // The moves and the last bit (clocked by the exit move) are not inverted.
  EXPECT_EQ(Field(kPinTckInv, from), "000" "11" "0" "00");
  engine_->Sir(3, "7", "", "", "");
  // The data scan took 3 + 3 + 2 = 8 clocks, so the instruction scan starts at offset 8. Inversion
  // belongs to the one scan that asked for it and does not carry over.
  EXPECT_EQ(Field(kPinTckInv, from + 8).find('1'), std::string::npos);
}

TEST_F(EngineTest, DelayQueueShiftsTheMarksAndIsFlushed) {
  engine_->State(TAP_IDLE);
  // Set after the move to Idle, so that move is outside the delay. Without the delay the marks
  // would read 000 1111 00; a depth of 2 moves them to the clocks two later.
  cfg::Svf2Vec::Instance()->DelayCompare(2);
  const size_t from = cfg::Svf2Vec::Instance()->Pins().size();
  engine_->Sdr(4, "0", "f", "", "", false);
  // 3 TCKs in, 3 data bits, the last data bit on the first of 3 TCKs out:
  // the marks of the 4 data bits appear two TCKs late.
  EXPECT_EQ(Field(kPinCompare, from), "000" "00" "1111");
  // Before the flush the scan shows its usual nine clocks with the marks of the last two still
  // waiting; the flush adds two clocks, eleven in all, and leaves the queue empty.
  engine_->FlushDelay();
  // The flush emits the two entries still queued (the unmarked exit TCKs).
  EXPECT_EQ(Field(kPinCompare, from), "000" "00" "1111" "00");
  EXPECT_TRUE((cfg::Svf2Vec::Instance()->DelayDepth() == 0));
  // The clocks added by the flush keep TMS low, so a TAP in Idle stays there.
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().back() & kPinTms, 0);
}

TEST_F(EngineTest, RunTestClocksInPlace) {
  engine_->RunTest(5, TAP_NONE);  // right after Reset: TMS 0, state stays RESET
  EXPECT_EQ(Tms(), "00000");
  EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_RESET);
  engine_->Reset("");
  engine_->State(TAP_IDLE);
  engine_->State(TAP_DRPAUSE);
  const size_t from = cfg::Svf2Vec::Instance()->Pins().size();
  engine_->RunTest(10, TAP_IDLE);
  // The ten clocks run in Pause-DR, where TMS 0 holds the state; the move to the end state (Exit2,
  // Update, Idle) comes after them and is not counted among the ten.
  EXPECT_EQ(Tms(from), "0000000000" "110");
  EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_IDLE);
}

TEST_F(EngineTest, EndStateResetLeavesTheShiftState) {
  // The exit from DRSHIFT to RESET goes through the state graph.
  engine_->EndDr(TAP_RESET);
  engine_->State(TAP_IDLE);
  const size_t from = cfg::Svf2Vec::Instance()->Pins().size();
  engine_->Sdr(2, "3", "", "", "", false);
  // The last data bit rides on the first of five ones: Exit1, Update, Select-DR, Select-IR, Reset.
  // The move therefore adds four clocks after the data, not five.
  EXPECT_EQ(Tms(from), "100" "0" "11111");
  EXPECT_EQ(Field(kPinTdi, from), "000" "1" "10000");
  EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_RESET);
}

TEST_F(EngineTest, CommentsAreFramedAndNeverTakenAsPins) {
  engine_->Comment("# tap reset");
  // The text has eleven characters including its '#', which itself opens the frame; the closing
  // byte makes twelve.
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().size(), 12u);
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().back(), kCommentClose);
  engine_->Comment("no mark");  // gets its '#'
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins()[12], kCommentOpen);
  engine_->State(TAP_IDLE);
  engine_->Comment("# after");
  engine_->RunTest(2, TAP_NONE);
  // One clock for the move to Idle and two for the wait. The bytes of the three comments are in
  // the stream but not in the count.
  EXPECT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), 3u);
  uint8_t out[16] = {};
  EXPECT_EQ(cfg::Svf2Vec::Instance()->TakePins(out, 2), 2u);
  EXPECT_EQ(out[0], 0x00);
  // The caller asked for 16 but just one clock was left, so the return value, not the buffer size,
  // says how much is valid. The stream is empty afterwards: the comments went away along with the
  // clocks.
  EXPECT_EQ(cfg::Svf2Vec::Instance()->TakePins(out, 16), 1u);
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());
}

TEST_F(EngineTest, RenderingOfPinBytes) {
  struct Case {
    uint8_t byte;
    std::string two_lines;
    std::string one_line;
  };
  // A row holds TCK, TDI, TMS and the mark. 0x10 compares against 0 and gives L, adding 0x08
  // expects 1 and gives H, and 0x40 captures and gives R even when 0x10 is set too. 0x04 swaps the
  // clock levels of the two rows. The mark belongs to the second row, which is the one kept in the
  // one-line form.
  const std::vector<Case> cases = {
      {0x03, "011X\n111X\n", "111X\n"}, {0x18, "000X\n100H\n", "100H\n"}, {0x10, "000X\n100L\n", "100L\n"},
      {0x50, "000X\n100R\n", "100R\n"}, {0x40, "000X\n100R\n", "100R\n"}, {0x04, "100X\n000X\n", "000X\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    PinByteStream one;
    one.push_back(c.byte);
    RenderPinStream(one, false, text);
    EXPECT_EQ(text, c.two_lines) << int(c.byte);
    // The same string is passed again without clearing it: the rendering replaces its content and
    // does not append.
    RenderPinStream(one, true, text);
    EXPECT_EQ(text, c.one_line) << int(c.byte);
  }
}

TEST_F(EngineTest, VecFileAndVecLinesCarryComments) {
  qn_test::TempDir dir;
  engine_->Comment("# tap reset");
  cfg::Svf2Vec::Instance()->Pins().push_back(0x00);
  ASSERT_TRUE(engine_->WriteVecFile((dir / "a.vec").string(), false));
  // In the file a comment stands in front of the clock it precedes, with a tab between; in the
  // line list below it is attached to the end of that clock's last row.
  EXPECT_EQ(qn_test::ReadFile(dir / "a.vec"), "# tap reset\t000X\n100X\n");

  std::vector<std::string> lines;
  engine_->GetVecLines(lines, false, true);
  EXPECT_EQ(lines, (std::vector<std::string>{"000X", "100X# tap reset"}));
  engine_->Comment("# trailing");
  engine_->GetVecLines(lines, true, true);
  // The trailing comment has no clock after it to attach to, so the list does not show it. The
  // earlier content of the list is replaced as well.
  EXPECT_EQ(lines, (std::vector<std::string>{"100X# tap reset"}));
  engine_->GetVecLines(lines, true, false);
  EXPECT_EQ(lines, (std::vector<std::string>{"100X"}));

  // An empty stream gives an empty file; an unwritable path fails.
  engine_->Reset("");
  ASSERT_TRUE(engine_->WriteVecFile((dir / "empty.vec").string(), true));
  EXPECT_EQ(qn_test::ReadFile(dir / "empty.vec"), "");
  // The missing directory is not created; the call returns false and reports PRG-8002.
  EXPECT_FALSE(engine_->WriteVecFile((dir / "no" / "such.vec").string(), true));
  EXPECT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back().rfind("PRG-8002|", 0), 0u);
}

TEST_F(EngineTest, LongStreamsAreWrittenInParts) {
  // Long enough for several parts, with comments on the way.
  for (int i = 0; i < 1200000; ++i) {
    // The mask lets through the six pin bits that the tests above use (0x01 to 0x10 and 0x40) and
    // clears 0x20 and 0x80, so the pushed values run through mixes of real pin levels.
    cfg::Svf2Vec::Instance()->Pins().push_back(static_cast<uint8_t>(i & 0x5F & ~0x20));
    // Gives four comments, at 0, 300007, 600014 and 900021; the odd spacing keeps them off round
    // positions in the stream.
    if (i % 300007 == 0) engine_->Comment("# mark " + std::to_string(i));
  }
  qn_test::TempDir dir;
  for (bool one_line : {true, false}) {
    ASSERT_TRUE(engine_->WriteVecFile((dir / "long.vec").string(), one_line));
    std::string text;
    RenderPinStream(cfg::Svf2Vec::Instance()->Pins(), one_line, text);
    // The file must equal the rendering done in one go, so a seam between two written parts may
    // neither lose nor repeat a row. The comparison sits inside EXPECT_TRUE because a failing
    // EXPECT_EQ would print megabytes.
    EXPECT_TRUE(qn_test::ReadFile(dir / "long.vec") == text) << one_line;
  }
}

TEST_F(EngineTest, ReadbackDataSplitsAtGaps) {
  cfg::Svf2Vec::Instance()->Readback().Set(12, true);  // out of order on purpose
  cfg::Svf2Vec::Instance()->Readback().Set(10, true);
  cfg::Svf2Vec::Instance()->Readback().Set(11, false);
  cfg::Svf2Vec::Instance()->Readback().Set(20, true);
  std::vector<std::string> out{"stale"};
  ASSERT_TRUE(engine_->GetReadbackData(out));
  // Positions 10, 11 and 12 follow one another and form "101" in position order, not in the order
  // they were set; the gap before 20 starts a new text. The stale entry is gone, since the output
  // is replaced.
  EXPECT_EQ(out, (std::vector<std::string>{"101", "1"}));
  cfg::Svf2Vec::Instance()->Readback().Clear();
  engine_->GetReadbackData(out);
  EXPECT_TRUE(out.empty());
}

TEST_F(EngineTest, InvalidHexCountsAsZerosWithAWarning) {
  engine_->State(TAP_IDLE);
  const size_t from = cfg::Svf2Vec::Instance()->Pins().size();
  engine_->Sdr(4, "zz", "", "", "", false);
  EXPECT_EQ(Field(kPinTdi, from), std::string(9, '0'));
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back().rfind("PRG-5004|", 0), 0u);
  // A bad digit beside good ones, also above the bits that count, leaves
  // every bit of the value at zero, expected bits included.
  for (const char* hex : {"zF", "Fz5", "F5z"}) {
    SCOPED_TRACE(hex);
    g_messages.clear();
    const size_t at = cfg::Svf2Vec::Instance()->Pins().size();
    engine_->Sdr(4, hex, hex, "", "", false);
    EXPECT_EQ(Field(kPinTdi, at).find('1'), std::string::npos);
    EXPECT_EQ(Field(kPinExpect, at).find('1'), std::string::npos);
    // One warning for the TDI text and one for the expected text; each field is checked on its
    // own.
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages.back().rfind("PRG-5004|", 0), 0u);
  }
  // This helper returns the bits high end first, the reverse of the shift order seen in the
  // stream: the low digit of 1a5 is 5, thus 0101.
  EXPECT_EQ(HexToBitsFit("1a5", 4), "0101");
  EXPECT_EQ(HexToBitsFit("5", 6), "000101");
}

TEST_F(EngineTest, ResetRestoresDefaultsAndRecordsTheTitle) {
  // Logging goes on first so that the recorder holds statements from the calls below, which Reset
  // then has to drop.
  LoggingOption = true;
  engine_->Frequency(5);
  engine_->Trst(true);
  engine_->EndIr(TAP_IRPAUSE);
  engine_->Hir(8, "ff", "", "");
  engine_->State(TAP_IDLE);
  cfg::Svf2Vec::Instance()->DelayCompare(3);
  cfg::Svf2Vec::Instance()->Readback().Set(1, true);
  engine_->Reset("");
  EXPECT_EQ(engine_->GetFrequency(), 1000000u);
  EXPECT_FALSE(engine_->GetTrst());
  EXPECT_EQ(engine_->GetEndIr(), TAP_IDLE);
  EXPECT_EQ(engine_->GetHirLength(), 0);
  EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_RESET);
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());
  EXPECT_TRUE((cfg::Svf2Vec::Instance()->DelayDepth() == 0));
  EXPECT_FALSE(cfg::Svf2Vec::Instance()->Readback().empty());  // the map is the players' business
  // The earlier statements are gone and the title of the new job is the first line. An empty title
  // still leaves the bare comment mark, so there is one line and not none.
  EXPECT_EQ(engine_->Recorder().lines, (std::vector<std::string>{"//"}));
}

TEST_F(EngineTest, RecorderStatementForms) {
  SvfRecorder r;
  r.Comment("// x");
  r.Comment("x");
  r.Comment("");
  // The number of hex digits follows from the bit length: 12 bits print three digits, and the
  // 8-bit value 6 below prints as 06.
  r.SdrValue(12, 0x1A5);
  r.SirValue(8, 0x6);
  r.RunTest(100, TAP_NONE);
  r.RunTest(100, TAP_IDLE);
  r.Frequency(1000000);
  r.State(TAP_DRPAUSE);
  // 40 is no TAP state. Its name is empty, so the statement keeps both spaces around nothing
  // instead of being dropped.
  r.State(40);
  r.EndIr(TAP_IRPAUSE);
  r.EndDr(TAP_IDLE);
  r.Trst(true);
  r.Trst(false);
  // The arguments are TDI, TDO, MASK and RMASK in this order. Empty ones leave out their whole
  // clause, and the hex text is copied as given, letter case included.
  r.Sdr(32, "00000000", "0A014C35", "0FFFFFFF", "");
  r.Hir(0, "", "", "");
  r.Sdr(8, "", "", "", "ff");
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "// x",
                         "//x",
                         "//",
                         "SDR 12 TDI (1a5) ;",
                         "SIR 8 TDI (06) ;",
                         "RUNTEST 100 TCK ;",
                         "RUNTEST 100 TCK ENDSTATE IDLE ;",
                         "FREQUENCY 1000000 HZ ;",
                         "STATE DRPAUSE ;",
                         "STATE  ;",
                         "ENDIR IRPAUSE ;",
                         "ENDDR IDLE ;",
                         "TRST ON ;",
                         "TRST OFF ;",
                         "SDR 32 TDI (00000000) TDO (0A014C35) MASK (0FFFFFFF) ;",
                         "HIR 0 ;",
                         "SDR 8 RMASK (ff) ;",
                     }));
}

TEST_F(EngineTest, EngineRecordsOnlyWhileLogging) {
  // The title is recorded although logging is still off, while the scan after it leaves no
  // statement. Switching logging on later therefore still yields a list that begins with the
  // title.
  engine_->Reset("generate vector");
  engine_->SdrValue(8, 0xA5);
  LoggingOption = true;
  engine_->State(TAP_IDLE);
  engine_->Sdr(8, "A5", "", "", "", true);  // the inverted flag leaves no trace
  engine_->RunTest(3, TAP_NONE);
  engine_->Sdr(0, "", "", "", "", false);  // nothing happens, nothing recorded
  EXPECT_EQ(engine_->Recorder().lines,
            (std::vector<std::string>{"//generate vector", "STATE IDLE ;", "SDR 8 TDI (A5) ;", "RUNTEST 3 TCK ;"}));
}

TEST_F(EngineTest, ChainPositions) {
  struct Case {
    int devices, level;
    std::string bypass;
    std::vector<std::string> lines;
  };
  // The level counts from 1. Entries before it make up the trailers and entries after it the
  // headers, with one data bit per device and the entry's own length for the instruction. With
  // three devices, level 1 and 1111_111111_11111111, the header gets 2 data bits and 6 + 8 = 14
  // instruction bits, all ones: 3fff.
  const std::vector<Case> cases = {
      {1, 1, "", {"TDR 0 ;", "TIR 0 ;", "HDR 0 ;", "HIR 0 ;"}},
      {3, 2, "", {"TDR 1 TDI (0) ;", "TIR 8 TDI (ff) ;", "HDR 1 TDI (0) ;", "HIR 8 TDI (ff) ;"}},
      {3, 1, "1111_111111_11111111", {"TDR 0 ;", "TIR 0 ;", "HDR 2 TDI (0) ;", "HIR 14 TDI (3fff) ;"}},
      // Two entries for three devices: replaced by the defaults.
      {3, 3, "1111_11", {"TDR 2 TDI (0) ;", "TIR 16 TDI (ffff) ;", "HDR 0 ;", "HIR 0 ;"}},
      // A level beyond the list gives zero lengths.
      {2, 5, "", {"TDR 0 ;", "TIR 0 ;", "HDR 0 ;", "HIR 0 ;"}},
  };
  for (const Case& c : cases) {
    ChainInfo chain(c.devices, c.level, c.bypass);
    SvfRecorder r;
    r.WriteChainPosition(chain);
    EXPECT_EQ(r.lines, c.lines) << c.devices << "/" << c.level << "/" << c.bypass;
    ChainInfo again(c.devices, c.level, c.bypass);
    LoggingOption = true;
    engine_->Reset("");
    EXPECT_TRUE(engine_->SetChainPosition(again));
    // The first recorded line is the title that Reset writes; the chain statements start after it.
    std::vector<std::string> logged(engine_->Recorder().lines.begin() + 1, engine_->Recorder().lines.end());
    EXPECT_EQ(logged, c.lines);
  }
  // Two separators in a row keep an empty entry between them, so positions in the list do not
  // shift.
  EXPECT_EQ(ChainInfo(2, 1, "11111111__1111").bypass_vec, (std::vector<std::string>{"11111111", "", "1111"}));
  EXPECT_EQ(ChainInfo(2, 1, "11111111_1111").bypass_vec, (std::vector<std::string>{"11111111", "1111"}));
}

// Restores the chain-scan flags a test sets.
struct ScanFlagsGuard {
  // The member initialisers read the current flags before the constructor body overwrites them.
  // The flags are process-wide, and the destructor puts them back also when an ASSERT leaves the
  // test early.
  bool kd4 = Kd4McuOnChain(), nw2p = Nw2pMcuOnChain();
  ScanFlagsGuard(bool quad, bool dual) {
    SetKd4McuOnChain(quad);
    SetNw2pMcuOnChain(dual);
  }
  ~ScanFlagsGuard() {
    SetKd4McuOnChain(kd4);
    SetNw2pMcuOnChain(nw2p);
  }
};

using Strings = std::vector<std::string>;

// Both edits work on the entry at the target's level, counted from 1, which is set to the default
// and, when the matching flag or the force argument is on, followed by the extra TAPs. For three
// devices at level 2 the quad edit inserts 1111, 1111 and 11111 and the count goes from 3 to 6;
// the other edit inserts 11111 alone and the count goes to 4.
TEST(MultiTapChain, BypassListEdits) {
  struct Case {
    const char* what;
    bool quad, dual, force, daisy;  // daisy: the NW2P edit, else the KV9 one
    int count, level;
    Strings list;
    int count_out;
    Strings list_out;
    const char* joined;
  };
  const std::string d = "11111111";
  const std::vector<Case> cases = {
      {"empty list filled, flag clear", false, false, false, false, 3, 2, {}, 3, {d, d, d},
       "11111111_11111111_11111111"},
      {"target replaced by the four TAPs", true, false, false, false, 3, 2, {d, d, d}, 6,
       {d, d, "1111", "1111", "11111", d}, "11111111_11111111_1111_1111_11111_11111111"},
      {"target entry reset to the default", false, false, false, false, 2, 1, {"1111", "1111"}, 2, {d, "1111"},
       "11111111_1111"},
      {"last entry", true, false, false, false, 2, 2, {d, d}, 5, {d, d, "1111", "1111", "11111"},
       "11111111_11111111_1111_1111_11111"},
      {"the dual flag does not touch the KV9 edit", false, true, false, false, 1, 1, {}, 1, {d}, "11111111"},
      {"NW2P edit, flag clear", false, false, false, true, 3, 2, {}, 3, {d, d, d}, "11111111_11111111_11111111"},
      {"NW2P edit forced", false, false, true, true, 3, 2, {}, 4, {d, d, "11111", d},
       "11111111_11111111_11111_11111111"},
      {"NW2P edit by the scan flag", false, true, false, true, 1, 1, {}, 2, {d, "11111"}, "11111111_11111"},
      {"the quad flag does not touch the NW2P edit", true, false, false, true, 1, 1, {}, 1, {d}, "11111111"},
      // Out of range: nothing replaced, nothing indexed past the list.
      {"level 0", true, false, false, false, 2, 0, {}, 2, {d, d}, "11111111_11111111"},
      {"level past the list", true, true, true, true, 2, 3, {d, d}, 2, {d, d}, "11111111_11111111"},
      {"no devices", true, false, false, false, 0, 1, {}, 0, {}, ""},
  };
  for (const Case& c : cases) {
    ScanFlagsGuard flags(c.quad, c.dual);
    int count = c.count;
    // Count and list are changed in place by the calls, so each case works on copies and the table
    // stays as written.
    Strings list = c.list;
    const std::string joined =
        c.daisy ? SetChainBypassEntry(count, c.level, list, c.force) : MakeBypassList(count, c.level, list);
    EXPECT_EQ(joined, c.joined) << c.what;
    EXPECT_EQ(count, c.count_out) << c.what;
    EXPECT_EQ(list, c.list_out) << c.what;
  }
}

// Turns a family flag into a real device of that family. A null flag gives a default ChipType
// without a family; a flag missing from the table fails the test instead of quietly running it
// with the wrong chip.
ChipType Die(bool ChipType::*flag) {
  // A device of the die the flag names, so that the die's row answers too.
  static const std::vector<std::pair<bool ChipType::*, const char*>> kDevices = {
      {&ChipType::is_kv9000, "kd4_90"}, {&ChipType::is_kv9100, "kd4_300p"}, {&ChipType::is_nw2p35, "nw2_35p"},
      {&ChipType::is_nw2p55, "nw2_50p"}, {&ChipType::is_qv3, "varkel_15"},  {&ChipType::is_tr6, "tr6_4"}};
  for (const auto& [f, device] : kDevices)
    if (f == flag) {
      const ChipType chip(device);
      EXPECT_TRUE(chip.*flag) << device;
      return chip;
    }
  EXPECT_EQ(flag, nullptr) << "no device listed for the flag";
  return ChipType();
}

// The chain a generator writes for a multi-TAP die comes from the command's
// options, whatever the last chain scan saw: each case is checked under
// every setting of the scan's notes.
TEST(MultiTapChain, GeneratorChainFromTheOptionsAlone) {
  struct Case {
    const char* what;
    bool ChipType::*die;
    bool given;
    Strings list;
    int count, level;
    const char* joined;
    int count_out, level_out;
    bool mcu_on;
  };
  // The lengths are sums of single TAP lengths: 21 = 8 + 4 + 4 + 5 and 13 = 8 + 5. An entry of
  // such a length stands for a device with its extra TAPs included, and the generator splits it
  // up.
  const std::string d = "11111111", q(21, '1'), p(13, '1');
  // Splitting moves the target's level along with the count. In the case of two KV9000 both
  // entries of 21 become four, so the count goes from 2 to 8, and the target at level 2 lands on 5
  // because the first device's four TAPs now precede it. A die without extra TAPs gets a list just
  // when a neighbour needs splitting; otherwise the text is empty.
  const std::vector<Case> cases = {
      {"KV9000, no list: its four TAPs", &ChipType::is_kv9000, false, {}, 1, 1, "11111111_1111_1111_11111", 4, 1,
       false},
      {"KV9100 second of two, no list", &ChipType::is_kv9100, false, {}, 2, 2, "11111111_11111111_1111_1111_11111",
       5, 2, false},
      {"KV9000, main TAP alone given", &ChipType::is_kv9000, true, {d}, 1, 1, "11111111", 1, 1, false},
      {"KV9000, its TAPs given as 21 ones", &ChipType::is_kv9000, true, {d, q}, 2, 2,
       "11111111_11111111_1111_1111_11111", 5, 2, false},
      {"KV9000 behind a KV9000", &ChipType::is_kv9000, true, {q, q}, 2, 2,
       "11111111_1111_1111_11111_11111111_1111_1111_11111", 8, 5, false},
      {"NW2P35, no list: processor TAP off", &ChipType::is_nw2p35, false, {}, 2, 1, "11111111_11111111", 2, 1,
       false},
      {"NW2P55, processor TAP given", &ChipType::is_nw2p55, true, {p, d}, 2, 1, "11111111_11111_11111111", 3, 1,
       true},
      {"another die: no list", &ChipType::is_qv3, true, {q}, 1, 1, "", 1, 1, false},
      {"another die behind a KV9000 given as 21 ones", &ChipType::is_qv3, true, {q, d}, 2, 2,
       "11111111_1111_1111_11111_11111111", 5, 5, false},
      {"another die before an NW2P with its processor TAP", &ChipType::is_tr6, true, {d, p}, 2, 1,
       "11111111_11111111_11111", 3, 1, false},
      {"another die beside one-TAP devices", &ChipType::is_tr6, true, {d, d}, 2, 1, "", 2, 1, false},
  };
  for (const Case& c : cases) {
    for (const bool quad : {false, true})
      for (const bool dual : {false, true}) {
        ScanFlagsGuard flags(quad, dual);
        int count = c.count, level = c.level;
        Strings list = c.list;
        // Preset to the opposite of the expected value, so a call that forgets to write its output
        // fails.
        bool mcu = !c.mcu_on;
        EXPECT_EQ(GeneratorChain(Die(c.die), c.given, count, level, list, &mcu), c.joined) << c.what;
        EXPECT_EQ(count, c.count_out) << c.what;
        EXPECT_EQ(level, c.level_out) << c.what;
        EXPECT_EQ(mcu, c.mcu_on) << c.what;
      }
  }
}

TEST(MultiTapChain, ChainsForDevicesAndBypassInstructions) {
  struct Case {
    const char* what;
    bool ChipType::*die;
    bool quad, dual;
    std::optional<ChainInfo> given;
    bool expect_chain;
    int count, level;
    Strings list;
  };
  const std::string d = "11111111";
  const ChainInfo three(3, 2);
  // The short first entry is there to be ignored: the QV3 case must come back with two default
  // entries, not with this list.
  const ChainInfo odd(2, 2, "1111_11111111");
  const std::vector<Case> cases = {
      {"KV9000, quad set", &ChipType::is_kv9000, true, false, three, true, 6, 2, {d, d, "1111", "1111", "11111", d}},
      {"KV9100, quad clear", &ChipType::is_kv9100, false, true, three, true, 3, 2, {d, d, d}},
      {"KV9000 without a chain", &ChipType::is_kv9000, true, false, std::nullopt, true, 4, 1,
       {d, "1111", "1111", "11111"}},
      {"NW2P35, dual set", &ChipType::is_nw2p35, true, true, three, true, 4, 2, {d, d, "11111", d}},
      {"NW2P55, dual clear", &ChipType::is_nw2p55, true, false, std::nullopt, true, 1, 1, {d}},
      {"QV3: fresh default list", &ChipType::is_qv3, true, true, odd, true, 2, 2, {d, d}},
      {"QV3 without a chain", &ChipType::is_qv3, true, true, std::nullopt, false, 0, 0, {}},
      {"no family, a chain given", nullptr, false, false, three, true, 3, 2, {d, d, d}},
  };
  for (const Case& c : cases) {
    ScanFlagsGuard flags(c.quad, c.dual);
    const ChipType chip = Die(c.die);
    // A null pointer stands for no chain given. The multi-TAP families then start from a single
    // device at level 1, while QV3 returns nothing at all.
    const std::optional<ChainInfo> got = GetScanChainForDevice(chip, c.given ? &*c.given : nullptr);
    // Must stop the test on a mismatch, because the checks below dereference the result.
    ASSERT_EQ(got.has_value(), c.expect_chain) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->device_count, c.count) << c.what;
    EXPECT_EQ(got->level, c.level) << c.what;
    EXPECT_EQ(got->bypass_vec, c.list) << c.what;
  }
  // The given chain is left as it was.
  {
    ScanFlagsGuard flags(true, false);
    ChainInfo given(3, 2, "11111111_1111_11111111");
    // The function receives a pointer to the caller's chain but builds a new one: the target's
    // entry 1111 becomes the default and the three extra TAPs follow, giving six entries.
    const ChainInfo out = MakeDualTapChain(&given);
    EXPECT_EQ(out.bypass_vec, (Strings{d, d, "1111", "1111", "11111", d}));
    EXPECT_EQ(given.bypass_vec, (Strings{d, "1111", d}));
    EXPECT_EQ(given.device_count, 3);
  }

  struct IrCase {
    bool ChipType::*die;
    bool quad, dual;
    std::string bits;
  };
  // Each family listens to its own flag: KV9000 and KV9100 to the quad one, the two NW2P dies to
  // the dual one. With the flag clear, or for the other dies, the bypass instruction is the plain
  // eight ones.
  const std::vector<IrCase> ir_cases = {
      {&ChipType::is_kv9000, true, false, std::string(8 + 4 + 4 + 5, '1')},
      {&ChipType::is_kv9100, false, true, d},
      {&ChipType::is_nw2p35, false, true, std::string(13, '1')},
      {&ChipType::is_nw2p55, true, false, d},
      {&ChipType::is_tr6, true, true, d},
      {nullptr, true, true, d},
  };
  for (const IrCase& c : ir_cases) {
    ScanFlagsGuard flags(c.quad, c.dual);
    EXPECT_EQ(GetBypassIr(Die(c.die)), c.bits) << c.quad << c.dual;
  }
}

TEST_F(EngineTest, SvfFileOfTheRecorderHonoursItsFlags) {
  qn_test::TempDir dir;
  SvfRecorder r;
  r.Comment("title");
  // Pushed directly instead of through a recorder call, since the line has to carry the trailing
  // data note that the filter below acts on.
  r.lines.push_back("SDR 8 TDI (00) ; // data: x");
  r.lines.push_back("RUNTEST 1 TCK ;");
  ASSERT_TRUE(r.GenSvfFile((dir / "a.svf").string()));
  EXPECT_EQ(qn_test::ReadFile(dir / "a.svf"), "//title\nSDR 8 TDI (00) ; // data: x\nRUNTEST 1 TCK ;\n");
  r.keep_data_lines = false;
  r.keep_comment_lines = false;
  ASSERT_TRUE(r.GenSvfFile((dir / "a.svf").string()));
  // With both flags off, the title and the line with the data note are left out of the file; the
  // plain statement stays.
  EXPECT_EQ(qn_test::ReadFile(dir / "a.svf"), "RUNTEST 1 TCK ;\n");
  // The filtering happens while writing, so the same recorder can still produce the full file
  // later.
  EXPECT_EQ(r.lines.size(), 3u);  // lines stay
  EXPECT_FALSE(r.GenSvfFile((dir / "missing" / "a.svf").string()));
}

TEST(SvfLookups, NamesKeywordsAndHex) {
  EXPECT_EQ(TapStateFromName("IDLE"), 2);
  // The name ends at the first space and what follows is ignored. A semicolon is not such an end,
  // the letters must be upper case, and INIT is refused although state 0 prints under that name.
  EXPECT_EQ(TapStateFromName("IDLE ..."), 2);
  EXPECT_EQ(TapStateFromName("idle"), -1);
  EXPECT_EQ(TapStateFromName("IDLE;"), -1);
  EXPECT_EQ(TapStateFromName("INIT"), -1);
  EXPECT_EQ(TapStateFromName("IRUPDATE"), 16);
  EXPECT_EQ(ScanKindFromKeyword("SDR"), 1);
  EXPECT_EQ(ScanKindFromKeyword("TDR 8"), 5);
  EXPECT_EQ(ScanKindFromKeyword("sdr"), 6);
  // As with state names, a space ends the keyword and a tab does not, so "SIR 8" is found and
  // "SIR\t8" is not. Near misses such as "SXR" and "SIX" show that all three letters count.
  const struct {
    const char* word;
    int kind;
  } kinds[] = {{"SIR", SCAN_SIR}, {"SDR", SCAN_SDR}, {"HIR", SCAN_HIR},     {"HDR", SCAN_HDR},
               {"TIR", SCAN_TIR}, {"TDR", SCAN_TDR}, {"SIR 8", SCAN_SIR},   {"SIRX", SCAN_UNKNOWN},
               {"SI", SCAN_UNKNOWN}, {"", SCAN_UNKNOWN}, {"XIR", SCAN_UNKNOWN}, {"SXR", SCAN_UNKNOWN},
               {"SIX", SCAN_UNKNOWN}, {"SIR\t8", SCAN_UNKNOWN}, {"ENDDR", SCAN_UNKNOWN}};
  for (const auto& k : kinds) EXPECT_EQ(ScanKindFromKeyword(k.word), k.kind) << k.word;
  EXPECT_EQ(TapStateName(17), "");
  EXPECT_EQ(TapStateName(0), "INIT");
  // An empty text passes, which lets a field that was not given go through the check without a
  // warning.
  EXPECT_TRUE(IsHexString(""));
  EXPECT_TRUE(IsHexString("09afAF"));
  EXPECT_FALSE(IsHexString("0x1"));
  EXPECT_FALSE(IsHexString("abcdefg"));
  // The explicit length keeps the zero byte inside the view; built from the plain literal, the
  // text would end after the "a" and pass.
  EXPECT_FALSE(IsHexString(std::string_view("a\0b", 3)));
  EXPECT_FALSE(IsHexString("\xff"));
  // Long texts are checked sixteen characters at a time: a foreign
  // character anywhere, next to every hex digit range's edge, is found.
  const std::string good = "0123456789abcdefABCDEF0123456789abcdefABCDEF";
  EXPECT_TRUE(IsHexString(good));
  // The list holds the direct neighbours of the digit ranges and also values that differ from '0'
  // in a high bit, such as 'p' (0x70) and 0xb0. The text has 44 characters, so the bad one falls
  // into two full blocks of sixteen and the remaining twelve.
  for (char bad : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xff', '\xb0', 'p', 'P'}) {
    for (size_t at = 0; at < good.size(); ++at) {
      std::string text = good;
      text[at] = bad;
      EXPECT_FALSE(IsHexString(text)) << at << " " << static_cast<int>(bad);
    }
  }
}

// ---- the vector-to-SVF observer -------------------------------------------

std::vector<VecLine> LinesOfTms(const std::string& tms, const std::string& tdi = "") {
  // Builds one line per TMS character, numbered from 1. A TDI text shorter than the TMS text is
  // filled up with zeros, and TDO is H throughout.
  std::vector<VecLine> lines;
  for (size_t i = 0; i < tms.size(); ++i) {
    VecLine l;
    l.tms = tms[i];
    l.tdi = i < tdi.size() ? tdi[i] : '0';
    l.tdo = 'H';
    l.number = static_cast<int>(i + 1);
    lines.push_back(l);
  }
  return lines;
}

TEST(VecSvfObserver, WalksStatesAndRecordsShifts) {
  {
    cfg::VecSvf v;
    v.InitTapTable();
    for (const auto& l : LinesOfTms("11111")) v.Step(l);
    // Five ones hold the walker in its reset state, and staying in a state writes no line.
    EXPECT_TRUE(v.GetSvfLines().empty());
    EXPECT_EQ(v.CurrentState(), "Test_Logic_Reset");
  }
  {
    cfg::VecSvf v;
    v.InitTapTable();
    // To Run_Test_IDLE, then 1,0,0,0,1,1: the 4th and 5th lines shift.
    for (const auto& l : LinesOfTms("0" "100011", "0" "000110")) v.Step(l);
    // A state is written when it is entered. The line that enters Shift_DR carries no data bit;
    // the one that leaves it does, so the two bits are complete at Exit1_DR and their texts follow
    // that name.
    EXPECT_EQ(v.GetSvfLines(), (std::vector<std::string>{"Run_Test_IDLE", "Select_DR_Scan", "Capture_DR",
                                                          "Shift_DR", "Exit1_DR", "TDI 2 (11); ", "TDO 2 (HH); ",
                                                          "Update_DR"}));
    ASSERT_EQ(v.GetRecords().size(), 1u);
    // These are the numbers of the two lines that shifted, counted over the whole input with the
    // first line to idle included.
    EXPECT_EQ(v.GetRecords()[0].numbers, (std::vector<int>{5, 6}));
  }
  {
    // An exit right after entering Shift_DR is a one-bit shift.
    cfg::VecSvf v;
    v.InitTapTable();
    for (const auto& l : LinesOfTms("0" "10011")) v.Step(l);
    ASSERT_EQ(v.GetRecords().size(), 1u);
    EXPECT_EQ(v.GetRecords()[0].tdi.size(), 1u);
  }
  {
    cfg::VecSvf v;
    v.InitTapTable();
    v.SetFullTdoField(true);
    auto lines = LinesOfTms("0" "100" "01" "1");
    // Entries 4 and 5 are the two shifting lines. With the full field on, their whole texts are
    // joined in place of the single TDO characters, so two clocks give a TDO length of 8.
    lines[4].field = "HHLL";
    lines[5].field = "XXXX";
    for (const auto& l : lines) v.Step(l);
    const auto out = v.GetSvfLines();
    EXPECT_NE(std::find(out.begin(), out.end(), "TDO 8 (HHLLXXXX); "), out.end());
  }
}

}  // namespace

namespace {

// Scan bits read from a hex text, the way a bitstream source reads its bytes.
class HexBits final : public ScanBits {
 public:
  HexBits(std::string hex, size_t n) : hex_(std::move(hex)), n_(n) {}
  size_t size() const override { return n_; }
  std::string Hex() const override { return hex_; }
  void OrPins(uint8_t* out, size_t at, size_t n, uint8_t pin) const override {
    // The bits are added to what the bytes already hold, so other marks stay. Entry i of the
    // output takes scan bit at + i, which lets a caller fill a piece from the middle of a long
    // scan.
    for (size_t i = 0; i < n; ++i)
      if (Bit(at + i)) out[i] |= pin;
  }
  bool Bit(size_t q) const {
    // Bit 0 is the low bit of the last digit: in "1b", bit 4 is the low bit of the 1. Positions
    // beyond the text read as zero, like a short hex value.
    if (q / 4 >= hex_.size()) return false;
    const char c = hex_[hex_.size() - 1 - q / 4];
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    return ((v >> (q % 4)) & 1) != 0;
  }

 private:
  std::string hex_;
  size_t n_;
};

// Takes clocks in blocks until none are left. This empties the engine's stream, so whatever has to
// be measured on it must be read before the call.
std::vector<uint8_t> TakeAll() {
  std::vector<uint8_t> all;
  std::vector<uint8_t> buf(40000);
  while (size_t k = cfg::Svf2Vec::Instance()->TakePins(buf.data(), buf.size())) all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(k));
  return all;
}

// Sends the same scan once as a hex text and once as a bit source and demands identical streams,
// for lengths below and above the point where the middle is left unwritten until read.
TEST_F(EngineTest, LongScansAcrossChunksAndDeferredBitSources) {
  constexpr size_t K = PinByteStream::kChunk;
  std::mt19937 rng(11);
  for (size_t n : {3 * K + 12345, 2 * K - 7, 5 * K}) {
    std::string hex((n + 3) / 4, '0');
    for (char& c : hex) c = "0123456789abcdefABCDEF"[rng() % 22];
    const auto bits = std::make_shared<const HexBits>(hex, n);
    // Run before both variants, because the first one consumes the stream and the second needs the
    // same starting position and the same header and trailer.
    auto setup = [&] {
      engine_->Reset("");
      engine_->State(TAP_IDLE);
      engine_->RunTest(K - 100);  // the scan starts near a chunk's end
      engine_->Hdr(5, "1b", "", "");
      engine_->Tdr(3, "5", "", "");
    };
    setup();
    engine_->Sdr(static_cast<uint32_t>(n), hex, "", "", "");
    engine_->RunTest(10);
    // Read here because taking the bytes on the next line empties the stream; the second variant
    // is later held against this count.
    const size_t tcks = engine_->PinTckCount();
    const std::vector<uint8_t> eager = TakeAll();
    ASSERT_EQ(eager.size(), tcks);

    setup();
    engine_->SdrFromBits(bits);
    engine_->RunTest(10);
    // Whole chunks in the middle are not written until they are read, and
    // the count does not write them.
    // (A scan of about two chunks is written at once.)
    size_t deferred = 0;
    // Asks at stream position 2K whether that chunk is still unwritten. This holds for the lengths
    // 3K + 12345 and 5K and not for 2K - 7. The same question after the count shows that counting
    // changed nothing.
    EXPECT_EQ(engine_->Pins().deferred_at(2 * K, deferred), n > 3 * K) << n;
    EXPECT_EQ(engine_->PinTckCount(), tcks);
    EXPECT_EQ(engine_->Pins().deferred_at(2 * K, deferred), n > 3 * K) << n;
    EXPECT_EQ(TakeAll(), eager) << n;

    // The scan's own bits in clock order: after the 5 header bits, bit q
    // of the text at each position; the last of all is the trailer's.
    const size_t from = 1 + (K - 100) + 3 + 5;  // to Idle, the wait, to Shift-DR, the header
    // The step of 977 leaves remainder 1 when divided by 4, so the samples move through all four
    // bit places of a hex digit.
    for (size_t q = 0; q < n; q += 977) {
      EXPECT_EQ((eager[from + q] & kPinTdi) != 0, bits->Bit(q)) << n << " bit " << q;
    }
  }
  // With the recorder on, the statement carries the source's text.
  LoggingOption = true;
  engine_->Reset("");
  engine_->State(TAP_IDLE);
  engine_->SdrFromBits(std::make_shared<const HexBits>(std::string(K, 'a'), 4 * K));
  LoggingOption = false;
  bool found = false;
  // The length stands for 4K bits in K digits; a statement longer than K characters must hold the
  // whole text rather than a shortened one.
  for (const std::string& l : engine_->Recorder().lines) found = found || (l.rfind("SDR " + std::to_string(4 * K) + " TDI (", 0) == 0 && l.size() > K);
  EXPECT_TRUE(found);
}

TEST_F(EngineTest, LongScanWithExpectedBitsAndABadText) {
  constexpr size_t K = PinByteStream::kChunk;
  const size_t n = 2 * K + 77;
  std::string tdo((n + 3) / 4, '5'), mask((n + 3) / 4, 'f');
  engine_->State(TAP_IDLE);
  const size_t from = engine_->Pins().size() + 3;
  engine_->Sdr(static_cast<uint32_t>(n), std::string((n + 3) / 4, 'a'), tdo, mask, "");
  const PinByteStream& pins = engine_->Pins();
  // The samples lie at the start, around multiples of the chunk length and just before the final
  // bit, where a seam between pieces would show first.
  for (size_t q : {size_t{0}, size_t{1}, K - 1, K, K + 1, 2 * K, n - 2}) {
    const uint8_t b = pins[from + q];
    EXPECT_EQ((b & kPinTdi) != 0, (q % 2) == 1) << q;     // a = 1010
    EXPECT_EQ((b & kPinExpect) != 0, (q % 2) == 0) << q;  // 5 = 0101
    EXPECT_NE(b & kPinCompare, 0) << q;
  }
  // A non-hex character: reported once, none of that field's bits set.
  engine_->Reset("");
  engine_->State(TAP_IDLE);
  std::string bad((n + 3) / 4, 'f');
  // A single bad digit far from both ends; all other digits are f, so a partly converted text
  // would show ones.
  bad[K / 8] = 'g';
  const size_t at = engine_->Pins().size() + 3;
  engine_->Sdr(static_cast<uint32_t>(n), bad, "", "", "");
  // The scan spans more than two chunks, so a check made per chunk could report the same text
  // several times; exactly one message is allowed.
  EXPECT_EQ(std::count_if(g_messages.begin(), g_messages.end(),
                          [](const std::string& m) { return m.find("PRG-5004") != std::string::npos; }),
            1);
  for (size_t q = 0; q + 1 < n; q += 1001) EXPECT_EQ(engine_->Pins()[at + q] & kPinTdi, 0) << q;
}

}  // namespace
