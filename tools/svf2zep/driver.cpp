#include "driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "decoder.h"
#include "encoder.h"
#include "options.h"

namespace zep {

namespace {

// Version parts: release, patch number, build number.
constexpr const char* kRelease = "6.4";
constexpr int kPatch = 0;
constexpr int kBuild = 38014;

std::string lower(const char* s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

void print_banner() {
  std::printf("============================================================\n");
  std::printf("      Svf2Zep Version %s \n", version_string().c_str());
  std::printf("============================================================\n");
}

void print_pass() {
  std::printf("\n+=======+\n");
  std::printf("| PASS! |\n");
  std::printf("+=======+\n\n");
}

void print_fail() {
  std::printf("\n+-------+\n");
  std::printf("| FAIL! |\n");
  std::printf("+-------+\n\n");
}

bool all_digits(const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(b, ec) && fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// The default name of the other file: the path without its last four
// characters (the extension) and the new extension.
std::string swap_extension(const std::string& path, const char* ext) {
  if (path.size() < 4) return path + ext;
  return path.substr(0, path.size() - 4) + ext;
}

// True when `path` can take the output: an existing file opens for writing
// (without truncating it, and without waiting for a pipe's reader), and a
// fresh temporary file beside it is created, whose name is returned in `tmp`.
bool output_writable(const std::string& path, std::string& tmp) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != ENOENT) {
    return false;
  }
  const std::string base = path + ".tmp" + std::to_string(::getpid());
  for (int i = 0; i < 100; ++i) {
    tmp = i == 0 ? base : base + "." + std::to_string(i);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

std::string version_string() { return std::string(kRelease) + "." + std::to_string(kPatch) + "." + std::to_string(kBuild); }

void print_usage() {
  std::printf("Usage: svf2zep [ -help |\n");
  std::printf("                 -svffile <svf file path> [ -zepfile <zep file path> ]\n");
  std::printf("                 [ -full ]\n");
  std::printf("                 [ -comment ]\n");
  std::printf("                 [ -header < header string > ] |\n");
  std::printf("                 -r -zepfile <zep file path> [ -svffile <svf file path> ]\n");
  std::printf("               ]\n");
  std::printf("Descriptions:           \n");
  std::printf("    -help:      Displays usage.\n");
  std::printf("    -svffile:   Specifies the input SVF file.\n");
  std::printf("    -max_size:  Specifies the maximum value allowed to allocate memory for a row of data in Kbytes.\n");
  std::printf("                Ex. 8,16,32,64...Default: 64 KBytes.\n");
  std::printf("    -zepfile:   Specifies the output ZEP file.\n");
  std::printf("    -full:      Disables compression.\n");
  std::printf("                Default: compression is on.\n");
  std::printf("    -comment:   Generates ZEP file with the SVF comments.\n");
  std::printf("                Default: comments are off.\n");
  std::printf("    -header:    Generates ZEP file with the specified header.\n");
  std::printf("                Default: header are off.\n");
  std::printf("    -r:         Converts the other way: reads the ZEP file of -zepfile and writes the SVF file\n");
  std::printf("                of -svffile. Default SVF file: the ZEP file's path ending in .svf.\n");
  std::printf("Exit status:            \n");
  std::printf("    0:          The output file was written, or the usage was displayed.\n");
  std::printf("    1:          The conversion failed: an input that cannot be read or converted, an output\n");
  std::printf("                that cannot be written; no output file is left.\n");
  std::printf("    2:          A usage error: an unknown, misplaced or incomplete option.\n");
  std::printf("Examples:               \n");
  std::printf("    svf2zep -svffile /home/user/file.svf -zepfile /home/user/file.zep\n");
  std::printf("    svf2zep -svffile /home/user/file.svf -zepfile /home/user/file.zep -comment -header \"test\"\n");
  std::printf("    svf2zep -r -zepfile /home/user/file.zep -svffile /home/user/file.svf\n");
  std::printf("\n");
}

int exit_status(int result) {
  if (result >= 0) return 0;
  return result == RES_OPTION ? 2 : 1;
}

int svf2zep_main(int argc, char** argv) {
  print_banner();
  if (argc < 2) {
    print_usage();
    return RES_OPTION;
  }
  {
    std::string first = lower(argv[1]);
    if (first == "-codec" || first == "-c") return codec_main(argc, argv);
  }

  ConvertOptions opt;
  bool reverse = false;
  std::string svf_path, zep_path;
  bool has_svf = false, has_zep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = lower(argv[i]);
    const bool has_operand = i + 1 < argc;
    if (a == "-help" || a == "-h" || a == "--help") {
      print_usage();
      return 0;
    } else if (a == "-svffile" || a == "-sf") {
      if (!has_operand) {
        std::printf("Error: missing input SVF file name.\n\n");
        return RES_OPTION;
      }
      svf_path = argv[++i];
      has_svf = true;
    } else if (a == "-zepfile" || a == "-zf") {
      if (!has_operand) {
        std::printf("Error: missing output ZEP file name.\n\n");
        return RES_OPTION;
      }
      zep_path = argv[++i];
      has_zep = true;
    } else if (a == "-full") {
      opt.compress = false;
    } else if (a == "-comment") {
      opt.comment = true;
    } else if (a == "-header") {
      if (!has_operand) {
        std::printf("Error: missing header string.\n\n");
        return RES_OPTION;
      }
      opt.header = argv[++i];
    } else if (a == "-r") {
      reverse = true;
    } else if (a == "-skip_line_header") {
      opt.skip_line_header = true;
    } else if (a == "-debug" || a == "-d") {
      opt.debug = true;
    } else if (a == "-uppercase" || a == "-u") {
      opt.uppercase = true;
    } else if (a == "-max_size") {
      if (!has_operand) {
        std::printf("Error: missing maximum buffer size input.\n\n");
        return RES_OPTION;
      }
      std::string v = lower(argv[++i]);
      long limit;
      if (!v.empty() && v.back() == 'd') {
        // Exactly this many bits; a limit below one bit would never end the
        // chunking of long shifts.
        limit = std::atol(v.substr(0, v.size() - 1).c_str());
        if (limit < 1) {
          std::printf("Error: max_size must be greater than 0.\n\n");
          return RES_OPTION;
        }
      } else {
        long n = std::atol(v.c_str());
        if (n < 1) {
          std::printf("Error: max_size must be greater than 0.\n\n");
          return RES_OPTION;
        }
        if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16 && n != 32 && n != 64 && n != 128 && n != 256) {
          std::printf("Error: max_size must be equal to 1,2,4,8,16,32,64,128 or 256.\n\n");
          return RES_OPTION;
        }
        limit = n * 1000;
      }
      opt.row_limit = static_cast<uint64_t>(limit);
      std::printf("Max buffer size: %ld\n", limit);
    } else if (a == "-clock") {
      if (!has_operand) {
        std::printf("Error: missing frequency input.\n\n");
        return RES_OPTION;
      }
      std::string v = lower(argv[++i]);
      if (v.empty() || (v.back() != 'k' && v.back() != 'm')) {
        std::printf("Error: %s is an unrecognized frequency.\n\n", v.c_str());
        return RES_OPTION;
      }
      if (!all_digits(v, v.size() - 1)) {
        std::printf("Error: %s is an invalid frequency setting.\n\n", v.c_str());
        return RES_OPTION;
      }
      // The pre-scan of the conversion sets the frequency of the run, so the
      // value checked here does not change the output.
    } else if (a == "-max_tck") {
      if (!has_operand) {
        std::printf("Error: missing max_tck input.\n\n");
        return RES_OPTION;
      }
      std::string v = lower(argv[++i]);
      if (v != "no" && std::atol(v.c_str()) < 1) {
        std::printf("Error: max_tck must be greater than 0.\n\n");
        return RES_OPTION;
      }
      // As -clock: the pre-scan resets the TCK limit and flag of the run.
    } else {
      std::printf("Error: %s is an unrecognized or misplaced argument.\n\n", a.c_str());
      print_usage();
      return RES_OPTION;
    }
  }

  if (!reverse && !has_zep) zep_path = swap_extension(svf_path, ".zep");
  if (reverse && !has_svf) svf_path = swap_extension(zep_path, ".svf");
  const std::string& in_path = reverse ? zep_path : svf_path;
  const std::string& out_path = reverse ? svf_path : zep_path;

  // File checks: the input must be readable and the output writable; the
  // output is created and removed again.  An output naming the input is
  // refused before anything is opened for writing.
  if (FILE* f = std::fopen(in_path.c_str(), reverse ? "rb" : "r")) {
    std::fclose(f);
  } else {
    std::printf("Error: unable to read to input file %s\n\n", in_path.c_str());
    return RES_FILE_CHECK;
  }
  if (same_file(in_path, out_path)) {
    std::printf("Error: input and output name the same file %s\n\n", in_path.c_str());
    return RES_FILE_CHECK;
  }
  // The output is written under a temporary name in its own folder and
  // renamed when complete, so an existing output stays as it was until then
  // (and whenever the conversion fails).  The check opens an existing output
  // for writing without truncating it and creates the temporary file, which
  // proves the folder writable.
  std::string tmp;
  if (!output_writable(out_path, tmp)) {
    std::printf("Error: unable to write to output file %s\n\n", out_path.c_str());
    return RES_FILE_CHECK;
  }

  if (reverse)
    std::printf("Begin generating the SVF file \n(%s)......\n", out_path.c_str());
  else if (!opt.compress)
    std::printf("Begin generating the full ZEP file \n(%s)......\n", out_path.c_str());
  else
    std::printf("Begin generating the compressed ZEP file \n(%s)......\n", out_path.c_str());

  long line = 0;
  int result = reverse ? zep_to_svf(zep_path, tmp, opt) : svf_to_zep(svf_path, tmp, opt, &line);
  int16_t r16 = static_cast<int16_t>(result);
  if (r16 >= 0 && std::rename(tmp.c_str(), out_path.c_str()) != 0) {
    std::printf("Error: unable to write to output file %s\n\n", out_path.c_str());
    r16 = RES_OPEN_FAILED;
  }
  if (r16 >= 0) {
    print_pass();
    return 0;
  }
  std::remove(tmp.c_str());
  if (!reverse) std::printf("Failed at SVF line %d in generating the ZEP file......\n", static_cast<int>(line));
  print_fail();
  return r16;
}

}  // namespace zep
