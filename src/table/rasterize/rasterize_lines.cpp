// Line rasterizing: the burn order, the per-line walk over the parts of each
// line, and the two cell writers (values, direction codes).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/array_order.h"
#include "foundation/messages.h"
#include "foundation/sorting.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/window_access.h"
#include "grid/ops/buffers.h"
#include "table/line_walk.h"
#include "table/rasterize/rasterize.h"

namespace stormreach {

namespace {

const char* const kLineSource = "Rasterize (line) in DataTableModule";
const char* const kSource = "Rasterize in DataTableModule";

// The lines' stored geometry, when no template is given.
Grid_header LinesGeometry(const LineVectorType& lines) {
  Grid_header h;
  h.SetGridHeader(lines.ncols, lines.nrows, lines.xmin, lines.ymin, {.cellsize = lines.cellsize});
  return h;
}

// The order in which records are burned (record numbers from 1).
std::vector<int32_t> BurnOrder(const LineVectorType& lines, int32_t lengthField, int32_t priorityField) {
  // The order decides who owns a contested cell, because RasterizeSegment writes only into cells
  // that still hold 0.
  const int32_t n = static_cast<int32_t>(lines.NumRecords());
  std::vector<int32_t> visit(static_cast<size_t>(n));
  if (lengthField > 0) {
    std::vector<float> lengths(static_cast<size_t>(n));
    for (int32_t r = 1; r <= n; ++r) lines.ReadR4Value(lengthField, r, lengths[static_cast<size_t>(r - 1)]);
    std::vector<int32_t> idx(static_cast<size_t>(n));
    IndexSortR4(lengths, idx);
    std::reverse_copy(idx.begin(), idx.end(), visit.begin());  // longest first
  } else {
    // With a priority field but no length field, records are visited from last to first, so the
    // later record wins within a priority group.
    for (int32_t r = 1; r <= n; ++r) visit[static_cast<size_t>(r - 1)] = priorityField > 0 ? n + 1 - r : r;
  }
  if (priorityField <= 0) return visit;
  std::vector<int32_t> priority(static_cast<size_t>(n));
  for (int32_t r = 1; r <= n; ++r) lines.ReadI4Value(priorityField, r, priority[static_cast<size_t>(r - 1)]);
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(n));
  // Only the sign of a priority counts; within a group the visiting order stands. Priorities 2, 0,
  // -1, 5 without a length field are visited as 4, 3, 2, 1 and give the order 4, 1, 2. Record 3
  // enters neither pass, so the result can be shorter than the number of records.
  for (int32_t r : visit)
    if (priority[static_cast<size_t>(r - 1)] > 0) order.push_back(r);
  for (int32_t r : visit)
    if (priority[static_cast<size_t>(r - 1)] == 0) order.push_back(r);
  return order;
}

// The code nearest a map direction (x east, y north), counter-clockwise from east.
int32_t NearestCode(double dx, double dy) {
  // Negative angles are raised by a full turn before rounding to eighths: dx = 1, dy = -1 becomes
  // seven eighths of a turn, code 8. An angle just below a full turn rounds to 8, which the
  // remainder brings back to 0 and so to code 1, east.
  double angle = std::atan2(dy, dx);
  if (angle < 0) angle += kTwoPi;
  return static_cast<int32_t>(std::lround(angle / kQuarterPi)) % 8 + 1;
}

// Widens the burned cells. With one burn value v the added cells hold -v, so
// a caller tells the lines from their margin; with IDs or record numbers the
// added cells take the value of the nearest line.
void Widen(I4Grid_type& igrid, double distance, int32_t burn) {
  // A burn of 0 means that values differ from line to line, so there is no single value whose sign
  // could mark the margin.
  if (burn == 0) return buffer(igrid, distance);
  // The buffer works in place, so the lines' own cells must be noted first. Cells that were 0
  // before and are set afterwards form the margin: with a burn value of 7 the lines keep 7 and the
  // margin gets -7.
  const std::vector<int32_t> before = ExtractI4Window(igrid, 1, igrid.ncols, 1, igrid.nrows);
  buffer(igrid, distance, burn);
  std::vector<int32_t> after = ExtractI4Window(igrid, 1, igrid.ncols, 1, igrid.nrows);
  for (size_t i = 0; i < after.size() && i < before.size(); ++i)
    if (before[i] == 0 && after[i] != 0) after[i] = -burn;
  setWindowI4(igrid, 1, igrid.ncols, 1, igrid.nrows, after);
}

}  // namespace

int32_t MoveDirectionCode(int32_t dcol, int32_t drow) {
  static constexpr int32_t kCodes[3][3] = {{4, 3, 2}, {5, 0, 1}, {6, 7, 8}};  // [drow + 1][dcol + 1]
  // The test must precede the lookup, as it keeps both indices within 0 to 2. A move of dcol = 1,
  // drow = -1 reads row 0, column 2 of the table: code 2, north-east.
  if (dcol < -1 || dcol > 1 || drow < -1 || drow > 1) return 0;
  return kCodes[drow + 1][dcol + 1];
}

void RasterizeSegment(I4Grid_type& igrid, double x1, double y1, double x2, double y2, int32_t value) {
  ClippedStep s;
  if (!ClipStep(GridClipBox(igrid), x1, y1, x2, y2, s)) return;
  WalkLineCells(WalkEndCell(igrid, s.x1, s.y1), WalkEndCell(igrid, s.x2, s.y2), [&](LineCell c) {
    if (IsInGrid(igrid, c.col, c.row) && ExtractI4ValueColRow(igrid, c.col, c.row) == 0)
      SetI4Cell(igrid, c.col, c.row, value);
  });
}

void RasterizeSegmentDirections(I4Grid_type& igrid, double x1, double y1, double x2, double y2) {
  // The buffer is kept between calls to save an allocation per step, and each thread has its own.
  thread_local std::vector<LineCell> cells;
  if (!StepCells(igrid, x1, y1, x2, y2, cells, true)) return;
  const auto write = [&igrid](LineCell c, int32_t code, bool onlyEmpty) {
    if (!IsInGrid(igrid, c.col, c.row)) return;
    if (onlyEmpty && ExtractI4ValueColRow(igrid, c.col, c.row) != 0) return;
    SetI4Cell(igrid, c.col, c.row, code);
  };
  // Within one cell there is no move to a neighbour, so the code comes from the map coordinates. A
  // step of zero length has no direction and writes nothing.
  if (cells.size() == 1) {
    if (x1 != x2 || y1 != y2) write(cells.front(), NearestCode(x2 - x1, y2 - y1), true);
    return;
  }
  // For cells (5,5), (6,5), (7,4) the codes are 1, then 2, and the end cell gets 2 provisionally.
  // The next step of the line starts in that end cell and, once it leaves it, overwrites the code
  // with its own move.
  int32_t code = 0;
  for (size_t i = 0; i + 1 < cells.size(); ++i) {
    code = MoveDirectionCode(cells[i + 1].col - cells[i].col, cells[i + 1].row - cells[i].row);
    write(cells[i], code, false);
  }
  write(cells.back(), code, true);
}

void Rasterize(LineVectorType& lines, I4Grid_type& igrid, const RasterizeOptions& o) {
  // Set first, so that every early return below leaves the failure status.
  lines.status = -1;
  int32_t lengthField = 0, priorityField = 0;
  if (o.lengthField) {
    lengthField = lines.FieldNumber(*o.lengthField);
    if (lengthField < 1) return Report(kLineSource, "Length field attribute not found");
  }
  if (o.priorityField) {
    priorityField = lines.FieldNumber(*o.priorityField);
    if (priorityField < 1) return Report(kLineSource, "Priority field attribute not found");
  }
  const bool directions = o.directionCodes.value_or(false);
  const bool onDisk = o.onDisk.value_or(false);
  // The length and priority fields are checked before this point, so a wrong name there leaves the
  // caller's grid untouched. A missing flag field is found only after the new grid has been
  // created.
  if (igrid.HeaderExists()) DestroyGrid(igrid);
  // This header must be a named variable, because CreateGrid receives its address when no template
  // is given.
  const Grid_header stored = o.gridTemplate ? Grid_header{} : LinesGeometry(lines);
  CreateGrid(igrid, {.gridTemplate = o.gridTemplate ? o.gridTemplate : &stored,
                     .nodata = o.gridTemplate ? std::optional<float>{} : std::optional<float>{-9999.0f},
                     .initialValue = 0.0f,
                     .onDisk = onDisk,
                     .cellAccess = onDisk ? std::optional<bool>{true} : std::nullopt});
  if (igrid.status != 0) {
    return Report({.code = 1000, .calledFrom = kSource, .custom1 = "CreateGrid failed for igrid"});
  }
  // A burn value of 0 could never be told from an empty cell: it counts as
  // none given.
  const bool hasID = lines.IDfield > 0;
  // Record numbers take precedence over a burn value, that over IDs, and 1 is the last resort.
  // After these lines burn is 0 exactly when each line has its own value, which the value choice
  // below and Widen both rely on.
  const bool byRecord = o.useRecordNumber.value_or(false);
  int32_t burn = o.burnValue.value_or(0);
  if (burn == 0 && !hasID) burn = 1;
  if (byRecord) burn = 0;
  int32_t flagField = 0;
  if (o.flagField) {
    flagField = lines.FieldNumber(*o.flagField);
    if (flagField < 1) {
      return Report({.code = 1000, .calledFrom = kSource,
                     .custom1 = "Cannot locate flag field " + TrimRight(*o.flagField)});
    }
  }
  const std::vector<int32_t> order = BurnOrder(lines, lengthField, priorityField);
  std::vector<double> x, y;
  for (const int32_t r : order) {
    if (flagField > 0) {
      int32_t flag = 0;
      lines.ReadI4Value(flagField, r, flag);
      // Without a flagValue the lines whose flag is 0 are selected.
      if (flag != o.flagValue.value_or(0)) continue;
    }
    const int32_t value = byRecord ? r : (burn != 0 ? burn : lines.GetID(r));
    lines.Vertices(r, x, y);
    if (x.empty() || !lines.HasSegment(r)) continue;
    // The y offset is applied only together with an x offset. Offsets and reversal change the
    // local vertex lists, which are refilled for each line.
    if (o.xOffset) {
      for (double& v : x) v += *o.xOffset;
      for (double& v : y) v += o.yOffset.value_or(0.0);
    }
    const std::vector<int32_t>& parts = lines.Segment(r).parts;
    const int32_t n = static_cast<int32_t>(std::min(x.size(), y.size()));
    for (size_t p = 0; p < parts.size(); ++p) {
      // Part starts count from 1, and a part ends just before the next one starts: starts 1 and 6
      // with 9 vertices give 1 to 5 and 6 to 9. No step joins two parts, and a part with fewer
      // than two vertices is skipped.
      const int32_t first = std::max(parts[p], 1);
      const int32_t last = std::min(p + 1 < parts.size() ? parts[p + 1] - 1 : n, n);
      if (last <= first) continue;
      const size_t a = static_cast<size_t>(first - 1), len = static_cast<size_t>(last - first + 1);
      if (o.reverse.value_or(false)) {
        ReverseArray8(std::span<double>(x).subspan(a, len), std::span<double>(y).subspan(a, len));
      }
      for (size_t j = a + 1; j < a + len; ++j) {
        if (directions) {
          RasterizeSegmentDirections(igrid, x[j - 1], y[j - 1], x[j], y[j]);
        } else {
          RasterizeSegment(igrid, x[j - 1], y[j - 1], x[j], y[j], value);
        }
      }
    }
  }
  // Widening has to wait until all lines are burned: margin cells are no longer 0, so they would
  // keep later lines from writing their own cells.
  if (o.bufferDistance) Widen(igrid, static_cast<double>(*o.bufferDistance), burn);
  lines.status = 0;
  igrid.status = 0;
}

}  // namespace stormreach
