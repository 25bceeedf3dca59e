/*
 * Accumulates contributing area separately for each category of a class grid. Each cell with a
 * flow angle and a class starts with 1 in its own category, then passes its whole category vector
 * to its receivers, weighted by the flow shares. The walk goes upslope first, so a donor's sums
 * are complete before they are passed on. The vectors live in a memory array or, when none is
 * given or it cannot be allocated, in a direct-access file that is read and rewritten cell by
 * cell. The class check must come before either form, because the accumulation indexes the vectors
 * without testing the category.
 */
#include "dem/accumulation/categorical_accumulation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dem/accumulation/upslope_order.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/cell_access.h"

namespace stormreach {

bool CategoryArray::Allocate(int32_t ncols, int32_t nrows, int32_t categories) {
  // The old array goes first, so old and new storage are not held together, and a failed call
  // leaves an empty array with zero dimensions.
  Free();
  const int64_t count = static_cast<int64_t>(ncols) * nrows * categories;
  if (count <= 0 || count * static_cast<int64_t>(sizeof(float)) > AvailableGridMemory()) return false;
  try {
    // The zero fill matters: accumulation adds to these values and cells without a class of their
    // own are not otherwise set.
    values_.assign(static_cast<size_t>(count), 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ncols_ = ncols;
  nrows_ = nrows;
  categories_ = categories;
  return true;
}

void CategoryArray::Free() {
  // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
  std::vector<float>().swap(values_);
  ncols_ = nrows_ = categories_ = 0;
}

namespace {

constexpr const char* kSource = "CategoricalAccumulator in DEM_Module";

// The category of class value v (v >= 1) or 0 when v lies outside the map.
struct ClassMap {
  int32_t firstValue, lastValue;
  std::span<const int32_t> categories;
  int32_t CategoryOf(int32_t v) const {
    if (v < firstValue || v > lastValue) return 0;
    // With firstValue 3, class value 5 reads entry 2. The index stays in range only if the map has
    // one entry per class value, which CheckClasses establishes.
    return categories[static_cast<size_t>(v - firstValue)];
  }
};

// Refuses up front a map that does not cover firstValue..lastValue or holds
// no category, and any cell with a flow angle whose class value (>= 1) lies
// outside the map or maps to a category below 1: such a cell would write
// outside the category vectors.
bool CheckClasses(DEM_type& dem, I4Grid_type& ingrid, const ClassMap& map, int32_t categories) {
  // The widening to 64 bits keeps lastValue - firstValue + 1 from overflowing for extreme bounds.
  if (map.lastValue < map.firstValue ||
      static_cast<int64_t>(map.categories.size()) != static_cast<int64_t>(map.lastValue) - map.firstValue + 1) {
    Report(kSource, "classMap must hold one category for each class value firstValue..lastValue");
    return false;
  }
  if (categories < 1) {
    Report(kSource, "classMap holds no category of 1 or more");
    return false;
  }
  for (int32_t row = 1; row <= dem.nrows; ++row) {
    for (int32_t col = 1; col <= dem.ncols; ++col) {
      // The negated comparison skips NaN as well as negative angles. MarkOwnCategories uses the
      // same test, so both functions select the same cells.
      if (!(ExtractR4ValueColRow(dem.aspect, col, row) >= 0.0f)) continue;
      const int32_t v = ExtractI4ValueColRow(ingrid, col, row);
      // A class below 1 is allowed: the cell adds nothing of its own but still passes on what it
      // receives from upslope.
      if (v < 1) continue;
      if (v < map.firstValue || v > map.lastValue) {
        Report({.calledFrom = kSource, .custom1 = "Class value outside firstValue..lastValue: " + std::to_string(v)});
        return false;
      }
      // Map entries below 1 are refused only when a cell with a flow angle uses them.
      if (map.CategoryOf(v) < 1) {
        Report({.calledFrom = kSource, .custom1 = "classMap gives no category of 1 or more for class value " +
                                                    std::to_string(v)});
        return false;
      }
    }
  }
  return true;
}

// The categorical file, written under a temporary name beside its target
// and renamed into place once complete. Cells are addressed by 64-bit byte
// offsets; every transfer is checked and reported (code 3 read, 4 write).
class CategoryFile {
 public:
  CategoryFile(std::string target, int32_t ncols, int32_t categories)
      : target_(std::move(target)), ncols_(ncols), categories_(categories) {}
  ~CategoryFile() {
    // The unit is nonzero only between Create and Finish, so this closes a file abandoned by an
    // early return. It runs before the staged_ member is destroyed.
    if (unit_ > 0) CloseUnit(unit_, true);
  }

  bool Create() {
    const std::string path = staged_.Stage(target_);
    const int32_t unit = GetFreeUnit();
    if (OpenDirectUnit(unit, path, RowBytes(), FileStatus::Replace, FileAction::ReadWrite) != 0) {
      Report({.code = 2, .calledFrom = kSource, .fileName = target_});
      return false;
    }
    unit_ = unit;
    return true;
  }
  // Gives the file its full length of zeros. The file-based walk reads a receiver's vector before
  // adding to it, so every cell must exist beforehand.
  bool WriteZeroRows(int32_t nrows) {
    std::vector<float> zeros;
    try {
      zeros.assign(static_cast<size_t>(ncols_) * static_cast<size_t>(categories_), 0.0f);
    } catch (const std::bad_alloc&) {
      Report({.code = 200, .calledFrom = kSource, .objectName = "Zero array"});
      return false;
    }
    for (int32_t row = 1; row <= nrows; ++row) {
      if (!WriteRow(row, zeros.data())) return false;
    }
    return true;
  }
  bool WriteRow(int32_t row, const float* values) {
    // Rows count from 1 and cells from 0. With 100 columns and 3 categories a row takes 1200
    // bytes, so row 3 starts at byte 2400; cell 250, in that row, starts at byte 3000.
    return Checked(WriteBytes(unit_, (static_cast<int64_t>(row) - 1) * RowBytes(), values, RowBytes()), 4);
  }
  bool ReadCell(int64_t i, float* values) {
    return Checked(ReadBytes(unit_, i * CellBytes(), values, CellBytes()), 3);
  }
  bool WriteCell(int64_t i, const float* values) {
    return Checked(WriteBytes(unit_, i * CellBytes(), values, CellBytes()), 4);
  }
  // Closes the file and moves it over its target.
  bool Finish() {
    const int32_t unit = unit_;
    // Cleared before the close, so the destructor does not close the unit a second time, even if
    // closing fails.
    unit_ = 0;
    // A failed close skips the commit, so an incomplete file is not moved over the target.
    if (CloseUnit(unit) != 0 || staged_.Commit() != 0) {
      Report({.code = 4, .calledFrom = kSource, .fileName = target_});
      return false;
    }
    return true;
  }

 private:
  // Widened before multiplying, so that row sizes and offsets are formed in 64 bits.
  int64_t CellBytes() const { return static_cast<int64_t>(categories_) * 4; }
  int64_t RowBytes() const { return CellBytes() * ncols_; }
  bool Checked(int result, int32_t code) {
    if (result == 0) return true;
    Report({.code = code, .calledFrom = kSource, .fileName = target_});
    return false;
  }

  std::string target_;
  int32_t ncols_, categories_;
  int32_t unit_ = 0;
  StagedFiles staged_;
};

struct Call {
  DEM_type& dem;
  I4Grid_type& ingrid;
  const ClassMap& map;
  int32_t categories;
};

// Every cell with a flow angle and a class of 1 or more gets 1 in its
// category, through set(cell number, category).
template <class Set>
bool MarkOwnCategories(const Call& call, Set&& set) {
  // Advances for skipped cells too, so it remains the row-by-row cell number (row - 1) * ncols +
  // col - 1 that both storage forms use.
  int64_t i = 0;
  for (int32_t row = 1; row <= call.dem.nrows; ++row) {
    for (int32_t col = 1; col <= call.dem.ncols; ++col, ++i) {
      if (!(ExtractR4ValueColRow(call.dem.aspect, col, row) >= 0.0f)) continue;
      const int32_t v = ExtractI4ValueColRow(call.ingrid, col, row);
      if (v >= 1 && !set(i, call.map.CategoryOf(v))) return false;
    }
  }
  return true;
}

// Calls pass for every donor-receiver pair of the flow angles, upslope first.
template <class Pass>
bool VisitInOrder(const Call& call, upslope::OrderGrid& work, const Pass& pass) {
  return upslope::WithValues(
      [&](auto flat) {
        return upslope::VisitUpslopeFirst(upslope::DinfRouting<flat>(call.dem.aspect), work, kSource, pass);
      },
      call.dem.aspect, work);
}

bool AccumulateCategories(const Call& call, CategoryArray& cat, upslope::OrderGrid& work) {
  // The result can be ignored because this callback never fails. Categories count from 1, vector
  // entries from 0.
  MarkOwnCategories(call, [&cat](int64_t i, int32_t m) {
    cat.cell(i)[m - 1] = 1.0f;
    return true;
  });
  const int32_t n = call.categories;
  const auto pass = [&cat, n](int64_t from, int64_t to, float share) {
    const float* source = cat.cell(from);
    float* target = cat.cell(to);
    // A donor holding 2 and 1 with a share of 0.25 adds 0.5 and 0.25 to the receiver's two
    // categories.
    for (int32_t m = 0; m < n; ++m) target[m] += share * source[m];
    return true;
  };
  return VisitInOrder(call, work, pass);
}

bool AccumulateCategoriesFile(const Call& call, CategoryFile& file, upslope::OrderGrid& work) {
  const size_t n = static_cast<size_t>(call.categories);
  std::vector<float> own(n, 0.0f), from(n), to(n);
  const bool marked = MarkOwnCategories(call, [&](int64_t i, int32_t m) {
    own[static_cast<size_t>(m - 1)] = 1.0f;
    const bool written = file.WriteCell(i, own.data());
    // Back to zero before the next cell, so that each written vector holds a single 1.
    own[static_cast<size_t>(m - 1)] = 0.0f;
    return written;
  });
  if (!marked) return false;
  int64_t held = -1;  // the donor whose vector `from` holds
  return VisitInOrder(call, work, [&](int64_t donor, int64_t receiver, float share) {
    // A donor split between two receivers can come up twice in a row, and its vector is then read
    // once. The held copy stays valid because a donor gets no more inflow once it has begun to
    // give.
    if (donor != held) {
      if (!file.ReadCell(donor, from.data())) return false;
      held = donor;
    }
    // Read afresh for each pair, since earlier donors may already have added to this receiver in
    // the file.
    if (!file.ReadCell(receiver, to.data())) return false;
    for (size_t m = 0; m < n; ++m) to[m] += share * from[m];
    return file.WriteCell(receiver, to.data());
  });
}

bool Run(DEM_type& dem, I4Grid_type& ingrid, const ClassMap& map,
         const CategoricalAccumulatorOptions& options) {
  if (!dem.HeaderExists()) {
    Report(kSource, "Must create DEM prior to calling this subroutine");
    return false;
  }
  if (!ingrid.HeaderExists()) {
    Report(kSource, "Must create ingrid prior to calling this subroutine");
    return false;
  }
  if (!hasDataR4(dem.aspect)) {
    dem.GetAspect();
    if (dem.aspect.status != 0 || !hasDataR4(dem.aspect)) {
      Report(kSource, "GetAspect failed");
      return false;
    }
  }
  // The largest category sets the vector length: a map of 1, 4, 2 gives four values per cell, with
  // category 3 left at zero.
  const int32_t categories =
      map.categories.empty() ? 0 : *std::max_element(map.categories.begin(), map.categories.end());
  if (!CheckClasses(dem, ingrid, map, categories)) return false;

  const std::optional<std::string> outfile =
      options.outfile ? std::optional<std::string>(TrimRight(*options.outfile)) : std::nullopt;
  CategoryArray* cat = options.catAccum;
  bool inMemory = false;
  if (cat != nullptr) {
    // A failed allocation is an error only without an output file; otherwise the work moves to the
    // file and the caller's array stays empty.
    inMemory = cat->Allocate(dem.ncols, dem.nrows, categories);
    if (!inMemory && !outfile) {
      Report({.calledFrom = kSource, .custom1 = "Insufficient memory for catAccum",
              .custom2 = "Require outfile argument"});
      return false;
    }
  } else if (!outfile) {
    Report(kSource, "Missing required argument outfile");
    return false;
  }

  std::optional<CategoryFile> file;
  if (outfile) {
    // Computed in double, so large grids do not overflow: 10000 by 10000 cells with 5 categories
    // give about 1.86.
    WriteMessage("output filesize (Gbytes): ",
                 {.r8Value = static_cast<double>(dem.ncols) * categories * 4.0 * dem.nrows / 1073741824.0});
    file.emplace(*outfile, dem.ncols, categories);
    if (!file->Create()) return false;
    // Not needed for the in-memory form, which later writes every row whole.
    if (!inMemory && !file->WriteZeroRows(dem.nrows)) return false;
  }

  upslope::OrderGrid work;
  if (!upslope::CreateOrderGrid(work, dem)) {
    Report(kSource, "CreateGrid failed for chkGrid");
    return false;
  }
  if (DebugDEM()) WriteMessage("CreateGrid for chkGrid");

  const Call call{dem, ingrid, map, categories};
  const bool walked = inMemory ? AccumulateCategories(call, *cat, work)
                               : AccumulateCategoriesFile(call, *file, work);
  // Released before the result is tested, so a failed walk frees the grid too.
  DestroyGrid(work);
  if (DebugDEM()) WriteMessage("DestroyGrid for chkGrid");
  if (!walked) return false;

  if (file) {
    if (inMemory) {
      const int64_t rowCells = dem.ncols;
      for (int32_t row = 1; row <= dem.nrows; ++row) {
        if (!file->WriteRow(row, cat->cell((row - 1) * rowCells))) return false;
      }
    }
    if (!file->Finish()) return false;
    // A caller who asks for both outputs gets the file and an emptied array; the array keeps the
    // result only when no file is named.
    if (inMemory) cat->Free();  // the file holds the result
  }
  return true;
}

}  // namespace

void CategoricalAccumulator(DEM_type& dem, I4Grid_type& ingrid, int32_t firstValue,
                            int32_t lastValue, std::span<const int32_t> classMap,
                            const CategoricalAccumulatorOptions& options) {
  // Set to failure first, so every early return in Run leaves -1.
  dem.status = -1;
  const ClassMap map{firstValue, lastValue, classMap};
  if (Run(dem, ingrid, map, options)) dem.status = 0;
}

}  // namespace stormreach
