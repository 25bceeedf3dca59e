#include "dem/conditioning/output_clash.h"

#include <string>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach {

bool OutputClashesWithInput(const DEM_type& dem, const std::string& output, const char* source,
                            const OutputClashOptions& options) {
  const FlowRunSettingsType& s = FlowRunSettings();
  const bool surface = options.surfaceGridsAreOutput;
  std::vector<std::string> inputs = {dem.demFile,      dem.refDemFile,  surface ? "" : dem.gradFile,
                                     surface ? "" : dem.planFile,     dem.profFile,    dem.aspectFile,
                                     s.localReliefFile, s.ndviFile,
                                     s.preferentialFlowRaster, s.noChannelsAccumFile};
  if (!options.contourLengthsAreOutput) inputs.push_back(dem.bconFile);
  if (options.moreInputs != nullptr) inputs.insert(inputs.end(), options.moreInputs->begin(), options.moreInputs->end());
  for (const auto* list : {&s.initFiles, &s.noInitFiles, &s.lakeFiles}) {
    inputs.insert(inputs.end(), list->begin(), list->end());
  }
  for (const std::string& input : inputs) {
    const std::string name = TrimRight(input);
    if (name.empty() || !SameRaster(name, output)) continue;
    Report({.calledFrom = source, .fileName = output,
            .custom1 = "Output would overwrite the input raster " + name});
    return true;
  }
  return false;
}

}  // namespace stormreach
