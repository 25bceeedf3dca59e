/*
 * Keeps a raster's geometry consistent and converts between map coordinates and 1-based cell
 * numbers. Setting up a header derives the far edges from corner, dimensions and cell size;
 * lookups then read those stored values, so code that changes one of them directly must update the
 * others too. ColumnOf and RowOf carry the point-to-cell rules, ColumnX and RowY the way back, and
 * the nearest-cell and clipping methods are built on them. Copying, unit conversion, shifting and
 * comparison work on the same fields and never touch cell values.
 */
#include "grid/grid_header.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/messages.h"
#include "foundation/nearly_equal.h"

namespace stormreach {

namespace {

// An absolute slack, not scaled by the cell size: a point that rounding left a hair short of a
// cell edge still counts as lying on it.
constexpr double kColRowTolerance = 1e-8;  // map units
constexpr double kFeetToMeters = 0.3048;
constexpr int32_t kNoCell = -9999;

// A whole number of cells as a cell count, held within the 4-byte range so
// that points far off the grid (or not numbers) still give numbers outside it.
int32_t Cells(double q) {
  constexpr double kLimit = 1.0e9;
  // Written as a negated comparison because every comparison with NaN is false. Converting NaN or
  // an out-of-range double to an integer is undefined, so both limits must be applied before the
  // cast.
  if (!(q > -kLimit)) return static_cast<int32_t>(-kLimit);  // also NaN
  if (q > kLimit) return static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(q);
}


}  // namespace

Grid_header::~Grid_header() = default;

int32_t Grid_header::ElementBytes() const { return 0; }

void Grid_header::ReleaseStorage() {}

bool Grid_header::AllocateCells(int32_t, bool) { return false; }

// Serves both the copy constructor and copy assignment. A field added to the class must be added
// here as well, or copies silently lose it.
void Grid_header::CopyHeaderFrom(const Grid_header& o) {
  // Everything but onDisk and the scratch file: those describe the storage,
  // which stays with the object that owns it.
  status = o.status;
  bitDepth = o.bitDepth;
  ncols = o.ncols;
  nrows = o.nrows;
  ncolsSet = o.ncolsSet;
  nrowsSet = o.nrowsSet;
  nodata = o.nodata;
  x0 = o.x0;
  y0 = o.y0;
  xmax = o.xmax;
  ymax = o.ymax;
  cellsize = o.cellsize;
  dx = o.dx;
  dy = o.dy;
  fromFeet = o.fromFeet;
  units = o.units;
  fileType = o.fileType;
  provenance = o.provenance;
  prj = o.prj;
}

void Grid_header::SetDimensions(int32_t cols, int32_t rows) {
  ncols = cols;
  nrows = rows;
  ncolsSet = true;
  nrowsSet = true;
}

void Grid_header::UnsetDimensions() {
  ncols = 0;
  nrows = 0;
  ncolsSet = false;
  nrowsSet = false;
}

// dx decides the branch: a dy given without dx is ignored, and with neither size the header's
// present cellsize is reused.
void Grid_header::SetGridHeader(int32_t cols, int32_t rows, double xCorner, double yCorner,
                                const CellSizeOptions& size) {
  SetDimensions(cols, rows);
  x0 = xCorner;
  y0 = yCorner;
  if (size.dx) {
    dx = *size.dx;
    dy = size.dy.value_or(*size.dx);
  } else {
    const double c = size.cellsize.value_or(cellsize);
    cellsize = c;
    dx = c;
    dy = c;
  }
  // The far edges are reference points of the last column and top row, hence the minus one: 4
  // columns of 10 from x0 = 0 give xmax = 30, not 40.
  xmax = x0 + (ncols - 1) * dx;
  ymax = y0 + (nrows - 1) * dy;
}

void Grid_header::GetColRow(double x, double y, int32_t& col, int32_t& row) const {
  col = ColumnOf(x);
  row = RowOf(y);
}

// Truncation toward zero makes the cells on both sides of x0 yield 0, so the added 1 or -1
// separates them and skips number 0. With x0 = 0 and dx = 10, x = 25 gives 2 + 1 = 3, x = -5 gives
// 0 - 1 = -1 and x = -15 gives -2.
int32_t Grid_header::ColumnOf(double x) const {
  const double c = x - x0 + kColRowTolerance;
  return Cells(std::trunc(c / dx)) + (c >= 0.0 ? 1 : -1);
}

// Rows are counted up from y0 and subtracted from nrows, since row 1 is at the top. With y0 = 0,
// dy = 10, nrows = 4 and so ymax = 30, y = 25 gives 4 - 2 = 2.
int32_t Grid_header::RowOf(double y) const {
  const double t = kColRowTolerance;
  if (std::fabs(y - ymax) < t) return 1;
  if (y >= y0 && y < ymax) return nrows - Cells(std::trunc((y - y0 + t) / dy));
  if (y < y0) {
    const int32_t k = Cells(std::trunc((y0 - y) / dy));
    // In 64 bits: far below a grid of many rows the sum passes the 4-byte range.
    const int64_t below = int64_t{nrows} + k + (std::fabs(std::fmod(y0 - y, dy)) > t ? 1 : 0);
    return static_cast<int32_t>(std::min<int64_t>(below, std::numeric_limits<int32_t>::max()));
  }
  // ymax is the bottom edge of the top row, so row 1 reaches one dy higher; numbering north of the
  // grid starts at ymax + dy.
  if (y < ymax + dy) return 1;
  return -1 - Cells(std::trunc((y - (ymax + dy) - t) / dy));
}

void Grid_header::GetXY(int32_t col, int32_t row, double& x, double& y) const {
  x = ColumnX(col);
  y = RowY(row);
}

// Columns from 1 up are offset by one and negative ones are not, which matches the skipped 0:
// column 1 starts at x0 and column -1 at x0 - dx.
double Grid_header::ColumnX(int32_t col) const {
  return col >= 1 ? x0 + static_cast<double>(int64_t{col} - 1) * dx : x0 + col * dx;
}

double Grid_header::RowY(int32_t row) const {
  return row >= 1 ? y0 + static_cast<double>(int64_t{nrows} - row) * dy : ymax + std::fabs(row * dy);
}

// Finds the containing cell, then steps to the next one when the point is at least half a cell
// past its reference point. With x0 = 0 and dx = 10, x = 25 lies in column 3 at 20, and 0.5 moves
// it to column 4, or leaves it at 3 if that is the last. North means a smaller row number.
void Grid_header::GetNearestColRow(double x, double y, int32_t& col, int32_t& row) const {
  GetColRow(x, y, col, row);
  double xc = 0.0, yc = 0.0;
  GetXY(col, row, xc, yc);
  if ((x - xc) / dx >= 0.5) col = std::min(col + 1, ncols);
  if ((y - yc) / dy >= 0.5) row = std::max(row - 1, 1);
}

void Grid_header::NearestColRow(double x, double y, int32_t& col, int32_t& row) const {
  GetColRow(x, y, col, row);
  double xc = 0.0, yc = 0.0;
  GetXY(col, row, xc, yc);
  if ((x - xc) / dx > 0.5) col = col + 1;
  if ((y - yc) / dy > 0.5) row = row - 1;
}

void Grid_header::clipLine(ClipSegment& s) const {
  for (int k = 0; k < 2; ++k) {
    s.col[k] = kNoCell;
    s.row[k] = kNoCell;
  }
  auto inside = [&](int k) {
    return s.x[k] >= x0 && s.x[k] <= xmax && s.y[k] >= y0 && s.y[k] <= ymax;
  };
  const bool in1 = inside(0);
  const bool in2 = inside(1);
  for (int k = 0; k < 2; ++k) {
    if (k == 0 ? in1 : in2) GetColRow(s.x[k], s.y[k], s.col[k], s.row[k]);
  }
  if (in1 && in2) return;

  // A vertical segment gives an infinite slope under IEEE arithmetic. crossVertical then fails its
  // range test, while crossHorizontal still works because dividing by infinity leaves cx = xa. A
  // horizontal segment behaves the other way round.
  const double m = (s.y[1] - s.y[0]) / (s.x[1] - s.x[0]);
  // Copies, because moveTo overwrites the segment while later crossings are still computed from
  // the original end point.
  const double xa = s.x[0], ya = s.y[0];
  // Crossing of the whole line with a vertical edge x = e, within y0..ymax.
  auto crossVertical = [&](double e, double& cx, double& cy) {
    cy = ya + m * (e - xa);
    cx = e;
    return cy >= y0 && cy <= ymax;
  };
  // Crossing with a horizontal edge y = e, within x0..xmax.
  auto crossHorizontal = [&](double e, double& cx, double& cy) {
    cx = xa + (e - ya) / m;
    cy = e;
    return cx >= x0 && cx <= xmax;
  };
  auto moveTo = [&](int k, double cx, double cy) {
    s.x[k] = cx;
    s.y[k] = cy;
    GetColRow(cx, cy, s.col[k], s.row[k]);
  };

  double cx = 0.0, cy = 0.0;
  if (in1 != in2) {
    const int q = in1 ? 1 : 0;  // the end point outside
    bool found = false;
    // The side the outer point lies on picks the edge. A point beyond a corner can fail the x
    // test's crossing and falls through to the y edges. From (20, 10) to (40, 20) with xmax = 30,
    // m = 0.5 and the end moves to (30, 15).
    if (s.x[q] < x0 && crossVertical(x0, cx, cy)) found = true;
    else if (s.x[q] > xmax && crossVertical(xmax, cx, cy)) found = true;
    else if (s.y[q] < y0 && crossHorizontal(y0, cx, cy)) found = true;
    else if (crossHorizontal(ymax, cx, cy)) found = true;
    if (found) {
      moveTo(q, cx, cy);
    } else {
      Report("clipLine in Grid_Module", "Cannot find intersection for P2");
    }
    return;
  }

  // Both outside: the first two edge crossings, west, east, south, north.
  int found = 0;
  // The crossing call runs as the argument, so cx and cy are already set when the body reads them.
  // Crossings fill end 1, then end 2, in the order the edges are tried, whatever the segment's
  // direction. With no crossing, the coordinates stay and the cells remain -9999.
  auto take = [&](bool crosses) {
    if (crosses && found < 2) moveTo(found++, cx, cy);
  };
  take(crossVertical(x0, cx, cy));
  take(crossVertical(xmax, cx, cy));
  if (found < 2) take(crossHorizontal(y0, cx, cy));
  // Needed only with one crossing in hand: a line entering through the north edge must also meet
  // one of the other three.
  if (found == 1) take(crossHorizontal(ymax, cx, cy));
}

float Grid_header::CellArea() const { return static_cast<float>(dx * dy); }

void Grid_header::ConvertHeaderToFeet() {
  x0 /= kFeetToMeters;
  y0 /= kFeetToMeters;
  xmax /= kFeetToMeters;
  ymax /= kFeetToMeters;
  cellsize /= kFeetToMeters;
  dx /= kFeetToMeters;
  dy /= kFeetToMeters;
}

// Far edges are scaled along with the corner and cell sizes, because RowOf compares y with y0,
// ymax and dy in the same units.
void ConvertHeaderToMeters(Grid_header& h) {
  h.x0 *= kFeetToMeters;
  h.y0 *= kFeetToMeters;
  h.xmax *= kFeetToMeters;
  h.ymax *= kFeetToMeters;
  h.cellsize *= kFeetToMeters;
  h.dx *= kFeetToMeters;
  h.dy *= kFeetToMeters;
  h.fromFeet = true;
}

void Grid_header::SetNodata(float value) { nodata = value; }

float Grid_header::GetNodata() const { return nodata; }

void Grid_header::GetHeaderValues(const GetHeaderValuesOptions& out) const {
  if (out.x0) *out.x0 = x0;
  if (out.xmax) *out.xmax = xmax;
  if (out.y0) *out.y0 = y0;
  if (out.ymax) *out.ymax = ymax;
  if (out.cellsize) *out.cellsize = cellsize;
  if (out.dx) *out.dx = dx;
  if (out.dy) *out.dy = dy;
  if (out.ncols) *out.ncols = ncols;
  if (out.nrows) *out.nrows = nrows;
}

bool Grid_header::HeaderExists() const { return ncolsSet && nrowsSet; }

// Two explicit shifts win over halfCell. With no option at all the shift is zero and status
// becomes 0. Both failures return before the geometry is changed.
void Grid_header::Offset(const OffsetOptions& options) {
  double xs = 0.0, ys = 0.0;
  if (options.xShift && options.yShift) {
    xs = *options.xShift;
    ys = *options.yShift;
  } else if (options.xShift || options.yShift) {
    Report("Offset in grid_module", "Must specify both x and y");
    status = -1;
    return;
  } else if (options.halfCell) {
    if (!*options.halfCell) {
      Report("Offset in grid_module", "No offset specified");
      status = -1;
      return;
    }
    xs = dx / 2.0;
    ys = dy / 2.0;
  }
  // Far edges move with the corner, keeping the distance between them a whole number of cells.
  x0 += xs;
  xmax += xs;
  y0 += ys;
  ymax += ys;
  status = 0;
}

void Grid_header::SetProvenance(const ProvenanceRecord& record) { provenance = record; }

void CreateGridHeader(Grid_header& h, int32_t cols, int32_t rows, double xCorner, double yCorner,
                      const CreateGridHeaderOptions& options) {
  h.UnsetDimensions();
  h.SetDimensions(cols, rows);
  h.x0 = xCorner;
  h.y0 = yCorner;
  if (options.cellsize) {
    h.cellsize = *options.cellsize;
    h.dx = h.cellsize;
    h.dy = h.cellsize;
  } else if (options.dx) {
    h.dx = *options.dx;
    h.dy = options.dy.value_or(*options.dx);
  } else {
    Report("CreateGridHeader in Grid_Module", "Cellsize not specified");
    return;
  }
  h.xmax = h.x0 + (h.ncols - 1) * h.dx;
  h.ymax = h.y0 + (h.nrows - 1) * h.dy;
  // Absent or empty options leave the header's existing units, provenance and projection in place,
  // which matters when a header is reused.
  if (options.units && !options.units->empty()) h.units = options.units->front();
  if (options.provenance) h.provenance = *options.provenance;
  if (options.prj && options.prj->NumLines() > 0) h.prj = options.prj->Copy();
}

bool SameHeader(const Grid_header& a, const Grid_header& b) {
  constexpr double tol = 1e-3;
  return a.ncols == b.ncols && a.nrows == b.nrows && NearlyEqualR8(a.cellsize, b.cellsize, tol) &&
         NearlyEqualR8(a.x0, b.x0, tol) && NearlyEqualR8(a.y0, b.y0, tol) &&
         NearlyEqualR8(a.dx, b.dx, tol) && NearlyEqualR8(a.dy, b.dy, tol);
}

// Ten times tighter than SameHeader. Neither comparison looks at nodata, units or projection, so a
// match speaks for geometry alone.
bool SameGrid(const Grid_header& a, const Grid_header& b) {
  constexpr double tol = 1e-4;
  return a.ncols == b.ncols && a.nrows == b.nrows && NearlyEqualR8(a.x0, b.x0, tol) &&
         NearlyEqualR8(a.y0, b.y0, tol) && NearlyEqualR8(a.xmax, b.xmax, tol) &&
         NearlyEqualR8(a.ymax, b.ymax, tol) && NearlyEqualR8(a.cellsize, b.cellsize, tol) &&
         NearlyEqualR8(a.dx, b.dx, tol) && NearlyEqualR8(a.dy, b.dy, tol);
}

// Tests one flag where HeaderExists tests two; they agree as long as dimensions are set and unset
// through SetDimensions and UnsetDimensions.
bool headerAssigned(const Grid_header& grid) { return grid.ncolsSet; }

}  // namespace stormreach
