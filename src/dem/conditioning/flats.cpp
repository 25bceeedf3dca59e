#include "dem/conditioning/flats.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <deque>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/flat_gradients.h"
#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/kept_flow_reach.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/free_format.h"
#include "foundation/scratch.h"
#include "foundation/units.h"
#include "grid/io/flt_write.h"

namespace stormreach {

namespace {

constexpr char kSource[] = "FlagFlat contained in Flow in DEM_Module";

float CodeAngle(int32_t code) { return AzimuthR4(ToCompass(kD8Codes, code)); }

// Same level as the flats are grown by: within 9e-5.
bool SameLevel(float a, float b) { return std::fabs(a - b) < 9e-5f; }

struct FlatGrids {
  FlatGrids(DEM_type& d, WaitingDirections* a)
      : dem(d), nodata(GetNodataR4(d.elev)), aspectNodata(GetNodataR4(d.aspect)), ahead(a) {
    elevView.Bind(d.elev);
    aspectView.Bind(d.aspect);
    inMemory = elevView.Bound() && aspectView.Bound() && elevView.ncols == aspectView.ncols &&
               elevView.nrows == aspectView.nrows &&
               (ahead == nullptr || (ahead->ncols == d.elev.ncols && ahead->nrows == d.elev.nrows));
  }
  DEM_type& dem;
  float nodata;
  float aspectNodata;
  WaitingDirections* ahead;
  // Grids in memory are read and written in place (as the cell accessors
  // would: off the grid and NaN read as nodata), others through the accessors.
  CellView<float> elevView, aspectView;
  bool inMemory = false;  // both grids in memory, of one size (and the scan's)
  bool wroteElev = false, wroteAspect = false;

  // The number of a waiting cell, else -1.
  int64_t Waiting(GridCell c) const {
    if (ahead == nullptr || c.col < 1 || c.row < 1 || c.col > ahead->ncols || c.row > ahead->nrows) return -1;
    const int64_t i = static_cast<int64_t>(c.row - 1) * ahead->ncols + (c.col - 1);
    const uint8_t w = ahead->waiting[i];
    return w != 0 && w != kFlatMember ? i : -1;
  }
  bool WrittenAhead(int64_t i) const { return i >= 0 && i < ahead->scan; }
  void StopWaiting(GridCell c) {
    const int64_t i = Waiting(c);
    if (i >= 0) ahead->waiting[i] = 0;
  }

  float RawZ(GridCell c) {
    if (!elevView.Bound()) return ExtractR4ValueColRow(dem.elev, c.col, c.row);
    if (!elevView.Inside(c)) return nodata;
    const float v = elevView.At(c);
    return v != v ? nodata : v;
  }
  float RawAspect(GridCell c) {
    if (!aspectView.Bound()) return ExtractR4ValueColRow(dem.aspect, c.col, c.row);
    if (!aspectView.Inside(c)) return aspectNodata;
    const float v = aspectView.At(c);
    return v != v ? aspectNodata : v;
  }

  float Z(GridCell c) {
    const float z = RawZ(c);
    return WrittenAhead(Waiting(c)) ? std::fabs(z) : z;
  }
  void SetZ(GridCell c, float v) {
    StopWaiting(c);
    if (elevView.Bound() && elevView.Inside(c)) {
      elevView.At(c) = v;
      wroteElev = true;
    } else {
      SetR4CellColRow(dem.elev, c.col, c.row, v);
    }
  }
  void PointAt(GridCell c, int32_t code) {
    StopWaiting(c);
    if (aspectView.Bound() && aspectView.Inside(c)) {
      aspectView.At(c) = CodeAngle(code);
      wroteAspect = true;
    } else {
      SetR4CellColRow(dem.aspect, c.col, c.row, CodeAngle(code));
    }
  }
  // A store in place leaves the grid's status as the setter would.
  void SettleStatus() {
    if (ahead != nullptr && ahead->reports != nullptr) {
      ahead->wroteElev = ahead->wroteElev || wroteElev;
      ahead->wroteAspect = ahead->wroteAspect || wroteAspect;
      return;
    }
    if (wroteElev) dem.elev.status = 0;
    if (wroteAspect) dem.aspect.status = 0;
  }
  // Makes a report now, or keeps it for the scan's thread.
  void Tell(FlatReport::Kind kind, GridCell cell) {
    const FlatReport report{.scan = ahead != nullptr ? ahead->scan : 0, .cell = cell, .kind = kind};
    if (ahead != nullptr && ahead->reports != nullptr) {
      ahead->reports->push_back(report);
    } else {
      MakeFlatReport(dem, report);
    }
  }
  // Whether a cell is on the grid with data, its elevation and its aspect,
  // as the flat sees them (waiting cells before the scan as written).
  using CellRead = FlatCellRead;
  CellRead Read(GridCell c) {
    if (inMemory) {
      // The same, straight from memory (most cells of most flats).
      if (!elevView.Inside(c)) return {false, nodata, aspectNodata};
      float z = elevView.At(c);
      if (z != z) z = nodata;
      if (ahead != nullptr) {
        const int64_t i = static_cast<int64_t>(c.row - 1) * ahead->ncols + (c.col - 1);
        const uint8_t w = ahead->waiting[i];
        if (w != 0 && w != kFlatMember && i < ahead->scan) {
          z = std::fabs(z);
          return {z != nodata, z, ahead->angles[i]};
        }
      }
      float aspect = aspectView.At(c);
      if (aspect != aspect) aspect = aspectNodata;
      return {z != nodata, z, aspect};
    }
    if (!IsInGrid(dem.elev, c.col, c.row)) return {false, nodata, aspectNodata};
    const int64_t i = Waiting(c);
    float z = RawZ(c);
    float aspect;
    if (WrittenAhead(i)) {
      z = std::fabs(z);
      aspect = ahead->angles[i];
    } else {
      aspect = RawAspect(c);
    }
    return {z != nodata, z, aspect};
  }
  // A neighbour without data (or off the grid) is an outlet when the nodata
  // value is 0, as a conditioning run leaves it: water reaching it leaves
  // the DEM. Under any other nodata value it is a wall.
  bool MissingIsOutlet() const { return nodata == 0.0f; }
};

// Member lookup of the flat being drained (1 + list position, 0 for any other
// cell): through the marks of the scan when there is one, else a FlatIndex.
struct MemberIndex {
  const WaitingDirections* ahead;
  const FlatIndex* index;
  int32_t operator()(GridCell c) const {
    if (index != nullptr) return index->At(c);
    if (static_cast<uint32_t>(c.col - 1) >= static_cast<uint32_t>(ahead->ncols) ||
        static_cast<uint32_t>(c.row - 1) >= static_cast<uint32_t>(ahead->nrows)) {
      return 0;
    }
    const int64_t i = static_cast<int64_t>(c.row - 1) * ahead->ncols + (c.col - 1);
    if (ahead->waiting[i] != kFlatMember) return 0;
    int32_t position;
    std::memcpy(&position, &ahead->angles[i], sizeof position);
    return position;
  }
};

using CellRead = FlatGrids::CellRead;

// A neighbour (in direction k) at the flat's level that already flows
// elsewhere and sends nothing straight back: the flat may drain into it,
// when its flow does not come back by a longer way (FlowWalk).
bool DrainsElsewhere(const CellRead& n, int32_t k, float b) {
  if (!n.cell || !SameLevel(std::fabs(n.z), b)) return false;
  return n.aspect >= 0.0f && ReturnShare(k, n.aspect) == 0.0f;
}

// Follows the flow of a cell that already has a direction, through every
// cell its direction sends a share to (both neighbours of an angle between
// two), to tell whether any of it comes back into the cells being settled.
// A level neighbour that flows into another rim cell of the same flat would
// otherwise close a loop once that rim cell drains into it in turn. A walk
// ends beyond the grid, at a cell without data or without a direction, and
// (unless kept directions are in force, which may lead uphill) below the
// flat's level, from where no flow climbs back. A cell still without a
// direction is settled later with its own check, which keeps its flow from
// coming back through the flat, so reaching one is not coming back. Under
// kept directions the run's walk state (kept_flow_reach.h) remembers what
// earlier walks found; otherwise cells whose flow is found to leave stay
// known for the rest of the flat: the flat writes only its own cells'
// directions.
class FlowWalk {
 public:
  FlowWalk(FlatGrids& g, float b, const KeptDirections* kept)
      : g_(g), b_(b), ncols_(g.dem.elev.ncols), keptDirections_(kept != nullptr) {
    if (!keptDirections_) return;
    // A flat drained alone holds states only for the cells its walks pass.
    KeptFlowReach* reach = kept->reach;
    if (reach == nullptr) {
      reach = &ownReach_.emplace(g.dem.elev.ncols, g.dem.elev.nrows, KeptFlowReach::Storage::kWalkedCells);
    }
    reach_ = reach;
    reach_->BeginTarget();
  }

  bool FollowsKeptDirections() const { return keptDirections_; }
  // A re-drain of the flat's upstream may have turned cells walks passed.
  void DirectionsTurned() {
    if (reach_ != nullptr) reach_->DirectionsTurned();
  }

  template <typename IsMember>
  bool Returns(GridCell from, const IsMember& isMember) {
    if (keptDirections_) {
      return reach_->Returns(from, isMember, [this](GridCell c) {
        const CellRead r = g_.Read(c);
        return ReachOf(r.cell, r.z, r.aspect);
      });
    }
    // Without kept directions flow only goes down or across its own level:
    // most often the neighbour sends it straight below the flat, which needs
    // no walk.
    bool ends = true;
    Receivers(from, [&](GridCell n) {
      if (!ends) return;
      if (isMember(n)) {
        ends = false;
        return;
      }
      const CellRead r = g_.Read(n);
      if (!r.cell || !(r.aspect >= 0.0f)) return;
      const float h = std::fabs(r.z);
      ends = h < b_ && !SameLevel(h, b_);
    });
    if (ends) return false;
    seen_.clear();
    stack_.assign(1, from);
    seen_.insert(Key(from));
    while (!stack_.empty()) {
      const GridCell cell = stack_.back();
      stack_.pop_back();
      if (isMember(cell)) return true;
      if (leaves_.contains(Key(cell))) continue;
      const CellRead r = g_.Read(cell);
      if (!r.cell || !(r.aspect >= 0.0f)) continue;
      const float h = std::fabs(r.z);
      if (h < b_ && !SameLevel(h, b_)) continue;
      Receivers(cell, [this](GridCell n) {
        if (seen_.insert(Key(n)).second) stack_.push_back(n);
      });
    }
    leaves_.insert(seen_.begin(), seen_.end());
    return false;
  }

 private:
  int64_t Key(GridCell c) const { return static_cast<int64_t>(c.row) * (ncols_ + 2) + c.col; }
  // The cells the direction of `cell` (which has one) sends a share to.
  template <typename Take>
  void Receivers(GridCell cell, const Take& take) {
    const CellRead r = g_.Read(cell);
    if (!r.cell || !(r.aspect >= 0.0f)) return;
    AngleReceivers(cell, r.aspect, take);
  }

  FlatGrids& g_;
  float b_;
  int64_t ncols_;
  bool keptDirections_;
  KeptFlowReach* reach_ = nullptr;
  std::optional<KeptFlowReach> ownReach_;
  std::vector<GridCell> stack_;
  std::unordered_set<int64_t> seen_, leaves_;
};

void WriteScratchRaster(R4Grid_type& grid, const char* name) {
  if (ScratchPathIsSet()) WritefltR4(grid, ScratchPath() + name);
}

void WriteCellCorner(DEM_type& dem, GridCell cell) {
  double x = 0.0, y = 0.0;
  dem.elev.GetXY(cell.col, cell.row, x, y);
  WriteFreeLine(kScreenUnit, "Cell corner at " + FreeFormat(x) + FreeFormat(y));
}

// The debug prompt: "g" goes on; any other reply stops the run. Without a
// terminal, or once the console input has ended, nobody can answer, so the
// run goes on.
void PromptToContinue() {
  if (::isatty(STDIN_FILENO) == 0) return;
  std::fputs(" g to continue ", stdout);
  std::fflush(stdout);
  std::string reply;
  if (!std::getline(std::cin, reply)) return;
  if (!reply.empty() && reply.front() == 'g') return;
  StopWithReport(kSource, "Run stopped at the flat-resolution prompt");
}

void DumpUndrainedCell(FlatGrids& g, GridCell cell, const std::vector<GridCell>& flat,
                       const FlatSurface& surface) {
  WriteFreeLine(kScreenUnit, "Col, row: " + FreeFormat(cell.col) + FreeFormat(cell.row));
  WriteCellCorner(g.dem, cell);
  PromptToContinue();
  WriteScratchRaster(g.dem.elev, "workingdem");
  WriteScratchRaster(g.dem.aspect, "workingaspect");
  const std::pair<const char*, const std::vector<int32_t>*> layers[] = {
      {"away", &surface.away}, {"toward", &surface.toward}, {"drained", &surface.drained}};
  for (const auto& [name, values] : layers) {
    R4Grid_type grid;
    CreateGrid(grid, {.gridTemplate = &g.dem.elev, .initialValue = -1.0f});
    if (grid.status != 0) continue;
    for (size_t i = 0; i < flat.size(); ++i) {
      SetR4CellColRow(grid, flat[i].col, flat[i].row, static_cast<float>((*values)[i]));
    }
    WriteScratchRaster(grid, name);
    DestroyGrid(grid);
  }
}

// Breadth first from the start cell over marked cells at its level, each
// given its positive elevation as it joins. False when a generation cannot
// be held (reported). The neighbours of each member are kept in
// work.around (member by member, as the flat lists them): while the flat is
// drained only its members are written, and only in their elevations' signs
// and later their aspects, so what is read of them by magnitude, and the
// other cells, stay as read here. Only for the first kAroundKept members,
// so that a vast flat does not hold a copy of its ring; AroundOf reads the
// others again.
constexpr size_t kAroundKept = 1024;

bool GrowFlat(FlatGrids& g, GridCell start, FlatWork& work) {
  std::vector<GridCell>& flat = work.flat;
  std::vector<GridCell>& edge = work.edge;
  std::vector<GridCell>& hold = work.hold;
  const float s = g.Z(start);
  g.SetZ(start, std::fabs(s));
  flat.assign(1, start);
  edge.assign(1, start);
  size_t grown = 0;  // members whose neighbours are read; edges come in list order
  while (!edge.empty()) {
    hold.clear();
    for (const GridCell cell : edge) {
      const bool keep = grown < kAroundKept;
      if (keep && work.around.size() <= grown) {
        try {
          work.around.resize(grown + 1);
        } catch (const std::bad_alloc&) {
          g.Tell(FlatReport::kNoMemory, start);
          return false;
        }
      }
      std::array<CellRead, 8>* around = keep ? &work.around[grown] : nullptr;
      ++grown;
      for (int32_t k = 1; k <= 8; ++k) {
        const GridCell n = D8Neighbour(cell, k);
        const CellRead r = g.Read(n);
        if (around != nullptr) (*around)[static_cast<size_t>(k - 1)] = r;
        if (!r.cell || !(r.aspect < 0.0f)) continue;
        const float v = r.z;
        // Only marked cells join: one given back its elevation never does again.
        if (!(v < 0.0f) || !SameLevel(v, s)) continue;
        try {
          hold.push_back(n);
          flat.push_back(n);
        } catch (const std::bad_alloc&) {
          g.Tell(FlatReport::kNoMemory, start);
          return false;
        }
        g.SetZ(n, std::fabs(v));
      }
    }
    edge.swap(hold);
  }
  return true;
}

// The neighbours of member i as GrowFlat read them.
std::array<CellRead, 8> AroundOf(FlatGrids& g, const FlatWork& work, size_t i) {
  if (work.flat.size() <= kAroundKept) return work.around[i];
  std::array<CellRead, 8> around;
  for (int32_t k = 1; k <= 8; ++k) around[static_cast<size_t>(k - 1)] = g.Read(D8Neighbour(work.flat[i], k));
  return around;
}

// `drainsOut(k)`: the neighbour in direction k drains elsewhere and its flow
// never comes back into the flat; `comesBack(k)`: see OutletCode.
template <typename DrainsOut, typename ComesBack>
FlatClass Classify(const FlatGrids& g, const std::array<CellRead, 8>& around, float b, const DrainsOut& drainsOut,
                   const ComesBack& comesBack) {
  // Missing neighbours count as higher terrain, never as a way down; so does
  // a lower neighbour whose kept direction leads its flow back into the flat.
  float m = b, highest = b;
  for (int32_t k = 1; k <= 8; ++k) {
    const CellRead& n = around[static_cast<size_t>(k - 1)];
    if (!n.cell) {
      if (g.MissingIsOutlet()) {
        m = 0.0f;
      } else {
        highest = std::max(highest, std::fabs(g.nodata) > b ? std::fabs(g.nodata) : 3.4e38f);
      }
      continue;
    }
    const float h = std::fabs(n.z);
    if (h < b && !SameLevel(h, b) && comesBack(k)) {
      highest = std::max(highest, b + std::max(1.0f, b * 1e-6f));
      continue;
    }
    m = std::min(m, h);
    highest = std::max(highest, h);
  }
  if (b > m && !SameLevel(m, b)) return FlatClass::Outlet;
  for (int32_t k = 1; k <= 8; ++k) {
    if (drainsOut(k)) return FlatClass::Outlet;
  }
  if (!SameLevel(m, highest)) return FlatClass::HighEdge;
  for (int32_t k = 1; k <= 8; ++k) {
    const CellRead& n = around[static_cast<size_t>(k - 1)];
    if (!n.cell) continue;
    if (n.aspect >= 0.0f && ReturnShare(k, n.aspect) > 0.0f) return FlatClass::HighEdge;
  }
  return FlatClass::Interior;
}

// An outlet cell flows to a neighbour at the flat's level that already has a
// direction and whose flow never comes back into the flat, else to its
// gentlest lower neighbour (first of equal ones), however steep: the best
// score starts below any drop.
// `comesBack(k)`: the lower neighbour in direction k keeps a direction whose
// flow climbs back into the flat (kept directions only); it is passed over.
template <typename DrainsOut, typename ComesBack>
int32_t OutletCode(const FlatGrids& g, const MemberIndex& index, GridCell cell, float b,
                   const std::array<CellRead, 8>& around, const DrainsOut& drainsOut,
                   const ComesBack& comesBack) {
  float best = -std::numeric_limits<float>::infinity();
  int32_t choice = 0;
  for (int32_t k = 1; k <= 8; ++k) {
    const GridCell n = D8Neighbour(cell, k);
    if (index(n) != 0) continue;
    const CellRead& r = around[static_cast<size_t>(k - 1)];
    if (!r.cell && !g.MissingIsOutlet()) continue;
    const float h = r.cell ? std::fabs(r.z) : 0.0f;
    if (SameLevel(h, b)) {
      if (best < 0.0f && r.cell && drainsOut(k)) {
        best = 0.0f;
        choice = k;
      }
    } else if (h < b) {
      const float score = (h - b) / D8Length(k);
      if (score > best && !comesBack(k)) {
        best = score;
        choice = k;
      }
    }
  }
  return choice;
}

// The flat neighbour of steepest descent on the drained surface.
int32_t SurfaceCode(const MemberIndex& index, const FlatSurface& surface, GridCell cell, size_t i) {
  float best = 0.0f;
  int32_t choice = 0;
  for (int32_t k = 1; k <= 8; ++k) {
    const int32_t n = index(D8Neighbour(cell, k)) - 1;
    if (n < 0) continue;
    const float gradient =
        static_cast<float>(surface.drained[i] - surface.drained[static_cast<size_t>(n)]) / D8Length(k);
    if (gradient > best) {
      best = gradient;
      choice = k;
    }
  }
  return choice;
}

// The last way out of a flat under kept directions, when no neighbour's flow
// is known to leave without coming back: a neighbour outside the flat still
// waiting for its direction (marked), no higher than the flat's level `b`,
// the lowest, the first of equal ones. Its own check, when it is settled,
// keeps its flow from coming back. A higher one is never taken: the flat's
// upstream is drained again instead (UpstreamReroute).
int32_t WaitingNeighbourCode(const MemberIndex& index, GridCell cell, float b, const std::array<CellRead, 8>& around) {
  float best = std::numeric_limits<float>::infinity();
  int32_t choice = 0;
  for (int32_t k = 1; k <= 8; ++k) {
    const CellRead& r = around[static_cast<size_t>(k - 1)];
    if (!r.cell || !(r.z < 0.0f) || r.aspect >= 0.0f || index(D8Neighbour(cell, k)) != 0) continue;
    if (std::fabs(r.z) <= b && std::fabs(r.z) < best) {
      best = std::fabs(r.z);
      choice = k;
    }
  }
  return choice;
}

// Under kept directions a flat can find every way out leading back: cells
// settled before it, while it still waited, drained toward it and now sit on
// the only ways out of it (its flow would climb a kept direction into them
// and come back). Those cells drained toward it on trust, so they may be
// turned, but only ever toward a neighbour no higher than themselves: water
// the run directs never climbs.
//
// Only the cells a way out of the flat can pass through are drained again:
// from the members, each neighbour no higher than a cell that may be turned
// (a member, or a cell directed earlier in the run) and each cell a kept cell
// of the region sends flow to, as long as its flow comes back into the flat.
// Neighbours whose flow does not come back are the ways out. That region is
// drained outward from them, nearest first: a kept cell (marked, with a
// direction) keeps its direction and counts as drained once every cell it
// sends flow to is; a cell that may be turned keeps its direction once what
// it leads to drains, else is pointed at its lowest drained neighbour no
// higher than itself. Ways out into cells with a direction, an outlet or a
// cell without data are taken first, then into cells still waiting. Cells
// upstream that only flow into the region keep their directions and drain
// through it, so the work stays with the cells below the flat that lead back
// into it, not the flat's whole upstream: a staircase of such flats, each
// draining into the next, costs about what its cells do once.
//
// With the run's walk state (`reach`) whether a flow comes back is walked
// (and remembered for the region); without it the region is the flat's
// whole upstream, the cells whose flow reaches it, and all other cells are
// ways out. True when every member got a direction.
class UpstreamReroute {
 public:
  UpstreamReroute(FlatGrids& g, const std::vector<GridCell>& flat, KeptFlowReach* reach)
      : g_(g), flat_(flat), reach_(reach) {}

  bool Run() {
    try {
      if (!(reach_ != nullptr ? CollectWaysThrough() : CollectUpstream())) return false;
      Drain(false);
      if (!AllMembersDrained()) Drain(true);
      if (!AllMembersDrained() && CarvePassage()) Drain(true);
      // Last, a passage may end where the flow of a cell that drains is cut
      // down all along its way.
      if (!AllMembersDrained()) {
        cutAlongFlow_ = true;
        if (CarvePassage()) Drain(true);
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return AllMembersDrained();
  }

 private:
  enum State : uint8_t { kOpen = 1, kDrained = 2 };

  int64_t Key(GridCell c) const { return static_cast<int64_t>(c.row) * (g_.dem.elev.ncols + 2) + c.col; }
  State At(GridCell c) const {
    const auto it = state_.find(Key(c));
    return it == state_.end() ? State{} : static_cast<State>(it->second);
  }
  // A cell of the region that may be turned: a member, or a cell directed
  // earlier in the run (no longer marked).
  bool Turnable(GridCell c) {
    if (members_.contains(Key(c))) return true;
    const CellRead r = g_.Read(c);
    return r.cell && r.z >= 0.0f && r.aspect >= 0.0f;
  }
  // The level a cell's flow starts from (a neighbour without data: 0).
  float Level(GridCell c) {
    const CellRead r = g_.Read(c);
    return r.cell ? std::fabs(r.z) : 0.0f;
  }

  void Join(GridCell c) {
    state_[Key(c)] = kOpen;
    region_.push_back(c);
  }

  // Whether the flow of a cell beyond the region comes back into the flat.
  bool ComesBack(GridCell c) {
    if (reach_ == nullptr) return false;  // the region is the whole upstream
    const auto [it, added] = comesBack_.try_emplace(Key(c), false);
    if (!added) return it->second;
    const bool back = reach_->Returns(
        c, [this](GridCell t) { return At(t) != State{}; },
        [this](GridCell t) {
          const CellRead r = g_.Read(t);
          return ReachOf(r.cell, r.z, r.aspect);
        });
    comesBack_[Key(c)] = back;
    return back;
  }

  // The cells a way out of the flat can pass through (see the class comment).
  bool CollectWaysThrough() {
    try {
      reach_->BeginTarget();
      for (const GridCell m : flat_) {
        members_.insert(Key(m));
        Join(m);
      }
      for (size_t i = 0; i < region_.size(); ++i) {
        const GridCell x = region_[i];
        const CellRead r = g_.Read(x);
        const auto consider = [&](GridCell n) {
          if (At(n) == State{} && IsInGrid(g_.dem.elev, n.col, n.row) && ComesBack(n)) Join(n);
        };
        if (Turnable(x)) {
          const float z = Level(x);
          for (int32_t k = 1; k <= 8; ++k) {
            const GridCell n = D8Neighbour(x, k);
            const CellRead m = g_.Read(n);
            if (m.cell && std::fabs(m.z) <= z) consider(n);
          }
        } else {
          AngleReceivers(x, r.aspect, consider);
        }
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // The flat and every cell whose direction sends a share into the region.
  bool CollectUpstream() {
    try {
      for (const GridCell m : flat_) {
        members_.insert(Key(m));
        Join(m);
      }
      for (size_t i = 0; i < region_.size(); ++i) {
        const GridCell x = region_[i];
        for (int32_t k = 1; k <= 8; ++k) {
          const GridCell y = D8Neighbour(x, k);
          if (At(y) != State{}) continue;
          const CellRead r = g_.Read(y);
          if (!r.cell || !(r.aspect >= 0.0f)) continue;
          bool into = false;
          AngleReceivers(y, r.aspect, [&](GridCell n) { into = into || (n.col == x.col && n.row == x.row); });
          if (into) Join(y);
        }
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // A neighbour beyond the region that flow may be sent to: without data
  // where that is an outlet, with a direction or settled without one, and,
  // when `waiting`, still waiting for its direction; never one whose flow
  // comes back into the flat.
  bool Beyond(GridCell c, bool waiting) {
    if (At(c) != State{}) return false;
    const CellRead r = g_.Read(c);
    if (!r.cell) return g_.MissingIsOutlet();
    if (!(r.aspect >= 0.0f) && r.z < 0.0f) return waiting;
    return !ComesBack(c);
  }

  // Whether flow sent into `c` is known to drain: a drained cell of the
  // region, or one beyond it whose flow does not come back.
  bool Drains(GridCell c) {
    const State s = At(c);
    if (s != State{}) return s == kDrained;
    return !IsInGrid(g_.dem.elev, c.col, c.row) || !ComesBack(c);
  }

  void Settle(GridCell c) {
    state_[Key(c)] = kDrained;
    front_.push_back(c);
  }

  // A kept cell is drained once every cell it sends flow to is.
  bool KeptDrains(GridCell c) {
    const CellRead r = g_.Read(c);
    bool drains = true;
    AngleReceivers(c, r.aspect, [&](GridCell n) { drains = drains && Drains(n); });
    return drains;
  }

  // Whether a turnable cell's present direction may stay: it sends flow only
  // to cells that drain, none of them higher.
  bool KeepsItsWay(GridCell c) {
    const CellRead r = g_.Read(c);
    if (!(r.aspect >= 0.0f)) return false;
    const float z = std::fabs(r.z);
    bool keeps = true;
    AngleReceivers(c, r.aspect, [&](GridCell n) { keeps = keeps && Drains(n) && Level(n) <= z; });
    return keeps;
  }

  // The lowest neighbour (first of equal ones) a turnable cell may be
  // pointed at: drained, or beyond the region (see Beyond), and no higher
  // than the cell. 0 when there is none.
  int32_t WayOut(GridCell c, bool waiting) {
    const float z = Level(c);
    float lowest = std::numeric_limits<float>::infinity();
    int32_t choice = 0;
    for (int32_t k = 1; k <= 8; ++k) {
      const GridCell n = D8Neighbour(c, k);
      const float h = Level(n);
      if (h > z || !(h < lowest)) continue;
      if (At(n) != kDrained && !Beyond(n, waiting)) continue;
      lowest = h;
      choice = k;
    }
    return choice;
  }

  // An open cell whose way may now be known: a kept cell drains once all it
  // sends flow to does; a turnable cell keeps a sound direction that now
  // drains, and otherwise waits to be pointed at a drained neighbour.
  void Try(GridCell c) {
    if (!Turnable(c)) {
      if (KeptDrains(c)) Settle(c);
    } else if (KeepsItsWay(c)) {
      Settle(c);
    } else {
      later_.push_back(c);
    }
  }

  // Drains the region outward from the ways out, nearest first. A cell's
  // own sound direction is kept whenever what it leads to drains; only when
  // nothing more drains so is the next waiting turnable cell pointed at its
  // lowest drained (or beyond) neighbour no higher than itself. Each cell
  // settles once and is pointed at most once.
  void Drain(bool waiting) {
    later_.clear();
    for (const GridCell c : region_) {
      if (At(c) == kOpen) Try(c);
    }
    for (;;) {
      while (!front_.empty()) {
        const GridCell d = front_.front();
        front_.pop_front();
        for (int32_t k = 1; k <= 8; ++k) {
          const GridCell u = D8Neighbour(d, k);
          if (At(u) == kOpen) Try(u);
        }
      }
      bool pointed = false;
      while (!later_.empty() && !pointed) {
        const GridCell c = later_.front();
        later_.pop_front();
        if (At(c) != kOpen) continue;
        const int32_t code = WayOut(c, waiting);
        if (code == 0) continue;  // tried again when a neighbour drains
        g_.PointAt(c, code);
        Settle(c);
        pointed = true;
      }
      if (!pointed) return;
    }
  }

  // A carving step: the cell it was reached from, and the lowest level on
  // the way from the flat to it (what it is cut down to).
  struct CarveStep {
    GridCell from;
    float level;
  };

  // The last resort when no way down exists: a passage cut from an undrained
  // member, through cells the run directed whose flow comes back into the
  // flat (any level; never a kept cell), to a neighbour that drains (lowered
  // too when it stands higher and all it sends flow to does not), as the
  // draining cuts one out of a closed depression: passages over the lowest
  // pass first, each cell on it lowered to the lowest level before it, so
  // that the passage falls all the way. False when none can be cut.
  bool CarvePassage() {
    // `code` is 0 for a cell of the passage, else the way from it into a
    // higher neighbour that ends the passage once lowered (CutsDownTo).
    struct Entry {
      float pass;
      uint64_t order;
      GridCell cell;
      int32_t code;
      bool operator>(const Entry& o) const { return pass != o.pass ? pass > o.pass : order > o.order; }
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    std::unordered_map<int64_t, CarveStep> reached;
    uint64_t order = 0;
    for (const GridCell m : flat_) {
      if (At(m) == kDrained) continue;
      reached.emplace(Key(m), CarveStep{m, Level(m)});
      heap.push({Level(m), order++, m, 0});
    }
    while (!heap.empty()) {
      const Entry e = heap.top();
      heap.pop();
      const float level = reached.at(Key(e.cell)).level;
      if (e.code != 0) {
        if (!CutsDownTo(D8Neighbour(e.cell, e.code), level)) continue;
        CutAlong(reached, e.cell, e.code);
        return true;
      }
      for (int32_t k = 1; k <= 8; ++k) {
        const GridCell n = D8Neighbour(e.cell, k);
        if (reached.contains(Key(n))) continue;
        if (At(n) == kDrained || Beyond(n, true)) {
          if (Level(n) <= level) {
            CutAlong(reached, e.cell, k);
            return true;
          }
          heap.push({std::max(e.pass, Level(n)), order++, e.cell, k});
          continue;
        }
        // Only a cell whose flow comes back may be turned into the passage:
        // the flow of the way out it ends at never passes through one.
        if (!Turnable(n) || members_.contains(Key(n)) || (At(n) != kOpen && !ComesBack(n))) continue;
        reached.emplace(Key(n), CarveStep{e.cell, std::min(level, Level(n))});
        heap.push({std::max(e.pass, Level(n)), order++, n, 0});
      }
    }
    return false;
  }

  // A cell with a direction, not of the flat, whose flow drains and goes
  // only to cells no higher than `level`: lowered to it, it keeps its
  // direction and ends the passage. A kept cell serves as well as one the
  // run directed (its direction stays as given, only the ground under it is
  // cut, its mark kept): a single cell recomputed among kept ones may find
  // its only way down over a kept cell that stands higher. Failing every
  // such passage (`cutAlongFlow_`), every cell the flow of `c` passes that
  // stands higher than `level` is cut down with it, each keeping its
  // direction, as the draining lowers a passage below its spill cell; not
  // when that flow meets a cell still waiting for its direction above
  // `level` or one of the flat. True when so lowered.
  bool CutsDownTo(GridCell c, float level) {
    if (members_.contains(Key(c))) return false;
    const CellRead r = g_.Read(c);
    if (!r.cell || !(r.aspect >= 0.0f)) return false;
    if (cutAlongFlow_) return CutsDownAlongFlow(c, level);
    bool below = true;
    AngleReceivers(c, r.aspect, [&](GridCell n) { below = below && Level(n) <= level; });
    if (below) g_.SetZ(c, std::copysign(level, r.z));
    return below;
  }

  bool CutsDownAlongFlow(GridCell c, float level) {
    std::vector<GridCell> cut, stack{c};
    std::unordered_set<int64_t> seen;
    while (!stack.empty()) {
      const GridCell x = stack.back();
      stack.pop_back();
      if (!seen.insert(Key(x)).second) continue;
      const CellRead r = g_.Read(x);
      if (!r.cell || std::fabs(r.z) <= level) continue;  // the flow leaves the data, or lies low enough
      if (!(r.aspect >= 0.0f) || members_.contains(Key(x))) return false;
      cut.push_back(x);
      AngleReceivers(x, r.aspect, [&](GridCell n) { stack.push_back(n); });
    }
    for (const GridCell x : cut) g_.SetZ(x, std::copysign(level, g_.Read(x).z));
    return true;
  }

  // Lowers and points the cells of a carved passage, from `last` (whose way
  // out is `code`) back to the member it started from, and settles them.
  void CutAlong(const std::unordered_map<int64_t, CarveStep>& reached, GridCell last, int32_t code) {
    GridCell c = last;
    for (;;) {
      const CarveStep& step = reached.at(Key(c));
      if (Level(c) > step.level) g_.SetZ(c, step.level);
      g_.PointAt(c, code);
      Settle(c);
      if (step.from.col == c.col && step.from.row == c.row) return;  // the member it started from
      for (code = 1; D8Neighbour(step.from, code).col != c.col || D8Neighbour(step.from, code).row != c.row; ++code) {
      }
      c = step.from;
    }
  }

  bool AllMembersDrained() const {
    return std::all_of(flat_.begin(), flat_.end(), [this](GridCell m) { return At(m) == kDrained; });
  }

  FlatGrids& g_;
  const std::vector<GridCell>& flat_;
  KeptFlowReach* reach_;  // the run's walk state, if any
  std::unordered_map<int64_t, uint8_t> state_;
  std::unordered_map<int64_t, bool> comesBack_;
  std::unordered_set<int64_t> members_;
  std::vector<GridCell> region_;
  std::deque<GridCell> front_, later_;
  bool cutAlongFlow_ = false;  // passages may end by cutting a flow down all along its way
};

// Drains the flat's upstream again (UpstreamReroute); the walk state then
// forgets where earlier walks ended, since cells they passed may have been
// turned.
bool Redrain(FlatGrids& g, const std::vector<GridCell>& flat, FlowWalk& walk, const KeptDirections* kept) {
  const bool drained = UpstreamReroute(g, flat, kept != nullptr ? kept->reach : nullptr).Run();
  walk.DirectionsTurned();
  return drained;
}

// A flat of one cell drains into the first level neighbour that already
// flows elsewhere without its flow coming back; under kept directions
// (which can leave a cell whose every lower neighbour sends its flow back)
// failing that into its gentlest lower neighbour whose flow does not come
// back, as an outlet cell of a larger flat, and last by draining again the
// cells around it (UpstreamReroute); never into a higher neighbour.
void DrainOneCellFlat(FlatGrids& g, GridCell cell, float b, const std::array<CellRead, 8>& around,
                      const std::vector<GridCell>& flat, const KeptDirections* kept) {
  FlowWalk walk(g, b, kept);
  const auto isCell = [cell](GridCell c) { return c.col == cell.col && c.row == cell.row; };
  const auto drainsOut = [&](int32_t k) {
    return DrainsElsewhere(around[static_cast<size_t>(k - 1)], k, b) && !walk.Returns(D8Neighbour(cell, k), isCell);
  };
  if (walk.FollowsKeptDirections()) {
    const FlatIndex own(flat);
    const auto comesBack = [&](int32_t k) {
      return around[static_cast<size_t>(k - 1)].aspect >= 0.0f && walk.Returns(D8Neighbour(cell, k), isCell);
    };
    const MemberIndex index{g.ahead, &own};
    int32_t code = OutletCode(g, index, cell, b, around, drainsOut, comesBack);
    if (code == 0) code = WaitingNeighbourCode(index, cell, b, around);
    if (code != 0) {
      g.PointAt(cell, code);
      return;
    }
    if (Redrain(g, flat, walk, kept)) return;
  } else {
    for (int32_t k = 1; k <= 8; ++k) {
      if (drainsOut(k)) {
        g.PointAt(cell, k);
        return;
      }
    }
  }
  if (DebugDEM()) {
    WriteCellCorner(g.dem, cell);
    WriteScratchRaster(g.dem.elev, "workingdem");
    WriteScratchRaster(g.dem.aspect, "workingasp");
    Report(kSource, "Cannot drain one-cell flat");
    return;
  }
  g.Tell(FlatReport::kOneCell, cell);
}

void DrainFlat(FlatGrids& g, GridCell start, FlatWork& work, const KeptDirections* kept) {
  const float b = std::fabs(g.Z(start));
  if (!GrowFlat(g, start, work)) return;
  const std::vector<GridCell>& flat = work.flat;
  if (flat.size() == 1) {
    DrainOneCellFlat(g, start, b, AroundOf(g, work, 0), flat, kept);
    return;
  }

  // Members are indexed through the scan's marks when there is a scan.
  std::optional<FlatIndex> ownIndex;
  if (g.ahead == nullptr) ownIndex.emplace(flat);
  const MemberIndex index{g.ahead, ownIndex ? &*ownIndex : nullptr};
  if (g.ahead != nullptr) {
    for (size_t i = 0; i < flat.size(); ++i) {
      const int64_t k = static_cast<int64_t>(flat[i].row - 1) * g.ahead->ncols + (flat[i].col - 1);
      const auto position = static_cast<int32_t>(i + 1);
      g.ahead->waiting[k] = kFlatMember;
      std::memcpy(&g.ahead->angles[k], &position, sizeof position);
    }
  }

  FlowWalk walk(g, b, kept);
  const auto isMember = [&index](GridCell c) { return index(c) != 0; };
  // Whether member i can drain into its neighbour in direction k at the
  // flat's level.
  const auto drainsOutOf = [&](size_t i, const std::array<CellRead, 8>& around) {
    return [&, i](int32_t k) {
      return DrainsElsewhere(around[static_cast<size_t>(k - 1)], k, b) &&
             !walk.Returns(D8Neighbour(flat[i], k), isMember);
    };
  };

  // A kept direction may lead uphill: a lower neighbour's flow can then come
  // back into the flat too.
  const auto comesBackOf = [&](size_t i, const std::array<CellRead, 8>& around) {
    return [&, i](int32_t k) {
      const CellRead& n = around[static_cast<size_t>(k - 1)];
      return walk.FollowsKeptDirections() && n.cell && n.aspect >= 0.0f &&
             walk.Returns(D8Neighbour(flat[i], k), isMember);
    };
  };

  std::vector<FlatClass>& classes = work.classes;
  classes.resize(flat.size());
  for (size_t i = 0; i < flat.size(); ++i) {
    const std::array<CellRead, 8> around = AroundOf(g, work, i);
    classes[i] = Classify(g, around, b, drainsOutOf(i, around), comesBackOf(i, around));
  }
  // Under kept directions a flat with no way out that is known to leave
  // drains through its rim cells beside cells still waiting for a direction
  // no higher than the flat.
  if (walk.FollowsKeptDirections() && std::find(classes.begin(), classes.end(), FlatClass::Outlet) == classes.end()) {
    for (size_t i = 0; i < flat.size(); ++i) {
      if (WaitingNeighbourCode(index, flat[i], b, AroundOf(g, work, i)) != 0) classes[i] = FlatClass::Outlet;
    }
  }
  FlatSurface& surface = work.surface;
  DrainFlatSurfaceInto(flat, index, classes, surface, work.surfaceWork);

  // Under kept directions the members left without a way out are told only
  // when turning the flat's upstream cannot drain it either.
  std::vector<std::pair<FlatReport::Kind, GridCell>> stuck;
  const auto tell = [&](FlatReport::Kind kind, GridCell cell) {
    if (walk.FollowsKeptDirections()) {
      stuck.emplace_back(kind, cell);
    } else {
      g.Tell(kind, cell);
    }
  };
  for (size_t i = 0; i < flat.size(); ++i) {
    const GridCell cell = flat[i];
    if (surface.drained[i] <= 0) {
      const std::array<CellRead, 8> around = AroundOf(g, work, i);
      int32_t code = OutletCode(g, index, cell, b, around, drainsOutOf(i, around), comesBackOf(i, around));
      if (code == 0 && walk.FollowsKeptDirections()) code = WaitingNeighbourCode(index, cell, b, around);
      if (code != 0) {
        g.PointAt(cell, code);
      } else {
        tell(FlatReport::kCannotDrain, cell);
      }
      continue;
    }
    const int32_t code = SurfaceCode(index, surface, cell, i);
    if (code != 0) {
      g.PointAt(cell, code);
      continue;
    }
    if (DebugDEM()) {
      Report(kSource, "unable to drain flat");
      DumpUndrainedCell(g, cell, flat, surface);
    } else {
      tell(FlatReport::kUnableToDrain, cell);
    }
  }
  if (!stuck.empty() && !Redrain(g, flat, walk, kept)) {
    for (const auto& [kind, cell] : stuck) g.Tell(kind, cell);
  }
  if (g.ahead != nullptr) {
    for (const GridCell& m : flat) {
      g.ahead->waiting[static_cast<int64_t>(m.row - 1) * g.ahead->ncols + (m.col - 1)] = 0;
    }
  }
}

}  // namespace

void MakeFlatReport(DEM_type& dem, const FlatReport& report) {
  switch (report.kind) {
    case FlatReport::kNoMemory:
      Report({.code = 200, .calledFrom = kSource, .objectName = "holdEdge in flagFlat"});
      break;
    case FlatReport::kOneCell:
      WriteCellCorner(dem, report.cell);
      Report(kSource, "Cannot drain one-cell flat");
      break;
    case FlatReport::kCannotDrain:
      Report(kSource, "Cannot drain flat");
      break;
    case FlatReport::kUnableToDrain:
      Report(kSource, "unable to drain flat");
      break;
  }
}

const KeptDirections* KeptDirectionsInSettings() {
  static const KeptDirections kWithoutWalkState{};
  return FlowRunSettings().useExistingFlowDirections ? &kWithoutWalkState : nullptr;
}

void FlagFlat(DEM_type& dem, int32_t col, int32_t row, WaitingDirections* ahead, const KeptDirections* kept) {
  FlatGrids g(dem, ahead);
  FlatWork ownWork;
  FlatWork& work = ahead != nullptr && ahead->work != nullptr ? *ahead->work : ownWork;
  DrainFlat(g, {col, row}, work, kept);
  g.SettleStatus();
}

}  // namespace stormreach
