/*
 * Checks how a table lists its fields as attribute records and merges incoming ones, and how it
 * finds the smallest and largest value of a field and fills a rank array. Tables are built in
 * memory by MakeTable from a record count and field descriptions, and fields are numbered from 1.
 * Console captures what a call prints, so that faulty arguments can be recognised by their message
 * while the call still returns.
 */
#include <gtest/gtest.h>

#include "table/data_table.h"
#include "table/field_extremes.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::MakeTable;

TEST(AttributeLists, DescribeFieldsAndMergeIncoming) {
  DataTableType t = MakeTable(2, {Attr("A", "I4", 4, 0), Attr("SLOPE", "R4"), Attr("C", "R8"),
                                  Attr("D", "I8"), Attr("E", "C ")});
  std::vector<AttributeType> list;
  t.GetAttributeList(list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].length, 5);  // width: at least decimals + 5
  EXPECT_EQ(list[1].name, "SLOPE");
  EXPECT_EQ(list[1].nodata, -9999.0f);

  // Shares its name with field 2 of the table. The merge gives the plain name to the incoming
  // field and renames the older one SLOPE1.
  AttributeType slope = Attr("SLOPE", "R4", 12, 3, "SLP");
  slope.outFlag = true;
  std::vector<AttributeType> incoming{Attr("X", "I4"), Attr("Y", "I4"), slope};
  std::vector<RasterListType> rasters(1);
  // These indexes count from 1 within the incoming list. The table's five fields end up in front,
  // so 1 and 3 become 6 and 8, and 2 becomes 7. An index of 0 must stay 0 and not turn into 5.
  rasters[0].attributeIndex = {1, 3};
  rasters[0].maxValueIndex = 0;
  rasters[0].includeAreaIndex = 2;
  t.AddAttributes(incoming, {.rasterList = &rasters, .flag = false});
  EXPECT_EQ(t.status, 0);
  ASSERT_EQ(t.NumFields(), 8);
  EXPECT_EQ(t.Field(2).name, "SLOPE1");
  EXPECT_EQ(t.Field(8).name, "SLOPE");
  ASSERT_EQ(incoming.size(), 8u);
  EXPECT_EQ(incoming[1].name, "SLOPE1");
  // The false flag reaches the records made from the table's own fields.
  EXPECT_FALSE(incoming[1].outFlag);
  EXPECT_FALSE(incoming[1].calcFlag);
  EXPECT_EQ(incoming[7].alias, "SLP");
  EXPECT_TRUE(incoming[7].outFlag);  // incoming records keep their own flags
  EXPECT_EQ(rasters[0].attributeIndex, (std::vector<int32_t>{6, 8}));
  EXPECT_EQ(rasters[0].maxValueIndex, 0);
  EXPECT_EQ(rasters[0].includeAreaIndex, 7);

  DataTableType u = MakeTable(1, {Attr("A", "I4")});
  std::vector<AttributeType> none;
  u.AddAttributes(none);
  EXPECT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].calcFlag);  // no flag given: true
  std::vector<AttributeType> nothing;
  MakeTable(0, {}).GetAttributeList(nothing);
  EXPECT_TRUE(nothing.empty());
}

TEST(Extremes, MinimumSkipsNodataMaximumStartsAtIt) {
  DataTableType t = MakeTable(3, {Attr("V", "R4"), Attr("N", "I4", 12, 5, "ALIAS"),
                                  Attr("T", "C ")});
  t.WriteR4Field(std::vector<float>{-9999.0f, 5.0f, 3.0f}, 1);
  t.WriteI4Field(std::vector<int32_t>{0, -3, 4}, 2);
  EXPECT_EQ(t.Minimum({.fieldNum = 1}), 3.0);
  // No-data works as a threshold: values equal to it or below are skipped, so with 4 both -9999
  // and 3 drop out.
  EXPECT_EQ(t.Minimum({.fieldNum = 1, .nodata = 4.0f}), 5.0);
  // For an integer field -0.5 becomes 0, which skips the stored 0 as well as -3. Without the
  // truncation the minimum would be 0.
  EXPECT_EQ(t.Minimum({.fieldName = "ALIAS", .nodata = -0.5f}), 4.0);  // nodata truncated to 0
  EXPECT_EQ(t.Maximum({.fieldNum = 1}), 5.0);
  t.WriteI4Field(std::vector<int32_t>{-10000, -20000, -9999}, 2);
  // All values are at or below -9999, so the starting value of the search comes back.
  EXPECT_EQ(t.Maximum({.fieldNum = 2}), -9999.0);
  // No value passes the threshold, and the minimum stays at its start, the largest double.
  EXPECT_EQ(t.Minimum({.fieldNum = 2, .nodata = -9999.0f}), std::numeric_limits<double>::max());

  const double maxD = std::numeric_limits<double>::max();
  struct Case {
    MinimumOptions options;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{.fieldNum = 1, .fieldName = "V"}, "Cannot have both fieldNum and fieldName arguments"},
      {{}, "Missing required argument, fieldNum or fieldName"},
      {{.fieldNum = 4}, "Specified field number is out of range"},
      {{.fieldName = "NOPE"}, "Field not found: NOPE"},
      {{.fieldNum = 3}, "Unknown data type C"},
  };
  for (const Case& c : cases) {
    // Starts at 0 so that the largest double can only come from the failed call.
    double got = 0;
    EXPECT_NE(Console([&] { got = t.Minimum(c.options); }).find(c.text), std::string::npos) << c.text;
    EXPECT_EQ(got, maxD);
  }
}

TEST(Rank, FillsEveryRecordAndChecksFilters) {
  DataTableType t = MakeTable(3, {Attr("V", "R4"), Attr("K", "I4")});
  // One element longer than the table has records: the first three take the default fill of -9999,
  // the fourth must keep its 1.
  std::vector<float> result(4, 1.0f);
  Rank(result, t, "V");
  EXPECT_EQ(result, (std::vector<float>{-9999.0f, -9999.0f, -9999.0f, 1.0f}));
  FieldFilterType missing;
  missing.fieldName = "GONE";
  const std::vector<FieldFilterType> filters{missing};
  std::string out = Console([&] { Rank(result, t, "V", {.filters = filters, .fill = 2.0f}); });
  EXPECT_NE(out.find("Filter field name not found: GONE"), std::string::npos);
  // The fill is stored even though the filter's field was not found.
  EXPECT_EQ(result[0], 2.0f);
  FieldFilterType odd;
  odd.fieldName = "K";
  odd.dataType = "XX";
  const std::vector<FieldFilterType> oddFilters{odd};
  out = Console([&] { Rank(result, t, "V", {.filters = oddFilters}); });
  EXPECT_NE(out.find("Unknown filter type: XX"), std::string::npos);
  DataTableType empty = MakeTable(0, {Attr("V", "R4"), Attr("K", "I4")});
  // With no records, the filter type that was reported above draws no message.
  EXPECT_EQ(Console([&] { Rank(result, empty, "V", {.filters = oddFilters}); }), "");
}

}  // namespace
}  // namespace stormreach
