// The initiation-criteria table: headings, rows, the values of absent
// columns, the area conversion, and the faults that stop the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dem/config/flow_run_test_support.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"
#include "table/table_test_support.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using test_support::FlowRunTest;

class CriteriaTableTest : public FlowRunTest {
 protected:
  void SetUp() override {
    FlowRunTest::SetUp();
    test_support::MakeFlatDem(dem);
    R4Grid_type ids;
    CreateGrid(ids, {.gridTemplate = &dem, .initialValue = 7.0f});
    WritefltR4(ids, dir / "ids");
    ASSERT_EQ(ids.status, 0);
    s.useCriteriaTable = true;
    s.criteriaIdRaster = dir / "ids";
    s.criteriaCsvFile = dir / "crit";
    s.useSpecificArea = true;
    s.lowGradientUpperLimit = 0.25f;  // the values of absent columns
    s.highGradientLowerLimit = 0.4f;
    s.minLengthLow = 40.0f;
    s.minLengthHigh = 60.0f;
    s.accumLow = 300.0f;
  }
  int32_t Read(const std::string& table) {
    test_support::WriteFile(dir / "crit.csv", table);
    ::testing::internal::CaptureStdout();
    const int32_t status = ReadInitiationCriteria(dem);
    output = ::testing::internal::GetCapturedStdout();
    return status;
  }
  DEM_type dem;
  std::string output;
};

TEST_F(CriteriaTableTest, RowsFillTheirColumnsAndAbsentColumnsTakeTheSettings) {
  ASSERT_EQ(Read("# criteria by region\n"
                 "notes before the heading\n"
                 "PolyID, LowGradient, HighGradient, AccumHigh, Unknown\n"
                 "3, 0.1, 0.3, 2000, x\n"
                 "\n"
                 "# a comment between rows\n"
                 "5, 0.2, 0.6, 500, y\n"
                 "3, 0.15, 0.35, 1000, z\n"),
            0)
      << output;
  EXPECT_NE(output.find("  LowGradient; corresponds to LOW GRADIENT UPPER LIMIT\n"
                        "   HighGradient; corresponds to HIGH GRADIENT LOWER LIMIT\n"
                        "   AccumHigh; corresponds to LOCAL RELIEF THRESHOLD, ACCUM HIGH"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("  Number of rows (polygons) = 3\n   Minimum polygon ID = 3\n   Maximum polygon ID = 5"),
            std::string::npos);
  ASSERT_EQ(s.criteria.size(), 3u);
  EXPECT_EQ(s.criteriaRow.RowOf(3), 3);  // the later row of a repeated ID
  EXPECT_EQ(s.criteriaRow.RowOf(4), 0);
  EXPECT_EQ(s.criteriaRow.RowOf(5), 2);
  EXPECT_EQ(s.criteriaRow.RowOf(7), 0);
  const InitiationCriteriaType& r = s.criteria[0];
  EXPECT_EQ(r.lowGradient, 0.1f);
  EXPECT_EQ(r.minLengthLow, 40.0f);
  EXPECT_EQ(r.accumLow, 30.0f);   // 300 m over 10 m cells: specific area
  EXPECT_EQ(r.accumHigh, 200.0f);
  EXPECT_FLOAT_EQ(r.minLengthRate, 20.0f / 0.2f);
  EXPECT_FLOAT_EQ(r.accumRate, 170.0f / 0.2f);
  EXPECT_EQ(ExtractI4ValueColRow(s.criteriaIdGrid, 2, 2), 7);
}

TEST_F(CriteriaTableTest, AreasAreCellsWithoutSpecificArea) {
  s.useSpecificArea = false;
  s.accumLow = 5000.0f;
  ASSERT_EQ(Read("ID, LowGradient\n1, 0.2\n"), 0) << output;
  EXPECT_EQ(s.criteria.at(0).accumLow, 50.0f);
}

TEST_F(CriteriaTableTest, AHeadingWithoutRowsGivesEmptyTables) {
  ASSERT_EQ(Read("ID, LowGradient"), 0) << output;
  EXPECT_NE(output.find("Minimum polygon ID = 2147483647\n   Maximum polygon ID = -9999"), std::string::npos);
  EXPECT_TRUE(s.criteria.empty());
  EXPECT_TRUE(s.criteriaRow.empty());
}

TEST_F(CriteriaTableTest, EqualGradientsInARowGiveZeroRates) {
  ASSERT_EQ(Read("ID, LowGradient, HighGradient\n1, 0.3, 0.3\n"), 0) << output;
  EXPECT_EQ(s.criteria.at(0).minLengthRate, 0.0f);
  EXPECT_NE(output.find("threshold rates set to 0 in record 1"), std::string::npos);
}

// With every grid in a scratch file (memory cap 0) the ID grid goes to disk,
// while the few bytes of the row index stay in memory: the table reads as it
// does with the grids in memory.
TEST_F(CriteriaTableTest, ATableReadsTheSameWithEveryGridInAScratchFile) {
  const std::string table = "ID, LowGradient, HighGradient\n7, 0.1, 0.3\n2, 0.2, 0.5\n";
  ASSERT_EQ(Read(table), 0) << output;
  const std::vector<int32_t> rows = s.criteriaRow.rows;
  ASSERT_EQ(s.criteria.size(), 2u);
  EXPECT_FALSE(s.criteriaIdGrid.onDisk);

  DestroyGrid(s.criteriaIdGrid);
  grid_test::ScratchFolder scratch;
  SetGridMemoryLimit(0);
  const int32_t status = Read(table);
  SetGridMemoryLimit();
  ASSERT_EQ(status, 0) << output;
  EXPECT_TRUE(s.criteriaIdGrid.onDisk);
  EXPECT_EQ(s.criteriaRow.rows, rows);
  EXPECT_EQ(s.criteriaRow.RowOf(7), 1);
  ASSERT_EQ(s.criteria.size(), 2u);
  EXPECT_EQ(s.criteria[1].highGradient, 0.5f);
  EXPECT_EQ(ExtractI4ValueColRow(s.criteriaIdGrid, 3, 2), 7);
}

// Cells whose ID no row carries get no criteria: the count of such cells and
// their IDs are said, once; cells the ID raster leaves without data are no ID.
TEST_F(CriteriaTableTest, CellsWhoseIdHasNoRowAreCountedWithTheirIds) {
  R4Grid_type ids;
  CreateGrid(ids, {.gridTemplate = &dem, .initialValue = 7.0f});
  SetR4CellColRow(ids, 2, 1, 12.0f);
  SetR4CellColRow(ids, 3, 1, 9.0f);
  SetR4CellColRow(ids, 3, 2, 9.0f);
  SetR4CellColRow(ids, 4, 3, -9999.0f);
  WritefltR4(ids, dir / "ids");
  ASSERT_EQ(ids.status, 0);
  ASSERT_EQ(Read("ID, LowGradient\n7, 0.1\n"), 0) << output;
  EXPECT_NE(output.find(" Warning: 3 cells hold criteria IDs that no row of the criteria table carries; "
                        "no channel starts there\n   IDs without a row: 9, 12\n"),
            std::string::npos)
      << output;

  DestroyGrid(s.criteriaIdGrid);
  ASSERT_EQ(Read("ID, LowGradient\n7, 0.1\n9, 0.2\n12, 0.2\n"), 0) << output;
  EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
}

// ID polygons: one box per ID over a column of the flat DEM's cells (10 m
// from x = 0), IDs in a field of the given width (10 and more: 8-byte values).
void WriteCriteriaIdBoxes(const std::string& path, const std::vector<int64_t>& ids, int32_t width) {
  PolyVectorType v;
  v.numRecords = static_cast<int64_t>(ids.size());
  std::vector<AttributeType> fields{test_support::OutField("ZONE", width < 10 ? "I4" : "I8", width, 0)};
  v.AddField(fields, {.tag = 0});
  v.polygon.emplace(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto r = static_cast<int64_t>(i + 1);
    v.WriteI8Value(1, r, ids[i]);
    PolygonType& p = v.Polygon(r);
    const double x1 = 10.0 * static_cast<double>(i) + 0.5, x2 = x1 + 9.0;
    p.x = {x1, x1, x2, x2, x1};
    p.y = {0.5, 29.5, 29.5, 0.5, 0.5};
    p.ring = {0};
    p.z = {0, 0, 0, 0, 0};
  }
  v.WritePolygonShapefile(path);
  ASSERT_EQ(v.status, 0);
}

// An ID polygon burns its ID into the ID grid; an ID the grid cannot carry
// (0, which marks the cells outside every polygon, negative, or beyond 4
// bytes) is refused by name, as the message says, instead of leaving its zone
// without criteria.
TEST_F(CriteriaTableTest, IdPolygonsBurnTheirIdsAndIdsTheGridCannotCarryAreRefused) {
  struct Case {
    std::vector<int64_t> ids;
    int32_t width;
    const char* refusal;  // null: read
  };
  const Case cases[] = {
      {{2, 7}, 8, nullptr},
      {{2, -5}, 8, "Criteria ID -5 of ID polygon record 2 is outside 1 to 2147483647"},
      {{7, 0}, 8, "Criteria ID 0 of ID polygon record 2 is outside 1 to 2147483647"},
      {{3000000000, 2}, 12, "Criteria ID 3000000000 of ID polygon record 1 is outside 1 to 2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids[0]);
    DestroyGrid(s.criteriaIdGrid);
    WriteCriteriaIdBoxes(dir / "zones", c.ids, c.width);
    s.criteriaIdShapefile = dir / "zones";
    s.criteriaIdField = "ZONE";
    const int32_t status = Read("ID, LowGradient\n2, 0.1\n7, 0.2\n-5, 0.3\n");
    if (c.refusal == nullptr) {
      ASSERT_EQ(status, 0) << output;
      EXPECT_EQ(ExtractI4ValueColRow(s.criteriaIdGrid, 1, 2), 2);
      EXPECT_EQ(ExtractI4ValueColRow(s.criteriaIdGrid, 2, 2), 7);
      EXPECT_EQ(ExtractI4ValueColRow(s.criteriaIdGrid, 3, 2), 0);  // outside every polygon: no ID
      EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
    } else {
      EXPECT_EQ(status, -1);
      EXPECT_NE(output.find(c.refusal), std::string::npos) << output;
    }
  }
}

struct TableFault {
  const char* label;
  const char* table;
  const char* message;
};
void PrintTo(const TableFault& f, std::ostream* os) { *os << f.label; }

class CriteriaTableFaults : public CriteriaTableTest, public ::testing::WithParamInterface<TableFault> {};

TEST_P(CriteriaTableFaults, FailWithTheirMessage) {
  EXPECT_EQ(Read(GetParam().table), -1);
  EXPECT_NE(output.find(GetParam().message), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CriteriaTableFaults,
    ::testing::Values(
        TableFault{"NoHeading", "Region, LowGradient\n1, 0.2\n", "No heading line with an ID field in"},
        TableFault{"LowerCaseIdIsNoHeading", "Id, LowGradient\n", "No heading line with an ID field in"},
        TableFault{"NonIntegerId", "ID, LowGradient\n1, 0.2\n3.5, 0.1\n", "Error reading polygon ID for record 2"},
        TableFault{"OneReliefColumn", "ID, LRlow\n1, 3\n", "Need to include both LocalReliefLow and LocalReliefHigh"},
        TableFault{"ShortRow", "ID, LowGradient, PlanHigh\n1, 0.2\n", "Error reading PlanHigh in record 1"},
        TableFault{"EmptyField", "ID, SlopeAreaLow, PlanLow\n1, , 0.1\n", "Error reading AreaSlopeLow in record 1"},
        TableFault{"IdRangeTooWide", "ID\n-2147483647\n2147483647\n", "span too wide a range to index"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CriteriaTableTest, MissingFilesAreReported) {
  s.criteriaCsvFile = dir / "absent";
  EXPECT_EQ(Read(""), -1);
  EXPECT_NE(output.find(" Error reading INITIATION CRITERIA CSV FILE"), std::string::npos);
  DestroyGrid(s.criteriaIdGrid);
  s.criteriaIdRaster = dir / "no_ids";
  EXPECT_EQ(Read("ID\n"), -1);
  EXPECT_NE(output.find(" Error reading initID raster"), std::string::npos);
}

}  // namespace
}  // namespace stormreach
