// Row passes: one operation applied to every row of one or more grids, row 1
// first, the same way whether the grids live in memory or on disk, for every
// element type. Whole-grid operations (arithmetic, masks, filters, fills) are
// written once as a row operation on spans and never touch the storage.
//
//   ChangeRowsInPlace(grid, options, op, inputs...)   grid := op(grid, inputs...)
//   CombineRows(out, options, op, inputs...)          out := op(inputs...)
//   VisitRows(options, op, inputs...)                 reads only (sums, counts, checks)
//   PassRowWindows(out, options, op, in)              out := op(3-row window of in)
//
// The operation gets one span per grid, in the order of the arguments: the
// grid changed or written first (std::span<T>), then the inputs
// (std::span<const T>). It may also take the row number as a last argument,
// and may return bool: false stops the pass (status -1; rows done stay done).
// Examples:
//   CombineRows(sum, {.source = "AddGrids in Grid_Module"},
//               [](std::span<float> out, std::span<const float> a, std::span<const float> b) {
//                 for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] + b[i];
//               }, a, b);
//   PassRowWindows(smooth, {.source = "Smooth"},
//                  [](std::span<float> out, const RowWindow<float>& w) { ... }, elev);
//
// Storage: a grid in memory hands over spans of its own values (no copy); a
// grid on disk is put in the row view once and goes through one row buffer
// (three for a window), each record read once and, when changed or written,
// written back once. A written grid's span holds whatever the grid held: the
// operation sets every cell of it. Inputs are taken as const and keep their
// status; every grid changed or written gets status -1 on entry and 0 when
// the pass completes. All grids of a pass have the same ncols and nrows; a
// grid may appear twice (rows are independent; a window pass whose output is
// its input reads each row before it is overwritten).
//
// Failures are reported under options.source before any cell changes: grids
// of different sizes, a refused switch to the row view (when switchText is
// given), a row buffer that cannot be had (error code 200, bufferName).
// Every pass returns the status: 0, or -1 after a failure.
// May stop the process (exit status 1): when a scratch transfer fails (the
// report names options.source, the file, unit and error number).
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/messages.h"
#include "grid/grid.h"
#include "grid/scratch_storage.h"

namespace stormreach {

struct RowPassOptions {
  const char* source = "row pass in Grid_Module";  // the routine the reports name
  const char* switchText = nullptr;  // reported when the row view is refused; null: silent
  // The buffer named when memory runs out; null: no report (the caller's).
  const char* bufferName = "row";
};

// Rows row - 1, row and row + 1 of a grid; `above` is empty on the first row
// and `below` on the last, so the operation decides what an edge means.
template <class T>
struct RowWindow {
  std::span<const T> above;
  std::span<const T> here;
  std::span<const T> below;
  int32_t row = 0;
};

namespace row_pass {

// ---- the pieces: rows of one grid ----

// Whether the grid has a header with cells and holds all of them (in memory
// or in its scratch file). Operations leave grids without cells alone.
template <class T>
bool HoldsCells(const TypedGrid<T>& grid) {
  if (!grid.ncolsSet || !grid.nrowsSet || grid.ncols < 1 || grid.nrows < 1) return false;
  if (grid.onDisk) return true;
  return grid.hasValues() && grid.storedCols() >= grid.ncols && grid.storedRows() >= grid.nrows;
}

// Cells 1..ncols of one row of a grid held in memory.
template <class T>
std::span<T> MemoryRow(TypedGrid<T>& grid, int32_t row) {
  return std::span<T>(&grid.cell(1, row), static_cast<size_t>(grid.ncols));
}
template <class T>
std::span<const T> MemoryRow(const TypedGrid<T>& grid, int32_t row) {
  return std::span<const T>(&grid.cell(1, row), static_cast<size_t>(grid.ncols));
}

// The report of a row buffer that cannot be had: code 200 with the buffer's name.
inline void ReportBufferFailure(const char* source, const char* bufferName) {
  Report({.code = 200, .calledFrom = std::string(source),
                       .objectName = std::string(bufferName)});
}

// A buffer of n elements; false (after the report, when a source is given)
// when the memory cannot be had.
template <class T>
bool AllocateBuffer(std::vector<T>& buffer, int64_t n, const char* source, const char* name) {
  try {
    buffer.assign(static_cast<size_t>(n > 0 ? n : 0), T{});
  } catch (const std::bad_alloc&) {
    if (source != nullptr) ReportBufferFailure(source, name);
    return false;
  }
  return true;
}

// A grid's rows one at a time, for operations that answer a failed transfer
// in their own way (the passes below stop the run).
template <class T>
class Rows {
 public:
  explicit Rows(TypedGrid<T>& grid) : grid_(grid) {}

  // Takes the row buffer of a grid on disk; false (after the report, when a
  // source is given) when it cannot be had. A grid in memory needs none.
  bool Prepare(const char* source = nullptr, const char* bufferName = nullptr) {
    if (!grid_.onDisk) return true;
    return AllocateBuffer(buffer_, grid_.ncols, source, bufferName);
  }

  // The row to read or change in place. err: 0, or the failed read's error
  // (the buffer then holds what the read left).
  std::span<T> Read(int32_t row, int& err) {
    err = 0;
    if (!grid_.onDisk) return MemoryRow(grid_, row);
    err = ReadScratchRow(grid_, row, buffer_.data());
    return std::span<T>(buffer_);
  }

  // The row to fill without reading it first.
  std::span<T> Blank(int32_t row) {
    if (!grid_.onDisk) return MemoryRow(grid_, row);
    return std::span<T>(buffer_);
  }

  // Makes the last row handed out the grid's row `row` (a record write on
  // disk; in memory it is there already). 0, or the write's error.
  int Store(int32_t row) {
    if (!grid_.onDisk) return 0;
    return WriteScratchRow(grid_, row, buffer_.data());
  }

 private:
  TypedGrid<T>& grid_;
  std::vector<T> buffer_;
};

// The fatal end of a transfer that the operation has no softer answer for.
template <class T>
void StopOnFailedTransfer(TypedGrid<T>& grid, const char* source, bool reading, int err) {
  if (err != 0) StopWithReport(ScratchFailure(grid, source, reading, err));
}


// ---- the passes ----

void ReportSizeMismatch(const char* source);  // row_pass.cpp

enum class Access { Read, Write, Change };

// One grid's side of a pass: where its rows come from and go to.
template <class T, Access A>
class RowPort {
 public:
  using Grid = std::conditional_t<A == Access::Read, const TypedGrid<T>, TypedGrid<T>>;
  using Cell = std::conditional_t<A == Access::Read, const T, T>;

  explicit RowPort(Grid& grid) : grid_(grid) {}

  Grid& grid() const { return grid_; }

  // Rows the pass visits: none for a grid that does not hold its cells
  // (a header never given values).
  int32_t Rows() const { return HoldsCells(grid_) ? grid_.nrows : 0; }

  // The row view and the buffer of an on-disk grid; false after a report.
  bool Prepare(const RowPassOptions& options) {
    if constexpr (A != Access::Read) grid_.status = -1;
    if (!grid_.onDisk) return true;
    if (!grid_.rowAccess()) {
      bool switched = false;
      if constexpr (A == Access::Read) {
        switched = SwitchToRowView(grid_) == 0;
      } else {
        grid_.SetRowAccess();  // also creates the file of an on-disk grid without one
        switched = grid_.status == 0;
        if (switched) grid_.status = -1;
      }
      if (!switched) {
        if (options.switchText != nullptr) Report(options.source, options.switchText);
        return false;
      }
    }
    return AllocateBuffer(buffer_, grid_.ncols,
                          options.bufferName != nullptr ? options.source : nullptr,
                          options.bufferName);
  }

  // Row `row` as a span: the grid's own values in memory, the buffer on disk
  // (read first unless the pass only writes it).
  std::span<Cell> Fetch(int32_t row, const std::string& fatalSource) {
    if (!grid_.onDisk) return MemoryRow(grid_, row);
    if constexpr (A != Access::Write) {
      const int error = ReadScratchRow(grid_, row, buffer_.data());
      if (error != 0) StopWithReport(ScratchFailure(grid_, fatalSource, true, error));
    }
    return std::span<Cell>(buffer_);
  }

  // Writes the buffer back for a changed or written grid on disk.
  void Store(int32_t row, const std::string& fatalSource) {
    if constexpr (A != Access::Read) {
      if (!grid_.onDisk) return;
      const int error = WriteScratchRow(grid_, row, buffer_.data());
      if (error != 0) StopWithReport(ScratchFailure(grid_, fatalSource, false, error));
    }
  }

  void Finish() {
    if constexpr (A != Access::Read) grid_.status = 0;
  }

 private:
  Grid& grid_;
  std::vector<T> buffer_;
};

template <class Port, class... Ports>
bool SameSize(const Port& first, const Ports&... rest) {
  return ((rest.grid().ncols == first.grid().ncols && rest.grid().nrows == first.grid().nrows) &&
          ...);
}

// Calls op(spans..., row) or op(spans...); false when the operation asked to stop.
template <class Op, class... Spans>
bool CallRowOp(Op& op, int32_t row, Spans... spans) {
  if constexpr (std::is_invocable_v<Op&, Spans..., int32_t>) {
    if constexpr (std::is_same_v<std::invoke_result_t<Op&, Spans..., int32_t>, bool>) {
      return op(spans..., row);
    } else {
      op(spans..., row);
      return true;
    }
  } else {
    if constexpr (std::is_same_v<std::invoke_result_t<Op&, Spans...>, bool>) {
      return op(spans...);
    } else {
      op(spans...);
      return true;
    }
  }
}

template <class Op, class... Ports>
int32_t Run(const RowPassOptions& options, Op& op, Ports... ports) {
  if (!SameSize(ports...)) {
    ReportSizeMismatch(options.source);
    return -1;
  }
  if (!(ports.Prepare(options) && ...)) return -1;
  const std::string fatalSource = options.source;
  const int32_t rows = std::min({ports.Rows()...});
  for (int32_t row = 1; row <= rows; ++row) {
    if (!CallRowOp(op, row, ports.Fetch(row, fatalSource)...)) return -1;
    (ports.Store(row, fatalSource), ...);
  }
  (ports.Finish(), ...);
  return 0;
}

// Copies row `row` of a grid into `into` (ncols values).
template <class T>
void CopyRow(const TypedGrid<T>& grid, int32_t row, std::span<T> into,
             const std::string& fatalSource) {
  if (!grid.onDisk) {
    const std::span<const T> values = MemoryRow(grid, row);
    std::copy(values.begin(), values.end(), into.begin());
    return;
  }
  const int error = ReadScratchRow(grid, row, into.data());
  if (error != 0) StopWithReport(ScratchFailure(grid, fatalSource, true, error));
}

}  // namespace row_pass

template <class T, class Op, class... In>
int32_t ChangeRowsInPlace(TypedGrid<T>& grid, const RowPassOptions& options, Op op,
                          const TypedGrid<In>&... inputs) {
  using namespace row_pass;
  return Run(options, op, RowPort<T, Access::Change>(grid),
             RowPort<In, Access::Read>(inputs)...);
}

template <class T, class Op, class... In>
int32_t CombineRows(TypedGrid<T>& out, const RowPassOptions& options, Op op,
                    const TypedGrid<In>&... inputs) {
  using namespace row_pass;
  return Run(options, op, RowPort<T, Access::Write>(out), RowPort<In, Access::Read>(inputs)...);
}

template <class Op, class... In>
int32_t VisitRows(const RowPassOptions& options, Op op, const TypedGrid<In>&... inputs) {
  static_assert(sizeof...(In) > 0, "a pass visits at least one grid");
  using namespace row_pass;
  return Run(options, op, RowPort<In, Access::Read>(inputs)...);
}

// out := op(row window of `in`) row by row; op(std::span<O> out, const
// RowWindow<T>& window). In memory the window's rows are spans of the input's
// values; otherwise (input on disk, or the output being the input itself)
// three row buffers rotate, so each input row is read once.
template <class O, class T, class Op>
int32_t PassRowWindows(TypedGrid<O>& out, const RowPassOptions& options, Op op,
                       const TypedGrid<T>& in) {
  using namespace row_pass;
  RowPort<O, Access::Write> outPort(out);
  RowPort<T, Access::Read> inPort(in);
  if (!SameSize(outPort, inPort)) {
    ReportSizeMismatch(options.source);
    return -1;
  }
  if (!outPort.Prepare(options) || !inPort.Prepare(options)) return -1;
  const std::string fatalSource = options.source;
  const int32_t rows = std::min(outPort.Rows(), inPort.Rows());
  const auto width = static_cast<size_t>(std::max(in.ncols, 0));
  const bool inPlace = static_cast<const void*>(&out) == static_cast<const void*>(&in);
  const bool buffered = in.onDisk || inPlace;

  std::vector<T> ring;
  if (buffered && !AllocateBuffer(ring, 3 * static_cast<int64_t>(width),
                                   options.bufferName != nullptr ? options.source : nullptr,
                                   options.bufferName)) {
    return -1;
  }
  // Row r of the input: a span of its values, or its slot in the ring.
  auto slot = [&](int32_t r) { return std::span<T>(ring.data() + (r % 3) * width, width); };
  auto inputRow = [&](int32_t r) -> std::span<const T> {
    return buffered ? slot(r) : MemoryRow(in, r);
  };
  if (buffered && rows >= 1) {
    CopyRow(in, 1, slot(1), fatalSource);
    if (rows >= 2) CopyRow(in, 2, slot(2), fatalSource);
  }
  for (int32_t row = 1; row <= rows; ++row) {
    // The slot of row + 1 held row - 2, which no window needs any more.
    if (buffered && row >= 2 && row + 1 <= rows) CopyRow(in, row + 1, slot(row + 1), fatalSource);
    RowWindow<T> window{.above = row > 1 ? inputRow(row - 1) : std::span<const T>(),
                        .here = inputRow(row),
                        .below = row < rows ? inputRow(row + 1) : std::span<const T>(),
                        .row = row};
    if (!CallRowOp(op, row, outPort.Fetch(row, fatalSource), window)) return -1;
    outPort.Store(row, fatalSource);
  }
  outPort.Finish();
  return 0;
}

}  // namespace stormreach
