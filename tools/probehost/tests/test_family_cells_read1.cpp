// The command layer's rules as every command that takes a device, a
// bitstream or a chain place inherits them, on every family: a chain place
// written in a form the command cannot read (hex for a decimal count, a
// word, a number with a tail, an empty word, 0, a place past the chain)
// either reads as the place meant or is refused with an error line; it
// never reaches another device of the chain with TCL_OK; a place option
// given twice takes its first value.  And every command of the table, given
// bad input with each die's part, fails whenever it reports an error.  Each
// test prints the cells it ran (command x family) and those it skipped with
// the reason.
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "family_cells.h"
#include "ui/cmd_registry.h"

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

std::string Bytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

// The device object of the chain file: its flash image, its sensors and,
// on the KV9 parts, the ADC of the main TAP and the TAPs after it.
std::string Target(const FamilyPart& f, const std::string& image, int temp = 600) {
  const ChipType chip(f.device);
  std::string d = R"({"device":")" + f.device + R"(","flash":{"image":")" + image + "\"}";
  if (chip.is_nw2_group || chip.is_kv7000 || chip.is_kv9000 || chip.is_kv9100 || chip.is_nw2p100 ||
      chip.is_nw2p35 || chip.is_nw2p55 || chip.is_mz6)
    d += R"(,"pvt":{"sensors":[{"temp":)" + std::to_string(temp) +
         R"(,"volt":100,"lvt":7,"svt":9,"hvt":11},{"temp":500,"volt":600}],"status":"0x80000000"})";
  if (chip.is_kv9000_group) d += R"(,"adc":{"0xff":"0x1234"})";
  // The status bits besides DONE that the status check wants (the model
  // keeps DONE itself).
  if (chip.is_qv3_tr_group) d += R"(,"registers":{"status":"0x0000001C"})";
  d += "}";
  if (chip.is_kv9000_group)
    d += R"(,{"device":"kd4_ps","ir_length":4,"idcode":"0x0710156B","idcode_instr":"0xE",)"
         R"("ps_tap":{"registers":{"0x100":"0xCAFE0001"}}},)"
         R"({"device":"kd4_dp","ir_length":4,"idcode":"0x5BA00477"},)"
         R"({"device":"kd4_mcu","ir_length":5,"idcode":"0x1C900A6D"})";
  return d;
}

// A command line with its place written as {P} (the device's own place is
// 2 of 2, behind a TR6 or a twin with a flash of other bytes and another
// temperature) and the file it writes
// ("" when its answer is its result).
struct PlaceLine {
  const char* line;
  const char* file;
};

const PlaceLine kPlaceLines[] = {
    {"read_flash -level {P} -total 2 -start_addr 0x1000 -length 16 -output rf.bin", "rf.bin"},
    {"read_sram -level {P} -total 2 -row_num 1 -output rs.txt", "rs.txt"},
    {"read_device_id -level {P} -total 2", ""},
    {"svfgen -scan_mode prog_sram -bit x.bit -svf s.svf -level {P} -total 2", "s.svf"},
    {"bit_to_vec -m jtag_burst -bit x.bit -vec v.vec -total_dev 2 -cur_dev {P}", "v.vec"},
    {"download -bit x.bit -mode jtag_burst -total_dev 2 -cur_dev {P}", ""},
    {"download -bit x.bit -total_dev 2 -cur_dev 2; eram_operate -check_status -chip {CHIP} -total 2 -level {P}", ""},
    {"insert_err -bit x.bit -g {0:3:5} -total_dev 2 -cur_dev {P}", ""},
    {"read_pvt -chip {CHIP} -total_dev 2 -cur_dev {P}", ""},
    {"serdes_access -chip {CHIP} -r -serdes_id 0 -g {10:1} -total_dev 2 -cur_dev {P}", ""},
    {"jtag_adc_access -r -addr 0xFF -total_dev 2 -cur_dev {P}", ""},
    {"ps_tap_register_operate -r -addr 0x100 -chip {CHIP} -total_dev 2 -cur_dev {P}", ""},
    {"gen_jtag_axis_vec -w pairs.txt -vec axis.vec -chip {CHIP} -total_dev 2 -cur_dev {P}", "axis.vec"},
};

// Place texts that name no place of the chain of two as a decimal count.
const char* const kBadPlaces[] = {"abc", "0x2", "2abc", "1.5", "{}", "0", "3"};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) text.replace(at, what.size(), with);
  return text;
}

// What a line gave: its code, its result or error lines, and its file.
struct Outcome {
  int rc = -1;
  std::string said;
  std::string file;
  std::string done;  // DONE of each device of the chain
  bool error_line = false;
};

class PlaceCells : public FamilyCells {
 protected:
  Outcome Run(const std::string& line, const std::string& file) {
    if (!file.empty()) fs::remove(dir_ / file);
    Fresh();
    Outcome o;
    o.rc = Eval(line);
    o.said = Result();
    for (const auto& m : qn_test::FlashMessages())
      if (m.find(" ERROR: ") != std::string::npos) {
        o.error_line = true;
        if (o.rc != TCL_OK) o.said += "\n" + m.substr(m.find('|') + 1);
      }
    if (!file.empty() && fs::exists(dir_ / file)) o.file = qn_test::ReadFile(dir_ / file);
    for (size_t i = 0; i < chain_.devices().size(); ++i)
      o.done += chain_.config(i) ? (chain_.config(i)->done() ? '1' : '0')
                : chain_.nw(i)   ? (chain_.nw(i)->done() ? '1' : '0')
                                 : '-';
    return o;
  }
};

TEST_F(PlaceCells, AChainPlaceThatDoesNotReadNeverReachesAnotherDevice) {
  const std::string held = Bytes(0x2000, 3), other = Bytes(0x2000, 4);
  qn_test::WriteFile(dir_ / "held.img", held);
  qn_test::WriteFile(dir_ / "other.img", other);
  qn_test::WriteFile(dir_ / "pairs.txt", "0x00000010 = 0x00000005\n");
  std::vector<std::unique_ptr<Cells>> cells;
  for (const PlaceLine& p : kPlaceLines) {
    const std::string command = p.line;
    const std::string last = command.substr(command.rfind("; ") == std::string::npos ? 0 : command.rfind("; ") + 2);
    cells.push_back(std::make_unique<Cells>(last.substr(0, last.find(' ')) + " with a bad place"));
  }
  std::vector<std::string> offending;
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(ChipType(f.device).die_name).second) continue;  // one part a die
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit", 3)) {
      for (auto& c : cells) c->Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    std::vector<std::pair<std::string, std::string>> chains = {
        {"behind a TR6", R"({"devices":[{"device":"tr6_4","flash":{"image":")" + (dir_ / "other.img").string() +
                             "\"}}," + Target(f, (dir_ / "held.img").string()) + "]}"}};
    // A twin in front answers as the target would: a command that takes it
    // for the target gives the target's kind of answer.  (A KV9 part's
    // twin would bring four TAPs more.)
    if (!ChipType(f.device).is_kv9000_group)
      chains.emplace_back("behind a twin", R"({"devices":[)" + Target(f, (dir_ / "other.img").string(), 300) + "," +
                                               Target(f, (dir_ / "held.img").string()) + "]}");
    for (size_t i = 0; i < std::size(kPlaceLines); ++i) {
      const PlaceLine& p = kPlaceLines[i];
      const std::string line = Replace(p.line, "{CHIP}", f.part);
      bool ran = false;
      std::string refused;
      for (const auto& [where, chain] : chains) {
        UseUsb(chain);
        const Outcome good = Run(Replace(line, "{P}", "2"), p.file);
        if (good.rc != TCL_OK) {
          refused = good.said.substr(good.said.find('\n') + 1);
          // A refusal says why.
          if (!good.error_line) offending.push_back(f.device + " " + where + ": " + line + " -> failed without an error line");
          continue;
        }
        ran = true;
        // The option given twice: its first value decides, as the option
        // helpers read it.
        const std::string before = line.substr(0, line.find(" {P}"));
        const std::string option = before.substr(before.rfind(' ') + 1);
        std::vector<std::string> bad_lines;
        for (const char* bad : kBadPlaces) bad_lines.push_back(Replace(line, "{P}", bad));
        bad_lines.push_back(Replace(line, "{P}", "2 " + option + " 1"));
        for (const std::string& bad_line : bad_lines) {
          UseUsb(chain);
          const Outcome o = Run(bad_line, p.file);
          if (o.rc == TCL_OK &&
              (o.error_line || o.said != good.said || o.file != good.file || o.done != good.done))
            offending.push_back(f.device + " " + where + ": " + bad_line + " -> TCL_OK, not the place 2 of 2 (result '" +
                                o.said + "', DONE " + o.done + " for " + good.done + ")");
          else if (o.rc != TCL_OK && !o.error_line)
            offending.push_back(f.device + " " + where + ": " + bad_line + " -> failed without an error line");
        }
      }
      if (!ran) {
        cells[i]->Skipped(Label(f), "the device at its own place is refused: " + refused);
        continue;
      }
      cells[i]->Ran(Label(f));
    }
  }
  std::printf("[cells] places tried: 2 (the place meant), then");
  for (const char* bad : kBadPlaces) std::printf(" '%s'", bad);
  std::printf(", and the place option given twice (2, then 1); a negative place is not tried: these commands take "
              "it as 1\n");
  for (const std::string& o : offending) ADD_FAILURE() << o;
}

}  // namespace

namespace {

// The options of a usage text with their placeholder ("" for a flag), the
// first occurrence of an option deciding, as the argument check reads it.
std::vector<std::pair<std::string, std::string>> UsageOptions(const std::string& usage) {
  std::vector<std::string> words;
  std::istringstream in(usage);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<std::pair<std::string, std::string>> out;
  std::set<std::string> seen;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i][0] != '-') continue;
    const bool value = i + 1 < words.size() && words[i + 1][0] == '<';
    if (seen.insert(words[i]).second) out.emplace_back(words[i], value ? words[i + 1] : "");
    if (value) ++i;
  }
  return out;
}

// Lines that report an error and succeed because the command's own text
// wants it, with that reason.
struct Kept {
  const char* command;
  const char* option;  // "" for any line of the command
  const char* why;
};
const Kept kKeptSuccess[] = {
    {"check_reg", "", "answers with its code alone: a status bit of 0 fails silently"},
    {"fuse_to_adsr", "", "an illegal address is reported and the command succeeds"},
    {"adsr_to_fuse", "", "an illegal address is reported and the command succeeds"},
    {"frameaddr_to_fuse", "", "an illegal address is reported and the command succeeds"},
    {"modify_register", "-g", "\"Haven't found name\" is reported and the command succeeds"},
    {"error_injection", "-g", "an unknown type is reported and the command succeeds"},
    {"gen_partial_bit", "-g", "a -g entry that does not convert is reported and the command succeeds"},
};

// Bad input of each kind on every command of the table: no option, each
// value option given a file that does not exist and a file of text that is
// no file of the tool, a number that is a word,
// a list that names nothing; each with -chip naming the die's part where
// the command takes -chip, on a cable holding that part alone.  An error
// line fails the command unless its text wants success; a failure says why.
TEST_F(PlaceCells, EveryCommandOfTheTableFailsWhenItReportsAnError) {
  Cells cells("the command table with bad input");
  std::vector<std::string> offending;
  size_t lines_run = 0;
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    if (!dies.insert(ChipType(f.device).die_name).second) continue;  // one part a die
    SCOPED_TRACE(Label(f));
    if (!WriteSramBit(f, "x.bit", 3)) {
      cells.Skipped(Label(f), "no configuration model of this device in probehost");
      continue;
    }
    for (const std::string& name : GetAllCommandNames()) {
      // connect_cable starts and stops servers and names hosts: its bad
      // input is checked by its own tests.
      if (name == "connect_cable") continue;
      const auto options = UsageOptions(GetCommandUsage(name));
      bool chip = false;
      for (const auto& [o, kind] : options) chip = chip || o == "-chip";
      const std::string tail = chip ? " -chip " + f.part : "";
      std::vector<std::pair<std::string, std::string>> lines = {{name + tail, ""}};
      for (const auto& [o, kind] : options) {
        if (o == "-chip" || o == "-host_name" || o == "-cable") continue;
        if (kind == "<string>") {
          lines.emplace_back(name + " " + o + " no_such_file.bit" + tail, o);
          lines.emplace_back(name + " " + o + " junk.bit" + tail, o);
        }
        if (kind == "<integer>" || kind == "<double>") lines.emplace_back(name + " " + o + " zz" + tail, o);
        if (kind == "<list>") lines.emplace_back(name + " " + o + " {no_such_file.bit}" + tail, o);
      }
      for (const auto& [line, option] : lines) {
        SCOPED_TRACE(line);
        UseUsb(qn_test::PartChain(f));
        // A file that is there but holds nothing the option wants.
        qn_test::WriteFile(dir_ / "junk.bit", "not a file of this tool\n");
        Fresh();
        const int rc = Eval(line);
        ++lines_run;
        std::string error;
        bool said = false;
        for (const auto& m : qn_test::FlashMessages()) {
          if (m.rfind("RUN-", 0) == 0) continue;
          said = true;
          if (error.empty() && m.find(" ERROR: ") != std::string::npos) error = m.substr(m.find('|') + 1);
        }
        // An output option writes the file: it names no input of a later line.
        fs::remove_all(dir_ / "no_such_file.bit");
        bool kept = false;
        for (const Kept& k : kKeptSuccess)
          kept = kept || (name == k.command && (std::string(k.option).empty() || option == k.option));
        if (!error.empty() && rc == TCL_OK && !kept)
          offending.push_back(f.device + ": " + line + " -> TCL_OK after " + error);
        if (rc != TCL_OK && !said && Result().empty() && name != "check_reg")
          offending.push_back(f.device + ": " + line + " -> failed without a message");
      }
    }
    cells.Ran(Label(f));
  }
  std::printf("[cells] %zu command lines run; success kept after an error line where the command's text wants it:\n",
              lines_run);
  for (const Kept& k : kKeptSuccess) std::printf("[cells]   %s %s: %s\n", k.command, k.option, k.why);
  for (const std::string& o : offending) ADD_FAILURE() << o;
}

}  // namespace
