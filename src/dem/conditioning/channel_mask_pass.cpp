/*
 * Turns the run's channel masks into initiation marks, direction codes and a grid of swale depths.
 * For each mask in turn `ChannelMaskPass` has `ReadMask` fill one working grid, `ichan`, and the
 * later steps read or trim that grid. A top-point mask then only marks initiation cells, while the
 * others are cut by water, stripped of short sections, marked and dug into `chan`. Marks and codes
 * gather in the run settings' `initMask` and `dirGrid`, and depths in `chan`, so the masks of a
 * run build on each other. A step that fails ends the pass with a non-zero status.
 */
#include "dem/conditioning/channel_mask_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "dem/conditioning/search_points.h"
#include "dem/conditioning/top_points.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_read.h"
#include "grid/ops/cell_walk.h"
#include "grid/row_pass.h"
#include "table/rasterize/rasterize.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "FlowDirection in DEM_Module";
constexpr int8_t kInitiationAllowed = 1;

// The failure of one step of the pass, reported; the run ends.
int32_t Fail(const std::string& text) {
  Report(kSource, text);
  return -1;
}

// A grid on the DEM's geometry with every cell `value`.
template <class T>
bool CreateOnDEM(TypedGrid<T>& grid, DEM_type& dem, float value) {
  CreateGrid(grid, {.gridTemplate = &dem.elev, .initialValue = value, .onDisk = dem.onDisk});
  return grid.status == 0;
}

// Step A: the mask onto the DEM's grid in `ichan`.
int32_t ReadMask(DEM_type& dem, const ChannelMaskType& mask, const std::string& name,
                 I4Grid_type& ichan) {
  // The shapefile is tried first, so it wins when a raster of the same name also exists.
  if (ShapefileExists(name)) {
    WriteMessage("Reading channel mask shapefile " + name);
    LineVectorType lines;
    // Only the cells the lines cross are wanted: the rasterizer's walk clips
    // them to the DEM, so a line crossing its edge keeps the edge segment.
    ReadPolylineShapefile(lines, name, {.grid = &dem, .keepOffGridVertices = true});
    if (lines.status != 0) return Fail("ReadPolylineShapefile failed for " + name);
    WriteMessage("Rasterizing channel mask");
    // Direction codes are asked for when either `MarkMaskCells` or `GetDirectionalTopPoints` will
    // work from them.
    RasterizeOptions options{.gridTemplate = &dem.elev,
                             .directionCodes = mask.directional || mask.topDirectional,
                             .reverse = mask.upstream};
    // The offset is half a cell in both x and y, for example 5 for a cell size of 10.
    if (mask.offset) {
      options.xOffset = dem.cellsize / 2.0;
      options.yOffset = dem.cellsize / 2.0;
    }
    Rasterize(lines, ichan, options);
    if (lines.status != 0) return Fail("Rasterize failed for channel mask");
    if (DebugDEM()) {
      const std::string debugName = TrimRight(dem.path) + "ichanI4_" + TrimRight(dem.demID);
      WritefltI4(ichan, debugName);
      std::printf("%s%s\n", ichan.status == 0 ? "Created file " : "Writeflt failed for ",
                  debugName.c_str());
    }
    return 0;
  }
  if (FltExists(name)) {
    WriteMessage("Reading channel mask .flt file");
    if (dem.units == 'm') {
      ReadGrid(ichan, name, {.clipGrid = &dem.elev});
    } else {
      // A DEM read in feet was converted to metres: clip in the raster's feet.
      Grid_header feet = static_cast<const Grid_header&>(dem.elev);
      // `feet` is a copy, so the DEM's own header stays in metres.
      feet.Grid_header::ConvertHeaderToFeet();
      ReadGrid(ichan, name, {.clipGrid = &feet});
      // Back in metres, because `ichan.cellsize` later divides section lengths in
      // `MinSectionCells`.
      if (ichan.status == 0) ConvertHeaderToMeters(ichan);
    }
    if (DebugDEM()) WriteMessage("ReadGrid ichanI4");
    if (ichan.status != 0) return Fail("ReadGrid failed for " + name);
    return 0;
  }
  Report({.code = 1, .calledFrom = kSource, .fileName = "ChannelMask file " + name});
  return -1;
}

// Step B: top points become forced initiation cells.
int32_t MarkTopPoints(DEM_type& dem, const ChannelMaskType& mask, I4Grid_type& ichan) {
  FlowRunSettingsType& run = FlowRunSettings();
  PointVectorType points = mask.topDirectional ? GetDirectionalTopPoints(ichan, dem)
                                               : GetTopPoints(ichan, dem, mask.doEdges);
  // A mask without top points is not a failure: the pass goes on and `initMask` is left as it was.
  if (points.numRecords <= 0) return 0;
  // Created only by the first mask that needs it, with 0 in each cell. Later masks add to the same
  // grid, so it must not be recreated here.
  if (!hasDataI1(run.initMask)) {
    if (!CreateOnDEM(run.initMask, dem, 0.0f)) {
      Report({.custom1 = "Unable to create initMask grid"});
      return -1;
    }
    if (DebugDEM()) WriteMessage("createGrid for initmask");
  }
  if (!hasDataR4(dem.plan)) {
    dem.GetPlan();
    if (dem.status != 0) {
      Report(kSource, "Error reading plan curvature raster");
      return dem.status;
    }
  }
  int32_t count = 0;
  if (SearchAroundPoints(points, mask.pointRadius, dem, run.initMask, count) != 0) {
    Report(kSource, "Error reading plan curvature raster");
    return -1;
  }
  WriteMessage("  Top points generated from channel mask");
  WriteMessage("    Mask file: " + TrimRight(mask.file));
  WriteMessage("    Number of points: ", {.i4Value = count});
  if (count < 1) WriteMessage("    **** No top points within DEM ****");
  const std::string pointFile = TrimRight(mask.pointFile);
  if (!pointFile.empty()) {
    points.WritePointShapefile(pointFile);
    // A failed point shapefile is reported but does not end the run, since the marks are already
    // in `initMask`.
    if (points.status != 0)
      Report({.custom1 = "ERROR writing initiation point shapefile"});
    else
      WriteMessage("    Created output point shapefile " + pointFile);
  }
  points.DestroyPoints();
  return 0;
}

// Step C: the mask cut where it runs inside water.
int32_t CutByWater(I4Grid_type& ichan, I4Grid_type& water) {
  // The row pass below pairs mask and water cells by position, so both grids need the same number
  // of columns and rows.
  if (!hasDataI4(water) || water.ncols != ichan.ncols || water.nrows != ichan.nrows)
    return Fail("A water mask is in force but no combined water mask lies on the DEM's grid");
  return ChangeRowsInPlace(
      ichan, {.source = kSource, .switchText = "ichanI4%setRowAccess failed"},
      [](std::span<int32_t> m, std::span<const int32_t> w) {
        for (size_t i = 0; i < m.size(); ++i)
          if (w[i] != 0) m[i] = 0;
      },
      water);
}

// The largest section length over every mask of the run, in cells.
int32_t MinSectionCells(double cellsize) {
  // Starting from 0 means that a run without section lengths gives 0, which turns the removal off.
  // With a cell size of 10, lengths of 40 and 100 give 4 and 10 cells, and 10 then applies to each
  // mask that is cut by water.
  int32_t cells = 0;
  for (const ChannelMaskType& m : FlowRunSettings().channelMasks)
    cells = std::max(cells, cell_walk::RoundToWhole(static_cast<double>(m.minLength) / cellsize));
  return cells;
}

// Step E, the marks: initiation marks and direction codes along the mask.
int32_t MarkMaskCells(DEM_type& dem, const ChannelMaskType& mask, I4Grid_type& ichan) {
  FlowRunSettingsType& run = FlowRunSettings();
  if (mask.directional) {
    if (hasDataI4(run.dirGrid)) {
      run.dirGrid.SetRowAccess();
    } else if (!CreateOnDEM(run.dirGrid, dem, 0.0f)) {
      return Fail("CreateGrid failed for dirGrid");
    }
    if (ChangeRowsInPlace(run.dirGrid, {.source = kSource, .switchText = "dirGrid%setRowAccess failed"},
                          [](std::span<int32_t> d, std::span<const int32_t> m) {
                            // Where masks overlap, the larger code stays whatever their order: 3
                            // then 7 gives 7, and so does 7 then 3. A cell off this mask holds 0
                            // and keeps the code it had.
                            for (size_t i = 0; i < d.size(); ++i) d[i] = std::max(d[i], m[i]);
                          },
                          ichan) != 0)
      return -1;
  }
  if (mask.init || mask.initAll) {
    if (!hasDataI1(run.initMask) && !CreateOnDEM(run.initMask, dem, 0.0f))
      return Fail("CreateGrid failed for initMask");
    // `initAll` takes precedence when a mask sets both flags.
    const int8_t mark = mask.initAll ? kInitiationForced : kInitiationAllowed;
    // A later mask may turn a forced mark into an allowed one: the last mask wins.
    if (ChangeRowsInPlace(run.initMask, {.source = kSource, .switchText = "initMask%setRowAccess failed"},
                          [mark](std::span<int8_t> marks, std::span<const int32_t> m) {
                            for (size_t i = 0; i < marks.size(); ++i)
                              if (m[i] > 0) marks[i] = mark;
                          },
                          ichan) != 0)
      return -1;
  }
  return 0;
}

// Borrowed grids for `DigSwale`, which writes only to `chan`. A null pointer switches off the rule
// that would read that grid.
struct SwaleInputs {
  DEM_type& dem;
  I4Grid_type& ichan;
  R4Grid_type& chan;
  I4Grid_type* preferentialFlow;  // only for selective masks
  I4Grid_type* water;             // only when a water mask is in force
};

// Step E, the swale: every data cell of the mask deepens the cells within
// the dig radius to its own depth (the maximum over all masks is kept).
// True when some mask cell lies on a cell of non-zero elevation.
bool DigSwale(const SwaleInputs& in, const ChannelMaskType& mask) {
  DEM_type& dem = in.dem;
  // The radius in whole cells. If it rounds to 0, no offset passes the distance test below, so
  // nothing is dug and the division by `R` is not reached.
  const int32_t R = cell_walk::RoundToWhole(static_cast<double>(mask.radius) / dem.cellsize);
  const float R2 = static_cast<float>(R) * static_cast<float>(R);
  const float cellsize = static_cast<float>(dem.cellsize);
  const int32_t ncols = dem.elev.ncols, nrows = dem.elev.nrows;
  bool overlap = false;
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      // An elevation of exactly 0 counts as no data here, so a mask cell on it neither digs nor
      // counts as overlap.
      if (ExtractR4ValueColRow(dem.elev, c, r) == 0.0f || ExtractI4ValueColRow(in.ichan, c, r) <= 0)
        continue;
      // Set before the slope, preferential-flow and water tests, so it tells where the mask lies
      // and not whether anything was dug.
      overlap = true;
      for (int32_t dr = -R; dr <= R; ++dr) {
        const int32_t tr = r + dr;
        if (tr < 1 || tr > nrows) continue;
        for (int32_t dc = -R; dc <= R; ++dc) {
          const int32_t tc = c + dc;
          if (tc < 1 || tc > ncols) continue;
          const float d2 = static_cast<float>(dc * dc + dr * dr);
          // The comparison is strict, so cells at exactly `R` are left out; their depth would
          // taper to 0 anyway. With `R` = 2 the diagonal neighbours (2 < 4) are in and cells two
          // columns away (4 < 4) are out.
          if (!(d2 < R2)) continue;
          // The gradient is that of the cell being dug, not of the mask cell, so one swale can
          // skip its steep cells and still reach flatter ones beyond them.
          const float g = ExtractR4ValueColRow(dem.grad, tc, tr);
          if (g < 0.0f || g > mask.maxSlope) continue;
          if (mask.selective && in.preferentialFlow != nullptr &&
              ExtractI4ValueColRow(*in.preferentialFlow, tc, tr) > 0)
            continue;
          if (in.water != nullptr && ExtractI4ValueColRow(*in.water, tc, tr) != 0) continue;
          // Full depth is the drop across one cell plus `digDepth`, fading linearly to 0 at the
          // radius. With cell size 10, gradient 0.1, `digDepth` 2 and `R` 5, the centre gets 10 *
          // 0.1 + 2 = 3 and a cell 3 away gets 0.4 * 3 = 1.2.
          float depth = std::max(0.0f, 1.0f - std::sqrt(d2) / static_cast<float>(R)) *
                        (cellsize * g + mask.digDepth);
          // Cells on the mask go a quarter of `digDepth` deeper, which keeps the channel line
          // below its banks: 3 becomes 3.5 in the example above.
          if (ExtractI4ValueColRow(in.ichan, tc, tr) > 0) depth += 0.25f * mask.digDepth;
          if (depth > ExtractR4ValueColRow(in.chan, tc, tr)) SetR4CellColRow(in.chan, tc, tr, depth);
        }
      }
    }
  }
  return overlap;
}

}  // namespace

// Sets to 0 each group of non-zero cells, joined through any of their eight neighbours, that has
// fewer than `minCells` cells. Groups of exactly `minCells` stay, and a limit of 0 or less leaves
// the mask unchanged.
void RemoveSmallSections(I4Grid_type& mask, int32_t minCells) {
  if (minCells <= 0) return;
  std::vector<uint8_t> visited(static_cast<size_t>(mask.ncols) * static_cast<size_t>(mask.nrows), 0);
  auto seen = [&](const cell_walk::WalkCell& c) -> uint8_t& {
    // Columns and rows count from 1, so column 3 of row 2 in a grid 10 wide has index 12.
    return visited[static_cast<size_t>(c.row - 1) * static_cast<size_t>(mask.ncols) +
                   static_cast<size_t>(c.col - 1)];
  };
  cell_walk::WithCells(mask, [&](auto& cells) {
    cell_walk::WalkSpace space;
    std::vector<cell_walk::WalkCell> section;
    for (int32_t row = 1; row <= mask.nrows; ++row) {
      for (int32_t col = 1; col <= mask.ncols; ++col) {
        const cell_walk::WalkCell start = cells.At(col, row);
        if (seen(start)) continue;
        seen(start) = 1;
        if (cells.Get(start) == 0) continue;
        section.clear();
        int32_t count = 0;
        const auto keep = [&](const cell_walk::WalkCell& c) {
          // Counting goes on past the limit but storing stops: a section that reaches `minCells`
          // is kept, so its cells are not needed again. This bounds the list however long the
          // channel is.
          if (count < minCells) section.push_back(c);
          ++count;
        };
        const cell_walk::WalkEnd end = cell_walk::WalkFronts(
            space, start, keep,
            [&](const cell_walk::WalkCell& c, std::vector<cell_walk::WalkCell>& next) {
              for (int k = 0; k < cell_walk::kEight; ++k) {
                const cell_walk::WalkCell n = cells.Neighbour(c, k);
                if (!cells.Inside(n) || seen(n) || cells.Get(n) == 0) continue;
                // Marked as soon as it is found, so a cell next to two cells of the front is
                // counted and queued once.
                seen(n) = 1;
                keep(n);
                next.push_back(n);
              }
            });
        if (end == cell_walk::WalkEnd::kFirstFront)
          Report({.code = 200, .calledFrom = "Flood1", .objectName = "edge1 array"});
        if (end == cell_walk::WalkEnd::kNextFront)
          Report({.code = 200, .calledFrom = "Flood1", .objectName = "holdEdge"});
        if (count > 0 && count < minCells)
          for (const cell_walk::WalkCell& c : section) cells.Set(c, 0);
      }
    }
    cells.Finish();
  });
}

// `swaled` becomes true once a mask goes on to the swale steps, even if it turns out to miss the
// DEM. Top-point masks alone leave it false.
int32_t ChannelMaskPass(DEM_type& dem, R4Grid_type& chan, I4Grid_type* preferentialFlow,
                        bool& swaled) {
  FlowRunSettingsType& run = FlowRunSettings();
  swaled = false;
  I4Grid_type ichan;
  for (const ChannelMaskType& mask : run.channelMasks) {
    if (mask.fullEnforce) continue;
    const std::string name = GetArgFileName(mask.file);
    if (const int32_t status = ReadMask(dem, mask, name, ichan); status != 0) return status;
    if (mask.topPoint) {
      if (const int32_t status = MarkTopPoints(dem, mask, ichan); status != 0) return status;
      continue;
    }
    swaled = true;
    if (run.useWaterMask) {
      // The cut comes first because water can split a channel into short pieces, which the removal
      // then finds. Both come before marking and digging, so cells dropped here leave no marks,
      // codes or swale.
      if (CutByWater(ichan, run.combinedWaterMask) != 0) return -1;
      const int32_t minCells = MinSectionCells(ichan.cellsize);
      if (minCells > 0) {
        WriteMessage("Removing small channel sections isolated by the water mask");
        RemoveSmallSections(ichan, minCells);
      }
    }
    WriteMessage("Creating channel mask swale");
    if (MarkMaskCells(dem, mask, ichan) != 0) return -1;
    const bool overlap = DigSwale({.dem = dem,
                                   .ichan = ichan,
                                   .chan = chan,
                                   .preferentialFlow = preferentialFlow,
                                   .water = run.useWaterMask ? &run.combinedWaterMask : nullptr},
                                  mask);
    // A mask that misses the DEM is reported, yet the remaining masks are still processed and the
    // status stays 0.
    if (!overlap) {
      WriteMessage("");
      Report({.fileName = name, .custom1 = "Channel mask does not overlap DEM"});
      WriteMessage("");
    }
  }
  return 0;
}

}  // namespace stormreach
