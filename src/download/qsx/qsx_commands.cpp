/*
 * Turns the eye-diagram window's values into one download command line and names the first check a
 * bit file fails; an empty refusal lets the download go on.
 */
#include "download/qsx/qsx_commands.h"

namespace dl_gui {

CommandLine BuildQsxDownloadLine(const QsxDownloadWords& w) {
  CommandLine line("download");
  line.AddQuoted("-bit", w.bit_file)
      .Add("-mode", "jtag_burst")
      .Add("-spd", 7)
      .Add("-cable", w.cable)
      .Add("-total_dev", w.total)
      .Add("-cur_dev", w.current)
      .Add("-bypass", w.bypass);
  return line;
}

std::string QsxBitFileRefusal(const std::string& path, const std::string& device, const QsxBitFileQueries& q) {
  if (path.empty()) return "The bit file cannot be empty!";
  // Plain suffix matches: "top.bit" passes, while "top.BIT" is refused here before the disk is
  // touched.
  if (!path.ends_with("bit") && !path.ends_with("bin")) return "Current file type is not supported!";
  if (!q.exists(path)) return "File \"" + path + "\" does not exist!";
  if (!q.for_device(device, path)) return "The Device and file are not matched!";
  return {};
}

}  // namespace dl_gui
