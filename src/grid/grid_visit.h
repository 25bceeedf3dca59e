// One dispatch from a grid known only as a Grid_header to its element type.
// VisitGrid calls `visit` with the grid as the TypedGrid of its element type
// (R4, R8, I1, I2, I4 or I8; const when the header is const) and returns true;
// for anything else (a bare header, a DEM_type) it calls nothing and returns
// false, so the caller reports the unknown type in its own words.
//
//   VisitGrid(grid, [&](auto& typed) {
//     using T = GridElement<decltype(typed)>;
//     if constexpr (std::is_integral_v<T>) WriteBody(typed); else ...
//   });
//
// The visitor is compiled for all six types; `if constexpr` on GridElement
// picks what applies to each.
#pragma once

#include <cstdint>
#include <type_traits>

#include "grid/grid.h"

namespace stormreach {

// The element type of a typed grid (or a reference to one).
template <class G>
using GridElement = typename std::remove_cvref_t<G>::value_type;

namespace grid_visit_detail {

template <class T, class Header, class Visitor>
bool VisitAs(Header& grid, Visitor& visit) {
  using Typed = std::conditional_t<std::is_const_v<Header>, const TypedGrid<T>, TypedGrid<T>>;
  auto* typed = dynamic_cast<Typed*>(&grid);
  if (typed == nullptr) return false;
  visit(*typed);
  return true;
}

}  // namespace grid_visit_detail

template <class Header, class Visitor>
  requires std::is_base_of_v<Grid_header, std::remove_const_t<Header>>
bool VisitGrid(Header& grid, Visitor&& visit) {
  using Base = std::conditional_t<std::is_const_v<Header>, const Grid_header, Grid_header>;
  Base& header = grid;
  using grid_visit_detail::VisitAs;
  return VisitAs<float>(header, visit) || VisitAs<double>(header, visit) ||
         VisitAs<int8_t>(header, visit) || VisitAs<int16_t>(header, visit) ||
         VisitAs<int32_t>(header, visit) || VisitAs<int64_t>(header, visit);
}

}  // namespace stormreach
