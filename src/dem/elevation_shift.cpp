/*
 * Tries the shift on the two extreme elevations alone, in single precision, and gives the amount
 * only if both results stay in range.
 */
#include "dem/elevation_shift.h"

#include <cmath>
#include <string>

#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach {

std::optional<float> ElevationShiftFor(float lowest, float highest, float margin, std::string_view source) {
  const float amount = lowest - margin;
  // A NaN bound makes this comparison false, so it falls through to the finiteness tests and is
  // refused.
  if (lowest > highest) return amount;
  // In the arithmetic of the shift itself: the lowest and highest cells as
  // they would come out.
  const float bottom = lowest - amount;
  const float top = highest - amount;
  // With lowest 20000000 and margin 0.5, the amount rounds to 20000000, bottom becomes 0 and the
  // range is refused.
  if (std::isfinite(lowest) && std::isfinite(highest) && std::isfinite(amount) && bottom > 0.0f &&
      std::isfinite(top) && top <= kLargestRoundedElevation) {
    return amount;
  }
  Report({.calledFrom = std::string(source),
          .custom1 = "Elevations from " + Trim(FreeFormat(lowest)) + " to " + Trim(FreeFormat(highest)) +
                     " cannot be held after the elevation shift",
          .custom2 = "Shifted by " + Trim(FreeFormat(amount)) + ", they must lie above 0 and at most " +
                     Trim(FreeFormat(kLargestRoundedElevation)) + " in 4-byte reals"});
  return std::nullopt;
}

}  // namespace stormreach
