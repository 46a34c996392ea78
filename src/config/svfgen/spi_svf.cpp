/*
 * Turns a bitstream image and a start address into SVF lines that erase, program and verify an SPI
 * flash behind a JTAG device. PlanSpiImage works out what goes to which address, Passes splits a
 * golden layout into two images, and the page loops send commands through SpiScanWriter, which
 * hides the difference between bridge and direct pins. SpiRepeat may put off long loops, so their
 * bodies own what they use. The enter lines must come before the SPI scans and the exit lines
 * after them. A command that cannot pass the chain marks the writer as failed, which the top-level
 * methods return at the end.
 */
#include "config/svfgen/spi_svf.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "config/cfgreg/device_caps.h"
#include "config/flash/dualboot.h"
#include "config/flash/flash_parameter.h"
#include "config/packet/dualboot_jump.h"
#include "config/svfgen/scan_bits.h"
#include "config/svfgen/svf_file_gen.h"
#include "config/spiport/spi_flash_port.h"
#include "config/vecgen/vecgen_helpers.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Comment(bool on, SvfLineList& svf, const char* text) {
  if (on) svf.emplace_back(text);
}

void Err8000(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

constexpr char kSync[] = "11001100010101011010101000110011";
constexpr char kJumpWord[] = "11001001000000000000000000000110";

}  // namespace

bool IsSpiNwKvClass(const ChipType& c) { return FamilyRowOf(c).nw_series; }

bool IsSpiBridgeFamily(const ChipType& c) { return FamilyRowOf(c).spi_bridge; }

// Writes the highest bit first: 0x80000 at width 24 has its '1' at index 4. Address bits above the
// width are dropped, and positions past 32 stay '0' because a wider shift would be undefined.
std::string SpiAddrBits(uint32_t addr, int width) {
  std::string s(static_cast<size_t>(width), '0');
  for (int i = 0; i < width && i < 32; ++i)
    if ((addr >> i) & 1u) s[static_cast<size_t>(width - 1 - i)] = '1';
  return s;
}

// Flash times are given in milliseconds; a fraction of a microsecond is cut off, so 2.5 becomes
// 2500.
int64_t SpiTimeMicros(float ms) { return static_cast<int64_t>(ms * 1000.0f); }

bool ParseSpiStartAddr(const std::string& text, const std::string& tag, uint32_t& addr, const char* option) {
  long long v = 0;
  if (!ReadNumberText(tag.c_str(), option, text, NumberRange::Bits(32), v)) return false;
  addr = static_cast<uint32_t>(v);
  return true;
}

// Checks that the image fits the flash, decides on address width and golden layout, and puts the
// jump header in front of the image when one is needed. `plan` is reset first, and after a failure
// holds only what was worked out so far.
bool PlanSpiImage(const ChipType& chip, const BitConcat& image, const std::string& start_text, int32_t flash_mbit,
                  const std::string& tag, const std::string& overflow, bool place_nwkv_prefix, SpiImagePlan& plan) {
  plan = SpiImagePlan{};
  DualbootFactory();
  std::string bits, text;
  uint32_t golden_start = 0, header = 0;
  if (!GetDualbootStartAddr(chip.die_name, bits, text, golden_start, header)) {
    ReportMessage(MSG_PRG, 5001, tag.c_str(), "dualboot not support current device!");
    // A device without dualboot data is reported but not refused; its header address is taken as
    // 0.
    header = 0;
  }
  plan.header_address = header;
  plan.nw_kv = IsSpiNwKvClass(chip);
  // Three address bytes reach 16 MB, which is 128 Mbit, so only a larger flash needs the fourth.
  plan.four_byte = plan.nw_kv && flash_mbit > 128;
  uint32_t start = 0;
  if (!ParseSpiStartAddr(start_text, tag, start)) return false;
  plan.start_address = start;
  // One Mbit is 131072 bytes, so 64 Mbit gives 8388608. The 64-bit type keeps a high start address
  // plus the image size from wrapping in the test below, and a negative size counts as 0.
  const uint64_t capacity = static_cast<uint64_t>(flash_mbit < 0 ? 0 : flash_mbit) * 131072u;
  if (image.size() / 8 + static_cast<uint64_t>(start) > capacity) {
    Err8000(overflow);
    return false;
  }
  // Devices outside the nw_series are addressed with 24 bits, so a higher start address could not
  // be sent whole.
  if (!plan.nw_kv && start > 0xFFFFFFu) {
    ReportMessage(MSG_PRG, 9011, tag.c_str(), static_cast<int>(start), 24);
    return false;
  }
  const FamilyRow& row = FamilyRowOf(chip);
  // A golden layout keeps the prefix apart from the image: Passes writes the two at their own
  // addresses, so the block that joins them below is left out.
  plan.golden = (row.spi_golden == SpiGolden::kAt80000 && start == 0x80000u) ||
                (row.spi_golden == SpiGolden::kAnyStart && start != 0);
  plan.program_address = start;
  bool place = false;
  // A jump header is needed only when the image starts above the place where the device looks for
  // it.
  if (start > header) {
    if (plan.nw_kv) {
      std::vector<std::string> rows;
      if (!GenJumpWordsFromCfgReg(rows, start, chip)) return false;
      for (const std::string& r : rows) plan.prefix += r;
      // For these devices the caller decides: programming passes true, while verifying passes
      // false and so compares the image alone, from its own start address.
      place = place_nwkv_prefix;
    } else {
      if (row.flash_group) plan.prefix = GetDefaultFeatureRow(chip);
      std::string j = std::string(kJumpWord) + spiport::CommandBits(spiport::kRead) + SpiAddrBits(start, 24);
      // The CRC is taken over the jump word, the read command and the address, before it is
      // appended; the sync word and the runs of ones stay outside it.
      j += GetCrc16BitString(j);
      plan.prefix += std::string(64, '1') + kSync + j + std::string(64, '1');
      place = true;
    }
    if (place && !plan.golden) {
      // The space in bits between header and start. Filling it to the last bit with ones, the
      // erased state of flash, makes the image that follows land exactly on `start`: a header at 0
      // and a start of 0x1000 give 32768 bits.
      const uint64_t room = static_cast<uint64_t>(start - header) * 8u;
      if (plan.prefix.size() > room) {
        Err8000(tag + " the jump header does not fit below the start address.");
        return false;
      }
      std::string padded = plan.prefix;
      padded.resize(room, '1');
      plan.image.AddText(std::move(padded));
      plan.program_address = header;
    }
  }
  for (const BitLine& part : image.parts()) plan.image.Add(part);
  return true;
}

// ---- the transfers ----

namespace {

const std::string kGuard = spiport::GuardBits();

}  // namespace

// `tdo` may be null for a plain write; when it is given, `mask_hex` must be given too and cover
// the same number of bits.
void SpiScanWriter::Line(const ScanBits* tdi, const ScanBits* tdo, const std::string* mask_hex) {
  std::string line;
  line.reserve(32 + (tdi->size() / 4 + 2) * (tdo ? 3 : 1));
  line += "SDR ";
  line += std::to_string(tdi->size());
  line += " TDI (";
  AppendScanHex(*tdi, line);
  if (tdo) {
    line += ") TDO (";
    AppendScanHex(*tdo, line);
    line += ") MASK (";
    line += *mask_hex;
  }
  line += ") ;";
  lines_.push_back(std::move(line));
}

// On direct pins the first skip_ bits of a command are left out, so they must all be zeros.
// "00000110" passes with a skip of 5 and fails with 6, which would lose a one. The failure is
// reported once, and failed_ then stays set for the callers' final result.
bool SpiScanWriter::CheckSkip(const std::string& bits) {
  if (bridge_ || skip_ == 0) return true;
  bool ok = skip_ <= bits.size();
  for (size_t i = 0; ok && i < skip_; ++i) ok = bits[i] == '0';
  if (!ok && !failed_) {
    Err8000("GenSpiWriteSdr: the SPI command " + bits.substr(0, 8) + " cannot reach the flash behind " +
            std::to_string(skip_) + " other devices of the chain.");
  }
  if (!ok) failed_ = true;
  return ok;
}

// A bridge scan gets the guard in front and keeps all its bits; a direct scan becomes skip_ bits
// shorter.
void SpiScanWriter::Write(const std::string& bits) {
  if (bridge_) {
    tdi_.Clear();
    tdi_.AppendText(kGuard);
    tdi_.AppendText(bits);
    Line(&tdi_, nullptr, nullptr);
    return;
  }
  if (!CheckSkip(bits)) return;
  const std::string rest = bits.substr(skip_);
  lines_.push_back("SDR " + std::to_string(rest.size()) + " TDI (" + ReversedHex(rest) + ") ;");
}

// Packs command, address and page straight into bytes; page positions past the end of the image
// are sent as ones, which leave erased flash unchanged.
void SpiScanWriter::WriteData(uint8_t command, const std::string& addr, const BitConcat& image, size_t pos,
                              size_t n) {
  std::string head = spiport::CommandBits(command);
  head += addr;
  // CheckSkip on the head alone would refuse a skip longer than the head, though the data may
  // begin with zeros. Write gets the whole text and tests all skipped bits.
  if (!bridge_ && skip_ > head.size()) {
    // The skip reaches into the data: the text form decides.
    bits_ = head;
    image.AppendTo(bits_, pos, n, '1');
    Write(bits_);
    return;
  }
  tdi_.Clear();
  if (bridge_) {
    tdi_.AppendText(kGuard);
    tdi_.AppendText(head);
  } else {
    if (!CheckSkip(head)) return;
    tdi_.AppendText(head.data() + skip_, head.size() - skip_);
  }
  tdi_.AppendImage(image, pos, n, true);
  Line(&tdi_, nullptr, nullptr);
}

// The three texts must have equal length. Through the bridge the answer comes later, so zeros go
// before TDO and MASK and after TDI; on direct pins TDI is moved forward by skip_ bits and filled
// up with zeros, while TDO and MASK stay where they are.
void SpiScanWriter::ReadCompare(const std::string& tdi, const std::string& tdo, const std::string& mask) {
  const std::string zeros(skip_, '0');
  if (bridge_ && skip_ == 0) {
    tdi_.Clear();
    tdi_.AppendText(kGuard);
    tdi_.AppendText(tdi);
    tdo_bits_.Clear();
    tdo_bits_.AppendRun(false, 8);
    tdo_bits_.AppendText(tdo);
    ScanBits m;
    m.AppendRun(false, 8);
    m.AppendText(mask);
    std::string mask_hex;
    AppendScanHex(m, mask_hex);
    Line(&tdi_, &tdo_bits_, &mask_hex);
    return;
  }
  if (bridge_) {
    lines_.push_back(GenSpiBridgeSdr(tdi + zeros, zeros + tdo, zeros + mask));
    return;
  }
  if (!CheckSkip(tdi)) return;
  const std::string shifted = tdi.substr(skip_) + zeros;
  lines_.push_back("SDR " + std::to_string(tdi.size()) + " TDI (" + ReversedHex(shifted) + ") TDO (" +
                   ReversedHex(tdo) + ") MASK (" + ReversedHex(mask) + ") ;");
}

// Packed counterpart of ReadCompare for a page read. TDI and TDO must come out equally long: with
// a 24-bit address and a skip of 2, both are 43 + n bits through the bridge and 33 + n on direct
// pins.
void SpiScanWriter::ReadPage(const std::string& addr, const BitConcat& image, size_t pos, size_t n) {
  // The read command, the address, one turnaround bit, then the page.
  const size_t head = 8 + addr.size() + 1;
  std::string cmd = spiport::CommandBits(spiport::kRead);
  cmd += addr;
  if (!bridge_ && skip_ > cmd.size()) {
    // The skip reaches past the address: the text form decides.
    std::string tdi = cmd;
    tdi.append(n + 1, '0');
    bits_.assign(head, '0');
    image.AppendTo(bits_, pos, n, '1');
    std::string mask(head, '0');
    mask.append(n, '1');
    ReadCompare(tdi, bits_, mask);
    return;
  }
  // Through the bridge the guard byte and the bits of the devices behind
  // the target come first in the compare; on direct pins the command goes
  // out `skip` bits early instead.
  const size_t lead = bridge_ ? 8 + skip_ : 0;
  tdi_.Clear();
  if (bridge_) {
    tdi_.AppendText(kGuard);
    tdi_.AppendText(cmd);
    tdi_.AppendRun(false, n + 1 + skip_);
  } else {
    if (!CheckSkip(cmd)) return;
    tdi_.AppendText(cmd.data() + skip_, cmd.size() - skip_);
    tdi_.AppendRun(false, n + 1 + skip_);
  }
  tdo_bits_.Clear();
  tdo_bits_.AppendRun(false, lead + head);
  // Positions past the image are expected as ones, matching what WriteData sends there, and are
  // compared too.
  tdo_bits_.AppendImage(image, pos, n, true);
  // The mask depends only on these two lengths, so its hex is kept from page to page and built
  // again when either changes.
  if (mask_key_ != std::make_pair(lead + head, n)) {
    mask_key_ = {lead + head, n};
    ScanBits m;
    m.AppendRun(false, lead + head);
    m.AppendRun(true, n);
    mask_hex_.clear();
    AppendScanHex(m, mask_hex_);
  }
  Line(&tdi_, &tdo_bits_, &mask_hex_);
}

// Runs `body` for 0 to count - 1, or runs the first step now and hands the rest to `gen` to be
// produced later. Step 0 is run at once so that a command the chain cannot carry shows in
// w.failed() before anything is put off. A deferred body runs after its caller may have returned,
// so it must hold its data by value or by shared pointer and depend only on the writer and the
// index.
void SpiRepeat(cfg::SvfFileGen* gen, SpiScanWriter& w, size_t count, SpiRepeatBody body) {
  if (count == 0) return;
  body(w, 0);
  if (!gen || !gen->defer_long_scans || w.failed() || count == 1) {
    for (size_t i = 1; i < count; ++i) body(w, i);
    return;
  }
  w.lines().push_back(gen->Defer([body = std::move(body), count, bridge = w.bridge(),
                                  skip = w.skip()](const TextSink& sink) {
    constexpr size_t kChunk = 1 << 20;
    SvfLineList lines;
    // The deferred part has its own writer and line list, with the same bridge and skip, and does
    // not touch `w`.
    SpiScanWriter sw(lines, bridge, skip);
    std::string out;
    out.reserve(kChunk + (1 << 16));
    for (size_t i = 1; i < count; ++i) {
      body(sw, i);
      for (const std::string& l : lines) {
        out += l;
        out += '\n';
      }
      lines.clear();
      // Text is passed on in pieces of about a megabyte, so a large image never stands in memory
      // as one text; a sink that returns false ends the work.
      if (out.size() >= kChunk) {
        if (!sink(out.data(), out.size())) return false;
        out.clear();
      }
    }
    return (out.empty() || sink(out.data(), out.size())) && !sw.failed();
  }));
}

// ---- entry, exit, waits ----

void GenSpiEnterSvf(SvfLineList& lines, const ChipType& c, bool comments, bool bg_mode, double freq,
                    int64_t prog_spi_tck, bool verify_waits) {
  const FamilyRow& row = FamilyRowOf(c);
  // In background mode the refresh instruction is left out.
  if (!bg_mode) {
    Comment(comments, lines, "//Loading device with 'refresh' instruction.");
    lines.push_back(SirLine("01"));
    if (row.spi_enter_refresh_wait) lines.push_back(RuntestLine(FreqTck(freq, 100)));
  }
  Comment(comments, lines, "//Loading device with 'bypass' & 'spi_program' instruction.");
  lines.push_back(SirLine(row.spi_bypass_ir));
  lines.push_back(SirLine("39"));
  // A flash-group chip's wait may be given in TCK instead.
  const bool given = row.flash_group && prog_spi_tck != 0;
  const double wait = verify_waits ? row.spi_verify_wait : row.spi_enter_wait;
  for (int i = 0; i < row.spi_enter_runs; ++i)
    lines.push_back(RuntestLine(given ? prog_spi_tck : FreqTck(freq, wait)));
}

void GenSpiExitSvf(SpiScanWriter& w, const ChipType& c, bool comments, bool refresh, double freq,
                   SpiExitVariant variant, bool four_byte) {
  SvfLineList& lines = w.lines();
  const FamilyRow& row = FamilyRowOf(c);
  // This is itself an SPI scan, so it must go out before the SIR below replaces the instruction
  // that GenSpiEnterSvf loaded.
  if (four_byte) w.Send(spiport::kExit4Byte);
  Comment(comments, lines, "//Loading device with 'bypass' instruction. ");
  lines.push_back(SirLine("FF"));
  if (refresh) {
    Comment(comments, lines, "//Loading device with 'refresh' instruction.");
    lines.push_back(SirLine("01"));
    lines.push_back(RuntestLine(row.spi_exit_refresh_wait ? FreqTck(freq, 100) : 20));
  }
  const bool nwkv = row.nw_series;
  const int64_t final_wait = FreqTck(freq, nwkv ? 200000 : 10000);
  const char* bypass = row.spi_bypass_ir;
  // A sector erase sends 2 bypass scans whether or not there was a refresh; the other variants
  // send 5 after a refresh and none without one.
  int count = 0;
  if (variant == SpiExitVariant::kSectorErase)
    count = 2;
  else if (refresh)
    count = 5;
  if (count > 0) {
    Comment(comments, lines, "//Loading device with 'bypass' instruction.");
    for (int i = 0; i < count; ++i) {
      lines.push_back(SirLine(i == 0 ? bypass : "FF"));
      // In the refresh case the last scan goes straight to the long final wait; after a sector
      // erase both scans get their short wait first.
      const bool last = variant == SpiExitVariant::kSectorErase ? false : i == count - 1;
      if (!last) lines.push_back(RuntestLine(20));
    }
    lines.push_back(RuntestLine(final_wait));
  }
  if (!nwkv) {
    Comment(comments, lines, "//Loading device with 'read_status' instruction. ");
    lines.push_back(SirLine("20"));
    // An all-zero MASK compares nothing, so the status is shifted out but cannot fail the run.
    lines.emplace_back("SDR 32 TDI (00000000) TDO (00000000) MASK (00000000) ;");
  }
}

void GenSpiBusyWait(SpiScanWriter& w, bool loop, double freq, int64_t us, const std::string& flash) {
  if (loop) {
    // The result of GenSpiBusyLoopSvf is not used, so this check is what records in the writer
    // that the status command cannot pass the chain.
    if (!w.bridge()) w.CheckSkip(spiport::CommandBits(spiport::kReadStatus));
    // Polls up to 100 times with 500 microseconds between reads; `us` matters only in the other
    // branch.
    GenSpiBusyLoopSvf(w.lines(), w.bridge(), freq, w.skip(), 100, 500, flash);
  } else {
    w.lines().push_back(RuntestLine(FreqTck(freq, static_cast<double>(us))));
  }
}

// ---- programming and verify ----

namespace {

struct Pass {
  std::shared_ptr<const BitConcat> image;
  uint32_t address;
};

std::vector<Pass> Passes(const ChipType& c, const std::shared_ptr<const SpiImagePlan>& plan_ptr) {
  const SpiImagePlan& plan = *plan_ptr;
  // Shares ownership of the whole plan while pointing at the image inside it, so deferred page
  // loops keep the plan alive without a copy of the image.
  const std::shared_ptr<const BitConcat> image(plan_ptr, &plan.image);
  if (!plan.golden) return {{image, plan.program_address}};
  auto prefix = std::make_shared<BitConcat>();
  prefix->AddText(plan.prefix);
  const FamilyRow& row = FamilyRowOf(c);
  // A zero in the family row means the image goes to the start address the user gave.
  const uint32_t a2 = row.golden_image_addr ? row.golden_image_addr : plan.start_address;
  return {{prefix, row.golden_prefix_addr}, {image, a2}};
}

size_t PageBytes(const std::string& len_mode) { return len_mode == "short" ? 32 : 256; }

// Rounds up, so a partial last page counts: 2049 bits at 256 bytes a page are 2 pages.
size_t PageCount(size_t bits, size_t page_bytes) { return (bits + page_bytes * 8 - 1) / (page_bytes * 8); }

// Sends write enable, page program and wait for each page; the enable is repeated because the
// flash drops it after every program operation. Everything the body needs is captured by value,
// since SpiRepeat may run it later.
void ProgramPages(cfg::SvfFileGen* gen, SpiScanWriter& w, const SpiProgramArgs& a, const Pass& p, size_t page,
                  int addr_width, bool desc, int64_t tpp) {
  const size_t pages = PageCount(p.image->size(), page);
  SpiRepeat(gen, w, pages,
            [image = p.image, address = p.address, page, addr_width, desc, pages, tpp, loop = a.enable_loop,
             freq = a.freq, flash = a.flash](SpiScanWriter& w, size_t n) {
              // With `desc` the highest page goes first: of 4 pages, step 0 writes page 3. The
              // address and the image position both follow from i, so the order does not change
              // where data land.
              const size_t i = desc ? pages - 1 - n : n;
              w.Send(spiport::kWriteEnable);
              w.WriteData(spiport::kPageProgram,
                          SpiAddrBits(address + static_cast<uint32_t>(i * page), addr_width), *image,
                          i * page * 8, page * 8);
              GenSpiBusyWait(w, loop, freq, tpp, flash);
            });
}

void VerifyPages(cfg::SvfFileGen* gen, SpiScanWriter& w, const Pass& p, size_t page, int addr_width,
                 bool partial) {
  const size_t pages = PageCount(p.image->size(), page);
  auto one = [image = p.image, address = p.address, page, addr_width](SpiScanWriter& w, size_t i) {
    w.ReadPage(SpiAddrBits(address + static_cast<uint32_t>(i * page), addr_width), *image, i * page * 8,
               page * 8);
  };
  if (pages == 0) return;
  // A partial verify reads just the first and the last page; an image of one page is read twice.
  if (partial) {
    one(w, 0);
    one(w, pages - 1);
    return;
  }
  SpiRepeat(gen, w, pages, one);
}

void Wrsr(SpiScanWriter& w, const char* data) { w.Send(spiport::kWriteStatus, data); }

// The status word of a golden lock: the die's lock bits in status 1, QE and
// the complement protect bit in status 2.
std::string GoldenLockWord(const FamilyRow& row) {
  // Bit 7 is written first, so lock bits of 0x24 give "00100100" as the status 1 half.
  std::string bits(8, '0');
  for (int i = 0; i < 8; ++i)
    if ((row.flash_lock_bits >> i) & 1u) bits[static_cast<size_t>(7 - i)] = '1';
  return bits + "01000010";
}

}  // namespace

// Plans the image, enters SPI mode, sets quad enable where the family asks for it, then erases,
// programs and optionally verifies each pass before leaving. After a false result `svf` may
// already hold lines, so the caller must not use them.
bool GenScanChainProgramSpiSvf(cfg::SvfFileGen& gen, const SpiProgramArgs& a, SvfLineList& svf) {
  const ChipType& c = *a.chip;
  const std::string tag = "GenScanChainProgramSpiSvf:";
  // Held by shared pointer because deferred scans may read the image after this method has
  // returned.
  auto plan_ptr = std::make_shared<SpiImagePlan>();
  SpiImagePlan& plan = *plan_ptr;
  if (!PlanSpiImage(c, *a.image, a.start_addr, a.flash_mbit, tag,
                    "Selected SPI flash space can`t contain all bit content", true, plan))
    return false;
  FlashInfo info;
  if (cfg::FlashParameter* p = GetFlashParameter()) info = p->GetFlashInfo(a.flash);
  const FamilyRow& row = FamilyRowOf(c);
  // The flash-based chips erase in 4 KB sectors unless told to use 64 KB
  // blocks, the others in 64 KB blocks: the wait is the unit's erase time.
  const int64_t terase = SpiTimeMicros(row.flash_based && !a.use_64k_erase ? info.t_se4k : info.t_se64k);
  const int64_t tpp = SpiTimeMicros(info.t_pp);
  const bool bridge = row.spi_bridge;
  SpiScanWriter w(svf, bridge, a.skip);
  GenSpiEnterSvf(svf, c, a.comments, a.bg_mode, a.freq, a.prog_spi_tck, false);

  // Quad enable (and the golden lock on a first image).
  const uint32_t start = plan.start_address;
  const std::string lock_word = GoldenLockWord(row);
  if (row.spi_quad_enable) {
    if (row.golden_lock && start == 0) {
      Comment(a.comments, svf,
              a.golden_lock ? "// Setting golden image lock protect and QE on."
                            : "// Loading device with 'spi write status to enable QE' instruction.");
      w.Send(spiport::kWriteEnable);
      const uint64_t limit = row.golden_lock_limit;
      if (a.golden_lock && plan.image.size() >= limit) {
        Err8000("Merge Dual boot file doesn`t support golden lock");
        return false;
      }
      Wrsr(w, a.golden_lock ? lock_word.c_str() : "0000000000000010");
      svf.push_back(RuntestLine(FreqTck(a.freq, 50000)));
    } else if (row.golden_lock) {
      // The family's own flash holds the image.
      const uint32_t bytes = static_cast<uint32_t>(FlashFamilyOf(c).flash_mbit) << 17;
      const uint64_t room = bytes - static_cast<uint64_t>(plan.program_address);
      // The first test must stay in front: for an address beyond the flash, `room` has wrapped to
      // a huge value and the second test would pass.
      if (plan.program_address > bytes || plan.image.size() / 8 > room) {
        Err8000("Flash size is not enough for selected bit file");
        return false;
      }
      Comment(a.comments, svf, "//Loading device with 'spi write status to enable QE' instruction.");
      w.Send(spiport::kWriteEnable);
      Wrsr(w, "0000000000000010");
      svf.push_back(RuntestLine(FreqTck(a.freq, 50000)));
    } else if (plan.nw_kv) {
      Comment(a.comments, svf, "//Loading device with 'spi write status to enable QE' instruction.");
      w.Send(spiport::kWriteEnable);
      // Status bits given by the caller are sent as they are, in place of the usual quad enable
      // write.
      if (!a.qe_bits.empty())
        w.Write(a.qe_bits);
      else
        Wrsr(w, "0000000000000010");
      svf.push_back(RuntestLine(FreqTck(a.freq, 1500000)));
    } else {
      Comment(a.comments, svf, "//Loading device with 'spi write status to enable QE' instruction.");
      w.Send(spiport::kWriteEnable);
      Wrsr(w, "0000000000000010");
    }
    svf.push_back(RuntestLine(FreqTck(a.freq, 50000)));
  }
  if (plan.four_byte) w.Send(spiport::kEnter4Byte);
  Comment(a.comments, svf, "//Loading device with 'spi 4k sector erase' instruction.");
  Comment(a.comments, svf, "//max 4KB erase cycles  < 50K cycles");

  // The address width must match the mode chosen by the four-byte command just above, or the flash
  // would take address bits for data.
  const int aw = plan.four_byte ? 32 : 24;
  const bool block = plan.nw_kv || a.use_64k_erase;
  // Sizes in bits: 0x80000 is 64 KB and 0x8000 is 4 KB. They must stay eight times the byte steps
  // 0x10000 and 0x1000 used for the erase addresses below.
  const size_t unit_bits = block ? 0x80000 : 0x8000;
  const size_t page = PageBytes(a.len_mode);
  for (const Pass& p : Passes(c, plan_ptr)) {
    const size_t units = (p.image->size() + unit_bits - 1) / unit_bits;
    SpiRepeat(&gen, w, units,
              [block, address = p.address, aw, loop = a.enable_loop, freq = a.freq, terase,
               flash = a.flash](SpiScanWriter& w, size_t j) {
                w.Send(spiport::kWriteEnable);
                w.Send(block ? spiport::kBlockErase : spiport::kSectorErase,
                        SpiAddrBits(address + static_cast<uint32_t>(j * (block ? 0x10000 : 0x1000)), aw));
                GenSpiBusyWait(w, loop, freq, terase, flash);
              });
    if (a.erase_only) {
      GenSpiExitSvf(w, c, a.comments, !a.bg_mode, a.freq, SpiExitVariant::kSectorErase, plan.four_byte);
      return !w.failed();
    }
    Comment(a.comments, svf, "// Loading device with a `spi page program` instruction.");
    ProgramPages(&gen, w, a, p, page, aw, row.flash_pages_reversed, tpp);
    // Writes the same pages twice more with no erase between; the marker lines appear even when
    // comments are switched off.
    if (a.tool == "jtag_bench") {
      for (const char* marker : {"//double prog spi for debug", "//triple prog spi for debug"}) {
        svf.emplace_back(marker);
        Comment(a.comments, svf, "// Loading device with a `spi page program` instruction.");
        ProgramPages(&gen, w, a, p, page, aw, row.flash_pages_reversed, tpp);
      }
    }
    if (a.verify) {
      Comment(a.comments, svf, "// Loading device with a `spi page verify` instruction.");
      VerifyPages(&gen, w, p, page, aw, a.verify_partial);
    }
  }
  if (FlashFamilyOf(c).feature_in_flash && a.lines)
    GenProgFeatureSvf(c, GetFeatureCode(*a.lines, c), svf, a.verify, a.freq, a.skip);
  if (a.golden_lock && row.golden_lock && (start == row.golden_lock_at || start == row.golden_lock_at_alt)) {
    Comment(a.comments, svf, "// Setting golden image lock protect and QE on.");
    w.Send(spiport::kWriteEnable);
    Wrsr(w, lock_word.c_str());
    svf.push_back(RuntestLine(FreqTck(a.freq, 50000)));
  }
  GenSpiExitSvf(w, c, a.comments, a.refresh, a.freq, SpiExitVariant::kProgram, plan.four_byte);
  return !w.failed();
}

// Uses the same plan and passes as programming, but sends no erase or write commands and enters
// with the verify waits. The plan leaves out the nw_series jump prefix, so for those devices the
// compare begins at the image itself.
bool VerifySpiDaisyChain(cfg::SvfFileGen& gen, const SpiProgramArgs& a, SvfLineList& svf) {
  const ChipType& c = *a.chip;
  auto plan_ptr = std::make_shared<SpiImagePlan>();
  SpiImagePlan& plan = *plan_ptr;
  if (!PlanSpiImage(c, *a.image, a.start_addr, a.flash_mbit, "VerifySpiDaisyChain", "Verify flash content overflow",
                    false, plan))
    return false;
  SpiScanWriter w(svf, IsSpiBridgeFamily(c), a.skip);
  GenSpiEnterSvf(svf, c, a.comments, a.bg_mode, a.freq, a.prog_spi_tck, true);
  if (plan.four_byte) w.Send(spiport::kEnter4Byte);
  const int aw = plan.four_byte ? 32 : 24;
  const size_t page = PageBytes(a.len_mode);
  for (const Pass& p : Passes(c, plan_ptr)) {
    Comment(a.comments, svf, "// Loading device with a `spi page program` instruction.");
    Comment(a.comments, svf, "// Loading device with a `spi page verify` instruction.");
    VerifyPages(&gen, w, p, page, aw, a.verify_partial);
  }
  if (FlashFamilyOf(c).feature_in_flash && a.lines) GenSpiReadSvf(c, GetFeatureCode(*a.lines, c), svf, a.skip);
  GenSpiExitSvf(w, c, a.comments, !a.bg_mode, a.freq, SpiExitVariant::kVerify, plan.four_byte);
  return !w.failed();
}
