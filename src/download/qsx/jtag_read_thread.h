// The eye-scan read thread of the margin-analysis window: one object reads
// one lane's eye scan over JTAG through the transceiver register services
// (commands/regaccess/phy_access.h) and hands the whole sample table back
// in one signal; plus the writers of the raw-data files that a debug-mode
// ("QSX_TEST") read leaves beside the program.
//
// Use (GUI thread):
//
//   RegisterSampleTableType();              // once, before the first connect
//   QPointer<JtagReadThread> t = new JtagReadThread(mode, cable, depth, lane_base, log_path);
//   connect(t, &JtagReadThread::sigProgress, ...);   // sigError, sigFinished
//   t->startRun();                          // counted, started, self-deleting
//   ...
//   t->stop();                              // Stop button: no message, no further access
//
// Modes (the Data Source texts): "ADC", "DC_offset", "FFE" (KV7000, lane
// base (k+1) << 25) and "DFE" (NW2P100, KV9100, NW2P55, lane base k << 12).
// depth: the Depth spin box (200-5000) for the first three, the BER list's
// read depth (10, 14, 17, 20, 24, 27) for "DFE".
//
// run() ends with exactly one sigFinished, preceded on failure by at most one
// sigError carrying "bitfile error", "depth error <minimum>" or "jtag error";
// a stopped read ends with sigFinished(empty) alone.  Group-0 tables end
// with the row {active_branch_nt, oversample_mode_a}; "DFE" tables hold
// 98 304 rows of one 20-bit word (voltage code fastest, then phase column,
// then pass 4..7).
//
// Life: a cable job (gui/cable_job.h) that deletes itself.  startRun()
// counts the run among the automation's running jobs (a played-back script
// waits for it; the count ends as the result reaches the GUI thread, where
// sigError and sigFinished are emitted) and starts it; the object goes by
// deleteLater when the thread has finished; hold the pointer in a QPointer.
// The run takes the cable hold (config/svf/cable_hold.h) for its whole
// length; a cable held by another thread ends it at once with "jtag error".
//
// Rate check: n = active_branch_nt (0x978 [3:1]), q = oversample_mode_a
// (0x978 bit 5), ratio = 2^(n+2) / (q+1) lanes per row, minimum depth =
// 6400 / ratio.  n >= 5, and a ratio above the 32 values of a capture row
// (n = 4 with q = 0), are "bitfile error".
//
// eye_log.txt: with "QSX_TEST" enabled (gui/gui_debug_modes.h) every
// successful access appends one line to the log path, e.g.
//   "ReadBit , addr=0x2000978, value=0x00000003, width=3, lbit=1"
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "gui/cable_job.h"

namespace dl_gui {

using SampleTable = std::vector<std::vector<double>>;

// Registers SampleTable with Qt's meta-types under the name
// "std::vector<std::vector<double>>" (idempotent; any thread).
void RegisterSampleTableType();

// Lanes per capture row: 2^(n+2) / (q+1) for n 0-4 and q 0-1; 0 for
// values outside these ranges.
int EyeLaneRatio(int active_branch_nt, int oversample_mode_a);
// True when the capture rows (32 values) can hold the ratio (1..32).
bool IsReadableLaneRatio(int active_branch_nt, int oversample_mode_a);
// 6400 / ratio; 0 when the ratio is 0.
int MinimumCaptureDepth(int active_branch_nt, int oversample_mode_a);

// The PHY register path of a read: by default the transceiver services
// (ReadPhyConfigValue / WritePhyConfigValue and their bit forms) on the
// read's cable.  Tests may put their own register file in its place.
struct PhyRegisterPort {
  std::function<bool(uint32_t address, uint32_t& value)> read;
  std::function<bool(uint32_t address, uint32_t value)> write;
};

class JtagReadThread : public gui::CableJob {
  Q_OBJECT
 public:
  JtagReadThread(const QString& mode, int cable, int depth, int lane_base, const QString& log_path,
                 QObject* parent = nullptr);
  ~JtagReadThread() override;

  // startRun() (the cable job's) counts the run among the automation's
  // running jobs and starts it (inherited priority).  Once per object.
  // requestInterruption() and quit(): the next register access is not made.
  void stop();

  // Replaces the register path (before startRun; tests).  Bit accesses are
  // read-modify-write over the port's whole-word read and write.
  void setRegisterPort(const PhyRegisterPort& port);

  // What the read was started with.
  const QString& mode() const { return mode_; }
  int cable() const { return cable_; }
  int depth() const { return depth_; }
  int laneBase() const { return lane_base_; }
  const QString& logPath() const { return log_path_; }

  // Percent 0-100 of the running read (any thread).
  int progress() const { return progress_.load(std::memory_order_relaxed); }
  // The rate check's values once it has read them (-1 before); the
  // minimum depth they require (0 before, and for an unreadable ratio).
  int activeBranchNt() const { return active_branch_nt_.load(); }
  int oversampleModeA() const { return oversample_mode_a_.load(); }
  int minimumDepth() const { return minimum_depth_.load(); }
  // The PHY accesses this read made (reads + writes, any thread).
  uint64_t accessCount() const { return accesses_.load(std::memory_order_relaxed); }

  // The register primitives (offset + lane base on the read's cable); false
  // without any access once stop() has been asked.  Public for tests.
  bool ReadBit(uint32_t offset, uint32_t& value, uint32_t width, uint32_t lbit);
  bool ReadVal(uint32_t offset, uint32_t& value);
  bool WriteBit(uint32_t offset, uint32_t value, uint32_t width, uint32_t lbit);
  bool WriteVal(uint32_t offset, uint32_t value);

 signals:
  void sigProgress(int percent);
  void sigError(QString text);
  void sigFinished(std::vector<std::vector<double> > table);

 protected:
  void work(bool held) override;
  void deliver() override;

 private:
  bool CheckRateAndDepth(QString& error);
  bool WaitCaptureDone();
  bool RestoreCaptureSettings();
  bool CaptureSetup(int mode_index, uint32_t saved[2]);
  bool ReadAdc(SampleTable& result, QString& error, bool adc);
  bool ReadFfe(SampleTable& result, QString& error);
  bool ReadDfe(SampleTable& result);
  bool ReadDfePass(int pass, int& column, SampleTable& result);
  bool WaitDfeCount(SampleTable& result);
  bool ReadWord(uint32_t address, uint32_t& value);
  bool WriteWord(uint32_t address, uint32_t value);
  void Log(const char* kind, uint32_t address, uint32_t value, int width, int lbit);
  void Progress(int percent);

  QString mode_;
  int cable_;
  int depth_;
  int lane_base_;
  QString log_path_;
  QByteArray log_path_bytes_;
  std::FILE* log_file_ = nullptr;  // the worker's, during run()
  bool log_enabled_ = false;
  PhyRegisterPort port_;
  // The read's outcome, from work() to deliver().
  bool ok_ = false;
  SampleTable result_;
  QString error_;
  std::atomic<int> progress_{0};
  std::atomic<int> active_branch_nt_{-1};
  std::atomic<int> oversample_mode_a_{-1};
  std::atomic<int> minimum_depth_{0};
  std::atomic<uint64_t> accesses_{0};
};

// ---- raw-data files (written under "QSX_TEST"; temporary name, renamed
// when complete; false when the file cannot be written) ----

// Group 0 ("nw3_raw_data.txt"): "#device=<device>",
// "#active_branch_nt=<n>  oversample_mode_a=<q>", then one line per row,
// each value (as an integer from -256 to 255 prints) followed by a blank.
// `rows` are the data rows only (the table without its last row).
bool WriteGroup0RawData(const QString& path, const QString& device, int active_branch_nt, int oversample_mode_a,
                        const SampleTable& rows);
// Groups 1-3 ("nw2p_raw_data.txt"): "#device=<device>", "#len=<depth> lane=0",
// then one line per row: "0x<hex, no leading zeros> " per value.  `depth`:
// the depth the read was started with (JtagReadThread::depth).
bool WriteCounterRawData(const QString& path, const QString& device, int depth, const SampleTable& rows);

}  // namespace dl_gui
