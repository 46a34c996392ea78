// program_svf: plays an SVF file through "program -mode svf", cutting very
// large files into segments and carrying out the read-back statement RSDR.
#pragma once

#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

using SvfSegment = std::vector<std::string>;

// Cuts the file at its RSDR statements: each RSDR becomes a capturing SDR
// that ends a segment, and the next segment begins with the header lines
// and an all-ones SDR of the same length (the write-back scan).  0 on
// success, 1 after PRG-8000.
int SplitSvfAtRsdr(const std::string& path, std::vector<SvfSegment>& segments, bool& rsdr_found);
// The same on an open, seekable stream.
int SplitSvfAtRsdr(std::istream& in, std::vector<SvfSegment>& segments, bool& rsdr_found);

// TCK count after which a segment is cut.
inline constexpr uint64_t kSvfSegmentTcks = 300000000;
// The count that program_svf cuts at: kSvfSegmentTcks unless a test set a
// smaller one (0 sets kSvfSegmentTcks back).
uint64_t SvfSegmentTcks();
void SetSvfSegmentTcks(uint64_t tcks);

// Pin bytes up to which program_svf interprets a text (a file or a segment)
// once and plays it from memory; a text of more is checked first and its
// pins made again as they are played, so that memory stays flat.
inline constexpr size_t kSvfHeldPins = size_t{8} << 20;
// The count in force: kSvfHeldPins unless a test set another (0: every
// text takes the checked road).
size_t SvfHeldPins();
void SetSvfHeldPins(size_t pins);

// Reads a file's segments one at a time, so that only the segment being
// played is held:
//
//   SvfSegmentReader r;
//   if (!r.Open(path)) ...;              // PRG-8002 reported
//   uint64_t n = r.CutTcks();            // known before the first segment
//   while (r.NextSegment()) {
//     std::string line;
//     while (r.NextLine(line)) { ... }   // or Next(segment) for all of it
//   }
//
// Open reads the header lines and counts the segments (the file is read
// once more segment by segment).  The cut is that of SeparateSvfFile.
class SvfSegmentReader {
 public:
  explicit SvfSegmentReader(uint64_t limit = SvfSegmentTcks()) : limit_(limit) {}
  bool Open(const std::string& path);
  // The same on an open, seekable stream that outlives the reader's use.
  void Open(std::istream& in);
  // 0 when the file has fewer than seven header lines: it is never cut.
  size_t Segments() const { return segments_; }
  // The counted TCKs of the segments that were cut (not of the last one).
  uint64_t CutTcks() const { return cut_tcks_; }
  // The counted TCKs of the whole file, its last segment included.
  uint64_t TotalTcks() const { return total_tcks_; }
  // Starts the next segment; false after the last one.
  bool NextSegment();
  // The next line of the segment (trimmed; the header lines first in every
  // segment after the first, each chain statement as the last one before
  // the cut set it); false at the segment's end.
  bool NextLine(std::string& line);
  // The line of the file (counted from 0) that NextLine gave last; a header
  // line put before a segment counts as the segment's first line.
  uint64_t LineIndex() const { return line_index_; }
  // The next segment whole: NextSegment, then every NextLine.
  bool Next(SvfSegment& segment);
  // Open without the counting pass: Segments() and CutTcks() stay 0, and a
  // segment is given while lines are left (the segments the count finds).
  // The count is made apart, by SvfSegmentCount.
  bool OpenUncounted(const std::string& path);
  // Called for every line of Open's counting pass with the segments cut so
  // far; false stops the count (Segments() and CutTcks() then mean nothing).
  void OnCountedLine(std::function<bool(size_t cut)> on_line) { on_line_ = std::move(on_line); }
  // Open's counting pass reads the text in parts and holds no long scan
  // line (the same count; for a count beside a play).
  void CountInParts(bool on) { count_in_parts_ = on; }
  // Gives the lines of the segment started last once more, from its first.
  void RestartSegment();

 private:
  // Counts one trimmed line; true when the segment ends after it, its
  // counted TCKs in `cut`.
  bool Ends(std::string_view line, uint64_t& cut);

  uint64_t limit_;
  std::ifstream file_;
  std::istream* in_ = nullptr;
  std::vector<std::string> header_;
  // The header lines with the chain statements (HIR, HDR, TIR, TDR, ENDIR,
  // ENDDR) as the last line read of each kind set them: a segment after a
  // cut begins with these, so that a file of several chain positions (a
  // merge) goes on at the position in force at the cut.  The segment started last began
  // with segment_header_; in_force_at_segment_ is in_force_ then.
  std::vector<std::string> in_force_, segment_header_, in_force_at_segment_;
  uint64_t ir_overhead_ = 0, dr_overhead_ = 0;
  uint64_t sum_ = 0;
  // Inside LOOP ... ENDLOOP: a segment never ends there (the loop is
  // played whole), it ends at the ENDLOOP instead.
  bool in_loop_ = false;
  size_t segments_ = 0, given_ = 0;
  size_t header_left_ = 0;  // header lines still to give in this segment
  bool in_segment_ = false;
  uint64_t cut_tcks_ = 0;
  uint64_t total_tcks_ = 0;
  bool counted_ = true;
  bool count_in_parts_ = false;
  void CountInParts();
  std::function<bool(size_t)> on_line_;
  // Where the segment started last begins.
  std::streampos segment_at_ = 0;
  uint64_t segment_sum_ = 0;
  // Lines of the file read by NextLine so far, that count where the
  // segment started last, and the index of the line given last.
  uint64_t file_line_ = 0, segment_line_ = 0, line_index_ = 0;
};

// The counting pass of SvfSegmentReader::Open on a thread of its own, so
// that a file's first segment is checked while the rest is counted:
//
//   SvfSegmentCount count;
//   count.Start(path);
//   if (count.TwoOrMore()) ...;          // known once a second segment begins
//   uint64_t cut;  if (count.Wait(cut)) ...;   // the reader's CutTcks()
//
// The thread ends at a stop request (stop_flag.h) or when the count is
// destroyed; it is always joined.
class SvfSegmentCount {
 public:
  explicit SvfSegmentCount(uint64_t limit = SvfSegmentTcks()) : limit_(limit) {}
  ~SvfSegmentCount();
  SvfSegmentCount(const SvfSegmentCount&) = delete;
  SvfSegmentCount& operator=(const SvfSegmentCount&) = delete;
  void Start(const std::string& path);
  // Waits until it is known whether the file has two segments or more;
  // false also when the count was stopped (Stopped()).
  bool TwoOrMore();
  // Waits for the count's end: the cut segments' TCKs in `cut_tcks`; false
  // when it was stopped.
  bool Wait(uint64_t& cut_tcks);
  // The same, also with the whole file's counted TCKs (the scale of its
  // progress bar).
  bool Wait(uint64_t& cut_tcks, uint64_t& total_tcks);
  bool Stopped();
  // Ends the count where it stands and joins its thread.
  void Stop();

 private:
  void Run(std::string path);

  uint64_t limit_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool two_or_more_ = false, done_ = false, stopped_ = false;
  std::atomic<bool> stop_{false};
  uint64_t cut_tcks_ = 0, total_tcks_ = 0;
};

// Cuts the file after RUNTEST lines into segments of a little more than
// `limit` counted TCKs; `tck_count` grows by the counts of the cut
// segments.  False (after PRG-8002) when the file cannot be opened.
bool SeparateSvfFile(const std::string& path, std::vector<SvfSegment>& segments, uint64_t& tck_count,
                     uint64_t limit = kSvfSegmentTcks);
// The same on an open, seekable stream.
bool SeparateSvfFile(std::istream& in, std::vector<SvfSegment>& segments, uint64_t& tck_count,
                     uint64_t limit = kSvfSegmentTcks);
// Name of the record of an RSDR play, in the current folder.
inline constexpr const char* kRsdrTempFile = "rsdr_temp.svf";
