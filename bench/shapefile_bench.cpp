// Speed of the shapefile writers and readers: 100,000 polylines of 100
// vertices and 1 million points, each with an integer ID, written and read
// back. Reported as vertices per second; the read runs from the page cache,
// since the file was just written.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

// Builds one set of lines and one of points on first use, then times writing and reading them.
// Each benchmark works on its own copy, made before the timed loop, so the shared sets stay
// unchanged. The readers first write a file under a name of their own, so they can run without the
// write benchmarks. Rate turns the vertices of one pass into the reported figure.
constexpr int32_t kLines = 100000;
constexpr int32_t kVerticesPerLine = 100;
constexpr int64_t kPoints = 1000000;

// The type must match the WriteI4Value calls that fill the field; the largest ID, 1000000, needs 7
// of the 10 characters.
AttributeType IdField() {
  AttributeType a;
  a.name = "ID";
  a.dataType = "I4";
  a.length = 10;
  a.decCnt = 0;
  a.outFlag = a.outNode = a.outReach = true;
  return a;
}

std::string Path(const char* name) { return bench::BenchFolder() + "/" + name; }

const LineVectorType& Lines() {
  static const LineVectorType lines = [] {
    LineVectorType v = newLineVectorObject(kLines, {.attributes = std::vector{IdField()}});
    std::vector<double> x(kVerticesPerLine), y(kVerticesPerLine);
    for (int32_t r = 1; r <= kLines; ++r) {
      for (int32_t k = 0; k < kVerticesPerLine; ++k) {
        x[static_cast<size_t>(k)] = 500000.0 + r * 3.0 + k * 0.25;
        y[static_cast<size_t>(k)] = 4000000.0 + r * 0.5 - k * 1.5;
      }
      v.setSegmentXY(r, x, y);
      // Records count from 1, and each one's ID is its own number.
      v.WriteI4Value(1, r, r);
    }
    return v;
  }();
  return lines;
}

const PointVectorType& Points() {
  static const PointVectorType points = [] {
    std::vector<double> x(static_cast<size_t>(kPoints)), y(static_cast<size_t>(kPoints));
    for (int64_t k = 0; k < kPoints; ++k) {
      // The points form a 1000 x 1000 lattice 10 apart: k = 1234 gives column 234 and row 1, so
      // (502340, 4000010).
      x[static_cast<size_t>(k)] = 500000.0 + static_cast<double>(k % 1000) * 10.0;
      y[static_cast<size_t>(k)] = 4000000.0 + static_cast<double>(k / 1000) * 10.0;
    }
    PointVectorType v = newPointVectorObject(
        {.n = kPoints, .x = std::move(x), .y = std::move(y), .attributes = std::vector{IdField()}});
    for (int64_t r = 1; r <= kPoints; ++r) v.WriteI4Value(1, r, static_cast<int32_t>(r));
    return v;
  }();
  return points;
}

void Rate(benchmark::State& state, int64_t vertices) {
  // Takes the vertices of a single iteration; the library multiplies by the iteration count and
  // divides by the time. Passing a total over all iterations would count them twice.
  state.counters["vertices/s"] =
      benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WritePolylines(benchmark::State& state) {
  LineVectorType v = Lines();
  for (auto _ : state) {
    v.WriteShapefile(Path("lines"));
    if (v.status != 0) state.SkipWithError("write failed");
  }
  Rate(state, int64_t{kLines} * kVerticesPerLine);
}

void BM_ReadPolylines(benchmark::State& state) {
  LineVectorType w = Lines();
  w.WriteShapefile(Path("lines_read"));
  for (auto _ : state) {
    // A new object for each pass, so nothing from the last read carries over; making and
    // destroying it is part of the measured time.
    LineVectorType v;
    ReadPolylineShapefile(v, Path("lines_read"));
    // The record count is checked too, so a read that ends early without an error status still
    // fails the benchmark.
    if (v.status != 0 || v.numRecords != kLines) state.SkipWithError("read failed");
  }
  Rate(state, int64_t{kLines} * kVerticesPerLine);
}

void BM_WritePoints(benchmark::State& state) {
  PointVectorType v = Points();
  for (auto _ : state) {
    v.WritePointShapefile(Path("points"));
    if (v.status != 0) state.SkipWithError("write failed");
  }
  Rate(state, kPoints);
}

void BM_ReadPoints(benchmark::State& state) {
  PointVectorType w = Points();
  w.WritePointShapefile(Path("points_read"));
  for (auto _ : state) {
    PointVectorType v;
    ReadPointShapefile(v, Path("points_read"));
    if (v.status != 0 || v.numRecords != kPoints) state.SkipWithError("read failed");
  }
  Rate(state, kPoints);
}

// Real time makes the rates include waiting on the disk, which CPU time would leave out.
BENCHMARK(BM_WritePolylines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPolylines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePoints)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace stormreach
