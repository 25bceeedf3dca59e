// Typed grids: a Grid_header with the cell values of one element type, held in
// memory (one contiguous array, column fastest, row 1 first) or in a scratch
// file in the scratch folder. CreateGrid gives a grid its header and storage;
// DestroyGrid releases both (and deletes the scratch file).
//
// Nodata by element type: the real grids use the header's nodata (widened for
// 8-byte grids), the 2-, 4- and 8-byte integer grids use it truncated toward
// zero, and 1-byte grids always use 0.
//
// A real converted to an integer (an initial value, a nodata value) is
// truncated toward zero; a NaN gives the integer grid's nodata and a value
// beyond the integer's range saturates at the type's lowest or highest value.
// The one exception callers rely on is GetNodataI2, which takes the low 16
// bits of the 4-byte nodata.
//
// May stop the process (exit status 1): a failed transfer of a grid held in a
// scratch file is fatal in the cell, row, window and row-pass calls (their
// headers say which), and so in every operation built on them.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "grid/grid_header.h"

namespace stormreach {

template <class T>
class TypedGrid : public Grid_header {
 public:
  using value_type = T;

  TypedGrid() = default;
  ~TypedGrid() override;
  TypedGrid(const TypedGrid&) = delete;  // a grid owns its values and its scratch file
  TypedGrid& operator=(const TypedGrid&) = delete;
  TypedGrid(TypedGrid&& other) noexcept;
  TypedGrid& operator=(TypedGrid&& other) noexcept;

  int32_t ElementBytes() const override { return static_cast<int32_t>(sizeof(T)); }
  void ReleaseStorage() override;
  bool AllocateCells(int32_t pad, bool zeroed) override { return AllocateValues(ncols, nrows, pad, zeroed); }

  // ---- flat access to the values in memory, for hot loops ----
  // data()[index(col, row)] is cell (col, row); cells of one row are adjacent
  // and rows are rowStride() elements apart. Padding cells (padCells() on every
  // side) are reached with col, row in 1 - pad .. ncols + pad, 1 - pad .. nrows + pad.
  T* data() noexcept { return values_.get(); }
  const T* data() const noexcept { return values_.get(); }
  bool hasValues() const noexcept { return values_ != nullptr; }
  int64_t index(int32_t col, int32_t row) const noexcept {
    return static_cast<int64_t>(row) * stride_ + col + origin_;
  }
  int64_t rowStride() const noexcept { return stride_; }
  int32_t padCells() const noexcept { return pad_; }
  int64_t storedCellCount() const noexcept { return storedCount_; }  // padding included
  int32_t storedCols() const noexcept { return storedCols_; }  // 0 when no values are held
  int32_t storedRows() const noexcept { return storedRows_; }
  // Whether (col, row) is a cell of the values held in memory (padding excluded).
  bool isStoredCell(int32_t col, int32_t row) const noexcept {
    // One unsigned comparison per index: 0 and negatives wrap to huge values.
    return static_cast<uint32_t>(col) - 1u < static_cast<uint32_t>(storedCols_) &&
           static_cast<uint32_t>(row) - 1u < static_cast<uint32_t>(storedRows_);
  }
  T& cell(int32_t col, int32_t row) noexcept { return values_[index(col, row)]; }
  const T& cell(int32_t col, int32_t row) const noexcept { return values_[index(col, row)]; }

  // Allocates cols x rows cells plus pad cells on every side, without
  // initialising them (every byte 0 with `zeroed`, which costs no filling
  // pass). False (and no values) when the memory cannot be had. Large arrays
  // are backed by huge pages where the system allows it, so that filling a
  // big grid does not pay one fault per 4 KiB.
  bool AllocateValues(int32_t cols, int32_t rows, int32_t pad = 0, bool zeroed = false);

 private:
  struct FreeValues {
    void operator()(T* values) const noexcept;
  };
  std::unique_ptr<T[], FreeValues> values_;
  int64_t stride_ = 0;
  int64_t origin_ = 0;
  int64_t storedCount_ = 0;
  int32_t pad_ = 0;
  int32_t storedCols_ = 0;
  int32_t storedRows_ = 0;
};

using R4Grid_type = TypedGrid<float>;
using R8Grid_type = TypedGrid<double>;
using I1Grid_type = TypedGrid<int8_t>;
using I2Grid_type = TypedGrid<int16_t>;
using I4Grid_type = TypedGrid<int32_t>;
using I8Grid_type = TypedGrid<int64_t>;

extern template class TypedGrid<float>;
extern template class TypedGrid<double>;
extern template class TypedGrid<int8_t>;
extern template class TypedGrid<int16_t>;
extern template class TypedGrid<int32_t>;
extern template class TypedGrid<int64_t>;

// ---- creation and destruction ----

// CreateGrid's optional arguments, in their order. Either gridTemplate or
// ncols is required; without a template ncols, nrows, x0, y0 and cellsize (or
// dx with dy) are. dx/dy win over cellsize when both are given, and cellsize
// then becomes (dx + dy) / 2.
struct CreateGridOptions {
  const Grid_header* gridTemplate = nullptr;  // geometry, units, fromFeet, provenance, nodata, prj
  std::optional<int32_t> ncols{};
  std::optional<int32_t> nrows{};
  std::optional<double> x0{};
  std::optional<double> y0{};
  std::optional<double> cellsize{};
  std::optional<double> dx{};
  std::optional<double> dy{};
  std::optional<int32_t> padCells{};
  std::optional<double> padDistance{};  // converted to whole cells
  std::optional<float> nodata{};        // default -9999 (or the template's)
  std::optional<float> initialValue{};  // default: the grid's nodata as its element type
  std::optional<bool> onDisk{};         // absent: the grid keeps its previous onDisk
  std::optional<std::string> units{};   // first character used; ignored with a template
  std::optional<ProvenanceRecord> provenance{};
  std::optional<bool> cellAccess{};  // an on-disk grid ends in cell access
  std::optional<bool> rowAccess{};   // false (with cellAccess absent): cell access too
  const InputFileType* prj = nullptr;
};

// Gives `grid` a header and storage; an existing grid is destroyed first (and
// announced). Values go to a scratch file when asked, when the grid kept
// onDisk from before, or when they do not fit in the memory available.
// status 0 on success, -1 after a failure.
template <class T>
void CreateGrid(TypedGrid<T>& grid, const CreateGridOptions& options);

// Releases the scratch file (deleting it), the values and the geometry of the
// header; settings (nodata, units, storage flags, provenance, ...) are kept.
void DestroyGrid(Grid_header& grid);

struct StorageRequest {
  std::optional<bool> onDisk{};  // absent: the grid's own (remembered) onDisk
  int32_t padCells = 0;          // pad cells on every side; memory only
  bool cellView = false;         // a new scratch file opens with one cell per record
  bool zeroed = false;           // values in memory start with every byte 0
  // Written (one message each) when the values go to disk because they do not
  // fit in memory; each caller announces that in its own words.
  std::span<const std::string_view> memoryShortLines{};
};

enum class StorageOutcome {
  InMemory,       // values allocated (not initialised)
  OnDisk,         // an empty scratch file is open in the requested view
  PadOnDisk,      // on disk with pad cells asked for: refused, no file opened
  NoCells,        // a header without cells has no storage
  NoScratchFile,  // the scratch file could not be created
};

// The one place that gives a grid (dimensions set) its storage: it frees what
// the grid held, decides memory or disk, and allocates the values or creates
// the scratch file. The values go to disk when asked (request.onDisk, else
// the grid's onDisk) and when they do not fit in the memory available (see
// AvailableGridMemory); grid.onDisk then says where they went. Writes no
// message of its own beyond memoryShortLines and the opener's; status is left
// to the caller.
StorageOutcome ProvideStorage(Grid_header& grid, const StorageRequest& request = {});

// Caps the bytes of values a grid may hold in memory, on top of the memory the
// machine has available; a grid above the cap goes to a scratch file. No
// argument removes the cap.
void SetGridMemoryLimit(std::optional<int64_t> bytes = std::nullopt);
// Bytes of memory a new grid may take: what the machine has available (free,
// buffers and reclaimable cache), within the cap.
int64_t AvailableGridMemory();
// What the machine has available, whatever the cap: the measure for working
// arrays that never go to a scratch file (a grid's cap does not apply to them).
int64_t AvailableMachineMemory();

// ---- real to integer ----

// Truncates toward zero; NaN gives nanValue; values beyond I's range saturate.
template <class I>
constexpr I RealToInteger(double value, I nanValue) noexcept {
  static_assert(std::is_integral_v<I>);
  if (value != value) return nanValue;  // NaN
  // The bounds are exact powers of two, so comparing in double is exact.
  constexpr double kLow = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double kHigh = -kLow;  // one above the largest value
  if (value <= kLow) return std::numeric_limits<I>::min();
  if (value >= kHigh) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

// ---- nodata and existence, by element type ----

inline float GetNodataR4(const R4Grid_type& grid) { return grid.nodata; }
inline double GetNodataR8(const R8Grid_type& grid) { return static_cast<double>(grid.nodata); }
inline int64_t GetNodataI8(const I8Grid_type& grid) {
  return RealToInteger<int64_t>(grid.nodata, -9999);
}
inline int32_t GetNodataI4(const I4Grid_type& grid) {
  return RealToInteger<int32_t>(grid.nodata, -9999);
}
// The low 16 bits of the 4-byte nodata (-9999 stays -9999).
inline int16_t GetNodataI2(const I2Grid_type& grid) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(RealToInteger<int32_t>(grid.nodata, -9999))));
}
// 1-byte grids always use 0; reading it also resets the header's nodata to 0.
inline int8_t GetNodataI1(I1Grid_type& grid) {
  grid.nodata = 0.0f;
  return 0;
}

// The nodata of any typed grid as its element type (GetNodataI1 semantics for bytes).
template <class T>
T GridNodata(TypedGrid<T>& grid) {
  if constexpr (std::is_same_v<T, float>) return GetNodataR4(grid);
  else if constexpr (std::is_same_v<T, double>) return GetNodataR8(grid);
  else if constexpr (std::is_same_v<T, int64_t>) return GetNodataI8(grid);
  else if constexpr (std::is_same_v<T, int32_t>) return GetNodataI4(grid);
  else if constexpr (std::is_same_v<T, int16_t>) return GetNodataI2(grid);
  else return GetNodataI1(grid);
}

// True when ncols is set and the grid is on disk or holds its values.
template <class T>
bool HasData(const TypedGrid<T>& grid) {
  return grid.ncolsSet && (grid.onDisk || grid.hasValues());
}
inline bool hasDataR4(const R4Grid_type& grid) { return HasData(grid); }
inline bool hasDataR8(const R8Grid_type& grid) { return HasData(grid); }
inline bool hasDataI1(const I1Grid_type& grid) { return HasData(grid); }
inline bool hasDataI2(const I2Grid_type& grid) { return HasData(grid); }
inline bool hasDataI4(const I4Grid_type& grid) { return HasData(grid); }
inline bool hasDataI8(const I8Grid_type& grid) { return HasData(grid); }

// Sets every cell of a 1-byte grid, row by row, in memory or on disk.
void SetAllI1(I1Grid_type& grid, std::optional<int8_t> value = std::nullopt);

}  // namespace stormreach
