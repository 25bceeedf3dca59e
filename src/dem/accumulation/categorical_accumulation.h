// Categorical accumulation: how much of the area draining into each cell
// belongs to each of N categories.
//
// In: the DEM's D-infinity flow angles (read when absent), a class grid read
// at the DEM's columns and rows, and a class map from class values
// firstValue..lastValue to categories 1..N (N = the largest entry). Each cell
// with a flow angle counts itself once in the category of its class (classes
// below 1 count nowhere) and passes its whole category vector downslope with
// the D-infinity shares. Out: N values per cell, in an array in memory, or in
// a file of 4-byte native reals, row after row from the top, cell after cell
// from the west, categories 1..N within a cell (no header); cells without a
// flow angle hold N zeros. The DEM's status is -1 until the call succeeds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

// The category vectors of every cell: element (col, row, m), m = 1..N.
class CategoryArray {
 public:
  bool allocated() const { return categories_ > 0; }
  int32_t ncols() const { return ncols_; }
  int32_t nrows() const { return nrows_; }
  int32_t categories() const { return categories_; }
  float& at(int32_t col, int32_t row, int32_t m) { return values_[Index(col, row, m)]; }
  float at(int32_t col, int32_t row, int32_t m) const { return values_[Index(col, row, m)]; }
  // The N values of one cell, by cell number (row - 1) * ncols + col - 1.
  float* cell(int64_t i) { return values_.data() + i * categories_; }
  // Reserves and zeroes ncols x nrows x N values; false when they do not fit.
  bool Allocate(int32_t ncols, int32_t nrows, int32_t categories);
  void Free();

 private:
  size_t Index(int32_t col, int32_t row, int32_t m) const {
    return ((static_cast<size_t>(row) - 1) * static_cast<size_t>(ncols_) + static_cast<size_t>(col) - 1) *
               static_cast<size_t>(categories_) +
           static_cast<size_t>(m) - 1;
  }
  std::vector<float> values_;
  int32_t ncols_ = 0, nrows_ = 0, categories_ = 0;
};

struct CategoricalAccumulatorOptions {
  std::optional<std::string> outfile{};  // the categorical accumulation file
  // Out: filled in memory; with outfile too, written to the file and freed.
  CategoryArray* catAccum = nullptr;
};

// classMap holds the categories of class values firstValue..lastValue in turn.
void CategoricalAccumulator(DEM_type& dem, I4Grid_type& ingrid, int32_t firstValue,
                            int32_t lastValue, std::span<const int32_t> classMap,
                            const CategoricalAccumulatorOptions& options = {});

}  // namespace stormreach
