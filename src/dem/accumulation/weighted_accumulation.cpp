#include "dem/accumulation/weighted_accumulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "dem/accumulation/upslope_order.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/ops/grid_copy.h"
#include "grid/ops/scalar_ops.h"
#include "grid/point_interpolation.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "accumulator in DEM_Module";

void Debug(const char* line) {
  if (DebugDEM()) WriteMessage(line);
}

// A given grid must lie on the DEM's cells: same column and row counts and a
// cell size within a relative 0.001.
bool MatchesDEM(const Grid_header& grid, const DEM_type& dem, const std::string& name) {
  if (std::fabs(grid.cellsize - dem.cellsize) / dem.cellsize > 0.001) {
    Report(kSource, "Provided " + name + " grid has a different cellsize than the DEM");
    return false;
  }
  if (grid.ncols != dem.ncols || grid.nrows != dem.nrows) {
    Report(kSource, "Provided " + name + " grid has a different number of columns or rows than the DEM");
    return false;
  }
  return true;
}

// Whether a grid lies exactly on the DEM's cells, so cell numbers match.
bool OnDemCells(const Grid_header& grid, const DEM_type& dem) {
  return grid.ncols == dem.ncols && grid.nrows == dem.nrows && grid.x0 == dem.x0 &&
         grid.y0 == dem.y0 && grid.dx == dem.dx && grid.dy == dem.dy;
}

// Loads the flow grid a step reads when the DEM holds none; false after a report.
bool EnsureAspect(DEM_type& dem) {
  if (hasDataR4(dem.aspect)) return true;
  dem.GetAspect();
  if (dem.aspect.status == 0 && hasDataR4(dem.aspect)) return true;
  Report(kSource, "GetAspect failed");
  return false;
}
bool EnsureD8(DEM_type& dem) {
  if (hasDataI4(dem.D8)) return true;
  dem.GetD8();
  if (dem.status == 0 && hasDataI4(dem.D8)) return true;
  Report(kSource, "D8 grid must be created prior to calling this routine");
  return false;
}

// Zero cells of ingrid take the mean of their positive neighbours, one ring
// per pass, until a pass changes nothing. False when no cell with a flow
// angle holds anything but 0 (the DEM's status is then -1).
bool InfillZeros(DEM_type& dem, R4Grid_type& ingrid) {
  bool anyZero = false, allZero = true;
  for (int32_t row = 1; row <= dem.nrows; ++row) {
    for (int32_t col = 1; col <= dem.ncols; ++col) {
      if (ExtractR4ValueColRow(dem.aspect, col, row) < 0.0f) continue;
      const bool zero = ExtractR4ValueColRow(ingrid, col, row) == 0.0f;
      anyZero = anyZero || zero;
      allZero = allZero && zero;
    }
  }
  if (allZero) {
    WriteMessage("All precipitation values are zero");
    dem.status = -1;
    return false;
  }
  if (!anyZero) return true;

  WriteMessage("Infilling zero values of ingrid");
  for (int32_t row = 1; row <= dem.nrows; ++row) {
    for (int32_t col = 1; col <= dem.ncols; ++col) {
      if (ExtractR4ValueColRow(dem.aspect, col, row) < 0.0f) SetR4CellColRow(ingrid, col, row, -9999.0f);
    }
  }
  R4Grid_type holdGrid;
  cloneR4(ingrid, holdGrid);
  if (holdGrid.status != 0) return false;
  Debug("Cloned holdGrid");
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t row = 1; row <= dem.nrows; ++row) {
      for (int32_t col = 1; col <= dem.ncols; ++col) {
        if (ExtractR4ValueColRow(ingrid, col, row) != 0.0f) continue;
        float sum = 0.0f;
        int32_t count = 0;
        for (int32_t p = 1; p <= 9; ++p) {
          const int32_t c = col + WindowColStep(p), r = row + WindowRowStep(p);
          if (!IsInGrid(ingrid, c, r)) continue;
          const float v = ExtractR4ValueColRow(ingrid, c, r);
          if (v > 0.0f) {
            sum += v;
            ++count;
          }
        }
        if (count == 0) continue;
        SetR4CellColRow(holdGrid, col, row, sum / static_cast<float>(count));
        changed = true;
      }
    }
    if (changed) {
      DestroyGrid(ingrid);
      Debug("DestroyGrid for ingrid");
      cloneR4(holdGrid, ingrid);
      if (ingrid.status != 0) return false;
    }
  }
  DestroyGrid(holdGrid);
  Debug("DestroyGrid for holdGrid clone");
  WriteMessage("Done infilling");
  return true;
}

// accum := ingrid sampled at each accum cell's reference point; a nodata
// sample leaves the cell as it was.
void Resample(R4Grid_type& ingrid, R4Grid_type& accum, bool positiveOnly) {
  const float nodata = GetNodataR4(ingrid);
  for (int32_t row = 1; row <= accum.nrows; ++row) {
    for (int32_t col = 1; col <= accum.ncols; ++col) {
      double x = 0.0, y = 0.0;
      accum.GetXY(col, row, x, y);
      const float v = ExtractR4ValueXY(ingrid, x, y);
      if (v == nodata) continue;
      SetR4CellColRow(accum, col, row, positiveOnly ? std::max(v, 0.0f) : v);
    }
  }
}

// Count grid: created with 1 in every cell when it holds no data; cells that
// have no direction (or no input) are set to 0 so they add nothing of their own.
// With markInWalk, a D8 walk without input grid marks them while it counts
// donors (its cells without direction are exactly those with codes below 1).
template <class T>
bool PrepareCount(DEM_type& dem, TypedGrid<T>& count, R4Grid_type* ingrid, const char* name,
                  bool markInWalk) {
  if (!HasData(count)) {
    CreateGrid(count, {.gridTemplate = &dem, .initialValue = 1.0f, .cellAccess = true});
    if (count.status != 0) {
      Report(kSource, std::string("CreateGrid failed for ") + name);
      return false;
    }
    Debug("CreateGrid for DA");
  } else if (!MatchesDEM(count, dem, name)) {
    return false;
  }
  WriteMessage(std::is_same_v<T, double> ? "  Setting nodata in DAR8" : "Setting nodata in DA");
  if (markInWalk) return true;
  const int64_t cells = static_cast<int64_t>(dem.ncols) * dem.nrows;
  if (ingrid == nullptr) {
    return upslope::WithValues(
        [&](auto flat) {
          upslope::Values<int32_t, flat> codes(dem.D8);
          upslope::Values<T, flat> counts(count);
          for (int64_t i = 0; i < cells; ++i) {
            if (codes.Get(i) < 1) counts.Set(i, T{0});
          }
          return true;
        },
        dem.D8, count);
  }
  const float inNodata = GetNodataR4(*ingrid);
  if (!OnDemCells(*ingrid, dem)) {
    // Another geometry: the input is read at each DEM cell's map point, as the
    // resampling reads it; points outside the input read as its nodata.
    for (int32_t row = 1; row <= dem.nrows; ++row) {
      for (int32_t col = 1; col <= dem.ncols; ++col) {
        double x = 0.0, y = 0.0;
        dem.GetXY(col, row, x, y);
        if (ExtractR4ValueColRow(dem.aspect, col, row) < 0.0f ||
            ExtractR4ValueXY(*ingrid, x, y) <= inNodata) {
          grid_cells::SetCell<T>(count, col, row, T{0}, nullptr, nullptr);
        }
      }
    }
    return true;
  }
  return upslope::WithValues(
      [&](auto flat) {
        upslope::Values<float, flat> angles(dem.aspect), input(*ingrid);
        upslope::Values<T, flat> counts(count);
        for (int64_t i = 0; i < cells; ++i) {
          if (angles.Get(i) < 0.0f || input.Get(i) <= inNodata) counts.Set(i, T{0});
        }
        return true;
      },
      dem.aspect, *ingrid, count);
}

// Every total the call carries, passed downslope together.
template <bool kFlat>
struct Totals {
  upslope::Values<float, kFlat> accum, da;
  upslope::Values<double, kFlat> dar8;
  void Pass(int64_t from, int64_t to, float share) {
    if (accum.present()) accum.Set(to, accum.Get(to) + share * accum.Get(from));
    if (da.present()) {
      da.Set(to, da.Get(to) + share * da.Get(from));
    } else if (dar8.present()) {
      dar8.Set(to, dar8.Get(to) + static_cast<double>(share) * dar8.Get(from));
    }
  }
  // A cell without direction adds nothing of its own to the count.
  void ClearCount(int64_t i) {
    if (da.present()) {
      da.Set(i, 0.0f);
    } else if (dar8.present()) {
      dar8.Set(i, 0.0);
    }
  }
};

// Passes the totals downslope by D8 codes or flow angles.
bool PassTotals(DEM_type& dem, upslope::OrderGrid& work, R4Grid_type* accum, R4Grid_type* DA,
                R8Grid_type* DAR8, bool useD8, bool markInWalk) {
  const auto run = [&](auto flat) {
    Totals<flat> totals;
    if (accum != nullptr) totals.accum = upslope::Values<float, flat>(*accum);
    if (DA != nullptr) {
      totals.da = upslope::Values<float, flat>(*DA);
    } else if (DAR8 != nullptr) {
      totals.dar8 = upslope::Values<double, flat>(*DAR8);
    }
    const auto pass = [&totals](int64_t from, int64_t to, float share) {
      totals.Pass(from, to, share);
      return true;
    };
    if (useD8) {
      constexpr const char* kD8Source = "AccumulateD8 in DEM_modul";
      const auto noFlow = [&totals, markInWalk](int64_t i) {
        if (markInWalk) totals.ClearCount(i);
      };
      if constexpr (flat) {
        // On several threads each receiver still sums its donors in the
        // walk's order; -1: the working arrays were not to be had.
        if (upslope::UseThreads(dem.ncols, dem.nrows)) {
          const int32_t done =
              upslope::GatherUpslopeFirst(upslope::D8Routing<flat>(dem.D8), work, pass, noFlow);
          if (done >= 0) return done == 1;
        }
      }
      return upslope::VisitUpslopeFirst(upslope::D8Routing<flat>(dem.D8), work, kD8Source, pass, noFlow);
    }
    return upslope::VisitUpslopeFirst(upslope::DinfRouting<flat>(dem.aspect), work, kSource, pass);
  };
  return useD8 ? upslope::WithValues(run, dem.D8, work, accum, DA, DAR8)
               : upslope::WithValues(run, dem.aspect, work, accum, DA, DAR8);
}

bool Accumulate(DEM_type& dem, const AccumulatorOptions& o, bool useD8) {
  R4Grid_type* ingrid = o.ingrid;
  if (!dem.HeaderExists()) {
    Report(kSource, "Must create DEM prior to calling this subroutine");
    return false;
  }
  if (ingrid != nullptr) {
    if (!hasDataR4(*ingrid)) {
      Report(kSource, "Must create ingrid prior to calling this subroutine");
      return false;
    }
    if (o.accum == nullptr) {
      Report(kSource, "Missing argument, need accumulation grid");
      return false;
    }
  } else {
    if (o.infill.value_or(false)) Report(kSource, "Warning: cannot infill nonexistent grid");
    if (o.accum != nullptr) Report(kSource, "Warning: no ingrid to calculate accumulation from");
    if (o.DA == nullptr && o.DAR8 == nullptr) {
      Report(kSource, "Missing argument, need DA grid");
      return false;
    }
  }

  // The routing grid, and the grid the zero test and the count marking read
  // (flow angles with an input grid, D8 codes without one).
  if (useD8 && !hasDataI4(dem.D8)) {
    Report(kSource, "D8 grid must be created prior to calling this routine");
    return false;
  }
  if ((!useD8 || ingrid != nullptr) && !EnsureAspect(dem)) return false;
  if (ingrid == nullptr && !EnsureD8(dem)) return false;

  R4Grid_type* accum = ingrid != nullptr ? o.accum : nullptr;
  if (ingrid != nullptr) {
    if (o.factor.has_value() && *o.factor != 0.0f) scalarMultiplyR4(*ingrid, *o.factor);
    if (o.infill.value_or(false) && !InfillZeros(dem, *ingrid)) return false;
    if (hasDataR4(*accum)) {
      if (!MatchesDEM(*accum, dem, "accum")) return false;
    } else {
      CreateGrid(*accum, {.gridTemplate = &dem, .initialValue = 0.0f, .cellAccess = true});
      if (accum->status != 0) {
        Report(kSource, "CreateGrid failed for accum");
        return false;
      }
      Debug("CreateGrid for accum");
    }
    Resample(*ingrid, *accum, o.positiveOnly.value_or(false));
  }

  upslope::OrderGrid work;
  if (!upslope::CreateOrderGrid(work, dem)) {
    Report(kSource, "CreateGrid failed for chkgrid");
    return false;
  }
  Debug("CreateGrid for chkgrid");

  const bool markInWalk = useD8 && ingrid == nullptr;
  if (o.DA != nullptr) {
    if (!PrepareCount(dem, *o.DA, ingrid, "DA", markInWalk)) return false;
  } else if (o.DAR8 != nullptr) {
    if (!PrepareCount(dem, *o.DAR8, ingrid, "DAR8", markInWalk)) return false;
  }
  R8Grid_type* dar8 = o.DA == nullptr ? o.DAR8 : nullptr;
  if (useD8) WriteMessage("  accumulateD8");
  const bool done = PassTotals(dem, work, accum, o.DA, dar8, useD8, markInWalk);
  DestroyGrid(work);
  Debug("DestroyGrid for chkGrid");
  return done;
}

}  // namespace

void accumulator(DEM_type& dem, const AccumulatorOptions& options) {
  const auto setStatus = [&options](int32_t status) {
    if (options.accum != nullptr) options.accum->status = status;
    if (options.DA != nullptr) options.DA->status = status;
    if (options.DAR8 != nullptr) options.DAR8->status = status;
  };
  setStatus(-1);
  const bool ok = Accumulate(dem, options, options.useD8.value_or(false));
  setStatus(ok ? 0 : -1);
}

}  // namespace stormreach
