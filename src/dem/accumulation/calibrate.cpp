#include "dem/accumulation/calibrate.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "dem/accumulation/accumulate_flow.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "Calibrate in DEM_Module";
constexpr int32_t kLowestBin = -10;
constexpr int32_t kHighestBin = 70;
constexpr size_t kBins = kHighestBin - kLowestBin + 1;

// Cells of one gradient class counted by bin of their index.
struct ClassCounts {
  std::array<int32_t, kBins> bins{};
  int32_t cells = 0;
  void Add(int32_t bin) {
    ++bins[static_cast<size_t>(bin - kLowestBin)];
    ++cells;
  }
};

// The bin of an index: log10 over 0.1, truncated toward zero; false when it
// lies outside the table.
bool BinOf(float index, int32_t& bin) {
  const float tenths = std::log10(index) / 0.1f;
  if (!(tenths > static_cast<float>(kLowestBin - 1) && tenths < static_cast<float>(kHighestBin + 1))) {
    return false;
  }
  bin = static_cast<int32_t>(tenths);
  return true;
}

bool SetRowAccessOnDisk(Grid_header& grid, const char* failure) {
  if (!grid.onDisk) return true;
  grid.SetRowAccess();
  if (grid.status == 0) return true;
  Report(kSource, failure);
  return false;
}

// Rows of one class: from its highest non-empty bin down to bin -10, the
// threshold and the density of channels beginning at or above it: the
// cumulative count times the class's density factor (km of channel per cell,
// over the class's area in km2), which `densityFactor` forms from the area.
template <class Factor>
std::vector<std::string> ClassRows(const ClassCounts& counts, float cellArea, Factor densityFactor,
                                   const std::string& emptyLine) {
  const float area = static_cast<float>(counts.cells) * cellArea / 1.0e6f;
  if (area <= 0.0f) return {emptyLine};
  const float factor = densityFactor(area);
  std::vector<std::string> rows;
  int32_t cumulative = 0;
  for (int32_t b = kHighestBin; b >= kLowestBin; --b) {
    cumulative += counts.bins[static_cast<size_t>(b - kLowestBin)];
    if (cumulative == 0) continue;
    const float threshold = std::pow(10.0f, static_cast<float>(b) * 0.1f);
    rows.push_back(FreeFormat(threshold) + "," +
                   FreeFormat(static_cast<float>(cumulative) * factor));
  }
  return rows;
}

}  // namespace

void Calibrate(DEM_type& dem) {
  dem.status = -1;
  FlowRunSettingsType& s = FlowRunSettings();
  const bool specific = s.useSpecificArea;
  if (!hasDataR4(dem.DA)) dem.GetArea();
  if (dem.DA.status != 0) return Report(kSource, "GetArea failed");
  if (!hasDataR4(dem.grad)) dem.GetGrad();
  if (dem.grad.status != 0) return Report(kSource, "GetGrad failed");
  // Without a smoothing length the run smooths over two cells.
  const float smoothing = s.smoothLength > 0.0f ? s.smoothLength : static_cast<float>(2.0 * dem.cellsize);
  if (specific && !hasDataR4(dem.bcon)) {
    WriteMessage("Subroutine Calibrate calling calcBcon");
    dem.calcBcon(smoothing / 2.0f);
    if (dem.bcon.status != 0) return Report(kSource, "calcBcon failed");
  }
  if (!SetRowAccessOnDisk(dem.DA, "DEM%DA%setRowAccess failed")) return;
  if (!SetRowAccessOnDisk(dem.grad, "DEM%grad%setRowAccess failed")) return;
  if (specific && !SetRowAccessOnDisk(dem.bcon, "DEM%bcon%setRowAccess failed")) return;

  R4Grid_type index;
  CreateGrid(index, {.gridTemplate = &dem});
  if (index.status != 0) return Report(kSource, "CreateGrid failed for threshold grid");
  if (DebugDEM()) WriteMessage("CreateGrid for threshold");

  const float smin = s.lowGradientUpperLimit;
  const float alpha = s.slopeExponent;
  const float cellsize = static_cast<float>(dem.cellsize);
  const float cellArea = static_cast<float>(dem.cellsize * dem.cellsize);
  ClassCounts steep, gentle;
  // Three row buffers, allocated once.
  std::vector<float> area, grad, bcon;
  const auto ncols = static_cast<size_t>(dem.ncols);
  const char* buffer = "bcon";
  try {
    if (specific) bcon.resize(ncols);
    buffer = "area";
    area.resize(ncols);
    buffer = "grad";
    grad.resize(ncols);
  } catch (const std::bad_alloc&) {
    return Report({.code = 200, .calledFrom = kSource, .objectName = buffer});
  }
  constexpr float kFill = -9999.0f;
  for (int32_t row = 1; row <= dem.nrows; ++row) {
    ExtractRowInto(dem.DA, row, std::span<float>(area), kFill);
    ExtractRowInto(dem.grad, row, std::span<float>(grad), kFill);
    if (specific) ExtractRowInto(dem.bcon, row, std::span<float>(bcon), kFill);
    for (size_t i = 0; i < area.size(); ++i) {
      float a = std::fabs(area[i]);
      if (a > 0.0f) {
        if (specific) a = a * cellsize / (bcon[i] <= 0.0f ? 1.0f : bcon[i]);
        else a = a * cellArea;
      }
      const float g = grad[i];
      if (!(g > 0.0f && a > 0.0f)) continue;
      const float v = std::pow(g, alpha) * a;
      const auto col = static_cast<int32_t>(i) + 1;
      SetR4CellColRow(index, col, row, v);
      int32_t bin = 0;
      if (!BinOf(v, bin)) continue;
      if (g > smin) steep.Add(bin); else gentle.Add(bin);
    }
  }

  const std::string path = TrimRight(dem.path), demID = TrimRight(dem.demID);
  const std::string raster = path + "threshold_" + demID;
  if (!OutputClashesWithInput(dem, raster, kSource)) {
    WritefltR4(index, raster);
    if (index.status == 0) WriteMessage("Created flt raster " + raster);
    else Report(kSource, "WriteFlt failed for threshold raster");
  }
  DestroyGrid(index);
  if (DebugDEM()) WriteMessage("DestroyGrid for threshold");

  // (1 + root 2) / 2 cells of channel per cell, in km per metre of cell size.
  // The steep class forms its factor in single precision, the gentle class in
  // double; the tables printed so far round them that way.
  const auto steepFactor = [cellsize](float area) { return cellsize * 0.0012071068f / area; };
  const auto gentleFactor = [&dem](float area) {
    return static_cast<float>(dem.cellsize * 0.001207106886024073 / static_cast<double>(area));
  };
  std::vector<std::string> lines = {
      "input path: " + path,
      "DEM ID    : " + demID,
      specific ? "Using specific area" : "NOT using specific area",
      "Smin: " + FreeFormat(smin),
      "Smax: " + FreeFormat(s.highGradientLowerLimit),
      "Alpha: " + FreeFormat(alpha),
      "Accumulation length scale: " + FreeFormat(smoothing),
      "Gradient length scale: " + FreeFormat(s.gradientLength),
      "",
      "Slopes greater than smin",
      "AREA,CHANNEL_DENSITY"};
  for (const std::string& r :
       ClassRows(steep, cellArea, steepFactor, " No DEM cells had a slope greater than " + FreeFormat(smin))) {
    lines.push_back(r);
  }
  lines.insert(lines.end(), {"", "Slopes less than smin", "AREA,CHANNEL_DENSITY"});
  for (const std::string& r :
       ClassRows(gentle, cellArea, gentleFactor, " No DEM cells had a slope less than " + FreeFormat(smin))) {
    lines.push_back(r);
  }

  // The table is written whole under a temporary name, then moved into place.
  const std::string table = path + "areathreshold_" + demID + ".csv";
  StagedFiles staged;
  const int32_t unit = GetFreeUnit();
  if (OpenTextUnit(unit, staged.Stage(table), FileStatus::Replace, FileAction::Write) != 0) {
    return Report({.code = 2, .calledFrom = kSource, .fileName = table});
  }
  UnitCloser closer(unit);
  for (const std::string& line : lines) {
    const int rc = line.empty() ? WriteTextLine(unit, "") : WriteFreeLine(unit, line);
    if (rc != 0) return Report({.code = 4, .calledFrom = kSource, .fileName = table});
  }
  if (closer.Close() != 0 || staged.Commit() != 0) {
    return Report({.code = 4, .calledFrom = kSource, .fileName = table});
  }
  WriteMessage("Created file " + table);
  dem.status = 0;
}

}  // namespace stormreach
