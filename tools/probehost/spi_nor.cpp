#include "spi_nor.h"

#include "arch/open_constants.h"

namespace probehost {

SpiNor::SpiNor(const SpiNorConfig& config) : cfg_(config), wip_left_(config.wip_polls) {}

uint8_t SpiNor::Status1() const {
  return static_cast<uint8_t>(cfg_.status1 | (wip_left_ > 0 ? 1u << kWipBit : 0u));
}

void SpiNor::Select() {
  selected_ = true;
  index_ = 0;
  opcode_ = 0;
  operand_bits_ = 0;
  answer_len_ = 0;
  repeat_ = false;
}

void SpiNor::Deselect() {
  selected_ = false;
  index_ = 0;
  answer_len_ = 0;
}

void SpiNor::Decode() {
  switch (opcode_) {
    case kReadId:
      for (int k = 0; k < 3; ++k) answer_[k] = static_cast<uint8_t>(cfg_.jedec_id >> (16 - 8 * k));
      answer_len_ = 3;
      break;
    case kReadUniqueId:
      operand_bits_ = 32;
      for (int k = 0; k < 8; ++k) answer_[k] = static_cast<uint8_t>(cfg_.unique_id >> (56 - 8 * k));
      answer_len_ = 8;
      break;
    case kReadStatus1:
      answer_[0] = Status1();  // one poll: the value is taken when the command arrives
      if (wip_left_ > 0) --wip_left_;
      answer_len_ = 1;
      repeat_ = true;
      break;
    default:  // not a command of this model: no answer, no effect
      answer_len_ = 0;
      break;
  }
}

bool SpiNor::Miso() const {
  if (!cfg_.present) return true;
  if (!selected_ || index_ < 8u + operand_bits_ || answer_len_ == 0) return false;
  const uint64_t j = index_ - 8u - operand_bits_;
  uint64_t byte = j / 8;
  if (byte >= answer_len_) {
    if (!repeat_) return false;
    byte %= answer_len_;
  }
  return (answer_[byte] >> (7 - j % 8)) & 1u;
}

void SpiNor::Clock(bool mosi) {
  if (!selected_) return;
  if (index_ < 8) {
    opcode_ = static_cast<uint8_t>((opcode_ << 1) | uint8_t(mosi));
    if (index_ == 7) Decode();
  }
  ++index_;
}

void SpiBridge::Select() {
  active_ = true;
  index_ = 0;
  guard_ = 0;
  out_ = false;
  open_ = !guarded_;
  if (open_) flash_.Select();
}

void SpiBridge::Deselect() {
  if (open_) flash_.Deselect();
  active_ = open_ = false;
  out_ = false;
}

void SpiBridge::Shift(bool tdi) {
  if (!active_) return;
  if (guarded_ && index_ < 8) {
    guard_ = static_cast<uint8_t>((guard_ << 1) | uint8_t(tdi));
    if (++index_ == 8 && guard_ == arch_const::BridgeMarkerByte) {
      open_ = true;
      flash_.Select();
    }
    return;
  }
  if (!open_) return;  // a guarded bridge without its guard byte passes nothing
  out_ = flash_.Miso();
  flash_.Clock(tdi);
}

}  // namespace probehost
