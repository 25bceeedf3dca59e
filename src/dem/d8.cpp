// D8 flow directions of a DEM: codes from the aspect (nearest direction or
// traced paths), flat cells, steepest-descent neighbours and one-cell steps.
// Codes are kD8Codes (grid/directions.h): 1 east, counter-clockwise to 8
// south-east; the neighbour loops visit them in that order.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "dem/dem_type.h"
#include "foundation/messages.h"
#include "foundation/nearly_equal.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/ops/row_band.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

// Two elevations closer than this are the same elevation.
constexpr float kSameElevation = 9e-5f;

// CalcD8's storage choice for the new grid, kept between calls.
bool d8OnDisk = false;

void Debug(const char* line) {
  if (DebugDEM()) WriteMessage(line);
}

Compass D8Point(int32_t code) { return ToCompass(kD8Codes, code); }

// a - b folded into (-pi, pi].
float Deviation(float a, float b) {
  float d = a - b;
  if (d > kPiR4) d -= kTwoPiR4;
  if (d <= -kPiR4) d += kTwoPiR4;
  return d;
}

// The code one eighth-turn clockwise (-1) or counter-clockwise (+1), 1..8.
int32_t TurnCode(int32_t code, int32_t eighths) {
  return FromCompass(kD8Codes, Turn(D8Point(code), eighths));
}

// Nonzero when the on-disk grid could not be switched to rows (reported).
bool ToRows(Grid_header& grid, const char* source, const char* text) {
  if (!grid.onDisk || grid.rowAccess()) return true;
  grid.SetRowAccess();
  if (grid.status == 0) return true;
  Report(source, text);
  return false;
}

// Reads the aspect when the DEM holds none (loaded: it was read here, for
// the caller to release); false after "GetAspect failed".
bool LoadAspect(DEM_type& dem, const char* source, bool& loaded) {
  loaded = false;
  if (hasDataR4(dem.aspect)) return true;
  dem.GetAspect();
  loaded = true;
  if (dem.aspect.status == 0) return true;
  Report(source, "GetAspect failed");
  return false;
}

}  // namespace

bool SameR4(float a, float b) { return std::fabs(a - b) < kSameElevation; }

int32_t AspectToD8(DEM_type& dem, int32_t col, int32_t row) {
  return NearestD8Code(ExtractR4ValueColRow(dem.aspect, col, row));
}

int32_t flowDir(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
  static constexpr const char* kSource = "flowDir in DEM_Module";
  const int32_t dc = c2 - c1;
  if (dc > 1 || dc < -1) {
    Report(kSource, "Column increment > 1");
    return 0;
  }
  const int32_t dr = r2 - r1;
  if (dr > 1 || dr < -1) {
    Report(kSource, "Row increment > 1");
    return 0;
  }
  for (Compass point : kAllCompass) {
    if (ColStep(point) == dc && RowStep(point) == dr) return FromCompass(kD8Codes, point);
  }
  return 0;
}

void DEM_type::CalcD8(I4Grid_type& D8grid, std::optional<bool> onDiskChoice) {
  static constexpr const char* kSource = "CalcD8 in DEM_Module";
  status = -1;
  if (onDiskChoice) d8OnDisk = *onDiskChoice;
  bool loadedAspect = false;
  if (!LoadAspect(*this, kSource, loadedAspect)) return;
  if (headerAssigned(D8grid)) {
    DestroyGrid(D8grid);
    Debug("DestoryGrid for D8grid");
  }
  CreateGrid(D8grid, {.gridTemplate = this, .onDisk = d8OnDisk});
  if (D8grid.status != 0) {
    Report(kSource, "CreateGrid failed for D8");
    return;
  }
  Debug("CreateGrid for D8grid");
  if (!ToRows(aspect, kSource, "aspect%setRowAccess failed")) return;
  if (!ToRows(D8grid, kSource, "D8grid%setRowAccess failed")) return;

  const auto toCodes = [](std::span<int32_t> codes, std::span<const float> angles) {
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = NearestD8Code(angles[i]);
  };
  if (!aspect.onDisk && !D8grid.onDisk && aspect.hasValues() && D8grid.hasValues() &&
      aspect.ncols == D8grid.ncols && aspect.nrows == D8grid.nrows) {
    // In memory each row is its own: bands of rows on all threads.
    D8grid.status = -1;
    window_pass::ForRowRanges(1, D8grid.nrows, true, [&](int32_t lo, int32_t hi) {
      for (int32_t row = lo; row <= hi; ++row) {
        toCodes(row_pass::MemoryRow(D8grid, row), row_pass::MemoryRow(static_cast<const R4Grid_type&>(aspect), row));
      }
    });
    D8grid.status = 0;
  } else if (CombineRows(D8grid, {.source = kSource}, toCodes, static_cast<const R4Grid_type&>(aspect)) != 0) {
    return;
  }
  if (loadedAspect) DestroyDEMGrid("aspect");
  status = 0;
}

void DEM_type::GetD8() {
  status = -1;
  CalcD8(D8);
  if (status != 0 || D8.status != 0) {
    status = -1;
    Report("GetD8 in DEM_Module", "CalcD8 failed");
    return;
  }
  status = 0;
}

void DEM_type::CalcD8Trace(I4Grid_type& out) {
  static constexpr const char* kSource = "CalcD8Trace in DEM_Module";
  status = -1;
  bool loadedAspect = false;
  if (!LoadAspect(*this, kSource, loadedAspect)) return;
  // Without the area grid there is no source cell: say so rather than
  // returning an untouched grid as a success.
  GetArea();
  if (status != 0) {
    Report(kSource, "GetArea failed");
    return;
  }
  status = -1;
  if (out.ncols != ncols || out.nrows != nrows || !hasDataI4(out)) {
    Report(kSource, "Output grid does not match the DEM");
    return;
  }
  constexpr float kMaxDeviation = kQuarterPiR4 / 2.0f;  // pi/8
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      if (ExtractI4ValueColRow(out, col, row) > 0) continue;
      if (ExtractR4ValueColRow(DA, col, row) != 1.0f) continue;
      float angle = ExtractR4ValueColRow(aspect, col, row);
      if (!(angle >= 0.0f)) continue;
      // Each step codes the cell it leaves and a walk stops at any coded
      // cell, so a walk never revisits a cell.
      float deviation = 0.0f;
      int32_t c = col, r = row;
      while (true) {
        int32_t code = NearestD8Code(angle);
        if (code < 1) break;  // an aspect beyond the table has no direction
        deviation += Deviation(angle, AzimuthR4(D8Point(code)));
        if (std::fabs(deviation) > kMaxDeviation) {
          code = TurnCode(code, deviation > 0.0f ? -1 : 1);
          deviation = Deviation(angle, AzimuthR4(D8Point(code)));
        }
        SetI4Cell(out, c, r, code);
        c += ColStep(D8Point(code));
        r += RowStep(D8Point(code));
        if (!IsInGrid(out, c, r) || ExtractI4ValueColRow(out, c, r) > 0) break;
        angle = ExtractR4ValueColRow(aspect, c, r);
        if (!(angle >= 0.0f)) break;
      }
    }
  }
  if (loadedAspect) DestroyDEMGrid("aspect");
  status = 0;
}

void DEM_type::MarkFlatCells(I4Grid_type& mask) {
  const float nd = GetNodataR4(elev);
  for (int32_t row = 2; row <= nrows - 1; ++row) {
    for (int32_t col = 2; col <= ncols - 1; ++col) {
      const float e = ExtractR4ValueColRow(elev, col, row);
      if (SameR4(e, nd)) continue;
      float lowestNeighbour = 3.4028235e38f;
      for (Compass point : kAllCompass) {
        lowestNeighbour = std::fmin(
            lowestNeighbour,
            ExtractR4ValueColRow(elev, col + ColStep(point), row + RowStep(point)));
      }
      if (e > lowestNeighbour) continue;  // a lower neighbour drains it
      if (lowestNeighbour - e < kSameElevation) SetI4Cell(mask, col, row, 1);
    }
  }
}

namespace {

// Steepest lower neighbour by magnitude; marks (when given) restricts the
// choice to neighbours it marks negative.
int32_t Steepest(DEM_type& dem, int32_t col, int32_t row, R4Grid_type* marks) {
  const float nd = GetNodataR4(dem.elev);
  // Raw values are tested against nodata before their magnitude is taken: a
  // negative nodata never equals a magnitude.
  const float centreRaw = ExtractR4ValueColRow(dem.elev, col, row);
  if (centreRaw == nd) return 0;
  const float c = std::fabs(centreRaw);
  const bool withPlan = hasDataR4(dem.plan);
  auto planAt = [&](int32_t nc, int32_t nr) {
    return withPlan ? ExtractR4ValueColRow(dem.plan, nc, nr) : 0.0f;
  };
  int32_t bestCode = 0;
  float bestDrop = -999.0f, bestPlan = -999.0f;
  for (int32_t code = 1; code <= 8; ++code) {
    const Compass point = D8Point(code);
    const int32_t nc = col + ColStep(point), nr = row + RowStep(point);
    const float raw = ExtractR4ValueColRow(dem.elev, nc, nr);
    if (raw == nd) continue;
    const float h = std::fabs(raw);
    if (SameR4(h, c) || h > c) continue;
    if (marks != nullptr && !(ExtractR4ValueColRow(*marks, nc, nr) < 0.0f)) continue;
    const float drop = (c - h) / StepLengthR4(point);
    if (drop > bestDrop) {
      bestDrop = drop;
      bestCode = code;
      bestPlan = planAt(nc, nr);
    } else if (NearlyEqualR4(drop, bestDrop)) {
      const float p = planAt(nc, nr);
      if (p > bestPlan) {
        bestCode = code;
        bestPlan = p;
      } else if (NearlyEqualR4(p, bestPlan) &&
                 StepLengthR4(point) < StepLengthR4(D8Point(bestCode))) {
        bestCode = code;
      }
    }
  }
  return bestCode;
}

}  // namespace

int32_t DEM_type::SteepestD8(int32_t col, int32_t row) { return Steepest(*this, col, row, nullptr); }

int32_t DEM_type::SteepestD8ToMarked(int32_t col, int32_t row, R4Grid_type& marks) {
  return Steepest(*this, col, row, &marks);
}

}  // namespace stormreach
