#include "grid/io/mosaic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"
#include "grid/io/raster_header.h"
#include "grid/io/raster_read.h"
#include "grid/point_interpolation.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "MosaicR4 in Grid_Module";

enum class Rule { Max, Min, Mean };

// The first rule argument given decides alone.
Rule ChooseRule(const MosaicR4Options& options) {
  if (options.useMax) return *options.useMax ? Rule::Max : Rule::Mean;
  if (options.useMin) return *options.useMin ? Rule::Min : Rule::Mean;
  return Rule::Mean;  // useMean true, false or absent: the mean is the only rule left
}

// Cells are placed by the point that GetColRow locates with this tolerance
// (map units); the mosaic is sized, and its bounds are tested, by the same rule.
constexpr double kPlacementTolerance = 1e-8;

// The placement bounds, edges included. A corner within the tolerance beyond
// an edge is on it: tiles cut from the very raster used as template carry
// round-off in their headers, and comparing exactly would drop a whole row or
// column of them.
struct Bounds {
  double x0, y0, xmax, ymax;
  bool Holds(double x, double y) const {
    const double t = kPlacementTolerance;
    return x >= x0 - t && x <= xmax + t && y >= y0 - t && y <= ymax + t;
  }
  // The point moved onto the edge it lies beyond (by no more than the
  // tolerance), so that the mosaic is read where it is placed.
  void Pull(double& x, double& y) const {
    x = std::clamp(x, x0, std::max(x0, xmax));
    y = std::clamp(y, y0, std::max(y0, ymax));
  }
};

// The name whose header to read: ReadGrid takes real rasters with or without
// ".flt" (or ".FLT"), and the header sits beside the body under the bare name.
std::string HeaderName(const std::string& fileName) {
  std::string name = Trim(fileName);
  if (name.size() >= 4) {
    const std::string_view tail = std::string_view(name).substr(name.size() - 4);
    if (tail == ".flt" || tail == ".FLT") name.resize(name.size() - 4);
  }
  return name;
}

// Whether the body beside a header holds the cells the header promises, so
// that a header that lies cannot make the mosaic huge. Reports the body.
bool BodyHoldsHeader(const std::string& headerName, const Grid_header& header) {
  const std::string body = headerName + ".flt";
  std::error_code ec;
  const uintmax_t bytes = std::filesystem::file_size(body, ec);
  if (ec) {
    Report({.code = 1, .calledFrom = kSource, .fileName = body});
    return false;
  }
  const double cells = static_cast<double>(header.ncols) * static_cast<double>(header.nrows);
  if (header.ncols < 1 || header.nrows < 1 || static_cast<double>(bytes) < cells * 4.0) {
    Report({.code = 5, .calledFrom = kSource, .fileName = body});
    return false;
  }
  return true;
}

// A count of cells from an extent, when it is a usable grid dimension: enough
// cells that the far edge, located as cells are placed, falls inside. A plain
// quotient can fall just short of a whole number (1.2 / 0.3 gives
// 3.9999999999999996) and would lose the last column or row. The tolerance
// never passes half a cell, so that a header's tiny cell size cannot add
// thousands of cells.
bool CellCount(double extent, double cellsize, int32_t& count) {
  const double tolerance = std::min(kPlacementTolerance, cellsize / 2.0);
  const double n = std::trunc((extent + tolerance) / cellsize) + 1.0;
  if (!(n >= 1.0 && n <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return false;
  count = static_cast<int32_t>(n);
  return true;
}

// The union of the files' extents on the first file's cell size. False when a
// header cannot be read (reported by the header reader), when the cell sizes
// differ, or when the union gives no usable grid (reported here).
bool CreateUnionMosaic(R4Grid_type& mosaic, const std::vector<std::string>& fileNames,
                       const MosaicR4Options& options, Bounds& bounds) {
  double cellsize = 0.0;
  for (size_t i = 0; i < fileNames.size(); ++i) {
    Grid_header header;
    const std::string name = HeaderName(fileNames[i]);
    ReadHeader(header, name);
    if (header.status != 0 || !BodyHoldsHeader(name, header)) return false;
    if (i == 0) {
      cellsize = header.cellsize;
      bounds = {header.x0, header.y0, header.xmax, header.ymax};
      continue;
    }
    if (header.cellsize != cellsize) {
      Report({.calledFrom = kSource,
              .fileName = name,
              .custom1 = "Cell size differs from the first raster's; no common mosaic grid"});
      return false;
    }
    bounds.x0 = std::min(bounds.x0, header.x0);
    bounds.y0 = std::min(bounds.y0, header.y0);
    bounds.xmax = std::max(bounds.xmax, header.xmax);
    bounds.ymax = std::max(bounds.ymax, header.ymax);
  }
  int32_t ncols = 0, nrows = 0;
  if (!(cellsize > 0.0) || !CellCount(bounds.xmax - bounds.x0, cellsize, ncols) ||
      !CellCount(bounds.ymax - bounds.y0, cellsize, nrows)) {
    Report({.calledFrom = kSource, .custom1 = "Raster headers give no valid mosaic extent"});
    return false;
  }
  CreateGridOptions create;
  create.ncols = ncols;
  create.nrows = nrows;
  create.x0 = bounds.x0;
  create.y0 = bounds.y0;
  create.cellsize = cellsize;
  create.onDisk = options.onDisk;
  CreateGrid(mosaic, create);
  return mosaic.status == 0;
}

// Whether the mosaic's cells are large enough for the placement: GetColRow
// adds its tolerance to every point, and a cell no wider (or higher) than it
// would put each corner one or more cells away from its own. Reported.
bool CellsCanBePlaced(const Grid_header& mosaic) {
  if (mosaic.dx > kPlacementTolerance && mosaic.dy > kPlacementTolerance) return true;
  Report({.calledFrom = kSource,
          .custom1 = "Mosaic cells of 1e-8 map units or less cannot be placed"});
  return false;
}

// Places the data cells of one file grid into the mosaic by the rule. False
// (reported, naming the file) when a cell inside the placement bounds falls
// in no mosaic cell: the file's data would be lost.
bool PlaceFile(R4Grid_type& mosaic, I4Grid_type* counts, R4Grid_type& file,
               const std::string& fileName, const Bounds& bounds, Rule rule) {
  const float fileNodata = GetNodataR4(file);
  const float mosaicNodata = GetNodataR4(mosaic);
  for (int32_t row = 1; row <= file.nrows; ++row) {
    for (int32_t col = 1; col <= file.ncols; ++col) {
      const float value = ExtractR4ValueColRow(file, col, row);  // a NaN reads as nodata
      if (value == fileNodata) continue;
      double x = 0.0, y = 0.0;
      file.GetXY(col, row, x, y);
      if (!bounds.Holds(x, y)) continue;
      bounds.Pull(x, y);
      int32_t c = 0, r = 0;
      mosaic.GetColRow(x, y, c, r);
      if (c < 1 || c > mosaic.ncols || r < 1 || r > mosaic.nrows) {
        Report({.calledFrom = kSource,
                .fileName = fileName,
                .custom1 = "Raster cell cannot be placed in the mosaic"});
        return false;
      }
      const float current = ExtractR4ValueXY(mosaic, x, y);
      if (current == mosaicNodata) {
        SetR4CellColRow(mosaic, c, r, value);
      } else if (rule == Rule::Max) {
        if (value > current) SetR4CellColRow(mosaic, c, r, value);
      } else if (rule == Rule::Min) {
        if (value < current) SetR4CellColRow(mosaic, c, r, value);
      } else {
        AddR4(mosaic, c, r, value);
        AddColRowI4(*counts, c, r, 1);
      }
    }
  }
  return true;
}

// Every cell that received more than one value becomes their mean. False
// when a row could not be read back (reported by the row access): the row is
// then left as it was rather than overwritten with fill values.
bool DivideByCounts(R4Grid_type& mosaic, I4Grid_type& counts) {
  std::vector<float> values(static_cast<size_t>(mosaic.ncols));
  std::vector<int32_t> n(values.size());
  for (int32_t row = 1; row <= mosaic.nrows; ++row) {
    if (ExtractRowInto<float>(mosaic, row, values, GetNodataR4(mosaic)) != 0 ||
        ExtractRowInto<int32_t>(counts, row, n, 1) != 0) {
      return false;
    }
    bool changed = false;
    for (size_t c = 0; c < values.size(); ++c) {
      if (n[c] > 1) {
        values[c] = values[c] / static_cast<float>(n[c]);
        changed = true;
      }
    }
    if (changed && SetRowFrom<float>(mosaic, row, values) != 0) return false;
  }
  return true;
}

}  // namespace

R4Grid_type MosaicR4(const std::vector<std::string>& fileNames, const MosaicR4Options& options) {
  R4Grid_type mosaic;
  mosaic.status = -1;
  const Rule rule = ChooseRule(options);

  // Nothing to merge and no cell size to build a union on; with a template
  // the mosaic is the template's grid, all nodata.
  if (fileNames.empty() && options.templateHeader == nullptr) {
    Report({.calledFrom = kSource, .custom1 = "No raster files to merge"});
    return mosaic;
  }
  Bounds bounds{};
  if (options.templateHeader != nullptr) {
    CreateGridOptions create;
    create.gridTemplate = options.templateHeader;
    create.onDisk = options.onDisk;
    CreateGrid(mosaic, create);
    if (mosaic.status != 0) return mosaic;
    const Grid_header& t = *options.templateHeader;
    bounds = {t.x0, t.y0, t.xmax, t.ymax};
    if (fileNames.empty()) {
      mosaic.status = 0;
      return mosaic;
    }
  } else {
    if (!CreateUnionMosaic(mosaic, fileNames, options, bounds)) {
      if (mosaic.status == 0) mosaic.status = -1;
      return mosaic;
    }
  }

  if (!CellsCanBePlaced(mosaic)) {
    mosaic.status = -1;
    return mosaic;
  }

  I4Grid_type counts;
  if (rule == Rule::Mean) {
    CreateGridOptions create;
    create.gridTemplate = &mosaic;
    create.initialValue = 1.0f;
    CreateGrid(counts, create);
    if (counts.status != 0) {
      mosaic.status = -1;
      return mosaic;
    }
  }

  for (const std::string& name : fileNames) {
    R4Grid_type file;
    ReadGrid(file, name);
    if (file.status != 0) {
      mosaic.status = -1;  // ReadGrid has reported why; the local grids go with this scope
      return mosaic;
    }
    if (file.dx != file.dy) {
      Report({.custom1 = "Input grid has unequal cellsize"});
      mosaic.status = -1;
      return mosaic;
    }
    if (!PlaceFile(mosaic, rule == Rule::Mean ? &counts : nullptr, file, name, bounds, rule)) {
      mosaic.status = -1;
      return mosaic;
    }
    DestroyGrid(file);
  }
  if (rule == Rule::Mean) {
    const bool divided = DivideByCounts(mosaic, counts);
    DestroyGrid(counts);
    if (!divided) {
      mosaic.status = -1;
      return mosaic;
    }
  }
  mosaic.status = 0;
  return mosaic;
}

}  // namespace stormreach
