// Outside checks: what we write, GDAL/OGR and Python's dbfread read the same
// way; what OGR writes, we read with the types our reader maps it to.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "foundation/temp_folder.h"
#include "table/data_table.h"
#include "table/table_open.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::MakeTable;
using test_support::RunTool;
using test_support::TempFolder;
using test_support::WriteFile;

using test_support::OutField;

// Every field type, with negatives, a no-data marker and a text holding a comma.
DataTableType EveryType() {
  // ROAD NAME holds a blank, which the dBASE file replaces by an underscore and the CSV file
  // keeps. WHOLE is a real without decimals, a case in which the outside readers disagree about
  // the type.
  DataTableType t = MakeTable(3, {OutField("ID", "I4", 9, 0), OutField("BIGCOUNT", "I8", 14, 0),
                                  OutField("AREA", "R4", 12, 3), OutField("LENGTH", "R8", 16, 6),
                                  OutField("ROAD NAME", "C ", 20, 0), OutField("WHOLE", "R8", 10, 0)});
  t.WriteI4Field(std::vector<int32_t>{1, -18, -9999}, 1);
  t.WriteI8Field(std::vector<int64_t>{9876543210LL, -2, 0}, 2);
  t.WriteR4Field(std::vector<float>{2.5f, -0.125f, 1000.0f}, 3);
  t.WriteR8Field(std::vector<double>{1234.567891, -0.000001, 3.0}, 4);
  t.WriteCharField(std::vector<std::string>{"Main St", "Smith, John", ""}, 5);
  t.WriteR8Field(std::vector<double>{12.0, -7.0, 0.0}, 6);
  return t;
}

// Prints one F line per field and one R line per record. Using repr puts quotes around text and
// keeps 12 and 12.0 apart, and strict decoding raises an error on bad characters instead of hiding
// them.
constexpr const char* kDbfreadScript = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')
for f in t.fields:
    print('F', f.name, f.type, f.length, f.decimal_count)
for r in t:
    print('R', '|'.join(repr(v) for v in r.values()))
)PY";

TEST(OutsideReaders, DbfreadReadsWhatWeWrite) {
  TempFolder dir;
  DataTableType t = EveryType();
  t.writeDBFfile(dir / "all", {.nodataValue = -9999});
  ASSERT_EQ(t.status, 0);
  WriteFile(dir / "read.py", kDbfreadScript);
  const std::string out = RunTool("/usr/bin/python3 " + (dir / "read.py") + " " + (dir / "all.dbf"));
  // WHOLE has 0 decimals but prints as 12.0: dbfread falls back to a float when the stored text is
  // not a plain integer, here because of its decimal point. The no-data value is expected as the
  // number -9999, not as a blank.
  EXPECT_EQ(out,
            "F ID N 9 0\n"
            "F BIGCOUNT N 14 0\n"
            "F AREA N 12 3\n"
            "F LENGTH N 16 6\n"
            "F ROAD_NAME C 20 0\n"
            "F WHOLE N 10 0\n"
            "R 1|9876543210|2.5|1234.567891|'Main St'|12.0\n"
            "R -18|-2|-0.125|-1e-06|'Smith, John'|-7.0\n"
            "R -9999|0|1000.0|3.0|''|0.0\n");
}

TEST(OutsideReaders, OgrinfoReadsWhatWeWrite) {
  TempFolder dir;
  DataTableType t = EveryType();
  t.writeDBFfile(dir / "all", {.nodataValue = -9999});
  ASSERT_EQ(t.status, 0);
  const std::string schema = RunTool("ogrinfo -so -al " + (dir / "all.dbf"));
  // OGR picks the type of a number without decimals from its width: 9 digits give Integer, 10 and
  // 14 give Integer64. WHOLE is therefore an integer to OGR although it was written from an R8
  // field.
  for (const char* line : {"ID: Integer (9.0)", "BIGCOUNT: Integer64 (14.0)", "AREA: Real (12.3)",
                           "LENGTH: Real (16.6)", "ROAD_NAME: String (20.0)", "WHOLE: Integer64 (10.0)",
                           "Feature Count: 3"}) {
    EXPECT_NE(schema.find(line), std::string::npos) << line << "\n" << schema;
  }
  const std::string all = RunTool("ogrinfo -al -q " + (dir / "all.dbf"));
  for (const char* line :
       {"ID (Integer) = -18", "BIGCOUNT (Integer64) = 9876543210", "AREA (Real) = -0.125",
        "LENGTH (Real) = 1234.567891", "ROAD_NAME (String) = Smith, John", "WHOLE (Integer64) = 12",
        "ID (Integer) = -9999", "LENGTH (Real) = -0.000001"}) {
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  }
}

TEST(OutsideReaders, OgrinfoReadsOurCsv) {
  TempFolder dir;
  DataTableType t = EveryType();
  t.SaveCSV(dir / "all.csv");
  ASSERT_EQ(t.status, 0);
  const std::string all = RunTool("ogrinfo -al -q " + (dir / "all.csv"));
  // Without a .csvt file beside it, OGR treats the CSV columns as String, so these lines compare
  // the very text that was written, including the bare decimal point in "12.".
  for (const char* line : {"ROAD NAME (String) = Smith, John", "AREA (String) = -0.125",
                           "BIGCOUNT (String) = 9876543210", "LENGTH (String) = 1234.567891",
                           "WHOLE (String) = 12."}) {
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  }
}

// Numeric fields 128 to 255 wide keep their decimals, and a real whose
// decimals do not all fit keeps its whole part: both read the same outside.
TEST(OutsideReaders, WideFieldsAndShortenedRealsReadTheSame) {
  TempFolder dir;
  DataTableType t = MakeTable(2, {OutField("WIDE", "R8", 130, 2), OutField("COUNT", "I8", 200, 0),
                                  OutField("TIGHT", "R8", 12, 5)});
  t.WriteR8Field(std::vector<double>{-1234.5, 0.25}, 1);
  t.WriteI8Field(std::vector<int64_t>{42, -7}, 2);
  // With five decimals, 1234567.50000 and -250000.00000 each take 13 characters, one more than the
  // field's 12. Decimals have to give way, while the header goes on stating 5.
  t.WriteR8Field(std::vector<double>{1234567.5, -250000.0}, 3);
  t.writeDBFfile(dir / "wide");
  ASSERT_EQ(t.status, 0);
  WriteFile(dir / "read.py", kDbfreadScript);
  EXPECT_EQ(RunTool("/usr/bin/python3 " + (dir / "read.py") + " " + (dir / "wide.dbf")),
            "F WIDE N 130 2\n"
            "F COUNT N 200 0\n"
            "F TIGHT N 12 5\n"
            "R -1234.5|42|1234567.5\n"
            "R 0.25|-7|-250000.0\n");
  const std::string schema = RunTool("ogrinfo -so -al " + (dir / "wide.dbf"));
  EXPECT_NE(schema.find("WIDE: Real (130.2)"), std::string::npos) << schema;
  const std::string all = RunTool("ogrinfo -al -q " + (dir / "wide.dbf"));
  for (const char* line : {"WIDE (Real) = -1234.5", "TIGHT (Real) = 1234567.5", "TIGHT (Real) = -250000"}) {
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  }
}

// OGR writes a Real field 130 wide with its decimals in byte 17.
TEST(OutsideReaders, WeReadOgrsWideRealField) {
  TempFolder dir;
  WriteFile(dir / "in.csv", "A,B\n1234.5,7\n-2.25,8\n");
  // OGR takes column types from this side file, which needs the same base name as the CSV. It is
  // what makes column A 130 wide with 2 decimals.
  WriteFile(dir / "in.csvt", "\"Real(130.2)\",\"Integer(4)\"\n");
  RunTool("ogr2ogr -f 'ESRI Shapefile' " + (dir / "made.dbf") + " " + (dir / "in.csv"));
  DataTableType t;
  NewDataTable(t, {.fileName = dir / "made.dbf"});
  ASSERT_EQ(t.status, 0);
  // 130 does not fit a signed byte; read as one, the length would be -126.
  EXPECT_EQ(t.Field(1).length, 130);
  EXPECT_EQ(t.Field(1).decCnt, 2);
  EXPECT_EQ(t.Field(1).R8, (std::vector<double>{1234.5, -2.25}));
  EXPECT_EQ(t.Field(2).I4, (std::vector<int32_t>{7, 8}));
}

// Files made by ogr2ogr from a typed CSV: N(9,0), N(10,0), N(8,2), N(12,3),
// C(20) and D(8) in dBASE, and OGR's own quoted CSV of the same records.
class OgrMadeFiles : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, in a folder of its own. The typed CSV becomes made.dbf,
  // and made.dbf becomes made.csv, so the two conversions cannot change places.
  void SetUp() override {
    WriteFile(dir_ / "in.csv",
              "A,B,C,D,E,F\n"
              "123456789,1234567890,123.45,12345.678,\"Smith, John\",2020/01/05\n"
              "-5,7,-0.5,0.001,plain,2021/12/31\n");
    WriteFile(dir_ / "in.csvt",
              "\"Integer(9)\",\"Integer64(10)\",\"Real(8.2)\",\"Real(12.3)\",\"String(20)\",\"Date\"\n");
    RunTool("ogr2ogr -f 'ESRI Shapefile' " + (dir_ / "made.dbf") + " " + (dir_ / "in.csv"));
    RunTool("ogr2ogr -f CSV " + (dir_ / "made.csv") + " " + (dir_ / "made.dbf"));
  }
  // A member, so that the folder lasts from SetUp to the end of the test body.
  TempFolder dir_;
};

TEST_F(OgrMadeFiles, DbfFieldsMapToTheirTypes) {
  DataTableType t;
  NewDataTable(t, {.fileName = dir_ / "made.dbf"});
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(t.NumFields(), 6);
  ASSERT_EQ(t.NumRecords(), 2);
  std::vector<std::string> types;
  for (int i = 1; i <= 6; ++i) types.push_back(t.Field(i).dataType);
  // The declared width and decimals decide, not the values: 1234567890 would fit in 4 bytes, but
  // N(10,0) is read as I8. In the same way N(8,2) gives R4 and N(12,3) gives R8. The date field
  // arrives as text.
  EXPECT_EQ(types, (std::vector<std::string>{"I4", "I8", "R4", "R8", "C ", "C "}));
  EXPECT_EQ(t.Field(1).I4, (std::vector<int32_t>{123456789, -5}));
  EXPECT_EQ(t.Field(2).I8, (std::vector<int64_t>{1234567890, 7}));
  EXPECT_EQ(t.Field(3).R4, (std::vector<float>{123.45f, -0.5f}));
  EXPECT_EQ(t.Field(3).decCnt, 2);
  EXPECT_EQ(t.Field(4).R8, (std::vector<double>{12345.678, 0.001}));
  EXPECT_EQ(t.Field(5).chars, (std::vector<std::string>{"Smith, John", "plain"}));
  // dBASE stores a date as eight digits, so the slashes of the input are gone.
  EXPECT_EQ(t.Field(6).chars, (std::vector<std::string>{"20200105", "20211231"}));
  EXPECT_EQ(t.Field(6).length, 8);
}

TEST_F(OgrMadeFiles, QuotedCsvReadsOneValuePerField) {
  DataTableType t;
  NewDataTable(t, {.fileName = dir_ / "made.csv"});
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(t.NumFields(), 6);
  ASSERT_EQ(t.NumRecords(), 2);
  std::vector<std::string> types;
  for (int i = 1; i <= 6; ++i) types.push_back(t.Field(i).dataType);
  // A CSV file carries no field widths. The second column is I4 here, where the dBASE file gave
  // I8, since 1234567890 is below 2147483647.
  EXPECT_EQ(types, (std::vector<std::string>{"I4", "I4", "R4", "R8", "C ", "C "}));
  EXPECT_EQ(t.Field(1).I4, (std::vector<int32_t>{123456789, -5}));
  EXPECT_EQ(t.Field(2).I4, (std::vector<int32_t>{1234567890, 7}));
  EXPECT_EQ(t.Field(3).R4, (std::vector<float>{123.45f, -0.5f}));
  EXPECT_EQ(t.Field(4).R8, (std::vector<double>{12345.678, 0.001}));
  EXPECT_EQ(t.Field(5).chars, (std::vector<std::string>{"Smith, John", "plain"}));
  // OGR writes dates to CSV with slashes, and they stay text as they stand.
  EXPECT_EQ(t.Field(6).chars, (std::vector<std::string>{"2020/01/05", "2021/12/31"}));
}

// A one-column file with an empty text in it reads as every record outside
// too, and so does a table whose logical field and whose field name beginning
// with a carriage return were written back by us.
TEST(OutsideReaders, OutsideReadersReadEveryRecordAndFieldWeWriteBack) {
  TempFolder dir;
  DataTableType column = MakeTable(3, {OutField("T", "C ", 4, 0)});
  // The empty text is in the middle, where a reader that skips blank lines would lose a record
  // without any other sign.
  column.WriteCharField(std::vector<std::string>{"a", "", "b"}, 1);
  column.SaveCSV(dir / "one.csv");
  ASSERT_EQ(column.status, 0);
  const std::string csv = RunTool("ogrinfo -al -q " + (dir / "one.csv"));
  // A feature numbered 3 exists only if the empty record was counted.
  EXPECT_NE(csv.find("OGRFeature(one):3"), std::string::npos) << csv;
  // Four rows are the header line and three records.
  EXPECT_EQ(RunTool("/usr/bin/python3 -c \"import csv,sys; print(len(list(csv.reader(open(sys.argv[1])))))\" " +
                    (dir / "one.csv")),
            "4\n");

  // N(3), L(1): 1 T, 2 F, -3 ?; read and written again with a field "\rA".
  std::string dbf(32, '\0');
  dbf[0] = 3;
  dbf[4] = 3;
  // Header length: 32 bytes, two descriptors of 32 and the closing carriage return make 97. The
  // record length below is 1 flag byte plus the widths 3 and 1.
  dbf[8] = 97;
  dbf[10] = 5;
  for (const auto& [name, letter, length] : {std::tuple{"N", 'N', 3}, std::tuple{"OK", 'L', 1}}) {
    // One 32-byte field descriptor: the name from byte 0, padded with zeros, the type letter at
    // byte 11 and the width at byte 16.
    std::string d(32, '\0');
    d.replace(0, std::string(name).size(), name);
    d[11] = letter;
    d[16] = static_cast<char>(length);
    dbf += d;
  }
  // The carriage return ends the descriptors. Each record is 5 characters and begins with a blank,
  // the mark of a record that is not deleted; "  -3?" is the blank, " -3" and "?".
  dbf += "\r   1T   2F  -3?\x1A";
  WriteFile(dir / "in.dbf", dbf);
  DataTableType t;
  test_support::Console([&] { NewDataTable(t, {.fileName = dir / "in.dbf"}); });
  ASSERT_EQ(t.status, 0);
  // A carriage return where a descriptor should begin means the end of the field list, so this
  // name written unchanged would hide the field from readers. It is expected in the file as _A.
  std::vector<AttributeType> extra{OutField("\rA", "I4", 4, 0)};
  t.AddField(extra);
  t.WriteI4Field(std::vector<int32_t>{7, 8, 9}, 3);
  t.writeDBFfile(dir / "out", {.allFields = true});
  ASSERT_EQ(t.status, 0);
  const std::string all = RunTool("ogrinfo -al -q " + (dir / "out.dbf"));
  for (const char* line : {"N (Integer) = -3", "OK (String) = T", "OK (String) = ?", "_A (Integer) = 9"}) {
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  }
  WriteFile(dir / "read.py", kDbfreadScript);
  const std::string out = RunTool("/usr/bin/python3 " + (dir / "read.py") + " " + (dir / "out.dbf"));
  // dbfread turns the logical letters into True, False and None, whereas ogrinfo above shows the
  // letters themselves. The question mark has to survive our reading and writing to give None.
  for (const char* line : {"F OK L 1 0\n", "F _A N 5 0\n", "R 1|True|7\n", "R 2|False|8\n", "R -3|None|9\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

}  // namespace
}  // namespace stormreach
