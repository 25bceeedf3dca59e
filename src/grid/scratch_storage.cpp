#include "grid/scratch_storage.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "foundation/messages.h"
#include "foundation/process.h"
#include "foundation/scratch.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/grid_report.h"

namespace stormreach {

namespace {

// Both switches report under one source.
constexpr const char* kSwitchSource = "SetCellAccess in Grid_Module";

enum class View { Row, Cell };

void ReportSwitch(const char* text) { ReportGridError(kSwitchSource, text); }

// Puts an on-disk grid's file into the requested view: creates the file when
// the grid has none, otherwise changes the record length on the open unit (or
// reopens the file when the unit was closed behind the grid's back).
void SwitchView(Grid_header& grid, View view) {
  grid.status = -1;
  const int64_t e = grid.ElementBytes();
  if (e <= 0) {
    ReportSwitch("Unknown grid type");
    return;
  }
  const int64_t recordBytes = view == View::Row ? static_cast<int64_t>(grid.ncols) * e : e;
  if (grid.scratchUnit <= 0) {
    int32_t unit = -1;
    std::string path;
    OpenBinaryScratchFile(grid.status,
                          {.unit = &unit, .fileName = &path, .recordLength = recordBytes});
    if (grid.status != 0 || unit < 1) {
      if (grid.status == 0) grid.status = -1;
      ReportSwitch("OpenBinaryScratchFile failed");
      return;
    }
    grid.scratchUnit = unit;
    grid.scratchFile = path;
    WatchForProcessExit();
    WriteMessage(std::string(view == View::Row ? "SetRowAccess" : "SetCellAccess") +
                 ": created scratch file " + TrimRight(path));
    WriteMessage("  Unit: ", {.i4Value = unit});
  } else {
    const int err = IsUnitOpen(grid.scratchUnit)
                        ? SetRecordLength(grid.scratchUnit, recordBytes)
                        : OpenDirectUnit(grid.scratchUnit, TrimRight(grid.scratchFile),
                                         recordBytes, FileStatus::Old, FileAction::ReadWrite);
    if (err != 0) {
      // Neither view is known to be open now: the next access tries again.
      grid.cellAccess = false;
      grid.rowAccess = false;
      ErrorRecord record;
      HandleError(record,
                  {.code = 2, .calledFrom = kSwitchSource, .fileName = TrimRight(grid.scratchFile)});
      grid.status = -1;
      return;
    }
  }
  grid.cellAccess = view == View::Cell;
  grid.rowAccess = view == View::Row;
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
  return grid.scratchUnit > 0 && IsUnitOpen(grid.scratchUnit);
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

void Grid_header::SetRowAccess() {
  if (!onDisk || (rowAccess && ViewOpen(*this))) {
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
    ReportSwitch("Unknown grid type");
    return;
  }
  if (cellAccess && ViewOpen(*this)) {
    status = 0;
    return;
  }
  SwitchView(*this, View::Cell);
}

int ReadScratchCell(Grid_header& grid, int32_t col, int32_t row, void* value) {
  if (!grid.cellAccess || !ViewOpen(grid)) grid.SetCellAccess();
  if (!grid.cellAccess || !ViewOpen(grid)) return EBADF;
  return ReadBytes(grid.scratchUnit, CellOffset(grid, col, row), value, grid.ElementBytes());
}

int WriteScratchCell(Grid_header& grid, int32_t col, int32_t row, const void* value) {
  if (!grid.cellAccess || !ViewOpen(grid)) grid.SetCellAccess();
  if (!grid.cellAccess || !ViewOpen(grid)) return EBADF;
  return WriteBytes(grid.scratchUnit, CellOffset(grid, col, row), value, grid.ElementBytes());
}

int ReadScratchRow(Grid_header& grid, int32_t row, void* values) {
  if (!grid.rowAccess || !ViewOpen(grid)) grid.SetRowAccess();
  if (!grid.rowAccess || !ViewOpen(grid)) return EBADF;
  return ReadBytes(grid.scratchUnit, CellOffset(grid, 1, row), values, RowBytes(grid));
}

int WriteScratchRow(Grid_header& grid, int32_t row, const void* values) {
  if (!grid.rowAccess || !ViewOpen(grid)) grid.SetRowAccess();
  if (!grid.rowAccess || !ViewOpen(grid)) return EBADF;
  return WriteBytes(grid.scratchUnit, CellOffset(grid, 1, row), values, RowBytes(grid));
}

void ReportScratchFailure(const Grid_header& grid, std::string_view firstLine, bool reading,
                          int error) {
  WriteMessage(firstLine);
  WriteMessage(reading ? "  Error reading scratch file" : "  Error writing scratch file");
  WriteMessage("  File: " + TrimRight(grid.scratchFile));
  WriteMessage("  Unit: ", {.i4Value = grid.scratchUnit});
  WriteMessage("  Error: ", {.i4Value = error});
}

void StopOnScratchFailure(const Grid_header& grid, std::string_view firstLine, bool reading,
                          int error) {
  ReportScratchFailure(grid, firstLine, reading, error);
  StopProgram();
}

}  // namespace stormreach
