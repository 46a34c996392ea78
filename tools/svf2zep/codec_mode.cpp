// Codec test mode: one row codec (or the base-128 number test) over a whole
// file, compressing or decompressing, in buffer or callback form.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "codecs.h"
#include "driver.h"
#include "options.h"
#include "zep_format.h"

namespace zep {

namespace {

void print_codec_usage() {
  std::printf("Usage: svf2zep -codec [number|bytes|nibble|huffman|lzw]\n");
  std::printf("               -infile <in file path> [ -outfile <out file path> ]\n");
  std::printf("\n");
  std::printf("Descriptions:           \n");
  std::printf("    -codec:   Specifies codec mode.\n");
  std::printf("    -infile:  Specifies the input file.\n");
  std::printf("    -outfile: Specifies the output file.\n");
  std::printf("Examples:               \n");
  std::printf("    svf2zep -codec huffman -infile c:\\file.in -outfile c:\\file.out\n");
  std::printf("\n");
}

// Used for option names and codec words only, which makes them case-insensitive; file paths are
// taken from argv unchanged.
std::string lower(const char* s) {
  std::string r(s);
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char above 0x7F can be.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Longest stored length the decompressor accepts.
constexpr uint64_t kMaxRowBytes = (1ull << 31) - 1;

// Most significant byte first, without leading zero bytes: 0x1234 gives {0x12, 0x34}, and 0 gives
// an empty vector.
std::vector<uint8_t> significant_bytes(uint64_t v) {
  std::vector<uint8_t> b;
  for (; v != 0; v >>= 8) b.insert(b.begin(), static_cast<uint8_t>(v & 0xFF));
  return b;
}

// Seven bits per byte, low group first, high bit set while more follow: AC 02 gives 0x2C + (2 <<
// 7) = 300. Returns false when the input ends inside a number or the tenth byte still asks for
// more; pos has moved past the bytes read even then.
bool read_varint_buf(const std::vector<uint8_t>& in, size_t& pos, uint64_t& v) {
  v = 0;
  for (int j = 0; j < 10; ++j) {
    if (pos >= in.size()) return false;
    uint8_t b = in[pos++];
    // Nine groups fill 63 bits, so a tenth byte may only end the number; its value bits are
    // dropped.
    if (j < 9) v |= static_cast<uint64_t>(b & 0x7F) << (7 * j);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// What both paths need for one conversion. codec is an index into kWords in codec_main, which the
// switch and the function tables below must follow. The files stay owned by codec_main, in stands
// at its start, and length is the size of the whole input.
struct Run {
  int codec;
  bool decompress;
  FILE* in;
  FILE* out;
  uint64_t length;
};

// Holds input and output in memory. The compressed form is the original length as a varint, then
// the payload. With the number codec, the file 01 02 becomes 02 82 02: length 2, then 258.
int buffer_path(const Run& run) {
  const size_t L = static_cast<size_t>(run.length);
  // The spare byte keeps the vector from being empty for an empty file; the resize below takes it
  // off again.
  std::vector<uint8_t> in(L + 1, 0);
  if (L > 0 && std::fread(in.data(), 1, L, run.in) != L) return RES_BAD_INPUT;
  in.resize(L);
  std::vector<uint8_t> out;
  if (!run.decompress) {
    varint_append(L, out);
    if (run.codec == 0) {
      uint32_t v = 0;
      for (uint8_t b : in) v = (v << 8) | b;
      varint_append(v, out);
    } else {
      // Room for the worst case of every codec.
      std::vector<uint8_t> payload(codec_payload_capacity(L), 0);
      using Fn = int (*)(const uint8_t*, size_t, uint8_t*);
      // Slot 0 is null because the number codec has been handled above and must never reach the
      // table.
      static const Fn kEnc[5] = {nullptr, bytes_encode, nibble_encode, huffman_encode, lzw_encode};
      int len = kEnc[run.codec](in.data(), L, payload.data());
      if (len < 0) return -1;
      out.insert(out.end(), payload.begin(), payload.begin() + len);
    }
  } else {
    size_t pos = 0;
    uint64_t rows = 0;
    // The row length comes from the file, so it is bounded before it sizes an allocation.
    if (!read_varint_buf(in, pos, rows) || rows > kMaxRowBytes) return -1;
    std::vector<uint8_t> row(static_cast<size_t>(rows) + 1, 0);
    if (run.codec == 0) {
      uint64_t v = 0;
      if (!read_varint_buf(in, pos, v)) return -1;
      std::vector<uint8_t> b = significant_bytes(v);
      // The declared length caps the copy: a number with more significant bytes than rows must not
      // run past the row buffer.
      std::memcpy(row.data(), b.data(), std::min<size_t>(b.size(), static_cast<size_t>(rows)));
    } else {
      using Fn = int (*)(const uint8_t*, size_t, size_t, uint8_t*);
      static const Fn kDec[5] = {nullptr, bytes_decode, nibble_decode, huffman_decode, lzw_decode};
      // pos now stands just behind the length varint, so the decoder sees the payload alone.
      if (kDec[run.codec](in.data() + pos, L - pos, static_cast<size_t>(rows), row.data()) < 0) return -1;
    }
    out.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(rows));
  }
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), run.out) != out.size()) return RES_OPEN_FAILED;
  return 0;
}

// The same format as buffer_path, but the codecs pull and push single bytes through callbacks on
// the files. fgetc's negative EOF is passed on as it is, and the loops here take any negative
// value as the end of input.
int callback_path(const Run& run) {
  FILE* in = run.in;
  FILE* outf = run.out;
  GetByte get = [in] { return std::fgetc(in); };
  PutByte put = [outf](int b) { std::fputc(b & 0xFF, outf); };
  auto put_varint = [&](uint64_t v) {
    uint8_t tmp[10];
    size_t k = varint_to_buffer(v, tmp);
    for (size_t i = 0; i < k; ++i) put(tmp[i]);
  };
  const size_t L = static_cast<size_t>(run.length);
  if (!run.decompress) {
    put_varint(L);
    switch (run.codec) {
      case 0: {
        uint32_t v = 0;
        for (size_t i = 0; i < L; ++i) {
          int b = get();
          if (b < 0) return RES_BAD_INPUT;
          // Big-endian, in 32 bits: 01 02 03 gives 0x010203, and beyond four bytes the earliest
          // ones are shifted out.
          v = (v << 8) | static_cast<uint32_t>(b);
        }
        put_varint(v);
        return 0;
      }
      case 1: return bytes_encode_stream(put, get, L) < 0 ? -1 : 0;
      case 2: return nibble_encode_stream(put, get, L) < 0 ? -1 : 0;
      case 3: return huffman_encode_stream(put, get, L) < 0 ? -1 : 0;
      default: return lzw_encode_stream(put, get, L) < 0 ? -1 : 0;
    }
  }
  uint64_t rows = 0;
  // Counts the bytes of the length varint, so that the nibble case can work out how much payload
  // is left.
  int used = 0;
  {
    rows = 0;
    for (int j = 0;; ++j) {
      int b = get();
      // The same limit as read_varint_buf: a number that has not ended after ten bytes is refused.
      if (b < 0 || j >= 10) return -1;
      ++used;
      if (j < 9) rows |= static_cast<uint64_t>(b & 0x7F) << (7 * j);
      if (!(b & 0x80)) break;
    }
  }
  if (rows > kMaxRowBytes) return -1;
  const size_t n = static_cast<size_t>(rows);
  switch (run.codec) {
    case 0: {
      uint64_t v = 0;
      for (int j = 0;; ++j) {
        int b = get();
        if (b < 0 || j >= 10) return -1;
        if (j < 9) v |= static_cast<uint64_t>(b & 0x7F) << (7 * j);
        if (!(b & 0x80)) break;
      }
      for (uint8_t b : significant_bytes(v)) put(b);
      return 0;
    }
    case 1: return bytes_decode_stream(put, get, n) < 0 ? -1 : 0;
    case 3: return huffman_decode_stream(put, get, n) < 0 ? -1 : 0;
    case 4: return lzw_decode_stream(put, get, n) < 0 ? -1 : 0;
    // Codec 2, nibble. Its decoder emits half bytes, which cannot go straight to the file, so a
    // MemStream collects them in row and the finished row is written in one go.
    default: {
      size_t rest = L > static_cast<size_t>(used) ? L - static_cast<size_t>(used) : 0;
      std::vector<uint8_t> copy(rest + 1, 0);
      size_t got = std::fread(copy.data(), 1, rest, in);
      std::vector<uint8_t> row(n + 1, 0);
      MemStream ms;
      ms.init(copy.data(), row.data(), n);
      // The source holds only what was read; beyond it the stream ends.
      size_t src_left = got;
      GetByte mget = [&ms, &src_left]() -> int {
        // get_byte is not asked for more than fread delivered; a cut-off file therefore reaches
        // the decoder as end of stream.
        if (src_left == 0) return -1;
        --src_left;
        return ms.get_byte();
      };
      int r = nibble_decode_stream([&ms](int v) { ms.put_nibble(v); }, mget, n);
      if (r < 1) return -1;
      if (n > 0 && std::fwrite(row.data(), 1, n, outf) != n) return RES_OPEN_FAILED;
      return 0;
    }
  }
}

// Equivalence finds one file behind two names, such as a link, but needs both to exist. For an
// output not there yet, the resolved paths are compared instead.
bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(b, ec) && fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace

// Parses the options, runs one path into a temporary file and renames that over the output only on
// success, so a failed run leaves an earlier output as it was. Errors after parsing set result
// rather than return, so that all of them pass the clean-up at the end.
int codec_main(int argc, char** argv) {
  if (argc < 4) {
    print_usage();
    return RES_OPTION;
  }
  int codec = -1;
  bool decompress = false, func = false;
  std::string in_path, out_path;
  bool has_out = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = lower(argv[i]);
    if (a == "-codec" || a == "-c") {
      if (i + 1 >= argc) {
        std::printf("Error: missing codec mode.\n\n");
        return RES_OPTION;
      }
      std::string w = lower(argv[++i]);
      static const char* kWords[5] = {"number", "bytes", "nibble", "huffman", "lzw"};
      // Cleared again so that an unknown word in a repeated -codec is not hidden by an earlier
      // valid one.
      codec = -1;
      for (int k = 0; k < 5; ++k)
        if (w == kWords[k]) codec = k;
      if (codec < 0) {
        print_codec_usage();
        return 0;
      }
    } else if (a == "-infile" || a == "-if") {
      if (i + 1 >= argc) {
        std::printf("Error: missing input SVF file name.\n\n");
        return RES_OPTION;
      }
      in_path = argv[++i];
    } else if (a == "-outfile" || a == "-of") {
      if (i + 1 >= argc) {
        std::printf("Error: missing output ZEP file name.\n\n");
        return RES_OPTION;
      }
      out_path = argv[++i];
      has_out = true;
    } else if (a == "-decompress") {
      decompress = true;
    } else if (a == "-func") {
      func = true;
    } else {
      std::printf("Error: %s is an unrecognized or misplaced argument.\n\n", a.c_str());
      print_codec_usage();
      return RES_OPTION;
    }
  }
  if (!has_out) {
    // The extension is looked for in the file name only, not in folder names.
    size_t slash = in_path.find_last_of("/\\");
    // A dot counts only behind the last slash: a/b.in gives a/b.out, while a.d/b gives a.d/b.out.
    size_t dot = in_path.rfind('.');
    std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? in_path.substr(0, dot) : in_path;
    // Separate extensions let the outputs of both paths for one input stand side by side.
    out_path = stem + (func ? ".out2" : ".out");
  }

  std::printf("Begin generating the CODEC file \n(%s)......\n", out_path.c_str());
  int result = 0;
  // Beside the output, so the rename stays within one directory; the process id keeps concurrent
  // runs apart.
  std::string tmp = out_path + ".tmp" + std::to_string(::getpid());
  FILE* in = nullptr;
  FILE* out = nullptr;
  // Checked before anything is opened, because the final rename would replace the input.
  if (same_file(in_path, out_path)) {
    std::printf("Error: input and output name the same file %s\n\n", out_path.c_str());
    result = RES_FILE_CHECK;
  } else if (!(out = std::fopen(tmp.c_str(), "wb"))) {
    std::printf("Error: unable to write to output file %s\n\n", out_path.c_str());
    result = RES_FILE_CHECK;
  } else if (!(in = std::fopen(in_path.c_str(), "rb"))) {
    std::printf("Error: unable to read input file %s\n\n", in_path.c_str());
    result = RES_FILE_CHECK;
  } else if (std::fseek(in, 0, SEEK_END) != 0) {
    std::printf("Error: failed to fseek in file %s.\n\n", in_path.c_str());
    result = RES_BAD_INPUT;
  } else {
    long pos = std::ftell(in);
    if (pos == -1) {
      std::printf("Error: failed to ftell in file %s.\n\n", in_path.c_str());
      result = RES_BAD_INPUT;
    } else {
      std::fseek(in, 0, SEEK_SET);
      // Without -codec the number codec is used.
      Run run{codec < 0 ? 0 : codec, decompress, in, out, static_cast<uint64_t>(pos)};
      try {
        result = func ? callback_path(run) : buffer_path(run);
      } catch (const std::bad_alloc&) {
        std::printf("Error: system out of memory.\n\n");
        result = RES_NO_MEMORY;
      }
    }
  }
  if (in) std::fclose(in);
  // Closing flushes buffered bytes, so a full disk may show only here. An earlier failure keeps
  // its own code.
  if (out && std::fclose(out) != 0 && result >= 0) result = RES_OPEN_FAILED;
  if (result >= 0 && std::rename(tmp.c_str(), out_path.c_str()) != 0) {
    std::printf("Error: unable to write to output file %s\n\n", out_path.c_str());
    result = RES_OPEN_FAILED;
  }
  int16_t r16 = static_cast<int16_t>(result);
  if (r16 >= 0) {
    std::printf("\n+=======+\n");
    std::printf("| PASS! |\n");
    std::printf("+=======+\n\n");
    return 0;
  }
  // The file is already closed; the pointer only tells that the temporary file was created.
  if (out) std::remove(tmp.c_str());
  std::printf("Failed to %s file %s......\n", decompress ? "decompress" : "compress", in_path.c_str());
  std::printf("\n+-------+\n");
  std::printf("| FAIL! |\n");
  std::printf("+-------+\n\n");
  return r16;
}

}  // namespace zep
