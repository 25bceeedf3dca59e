/*
 * Gathers the names a conditioning run reads and the names it writes, and compares them as lists
 * of files before an output is made. Both lists are built afresh from the DEM and the run settings
 * at every call, so they follow the settings as they stand then. An output is expanded into its
 * files and held against each input in turn, and for one more raster also against the run's other
 * outputs. The first clash found is reported and ends the check, so the order of the lists decides
 * which name the message gives.
 */
#include "dem/conditioning/output_clash.h"

#include <string>
#include <string_view>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "foundation/arguments.h"
#include "foundation/file_identity.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach {
namespace {

// The files an input stands for: a file read under its own name, or both
// a raster's and a shapefile's files.
std::vector<std::string> InputFiles(const RunInput& input) {
  return input.wholeName ? std::vector<std::string>{input.name} : RasterAndShapefileFiles(input.name);
}

class InputList {
 public:
  // Keeps a reference to the caller's list, which must outlive this object.
  explicit InputList(std::vector<RunInput>& list) : list_(list) {}
  void Add(std::string_view what, const std::string& name, bool wholeName = false) {
    const std::string trimmed = TrimRight(name);
    if (!trimmed.empty()) list_.push_back({std::string(what), trimmed, wholeName});
  }
  // The emptiness test comes first because the description would otherwise be built for a setting
  // left blank.
  void AddEither(std::string_view what, const std::string& name) {
    if (!TrimRight(name).empty()) list_.push_back(RasterOrShapefileInput(what, name));
  }

 private:
  std::vector<RunInput>& list_;
};

}  // namespace

RunInput RasterOrShapefileInput(std::string_view what, const std::string& name) {
  const std::string trimmed = TrimRight(name);
  // The kind found on disk only words the message; which files are compared does not depend on it.
  const char* kind = ShapefileExists(trimmed) ? " shapefile" : " raster";
  return {"the " + std::string(what) + kind, trimmed};
}

std::vector<RunInput> RunInputs(const DEM_type& dem, const OutputClashOptions& options) {
  const FlowRunSettingsType& s = FlowRunSettings();
  std::vector<RunInput> inputs;
  InputList add(inputs);
  add.Add("the DEM raster", dem.demFile);
  add.Add("the reference DEM raster", dem.refDemFile);
  // The same DEM fields name these grids in RunOutputs, so a run writing its gradient would
  // otherwise clash with itself.
  if (!options.surfaceGridsAreOutput) {
    add.Add("the gradient raster", dem.gradFile);
    add.Add("the plan curvature raster", dem.planFile);
  }
  if (!options.contourLengthsAreOutput) add.Add("the contour length raster", dem.bconFile);
  add.Add("the profile curvature raster", dem.profFile);
  add.Add("the flow direction raster", dem.aspectFile);
  if (s.useExistingFlowDirections) add.Add("the existing flow direction raster", dem.DerivedRasterName("ang_"));
  for (const ChannelMaskType& mask : s.channelMasks) add.AddEither("channel mask", mask.file);
  add.Add("the criteria ID raster", s.criteriaIdRaster);
  add.Add("the criteria ID shapefile", s.criteriaIdShapefile);
  // Tested here because Add would take a blank name with ".csv" appended for a real one. Trimming
  // before appending turns "crit  " into "crit.csv", not "crit  .csv".
  if (!TrimRight(s.criteriaCsvFile).empty()) {
    add.Add("the initiation-criteria table", TrimRight(s.criteriaCsvFile) + ".csv", true);
  }
  for (const std::string& name : s.initFiles) add.AddEither("initiation area", name);
  for (const std::string& name : s.noInitFiles) add.AddEither("no-initiation area", name);
  for (const std::string& name : s.lakeFiles) add.AddEither("lake", name);
  add.Add("the local relief raster", s.localReliefFile);
  add.Add("the NDVI raster", s.ndviFile);
  add.Add("the preferential flow raster", s.preferentialFlowRaster);
  add.Add("the no-channel flow accumulation raster", s.noChannelsAccumFile);
  add.Add("the coastline shapefile", s.coastlineFile);
  add.Add("the drain point shapefile", s.drainPointFile);
  // A file named in the settings but switched off is not read, so it does not block an output.
  if (s.useRoadCrossings) add.Add("the road crossing shapefile", s.roadCrossingFile);
  if (s.useExcavateFile) add.Add("the excavation table", s.excavateFile, true);
  inputs.insert(inputs.end(), s.keywordInputs.begin(), s.keywordInputs.end());
  return inputs;
}

std::vector<std::string> OutputFiles(const std::string& output, bool shapefile) {
  return shapefile ? ShapefileFiles(output) : RasterFiles(output);
}

bool OutputClashesWithInput(const DEM_type& dem, const std::string& output, const char* source,
                            const OutputClashOptions& options) {
  const std::vector<RunInput> inputs = RunInputs(dem, options);
  const std::vector<std::string> written = OutputFiles(output, options.outputIsShapefile);
  for (const RunInput& input : inputs) {
    if (!SharedFile(written, InputFiles(input))) continue;
    Report({.calledFrom = source, .fileName = output,
            .custom1 = std::string(options.output) + " would overwrite " + input.what + " " + input.name});
    return true;
  }
  return false;
}

std::vector<RunOutput> RunOutputs(const DEM_type& dem) {
  const FlowRunSettingsType& s = FlowRunSettings();
  std::vector<RunOutput> outputs;
  const auto add = [&outputs](std::string what, const std::string& name, bool shapefile = false) {
    if (!TrimRight(name).empty()) outputs.push_back({std::move(what), TrimRight(name), shapefile});
  };
  add("OUTPUT GRADIENT RASTER", dem.gradFile);
  add("OUTPUT PLAN CURVATURE RASTER", dem.planFile);
  if (s.useSpecificArea) add("OUTPUT BCONTOUR RASTER", dem.bconFile);
  // The accumulation raster is listed even when the DEM names none, under its default name; the
  // wording then avoids a keyword the user never gave.
  add(TrimRight(dem.accumFile).empty() ? "the flow accumulation raster" : "OUTPUT FLOW ACCUMULATION RASTER",
      AccumulationOutputName(dem));
  for (const ChannelMaskType& mask : s.channelMasks) {
    if (mask.topPoint) add("the POINT FILE of channel mask " + TrimRight(mask.file), mask.pointFile, true);
  }
  return outputs;
}

bool OutputsShareAFile(const RunOutput& a, const RunOutput& b) {
  return SharedFile(OutputFiles(a.name, a.shapefile), OutputFiles(b.name, b.shapefile)).has_value();
}

bool RasterClashesWithRun(const DEM_type& dem, const std::string& output, const char* source,
                          std::string_view outputWhat) {
  // With only the output's wording set, the gradient, plan curvature and contour length rasters
  // count as inputs and are caught here. That leaves the accumulation raster and the top-point
  // shapefiles for the loop below. `output` must not itself be one of RunOutputs, or it would be
  // found to clash with itself.
  if (OutputClashesWithInput(dem, output, source, {.output = outputWhat})) return true;
  const RunOutput raster{std::string(outputWhat), output};
  for (const RunOutput& other : RunOutputs(dem)) {
    if (!OutputsShareAFile(raster, other)) continue;
    Report({.calledFrom = source, .fileName = output,
            .custom1 = std::string(outputWhat) + " would overwrite " + other.what + " " + other.name});
    return true;
  }
  return false;
}

std::string AccumulationOutputName(const DEM_type& dem) {
  const std::string remembered = TrimRight(dem.accumFile);
  // No separator is put between folder and name: path "dems/" and demID "north" give
  // "dems/accum_north".
  return remembered.empty() ? dem.path + "accum_" + dem.demID : remembered;
}

}  // namespace stormreach
