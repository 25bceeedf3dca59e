#include "grid/decimate.h"

#include <algorithm>
#include <vector>

#include "grid/cell_access.h"

namespace stormreach {

R4Grid_type DecimateR4(R4Grid_type& g, int32_t c) {
  R4Grid_type result;
  result.status = -1;
  if (c < 1 || c > g.ncols || c > g.nrows) return result;
  const int32_t newCols = g.ncols / c;
  const int32_t newRows = g.nrows / c;
  // The remainders are split around the blocks, the smaller part first.
  const int32_t firstCol = (g.ncols % c) / 2 + 1;
  const int32_t firstRow = (g.nrows % c) / 2 + 1;
  const double newDy = g.dy * c;
  double x = 0.0, y = 0.0;
  g.GetXY(firstCol, firstRow, x, y);
  CreateGrid(result, {.ncols = newCols, .nrows = newRows, .x0 = x,
                      .y0 = y - (newRows - 1) * newDy, .cellsize = g.cellsize * c,
                      .dx = g.dx * c, .dy = newDy, .nodata = g.nodata});
  if (result.status != 0) return result;
  for (int32_t i = 1; i <= newRows; ++i) {
    const int32_t sourceRow = firstRow + c * (i - 1);
    for (int32_t j = 1; j <= newCols; ++j) {
      SetR4CellColRow(result, j, i, ExtractR4ValueColRow(g, firstCol + c * (j - 1), sourceRow));
    }
  }
  result.status = 0;
  return result;
}

namespace {

// Weights of the four edges of a coarse cell for the fine cell at block
// column w and block row m (from 1, m from the top), in single precision.
struct EdgeWeights {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

std::vector<EdgeWeights> BuildEdgeWeights(int32_t u) {
  std::vector<EdgeWeights> table(static_cast<size_t>(u) * static_cast<size_t>(u));
  const float twoU = 2.0f * static_cast<float>(u);
  for (int32_t m = 1; m <= u; ++m) {
    for (int32_t w = 1; w <= u; ++w) {
      const float dL = static_cast<float>(w - 1) / twoU;
      const float dR = static_cast<float>(u - w + 1) / twoU;
      const float dT = static_cast<float>(m - 1) / twoU;
      const float dB = static_cast<float>(u - m + 1) / twoU;
      const float pL = (1.0f - dL) * dR * dT * dB;
      const float pT = (1.0f - dT) * dL * dR * dB;
      const float pR = (1.0f - dR) * dL * dT * dB;
      const float pB = (1.0f - dB) * dL * dR * dT;
      const float s = pL + pT + pR + pB;
      EdgeWeights& e = table[static_cast<size_t>((m - 1) * u + (w - 1))];
      if (s == 0.0f) {  // the block's first cell lies on the left and the top edge
        e = {0.5f, 0.5f, 0.0f, 0.0f};
      } else {
        e = {pL / s, pT / s, pR / s, pB / s};
      }
    }
  }
  return table;
}

// Interpolates along an edge from corner a (guide ga) to corner b (guide gb)
// at guide value v; an edge with equal guides blends by position instead.
float EdgeValue(float a, float b, float ga, float gb, float v, float position) {
  float s = position;
  if (ga != gb) s = std::clamp((v - ga) / (gb - ga), 0.0f, 1.0f);
  return (1.0f - s) * a + s * b;
}

}  // namespace

std::array<float, 4> RefineEdgeWeights(int32_t factor, int32_t w, int32_t m) {
  if (factor < 1 || w < 1 || w > factor || m < 1 || m > factor) return {0.0f, 0.0f, 0.0f, 0.0f};
  const EdgeWeights e = BuildEdgeWeights(factor)[static_cast<size_t>((m - 1) * factor + (w - 1))];
  return {e.left, e.top, e.right, e.bottom};
}

R4Grid_type RefineR4(R4Grid_type& q, R4Grid_type& t, int32_t u) {
  R4Grid_type result;
  result.status = -1;
  if (u < 1) return result;
  CreateGrid(result, {.gridTemplate = &t});
  if (result.status != 0) return result;
  const float nq = GetNodataR4(q);
  const float nt = GetNodataR4(t);
  const std::vector<EdgeWeights> weights = BuildEdgeWeights(u);
  const float uf = static_cast<float>(u);

  struct Corner {
    float value, guide;
    int32_t col, row;  // the fine cell of t holding the corner
  };
  auto corner = [&](int32_t k, int32_t i) {
    Corner c{};
    c.value = ExtractR4ValueColRow(q, k, i);
    double x = 0.0, y = 0.0;
    q.GetXY(k, i, x, y);
    t.GetColRow(x, y, c.col, c.row);
    c.guide = ExtractR4ValueColRow(t, c.col, c.row);
    return c;
  };

  for (int32_t i = 1; i <= q.nrows - 1; ++i) {
    for (int32_t k = 1; k <= q.ncols - 1; ++k) {
      const Corner H = corner(k, i), L = corner(k + 1, i);
      const Corner U = corner(k + 1, i + 1), B = corner(k, i + 1);
      if (H.value == nq || L.value == nq || U.value == nq || B.value == nq) continue;
      if (H.guide == nt || L.guide == nt || U.guide == nt || B.guide == nt) continue;
      for (int32_t fr = H.row; fr <= B.row - 1; ++fr) {
        const int32_t m = fr - H.row + 1;
        if (m > u) break;  // more fine rows than the factor: grids do not match
        for (int32_t fc = B.col; fc <= L.col - 1; ++fc) {
          const int32_t w = fc - B.col + 1;
          if (w > u) break;
          const float v = ExtractR4ValueColRow(t, fc, fr);
          if (v == nt) continue;
          const float rowUp = static_cast<float>(u - m + 1) / uf;  // 1 at the top edge
          const float colRight = static_cast<float>(w - 1) / uf;   // 0 at the left edge
          const float left = EdgeValue(B.value, H.value, B.guide, H.guide, v, rowUp);
          const float top = EdgeValue(H.value, L.value, H.guide, L.guide, v, colRight);
          const float right = EdgeValue(L.value, U.value, L.guide, U.guide, v, 1.0f - rowUp);
          const float bottom = EdgeValue(U.value, B.value, U.guide, B.guide, v, 1.0f - colRight);
          const EdgeWeights& e = weights[static_cast<size_t>((m - 1) * u + (w - 1))];
          const float value =
              left * e.left + top * e.top + right * e.right + bottom * e.bottom;
          SetR4CellColRow(result, fc, fr, value);
        }
      }
    }
  }
  result.status = 0;
  return result;
}

}  // namespace stormreach
