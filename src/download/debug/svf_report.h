// The SVF window's statement list and read-back report, free of widgets.
//
// The statement list holds every SIR and SDR statement of an SVF text with
// the physical line (from 1) on which it ends and its TDI, TDO and MASK
// texts as written.  The report pairs statement i with read-back text i
// (bits in capture order) and writes, statement by statement, the TDO bits
// that differ from TDO under MASK, then the verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dl_gui {

struct SvfScanRecord {
  int32_t line = 0;
  int32_t length = 0;
  std::string statement;
  std::string tdi;
  std::string tdo;
  std::string mask;
};

// Gathers statements from physical lines handed in one at a time: into
// records(), or each one handed to a sink as it ends (a caller that streams
// a large file keeps no list).
class SvfScanListBuilder {
 public:
  SvfScanListBuilder() = default;
  explicit SvfScanListBuilder(std::function<void(SvfScanRecord&)> sink) : sink_(std::move(sink)) {}
  void AddLine(const std::string& raw);
  std::vector<SvfScanRecord>& records() { return records_; }

 private:
  void Finish(std::string statement);
  std::function<void(SvfScanRecord&)> sink_;
  std::vector<SvfScanRecord> records_;
  std::string pending_;
  int32_t line_ = 0;
};

// The statement list of a whole text (LF or CR LF lines).
std::vector<SvfScanRecord> ParseSvfScanList(const std::string& text);

// Bits of a hex text, 4 per digit, most significant first; empty when a
// character is not a hex digit.
std::string HexToBits(const std::string& hex);
// Hex digits (upper case) of a bit text, the short group first.
std::string BitsToHex(const std::string& bits);
// The first L mod 4 bits and a blank (when L mod 4 is not 0), then each
// group of four and a blank.
std::string GroupByFour(const std::string& bits);

// The report written pair by pair, for a caller that streams the records
// and their read-back texts: Add for each pair in order, then Finish.
class SvfReportWriter {
 public:
  SvfReportWriter(int print_mode, std::function<void(const std::string&)> append)
      : print_mode_(print_mode), append_(std::move(append)) {}
  // Record `r` with its capture-order read-back text.
  void Add(const SvfScanRecord& r, const std::string& readback);
  // The closing line and the verdict.
  void Finish();

 private:
  int print_mode_;
  std::function<void(const std::string&)> append_;
  std::map<int32_t, std::vector<int32_t>> failed_;  // line -> failing positions
  std::string real_, expected_, mask_;
};

// The report of a failed pairing, streamed: the head, one line per record,
// then the tail.
void AppendParseFailureHead(const std::function<void(const std::string&)>& append);
std::string ParseFailureLine(const SvfScanRecord& r);
void AppendParseFailureTail(const std::function<void(const std::string&)>& append);

// The report as the texts appended to the output pane, one paragraph each.
// `print_mode` 0 also prints statements without TDO.  `readback` gives the
// capture-order text of statement i; `count` is the number of texts.
void BuildReadbackReport(const std::vector<SvfScanRecord>& records, size_t count,
                         const std::function<const std::string&(size_t)>& readback, int print_mode,
                         const std::function<void(const std::string&)>& append);

}  // namespace dl_gui
