// Raster tables: an attribute table joined to an index raster whose cell
// values are record numbers of the table. A cell, or a map point, yields the
// value of one table field for the record its index cell names, and whole
// grids of those values can be built. The raster table owns neither the index
// grid nor the table: whoever read or built them frees them after its last use.
// May stop the process (exit status 1): reading a .dbf table, as ReadDBFrecords may.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "grid/grid.h"
#include "table/data_table.h"

namespace stormreach {

struct RasterTableType {
  DataTableType* table = nullptr;
  I4Grid_type* indexGrid = nullptr;
  int32_t field = 0;   // the field delivered; 0: none
  int32_t status = 0;  // -1 after a failed createRasterTable

  // The field's value (as a 4-byte real) for the record the index cell names;
  // -9999 (reported by the value reader) for a cell naming no record.
  float GetValueColRow(int32_t col, int32_t row) const;
  float GetValueXY(double x, double y) const;
  // A new grid of field values on the template's cells (their lower-left
  // corners looked up in the index grid), else on the index grid's cells. The
  // integer grid holds the values truncated toward zero.
  void TableToI4Grid(I4Grid_type& result, const Grid_header* gridTemplate = nullptr) const;
  void TableToR4Grid(R4Grid_type& result, const Grid_header* gridTemplate = nullptr) const;
};

void InitRasterTable(RasterTableType& rasterTable);

// Reads the index raster (resampled onto referenceGrid's cells when given)
// and then the table (".dbf" or ".csv"); the caller tests the grid's and the
// table's status.
void readRasterTable(std::string_view indexFileName, const std::string& tableFileName,
                     I4Grid_type& indexGrid, DataTableType& table,
                     const Grid_header* referenceGrid = nullptr);

// Joins the two through the integer field named (by name or alias).
RasterTableType createRasterTable(I4Grid_type& indexGrid, DataTableType& table,
                                  std::string_view IDfieldName);

// From files to a grid of field values on the index grid's cells. Either
// stops at the first failure with the output grid empty (status -1) and what
// it made released.
void TableFieldToI4Grid(std::string_view indexFileName, const std::string& tableFileName,
                        std::string_view IDfieldName, I4Grid_type& outGrid,
                        const Grid_header* referenceGrid = nullptr);
void RasterTableToR4Grid(std::string_view indexFileName, const std::string& tableFileName,
                         std::string_view IDfieldName, R4Grid_type& outGrid,
                         const Grid_header* referenceGrid = nullptr);

}  // namespace stormreach
