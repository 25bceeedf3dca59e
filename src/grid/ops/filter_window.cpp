// The filter's parameters and window arrays (see wd_mean_filter.h): where the
// parameters come from, and the area weights of the cells of the circle.
#include "grid/ops/wd_mean_filter.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "build_info.h"
#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/directions.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "SUBROUTINE Init_WD_mean in MODULE Filters";
constexpr double kHalfDiagonal = kSqrt2 / 2.0;  // half a unit cell's diagonal
// Keeps the rounding of an absurd radius in cells within int32 arithmetic;
// arrays that large cannot be had anyway and are reported as such.
constexpr double kLargestHalfWidth = 1.0e8;

struct FilterState {
  FilterParameters parameters;
  bool arraysExist = false;
  FilterWindowArrays arrays;
};
FilterState& State() {
  static FilterState state;
  return state;
}

// ---- where the parameters come from ----

struct ParameterLine {
  const char* prompt;   // console prompt, written without ending the line
  const char* trailer;  // text after the value in the parameter file
};
constexpr ParameterLine kRadiusLine{"Radius: ", "   , radius (m)"};
constexpr ParameterLine kAlphaFitLine{"Alpha fit: ", "   , alpha fit"};
constexpr ParameterLine kAlphaMeanLine{"Alpha mean: ", "   , alpha mean"};

[[noreturn]] void StopOnUnreadableFile(int32_t code, const std::string& file) {
  StopWithReport({.code = code, .calledFrom = kSource, .fileName = file, .abort = true});
}

// The first free-format item of the next line of the parameter file.
template <class V>
void ReadFileValue(int32_t unit, const std::string& file, V& value) {
  std::vector<std::string> items;
  const int rc = ReadFreeItems(unit, 1, items);
  if (rc != 0 || items.empty()) {
    CloseUnit(unit);
    StopOnUnreadableFile(rc == kEndOfFile ? 5 : 3, file);
  }
  if (!ParseFreeItem(items.front(), value)) {
    CloseUnit(unit);
    StopOnUnreadableFile(3, file);
  }
}

// One answer from the console: the first free-format item of the next line
// that holds one. Console input that ends, or an answer that is not a number
// of the expected kind, stops the process with a message instead of asking
// again and again.
template <class V>
void AskConsole(const ParameterLine& line, V& value) {
  std::fputs(line.prompt, stdout);
  std::fflush(stdout);
  std::string answer;
  for (;;) {
    if (!std::getline(std::cin, answer)) {
      StopWithReport({.calledFrom = kSource,
                      .custom1 = "Console input ended before the filter parameters were read",
                      .abort = true});
    }
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    if (!Trim(answer).empty()) break;  // a blank line is no answer yet
  }
  const std::vector<std::string> items = SplitFreeItems(answer);
  if (items.empty() || !ParseFreeItem(items.front(), value)) {
    StopWithReport({.calledFrom = kSource,
                    .custom1 = std::string("Cannot read a number for ") + line.prompt,
                    .custom2 = "Answer: " + TrimRight(answer),
                    .abort = true});
  }
}

// A line of the parameter file: the value written free-format, then its trailer.
std::string FileLine(const std::string& value, const ParameterLine& line) {
  std::string text(" ");
  text += value;
  text += line.trailer;
  return text;
}

// Writes the three lines under a temporary name and renames the file into
// place, so a failed write never leaves a cut parameter file. Failures are
// silent: the values are in force for this run either way.
void SaveParameterFile(int32_t unit, const std::string& file, const FilterParameters& p) {
  StagedFiles staged;  // an uncommitted temporary is removed when it ends
  if (OpenTextUnit(unit, staged.Stage(file), FileStatus::Replace, FileAction::Write) != 0) return;
  const bool written =
      WriteTextLine(unit, FileLine(FreeFormat(p.radius), kRadiusLine)) == 0 &&
      WriteTextLine(unit, FileLine(FreeFormat(p.alphaFit), kAlphaFitLine)) == 0 &&
      WriteTextLine(unit, FileLine(FreeFormat(p.alphaMean), kAlphaMeanLine)) == 0;
  if (CloseUnit(unit) == 0 && written) staged.Commit();
}

// Parameters from the parameter file, or from the console (then saved).
void ReadParameters(FilterParameters& p) {
  const std::string file = build_info::kFilterParameterFile;
  const int32_t unit = GetFreeUnit();
  if (OpenTextUnit(unit, file, FileStatus::Old, FileAction::Read) == 0) {
    ReadFileValue(unit, file, p.radius);
    ReadFileValue(unit, file, p.alphaFit);
    ReadFileValue(unit, file, p.alphaMean);
    CloseUnit(unit);
    return;
  }
  AskConsole(kRadiusLine, p.radius);
  AskConsole(kAlphaFitLine, p.alphaFit);
  AskConsole(kAlphaMeanLine, p.alphaMean);
  SaveParameterFile(unit, file, p);
}

void EchoParameters(const FilterParameters& p) {
  WriteFreeLine(kScreenUnit, "Radius:         " + FreeFormat(p.radius));
  WriteFreeLine(kScreenUnit, "Alpha fit:      " + FreeFormat(p.alphaFit));
  WriteFreeLine(kScreenUnit, "Alpha mean:     " + FreeFormat(p.alphaMean));
}

// ---- the window arrays ----

// rc rounded to the nearest whole number (halves away from zero), at least 1.
int32_t HalfWidthFor(double rc) {
  if (!(std::fabs(rc) < kLargestHalfWidth)) return rc > 0.0 ? static_cast<int32_t>(kLargestHalfWidth) : 1;
  const auto n = static_cast<int32_t>(rc >= 0.0 ? rc + 0.5 : rc - 0.5);
  return n < 2 ? 1 : n;
}

bool AllocateArrays(FilterWindowArrays& a, int32_t n) {
  a.halfWidth = n;
  const auto side = static_cast<size_t>(2 * static_cast<int64_t>(n) + 1);
  try {
    for (std::vector<double>* array :
         {&a.areaWeight, &a.fitWeight, &a.offsetX, &a.offsetY, &a.fitWeightX, &a.fitWeightY,
          &a.fitWeightXX, &a.fitWeightXY, &a.fitWeightYY}) {
      array->assign(side * side, 0.0);
    }
  } catch (const std::bad_alloc&) {
    a = FilterWindowArrays{};  // no half-built window is ever left behind
    return false;
  } catch (const std::length_error&) {
    a = FilterWindowArrays{};
    return false;
  }
  return true;
}

void FillArrays(FilterWindowArrays& a, double rc) {
  const int32_t n = a.halfWidth;
  for (int32_t j = -n; j <= n; ++j) {
    for (int32_t i = -n; i <= n; ++i) {
      if (static_cast<double>(i) * i + static_cast<double>(j) * j <= rc * rc) {
        a.offsetX[a.at(i, j)] = i;
        a.offsetY[a.at(i, j)] = j;
      }
    }
  }
  a.areaWeight[a.at(0, 0)] = 1.0;
  // One octant (0 <= j <= i) is computed and mirrored into the other seven.
  for (int32_t j = 0; j <= n; ++j) {
    for (int32_t i = j; i <= n; ++i) {
      if (a.offsetX[a.at(i, j)] <= 0.0) continue;  // i >= 1 and within the circle
      const double w = CellInCircleFraction(i, j, rc);
      a.areaWeight[a.at(i, j)] = w;
      a.areaWeight[a.at(-i, j)] = w;
      a.areaWeight[a.at(j, i)] = w;
      a.areaWeight[a.at(-j, i)] = w;
    }
    if (j > 0) {
      for (int32_t i = -n; i <= n; ++i) a.areaWeight[a.at(i, -j)] = a.areaWeight[a.at(i, j)];
    }
  }
  for (size_t k = 0; k < a.areaWeight.size(); ++k) {
    a.fitWeight[k] = a.areaWeight[k] * a.areaWeight[k];
  }
  for (size_t k = 0; k < a.areaWeight.size(); ++k) a.fitWeightX[k] = a.fitWeight[k] * a.offsetX[k];
  for (size_t k = 0; k < a.areaWeight.size(); ++k) a.fitWeightY[k] = a.fitWeight[k] * a.offsetY[k];
  for (size_t k = 0; k < a.areaWeight.size(); ++k) a.fitWeightXX[k] = a.fitWeightX[k] * a.offsetX[k];
  for (size_t k = 0; k < a.areaWeight.size(); ++k) a.fitWeightXY[k] = a.fitWeightX[k] * a.offsetY[k];
  for (size_t k = 0; k < a.areaWeight.size(); ++k) a.fitWeightYY[k] = a.fitWeightY[k] * a.offsetY[k];
}

void ReportArraysUnavailable() {
  Report({.code = 200, .calledFrom = kSource, .objectName = "Global arrays"});
}

}  // namespace

double CellInCircleFraction(int32_t i, int32_t j, double rc) {
  // Fold the cell into the octant 0 <= j <= i; the circle is symmetric.
  double a = std::fabs(static_cast<double>(i));
  double b = std::fabs(static_cast<double>(j));
  if (b > a) std::swap(a, b);
  if (a == 0.0) return 1.0;  // the centre cell

  const double d = rc - std::sqrt(a * a + b * b);
  if (d >= kHalfDiagonal) return 1.0;
  if (-d >= kHalfDiagonal) return 0.0;

  const double x1 = a - 0.5, x2 = a + 0.5, y1 = b - 0.5, y2 = b + 0.5;
  auto inside = [rc](double x, double y) { return std::sqrt(x * x + y * y) < rc; };
  if (!inside(x1, y1)) return 0.0;  // the nearest corner
  if (inside(x2, y2)) return 1.0;   // the farthest corner

  // The part inside, in the cell's own unit square, the arc replaced by its chord.
  double u[5], v[5];
  int count = 0;
  auto add = [&](double uu, double vv) {
    u[count] = uu;
    v[count] = vv;
    ++count;
  };
  add(0.0, 0.0);
  if (!inside(x2, y1)) {
    add(std::sqrt(rc * rc - y1 * y1) - x1, 0.0);
  } else {
    add(1.0, 0.0);
    add(1.0, std::sqrt(rc * rc - x2 * x2) - y1);
  }
  if (!inside(x1, y2)) {
    add(0.0, std::sqrt(rc * rc - x1 * x1) - y1);
  } else {
    add(std::sqrt(rc * rc - y2 * y2) - x1, 1.0);
    add(0.0, 1.0);
  }
  double twiceArea = 0.0;
  for (int k = 0; k < count; ++k) {
    const int next = (k + 1) % count;
    twiceArea += u[k] * v[next] - u[next] * v[k];
  }
  return 0.5 * std::fabs(twiceArea);
}

void Init_WD_mean(double cellsize, const InitWDMeanOptions& options) {
  FilterState& s = State();
  FilterParameters p = s.parameters;
  if (options.radius && options.alphaFit) {
    p.radius = static_cast<double>(*options.radius);
    p.alphaFit = *options.alphaFit;
    p.alphaMean = options.alphaMean.value_or(0);
  } else {
    ReadParameters(p);
  }
  EchoParameters(p);

  if (s.arraysExist) {
    // The arrays stay, and with them the radius and half-width they were built
    // for, so that callers sizing their own windows by the half-width match them.
    s.parameters.alphaFit = p.alphaFit;
    s.parameters.alphaMean = p.alphaMean;
    ReportArraysUnavailable();
  } else {
    const double rc = p.radius / cellsize;
    p.halfWidth = HalfWidthFor(rc);
    s.parameters = p;
    if (AllocateArrays(s.arrays, p.halfWidth)) {
      FillArrays(s.arrays, rc);
      s.arraysExist = true;
    } else {
      ReportArraysUnavailable();
    }
  }
  if (options.halfWidthOut != nullptr) *options.halfWidthOut = s.parameters.halfWidth;
}

void ReleaseFilterArrays() {
  FilterState& s = State();
  s.arrays = FilterWindowArrays{};
  s.arraysExist = false;
}

const FilterParameters& FilterSettings() { return State().parameters; }

const FilterWindowArrays* FilterArrays() {
  const FilterState& s = State();
  return s.arraysExist ? &s.arrays : nullptr;
}

}  // namespace stormreach
