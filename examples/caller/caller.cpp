// A program outside the Stormreach tree that uses the installed library for
// its main workflow: a keyword-driven flow-direction run conditions a DEM,
// FlowDirection drains it and gives every cell a flow angle, and accumulator
// adds up the contributing area under D8 and under D-infinity routing.
//
// Usage: stormreach_caller DEM KEYWORD_FILE OUTPUT_FOLDER
//   DEM is a .flt raster with its .hdr (named with or without ".flt").
// Writes into OUTPUT_FOLDER (made when missing), as .flt rasters with .hdr:
//   conditioned_dem  the drained DEM, in the DEM's own elevations
//   flow_angle       D-infinity flow angle, radians clockwise from north
//   d8_code          D8 direction code (1 east .. 8 south-east, counter-clockwise)
//   d8_area          cells draining through each cell under D8 routing
//   dinf_area        contributing area in cells under D-infinity routing
// Exit status 0 when every raster is written, 1 after any failure.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "build_info.h"
#include "dem/accumulation/weighted_accumulation.h"
#include "dem/conditioning/driver.h"
#include "dem/config/flow_run.h"
#include "dem/dem_type.h"
#include "grid/io/flt_write.h"

namespace fs = std::filesystem;
using namespace stormreach;

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "stormreach_caller: %s\n", what.c_str());
  return 1;
}

template <class Grid>
bool Write(Grid& grid, const fs::path& name) {
  Writeflt(grid, name.string());
  return grid.status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DEM KEYWORD_FILE OUTPUT_FOLDER\n", argv[0]);
    return 1;
  }
  std::string demName = argv[1];
  if (demName.size() > 4 && demName.ends_with(".flt")) demName.resize(demName.size() - 4);
  const std::string keywordFile = argv[2];
  const fs::path out = argv[3];
  std::printf("%s %s library, called from outside its tree\n", build_info::kProgramName,
              build_info::kVersion);

  if (!fs::is_regular_file(demName + ".flt") || !fs::is_regular_file(demName + ".hdr")) {
    return Fail("no DEM " + demName + ".flt with its .hdr");
  }
  if (!fs::is_regular_file(keywordFile)) return Fail("no keyword file " + keywordFile);
  std::error_code error;
  fs::create_directories(out, error);
  if (error || !fs::is_directory(out)) {
    return Fail("cannot make the output folder " + out.string() + ": " + error.message());
  }

  // The run reads the DEM named here, configures itself from the keywords
  // and conditions the elevations (status 0 when every step ran).
  DEM_type dem;
  dem.demFile = demName;
  InitFlowDirection(dem, keywordFile, 0);
  if (dem.status != 0) return Fail("the flow-direction run stopped: see the messages above");

  // Draining and flow directions; the conditioned DEM is written on the way.
  FlowDirection(dem, (out / "conditioned_dem").string());
  if (dem.status != 0) return Fail("FlowDirection failed: see the messages above");
  if (!Write(dem.aspect, out / "flow_angle")) return Fail("cannot write the flow angles");

  dem.CalcD8(dem.D8);  // the D8 code nearest each flow angle
  if (dem.status != 0 || dem.D8.status != 0) return Fail("cannot work out the D8 codes");
  if (!Write(dem.D8, out / "d8_code")) return Fail("cannot write the D8 codes");

  R4Grid_type d8Area, dinfArea;
  accumulator(dem, {.DA = &d8Area, .useD8 = true});
  if (d8Area.status != 0) return Fail("D8 accumulation failed");
  if (!Write(d8Area, out / "d8_area")) return Fail("cannot write the D8 accumulation");
  accumulator(dem, {.DA = &dinfArea});
  if (dinfArea.status != 0) return Fail("D-infinity accumulation failed");
  if (!Write(dinfArea, out / "dinf_area")) return Fail("cannot write the D-infinity accumulation");

  std::printf("Wrote conditioned_dem, flow_angle, d8_code, d8_area and dinf_area in %s\n",
              out.string().c_str());
  return 0;
}
