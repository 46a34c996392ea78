// reformat_pkg: a tab-separated package description rewritten as an
// aligned text table beside it.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "arch/text_table.h"
#include "bits/output_file.h"
#include "commands/bittools/bittools_commands.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// The last ".pkg" (any letter case) replaced by "_format.pkg"; a name
// without one gets "_format.pkg" appended, so the table never replaces
// its input.
std::string ReformatPkgOutputName(const std::string& input) {
  const size_t at = ToLowerText(input).rfind(".pkg");
  if (at == std::string::npos) return input + "_format.pkg";
  return input.substr(0, at) + "_format.pkg" + input.substr(at + 4);
}

}  // namespace

int ReformatPkgCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string pkg;
  if (!GetOptionString(objc, objv, "-pkg", pkg)) {
    ReportMessage(MSG_PRG, 8000, "-pkg argument is necessary.");
    return TCL_ERROR;
  }
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_regular_file(pkg, ec)) in.open(pkg, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    ReportMessage(MSG_PRG, 8002, pkg.c_str());
    return TCL_ERROR;
  }
  TableRows rows;
  size_t longest = 0;
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = TrimText(line);
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = text.find('\t', start);
      fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (fields.back().size() > longest) longest = fields.back().size();
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  if (in.bad()) {  // a read error, not the end of the file
    ReportMessage(MSG_PRG, 8002, pkg.c_str());
    return TCL_ERROR;
  }
  // Columns as wide as their widest cell + 4: no cell is cut.
  std::string table;
  FormatTable(table, rows, "", static_cast<int32_t>(longest + 4), static_cast<uint32_t>(rows.size()));

  const std::string out_name = ReformatPkgOutputName(pkg);
  OutputFile out;
  if (!out.Open(out_name, pkg) || std::fwrite(table.data(), 1, table.size(), out.Stream()) != table.size() ||
      !out.Commit()) {
    ReportMessage(MSG_PRG, 8002, out_name.c_str());
    return TCL_ERROR;
  }
  return TCL_OK;
}
