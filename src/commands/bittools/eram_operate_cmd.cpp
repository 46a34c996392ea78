// eram_operate: ERAM and single-frame work on a device, and its side jobs
// (CRC test image, URAM statistics, report summary, tester-log report,
// refresh, status read, register-change vectors, frame bit flip).  The
// first mode option present decides; later ones are ignored.
#include <algorithm>
#include <cctype>
#include <map>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/bittools_commands.h"
#include "commands/bittools/eram_jobs.h"
#include "commands/bittools/eram_report.h"
#include "commands/bittools/wlbl_report.h"
#include "config/frame/eram_wid_map.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "config/svfgen/bit_content.h"
#include "config/svfgen/eram_loc_map.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/svf_text.h"
#include "log/log.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/cmd_options.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// The jobs return 0 for success and 1 for failure; this maps 0 to TCL_OK and anything else to
// TCL_ERROR, so a job's status must not be handed to Tcl as it is.
int Code(int status) { return status == 0 ? TCL_OK : TCL_ERROR; }

// Evaluates the words as one command line, each word one Tcl word.
int EvalWords(Tcl_Interp* interp, const std::vector<std::string>& words) {
  return CommandLine::FromWords(words).Eval(interp);
}

// The CRC test image of a bin file: the file filled with 0xFF to 512 KiB,
// its CRC-32/MPEG-2, a fill to 0xFF000 and the file's first 16 bytes.
int MakeCrcImage(Tcl_Interp* interp, std::string bin, const std::string& bit) {
  // The bin converted from -bit is a step of the image: a failed run leaves none.
  struct RemoveUnlessKept {
    std::string name;
    bool keep = false;
    // Runs on each return of MakeCrcImage. An empty name means there is nothing to delete, which
    // is the case when the caller gave -bin: that file is the caller's own and stays.
    ~RemoveUnlessKept() {
      if (!keep && !name.empty()) std::remove(name.c_str());
    }
  } converted;
  if (bin.empty()) {
    if (bit.empty()) {
      Refuse("-bin or -bit is a necessary parameter for crc");
      return 1;
    }
    bin = bittool::ReplaceExtension(bit, ".bit", "_convert.bin");
    if (EvalWords(interp, {"bit_to_bin", "-bit", bit, "-bin", bin}) != TCL_OK) {
      Refuse("Bit to bin convert failed.");
      return 1;
    }
    // The name is recorded after the conversion has succeeded. The comparison keeps the input from
    // being deleted when ReplaceExtension hands back the same name.
    if (bin != bit) converted.name = bin;
  }
  std::string data;
  if (!bittool::ReadFileBytes(bin, data)) {
    Refuse("Open file: " + bin + " failed, please check path & file.");
    return 1;
  }
  // The last step copies the first 16 bytes of the file, so a shorter one is refused before any
  // output is made.
  if (data.size() < 16) {
    Refuse("Bin file " + bin + " holds " + std::to_string(data.size()) + " bytes, at least 16 are needed for crc");
    return 1;
  }
  std::string image = data;
  // Shorter data grows to 0x80000 bytes; longer data is not cut, and the CRC then covers all of
  // it. The CRC must be taken here, before its own bytes and the second fill are added.
  if (image.size() < 0x80000) image.resize(0x80000, '\xFF');
  const std::string crc = GetCrc32BitString(std::vector<uint8_t>(image.begin(), image.end()));
  std::printf("Hex crc is: %s\n", bittool::BitsToUpperHex(crc).c_str());
  std::fflush(stdout);
  for (size_t i = 0; i + 8 <= crc.size(); i += 8) {
    uint8_t b = 0;
    // Packs eight '0'/'1' characters into a byte, first character as the top bit: "10100101"
    // becomes 0xA5. The CRC's bytes thus follow the data most significant byte first.
    for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>((b << 1) | (crc[i + k] == '1' ? 1 : 0));
    image.push_back(static_cast<char>(b));
  }
  if (image.size() < 0xFF000) image.resize(0xFF000, '\xFF');
  // The 16 bytes come from data, the unpadded file. For input of up to 512 KiB they start at
  // 0xFF000, which makes the image 0xFF010 bytes long.
  image.append(data, 0, 16);
  if (!bittool::WriteOutputFile(bittool::ReplaceExtension(bin, ".bin", "_add_crc.bin"), bin, image)) return 1;
  converted.keep = true;
  return 0;
}

// Empty text is not hexadecimal, so an item such as "NAME:" is refused by the caller. The cast
// matters because isxdigit is undefined for negative char values.
bool IsHexText(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// -gen_pcm items "NAME:HEX"; other items are skipped.
std::vector<RegisterChange> RegisterChanges(const std::vector<std::string>& items) {
  // Bad items do not stop the list. One without exactly one ':' is passed over silently, one with
  // a value that is not hexadecimal is reported and left out, and the rest are still returned in
  // their order.
  std::vector<RegisterChange> out;
  for (const std::string& item : items) {
    const size_t c = item.find(':');
    if (c == std::string::npos || item.find(':', c + 1) != std::string::npos) continue;
    std::string value = TrimText(item.substr(c + 1));
    if (StartsWithNoCase(value, "0x")) value.erase(0, 2);
    if (!IsHexText(value)) {
      Refuse("Register value " + item.substr(c + 1) + " is not hexadecimal.");
      continue;
    }
    const std::string bits = HexToBin(value).substr(0, 32);
    uint32_t v = 0;
    // Shifts the bits in from the left, so a short value fills the low end of the register:
    // "CTL:0x1F" loses its prefix and yields 31.
    for (char b : bits) v = (v << 1) | (b == '1' ? 1u : 0u);
    out.emplace_back(item.substr(0, c), v);
  }
  return out;
}

// "x.bit"/"x.bin" -> "x.vec"; other names get ".vec" appended.
std::string DefaultVecName(const std::string& input) {
  // The extension is matched in any case, so "a/X.BIT" gives "a/X.vec". A name that is nothing but
  // the extension is too short to cut and becomes ".bit.vec".
  if (EndsWithNoCase(input, ".bit") || EndsWithNoCase(input, ".bin")) {
    const std::string base = bittool::BaseName(input);
    if (base.size() > 4) return input.substr(0, input.size() - 4) + ".vec";
  }
  return input + ".vec";
}

}  // namespace

// Reads the options first, then tests the modes in a fixed order: -crc, -uram_adc, -parse_log,
// -zr_log, -refresh, -check_status, -gen_pcm, -frame without -verify, -verify, and last the ERAM
// path. The order of these tests, not the order on the command line, decides which job runs. The
// early modes work on files alone; the chain is built before the first mode that needs a device,
// and the bitstream is required after the two modes that can do without one.
int EramOperateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string bit, bin, read, partial, svf, bypass, chip_name, parse_log, mode = "pcmx8", vec, zr_log, uram_adc,
      fail_eram, gold_eram;
  GetOptionString(objc, objv, "-bit", bit);
  GetOptionString(objc, objv, "-bin", bin);
  const bool has_read = GetOptionString(objc, objv, "-read", read);
  const bool has_partial = GetOptionString(objc, objv, "-partial", partial);
  const bool has_svf = GetOptionString(objc, objv, "-svf", svf);
  const bool has_bypass = GetOptionString(objc, objv, "-bypass", bypass);
  const bool has_chip = GetOptionString(objc, objv, "-chip", chip_name);
  const bool has_parse_log = GetOptionString(objc, objv, "-parse_log", parse_log);
  GetOptionString(objc, objv, "-mode", mode);
  const bool has_vec = GetOptionString(objc, objv, "-vec", vec);
  const bool has_zr_log = GetOptionString(objc, objv, "-zr_log", zr_log);
  const bool has_uram_adc = GetOptionString(objc, objv, "-uram_adc", uram_adc);
  GetOptionString(objc, objv, "-fail_eram", fail_eram);
  GetOptionString(objc, objv, "-gold_eram", gold_eram);
  int cable = 0, speed = 6, total = 1, level = 1, frame = 0, shift = 0;
  GetOptionInt(objc, objv, "-cable", cable);
  GetOptionInt(objc, objv, "-spd", speed);
  const bool has_total = GetOptionInt(objc, objv, "-total", total);
  // The chain list holds one entry a device: a count beyond any chain is
  // refused before it is built.
  if (total > kMaxChainDevices &&
      !ReadNumberOption(objc, objv, "eram_operate", "-total", NumberRange::Between(1, kMaxChainDevices), total))
    return TCL_ERROR;
  GetOptionInt(objc, objv, "-level", level);
  const bool has_frame = GetOptionInt(objc, objv, "-frame", frame);
  GetOptionInt(objc, objv, "-shift", shift);
  const bool verify = HasOption(objc, objv, "-verify");

  if (HasOption(objc, objv, "-crc")) return Code(MakeCrcImage(interp, bin, bit));
  if (has_uram_adc) {
    if (uram_adc.empty()) {
      Refuse("Input uram adc is empty.");
      return TCL_ERROR;
    }
    return Code(RunUramStatistics(uram_adc, fail_eram, gold_eram));
  }
  if (has_parse_log) {
    if (parse_log.empty()) {
      Refuse("Input partial log file is empty.");
      return TCL_ERROR;
    }
    return Code(SummarizeEramReport(parse_log));
  }
  if (has_zr_log) {
    if (bit.empty() && bin.empty()) {
      Refuse("Parse zr log need to bit/bin parameter");
      return TCL_ERROR;
    }
    if (GenWlBlErrorReport(zr_log, bit) != 0) {
      Refuse("Caculate error.");
      return TCL_ERROR;
    }
    return TCL_OK;
  }

  // The chain: the -bypass pieces, or -total default instructions.
  std::vector<std::string> bypass_list;
  // Splits at each '_', so "FF_3F" makes two devices. An empty piece is kept as an entry: an empty
  // -bypass gives one empty entry, and a trailing '_' adds another at the end.
  if (has_bypass) {
    size_t b = 0;
    for (;;) {
      const size_t u = bypass.find('_', b);
      bypass_list.push_back(bypass.substr(b, u == std::string::npos ? std::string::npos : u - b));
      if (u == std::string::npos) break;
      b = u + 1;
    }
    // The number of pieces sets the chain length unless -total was given. This has to be settled
    // before ChainInfo is built from total.
    if (!has_total) total = static_cast<int>(bypass_list.size());
  } else {
    // A zero or negative -total gives an empty list; the test also keeps a negative number from
    // turning into a huge size_t.
    bypass_list.assign(static_cast<size_t>(total > 0 ? total : 0), kDefaultBypassInstr);
  }
  ChainInfo chain(total, level, has_bypass ? bypass : "");

  if (HasOption(objc, objv, "-refresh")) return Code(SendRefreshInstruction(&chain, speed, cable));
  if (HasOption(objc, objv, "-check_status")) {
    if (!has_chip) {
      Refuse("Check_status need -chip parameter");
      return TCL_ERROR;
    }
    // No bitstream is needed here, so the chip comes from -chip; the modes further down take it
    // from the input file instead.
    const ChipType chip(chip_name);
    std::string text;
    if (ReadStatusRegister(&chain, speed, cable, chip, text) != 0) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
    WriteLogLine(text.c_str(), 0, "");
    return TCL_OK;
  }

  // -bit wins when both files are given. From here on either kind is handled through this one
  // name.
  const std::string input = !bit.empty() ? bit : bin;
  if (input.empty()) {
    Refuse("please select input file use -bit/bin");
    return TCL_ERROR;
  }
  const ChipType chip(bittool::DeviceOfFile(input));
  if (HasOption(objc, objv, "-gen_pcm")) {
    std::vector<std::string> items;
    GetOptionList(interp, objc, objv, "-gen_pcm", items);
    if (!has_vec || vec.empty()) vec = DefaultVecName(input);
    // -shift carries the bit position, here as in the bit-flip job below. Both it and -frame
    // default to 0, and with both at 0 the vectors hold no frame rewrite.
    return Code(GenRegisterChangeVectors(chip, input, RegisterChanges(items), vec, mode, frame, shift));
  }
  // With -verify the frame is compared, not rewritten. That job needs the SVF header statements,
  // so it is left until they have been built.
  if (has_frame && !verify) {
    if (ProgramFrameBitFlip(chip, input, frame, shift, &chain, speed, cable) != 0) {
      Refuse("Change frame failed.");
      return TCL_ERROR;
    }
    return TCL_OK;
  }

  // ERAM path.
  std::set<uint32_t> partial_wids;
  if (has_partial) {
    if (partial.empty()) {
      Refuse("Input partial log file is empty.");
      return TCL_ERROR;
    }
    // Collects the WIDs of the entries in an earlier report whose Match is not TRUE. Without
    // -partial the set stays empty.
    if (ReadMismatchingWids(partial, partial_wids) != 0) return TCL_ERROR;
  }
  std::string tdr, tir, hdr, hir;
  if (!SplitBypassByLevel(level, bypass_list, tdr, tir, hdr, hir)) return TCL_ERROR;
  std::vector<std::string> svf_lines = {"// Date: " + GetDateStr(), "// Architecture: " + chip.device_name, "",
                                        "TRST OFF;", "ENDIR IDLE;", "ENDDR IDLE;", "STATE RESET;", "STATE IDLE;"};
  const std::pair<const char*, const std::string*> chain_lines[] = {{"TDR", &tdr}, {"TIR", &tir}, {"HDR", &hdr},
                                                                    {"HIR", &hir}};
  // In SVF these header and trailer settings apply to the scans that follow them, so they must
  // stand before the first SIR or SDR. They account for the other devices of the chain.
  for (const auto& [keyword, bits] : chain_lines) {
    std::string line;
    FormatChainHeaderSvf(keyword, *bits, line);
    svf_lines.push_back(line);
  }
  if (verify) return Code(VerifySingleFrame(input, svf_lines, frame, chip, cable, speed));
  // Without -svf the device's DONE is checked first.
  if (!has_svf) {
    const bool flash = FamilyRowOf(chip).flash_based;
    const std::string expect = flash ? "04000000" : "80000000";
    svf_lines.push_back(std::string("SIR 8 TDI (") + (flash ? "20" : "46") + ") ;");
    // The mask equals the expected value, so one status bit is compared and the rest are ignored:
    // bit 26 (04000000) on flash families, bit 31 (80000000) on the others.
    svf_lines.push_back("SDR 32 TDI (00000000) TDO (" + expect + ") MASK (" + expect + ") ;");
  }
  cfg::SvfFileGen gen;
  EramContentMap erams;
  // Receives the statements built so far. svf_lines is what gets written and played below, and
  // erams is what the read-back is later compared with, so both must come from this one call.
  if (!GenProgEramSvf(gen, chip, input, has_read ? 2 : 1, false, svf_lines, erams, has_read, partial_wids)) {
    Refuse("Generate svf file failed.");
    return TCL_ERROR;
  }
  // Saving the file does not replace the run: the same lines are played on the device afterwards.
  // The file is written first and therefore remains if playing fails.
  if (has_svf && !svf.empty()) {
    std::string text;
    for (const std::string& l : svf_lines) text += l + "\n";
    if (!bittool::WriteOutputFile(svf, input, text)) return TCL_ERROR;
  }
  std::vector<std::string> runs;
  {
    // The cable is this command's from the engine reset to the read-back.
    CableHold hold;
    if (!hold) {
      ReportMessage(MSG_PRG, 9520);
      return TCL_ERROR;
    }
    cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
    // The engine is shared by the whole process, so it is reset under the hold before the new
    // statements are recorded.
    e->Reset("");
    if (!GenVector(e, svf_lines, false)) return TCL_ERROR;
    if (EvalWithRunHidden(ProgramSvfLine(speed, cable), GetThreadInterp()) != TCL_OK) return TCL_ERROR;
    // Must happen inside this block: once the hold ends, another thread may reset the engine. The
    // copy in runs lets the report be built without holding the cable.
    e->GetReadbackData(runs);
  }
  if (!has_read) return TCL_OK;
  std::vector<std::string> readback;
  for (std::string run : runs) {
    if (FamilyRowOf(chip).sram_frames != SramFrames::kNone && run.size() >= 38) {
      // The block's first word, then its data past the read's gap bits.
      const size_t from = run.size() == 32775 ? 39 : 38;
      std::string rebuilt = run.substr(0, 32) + run.substr(from, 32736);
      // Turns the bit order round inside each 32-bit word while the words keep their places: a
      // word read as '1' followed by 31 zeros becomes 00000001.
      for (size_t w = 0; w + 32 <= rebuilt.size(); w += 32) std::reverse(rebuilt.begin() + w, rebuilt.begin() + w + 32);
      // Cuts a trailing part word, which the loop above did not reverse. A full block of 1024
      // words loses nothing.
      rebuilt.resize(rebuilt.size() / 32 * 32);
      run = rebuilt;
    }
    readback.push_back(bittool::BitsToUpperHex(run));
  }
  // The report names every block; without the names there is no report,
  // and the command fails (the map readers have said why).
  std::map<uint32_t, std::string> names;
  // On flash families the names depend on the content of this bitstream; on the others the chip
  // alone gives them.
  if (FamilyRowOf(chip).flash_based) {
    PartialBitContent content;
    EramWidLocMap wid_loc;
    EramLocWidMap loc_wid;
    if (!GetPartialBitContentFromFile(input, chip, content) || !GetEramWidLocMap(chip, content, wid_loc, loc_wid))
      return TCL_ERROR;
    for (const auto& [wid, loc] : wid_loc) names[static_cast<uint32_t>(wid)] = loc;
  } else {
    EramNameWidMap by_name;
    EramWidMap by_wid;
    if (!GetEramWidMap(chip, by_name, by_wid)) return TCL_ERROR;
    names.insert(by_wid.begin(), by_wid.end());
  }
  // The value of -read is the report's file name. A report that was written but is incomplete
  // still makes the command fail.
  return WriteEramReport(erams, readback, names, HasOption(objc, objv, "-err_only"), read) ? TCL_OK : TCL_ERROR;
}
