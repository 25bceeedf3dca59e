#include "dem/conditioning/flow_directions.h"

#include <algorithm>
#include <cmath>

#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/flats.h"
#include "dem/conditioning/run_settings.h"
#include "dem/surface_metrics.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/window_access.h"

namespace stormreach {

namespace {

constexpr char kAngleSource[] = "angle1 in DEM_Module";
constexpr char kFlowSource[] = "FLOW called by GetFlowDirections in DEM_Module";

// The direction from the neighbour in `code` back to the cell. South-east's is
// taken as -pi/4 rather than 7 pi/4, so that with angles past pi shifted down
// by a turn (see ReturnShare) the window around it never wraps.
double ReturnCentre(int32_t code) {
  const double centre = Azimuth(Opposite(ToCompass(kD8Codes, code)));
  return centre > kPi + kHalfPi ? centre - kTwoPi : centre;
}

}  // namespace

float ReturnShare(int32_t code, float a) {
  const Compass point = ToCompass(kD8Codes, code);
  double angle = a;
  // Neighbours to the south and south-east return flow around north.
  if ((point == Compass::South || point == Compass::SouthEast) && angle > kPi) angle -= kTwoPi;
  const double centre = ReturnCentre(code);
  if (!(angle > centre - kQuarterPi && angle < centre + kQuarterPi)) return 0.0f;
  const float share =
      static_cast<float>(std::clamp(1.0 - std::fabs(angle - centre) / kQuarterPi, 0.0, 1.0));
  if (share < 1e-6f) return 0.0f;
  if (share > 0.999999f) return 1.0f;
  return share;
}

namespace {

// angle1 on a window already read.
float Angle1OfWindow(DEM_type& dem, int32_t col, int32_t row, const std::array<float, 9>& window) {
  const float nodata = GetNodataR4(dem.elev);
  if (window[kWindowCentre - 1] == nodata) return kNoFlowAngle;

  auto refuseReturning = [&dem, col, row](float angle) {
    const int32_t code = NearestD8Code(angle);
    if (code < 1) return false;
    const Compass point = ToCompass(kD8Codes, code);
    const float theirs =
        ExtractR4ValueColRow(dem.aspect, col + ColStep(point), row + RowStep(point));
    return theirs >= 0.0f && ReturnShare(code, theirs) >= 0.5f;
  };
  const float angle =
      FlowRunSettings().useExistingFlowDirections
          ? FacetFlowAngle(window, nodata, refuseReturning)
          : FacetFlowAngle(window, nodata, nullptr);
  if (angle == kNoFlowAngle) {
    Report(kAngleSource, " Undefined flow direction");
    dem.status = -1;
  }
  return angle;
}

}  // namespace

float angle1(DEM_type& dem, int32_t col, int32_t row) {
  return Angle1OfWindow(dem, col, row, ExtractR4Neighborhood(dem.elev, col, row));
}

namespace {

float CodeAngle(int32_t code) { return AzimuthR4(ToCompass(kD8Codes, code)); }

// Whether the neighbour in `code` lies lower than `c`. A neighbour without
// data (or off the grid) is an outlet at elevation 0 when the nodata value is
// 0, as in a run, and so lower than any marked cell; under any other nodata
// value it is a wall.
bool LowerNeighbour(DEM_type& dem, GridCell cell, int32_t code, float c) {
  const GridCell n = D8Neighbour(cell, code);
  const float raw = ExtractR4ValueColRow(dem.elev, n.col, n.row);
  const float nodata = GetNodataR4(dem.elev);
  if (raw == nodata) return nodata == 0.0f && c > 0.0f;
  return std::fabs(raw) < c;
}

// The smoothed aspect `q` where it agrees with the facet angle `p` within a
// quarter turn and both cells that would receive its flow lie lower than
// `c`; `p` otherwise (also when the surface gave no aspect).
float SmoothedChoice(DEM_type& dem, GridCell cell, float c, float q, float p) {
  if (q < 0.0f) return p;
  const float hi = std::max(q, p), lo = std::min(q, p);
  const float gap = std::min(hi - lo, kTwoPiR4 - hi + lo);
  if (gap >= kHalfPiR4) return p;
  const int32_t j1 = NearestD8Code(q);
  if (j1 < 1 || !LowerNeighbour(dem, cell, j1, c)) return p;
  // The second cell is the neighbour on q's side of j1's direction, compared
  // on the circle; q exactly on j1's direction takes the clockwise one.
  float side = q - CodeAngle(j1);
  if (side > kPiR4) side -= kTwoPiR4;
  if (side <= -kPiR4) side += kTwoPiR4;
  const int32_t j2 = FromCompass(kD8Codes, Turn(ToCompass(kD8Codes, j1), side < 0.0f ? 1 : -1));
  return LowerNeighbour(dem, cell, j2, c) ? q : p;
}

float SurfaceAspect(DEM_type& dem, GridCell cell, float length) {
  float aspect = kMetricsNodata;
  surfaceMetricsZTC(dem.elev, length / 2.0f,
                    {.col = cell.col, .row = cell.row, .aspect = &aspect, .useMagnitude = true});
  return aspect;
}

// No neighbour lower by 9e-5 or more (off-grid and nodata neighbours count
// by the nodata's magnitude).
bool IsFlatOrPit(const std::array<float, 9>& window) {
  const float c = std::fabs(window[kWindowCentre - 1]);
  float m = 1.0e30f;
  for (size_t p = 0; p < window.size(); ++p) {
    if (p != kWindowCentre - 1) m = std::min(m, std::fabs(window[p]));
  }
  return SameR4(m, c) || c < m;
}

// The 3x3 window of elevations as ExtractR4Neighborhood reads it (raw
// values, nodata off the grid), straight from memory when the grid is there.
std::array<float, 9> Window(DEM_type& dem, const CellView<float>& view, float nodata, GridCell cell) {
  if (!view.Bound()) return ExtractR4Neighborhood(dem.elev, cell.col, cell.row);
  std::array<float, 9> window;
  if (cell.col > 1 && cell.row > 1 && static_cast<uint32_t>(cell.col) < view.ncols &&
      static_cast<uint32_t>(cell.row) < view.nrows) {
    // Inside the border every neighbour is on the grid: three rows of three.
    const float* above = &view.At({cell.col - 1, cell.row - 1});
    const float* centre = above + view.stride;
    const float* below = centre + view.stride;
    window = {above[0], above[1], above[2], centre[0], centre[1], centre[2], below[0], below[1], below[2]};
    return window;
  }
  for (int32_t p = 1; p <= 9; ++p) {
    const GridCell n{cell.col + WindowColStep(p), cell.row + WindowRowStep(p)};
    window[static_cast<size_t>(p - 1)] = view.Inside(n) ? view.At(n) : nodata;
  }
  return window;
}

}  // namespace

void Flow(DEM_type& dem) {
  dem.status = -1;
  if (dem.elev.onDisk) {
    dem.elev.SetCellAccess();
    if (dem.elev.status != 0) {
      Report(kFlowSource, "DEM%elev%setCellAccess failed");
      return;
    }
  }
  WriteMessage(" Defining flow directions");
  FlowRunSettingsType& settings = FlowRunSettings();
  int32_t flats = 0;
  bool withD8Aspect = false;
  if (settings.d8AspectLength != settings.smoothLength) {
    // Every cell starts without a direction, as the post-pass below sees it
    // (negative): the DEM's nodata value may be 0 (north), as in a run.
    CreateGrid(settings.d8Aspect, {.gridTemplate = &dem.elev, .nodata = kNoFlowAngle, .initialValue = kNoFlowAngle});
    withD8Aspect = settings.d8Aspect.status == 0;
    if (!withD8Aspect) Report(kFlowSource, "CreateGrid failed for d8Aspect");
  }
  const float nodata = GetNodataR4(dem.elev);
  const float aspectNodata = GetNodataR4(dem.aspect);
  const bool hadDirGrid = hasDataI4(settings.dirGrid);
  CellView<float> elevView;
  elevView.Bind(dem.elev);
  CellView<float> aspectView;
  aspectView.Bind(dem.aspect);
  // Cells of the grids in memory are read and written in place, the others
  // through the cell accessors.
  auto elevAt = [&](int32_t col, int32_t row) {
    if (!elevView.Bound()) return ExtractR4ValueColRow(dem.elev, col, row);
    const float v = elevView.At({col, row});
    return v != v ? nodata : v;
  };
  auto aspectAt = [&](int32_t col, int32_t row) {
    if (!aspectView.Bound()) return ExtractR4ValueColRow(dem.aspect, col, row);
    const float v = aspectView.At({col, row});
    return v != v ? aspectNodata : v;
  };
  auto setAspect = [&](int32_t col, int32_t row, float v) {
    if (aspectView.Bound()) {
      aspectView.At({col, row}) = v;
    } else {
      SetR4CellColRow(dem.aspect, col, row, v);
    }
  };

  for (int32_t row = 1; row <= dem.elev.nrows; ++row) {
    for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
      const GridCell cell{col, row};
      const float t = elevAt(col, row);
      if (t == nodata) {
        setAspect(col, row, aspectNodata);
        continue;
      }
      if (t >= 0.0f || aspectAt(col, row) >= 0.0f) continue;
      const std::array<float, 9> window = Window(dem, elevView, nodata, cell);
      if (IsFlatOrPit(window)) {
        const int32_t f = FlatNeighbour(dem, col, row);
        if (f != 0) SetR4CellColRow(dem.aspect, col, row, CodeAngle(f));
        ++flats;
        FlagFlat(dem, col, row);
        continue;
      }
      const float c = std::fabs(t);
      float direction = 0.0f;
      if (settings.dinfOnly) {
        direction = Angle1OfWindow(dem, col, row, window);
      } else {
        const float q = SurfaceAspect(dem, cell, settings.smoothLength);
        const float p = Angle1OfWindow(dem, col, row, window);
        direction = SmoothedChoice(dem, cell, c, q, p);
        if (withD8Aspect) {
          const float r = SurfaceAspect(dem, cell, settings.d8AspectLength);
          SetR4CellColRow(settings.d8Aspect, col, row, SmoothedChoice(dem, cell, c, r, p));
        }
      }
      setAspect(col, row, direction);
      if (elevView.Bound()) {
        elevView.At(cell) = c;
      } else {
        SetR4CellColRow(dem.elev, col, row, c);
      }
    }
  }

  if (withD8Aspect) {
    for (int32_t row = 1; row <= dem.elev.nrows; ++row) {
      for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
        const float a = ExtractR4ValueColRow(dem.aspect, col, row);
        if (a != aspectNodata && ExtractR4ValueColRow(settings.d8Aspect, col, row) < 0.0f) {
          SetR4CellColRow(settings.d8Aspect, col, row, a);
        }
      }
    }
  }
  if (hadDirGrid) DestroyGrid(settings.dirGrid);
  WriteMessage("Flow directions defined");
  WriteMessage("  Flats drained: ", {.i4Value = flats});
  WriteFreeLine(kScreenUnit, std::string(63, '='));
  dem.status = 0;
}

}  // namespace stormreach
