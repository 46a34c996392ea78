// huffman_compress: static Huffman coding of a file into .huf, the .huf as
// an ASCII array (.ttf), and -decode back into .dec.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bits/output_file.h"
#include "bits/path_check.h"
#include "commands/analysis/huffman.h"
#include "bits/output_names.h"
#include "commands/analysis/analysis_commands.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// The .dec name: the file name's last ".huf" (any case) becomes ".dec".
std::string DecodedName(const std::string& path) { return analysis::ReplaceLastNoCase(path, ".huf", ".dec"); }

// Returns 0 on success, or 1 once the error has been reported; the command turns this into a Tcl
// result.
int DecodeFile(const std::string& path) {
  FilePtr in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    Error("Can`t open input file, please check");
    return 1;
  }
  const std::string dec = DecodedName(path);
  OutputFile out;
  if (!out.Open(dec, path)) {
    Error("Open file huffman file fail");
    return 1;
  }
  std::string why;
  if (!huffman::DecodeStream(in.get(), out.Stream(), why)) {
    // DecodeStream may have written some bytes before it met the fault, so the output is dropped,
    // not committed.
    out.Discard();
    Error("Huffman file " + path + " is damaged: " + why);
    return 1;
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, dec.c_str());
    return 1;
  }
  return 0;
}

// The .huf bytes as unsigned decimals joined by ",".
bool WriteAsciiArray(std::FILE* in, std::FILE* out) {
  // The longest entry, 255, takes three digits and the terminator of snprintf, hence 4. The
  // initializer of filled builds both tables once, on the first call.
  static char text[256][4];
  static unsigned char len[256];
  static const bool filled = [] {
    for (int i = 0; i < 256; ++i) len[i] = static_cast<unsigned char>(std::snprintf(text[i], 4, "%d", i));
    return true;
  }();
  (void)filled;
  std::string buf;
  // A byte adds at most a comma and three digits, so 4 characters per byte of a chunk are enough
  // without regrowth.
  buf.reserve((1 << 20) * 4 + 16);
  std::string chunk(1 << 20, '\0');
  // Kept across chunks, so the comma between two chunks is not lost. Bytes 00 0A FF give 0,10,255,
  // and an empty input gives no text.
  bool first = true;
  for (;;) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      const unsigned char b = static_cast<unsigned char>(chunk[i]);
      if (!first) buf.push_back(',');
      first = false;
      buf.append(text[b], len[b]);
    }
    if (std::fwrite(buf.data(), 1, buf.size(), out) != buf.size()) return false;
    buf.clear();
  }
  // fread returns 0 on an error as well as at the end, so the two are told apart here.
  return std::ferror(in) == 0;
}

}  // namespace

int HuffmanCompressCmd(Tcl_Interp* /*interp*/, int objc, Tcl_Obj* const objv[]) {
  std::string in_path;
  if (!GetOptionString(objc, objv, "-in", in_path) || in_path.empty()) {
    Error("-in option is necessary to this command");
    return TCL_ERROR;
  }
  if (!CheckPathLength(in_path)) return TCL_ERROR;
  // Decoding is handled before -huf and -ttf are read, so those two have no effect together with
  // -decode.
  if (HasOption(objc, objv, "-decode")) {
    if (!ContainsNoCase(in_path, ".huf")) {
      Error("-decode option needs a .huf input file, current input is " + in_path);
      return TCL_ERROR;
    }
    return DecodeFile(in_path) == 0 ? TCL_OK : TCL_ERROR;
  }

  std::string huf_path;
  std::string ttf_path;
  if (!GetOptionString(objc, objv, "-huf", huf_path) || huf_path.empty())
    huf_path = analysis::ReplaceExtension(in_path, ".huf");
  if (!GetOptionString(objc, objv, "-ttf", ttf_path) || ttf_path.empty())
    ttf_path = analysis::ReplaceExtension(in_path, ".ttf");

  FilePtr in(std::fopen(in_path.c_str(), "rb"));
  if (!in) {
    Error("Can`t open input file, please check");
    return TCL_ERROR;
  }
  // Neither output may be the input or the other output: refused before
  // anything is written.
  if (OutputNamesInput(ttf_path, {in_path, huf_path})) {
    ReportMessage(MSG_PRG, 8001, "Fail to open ", ttf_path.c_str());
    return TCL_ERROR;
  }
  {
    // The block ends the life of huf before the same path is opened for reading below.
    OutputFile huf;
    if (!huf.Open(huf_path, in_path)) {
      Error("Open file huffman file fail");
      return TCL_ERROR;
    }
    std::string why;
    if (!huffman::EncodeStream(in.get(), huf.Stream(), why)) {
      huf.Discard();
      Error("Huffman compress of " + in_path + " failed: " + why);
      return TCL_ERROR;
    }
    if (!huf.Commit()) {
      ReportMessage(MSG_PRG, 8002, huf_path.c_str());
      return TCL_ERROR;
    }
  }
  in.reset();

  // A failure from here on takes the .huf file back: a failed run leaves
  // no output.
  auto drop_huf = [&huf_path]() {
    // The error_code form does not throw, so a failed removal leaves the command's own error as
    // the result.
    std::error_code ec;
    std::filesystem::remove(huf_path, ec);
  };
  // The array is made from the committed file, header and tree included, not from the original
  // input.
  FilePtr huf_in(std::fopen(huf_path.c_str(), "rb"));
  if (!huf_in) {
    ReportMessage(MSG_PRG, 8001, "Fail to open ", huf_path.c_str());
    drop_huf();
    return TCL_ERROR;
  }
  OutputFile ttf;
  if (!ttf.Open(ttf_path, in_path)) {
    ReportMessage(MSG_PRG, 8001, "Fail to open ", ttf_path.c_str());
    // Closed before the removal, because Windows refuses to delete a file that is still open this
    // way.
    huf_in.reset();
    drop_huf();
    return TCL_ERROR;
  }
  // Commit runs only if the whole text was written; a failure of either step ends in Discard and
  // takes the .huf away too.
  if (!WriteAsciiArray(huf_in.get(), ttf.Stream()) || !ttf.Commit()) {
    ttf.Discard();
    ReportMessage(MSG_PRG, 8002, ttf_path.c_str());
    huf_in.reset();
    drop_huf();
    return TCL_ERROR;
  }
  ReportMessage(MSG_PRG, 1001, "Huffuman Compress file convert to ASCII array file: ", ttf_path.c_str());
  return TCL_OK;
}
