/*
 * Turns the words of one download call into a DownloadOptions and supplies the default bypass
 * text. The device count and place are checked strictly and can refuse the call; the remaining
 * words are read leniently and refuse nothing. Values gather in a local struct that is moved to
 * `out` at the end, so a refused call leaves the caller's struct untouched.
 */
#include <climits>
#include "commands/download/download_options.h"

#include "config/svf/chain_info.h"
#include "ui/cmd_options.h"

namespace {

std::optional<int> IntOf(const OptionWords& o, const char* name) {
  int value = 0;
  if (!o.IntGiven(name, value)) return std::nullopt;
  return value;
}

}  // namespace

bool ReadDownloadOptions(int objc, Tcl_Obj* const objv[], DownloadOptions& out) {
  // The chain padding holds an entry a device: a count beyond any chain is
  // refused before anything is played.
  for (const char* option : {"-total_dev", "-cur_dev"})
    if (!RefuseCountAbove(objc, objv, "download:", option, kMaxChainDevices)) return false;
  // A place that is not a decimal count is refused: read as the default it
  // would load another device of the chain.
  DownloadOptions d;
  // The full int range lets a negative count through here; it becomes 1 further down, while 0
  // stays 0.
  const NumberRange any = NumberRange::Between(INT_MIN, INT_MAX);
  if (!ReadNumberOption(objc, objv, "download:", "-total_dev", any, d.total) ||
      !ReadNumberOption(objc, objv, "download:", "-cur_dev", any, d.current))
    return false;
  const OptionWords o{objc, objv};
  if (o.Given("-mode")) d.mode = o.Text("-mode");
  d.bit = o.Text("-bit");
  d.bas = o.Text("-bas");
  d.bin = o.Text("-bin");
  d.svf = o.Text("-svf");
  d.bit2 = o.Text("-bit2");
  d.bin2 = o.Text("-bin2");
  d.hex2 = o.Text("-hex2");
  d.vec = o.Text("-vec");
  d.output = o.Text("-output");
  d.host_name = o.Text("-host_name");
  d.rdbk = o.Text("-rdbk");
  d.error_max = o.Text("-error_max");
  d.start_addr = o.Text("-start_addr");
  d.spi_qe_cmd = o.Text("-spi_qe_cmd");
  // Without a command, the data word is ignored and stays empty.
  if (!d.spi_qe_cmd.empty()) d.spi_qe_data = o.Text("-spi_qe_data");
  d.bypass = o.Text("-bypass");
  d.cable = o.Int("-cable", 0);
  if (d.total < 0) d.total = 1;
  if (d.current < 0) d.current = 1;
  d.speed = IntOf(o, "-spd");
  d.data_length = IntOf(o, "-data_length");
  d.wait = IntOf(o, "-wait");
  d.sec = IntOf(o, "-sec");
  d.flashsize = IntOf(o, "-flashsize");
  // These flags record the word alone: with `-sec` as the last word, has_sec is true while `sec`
  // holds no value.
  d.has_start_addr = o.Has("-start_addr");
  d.has_data_length = o.Has("-data_length");
  d.has_sec = o.Has("-sec");
  d.has_bin = o.Has("-bin");
  d.verify = o.Has("-v");
  d.debug = o.Has("-d");
  d.s = o.Has("-s");
  d.golden_lock = o.Has("-golden_lock");
  d.using_golden_feature = o.Has("-using_golden_feature");
  d.check_lock = o.Has("-check_lock");
  out = std::move(d);
  return true;
}

std::string BypassOrDefaults(const std::string& bypass, int total) {
  if (!bypass.empty()) return bypass;
  std::string text = kDefaultBypassInstr;
  // A total of 3 gives three instructions and two '_'; 1, 0 or less still gives one.
  for (int i = 1; i < total; ++i) text += std::string("_") + kDefaultBypassInstr;
  return text;
}
