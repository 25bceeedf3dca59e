#pragma once
// Reading a raster onto the geometry of a reference grid.
//
// Each member reads a raster file (any name ReadGrid accepts) and, given a
// reference grid, samples it at the lower-left corner of every reference cell,
// so that rasters of another extent or cell size line up cell for cell with a
// DEM. Without a reference grid a member is a plain ReadGrid into outGrid.
// The result is outGrid.status: 0 on success, non-zero after a failure that
// has been reported through HandleError.

#include <optional>
#include <string>
#include <string_view>

#include "grid/grid.h"
#include "grid/grid_header.h"

namespace stormreach {

struct ReadR4GridFileOptions {
  const Grid_header* refGrid = nullptr;  // absent: plain read
  std::optional<bool> onDisk{};            // remembered for later calls that omit it
  std::optional<bool> offsetHalfCell{};    // shift the output by half a file cell
  std::optional<bool> nodataAsZero{};      // nodata corners count as 0 when sampling
  std::optional<bool> noInterpolation{};   // take the holding cell's value
};

struct ReadGridFileOptions {
  const Grid_header* refGrid = nullptr;
  std::optional<bool> onDisk{};
};

// An existing outGrid is destroyed and read again.
void ReadR4GridFile(R4Grid_type& outGrid, std::string_view fileName,
                    const ReadR4GridFileOptions& options = {});
// These refuse an outGrid that already has a header ("Grid already exists").
void ReadR8GridFile(R8Grid_type& outGrid, std::string_view fileName,
                    const ReadGridFileOptions& options = {});
void ReadI4GridFile(I4Grid_type& outGrid, std::string_view fileName,
                    const ReadGridFileOptions& options = {});
void ReadI8GridFile(I8Grid_type& outGrid, std::string_view fileName,
                    const ReadGridFileOptions& options = {});

}  // namespace stormreach
