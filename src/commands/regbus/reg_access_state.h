// The register-access state that lives from one command to the next, with
// one owner: the speed index of register-access plays, the chain position,
// device and SerDes id chosen for transceiver access, the values of the
// transceiver access sequence and the PHY access counts.  The accessors of
// reg_access.h, serdes_banks.h and phy_access.h read and write it; nothing
// else does.  One register-access sequence runs at a time (the command holds
// the cable), so only the speed is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "arch/chip_type.h"

// The chain position of transceiver accesses.
struct QsxChainState {
  int total = 1;
  int current = 1;
  std::string bypass = "11111111";
};

struct SerdesBank {
  uint32_t code;
  uint32_t bank;
};

// The values of the transceiver access sequence.
struct TransceiverState {
  // {code, bank} of the last design read, in ascending code order.
  std::vector<SerdesBank> used_banks;
  // PHY register 0x17 as the save step of the download control read it.
  uint32_t saved_download_ctrl = 3;
};

struct PhyAccessCounters {
  uint32_t reads = 0;
  uint32_t writes = 0;
};

class RegAccessState {
 public:
  static RegAccessState& Instance();

  std::atomic<int> speed{1};  // 1..9
  QsxChainState chain;
  ChipType device;  // no family flag at start
  int serdes_id = 0;
  TransceiverState transceiver;
  PhyAccessCounters phy_counts;

 private:
  RegAccessState() = default;
};
