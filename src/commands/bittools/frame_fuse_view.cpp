/*
 * Places the frames of a bitstream at their row and word line in the fuse array and renders a word
 * line as text. BuildFuseView must run first: it takes over the geometry and grid and fills a
 * table of pointers, which RenderFuseLine then reads. The pointers lead into the grid the view
 * owns, so the grid must stay unchanged while the table is in use.
 */
#include "commands/bittools/frame_fuse_view.h"

#include <cstring>

namespace bittool {

void BuildFuseView(FuseView& v, std::unique_ptr<cfg::Frames2Data> geometry, cfg::FrameGrid&& grid) {
  v.geometry = std::move(geometry);
  v.grid = std::move(grid);
  const cfg::Frames2Data& g = *v.geometry;
  v.rows = g.Rows();
  v.frame_bits = g.FrameBits();
  v.frame_words = v.frame_bits / 32;
  v.mask_word = v.frame_words == 91 ? 45 : 40;
  v.lines = 0;
  for (uint32_t r = 0; r < v.rows; ++r) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < g.Sectors(); ++s) n += static_cast<uint32_t>(g.GetFrameCount(r, s));
    // The longest row sets the size, so the word lines past the end of a shorter row stay null.
    if (n > v.lines) v.lines = n;
  }
  v.frames.assign(v.rows, std::vector<const cfg::FrameRecord*>(v.lines, nullptr));
  for (uint32_t r = 0; r < v.rows && r < v.grid.size(); ++r) {
    for (uint32_t s = 0; s < v.grid[r].size() && s < g.Sectors(); ++s) {
      for (const auto& e : v.grid[r][s]) {
        const cfg::FrameAddress& a = e.first;
        // Only frames that the geometry holds: their word line is the
        // sum of the frames before them in their row.
        if (a.row < 0 || static_cast<uint32_t>(a.row) != r) continue;
        // With a layout other than 0 the sector counts as 0, so just cell 0 of a row passes the
        // next test.
        const uint32_t sec = g.Layout() == 0 ? static_cast<uint32_t>(a.sector) : 0;
        if (sec != s || a.column < 0 || static_cast<uint32_t>(a.column) >= g.ColumnCount(r, sec)) continue;
        if (a.minor < 0 || a.minor >= g.GetColumnMinorCount(a)) continue;
        uint32_t wl = 0, bl = 0;
        g.FrameAddrToFuse(a.ToWord(), 0, wl, bl);
        if (wl < v.lines) v.frames[r][wl] = &e.second;
      }
    }
  }
}

namespace {

// The eight characters of a byte, bit 0 first.
struct ByteChars {
  char c[256][8];
  ByteChars() {
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k) c[b][k] = ((b >> k) & 1) ? '1' : '0';
  }
};

}  // namespace

// Writes exactly LineChars() characters and no terminating zero; the caller provides the room.
void RenderFuseLine(const FuseView& v, uint32_t wl, char* line) {
  static const ByteChars kChars;
  const uint64_t n = v.LineChars();
  std::memset(line, '0', n);
  for (uint32_t r = 0; r < v.rows; ++r) {
    const cfg::FrameRecord* f = wl < v.lines ? v.frames[r][wl] : nullptr;
    if (!f) continue;
    // Rows stand in reverse order: with 3 rows of 2592 bits, row 2 starts at character 0 and row 0
    // at 5184.
    char* base = line + static_cast<uint64_t>(v.rows - 1 - r) * v.frame_bits;
    const size_t words = f->words.size() < v.frame_words ? f->words.size() : v.frame_words;
    for (size_t k = 0; k < words; ++k) {
      const uint32_t w = FuseBitsOf(v, static_cast<uint32_t>(k), f->words[k]);
      if (!w) continue;
      char* p = base + 32 * k;
      std::memcpy(p, kChars.c[w & 0xFF], 8);
      std::memcpy(p + 8, kChars.c[(w >> 8) & 0xFF], 8);
      std::memcpy(p + 16, kChars.c[(w >> 16) & 0xFF], 8);
      std::memcpy(p + 24, kChars.c[w >> 24], 8);
    }
  }
}

}  // namespace bittool
