// The settings a command leaves for the plays of the lines it evaluates:
// download keeps its compare-error reports, a flash verify its compare-only
// plays and a flash road in a chain its padding here while its nested
// "program" lines run.  Each play takes them into its request when the
// request is made (PlayOptions, player.h); the player reads only its
// request.  The one owner of these values; everyone else uses the
// accessors below.
//
//   CompareOnlyPlays compare_only;     // the plays in this scope keep no rows
//   PlayOptions o;                     // o.keep_rows == false here
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "config/svf/chain_info.h"
#include "config/svf/chain_pad.h"
#include "config/svf/player.h"

class PlaySettings {
 public:
  static PlaySettings& Process();

  // Every compare error also reported as a message (on at start).
  bool ReportEachError() const { return report_errors_.load(); }
  void SetReportEachError(bool on) { report_errors_.store(on); }
  // "jtag" plays keep every row's TDO in the read-back character stream
  // (on at start).  A play that only compares, such as a flash verify of
  // millions of clocks, turns it off around itself: the compare is made
  // block by block as the TDO comes in and its figures stay the same.
  bool KeepCapturedRows() const { return keep_rows_.load(); }
  void SetKeepCapturedRows(bool keep) { keep_rows_.store(keep); }
  // The chain padding of the plays (with its state), or null.
  ChainPad* Chain() const { return chain_.get(); }
  // Sets (or, with nullptr, clears) the padding, its state afresh.
  void SetChainPadding(const ChainPadding* padding);

 private:
  std::atomic<bool> report_errors_{true};
  std::atomic<bool> keep_rows_{true};
  std::unique_ptr<ChainPad> chain_;
};

// Options of a play with the settings above (the rest at their defaults).
PlayOptions CommandPlayOptions();

// The padding of the command's plays, kept by the play settings
// (below): set (or, with nullptr, cleared) with its state afresh.
void SetChainPadding(const ChainPadding* padding);
bool ChainPaddingActive();
// The padding set, or nullptr.
const ChainPadding* CurrentChainPadding();
// The same for the padding set (nothing while none is).
void SetChainPaddingTapState(int state);
uint32_t ChainPaddingDelay();
void PadVectorStream(VectorRowStream& stream);
void UnpadCapturedRows(std::deque<char>& captured, size_t from);

// Sets a padding for the scope of this object.
class ChainPaddingScope {
 public:
  explicit ChainPaddingScope(const ChainPadding& p) { SetChainPadding(&p); }
  ~ChainPaddingScope() { SetChainPadding(nullptr); }
  ChainPaddingScope(const ChainPaddingScope&) = delete;
  ChainPaddingScope& operator=(const ChainPaddingScope&) = delete;
};

// The plays of vectors written for a device alone (register reads, eFuse
// reads) padded for device `level` of `total` (bypass instructions joined
// by "_", empty: all ones) while it lives; no padding for a device alone.
class DevicePlaceScope {
 public:
  DevicePlaceScope(int total, int level, const std::string& bypass);
  explicit DevicePlaceScope(const ChainInfo& chain);
  DevicePlaceScope(const DevicePlaceScope&) = delete;
  DevicePlaceScope& operator=(const DevicePlaceScope&) = delete;

 private:
  ChainPadding padding_;
  std::unique_ptr<ChainPaddingScope> scope_;
};

// The keep-rows switch of the process's settings.
void SetKeepCapturedRows(bool keep);
bool KeepCapturedRows();
class CompareOnlyPlays {
 public:
  CompareOnlyPlays() : was_(KeepCapturedRows()) { SetKeepCapturedRows(false); }
  ~CompareOnlyPlays() { SetKeepCapturedRows(was_); }
  CompareOnlyPlays(const CompareOnlyPlays&) = delete;
  CompareOnlyPlays& operator=(const CompareOnlyPlays&) = delete;

 private:
  bool was_;
};

// Compare errors not reported one by one in this scope (their count is).
class QuietCompareErrors {
 public:
  QuietCompareErrors() : was_(PlaySettings::Process().ReportEachError()) {
    PlaySettings::Process().SetReportEachError(false);
  }
  ~QuietCompareErrors() { PlaySettings::Process().SetReportEachError(was_); }
  QuietCompareErrors(const QuietCompareErrors&) = delete;
  QuietCompareErrors& operator=(const QuietCompareErrors&) = delete;

 private:
  bool was_;
};
