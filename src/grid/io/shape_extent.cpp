#include "grid/io/shape_extent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/text.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

constexpr const char* kGetSource = "SUBROUTINE GetShapefileExtent in MODULE G";
constexpr const char* kExtentSource = "FUNCTION ExtentFromShapefile in MODULE Grid_Modul";
constexpr int64_t kBoxOffset = 36;  // Xmin, Ymin, Xmax, Ymax of the main-file header

struct Box {
  double xmin, ymin, xmax, ymax;
};

// A little-endian IEEE 754 double, whatever the host's byte order.
double LittleEndianDouble(const unsigned char* bytes) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Reads the bounding box; false after a reported failure.
bool ReadBoundingBox(std::string_view shapefileName, const char* source, ErrorRecord& record,
                     Box& box) {
  const std::string path = TrimRight(shapefileName) + ".shp";
  const int32_t unit = GetFreeUnit();
  if (OpenDirectUnit(unit, path, 1, FileStatus::Old, FileAction::Read) != 0) {
    HandleError(record, {.code = 1, .calledFrom = source, .fileName = path});
    return false;
  }
  unsigned char bytes[32];
  const int error = ReadBytes(unit, kBoxOffset, bytes, sizeof bytes);
  CloseUnit(unit);
  if (error != 0) {  // a file too short to hold the box, or a failed read
    HandleError(record, {.code = 3, .calledFrom = source, .fileName = path});
    return false;
  }
  box = {LittleEndianDouble(bytes), LittleEndianDouble(bytes + 8), LittleEndianDouble(bytes + 16),
         LittleEndianDouble(bytes + 24)};
  return true;
}

// The box on the DEM's cells: the edges of the cells holding the box's
// corners, reaching one cell beyond, grown by the buffer and then held
// within the DEM. trunc moves an edge left of or below the origin toward it.
void AlignToDem(Grid_header& header, const Grid_header& dem, const Box& box,
                std::optional<double> bufferDistance) {
  const double i1 = (box.xmin - dem.x0) / dem.dx, i2 = (box.xmax - dem.x0) / dem.dx;
  const double j1 = (box.ymin - dem.y0) / dem.dy, j2 = (box.ymax - dem.y0) / dem.dy;
  header.x0 = std::trunc(i1) * dem.dx + dem.x0;
  header.xmax = (std::trunc(i2) + 1.0) * dem.dx + dem.x0;
  header.y0 = std::trunc(j1) * dem.dy + dem.y0;
  header.ymax = (std::trunc(j2) + 1.0) * dem.dy + dem.y0;
  if (bufferDistance) {
    const double b = *bufferDistance;
    header.x0 = std::max(header.x0 - b, dem.x0);
    header.xmax = std::min(header.xmax + b, dem.xmax);
    header.y0 = std::max(header.y0 - b, dem.y0);
    header.ymax = std::min(header.ymax + b, dem.ymax);
  }
}

// Whether the box shares area with the DEM, whose right and top edges lie one
// cell beyond xmax and ymax. Without a buffer the box is not held within the
// DEM, so a box far away would otherwise make a huge grid that misses it.
bool OverlapsDem(const Grid_header& header, const Grid_header& dem) {
  return header.x0 < dem.xmax + dem.dx && header.xmax > dem.x0 &&
         header.y0 < dem.ymax + dem.dy && header.ymax > dem.y0;
}

// A count of cells between two edges, when it is a usable dimension.
bool CellCount(double low, double high, double size, int32_t& count) {
  const double n = std::trunc((high - low) / size) + 1.0;
  if (!(n >= 1.0 && n <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return false;
  count = static_cast<int32_t>(n);
  return true;
}

void ReportNoOverlap(ErrorRecord& record, const char* source) {
  HandleError(record, {.calledFrom = source,
                       .custom1 = "Shapefile does not overlap DEM",
                       .custom2 = "Ensure that coordinate systems and datums match"});
}

// Sets the cell size and the counts; false (size left unset) when the box
// gives no usable grid.
bool SetSize(Grid_header& header, const Grid_header& dem) {
  header.cellsize = dem.cellsize;
  header.dx = dem.dx;
  header.dy = dem.dy;
  int32_t ncols = 0, nrows = 0;
  if (!CellCount(header.x0, header.xmax, header.dx, ncols) ||
      !CellCount(header.y0, header.ymax, header.dy, nrows)) {
    return false;
  }
  header.SetDimensions(ncols, nrows);
  return true;
}

}  // namespace

void GetShapefileExtent(Grid_header& newGrid, const Grid_header& dem,
                        std::string_view shapefileName, ErrorRecord& record,
                        std::optional<double> bufferDistance) {
  if (newGrid.ncolsSet) {
    HandleError(record, {.calledFrom = kGetSource, .custom1 = "Newgrid already exists"});
    return;
  }
  Box box{};
  if (!ReadBoundingBox(shapefileName, kGetSource, record, box)) return;
  AlignToDem(newGrid, dem, box, bufferDistance);
  if (!(newGrid.xmax > newGrid.x0) || !(newGrid.ymax > newGrid.y0) ||
      !OverlapsDem(newGrid, dem) || !SetSize(newGrid, dem)) {
    ReportNoOverlap(record, kGetSource);
  }
}

Grid_header ExtentFromShapefile(std::string_view shapefileName, const Grid_header& dem,
                                ErrorRecord& record, std::optional<double> bufferDistance) {
  Grid_header header;
  Box box{};
  if (!ReadBoundingBox(shapefileName, kExtentSource, record, box)) return header;
  AlignToDem(header, dem, box, bufferDistance);
  // No overlap test as such, but a box that yields no cell gives no header.
  if (!SetSize(header, dem)) ReportNoOverlap(record, kExtentSource);
  return header;
}

}  // namespace stormreach
