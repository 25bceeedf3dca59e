#include "app/merged_tracer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <vector>


namespace stormreach {

namespace {

// Weight that arrives in a cell (flat index of the grid) at some travel.
struct Arrival {
  int64_t cell;
  double weight;
};

// Sums, in place, the arrivals of `list` at the same cell into the first
// of them, in the order they came, keeping the order of first arrival; the
// same sums, to the bit, as summing every arrival of a cell in order.
// `slot` (indexed by flat index) is -1 for every cell on entry and on exit.
void SumByCell(std::vector<Arrival>& list, int32_t* slot) {
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const Arrival a = list[i];
    int32_t& at = slot[a.cell];
    if (at < 0) {
      at = static_cast<int32_t>(kept);
      list[kept++] = a;
    } else {
      list[static_cast<size_t>(at)].weight += a.weight;
    }
  }
  list.resize(kept);
  for (const Arrival& a : list) slot[a.cell] = -1;
}

// The states still to go on, by travel: the arrivals at each distinct
// travel, in the order they were made. Lists are taken least travel first;
// their storage is kept for the next lists. A list that has grown is summed
// by cell on the way (SumByCell), so that it holds about one arrival a cell.
class PendingStates {
 public:
  // `spare`: lists kept from earlier tiles of the thread, for reuse.
  PendingStates(int32_t* slot, std::vector<std::vector<Arrival>>& spare)
      : slot_(slot), spare_(spare) {}
  bool empty() const { return levels_.empty(); }

  void Add(float travel, int64_t cell, double weight) {
    Level* level = nullptr;
    // By distance the arrivals of one list go to two travels at most (a
    // side step and a diagonal one): the last two lists are kept at hand.
    if (recent_[0].level != nullptr && recent_[0].travel == travel) {
      level = recent_[0].level;
    } else if (recent_[1].level != nullptr && recent_[1].travel == travel) {
      level = recent_[1].level;
      std::swap(recent_[0], recent_[1]);
    } else {
      auto [at, made] = levels_.try_emplace(travel);
      if (made && !spare_.empty()) {
        at->second.list = std::move(spare_.back());
        spare_.pop_back();
      }
      level = &at->second;
      recent_[1] = recent_[0];
      recent_[0] = {travel, level};
    }
    level->list.push_back({cell, weight});
    ++count_;
    if (level->list.size() >= level->sumAt) {
      const size_t before = level->list.size();
      SumByCell(level->list, slot_);
      count_ -= static_cast<int64_t>(before - level->list.size());
      level->sumAt = std::max(kLeastSum, 2 * level->list.size());
    }
  }
  // The arrivals held.
  int64_t size() const { return count_; }

  // The arrivals at the least travel, into `out` (whose storage is kept for
  // later lists); returns that travel.
  float TakeFirst(std::vector<Arrival>& out) {
    Recycle(out);
    auto first = levels_.begin();
    const float travel = first->first;
    out = std::move(first->second.list);
    levels_.erase(first);
    count_ -= static_cast<int64_t>(out.size());
    recent_[0] = recent_[1] = {};
    return travel;
  }

  void Recycle(std::vector<Arrival>& list) {
    // Lists of a few million arrivals at most are kept for reuse.
    constexpr size_t kSpareLists = 64;
    constexpr size_t kLargestSpare = size_t{1} << 22;
    if (list.capacity() == 0 || list.capacity() > kLargestSpare || spare_.size() >= kSpareLists) {
      list = {};
      return;
    }
    list.clear();
    spare_.push_back(std::move(list));
    list = {};
  }

 private:
  static constexpr size_t kLeastSum = 4096;
  struct Level {
    std::vector<Arrival> list;
    size_t sumAt = kLeastSum;  // the size at which the list is summed by cell
  };
  struct Recent {
    float travel = 0.0f;
    Level* level = nullptr;
  };
  int32_t* slot_;
  std::map<float, Level> levels_;
  std::vector<std::vector<Arrival>>& spare_;
  Recent recent_[2];
  int64_t count_ = 0;
};


constexpr int64_t kTellEvery = int64_t{1} << 20;
constexpr int64_t kStopCheckEvery = int64_t{1} << 14;

}  // namespace

// What one tile's trace works in: its totals, merge slots and path marks,
// over the rows its traces can reach (cells [first, end) of the grid).
struct MergedTracer::TileWork {
  int64_t first = 0;
  int64_t end = 0;
  int64_t startCells = 0;
  std::vector<double> totals;
  std::vector<int32_t> slot;  // where a cell's arrival stands in a list being summed, or -1
  std::vector<uint8_t> marked;
  std::vector<Arrival> level;
  // The most states a tile may hold pending (16 bytes each); more ends the
  // tile as short of memory. The most it held, for the sample.
  int64_t pendingCap = INT64_MAX;
  int64_t pendingPeak = 0;
  struct Frame {
    int64_t cell;
    double weight;
    float travel;
    bool leaf;
    uint32_t depth;  // the path's cells when the frame was made
  };
  std::vector<Frame> frames;
  std::vector<int64_t> path;
  std::vector<std::vector<Arrival>> spare;  // pending lists kept for reuse

  void Prepare(int64_t from, int64_t to) {
    first = from;
    end = to;
    pendingPeak = 0;
    const size_t cells = static_cast<size_t>(to - from);
    totals.assign(cells, 0.0);
    slot.assign(cells, -1);
    marked.assign(cells, 0);
  }
};

MergedTracer::MergedTracer(const RouteTable& routes) : routes_(routes) {
  reach_ = routes_.empty() ? 0 : routes_.ReachRows();
}

bool MergedTracer::Applies() const {
  if (routes_.empty()) return false;
  const float shortest = routes_.ShortestStep();
  const float limit = routes_.mode() == TraceMode::ByTime ? routes_.limits().duration
                                                          : routes_.limits().maxDistance;
  if (!(shortest > 0.0f) || !std::isfinite(limit)) return false;
  // Travel below the limit rounds by at most the limit's last place: a step
  // of at least that always lengthens it.
  const float magnitude = std::fabs(limit);
  const float lastPlace = std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude;
  return shortest >= lastPlace;
}

int32_t MergedTracer::TileRows() const {
  constexpr int32_t kLeastRows = 16;
  const int64_t rows = std::max<int64_t>(2 * static_cast<int64_t>(reach_), kLeastRows);
  return static_cast<int32_t>(std::min<int64_t>(rows, std::max(routes_.nrows(), 1)));
}

int32_t MergedTracer::Tiles() const {
  const int32_t rows = TileRows();
  return (routes_.nrows() + rows - 1) / rows;
}

void MergedTracer::TileRange(int32_t tile, int64_t& ownFirst, int64_t& ownEnd, int64_t& first,
                             int64_t& end) const {
  const int64_t ncols = routes_.ncols();
  const int64_t nrows = routes_.nrows();
  const int64_t rows = TileRows();
  const int64_t top = static_cast<int64_t>(tile) * rows;
  const int64_t bottom = std::min(top + rows, nrows);
  ownFirst = top * ncols;
  ownEnd = bottom * ncols;
  first = std::max<int64_t>(0, top - reach_) * ncols;
  end = std::min<int64_t>(nrows, bottom + reach_) * ncols;
}

namespace {

// One tile's sweep over the states of its traces, least travel first. The
// mode is a template argument so that the step (TraceStep) inlines whole.
template <TraceMode kMode>
class TileSweep {
 public:
  using Work = MergedTracer::TileWork;
  using Frame = Work::Frame;

  TileSweep(const RouteTable& routes, Work& work, const std::function<void(int64_t)>* steps,
            const std::function<bool()>* stop, bool countLoops)
      : routes_(routes),
        work_(work),
        tellSteps_(steps),
        stop_(stop),
        countLoops_(countLoops),
        limit_(kMode == TraceMode::ByTime ? routes.limits().duration : routes.limits().maxDistance),
        shortest_(routes.ShortestStep()),
        totals_(work.totals.data() - work.first),
        marked_(work.marked.data() - work.first),
        slot_(work.slot.data() - work.first),
        pending_(slot_, work.spare) {}

  // Traces from the start cells of [ownFirst, ownEnd) in columns
  // [colFirst, colEnd) (0-based); returns the arrivals.
  int64_t Run(int64_t ownFirst, int64_t ownEnd, int32_t colFirst, int32_t colEnd) {
    std::vector<Arrival>& level = work_.level;
    level.clear();
    const int64_t ncols = routes_.ncols();
    for (int64_t rowFirst = ownFirst; rowFirst < ownEnd; rowFirst += ncols) {
      for (int64_t cell = rowFirst + colFirst; cell < rowFirst + colEnd; ++cell) {
        if (routes_.starts(cell)) level.push_back({cell, 1.0});
      }
    }
    work_.startCells = static_cast<int64_t>(level.size());
    // The start cells, each reached once at travel 0: by time each counts
    // its own weight, by distance none does.
    for (const Arrival& a : level) {
      if (kMode == TraceMode::ByTime) totals_[a.cell] += a.weight;
      GoOn(a.cell, 0.0f, a.weight);
    }
    while (!pending_.empty() && !stopped_) {
      work_.pendingPeak = std::max(work_.pendingPeak, pending_.size());
      if (pending_.size() > work_.pendingCap) throw std::bad_alloc();
      const float travel = pending_.TakeFirst(level);
      SumByCell(level, slot_);
      for (const Arrival& a : level) {
        totals_[a.cell] += a.weight;
        GoOn(a.cell, travel, a.weight);
      }
    }
    pending_.Recycle(level);
    Tell();
    return arrivals_;
  }

 private:
  // A state that took its weight goes on: path by path from a cell on a
  // cycle of receivers, merged otherwise.
  void GoOn(int64_t cell, float travel, double weight) {
    if (!(weight > 0.0)) return;  // adds +0 wherever it goes
    if (routes_.returns(cell)) {
      FollowCycle(cell, travel, weight);
    } else {
      Spread(cell, travel, weight, 0);
    }
  }

  // The weight a receiver takes, the step's kind and its arrival; false
  // when nothing moves that way.
  bool Step(const CellRoute& route, int32_t j, float travel, double weight, double& w,
            float& arrival, bool& leaf) const {
    const float share = route.share[j];
    if (!CellRoute::Receives(share)) return false;
    const StepKind kind = TraceStep<kMode>(travel, route.length[j], limit_, arrival);
    if (kind == StepKind::None) return false;
    w = static_cast<double>(std::fabs(share)) * weight;
    if (kind == StepKind::Partial) {
      w = w * static_cast<double>(limit_ - travel) / static_cast<double>(route.length[j]);
      leaf = true;
    } else if constexpr (kMode == TraceMode::ByTime) {
      leaf = !(arrival < limit_);  // at the duration nothing moves on
    } else {
      leaf = !(arrival + shortest_ <= limit_);  // no further step fits
    }
    return w > 0.0;
  }

  // Sends a state's weight to its receivers. Those off cycles, and those on
  // cycles reached from off them (no cell of their cycle is on the path
  // yet), become states of their own, or take their weight on the spot
  // when they pass nothing on. From a cell on a cycle (`depth` > 0, the
  // cells on the path), a receiver on a cycle is followed path by path.
  void Spread(int64_t cell, float travel, double weight, uint32_t depth) {
    const CellRoute& route = routes_.route(cell);
    for (int32_t j = 0; j < 2; ++j) {
      double w;
      float arrival;
      bool leaf;
      if (!Step(route, j, travel, weight, w, arrival, leaf)) continue;
      const int64_t to = cell + route.delta[j];
      Count();
      if (depth > 0 && CellRoute::Returns(route.share[j])) {
        work_.frames.push_back({to, w, arrival, leaf, depth});
      } else if (leaf) {
        totals_[to] += w;
      } else {
        pending_.Add(arrival, to, w);
      }
    }
  }

  // Path by path from a state on a cycle of receivers, with the marks of
  // its path, until each branch leaves the cycles (then merged again) or
  // comes back to its own path (it stops there).
  void FollowCycle(int64_t root, float travel, double weight) {
    std::vector<Frame>& frames = work_.frames;
    std::vector<int64_t>& path = work_.path;
    path.assign(1, root);
    marked_[root] = 1;
    Spread(root, travel, weight, 1);
    while (!frames.empty()) {
      const Frame f = frames.back();
      frames.pop_back();
      while (path.size() > f.depth) {
        marked_[path.back()] = 0;
        path.pop_back();
      }
      if (marked_[f.cell]) {
        if (countLoops_) routes_.NoteLoop(f.cell);
        continue;
      }
      totals_[f.cell] += f.weight;
      if (f.leaf) continue;
      marked_[f.cell] = 1;
      path.push_back(f.cell);
      Spread(f.cell, f.travel, f.weight, static_cast<uint32_t>(path.size()));
    }
    for (const int64_t cell : path) marked_[cell] = 0;
    path.clear();
  }

  void Count() {
    ++arrivals_;
    if ((arrivals_ & (kStopCheckEvery - 1)) == 0) {
      if (stop_ != nullptr && (*stop_)()) stopped_ = true;
      if (arrivals_ - told_ >= kTellEvery) Tell();
    }
  }

  void Tell() {
    if (tellSteps_ != nullptr && arrivals_ > told_) (*tellSteps_)(arrivals_ - told_);
    told_ = arrivals_;
  }

  const RouteTable& routes_;
  Work& work_;
  const std::function<void(int64_t)>* tellSteps_;
  const std::function<bool()>* stop_;
  bool countLoops_;
  float limit_;
  float shortest_;
  double* totals_;  // indexed by the grid's flat index
  uint8_t* marked_;
  int32_t* slot_;
  PendingStates pending_;
  int64_t arrivals_ = 0;
  int64_t told_ = 0;
  bool stopped_ = false;
};

}  // namespace

int64_t MergedTracer::TraceTile(int32_t tile, TileWork& work,
                                const std::function<void(int64_t)>* steps,
                                const std::function<bool()>* stop, bool countLoops,
                                int32_t colFirst, int32_t colEnd) const {
  int64_t ownFirst = 0, ownEnd = 0, first = 0, end = 0;
  TileRange(tile, ownFirst, ownEnd, first, end);
  if (colEnd < 0) colEnd = routes_.ncols();
  try {
    work.Prepare(first, end);
    if (routes_.mode() == TraceMode::ByTime) {
      return TileSweep<TraceMode::ByTime>(routes_, work, steps, stop, countLoops)
          .Run(ownFirst, ownEnd, colFirst, colEnd);
    }
    return TileSweep<TraceMode::ByDistance>(routes_, work, steps, stop, countLoops)
        .Run(ownFirst, ownEnd, colFirst, colEnd);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int64_t MergedTracer::TraceAll(std::span<float> accum,
                               const std::function<void(int64_t, int64_t)>* progress,
                               const std::function<void(int64_t)>* steps,
                               int64_t pendingCap) const {
  const int64_t cells = routes_.cellCount();
  std::vector<double> totals;
  try {
    totals.resize(static_cast<size_t>(cells));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (int64_t cell = 0; cell < cells; ++cell) totals[cell] = static_cast<double>(accum[cell]);
  const int64_t startCells = routes_.startCells();
  std::mutex reporting;
  int64_t done = 0;
  if (progress) (*progress)(0, startCells);
  std::mutex telling;
  const std::function<void(int64_t)> tellSteps = [&](int64_t more) {
    const std::lock_guard<std::mutex> lock(telling);
    (*steps)(more);
  };
  const std::function<void(int64_t)>* stepsTold = steps ? &tellSteps : nullptr;
  const int32_t tiles = Tiles();
  int64_t taken = 0;
  bool failed = false;
  // Two waves: tiles two apart never reach the same cell, so a wave's tiles
  // add into the totals side by side, and every cell takes its tiles'
  // totals in the same order on any number of threads.
  for (int32_t wave = 0; wave < 2 && !failed; ++wave) {
    const int32_t waveTiles = (tiles - wave + 1) / 2;
#pragma omp parallel num_threads(std::max(1, std::min(TraceThreads(), waveTiles)))
    {
      TileWork work;
    work.pendingCap = pendingCap;
#pragma omp for schedule(dynamic, 1) reduction(+ : taken) reduction(|| : failed)
      for (int32_t k = 0; k < waveTiles; ++k) {
        const int32_t tile = wave + 2 * k;
        const int64_t arrivals = TraceTile(tile, work, stepsTold, nullptr, true, 0, -1);
        if (arrivals < 0) {
          failed = true;
          continue;
        }
        taken += arrivals;
        for (int64_t cell = work.first; cell < work.end; ++cell) {
          totals[cell] += work.totals[cell - work.first];
        }
        if (progress) {
          const std::lock_guard<std::mutex> lock(reporting);
          done += work.startCells;
          (*progress)(done, startCells);
        }
      }
    }
  }
  if (failed) return -1;
  for (int64_t cell = 0; cell < cells; ++cell) accum[cell] = static_cast<float>(totals[cell]);
  return taken;
}

MergedTracer::TileSample MergedTracer::SampleTile(double secondsBudget,
                                                  const SampleTeller* sampling) const {
  TileSample sample;
  if (routes_.empty() || routes_.nrows() == 0) return sample;
  if (sampling) (*sampling)(SamplePass::MergedWindow, 0, 0);
  const std::function<void(int64_t)> tellSteps = [&](int64_t more) {
    (*sampling)(SamplePass::MergedWindow, 0, more);
  };
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  const std::function<bool()> stop = [&] {
    return std::chrono::duration<double>(Clock::now() - begin).count() > secondsBudget;
  };
  // A window of the middle tile, a few times the reach wide (start cells
  // near its sides merge with fewer others than in a whole tile, so the
  // sample errs on the side of more work), its pending states scaled to the
  // tile's width.
  const int32_t ncols = routes_.ncols();
  const int32_t width = static_cast<int32_t>(
      std::min<int64_t>(ncols, std::max<int64_t>(256, 8 * static_cast<int64_t>(reach_))));
  const int32_t colFirst = (ncols - width) / 2;
  TileWork work;
  const int64_t arrivals =
      TraceTile(Tiles() / 2, work, sampling ? &tellSteps : nullptr, &stop, false, colFirst,
                colFirst + width);
  sample.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  sample.startCells = work.startCells;
  sample.arrivals = std::max<int64_t>(arrivals, 0);
  sample.cutShort = arrivals < 0 || stop();
  sample.pendingPeak = width > 0 ? work.pendingPeak * (ncols / width) : 0;
  if (sampling) {
    (*sampling)(SamplePass::MergedWindow, sample.startCells, 0);
    (*sampling)(SamplePass::None, 0, 0);
  }
  return sample;
}

}  // namespace stormreach
