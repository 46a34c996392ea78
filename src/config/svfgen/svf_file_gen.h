// The SVF generators of configuration memory: SRAM load, non-burst body,
// frame verify, status, erase and refresh.  Each appends its statements to
// the caller's line list and returns true, or reports the failure and
// returns false (lines already appended stay; the caller drops the list).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/flash/debug_mode.h"
#include "config/packet/func_bit.h"
#include "config/svfgen/bit_content.h"
#include "config/svfgen/svf_text.h"

class ChipType;

namespace cfg {

// One generation run's object.
class SvfFileGen {
 public:
  SvfFileGen() : debug_mode(std::make_shared<DebugMode>()) {}
  std::shared_ptr<DebugMode> debug_mode;

  // Long scans written as they are made when the file is written: while
  // `defer_long_scans` is set a generator may put Defer()'s placeholder in
  // the line list in place of one or more whole lines, and the writer hands
  // the text (line ends included) to the file's sink.
  using DeferredWriter = std::function<bool(const TextSink&)>;
  bool defer_long_scans = false;
  std::string Defer(DeferredWriter writer);
  // The writer of a placeholder line; null for an ordinary line.
  const DeferredWriter* Deferred(const std::string& line) const;
  // Every placeholder replaced by the lines its writer gives.
  bool Materialize(SvfLineList& svf) const;
  // Keeps what deferred writers read alive until the generator goes.
  void Keep(std::shared_ptr<const void> data) { kept_.push_back(std::move(data)); }
  // An input parsed by one generator of the run, for the next one that
  // reads the same input (a load body and its verify); null when none.
  std::shared_ptr<const void> Recall(const std::string& key) const {
    const auto it = parsed_.find(key);
    return it == parsed_.end() ? nullptr : it->second;
  }
  void Remember(const std::string& key, std::shared_ptr<const void> data) { parsed_[key] = std::move(data); }
  // The input file's bytes as the command read them, for the parsers of the
  // same file (no second read from the disk); null for another file.
  void SetInput(const std::string& file, const SharedBytes& bytes) {
    input_name_ = file;
    input_ = bytes;
    input_view_ = {input_.data.get(), input_.size};
  }
  const cfg::BitFileBytes* InputBytes(const std::string& file) const {
    return input_.data && file == input_name_ ? &input_view_ : nullptr;
  }

 private:
  std::map<std::string, std::shared_ptr<const void>> parsed_;
  std::string input_name_;
  SharedBytes input_;
  cfg::BitFileBytes input_view_;
  std::vector<DeferredWriter> deferred_;
  std::vector<std::shared_ptr<const void>> kept_;
};

}  // namespace cfg

// The process-wide SVF debug switch that every svfgen run sets.
std::atomic<bool>& SvfDebugFlag();

struct ProgSramArgs {
  const ChipType* chip = nullptr;
  std::string bit_file;
  const BitContent* content = nullptr;  // the stream and its rows
  bool comments = true;
  bool verify = false;
  double freq = 1.0;
  std::string mask_file;
  std::string mode;
  std::vector<std::pair<std::string, std::string>> reg_settings;
  bool non_burst = false;
  bool statehold = false;
  std::string svf_file;
  bool combined_statehold = false;
  int32_t prog_spi_tck = 0;
  int32_t chain_length = 1;
};

// The SRAM load: asr, burst, non-burst, verify; the closing bypass steps.
bool GenProgSramSvf(cfg::SvfFileGen& gen, const ProgSramArgs& a, SvfLineList& svf);
// The non-burst body of the older families; false when the stream has no
// frames.  `not_x1` is the boot-mode result of the load.
bool GenNonBurstSvf(const ChipType& chip, const BitLines& rows, bool comments, bool not_x1, SvfLineList& svf);
// One compared read-back scan per frame (and the embedded-RAM blocks when
// the device is alone in its chain and `eram` is set).
bool GenReadBackFrameSvf(const ChipType& chip, const BitLines& rows, const std::string& mask_file, SvfLineList& svf,
                         int32_t devices, bool eram);

bool GenReadStatusSvf(const ChipType& chip, bool comments, SvfLineList& svf);
bool GenIscEraseSvf(const ChipType& chip, bool comments, SvfLineList& svf);
bool GenRefreshSvf(const ChipType& chip, bool comments, bool programn_low, SvfLineList& svf);
bool GenRefreshIO(const std::string& boundary, int32_t bits, bool comments, bool refresh, const std::string& mode,
                  SvfLineList& svf, const std::string& device);

namespace cfg {
class ConfigReg;
}
// Field settings into the register model: each (name, value) pair is set in
// the CTRL, STARTUP and TRIM registers that carry the field, and their write
// instructions ("11", "12", "13") enter `written`; "ucode" is skipped.
// False (PRG-8000 "configReg is nullptr") without a model.
bool ApplyRegValuesToConfigReg(cfg::ConfigReg* reg, const std::vector<std::pair<std::string, std::string>>& settings,
                               std::map<int32_t, std::string>& written);

// The golden-lock check: spi_program, a read of the flash status register
// compared under the protection bits (TR6 direct, TR7-flag dies through the
// bridge), waits.  Always true.
bool GenGoldenLockCheckSvf(const ChipType& chip, uint32_t devices, bool comments, SvfLineList& svf);
// One bridge transfer: the write-guard byte, then `tdi`; with `tdo` the
// guard's bits are not compared.  Empty (PRG-9021) when tdo and tdi differ
// in length.
std::string GenSpiBridgeSdr(const std::string& tdi, const std::string& tdo, const std::string& mask);

// Header and trailer statements folded into the scans (exact bit widths);
// false after PRG-9010 on a statement it cannot rewrite.
bool SVFGen_DisHirHdrTirTdr(SvfLineList& svf);
// The next token of an SVF statement from `pos` (blanks, tabs and
// parentheses skipped; ';' ends a token and is never skipped).
std::string NextSvfToken(const std::string& line, size_t& pos);
