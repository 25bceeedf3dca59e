// The DEM record: a raster header extended with the grids derived from the
// elevations, the length scale at which derivatives are taken, and the
// folder, identifier and file-name texts that locate the DEM's own raster and
// its derived rasters.
//
// Derived rasters are named folder + base name + identifier with no separator:
// the reference folder with the reference data (else DEM) identifier when a
// reference folder is set, otherwise the DEM's folder with its data (else DEM)
// identifier. Base names: "ang_", "accum_", "elev_" alone; "grad_", "plan_",
// "prof_", "bcon_" followed by the length-scale tag ("10_", or "_" alone).
// Folders end with "/" once the DEM is located.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "grid/grid.h"
#include "grid/grid_header.h"

namespace stormreach {

struct ResolveDEMFileOptions {
  std::optional<bool> halfCellShift{};  // true: move the extent by half a cell
};

struct GetElevOptions {
  std::optional<std::string> fileName{};  // given (even blank): used as is
  std::optional<bool> halfCellShift{};
  std::optional<bool> overwrite{};        // true: read again over a present grid
};

struct CalcGradAspectOptions {
  bool gradient = false;  // fill `grad`
  bool aspect = false;    // fill `aspect`
};

struct GetRasterOptions {
  std::optional<std::string> fileName{};  // remembered in the DEM for later reads
};

class DEM_type : public Grid_header {
 public:
  float elevShift = 0.0f;   // lowest elevation less 1, subtracted by the shift
  float shiftedMin = 0.0f;  // minimum elevation after the shift
  I4Grid_type D8;           // D8 direction codes
  R4Grid_type elev;         // elevations (metres)
  R4Grid_type DA;           // contributing area ("accum_")
  R4Grid_type aspect;       // flow direction, radians clockwise from north ("ang_")
  R4Grid_type grad;         // gradient ("grad_")
  R4Grid_type prof;         // profile curvature ("prof_")
  R4Grid_type bcon;         // contour length in cell widths ("bcon_")
  R4Grid_type plan;         // plan curvature ("plan_")
  double len_scale = -9999.0;  // metres; gives the length-scale tag

  std::string refPath, refDemID, refDataID;
  std::string path, demID, dataID;
  std::string demFile, refDemFile;  // elevation rasters, names without extension
  // Remembered names of the derived rasters, set by their readers.
  std::string accumFile, gradFile, planFile, profFile, aspectFile, bconFile;

  // The DEM's feet conversion: divides the corner, edges and cell sizes by
  // 0.3048; fromFeet, units, components and status stay.
  void ConvertHeaderToFeet() override;

  // ---- location, header and names
  bool HeaderIsSet() const;
  // Multiplies corner, edges and cell sizes by 0.3048 and sets fromFeet.
  void DEMHeaderToMeters();
  // Reads demFile + ".hdr" (demFile composed from path and demID when blank).
  void ReadDEMHeader();
  double CellAreaKm2() const;
  // Completes the folders, names and identifiers and reads the DEM's header.
  void ResolveDEMFile(const ResolveDEMFileOptions& options = {});
  // The length scale rounded in at most three digits, then "_" ("_" alone
  // when the length scale is not positive; "***_" when it does not fit).
  std::string LengthScaleTag() const;
  // folder + base + identifier of a derived raster (blank when no folder or
  // identifier is set); a raster that does not exist is reported.
  std::string resolveName(std::string_view base) const;
  void SetLengthScale(double lengthScale);
  void ClearDEMfileNames();

  // ---- readers of the components (each returns at once when its grid holds
  // data); status: 0 on success, -1 after a reported failure.
  void GetElev(const GetElevOptions& options = {});
  void GetGrad(const GetRasterOptions& options = {});
  void GetArea(const GetRasterOptions& options = {});
  void GetPlan(const GetRasterOptions& options = {});
  void GetProf(const GetRasterOptions& options = {});
  void GetBcon(const GetRasterOptions& options = {});
  void GetAspect(const GetRasterOptions& options = {});
  // Reads the "pin_" raster into `pin`; pin.status tells the outcome.
  void GetPin(R4Grid_type& pin);
  // Frees one component by key: "elev", "grad", "plan", "aspect", "bcon",
  // "DA"/"area"/"accum", "D8" (case significant).
  void DestroyDEMGrid(std::string_view key);

  // ---- flow
  // D-infinity flow angle of one cell from the elevations (radians clockwise
  // from north), -9999 when the cell is nodata or no facet drains.
  float DinfAngle(int32_t col, int32_t row);
  // Fills bcon with the contour length (cell widths) of every cell that has a
  // flow direction, from `aspectGrid` or, when null, from the aspect of the
  // surface metrics at `lengthScale`. bcon.status reports the last store.
  void calcBcon(float lengthScale, R4Grid_type* aspectGrid = nullptr);
  // Creates `grad` and/or `aspect` on the elevations' geometry and fills them
  // with the surface metrics at `lengthScale` (SurfaceMetricsRasters).
  // status -1 when a grid cannot be created, else 0.
  void calcGradAspect(float lengthScale, const CalcGradAspectOptions& options);
};

// Releases the header counts and the location texts and frees the component
// grids that hold data (the profile curvature excepted).
void ResetDEM(DEM_type& dem);

// The DEM module's debug switch: extra progress lines from the readers.
void SetDebugDEM(bool on);
bool DebugDEM();

}  // namespace stormreach
