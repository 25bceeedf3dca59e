// D-infinity flow shares and cell indices. (Contour length and the
// D-infinity angle of a DEM cell are DEM_type::calcBcon and DEM_type::DinfAngle.)
//
// Direction numbers k = 1..8 are kDinfDirections (grid/directions.h): west,
// south-west, south, south-east, east, north-east, north, north-west, with
// centre azimuth (7 - k) pi/4.
#pragma once

#include <cstdint>

#include "grid/directions.h"

namespace stormreach {

// Fraction 0..1 of the flow at azimuth `angle` that goes to direction k:
// 1 at the centre of k, falling linearly to 0 at the neighbouring directions;
// snapped to 0 below 1e-6 and to 1 above 0.999999. Any k outside 1..8 gives 0.
float DinfShare(float angle, int32_t k);

// The same fraction in 8 bytes, with the second receiving neighbour as a
// code 1 east .. 8 south-east; share 0 and receiver 0 outside the window.
void DinfShareAndReceiver(float angle, int32_t k, double& share, int32_t& receiver);

// index = (row - 1) * columnCount + col.
void CellIndex8(int64_t& index, int32_t col, int32_t row, int32_t columnCount);
void CellIndex4(int32_t& index, int32_t col, int32_t row, int32_t columnCount);

}  // namespace stormreach
