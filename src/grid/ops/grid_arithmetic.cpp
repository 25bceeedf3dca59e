/*
 * Combines two grids cell by cell into a newly created grid, which is returned by value. The
 * product, difference and quotient functions share one frame, which tests the dimensions, creates
 * the result and then walks the rows; they hand it only their operation and message texts. NDVI
 * runs its own sequence of the same steps, because it demands equal extents and keeps the first
 * image's nodata instead of -9999.
 */
#include "grid/ops/grid_arithmetic.h"

#include <cmath>
#include <span>

#include "foundation/messages.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

using row_pass::HoldsCells;

constexpr float kResultNodata = -9999.0f;

struct CombineTexts {
  const char* source;
  const char* createFailure;
  const char* bufferName;  // named when a row buffer cannot be had
};

// The frame of the grid-by-grid combinations: dimension test, the result on
// a's header with nodata -9999, then the rows. `op` sees only cells where
// both inputs have data.
template <class T, class Op>
TypedGrid<T> CombineIntoNewGrid(TypedGrid<T>& a, TypedGrid<T>& b, const CombineTexts& texts,
                                Op op) {
  TypedGrid<T> result;
  // An input without cells is refused with the same report as unequal dimensions.
  if (!HoldsCells(a) || !HoldsCells(b) || a.ncols != b.ncols || a.nrows != b.nrows) {
    Report(texts.source, "Input grid dimensions do not match");
    return result;
  }
  CreateGrid(result, {.gridTemplate = &a, .nodata = kResultNodata});
  if (result.status != 0) {
    Report(texts.source, texts.createFailure);
    return result;
  }
  const T aNodata = GridNodata(a);
  const T bNodata = GridNodata(b);
  // Float and double both hold -9999 exactly, so the cast value equals the nodata given to
  // CreateGrid and exact comparisons will find it.
  const T none = static_cast<T>(kResultNodata);
  CombineRows(
      result, {.source = texts.source, .bufferName = texts.bufferName},
      [=](std::span<T> out, std::span<const T> av, std::span<const T> bv) {
        const size_t n = out.size();
        for (size_t k = 0; k < n; ++k) {
          out[k] = av[k] != aNodata && bv[k] != bNodata ? op(av[k], bv[k]) : none;
        }
      },
      a, b);
  return result;
}


template <class T>
T Product(T v, T w) {
  return v * w;
}
template <class T>
T Difference(T v, T w) {
  return v - w;
}

}  // namespace

R4Grid_type MultiplyR4Grids(R4Grid_type& a, R4Grid_type& b) {
  return CombineIntoNewGrid(
      a, b, {"MultiplyR4Grids in Grid_module", "GreateGrid failed for multiplyR4Grids", "outRow"},
      Product<float>);
}

R8Grid_type MultiplyR8Grids(R8Grid_type& a, R8Grid_type& b) {
  return CombineIntoNewGrid(
      a, b, {"MultiplyR8Grids in Grid_module", "GreateGrid failed for multiplyR8Grids", "outRow"},
      Product<double>);
}

R4Grid_type SubtractR4Grids(R4Grid_type& a, R4Grid_type& b) {
  return CombineIntoNewGrid(
      a, b, {"SubtractR4Grids in Grid_module", "GreateGrid failed for subtractR4Grids", "outRow"},
      Difference<float>);
}

R8Grid_type SubtractR8Grids(R8Grid_type& a, R8Grid_type& b) {
  return CombineIntoNewGrid(
      a, b, {"SubtractR8Grids in Grid_module", "GreateGrid failed for subtractR8Grids", "outRow"},
      Difference<double>);
}

// The zero test sits in the operation itself, so a zero divisor gives the result's nodata on the
// same path as a quotient: 6 / 4 stores 1.5, 6 / 0 stores -9999.
R4Grid_type DivideR4Grids(R4Grid_type& a, R4Grid_type& b) {
  // -0.0 == 0 as well: no signed infinity from a negative zero.
  return CombineIntoNewGrid(
      a, b,
      {"DivideR4Grids in Grid_module", "CreateGrid failed for DivideR4Grids", "Row arrays"},
      [](float v, float w) { return w != 0.0f ? v / w : kResultNodata; });
}

R4Grid_type NDVI(R4Grid_type& first, R4Grid_type& second) {
  constexpr const char* kSource = "NDVI in Grid_Module";
  R4Grid_type result;
  if (!HoldsCells(first) || !HoldsCells(second) || !SameGrid(first, second)) {
    Report({.custom1 = "Function NDVI, image extents do not match"});
    return result;
  }
  CreateGrid(result, {.gridTemplate = &first});
  if (result.status != 0) return result;  // CreateGrid has said why
  const float nd = GetNodataR4(first);
  const float secondNd = GetNodataR4(second);
  // Data of 0.5 and 0.3 give about 0.2 / 0.8 = 0.25. The zero test looks at the sum alone, so 3
  // and -3 give nodata just as 0 and 0 do.
  auto index = [=](float a, float b) {
    if (a == nd || b == secondNd) return nd;
    const float sum = a + b;
    if (sum == 0.0f) return nd;
    // For 3e38 and -2e38 the sum is 1e38, but the difference of 5e38 overflows float to infinity,
    // which the next line turns into nodata.
    const float value = (a - b) / sum;
    return std::isinf(value) ? nd : value;  // a - b beyond the float range
  };
  CombineRows(
      result, {.source = kSource},
      [&](std::span<float> out, std::span<const float> av, std::span<const float> bv) {
        for (size_t k = 0; k < out.size(); ++k) out[k] = index(av[k], bv[k]);
      },
      first, second);
  return result;
}

}  // namespace stormreach
