/*
 * Counts positive values in a table indexed by value minus the smallest positive one, sized by a
 * first pass and read upward so that ties come out ascending.
 */
#include "foundation/most_frequent.h"

#include <algorithm>
#include <limits>
#include <new>

#include "foundation/free_format.h"
#include "foundation/units.h"

namespace stormreach {

void Mode(std::vector<int32_t>& result, std::span<const int32_t> input) {
  result.clear();
  int32_t hi = std::numeric_limits<int32_t>::min();
  int32_t lo = std::numeric_limits<int32_t>::max();
  for (const int32_t v : input) {
    hi = std::max(hi, v);
    // Only positive values lower lo, so once hi is at least 1, hi - lo cannot overflow.
    if (v > 0) lo = std::min(lo, v);
  }
  if (hi < 1) return;  // no positive value (or no value at all)
  if (hi == lo) {
    result.push_back(hi);
    return;
  }
  std::vector<int32_t> counts;
  try {
    counts.assign(static_cast<size_t>(hi - lo) + 1, 0);
  } catch (const std::bad_alloc&) {
    WriteFreeLine(kScreenUnit, "ERROR in Mode; Cannot allocate icnt array");
    return;
  }
  for (const int32_t v : input) {
    if (v > 0) ++counts[static_cast<size_t>(v - lo)];
  }
  int32_t best = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    // For {3, 5, 5, 3, -9}, counts is {2, 0, 2}: 3 sets best to 2, the gap is skipped and 5 ties,
    // giving {3, 5}.
    if (counts[k] == 0 || counts[k] < best) continue;
    if (counts[k] > best) {
      best = counts[k];
      result.clear();
    }
    result.push_back(lo + static_cast<int32_t>(k));
  }
}

}  // namespace stormreach
