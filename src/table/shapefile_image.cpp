/*
 * Builds the main and index images of a shapefile in memory, stages them for writing, and loads
 * and walks main files for the readers. A writer calls Start with the exact sizes, AddRecord once
 * per record, SetBox, then WriteFiles; WriteShapefileTables comes last with the same StagedFiles,
 * because it commits the whole layer. Readers call LoadMainFile once and then step through the
 * bytes with NextRecord, advancing the offset themselves. Failures are reported here under the
 * caller's source name, and callers get a false or -1 result.
 */
#include "table/shapefile_image.h"

#include <cstdlib>
#include <new>

#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/text.h"
#include "table/file_image.h"
#include "table/shapefile.h"

namespace stormreach {

namespace {

constexpr int32_t kFileCode = 9994;
constexpr int32_t kVersion = 1000;
// Main and index files have headers of the same size, so the first record and the first index
// entry both begin at byte 100.
constexpr int64_t kHeaderBytes = 100;

// The image must already have its final size, since the stored length is taken from it in 16-bit
// words: an index of three records has 100 + 24 = 124 bytes, stored as 62. The format mixes byte
// orders: file code and length are big-endian, version and shape type little-endian.
void PutHeader(std::vector<uint8_t>& image, int32_t shapeType) {
  uint8_t* p = image.data();
  PutI32BE(p, kFileCode);
  PutI32BE(p + 24, static_cast<int32_t>(static_cast<int64_t>(image.size()) / 2));
  PutI32LE(p + 28, kVersion);
  PutI32LE(p + 32, shapeType);
}

void PutBox(std::vector<uint8_t>& image, const ShapeBox& box) {
  uint8_t* p = image.data();
  PutF64LE(p + 36, box.xmin);
  PutF64LE(p + 44, box.ymin);
  PutF64LE(p + 52, box.xmax);
  PutF64LE(p + 60, box.ymax);
  PutF64LE(p + 68, box.zmin);
  PutF64LE(p + 76, box.zmax);
  PutF64LE(p + 84, box.mmin);
  PutF64LE(p + 92, box.mmax);
}

bool WriteOne(const std::string& path, const std::vector<uint8_t>& image, const std::string& source,
              StagedFiles& staged) {
  const int64_t size = static_cast<int64_t>(image.size());
  const ImageWrite result = StageFileImage(path, image.data(), size, size, staged);
  if (result.openError != 0) {
    Report({.code = 2, .calledFrom = source, .fileName = path});
    WriteMessage("Error code: ", {.i4Value = result.openError});
    return false;
  }
  if (result.writeError != 0) {
    Report({.code = 1000, .calledFrom = source, .custom1 = "Failed to write file " + path});
    return false;
  }
  return true;
}

}  // namespace

// shpBytes counts the header and every record with its 8-byte record header. AddRecord does not
// check its position against the buffers, so the sizes given here must cover all records added
// later.
bool ShapeImageWriter::Start(int64_t shpBytes, int64_t records, int32_t shapeType,
                             const std::string& source, const std::string& objectName) {
  // Tested before allocating; the limit also keeps every length and offset within the 32-bit
  // fields.
  if (shpBytes > kMaxShapefileBytes) {
    Report({.code = 1000, .calledFrom = source, .custom1 = "shpFileSize exceeds maximum size"});
    WriteMessage("shpFileSize: ", {.i8Value = shpBytes});
    WriteMessage("Max size   : ", {.i8Value = kMaxShapefileBytes});
    return false;
  }
  try {
    // Zero filling gives defined bytes to header and record fields that nobody sets later, and
    // clears an image left from an earlier Start.
    shp_.assign(static_cast<size_t>(shpBytes), 0);
    shx_.assign(static_cast<size_t>(kHeaderBytes + 8 * records), 0);
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = source, .objectName = objectName});
    return false;
  }
  PutHeader(shp_, shapeType);
  PutHeader(shx_, shapeType);
  position_ = kHeaderBytes;
  count_ = 0;
  return true;
}

// recordBytes includes the 8-byte record header. A first record of 28 bytes gets number 1, 10
// content words and index offset 50; the next starts at byte 128, offset 64. The caller fills the
// content from byte 8 of the returned pointer, which is valid until the image is freed or assigned
// again.
uint8_t* ShapeImageWriter::AddRecord(int64_t recordBytes) {
  uint8_t* record = shp_.data() + position_;
  const int32_t contentWords = static_cast<int32_t>((recordBytes - 8) / 2);
  ++count_;
  PutI32BE(record, count_);
  PutI32BE(record + 4, contentWords);
  uint8_t* index = shx_.data() + kHeaderBytes + 8 * static_cast<int64_t>(count_ - 1);
  // The offset is that of this record, so it must be stored before position_ moves on.
  PutI32BE(index, static_cast<int32_t>(position_ / 2));
  PutI32BE(index + 4, contentWords);
  position_ += recordBytes;
  return record;
}

void ShapeImageWriter::SetBox(const ShapeBox& box) {
  PutBox(shp_, box);
  PutBox(shx_, box);
}

bool ShapeImageWriter::WriteFiles(const std::string& base, const std::string& source, StagedFiles& staged) {
  if (!WriteOne(base + ".shp", shp_, source, staged)) return false;
  // Each image is freed once staged, which lowers peak memory; the writer needs a new Start before
  // it can be used again.
  shp_ = {};
  if (!WriteOne(base + ".shx", shx_, source, staged)) return false;
  shx_ = {};
  return true;
}

bool WriteShapefileTables(DataTableType& table, const std::string& base, const std::string& source,
                          const WriteDBFOptions& dbf, StagedFiles& staged) {
  table.writeDBFfile(base, dbf, staged);
  if (table.status != 0) {
    Report({.code = 1000, .calledFrom = source, .custom1 = "writeDBFfile failed"});
    return false;
  }
  // A table without projection text stages no .prj file.
  if (table.prj.NumLines() > 0) {
    int targetError = 0;
    const std::string temporary = staged.Stage(base + ".prj", &targetError);
    if (targetError == 0) table.prj.writeAscii(temporary);
    if (targetError != 0 || table.prj.status != 0) {
      Report({.calledFrom = source, .custom1 = "Error writing projection file for " + base});
      return false;
    }
  }
  std::string failed;
  // Nothing staged takes its final name before this point, so every earlier return leaves the
  // existing layer in place.
  if (staged.Commit(&failed) != 0) {
    Report({.code = 4, .calledFrom = source, .fileName = failed});
    return false;
  }
  return true;
}

// With 9 vertices, starts 0, 4, 4, 9 give rings 0, 4: the second 4 repeats a start and 9 has no
// vertices after it. When the result is false, rings may hold a partial list and must not be used.
bool RingStarts(std::span<const int32_t> starts, int64_t vertices, std::vector<int32_t>& rings) {
  rings.clear();
  if (starts.empty()) return true;
  if (starts.front() != 0) return false;
  for (size_t k = 0; k < starts.size(); ++k) {
    if (starts[k] < 0 || starts[k] > vertices || (k > 0 && starts[k] < starts[k - 1])) return false;
    if (starts[k] == vertices) continue;
    if (!rings.empty() && rings.back() == starts[k]) continue;
    rings.push_back(starts[k]);
  }
  return true;
}

void ReportRingStarts(const std::string& source, int64_t record) {
  Report({.code = 1000, .calledFrom = source, .custom1 = "Ring starts out of order: record skipped",
          .custom2 = "Record number: " + std::to_string(record)});
}

// Allocate's block is released with std::free, so it must come from an allocator compatible with
// that.
void LoadedFile::Free::operator()(uint8_t* p) const noexcept { std::free(p); }

bool LoadedFile::Allocate(size_t size) {
  Clear();
  // Large pages where the system gives them: a big file's image costs fewer
  // page faults than reading it.
  data_.reset(static_cast<uint8_t*>(AllocateLargeBlock(size)));
  if (data_ == nullptr) return false;
  size_ = size;
  return true;
}

bool LoadMainFile(const std::string& path, const std::string& source, LoadedFile& bytes) {
  const int64_t size = fsize(path);
  if (size < 1) {
    Report({.code = 1, .calledFrom = source, .fileName = path});
    return false;
  }
  if (!bytes.Allocate(static_cast<size_t>(size))) {
    Report({.code = 200, .calledFrom = source, .objectName = "shapefile component files"});
    return false;
  }
  const int32_t unit = GetFreeUnit();
  // The record length is the file size, so reading record 1 fetches the whole file.
  if (OpenDirectUnit(unit, path, size, FileStatus::Old, FileAction::Read) != 0) {
    Report({.code = 1, .calledFrom = source, .fileName = path});
    return false;
  }
  const int error = ReadRecord(unit, 1, bytes.data());
  CloseUnit(unit);
  // A file shorter than its header is refused here, so readers can take the type and box from
  // fixed offsets.
  if (error != 0 || size < kHeaderBytes) {
    Report({.code = 3, .calledFrom = source, .fileName = path});
    bytes.Clear();
    return false;
  }
  return true;
}

// Leaves `at` unchanged; the caller adds record.bytes and compares the record number itself.
RecordStep NextRecord(ByteView& file, int64_t at, ShapeRecord& record) {
  if (!file.Has(at, 8)) return RecordStep::kBroken;
  record.start = at;
  record.number = file.I32BE(at);
  record.contentWords = file.I32BE(at + 4);
  // Two words hold the shape type alone, as in a null record. Refusing less, negative lengths
  // included, means each accepted record is at least 12 bytes and a walk always moves forward.
  if (record.contentWords < 2) return RecordStep::kBroken;
  record.bytes = 8 + 2 * static_cast<int64_t>(record.contentWords);
  return file.Has(at, record.bytes) ? RecordStep::kOk : RecordStep::kBroken;
}

void ReportBrokenShapefile(const std::string& source, const std::string& path, int64_t record) {
  Report({.code = 3, .calledFrom = source, .fileName = path,
          .custom1 = "Error reading shapefile records",
          .custom2 = "Record " + std::to_string(record) + " runs past its content or the file"});
}

void ReportRecordMismatch(const std::string& source, int32_t found, int64_t expected) {
  Report({.code = 1000, .calledFrom = source, .custom1 = "Error reading shapefile records",
          .custom2 = "Record number mismatch: thisRecNum = " + std::to_string(found) +
                     ", recNum = " + std::to_string(expected)});
}

int32_t NumRecordsInShapefile(std::string_view fileName) {
  const std::string base = TrimRight(fileName);
  const std::string path = ShapefilePart(base, ".shx");
  const int32_t unit = GetFreeUnit();
  if (OpenDirectUnit(unit, path, 1, FileStatus::Old, FileAction::Read) != 0) {
    Report({.code = 1, .calledFrom = "NumRecordsInShapefile in DataTableModule", .fileName = base});
    return -1;
  }
  uint8_t length[4] = {0, 0, 0, 0};
  bool ok = true;
  // Records of one byte count from 1, so 25 to 28 are header bytes 24 to 27, the file length.
  for (int64_t i = 0; i < 4 && ok; ++i) ok = ReadRecord(unit, 25 + i, &length[i]) == 0;
  CloseUnit(unit);
  if (!ok) return -1;
  // The stored length (16-bit words) is taken as unsigned and counted in 64
  // bits; a count of records whose entries the file does not hold is refused.
  const int64_t words = GetU32BE(length);
  // The header takes 50 words and each entry 4: 62 words give (62 - 50) / 4 = 3 records, which
  // need a file of at least 124 bytes.
  const int64_t count = (words - 50) / 4;
  if (words < 50 || 100 + 8 * count > fsize(path)) {
    Report({.code = 3, .calledFrom = "NumRecordsInShapefile in DataTableModule", .fileName = path,
            .custom1 = "Index file length does not match its size: " + std::to_string(words) + " words"});
    return -1;
  }
  return static_cast<int32_t>(count);
}

}  // namespace stormreach
