// libFuzzer target of the raster header readers and the readers that size
// grids from a header: the bytes are written as a raster's .hdr and, copied,
// as its body, then read by every header reader (.hdr, its nodata line, BIL,
// the alternate reader), by the grid readers with and without a clip grid, by the
// resampled reader and by the mosaic. A hostile header must give a report and
// a status, never a crash, an overflow, an allocation the body cannot fill or
// a file left open.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/units.h"
#include "grid/grid.h"
#include "grid/io/alternate_read.h"
#include "grid/io/bil.h"
#include "grid/io/mosaic.h"
#include "grid/io/raster_header.h"
#include "grid/io/raster_read.h"
#include "grid/io/resampled_read.h"

namespace {

std::string& Base() {
  static std::string base;
  return base;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A small grid to clip and resample against, near the origin where the seeds lie.
const stormreach::Grid_header& ClipGrid() {
  static const stormreach::Grid_header clip = [] {
    stormreach::Grid_header h;
    stormreach::CreateGridHeaderOptions size;
    size.cellsize = 1.0;
    stormreach::CreateGridHeader(h, 4, 3, 0.5, 0.5, size);
    return h;
  }();
  return clip;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports go to the console; thousands of them a second only slow the run.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  char pattern[] = "/tmp/stormreach_fuzz_hdr_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  Base() = std::string(pattern) + "/r";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace stormreach;
  const std::string& base = Base();
  const int32_t freeUnit = GetFreeUnit();
  WriteBytes(base + ".hdr", data, size);
  WriteBytes(base + ".flt", data, size);

  {
    Grid_header header;
    ReadHeader(header, base);
    Grid_header bil;
    ReadBILHeader(bil, base);
    Grid_header alternate = ReadHdrFile(base);
    (void)DeclaredNodata(base);

    R4Grid_type r4;
    ReadGrid(r4, base);
    R4Grid_type opened = OpenR4Grid(base);
    R4Grid_type mosaic = MosaicR4({base});
    if (header.status == 0) {  // the file's own header as a clip grid
      R8Grid_type r8;
      ReadGrid(r8, base, {.clipGrid = &header});
    }

    // A clipped read covers the clip grid's whole extent in the file's cells,
    // nodata where the file does not reach: with cells of a ten-thousandth of
    // the clip's, that is a grid of gigabytes by design. Those reads are
    // tried with cells the clip's extent holds a few thousand of.
    constexpr double kCoarse = 0.05;
    const bool coarse = !(header.dx < kCoarse || header.dy < kCoarse) &&
                        !(alternate.status == 0 && alternate.cellsize < kCoarse);
    if (coarse) {
      I4Grid_type i4;
      ReadGrid(i4, base, {.clipGrid = &ClipGrid()});
      R4Grid_type clipped = OpenR4Grid(base, {.clipGrid = &ClipGrid()});
      R4Grid_type resampled;
      ReadR4GridFile(resampled, base, {.refGrid = &ClipGrid()});
    }
  }
  if (GetFreeUnit() != freeUnit) std::abort();  // a reader left its file open
  return 0;
}
