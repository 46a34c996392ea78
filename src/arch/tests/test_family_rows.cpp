// The family rows against the family flags: every device of every die finds
// its row, and each column answers what the flag tests the commands made
// before they read the row (the oracles below, written from the flags).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "arch/chip_type.h"
#include "arch/device_id.h"
#include "arch/family_row.h"
#include "arch/flash_family.h"

namespace {

// Oracle for cpld_dummy_bits. 0 is a real answer for the NW and KV groups, so a chip that matches
// no flag gets -1 instead, and the empty row must hold -1 as well. The group flags come first,
// then the single families in a fixed order.
int DummyBits(const ChipType& c) {
  if (c.is_nw2a100_group || c.is_nw2_other_group || c.is_kv9000_group || c.is_nw2p_group || c.is_kv7000_group)
    return 0;
  if (c.is_tr7 || c.is_tr8) return 6;
  if (c.is_tr6 || c.is_kv4030) return 10;
  if (c.is_tr9) return 2;
  if (c.is_qv3) return 12;
  if (c.is_mz5) return 8;
  return -1;
}

// Oracle for wlbl_rows, the number of frame rows on a die, from 1 on mz6 to 7 on nw2a400 and
// kv9100. A result of 0 means the flags name no row count, as for the flash families and nw2a100.
uint32_t WlblRows(const ChipType& c) {
  if (c.is_nw2a400) return 7;
  if (c.is_nw2a180) return 5;
  if (c.is_nw2a90) return 4;
  if (c.is_nw2a60) return 3;
  if (c.is_nw2p100) return 4;
  if (c.is_kv9000) return 3;
  if (c.is_kv9100) return 7;
  if (c.is_nw2p35) return 2;
  if (c.is_nw2p55) return 3;
  if (c.is_mz6) return 1;
  return 0;
}

// Oracle for the two PVT words read over AXIS, temperature first and voltage second; the caller
// compares them as a pair in that order. {0, 0} goes to the devices for which PvtAxis() must be
// false, so both answers have to change together.
std::pair<uint32_t, uint32_t> AxisWords(const ChipType& c) {
  if (c.is_kv7000) return {0x05, 0x0D};
  if (c.is_kv9100) return {0x24, 0x3C};
  if (c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55) return {0x04, 0x0C};
  return {0, 0};
}

// Oracle for feature_addr. The values lie 0x1000 below the end of the family's flash: tr9l25 has 4
// Mbit, which is 0x80000 bytes, giving 0x7F000; kv4030 with 8 Mbit gives 0xFF000 and tr9lf0 with
// 16 Mbit gives 0x1FF000. 0 means there is no such address.
uint32_t FeatureAddr(const ChipType& c) {
  if (c.is_kv4030) return 0xFF000;
  if (c.is_tr9l25) return 0x7F000;
  if (c.is_tr9lf0) return 0x1FF000;
  return 0;
}

// Oracle for bypass. The two KV9000-group dies need kList and the NW2P dies kEntry; everything
// else, including the flash families and a chip with no flag, falls through to kJoined.
ChainBypass Bypass(const ChipType& c) {
  if (c.is_kv9000 || c.is_kv9100) return ChainBypass::kList;
  if (c.is_nw2p_group || c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55) return ChainBypass::kEntry;
  return ChainBypass::kJoined;
}

// Oracle for serdes_control. Three dies have a control of their own; kPlain is also what a chip
// without a transceiver reads, so it does not by itself show that serdes exist.
SerdesControl Serdes(const ChipType& c) {
  if (c.is_nw2p100) return SerdesControl::kNw2p100;
  if (c.is_nw2p55) return SerdesControl::kNw2p55;
  if (c.is_kv9100) return SerdesControl::kKv9100;
  return SerdesControl::kPlain;
}

// Oracle for reg_set. Dies with a set of their own are asked one by one, while the five nw2a dies
// other than nw2a100 share kNw5. The closing kJtag takes in tr6, tr7, tr9, mz5 and qv3 as well as
// a chip with no flag.
RegSet Regs(const ChipType& c) {
  if (c.is_kv7000) return RegSet::kKv7000;
  if (c.is_kv9000) return RegSet::kKv9000;
  if (c.is_kv9100) return RegSet::kKv9100;
  if (c.is_nw2p100) return RegSet::kNw2p100;
  if (c.is_nw2p35) return RegSet::kNw2p35;
  if (c.is_nw2p55) return RegSet::kNw2p55;
  if (c.is_nw2a100) return RegSet::kNw2;
  if (c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || c.is_nw2a60 || c.is_nw2a60c) return RegSet::kNw5;
  if (c.is_mz6) return RegSet::kMz6;
  if (c.is_kv4030) return RegSet::kKv4030;
  if (c.is_tr8) return RegSet::kTr8;
  return RegSet::kJtag;
}

// The families that must be on the kTr eFuse road. The column is compared for equality, so a
// family missing here fails just as one too many does.
bool TrEfuse(const ChipType& c) {
  return c.is_tr6 || c.is_tr7 || c.is_tr8 || c.is_mz5 || c.is_kv4030 || c.is_tr9;
}

// The same for the kNw road, spelled out die by die. ExpectRoadColumns compares the column a
// second time with the group flags, which ties the groups to this list.
bool NwEfuse(const ChipType& c) {
  return c.is_nw2a100 || c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || c.is_nw2a60 || c.is_nw2a60c ||
         c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55 || c.is_mz6 || c.is_kv7000 || c.is_kv9000 || c.is_kv9100;
}

// Oracle for efuse_layout. Dies of one road can differ in layout, and the flash families, which
// are on another road, have kNone.
EfuseLayout Layout(const ChipType& c) {
  if (c.is_nw2a100 || c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || c.is_nw2a60) return EfuseLayout::kNw2a;
  if (c.is_kv7000) return EfuseLayout::kKv7000;
  if (c.is_kv9000) return EfuseLayout::kKv9000;
  if (c.is_kv9100) return EfuseLayout::kKv9100;
  if (c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55) return EfuseLayout::kNw2p;
  if (c.is_mz6) return EfuseLayout::kMz6;
  return EfuseLayout::kNone;
}

// The register and eFuse roads' columns against the flag tests they made.
void ExpectRoadColumns(const ChipType& c, const FamilyRow& row) {
  // The dies are listed singly because no group fits: kv9100 has a transceiver and kv9000, its
  // neighbour in the KV9000 group, is not in the list.
  EXPECT_EQ(row.transceiver, c.is_kv7000 || c.is_kv9100 || c.is_nw2a100 || c.is_nw2a400 || c.is_nw2a180 ||
                                 c.is_nw2a90 || c.is_nw2a60 || c.is_nw2a60c || c.is_nw2p100 || c.is_nw2p35 ||
                                 c.is_nw2p55 || c.is_mz6);
  EXPECT_EQ(row.direct_play, c.is_kv7000 || c.is_kv9100 || c.is_nw2p100 || c.is_nw2p55);
  EXPECT_EQ(row.bypass, Bypass(c));
  // ChainPositioned() is a method of the row, not a stored column, so this checks its result for
  // the device instead of a table entry.
  EXPECT_EQ(row.ChainPositioned(), c.is_nw2p_group || c.is_kv9000_group);
  EXPECT_EQ(row.bypass_on_select, c.is_kv9000 || c.is_kv9100 || c.is_nw2p55 || c.is_nw2p35 || c.is_nw2p100);
  EXPECT_EQ(row.bypass_alone, c.is_kv9100);
  EXPECT_EQ(row.serdes_control, Serdes(c));
  EXPECT_EQ(row.reg_set, Regs(c));
  EXPECT_EQ(row.NwRegisters(), c.is_nw2a100_group || c.is_nw2_other_group || c.is_kv7000_group ||
                                   c.is_nw2p_group || c.is_kv9000_group);
  // The columns from here on include some that are not zero by default: phy_mode_word is 3 and
  // phy_gate is true unless a flag says otherwise. The empty row goes through the same checks, so
  // its defaults must be these values too.
  EXPECT_EQ(row.phy_mode_word, c.is_kv7000 ? 1u : 3u);
  EXPECT_EQ(row.phy_lane_reset, c.is_kv9100 || c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55);
  EXPECT_EQ(row.phy_gate, !c.is_mz6);
  // The next three lines put a device on at most one of the roads kTr, kNw and kQv3, because one
  // column is compared with three separate flag tests.
  EXPECT_EQ(row.efuse_road == EfuseRoad::kTr, TrEfuse(c));
  EXPECT_EQ(row.efuse_road == EfuseRoad::kNw, NwEfuse(c));
  EXPECT_EQ(row.efuse_road == EfuseRoad::kQv3, c.is_qv3);
  EXPECT_EQ(row.efuse_layout, Layout(c));
  EXPECT_EQ(row.efuse_layout == EfuseLayout::kKv7000, c.is_kv7000);
  EXPECT_EQ(row.efuse_layout == EfuseLayout::kKv9100, c.is_kv9100);
  // The inner conditional is reached for dies other than kv7000, so the widths are 12 for kv7000,
  // 10 for mz6 and 11 for the rest, including devices without an eFuse road.
  EXPECT_EQ(row.efuse_address_width, c.is_kv7000 ? 12 : c.is_mz6 ? 10 : 11);
  // The same column again, now against the test another caller used. Where a column is compared
  // twice, both flag expressions must agree for the tested devices; changing one flag group can
  // break the second form while the first still holds.
  EXPECT_EQ(row.efuse_road == EfuseRoad::kTr,
            c.is_tr6 || c.is_tr8 || c.is_kv4030 || c.is_tr7 || c.is_mz5 || c.is_tr9);
  EXPECT_EQ(row.efuse_road == EfuseRoad::kNw, c.is_nw2_group || c.is_mz6 || c.is_kv7000 || c.is_kv9000_group);
  EXPECT_EQ(row.efuse_layout == EfuseLayout::kNw2p, c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55);
  // The road for key SVFs is not the plain eFuse road: qv3 has an eFuse road but is named in
  // neither list here, so it ends at kNone.
  const EfuseRoad key_svf =
      (c.is_kv4030 || c.is_tr6 || c.is_tr7 || c.is_mz5 || c.is_tr9l25 || c.is_tr9lf0) ? EfuseRoad::kTr
      : (c.is_nw2_group || c.is_mz6 || c.is_kv7000 || c.is_kv9000_group)                 ? EfuseRoad::kNw
                                                                                          : EfuseRoad::kNone;
  EXPECT_EQ(row.key_svf, key_svf);
}

// The serdes roads' columns against the flag tests they made.
void ExpectSerdesColumns(const ChipType& c, const FamilyRow& row) {
  // Three dies use the APB path and kv7000 a TAP of its own. nw2p35 has a transceiver and still
  // takes kPort, which is also the answer for devices without serdes.
  const SerdesPath path = c.is_kv7000                                 ? SerdesPath::kSerdesTap
                          : (c.is_nw2p100 || c.is_kv9100 || c.is_nw2p55) ? SerdesPath::kApb
                                                                       : SerdesPath::kPort;
  EXPECT_EQ(row.serdes_path, path);
  EXPECT_EQ(row.serdes_path == SerdesPath::kSerdesTap, c.is_kv7000);
  EXPECT_EQ(row.serdes_path == SerdesPath::kApb, c.is_nw2p100 || c.is_kv9100 || c.is_nw2p55);
  // "Not kPort" is the short form callers can use for the four dies above; a new SerdesPath value
  // would join this set without further notice.
  EXPECT_EQ(row.serdes_path != SerdesPath::kPort, c.is_kv7000 || c.is_nw2p100 || c.is_kv9100 || c.is_nw2p55);
  EXPECT_EQ(row.serdes_ctrl1, c.is_nw2a100);
}

// The PVT sensor's columns against the flag tests the sensor made.
void ExpectPvtColumns(const ChipType& c, const FamilyRow& row) {
  // The three NW2P dies behave alike for the sensor, so they are folded into one flag. It is built
  // from the single flags and not from is_nw2p_group.
  const bool nwp = c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55;
  EXPECT_EQ(row.pvt_sensor, c.is_nw2_group || c.is_kv7000 || c.is_kv9000 || c.is_kv9100 || c.is_nw2p100 ||
                                c.is_nw2p35 || c.is_nw2p55);
  EXPECT_EQ(row.pvt_enable, c.is_kv7000 || nwp || c.is_kv9000 || c.is_kv9100);
  // The wide result is a narrower property than the sensor itself: kv7000 and kv9000 have a sensor
  // to enable but not this result width.
  EXPECT_EQ(row.pvt_wide_result, nwp || c.is_kv9100);
  EXPECT_EQ(row.pvt_user_check, c.is_kv7000);
  // kv7000 needs two configuration passes. One is the default, and devices without a sensor read
  // it too, so the count does not tell whether there is a sensor.
  EXPECT_EQ(row.pvt_config_passes, c.is_kv7000 ? 2 : 1);
  EXPECT_EQ(row.pvt_ctrl1_config, c.is_kv9000);
  // The temperature's branches were tried in this order; the offsets and
  // the voltage formula go with the NW2P and KV7000 conversions.
  const PvtConversion conversion = nwp             ? PvtConversion::kNw2p
                                   : c.is_kv9100   ? PvtConversion::kKv9100
                                   : c.is_nw2a100  ? PvtConversion::kSensor0
                                   : c.is_kv7000   ? PvtConversion::kKv7000
                                                   : PvtConversion::kTvs;
  // kTvs is the fall-through value, so a device without a sensor reads it as well; pvt_sensor has
  // to be asked first.
  EXPECT_EQ(row.pvt_conversion, conversion);
  EXPECT_EQ(row.pvt_conversion == PvtConversion::kNw2p, nwp);
  EXPECT_EQ(row.pvt_conversion == PvtConversion::kKv7000, c.is_kv7000);
  // kRefused and kNone are kept apart: kv7000 has a sensor but its process value is turned down,
  // whereas kNone is what remains when no flag matches.
  EXPECT_EQ(row.pvt_process, c.is_kv7000                     ? PvtProcess::kRefused
                             : (c.is_nw2_group || c.is_kv9000) ? PvtProcess::kRead
                                                               : PvtProcess::kNone);
}

// The bitstream tools' and processing-system roads' columns against the
// flag tests they made.
void ExpectFrameColumns(const ChipType& c, const FamilyRow& row) {
  // Two spellings of one rule. They agree as long as the KV9000 group flag covers both kv9000 and
  // kv9100.
  EXPECT_EQ(row.ps_tap, c.is_kv9000_group);
  EXPECT_EQ(row.ps_tap, c.is_kv9000_group || c.is_kv9000 || c.is_kv9100);
  EXPECT_EQ(row.ps_efuse, c.is_kv9000);
  EXPECT_EQ(row.frame_address_bits, c.is_kv7000 ? 25 : 23);
  // 2912 bits are 91 words of 32 bits and 2592 bits are 81. The frame_mask_word checked in the
  // main test, 45 or 40, is the index of the middle word in a frame of that length.
  EXPECT_EQ(row.frame_bits, c.is_kv7000 ? 2912 : 2592);
  // Just kv7000 and nw2a400 have an SRAM frame map here; the other dies of the NW2 line read
  // kNone, as the line below repeats with the flags alone.
  EXPECT_EQ(row.sram_frames, c.is_kv7000    ? SramFrames::kNw3
                             : c.is_nw2a400 ? SramFrames::kNw2
                                            : SramFrames::kNone);
  EXPECT_EQ(row.sram_frames != SramFrames::kNone, c.is_kv7000 || c.is_nw2a400);
  EXPECT_EQ(row.jtag_reg_ctrl2, c.is_kv7000);
  EXPECT_EQ(row.Nw3Frames(), c.is_kv7000);
  // The extra !is_nw2p100 matters if a chip ever sets both flags. Another test compares the same
  // column with is_nw2a100 alone, so at present the two forms must agree.
  EXPECT_EQ(row.bit_parser == BitParser::kNw2, c.is_nw2a100 && !c.is_nw2p100);
  EXPECT_EQ(row.gcrc, c.is_tr9);
  // The outer test picks the families that vote and the inner one the count: 709 for tr9l25, 1469
  // for tr9lf0, and 0 where there is no vote.
  EXPECT_EQ(row.frame_vote, (c.is_tr9l25 || c.is_tr9lf0) ? (c.is_tr9l25 ? 709 : 1469) : 0);
  EXPECT_EQ(row.bypass == ChainBypass::kList, c.is_kv9000 || c.is_kv9100);
}

// The flash and download roads' columns against the flag tests they made.
void ExpectFlashColumns(const ChipType& c, const FamilyRow& row) {
  // flash_group and flash_based differ by qv3, which is based on flash but is not in the TR group.
  // Code that erases or locks by group must not take one for the other.
  EXPECT_EQ(row.flash_group, c.is_tr_group);
  EXPECT_EQ(row.flash_based, c.is_qv3_tr_group);
  EXPECT_EQ(row.golden_lock, c.is_tr6 || c.is_tr7);
  // A negative test: true for devices without dual boot and for the empty row as well, so it makes
  // sense only after the dualboot column.
  EXPECT_EQ(row.dualboot_start_addr, !c.is_tr6);
  EXPECT_EQ(row.flash_status, c.is_tr6 || c.is_tr7 || c.is_tr9);
  // || binds tighter than ?:, so this reads (is_kv4030 || is_tr9) ? 100 : 5.
  EXPECT_EQ(row.flash_status_wait, c.is_kv4030 || c.is_tr9 ? 100 : 5);
  // Checks the flags themselves, not the row. The conditionals that ask is_tr6 before is_tr7
  // depend on the two excluding each other; without that their order would decide the result.
  EXPECT_FALSE(c.is_tr6 && c.is_tr7);
  EXPECT_EQ(row.flash_lock_bits, c.is_tr6 ? 0x2Cu : c.is_tr7 ? 0x30u : 0u);
  EXPECT_EQ(row.flash_status_closes_mfg, c.is_tr7);
  EXPECT_EQ(row.riscv, c.is_mz5 || c.is_qv3);
  // nw_series is compared here with is_kv7000 and below with is_kv7000_group, so the single flag
  // and the group flag may not lead to different answers.
  EXPECT_EQ(row.nw_series, c.is_nw2_group || c.is_kv7000 || c.is_kv9000_group);
  EXPECT_EQ(row.nw_series, c.is_nw2_group || c.is_kv7000_group || c.is_kv9000_group);
  EXPECT_EQ(row.dualboot_min_mbit, (c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a60c) ? 128 : 0);
  EXPECT_EQ(row.dualboot_jump, !c.is_mz6);
  EXPECT_EQ(row.flash_group, c.is_qv3_tr_group && !c.is_qv3);
  EXPECT_EQ(row.flash_group, c.is_tr6 || c.is_tr7 || c.is_tr8 || c.is_mz5 || c.is_kv4030 || c.is_tr9);
  const bool nw_class = c.is_nw2_group || c.is_kv7000;
  EXPECT_EQ(row.merge_dualboot, c.is_tr6 || c.is_tr7 || c.is_tr8 || c.is_tr9 || c.is_mz5 || c.is_qv3 || nw_class);
  EXPECT_EQ(row.dualboot_addr_nw, nw_class);
  EXPECT_EQ(row.start_addr_modes, !c.is_kv9000_group);
  // The families whose dual-boot address is typed as digits. mz6 is taken out of the NW2 group by
  // hand; it gets the list form along with the remaining devices.
  const bool digits = c.is_qv3 || (c.is_nw2_group && !c.is_mz6) || c.is_kv7000;
  EXPECT_EQ(row.dualboot_addr_form, !digits ? DualbootAddrForm::kList
                                    : c.is_qv3 ? DualbootAddrForm::kQv3Digits
                                               : DualbootAddrForm::kNwDigits);
  // Seven digits for the NW2 group, which includes no exception for mz6 here, unlike the address
  // form above and the editable flag below. The three columns must not be derived from one
  // another.
  EXPECT_EQ(row.start_addr_digits, c.is_nw2_group ? 7 : 6);
  EXPECT_EQ(row.start_addr_editable, (c.is_nw2_group && !c.is_mz6) || c.is_qv3);
  // The flash sizes offered, tried in this order.
  struct Sizes {
    // first is the size offered by default and largest the upper limit, in Mbit like the flash
    // family's size; fixed marks families whose size the user may not extend.
    int first, largest;
    bool fixed;
  };
  // is_kv4030 and is_tr8 must come before is_tr7, because such chips may carry is_tr7 too: asked
  // later they would get {8, 16} instead of {8, 8}. The last entry, {128, 256}, also serves the
  // empty row.
  const Sizes sizes = (c.is_tr6 || c.is_mz5 || c.is_tr9l25) ? Sizes{4, 4, true}
                      : (c.is_kv4030 || c.is_tr8)           ? Sizes{8, 8, true}
                      : c.is_tr9lf0                         ? Sizes{16, 16, true}
                      : c.is_tr7                            ? Sizes{8, 16, true}
                      : c.is_qv3                            ? Sizes{128, 128, false}
                      : c.is_kv7000                         ? Sizes{512, 512, false}
                                                            : Sizes{128, 256, false};
  EXPECT_EQ(row.flash_size_default, sizes.first);
  EXPECT_EQ(row.flash_size_max, sizes.largest);
  EXPECT_EQ(row.flash_size_fixed, sizes.fixed);
  EXPECT_EQ(row.non_burst_shown, c.is_tr6 || c.is_tr7 || c.is_qv3 || c.is_nw2p35 || c.is_nw2p55 || c.is_kv4030);
  // is_tr7 alone would let kv4030 in, so it is taken out explicitly.
  EXPECT_EQ(row.state_hold_io, (c.is_tr6 || c.is_tr7 || c.is_qv3) && !c.is_kv4030);
  EXPECT_EQ(row.encrypt, c.is_tr_group || c.is_nw2_group || c.is_kv7000);
  // Narrower than encrypt: the TR group and mz6 can encrypt but do not have the extra options.
  EXPECT_EQ(row.encrypt_extra, (c.is_nw2_group && !c.is_mz6) || c.is_kv7000);
  // tr9lf0 waits longest, then tr9l25; 1000 clocks is the value for the other families and for the
  // empty row.
  EXPECT_EQ(row.wait_tck, c.is_tr9lf0 ? 5000 : c.is_tr9l25 ? 3000 : 1000);
  // The serdes bank tables, the first flag of the list deciding.
  EXPECT_EQ(row.serdes_banks, c.is_kv7000    ? SerdesBanks::kKv7000
                              : c.is_nw2p100 ? SerdesBanks::kNw2p100
                              : c.is_nw2p55  ? SerdesBanks::kNw2p55
                              : c.is_kv9100  ? SerdesBanks::kKv9100
                                             : SerdesBanks::kNone);
  EXPECT_EQ(row.wlbl_sram, c.is_nw2_other_group);
  EXPECT_EQ(row.done_reg_check, c.is_kv9100);
  EXPECT_EQ(row.efuse_select_wait, c.is_nw2p100 ? 4000 : 0);
  EXPECT_EQ(row.encrypt_nw2a100_cut, c.is_nw2a100);
  EXPECT_EQ(row.encrypt_tr9_pad, c.is_tr9);
  EXPECT_EQ(row.dualboot_golden_below, c.is_nw2p55);
  EXPECT_EQ(row.frame_failures, c.is_nw2_group || c.is_kv7000 || c.is_mz6);
  EXPECT_EQ(row.Nw3Frames(), c.is_kv7000);
  EXPECT_EQ(row.ps_tap, c.is_kv9000_group);
  EXPECT_EQ(row.processor_tap, c.is_nw2p35 || c.is_nw2p55);
  EXPECT_EQ(row.ps_second_release, c.is_kv9100);
  // Uses the groups, so a die added to the NW2P or KV9000 group must have this column set in its
  // row.
  EXPECT_EQ(row.download_crc_check, c.is_kv7000 || c.is_nw2p_group || c.is_kv9000_group);
  EXPECT_EQ(row.player_speed_max, c.is_kv9000_group ? 7 : 0);
  // Both totals are whole numbers of frames: 109724160 is 37680 frames of 2912 bits, and 99846432
  // is 38521 frames of 2592 bits. A new frame_bits value therefore needs a matching total.
  EXPECT_EQ(row.wlbl_total_bits, c.is_kv7000 ? 109724160ull : 99846432ull);
  EXPECT_EQ(row.eram_whole_read, c.is_nw2a100);
  // Another column whose default is true: the guard bit is missing on the four named dies and
  // present elsewhere, the empty row included.
  EXPECT_EQ(row.eram_guard_bit, !(c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55 || c.is_kv7000));
  EXPECT_EQ(row.eram_key_bits, c.is_qv3 ? 12 : 11);
  // 0 means no limit is known for a golden image in the family. kv4030 is asked before tr7 since
  // it may carry both flags; its 0x80000 would otherwise become 0x60000.
  EXPECT_EQ(row.golden_image_max, c.is_tr6                      ? 0x40000u
                                  : c.is_kv4030                 ? 0x80000u
                                  : c.is_tr7 && !c.is_kv4030    ? 0x60000u
                                                                : 0u);
  EXPECT_EQ(row.golden_61000_refused, c.is_tr7);
  // Decides first whether the family can switch dual boot off at all; the next check then splits
  // those families into kKv and kPlain. kv4030 is not named in this list, so it depends on is_tr7
  // to get in.
  const bool dualboot_off = c.is_nw2_group || c.is_mz5 || c.is_tr6 || c.is_tr7 || c.is_tr9 || c.is_kv7000;
  EXPECT_EQ(row.dualboot_off, !dualboot_off                ? DualbootOff::kNone
                              : (c.is_kv4030 || c.is_tr9) ? DualbootOff::kKv
                                                          : DualbootOff::kPlain);
  EXPECT_EQ(row.prog_register_svf, c.is_tr6 || c.is_tr7 || c.is_kv4030 || c.is_tr9);
  EXPECT_EQ(row.io_refresh_mfg_out31, c.is_kv9000_group);
  // FeatureTail() must be true for the families that have a non-zero feature_addr in the oracle
  // above, kv4030 and the tr9 dies.
  EXPECT_EQ(row.FeatureTail(), c.is_kv4030 || c.is_tr9);
  EXPECT_EQ(row.flash_based, c.is_qv3 || c.is_tr6 || c.is_tr7 || c.is_mz5 || c.is_tr8 || c.is_kv4030 || c.is_tr9);
  // The bitstream summary's parser, and the NW-class devices of the tools.
  const bool nw2a400_parser = c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || c.is_nw2a60c || c.is_nw2a60 ||
                              c.is_mz6 || c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55 || c.is_kv9000_group;
  EXPECT_EQ(row.nw_series, c.is_nw2a100 || nw2a400_parser || c.is_kv7000);
  // The parser column is meaningful for NW-series rows. Other rows read kNw2a400 by default, which
  // would not fit this conditional's last branch, kNw3.
  if (row.nw_series && !c.is_qv3_tr_group)
    EXPECT_EQ(row.bit_parser, c.is_nw2a100 ? BitParser::kNw2 : nw2a400_parser ? BitParser::kNw2a400 : BitParser::kNw3);
  EXPECT_EQ(row.nw_series, c.is_nw2a100_group || c.is_nw2_other_group || c.is_kv7000_group || c.is_kv9000_group ||
                               c.is_nw2p_group);
  // The bridge's short wait the download's flash set-up reads from the flash row.
  EXPECT_EQ(FlashFamilyOf(c).short_wait, c.is_kv4030 || c.is_tr9 ? 100 : 5);
}

}  // namespace

// Goes through the device names, builds the chip's flags from the name alone and compares the row
// found for them with the oracles. The dies met on the way are collected, so that the end of the
// test can also search the other direction, from the rows to the devices.
TEST(FamilyRows, EveryDeviceReadsTheRowOfItsDieAndEachColumnAnswersAsTheFlags) {
  std::set<std::string> dies_used;
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    const FamilyRow& row = FamilyRowOf(c);
    SCOPED_TRACE(name + " " + c.die_name);
    // A device may have no die name. It must then get the empty row, and it is not counted as a
    // use of a die.
    if (c.die_name.empty()) {
      EXPECT_STREQ(row.die, "");
    } else {
      ASSERT_NE(FindFamilyRow(c.die_name), nullptr) << "no row for the die";
      // row.die is a C string; turning one side into std::string compares the text and not two
      // pointers.
      EXPECT_EQ(row.die, std::string(c.die_name));
      dies_used.insert(c.die_name);
    }
    // The chip offers the same wait through GetSpiWaitMicros(), so the next line holds the method
    // and the column together.
    EXPECT_EQ(row.spi_wait_micros, (c.is_kv4030 || c.is_qv3 || c.is_tr8 || c.is_tr9) ? 50000 : 20000);
    EXPECT_EQ(c.GetSpiWaitMicros(), row.spi_wait_micros);
    EXPECT_EQ(row.cpld_dummy_bits, DummyBits(c));
    EXPECT_EQ(row.wlbl_rows, WlblRows(c));
    EXPECT_EQ(std::make_pair(row.pvt_axis_temperature, row.pvt_axis_voltage), AxisWords(c));
    // True for the same five flags for which AxisWords gives non-zero words.
    EXPECT_EQ(row.PvtAxis(), c.is_kv7000 || c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55 || c.is_kv9100);
    EXPECT_EQ(row.pvt_wide_word,
              c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || (c.is_nw2a60 && !c.is_nw2a60c) || c.is_kv9000);
    EXPECT_EQ(row.dualboot, c.is_tr6 || c.is_tr7 || c.is_qv3 || c.is_nw2a100 || c.is_nw2a400 || c.is_mz5 ||
                                c.is_mz6 || c.is_nw2a180 || c.is_nw2a90 || c.is_nw2a60 || c.is_nw2p35 ||
                                c.is_nw2p55 || c.is_kv7000 || c.is_nw2p100 || c.is_tr9);
    EXPECT_EQ(row.feature_addr, FeatureAddr(c));
    EXPECT_EQ(row.FeatureTail(), c.is_kv4030 || c.is_tr9);
    EXPECT_EQ(row.frame_sectors, (c.is_kv7000 || c.is_nw2p35 || c.is_mz6) ? 1u : 2u);
    EXPECT_EQ(row.frame_mask_word, c.is_kv7000 ? 45u : 40u);
    // The two chips whose fuse map is built from frames; shared by the mc_map and fuse_map checks
    // below.
    const bool nw2_frames = (c.is_nw2a100 && !c.is_nw2p100) || c.is_nw2a400;
    // kNw2a400 is the fall-through value, so flash families and the empty die read it too. Whoever
    // needs the NW generation has to ask nw_series first.
    EXPECT_EQ(row.bit_parser, (c.is_nw2a100 && !c.is_nw2p100) ? BitParser::kNw2
                              : c.is_kv7000                     ? BitParser::kNw3
                                                                : BitParser::kNw2a400);
    // Can hold together with the check above only if a kv7000 chip is in neither the NW2 nor the
    // KV9000 group.
    EXPECT_EQ(row.bit_parser == BitParser::kNw3, c.is_kv7000 && !c.is_nw2_group && !c.is_kv9000_group);
    EXPECT_EQ(row.bit_report, (c.is_nw2_group || c.is_kv7000_group || c.is_kv9000_group) ? BitReport::kPackets
                              : (c.is_tr6 || c.is_tr7 || c.is_tr8 || c.is_qv3 || c.is_mz5 || c.is_tr9)
                                  ? BitReport::kRegisters
                                  : BitReport::kNone);
    EXPECT_EQ(row.mc_map, nw2_frames ? FuseMap::kFrames : c.is_tr8 ? FuseMap::kTr8 : FuseMap::kNone);
    // Wider than mc_map: kv7000 has frames here but none there, and the remaining NW2 group reads
    // kNw2None, which is a different answer from kNone.
    EXPECT_EQ(row.fuse_map, (c.is_kv7000 || nw2_frames) ? FuseMap::kFrames
                            : c.is_tr8                  ? FuseMap::kTr8
                            : c.is_nw2_group            ? FuseMap::kNw2None
                                                        : FuseMap::kNone);
    EXPECT_EQ(row.compressible, c.is_nw2_group);
    ExpectRoadColumns(c, row);
    ExpectFlashColumns(c, row);
    ExpectSerdesColumns(c, row);
    ExpectPvtColumns(c, row);
    ExpectFrameColumns(c, row);
  }
  // A name of no device reads the empty row, which answers as no flag.
  const ChipType none("no_such_part");
  SCOPED_TRACE("no device");
  EXPECT_STREQ(FamilyRowOf(none).die, "");
  ExpectRoadColumns(none, FamilyRowOf(none));
  ExpectFlashColumns(none, FamilyRowOf(none));
  ExpectSerdesColumns(none, FamilyRowOf(none));
  ExpectPvtColumns(none, FamilyRowOf(none));
  ExpectFrameColumns(none, FamilyRowOf(none));
  // One row a die, and no row of a die no device has.
  std::set<std::string> dies_listed;
  for (const FamilyRow& row : FamilyRows()) {
    // insert() reports false for a die already seen, so a second row for one die fails with its
    // name. The next line fails for a row that no device led to.
    EXPECT_TRUE(dies_listed.insert(row.die).second) << row.die << " twice";
    EXPECT_TRUE(dies_used.count(row.die)) << row.die << " has no device";
  }
  EXPECT_EQ(FindFamilyRow("NO_SUCH_DIE"), nullptr);
}

namespace {

// The vector generators' columns against the flag tests they made.
void ExpectVectorColumns(const ChipType& c, const FamilyRow& row) {
  EXPECT_EQ(row.jtag_clamp_tail, c.is_tr9);
  // A negated flag again: burst is enabled for everything but tr9l25, which sets it apart from
  // tr9lf0 in the same family.
  EXPECT_EQ(row.jtag_burst_enable, !c.is_tr9l25);
  // tr9lf0 gets 30 for both waits, although the usual values differ: 15 here and 5 for the
  // read-back entry.
  EXPECT_EQ(row.long_wait, c.is_tr9lf0 ? 30 : 15);
  EXPECT_EQ(row.readback_entry_wait, c.is_tr9lf0 ? 30 : 5);
  EXPECT_EQ(row.readback_mfg_step, c.is_kv4030);
  // verify_spi's opening word, the first test of the list deciding.
  const VerifySpiOpen open = !(c.is_tr7 || c.is_mz5 || c.is_tr6 || c.is_tr9) ? VerifySpiOpen::kNone
                             : c.is_tr7 && !c.is_kv4030                      ? VerifySpiOpen::kTr7
                             : (c.is_mz5 || c.is_kv4030 || c.is_tr9)         ? VerifySpiOpen::kKv
                                                                             : VerifySpiOpen::kTr6;
  // The list first drops families without an opening word, then sorts the rest. The kTr6 at its
  // end is thus reached by tr6 alone and is not a default; a chip with no flag has already left
  // with kNone.
  EXPECT_EQ(row.verify_spi_open, open);
  EXPECT_EQ(row.verify_spi_close, c.is_tr7 || c.is_mz5 || c.is_tr6 || c.is_qv3 || c.is_tr9);
  EXPECT_EQ(row.pcm_filler_tail, c.is_tr9l25 || c.is_tr9lf0);
  // The same 1259 as qv3's flash_frame_count, checked in the flash frame test; a change to one
  // needs the other.
  EXPECT_EQ(row.frame_start_words, c.is_qv3 ? 1259u : 0u);
  EXPECT_EQ(row.wide_0x50_bits, c.is_tr9lf0 ? 608 : 0);
  EXPECT_EQ(row.short_filler, c.is_tr9lf0);
  EXPECT_EQ(row.burst_guard, c.is_mz5                    ? BurstGuard::kMz5
                             : (c.is_kv4030 || c.is_tr9) ? BurstGuard::kKv
                                                         : BurstGuard::kNone);
  // 0xA7 and 0xFF are the same instructions that spi_bypass_ir holds as the texts "A7" and "FF",
  // split by the same flag.
  EXPECT_EQ(row.burst_select_ir, c.is_tr9 ? 0xA7u : 0xFFu);
  EXPECT_EQ(row.flash_pages_reversed, c.is_tr9lf0);
  // The dual-boot jump block's address words, tried in this order.
  EXPECT_EQ(row.jump_lead_addr, c.is_kv4030 ? 0x081000u : 0u);
  // tr6 and tr7 jump 0x1000 past the size limit of their golden image: 0x40000 + 0x1000 = 0x41000
  // and 0x60000 + 0x1000 = 0x61000. 0x0E0000 is the value for the families not named, including
  // the empty row.
  const uint32_t golden = (c.is_tr6 || c.is_mz5 || c.is_tr9l25) ? 0x041000u
                          : c.is_tr7                            ? 0x061000u
                          : c.is_tr9lf0                         ? 0x101000u
                                                                : 0x0E0000u;
  EXPECT_EQ(row.jump_golden_addr, golden);
  // Excludes kv4030 by hand, the chip that has a lead address instead, so a jump block has a lead
  // or a tail but not both.
  EXPECT_EQ(row.jump_tail, c.is_tr7 && !c.is_kv4030);
  EXPECT_EQ(row.jtag_as_burst, c.is_mz5);
  EXPECT_EQ(row.attr_block_shown, (c.is_tr6 || c.is_tr7) && !c.is_kv4030 && !c.is_tr8);
  EXPECT_EQ(row.download_mfg_gate, c.is_kv7000);
  EXPECT_EQ(row.refresh_wait_us, c.is_kv7000 ? 100 : 0);
  // 1000 for the KV9000 group. The closing waits checked in the later tests use the same pair,
  // 1000 and 15.
  EXPECT_EQ(row.download_end_wait, c.is_kv9000_group ? 1000 : 15);
  EXPECT_EQ(row.readback_frame_mask, c.is_nw2p100);
  EXPECT_EQ(row.pcm_no_control, c.is_mz6);
  // The two smaller NW2P dies take 25 and the rest 21; nw2p100 keeps 21 but shares the padding of
  // 0 in the next line.
  EXPECT_EQ(row.pcm_set_delay, c.is_nw2p35 || c.is_nw2p55 ? 25 : 21);
  EXPECT_EQ(row.pcm_turnaround_pad, c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55 ? 0 : 2);
  // The columns the generators read where they tested flags of their own.
  EXPECT_EQ(row.nw_series, c.is_nw2a100 || c.is_mz6 || c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 ||
                               c.is_nw2a60 || c.is_nw2a60c || c.is_nw2p100 || c.is_nw2p35 || c.is_nw2p55 ||
                               c.is_kv7000 || c.is_kv9000 || c.is_kv9100);
  EXPECT_EQ(row.flash_based, c.is_qv3_tr_group);
  EXPECT_EQ(row.flash_group, c.is_tr_group);
  EXPECT_EQ(row.processor_tap, c.is_nw2p35 || c.is_nw2p55);
  EXPECT_EQ(row.Nw3Frames(), c.is_kv7000);
  EXPECT_EQ(FlashFamilyOf(c).short_wait, c.is_kv4030 || c.is_tr9 ? 100 : 5);
  // The NW engine's generation: the parser of an NW-series row.
  EXPECT_EQ(row.nw_series && row.bit_parser == BitParser::kNw2, c.is_nw2a100_group);
  EXPECT_EQ(row.nw_series && row.bit_parser == BitParser::kNw2a400, c.is_nw2_other_group || c.is_kv9000_group);
  EXPECT_EQ(row.nw_series && row.bit_parser == BitParser::kNw3, c.is_kv7000_group);
  // The rows and sectors the NW2A400-generation read-back visits, from the
  // die table it kept (first match; 7 rows of 2 sectors else).
  if (c.is_nw2_other_group || c.is_kv9000_group) {
    // One die's size, chosen by a pointer to a ChipType flag, so that the list can be walked like
    // a table. rows and sectors are compared with wlbl_rows and frame_sectors.
    struct Extent {
      bool ChipType::*die;
      uint32_t rows, sectors;
    };
    // nw2a400 is not listed and so keeps the {7, 2} set below. The first flag that is true wins,
    // as in the chain of tests it mirrors; mz6, with one row of one sector, comes last.
    static const Extent kExtents[] = {
        {&ChipType::is_nw2a180, 5, 2}, {&ChipType::is_nw2a90, 4, 2},  {&ChipType::is_nw2a60, 3, 2},
        {&ChipType::is_kv9000, 3, 2},  {&ChipType::is_kv9100, 7, 2},  {&ChipType::is_nw2p100, 4, 2},
        {&ChipType::is_nw2p35, 2, 1},  {&ChipType::is_nw2p55, 3, 2},  {&ChipType::is_mz6, 1, 1},
    };
    std::pair<uint32_t, uint32_t> want{7, 2};
    for (const Extent& e : kExtents)
      if (c.*(e.die)) {
        want = {e.rows, e.sectors};
        break;
      }
    // Reached for the NW2-other and KV9000 groups alone; in other rows a wlbl_rows of 0 is right
    // and would not match the default of 7.
    EXPECT_EQ(std::make_pair(row.wlbl_rows, row.frame_sectors), want);
  }
}

}  // namespace

// A separate walk over the devices, so that a failure among the generators' columns is reported
// apart from the main test. The empty row is checked last with the same helper.
TEST(FamilyRows, TheVectorGeneratorsColumnsAnswerAsTheirFlagTests) {
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    SCOPED_TRACE(name + " " + c.die_name);
    ExpectVectorColumns(c, FamilyRowOf(c));
  }
  SCOPED_TRACE("no device");
  const ChipType none("no_such_part");
  ExpectVectorColumns(none, FamilyRowOf(none));
}
// The SPI SVF generators' and the flash parameters' columns against the flag
// tests they made, over every device and the empty row.
TEST(FamilyRows, SpiSvfAndFlashColumnsAnswerAsTheFlags) {
  // The chips are built first and the unknown name is added at the end, so the empty row runs
  // through the same loop body and needs no second call.
  std::vector<ChipType> chips;
  for (const auto& [name, id] : DeviceIdByName()) chips.emplace_back(name);
  chips.emplace_back("no_such_part");
  for (const ChipType& c : chips) {
    const FamilyRow& row = FamilyRowOf(c);
    SCOPED_TRACE(c.device_name + " " + c.die_name);
    const bool nwkv = c.is_nw2_group || c.is_kv7000 || c.is_kv9000_group;
    EXPECT_EQ(row.nw_series, nwkv);
    // tr6 is the one family in the TR group without a bridge. The next line says the same with the
    // families listed, which needs kv4030 and tr8 chips to carry one of the flags in that list.
    EXPECT_EQ(row.spi_bridge, (c.is_tr_group || nwkv) && !c.is_tr6);
    EXPECT_EQ(row.spi_bridge, c.is_tr9 || c.is_tr7 || c.is_mz5 || nwkv);
    // The area erase takes flash-group parts only.
    if (row.flash_group) EXPECT_EQ(row.spi_bridge, c.is_tr7 || c.is_mz5 || c.is_kv4030 || c.is_tr8 || c.is_tr9);
    EXPECT_STREQ(row.spi_bypass_ir, c.is_tr9 ? "A7" : "FF");
    EXPECT_EQ(row.spi_enter_refresh_wait, c.is_kv4030 || c.is_kv7000 || c.is_tr9);
    EXPECT_EQ(row.spi_exit_refresh_wait, c.is_kv4030 || c.is_tr9);
    // Within the flash group the kv7000 part of the test above drops out, leaving the condition of
    // the exit wait.
    if (row.flash_group) EXPECT_EQ(row.spi_enter_refresh_wait, c.is_kv4030 || c.is_tr9);
    // The waits after spi_program: program, verify, user data.
    struct Waits {
      // runs is how often the enter sequence is waited for; the other three are waits for program,
      // verify and user data. runs == 0 means the family has no such program step.
      int runs, program, verify, data;
    };
    // The order matters for tr8: it gives 100000, then 90000 for verify and 90000 for data, while
    // kv4030 and tr9 give 60000 for both. An NW2P die takes 120000 for program and verify but
    // keeps 80000 for data.
    const Waits waits = c.is_qv3 ? Waits{4, 50000, 50000, 50000}
                        : nwkv   ? Waits{1, c.is_nw2p_group ? 120000 : 80000, c.is_nw2p_group ? 120000 : 80000, 80000}
                        : (c.is_kv4030 || c.is_tr8 || c.is_tr9)
                            ? Waits{1, 100000, c.is_tr8 && !c.is_kv4030 && !c.is_tr9 ? 90000 : 60000,
                                    (c.is_kv4030 || c.is_tr9) ? 60000 : 90000}
                        : c.is_tr_group ? Waits{1, 50000, 50000, 50000}
                                        : Waits{0, 0, 0, 0};
    EXPECT_EQ(row.spi_enter_runs, waits.runs);
    // Without runs the wait columns have no meaning, so their content is left open instead of
    // being forced to 0.
    if (waits.runs) {
      EXPECT_EQ(row.spi_enter_wait, waits.program);
      EXPECT_EQ(row.spi_verify_wait, waits.verify);
      EXPECT_EQ(row.spi_data_wait, waits.data);
    }
    EXPECT_EQ(row.flash_group, c.is_tr_group);
    EXPECT_EQ(row.flash_based, c.is_qv3_tr_group);
    EXPECT_EQ(row.spi_quad_enable, c.is_tr_group || nwkv);
    EXPECT_EQ(row.spi_quad_enable, c.is_tr6 || ((c.is_tr7 || c.is_tr9 || c.is_mz5) && !nwkv) || nwkv);
    // tr7 expects the golden image at a fixed place, qv3 accepts a start of its own, and the
    // others have none.
    EXPECT_EQ(row.spi_golden, c.is_tr7 ? SpiGolden::kAt80000 : c.is_qv3 ? SpiGolden::kAnyStart : SpiGolden::kNone);
    // Prefix and image are two addresses: for kv4030 they are 0x80000 and 0x81000, for tr7 0x60000
    // and 0x80000. Other families read a prefix of 0xD0000 but an image address of 0, so the
    // prefix alone does not show that there is an image.
    EXPECT_EQ(row.golden_prefix_addr, c.is_kv4030 ? 0x80000u : c.is_tr7 ? 0x60000u : 0xD0000u);
    EXPECT_EQ(row.golden_image_addr, c.is_kv4030 ? 0x81000u : c.is_tr7 ? 0x80000u : 0u);
    EXPECT_EQ(row.golden_lock, c.is_tr6 || c.is_tr7);
    // Holds together with the line above only if a tr8 chip also carries is_tr6 or is_tr7.
    EXPECT_EQ(row.golden_lock, c.is_tr6 || c.is_tr7 || c.is_tr8);
    if (row.golden_lock) {
      EXPECT_EQ(row.golden_lock_limit, c.is_tr6 ? 0x208008u : (c.is_kv4030 ? 0x408008u : 0x308008u));
      // One Mbit is 2^17 bytes, so the shift turns the size into bytes: 4 Mbit for tr6 is 0x80000,
      // 8 Mbit for the others with a lock is 0x100000.
      EXPECT_EQ(static_cast<uint32_t>(FlashFamilyOf(c).flash_mbit) << 17, c.is_tr6 ? 0x80000u : 0x100000u);
      EXPECT_EQ(row.flash_lock_bits, c.is_tr6 ? 0x2Cu : 0x30u);
    } else {
      EXPECT_EQ(row.golden_lock_limit, 0u);
    }
    using Starts = std::set<uint32_t>;
    // A set drops the order and equal values. tr6 must therefore hold 0x41000 in both columns, tr7
    // must hold 0x80000 and 0x81000 in either order, and a row without a lock must hold 0 twice.
    const Starts lock_at{row.golden_lock_at, row.golden_lock_at_alt};
    const Starts lock_want = c.is_tr6 ? Starts{0x41000} : c.is_tr7 ? Starts{0x80000, 0x81000} : Starts{0};
    EXPECT_EQ(lock_at, lock_want);
    EXPECT_EQ(row.flash_pages_reversed, c.is_tr9lf0);
    EXPECT_STREQ(row.factory_hswapen, c.is_tr9lf0 ? "11" : "1");
    EXPECT_EQ(row.factory_verify_pages, c.is_tr6 ? 2048u : c.is_tr9lf0 ? 8192u : 4096u);
    // The whole-flash erase reads back the family's own flash.
    if (row.flash_group)
      EXPECT_EQ(FlashFamilyOf(c).flash_mbit * 512, (c.is_tr6 || c.is_tr9l25) ? 2048 : c.is_tr9lf0 ? 8192 : 4096);
    EXPECT_EQ(row.riscv_enter_refresh_wait, c.is_kv4030 || c.is_kv7000);
    EXPECT_EQ(row.riscv_exit_refresh_wait, c.is_kv4030);
    EXPECT_EQ(row.sram_verify, (c.is_nw2_other_group || c.is_kv9000_group) ? SramVerify::kNw2
                               : c.is_nw2a100_group                        ? SramVerify::kNw2a100
                               : c.is_kv7000_group                         ? SramVerify::kKv7000
                                                                           : SramVerify::kFrames);
    // kFrames is the answer for everything outside the NW and KV lines, so "not kFrames" must
    // match nwkv exactly.
    EXPECT_EQ(row.sram_verify != SramVerify::kFrames, nwkv);
    EXPECT_EQ(row.frame_scan_wait, c.is_tr9lf0 ? 30 : 15);
    // tr8 needs the longest wait at the start of the close but the ordinary one at its bypass,
    // which is why two columns exist.
    EXPECT_EQ(row.close_start_wait, c.is_tr8 ? 10000 : c.is_kv9000_group ? 1000 : 15);
    EXPECT_EQ(row.close_bypass_wait, c.is_kv9000_group ? 1000 : 15);
    EXPECT_EQ(row.bg_write_emb, c.is_tr9);
    EXPECT_EQ(row.cpld_flash,
              c.is_tr6 || c.is_tr7 || c.is_tr8 || c.is_kv4030 || c.is_mz5 || c.is_mz6 || c.is_tr9);
    EXPECT_EQ(row.start_addr_modes, !c.is_kv9000_group);
  }
}

// The SRAM load's and the small control SVFs' columns against the flag tests
// the generators made before they read the row.
TEST(FamilyRows, TheSramLoadAndControlSvfColumnsAnswerAsTheFlags) {
  // A lambda keeps the checks in one place for the named devices and for the empty row below.
  auto expect = [](const ChipType& c, const FamilyRow& row) {
    // Length of the boundary chain per die, 0 where none is known. kv4030 has to be asked before
    // tr7 and tr8: a chip with both flags would otherwise get 688 cells instead of 968.
    const int cells = c.is_mz5 ? 268 : c.is_kv4030 ? 968 : c.is_qv3 ? 540 : c.is_tr9l25 ? 236 : c.is_tr9lf0 ? 812
                    : (c.is_tr7 || c.is_tr8) ? 688 : c.is_tr6 ? 426 : c.is_nw2p35 ? 604 : c.is_nw2p55 ? 536 : 0;
    EXPECT_EQ(row.boundary_cells, cells);
    EXPECT_EQ(row.hold_ctrl0, c.is_nw2p35 || c.is_nw2p55);
    // The asr load and the verify chose their road each with its own test.
    const SramLoad asr = (c.is_nw2_other_group || c.is_kv7000_group || c.is_kv9000_group)
                             ? (c.is_kv7000_group ? SramLoad::kKv7000 : SramLoad::kNw2)
                         : c.is_nw2a100_group ? SramLoad::kNw2a100
                                              : SramLoad::kJtag;
    const SramLoad verify = (c.is_nw2_other_group || c.is_kv9000_group) ? SramLoad::kNw2
                            : c.is_nw2a100_group                        ? SramLoad::kNw2a100
                            : c.is_kv7000_group                         ? SramLoad::kKv7000
                                                                        : SramLoad::kJtag;
    // One column replaces two tests that list the groups in a different order, so both must give
    // the same road. Should a new device make them differ, one column is no longer enough.
    EXPECT_EQ(row.sram_load, asr);
    EXPECT_EQ(row.sram_load, verify);
    EXPECT_EQ(row.nw_series, c.is_nw2_group || c.is_kv7000_group || c.is_kv9000_group);
    // The outer test picks the families that wait after a refresh, the inner one the number of
    // waits: 2 for tr9, 1 for kv4030 and kv7000, otherwise 0.
    EXPECT_EQ(row.refresh_waits, (c.is_kv4030 || c.is_kv7000 || c.is_tr9) ? (c.is_tr9 ? 2 : 1) : 0);
    EXPECT_EQ(row.after_refresh_a7, c.is_tr9);
    EXPECT_EQ(row.spi_program_wait_us, c.is_nw2p_group ? 120000 : 80000);
    // tr9 loads the same frames as tr6, tr7 and qv3 but with ERAM first, so it has a value of its
    // own. kNone means that no non-burst load exists.
    EXPECT_EQ(row.non_burst, (c.is_nw2p35 || c.is_nw2p55)                  ? NonBurstLoad::kNw2Blocks
                             : c.is_tr9                                     ? NonBurstLoad::kFramesEramFirst
                             : (c.is_tr7 || c.is_tr6 || c.is_qv3)           ? NonBurstLoad::kFrames
                                                                            : NonBurstLoad::kNone);
    EXPECT_EQ(row.hold_burst_x1_only, (c.is_tr6 || c.is_tr7) && !c.is_kv4030);
    EXPECT_EQ(row.load_tail_wait, c.is_kv9000_group ? 900 : 0);
    EXPECT_EQ(row.bin_verify_refused, c.is_qv3_tr_group);
    EXPECT_EQ(row.frame_scan_wait, c.is_tr9lf0 ? 30 : 15);
    EXPECT_EQ(row.verify_open_wait, c.is_tr9lf0 ? 30 : 5);
    EXPECT_EQ(row.close_start_wait, c.is_tr8 ? 10000 : c.is_kv9000_group ? 1000 : 15);
    EXPECT_EQ(row.close_bypass_wait, c.is_kv9000_group ? 1000 : 15);
    EXPECT_EQ(row.non_burst_eram_any_boot, c.is_kv4030 || c.is_tr9);
    // The two erase columns are not opposites: kv7000 has the long erase and the done check, while
    // the NW2 group has the long erase without the check.
    EXPECT_EQ(row.isc_erase_long, c.is_nw2_group || c.is_kv7000);
    EXPECT_EQ(row.isc_erase_done, !c.is_nw2_group);
    EXPECT_EQ(row.refresh_wait, (c.is_tr9 || c.is_kv4030) ? 100 : 20);
    EXPECT_EQ(row.programn_low_refresh, c.is_tr6);
    // Both families have golden_lock, but tr6 reads it directly and tr7 through the bridge, in
    // line with spi_bridge being false for tr6.
    EXPECT_EQ(row.golden_lock_read, c.is_tr6   ? GoldenLockRead::kDirect
                                    : c.is_tr7 ? GoldenLockRead::kBridge
                                               : GoldenLockRead::kNone);
  };
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    SCOPED_TRACE(name + " " + c.die_name);
    expect(c, FamilyRowOf(c));
  }
  SCOPED_TRACE("no device");
  const ChipType none("no_such_part");
  expect(none, FamilyRowOf(none));
}

// The frame verify's, ERAM roads', read-back's, stream reader's and
// encryption list's columns against the flag tests they replace.
TEST(FamilyRows, TheVerifyEramReadBackAndStreamColumnsAnswerAsTheFlags) {
  auto expect = [](const ChipType& c, const FamilyRow& row) {
    // The NW2 verify's frame grid: rows and sectors of the die.
    if (row.sram_load == SramLoad::kNw2) {
      // 7 is the starting value and stays for nw2a400, which the chain below does not name.
      uint32_t rows = 7;
      if (c.is_nw2a180) rows = 5;
      else if (c.is_nw2a90) rows = 4;
      else if (c.is_nw2a60 || c.is_kv9000) rows = 3;
      else if (c.is_kv9100) rows = 7;
      else if (c.is_nw2p100) rows = 4;
      else if (c.is_nw2p35) rows = 2;
      else if (c.is_nw2p55) rows = 3;
      else if (c.is_mz6) rows = 1;
      EXPECT_EQ(row.wlbl_rows, rows);
      EXPECT_EQ(row.frame_sectors, (c.is_nw2p35 || c.is_mz6) ? 1u : 2u);
    }
    EXPECT_EQ(row.readback_frame_mask, c.is_nw2p100);
    // kv9000 has two gap fields and kv9100 one. The next line then requires that a non-zero count
    // and the KV9000 group mean the same.
    EXPECT_EQ(row.eram_gap_fields, (c.is_kv9000 || c.is_kv9100) ? (c.is_kv9000 ? 2 : 1) : 0);
    EXPECT_EQ(row.eram_gap_fields != 0, c.is_kv9000_group);
    EXPECT_EQ(row.eram_wide_blocks, !c.is_nw2p_group);
    EXPECT_EQ(row.eram_emb_write, c.is_nw2a100);
    EXPECT_EQ(row.bit_parser == BitParser::kNw2, c.is_nw2a100);
    // tr6 is not in the list and has no ERAM programming, and kv4030 is not named either, so it
    // depends on another of its flags to reach kTr.
    EXPECT_EQ(row.eram_prog, (c.is_nw2_group || c.is_kv9000_group) ? EramProg::kNw
                             : c.is_kv7000_group                   ? EramProg::kKv7000
                             : (c.is_tr7 || c.is_mz5 || c.is_qv3 || c.is_tr9 || c.is_tr8) ? EramProg::kTr
                                                                                          : EramProg::kNone);
    EXPECT_EQ(row.lone_pad_row, c.is_tr9lf0);
    EXPECT_EQ(row.frame_start_field, c.is_qv3);
    // kByBits is the general way of finding the bits to ignore; kv4030 and tr8 have a special one
    // each, with kv4030 asked first.
    EXPECT_EQ(row.readback_dont_care, c.is_kv4030 ? ReadbackDontCare::kKv4030
                                      : c.is_tr8  ? ReadbackDontCare::kTr8
                                                  : ReadbackDontCare::kByBits);
    EXPECT_EQ(row.readback_mfg_split, c.is_kv4030);
    EXPECT_EQ(row.eram_check_skips_100, c.is_tr7);
    EXPECT_EQ(row.feature_row_dropped, c.is_qv3);
    EXPECT_EQ(row.bin_rows, c.is_qv3_tr_group);
    EXPECT_EQ(row.nw_series, c.is_nw2a100_group || c.is_nw2_other_group || c.is_kv7000_group || c.is_kv9000_group);
    EXPECT_EQ(row.counted_frames, c.is_tr9);
    // Together with counted_frames this separates the tr9 dies: both count their frames, but
    // tr9lf0 does not use the wide form.
    EXPECT_EQ(row.i3c0_wide, c.is_tr9 && !c.is_tr9lf0);
    EXPECT_EQ(row.live_open_waits, c.is_qv3 ? 4 : c.is_tr_group ? 1 : 0);
    // mz6 must be asked before the NW2 group, or a chip with both flags would be offered
    // kAes256Sm4 instead of kAes256.
    EXPECT_EQ(row.encrypt_modes, (c.is_tr6 || c.is_tr7 || c.is_tr8 || c.is_mz5 || c.is_tr9) ? EncryptModes::kAes128
                                 : c.is_mz6                                                ? EncryptModes::kAes256
                                 : (c.is_nw2_group || c.is_kv7000) ? EncryptModes::kAes256Sm4
                                                                   : EncryptModes::kNone);
    EXPECT_EQ(row.eram_loc_map, c.is_qv3      ? EramLocMap::kQv3
                                : c.is_tr8    ? EramLocMap::kTr8
                                : c.is_kv4030 ? EramLocMap::kKv4030
                                              : EramLocMap::kNone);
    // Wider than the map above: tr9 locations are checked although eram_loc_map is kNone for it,
    // so the check must not rely on a map being there.
    EXPECT_EQ(row.eram_loc_check, c.is_qv3 || c.is_tr8 || c.is_tr9 || c.is_kv4030);
  };
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    SCOPED_TRACE(name + " " + c.die_name);
    expect(c, FamilyRowOf(c));
  }
  SCOPED_TRACE("no device");
  const ChipType none("no_such_part");
  expect(none, FamilyRowOf(none));
}

// The register-map columns against the flag tests of the register-object
// lookups, the read-back compare, the golden-lock roads and the ERAM report.
TEST(FamilyRows, RegisterMapAndGoldenLockColumnsAnswerAsTheFlags) {
  // Here the empty row is checked after the loop with literal values instead of the flag tests,
  // which shows its defaults at a glance.
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    const FamilyRow& row = FamilyRowOf(c);
    SCOPED_TRACE(name + " " + c.die_name);
    // The shared lookup's order of flags.
    const RegMap map = c.is_qv3      ? RegMap::kQv
                       : c.is_tr6    ? RegMap::kTr6
                       : c.is_tr9l25 ? RegMap::kKv4800
                       : c.is_tr9lf0 ? RegMap::kKv4830
                       : c.is_kv4030 ? RegMap::kKv4030
                       : c.is_tr8    ? RegMap::kTr8
                       : c.is_mz5    ? RegMap::kMz5
                       : c.is_mz6    ? RegMap::kMz6
                       : c.is_tr7    ? RegMap::kTr7
                       : (c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || c.is_nw2a60 || c.is_nw2a60c) ? RegMap::kNw5
                       : c.is_nw2a100 ? RegMap::kNw2
                       : c.is_kv7000  ? RegMap::kKv7000
                       : c.is_kv9000  ? RegMap::kKv9000
                       : c.is_kv9100  ? RegMap::kKv9100
                       : c.is_nw2p100 ? RegMap::kNw2a100p
                       : c.is_nw2p35  ? RegMap::kNw2p35
                       : c.is_nw2p55  ? RegMap::kNw2p55
                                      : RegMap::kNone;
    // The flags and the map names use different schemes: tr9l25 goes with kKv4800, tr9lf0 with
    // kKv4830 and the five nw2a dies besides nw2a100 with kNw5.
    EXPECT_EQ(row.reg_map, map);
    // The on-demand factory's order of flags gives the same map where it
    // builds one.
    const RegMap on_demand = c.is_mz5      ? RegMap::kMz5
                             : c.is_kv4030 ? RegMap::kKv4030
                             : c.is_qv3    ? RegMap::kQv
                             : c.is_tr9l25 ? RegMap::kKv4800
                             : c.is_tr9lf0 ? RegMap::kKv4830
                             : c.is_tr7    ? (c.is_tr8 ? RegMap::kTr8 : RegMap::kTr7)
                             : c.is_tr8    ? RegMap::kTr8
                             : c.is_tr6    ? RegMap::kTr6
                             : c.is_nw2p35 ? RegMap::kNw2p35
                             : c.is_nw2p55 ? RegMap::kNw2p55
                                           : RegMap::kNone;
    // The on-demand factory knows fewer families. mz6, the kv7000 and KV9000 lines and most NW2
    // dies end at kNone there although reg_map has a value, so the flag is stored apart from the
    // map.
    EXPECT_EQ(row.reg_map_on_demand, on_demand != RegMap::kNone);
    // The two lists ask the flags in different orders, mz5 first here and after tr8 there. They
    // can agree only while no device sets flags that the orders would settle differently.
    if (row.reg_map_on_demand) EXPECT_EQ(row.reg_map, on_demand);
    EXPECT_EQ(row.reg_map == RegMap::kKv4030, c.is_kv4030);
    // A kv4030 or tr8 chip may carry is_tr7 but has its own register map, so both are taken out of
    // the flag side.
    EXPECT_EQ(row.reg_map == RegMap::kTr6 || row.reg_map == RegMap::kTr7,
              (c.is_tr6 || c.is_tr7) && !c.is_kv4030 && !c.is_tr8);
    EXPECT_EQ(row.readback_skip, c.is_tr6 ? ReadbackSkip::kTr6 : c.is_qv3 ? ReadbackSkip::kQv3 : ReadbackSkip::kNone);
    // The limit of 0x40000 is not special to tr6: it is the fall-through value, and the empty row
    // is expected to hold it below.
    EXPECT_EQ(row.flash_lock_limit, c.is_kv4030 ? 0x80000u : c.is_tr7 ? 0x60000u : 0x40000u);
    EXPECT_EQ(row.dualboot_lock, c.is_kv4030 ? DualbootLock::kWord30
                                 : c.is_tr7  ? DualbootLock::kWord30LowGolden
                                             : DualbootLock::kWord2c);
    EXPECT_EQ(row.eram_report_locations, c.is_qv3 || c.is_kv4030);
  }
  // The temporary ChipType is gone after this statement while the reference is still used, so a
  // row must not live inside the chip it was looked up for.
  const FamilyRow& none = FamilyRowOf(ChipType("no_such_part"));
  EXPECT_EQ(none.reg_map, RegMap::kNone);
  EXPECT_FALSE(none.reg_map_on_demand);
  EXPECT_EQ(none.readback_skip, ReadbackSkip::kNone);
  EXPECT_EQ(none.flash_lock_limit, 0x40000u);
  EXPECT_EQ(none.dualboot_lock, DualbootLock::kWord2c);
  EXPECT_FALSE(none.eram_report_locations);
}

// The frame-layout column against the flag tests of the frame-map factory
// and of the packet parser's frame reader (which reads every NW line but
// NW2A100 and KV7000).
TEST(FamilyRows, FrameLayoutColumnAnswersAsTheFlags) {
  // One column has to serve two users with different coverage: the factory, which knows twelve
  // dies, and the packet parser's reader, which knows ten. The first is compared for equality, the
  // second just where it gives an answer.
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    const FamilyRow& row = FamilyRowOf(c);
    SCOPED_TRACE(name + " " + c.die_name);
    const FrameData factory = (c.is_nw2a100 && !c.is_nw2p100) ? FrameData::kNw2
                              : c.is_nw2a60                   ? FrameData::kNw2a60
                              : c.is_nw2a90                   ? FrameData::kNw2a90
                              : c.is_nw2a180                  ? FrameData::kNw2a180
                              : c.is_nw2a400                  ? FrameData::kNw2a400
                              : c.is_nw2p100                  ? FrameData::kNw2a100p
                              : c.is_nw2p35                   ? FrameData::kNw2p35
                              : c.is_nw2p55                   ? FrameData::kNw2p55
                              : c.is_kv9000                   ? FrameData::kKv9000
                              : c.is_kv9100                   ? FrameData::kKv9100
                              : c.is_mz6                      ? FrameData::kMz6
                              : c.is_kv7000                   ? FrameData::kKv7000
                                                              : FrameData::kNone;
    // kNone is left for the flash families and the empty row, which have no frame map of this
    // kind.
    EXPECT_EQ(row.frame_data, factory);
    const FrameData reader = c.is_nw2a400   ? FrameData::kNw2a400
                             : c.is_nw2a180 ? FrameData::kNw2a180
                             : c.is_nw2a90  ? FrameData::kNw2a90
                             : c.is_nw2a60  ? FrameData::kNw2a60
                             : c.is_kv9000  ? FrameData::kKv9000
                             : c.is_kv9100  ? FrameData::kKv9100
                             : c.is_nw2p100 ? FrameData::kNw2a100p
                             : c.is_nw2p35  ? FrameData::kNw2p35
                             : c.is_nw2p55  ? FrameData::kNw2p55
                             : c.is_mz6     ? FrameData::kMz6
                                            : FrameData::kNone;
    // Where the reader has no answer, the column need not be kNone: nw2a100 and kv7000 still have
    // their factory layouts. The else accepts exactly those and the empty value.
    if (reader != FrameData::kNone) EXPECT_EQ(row.frame_data, reader);
    else EXPECT_TRUE(row.frame_data == FrameData::kNone || row.frame_data == FrameData::kNw2 ||
                     row.frame_data == FrameData::kKv7000);
    // The packet parser's frame length: the NW3 generation's frames.
    EXPECT_EQ(row.Nw3Frames(), c.is_kv7000);
  }
  EXPECT_EQ(FamilyRowOf(ChipType("no_such_part")).frame_data, FrameData::kNone);
}

// The flash dies' frame columns against the flag tests of the frame
// geometry and of the flash fuse layout.
TEST(FamilyRows, FlashFrameColumnsAnswerAsTheFlags) {
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    const FamilyRow& row = FamilyRowOf(c);
    SCOPED_TRACE(name + " " + c.die_name);
    // Frame count first, bits per frame second: tr6 has 765 frames of 1632 bits, 1248480 bits in
    // total. kv4030 is asked before tr7, which would give 1046 and 2288. The zeros stand for a die
    // without flash frames.
    const std::pair<uint32_t, uint32_t> geometry = c.is_qv3      ? std::make_pair(1259u, 3904u)
                                                   : c.is_tr6    ? std::make_pair(765u, 1632u)
                                                   : c.is_kv4030 ? std::make_pair(1198u, 2616u)
                                                   : c.is_tr7    ? std::make_pair(1046u, 2288u)
                                                   : c.is_mz5    ? std::make_pair(952u, 1648u)
                                                   : c.is_tr9l25 ? std::make_pair(486u, 1424u)
                                                   : c.is_tr9lf0 ? std::make_pair(1350u, 2944u)
                                                                 : std::make_pair(0u, 0u);
    EXPECT_EQ(std::make_pair(row.flash_frame_count, row.flash_frame_bits), geometry);
    const FuseLayout fuse = c.is_tr6                  ? FuseLayout::kTr6
                            : c.is_kv4030             ? FuseLayout::kKv4030
                            : c.is_mz5                ? FuseLayout::kMz5
                            : c.is_qv3                ? FuseLayout::kQv3
                            : (c.is_tr7 || c.is_tr8)  ? FuseLayout::kTr78
                            : c.is_tr9l25             ? FuseLayout::kTr9l25
                            : c.is_tr9lf0             ? FuseLayout::kTr9lf0
                                                      : FuseLayout::kNone;
    EXPECT_EQ(row.fuse_layout, fuse);
    // A fuse layout and a frame geometry come together or not at all. tr8 has a layout by its own
    // flag but no geometry entry, so a chip with is_tr8 and no is_tr7 beside it would fail here.
    EXPECT_EQ(row.fuse_layout != FuseLayout::kNone, row.flash_frame_count != 0);
  }
  // For the empty row both columns must say "none", so it keeps the same pairing.
  const FamilyRow& none = FamilyRowOf(ChipType("no_such_part"));
  EXPECT_EQ(none.flash_frame_count, 0u);
  EXPECT_EQ(none.fuse_layout, FuseLayout::kNone);
}

// The AXIS device and ERAM WID map columns against the flag tests of the
// AXIS slave map and of the ERAM WID map lookup.
TEST(FamilyRows, AxisDeviceAndEramWidColumnsAnswerAsTheFlags) {
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    const FamilyRow& row = FamilyRowOf(c);
    SCOPED_TRACE(name + " " + c.die_name);
    // The numbers are positions in the device list of the AXIS slave map. 0 is a real entry,
    // nw2a400, so "no device" needs the separate value 11; a column left at zero would pass for
    // nw2a400.
    const uint32_t axis = c.is_nw2a400                   ? 0
                          : c.is_nw2a180                 ? 1
                          : c.is_nw2a90                  ? 2
                          : (c.is_nw2a60 || c.is_nw2a60c) ? 3
                          : c.is_nw2p100                 ? 4
                          : c.is_nw2p35                  ? 5
                          : c.is_nw2p55                  ? 6
                          : c.is_kv9000                  ? 7
                          : c.is_kv9100                  ? 8
                          : c.is_kv7000                  ? 9
                          : c.is_mz6                     ? 10
                                                         : 11;
    EXPECT_EQ(row.axis_device, axis);
    // Coverage differs from the AXIS list: nw2p55 and kv9100 have device numbers 6 and 8 but no
    // ERAM WID map, and nw2a100 has a WID map but no AXIS device. One column cannot stand in for
    // the other.
    const EramWids wids = c.is_nw2a100                                   ? EramWids::kNw2
                          : (c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90) ? EramWids::kNw2a400
                          : c.is_nw2a60                                  ? EramWids::kNw2a60
                          : c.is_kv9000                                  ? EramWids::kKv9000
                          : c.is_nw2p100                                 ? EramWids::kNw2a100p
                          : c.is_kv7000                                  ? EramWids::kKv7000
                          : c.is_nw2p35                                  ? EramWids::kNw2p35
                          : c.is_mz6                                     ? EramWids::kMz6
                                                                         : EramWids::kNone;
    EXPECT_EQ(row.eram_wids, wids);
  }
  // The empty row must hold 11 explicitly; zero initialisation would point it at the first AXIS
  // device.
  const FamilyRow& none = FamilyRowOf(ChipType("no_such_part"));
  EXPECT_EQ(none.axis_device, 11u);
  EXPECT_EQ(none.eram_wids, EramWids::kNone);
}
