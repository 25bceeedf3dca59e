// The raster header every grid carries: dimensions, position and cell size in
// map coordinates, nodata, units, provenance texts and projection lines, with
// the operations that turn map coordinates into cell numbers and back, and the
// grid's storage state (in memory or in a scratch file).
//
// A header is copied freely (as the template of a new grid, a clone, a DEM
// grid): a copy takes the geometry, nodata, units, provenance and projection,
// never the storage. It starts in memory without a scratch file, and assigning
// a header to a grid leaves the grid's own storage alone, so no two objects
// ever own one scratch file.
//
// Cells are numbered from 1: columns west to east, rows north to south (row 1
// is the top row). The reference point of a cell is its lower-left corner.
// Numbers outside the grid count outward from its edges and never use 0: the
// first column west of the grid is -1, the first row north of it is -1, the
// first column east is ncols + 1, the first row south nrows + 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/input_file.h"

namespace stormreach {

// Four texts written into raster header files; 25 characters each when printed.
struct ProvenanceRecord {
  std::string createdBy, version, compiledOn, createdOn;
};

// A line segment that clipLine clips to a grid's reference-point box. Index 0
// is end point 1, index 1 end point 2; col and row are the end points' cells
// (-9999 when an end point is neither inside nor moved onto the box).
struct ClipSegment {
  double x[2] = {0.0, 0.0};
  double y[2] = {0.0, 0.0};
  int32_t col[2] = {0, 0};
  int32_t row[2] = {0, 0};
};

// The cell size of a header: one size for both directions, or a width and a
// height given together.
struct CellSizeOptions {
  std::optional<double> cellsize{};
  std::optional<double> dx{};
  std::optional<double> dy{};
};

// Optional outputs of GetHeaderValues; each is filled when not null.
struct GetHeaderValuesOptions {
  double* x0 = nullptr;
  double* xmax = nullptr;
  double* y0 = nullptr;
  double* ymax = nullptr;
  double* cellsize = nullptr;
  double* dx = nullptr;
  double* dy = nullptr;
  int32_t* ncols = nullptr;
  int32_t* nrows = nullptr;
};

struct OffsetOptions {
  std::optional<double> xShift{};
  std::optional<double> yShift{};
  std::optional<bool> halfCell{};  // shift by half a cell in both directions
};

// An on-disk grid's scratch file: its unit, its path and the record view the
// unit is open in. It belongs to one grid: it is never copied, and moving a
// grid hands it over. Only the grid layer changes it (through GridStorage).
class ScratchState {
 public:
  ScratchState() = default;
  ScratchState(const ScratchState&) = delete;
  ScratchState& operator=(const ScratchState&) = delete;
  ScratchState(ScratchState&& other) noexcept { TakeFrom(other); }
  ScratchState& operator=(ScratchState&& other) noexcept {
    if (this != &other) TakeFrom(other);
    return *this;
  }

  int32_t unit = 0;  // <= 0 when the grid has no scratch file
  std::string file;  // empty when the grid has no scratch file
  bool cellView = false;
  bool rowView = false;

  void Clear() noexcept {
    unit = 0;
    file.clear();
    cellView = rowView = false;
  }

 private:
  void TakeFrom(ScratchState& other) noexcept {
    unit = other.unit;
    file = std::move(other.file);
    cellView = other.cellView;
    rowView = other.rowView;
    other.Clear();
  }
};

struct GridStorage;

class Grid_header {
 public:
  Grid_header() = default;
  // Copies take the header without the storage (see the top of this file).
  Grid_header(const Grid_header& other) { CopyHeaderFrom(other); }
  Grid_header& operator=(const Grid_header& other) {
    if (this != &other) CopyHeaderFrom(other);
    return *this;
  }
  Grid_header(Grid_header&&) = default;
  Grid_header& operator=(Grid_header&&) = default;
  virtual ~Grid_header();

  int32_t status = 0;       // 0 after success of the last operation, -1 after a failure
  int32_t bitDepth = 0;
  int32_t ncols = 0;  // valid when ncolsSet; 0 while unset
  int32_t nrows = 0;  // valid when nrowsSet; 0 while unset
  bool ncolsSet = false;
  bool nrowsSet = false;
  float nodata = -9999.0f;
  double x0 = 0.0, y0 = 0.0;      // lower-left corner of the grid
  double xmax = 0.0, ymax = 0.0;  // left edge of the last column, bottom edge of the top row
  double cellsize = 0.0;
  double dx = 0.0, dy = 0.0;
  bool fromFeet = false;  // coordinates were converted from feet; header writers convert back
  // Cells live in the scratch file. Also the remembered wish of the grid:
  // it survives DestroyGrid, and the grid's next storage goes to disk too.
  bool onDisk = false;
  char units = 'm';
  std::string fileType = "  ";  // element-type code read from a raster header
  ProvenanceRecord provenance;
  InputFileType prj;  // lines of the .prj projection file

  // ---- the scratch file (read-only here; the grid layer keeps it) ----
  int32_t scratchUnit() const noexcept { return scratch_.unit; }  // <= 0: none open
  const std::string& scratchFile() const noexcept { return scratch_.file; }  // empty: none
  bool cellAccess() const noexcept { return scratch_.cellView; }  // one cell per record
  bool rowAccess() const noexcept { return scratch_.rowView; }    // one row per record

  // Sets the geometry. With dx given (dy with it) cellsize is left as it is;
  // otherwise cellsize, dx and dy all become cellsize. status is untouched.
  void SetGridHeader(int32_t ncols, int32_t nrows, double x0, double y0,
                     const CellSizeOptions& size = {});

  // Cell holding the point (tolerance 1e-8 map units). No range check: numbers
  // outside 1..ncols, 1..nrows are the answer for points outside the grid.
  void GetColRow(double x, double y, int32_t& col, int32_t& row) const;
  // GetColRow's column for x alone and its row for y alone (each depends on one coordinate).
  int32_t ColumnOf(double x) const;
  int32_t RowOf(double y) const;
  // The cell whose reference point is nearest, held inside the last column and first row.
  void GetNearestColRow(double x, double y, int32_t& col, int32_t& row) const;
  // As GetNearestColRow with strict comparisons and without the limits.
  void NearestColRow(double x, double y, int32_t& col, int32_t& row) const;
  // Clips the segment to the box of reference points and gives its end points' cells.
  void clipLine(ClipSegment& segment) const;
  // Reference point (lower-left corner) of a cell, also for numbers outside the grid.
  void GetXY(int32_t col, int32_t row, double& x, double& y) const;
  // GetXY's x for a column alone and its y for a row alone.
  double ColumnX(int32_t col) const;
  double RowY(int32_t row) const;
  float CellArea() const;

  // Divides the seven geometry reals by 0.3048; fromFeet is left as it is.
  virtual void ConvertHeaderToFeet();

  // Switch an on-disk grid's scratch file to one row per record / one cell per
  // record (creating the file when there is none yet). Outcome in status.
  // A grid in memory only gets status 0.
  virtual void SetRowAccess();
  virtual void SetCellAccess();

  void SetNodata(float value);
  float GetNodata() const;
  void GetHeaderValues(const GetHeaderValuesOptions& out) const;
  bool HeaderExists() const;
  // Shifts the corner: by both shifts, or by half a cell. One shift alone, or
  // halfCell false with no shifts, is reported and leaves status -1.
  void Offset(const OffsetOptions& options = {});
  void SetProvenance(const ProvenanceRecord& record);

  // Bytes of one cell value in the scratch file; 0 for a header without cells.
  virtual int32_t ElementBytes() const;
  // Frees the cell values held in memory; a header without cells has none.
  virtual void ReleaseStorage();
  // Allocates ncols x nrows cell values (plus pad cells on every side) in
  // memory, uninitialised (every byte 0 with `zeroed`); false when they cannot
  // be had (a header without cells never has any). ProvideStorage decides
  // whether to call it.
  virtual bool AllocateCells(int32_t pad, bool zeroed);

  void SetDimensions(int32_t cols, int32_t rows);  // sets and marks ncols, nrows
  void UnsetDimensions();                          // ncols, nrows unset (and 0)

 private:
  friend struct GridStorage;
  // Mutable: reading a grid that lives on disk may switch the file's view,
  // which changes no value, so read-only passes take the grid as const.
  mutable ScratchState scratch_;

  void CopyHeaderFrom(const Grid_header& other);
};

struct CreateGridHeaderOptions {
  std::optional<double> cellsize{};
  std::optional<double> dx{};
  std::optional<double> dy{};
  std::optional<std::string> units{};  // first character used
  std::optional<ProvenanceRecord> provenance{};
  const InputFileType* prj = nullptr;  // copied when it holds lines
};
// The plain-header constructor: cellsize wins over dx/dy here. Without either,
// "Cellsize not specified" is reported and only ncols, nrows, x0, y0 are set.
void CreateGridHeader(Grid_header& header, int32_t ncols, int32_t nrows, double x0, double y0,
                      const CreateGridHeaderOptions& options = {});

// Multiplies the seven geometry reals by 0.3048 and sets fromFeet (every call converts).
void ConvertHeaderToMeters(Grid_header& header);

// Same dimensions, and cellsize, x0, y0, dx, dy equal to a relative 1e-3.
bool SameHeader(const Grid_header& first, const Grid_header& second);
// Same dimensions, and the corner, far edges and cell sizes equal to a relative 1e-4.
bool SameGrid(const Grid_header& first, const Grid_header& second);
// True when ncols is set.
bool headerAssigned(const Grid_header& grid);

}  // namespace stormreach
