// libFuzzer target of the shapefile readers: any bytes as the main file of a
// layer whose attribute table is valid (three records), read as points,
// polylines and polygons. Counts and lengths in the file must never be
// trusted: a broken file gives a report and an empty vector, never a crash or
// a read out of bounds.
#include <cstdint>

#include "shapefile_fuzz_files.h"
#include "table/shapefile.h"
#include "table/vectors.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz_files::StartLayer("shp"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_files::WriteMainFile(data, size);
  const std::string& base = fuzz_files::Base();
  {
    stormreach::PointVectorType points;
    stormreach::ReadPointShapefile(points, base);
  }
  {
    stormreach::LineVectorType lines;
    stormreach::ReadPolylineShapefile(lines, base);
  }
  {
    stormreach::PolyVectorType polygons;
    stormreach::ReadPolygonShapefile(polygons, base);
  }
  return 0;
}
