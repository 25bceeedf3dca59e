/*
 * Writes a grid of one of six element types as a raster of 4-byte reals, through one template that
 * the typed entry points share. Control runs in a fixed order: check for values, stage and open
 * the body, switch a disk-held grid to row access, write and close the body, add the header,
 * commit. The staged set is passed along that path and committed last, so an earlier return never
 * reaches the commit. Outcomes travel in grid.status, which the helpers called on the way also
 * set.
 */
#include "grid/io/flt_write.h"

#include <string>

#include "foundation/messages.h"
#include "foundation/files.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/grid_visit.h"
#include "grid/io/raster_body.h"
#include "grid/io/raster_header.h"

namespace stormreach {

namespace {

struct FltWriterTexts {
  const char* source;      // names the writer in its reports
  const char* bufferName;  // the row buffer, in a report that it cannot be had
  bool reportMissing;      // a grid without values is reported (else refused silently)
};

// The element type selects the texts at compile time. The last branch takes whatever the five
// tests leave, which among the instantiated types is the 1-byte grid.
template <class T>
constexpr FltWriterTexts TextsOf() {
  if constexpr (std::is_same_v<T, float>) return {"WritefltR4 in Grid_Modul", "r4Array", true};
  else if constexpr (std::is_same_v<T, double>) return {"WritefltR8 in Grid_Modul", "r8Array", true};
  else if constexpr (std::is_same_v<T, int64_t>) return {"WritefltI8 in Grid_Modul", "I8Array", true};
  else if constexpr (std::is_same_v<T, int32_t>) return {"WritefltI4 in Grid_Modul", "i4Array", true};
  else if constexpr (std::is_same_v<T, int16_t>) return {"WritefltI2 in Grid_Modul", "i2Array", true};
  else return {"WritefltI1 in Grid_Modul", "i1Array", false};
}

template <class T>
void WriteFlt(TypedGrid<T>& grid, std::string_view fileName,
              const std::optional<ProvenanceRecord>& provenance) {
  constexpr FltWriterTexts texts = TextsOf<T>();
  // Failure is assumed from the start, so a plain return is enough to signal it.
  grid.status = -1;
  if (!HasData(grid)) {
    if (texts.reportMissing) {
      Report({.calledFrom = texts.source, .custom1 = "Grid does not exist"});
    }
    return;
  }

  // Trailing blanks go before the extension is added: "dem  " gives "dem.flt", not "dem  .flt".
  const std::string path = TrimRight(fileName) + ".flt";
  StagedFiles staged;  // body, header and projection replace the old files together
  const int32_t unit = GetFreeUnit();
  int openError = 0;
  const std::string temporary = staged.Stage(path, &openError);
  if (openError == 0) {
    // The record length follows the 4-byte output, not T: 100 columns make 400 bytes even for a
    // grid of doubles. Widening before the multiplication matters, since 600,000,000 columns need
    // 2,400,000,000 bytes, beyond a 32-bit integer.
    openError = OpenDirectUnit(unit, temporary, static_cast<int64_t>(grid.ncols) * 4,
                               FileStatus::Replace, FileAction::Write);
  }
  if (openError != 0) {
    Report({.code = 2, .calledFrom = texts.source, .fileName = path});
    WriteMessage("Error code: ", {.i4Value = openError});
    return;
  }
  // SetRowAccess answers through grid.status and so overwrites the -1 set above. It is put back on
  // both outcomes, because the body is still to be written.
  if (grid.onDisk && !grid.rowAccess()) {
    grid.SetRowAccess();
    if (grid.status != 0) {
      grid.status = -1;
      Report({.calledFrom = texts.source, .custom1 = "setRowAccess failed"});
      CloseUnit(unit);
      return;
    }
    grid.status = -1;
  }

  const int bodyError = WriteGridBody<float>(grid, unit, texts.source);
  // Closed before either result is examined, so the unit is released on every path and an error
  // that shows only at closing still counts.
  const int closeError = CloseUnit(unit);
  if (bodyError == kBodyNoMemory) {
    Report({.code = 200, .calledFrom = texts.source, .objectName = texts.bufferName});
    return;
  }
  if (bodyError != 0 || closeError != 0) {
    Report({.code = 4, .calledFrom = texts.source, .fileName = path});
    return;
  }

  // Takes the bare fileName rather than path, and adds to the same staged set. Success is read
  // from grid.status, which must be 0 afterwards to go on.
  WriteGridHeader(grid, fileName, provenance, staged);
  if (grid.status != 0) {
    grid.status = -1;
    Report({.calledFrom = texts.source, .custom1 = "writeHeader failed"});
    return;
  }
  // The header step has left the status at 0, so a failed commit must set it back to -1. The
  // report names the file that Commit gives in failed.
  if (std::string failed; staged.Commit(&failed) != 0) {
    grid.status = -1;
    Report({.code = 4, .calledFrom = texts.source, .fileName = failed});
    return;
  }
  grid.status = 0;
}

}  // namespace

template <class T>
void Writeflt(TypedGrid<T>& grid, std::string_view fileName,
              const std::optional<ProvenanceRecord>& provenance) {
  WriteFlt(grid, fileName, provenance);
}
// The template's body is visible only in this source file, so callers elsewhere can link to just
// the instantiations listed here. A further element type needs its own line.
template void Writeflt(R4Grid_type&, std::string_view, const std::optional<ProvenanceRecord>&);
template void Writeflt(R8Grid_type&, std::string_view, const std::optional<ProvenanceRecord>&);
template void Writeflt(I8Grid_type&, std::string_view, const std::optional<ProvenanceRecord>&);
template void Writeflt(I4Grid_type&, std::string_view, const std::optional<ProvenanceRecord>&);
template void Writeflt(I2Grid_type&, std::string_view, const std::optional<ProvenanceRecord>&);
template void Writeflt(I1Grid_type&, std::string_view, const std::optional<ProvenanceRecord>&);

void WritefltR4(R4Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance) {
  WriteFlt(grid, fileName, provenance);
}
void WritefltR8(R8Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance) {
  WriteFlt(grid, fileName, provenance);
}
void WritefltI8(I8Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance) {
  WriteFlt(grid, fileName, provenance);
}
void WritefltI4(I4Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance) {
  WriteFlt(grid, fileName, provenance);
}
void WritefltI2(I2Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance) {
  WriteFlt(grid, fileName, provenance);
}
void WritefltI1(I1Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance) {
  WriteFlt(grid, fileName, provenance);
}

void WriteGridflt(Grid_header& grid, std::string_view fileName, ErrorRecord& record) {
  constexpr const char* kSource = "WriteGridflt in Grid_Modul";
  // Needed for an unrecognized class, where no writer runs to set the status.
  grid.status = -1;
  // The writer is not handed record; its result is picked up from grid.status below, and record
  // then gets a single summary entry.
  if (!VisitGrid(grid, [&](auto& typed) { WriteFlt(typed, fileName, std::nullopt); })) {
    HandleError(record, {.calledFrom = kSource, .custom1 = "Unrecognized grid type"});
    return;
  }
  if (grid.status != 0) {
    HandleError(record, {.calledFrom = kSource, .custom1 = "Writeflt failed"});
  }
}

}  // namespace stormreach
