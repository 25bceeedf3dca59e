/*
 * Loads a raster either straight into the output grid or, when a reference header is given, into a
 * temporary grid that is then sampled at the reference cells. Thin typed entry points feed one
 * template, which picks the point getter, the report name and the remembered storage choice by
 * cell type at compile time. That choice is static state shared by later calls for the same type,
 * so the order of calls matters whenever one of them omits it.
 */
#include "grid/io/resampled_read.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/io/raster_read.h"
#include "grid/point_interpolation.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

// Each member remembers the storage choice of the last call that gave one.
struct RememberedStorage {
  bool r4 = false, r8 = false, i4 = false, i8 = false;
};
RememberedStorage& Remembered() {
  static RememberedStorage storage;
  return storage;
}

// Returns a reference so that ReadGridFile can update and read the slot through one name. A type
// that is none of the first three falls through to the i8 slot.
template <class T>
bool& RememberedOnDisk() {
  RememberedStorage& s = Remembered();
  if constexpr (std::is_same_v<T, float>) return s.r4;
  else if constexpr (std::is_same_v<T, double>) return s.r8;
  else if constexpr (std::is_same_v<T, int32_t>) return s.i4;
  else return s.i8;
}

template <class T>
const char* SourceOf() {
  if constexpr (std::is_same_v<T, float>) return "ReadR4GridFile in Grid_Module";
  else if constexpr (std::is_same_v<T, double>) return "ReadR8GridFile in Grid_Module";
  else if constexpr (std::is_same_v<T, int32_t>) return "ReadI4GridFile in Grid_Module";
  else return "ReadI8GridFile in Grid_Module";
}

struct SampleOptions {
  bool interpolate = true;  // R4 only
  bool nodataAsZero = false;
};

// The member's point getter on the temporary grid.
template <class T>
T SampleAt(TypedGrid<T>& grid, double x, double y, const SampleOptions& options) {
  // Only the float getter is handed options; for the other types both fields of SampleOptions have
  // no effect.
  if constexpr (std::is_same_v<T, float>) {
    ExtractR4ValueXYOptions o;
    // Set only to switch interpolation off; otherwise the getter's own default stands.
    if (!options.interpolate) o.noInterpolation = true;
    o.nodataAsZero = options.nodataAsZero;
    return ExtractR4ValueXY(grid, x, y, o);
  } else if constexpr (std::is_same_v<T, double>) {
    return ExtractR8ValueXY(grid, x, y);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return ExtractI4ValueXY(grid, x, y);
  } else {
    return ExtractI8ValueXY(grid, x, y);
  }
}

// Samples every output cell at its lower-left corner, row by row.
template <class T>
void FillFromSamples(TypedGrid<T>& outGrid, TypedGrid<T>& tempGrid,
                     const SampleOptions& options) {
  CombineRows(outGrid, {.source = SourceOf<T>()}, [&](std::span<T> row, int32_t r) {
    for (int32_t c = 1; c <= outGrid.ncols; ++c) {
      double x = 0.0, y = 0.0;
      outGrid.GetXY(c, r, x, y);
      // Columns count from 1 and the span from 0, so column 1 lands in row[0].
      row[static_cast<size_t>(c - 1)] = SampleAt(tempGrid, x, y, options);
    }
  });
}

// Options can be either public struct because only refGrid and onDisk are read from it; the
// float-only settings arrive separately through sample and offsetHalfCell.
template <class T, class Options>
void ReadGridFile(TypedGrid<T>& outGrid, std::string_view fileName, const Options& options,
                  const SampleOptions& sample, bool offsetHalfCell) {
  const char* source = SourceOf<T>();
  // Set ahead of the first early return, so that a refused call leaves a failure status.
  outGrid.status = -1;
  if (outGrid.ncolsSet) {
    if constexpr (std::is_same_v<T, float>) {
      DestroyGrid(outGrid);
    } else {
      Report({.calledFrom = source, .custom1 = "Grid already exists"});
      return;
    }
  }
  bool& onDisk = RememberedOnDisk<T>();
  // Stored before any reading, so the choice persists even if this call fails later, while a call
  // refused above leaves it untouched.
  if (options.onDisk) onDisk = *options.onDisk;

  if (options.refGrid == nullptr) {
    ReadGridOptions read;
    read.onDisk = onDisk;
    ReadGrid(outGrid, fileName, read);
    if (outGrid.status != 0) {
      Report({.calledFrom = source, .custom1 = "ReadGrid failed for outGrid"});
      return;
    }
    outGrid.status = 0;
    return;
  }

  TypedGrid<T> tempGrid;
  // The storage choice is not passed on here; with a reference grid it governs the output grid
  // alone.
  ReadGrid(tempGrid, fileName);
  if (tempGrid.status != 0) {
    Report({.calledFrom = source, .custom1 = "ReadGrid failed for tempGrid"});
    outGrid.status = -1;
    return;
  }
  // A file read against a grid that came from feet is taken to be in feet.
  if (options.refGrid->fromFeet) ConvertHeaderToMeters(tempGrid);

  CreateGridOptions create;
  create.gridTemplate = options.refGrid;
  create.onDisk = onDisk;
  CreateGrid(outGrid, create);
  if (outGrid.status != 0) {
    Report({.calledFrom = source});
    return;
  }
  FillFromSamples(outGrid, tempGrid, sample);

  // Only the header bounds move, after sampling, so the cell values stay as they are. The shift
  // comes from the file's cell size, not the reference's: with file cells of 30 and reference
  // cells of 10, each bound moves by 15. tempGrid must therefore still exist here.
  if (offsetHalfCell) {
    WriteMessage("Offsetting by half cellsize");
    outGrid.x0 += tempGrid.dx / 2.0;
    outGrid.xmax += tempGrid.dx / 2.0;
    outGrid.y0 += tempGrid.dy / 2.0;
    outGrid.ymax += tempGrid.dy / 2.0;
  }
  DestroyGrid(tempGrid);
  outGrid.status = 0;
}

}  // namespace

void ReadR4GridFile(R4Grid_type& outGrid, std::string_view fileName,
                    const ReadR4GridFileOptions& options) {
  SampleOptions sample;
  // An absent option counts as false and leaves interpolation on; only an explicit true turns it
  // off.
  sample.interpolate = !options.noInterpolation.value_or(false);
  sample.nodataAsZero = options.nodataAsZero.value_or(false);
  ReadGridFile(outGrid, fileName, options, sample, options.offsetHalfCell.value_or(false));
}

void ReadR8GridFile(R8Grid_type& outGrid, std::string_view fileName,
                    const ReadGridFileOptions& options) {
  ReadGridFile(outGrid, fileName, options, SampleOptions{}, false);
}

void ReadI4GridFile(I4Grid_type& outGrid, std::string_view fileName,
                    const ReadGridFileOptions& options) {
  ReadGridFile(outGrid, fileName, options, SampleOptions{}, false);
}

void ReadI8GridFile(I8Grid_type& outGrid, std::string_view fileName,
                    const ReadGridFileOptions& options) {
  ReadGridFile(outGrid, fileName, options, SampleOptions{}, false);
}

}  // namespace stormreach
