/*
 * Exercises the in-memory table without any file: adding fields, resolving equal aliases, looking
 * fields up and changing their metadata. Each test builds a small table with MakeTable, calls its
 * methods and then reads the fields, numbered from 1, and status, which is 0 on success and -1 on
 * refusal. Messages are caught by running the call inside Console. Some options outlast the call
 * that set them, so the order of calls within a test is part of what it checks.
 */
#include "table/data_table.h"

#include <gtest/gtest.h>

#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::MakeTable;

TEST(AddField, AppendsFieldsWithWidthsFillsAndTag) {
  DataTableType t = MakeTable(3, {Attr("ELEV", "R4", 8, 4), Attr("ID", "I4", 12, 5)});
  AttributeType n = Attr("NAME", "C ");
  // A text field gets empty strings whatever its nodata says, and an integer field truncates it,
  // so 2.7 and -0.5 show both conversions away from the usual -9999.
  n.nodata = 2.7f;
  AttributeType cnt = Attr("COUNT", "I4");
  cnt.nodata = -0.5f;
  t.AddField(std::vector{n, cnt}, {.tag = 7});
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(t.NumFields(), 4);
  EXPECT_EQ(t.Field(1).width, 9);  // length 8, 4 decimals
  EXPECT_EQ(t.Field(1).dbfLength, 9);
  EXPECT_EQ(t.Field(2).width, 12);
  EXPECT_EQ(t.Field(1).R4, std::vector<float>(3, -9999.0f));
  EXPECT_EQ(t.Field(3).chars, std::vector<std::string>(3, ""));
  EXPECT_EQ(t.Field(4).I4, std::vector<int32_t>(3, 0));  // -0.5 truncates to 0
  EXPECT_EQ(t.Field(1).tag, 0);
  EXPECT_EQ(t.Field(3).tag, 7);
  t.AddField(std::vector{Attr("LATER", "R8")});  // no tag: the last one given stays
  EXPECT_EQ(t.Field(5).tag, 7);
  EXPECT_EQ(t.Field(5).alias, "LATER");  // a blank alias takes the name
  // An explicit tag of 0 differs from giving none, which would keep 7. The nodata option wins over
  // the attribute's own value, so the new field is filled with 5.
  t.AddField(std::vector{Attr("X", "R4")}, {.tag = 0, .nodata = 5});
  EXPECT_EQ(t.Field(6).R4[0], 5.0f);
}

TEST(AddField, UnknownTypeBecomesAFieldWithoutValues) {
  DataTableType empty = MakeTable(0, {});
  std::string out = Console([&] { empty.AddField(std::vector{Attr("Q", "ZZ")}); });
  EXPECT_EQ(out.find("Unknown data type"), std::string::npos);  // no records: not examined
  DataTableType t = MakeTable(2, {});
  out = Console([&] { t.AddField(std::vector{Attr("Q", "ZZ"), Attr("T", "XC")}); });
  EXPECT_NE(out.find("Unknown data type ZZ"), std::string::npos);
  EXPECT_EQ(t.NumFields(), 2);
  EXPECT_FALSE(t.Field(1).HasValues());
  EXPECT_EQ(t.Field(2).chars.size(), 2u);  // any code with a C holds texts
}

TEST(AddField, ReplaceDropsFieldsByTenCharacterKey) {
  DataTableType t = MakeTable(1, {Attr("LONGALIAS_", "R4"), Attr("LONGALIAS_XY", "R4"),
                                  Attr("KEEP", "I4")});
  // The new alias is cut to LONGALIAS_ before the search, which matches the first field exactly.
  // The second shares those ten characters but is longer, so it stays and moves down to number 1,
  // and the new field goes to the end.
  t.AddField(std::vector{Attr("NEW", "R4", 12, 5, "LONGALIAS_XY")}, {.replace = true});
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(t.NumFields(), 3);
  EXPECT_EQ(t.Field(1).name, "LONGALIAS_XY");
  EXPECT_EQ(t.Field(2).name, "KEEP");
  EXPECT_EQ(t.Field(3).name, "NEW");

  const std::string out = Console([&] { t.AddField(std::vector{Attr("", "R4")}, {.replace = true}); });
  EXPECT_NE(out.find("Data field has no name"), std::string::npos);
  EXPECT_EQ(t.status, -1);
  EXPECT_EQ(t.NumFields(), 3);  // unchanged
}

TEST(DuplicateCheck, RenamesOutputFieldsWithEqualAliases) {
  auto out = [](std::string name, std::string alias) {
    AttributeType a = Attr(std::move(name), "R4", 12, 5, std::move(alias));
    a.outFlag = a.outNode = true;
    return a;
  };
  DataTableType t = MakeTable(0, {});
  AttributeType hidden = Attr("FLOWX", "R4", 12, 5, "FLOW");  // not output: never compared
  const std::string console = Console([&] {
    // Duplicates are settled in pairs: A and B become FLOW1 and FLOW2, after which C is the one
    // output field still called FLOW. DRAINAGEAREA is first cut to nine characters, so that the
    // added digit still fits in ten.
    t.AddField(std::vector{out("A", "FLOW"), out("B", "FLOW"), out("C", "FLOW"), hidden,
                           out("D", "DRAINAGEAREA"), out("E", "DRAINAGEAREA")});
  });
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.Field(1).alias, "FLOW1");
  EXPECT_EQ(t.Field(2).alias, "FLOW2");
  EXPECT_EQ(t.Field(3).alias, "FLOW");
  EXPECT_EQ(t.Field(4).alias, "FLOW");
  EXPECT_EQ(t.Field(5).alias, "DRAINAGEA1");
  EXPECT_EQ(t.Field(6).alias, "DRAINAGEA2");
  EXPECT_NE(console.find("Duplicate field name: FLOW"), std::string::npos);
  EXPECT_NE(console.find("Renamed to FLOW1 and FLOW2"), std::string::npos);

  // An alias that already ends in 1 or 2 would collide with the names the renaming makes, so the
  // pair is refused with status -1. Both digits are tried because either one is enough.
  for (const char* alias : {"AREA2", "AREA1"}) {
    DataTableType u = MakeTable(0, {});
    const std::string c = Console([&] { u.AddField(std::vector{out("P", alias), out("Q", alias)}); });
    EXPECT_NE(c.find("Cannot unambiguously rename this field"), std::string::npos) << alias;
    EXPECT_EQ(u.status, -1);
  }
}

TEST(FieldLookup, NameAliasAndLeadingBlanksFollowEachRule) {
  DataTableType t = MakeTable(2, {Attr("ELEV", "R4", 12, 5, "Z"), Attr("  LEAD", "I4"),
                                  Attr("SLOPE", "R8", 12, 10)});
  // FieldNumber drops the leading blanks of its argument but not those of the stored name.
  // FindField below compares the text as given, so the same "  ELEV" yields 0 and type "U " there,
  // while "  LEAD" is found.
  EXPECT_EQ(t.FieldNumber("  ELEV"), 1);
  EXPECT_EQ(t.FieldNumber("Z"), 1);
  EXPECT_EQ(t.FieldNumber("elev"), 0);  // case counts
  EXPECT_EQ(t.FieldNumber("LEAD"), 0);  // the field's own leading blanks count
  EXPECT_EQ(t.FieldNumber("ELEV", false), 0);  // output fields only, whatever the value
  std::string type;
  int32_t number = -1;
  t.FindField("  ELEV", type, number);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(type, "U ");
  t.FindField("  LEAD", type, number);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(type, "I4");
  // The field was declared 12 wide, but 10 decimals need more room: 15 is the decimals plus 5,
  // just as 4 decimals gave 9 in the first test.
  EXPECT_EQ(t.FieldWidth("SLOPE"), 15);
  EXPECT_EQ(t.FieldDecimals("SLOPE"), 10);
  EXPECT_EQ(t.FieldType({.fieldName = "Z"}), "R4");
  std::vector<std::string> names;
  t.FieldNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "  LEAD", "SLOPE"}));
}

TEST(FieldMetadata, RangeChecksReport) {
  DataTableType t = MakeTable(1, {Attr("A", "I4")});
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"FieldType", [&] { t.FieldType({.fieldNum = 2}); }, "Field number out of range"},
      {"FieldType none", [&] { t.FieldType({}); }, "Missing required argument"},
      {"Rename", [&] { t.Rename(0, "X"); }, "Field number out of range"},
      {"SetOutFlag", [&] { t.SetOutFlag(true, {.number = 5}); }, "Field number outside range"},
      {"SetOutFlag none", [&] { t.SetOutFlag(true); }, "Missing argument (fieldName or fieldNumber)"},
      {"SetOutNodeFlag", [&] { t.SetOutNodeFlag(3, false); }, "Field number out of range"},
      {"SetIDfield", [&] { t.SetIDfield({.number = 4}); }, "Field number out of range"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Console(c.call).find(c.text), std::string::npos) << c.what;
  }
  EXPECT_EQ(t.IDfield, 0);  // the refused number is not stored
  t.SetIDfield({.name = "A"});
  EXPECT_EQ(t.IDfield, 1);
  // Status reads 0 here although the earlier calls on this table reported errors.
  EXPECT_EQ(t.status, 0);
  DataTableType other = MakeTable(1, {Attr("B", "I4"), Attr("C", "I4")});
  other.SetIDfield();  // reuses the number chosen last, for any table
  EXPECT_EQ(other.IDfield, 1);
  // Choosing 0 through one table also clears the remembered number for the other, so a call
  // without arguments has nothing to reuse and reports instead.
  t.SetIDfield({.number = 0});
  EXPECT_NE(Console([&] { other.SetIDfield(); }).find("Cannot locate field"), std::string::npos);
}

TEST(FieldMetadata, RenameAliasesFlagsAndDestroy) {
  DataTableType t = MakeTable(2, {Attr("MEAN ANNUAL FLOW", "R4"), Attr("B", "I4")});
  t.Rename(2, "BB", std::string("ALIAS"));  // the alias is not blank: kept
  EXPECT_EQ(t.Field(2).name, "BB");
  EXPECT_EQ(t.Field(2).alias, "B");
  t.SetAlias(2, "  SHORT");
  EXPECT_EQ(t.Field(2).alias, "SHORT");
  t.SetDbfAliases();
  EXPECT_EQ(t.Field(1).alias, "MEANFLWCMS");
  // The ID field must be chosen before SetOutFlags: the call switches field 1 off, while field 2
  // stays on as the ID field.
  t.SetIDfield({.number = 2});
  t.SetOutFlags(false, true);
  EXPECT_FALSE(t.Field(1).outFlag);
  EXPECT_TRUE(t.Field(2).outFlag);
  // The output flag and the node flag are set separately, so a field can be written while its node
  // flag is off.
  t.SetOutFlag(true, {.name = "BB", .nodeValue = false});
  EXPECT_FALSE(t.Field(2).outNode);
  t.WriteI4Value(2, 1, 42);
  EXPECT_EQ(t.GetID(1), 42);
  // Destroying the fields also resets the record count and the ID field, after which GetID answers
  // -9999 instead of reading a record.
  DestroyFields(t);
  EXPECT_EQ(t.NumFields(), 0);
  EXPECT_EQ(t.NumRecords(), 0);
  EXPECT_EQ(t.IDfield, 0);
  EXPECT_EQ(t.GetID(1), -9999);
}

}  // namespace
}  // namespace stormreach
