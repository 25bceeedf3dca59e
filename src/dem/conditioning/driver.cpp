#include "dem/conditioning/driver.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>

#include "dem/conditioning/channel_mask_pass.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/kept_directions.h"
#include "dem/conditioning/kept_state.h"
#include "dem/conditioning/output_clash.h"
#include "dem/conditioning/run_settings.h"
#include "dem/elevation_shift.h"
#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_read.h"
#include "grid/ops/buffers.h"
#include "grid/ops/grid_copy.h"
#include "grid/ops/grid_extremes.h"
#include "grid/ops/scalar_ops.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "FlowDirection in DEM_Module";

void Debug(const std::string& line) {
  if (DebugDEM()) WriteMessage(line);
}

float ProcessorSeconds() { return static_cast<float>(std::clock()) / CLOCKS_PER_SEC; }

// Timings go to the console only, never to the run log, as a free-format line.
void ConsoleTiming(const char* label, float seconds) {
  std::printf(" %s%s\n", label, FreeFormat(seconds).c_str());
  std::fflush(stdout);
}

// z or z + sign * d on every data cell with a depth above 0.
void MoveBySwales(DEM_type& dem, R4Grid_type& chan, float sign, const char* source) {
  dem.status = -1;
  const float nodata = GetNodataR4(dem.elev);
  if (dem.elev.onDisk) {
    dem.elev.SetRowAccess();
    if (dem.elev.status != 0) return Report(source, "DEM%elev%setRowAccess failed");
  }
  if (chan.onDisk) {
    chan.SetRowAccess();
    if (chan.status != 0) return Report(source, "chan%setRowAccess failed");
  }
  const int32_t status = ChangeRowsInPlace(
      dem.elev, {.source = source},
      [nodata, sign](std::span<float> z, std::span<const float> d) {
        for (size_t i = 0; i < z.size(); ++i)
          if (d[i] > 0.0f && z[i] > nodata) z[i] += sign * d[i];
      },
      chan);
  if (status == 0) dem.status = 0;
}

// Positive elevations to the millimetre, halves away from zero, in 4-byte
// reals. An elevation too large to be counted in millimetres holds no
// fraction of one and is kept as it is, never made infinite.
int32_t RoundToMillimetre(R4Grid_type& elev) {
  return ChangeRowsInPlace(elev, {.source = kSource}, [](std::span<float> z) {
    for (float& v : z)
      if (v > 0.0f && v <= kLargestRoundedElevation) v = std::round(v * 1000.0f) / 1000.0f;
  });
}

// The elevations as they came in: whatever fails later, the DEM is handed
// back exactly so (a clone, in a scratch file when the DEM lives on disk).
class ElevationGuard {
 public:
  explicit ElevationGuard(DEM_type& dem) : dem_(dem) {}
  bool Take() {
    cloneR4(dem_.elev, saved_);
    return saved_.status == 0;
  }
  // Returns `status` after putting the elevations back.
  int32_t Restore(int32_t status) {
    if (hasDataR4(saved_)) R4GridCopy(dem_.elev, saved_);
    dem_.status = status;
    return status;
  }

 private:
  DEM_type& dem_;
  R4Grid_type saved_;
};

// A grid on the DEM's geometry, every cell 0, in a scratch file when the DEM
// lives on disk.
template <class T>
bool CreateZeroOnDEM(TypedGrid<T>& grid, DEM_type& dem) {
  CreateGrid(grid, {.gridTemplate = &dem.elev, .initialValue = 0.0f, .onDisk = dem.onDisk});
  return grid.status == 0;
}

// The preferential-flow raster, checked against the DEM and widened.
void ReadPreferentialFlow(DEM_type& dem, I4Grid_type& paths) {
  FlowRunSettingsType& run = FlowRunSettings();
  WriteMessage("Reading preferential flow raster for selective drainage enforcement");
  const std::string name = TrimRight(run.preferentialFlowRaster);
  ReadGrid(paths, name);
  if (paths.status != 0)
    StopWithReport({.calledFrom = kSource, .custom1 = "ReadGrid failed for " + name, .abort = true});
  if (!SameGrid(paths, dem))
    StopWithReport({.custom1 = "  Preferential flow raster and DEM have different extent", .abort = true});
  if (run.selectiveBuffer > 0.0) {
    WriteMessage(" Buffering preferential flow paths; buffer (m) = ", {.r8Value = run.selectiveBuffer});
    buffer(paths, run.selectiveBuffer);
    if (paths.status != 0) StopWithReport({.custom1 = "Error applying buffer", .abort = true});
  }
}

void WriteDebugElevations(DEM_type& dem, const char* word) {
  WritefltR4(dem.elev, TrimRight(dem.path) + word);
}

// The conditioned DEM as a raster in the unshifted datum; false after a
// reported failure.
bool WriteFilledDEM(DEM_type& dem, const std::string& name) {
  WriteMessage("Creating flt raster for filled DEM");
  R4Grid_type clone;
  cloneR4(dem.elev, clone);
  if (clone.status != 0) {
    Report({.code = 4, .calledFrom = kSource, .fileName = name});
    return false;
  }
  Debug("Cloned DEM");
  clone.provenance = dem.provenance;
  resetNodataValueR4(clone, -9999.0f);
  // A NaN cell has no data either: the raster marks it as every other such cell.
  ChangeRowsInPlace(clone, {.source = kSource}, [](std::span<float> z) {
    for (float& v : z)
      if (v != v) v = -9999.0f;
  });
  scalarAddR4(clone, dem.elevShift);
  WritefltR4(clone, name);
  const bool written = clone.status == 0;
  if (!written) {
    Report({.code = 4, .calledFrom = kSource, .fileName = name, .custom1 = "Writeflt failed for " + name});
  } else {
    Debug("Created file " + name);
  }
  DestroyGrid(clone);
  Debug("DestroyGrid for DEMclone");
  return written;
}

}  // namespace

bool EveryDataCellDirected(DEM_type& dem) {
  const float nodata = GetNodataR4(dem.elev);
  int64_t undirected = 0;
  int32_t firstCol = 0, firstRow = 0;
  const int32_t status = VisitRows(
      {.source = kSource},
      [&](std::span<const float> z, std::span<const float> a, int32_t row) {
        for (size_t i = 0; i < z.size(); ++i) {
          if (z[i] != z[i] || z[i] == nodata || z[i] == 0.0f || a[i] >= 0.0f) continue;
          if (undirected++ == 0) {
            firstCol = static_cast<int32_t>(i) + 1;
            firstRow = row;
          }
        }
      },
      dem.elev, dem.aspect);
  if (status != 0) return false;
  if (undirected == 0) return true;
  Report({.calledFrom = kSource,
          .custom1 = "Cells with data left without a flow direction: " + std::to_string(undirected),
          .custom2 = "The first at column " + std::to_string(firstCol) + ", row " + std::to_string(firstRow)});
  return false;
}

void dig_it(DEM_type& dem, R4Grid_type& chan) { MoveBySwales(dem, chan, -1.0f, "dig_it"); }
void undig_it(DEM_type& dem, R4Grid_type& chan) { MoveBySwales(dem, chan, 1.0f, "undig_it"); }

void FlowDirection(DEM_type& dem, const std::optional<std::string>& filledDemFile) {
  FlowRunSettingsType& run = FlowRunSettings();
  dem.status = -1;
  // The conditioned DEM goes under a file name, in a folder that exists and
  // where no file of the run is, checked before any work: under the DEM's
  // own name it would replace the elevations the next run reads.
  if (filledDemFile && !TrimRight(*filledDemFile).empty() &&
      (!OutputNameUsable(TrimRight(*filledDemFile), kSource) ||
       RasterClashesWithRun(dem, TrimRight(*filledDemFile), kSource, "The conditioned DEM raster"))) {
    return;
  }
  ElevationGuard entry(dem);
  if (!entry.Take()) {
    Report(kSource, "CreateGrid failed for the copy of DEM%elev");
    return;
  }
  const auto fail = [&](const std::string& text) {
    Report(kSource, text);
    entry.Restore(-1);
  };
  // The kept directions are taken in (read from the raster the DEM names,
  // unless the caller handed them in memory) before any work: one on
  // another grid is refused here, and every later stage reads their angles
  // under one rule (kept_directions.h).
  if (run.useExistingFlowDirections &&
      TakeInKeptDirections(dem, kSource, "GetAspect failed") != 0) {
    return (void)entry.Restore(-1);
  }

  // Channel-mask set-up.
  R4Grid_type chan;
  bool gradientNeeded = false;
  const bool masks = !run.channelMasks.empty();
  if (masks) {
    bool initiation = false;
    for (const ChannelMaskType& m : run.channelMasks) {
      gradientNeeded = gradientNeeded || !m.fullEnforce;
      initiation = initiation || m.init || m.initAll;
    }
    if (!CreateZeroOnDEM(chan, dem)) return fail("CreateGrid failed for chan");
    Debug("CreateGrid for chan");
    if (initiation && !hasDataI1(run.initMask)) {
      if (!CreateZeroOnDEM(run.initMask, dem)) return fail("CreateGrid failed for initMask");
      Debug("CreateGrid for initMask");
    }
  }
  bool loadedGradient = false;
  if (gradientNeeded && !hasDataR4(dem.grad)) {
    dem.GetGrad();
    if (dem.grad.status != 0) return fail("Error opening gradient flt raster");
    loadedGradient = true;
  }
  I4Grid_type preferential;
  if (run.selectiveEnforcement) ReadPreferentialFlow(dem, preferential);

  bool swaled = false;
  if (masks) {
    const int32_t status = ChannelMaskPass(
        dem, chan, run.selectiveEnforcement ? &preferential : nullptr, swaled);
    if (status != 0) return (void)entry.Restore(status);
  }
  if (hasDataI4(run.combinedWaterMask)) DestroyGrid(run.combinedWaterMask);
  if (run.selectiveEnforcement) DestroyGrid(preferential);

  if (swaled) {
    WriteMessage(" Using channel mask to guide channel locations");
    dig_it(dem, chan);
    if (dem.status != 0) return fail("dig_it failed");
    if (hasDataI4(run.dirGrid)) {
      if (DebugDEM()) WriteDebugElevations(dem, "DEMchk1");
      dem.downhill(run.dirGrid);
      if (DebugDEM()) WriteDebugElevations(dem, "DEMchk2");
    }
    if (DebugDEM()) {
      WriteDebugElevations(dem, "Demchk3");
      const std::string name = TrimRight(dem.path) + "Demchk3";
      if (dem.elev.status != 0) {
        Report(kSource, "elev%Writeflt failed for" + name);
      } else {
        WriteMessage("Created file " + name + ".flt");
        WriteMessage(" This shows elevations after calling dig_it");
      }
    }
  }
  if (loadedGradient) DestroyGrid(dem.grad);
  if (run.useWaterMask && !run.d8Routing) DestroyGrid(run.waterMask);

  if (RoundToMillimetre(dem.elev) != 0) return fail("rounding of DEM%elev failed");

  // A core stage, timed on the console; false after its failure (the DEM
  // then holds its elevations from entry and the stage's status).
  const auto stage = [&](void (*run)(DEM_type&, const KeptDirections*), const KeptDirections* kept,
                         const char* timing, const char* failure) {
    const float t0 = ProcessorSeconds();
    run(dem, kept);
    if (dem.status != 0) {
      const int32_t status = dem.status;
      Report(kSource, failure);
      entry.Restore(status);
      return false;
    }
    ConsoleTiming(timing, ProcessorSeconds() - t0);
    return true;
  };
  // The run's one kept-direction state (kept_state.h), handed to the core
  // stages. A kept-direction grid that keeps no direction (every cell -1 or without
  // data) leaves the kept-direction paths nothing to keep: the core stages
  // then take the paths of a run without kept directions, which give the
  // same directions and run on all threads.
  const KeptDirections keptState;
  const KeptDirections* kept =
      run.useExistingFlowDirections && MaxR4(dem.aspect) >= 0.0f ? &keptState : nullptr;
  if (!stage(Flood, kept, "Flood time: ", "flood failed")) return;

  if (kept == nullptr) {
    CreateGrid(dem.aspect, {.gridTemplate = &dem.elev, .nodata = -9999.0f, .initialValue = -9999.0f,
                            .onDisk = dem.onDisk, .cellAccess = true});
    if (dem.aspect.status != 0) return fail("CreateGrid failed for aspect");
    Debug("CreateGrid for DEM%aspect");
  }
  if (!stage(Flow, kept, "Flow time:: ", "flow failed")) return;
  if (!EveryDataCellDirected(dem)) return (void)entry.Restore(-1);
  SetPositiveR4(dem.elev);

  if (filledDemFile && !TrimRight(*filledDemFile).empty()) {
    if (!WriteFilledDEM(dem, TrimRight(*filledDemFile))) return (void)entry.Restore(-1);
  }
  if (gradientNeeded && !run.d8Routing) {
    undig_it(dem, chan);
    if (dem.status != 0) return fail("unDig_it failed");
  }
  if (hasDataR4(chan)) {
    DestroyGrid(chan);
    Debug("DestroyGrid for chan");
  }
  DestroyGrid(dem.bcon);
  Debug("DestroyGrid for DEM%bcon");
  dem.status = 0;
}

}  // namespace stormreach
