// Whole-grid passes of moving-window operators (of the grid operations and
// the DEM layers above them) wider than the three-row window of
// grid/row_pass.h: a band of rows around the row being computed, each row
// copied once into a ring of padded row buffers, and a runner that hands out contiguous row ranges to OpenMP threads. Rows move through the
// row-pass pieces (row_pass::CopyRow, row_pass::Rows): a grid in memory is
// copied from its values, a grid on disk is read one row record at a time,
// and a failed scratch transfer stops the run, as in every row pass. A pass
// over an on-disk grid runs on one thread (file units are not shared).
//
// A band holds rows centre - halfRows .. centre + halfRows; each buffered row
// has `pad` extra columns on both sides holding `fill`, and rows outside the
// grid hold `fill` throughout, so a kernel can read any offset of its window
// without a bounds test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "grid/grid.h"
#include "grid/row_pass.h"

namespace stormreach::window_pass {

template <class T>
class RowBand {
 public:
  RowBand(const TypedGrid<T>& grid, int32_t halfRows, int32_t pad, T fill, const char* source)
      : grid_(grid),
        fatalSource_(source),
        halfRows_(std::max(halfRows, 0)),
        pad_(std::max(pad, 0)),
        fill_(fill),
        width_(static_cast<int64_t>(grid.ncols) + 2 * static_cast<int64_t>(pad_)),
        slots_(2 * halfRows_ + 1),
        heldRow_(static_cast<size_t>(slots_), kNone),
        buffer_(static_cast<size_t>(width_ * slots_), fill) {}

  // Makes rows centre - halfRows .. centre + halfRows available; rows already
  // held are not read again, so moving down one row reads one row.
  void MoveTo(int32_t centre) {
    centre_ = centre;
    for (int32_t row = centre - halfRows_; row <= centre + halfRows_; ++row) Load(row);
  }

  // Column 1 of row centre + j (j in -halfRows..halfRows); columns 1 - pad ..
  // ncols + pad may be read.
  const T* Row(int32_t j) const {
    return buffer_.data() + Slot(centre_ + j) * width_ + pad_ - 1;
  }

 private:
  static constexpr int32_t kNone = INT32_MIN;

  int64_t Slot(int32_t row) const {
    const int32_t s = row % slots_;
    return s < 0 ? s + slots_ : s;
  }

  void Load(int32_t row) {
    const int64_t slot = Slot(row);
    if (heldRow_[static_cast<size_t>(slot)] == row) return;
    heldRow_[static_cast<size_t>(slot)] = row;
    T* start = buffer_.data() + slot * width_;
    std::fill(start, start + width_, fill_);
    if (row < 1 || row > grid_.nrows || grid_.ncols < 1) return;
    row_pass::CopyRow(grid_, row, std::span<T>(start + pad_, static_cast<size_t>(grid_.ncols)),
                      fatalSource_);
  }

  const TypedGrid<T>& grid_;
  std::string fatalSource_;
  int32_t halfRows_;
  int32_t pad_;
  T fill_;
  int64_t width_;
  int32_t slots_;
  int32_t centre_ = 0;
  std::vector<int32_t> heldRow_;
  std::vector<T> buffer_;
};

// One output row at a time: in memory the grid's own row, on disk a buffer
// read from the row's record and written back by Store.
template <class T>
class OutputRow {
 public:
  OutputRow(TypedGrid<T>& grid, const char* source) : grid_(grid), rows_(grid), source_(source) {
    rows_.Prepare();
  }

  // Cells 1..ncols of `row` (index 0 is column 1), holding their current values.
  T* Open(int32_t row) {
    int error = 0;
    T* cells = rows_.Read(row, error).data();
    row_pass::StopOnFailedTransfer(grid_, source_, true, error);
    return cells;
  }
  void Store(int32_t row) {
    row_pass::StopOnFailedTransfer(grid_, source_, false, rows_.Store(row));
  }

 private:
  TypedGrid<T>& grid_;
  row_pass::Rows<T> rows_;
  const char* source_;
};

// Calls body(firstRow, lastRow) on contiguous ranges that together cover
// first..last, each range once: split among the OpenMP threads (a static
// split) when `parallel`, otherwise one call on the calling thread. The body
// must give each row a result that depends on that row alone.
template <class Body>
void ForRowRanges(int32_t first, int32_t last, bool parallel, Body body) {
  if (last < first) return;
#ifdef _OPENMP
  if (parallel && last > first) {
#pragma omp parallel
    {
      const int64_t count = static_cast<int64_t>(last) - first + 1;
      const int64_t threads = omp_get_num_threads();
      const int64_t me = omp_get_thread_num();
      const int64_t lo = first + count * me / threads;
      const int64_t hi = first + count * (me + 1) / threads - 1;
      if (lo <= hi) body(static_cast<int32_t>(lo), static_cast<int32_t>(hi));
    }
    return;
  }
#else
  (void)parallel;
#endif
  body(first, last);
}

// What body(row, list) appends to `list` for each row of first..last, in
// row order: the rows split as by ForRowRanges, each range appending to a
// list of its own, the lists then joined in range order.
template <class T, class Body>
std::vector<T> GatherRows(int32_t first, int32_t last, bool parallel, Body body) {
#ifdef _OPENMP
  std::vector<std::vector<T>> parts(static_cast<size_t>(std::max(1, omp_get_max_threads())));
#else
  std::vector<std::vector<T>> parts(1);
#endif
  ForRowRanges(first, last, parallel, [&](int32_t lo, int32_t hi) {
#ifdef _OPENMP
    std::vector<T>& mine = parts[static_cast<size_t>(omp_get_thread_num())];
#else
    std::vector<T>& mine = parts[0];
#endif
    for (int32_t row = lo; row <= hi; ++row) body(row, mine);
  });
  std::vector<T> all;
  for (const std::vector<T>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A whole-grid window pass over rows first..last of `output`. For each row,
// rows[j] (j in -half..half) is the input's band row at offset j, indexed by
// column and padded by `half` cells of `fill`, and target is the output row
// (index 0 is column 1) holding its current values; body(rows, row, target)
// fills it. Each range of rows gets its own band and its own body from
// makeBody(), which may keep work arrays made once for the range. `source`
// names the operation when a scratch transfer fails.
template <class In, class Out, class MakeBody>
void WindowPass(const TypedGrid<In>& input, TypedGrid<Out>& output, int32_t half, In fill,
                int32_t first, int32_t last, bool parallel, const char* source, MakeBody makeBody) {
  half = std::max(half, 0);
  ForRowRanges(first, last, parallel, [&](int32_t lo, int32_t hi) {
    RowBand<In> band(input, half, half, fill, source);
    OutputRow<Out> out(output, source);
    auto body = makeBody();
    std::vector<const In*> pointers(static_cast<size_t>(2 * half + 1));
    const In* const* rows = pointers.data() + half;
    for (int32_t row = lo; row <= hi; ++row) {
      band.MoveTo(row);
      for (int32_t j = -half; j <= half; ++j) pointers[static_cast<size_t>(j + half)] = band.Row(j);
      body(rows, row, out.Open(row));
      out.Store(row);
    }
  });
}

// A pass may share its rows among threads only when neither grid lives in a
// scratch file (file units are used from one thread at a time).
inline bool InMemoryPass(const Grid_header& input, const Grid_header& output) {
  return !input.onDisk && !output.onDisk;
}

}  // namespace stormreach::window_pass
