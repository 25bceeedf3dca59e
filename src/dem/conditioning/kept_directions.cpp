#include "dem/conditioning/kept_directions.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <sstream>
#include <string>

#include "foundation/messages.h"
#include "foundation/nearly_equal.h"
#include "foundation/text.h"
#include "grid/directions.h"
#include "grid/grid.h"
#include "grid/io/raster_header.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

// The largest 4-byte angle that is not past a full turn: 2 pi rounded to a
// 4-byte real lies a hair above 2 pi, and kept rasters hold it for north.
constexpr float kFullTurnR4 = static_cast<float>(kTwoPi);

std::string Geometry(const Grid_header& grid) {
  std::ostringstream text;
  text.precision(10);
  text << grid.ncols << " columns, " << grid.nrows << " rows, cell size " << grid.cellsize
       << ", corner " << grid.x0 << ", " << grid.y0;
  return text.str();
}

// The same cells: counts, cell size, and the corner within a thousandth of
// a cell (half a cell off, the clipped read would take values of other cells).
bool OnDemGrid(const Grid_header& kept, const Grid_header& dem) {
  const double near = 1e-3 * dem.cellsize;
  return kept.ncols == dem.ncols && kept.nrows == dem.nrows &&
         NearlyEqualR8(kept.cellsize, dem.cellsize, 1e-4) && std::fabs(kept.x0 - dem.x0) < near &&
         std::fabs(kept.y0 - dem.y0) < near;
}

std::string DemName(const DEM_type& dem) {
  const std::string file = TrimRight(dem.demFile);
  return file.empty() ? TrimRight(dem.path) + TrimRight(dem.demID) : file;
}

}  // namespace

float KeptAngleAsTaken(float angle) {
  if (std::isnan(angle) || std::isinf(angle)) return -1.0f;
  if (angle <= kFullTurnR4) return angle;
  // fmod is exact, so the result lies below 2 pi and rounds to at most kFullTurnR4.
  return static_cast<float>(std::fmod(static_cast<double>(angle), kTwoPi));
}

int32_t TakeInKeptDirections(DEM_type& dem, std::string_view source, std::string_view unreadText) {
  const bool readHere = !hasDataR4(dem.aspect);
  if (readHere) {
    dem.GetAspect();
    if (dem.aspect.status != 0) {
      Report(source, unreadText);
      return -1;
    }
  }
  // A raster read here is judged by its own header: the read clips it to the
  // DEM, which can hide a raster with fewer rows or columns.
  const std::string name = readHere ? TrimRight(dem.aspectFile) : std::string();
  Grid_header file;
  if (readHere) {
    ReadHeader(file, name);
    if (file.status != 0) {
      Report(source, unreadText);
      DestroyGrid(dem.aspect);
      return -1;
    }
    if (dem.fromFeet && !file.fromFeet)
      ConvertHeaderToMeters(file);  // as the clipped read takes it
  }
  const Grid_header& kept = readHere ? file : dem.aspect;
  if (!OnDemGrid(kept, dem.elev)) {
    Report({.calledFrom = std::string(source),
            .custom1 = "Kept flow directions " + (readHere ? name : std::string("in memory")) +
                       " (" + Geometry(kept) + ") do not lie on the DEM's grid",
            .custom2 = "DEM " + DemName(dem) + " (" + Geometry(dem.elev) + ")"});
    if (readHere) DestroyGrid(dem.aspect);
    return -1;
  }
  int64_t turned = 0, dropped = 0;
  const int32_t status =
      ChangeRowsInPlace(dem.aspect, {.source = "kept flow directions"}, [&](std::span<float> row) {
        for (float& a : row) {
          const float taken = KeptAngleAsTaken(a);
          if (std::memcmp(&taken, &a, sizeof a) == 0) continue;
          ++(taken < 0.0f ? dropped : turned);
          a = taken;
        }
      });
  if (status != 0) return -1;  // the pass has reported
  if (turned > 0)
    WriteMessage(" Kept angles past a full turn, taken modulo a turn: " + std::to_string(turned));
  if (dropped > 0)
    WriteMessage(" Kept angles NaN or infinite, computed instead: " + std::to_string(dropped));
  return 0;
}

}  // namespace stormreach
