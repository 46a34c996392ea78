// Configuration model of a simulated newer-family device (the NW2 class,
// KV7000, KV9000, KV9100): the burst load read by this simulator's own
// packet walker, frame writes and read-back by JTAG instruction, the ERAM
// and AXIS slaves, status 0 and status 1.  It is an oracle for the program's
// generators: it never uses the program's bitstream parsers or frame maps; it
// places frames by address with its own geometry (sram_frames.h).  README.md in this
// folder describes the behaviour the tests rely on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sram_frames.h"

namespace probehost {

class EyeScanModel;

// Whether a part or device name is of the newer families this model serves.
bool IsNwFamilyDevice(const std::string& name);

// "A:W:B" of the --frame-flip and --eram-flip options: three numbers (0x
// before hex digits, else decimal), W below 4096, B below 32; false when the
// text is not of that form.
bool ParseFlipSpec(const std::string& text, uint32_t& a, uint32_t& w, uint32_t& b);

class NwConfigEngine {
 public:
  // Instructions this model answers.
  static constexpr uint32_t kIrRefresh = 0x01;       // restart: DONE and the error bits clear
  static constexpr uint32_t kIrAddress = 0x21;       // frame address, 23 or 25 bits
  static constexpr uint32_t kIrWriteFrame = 0x22;    // one frame per scan, sync word first
  static constexpr uint32_t kIrReadFrame = 0x23;     // the frame at the address, then the address steps
  static constexpr uint32_t kIrEmbId = 0x24;         // NW2A100: EMB block id, 14 bits
  static constexpr uint32_t kIrEmbWrite = 0x25;      // NW2A100: EMB block write, 1024 x 20 bits
  static constexpr uint32_t kIrEmbRead = 0x26;       // NW2A100: EMB block read, 1024 x 20 bits
  static constexpr uint32_t kIrAxisCmd = 0x2A;       // AXIS / ERAM command (96 bits)
  static constexpr uint32_t kIrAxisData = 0x2B;      // AXIS / ERAM data write
  static constexpr uint32_t kIrAxisRead = 0x2C;      // AXIS / ERAM data read
  static constexpr uint32_t kIrEnable = 0x30;        // opens configuration
  static constexpr uint32_t kIrReadEnable = 0x31;    // opens read-back
  static constexpr uint32_t kIrDisable = 0x32;       // closes both; raises DONE after a complete JTAG load
  static constexpr uint32_t kIrBurst = 0x3B;         // the DR is the configuration stream
  static constexpr uint32_t kIrErase = 0x3C;         // clears DONE
  static constexpr uint32_t kIrStatus0 = 0x46;       // 32 bits, DONE bit 31
  static constexpr uint32_t kIrStatus1 = 0x47;       // 32 bits, CRC error bit 1
  static constexpr uint32_t kIrResetCrc = 0x61;      // clears the CRC error
  static constexpr uint32_t kIrProgramDone = 0x71;   // the JTAG load's program-done command

  static constexpr int kDoneBit = 31;
  static constexpr int kCrcErrorBit = 1;
  static constexpr uint32_t kSyncWord = 0xCC55AA33u;
  static constexpr uint32_t kNoop = 0x80000000u;
  static constexpr size_t kEramWords = 1024;
  static constexpr size_t kGcapBits = 960;
  static constexpr size_t kEmbWordBits = 20;

  // A device of the given part or device name; its geometry from
  // sram_frames.h (IsNwFamilyDevice must hold).
  NwConfigEngine(uint32_t idcode, const std::string& device_name);
  ~NwConfigEngine();
  NwConfigEngine(const NwConfigEngine&) = delete;
  NwConfigEngine& operator=(const NwConfigEngine&) = delete;

  // What the DR of an instruction is (the same kinds as ConfigEngine's).
  enum class Dr { kNone, kBypass, kRegister, kSink };
  Dr DrOf(uint32_t instr) const;
  // Update-IR with `instr` as the new instruction.
  void Instruction(uint32_t instr);
  // Capture-DR of a kRegister instruction: the bits to shift out, first
  // shifted first (one byte per bit).  `status0` / `status1` are the values of
  // the chain file's registers (bit i at [i]), empty when it has none.
  std::vector<uint8_t> Capture(uint32_t instr, const std::vector<uint8_t>& status0,
                               const std::vector<uint8_t>& status1);
  // Capture-DR, each shifted bit and Update-DR of a kSink DR scan.
  void ScanStart();
  void Feed(bool bit);
  void ScanEnd();

  // The configuration stream as bus words, for readers of parallel-bus
  // vectors: the same walker as the burst scan, one 32-bit word at a time
  // (the word's most significant bit first).
  void FeedWord(uint32_t word);

  bool done() const { return done_; }
  bool crc_error() const { return crc_error_; }
  bool id_error() const { return id_error_; }
  void SetDone(bool on) { done_ = on; }
  void SetCrcError(bool on) { crc_error_ = on; }
  // Status 0 / status 1 as 0x46 / 0x47 give them without chain-file registers.
  uint32_t Status0() const { return uint32_t(done_) << kDoneBit; }
  uint32_t Status1() const { return uint32_t(crc_error_) << kCrcErrorBit; }

  // A read-back upset: the frame at `addr` reads back with bit `bit` of
  // word `word` inverted, whatever was written (repeatable).
  void AddFrameFlip(uint32_t addr, uint32_t word, uint32_t bit);
  // An ERAM upset: block `wid` reads back with bit `bit` of word `word` inverted.
  void AddEramFlip(uint32_t wid, uint32_t word, uint32_t bit);

  // Words the stream's read requests asked for (a DSR read after CMD 2: the
  // frames from the ASR address, word 0 first; an AXIS read of an ERAM
  // block: its 1024 words), taken out in order.
  std::vector<uint32_t> TakeReadWords();
  // Words of the stream that were not packet headers where one was due.
  uint64_t stray_words() const { return stray_words_; }

  // Frame geometry.
  uint32_t words_per_frame() const { return words_; }
  int layout() const { return layout_; }
  uint32_t frame_count() const { return frames_; }
  // The addresses of the device in frame order (made on the first call).
  const std::vector<uint32_t>& frame_addresses() const;
  // The frame stored at an address word (zeros when never written), its
  // words in stream order.
  std::vector<uint32_t> Frame(uint32_t addr) const;
  // Frames written since the model was made (each write counts).
  uint64_t frames_written() const { return frames_written_; }
  // The ERAM block of a block id (WID), or empty when never written.
  std::vector<uint32_t> Eram(uint32_t wid) const;
  // The gap bits after word 0 of an ERAM block read by 0x2C.
  uint32_t EramGap(uint32_t wid) const;
  // KV7000 GCAP capture at a 25-bit address of type 1 or 2: 960 characters
  // '0'/'1', the first the first bit shifted out; false for other text.
  bool SetGcap(uint32_t addr, const std::string& bits01);
  // The value an AXIS slave register was given (0x2A/0x2B or the stream).
  uint32_t AxisRegister(uint32_t slave, uint32_t reg) const {
    auto it = axis_.find((uint64_t(slave) << 32) | reg);
    return it != axis_.end() ? it->second : 0;
  }
  // The AXIS slave registers themselves (slave << 32 | register -> value),
  // which the device's AXIS/APB bridge shares.
  std::map<uint64_t, uint32_t>& axis_store() { return axis_; }
  // The eye-scan model in front of those registers (eye_scan_model.h), or none.
  void SetEyeModel(EyeScanModel* eye) { eye_ = eye; }
  // The data words of the latest stream write of a register, or empty.
  std::vector<uint32_t> Register(uint32_t reg) const;
  uint32_t idcode() const { return idcode_; }

 private:
  enum class Step { kHunt, kCommand, kPayload, kFrame };

  void Word(uint32_t w);
  void Header(uint32_t w);
  void EndPacket();
  void Crc(uint32_t w);
  void WriteFrame(uint32_t addr, const uint32_t* words);
  void Advance(uint32_t& addr) const;
  // The frame number of an address of the table; false outside it.
  bool IndexOf(uint32_t addr, uint32_t& index) const;
  std::vector<uint32_t> LastWords(size_t n) const;
  uint32_t* Slot(uint32_t addr);
  const uint32_t* Slot(uint32_t addr) const;
  std::vector<uint8_t> ReadFrameBits(uint32_t addr) const;
  std::vector<uint8_t> ReadEramBits(uint32_t wid) const;
  void StartStream();
  void ApplyEramFlips(uint32_t wid, std::vector<uint32_t>& block) const;

  uint32_t idcode_;
  bool nw2a100_ = false;
  uint32_t emb_id_ = 0;  // 0x24
  bool kv7000_ = false, kv9000_ = false, kv9100_ = false, nw2_class_ = false, nw2p_ = false;
  std::map<uint32_t, std::vector<uint8_t>> gcap_;  // 25-bit address -> 960 bits
  uint32_t axis_addr_ = 0;  // 0x2A: the AXIS address word
  uint32_t axis_key_ = 0;   // 0x2A: the block id or register
  std::optional<SramFrames> geo_;
  uint32_t words_ = 81;
  int layout_ = 0;
  uint32_t frames_ = 0;
  std::vector<std::vector<uint32_t>> col_base_;      // [row * sectors + sector][column]: frames before it
  mutable std::vector<uint32_t> addrs_;              // frame order, made on request
  std::vector<uint32_t> memory_;                     // frames_ * words_, made at the first write
  std::map<uint32_t, std::vector<uint32_t>> extra_;  // frames at addresses outside the table
  std::map<uint32_t, std::vector<uint32_t>> eram_;   // WID -> 1024 words
  std::map<uint64_t, uint32_t> axis_;                // (slave << 32 | register) -> value
  EyeScanModel* eye_ = nullptr;                      // answers the PHY registers of axis_, or none
  std::map<uint32_t, std::vector<uint32_t>> regs_;   // stream register writes
  std::multimap<uint32_t, std::pair<uint32_t, uint32_t>> flips_;  // addr -> (word, bit)
  std::multimap<uint32_t, std::pair<uint32_t, uint32_t>> eram_flips_;  // wid -> (word, bit)
  uint64_t frames_written_ = 0;
  uint64_t stray_words_ = 0;
  std::vector<uint32_t> read_queue_;

  // Sticky results, kept across TAP resets.
  bool done_ = false;
  bool crc_error_ = false;
  bool id_error_ = false;

  // Gates.
  uint32_t instr_ = 0;
  bool open_ = false;       // after 0x30, until 0x32
  bool read_open_ = false;  // after 0x31, until 0x32
  bool program_done_ = false;  // 0x71 since 0x30
  uint64_t jtag_frames_ = 0;   // frames written by 0x22 since 0x30
  uint32_t jtag_addr_ = 0;     // the address of 0x21

  // The DR scan in progress.
  uint64_t scan_bits_ = 0;
  uint64_t scan_word_ = 0;           // 0x21: the last 64 bits shifted, first shifted lowest
  static constexpr size_t kRingBits = 32 * (kEramWords + 4);  // the longest data register (0x2B)
  std::vector<uint8_t> ring_;        // 0x22, 0x2A, 0x2B: bit i of the scan at [i % kRingBits]

  // The stream walker.
  Step step_ = Step::kHunt;
  uint32_t word_ = 0;       // bits collected, most significant first
  uint32_t got_ = 0;
  uint32_t addr_ = 0xFFFFFFFFu;  // ASR
  bool asr_since_write_ = false; // an ASR packet since the last frame write
  uint32_t header_ = 0;
  uint32_t reg_ = 0;
  uint32_t op_ = 0;
  uint64_t left_ = 0;       // words still to take in the packet
  bool closing_ = false;    // the packet ends with a CRC / NOOP word
  bool axis_probe_ = false; // an AXIS packet whose first word tells write from read
  bool axis_read_ = false;  // the AXIS packet is a read request
  uint32_t crc_ = 0;        // CRC-32/MPEG-2 of the packet so far
  std::vector<uint32_t> data_;  // the packet's data words (bounded)
  // Frame packets.
  uint32_t frames_left_ = 0;
  uint32_t frame_pos_ = 0;  // words of the current frame record taken
  bool first_frame_ = false;
  uint32_t crc_data_ = 0;   // CRC up to the frame's data words
  std::vector<uint32_t> frame_;  // the current frame's words
  std::vector<std::vector<uint32_t>> last_block_;  // frames of the last frame packet
  uint32_t replay_addr_ = 0;  // the address after the last frame written
  uint32_t last_cmd_ = 0;     // the latest CMD value of the stream
  // The authentication block of a signed stream: the words after the sync
  // word are counted; an HMAC packet (register 29, its value V the bits
  // from the inner key block to the end of the outer key block) places the
  // block [hmac_from_, hmac_to_): the SHA-256 padding block, the outer key
  // block, 64 fillers and the 8-word HMAC value, which are no packets.
  uint64_t stream_words_ = 0;
  uint64_t header_at_ = 0;   // the word index of the current packet's header
  uint64_t hmac_from_ = 0, hmac_to_ = 0;
};

}  // namespace probehost
