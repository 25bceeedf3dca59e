// The readers of a DEM's component grids. Each reads its raster once, clipped
// to the DEM's extent and on the DEM's storage choice, and returns at once
// while its grid holds data; the raster name it used is remembered in the DEM.

#include <string>

#include "dem/dem_type.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "foundation/nearly_equal.h"
#include "foundation/text.h"
#include "grid/io/raster_read.h"
#include "grid/io/resampled_read.h"
#include "grid/ops/scalar_ops.h"

namespace stormreach {
namespace {

// A component is read clipped to the DEM's extent, on the DEM's storage choice.
ReadGridOptions OnDemGeometry(const DEM_type& dem) {
  ReadGridOptions options;
  // The options hold a pointer to the DEM, not a copy, so they must not outlive it.
  options.clipGrid = &dem;
  options.onDisk = dem.onDisk;
  return options;
}

void Debug(const char* line) {
  if (DebugDEM()) WriteMessage(line);
}

// How one derived-raster reader differs from the others.
struct ComponentReader {
  const char* source;
  const char* prefix;
  // When set, the tag from LengthScaleTag follows the prefix in the searched name, because such a
  // raster depends on the length scale. Without it the bare prefix is searched.
  bool lengthScaleTag;
  const char* banner;        // written first, when not null
  bool echoName;             // writes the name it is about to read
  const char* presentLine;   // debug line when the grid already holds data
  const char* readLine;      // debug line after the read
  const char* missingText;   // no name could be formed
  // This is the status the grid keeps if no name can be formed. It is 0 for some components, so
  // the DEM's own status is the one to test after a call.
  int32_t entryStatus;       // the component's status on entry
  // When set, FltExists replaces the plain test for a blank name.
  bool testResolvedName;     // a resolved name must have its .flt and .hdr
};

// The entries in these tables are positional; swapping two texts or the two flags would still
// compile.
constexpr ComponentReader kGrad{"GetGrad in DEM_Module", "grad_", true,
                                "Subroutine GetGrad: reading gradient file", true,
                                "Called GetGrad, but grad grid already exists", "ReadGrid for grad",
                                "Cannot find gradient raster file", -1, false};
constexpr ComponentReader kArea{"GetArea in DEM_Module", "accum_", false, nullptr, false,
                                "Called GetArea, but DA grid already exists", "ReadGrid for accum",
                                "Cannot find area raster file", -1, false};
constexpr ComponentReader kPlan{"GetPlan in DEM_Module", "plan_", true,
                                "Subroutine GetPlan: reading plan curvature file", false,
                                "Called GetPlan, but plan grid already exists",
                                "ReadGrid for plan curvature",
                                "Cannot find plan curvature raster file", 0, false};
constexpr ComponentReader kProf{"GetProf in DEM_Module", "prof_", true, nullptr, false, nullptr,
                                "ReadGrid for profile curvature",
                                "Cannot find profile curvature raster file", 0, true};
constexpr ComponentReader kBcon{"GetBcon in DEM_Module", "bcon_", true,
                                "Subroutine GetBcon, reading Bcontour raster", true,
                                "Called GetBcon, but Bcon grid already exists", "ReadGrid for bcon",
                                "Cannot find Bcon raster file", -1, false};
constexpr ComponentReader kAspect{"GetAspect in DEM_Module", "ang_", false, nullptr, true,
                                  "Called GetAspect, but aspect grid already exists",
                                  "ReadGrid for aspect", "Cannot find aspect raster file", -1,
                                  false};

// This is the shared path of the component readers: return if the grid is loaded, settle the
// raster name, read, then set both statuses. The name comes from the caller, else from an earlier
// call or the keywords, else from a search by prefix.
void ReadComponent(DEM_type& dem, const ComponentReader& reader, R4Grid_type& grid,
                   std::string& rememberedName, const GetRasterOptions& options) {
  if (reader.banner) WriteMessage(reader.banner);
  // The failure value is set first, so every early return below reports failure without further
  // work.
  dem.status = -1;
  grid.status = reader.entryStatus;
  // A loaded grid wins over a new file name, which is then neither read nor remembered. To read
  // another raster the grid must be released first.
  if (hasDataR4(grid)) {
    if (reader.presentLine) Debug(reader.presentLine);
    dem.status = 0;
    grid.status = 0;
    return;
  }
  // A blank name passed in clears the remembered one, which forces the search by prefix below.
  if (options.fileName) rememberedName = *options.fileName;
  if (reader.echoName && !TrimRight(rememberedName).empty()) {
    WriteMessage("  " + TrimRight(rememberedName));
  }
  if (TrimRight(rememberedName).empty()) {
    std::string base = reader.prefix;
    if (reader.lengthScaleTag) base += dem.LengthScaleTag();
    // The name found is stored in the DEM, so reading the same component again after its release
    // skips the search.
    rememberedName = dem.resolveName(base);
    if (reader.testResolvedName) {
      if (!FltExists(rememberedName)) {
        Report({.calledFrom = std::string(reader.source),
                .fileName = rememberedName,
                .custom1 = std::string(reader.missingText)});
        return;
      }
    } else if (TrimRight(rememberedName).empty()) {
      Report(reader.source, reader.missingText);
      return;
    }
  }
  const std::string name = TrimRight(rememberedName);
  ReadGrid(grid, name, OnDemGeometry(dem));
  if (grid.status != 0) {
    Report(reader.source, "ReadGrid failed for " + name);
    return;
  }
  Debug(reader.readLine);
  dem.status = 0;
  grid.status = 0;
}

}  // namespace

// The wrappers from here to GetAspect pair a table entry with the member grid it fills and the
// member that remembers its name. The two must belong to the same component, or one raster would
// be cached as another.
void DEM_type::GetGrad(const GetRasterOptions& options) {
  ReadComponent(*this, kGrad, grad, gradFile, options);
}
void DEM_type::GetArea(const GetRasterOptions& options) {
  ReadComponent(*this, kArea, DA, accumFile, options);
}
void DEM_type::GetPlan(const GetRasterOptions& options) {
  ReadComponent(*this, kPlan, plan, planFile, options);
}
void DEM_type::GetProf(const GetRasterOptions& options) {
  ReadComponent(*this, kProf, prof, profFile, options);
}
void DEM_type::GetBcon(const GetRasterOptions& options) {
  ReadComponent(*this, kBcon, bcon, bconFile, options);
}
void DEM_type::GetAspect(const GetRasterOptions& options) {
  ReadComponent(*this, kAspect, aspect, aspectFile, options);
}

// The elevation reader has its own path because it can overwrite a loaded grid, converts units and
// can shift the raster. It ends by checking the result against the DEM's extent.
void DEM_type::GetElev(const GetElevOptions& options) {
  static constexpr const char* kSource = "GetElev in DEM_Module";
  status = -1;
  elev.status = -1;
  if (hasDataR4(elev)) {
    Debug("Called GetElev, but elev grid already exists");
    // An absent option counts as false, so loaded elevations are kept unless a new read is asked
    // for.
    if (!options.overwrite.value_or(false)) {
      status = 0;
      elev.status = 0;
      return;
    }
    Debug("  Overwriting DEM");
  }
  std::string name;
  // The caller's name has priority, then the reference raster, then the DEM's own file, then a
  // search. A blank name from the caller does not move on to the next source; it ends in the error
  // below. The chosen name is local and is not stored in the DEM.
  if (options.fileName) {
    name = TrimRight(*options.fileName);
  } else if (!TrimRight(refDemFile).empty()) {
    name = TrimRight(refDemFile);
  } else if (!TrimRight(demFile).empty()) {
    name = TrimRight(demFile);
  } else {
    name = TrimRight(resolveName("elev_"));
  }
  if (name.empty()) {
    Report(kSource, "Cannot find elevation grid");
    return;
  }
  ReadGrid(elev, name, OnDemGeometry(*this));
  if (elev.status != 0) {
    Report(kSource, "ReadGrid failed for " + name);
    return;
  }
  Debug("ReadGrid for elev");
  // Heights follow the header into metres: 100 feet become 30.48. The factor applies to freshly
  // read values, since a call that keeps the loaded grid has already returned.
  if (units == 'f') scalarMultiplyR4(elev, 0.3048f);
  if (options.halfCellShift.value_or(false)) {
    // All four edges move by the same amount, so the extent keeps its size: with 10 m cells an x0
    // of 500 becomes 505. The shift must precede the comparison with the DEM, which judges the
    // final position.
    const double half = cellsize / 2.0;
    elev.x0 += half;
    elev.y0 += half;
    elev.xmax += half;
    elev.ymax += half;
  }
  elev.status = 0;
  if (!SameGrid(elev, *this)) {
    Report(kSource, "Elevation raster has different extent than DEM");
    return;
  }
  status = 0;
}

// Nothing is cached here: the grid belongs to the caller, and data it already holds are dropped
// and read anew. Success or failure shows in `pin.status`; the DEM's status is left alone.
void DEM_type::GetPin(R4Grid_type& pin) {
  static constexpr const char* kSource = "GetPin in DEM_Modul";
  pin.status = -1;
  if (hasDataR4(pin)) {
    DestroyGrid(pin);
    Debug("DestroyGrid for Pin");
  }
  // Zero marks a length scale that was never set, and no file name can be built without one.
  if (len_scale == 0.0) {
    Report(kSource, "DEM length scale unknown");
    return;
  }
  // The length scale as a whole number in at most five characters.
  if (!(len_scale > -9999.5 && len_scale < 99999.5)) {
    Report(kSource, "Error reading DEM%len_scale");
    return;
  }
  const std::string scaleText = std::to_string(std::lround(len_scale));

  // A length scale of 15.4 with identifier "north" gives "pin_15_north". The fraction is lost, so
  // scales that round to the same number share one raster.
  std::string name = TrimRight(path) + "pin_" + scaleText + "_" + TrimRight(demID);
  if (FltExists(name)) {
    ReadR4GridFile(pin, name, {.onDisk = onDisk});
  } else {
    // If the reference DEM is the DEM itself, there is no second place to look, and the search
    // ends here.
    if (TrimRight(refDemFile).empty() || SameText(refDemFile, demFile)) {
      Report(kSource, "Cannot find pin_ID grid");
      return;
    }
    name = TrimRight(refPath) + "pin_" + scaleText + "_" + TrimRight(refDemID);
    // The reference raster may lie on another grid, so the DEM is handed over as the target
    // geometry. The raster beside the DEM is read without it.
    ReadR4GridFile(pin, name, {.refGrid = this, .onDisk = onDisk});
  }
  if (pin.status != 0) {
    Report(kSource, "ReadGridFile failed for " + name);
    return;
  }
  Debug("ReadGridFile for pin");
  // Both sources pass the same checks. A mismatch sets the status back to -1 but leaves the data
  // in the grid, so callers must test the status and not just the presence of data.
  if (pin.ncols != ncols || pin.nrows != nrows) {
    Report(kSource, "Pin and DEM size do not match");
    pin.status = -1;
    return;
  }
  if (!NearlyEqualR8(pin.x0, x0) || !NearlyEqualR8(pin.y0, y0)) {
    Report(kSource, "Pin and DEM lower left corner do not match");
    pin.status = -1;
    return;
  }
  if (!NearlyEqualR8(pin.cellsize, cellsize)) {
    Report(kSource, "Pin and DEM cellsize does not match");
    pin.status = -1;
    return;
  }
  pin.status = 0;
}

// Keys are matched exactly, including case, and the accumulation grid answers to three of them.
// Releasing a grid that holds no data does nothing, and an unknown key only prints a message.
// Afterwards the matching reader loads its raster again.
void DEM_type::DestroyDEMGrid(std::string_view key) {
  const std::string k = TrimRight(key);
  auto release = [](R4Grid_type& grid, const char* line) {
    if (!hasDataR4(grid)) return;
    DestroyGrid(grid);
    Debug(line);
  };
  if (k == "elev") {
    release(elev, "DestroyGrid for DEM%elev");
  } else if (k == "grad") {
    release(grad, "DestroyGrid for DEM%grad");
  } else if (k == "plan") {
    release(plan, "DestroyGrid for DEM%plan");
  } else if (k == "aspect") {
    release(aspect, "DestroyGrid for DEM%aspect");
  } else if (k == "bcon") {
    release(bcon, "DestroyGrid for DEM%bcon");
  } else if (k == "DA" || k == "area" || k == "accum") {
    release(DA, "DestroyGrid for DEM%DA");
  } else if (k == "D8") {
    // The flow directions are an integer grid, which the helper above cannot take, so the same
    // steps are written out here.
    if (hasDataI4(D8)) {
      DestroyGrid(D8);
      Debug("DestroyGrid for DEM%D8");
    }
  } else {
    WriteMessage("Unknown DEM grid type: " + k);
  }
}

}  // namespace stormreach
