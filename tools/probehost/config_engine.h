// Configuration engine of a simulated older-family device (QV3, TR6, TR7,
// TR8, KV4030, MZ5 and the two TR9 dies): the burst load, the per-command
// load, the DONE and status registers and the frame read-back.  It is an oracle for the
// program's generators, so it reads the configuration stream with its own
// reader and its own geometry table; README.md in this folder describes the
// behaviour the tests rely on.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace probehost {

struct FrameGeometry {
  uint32_t frame_bits = 0;  // bits per configuration frame
  uint32_t frames = 0;      // frames of the die
  bool wide_i3c = false;    // the die whose first I3C register write carries 624 payload bits
  bool known() const { return frame_bits != 0 && frames != 0; }
};

// Geometry of the die behind a device name ("tr6_4", "varkel_20"), from
// this simulator's own table; unknown names give an empty geometry.
FrameGeometry OlderFamilyGeometry(const std::string& device_name);
// Whether the JTAG-to-SPI bridge of an older-family device wants the
// write-guard byte first (every family but QV3 and TR6); false for names
// outside the table.
bool OlderFamilyGuardedBridge(const std::string& device_name);
// Size in Mbit of the die's own SPI flash (TR6 4, TR7/KV4030/TR8/MZ5 8,
// TR9L25 4, TR9LF0 16); 0 for QV3 (a board flash) and names outside the table.
uint32_t OlderFamilyOwnFlashMbit(const std::string& device_name);
// The device names of that table, in its order.
std::vector<std::string> OlderFamilyDeviceNames();

class ConfigEngine {
 public:
  // Instructions this engine answers.
  static constexpr uint32_t kIrStatus = 0x20;      // 32-bit status, DONE bit 26, load error bit 25
  static constexpr uint32_t kIrEnable = 0x30;      // opens configuration
  static constexpr uint32_t kIrReadEnable = 0x31;  // opens read-back
  static constexpr uint32_t kIrDisable = 0x32;     // closes both
  static constexpr uint32_t kIrProgDone = 0x34;    // ends a per-command load (its PROG_DONE)
  static constexpr uint32_t kIrResetAddr = 0x35;   // read address := 0 (after 0x30 or 0x31), write address := 0 (after 0x30)
  static constexpr uint32_t kIrWriteFrame = 0x37;  // one frame per DR scan, sync word first
  static constexpr uint32_t kIrReadFrame = 0x38;   // each capture loads the next frame
  static constexpr uint32_t kIrBurst = 0x3B;       // the DR is a stream sink
  static constexpr uint32_t kIrDone = 0x3D;        // raises DONE after a complete load
  static constexpr uint32_t kIrErase = 0x3C;       // clears DONE; configuration open: erases the frames
  static constexpr uint32_t kIrStatus1 = 0x47;     // 32-bit status 1, CRC error bit 1
  static constexpr uint32_t kIrRewrite = 0x14;     // DR 1 (32 bits): one-frame rewrites until 0x3D, 0x32 or 0x30
  static constexpr uint32_t kIrFrameStep = 0x3A;   // rewrites or read-back: each Shift-DR clock steps the frame address
  // Embedded RAM (configuration or read-back open): a block's WID, then its
  // 9216 bits written or read in the order they are shifted.
  static constexpr uint32_t kIrEramWriteWid = 0x44;
  static constexpr uint32_t kIrEramWrite = 0x42;
  static constexpr uint32_t kIrEramReadWid = 0x43;
  static constexpr uint32_t kIrEramRead = 0x41;
  static constexpr size_t kEramBits = 9216;

  static constexpr int kDoneBit = 26;
  static constexpr int kLoadErrorBit = 25;
  static constexpr int kCrcErrorBit = 1;

  static constexpr uint32_t kSyncWord = 0xCC55AA33u;

  ConfigEngine(uint32_t idcode, FrameGeometry geometry);

  // What the DR of an instruction is.
  enum class Dr {
    kNone,      // not this engine's: the chain's own registers or BYPASS
    kBypass,    // an engine instruction without data: one bit
    kRegister,  // Capture() loads the value to shift out
    kSink,      // every bit shifted in goes to Feed()
  };
  Dr DrOf(uint32_t instr) const;
  // Update-IR with `instr` as the new instruction.
  void Instruction(uint32_t instr);
  // Capture-DR of a kRegister instruction: the value, first shifted bit first
  // (one byte per bit, 0 or 1).
  std::vector<uint8_t> Capture(uint32_t instr);
  // One bit shifted into a kSink DR: the burst stream in file order under
  // 0x3B, a frame scan under 0x37.
  void Feed(bool bit);
  // Capture-DR and Update-DR of a kSink DR scan.
  void ScanStart();
  void ScanEnd();
  // Update-DR of the device's IDCODE register: the word it holds (first
  // shifted bit the least significant) and the number of bits the scan
  // shifted.  After 0x30 and before 0x3D or 0x32 it is the per-command
  // load's IDCODE check: fewer than 32 bits or another word fail the load.
  void IdcodeScan(uint32_t word, uint64_t bits);

  uint32_t Status() const;
  uint32_t Status1() const;
  bool done() const { return done_; }
  bool load_error() const { return error_; }
  void SetCrcError(bool on) { crc_error_ = on; }
  // The status word as a chain file gives it: bit 26 DONE, bit 25 the load
  // error, the other bits read as given (a load changes DONE and the
  // error only).
  void SetStatus(uint32_t value);
  void SetDone(bool on) { done_ = on; if (on) error_ = false; }
  // A read-back upset: frame `frame` reads back with bit `bit` (counted
  // from the frame's first bit) inverted, whatever was loaded.
  void SetReadFlip(uint32_t frame, uint32_t bit) {
    flip_ = true;
    flip_frame_ = frame;
    flip_bit_ = bit;
  }

  // An ERAM upset: bit `bit` (0 the lowest) of word `word` of block `wid`
  // reads back inverted; word w is shifted bits 32w to 32w + 31, its most
  // significant bit first.
  void AddEramFlip(uint32_t wid, uint32_t word, uint32_t bit) { eram_flips_.push_back({wid, word, bit % 32}); }
  // Block `wid` as written, one byte per bit in shifted order (empty when
  // never written).
  std::vector<uint8_t> Eram(uint32_t wid) const;

  uint32_t idcode() const { return idcode_; }
  const FrameGeometry& geometry() const { return geo_; }
  // Frame i as loaded, frame_bits / 8 rounded up bytes, the first bit of the
  // frame the most significant bit of byte 0 (the bytes of a .bit record).
  std::vector<uint8_t> Frame(uint32_t i) const;
  // Frame writes of the current load (a frame written again after an
  // address reset counts again).
  uint32_t frames_loaded() const { return frames_loaded_; }

 private:
  enum class Step { kHunt, kCommand, kBody, kFrame, kCloseLine, kIgnore };
  enum class Body { kSkip, kIdcode, kProgDone };
  void StartLoad();
  void Command(uint32_t word);
  void Fail();
  void FrameBit(bool bit);
  void RewriteFrame();

  uint32_t idcode_;
  FrameGeometry geo_;
  uint32_t frame_bytes_;
  std::vector<uint8_t> memory_;  // frames * frame_bytes_

  // Sticky results, kept across TAP resets.
  bool done_ = false;
  bool error_ = false;
  bool crc_error_ = false;
  uint32_t status_other_ = 0;  // status bits besides DONE and the load error

  // Gates.
  bool open_ = false;       // after 0x30, until 0x32
  bool read_open_ = false;  // after 0x31, until 0x32
  bool read_armed_ = false; // after 0x35 in an open state
  bool id_armed_ = false;   // after 0x30, until 0x3D or 0x32: IDCODE scans are the load's
  bool erased_ = false;     // 0x3C after 0x30, until 0x3D or 0x32: a per-command load needs no IDCODE word
  bool flip_ = false;
  bool rewrite_ = false;     // after 0x14 with DR 1: 0x37 rewrites one frame, DONE stays
  uint32_t rewrite_addr_ = 0;
  uint32_t rewrite_word_ = 0;  // the 0x14 scan, first shifted bit lowest
  uint32_t flip_frame_ = 0;
  uint32_t flip_bit_ = 0;
  uint32_t read_addr_ = 0;
  uint32_t instr_ = 0;      // the current instruction

  // Embedded RAM blocks by WID, one byte per bit.
  std::map<uint32_t, std::vector<uint8_t>> eram_;
  std::vector<uint8_t> eram_scan_;  // the bits of the ERAM scan in progress
  uint32_t eram_write_wid_ = 0;
  uint32_t eram_read_wid_ = 0;
  std::vector<std::array<uint32_t, 3>> eram_flips_;
  bool IsEramSink(uint32_t instr) const {
    return (open_ || read_open_) && (instr == kIrEramWriteWid || instr == kIrEramWrite || instr == kIrEramReadWid);
  }

  // The load in progress.
  bool loading_ = false;  // data arrived since the last 0x30
  bool idcode_ok_ = false;
  bool frames_done_ = false;
  bool prog_done_ = false;
  Step step_ = Step::kHunt;
  Body body_ = Body::kSkip;
  uint32_t word_ = 0;       // bits collected, most significant first
  uint32_t got_ = 0;        // bits collected in the current piece
  uint64_t left_ = 0;       // bits still to take in kBody / kFrame / kCloseLine
  uint32_t write_addr_ = 0;
  uint32_t frame_pos_ = 0;  // bit within the frame being written
  uint32_t frames_loaded_ = 0;

  // The frame scan in progress under 0x37: the last sync + frame bits shifted.
  uint64_t scan_pos_ = 0;           // bits shifted in this scan
  std::vector<uint8_t> scan_ring_;  // bit i of the scan at [i % size]
};

}  // namespace probehost
