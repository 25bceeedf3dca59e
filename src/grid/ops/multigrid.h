// Multigrids: rasters whose cells each hold a list of 4-byte integer ids (or
// no list; an empty list differs from none), so that a cell can belong to
// several features at once. Every ColRow operation has its XY twin where
// listed, which finds the cell with GetColRow. Positions outside the grid and
// list positions k outside 1..n give the neutral answers noted below and
// change nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "grid/grid.h"

namespace stormreach {

struct I4Holder_type {
  std::optional<std::vector<int32_t>> list;  // ids 1..n at list[0..n-1]
};

class I4Multigrid : public Grid_header {
 public:
  std::vector<I4Holder_type> values;  // (col, row) at (row - 1) * ncols + col - 1

  // Copies the template's header and gives every cell no list; status 0, or
  // -1 (reported, header untouched) when the multigrid still holds cells or
  // the cells cannot be had.
  void CreateI4Multigrid(const Grid_header& gridTemplate);
  // Releases every list and the cells; ncols and nrows become 0.
  void DestroyI4Multigrid();
  virtual bool MultigridAllocated() const { return allocated_; }

  bool HasValuesColRow(int32_t col, int32_t row) const;  // false outside
  bool HasValuesXY(double x, double y) const;
  virtual int32_t NumValuesColRow(int32_t col, int32_t row) const;  // -1 outside, 0 without a list
  int32_t NumValuesXY(double x, double y) const;
  virtual int32_t MultigridValueColRow(int32_t col, int32_t row, int32_t k) const;  // 0 when absent
  int32_t MultigridValueXY(double x, double y, int32_t k) const;
  bool HasValueColRow(int32_t col, int32_t row, int32_t value) const;

  void AddValueColRow(int32_t col, int32_t row, int32_t value);  // unless present
  void AddValueXY(double x, double y, int32_t value);
  void SetValuesColRow(int32_t col, int32_t row, std::span<const int32_t> ids);
  void SetValuesXY(double x, double y, std::span<const int32_t> ids);
  // Removes id k, or without k the whole list (the cell then has no list).
  void RemoveValueColRow(int32_t col, int32_t row, std::optional<int32_t> k = std::nullopt);
  // Id k, or without k every id, := |id| / := -|id|.
  void SetPositiveValuesColRow(int32_t col, int32_t row, std::optional<int32_t> k = std::nullopt);
  void SetNegativeValuesColRow(int32_t col, int32_t row, std::optional<int32_t> k = std::nullopt);

  // A copy of the list; nothing outside the grid or without a list.
  virtual std::optional<std::vector<int32_t>> ExtractHolderListColRow(int32_t col,
                                                                      int32_t row) const;
  std::optional<std::vector<int32_t>> ExtractHolderListXY(double x, double y) const;

  // The nearest cell within `radius` cells (i^2 + j^2 <= radius^2) none of
  // whose ids is the centre's first id; on a tie the upper row, then the left
  // column. col and row stay 0 when no cell qualifies. A centre without an id
  // has nothing to compare with: status -1 and col, row 0.
  void NearestOtherHolderCell(int32_t centreCol, int32_t centreRow, int32_t radius, int32_t& col,
                              int32_t& row);

  // .flt rasters (name without extension) of each cell's number of ids /
  // first id; cells without ids hold 0. Failures as the grid and raster
  // operations report them.
  void WriteMultigridCount(std::string_view fileName);
  void WriteMultigridValues(std::string_view fileName);

 private:
  I4Holder_type* Holder(int32_t col, int32_t row);
  const I4Holder_type* Holder(int32_t col, int32_t row) const;
  template <class CellValue>
  void WriteCells(std::string_view fileName, CellValue cellValue);
  bool allocated_ = false;
};

}  // namespace stormreach
