// libFuzzer target of the shapefile readers and writers: any bytes as the
// main file of a layer whose attribute table is valid (three records), read
// as points, polylines and polygons. Counts and lengths in the file must
// never be trusted: a broken file gives a report and an empty vector, never a
// crash or a read out of bounds. What a reader accepts is written again as a
// layer of its own, which its reader must read back with as many records as
// were written (aborting otherwise): the writers never store what the readers
// refuse (a ring without vertices, disordered ring starts, a part of no points).
#include <cstdint>
#include <cstdlib>

#include "shapefile_fuzz_files.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace {

// The layer written from what was read, read back by the same reader.
template <class Vector, class Write, class Read>
void RoundTrip(Vector& read, Write write, Read reread) {
  if (read.status != 0) return;
  const std::string out = fuzz_files::Base() + "_out";
  write(read, out);
  if (read.status != 0) return;  // reported: a layer too large for the format, say
  const int32_t written = stormreach::NumRecordsInShapefile(out);
  Vector back;
  reread(back, out);
  if (written < 0) std::abort();
  // A polyline layer without records is refused by its reader, with a report.
  if (written > 0 && (back.status != 0 || back.numRecords != written)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz_files::StartLayer("shp"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace stormreach;
  fuzz_files::WriteMainFile(data, size);
  const std::string& base = fuzz_files::Base();
  {
    PointVectorType points;
    ReadPointShapefile(points, base);
    RoundTrip(
        points, [](PointVectorType& v, const std::string& out) { v.WritePointShapefile(out, {.allFields = true}); },
        [](PointVectorType& v, const std::string& out) { ReadPointShapefile(v, out); });
  }
  {
    LineVectorType lines;
    ReadPolylineShapefile(lines, base);
    RoundTrip(
        lines, [](LineVectorType& v, const std::string& out) { v.WriteShapefile(out); },
        [](LineVectorType& v, const std::string& out) { ReadPolylineShapefile(v, out); });
  }
  {
    PolyVectorType polygons;
    ReadPolygonShapefile(polygons, base);
    RoundTrip(
        polygons, [](PolyVectorType& v, const std::string& out) { v.WritePolygonShapefile(out); },
        [](PolyVectorType& v, const std::string& out) { ReadPolygonShapefile(v, out); });
  }
  return 0;
}
