/*
 * Checks the lookup that goes from a grid cell through the record number in it to a value in a
 * table's ID field. The first test builds grid and table in memory and compares single lookups
 * with whole output grids; the second runs the same lookup from files and makes each stage fail in
 * turn. Cells that lead to no record yield -9999.
 */
#include "table/raster_table.h"

#include <gtest/gtest.h>

#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/io/int_write.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::MakeTable;
using test_support::TempFolder;
using test_support::WriteFile;

// Index cells (3 columns, 2 rows, top row first): record numbers, some naming
// no record (0, -9999, 6 in a table of 5).
void MakeIndex(I4Grid_type& g) {
  CreateGrid(g, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0});
  const int32_t cells[2][3] = {{3, 0, -9999}, {1, 5, 6}};
  for (int32_t row = 1; row <= 2; ++row) {
    // The array is indexed by row first and from 0, while the grid call takes the column first and
    // counts from 1.
    for (int32_t col = 1; col <= 3; ++col) SetI4Cell(g, col, row, cells[row - 1][col - 1]);
  }
}

DataTableType FiveRecords() {
  // The last argument is the alias, by which the field is found below instead of by its name.
  DataTableType t = MakeTable(5, {Attr("ID", "I4", 12, 5, "KEY"), Attr("V", "R4")});
  t.WriteI4Field(std::vector<int32_t>{10, 20, 30, 40, 50}, 1);
  return t;
}

TEST(RasterTable, CellsAndPointsYieldTheirRecordsValue) {
  I4Grid_type index;
  MakeIndex(index);
  DataTableType table = FiveRecords();
  const RasterTableType rt = createRasterTable(index, table, "KEY");  // by alias
  ASSERT_EQ(rt.status, 0);
  // Cell (1, 1) holds 3, and record 3 has the ID 30.
  EXPECT_EQ(rt.GetValueColRow(1, 1), 30.0f);
  EXPECT_EQ(rt.GetValueXY(15.0, 5.0), 50.0f);  // column 2 of the bottom row
  // Four ways to miss a record: the cells with 0, -9999 and 6, and a position outside the grid.
  // All have to give the same value and report.
  for (auto [col, row] : std::vector<std::pair<int, int>>{{2, 1}, {3, 1}, {3, 2}, {9, 9}}) {
    float v = 0;
    const std::string out = Console([&] { v = rt.GetValueColRow(col, row); });
    EXPECT_EQ(v, -9999.0f);
    EXPECT_NE(out.find("Record number out of range"), std::string::npos) << col << "," << row;
  }
  R4Grid_type plain, templated;
  Console([&] {
    rt.TableToR4Grid(plain);
    // The index grid serves as its own template, so both calls have to fill equal cells.
    rt.TableToR4Grid(templated, &index);
  });
  I4Grid_type ints;
  Console([&] { rt.TableToI4Grid(ints); });
  for (int32_t row = 1; row <= 2; ++row) {
    for (int32_t col = 1; col <= 3; ++col) {
      EXPECT_EQ(ExtractR4ValueColRow(plain, col, row), ExtractR4ValueColRow(templated, col, row));
      EXPECT_EQ(ExtractI4ValueColRow(ints, col, row),
                static_cast<int32_t>(ExtractR4ValueColRow(plain, col, row)));
    }
  }
  EXPECT_EQ(ExtractI4ValueColRow(ints, 1, 2), 10);

  const std::string out = Console([&] {
    // V exists but holds reals, and NOPE does not exist; the two failures have separate messages.
    EXPECT_EQ(createRasterTable(index, table, "V").status, -1);
    EXPECT_EQ(createRasterTable(index, table, "NOPE").status, -1);
  });
  EXPECT_NE(out.find("Require integer ID field"), std::string::npos);
  EXPECT_NE(out.find("Cannot find indexID field in table"), std::string::npos);
}

TEST(RasterTable, PipelinesFromFilesStopAtTheFirstFailure) {
  TempFolder dir;
  I4Grid_type index;
  MakeIndex(index);
  WriteIntI4(index, dir / "index");
  WriteFile(dir / "table.csv", "ID,V\n10,1.5\n20,2\n30,3\n40,4\n50,5\n");
  R4Grid_type values;
  Console([&] { RasterTableToR4Grid(dir / "index", dir / "table.csv", "ID", values); });
  ASSERT_EQ(values.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(values, 1, 1), 30.0f);
  I4Grid_type ints;
  Console([&] { TableFieldToI4Grid(dir / "index", dir / "table.csv", "ID", ints); });
  ASSERT_EQ(ints.status, 0);
  EXPECT_EQ(ExtractI4ValueColRow(ints, 2, 2), 50);

  // The grid still holds the result of the successful run, so the 0 columns checked below show
  // that a failure leaves no old cells behind.
  std::string out = Console([&] { RasterTableToR4Grid(dir / "none", dir / "table.csv", "ID", values); });
  EXPECT_NE(out.find("Error reading index raster"), std::string::npos);
  EXPECT_EQ(values.status, -1);
  EXPECT_EQ(values.ncols, 0);
  // Index and table can both be read here; the run fails only at the ID field, because 1.5 makes V
  // a real field.
  out = Console([&] { RasterTableToR4Grid(dir / "index", dir / "table.csv", "V", values); });
  EXPECT_NE(out.find("Require integer ID field"), std::string::npos);
  EXPECT_EQ(values.status, -1);
  out = Console([&] { RasterTableToR4Grid(dir / "index", dir / "none.csv", "ID", values); });
  EXPECT_NE(out.find("Error reading data table"), std::string::npos);
  EXPECT_EQ(values.status, -1);
}

}  // namespace
}  // namespace stormreach
