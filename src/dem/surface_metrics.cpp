#include "dem/surface_metrics.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/nearly_equal.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/ops/row_band.h"
#include "grid/point_interpolation.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

// The angle taken, as a single-precision value, when the northward rise is 0;
// a flat neighbourhood thereby gets the aspect 5 pi/8, never a marker.
constexpr double kRightAngleR4 = static_cast<double>(kHalfPiR4);

constexpr const char* kMetricsSource = "surfaceMetricsZTC in Grid_Module";

// Samples 1..9 stand at the positions of the 3x3 window (grid/directions.h)
// with north up (index 0 unused): 1 NW, 2 N, 3 NE, 4 W, 5 centre, 6 E, 7 SW,
// 8 S, 9 SE. Offsets (dx, dy) in units of L, y growing northward.
using SampleOffsets = std::array<std::array<double, 2>, 10>;
// The square stencil of the flow angle: diagonals at L times root 2.
constexpr SampleOffsets SquareStencil() {
  SampleOffsets offsets{};
  for (int32_t i = 1; i <= 9; ++i) {
    offsets[static_cast<size_t>(i)] = {static_cast<double>(WindowColStep(i)),
                                       static_cast<double>(-WindowRowStep(i))};
  }
  return offsets;
}
// On the circle every outer sample lies at distance L, the diagonals too.
constexpr SampleOffsets CircleStencil() {
  constexpr double kS = 1.0 / kSqrt2;
  SampleOffsets offsets = SquareStencil();
  for (auto& offset : offsets) {
    if (offset[0] != 0.0 && offset[1] != 0.0) offset = {offset[0] * kS, offset[1] * kS};
  }
  return offsets;
}
constexpr SampleOffsets kCircle = CircleStencil();
constexpr SampleOffsets kSquare = SquareStencil();

// Neighbour codes 1..8 are D8 codes (index k - 1), and the sample that stands
// toward each (index k, 0 unused).
constexpr std::array<int32_t, 8> kCodeColStep = ColSteps(kD8Codes);
constexpr std::array<int32_t, 8> kCodeRowStep = RowSteps(kD8Codes);
constexpr std::array<int, 9> kCodeSample = [] {
  std::array<int, 9> samples{};
  for (int32_t k = 1; k <= 8; ++k) {
    samples[static_cast<size_t>(k)] = WindowPosition(ToCompass(kD8Codes, k));
  }
  return samples;
}();

// Flow-angle facets as samples: a cardinal and a diagonal sample, the azimuth
// of the facet's cardinal side and the turning sense within the facet.
struct Facet {
  int cardinal, diagonal;
  double base, sign;
};
constexpr std::array<Facet, 8> kFacets = [] {
  std::array<Facet, 8> facets{};
  for (size_t i = 0; i < facets.size(); ++i) {
    const FlowFacet& f = kFlowFacets[i];
    facets[i] = {WindowPosition(f.cardinal), WindowPosition(f.diagonal), f.BaseAzimuth(),
                 static_cast<double>(f.sign)};
  }
  return facets;
}();

// Azimuth of a square-stencil sample seen from the centre (0 for the centre).
constexpr std::array<double, 10> kSampleAzimuth = [] {
  std::array<double, 10> azimuths{};
  for (Compass point : kAllCompass) {
    azimuths[static_cast<size_t>(WindowPosition(point))] = Azimuth(point);
  }
  return azimuths;
}();

// Triples of samples for the mirroring options and where each sample of the
// triple lands, negated, on the opposite side: {destination, source} x 3.
constexpr int kTriple[9][3] = {{0, 0, 0}, {1, 2, 4}, {1, 2, 3}, {2, 3, 6}, {3, 6, 9},
                               {6, 8, 9}, {7, 8, 9}, {4, 7, 8}, {1, 4, 7}};
constexpr int kMirror[9][3][2] = {{{0, 0}, {0, 0}, {0, 0}},
                                  {{9, 1}, {6, 2}, {8, 4}},
                                  {{7, 1}, {8, 2}, {9, 3}},
                                  {{4, 2}, {7, 3}, {8, 6}},
                                  {{1, 3}, {4, 6}, {7, 9}},
                                  {{2, 6}, {1, 9}, {4, 8}},
                                  {{3, 9}, {2, 8}, {1, 7}},
                                  {{6, 8}, {3, 7}, {2, 4}},
                                  {{9, 7}, {6, 4}, {3, 1}}};

using Samples = double[10];

// A grid of unequal cell sides is refused by every call, but reported only
// once in a row for the same grid: whole-raster callers would otherwise
// print the same line for every cell.
struct RefusedShape {
  const void* grid = nullptr;
  int32_t ncols = 0, nrows = 0;
  double dx = 0.0, dy = 0.0;
  bool Matches(const R4Grid_type& g) const {
    return grid == &g && ncols == g.ncols && nrows == g.nrows && dx == g.dx && dy == g.dy;
  }
};
RefusedShape lastRefused;

void RefuseUnequalCells(R4Grid_type& grid) {
  if (!lastRefused.Matches(grid)) {
    Report(kMetricsSource, "surfaceMetrics cannot use unequal cell dimensions");
    lastRefused = {&grid, grid.ncols, grid.nrows, grid.dx, grid.dy};
  }
  grid.status = -1;
}

// Fills samples missing on both sides of the centre: a missing sample takes
// the reflection of its opposite through the centre when that one holds data;
// whatever is still missing takes the centre's value.
void FillByReflection(Samples& z, double nd) {
  static constexpr int kPairs[4][2] = {{1, 9}, {2, 8}, {3, 7}, {4, 6}};
  for (const auto& pair : kPairs) {
    double& first = z[pair[0]];
    double& second = z[pair[1]];
    if (NearlyEqualR8(first, nd) && second > nd) {
      first = 2.0 * z[5] - second;
    } else if (NearlyEqualR8(second, nd) && first > nd) {
      second = 2.0 * z[5] - first;
    }
  }
  for (int i = 1; i <= 9; ++i) {
    if (z[i] <= nd) z[i] = z[5];
  }
}

// A circle wider than the grid's diagonal has no sample on the grid, and
// shrinking it one cell per pass would take as many passes as it is cells
// wide (forever, for an absurd length scale): the radius starts where the
// shrinking would first be able to find a sample.
double StartingRadius(const Grid_header& grid, double L) {
  if (grid.cellsize > 0.0) {
    const double widest =
        (static_cast<double>(grid.ncols) + static_cast<double>(grid.nrows) + 2.0) * grid.cellsize;
    if (L > widest) L = widest;
  }
  return L;
}

// Sample i of the circle of radius L around (x, y) through the point getter,
// for any grid, in memory or on disk.
struct PointGetterSampler {
  R4Grid_type& grid;
  ExtractR4ValueXYOptions options;
  float operator()(int i, double x, double y, double L) const {
    return ExtractR4ValueXY(grid, x + kCircle[i][0] * L, y + kCircle[i][1] * L, options);
  }
};

// The distinct column (axis 0) or row (axis 1) offsets of the circle's
// samples, and the slot of each sample's offset among them.
struct OffsetSlots {
  std::array<double, 9> values{};
  int count = 0;
  std::array<int, 10> slot{};
};
constexpr OffsetSlots SlotsOf(int axis) {
  OffsetSlots s;
  for (int i = 1; i <= 9; ++i) {
    const double v = kCircle[static_cast<size_t>(i)][static_cast<size_t>(axis)];
    int k = 0;
    while (k < s.count && s.values[static_cast<size_t>(k)] != v) ++k;
    if (k == s.count) s.values[static_cast<size_t>(s.count++)] = v;
    s.slot[static_cast<size_t>(i)] = k;
  }
  return s;
}
constexpr OffsetSlots kColumnSlots = SlotsOf(0);
constexpr OffsetSlots kRowSlots = SlotsOf(1);

// The column parts of every sample of every column's circle at radius L:
// made once for a whole-grid pass and read by all its threads.
struct ColumnTable {
  double L = 0.0;
  std::vector<BilinearAxis> axes;  // kColumnSlots.count per column, column 1 first

  ColumnTable(const Grid_header& grid, double radius) : L(radius) {
    axes.reserve(static_cast<size_t>(grid.ncols) * static_cast<size_t>(kColumnSlots.count));
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      const double x = grid.ColumnX(col);
      for (int k = 0; k < kColumnSlots.count; ++k) {
        axes.push_back(ColumnAxis(grid, x + kColumnSlots.values[static_cast<size_t>(k)] * L));
      }
    }
  }
};

// Sample i of the circle around a point of a grid held in memory: the point
// getter's value with `absolute` in place of its remembered setting, without
// writing anything shared, so that threads can share the grid. Arithmetic
// and order are the getter's, so the values are the same to the bit. With a
// column table, circles around a cell's reference point (MoveTo) at the
// table's radius take their column parts from the table and their row parts
// from a copy made once per row; other radii work every sample out afresh.
class InMemorySampler {
 public:
  InMemorySampler(const R4Grid_type& grid, bool absolute, const ColumnTable* columns = nullptr)
      : grid_(grid), absolute_(absolute), columns_(columns) {}

  void MoveTo(int32_t col, int32_t row) {
    col_ = col;
    if (row == row_ || columns_ == nullptr) return;
    row_ = row;
    const double y = grid_.RowY(row);
    for (int k = 0; k < kRowSlots.count; ++k) {
      rows_[static_cast<size_t>(k)] =
          RowAxis(grid_, y + kRowSlots.values[static_cast<size_t>(k)] * columns_->L);
    }
  }

  [[gnu::always_inline]] float operator()(int i, double x, double y, double L) const {
    const size_t at = static_cast<size_t>(i);
    if (columns_ != nullptr && L == columns_->L) {
      const BilinearAxis& column =
          columns_->axes[static_cast<size_t>(col_ - 1) * static_cast<size_t>(kColumnSlots.count) +
                         static_cast<size_t>(kColumnSlots.slot[at])];
      return Read(column, rows_[static_cast<size_t>(kRowSlots.slot[at])]);
    }
    return Read(ColumnAxis(grid_, x + kCircle[at][0] * L), RowAxis(grid_, y + kCircle[at][1] * L));
  }

  // Whether a sample fell within the grid's extent (where the point getter
  // would have remembered its setting).
  bool SampledInside() const { return sampledInside_; }

 private:
  [[gnu::always_inline]] float Read(const BilinearAxis& column, const BilinearAxis& row) const {
    if (column.inside && row.inside) sampledInside_ = true;
    return InMemoryR4ValueXY(grid_, column, row, absolute_);
  }

  const R4Grid_type& grid_;
  bool absolute_;
  const ColumnTable* columns_;
  int32_t col_ = 0, row_ = 0;
  std::array<BilinearAxis, 9> rows_{};
  mutable bool sampledInside_ = false;
};

// Samples the circle of radius L around (x, y) with sample(i, x, y, L).
// Where samples are missing the radius shrinks by whole cells down to one
// cell, and below two cells the gaps are filled by reflection. False when the
// centre itself is missing.
template <class Sampler>
bool SampleCircle(const Grid_header& grid, double x, double y, double nd, double& L, Samples& z,
                  const Sampler& sample, bool takeMagnitude) {
  L = StartingRadius(grid, L);
  for (;;) {
    double lowest = DBL_MAX;
    for (int i = 1; i <= 9; ++i) {
      z[i] = sample(i, x, y, L);
      if (takeMagnitude) z[i] = std::fabs(z[i]);
      lowest = std::min(lowest, z[i]);
    }
    if (lowest > nd) return true;
    if (NearlyEqualR8(z[5], nd)) return false;
    if (grid.cellsize > 0.0 && L >= 2.0 * grid.cellsize) {
      const double cells = std::max(std::trunc(L / grid.cellsize), 2.0);
      L = (cells - 1.0) * grid.cellsize;
      continue;
    }
    FillByReflection(z, nd);
    return true;
  }
}

void NormaliseSamples(Samples& z, double L) {
  const double centre = z[5];
  for (int i = 1; i <= 9; ++i) z[i] = (z[i] - centre) / L;
}

// Downslope azimuth for an eastward rise u and a northward rise v.
double DownslopeAzimuth(double u, double v) {
  const double a = v == 0.0 ? kRightAngleR4 : std::atan(std::fabs(u / v));
  if (v < 0.0) return u > 0.0 ? kTwoPi - a : a;
  return u > 0.0 ? kPi + a : kPi - a;
}

void MirrorTriple(Samples& z, int triple) {
  for (const auto& move : kMirror[triple]) z[move[0]] = -z[move[1]];
}

double TripleSum(const Samples& z, int triple) {
  return z[kTriple[triple][0]] + z[kTriple[triple][1]] + z[kTriple[triple][2]];
}

void ApplyMirroring(Samples& z, const SurfaceMetricsOptions& o) {
  int chosen = 0;
  if (o.mirrorHighest.has_value()) {
    if (!*o.mirrorHighest) return;
    double best = -9999.0;
    for (int t = 1; t <= 8; ++t) {
      const double sum = TripleSum(z, t);
      if (sum > best) {
        best = sum;
        chosen = t;
      }
    }
  } else if (o.mirrorLowest.value_or(false)) {
    double best = DBL_MAX;
    for (int t = 1; t <= 8; ++t) {
      const double sum = TripleSum(z, t);
      if (sum < best) {
        best = sum;
        chosen = t;
      }
    }
  }
  if (chosen > 0) MirrorTriple(z, chosen);
}

int32_t SteepestDirection(R4Grid_type& grid, int32_t col, int32_t row, float centre,
                          const Samples& z) {
  double best = 9999.0;
  int32_t code = 0;
  for (int32_t k = 1; k <= 8; ++k) {
    const float neighbour =
        ExtractR4ValueColRow(grid, col + kCodeColStep[k - 1], row + kCodeRowStep[k - 1]);
    if (!(neighbour < centre)) continue;
    const double difference = z[kCodeSample[k]];
    if (difference < best) {
      best = difference;
      code = k;
    }
  }
  return code;
}

// The facet width term of a cardinal drop zc < 0 against its diagonal zd.
double FacetSlope(double zc, double zd) { return std::sqrt(zc * zc + (zc - zd) * (zc - zd)); }

// Width factor from the circle samples alone.
float WidthFactorFromCircle(const Samples& z) {
  double sum = 0.0;
  for (const Facet& f : kFacets) {
    const double zc = z[f.cardinal];
    const double zd = z[f.diagonal];
    if (!(zc < 0.0)) continue;
    if (zd >= zc) {
      sum += 1.0;
      continue;
    }
    const double slope =
        std::atan2(zc - zd, -zc) > kQuarterPi ? -zd / kSqrt2 : FacetSlope(zc, zd);
    sum += -zc / slope;
  }
  return static_cast<float>(sum > 0.0 ? sum / 2.0 : 1.0);
}

// Resamples on the square stencil and finds the steepest draining facet.
// False when a sample is missing (the angle toward it is then written).
bool FlowAngleOnSquare(R4Grid_type& grid, double x, double y, double nd, double L,
                       const SurfaceMetricsOptions& o) {
  static constexpr int kOrder[9] = {2, 4, 6, 8, 1, 3, 5, 7, 9};
  Samples z{};
  for (int i : kOrder) {
    z[i] = ExtractR4ValueXY(grid, x + kSquare[i][0] * L, y + kSquare[i][1] * L);
    if (z[i] == nd) {
      if (i != 5) {
        *o.flowAngle = static_cast<float>(kSampleAzimuth[i]);
        if (o.widthFactor) *o.widthFactor = 1.0f;
      }
      return false;
    }
  }
  NormaliseSamples(z, L);
  double best = -1.0, bestAngle = 0.0, widthSum = 0.0;
  const Facet* winner = nullptr;
  for (const Facet& f : kFacets) {
    const double zc = z[f.cardinal];
    const double zd = z[f.diagonal];
    if (!(zc < 0.0)) continue;
    double angle = 0.0, slope = -zc;
    if (zc > zd) {
      angle = std::atan2(zc - zd, -zc);
      if (angle > kQuarterPi) {
        angle = kQuarterPi;
        slope = -zd / kSqrt2;
      } else {
        slope = FacetSlope(zc, zd);
      }
    }
    if (slope > best) {
      best = slope;
      bestAngle = angle;
      winner = &f;
    }
    widthSum += -zc / FacetSlope(zc, zd);
  }
  *o.flowAngle = winner ? static_cast<float>(winner->base + winner->sign * bestAngle) : -1.0f;
  if (o.widthFactor) *o.widthFactor = static_cast<float>(widthSum > 0.0 ? widthSum / 2.0 : 1.0);
  return true;
}

// Every requested result holds "nothing computed" until it is computed.
void PresetResults(const SurfaceMetricsOptions& o) {
  for (float* result : {o.gradient, o.planCurvature, o.profileCurvature, o.normPlanCurvature,
                        o.normProfileCurvature, o.aspect, o.widthFactor, o.flowAngle}) {
    if (result) *result = kMetricsNodata;
  }
  if (o.steepestDirection) *o.steepestDirection = 0;
}

// The computation of surfaceMetricsZTC on a grid of square cells, the circle
// read through `sample`; true when complete.
template <class Sampler>
bool MetricsAt(R4Grid_type& grid, float lengthScale, const SurfaceMetricsOptions& o,
               const Sampler& sample) {
  const double nd = static_cast<double>(GetNodataR4(grid));
  double L = static_cast<double>(lengthScale);
  if (!(L > 0.0)) return false;

  double x = 0.0, y = 0.0;
  int32_t col = 0, row = 0;
  const bool byCell = o.col.has_value() && o.row.has_value();
  if (byCell) {
    col = *o.col;
    row = *o.row;
    if (static_cast<double>(ExtractR4ValueColRow(grid, col, row)) == nd) return false;
    grid.GetXY(col, row, x, y);
  } else if (o.x.has_value() && o.y.has_value()) {
    x = *o.x;
    y = *o.y;
  } else {
    return false;
  }

  const bool useMagnitude = o.useMagnitude.value_or(false);
  Samples z{};
  if (!SampleCircle(grid, x, y, nd, L, z, sample, useMagnitude)) return false;
  const float centre = static_cast<float>(z[5]);
  NormaliseSamples(z, L);

  if (o.steepestDirection) {
    if (!byCell) grid.GetColRow(x, y, col, row);
    *o.steepestDirection = SteepestDirection(grid, col, row, centre, z);
  }

  ApplyMirroring(z, o);

  const double p = (z[6] - z[4]) / 2.0;  // rise toward east
  const double q = (z[2] - z[8]) / 2.0;  // rise toward north
  const double a = (z[3] - z[7]) / 2.0;  // rise toward north-east
  const double b = (z[9] - z[1]) / 2.0;  // rise toward south-east
  const double r = (z[4] + z[6]) / 2.0;
  const double t = (z[2] + z[8]) / 2.0;
  const double s = (z[3] + z[7] - z[1] - z[9]) / 2.0;
  const double G = p * p + q * q;

  if (o.planCurvature || o.profileCurvature || o.normPlanCurvature || o.normProfileCurvature) {
    double plan = 0.0, profile = 0.0, normPlan = 0.0, normProfile = 0.0;
    if (G > 0.0) {
      plan = 2.0 * (q * q * r + p * p * t - p * q * s) / (L * G);
      normPlan = plan / std::pow(1.0 + G, 1.5);
      profile = 2.0 * (p * p * r + q * q * t + p * q * s) / (L * G);
      normProfile = profile / std::sqrt(1.0 + G);
    }
    if (o.planCurvature) *o.planCurvature = static_cast<float>(plan);
    if (o.normPlanCurvature) *o.normPlanCurvature = static_cast<float>(normPlan);
    if (o.profileCurvature) *o.profileCurvature = static_cast<float>(profile);
    if (o.normProfileCurvature) *o.normProfileCurvature = static_cast<float>(normProfile);
  }

  if (o.aspect) {
    const double axis = DownslopeAzimuth(p, q);
    double diagonal = DownslopeAzimuth(b, a) + kQuarterPi;
    if (diagonal > kTwoPi) diagonal -= kTwoPi;
    double mean;
    if (std::fabs(diagonal - axis) > kPi) {
      mean = (std::min(axis, diagonal) + kTwoPi + std::max(axis, diagonal)) / 2.0;
      if (mean > kTwoPi) mean -= kTwoPi;
    } else {
      mean = (axis + diagonal) / 2.0;
    }
    *o.aspect = static_cast<float>(mean);
  }
  if (o.gradient) {
    *o.gradient = static_cast<float>((std::sqrt(p * p + q * q) + std::sqrt(a * a + b * b)) / 2.0);
  }

  if (o.flowAngle) {
    if (!FlowAngleOnSquare(grid, x, y, nd, L, o)) return false;
  } else if (o.widthFactor) {
    *o.widthFactor = WidthFactorFromCircle(z);
  }
  return true;
}

}  // namespace

void surfaceMetricsZTC(R4Grid_type& grid, float lengthScale, const SurfaceMetricsOptions& o) {
  PresetResults(o);
  if (grid.onDisk && !grid.cellAccess()) {
    grid.SetCellAccess();
    if (grid.status != 0) {
      Report(kMetricsSource, "SetCellAccess failed");
      return;
    }
  }
  if (grid.dx != grid.dy) {
    RefuseUnequalCells(grid);
    return;
  }
  grid.status = -1;
  const PointGetterSampler sampler{grid, {.absoluteValues = o.useMagnitude.value_or(false)}};
  if (MetricsAt(grid, lengthScale, o, sampler)) grid.status = 0;
}

float SharedMagnitudeAspect(R4Grid_type& grid, float lengthScale, int32_t col, int32_t row) {
  float aspect = kMetricsNodata;
  const SurfaceMetricsOptions o{.col = col, .row = row, .aspect = &aspect, .useMagnitude = true};
  if (grid.onDisk) {
    MetricsAt(grid, lengthScale, o, PointGetterSampler{grid, {}});
  } else {
    MetricsAt(grid, lengthScale, o, InMemorySampler(grid, ExtractR4AbsoluteSetting()));
  }
  return aspect;
}

namespace {

// Whether `out` holds every cell of `grid` in memory.
bool HoldsCellsInMemory(const R4Grid_type* out, const Grid_header& grid) {
  return out == nullptr || (!out->onDisk && out->isStoredCell(grid.ncols, grid.nrows) &&
                            out->ncols >= grid.ncols && out->nrows >= grid.nrows);
}

// What a row of the whole-grid pass leaves for the grids' states.
struct RowOutcome {
  int8_t last = -1;          // the row's last data cell: -1 none, 0 refused, 1 computed
  bool computed = false;     // some cell computed (and written)
  bool sampledInside = false;
};

// The whole-grid pass over a grid of square cells held in memory with its
// results: rows in bands on all threads (each cell's values depend on the
// elevations alone), each cell's circle read without the point getter's
// shared state. The grids' states end as the one-cell calls row by row would
// leave them: the elevations' status from the last data cell, the results'
// 0 once written, the getter's remembered setting off once it has sampled.
void InMemoryMetricsRasters(R4Grid_type& grid, float lengthScale,
                            const SurfaceMetricsRastersOptions& rasters) {
  const float nodata = GetNodataR4(grid);
  const ColumnTable columns(grid, StartingRadius(grid, static_cast<double>(lengthScale)));
  std::vector<RowOutcome> outcomes(static_cast<size_t>(grid.nrows));
  window_pass::ForRowRanges(1, grid.nrows, true, [&](int32_t first, int32_t last) {
    InMemorySampler sampler(grid, false, &columns);
    for (int32_t row = first; row <= last; ++row) {
      RowOutcome& outcome = outcomes[static_cast<size_t>(row - 1)];
      for (int32_t col = 1; col <= grid.ncols; ++col) {
        if (ExtractR4ValueColRow(grid, col, row) == nodata) continue;
        float gradient = 0.0f;
        float aspect = 0.0f;
        sampler.MoveTo(col, row);
        const bool done = MetricsAt(grid, lengthScale,
                                    {.col = col,
                                     .row = row,
                                     .gradient = rasters.gradient ? &gradient : nullptr,
                                     .aspect = rasters.aspect ? &aspect : nullptr},
                                    sampler);
        outcome.last = done ? 1 : 0;
        if (!done) continue;
        outcome.computed = true;
        if (rasters.gradient) rasters.gradient->cell(col, row) = gradient;
        if (rasters.aspect) rasters.aspect->cell(col, row) = aspect;
      }
      outcome.sampledInside = sampler.SampledInside();
    }
  });
  bool computed = false, sampledInside = false;
  int8_t last = -1;
  for (const RowOutcome& outcome : outcomes) {
    if (outcome.last >= 0) last = outcome.last;
    computed = computed || outcome.computed;
    sampledInside = sampledInside || outcome.sampledInside;
  }
  if (last >= 0) grid.status = last == 1 ? 0 : -1;
  if (computed) {
    if (rasters.gradient) rasters.gradient->status = 0;
    if (rasters.aspect) rasters.aspect->status = 0;
  }
  if (sampledInside) ResetExtractR4AbsoluteSetting();
}

}  // namespace

void SurfaceMetricsRasters(R4Grid_type& grid, float lengthScale,
                           const SurfaceMetricsRastersOptions& rasters) {
  if (!grid.onDisk && grid.hasValues() && grid.ncols >= 1 && grid.nrows >= 1 &&
      grid.dx == grid.dy && HoldsCellsInMemory(rasters.gradient, grid) &&
      HoldsCellsInMemory(rasters.aspect, grid)) {
    InMemoryMetricsRasters(grid, lengthScale, rasters);
    return;
  }
  // Grids in scratch files: one cell at a time on this thread.
  const float nodata = GetNodataR4(grid);
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      if (ExtractR4ValueColRow(grid, col, row) == nodata) continue;
      float gradient = 0.0f;
      float aspect = 0.0f;
      surfaceMetricsZTC(grid, lengthScale,
                        {.col = col,
                         .row = row,
                         .gradient = rasters.gradient ? &gradient : nullptr,
                         .aspect = rasters.aspect ? &aspect : nullptr});
      if (grid.status != 0) {
        if (grid.dx != grid.dy) return;  // every further cell would be refused too
        continue;
      }
      if (rasters.gradient) SetR4CellColRow(*rasters.gradient, col, row, gradient);
      if (rasters.aspect) SetR4CellColRow(*rasters.aspect, col, row, aspect);
    }
  }
}

float PlanXY(R4Grid_type& grid, float lengthScale, double x, double y) {
  if (grid.dx != grid.dy) {
    Report({.custom1 = "PlanXY requires square cellsize"});
    grid.status = -1;
    return 0.0f;
  }
  if (grid.onDisk && !grid.cellAccess()) grid.SetCellAccess();
  const double nd = static_cast<double>(GetNodataR4(grid));
  double L = static_cast<double>(lengthScale);
  Samples z{};
  if (!SampleCircle(grid, x, y, nd, L, z, PointGetterSampler{grid, {}}, false)) {
    return kMetricsNodata;
  }
  NormaliseSamples(z, L);
  const double p = (z[6] - z[4]) / 2.0;
  const double q = (z[2] - z[8]) / 2.0;
  const double r = (z[4] + z[6]) / 2.0;
  const double t = (z[2] + z[8]) / 2.0;
  const double s = (z[3] + z[7] - z[1] - z[9]) / 2.0;
  const double G = p * p + q * q;
  if (!(G > 0.0)) return 0.0f;
  return static_cast<float>(L * 2.0 * (q * q * r + p * p * t - p * q * s) / G);
}

float LocalRelief(R4Grid_type& grid, double radius, double x, double y) {
  if (grid.dx != grid.dy) {
    WriteMessage("LocalRelief requires square cells");
    grid.status = -1;
    return kMetricsNodata;
  }
  if (grid.onDisk && !grid.cellAccess()) grid.SetCellAccess();
  const float nd = GetNodataR4(grid);
  const double radiusCells = radius / grid.cellsize;
  const int32_t n = static_cast<int32_t>(std::trunc(radiusCells));
  const int64_t reach = std::llround(radiusCells * radiusCells);
  int32_t col = 0, row = 0;
  grid.GetColRow(x, y, col, row);
  const int32_t c1 = std::max(col - n - 1, 1);
  const int32_t c2 = std::min(grid.ncols, col + n + 1);
  const int32_t r1 = std::max(row - n - 1, 1);
  const int32_t r2 = std::min(grid.nrows, row + n + 1);
  if (c1 > c2 || r1 > r2) return kMetricsNodata;
  const std::vector<float> window = ExtractR4Window(grid, c1, c2, r1, r2);
  const int32_t width = c2 - c1 + 1;

  std::vector<double> deviation;
  deviation.reserve(window.size());
  double count = 0.0, sum = 0.0;
  for (int32_t r = r1; r <= r2; ++r) {
    for (int32_t c = c1; c <= c2; ++c) {
      const float v = window[static_cast<size_t>((c - c1) + (r - r1) * width)];
      const int64_t i = c - col, j = r - row;
      const double weight = (i * i + j * j <= reach && v != nd) ? 1.0 : 0.0;
      count += weight;
      deviation.push_back(static_cast<double>(v) * weight);
      sum += deviation.back();
    }
  }
  if (count <= 2.0) return kMetricsNodata;
  const double mean = sum / count;
  double squares = 0.0;
  for (double w : deviation) {
    // A cell holding exactly 0 counts as no deviation.
    const double d = w != 0.0 ? w - mean : w;
    squares += d * d;
  }
  // Cells that all hold one value have no spread to measure against.
  if (!(squares > 0.0)) return kMetricsNodata;
  const double v = static_cast<double>(ExtractR4ValueXY(grid, x, y));
  return static_cast<float>((v - mean) / std::sqrt(squares / (count - 1.0)));
}

int32_t SteepestDirR4(R4Grid_type& grid, int32_t col, int32_t row) {
  // Step lengths of codes 1..8 (index 0, no code, 0).
  static constexpr std::array<float, 9> kStep = [] {
    std::array<float, 9> steps{};
    for (int32_t k = 1; k <= 8; ++k) {
      steps[static_cast<size_t>(k)] = StepLengthR4(ToCompass(kD8Codes, k));
    }
    return steps;
  }();
  const float nd = GetNodataR4(grid);
  // Raw values are tested against nodata before magnitudes are taken: a
  // negative nodata would never equal a magnitude.
  const float centreRaw = ExtractR4ValueColRow(grid, col, row);
  if (centreRaw == nd) return 0;
  const float zc = std::fabs(centreRaw);
  float best = -999.0f;
  int32_t code = 0;
  for (int32_t k = 1; k <= 8; ++k) {
    const float raw =
        ExtractR4ValueColRow(grid, col + kCodeColStep[k - 1], row + kCodeRowStep[k - 1]);
    if (raw == nd) continue;
    const float zk = std::fabs(raw);
    if (zk > zc || NearlyEqualR4(zk, zc)) continue;
    const float drop = (zc - zk) / kStep[k];
    if (drop > best) {
      best = drop;
      code = k;
    } else if (NearlyEqualR4(drop, best) && kStep[code] > kStep[k]) {
      code = k;
    }
  }
  return code;
}

void Evans3x3(R4Grid_type& grid, int32_t col, int32_t row, const Evans3x3Options& o) {
  float* const results[] = {o.aspectDegrees,    o.gradient,         o.planCurvature,
                            o.tangentialCurvature, o.planTerm,       o.profileCurvature,
                            o.profileTerm,      o.minimumCurvature, o.maximumCurvature,
                            o.maxPrincipalCurvature};
  auto setAll = [&](float value) {
    for (float* result : results) {
      if (result) *result = value;
    }
  };
  if (grid.dx != grid.dy) {
    WriteMessage("Evans3x3 requires square cells");
    grid.status = -1;
    setAll(kMetricsNodata);
    return;
  }
  const std::array<float, 9> window = ExtractR4Neighborhood(grid, col, row);
  double z[10];
  double lowest = DBL_MAX;
  for (int i = 1; i <= 9; ++i) {
    z[i] = static_cast<double>(window[static_cast<size_t>(i - 1)]);
    lowest = std::min(lowest, z[i]);
  }
  if (NearlyEqualR8(lowest, static_cast<double>(GetNodataR4(grid)))) {
    setAll(kMetricsNodata);
    return;
  }
  const double centre = z[5];
  for (int i = 1; i <= 9; ++i) z[i] = (z[i] - centre) / grid.cellsize;

  const double P = (z[3] + z[6] + z[9] - z[1] - z[4] - z[7]) / 6.0;
  const double R = (z[1] + z[2] + z[3] - z[7] - z[8] - z[9]) / 6.0;
  const double W = (z[3] + z[7] - z[1] - z[9]) / 4.0;
  const double X = (z[1] + z[2] + z[3] + z[7] + z[8] + z[9] - 2.0 * (z[4] + z[6])) / 6.0;
  const double Y = (z[1] + z[3] + z[4] + z[6] + z[7] + z[9] - 2.0 * (z[2] + z[8])) / 6.0;
  const double U = P * P + R * R;
  const double V = 1.0 + U;
  auto sign = [](double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); };

  if (o.gradient) *o.gradient = static_cast<float>(std::sqrt(U));
  if (o.aspectDegrees) {
    if (U == 0.0) {
      *o.aspectDegrees = kMetricsNodata;
    } else {
      const double Z = sign(P);
      *o.aspectDegrees = static_cast<float>((1.0 + Z) * 180.0 +
                                            (1.0 - std::fabs(Z)) * (-90.0) * (1.0 - sign(R)) -
                                            57.2957763671875 * Z * std::acos(-R / std::sqrt(U)));
    }
  }
  if (o.planCurvature || o.tangentialCurvature || o.planTerm) {
    double plan = kMetricsNodata, tangential = kMetricsNodata, term = kMetricsNodata;
    if (U != 0.0) {
      const double K1 = 2.0 * (P * P * X - P * R * W + R * R * Y);
      if (NearlyEqualR8(K1, 0.0)) {
        plan = tangential = term = 0.0;
      } else {
        plan = K1 / std::pow(U, 1.5);
        tangential = K1 / (U * std::sqrt(V));
        term = K1 / U;
      }
    }
    if (o.planCurvature) *o.planCurvature = static_cast<float>(plan);
    if (o.tangentialCurvature) *o.tangentialCurvature = static_cast<float>(tangential);
    if (o.planTerm) *o.planTerm = static_cast<float>(term);
  }
  if (o.profileCurvature || o.profileTerm) {
    double profile = kMetricsNodata, term = kMetricsNodata;
    if (U != 0.0) {
      const double K2 = -2.0 * (P * P * Y + P * R * W + R * R * X);
      if (NearlyEqualR8(K2, 0.0)) {
        profile = term = 0.0;
      } else {
        profile = K2 / (U * std::pow(V, 1.5));
        term = K2 / U;
      }
    }
    if (o.profileCurvature) *o.profileCurvature = static_cast<float>(profile);
    if (o.profileTerm) *o.profileTerm = static_cast<float>(term);
  }
  const double spread = std::sqrt(W * W + (Y - X) * (Y - X));
  if (o.minimumCurvature) *o.minimumCurvature = static_cast<float>(-(X + Y) - spread);
  if (o.maximumCurvature) *o.maximumCurvature = static_cast<float>(-(X + Y) + spread);
  if (o.maxPrincipalCurvature) {
    const double H = ((1.0 + P * P) * X + (1.0 + R * R) * Y - P * R * W) / std::pow(V, 1.5);
    *o.maxPrincipalCurvature =
        static_cast<float>(H + std::sqrt(H * H - (4.0 * X * Y - W * W) / (V * V)));
  }
}

}  // namespace stormreach
