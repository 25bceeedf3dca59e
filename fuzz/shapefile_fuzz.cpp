// libFuzzer target of the shapefile readers: any bytes as the main file of a
// layer whose attribute table is valid (three records), read as points,
// polylines and polygons. Counts and lengths in the file must never be
// trusted: a broken file gives a report and an empty vector, never a crash or
// a read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "table/shapefile.h"
#include "table/vectors.h"

namespace {

std::string& Base() {
  static std::string base;
  return base;
}

bool WriteBytes(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A dBASE III table with one numeric field "ID" (width 4) and records 1, 2, 3.
bool WriteTable(const std::string& path) {
  std::string b(32, '\0');
  b[0] = 3;
  b[4] = 3;           // records
  b[8] = 65;          // header bytes: 32 + one descriptor + terminator
  b[10] = 5;          // record bytes: flag + 4
  std::string d(32, '\0');
  d[0] = 'I';
  d[1] = 'D';
  d[11] = 'N';
  d[16] = 4;
  b += d;
  b += '\x0D';
  b += "    1    2    3";
  b += '\x1A';
  return WriteBytes(path, b.data(), b.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports go to the console; thousands of them a second only slow the run.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  char folder[] = "/tmp/stormreach_fuzz_shp_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  Base() = std::string(folder) + "/layer";
  std::atexit([] {
    std::remove((Base() + ".shp").c_str());
    std::remove((Base() + ".dbf").c_str());
    rmdir(Base().substr(0, Base().rfind('/')).c_str());
  });
  return WriteTable(Base() + ".dbf") ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteBytes(Base() + ".shp", data, size)) std::abort();
  {
    stormreach::PointVectorType points;
    stormreach::ReadPointShapefile(points, Base());
  }
  {
    stormreach::LineVectorType lines;
    stormreach::ReadPolylineShapefile(lines, Base());
  }
  {
    stormreach::PolyVectorType polygons;
    stormreach::ReadPolygonShapefile(polygons, Base());
  }
  return 0;
}
