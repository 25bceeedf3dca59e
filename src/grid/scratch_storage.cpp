#include "grid/scratch_storage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "foundation/messages.h"
#include "foundation/process.h"
#include "foundation/scratch.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/grid.h"
#include "grid/scratch_state.h"

namespace stormreach {

namespace {

// Both switches report under one source.
constexpr const char* kSwitchSource = "SetCellAccess in Grid_Module";

enum class View { Row, Cell };

int64_t RecordBytes(const Grid_header& grid, View view) {
  const int64_t e = grid.ElementBytes();
  return view == View::Row ? static_cast<int64_t>(grid.ncols) * e : e;
}

// Puts an existing scratch file into the requested view: changes the record
// length on the open unit, or reopens the file when the unit was closed
// behind the grid's back. Touches the scratch state only (mutable), never the
// grid's status, so read-only passes can switch too. 0, or -1 after a report.
int32_t SetView(const Grid_header& grid, View view) {
  ScratchState& scratch = GridStorage::Of(grid);
  const int64_t recordBytes = RecordBytes(grid, view);
  const int err = IsUnitOpen(scratch.unit)
                      ? SetRecordLength(scratch.unit, recordBytes)
                      : OpenDirectUnit(scratch.unit, TrimRight(scratch.file), recordBytes,
                                       FileStatus::Old, FileAction::ReadWrite);
  if (err != 0) {
    // Neither view is known to be open now: the next access tries again.
    scratch.cellView = false;
    scratch.rowView = false;
    Report({.code = 2, .calledFrom = kSwitchSource, .fileName = TrimRight(scratch.file)});
    return -1;
  }
  scratch.cellView = view == View::Cell;
  scratch.rowView = view == View::Row;
  return 0;
}

// Puts an on-disk grid's file into the requested view, creating the file when
// the grid has none yet.
void SwitchView(Grid_header& grid, View view) {
  grid.status = -1;
  if (grid.ElementBytes() <= 0) {
    Report(kSwitchSource, "Unknown grid type");
    return;
  }
  if (grid.scratchUnit() > 0) {
    grid.status = SetView(grid, view);
    return;
  }
  if (ProvideStorage(grid, {.onDisk = true, .cellView = view == View::Cell}) !=
      StorageOutcome::OnDisk) {
    Report(kSwitchSource, "OpenBinaryScratchFile failed");
    return;
  }
  WriteMessage(std::string(view == View::Row ? "SetRowAccess" : "SetCellAccess") +
               ": created scratch file " + TrimRight(grid.scratchFile()));
  WriteMessage("  Unit: ", {.i4Value = grid.scratchUnit()});
  grid.status = 0;
}

// Transfers name their byte counts and positions explicitly (the record in
// the current view), so a unit whose record length is not what the flags
// claim can never overrun the caller's buffer.
int64_t CellOffset(const Grid_header& grid, int32_t col, int32_t row) {
  return ((static_cast<int64_t>(row) - 1) * grid.ncols + (col - 1)) * grid.ElementBytes();
}

// The flags describe the file only while its unit is open.
bool ViewOpen(const Grid_header& grid) {
  return grid.scratchUnit() > 0 && IsUnitOpen(grid.scratchUnit());
}

int64_t RowBytes(const Grid_header& grid) {
  return static_cast<int64_t>(grid.ncols) * grid.ElementBytes();
}

bool gProcessExiting = false;

void NoteProcessExit() { gProcessExiting = true; }

}  // namespace

void WatchForProcessExit() {
  static const bool registered = std::atexit(NoteProcessExit) == 0;
  (void)registered;
}

bool ProcessExiting() { return gProcessExiting; }

StorageOutcome ProvideStorage(Grid_header& grid, const StorageRequest& request) {
  grid.ReleaseStorage();
  ReleaseScratchSilently(grid);
  if (grid.ElementBytes() <= 0) return StorageOutcome::NoCells;
  if (request.onDisk) grid.onDisk = *request.onDisk;
  const int32_t pad = std::max(request.padCells, 0);
  if (!grid.onDisk) {
    // A clip extent can ask for more cells than a byte count holds.
    int64_t bytes = 0;
    const bool countable = !__builtin_mul_overflow(
        (static_cast<int64_t>(grid.ncols) + 2 * pad) * (static_cast<int64_t>(grid.nrows) + 2 * pad),
        static_cast<int64_t>(grid.ElementBytes()), &bytes);
    if (countable && bytes <= AvailableGridMemory() && grid.AllocateCells(pad, request.zeroed)) {
      return StorageOutcome::InMemory;
    }
    for (std::string_view line : request.memoryShortLines) WriteMessage(line);
    grid.onDisk = true;
  }
  if (pad > 0) return StorageOutcome::PadOnDisk;

  const View view = request.cellView ? View::Cell : View::Row;
  int32_t openStatus = 0;
  int32_t unit = -1;
  std::string path;
  OpenBinaryScratchFile(openStatus, {.unit = &unit,
                                     .fileName = &path,
                                     .recordLength = RecordBytes(grid, view)});
  if (openStatus != 0 || unit < 1) return StorageOutcome::NoScratchFile;
  ScratchState& scratch = GridStorage::Of(grid);
  scratch.unit = unit;
  scratch.file = std::move(path);
  scratch.cellView = view == View::Cell;
  scratch.rowView = view == View::Row;
  WatchForProcessExit();
  return StorageOutcome::OnDisk;
}

void ReleaseScratchSilently(Grid_header& grid) noexcept {
  ScratchState& scratch = GridStorage::Of(grid);
  // The path check keeps a unit number reused by another file safe.
  if (!ProcessExiting() && scratch.unit > 0 && IsUnitOpen(scratch.unit) &&
      UnitPath(scratch.unit) == scratch.file) {
    CloseUnit(scratch.unit, true);
  }
  scratch.Clear();
}

void Grid_header::SetRowAccess() {
  if (!onDisk || (rowAccess() && ViewOpen(*this))) {
    status = 0;
    return;
  }
  SwitchView(*this, View::Row);
}

void Grid_header::SetCellAccess() {
  if (!onDisk) {
    status = 0;
    return;
  }
  if (ElementBytes() <= 0) {
    status = -1;
    Report(kSwitchSource, "Unknown grid type");
    return;
  }
  if (cellAccess() && ViewOpen(*this)) {
    status = 0;
    return;
  }
  SwitchView(*this, View::Cell);
}

int ReadScratchCell(Grid_header& grid, int32_t col, int32_t row, void* value) {
  if (!grid.cellAccess() || !ViewOpen(grid)) grid.SetCellAccess();
  if (!grid.cellAccess() || !ViewOpen(grid)) return EBADF;
  return ReadBytes(grid.scratchUnit(), CellOffset(grid, col, row), value, grid.ElementBytes());
}

int WriteScratchCell(Grid_header& grid, int32_t col, int32_t row, const void* value) {
  if (!grid.cellAccess() || !ViewOpen(grid)) grid.SetCellAccess();
  if (!grid.cellAccess() || !ViewOpen(grid)) return EBADF;
  return WriteBytes(grid.scratchUnit(), CellOffset(grid, col, row), value, grid.ElementBytes());
}

int32_t SwitchToRowView(const Grid_header& grid) {
  if (grid.rowAccess() && ViewOpen(grid)) return 0;
  if (grid.scratchUnit() <= 0 || grid.ElementBytes() <= 0) return -1;
  return SetView(grid, View::Row);
}

int ReadScratchRow(const Grid_header& grid, int32_t row, void* values) {
  if (SwitchToRowView(grid) != 0) return EBADF;
  return ReadBytes(grid.scratchUnit(), CellOffset(grid, 1, row), values, RowBytes(grid));
}

int WriteScratchRow(Grid_header& grid, int32_t row, const void* values) {
  if (!grid.rowAccess() || !ViewOpen(grid)) grid.SetRowAccess();
  if (!grid.rowAccess() || !ViewOpen(grid)) return EBADF;
  return WriteBytes(grid.scratchUnit(), CellOffset(grid, 1, row), values, RowBytes(grid));
}

HandleErrorOptions ScratchFailure(const Grid_header& grid, std::string_view source, bool reading,
                                  int error) {
  // The handler's object line, last, carries the error number.
  return {.calledFrom = std::string(source),
          .objectName = "  Error: " + std::to_string(error),
          .custom1 = reading ? "  Error reading scratch file" : "  Error writing scratch file",
          .custom2 = "  File: " + TrimRight(grid.scratchFile()),
          .custom3 = "  Unit: " + std::to_string(grid.scratchUnit())};
}

}  // namespace stormreach
