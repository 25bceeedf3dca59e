#include "dem/conditioning/force_flow.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

bool Adjacent(const LineCell& a, const LineCell& b) {
  return std::abs(a.col - b.col) <= 1 && std::abs(a.row - b.row) <= 1;
}

// The azimuth (radians clockwise from north) of the one-cell step a -> b;
// none for a step that is not a D8 step.
std::optional<float> StepAzimuth(const LineCell& a, const LineCell& b) {
  for (Compass point : kAllCompass)
    if (ColStep(point) == b.col - a.col && RowStep(point) == b.row - a.row) return AzimuthR4(point);
  return std::nullopt;
}

// Used only for the lines this operation accepts: an extent in x and in y,
// and every vertex inside the box of the DEM's reference points.
bool LineFitsDEM(const DEM_type& dem, const std::vector<double>& x, const std::vector<double>& y) {
  const auto [xmin, xmax] = std::minmax_element(x.begin(), x.end());
  const auto [ymin, ymax] = std::minmax_element(y.begin(), y.end());
  if (*xmax == *xmin || *xmin < dem.x0 || *xmax > dem.xmax) return false;
  if (*ymax == *ymin || *ymin < dem.y0 || *ymax > dem.ymax) return false;
  return true;
}

// The line's cells in order along it, consecutive repeats dropped and any
// gap between cells that are not neighbours bridged by the line walk, so
// every step of the chain is a D8 step.
void ChainOfLine(const DEM_type& dem, const std::vector<double>& x, const std::vector<double>& y,
                 std::vector<LineCell>& chain, std::vector<LineCell>& scratch) {
  chain.clear();
  for (size_t v = 0; v + 1 < x.size(); ++v) {
    scratch.clear();
    SegmentCells(dem, x[v], y[v], x[v + 1], y[v + 1], scratch);
    for (const LineCell& c : scratch) {
      if (!chain.empty() && chain.back() == c) continue;
      if (!chain.empty() && !Adjacent(chain.back(), c)) {
        std::vector<LineCell> bridge;
        WalkLineCells(chain.back(), c, bridge);
        if (bridge.front() != chain.back()) std::reverse(bridge.begin(), bridge.end());
        chain.insert(chain.end(), bridge.begin() + 1, bridge.end() - 1);
      }
      chain.push_back(c);
    }
  }
}

}  // namespace

void SegmentCells(const DEM_type& dem, double x1, double y1, double x2, double y2,
                  std::vector<LineCell>& cells) {
  std::vector<LineCell> step;
  if (!StepCells(dem.elev, x1, y1, x2, y2, step, /*inStepOrder=*/true)) return;
  cells.insert(cells.end(), step.begin(), step.end());
}

void ForceFlowAlongLines(DEM_type& dem, const std::string& fileName) {
  dem.status = -1;
  const std::string name = TrimRight(fileName);
  LineVectorType lines;
  ReadPolylineShapefile(lines, name, {.grid = &dem});
  if (lines.status != 0) {
    StopWithReport({.calledFrom = "ForceFlowAlongLines in DEM_Module",
                    .custom1 = "readPolylineShapefile failed for " + name,
                    .abort = true});
  }
  std::vector<double> x, y;
  std::vector<LineCell> chain, scratch;
  for (int64_t r = 1; r <= lines.numRecords; ++r) {
    lines.Vertices(r, x, y);
    if (x.empty() || !LineFitsDEM(dem, x, y)) continue;
    ChainOfLine(dem, x, y, chain, scratch);
    if (chain.empty()) continue;
    const float first = ExtractR4ValueColRow(dem.elev, chain.front().col, chain.front().row);
    const float last = ExtractR4ValueColRow(dem.elev, chain.back().col, chain.back().row);
    if (first == 0.0f || last == 0.0f) continue;
    if (last > first || (last == first && chain.back().col < chain.front().col))
      std::reverse(chain.begin(), chain.end());
    for (size_t j = 0; j + 1 < chain.size(); ++j)
      if (const std::optional<float> a = StepAzimuth(chain[j], chain[j + 1]))
        SetR4CellColRow(dem.aspect, chain[j].col, chain[j].row, *a);
  }
  lines.DestroySegments();
  dem.status = 0;
}

}  // namespace stormreach
