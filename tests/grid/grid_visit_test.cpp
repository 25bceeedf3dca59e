#include "grid/grid_visit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

namespace stormreach {
namespace {

// The element type VisitGrid hands over, or 0 bytes when it visited nothing;
// the visited grid is the object passed, and the result says whether it was.
template <class Header>
size_t VisitedBytes(Header& grid, const std::type_info*& element) {
  size_t bytes = 0;
  element = nullptr;
  const bool visited = VisitGrid(grid, [&](auto& typed) {
    using T = GridElement<decltype(typed)>;
    static_assert(std::is_const_v<std::remove_reference_t<decltype(typed)>> ==
                  std::is_const_v<Header>);
    EXPECT_EQ(static_cast<const void*>(&typed), static_cast<const void*>(&grid));
    bytes = sizeof(T);
    element = &typeid(T);
  });
  EXPECT_EQ(visited, bytes != 0);
  return bytes;
}

template <class T>
void ExpectVisitedAs() {
  TypedGrid<T> grid;
  Grid_header& header = grid;
  const Grid_header& constHeader = grid;
  const std::type_info* element = nullptr;
  EXPECT_EQ(VisitedBytes(header, element), sizeof(T));
  EXPECT_EQ(*element, typeid(T));
  EXPECT_EQ(VisitedBytes(constHeader, element), sizeof(T));
  EXPECT_EQ(*element, typeid(T));
}

TEST(VisitGrid, EachOfTheSixGridsIsVisitedAsItsOwnElementType) {
  ExpectVisitedAs<float>();
  ExpectVisitedAs<double>();
  ExpectVisitedAs<int8_t>();
  ExpectVisitedAs<int16_t>();
  ExpectVisitedAs<int32_t>();
  ExpectVisitedAs<int64_t>();
}

TEST(VisitGrid, AHeaderOfNoElementTypeIsNotVisited) {
  struct OtherGrid : Grid_header {};  // as a DEM's header is
  Grid_header bare;
  OtherGrid other;
  const std::type_info* element = nullptr;
  EXPECT_EQ(VisitedBytes(bare, element), 0u);
  EXPECT_EQ(VisitedBytes(other, element), 0u);
}

}  // namespace
}  // namespace stormreach
