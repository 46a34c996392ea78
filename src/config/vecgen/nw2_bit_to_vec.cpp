/*
 * Turns one command's options into test vectors or a flash operation. Nw2BitToVec reads the
 * options, stores some of them in the shared Nw2Run and PcmState objects, and then takes one of
 * three roads by mode: parallel (pcmx), serial (scm) or the JTAG chain. The first two write their
 * rows straight into the vector file when one is named. Most chain modes leave their result in the
 * engine, and EngineFileStep writes it out at the end. Programming, erasing and dual boot go
 * through the functions given to SetNw2FlashOps, which must be set beforehand or the mode is
 * refused.
 */
#include "config/vecgen/nw2_bit_to_vec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <cstdio>
#include <sstream>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "config/flash/dualboot.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/packet/generation_parsers.h"
#include "config/svf/chain_info.h"
#include "config/svf/play_settings.h"
#include "config/svf/progress.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "config/spiport/spi_flash_port.h"
#include "config/vecgen/nw2_engine_seq.h"
#include "config/vecgen/nw2_pcm_gen.h"
#include "config/vecgen/pcm_vec.h"
#include "config/vecgen/vecgen.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

Nw2FlashOps flash_ops;

using Opt = OptionWords;

void Err(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Returns the Tcl error code, and with progress_zero first puts the shared progress value back to
// 0, so a failed flash mode does not leave a half-way figure standing.
int Fail(bool progress_zero = false) {
  if (progress_zero) setProgressValue(SharedProgress(), 0);
  return TCL_ERROR;
}

// ---- files ----

// Parallel rows straight into the vector file: the whole file (or, with
// -slt, the data columns of the clock-'1' rows) without holding the rows.
class FileRowSink final : public PcmRowSink {
 public:
  // Borrows the open file and does not close it; the file must outlive the sink. The 256 spare
  // characters let a small Put cross the flush limit without growing the buffer.
  FileRowSink(std::FILE* f, bool slt, size_t data_chars, size_t offset)
      : f_(f), slt_(slt), data_chars_(data_chars), offset_(offset) {
    out_.reserve(kFlush + 256);
  }
  void Put(const char* p, size_t n) override {
    if (!slt_) {
      out_.append(p, n);
    } else {
      // A call may end in the middle of a row, so line_ carries the unfinished part over to the
      // next call. A row counts only once its newline arrives.
      for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\n') {
          line_.push_back(p[i]);
          continue;
        }
        // With offset 4 and 8 data characters, the row "101011001010" gives "11001010", while a
        // row starting with '0' is dropped. The length test also keeps append from throwing on a
        // row that is shorter than the offset.
        if (!line_.empty() && line_[0] == '1' && offset_ < line_.size()) {
          out_.append(line_, offset_, data_chars_);
          out_.push_back('\n');
        }
        line_.clear();
      }
    }
    if (out_.size() >= kFlush) Flush();
  }
  // Must be called before the file is committed: there is no flushing destructor, so up to 1 MiB
  // of rows would otherwise be lost. The result covers all earlier writes too.
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static constexpr size_t kFlush = 1 << 20;
  void Flush() {
    // After one short write ok_ stays false and nothing more is written, but the buffer is still
    // emptied, so a long run does not pile up rows in memory.
    ok_ = ok_ && std::fwrite(out_.data(), 1, out_.size(), f_) == out_.size();
    out_.clear();
  }
  std::FILE* f_;
  bool slt_;
  size_t data_chars_, offset_;
  std::string out_, line_;
  bool ok_ = true;
};

// The serial file lines of one byte: "0b", "1b" per bit, most significant first.
const std::array<std::array<char, 48>, 256> kSerialByteRows = [] {
  // Eight bits of six characters make the 48 of an entry. For 0x80 the first six are the lines
  // "01" and "11", and the other seven groups are "00" and "10".
  std::array<std::array<char, 48>, 256> t{};
  for (int v = 0; v < 256; ++v) {
    for (int k = 0; k < 8; ++k) {
      const char bit = (v >> (7 - k)) & 1 ? '1' : '0';
      const char six[6] = {'0', bit, '\n', '1', bit, '\n'};
      std::copy_n(six, 6, t[static_cast<size_t>(v)].begin() + 6 * k);
    }
  }
  return t;
}();

// Rows go to the sink for the life of this object.
struct SinkScope {
  // The destructor sets the sink to null instead of restoring an earlier one, so these scopes must
  // not be nested. It also runs when the generator fails or throws, which keeps PcmState from
  // pointing at a dead sink.
  explicit SinkScope(PcmRowSink* sink) { PcmState().sink = sink; }
  ~SinkScope() { PcmState().sink = nullptr; }
};

// Without a vector file the result simply stays in the engine and the step succeeds. The ".vec"
// ending is demanded here only; the parallel and serial roads open the name as given.
int EngineFileStep(bool want_vec, const std::string& vec, bool rz) {
  if (!want_vec) return TCL_OK;
  if (!EndsWithNoCase(vec, ".vec")) {
    ReportMessage(MSG_PRG, 8003, "nw2 BitToVec", "vec", vec.c_str());
    return TCL_ERROR;
  }
  // The writer reports a file it cannot write; that is a failure here too.
  return cfg::Svf2Vec::Instance()->WriteVecFile(vec, rz) ? TCL_OK : TCL_ERROR;
}

bool IsOne(const std::string& mode, const char* word) { return IsEqualNoCase(mode, word); }

std::string Upper8(uint32_t v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

}  // namespace

void SetNw2FlashOps(const Nw2FlashOps& ops) { flash_ops = ops; }

// "0x10000" gives 65536 and "4096" is read as decimal. Reading stops at the first character that
// does not fit, so "1F" without the prefix gives 1. Text without a leading number gives 0, and a
// larger value keeps its low 32 bits.
uint32_t Nw2StartAddress(const std::string& text) {
  std::istringstream in(text);
  if (StartsWithNoCase(text, "0x")) in >> std::hex;
  unsigned long long v = 0;
  if (!(in >> v)) return 0;
  return static_cast<uint32_t>(v);
}

// The prefix is removed from each part before joining, since a second "0x" would end up among the
// digits: "0x31" and "0x02" become "3102".
std::string Nw2QeText(const std::string& cmd, const std::string& data) {
  auto strip = [](std::string t) { return StartsWithNoCase(t, "0x") ? t.substr(2) : t; };
  return spiport::TransactionHex(HexToBin(strip(cmd) + strip(data)));
}

int Nw2BitToVec(int objc, Tcl_Obj* const objv[], const std::string& device) {
  const Opt o{objc, objv};
  std::string mode = "jtag";
  o.Text("-m", mode);
  std::string file;
  // The first option found in this order wins, so -bit hides a -bin given with it.
  for (const char* n : {"-bit", "-bas", "-hex", "-bin"})
    if (o.Text(n, file)) break;

  // Every mode but the flash read, erase and reset and the SRAM save reads a bitstream.
  const bool needs_file = !IsOne(mode, "rdbk_spi") && !IsOne(mode, "erase_spi") && !IsOne(mode, "reset_flash") &&
                          !IsOne(mode, "save_sram");
  if (needs_file && file.empty()) {
    Err("Please specify a bit file as input!");
    return TCL_ERROR;
  }
  // The serial mode shifts the file's bits as they stand; every other mode
  // walks its configuration stream.
  if (needs_file && !StartsWithNoCase(mode, "scm") && !CheckStreamHasConfigData(file)) return TCL_ERROR;
  const ChipType chip(device);
  // Nw2Run is shared between commands. The frequency is set back to 1 MHz first, so a -freq from
  // an earlier command does not carry over.
  Nw2RunValues& run = Nw2Run();
  run.frequency_mhz = 1.0;
  if (o.Has("-freq")) GetOptionDouble(objc, objv, "-freq", run.frequency_mhz);
  const int flash_mbit = o.Int("-flashsize", 128);
  const int cable = o.Int("-cable", 0);
  run.chip_name = device;

  std::string vec;
  const bool want_vec = o.Text("-vec", vec);
  const bool no_id_check = o.Has("-no_id_check");
  std::string start_text;
  const bool start_given = o.Text("-start_addr", start_text);
  const uint32_t start = start_given ? Nw2StartAddress(start_text) : 0;

  int row = 0, sec = 0, column = 0, minor = 0;
  const bool has_row = o.IntGiven("-row", row), has_sec = o.IntGiven("-sec", sec),
             has_col = o.IntGiven("-column", column), has_minor = o.IntGiven("-minor", minor);
  // Comparing the other three with has_row is enough to enforce all or none. With none given, the
  // selection keeps its default.
  if (has_row != has_sec || has_row != has_col || has_row != has_minor) {
    Err("row, sec, column, minor all need setting value");
    return TCL_ERROR;
  }
  FrameSelection selection;
  if (has_row) selection = {cfg::FrameAddress(row, sec, column, minor, 0).ToWord(), true};

  std::string qe_text;
  std::string qe_cmd;
  // The text stays empty unless both the command and its data are given; either one alone has no
  // effect.
  if (o.Text("-spi_qe_cmd", qe_cmd)) {
    std::string qe_data;
    if (o.Text("-spi_qe_data", qe_data)) qe_text = Nw2QeText(qe_cmd, qe_data);
  }

  const bool verify = o.Has("-verify");
  const bool rz = o.Has("-rz");
  const bool slt = o.Has("-slt");
  PcmRowState& pcm = PcmState();
  if (rz) pcm.one_row = true;
  // The column switch belongs to this device: a later device of another
  // die gets its control columns back.
  const FamilyRow& family = FamilyRowOf(chip);
  pcm.no_control = family.pcm_no_control;
  const int set_delay = o.Int("-set_delay", family.pcm_set_delay);
  const int delay = o.Int("-delay", 0);
  const int frame_end_delay = o.Int("-set_frame_end_delay", -1);

  // Matched by prefix, unlike the chain modes, which need the whole word. Each path in this block
  // returns, so the chain options below are not read for these modes.
  if (StartsWithNoCase(mode, "pcmx")) {
    pcm.falling_read = o.Has("-fall");
    pcm.print_comments = o.Has("-print_pcm_comment");
    Nw2PcmArgs a;
    a.mode = mode;
    a.file = file;
    a.verify = verify;
    a.no_id_check = no_id_check;
    a.cont = o.Has("-cont");
    a.erase_done = o.Has("-erase_done");
    a.ecc = o.Has("-ecc");
    a.eram_verify = o.Has("-eram_verify");
    a.bg_program = o.Has("-bg_program");
    a.crc_off = o.Has("-crc_off");
    a.set_delay = set_delay;
    a.delay = delay;
    a.frame_end_delay = frame_end_delay;
    a.selection = selection;
    a.chip_name = device;
    // The delays are checked only with -verify. The family's own set_delay goes through the same
    // test when the option is absent, and the frame end default of -1 passes.
    if (verify && (set_delay < 0 || delay < -9 || frame_end_delay < -1)) {
      // Negative counts would run the bus turnaround for billions of cycles.
      Err("Invalid read-back delay: -set_delay must be 0 or more, -delay -9 or more, -set_frame_end_delay -1 or more");
      return TCL_ERROR;
    }
    auto generate = [&] {
      // The generator of the die's bitstream parser.
      if (family.nw_series && family.bit_parser == BitParser::kNw2a400) return GenPcmVecNw2A400(a, chip);
      if (family.nw_series && family.bit_parser == BitParser::kNw3) return GenPcmVecNw3(a, chip);
      // Takes every remaining family, including those outside the NW series whatever their parser
      // is.
      return GenPcmVecNw2(a, chip);
    };
    if (!want_vec) return generate() ? TCL_OK : TCL_ERROR;
    // With a vector file the rows are written as they are made; a failed
    // run leaves no file.
    OutputFile out;
    if (!out.Open(vec)) {
      ReportMessage(MSG_PRG, 8002, vec.c_str());
      return TCL_ERROR;
    }
    // With -slt the sink cuts out 8 columns per bus byte. They start after the clock column alone,
    // or after the clock and three control columns where the die has them.
    FileRowSink sink(out.Stream(), slt, 8 * PcmBusBytes(mode), family.pcm_no_control ? 1 : 4);
    {
      // The inner block ends the scope before Finish, so no row can reach the sink after its last
      // flush. The sink itself is declared outside and outlives the scope.
      SinkScope scope(&sink);
      if (!generate()) return TCL_ERROR;
    }
    if (!sink.Finish() || !out.Commit()) {
      ReportMessage(MSG_PRG, 8002, vec.c_str());
      return TCL_ERROR;
    }
    return TCL_OK;
  }

  // ---- chain road ----
  int total = o.Int("-total_dev", 1);
  int current = o.Int("-cur_dev", 1);
  // Only negative numbers are replaced; a 0 goes on to CheckChainPlace as it is.
  if (total < 0) total = 1;
  if (current < 0) current = 1;
  // The bypass list of this road is read only for some devices (below).
  if (!CheckChainPlace("bit_to_vec:", total, current, nullptr)) return TCL_ERROR;
  std::vector<std::string> bypass_list;
  std::string bypass_option;
  const bool bypass_given = o.Text("-bypass", bypass_option);
  if (bypass_given) {
    std::string part;
    // "6_4" gives "6" and "4". Empty parts are kept so that positions still count: "6__4" has
    // three entries, and an empty option gives one empty entry.
    for (char c : bypass_option) {
      if (c == '_') {
        bypass_list.push_back(part);
        part.clear();
      } else {
        part.push_back(c);
      }
    }
    bypass_list.push_back(part);
  }
  const bool xread = o.Has("-xread");
  // The chain comes from the options alone, never from what the last chain
  // scan of the session saw: the same command writes the same vectors.
  const std::string bypass_text =
      GeneratorChain(chip, bypass_given, total, current, bypass_list, &run.mcu_on_chain);
  ChainInfo chain(total, current, bypass_text);

  if (StartsWithNoCase(mode, "scm")) {
    BIT2VEC::StartSerialVec();
    cfg::NW2ParseBit parser(file);
    if (!parser.IsOpen()) {
      ReportMessage(MSG_PRG, 8002, file.c_str());
      return TCL_ERROR;
    }
    // Two rows per bit, "0" + bit and "1" + bit: into the vector stream, or
    // with a vector file straight into it, one row per line.
    OutputFile out;
    if (want_vec && !out.Open(vec)) {
      ReportMessage(MSG_PRG, 8002, vec.c_str());
      return TCL_ERROR;
    }
    std::string rows;
    bool written = true;
    // Empties the batch into the file or the vector stream. A failed write is only remembered here
    // and reported after the loop, since the lambda returns nothing.
    auto flush = [&] {
      if (want_vec)
        written = written && std::fwrite(rows.data(), 1, rows.size(), out.Stream()) == rows.size();
      else
        vectorStream().AppendRaw(rows);
      rows.clear();
    };
    // A '1' adds "0111" to the stream, without separators; for a file it adds the lines "01" and
    // "11". The offsets 0 and 3 step over the newlines held in row.
    auto add = [&](char bit) {
      const char row[6] = {'0', bit, '\n', '1', bit, '\n'};
      rows.append(row + 0, 2);
      if (want_vec) rows.push_back('\n');
      rows.append(row + 3, 2);
      if (want_vec) rows.push_back('\n');
      if (rows.size() >= (1u << 20)) flush();
    };
    const cfg::BitFileKind kind = parser.Kind();
    if (kind == cfg::kBitFileBit || kind == cfg::kBitFileBin) {
      // Only the .bit kind has header lines to pass over; a .bin file is shifted from its first
      // byte.
      if (kind == cfg::kBitFileBit) parser.SkipHeaderLines(nullptr);
      std::vector<char> chunk(1 << 16);
      for (;;) {
        const size_t n = parser.ReadChars(chunk.data(), chunk.size());
        for (size_t i = 0; i < n; ++i) {
          const unsigned b = static_cast<unsigned char>(chunk[i]);
          if (!want_vec) {
            for (int k = 7; k >= 0; --k) add((b >> k) & 1u ? '1' : '0');
            continue;
          }
          // Gives the same text as eight calls of add, but by one table copy. A full 64 KiB chunk
          // grows to 3 MiB of rows, hence the size check inside the loop.
          rows.append(kSerialByteRows[b].data(), kSerialByteRows[b].size());
          if (rows.size() >= (1u << 20)) flush();
        }
        // A short read marks the end. A file of exactly 65536 bytes takes a second read, which
        // returns 0 and ends the loop.
        if (n < chunk.size()) break;
      }
    } else {
      std::string text;
      if (!parser.ReadBitText(text, false)) return TCL_ERROR;
      for (char c : text) add(c);
    }
    // Writes the remainder below 1 MiB, so it has to come before written is tested and the file is
    // committed.
    flush();
    if (!want_vec) return TCL_OK;
    if (!written || !out.Commit()) {
      ReportMessage(MSG_PRG, 8002, vec.c_str());
      return TCL_ERROR;
    }
    return TCL_OK;
  }

  const bool sr = o.Has("-sr");
  const bool isc = o.Has("-xrdbk_using_isc_enable");
  const int speed_code = GetFreqCode(run.frequency_mhz);
  bool ok = true;
  if (IsOne(mode, "jtag") || IsOne(mode, "jtag_burst")) {
    ok = Nw2JtagDownload(file, chip, chain, xread);
  } else if (IsOne(mode, "wakeup")) {
    ok = Nw2Wakeup(file, chain);
  } else if (IsOne(mode, "x_rdbk")) {
    ok = Nw2ReadbackVerify(file, chip, selection, chain, isc, o.Has("-rst_crc"));
  } else if (IsOne(mode, "jtag_rdbk")) {
    // The read-back of the ISC road, as the older families' jtag_rdbk
    // enters it: ISC_ENABLE (not XREAD_ENABLE) before the frames.
    ok = Nw2ReadbackVerify(file, chip, selection, chain, true, o.Has("-rst_crc"), "jtag_rdbk");
  } else if (IsOne(mode, "program_spi") || IsOne(mode, "program_spibin") || IsOne(mode, "multi_boot")) {
    if (!flash_ops.program) {
      Err("bit_to_vec -m " + mode + " is not available in this build.");
      return Fail(true);
    }
    // program_spi starts at address 0 whatever -start_addr says; the other two modes use the given
    // address, or 0 without one.
    const uint32_t at = IsOne(mode, "program_spi") ? 0 : start;
    // The object needs a name so that it lives through the flash call; an unnamed one would be
    // destroyed at the end of this line.
    const DevicePlaceScope place(chain);
    if (!flash_ops.program(file, verify, speed_code, at, flash_mbit, qe_text, sr, cable)) return Fail(true);
    return TCL_OK;
  } else if (IsOne(mode, "verify_spi")) {
    ok = Nw2VerifySpi(file, 0, flash_mbit, qe_text, &chain);
  } else if (IsOne(mode, "rdbk_spi")) {
    // Stays 0 when -data_length is not given, and Nw2ReadSpi receives that 0.
    int length = 0;
    o.IntGiven("-data_length", length);
    ok = Nw2ReadSpi(start, length, flash_mbit, qe_text, &chain);
  } else if (IsOne(mode, "erase_spi")) {
    if (!flash_ops.prepare) {
      Err("bit_to_vec -m erase_spi is not available in this build.");
      return TCL_ERROR;
    }
    const DevicePlaceScope place(chain);
    return flash_ops.prepare(qe_text, cable) ? TCL_OK : TCL_ERROR;
  } else if (IsOne(mode, "reset_flash")) {
    ok = Nw2ResetSpiFlash();
  } else if (IsOne(mode, "dual_boot")) {
    std::string golden;
    o.Text("-bit2", golden);
    if (golden.empty() || !EndsWithNoCase(golden, ".bit")) {
      ReportMessage(MSG_PRG, 9527, golden.c_str());
      return Fail(true);
    }
    std::replace(golden.begin(), golden.end(), '\\', '/');
    if (!CheckStreamHasConfigData(golden)) return Fail(true);
    std::string bits, text;
    uint32_t golden_start = 0, jump = 0;
    DualbootFactory();
    if (!GetDualbootStartAddr(chip.die_name, bits, text, golden_start, jump)) {
      Err("Got device: " + device + " start address failed.");
      return TCL_ERROR;
    }
    // The device's own start address is the default and also the lower limit. If it is 0x400000, a
    // -start_addr of 0x300000 is refused and 0x500000 is used as given.
    uint32_t at = golden_start;
    if (!start_given) {
      const std::string who = device + " BitToVec";
      ReportMessage(MSG_PRG, 5010, who.c_str());
    } else {
      if (start < golden_start) {
        Err("BitToVec Got device: " + device + ", start address: " + text + ", InputAddr: " + Upper8(start) + ".");
        return TCL_ERROR;
      }
      at = start;
    }
    if (!flash_ops.dualboot) {
      Err("bit_to_vec -m dual_boot is not available in this build.");
      return Fail(true);
    }
    const DevicePlaceScope place(chain);
    if (!flash_ops.dualboot(file, golden, verify, at, device, speed_code, flash_mbit, qe_text, sr, cable))
      return Fail(true);
    return TCL_OK;
  } else if (IsOne(mode, "save_sram")) {
    ok = Nw2SaveSram(chip, chain, isc);
  } else {
    // Writing whatever an earlier command left in the engine would pass
    // off a stale stream as this mode's.
    ReportMessage(MSG_PRG, 9026, mode.c_str());
    return TCL_ERROR;
  }
  // Reached only by modes that leave their result in the engine; the flash program, erase and dual
  // boot branches have returned by now.
  if (!ok) return TCL_ERROR;
  return EngineFileStep(want_vec, vec, rz);
}
