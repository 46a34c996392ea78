// Configuration packets (header word, data, closing word, fillers), AXIS
// address words and the process-wide AXIS slave map.
//
// Packet header, internal form (bit 0 up): tag 1:0 (always 2), op 3:2,
// register 11:4, frames 12, count 31:13.  Stream form: the same fields from
// bit 31 down: tag 31:30, op 29:28, register 27:20, frames 19, count 18:0.
// AXIS address, internal form: read 0, flag 1, length 19:2, slave 31:20.
// Stream form: read 31, flag 30, length 29:12, slave 11:0.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ChipType;

namespace cfg {

// AXIS devices of the slave map; 11: the chip has none.
enum AxisDevice : uint32_t {
  AXIS_KV6010 = 0,
  AXIS_KV6020 = 1,
  AXIS_KV6030 = 2,
  AXIS_KV6040 = 3,
  AXIS_KV6100 = 4,
  AXIS_KV6110 = 5,
  AXIS_KV6120 = 6,
  AXIS_KV9000 = 7,
  AXIS_KV9100 = 8,
  AXIS_KV7000 = 9,
  AXIS_KV4600 = 10,
  AXIS_NONE = 11,
};

// Instance models of AXIS slaves; 18: no slave matches.
enum InstModel : int32_t {
  MODEL_PLL = 0,
  MODEL_CR = 1,
  MODEL_CR_COMMON = 2,
  MODEL_PHYSRAM = 3,
  MODEL_PHYSRAM_COMMON = 4,
  MODEL_DBI = 5,
  MODEL_ERAM = 6,
  MODEL_ERAM_REPAIR = 7,
  MODEL_HPIO = 8,
  MODEL_HDIO_0_L = 9,
  MODEL_HDIO_0_R = 10,
  MODEL_HDIO_1_L = 11,
  MODEL_HDIO_1_R = 12,
  MODEL_PHY_TOP = 13,
  MODEL_14 = 14,
  MODEL_PHY_PCIE = 15,
  MODEL_PHY_CGMAC = 16,
  MODEL_DIG_TOP = 17,
  MODEL_NONE = 18,
};

class AxisPacket {
 public:
  // The header count is fillers + data words + 1 (closing word) for op 0/1.
  AxisPacket(uint32_t op, uint32_t reg, uint32_t frames, const std::vector<uint32_t>& data, uint64_t fillers);
  // Stream words: header, data, closing word (op 1 CRC of all words before
  // it, op 0 NOOP), then one 0xFFFFFFFF per filler.
  std::vector<uint32_t> ToWords() const;
  // Appends ToWords() to `out` without a temporary vector.
  void AppendWords(std::vector<uint32_t>& out) const;

  uint32_t Header() const { return header_; }
  const std::vector<uint32_t>& Data() const { return data_; }
  uint64_t Fillers() const { return fillers_; }

 private:
  uint32_t header_;
  std::vector<uint32_t> data_;
  uint64_t fillers_;
};

uint32_t MakeAxisHeader(uint32_t op, uint32_t reg, uint32_t frames, uint32_t count);
uint32_t MakeNoopAxisHeader();
// A CMD (register 3) write of one word.
AxisPacket MakeAxisWrite(uint32_t data, uint32_t op);
uint32_t AxisHeaderToWord(uint32_t internal_header);

struct AxisAddress {
  uint32_t device = AXIS_NONE;
  uint32_t word = 0;  // internal form
};
uint32_t AxisAddrToWord(const AxisAddress& a);
AxisAddress SplitAxisAddress(uint32_t device, uint32_t stream_word);
// Fields of an internal address word.
inline uint32_t AxisAddrSlave(uint32_t internal) { return internal >> 20; }
inline uint32_t AxisAddrLen(uint32_t internal) { return (internal >> 2) & 0x3FFFFu; }
inline uint32_t AxisAddrFlag(uint32_t internal) { return (internal >> 1) & 1u; }

uint32_t GetAxisDevice(const ChipType& chip);
uint32_t GetAxisDevice(const std::string& device_name);
// Name of an AXIS device; "unkown device" outside 0-10.
std::string GetAxisDeviceName(uint32_t device);

AxisAddress MakeAxisAddress(uint32_t device, uint32_t read, int32_t model, int32_t x, int32_t y, uint32_t length,
                            bool common);
// Model of the slave an address names (flag ignored on KV9100); 18 when none.
int32_t FindAxisSlave(const AxisAddress& a);

class AxisSlaveMap {
 public:
  struct Key {
    int32_t dev, model, x, y;
    Key(int32_t d, int32_t m, int32_t xx = -1, int32_t yy = -1) : dev(d), model(m), x(xx), y(yy) {}
    friend bool operator<(const Key& a, const Key& b) {
      if (a.dev != b.dev) return a.dev < b.dev;
      if (a.model != b.model) return a.model < b.model;
      if (a.x != b.x) return a.x < b.x;
      return a.y < b.y;
    }
  };
  struct Value {
    int32_t slave;
    int32_t flag;
  };

  static const AxisSlaveMap& Instance();
  // Slave and flag of a key; reports PRG-8000 when the key is missing.
  bool Find(int32_t dev, int32_t model, int32_t x, int32_t y, int32_t& slave, int32_t& flag) const;
  const std::map<Key, Value>& Entries() const { return axisDatas_; }
  // First entry in key order of `dev` with that slave (and flag, except on
  // KV9100); nullptr when none.
  const std::pair<const Key, Value>* Match(uint32_t dev, uint32_t slave, uint32_t flag) const;

 private:
  AxisSlaveMap();
  void Add(int32_t dev, int32_t model, int32_t x, int32_t y, int32_t slave, int32_t flag);
  std::map<Key, Value> axisDatas_;
};

// Collector results: address word (stream form) -> offset -> value.
using AxisRegMap = std::map<uint32_t, std::map<uint32_t, uint32_t>>;
struct MemAxisRecord {
  uint32_t slave = 0;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

}  // namespace cfg
