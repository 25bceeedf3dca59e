// Scratch-file storage of on-disk grids. One direct-access file per grid holds
// its cells row after row (row 1 first), each row in column order, in the
// machine's native form, with nothing else in the file. The file is open in
// one of two record views of the same bytes: one row per record (rowAccess) or
// one cell per record (cellAccess). Switching view only changes the record
// length the unit works with; no data moves.
//
// Every transfer here is checked. The callers turn a failed transfer into the
// fatal report below unless their operation defines a softer answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/messages.h"
#include "grid/grid_header.h"

namespace stormreach {

// Closes and deletes the grid's scratch file, if it owns one, without a
// message; the unit is closed only while it still holds the grid's file.
void ReleaseScratchSilently(Grid_header& grid) noexcept;

// ---- scratch transfers ----

// Reads / writes cell (col, row) of an on-disk grid, switching the file to the
// cell view first when it is not there. `value` holds ElementBytes() bytes.
// 0 on success, otherwise an errno, kEndOfFile, or EBADF when the view could
// not be set up.
int ReadScratchCell(Grid_header& grid, int32_t col, int32_t row, void* value);
int WriteScratchCell(Grid_header& grid, int32_t col, int32_t row, const void* value);

// Puts a grid's existing scratch file in the row view without touching its
// status (the view state is mutable), so read-only passes take grids as const.
// 0, or -1 (reported when the file cannot be reopened; silent without a file).
int32_t SwitchToRowView(const Grid_header& grid);

// Reads / writes one whole row (ncols values) in the row view. Reading
// switches an existing file's view without touching the grid's status, so a
// read-only pass can take its grids as const; a grid without a file gives EBADF.
int ReadScratchRow(const Grid_header& grid, int32_t row, void* values);
int WriteScratchRow(Grid_header& grid, int32_t row, const void* values);

// The report of a failed scratch transfer, for StopWithReport (or Report
// where the operation defines a softer answer): "ERROR: <source>", what
// failed, the file, the unit and the error number, e.g.
//   StopWithReport(ScratchFailure(grid, "ReadGrid in Grid_Module", false, error));
HandleErrorOptions ScratchFailure(const Grid_header& grid, std::string_view source, bool reading,
                                  int error);

// Grids that go out of scope delete their scratch files, except while the
// process exits: the file-unit table may already be gone then, and the files
// stay behind as those of never-destroyed grids do. Called when a grid gets
// a scratch file, so that the exit is noticed before any such grid is torn down.
void WatchForProcessExit();
bool ProcessExiting();

}  // namespace stormreach
