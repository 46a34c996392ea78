/*
 * Turns a requested device operation into an ordered run of JTAG scans and waits on the shared
 * Svf2Vec engine: download to the device, wake-up check, frame read-back, and SPI flash access
 * through a bridge. An operation gathers its inputs, resets the engine under a title, moves the
 * TAP to idle, issues its scans and ends with FlushDelay. The small wrappers Sir, Sdr, SdrRead and
 * RunTest carry the traffic. For flash reads and verifies they also consult spi_place, a file-wide
 * pointer that shifts scans to suit the neighbours in the chain. The engine, the Nw2Run values and
 * that pointer are shared state, so two sequences cannot be written at once.
 */
#include "config/vecgen/nw2_engine_seq.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "config/frame/frames2data.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/packet/generation_parsers.h"
#include "config/svf/chain_info.h"
#include "config/svf/host_settings.h"
#include "config/svf/svf2vec.h"
#include "config/frame/readback_frame_mask.h"
#include "config/vecgen/nw2_bit_checks.h"
#include "config/vecgen/nw2_tables.h"
#include "config/spiport/spi_flash_port.h"
#include "ui/message.h"
#include "ui/text_compare.h"

// One instance for the whole process, handed out by mutable reference. The clock rate, chip name
// and chain state read from it below must be set before a sequence is started.
Nw2RunValues& Nw2Run() {
  static Nw2RunValues v;
  return v;
}

namespace {

cfg::Svf2Vec& E() { return *cfg::Svf2Vec::Instance(); }

// The device's place in its chain while an SPI flash sequence is written
// (SpiPlaceScope); those sequences are written for the device alone.  Its
// instructions carry the other devices' BYPASS bits (the engine's header
// and trailer); a data scan keeps its own bits first, so that the bridge
// sees them in their order, and is followed by one 0 bit per device nearer
// TDI, plus, when it reads, one per device nearer TDO.  Its expected and
// captured bits move later by the clocks an answer takes: a bridge
// transaction's by every other device (to the target and from it), a
// register's by the devices nearer TDO.
struct SpiPlace {
  // Kept as bit strings, not hex, because their lengths become the engine's header and trailer
  // lengths.
  std::string hir, tir;
  uint32_t before = 0, after = 0;
  // The opcode Sir sent last. PlacedSdr needs it to choose between the bridge's answer delay and a
  // register's.
  uint32_t instruction = 0;
};
// Non-null only while a SpiPlaceScope with other devices around it is alive. It points into that
// scope object and is not owned.
SpiPlace* spi_place = nullptr;

constexpr uint32_t kBridgeInstruction = 0x39;

void Sir(uint32_t op) {
  if (spi_place) spi_place->instruction = op;
  E().SirValue(8, op);
}
void RunTest(uint32_t n) { E().RunTest(n); }
// The argument is in effect a time in microseconds: 80000 at 2.5 MHz gives 200000 clocks.
// Fractions of a clock are cut off.
void RunTestMhz(double clocks) { E().RunTest(static_cast<uint32_t>(clocks * Nw2Run().frequency_mhz)); }

// A data scan of the SPI sequences at the device's place (above).
void PlacedSdr(uint32_t n, const std::string& tdi, const std::string& tdo, const std::string& mask,
               const std::string& rmask) {
  const SpiPlace& p = *spi_place;
  // A scan counts as reading if it either compares or captures. A write needs no clocks for the
  // devices nearer TDO, since nobody looks at what comes back.
  const bool reads = !tdo.empty() || !rmask.empty();
  const uint32_t extra = p.before + (reads ? p.after : 0);
  // With one device before and two after, a 16-bit reading scan grows to 19 clocks. A bridge
  // answer is delayed by 3 of them, a register answer by 2.
  const uint32_t delay = !reads ? 0 : p.instruction == kBridgeInstruction ? p.before + p.after : p.after;
  const uint32_t total = n + extra;
  // Appending zeros at the low end moves the bits later, because the low end is clocked first. The
  // top is then filled up to total; the delay never exceeds the extra clocks, so that subtraction
  // cannot wrap.
  const auto late = [&](const std::string& hex) {
    if (hex.empty()) return hex;
    const std::string bits = HexToBinFixedWidth(hex, n) + std::string(delay, '0');
    return BinStrToHexStr(std::string(total - bits.size(), '0') + bits);
  };
  // An expected TDO without a mask compares the scan's own bits only.
  const std::string compared = !tdo.empty() && mask.empty() ? BinStrToHexStr(std::string(n, '1')) : mask;
  // The padding zeros stand above the scan's own bits, so they are clocked in after them.
  E().Sdr(total, BinStrToHexStr(std::string(extra, '0') + HexToBinFixedWidth(tdi, n)), late(tdo), late(compared),
          late(rmask));
}

void Sdr(uint32_t n, const std::string& tdi, const std::string& tdo = "", const std::string& mask = "") {
  if (spi_place) return PlacedSdr(n, tdi, tdo, mask, "");
  E().Sdr(n, tdi, tdo, mask, "");
}
void SdrRead(uint32_t n, const std::string& tdi, const std::string& rmask) {
  if (spi_place) return PlacedSdr(n, tdi, "", "", rmask);
  E().Sdr(n, tdi, "", "", rmask);
}

// The SPI sequence written while this lives takes the device's place in
// `chain`; a device alone (no other device's bits) is written as before.
class SpiPlaceScope {
 public:
  explicit SpiPlaceScope(const ChainInfo* chain) {
    if (!chain) return;
    ChainInfo c = *chain;
    const ChainSplit split = SplitChainPosition(c);
    place_.hir = split.instr_after;
    place_.tir = split.instr_before;
    place_.before = static_cast<uint32_t>(split.zeros_before.size());
    place_.after = static_cast<uint32_t>(split.zeros_after.size());
    // Set only when some neighbour adds bits, so a lone device keeps taking the direct path in Sdr
    // and SdrRead.
    if (place_.before + place_.after + place_.hir.size() + place_.tir.size() > 0) spi_place = &place_;
  }
  // Clears the pointer rather than restoring an earlier one, so scopes must not be nested.
  ~SpiPlaceScope() { spi_place = nullptr; }
  SpiPlaceScope(const SpiPlaceScope&) = delete;
  SpiPlaceScope& operator=(const SpiPlaceScope&) = delete;

 private:
  SpiPlace place_;
};

std::string Hex16(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}
std::string MfgWord(uint32_t command) { return Hex16(arch_const::MfgControlWord(command)); }

std::string GuardHex() { return spiport::GuardHex(); }
// A bridge command word: the command's bits reversed as the high byte, the
// write-guard byte low.
std::string BridgeWord(uint8_t command) { return spiport::ReversedCommandHex(command) + GuardHex(); }

// Writes the low n bits of v, highest first: Bits(5, 8) is "00000101".
std::string Bits(uint64_t v, int n) {
  std::string s(static_cast<size_t>(n), '0');
  for (int b = 0; b < n; ++b)
    if ((v >> b) & 1u) s[static_cast<size_t>(n - 1 - b)] = '1';
  return s;
}
// Takes bits in the order they are to be clocked, first one leftmost, and gives scan hex whose
// lowest bit goes first. "1100" becomes "3".
std::string ReversedHex(std::string bits) {
  std::reverse(bits.begin(), bits.end());
  return BinStrToHexStr(bits);
}

// Resets the engine, so it has to come before any scan of the sequence. The instruction and data
// end states are set to idle, where the RunTest waits are spent.
void Prologue(const std::string& title) {
  E().Reset(title);
  E().Trst(false);
  E().EndIr(TAP_IDLE);
  E().EndDr(TAP_IDLE);
  E().State(TAP_RESET);
  E().State(TAP_IDLE);
  E().Frequency(1000000);
}

bool ChainPrologue(const std::string& title, ChainInfo& chain) {
  Prologue(title);
  return E().SetChainPosition(chain);
}

// The caller must already have called Reset with its title, since the title differs between the
// flash operations.
void SpiPrologueRest() {
  E().Trst(false);
  E().EndIr(TAP_IDLE);
  E().EndDr(TAP_IDLE);
  E().State(TAP_RESET);
  E().State(TAP_IDLE);
  E().Frequency(1000000);
  // Zero lengths drop any header left from an earlier sequence before the chain's own bits are
  // set.
  E().Hir(0, "", "", "");
  E().Hdr(0, "", "", "");
  if (spi_place) {
    E().Hir(static_cast<int>(spi_place->hir.size()), BinStrToHexStr(spi_place->hir), "", "");
    E().Tir(static_cast<int>(spi_place->tir.size()), BinStrToHexStr(spi_place->tir), "", "");
    // The data trailer stays empty because PlacedSdr already puts the neighbours' bits into each
    // scan. A trailer here would count them twice.
    E().Tdr(0, "", "", "");
  }
}

// Bridge opening of the flash read and verify.
void BridgeOpen(bool verify, int flash_mbit, const std::string& qe_text) {
  for (int i = 0; i < 5; ++i) Sir(0xFF);
  Sir(0x06);
  RunTest(15);
  Sdr(32, "00000000");
  Sir(0x01);
  RunTest(verify ? 100 : 15);
  Sir(0xFF);
  Sir(0x39);
  RunTestMhz(80000);
  // The flash accepts a status write only after a write enable, and that command must be a scan of
  // its own.
  Sdr(16, BridgeWord(spiport::kWriteEnable));
  const std::string qe = Nw2QeTransaction(qe_text);
  // Each hex digit is four clocks, so the scan length follows the text: eight digits make 32
  // clocks.
  Sdr(static_cast<uint32_t>(4 * qe.size()), qe);
  // One second for the flash to finish its status write before it gets the next command.
  RunTestMhz(1000000);
  // Larger parts need four address bytes. The callers must send the matching exit command when
  // they finish, under the same size test.
  if (flash_mbit > 128) Sdr(16, BridgeWord(spiport::kEnter4Byte));
}

// Three address bytes reach 16777216 bytes, which is exactly 128 Mbit. The width chosen here must
// agree with the mode BridgeOpen put the flash in.
std::string AddressBits(uint32_t a, int flash_mbit) { return flash_mbit > 128 ? Bits(a, 32) : Bits(a & 0xFFFFFFu, 24); }

// The data bytes of a bitstream after its header, first byte first.
bool ReadDataBytes(const std::string& file, std::vector<uint8_t>& out) {
  cfg::NW2ParseBit parser(file);
  if (!parser.IsOpen()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  out.clear();
  const cfg::BitFileKind k = parser.Kind();
  if (k == cfg::kBitFileBit || k == cfg::kBitFileBin) {
    // Only this kind has header lines to step over; the other is data from its first byte.
    if (k == cfg::kBitFileBit) parser.SkipHeaderLines(nullptr);
    out.reserve(static_cast<size_t>(parser.FileSize()));
    char chunk[1 << 16];
    for (;;) {
      const size_t n = parser.ReadChars(chunk, sizeof chunk);
      out.insert(out.end(), chunk, chunk + n);
      // A short read marks the end. A file that fills the last chunk exactly costs one more read,
      // which returns zero.
      if (n < sizeof chunk) break;
    }
    return true;
  }
  std::string text;
  if (!parser.ReadBitText(text, false)) return false;
  // Rounds up to whole bytes, with the unused low bits of the last byte left 0: ten bits take two
  // bytes.
  out.assign((text.size() + 7) / 8, 0);
  // The first character goes to the top bit of the first byte, the order ByteBits expects.
  // Character 9 sets 0x40 in byte 1.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '1') out[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
  return true;
}

// Scan bits of whole bytes, bit 0 (clocked first) the first byte's top bit.
class ByteBits final : public ScanBits {
 public:
  explicit ByteBits(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t size() const override { return bytes_.size() * 8; }
  // ORs pin into one output byte per scan bit that is 1 and leaves the other bits of that byte
  // alone. There is no range check, so at + n must not exceed size().
  void OrPins(uint8_t* out, size_t at, size_t n, uint8_t pin) const override {
    // For each byte value, eight bytes holding 0 or 1, with the top bit in the lowest byte. 0x81
    // gives 0x0100000000000001. Copied to memory on a little-endian host, the lowest byte comes
    // first, which is the clock order.
    static const auto kSpread = [] {
      std::array<uint64_t, 256> t{};
      for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
          if ((v >> (7 - k)) & 1) t[static_cast<size_t>(v)] |= uint64_t{1} << (8 * k);
      return t;
    }();
    size_t i = at;
    const size_t end = at + n;
    // Goes bit by bit up to a byte boundary so that the loop below can take whole source bytes.
    while (i < end && (i & 7) != 0) {
      if ((bytes_[i >> 3] >> (7 - (i & 7))) & 1) *out |= pin;
      ++out, ++i;
    }
    for (; i + 8 <= end; i += 8, out += 8) {
      uint64_t w;
      // Copied through memcpy because out need not be aligned for a 64-bit access.
      std::memcpy(&w, out, 8);
      // Each byte of the table entry is 0 or 1, so multiplying puts pin into the chosen bytes with
      // no carry between them.
      w |= kSpread[bytes_[i >> 3]] * pin;
      std::memcpy(out, &w, 8);
    }
    for (; i < end; ++i, ++out)
      if ((bytes_[i >> 3] >> (7 - (i & 7))) & 1) *out |= pin;
  }
  std::string Hex() const override {
    // Most significant digit first: the last bit of the file leads.
    std::string hex;
    hex.reserve(bytes_.size() * 2);
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t k = bytes_.size(); k-- > 0;) {
      uint8_t r = 0;
      // Each byte is mirrored as well as taken in reverse order: the bytes 01 80 give "0180",
      // whose bit 7 is the last bit of the first byte and bit 8 the top bit of the second.
      for (int b = 0; b < 8; ++b)
        if ((bytes_[k] >> b) & 1) r |= static_cast<uint8_t>(0x80u >> b);
      hex.push_back(kDigits[r >> 4]);
      hex.push_back(kDigits[r & 15]);
    }
    return hex;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// With kNone, Nw2ReadbackVerify writes nothing and reports success.
enum class Generation { kNone, kNw2A100, kNw2A400, kKv7000 };

// The generation of an NW-series die is that of its bitstream's parser.
Generation GenerationOf(const ChipType& chip) {
  const FamilyRow& row = FamilyRowOf(chip);
  if (!row.nw_series) return Generation::kNone;
  switch (row.bit_parser) {
    case BitParser::kNw2: return Generation::kNw2A100;
    case BitParser::kNw3: return Generation::kKv7000;
    case BitParser::kNw2a400: break;
  }
  return Generation::kNw2A400;
}

// Anything but the first two cases gets the NW2A400 reader, so kNone must be ruled out by the
// caller.
std::unique_ptr<cfg::ParseBit> ReaderFor(Generation g, const std::string& file) {
  if (g == Generation::kNw2A100) return std::make_unique<cfg::NW2ParseBit>(file);
  if (g == Generation::kKv7000) return std::make_unique<cfg::NW3ParseBit>(file);
  return std::make_unique<cfg::NW2A400ParseBit>(file);
}

std::string Hex8(uint32_t w, bool upper) {
  char buf[12];
  std::snprintf(buf, sizeof buf, upper ? "%08X" : "%08x", w);
  return buf;
}

// Frame words last word first, eight lower-case digits each.
std::string FrameHex(const std::vector<uint32_t>& words) {
  std::string s;
  s.reserve(words.size() * 8);
  for (size_t i = words.size(); i-- > 0;) s += Hex8(words[i], false);
  return s;
}

// The KV7000 frame in the read-back scan's layout.
std::string FrameBitForm(const std::vector<uint32_t>& words) {
  std::string b;
  b.reserve(words.size() * 32);
  for (size_t i = words.size(); i-- > 0;) b += Bits(words[i], 32);
  // An empty frame would otherwise make the subtraction below wrap; it becomes 32 zero bits
  // instead.
  if (b.size() < 32) b.insert(0, 32 - b.size(), '0');
  // Word 0 is set apart from the others by one 0 bit and followed by nine. A 91-word frame gives 2
  // + 2880 + 1 + 32 + 9 = 2924 bits, or 731 digits: the 2922 bits of the scan and two zeros on top
  // to fill the first digit.
  const std::string text = "00" + b.substr(0, b.size() - 32) + "0" + b.substr(b.size() - 32) + "000000000";
  return BinStrToHexStr(text);
}

// A false result is not an error: the caller falls back to its standard masks.
bool MaskFits(Generation g, const std::string& file, const std::string& mask_file, cfg::FrameGrid& grid) {
  std::error_code ec;
  if (!std::filesystem::exists(mask_file, ec) || ec) return false;
  cfg::BitHeaderMap mh, bh;
  std::unique_ptr<cfg::ParseBit> m = ReaderFor(g, mask_file);
  std::unique_ptr<cfg::ParseBit> b = ReaderFor(g, file);
  if (!m->IsOpen() || !b->IsOpen() || !m->ReadHeader(mh) || !b->ReadHeader(bh)) return false;
  const auto mi = mh.find("Global CRC");
  const auto bi = bh.find("Global CRC");
  // The two files belong together only if both headers carry the same non-empty value. A mask from
  // another build would hide or expose the wrong bits.
  if (mi == mh.end() || mi->second.empty() || bi == bh.end() || mi->second != bi->second) return false;
  // A fresh reader, because m has already been read through its header.
  return ReaderFor(g, mask_file)->GetFrameData(grid);
}

}  // namespace

// A given text gets the guard byte at its low end, so the guard is clocked out before the command,
// as in BridgeWord.
std::string Nw2QeTransaction(const std::string& qe_text) {
  if (qe_text.empty()) return GetQeStatusData(true);
  return qe_text + GuardHex();
}

std::string Nw2Title(const std::string& prefix, const std::string& file) {
  if (EndsWithNoCase(file, ".bit")) return prefix + " -bit " + file;
  if (EndsWithNoCase(file, ".bas")) return prefix + " -bas " + file;
  if (EndsWithNoCase(file, ".hex")) return prefix + " -hex " + file;
  return prefix + file;
}

bool Nw2JtagDownload(const std::string& file, const ChipType& chip, ChainInfo& chain, bool xread) {
  // Decides whether the sequence adjusts the chain and checks the status once the data is loaded.
  const bool keep = CheckJtagDualPurposePins(file);
  const FamilyRow& row = FamilyRowOf(chip);
  // Tells whether the processor's TAP is on the chain after this download. It is compared with the
  // state before it further down.
  const bool mcu_after = row.processor_tap && IsCtrl2Bit10Clear(chip, file);
  std::vector<uint8_t> bytes;
  // Loaded before ChainPrologue resets the engine, so an unreadable file starts no sequence.
  if (!ReadDataBytes(file, bytes)) return false;
  // Held by a shared pointer so that the engine can keep the bits beyond this call without copying
  // a whole bitstream.
  auto data = std::make_shared<const ByteBits>(std::move(bytes));
  if (!ChainPrologue(Nw2Title("bit_to_vec -chip NW2", file), chain)) return false;
  Sir(0xFF);
  Sir(0xFF);
  // What is switched on here is set back to 0 at the end under the same condition; keep the two
  // blocks paired.
  if (row.download_mfg_gate) {
    Sir(0x80);
    Sdr(64, MfgWord(0x10));
    RunTest(200);
  }
  Sir(0x06);
  RunTest(15);
  Sdr(32, "00000000");
  // Either this flag or xread leaves out the 0x01 step below and selects 0x31 instead of 0x30 for
  // the load.
  const bool twice = GetBitstreamCommands(file, chip);
  if (!xread && !twice) {
    Sir(0x01);
    if (row.refresh_wait_us) RunTestMhz(row.refresh_wait_us);
  }
  Sir(0xFF);
  Sir(0x39);
  RunTestMhz(80000);
  Sir(xread || twice ? 0x31 : 0x30);
  RunTest(1000);
  Sir(0x3B);
  RunTest(1000);
  // The whole bitstream goes out as one scan; splitting it would put TAP state changes in the
  // middle of the data.
  E().SdrFromBits(data);
  RunTest(100);
  Sir(0x32);
  RunTest(15);
  Sir(0xFF);
  RunTest(1000);
  Sir(0x31);
  RunTest(1000);
  Sir(0x32);
  RunTest(row.download_end_wait);
  Sir(0xFF);
  RunTest(row.download_end_wait);
  if (keep) {
    const bool mcu_before = Nw2Run().mcu_on_chain;
    // The chain is rewritten only if the download changes whether the processor is on it. The
    // following scans would otherwise be padded for the wrong number of devices.
    if (mcu_after && !mcu_before) {
      ChainInfo with_mcu = MakeDaisyChainBypass(&chain, true);
      if (!E().SetChainPosition(with_mcu)) return false;
    } else if (!mcu_after && mcu_before) {
      // Takes the processor's place out of the count, so two devices become one. The lower bound
      // of 1 keeps the target itself on the chain.
      ChainInfo without(std::max(chain.device_count - 1, 1), chain.level);
      if (!E().SetChainPosition(without)) return false;
    }
    RunTest(10000);
    if (row.processor_tap && HasServerHost()) {
      E().State(TAP_RESET);
      E().State(TAP_RESET);
      E().State(TAP_IDLE);
    }
    Sir(0x46);
    // Only bit 31 is compared and it must be 1; the mask ignores the other 31 bits.
    Sdr(32, "00000000", "80000000", "80000000");
    RunTest(15);
  }
  if (row.download_mfg_gate) {
    Sir(0x80);
    Sdr(64, MfgWord(0x00));
    RunTest(200);
    Sir(0xFF);
    RunTest(15);
  }
  E().FlushDelay();
  return true;
}

bool Nw2Wakeup(const std::string& file, ChainInfo& chain) {
  std::string arch, package;
  const std::string id = GetIdPackageFromFile(file, arch, package);
  // The ID becomes the expected value of a 32-bit scan below, so it must be exactly eight digits,
  // and all zeros counts as not found.
  if (id.size() != 8 || id == "00000000") {
    ReportMessage(MSG_PRG, 9007, "check wakeup_mux_dly", file.c_str());
    return false;
  }
  if (!ChainPrologue(Nw2Title("bit_to_vec -chip NW2", file), chain)) return false;
  Sir(0xFF);
  Sir(0xFF);
  Sir(0x06);
  RunTest(15);
  Sdr(32, "00000000", id, "FFFFFFFF");
  RunTest(10000);
  Sir(0x46);
  Sdr(32, "00000000", "80000000", "80000000");
  RunTest(15);
  E().FlushDelay();
  return true;
}

bool Nw2ReadSpi(uint32_t start, int64_t length, int flash_mbit, const std::string& qe_text, const ChainInfo* chain) {
  // Has to stay alive until the last scan, as every Sdr below looks at it.
  SpiPlaceScope place(chain);
  // One Mbit is 131072 bytes, so 128 Mbit is 16777216. The sum is done in 64 bits and cannot wrap
  // near the top of the address range.
  const int64_t capacity = static_cast<int64_t>(flash_mbit) * 131072;
  // A read that ends exactly at the capacity is still accepted.
  if (length < 0 || static_cast<int64_t>(start) + length > capacity) {
    ReportMessage(MSG_PRG, 8000, "Operation will exceed SPI flash size");
    return false;
  }
  char title[160];
  std::snprintf(title, sizeof title, "bit_to_vec -chip %s -m rdbk_spi", Nw2Run().chip_name.c_str());
  std::string t = title;
  if (start != 0) t += " -start_addr" + std::to_string(start);
  if (length != 0) t += " -data_length " + std::to_string(length);
  E().Reset(t);
  SpiPrologueRest();
  BridgeOpen(false, flash_mbit, qe_text);
  const size_t n = static_cast<size_t>(length);
  std::string tdi = spiport::GuardBits() + spiport::CommandBits(spiport::kRead) + AddressBits(start, flash_mbit);
  // The answer starts one clock after the address. With guard, command and a 24-bit address that
  // is 40 + 1 = 41 clocks to ignore.
  const size_t skip = tdi.size() + 1;
  // Zeros keep the clock running while the flash answers, plus the one late clock. For 256 bytes
  // the scan is 40 + 2049 = 2089 clocks.
  tdi.append(8 * n + 1, '0');
  std::string rmask(skip, '0');
  rmask.append(8 * n, '1');
  SdrRead(static_cast<uint32_t>(tdi.size()), ReversedHex(tdi), ReversedHex(rmask));
  RunTest(5);
  if (flash_mbit > 128) Sdr(16, BridgeWord(spiport::kExit4Byte));
  Sir(0xFF);
  RunTest(20000);
  E().FlushDelay();
  return true;
}

bool Nw2VerifySpi(const std::string& file, uint32_t start, int flash_mbit, const std::string& qe_text,
                  const ChainInfo* chain) {
  SpiPlaceScope place(chain);
  char title[160];
  std::snprintf(title, sizeof title, "bit_to_vec -chip %s -m verify_spi", Nw2Run().chip_name.c_str());
  E().Reset(Nw2Title(title, file));
  cfg::NW2ParseBit parser(file);
  if (!parser.IsOpen()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  std::vector<std::string> rows;
  // Each row must hold 2048 characters, since the masks and scan lengths below are built for 256
  // bytes.
  if (!parser.ReadBitTextRows(256, rows)) return false;
  const uint64_t capacity = static_cast<uint64_t>(flash_mbit) * 131072u;
  // Counts whole rows, so a partly filled last row takes a full 256 bytes of the capacity.
  if (static_cast<uint64_t>(rows.size()) * 256 + start > capacity) {
    ReportMessage(MSG_PRG, 8000, "Bit content size is bigger than selected SPI flash size");
    return false;
  }
  SpiPrologueRest();
  BridgeOpen(true, flash_mbit, qe_text);
  // Guard, command and address bits plus the one late clock: 8 + 8 + 24 + 1 = 41, or 49 with a
  // 32-bit address. It must stay in step with the TDI built in the loop.
  const size_t lead = flash_mbit > 128 ? 49 : 41;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Every row is a read transaction of its own with a full address, so a mismatch points to one
    // 256-byte block.
    const uint32_t a = start + static_cast<uint32_t>(256 * i);
    std::string tdi = spiport::GuardBits() + spiport::CommandBits(spiport::kRead) + AddressBits(a, flash_mbit);
    tdi.append(2049, '0');
    std::string tdo(lead, '0');
    tdo += rows[i];
    std::string mask(lead, '0');
    mask.append(2048, '1');
    Sdr(static_cast<uint32_t>(tdi.size()), ReversedHex(tdi), ReversedHex(tdo), ReversedHex(mask));
    RunTest(5);
  }
  if (flash_mbit > 128) Sdr(16, BridgeWord(spiport::kExit4Byte));
  Sir(0xFF);
  Sir(0x01);
  RunTest(20);
  for (int i = 0; i < 4; ++i) {
    Sir(0xFF);
    RunTest(20);
  }
  Sir(0xFF);
  RunTest(20000);
  E().FlushDelay();
  return true;
}

bool Nw2ResetSpiFlash() {
  E().Reset("bit_to_vec -chip NW2 -m reset_flash");
  // No chain is taken here, so no place is set and the device is addressed as if alone.
  SpiPrologueRest();
  Sir(0xFF);
  Sir(0xFF);
  Sir(0x06);
  RunTest(15);
  Sdr(32, "00000000");
  Sir(0xFF);
  Sir(0x80);
  Sdr(64, MfgWord(0xA0));
  Sir(0x01);
  RunTest(40000);
  Sir(0x39);
  RunTest(40000);
  RunTest(50000);
  const struct {
    uint32_t n;
    const char* tdi;
  } kOnes[] = {{7, "fff"}, {9, "fff"}, {13, "ffff"}, {17, "fffff"}, {25, "fffffff"}, {33, "fffffffff"}};
  for (const auto& o : kOnes) {
    Sdr(o.n, o.tdi);
    RunTest(1);
  }
  Sdr(8, "ff");
  Sdr(16, "ffff");
  RunTest(5000);
  // The command byte is lowest and so goes first, with 24 zeros behind it. Unlike BridgeWord,
  // these scans carry no guard byte.
  Sdr(32, "000000" + spiport::ReversedCommandHex(spiport::kExit4Byte));
  RunTest(500);
  // A separate scan, because the flash must have taken the write enable before the register write
  // that follows.
  Sdr(8, spiport::ReversedCommandHex(spiport::kWriteEnable));
  Sdr(24, spiport::ScanHex(spiport::QuadEnableWrite(spiport::kNvConfigManufacturer).Bits()));
  // A fixed number of clocks, not scaled by the frequency as in BridgeOpen.
  RunTest(1000000);
  Sir(0x80);
  Sdr(64, MfgWord(0x00));
  Sir(0x01);
  RunTest(40000);
  Sir(0xFF);
  Sir(0x06);
  RunTest(15);
  Sdr(32, "00000000");
  E().FlushDelay();
  return true;
}

bool Nw2SaveSram(const ChipType& chip, ChainInfo& chain, bool isc) {
  std::vector<cfg::FrameAddress> list;
  // An unsupported chip may give no object; the list then stays empty and is reported below like a
  // failed lookup.
  if (std::unique_ptr<cfg::Frames2Data> geo = cfg::CreateFrames2Data(chip)) geo->GetAllFrameAddr(list);
  if (list.empty()) {
    const std::string text = "Get " + chip.device_name + " frame address failed.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  ChainPrologue("bit_to_vec -chip " + chip.device_name + " -m save_sram", chain);
  Sir(0xFF);
  Sir(0xFF);
  Sir(isc ? 0x30 : 0x31);
  RunTest(1000);
  const bool kv7 = FamilyRowOf(chip).Nw3Frames();
  const uint32_t n = kv7 ? 2922 : 2592;
  const uint32_t m = kv7 ? 25 : 23;
  // The digit count is the scan length divided by four and rounded up: 2592 gives 648, 2922 gives
  // 731 with two bits to spare.
  const std::string zeros(kv7 ? 731 : 648, '0');
  const std::string ones(zeros.size(), 'F');
  for (const cfg::FrameAddress& a : list) {
    Sir(0x21);
    RunTest(15);
    // The address must be loaded under 0x21 before 0x23 selects the frame data, and this is
    // repeated for each frame.
    E().SdrValue(m, a.ToWord());
    RunTest(15);
    Sir(0x23);
    RunTest(30);
    // An all-ones read mask captures every bit of the frame; nothing is compared.
    SdrRead(n, zeros, ones);
    RunTest(15);
  }
  Sir(0x32);
  RunTest(10000);
  Sir(0xFF);
  RunTest(1000);
  E().FlushDelay();
  return true;
}

bool Nw2ReadbackVerify(const std::string& file, const ChipType& chip, const FrameSelection& selection,
                       ChainInfo& chain, bool isc, bool reset_crc, const std::string& mode) {
  const Generation g = GenerationOf(chip);
  if (g == Generation::kNone) return true;
  std::string mask_file = file;
  ToMaskFileName(mask_file);
  cfg::FrameGrid mask_grid;
  // If the name did not change there is no separate mask file, and the bitstream must not be used
  // as its own mask.
  const bool use_mask = mask_file != file && MaskFits(g, file, mask_file, mask_grid);
  if (use_mask) ReportMessage(MSG_PRG, 2508, mask_file.c_str());
  cfg::FrameGrid grid;
  {
    std::unique_ptr<cfg::ParseBit> reader = ReaderFor(g, file);
    if (!reader->IsOpen()) {
      ReportMessage(MSG_PRG, 8002, file.c_str());
      return false;
    }
    if (!reader->GetFrameData(grid)) return false;
  }
  std::string prefix = g == Generation::kNw2A100   ? "bit_to_vec -chip NW2 -m " + mode
                       : g == Generation::kKv7000 ? "bit_to_vec -chip NW3A600  -m " + mode
                                                  : "bit_to_vec -chip " + chip.device_name + " -m " + mode;
  ChainPrologue(Nw2Title(prefix, file), chain);
  Sir(0xFF);
  Sir(0xFF);
  if (g == Generation::kNw2A100) {
    Sir(isc ? 0x30 : 0x31);
    RunTest(1000);
  } else {
    // Unlike the branch above, a requested CRC reset also selects 0x30 here and is followed by
    // instruction 0x61.
    Sir(reset_crc || isc ? 0x30 : 0x31);
    RunTest(1000);
    if (reset_crc) {
      Sir(0x61);
      RunTest(1000);
    }
  }
  uint32_t rows = 4, sectors = 2;
  if (g == Generation::kKv7000) {
    rows = 5;
    sectors = 1;
  } else if (g == Generation::kNw2A400) {
    const Nw2DieExtent e = Nw2ReadbackExtent(chip);
    rows = e.rows;
    sectors = e.sectors;
  }
  const bool kv7 = g == Generation::kKv7000;
  const bool p100 = g == Generation::kNw2A400 && FamilyRowOf(chip).readback_frame_mask;
  const std::string zeros(kv7 ? 731 : 648, '0');
  // Has the shape FrameBitForm gives a frame of ones: the 0 bit inside the D is the gap before
  // word 0, and the nine low zeros are the tail. Those positions hold no frame data.
  const std::string all_mask = kv7 ? "3" + std::string(719, 'F') + "DFFFFFFFE00" : std::string(648, 'F');
  for (uint32_t r = 0; r < rows && r < grid.size(); ++r) {
    for (uint32_t s = 0; s < sectors && s < grid[r].size(); ++s) {
      std::vector<const cfg::FrameRecord*> masks;
      // Mask frames are matched by their position in the sector, not by address, so both files
      // must list their frames in the same order.
      if (use_mask && r < mask_grid.size() && s < mask_grid[r].size())
        for (const auto& m : mask_grid[r][s]) masks.push_back(&m.second);
      size_t index = 0;
      for (const auto& entry : grid[r][s]) {
        const cfg::FrameRecord* mask_frame = index < masks.size() ? masks[index] : nullptr;
        // Counted before the selection test below, since skipped frames must also use up their
        // mask or the later pairs would slip.
        ++index;
        uint32_t word = entry.first.ToWord();
        // The frame selection is honoured for this generation only; the others go through all
        // frames.
        if (g == Generation::kNw2A100 && selection.given && word != selection.word) continue;
        if (kv7) word = cfg::FrameAddress::Decode(word, 1).ToWord();
        Sir(0x21);
        RunTest(15);
        E().SdrValue(kv7 ? 25 : 23, word);
        RunTest(15);
        Sir(0x23);
        RunTest(30);
        const std::string expected = kv7 ? FrameBitForm(entry.second.words) : FrameHex(entry.second.words);
        std::string mask;
        if (mask_frame) {
          // A copy, because the die's mask is ANDed into it and mask_grid should stay as read.
          std::vector<uint32_t> mw = mask_frame->words;
          if (p100) {
            // Word by word with the die's own mask: group j from the left
            // goes with the j-th word written (the frame's last word first).
            const std::string die = GetReadbackFrameMask(entry.first);
            // With 81 words, word 80 takes digits 0 to 7 of the die mask and word 0 takes digits
            // 640 to 647. Words beyond the end of that text keep their own mask.
            for (size_t i = 0; i < mw.size(); ++i) {
              const size_t group = mw.size() - 1 - i;
              if (8 * (group + 1) <= die.size()) mw[i] &= HexStrToInt(die.substr(8 * group, 8));
            }
          }
          mask = kv7 ? FrameBitForm(mw) : FrameHex(mw);
        } else {
          // Frames without a partner in the mask file, or all of them if no file fits, get the
          // standard mask.
          mask = p100 ? GetReadbackFrameMask(entry.first) : all_mask;
        }
        Sdr(kv7 ? 2922 : 2592, zeros, expected, mask);
        RunTest(15);
      }
    }
  }
  if (g == Generation::kNw2A100) {
    Sir(0x32);
    RunTest(15);
    Sir(0xFF);
    RunTest(1000);
  } else {
    Sir(0x32);
    RunTest(10000);
    Sir(0xFF);
    RunTest(kv7 ? 1000 : 15);
  }
  E().FlushDelay();
  return true;
}
