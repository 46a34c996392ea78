// Parallel-configuration vectors of the NW-family devices: the plain
// download, the read-back verify and the background frame programming, for
// the three bitstream generations.  Each fills the vector stream through the
// parallel row writers (pcm_vec.h) and returns false after a failure, the
// rows written so far left in the stream.
#pragma once

#include <cstdint>
#include <string>

class ChipType;

// The frame picked by -row/-sec/-column/-minor (NW2A100 read-back only).
struct FrameSelection {
  uint32_t word = 0;
  bool given = false;
};

struct Nw2PcmArgs {
  std::string mode;  // "pcmx8", "pcmx16", other texts: 32-bit bus
  std::string file;
  bool verify = false;
  bool no_id_check = false;
  bool cont = false;
  bool erase_done = false;
  bool ecc = false;
  bool eram_verify = false;
  bool bg_program = false;
  bool crc_off = false;
  int set_delay = 21;
  int delay = 0;
  int frame_end_delay = -1;
  FrameSelection selection;
  std::string chip_name;  // the device the run is for (the KV7000 AXIS device)
};

// Bus bytes of a parallel mode: 1 for "pcmx8", 2 for "pcmx16", else 4.
uint32_t PcmBusBytes(const std::string& mode);

// The NW2A400 class, KV9000 and KV9100.
bool GenPcmVecNw2A400(const Nw2PcmArgs& a, const ChipType& chip);
// The NW2A100.
bool GenPcmVecNw2(const Nw2PcmArgs& a, const ChipType& chip);
// The KV7000.
bool GenPcmVecNw3(const Nw2PcmArgs& a, const ChipType& chip);
