/*
 * Keeps open files under numbers in one process-wide table. The two open calls turn status and
 * action into open flags, get a descriptor, and put the entry in the table only after all steps
 * have succeeded. Later calls look the number up by kind: text units work through a buffered
 * stream, direct units through positioned reads and writes on the bare descriptor. WrongUnit tells
 * failed lookups apart, with EBADF for a number that is not open and EINVAL for a unit of the
 * other kind. CloseUnit empties the slot, which makes the number free again.
 */
#include "foundation/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace stormreach {
namespace {

// Unit numbers are small integers handed out from 11 upward; the table is a
// vector indexed by the number, so a lookup is a bounds check and a load.
constexpr int32_t kLargestUnit = 1 << 20;

enum class LastTransfer { None, Read, Write };

// Owns its file: destroying an entry closes it, so the type cannot be copied. Once text is set,
// the stream owns fd too, and fd must not be closed separately.
struct Unit {
  int fd = -1;
  bool direct = false;
  int64_t recordBytes = 0;
  std::FILE* text = nullptr;  // buffered stream over fd, text units only
  char* lineBuffer = nullptr;
  size_t lineCapacity = 0;
  LastTransfer last = LastTransfer::None;
  std::string path;

  Unit() = default;
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
  ~Unit() { Close(); }

  // Returns 0 or the errno of the first failed step.
  int Close() {
    int result = 0;
    if (text != nullptr) {
      // fclose writes out what is still buffered, so an error such as a full disk may first show
      // up here.
      if (std::fclose(text) != 0) result = errno;  // also closes fd
      text = nullptr;
      fd = -1;
    } else if (fd >= 0) {
      if (::close(fd) != 0) result = errno;
      fd = -1;
    }
    // getline allocates this buffer with malloc, so it goes back through free. Clearing the fields
    // makes a second Close, such as the destructor's after CloseUnit, do nothing.
    std::free(lineBuffer);
    lineBuffer = nullptr;
    lineCapacity = 0;
    return result;
  }
};

std::vector<std::unique_ptr<Unit>> gUnits;

Unit* Find(int32_t unit) {
  if (unit < 0 || static_cast<size_t>(unit) >= gUnits.size()) return nullptr;
  return gUnits[static_cast<size_t>(unit)].get();
}

Unit* FindDirect(int32_t unit) {
  Unit* u = Find(unit);
  return u != nullptr && u->direct ? u : nullptr;
}

Unit* FindText(int32_t unit) {
  Unit* u = Find(unit);
  return u != nullptr && !u->direct ? u : nullptr;
}

// The errno for a call on a unit that is not open as the call needs.
int WrongUnit(int32_t unit) { return Find(unit) == nullptr ? EBADF : EINVAL; }

// For example, Unknown with Write gives create and truncate for a text unit, but only create for a
// direct unit, whose existing records must survive.
int OpenFlags(FileStatus status, FileAction action, bool truncateOnWrite, bool append) {
  int flags = O_CLOEXEC;
  switch (action) {
    case FileAction::Read: flags |= O_RDONLY; break;
    case FileAction::Write: flags |= O_WRONLY; break;
    case FileAction::ReadWrite: flags |= O_RDWR; break;
  }
  switch (status) {
    case FileStatus::Old: break;
    case FileStatus::New: flags |= O_CREAT | O_EXCL; break;
    case FileStatus::Replace: flags |= O_CREAT | O_TRUNC; break;
    case FileStatus::Unknown:
      // Opening an absent file just for reading fails with ENOENT instead of leaving an empty file
      // behind.
      if (action != FileAction::Read) flags |= O_CREAT;
      break;
  }
  // Sequential writes rewrite a text file from its start, so nothing of the
  // old contents may survive past the new last line; a file opened for
  // reading and writing keeps its contents.
  if (truncateOnWrite && action == FileAction::Write && !append) flags |= O_TRUNC;
  if (append) flags |= O_APPEND;
  return flags;
}

// Opens the file and installs a fresh entry for it (closing whatever the
// unit held). Returns 0 or an errno; the entry is left unset on failure.
int OpenEntry(int32_t unit, const std::string& path, int flags, std::unique_ptr<Unit>& entry) {
  if (unit < 0 || unit > kLargestUnit) return EINVAL;
  // The old file is closed first, so its pending text is written out before the same path may be
  // opened again. If the open then fails, the unit stays closed.
  if (Find(unit) != nullptr) CloseUnit(unit);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat info;
  int error = ::fstat(fd, &info) != 0 ? errno : (S_ISDIR(info.st_mode) ? EISDIR : 0);
  if (error != 0) {  // a folder opens for reading on Linux; it is no unit's file
    ::close(fd);
    return error;
  }
  entry = std::make_unique<Unit>();
  entry->fd = fd;
  entry->path = path;
  return 0;
}

// Slots between the old end and the new index hold null, which Find reports as not open:
// installing unit 11 in an empty table makes 12 slots, 0 to 10 empty.
void Install(int32_t unit, std::unique_ptr<Unit> entry) {
  size_t index = static_cast<size_t>(unit);
  if (index >= gUnits.size()) gUnits.resize(index + 1);
  gUnits[index] = std::move(entry);
}

// Records count from 1, so record 3 of 80 bytes starts at byte (3 - 1) * 80 = 160. The division
// tests for overflow before the product is formed; on false, offset is not set.
bool RecordOffset(const Unit& u, int64_t record, int64_t& offset) {
  if (record < 1 || u.recordBytes <= 0) return false;
  if (record - 1 > std::numeric_limits<int64_t>::max() / u.recordBytes) return false;
  offset = (record - 1) * u.recordBytes;
  return true;
}

// pread may deliver fewer bytes than asked, so the loop continues from where it stopped. When the
// result is not 0, the front of the buffer may already have been overwritten.
int PositionedRead(int fd, int64_t offset, void* buffer, int64_t bytes) {
  auto* p = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < bytes) {
    ssize_t n = ::pread(fd, p + done, static_cast<size_t>(bytes - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return kEndOfFile;  // end of file, or a short last record
    done += n;
  }
  return 0;
}

// Repeats after partial writes like PositionedRead. A failure midway leaves the earlier bytes in
// the file, so a record can be half new. A write of no bytes counts as EIO, or the loop might not
// end.
int PositionedWrite(int fd, int64_t offset, const void* buffer, int64_t bytes) {
  const auto* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < bytes) {
    ssize_t n = ::pwrite(fd, p + done, static_cast<size_t>(bytes - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += n;
  }
  return 0;
}

// A stream that both reads and writes must be repositioned when the
// direction of transfer changes.
void SwitchDirection(Unit& u, LastTransfer next) {
  // A seek by zero keeps the position but meets the C library's rule for changing between reading
  // and writing on one stream.
  if (u.last != LastTransfer::None && u.last != next) std::fseek(u.text, 0, SEEK_CUR);
  u.last = next;
}

}  // namespace

// Only looks for a number and does not reserve it: two calls with no open between them return the
// same unit.
int32_t GetFreeUnit(int32_t firstUnit) {
  int32_t unit = firstUnit < 0 ? 0 : firstUnit;
  while (Find(unit) != nullptr) ++unit;
  return unit;
}

int OpenTextUnit(int32_t unit, const std::string& path, FileStatus status, FileAction action,
                 bool append) {
  std::unique_ptr<Unit> entry;
  int error = OpenEntry(unit, path, OpenFlags(status, action, true, append), entry);
  if (error != 0) return error;
  const char* mode = "r";
  // fdopen does not truncate for "w"; OpenFlags has already asked for that with O_TRUNC. The mode
  // only has to agree with the access the descriptor was opened with.
  if (action == FileAction::Write) mode = append ? "a" : "w";
  if (action == FileAction::ReadWrite) mode = append ? "a+" : "r+";
  entry->text = ::fdopen(entry->fd, mode);
  if (entry->text == nullptr) {
    error = errno;
    ::close(entry->fd);
    // The descriptor is closed already, so the entry's destructor must not close that number
    // again.
    entry->fd = -1;
    return error;
  }
  Install(unit, std::move(entry));
  return 0;
}

int OpenDirectUnit(int32_t unit, const std::string& path, int64_t recordBytes, FileStatus status,
                   FileAction action) {
  // Tested before OpenEntry, so a bad length neither closes the file now on the unit nor creates
  // or truncates the new one.
  if (recordBytes <= 0) return EINVAL;
  std::unique_ptr<Unit> entry;
  int error = OpenEntry(unit, path, OpenFlags(status, action, false, false), entry);
  if (error != 0) return error;
  entry->direct = true;
  entry->recordBytes = recordBytes;
  Install(unit, std::move(entry));
  return 0;
}

// Changes only how record numbers map to bytes. With 400-byte records, record 3 starts at byte
// 800; after a switch to 4 bytes, the same place is record 201.
int SetRecordLength(int32_t unit, int64_t recordBytes) {
  Unit* u = FindDirect(unit);
  if (u == nullptr) return WrongUnit(unit);
  if (recordBytes <= 0) return EINVAL;
  u->recordBytes = recordBytes;
  return 0;
}

int64_t RecordLength(int32_t unit) {
  Unit* u = FindDirect(unit);
  return u == nullptr ? 0 : u->recordBytes;
}

int ReadRecord(int32_t unit, int64_t record, void* buffer) {
  Unit* u = FindDirect(unit);
  if (u == nullptr) return WrongUnit(unit);
  int64_t offset;
  if (!RecordOffset(*u, record, offset)) return EINVAL;
  return PositionedRead(u->fd, offset, buffer, u->recordBytes);
}

int WriteRecord(int32_t unit, int64_t record, const void* buffer) {
  Unit* u = FindDirect(unit);
  if (u == nullptr) return WrongUnit(unit);
  int64_t offset;
  if (!RecordOffset(*u, record, offset)) return EINVAL;
  return PositionedWrite(u->fd, offset, buffer, u->recordBytes);
}

// The record length plays no part here, and a request for 0 bytes succeeds without a system call.
int ReadBytes(int32_t unit, int64_t offset, void* buffer, int64_t bytes) {
  Unit* u = FindDirect(unit);
  if (u == nullptr) return WrongUnit(unit);
  if (offset < 0 || bytes < 0) return EINVAL;
  return PositionedRead(u->fd, offset, buffer, bytes);
}

int WriteBytes(int32_t unit, int64_t offset, const void* buffer, int64_t bytes) {
  Unit* u = FindDirect(unit);
  if (u == nullptr) return WrongUnit(unit);
  if (offset < 0 || bytes < 0) return EINVAL;
  return PositionedWrite(u->fd, offset, buffer, bytes);
}

int ReadTextLine(int32_t unit, std::string& line) {
  Unit* u = FindText(unit);
  if (u == nullptr) return WrongUnit(unit);
  SwitchDirection(*u, LastTransfer::Read);
  // A UTF-8 byte-order mark at the start of a file is not part of its first line.
  const bool atStart = std::ftell(u->text) == 0;
  // Cleared so that a stream error that sets no errno is returned as EIO, not as a stale code.
  errno = 0;
  ssize_t n = ::getline(&u->lineBuffer, &u->lineCapacity, u->text);
  if (n < 0) {
    int error = std::ferror(u->text) ? (errno != 0 ? errno : EIO) : kEndOfFile;
    // Without this the end-of-file mark would stick, and a later call could miss lines added to
    // the file since.
    std::clearerr(u->text);
    return error;
  }
  size_t length = static_cast<size_t>(n);
  // The line feed must go first to expose a carriage return before it: "abc\r\n" has length 5,
  // then 4, then 3. A last line without a line feed is still returned.
  if (length > 0 && u->lineBuffer[length - 1] == '\n') --length;
  if (length > 0 && u->lineBuffer[length - 1] == '\r') --length;
  size_t skip = 0;
  if (atStart && length >= 3 && std::memcmp(u->lineBuffer, "\xEF\xBB\xBF", 3) == 0) skip = 3;
  line.assign(u->lineBuffer + skip, length - skip);
  return 0;
}

// The screen is used only while its number is absent from the table; a text unit opened under that
// number takes the lines instead.
int WriteTextLine(int32_t unit, std::string_view line) {
  Unit* u = FindText(unit);
  std::FILE* stream = nullptr;
  if (u != nullptr) {
    SwitchDirection(*u, LastTransfer::Write);
    stream = u->text;
  } else if (unit == kScreenUnit && Find(unit) == nullptr) {
    stream = stdout;
  } else {
    return WrongUnit(unit);
  }
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), stream) != line.size() ||
      std::fputc('\n', stream) == EOF) {
    int error = errno != 0 ? errno : EIO;
    std::clearerr(stream);
    return error;
  }
  return 0;
}

int RewindUnit(int32_t unit) {
  Unit* u = FindText(unit);
  if (u == nullptr) return WrongUnit(unit);
  // The seek below already allows either direction next, so the following transfer needs no extra
  // seek.
  u->last = LastTransfer::None;
  if (std::fseek(u->text, 0, SEEK_SET) != 0) return errno;
  return 0;
}

bool IsUnitOpen(int32_t unit) { return Find(unit) != nullptr; }

int UnitFileSize(int32_t unit, int64_t& bytes) {
  Unit* u = Find(unit);
  if (u == nullptr) return EBADF;
  // Buffered text is not yet part of the size the system reports. Direct units have no stream and
  // skip this.
  if (u->text != nullptr && std::fflush(u->text) != 0) return errno;
  struct stat info;
  if (::fstat(u->fd, &info) != 0) return errno;
  bytes = static_cast<int64_t>(info.st_size);
  return 0;
}

// Hands buffered text to the system but does not force it onto the disk. Direct units buffer
// nothing here, so they return 0 at once.
int FlushUnit(int32_t unit) {
  Unit* u = Find(unit);
  if (u == nullptr) {
    if (unit == kScreenUnit) return std::fflush(stdout) == 0 ? 0 : errno;
    return EBADF;
  }
  if (u->text != nullptr && std::fflush(u->text) != 0) return errno;
  return 0;
}

void FlushAllUnits() {
  for (auto& entry : gUnits) {
    if (entry && entry->text != nullptr) std::fflush(entry->text);
  }
  std::fflush(stdout);
}

int CloseUnit(int32_t unit, bool deleteFile) {
  Unit* u = Find(unit);
  if (u == nullptr) return EBADF;
  int error = u->Close();
  // The first error wins, but the file is removed even if closing failed. The path belongs to the
  // entry, so this has to come before the reset.
  if (deleteFile && ::unlink(u->path.c_str()) != 0 && error == 0) error = errno;
  gUnits[static_cast<size_t>(unit)].reset();
  return error;
}

std::string UnitPath(int32_t unit) {
  Unit* u = Find(unit);
  return u == nullptr ? std::string() : u->path;
}

}  // namespace stormreach
