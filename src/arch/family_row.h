// FamilyRow: what the commands ask of a die, read from one table
// (family_rows.inc) in place of family-flag tests spread over the commands.
// Every device of a die has the same flags, so a row per die answers for
// each of them; a device of no die gets the empty row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parser that reads a die's bitstream frames.
enum class BitParser { kNw2a400, kNw2, kNw3 };
// What print_frame lists of a die's bitstream.
enum class BitReport { kNone, kPackets, kRegisters };
// The map bit_convert writes (-mc, -fuse): the frames on their fuse lines,
// the TR8 map, none, or (-fuse on an NW2 die without one) none, refused as
// -mc is.
enum class FuseMap { kNone, kFrames, kTr8, kNw2None };
// How the register and eFuse roads name the other devices of the chain: the
// bypass text as given (joined), one entry for the device's place, or the
// bypass list of the dies with a TAP per subsystem.
enum class ChainBypass { kJoined, kEntry, kList };
// The lane bits of a serdes control word.
enum class SerdesControl { kPlain, kNw2p100, kNw2p55, kKv9100 };
// The configuration register set a register operation reads and writes:
// kJtag and kTr8 go the JTAG register road (kTr8 with the TR8 set), kKv4030
// its own, the others the NW-series road with their set.
enum class RegSet { kJtag, kTr8, kKv4030, kKv7000, kKv9000, kKv9100, kNw2p100, kNw2p35, kNw2p55, kNw2, kNw5, kMz6 };
// Which eFuse road a die takes: none, the QV3 road, the TR road, the NW map.
enum class EfuseRoad { kNone, kQv3, kTr, kNw };
// The road to a die's serdes registers: the user control register (the
// port), the serdes TAP, or the APB bridge.
enum class SerdesPath { kPort, kSerdesTap, kApb };
// How a PVT reading becomes degrees and volts: the TVS curves (sensor 0's,
// sensor 1's), sensor 0's curve for either sensor, or a die's own.
enum class PvtConversion { kTvs, kSensor0, kNw2p, kKv9100, kKv7000 };
// What read_pvt's process read does: shifts nothing, is refused, reads.
enum class PvtProcess { kNone, kRefused, kRead };
// The SRAM frame roads of eram_operate (flip a frame bit, verify a frame):
// none, the NW2A400 generation's, the KV7000 generation's.
enum class SramFrames { kNone, kNw2, kNw3 };
// How the dual-boot start address is offered: as the address list, or as
// sector digits after QV3's or the NW line's prefix entries.
enum class DualbootAddrForm { kList, kQv3Digits, kNwDigits };
// The cell layout of the NW eFuse map.
enum class EfuseLayout { kNone, kNw2a, kKv7000, kKv9000, kKv9100, kNw2p, kMz6 };

// The serdes blocks a bitstream of the die carries, as bank tables: none,
// the KV7000's, the NW2P100's, the NW2P55's, the KV9100's.
enum class SerdesBanks { kNone, kKv7000, kNw2p100, kNw2p55, kKv9100 };

// How a generated SVF switches the dual-boot loop off at its head: not at
// all, with the plain word, with the KV line's word.
enum class DualbootOff { kNone, kPlain, kKv };

// The MFG word verify_spi opens the bridge with: none, the TR7/TR8 word,
// the MZ5/KV4030/TR9 word, the TR6 word.
enum class VerifySpiOpen { kNone, kTr7, kKv, kTr6 };
// The MFG words a chained jtag_burst is wrapped in: none, MZ5's one word
// at both ends, the KV4030/TR9 opening and closing words.
enum class BurstGuard { kNone, kMz5, kKv };
// When an SPI flash image is a golden image of the dual-boot pair: never, at
// start address 0x80000, at any start address but 0.
enum class SpiGolden { kNone, kAt80000, kAnyStart };
// The SRAM verify road of a die: the frame read-back, the NW2 line's, the
// NW2A100's, the KV7000's.
enum class SramVerify { kFrames, kNw2, kNw2a100, kKv7000 };
// The road an SRAM load in asr mode and its frame verify take: the older
// families' (no asr load, the verify reads frames back), the NW2 block
// road, NW2A100's, KV7000's.
enum class SramLoad { kJtag, kNw2, kNw2a100, kKv7000 };
// The non-burst SRAM load: none, the frames after the registers, the same
// with ERAM blocks 1 and 2 ahead of the frames and a wake-up after them,
// the NW2 block body.
enum class NonBurstLoad { kNone, kFrames, kFramesEramFirst, kNw2Blocks };
// How a golden-lock check reads the flash status: not at all, on the
// direct pins, through the SPI bridge.
enum class GoldenLockRead { kNone, kDirect, kBridge };

// The road of prog_eram: none, the NW line's AXIS road, KV7000's, the TR
// road.
enum class EramProg { kNone, kNw, kKv7000, kTr };
// The don't-care bits of a read-back frame: by the frame's length, the
// KV4030 table, the TR8 table.
enum class ReadbackDontCare { kByBits, kKv4030, kTr8 };
// The encryption modes offered: none, AES128, AES256, AES256 and SM4.
enum class EncryptModes { kNone, kAes128, kAes256, kAes256Sm4 };
// The ERAM location map of a bitstream: none, QV3's, TR8's, KV4030's.
enum class EramLocMap { kNone, kQv3, kTr8, kKv4030 };
// The register map of a die: the class of its shared family object.  The
// KV4030 map's EC parts take the EC class by their device code.
enum class RegMap {
  kNone, kQv, kTr6, kTr7, kMz5, kMz6, kNw2, kNw5, kKv4030, kTr8, kKv7000, kKv9000, kKv9100,
  kNw2a100p, kNw2p35, kNw2p55, kKv4800, kKv4830
};
// The read-back frame bits the compare skips: none, the TR6's, the QV3's.
enum class ReadbackSkip { kNone, kTr6, kQv3 };
// The status word -golden_lock writes at the end of a dual-boot: the 0x2C
// lock, the 0x30 lock, or the 0x30 lock only when the golden image lies at
// the low start address (else none).
enum class DualbootLock { kWord2c, kWord30, kWord30LowGolden };
// The layout of a die's configuration frames (the NW lines' frame maps).
enum class FrameData {
  kNone, kNw2, kNw2a60, kNw2a90, kNw2a180, kNw2a400, kNw2a100p, kNw2p35, kNw2p55, kKv9000, kKv9100, kMz6, kKv7000
};
// Where the fuse bits of a flash die's frames stand (the dummy columns of
// its flash frames): none, or the die's own layout (TR7 and TR8 share one).
enum class FuseLayout { kNone, kTr6, kKv4030, kMz5, kQv3, kTr78, kTr9l25, kTr9lf0 };
// The ERAM WID map of a die: none, or the map of the die's line.
enum class EramWids { kNone, kNw2, kNw2a400, kNw2a60, kKv9000, kNw2a100p, kKv7000, kNw2p35, kMz6 };

struct FamilyRow {
  const char* die = "";             // "TR6_DIE"; empty for no die
  int spi_wait_micros = 20000;      // settle wait of the JTAG-to-SPI bridge
  int cpld_dummy_bits = -1;         // dummy bits of a flash fuse row; -1: none known
  uint32_t wlbl_rows = 0;           // configuration rows the word-line/bit-line report counts
  uint32_t pvt_axis_temperature = 0;  // AXIS work-mode word for a temperature read
  uint32_t pvt_axis_voltage = 0;      // ... for a voltage read
  bool pvt_wide_word = false;       // the PVT sensor answers in the wide word
  bool dualboot = false;            // dual-boot images are built for it
  uint32_t feature_addr = 0;        // feature block at the flash's end; 0: none
  uint32_t frame_sectors = 2;       // sectors a frame report lists
  uint32_t frame_mask_word = 40;    // mask word of a frame report
  BitParser bit_parser = BitParser::kNw2a400;
  BitReport bit_report = BitReport::kNone;
  FuseMap mc_map = FuseMap::kNone;    // bit_convert -mc
  FuseMap fuse_map = FuseMap::kNone;  // bit_convert -fuse
  bool compressible = false;          // bit_convert -compress
  bool transceiver = false;           // has serdes lanes the register window reaches
  bool direct_play = false;           // register SVFs play straight on the cable
  ChainBypass bypass = ChainBypass::kJoined;
  bool bypass_on_select = false;      // selecting it sets the chain's bypass for the register roads
  bool bypass_alone = false;          // selected alone on a chain, its bypass is set for one device
  SerdesControl serdes_control = SerdesControl::kPlain;
  RegSet reg_set = RegSet::kJtag;
  uint32_t phy_mode_word = 3;         // AXIS/APB PHY set-up word
  bool phy_lane_reset = false;        // the PHY set-up clears the lane controls
  bool phy_gate = true;               // the PHY access is opened and closed by its control word
  EfuseRoad efuse_road = EfuseRoad::kNone;
  EfuseLayout efuse_layout = EfuseLayout::kNone;
  int efuse_address_width = 11;       // address bits of an NW eFuse cell
  bool flash_group = false;           // a flash-group chip: the TR flash roads (program_spitr and its kin)
  bool flash_based = false;           // its bitstream is stored in flash (the flash-group chips and QV3)
  bool golden_lock = false;           // the flash roads pass -golden_lock on
  bool dualboot_start_addr = true;    // a dual-boot download hands -start_addr to the generator and the player
  bool flash_status = false;          // the bridge gives the flash status registers
  int flash_status_wait = 5;          // idle clocks after the bridge instruction of a status read
  uint32_t flash_lock_bits = 0;       // status-1 bits of a locked flash (with status-2 bit 0x40); 0: none
  bool flash_status_closes_mfg = false;  // a status read shifts MFG 0x00 when it closes the bridge
  bool riscv = false;                 // takes download's RISC-V road
  bool nw_series = false;             // the newer download, dual-boot and merge roads
  SerdesPath serdes_path = SerdesPath::kPort;
  bool serdes_ctrl1 = false;          // phy_jtag_sel stands in control register 1 (else 2)
  EfuseRoad key_svf = EfuseRoad::kNone;  // the key-loading SVF gen_aes_key_svf writes (kTr, kNw; kNone: none)
  bool pvt_sensor = false;            // read_pvt reads its PVT sensor
  bool pvt_enable = false;            // selecting a sensor enables it first
  bool pvt_wide_result = false;       // a voltage reading is 12 bits (else 10)
  bool pvt_user_check = false;        // a sensor the user logic holds is refused
  int pvt_config_passes = 1;          // passes of the AXIS sensor set-up
  bool pvt_ctrl1_config = false;      // the sensor is chosen through control register 1
  PvtConversion pvt_conversion = PvtConversion::kTvs;
  PvtProcess pvt_process = PvtProcess::kNone;
  bool ps_tap = false;                // has a processing-system TAP beside the main one
  bool ps_efuse = false;              // the processing system's eFuse is read and written
  int frame_address_bits = 23;        // bits of a frame address in a frame write
  int frame_bits = 2592;              // bits of a configuration frame
  SramFrames sram_frames = SramFrames::kNone;
  bool jtag_reg_ctrl2 = false;        // jtag_reg_access opens through control register 2, 16-bit addresses
  int dualboot_min_mbit = 0;          // a direct dual-boot needs a flash larger than this (Mbit; 0: any)
  bool dualboot_jump = true;          // a direct dual-boot writes the jump words
  bool gcrc = false;                  // the bitstream carries a global CRC a patch renews
  int frame_vote = 0;                 // frames of print_frame's debug vote report (0: no report)
  bool merge_dualboot = false;        // the dual-boot merge offers start addresses for it
  bool dualboot_addr_nw = false;      // its dual-boot address text has the NW line's prefix
  bool start_addr_modes = true;       // the download modes offer start addresses
  DualbootAddrForm dualboot_addr_form = DualbootAddrForm::kList;
  int start_addr_digits = 6;          // hex digits of the default start address
  bool start_addr_editable = false;   // the default start address may be edited
  int flash_size_default = 128;       // flash size offered first (Mbit)
  int flash_size_max = 256;           // largest flash size offered (Mbit)
  bool flash_size_fixed = false;      // only the default and the largest size are offered (else 2 Mbit up to the largest)
  bool non_burst_shown = false;       // the download offers the non-burst choice
  bool state_hold_io = false;         // the download offers the I/O state hold choice
  bool encrypt = false;               // bitstream encryption is offered
  bool encrypt_extra = false;         // the encryption page shows its extra choices
  int wait_tck = 1000;                // TCK clocks of a generated wait
  SerdesBanks serdes_banks = SerdesBanks::kNone;  // serdes bank table of its bitstreams
  bool wlbl_sram = false;             // the word-line/bit-line report counts it as an SRAM die
  bool done_reg_check = false;        // the status report reads its DONE register first
  int efuse_select_wait = 0;          // TCK waited after an NW eFuse selection (0: none)
  bool encrypt_nw2a100_cut = false;   // encryption cuts the header at the NW2A100 form
  bool encrypt_tr9_pad = false;       // an encrypted stream gets the TR9 padding in front
  bool dualboot_golden_below = false; // a dual-boot golden image may start below the header
  bool frame_failures = false;        // get_bit_info places read-back failures on frames
  bool processor_tap = false;         // a processor TAP may stand beside the main one (NW2P35/NW2P55)
  bool ps_second_release = false;     // the download sets the processing system's second release bit
  bool download_crc_check = false;    // the download reads the CRC error flag first
  int player_speed_max = 0;           // highest speed of the download's player (0: any)
  uint64_t wlbl_total_bits = 99846432;  // configuration bits the word-line/bit-line report counts
  bool eram_whole_read = false;       // a failing ERAM read is taken whole
  bool eram_guard_bit = true;         // a failing ERAM read carries a guard bit after the address
  int eram_key_bits = 11;             // ERAM key bits of a failing location
  uint32_t golden_image_max = 0;      // a golden image file must be smaller than this (0: no size check)
  bool golden_61000_refused = false;  // a golden image file is refused at address 0x61000
  DualbootOff dualboot_off = DualbootOff::kNone;  // dual-boot loop switched off at a generated SVF's head
  bool prog_register_svf = false;     // svfgen writes prog_register SVFs for it
  bool io_refresh_mfg_out31 = false;  // an io_refresh SVF sets mfg_out[31] first
  bool jtag_clamp_tail = false;  // the JTAG download waits 5000 after 0x1F and ends with the CLAMP steps
  bool jtag_burst_enable = true;  // the JTAG download sets up the burst (ISC_ENABLE, BURST, ISC_DISABLE) first
  int long_wait = 15;  // TCK clocks of the frame walks' long wait
  int readback_entry_wait = 5;  // TCK clocks after x_rdbk's instruction 0x35
  bool readback_mfg_step = false;  // the read-back shifts the MFG register step (around x_rdbk, between frames)
  VerifySpiOpen verify_spi_open = VerifySpiOpen::kNone;  // the MFG word verify_spi opens the bridge with
  bool verify_spi_close = false;  // verify_spi closes with the MFG word
  bool pcm_filler_tail = false;  // the pcm mode appends ten filler lines to the bitstream
  uint32_t frame_start_words = 0;  // word count of a 0x6C command that starts the frames (0: any)
  int wide_0x50_bits = 0;  // data bits of a 0x50 command (0: its one data word)
  bool short_filler = false;  // a single 11101110 line is a filler of the frame walks
  BurstGuard burst_guard = BurstGuard::kNone;  // the MFG words around a chained jtag_burst
  uint32_t burst_select_ir = 0xFF;  // instruction before PRGM_SPI in a chained jtag_burst
  bool flash_pages_reversed = false;  // the bridge page programs go last page first
  uint32_t jump_lead_addr = 0x0;  // first address of the dual-boot jump block (0: none)
  uint32_t jump_golden_addr = 0x0E0000;  // golden address word of the dual-boot jump block
  bool jump_tail = false;  // the jump block ends with a word of its own (0x080000 at the golden default, else 0x061000)
  bool jtag_as_burst = false;  // bit_to_vec's jtag mode is generated as jtag_burst
  bool attr_block_shown = false;  // the attribute block is shown (api_test)
  bool download_mfg_gate = false;  // the NW JTAG download opens with MFG 0x10 and closes with MFG 0x00
  int refresh_wait_us = 0;  // microseconds waited after the download's REFRESH (0: none)
  int download_end_wait = 15;  // TCK clocks after the NW download's closing ISC_DISABLE and BYPASS
  bool readback_frame_mask = false;  // a read-back applies the die's own frame mask
  bool pcm_no_control = false;  // parallel-configuration rows carry no control columns
  int pcm_set_delay = 21;  // default -set_delay of a parallel read-back
  int pcm_turnaround_pad = 2;  // extra read cycles of a parallel read-back on a narrow bus
  bool spi_bridge = false;            // the SPI SVF generators reach the flash through the JTAG-to-SPI bridge
  const char* spi_bypass_ir = "FF";   // bypass instruction before spi_program and after a refresh
  bool spi_enter_refresh_wait = false;  // the refresh before spi_program waits 100 us
  bool spi_exit_refresh_wait = false;   // the refresh after programming waits 100 us (else 20 TCK)
  int spi_enter_runs = 0;             // waits after spi_program (0: none)
  int spi_enter_wait = 0;             // ... each (us) before programming
  int spi_verify_wait = 0;            // ... each (us) before a verify
  int spi_data_wait = 0;              // ... each (us) before user data
  bool spi_quad_enable = false;       // a flash program writes the status word that sets QE first
  SpiGolden spi_golden = SpiGolden::kNone;  // when an SPI image is a golden image
  uint32_t golden_prefix_addr = 0xD0000;  // flash address of a golden image's jump prefix
  uint32_t golden_image_addr = 0;     // flash address of the golden image itself (0: its start address)
  uint32_t golden_lock_limit = 0;     // a golden-locked first image must be smaller (bits; 0: no lock)
  uint32_t golden_lock_at = 0;        // start address of a golden image that locks it after programming
  uint32_t golden_lock_at_alt = 0;    // ... the other such address
  const char* factory_hswapen = "1";  // hswapen of the factory feature row
  uint32_t factory_verify_pages = 4096;  // pages a reset_factory erase reads back
  bool riscv_enter_refresh_wait = false;  // the RISC-V image road's refresh before spi_program waits 100 us
  bool riscv_exit_refresh_wait = false;   // ... its refresh after programming (else 20 TCK)
  SramVerify sram_verify = SramVerify::kFrames;  // the SRAM verify road
  bool bg_write_emb = false;          // the SRAM debug (bg) load keeps the WRITE_EMB rows
  bool cpld_flash = false;            // its flash is the part's own, named by the CPLD flash map
  int boundary_cells = 0;             // boundary cells the I/O state hold preloads (0: the hold refused)
  bool hold_ctrl0 = false;            // the hold sets ghighb_clear in control register 0, with no register preamble
  SramLoad sram_load = SramLoad::kJtag;  // road of an asr-mode SRAM load and of its frame verify
  int refresh_waits = 0;              // RUNTEST 100 lines after the SRAM load's refresh
  bool after_refresh_a7 = false;      // instruction A7 follows a refresh in place of bypass
  int spi_program_wait_us = 80000;    // wait after the SRAM load's spi_program instruction (us)
  NonBurstLoad non_burst = NonBurstLoad::kNone;  // the non-burst SRAM load
  bool hold_burst_x1_only = false;    // a burst load with the I/O state hold needs MSPIx1 boot
  int load_tail_wait = 0;             // TCK waited after the burst load's own wait (0: none)
  bool bin_verify_refused = false;    // a load's verify is refused for a bin file
  int frame_scan_wait = 15;           // TCK after each frame scan of a non-burst load or verify
  int verify_open_wait = 5;           // TCK after the frame verify's opening 0x35
  int close_start_wait = 15;          // TCK after the closing jtag start
  int close_bypass_wait = 15;         // TCK after the closing bypass
  bool non_burst_eram_any_boot = false;  // a non-burst load sets up the ERAM in any boot mode (else MSPIx1 only)
  bool isc_erase_long = false;        // the ISC erase SVF takes the long waits
  bool isc_erase_done = true;         // the ISC erase SVF shifts the erase-done instruction
  int refresh_wait = 20;              // TCK after a refresh SVF's refresh instruction
  bool programn_low_refresh = false;  // the refresh SVF can drive PROGRAMN low
  GoldenLockRead golden_lock_read = GoldenLockRead::kNone;  // the golden-lock check's status read
  int eram_gap_fields = 0;            // ERAM data scans in stream order, the 10-bit gap up to this field (0: AXIS form)
  bool eram_wide_blocks = true;       // ERAM blocks at 0xC00 are read with the 7-bit gap
  bool eram_emb_write = false;        // ERAM written through instruction 24 with a 14-bit block address
  EramProg eram_prog = EramProg::kNone;  // road of prog_eram
  bool lone_pad_row = false;          // a lone 11101110 row of a text stream is padding
  bool frame_start_field = false;     // frames start only at the WLine row of field 0x004EB
  ReadbackDontCare readback_dont_care = ReadbackDontCare::kByBits;  // don't-care bits of a read-back frame
  bool readback_mfg_split = false;    // the read-back sets MFG bit 33 after frame 397
  bool eram_check_skips_100 = false;  // the read-back's ERAM check leaves out blocks 0x100 and 0x101 (else 0x102)
  bool feature_row_dropped = false;   // a text stream's feature-code header row is no part of its image
  bool bin_rows = false;              // a bin file is taken apart into the stream's rows
  bool counted_frames = false;        // the frame rows are counted by the frame geometry
  bool i3c0_wide = false;             // I3C register 0 of the stream carries 608 bits
  int live_open_waits = 0;            // 50 ms waits after a live read's SPI program instruction
  EncryptModes encrypt_modes = EncryptModes::kNone;  // encryption modes offered
  EramLocMap eram_loc_map = EramLocMap::kNone;       // ERAM location map of a bitstream
  bool eram_loc_check = false;        // a bitstream's ERAM is checked against its location map
  RegMap reg_map = RegMap::kNone;     // register map of the die
  bool reg_map_on_demand = false;     // the SVF generators build a register model of it on demand
  ReadbackSkip readback_skip = ReadbackSkip::kNone;  // read-back frame bits the compare skips
  uint32_t flash_lock_limit = 0x40000;  // a golden-locked flash keeps the area from here on
  DualbootLock dualboot_lock = DualbootLock::kWord2c;  // status word -golden_lock writes after a dual-boot
  bool eram_report_locations = false;  // the ERAM report names the failing locations
  FrameData frame_data = FrameData::kNone;  // layout of its configuration frames
  uint32_t flash_frame_count = 0;     // frames of a flash die's configuration memory (0: none)
  uint32_t flash_frame_bits = 0;      // bits of each of those frames
  FuseLayout fuse_layout = FuseLayout::kNone;  // fuse layout of its flash frames
  uint32_t axis_device = 11;          // device of the AXIS slave map (11: none)
  EramWids eram_wids = EramWids::kNone;  // ERAM WID map of the die

  // The PVT sensor is reached through the AXIS path.
  bool PvtAxis() const { return pvt_axis_temperature != 0 || pvt_axis_voltage != 0; }
  // The flash ends with a feature block the golden image must stay below.
  bool FeatureTail() const { return feature_addr != 0; }
  // A register operation checks the chain position first.
  bool ChainPositioned() const { return bypass != ChainBypass::kJoined; }
  // The frames and their addresses are the NW3 generation's (address
  // layout 1, the type/row/column/minor form).
  bool Nw3Frames() const { return bit_parser == BitParser::kNw3; }
  // Register operations go the NW-series road.
  bool NwRegisters() const { return reg_set != RegSet::kJtag && reg_set != RegSet::kTr8 && reg_set != RegSet::kKv4030; }
};

// The row of a die name ("TR6_DIE"); the empty row for no die or an unknown
// one.  FamilyRowOf(chip) (chip_type.h) reads a chip's.
const FamilyRow& FamilyRowOfDie(const std::string& die);
// The row of a die name ("TR6_DIE"), or null.
const FamilyRow* FindFamilyRow(const std::string& die);
// Every row, in table order.
const std::vector<FamilyRow>& FamilyRows();
