// Fixtures of the flow-direction run tests: a keyword file written into a
// fresh folder, files that exist for the existence checks, a small DEM held
// in memory, and a run of the reader whose printed lines the test can match.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dem/config/flow_run.h"
#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"

namespace stormreach::test_support {

// Every cell of a grid, row 1 first.
inline std::vector<float> Cells(R4Grid_type& grid) {
  std::vector<float> out;
  for (int32_t r = 1; r <= grid.nrows; ++r) {
    for (int32_t c = 1; c <= grid.ncols; ++c) out.push_back(ExtractR4ValueColRow(grid, c, r));
  }
  return out;
}

// Empty files under the extensions the existence checks look for.
inline std::string MakeShapefile(const TempFolder& dir, const std::string& base) {
  for (const char* ext : {".shp", ".dbf", ".shx"}) WriteFile(dir / (base + ext), "");
  return dir / base;
}
inline std::string MakeRasterFiles(const TempFolder& dir, const std::string& base) {
  for (const char* ext : {".flt", ".hdr"}) WriteFile(dir / (base + ext), "");
  return dir / base;
}

// A DEM in memory: header and elevations, row 1 first; cells of `nodata`
// are the grid's nodata.
inline void MakeDem(DEM_type& dem, int32_t ncols, int32_t nrows, double cellsize,
                    const std::vector<float>& z, double lengthScale = 30.0) {
  dem.SetGridHeader(ncols, nrows, 0.0, 0.0, {.cellsize = cellsize});
  dem.units = 'm';
  dem.nodata = -9999.0f;
  dem.len_scale = lengthScale;
  dem.demFile = "memory_dem";
  CreateGrid(dem.elev, {.gridTemplate = &dem});
  ASSERT_EQ(dem.elev.status, 0);
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      SetR4CellColRow(dem.elev, c, r, z[static_cast<size_t>((r - 1) * ncols + c - 1)]);
    }
  }
}

// A flat 4 x 3 DEM of 10 m cells at 100 m.
inline void MakeFlatDem(DEM_type& dem) { MakeDem(dem, 4, 3, 10.0, std::vector<float>(12, 100.0f)); }

// The keyword lines every uniform run needs, then `more`.
inline std::vector<std::string> Uniform(std::vector<std::string> more = {}) {
  std::vector<std::string> lines{"AREA SLOPE THRESHOLD LOW GRADIENT: 100", "AREA SLOPE THRESHOLD HIGH GRADIENT: 200",
                                 "MINIMUM THRESHOLD FLOW LENGTH: 50"};
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

struct ReaderResult {
  bool goesOn = false;  // the reader let the run go on
  int32_t errorFlag = 0;
  FlowRunValues values;
  std::string output;  // every line printed
};

inline std::string WriteRunFile(const TempFolder& dir, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const std::string path = dir / "run.txt";
  WriteFile(path, text);
  return path;
}

// The keyword loop alone, on a fresh flat DEM unless one is given.
inline ReaderResult ReadKeywords(const TempFolder& dir, const std::vector<std::string>& lines,
                                 DEM_type* dem = nullptr) {
  DEM_type own;
  if (dem == nullptr) {
    MakeFlatDem(own);
    dem = &own;
  }
  const std::string path = WriteRunFile(dir, lines);
  ReaderResult result;
  ::testing::internal::CaptureStdout();
  result.goesOn = ReadFlowRunKeywords(*dem, path, 0, result.values);
  result.output = ::testing::internal::GetCapturedStdout();
  result.errorFlag = result.values.errorFlag;
  return result;
}

// The keyword loop and the option checks.
inline ReaderResult ReadAndCheck(const TempFolder& dir, const std::vector<std::string>& lines, DEM_type& dem) {
  const std::string path = WriteRunFile(dir, lines);
  ReaderResult result;
  ::testing::internal::CaptureStdout();
  result.goesOn = ReadFlowRunKeywords(dem, path, 0, result.values) &&
                  CheckFlowRunOptions(dem, result.values);
  result.output = ::testing::internal::GetCapturedStdout();
  result.errorFlag = result.values.errorFlag;
  return result;
}

// Every test starts from the settings at program start.
class FlowRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFlowRunSettings(); }
  void TearDown() override { ResetFlowRunSettings(); }
  FlowRunSettingsType& s = FlowRunSettings();
  TempFolder dir;
};

}  // namespace stormreach::test_support
