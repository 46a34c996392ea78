/*
 * Joins SVF files by holding all their lines in memory before the output is opened, so a bad name
 * or an unreadable input leaves an existing output as it was.
 */
#include "config/svfgen/merge_svf.h"

#include <fstream>

#include "bits/output_file.h"
#include "ui/message.h"
#include "ui/text_compare.h"

bool MergeSvf(cfg::SvfFileGen&, const std::vector<std::string>& files, const std::string& output) {
  std::vector<std::string> lines;
  for (const std::string& name : files) {
    if (!EndsWithNoCase(name, ".svf")) {
      ReportMessage(MSG_PRG, 8003, "MergeSvf", "svf", name.c_str());
      return false;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
      ReportMessage(MSG_PRG, 8002, name.c_str());
      return false;
    }
    for (std::string line; std::getline(in, line);) {
      // The binary stream keeps the '\r' of a CRLF ending; dropping it here gives the joined file
      // plain '\n' endings whatever the inputs used.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
    }
    lines.emplace_back();
    lines.emplace_back();
  }
  OutputFile out;
  if (!out.Open(output)) {
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  for (const std::string& l : lines) {
    std::fwrite(l.data(), 1, l.size(), out.Stream());
    std::fputc('\n', out.Stream());
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  return true;
}
