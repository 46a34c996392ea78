// Register operations of the NW2, NW5 (and its NW2A100P, NW2P35, NW2P55 and
// MZ6 kin) and MZ5 families on the simulated device: every register the
// device's operation table lets a program read or write, played through the
// fake USB cable into the device's register model.  The model answers from
// its own opcode table, so a wrong opcode, width or bit order in a family
// map shows up as a value that does not come back.  Each test prints the
// cells it ran (operation x part) and those it skipped with the reason.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/regbus/reg_operations.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/reg_op_table.h"
#include "config/svf/chain_info.h"
#include "family_cells.h"
#include "ui/text_compare.h"

namespace {

using qn_test::Cells;
using qn_test::FamilyCells;
using qn_test::FamilyPart;
using qn_test::FamilyParts;
using qn_test::Label;

// The parts whose register maps are those of NW2, NW5 and its kin, and MZ5.
bool InTheseFamilies(const FamilyPart& f) {
  const ChipType c(f.device);
  return c.is_mz5 || c.is_mz6 || c.is_nw2a100 || c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || c.is_nw2a60 ||
         c.is_nw2a60c || c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55;
}

// A bit text of `width` bits that is no palindrome and differs per register
// and part, so that a reversed or shifted transfer cannot pass.
std::string Pattern(size_t width, uint32_t seed) {
  std::string bits(width, '0');
  uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  for (size_t i = 0; i < width; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bits[i] = (x & 1u) ? '1' : '0';
  }
  bits[0] = '1';
  if (width > 1) bits[width - 1] = '0';
  return bits;
}

// The model's register value as a bit text, most significant first (the
// model keeps bit i at index i).
std::string ModelBits(const probehost::SimRegister& r) {
  std::string bits(r.value.size(), '0');
  for (size_t i = 0; i < r.value.size(); ++i)
    if (r.value[i]) bits[r.value.size() - 1 - i] = '1';
  return bits;
}

// A bit text as hex digits for the model (the width padded to whole digits).
std::string Hex(const std::string& bits) {
  static const char* digits = "0123456789ABCDEF";
  std::string padded(std::string((4 - bits.size() % 4) % 4, '0') + bits);
  std::string out = "0x";
  for (size_t i = 0; i < padded.size(); i += 4) {
    int d = 0;
    for (size_t k = 0; k < 4; ++k) d = (d << 1) | (padded[i + k] - '0');
    out += digits[d];
  }
  return out;
}

class RegisterMapCells : public FamilyCells {
 protected:
  void TearDown() override {
    for (const FamilyPart& f : FamilyParts())
      if (InTheseFamilies(f))
        if (cfg::ConfigReg* reg = OperateRegTable(f.part, 0).GetConfigRegOfDevice()) reg->ResetAllRegs();
    FamilyCells::TearDown();
  }

  // The IDCODE of the chain's device `index` as the model states it ("0x"
  // and eight upper-case hex digits).
  std::string DumpedIdcode(size_t index) {
    const std::string dump = chain_.StateDump();
    size_t at = 0;
    for (size_t k = 0; k <= index && at != std::string::npos; ++k) {
      at = dump.find("\"idcode\"", k == 0 ? 0 : at + 1);
    }
    const size_t x = at == std::string::npos ? at : dump.find("0x", at);
    if (x == std::string::npos) return "";
    std::string hex = dump.substr(x, 10);
    for (char& c : hex)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    hex[1] = 'x';
    return hex;
  }

  // One operation of the part: true when it played.
  bool Play(OperateRegTable& table, const std::string& op, const ChainInfo* position, const std::string& cell) {
    Fresh();
    if (OperateRegByDevice(table, GetThreadInterp(), op, position)) return true;
    ADD_FAILURE() << cell << " failed: " << Messages();
    return false;
  }

  // Every readable register of the part at chain index `index` comes back
  // with the model's value, and every writable one lands in the model with
  // the family object's value.
  void EveryOperation(const FamilyPart& f, const ChainInfo* position, size_t index, const std::string& place,
                      Cells& reads, Cells& writes) {
    OperateRegTable table(f.part, 0);
    cfg::ConfigReg* reg = table.GetConfigRegOfDevice();
    ASSERT_NE(reg, nullptr);
    probehost::RegisterFile* model = chain_.registers(index);
    ASSERT_NE(model, nullptr);
    uint32_t seed = static_cast<uint32_t>(std::hash<std::string>{}(f.part + place));

    for (const int id : std::vector<int>(table.GetReadableRegIds())) {
      const std::string op = GetOperateRegName(id, false);
      const std::string name = GetRegTypeLowerName(id);
      const std::string cell = Label(f) + " " + op + place;
      SCOPED_TRACE(cell);
      std::string current;
      ASSERT_TRUE(reg->GetRegValue(id, current)) << "the family object has no register " << name;
      std::string want;
      if (id == cfg::REG_IDCODE) {
        // The TAP answers its IDCODE itself, under the read's opcode.
        want = DumpedIdcode(index);
      } else {
        probehost::SimRegister* r = model->Find(name);
        if (!r || !r->readable) {
          reads.Skipped(cell, "the simulated device keeps no " + name + " register");
          continue;
        }
        ASSERT_EQ(r->value.size(), current.size()) << "the device transfers " << r->value.size() << " bits";
        const std::string bits = Pattern(current.size(), ++seed);
        std::string error;
        ASSERT_TRUE(model->SetValue(name, Hex(bits), error)) << error;
        // DONE is the configuration model's state: the older families' whole
        // status comes from it, and STATUS0 of the newer ones takes its DONE bit.
        if (name == "status" && chain_.config(index))
          chain_.config(index)->SetStatus(static_cast<uint32_t>(std::stoul(bits, nullptr, 2)));
        if (name == "status0" && chain_.nw(index))
          chain_.nw(index)->SetDone(bits[bits.size() - 1 - probehost::NwConfigEngine::kDoneBit] == '1');
        want = Hex(bits);
      }
      if (!Play(table, op, position, cell)) continue;
      std::string got;
      ASSERT_TRUE(reg->GetRegValue(id, got));
      EXPECT_EQ(Hex(got), want);
      reads.Ran(cell);
    }

    for (const int id : std::vector<int>(table.GetWritableRegIds())) {
      const std::string op = GetOperateRegName(id, true);
      const std::string name = GetRegTypeLowerName(id);
      const std::string cell = Label(f) + " " + op + place;
      SCOPED_TRACE(cell);
      std::string current;
      ASSERT_TRUE(reg->GetRegValue(id, current)) << "the family object has no register " << name;
      probehost::SimRegister* r = model->Find(name);
      if (!r || !r->writable) {
        writes.Skipped(cell, "the simulated device keeps no " + name + " register");
        continue;
      }
      const std::string want = Pattern(current.size(), ++seed);
      ASSERT_TRUE(reg->SetRegValue(id, want));
      if (r->value.size() != current.size()) {
        // MZ5 draws MFG 56 bits wide, the MFG transfer is 64 (the flash
        // roads' MFG control word too): refused with its message, and the
        // register is not shifted (only the enter and leave sequences play).
        Fresh();
        const std::vector<uint8_t> before = r->value;
        EXPECT_FALSE(OperateRegByDevice(table, GetThreadInterp(), op, position)) << cell;
        EXPECT_TRUE(Reported("PRG-8502")) << Messages();
        EXPECT_EQ(r->value, before) << cell;
        writes.Skipped(cell, "the map's " + std::to_string(current.size()) + "-bit " + name + " is not the " +
                                 std::to_string(r->value.size()) + "-bit transfer: refused with PRG-8502");
        continue;
      }
      if (!Play(table, op, position, cell)) continue;
      EXPECT_EQ(ModelBits(*r), want);
      writes.Ran(cell);
    }
  }
};

// The part alone on the cable.
TEST_F(RegisterMapCells, EveryRegisterOperationOfThePartReachesItsRegister) {
  Cells reads("register read"), writes("register write");
  std::set<const cfg::ConfigReg*> seen_maps;
  for (const FamilyPart& f : FamilyParts()) {
    if (!InTheseFamilies(f)) continue;
    SCOPED_TRACE(Label(f));
    UseUsb(qn_test::PartChain(f));
    seen_maps.insert(OperateRegTable(f.part, 0).GetConfigRegOfDevice());
    EveryOperation(f, nullptr, 0, "", reads, writes);
  }
  EXPECT_EQ(seen_maps.size(), 7u) << "the seven register maps";
  EXPECT_GT(reads.ran(), 0u);
  EXPECT_GT(writes.ran(), 0u);
}

// The part second of [tr6_4, part], named by its chain position: the same
// registers reach the part's model, and the TR6 before it keeps its own.
TEST_F(RegisterMapCells, EveryRegisterOperationAtTheSecondPlaceOfAChain) {
  Cells reads("register read, second of two"), writes("register write, second of two");
  const ChainInfo second(2, 2);
  for (const FamilyPart& f : FamilyParts()) {
    if (!InTheseFamilies(f)) continue;
    SCOPED_TRACE(Label(f));
    if (!ChipType(f.device).is_nw2_group) {
      reads.Skipped(Label(f), "the vector-way register operations of the older families take no chain position");
      writes.Skipped(Label(f), "the vector-way register operations of the older families take no chain position");
      continue;
    }
    UseUsb(R"({"devices":[{"device":"tr6_4"},)" + qn_test::PartDevices(f) + "]}");
    probehost::RegisterFile* first = chain_.registers(0);
    ASSERT_NE(first, nullptr);
    std::vector<probehost::SimRegister> before = first->registers();
    EveryOperation(f, &second, 1, " (second of two)", reads, writes);
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(first->registers()[i].value, before[i].value) << "tr6_4 " << before[i].name;
  }
  EXPECT_GT(reads.ran(), 0u);
  EXPECT_GT(writes.ran(), 0u);
}

// ---- print_bit_cfgreg ----

// A field value as the register listing writes it: up to 9 bits, or a
// longer value led by a 1, as they are; another as its width, "'b" and the
// bits from the first 1 on.
std::string Listed(const std::string& bits) {
  if (bits.size() <= 9 || bits[0] == '1') return bits;
  const size_t one = bits.find('1');
  return std::to_string(bits.size()) + "'b" + (one == std::string::npos ? "0" : bits.substr(one));
}

// A line with its runs of blanks made one blank and its ends trimmed.
std::string Squeezed(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The rows of one register's table in a listing: its title line, header and
// field rows, up to the next empty line.
std::vector<std::string> TableRows(const std::string& text, const std::string& reg) {
  const std::vector<std::string> lines = qn_test::SplitLines(text);
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] != reg || !lines[i - 1].empty()) continue;
    std::vector<std::string> rows;
    for (size_t k = i + 2; k < lines.size() && !lines[k].empty(); ++k) rows.push_back(Squeezed(lines[k]));
    return rows;
  }
  return {};
}

// The rows the family's map gives for a register holding `word`: name, bit
// index, default, current and, for the trim registers, the mask's bits.
std::vector<std::string> MapRows(const cfg::ConfigReg& reg, cfg::RegType type, uint32_t word, const uint32_t* mask) {
  const auto bits_of = [](uint32_t w) {
    std::string b(32, '0');
    for (int i = 0; i < 32; ++i)
      if (w >> (31 - i) & 1u) b[i] = '1';
    return b;
  };
  const std::string value = bits_of(word);
  const std::string mask_bits = mask ? bits_of(*mask) : "";
  std::vector<std::string> rows;
  size_t at = 0;
  for (const cfg::RegField& f : reg.reg_map.at(type)) {
    const size_t w = f.default_bits.size();
    const int hi = static_cast<int>(31 - at), lo = static_cast<int>(32 - at - w);
    std::string row = f.name + " " + (w == 1 ? std::to_string(hi) : std::to_string(hi) + ":" + std::to_string(lo)) +
                      " " + Listed(f.default_bits) + " " + Listed(value.substr(at, w));
    if (mask) row += " " + Listed(mask_bits.substr(at, w));
    rows.push_back(row);
    at += w;
  }
  return rows;
}

// The older families' stream as the simulated device takes it: VERIFY_IDCODE,
// RST_ADDR, WRITE_CTRL with `ctrl`, WRITE_INCR and the frames.
void WriteBurst(const FamilyPart& f, const std::filesystem::path& file, uint32_t ctrl) {
  probehost::JtagChain probe;
  probe.SetSingle(f.device);
  ASSERT_NE(probe.config(0), nullptr);
  simbit::BurstSpec spec;
  spec.device = f.device;
  spec.idcode = probe.config(0)->idcode();
  spec.frame_bits = probe.config(0)->geometry().frame_bits;
  spec.frames = probe.config(0)->geometry().frames;
  spec.ctrl = ctrl;
  std::string error;
  ASSERT_TRUE(simbit::WriteFileAtomic(file.string(), simbit::BurstBit(spec), error)) << error;
}

// print_bit_cfgreg lists each register a bitstream writes with the fields
// of the part's own map: every field at its bits, with its default and the
// bits the file gives; the trim tables carry the file's mask.
TEST_F(RegisterMapCells, RegisterListingOfEveryMap) {
  Cells cells("print_bit_cfgreg");
  std::set<const cfg::ConfigReg*> seen;
  constexpr uint32_t kMask = 0xFFF000F0u;
  struct Write {
    uint32_t packet;  // NW packet address, or the CPLD command byte
    cfg::RegType type;
    uint32_t word;
  };
  const std::vector<Write> nw = {{11, cfg::REG_CTRL0, 0x8A5F3C21u},  {12, cfg::REG_CTRL1, 0x4C1237F5u},
                                 {13, cfg::REG_CTRL2, 0x0001E7A6u},  {18, cfg::REG_STARTUP0, 0x02B4C9D3u},
                                 {19, cfg::REG_STARTUP1, 0x0000001Du}, {20, cfg::REG_TRIM0, 0x1357BEEFu},
                                 {21, cfg::REG_TRIM1, 0xE4D2A55Au},  {22, cfg::REG_TRIM2, 0x7F00C3A9u}};
  const std::vector<Write> cpld = {{0xC2, cfg::REG_CTRL, 0xB3C02A5Du},
                                   {0xC3, cfg::REG_STARTUP, 0xD1E0CB96u},
                                   {0xC4, cfg::REG_TRIM, 0x0028F34Bu}};
  for (const FamilyPart& f : FamilyParts()) {
    if (!InTheseFamilies(f)) continue;
    cfg::ConfigReg* map = OperateRegTable(f.part, 0).GetConfigRegOfDevice();
    ASSERT_NE(map, nullptr);
    if (!seen.insert(map).second) continue;  // one part of each map
    SCOPED_TRACE(Label(f));
    const bool older = ChipType(f.device).is_mz5;
    const std::vector<Write>& writes = older ? cpld : nw;
    std::string file;
    if (older) {
      std::string body = bitw::EncodeBin({0xFFFFFFFFu, 0xCC55AA33u});
      for (const Write& w : writes) body += bitw::CpldRecord(static_cast<uint8_t>(w.packet), w.word);
      file = "regs.bin";
      bitw::WriteBytes(dir_ / file, body);
    } else {
      bitw::WordStream s;
      s.Fill(2).Sync().Noop();
      s.Reg(23, {kMask});  // TRIM_MASK: no table of its own, the trim tables' mask column
      for (const Write& w : writes) s.Reg(w.packet, {w.word});
      file = "regs.bit";
      bitw::WriteBytes(dir_ / file, bitw::EncodeBit({"#Bitstream: generated"}, s.words()));
    }
    Fresh();
    ASSERT_EQ(Eval("print_bit_cfgreg -chip " + f.part + " -bit " + file + " -log_file regs.txt"), TCL_OK) << Messages();
    for (const auto& m : qn_test::FlashMessages()) EXPECT_EQ(m.find("ERROR"), std::string::npos) << m;
    const std::string text = qn_test::ReadFile(dir_ / "regs.txt");
    for (const Write& w : writes) {
      const std::string name = cfg::ConfigReg::RegTypeName(w.type);
      const bool trim = !older && (w.type == cfg::REG_TRIM0 || w.type == cfg::REG_TRIM1 || w.type == cfg::REG_TRIM2);
      EXPECT_EQ(TableRows(text, name), MapRows(*map, w.type, w.word, trim ? &kMask : nullptr)) << name << "\n" << text;
    }
    EXPECT_TRUE(TableRows(text, "TRIM_MASK").empty()) << text;
    if (older) {
      // The older family's whole stream, through its binary image: the
      // commands before WRITE_CTRL have their own lengths (RST_ADDR has no
      // closing field), and the frame data after WRITE_INCR hold no writes.
      WriteBurst(f, dir_ / "burst.bit", 0xB3C02A5Du);
      Fresh();
      ASSERT_EQ(Eval("print_bit_cfgreg -chip " + f.part + " -bit burst.bit -log_file burst.txt"), TCL_OK) << Messages();
      const std::string burst = qn_test::ReadFile(dir_ / "burst.txt");
      EXPECT_EQ(TableRows(burst, "CTRL"), MapRows(*map, cfg::REG_CTRL, 0xB3C02A5Du, nullptr)) << burst;
      const auto tables = qn_test::SplitLines(burst);
      EXPECT_EQ(std::count(tables.begin(), tables.end(), std::string("CTRL")), 1) << burst;
      EXPECT_TRUE(TableRows(burst, "STARTUP").empty()) << burst;
      EXPECT_TRUE(TableRows(burst, "TRIM").empty()) << burst;
    }
    cells.Ran(Label(f));
  }
  EXPECT_EQ(seen.size(), 7u);
}

// ---- modify_register ----

// The register tables of a listing, by register name.
std::map<std::string, std::vector<std::string>> Listing(const std::string& text) {
  std::map<std::string, std::vector<std::string>> out;
  const std::vector<std::string> lines = qn_test::SplitLines(text);
  for (size_t i = 1; i + 1 < lines.size(); ++i)
    if (lines[i - 1].empty() && !lines[i].empty() && lines[i + 1].find("signal name") != std::string::npos)
      out[lines[i]] = TableRows(text, lines[i]);
  return out;
}

// modify_register sets the fields it is given by the part's map, in the
// register the map puts them in, and nothing else: the part's listing of
// the changed file differs from that of the original in those rows only.
TEST_F(RegisterMapCells, ModifyRegisterSetsTheFieldsOfThePartsMap) {
  Cells cells("modify_register");
  struct Change {
    const char* item;
    const char* reg;
    const char* row;  // the field's row in the changed file's listing
  };
  // One part of each map: items whose field or code is the family's own.
  const std::map<std::string, std::vector<Change>> changes = {
      {"nw5", {{"mclk_freq:33MHz", "CTRL0", "osc_freq_div 21:15 0011111 0000001"},
               {"sec_option:hold", "CTRL1", "sec_option 2:1 00 01"},
               {"goe_cycle:011", "STARTUP0", "goe_cycle 14:11 1001 1011"},
               {"spix2_persist:1", "STARTUP1", "persist_spi 0 0 1"},
               // Settings the map links to a field of another register.
               {"cascade_mode:bypass", "CTRL0", "cascade_mode 11:10 00 01"},
               {"cascade_mode:bypass", "STARTUP0", "sync_ext_done 19 0 1"},
               {"ecc_freq:44MHz", "STARTUP1", "ecc_div3_switch 4 0 1"}}},
      {"nw2a100p", {{"cfgmd_done_o:0", "CTRL1", "cfgmd_done_o 20 1 0"}, {"bg_en_chop:0", "CTRL0", "bg_en_chop 1 1 0"}}},
      {"nw2p35", {{"stateholdio:on", "CTRL0", "ghighb_clear 24 0 1"},
                  {"mcu_jtag_enable_n:0", "CTRL2", "mcu_jtag_enable_n 10 1 0"}}},
      {"nw2p55", {{"dualboot_num:00000101", "CTRL2", "dualboot_num 18:11 00000011 00000101"},
                  {"mclk_freq:5MHz", "CTRL0", "osc_freq_div 21:15 0011111 0001100"}}},
      {"mz6", {{"mclk_freq:3MHz", "CTRL0", "osc_freq_div 21:15 0111111 0101011"},
               {"cascade_mode:flow through", "CTRL0", "flow_thru_mode 11 0 1"},
               {"cascade_mode:flow through", "STARTUP0", "sync_ext_done 19 0 1"},
               {"startup_clk_sel:usr_clk", "STARTUP0", "wakeup_clk_sel_cr 21:20 11 01"}}},
      {"nw2", {{"jtag_mode:x8", "CTRL0", "jtag_mode 2:1 00 10"},
               {"cascade_mode:flow through", "CTRL0", "cascade_mode 11:10 00 10"},
               {"cascade_mode:flow through", "STARTUP0", "sync_ext_done 19 0 1"},
               {"startup_clk_sel:tck", "STARTUP0", "wakeup_clk_sel_cr 21:20 11 10"},
               {"test_powerdown:0101", "CTRL1", "test_powerdown 25:22 1111 0101"}}},
      {"mz5", {{"mclk_freq_div:10MHz", "CTRL", "osc_freq_div 30:26 00000 01011"},
               {"riscv_bypass:0", "CTRL", "riscv_bypass 31 1 0"}}},
  };
  std::set<const cfg::ConfigReg*> seen;
  for (const FamilyPart& f : FamilyParts()) {
    if (!InTheseFamilies(f)) continue;
    cfg::ConfigReg* map = OperateRegTable(f.part, 0).GetConfigRegOfDevice();
    ASSERT_NE(map, nullptr);
    if (!seen.insert(map).second) continue;
    SCOPED_TRACE(Label(f));
    const ChipType chip(f.device);
    const std::string key = chip.is_mz5 ? "mz5" : chip.is_mz6 ? "mz6" : chip.is_nw2a100 ? "nw2" : chip.is_nw2p100 ? "nw2a100p"
                            : chip.is_nw2p35 ? "nw2p35" : chip.is_nw2p55 ? "nw2p55" : "nw5";
    // The bitstream: the older family's burst stream, or register packets of
    // the newer ones at their defaults.
    if (chip.is_mz5) {
      WriteBurst(f, dir_ / "in.bit", 0x80002100u);
    } else {
      std::unique_ptr<cfg::ConfigReg> fresh = map->Clone();
      fresh->ResetAllRegs();
      bitw::WordStream s;
      s.Fill(2).Sync().Noop();
      for (const auto& [packet, type] : std::vector<std::pair<uint32_t, cfg::RegType>>{
               {11, cfg::REG_CTRL0}, {12, cfg::REG_CTRL1}, {13, cfg::REG_CTRL2}, {18, cfg::REG_STARTUP0},
               {19, cfg::REG_STARTUP1}}) {
        std::string bits;
        ASSERT_TRUE(fresh->GetRegValue(type, bits));
        s.Reg(packet, {static_cast<uint32_t>(std::stoul(bits, nullptr, 2))});
      }
      bitw::WriteBytes(dir_ / "in.bit", bitw::EncodeBit({"# Architecture: " + f.device, "# Package: " + f.part}, s.words()));
    }
    std::string items;
    std::set<std::string> listed;
    for (const Change& c : changes.at(key))
      if (listed.insert(c.item).second) items += std::string(items.empty() ? "{" : " {") + c.item + "}";
    Fresh();
    ASSERT_EQ(Eval("modify_register -bit in.bit -g [list " + items + "] -output out.bit"), TCL_OK) << Messages();
    for (const auto& m : qn_test::FlashMessages()) EXPECT_EQ(m.find("ERROR"), std::string::npos) << m;
    ASSERT_EQ(Eval("print_bit_cfgreg -chip " + f.part + " -bit in.bit -log_file in.txt"), TCL_OK) << Messages();
    ASSERT_EQ(Eval("print_bit_cfgreg -chip " + f.part + " -bit out.bit -log_file out.txt"), TCL_OK) << Messages();
    auto want = Listing(qn_test::ReadFile(dir_ / "in.txt"));
    const auto got = Listing(qn_test::ReadFile(dir_ / "out.txt"));
    for (const Change& c : changes.at(key)) {
      const std::string row = c.row;
      const std::string field = row.substr(0, row.find(' ') + 1);
      auto& rows = want[c.reg];
      const auto at = std::find_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(field, 0) == 0; });
      ASSERT_NE(at, rows.end()) << c.item << ": no row " << field << " in " << c.reg;
      *at = row;
    }
    EXPECT_EQ(got, want);
    cells.Ran(Label(f));
  }
  EXPECT_EQ(seen.size(), 7u);
}

}  // namespace
