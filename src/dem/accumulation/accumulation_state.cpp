/*
 * Keeps the process-wide record of routing shares and works beside it on the run settings, which
 * hold the heads, the criteria rows and the thresholds. CriteriaAt finds the row that applies to a
 * cell and LoadCriteria copies it into the scalar thresholds, so the thresholds describe a cell
 * only after its row is loaded.
 */
#include "dem/accumulation/accumulation_state.h"

#include <cmath>
#include <new>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"

namespace stormreach {

AccumulationStateType& AccumulationState() {
  static AccumulationStateType state;
  return state;
}

void ResetAccumulationState() {
  // The record cannot be assigned as a whole, so each field is set here; the values must match the
  // initializers in the struct.
  AccumulationStateType& s = AccumulationState();
  s.minShare = 0.25;
  s.maxShare = 0.75;
  s.planThreshold = 0.0f;
  s.initPointLimit = std::numeric_limits<int32_t>::max();
}

bool AddInitPoint(int32_t col, int32_t row) {
  std::vector<InitPointType>& points = FlowRunSettings().initPoints;
  const int64_t limit = AccumulationState().initPointLimit;
  constexpr int64_t kStep = 1000;
  if (points.size() == points.capacity()) {
    // The limit is tested against the new capacity, not the number of heads: with a limit of 2500,
    // a capacity of 2000 would need 3000 and is refused.
    const int64_t room = static_cast<int64_t>(points.capacity()) + kStep;
    bool grown = room <= limit;
    if (grown) {
      try {
        points.reserve(static_cast<size_t>(room));
      } catch (const std::bad_alloc&) {
        grown = false;
      }
    }
    if (!grown) {
      Report({.code = 200, .calledFrom = "dparea1_con in DEM_module", .objectName = "initPoints"});
      return false;
    }
  }
  points.push_back({col, row});
  return true;
}

int32_t AspectSectorD8(float aspect) {
  // Sector s = 1..17; sectors 1 and 16..17 are north, each direction owns the
  // two sectors around its azimuth.
  static constexpr int32_t kCodes[17] = {3, 2, 2, 1, 1, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3};
  const float sectors = aspect / (kQuarterPiR4 / 2.0f);
  // NaN fails both comparisons and yields -1. Truncation toward zero puts -0.5 in entry 0, while
  // an aspect of 1.0 gives about 2.55, entry 2, code 2.
  if (!(sectors > -1.0f && sectors < 17.0f)) return -1;
  return kCodes[static_cast<int32_t>(sectors)];
}

const InitiationCriteriaType* CriteriaAt(int32_t col, int32_t row) {
  FlowRunSettingsType& s = FlowRunSettings();
  if (s.criteria.empty()) return nullptr;
  if (!s.useCriteriaTable || !hasDataI4(s.criteriaIdGrid)) return &s.criteria.front();
  const int64_t id = ExtractI4ValueColRow(s.criteriaIdGrid, col, row);
  // Map rows count from 1, so a row of 0 becomes -1 and is refused below.
  const int64_t index = static_cast<int64_t>(s.criteriaRow.RowOf(id)) - 1;
  if (index < 0 || index >= static_cast<int64_t>(s.criteria.size())) return nullptr;
  return &s.criteria[static_cast<size_t>(index)];
}

void LoadCriteria(const InitiationCriteriaType& c) {
  FlowRunSettingsType& s = FlowRunSettings();
  s.lowGradientUpperLimit = c.lowGradient;
  s.highGradientLowerLimit = c.highGradient;
  s.slopeExponent = c.slopeExponent;
  s.slopeAreaLow = c.slopeAreaLow;
  s.slopeAreaHigh = c.slopeAreaHigh;
  s.localReliefLow = c.localReliefLow;
  s.accumLow = c.accumLow;
  s.localReliefHigh = c.localReliefHigh;
  s.accumHigh = c.accumHigh;
  s.planThresholdLowGradient = c.planLow;
  s.planThresholdHighGradient = c.planHigh;
  s.minLengthLow = c.minLengthLow;
  s.minLengthHigh = c.minLengthHigh;
}

}  // namespace stormreach
