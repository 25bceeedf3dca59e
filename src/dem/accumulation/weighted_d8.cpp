#include "dem/accumulation/weighted_d8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "foundation/arguments.h"
#include "foundation/sorting.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/io/resampled_read.h"
#include "table/rasterize/rasterize.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

enum Term { kSlope = 0, kPlan, kAspect, kAccum, kNdvi, kTerms };
constexpr int32_t kMaxCandidates = 8;

// The D8 code of a cell's aspect for a forced step: sector trunc(a / (pi/4)
// + 0.5), so -3pi/8 < a < 17pi/8 (an aspect of -1, no direction, gives
// north); 0 for an aspect outside that range or NaN: the path ends there.
int32_t AspectSectorCode(float aspect) {
  const float sector = std::trunc(aspect / kQuarterPiR4 + 0.5f);
  if (!(sector >= 0.0f && sector <= 8.0f)) return 0;
  return kD8CodeOfEighth[static_cast<size_t>(sector)];
}

struct Cell {
  int32_t col = 0, row = 0;
  Cell Step(int32_t code) const {
    const Compass to = ToCompass(kD8Codes, code);
    return {col + ColStep(to), row + RowStep(to)};
  }
};

int32_t Reverse(int32_t code) { return OppositeCode(kD8Codes, code); }
// The codes one eighth-turn counter-clockwise (8 -> 1) and clockwise (1 -> 8).
int32_t NextCode(int32_t code) { return code % 8 + 1; }
int32_t PreviousCode(int32_t code) { return (code + 6) % 8 + 1; }

// The drift of a run of aspect-dominated steps in one direction: the D8
// direction of the run and the lateral offset (cells, counter-clockwise
// positive) of the straight path from the flow line along the aspect.
struct Drift {
  int32_t direction = 0;
  float offset = 0.0f;
  void Clear() { *this = Drift{}; }
};

// Offset change of one step in direction d under the aspect x (radians).
float DriftChange(int32_t d, float x) {
  const float t = std::tan(x);
  const float cot = 1.0f / t;
  switch (d) {
    case 1:
    case 5:
      return x != 0.0f ? cot : 0.0f;
    case 2:
      if (x < kQuarterPiR4) return 1.0f - t;
      return x != 0.0f ? -(1.0f - cot) : 0.0f;
    case 3:
      return x >= 5.8904862f ? std::fabs(t) : -t;
    case 4:
      if (x <= 7.0f * kQuarterPiR4) return x != 0.0f ? cot + 1.0f : 0.0f;
      return -(t + 1.0f);
    case 6:
      if (x < 5.0f * kQuarterPiR4) return 1.0f - t;
      return x != 0.0f ? -(1.0f - cot) : 0.0f;
    case 7:
      return -t;
    default:  // 8
      if (x < 3.0f * kQuarterPiR4) return x != 0.0f ? cot + 1.0f : 0.0f;
      return -(t + 1.0f);
  }
}

// Everything one call's paths read and write.
class PathTracer {
 public:
  PathTracer(DEM_type& dem, const D8Coefficients& c, I4Grid_type& prefFlow, R4Grid_type& plan,
             R4Grid_type& aspect, R4Grid_type& flowAccum, R4Grid_type& ndvi)
      : dem_(dem), settings_(FlowRunSettings()), c_(c), prefFlow_(prefFlow), plan_(plan),
        scoreAspect_(aspect), flowAccum_(flowAccum), ndvi_(ndvi) {
    inUse_[kSlope] = c[kSlope] > 0.0f;
    inUse_[kPlan] = c[kPlan] > 0.0f && hasDataR4(plan);
    inUse_[kAspect] = c[kAspect] > 0.0f && hasDataR4(aspect);
    inUse_[kAccum] = c[kAccum] > 0.0f && hasDataR4(flowAccum);
    inUse_[kNdvi] = c[kNdvi] > 0.0f && hasDataR4(ndvi);
    useMask_ = hasDataI4(settings_.waterMask);
    usePref_ = hasDataI4(prefFlow);
  }

  bool Prepare();
  void TraceAll();

 private:
  struct Candidate {
    int32_t code;
    Cell cell;
  };
  float Elev(Cell c) { return ExtractR4ValueColRow(dem_.elev, c.col, c.row); }
  int32_t StepCode(Cell c) { return ExtractI4ValueColRow(steps_, c.col, c.row); }
  int32_t Channel(Cell c) { return hasChannels_ ? ExtractI4ValueColRow(channels_, c.col, c.row) : 0; }
  float ScoreAspect(Cell c) { return ExtractR4ValueColRow(scoreAspect_, c.col, c.row); }

  void BuildChannelCodes();
  void Trace(Cell start);
  int32_t ChooseStep(Cell c, float z, float a, int32_t previous, Drift& drift, bool& weighted);
  int32_t WeightedChoice(Cell c, float z, float a, const Candidate* cands, int32_t n, Drift& drift,
                         bool& weighted);

  DEM_type& dem_;
  FlowRunSettingsType& settings_;
  const D8Coefficients& c_;
  I4Grid_type& prefFlow_;
  R4Grid_type& plan_;
  R4Grid_type& scoreAspect_;
  R4Grid_type& flowAccum_;
  R4Grid_type& ndvi_;
  std::array<bool, kTerms> inUse_{};
  bool useMask_ = false, usePref_ = false, hasChannels_ = false;
  float nodata_ = 0.0f;
  I4Grid_type channels_;  // > 0: code followed unless uphill; < 0: code |v| always followed
  I4Grid_type steps_;     // code of the step a path took from the cell
};

// Channel codes of the masks enforced along the paths. A shapefile's lines
// give the code of their direction in each cell; a raster is read onto the
// DEM's cells. Only codes 1..8 are directions; other values are ignored.
void PathTracer::BuildChannelCodes() {
  for (const ChannelMaskType& mask : settings_.channelMasks) {
    if (!mask.fullEnforce || mask.topPoint) continue;
    if (!hasChannels_) {
      CreateGrid(channels_, {.gridTemplate = &dem_, .initialValue = 0.0f});
      if (channels_.status != 0) return;
      hasChannels_ = true;
    }
    const std::string name = GetArgFileName(mask.file);
    I4Grid_type codes;
    if (ShapefileExists(name)) {
      LineVectorType lines;
      ReadPolylineShapefile(lines, name, {.grid = &dem_});
      if (lines.status != 0) continue;
      Rasterize(lines, codes, {.gridTemplate = &dem_, .directionCodes = true});
      lines.DestroySegments();
    } else {
      ReadI4GridFile(codes, name, {.refGrid = &dem_});
    }
    if (codes.status != 0 || !hasDataI4(codes)) continue;
    for (int32_t row = 1; row <= dem_.nrows; ++row) {
      for (int32_t col = 1; col <= dem_.ncols; ++col) {
        const int32_t v = ExtractI4ValueColRow(codes, col, row);
        if (IsCode(kD8Codes, v)) SetI4Cell(channels_, col, row, mask.honorDem ? v : -v);
      }
    }
  }
}

bool PathTracer::Prepare() {
  if (!hasDataR4(dem_.elev)) dem_.GetElev();
  if (!hasDataR4(dem_.elev)) return false;
  nodata_ = GetNodataR4(dem_.elev);
  BuildChannelCodes();
  CreateGrid(steps_, {.gridTemplate = &dem_, .initialValue = 0.0f});
  if (steps_.status != 0) return false;
  if (!hasDataR4(dem_.grad)) dem_.GetGrad();
  return true;
}

void PathTracer::TraceAll() {
  R4Grid_type& heads = settings_.initPointGrid;
  for (int32_t row = 1; row <= heads.nrows; ++row) {
    for (int32_t col = 1; col <= heads.ncols; ++col) {
      if (ExtractR4ValueColRow(heads, col, row) == 1.0f) Trace({col, row});
    }
  }
}

void PathTracer::Trace(Cell c) {
  R4Grid_type& heads = settings_.initPointGrid;
  float z = Elev(c);
  float a = inUse_[kAspect] ? ScoreAspect(c) : 0.0f;
  int32_t previous = 0;
  Drift drift;
  while (true) {
    bool weighted = false;
    const int32_t d = ChooseStep(c, z, a, previous, drift, weighted);
    if (d == 0) return;  // an aspect without a D8 direction
    SetR4CellColRow(dem_.aspect, c.col, c.row, AzimuthR4(ToCompass(kD8Codes, d)));
    SetI4Cell(steps_, c.col, c.row, d);
    previous = d;
    c = c.Step(d);
    if (weighted && IsInGrid(dem_, c.col, c.row)) {
      // Entering a channel cell by its weight: the channel is not to lie above
      // the path, and from here on its code is followed.
      if (Elev(c) > z) SetR4CellColRow(dem_.elev, c.col, c.row, z);
      const int32_t v = Channel(c);
      if (v > 0) SetI4Cell(channels_, c.col, c.row, -v);
    }
    if (ExtractR4ValueColRow(heads, c.col, c.row) > 0.0f) return;
    z = Elev(c);
    if (z == nodata_) return;
    SetR4CellColRow(heads, c.col, c.row, 2.0f);
    if (inUse_[kAspect]) a = ScoreAspect(c);
  }
}

int32_t PathTracer::ChooseStep(Cell c, float z, float a, int32_t previous, Drift& drift,
                               bool& weighted) {
  if (hasChannels_) {
    const int32_t v = Channel(c);
    if (v < 0) return -v;
    if (v > 0 && !(Elev(c) < Elev(c.Step(v)))) return v;
  }
  if (useMask_ && ExtractI4ValueColRow(settings_.waterMask, c.col, c.row) > 0) {
    return AspectSectorCode(ExtractR4ValueColRow(dem_.aspect, c.col, c.row));
  }

  Candidate cands[kMaxCandidates], preferred[kMaxCandidates];
  int32_t prefValue[kMaxCandidates];
  int32_t n = 0, np = 0;
  const int32_t back = previous > 0 ? Reverse(previous) : 0;
  for (int32_t k = 1; k <= 8; ++k) {
    if (k == back) continue;
    const Cell nb = c.Step(k);
    const float zn = Elev(nb);
    if (zn == nodata_ || !(z > std::fabs(zn))) continue;
    if (StepCode(nb) > 0) {  // joins a path
      drift.Clear();
      return k;
    }
    cands[n++] = {k, nb};
    if (usePref_) {
      const int32_t p = ExtractI4ValueColRow(prefFlow_, nb.col, nb.row);
      if (p > 0) {
        preferred[np] = {k, nb};
        prefValue[np++] = p;
      }
    }
  }
  if (np == 1) {
    drift.Clear();
    return preferred[0].code;
  }
  if (np >= 2) {
    const int32_t best = *std::max_element(prefValue, prefValue + np);
    n = 0;
    for (int32_t i = 0; i < np; ++i) {
      if (prefValue[i] == best) cands[n++] = preferred[i];
    }
  }
  if (n == 0) {
    drift.Clear();
    return AspectSectorCode(ExtractR4ValueColRow(dem_.aspect, c.col, c.row));
  }
  return WeightedChoice(c, z, a, cands, n, drift, weighted);
}

// Scores the candidates: each term's entries normalised by their mean over
// the candidates and weighted by the term's coefficient; channel-mask cells
// among them (not pointing back here) take precedence by zeroing the others'
// entries. Then the drift of aspect-dominated runs.
int32_t PathTracer::WeightedChoice(Cell c, float z, float a, const Candidate* cands, int32_t n,
                                   Drift& drift, bool& weighted) {
  float s[kMaxCandidates] = {}, p[kMaxCandidates] = {}, q[kMaxCandidates] = {},
        m[kMaxCandidates] = {}, u[kMaxCandidates] = {}, g[kMaxCandidates] = {},
        w[kMaxCandidates] = {}, score[kMaxCandidates] = {};
  for (int32_t i = 0; i < n; ++i) {
    const Cell nb = cands[i].cell;
    const int32_t k = cands[i].code;
    const int32_t v = Channel(nb);
    w[i] = hasChannels_ && v > 0 && v != Reverse(k) ? 1.0f : 0.0f;
    weighted = weighted || w[i] == 1.0f;
    if (inUse_[kSlope]) s[i] = (z - std::fabs(Elev(nb))) / StepLengthR4(ToCompass(kD8Codes, k));
    if (inUse_[kPlan]) p[i] = ExtractR4ValueColRow(plan_, nb.col, nb.row);
    if (inUse_[kAccum]) u[i] = ExtractR4ValueColRow(flowAccum_, nb.col, nb.row);
    if (inUse_[kAspect]) {
      const float b = ScoreAspect(nb);
      m[i] = (a + b) / 2.0f;
      if (std::fabs(a - b) > kPiR4) m[i] -= kPiR4;
      float delta = std::fabs(m[i] - AzimuthR4(ToCompass(kD8Codes, k)));
      delta = std::min(delta, kTwoPiR4 - delta);
      q[i] = 1.0f - delta / kHalfPiR4;
    }
    if (inUse_[kNdvi]) g[i] = ExtractR4ValueColRow(ndvi_, nb.col, nb.row);
  }
  if (n == 1) {
    drift.Clear();
    return cands[0].code;
  }

  float count = static_cast<float>(n);
  if (weighted) {
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      s[i] *= w[i];
      p[i] *= w[i];
      q[i] *= w[i];
      g[i] *= w[i];
      sum += w[i];
    }
    count = std::trunc(sum);
  }
  const auto mean = [n, count](const float* x, bool absolute) {
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum += absolute ? std::fabs(x[i]) : x[i];
    return sum / count;
  };
  const auto smallest = [n](const float* x) { return *std::min_element(x, x + n); };
  // Shifts the entries up so that none is negative; the shift.
  const auto raise = [n, &smallest](float* x) {
    const float low = smallest(x);
    const float o = low < 0.0f ? std::fabs(low) : 0.0f;
    for (int32_t i = 0; i < n; ++i) x[i] += o;
    return o;
  };
  const auto add = [n, &score](float* x, float coefficient, float divisor) {
    for (int32_t i = 0; i < n; ++i) {
      x[i] = coefficient * (x[i] / divisor - 1.0f);
      score[i] += x[i];
    }
  };

  if (inUse_[kSlope]) {
    const float mean1 = mean(s, true);
    if (mean1 > 0.0f) {
      add(s, c_[kSlope], mean1);
    } else {
      std::fill(s, s + n, 0.0f);
    }
  }
  if (inUse_[kPlan]) {
    const float grad = ExtractR4ValueColRow(dem_.grad, c.col, c.row);
    const float g1 = settings_.lowGradientUpperLimit, g2 = settings_.highGradientLowerLimit;
    const float p1 = settings_.planThresholdLowGradient, p2 = settings_.planThresholdHighGradient;
    const float t = grad <= g1 ? p1 : (grad >= g2 ? p2 : p1 + (grad - g1) * ((p2 - p1) / (g2 - g1)));
    if (*std::max_element(p, p + n) >= t) {
      const float o = raise(p);
      const float mean2 = mean(p, false);
      if (mean2 > 0.0f) add(p, c_[kPlan], mean2 > t + o ? mean2 : t + o);
    }
  }
  if (inUse_[kAspect]) {
    raise(q);
    const float mean3 = mean(q, false);
    if (mean3 > 0.0f) add(q, c_[kAspect], mean3);
  }
  if (inUse_[kAccum]) {
    const float mean4 = mean(u, false);
    if (mean4 > 0.0f) add(u, c_[kAccum], mean4);
  }
  const bool ndviNegative = inUse_[kNdvi] && smallest(g) < 0.0f;
  if (inUse_[kNdvi] && !ndviNegative) {
    const float mean5 = mean(g, false);
    if (mean5 > 0.0f) {
      add(g, c_[kNdvi], mean5);
    } else {
      std::fill(g, g + n, 0.0f);
    }
  }

  const int32_t win = static_cast<int32_t>(std::max_element(score, score + n) - score);
  int32_t d = cands[win].code;
  const bool dominated = inUse_[kAspect] && q[win] > s[win] && q[win] > p[win] &&
                         (!inUse_[kNdvi] || ndviNegative || g[win] < q[win]);
  if (!dominated) {
    drift.Clear();
    return d;
  }
  if (d != drift.direction) {
    drift.direction = d;
    drift.offset = 0.0f;
    return d;
  }
  drift.offset += DriftChange(d, m[win]);
  if (std::fabs(drift.offset) > 0.5f) {
    const int32_t side = drift.offset > 0.0f ? NextCode(d) : PreviousCode(d);
    const Cell nb = c.Step(side);
    if (!(Elev(nb) > z) && StepCode(nb) == 0) {
      d = side;
      drift.offset += drift.offset > 0.0f ? -1.0f : 1.0f;
    }
  }
  return d;
}

// The buffer passes around the heads: from the head of largest contributing
// area down, the heads within the radius of a head still standing are
// cleared; in the outer pass, cells of large area or low local relief keep
// theirs. After each pass every recorded head is set back to 1, so all of
// them start a path.
void ThinHeads(R8Grid_type& accum) {
  FlowRunSettingsType& s = FlowRunSettings();
  R4Grid_type& heads = s.initPointGrid;
  const auto pass = [&](int32_t radius, bool outer) {
    std::vector<Cell> cells;
    std::vector<float> area;
    for (int32_t row = 1; row <= heads.nrows; ++row) {
      for (int32_t col = 1; col <= heads.ncols; ++col) {
        if (ExtractR4ValueColRow(heads, col, row) != 1.0f) continue;
        cells.push_back({col, row});
        area.push_back(static_cast<float>(extractR8ValueColRow(accum, col, row)));
      }
    }
    std::vector<int32_t> order(area.size());
    IndexSortR4(area, order);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const Cell h = cells[static_cast<size_t>(*it - 1)];
      const float own = ExtractR4ValueColRow(heads, h.col, h.row);
      if (!(own > 0.0f)) continue;
      for (int32_t row = std::max(1, h.row - radius); row <= std::min(heads.nrows, h.row + radius); ++row) {
        for (int32_t col = std::max(1, h.col - radius); col <= std::min(heads.ncols, h.col + radius); ++col) {
          const int32_t i = col - h.col, j = row - h.row;
          if (i * i + j * j > radius * radius) continue;
          if (outer) {
            const bool largeArea = s.areaOverride > 0.0f && extractR8ValueColRow(accum, col, row) >= s.areaOverride;
            const float relief = hasDataR4(s.localRelief) ? ExtractR4ValueColRow(s.localRelief, col, row) : -9999.0f;
            const bool lowRelief = s.localReliefOverride > -9999.0f && relief > -9999.0f &&
                                   relief <= s.localReliefOverride;
            if (largeArea || lowRelief) continue;
          }
          SetR4CellColRow(heads, col, row, 0.0f);
        }
      }
      SetR4CellColRow(heads, h.col, h.row, own);
    }
    for (const InitPointType& point : s.initPoints) SetR4CellColRow(heads, point.col, point.row, 1.0f);
  };
  if (s.initBufferInner > 0) pass(s.initBufferInner, false);
  if (s.initBufferOuter > 0) pass(s.initBufferOuter, true);
}

}  // namespace

void ConditionAlongLines(DEM_type& dem, const D8Coefficients& coefficients, R8Grid_type& accum,
                         I4Grid_type& prefFlow, R4Grid_type& plan, R4Grid_type& aspect,
                         R4Grid_type& flowAccum, R4Grid_type& ndvi) {
  PathTracer tracer(dem, coefficients, prefFlow, plan, aspect, flowAccum, ndvi);
  if (!tracer.Prepare()) return;
  if (hasDataR8(accum)) ThinHeads(accum);
  tracer.TraceAll();
}

}  // namespace stormreach
