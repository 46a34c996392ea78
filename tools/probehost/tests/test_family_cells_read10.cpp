// Register operations of the NW2, NW5 (and its NW2A100P, NW2P35, NW2P55 and
// MZ6 kin) and MZ5 families on the simulated device: every register the
// device's operation table lets a program read or write, played through the
// fake USB cable into the device's register model.  The model answers from
// its own opcode table, so a wrong opcode, width or bit order in a family
// map shows up as a value that does not come back.  Each test prints the
// cells it ran (operation x part) and those it skipped with the reason.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/regbus/reg_operations.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/reg_op_table.h"
#include "config/svf/chain_info.h"
#include "family_cells.h"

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

}  // namespace
