#include "download/debug/svf_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace dl_gui {

std::vector<std::string> SvfProgramWords(int index) {
  return {"program", "-mode", "svf", "-spd", std::to_string(index + 1)};
}

bool ReadSvfScanList(const std::string& path, std::vector<SvfScanRecord>& records, std::string& error) {
  records.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  SvfScanListBuilder builder;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    builder.AddLine(line);
  }
  records = std::move(builder.records());
  return true;
}

SvfRunResult RunSvfWithReport(const std::string& path, int speed_index, int print_mode,
                              const std::function<void(const std::string&)>& append,
                              std::vector<SvfScanRecord>& scan_list) {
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
  int rc;
  {
    MessageFilterGuard quiet_run(MSG_RUN, 0);
    MessageFilterGuard quiet_prg(MSG_PRG, 0);
    rc = EvalTclWords(SvfProgramWords(speed_index));
  }
  // A play whose TDO differs fails too, with every bit captured; a play
  // that captured nothing (no cable, busy cable, lost server) has nothing
  // to report.
  if (rc != 0 && engine->Readback().empty()) {
    engine->ReleasePins();
    ReadSvfScanList(path, scan_list, r.list_error);
    append(std::string(60, '='));
    append("ERROR: Fail To Program.");
    return r;
  }
  r.played = true;
  if (!ReadSvfScanList(path, scan_list, r.list_error)) return r;
  std::vector<std::string> texts;
  engine->GetReadbackData(texts);
  // The texts are not needed past the report; the map gives its memory back.
  engine->Readback().Release();
  BuildReadbackReport(
      scan_list, texts.size(), [&](size_t i) -> const std::string& { return texts[i]; }, print_mode, append);
  return r;
}

}  // namespace dl_gui
