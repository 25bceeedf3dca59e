/*
 * Traces a path downslope from each channel head and rewrites the aspect of the cells it leaves.
 * TraceInitiationPaths checks its inputs, then has GuidedTracer create its grid of step codes
 * before any tracing. Trace moves one cell at a time, and ChooseStep picks each direction from the
 * water mask, the codes of earlier paths, the guide and finally the aspect. Later paths see the
 * codes and marks of earlier ones, so the scan order of the heads affects the result.
 */
#include "dem/accumulation/guided_tracing.h"

#include <cmath>
#include <cstdint>

#include "dem/conditioning/run_settings.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "TraceInitiationPaths in DEM_Module";

struct Candidate {
  int32_t code = 0;
  float elevation = 0.0f;  // magnitude
  int32_t guide = 0;
};

// Better: larger guide value, then lower elevation; the earlier in scan order keeps a tie.
bool Better(const Candidate& a, const Candidate& b) {
  if (a.guide != b.guide) return a.guide > b.guide;
  return a.elevation < b.elevation;
}

class GuidedTracer {
 public:
  GuidedTracer(DEM_type& dem, I4Grid_type& guide)
      : dem_(dem), guide_(guide), settings_(FlowRunSettings()),
        nodata_(GetNodataR4(dem.elev)), useMask_(hasDataI4(settings_.waterMask)) {}

  bool Prepare() {
    // Zero means that no path has left the cell, the state ChooseStep relies on.
    CreateGrid(codes_, {.gridTemplate = &dem_, .initialValue = 0.0f});
    return codes_.status == 0;
  }

  void TraceAll() {
    R4Grid_type& heads = settings_.initPointGrid;
    for (int32_t row = 1; row <= heads.nrows; ++row) {
      for (int32_t col = 1; col <= heads.ncols; ++col) {
        // The test is for exactly 1, because the grid also receives 2 on cells entered during this
        // same scan, and those must not start paths of their own.
        if (ExtractR4ValueColRow(heads, col, row) == 1.0f) Trace(col, row);
      }
    }
  }

 private:
  float Elev(int32_t col, int32_t row) { return ExtractR4ValueColRow(dem_.elev, col, row); }
  // The D8 code of the cell's aspect; -1 where it has none.
  int32_t AspectCode(int32_t col, int32_t row) {
    return NearestD8Code(ExtractR4ValueColRow(dem_.aspect, col, row));
  }

  int32_t ChooseStep(int32_t col, int32_t row, float z, int32_t previous) {
    if (useMask_ && ExtractI4ValueColRow(settings_.waterMask, col, row) > 0) return AspectCode(col, row);
    // The step straight back to the cell just left is skipped; 0 matches no direction, so a head
    // looks at all eight.
    const int32_t back = previous > 0 ? OppositeCode(kD8Codes, previous) : 0;
    Candidate best;
    for (int32_t k = 1; k <= 8; ++k) {
      if (k == back) continue;
      const Compass to = ToCompass(kD8Codes, k);
      const int32_t c = col + ColStep(to), r = row + RowStep(to);
      const float zn = Elev(c, r);
      if (zn == nodata_ || std::fabs(zn) >= z) continue;
      // Returns at once, ahead of any guide candidate found earlier in the scan. Such a cell is a
      // head or was entered before, so Trace ends on arriving there.
      if (ExtractI4ValueColRow(codes_, c, r) > 0) return k;  // a path has left it
      const int32_t g = ExtractI4ValueColRow(guide_, c, r);
      if (g <= 0) continue;
      const Candidate candidate{k, std::fabs(zn), g};
      // A guide of 5 beats one of 3 whatever the elevations; with equal guides, 101 m beats 102 m.
      if (best.code == 0 || Better(candidate, best)) best = candidate;
    }
    return best.code != 0 ? best.code : AspectCode(col, row);
  }

  void Trace(int32_t col, int32_t row) {
    R4Grid_type& heads = settings_.initPointGrid;
    float z = Elev(col, row);
    int32_t previous = 0;
    while (true) {
      const int32_t d = ChooseStep(col, row, z, previous);
      if (d < 1) return;
      const Compass to = ToCompass(kD8Codes, d);
      // Written before the position moves on. A path stops at cells already marked, so the aspect
      // ChooseStep falls back on is still the cell's own.
      SetR4CellColRow(dem_.aspect, col, row, AzimuthR4(to));
      SetI4Cell(codes_, col, row, d);
      previous = d;
      col += ColStep(to);
      row += RowStep(to);
      // This stop also rules out endless circling: a path goes on only into unmarked cells and
      // marks each one with 2.
      if (ExtractR4ValueColRow(heads, col, row) > 0.0f) return;
      z = Elev(col, row);
      // Tested before the mark is set, so cells without elevation are not marked.
      if (z == nodata_) return;
      SetR4CellColRow(heads, col, row, 2.0f);
    }
  }

  DEM_type& dem_;
  I4Grid_type& guide_;
  FlowRunSettingsType& settings_;
  float nodata_;
  bool useMask_;
  I4Grid_type codes_;  // code of the step a path took from the cell
};

}  // namespace

void TraceInitiationPaths(DEM_type& dem, I4Grid_type& guide) {
  // The guide is read cell for cell with the DEM, so it must share its cells.
  if (!hasDataI4(guide) || guide.ncols != dem.ncols || guide.nrows != dem.nrows) {
    Report(kSource, "Guide grid must have the DEM's columns and rows");
    return;
  }
  if (!hasDataR4(dem.elev) || !hasDataR4(dem.aspect)) {
    Report(kSource, "DEM elevations and aspect must be loaded");
    return;
  }
  GuidedTracer tracer(dem, guide);
  if (!tracer.Prepare()) return;
  tracer.TraceAll();
}

}  // namespace stormreach
