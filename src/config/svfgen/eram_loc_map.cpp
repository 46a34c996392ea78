// The WID/location maps of the KV4030, TR8 and QV3 dies, read out of the
// bitstream's frames at the offsets of their ERAM columns.
#include "config/svfgen/eram_loc_map.h"

#include <cstdio>
#include <vector>

#include "arch/chip_type.h"
#include "bits/int_hex.h"
#include "config/packet/bit_file_id.h"
#include "ui/message.h"

namespace {

using ColumnTable = std::map<std::string, int32_t>;  // location (without column) -> offset
// One ERAM column of a die: the frame that holds its WID fields and, per block location, where the
// field starts in that frame. Column name and location join to names such as x6y5_0.
struct Column {
  const char* name;   // "x6"
  size_t frame;       // index into the frames
  ColumnTable table;
};

constexpr const char* kNotSupported = "Get eram wid & loc mapping not support current device.";

void Quad(ColumnTable& t, const char* row, int32_t o0, int32_t o1, int32_t o2, int32_t o3) {
  const int32_t o[4] = {o0, o1, o2, o3};
  for (int k = 0; k < 4; ++k) t[std::string(row) + "_" + std::to_string(k)] = o[k];
}
// The "_k" offsets of a QV3 row: the "_0" offset less 120 per block.
void Qv3Row(ColumnTable& t, const char* row, int32_t o0) { Quad(t, row, o0, o0 - 120, o0 - 240, o0 - 360); }

// common holds y5 and y14, the rows these four columns share; the others are added per column, as
// x21 has y25 where the rest have y23, and x29 has no y32. Offsets count in the frame as
// BuildTrimmed cuts it, so they go with its arguments for this die.
std::vector<Column> Kv4030Columns() {
  ColumnTable common;  // y5, y14, y23, y32 of column x6
  Quad(common, "y5", 2316, 2196, 2076, 1956);
  Quad(common, "y14", 1830, 1710, 1590, 1470);
  ColumnTable y23, y32;
  Quad(y23, "y23", 1342, 1222, 1102, 982);
  Quad(y32, "y32", 856, 736, 616, 496);
  std::vector<Column> cols(4);
  cols[0] = {"x6", 213, common};
  cols[0].table["y2_0"] = 2442;
  cols[0].table.insert(y23.begin(), y23.end());
  cols[0].table.insert(y32.begin(), y32.end());
  cols[0].table["y41_0"] = 334;
  cols[1] = {"x12", 397, common};
  cols[1].table["y0_0"] = 2586;
  cols[1].table["y0_1"] = 2466;
  cols[1].table.insert(y23.begin(), y23.end());
  cols[1].table.insert(y32.begin(), y32.end());
  cols[1].table["y41_0"] = 370;
  cols[1].table["y41_1"] = 250;
  cols[1].table["y41_2"] = 130;
  cols[2] = {"x21", 673, common};
  cols[2].table["y2_0"] = 2442;
  cols[2].table["y25_0"] = 1234;
  cols[2].table["y25_1"] = 1114;
  cols[2].table["y25_2"] = 994;
  cols[2].table.insert(y32.begin(), y32.end());
  cols[3] = {"x29", 919, common};
  cols[3].table["y2_0"] = 2442;
  cols[3].table.insert(y23.begin(), y23.end());
  return cols;
}

std::vector<Column> Tr8Columns() {
  ColumnTable t;
  t["y0_0"] = 2226;
  Quad(t, "y3", 2100, 1980, 1860, 1740);
  Quad(t, "y12", 1614, 1494, 1374, 1254);
  Quad(t, "y21", 1126, 1006, 886, 766);
  // Copied before y30 is added, since x24 has no such row.
  ColumnTable x8 = t;
  Quad(x8, "y30", 640, 520, 400, 280);
  return {{"x8", 275, x8}, {"x24", 767, t}};
}

// Offsets here count in the uncut frame. Columns x8 and x32 list just the four middle rows;
// BuildQv3 reads their y0, y9, y54 and y63 from separate bit positions.
std::vector<Column> Qv3Columns() {
  ColumnTable mid;
  Qv3Row(mid, "y18", 2910);
  Qv3Row(mid, "y27", 2424);
  Qv3Row(mid, "y36", 1938);
  Qv3Row(mid, "y45", 1452);
  ColumnTable x24 = mid;
  Qv3Row(x24, "y0", 3890);
  Qv3Row(x24, "y9", 3404);
  Qv3Row(x24, "y54", 958);
  Qv3Row(x24, "y63", 472);
  return {{"x8", 274, mid}, {"x24", 766, x24}, {"x32", 1012, mid}};
}

// The 9-bit WID field whose first character is the lowest bit; -1 when the
// field holds no '1'.
int32_t ReadWid(const std::string& frame, size_t at) {
  // The field 101000000 gives 1 + 4 = 5. Places past the end of the frame count as 0, and a field
  // of zeros is reported as -1, so WID 0 is never returned.
  int32_t wid = 0;
  bool any = false;
  for (size_t i = 0; i < 9 && at + i < frame.size(); ++i) {
    if (frame[at + i] == '1') {
      wid |= 1 << i;
      any = true;
    }
  }
  return any ? wid : -1;
}

void ReportDuplicate(const std::string& loc, int32_t wid) {
  const std::string text = "location: " + loc + ", wid: " + IntToHexStr(static_cast<uint32_t>(wid), 8) +
                           " is already exist.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
}

// KV4030 and TR8: trimmed frames, a duplicate WID stops the build.
bool BuildTrimmed(const PartialBitContent& pc, const std::vector<Column>& cols, size_t min_len, size_t head_cut,
                  size_t mid_at, EramWidLocMap& wid_loc, EramLocWidMap& loc_wid) {
  // Just the first frame's length is checked. A missing frame becomes an empty text below, its
  // fields read as -1 and the column adds nothing.
  if (pc.frame_vec.empty() || pc.frame_vec[0].size() < min_len) {
    ReportMessage(MSG_PRG, 8000, "Got wrong bitcontent.");
    return false;
  }
  auto trimmed = [&](size_t index) {
    std::string f = index < pc.frame_vec.size() ? pc.frame_vec[index] : std::string();
    // The order matters: mid_at counts from after the head cut. For KV4030 (4 and 1358) offset
    // 2316 is character 2326 of the raw frame, past both cuts, while offset 1342 is character
    // 1346, past the head cut alone.
    f.erase(0, std::min(head_cut, f.size()));
    if (mid_at < f.size()) f.erase(mid_at, 6);
    return f;
  };
  wid_loc.clear();
  loc_wid.clear();
  for (const Column& col : cols) {
    const std::string frame = trimmed(col.frame);
    for (const auto& [loc, offset] : col.table) {
      const int32_t wid = ReadWid(frame, static_cast<size_t>(offset));
      if (wid < 0) continue;
      const std::string name = std::string(col.name) + loc;
      // Stored before the duplicate test, so loc_wid also names the location that clashed.
      loc_wid[name] = wid;
      if (wid_loc.count(wid)) {
        ReportDuplicate(name, wid);
        return false;
      }
      wid_loc[wid] = name;
    }
  }
  return true;
}

// Guards the unchecked indexing in BuildQv3: 3904 lies beyond the last WID field (3890 plus 9) and
// the last RAM32 position, 3743. A frame index past the end counts as length 0 and fails.
bool Qv3FrameLong(const PartialBitContent& pc, size_t index) {
  const size_t len = index < pc.frame_vec.size() ? pc.frame_vec[index].size() : 0;
  if (len >= 3904) return true;
  const std::string text = "wl = " + std::to_string(index) + ", bl = " + std::to_string(len);
  ReportMessage(MSG_PRG, 1000, text.c_str());
  return false;
}

bool BuildQv3(const PartialBitContent& pc, EramWidLocMap& wid_loc, EramLocWidMap& loc_wid) {
  if (pc.frame_vec.size() != 1259) {
    std::printf("Total frame is : %zu\n", pc.frame_vec.size());
    std::fflush(stdout);
    ReportMessage(MSG_PRG, 8000, "Got wrong bitcontent.");
    return false;
  }
  wid_loc.clear();
  loc_wid.clear();
  for (const Column& col : Qv3Columns()) {
    if (!Qv3FrameLong(pc, col.frame)) return false;
    const std::string& frame = pc.frame_vec[col.frame];
    for (const auto& [loc, offset] : col.table) {
      const int32_t wid = ReadWid(frame, static_cast<size_t>(offset));
      if (wid < 0) continue;
      const std::string name = std::string(col.name) + loc;
      loc_wid[name] = wid;
      if (wid_loc.count(wid)) {
        ReportDuplicate(name, wid);
        // Unlike BuildTrimmed, a clash is reported and passed over: the first location keeps the
        // WID in wid_loc, loc_wid holds both, and the result can still be true.
        continue;
      }
      wid_loc[wid] = name;
    }
  }
  // Blocks of x8 and x32 outside the middle rows: seven scattered bit positions per location,
  // lowest bit first. The spacing is irregular (y0_1 begins 3464, 3465), so the places are listed,
  // not computed.
  static const std::map<std::string, std::vector<int32_t>> kRam32 = {
      {"y63_1", {45, 47, 59, 61, 71, 73, 85}},
      {"y63_0", {285, 287, 299, 301, 311, 313, 325}},
      {"y54_1", {531, 533, 545, 547, 557, 559, 571}},
      {"y54_0", {771, 773, 785, 787, 797, 799, 811}},
      {"y9_1", {3217, 3219, 3231, 3233, 3243, 3245, 3257}},
      {"y9_0", {2977, 2979, 2991, 2993, 3003, 3005, 3017}},
      {"y0_1", {3464, 3465, 3477, 3479, 3489, 3491, 3503}},
      {"y0_0", {3703, 3705, 3717, 3719, 3729, 3731, 3743}},
  };
  for (const auto& [column, index] : {std::pair<const char*, size_t>{"x8", 274}, {"x32", 1012}}) {
    if (!Qv3FrameLong(pc, index)) return false;
    const std::string& frame = pc.frame_vec[index];
    for (const auto& [loc, positions] : kRam32) {
      int32_t v = 0;
      for (size_t i = 0; i < positions.size(); ++i)
        if (frame[static_cast<size_t>(positions[i])] == '1') v |= 1 << i;
      if (v == 0) continue;
      for (int32_t l = 0; l < 4; ++l) {
        // One seven-bit value serves four blocks, which differ in the low two bits: with positions
        // 45 and 59 set at y63_1, v is 1 + 4 = 5 and the WIDs are 20 to 23.
        const int32_t wid = (v << 2) | l;
        const std::string name = std::string(column) + loc + "_" + std::to_string(l);
        loc_wid[name] = wid;
        const auto it = wid_loc.find(wid);
        if (it != wid_loc.end()) {
          const std::string text = "RAM32 location: " + name + ", wid: " + IntToHexStr(static_cast<uint32_t>(wid), 8) +
                                   " is already exist. exist is " + it->second;
          ReportMessage(MSG_PRG, 8000, text.c_str());
          continue;
        }
        wid_loc[wid] = name;
      }
    }
  }
  return true;
}

}  // namespace

bool GetEramWidLocMap(const ChipType& chip, const PartialBitContent& content, EramWidLocMap& wid_loc,
                      EramLocWidMap& loc_wid) {
  switch (FamilyRowOf(chip).eram_loc_map) {
    case EramLocMap::kQv3:
      return BuildQv3(content, wid_loc, loc_wid);
    case EramLocMap::kTr8:
      // The three numbers are the least length of the first frame, the characters cut from the
      // front and the place where six more are cut.
      return BuildTrimmed(content, Tr8Columns(), 2288, 0, 1142, wid_loc, loc_wid);
    case EramLocMap::kKv4030:
      return BuildTrimmed(content, Kv4030Columns(), 2442, 4, 1358, wid_loc, loc_wid);
    case EramLocMap::kNone:
      break;
  }
  ReportMessage(MSG_PRG, 8000, kNotSupported);
  return false;
}

bool CheckEramInBitstream(const std::string& bit_file, EramWidLocMap& wid_loc) {
  std::string architecture, package;
  GetIdPackageFromFile(bit_file, architecture, package);
  // The architecture text is used just when the file gives no package.
  const ChipType chip(package.empty() ? architecture : package);
  PartialBitContent content;
  if (!GetPartialBitContentFromFile(bit_file, chip, content)) return false;
  if (content.emb_vec.empty()) {
    ReportMessage(MSG_PRG, 8000, "Input bitstream doesn`t contain eram value, please check");
    return false;
  }
  // A family outside this check returns false without a message, and after the test for ERAM data,
  // so a stream without ERAM is still reported.
  if (!FamilyRowOf(chip).eram_loc_check) return false;
  EramLocWidMap loc_wid;
  return GetEramWidLocMap(chip, content, wid_loc, loc_wid);
}
