/*
 * Fills small enclosed low patches of a real grid and turns the remaining ones into nodata.
 * FillHoles settles the defaults and converts the area limit to a number of cells, then
 * FillHoleCells scans the grid row by row. From an unmarked starting cell GetHoleSize marks and
 * measures the hole in a bit mask shared by all steps, and fillHoleCell follows those marks,
 * writing the fill value and clearing them. Marks still set after the scan are what the last pass
 * turns into nodata, so that pass must follow all filling.
 */
#include "grid/ops/hole_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "grid/ops/cell_walk.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

using cell_walk::WalkCell;
using cell_walk::WalkEnd;

// A border value must lie below this to serve as a fill, so a hole whose lowest border is 1e30 or
// more counts as having no border.
constexpr float kNoBorder = 1.0e30f;

// One bit per cell: set while the cell belongs to a walked hole that has not
// been filled.
class WalkedCells {
 public:
  // The cell count is rounded up to whole 64-bit words: 65 cells take two. Negative dimensions
  // count as zero and give an empty mask.
  WalkedCells(int32_t ncols, int32_t nrows)
      : ncols_(std::max(ncols, 0)),
        bits_((static_cast<size_t>(ncols_) * static_cast<size_t>(std::max(nrows, 0)) + 63) / 64) {}
  // None of the three accessors checks bounds, so the cell must be known to lie inside the grid.
  bool Test(const WalkCell& c) const { return (bits_[Word(c)] >> Bit(c)) & 1u; }
  void Set(const WalkCell& c) { bits_[Word(c)] |= uint64_t{1} << Bit(c); }
  void Clear(const WalkCell& c) { bits_[Word(c)] &= ~(uint64_t{1} << Bit(c)); }

 private:
  // Cells are numbered row by row from 0. With 100 columns, column 5 of row 2 is element 104,
  // which is bit 40 of word 1.
  size_t Element(const WalkCell& c) const {
    return static_cast<size_t>(c.row - 1) * static_cast<size_t>(ncols_) +
           static_cast<size_t>(c.col - 1);
  }
  size_t Word(const WalkCell& c) const { return Element(c) >> 6; }
  unsigned Bit(const WalkCell& c) const { return static_cast<unsigned>(Element(c) & 63u); }
  // Must stay declared before bits_, whose initializer reads it: members are initialized in the
  // order of declaration.
  int32_t ncols_;
  std::vector<uint64_t> bits_;
};

// A NaN fails each comparison here, so a NaN cell starts no hole, joins none and is no border.
struct HoleRules {
  float nodata;
  float minimum;
  bool minimumIsData;
  float marker;         // nodata - 1 in 4-byte arithmetic
  bool markerDistinct;  // false from |nodata| = 2^24 on
  bool IsData(float v) const { return minimumIsData ? v >= minimum : v > minimum; }
  // Stricter than Joins: with nodata -9999 and minimum 0, a cell of -9999.5 cannot start a hole
  // but is taken into one that reaches it.
  bool Starts(float v) const { return v >= nodata && !IsData(v); }
  // Joins a neighbouring hole: above nodata - 1 (exactly, also where the
  // 4-byte marker rounds onto nodata) and not data.
  bool Joins(float v) const { return (markerDistinct ? v > marker : v >= nodata) && !IsData(v); }
};

struct HoleMeasure {
  int32_t count = 0;
  float lowestBorder = kNoBorder;
  bool touchesEdge = false;
};

// Walks the hole from `start` front by front, marking its cells.
template <class Cells>
HoleMeasure GetHoleSize(cell_walk::WalkSpace& space, Cells& cells, WalkedCells& walked,
                        const HoleRules& rules, const WalkCell& start, const char* walkSource) {
  HoleMeasure m;
  const WalkEnd end = cell_walk::WalkFronts(
      space, start,
      [&](const WalkCell& seed) {
        walked.Set(seed);
        m.count = 1;
      },
      [&](const WalkCell& c, std::vector<WalkCell>& next) {
        for (int k = 0; k < cell_walk::kEight; ++k) {
          const WalkCell n = cells.Neighbour(c, k);
          if (!cells.Inside(n)) {
            // The walk goes on after meeting the edge, so that the rest of the hole is marked too
            // and does not start a second measurement.
            m.touchesEdge = true;
            continue;
          }
          if (walked.Test(n)) continue;
          const float v = cells.Get(n);
          if (rules.IsData(v)) {
            m.lowestBorder = std::min(m.lowestBorder, v);
          } else if (rules.Joins(v)) {
            next.push_back(n);
            // Marked when found, not when visited, so a cell reached from several neighbours is
            // queued and counted once.
            walked.Set(n);
            ++m.count;
          }
        }
      });
  if (end == WalkEnd::kFirstFront) row_pass::ReportBufferFailure(walkSource, "edge1 initial call");
  if (end == WalkEnd::kNextFront) row_pass::ReportBufferFailure(walkSource, "holdEdge");
  return m;
}

// Gives the walked hole about `start` the value (depth first, as the walk of
// the marked cells would recurse).
template <class Cells>
bool fillHoleCell(cell_walk::WalkSpace& space, Cells& cells, WalkedCells& walked,
                  const WalkCell& start, float value) {
  return cell_walk::WalkDepthFirst(
      space, start, cell_walk::kAllEight, cell_walk::kEight,
      [&](const WalkCell& c) {
        cells.Set(c, value);
        // Clearing the mark keeps this walk from coming back to the cell and the last pass from
        // writing nodata over the fill.
        walked.Clear(c);
      },
      [&](const WalkCell& from, int k, WalkCell& to) {
        to = cells.Neighbour(from, k);
        // Follows the marks, not the cell values. Inside must be tested first, because Test would
        // index outside the mask.
        return cells.Inside(to) && walked.Test(to);
      });
}

std::string Fixed5(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%12.5f", static_cast<double>(value));
  std::string s(text);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

}  // namespace

int32_t FillHoleCells(R4Grid_type& grid, const HoleFillRules& options) {
  WriteMessage("  nodata          = " + Fixed5(options.nodata));
  WriteMessage(options.minimumLabel + Fixed5(options.minimum));
  WriteMessage("  max_size (sq m) = " + std::to_string(std::llround(options.limitArea)));
  const float marker = options.nodata - 1.0f;
  // The marker is compared with nodata because the subtraction can be lost to rounding: -16777216
  // minus 1 gives -16777216 again in 4-byte reals.
  const HoleRules rules{options.nodata, options.minimum, options.minimumIsData, marker,
                        marker != options.nodata};
  // The optional lets the mask be built inside the try block and still outlive it.
  std::optional<WalkedCells> made;
  try {
    made.emplace(grid.ncols, grid.nrows);
  } catch (const std::bad_alloc&) {
    row_pass::ReportBufferFailure(options.source, "walked cells");
    return -1;
  }
  WalkedCells& walked = *made;
  int32_t filled = 0;
  cell_walk::WithCells(grid, [&](auto& cells) {
    cell_walk::WalkSpace space;
    for (int32_t row = 1; row <= grid.nrows; ++row) {
      for (int32_t col = 1; col <= grid.ncols; ++col) {
        const WalkCell c = cells.At(col, row);
        // Cells of a hole left unfilled keep their marks, so a hole is measured once however many
        // of its cells could start it.
        if (walked.Test(c) || !rules.Starts(cells.Get(c))) continue;
        const HoleMeasure hole = GetHoleSize(space, cells, walked, rules, c, options.walkSource);
        if (hole.touchesEdge || hole.count >= options.cellLimit ||
            !(hole.lowestBorder < kNoBorder))
          continue;
        ++filled;
        if (!fillHoleCell(space, cells, walked, c, hole.lowestBorder)) {
          row_pass::ReportBufferFailure(options.source, "fill stack");
        }
      }
    }
    if (filled < 1)
      WriteMessage("No data holes encountered");
    else
      WriteMessage("Number of holes filled: ", {.i4Value = filled});
    // Unfilled holes, and cells that held the marker already, end as nodata.
    for (int32_t row = 1; row <= grid.nrows; ++row) {
      for (int32_t col = 1; col <= grid.ncols; ++col) {
        const WalkCell c = cells.At(col, row);
        if (walked.Test(c) || (rules.markerDistinct && cells.Get(c) == marker))
          cells.Set(c, options.nodata);
      }
    }
  });
  return filled;
}

void FillHoles(R4Grid_type& grid, const FillHolesOptions& options) {
  grid.status = -1;
  WriteMessage("Filling data holes in the grid");
  const float maxSize =
      options.max_size && *options.max_size > 0.0f ? *options.max_size : 1000000.0f;
  const float nodata = options.nodata.value_or(-9999.0f);
  const float minVal = options.min_val.value_or(0.0f);
  const float side = static_cast<float>(std::max(grid.dx, grid.dy));
  // With the default 1000000 and cells of 30 by 30, 1111.1 rounds to 1111, so holes of up to 1110
  // cells can be filled and the logged area is 999900.
  const int32_t limit = cell_walk::RoundToWhole(maxSize / (side * side));

  if (grid.onDisk) grid.SetCellAccess();
  const HoleFillRules rules{.nodata = nodata,
                            .minimum = minVal,
                            .cellLimit = limit,
                            .limitArea = static_cast<double>(limit) * side * side};
  if (FillHoleCells(grid, rules) < 0) {
    grid.status = -1;
    return;
  }
  grid.status = 0;
}

}  // namespace stormreach
