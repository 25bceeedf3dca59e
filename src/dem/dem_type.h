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
// Folders end with "/" once the DEM is located; a DEM named without a folder
// is in the current folder, "./".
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

// A pour point: map coordinates (x with y, they win) or a column with a row.
struct PourPoint {
  std::optional<double> x{}, y{};
  std::optional<int32_t> col{}, row{};
};

// The extent of a basin in cells; each output is written when not null.
struct BasinExtent {
  int32_t* minCol = nullptr;
  int32_t* maxCol = nullptr;
  int32_t* minRow = nullptr;
  int32_t* maxRow = nullptr;
};

struct DelineateBasinOptions {
  PourPoint pour{};
  I4Grid_type* basin = nullptr;          // on the DEM's geometry; needs basinValue
  std::optional<int32_t> basinValue{};
  R4Grid_type* weights = nullptr;        // receives the weight grid
  BasinExtent extent{};                  // without basin: its starting values
  int32_t* area = nullptr;               // whole square kilometres; needs basin
};

struct GetGEPOptions {
  // Rasters to read instead of the DEM's own (a blank name counts as absent).
  std::optional<std::string> bconFile{}, slopeFile{}, pinFile{};
  std::optional<float> maximum{};      // > 0: cells above it are capped
  std::optional<float> minGradient{};  // > 0: cells of lower gradient become 0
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
  // A folder taken from a file name without one is "./".
  void ResolveDEMFile(const ResolveDEMFileOptions& options = {});
  // The length scale rounded in at most three digits, then "_" ("_" alone
  // when the length scale is not positive; "***_" when it does not fit).
  std::string LengthScaleTag() const;
  // folder + base + identifier of a derived raster (blank when no folder or
  // identifier is set); a raster that does not exist is reported.
  std::string resolveName(std::string_view base) const;
  // The same name without the check that the raster exists.
  std::string DerivedRasterName(std::string_view base) const;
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

  // ---- D8 flow directions: codes 1 east .. 8 south-east, counter-clockwise
  // (grid/directions.h kD8Codes); -1 or 0 means no direction.
  // Fills D8 with CalcD8; status -1 after a reported failure.
  void GetD8();
  // (Re)creates `D8grid` on the DEM's header and gives every cell the code
  // nearest its aspect (loaded when absent, released again when loaded
  // here); -1 where the aspect is negative, NaN or beyond 2 pi + pi/8.
  // `onDisk` is remembered for later calls that do not give it.
  void CalcD8(I4Grid_type& D8grid, std::optional<bool> onDisk = std::nullopt);
  // Codes by following flow paths down from the source cells (area exactly 1)
  // and turning whenever the path's summed deviation from the aspect exceeds
  // pi/8. Writes only the cells the walks visit; `out` must match the DEM.
  void CalcD8Trace(I4Grid_type& out);
  // Sets mask to 1 at interior cells with no lower neighbour but one within
  // 9e-5 above them; other mask cells are not written.
  void MarkFlatCells(I4Grid_type& mask);
  // Code of the steepest lower neighbour by elevation magnitude (drop per cell
  // width); ties go to the larger plan curvature, then to the cardinal step.
  // 0 when there is none. The plan curvature takes part only when loaded.
  int32_t SteepestD8(int32_t col, int32_t row);
  // The same over the neighbours whose value in `marks` is negative.
  int32_t SteepestD8ToMarked(int32_t col, int32_t row, R4Grid_type& marks);

  // ---- basins, downhill tracing, elevation shift
  // Basin under D-infinity flow: breadth first upstream, taking in every
  // neighbour that sends at least half its flow into the basin.
  void delineateBasin(const DelineateBasinOptions& options);
  // Basin under D8 flow: every cell whose D8 path reaches the pour point is
  // set to basinValue in `basin` (created with 0 when it holds no data).
  void delineateBasinD8(I4Grid_type& basin, int32_t basinValue, const PourPoint& pour,
                        const BasinExtent& extent = {});
  // Makes the elevations non-increasing downstream along the D8 `codes`,
  // upstream from every outlet.
  void downhill(I4Grid_type& codes);
  // Shifts the elevations so the lowest becomes 1; 0 becomes nodata.
  void shiftElev(std::optional<bool> positiveOnly = std::nullopt);

  // ---- derived rasters
  // GEP = pin x gradient / contour length, each input from a named raster or
  // the DEM's own readers (the gradient and contour length are freed after);
  // gep.status 0 on success, -1 when an input or the result cannot be had.
  void GetGEP(R4Grid_type& gep, const GetGEPOptions& options = {});

};

// Releases the header counts and the location texts and frees the component
// grids that hold data (the profile curvature excepted).
void ResetDEM(DEM_type& dem);

// The D8 code of the aspect of one cell (the aspect grid must be loaded).
int32_t AspectToD8(DEM_type& dem, int32_t col, int32_t row);
// The code of a one-cell step from (c1, r1) to (c2, r2); 0 for the same cell
// and, after a report, for a step of more than one cell.
int32_t flowDir(int32_t c1, int32_t r1, int32_t c2, int32_t r2);
// Two elevations within 9e-5 of each other.
bool SameR4(float a, float b);

// Gradient / plan curvature of every interior cell at half the larger of the
// length scale and the cell size (border cells -9999), or the named raster
// checked against the DEM. A given but blank name returns an empty grid with
// status 0.
R4Grid_type GetSlope(DEM_type& dem, std::optional<std::string> fileName = std::nullopt);
R4Grid_type GetPlanCurvature(DEM_type& dem, std::optional<std::string> fileName = std::nullopt);

// The contour-length radius GetGEP passes to calcBcon (0 until a flow-direction
// run sets it).
void SetContourRadius(float radius);

// The DEM module's debug switch: extra progress lines from the readers.
void SetDebugDEM(bool on);
bool DebugDEM();

}  // namespace stormreach
