// Fractal test terrain (no test framework needed, so the benchmarks use it
// too): a diamond-square surface full of closed depressions that draining
// must carve open toward the edge, whole or with every border cell an outlet.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace stormreach::conditioning_test {

// A number in [-1, 1) from the generator's raw output, scaled here rather
// than by a standard-library distribution, whose algorithm each library
// chooses: the same seed gives the same numbers everywhere.
inline double PortableUnit(std::mt19937& rng) {
  return static_cast<double>(rng()) * (2.0 / 4294967296.0) - 1.0;
}

// `side` x `side` cells (row by row from the top) cut from a surface of
// 2^k + 1 cells a side around `base`, relief about `relief`; every cell data.
// `portable`: the noise comes from PortableUnit, so that the surface is the
// same with any standard library (recorded outputs depend on it).
inline std::vector<float> FractalSurface(int32_t k, uint32_t seed, int32_t side = 0, double base = 500.0,
                                         double relief = 300.0, bool portable = false) {
  const int32_t n = (1 << k) + 1;
  if (side <= 0 || side > n) side = n;
  std::mt19937 rng(seed);
  std::vector<double> z(static_cast<size_t>(n) * static_cast<size_t>(n), 0.0);
  auto at = [&](int32_t c, int32_t r) -> double& {
    return z[static_cast<size_t>(r) * static_cast<size_t>(n) + static_cast<size_t>(c)];
  };
  double amplitude = relief;
  std::uniform_real_distribution<double> distribution(-1.0, 1.0);
  auto unit = [&](std::mt19937& g) { return portable ? PortableUnit(g) : distribution(g); };
  for (int32_t step = n - 1; step > 1; step /= 2, amplitude *= 0.55) {
    const int32_t half = step / 2;
    for (int32_t r = half; r < n; r += step) {
      for (int32_t c = half; c < n; c += step) {
        at(c, r) = (at(c - half, r - half) + at(c + half, r - half) + at(c - half, r + half) +
                    at(c + half, r + half)) / 4.0 + amplitude * unit(rng);
      }
    }
    for (int32_t r = 0; r < n; r += half) {
      for (int32_t c = (r / half) % 2 == 0 ? half : 0; c < n; c += step) {
        double sum = 0.0;
        int32_t count = 0;
        const int32_t dc[4] = {-half, half, 0, 0}, dr[4] = {0, 0, -half, half};
        for (int32_t i = 0; i < 4; ++i) {
          const int32_t cc = c + dc[i], rr = r + dr[i];
          if (cc < 0 || rr < 0 || cc >= n || rr >= n) continue;
          sum += at(cc, rr);
          ++count;
        }
        at(c, r) = sum / count + amplitude * unit(rng);
      }
    }
  }
  std::vector<float> out(static_cast<size_t>(side) * static_cast<size_t>(side));
  for (int32_t r = 0; r < side; ++r) {
    for (int32_t c = 0; c < side; ++c) {
      out[static_cast<size_t>(r) * static_cast<size_t>(side) + static_cast<size_t>(c)] =
          static_cast<float>(base + at(c, r));
    }
  }
  return out;
}

// The same surface with every border cell an outlet (0).
inline std::vector<float> FractalWithZeroBorder(int32_t k, uint32_t seed, int32_t side = 0,
                                                double base = 500.0, double relief = 300.0,
                                                bool portable = false) {
  const int32_t n = (1 << k) + 1;
  if (side <= 0 || side > n) side = n;
  std::vector<float> out = FractalSurface(k, seed, side, base, relief, portable);
  for (int32_t r = 0; r < side; ++r) {
    for (int32_t c = 0; c < side; ++c) {
      if (r == 0 || c == 0 || r == side - 1 || c == side - 1) {
        out[static_cast<size_t>(r) * static_cast<size_t>(side) + static_cast<size_t>(c)] = 0.0f;
      }
    }
  }
  return out;
}

}  // namespace stormreach::conditioning_test
