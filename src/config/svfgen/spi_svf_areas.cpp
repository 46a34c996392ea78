/*
 * Builds the SVF lines for three flash jobs, namely erasing an area, programming or verifying user
 * data, and writing a bitstream together with a RISC-V program, and turns an Intel HEX file into
 * plain bytes. Each job checks its arguments before it appends a line, then enters SPI mode with
 * SIR instructions and sends flash commands through one SpiScanWriter on the same line list.
 * Sector and page loops go through SpiRepeat, which may run them after the job has returned, so
 * their bodies hold values and pointers to long-lived images, not references to locals. A bypass
 * and an optional refresh close the scan sequence, and the writer's failed flag decides the
 * result.
 */
#include "config/svfgen/spi_svf_areas.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "bits/int_hex.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/flash_parameter.h"
#include "config/flash/flash_queries.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/intel_hex.h"
#include "config/svfgen/spi_svf.h"
#include "config/svfgen/svf_file_gen.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Comment(bool on, SvfLineList& svf, const char* text) {
  if (on) svf.emplace_back(text);
}

void Err8000(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Without a flash parameter table the record keeps FlashInfo's own defaults, and no message is
// given here.
FlashInfo FlashRecord(const std::string& name) {
  FlashInfo info;
  if (cfg::FlashParameter* p = GetFlashParameter()) info = p->GetFlashInfo(name);
  return info;
}

// Two status bytes, 0x00 then 0x02; the single set bit is the quad enable. It is sent as the
// operand of kWriteStatus, after a write enable.
const char kQeStatus[] = "0000000000000010";

// The page reads of an erased or programmed run: `pages` pages from `start`
// expecting `image` (past its end: '1').
void ReadPages(cfg::SvfFileGen* gen, SpiScanWriter& w, uint32_t start, size_t pages, int width,
               const BitConcat* image) {
  // A page is 256 bytes or 2048 bits, so page 3 of a run from 0x1000 reads address 0x1300 and
  // expects the image from bit 6144. Only the image pointer is captured: the image must live until
  // the deferred reads have run.
  SpiRepeat(gen, w, pages, [start, width, image](SpiScanWriter& w, size_t i) {
    w.ReadPage(SpiAddrBits(start + static_cast<uint32_t>(256 * i), width), *image, i * 2048, 2048);
  });
}

// The empty image every page read of an erased area expects ('1' past its
// end); it outlives every deferred read.
const BitConcat* Erased() {
  static const BitConcat erased;
  return &erased;
}

// The closing bypass run of the area erase and the user data: refresh,
// bypass (the die's bypass instruction first), three more pairs, the last
// bypass and its wait.
void RefreshBypassRun(SvfLineList& svf, const ChipType& c, bool comments, double freq, double last_factor) {
  const FamilyRow& row = FamilyRowOf(c);
  Comment(comments, svf, "//Loading device with 'refresh' instruction.");
  svf.push_back(SirLine("01"));
  // RUNTEST counts clocks. FreqTck turns microseconds at the given frequency into clocks, while
  // the bare 20 is a clock count already and does not change with the frequency.
  svf.push_back(RuntestLine(row.spi_exit_refresh_wait ? FreqTck(freq, 100) : 20));
  Comment(comments, svf, "//Loading device with 'bypass' instruction.");
  svf.push_back(SirLine(row.spi_bypass_ir));
  svf.push_back(RuntestLine(20));
  for (int i = 0; i < 3; ++i) {
    svf.push_back(SirLine("FF"));
    svf.push_back(RuntestLine(20));
  }
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(FreqTck(freq, last_factor)));
}

// The all-zero MASK makes every TDO bit a don't-care, so the status is shifted out but can never
// fail the run.
void StatusRead(SvfLineList& svf, bool comments) {
  Comment(comments, svf, "//Loading device with 'read_status' instruction. ");
  svf.push_back(SirLine("20"));
  svf.emplace_back("SDR 32 TDI (00000000) TDO (00000000) MASK (00000000) ;");
}

}  // namespace

// ---- area erase ----

bool GenScanChainFlashAreaEraseSvf(const SpiAreaEraseArgs& a, SvfLineList& svf) {
  ChipType c;
  // The part comes from the bitstream's header, not from a chip argument; this call fills `c`, and
  // every family row used below is looked up from it.
  if (!IsTrMzKvFamilyFile(a.bit_file, &c)) {
    Err8000("GenScanChainFlashAreaEraseSvf: -erase_area needs a bitstream whose header names a TR6, TR7, TR8, "
            "TR9, MZ5 or KV4030 part; " + (a.bit_file.empty() ? std::string("none was given") : a.bit_file +
            " names none") + ".");
    return false;
  }
  const bool all = IsEqualNoCase(a.area, "all"), primary = IsEqualNoCase(a.area, "primary"),
             golden = IsEqualNoCase(a.area, "golden"), factory = IsEqualNoCase(a.area, "reset_factory");
  if (!all && !primary && !golden && !factory) {
    // Nothing would be erased: no file is written for it.
    Err8000("Erase type is one of <all/primary/golden>, please using correct option.");
    return false;
  }
  const FamilyRow& row = FamilyRowOf(c);
  const FlashInfo info = FlashRecord(a.flash);
  // Flash-based families take the 4 KB sector time and the others the 64 KB time. The value only
  // matters without the busy loop, which has its own fixed polling below.
  const int64_t tse = SpiTimeMicros(row.flash_based ? info.t_se4k : info.t_se64k);
  const int64_t tpp = SpiTimeMicros(info.t_pp);
  const int64_t tce = SpiTimeMicros(info.t_ce);
  // Only these two areas use the chip erase, whose wait is derived from Tce. A zero would leave no
  // wait at all after the erase, so the job stops before any line is written.
  if ((all || factory) && tce <= 0) {
    Err8000("GenScanChainFlashAreaEraseSvf: flash " + a.flash + " gives no chip erase time (Tce).");
    return false;
  }
  const double f = a.freq;
  const bool bridge = row.spi_bridge;
  SpiScanWriter w(svf, bridge, a.skip);
  // Background mode leaves out the refresh instruction here and also the closing refresh run at
  // the end.
  if (!a.bg_mode) {
    Comment(a.comments, svf, "//Loading device with 'refresh' instruction.");
    svf.push_back(SirLine("01"));
    if (row.spi_enter_refresh_wait) svf.push_back(RuntestLine(FreqTck(f, 100)));
  }
  Comment(a.comments, svf, "//Loading device with 'bypass' & 'spi_program' instruction.");
  svf.push_back(SirLine(row.spi_bypass_ir));
  svf.push_back(SirLine("39"));
  svf.push_back(RuntestLine(FreqTck(f, 50000)));
  std::printf("Flash is: %s\n", a.flash.c_str());
  std::fflush(stdout);
  // The primary area leaves the status register alone. For the others the write enable must come
  // first, since the flash ignores a status write without it.
  if (!primary) {
    w.Send(spiport::kWriteEnable);
    w.Send(spiport::kWriteStatus, kQeStatus);
    svf.push_back(RuntestLine(FreqTck(f, 50000)));
  }
  const FlashFamilyRow& family = FlashFamilyOf(c);
  // The golden area starts at the boundary. A jump sector is a 4 KB sector number, so 0x60 would
  // give 0x60000. Megabits shifted by 17 give bytes: 8 becomes 0x100000, the same end that a
  // family without a size gets.
  const uint32_t boundary = row.flash_group ? family.jump_sector << 12 : 0x60000;
  const uint32_t end = family.flash_mbit ? static_cast<uint32_t>(family.flash_mbit) << 17 : 0x100000;
  auto chip_erase = [&] {
    w.Send(spiport::kWriteEnable);
    w.Send(spiport::kChipErase);
    if (a.enable_loop) {
      // The busy loop puts its status reads straight into the line list, past the writer. In the
      // direct form the writer therefore has to be asked whether that command survives the skipped
      // bits, or a failure would go unnoticed.
      if (!bridge) w.CheckSkip(spiport::CommandBits(spiport::kReadStatus));
      // The chip erase time is split into polls of 10 ms, rounded down: 25 s is 25000000 us and
      // gives 2500 polls.
      GenSpiBusyLoopSvf(svf, bridge, f, a.skip, static_cast<int>(tce / 10000), 10000, a.flash);
    } else {
      svf.push_back(RuntestLine(FreqTck(f, static_cast<double>(tce))));
    }
  };
  auto verify_comment = [&] { Comment(a.comments, svf, "// Loading device with a `spi page verify` instruction."); };
  if (all) {
    chip_erase();
    // One megabit is 131072 bytes or 512 pages, so an 8 Mbit family reads back 4096 pages.
    if (a.verify) {
      verify_comment();
      // The family's whole flash.
      ReadPages(a.gen, w, 0, static_cast<size_t>(family.flash_mbit) * 512, 24, Erased());
    }
  } else if (primary || golden) {
    // Primary covers 0 up to the boundary, golden the boundary up to the end. With 0x60000 and
    // 0x100000 that is 96 and 160 sectors of 4 KB, or 1536 and 2560 pages to verify.
    const uint32_t s = primary ? 0 : boundary;
    const uint32_t bytes = primary ? boundary : end - boundary;
    // These runs may happen after this function has returned, so everything is captured by value.
    // Lines must go through the `w` parameter: a deferred run has its own place in the file, which
    // `svf` is not.
    SpiRepeat(a.gen, w, bytes / 4096,
              [s, bridge, f, skip = a.skip, loop = a.enable_loop, flash = a.flash, tse](SpiScanWriter& w,
                                                                                         size_t j) {
                w.Send(spiport::kWriteEnable);
                w.Send(spiport::kSectorErase, SpiAddrBits(s + 4096 * static_cast<uint32_t>(j), 24));
                if (loop) {
                  if (!bridge) w.CheckSkip(spiport::CommandBits(spiport::kReadStatus));
                  // 100 polls of 10 ms allow up to 1 s per sector, whatever the flash record says.
                  GenSpiBusyLoopSvf(w.lines(), bridge, f, skip, 100, 10000, flash);
                } else {
                  w.lines().push_back(RuntestLine(FreqTck(f, static_cast<double>(tse))));
                }
              });
    if (a.verify) {
      verify_comment();
      ReadPages(a.gen, w, s, bytes / 256, 24, Erased());
    }
  } else {
    chip_erase();
    // The blank check has to come before the feature row is programmed, because a page written
    // first could lie in the range and no longer read as all ones.
    if (a.verify) {
      verify_comment();
      ReadPages(a.gen, w, 0, row.factory_verify_pages, 24, Erased());
    }
    // The factory feature row comes from a private register model, so the
    // shared family model keeps its fields.
    std::unique_ptr<cfg::ConfigReg> reg = CreateConfigReg(c);
    // This text hides the family row of the same name until the end of the branch, which is why
    // FamilyRowOf is called again below. Without a register model it stays empty and the page
    // becomes all ones.
    std::string row;
    if (reg) {
      reg->SetFieldValue(cfg::REG_FEATURE_ROW, "hswapen", FamilyRowOf(c).factory_hswapen, true);
      reg->SetFieldValue(cfg::REG_FEATURE_ROW, "boot_mode", "110110", true);
      reg->GetRegValue(cfg::REG_FEATURE_ROW, row);
    }
    // The row is cut or filled to exactly one page. The filler is '1' because programming a one
    // leaves an erased flash bit as it is; a 256-bit row would get 1792 of them.
    if (row.size() > 2048) row.resize(2048);
    row.resize(2048, '1');
    // The row's own address counts only for families that keep it in flash; the others get the
    // page at address 0.
    const uint32_t feature = family.feature_in_flash ? family.feature_row : 0;
    w.Send(spiport::kWriteEnable);
    w.Send(spiport::kPageProgram, SpiAddrBits(feature, 24) + row);
    svf.push_back(RuntestLine(FreqTck(f, static_cast<double>(tpp))));
    if (a.verify) {
      verify_comment();
      // This local page may be passed by pointer only because a single repeat runs at once, before
      // the page goes out of scope.
      BitConcat page;
      page.AddText(row);
      ReadPages(nullptr, w, feature, 1, 24, &page);
    }
  }
  Comment(a.comments, svf, "//Loading device with 'bypass' instruction. ");
  svf.push_back(SirLine("FF"));
  if (!a.bg_mode) RefreshBypassRun(svf, c, a.comments, f, 200000);
  StatusRead(svf, a.comments);
  // Lines have already been added to `svf` when this returns false. The writer has reported the
  // reason itself, so no second message is needed.
  if (w.failed()) return false;
  ReportMessage(MSG_PRG, 1002, "GenScanChainFlashAreaEraseSvf", a.svf_file.c_str());
  return true;
}

// ---- user data ----

bool ProgramUserDataSVF(const SpiUserDataArgs& a, SvfLineList& svf) {
  const ChipType& c = *a.chip;
  const char* tag = "ProgramUserDataSVF";
  uint32_t s = 0;
  if (!ParseSpiStartAddr(a.start_addr, tag, s, "-usrdata_addr")) return false;
  const bool large = IsSpiNwKvClass(c);
  // Outside the NW2/KV class addresses are always sent as 24 bits, so 0xFFFFFF is the last start
  // that can be expressed.
  if (!large && s > 0xFFFFFFu) {
    ReportMessage(MSG_PRG, 9011, tag, static_cast<int>(s), 24);
    return false;
  }
  const BitConcat& data = *a.data;
  // Megabits become bytes, 8 giving 1048576, and a negative size counts as zero. The sum is made
  // in 64 bits so that a high start address cannot wrap; 2048 bits at 0xFFF00 just fit.
  if (data.size() / 8 + static_cast<uint64_t>(s) >
      static_cast<uint64_t>(a.flash_mbit < 0 ? 0 : a.flash_mbit) * (1u << 20) / 8) {
    Err8000("Selected SPI flash space can`t contain all bit content");
    return false;
  }
  const FamilyRow& row = FamilyRowOf(c);
  const bool bridge = row.spi_bridge;
  // 128 Mbit is 16 MiB, all that 24 address bits can reach. Larger flashes need 32-bit addresses,
  // valid only between the enter and exit 4-byte commands, so width and mode must change together.
  const bool a4 = large && a.flash_mbit > 128;
  const int width = a4 ? 32 : 24;
  const FlashInfo info = FlashRecord(a.flash);
  const int64_t tse = SpiTimeMicros(row.flash_based ? info.t_se4k : info.t_se64k);
  const int64_t tpp = SpiTimeMicros(info.t_pp);
  const double f = a.freq;
  SpiScanWriter w(svf, bridge, a.skip);
  if (!a.bg_mode) {
    Comment(a.comments, svf, "//Loading device with 'refresh' instruction.");
    svf.push_back(SirLine("01"));
    if (row.spi_enter_refresh_wait) svf.push_back(RuntestLine(FreqTck(f, 100)));
  }
  Comment(a.comments, svf, "//Loading device with 'bypass' & 'spi_program' instruction.");
  svf.push_back(SirLine(row.spi_bypass_ir));
  svf.push_back(SirLine("39"));
  for (int i = 0; i < row.spi_enter_runs; ++i) svf.push_back(RuntestLine(FreqTck(f, row.spi_data_wait)));
  // Bit 0 of flow asks for programming and bit 1 for verifying, so 3 does both. With 2 alone
  // nothing is erased or written, and the quad enable is left out too.
  const bool program = (a.flow & 1) != 0;
  if (program && row.spi_quad_enable) {
    Comment(a.comments, svf, "//Loading device with 'spi write status to enable QE' instruction.");
    w.Send(spiport::kWriteEnable);
    // The caller's bits already begin with their command, so they go through Write; Send would put
    // a second command in front.
    if (large && !a.qe_bits.empty())
      w.Write(a.qe_bits);
    else
      w.Send(spiport::kWriteStatus, kQeStatus);
    svf.push_back(RuntestLine(FreqTck(f, 50000)));
  }
  if (a4) w.Send(spiport::kEnter4Byte);
  const bool short_pages = a.len_mode == "short";
  const size_t page_bits = short_pages ? 256 : 2048;
  // The length is rounded up to whole pages: 3000 bits become 4096, or 3072 with short pages.
  // WriteData supplies '1' for positions past the data.
  size_t padded = (data.size() + page_bits - 1) / page_bits * page_bits;
  const BitConcat* data_ptr = a.data;
  // `padded` is read by reference at each call, so the rounding done later for the extra rounds
  // takes effect there. The body inside copies its values and keeps only a pointer to the caller's
  // data.
  auto pages = [&](size_t bits) {
    SpiRepeat(a.gen, w, padded / bits,
              [data_ptr, s, bits, width, loop = a.enable_loop, f, tpp, flash = a.flash](SpiScanWriter& w,
                                                                                         size_t j) {
                w.Send(spiport::kWriteEnable);
                w.WriteData(spiport::kPageProgram, SpiAddrBits(s + static_cast<uint32_t>(j * bits / 8), width),
                            *data_ptr, j * bits, bits);
                GenSpiBusyWait(w, loop, f, tpp, flash);
              });
  };
  if (program) {
    Comment(a.comments, svf, "//Loading device with 'spi 4k sector erase' instruction.");
    Comment(a.comments, svf, "//max 4KB erase cycles  < 50K cycles");
    const uint32_t unit = large ? 0x10000 : 0x1000;
    // Whole units are erased, counted up from the start address: 600000 bits need 2 blocks of 64
    // KB or 19 sectors of 4 KB. Anything else stored in the last unit is lost as well.
    const size_t blocks = (data.size() + unit * 8 - 1) / (unit * 8);
    SpiRepeat(a.gen, w, blocks,
              [large, s, unit, width, loop = a.enable_loop, f, tse, flash = a.flash](SpiScanWriter& w, size_t i) {
                w.Send(spiport::kWriteEnable);
                w.Send(large ? spiport::kBlockErase : spiport::kSectorErase,
                        SpiAddrBits(s + unit * static_cast<uint32_t>(i), width));
                GenSpiBusyWait(w, loop, f, tse, flash);
              });
    Comment(a.comments, svf, "// Loading device with a `spi page program` instruction.");
    pages(page_bits);
    if (a.tool == "jtag_bench") {
      // The extra rounds always use full pages, so the length is rounded up again in case short
      // pages left it uneven. No erase comes between the rounds: programming the same bits again
      // leaves NOR flash cells unchanged.
      padded = (padded + 2047) / 2048 * 2048;
      for (const char* marker : {"//double prog spi for debug", "//triple prog spi for debug"}) {
        svf.emplace_back(marker);
        Comment(a.comments, svf, "// Loading device with a `spi page program` instruction.");
        pages(2048);
      }
    }
  }
  if (a.flow & 2) {
    Comment(a.comments, svf, "// Loading device with a `spi page verify` instruction.");
    const size_t p = padded / 2048;
    auto one = [data_ptr, s, width](SpiScanWriter& w, size_t j) {
      w.ReadPage(SpiAddrBits(s + static_cast<uint32_t>(256 * j), width), *data_ptr, j * 2048, 2048);
    };
    // Partial verify reads just the first and last page, and a single page is read twice. The test
    // for zero keeps p - 1 from wrapping.
    if (a.verify_partial && p > 0) {
      one(w, 0);
      one(w, p - 1);
    } else {
      SpiRepeat(a.gen, w, p, one);
    }
  }
  // The flash may leave 4-byte mode only after the last read back, since those reads still send
  // 32-bit addresses.
  if (a4) w.Send(spiport::kExit4Byte);
  Comment(a.comments, svf, "//Loading device with 'bypass' instruction. ");
  svf.push_back(SirLine("FF"));
  if (a.refresh) RefreshBypassRun(svf, c, a.comments, f, large ? 200000 : 10000);
  if (!large) StatusRead(svf, a.comments);
  return !w.failed();
}

// ---- RISC-V image ----

bool ProgramSpiRISCVDaisyChain(const SpiRiscvArgs& a, SvfLineList& svf) {
  const char* tag = "ProgramSpiRISCVDaisyChain";
  uint32_t s = 0;
  if (!ParseSpiStartAddr(a.start_addr, tag, s)) return false;
  const ChipType& c = *a.chip;
  if (s > 0xFFFFFFu) {
    ReportMessage(MSG_PRG, 9011, tag, static_cast<int>(s), 24);
    return false;
  }
  const uint64_t capacity = static_cast<uint64_t>(a.flash_mbit < 0 ? 0 : a.flash_mbit) * (1u << 20) / 8;
  // The bitstream is placed at 0 and the program at the start address, each measured alone against
  // the capacity with a partial byte counted as a whole one.
  if ((a.bitstream->size() + 7) / 8 > capacity || (a.program->size() + 7) / 8 + uint64_t{s} > capacity) {
    Err8000("Selected SPI flash space can`t contain all bit content");
    return false;
  }
  const FamilyRow& row = FamilyRowOf(c);
  const bool bridge = row.spi_bridge;
  const double f = a.freq;
  SpiScanWriter w(svf, bridge, a.skip);
  // The device's own instructions; svfgen's HIR and TIR bypass the others.
  if (!a.bg_mode) {
    Comment(a.comments, svf, "//Loading device with 'refresh' instruction.");
    svf.push_back(SirLine("01"));
    if (row.riscv_enter_refresh_wait) svf.push_back(RuntestLine(FreqTck(f, 100)));
  }
  Comment(a.comments, svf, "//Loading device with 'bypass' & 'spi_program' instruction.");
  svf.push_back(SirLine("FF"));
  svf.push_back(SirLine("39"));
  // Four waits of 50 ms give 200 ms in all before the first flash command.
  for (int i = 0; i < 4; ++i) svf.push_back(RuntestLine(FreqTck(f, 50000)));
  Comment(a.comments, svf, "//Loading device with 'spi write status to enable QE' instruction.");
  w.Send(spiport::kWriteEnable);
  w.Send(spiport::kWriteStatus, kQeStatus);
  svf.push_back(RuntestLine(FreqTck(f, 50000)));
  Comment(a.comments, svf, "//Loading device with 'spi 4k sector erase' instruction.");
  Comment(a.comments, svf, "//max 4KB erase cycles  < 50K cycles");
  const std::pair<const BitConcat*, uint32_t> images[] = {{a.bitstream, 0}, {a.program, s}};
  // Each image is erased, programmed and optionally read back before the next begins. The
  // program's erases thus run after the bitstream is written, so the start address must lie beyond
  // the last 64 KB block the bitstream uses.
  for (const auto& [image, start] : images) {
    const size_t bits = image->size();
    // 0x80000 bits are one 64 KB block, so 1000000 bits take 2 erases, each followed by a fixed
    // 800 ms wait even when the busy loop is enabled. The init-capture is needed because C++17
    // cannot capture a structured binding by name.
    SpiRepeat(a.gen, w, (bits + 0x80000 - 1) / 0x80000, [start = start, f](SpiScanWriter& w, size_t i) {
      w.Send(spiport::kWriteEnable);
      w.Send(spiport::kBlockErase, SpiAddrBits(start + 0x10000 * static_cast<uint32_t>(i), 24));
      w.lines().push_back(RuntestLine(FreqTck(f, 800000)));
    });
    Comment(a.comments, svf, "// Loading device with a `spi page program` instruction.");
    const size_t pages = (bits + 2047) / 2048;
    SpiRepeat(a.gen, w, pages,
              [image = image, start = start, f, bridge, skip = a.skip, loop = a.enable_loop,
               flash = a.flash](SpiScanWriter& w, size_t j) {
                w.Send(spiport::kWriteEnable);
                w.WriteData(spiport::kPageProgram, SpiAddrBits(start + 256 * static_cast<uint32_t>(j), 24), *image,
                            j * 2048, 2048);
                if (loop) {
                  if (!bridge) w.CheckSkip(spiport::CommandBits(spiport::kReadStatus));
                  // 100 polls of 500 us allow 50 ms per page; without the loop there is a single
                  // wait of 5 ms.
                  GenSpiBusyLoopSvf(w.lines(), bridge, f, skip, 100, 500, flash);
                } else {
                  w.lines().push_back(RuntestLine(FreqTck(f, 5000)));
                }
              });
    if (a.verify) {
      Comment(a.comments, svf, "// Loading device with a `spi page verify` instruction.");
      ReadPages(a.gen, w, start, pages, 24, image);
    }
  }
  Comment(a.comments, svf, "//Loading device with 'bypass' instruction. ");
  svf.push_back(SirLine("FF"));
  if (a.refresh) {
    Comment(a.comments, svf, "//Loading device with 'refresh' instruction.");
    svf.push_back(SirLine("01"));
    svf.push_back(RuntestLine(row.riscv_exit_refresh_wait ? FreqTck(f, 100) : 20));
    Comment(a.comments, svf, "//Loading device with 'bypass' instruction.");
  }
  // These four pairs are sent with or without a refresh; only a refresh adds a fifth bypass with a
  // 10 ms wait.
  for (int i = 0; i < 4; ++i) {
    svf.push_back(SirLine("FF"));
    svf.push_back(RuntestLine(20));
  }
  if (a.refresh) {
    svf.push_back(SirLine("FF"));
    svf.push_back(RuntestLine(FreqTck(f, 10000)));
  }
  StatusRead(svf, a.comments);
  return !w.failed();
}

// ---- Intel HEX program image ----

bool ReadIntelHexBitContent(const std::string& file, std::vector<uint8_t>& bytes, std::string& start_addr) {
  // A wrong extension, or a first non-blank line that does not start with a colon, returns false
  // without a message, while the failures after that are reported. The outputs stay untouched on
  // every false return.
  if (!EndsWithNoCase(file, ".hex")) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    const std::string t = TrimText(line);
    if (t.empty()) continue;
    if (t[0] != ':') return false;
    found = true;
    break;
  }
  if (!found) return false;
  // The probe may have run into the end of the file, so the stream state is cleared before
  // rewinding for the full pass.
  in.clear();
  in.seekg(0);
  std::vector<uint8_t> out;
  // `base` is the upper address from the latest address record, `first` the address of the first
  // data record, and `running` the address just after the data so far. A byte's index in `out` is
  // its address minus `first`.
  uint32_t base = 0, first = 0, running = 0;
  bool have = false, ended = false;
  while (!ended && std::getline(in, line)) {
    const std::string t = TrimText(line);
    uint8_t type = 0;
    std::vector<uint8_t> data;
    uint16_t offset = 0;
    try {
      IntelHexRecord rec(t);
      type = rec.GetRecordType();
      data = rec.GetData();
      offset = rec.GetAddress();
    } catch (const std::exception& e) {
      ReportMessage(MSG_PRG, 8000, e.what());
      return false;
    }
    if (type == 0) {
      const uint32_t at = base + offset;
      if (!have) {
        have = true;
        first = running = at;
      }
      // Data must come in ascending order without overlap. This test also ensures that neither
      // subtraction below goes under zero.
      if (at < running) {
        Err8000("ReadIntelHexBitContent: a record at 0x" + IntToHexStr(at, 8) + " lies below the data before it.");
        return false;
      }
      // The span is tested before the gap is filled, so a stray far address cannot make the buffer
      // grow by gigabytes.
      if (at - first > 0x1000000u) {
        Err8000("ReadIntelHexBitContent: the records of " + file + " span more than 16 MiB.");
        return false;
      }
      // Gaps are filled with 0xFF, the erased state of flash: 16 bytes at 0x100 followed by a
      // record at 0x120 get 16 filler bytes between them.
      out.insert(out.end(), at - running, 0xFF);
      out.insert(out.end(), data.begin(), data.end());
      running = at + static_cast<uint32_t>(data.size());
    } else if (type == 1) {
      // Reading stops here, so anything after the end record is ignored.
      ended = true;
    } else if (type == 2 || type == 4) {
      if (data.size() != 2) {
        Err8000("ReadIntelHexBitContent: an address record of " + file + " does not hold two bytes.");
        return false;
      }
      // Type 2 gives a segment and type 4 the upper 16 bits of the address: the bytes 08 00 mean
      // 0x8000 in the first case and 0x08000000 in the second.
      base = ((uint32_t{data[0]} << 8) | data[1]) * (type == 2 ? 16u : 65536u);
    } else if (type > 5) {
      // Types 3 and 5, the start address records, do not reach this branch and are passed over
      // without effect.
      Err8000("Unknown Record Type Found.");
      return false;
    }
  }
  // A file cut off before its end record is rejected, even if every record read so far was well
  // formed.
  if (!ended) {
    Err8000("ReadIntelHexBitContent: " + file + " has no end record.");
    return false;
  }
  if (!have) {
    Err8000("ReadIntelHexBitContent: " + file + " holds no data.");
    return false;
  }
  bytes = std::move(out);
  start_addr = IntToHexStr(first, 8);
  return true;
}
