// libFuzzer target of the flow-direction run's keyword reader: the bytes are
// a run's keyword file, read by the keyword loop and, when that lets the run
// go on, by the option checks (with the uniform criteria or the criteria
// table) on a small DEM in memory. Any file must end in a report and a
// status, or in one of the reader's deliberate fatal stops; never in a
// crash, an overflow or an allocation sized by a number from the file.
#include <cstdint>
#include <vector>

#include "dem/config/flow_run.h"
#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "keyword_fuzz_support.h"

namespace {

using keyword_fuzz::WriteText;

// Files the keywords may name: shapefiles and rasters of a few names
// (empty, so that the readers that open them meet broken files too), and a
// criteria table.
void MakeNamedFiles() {
  for (const char* base : {"pts", "lines", "lakes", "coast", "ids", "water"}) {
    for (const char* ext : {".shp", ".shx", ".dbf"}) WriteText(std::string(base) + ext, "");
  }
  for (const char* base : {"relief", "ids_r", "pref", "mask"}) {
    WriteText(std::string(base) + ".flt", "");
    WriteText(std::string(base) + ".hdr", "ncols 6\nnrows 5\nxllcorner 0\nyllcorner 0\ncellsize 10\n");
  }
  WriteText("crit.csv",
            "ID, LOW GRADIENT, HIGH GRADIENT, SLOPE EXPONENT, AREA SLOPE LOW, AREA SLOPE HIGH, "
            "MIN LENGTH LOW, MIN LENGTH HIGH\n1, 0.2, 0.5, 2, 100, 200, 50, 60\n");
  WriteText("cuts.csv", "X, Y, CUT\n15, 25, 1\n");
}

// A 6 x 5 DEM of 10 m cells falling to the east, held in memory.
void MakeDem(stormreach::DEM_type& dem) {
  using namespace stormreach;
  dem.SetGridHeader(6, 5, 0.0, 0.0, {.cellsize = 10.0});
  dem.units = 'm';
  dem.nodata = -9999.0f;
  dem.len_scale = 30.0;
  dem.demFile = "memory_dem";
  CreateGrid(dem.elev, {.gridTemplate = &dem});
  for (int32_t r = 1; r <= 5; ++r) {
    for (int32_t c = 1; c <= 6; ++c) SetR4CellColRow(dem.elev, c, r, 100.0f - 3.0f * c + 0.5f * r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!keyword_fuzz::EnterScratchFolder("/tmp/stormreach_fuzz_flowrun_XXXXXX")) return 1;
  MakeNamedFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace stormreach;
  keyword_fuzz::WriteBytes("run.txt", data, size);
  ResetFlowRunSettings();
  {
    DEM_type dem;
    MakeDem(dem);
    FlowRunValues values;
    keyword_fuzz::RunReader([&] {
      if (ReadFlowRunKeywords(dem, "run.txt", 0, values)) CheckFlowRunOptions(dem, values);
    });
  }
  ResetFlowRunSettings();
  return 0;
}
