// Test driver of the eye-analysis core: runs one routine, stage or entry on
// arrays read from files and writes its results to files, for comparison
// scripts.  An array file is two little-endian 32-bit extents (rows, cols)
// followed by rows*cols little-endian doubles in column-major order.
//
//   eyecore_probe <operation> <output folder> <arguments...>
//
// Results go to <output folder>/0.bin, 1.bin, ...  Exit status 0 on
// success, 3 when the routine refused its input, 2 on a usage error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "download/qsx/eyecore/eye_analysis_core.h"
#include "download/qsx/eyecore/number_reader.h"
#include "download/qsx/eyecore/real_array.h"
#include "download/qsx/eyecore/signal_routines.h"

using namespace qsx;

namespace {

// Exits with status 2 on the spot and never returns, so callers need no fallback value after it.
// std::exit does not unwind main, so arrays loaded so far are not released one by one.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "eyecore_probe: %s\n", why.c_str());
  std::exit(2);
}

// Reads the extents and values straight into memory in the host's byte order, which matches the
// file format on a little-endian machine. The caller owns the array; any read problem ends the run
// through Usage rather than giving null.
RealArray* Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Usage("cannot read " + path);
  int32_t shape[2] = {0, 0};
  in.read(reinterpret_cast<char*>(shape), sizeof shape);
  // Negative extents are refused before they reach CreateArray, but zero is allowed and gives an
  // empty array. Bytes after the last value are not looked at.
  if (!in || shape[0] < 0 || shape[1] < 0) Usage("bad header in " + path);
  RealArray* a = CreateArray(shape[0], shape[1]);
  if (!a) Usage("no memory for " + path);
  in.read(reinterpret_cast<char*>(a->data), static_cast<std::streamsize>(Numel(a)) * 8);
  if (!in && Numel(a) > 0) Usage("short data in " + path);
  return a;
}

// Numbers the result files in the order of the Write and Take calls, so that order in main is part
// of what the comparison scripts depend on. Adding a result anywhere but last in an operation
// renumbers those after it.
struct Outputs {
  std::string folder;
  int next = 0;
  void Write(const RealArray* a) {
    const std::string path = folder + "/" + std::to_string(next++) + ".bin";
    std::ofstream out(path, std::ios::binary);
    int32_t shape[2] = {Rows(a), Cols(a)};
    out.write(reinterpret_cast<const char*>(shape), sizeof shape);
    // An empty array still produces a file, made of the 8 header bytes alone, so a script can tell
    // an empty result from a missing one.
    if (Numel(a) > 0) out.write(reinterpret_cast<const char*>(a->data), static_cast<std::streamsize>(Numel(a)) * 8);
    if (!out) Usage("cannot write " + path);
  }
  // Stored as a 1 x n array, so scalars and plain vectors use the same file format as every other
  // result.
  void Write(const std::vector<double>& row) {
    RealArray* a = CreateArray(1, static_cast<int32_t>(row.size()));
    std::copy(row.begin(), row.end(), a->data);
    Write(a);
    FreeArray(a);
  }
  // Writes and frees.
  void Take(RealArray*& a) {
    Write(a);
    FreeArray(a);
  }
};

// The whole argument must be consumed: "12x" and an empty argument are refused. The spellings
// strtod knows, such as "nan" and "inf", pass, so they can be handed to a routine.
double Num(const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end) Usage("not a number: " + s);
  return v;
}

// Turns the column-major array into the row-by-row table the EyeAnalysisCore constructor takes. In
// a 2 x 3 array, zero-based element (1, 2) is read from index 1 + 2*2 = 5; the index is formed in
// 64 bits.
std::vector<std::vector<double>> RowsOf(const RealArray* m) {
  std::vector<std::vector<double>> rows(Rows(m), std::vector<double>(Cols(m)));
  for (int32_t r = 0; r < Rows(m); ++r)
    for (int32_t c = 0; c < Cols(m); ++c) rows[r][c] = m->data[r + static_cast<int64_t>(c) * Rows(m)];
  return rows;
}

ThresholdRule RuleOf(const std::string& s) {
  if (s == "clamped") return ThresholdRule::kClamped;
  if (s == "free") return ThresholdRule::kFree;
  Usage("rule is clamped or free");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Usage("usage: eyecore_probe <operation> <output folder> <arguments...>");
  const std::string op = argv[1];
  Outputs out{argv[2]};
  std::vector<std::string> a(argv + 3, argv + argc);
  // Has to run before the arguments are used, because a[1] and its like are not range-checked.
  auto need = [&a](size_t n) {
    if (a.size() != n) Usage("wrong number of arguments");
  };
  // Owns the inputs loaded through `in`, so a branch can use them inside a call expression; they
  // are released together at the end of main.
  std::vector<RealArray*> held;
  auto in = [&](size_t i) {
    RealArray* x = Load(a.at(i));
    held.push_back(x);
    return x;
  };
  // Shared output of the routines that fill an array given by the caller. The entries that create
  // their own arrays use separate pointers, released by Outputs::Take.
  RealArray* y = CreateEmptyArray();
  int status = 0;

  // one-input, one-output array operations
  const std::map<std::string, std::function<void(const RealArray*, RealArray*)>> unary = {
      {"transpose", Transpose}, {"fliprows", FlipRows}, {"sign", SignValues},
      {"rowdiff", RowDifference}, {"cumsum", CumulativeSum}, {"findnz", FindNonzero}};

  if (unary.count(op)) {
    need(1);
    unary.at(op)(in(0), y);
    out.Write(y);
  } else if (op == "hist" || op == "cumhist") {
    need(1);
    std::vector<double> bins(512), edges(513);
    if (op == "hist") {
      // The counts come back as 32-bit integers and are widened to double, the only element type
      // the files hold.
      int32_t counts[512];
      CountHistogram512(in(0), counts, edges.data());
      for (int k = 0; k < 512; ++k) bins[k] = counts[k];
    } else {
      CumulativeHistogram512(in(0), bins.data(), edges.data());
    }
    out.Write(bins);
    out.Write(edges);
  } else if (op == "centrehist") {
    need(2);
    CentreHistogram(in(0), in(1), y);
    out.Write(y);
  } else if (op == "interp") {
    need(3);
    LinearInterpolate(in(0), in(1), in(2), y);
    out.Write(y);
  } else if (op == "fir") {
    need(3);
    FirFilter(in(0), Num(a[1]), in(2), y);
    out.Write(y);
  } else if (op == "firstuffed") {
    need(4);
    // The casts drop any fraction, so a factor of 2.9 runs as 2.
    FirFilterStuffed(in(0), in(1), static_cast<int32_t>(Num(a[2])), static_cast<int64_t>(Num(a[3])), y);
    out.Write(y);
  } else if (op == "zerostuff") {
    need(3);
    ZeroStuff(in(0), Num(a[1]), Num(a[2]), y);
    out.Write(y);
  } else if (op == "fitline") {
    need(2);
    double slope = 0, intercept = 0;
    // Unlike the other operations that can refuse, this one writes its file even with status 3,
    // holding whatever slope and intercept are left, starting from 0 and 0.
    if (!FitLine(in(0), in(1), slope, intercept)) status = 3;
    out.Write(std::vector<double>{slope, intercept});
  } else if (op == "tailq") {
    need(1);
    RealArray* p = in(0);
    ResizeArray(y, Rows(p), Cols(p));
    for (int32_t i = 0; i < Numel(p); ++i) y->data[i] = NormalTailQuantile(p->data[i]);
    out.Write(y);
  } else if (op == "linspace") {
    need(3);
    LinSpace(Num(a[0]), Num(a[1]), Num(a[2]), y);
    out.Write(y);
  } else if (op == "colon") {
    need(3);
    ColonRange(Num(a[0]), Num(a[1]), Num(a[2]), y);
    out.Write(y);
  } else if (op == "reshape") {
    need(3);
    Reshape(in(0), Num(a[1]), Num(a[2]), y);
    out.Write(y);
  } else if (op == "stride") {
    need(3);
    StrideExtract(in(0), Num(a[1]), Num(a[2]), y);
    out.Write(y);
  } else if (op == "counter") {
    need(2);
    EyeAnalysisCore core(RowsOf(in(0)), static_cast<int32_t>(Num(a[1])), "");
    RealArray* map = nullptr;
    if (!core.ComputeCounterEyeMap(map)) status = 3;
    else out.Take(map);
  } else if (op == "axes") {
    need(2);
    // The starting zeros show up in the result when a range routine leaves its outputs alone, as
    // GetPhaseAxisRange is expected to do for a count of 1.
    double pl = 0, pu = 0, ol = 0, ou = 0;
    EyeAnalysisCore::GetPhaseAxisRange(static_cast<int32_t>(Num(a[0])), pl, pu);
    EyeAnalysisCore::GetOffsetAxisRange(static_cast<int32_t>(Num(a[1])), ol, ou);
    out.Write(std::vector<double>{pl, pu, ol, ou});
  } else if (op == "normalise") {
    need(3);
    CalibratedCapture cal;
    if (!NormaliseCapture(in(0), static_cast<int32_t>(Num(a[1])), RuleOf(a[2]), cal)) {
      status = 3;
    } else {
      out.Write(cal.series);
      out.Write(cal.thresholds);
      out.Write(std::vector<double>{cal.mh, cal.ml});
    }
    cal.Free();
  } else if (op == "trim") {
    need(1);
    if (!TrimCalibratedSeries(in(0), y)) status = 3;
    else out.Write(y);
  } else if (op == "filter") {
    need(2);
    if (!FilterWaveform(in(0), in(1), y)) status = 3;
    else out.Write(y);
  } else if (op == "levels") {
    need(1);
    if (!LevelAxis(in(0), y)) status = 3;
    else out.Write(y);
  } else if (op == "interpolate") {
    need(1);
    RealArray* w = in(0);
    // Computed by a stage of its own and written as a second result, so the length can be compared
    // separately from the waveform.
    const int32_t nuse = UsedLength(w);
    if (!InterpolateWaveform(w, nuse, y)) status = 3;
    else {
      out.Write(y);
      out.Write(std::vector<double>{static_cast<double>(nuse)});
    }
  } else if (op == "crossings") {
    need(1);
    if (!CrossingMarks(in(0), y)) status = 3;
    else out.Write(y);
  } else if (op == "phases") {
    need(1);
    if (!CrossingsPerPhase(in(0), y)) status = 3;
    else out.Write(y);
  } else if (op == "refphase") {
    need(1);
    out.Write(std::vector<double>{static_cast<double>(ReferencePhase(in(0)))});
  } else if (op == "eyemap") {
    need(3);
    if (!AccumulateEyeMap(in(0), in(1), static_cast<int32_t>(Num(a[2])), y)) status = 3;
    else out.Write(y);
  } else if (op == "adceye") {
    need(3);
    // The third argument goes to the core as a path in text form; it is not an array file and does
    // not pass through Load.
    EyeAnalysisCore core(RowsOf(in(0)), static_cast<int32_t>(Num(a[1])), a[2]);
    RealArray *map = nullptr, *levels = nullptr;
    if (!core.ComputeAdcEyeMap(map, levels)) status = 3;
    else {
      out.Take(map);
      out.Take(levels);
    }
  } else if (op == "bathtub") {
    need(2);
    EyeAnalysisCore core(RowsOf(in(0)), static_cast<int32_t>(Num(a[1])), "");
    RealArray *c = nullptr, *m = nullptr, *f = nullptr, *r = nullptr;
    if (!core.ComputeAdcBathtub(c, m, f, r)) {
      status = 3;
    } else {
      // the tail lines the fitted row came from
      RealArray* q = CreateArray(1, Numel(m));
      for (int32_t i = 0; i < Numel(m); ++i) q->data[i] = NormalTailQuantile(m->data[i]);
      double c0 = 0;
      {
        CalibratedCapture cal;
        // The mean threshold is not among the entry's results either, so the capture is normalised
        // again to get it. The sample matrix belongs to this block and is freed here.
        RealArray* d = core.GetSampleMatrix();
        NormaliseCapture(d, static_cast<int32_t>(Num(a[1])), ThresholdRule::kClamped, cal);
        c0 = ColumnMean(cal.thresholds);
        cal.Free();
        FreeArray(d);
      }
      TailFit left, right;
      FitBathtubTails(q, c, c0, left, right);
      FreeArray(q);
      out.Take(c);
      out.Take(m);
      out.Take(f);
      out.Take(r);
      // Left tail first, then right, four numbers each, in the same layout as the "tails"
      // operation so that both can be compared by one script.
      out.Write(std::vector<double>{left.window, left.slope, left.intercept, left.error, right.window, right.slope,
                                    right.intercept, right.error});
    }
  } else if (op == "tails") {
    need(3);
    TailFit left, right;
    FitBathtubTails(in(0), in(1), Num(a[2]), left, right);
    out.Write(std::vector<double>{left.window, left.slope, left.intercept, left.error, right.window, right.slope,
                                  right.intercept, right.error});
  } else if (op == "readmatrix") {
    need(1);
    // The argument is read by the core's own number reader, not by Load, so the reader itself is
    // under test; a null result counts as a refusal.
    RealArray* m = ReadNumberMatrix(a[0]);
    if (!m) status = 3;
    else out.Take(m);
  } else {
    Usage("unknown operation " + op);
  }
  FreeArray(y);
  for (RealArray*& h : held) FreeArray(h);
  if (status == 3) std::fprintf(stderr, "eyecore_probe: %s refused its input\n", op.c_str());
  return status;
}
