// print_bit_cfgreg: the configuration-register writes of a bitstream,
// printed register by register into a text file.  The family register model
// serves only as the formatter: the bits found in the file are set into a
// register object of the chip's family that this command owns, and that
// object prints its table.
#include "commands/flashimage/print_bit_cfgreg.h"

#include <stdlib.h>
#include <tcl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "arch/chip_type.h"
#include "commands/flashimage/flashimage_commands.h"
#include "config/cfgreg/config_regs.h"
#include "config/packet/bit_to_bin.h"
#include "config/packet/func_bit.h"
#include "config/packet/generation_parsers.h"
#include "config/packet/parse_bit.h"
#include "bits/output_file.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kLogTag = "PrintBitCfgReg: ";

void ReportFailure(const std::string& text) { ReportMessage(MSG_PRG, 8001, kLogTag, text.c_str()); }

std::string WordBits(uint32_t word) {
  std::string bits(32, '0');
  for (int i = 0; i < 32; ++i)
    if ((word >> (31 - i)) & 1u) bits[i] = '1';
  return bits;
}

// Register type of a CPLD register-write command byte, or REG_UNKNOWN.
cfg::RegType CpldRegType(uint32_t code) {
  switch (code) {
    case 0x42: return cfg::REG_CTRL;
    case 0x43: return cfg::REG_STARTUP;
    case 0x44: return cfg::REG_TRIM;
    default: return cfg::REG_UNKNOWN;
  }
}

// Register type of an NW packet register address, or REG_UNKNOWN.
cfg::RegType NwRegType(uint32_t packet) {
  switch (packet) {
    case cfg::PKT_CTRL0: return cfg::REG_CTRL0;
    case cfg::PKT_CTRL1: return cfg::REG_CTRL1;
    case cfg::PKT_CTRL2: return cfg::REG_CTRL2;
    case cfg::PKT_STARTUP0: return cfg::REG_STARTUP0;
    case cfg::PKT_STARTUP1: return cfg::REG_STARTUP1;
    case cfg::PKT_TRIM0: return cfg::REG_TRIM0;
    case cfg::PKT_TRIM1: return cfg::REG_TRIM1;
    case cfg::PKT_TRIM2: return cfg::REG_TRIM2;
    case cfg::PKT_TRIM3: return cfg::REG_TRIM3;
    case cfg::PKT_TRIM_MASK: return cfg::REG_TRIM_MASK;
    default: return cfg::REG_UNKNOWN;
  }
}

// Writes the collected text as the whole log file: complete or absent, and
// never onto the bitstream it was read from.
bool WriteLogFile(const std::string& log_file, const std::string& input, const std::string& text) {
  OutputFile out;
  if (!out.Open(log_file, input)) {
    ReportMessage(MSG_PRG, 8002, log_file.c_str());
    return false;
  }
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size()) {
    ReportMessage(MSG_PRG, 8002, log_file.c_str());
    return false;
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, log_file.c_str());
    return false;
  }
  return true;
}

// A private folder for the intermediate binary image; removed with the object.
class PrivateTempFolder {
 public:
  PrivateTempFolder() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "qn_print_bit_cfgreg_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PrivateTempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

  bool Ok() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The CPLD register writes of a binary stream.  The scan names its own
// parse faults; a file that does not open, and a stream without a sync
// word, which the scan passes over silently, are reported here with the
// user's file name.
bool ReadCpldWrites(const std::string& stream_file, const std::string& bit_file,
                    std::vector<cfg::CpldRegWrite>& writes) {
  cfg::FuncBit reader(stream_file);
  if (!reader.IsOpen()) {
    // A missing file has been reported already, on the way in.
    std::error_code ec;
    if (std::filesystem::exists(stream_file, ec)) ReportMessage(MSG_PRG, 8002, bit_file.c_str());
    return false;
  }
  ErrorMessageKeeper kept;
  if (cfg::GetCpldRegWrites(reader, writes)) return true;
  if (kept.errors().empty()) ReportFailure(bit_file + " holds no configuration stream (no sync word found)");
  return false;
}

}  // namespace

bool PrintCpldRegs(const std::vector<cfg::CpldRegWrite>& writes, const std::string& log_file,
                   std::unique_ptr<cfg::ConfigReg> reg, const std::string& input) {
  if (!reg) return false;
  std::ostringstream text;
  for (const cfg::CpldRegWrite& w : writes) {
    const cfg::RegType type = CpldRegType(w.code);
    if (type == cfg::REG_UNKNOWN) continue;
    reg->PrintReg(type, WordBits(w.data), text);
    text << "\n";
  }
  reg.reset();
  return WriteLogFile(log_file, input, text.str());
}

bool PrintNwRegs(const std::vector<cfg::RegPacket>& packets, const std::string& log_file,
                 std::unique_ptr<cfg::ConfigReg> reg, const std::string& input) {
  if (!reg) return false;
  std::ostringstream text;
  for (const cfg::RegPacket& p : packets) {
    const cfg::RegType type = NwRegType(p.reg);
    if (type == cfg::REG_UNKNOWN || p.data.empty()) continue;
    const std::string bits = WordBits(p.data.front());
    if (type == cfg::REG_TRIM_MASK) {
      // The mask is shown as the mask column of the trim tables.
      reg->SetRegValue(type, bits);
      continue;
    }
    reg->PrintReg(type, bits, text);
    text << "\n";
  }
  reg.reset();
  return WriteLogFile(log_file, input, text.str());
}

int PrintBitCfgregCmd(Tcl_Interp* /*interp*/, int objc, Tcl_Obj* const objv[]) {
  std::string chip_name;
  if (!GetOptionString(objc, objv, "-chip", chip_name)) {
    ReportFailure("please use -chip option to specify the chip_type");
    return TCL_ERROR;
  }
  const ChipType chip(chip_name);
  std::unique_ptr<cfg::ConfigReg> reg;
  {
    MessageFilterGuard quiet(MSG_PRG, 0);
    reg = CreatePartConfigReg(chip);
  }
  if (!reg) {
    ReportFailure("the device " + chip_name + " is not supported");
    return TCL_ERROR;
  }

  std::string bit_file;
  if (!GetOptionString(objc, objv, "-bit", bit_file)) {
    ReportFailure("please use -bit option to specify the bit file");
    return TCL_ERROR;
  }
  std::error_code ec;
  const bool missing = !std::filesystem::exists(bit_file, ec);
  if (missing) ReportMessage(MSG_PRG, 8002, bit_file.c_str());

  std::string log_file;
  if (!GetOptionString(objc, objv, "-log_file", log_file)) {
    ReportFailure("please use -log_file option to specify the out file");
    return TCL_ERROR;
  }

  if (FamilyRowOf(chip).bit_report == BitReport::kRegisters) {
    std::string stream_file = bit_file;
    // A .bit file is first turned into its binary image.  The image lives in
    // a private temporary folder, so no file of the user's is overwritten or
    // deleted on the way.
    PrivateTempFolder temp;
    if (EndsWithNoCase(bit_file, ".bit")) {
      if (!temp.Ok()) {
        ReportMessage(MSG_PRG, 8002, "temporary folder");
        return TCL_ERROR;
      }
      const std::string name = std::filesystem::path(bit_file).filename().string();
      stream_file = (temp.Path() / (name.substr(0, name.rfind('.')) + "_tmp.bin")).string();
      std::string cause;
      if (!RunBitToBin(bit_file, stream_file, &cause)) {
        // The conversion runs silenced; its cause is said here (a missing
        // file has been reported already).
        if (!missing) ReportFailure("cannot convert " + bit_file + " into a binary stream: " + cause);
        return TCL_ERROR;
      }
    }
    std::vector<cfg::CpldRegWrite> writes;
    if (!ReadCpldWrites(stream_file, bit_file, writes)) return TCL_ERROR;
    if (!PrintCpldRegs(writes, log_file, std::move(reg), bit_file)) return TCL_ERROR;
  } else {
    std::unique_ptr<cfg::ParseBit> parser = cfg::OpenPacketParser(chip, bit_file);
    if (!parser) {
      ReportFailure("the device " + chip_name.substr(0, 1000) + " is not supported");
      return TCL_ERROR;
    }
    std::vector<cfg::RegPacket> packets;
    ErrorMessageKeeper kept;
    const bool read = parser->GetRegPackets(packets);
    const bool opened = parser->IsOpen();
    parser.reset();
    if (!read) {
      // A missing file has been reported already; a stream without a sync
      // word is passed over silently by the reader.
      if (opened && kept.errors().empty())
        ReportFailure(bit_file + " holds no configuration stream (no sync word found)");
      return TCL_ERROR;
    }
    if (!PrintNwRegs(packets, log_file, std::move(reg), bit_file)) return TCL_ERROR;
  }

  ReportMessage(MSG_PRG, 1000, ("Generate file " + log_file).c_str());
  return TCL_OK;
}
