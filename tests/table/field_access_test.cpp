/*
 * Checks how table values are read, written and copied: one value at a time, whole fields, and
 * between two tables. Calls number fields and records from 1, while the vectors behind a field
 * start at 0, so record 1 is element 0. A refusal shows in the text caught by Console, in a status
 * of -1, or in a reader's output of -9999 or an empty string. Refused writes are followed by a
 * look at the stored values, which have to be the old ones.
 */
#include <gtest/gtest.h>

#include "table/data_table.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::MakeTable;

// One record per field type: I4, I8, R4, R8, C.
DataTableType Typed() {
  // The order of the attributes fixes the field numbers 1 to 5 that the tests below use as
  // literals, so a new type belongs at the end.
  return MakeTable(1, {Attr("I4", "I4"), Attr("I8", "I8"), Attr("R4", "R4"), Attr("R8", "R8"),
                       Attr("C", "C ")});
}

TEST(ReadI4Value, ConvertsOrRefusesEachFieldType) {
  struct Case {
    int32_t field;
    // Puts the value straight into the field's vector, bypassing the writers, so that a failure
    // points to the reader alone.
    std::function<void(DataTableType&)> set;
    int32_t expected;
    const char* report;  // nullptr: none
  };
  // Whole reals convert, but 3e12 is whole and still refused because it exceeds 2147483647. The
  // value 4294967297 is 2^32 + 1 and would come out as 1 if it wrapped. Text is read up to the
  // comma, so "7,8" gives 7.
  const std::vector<Case> cases = {
      {4, [](DataTableType& t) { t.Field(4).R8[0] = 17.0; }, 17, nullptr},
      {4, [](DataTableType& t) { t.Field(4).R8[0] = 17.5; }, -9999, "Incorrect data type"},
      // Negative fractions are refused too, never truncated toward zero.
      {4, [](DataTableType& t) { t.Field(4).R8[0] = -17.5; }, -9999, "Incorrect data type"},
      {4, [](DataTableType& t) { t.Field(4).R8[0] = -17.0; }, -17, nullptr},
      {3, [](DataTableType& t) { t.Field(3).R4[0] = -2.5f; }, -9999, "Incorrect data type"},
      {4, [](DataTableType& t) { t.Field(4).R8[0] = 3e12; }, -9999, "Incorrect data type"},
      {2, [](DataTableType& t) { t.Field(2).I8[0] = -2147483648LL; }, INT32_MIN, nullptr},
      // An 8-byte value beyond the 4-byte range does not wrap.
      {2, [](DataTableType& t) { t.Field(2).I8[0] = 4294967297LL; }, -9999,
       "Value outside the 4-byte integer range"},
      {5, [](DataTableType& t) { t.Field(5).chars[0] = " 42"; }, 42, nullptr},
      {5, [](DataTableType& t) { t.Field(5).chars[0] = "7,8"; }, 7, nullptr},
      {5, [](DataTableType& t) { t.Field(5).chars[0] = ""; }, -9999, "Incorrect data type"},
      {5, [](DataTableType& t) { t.Field(5).chars[0] = "4.5"; }, -9999, "Incorrect data type"},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    DataTableType t = Typed();
    cases[k].set(t);
    // No case expects 0, so a reader that leaves its output untouched fails.
    int32_t v = 0;
    const std::string out = Console([&] { t.ReadI4Value(cases[k].field, 1, v); });
    EXPECT_EQ(v, cases[k].expected) << "case " << k;
    if (cases[k].report) {
      EXPECT_NE(out.find(cases[k].report), std::string::npos) << "case " << k;
    } else {
      // A successful conversion has to be silent, not merely free of a known message.
      EXPECT_EQ(out, "") << "case " << k;
    }
  }
}

TEST(SingleValues, RangeIsCheckedFieldFirst) {
  DataTableType t = Typed();
  float r4 = 0;
  // Field 0 and record 99 are both out of range; the report has to name the field, which shows the
  // order of the two checks.
  std::string out = Console([&] { t.ReadR4Value(0, 99, r4); });
  EXPECT_NE(out.find("Field number out of range"), std::string::npos);
  EXPECT_NE(out.find("ifield =             0"), std::string::npos);
  EXPECT_EQ(r4, -9999.0f);
  // The table has one record, so 0 and 2 are the nearest invalid numbers on either side.
  for (int64_t r : {int64_t{0}, int64_t{2}}) {
    int64_t v = 0;
    out = Console([&] { t.ReadI8Value(2, r, v); });
    EXPECT_NE(out.find("Record number out of range"), std::string::npos);
    EXPECT_EQ(v, -9999);
  }
  out = Console([&] { t.WriteR4Value(9, 1, 1.0f); });
  EXPECT_NE(out.find("Requested field number: 9"), std::string::npos);
  EXPECT_EQ(t.status, -1);
  // A field added before the table grew has no value for the new records.
  t.numRecords = 5;
  int32_t v = 0;
  // Record 5 is within numRecords, yet field 1 still holds a single element. The limit therefore
  // has to come from the field's own values, or the read would run past the vector.
  out = Console([&] { t.ReadI4Value(1, 5, v); });
  EXPECT_NE(out.find("Record number out of range"), std::string::npos);
}

TEST(SingleValues, WritersConvertRoundOrRefuse) {
  DataTableType t = Typed();
  t.WriteR4Value(1, 1, 3.0f);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.Field(1).I4[0], 3);
  // A 4-byte real with a fraction is refused for an integer field, and the 3 stored before stays
  // in place.
  EXPECT_NE(Console([&] { t.WriteR4Value(1, 1, 3.5f); }).find("Incorrect data type"),
            std::string::npos);
  EXPECT_EQ(t.status, -1);
  EXPECT_EQ(t.Field(1).I4[0], 3);
  // Field 2 is I8 and could hold 3000000000, but the 4-byte integer limit applies to this writer
  // all the same.
  Console([&] { t.WriteR4Value(2, 1, 3e9f); });  // whole, but beyond 4 bytes
  EXPECT_EQ(t.status, -1);
  // Unlike WriteR4Value, WriteR8Value rounds into an integer field, with halves going away from
  // zero: 3.5 gives 4 and -3.5 gives -4.
  t.WriteR8Value(1, 1, 3.5);
  EXPECT_EQ(t.Field(1).I4[0], 4);
  t.WriteR8Value(1, 1, -3.5);
  EXPECT_EQ(t.Field(1).I4[0], -4);
  // An 8-byte value beyond the 4-byte range is refused, not wrapped.
  EXPECT_NE(Console([&] { t.WriteI8Value(1, 1, 4294967297LL); })
                .find("Value outside the 4-byte integer range"),
            std::string::npos);
  EXPECT_EQ(t.Field(1).I4[0], -4);
  t.WriteI8Value(2, 1, 4294967297LL);
  EXPECT_EQ(t.Field(2).I8[0], 4294967297LL);
  t.WriteR8Value(3, 1, 0.1);
  EXPECT_EQ(t.Field(3).R4[0], 0.1f);
  EXPECT_NE(Console([&] { t.WriteI8Value(5, 1, 1); }).find("Incorrect data type C"),
            std::string::npos);

  // Stored text is cut at 256 characters, so 44 of the 300 are dropped.
  t.WriteCharValue(5, 1, std::string(300, 'x'));
  EXPECT_EQ(t.Field(5).chars[0].size(), 256u);
  std::string text;
  // The last argument limits the text handed back, here to the first 10 of the 256 stored
  // characters.
  t.ReadCharValue(5, 1, text, 10);
  EXPECT_EQ(text, std::string(10, 'x'));
  // The string still holds ten x from the read above, so the empty result shows that a refused
  // read clears it.
  const std::string out = Console([&] { t.ReadCharValue(3, 1, text); });
  EXPECT_NE(out.find("  Data type = R4"), std::string::npos);
  EXPECT_EQ(text, "");
  EXPECT_EQ(t.status, -1);
  float r4 = 0;
  EXPECT_NE(Console([&] { t.ReadR4Value(5, 1, r4); }).find("Incorrect data type C"),
            std::string::npos);
  int64_t i8 = 0;
  t.Field(5).chars[0] = "  ";
  EXPECT_NE(Console([&] { t.ReadI8Value(5, 1, i8); }).find("Error reading string"),
            std::string::npos);
}

TEST(WholeFields, CopyOnlyMatchingTypesOfFullLength) {
  DataTableType t = MakeTable(3, {Attr("  LEAD", "I4"), Attr("R", "R4")});
  t.WriteI4Field(std::vector<int32_t>{1, 2, 3}, 1);
  EXPECT_EQ(t.status, 0);
  std::vector<int32_t> got;
  t.ReadI4Field(got, {.fieldName = "LEAD"});  // leading blanks count: not found
  EXPECT_TRUE(got.empty());
  t.ReadI4Field(got, {.fieldName = "  LEAD"});
  EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3}));

  // Two values for three records: a field is replaced as a whole or not at all.
  std::string out = Console([&] { t.WriteI4Field(std::vector<int32_t>{7, 7}, 1); });
  EXPECT_NE(out.find("Input data array is incorrect length"), std::string::npos);
  EXPECT_EQ(t.status, -1);
  // Field number 0 is turned down without printed text. The last check of this test, that field 1
  // still holds 1, 2, 3, covers this write as well as the short one.
  EXPECT_EQ(Console([&] { t.WriteI4Field(std::vector<int32_t>{7, 7, 7}, 0); }), "");
  EXPECT_EQ(t.status, -1);
  // Starts with one element so that a vector left alone can be told from one that was cleared or
  // resized.
  std::vector<double> r8{5.0};
  out = Console([&] { t.ReadR8Field(r8, {.fieldNum = 2}); });
  EXPECT_NE(out.find("Field R does not match data vector type (REAL8)"), std::string::npos);
  EXPECT_EQ(r8, std::vector<double>{5.0});
  EXPECT_EQ(t.Field(1).I4, (std::vector<int32_t>{1, 2, 3}));
}

// Copies between tables of the same layout: definitions without types or
// values, one record's values by type, nothing at all when the target does
// not match or a record is missing.
TEST(TableCopies, FieldDefinitionsAndRecordValues) {
  DataTableType source = Typed();
  source.Field(1).I4[0] = 7;
  // Needs more than 4 bytes, so a copy that passed through a 4-byte integer would lose it.
  source.Field(2).I8[0] = 1LL << 40;
  source.Field(3).R4[0] = 2.5f;
  source.Field(4).R8[0] = -1.25;
  source.Field(5).chars[0] = std::string(256, 'q');
  source.Field(3).alias = "R4short";
  source.Field(3).decCnt = 3;
  source.Field(3).outFlag = true;
  source.Field(3).dbfLength = 99;
  source.Field(3).tag = 5;

  // The sixth field has no partner in the source: a target may have more fields, as long as the
  // leading ones match in type.
  DataTableType target = MakeTable(3, {Attr("a", "I4"), Attr("b", "I8"), Attr("c", "R4"),
                                       Attr("d", "R8"), Attr("e", "C "), Attr("extra", "I4")});
  target.Field(3).dbfLength = 11;
  ASSERT_TRUE(source.CopyFieldDefs(target));
  EXPECT_EQ(target.Field(3).name, "R4");
  EXPECT_EQ(target.Field(3).alias, "R4short");
  EXPECT_EQ(target.Field(3).decCnt, 3);
  EXPECT_TRUE(target.Field(3).outFlag);
  EXPECT_EQ(target.Field(3).dbfLength, 11);  // not a definition: kept
  EXPECT_EQ(target.Field(3).tag, 0);
  EXPECT_EQ(target.Field(6).name, "extra");

  // Record 1 goes to record 2, which is element 1 of each target vector.
  ASSERT_TRUE(source.CopyRecordValues(1, target, 2));
  EXPECT_EQ(target.Field(1).I4[1], 7);
  EXPECT_EQ(target.Field(2).I8[1], 1LL << 40);
  EXPECT_EQ(target.Field(3).R4[1], 2.5f);
  EXPECT_EQ(target.Field(4).R8[1], -1.25);
  EXPECT_EQ(target.Field(5).chars[1], std::string(256, 'q'));
  EXPECT_EQ(target.Field(1).I4[0], target.Field(1).I4[2]);  // other records untouched

  const DataTableType before = target;
  EXPECT_FALSE(source.CopyRecordValues(2, target, 1));  // no record 2 here
  EXPECT_FALSE(source.CopyRecordValues(1, target, 4));  // no record 4 there
  // The same types as the source, but with the first two exchanged: types are compared position by
  // position.
  DataTableType swapped = MakeTable(3, {Attr("a", "I8"), Attr("b", "I4"), Attr("c", "R4"),
                                        Attr("d", "R8"), Attr("e", "C ")});
  EXPECT_FALSE(source.CopyRecordValues(1, swapped, 1));
  EXPECT_FALSE(source.CopyFieldDefs(swapped));
  DataTableType fewer = MakeTable(3, {Attr("a", "I4")});
  EXPECT_FALSE(source.CopyFieldDefs(fewer));
  // The first field matches in type, yet its name is unchanged, so nothing is copied before the
  // whole layout has been accepted.
  EXPECT_EQ(fewer.Field(1).name, "a");
  EXPECT_EQ(target.Field(1).I4, before.Field(1).I4);
}

}  // namespace
}  // namespace stormreach
