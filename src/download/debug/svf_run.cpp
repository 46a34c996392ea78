#include "download/debug/svf_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "config/svf/readback_map.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace dl_gui {

std::vector<std::string> SvfProgramWords(int index) {
  return {"program", "-mode", "svf", "-spd", std::to_string(index + 1)};
}

bool SvfTextIsEmpty(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = TrimText(text.substr(start, end - start));
    if (!line.empty() && line.rfind("//", 0) != 0 && line[0] != '!') return false;
    start = end + 1;
  }
  return true;
}

bool ForEachSvfScanRecord(const std::string& path, const std::function<void(SvfScanRecord&)>& each,
                          std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  SvfScanListBuilder builder(each);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    builder.AddLine(line);
  }
  return true;
}

bool ReadSvfScanList(const std::string& path, std::vector<SvfScanRecord>& records, std::string& error) {
  records.clear();
  return ForEachSvfScanRecord(
      path, [&](SvfScanRecord& r) { records.push_back(std::move(r)); }, error);
}

void StreamReadbackReport(const std::string& path, int print_mode,
                          const std::function<void(const std::string&)>& append, SvfRunResult& result) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  const ReadbackBitMap& map = engine->Readback();
  const std::vector<ReadbackBitMap::Run>& runs = map.runs();
  // First pass: the number of statements, to know whether they pair.
  size_t count = 0;
  if (!ForEachSvfScanRecord(path, [&](SvfScanRecord&) { ++count; }, result.list_error)) return;
  result.statements = count;
  if (count != runs.size()) {
    AppendParseFailureHead(append);
    ForEachSvfScanRecord(path, [&](SvfScanRecord& r) { append(ParseFailureLine(r)); }, result.list_error);
    AppendParseFailureTail(append);
    return;
  }
  // Second pass: each statement with its own run of captured bits.
  SvfReportWriter writer(print_mode, append);
  std::string text;
  size_t i = 0;
  const bool read = ForEachSvfScanRecord(
      path,
      [&](SvfScanRecord& r) {
        text.clear();
        if (i < runs.size()) map.AppendRunText(runs[i], text);
        ++i;
        writer.Add(r, text);
      },
      result.list_error);
  if (!read || i != count) {  // the file changed under the run
    AppendParseFailureHead(append);
    AppendParseFailureTail(append);
    return;
  }
  writer.Finish();
}

SvfRunResult RunSvfWithReport(const std::string& path, int speed_index, int print_mode,
                              const std::function<void(const std::string&)>& append) {
  SvfRunResult r;
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  if (!GenVectorFromFile(engine, path, true)) {
    append("ERROR: Fail To Generate Vector.");
    return r;
  }
  r.generated = true;
  char size_text[200];
  std::snprintf(size_text, sizeof size_text, ">> Generate Vector Size %zu\n", engine->PinTckCount());
  append(size_text);
  append(std::string(60, '='));
  append(">> Start to program\n");
  // What an earlier play captured must not pass for this play's bits.
  engine->Readback().Clear();
  const CommandLine play = CommandLine::FromWords(SvfProgramWords(speed_index));
  const int rc = LineRunner().Hiding(MSG_RUN, 0).Hiding(MSG_PRG, 0).Eval(play);
  // A play whose TDO differs fails too, with every bit captured; a play
  // that captured nothing (no cable, busy cable, lost server) has nothing
  // to report.
  if (rc != 0 && engine->Readback().empty()) {
    engine->ReleasePins();
    append(std::string(60, '='));
    append("ERROR: Fail To Program.");
    return r;
  }
  r.played = true;
  StreamReadbackReport(path, print_mode, append, r);
  // The captured bits are not needed past the report; the map gives its
  // memory back.
  engine->Readback().Release();
  return r;
}

}  // namespace dl_gui
