// Readers of the failure-analysis inputs: failing JTAG vector lines from a
// console log or an eight-channel fail log, PCM vector files and PCM tester
// logs.  Each reader streams its file line by line (LF or CR LF), appends
// to the caller's container (never clears it), returns 0 or 1 and reports
// its own failures.  Two readers leave a normalised copy of what they read
// in the working folder ("full_log_out.txt", "dump.log").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace analysis {

// One failing vector line with one character per TDO channel ('+' fails).
struct FailLineEntry {
  int32_t line = 0;
  std::string flags;
};

// One bus cycle of a PCM vector file.
struct PcmVecWord {
  uint8_t control = 0;  // first four characters, the first being bit 3
  int32_t data = 0;     // the data characters (at most 32), first most significant
};

// The cycles of a PCM vector file, packed: a control nibble and as many
// data bytes as the bus width needs (1.5 bytes a cycle on an 8-bit bus).
class PcmVecWords {
 public:
  explicit PcmVecWords(int width = 32) { SetWidth(width); }
  void SetWidth(int width);
  int Width() const { return width_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear();
  void push_back(const PcmVecWord& w);
  uint8_t Control(size_t i) const { return (control_[i >> 1] >> ((i & 1) * 4)) & 0xF; }
  int32_t Data(size_t i) const;
  PcmVecWord operator[](size_t i) const { return {Control(i), Data(i)}; }
  // Room for n cycles (reserved, not yet touched).
  void Reserve(size_t n);
  // Bytes the cycles take.
  size_t UsedBytes() const { return control_.size() + data_.size(); }

 private:
  int width_ = 32;
  int bytes_ = 4;  // data bytes a cycle
  size_t count_ = 0;
  std::vector<uint8_t> control_;
  std::vector<uint8_t> data_;
};

struct PcmPatternLog {
  std::string name;
  std::string status;  // "PASS" or "FAIL" as the log spells it
  std::string data;    // the pattern's lines, each ended by "\n"
};

// Cycle number -> {expected word, read word}, ascending cycles.
using CycleFailMap = std::map<int32_t, std::pair<std::string, std::string>>;

int ReadJtag8FailLog(const std::string& path, std::vector<FailLineEntry>& out);
int ReadErrorLinesFromLog(const std::string& path, std::vector<std::string>& out);
int ReadPcmVecFile(const std::string& path, PcmVecWords& out, int width);
int ReadFullPcmLog(const std::string& path, std::vector<PcmPatternLog>& out);
int ReadPcmDumpLog(const std::string& path, CycleFailMap& out);
int ParsePcmPatternData(const std::string& data, CycleFailMap& out);
// The failing lines of ReadErrorLinesFromLog as numbers (StrToIntChecked);
// on success the list is replaced, on failure left as it was.
int ReadErrorLineNumbers(const std::string& path, std::vector<int32_t>& out);

// The same readers on bytes in memory (no file is opened; the side files
// are still written), for the fuzz targets.
int ReadJtag8FailText(std::string_view text, std::vector<FailLineEntry>& out);
int ReadErrorLinesFromText(std::string_view text, std::vector<std::string>& out);
int ReadPcmVecText(std::string_view text, PcmVecWords& out, int width);
int ReadFullPcmText(std::string_view text, std::vector<PcmPatternLog>& out);
int ReadPcmDumpText(std::string_view text, CycleFailMap& out);

// Line matchers of the readers, exposed for their tests.  Each matches the
// whole line as the reader's pattern does and gives its groups.
namespace match {
// "^[A-Z]+.?[0-9]+\s+ERROR:\s+line\s+(\d+)" and the rest of the line (which
// may be empty): the line number's digits.
std::optional<std::string_view> ErrorLine(std::string_view trimmed);
// "^#(\d+)\s*\.\d\s+(\w+)\s+->\s+(\d+\w+)$": group 1.
std::optional<int32_t> Jtag8Header(std::string_view line);
// "^\s+\w+\s+->\s+\d+([\+HL]*)\s+<-\s+\w+\s+\d+$": group 1.
std::optional<std::string_view> Jtag8Channel(std::string_view line);
// "^\s+(\d+)\s+(\d+)\s+(PASS|FAIL)\s+(\w+).+": group 3.
std::optional<std::string_view> PatternHeader(std::string_view line);
// "^(\d+)\s+[\w\/]+[\s\d]+[\w_]+\s+(\w+)*$" (strict: "^(\d+)\s+[\w\/]+\s+\d+\s+\d+\s+[\w_]+\s+(\w+)$"):
// groups 1 and 2.
std::optional<std::pair<int32_t, std::string_view>> CycleLine(std::string_view trimmed, bool strict);
// "^->FAIL\s+(\w+)*$" (strict: "^->FAIL\s+(\w+)$"): group 1.
std::optional<std::string_view> FailLine(std::string_view trimmed, bool strict);
}  // namespace match

}  // namespace analysis
