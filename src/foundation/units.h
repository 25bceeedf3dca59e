// The process-wide file-unit table: every file is opened on a numbered unit.
//
// A unit holds either a sequential text file or a direct-access binary file
// with a fixed record length in bytes. Direct units are read and written by
// record number (from 1) or by byte offset with positioned calls on one open
// descriptor, so a record access costs one table lookup and one system call.
// Calls return 0 on success, the errno of the failed call, or kEndOfFile at
// the end of a file (a short record read counts as the end of the file).
// The table is used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stormreach {

inline constexpr int kEndOfFile = -1;  // returned at end of file / short record
// Standard output, for free-format lines written to the screen; never in
// the table, and below the first unit GetFreeUnit hands out.
inline constexpr int32_t kScreenUnit = 6;

// New = create exclusively (EEXIST if present); Old = must exist;
// Replace = create or truncate; Unknown = open if present, otherwise create
// (a text file opened for writing starts empty unless appending).
enum class FileStatus { Old, New, Replace, Unknown };
enum class FileAction { Read, Write, ReadWrite };

int32_t GetFreeUnit(int32_t firstUnit = 11);  // first unit >= firstUnit not open

int OpenTextUnit(int32_t unit, const std::string& path, FileStatus status, FileAction action,
                 bool append = false);
int OpenDirectUnit(int32_t unit, const std::string& path, int64_t recordBytes, FileStatus status,
                   FileAction action);
int SetRecordLength(int32_t unit, int64_t recordBytes);  // switch view without reopening
int64_t RecordLength(int32_t unit);                       // 0 when not a direct unit

int ReadRecord(int32_t unit, int64_t record, void* buffer);  // record from 1, recordBytes bytes
int WriteRecord(int32_t unit, int64_t record, const void* buffer);
// Positioned transfers of any length on direct units, offsets from 0.
int ReadBytes(int32_t unit, int64_t offset, void* buffer, int64_t bytes);
int WriteBytes(int32_t unit, int64_t offset, const void* buffer, int64_t bytes);

int ReadTextLine(int32_t unit, std::string& line);       // LF or CRLF removed
int WriteTextLine(int32_t unit, std::string_view line);  // line + "\n", nothing added in front
int RewindUnit(int32_t unit);                            // text units: back to the first line

bool IsUnitOpen(int32_t unit);
int UnitFileSize(int32_t unit, int64_t& bytes);  // size of the open file (pending text flushed)
int FlushUnit(int32_t unit);
void FlushAllUnits();
int CloseUnit(int32_t unit, bool deleteFile = false);
std::string UnitPath(int32_t unit);  // empty when the unit is not open

// Holds an open unit and closes it when it goes out of scope, so that no
// early return leaves a file open. Take it right after a successful open:
//   const int32_t unit = GetFreeUnit();
//   if (OpenTextUnit(unit, path, ...) != 0) return ...;
//   UnitCloser closer(unit);
// A writer whose result depends on the close calls Close() and tests it; the
// closer then has nothing left to do.
class UnitCloser {
 public:
  explicit UnitCloser(int32_t unit) noexcept : unit_(unit) {}
  ~UnitCloser() { Close(); }
  UnitCloser(const UnitCloser&) = delete;
  UnitCloser& operator=(const UnitCloser&) = delete;

  // Closes the unit now (deleting the file when asked): CloseUnit's result,
  // or 0 when the unit was closed already.
  int Close(bool deleteFile = false) {
    const int32_t unit = unit_;
    unit_ = 0;
    return unit > 0 ? CloseUnit(unit, deleteFile) : 0;
  }

 private:
  int32_t unit_;
};

}  // namespace stormreach
