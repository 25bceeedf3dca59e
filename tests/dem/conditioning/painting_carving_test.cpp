// The stages of the draining on hand-made work states: painting with its
// flats, and carving one passage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dem/conditioning/conditioning_test_support.h"
#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/run_settings.h"
#include "grid/grid_test_support.h"

namespace stormreach {

inline bool operator==(GridCell a, GridCell b) { return a.col == b.col && a.row == b.row; }

namespace {

using conditioning_test::MakeDem;
using grid_test::ScreenOutput;

// A work state over a DEM and codes written out row by row.
class WorkState {
 public:
  WorkState(int32_t ncols, const std::vector<float>& elevations, const std::vector<int32_t>& codes) {
    MakeDem(dem_, ncols, elevations);
    state_ = std::make_unique<DrainState>(dem_);
    EXPECT_TRUE(state_->StartWork());
    for (size_t i = 0; i < codes.size(); ++i) {
      state_->SetCode(At({static_cast<int32_t>(i) % ncols + 1, static_cast<int32_t>(i) / ncols + 1}), codes[i]);
    }
  }
  DrainState& operator*() { return *state_; }
  CellIndex At(GridCell c) const { return state_->Index(c); }
  std::vector<int32_t> Codes() {
    std::vector<int32_t> v;
    for (int32_t row = 1; row <= dem_.elev.nrows; ++row) {
      for (int32_t col = 1; col <= dem_.elev.ncols; ++col) v.push_back(state_->Code(At({col, row})));
    }
    return v;
  }
  std::vector<float> Elevations() {
    state_->StoreElevations();
    return conditioning_test::Values(dem_.elev);
  }

 private:
  DEM_type dem_;
  std::unique_ptr<DrainState> state_;
};

std::vector<GridCell> EdgeOf(DrainState& s) {
  std::vector<GridCell> cells;
  for (const CellIndex i : s.edge) cells.push_back(s.Cell(i));
  return cells;
}

// Painting walks upstream ring by ring along the codes; a neighbour whose
// code points in but that is already painted (or an outlet) is left alone.
TEST(Paint, WalksUpstreamRingByRing) {
  WorkState w(4, {3, 2, 1, 0,  //
                  4, -3, 5, 7},
              {1, 1, 1, 5,  //
               2, 2, 3, 6});
  DrainState& s = *w;
  paint(s, w.At({3, 1}));
  EXPECT_EQ(EdgeOf(s), (std::vector<GridCell>{{3, 1}, {2, 1}, {3, 2}, {1, 1}, {1, 2}}));
  EXPECT_EQ(w.Elevations(), (std::vector<float>{-3, -2, -1, 0, -4, -3, -5, 7}));
  paint(s, w.At({3, 1}));  // a painted seed is listed again
  EXPECT_EQ(s.edge.size(), 6u);
}

// A painted cell beside an unpainted one at its level (within 9e-5) gathers
// the flat; members without a code drain across it toward members that
// have one, and the flat is painted in the following rings.
TEST(Paint, GathersAndDrainsTheFlatsItMeets) {
  WorkState w(4, {10.0001f, 9, 9, 9,  //
                  0, 10, 10.00008f, 9,  //
                  9, 9, 9, 9},
              {0, 0, 0, 0,  //
               0, 5, 0, 0,  //
               0, 0, 0, 0});
  DrainState& s = *w;
  paint(s, w.At({2, 2}));
  const std::vector<int32_t> codes = w.Codes();
  EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0, 0, 0, -5, -5, 0, 0, 0, 0, 0}));
  const std::vector<float> z = w.Elevations();
  EXPECT_EQ(z, (std::vector<float>{10.0001f, 9, 9, 9, 0, -10, -10.00008f, 9, 9, 9, 9, 9}));
}

// Members that cannot reach a member with a code keep 0 and are reported;
// of two equal drops the lower code wins.
TEST(DrainFlat, DrainsDownTheSurfaceAndReportsWhatItCannot) {
  {
    WorkState w(4, {9, 9, 9, 9,  //
                    9, 5, 5, 9,  //
                    9, 5, 5, 9,  //
                    9, 9, 9, 9},
                {0, 0, 0, 0,  //
                 0, 0, 0, 0,  //
                 0, 7, 0, 0,  //
                 0, 0, 0, 0});
    drain_flat(*w, {{2, 3}, {2, 2}, {3, 2}, {3, 3}});
    EXPECT_EQ((*w).Code(w.At({3, 3})), -5);  // west, to the draining member
    EXPECT_EQ((*w).Code(w.At({2, 2})), -7);
    EXPECT_EQ((*w).Code(w.At({3, 2})), -6);  // diagonal beats the side member one step further
  }
  {
    // No member drains: every toward value is 4 and all members are high
    // edges of one level, so none has a lower neighbour on the surface.
    WorkState w(4, {9, 9, 9, 9,  //
                    9, 5, 5, 9,  //
                    9, 9, 9, 9},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string screen = ScreenOutput([&] { drain_flat(*w, {{2, 2}, {3, 2}}); });
    EXPECT_EQ((*w).Code(w.At({2, 2})), 0);
    EXPECT_NE(screen.find("unable to drain flat"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Col, row:            2           2"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Cell corner at"), std::string::npos) << screen;
  }
  {
    // East and north members of equal drop: east.
    WorkState w(4, {9, 5, 5, 9,  //
                    9, 5, 5, 9,  //
                    9, 9, 9, 9},
                {0, 0, 3, 0,  //
                 0, 0, 0, 0,  //
                 0, 0, 0, 0});
    // (3,1) drains; (2,2) is a diagonal step from it, (3,2) and (2,1) one side step.
    drain_flat(*w, {{3, 1}, {2, 1}, {2, 2}, {3, 2}});
    EXPECT_EQ((*w).Code(w.At({3, 2})), -3);
    EXPECT_EQ((*w).Code(w.At({2, 1})), -1);
  }
}

// The entry cell: steepest drop, an east choice kept against a north-east
// one of equal drop per distance, a diagonal choice replaced by a nearly
// equal side one; painted neighbours and outlets are never entered.
TEST(CarveDepressions, ChoosesTheEntryCell) {
  struct Case {
    const char* what;
    std::vector<float> window;  // the spill cell (painted) in the middle
    int32_t entry;              // the code from the spill cell
  };
  const Case cases[] = {
      {"east over an equal north-east", {-9, -9, 5 - 2 * kSqrt2R4, -9, -5, 3, -9, -9, -9}, 1},
      {"north replaces a nearly equal north-east", {-9, 4.0f, 5 - 1.000005f * kSqrt2R4, -9, -5, -9, -9, -9, -9}, 3},
      {"the least rise when all are higher", {-1, 8, 7, -1, -5, 6, -1, -1, -1}, 1},
      {"the steepest", {-1, 4, 7, 0, -5, 4.5f, -1, 2, -1}, 7},
      {"none", {-1, -1, -1, 0, -5, -1, -1, -1, -1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkState w(3, c.window, std::vector<int32_t>(9, 0));
    EXPECT_EQ(EntryCode(*w, w.At({2, 2})), c.entry);
  }
}

// A closed depression whose bottom is below the spill cell: the chain from
// the entry cell is reversed and set to the bottom's level, and the spill
// cell and the cells below it are lowered while they lie higher.
TEST(Carve, ReversesTheChainAndLowersThePassage) {
  WorkState w(6, {5, 4, 2, -6, -3, 0},  //
              {1, 1, 0, 1, 1, 0});
  DrainState& s = *w;
  const CellIndex end = carve(s, w.At({4, 1}), w.At({3, 1}));
  EXPECT_EQ(w.Codes(), (std::vector<int32_t>{1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(w.Elevations(), (std::vector<float>{5, 4, 2, 2, 2, 0}));
  EXPECT_EQ(end, w.At({5, 1}));

  // The bottom lies beyond the entry cell, lower than the spill cell.
  WorkState deep(5, {0, -2, 4, 1, 6}, {0, 5, 1, 0, 5});
  EXPECT_EQ(carve(*deep, deep.At({2, 1}), deep.At({3, 1})), deep.At({2, 1}));
  EXPECT_EQ(deep.Codes(), (std::vector<int32_t>{0, 5, 5, 5, 5}));
  EXPECT_EQ(deep.Elevations(), (std::vector<float>{0, 1, 1, 1, 6}));
}

// Faults of an inconsistent work state end the passage instead of lowering
// forever: a negative carve level leaves it uncarved, a cell without a code
// ends it.
TEST(Carve, StopsWhereThePassageCannotGoOn) {
  WorkState negative(4, {5, -1, -6, 0}, {0, 0, 1, 0});
  std::string screen = ScreenOutput([&] { EXPECT_EQ(carve(*negative, negative.At({3, 1}), negative.At({2, 1})), negative.At({3, 1})); });
  EXPECT_NE(screen.find("Negative elevation encountered in subroutine carve"), std::string::npos) << screen;
  EXPECT_EQ(negative.Elevations(), (std::vector<float>{5, -1, -6, 0}));

  WorkState noCode(4, {5, 2, -6, 4}, {1, 0, 1, 0});
  screen = ScreenOutput([&] { EXPECT_EQ(carve(*noCode, noCode.At({3, 1}), noCode.At({2, 1})), noCode.At({4, 1})); });
  EXPECT_NE(screen.find("without a flow direction"), std::string::npos) << screen;
  EXPECT_EQ(noCode.Elevations(), (std::vector<float>{5, 2, 2, 2}));
}

}  // namespace
}  // namespace stormreach
