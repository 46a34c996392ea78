#include "commands/analysis/matrix_errors.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bits/output_file.h"
#include "bits/line_reader.h"
#include "bits/output_names.h"
#include "config/frame/flash_fuse_layout.h"
#include "config/svf/svf2vec.h"
#include "config/svf/vec_svf.h"
#include "config/svf/vector_stream.h"
#include "config/vecgen/bit2vec.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace analysis {

namespace {

void Info(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }
void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

struct Hit {
  int wl;
  size_t m;
};

// Counts the frame scans and notes, per failing line, every frame scan
// that holds it.  A scan of eight TDO channels reads eight frame bits a
// TCK: its frame scans are an eighth as long.
class FrameScans : public cfg::VecShiftSink {
 public:
  FrameScans(uint64_t frame_length, uint64_t bits_per_tck, std::vector<int64_t> lines)
      : frame_length_(frame_length), bits_per_tck_(bits_per_tck), lines_(std::move(lines)), hits_(lines_.size()) {}
  void OnShift(const cfg::StreamShift& s) override {
    if (s.tdi.size() * bits_per_tck_ != frame_length_) return;
    const int wl = frames_++;
    if (s.lines.count == 0) return;
    const int64_t first = std::min(s.lines.At(0), s.lines.Last());
    const int64_t last = std::max(s.lines.At(0), s.lines.Last());
    for (size_t k = 0; k < lines_.size(); ++k) {
      // A tester numbers its file lines from 1, so line L is row L - 1;
      // this program's players number the rows from 0, so the shift's first
      // bit is line `first` itself.  Either way the row L - 1 or L is one
      // of the shift's.
      const int64_t l = lines_[k] - 1;
      if (l + 1 < first || l > last) continue;
      const size_t a = l >= INT32_MIN ? s.lines.Find(static_cast<int>(l)) : s.lines.count;
      const size_t b = lines_[k] <= INT32_MAX ? s.lines.Find(static_cast<int>(lines_[k])) : s.lines.count;
      hits_[k].push_back({wl, std::min(a, b)});
    }
  }
  const std::vector<Hit>& HitsOf(size_t k) const { return hits_[k]; }

 private:
  uint64_t frame_length_;
  uint64_t bits_per_tck_;
  std::vector<int64_t> lines_;
  std::vector<std::vector<Hit>> hits_;
  int frames_ = 0;
};

bool ReplayFile(const std::string& path, bool jtag8, bool rz, cfg::VecSvfStream& walker) {
  LineReader r;
  if (!r.Open(path)) {
    Error("Can`t open input vector file, please check");
    return false;
  }
  std::string_view raw;
  int64_t row = 0;  // row index of the stream the lines make
  while (r.Next(raw)) {
    const std::string_view line = TrimView(raw);
    if (line.empty()) continue;
    if (line.size() < 4) {
      Error("Invalid vector line " + std::to_string(r.LineCount()) + " in " + path + ": \"" +
            std::string(line.substr(0, 64)) + "\" has fewer than 4 characters");
      return false;
    }
    // A return-to-zero file holds the clock-high rows only: each line is
    // the second of its two rows.
    if (rz) ++row;
    if (row & 1) {
      const std::string_view field = jtag8 ? line.substr(3, 8) : line.substr(3, 1);
      walker.Step(line[1], line[2], line[3], static_cast<int>(row), field);
    }
    ++row;
  }
  return !r.Failed();
}

// The clock-high rows of the vector stream that bit_to_vec filled: rows of
// four characters (TCK, TDI, TMS, TDO), two per TCK, the clock-low row
// first; row r is vector line r, as the players number their failing lines.
void ReplayVectorStream(const VectorRowStream& rows, cfg::VecSvfStream& walker) {
  char row[4];
  size_t filled = 0;
  int64_t index = 0;
  rows.ForEachRun([&](const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      row[filled++] = p[i];
      if (filled < 4) continue;
      filled = 0;
      if (index & 1) walker.Step(row[1], row[2], row[3], static_cast<int>(index));
      ++index;
    }
  });
}

// The eight-channel lines that bit_to_vec -jtag8 left: TCK, TDI, TMS and
// eight expected TDO characters (one on the lines outside the read-back,
// whose other seven are "X" as in the vector file bit_to_vec writes), two
// lines per TCK, the clock-low line first; line i is vector line i.
void ReplayEightChannelLines(const std::vector<std::string>& lines, cfg::VecSvfStream& walker) {
  std::string field;
  for (size_t i = 1; i < lines.size(); i += 2) {
    const std::string& l = lines[i];
    if (l.size() < 4) continue;
    field.assign(l, 3, 8);
    if (l.size() == 4) field += "XXXXXXX";
    walker.Step(l[1], l[2], l[3], static_cast<int>(i), field);
  }
}

int64_t Corrected(int64_t b, const std::vector<int32_t>& positions, const std::vector<int32_t>& counts) {
  for (size_t k = 0; k < positions.size() && k < counts.size(); ++k)
    if (b >= positions[k]) b -= counts[k];
  return b;
}

}  // namespace

int ReportMatrixErrorLines(const std::string& bit_path, const std::string& vec_path,
                           const std::vector<FailLineEntry>& lines, const ChipType& chip, bool jtag8, bool save_log,
                           bool rz) {
  uint64_t frame_length = 0;
  std::vector<int32_t> positions, counts;
  if (vec_path.empty() && bit_path.empty()) {
    Error("bit file and vector are all empty.");
    return 1;
  }
  std::vector<std::string> kept;
  if (!lines.empty()) {
    if (cfg::GetFlashFuseLayout(chip, frame_length, positions, counts, jtag8 ? 1 : 0) != 0) return 1;
    bool from_file = !vec_path.empty();
    std::vector<int64_t> line2;
    line2.reserve(lines.size());
    for (const FailLineEntry& e : lines) line2.push_back((from_file && rz) ? 2 * int64_t{e.line} : e.line);
    FrameScans scans(frame_length, jtag8 ? 8 : 1, line2);
    cfg::VecSvfStream walker(scans);
    walker.SetFullTdoField(jtag8);
    if (from_file) {
      if (!ReplayFile(vec_path, jtag8, rz, walker)) return 1;
    } else {
      CommandLine line("bit_to_vec");
      line.Add("-m", "x_rdbk").Add("-bit", bit_path);
      if (jtag8) line.Word("-jtag8");
      if (line.Eval(nullptr) != 0) {
        Info("Generate vec error");
        return 1;
      }
      if (jtag8)
        ReplayEightChannelLines(burstVectorLines(), walker);
      else
        ReplayVectorStream(cfg::Svf2Vec::Instance()->Vectors(), walker);
    }
    for (size_t k = 0; k < lines.size(); ++k) {
      const FailLineEntry& e = lines[k];
      const std::string t = std::to_string(e.line);
      const std::vector<Hit>& hits = scans.HitsOf(k);
      if (hits.empty()) {
        Info("error line " + t + " is not in Matrix Array");
        continue;
      }
      for (const Hit& h : hits) {
        std::string text;
        if (!jtag8) {
          text = "error line " + t + " : wl = " + std::to_string(h.wl) +
                 ", bl = " + std::to_string(Corrected(static_cast<int64_t>(h.m), positions, counts));
        } else if (h.m != 0) {
          std::string bits;
          for (size_t i = 0; i < e.flags.size(); ++i) {
            if (e.flags[i] != '+') continue;
            const int64_t w = 8 * static_cast<int64_t>(h.m) - 8 + static_cast<int64_t>(i);
            bits += std::to_string(Corrected(w, positions, counts)) + " ";
          }
          text = "error line " + t + " : wl = " + std::to_string(h.wl) + ", bl = " + bits;
        } else {
          text = "error line " + t + " is not in matrix array";
        }
        Info(text);
        kept.push_back(std::move(text));
      }
    }
  }
  if (!save_log) return 0;
  const std::string report = !bit_path.empty() ? ReplaceLastNoCase(bit_path, ".bit", "_wlbl.txt")
                                               : ReplaceLastNoCase(vec_path, ".vec", "_wlbl.txt");
  OutputFile out;
  if (OutputNamesInput(report, {bit_path, vec_path}) || !out.Open(report)) {
    ReportMessage(MSG_PRG, 8002, report.c_str());
    return 1;
  }
  for (const std::string& l : kept) {
    std::fwrite(l.data(), 1, l.size(), out.Stream());
    std::fputc('\n', out.Stream());
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, report.c_str());
    return 1;
  }
  return 0;
}

}  // namespace analysis
