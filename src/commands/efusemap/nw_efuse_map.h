// The eFuse map of an NW-family device (its fields, their cells, read
// instructions, lock bits, programming address width and chain position),
// and the key scramble that puts a decryption key into eFuse order.  The
// map does no JTAG traffic; the operations of nw_efuse_ops.h and the image
// and key-SVF writers build one per use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/svf/chain_info.h"

// Process-wide names of the three NW lock bits.
extern const char* const kDecryptKeyLock;  // "decrypt_key_lock"
extern const char* const kDnaLock;         // "dna_lock"
extern const char* const kMfgKeyPriority;  // "mfg_key_priority"

struct EfuseField {
  std::string name;
  uint32_t cells = 0;
  uint32_t redundancy = 0;  // 2: three copies per bit, 1: two, other: one
  int first_column = 0;
  int columns = 0;
  int rows = 0;
  std::string value;               // logical value, most significant bit first
  std::vector<int> program_cells;  // cells to blow for `value`
  std::vector<int> cell_addresses; // the address of every fuse bit, in fuse-bit order

  uint32_t Copies() const { return redundancy == 2 ? 3 : redundancy == 1 ? 2 : 1; }
  uint32_t Width() const { return cells / Copies(); }
};

struct EfuseLockBit {
  std::string field;
  int bit = 0;
};

class NwEfuseInfo {
 public:
  explicit NwEfuseInfo(const std::string& device_name);

  std::vector<std::string> GetFieldNames() const;
  // Sets a field's value (cut to or padded to its width) and its cells to
  // program; false, with nothing changed, when there is no such field.
  bool SetFieldValue(const std::string& name, const std::string& bits);
  // Recomputes the cells to program from a bit text; the value stays.
  void SetFieldBits(const std::string& name, const std::string& bits);
  // Sets a field's value from the blown cells it lists (a bit is 1 only
  // when all its copies are listed).
  void SetFieldFromCells(const std::string& name, const std::vector<int>& cells);
  std::vector<int> GetProgramCells(const std::string& name) const;
  std::vector<int> GetBitCells(const std::string& name, int bit) const;
  EfuseLockBit GetLockBit(const std::string& lock) const;
  // The field of that name (letter case ignored), or null.
  EfuseField* Find(const std::string& name);
  const EfuseField* Find(const std::string& name) const;

  std::string device_name;
  std::vector<EfuseField> fields;
  std::map<std::string, std::vector<uint8_t>> read_instructions;
  std::map<std::string, EfuseLockBit> locks;
  int address_width = 11;
  std::unique_ptr<ChainInfo> chain;

 private:
  void BuildFieldTable();
  void CheckFieldTable();
  void BuildReadInstructions();
  void BuildLockTable();
  void BuildChainPosition();
};

// While it lives, the maps built on this thread place their device first
// of the chain `place` (its other devices after it, in bypass) in place of
// alone on the chain.
class NwEfusePlaceScope {
 public:
  explicit NwEfusePlaceScope(const ChainInfo& place);
  ~NwEfusePlaceScope();
  NwEfusePlaceScope(const NwEfusePlaceScope&) = delete;
  NwEfusePlaceScope& operator=(const NwEfusePlaceScope&) = delete;

 private:
  const ChainInfo* was_;
  ChainInfo place_;
};

// The fixed reordering of a 128-character key text into eFuse order
// (quarter rotations and order of arch/open_constants.h).  A text of
// another length is given back unchanged.
std::string ScrambleEfuseKey(const std::string& key);
// The 256-bit form: each 128-character half scrambled on its own.
std::string ScrambleEfuseKey256(const std::string& key);
