// The distance-weighted mean filter: a circular moving window over a 4-byte
// real grid whose cells take part with the share of their area that lies
// inside the circle, at one map point (WDMeanAtPoint) or over every cell of a
// grid (WDMeanGrid), optionally with a weighted plane fit whose residuals make
// the mean robust.
//
// The filter's parameters (radius in metres, alpha fit, alpha mean) and its
// window arrays are one process-wide state, set by Init_WD_mean: from the
// caller, or else from the parameter file (build_info::kFilterParameterFile,
// a relative name being found in the folder of the run), or else from console
// prompts whose answers are then saved in that file. Both filters initialise
// it themselves, from the file or the console, when no window arrays exist.
// Nothing here is re-entrant: one thread at a time sets the parameters, builds
// or releases the arrays, or runs a filter (WDMeanGrid shares its own rows
// among threads internally).
//
// Window arrays are indexed by the column offset i and row offset j from the
// centre cell, each -n..n (n = halfWidth), i fastest; a positive j is a row
// further down. A cell is within the circle when i^2 + j^2 <= rc^2, rc being
// the radius in cells of the initialising cell size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "grid/grid.h"

namespace stormreach {

struct FilterParameters {
  double radius = 0.0;    // metres
  int32_t alphaFit = 0;   // grid filter: exponent of the plane-fit residual weights; <= 0: no fit
  int32_t alphaMean = 0;  // grid filter: exponent of the mean-departure weights of the fit; <= 0: none
  int32_t halfWidth = 0;  // n; at least 1 once initialised
};

// The nine window arrays, (2n + 1)^2 values each.
struct FilterWindowArrays {
  int32_t halfWidth = 0;
  std::vector<double> areaWeight;  // area share inside the circle; 1 at the centre, 0 outside
  std::vector<double> fitWeight;   // areaWeight^2
  std::vector<double> offsetX;     // i within the circle, 0 elsewhere
  std::vector<double> offsetY;     // j within the circle, 0 elsewhere
  std::vector<double> fitWeightX, fitWeightY;                 // fitWeight x offset
  std::vector<double> fitWeightXX, fitWeightXY, fitWeightYY;  // fitWeightX/Y x offset

  int32_t side() const { return 2 * halfWidth + 1; }
  size_t at(int32_t i, int32_t j) const {
    return static_cast<size_t>(j + halfWidth) * static_cast<size_t>(side()) +
           static_cast<size_t>(i + halfWidth);
  }
};

struct InitWDMeanOptions {
  std::optional<float> radius{};     // metres; with alphaFit, the values are taken from the call
  int32_t* halfWidthOut = nullptr;   // n of the arrays in force on return
  std::optional<int32_t> alphaFit{};
  std::optional<int32_t> alphaMean{};  // absent with radius and alphaFit given: 0
};
// Sets the parameters (from the call, the parameter file or the console),
// echoes them on the console and builds the window arrays. The half-width is
// the radius in cells rounded to the nearest whole number (halves away from
// zero), at least 1. While arrays exist they are kept ("Global arrays" is
// reported, as for memory that cannot be had) together with the radius and
// half-width that describe them; the alphas of the call take effect.
// A parameter file or console answer that cannot be read as the expected
// number, and console input that ends, stop the process with a message.
void Init_WD_mean(double cellsize, const InitWDMeanOptions& options = {});

// The weight of window cell (i, j) in a circle of rc cells: the share of the
// cell's area inside the circle, the arc between the edge crossings taken as
// its chord; 1 when the cell lies wholly inside, 0 when wholly outside.
double CellInCircleFraction(int32_t i, int32_t j, double rc);

// Frees the window arrays; the parameters stay. Without arrays it does nothing.
void ReleaseFilterArrays();

const FilterParameters& FilterSettings();
const FilterWindowArrays* FilterArrays();  // null while no arrays exist

struct WDMeanAtPointOptions {
  // Caller arrays over the window (halfWidth of the arrays in force), i fastest;
  // an empty span is an absent argument. Arrays of another size are refused.
  std::span<float> fittedOut{};    // the fitted plane (a departure from the mean) at every cell
  float* meanOut = nullptr;        // the mean of the qualifying cells; 0 when there is none
  std::span<float> residualOut{};  // each qualifying cell's departure from the plane
  std::span<const float> cellFactor{};  // multiplies each cell's qualifying flag
};
// Around the cell holding (x, y): cells within the circle whose value is above
// 0 qualify. The mean is their (cell-factor weighted) sum over their whole
// count; the plane is their least-squares plane about the mean, each squared
// departure weighted by fitWeight. fittedOut and residualOut are -9999 where
// nothing is computed: a centre not above 0 or outside the grid, nothing
// qualifying, all qualifying values equal, or qualifying cells that fix no
// plane (a singular system, such as cells on one line).
void WDMeanAtPoint(double x, double y, R4Grid_type& grid, const WDMeanAtPointOptions& options = {});

// Filters every cell of `input` whose value is 0 or more into `output` (a copy
// of the input when it holds no values): the centre value plus the weighted
// mean of the departures of the qualifying cells (value 0 or more) within the
// circle. Weights: the area weights; with alphaFit >= 1 also the residuals of
// a weighted plane fit (weighted by the departures from the area-weighted mean
// when alphaMean >= 1). A cell whose qualifying values all equal it is kept;
// so is one whose fit leaves a largest residual of 0 or no weight; a fit that
// fixes no plane falls back to the area weights. A console line every 500 rows.
void WDMeanGrid(R4Grid_type& input, R4Grid_type& output);

}  // namespace stormreach
