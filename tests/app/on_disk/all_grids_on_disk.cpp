// Linked into a second build of the stormreach program: a grid memory cap of
// 0 bytes, set before main runs, puts every grid in a scratch file. The
// end-to-end tests run that build beside the ordinary one and expect
// identical rasters.
#include "grid/grid.h"

namespace {

// The cap itself is constant-initialised, so it exists before this runs.
[[maybe_unused]] const bool kAllGridsOnDisk = (stormreach::SetGridMemoryLimit(0), true);

}  // namespace
