// Repair and connection of the centre lines (see center_lines.h).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "dem/editing/cell_blocks.h"
#include "dem/editing/center_lines.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/window_access.h"

namespace stormreach {

namespace {

constexpr auto kColStep = ColSteps(kD8Codes);
constexpr auto kRowStep = RowSteps(kD8Codes);
constexpr size_t kCentre = static_cast<size_t>(kWindowCentre - 1);

// Window positions count from 1, array indices from 0.
constexpr size_t At(Compass point) { return static_cast<size_t>(WindowPosition(point) - 1); }

// Column and row sums of a 3x3 block (positions row by row from the north-west).
template <class V>
struct BlockSums {
  // The sums count cells only when the block holds 0 and 1. A west-east line through the centre
  // gives colL = colM = colR = 1 and rowM = 3, with rowT and rowB 0.
  V colL, colM, colR, rowT, rowM, rowB;
  explicit BlockSums(const std::array<V, 9>& b)
      : colL(b[0] + b[3] + b[6]), colM(b[1] + b[4] + b[7]), colR(b[2] + b[5] + b[8]),
        rowT(b[0] + b[1] + b[2]), rowM(b[3] + b[4] + b[5]), rowB(b[6] + b[7] + b[8]) {}
  bool leftAndRight() const { return colL >= 1 && colR >= 1; }
  bool aboveAndBelow() const { return rowT >= 1 && rowB >= 1; }
  bool allSides() const { return leftAndRight() && aboveAndBelow(); }
  V largest() const { return std::max({colL, colM, colR, rowT, rowM, rowB}); }
};

inline void SetLine(I4Grid_type& line, int32_t col, int32_t row) { SetI4Cell(line, col, row, 1); }

// A narrow channel's edge cell that lies on its middle, judged from the
// pattern of edge cells (distance 0) around it.
bool OnNarrowChannel(const std::array<float, 9>& dist) {
  // The caller passes only blocks whose centre is itself an edge cell, so e[kCentre] is 1 and the
  // largest distance in the block is at least 0.
  std::array<int32_t, 9> e{};
  int32_t n = 0;
  for (size_t i = 0; i < 9; ++i) {
    e[i] = dist[i] == 0.0f ? 1 : 0;
    n += e[i];
  }
  if (n < 3) return false;
  // The centre is the north-east corner of a 2x2 square of edge cells. Accepting only this corner
  // keeps a channel two cells wide from being marked across its full width by this test.
  if (e[At(Compass::West)] + e[kCentre] + e[At(Compass::SouthWest)] + e[At(Compass::South)] == 4) {
    const float east = std::max({dist[At(Compass::NorthEast)], dist[At(Compass::East)],
                                 dist[At(Compass::SouthEast)]});
    const float north = std::max({dist[At(Compass::NorthWest)], dist[At(Compass::North)],
                                  dist[At(Compass::NorthEast)]});
    return east <= 0.0f && north <= 0.0f;
  }
  // Only blocks of edge cells and cells off the water (or out of reach).
  if (*std::max_element(dist.begin(), dist.end()) != 0.0f) return false;
  // From here the edge cells must cross the block, not just touch the centre. West, centre and
  // east pass with one cell in each outer column; north-west, north and centre fail, since the
  // right column and the bottom row are empty.
  const BlockSums<int32_t> s(e);
  switch (n) {
    case 3:
      return (s.colL == 1 && s.colR == 1) || (s.rowT == 1 && s.rowB == 1);
    case 4:
      return s.largest() < 3 && (s.leftAndRight() || s.aboveAndBelow());
    case 5:
      // Without a full middle column or row, five cells must reach all four sides. With one, the
      // other two cells necessarily lie beside it, so the block passes.
      if (s.colM != 3 && s.rowM != 3) return s.allSides();
      return (s.colM == 3 && (s.colL >= 1 || s.colR >= 1)) ||
             (s.rowM == 3 && (s.rowT >= 1 || s.rowB >= 1));
    case 6:
      return s.allSides() && ((s.colL == 2 && s.colM == 2 && s.colR == 2) ||
                              (s.rowT == 2 && s.rowM == 2 && s.rowB == 2));
    default:
      return false;
  }
}

// Clears the trace marks and gives channels of edge cells their line.
void NarrowChannels(WaterMaskWork& work) {
  I4Grid_type& line = work.centerLine;
  R4Grid_type& dist = work.distToEdge;
  for (int32_t row = 2; row <= dist.nrows - 1; ++row) {
    for (int32_t col = 2; col <= dist.ncols - 1; ++col) {
      // Done before the distance test so that marks on cells that are not edge cells go too;
      // BridgesGap adds up line values, and a negative mark would falsify its sums.
      if (ExtractI4ValueColRow(line, col, row) < 0) SetI4Cell(line, col, row, 0);
      if (ExtractR4ValueColRow(dist, col, row) != 0.0f) continue;
      if (OnNarrowChannel(Block3x3(dist, col, row))) SetLine(line, col, row);
    }
  }
}

// A cell between two pieces of line, left and right or above and below.
bool BridgesGap(const std::array<int32_t, 9>& b) {
  int32_t sum = 0;
  for (int32_t v : b) sum += v;
  if (sum < 2) return false;
  const BlockSums<int32_t> s(b);
  const int32_t rowsTouched = (s.rowT >= 1) + (s.rowM >= 1) + (s.rowB >= 1);
  const int32_t colsTouched = (s.colL >= 1) + (s.colM >= 1) + (s.colR >= 1);
  // The empty middle column includes the centre, so the cell really separates the two sides. West
  // and east pass through rowM == 2, north-west and south-east through two touched rows.
  // North-west and north-east alone fail: the cell to the north is the one that closes that gap.
  return (s.colM == 0 && s.leftAndRight() && (s.rowM == 2 || rowsTouched >= 2)) ||
         (s.rowM == 0 && s.aboveAndBelow() && (s.colM == 2 || colsTouched >= 2));
}

void BridgeGaps(WaterMaskWork& work) {
  I4Grid_type& line = work.centerLine;
  for (int32_t row = 2; row <= line.nrows - 1; ++row) {
    for (int32_t col = 2; col <= line.ncols - 1; ++col) {
      // Negative distances lie off the water, where no line may be drawn. Cells set here count at
      // once as line for the cells scanned after them.
      if (ExtractR4ValueColRow(work.distToEdge, col, row) < 0.0f) continue;
      if (ExtractI4ValueColRow(line, col, row) == 1) continue;
      if (BridgesGap(Block3x3(line, col, row))) SetLine(line, col, row);
    }
  }
}

// Labels every piece of line (value 1) with its own number from 2 up.
template <class Painter>
void LabelPieces(I4Grid_type& line, Painter paint) {
  // Labels start at 2 because 1 means "not yet labelled". Painting a whole piece on meeting its
  // first cell takes its other cells out of the search, so each piece gets one number.
  int32_t label = 1;
  for (int32_t row = 1; row <= line.nrows; ++row) {
    for (int32_t col = 1; col <= line.ncols; ++col) {
      if (ExtractI4ValueColRow(line, col, row) == 1) paint(col, row, ++label);
    }
  }
}

// Joins pieces that one cell separates: a cell off the line whose block holds
// two different labels.
void FirstConnectionPass(WaterMaskWork& work) {
  WriteMessage("Connecting disconnected patches, first pass");
  I4Grid_type& line = work.centerLine;
  LabelPieces(line, [&line](int32_t col, int32_t row, int32_t label) {
    LabelPatch(line, col, row, label);
  });
  for (int32_t row = 1; row <= line.nrows; ++row) {
    for (int32_t col = 1; col <= line.ncols; ++col) {
      if (ExtractI4ValueColRow(line, col, row) > 0) continue;
      const auto block = Block3x3(line, col, row);
      const int32_t mx = *std::max_element(block.begin(), block.end());
      if (mx < 2) continue;
      int32_t mn = INT32_MAX;
      // Only labels count, so joining cells written as 1 earlier in this scan are ignored.
      // Neighbours 2 and 5 give mn = 2 and mx = 5 and join; neighbours 5 and 5 do not.
      for (int32_t v : block) {
        if (v >= 2) mn = std::min(mn, v);
      }
      if (mn != mx) SetLine(line, col, row);
    }
  }
  // Back to 1 everywhere, because the next labelling looks for 1 and must see the pieces joined
  // above as single ones.
  for (int32_t row = 1; row <= line.nrows; ++row) {
    for (int32_t col = 1; col <= line.ncols; ++col) {
      if (ExtractI4ValueColRow(line, col, row) > 0) SetLine(line, col, row);
    }
  }
}

// Removes pieces of fewer than minPatchCells cells; the rest keep their labels.
void RemoveSmallPieces(WaterMaskWork& work) {
  I4Grid_type& line = work.centerLine;
  std::vector<int32_t> cols, rows;
  cols.reserve(1000);
  rows.reserve(1000);
  const int32_t minCells = work.minPatchCells;
  LabelPieces(line, [&](int32_t col, int32_t row, int32_t label) {
    int32_t count = 0;
    LabelPatchListed(line, col, row, label, minCells, count, cols, rows);
    // A count below the minimum means the list is complete, so every cell of the piece can be
    // erased. With a minimum of 5, a piece of 4 cells goes and one of 5 stays.
    if (count >= minCells) return;
    for (int32_t i = 0; i < count; ++i) {
      SetI4Cell(line, cols[static_cast<size_t>(i)], rows[static_cast<size_t>(i)], 0);
    }
  });
}

// Joins the kept pieces where the zones near the middle of the water body
// that border different pieces meet.
void SecondConnectionPass(WaterMaskWork& work) {
  WriteMessage("Connecting disconnected patches, 2nd pass");
  RemoveSmallPieces(work);
  I4Grid_type& line = work.centerLine;
  R4Grid_type& dist = work.distToEdge;
  // Collects the labels apart from the line, so that a zone written for one cell cannot spread to
  // the next during the scan.
  I4Grid_type connector;
  CreateGrid(connector, {.gridTemplate = &line});
  for (int32_t row = 1; row <= line.nrows; ++row) {
    for (int32_t col = 1; col <= line.ncols; ++col) {
      if (ExtractI4ValueColRow(line, col, row) != 0) continue;
      const auto block = Block3x3(line, col, row);
      const int32_t mx = *std::max_element(block.begin(), block.end());
      if (mx < 1) continue;
      const float d = ExtractR4ValueColRow(dist, col, row);
      const auto around = Block3x3(dist, col, row);
      const float farthest = *std::max_element(around.begin(), around.end());
      // Keeps cells beside a piece that are off the edge and close to the local maximum of
      // distance: if the farthest neighbour is at 6, a cell at 4.5 qualifies and one at 4 does
      // not.
      if (d > 1.0f && d > farthest - 2.0f) SetI4Cell(connector, col, row, mx);
    }
  }
  for (int32_t row = 1; row <= line.nrows; ++row) {
    for (int32_t col = 1; col <= line.ncols; ++col) {
      const int32_t v = ExtractI4ValueColRow(connector, col, row);
      if (v < 1) continue;
      auto block = Block3x3(connector, col, row);
      block[kCentre] = 0;
      int32_t mx = std::max(0, v);
      int32_t mn = v;
      for (int32_t n : block) {
        mx = std::max(mx, n);
        if (n > 0) mn = std::min(mn, n);
      }
      // A zone cell labelled 2 next to one labelled 5 becomes line, and so does its counterpart,
      // since the connector grid is not changed here. The joining cells hold 1 while the kept
      // pieces hold their labels, so afterwards any positive value is line.
      if (mx != mn) SetLine(line, col, row);
    }
  }
}

// The explicit-stack painter behind LabelPatch and LabelPatchListed; `visit`
// sees every cell as it is labelled.
template <class Visit>
void PaintPatch(I4Grid_type& line, int32_t col, int32_t row, int32_t label, Visit visit) {
  std::vector<std::pair<int32_t, int32_t>> stack;
  stack.reserve(1000);
  SetI4Cell(line, col, row, label);
  visit(col, row);
  stack.emplace_back(col, row);
  while (!stack.empty()) {
    const auto [c, r] = stack.back();
    stack.pop_back();
    for (size_t k = 0; k < 8; ++k) {
      const int32_t nc = c + kColStep[k], nr = r + kRowStep[k];
      if (!IsInGrid(line, nc, nr) || ExtractI4ValueColRow(line, nc, nr) != 1) continue;
      SetI4Cell(line, nc, nr, label);
      visit(nc, nr);
      stack.emplace_back(nc, nr);
    }
  }
}

}  // namespace

void LabelPatch(I4Grid_type& centerLine, int32_t col, int32_t row, int32_t label) {
  PaintPatch(centerLine, col, row, label, [](int32_t, int32_t) {});
}

void LabelPatchListed(I4Grid_type& centerLine, int32_t col, int32_t row, int32_t label,
                      int32_t minPatchCells, int32_t& count, std::vector<int32_t>& cols,
                      std::vector<int32_t>& rows) {
  PaintPatch(centerLine, col, row, label, [&](int32_t c, int32_t r) {
    // Listing stops one past the minimum, while painting goes on through the whole patch. With a
    // minimum of 5, a patch of 40 cells returns a count of 6, enough to show that it stays.
    if (count > minPatchCells) return;
    ++count;
    // The vectors grow together and are never shrunk, so a caller may reuse them from patch to
    // patch; only the first count entries belong to the current one. The caller sets count to 0
    // beforehand.
    if (static_cast<size_t>(count) > cols.size()) {
      cols.resize(cols.size() + 1000);
      rows.resize(rows.size() + 1000);
    }
    cols[static_cast<size_t>(count - 1)] = c;
    rows[static_cast<size_t>(count - 1)] = r;
  });
}

// The order matters: trace marks are cleared before gaps are judged, and single-cell gaps are
// closed before small pieces are dropped, so that fragments which together reach the minimum size
// survive.
void RepairCenterLines(WaterMaskWork& work) {
  NarrowChannels(work);
  BridgeGaps(work);
  FirstConnectionPass(work);
  SecondConnectionPass(work);
}

}  // namespace stormreach
