#include "grid/io/alternate_read.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/io/raster_body.h"
#include "grid/io/raster_header.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

constexpr const char* kOpenR4Grid = "OpenR4Grid in Grid_Module";
constexpr size_t kKeywordLength = 13;  // keywords are read into texts of this size
constexpr double kUnset = -9999.0;

enum class HeaderField { None, Ncols, Nrows, X0, Y0, Cellsize, Nodata };

HeaderField FieldOf(const std::string& item) {
  const std::string key = CutText(item, kKeywordLength);
  if (IsOneOf(key, {"NCOLS", "ncols"})) return HeaderField::Ncols;
  if (IsOneOf(key, {"NROWS", "nrows"})) return HeaderField::Nrows;
  if (IsOneOf(key, {"XLLCORNER", "xllcorner", "XMIN", "xmin"})) return HeaderField::X0;
  if (IsOneOf(key, {"YLLCORNER", "yllcorner", "YMIN", "ymin"})) return HeaderField::Y0;
  if (IsOneOf(key, {"CELLSIZE", "cellsize"})) return HeaderField::Cellsize;
  if (IsOneOf(key, {"NODATA", "nodata", "NoData", "NO DATA", "No Data"})) return HeaderField::Nodata;
  return HeaderField::None;
}

// Stores the value of one keyword; a value that does not convert leaves the
// field as it was (and its count unset).
void StoreHeaderValue(Grid_header& header, HeaderField field, const std::string& value) {
  int32_t n = 0;
  switch (field) {
    case HeaderField::Ncols:
      if (ParseFreeItem(value, n)) {
        header.ncols = n;
        header.ncolsSet = true;
      }
      break;
    case HeaderField::Nrows:
      if (ParseFreeItem(value, n)) {
        header.nrows = n;
        header.nrowsSet = true;
      }
      break;
    case HeaderField::X0: ParseFreeItem(value, header.x0); break;
    case HeaderField::Y0: ParseFreeItem(value, header.y0); break;
    case HeaderField::Cellsize: ParseFreeItem(value, header.cellsize); break;
    case HeaderField::Nodata: ParseFreeItem(value, header.nodata); break;
    case HeaderField::None: break;
  }
}

// Offsets of the grid on the file's lattice: grid cell (k, r) is file cell
// (k + colShift, r + rowShift).
struct LatticeShift {
  int32_t colShift = 0;
  int32_t rowShift = 0;
};

// Position of a column or row number on a line without the gap at 0.
int64_t Linear(int32_t n) { return n >= 1 ? n : int64_t{n} + 1; }

// A grid that could not be read carries no header, so that nothing takes it
// for a grid with values.
void Fail(R4Grid_type& grid) {
  DestroyGrid(grid);
  grid.onDisk = false;
  grid.status = -1;
}

// The header as read, status 0 when the corner, the cell size and both
// counts were read (whether or not they describe a grid) and every value of
// a keyword read stood alone on its line: "cellsize 10,5" is not 10. Such a
// pair, when there is one, goes to `badPair`.
Grid_header ReadHeaderFields(std::string_view fileName, HeaderPair* badPair = nullptr) {
  Grid_header header;
  header.status = -1;
  header.x0 = header.y0 = header.cellsize = header.dx = header.dy = kUnset;
  header.nodata = -9999.0f;

  HeaderPair bad;
  const int32_t unit = GetFreeUnit();
  if (OpenTextUnit(unit, TrimRight(fileName) + ".hdr", FileStatus::Old, FileAction::Read) == 0) {
    UnitCloser closer(unit);
    std::string line;
    while (ReadTextLine(unit, line) == 0) {
      const std::vector<std::string> items = SplitFreeItems(line);
      if (items.empty()) continue;
      const HeaderField field = FieldOf(items[0]);
      if (field == HeaderField::None) continue;
      if (items.size() > 2) {
        bad = {items[0], items[1], {items.begin() + 2, items.end()}, Trim(line)};
        break;
      }
      if (items.size() > 1) {
        StoreHeaderValue(header, field, items[1]);
        continue;
      }
      // A keyword alone on its line takes its value from the next line that
      // holds one, which must hold that value alone.
      std::string next;
      while (ReadTextLine(unit, next) == 0 && SplitFreeItems(next).empty()) {
      }
      const std::vector<std::string> values = SplitFreeItems(next);
      if (values.size() != 1) {
        bad = {items[0], values.empty() ? "" : values[0],
               values.size() > 1 ? std::vector<std::string>(values.begin() + 1, values.end())
                                 : std::vector<std::string>{},
               Trim(line) + " " + Trim(next)};
        break;
      }
      StoreHeaderValue(header, field, values[0]);
    }
  }
  if (!bad.line.empty()) {
    if (badPair) *badPair = bad;
    return header;
  }
  if (header.x0 != kUnset && header.y0 != kUnset && header.cellsize != kUnset &&
      header.ncolsSet && header.nrowsSet) {
    // In double: a count of INT_MIN read from a file must not overflow.
    header.xmax = header.x0 + (static_cast<double>(header.ncols) - 1.0) * header.cellsize;
    header.ymax = header.y0 + (static_cast<double>(header.nrows) - 1.0) * header.cellsize;
    header.dx = header.dy = header.cellsize;
    // Finite numbers whose far edges are not give no grid.
    if (std::isfinite(header.xmax) && std::isfinite(header.ymax)) header.status = 0;
  }
  return header;
}

bool DescribesAGrid(const Grid_header& header) {
  return header.ncols >= 1 && header.nrows >= 1 && header.cellsize > 0.0;
}

}  // namespace

Grid_header ReadHdrFile(std::string_view fileName) {
  Grid_header header = ReadHeaderFields(fileName);
  // Counts below 1 or a cell size that is not positive describe no grid,
  // whatever else the header holds.
  if (header.status == 0 && !DescribesAGrid(header)) header.status = -1;
  return header;
}

R4Grid_type OpenR4Grid(std::string_view fileName, const OpenR4GridOptions& options) {
  R4Grid_type grid;
  grid.status = -1;
  HeaderPair bad;
  Grid_header file = ReadHeaderFields(fileName, &bad);
  const std::string name = TrimRight(fileName);
  if (!bad.line.empty()) {
    const std::string hint = DecimalCommaHint(bad);
    Report({.calledFrom = kOpenR4Grid,
            .custom1 = "A header value that is not one value: " + name + ".hdr",
            .custom2 = "Line: " + bad.line,
            .custom3 = hint.empty() ? std::nullopt : std::optional<std::string>(hint)});
    return grid;
  }
  if (file.status != 0) return grid;
  if (!DescribesAGrid(file)) {
    Report(kOpenR4Grid, "Invalid raster header: " + name + ".hdr");
    return grid;
  }
  const std::optional<std::endian> order = BodyByteOrder(name, kOpenR4Grid);
  if (!order) return grid;

  int32_t ncols = file.ncols, nrows = file.nrows;
  double x0 = file.x0, y0 = file.y0;
  LatticeShift shift;
  if (const Grid_header* clip = options.clipGrid; clip != nullptr) {
    if (file.x0 >= clip->xmax || clip->x0 >= file.xmax || file.y0 >= clip->ymax ||
        clip->y0 >= file.ymax) {
      grid.status = -2;
      return grid;
    }
    if (clip->dx != clip->dy) {
      Report({.custom1 = "OpenR4Grid, clipGrid must have square cellsize"});
      return grid;
    }
    // One cell further right and up than the cells holding the clip's corners.
    int32_t c1 = 0, r1 = 0, last = 0, bottom = 0;
    file.GetColRow(clip->x0, clip->ymax, c1, r1);
    file.GetColRow(clip->xmax, clip->y0, last, bottom);
    const int64_t top = int64_t{r1} - 1;
    const int64_t right = int64_t{last} + 1;
    const int64_t cols = right - c1 + 1, rows = int64_t{bottom} - top + 1;
    if (cols < 1 || rows < 1 || cols > std::numeric_limits<int32_t>::max() ||
        rows > std::numeric_limits<int32_t>::max()) {
      Report(kOpenR4Grid, "Clip window gives no valid grid for " + name);
      return grid;
    }
    ncols = static_cast<int32_t>(cols);
    nrows = static_cast<int32_t>(rows);
    file.GetXY(c1, bottom, x0, y0);
    shift.colShift = static_cast<int32_t>(Linear(c1) - 1);
    shift.rowShift = static_cast<int32_t>(Linear(bottom) - nrows);
  }

  grid.SetDimensions(ncols, nrows);
  grid.x0 = x0;
  grid.y0 = y0;
  grid.cellsize = grid.dx = grid.dy = file.cellsize;
  grid.xmax = x0 + (ncols - 1) * file.cellsize;
  grid.ymax = y0 + (nrows - 1) * file.cellsize;
  grid.nodata = options.nodata.value_or(file.nodata);

  const std::string bodyPath = name + ".flt";
  const int64_t recordBytes = int64_t{file.ncols} * 4;
  const int32_t unit = GetFreeUnit();
  if (OpenDirectUnit(unit, bodyPath, recordBytes, FileStatus::Old, FileAction::Read) != 0) {
    Report(kOpenR4Grid, "Unable to open " + name);
    Fail(grid);
    return grid;
  }
  UnitCloser closer(unit);
  // The header's size is checked against the body before anything is allocated.
  int64_t bodyBytes = 0;
  int64_t needed = 0;
  if (UnitFileSize(unit, bodyBytes) != 0 ||
      __builtin_mul_overflow(recordBytes, int64_t{file.nrows}, &needed) || bodyBytes < needed) {
    Report({.code = 5, .calledFrom = kOpenR4Grid, .fileName = bodyPath});
    Fail(grid);
    return grid;
  }

  if (ProvideStorage(grid, {.onDisk = options.onDisk.value_or(false)}) ==
      StorageOutcome::NoScratchFile) {
    Report(kOpenR4Grid, "OpenBinaryScratchFile failed for outGrid");
    Fail(grid);
    return grid;
  }
  std::vector<float> inArray;
  try {
    inArray.resize(static_cast<size_t>(file.ncols));
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = kOpenR4Grid, .objectName = "inArray"});
    Fail(grid);
    return grid;
  }

  const bool zeroToNodata = options.zeroToNodata.value_or(false);
  const float nodata = grid.nodata;
  const int32_t passStatus = CombineRows(
      grid, {.source = kOpenR4Grid, .bufferName = "outArray"},
      [&](std::span<float> out, int32_t r) {
        const int64_t fileRow = int64_t{r} + shift.rowShift;
        const bool rowInFile = fileRow >= 1 && fileRow <= file.nrows;
        if (rowInFile) {
          if (const int error = ReadRecord(unit, fileRow, inArray.data()); error != 0) {
            Report({.code = error == kEndOfFile ? 5 : 3,
                    .calledFrom = kOpenR4Grid,
                    .fileName = bodyPath});
            return false;
          }
          SwapBodyOrder(std::span<float>(inArray), *order);
        }
        for (int32_t k = 1; k <= ncols; ++k) {
          const int64_t fileCol = int64_t{k} + shift.colShift;
          float v = nodata;
          if (rowInFile && fileCol >= 1 && fileCol <= file.ncols) {
            v = inArray[static_cast<size_t>(fileCol - 1)];
            if (zeroToNodata && v == 0.0f) v = nodata;
          }
          out[static_cast<size_t>(k - 1)] = v;
        }
        return true;
      });
  if (passStatus != 0) {
    Fail(grid);
    return grid;
  }
  grid.status = 0;
  return grid;
}

}  // namespace stormreach
