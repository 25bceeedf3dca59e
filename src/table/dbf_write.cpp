// Writing a table's output fields as a dBASE III file, assembled in memory
// and written at once.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/number_text.h"
#include "foundation/text.h"
#include "table/dbf_format.h"
#include "table/file_image.h"
#include "table/value_text.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "writeDBFfile in DataTableModule";
constexpr int64_t kBlockLimit = 200000000;

struct OutputField {
  int32_t field;
  int32_t width;
  int64_t offset;  // from the record's flag byte
  int64_t overflows = 0;  // values wider than the field, written as '*'
  int64_t cutTexts = 0;   // texts longer than a capped character field
  size_t values = 0;      // records the field holds values for
};

size_t ValuesHeld(const FieldContent& f) {
  return std::max({f.I4.size(), f.I8.size(), f.R4.size(), f.R8.size(), f.chars.size()});
}

void PutU16(uint8_t* p, int64_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void PutU32(uint8_t* p, int64_t v) {
  PutU16(p, v & 0xFFFF);
  PutU16(p + 2, (v >> 16) & 0xFFFF);
}

// The ten name bytes: the alias (or the name), blanks as NULs, and NULs
// standing before a later visible byte as "_" (MEAN FLOW gives MEAN_FLOW).
void PutName(uint8_t* d, const FieldContent& f) {
  const std::string& source = f.alias.find_first_not_of(' ') != std::string::npos ? f.alias : f.name;
  for (size_t k = 0; k < 10 && k < source.size(); ++k) {
    d[k] = source[k] == ' ' ? 0 : static_cast<uint8_t>(source[k]);
    // The header's terminator byte at the start of a descriptor ends the
    // header for every reader: a name never holds it.
    if (d[k] == kDbfTerminator) d[k] = '_';
  }
  int last = -1;
  for (int k = 0; k < 10; ++k) {
    if (d[k] >= 1 && d[k] <= 127) last = k;
  }
  for (int k = 0; k < last; ++k) {
    if (d[k] == 0) d[k] = '_';
  }
}

// Places a number's text left-aligned in its field; one too wide for the
// field is written as '*' marks of the field's width, never cut.
void PlaceNumber(const char* text, size_t n, uint8_t* at, OutputField& out) {
  if (n > static_cast<size_t>(out.width)) {
    std::memset(at, '*', static_cast<size_t>(out.width));
    ++out.overflows;
    return;
  }
  std::memcpy(at, text, n);
}

void ReportWriteFailure(const std::string& path) {
  Report({.calledFrom = kSource, .fileName = path, .custom1 = "Error writing to dbf file"});
}

}  // namespace

void DataTableType::writeDBFfile(const std::string& fileName, const WriteDBFOptions& o) {
  StagedFiles staged;
  writeDBFfile(fileName, o, staged);
  if (status == 0 && staged.Commit() != 0) {
    status = -1;
    ReportWriteFailure(TrimRight(fileName) + ".dbf");
  }
}

void DataTableType::writeDBFfile(const std::string& fileName, const WriteDBFOptions& o, StagedFiles& staged) {
  status = -1;
  const bool isFlag = o.isFlag.value_or(false);
  const bool nodeOnly = o.nodeOnly.value_or(false);
  const bool reachOnly = o.reachOnly.value_or(false);
  if (isFlag && o.recIndex) {
    Report(kSource, "Incompatible arguments: isFlag = TRUE and recIndex");
    return;
  }
  if (isFlag && !HasFeatureFlags()) {
    Report(kSource, "Unknown shapefile type");
    return;
  }

  std::vector<int64_t> order;
  if (o.recIndex) {
    for (int64_t r : *o.recIndex) {
      if (!ValidRecord(r)) {
        Report(kSource, "Record number out of range");
        return;
      }
    }
    order = *o.recIndex;
  } else {
    for (int64_t r = 1; r <= numRecords; ++r) {
      if (!isFlag || FeatureFlagged(r)) order.push_back(r);
    }
  }
  const auto N = static_cast<int64_t>(order.size());

  if (ValidField(IDfield)) {
    FieldContent& id = Field(IDfield);
    id.outFlag = true;
    if (nodeOnly) id.outNode = true;
    else if (reachOnly) id.outReach = true;
  }
  if (o.allFields.value_or(false)) {
    for (FieldContent& f : fields) f.outFlag = f.outNode = true;
  }

  // With both options the node fields are written: header, descriptors and
  // records take the same fields.
  std::vector<OutputField> out;
  int64_t L = 1;
  for (int32_t i = 1; i <= nfields; ++i) {
    const FieldContent& f = Field(i);
    if (!f.outFlag || (nodeOnly && !f.outNode) || (!nodeOnly && reachOnly && !f.outReach)) continue;
    int32_t width = f.dbfLength > 0 ? f.dbfLength : f.width;
    if (KeepsFileBytes(f) && f.length > 0) {
      width = f.length;  // the file's bytes, at the width they were read
    } else if (IsCharacterType(f.dataType)) {
      width = std::min(width, kDbfMaxTextWidth);
    } else if (width > kDbfMaxNumericWidth) {
      Report(kSource, "Numeric field " + TrimRight(f.name) + " is wider than 255 characters");
      return;
    }
    if ((f.dataType == "R4" || f.dataType == "R8") && !WritableDecimals(f.decCnt)) {
      Report(kSource, DecimalCountRefusal(TrimRight(f.name), f.decCnt));
      return;
    }
    width = std::max(width, 1);
    out.push_back({.field = i, .width = width, .offset = L, .values = ValuesHeld(f)});
    L += width;
  }
  const auto n = static_cast<int64_t>(out.size());
  const int64_t H = 33 + 32 * n;
  if (H > kDbfMaxLength) {
    Report(kSource, "Too many fields for a dBASE header");
    return;
  }
  if (L > kDbfMaxLength) {
    Report(kSource, "Record longer than 65535 bytes");
    return;
  }

  // Blocks: as few as the block limit allows, each a whole number of 4-byte steps past F.
  const int64_t F = N * L + H + 1;
  int64_t p = 1;
  int64_t q = F;
  int64_t block = q + q % 4;
  while (block >= kBlockLimit) {
    ++p;
    q = F / p;
    block = q + q % 4;
  }
  const int64_t blocks = p * block < F ? p + 1 : p;
  std::vector<uint8_t> image;
  try {
    image.assign(static_cast<size_t>(blocks * block), 0);
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = kSource, .objectName = "dbf"});
    WriteMessage("dbfFileSize: ", {.i8Value = blocks * block});
    return;
  }

  uint8_t* b = image.data();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  b[0] = 3;
  b[1] = static_cast<uint8_t>(local.tm_year % 256);
  b[2] = static_cast<uint8_t>(local.tm_mon + 1);
  b[3] = static_cast<uint8_t>(local.tm_mday);
  PutU32(b + 4, N);
  PutU16(b + 8, H);
  PutU16(b + 10, L);
  for (int64_t k = 0; k < n; ++k) {
    uint8_t* d = b + 32 + 32 * k;
    const FieldContent& f = Field(out[static_cast<size_t>(k)].field);
    const int32_t width = out[static_cast<size_t>(k)].width;
    PutName(d, f);
    d[11] = KeepsFileBytes(f) ? static_cast<uint8_t>(f.dataType[0]) : f.dataType[0] == 'C' ? 'C' : 'N';
    // Numeric fields keep their decimals in byte 17 at any width; only a
    // character field's (or a kept field's) width may run on into it.
    if (d[11] == 'N') {
      d[16] = static_cast<uint8_t>(width);
      d[17] = static_cast<uint8_t>(f.decCnt & 0xFF);
    } else {
      PutU16(d + 16, width);
    }
  }
  b[32 + 32 * n] = kDbfTerminator;


  const bool replaceNodata = o.nodataValue.has_value();
  char nodataText[24];
  const size_t nodataLength = replaceNodata ? IntegerText(*o.nodataValue, nodataText) : 0;
  char text[kRealTextCapacity];
  for (int64_t k = 0; k < N; ++k) {
    const auto r = static_cast<size_t>(order[static_cast<size_t>(k)] - 1);
    uint8_t* record = b + H + k * L;
    std::memset(record, ' ', static_cast<size_t>(L));
    for (OutputField& of : out) {
      const FieldContent& f = Field(of.field);
      uint8_t* at = record + of.offset;
      const std::string& code = f.dataType;
      if (r >= of.values) continue;  // a record added after the field: blank
      if (code == "I4" || code == "I8") {
        const int64_t v = code == "I4" ? f.I4[r] : f.I8[r];
        if (replaceNodata && IsNodataMarker(static_cast<double>(v))) {
          PlaceNumber(nodataText, nodataLength, at, of);
        } else {
          PlaceNumber(text, IntegerText(v, text), at, of);
        }
      } else if (code == "R4" || code == "R8") {
        const double v = code == "R4" ? static_cast<double>(f.R4[r]) : f.R8[r];
        if (replaceNodata && IsNodataMarker(v)) {
          PlaceNumber(nodataText, nodataLength, at, of);
        } else {
          // Decimals that do not fit are dropped (rounded); a whole part that
          // does not fit, or a value that is not finite, is an overflow.
          const size_t len = RealFieldText(v, f.decCnt, static_cast<size_t>(of.width), text);
          PlaceNumber(text, len > 0 ? len : static_cast<size_t>(of.width) + 1, at, of);
        }
      } else if (code == "C ") {
        const std::string& s = f.chars[r];
        const size_t len = std::min(s.size(), static_cast<size_t>(of.width));
        std::memcpy(at, s.data(), len);
        if (of.width == kDbfMaxTextWidth && s.size() > len) ++of.cutTexts;
      } else if (KeepsFileBytes(f)) {
        const std::string& s = f.chars[r];
        std::memcpy(at, s.data(), std::min(s.size(), static_cast<size_t>(of.width)));
      }
    }
  }
  b[H + N * L] = kDbfEndOfFile;

  for (const OutputField& of : out) {
    const std::string name = TrimRight(Field(of.field).name);
    if (of.overflows > 0) {
      Report(kSource, "Values wider than field " + name + " written as *: " +
                          std::to_string(of.overflows));
    }
    if (of.cutTexts > 0) {
      Report(kSource, "Texts cut to 254 characters in field " + name + ": " +
                          std::to_string(of.cutTexts));
    }
  }

  const std::string path = TrimRight(fileName) + ".dbf";
  const ImageWrite written = StageFileImage(path, image.data(), blocks * block, block, staged);
  if (written.openError != 0) {
    Report({.calledFrom = kSource, .fileName = path, .custom1 = "Error opening dbf file"});
    WriteMessage("Error code:   ", {.i4Value = written.openError});
    WriteMessage("Unit number:  ", {.i4Value = written.unit});
    WriteMessage("dbfFileSize:  ", {.i8Value = blocks * block});
    WriteMessage("dbfRecordSize:", {.i8Value = block});
    return;
  }
  if (written.writeError != 0) {
    ReportWriteFailure(path);
    return;
  }
  status = 0;
}

}  // namespace stormreach
