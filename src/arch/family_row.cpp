#include "arch/family_row.h"

const std::vector<FamilyRow>& FamilyRows() {
  static const std::vector<FamilyRow> rows = [] {
    std::vector<FamilyRow> out;
    constexpr BitParser kNw2a400 = BitParser::kNw2a400, kNw2 = BitParser::kNw2, kNw3 = BitParser::kNw3;
    constexpr BitReport kPackets = BitReport::kPackets, kRegisters = BitReport::kRegisters;
    constexpr DualbootOff kNoOff = DualbootOff::kNone, kPlainOff = DualbootOff::kPlain, kKvOff = DualbootOff::kKv;
    constexpr FuseMap kNone = FuseMap::kNone, kFrames = FuseMap::kFrames, kTr8 = FuseMap::kTr8,
                      kNw2None = FuseMap::kNw2None;
#define QN_FAMILY(die, wait, dummy, rows, axis_t, axis_v, wide, dual, feature, sectors, mask, parser, report, mc, \
                  fuse, compress, trx, direct, bypass, select, alone, serdes, regs, phy, reset, gate, efuse,     \
                  layout, width, group, based, golden, start, status, status_wait, lock, closes, riscv, nw, \
                  serdes_path, ctrl1, key_svf, pvt, pvt_enable, pvt_wide, pvt_user, pvt_passes, pvt_ctrl1,       \
                  pvt_conversion, pvt_process, ps_tap, ps_efuse, frame_address_bits, frame_bits, sram_frames,    \
                  ctrl2_reg, dual_mbit, dual_jump, gcrc, vote, merge, nw_addr, modes, addr_form, digits, edit,   \
                  size, size_max, size_fixed, non_burst, hold, crypt, crypt_extra, wait_tck, banks, wlbl_sram,   \
                  done_reg, efuse_wait, crypt_cut, crypt_pad, golden_below, frame_failures, processor_tap,       \
                  ps_release, crc_check, speed_max, wlbl_total, eram_whole, eram_guard, eram_key, golden_max,  \
                  golden_61000, dual_off, prog_register, mfg_out31, reg_map, reg_on_demand, readback_skip,     \
                  lock_limit, dual_lock, eram_locations, frame_data, flash_frames, flash_frame_bits, fuse_kind, \
                  axis_device, eram_wids)                                                                      \
  out.push_back(FamilyRow{die, wait, dummy, rows, axis_t, axis_v, wide, dual, feature, sectors, mask, parser,     \
                          report, mc, fuse, compress, trx, direct, ChainBypass::bypass, select, alone,           \
                          SerdesControl::serdes, RegSet::regs, phy, reset, gate, EfuseRoad::efuse,               \
                          EfuseLayout::layout, width, group, based, golden, start, status, status_wait, lock,    \
                          closes, riscv, nw, SerdesPath::serdes_path, ctrl1,  \
                          EfuseRoad::key_svf, pvt, pvt_enable, pvt_wide, pvt_user, pvt_passes, pvt_ctrl1,        \
                          PvtConversion::pvt_conversion, PvtProcess::pvt_process, ps_tap, ps_efuse,              \
                          frame_address_bits, frame_bits, SramFrames::sram_frames, ctrl2_reg,   \
                          dual_mbit, dual_jump, gcrc, vote, merge, nw_addr, modes, DualbootAddrForm::addr_form,  \
                          digits, edit, size, size_max, size_fixed, non_burst, hold, crypt, crypt_extra,       \
                          wait_tck, SerdesBanks::banks, wlbl_sram, done_reg, efuse_wait, crypt_cut, crypt_pad,   \
                          golden_below, frame_failures, processor_tap, ps_release, crc_check, speed_max,         \
                          wlbl_total, eram_whole, eram_guard, eram_key, golden_max, golden_61000,     \
                          dual_off, prog_register, mfg_out31, RegMap::reg_map, reg_on_demand,                  \
                          ReadbackSkip::readback_skip, lock_limit, DualbootLock::dual_lock, eram_locations, \
                          FrameData::frame_data, flash_frames, flash_frame_bits, FuseLayout::fuse_kind, axis_device,               \
                          EramWids::eram_wids});
#include "arch/family_rows.inc"
#undef QN_FAMILY
    return out;
  }();
  return rows;
}

const FamilyRow* FindFamilyRow(const std::string& die) {
  for (const FamilyRow& row : FamilyRows())
    if (die == row.die) return &row;
  return nullptr;
}

const FamilyRow& FamilyRowOfDie(const std::string& die) {
  static const FamilyRow kNone{};
  if (die.empty()) return kNone;
  const FamilyRow* row = FindFamilyRow(die);
  return row ? *row : kNone;
}
