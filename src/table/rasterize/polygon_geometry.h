// Geometry of polygon rasterizing, independent of the grid's element type:
// the cells one polygon edge passes through with the area of each lying on
// the edge's inner side, and the exact area of a polygon inside one cell.
//
// Rings are taken with the polygon on the right of their direction of travel
// (outer rings clockwise, holes counter-clockwise, y up).
#pragma once

#include <cstdint>
#include <vector>

#include "grid/grid_header.h"
#include "table/line_walk.h"

namespace stormreach::polygon_geometry {

// The position of map coordinate c in cells from the grid's corner `origin`;
// a position within 0.001 cells of a whole number is that whole number, so
// that a vertex put on a cell line lies on it exactly, however large the
// coordinates, and edges along cell sides mark only the inner cells.
double CellPosition(double c, double origin, double cellsize);

// The nearest lattice line, halves away from zero.
double NearestLatticeLine(double c, double origin, double cellsize);

// The cells of the grid that the edge (x1, y1) -> (x2, y2), clipped to the
// grid, passes through and of which a part lies on its inner side (the
// right-hand side), in the edge's direction of travel. A cell the edge only
// touches with its outer side is left out. `cells` is replaced.
void EdgeCells(const Grid_header& grid, double x1, double y1, double x2, double y2,
               std::vector<LineCell>& cells);

// The exact fraction of cells covered by one polygon, cell by cell: the
// edges are sorted into the columns they span, so a cell's area sums only
// the edges above or through it in its own column. The edges are kept in
// cell positions (CellPosition), as the edge walk sees them.
class CellCoverage {
 public:
  // x, y: the polygon's vertices, rings one after another, each closed;
  // ringStarts: 0-based first vertex of each ring. Columns outside
  // firstCol..lastCol are never asked for.
  CellCoverage(const Grid_header& grid, const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<int32_t>& ringStarts, int32_t firstCol, int32_t lastCol);
  // Fraction (0..1) of cell (col, row) inside the polygon.
  double Fraction(int32_t col, int32_t row) const;
  // Whether the centre of cell (col, row) lies inside the polygon: the rings
  // wind clockwise around it more often than counter-clockwise (the rule
  // Fraction follows, so a cell wholly inside has fraction 1).
  bool CentreInside(int32_t col, int32_t row) const;

 private:
  struct Edge {
    double x1, y1, x2, y2;  // in cells from the grid's corner
  };
  int32_t nrows_;
  int32_t firstCol_;
  std::vector<Edge> edges_;
  std::vector<std::vector<int32_t>> byColumn_;
};

// Twice the signed area of the rings (positive when the rings run clockwise,
// the polygon on their right).
double SignedRingArea(const std::vector<double>& x, const std::vector<double>& y,
                      const std::vector<int32_t>& ringStarts);

}  // namespace stormreach::polygon_geometry
