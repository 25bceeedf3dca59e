// Traces that arrive alike go on as one. What a trace does from a cell on
// depends only on the cell, the travel it has come (the 4-byte hours or
// metres the step sums give) and, while it moves among cells on a cycle of
// receivers, which cells of that cycle it has passed: a trace can come back
// to its own path only there, and once it leaves the cycle it never returns.
// So instead of following every path on its own (work that doubles with
// every cell of reach where the flow splits), the merged tracer takes trace
// states in increasing travel, adds every arrival at a state (cell, travel)
// before the state goes on, and sends on the sum of the weights once
// (8-byte). On cells of cycles (RouteTable::returns) a state goes on path by
// path, with its path's marks, until it leaves the cycle.
//
// By distance a step has only two lengths, so a cell is reached at few
// distinct distances (about reach^2 / 3 at most, in cells): the work is
// about cells x distances, not 2^reach per start cell. By time the travel
// times of different paths coincide only where the gradients are equal
// (planes, terraces); elsewhere nothing merges and the path tracer is the
// faster.
//
// The results equal those of the path tracers but for the order of
// addition (weights are summed before they are split, in 8-byte reals
// rather than path by path in 4-byte ones): every rule of a trace is the
// same (RouteTable's routes and TraceStep; the start cell counts itself by
// time and not by distance; a branch back on its own path stops there).
//
// Work and memory: start cells are taken in tiles of whole rows; the states
// of one tile merge with each other, not with other tiles'. A tile keeps
// 8-byte totals, a merge slot and a path mark for its rows and the rows its
// traces can reach (RouteTable::ReachRows each side), and its pending states
// (16 bytes each): those within one longest step of the travel being taken.
// Tiles are traced on all threads in two waves (even tiles, then odd ones,
// whose reach never overlaps within a wave), so every cell receives its
// tiles' totals in the same order whatever the threads: results are
// identical on one thread and on many.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "app/tracers.h"

namespace stormreach {

class MergedTracer {
 public:
  explicit MergedTracer(const RouteTable& routes);

  // Whether every step of every state lengthens its travel in 4-byte
  // arithmetic (steps far shorter than the limit's rounding would leave
  // states at the same travel): the merged tracer needs that to take
  // states in order. False also when the table is empty.
  bool Applies() const;

  // Traces from every start cell, adding into `accum` (the table's cells,
  // row 1 first, none negative) what the path tracers add, rounded to
  // 4 bytes once at the end. Returns the arrivals taken (the merged states'
  // steps), or -1, leaving `accum` as it was, when memory for the totals or
  // a tile runs short. `progress` is told the start cells done after each
  // tile, one call at a time; `steps` of more arrivals every million or so.
  // `pendingCap`: the most states one tile may hold pending (see
  // TileSample::pendingPeak); more fails the run as short of memory.
  int64_t TraceAll(std::span<float> accum,
                   const std::function<void(int64_t done, int64_t total)>* progress = nullptr,
                   const std::function<void(int64_t moreSteps)>* steps = nullptr,
                   int64_t pendingCap = INT64_MAX) const;

  // The work of a window of one tile near the middle of the grid, counted
  // without adding anything and cut after `secondsBudget`: its start cells,
  // the arrivals taken and whether it was cut short. For the choice of
  // tracer and the estimate.
  struct TileSample {
    int64_t startCells = 0;
    int64_t arrivals = 0;
    double seconds = 0.0;
    bool cutShort = false;
    int64_t pendingPeak = 0;  // the most states held pending at once
  };
  // `sampling`, when given, is told how it goes (SamplePass::MergedWindow).
  TileSample SampleTile(double secondsBudget, const SampleTeller* sampling = nullptr) const;

  // Rows of start cells per tile: twice the reach, so that tiles two apart
  // never share a cell, and at least 16 (more bands share the cores at short reaches).
  int32_t TileRows() const;
  int32_t Tiles() const;

  // What one tile's trace works in (defined with the tracer).
  struct TileWork;

 private:
  // Traces the start cells of tile `tile` into the work's own totals and
  // returns the arrivals taken; -1 when the tile's memory runs short.
  // `steps` is told of arrivals as they are taken; `stop`, asked every so
  // often, ends the sweep early (a sample: nothing else is then reliable).
  // `countLoops`: the cells where a branch came back to its path are noted
  // in the table.
  // Start cells only in columns [colFirst, colEnd) (0-based; colEnd -1:
  // the grid's width).
  int64_t TraceTile(int32_t tile, TileWork& work, const std::function<void(int64_t)>* steps,
                    const std::function<bool()>* stop, bool countLoops, int32_t colFirst,
                    int32_t colEnd) const;
  void TileRange(int32_t tile, int64_t& ownFirst, int64_t& ownEnd, int64_t& first,
                 int64_t& end) const;

  const RouteTable& routes_;
  int32_t reach_ = 0;
};

}  // namespace stormreach
