/*
 * Keeps one process-wide set of play settings and hands it to the plays. CommandPlayOptions copies
 * the two switches but passes the chain pad by pointer, so plays and the padding functions work on
 * the same pad state. Without a pad those functions do nothing or return 0 or null.
 */
#include "config/svf/play_settings.h"

PlaySettings& PlaySettings::Process() {
  static PlaySettings settings;
  return settings;
}

void PlaySettings::SetChainPadding(const ChainPadding* padding) {
  // The old pad is destroyed even when a new one follows, so pointers taken earlier from Chain(),
  // also those held in a PlayOptions, end here.
  chain_.reset();
  if (padding) chain_ = std::make_unique<ChainPad>(*padding);
}

void SetKeepCapturedRows(bool keep) { PlaySettings::Process().SetKeepCapturedRows(keep); }
bool KeepCapturedRows() { return PlaySettings::Process().KeepCapturedRows(); }

PlayOptions CommandPlayOptions() {
  const PlaySettings& s = PlaySettings::Process();
  PlayOptions o;
  o.report_errors = s.ReportEachError();
  o.keep_rows = s.KeepCapturedRows();
  o.chain = s.Chain();
  return o;
}

void SetChainPadding(const ChainPadding* padding) { PlaySettings::Process().SetChainPadding(padding); }

bool ChainPaddingActive() { return PlaySettings::Process().Chain() != nullptr; }

const ChainPadding* CurrentChainPadding() {
  const ChainPad* pad = PlaySettings::Process().Chain();
  return pad ? &pad->padding() : nullptr;
}

void SetChainPaddingTapState(int state) {
  if (ChainPad* pad = PlaySettings::Process().Chain()) pad->SetTapState(state);
}

uint32_t ChainPaddingDelay() {
  const ChainPad* pad = PlaySettings::Process().Chain();
  return pad ? pad->Delay() : 0;
}

void PadVectorStream(VectorRowStream& stream) {
  if (ChainPad* pad = PlaySettings::Process().Chain()) pad->PadStream(stream);
}

void UnpadCapturedRows(std::deque<char>& captured, size_t from) {
  if (ChainPad* pad = PlaySettings::Process().Chain()) pad->UnpadCaptured(captured, from);
}

DevicePlaceScope::DevicePlaceScope(int total, int level, const std::string& bypass)
    : DevicePlaceScope(ChainInfo(total, level, bypass)) {}

DevicePlaceScope::DevicePlaceScope(const ChainInfo& place) {
  // scope_ stays null, so a padding already set remains in force.
  if (place.device_count <= 1) return;
  ChainInfo chain = place;
  const ChainSplit split = SplitChainPosition(chain);
  padding_.hir = split.instr_after;
  padding_.tir = split.instr_before;
  padding_.before = static_cast<uint32_t>(split.zeros_before.size());
  padding_.after = static_cast<uint32_t>(split.zeros_after.size());
  // Lengths 1 and 2 give 3, so the padding is set; its scope's end clears it without restoring an
  // earlier one.
  if (padding_.before + padding_.after > 0) scope_ = std::make_unique<ChainPaddingScope>(padding_);
}
