// Raster tables: values of a table field looked up through an index raster.
#include "table/raster_table.h"

#include <cmath>
#include <type_traits>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/io/raster_read.h"
#include "grid/io/resampled_read.h"
#include "table/table_open.h"

namespace stormreach {
namespace {

// A field value stored in an integer grid: truncated toward zero; a value
// no 4-byte integer holds becomes the missing value.
int32_t Truncated(float v) {
  // Written as a negated range test so that NaN, which fails every comparison, also becomes the
  // missing value. It must come before the cast, which is undefined for a value out of range. 3.9
  // gives 3 and -3.9 gives -3.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return kMissingValue;
  return static_cast<int32_t>(v);
}

// One fill for both element types. A failed CreateGrid shows only in the result's status, which
// the caller tests.
template <class T>
void FillGrid(const RasterTableType& rt, TypedGrid<T>& result, const Grid_header* gridTemplate) {
  const Grid_header& geometry = gridTemplate != nullptr ? *gridTemplate : *rt.indexGrid;
  CreateGrid(result, {.gridTemplate = &geometry});
  if (result.status != 0) return;
  for (int32_t row = 1; row <= result.nrows; ++row) {
    for (int32_t col = 1; col <= result.ncols; ++col) {
      float v;
      // The template numbers its cells by its own geometry, so a cell is found through its map
      // point. Without a template the result has the index grid's geometry and the same column and
      // row serve both.
      if (gridTemplate != nullptr) {
        double x, y;
        gridTemplate->GetXY(col, row, x, y);
        v = rt.GetValueXY(x, y);
      } else {
        v = rt.GetValueColRow(col, row);
      }
      // Decided at compile time, so each element type compiles only its own setter.
      if constexpr (std::is_same_v<T, int32_t>) {
        SetI4Cell(result, col, row, Truncated(v));
      } else {
        SetR4CellColRow(result, col, row, v);
      }
    }
  }
}

template <class T>
void FileToGrid(std::string_view indexFileName, const std::string& tableFileName,
                std::string_view IDfieldName, TypedGrid<T>& outGrid, const Grid_header* referenceGrid) {
  DestroyGrid(outGrid);
  // Failure is assumed from the start: each early return leaves -1, and only the last line sets 0.
  outGrid.status = -1;
  I4Grid_type indexGrid;
  DataTableType table;
  readRasterTable(indexFileName, tableFileName, indexGrid, table, referenceGrid);
  auto release = [&] {
    DestroyGrid(indexGrid);
    DestroyFields(table);
  };
  // The reader returns nothing, so the two statuses are the only sign of failure.
  if (indexGrid.status != 0 || table.status != 0) {
    release();
    return;
  }
  RasterTableType rt = createRasterTable(indexGrid, table, IDfieldName);
  if (rt.status != 0) {
    release();
    return;
  }
  // Filled in a local grid, so a failure here leaves the output empty.
  TypedGrid<T> result;
  FillGrid(rt, result, nullptr);
  // The raster table only points at the index grid and the table, so its links are cleared before
  // release() empties them.
  InitRasterTable(rt);
  release();
  if (result.status != 0) {
    DestroyGrid(result);
    return;
  }
  outGrid = std::move(result);
  outGrid.status = 0;
}

}  // namespace

// Drops the links without freeing what they point to; the status keeps its value.
void InitRasterTable(RasterTableType& rasterTable) {
  rasterTable.table = nullptr;
  rasterTable.indexGrid = nullptr;
  rasterTable.field = 0;
}

float RasterTableType::GetValueColRow(int32_t col, int32_t row) const {
  const int32_t record = ExtractI4ValueColRow(*indexGrid, col, row);
  float value;
  // The index cell's value is used directly as the record number; no search of the ID field takes
  // place. A 4-byte real holds every whole number exactly only up to 16777216.
  table->ReadR4Value(field, record, value);
  return value;
}

// Takes the value of the one index cell GetColRow names, with no interpolation between neighbours.
float RasterTableType::GetValueXY(double x, double y) const {
  int32_t col, row;
  indexGrid->GetColRow(x, y, col, row);
  return GetValueColRow(col, row);
}

void RasterTableType::TableToI4Grid(I4Grid_type& result, const Grid_header* gridTemplate) const {
  FillGrid(*this, result, gridTemplate);
}

void RasterTableType::TableToR4Grid(R4Grid_type& result, const Grid_header* gridTemplate) const {
  FillGrid(*this, result, gridTemplate);
}

void readRasterTable(std::string_view indexFileName, const std::string& tableFileName,
                     I4Grid_type& indexGrid, DataTableType& table, const Grid_header* referenceGrid) {
  static constexpr const char* kSource = "readRasterTable in dataTableModule";
  DestroyGrid(indexGrid);
  DestroyFields(table);
  if (referenceGrid != nullptr) {
    ReadI4GridFile(indexGrid, indexFileName, {.refGrid = referenceGrid});
  } else {
    ReadGrid(indexGrid, indexFileName);
  }
  // Returning here leaves the table as DestroyFields left it, with no table file opened.
  if (indexGrid.status != 0) {
    Report(kSource, "Error reading index raster");
    return;
  }
  NewDataTable(table, {.fileName = tableFileName});
  if (table.status != 0) Report(kSource, "Error reading data table");
}

RasterTableType createRasterTable(I4Grid_type& indexGrid, DataTableType& table,
                                  std::string_view IDfieldName) {
  static constexpr const char* kSource = "Subroutine createRasterTable in DataTableModule";
  RasterTableType rt{.table = &table, .indexGrid = &indexGrid};
  // Field number 0 means no match, so it is ruled out before Field(i) is asked for the type.
  const int32_t i = table.FieldNumber(IDfieldName);
  if (i == 0) {
    Report(kSource, "Cannot find indexID field in table");
    rt.status = -1;
    return rt;
  }
  if (table.Field(i).dataType != "I4") {
    Report(kSource, "Require integer ID field");
    rt.status = -1;
    return rt;
  }
  // The field that passed the type test is also the one whose values the lookups deliver. After a
  // failure it stays 0 though both pointers are set, so test the status before any lookup.
  rt.field = i;
  return rt;
}

void TableFieldToI4Grid(std::string_view indexFileName, const std::string& tableFileName,
                        std::string_view IDfieldName, I4Grid_type& outGrid,
                        const Grid_header* referenceGrid) {
  FileToGrid(indexFileName, tableFileName, IDfieldName, outGrid, referenceGrid);
}

// The output grid's type selects the real-valued fill, which stores the values without truncation.
void RasterTableToR4Grid(std::string_view indexFileName, const std::string& tableFileName,
                         std::string_view IDfieldName, R4Grid_type& outGrid,
                         const Grid_header* referenceGrid) {
  FileToGrid(indexFileName, tableFileName, IDfieldName, outGrid, referenceGrid);
}

}  // namespace stormreach
