// The program log: SVF statement lines in the order the engine ran them,
// or a plain SVF line builder for writers of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/svf/chain_info.h"
#include "config/svf/tap.h"

class SvfRecorder {
 public:
  std::vector<std::string> lines;
  bool keep_data_lines = true;     // false: GenSvfFile drops lines holding "Data:"
  bool keep_comment_lines = true;  // false: GenSvfFile drops lines beginning with "//"
  // Files that the recorded run read, as absolute names; GenSvfFile never
  // writes over one of them.  Emptied by Reset.
  std::vector<std::string> inputs;

  void Reset(bool keep_data, bool keep_comments);
  // Notes `path` as an input of the recorded run.
  void AddInput(const std::string& path);

  // The text itself when it begins with "//", else "//" + text.
  void Comment(const std::string& text);
  // "KEYWORD n[ TDI (..)][ TDO (..)][ MASK (..)][ RMASK (..)] ;"
  void WriteScan(ScanKind kind, uint64_t n, const std::string& tdi, const std::string& tdo, const std::string& mask,
                 const std::string& rmask);
  void Sir(uint64_t n, const std::string& tdi, const std::string& tdo, const std::string& mask, const std::string& rmask);
  void Sdr(uint64_t n, const std::string& tdi, const std::string& tdo, const std::string& mask, const std::string& rmask);
  void Hir(int n, const std::string& tdi, const std::string& tdo, const std::string& mask);
  void Hdr(int n, const std::string& tdi, const std::string& tdo, const std::string& mask);
  void Tir(int n, const std::string& tdi, const std::string& tdo, const std::string& mask);
  void Tdr(int n, const std::string& tdi, const std::string& tdo, const std::string& mask);
  void SirValue(uint32_t n, uint32_t value);
  void SdrValue(uint32_t n, uint32_t value);
  void RunTest(uint64_t n, int end_state);
  void Frequency(uint32_t hz);
  void State(int state);
  void EndIr(int state);
  void EndDr(int state);
  void Trst(bool on);
  // TDR, TIR, HDR, HIR of a chain position (the engine is not touched).
  void WriteChainPosition(ChainInfo& chain);

  // Writes the kept lines, each followed by a line end, to `path` (through a
  // temporary file).  PRG-8002 and false when the file cannot be written or
  // is one of the inputs (also through a link).
  bool GenSvfFile(const std::string& path) const;
};

// `value` in lower-case hex, at least `digits` digits.
std::string IntToHexText(uint32_t value, uint32_t digits);
