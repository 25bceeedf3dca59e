#include "dem/conditioning/output_clash.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "foundation/arguments.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach {
namespace {

// The files a write under a name without extension makes or replaces: a
// raster's data, header and projection, a shapefile's three parts.
constexpr std::array<std::string_view, 3> kRasterParts = {".flt", ".hdr", ".prj"};
constexpr std::array<std::string_view, 3> kShapefileParts = {".shp", ".shx", ".dbf"};

// Two names of one file: the same file when both exist, else the same path.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  std::error_code ec1, ec2;
  const auto pa = std::filesystem::weakly_canonical(a, ec1);
  const auto pb = std::filesystem::weakly_canonical(b, ec2);
  if (ec1 || ec2) return a == b;
  return pa == pb;
}

bool WritesFile(const std::string& output, bool shapefile, const std::string& file) {
  for (std::string_view part : shapefile ? kShapefileParts : kRasterParts) {
    if (SameFile(output + std::string(part), file)) return true;
  }
  return false;
}

class InputList {
 public:
  explicit InputList(std::vector<RunInput>& list) : list_(list) {}
  void Add(std::string_view what, const std::string& name, bool wholeName = false) {
    const std::string trimmed = TrimRight(name);
    if (!trimmed.empty()) list_.push_back({std::string(what), trimmed, wholeName});
  }
  void AddEither(std::string_view what, const std::string& name) {
    if (!TrimRight(name).empty()) list_.push_back(RasterOrShapefileInput(what, name));
  }

 private:
  std::vector<RunInput>& list_;
};

}  // namespace

RunInput RasterOrShapefileInput(std::string_view what, const std::string& name) {
  const std::string trimmed = TrimRight(name);
  const char* kind = ShapefileExists(trimmed) ? " shapefile" : " raster";
  return {"the " + std::string(what) + kind, trimmed};
}

std::vector<RunInput> RunInputs(const DEM_type& dem, const OutputClashOptions& options) {
  const FlowRunSettingsType& s = FlowRunSettings();
  std::vector<RunInput> inputs;
  InputList add(inputs);
  add.Add("the DEM raster", dem.demFile);
  add.Add("the reference DEM raster", dem.refDemFile);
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
  if (s.useRoadCrossings) add.Add("the road crossing shapefile", s.roadCrossingFile);
  if (s.useExcavateFile) add.Add("the excavation table", s.excavateFile, true);
  return inputs;
}

bool OutputClashesWithInput(const DEM_type& dem, const std::string& output, const char* source,
                            const OutputClashOptions& options) {
  std::vector<RunInput> inputs = RunInputs(dem, options);
  if (options.moreInputs != nullptr) inputs.insert(inputs.end(), options.moreInputs->begin(), options.moreInputs->end());
  for (const RunInput& input : inputs) {
    const bool clash = input.wholeName ? WritesFile(output, options.outputIsShapefile, input.name)
                                       : SameRaster(input.name, output);
    if (!clash) continue;
    Report({.calledFrom = source, .fileName = output,
            .custom1 = std::string(options.output) + " would overwrite " + input.what + " " + input.name});
    return true;
  }
  return false;
}

std::string AccumulationOutputName(const DEM_type& dem) {
  const std::string remembered = TrimRight(dem.accumFile);
  return remembered.empty() ? dem.path + "accum_" + dem.demID : remembered;
}

}  // namespace stormreach
