/*
 * Finds the converter in the running executable's own directory, checks that it may be executed,
 * then starts it as a child process and waits for its end. The converter gets the SVF name and the
 * ZEP name derived from it, and its exit code becomes the result.
 */
#include "config/svfgen/zep_runner.h"

#include <tcl.h>
#include <unistd.h>

#include "platform/process.h"
#include "ui/message.h"
#include "ui/text_compare.h"

std::string ZepFileName(const std::string& svf_file) {
  std::string out;
  for (size_t i = 0; i < svf_file.size();) {
    if (i + 4 <= svf_file.size() && IsEqualNoCase(std::string_view(svf_file).substr(i, 4), ".svf")) {
      out += ".zep";
      i += 4;
    } else {
      out += svf_file[i++];
    }
  }
  return out;
}

bool RunZepConverter(const std::string& svf_file, bool full) {
  const char* exe = Tcl_GetNameOfExecutable();
  std::string dir = exe ? exe : "";
  // The cut keeps the separator, so /opt/x/tool gives /opt/x/svf2zep. A name without a separator
  // leaves the directory empty, and the check then looks in the current directory.
  const size_t cut = dir.find_last_of("/\\");
  dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
  const std::string converter = dir + "svf2zep";
  if (::access(converter.c_str(), X_OK) != 0) {
    // Going on without the ZEP file would report a conversion that never
    // happened as done.
    const std::string text = "zepgen haven't found in path: " + converter;
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  std::vector<std::string> argv = {converter, "-svffile", svf_file, "-zepfile", ZepFileName(svf_file)};
  if (full) argv.emplace_back("-full");
  qn_platform::ChildProcess child;
  if (!child.Start(argv)) {
    const std::string text = "zepgen: " + child.error();
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  if (!child.Wait(-1)) {
    ReportMessage(MSG_PRG, 8000, "wait error");
    return false;
  }
  // A converter that ran but ended with another code gives false without a message from here.
  return child.exit_code() == 0;
}
