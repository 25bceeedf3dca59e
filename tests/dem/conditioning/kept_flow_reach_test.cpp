// The walk state of kept-direction runs answers every question as a plain
// walk of the flow would, whatever it remembers from earlier walks: seeded
// grids of directions that drift across the grid (long ways into cells
// still waiting), settled a few cells at a time, with flats' upstreams
// turned now and then, asked in both storages.
#include "dem/conditioning/kept_flow_reach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dem/conditioning/drain_state.h"
#include "grid/directions.h"

namespace stormreach {
namespace {

bool Same(GridCell a, GridCell b) { return a.col == b.col && a.row == b.row; }
bool Holds(const std::vector<GridCell>& cells, GridCell c) {
  return std::any_of(cells.begin(), cells.end(), [c](GridCell x) { return Same(x, c); });
}

// A cell of the model: without data, waiting (marked, no direction),
// directed, or settled without a direction (never directed later).
struct ModelCell {
  bool data = true;
  float z = -1.0f;
  float angle = -1.0f;
};

// The model's n x n cells lie at `origin` on a grid that may be larger:
// cells of the grid outside them have no data.
class Model {
 public:
  Model(int32_t n, uint32_t seed, GridCell origin = {1, 1})
      : n_(n), origin_(origin), rng_(seed), cells_(static_cast<size_t>(n) * n) {
    drift_ = Uniform(0.0, kTwoPi);
    for (ModelCell& c : cells_) {
      const double u = Uniform(0.0, 1.0);
      if (u < 0.04) {
        c.data = false;
      } else if (u < 0.7) {
        c.angle = DriftAngle();
        c.z = 1.0f;
      }
    }
  }

  int32_t Side() const { return n_; }
  GridCell Origin() const { return origin_; }
  ModelCell& At(GridCell c) { return cells_[Index(c)]; }
  bool Inside(GridCell c) const {
    return c.col >= origin_.col && c.row >= origin_.row && c.col < origin_.col + n_ &&
           c.row < origin_.row + n_;
  }
  ReachCell Read(GridCell c) {
    if (!Inside(c)) return {false, -1.0f};
    const ModelCell& m = At(c);
    return ReachOf(m.data, m.z, m.angle);
  }

  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int32_t Draw(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
  GridCell AnyCell() { return {origin_.col + Draw(0, n_ - 1), origin_.row + Draw(0, n_ - 1)}; }

  // Mostly along the grid's drift, as D8 codes or between them.
  float DriftAngle() {
    double a = drift_ + Uniform(-kHalfPi, kHalfPi);
    if (Uniform(0.0, 1.0) < 0.6) a = kQuarterPi * std::round(a / kQuarterPi);
    a = std::fmod(a + 2.0 * kTwoPi, kTwoPi);
    return static_cast<float>(a);
  }

  std::vector<GridCell> Waiting() {
    std::vector<GridCell> out;
    for (int32_t row = origin_.row; row < origin_.row + n_; ++row) {
      for (int32_t col = origin_.col; col < origin_.col + n_; ++col) {
        const ModelCell& m = At({col, row});
        if (m.data && m.z < 0.0f && m.angle < 0.0f) out.push_back({col, row});
      }
    }
    return out;
  }

  // A plain walk: does the flow of `from` reach a target cell?
  template <typename IsTarget>
  bool Reaches(GridCell from, const IsTarget& isTarget) {
    if (isTarget(from)) return true;
    if (!Inside(from)) return false;
    std::vector<uint8_t> seen(cells_.size(), 0);
    std::vector<GridCell> stack{from};
    seen[Index(from)] = 1;
    while (!stack.empty()) {
      const GridCell c = stack.back();
      stack.pop_back();
      const ReachCell r = Read(c);
      if (!r.data || !(r.angle >= 0.0f)) continue;
      bool back = false;
      AngleReceivers(c, r.angle, [&](GridCell n) {
        if (back) return;
        if (isTarget(n)) {
          back = true;
          return;
        }
        if (Inside(n) && seen[Index(n)] == 0) {
          seen[Index(n)] = 1;
          stack.push_back(n);
        }
      });
      if (back) return true;
    }
    return false;
  }

 private:
  size_t Index(GridCell c) const {
    return static_cast<size_t>(c.row - origin_.row) * n_ + static_cast<size_t>(c.col - origin_.col);
  }
  int32_t n_;
  GridCell origin_;
  std::mt19937 rng_;
  std::vector<ModelCell> cells_;
  double drift_ = 0.0;
};

// One run of the model: targets (a waiting cell, or a few as a flat) are
// settled one after another, each asked about from its neighbours and from
// cells anywhere, some members directed while it is settled (as a flat
// points its members), and now and then the upstream of a flat turned.
void RunModel(Model& model, uint32_t seed, KeptFlowReach& reach) {
  const GridCell origin = model.Origin();
  const auto at = [&model](GridCell c) { return model.Read(c); };
  int32_t asked = 0, returned = 0;
  for (int32_t round = 0; round < 400; ++round) {
    std::vector<GridCell> waiting = model.Waiting();
    if (waiting.empty()) break;
    std::vector<GridCell> targets{waiting[static_cast<size_t>(model.Draw(0, static_cast<int32_t>(waiting.size()) - 1))]};
    if (model.Draw(0, 3) == 0) {
      for (int32_t k = 1; k <= 8; ++k) {
        const GridCell m = D8Neighbour(targets[0], k);
        if (Holds(waiting, m) && model.Draw(0, 1) == 0) {
          targets.push_back(m);
        }
      }
    }
    const auto isTarget = [&targets](GridCell c) { return Holds(targets, c); };
    reach.BeginTarget();
    for (int32_t q = 0; q < 12; ++q) {
      // A member directed while the flat is settled is still a target.
      if (q == 6 && targets.size() > 1) model.At(targets[1]).angle = model.DriftAngle();
      const GridCell from = q % 2 == 0 ? D8Neighbour(targets[static_cast<size_t>(q / 2) % targets.size()], model.Draw(1, 8))
                                       : model.AnyCell();
      const bool expected = model.Reaches(from, isTarget);
      ASSERT_EQ(reach.Returns(from, isTarget, at), expected)
          << "seed " << seed << ", round " << round << ", from " << from.col << " " << from.row;
      ++asked;
      returned += expected ? 1 : 0;
    }
    // Settled: mostly with a direction, now and then without one.
    for (const GridCell t : targets) {
      ModelCell& m = model.At(t);
      m.z = 1.0f;
      m.angle = model.Draw(0, 9) == 0 ? -1.0f : model.DriftAngle();
    }
    if (round % 25 == 24) {
      // The upstream of a waiting cell drained again: cells whose flow
      // reaches it are turned.
      waiting = model.Waiting();
      if (waiting.empty()) continue;
      const GridCell flat = waiting.front();
      const auto isFlat = [flat](GridCell c) { return Same(c, flat); };
      for (int32_t row = 1; row <= model.Side(); ++row) {
        for (int32_t col = 1; col <= model.Side(); ++col) {
          const GridCell c{origin.col + col - 1, origin.row + row - 1};
          ModelCell& m = model.At(c);
          if (m.angle >= 0.0f && model.Reaches(c, isFlat) && model.Draw(0, 1) == 0) m.angle = model.DriftAngle();
        }
      }
      reach.DirectionsTurned();
    }
  }
  // The model asks both answers often enough to mean something.
  EXPECT_GT(returned, asked / 20);
  EXPECT_LT(returned, asked - asked / 20);
}

TEST(KeptFlowReach, AnswersAsAPlainWalkWhateverItRemembers) {
  for (const auto storage : {KeptFlowReach::Storage::kWholeGrid, KeptFlowReach::Storage::kWalkedCells}) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(storage == KeptFlowReach::Storage::kWholeGrid ? "whole grid" : "walked cells") +
                   ", seed " + std::to_string(seed));
      const int32_t n = seed % 2 == 0 ? 14 : 24;
      Model model(n, seed);
      KeptFlowReach reach(n, n, storage);
      RunModel(model, seed, reach);
    }
  }
}

// On a grid of 2^32 cells or more a waiting cell's number does not fit the
// remembered ends, and the cell numbered 2^32 - 1 would read as no end: a
// cell sending flow into it would count as draining away for good, and a
// later walk through it would miss flow that comes back once it has a
// direction. The model sits in the grid's south-east corner around that
// cell, which waits with every neighbour sending flow into it (the states
// of walked cells alone need no grid).
TEST(KeptFlowReach, AnswersAsAPlainWalkOnAGridOfTwoToTheThirtyTwoCellsAndMore) {
  constexpr int32_t kCols = 65536, kRows = 65537, kSide = 24;
  const GridCell last{kCols, kRows - 1};  // number (kRows - 2) * kCols + kCols - 1 = 2^32 - 1
  ASSERT_EQ(static_cast<uint64_t>(last.row - 1) * kCols + static_cast<uint64_t>(last.col - 1),
            0xFFFFFFFFull);
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Model model(kSide, seed, {kCols - kSide + 1, kRows - kSide});
    model.At(last) = ModelCell{};
    for (int32_t k = 1; k <= 8; ++k) {
      const GridCell n = D8Neighbour(last, k);
      if (!model.Inside(n)) continue;
      for (int32_t m = 0; m < 8; ++m) {
        const auto& step = kEighthSteps[static_cast<size_t>(m)];
        if (n.col + step[0] == last.col && n.row + step[1] == last.row) {
          model.At(n) = ModelCell{true, 1.0f, static_cast<float>(m * kQuarterPi)};
        }
      }
    }
    KeptFlowReach reach(kCols, kRows, KeptFlowReach::Storage::kWalkedCells);
    RunModel(model, seed, reach);
  }
}

}  // namespace
}  // namespace stormreach
