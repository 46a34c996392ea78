// The eye-scan model's data through the eye-analysis core: the counter map
// of the model's words is the model's map, and the waveform of its stream
// has an open eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "download/qsx/eyecore/eye_analysis_core.h"
#include "download/qsx/eyecore/real_array.h"
#include "eye_scan_model.h"
#include "test_support.h"

namespace {

using probehost::EyeParams;
using namespace qsx;

TEST(EyeScanCore, CounterMapOfTheModelsWordsIsTheModelsMap) {
  EyeParams shifted;
  shifted.half_width = 14;
  shifted.half_height = 70;
  shifted.slope = 0.6;
  shifted.center_x = -5;
  shifted.center_y = 12;
  for (const EyeParams& p : {EyeParams{}, shifted}) {
    std::vector<std::vector<double>> rows;
    for (uint32_t w : probehost::ExpectedCounterWords(p)) rows.push_back({double(w)});
    for (int depth : {10, 27}) {
      EyeAnalysisCore core(rows, depth, "");
      RealArray* map = nullptr;
      ASSERT_TRUE(core.ComputeCounterEyeMap(map));
      ASSERT_EQ(Rows(map), 512);
      ASSERT_EQ(Cols(map), 96);
      const auto want = probehost::ExpectedCounterMap(p);
      int differ = 0;
      for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 96; ++c) differ += map->data[r + c * 512] != want[r][c];
      EXPECT_EQ(differ, 0);
      // The middle row's zero run and the middle column's are the model's.
      int width = 0, height = 0;
      for (int c = 0; c < 96; ++c) width += map->data[256 + c * 512] == 0;
      for (int r = 0; r < 512; ++r) height += map->data[r + 48 * 512] == 0;
      EXPECT_EQ(width, probehost::EyeWidthCells(p));
      EXPECT_EQ(height, probehost::EyeHeightCells(p));
      FreeArray(map);
    }
  }
}

// 400 rows of 32 (ADC, active_branch_nt 3): the waveform eye map has a band
// without points around the middle level at the middle phases, and points
// there at the crossing phases.
TEST(EyeScanCore, WaveformEyeOfTheStreamIsOpen) {
  const std::string filter = (qn_test::SourceDir() / "src/download/qsx/eyecore/data/step14b_filter.txt").string();
  EyeParams p;
  const auto rows = probehost::ExpectedCaptureRows(p, 400);
  EyeAnalysisCore core(rows, probehost::EyeSampleLanes(p), filter);
  RealArray* map = nullptr;
  RealArray* levels = nullptr;
  ASSERT_TRUE(core.ComputeAdcEyeMap(map, levels));
  ASSERT_EQ(Rows(map), 2001);
  ASSERT_EQ(Cols(map), 320);
  // Rows of levels within a quarter of the swing around 0.
  const double top = levels->data[2000], bottom = levels->data[0];
  const double quarter = (top - bottom) / 8;
  auto band = [&](int column) {
    double n = 0;
    for (int r = 0; r < 2001; ++r)
      if (std::abs(levels->data[r]) < quarter) n += map->data[r + column * 2001];
    return n;
  };
  double total = 0;
  for (int r = 0; r < 2001; ++r) total += map->data[r + 160 * 2001];
  EXPECT_GT(total, 0);
  EXPECT_EQ(band(160), 0) << "closed at the middle phase";
  EXPECT_GT(band(0) + band(319), 0) << "no crossings at the edges";
  FreeArray(map);
  FreeArray(levels);
  RealArray *c = nullptr, *m = nullptr, *f = nullptr, *ref = nullptr;
  ASSERT_TRUE(core.ComputeAdcBathtub(c, m, f, ref));
  // The bathtub: the measured fraction falls to 0 inside the eye.
  EXPECT_EQ(m->data[255], m->data[255]);
  int zeros = 0;
  for (int i = 0; i < 511; ++i) zeros += m->data[i] == 0;
  EXPECT_GT(zeros, 100);
  FreeArray(c);
  FreeArray(m);
  FreeArray(f);
  FreeArray(ref);
}

}  // namespace
