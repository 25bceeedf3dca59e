// Area-threshold calibration: how dense the channels would be for each
// threshold of the area-slope index, to compare with observed densities.
//
// In: the DEM with its contributing area `DA` (cells), gradient `grad` and,
// with specific area, contour length `bcon`, each read or computed when not
// loaded (and left loaded); the run's "LOW GRADIENT UPPER LIMIT" (Smin),
// "HIGH GRADIENT LOWER LIMIT", "SLOPE EXPONENT" (alpha), smoothing and
// gradient length scales. For every cell with gradient g > 0 and area a > 0
// (square metres, or metres per unit contour width with specific area) the
// index is g^alpha * a.
// Out, in the DEM's folder: the index raster "threshold_" + demID (nodata
// elsewhere) and the table "areathreshold_" + demID + ".csv": for cells
// steeper than Smin and for the others, the channel density (km per km2) if
// channels began wherever the index reaches 10^(b/10), b = 70 down to -10,
// from the highest bin that holds a cell. Bin b holds the indices whose
// log10 / 0.1 truncates to b, so bin 0 is twice as wide as the others.
// dem.status: 0 once the table is written (a failed raster write is
// reported and passed over), -1 after a failure.
#pragma once

#include "dem/dem_type.h"

namespace stormreach {

void Calibrate(DEM_type& dem);

}  // namespace stormreach
