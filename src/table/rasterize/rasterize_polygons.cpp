// Polygon rasterizing: the option checks, the value of each polygon, and per
// polygon the edge walk into a boundary chain, the exact coverage of the
// boundary cells, the seeded interior fill and the settling of the boundary.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/scratch.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"
#include "grid/directions.h"
#include "grid/io/flt_write.h"
#include "grid/ops/buffers.h"
#include "grid/ops/flood_fill.h"
#include "table/rasterize/polygon_geometry.h"
#include "table/rasterize/rasterize.h"
#include "table/shapefile_image.h"

namespace stormreach {

namespace {

const char* const kSource = "RasterizePoly in DataTableModule";
constexpr int32_t kChainStep = 100;  // the boundary chain grows by this many cells

template <class T>
T GetValue(TypedGrid<T>& g, int32_t col, int32_t row) {
  if constexpr (std::is_same_v<T, float>) return ExtractR4ValueColRow(g, col, row);
  else if constexpr (std::is_same_v<T, int64_t>) return ExtractI8ValueColRow(g, col, row);
  else return ExtractI4ValueColRow(g, col, row);
}
template <class T>
void SetValue(TypedGrid<T>& g, int32_t col, int32_t row, T v) {
  if constexpr (std::is_same_v<T, float>) SetR4CellColRow(g, col, row, v);
  else if constexpr (std::is_same_v<T, int64_t>) SetI8CellColRow(g, col, row, v);
  else SetI4Cell(g, col, row, v);
}
template <class T>
void FloodFrom(TypedGrid<T>& g, int32_t col, int32_t row, T v) {
  if constexpr (std::is_same_v<T, float>) Flood_R4queue(g, col, row, v);
  else if constexpr (std::is_same_v<T, int64_t>) Flood_I8queue(g, col, row, v);
  else Flood_I4queue(g, col, row, v);
}

// Debug output: rasters go to the scratch folder, and the pause waits only
// for an operator at a terminal; at the end of input the run goes on.
template <class T>
void DebugRaster(TypedGrid<T>& g, const char* name) {
  if (!ScratchPathIsSet()) return;
  const std::string path = AddBackslash(ScratchPath()) + name;
  Writeflt(g, path);
  WriteMessage("Created raster " + path);
}
void DebugPause() {
  if (::isatty(STDIN_FILENO) == 0) return;
  std::fputs(" Press Enter to continue ", stdout);
  std::fflush(stdout);
  std::string reply;
  std::getline(std::cin, reply);
}

struct Window {
  int32_t c1 = 1, c2 = 0, r1 = 1, r2 = 0;
  bool Holds(int32_t col, int32_t row) const { return col >= c1 && col <= c2 && row >= r1 && row <= r2; }
  size_t Slot(int32_t col, int32_t row) const {
    return static_cast<size_t>(row - r1) * static_cast<size_t>(c2 - c1 + 1) + static_cast<size_t>(col - c1);
  }
  size_t Size() const { return static_cast<size_t>(c2 - c1 + 1) * static_cast<size_t>(r2 - r1 + 1); }
};

// One polygon's boundary chain: its cells ring after ring in the rings'
// direction, each cell once where consecutive edges share it.
struct Chain {
  std::vector<LineCell> cells;
  std::vector<size_t> ringEnds;  // chain length after each ring
  void Append(const std::vector<LineCell>& edge) {
    if (cells.capacity() < cells.size() + edge.size()) {
      const size_t need = cells.size() + edge.size() - cells.capacity();
      cells.reserve(cells.capacity() + (need + kChainStep - 1) / kChainStep * kChainStep);
    }
    for (const LineCell& c : edge)
      if (cells.empty() || !(cells.back() == c)) cells.push_back(c);
  }
};

template <class T>
struct PolygonBurn {
  TypedGrid<T>& igrid;
  R4Grid_type& inGrid;
  const bool halfCover;
  const bool debug;
};

template <class T>
void AfterFill(PolygonBurn<T>& b) {
  if (!b.debug) return;
  DebugRaster(b.igrid, "chk2");
  DebugPause();
}

// Seeds just inside the boundary and floods the interior; true when a fill ran.
// The chain runs with the polygon on its right: turning counter-clockwise
// from the next cell to the previous one sweeps the outer side, from the
// previous to the next the inner side. A neighbour becomes a seed once the
// inner side reaches it twice (corners, one-cell corridors), never where it
// is also outside another part of the boundary. A seed whose centre lies
// outside the polygon (a boundary that rounding left open) floods nothing:
// its fill would run over every empty cell outside.
template <class T>
bool SeedAndFill(PolygonBurn<T>& b, const Chain& chain, const Window& w,
                 const polygon_geometry::CellCoverage& coverage, T value) {
  std::vector<int8_t> count(w.Size(), 0);
  const auto empty = [&](LineCell n) {
    return w.Holds(n.col, n.row) && IsInGrid(b.igrid, n.col, n.row) && GetValue(b.igrid, n.col, n.row) == T{0};
  };
  const auto neighbour = [](LineCell c, int32_t code) {
    const Compass k = kAllCompass[static_cast<size_t>((code - 1) % 8)];
    return LineCell{c.col + ColStep(k), c.row + RowStep(k)};
  };
  bool filled = false;
  size_t start = 0;
  for (const size_t end : chain.ringEnds) {
    for (size_t i = start; i < end; ++i) {
      const LineCell c = chain.cells[i];
      if (w.Holds(c.col, c.row)) {
        int8_t& n = count[w.Slot(c.col, c.row)];
        if (n < 127) ++n;
      }
    }
    for (size_t i = start + 1; i + 1 < end; ++i) {
      const LineCell c = chain.cells[i], prev = chain.cells[i - 1], next = chain.cells[i + 1];
      const int32_t p = MoveDirectionCode(prev.col - c.col, prev.row - c.row);
      const int32_t q = MoveDirectionCode(next.col - c.col, next.row - c.row);
      if (p == 0 || q == 0) continue;  // not neighbours in the chain
      const int32_t outerEnd = p >= q ? p : p + 8;
      for (int32_t k = q + 1; k < outerEnd; ++k) {
        const LineCell n = neighbour(c, k);
        if (!empty(n)) continue;
        int8_t& m = count[w.Slot(n.col, n.row)];
        if (m > -128) --m;
      }
      if (w.Holds(c.col, c.row) && count[w.Slot(c.col, c.row)] >= 2) continue;  // passed twice
      const int32_t innerEnd = q > p ? q : q + 8;
      for (int32_t k = p + 1; k < innerEnd; ++k) {
        if (k % 2 == 0) continue;  // side neighbours only
        const LineCell n = neighbour(c, k);
        if (!empty(n)) continue;
        int8_t& m = count[w.Slot(n.col, n.row)];
        if (m < 127) ++m;
        if (m > 1 && coverage.CentreInside(n.col, n.row)) {
          FloodFrom(b.igrid, n.col, n.row, value);
          filled = true;
          AfterFill(b);
        }
      }
    }
    start = end;
  }
  return filled;
}

// The empty cells inside the polygon that no seed reached. Row by row over
// the window, a run of empty cells between set cells lies wholly inside or
// wholly outside the polygon (the boundary marks every cell it passes
// through), so the centre of its first cell decides, and an inside run is
// flooded from there. Seeds arise only where the boundary turns on the grid;
// this fills a polygon that encloses the whole grid (no boundary on it), one
// whose boundary crosses the grid in straight lines, and the parts of an
// interior that earlier cells cut off from the boundary's corners. True when
// it filled any.
template <class T>
bool FillEnclosed(PolygonBurn<T>& b, const Window& w, const polygon_geometry::CellCoverage& coverage, T value) {
  bool filled = false;
  for (int32_t row = w.r1; row <= w.r2; ++row) {
    bool runStart = true;
    for (int32_t col = w.c1; col <= w.c2; ++col) {
      if (GetValue(b.igrid, col, row) != T{0}) {
        runStart = true;
        continue;
      }
      if (!runStart) continue;
      runStart = false;
      if (!coverage.CentreInside(col, row)) continue;
      FloodFrom(b.igrid, col, row, value);
      filled = true;
      AfterFill(b);
    }
  }
  return filled;
}

// Walks every edge of every ring into the chain, adds each boundary cell's
// exact coverage to the coverage grid, and marks the cell with +value where
// the summed coverage reaches one half, -value elsewhere.
template <class T>
void WalkBoundary(PolygonBurn<T>& b, const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<int32_t>& ringStarts, const polygon_geometry::CellCoverage& coverage, T value,
                  Chain& chain) {
  std::vector<LineCell> edge;
  const size_t n = std::min(x.size(), y.size());
  for (size_t r = 0; r < ringStarts.size(); ++r) {
    const size_t first = static_cast<size_t>(std::max(ringStarts[r], 0));
    const size_t end = std::min(r + 1 < ringStarts.size() ? static_cast<size_t>(ringStarts[r + 1]) : n, n);
    for (size_t v = first; v + 1 < end; ++v) {
      polygon_geometry::EdgeCells(b.igrid, x[v], y[v], x[v + 1], y[v + 1], edge);
      chain.Append(edge);
    }
    chain.ringEnds.push_back(chain.cells.size());
  }
  std::vector<LineCell> distinct = chain.cells;
  std::sort(distinct.begin(), distinct.end(),
            [](LineCell a, LineCell c) { return a.row != c.row ? a.row < c.row : a.col < c.col; });
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (const LineCell c : distinct) {
    AddR4(b.inGrid, c.col, c.row, static_cast<float>(coverage.Fraction(c.col, c.row)));
    const float summed = ExtractR4ValueColRow(b.inGrid, c.col, c.row);
    SetValue(b.igrid, c.col, c.row, summed >= 0.5f ? value : static_cast<T>(-value));
  }
}

// Boundary cells still negative become the value; with halfCover, once an
// interior was filled, they become 0 instead: a negative cell is covered
// less than one half (WalkBoundary), so the cells kept are those covered
// one half or more.
template <class T>
void SettleBoundary(PolygonBurn<T>& b, const Chain& chain, bool filled) {
  for (const LineCell c : chain.cells) {
    const T v = GetValue(b.igrid, c.col, c.row);
    if (!(v < T{0})) continue;
    const bool keep = !(b.halfCover && filled) || ExtractR4ValueColRow(b.inGrid, c.col, c.row) > 0.5f;
    SetValue(b.igrid, c.col, c.row, keep ? static_cast<T>(-v) : T{0});
  }
}

// Rings taken so that the polygon lies on their right: a polygon stored
// counter-clockwise would otherwise be filled outside instead of inside.
void FaceRingsClockwise(std::vector<double>& x, std::vector<double>& y, const std::vector<int32_t>& ringStarts) {
  if (polygon_geometry::SignedRingArea(x, y, ringStarts) >= 0.0) return;
  const size_t n = std::min(x.size(), y.size());
  for (size_t r = 0; r < ringStarts.size(); ++r) {
    const size_t first = static_cast<size_t>(std::max(ringStarts[r], 0));
    const size_t end = std::min(r + 1 < ringStarts.size() ? static_cast<size_t>(ringStarts[r + 1]) : n, n);
    if (first >= end) continue;
    std::reverse(x.begin() + static_cast<std::ptrdiff_t>(first), x.begin() + static_cast<std::ptrdiff_t>(end));
    std::reverse(y.begin() + static_cast<std::ptrdiff_t>(first), y.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

// The box of the polygon's finite vertices (empty when it has none).
ShapeBox VertexBox(const PolygonType& p) {
  ShapeBox box;
  for (size_t i = 0; i < std::min(p.x.size(), p.y.size()); ++i) {
    if (std::isfinite(p.x[i]) && std::isfinite(p.y[i])) box.Add(p.x[i], p.y[i]);
  }
  return box;
}

template <class T>
void RasterizePolyT(PolyVectorType& polys, TypedGrid<T>& igrid, const RasterizePolyOptions& o) {
  polys.status = 0;
  igrid.status = -1;
  // Every failure ends the run with polys.status -1; `gridToo` also leaves
  // igrid's status -1 (otherwise it keeps what it had).
  const auto fail = [&](bool gridToo, std::string text, std::optional<std::string> more = std::nullopt) {
    Report({.calledFrom = kSource, .custom1 = std::move(text), .custom2 = std::move(more)});
    polys.status = -1;
    if (gridToo) igrid.status = -1;
  };
  if (o.gridTemplate) {
    if (igrid.HeaderExists()) DestroyGrid(igrid);
    CreateGrid(igrid, {.gridTemplate = o.gridTemplate, .initialValue = 0.0f});
    if (igrid.status != 0) return fail(false, "CreateGrid failed for igrid");
  } else if (!igrid.HeaderExists()) {
    return fail(true, "No template or grid to rasterize to");
  }
  if (igrid.onDisk) {
    igrid.SetCellAccess();
    if (igrid.status != 0) return fail(false, "igrid%setCellAccess failed");
  }
  R4Grid_type inGrid;
  CreateGrid(inGrid, {.gridTemplate = &igrid, .initialValue = 0.0f, .cellAccess = true});
  if (inGrid.status != 0) return fail(false, "CreateGrid failed for InGrid");

  const bool idOut = o.IDout.value_or(false);
  if (o.ival && idOut) return fail(true, "Cannot specify both single value and polygon ID as outputs");
  if (idOut && polys.IDfield <= 0) return fail(true, "Polygon ID field is not recognized");
  if ((o.ival || o.IDout) && o.SingleValue) return fail(false, "If ival argument is valid, cannot specify a SingleValue");
  if (o.bufferDistance && *o.bufferDistance != 0.0 && !o.SingleValue)
    return fail(false, "Can only specify a buffer for SingleValue");
  if (o.IDfieldName) {
    polys.IDfield = polys.FieldNumber(*o.IDfieldName);
    if (polys.IDfield < 1) return fail(false, "Cannot find ID field: " + *o.IDfieldName);
  }
  int32_t valueField = 0;
  if (o.fieldName) {
    valueField = polys.FieldNumber(*o.fieldName);
    if (valueField < 1) return fail(false, "Cannot find requested field name: " + *o.fieldName);
    if (polys.IDfield <= 0) polys.IDfield = valueField;
  }
  if (o.SingleValue) {
    if (*o.SingleValue == 0)
      return fail(false, "Cannot use zero as singleValue argument",
                  "This rasterization algorithm uses zero to flag cells outside the polygon");
    if (polys.IDfield <= 0) return fail(true, "SingleValue argument requires polygon ID", "Polygon ID field is not recognized");
  }

  const double cs = igrid.cellsize;
  const double right = igrid.xmax + cs, top = igrid.ymax + cs;
  const int64_t firstRecord = o.firstRecord.value_or(1);
  const int64_t lastRecord = o.lastRecord.value_or(polys.numRecords);
  PolygonBurn<T> burn{igrid, inGrid, o.halfCover.value_or(false), o.debugRasters.value_or(false)};
  const auto readID = [&](int64_t r) {
    int64_t id = 0;
    polys.ReadI8Value(polys.IDfield, r, id);
    return id;
  };
  int64_t count = 0;
  std::vector<double> x, y;
  std::vector<int32_t> rings;
  for (int64_t irec = firstRecord; irec <= lastRecord; ++irec) {
    if (!polys.HasPolygon(irec)) continue;
    if (o.skipZeroID.value_or(false) && polys.IDfield > 0 && readID(irec) == 0) continue;
    ShapeBox box;
    polys.GetPolyExtent(irec, box.xmin, box.xmax, box.ymin, box.ymax);
    // A stored box that is not finite, whose minimum passes its maximum, or
    // that does not hold the polygon's vertices (a box of zeros, as some
    // writers leave it) says nothing of where the polygon lies: the box of
    // its vertices serves instead. A polygon without a finite vertex holds no
    // cell.
    const ShapeBox vertices = VertexBox(polys.Polygon(irec));
    if (!box.Usable() || !box.Holds(vertices)) box = vertices;
    if (!box.Usable()) continue;
    const double bxmin = box.xmin, bxmax = box.xmax, bymin = box.ymin, bymax = box.ymax;
    if (bxmin >= right || bxmax <= igrid.x0 || bymin >= top || bymax <= igrid.y0) continue;

    int64_t whole = irec;  // the value as a whole number (integer grids, and R4 without a field)
    float real = 0.0f;
    bool fromRecordRules = false;
    if (idOut) {
      whole = readID(irec);
      if (whole == 0) return fail(true, "ID value of zero encountered");
    } else if (valueField > 0 && !std::is_same_v<T, float>) {
      polys.ReadI8Value(valueField, irec, whole);
      if (whole == 0) continue;
    } else if (valueField > 0) {
      polys.ReadR4Value(valueField, irec, real);
      if (real == 0.0f) continue;  // could not be told from the cells outside
    } else if (o.recordValues) {
      whole = static_cast<size_t>(irec) <= o.recordValues->size() ? (*o.recordValues)[static_cast<size_t>(irec - 1)] : 0;
      if (whole == 0) continue;
      fromRecordRules = true;
    } else {
      whole = o.ival ? *o.ival : irec;
      fromRecordRules = true;
    }
    T value;
    if constexpr (std::is_same_v<T, float>) value = valueField > 0 ? real : static_cast<float>(whole);
    else value = static_cast<T>(whole);  // a 4-byte grid keeps the low 32 bits
    if (value == T{0}) continue;
    if (value < T{0}) {
      // The sign of a cell marks its settling state: a negative value
      // would be taken for an unsettled boundary.
      Report({.calledFrom = kSource, .custom1 = "Negative burn value, polygon skipped",
              .custom2 = "Record number: " + std::to_string(irec)});
      continue;
    }
    if (o.SingleValue) {
      const int64_t id = readID(irec);
      if (id == 0 && fromRecordRules) return fail(false, "ID value of zero encountered");
      if (id != *o.SingleValue) continue;
    }
    polys.Polygon(irec).PolyVertices(x, y, nullptr);
    polys.Polygon(irec).PolyParts(rings);
    if (x.empty()) continue;
    for (int32_t& s : rings) --s;  // 0-based ring starts
    if (o.gridTemplate && o.snapVertices.value_or(false)) {
      for (double& v : x) v = polygon_geometry::NearestLatticeLine(v, o.gridTemplate->x0, o.gridTemplate->cellsize);
      for (double& v : y) v = polygon_geometry::NearestLatticeLine(v, o.gridTemplate->y0, o.gridTemplate->cellsize);
    }
    FaceRingsClockwise(x, y, rings);

    int32_t cA, rA, cB, rB;
    igrid.GetColRow(bxmax, bymax, cA, rA);
    igrid.GetColRow(bxmin, bymin, cB, rB);
    // In 64 bits: a box far off the grid gives cells near the 4-byte limits.
    const int64_t c1 = std::max<int64_t>(int64_t{cB} - 1, 1), c2 = std::min<int64_t>(igrid.ncols, int64_t{cA} + 1);
    const int64_t r1 = std::max<int64_t>(int64_t{rA} - 1, 1), r2 = std::min<int64_t>(igrid.nrows, int64_t{rB} + 1);
    if (c2 < c1 || r2 < r1) continue;
    const Window w{static_cast<int32_t>(c1), static_cast<int32_t>(c2), static_cast<int32_t>(r1),
                   static_cast<int32_t>(r2)};
    const polygon_geometry::CellCoverage coverage(igrid, x, y, rings, w.c1, w.c2);
    Chain chain;
    WalkBoundary(burn, x, y, rings, coverage, value, chain);
    if (burn.debug) {
      DebugRaster(igrid, "chk");
      DebugRaster(inGrid, "ingrid");
      DebugPause();
    }
    bool filled = SeedAndFill(burn, chain, w, coverage, value);
    filled = FillEnclosed(burn, w, coverage, value) || filled;
    SettleBoundary(burn, chain, filled);
    ++count;
  }
  if (count == 0) {
    WriteMessage(" *** No polygons rasterized ***");
  } else if (!o.SingleValue) {
    WriteMessage("  Number of polygons rasterized = ", {.i8Value = count});
  }
  DestroyGrid(inGrid);
  if (o.bufferDistance && *o.bufferDistance > 0.0) {
    if constexpr (std::is_same_v<T, float>) bufferR4(igrid, *o.bufferDistance, static_cast<float>(*o.SingleValue));
    else if constexpr (std::is_same_v<T, int64_t>) buffer(igrid, *o.bufferDistance, static_cast<int64_t>(*o.SingleValue));
    else buffer(igrid, *o.bufferDistance, std::optional<int32_t>(*o.SingleValue));
    if (igrid.status != 0) return Report(kSource, "buffer failed");
  }
  igrid.status = 0;
  polys.status = 0;
}

}  // namespace

void RasterizePoly(PolyVectorType& polys, R4Grid_type& igrid, const RasterizePolyOptions& options) {
  RasterizePolyT(polys, igrid, options);
}
void RasterizePoly(PolyVectorType& polys, I8Grid_type& igrid, const RasterizePolyOptions& options) {
  RasterizePolyT(polys, igrid, options);
}
void RasterizePoly(PolyVectorType& polys, I4Grid_type& igrid, const RasterizePolyOptions& options) {
  RasterizePolyT(polys, igrid, options);
}

}  // namespace stormreach
