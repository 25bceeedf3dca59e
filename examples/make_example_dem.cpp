// Makes the bundled example DEM: a synthetic 4 km x 3 km catchment at 10 m
// cells, with a meandering main valley draining south, side valleys, convex
// ridges, fractal roughness and a clipped corner of nodata, written as a .flt
// raster (4-byte reals, least significant byte first) with its .hdr header.
// Deterministic: the same seed gives the same file on every machine.
//
// Usage: make_example_dem OUTPUT_NAME [NCOLS NROWS]   (name without extension)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCellSize = 10.0;
constexpr float kNodata = -9999.0f;

// Value noise on an integer lattice, smoothly interpolated; a hash of the
// lattice point gives its value in -1..1.
double LatticeValue(int64_t i, int64_t j, uint32_t seed) {
  uint64_t h = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull ^
               static_cast<uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^ seed;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<double>(h >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
}

double Smooth(double t) { return t * t * (3.0 - 2.0 * t); }

double ValueNoise(double x, double y, uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto i = static_cast<int64_t>(fx), j = static_cast<int64_t>(fy);
  const double u = Smooth(x - fx), v = Smooth(y - fy);
  const double a = LatticeValue(i, j, seed), b = LatticeValue(i + 1, j, seed);
  const double c = LatticeValue(i, j + 1, seed), d = LatticeValue(i + 1, j + 1, seed);
  return (a + (b - a) * u) * (1.0 - v) + (c + (d - c) * u) * v;
}

// Fractal (fBm) noise: octaves of halving amplitude and doubling frequency.
double Fractal(double x, double y, int octaves, uint32_t seed) {
  double sum = 0.0, amplitude = 1.0, frequency = 1.0;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * ValueNoise(x * frequency, y * frequency, seed + 7919u * o);
    amplitude *= 0.5;
    frequency *= 2.0;
  }
  return sum;
}

// Depth of a V-to-U shaped valley at distance d from its thalweg.
double ValleyDepth(double d, double depth, double halfWidth) {
  const double t = d / halfWidth;
  return depth * std::exp(-t * t);
}

float Elevation(double x, double y, double width, double height) {
  // Regional surface: rising to the north (the outlet is at the south edge).
  double z = 180.0 + 0.06 * y + 15.0 * std::sin(x / width * kPi);
  // Main valley: meanders southward through the middle.
  const double thalweg = 0.5 * width + 350.0 * std::sin(y / 900.0) + 120.0 * std::sin(y / 310.0);
  z -= ValleyDepth(std::fabs(x - thalweg), 70.0 * (0.4 + 0.6 * y / height), 420.0);
  // Side valleys joining the main one from both sides, heading down-valley.
  for (int k = 0; k < 5; ++k) {
    const double y0 = height * (0.18 + 0.16 * k);
    const double side = (k % 2 == 0) ? 1.0 : -1.0;
    const double along = side * (x - thalweg);  // 0 at the junction
    if (along < 0.0) continue;
    const double axis = y0 + 0.35 * along + 60.0 * std::sin(along / 180.0);
    const double fade = std::min(1.0, along / 300.0) * std::exp(-along / 2200.0);
    z -= ValleyDepth(std::fabs(y - axis), 28.0 * fade + 4.0, 160.0);
  }
  // Roughness at hillslope scale.
  z += 9.0 * Fractal(x / 700.0, y / 700.0, 6, 20240305u);
  return static_cast<float>(z);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT_NAME [NCOLS NROWS]\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  const int32_t ncols = argc == 4 ? std::atoi(argv[2]) : 400;
  const int32_t nrows = argc == 4 ? std::atoi(argv[3]) : 300;
  if (ncols < 3 || nrows < 3) {
    std::fprintf(stderr, "NCOLS and NROWS must be at least 3\n");
    return 2;
  }
  const double width = ncols * kCellSize, height = nrows * kCellSize;

  std::vector<float> values(static_cast<size_t>(ncols) * nrows);
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      const double x = (col - 0.5) * kCellSize;
      const double y = (nrows - row + 0.5) * kCellSize;  // metres north of the south edge
      // The DEM was clipped to the catchment: the north-west corner is empty.
      const bool clipped = (x / width) + (1.0 - y / height) < 0.12;
      values[static_cast<size_t>(row - 1) * ncols + (col - 1)] =
          clipped ? kNodata : Elevation(x, y, width, height);
    }
  }

  std::ofstream flt(name + ".flt", std::ios::binary);
  flt.write(reinterpret_cast<const char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(float)));
  std::ofstream hdr(name + ".hdr");
  hdr << "ncols " << ncols << "\nnrows " << nrows << "\nxllcorner 500000.0\n"
      << "yllcorner 4100000.0\ncellsize " << kCellSize << "\nNODATA_VALUE " << kNodata
      << "\nbyteorder LSBFIRST\n";
  flt.close();  // a failed flush shows only on closing
  hdr.close();
  if (!flt || !hdr) {
    std::fprintf(stderr, "cannot write %s.flt / %s.hdr\n", name.c_str(), name.c_str());
    return 1;
  }
  std::printf("Example DEM: %s.flt (%d x %d cells of %.0f m)\n", name.c_str(), ncols, nrows,
              kCellSize);
  return 0;
}
