#include <gtest/gtest.h>

#include "foundation/temp_folder.h"
#include "table/data_table.h"
#include "table/table_open.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::FileExists;
using test_support::MakeTable;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

AttributeType Out(std::string name, std::string type, int32_t decCnt = 2, std::string alias = "") {
  AttributeType a = Attr(std::move(name), std::move(type), 12, decCnt, std::move(alias));
  a.outFlag = a.outNode = a.outReach = true;
  return a;
}

TEST(SaveCSV, FileNamesGetTheExtensionOnlyWhenMissing) {
  TempFolder dir;
  DataTableType t = MakeTable(0, {Out("A", "I4")});
  for (auto [given, written] : std::vector<std::pair<std::string, std::string>>{
           {"out", "out.csv"}, {"x.csv", "x.csv"}, {"y.CSV", "y.CSV.csv"}, {"ab", "ab.csv"}}) {
    t.SaveCSV(dir / given);
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(FileExists(dir / written)) << given;
  }
  EXPECT_EQ(ReadFile(dir / "out.csv"), " A\n");  // no records: the header alone
}

TEST(SaveCSV, LinesInIdOrderWithNodataMarkersReplaced) {
  TempFolder dir;
  DataTableType t = MakeTable(4, {Out("ELEV", "R4", 2, "Z"), Out("ID", "I4"), Out("SLOPE", "R8", 3),
                                  Out("NOTE", "C "), Out("BIG", "I8")});
  t.WriteR4Field(std::vector<float>{-9999.0f, 1.5f, -18.0f, 0.25f}, 1);
  t.WriteI4Field(std::vector<int32_t>{30, 10, 20, 10}, 2);
  t.WriteR8Field(std::vector<double>{-99.0, 2.0, -4.5, 1e30}, 3);
  t.WriteCharField(std::vector<std::string>{"  ", "a,b", "say \"hi\"", std::string(40, 'x')}, 4);
  t.WriteI8Field(std::vector<int64_t>{-9, -27, 9007199254740993LL, 0}, 5);
  t.SetIDfield({.name = "ID"});
  t.SaveCSV(dir / "t", {.nodataValue = -9999});
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(ReadFile(dir / "t.csv"),
            " Z,ID,SLOPE,NOTE,BIG\n"
            " 1.50,10,2.000,\"a,b\",-27\n"
            " 0.25,10,-9999.000,xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx,0\n"
            " -18.00,20,-4.500,\"say \"\"hi\"\"\",9007199254740993\n"
            " -9999.000,30,-9999.00000000000,,-9999\n");
  // Without a no-data value every number is written as it is.
  t.SaveCSV(dir / "plain.csv");
  EXPECT_NE(ReadFile(dir / "plain.csv").find(" -9999.00,30,-99.000,,-9\n"), std::string::npos);
}

TEST(SaveCSV, ReachOnlyAndRoundTrip) {
  TempFolder dir;
  DataTableType t = MakeTable(2, {Out("KEEP", "I4"), Out("DROP", "I4"), Out("TEXT", "C ")});
  t.Field(2).outReach = false;
  t.WriteI4Field(std::vector<int32_t>{5, 6}, 1);
  t.WriteCharField(std::vector<std::string>{"one, two", "line\nbreak"}, 3);
  t.SaveCSV(dir / "r.csv", {.reachOnly = true});
  DataTableType back;
  NewDataTable(back, {.fileName = dir / "r.csv"});
  ASSERT_EQ(back.status, 0);
  ASSERT_EQ(back.NumFields(), 2);
  EXPECT_EQ(back.NumRecords(), 2);
  EXPECT_EQ(back.Field(1).I4, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(back.Field(2).chars, (std::vector<std::string>{"one, two", "line\nbreak"}));
}

TEST(ReadCSV, RecordsTypesAndAwkwardValues) {
  TempFolder dir;
  WriteFile(dir / "in.csv",
            "\xEF\xBB\xBFID,NAME,AREA,WHEN\r\n"
            "1,\"a, b\",1.25,10:30\r\n"
            "\r\n"
            "2,#tag,2.5,x\r\n"
            "3,plain\r\n");
  DataTableType t;
  const std::string out = Console([&] { NewDataTable(t, {.fileName = dir / "in.csv"}); });
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.NumRecords(), 3);
  EXPECT_EQ(t.Field(1).name, "ID");
  EXPECT_EQ(t.Field(1).I4, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(t.Field(2).chars, (std::vector<std::string>{"a, b", "#tag", "plain"}));
  EXPECT_EQ(t.Field(3).dataType, "R4");
  EXPECT_EQ(t.Field(3).decCnt, 2);
  EXPECT_EQ(t.Field(3).R4, (std::vector<float>{1.25f, 2.5f, -9999.0f}));  // a short line
  EXPECT_EQ(t.Field(4).chars, (std::vector<std::string>{"10:30", "x", ""}));
  EXPECT_NE(out.find("WARNING Missing fields, line"), std::string::npos);

  for (const char* name : {"missing.csv", "empty.csv"}) {
    if (std::string(name) == "empty.csv") WriteFile(dir / name, "");
    DataTableType v;
    EXPECT_NE(Console([&] { NewDataTable(v, {.fileName = dir / name}); }).find("NewInputFile failed for "),
              std::string::npos);
    EXPECT_EQ(v.status, -1);
  }
}

}  // namespace
}  // namespace stormreach
