// Edits the conditioning run makes with routines of its own: the lake
// flattening of one region, the scan that turns wide zero fills into nodata,
// and the cuts at the points of an excavation table.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dem/config/flow_run.h"
#include "foundation/input_file.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/row_access.h"
#include "table/value_text.h"

namespace stormreach {

// ------------------------------------------------------------ lake regions

void FloodEdgeRegion(DEM_type& dem, I4Grid_type& lakeMask, float maxSlope, int32_t col, int32_t row) {
  const float nodata = GetNodataR4(dem.elev);
  if (ExtractR4ValueColRow(dem.elev, col, row) == nodata) return;
  using Cell = std::pair<int32_t, int32_t>;
  std::vector<Cell> ring, next, low;
  float sum = 0.0f;
  const char* growing = "edge1 array";
  try {
    ring.push_back({col, row});
    SetI4Cell(lakeMask, col, row, -1);
    growing = "holdEdge";
    // Breadth first, one ring at a time; a cell is marked as it is queued,
    // so it enters once.
    while (!ring.empty()) {
      next.clear();
      for (const auto& [c, r] : ring) {
        if (ExtractR4ValueColRow(dem.grad, c, r) < maxSlope) {
          low.push_back({c, r});
          sum += ExtractR4ValueColRow(dem.elev, c, r);
        }
        const Cell neighbours[4] = {{c + 1, r}, {c, r - 1}, {c - 1, r}, {c, r + 1}};  // E, N, W, S
        for (auto [nc, nr] : neighbours) {
          nc = std::clamp(nc, 1, dem.ncols);
          nr = std::clamp(nr, 1, dem.nrows);
          if (ExtractI4ValueColRow(lakeMask, nc, nr) != 1) continue;
          if (ExtractR4ValueColRow(dem.elev, nc, nr) == nodata) continue;
          next.push_back({nc, nr});
          SetI4Cell(lakeMask, nc, nr, -1);
        }
      }
      growing = "edge1";
      ring.assign(next.begin(), next.end());
      growing = "holdEdge";
    }
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = std::string(kFlowRunSource), .objectName = growing});
    return;
  }
  if (low.empty()) return;
  const float mean = sum / static_cast<float>(low.size());
  for (const auto& [c, r] : low) SetR4CellColRow(dem.elev, c, r, mean);
}

// ------------------------------------------------------------ zero scan

namespace {

// Disc radius in cells: the radius over the cell size rounded (halves away
// from zero), at least 1. A disc wider than the grid reaches no further cell
// than one as wide as its larger side, so the radius is capped there; that
// keeps a radius of any size (or an unrepresentable one) from sizing the work.
int32_t ZeroDiscCells(float radius, double cellsize, int32_t ncols, int32_t nrows) {
  const int32_t cap = std::max({1, ncols, nrows});
  const double cells = std::round(static_cast<double>(radius) / cellsize);
  if (!(cells < static_cast<double>(cap))) return cap;  // also NaN
  return std::max(1, static_cast<int32_t>(cells));
}

}  // namespace

void checkZeros(float radius, R4Grid_type& elev) {
  const int32_t ncols = elev.ncols, nrows = elev.nrows;
  const float nodata = GetNodataR4(elev);
  const int32_t n = ZeroDiscCells(radius, elev.cellsize, ncols, nrows);
  std::vector<int8_t> mask;
  std::vector<int32_t> halfWidth;  // per row offset j = -n..n: the disc spans |i| <= halfWidth
  try {
    mask.resize(static_cast<size_t>(ncols) * static_cast<size_t>(nrows));
    halfWidth.resize(2 * static_cast<size_t>(n) + 1);
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = std::string(kFlowRunSource), .objectName = "checkZeros mask"});
    elev.status = -1;
    return;
  }
  const auto at = [ncols](int32_t c, int32_t r) { return static_cast<size_t>(r - 1) * ncols + (c - 1); };
  // 1 data other than 0, 0 a zero, -1 nodata (nodata wins when it is 0);
  // taken once, so the result does not depend on the order of the scan.
  for (int32_t r = 1; r <= nrows; ++r) {
    const std::vector<float> values = ExtractR4row(elev, r);
    for (int32_t c = 1; c <= ncols; ++c) {
      const float v = values[static_cast<size_t>(c - 1)];
      mask[at(c, r)] = v == nodata ? -1 : (v == 0.0f ? 0 : 1);
    }
  }
  // The disc i*i + j*j <= n*n, row by row, in 64 bits (n may reach the grid's side).
  const int64_t n2 = static_cast<int64_t>(n) * n;
  for (int32_t j = -n; j <= n; ++j) {
    int64_t w = static_cast<int64_t>(std::sqrt(static_cast<double>(n2 - static_cast<int64_t>(j) * j)));
    while (w * w > n2 - static_cast<int64_t>(j) * j) --w;
    while ((w + 1) * (w + 1) <= n2 - static_cast<int64_t>(j) * j) ++w;
    halfWidth[static_cast<size_t>(j + n)] = static_cast<int32_t>(w);
  }
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      if (mask[at(c, r)] != 0) continue;
      bool nearData = false;
      // Only the part of the disc on the grid is looked at.
      const int32_t rFirst = std::max(1, r - n), rLast = std::min(nrows, r + n);
      for (int32_t rr = rFirst; rr <= rLast && !nearData; ++rr) {
        const int32_t w = halfWidth[static_cast<size_t>(rr - r + n)];
        const int32_t cFirst = static_cast<int32_t>(std::max<int64_t>(1, static_cast<int64_t>(c) - w));
        const int32_t cLast = static_cast<int32_t>(std::min<int64_t>(ncols, static_cast<int64_t>(c) + w));
        const int8_t* row = mask.data() + at(1, rr);
        for (int32_t cc = cFirst; cc <= cLast; ++cc) {
          if (row[cc - 1] == 1) {
            nearData = true;
            break;
          }
        }
      }
      if (!nearData) SetR4CellColRow(elev, c, r, nodata);
    }
  }
}

// ------------------------------------------------------------ excavation table

namespace {

constexpr std::string_view kExcavateSource = "Excavate in Corvex";

bool IsField(std::string_view field, std::initializer_list<std::string_view> names) {
  const std::string trimmed = Trim(field);
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return trimmed == name; });
}

[[noreturn]] void ExcavateFatal(std::string_view text) {
  StopWithReport({.calledFrom = std::string(kExcavateSource), .custom1 = std::string(text), .abort = true});
}

}  // namespace

void Excavate(DEM_type& dem, const std::string& fileName) {
  InputFileType file = NewInputFile(fileName);
  if (file.status != 0) {
    Report(kExcavateSource, "NewInputFile failed for " + TrimRight(fileName));
    return;
  }
  std::string keyword;
  std::vector<std::string> fields;
  file.GetKeyword(&keyword, &fields);
  size_t xCol = 0, yCol = 0, cutCol = 0;
  for (size_t f = 0; f < fields.size(); ++f) {
    if (IsField(fields[f], {"X", "x", "\"X\""})) xCol = f + 1;
    else if (IsField(fields[f], {"Y", "y", "\"Y\""})) yCol = f + 1;
    else if (IsField(fields[f], {"CUT", "VALUE", "\"VALUE\""})) cutCol = f + 1;
  }
  if (xCol == 0 || yCol == 0 || cutCol == 0) ExcavateFatal("Required input fields not found (X, Y, CUT)");

  const float nodata = GetNodataR4(dem.elev);
  while (true) {
    file.GetKeyword(&keyword, &fields);
    if (file.status != 0) break;
    double x = 0.0, y = 0.0;
    float cut = 0.0f;
    const auto field = [&fields](size_t column) { return column <= fields.size() ? fields[column - 1] : std::string(); };
    if (!ParseFirstItem(field(xCol), x) || !ParseFirstItem(field(yCol), y) || !ParseFirstItem(field(cutCol), cut)) {
      ExcavateFatal("Error reading excavate file");
    }
    int32_t col = 0, row = 0;
    dem.GetColRow(x, y, col, row);
    if (col < 1 || col > dem.ncols || row < 1 || row > dem.nrows) continue;
    const float v = ExtractR4ValueColRow(dem.elev, col, row);
    if (v == nodata) continue;  // no surface to cut: the cell stays nodata
    SetR4CellColRow(dem.elev, col, row, std::max(v - cut, 0.0f));
  }
  file.Close(false);
}

}  // namespace stormreach
