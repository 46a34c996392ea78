// The device groups of the eFuse roads.
#include "commands/efusemap/efuse_commands.h"

#include "arch/chip_type.h"

bool IsTrEfuseGroup(const ChipType& chip) { return FamilyRowOf(chip).efuse_road == EfuseRoad::kTr; }

bool IsNwEfuseGroup(const ChipType& chip) { return FamilyRowOf(chip).efuse_road == EfuseRoad::kNw; }
