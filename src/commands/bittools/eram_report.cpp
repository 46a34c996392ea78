/*
 * Writes ERAM read-back reports as JSON and reads them back to pick out mismatching blocks, print
 * a summary or compare two reports URAM by URAM. The writer pairs the bitstream's blocks with the
 * read-back strings by position and stores an entry for a block with its WID, match flag, error
 * count and both hex texts. The readers load the file through ReadReport and look up the same key
 * names, so a key changed on one side must be changed on the other. For the URAM statistics a
 * separate text file says which ERAM blocks make up a URAM; its names must equal the shortened
 * entry names taken from the reports. Nothing is kept between calls: results leave through the out
 * parameters, the messages and the written files.
 */
#include "commands/bittools/eram_report.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <fstream>
#include <sstream>

#include "arch/text_table.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "commands/bittools/bittool_util.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace pt = boost::property_tree;

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }
void Info(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }

constexpr uint32_t kNoRowLimit = 0xFFFFFFFFu;

// Entry names are single keys, never paths: '.' is not a separator here.
pt::ptree::path_type Key(const std::string& name) { return pt::ptree::path_type(name, '\0'); }

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills a local struct instead of the static one localtime shares, so threads do not overwrite
  // each other's time. The text takes 19 characters for a four-digit year, well inside buf.
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Reads a report; false after PRG-8000 with the reader's text, or
// "Got eram data failed from log file." when it has no "EramContent".
bool ReadReport(const std::string& file, pt::ptree& tree, const pt::ptree*& content) {
  try {
    // Throws for a file that cannot be opened as well as for malformed JSON, so the handler covers
    // both.
    pt::read_json(file, tree);
  } catch (const std::exception& e) {
    Refuse(e.what());
    return false;
  }
  content = nullptr;
  const auto it = tree.find("EramContent");
  if (it == tree.not_found()) {
    Refuse("Got eram data failed from log file.");
    return false;
  }
  // Points into tree and owns nothing: the caller must keep tree alive and unchanged for as long
  // as it uses content.
  content = &it->second;
  return true;
}

// A member's text value; false after PRG-8000 naming the missing key.
bool Member(const std::string& entry, const pt::ptree& node, const char* key, std::string& value) {
  // Looks at the direct children of the entry. A missing key leaves value untouched, and callers
  // decide whether that skips the entry.
  const auto it = node.find(key);
  if (it == node.not_found()) {
    Refuse("No such node (" + std::string(key) + ") in " + entry);
    return false;
  }
  value = it->second.data();
  return true;
}

// Accepts blanks around the number, one sign and 1 to 18 digits; out is set on success alone.
// "-12" gives -12, while "", "+" and "1x" are refused.
bool ParseDecimal(const std::string& text, int64_t& out) {
  const std::string t = TrimText(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // The largest 18-digit number is below 2^63, so the loop cannot overflow. The limit counts
  // leading zeros too.
  if (i == t.size() || t.size() - i > 18) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    v = v * 10 + (t[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

size_t CountOnes(const std::string& bits) { return static_cast<size_t>(std::count(bits.begin(), bits.end(), '1')); }

}  // namespace

bool WriteEramReport(const EramContents& erams, const std::vector<std::string>& readback,
                     const std::map<uint32_t, std::string>& names, bool err_only, const std::string& file) {
  // A count or length that does not pair up is reported and the report is
  // written with the blocks that do; the result is then a failure, as the
  // report holds less than the read-back asked for.
  bool complete = readback.size() == erams.size();
  if (!complete)
    Refuse("Eram count in bit: " + std::to_string(erams.size()) + ", Read back count: " +
           std::to_string(readback.size()));
  pt::ptree tree;
  tree.put("Version", "1.0");
  tree.put("Comment", "Eram read back values.");
  tree.put("Data", LocalTimeText());
  pt::ptree content;
  size_t index = 0;
  for (const auto& [wid, words] : erams) {
    // Blocks and read-back strings are matched by position in the iteration order of erams. A
    // block beyond the last string gets an empty one, which the length check below then catches.
    const std::string back = index < readback.size() ? readback[index] : std::string();
    // Advances before any continue, so a block that is skipped does not shift the pairing of those
    // after it.
    ++index;
    std::string in_bit;
    in_bit.reserve(words.size() * 8);
    // Eight hex digits a word, in the same layout the caller gives the read-back; 1024 words make
    // 8192 digits.
    for (uint32_t w : words) in_bit += IntToHexStr(w, 8);
    if (in_bit.size() != back.size()) {
      Refuse("EramInBit: " + std::to_string(in_bit.size()) + ", EramReadBack: " + std::to_string(back.size()));
      complete = false;
      continue;
    }
    const bool match = IsEqualNoCase(in_bit, back);
    uint64_t errors = 0;
    if (!match) {
      // The expansion to bits is done for differing blocks alone. Digits F and E differ in one
      // bit, so they count as 1 error, not as a whole digit.
      const std::string a = HexToBin(in_bit), b = HexToBin(back);
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) errors += a[i] != b[i];
    }
    // Stands after the length check, so a block of the wrong length still makes the result a
    // failure when matching blocks are being left out.
    if (err_only && match) continue;
    pt::ptree entry;
    entry.put("WID", IntToHexStr(wid, 8));
    entry.put("Match", match ? "TRUE" : "FALSE");
    entry.put("ErrorBits", std::to_string(errors));
    entry.put("EramInBit", in_bit);
    entry.put("EramReadBack", back);
    const auto name = names.find(wid);
    // A block without a known name is filed under its WID in eight hex digits. add_child appends
    // even when the key exists, so two blocks with the same name both stay in the report.
    content.add_child(Key(name != names.end() ? name->second : IntToHexStr(wid, 8)), entry);
  }
  // With no entries, Boost writes this node as an empty string. ReadReport still finds it, and the
  // readers then loop over nothing.
  tree.add_child("EramContent", content);
  std::ostringstream text;
  pt::write_json(text, tree, true);
  // The write stands first in the condition so that an incomplete report still reaches the disk
  // before the failure is returned.
  return bittool::WriteOutputFile(file, "", text.str()) && complete;
}

int ReadMismatchingWids(const std::string& file, std::set<uint32_t>& wids) {
  pt::ptree tree;
  const pt::ptree* content = nullptr;
  if (!ReadReport(file, tree, content)) return 1;
  for (const auto& [name, node] : *content) {
    std::string wid, match;
    // An entry that lacks a key is reported and passed over; the function still returns 0 with the
    // WIDs of the others.
    if (!Member(name, node, "WID", wid) || !Member(name, node, "Match", match)) continue;
    // Whatever is not TRUE, in any case, counts as a mismatch. The set keeps a repeated WID once.
    if (!IsEqualNoCase(match, "TRUE")) wids.insert(HexStrToInt(wid));
  }
  return 0;
}

// Makes one pass over the entries: matching blocks go into the bit totals without a row, differing
// ones get a row and an error class, and blocks that look unread are listed in a second message.
// An entry with a missing key is skipped, but two data texts of different length end the summary
// with 1 before any table is shown.
int SummarizeEramReport(const std::string& file) {
  pt::ptree tree;
  const pt::ptree* content = nullptr;
  if (!ReadReport(file, tree, content)) return 1;
  TableRows rows = {{"Location", "Wid", "Nums 0", "Nums 1", "Error", "1to0", "0to1"}};
  uint64_t zeros_total = 0, ones_total = 0, errors_total = 0, down_total = 0, up_total = 0;
  uint64_t erroneous = 0, single = 0, dual = 0, multi = 0;
  std::vector<std::string> flipped;
  for (const auto& [name, node] : *content) {
    std::string wid, match, error_bits, in_bit, back;
    if (!Member(name, node, "WID", wid) || !Member(name, node, "Match", match) ||
        !Member(name, node, "ErrorBits", error_bits) || !Member(name, node, "EramInBit", in_bit) ||
        !Member(name, node, "EramReadBack", back))
      continue;
    const std::string a = HexToBin(in_bit), b = HexToBin(back);
    // A 32768-bit block counts 20480 bits.
    const uint64_t nominal = a.size() == 32768 ? 20480 : a.size();
    const uint64_t ones = CountOnes(a);
    // A 32768-bit block with 5000 ones has 20480 - 5000 = 15480 zeros. The test avoids unsigned
    // wrap-around when there are more ones than the nominal size.
    const uint64_t zeros = nominal >= ones ? nominal - ones : 0;
    if (IsEqualNoCase(match, "TRUE")) {
      ones_total += ones;
      zeros_total += zeros;
      continue;
    }
    if (a.size() != b.size()) {
      Refuse("eram in bit & read back data not match");
      return 1;
    }
    // Directions are seen from the bitstream: down counts a 1 read back as 0, up a 0 read back as
    // 1.
    uint64_t up = 0, down = 0;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) (a[i] == '1' ? down : up) += 1;
    ones_total += ones;
    zeros_total += zeros;
    int64_t count = 0;
    if (!ParseDecimal(error_bits, count)) {
      Refuse("ErrorBits of " + name + " is not a number: " + error_bits);
      continue;
    }
    // As many 0to1 changes as there are zeros, for example 15480 of 15480, is taken as a block
    // that was not really read. It gets no row and no error class, so it cannot swamp the error
    // counts.
    if (zeros == up) {
      flipped.push_back("Location: " + name + ", readback fuse has flipped. willn`t include in caculate");
      continue;
    }
    (count == 1 ? single : count == 2 ? dual : multi) += 1;
    ++erroneous;
    // The count is the one stored in the report, not up + down. A negative number adds nothing
    // instead of wrapping to a huge unsigned value.
    errors_total += static_cast<uint64_t>(std::max<int64_t>(count, 0));
    rows.push_back({name, wid, std::to_string(zeros), std::to_string(ones), error_bits, std::to_string(down),
                    std::to_string(up)});
    down_total += down;
    up_total += up;
  }
  rows.push_back({"TOTAL", "", std::to_string(zeros_total), std::to_string(ones_total), std::to_string(errors_total),
                  std::to_string(down_total), std::to_string(up_total)});
  const std::vector<std::pair<const char*, uint64_t>> counts = {
      {"TotalErrEram", erroneous}, {"SingBitFlip", single}, {"DoubleBitFlip", dual}, {"MultiBitFlip", multi}};
  // Padded with "-" to the seven cells of the heading row, since these counters share the table
  // with the blocks.
  for (const auto& [label, n] : counts) rows.push_back({label, std::to_string(n), "-", "-", "-", "-", "-"});
  std::string table;
  FormatTable(table, rows, "Detail log info:\n", 30, kNoRowLimit);
  Info(table);
  if (!flipped.empty()) {
    std::string text;
    for (const std::string& f : flipped) text += f + "\n";
    text += "Total haven't readback count is: " + std::to_string(flipped.size());
    Info(text);
  }
  return 0;
}

bool ReadUramAdcFile(std::map<uint32_t, std::string>& locations, std::map<uint32_t, std::vector<std::string>>& names,
                     const std::string& file) {
  // Both maps are emptied first, so nothing from an earlier file survives even when this one
  // cannot be opened.
  locations.clear();
  names.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = TrimText(raw);
    if (line.empty()) continue;
    // A line holding both marks counts as a URAM line, because this one is tested first. Lines
    // with neither are ignored.
    const bool uram = ContainsNoCase(line, "u_uram");
    if (!uram && !ContainsNoCase(line, "_eram")) continue;
    // The index lies between the first '[' and the first ']', the value between the first '=' and
    // the last '}'. "{u_uram[3]=X1}" gives index 3 and value X1; a line where these are missing or
    // out of order is skipped.
    const size_t open = line.find('['), close = line.find(']'), eq = line.find('='), brace = line.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open || eq == std::string::npos ||
        brace == std::string::npos || brace < eq)
      continue;
    const std::string index = TrimText(line.substr(open + 1, close - open - 1));
    const std::string value = TrimText(line.substr(eq + 1, brace - eq - 1));
    int64_t n = 0;
    // The range test comes before the cast, so an index that does not fit 32 bits is skipped
    // instead of being cut down to another block's number.
    if (index.empty() || value.empty() || !ParseDecimal(index, n) || n < 0 || n > 0xFFFFFFFFll) continue;
    if (uram)
      locations[static_cast<uint32_t>(n)] = value;
    else
      names[static_cast<uint32_t>(n)].push_back(value);
  }
  // One URAM location and one ERAM name are the least that counts as success. An index may still
  // have names without a location; the caller then shows an empty one.
  return !locations.empty() && !names.empty();
}

int ReadEramReportBits(const std::string& file, std::map<std::string, std::string>& bits) {
  pt::ptree tree;
  const pt::ptree* content = nullptr;
  if (!ReadReport(file, tree, content)) return 1;
  for (const auto& [name, node] : *content) {
    std::string back;
    // Shorter names are passed over without a message, and the length test keeps substr from
    // throwing.
    if (name.size() < 11 || !Member(name, node, "EramReadBack", back)) continue;
    std::string key = name.substr(11);
    // The key is the name without its first 11 characters and without underscores:
    // "ABCDEFGHIJK12_34" is stored as "1234". CompareUramBlock finds blocks by this form, so the
    // names in the text file must be written the same way.
    key.erase(std::remove(key.begin(), key.end(), '_'), key.end());
    bits[key] = HexToBin(back);
  }
  return 0;
}

// Compares the blocks of one URAM in two reports, with gold as the reference. Returns six decimal
// texts in the order total, zeros, ones, errors, 1to0, 0to1, or an empty list after a message when
// input is empty, a name is absent from either report or two sizes differ.
std::vector<std::string> CompareUramBlock(const std::vector<std::string>& block,
                                          const std::map<std::string, std::string>& fail,
                                          const std::map<std::string, std::string>& gold,
                                          std::vector<std::string>& dropped) {
  if (block.empty() || fail.empty() || gold.empty()) {
    Refuse("check single uram haven't pass in usefull data.");
    return {};
  }
  // Nine blocks of 16384 bits, the 16384 being 1024 words with 16 counted bits each.
  int64_t total = 147456;
  uint64_t ones = 0, errors = 0, down = 0, up = 0;
  std::vector<std::string> left_out;
  for (const std::string& name : block) {
    const auto f = fail.find(name), g = gold.find(name);
    if (f == fail.end() || g == gold.end()) {
      Refuse("Haven't found " + name + " data in eram");
      return {};
    }
    // Equal sizes are required because the loop below is bounded by the gold text but indexes
    // both.
    if (f->second.size() != g->second.size()) {
      Refuse(name + " data size not equal");
      return {};
    }
    uint64_t o = 0, d = 0, u = 0;
    const std::string& a = f->second;
    const std::string& r = g->second;
    // The low 16 bits of each 32-bit word: characters 16 to 31.
    for (size_t w = 0; w + 32 <= r.size(); w += 32)
      for (size_t i = w + 16; i < w + 32; ++i) {
        // Ones are counted in the gold data, and the direction of a change is also seen from
        // there: d is a gold 1 that reads 0 in the failing report.
        o += r[i] == '1';
        if (a[i] != r[i]) (r[i] == '1' ? d : u) += 1;
      }
    // With 999 differences a block still counts; with 1000 it is left out of all figures and its
    // bits leave the total, so one dropped block gives 147456 - 16384 = 131072.
    if (d + u < 1000) {
      ones += o;
      errors += d + u;
      down += d;
      up += u;
    } else {
      total -= 16384;
      left_out.push_back(name);
    }
  }
  // Done after the loop, so a call that fails half-way adds no names to the caller's list.
  dropped.insert(dropped.end(), left_out.begin(), left_out.end());
  return {std::to_string(total), std::to_string(total - static_cast<int64_t>(ones)), std::to_string(ones),
          std::to_string(errors), std::to_string(down), std::to_string(up)};
}

// Joins the two maps by index, compares the blocks URAM by URAM and writes two tables and the list
// of dropped blocks to a log named after the failing report. A URAM that cannot be compared keeps
// its row but adds nothing to the sums, and does not make the job fail.
int RunUramStatistics(const std::string& adc_file, const std::string& fail_file, const std::string& gold_file) {
  std::map<uint32_t, std::string> locations;
  std::map<uint32_t, std::vector<std::string>> blocks;
  if (!ReadUramAdcFile(locations, blocks, adc_file)) {
    Refuse("Got map from " + adc_file + " failed.");
    return 1;
  }
  std::map<std::string, std::string> fail, gold;
  if (ReadEramReportBits(fail_file, fail) != 0 || ReadEramReportBits(gold_file, gold) != 0) {
    Refuse("Got fail & gold eram value failed.");
    return 1;
  }
  // "x.json" -> "x_fail.log"; a name without ".json" gets the suffix added.
  std::string log = fail_file;
  bool replaced = false;
  // The search runs on a lower-case copy, so ".JSON" is found too, and the copy is made anew after
  // a replacement. Stepping by 9, the length of "_fail.log", resumes behind the inserted text.
  for (size_t at = 0; (at = ToLowerText(log).find(".json", at)) != std::string::npos; at += 9) {
    log.replace(at, 5, "_fail.log");
    replaced = true;
  }
  if (!replaced) log += "_fail.log";

  TableRows table1 = {{"UramLocation", "TotalBits", "Total 0", "Total 1", "Total_Err", "1to0", "0to1", "Eram0",
                       "Eram1", "Eram2", "Eram3", "Eram4", "Eram5", "Eram6", "Eram7", "Eram8"}};
  std::map<std::string, std::vector<std::string>> drops;
  int64_t sums[6] = {0, 0, 0, 0, 0, 0};
  uint64_t single = 0, dual = 0, multi = 0, any = 0;
  for (const auto& [index, names] : blocks) {
    const auto loc = locations.find(index);
    const std::string location = loc != locations.end() ? loc->second : std::string();
    std::vector<std::string> dropped;
    const std::vector<std::string> stats = CompareUramBlock(names, fail, gold, dropped);
    drops[location] = dropped;
    std::vector<std::string> row = {location};
    row.insert(row.end(), stats.begin(), stats.end());
    row.insert(row.end(), names.begin(), names.end());
    table1.push_back(row);
    // A block without statistics adds nothing to the sums.
    if (stats.size() != 6) continue;
    for (int c = 0; c < 6; ++c) {
      int64_t v = 0;
      // The figures come back as text for the table and are parsed again here; column c of the
      // statistics is column c of the sums row.
      ParseDecimal(stats[static_cast<size_t>(c)], v);
      sums[c] += v;
    }
    int64_t err = 0;
    // Position 3 is the error count in the order CompareUramBlock returns. Two errors add one to
    // dual and one to any, while a URAM without errors adds to none of the counters.
    ParseDecimal(stats[3], err);
    if (err == 1) ++single;
    else if (err == 2) ++dual;
    else if (err > 2) ++multi;
    if (err > 0) ++any;
  }
  std::string out;
  FormatTable(out, table1, "", 20, kNoRowLimit);
  out += "\n";
  TableRows table2 = {{"TotalBits", "Total 0", "Total 1", "Total_Err", "1to0", "0to1", "single", "dual", "multi",
                       "total"}};
  std::vector<std::string> sum_row;
  for (int64_t s : sums) sum_row.push_back(std::to_string(s));
  // The order must follow the last four headings of table2, after the six sums.
  for (uint64_t n : {single, dual, multi, any}) sum_row.push_back(std::to_string(n));
  table2.push_back(sum_row);
  FormatTable(out, table2, "", 20, kNoRowLimit);
  out += "\n";
  out += "Record drop items\n";
  size_t blocks_dropped = 0, names_dropped = 0;
  for (const auto& [location, names] : drops) {
    // A URAM with nothing dropped has an empty list here and is neither printed nor counted.
    if (names.empty()) continue;
    ++blocks_dropped;
    names_dropped += names.size();
    out += location + " : ";
    for (const std::string& n : names) out += n + " ";
    out += "\n";
  }
  out += "Filter out uram block: " + std::to_string(blocks_dropped) + " eram block: " + std::to_string(names_dropped) +
         "\n";
  return bittool::WriteOutputFile(log, fail_file, out) ? 0 : 1;
}
