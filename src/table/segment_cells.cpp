// Grid cells of line segments: the per-vertex cells kept in a segment, and
// the chain of cells a segment's parts cross, clipped to the grid and listed
// along the line with each shared cell once.
#include <algorithm>

#include "foundation/messages.h"
#include "table/line_walk.h"
#include "table/vectors.h"

namespace stormreach {

// Gives a segment zeroed col and row arrays for n vertices. It never replaces arrays that already
// hold cells: either one being filled is reported and the segment stays untouched. A negative n
// counts as 0 and leaves both arrays empty, still with status 0. The status is -1 from the start,
// so each early return leaves the call marked as failed.
void initializeSegment(LineVectorType& lines, int32_t r, int32_t n) {
  static const std::string kSource = "initializeSegment in DataTableModule";
  lines.status = -1;
  if (!lines.HasSegment(r)) {
    Report({.code = 1000, .calledFrom = kSource, .custom1 = "Segment number outside range"});
    return;
  }
  SegmentType& s = lines.Segment(r);
  const std::string name = "segment(" + std::to_string(r) + ")%";
  if (!s.col.empty()) {
    Report({.code = 200, .calledFrom = kSource, .objectName = name + "col"});
    return;
  }
  if (!s.row.empty()) {
    Report({.code = 200, .calledFrom = kSource, .objectName = name + "row"});
    return;
  }
  s.col.assign(static_cast<size_t>(std::max(n, 0)), 0);
  s.row.assign(static_cast<size_t>(std::max(n, 0)), 0);
  lines.status = 0;
}

// Stores one cell for vertex v, counted from 1. Without a prior initializeSegment the arrays are
// sized here from the vertex coordinates, so a segment that has neither is refused.
void LineVectorType::setColRow(int64_t r, int32_t v, int32_t col, int32_t row) {
  static const std::string kSource = "setColRow in DataTableModule";
  status = -1;
  const auto refuse = [](const char* text) { Report({.code = 1000, .calledFrom = kSource, .custom1 = text}); };
  if (!ValidRecord(r)) return refuse("iseg out of range");
  if (!HasSegment(r)) return refuse("segment has not been allocated");
  SegmentType& s = Segment(r);
  if (s.col.empty()) {
    if (s.x.empty()) return refuse("col and row arrays have not been allocated");
    s.col.assign(s.x.size(), 0);
    s.row.assign(s.x.size(), 0);
  }
  // Both lengths are tested because the two arrays are separate vectors and may differ in size.
  if (v < 1 || v > static_cast<int32_t>(s.col.size()) || v > static_cast<int32_t>(s.row.size())) {
    return refuse("array index out of range");
  }
  s.col[static_cast<size_t>(v - 1)] = col;
  s.row[static_cast<size_t>(v - 1)] = row;
  status = 0;
}

void LineVectorType::ColsRows(int64_t r, std::vector<int32_t>& cols, std::vector<int32_t>& rows) const {
  cols.clear();
  rows.clear();
  if (!HasSegment(r)) return;
  cols = Segment(r).col;
  rows = Segment(r).row;
}

// The first pair is the cell of the last vertex and the second pair that of the first: with cols
// 4, 5, 6 the result is col1 = 6 and col2 = 4. All four stay -1 when the segment has no cells or
// fewer rows than cols.
void LineVectorType::EndCells(int64_t r, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2) const {
  col1 = row1 = col2 = row2 = -1;
  if (!HasSegment(r)) return;
  const SegmentType& s = Segment(r);
  if (s.col.empty() || s.row.size() < s.col.size()) return;
  col1 = s.col.back();
  row1 = s.row[s.col.size() - 1];
  col2 = s.col.front();
  row2 = s.row.front();
}

// Walks each part vertex by vertex, joining the cells of successive steps end to end. No value
// means the segment or its vertices are absent; a line with no stored steps gives two empty lists
// instead.
std::optional<std::pair<std::vector<int32_t>, std::vector<int32_t>>> LineVectorType::GetSegmentCells(
    int64_t r, const Grid_header& grid, bool offset) const {
  if (!HasSegment(r) || Segment(r).x.empty()) return std::nullopt;
  const SegmentType& seg = Segment(r);
  std::vector<double> xs, ys;
  seg.Vertices(xs, ys, offset);
  const size_t n = std::min(xs.size(), ys.size());
  std::vector<LineCell> cells, step;
  cells.reserve(1000);
  const size_t parts = seg.parts.size();
  for (size_t p = 0; p < parts; ++p) {
    const int64_t f = seg.parts[p];
    // Part starts count from 1, so parts 1 and 4 of a six-vertex line cover vertices 1 to 3 and 4
    // to 6.
    const int64_t l = p + 1 < parts ? static_cast<int64_t>(seg.parts[p + 1]) - 1 : static_cast<int64_t>(n);
    size_t partFirstStored = cells.empty() ? 0 : cells.size() - 1;
    // Here i is the end vertex of a step, also from 1. Starting at f + 1 keeps a step from joining
    // two parts, and the lower bound of 2 keeps i - 2 from going negative.
    for (int64_t i = std::max<int64_t>(f + 1, 2); i <= std::min<int64_t>(l, static_cast<int64_t>(n)); ++i) {
      const size_t a = static_cast<size_t>(i - 2), b = static_cast<size_t>(i - 1);
      if (!StepCells(grid, xs[a], ys[a], xs[b], ys[b], step, false)) continue;
      // If step one is stored as columns 5, 4, 3 and step two runs 5, 6, the last cell 3 matches
      // neither end; reversing gives 3, 4, 5, which step two can continue.
      if (i == f + 2 && !cells.empty() && !(cells.back() == step.front()) && !(cells.back() == step.back())) {
        // The part's first step was stored in walking order; turn it so it
        // ends where the second step begins.
        std::reverse(cells.begin() + static_cast<std::ptrdiff_t>(partFirstStored), cells.end());
      }
      if (i >= f + 2 && !cells.empty() && cells.back() == step.back()) std::reverse(step.begin(), step.end());
      // The step's first cell takes the place of the last stored cell.
      if (cells.empty()) {
        cells = step;
      } else {
        cells.pop_back();
        cells.insert(cells.end(), step.begin(), step.end());
      }
      // Marks where the first step begins, so that the reversal above leaves earlier parts' cells
      // alone.
      if (i == f + 1) partFirstStored = cells.size() - step.size();
    }
  }
  std::pair<std::vector<int32_t>, std::vector<int32_t>> result;
  result.first.reserve(cells.size());
  result.second.reserve(cells.size());
  for (const LineCell& c : cells) {
    result.first.push_back(c.col);
    result.second.push_back(c.row);
  }
  return result;
}

}  // namespace stormreach
