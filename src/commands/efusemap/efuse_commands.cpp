// The device groups of the eFuse roads.
#include "commands/efusemap/efuse_commands.h"

#include "arch/chip_type.h"

bool IsTrEfuseGroup(const ChipType& chip) {
  return chip.is_tr6 || chip.is_tr7 || chip.is_tr8 || chip.is_mz5 || chip.is_kv4030 || chip.is_tr9;
}

bool IsNwEfuseGroup(const ChipType& chip) {
  return chip.is_nw2a100 || chip.is_nw2a400 || chip.is_nw2a180 || chip.is_nw2a90 || chip.is_nw2a60 ||
         chip.is_nw2a60c || chip.is_nw2p100 || chip.is_nw2p35 || chip.is_nw2p55 || chip.is_mz6 || chip.is_kv7000 ||
         chip.is_kv9000 || chip.is_kv9100;
}
