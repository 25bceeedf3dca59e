/*
 * Grows every positive cell into a disc of filled cells, changing the grid in place during a
 * single scan. BufferScan checks for a source, builds a template of the disc once, and then stamps
 * it about each source, either on the flat arrays or through windows read and written back. Fills
 * are stored as values that are not positive, which is how the scan tells them from sources. The
 * public members choose the marker and cell side, and turn the signs back only after the scan has
 * succeeded.
 */
#include "grid/ops/buffers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/ops/cell_walk.h"
#include "grid/ops/grid_extremes.h"
#include "grid/row_pass.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

// Stands both for a cell no source has claimed and for a template offset outside the circle. Since
// a claim needs a strictly smaller distance, an outside offset can never claim an unclaimed cell.
constexpr float kNoDistance = 1.0e30f;

// The disc about a source: templates over the offsets -H..H in both directions,
// row offset j, column offset i at element (j + H) * width + (i + H).
template <class T>
struct Disc {
  int32_t half = 1;  // H
  int32_t width = 3;
  bool nearestLabel = false;
  std::vector<T> marks;         // fixed value: the marker inside the circle, 0 outside
  std::vector<float> distance;  // nearest label: offset length inside, 1e30 outside
  // Pointer to offset (0, j); valid for i in -H..H.
  const T* MarkRow(int32_t j) const { return marks.data() + (j + half) * width + half; }
  const float* DistanceRow(int32_t j) const { return distance.data() + (j + half) * width + half; }
};

// Offsets of a source's window, clipped to the grid.
struct Window {
  int32_t i0, i1, j0, j1;
  int32_t cols() const { return i1 - i0 + 1; }
};
// Clips in absolute columns and rows, then subtracts the source's position. For col 2, h 3 and
// ncols 10 the columns -1..5 become 1..5, so i0 is -1, i1 is 3 and cols() is 5. Offset 0 stays
// inside for any source on the grid.
Window WindowAbout(const Grid_header& g, int32_t col, int32_t row, int32_t h) {
  return {std::max(1, col - h) - col, std::min(g.ncols, col + h) - col, std::max(1, row - h) - row,
          std::min(g.nrows, row + h) - row};
}

// The fill rules on a block of cells whose offset (i0, j0) is at `cells`.
template <class T>
void FillFixed(const Disc<T>& disc, const Window& w, T* cells, int64_t stride) {
  for (int32_t j = w.j0; j <= w.j1; ++j, cells += stride) {
    const T* mark = disc.MarkRow(j);
    for (int32_t i = w.i0; i <= w.i1; ++i) {
      T& cell = cells[i - w.i0];
      // Testing for exactly 0 protects sources, other values and the marks of earlier sources.
      // Outside the circle the template holds 0, so the store changes nothing there.
      if (cell == T{0}) cell = mark[i];
    }
  }
}
// The distances must carry over from source to source, as they decide whether a later one may take
// a cell over. Take one row with label 5 in column 1, label 7 in column 4 and a reach of 2. The
// first source gives columns 2 and 3 the value -5 at distances 1 and 2. The second takes column 3
// at distance 1, making it -7, but not column 2, where its distance of 2 is not smaller than 1.
template <class T>
void ClaimNearest(const Disc<T>& disc, const Window& w, T label, T* cells, int64_t stride,
                  float* distances, int64_t distanceStride) {
  for (int32_t j = w.j0; j <= w.j1; ++j, cells += stride, distances += distanceStride) {
    const float* reach = disc.DistanceRow(j);
    for (int32_t i = w.i0; i <= w.i1; ++i) {
      float& d = distances[i - w.i0];
      T& cell = cells[i - w.i0];
      // The sign test keeps a source from being overwritten, by itself at distance 0 or by a
      // neighbour, yet lets a nearer source replace an earlier negative claim.
      if (d > reach[i] && !(cell > T{0})) {
        d = reach[i];
        cell = static_cast<T>(-label);
      }
    }
  }
}

// What one call of a member needs.
template <class T>
struct BufferCall {
  const char* source;
  double cellSide;
  // Already negated for a positive value, so it is never greater than 0.
  T marker;
  bool nearestLabel;
};

// Distance 25 with a cell side of 10 gives q = 2.5, q2 = 6.25, half = 3 and width = 7. Offset (2,
// 1) has r2 = 5 and is inside; (3, 0) has 9 and is outside. Rounding sets only the size of the
// square searched; the circle itself uses the unrounded q.
template <class T>
bool MakeDisc(Disc<T>& disc, const TypedGrid<T>& grid, double distance, const BufferCall<T>& call) {
  const double q = distance / call.cellSide;
  const double q2 = q * q;
  // Offsets beyond the grid's size never fall in a clipped window.
  const int32_t most = std::max({grid.ncols, grid.nrows, 1});
  disc.half = std::clamp(cell_walk::RoundToWhole(q), 1, most);
  disc.width = 2 * disc.half + 1;
  disc.nearestLabel = call.nearestLabel;
  const size_t n = static_cast<size_t>(disc.width) * static_cast<size_t>(disc.width);
  if (call.nearestLabel) {
    if (!row_pass::AllocateBuffer(disc.distance, static_cast<int64_t>(n), call.source,
                                  "distance template"))
      return false;
    std::fill(disc.distance.begin(), disc.distance.end(), kNoDistance);
  } else if (!row_pass::AllocateBuffer(disc.marks, static_cast<int64_t>(n), call.source,
                                       "template")) {
    return false;
  }
  for (int32_t j = -disc.half; j <= disc.half; ++j) {
    for (int32_t i = -disc.half; i <= disc.half; ++i) {
      // Worked in double so that the squares of large offsets cannot overflow an integer.
      const double r2 = static_cast<double>(i) * i + static_cast<double>(j) * j;
      // Written as a negation so that a NaN q2 marks no cell at all.
      if (!(r2 <= q2)) continue;
      const size_t e = static_cast<size_t>((j + disc.half) * disc.width + (i + disc.half));
      if (call.nearestLabel)
        disc.distance[e] = static_cast<float>(std::sqrt(r2));
      else
        disc.marks[e] = call.marker;
    }
  }
  return true;
}

// Scan of a grid in memory (and, for the nearest label, a distance grid in
// memory), on the flat arrays.
template <class T>
void ScanInMemory(TypedGrid<T>& grid, const Disc<T>& disc, R4Grid_type* distances) {
  const int64_t stride = grid.rowStride();
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    const T* line = &grid.cell(1, row);
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      // Read as the scan arrives, after earlier sources have stamped their discs; a filled cell is
      // not positive and is passed over.
      const T label = line[col - 1];
      if (!(label > T{0})) continue;
      const Window w = WindowAbout(grid, col, row, disc.half);
      T* corner = &grid.cell(col + w.i0, row + w.j0);
      if (disc.nearestLabel) {
        // The two grids are addressed with their own strides, which need not be equal.
        ClaimNearest(disc, w, label, corner, stride, &distances->cell(col + w.i0, row + w.j0),
                     distances->rowStride());
      } else {
        FillFixed(disc, w, corner, stride);
      }
    }
  }
}

template <class T>
std::vector<T> ReadWindow(TypedGrid<T>& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2) {
  if constexpr (std::is_same_v<T, float>)
    return ExtractR4Window(g, c1, c2, r1, r2);
  else if constexpr (std::is_same_v<T, int32_t>)
    return ExtractI4Window(g, c1, c2, r1, r2);
  else
    return ExtractI8Window(g, c1, c2, r1, r2);
}
template <class T>
void WriteWindow(TypedGrid<T>& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 const std::vector<T>& block) {
  if constexpr (std::is_same_v<T, float>)
    setWindowR4(g, c1, c2, r1, r2, block);
  else if constexpr (std::is_same_v<T, int32_t>)
    setWindowI4(g, c1, c2, r1, r2, block);
  else
    setWindowI8(g, c1, c2, r1, r2, block);
}

// Scan through the accessors: each source's window is read as a block,
// changed and written back (with the block of the distance grid).
template <class T>
bool ScanByWindows(TypedGrid<T>& grid, const Disc<T>& disc, R4Grid_type* distances,
                   const char* source) {
  // Cell access is switched on only for a grid on disk; a grid in memory can also come this way
  // when its distance grid is not held in memory.
  if (grid.onDisk) {
    grid.SetCellAccess();
    if (grid.status != 0) {
      Report(source, "SetCellAccess failed");
      return false;
    }
  }
  cell_walk::AccessorCells<T> cells(grid);
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      const T label = cells.Get(cells.At(col, row));
      if (!(label > T{0})) continue;
      const Window w = WindowAbout(grid, col, row, disc.half);
      const int32_t c1 = col + w.i0, c2 = col + w.i1, r1 = row + w.j0, r2 = row + w.j1;
      std::vector<T> block = ReadWindow(grid, c1, c2, r1, r2);
      if (disc.nearestLabel) {
        std::vector<float> reach = ExtractR4Window(*distances, c1, c2, r1, r2);
        // Both blocks hold just the clipped window, so the stride is the window's width and not
        // the grid's.
        ClaimNearest(disc, w, label, block.data(), w.cols(), reach.data(), w.cols());
        setWindowR4(*distances, c1, c2, r1, r2, reach);
      } else {
        FillFixed(disc, w, block.data(), w.cols());
      }
      // Written back before the scan moves on, because the windows of later sources can overlap
      // this one and must see its fills.
      WriteWindow(grid, c1, c2, r1, r2, block);
    }
  }
  return true;
}

// cells holding -value := value.
template <class T>
void RestoreValue(TypedGrid<T>& grid, T value, const char* source) {
  // Matches by value alone, so a cell that held -value before the scan is changed as well.
  const T marker = static_cast<T>(-value);
  ChangeRowsInPlace(grid,
                    {.source = source, .switchText = "SetRowAccess failed", .bufferName = "iarray"},
                    [marker, value](std::span<T> row) {
                      for (T& cell : row) {
                        if (cell == marker) cell = value;
                      }
                    });
}

template <class T>
T LargestCell(TypedGrid<T>& grid) {
  if constexpr (std::is_same_v<T, int32_t>)
    return maxI4(grid);
  else if constexpr (std::is_same_v<T, int64_t>)
    return maxI8(grid);
  else
    return MaxR4(grid);
}

// The three members' common road. Returns after the scan; the sign step and
// the final pass are the members' own.
template <class T>
bool BufferScan(TypedGrid<T>& grid, double distance, const BufferCall<T>& call) {
  // The negated test also refuses a NaN maximum.
  if (!(LargestCell(grid) > T{0})) {
    Report(call.source, "Grid has no values greater than zero");
    return false;
  }
  Disc<T> disc;
  if (!MakeDisc(disc, grid, distance, call)) {
    // MakeDisc sees the grid as const, so its failure is recorded in the status here.
    grid.status = -1;
    return false;
  }
  // Stays empty in fixed-value mode, where the scans receive its address but never use it.
  R4Grid_type distances;
  if (call.nearestLabel) {
    CreateGrid(distances, {.gridTemplate = &grid, .initialValue = kNoDistance});
    if (distances.status != 0) {
      Report(call.source, "CreateGrid failed for distance grid");
      grid.status = -1;
      return false;
    }
  }
  bool scanned = true;
  // The flat scan indexes both arrays directly, so in nearest-label mode one grid out of memory
  // sends both through the window scan.
  if (cell_walk::HeldInMemory(grid) && (!call.nearestLabel || cell_walk::HeldInMemory(distances))) {
    ScanInMemory(grid, disc, &distances);
  } else {
    scanned = ScanByWindows(grid, disc, &distances, call.source);
  }
  if (call.nearestLabel) DestroyGrid(distances);
  return scanned;
}

}  // namespace

void buffer(I4Grid_type& grid, double distance, std::optional<int32_t> value) {
  constexpr const char* kSource = "buffer in Grid_Module";
  const int32_t v = value.value_or(0);
  // An absent value and 0 both select nearest-label mode. A value of 4 scans with marker -4, and
  // so does a value of -4.
  const BufferCall<int32_t> call{kSource, std::max(grid.dx, grid.dy), v > 0 ? -v : v, v == 0};
  if (!BufferScan(grid, distance, call)) return;
  SetPositiveI4(grid);
  // The sign step has already turned -v into v, except where -v is the grid's nodata value; those
  // cells take v here.
  if (v > 0) RestoreValue(grid, v, kSource);
}

void buffer(I8Grid_type& grid, double distance, int64_t value) {
  constexpr const char* kSource = "buffer in Grid_Module";
  // A value of 0 stays in fixed-value mode here, writing 0 over 0, so the cells keep their values.
  const BufferCall<int64_t> call{kSource, grid.cellsize, value > 0 ? -value : value, false};
  if (!BufferScan(grid, distance, call)) return;
  if (value > 0) RestoreValue(grid, value, kSource);
}

void bufferR4(R4Grid_type& grid, double distance, float value) {
  constexpr const char* kSource = "bufferR4 in Grid_Module";
  const BufferCall<float> call{kSource, grid.cellsize, value > 0.0f ? -value : value, false};
  if (!BufferScan(grid, distance, call)) return;
  // A negative value needs no restoring, since it served as its own marker and stays negative in
  // the result.
  if (value > 0.0f) RestoreValue(grid, value, kSource);
}

}  // namespace stormreach
