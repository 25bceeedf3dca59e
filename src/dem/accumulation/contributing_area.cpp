/*
 * Computes contributing area by walking upslope depth first, and turns the check grid into channel
 * codes on the way. Walker keeps its path on a stack: a neighbour that drains to the top cell is
 * pushed while its area is still 0, and once its eight directions are examined it is popped and
 * hands its area to the cell below. A hand-over calls Route for channel cells, then Pass, then
 * HeadTest, because routing can raise the share to pass and the head test needs the area just
 * added. GridCells and MemoryCells give Walker the same operations on grids reached in different
 * ways.
 */
#include "dem/accumulation/contributing_area.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "dem/accumulation/accumulation_state.h"
#include "dem/conditioning/run_settings.h"
#include "dem/contour_dinf.h"
#include "foundation/messages.h"
#include "foundation/nearly_equal.h"
#include "grid/cell_access.h"
#include "grid/directions.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "dparea1_con in DEM_module";

// Channel codes of the check grid.
constexpr float kChannel = -0.1f;
constexpr float kRouted = -0.2f;
constexpr float kLeftToOther = -0.3f;
constexpr float kForcedHead = 1.0f;

// The open range leaves out 0, which means no initiation, and values of -1 and below, which are
// flow lengths.
bool IsChannelCode(float c) { return c > -0.5f && c < 0.0f; }

// The D8 code of the step back: from the neighbour in direction d to the cell.
int32_t ReverseD8(int32_t d) { return d + 4 > 8 ? d - 4 : d + 4; }

constexpr auto kColStep = ColSteps(kD8Codes);
constexpr auto kRowStep = RowSteps(kD8Codes);
// Codes run from 1 and the table from 0, so d must be 1 to 8; Route deals with a missing receiver
// (code below 1) before it gets here.
int32_t ColStepOf(int32_t d) { return kColStep[static_cast<size_t>(d - 1)]; }
int32_t RowStepOf(int32_t d) { return kRowStep[static_cast<size_t>(d - 1)]; }

// Cell access through the grid accessors: grids in memory or on disk.
class GridCells {
 public:
  explicit GridCells(ContributingAreaGrids& g) : g_(g) {}
  bool inGrid(int32_t c, int32_t r) const { return IsInGrid(g_.accum, c, r); }
  float aspect(int32_t c, int32_t r) { return ExtractR4ValueColRow(g_.dem.aspect, c, r); }
  void setAspect(int32_t c, int32_t r, float v) { SetR4CellColRow(g_.dem.aspect, c, r, v); }
  double accum(int32_t c, int32_t r) { return extractR8ValueColRow(g_.accum, c, r); }
  void setAccum(int32_t c, int32_t r, double v) { SetR8Cell(g_.accum, c, r, v); }
  float check(int32_t c, int32_t r) { return ExtractR4ValueColRow(g_.checkGrid, c, r); }
  void setCheck(int32_t c, int32_t r, float v) { SetR4CellColRow(g_.checkGrid, c, r, v); }
  float grad(int32_t c, int32_t r) { return ExtractR4ValueColRow(g_.dem.grad, c, r); }
  float plan(int32_t c, int32_t r) { return ExtractR4ValueColRow(g_.dem.plan, c, r); }

 private:
  ContributingAreaGrids& g_;
};

template <class T>
bool HoldsAllCells(const TypedGrid<T>& grid, const Grid_header& like) {
  // MemoryCells computes one index from the stride of accum and uses it for all its grids, so a
  // grid that is padded, of another size or on disk would be read at the wrong place.
  return !grid.onDisk && grid.hasValues() && grid.ncols == like.ncols && grid.nrows == like.nrows &&
         grid.padCells() == 0 && grid.rowStride() == like.ncols;
}

// Direct access to unpadded grids held in memory, for the hot path: one
// index serves every grid (see AllInMemory).
class MemoryCells {
 public:
  // The pointers are taken once, so the grids must keep their storage while this object or a copy
  // of it is in use.
  explicit MemoryCells(ContributingAreaGrids& g)
      : ncols_(g.accum.ncols), nrows_(g.accum.nrows), stride_(g.accum.rowStride()),
        aspect_(Origin(g.dem.aspect)), grad_(Origin(g.dem.grad)), plan_(Origin(g.dem.plan)),
        check_(Origin(g.checkGrid)), accum_(Origin(g.accum)), planNodata_(GetNodataR4(g.dem.plan)) {}
  bool inGrid(int32_t c, int32_t r) const {
    // One unsigned comparison covers both ends: column 0 gives -1, which wraps to a huge number
    // and fails, and column ncols + 1 gives ncols, which fails as well.
    return static_cast<uint32_t>(c - 1) < static_cast<uint32_t>(ncols_) &&
           static_cast<uint32_t>(r - 1) < static_cast<uint32_t>(nrows_);
  }
  float aspect(int32_t c, int32_t r) { return aspect_[At(c, r)]; }
  void setAspect(int32_t c, int32_t r, float v) { aspect_[At(c, r)] = v; }
  double accum(int32_t c, int32_t r) { return accum_[At(c, r)]; }
  void setAccum(int32_t c, int32_t r, double v) { accum_[At(c, r)] = v; }
  float check(int32_t c, int32_t r) { return check_[At(c, r)]; }
  void setCheck(int32_t c, int32_t r, float v) { check_[At(c, r)] = v; }
  float grad(int32_t c, int32_t r) { return grad_[At(c, r)]; }
  // Route asks for the plan value of a child's other receiver, which can lie off the grid, so this
  // getter tests the position where the others rely on the caller having done so.
  float plan(int32_t c, int32_t r) { return inGrid(c, r) ? plan_[At(c, r)] : planNodata_; }

 private:
  // Cell (1, 1); cell (c, r) is [(r - 1) * stride + c - 1] from it.
  template <class T>
  static T* Origin(TypedGrid<T>& grid) {
    return grid.data() + grid.index(1, 1);
  }
  // Widened to 64 bits before multiplying, so that large grids do not overflow. With a stride of
  // 100, cell (3, 2) is element 102.
  int64_t At(int32_t c, int32_t r) const { return static_cast<int64_t>(r - 1) * stride_ + (c - 1); }

  int32_t ncols_, nrows_;
  int64_t stride_;
  float* aspect_;
  float* grad_;
  float* plan_;
  float* check_;
  double* accum_;
  float planNodata_;
};

bool AllInMemory(const ContributingAreaGrids& g) {
  return HoldsAllCells(g.accum, g.accum) && HoldsAllCells(g.checkGrid, g.accum) &&
         HoldsAllCells(g.dem.aspect, g.accum) && HoldsAllCells(g.dem.grad, g.accum) &&
         HoldsAllCells(g.dem.plan, g.accum);
}

// One entry of a walk's stack.
struct HoldCell {
  int32_t col, row;
  int32_t counter;     // last direction examined, 0..9
  int32_t childDir;    // direction to the cell above this one on the stack
  int32_t childOther;  // that child's other receiver, seen from the child
  // Fixed when the cell is pushed; Route can still replace it by 1 when the cell is popped.
  double share;        // share of this cell's flow going to the cell below it
};

template <class Cells>
class Walker {
 public:
  Walker(ContributingAreaGrids& grids, Cells cells)
      : grids_(grids), cells_(cells), settings_(FlowRunSettings()), state_(AccumulationState()) {
    const double cellsize = grids.dem.cellsize;
    // Odd codes are straight steps and even ones diagonals: with 10 m cells dist_[1] is 10 and
    // dist_[2] about 14.14. Entry 0 is not used.
    for (int32_t k = 1; k <= 8; ++k) dist_[k] = k % 2 == 1 ? cellsize : cellsize * 1.4142135623730951;
    decay_ = settings_.decayConductivity > 0.0;
  }

  // False when the walk ended early on a report.
  bool Walk(int32_t col, int32_t row, bool recordHeads) {
    SetRecordHeads(recordHeads);
    const size_t firstRoom =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kStep), grids_.holdCellLimit));
    if (firstRoom < 1 || !Reserve(firstRoom)) {
      Report({.code = 200, .calledFrom = kSource, .objectName = "cell initial allocation"});
      return false;
    }
    hold_.clear();
    hold_.push_back({col, row, 0, 0, 0, 0.0});
    // The cell's own area, which also marks it as visited. Flow that circles back to a cell still
    // on the stack finds a nonzero area and does not push it again.
    cells_.setAccum(col, row, 1.0);
    while (true) {
      const size_t top = hold_.size() - 1;
      // The counter is stored in the entry, so a cell resumes at its next direction after the
      // cells pushed above it are finished. Values 1 to 8 are examined and 9 means the cell is
      // complete.
      const int32_t k = ++hold_[top].counter;
      if (k <= 8) {
        if (!Examine(top, k)) return false;
        continue;
      }
      // The start cell has no receiver on the stack, so its area stays where it is. If it drains
      // to a cell of a later walk, Examine finds it done and takes its area then.
      if (top == 0) return true;
      // Copied because the pop ends the life of the entry.
      const HoldCell u = hold_[top];
      hold_.pop_back();
      const HoldCell& r = hold_[top - 1];
      // Read before Route, which may overwrite it: HeadTest needs the code, or the flow length,
      // with which the cell arrived.
      const float c = cells_.check(u.col, u.row);
      double share = u.share;
      if (IsChannelCode(c)) Route(u.col, u.row, r.col, r.row, r.childDir, r.childOther, c, share);
      Pass(u.col, u.row, r.col, r.row, r.childDir, share * cells_.accum(u.col, u.row));
      if (!HeadTest(r.col, r.row, c, r.counter)) return false;
    }
  }

  void SetRecordHeads(bool on) { recordHeads_ = on; }

  bool MarkHead(int32_t col, int32_t row) {
    // The check grid is changed before the head is recorded, so the cell stays a channel even when
    // the list cannot grow and false is returned.
    cells_.setCheck(col, row, kChannel);
    if (!recordHeads_) return true;
    SetR4CellColRow(settings_.initPointGrid, col, row, 1.0f);
    return AddInitPoint(col, row);
  }

  void Route(int32_t uCol, int32_t uRow, int32_t rCol, int32_t rRow, int32_t d, int32_t other,
             float c, double& share) {
    auto routeWhole = [&] {
      cells_.setCheck(uCol, uRow, kRouted);
      cells_.setCheck(rCol, rRow, kChannel);
      if (!settings_.usePreferentialFlow) {
        // d points from the receiver to the child, so the child's new aspect needs the opposite
        // code: 2 becomes 6, and 7 becomes 3.
        cells_.setAspect(uCol, uRow, AzimuthR4(ToCompass(kD8Codes, ReverseD8(d))));
      }
      share = 1.0;
    };
    auto leave = [&] { cells_.setCheck(uCol, uRow, kLeftToOther); };
    // The other receiver has already declined this flow, so this one takes all of it whatever its
    // share.
    if (c == kLeftToOther) {
      routeWhole();
      return;
    }
    if (c != kChannel) return;
    // A dominant share, or the lack of a second receiver, settles the matter without looking at
    // plan values. This test must come first, because the comparison below needs a valid code in
    // other.
    if (share >= state_.maxShare || other < 1) {
      routeWhole();
    } else if (share < state_.minShare) {
      leave();
    } else {
      // a belongs to this receiver and b to the other one. With a threshold of 0.1, a = 0.3
      // against b = 0.2 takes the flow whole, and a = 0.05 against b = 0.2 leaves it. For 0.02
      // against 0.05 neither reaches the threshold, so the larger share decides, as it does when
      // both are nearly equal; a share of exactly 0.5 takes the flow.
      const float a = cells_.plan(rCol, rRow);
      const float b = cells_.plan(uCol + ColStepOf(other), uRow + RowStepOf(other));
      const float threshold = state_.planThreshold;
      bool whole;
      if (NearlyEqualR4(a, b)) {
        whole = !(share < 0.5);
      } else if (a >= threshold) {
        whole = !(a <= b);
      } else if (b >= threshold) {
        whole = false;
      } else {
        whole = !(share < 0.5);
      }
      if (whole) routeWhole(); else leave();
    }
  }

 private:
  static constexpr size_t kStep = 1000;

  bool Reserve(size_t room) {
    if (room <= hold_.capacity()) return true;
    if (static_cast<int64_t>(room) > grids_.holdCellLimit) return false;
    try {
      // Only the capacity changes here. Both a refusal by the limit and a failed allocation come
      // back as false, and the caller reports them.
      hold_.reserve(room);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Direction k of the top entry: push the neighbour when it is new, else
  // take its area.
  bool Examine(size_t top, int32_t k) {
    const int32_t col = hold_[top].col, row = hold_[top].row;
    const int32_t nc = col + ColStepOf(k), nr = row + RowStepOf(k);
    if (!cells_.inGrid(nc, nr)) return true;
    const float a = cells_.aspect(nc, nr);
    // Written as a negated test so that NaN is turned away along with negative aspects.
    if (!(a >= 0.0f)) return true;
    double share = 0.0;
    int32_t other = 0;
    DinfShareAndReceiver(a, k, share, other);
    // The neighbour's flow goes elsewhere, so it is not upslope of this cell.
    if (share == 0.0) return true;
    const double x = cells_.accum(nc, nr);
    // A cell is done once its area is 1 or more (or nodata), so "nearly 0"
    // is exactly 0 here.
    if (x == 0.0) {
      if (cells_.check(nc, nr) == kForcedHead && !MarkHead(nc, nr)) return false;
      // Set before the push for the same reason as in Walk: the area must be nonzero while the
      // cell is on the stack.
      cells_.setAccum(nc, nr, 1.0);
      hold_[top].childDir = k;
      hold_[top].childOther = other;
      // Room grows by at least 1000 and at least doubles, for instance from 1000 to 2000 to 4000,
      // which keeps copying rare on long paths. Growing may move the entries, so they are
      // addressed by index and not held by reference.
      if (hold_.size() == hold_.capacity() &&
          !Reserve(hold_.capacity() + std::max(kStep, hold_.capacity()))) {
        Report({.code = 200, .calledFrom = kSource, .objectName = "holdCell"});
        return false;
      }
      hold_.push_back({nc, nr, 0, 0, 0, share});
      return true;
    }
    // A finished neighbour goes through the same hand-over as a popped cell in Walk, so the two
    // sequences must be kept alike.
    const float c = cells_.check(nc, nr);
    if (IsChannelCode(c)) Route(nc, nr, col, row, k, other, c, share);
    Pass(nc, nr, col, row, k, share * x);
    return HeadTest(col, row, c, k);
  }

  // Adds the area `amount` that the cell (uc, ur) sends over step k to (rc, rr).
  void Pass(int32_t uc, int32_t ur, int32_t rc, int32_t rr, int32_t k, double amount) {
    double f = 1.0;
    if (decay_) f = PassingFraction(uc, ur, k);
    // The amount is dropped, yet the caller still runs HeadTest on the receiver.
    if (f <= 0.0) return;
    cells_.setAccum(rc, rr, cells_.accum(rc, rr) + amount * f);
  }

  // The fraction of its area a cell passes over a step of k when flow decays
  // with travel: nothing from a flat cell.
  double PassingFraction(int32_t uc, int32_t ur, int32_t k) {
    const double theta = std::atan(static_cast<double>(cells_.grad(uc, ur)));
    const double s = settings_.decayConductivity * settings_.decayDuration * std::sin(theta);
    if (s <= 0.0) return 0.0;
    // With lambda 0.02, a 10 m step and a cosine near 1, about 0.8 of the area passes. A long step
    // can bring the result below 0, which Pass treats as nothing.
    const double lambda = std::clamp(std::fabs(std::log(settings_.decayProportion) / s), 0.0, 1.0);
    return 1.0 - lambda * dist_[k] / std::cos(theta);
  }

  // After an upslope cell with code c passed area to (col, row) over step k.
  bool HeadTest(int32_t col, int32_t row, float c, int32_t k) {
    const float v = cells_.check(col, row);
    if (v == kForcedHead) return MarkHead(col, row);
    // Lengths travel down as negative codes: a cell at -30 that drains over a straight 10 m step
    // gives 40 here. Channel codes lie above -1 and add nothing, so the length is then the step
    // alone.
    const double length = dist_[k] + (c <= -1.0f ? std::fabs(static_cast<double>(c)) : 0.0);
    if (v > 0.0f) {
      // Tested after each contribution, so a cell can reach its threshold before its remaining
      // neighbours have been examined.
      if (!(static_cast<float>(cells_.accum(col, row)) >= v)) return true;
      const InitiationCriteriaType* criteria = CriteriaAt(col, row);
      if (criteria == nullptr) return true;
      LoadCriteria(*criteria);
      const float g = cells_.grad(col, row);
      double minimum;
      if (g < criteria->lowGradient) {
        minimum = criteria->minLengthLow;
      } else if (g > criteria->highGradient) {
        minimum = criteria->minLengthHigh;
      } else {
        // Linear between the two gradients: with lowGradient 0.1, minLengthLow 100 and
        // minLengthRate -125, a gradient of 0.3 needs 75.
        minimum = criteria->minLengthLow + (g - criteria->lowGradient) * criteria->minLengthRate;
      }
      if (length >= minimum) return MarkHead(col, row);
      // The length replaces the area threshold, so this cell's threshold is not tested again.
      cells_.setCheck(col, row, static_cast<float>(-length));
    } else if (v <= -1.0f) {
      if (length > std::fabs(static_cast<double>(v))) {
        cells_.setCheck(col, row, static_cast<float>(-length));
      }
    }
    return true;
  }

  ContributingAreaGrids& grids_;
  Cells cells_;
  FlowRunSettingsType& settings_;
  AccumulationStateType& state_;
  double dist_[9] = {};
  bool decay_ = false;
  bool recordHeads_ = false;
  // Emptied for each walk but keeps its capacity, so one Walker can serve many walks without
  // allocating anew.
  std::vector<HoldCell> hold_;
};

template <class Cells>
void WalkAll(ContributingAreaGrids& grids, Cells cells, bool recordHeads) {
  Walker<Cells> walker(grids, cells);
  for (int32_t row = 1; row <= grids.accum.nrows; ++row) {
    for (int32_t col = 1; col <= grids.accum.ncols; ++col) {
      // The area is read at the moment of the visit, so cells finished by an earlier walk are
      // passed over. The walker's copy of cells refers to the same grids, which is why its results
      // are seen here.
      if (cells.accum(col, row) == 0.0) walker.Walk(col, row, recordHeads);
    }
  }
}

}  // namespace

void dparea1_con(ContributingAreaGrids& grids, int32_t col, int32_t row,
                 std::optional<bool> recordHeads) {
  Walker<GridCells> walker(grids, GridCells(grids));
  walker.Walk(col, row, recordHeads.value_or(false));
}

void AccumulateContributingArea(ContributingAreaGrids& grids, bool recordHeads) {
  // One grid that does not fit the shared index sends the whole run through the accessors; the
  // walking code is the same either way.
  if (AllInMemory(grids)) {
    WalkAll(grids, MemoryCells(grids), recordHeads);
  } else {
    WalkAll(grids, GridCells(grids), recordHeads);
  }
}

bool MarkChannelHead(ContributingAreaGrids& grids, int32_t col, int32_t row, bool recordHeads) {
  Walker<GridCells> walker(grids, GridCells(grids));
  // A new Walker does not record heads, so the wish has to be set before MarkHead is called.
  walker.SetRecordHeads(recordHeads);
  return walker.MarkHead(col, row);
}

void RouteChannelCell(ContributingAreaGrids& grids, int32_t childCol, int32_t childRow,
                      int32_t col, int32_t row, int32_t fromReceiver, int32_t childOther,
                      float childCode, double& share) {
  Walker<GridCells> walker(grids, GridCells(grids));
  walker.Route(childCol, childRow, col, row, fromReceiver, childOther, childCode, share);
}

}  // namespace stormreach
