/*
 * Keeps a list of integer ids in each cell of a grid and writes summaries of those lists as
 * ordinary rasters. The cells lie in one row-major vector that CreateI4Multigrid must set up
 * first; nearly all access goes through Holder, which gives null for a cell that cannot be
 * reached. The methods taking map coordinates convert them to a column and row and call their
 * ColRow counterparts. The order of ids matters, since NearestOtherHolderCell and
 * WriteMultigridValues use the first id of a cell.
 */
#include "grid/ops/multigrid.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"

namespace stormreach {
namespace {

void ReportCreateFailure(int32_t code) {
  Report("CreateI4Multigrid in Grid_Module", "  Unable to allocate multigrid");
  WriteMessage("  Error code: ", {.i4Value = code});
}

// Id k of a list, or nothing when k is not within 1..n.
int32_t* Id(std::vector<int32_t>& list, int32_t k) {
  return k >= 1 && static_cast<size_t>(k) <= list.size() ? &list[static_cast<size_t>(k - 1)]
                                                         : nullptr;
}

// The lowest int32_t has no positive counterpart and std::abs is undefined for it, so it stays
// negative.
int32_t Magnitude(int32_t v) { return v == std::numeric_limits<int32_t>::min() ? v : std::abs(v); }
// Minus the absolute value, without negating the lowest id (it is its own).
int32_t NegativeMagnitude(int32_t v) { return v < 0 ? v : -v; }

}  // namespace

// Columns and rows count from 1. The pointer refers into values and is void once the multigrid is
// created anew or destroyed.
I4Holder_type* I4Multigrid::Holder(int32_t col, int32_t row) {
  if (!MultigridAllocated() || !IsInGrid(*this, col, row)) return nullptr;
  return &values[static_cast<size_t>(row - 1) * static_cast<size_t>(ncols) +
                 static_cast<size_t>(col - 1)];
}
const I4Holder_type* I4Multigrid::Holder(int32_t col, int32_t row) const {
  return const_cast<I4Multigrid*>(this)->Holder(col, row);
}

void I4Multigrid::CreateI4Multigrid(const Grid_header& gridTemplate) {
  // A multigrid that still holds cells keeps them and its header.
  if (MultigridAllocated()) {
    ReportCreateFailure(1);
    status = -1;
    return;
  }
  const size_t cells = static_cast<size_t>(std::max(gridTemplate.ncols, 0)) *
                       static_cast<size_t>(std::max(gridTemplate.nrows, 0));
  std::vector<I4Holder_type> made;
  // The new cells are built aside before anything is assigned, so running out of memory leaves the
  // old header in place.
  try {
    made.resize(cells);
  } catch (const std::bad_alloc&) {
    ReportCreateFailure(ENOMEM);
    status = -1;
    return;
  }
  static_cast<Grid_header&>(*this) = gridTemplate;  // never the template's scratch file
  values = std::move(made);
  allocated_ = true;
  status = 0;
}

void I4Multigrid::DestroyI4Multigrid() {
  if (!MultigridAllocated()) return;
  // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
  std::vector<I4Holder_type>().swap(values);
  allocated_ = false;
  UnsetDimensions();
}

bool I4Multigrid::HasValuesColRow(int32_t col, int32_t row) const {
  const I4Holder_type* h = Holder(col, row);
  // Tests for the presence of a list, not for ids in it: after SetValuesColRow with an empty span
  // this is true while NumValuesColRow gives 0.
  return h != nullptr && h->list.has_value();
}

// Gives -1 outside the grid and 0 for a cell inside it without ids, so callers looking for ids
// must test for > 0, not for nonzero.
int32_t I4Multigrid::NumValuesColRow(int32_t col, int32_t row) const {
  if (!IsInGrid(*this, col, row)) return -1;
  const I4Holder_type* h = Holder(col, row);
  return h != nullptr && h->list ? static_cast<int32_t>(h->list->size()) : 0;
}

// k counts from 1. A result of 0 also stands for a missing cell, list or position, so a stored id
// of 0 cannot be told apart from these.
int32_t I4Multigrid::MultigridValueColRow(int32_t col, int32_t row, int32_t k) const {
  const I4Holder_type* h = Holder(col, row);
  if (h == nullptr || !h->list) return 0;
  return k >= 1 && static_cast<size_t>(k) <= h->list->size()
             ? (*h->list)[static_cast<size_t>(k - 1)]
             : 0;
}

bool I4Multigrid::HasValueColRow(int32_t col, int32_t row, int32_t value) const {
  if (!IsInGrid(*this, col, row)) return false;
  const int32_t n = NumValuesColRow(col, row);
  for (int32_t k = 1; k <= n; ++k) {
    // The sign counts: a cell holding -7 does not have the value 7.
    if (MultigridValueColRow(col, row, k) == value) return true;
  }
  return false;
}

void I4Multigrid::AddValueColRow(int32_t col, int32_t row, int32_t value) {
  I4Holder_type* h = Holder(col, row);
  if (h == nullptr) return;
  // Covers both a cell without a list and one with an empty list; either gets a fresh list of one
  // id.
  if (NumValuesColRow(col, row) <= 0) {
    h->list = std::vector<int32_t>{value};
    return;
  }
  // An id already present is not added again, but 7 and -7 are different ids here.
  if (std::find(h->list->begin(), h->list->end(), value) != h->list->end()) return;
  h->list->push_back(value);
}

void I4Multigrid::SetValuesColRow(int32_t col, int32_t row, std::span<const int32_t> ids) {
  // Replaces the whole list with a copy of ids, in their order and without dropping duplicates as
  // AddValueColRow would.
  if (I4Holder_type* h = Holder(col, row)) h->list = std::vector<int32_t>(ids.begin(), ids.end());
}

void I4Multigrid::RemoveValueColRow(int32_t col, int32_t row, std::optional<int32_t> k) {
  I4Holder_type* h = Holder(col, row);
  if (h == nullptr || !h->list) return;
  std::vector<int32_t>& list = *h->list;
  // Removing the last remaining id drops the list itself, so that HasValuesColRow turns false.
  if (!k || (list.size() == 1 && *k == 1)) {
    h->list.reset();
    return;
  }
  // k is a position, not an id, and a k out of range does nothing. Later ids move up: removing k =
  // 2 from 5, 7, 9 leaves 5, 9, so several removals should go from the highest position down.
  if (int32_t* id = Id(list, *k)) list.erase(list.begin() + (id - list.data()));
}

void I4Multigrid::SetPositiveValuesColRow(int32_t col, int32_t row, std::optional<int32_t> k) {
  I4Holder_type* h = Holder(col, row);
  if (h == nullptr || !h->list) return;
  if (!k) {
    // Duplicates can arise here, as the list is not searched again: 7 and -7 become 7 and 7.
    for (int32_t& id : *h->list) id = Magnitude(id);
  } else if (int32_t* id = Id(*h->list, *k)) {
    *id = Magnitude(*id);
  }
}

void I4Multigrid::SetNegativeValuesColRow(int32_t col, int32_t row, std::optional<int32_t> k) {
  I4Holder_type* h = Holder(col, row);
  if (h == nullptr || !h->list) return;
  if (!k) {
    for (int32_t& id : *h->list) id = NegativeMagnitude(id);
  } else if (int32_t* id = Id(*h->list, *k)) {
    *id = NegativeMagnitude(*id);
  }
}

// Returns a copy, so changing it leaves the cell as it was. Nothing comes back both for a cell
// outside the grid and for one without a list.
std::optional<std::vector<int32_t>> I4Multigrid::ExtractHolderListColRow(int32_t col,
                                                                         int32_t row) const {
  const I4Holder_type* h = Holder(col, row);
  if (h == nullptr) return std::nullopt;
  return h->list;
}

// ---- by map coordinates ----

bool I4Multigrid::HasValuesXY(double x, double y) const {
  int32_t col = 0, row = 0;
  GetColRow(x, y, col, row);
  return HasValuesColRow(col, row);
}
int32_t I4Multigrid::NumValuesXY(double x, double y) const {
  int32_t col = 0, row = 0;
  GetColRow(x, y, col, row);
  return NumValuesColRow(col, row);
}
int32_t I4Multigrid::MultigridValueXY(double x, double y, int32_t k) const {
  int32_t col = 0, row = 0;
  GetColRow(x, y, col, row);
  return MultigridValueColRow(col, row, k);
}
void I4Multigrid::AddValueXY(double x, double y, int32_t value) {
  int32_t col = 0, row = 0;
  GetColRow(x, y, col, row);
  AddValueColRow(col, row, value);
}
void I4Multigrid::SetValuesXY(double x, double y, std::span<const int32_t> ids) {
  int32_t col = 0, row = 0;
  GetColRow(x, y, col, row);
  SetValuesColRow(col, row, ids);
}
std::optional<std::vector<int32_t>> I4Multigrid::ExtractHolderListXY(double x, double y) const {
  // Points beyond the extent are turned away before the conversion; points exactly on its borders
  // go on to GetColRow.
  if (x < x0 || x > xmax || y < y0 || y > ymax) return std::nullopt;
  int32_t col = 0, row = 0;
  GetColRow(x, y, col, row);
  return ExtractHolderListColRow(col, row);
}

// ---- nearest cell of another holder ----

void I4Multigrid::NearestOtherHolderCell(int32_t centreCol, int32_t centreRow, int32_t radius,
                                         int32_t& col, int32_t& row) {
  // A result of 0, 0 with status 0 means that no other holder lies within reach; status -1 means
  // that the centre has no id to compare with.
  col = 0;
  row = 0;
  const std::optional<std::vector<int32_t>> centre = ExtractHolderListColRow(centreCol, centreRow);
  if (!centre || centre->empty()) {
    status = -1;
    return;
  }
  status = 0;
  const int32_t centreId = centre->front();
  int64_t best = std::numeric_limits<int32_t>::max();
  // Distances are compared as squares, in cells and without a root: at radius 5 a cell 3 columns
  // and 4 rows away is just within reach, 25 <= 25.
  const int64_t reach = static_cast<int64_t>(radius) * radius;
  const int32_t r1 = std::max(centreRow - radius, 1), r2 = std::min(centreRow + radius, nrows);
  const int32_t c1 = std::max(centreCol - radius, 1), c2 = std::min(centreCol + radius, ncols);
  for (int32_t r = r1; r <= r2; ++r) {
    for (int32_t c = c1; c <= c2; ++c) {
      const int64_t dr = r - centreRow, dc = c - centreCol;
      const int64_t d = dr * dr + dc * dc;
      if (d > reach || NumValuesColRow(c, r) <= 0) continue;
      const std::optional<std::vector<int32_t>> ids = ExtractHolderListColRow(c, r);
      // Skips any cell that shares the centre's first id, even among others; this also rules out
      // the centre itself. Dereferencing ids is valid because the count above was positive.
      if (std::find(ids->begin(), ids->end(), centreId) != ids->end()) continue;
      // The strict comparison keeps the first of equally near cells, meaning the lowest row and
      // then the lowest column.
      if (d < best) {
        best = d;
        col = c;
        row = r;
      }
    }
  }
}

// ---- rasters ----

template <class CellValue>
void I4Multigrid::WriteCells(std::string_view fileName, CellValue cellValue) {
  I4Grid_type out;
  // Takes its header from this multigrid and starts at 0, the value that cells without ids keep in
  // the file.
  CreateGrid(out, {.gridTemplate = this, .initialValue = 0.0f});
  if (out.status != 0) {
    status = -1;
    return;
  }
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      // cellValue is called only for cells with at least one id, which WriteMultigridValues relies
      // on when it takes front().
      if (NumValuesColRow(c, r) > 0) SetI4Cell(out, c, r, cellValue(c, r));
    }
  }
  WritefltI4(out, fileName);
  // The outcome of the write is copied before the temporary grid is destroyed.
  status = out.status;
  DestroyGrid(out);
}

void I4Multigrid::WriteMultigridCount(std::string_view fileName) {
  WriteCells(fileName, [this](int32_t c, int32_t r) { return NumValuesColRow(c, r); });
}

void I4Multigrid::WriteMultigridValues(std::string_view fileName) {
  WriteCells(fileName,
             [this](int32_t c, int32_t r) { return ExtractHolderListColRow(c, r)->front(); });
}

}  // namespace stormreach
