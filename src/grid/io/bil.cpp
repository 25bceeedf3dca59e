#include "grid/io/bil.h"

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/input_file.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/io/raster_header.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

constexpr size_t kNameLength = 256;  // longest header name taken
constexpr size_t kItemLength = 25;   // header items are read into texts of this size

// The header's name without its extension: a name ending in ".hdr" names the
// same header, while a ".hdr" elsewhere (a folder "run.hdr_v2") is part of
// the name. A name longer than kNameLength is refused (reported with
// `source`): cut, it would name another raster's header.
std::optional<std::string> HeaderBaseName(std::string_view fileName, const char* source) {
  std::string name = TrimRight(fileName);
  if (std::string_view(name).ends_with(".hdr")) name.resize(name.size() - 4);
  name = TrimRight(name);
  if (name.size() > kNameLength) {
    Report({.calledFrom = source,
            .fileName = name + ".hdr",
            .custom1 = "File name longer than 256 characters"});
    return std::nullopt;
  }
  return name;
}

// Writes the lines free-format; 0, or the errno of the first failed write.
int WriteFreeLines(int32_t unit, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (const int error = WriteFreeLine(unit, line); error != 0) return error;
  }
  return FlushUnit(unit);
}

// Closes a unit written to; the failure of the close itself counts as a
// failed write, since buffered data may be lost there.
int CloseWritten(int32_t unit, int writeError) {
  const int closeError = CloseUnit(unit);
  return writeError != 0 ? writeError : closeError;
}

// Row r of a 1-byte grid, from memory or from its scratch file.
int32_t ExtractBilRow(I1Grid_type& grid, int32_t row, std::vector<int8_t>& buffer) {
  if (!grid.onDisk) {
    const int8_t* first = &grid.cell(1, row);
    buffer.assign(first, first + grid.ncols);
    return 0;
  }
  return ExtractRowInto<int8_t>(grid, row, buffer, int8_t{-1});
}

constexpr const char* kWriteBil = "writeBIL in Grid_Module";
constexpr const char* kWriteBilHeader = "writeBILheader in Grid_Module";
constexpr const char* kReadBilHeader = "ReadBILHeader in Grid_Module";
// Texts of a count or cell width that does not convert or describes no grid,
// followed by the header's name.
constexpr const char* kNcolsError = "Error reading NCOLS in ";
constexpr const char* kNrowsError = "Error reading NROWS in ";
constexpr const char* kXdimError = "Error reading XDIM in ";

// Writes the BIL header, and the projection file that goes with it, under
// temporary names staged in `staged`; false after a reported failure.
bool StageBilHeader(const Grid_header& grid, std::string_view fileName,
                    std::optional<int32_t> nbits, StagedFiles& staged) {
  const std::optional<std::string> base = HeaderBaseName(fileName, kWriteBilHeader);
  if (!base) return false;
  const std::string path = *base + ".hdr";
  const int32_t unit = GetFreeUnit();
  if (OpenTextUnit(unit, staged.Stage(path), FileStatus::Replace, FileAction::Write) != 0) {
    Report({.code = 2, .calledFrom = kWriteBilHeader, .fileName = std::string(fileName) + ".hdr"});
    return false;
  }
  // The header names the centre of the upper-left cell.
  const std::vector<std::string> lines = {
      "ncols " + FreeFormat(grid.ncols),
      "nrows " + FreeFormat(grid.nrows),
      "ulxmap " + FreeFormat(grid.x0 + grid.dx / 2.0),
      "ulymap " + FreeFormat(grid.ymax + grid.dy / 2.0),
      "xdim " + FreeFormat(grid.dx),
      "ydim " + FreeFormat(grid.dy),
      "nodata " + FreeFormat(grid.nodata),
      "pixeltype signedint",
      "nbands 1",
      nbits ? "nbits " + FreeFormat(*nbits) : std::string("nbits 8"),
  };
  if (CloseWritten(unit, WriteFreeLines(unit, lines)) != 0) {
    Report({.code = 4, .calledFrom = kWriteBilHeader, .fileName = path});
    return false;
  }
  return StageProjection(grid, *base, staged, kWriteBilHeader);
}

}  // namespace

void writeBILheader(const Grid_header& grid, std::string_view fileName,
                    std::optional<int32_t> nbits) {
  StagedFiles staged;  // an earlier header and projection stay whole until these are complete
  if (!StageBilHeader(grid, fileName, nbits, staged)) return;
  std::string failed;
  if (staged.Commit(&failed) != 0) {
    Report({.code = 4, .calledFrom = kWriteBilHeader, .fileName = failed});
  }
}

void writeBIL(I1Grid_type& grid, std::string_view fileName) {
  const int32_t statusOnEntry = grid.status;
  if (!hasDataI1(grid)) {
    Report({.calledFrom = kWriteBil, .custom1 = "Grid does not exist"});
    grid.status = -1;
    return;
  }
  // Header and body replace the earlier pair together or not at all: a
  // header of new dimensions beside an old body (or the reverse) would read
  // as a raster of wrong cells.
  StagedFiles staged;
  if (!StageBilHeader(grid, fileName, std::nullopt, staged)) {
    Report(
        {.calledFrom = kWriteBil, .fileName = std::string(fileName), .custom1 = "writeBIL failed"});
    grid.status = -1;
    return;
  }

  const std::string path = TrimRight(fileName) + ".bil";
  const int32_t unit = GetFreeUnit();
  if (OpenDirectUnit(unit, staged.Stage(path), grid.ncols, FileStatus::Replace,
                     FileAction::Write) != 0) {
    Report({.calledFrom = kWriteBil, .fileName = path, .custom1 = "writeBIL failed"});
    grid.status = -1;
    return;
  }
  std::vector<int8_t> row(static_cast<size_t>(grid.ncols));
  int error = 0;
  for (int32_t r = 1; r <= grid.nrows && error == 0; ++r) {
    if (ExtractBilRow(grid, r, row) != 0) {
      error = EIO;  // the row access has reported the scratch failure
      break;
    }
    error = WriteRecord(unit, r, row.data());
  }
  if (CloseWritten(unit, error) != 0) {
    Report({.code = 4, .calledFrom = kWriteBil, .fileName = path});
    grid.status = -1;
    return;
  }
  std::string failed;
  if (staged.Commit(&failed) != 0) {
    Report({.code = 4, .calledFrom = kWriteBil, .fileName = failed});
    grid.status = -1;
    return;
  }
  grid.status = statusOnEntry;
}

void ReadBILHeader(Grid_header& header, std::string_view fileName) {
  header.status = -1;
  const std::optional<std::string> baseName = HeaderBaseName(fileName, kReadBilHeader);
  if (!baseName) return;
  const std::string& base = *baseName;
  const std::string path = base + ".hdr";
  const int32_t unit = GetFreeUnit();
  if (OpenTextUnit(unit, path, FileStatus::Old, FileAction::Read) != 0) {
    Report({.code = 1, .calledFrom = kReadBilHeader, .fileName = std::string(fileName) + ".hdr"});
    return;
  }

  header.SetDimensions(-9999, -9999);
  header.x0 = header.y0 = header.xmax = header.ymax = -9999.0;
  header.cellsize = header.dx = header.dy = -9999.0;
  header.nodata = -9999.0f;

  // A value that does not convert, or does not stand alone on its line, ends
  // the read: reported by its keyword's text (none for YDIM) and its line.
  const char* badText = nullptr;
  std::optional<HeaderPair> bad;
  const int readStatus = WalkHeaderPairs(unit, [&](const HeaderPair& pair) {
    const std::string key = TrimRight(CutText(pair.key, kItemLength));
    const std::string value = CutText(pair.value, kItemLength);
    const auto refuse = [&](const char* text) {
      badText = text;
      bad = pair;
      return false;
    };
    const bool alone = pair.ValueAlone();
    if (IsOneOf(key, {"NCOLS", "ncols"})) {
      int32_t n = 0;
      if (!alone || !ParseFreeItem(value, n)) return refuse(kNcolsError);
      header.SetDimensions(n, header.nrows);
    } else if (IsOneOf(key, {"NROWS", "nrows"})) {
      int32_t n = 0;
      if (!alone || !ParseFreeItem(value, n)) return refuse(kNrowsError);
      header.SetDimensions(header.ncols, n);
    } else if (IsOneOf(key, {"ULXMAP", "ulxmap"})) {
      if (!alone || !ParseFreeItem(value, header.x0)) return refuse("Error reading ULXMAP in ");
    } else if (IsOneOf(key, {"ULYMAP", "ulymap"})) {
      if (!alone || !ParseFreeItem(value, header.ymax)) return refuse("Error reading ULYMAP in ");
    } else if (IsOneOf(key, {"XDIM", "xdim"})) {
      if (!alone || !ParseFreeItem(value, header.dx)) return refuse(kXdimError);
      header.cellsize = header.dx;
    } else if (IsOneOf(key, {"YDIM", "ydim"})) {
      if (!alone || !ParseFreeItem(value, header.dy)) return refuse(nullptr);
    } else if (IsOneOf(key, {"NODATA", "nodata", "NO DATA", "no data", "NO_DATA", "NoData",
                             "NODATA VALUE", "nodata value", "NODATA_VALUE"})) {
      if (!alone || !ParseFreeItem(value, header.nodata)) return refuse("Error reading NODATA in ");
    } else if (IsOneOf(key, {"# FILETYPE", "# filetype", "# FILE TYPE"})) {
      header.fileType = PadText(value, 2);
    } else if (IsOneOf(key, {"# BITDEPTH", "# BIT DEPTH", "# bitdepth"})) {
      if (!alone || !ParseFreeItem(value, header.bitDepth)) return refuse("Error reading BITDEPTH in ");
    }
    return true;
  });
  CloseUnit(unit);
  if (bad) {
    const std::string hint = DecimalCommaHint(*bad);
    Report({.calledFrom = kReadBilHeader,
            .custom1 = badText == nullptr ? std::nullopt : std::optional<std::string>(badText + path),
            .custom2 = "Line: " + bad->line,
            .custom3 = hint.empty() ? std::nullopt : std::optional<std::string>(hint)});
    return;
  }
  if (readStatus != kEndOfFile) {
    Report({.code = 3, .calledFrom = kReadBilHeader, .fileName = path});
    return;
  }

  if (header.dy < 0.0) header.dy = header.dx;
  // A header without columns, rows or a positive cell width and height (an
  // empty file among them) describes no grid: read as one, every caller
  // would go on with -9999 columns or a negative cell.
  const char* missing = header.ncols < 1   ? kNcolsError
                        : header.nrows < 1 ? kNrowsError
                        : !(header.dx > 0.0) ? kXdimError
                                             : nullptr;
  if (missing != nullptr) {
    Report({.calledFrom = kReadBilHeader, .custom1 = missing + path});
    return;
  }
  if (!(header.dy > 0.0)) {  // a height of 0, as a YDIM that does not convert
    Report({.calledFrom = kReadBilHeader});
    return;
  }
  // From the centre of the upper-left cell to the header's own edges.
  header.x0 = header.x0 - header.dx / 2.0;
  header.ymax = header.ymax - header.dy / 2.0;
  // In double: a count of INT_MIN read from a file must not overflow.
  header.xmax = header.x0 + (static_cast<double>(header.ncols) - 1.0) * header.dx;
  header.y0 = header.ymax - (static_cast<double>(header.nrows) - 1.0) * header.dy;
  // Finite numbers whose edges are not (a cell size of 1e308 over three
  // columns) give no grid.
  if (!std::isfinite(header.x0) || !std::isfinite(header.xmax) || !std::isfinite(header.ymax) ||
      !std::isfinite(header.y0)) {
    Report({.calledFrom = kReadBilHeader, .custom1 = kXdimError + path});
    return;
  }

  const std::string prjPath = base + ".prj";
  if (FileExists(prjPath)) header.prj = NewInputFile(prjPath, {.wholeLines = true});
  header.status = 0;
}

void Reclassify(R4Grid_type& inGrid, std::span<const float> thresholds,
                std::string_view fileName) {
  constexpr const char* kSource = "Reclassify in Grid_Module";
  // Classes are signed bytes counted from 1; 0 is the class of nodata.
  if (thresholds.empty() || thresholds.size() > 127) {
    Report({.calledFrom = kSource, .custom1 = "Between 1 and 127 thresholds required"});
    return;
  }
  I1Grid_type classes;
  CreateGridOptions create;
  create.gridTemplate = &inGrid;
  CreateGrid(classes, create);
  if (classes.status != 0) {
    Report({.calledFrom = kSource, .custom1 = "Error creating BIL grid"});
    return;
  }
  const float nodata = GetNodataR4(inGrid);
  const float last = thresholds.back();
  std::vector<float> values(static_cast<size_t>(inGrid.ncols));
  std::vector<int8_t> classRow(values.size());
  for (int32_t row = 1; row <= inGrid.nrows; ++row) {
    if (ExtractRowInto<float>(inGrid, row, values, nodata) != 0) {
      DestroyGrid(classes);  // the row access has reported the scratch failure
      return;
    }
    for (size_t c = 0; c < values.size(); ++c) {
      const float v = values[c];
      size_t k = 0;
      if (v == v && v != nodata && !(v > last)) {
        while (k < thresholds.size() && !(v <= thresholds[k])) ++k;
        k = k < thresholds.size() ? k + 1 : 0;
      }
      classRow[c] = static_cast<int8_t>(k);
    }
    SetI1Row(classes, row, classRow);
  }
  writeBIL(classes, fileName);
  DestroyGrid(classes);
}

}  // namespace stormreach
