/*
 * Turns the caller's options into a whole-cell size limit and a set of rules, then has
 * FillHoleCells apply them in place to the elevation grid.
 */
#include "dem/conditioning/dem_hole_fill.h"

#include <cmath>
#include <cstdint>

#include "foundation/messages.h"
#include "grid/ops/cell_walk.h"
#include "grid/ops/hole_fill.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "FillHoles in DEM_Module";
constexpr float kDefaultMaxSize = 1.0e6f;

}  // namespace

void FillHoles(DEM_type& dem, const DEMFillHolesOptions& options) {
  // Holds through both early returns, so a caller sees 0 only after the fill has run to its end.
  dem.status = -1;
  WriteMessage("Filling data holes in the DEM");
  const float nodata = options.nodata.value_or(GetNodataR4(dem.elev));
  const float minimum = options.min_elev.value_or(0.0f);
  // The limit is counted in whole cells of the DEM, in 4-byte arithmetic.
  const float cellArea = static_cast<float>(dem.cellsize * dem.cellsize);
  const float maxSize =
      options.max_size && *options.max_size > 0.0f ? *options.max_size : kDefaultMaxSize;
  // With 30 m cells the default gives 1.0e6 / 900 = 1111.1, so 1111 cells; limitArea below turns
  // that back into 999900, the area the rounded limit stands for.
  const int32_t cellLimit = cell_walk::RoundToWhole(maxSize / cellArea);

  // Comes before the fill, so a failed switch returns with no elevation touched.
  if (dem.elev.onDisk) {
    dem.elev.SetCellAccess();
    if (dem.elev.status != 0) {
      Report(kSource, "self%elev%setCellAccess failed");
      return;
    }
  }
  const HoleFillRules rules{
      .nodata = nodata,
      .minimum = minimum,
      .minimumIsData = true,
      .cellLimit = cellLimit,
      .limitArea = static_cast<double>(cellLimit) * dem.cellsize * dem.cellsize,
      .minimumLabel = "  min_elev        = ",
      .source = kSource,
      .walkSource = "GetHoleSize contained in FillHoles in DEM_Module"};
  if (FillHoleCells(dem.elev, rules) < 0) return;
  dem.status = 0;
}

}  // namespace stormreach
