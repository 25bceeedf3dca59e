/*
 * Works out which elevation raster a DEM refers to, reads its header and composes the names of the
 * rasters derived from it. ResolveDEMFile fills whichever folder, identifier and file texts the
 * caller left blank, then reads the header; DerivedRasterName and resolveName later join those
 * same texts into names. Blank text means "not set" throughout, so the order in which fields are
 * filled decides what the others inherit. Failures go to Report and, in the two header readers, to
 * status.
 */
#include "dem/dem_type.h"

#include <cmath>
#include <string>

#include "foundation/arguments.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "dem/dem_names.h"
#include "grid/io/raster_header.h"

namespace stormreach {
namespace {

using dem_names::BaseNameStart;
using dem_names::FolderOf;
using dem_names::IsBlank;
using dem_names::IsSeparator;

constexpr double kFootInMetres = 0.3048;

bool debugSwitch = false;

// The identifier of a raster named prefix_ID: the part of the file's base
// name after its last "_" (the whole base name when it holds none). Taken
// from the base name so that a folder holding "_" does not cut the name.
std::string IdentifierOf(std::string_view name) {
  // For "dems_a/elev_tile_7" the result is "7". A name that ends in "_" gives an empty identifier,
  // which callers see as still unset.
  const std::string trimmed = TrimRight(name);
  const std::string base = trimmed.substr(BaseNameStart(trimmed));
  const size_t underscore = base.rfind('_');
  return underscore == std::string::npos ? base : base.substr(underscore + 1);
}

// A folder that is not blank ends with a separator.
void CompleteFolder(std::string& folder) {
  // A blank folder stays empty instead of becoming "/", so the IsBlank tests still see it as
  // unset.
  folder = TrimRight(folder);
  if (!folder.empty() && !IsSeparator(folder.back())) folder += '/';
}

}  // namespace

void SetDebugDEM(bool on) { debugSwitch = on; }
bool DebugDEM() { return debugSwitch; }

void DEM_type::ConvertHeaderToFeet() {
  for (double* v : {&x0, &y0, &xmax, &ymax, &cellsize, &dx, &dy}) *v = *v / kFootInMetres;
}

// Nothing here consults fromFeet, so a second call scales the header again. A cell size of 10
// becomes 3.048.
void DEM_type::DEMHeaderToMeters() {
  for (double* v : {&x0, &y0, &xmax, &ymax, &cellsize, &dx, &dy}) *v = *v * kFootInMetres;
  fromFeet = true;
}

bool DEM_type::HeaderIsSet() const { return ncolsSet && nrowsSet && ncols > 0 && nrows > 0; }

// Takes cellsize as metres: 10 m cells give 10 * 10 * 1e-6 = 0.0001.
double DEM_type::CellAreaKm2() const { return cellsize * cellsize * 1e-6; }

void DEM_type::SetLengthScale(double lengthScale) { len_scale = lengthScale; }

void DEM_type::ClearDEMfileNames() {
  demFile.clear();
  path.clear();
  refPath.clear();
  refDemFile.clear();
  demID.clear();
}

void DEM_type::ResolveDEMFile(const ResolveDEMFileOptions& options) {
  // Names are built by plain concatenation, so both folders need their separator before any name
  // is composed.
  CompleteFolder(path);
  CompleteFolder(refPath);
  if (IsBlank(demFile) && !IsBlank(path) && !IsBlank(demID)) {
    demFile = path + "elev_" + TrimRight(demID);
  }
  // The reference raster stands in only when the DEM's own texts yield no name; a given refDemFile
  // wins over one composed from refPath and refDemID.
  if (IsBlank(demFile)) {
    if (!IsBlank(refDemFile)) {
      demFile = TrimRight(refDemFile);
    } else if (!IsBlank(refPath) && !IsBlank(refDemID)) {
      refDemFile = refPath + "elev_" + TrimRight(refDemID);
      demFile = refDemFile;
    }
  }
  if (IsBlank(demFile)) {
    Report({.custom1 = "DEM FILE unresolved"});
    status = -1;
    return;
  }
  // The reference fields are completed after the DEM's own, so that they
  // inherit what was derived here; the data identifiers come last.
  if (IsBlank(path)) path = FolderOf(demFile);
  if (IsBlank(demID)) demID = IdentifierOf(demFile);
  // These two lines must run before refDemFile is filled in: its blankness is what tells them to
  // take over path and demID as they stand.
  if (IsBlank(refPath)) refPath = IsBlank(refDemFile) ? path : FolderOf(refDemFile);
  if (IsBlank(refDemID)) refDemID = IsBlank(refDemFile) ? demID : IdentifierOf(refDemFile);
  if (IsBlank(refDemFile)) refDemFile = demFile;
  if (IsBlank(dataID)) dataID = demID;
  if (IsBlank(refDataID)) refDataID = dataID;

  ReadHeader(*this, TrimRight(demFile));
  if (status != 0) {
    Report({.custom1 = "readheader failed for DEM"});
    return;
  }
  // Needs the cell size from the header just read. Corner and edges move together, so the extent
  // keeps its size: with 10 m cells an x0 of 500 becomes 505.
  if (options.halfCellShift.value_or(false)) {
    const double half = cellsize / 2.0;
    x0 += half;
    y0 += half;
    xmax += half;
    ymax += half;
  }
  status = 0;
}

void DEM_type::ReadDEMHeader() {
  static constexpr const char* kSource = "ReadDEMHeader in DEM_Module";
  // Set in advance so that both early failures below leave -1.
  status = -1;
  if (IsBlank(demFile)) {
    if (IsBlank(path) || IsBlank(demID)) {
      Report({.calledFrom = kSource, .custom1 = "Path and/or DEM ID not set"});
      return;
    }
    // The path is not completed here, so it must already end with a separator.
    demFile = TrimRight(path) + "elev_" + TrimRight(demID);
  }
  const std::string headerName = TrimRight(demFile) + ".hdr";
  if (FileExists(headerName)) {
    ReadHeader(*this, headerName);
    return;
  }
  Report({.calledFrom = kSource, .custom1 = headerName + " not found"});
}

std::string DEM_type::LengthScaleTag() const {
  // The negated test also catches NaN, along with the default of -9999.
  if (!(len_scale > 0.0)) return "_";
  // Three digits at most: a length scale that rounds to 1000 or more names
  // no raster.
  if (len_scale >= 999.5) return "***_";
  return std::to_string(std::lround(len_scale)) + "_";
}

// The name is returned even when the raster is missing; the report is the only sign of it.
std::string DEM_type::resolveName(std::string_view base) const {
  const std::string result = DerivedRasterName(base);
  if (!FltExists(result)) {
    Report({.calledFrom = "FUNCTION resolveName in DEM_module",
            .fileName = result,
            .custom1 = "Cannot find requested raster file"});
  }
  return result;
}

// Once refPath is set the DEM's own folder is not tried, so a reference folder without a reference
// identifier gives an empty name. With refPath "ref/", refDataID "b1" and base "grad_10_" the
// result is "ref/grad_10_b1".
std::string DEM_type::DerivedRasterName(std::string_view base) const {
  std::string result;
  if (!IsBlank(refPath)) {
    if (!IsBlank(refDataID)) {
      result = TrimRight(refPath) + std::string(base) + TrimRight(refDataID);
    } else if (!IsBlank(refDemID)) {
      result = TrimRight(refPath) + std::string(base) + TrimRight(refDemID);
    }
  } else if (!IsBlank(path)) {
    if (!IsBlank(dataID)) {
      result = TrimRight(path) + std::string(base) + TrimRight(dataID);
    } else if (!IsBlank(demID)) {
      result = TrimRight(path) + std::string(base) + TrimRight(demID);
    }
  }
  return result;
}

void ResetDEM(DEM_type& dem) {
  dem.UnsetDimensions();
  dem.x0 = 0.0;
  dem.y0 = 0.0;
  dem.cellsize = 0.0;
  dem.path.clear();
  dem.demID.clear();
  dem.demFile.clear();
  dem.refPath.clear();
  dem.refDemFile.clear();
  if (hasDataR4(dem.elev)) DestroyGrid(dem.elev);
  if (hasDataI4(dem.D8)) DestroyGrid(dem.D8);
  for (R4Grid_type* grid : {&dem.DA, &dem.aspect, &dem.grad, &dem.bcon, &dem.plan}) {
    if (hasDataR4(*grid)) DestroyGrid(*grid);
  }
}

}  // namespace stormreach
