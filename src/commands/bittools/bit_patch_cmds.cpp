// change_cpld_frame, error_injection and modify_register: copies of a
// bitstream with fuse bits flipped, errors injected or register fields set,
// their CRCs renewed.  SRAM families are patched at the level of register
// packets, the flash-configured CPLD families at the level of records.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/cpld_inst.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "bits/int_hex.h"
#include "bits/output_file.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/bittools_commands.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "config/frame/frame_geometry.h"
#include "config/packet/axis_packet.h"
#include "config/packet/name_tables.h"
#include "config/packet/parse_bit.h"
#include "config/svfgen/bit_content.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Only reports the text. Ending the command is up to the caller, and several callers report and go
// on, for instance after an unknown error type or a field name that no register has.
void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }
void Info(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }

// ---- record path --------------------------------------------------------

const char* const kFeaturePrefix = "1111111111011101011001101011101100100010";
// NameOfRecord compares all 32 of these bits, so a record that merely begins with the byte 0xCC is
// not taken for the sync record.
const char* const kSyncBits = "11001100010101011010101000110011";

// One record as text, one '0' or '1' character per bit, so that commands can address a bit by its
// index. The name is worked out when the record is read and is not renewed when the bits change.
struct Record {
  std::string bits;
  std::string name;  // empty: not named
  // Decides the output: RecordFileBytes leaves a marked record out of the body and of both CRCs,
  // while BinRecordBytes writes it like the others.
  bool feature = false;
};

// The first eight bits, most significant first, are the operation code. Comment rows and records
// shorter than a byte get an empty name, which the callers treat as unnamed.
std::string NameOfRecord(const std::string& bits) {
  if (bits.empty() || bits[0] == '#' || bits.size() < 8) return {};
  int op = 0;
  for (int i = 0; i < 8; ++i) op = (op << 1) | (bits[static_cast<size_t>(i)] == '1' ? 1 : 0);
  // The sync record is named by its own leading digits. The preamble error and RenewGcrc search
  // for exactly this text, so the three places must change together.
  if (op == 0xCC && bits.compare(0, 32, kSyncBits) == 0) return "11001100";
  // The top bit of the code is forced on before the lookup, so both forms of an instruction share
  // one name: 0x22 and 0xA2 are both looked up as 0xA2. SetRecordFields reads that same bit as the
  // sign that a CRC-16 follows.
  return cfg::CPLDInstType::Instance()->GetName((op & 0x7F) | 0x80);
}

// The records of a CPLD .bit file: the feature-code record of its header,
// then the body records.  False after the caller's message.
bool ReadRecords(const std::string& path, bittool::CpldBitFile& file, std::vector<Record>& records) {
  if (!bittool::ReadCpldBitFile(path, file)) return false;
  records.clear();
  const std::string feature = bittool::FeatureCodeBits(file.header);
  // The header's feature record goes first, ahead of the body, and is marked as a feature without
  // comparing its prefix.
  if (!feature.empty()) records.push_back({feature, NameOfRecord(feature), true});
  for (const std::string& r : file.records) {
    Record rec{r, NameOfRecord(r), false};
    // The comparison covers 40 characters, so a record shorter than that cannot match and stays an
    // ordinary one.
    rec.feature = r.compare(0, 40, kFeaturePrefix) == 0;
    records.push_back(std::move(rec));
  }
  return true;
}

// The records of a CPLD .bin image: the file's bits cut into records by
// the flash-family reader.  False after the caller's message.
bool ReadBinRecords(const std::string& path, const ChipType& chip, std::vector<Record>& records) {
  BitContent content;
  if (!ReadBitContentByExt(path, chip, content)) return false;
  records.clear();
  for (const BitLine& row : content.rows) {
    std::string bits = RowText(row);
    // Rows that are empty or start with '#' carry no record bits and would otherwise end up in the
    // output image.
    if (bits.empty() || bits[0] == '#') continue;
    Record rec{bits, NameOfRecord(bits), false};
    rec.feature = bits.compare(0, 40, kFeaturePrefix) == 0;
    records.push_back(std::move(rec));
  }
  return true;
}

// A .bin output: every record of more than 7 bits as its whole bytes, no
// lengths and no header.
std::string BinRecordBytes(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) {
    if (r.bits.size() <= 7) continue;
    // Packs the text eight characters at a time, first character into the highest bit: "10000001"
    // becomes 0x81. The loop takes full groups only, so a record of 20 bits gives two bytes.
    for (size_t i = 0; i + 8 <= r.bits.size(); i += 8) {
      uint8_t b = 0;
      for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>((b << 1) | (r.bits[i + k] == '1' ? 1 : 0));
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string Flip(char c) { return std::string(1, c == '1' ? '0' : '1'); }

// The output of the record path: the header's '#' lines up to the transfer
// line, CRC lines renewed, an empty line, then every non-feature record.
std::string RecordFileBytes(const bittool::CpldBitFile& file, const std::vector<Record>& records) {
  // The same records are gathered in two forms: the encoded bytes in body feed the transfer CRC,
  // the bare bit text feeds the bitstream CRC. Both must be complete before the header is written,
  // because the header comes first and carries the two values.
  std::string body, bits;
  for (const Record& r : records) {
    if (r.feature) continue;
    bittool::AppendRecordBytes(body, r.bits);
    bits += r.bits;
  }
  std::string out;
  for (const std::string& line : file.header) {
    if (line.empty() || line[0] != '#') continue;
    std::string l = line;
    // Tested on the line as read, before it may be replaced below. The header ends after this
    // line, so anything that followed it in the input is not copied.
    const bool transfer = l.rfind("# Transfer CRC:", 0) == 0;
    if (ContainsNoCase(l, "Bitstream CRC")) {
      l = "# Bitstream CRC: " + GetCrc32BitStringFromBits(bits);
    } else if (ContainsNoCase(l, "Transfer CRC")) {
      l = "# Transfer CRC: " + bittool::CrcBitText(body);
    }
    out += l;
    out += '\n';
    if (transfer) break;
  }
  out += '\n';
  out += body;
  return out;
}

// The records of the input by its kind.
bool ReadInputRecords(const std::string& path, const std::string& ext, const ChipType& chip,
                      bittool::CpldBitFile& file, std::vector<Record>& records) {
  if (ext == ".bin") return ReadBinRecords(path, chip, records);
  // For a .bin input the file argument is left untouched; that is enough because OutputBytes does
  // not use it for that kind. An extension other than these two counts as a failed read.
  return ext == ".bit" && ReadRecords(path, file, records);
}

std::string OutputBytes(const std::string& ext, const bittool::CpldBitFile& file, const std::vector<Record>& records) {
  return ext == ".bin" ? BinRecordBytes(records) : RecordFileBytes(file, records);
}

// Writes "dump.txt": every named record and its bits in hex.
bool WriteRecordDump(const std::vector<Record>& records, const std::string& input) {
  std::string text;
  for (const Record& r : records) {
    if (r.name.empty()) continue;
    text += r.name + "    " + bittool::BitsToUpperHex(r.bits) + "\n";
  }
  return bittool::WriteOutputFile("dump.txt", input, text);
}

// ---- packet path --------------------------------------------------------

struct PacketFile {
  std::vector<std::string> header;
  std::vector<cfg::BitPacket> packets;
};

// Writes the header lines (the transfer CRC line renewed) and the packets,
// streamed: the CRC is taken in a first pass over the packets.
bool WritePacketFile(const PacketFile& f, const std::string& output, const std::string& input) {
  uint32_t crc = 0xFFFFFFFFu;
  // The running value passes from packet to packet in file order, the same order in which the sink
  // writes the words below. A change to one loop has to be made in the other, or the header's CRC
  // no longer fits the body.
  for (const cfg::BitPacket& p : f.packets) crc = bittool::UpdateWordsCrc(crc, p.words.data(), p.words.size());
  const std::string crc_text = bittool::CrcValueText(crc);
  std::string out;
  for (const std::string& line : f.header) {
    out += ContainsNoCase(line, "Transfer CRC:") ? bittool::TransferCrcLine(line, crc_text) : line;
    out += '\n';
  }
  OutputFile file;
  if (!bittool::OpenOutput(file, output, input)) return false;
  // An empty header is a valid case and must not count as a failed write.
  bool ok = out.empty() || std::fwrite(out.data(), 1, out.size(), file.Stream()) == out.size();
  bittool::WordSink sink(file.Stream());
  for (const cfg::BitPacket& p : f.packets) sink.Put(p.words.data(), p.words.size());
  // Flush stands on the left so that it runs even when the header write has already failed; the
  // other way round the short circuit would skip it.
  ok = sink.Flush() && ok;
  if (!ok) {
    // A failed write is discarded, never committed, so a partial stream does not become the output
    // file.
    file.Discard();
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  return bittool::CommitOutput(file);
}

// Finds the nth packet of a name, counting from 0 and ignoring case. The counter goes down only on
// a name match: with nth 1 the first match lowers it to 0 and the second is returned. The pointer
// refers into the vector, so it must not be kept across an insertion of packets.
cfg::BitPacket* FirstPacket(PacketFile& f, const std::string& name, size_t nth = 0) {
  for (cfg::BitPacket& p : f.packets)
    if (IsEqualNoCase(p.name, name) && nth-- == 0) return &p;
  return nullptr;
}

// A write of one data word to a packet register address; op 1 closes with
// the CRC, op 0 with a NOOP.
cfg::BitPacket WritePacket(const std::string& name, uint32_t reg, uint32_t value, uint32_t op) {
  return cfg::BitPacket{name, cfg::AxisPacket(op, reg, 0, {value}, 0).ToWords()};
}

// The op is the lowest bit of the top four of the head word: a head starting with hex 3 gives 1,
// one starting with 2 gives 0. Callers pass it back to WritePacket so that a rewritten packet
// keeps its kind of closing word. An empty packet counts as op 1.
uint32_t OpOf(const cfg::BitPacket& p) { return p.words.empty() ? 1u : (p.words[0] >> 28) & 1u; }

// Input and output names of the three commands.
bool InputAndOutput(int objc, Tcl_Obj* const objv[], bool allow_bin, const std::string& suffix,
                    std::string& input, std::string& ext, std::string& output) {
  // The option, not the file name, decides the extension, and -bit wins when both options are
  // given. The extension later selects both the reader and the writer.
  if (GetOptionString(objc, objv, "-bit", input)) ext = ".bit";
  else if (allow_bin && GetOptionString(objc, objv, "-bin", input)) ext = ".bin";
  else return false;
  if (!GetOptionString(objc, objv, "-output", output)) output = bittool::AddNameSuffix(input, ext, suffix);
  return true;
}

// Accepts an optional sign and decimal digits with blanks around them: " -15 " gives -15, while
// "", "+" and "12a" are refused. After a refusal v may hold a partial number, so callers must test
// the result first.
bool ParseWholeInt64(const std::string& text, int64_t& v) {
  const std::string t = TrimText(text);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  // At most 12 digits are taken, which keeps the sum below far from the limit of a 64-bit integer.
  if (i == t.size() || t.size() - i > 12) return false;
  v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  if (neg) v = -v;
  return true;
}

// What became of one field set on a register value.
enum class FieldSet { kSet, kRefused, kUnread };

// Sets one field on a register value through the model.  A value that the
// family's option table refuses (not one of the field's options, not bit
// text of the field's width) is reported, naming the field and the value,
// and leaves `reg` as it was.
FieldSet SetFieldOn(cfg::ConfigReg& model, cfg::RegType type, const std::string& field, const std::string& value,
                    uint32_t& reg) {
  std::string bits;
  // The register's present value is loaded into the model first, highest bit in front, so that
  // setting one field leaves the others as the file has them and not as the model last held them.
  for (int i = 31; i >= 0; --i) bits.push_back(((reg >> i) & 1) ? '1' : '0');
  model.SetRegValue(type, bits);
  if (!model.SetFieldValue(type, field, value, false)) {
    std::vector<std::string> options;
    model.GetFieldOptions(type, field, options);
    std::string width;
    // The text fetched here serves only for its length, which is the number of bits the message
    // tells the user to give.
    model.GetFieldDefault(type, field, width, true);
    std::string text = "Invalid value " + value + " for field " + field + ": it takes ";
    if (!options.empty()) {
      for (size_t i = 0; i < options.size(); ++i) text += (i ? ", " : "") + options[i];
      text += " or ";
    }
    text += std::to_string(width.size()) + " bits of 0 and 1.";
    Refuse(text);
    return FieldSet::kRefused;
  }
  std::string now;
  // A separate result from a refusal: the value was accepted but the register could not be read
  // back. Callers pass over the register then, whereas a refusal ends the command.
  if (!model.GetRegValue(type, now)) return FieldSet::kUnread;
  uint32_t v = 0;
  for (char c : now) v = (v << 1) | (c == '1' ? 1u : 0u);
  reg = v;
  return FieldSet::kSet;
}

}  // namespace

// ---- change_cpld_frame ---------------------------------------------------

int ChangeCpldFrameCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string input, ext, output;
  if (!InputAndOutput(objc, objv, false, "_change", input, ext, output)) {
    Refuse("please select input file use -bit");
    return TCL_ERROR;
  }
  const std::string device = bittool::DeviceOfFile(input);
  const ChipType chip(device);
  if (!FamilyRowOf(chip).flash_based) {
    Refuse("Current device is: " + device + ", not support.");
    return TCL_ERROR;
  }
  // Word line to the bit lines to flip in it. Repeated items for one word line gather in one list,
  // and a bit named twice is flipped twice, ending as it was.
  std::map<uint64_t, std::vector<uint64_t>> changes;
  if (HasOption(objc, objv, "-g")) {
    std::vector<std::string> items;
    GetOptionList(interp, objc, objv, "-g", items);
    for (const std::string& item : items) {
      const size_t c = item.find(':');
      // Only items with exactly one colon count; "5" and "1:2:3" are passed over without a
      // message.
      if (c == std::string::npos || item.find(':', c + 1) != std::string::npos) continue;
      int64_t wl = 0, bl = 0;
      if (!ParseWholeInt64(item.substr(0, c), wl) || !ParseWholeInt64(item.substr(c + 1), bl)) {
        Refuse(item + ": wl and bl must be decimal numbers");
        return TCL_ERROR;
      }
      // Negative values compare as large unsigned numbers.
      changes[static_cast<uint32_t>(wl)].push_back(static_cast<uint32_t>(bl));
    }
  }
  bittool::CpldBitFile file;
  if (!bittool::ReadCpldBitFile(input, file)) {
    Refuse("Got bit content from " + input + " failed.");
    return TCL_ERROR;
  }
  uint32_t frame_count = 0, frame_bits = 0;
  if (!GetFrameGeometry(chip, frame_count, frame_bits, "Change cpld frame")) return TCL_ERROR;
  // Every position is checked before a record is touched, since the flip below indexes the bits
  // directly. Counting starts at 0, so with 100 frames the highest word line accepted is 99.
  for (const auto& c : changes) {
    if (c.first >= frame_count) {
      Refuse("Input wl is " + std::to_string(c.first) + ", bigger than max wl " + std::to_string(frame_count));
      return TCL_ERROR;
    }
    for (uint64_t bl : c.second)
      if (bl >= frame_bits) {
        Refuse("Input bl is " + std::to_string(bl) + ", bigger than max bl " + std::to_string(frame_bits));
        return TCL_ERROR;
      }
  }
  // Walk the records: the first record of frame length + 48 bits is frame 0,
  // every record from there on counts one index.
  std::string previous;
  bool in_frames = false;
  uint64_t index = 0;
  for (std::string& r : file.records) {
    // The 48 extra bits are the 16-bit CRC and the 32 zeros that follow the frame data, as rebuilt
    // below: a frame of 320 bits stands in a record of 368. The length matters only for finding
    // frame 0; after that the index alone decides.
    if (!in_frames && r.size() != frame_bits + 48u) {
      previous = r;
      continue;
    }
    in_frames = true;
    const auto it = changes.find(index);
    // A record too short to hold a whole frame is left alone but still takes up an index, so the
    // numbers of later frames do not shift.
    if (it != changes.end() && r.size() >= frame_bits) {
      std::string bits = r.substr(0, frame_bits);
      for (uint64_t bl : it->second) bits[bl] = Flip(bits[bl])[0];
      // Frame 0 is summed together with the record before it, the other frames by themselves. The
      // CRC is taken after the flips, so the changed frame carries a matching one.
      const std::string crc = GetCrc16BitString(index == 0 ? previous + bits : bits);
      r = bits + crc + std::string(32, '0');
    }
    ++index;
  }
  std::string body;
  for (const std::string& r : file.records)
    if (!r.empty()) bittool::AppendRecordBytes(body, r);
  const std::string transfer = "# Transfer CRC: " + bittool::CrcBitText(body);
  std::string out;
  bool has_transfer = false;
  for (const std::string& line : file.header) {
    if (line.empty() || line[0] != '#') continue;
    if (line.rfind("# Bitstream CRC", 0) == 0) {
      out += "# Bitstream CRC: " + std::string(32, '0') + "\n";
    } else if (line.rfind("# Transfer CRC", 0) == 0) {
      out += transfer + "\n";
      has_transfer = true;
    } else {
      out += line + "\n";
    }
  }
  // A header without a transfer CRC line gets one at its end, since the value has been computed in
  // any case.
  if (!has_transfer) out += transfer + "\n";
  out += '\n';
  out += body;
  return bittool::WriteOutputFile(output, input, out) ? TCL_OK : TCL_ERROR;
}

// ---- error_injection -----------------------------------------------------

int ErrorInjectionCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string input, ext, output;
  if (!InputAndOutput(objc, objv, true, "_corruption", input, ext, output)) {
    Refuse("please select input file use -bit/bin");
    return TCL_ERROR;
  }
  const ChipType chip(bittool::DeviceOfFile(input));
  std::vector<std::string> types;
  if (HasOption(objc, objv, "-g")) {
    std::vector<std::string> items;
    GetOptionList(interp, objc, objv, "-g", items);
    for (const std::string& item : items) {
      const std::string t = ToLowerText(TrimText(item));
      if (t == "idcode" || t == "crc" || t == "cmd_invalid" || t == "preamble" || t == "gcrc") {
        types.push_back(t);
      } else {
        // An unknown type is reported and dropped; the remaining types are still applied and the
        // output is still written.
        Refuse("Current error type: " + item +
               " not support. legal type are idcode, crc, cmd_invailid, preamble, gcrc");
      }
    }
  }
  if (FamilyRowOf(chip).flash_based) {
    bittool::CpldBitFile file;
    std::vector<Record> records;
    if (!ReadInputRecords(input, ext, chip, file, records) || records.empty()) {
      Refuse("Got bit content failed.");
      return TCL_ERROR;
    }
    bool named = false;
    // One record with a known name is enough to accept the input. With none at all the bits were
    // not cut into instructions, and no error could be placed.
    for (const Record& r : records) named = named || !r.name.empty();
    if (!named) {
      Refuse("Parse input file error, please check input file format.");
      return TCL_ERROR;
    }
    if (!WriteRecordDump(records, input)) return TCL_ERROR;
    // Searches by the name stored at reading time, so after cmd_invalid has cleared the operation
    // code of WRITE_CTRL a later crc item still finds that record. The pointers stay valid because
    // the list is not resized here.
    const auto first = [&records](const std::string& name) -> Record* {
      for (Record& r : records)
        if (r.name == name) return &r;
      return nullptr;
    };
    for (const std::string& t : types) {
      Record* r = nullptr;
      std::string before;
      if (t == "idcode") {
        r = first("VERIFY_IDCODE");
        // A register record holds its value in bits 32 to 63, so bit 63 is the lowest bit of the
        // value. A shorter record is left alone and, with the pointer cleared, nothing is logged.
        if (r && r->bits.size() >= 64) {
          before = r->bits;
          r->bits[63] = Flip(r->bits[63])[0];
        } else r = nullptr;
      } else if (t == "crc") {
        r = first("WRITE_CTRL");
        // 80 bits are 64 of instruction and value plus a CRC-16, so bit 79 is the last CRC bit. A
        // WRITE_CTRL without a CRC has nothing to spoil and is passed over.
        if (r && r->bits.size() == 80) {
          before = r->bits;
          r->bits[79] = Flip(r->bits[79])[0];
        } else r = nullptr;
      } else if (t == "cmd_invalid") {
        r = first("WRITE_CTRL");
        if (r && r->bits.size() >= 64) {
          before = r->bits;
          r->bits.replace(0, 8, "00000000");
        } else r = nullptr;
      } else if (t == "preamble") {
        r = first("11001100");
        if (r) {
          before = r->bits;
          // The record was named by its full sync pattern, which starts with a 1, so clearing this
          // bit breaks the pattern: the first byte 0xCC becomes 0x4C.
          r->bits[0] = '0';
        }
      } else if (t == "gcrc" && FamilyRowOf(chip).gcrc) {
        // There is no early exit, so the last record of either name is taken, unlike the lookup
        // above, which returns the first.
        for (Record& x : records)
          if (x.name == "VERIFY_GCRC" || x.name == "WRITE_ECC_GCRC") r = &x;
        if (r && r->bits.size() >= 64) {
          before = r->bits;
          r->bits[63] = Flip(r->bits[63])[0];
        } else r = nullptr;
      }
      if (r)
        Info(t + " change " + r->name + " from " + bittool::BitsToUpperHex(before) + " to " +
             bittool::BitsToUpperHex(r->bits));
    }
    return bittool::WriteOutputFile(output, input, OutputBytes(ext, file, records)) ? TCL_OK : TCL_ERROR;
  }

  bool wide = false;
  // The parser maker also fills wide, which has to be handed on to ParsePackets below.
  auto parser = bittool::MakePacketParser(chip, input, &wide);
  if (!parser) {
    Refuse("device haven't support yet.");
    return TCL_ERROR;
  }
  PacketFile f;
  if (!parser->ParsePackets(f.header, f.packets, wide)) {
    Refuse("Parse bit file failed.");
    return TCL_ERROR;
  }
  for (const std::string& t : types) {
    if (t == "idcode") {
      cfg::BitPacket* p = FirstPacket(f, "IDCODE");
      if (p && p->words.size() >= 2) {
        // Word 0 is the packet's head and word 1 its data. The packet's own closing word is left
        // as it was; WritePacketFile renews only the transfer CRC in the header, so the injected
        // error remains in the stream.
        p->words[1] = 0xAABBCCDDu;
        Info(t + " change " + p->name + " to " + IntToHexStr(p->words[1], 8) + ".");
      }
    } else if (t == "crc") {
      cfg::BitPacket* p = FirstPacket(f, "CTRL0");
      if (p && !p->words.empty()) {
        // The last word of a packet is its closing word, so the head and the data stay intact
        // here.
        p->words.back() = 0x11223344u;
        Info(t + " change " + p->name + "'s crc to " + IntToHexStr(p->words.back(), 8) + ".");
      }
    } else if (t == "cmd_invalid") {
      cfg::BitPacket* p = FirstPacket(f, "CTRL0");
      if (p && !p->words.empty()) {
        p->words[0] = 0x55667788u;
        Info(t + " change " + p->name + "'s command to " + IntToHexStr(p->words[0], 8) + ".");
      }
    } else if (t == "preamble") {
      cfg::BitPacket* p = FirstPacket(f, "Header");
      if (p && !p->words.empty()) {
        p->words.back() = 0xCC55AABBu;
        Info("change preamble to " + IntToHexStr(p->words.back(), 8) + ".");
      }
    } else if (t == "gcrc") {
      cfg::BitPacket* p = FirstPacket(f, "GCRC");
      if (p && p->words.size() >= 2) {
        p->words[1] = 0xBBCCDDEEu;
        Info(t + " change " + p->name + " to " + IntToHexStr(p->words[1], 8) + ".");
      }
    }
  }
  return WritePacketFile(f, output, input) ? TCL_OK : TCL_ERROR;
}

// ---- modify_register -----------------------------------------------------

namespace {

struct FieldItem {
  std::string name, value;
};

// Applies the field items to the records (record path); false after a
// refused value.
bool SetRecordFields(cfg::ConfigReg& model, const std::vector<FieldItem>& items, std::vector<Record>& records) {
  std::vector<cfg::RegType> types;
  model.GetRegTypes(types);
  for (const FieldItem& it : items) {
    bool done = false;
    for (cfg::RegType type : types) {
      // The status registers are left out by a range of enum values, so a register type placed
      // between these two would be left out as well.
      if (type >= cfg::REG_STATUS && type <= cfg::REG_STATUS2) continue;
      if (!model.HasField(type, it.name)) continue;
      // Each record of each register type that has the field is changed, not just the first one
      // found; the packet path differs and stops at the first type that takes the item.
      for (Record& r : records) {
        int32_t rt = 0;
        if (r.name.empty() || !cfg::GetCpldInstRegType(r.name, rt) || rt != type) continue;
        // A short record is reported but does not end the search, as another record may still take
        // the field.
        if (r.bits.size() < 64) {
          Refuse(r.name + " register size not enough");
          continue;
        }
        uint32_t v = 0;
        for (size_t i = 32; i < 64; ++i) v = (v << 1) | (r.bits[i] == '1' ? 1u : 0u);
        const FieldSet set = SetFieldOn(model, type, it.name, it.value, v);
        if (set == FieldSet::kRefused) return false;
        if (set == FieldSet::kUnread) continue;
        // The first 32 bits are kept, the value is put back behind them and whatever followed is
        // dropped. A CRC-16 is added only when the leading bit is 1, so the record ends with 80
        // bits in that case and 64 otherwise.
        std::string bits = r.bits.substr(0, 32);
        for (int i = 31; i >= 0; --i) bits.push_back(((v >> i) & 1) ? '1' : '0');
        if (bits[0] == '1') bits += GetCrc16BitString(bits);
        r.bits = bits;
        Info("Set " + it.name + " to " + it.value);
        done = true;
      }
    }
    // As on the packet path: an item that no record took is said, and the
    // command goes on.
    if (!done) Refuse("Haven't found name: " + it.name);
  }
  return true;
}

// The GCRC record of a KV4800/KV4830 stream computed again.
void RenewGcrc(std::vector<Record>& records) {
  const std::string gcrc_name = cfg::CPLDInstType::Instance()->GetNameByRegType(cfg::REG_GCRC);
  // The record count stands for "not found". The first sync record and the last GCRC record are
  // the ones used.
  size_t sync = records.size(), gcrc = records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    if (sync == records.size() && records[i].name == "11001100") sync = i;
    if (records[i].name == gcrc_name) gcrc = i;
  }
  if (gcrc == records.size() || records[gcrc].bits.size() < 32) return;
  std::string bits;
  // The sum runs over the bits after the sync record up to the GCRC record, or from the first
  // record when there is no sync. The GCRC record's own first 32 bits are added after the loop,
  // but not its old value.
  for (size_t i = (sync == records.size() ? 0 : sync + 1); i < gcrc; ++i) bits += records[i].bits;
  bits += records[gcrc].bits.substr(0, 32);
  std::string crc = GetCrc32BitStringFromBits(bits);
  // The value is stored with its bit order reversed: a CRC text ending in 01 begins with 10 in the
  // record.
  std::string rev(crc.rbegin(), crc.rend());
  std::string text = records[gcrc].bits.substr(0, 32) + rev;
  // The record's CRC-16 covers the new value, so it has to be computed last.
  if (text[0] == '1') text += GetCrc16BitString(text);
  records[gcrc].bits = text;
}

}  // namespace

int ModifyRegisterCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string input, ext, output;
  if (!InputAndOutput(objc, objv, true, "_modify", input, ext, output)) {
    Refuse("please select input file use -bit/bin");
    return TCL_ERROR;
  }
  std::string device, part;
  bittool::DeviceAndPartOfFile(input, device, part);
  const ChipType chip(device);
  // The map of the part the file is for, the one the shared lookup and the
  // flash road give it.
  std::unique_ptr<cfg::ConfigReg> model = CreatePartConfigReg(ChipType(part));
  if (!model) return TCL_ERROR;
  std::vector<FieldItem> items, masks;
  if (HasOption(objc, objv, "-g")) {
    std::vector<std::string> raw;
    GetOptionList(interp, objc, objv, "-g", raw);
    for (const std::string& r : raw) {
      FieldItem it;
      // Splits at the last colon, so a field name may itself contain colons while a value may not.
      const size_t c = r.rfind(':');
      if (c != std::string::npos) {
        it.name = r.substr(0, c);
        it.value = r.substr(c + 1);
      }
      if (it.name == "hswapen") {
        // Words are turned into the bit text that the model takes: one bit for enable and disable,
        // two for the pull settings. Any other value goes on unchanged and is judged by the
        // model's option check.
        static const std::map<std::string, std::string> kHswap = {
            {"enable", "1"}, {"disable", "0"}, {"pullup", "00"}, {"pulldown", "11"}, {"highz", "01"}};
        const auto h = kHswap.find(it.value);
        if (h != kHswap.end()) it.value = h->second;
      }
      if (IsEqualNoCase(it.name, "ucode")) continue;
      if (ContainsNoCase(it.name, "_mask")) {
        // Lowered because the mask step at the end compares with a lowered key and an exact match.
        it.name = ToLowerText(it.name);
        masks.push_back(it);
      } else {
        items.push_back(it);
      }
    }
  }

  if (FamilyRowOf(chip).flash_based) {
    bittool::CpldBitFile file;
    std::vector<Record> records;
    if (!ReadInputRecords(input, ext, chip, file, records) || records.empty()) {
      Refuse("Got bit content failed.");
      return TCL_ERROR;
    }
    bool named = false;
    for (const Record& r : records) named = named || !r.name.empty();
    if (!named) {
      Refuse("Parse input file error, please check input file format.");
      return TCL_ERROR;
    }
    if (!SetRecordFields(*model, items, records)) return TCL_ERROR;
    // Must follow the field changes, since the sum covers the changed records including their own
    // CRCs.
    if (FamilyRowOf(chip).gcrc) RenewGcrc(records);
    return bittool::WriteOutputFile(output, input, OutputBytes(ext, file, records)) ? TCL_OK : TCL_ERROR;
  }

  bool wide = false;
  auto parser = bittool::MakePacketParser(chip, input, &wide);
  if (!parser) {
    Refuse("Command Only support NW2/3 family device.");
    return TCL_ERROR;
  }
  PacketFile f;
  if (!parser->ParsePackets(f.header, f.packets, wide)) {
    Refuse("Parse input file error, please check input file format.");
    return TCL_ERROR;
  }
  if (HasOption(objc, objv, "-add_noop")) {
    size_t at = f.packets.size();
    for (size_t i = 0; i < f.packets.size(); ++i)
      if (IsEqualNoCase(f.packets[i].name, "CTRL0")) {
        at = i;
        break;
      }
    if (at == f.packets.size()) {
      Refuse("Haven't found name: CTRL0");
      return TCL_ERROR;
    }
    // Counts the NOOP packets directly behind CTRL0, so that the run is filled up to 1600 and not
    // extended by 1600: with 100 present, 1500 are inserted, and running the command on its own
    // output adds none.
    size_t n = 0;
    while (at + 1 + n < f.packets.size() && f.packets[at + 1 + n].name == "NOOP") ++n;
    if (n < 1600) {
      f.packets.insert(f.packets.begin() + static_cast<long>(at + 1), 1600 - n,
                       cfg::BitPacket{"NOOP", {cfg::kNoopWord}});
      Info("complete adding NOOP after CTRL0!");
    } else {
      Info("the number of noop is up to 1600.");
    }
  }
  std::string trim1;
  if (GetOptionString(objc, objv, "-add_trim1", trim1) || HasOption(objc, objv, "-add_trim1")) {
    if (FamilyRowOf(chip).bit_parser != BitParser::kNw2) {
      Refuse("Only NW2A100 device support add_trim1, other device please using -g to modify");
      return TCL_ERROR;
    }
    // The new packets take the op of the last control packet seen before the first ASR packet, or
    // 1 if there is none. The search for an existing TRIM1 ends at the same place.
    uint32_t op = 1;
    for (const cfg::BitPacket& p : f.packets) {
      if (ContainsNoCase(p.name, "trim1")) {
        Refuse("Currently input file already contain trim1 filed, not support add it again");
        return TCL_ERROR;
      }
      if (ContainsNoCase(p.name, "ctrl")) op = OpOf(p);
      if (ContainsNoCase(p.name, "asr")) break;
    }
    uint32_t mask = 0, value = 0;
    if (trim1.find(':') == std::string::npos) {
      if (!ContainsNoCase(trim1, "default")) {
        Refuse("the format of add_trim1 parameter is trim_mask:trim1 or default, for example: 00001100:00002200 or "
               "default");
        return TCL_ERROR;
      }
      mask = 0x0000F83Fu;
      value = 0x1C000000u;
      Info("Using defalut value, trim mask is 0x0000f83f, trim1 register is 0x1c000000");
    } else {
      std::vector<std::string> parts;
      size_t b = 0;
      // Cuts at the colons and drops empty pieces. At the last piece c is the text length, which
      // moves b past the end and stops the loop.
      while (b <= trim1.size()) {
        size_t c = trim1.find(':', b);
        if (c == std::string::npos) c = trim1.size();
        if (c > b) parts.push_back(trim1.substr(b, c - b));
        b = c + 1;
      }
      if (parts.size() != 2) {
        Refuse("the format of add_trim1 parameter is trim_mask:trim1, for example: 00001100:00002200");
        return TCL_ERROR;
      }
      uint32_t* outs[2] = {&mask, &value};
      for (int i = 0; i < 2; ++i) {
        std::string p = parts[static_cast<size_t>(i)];
        if (ContainsNoCase(p, "0x")) p = p.substr(2);
        const std::string bits = HexToBin(TrimText(p));
        // More than 32 bits would push the leading ones out of the 32-bit word built below.
        if (bits.empty() || bits.size() > 32) {
          Refuse("the format of add_trim1 parameter is trim_mask:trim1, for example: 00001100:00002200");
          return TCL_ERROR;
        }
        uint32_t v = 0;
        for (char ch : bits) v = (v << 1) | (ch == '1' ? 1u : 0u);
        *outs[i] = v;
      }
    }
    std::vector<cfg::BitPacket> add = {WritePacket("TRIM_MASK", cfg::PKT_TRIM_MASK, mask, op),
                                       cfg::BitPacket{"NOOP", {cfg::kNoopWord}},
                                       WritePacket("TRIM1", cfg::PKT_TRIM1, value, op),
                                       cfg::BitPacket{"NOOP", {cfg::kNoopWord}}};
    // Without a TRIM0 packet the new ones go just before the last packet. Otherwise they follow
    // TRIM0 and, if there is one, the NOOP behind it, so that this pair is not split.
    size_t at = f.packets.empty() ? 0 : f.packets.size() - 1;
    for (size_t i = 0; i < f.packets.size(); ++i)
      if (IsEqualNoCase(f.packets[i].name, "trim0")) {
        at = i + 1;
        if (at < f.packets.size() && IsEqualNoCase(f.packets[at].name, "noop")) ++at;
        break;
      }
    f.packets.insert(f.packets.begin() + static_cast<long>(at), add.begin(), add.end());
  }
  std::vector<cfg::RegType> types;
  model->GetRegTypes(types);
  // The file's value of every register it writes, in the model: a setting
  // that the family links to a field of another register (the cascade
  // modes and sync_ext_done, the 44 MHz ECC clock and its switch) changes
  // that register as the file holds it, and its packet is written again.
  std::map<cfg::RegType, std::string> held;
  for (cfg::RegType type : types) {
    cfg::BitPacketType addr;
    if (type >= cfg::REG_STATUS && type <= cfg::REG_STATUS2) continue;
    if (!cfg::RegTypeToBitPacketType(type, addr)) continue;
    const cfg::BitPacket* p = FirstPacket(f, cfg::GetBitPacketName(addr));
    // A packet without a data word has no value to load, so the register stays out of held and
    // rewrite_linked will not touch it.
    if (!p || p->words.size() < 2) continue;
    std::string bits;
    for (int i = 31; i >= 0; --i) bits.push_back(((p->words[1] >> i) & 1) ? '1' : '0');
    std::string now;
    if (model->GetRegValue(type, now) && now.size() == bits.size() && model->SetRegValue(type, bits))
      held[type] = bits;
  }
  // Compares the model with the file's values after a field was set and rewrites the packet of
  // each other register that the model changed along with it. The changed register is skipped
  // because the caller writes it.
  const auto rewrite_linked = [&](cfg::RegType changed) {
    for (auto& [type, bits] : held) {
      std::string now;
      if (type == changed || !model->GetRegValue(type, now) || now == bits) continue;
      cfg::BitPacketType addr;
      cfg::RegTypeToBitPacketType(type, addr);
      // Not null: a register enters held only when its packet was found, and the rewrites keep the
      // packet names.
      cfg::BitPacket* p = FirstPacket(f, cfg::GetBitPacketName(addr));
      uint32_t v = 0;
      for (char c : now) v = (v << 1) | (c == '1' ? 1u : 0u);
      *p = WritePacket(p->name, addr, v, OpOf(*p));
      // Brings the record of the file's value up to date, so the next item does not see the same
      // difference again.
      bits = now;
    }
  };
  for (const FieldItem& it : items) {
    bool done = false;
    for (cfg::RegType type : types) {
      if (done) break;
      if (type >= cfg::REG_STATUS && type <= cfg::REG_STATUS2) continue;
      if (!model->HasField(type, it.name)) continue;
      cfg::BitPacketType addr;
      if (!cfg::RegTypeToBitPacketType(type, addr)) {
        Refuse("Type convert error.");
        return TCL_ERROR;
      }
      const std::string pname = cfg::GetBitPacketName(addr);
      // On these families CTRL0 may be written twice, so both packets get the field, each starting
      // from its own data word. A missing second packet just ends the loop, after the first has
      // already counted as done.
      const size_t rewrites = (FamilyRowOf(chip).Nw3Frames() && addr == cfg::PKT_CTRL0) ? 2 : 1;
      for (size_t nth = 0; nth < rewrites; ++nth) {
        cfg::BitPacket* p = FirstPacket(f, pname, nth);
        if (!p || p->words.size() < 2) break;
        uint32_t v = p->words[1];
        const FieldSet set = SetFieldOn(*model, type, it.name, it.value, v);
        if (set == FieldSet::kRefused) return TCL_ERROR;
        if (set == FieldSet::kUnread) break;
        *p = WritePacket(p->name, addr, v, OpOf(*p));
        // held describes the first packet of a register, so only the first round refreshes it.
        if (nth == 0 && held.count(type)) model->GetRegValue(type, held[type]);
        rewrite_linked(type);
        done = true;
      }
    }
    if (!done) Refuse("Haven't found name: " + it.name);
  }
  if (!masks.empty()) {
    size_t number = 0;
    for (cfg::BitPacket& p : f.packets) {
      if (!ContainsNoCase(p.name, "_mask")) continue;
      // A mask is addressed by its packet name and a running number over all mask packets,
      // starting at 0: the first two TRIM_MASK packets answer to trim_mask0 and trim_mask1.
      // Packets put in by -add_trim1 are already in the list and are counted too.
      const std::string key = ToLowerText(p.name) + std::to_string(number++);
      for (const FieldItem& m : masks)
        if (m.name == key) p = WritePacket(p.name, cfg::PKT_TRIM_MASK, HexStrToInt(m.value), OpOf(p));
    }
  }
  return WritePacketFile(f, output, input) ? TCL_OK : TCL_ERROR;
}
