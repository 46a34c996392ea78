/*
 * Builds packets and AXIS addresses in the internal bit order and turns them into stream words,
 * whose fields run the other way. A packet's header is fixed at construction; AppendWords later
 * emits it with the data, the closing word and the fillers. Addresses take their slave and flag
 * from the process-wide AxisSlaveMap, which is filled once from a table and then only read.
 * MakeAxisAddress goes from model and position to slave, and FindAxisSlave goes back from slave to
 * model.
 */
#include "config/packet/axis_packet.h"

#include <cassert>
#include <cstdio>
#include <iterator>
#include <stdexcept>

#include "arch/chip_type.h"
#include "bits/crc_text.h"
#include "config/packet/name_tables.h"
#include "ui/message.h"

namespace cfg {

AxisPacket::AxisPacket(uint32_t op, uint32_t reg, uint32_t frames, const std::vector<uint32_t>& data,
                       uint64_t fillers)
    : data_(data), fillers_(fillers) {
  const uint64_t count = fillers + data.size() + ((op & 3u) < 2 ? 1 : 0);
  // MakeAxisHeader shifts the count left by 13 within 32 bits, so fillers, data and closing word
  // together must stay below 2^19 = 524288, or the high bits are lost.
  header_ = MakeAxisHeader(op, reg, frames, static_cast<uint32_t>(count));
}

void AxisPacket::AppendWords(std::vector<uint32_t>& out) const {
  const size_t start = out.size();
  out.reserve(start + 2 + data_.size() + fillers_);
  out.push_back(AxisHeaderToWord(header_));
  out.insert(out.end(), data_.begin(), data_.end());
  const uint32_t op = (header_ >> 2) & 3u;
  if (op == 1) {
    // The CRC starts at this packet's own header, so words already in out do not enter it.
    out.push_back(CalcWordsCrc32(out.data() + start, out.size() - start));
  } else if (op == 0) {
    // This is MakeNoopAxisHeader() in stream form: tag 2 << 30.
    out.push_back(0x80000000u);
  }
  out.insert(out.end(), fillers_, 0xFFFFFFFFu);
}

std::vector<uint32_t> AxisPacket::ToWords() const {
  std::vector<uint32_t> out;
  AppendWords(out);
  return out;
}

uint32_t MakeAxisHeader(uint32_t op, uint32_t reg, uint32_t frames, uint32_t count) {
  return 2u | ((op & 3u) << 2) | ((reg & 0xFFu) << 4) | ((frames & 1u) << 12) | (count << 13);
}

uint32_t MakeNoopAxisHeader() { return 2u; }

AxisPacket MakeAxisWrite(uint32_t data, uint32_t op) { return AxisPacket(op, 3, 0, {data}, 0); }

uint32_t AxisHeaderToWord(uint32_t h) {
  const uint32_t tag = h & 3u, op = (h >> 2) & 3u, reg = (h >> 4) & 0xFFu, frames = (h >> 12) & 1u,
                 count = h >> 13;
  // A one-word write to register 3 with op 1 has count 2: internal 0x4036 becomes 0x90300002.
  return (tag << 30) | (op << 28) | (reg << 20) | (frames << 19) | count;
}

uint32_t AxisAddrToWord(const AxisAddress& a) {
  const uint32_t w = a.word;
  const uint32_t read = w & 1u, flag = (w >> 1) & 1u, len = (w >> 2) & 0x3FFFFu, slave = w >> 20;
  return (read << 31) | (flag << 30) | (len << 12) | slave;
}

// Inverse of AxisAddrToWord: 0x80001005 holds read 1, flag 0, length 1 and slave 5, and gives the
// internal word 0x500005.
AxisAddress SplitAxisAddress(uint32_t device, uint32_t s) {
  const uint32_t read = s >> 31, flag = (s >> 30) & 1u, len = (s >> 12) & 0x3FFFFu, slave = s & 0xFFFu;
  return AxisAddress{device, read | (flag << 1) | (len << 2) | (slave << 20)};
}

std::string GetAxisDeviceName(uint32_t device) {
  // Indexed by AxisDevice, so the order must follow that enum.
  static const char* const kNames[] = {"KV6010", "KV6020", "KV6030", "KV6040", "KV6100", "KV6110",
                                       "KV6120", "KV9000", "KV9100", "KV7000", "KV4600"};
  if (device < std::size(kNames)) return kNames[device];
  return "unkown device";
}

uint32_t GetAxisDevice(const ChipType& c) {
  const uint32_t device = FamilyRowOf(c).axis_device;
  if (device < AXIS_NONE) return device;
  std::string text = "unkown device " + c.device_name;
  ReportMessage(MSG_PRG, 8001, "AxisSlaveMap", text.c_str());
  return AXIS_NONE;
}

uint32_t GetAxisDevice(const std::string& device_name) {
  ChipType chip(device_name);
  return GetAxisDevice(chip);
}

AxisAddress MakeAxisAddress(uint32_t device, uint32_t read, int32_t model, int32_t x, int32_t y, uint32_t length,
                            bool common) {
  read &= 1u;
  uint32_t len;
  if (model == MODEL_ERAM) {
    len = read ? 1024 : 1028;
  } else if (model == MODEL_PHYSRAM) {
    len = read ? 16384 : 16385;
  } else {
    len = read ? 1 : 2;
  }
  // Only writes to the HDIO models use the caller's length; otherwise model and direction fix it.
  // The range test needs the four HDIO values to stay consecutive in InstModel.
  if (model >= MODEL_HDIO_0_L && model <= MODEL_HDIO_1_R && read == 0) len = length;
  if (device == AXIS_KV7000 && common) x = y = -1;
  int32_t slave = 0, flag = 0;
  // Find has already reported a missing key; the address is still built, with slave and flag 0.
  if (AxisSlaveMap::Instance().Find(static_cast<int32_t>(device), model, x, y, slave, flag)) {
    if (device == AXIS_KV9100) flag = 0;
  } else {
    slave = flag = 0;
  }
  // Replaces the slave found above, so a common KV7000 address goes to slave 511 while its flag
  // still comes from the entry at (-1, -1).
  if (device == AXIS_KV7000 && common) slave = 511;
  AxisAddress a;
  a.device = device;
  a.word = read | (static_cast<uint32_t>(flag & 1) << 1) | ((len & 0x3FFFFu) << 2) |
           ((static_cast<uint32_t>(slave) & 0xFFFu) << 20);
  return a;
}

int32_t FindAxisSlave(const AxisAddress& a) {
  const auto* e = AxisSlaveMap::Instance().Match(a.device, AxisAddrSlave(a.word), AxisAddrFlag(a.word));
  return e ? e->first.model : MODEL_NONE;
}

AxisSlaveMap::AxisSlaveMap() {
#define QN_AXIS_SLAVE(dev, model, x, y, slave, flag) Add(dev, model, x, y, slave, flag);
#include "config/packet/axis_slave_map.inc"
#undef QN_AXIS_SLAVE
}

void AxisSlaveMap::Add(int32_t dev, int32_t model, int32_t x, int32_t y, int32_t slave, int32_t flag) {
  // emplace would silently keep the first entry of a repeated key; the assert exposes the repeat
  // in builds that have asserts enabled.
  assert(axisDatas_.find(Key(dev, model, x, y)) == axisDatas_.end());
  axisDatas_.emplace(Key(dev, model, x, y), Value{slave, flag});
}

const AxisSlaveMap& AxisSlaveMap::Instance() {
  static const AxisSlaveMap map;
  return map;
}

// Built before main runs, so that readers on any thread find it complete.
static const AxisSlaveMap& kSlaveMapAtStart = AxisSlaveMap::Instance();

bool AxisSlaveMap::Find(int32_t dev, int32_t model, int32_t x, int32_t y, int32_t& slave, int32_t& flag) const {
  auto it = axisDatas_.find(Key(dev, model, x, y));
  if (it != axisDatas_.end()) {
    slave = it->second.slave;
    flag = it->second.flag;
    return true;
  }
  std::string text = "cannot find the map value for " + GetAxisDeviceName(static_cast<uint32_t>(dev)) + ":" +
                     GetInstModelName(model);
  if (x != -1 && y != -1) {
    char xy[48];
    std::snprintf(xy, sizeof xy, "(%d,%d)", x, y);
    text += xy;
  }
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

const std::pair<const AxisSlaveMap::Key, AxisSlaveMap::Value>* AxisSlaveMap::Match(uint32_t dev, uint32_t slave,
                                                                                  uint32_t flag) const {
  // Keys sort by dev first, so the lowest possible key of dev starts the scan and a change of dev
  // ends it.
  for (auto it = axisDatas_.lower_bound(Key(static_cast<int32_t>(dev), INT32_MIN, INT32_MIN, INT32_MIN));
       it != axisDatas_.end() && it->first.dev == static_cast<int32_t>(dev); ++it) {
    if (static_cast<uint32_t>(it->second.slave) != slave) continue;
    if (dev != AXIS_KV9100 && static_cast<uint32_t>(it->second.flag) != flag) continue;
    // The map does not change after construction, so the pointer into it stays valid for callers.
    return &*it;
  }
  return nullptr;
}

}  // namespace cfg
