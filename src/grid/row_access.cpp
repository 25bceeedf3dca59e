#include "grid/row_access.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/scratch_storage.h"

namespace stormreach {

namespace {

constexpr const char* kLengthMismatch = "Input row does not match grid number of columns";

// How one set-row member answers the cases the members treat differently.
struct SetRowTexts {
  const char* source;            // reports of the wrong length and the failed switch
  bool reportRowOutside = false;  // "Input row outside of grid range"
  bool softWriteFailure = false;  // a failed write is reported, not fatal
  // Members that do not look at the switch to the row view go on to the
  // write, which then fails on a file not open for rows and stops the run.
  bool checksSwitch = true;
  // In memory, an array longer than the row gives its first ncols values
  // (the rest are ignored); only a shorter one is refused.
  bool takesLongerArray = false;
};

template <class T>
int32_t SetRowImpl(TypedGrid<T>& grid, int32_t row, std::span<const T> values,
                   const SetRowTexts& texts) {
  grid.status = -1;
  const size_t ncols = grid.ncolsSet ? static_cast<size_t>(std::max(grid.ncols, 0)) : 0;
  const bool longerTaken = texts.takesLongerArray && !grid.onDisk && values.size() > ncols;
  if (!grid.ncolsSet || (values.size() != ncols && !longerTaken)) {
    Report(texts.source, kLengthMismatch);
    return -1;
  }
  values = values.first(ncols);
  if (row < 1 || row > grid.nrows) {
    if (texts.reportRowOutside) Report(texts.source, "Input row outside of grid range");
    return -1;
  }
  if (!grid.onDisk) {
    if (!grid.isStoredCell(grid.ncols, row)) return -1;  // no values for this row
    std::memcpy(&grid.cell(1, row), values.data(), values.size_bytes());
    grid.status = 0;
    return 0;
  }
  grid.SetRowAccess();  // returns at once when the file is in the row view
  if (texts.checksSwitch && grid.status != 0) {
    Report(texts.source, "SetRowAccess failed");
    grid.status = -1;
    return -1;
  }
  const int err = WriteScratchRow(grid, row, values.data());
  if (err != 0) {
    if (!texts.softWriteFailure) {
      StopWithReport(ScratchFailure(grid, texts.source, false, err));
    }
    Report(texts.source, "Error writing to scratch file");
    WriteMessage("  File: " + TrimRight(grid.scratchFile()));
    WriteMessage("  Unit: ", {.i4Value = grid.scratchUnit()});
    WriteMessage("  Error: ", {.i4Value = err});
    return -1;
  }
  grid.status = 0;
  return 0;
}

template <class T>
int32_t ExtractRowImpl(TypedGrid<T>& grid, int32_t row, std::span<T> out, T fill,
                       const char* source) {
  std::fill(out.begin(), out.end(), fill);
  grid.status = -1;
  if (!grid.ncolsSet || out.size() != static_cast<size_t>(std::max(grid.ncols, 0))) return -1;
  if (row < 1 || row > grid.nrows) return -1;
  if (!grid.onDisk) {
    if (!grid.isStoredCell(grid.ncols, row)) return -1;
    std::memcpy(out.data(), &grid.cell(1, row), out.size_bytes());
    grid.status = 0;
    return 0;
  }
  const int err = ReadScratchRow(grid, row, out.data());
  if (err != 0) {
    std::fill(out.begin(), out.end(), fill);  // never hand back a half-read row
    Report({.code = 3, .calledFrom = source, .fileName = TrimRight(grid.scratchFile())});
    grid.status = -1;
    return -1;
  }
  grid.status = 0;
  return 0;
}

template <class T>
std::vector<T> ExtractRowVector(TypedGrid<T>& grid, int32_t row, T fill, const char* source) {
  std::vector<T> out(static_cast<size_t>(std::max(grid.ncols, 0)), fill);
  ExtractRowImpl(grid, row, std::span<T>(out), fill, source);
  return out;
}

}  // namespace

int32_t SetR4row(R4Grid_type& grid, int32_t row, std::span<const float> values) {
  // This member has always refused a row outside the grid before looking at the array.
  if (row < 1 || row > grid.nrows) {
    grid.status = -1;
    return -1;
  }
  return SetRowImpl(grid, row, values,
                    {.source = "SetR4row in Grid_Module", .checksSwitch = false});
}

int32_t SetR8Row(R8Grid_type& grid, int32_t row, std::span<const double> values) {
  return SetRowImpl(grid, row, values,
                    {.source = "SetR8Row in Grid_Module", .reportRowOutside = true});
}

int32_t SetI4row(I4Grid_type& grid, int32_t row, std::span<const int32_t> values) {
  return SetRowImpl(grid, row, values,
                    {.source = "SetI4row in Grid_Module", .takesLongerArray = true});
}

int32_t SetI8row(I8Grid_type& grid, int32_t row, std::span<const int64_t> values) {
  return SetRowImpl(grid, row, values,
                    {.source = "SetI8row in Grid_Module", .checksSwitch = false});
}

int32_t SetI2Row(I2Grid_type& grid, int32_t row, std::span<const int16_t> values) {
  // Reports under the 4-byte member's name, as it always has.
  return SetRowImpl(grid, row, values, {.source = "SetI4row in Grid_Module"});
}

int32_t SetI1Row(I1Grid_type& grid, int32_t row, std::span<const int8_t> values) {
  return SetRowImpl(grid, row, values,
                    {.source = "SetI1Row in Grid_Module", .softWriteFailure = true});
}

std::vector<float> ExtractR4row(R4Grid_type& grid, int32_t row) {
  return ExtractRowVector(grid, row, -9999.0f, "ExtractR4row in Grid_Module");
}

std::vector<double> ExtractR8row(R8Grid_type& grid, int32_t row) {
  return ExtractRowVector(grid, row, -9999.0, "ExtractR8row in Grid_Module");
}

std::vector<int32_t> ExtractI4row(I4Grid_type& grid, int32_t row) {
  return ExtractRowVector(grid, row, int32_t{-9999}, "ExtractI4row in Grid_Module");
}

std::vector<int64_t> ExtractI8row(I8Grid_type& grid, int32_t row) {
  return ExtractRowVector(grid, row, int64_t{-9999}, "ExtractI8row in Grid_Module");
}

std::vector<int16_t> ExtractI2Row(I2Grid_type& grid, int32_t row) {
  return ExtractRowVector(grid, row, int16_t{-9}, "ExtractI2Row in Grid_Module");
}

std::vector<int8_t> ExtractI1Row(I1Grid_type& grid, int32_t row) {
  return ExtractRowVector(grid, row, int8_t{-1}, "ExtractI1Row in Grid_Module");
}

template <class T>
int32_t ExtractRowInto(TypedGrid<T>& grid, int32_t row, std::span<T> out, T fill) {
  return ExtractRowImpl(grid, row, out, fill, "ExtractRowInto in Grid_Module");
}

template <class T>
int32_t SetRowFrom(TypedGrid<T>& grid, int32_t row, std::span<const T> values) {
  return SetRowImpl(grid, row, values, {.source = "SetRowFrom in Grid_Module"});
}

#define STORMREACH_ROW_INSTANTIATE(T)                                                \
  template int32_t ExtractRowInto<T>(TypedGrid<T>&, int32_t, std::span<T>, T);      \
  template int32_t SetRowFrom<T>(TypedGrid<T>&, int32_t, std::span<const T>);
STORMREACH_ROW_INSTANTIATE(float)
STORMREACH_ROW_INSTANTIATE(double)
STORMREACH_ROW_INSTANTIATE(int8_t)
STORMREACH_ROW_INSTANTIATE(int16_t)
STORMREACH_ROW_INSTANTIATE(int32_t)
STORMREACH_ROW_INSTANTIATE(int64_t)
#undef STORMREACH_ROW_INSTANTIATE

}  // namespace stormreach
