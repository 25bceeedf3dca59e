// libFuzzer target of rasterizing: any bytes as the main file of a layer
// with a valid attribute table, read as polygons and burned into a small
// grid (by coverage and by half cover, vertices as they are and snapped),
// and read as lines and burned as values and as direction codes, with the
// cell chain of every line. Whatever the geometry (NaN, huge, inverted boxes,
// rings that cross), the burn stays on the grid and ends.
#include <cstdint>

#include "shapefile_fuzz_files.h"
#include "grid/grid.h"
#include "table/rasterize/rasterize.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace {

using namespace stormreach;

// 32 x 16 cells of 1 unit from (-2, -2): the seeds' layers lie on it.
const Grid_header& BurnGrid() {
  static const Grid_header grid = [] {
    Grid_header g;
    g.SetGridHeader(32, 16, -2.0, -2.0, {.cellsize = 1.0});
    return g;
  }();
  return grid;
}

void BurnPolygons(const std::string& base) {
  PolyVectorType polygons;
  ReadPolygonShapefile(polygons, base);
  if (polygons.status != 0) return;
  for (const bool half : {false, true}) {
    I4Grid_type burned;
    RasterizePoly(polygons, burned, {.gridTemplate = &BurnGrid(), .snapVertices = half, .halfCover = half});
    DestroyGrid(burned);
  }
}

void BurnLines(const std::string& base) {
  LineVectorType lines;
  ReadPolylineShapefile(lines, base);
  if (lines.status != 0) return;
  for (const bool directions : {false, true}) {
    I4Grid_type burned;
    Rasterize(lines, burned, {.gridTemplate = &BurnGrid(), .directionCodes = directions});
    DestroyGrid(burned);
  }
  for (int64_t r = 1; r <= lines.numRecords; ++r) lines.GetSegmentCells(r, BurnGrid());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz_files::StartLayer("rasterize"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_files::WriteMainFile(data, size);
  BurnPolygons(fuzz_files::Base());
  BurnLines(fuzz_files::Base());
  return 0;
}
