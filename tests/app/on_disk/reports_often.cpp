// Linked, with all_grids_on_disk.cpp, into a build of the stormreach program
// whose long traces report every few milliseconds, so that an end-to-end
// test of a short run sees the progress lines the console would show.
#include <chrono>

#include "app/run.h"

namespace {

// The interval is constant-initialised, so it exists before this runs.
[[maybe_unused]] const bool kReportsOften =
    (stormreach::SetProgressInterval(std::chrono::milliseconds(2)), true);

}  // namespace
