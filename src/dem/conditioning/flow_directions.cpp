#include "dem/conditioning/flow_directions.h"

#include <algorithm>
#include <cmath>

#include "dem/conditioning/run_settings.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/window_access.h"

namespace stormreach {

namespace {

constexpr char kAngleSource[] = "angle1 in DEM_Module";

// The direction from the neighbour in `code` back to the cell. South-east's is
// taken as -pi/4 rather than 7 pi/4, so that with angles past pi shifted down
// by a turn (see ReturnShare) the window around it never wraps.
double ReturnCentre(int32_t code) {
  const double centre = Azimuth(Opposite(ToCompass(kD8Codes, code)));
  return centre > kPi + kHalfPi ? centre - kTwoPi : centre;
}

}  // namespace

float ReturnShare(int32_t code, float a) {
  const Compass point = ToCompass(kD8Codes, code);
  double angle = a;
  // Neighbours to the south and south-east return flow around north.
  if ((point == Compass::South || point == Compass::SouthEast) && angle > kPi) angle -= kTwoPi;
  const double centre = ReturnCentre(code);
  if (!(angle > centre - kQuarterPi && angle < centre + kQuarterPi)) return 0.0f;
  const float share =
      static_cast<float>(std::clamp(1.0 - std::fabs(angle - centre) / kQuarterPi, 0.0, 1.0));
  if (share < 1e-6f) return 0.0f;
  if (share > 0.999999f) return 1.0f;
  return share;
}

float angle1(DEM_type& dem, int32_t col, int32_t row) {
  const std::array<float, 9> window = ExtractR4Neighborhood(dem.elev, col, row);
  const float nodata = GetNodataR4(dem.elev);
  if (window[kWindowCentre - 1] == nodata) return kNoFlowAngle;

  auto refuseReturning = [&dem, col, row](float angle) {
    const int32_t code = NearestD8Code(angle);
    if (code < 1) return false;
    const Compass point = ToCompass(kD8Codes, code);
    const float theirs =
        ExtractR4ValueColRow(dem.aspect, col + ColStep(point), row + RowStep(point));
    return theirs >= 0.0f && ReturnShare(code, theirs) >= 0.5f;
  };
  const float angle =
      FlowRunSettings().useExistingFlowDirections
          ? FacetFlowAngle(window, nodata, refuseReturning)
          : FacetFlowAngle(window, nodata, [](float) { return false; });
  if (angle == kNoFlowAngle) {
    Report(kAngleSource, " Undefined flow direction");
    dem.status = -1;
  }
  return angle;
}

}  // namespace stormreach
