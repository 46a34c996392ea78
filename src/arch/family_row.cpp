/*
 * Builds the table of per-die settings and looks rows up by die name. The rows come from an
 * included list in which each QN_FAMILY entry expands to one push_back, run once when FamilyRows
 * is first called. FindFamilyRow scans that table and reports a miss as a null pointer, while
 * FamilyRowOfDie turns a miss into a shared default row. A caller that holds a ChipType goes
 * through the latter and can read a setting without checking for null.
 */
#include "arch/family_row.h"

// The table is a function-local static, so the first call builds it, even during static
// initialisation, and concurrent first calls wait for that one build. It is const from then on and
// the vector never grows again, which is why pointers and references to its rows may be kept.
const std::vector<FamilyRow>& FamilyRows() {
  static const std::vector<FamilyRow> rows = [] {
    // Filled inside a lambda so that the finished vector can initialise a const static. Rows land
    // here in the order of the included list, and that order settles which one is found if a die
    // name occurs twice.
    std::vector<FamilyRow> out;
    // These short names exist for the included rows: the macro passes the parser, report, fuse and
    // dual_off values on as written, without adding an enum type. They must therefore be in scope
    // where the rows are included.
    constexpr BitParser kNw2a400 = BitParser::kNw2a400, kNw2 = BitParser::kNw2, kNw3 = BitParser::kNw3;
    constexpr BitReport kPackets = BitReport::kPackets, kRegisters = BitReport::kRegisters;
    // Called kNoOff because kNone is taken below by the FuseMap value; one scope cannot hold both
    // under the same name.
    constexpr DualbootOff kNoOff = DualbootOff::kNone, kPlainOff = DualbootOff::kPlain, kKvOff = DualbootOff::kKv;
    constexpr FuseMap kNone = FuseMap::kNone, kFrames = FuseMap::kFrames, kTr8 = FuseMap::kTr8,
                      kNw2None = FuseMap::kNw2None;
// Values reach FamilyRow by position, so parameter list, body and field order must change
// together, and each row needs a value for a new column. Two swapped neighbours of the same type
// would still compile and silently exchange their settings. Where the body writes a type before a
// parameter, as in ChainBypass::bypass, the row gives the bare enumerator. A value with a comma
// outside parentheses counts as two arguments. No parameter may be called `out` or `FamilyRow`,
// since the preprocessor would replace those words in the body too.
#define QN_FAMILY(die, wait, dummy, rows, axis_t, axis_v, wide, dual, feature, sectors, mask, parser, report, mc, \
                  fuse, compress, trx, direct, bypass, select, alone, serdes, regs, phy, reset, gate, efuse,     \
                  layout, width, group, based, golden, start, status, status_wait, lock, closes, riscv, nw, \
                  serdes_path, ctrl1, key_svf, pvt, pvt_enable, pvt_wide, pvt_user, pvt_passes, pvt_ctrl1,       \
                  pvt_conversion, pvt_process, ps_tap, ps_efuse, frame_address_bits, frame_bits, sram_frames,    \
                  ctrl2_reg, dual_mbit, dual_jump, gcrc, vote, merge, nw_addr, modes, addr_form, digits, edit,   \
                  size, size_max, size_fixed, non_burst, hold, crypt, crypt_extra, wait_tck, banks, wlbl_sram,   \
                  done_reg, efuse_wait, crypt_cut, crypt_pad, golden_below, frame_failures, processor_tap,       \
                  ps_release, crc_check, speed_max, wlbl_total, eram_whole, eram_guard, eram_key, golden_max,  \
                  golden_61000, dual_off, prog_register, mfg_out31,                                            \
                  clamp_tail, burst_enable, long_wait, entry_wait, rdbk_mfg, spi_open, spi_close, pcm_tail,           \
                  frame_words, wide50, short_fill, guard, burst_ir, pages_rev, jump_lead, jump_golden, jump_tail,     \
                  as_burst, attr_block, dl_mfg, refresh_us, end_wait, frame_mask, no_control, set_delay,              \
                  turn_pad,                                                                                           \
                  spi_bridge, bypass_ir, enter_refresh,    \
                  exit_refresh, enter_runs, enter_wait, verify_wait, data_wait, quad_enable, spi_golden,        \
                  golden_prefix, golden_image, lock_limit, lock_at, lock_at_alt, hswapen,           \
                  factory_pages, riscv_enter_refresh, riscv_exit_refresh, sram_verify,           \
                  write_emb, cpld_flash,                   \
                  cells, ctrl0, sram_load, refresh_waits, a7,  \
                  spi_wait_us, nb_load, x1_only, tail_wait, bin_verify, frame_wait, g_verify_wait, start_wait,   \
                  bypass_wait, eram_any, isc_long, isc_done, refresh_wait, programn, golden_read,  \
                  gap_fields, eram_wide, eram_emb, eram_prog, pad_row, start_field, dont_care, mfg_split,  \
                  skips_100, feature_dropped, bin_rows, counted, i3c0, live_waits, enc_modes, loc_map, loc_check,                                             \
                  reg_map, reg_on_demand, readback_skip,     \
                  r_lock_limit, dual_lock, eram_locations, frame_data, flash_frames, flash_frame_bits, fuse_kind, \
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
                          dual_off, prog_register, mfg_out31,                                                            \
                          clamp_tail, burst_enable, long_wait, entry_wait, rdbk_mfg, VerifySpiOpen::spi_open, spi_close,\
                          pcm_tail, frame_words, wide50, short_fill, BurstGuard::guard, burst_ir, pages_rev, jump_lead,\
                          jump_golden, jump_tail, as_burst, attr_block, dl_mfg, refresh_us, end_wait, frame_mask,     \
                          no_control, set_delay, turn_pad,                                                     \
                          spi_bridge, bypass_ir, enter_refresh,      \
                          exit_refresh, enter_runs, enter_wait, verify_wait, data_wait, quad_enable,             \
                          SpiGolden::spi_golden, golden_prefix, golden_image, lock_limit, lock_at, lock_at_alt,  \
                          hswapen, factory_pages, riscv_enter_refresh,                 \
                          riscv_exit_refresh, SramVerify::sram_verify,        \
                          write_emb, cpld_flash,                                              \
                          cells, ctrl0, SramLoad::sram_load, refresh_waits, a7, \
                          spi_wait_us, NonBurstLoad::nb_load, x1_only, tail_wait, bin_verify, frame_wait,     \
                          g_verify_wait, start_wait, bypass_wait, eram_any, isc_long, isc_done, refresh_wait,       \
                          programn, GoldenLockRead::golden_read, gap_fields, eram_wide, eram_emb,        \
                          EramProg::eram_prog, pad_row, start_field, ReadbackDontCare::dont_care, mfg_split,     \
                          skips_100, feature_dropped, bin_rows, counted, i3c0, live_waits,                       \
                          EncryptModes::enc_modes, EramLocMap::loc_map, loc_check,                                            \
                          RegMap::reg_map, reg_on_demand,                  \
                          ReadbackSkip::readback_skip, r_lock_limit, DualbootLock::dual_lock, eram_locations, \
                          FrameData::frame_data, flash_frames, flash_frame_bits, FuseLayout::fuse_kind, axis_device,               \
                          EramWids::eram_wids});

#include "arch/family_rows.inc"
#undef QN_FAMILY
    return out;
  }();
  return rows;
}

// Exact, case-sensitive comparison in table order; the first match wins. The null result lets a
// caller tell an unknown die from a known one, which FamilyRowOfDie does not.
const FamilyRow* FindFamilyRow(const std::string& die) {
  // The loop variable has to stay a reference: its address is returned, and the address of a copy
  // would dangle after the loop.
  for (const FamilyRow& row : FamilyRows())
    if (die == row.die) return &row;
  return nullptr;
}

// Gives a usable row for whatever text comes in. "TR8_DIE", the die name chosen for tr8_9, leads
// to that die's row if the table has one; an empty or unknown name leads to the default row, whose
// fields hold their initial values.
const FamilyRow& FamilyRowOfDie(const std::string& die) {
  // Static because a reference to it is returned and must outlive the call. The same object serves
  // each miss.
  static const FamilyRow kNone{};
  // A chip whose name did not resolve has an empty die name, so this common miss is answered
  // without scanning the table.
  if (die.empty()) return kNone;
  const FamilyRow* row = FindFamilyRow(die);
  return row ? *row : kNone;
}
