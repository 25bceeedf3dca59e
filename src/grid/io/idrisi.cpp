#include "grid/io/idrisi.h"

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/io/raster_header.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "WriterstI2 in Grid_Modul";

// The documentation file. Every line starts with its keyword in the first
// column (a keyword field of 12 characters, then ": "): readers of the format
// find keywords only there, and the nodata flag only under "flag def'n".
// Numbers are right-aligned in their fields, with three decimals or as many
// more as they need to read back (an arc-second grid's resolution is not
// 0.000); one wider than its field is written in full, so that the file can
// still be read.
std::vector<std::string> DocumentationLines(const I2Grid_type& grid) {
  const double scale = grid.fromFeet ? kHeaderFeetPerMetre : 1.0;
  const double minX = grid.x0 * scale;
  const double maxX = (grid.x0 + grid.ncols * grid.dx) * scale;
  const double minY = grid.y0 * scale;
  const double maxY = (grid.ymax + grid.dy) * scale;
  const double resolution = grid.cellsize * scale;
  return {
      "file format : IDRISI Raster A.1",
      "file title  : D8 flow directions",
      "data type   : integer",
      "file type   : binary",
      "columns     : " + FormatIntegerField(grid.ncols, 6),
      "rows        : " + FormatIntegerField(grid.nrows, 6),
      "ref. system : plane",
      std::string("ref. units  : ") + grid.units,
      "unit dist.  : 1",
      "min. X      : " + ExactFixedField(minX, 11, 3),
      "max. X      : " + ExactFixedField(maxX, 11, 3),
      "min. Y      : " + ExactFixedField(minY, 11, 3),
      "max. Y      : " + ExactFixedField(maxY, 11, 3),
      "posn error  : unknown",
      "resolution  : " + CellsizeHeaderText(resolution, 7, 3),
      "min. value  : 1",
      "max. value  : 128",
      "display min : 0.",
      "display max : 128.",
      grid.units == 'm' ? "value units : meters" : "value units : feet",
      "value error : unknown",
      "flag value  : -1",
      "flag def'n  : nodata",
      "legend cats : 0",
  };
}

// Writes the rows of the grid as records 1..nrows; 0 or the first error.
int WriteImageRows(I2Grid_type& grid, int32_t unit, bool& reported) {
  if (!grid.onDisk) {
    for (int32_t row = 1; row <= grid.nrows; ++row) {
      if (const int error = WriteRecord(unit, row, &grid.cell(1, row)); error != 0) return error;
    }
    return 0;
  }
  std::vector<int16_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(grid.ncols));
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = kSource, .objectName = "i2Array"});
    reported = true;
    return ENOMEM;
  }
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    if (ExtractRowInto<int16_t>(grid, row, buffer, int16_t{-9}) != 0) {
      reported = true;  // the row access has reported the scratch failure
      return EIO;
    }
    if (const int error = WriteRecord(unit, row, buffer.data()); error != 0) return error;
  }
  return 0;
}

}  // namespace

void WriterstI2(I2Grid_type& grid, std::string_view fileName) {
  grid.status = -1;
  if (!hasDataI2(grid)) {
    Report({.calledFrom = kSource, .custom1 = "Grid does not exist"});
    return;
  }
  const std::string base = TrimRight(fileName);
  const std::string imagePath = base + ".rst";
  const std::string docPath = base + ".rdc";
  const double resolution = grid.fromFeet ? grid.cellsize * kHeaderFeetPerMetre : grid.cellsize;
  if (CellsizeHeaderText(resolution, 7, 3).empty()) {
    ReportUnwritableCellsize(resolution, kSource, docPath);
    return;
  }
  StagedFiles staged;  // image and documentation replace the old files together
  const int32_t unit = GetFreeUnit();
  int openError = 0;
  const std::string imageTemporary = staged.Stage(imagePath, &openError);
  if (openError == 0) {
    openError = OpenDirectUnit(unit, imageTemporary, int64_t{grid.ncols} * 2,
                               FileStatus::Replace, FileAction::Write);
  }
  if (openError != 0) {
    Report({.code = 2, .calledFrom = kSource, .fileName = imagePath});
    WriteMessage("Error code: ", {.i4Value = openError});
    return;
  }
  bool reported = false;
  int error = WriteImageRows(grid, unit, reported);
  if (const int closeError = CloseUnit(unit); error == 0) error = closeError;
  if (error != 0) {
    if (!reported) Report({.code = 4, .calledFrom = kSource, .fileName = imagePath});
    return;
  }

  if (OpenTextUnit(unit, staged.Stage(docPath), FileStatus::Replace, FileAction::Write) != 0) {
    Report({.code = 2, .calledFrom = kSource, .fileName = docPath});
    return;
  }
  for (const std::string& line : DocumentationLines(grid)) {
    if (error == 0) error = WriteTextLine(unit, line);
  }
  if (error == 0) error = FlushUnit(unit);
  if (const int closeError = CloseUnit(unit); error == 0) error = closeError;
  if (error != 0) {
    Report({.code = 4, .calledFrom = kSource, .fileName = docPath});
    return;
  }
  std::string failed;
  if (staged.Commit(&failed) != 0) {
    Report({.code = 4, .calledFrom = kSource, .fileName = failed});
    return;
  }
  grid.status = 0;
}

}  // namespace stormreach
