// Channel-initiation candidate thresholds: the first step of the flow
// accumulation.
//
// In: the DEM's gradient and plan-curvature grids (and its contour lengths
// with specific area), the run's initiation criteria with their criteria ID
// grid, the initiation mask `initMask` (may hold no data), the local relief
// when the local-relief test is on, and the initiation, no-initiation and lake
// lists of the run. Out: `checkGrid` (on the DEM's geometry, every cell 0 on
// entry) with the contributing area in cells at which a channel may start:
// 0 where none may, 1.0 where one must, else the threshold.
//
// Mask codes: 3 forces a head; another positive code eases initiation (the
// area-slope threshold alone, held to 1.1..100 cells); 0 applies the full
// criteria (plan curvature, area-slope, local relief); a negative code leaves
// only the local-relief test. A cell whose criteria ID has no criteria row
// gets 0. Afterwards no-initiation areas and lakes (forced heads excepted)
// and everything outside the initiation areas lose their thresholds.
#pragma once

#include <cstdint>

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

// 0 on success, -1 after a reported failure.
// May stop the process (exit status 1): when the local-relief raster cannot be read.
int32_t IdentifyCandidateSites(DEM_type& dem, R4Grid_type& checkGrid);

}  // namespace stormreach
