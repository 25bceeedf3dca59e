// The shared container of every shapefile writer and reader: header, record
// headers and index records through one byte packer, the write sequence
// (main file, index, attribute table, projection text) and the loading of a
// main file with its record walk.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "table/byte_packer.h"
#include "table/data_table.h"

namespace stormreach {

class StagedFiles;

struct ShapeBox {
  double xmin = 1.7976931348623157e308, ymin = 1.7976931348623157e308;
  double xmax = -1.7976931348623157e308, ymax = -1.7976931348623157e308;
  double zmin = 0.0, zmax = 0.0, mmin = 0.0, mmax = 0.0;
  void Add(double x, double y) {
    xmin = x < xmin ? x : xmin;
    xmax = x > xmax ? x : xmax;
    ymin = y < ymin ? y : ymin;
    ymax = y > ymax ? y : ymax;
  }
  // Finite, each minimum at most its maximum: a box that says where its
  // shapes lie (an empty box does not).
  bool Usable() const {
    return std::isfinite(xmin) && std::isfinite(xmax) && std::isfinite(ymin) && std::isfinite(ymax) &&
           xmin <= xmax && ymin <= ymax;
  }
  // Whether `inner` lies within this box (an empty `inner` always does).
  bool Holds(const ShapeBox& inner) const {
    return !inner.Usable() ||
           (inner.xmin >= xmin && inner.xmax <= xmax && inner.ymin >= ymin && inner.ymax <= ymax);
  }
};

class ShapeImageWriter {
 public:
  // False (reported with code 1000 or 200 under `source`) when the main file
  // would pass the format's limit or the buffers cannot be had.
  bool Start(int64_t shpBytes, int64_t records, int32_t shapeType, const std::string& source,
             const std::string& objectName);
  // Puts the next record's header and index entry; returns its first byte.
  uint8_t* AddRecord(int64_t recordBytes);
  void SetBox(const ShapeBox& box);
  // Writes .shp then .shx under temporary names staged in `staged`; false
  // after a report (code 2 open, 1000 write).
  bool WriteFiles(const std::string& base, const std::string& source, StagedFiles& staged);

 private:
  std::vector<uint8_t> shp_, shx_;
  int64_t position_ = 100;
  int32_t count_ = 0;
};

// The attribute table and the projection text, staged beside the main and
// index files, then every file of the layer moved into place together: a
// layer is replaced whole or not at all, so its shapes are never paired with
// an earlier layer's attributes. A folder or a read-only file in the place of
// any of them is refused when it is staged, before any file moves; a move
// that still fails (a folder made there since) takes the files already moved
// back out and puts the earlier ones back (StagedFiles::Commit). False after
// a report naming the file that failed; the earlier files of the layer then
// stay as they were.
bool WriteShapefileTables(DataTableType& table, const std::string& base, const std::string& source,
                          const WriteDBFOptions& dbf, StagedFiles& staged);

// The ring starts (0-based) of a polygon with `vertices` vertices as they
// can be stored: a ring without vertices (a start repeated, or one at the
// end of the vertices) is dropped, since readers take a record holding one
// for a corrupt file. False when the starts cannot be read as rings at all:
// the first ring does not begin at the first vertex, or a start lies before
// the one ahead of it or beyond the vertices. No starts give no rings.
bool RingStarts(std::span<const int32_t> starts, int64_t vertices, std::vector<int32_t>& rings);
void ReportRingStarts(const std::string& source, int64_t record);

// A whole file's bytes, read once and walked in memory. The buffer is not
// zeroed first: every byte of it is read from the file.
class LoadedFile {
 public:
  std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }
  bool Allocate(size_t size);
  uint8_t* data() { return data_.get(); }
  void Clear() {
    data_.reset();
    size_ = 0;
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const noexcept;
  };
  std::unique_ptr<uint8_t[], Free> data_;
  size_t size_ = 0;
};

// Loads the whole main file; false after a report (codes 1, 3, 200).
bool LoadMainFile(const std::string& path, const std::string& source, LoadedFile& file);

// One record of a main file, checked against the file's bytes.
struct ShapeRecord {
  int32_t number = 0;
  int32_t contentWords = 0;
  int64_t start = 0;  // byte of the record header
  int64_t bytes = 0;  // 8 + content bytes
  bool IsNull() const { return contentWords == 2; }
};
enum class RecordStep { kOk, kBroken };
// Takes the record at `at` and checks that it lies within the file.
RecordStep NextRecord(ByteView& file, int64_t at, ShapeRecord& record);
void ReportBrokenShapefile(const std::string& source, const std::string& path, int64_t record);
void ReportRecordMismatch(const std::string& source, int32_t found, int64_t expected);

}  // namespace stormreach
