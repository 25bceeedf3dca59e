#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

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

AttributeType CsvField(std::string name, std::string type, int32_t decCnt = 2, std::string alias = "") {
  AttributeType a = Attr(std::move(name), std::move(type), 12, decCnt, std::move(alias));
  a.outFlag = a.outNode = a.outReach = true;
  return a;
}

TEST(SaveCSV, FileNamesGetTheExtensionOnlyWhenMissing) {
  TempFolder dir;
  DataTableType t = MakeTable(0, {CsvField("A", "I4")});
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
  DataTableType t = MakeTable(4, {CsvField("ELEV", "R4", 2, "Z"), CsvField("ID", "I4"), CsvField("SLOPE", "R8", 3),
                                  CsvField("NOTE", "C "), CsvField("BIG", "I8")});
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
            " 0.25,10,1000000000000000019884624838656.000,xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx,0\n"
            " -18.00,20,-4.500,\"say \"\"hi\"\"\",9007199254740993\n"
            " -9999.000,30,-9999.00000000000,,-9999\n");
  // Without a no-data value every number is written as it is.
  t.SaveCSV(dir / "plain.csv");
  EXPECT_NE(ReadFile(dir / "plain.csv").find(" -9999.00,30,-99.000,,-9\n"), std::string::npos);
}

TEST(SaveCSV, ReachOnlyAndRoundTrip) {
  TempFolder dir;
  DataTableType t = MakeTable(2, {CsvField("KEEP", "I4"), CsvField("DROP", "I4"), CsvField("TEXT", "C ")});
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

TEST(SaveCSV, RealsAreWrittenInFullAndNonNumbersReported) {
  TempFolder dir;
  DataTableType t = MakeTable(2, {CsvField("BIG", "R8", 15)});
  t.Field(1).R8 = {2.5e9, std::numeric_limits<double>::infinity()};
  const std::string out = Console([&] { t.SaveCSV(dir / "f"); });
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(ReadFile(dir / "f.csv"), " BIG\n 2500000000.000000000000000\n \"\"\n");
  EXPECT_NE(out.find("Values not finite left empty in field BIG: 1"), std::string::npos) << out;
}

// A real beyond the 4-byte range widens its column to 8 bytes; one beyond
// every type is reported and left as no data, and the records after it are
// still read.
TEST(ReadCSV, OverflowingRealsWidenTheColumnOrAreReported) {
  TempFolder dir;
  WriteFile(dir / "o.csv", "A,B,C\n1.5,1,x\n1E39,1E400,y\n-2.25,3,z\n");
  DataTableType t;
  const std::string out = Console([&] { NewDataTable(t, {.fileName = dir / "o.csv"}); });
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(t.NumRecords(), 3);
  EXPECT_EQ(t.Field(1).dataType, "R8");
  EXPECT_EQ(t.Field(1).R8, (std::vector<double>{1.5, 1e39, -2.25}));
  EXPECT_EQ(t.Field(2).R4, (std::vector<float>{1.0f, -9999.0f, 3.0f}));
  EXPECT_EQ(t.Field(3).chars, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_NE(out.find("Error reading field B"), std::string::npos) << out;
  EXPECT_NE(out.find("Record 2: 1E400"), std::string::npos) << out;
}

TEST(ReadCSV, BrokenFilesAreReported) {
  TempFolder dir;
  // A quote open to the end took the rest of the file into one value.
  WriteFile(dir / "q.csv", "A,B\n1,\"open\n2,3\n");
  DataTableType q;
  std::string out = Console([&] { NewDataTable(q, {.fileName = dir / "q.csv"}); });
  EXPECT_NE(out.find("Quote not closed before the end of"), std::string::npos) << out;
  EXPECT_EQ(q.NumRecords(), 1);

  // Short lines are padded, but never beyond what the file holds: a wide
  // header over many short lines would grow with the square of the file.
  std::string wide = "F0";
  std::string full = "1";
  for (int k = 1; k < 300; ++k) {
    wide += ",F" + std::to_string(k);
    full += ",1";
  }
  std::string text = wide + "\n" + full + "\n";
  for (int k = 0; k < 600; ++k) text += "1\n";
  WriteFile(dir / "w.csv", text);
  DataTableType w;
  out = Console([&] { NewDataTable(w, {.fileName = dir / "w.csv"}); });
  EXPECT_EQ(w.status, -1);
  EXPECT_NE(out.find("Lines lack more fields than the file has bytes"), std::string::npos);
}

// Folders and pipes named like tables are refused with a report, never read
// (a folder used to end the process, a pipe would wait for a writer).
TEST(NewDataTable, OnlyRegularFilesAreRead) {
  TempFolder dir;
  for (const char* name : {"x.csv", "x.dbf"}) {
    ASSERT_EQ(::mkdir((dir / name).c_str(), 0700), 0);
  }
  for (const char* name : {"p.csv", "p.dbf"}) {
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
  }
  for (const char* name : {"x.csv", "x.dbf", "p.csv", "p.dbf"}) {
    DataTableType t;
    const std::string out = Console([&] { NewDataTable(t, {.fileName = dir / name}); });
    EXPECT_EQ(t.status, -1) << name;
    EXPECT_NE(out.find("ERROR"), std::string::npos) << name;
  }
}

// A one-column line whose item is empty (an empty text, a real that is not
// finite) is written quoted, not as a blank line that readers skip: every
// record the writer writes reads back.
TEST(SaveCSV, OneColumnWithEmptyItemsReadsBackEveryRecord) {
  TempFolder dir;
  DataTableType text = MakeTable(3, {CsvField("T", "C ")});
  text.WriteCharField(std::vector<std::string>{"a", "", "b"}, 1);
  DataTableType real = MakeTable(3, {CsvField("R", "R8")});
  real.WriteR8Field(std::vector<double>{1.5, std::numeric_limits<double>::quiet_NaN(), 2.5}, 1);
  for (DataTableType* t : {&text, &real}) {
    Console([&] { t->SaveCSV(dir / "one"); });
    ASSERT_EQ(t->status, 0);
    DataTableType back;
    NewDataTable(back, {.fileName = dir / "one.csv"});
    ASSERT_EQ(back.status, 0);
    ASSERT_EQ(back.NumRecords(), 3) << ReadFile(dir / "one.csv");
    if (t == &text) {
      EXPECT_EQ(back.Field(1).chars, (std::vector<std::string>{"a", "", "b"}));
    } else {
      EXPECT_EQ(back.Field(1).R4, (std::vector<float>{1.5f, -9999.0f, 2.5f}));
    }
  }
}

// Text after a closing quote belongs to the field, up to the separator; the
// blanks before the separator do not, those within the quotes do.
TEST(ReadCSV, TextAfterAClosingQuoteIsKept) {
  TempFolder dir;
  WriteFile(dir / "q.csv",
            "A,B\n"
            "\"abc\"def,1\n"
            "\"a b \"  ,2\n"
            "\" x\"y z ,3\n"
            "\"q\"\"\"r,4\n");
  DataTableType t = MakeTable(0, {});
  NewDataTable(t, {.fileName = dir / "q.csv"});
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.Field(1).chars, (std::vector<std::string>{"abcdef", "a b ", " xy z", "q\"r"}));
  EXPECT_EQ(t.Field(2).I4, (std::vector<int32_t>{1, 2, 3, 4}));
}

// A real that 4 bytes hold only as a subnormal number widens its column to 8
// bytes, as one beyond their range does; the smallest normal one does not.
TEST(ReadCSV, SubnormalRealsWidenTheColumn) {
  TempFolder dir;
  struct Case {
    const char* value;
    const char* type;
  };
  for (const Case& c : {Case{"1.5E-45", "R8"}, Case{"-1.0E-39", "R8"}, Case{"1.2E-38", "R4"}, Case{"0.0", "R4"}}) {
    WriteFile(dir / "s.csv", std::string("A\n1.5\n") + c.value + "\n");
    DataTableType t = MakeTable(0, {});
    NewDataTable(t, {.fileName = dir / "s.csv"});
    ASSERT_EQ(t.status, 0) << c.value;
    EXPECT_EQ(t.Field(1).dataType, c.type) << c.value;
    double v = 0;
    t.ReadR8Value(1, 2, v);
    EXPECT_DOUBLE_EQ(v, std::string(c.type) == "R8" ? std::stod(c.value) : static_cast<double>(std::stof(c.value)))
        << c.value;
  }
}

}  // namespace
}  // namespace stormreach
