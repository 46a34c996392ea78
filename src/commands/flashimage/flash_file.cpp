// create_flash_file (a target bitstream with further files at flash
// addresses) and merge_flash_file (a binary image with '@'-addressed byte
// text).  Images are streamed: a .bit output is planned once, its CRC lines
// computed in a first pass over the parts and the file written in a second.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "bits/output_file.h"
#include "bits/temp_folder.h"
#include "commands/flashimage/flash_image.h"
#include "config/flash/address_text.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/bit_to_bin.h"
#include "config/packet/intel_hex.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Plans an image as a list of Parts and streams it, so the files need not be held in memory.
// CreateFlashFileCmd parses the options, lets FlashInputs turn .bit and .hex inputs into binaries
// to learn their sizes, checks that they fit, and calls MergeFlashFile. That builds the parts in
// address order and runs EmitBody over them, for a .bit output first into a CrcSink and then into
// a FileSink, so both passes must yield the same bytes. MergeFlashFileCmd is separate: it loads a
// binary and an address text into segments in memory and writes them with 0xFF between.
constexpr const char* kCreateTag = "CreateFlashFile:";
constexpr const char* kMergeTag = "MergeFlashFile:";
constexpr const char* kFlashTag = "MergeFlash:";

// Full chunk of the bitstream form: 65528 bits (8191 bytes).
constexpr uint32_t kChunkBits = 0xFFF8;
// 8191 is the most whole bytes whose bit count fits the 16-bit length word; 8192 bytes would need
// 65536.
constexpr uint32_t kChunkBytes = kChunkBits / 8;

bool IsHexText(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Leaves `size` unchanged on failure. An empty path fails without a message; sizes above
// 0xFFFFFFFF are refused because flash addresses are kept in 32 bits here.
bool GetFileSize(const std::string& path, uint32_t& size) {
  if (path.empty()) return false;
  std::error_code ec;
  const uintmax_t n = std::filesystem::file_size(path, ec);
  if (ec) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  if (n > 0xFFFFFFFFu) {
    const std::string text = path + " is larger than 4 GiB.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  size = static_cast<uint32_t>(n);
  return true;
}

// CRC-32/MPEG-2 fed in pieces.
class Crc32Mpeg {
 public:
  // Carries the register from call to call, so the result does not depend on how the bytes are cut
  // into pieces.
  void Update(const uint8_t* p, size_t n) { crc_ = UpdateCrc32Value(crc_, p, n); }
  // 32 characters, bit 0 of the CRC first.
  std::string Text() const { return CrcRegisterText(crc_, 32); }

 private:
  uint32_t crc_ = 0xFFFFFFFFu;
};

// Where the body of a .bit file begins and its header lines: trimmed lines
// up to and including the first that is empty or does not begin with '#';
// with `skip_space` the white space after that line is passed too.
struct BitHeader {
  std::vector<std::string> lines;
  uint64_t body = 0;
};

// Counts the bytes consumed, newlines included, to get the body offset. For "#a", an empty line
// and then data, `lines` holds "#a" and "" and `body` is 4. The lines are kept trimmed, so a '\r'
// is lost when MergeFlashFile writes them again.
bool ReadBitHeader(const std::string& path, bool skip_space, BitHeader& out) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  out.lines.clear();
  std::string raw;
  uint64_t pos = 0;
  int c = 0;
  for (;;) {
    raw.clear();
    bool any = false;
    while ((c = std::fgetc(f.get())) != EOF) {
      any = true;
      ++pos;
      if (c == '\n') break;
      raw.push_back(static_cast<char>(c));
    }
    // The file ended right after a newline: there is no further line to add.
    if (!any) break;
    const std::string line = TrimText(raw);
    out.lines.push_back(line);
    // The line that ends the header has already been stored, so the rewritten header keeps its
    // blank line.
    if (line.empty() || line[0] != '#' || c == EOF) break;
  }
  // The first byte that is not white space is read but not counted, which leaves `body` pointing
  // at it.
  if (skip_space) {
    while ((c = std::fgetc(f.get())) != EOF && IsTrimSpace(static_cast<char>(c))) ++pos;
  }
  out.body = pos;
  return true;
}

// Receives the body of an image: every byte, and whether it is data (a
// bit of the image) or framing (record lengths, chunk counts).
class BodySink {
 public:
  virtual ~BodySink() = default;
  // False stops the whole emission. The emitters reuse their buffer, so a sink must be done with
  // the bytes when it returns.
  virtual bool Put(const uint8_t* p, size_t n, bool data) = 0;
};

class CrcSink : public BodySink {
 public:
  // For a record 00 10 AB CD the transfer CRC covers all four bytes and the bitstream CRC only AB
  // CD.
  bool Put(const uint8_t* p, size_t n, bool data) override {
    transfer.Update(p, n);
    if (data) bitstream.Update(p, n);
    return true;
  }
  Crc32Mpeg transfer, bitstream;
};

class FileSink : public BodySink {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  // Framing and data are written alike. The stream is not closed here; it belongs to the caller.
  bool Put(const uint8_t* p, size_t n, bool) override { return n == 0 || std::fwrite(p, 1, n, f_) == n; }

 private:
  std::FILE* f_;
};

// One part of an image body.
struct Part {
  // kRaw copies a file from `offset` to its end. kRecords copies records that already carry length
  // words. The two chunked kinds add length words to plain bytes, and kFill is 0xFF without any.
  enum Kind { kRaw, kRecords, kFill, kChunkedFill, kChunkedFile } kind = kRaw;
  std::string path;     // kRaw, kRecords, kChunkedFile
  uint64_t offset = 0;  // first byte of the file that belongs to the part
  uint64_t count = 0;   // bytes of fill or of the chunked file
};

bool ReportCut(const std::string& path) {
  const std::string text = path + " ends before its data, the file is truncated.";
  ReportMessage(MSG_PRG, 8001, kMergeTag, text.c_str());
  return false;
}

// `buf` must hold at least 8191 bytes, the largest record or chunk; EmitBody passes 1 MiB. The
// file is opened anew on each call, so a second pass starts from the same offset.
bool EmitFile(const Part& part, BodySink& sink, std::vector<uint8_t>& buf) {
  FilePtr f(std::fopen(part.path.c_str(), "rb"));
  if (!f || std::fseek(f.get(), static_cast<long>(part.offset), SEEK_SET) != 0) {
    ReportMessage(MSG_PRG, 8002, part.path.c_str());
    return false;
  }
  if (part.kind == Part::kRaw) {
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0)
      if (!sink.Put(buf.data(), n, true)) return false;
    return std::ferror(f.get()) == 0;
  }
  if (part.kind == Part::kRecords) {
    for (;;) {
      uint8_t len[2];
      const size_t head = std::fread(len, 1, 2, f.get());
      // The body may end only between records; a lone length byte or a short payload is reported
      // as a cut file.
      if (head == 0) break;
      if (head != 2) return ReportCut(part.path);
      // The length word is big-endian and in bits, so 00 10 is followed by 2 bytes.
      const size_t bytes = ((size_t{len[0]} << 8) | len[1]) / 8;
      if (std::fread(buf.data(), 1, bytes, f.get()) != bytes) return ReportCut(part.path);
      if (!sink.Put(len, 2, false) || !sink.Put(buf.data(), bytes, true)) return false;
    }
    return std::ferror(f.get()) == 0;
  }
  // Chunked file: count bytes as full chunks and one shorter last chunk.
  uint64_t left = part.count;
  // 20000 bytes become chunks of 8191, 8191 and 3618 bytes with the length words FFF8, FFF8 and
  // 7110. The count was fixed during planning, so a file that has become shorter since then is
  // reported as cut.
  while (left > 0) {
    const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(left, kChunkBytes));
    const uint32_t bits = bytes == kChunkBytes ? kChunkBits : bytes * 8;
    const uint8_t len[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits & 0xFF)};
    if (std::fread(buf.data(), 1, bytes, f.get()) != bytes) return ReportCut(part.path);
    if (!sink.Put(len, 2, false) || !sink.Put(buf.data(), bytes, true)) return false;
    left -= bytes;
  }
  return true;
}

// Fill counts as data, so the gap bytes enter both CRCs, while the length words of a chunked fill
// enter only the transfer CRC.
bool EmitFill(const Part& part, BodySink& sink) {
  static const std::vector<uint8_t> ff(1 << 16, 0xFF);
  uint64_t left = part.count;
  if (part.kind == Part::kFill) {
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, ff.size()));
      if (!sink.Put(ff.data(), n, true)) return false;
      left -= n;
    }
    return true;
  }
  while (left > 0) {
    const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(left, kChunkBytes));
    const uint32_t bits = bytes == kChunkBytes ? kChunkBits : bytes * 8;
    const uint8_t len[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits & 0xFF)};
    // A chunk has at most 8191 bytes, well within the 65536 bytes of `ff`.
    if (!sink.Put(len, 2, false) || !sink.Put(ff.data(), bytes, true)) return false;
    left -= bytes;
  }
  return true;
}

// Emits the parts in list order, which has to be address order, and stops at the first failure;
// the sink has then received part of the body.
bool EmitBody(const std::vector<Part>& parts, BodySink& sink) {
  std::vector<uint8_t> buf(1 << 20);
  for (const Part& p : parts) {
    const bool ok = (p.kind == Part::kFill || p.kind == Part::kChunkedFill) ? EmitFill(p, sink) : EmitFile(p, sink, buf);
    if (!ok) return false;
  }
  return true;
}

std::string OverflowText(uint64_t start, uint64_t end) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "the start addr 0x%llX cannot cover original file region ending at 0x%llX",
                static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  return buf;
}

}  // namespace

// `target_size` is the end of everything placed so far, not only of the target file. With 4 Mbit,
// 524288 bytes, a file of 65536 bytes at 0x70000 just fits and one byte more is refused. The end
// is computed in 64 bits so that it cannot wrap.
bool CheckAddedFileFits(uint32_t target_size, uint32_t added_size, uint32_t start_addr, uint32_t rom_mbit,
                        std::string& message) {
  if (start_addr < target_size) {
    message = "the start addr cannot cover original file region";
    ReportMessage(MSG_PRG, 8000, message.c_str());
    return false;
  }
  if (uint64_t{start_addr} + added_size > uint64_t{rom_mbit} * 0x100000 / 8) {
    message = "Rom size is not enough to receive the datas";
    ReportMessage(MSG_PRG, 8000, message.c_str());
    return false;
  }
  return true;
}

// Hands back the path itself for a file that is neither .bit nor .hex. Others are converted once
// into the temporary folder and remembered by path, so the size check and the later merge use the
// same binary.
bool FlashInputs::BinaryOf(cfg::DebugMode& debug_mode, const std::string& path, std::string& binary) {
  const bool bit = EndsWithNoCase(path, ".bit");
  const bool hex = EndsWithNoCase(path, ".hex");
  if (!bit && !hex) {
    binary = path;
    return true;
  }
  for (const auto& [from, to] : converted_)
    if (from == path) {
      binary = to;
      return true;
    }
  if (!folder_.Ok()) {
    ReportMessage(MSG_PRG, 8002, folder_.Path().string().c_str());
    return false;
  }
  // The number of finished conversions makes the name unique: 0_inter.bin, 1_inter.bin and so on.
  binary = (folder_.Path() / (std::to_string(converted_.size()) + "_inter.bin")).string();
  bool ok;
  if (bit) {
    ok = RunBitToBin(path, binary);
    if (!ok) {
      const std::string text = "cannot convert " + path + " to a binary image";
      ReportMessage(MSG_PRG, 8001, kCreateTag, text.c_str());
    }
  } else {
    cfg::FileFmtConversion settings = *debug_mode.file_format;
    ok = ReadIntelHex(settings, path, binary);
  }
  // A failed conversion is not remembered, so its path is never answered from the list.
  if (!ok) return false;
  converted_.emplace_back(path, binary);
  return true;
}

bool FlashInputs::PrepareBinFile(cfg::DebugMode& debug_mode, const std::string& path, uint32_t& size) {
  std::string binary;
  return BinaryOf(debug_mode, path, binary) && GetFileSize(binary, size);
}

// Plans the parts, then computes the CRCs if the output is a .bit, then writes. `added_in` must be
// in ascending address order without overlaps, as each file is placed after the one before it.
bool MergeFlashFile(cfg::DebugMode& debug_mode, FlashInputs& inputs, const std::string& target_file,
                    const std::vector<AddedFile>& added_in, const std::string& output_file, std::string& message) {
  std::vector<AddedFile> added = added_in;
  std::vector<uint32_t> sizes;
  for (AddedFile& a : added) {
    uint32_t size = 0;
    if (!inputs.BinaryOf(debug_mode, a.path, a.path) || !GetFileSize(a.path, size)) return false;
    // sizes[i] belongs to added[i]; the planning loops below rely on the equal order.
    sizes.push_back(size);
  }
  std::vector<Part> parts;
  std::vector<std::string> header;
  bool flash_based = false;
  const bool bit_output = EndsWithNoCase(output_file, ".bit");
  uint64_t end = 0;  // flash address after what the parts so far hold
  // Closes the gap up to the file's start address and moves `end` there; the caller then adds the
  // file's size. With `end` at 0x1000 and a start of 0x1800 it adds 0x800 bytes of fill, with
  // equal addresses none.
  auto add_gap = [&](const AddedFile& a, Part::Kind fill) {
    if (a.start_addr < end) {
      message = OverflowText(a.start_addr, end);
      ReportMessage(MSG_PRG, 8000, message.c_str());
      return false;
    }
    if (a.start_addr > end) parts.push_back({fill, "", 0, a.start_addr - end});
    end = a.start_addr;
    return true;
  };
  if (bit_output) {
    // The header of a .bit output is taken from the target, so the target must have one.
    if (!EndsWithNoCase(target_file, ".bit")) {
      message = "the original file must be a valid *.bit file";
      ReportMessage(MSG_PRG, 8001, kMergeTag, message.c_str());
      return false;
    }
    std::string arch, package;
    GetIdPackageFromFile(target_file, arch, package);
    const ChipType chip(arch);
    flash_based = FamilyRowOf(chip).flash_based;
    BitHeader h;
    if (!ReadBitHeader(target_file, true, h) || h.lines.empty()) return false;
    header = h.lines;
    // In this form the body consists of records with length words, so everything added has to be
    // framed too. Otherwise the body is plain bytes.
    if (flash_based) {
      uint32_t p = 0;
      if (!inputs.PrepareBinFile(debug_mode, target_file, p)) return false;
      parts.push_back({Part::kRecords, target_file, h.body, 0});
      // The records are copied from the .bit itself, but `end` is the size of its binary form:
      // length words take up room in the file and none in the flash.
      end = p;
      for (size_t i = 0; i < added.size(); ++i) {
        if (!add_gap(added[i], Part::kChunkedFill)) return false;
        parts.push_back({Part::kChunkedFile, added[i].path, 0, sizes[i]});
        end += sizes[i];
      }
    } else {
      // Stays 0 when the size cannot be read or nothing follows the header.
      uint64_t body_size = 0;
      std::error_code ec;
      const uintmax_t total = std::filesystem::file_size(target_file, ec);
      if (!ec && total > h.body) body_size = total - h.body;
      parts.push_back({Part::kRaw, target_file, h.body, 0});
      end = body_size;
      for (size_t i = 0; i < added.size(); ++i) {
        if (!add_gap(added[i], Part::kFill)) return false;
        parts.push_back({Part::kRaw, added[i].path, 0, 0});
        end += sizes[i];
      }
    }
  } else {
    // For a binary output the target is converted as well if it is a .bit, and no part carries
    // length words.
    std::string target_bin;
    uint32_t size = 0;
    if (!inputs.BinaryOf(debug_mode, target_file, target_bin) || !GetFileSize(target_bin, size)) return false;
    parts.push_back({Part::kRaw, target_bin, 0, 0});
    end = size;
    for (size_t i = 0; i < added.size(); ++i) {
      if (!add_gap(added[i], Part::kFill)) return false;
      parts.push_back({Part::kRaw, added[i].path, 0, 0});
      end += sizes[i];
    }
  }

  OutputFile out;
  if (!out.Open(output_file, target_file)) {
    ReportMessage(MSG_PRG, 8002, output_file.c_str());
    return false;
  }
  if (bit_output) {
    // The CRC lines stand before the body in the file, so the whole body is run through once
    // before the header can be written.
    CrcSink crc;
    if (!EmitBody(parts, crc)) return false;
    std::string text;
    // Taken by value because the CRC lines are replaced. Other lines are copied, and the Bitstream
    // CRC line changes only for a flash_based device.
    for (std::string line : header) {
      std::string key = line.size() > 1 ? TrimText(std::string_view(line).substr(1)) : std::string();
      if (!line.empty() && line[0] == '#' && StartsWithNoCase(key, "Transfer CRC"))
        line = "# Transfer CRC: " + crc.transfer.Text();
      else if (flash_based && !line.empty() && line[0] == '#' && StartsWithNoCase(key, "Bitstream CRC"))
        line = "# Bitstream CRC: " + crc.bitstream.Text();
      text += line;
      text += '\n';
    }
    if (std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size()) {
      ReportMessage(MSG_PRG, 8002, output_file.c_str());
      return false;
    }
  }
  FileSink file(out.Stream());
  // Must use the same unchanged parts as the CRC pass, or the header would not match the body.
  if (!EmitBody(parts, file)) {
    ReportMessage(MSG_PRG, 8002, output_file.c_str());
    return false;
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, output_file.c_str());
    return false;
  }
  return true;
}

// Checks all options first, then measures each input in its binary form against the ROM size, and
// only then lets MergeFlashFile write.
int CreateFlashFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto usage = [](const char* text) {
    ReportMessage(MSG_PRG, 8001, kCreateTag, text);
    return TCL_ERROR;
  };
  auto bit_or_bin = [](const std::string& f) { return EndsWithNoCase(f, ".bit") || EndsWithNoCase(f, ".bin"); };
  std::string target, output, rom;
  if (!GetOptionString(objc, objv, "-target_file", target) || !bit_or_bin(target))
    return usage("Please specify a valid orignal file(*.bit/*.bin)");
  std::vector<AddedFile> added;
  if (HasOption(objc, objv, "-added_file")) {
    std::vector<std::string> items;
    std::string text;
    const bool has_value = GetOptionString(objc, objv, "-added_file", text) || !text.empty();
    // A value that is no list (or no value at all) would leave the image
    // without its added files: refused, not dropped.
    if (GetOptionList(interp, objc, objv, "-added_file", items) == 0 && (!has_value || !text.empty()))
      return usage("Please specify -added_file use {path0:start_addr0 path1:start_addr1}");
    for (const std::string& item : items) {
      // The last colon separates the address, so a drive letter stays in the path:
      // C:/a.bin:0x80000 gives C:/a.bin and 80000. An item without a colon leaves both texts empty
      // and is refused.
      const size_t colon = item.rfind(':');
      std::string addr = colon == std::string::npos ? std::string() : item.substr(colon + 1);
      const std::string path = colon == std::string::npos ? std::string() : item.substr(0, colon);
      const std::string digits = StartsWithNoCase(addr, "0x") ? addr.substr(2) : addr;
      if (path.empty() || !IsHexText(digits))
        return usage("Please specify -added_file use {path0:start_addr0 path1:start_addr1}");
      added.push_back({path, HexStrToInt(digits)});
    }
  }
  if (!GetOptionString(objc, objv, "-output", output) || !bit_or_bin(output))
    return usage("Please specify the output file(*.bit/*.bin)");
  // The image never replaces a file it is made of.
  std::vector<std::string> sources = {target};
  for (const AddedFile& a : added) sources.push_back(a.path);
  if (OutputNamesInput(output, sources)) {
    ReportMessage(MSG_PRG, 8003, "CreateFlashFile", "output", output.c_str());
    return TCL_ERROR;
  }
  if (!GetOptionString(objc, objv, "-rom_size", rom)) return usage("Please specify the rom_size");
  const size_t m = rom.find('M');
  uint32_t rom_mbit = 0;
  {
    const std::string number = m == std::string::npos ? std::string() : rom.substr(0, m);
    // At most four digits, which also keeps stoul from throwing on a number out of range.
    bool ok = m != std::string::npos && !number.empty() && number.size() <= 4;
    for (char c : number) ok = ok && c >= '0' && c <= '9';
    if (ok) rom_mbit = static_cast<uint32_t>(std::stoul(number));
    // The capacity in bytes must stay below 4 GiB.
    if (!ok || rom_mbit > 4095) return usage("Please specify the rom size like: -rom_size 4M");
  }

  DebugModePtr debug = MakeDebugMode();
  // Declared before `inputs`, so it is destroyed after it; the converted binaries are put in this
  // folder and are still needed by MergeFlashFile.
  TempFolder folder("qn_flash_file_");
  FlashInputs inputs(folder);
  uint32_t prev_end = 0;
  if (!inputs.PrepareBinFile(*debug, target, prev_end)) return TCL_ERROR;
  // Each file is checked against the end of the one before, so -added_file must list them by
  // ascending address. After a file of 0x500 bytes at 0x2000 the next may start at 0x2500.
  for (const AddedFile& a : added) {
    uint32_t size = 0;
    if (!inputs.PrepareBinFile(*debug, a.path, size)) return TCL_ERROR;
    std::string message;
    if (!CheckAddedFileFits(prev_end, size, a.start_addr, rom_mbit, message)) return TCL_ERROR;
    // Cannot wrap: the check above keeps the end within the ROM, at most 4095 Mbit or 536739840
    // bytes.
    prev_end = a.start_addr + size;
  }
  std::string message;
  return MergeFlashFile(*debug, inputs, target, added, output, message) ? TCL_OK : TCL_ERROR;
}

namespace {

// The size of a file to reserve for its contents (0 when unknown; capped so
// that a wrong answer costs no more than the reading would).
size_t FileSizeHint(const std::string& path) {
  std::error_code ec;
  const uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<size_t>(std::min<uintmax_t>(n, uintmax_t{1} << 32));
}

}  // namespace

// Puts the binary at address 0, lets AddressTextReader add the segments of the text, and writes
// them all in one run with 0xFF between them.
int MergeFlashFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto fail = [](const std::string& text) {
    char buf[1000];
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    ReportMessage(MSG_PRG, 8001, kFlashTag, buf);
    return TCL_ERROR;
  };
  std::string bin, hex, out;
  // Without -bin there is no image to merge into and no output name.
  if (!GetOptionString(objc, objv, "-bin", bin) || !EndsWithNoCase(bin, ".bin"))
    return fail("Please specify a valid bin(*.bin) file");
  if (!GetOptionString(objc, objv, "-hex", hex)) return fail("Please use \"-hex\" to specify a hex file");
  if (!EndsWithNoCase(hex, ".hex")) return fail("Please specify a valid hex(*.hex) file");
  if (HasOption(objc, objv, "-out")) {
    if (!GetOptionString(objc, objv, "-out", out) || !EndsWithNoCase(out, ".bin"))
      return fail("Please specify a valid output bin(*.bin) file");
  } else {
    // The .bin ending has been checked, so there is a dot: a.bin becomes a_merge.bin.
    const size_t dot = bin.rfind('.');
    out = bin.substr(0, dot) + "_merge" + bin.substr(dot);
  }

  FlashSegments segments;
  {
    FilePtr f(std::fopen(bin.c_str(), "rb"));
    if (!f) return fail("cannot read the binary file " + bin);
    std::vector<uint8_t>& b = segments[0];
    b.reserve(FileSizeHint(bin));
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) b.insert(b.end(), buf, buf + n);
    if (std::ferror(f.get())) return fail("cannot read the binary file " + bin);
  }
  {
    FilePtr f(std::fopen(hex.c_str(), "rb"));
    if (!f) return fail("cannot read the hex file " + hex);
    AddressTextReader reader(segments, hex, FileSizeHint(hex));
    std::vector<char> buf(1 << 16);
    size_t n;
    // The text arrives in pieces cut at arbitrary places, so Finish is called after the last one
    // to complete the reading.
    while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0)
      if (!reader.Feed(buf.data(), n)) return fail(reader.error());
    if (std::ferror(f.get())) return fail("cannot read the hex file " + hex);
    if (!reader.Finish()) return fail(reader.error());
  }

  OutputFile output;
  if (OutputNamesInput(out, {bin, hex}) || !output.Open(out)) {
    char buf[1000];
    std::snprintf(buf, sizeof buf, "%s: cannot write the merged file %s", kFlashTag, out.c_str());
    return fail(buf);
  }
  static const std::vector<uint8_t> ff(1 << 16, 0xFF);
  uint64_t written = 0;
  bool first = true;
  for (const auto& [addr, bytes] : segments) {
    ReportMessage(MSG_PRG, 1502, kFlashTag, static_cast<int>(addr), static_cast<int>(bytes.size()));
    // A segment must start at or after the end of the previous one; overlapping data is refused,
    // not overwritten.
    if (!first && addr < written) {
      char buf[1000];
      std::snprintf(buf, sizeof buf, " start address of %d cover %d address ", static_cast<int>(written),
                    static_cast<int>(addr));
      return fail(buf);
    }
    first = false;
    // After 0x100 bytes of binary, a 4-byte segment at 0x180 is preceded by 0x80 bytes of 0xFF and
    // leaves `written` at 0x184.
    while (written < addr) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(ff.size(), addr - written));
      std::fwrite(ff.data(), 1, n, output.Stream());
      written += n;
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), output.Stream());
    // Added in 64 bits, so a segment reaching the top of the 32-bit range does not wrap to a small
    // end.
    written = uint64_t{addr} + bytes.size();
  }
  if (!output.Commit()) {
    char buf[1000];
    std::snprintf(buf, sizeof buf, "%s: cannot write the merged file %s", kFlashTag, out.c_str());
    return fail(buf);
  }
  ReportMessage(MSG_PRG, 1003, kFlashTag, "output binary", out.c_str());
  return TCL_OK;
}
