/*
 * Reads sample tables out of a lane's registers over the cable in a background job, and writes
 * such tables as raw-data text. work() chooses a capture read or the DFE scan from the mode name
 * and leaves the table, the success flag and the error text in members; deliver() then turns these
 * into signals, so it must follow work(). All register traffic goes through four lane-relative
 * helpers, which stop on an interruption request, use either a supplied port or the cable
 * services, and log what succeeded. Because they return false on a stop, the reads unwind without
 * further checks.
 */
#include "download/qsx/jtag_read_thread.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSaveFile>
#include <cmath>
#include <cstdio>

#include "commands/regaccess/phy_access.h"
#include "config/svf/svf_on_cable.h"
#include "gui/gui_debug_modes.h"
#include "ui/message.h"

namespace dl_gui {

namespace {

// Register offsets of one lane (added to the lane base).
constexpr uint32_t kRateReg = 0x978;
constexpr uint32_t kCaptureCtl0 = 0x09C;
constexpr uint32_t kCaptureCtl1 = 0x138;
constexpr uint32_t kCaptureSel = 0x03C;
constexpr uint32_t kCaptureStart = 0x040;
constexpr uint32_t kCaptureIndex = 0x044;
constexpr uint32_t kCaptureData = 0x048;
// Bit 0 is polled after each start until it reads 1.
constexpr uint32_t kCaptureDone = 0x9A4;
constexpr uint32_t kFfeTap = 0x3008;
constexpr uint32_t kDfeCtl = 0x18C;
constexpr uint32_t kDfeDepth = 0x2CC;
constexpr uint32_t kDfePass = 0x230;
constexpr uint32_t kDfeStep = 0x260;
constexpr uint32_t kDfeDouble = 0x294;
constexpr uint32_t kDfePhase = 0x2E0;
constexpr uint32_t kDfeVoltage = 0x240;
constexpr uint32_t kDfeStart = 0x2C8;

// These limits count register reads, not time, so the real wait depends on how fast one access is.
constexpr int kCaptureWaitReads = 10000;
constexpr int kDfeWaitReads = 40000;
// Both capture layouts come to this width: 11 words of 3 values less one, or 16 tap settings of 2
// values.
constexpr int kCaptureRowValues = 32;
constexpr int kDfeColumns = 96;
constexpr int kDfeTotalColumns = 4 * kDfeColumns;
// 4 passes * 96 columns * 256 voltage codes = 98304 counts, each stored as a row of its own.
constexpr size_t kDfeWords = 4u * kDfeColumns * 256u;

enum Mode { kModeFfe, kModeAdc, kModeDcOffset, kModeDfe, kModeNone };

// The match is exact and case-sensitive. Other text gives kModeNone, which work() treats as a
// failed read.
Mode ModeOf(const QString& text) {
  if (text == QLatin1String("FFE")) return kModeFfe;
  if (text == QLatin1String("ADC")) return kModeAdc;
  if (text == QLatin1String("DC_offset")) return kModeDcOffset;
  if (text == QLatin1String("DFE")) return kModeDfe;
  return kModeNone;
}

// A 9-bit two's-complement field at bit `low`.
double NineBits(uint32_t word, int low) {
  int v = static_cast<int>((word >> low) & 0x1FF);
  // Bit 8 is the sign: 0x0FF stays 255, 0x100 becomes -256 and 0x1FF becomes -1.
  if (v & 0x100) v -= 512;
  return v;
}

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
uint32_t FieldMask(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u); }

// Rounds up, so the first of 200 steps already shows 1, and an empty job counts as done.
int CeilPercent(double done, double total) {
  if (total <= 0) return 100;
  return static_cast<int>(std::ceil(done / total * 100.0));
}

// Writes `text` to `path` through a temporary file renamed when complete.
bool WriteWhole(const QString& path, const QByteArray& text) {
  // QSaveFile does not create folders, so the target's folder has to exist before the open.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(text) != text.size()) {
    // Without this the commit could replace a good older file with a partial one.
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace

// Qt must know a custom argument type by name before a queued signal can carry it. The static
// initialiser makes the registration happen once, however many jobs are built.
void RegisterSampleTableType() {
  static const int id = qRegisterMetaType<SampleTable>("std::vector<std::vector<double>>");
  (void)id;
}

// The ratio is 4 * 2^n, halved when q is 1: n = 3, q = 0 gives 32 and n = 0, q = 1 gives 2. A
// result of 0 marks an n or q out of range.
int EyeLaneRatio(int n, int q) {
  if (n < 0 || n > 4 || q < 0 || q > 1) return 0;
  return (1 << (n + 2)) / (q + 1);
}

bool IsReadableLaneRatio(int n, int q) {
  const int ratio = EyeLaneRatio(n, q);
  return ratio >= 1 && ratio <= kCaptureRowValues;
}

// Scales the depth so that rows times ratio reaches 6400: ratio 32 needs 200 rows, ratio 2 needs
// 3200. The 0 for an invalid pair does not mean that any depth will do; CheckRateAndDepth rejects
// such pairs first.
int MinimumCaptureDepth(int n, int q) {
  const int ratio = EyeLaneRatio(n, q);
  return ratio > 0 ? 6400 / ratio : 0;
}

// ---- the thread ----------------------------------------------------------

JtagReadThread::JtagReadThread(const QString& mode, int cable, int depth, int lane_base, const QString& log_path,
                               QObject* parent)
    : gui::CableJob(Life::DeletesItself, parent),
      mode_(mode),
      cable_(cable),
      depth_(depth),
      lane_base_(lane_base),
      log_path_(log_path) {
  RegisterSampleTableType();
}

// The run works on this object's members, so it has to end before they are destroyed. The wait is
// short because the register helpers notice the request at their next call.
JtagReadThread::~JtagReadThread() {
  requestInterruption();
  waitForRun();
}

// Returns without waiting; the read ends at its next register access.
void JtagReadThread::stop() {
  requestInterruption();
  quit();
}

// Set this before the run starts, as the run reads port_ without a lock. Supply both functions:
// ReadBit and WriteBit choose the port path by looking at its read function alone.
void JtagReadThread::setRegisterPort(const PhyRegisterPort& port) { port_ = port; }

void JtagReadThread::Progress(int percent) {
  // Relaxed order is enough because the number stands alone and no other data is published through
  // it.
  progress_.store(percent, std::memory_order_relaxed);
  emit sigProgress(percent);
}

// The cable is this read's for its whole run; the services take the hold
// again on this thread.  It is given back before the result goes out, so
// the window's own accesses after the read find it free.
void JtagReadThread::work(bool held) {
  // Decided once per run, so switching the debug mode during a read has no effect on its log.
  log_enabled_ = gui::GuiDebugModes::isEnabled(QStringLiteral("QSX_TEST")) && !log_path_.isEmpty();
  log_path_bytes_ = QFile::encodeName(log_path_);
  ok_ = false;
  if (!held) {
    ReportMessage(MSG_PRG, 8000, "Cable is occupid by other process.");
  } else {
    switch (ModeOf(mode_)) {
      case kModeFfe: ok_ = ReadFfe(result_, error_); break;
      case kModeAdc: ok_ = ReadAdc(result_, error_, true); break;
      case kModeDcOffset: ok_ = ReadAdc(result_, error_, false); break;
      case kModeDfe: ok_ = ReadDfe(result_); break;
      case kModeNone: ok_ = false; break;
    }
    // With a supplied port the accesses did not go through the cable services, so there is no link
    // of theirs to close.
    if (!port_.read) CloseKeptCableLink();
  }
  if (log_file_) {
    std::fclose(log_file_);
    log_file_ = nullptr;
  }
  if (ok_) return;
  // A stopped read ends without an error; what it read is dropped.
  if (error_.isEmpty() && !isInterruptionRequested()) error_ = QStringLiteral("jtag error");
  // Reached by failed and stopped reads alike, so deliver() sends an empty table and not a partial
  // one.
  result_.clear();
}

// sigFinished goes out whatever the outcome, so a listener can end its waiting on it. On failure
// the error signal comes first.
void JtagReadThread::deliver() {
  SampleTable table = std::move(result_);
  if (!ok_ && !error_.isEmpty()) emit sigError(error_);
  emit sigFinished(std::move(table));
}

// ---- register primitives ---------------------------------------------------

bool JtagReadThread::ReadWord(uint32_t address, uint32_t& value) {
  // Counted before the access, so failed attempts are included.
  accesses_.fetch_add(1, std::memory_order_relaxed);
  if (port_.read) return port_.read(address, value);
  return ReadPhyConfigValue(address, value, cable_);
}

bool JtagReadThread::WriteWord(uint32_t address, uint32_t value) {
  accesses_.fetch_add(1, std::memory_order_relaxed);
  if (port_.write) return port_.write(address, value);
  return WritePhyConfigValue(address, value, cable_);
}

void JtagReadThread::Log(const char* kind, uint32_t address, uint32_t value, int width, int lbit) {
  if (!log_enabled_) return;
  char line[128];
  int n = 0;
  // A negative width marks a whole-word access, which has no field position to print.
  if (width < 0)
    n = std::snprintf(line, sizeof line, "%s, addr=0x%04x, value=0x%08x\n", kind, address, value);
  else
    n = std::snprintf(line, sizeof line, "%s, addr=0x%04x, value=0x%08x, width=%d, lbit=%d\n", kind, address, value,
                      width, lbit);
  // Appended, never truncated; each line reaches the file at once.  The
  // file stays open for the read (reopening it for every line would cost
  // a twentieth of a register access); one that cannot be opened is
  // skipped, and tried again at the next line.
  if (!log_file_) log_file_ = std::fopen(log_path_bytes_.constData(), "ab");
  if (!log_file_) return;
  std::fwrite(line, 1, static_cast<size_t>(n), log_file_);
  std::fflush(log_file_);
}

// Returns `width` bits starting at bit `lbit`. With a port the whole word is read and cut here;
// width 3 at bit 1 is (word >> 1) & 7. The output is left alone on failure, so callers keep their
// initial value.
bool JtagReadThread::ReadBit(uint32_t offset, uint32_t& value, uint32_t width, uint32_t lbit) {
  if (isInterruptionRequested()) return false;
  const uint32_t address = offset + static_cast<uint32_t>(lane_base_);
  uint32_t field = 0;
  if (port_.read) {
    // A field reaching past bit 31 is refused, which also keeps the shift below 32.
    if (width == 0 || lbit + width > 32) return false;
    uint32_t word = 0;
    if (!ReadWord(address, word)) return false;
    field = (word >> lbit) & FieldMask(width);
  } else {
    accesses_.fetch_add(1, std::memory_order_relaxed);
    if (!ReadPhyConfigBits(address, field, width, lbit, cable_)) return false;
  }
  value = field;
  Log("ReadBit ", address, value, static_cast<int>(width), static_cast<int>(lbit));
  return true;
}

bool JtagReadThread::ReadVal(uint32_t offset, uint32_t& value) {
  if (isInterruptionRequested()) return false;
  const uint32_t address = offset + static_cast<uint32_t>(lane_base_);
  uint32_t word = 0;
  if (!ReadWord(address, word)) return false;
  value = word;
  Log("ReadVal ", address, value, -1, -1);
  return true;
}

// Changes one field and keeps the other bits by reading the word first. Writing 5 with width 13 at
// bit 2 uses mask 0x7FFC and sets 0x14. The read and the write are separate accesses, so another
// writer of the same register must not come between them.
bool JtagReadThread::WriteBit(uint32_t offset, uint32_t value, uint32_t width, uint32_t lbit) {
  if (isInterruptionRequested()) return false;
  const uint32_t address = offset + static_cast<uint32_t>(lane_base_);
  if (port_.read) {
    if (width == 0 || lbit + width > 32) return false;
    uint32_t word = 0;
    if (!ReadWord(address, word)) return false;
    const uint32_t mask = FieldMask(width) << lbit;
    // The second mask cuts a value too wide for its field, which would otherwise spill into the
    // neighbouring bits.
    word = (word & ~mask) | ((value << lbit) & mask);
    if (!WriteWord(address, word)) return false;
  } else {
    // Counted as two, like the read and the write of the port path.
    accesses_.fetch_add(2, std::memory_order_relaxed);
    if (!WritePhyConfigBits(address, value & FieldMask(width), width, lbit, cable_)) return false;
  }
  Log("WriteBit", address, value, static_cast<int>(width), static_cast<int>(lbit));
  return true;
}

// Replaces all 32 bits, so the caller has to supply the bits it wants kept.
bool JtagReadThread::WriteVal(uint32_t offset, uint32_t value) {
  if (isInterruptionRequested()) return false;
  const uint32_t address = offset + static_cast<uint32_t>(lane_base_);
  if (!WriteWord(address, value)) return false;
  Log("WriteVal", address, value, -1, -1);
  return true;
}

// ---- capture procedures (KV7000) ---------------------------------------------

bool JtagReadThread::CheckRateAndDepth(QString& error) {
  uint32_t n = 0, q = 0;
  if (!ReadBit(kRateReg, n, 3, 1)) return false;
  active_branch_nt_ = static_cast<int>(n);
  // The three-bit field can hold 5 to 7, for which there is no ratio.
  if (n >= 5) {
    error = QStringLiteral("bitfile error");
    return false;
  }
  if (!ReadBit(kRateReg, q, 1, 5)) return false;
  oversample_mode_a_ = static_cast<int>(q);
  // A capture row holds 32 values: more lanes per row than that (n = 4
  // with q = 0) cannot be analysed, whatever the depth.
  if (!IsReadableLaneRatio(static_cast<int>(n), static_cast<int>(q))) {
    error = QStringLiteral("bitfile error");
    return false;
  }
  const int minimum = MinimumCaptureDepth(static_cast<int>(n), static_cast<int>(q));
  minimum_depth_ = minimum;
  if (depth_ < minimum) {
    // The text carries the smallest depth that would pass, for example 200 when the ratio is 32.
    error = QStringLiteral("depth error %1").arg(minimum);
    return false;
  }
  return true;
}

// Running out of polls, a failed access and a stop all come back as false; the callers give up in
// each case.
bool JtagReadThread::WaitCaptureDone() {
  for (int i = 0; i < kCaptureWaitReads; ++i) {
    uint32_t done = 0;
    if (!ReadBit(kCaptureDone, done, 1, 0)) return false;
    if (done == 1) return true;
  }
  return false;
}

bool JtagReadThread::RestoreCaptureSettings() {
  return WriteBit(kCaptureCtl0, 0, 1, 1) && WriteBit(kCaptureCtl1, 0, 1, 8) && WriteBit(kCaptureSel, 0, 4, 0);
}

// mode_index: kModeAdc, kModeDcOffset or kModeFfe.  "ADC" saves 0x138 bit 0
// and 0x09C bit 13 into saved[0], saved[1].
bool JtagReadThread::CaptureSetup(int mode_index, uint32_t saved[2]) {
  const bool adc = mode_index == kModeAdc;
  const bool ffe = mode_index == kModeFfe;
  if (!WriteBit(kCaptureCtl0, 1, 1, 1)) return false;
  if (!WriteBit(kCaptureCtl1, 1, 1, 8)) return false;
  if (!WriteBit(kCaptureSel, adc ? 3 : 1, 4, 0)) return false;
  if (adc) {
    // Both bits are read before they are overwritten below, so that ReadAdc can put them back
    // after the last cycle.
    if (!ReadBit(kCaptureCtl1, saved[0], 1, 0)) return false;
    if (!ReadBit(kCaptureCtl0, saved[1], 1, 13)) return false;
    if (!WriteBit(kCaptureCtl1, 1, 1, 0)) return false;
    if (!WriteBit(kCaptureCtl0, 1, 1, 13)) return false;
  }
  // Each capture begins by setting this bit, so it has to be low before the first one.
  if (!WriteBit(kCaptureStart, 0, 1, 0)) return false;
  // The fields at bits 0 and 16 are set once here. The read loops move just the 13-bit word index
  // at bit 2 of the same register, which leaves these two as they are.
  if (!WriteBit(kCaptureIndex, ffe ? 1 : 28, 5, 16)) return false;
  return WriteBit(kCaptureIndex, adc ? 2 : (ffe ? 1 : 0), 2, 0);
}

// Each cycle captures 32 words and makes two rows of them, so depth 200 takes 100 cycles and an
// odd depth loses its last row. The table ends with an extra row holding n and q, which a reader
// must split off from the samples.
bool JtagReadThread::ReadAdc(SampleTable& result, QString& error, bool adc) {
  if (!CheckRateAndDepth(error)) return false;
  uint32_t saved[2] = {0, 0};
  if (!CaptureSetup(adc ? kModeAdc : kModeDcOffset, saved)) return false;
  const int cycles = depth_ / 2;
  result.reserve(static_cast<size_t>(2 * cycles + 1));
  for (int i = 0; i < cycles; ++i) {
    if (!WriteBit(kCaptureStart, 1, 1, 0)) return false;
    if (!WaitCaptureDone()) return false;
    std::vector<double> a, b;
    a.reserve(33);
    b.reserve(33);
    for (uint32_t j = 0; j < 32; ++j) {
      if (isInterruptionRequested()) return false;
      uint32_t word = 0;
      if (!WriteBit(kCaptureIndex, j, 13, 2)) return false;
      if (!ReadVal(kCaptureData, word)) return false;
      // Words 3 to 13 form the first row and 17 to 27 the second; the others are read but not
      // kept.
      std::vector<double>* row = (j >= 3 && j <= 13) ? &a : (j >= 17 && j <= 27) ? &b : nullptr;
      if (!row) continue;
      row->push_back(NineBits(word, 0));
      row->push_back(NineBits(word, 9));
      row->push_back(NineBits(word, 18));
    }
    // Eleven words of three values make 33, one more than a row holds, so the last is dropped.
    a.pop_back();
    b.pop_back();
    result.push_back(std::move(a));
    result.push_back(std::move(b));
    // Lowered again so that the next cycle's write of 1 is a fresh start.
    if (!WriteBit(kCaptureStart, 0, 1, 0)) return false;
    Progress(CeilPercent(i + 1, cycles));
  }
  // The DC_offset setup does not touch these two bits, so it has nothing saved to put back.
  if (adc && !(WriteBit(kCaptureCtl1, saved[0], 1, 0) && WriteBit(kCaptureCtl0, saved[1], 1, 13))) return false;
  if (!RestoreCaptureSettings()) return false;
  result.push_back({static_cast<double>(active_branch_nt_.load()), static_cast<double>(oversample_mode_a_.load())});
  return true;
}

// Builds 25 rows per cycle sideways: each of the 16 tap settings adds two values to each row,
// which gives 32. The depth is rounded up to whole cycles, so 210 takes 9 cycles and returns 225
// rows, followed by the row with n and q.
bool JtagReadThread::ReadFfe(SampleTable& result, QString& error) {
  if (!CheckRateAndDepth(error)) return false;
  uint32_t saved[2] = {0, 0};
  if (!CaptureSetup(kModeFfe, saved)) return false;
  const int cycles = static_cast<int>(std::ceil(depth_ / 25.0));
  result.reserve(static_cast<size_t>(25 * cycles + 1));
  for (int i = 0; i < cycles; ++i) {
    for (uint32_t t = 0; t < 16; ++t) {
      // The tap number goes into bits 8 to 11 of a fixed pattern: t = 5 writes 0x3050B.
      if (!WriteBit(kFfeTap, 0x3000Bu | (t << 8), 18, 0)) return false;
      if (!WriteBit(kCaptureStart, 1, 1, 0)) return false;
      if (!WaitCaptureDone()) return false;
      for (uint32_t k = 0; k < 25; ++k) {
        if (isInterruptionRequested()) return false;
        uint32_t word = 0;
        if (!WriteBit(kCaptureIndex, k, 13, 2)) return false;
        if (!ReadVal(kCaptureData, word)) return false;
        // In cycle 2, word 3 belongs to row 53. The row does not exist yet while t is 0, so the
        // first setting creates it and the later ones extend it.
        const size_t row = 25u * static_cast<size_t>(i) + k;
        if (row < result.size()) {
          result[row].push_back(NineBits(word, 0));
          result[row].push_back(NineBits(word, 16));
        } else {
          std::vector<double> values;
          values.reserve(kCaptureRowValues);
          values.push_back(NineBits(word, 0));
          values.push_back(NineBits(word, 16));
          result.push_back(std::move(values));
        }
      }
      if (!WriteBit(kCaptureStart, 0, 1, 0)) return false;
      // Counted in tap settings: with 8 cycles there are 128, so the first one reports 1 percent.
      Progress(CeilPercent(16.0 * i + t + 1, 16.0 * cycles));
    }
  }
  // Only the low 15 bits: bits 16 and 17 keep the last tap setting's 1s.
  if (!WriteBit(kFfeTap, 0, 15, 0)) return false;
  if (!RestoreCaptureSettings()) return false;
  result.push_back({static_cast<double>(active_branch_nt_.load()), static_cast<double>(oversample_mode_a_.load())});
  return true;
}

// ---- DFE scan (NW2P100, KV9100, NW2P55) --------------------------------------

bool JtagReadThread::ReadDfe(SampleTable& result) {
  result.reserve(kDfeWords);
  if (!WriteBit(kDfeCtl, 1, 1, 0)) return false;
  // Here the depth is a setting for a five-bit field, not a number of rows, so just its low five
  // bits (0 to 31) take effect.
  if (!WriteBit(kDfeDepth, static_cast<uint32_t>(depth_), 5, 8)) return false;
  for (int pass = 4; pass <= 7; ++pass) {
    // Each pass starts at its own multiple of 96, which keeps the progress in line with the four
    // passes.
    int column = kDfeColumns * (pass - 4);
    if (!ReadDfePass(pass, column, result)) return false;
  }
  return WriteBit(kDfePass, 1, 3, 4) && WriteBit(kDfeCtl, 0, 1, 0);
}

// Scans one pass of 96 columns. `steps` is the number of phase moves per column (1, or 2 to 16
// from the exponent) and `m` the size of one move. The phase is taken to the left edge, across and
// back to 0 in moves of `m`, without jumps.
bool JtagReadThread::ReadDfePass(int pass, int& column, SampleTable& result) {
  uint32_t stepped = 0, exponent = 0, twice = 0;
  if (!ReadBit(kDfeStep, stepped, 1, 1)) return false;
  int steps = 1;
  if (stepped == 1) {
    if (!ReadBit(kDfeStep, exponent, 2, 4)) return false;
    steps = 1 << (exponent + 1);
  }
  if (!ReadBit(kDfeDouble, twice, 1, 0)) return false;
  const int m = twice == 1 ? 2 : 1;
  // Half the scan width. It grows with both settings, so the loop below gives 96 columns in each
  // case: with steps 1 and m 1, `o` runs from -47 to 48.
  const int span = steps * (twice == 1 ? 96 : 48);
  if (!WriteBit(kDfeCtl, pass >= 6 ? 1 : 0, 1, 1)) return false;
  if (!WriteBit(kDfePass, static_cast<uint32_t>(pass), 3, 4)) return false;
  // To the left edge, one step at a time.
  for (int x = 0; x >= -span; x -= m)
    if (!WriteBit(kDfePhase, static_cast<uint32_t>(x) & 0x7F, 7, 0)) return false;
  // `o` is the first phase to move to after the column is measured, not the phase of the column
  // itself. The first column is therefore taken at -span, where the moves above ended.
  for (int o = m - span; o <= span; o += steps * m) {
    uint32_t voltage = 0, start = 0;
    // Both words are read once per column so that the writes below can keep the bits they do not
    // mean to change.
    if (!ReadVal(kDfeVoltage, voltage)) return false;
    if (!ReadVal(kDfeStart, start)) return false;
    for (uint32_t code = 0; code < 256; ++code) {
      // Just the low eight bits carry the voltage code.
      if (!WriteVal(kDfeVoltage, (voltage & ~0xFFu) | code)) return false;
      // Bit 16 is raised for each code and lowered again once its count is in, so the next code
      // gets a new start.
      if (!WriteVal(kDfeStart, start | 0x10000u)) return false;
      if (!WaitDfeCount(result)) return false;
      if (!WriteVal(kDfeStart, start & ~0x10000u)) return false;
    }
    // Reported before the increment, so the first column shows 0 percent and the last, 383 of 384,
    // rounds up to 100.
    Progress(CeilPercent(column, kDfeTotalColumns));
    ++column;
    if (!WriteBit(kDfeVoltage, 0, 8, 0)) return false;
    // Moves on by one column in single steps. Negative phases wrap into the seven-bit field: after
    // the column at -48 the write is -47, which is 0x51.
    for (int k = 0; k < steps; ++k)
      if (!WriteBit(kDfePhase, static_cast<uint32_t>(o + k * m) & 0x7F, 7, 0)) return false;
  }
  // Back to the centre.
  for (int x = span - m; x >= 0; x -= m)
    if (!WriteBit(kDfePhase, static_cast<uint32_t>(x) & 0x7F, 7, 0)) return false;
  return true;
}

// Polls until bit 2 is set, then takes the 20-bit count from bit 8 of the same word, so count and
// flag belong together: 0x12304 gives 0x123. Exactly one row is added on success and none on
// failure, which keeps the table's order intact.
bool JtagReadThread::WaitDfeCount(SampleTable& result) {
  for (int i = 0; i < kDfeWaitReads; ++i) {
    if (isInterruptionRequested()) return false;
    uint32_t word = 0;
    if (!ReadVal(kDfeCtl, word)) return false;
    if (word & 0x4u) {
      result.push_back({static_cast<double>((word >> 8) & 0xFFFFFu)});
      return true;
    }
  }
  return false;
}

// ---- raw-data files ---------------------------------------------------------------

bool WriteGroup0RawData(const QString& path, const QString& device, int n, int q, const SampleTable& rows) {
  QByteArray text;
  // Five characters per value fit the longest nine-bit number with its space, "-256 ".
  text.reserve(static_cast<int>(rows.size()) * kCaptureRowValues * 5 + 128);
  text += "#device=" + device.toUtf8() + '\n';
  text += "#active_branch_nt=" + QByteArray::number(static_cast<unsigned>(n)) +
          "  oversample_mode_a=" + QByteArray::number(static_cast<unsigned>(q)) + '\n';
  char buf[32];
  for (const auto& row : rows) {
    for (double v : row) {
      const int len = std::snprintf(buf, sizeof buf, "%g ", v);
      text.append(buf, len);
    }
    text += '\n';
  }
  return WriteWhole(path, text);
}

// Writes counts as hexadecimal, one table row per line, after a header with the device and the
// depth.
bool WriteCounterRawData(const QString& path, const QString& device, int depth, const SampleTable& rows) {
  QByteArray text;
  // The longest 20-bit count, "0xfffff ", and the line end make nine characters.
  text.reserve(static_cast<int>(rows.size()) * 9 + 128);
  text += "#device=" + device.toUtf8() + '\n';
  text += "#len=" + QByteArray::number(depth) + " lane=0\n";
  char buf[32];
  for (const auto& row : rows) {
    for (double v : row) {
      // The table holds doubles, so each is turned into an integer before printing; 291 becomes
      // 0x123, and a fraction would be cut off.
      const long long value = static_cast<long long>(v);
      const int len = std::snprintf(buf, sizeof buf, "0x%llx ", static_cast<unsigned long long>(value));
      text.append(buf, len);
    }
    text += '\n';
  }
  return WriteWhole(path, text);
}

}  // namespace dl_gui
