// The eye-scan read thread on a register file of the test's own (the
// register port of the thread): the rate check, the capture and DFE
// procedures with their row layouts and register sequences, waits that run
// out, failing accesses, stop, the cable hold, the debug-mode log and the
// raw-data writers.
#include <tcl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "config/svf/cable_hold.h"
#include "download/qsx/jtag_read_thread.h"
#include "gui/gui_cmd_manager.h"
#include "gui/gui_debug_modes.h"
#include "ui/message.h"

namespace {

using dl_gui::JtagReadThread;
using dl_gui::SampleTable;

// Creates the application object on the first call and returns that same object afterwards. The
// arguments are static because QCoreApplication keeps referring to argc and argv for as long as it
// lives. The object is not deleted, so the tests can share it in whatever order they run.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_jtag_read_thread";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// A 9-bit value of capture c, index j, field k (-256 .. 255).
int CaptureValue(int c, int j, int k) { return ((c * 7 + j * 13 + k * 5) % 512) - 256; }
// Keeps the low nine bits, which is the two's complement form of a value from -256 to 255: -1
// becomes 0x1FF, -256 becomes 0x100 and 255 stays 0xFF.
uint32_t Pack9(int v) { return static_cast<uint32_t>(v) & 0x1FF; }

// The DFE word of a measurement: pass, 7-bit phase, voltage code.
uint32_t DfeWord(uint32_t pass, uint32_t phase7, uint32_t code) { return (pass << 15) | (phase7 << 8) | code; }

// One lane's registers with the capture and DFE behaviour the thread
// expects, counting its accesses.
struct FakeLane {
  // Read and Write hold this for a whole access, because they run on the read thread. The tests
  // touch the fields without it, but before startRun or after RunRead has returned.
  std::mutex m;
  uint32_t base = 0;
  // Keyed by the offset from base. An offset that nobody has written reads as 0, because the map
  // inserts a zero on first use; the tests therefore preset just the registers they care about.
  std::map<uint32_t, uint32_t> regs;
  int done_after = 2;       // reads of 0x9A4 after a start before done
  int ready_after = 1;      // reads of 0x18C after a start before ready
  bool done_never = false;
  bool ready_never = false;
  long fail_at = -1;        // access number that fails
  long stop_at = -1;        // access number at which Stop is pressed
  JtagReadThread* thread = nullptr;
  long accesses = 0;
  // Accesses made after the one that pressed Stop. The pressing access itself is not counted,
  // since it was already under way.
  long after_stop = 0;
  bool stopped = false;
  int captures = 0;
  int done_reads = 0;
  int ready_reads = 0;
  bool measuring = false;
  // The low seven bits of each write to 0x2E0, in order, so a test can check the path the phase
  // took and not just where it ended.
  std::vector<uint32_t> phase_writes;
  std::vector<uint32_t> x3008_writes;

  uint32_t& Reg(uint32_t off) { return regs[off]; }

  // Counts an access and decides whether it succeeds. The number is taken before the increment, so
  // the first access is 0 and the default of -1 in fail_at and stop_at matches none. Stop is
  // pressed from inside the access, on the thread that makes it, which fixes the moment exactly;
  // that access still completes normally.
  bool Access() {
    const long n = accesses++;
    if (stopped) ++after_stop;
    if (n == stop_at && thread) {
      stopped = true;
      thread->stop();
    }
    return n != fail_at;
  }

  bool Read(uint32_t address, uint32_t& value) {
    std::lock_guard<std::mutex> g(m);
    if (!Access()) return false;
    const uint32_t off = address - base;
    if (off == 0x9A4) {
      // With done_after at 2 the reads count 1, 2, 3, and the third is the first to return 1.
      // Write sets the count back to zero when a capture starts, so each capture has to be waited
      // for anew.
      value = (!done_never && ++done_reads > done_after) ? 1 : 0;
      return true;
    }
    if (off == 0x048) {
      // The word index sits in 0x044 from bit 2 up, 13 bits wide. Together with the number of the
      // latest capture it makes each returned value traceable to its place in the buffer.
      const int j = static_cast<int>((Reg(0x044) >> 2) & 0x1FFF);
      const int c = captures - 1;
      // A nonzero 0x3008 selects the layout with two fields per word, and its bits 8 to 11 give
      // the tap: 0x30F0B gives tap 15 and so fields 15 and 31. With the register at 0 the word
      // carries three 9-bit fields, starting at bits 0, 9 and 18.
      if (Reg(0x3008) != 0) {  // FFE: first at [8:0], second at [24:16]
        const int t = static_cast<int>((Reg(0x3008) >> 8) & 0xF);
        value = Pack9(CaptureValue(c, j, t)) | (Pack9(CaptureValue(c, j, t + 16)) << 16);
      } else {
        value = Pack9(CaptureValue(c, j, 0)) | (Pack9(CaptureValue(c, j, 1)) << 9) |
                (Pack9(CaptureValue(c, j, 2)) << 18);
      }
      return true;
    }
    if (off == 0x18C) {
      // The mask clears bit 2, the ready flag, and bits 8 to 27, the result. What the thread last
      // wrote to the other bits is read back unchanged.
      value = Reg(0x18C) & ~0x0FFFFF04u;
      if (measuring && !ready_never && ++ready_reads > ready_after) {
        // The result is built from the settings in force at the moment of the read: pass from
        // 0x230, phase from 0x2E0, code from 0x240. A row stored in the wrong place, or measured
        // before its settings were written, therefore shows a wrong number.
        const uint32_t word =
            DfeWord((Reg(0x230) >> 4) & 7, Reg(0x2E0) & 0x7F, Reg(0x240) & 0xFF);
        value |= 4u | (word << 8);
      }
      return true;
    }
    value = Reg(off);
    return true;
  }

  bool Write(uint32_t address, uint32_t value) {
    std::lock_guard<std::mutex> g(m);
    if (!Access()) return false;
    const uint32_t off = address - base;
    const uint32_t old = Reg(off);
    Reg(off) = value;
    // Only a change of bit 0 from 0 to 1 starts a capture; writing 1 again while the bit is set
    // does not. This is why the old value is fetched before the register is overwritten.
    if (off == 0x040 && (value & 1) && !(old & 1)) {
      ++captures;
      done_reads = 0;
    }
    // Each write here restarts the ready count, and bit 16 decides whether a measurement is
    // running. While that bit is 0 the ready flag stays 0 however often 0x18C is read.
    if (off == 0x2C8) {
      measuring = (value & 0x10000) != 0;
      ready_reads = 0;
    }
    if (off == 0x2E0) phase_writes.push_back(value & 0x7F);
    if (off == 0x3008) x3008_writes.push_back(value);
    return true;
  }

  // Puts this lane behind the thread's register port. It has to be called before startRun, and the
  // lane must outlive the thread, because both callbacks hold a pointer to it.
  void Attach(JtagReadThread* t) {
    thread = t;
    base = static_cast<uint32_t>(t->laneBase());
    t->setRegisterPort({[this](uint32_t a, uint32_t& v) { return Read(a, v); },
                        [this](uint32_t a, uint32_t v) { return Write(a, v); }});
  }
};

// What RunRead collected from one run. The starting values of -1 stay in place when sigFinished
// does not arrive, so such a run cannot pass for one that read zeros.
struct Outcome {
  SampleTable table;
  QStringList errors;
  std::vector<int> progress;
  int finished = 0;
  int n = -1, q = -1, minimum = 0, last_progress = -1;
  bool deleted = false;
};

// Starts the thread and runs the event loop until its result and its
// deletion have arrived.
Outcome RunRead(JtagReadThread* thread) {
  App();
  Outcome out;
  // The thread object deletes itself after the run, so it is watched through a QPointer and the
  // getters are read inside the sigFinished handler, while the object still exists.
  QPointer<JtagReadThread> t(thread);
  QEventLoop loop;
  // Giving the loop as context makes Qt deliver the signals in the thread the loop lives in. The
  // handlers thus fill the outcome on the test's own thread and need no lock.
  QObject::connect(thread, &JtagReadThread::sigProgress, &loop, [&](int p) { out.progress.push_back(p); });
  QObject::connect(thread, &JtagReadThread::sigError, &loop, [&](QString e) { out.errors << e; });
  QObject::connect(thread, &JtagReadThread::sigFinished, &loop, [&](SampleTable table) {
    out.table = std::move(table);
    ++out.finished;
    out.n = t->activeBranchNt();
    out.q = t->oversampleModeA();
    out.minimum = t->minimumDepth();
    out.last_progress = t->progress();
  });
  // The loop ends on the deletion and not on sigFinished. When RunRead returns the thread object
  // is gone, and the caller's FakeLane, a local variable in most tests, may go out of scope.
  QObject::connect(thread, &QObject::destroyed, &loop, [&] {
    out.deleted = true;
    loop.quit();
  });
  // A limit of two minutes for a run that hangs. In that case deleted stays false.
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  thread->startRun();
  loop.exec();
  QCoreApplication::processEvents();
  return out;
}

// Builds the value of register 0x978 from its two fields, n from bit 1 and q at bit 5. For n 3 and
// q 1 this is 6 | 32 = 0x26.
uint32_t RateWord(int n, int q) { return (static_cast<uint32_t>(n) << 1) | (static_cast<uint32_t>(q) << 5); }

// ---- rate check --------------------------------------------------------------------

TEST(JtagReadThread, RateCheckTable) {
  struct Case {
    int n, q, depth;
    const char* error;  // "" when the read passes
    // The expected minimum follows 1600 * 2^q / 2^n: n 3 with q 1 gives 1600 * 2 / 8 = 400, so a
    // depth of 399 is refused and 400 passes. Where the lane ratio cannot be read, the minimum
    // stays 0.
    int minimum;
  } cases[] = {
      {0, 0, 200, "depth error 1600", 1600}, {0, 0, 1600, "", 1600},       {0, 1, 1600, "depth error 3200", 3200},
      {1, 0, 800, "", 800},                  {2, 0, 399, "depth error 400", 400}, {3, 0, 200, "", 200},
      {3, 1, 399, "depth error 400", 400},   {3, 1, 400, "", 400},         {4, 1, 200, "", 200},
      // 2^6 lanes per row of 32: not readable at any depth.
      {4, 0, 5000, "bitfile error", 0},      {5, 0, 5000, "bitfile error", 0}, {7, 1, 5000, "bitfile error", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " q=" << c.q << " depth=" << c.depth);
    FakeLane lane;
    auto* t = new JtagReadThread("DC_offset", 0, c.depth, 0x2000000, QString());
    lane.Attach(t);
    lane.regs[0x978] = RateWord(c.n, c.q);
    const Outcome out = RunRead(t);
    EXPECT_EQ(out.finished, 1);
    EXPECT_TRUE(out.deleted);
    EXPECT_EQ(out.minimum, c.minimum);
    if (*c.error) {
      ASSERT_EQ(out.errors.size(), 1);
      EXPECT_EQ(out.errors[0].toStdString(), c.error);
      EXPECT_TRUE(out.table.empty());
      EXPECT_EQ(lane.captures, 0);
    } else {
      EXPECT_TRUE(out.errors.isEmpty());
      // Rows come in pairs, so the integer division drops an odd last one, and one more row at the
      // end carries n and q. A depth of 200 gives 201 rows.
      ASSERT_EQ(out.table.size(), static_cast<size_t>(c.depth / 2 * 2 + 1));
      EXPECT_EQ(out.table.back(), (std::vector<double>{double(c.n), double(c.q)}));
    }
  }
  // The helper functions are asked directly as well. For n 4 and q 0 the minimum is 100 by the
  // formula although the ratio cannot be read, so a caller has to ask both questions. The last two
  // lines show that values outside the range give 0.
  EXPECT_EQ(dl_gui::MinimumCaptureDepth(0, 0), 1600);
  EXPECT_EQ(dl_gui::MinimumCaptureDepth(4, 0), 100);
  EXPECT_FALSE(dl_gui::IsReadableLaneRatio(4, 0));
  EXPECT_TRUE(dl_gui::IsReadableLaneRatio(4, 1));
  EXPECT_EQ(dl_gui::EyeLaneRatio(0, 4), 0);
  EXPECT_EQ(dl_gui::MinimumCaptureDepth(9, 0), 0);
}

// ---- capture procedures -----------------------------------------------------------

TEST(JtagReadThread, AdcRowsDecodeTheCaptureWordsAndRestoreTheSetup) {
  FakeLane lane;
  auto* t = new JtagReadThread("ADC", 0, 201, 0x4000000, QString());
  lane.Attach(t);
  lane.regs[0x978] = RateWord(3, 0);
  lane.regs[0x138] = 0x1;           // bit 0 saved as 1
  lane.regs[0x09C] = 0x0;           // bit 13 saved as 0
  const Outcome out = RunRead(t);
  ASSERT_TRUE(out.errors.isEmpty());
  ASSERT_EQ(out.table.size(), 201u);  // 100 cycles of A and B, then {n, q}
  EXPECT_EQ(lane.captures, 100);
  for (int c : {0, 57, 99}) {
    const auto& a = out.table[2 * c];
    const auto& b = out.table[2 * c + 1];
    ASSERT_EQ(a.size(), 32u);
    ASSERT_EQ(b.size(), 32u);
    for (int v = 0; v < 32; ++v) {
      // Three values come from each capture word. Value 31 is field 31 % 3 = 1 of word 3 + 31 / 3
      // = 13; the second row of the pair takes the same places from word 17 on and ends in word
      // 27. Both rows belong to the same capture.
      EXPECT_EQ(a[v], CaptureValue(c, 3 + v / 3, v % 3)) << c << " " << v;
      EXPECT_EQ(b[v], CaptureValue(c, 17 + v / 3, v % 3)) << c << " " << v;
    }
  }
  EXPECT_EQ(out.table.back(), (std::vector<double>{3, 0}));
  // Saved bits back, capture controls off.
  EXPECT_EQ(lane.regs[0x138], 0x1u);
  EXPECT_EQ(lane.regs[0x09C], 0x0u);
  EXPECT_EQ(lane.regs[0x03C] & 0xF, 0u);
  EXPECT_EQ((lane.regs[0x044] >> 16) & 0x1F, 28u);
  EXPECT_EQ(lane.regs[0x044] & 3, 2u);
  EXPECT_EQ(out.progress.back(), 100);
  EXPECT_EQ(out.last_progress, 100);
  EXPECT_TRUE(std::is_sorted(out.progress.begin(), out.progress.end()));
}

TEST(JtagReadThread, NineBitFieldsAreTwosComplement) {
  // A lane whose capture buffer always holds one word.
  for (auto [word, first] : std::vector<std::pair<uint32_t, double>>{{0x1FF, -1}, {0x100, -256}, {0xFF, 255}}) {
    FakeLane lane;
    auto* t = new JtagReadThread("DC_offset", 0, 200, 0x2000000, QString());
    lane.regs[0x978] = RateWord(3, 0);
    // Replaces the answer of 0x048 with a fixed word and passes the other accesses to the fake
    // lane, so the start and done handling still work.
    t->setRegisterPort({[&](uint32_t a, uint32_t& v) {
                          if ((a & 0xFFF) == 0x048) {
                            v = word;
                            return true;
                          }
                          return lane.Read(a, v);
                        },
                        [&](uint32_t a, uint32_t v) { return lane.Write(a, v); }});
    // Attach is not used here, so the base is set by hand. It must equal the address given to the
    // constructor, or the lane would compute wrong offsets.
    lane.base = 0x2000000;
    const Outcome out = RunRead(t);
    ASSERT_EQ(out.table.size(), 201u);
    // The word fills just the first field: 0x1FF is 511 - 512 = -1, and 0x100 is 256 - 512 = -256.
    // The next two fields lie above bit 8 and must stay 0, which shows that the sign does not
    // spill over.
    EXPECT_EQ(out.table[0][0], first);
    EXPECT_EQ(out.table[0][1], 0);
    EXPECT_EQ(out.table[0][2], 0);
  }
}

TEST(JtagReadThread, FfeRowsPairTheSixteenTapSettings) {
  // One cycle yields 25 rows and the cycle count is rounded up: 200 / 25 is 8, while a depth of
  // 201 needs a ninth cycle and so gives 226 rows with the last one.
  for (auto [depth, cycles] : std::vector<std::pair<int, int>>{{200, 8}, {201, 9}}) {
    SCOPED_TRACE(depth);
    FakeLane lane;
    auto* t = new JtagReadThread("FFE", 0, depth, 0x2000000, QString());
    lane.Attach(t);
    lane.regs[0x978] = RateWord(3, 0);
    const Outcome out = RunRead(t);
    ASSERT_TRUE(out.errors.isEmpty());
    ASSERT_EQ(out.table.size(), static_cast<size_t>(25 * cycles + 1));
    EXPECT_EQ(lane.captures, 16 * cycles);
    for (size_t r = 0; r + 1 < out.table.size(); ++r) ASSERT_EQ(out.table[r].size(), 32u) << r;
    const int c = 5, k = 11;  // capture 16c + t holds tap t of cycle c
    for (int tap = 0; tap < 16; ++tap) {
      // Each tap setting has a capture of its own, and its two fields land side by side in the
      // row. Tap 3 of cycle 5 is capture 83, whose fields 3 and 19 fill columns 6 and 7.
      EXPECT_EQ(out.table[25 * c + k][2 * tap], CaptureValue(16 * c + tap, k, tap));
      EXPECT_EQ(out.table[25 * c + k][2 * tap + 1], CaptureValue(16 * c + tap, k, tap + 16));
    }
    EXPECT_EQ(lane.x3008_writes.front(), 0x3000Bu);
    EXPECT_EQ(lane.x3008_writes[15], 0x30F0Bu);
    // Only the low 15 bits cleared at the end.
    EXPECT_EQ(lane.regs[0x3008], 0x30000u);
    EXPECT_EQ(out.progress.back(), 100);
  }
}

// ---- DFE scan ---------------------------------------------------------------------

TEST(JtagReadThread, DfeScanOrderAndPhaseWalk) {
  FakeLane lane;
  // No rate word is preset, so 0x978 would read as 0, for which the capture modes ask for 1600
  // rows. The scan runs with 17 all the same, and the test later finds that number in 0x2CC.
  auto* t = new JtagReadThread("DFE", 0, 17, 0x1000, QString());
  lane.Attach(t);
  const Outcome out = RunRead(t);
  ASSERT_TRUE(out.errors.isEmpty());
  ASSERT_EQ(out.table.size(), 98304u);
  for (uint32_t p = 0; p < 4; ++p)
    for (int col : {0, 1, 47, 48, 95})
      for (uint32_t code : {0u, 128u, 255u}) {
        // Rows are ordered by pass, then column, then code. Pass 1, column 48, code 128 is row
        // 24576 + 12288 + 128 = 36992 and must hold pass 5, phase 0 and code 128.
        const size_t row = p * 96 * 256 + col * 256 + code;
        ASSERT_EQ(out.table[row].size(), 1u);
        EXPECT_EQ(out.table[row][0], DfeWord(p + 4, static_cast<uint32_t>(col - 48) & 0x7F, code))
            << p << " " << col << " " << code;
      }
  // Per pass: 0, -1 .. -48 (49 writes), 96 advances, 47 .. 0 (48 writes).
  ASSERT_EQ(lane.phase_writes.size(), 4u * (49 + 96 + 48));
  EXPECT_EQ(lane.phase_writes[0], 0x00u);
  EXPECT_EQ(lane.phase_writes[1], 0x7Fu);
  // The phase is written in seven bits, so -48 appears as 128 - 48 = 80 = 0x50. The walk goes down
  // to -48 first, advances once per column and so ends one past the last column, at 48, before it
  // steps back to 0 for the next pass.
  EXPECT_EQ(lane.phase_writes[48], 0x50u);
  EXPECT_EQ(lane.phase_writes[49], static_cast<uint32_t>(-47) & 0x7F);
  EXPECT_EQ(lane.phase_writes[49 + 95], 48u);
  EXPECT_EQ(lane.phase_writes[49 + 96], 47u);
  EXPECT_EQ(lane.phase_writes[49 + 96 + 47], 0u);
  EXPECT_EQ((lane.regs[0x2CC] >> 8) & 0x1F, 17u);
  EXPECT_EQ((lane.regs[0x230] >> 4) & 7, 1u);
  EXPECT_EQ(lane.regs[0x18C] & 3, 2u);  // enable off; bit 1 left from passes 6-7
  EXPECT_EQ(out.progress.front(), 0);
  EXPECT_EQ(out.progress.back(), 100);
  // One report per column: 4 passes of 96 columns.
  EXPECT_EQ(out.progress.size(), 384u);
}

TEST(JtagReadThread, DfeDoubleStepSpansTwiceAsWide) {
  FakeLane lane;
  auto* t = new JtagReadThread("DFE", 0, 10, 0, QString());
  lane.Attach(t);
  lane.regs[0x260] = 0x2;  // stepped, exponent 0: steps 2
  lane.regs[0x294] = 0x1;  // double step: m 2, span 192
  const Outcome out = RunRead(t);
  ASSERT_EQ(out.table.size(), 98304u);
  // Per pass: 0 .. -192 by 2 (97), 96 columns of 2 writes, 190 .. 0 by 2 (96).
  ASSERT_EQ(lane.phase_writes.size(), 4u * (97 + 192 + 96));
  // In seven bits -192 becomes 64, the same as +192. The single values are therefore known only
  // modulo 128, and the number of writes has to confirm the wider span.
  EXPECT_EQ(lane.phase_writes[96], static_cast<uint32_t>(-192) & 0x7F);
  // Column k starts at -190 + 4k: the two writes after column 0 are -190, -188.
  EXPECT_EQ(lane.phase_writes[97], static_cast<uint32_t>(-190) & 0x7F);
  EXPECT_EQ(lane.phase_writes[98], static_cast<uint32_t>(-188) & 0x7F);
  EXPECT_EQ(lane.phase_writes[99], static_cast<uint32_t>(-186) & 0x7F);
  EXPECT_EQ(lane.phase_writes[97 + 191], static_cast<uint32_t>(192) & 0x7F);
}

// ---- failures and stop -----------------------------------------------------------------

TEST(JtagReadThread, WaitsRunOutAndFailingAccessesAreJtagErrors) {
  struct Case {
    const char* mode;
    bool done_never, ready_never;
    long fail_at;
    // A lower bound on the accesses, which shows that a wait really used up its tries and did not
    // give up early. For an access that fails, the exact count is checked further down.
    long min_accesses;
  } cases[] = {
      {"ADC", true, false, -1, 10000},   // capture never done: 10 000 reads
      {"DFE", false, true, -1, 40000},   // measurement never ready: 40 000 reads
      {"FFE", false, false, 0, 1},       // the first access fails
      {"DFE", false, false, 7000, 7001},
      {"bogus", false, false, -1, 0},    // no procedure of that name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeLane lane;
    lane.done_never = c.done_never;
    lane.ready_never = c.ready_never;
    lane.fail_at = c.fail_at;
    // A depth of 400 lies above the minimum of 200 for n 3 and q 0, so a depth error cannot hide
    // the error under test.
    auto* t = new JtagReadThread(c.mode, 0, 400, 0x2000000, QString());
    lane.Attach(t);
    lane.regs[0x978] = RateWord(3, 0);
    const Outcome out = RunRead(t);
    EXPECT_EQ(out.finished, 1);
    ASSERT_EQ(out.errors, QStringList{"jtag error"});
    EXPECT_TRUE(out.table.empty());
    EXPECT_GE(lane.accesses, c.min_accesses);
    if (c.fail_at >= 0) {
      // Numbering starts at 0, so a failure at 7000 means 7001 accesses: the failing one must be
      // the last.
      EXPECT_EQ(lane.accesses, c.fail_at + 1);
    }
  }
}

TEST(JtagReadThread, StopEndsWithoutMessageOrFurtherAccess) {
  for (const char* mode : {"DFE", "ADC", "FFE"}) {
    SCOPED_TRACE(mode);
    FakeLane lane;
    // High enough to fall in the middle of the work of all three modes. Accesses 0 to 5000 make
    // the 5001 expected below.
    lane.stop_at = 5000;
    auto* t = new JtagReadThread(mode, 0, 1600, 0x2000000, QString());
    lane.Attach(t);
    lane.regs[0x978] = RateWord(3, 0);
    const Outcome out = RunRead(t);
    EXPECT_TRUE(lane.stopped);
    EXPECT_EQ(lane.after_stop, 0);
    EXPECT_EQ(lane.accesses, 5001);
    EXPECT_TRUE(out.errors.isEmpty());
    EXPECT_EQ(out.finished, 1);
    EXPECT_TRUE(out.table.empty());
    EXPECT_TRUE(out.deleted);
  }
}

TEST(JtagReadThread, CableHeldByAnotherThreadEndsTheReadUntouched) {
  App();
  RegisterMessageCatalogue();
  FakeLane lane;
  auto* t = new JtagReadThread("DFE", 0, 17, 0, QString());
  lane.Attach(t);
  CableHold hold;  // this (GUI) thread's command holds the cable
  ASSERT_TRUE(hold);
  const Outcome out = RunRead(t);
  EXPECT_EQ(out.errors, QStringList{"jtag error"});
  // The refusal has to come before the first register access, since the holder of the cable may be
  // in the middle of its own sequence.
  EXPECT_EQ(lane.accesses, 0);
  EXPECT_TRUE(out.table.empty());
}

// ---- played-back scripts wait for the read -------------------------------------------

struct PlaybackProbe {
  FakeLane lane;
  bool delivered = false;       // sigFinished reached the GUI thread
  int delivered_at_check = -1;  // what the next script line saw
  int count_during = -1;        // running jobs while the read ran
};
// The two Tcl commands below are registered without client data and reach the probe through this
// pointer. They use it unchecked, so it must be set before the script runs.
PlaybackProbe* g_probe = nullptr;

// Starts a read and returns to the script at once. The next script line could thus run long before
// the result exists, unless the command manager makes it wait. The handler runs on the GUI thread
// and accepts just a full table as delivered.
int StartReadCmd(void*, Tcl_Interp*, int, Tcl_Obj* const[]) {
  auto* t = new JtagReadThread("DFE", 0, 17, 0, QString());
  g_probe->lane.ready_after = 8;  // about half a second of scan
  g_probe->lane.Attach(t);
  QObject::connect(t, &JtagReadThread::sigFinished, QCoreApplication::instance(),
                   [](SampleTable table) { g_probe->delivered = table.size() == 98304; });
  t->startRun();
  // Taken directly after startRun: the job must already be counted when that call returns, or the
  // script could go on in the gap.
  g_probe->count_during = gui::GuiCmdManager::instance()->runningThreadCount();
  return TCL_OK;
}

int CheckReadCmd(void*, Tcl_Interp*, int, Tcl_Obj* const[]) {
  g_probe->delivered_at_check = g_probe->delivered ? 1 : 0;
  return TCL_OK;
}

TEST(JtagReadThread, PlaybackWaitsForTheReadAndItsResult) {
  App();
  PlaybackProbe probe;
  g_probe = &probe;
  gui::GuiCmdManager* m = gui::GuiCmdManager::instance();
  Tcl_CreateObjCommand(m->interp(), "start_read", StartReadCmd, nullptr, nullptr);
  Tcl_CreateObjCommand(m->interp(), "check_read", CheckReadCmd, nullptr, nullptr);
  QTemporaryDir dir;
  const QString script = dir.filePath("r.tcl");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("start_read\ncheck_read\n");
  }
  m->slotRunTclScript(script);
  EXPECT_EQ(probe.count_during, 1);
  EXPECT_EQ(probe.delivered_at_check, 1);
  EXPECT_EQ(m->runningThreadCount(), 0);
  // Runs the deletions still waiting from deleteLater. This must happen while the probe exists,
  // because the thread's register port points into the lane it holds.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  g_probe = nullptr;
}

// ---- debug-mode log -----------------------------------------------------------------

TEST(JtagReadThread, EyeLogUnderQsxTest) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ini = dir.filePath("guidebug.ini");
  const QString log = dir.filePath("eye_log.txt");
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    // The first round leaves a log behind. Without this removal the second round could not show
    // that no file is written with the mode off.
    QFile::remove(log);
    {
      QFile f(ini);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(on ? "[Other]\nQSX_TEST=1\n[Debugmodes]\nQSX_TEST=1\n" : "[Debugmodes]\nQSX_TEST=0\n");
    }
    gui::GuiDebugModes::reload(ini);
    ASSERT_EQ(gui::GuiDebugModes::isEnabled("QSX_TEST"), on);
    FakeLane lane;
    // The done flag is set on the first read, so polling adds few lines to the log.
    lane.done_after = 0;
    auto* t = new JtagReadThread("ADC", 0, 400, 0x2000000, log);
    lane.Attach(t);
    lane.regs[0x978] = RateWord(3, 0);
    lane.regs[0x048] = 0;
    const Outcome out = RunRead(t);
    ASSERT_EQ(out.table.size(), 401u);
    if (!on) {
      EXPECT_FALSE(QFile::exists(log));
      continue;
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines;
    while (!f.atEnd()) lines << QString::fromLatin1(f.readLine());
    // The first two lines are the rate check. RateWord(3, 0) is 6, so the three bits from bit 1
    // read as 3 and the bit at 5 as 0. The address is the full one, base plus offset.
    EXPECT_EQ(lines.value(0), "ReadBit , addr=0x2000978, value=0x00000003, width=3, lbit=1\n");
    EXPECT_EQ(lines.value(1), "ReadBit , addr=0x2000978, value=0x00000000, width=1, lbit=5\n");
    EXPECT_EQ(lines.value(2), "WriteBit, addr=0x200009c, value=0x00000001, width=1, lbit=1\n");
    // A depth of 400 makes 200 captures, and each reads 32 words, which is more than the words the
    // rows are built from. The total is 6400 lines.
    EXPECT_EQ(lines.filter(QRegExp("^ReadVal , addr=0x2000048, value=0x[0-9a-f]{8}\n$")).size(), 200 * 32);
    // One line per access the thread made (bit writes are one line).
    EXPECT_EQ(lines.size(), lines.filter(QRegExp("^(ReadBit |WriteBit|ReadVal |WriteVal), addr=0x")).size());
    EXPECT_GT(lines.size(), 200 * 66);
  }
  // The modes are global to the process. Loading a file that does not exist switches them off, so
  // later tests start without the log.
  gui::GuiDebugModes::reload(dir.filePath("none.ini"));
  EXPECT_FALSE(gui::GuiDebugModes::isEnabled("QSX_TEST"));
  EXPECT_FALSE(gui::GuiDebugModes::isEnabled(""));
}

TEST(GuiDebugModes, SectionAndValues) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("guidebug.ini");
  // The rows pin these rules: the section name ignores case but the key does not; keys before the
  // section header are ignored; a later header does not end the section; of repeated keys the last
  // one counts. An empty value, 2 and "1." mean on, while 0 with a trailing comma or semicolon
  // means off.
  struct Case {
    const char* text;
    bool enabled;
  } cases[] = {
      {"[Debugmodes]\nQSX_TEST=1\n", true},
      {"[Debugmodes]\r\n QSX_TEST = On \r\n", true},
      {"[Debugmodes]\nQSX_TEST=true\nOTHER=1\n", true},
      {"[Debugmodes]\nQSX_TEST = 1;\n", true},
      {"[DEBUGMODES]\nQSX_TEST=1\n", true},
      {"[debugmodes]\nQSX_TEST=1\n", true},
      {"[Debugmodes] switches of this build\nQSX_TEST=1\n", true},
      {"  [Debugmodes]\nQSX_TEST=1\n", true},
      {"[Debugmodes]\n[Other]\nQSX_TEST=1\n", true},
      {"[Debugmodes]\nQSX_TEST=2\n", true},
      {"[Debugmodes]\nQSX_TEST=1.\n", true},
      {"[Debugmodes]\nQSX_TEST=\n", true},
      {"[Debugmodes]\nQSX_TEST=0\n", false},
      {"[Debugmodes]\nQSX_TEST = 0,\n", false},
      {"[Debugmodes]\nQSX_TEST=0;\n", false},
      {"[Debugmodes]\nQSX_TEST=1=1\n", false},
      {"[Debugmodes]\nQSX_TEST 1\n", false},
      {"[Other]\nQSX_TEST=1\n[Debugmodes]\nOTHER=1\n", false},
      {"QSX_TEST=1\n[Debugmodes]\n", false},
      {"QSX_TEST=1\n", false},
      {"[Debug]\nQSX_TEST=1\n", false},
      {"[Debugmodes]\nqsx_test=1\n", false},
      {"[Debugmodes]\nQSX_TEST=1\nQSX_TEST=0\n", false},
      {"[Debugmodes]\nQSX_TEST=0\nQSX_TEST=1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.text);
    // Closing writes the buffered text to disk; reload opens the file by its path and would
    // otherwise find it empty.
    f.close();
    gui::GuiDebugModes::reload(ini);
    EXPECT_EQ(gui::GuiDebugModes::isEnabled("QSX_TEST"), c.enabled);
    EXPECT_EQ(gui::GuiDebugModes::filePath(), ini);
  }
  gui::GuiDebugModes::reload(dir.filePath("missing.ini"));
  EXPECT_FALSE(gui::GuiDebugModes::isEnabled("QSX_TEST"));
}

// ---- raw-data writers -------------------------------------------------------------

QStringList ReadLines(const QString& path) {
  QFile f(path);
  // A file that cannot be opened gives an empty list, which then fails the size check in the test.
  // Text mode turns line ends into plain newlines.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList lines;
  QTextStream in(&f);
  while (!in.atEnd()) lines << in.readLine();
  return lines;
}

TEST(RawDataWriters, Group0AndCounterFiles) {
  QTemporaryDir dir;
  // The folders ip/qsx do not exist in the fresh directory, so the writer has to create them.
  const QString g0 = dir.filePath("ip/qsx/nw3_raw_data.txt");
  SampleTable rows(400, std::vector<double>(32));
  for (int r = 0; r < 400; ++r)
    for (int c = 0; c < 32; ++c) rows[r][c] = CaptureValue(r, c, 0);
  ASSERT_TRUE(dl_gui::WriteGroup0RawData(g0, "KV7000_106", 3, 0, rows));
  QStringList lines = ReadLines(g0);
  ASSERT_EQ(lines.size(), 402);
  EXPECT_EQ(lines[0], "#device=KV7000_106");
  EXPECT_EQ(lines[1], "#active_branch_nt=3  oversample_mode_a=0");
  QString expect;
  for (int c = 0; c < 32; ++c) expect += QString::number(CaptureValue(0, c, 0)) + ' ';
  EXPECT_EQ(lines[2], expect);
  EXPECT_TRUE(lines[2].endsWith(' '));

  const QString g1 = dir.filePath("nw2p_raw_data.txt");
  SampleTable words(98304, std::vector<double>(1));
  // Spreads the values over the 20-bit range, so that a row written in the wrong place is noticed.
  // The three rows set by hand below test leading zeros, zero itself and the largest value,
  // 1048575.
  for (size_t i = 0; i < words.size(); ++i) words[i][0] = static_cast<double>((i * 2654435761u) & 0xFFFFF);
  words[5][0] = 31;
  words[6][0] = 0;
  words[7][0] = 1048575;
  ASSERT_TRUE(dl_gui::WriteCounterRawData(g1, "NW2P100", 17, words));
  lines = ReadLines(g1);
  ASSERT_EQ(lines.size(), 98306);
  EXPECT_EQ(lines[0], "#device=NW2P100");
  EXPECT_EQ(lines[1], "#len=17 lane=0");
  EXPECT_EQ(lines[7], "0x1f ");
  EXPECT_EQ(lines[8], "0x0 ");
  EXPECT_EQ(lines[9], "0xfffff ");
  // A sample of about a hundred rows is enough here. Data row i stands in line i + 2, after the
  // two header lines; mid(2) removes the 0x before the hex digits are read.
  for (size_t i = 0; i < words.size(); i += 977)
    EXPECT_EQ(lines[i + 2].trimmed().mid(2).toUInt(nullptr, 16), static_cast<uint32_t>(words[i][0]));

  // A folder that cannot be made: false, nothing left behind.
  const QString blocked = dir.filePath("file");
  // A plain file takes the place of the folder, so the path below it cannot be created.
  QFile(blocked).open(QIODevice::WriteOnly);
  EXPECT_FALSE(dl_gui::WriteCounterRawData(blocked + "/x.txt", "NW2P100", 17, words));
}

}  // namespace
