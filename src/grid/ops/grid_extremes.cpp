#include "grid/ops/grid_extremes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "grid/row_pass.h"

namespace stormreach {
namespace {

using row_pass::HoldsCells;

constexpr const char* kBothMinimumOptions =
    "Cannot specify greaterThanZero and IncludeNodata if nodata > 0.";
constexpr float kLargestR4 = std::numeric_limits<float>::max();  // 3.4028235e38
constexpr float kMaximumStart = -9999.0f;

// The window within the grid; nullopt when no cell of it lies in the grid.
std::optional<CellWindow> ClipToGrid(const Grid_header& grid, const CellWindow& w) {
  const CellWindow c{std::max(w.col1, 1), std::min(w.col2, grid.ncols), std::max(w.row1, 1),
                     std::min(w.row2, grid.nrows)};
  if (c.col2 < c.col1 || c.row2 < c.row1) return std::nullopt;
  return c;
}

CellWindow WholeGrid(const Grid_header& grid) { return {1, grid.ncols, 1, grid.nrows}; }

// Hands the window's part of each of its rows to `visit`, top row first.
// On disk the rows are read in the row view; `restoreView` puts a grid that
// was in the cell view back there afterwards. False when the row buffer
// cannot be had (reported); a failed record read is fatal.
template <class T, class Visit>
bool VisitWindow(TypedGrid<T>& grid, const CellWindow& window, const char* source,
                 bool restoreView, Visit visit) {
  if (!HoldsCells(grid)) return true;
  const std::optional<CellWindow> w = ClipToGrid(grid, window);
  if (!w) return true;
  const size_t first = static_cast<size_t>(w->col1 - 1);
  const size_t count = static_cast<size_t>(w->col2 - w->col1 + 1);
  if (!grid.onDisk) {
    for (int32_t row = w->row1; row <= w->row2; ++row) {
      visit(std::span<const T>(row_pass::MemoryRow(grid, row).subspan(first, count)));
    }
    return true;
  }
  std::vector<T> buffer;
  if (!row_pass::AllocateBuffer(buffer, grid.ncols, source, "rowarray")) return false;
  const bool backToCells = restoreView && !grid.rowAccess();
  for (int32_t row = w->row1; row <= w->row2; ++row) {
    row_pass::StopOnFailedTransfer(grid, source, true, ReadScratchRow(grid, row, buffer.data()));
    visit(std::span<const T>(buffer).subspan(first, count));
  }
  if (backToCells) grid.SetCellAccess();
  return true;
}

// Running extremes over the cells that `counts` accepts. Kept out of line:
// inlined into a pass that also reads scratch records, the running value is
// spilled to memory around the loop, which costs several times the loop.
template <class T, class Counts>
[[gnu::noinline]] T MinimumOf(std::span<const T> cells, T m, Counts counts) {
  for (const T v : cells) m = (counts(v) & (v < m)) ? v : m;
  return m;
}
template <class T, class Counts>
[[gnu::noinline]] T MaximumOf(std::span<const T> cells, T m, Counts counts) {
  for (const T v : cells) m = (counts(v) & (v > m)) ? v : m;
  return m;
}
// The minimum of the counted cells and the maximum of all, in one sweep.
template <class Counts>
[[gnu::noinline]] void MinimumAndMaximumOf(std::span<const float> cells, float& low, float& high, Counts counts) {
  float lo = low;
  float hi = high;
  for (const float v : cells) {
    lo = (counts(v) & (v < lo)) ? v : lo;
    hi = v > hi ? v : hi;
  }
  low = lo;
  high = hi;
}

constexpr auto kEveryCell = [](auto) { return true; };

// The extreme of a window: `rowExtreme(cells, running)` folds in each row's
// part; the start value when the row buffer cannot be had.
template <class T, class RowExtreme>
T WindowExtreme(TypedGrid<T>& grid, const CellWindow& window, T start, const char* source,
                RowExtreme rowExtreme) {
  T result = start;
  if (!VisitWindow(grid, window, source, true,
                   [&](std::span<const T> cells) { result = rowExtreme(cells, result); })) {
    return start;
  }
  return result;
}

template <class T, class Counts>
T WindowMinimum(TypedGrid<T>& grid, const CellWindow& window, T start, const char* source,
                Counts counts) {
  return WindowExtreme(grid, window, start, source,
                       [&](std::span<const T> cells, T m) { return MinimumOf(cells, m, counts); });
}

template <class T, class Counts>
T WindowMaximum(TypedGrid<T>& grid, const CellWindow& window, T start, const char* source,
                Counts counts) {
  return WindowExtreme(grid, window, start, source,
                       [&](std::span<const T> cells, T m) { return MaximumOf(cells, m, counts); });
}

// The cells a real minimum counts, settled once from its options.
struct MinimumRule {
  bool everyCell = false;
  float above = 0.0f;  // otherwise: cells greater than this
};

// nullopt (after the report) when both options ask for their own sets of cells.
std::optional<MinimumRule> SettleMinimumRule(R4Grid_type& grid, bool greaterThanZero,
                                             bool includeNodata, float greaterThan,
                                             const char* source) {
  if (greaterThanZero && includeNodata) {
    Report(source, kBothMinimumOptions);
    return std::nullopt;
  }
  if (includeNodata) return MinimumRule{.everyCell = true};
  return MinimumRule{.above = greaterThanZero ? greaterThan : GetNodataR4(grid)};
}

float RealMinimum(R4Grid_type& grid, const CellWindow& window, const MinimumRule& rule,
                  const char* source) {
  if (rule.everyCell) return WindowMinimum(grid, window, kLargestR4, source, kEveryCell);
  const float above = rule.above;
  return WindowMinimum(grid, window, kLargestR4, source, [above](float v) { return v > above; });
}

// ---- sign operations ----

// Grid in memory: each row of the window changed in place. On disk: row
// access, then each record of the window read, changed and written back.
template <class T, class Change>
void ChangeWindow(TypedGrid<T>& grid, const CellWindow& window, const char* source,
                  Change change) {
  if (!HoldsCells(grid)) return;
  const std::optional<CellWindow> w = ClipToGrid(grid, window);
  if (!w) return;
  const size_t first = static_cast<size_t>(w->col1 - 1);
  const size_t count = static_cast<size_t>(w->col2 - w->col1 + 1);
  if (!grid.onDisk) {
    for (int32_t row = w->row1; row <= w->row2; ++row) {
      change(row_pass::MemoryRow(grid, row).subspan(first, count));
    }
    return;
  }
  grid.SetRowAccess();
  if (grid.status != 0) {
    Report(source, "setRowAccess failed");
    return;
  }
  std::vector<T> buffer;
  if (!row_pass::AllocateBuffer(buffer, grid.ncols, source, "rowArray")) return;
  for (int32_t row = w->row1; row <= w->row2; ++row) {
    row_pass::StopOnFailedTransfer(grid, source, true, ReadScratchRow(grid, row, buffer.data()));
    change(std::span<T>(buffer).subspan(first, count));
    row_pass::StopOnFailedTransfer(grid, source, false, WriteScratchRow(grid, row, buffer.data()));
  }
  grid.status = 0;
}

// The window of SetNegativeR4, SetNegativeI4 and SetPositiveR4: a first bound
// given alone stands for its last bound too.
CellWindow SingleOrWholeWindow(const Grid_header& grid, const SignWindow& w) {
  return {w.col1.value_or(1), w.col2 ? *w.col2 : w.col1.value_or(grid.ncols), w.row1.value_or(1),
          w.row2 ? *w.row2 : w.row1.value_or(grid.nrows)};
}

// The window of SetPositiveI8: absent last bounds are the grid's last ones.
CellWindow BoundByBoundWindow(const Grid_header& grid, const SignWindow& w) {
  return {w.col1.value_or(1), w.col2.value_or(grid.ncols), w.row1.value_or(1),
          w.row2.value_or(grid.nrows)};
}

// -|v| and |v| of an integer; the most negative value has no positive
// counterpart and keeps its value.
template <class I>
I NegativeInteger(I v) {
  return v > 0 ? static_cast<I>(-v) : v;
}
template <class I>
I PositiveInteger(I v) {
  return v < 0 && v != std::numeric_limits<I>::min() ? static_cast<I>(-v) : v;
}

}  // namespace

int32_t MaxI1(I1Grid_type& grid, const ExtremeWindowOptions& options) {
  const int8_t m = WindowMaximum<int8_t>(grid, options.window.value_or(WholeGrid(grid)),
                                         int8_t{-15}, "MaxI1 in GridModule", kEveryCell);
  return m;
}

int32_t MinI4(I4Grid_type& grid, const MinI4Options& options) {
  const int32_t above = options.greaterThanZero.value_or(false) ? 0 : GetNodataI4(grid);
  return WindowMinimum<int32_t>(grid, options.window.value_or(WholeGrid(grid)),
                                std::numeric_limits<int32_t>::max(), "MinI4 in GridModule",
                                [above](int32_t v) { return v > above; });
}

int32_t maxI4(I4Grid_type& grid, const ExtremeWindowOptions& options) {
  return WindowMaximum<int32_t>(grid, options.window.value_or(WholeGrid(grid)), -9999,
                                "maxI4 in GridModule", kEveryCell);
}

int64_t maxI8(I8Grid_type& grid, const ExtremeWindowOptions& options) {
  return WindowMaximum<int64_t>(grid, options.window.value_or(WholeGrid(grid)), int64_t{-9999},
                                "maxI8 in GridModule", kEveryCell);
}

float MinR4(R4Grid_type& grid, const MinR4Options& options) {
  constexpr const char* kSource = "MinR4 in GridModule";
  const std::optional<MinimumRule> rule = SettleMinimumRule(
      grid, options.greaterThanZero.value_or(options.greaterThan.has_value()),
      options.IncludeNodata.value_or(false), options.greaterThan.value_or(0.0f), kSource);
  if (!rule) return 0.0f;
  return RealMinimum(grid, options.window.value_or(WholeGrid(grid)), *rule, kSource);
}

float MaxR4(R4Grid_type& grid, const MaxR4Options& options) {
  constexpr const char* kSource = "MaxR4 in GridModule";
  const CellWindow window = options.window.value_or(WholeGrid(grid));
  if (!options.lessThan) return WindowMaximum(grid, window, kMaximumStart, kSource, kEveryCell);
  const float below = *options.lessThan;
  return WindowMaximum(grid, window, kMaximumStart, kSource, [below](float v) { return v < below; });
}

void MinMaxR4(R4Grid_type& grid, float& minimum, float& maximum, const MinMaxR4Options& options) {
  constexpr const char* kSource = "MinMaxR4 in GridModule";
  const std::optional<MinimumRule> rule =
      SettleMinimumRule(grid, options.greaterThanZero.value_or(false),
                        options.IncludeNodata.value_or(false), 0.0f, kSource);
  if (!rule) return;
  float low = kLargestR4;
  float high = kMaximumStart;
  if (grid.onDisk && HoldsCells(grid)) grid.SetRowAccess();  // and it stays there
  const float above = rule->everyCell ? 0.0f : rule->above;
  const bool every = rule->everyCell;
  VisitWindow(grid, options.window.value_or(WholeGrid(grid)), kSource, false,
              [&](std::span<const float> cells) {
                if (every) {
                  MinimumAndMaximumOf(cells, low, high, kEveryCell);
                } else {
                  MinimumAndMaximumOf(cells, low, high, [above](float v) { return v > above; });
                }
              });
  minimum = low;
  maximum = high;
}

int64_t CountNonzeroI4(I4Grid_type& grid) {
  int64_t total = 0;
  VisitWindow(grid, WholeGrid(grid), "CountNonzeroI4 in Grid_Module", true,
              [&](std::span<const int32_t> cells) {
                int64_t n = 0;
                for (const int32_t v : cells) n += v != 0;
                total += n;
              });
  return total;
}

void SetNegativeR4(R4Grid_type& grid, const SignWindow& window) {
  ChangeWindow(grid, SingleOrWholeWindow(grid, window), "SetNegativeR4 in Grid_Module",
               [](std::span<float> cells) {
                 for (float& v : cells) v = std::copysign(v, -1.0f);
               });
}

void SetNegativeI4(I4Grid_type& grid, const SignWindow& window) {
  const int32_t nd = GetNodataI4(grid);
  ChangeWindow(grid, SingleOrWholeWindow(grid, window), "SetNegativeI4 in Grid_Module",
               [nd](std::span<int32_t> cells) {
                 for (int32_t& v : cells) v = v != nd ? NegativeInteger(v) : v;
               });
}

void SetPositiveR4(R4Grid_type& grid, const SignWindow& window) {
  const float nd = GetNodataR4(grid);
  ChangeWindow(grid, SingleOrWholeWindow(grid, window), "SetPositiveR4 in Grid_Module",
               [nd](std::span<float> cells) {
                 for (float& v : cells) v = v != nd ? std::fabs(v) : v;
               });
}

void SetPositiveI4(I4Grid_type& grid, const SignWindow& window) {
  const int32_t nd = GetNodataI4(grid);
  ChangeWindow(grid, BoundByBoundWindow(grid, window), "SetPositiveI4 in Grid_Module",
               [nd](std::span<int32_t> cells) {
                 for (int32_t& v : cells) v = v != nd ? PositiveInteger(v) : v;
               });
}

void SetPositiveI8(I8Grid_type& grid, const SignWindow& window) {
  const int64_t nd = GetNodataI8(grid);
  ChangeWindow(grid, BoundByBoundWindow(grid, window), "SetPositiveI8 in Grid_Module",
               [nd](std::span<int64_t> cells) {
                 for (int64_t& v : cells) v = v != nd ? PositiveInteger(v) : v;
               });
}

}  // namespace stormreach
