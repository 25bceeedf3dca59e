/*
 * Checks the dBASE writer and reader against each other and against raw bytes. Tables made in
 * memory go through writeDBFfile, and the file is examined at computed offsets before it is read
 * back, so an error shared by both sides still shows. For input the writer would not produce,
 * MakeDbf builds the image by hand and tests then alter single header bytes. Tests that need files
 * work in their own TempFolder, and status is checked before any values are compared, since a
 * refused file leaves no fields to index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "foundation/temp_folder.h"
#include "foundation/text.h"
#include "table/data_table.h"
#include "table/table_open.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::MakeTable;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

using test_support::OutField;

// One field as MakeDbf stores it. Length and decimals go into one byte each, so a character field
// wider than 255 needs the high part of its width passed as decimals.
struct Descriptor {
  std::string name;
  char letter;
  int length;
  int decimals;
};

// A dBASE image made by hand; `declared` is the header's record count.
std::string MakeDbf(const std::vector<Descriptor>& fields, const std::vector<std::string>& records,
                    int64_t declared) {
  // The header is a 32-byte block, 32 bytes per field and one terminator byte, so three fields
  // give 129. The record length starts at 1 for the deletion flag that precedes the fields.
  const int H = 33 + 32 * static_cast<int>(fields.size());
  int L = 1;
  for (const Descriptor& d : fields) L += d.length;
  std::string b(static_cast<size_t>(H), '\0');
  b[0] = 3;
  // The count is stored low byte first and comes from the argument, not from the records, so that
  // a test can declare a count the file does not hold.
  for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<char>((declared >> (8 * k)) & 0xFF);
  b[8] = static_cast<char>(H & 0xFF);
  b[9] = static_cast<char>(H >> 8);
  b[10] = static_cast<char>(L & 0xFF);
  b[11] = static_cast<char>(L >> 8);
  for (size_t k = 0; k < fields.size(); ++k) {
    // Descriptors follow the first 32 bytes. Names are limited to ten bytes, and the zero fill of
    // the buffer leaves at least one NUL after them.
    char* d = b.data() + 32 + 32 * k;
    std::memcpy(d, fields[k].name.data(), std::min<size_t>(10, fields[k].name.size()));
    d[11] = fields[k].letter;
    // The cast keeps the low byte only: a length of 300 is stored as 44, while the record length
    // above still counts all 300.
    d[16] = static_cast<char>(fields[k].length);
    d[17] = static_cast<char>(fields[k].decimals);
  }
  b[static_cast<size_t>(H - 1)] = 0x0D;
  // Nothing checks the length here, so each string must be exactly as long as the record unless
  // the test wants a mismatch.
  for (const std::string& r : records) b += r;  // each: flag byte + fields
  b += '\x1A';
  return b;
}

// Returns the table even if reading failed, so callers look at status before they use its fields.
DataTableType Open(const std::string& path) {
  DataTableType t;
  NewDataTable(t, {.fileName = path});
  return t;
}

TEST(DbfWrite, LayoutNamesAndValuesRoundTrip) {
  TempFolder dir;
  DataTableType t = MakeTable(3, {OutField("ID", "I4", 10, 0), OutField("MEAN FLOW", "R4", 12, 3),
                                  OutField("segment_length_m", "R8", 12, 5, " "),
                                  OutField("NAME", "C ", 20, 0), OutField("BIG", "I8", 14, 0),
                                  OutField("Z0", "R8", 10, 0)});
  // The values mix markers with near misses: -9 and -99 consist of nines and count as no data,
  // whereas -18 and -27 are ordinary negatives that must survive.
  t.WriteI4Field(std::vector<int32_t>{30, -18, -9999}, 1);
  t.WriteR4Field(std::vector<float>{3.14159f, -9.0f, 0.5f}, 2);
  t.WriteR8Field(std::vector<double>{1.5, -27.0, -99.0}, 3);
  t.WriteCharField(std::vector<std::string>{"alpha", "", "  lead"}, 4);
  t.WriteI8Field(std::vector<int64_t>{4294967297LL, 0, -1}, 5);
  t.WriteR8Field(std::vector<double>{12.0, -3.0, 7.4}, 6);
  t.writeDBFfile(dir / "out", {.nodataValue = -9999});
  ASSERT_EQ(t.status, 0);

  const std::string b = ReadFile(dir / "out.dbf");
  // With six fields the header is 225 bytes and a record 79. The offsets below rest on these two
  // sums, so a changed field width has to be changed here too.
  const int H = 33 + 32 * 6;
  const int L = 1 + 10 + 12 + 12 + 20 + 14 + 10;
  EXPECT_EQ(static_cast<uint8_t>(b[8]) | static_cast<uint8_t>(b[9]) << 8, H);
  EXPECT_EQ(static_cast<uint8_t>(b[10]) | static_cast<uint8_t>(b[11]) << 8, L);
  EXPECT_EQ(b[H - 1], '\x0D');
  // The second descriptor starts at byte 64. The blank in the name becomes an underscore, and NULs
  // fill the name to 11 bytes.
  EXPECT_EQ(b.substr(32 + 32, 11), std::string("MEAN_FLOW\0\0", 11));
  EXPECT_EQ(b.substr(32 + 64, 10), "segment_le");
  EXPECT_EQ(b[32 + 64 + 11], 'N');
  EXPECT_EQ(b[32 + 96 + 11], 'C');
  const std::string record1 = b.substr(H, L);
  // Values are left-aligned and padded with blanks, and the leading blank is the deletion flag of
  // a live record. The real without decimals keeps its point.
  EXPECT_EQ(record1, " 30        3.142       1.50000     alpha               4294967297    12.       ");
  const std::string record2 = b.substr(H + L, L);
  // Only the no-data marker (-9, -99, ...) becomes the no-data value.
  EXPECT_EQ(record2.substr(1, 10), "-18       ");
  EXPECT_EQ(record2.substr(11, 12), "-9999       ");
  EXPECT_EQ(record2.substr(23, 12), "-27.00000   ");
  EXPECT_EQ(b[H + 3 * L], '\x1A');

  DataTableType back = Open(dir / "out.dbf");
  ASSERT_EQ(back.status, 0);
  ASSERT_EQ(back.NumFields(), 6);
  EXPECT_EQ(back.NumRecords(), 3);
  std::vector<std::string> names, types;
  for (int i = 1; i <= 6; ++i) {
    names.push_back(back.Field(i).name);
    types.push_back(back.Field(i).dataType);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "MEAN_FLOW", "segment_le", "NAME", "BIG", "Z0"}));
  // Types on reading follow from the letter, the width and the decimals, not from the table that
  // was written: ID went out as I4 and Z0 as R8, yet both return as I8.
  EXPECT_EQ(types, (std::vector<std::string>{"I8", "R8", "R8", "C ", "I8", "I8"}));
  EXPECT_EQ(back.Field(1).I8, (std::vector<int64_t>{30, -18, -9999}));  // width 10: 8 bytes
  EXPECT_EQ(back.Field(2).R8, (std::vector<double>{3.142, -9999.0, 0.5}));
  EXPECT_EQ(back.Field(4).chars, (std::vector<std::string>{"alpha", "", "  lead"}));
  EXPECT_EQ(back.Field(5).I8, (std::vector<int64_t>{4294967297LL, 0, -1}));
  // A real without decimals is written "12." and still reads as a number.
  EXPECT_EQ(back.Field(6).I8, (std::vector<int64_t>{12, -3, 7}));
  // Fields read from disk are not marked for output, so writing such a table again needs its flags
  // set or the allFields option.
  EXPECT_FALSE(back.Field(1).outFlag);
  EXPECT_EQ(back.Field(1).alias, "ID");
}

TEST(DbfWrite, TooWideValuesAndFieldsAreMarkedOrRefused) {
  TempFolder dir;
  DataTableType t = MakeTable(2, {OutField("N", "I4", 4, 0), OutField("LONG", "C ", 300, 0),
                                  OutField("AFTER", "I4", 6, 0)});
  // 123456 needs six places in a field of four, so the value is replaced by marks and counted,
  // while 12 in the next record is written normally. Neither this nor the cut text changes status.
  t.WriteI4Field(std::vector<int32_t>{123456, 12}, 1);
  t.WriteCharField(std::vector<std::string>{std::string(300, 'x'), "short"}, 2);
  t.WriteI4Field(std::vector<int32_t>{7, 8}, 3);
  const std::string out = Console([&] { t.writeDBFfile(dir / "w"); });
  ASSERT_EQ(t.status, 0);
  EXPECT_NE(out.find("Values wider than field N written as *: 1"), std::string::npos);
  EXPECT_NE(out.find("Texts cut to 254 characters in field LONG: 1"), std::string::npos);
  const std::string b = ReadFile(dir / "w.dbf");
  // The descriptor must give the cut width of 254, not 300. With 1 flag byte and 4 for N, the last
  // field then starts at byte 259 of the record, where the reader looks for it.
  EXPECT_EQ(static_cast<uint8_t>(b[32 + 32 + 16]), 254);
  EXPECT_EQ(b[32 + 32 + 17], 0);
  const int H = 33 + 96;
  EXPECT_EQ(b.substr(H + 1, 4), "****");
  DataTableType back = Open(dir / "w.dbf");
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.Field(2).length, 254);
  EXPECT_EQ(back.Field(2).chars[0], std::string(254, 'x'));
  EXPECT_EQ(back.Field(3).I4, (std::vector<int32_t>{7, 8}));  // later fields in place

  // A numeric width has a single byte in the descriptor, so 300 cannot be stored. The refusal
  // comes without leaving a file behind.
  DataTableType wide = MakeTable(1, {OutField("W", "R8", 300, 2)});
  EXPECT_NE(Console([&] { wide.writeDBFfile(dir / "x"); }).find("wider than 255"), std::string::npos);
  EXPECT_EQ(wide.status, -1);
  EXPECT_FALSE(test_support::FileExists(dir / "x.dbf"));
  DataTableType longRecord = MakeTable(1, {});
  // 300 fields of 250 bytes and the flag make 75001 bytes, more than the two-byte record length
  // can hold. The numbered names keep the duplicate check from renaming anything.
  for (int k = 0; k < 300; ++k) longRecord.AddField(std::vector{OutField("F" + std::to_string(k), "C ", 250, 0)});
  EXPECT_NE(Console([&] { longRecord.writeDBFfile(dir / "y"); }).find("Record longer than 65535 bytes"),
            std::string::npos);
}

// A real loses decimals before its whole part: only a whole part wider than
// the field (or a value that is no number) is written as '*' marks.
TEST(DbfWrite, RealsDropDecimalsBeforeTheirWholePart) {
  // Each case becomes a field of its own in a table with one record. For 1234567.5 in width 12,
  // seven digits and the point leave room for four of the five decimals.
  struct Case {
    double value;
    int32_t width, decimals;
    const char* text;
  };
  const std::vector<Case> cases = {
      {1234567.5, 12, 5, "1234567.5000"},
      {2.5e7, 12, 5, "25000000.000"},
      {-250000, 12, 5, "-250000.0000"},
      {9999999.99999, 12, 5, "10000000.000"},  // rounding carries into the whole part
      {1234567.25, 7, 2, "1234567"},           // no room for the point
      {2.5e9, 40, 15, "2500000000.000000000000000"},
      {0.5, 7, 2, "0.50"},
      {12345678, 7, 2, "*******"},
      {std::numeric_limits<double>::quiet_NaN(), 7, 2, "*******"},
  };
  TempFolder dir;
  DataTableType t = MakeTable(1, {});
  for (size_t k = 0; k < cases.size(); ++k) {
    t.AddField(std::vector{OutField("F" + std::to_string(k), "R8", cases[k].width, cases[k].decimals)});
    t.Field(static_cast<int32_t>(k + 1)).R8[0] = cases[k].value;
  }
  const std::string out = Console([&] { t.writeDBFfile(dir / "r"); });
  ASSERT_EQ(t.status, 0);
  // Names count from zero, so F7 and F8 are the last two cases: eight digits in a width of seven,
  // and a value that is not a number. F0 only lost a decimal, which is not reported.
  EXPECT_NE(out.find("Values wider than field F7 written as *: 1"), std::string::npos) << out;
  EXPECT_NE(out.find("Values wider than field F8 written as *: 1"), std::string::npos) << out;
  EXPECT_EQ(out.find("field F0"), std::string::npos) << out;

  const std::string b = ReadFile(dir / "r.dbf");
  const size_t H = 33 + 32 * cases.size();
  DataTableType back = Open(dir / "r.dbf");
  ASSERT_EQ(back.status, 0);
  // Starts one byte past the header to skip the deletion flag, then advances by each declared
  // width, so one wrongly sized field would shift all the checks after it.
  size_t at = H + 1;
  for (size_t k = 0; k < cases.size(); ++k) {
    std::string field = b.substr(at, static_cast<size_t>(cases[k].width));
    field.erase(field.find_last_not_of(' ') + 1);  // left-aligned, blank after
    EXPECT_EQ(field, cases[k].text) << k;
    at += static_cast<size_t>(cases[k].width);
    // Fields filled with marks hold no number to read back. For the rest the tolerance of 1 allows
    // for lost decimals, such as 1234567.25 returning as 1234567, yet is far too small to accept
    // -9999.
    if (cases[k].text[0] != '*') {
      double v = 0;
      back.ReadR8Value(static_cast<int32_t>(k + 1), 1, v);
      EXPECT_NEAR(v, cases[k].value, 1.0) << k;  // never the no-data marker
    }
  }
}

// Bytes 16-17 of a numeric field are its width and decimals at any width;
// a character field's width may use both.
TEST(DbfWrite, WideNumericFieldsKeepTheirDecimals) {
  TempFolder dir;
  DataTableType t = MakeTable(1, {OutField("WIDE", "R8", 130, 2), OutField("COUNT", "I8", 200, 0),
                                  OutField("TEXT", "C ", 200, 0), OutField("AFTER", "I4", 5, 0)});
  t.Field(1).R8[0] = -1234.5;
  t.Field(2).I8[0] = 42;
  t.Field(3).chars[0] = "abc";
  t.Field(4).I4[0] = 7;
  t.writeDBFfile(dir / "w");
  ASSERT_EQ(t.status, 0);
  const std::string b = ReadFile(dir / "w.dbf");
  // Widths of 130 and 200 are above 127 and would turn negative where char is signed, hence the
  // conversion to uint8_t before the comparison.
  auto bytes = [&](int k) {
    return std::pair<int, int>{static_cast<uint8_t>(b[32 + 32 * k + 16]), static_cast<uint8_t>(b[32 + 32 * k + 17])};
  };
  // Were the width spread over both bytes as for text, the second would be 0 here and the two
  // decimals would be lost.
  EXPECT_EQ(bytes(0), (std::pair<int, int>{130, 2}));
  EXPECT_EQ(bytes(1), (std::pair<int, int>{200, 0}));
  EXPECT_EQ(bytes(2), (std::pair<int, int>{200, 0}));
  DataTableType back = Open(dir / "w.dbf");
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.Field(1).dataType, "R8");
  EXPECT_EQ(back.Field(1).length, 130);
  EXPECT_EQ(back.Field(1).decCnt, 2);
  EXPECT_EQ(back.Field(1).R8, (std::vector<double>{-1234.5}));
  EXPECT_EQ(back.Field(2).I8, (std::vector<int64_t>{42}));
  EXPECT_EQ(back.Field(3).chars, (std::vector<std::string>{"abc"}));
  // This value is found only if the three wide fields before it, 530 bytes together, were all
  // measured correctly.
  EXPECT_EQ(back.Field(4).I4, (std::vector<int32_t>{7}));
}

TEST(DbfWrite, RecordSelectionAndFlags) {
  TempFolder dir;
  DataTableType t = MakeTable(3, {OutField("ID", "I4", 5, 0), Attr("HIDDEN", "I4", 5, 0)});
  t.WriteI4Field(std::vector<int32_t>{1, 2, 3}, 1);
  // Switched off on purpose: choosing the field as the ID field must bring it back into the
  // output, while HIDDEN stays out.
  t.Field(1).outFlag = false;
  t.SetIDfield({.number = 1});
  // Record numbers start at 1 and their order is kept, so the file holds record 3 first and then
  // record 1.
  t.writeDBFfile(dir / "sel", {.recIndex = std::vector<int64_t>{3, 1}});
  ASSERT_EQ(t.status, 0);
  EXPECT_TRUE(t.Field(1).outFlag);  // the ID field is always written, and the mark stays
  DataTableType back = Open(dir / "sel.dbf");
  EXPECT_EQ(back.NumFields(), 1);
  EXPECT_EQ(back.Field(1).I4, (std::vector<int32_t>{3, 1}));

  // Flagged output cannot be combined with a record list. Without the list it still needs a
  // shapefile type, which this table does not have, so both calls end without a file.
  std::string out = Console([&] {
    t.writeDBFfile(dir / "f", {.isFlag = true, .recIndex = std::vector<int64_t>{1}});
  });
  EXPECT_NE(out.find("Incompatible arguments: isFlag = TRUE and recIndex"), std::string::npos);
  out = Console([&] { t.writeDBFfile(dir / "f", {.isFlag = true}); });
  EXPECT_NE(out.find("Unknown shapefile type"), std::string::npos);
  EXPECT_EQ(t.status, -1);
  EXPECT_FALSE(test_support::FileExists(dir / "f.dbf"));

  DataTableType none = MakeTable(0, {OutField("A", "I4", 10, 0), OutField("B", "I4", 12, 0), OutField("C", "C ", 1, 0)});
  none.writeDBFfile(dir / "empty");
  const std::string e = ReadFile(dir / "empty.dbf");
  // Three fields make a header of 129 bytes, so with no records the end marker sits at offset 129.
  // Up to three further bytes after it are accepted.
  EXPECT_EQ(e[129], '\x1A');
  EXPECT_GE(e.size(), 130u);
  EXPECT_LE(e.size(), 133u);
}

TEST(DbfRead, HeaderCountsAreNotTrusted) {
  TempFolder dir;
  const std::vector<Descriptor> fields = {{"N", 'N', 4, 0}, {"T", 'C', 3, 0}, {"D", 'D', 8, 0}};
  // Each record has 1 + 4 + 3 + 8 = 16 bytes. The star in the second is the deletion flag.
  const std::vector<std::string> records = {" 12  ab 20200105", "*-3  cd 20211231"};
  struct Case {
    const char* what;
    int64_t declared;
    int64_t expected;
  };
  // The size sets the upper limit: 33 bytes follow the header of 129, which makes two whole
  // records of 16 and leaves the end marker over. A smaller declared count is respected, but zero
  // is treated as unknown.
  for (const Case& c : {Case{"zero: from the size", 0, 2}, Case{"too many: clamped", 1000000, 2},
                        Case{"fewer: as declared", 1, 1}}) {
    WriteFile(dir / "h.dbf", MakeDbf(fields, records, c.declared));
    DataTableType t = Open(dir / "h.dbf");
    ASSERT_EQ(t.status, 0) << c.what;
    EXPECT_EQ(t.NumRecords(), c.expected) << c.what;
    EXPECT_EQ(t.Field(1).I4[0], 12) << c.what;
    EXPECT_EQ(t.Field(3).dataType, "C ");
    if (c.expected == 2) {
      EXPECT_EQ(t.Field(1).I4[1], -3);  // a deleted record reads in place
      EXPECT_EQ(t.Field(3).chars[1], "20211231");
    }
  }
}

TEST(DbfRead, TheEndMarkerOfATableWithoutFieldsIsNoRecord) {
  TempFolder dir;
  // Without fields a record is just its flag byte, exactly as long as the end marker. Dividing the
  // one remaining byte by the record length would therefore count a record that is not there,
  // whatever the header declares.
  for (const int64_t declared : {0, 5}) {
    WriteFile(dir / "e.dbf", MakeDbf({}, {}, declared));
    DataTableType t = Open(dir / "e.dbf");
    EXPECT_EQ(t.NumRecords(), 0) << declared;
  }
  WriteFile(dir / "f.dbf", MakeDbf({}, {" ", "*"}, 0));
  EXPECT_EQ(Open(dir / "f.dbf").NumRecords(), 2);
}

// A character field of 300 (bytes 16-17: 0x2C, 0x01) is 300 wide, while a
// numeric field's byte 17 is its decimal count whatever its width.
TEST(DbfRead, CharacterWidthsRunIntoByteSeventeen) {
  TempFolder dir;
  const std::string wide = "1.25" + std::string(126, ' ');
  // The descriptor of NOTE holds 44 and 1, which is 44 + 256 = 300. Read the same way, WIDE would
  // be 130 + 512 = 642 wide, and K would not be found.
  WriteFile(dir / "c.dbf", MakeDbf({{"NOTE", 'C', 300, 1}, {"WIDE", 'N', 130, 2}, {"K", 'N', 4, 0}},
                                   {" " + std::string(300, 'x') + wide + "   7"}, 1));
  DataTableType t = Open(dir / "c.dbf");
  ASSERT_EQ(t.status, 0);
  // The width stays 300 although the text is cut to 256, because the reader must still step over
  // all 300 bytes to reach the next field.
  EXPECT_EQ(t.Field(1).length, 300);
  EXPECT_EQ(t.Field(1).chars[0], std::string(256, 'x'));  // texts hold 256 characters
  EXPECT_EQ(t.Field(2).dataType, "R8");
  EXPECT_EQ(t.Field(2).decCnt, 2);
  EXPECT_EQ(t.Field(2).R8, (std::vector<double>{1.25}));
  EXPECT_EQ(t.Field(3).I4, (std::vector<int32_t>{7}));
}

TEST(DbfRead, NumericTextsBlanksNulsAndBadValues) {
  TempFolder dir;
  // The first column holds blanks, NULs and letters in turn, and they are told apart: blanks give
  // -9999, NULs give 0, and letters give -9999 with a report. The second shows that exponents and
  // blanks around a number are accepted.
  WriteFile(dir / "v.dbf", MakeDbf({{"AREA", 'N', 4, 0}, {"R", 'N', 6, 2}},
                                   {std::string(" ") + "    " + "1.2E1 ",
                                    std::string(" ") + std::string(4, '\0') + "12.50 ",
                                    std::string(" ") + "abc " + "  -1  "},
                                   3));
  DataTableType t;
  const std::string out = Console([&] { NewDataTable(t, {.fileName = dir / "v.dbf"}); });
  // An unreadable value costs only itself: the table still opens, and the message names the
  // record, counted from 1, and the field.
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.Field(1).I4, (std::vector<int32_t>{-9999, 0, -9999}));
  EXPECT_EQ(t.Field(2).R4, (std::vector<float>{12.0f, 12.5f, -1.0f}));
  EXPECT_NE(out.find("NonFatal ERROR dbf record       3, AREA: abc"), std::string::npos);
}

TEST(DbfRead, BrokenFilesAreRefusedWithAReport) {
  TempFolder dir;
  struct Case {
    const char* what;
    std::string bytes;
    const char* text;
  };
  std::string zeroLength = MakeDbf({{"A", 'N', 4, 0}}, {}, 0);
  zeroLength[10] = zeroLength[11] = 0;
  std::string fieldsTooLong = MakeDbf({{"A", 'N', 40, 0}}, {}, 0);
  // The flag byte and the field make 41, against a stated record length of 5. The next image errs
  // the other way, with 5 bytes of fields in a record of 6, since the two must be equal.
  fieldsTooLong[10] = 5;
  std::string fieldsTooShort = MakeDbf({{"A", 'N', 4, 0}}, {" 1234 "}, 1);
  fieldsTooShort[10] = 6;
  std::string headerTooShort = MakeDbf({}, {" "}, 1);
  // 32 is one less than the smallest header, which has the fixed block and the terminator but no
  // fields.
  headerTooShort[8] = 32;
  // The lengths still add up to 5 here, so the sum check passes and the width itself has to be
  // tested.
  const std::string zeroWidth = MakeDbf({{"A", 'N', 4, 0}, {"NONE", 'C', 0, 0}}, {" 1234"}, 1);
  std::string headerPastEnd = MakeDbf({{"A", 'N', 4, 0}}, {}, 0);
  // Raises the high byte of the header length, so that the header would end at byte 32577 of a
  // 66-byte file.
  headerPastEnd[9] = 0x7F;
  std::string noTerminator = MakeDbf({{"A", 'N', 4, 0}}, {" 1234"}, 1);
  const std::vector<Case> cases = {
      {"record length 0", zeroLength, "WARNING InitDBFfileFromDisk: input file has zero record length"},
      {"field lengths", fieldsTooLong, "Field lengths do not add up to the record length"},
      {"record length", fieldsTooShort, "Field lengths do not add up to the record length"},
      {"header length", headerTooShort, "Header length below 33 bytes"},
      {"zero width", zeroWidth, "Field of zero width: NONE"},
      {"header past end", headerPastEnd, "Header length beyond the end of the file"},
      {"short", std::string(10, '\x03'), "File too short for a dBASE header"},
      {"empty", "", "fsize"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "b.dbf", c.bytes);
    DataTableType t;
    const std::string out = Console([&] { NewDataTable(t, {.fileName = dir / "b.dbf"}); });
    EXPECT_EQ(t.status, -1) << c.what;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.what << ": " << out;
  }
  // A sound header without records is not an error: the field is kept and status stays 0, with
  // only a message about it.
  WriteFile(dir / "e.dbf", MakeDbf({{"A", 'N', 4, 0}}, {}, 0));
  DataTableType t;
  const std::string out = Console([&] { NewDataTable(t, {.fileName = dir / "e.dbf"}); });
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.NumFields(), 1);
  EXPECT_NE(out.find("input file has no records"), std::string::npos);
}

TEST(NewDataTable, BranchesAndFileTypes) {
  const std::vector<AttributeType> list{Attr("A", "R4"), Attr("B", "I4")};
  DataTableType t;
  // The options given decide the branch: a list with a count makes filled fields, a count alone
  // makes records without fields, and a file name makes it read from disk.
  NewDataTable(t, {.attributeList = list, .numRecords = 5});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.Field(2).I4, std::vector<int32_t>(5, -9999));
  DataTableType u;
  EXPECT_NE(Console([&] { NewDataTable(u, {.attributeList = std::span<const AttributeType>{}}); })
                .find("Attribute list has zero entries"),
            std::string::npos);
  DataTableType v;
  NewDataTable(v, {.numRecords = 7});
  EXPECT_EQ(v.NumRecords(), 7);
  EXPECT_EQ(v.NumFields(), 0);
  // The ending is compared with case, so .DBF is refused, and a name shorter than an ending must
  // be handled too.
  for (const char* name : {"roads.DBF", "roads.txt", "db"}) {
    DataTableType w;
    EXPECT_NE(Console([&] { NewDataTable(w, {.fileName = name}); }).find("Unknown file type: "),
              std::string::npos);
    EXPECT_EQ(w.status, -1);
  }
}

// Fields of a type no value list reads keep the file's bytes and are written
// back under their own letter and width: a logical field read with T, F and ?
// comes back whole, however often the table is rewritten.
TEST(DbfRoundTrip, FieldsOfOtherTypesKeepTheirValues) {
  TempFolder dir;
  WriteFile(dir / "l.dbf", MakeDbf({{"N", 'N', 3, 0}, {"OK", 'L', 1, 0}, {"T", 'C', 2, 0}},
                                   {"   1Tab", "   2F  ", "  -3?cd"}, 3));
  DataTableType first;
  Console([&] { NewDataTable(first, {.fileName = dir / "l.dbf"}); });
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.Field(2).chars, (std::vector<std::string>{"T", "F", "?"}));
  // The table is replaced by what was just written, so the second pass rewrites the result of the
  // first and would reveal a loss that builds up.
  for (const char* name : {"once", "twice"}) {
    // Fields that came from a file are not marked for output, so allFields is needed to write
    // them.
    first.writeDBFfile(dir / name, {.allFields = true});
    ASSERT_EQ(first.status, 0) << name;
    const std::string bytes = ReadFile(dir / (std::string(name) + ".dbf"));
    EXPECT_EQ(bytes[64 + 11], 'L') << name;
    EXPECT_EQ(bytes[64 + 16], 1) << name;
    Console([&] { NewDataTable(first, {.fileName = dir / (std::string(name) + ".dbf")}); });
    ASSERT_EQ(first.status, 0) << name;
    EXPECT_EQ(first.Field(2).chars, (std::vector<std::string>{"T", "F", "?"})) << name;
    EXPECT_EQ(first.Field(1).I4, (std::vector<int32_t>{1, 2, -3})) << name;
  }
}

// A real field whose decimal count cannot be written (a descriptor byte of
// 0xFF reads as -1; more than 20 decimals) is refused with a report by the
// dBASE and CSV writers, never written with every value blank.
TEST(DbfWrite, DecimalCountsThatCannotBeWrittenAreRefused) {
  TempFolder dir;
  // The value is readable because the text carries its own point, so the bad decimal count does no
  // harm until the table is written.
  WriteFile(dir / "d.dbf", MakeDbf({{"R", 'N', 6, 0xFF}}, {"    1.5", "   -2.5"}, 2));
  DataTableType t = Open(dir / "d.dbf");
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(t.Field(1).R4, (std::vector<float>{1.5f, -2.5f}));
  DataTableType wide = MakeTable(1, {OutField("W", "R8", 30, 21)});
  // One table has a negative count and the other 21, just past the limit. Both writers must refuse
  // before they create their file, which the two existence checks confirm.
  for (DataTableType* table : {&t, &wide}) {
    const std::string out = Console([&] { table->writeDBFfile(dir / "out", {.allFields = true}); });
    EXPECT_EQ(table->status, -1);
    EXPECT_NE(out.find("Decimal count of field"), std::string::npos) << out;
    EXPECT_FALSE(test_support::FileExists(dir / "out.dbf"));
    const std::string csv = Console([&] { table->SaveCSV(dir / "out"); });
    EXPECT_EQ(table->status, -1);
    EXPECT_NE(csv.find("Decimal count of field"), std::string::npos) << csv;
    EXPECT_FALSE(test_support::FileExists(dir / "out.csv"));
  }
}

// A field name whose first byte is a carriage return would end the header
// where its descriptor starts: it is written as "_", and every field reads back.
TEST(DbfWrite, NameBytesThatWouldEndTheHeaderAreReplaced) {
  TempFolder dir;
  // The carriage return is tried first and last, and both are replaced, although only a leading
  // one falls where a reader looks for the end of the header.
  DataTableType t = MakeTable(1, {OutField("\rA", "I4", 4, 0), OutField("B\r", "I4", 4, 0)});
  t.WriteI4Value(1, 1, 5);
  t.WriteI4Value(2, 1, 6);
  t.writeDBFfile(dir / "cr");
  ASSERT_EQ(t.status, 0);
  DataTableType back = Open(dir / "cr.dbf");
  ASSERT_EQ(back.status, 0);
  ASSERT_EQ(back.NumFields(), 2);
  EXPECT_EQ(TrimRight(back.Field(1).name), "_A");
  EXPECT_EQ(TrimRight(back.Field(2).name), "B_");
  // The second field is found only if the first descriptor was not taken for the end of the
  // header.
  EXPECT_EQ(back.Field(2).I4, (std::vector<int32_t>{6}));
}

}  // namespace
}  // namespace stormreach
