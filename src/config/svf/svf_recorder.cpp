/*
 * Turns calls into SVF statement lines and writes the collected lines to a file. Scan calls go
 * through WriteScan, which leaves out empty operands, while the other statements append their own
 * line; they share one list, so call order is file order. Reset empties the log and sets the
 * filters that GenSvfFile applies on writing, and the paths noted by AddInput keep the output from
 * replacing a file that was read.
 */
#include "config/svf/svf_recorder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "ui/message.h"
#include "ui/text_compare.h"

std::string IntToHexText(uint32_t value, uint32_t digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", value);
  std::string hex(buf);
  // Pads but never cuts: 0x2a with 4 digits gives "002a", while 0x1ff with 2 stays "1ff".
  if (hex.size() < digits) hex.insert(0, digits - hex.size(), '0');
  return hex;
}

void SvfRecorder::Reset(bool keep_data, bool keep_comments) {
  keep_data_lines = keep_data;
  keep_comment_lines = keep_comments;
  lines.clear();
  inputs.clear();
}

void SvfRecorder::AddInput(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // An absolute name still fits the file if the working directory changes before GenSvfFile
  // compares it; when none can be formed, the path is kept as given.
  inputs.push_back(ec ? path : absolute.string());
}

void SvfRecorder::Comment(const std::string& text) {
  if (text.compare(0, 2, "//") == 0) {
    lines.push_back(text);
  } else {
    lines.push_back("//" + text);
  }
}

void SvfRecorder::WriteScan(ScanKind kind, uint64_t n, const std::string& tdi, const std::string& tdo,
                            const std::string& mask, const std::string& rmask) {
  static constexpr const char* kWords[6] = {"SIR", "SDR", "HIR", "HDR", "TIR", "TDR"};
  std::string line = (kind >= 0 && kind < 6) ? kWords[kind] : "";
  line.reserve(line.size() + 16 + tdi.size() + tdo.size() + mask.size() + rmask.size() + 32);
  line += ' ';
  line += std::to_string(n);
  if (!tdi.empty()) line += " TDI (" + tdi + ")";
  if (!tdo.empty()) line += " TDO (" + tdo + ")";
  if (!mask.empty()) line += " MASK (" + mask + ")";
  if (!rmask.empty()) line += " RMASK (" + rmask + ")";
  line += " ;";
  lines.push_back(std::move(line));
}

void SvfRecorder::Sir(uint64_t n, const std::string& tdi, const std::string& tdo, const std::string& mask,
                      const std::string& rmask) {
  WriteScan(SCAN_SIR, n, tdi, tdo, mask, rmask);
}
void SvfRecorder::Sdr(uint64_t n, const std::string& tdi, const std::string& tdo, const std::string& mask,
                      const std::string& rmask) {
  WriteScan(SCAN_SDR, n, tdi, tdo, mask, rmask);
}
void SvfRecorder::Hir(int n, const std::string& tdi, const std::string& tdo, const std::string& mask) {
  WriteScan(SCAN_HIR, n, tdi, tdo, mask, "");
}
void SvfRecorder::Hdr(int n, const std::string& tdi, const std::string& tdo, const std::string& mask) {
  WriteScan(SCAN_HDR, n, tdi, tdo, mask, "");
}
void SvfRecorder::Tir(int n, const std::string& tdi, const std::string& tdo, const std::string& mask) {
  WriteScan(SCAN_TIR, n, tdi, tdo, mask, "");
}
void SvfRecorder::Tdr(int n, const std::string& tdi, const std::string& tdo, const std::string& mask) {
  WriteScan(SCAN_TDR, n, tdi, tdo, mask, "");
}

void SvfRecorder::SirValue(uint32_t n, uint32_t value) {
  // The digit count is n / 4 rounded up: SirValue(10, 5) asks for 3 digits and gives "SIR 10 TDI
  // (005) ;". Bits of the value above n are not masked off.
  WriteScan(SCAN_SIR, n, IntToHexText(value, (n + 3) / 4), "", "", "");
}
void SvfRecorder::SdrValue(uint32_t n, uint32_t value) {
  WriteScan(SCAN_SDR, n, IntToHexText(value, (n + 3) / 4), "", "", "");
}

void SvfRecorder::RunTest(uint64_t n, int end_state) {
  std::string line = "RUNTEST " + std::to_string(n) + " TCK";
  // RunTest(100, TAP_IDLE) gives "RUNTEST 100 TCK ENDSTATE IDLE ;".
  if (end_state != TAP_NONE) line += " ENDSTATE " + TapStateName(end_state);
  line += " ;";
  lines.push_back(std::move(line));
}

void SvfRecorder::Frequency(uint32_t hz) { lines.push_back("FREQUENCY " + std::to_string(hz) + " HZ ;"); }
void SvfRecorder::State(int state) { lines.push_back("STATE " + TapStateName(state) + " ;"); }
void SvfRecorder::EndIr(int state) { lines.push_back("ENDIR " + TapStateName(state) + " ;"); }
void SvfRecorder::EndDr(int state) { lines.push_back("ENDDR " + TapStateName(state) + " ;"); }
void SvfRecorder::Trst(bool on) { lines.push_back(on ? "TRST ON ;" : "TRST OFF ;"); }

void SvfRecorder::WriteChainPosition(ChainInfo& chain) {
  ChainSplit split = SplitChainPosition(chain);
  // The lengths come from the bit strings, since hex text alone cannot tell 6 bits from 8. An
  // empty part is still written, with length 0, because in SVF a header or trailer stays in force
  // until the next statement of its kind.
  WriteScan(SCAN_TDR, static_cast<int>(split.zeros_before.size()), BinStrToHexStr(split.zeros_before), "", "", "");
  WriteScan(SCAN_TIR, static_cast<int>(split.instr_before.size()), BinStrToHexStr(split.instr_before), "", "", "");
  WriteScan(SCAN_HDR, static_cast<int>(split.zeros_after.size()), BinStrToHexStr(split.zeros_after), "", "", "");
  WriteScan(SCAN_HIR, static_cast<int>(split.instr_after.size()), BinStrToHexStr(split.instr_after), "", "", "");
}

bool SvfRecorder::GenSvfFile(const std::string& path) const {
  // Tested before Open, so that a refused path is never opened for output.
  if (OutputNamesInput(path, inputs)) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  OutputFile out;
  if (!out.Open(path)) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  std::string text;
  size_t total = 0;
  for (const auto& line : lines) total += line.size() + 1;
  text.reserve(total);
  for (const auto& line : lines) {
    // Matches anywhere in the line, so a comment that mentions "Data:" is dropped even when
    // comments are kept. The filters act on the output only; the log keeps its lines.
    if (!keep_data_lines && ContainsNoCase(line, "Data:")) continue;
    if (!keep_comment_lines && line.compare(0, 2, "//") == 0) continue;
    text += line;
    text += '\n';
  }
  // An empty text is no error and still goes on to Commit; a short write returns before it.
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size()) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  return true;
}
