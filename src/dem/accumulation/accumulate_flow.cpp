/*
 * Accumulates contributing area over a DEM and writes two results: a file of node records for
 * marked cells, and a raster of the accumulated area. AccumulateFlow stores the given thresholds,
 * then has FlowAccumulation take its steps in order, each returning false to end the run. The
 * steps share check_, which carries the site marks, and accum_, which carries the area, and they
 * also change the shared run settings. With preferential flow on, a first accumulation supplies
 * the initiation points for a second one. The node file is put in place last.
 */
#include "dem/accumulation/accumulate_flow.h"

#include <bit>
#include <cstring>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "dem/accumulation/accumulation_state.h"
#include "dem/accumulation/contributing_area.h"
#include "dem/accumulation/thresholds.h"
#include "dem/accumulation/weighted_d8.h"
#include "dem/conditioning/run_settings.h"
#include "dem/surface_metrics.h"
#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_read.h"
#include "grid/io/resampled_read.h"
#include "grid/ops/grid_copy.h"
#include "grid/ops/masks.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "AccumulateFlow in DEM_Modul";
// Two 8-byte coordinates and three 4-byte values: 8 + 8 + 4 + 4 + 4 = 28. The constant is 64-bit,
// which also sets the width with which WriteNodes stores it in the first record.
constexpr int64_t kNodeRecordBytes = 28;

// Returns nothing, so callers write "return Fail(text), false": the comma reports first and then
// yields false.
void Fail(const char* text) { Report(kSource, text); }

void DebugLine(const char* text) {
  if (DebugDEM()) WriteMessage(text);
}

// One 28-byte record of the node file, packed little-endian.
class NodeRecord {
 public:
  NodeRecord() { std::memset(bytes_, 0, sizeof bytes_); }
  template <class T>
  NodeRecord& Put(size_t offset, T value) {
    static_assert(std::endian::native == std::endian::little);
    // The width comes from the argument's type: a float fills 4 bytes, a double or int64_t fills
    // 8. The caller must keep offset plus width within the 28 bytes.
    std::memcpy(bytes_ + offset, &value, sizeof value);
    return *this;
  }
  const void* data() const { return bytes_; }

 private:
  unsigned char bytes_[kNodeRecordBytes];
};

// The node file, written under a temporary name and moved into place only
// when complete; closed (and the temporary removed) on every early return.
class NodeFile {
 public:
  bool Open(const std::string& name) {
    name_ = name;
    const std::string temporary = staged_.Stage(name);
    unit_ = GetFreeUnit();
    const int rc = OpenDirectUnit(unit_, temporary, kNodeRecordBytes, FileStatus::Replace,
                                  FileAction::ReadWrite);
    if (rc != 0) {
      Report({.code = 2, .calledFrom = kSource, .fileName = name});
      unit_ = 0;
      return false;
    }
    closer_.emplace(unit_);
    return true;
  }
  bool Write(int64_t record, const NodeRecord& r) {
    if (WriteRecord(unit_, record, r.data()) == 0) return true;
    Report({.code = 4, .calledFrom = kSource, .fileName = name_});
    return false;
  }
  // Needs a successful Open, since closer_ is empty until then. The file is closed before it is
  // committed, and a failed close skips the commit, so an incomplete file does not take the final
  // name.
  bool Finish() {
    if (closer_->Close() != 0 || staged_.Commit() != 0) {
      Report({.code = 4, .calledFrom = kSource, .fileName = name_});
      return false;
    }
    return true;
  }

 private:
  std::string name_;
  StagedFiles staged_;
  int32_t unit_ = 0;
  // Members are destroyed in reverse order, so keeping closer_ after staged_ closes the unit
  // before the temporary file is removed.
  std::optional<UnitCloser> closer_;
};

// True means that the cells can be read: a grid in memory needs nothing, while one on disk must
// first be given cell access.
bool NeedsCellAccess(Grid_header& grid, const char* failure) {
  if (!grid.onDisk) return true;
  grid.SetCellAccess();
  if (grid.status == 0) return true;
  Fail(failure);
  return false;
}

template <class T>
void WriteCheckRaster(const DEM_type& dem, TypedGrid<T>& grid, const std::string& prefix) {
  const std::string name = dem.path + prefix + dem.demID;
  if (OutputClashesWithInput(dem, name, kSource)) return;
  Writeflt(grid, name);
  WriteMessage(grid.status == 0 ? "Created flt raster " + name : "WriteFlt failed for " + name);
}

class FlowAccumulation {
 public:
  // s_ refers to the shared settings, not to a copy, so grids freed or replaced through it are
  // changed for later users too.
  explicit FlowAccumulation(DEM_type& dem) : dem_(dem), s_(FlowRunSettings()) {}

  bool Run() {
    if (!LoadSurface()) return false;
    if (!Candidates()) return false;
    if (!PrepareAccumulation()) return false;
    if (!Accumulate()) return false;
    // Plan curvature has to last until here, because D8 tracing within Accumulate may copy it.
    dem_.DestroyDEMGrid("plan");
    if (!WriteNodes()) return false;
    if (!WriteArea()) return false;
    // Committing last means that a failure while writing the nodes or the area raster leaves no
    // new node file behind.
    return nodes_.Finish();
  }

  int64_t nodeCount() const { return nodeCount_; }

 private:
  bool LoadSurface() {
    if (!hasDataR4(dem_.grad)) dem_.GetGrad();
    if (dem_.grad.status != 0) return Fail("GetGrad failed"), false;
    if (!hasDataR4(dem_.plan)) dem_.GetPlan();
    if (dem_.plan.status != 0) return Fail("GetPlan failed"), false;
    if (s_.useSpecificArea && !hasDataR4(dem_.bcon)) {
      WriteMessage("Subroutine AccumulateFlow calling calcBcon");
      // Half the smoothing length; a run without one smooths over two cells.
      const float radius = s_.smoothLength > 0.0f ? s_.smoothLength / 2.0f
                                                  : static_cast<float>(dem_.cellsize);
      dem_.calcBcon(radius);
      if (dem_.bcon.status != 0) return Fail("calcBcon failed"), false;
      WriteMessage("  Success");
      // The remembered contour-length raster is where these lengths belong:
      // it is this write's target, not an input to protect from it.
      const std::string name = TrimRight(dem_.bconFile);
      if (!name.empty()) {
        if (OutputClashesWithInput(dem_, name, kSource, {.contourLengthsAreOutput = true})) return false;
        WritefltR4(dem_.bcon, name);
        // The outcome is kept before the status is cleared, so a failed write still ends the run.
        const bool written = dem_.bcon.status == 0;
        dem_.bcon.status = 0;  // the lengths themselves are sound
        if (!written) return Fail("WriteFlt failed for contour length grid"), false;
        WriteMessage("Created contour length raster");
        WriteMessage("  " + name);
      }
    }
    return true;
  }

  bool Candidates() {
    CreateGrid(check_, {.gridTemplate = &dem_, .initialValue = 0.0f});
    if (check_.status != 0) return Fail("CreateGrid failed for checkGrid"), false;
    DebugLine("CreateGrid for checkGrid");
    return IdentifyCandidateSites(dem_, check_) == 0;
  }

  bool PrepareAccumulation() {
    if (!hasDataR4(dem_.aspect)) dem_.GetAspect();
    if (dem_.aspect.status != 0) return Fail("GetAspect failed"), false;
    // Opened ahead of the accumulation, so a file that cannot be created ends the run before that
    // work is done.
    if (!nodes_.Open(dem_.path + "basenode_" + dem_.dataID + ".dat")) return false;
    if (!NeedsCellAccess(dem_.aspect, "DEM%aspect%setCellAccess failed")) return false;
    if (!NeedsCellAccess(dem_.plan, "DEM%plan%setCellAccess failed")) return false;
    if (!NeedsCellAccess(check_, "checkGrid%setCellAccess failed")) return false;
    DestroyGrid(s_.initMask);
    DebugLine("DestroyGrid for initMask");
    if (DebugDEM()) {
      WriteCheckRaster(dem_, check_, "check1_");
      WriteCheckRaster(dem_, dem_.elev, "chkDEM_");
    }
    return true;
  }

  // Used for the first pass and again for the second, once the old area grid is freed. The aspect
  // grid is the mask, so PrepareAccumulation must have loaded it.
  bool NewAreaGrid() {
    CreateGrid(accum_, {.gridTemplate = &dem_, .initialValue = 0.0f});
    if (accum_.status != 0) return Fail("CreateGrid failed for accum"), false;
    DebugLine("CreateGrid for accum");
    R8MaskByRow(accum_, dem_.aspect);
    if (accum_.status != 0) return Fail("Mask failed for accum"), false;
    return NeedsCellAccess(accum_, "accum%setCellAccess failed");
  }

  bool Accumulate() {
    WriteMessage(" Accumulating");
    if (!NewAreaGrid()) return false;
    const bool tracing = s_.usePreferentialFlow;
    if (tracing) {
      CreateGrid(s_.initPointGrid, {.gridTemplate = &dem_, .initialValue = 0.0f});
      // Swapping with an empty vector also gives up the storage, which clear() would keep.
      std::vector<InitPointType>().swap(s_.initPoints);
    }
    ContributingAreaGrids grids{dem_, check_, accum_};
    AccumulateContributingArea(grids, tracing);
    if (tracing) return TraceD8Channels();
    return true;
  }

  // The D8-tracing mode re-routes the channels from the recorded heads along
  // weighted D8 paths, then accumulates again: the heads are forced and the
  // cells the paths entered start a channel from 2 cells.
  bool TraceD8Channels() {
    WriteMessage("Using initiation points to trace D8 flow path");
    const D8Coefficients& coefficients = s_.d8Coef;
    R4Grid_type flowAccum, plan, ndvi;
    I4Grid_type prefFlow;
    // Each optional input is fetched only if its coefficient or setting asks for it; one that is
    // not fetched goes to ConditionAlongLines as an empty grid.
    if (coefficients[3] > 0.0f) {
      WriteMessage("  Reading no-channel flow-accumulation raster");
      WriteMessage("    " + s_.noChannelsAccumFile);
      ReadGrid(flowAccum, s_.noChannelsAccumFile);
      if (flowAccum.status != 0) StopWithReport({.custom1 = "Error reading flowAccum raster", .abort = true});
      if (!SameGrid(flowAccum, dem_)) {
        StopWithReport({.custom1 = "Flow accumulation raster extent does not match DEM", .abort = true});
      }
    }
    WriteMessage("Getting D8 flow directions");
    if (coefficients[1] > 0.0f && !D8PlanCurvature(plan)) return false;
    if (s_.useNdvi || !TrimRight(s_.ndviFile).empty()) {
      ReadR4GridFile(ndvi, s_.ndviFile, {.refGrid = &dem_});
    }
    if (!TrimRight(s_.preferentialFlowRaster).empty() && !ReadPreferentialFlow(prefFlow)) return false;
    // A reference, not a copy, so it must not be used once s_.d8Aspect is destroyed below.
    R4Grid_type& scoringAspect = hasDataR4(s_.d8Aspect) ? s_.d8Aspect : dem_.aspect;
    ConditionAlongLines(dem_, coefficients, accum_, prefFlow, plan, scoringAspect, flowAccum, ndvi);
    DestroyGrid(accum_);
    WriteMessage("  Done");
    DestroyGrid(s_.d8Aspect);
    DestroyGrid(check_);
    // The recorded initiation points replace the candidates in check_; the second pass and
    // WriteNodes work from them.
    cloneR4(s_.initPointGrid, check_);
    DestroyGrid(s_.initPointGrid);
    if (!hasDataR4(check_)) return Fail("CreateGrid failed for checkGrid"), false;
    if (!NeedsCellAccess(check_, "checkGrid%setCellAccess failed")) return false;
    if (!NewAreaGrid()) return false;
    ContributingAreaGrids grids{dem_, check_, accum_};
    AccumulateContributingArea(grids, false);
    return true;
  }

  // Plan curvature at the D8 plan length scale: the DEM's own when it was
  // taken at that scale, else computed from the elevations.
  bool D8PlanCurvature(R4Grid_type& plan) {
    // The lengths are compared exactly: the stored curvature is reused only for the very same
    // length, and even a slight difference has it computed anew.
    if (hasDataR4(dem_.plan) && s_.d8PlanLength == s_.curvatureLength) {
      cloneR4(dem_.plan, plan);
      return hasDataR4(plan);
    }
    WriteMessage("Calculating surface metrics for D8 flow directions");
    CreateGrid(plan, {.gridTemplate = &dem_});
    if (plan.status != 0) return Fail("CreateGrid failed for plan"), false;
    const float nodata = GetNodataR4(dem_.elev);
    for (int32_t row = 1; row <= dem_.nrows; ++row) {
      for (int32_t col = 1; col <= dem_.ncols; ++col) {
        if (ExtractR4ValueColRow(dem_.elev, col, row) == nodata) continue;
        // Starting from nodata means that a cell for which surfaceMetricsZTC sets no curvature is
        // stored as nodata.
        float curvature = kMetricsNodata;
        // The length is halved into a radius, so a length of 50 is passed as 25.
        surfaceMetricsZTC(dem_.elev, s_.d8PlanLength / 2.0f,
                          {.col = col, .row = row, .planCurvature = &curvature});
        SetR4CellColRow(plan, col, row, curvature);
      }
    }
    return true;
  }

  bool ReadPreferentialFlow(I4Grid_type& prefFlow) {
    ReadGrid(prefFlow, s_.preferentialFlowRaster);
    if (prefFlow.status != 0) {
      Report({.calledFrom = kSource, .fileName = s_.preferentialFlowRaster});
      return false;
    }
    if (SameGrid(prefFlow, dem_)) return true;
    Report({.custom1 = "Flow raster extent does not match DEM"});
    auto extent = [](const char* title, const Grid_header& g) {
      WriteMessage(title);
      WriteMessage("  Ncols = " + FreeFormat(g.ncols));
      WriteMessage("  Nrows = " + FreeFormat(g.nrows));
      WriteMessage("  Xmin = " + FreeFormat(g.x0));
      WriteMessage("  Xmax = " + FreeFormat(g.xmax));
      WriteMessage("  Ymin = " + FreeFormat(g.y0));
      WriteMessage("  Ymax = " + FreeFormat(g.ymax));
    };
    extent("Flow raster:", prefFlow);
    extent("DEM:", dem_);
    return false;
  }

  // Gives dem0_ the same frame as dem_ and reads the elevation file afresh, so the node records
  // get the file's values whatever dem_.elev holds by now.
  bool ReadNodeElevations() {
    if (TrimRight(dem_.demFile).empty()) return Fail("GetElev failed for DEM0"), false;
    dem0_.SetGridHeader(dem_.ncols, dem_.nrows, dem_.x0, dem_.y0, {.cellsize = dem_.cellsize});
    dem0_.units = dem_.units;
    dem0_.nodata = dem_.nodata;
    dem0_.demFile = dem0_.refDemFile = dem_.demFile;
    dem0_.GetElev();
    if (dem0_.elev.status != 0) return Fail("GetElev failed for DEM0"), false;
    return NeedsCellAccess(dem0_.elev, "DEM0%elev%setCellAccess failed");
  }

  bool WriteNodes() {
    if (!ReadNodeElevations()) return false;
    // Used only to skip nodata cells; the elevation stored in a record comes from dem0_ in either
    // case.
    R4Grid_type& elev = hasDataR4(dem_.elev) ? dem_.elev : dem0_.elev;
    const float elevNodata = GetNodataR4(elev);
    for (int32_t row = 1; row <= dem_.nrows; ++row) {
      for (int32_t col = 1; col <= dem_.ncols; ++col) {
        const float v = ExtractR4ValueColRow(check_, col, row);
        // Both ends are open: -0.1 is taken, while 0 and -0.3 are not. The negated form also skips
        // a NaN, for which the comparisons are false.
        if (!(v > -0.3f && v < 0.0f)) continue;
        if (ExtractR4ValueColRow(elev, col, row) == elevNodata) continue;
        double x = 0.0, y = 0.0;
        dem_.GetXY(col, row, x, y);
        const float aspect = ExtractR4ValueColRow(dem_.aspect, col, row);
        // The record needs a D8 sector, so a negative aspect ends the whole run, and the temporary
        // node file goes with it.
        if (aspect < 0.0f) {
          Fail("Nodata aspect encountered");
          std::cout << "X, Y: " << FreeFormat(x) << FreeFormat(y) << '\n'
                    << "Col, row: " << FreeFormat(col) << FreeFormat(row) << std::endl;
          return false;
        }
        NodeRecord r;
        r.Put(0, x).Put(8, y).Put(16, AspectSectorD8(aspect));
        r.Put(20, ExtractR4ValueColRow(dem0_.elev, col, row));
        // The area is held in double, but only bytes 24 to 27 are left for it, so it is stored as
        // a float with about seven significant digits.
        r.Put(24, static_cast<float>(extractR8ValueColRow(accum_, col, row)));
        ++nodeCount_;
        // Records 1 to 5 are the header, so with the count already raised the first node goes to
        // record 6.
        if (!nodes_.Write(5 + nodeCount_, r)) return false;
      }
    }
    // The header is written last because the node count is known only now; direct access lets it
    // fill the five records left free.
    NodeRecord length, count, unused, xs, ys;
    length.Put(0, kNodeRecordBytes);
    count.Put(0, nodeCount_);
    xs.Put(0, dem_.x0).Put(8, dem_.xmax).Put(16, dem_.ncols).Put(20, 0.0);
    ys.Put(0, dem_.y0).Put(8, dem_.ymax).Put(16, dem_.nrows).Put(20, 0.0);
    return nodes_.Write(1, length) && nodes_.Write(2, count) && nodes_.Write(3, unused) &&
           nodes_.Write(4, xs) && nodes_.Write(5, ys);
  }

  bool WriteArea() {
    const std::string name = AccumulationOutputName(dem_);
    if (OutputClashesWithInput(dem_, name, kSource)) return false;
    WritefltR8(accum_, name);
    if (accum_.status != 0) return Fail("WriteFlt failed for accum grid"), false;
    WriteMessage("Created accumulation grid: " + name);
    DestroyGrid(accum_);
    DebugLine("DestroyGrid for accum");
    // This has to come before check_ is destroyed.
    if (DebugDEM()) WriteCheckRaster(dem_, check_, "check_");
    DestroyGrid(check_);
    DebugLine("DestroyGrid for checkGrid");
    return true;
  }

  DEM_type& dem_;
  FlowRunSettingsType& s_;
  R4Grid_type check_;
  R8Grid_type accum_;
  DEM_type dem0_;  // elevations as in the elevation file, for the node records
  NodeFile nodes_;
  int64_t nodeCount_ = 0;
};

}  // namespace

void AccumulateFlow(DEM_type& dem, const AccumulateFlowOptions& options) {
  // Failure is the default: an early return leaves -1, and 0 is set only after the whole run has
  // succeeded.
  dem.status = -1;
  WriteMessage("Identifying candidate initiation sites");
  AccumulationStateType& state = AccumulationState();
  // Only the thresholds given are replaced; the others keep the value already in the shared state.
  if (options.minShare) state.minShare = *options.minShare;
  if (options.maxShare) state.maxShare = *options.maxShare;
  if (options.planThreshold) state.planThreshold = *options.planThreshold;
  FlowAccumulation run(dem);
  if (!run.Run()) return;
  WriteMessage("NumNodes: " + FreeFormat(static_cast<int32_t>(run.nodeCount())));
  std::cout << " Noderec: " << FreeFormat(static_cast<int32_t>(run.nodeCount())) << std::endl;
  dem.status = 0;
}

}  // namespace stormreach
