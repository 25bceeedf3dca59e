// State of the flow accumulation that outlives one call: the routing shares
// of channel cells; the recording of channel heads into the run settings'
// head grid and list, which the D8 tracing reads; the lookup of a cell's
// initiation criteria.
// One record per process (`AccumulationState()`), never copied.
#pragma once

#include <cstdint>
#include <limits>

#include "dem/conditioning/run_settings.h"

namespace stormreach {

struct AccumulationStateType {
  // A channel cell sends its whole flow to a receiver that gets at least
  // maxShare of it, and leaves a receiver that gets less than minShare to the
  // other one; in between the plan curvatures (against planThreshold)
  // decide. Each AccumulateFlow call that names them changes them for later
  // calls as well, also those of later keyword runs, which do not reset them.
  double minShare = 0.25;
  double maxShare = 0.75;
  float planThreshold = 0.0f;

  // Largest number of channel heads the run's head list (`initPoints` of the
  // run settings) may hold: a growth beyond it fails as an allocation would.
  int64_t initPointLimit = std::numeric_limits<int32_t>::max();

  AccumulationStateType() = default;
  AccumulationStateType(const AccumulationStateType&) = delete;
  AccumulationStateType& operator=(const AccumulationStateType&) = delete;
};

AccumulationStateType& AccumulationState();

// Back to the values at program start.
void ResetAccumulationState();

// Appends a head to the run's `initPoints`, growing the list by 1000 entries
// when it is full. False, after a report (code 200, object "initPoints"), when it cannot
// grow; the list is then unchanged.
bool AddInitPoint(int32_t col, int32_t row);

// The D8 code of an aspect by sectors of pi/8 counted from north: sector
// s = int(aspect / (pi/8)) + 1 for s = 1..17 gives N, NE, NE, E, E, SE, SE,
// S, S, SW, SW, W, W, NW, NW, N, N. -1 for an aspect outside the 17 sectors
// (negative beyond -pi/8, 17 pi/8 and above, NaN).
int32_t AspectSectorD8(float aspect);

// The criteria row that applies at (col, row): through the criteria ID grid
// and its ID-to-row map when a criteria table is in use, else the one row of
// the uniform criteria. Null when there is none: no row at all, or an ID
// (0, -9999, ...) that the map does not hold, so no channel starts there.
const InitiationCriteriaType* CriteriaAt(int32_t col, int32_t row);

// Copies a criteria row into the run's scalar thresholds (which therefore
// hold the last row used after an accumulation).
void LoadCriteria(const InitiationCriteriaType& criteria);

}  // namespace stormreach
