#include "grid/ops/regions.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "foundation/messages.h"
#include "grid/ops/buffers.h"
#include "grid/ops/cell_walk.h"
#include "grid/row_pass.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

using cell_walk::WalkCell;
using cell_walk::WalkEnd;

// ---------------- FlagThreshold ----------------

constexpr const char* kFlagSource = "FlagThreshold in Grid_Module";

// Reports a walk that could not grow its lists; true when it completed.
bool WalkCompleted(WalkEnd end) {
  if (end == WalkEnd::kFirstFront) row_pass::ReportBufferFailure(kFlagSource, "edge1 array");
  if (end == WalkEnd::kNextFront) row_pass::ReportBufferFailure(kFlagSource, "holdEdge");
  return end == WalkEnd::kComplete;
}

// The region walks of one call: the flag grid's cells, and the grid's values
// looked up by column and row.
template <class Flags, class Values>
struct ThresholdWalks {
  Flags& flags;
  Values& values;
  float threshold;
  float nodata;
  cell_walk::WalkSpace space{};

  bool Qualifies(const WalkCell& c) const {
    const float v = values.Get(values.At(c.col, c.row));
    return v != nodata && v >= threshold;
  }

  // Gives the seed's region (flag 0, data at or above the threshold) the flag
  // value; `count` receives its number of cells.
  bool flag(const WalkCell& seed, int32_t flagValue, int32_t& count) {
    const WalkEnd end = cell_walk::WalkFronts(
        space, seed,
        [&](const WalkCell& s) {
          flags.Set(s, flagValue);
          count = 1;
        },
        [&](const WalkCell& c, std::vector<WalkCell>& next) {
          for (int k = 0; k < cell_walk::kEight; ++k) {
            const WalkCell n = flags.Neighbour(c, k);
            if (!flags.Inside(n) || flags.Get(n) != 0 || !Qualifies(n)) continue;
            next.push_back(n);
            flags.Set(n, flagValue);
            ++count;
          }
        });
    return WalkCompleted(end);
  }

  // Gives every cell of the seed's region of 2-flags the value.
  bool resetFlag(const WalkCell& seed, int32_t toValue) {
    const WalkEnd end = cell_walk::WalkFronts(
        space, seed, [&](const WalkCell& s) { flags.Set(s, toValue); },
        [&](const WalkCell& c, std::vector<WalkCell>& next) {
          for (int k = 0; k < cell_walk::kEight; ++k) {
            const WalkCell n = flags.Neighbour(c, k);
            if (!flags.Inside(n) || flags.Get(n) != 2) continue;
            next.push_back(n);
            flags.Set(n, toValue);
          }
        });
    return WalkCompleted(end);
  }
};

// Flags every cell; false (reported) when a walk failed.
template <class Flags, class Values>
bool FlagRegions(Flags& flags, Values& values, R4Grid_type& grid, I4Grid_type& flagGrid,
                 float threshold, int32_t minCount) {
  ThresholdWalks<Flags, Values> walks{flags, values, threshold, GetNodataR4(grid)};
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      const WalkCell c = flags.At(col, row);
      if (flags.Get(c) != 0) continue;
      const float v = values.Get(values.At(col, row));
      if (v == walks.nodata || !(v >= threshold)) {
        flags.Set(c, -1);
        continue;
      }
      flagGrid.status = -1;
      int32_t count = 0;
      if (minCount == 0) {
        if (!walks.flag(c, 1, count)) return Report(kFlagSource, "flag failed"), false;
      } else {
        if (!walks.flag(c, 2, count)) return Report(kFlagSource, "flag failed"), false;
        if (!walks.resetFlag(c, count >= minCount ? 1 : -1)) {
          return Report(kFlagSource, "resetFlag failed"), false;
        }
      }
      flagGrid.status = 0;
    }
  }
  flags.Finish();
  return true;
}

// flag := to where the grid holds nodata, or (with onlyNodata false) where the
// flag equals `from`.
void RecodeFlags(R4Grid_type& grid, I4Grid_type& flagGrid, int32_t from, int32_t to,
                 bool onlyNodata) {
  const float nodata = GetNodataR4(grid);
  cell_walk::WithCells(flagGrid, [&](auto& flags) {
    cell_walk::WithCells(grid, [&](auto& values) {
      for (int32_t row = 1; row <= grid.nrows; ++row) {
        for (int32_t col = 1; col <= grid.ncols; ++col) {
          const WalkCell c = flags.At(col, row);
          const bool hit =
              onlyNodata ? values.Get(values.At(col, row)) == nodata : flags.Get(c) == from;
          if (hit) flags.Set(c, to);
        }
      }
      flags.Finish();
    });
  });
}

// ---------------- greaterThanR4 ----------------

constexpr const char* kGreaterSource = "Subroutine greaterThanR4 in Grid_Module";
constexpr float kPatchMark = 0.0f;
constexpr float kBufferedPatch = 1.0f;
constexpr float kBufferZone = 2.0f;

// Marks the 8-connected patch of positive cells about `seed` 0.0, depth
// first as a recursive fill would; `count` (1 for the seed) grows with each
// cell found while it is at most n, and `patch` lists those cells. False
// when the walk's stack cannot grow.
template <class Cells>
bool greaterThanFill2(cell_walk::WalkSpace& space, Cells& cells, const WalkCell& seed, int32_t n,
                      int32_t& count, std::vector<WalkCell>& patch) {
  return cell_walk::WalkDepthFirst(
      space, seed, cell_walk::kAllEight, cell_walk::kEight,
      [&](const WalkCell& c) { cells.Set(c, kPatchMark); },
      [&](const WalkCell& from, int k, WalkCell& to) {
        to = cells.Neighbour(from, k);
        if (!cells.Inside(to) || !(cells.Get(to) > 0.0f)) return false;
        if (count <= n) {
          ++count;
          patch.push_back(to);
        }
        return true;
      });
}

// Marks the 8-connected patch of 0.0 cells about `seed` 1.0 and lists, once
// for each such neighbour, the patch cells that touch a nodata or buffer cell.
template <class Cells>
bool greaterThanFill(cell_walk::WalkSpace& space, Cells& cells, const WalkCell& seed, float nodata,
                     std::vector<WalkCell>& boundary) {
  return cell_walk::WalkDepthFirst(
      space, seed, cell_walk::kAllEight, cell_walk::kEight,
      [&](const WalkCell& c) { cells.Set(c, kBufferedPatch); },
      [&](const WalkCell& from, int k, WalkCell& to) {
        to = cells.Neighbour(from, k);
        if (!cells.Inside(to)) return false;
        const float v = cells.Get(to);
        if (v == nodata || v == kBufferZone) {
          boundary.push_back(from);
          return false;
        }
        return v == kPatchMark;
      });
}

// Removes the patches of positive cells of at most n cells; the others end at
// 0.0.
template <class Cells>
void RemoveSmallPatches(Cells& cells, R4Grid_type& grid, int32_t n) {
  const float nodata = GetNodataR4(grid);
  cell_walk::WalkSpace space;
  std::vector<WalkCell> patch;
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      const WalkCell seed = cells.At(col, row);
      if (!(cells.Get(seed) > 0.0f)) continue;
      patch.assign(1, seed);
      int32_t count = 1;
      if (!greaterThanFill2(space, cells, seed, n, count, patch)) {
        row_pass::ReportBufferFailure(kGreaterSource, "patch list");
        return;
      }
      if (count <= n) {
        for (const WalkCell& c : patch) cells.Set(c, nodata);
      }
    }
  }
}

// Marks the kept patches (0.0) 1.0 and, about every patch cell that borders
// nodata (or the zone of a patch buffered before), the nodata cells within
// the buffer distance 2.0.
template <class Cells>
void BufferPatches(Cells& cells, R4Grid_type& grid, int32_t u, double bufferDistance) {
  const float nodata = GetNodataR4(grid);
  const int32_t w = 2 * u + 1;
  std::vector<uint8_t> disc;
  if (!row_pass::AllocateBuffer(disc, int64_t{w} * w, kGreaterSource, "buffer mask")) {
    return;
  }
  for (int32_t j = -u; j <= u; ++j) {
    for (int32_t i = -u; i <= u; ++i) {
      const double reach =
          grid.cellsize * std::sqrt(static_cast<double>(i) * i + static_cast<double>(j) * j);
      disc[static_cast<size_t>((j + u) * w + (i + u))] = reach <= bufferDistance ? 1 : 0;
    }
  }
  cell_walk::WalkSpace space;
  std::vector<WalkCell> boundary;
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      const WalkCell seed = cells.At(col, row);
      if (cells.Get(seed) != kPatchMark) continue;
      boundary.clear();
      if (!greaterThanFill(space, cells, seed, nodata, boundary)) {
        row_pass::ReportBufferFailure(kGreaterSource, "boundary list");
        return;
      }
      for (const WalkCell& b : boundary) {
        const int32_t c1 = std::max(1, b.col - u), c2 = std::min(grid.ncols, b.col + u);
        const int32_t r1 = std::max(1, b.row - u), r2 = std::min(grid.nrows, b.row + u);
        std::vector<float> block = ExtractR4Window(grid, c1, c2, r1, r2);
        const int32_t width = c2 - c1 + 1;
        for (int32_t r = r1; r <= r2; ++r) {
          for (int32_t c = c1; c <= c2; ++c) {
            float& v = block[static_cast<size_t>((r - r1) * width + (c - c1))];
            const bool inDisc =
                disc[static_cast<size_t>((r - b.row + u) * w + (c - b.col + u))] != 0;
            if (inDisc && (v == nodata || v != v)) v = kBufferZone;
          }
        }
        setWindowR4(grid, c1, c2, r1, r2, block);
      }
    }
  }
}

}  // namespace

void FlagThreshold(R4Grid_type& grid, I4Grid_type& flags, float threshold,
                   const FlagThresholdOptions& options) {
  DestroyGrid(flags);
  flags.status = -1;
  grid.status = -1;
  int32_t minCount = 0;
  if (options.minSize) {
    const double cells = static_cast<double>(*options.minSize) / std::max(grid.dx, grid.dy);
    minCount = cells >= 1.0 ? static_cast<int32_t>(std::min(cells, 2147483647.0)) : 1;
  }
  WriteMessage("Delineating blobs");
  CreateGrid(flags, {.gridTemplate = &grid, .nodata = -1.0f, .initialValue = 0.0f});
  if (flags.status != 0) return Report(kFlagSource, "CreateGrid failed for output grid");

  const bool flagged = cell_walk::WithCells(flags, [&](auto& flagCells) {
    return cell_walk::WithCells(grid, [&](auto& values) {
      return FlagRegions(flagCells, values, grid, flags, threshold, minCount);
    });
  });
  if (!flagged) return;
  if (!options.bufferDistance || !(*options.bufferDistance > 0.0f)) {
    grid.status = 0;
    return;
  }
  WriteMessage("Buffering blobs");
  RecodeFlags(grid, flags, -1, 0, false);
  buffer(flags, static_cast<double>(*options.bufferDistance), 1);
  const bool buffered = flags.status == 0;
  if (!buffered) Report(kFlagSource, "Error buffering");
  RecodeFlags(grid, flags, 0, -1, true);
  if (buffered) grid.status = 0;
}

void greaterThanR4(R4Grid_type& grid, float threshold, double minArea, double bufferDistance) {
  const float nodata = GetNodataR4(grid);
  grid.status = -1;
  if (nodata == 0.0f) return Report(kGreaterSource, "Cannot use zero as nodata");
  if (nodata > 0.0f) {
    return Report(kGreaterSource, "Cannot use a positive value as nodata");
  }
  if (threshold <= 0.0f) {
    return Report(kGreaterSource, "Threshold must be greater than zero");
  }
  const double cellArea = grid.cellsize * grid.cellsize;
  const int32_t n = minArea > 0.0 ? cell_walk::RoundToWhole(minArea / cellArea) : 0;
  // Offsets beyond the grid's size never fall in a clipped window.
  const int32_t u = bufferDistance > 0.0
                        ? std::min(cell_walk::RoundToWhole(bufferDistance / grid.cellsize),
                                   std::max({grid.ncols, grid.nrows, 1}))
                        : 0;
  cell_walk::WithCells(grid, [&](auto& cells) {
    for (int32_t row = 1; row <= grid.nrows; ++row) {
      for (int32_t col = 1; col <= grid.ncols; ++col) {
        const WalkCell c = cells.At(col, row);
        const float v = cells.Get(c);
        if (v != nodata && v < threshold) cells.Set(c, nodata);
      }
    }
    if (n >= 1) {
      RemoveSmallPatches(cells, grid, n);
      if (u >= 1) BufferPatches(cells, grid, u, bufferDistance);
    }
  });
  grid.status = 0;
}

}  // namespace stormreach
