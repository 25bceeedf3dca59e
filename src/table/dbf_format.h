// The dBASE III layout as this system reads and writes it. All multi-byte
// integers are little-endian.
//   header (32 bytes): 0 version (3), 1-3 date (year - 1900, month, day),
//     4-7 record count, 8-9 header length H = 33 + 32 n, 10-11 record length
//     L = 1 + the sum of the field lengths, 12-31 zero;
//   n field descriptors of 32 bytes from offset 32: 0-9 name (NUL-padded),
//     11 type letter, 16 length, 17 decimals; a numeric field ("N", "F")
//     is at most 255 wide, while a character field's length may run on into
//     byte 17 (bytes 16-17 as one 16-bit length, no decimals);
//   the terminator 0x0D at H - 1; records of L bytes from H, each a flag byte
//   (blank; "*" marks a deleted record, read in place all the same) and the
//   fields without separators; 0x1A after the last record.
#pragma once

#include <cstdint>
#include <string>

#include "table/data_table.h"

namespace stormreach {

inline constexpr int32_t kDbfHeaderBytes = 32;
inline constexpr int32_t kDbfDescriptorBytes = 32;
inline constexpr uint8_t kDbfTerminator = 0x0D;
inline constexpr uint8_t kDbfEndOfFile = 0x1A;
// Some readers take a character field's width from byte 16 alone, so none
// is written wider than one byte can say.
inline constexpr int32_t kDbfMaxTextWidth = 254;
inline constexpr int32_t kDbfMaxNumericWidth = 255;
// Header and record lengths are 16-bit.
inline constexpr int64_t kDbfMaxLength = 65535;

// A field of a type that no value list reads (a logical "L" field, say: the
// type code is its letter and a NUL) keeps its values as the bytes of the
// file, in `chars`, and is written back under its own letter and length as
// it was read, so that a table read and written again loses none of it.
inline bool KeepsFileBytes(const FieldContent& f) {
  return f.dataType.size() == 2 && f.dataType[1] == '\0' && !IsCharacterType(f.dataType);
}

// Parses the records of the file image held in table.dbfBytes into the value
// arrays of the table's fields (made from the file's descriptors, in their
// order, with numRecords values each), from table.dataStart on.
// May stop the process (exit status 1): when its column lists cannot be allocated.
void ReadDBFrecords(DataTableType& table);

}  // namespace stormreach
