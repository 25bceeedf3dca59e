/*
 * Gives grids their storage and takes it away again, as one block of memory or, when that cannot
 * be had, as a scratch file on disk. CreateGrid settles the header first, then works out the
 * initial value, asks ProvideStorage for room, and fills either the block or the file's rows with
 * that value. The header and the storage members describe the same cells, so moves, ReleaseStorage
 * and DestroyGrid reset or hand them over together. Callers learn the outcome of CreateGrid from
 * the grid's status, 0 for success. The memory figures combine what the machine reports with an
 * optional limit for the whole process.
 */
#include "grid/grid.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/row_access.h"
#include "grid/row_pass.h"
#include "grid/scratch_state.h"
#include "grid/scratch_storage.h"

namespace stormreach {

// ---- TypedGrid ----


template <class T>
void TypedGrid<T>::FreeValues::operator()(T* values) const noexcept {
  // AllocateValues hands its blocks to values_, so both block allocators it uses must return
  // memory that std::free accepts.
  std::free(values);
}

// A grid that goes out of scope without DestroyGrid still removes its file.
template <class T>
TypedGrid<T>::~TypedGrid() {
  ReleaseScratchSilently(*this);
}

// The header's move hands the scratch file over with the values.
template <class T>
TypedGrid<T>::TypedGrid(TypedGrid&& other) noexcept
    : Grid_header(std::move(other)),
      values_(std::move(other.values_)),
      stride_(other.stride_),
      origin_(other.origin_),
      storedCount_(other.storedCount_),
      pad_(other.pad_),
      storedCols_(other.storedCols_),
      storedRows_(other.storedRows_) {
  // The stride, origin and counts were copied, not moved, so they are zeroed here. Otherwise the
  // emptied grid would still describe a block it no longer owns.
  other.ReleaseStorage();
}

template <class T>
TypedGrid<T>& TypedGrid<T>::operator=(TypedGrid&& other) noexcept {
  // Without this test a self-assignment would delete the grid's own scratch file and then empty
  // its storage.
  if (this == &other) return *this;
  // Has to come before the header is assigned, because that step replaces the scratch file details
  // this grid would need to remove its old file.
  ReleaseScratchSilently(*this);
  Grid_header::operator=(std::move(other));
  values_ = std::move(other.values_);
  stride_ = other.stride_;
  origin_ = other.origin_;
  storedCount_ = other.storedCount_;
  pad_ = other.pad_;
  storedCols_ = other.storedCols_;
  storedRows_ = other.storedRows_;
  other.ReleaseStorage();
  return *this;
}

// Frees the block and clears the numbers that describe it. The header's dimensions and the scratch
// file are left to the caller; DestroyGrid deals with both.
template <class T>
void TypedGrid<T>::ReleaseStorage() {
  values_.reset();
  stride_ = 0;
  origin_ = 0;
  storedCount_ = 0;
  pad_ = 0;
  storedCols_ = 0;
  storedRows_ = 0;
}

// The old block is freed before anything is checked, so old and new values are not held together,
// and a false return leaves the grid with no values at all. The size members are set only once the
// block exists.
template <class T>
bool TypedGrid<T>::AllocateValues(int32_t cols, int32_t rows, int32_t pad, bool zeroed) {
  ReleaseStorage();
  if (cols < 0 || rows < 0 || pad < 0) return false;
  const int64_t width = static_cast<int64_t>(cols) + 2 * static_cast<int64_t>(pad);
  const int64_t height = static_cast<int64_t>(rows) + 2 * static_cast<int64_t>(pad);
  const int64_t count = width * height;
  // Zero columns or rows without padding give a count of 0 and are refused. Dividing SIZE_MAX by
  // the element size, rather than multiplying the count, keeps the byte total on the next line
  // within size_t.
  if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T)) return false;
  const auto bytes = static_cast<size_t>(count) * sizeof(T);
  T* block = static_cast<T*>(zeroed ? AllocateZeroedBlock(bytes) : AllocateLargeBlock(bytes));
  if (block == nullptr) return false;
  values_.reset(block);
  // With the origin below, a cell's index is origin_ + row * stride_ + col. For 4 columns and no
  // padding the width is 4 and the origin -5, so cell (1, 1) is at -5 + 4 + 1 = 0. With a padding
  // of 1 the width is 6 and the origin 0, which puts cell (1, 1) at 7, past one padding row and
  // one padding column.
  stride_ = width;
  // index(col, row) = (row - 1 + pad) * width + (col - 1 + pad)
  origin_ = (pad - 1) * width + pad - 1;
  storedCount_ = count;
  pad_ = pad;
  storedCols_ = cols;
  storedRows_ = rows;
  return true;
}

// The member definitions live in this source file, so an element type without an instance here
// would fail to link.
template class TypedGrid<float>;
template class TypedGrid<double>;
template class TypedGrid<int8_t>;
template class TypedGrid<int16_t>;
template class TypedGrid<int32_t>;
template class TypedGrid<int64_t>;

// ---- memory available to grids ----

namespace {

// Empty means no limit beyond what the machine reports.
std::optional<int64_t> gMemoryLimit;

// MemAvailable counts free memory plus the cache the kernel can reclaim.
std::optional<int64_t> MemAvailableFromProc() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return std::nullopt;
  char line[256];
  std::optional<int64_t> result;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    long long kb = 0;
    // Lines with another label fail on the literal text and convert nothing. A value of 2048 kB
    // gives 2097152 bytes. If the file lacks the line, the result stays empty and the caller falls
    // back to sysinfo.
    if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) {
      result = static_cast<int64_t>(kb) * 1024;
      break;
    }
  }
  std::fclose(f);
  return result;
}

}  // namespace

void SetGridMemoryLimit(std::optional<int64_t> bytes) { gMemoryLimit = bytes; }

int64_t AvailableGridMemory() {
  const int64_t available = AvailableMachineMemory();
  // The limit can lower the figure but not raise it above what the machine has.
  return gMemoryLimit ? std::min(available, *gMemoryLimit) : available;
}

int64_t AvailableMachineMemory() {
  std::optional<int64_t> available = MemAvailableFromProc();
  if (!available) {
    // The struct keyword is needed because the function of the same name hides the type. The
    // counts are in units of mem_unit bytes, and the page cache is not among them, so this figure
    // can be well below MemAvailable.
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
      available = (static_cast<int64_t>(info.freeram) + static_cast<int64_t>(info.bufferram)) *
                  static_cast<int64_t>(info.mem_unit);
    } else {
      available = INT64_MAX;  // nothing to go by: let the allocation decide
    }
  }
  return *available;
}

// ---- CreateGrid and DestroyGrid ----

namespace {

constexpr const char* kCreateGridSource = "CreateGrid in Grid_Module";

struct ClassTexts {
  const char* allocationWarning;
  const char* openFailure;
  const char* classLine;
  const char* rowBufferName;
};

// The last branch serves int8_t, but would also take any type not named above it, which would then
// report itself as a 1-byte grid.
template <class T>
constexpr ClassTexts TextsOf() {
  if constexpr (std::is_same_v<T, double>)
    return {"WARNING: CreateGrid unable to allocate memory for r8Grid",
            "OpenBinaryScratchFile failed", "  R8Grid_type, rowAccess", "Real8_Row"};
  else if constexpr (std::is_same_v<T, float>)
    return {"WARNING: CreateGrid unable to allocate memory for r4Grid",
            "OpenBinaryScratchFile failed", "  R4Grid_type, RowAccess", "Real_Row"};
  else if constexpr (std::is_same_v<T, int64_t>)
    return {"WARNING: CreateGrid unable to allocate memory for I8Grid",
            "OpenBinaryScratchFile failed", "  I8Grid type, row access", "Int8Row"};
  else if constexpr (std::is_same_v<T, int32_t>)
    return {"WARNING: CreateGrid unable to allocate memory for I4Grid",
            "OpenBinaryScratchFile failed", "  I4Grid_type, RowAccess", "IntRow"};
  else if constexpr (std::is_same_v<T, int16_t>)
    return {"WARNING: CreateGrid unable to allocate memory for I2Grid",
            "OpenBinaryScratchFile failed for I2Grid_type", "  I2Grid_type, RowAccess",
            "I2Row array"};
  else
    return {"WARNING: CreateGrid unable to allocate memory for I1Grid",
            "OpenBinaryScratchFile failed for I1Grid_type", "  I1Grid_type, rowAccess",
            "I1Row array"};
}

// The initial value as the element type: integers truncated toward zero
// (NaN gives the grid's nodata, values beyond the range saturate).
template <class T>
T InitialValue(TypedGrid<T>& grid, const CreateGridOptions& options) {
  // The nodata getter is asked only when needed: for bytes it resets nodata to 0.
  if (!options.initialValue) return GridNodata(grid);
  if constexpr (std::is_integral_v<T>) {
    const float v = *options.initialValue;
    return v != v ? GridNodata(grid) : RealToInteger<T>(v, T{0});
  } else {
    return static_cast<T>(*options.initialValue);
  }
}

// Geometry and settings from the template or from the explicit arguments.
// False when the explicit arguments are incomplete.
bool SetGeometry(Grid_header& grid, const Grid_header* tmpl, const CreateGridOptions& o) {
  // A template wins over explicit dimensions, origin, cell sizes and units, which are then
  // ignored. Nodata is the exception: the template's value is taken only when the options give
  // none.
  if (tmpl != nullptr) {
    grid.SetDimensions(tmpl->ncols, tmpl->nrows);
    grid.x0 = tmpl->x0;
    grid.y0 = tmpl->y0;
    grid.xmax = tmpl->xmax;
    grid.ymax = tmpl->ymax;
    grid.cellsize = tmpl->cellsize;
    grid.dx = tmpl->dx;
    grid.dy = tmpl->dy;
    grid.units = tmpl->units;
    grid.fromFeet = tmpl->fromFeet;
    grid.provenance = tmpl->provenance;
    if (!o.nodata) grid.nodata = tmpl->nodata;
    if (tmpl->prj.NumLines() > 0) grid.prj = tmpl->prj.Copy();
    return true;
  }
  // ncols is not tested because CreateGrid has already refused a call with neither a template nor
  // ncols; another caller would have to ensure the same.
  if (!o.nrows || !o.x0 || !o.y0 || (!o.dx && !o.cellsize)) return false;
  grid.SetDimensions(*o.ncols, *o.nrows);
  grid.x0 = *o.x0;
  grid.y0 = *o.y0;
  // When dx is given, a cellsize passed with it is ignored and becomes the mean of the two steps:
  // dx 10 and dy 20 give 15. A dy without dx has no effect.
  if (o.dx) {
    grid.dx = *o.dx;
    grid.dy = o.dy.value_or(*o.dx);
    grid.cellsize = (grid.dx + grid.dy) / 2.0;
  } else {
    grid.cellsize = *o.cellsize;
    grid.dx = grid.cellsize;
    grid.dy = grid.cellsize;
  }
  // These are the positions of the last column and the top row, one step short of the full extent:
  // x0 100 with 5 columns of 10 gives xmax 140, not 150.
  grid.xmax = grid.x0 + (grid.ncols - 1) * grid.dx;
  grid.ymax = grid.y0 + (grid.nrows - 1) * grid.dy;
  if (o.units && !o.units->empty()) grid.units = o.units->front();
  return true;
}

// Takes the larger of the two padding requests, and 0 if both are absent or negative. A distance
// of 60 with steps 10 and 20 is divided by 20 and gives 3 cells; padCells 5 would then raise it to
// 5. It reads dx and dy, so the geometry must be set first.
int32_t PadCells(const Grid_header& grid, const CreateGridOptions& o) {
  int32_t p = 0;
  if (o.padDistance) {
    const double step = std::max(grid.dx, grid.dy);
    p = RealToInteger<int32_t>(*o.padDistance / step, 0);
  }
  if (o.padCells) p = std::max(p, *o.padCells);
  return std::max(p, 0);
}

// An unsigned integer of T's size, to test a value's bytes.
template <class T>
using ZeroBytesOf = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// Sets `count` values from `first`; a large block is filled on all threads,
// so its pages are also faulted in by all of them.
template <class T>
void FillValues(T* first, int64_t count, T value) {
  constexpr int64_t kParallelBytes = int64_t{8} << 20;
  if (count * static_cast<int64_t>(sizeof(T)) < kParallelBytes) {
    std::fill_n(first, count, value);
    return;
  }
  // Pieces of 1 MiB do not overlap, so the threads need no locking. For 2100000 floats a piece is
  // 262144 values and the count rounds up to 9 pieces; the last begins at 2097152 and is cut to
  // the remaining 2848.
  constexpr int64_t kPiece = (int64_t{1} << 20) / static_cast<int64_t>(sizeof(T));
  const int64_t pieces = (count + kPiece - 1) / kPiece;
#pragma omp parallel for schedule(static)
  for (int64_t p = 0; p < pieces; ++p) {
    const int64_t begin = p * kPiece;
    std::fill_n(first + begin, std::min(kPiece, count - begin), value);
  }
}

// Announces the new scratch file and writes every row with the initial value.
template <class T>
bool FillScratchFile(TypedGrid<T>& grid, T initial) {
  constexpr ClassTexts texts = TextsOf<T>();
  WriteMessage("CreateGrid: created scratch file " + TrimRight(grid.scratchFile()));
  WriteMessage(texts.classLine);
  WriteMessage("  Unit: ", {.i4Value = grid.scratchUnit()});
  return CombineRows(grid, {.source = kCreateGridSource, .bufferName = texts.rowBufferName},
                     [&](std::span<T> row) { std::fill(row.begin(), row.end(), initial); }) == 0;
}

}  // namespace

template <class T>
void CreateGrid(TypedGrid<T>& grid, const CreateGridOptions& options) {
  // Set first so that the early returns for bad arguments leave a failure status behind.
  grid.status = -1;
  if (options.gridTemplate == nullptr && !options.ncols) {
    Report("SUBROUTINE CreateGrid in MODULE Grid_Module", "Missing required arguments");
    return;
  }
  // The template may be the grid itself, which is destroyed below.
  std::optional<Grid_header> templateCopy;
  // Only the header is copied, so the new grid takes the template's geometry but not its cell
  // values. Without an initial value or a nodata option, its cells start at the template's nodata,
  // which RefineR4 relies on for cells it does not reach.
  if (options.gridTemplate != nullptr) templateCopy.emplace(*options.gridTemplate);

  if (grid.ncolsSet) {
    WriteMessage("");
    WriteMessage("CreateGrid in Grid_Module: Grid-to-be-created already exists");
    WriteMessage("  Existing grid will be destroyed");
    WriteMessage("");
    DestroyGrid(grid);
  }
  if (options.onDisk) grid.onDisk = *options.onDisk;
  // Must precede SetGeometry, which may put the template's nodata in its place, and InitialValue,
  // which may read it.
  grid.nodata = options.nodata.value_or(-9999.0f);

  if (!SetGeometry(grid, templateCopy ? &*templateCopy : nullptr, options)) {
    Report("SUBROUTINE CreateGrid in MODULE Grid_Module", "Missing required arguments");
    return;
  }
  if (grid.ncols < 1 || grid.nrows < 1) {
    Report(kCreateGridSource, "Grid dimensions must be positive");
    return;
  }
  // Applied after SetGeometry so that an explicit provenance or projection replaces the
  // template's.
  if (options.provenance) grid.provenance = *options.provenance;
  if (options.prj != nullptr && options.prj->NumLines() > 0) grid.prj = options.prj->Copy();

  constexpr ClassTexts texts = TextsOf<T>();
  const std::string_view memoryShort[] = {"", texts.allocationWarning,
                                          "  Using on-disk scratch space"};
  const T initial = InitialValue(grid, options);
  // A value of all-zero bytes comes with the memory: no filling pass.
  const bool zeroBytes = std::bit_cast<ZeroBytesOf<T>>(initial) == ZeroBytesOf<T>{};
  // The zero test compares bytes, not values: -0.0 equals 0 but has its sign bit set, so it still
  // gets a filling pass.
  const StorageOutcome storage = ProvideStorage(
      grid, {.padCells = PadCells(grid, options), .zeroed = zeroBytes, .memoryShortLines = memoryShort});

  if (storage == StorageOutcome::InMemory) {
    // Padding cells get the initial value too, so nothing is left undefined.
    if (!zeroBytes) FillValues(grid.data(), grid.storedCellCount(), initial);
    grid.status = 0;
    return;
  }
  if (storage == StorageOutcome::PadOnDisk) {
    Report(kCreateGridSource, "On-disk storage cannot pad grid edges");
    return;
  }
  if (storage != StorageOutcome::OnDisk) {
    Report(kCreateGridSource, texts.openFailure);
    return;
  }
  if (!FillScratchFile(grid, initial)) return;
  grid.status = -1;  // until the view asked for is settled

  // Reached only for a grid on disk. An explicit cellAccess decides: true asks for the cell view
  // and conflicts with a true rowAccess, while false keeps the row view even if rowAccess is false
  // too. Without cellAccess, a false rowAccess asks for the cell view, and giving neither keeps
  // rows.
  bool toCellAccess = false;
  if (options.cellAccess) {
    if (*options.cellAccess) {
      if (options.rowAccess && *options.rowAccess) {
        Report(kCreateGridSource, "Cannot have cellAccess and rowAccess both true");
        return;
      }
      toCellAccess = true;
    }
  } else {
    toCellAccess = options.rowAccess && !*options.rowAccess;
  }
  if (toCellAccess) {
    grid.SetCellAccess();
    if (grid.status != 0) {
      Report(kCreateGridSource, "setCellAccess failed");
      grid.status = -1;
      return;
    }
  }
  grid.status = 0;
}

// A new element type needs an instance here, one of the class above, and its own branch in
// TextsOf.
template void CreateGrid(TypedGrid<float>&, const CreateGridOptions&);
template void CreateGrid(TypedGrid<double>&, const CreateGridOptions&);
template void CreateGrid(TypedGrid<int8_t>&, const CreateGridOptions&);
template void CreateGrid(TypedGrid<int16_t>&, const CreateGridOptions&);
template void CreateGrid(TypedGrid<int32_t>&, const CreateGridOptions&);
template void CreateGrid(TypedGrid<int64_t>&, const CreateGridOptions&);

// Leaves status and nodata alone; CreateGrid depends on the former, having set -1 before it
// destroys an existing grid.
void DestroyGrid(Grid_header& grid) {
  ScratchState& scratch = GridStorage::Of(grid);
  if (scratch.unit > 0) {
    if (IsUnitOpen(scratch.unit)) {
      if (CloseUnit(scratch.unit, true) != 0) {
        WriteMessage("WARNING: DestroyGrid unable to delete scratch file");
      } else {
        WriteMessage("DestroyGrid: deleted scratch file");
        WriteMessage("  File: " + TrimRight(scratch.file));
        WriteMessage("  Unit: ", {.i4Value = scratch.unit});
      }
    }
    // Comes after the messages, which still read the file name and unit. It also runs when the
    // unit was already closed or the deletion failed, so the grid gives up its claim on the file
    // either way.
    scratch.Clear();
  }
  grid.ReleaseStorage();
  grid.UnsetDimensions();
  grid.x0 = grid.y0 = grid.xmax = grid.ymax = 0.0;
  grid.cellsize = grid.dx = grid.dy = 0.0;
  grid.prj.Clear();
}

// Builds one row of the value, 0 if none is given, and writes it to each row in turn through the
// row setter. A grid without columns is left untouched, which also keeps a negative count from
// becoming a huge vector size.
void SetAllI1(I1Grid_type& grid, std::optional<int8_t> value) {
  if (!grid.ncolsSet || grid.ncols < 1) return;
  const std::vector<int8_t> row(static_cast<size_t>(grid.ncols), value.value_or(int8_t{0}));
  for (int32_t r = 1; r <= grid.nrows; ++r) SetI1Row(grid, r, row);
}

}  // namespace stormreach
