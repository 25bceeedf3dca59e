// Flow directions and the angle constants every layer shares.
//
// The eight neighbours of a cell are named once, as `Compass` points counted
// counter-clockwise from east. Each numbering the system uses (D-infinity
// direction numbers, D8 codes, contour-length slots, ...) is a
// `DirectionScheme`: its first code and the compass point of each code in
// turn. The generic converters, step tables and flat-index offsets below then
// serve every scheme, so a new numbering is one more constant here and no
// layer keeps a table of its own.
//
// Conventions: columns grow eastward and rows southward (row 1 is the top
// row), so north is a row step of -1. Azimuths are radians clockwise from
// north, 0 to 2 pi.
//
// To add a scheme: define `inline constexpr DirectionScheme kMyScheme{first,
// {points in code order}}`, then use ToCompass/FromCompass/ConvertDirection,
// ColSteps/RowSteps/FlatOffsets with it; tests/grid/directions_test.cpp checks
// every scheme listed in its table against the compass geometry.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace stormreach {

// ---- constants -------------------------------------------------------------

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kHalfPi = kPi / 2.0;
inline constexpr double kQuarterPi = kPi / 4.0;
inline constexpr double kSqrt2 = std::numbers::sqrt2;

// The same angles as 4-byte reals, each the nearest float to the exact value
// (4-byte code compares and adds these, never the 8-byte ones).
inline constexpr float kPiR4 = std::numbers::pi_v<float>;
inline constexpr float kTwoPiR4 = static_cast<float>(kTwoPi);
inline constexpr float kHalfPiR4 = static_cast<float>(kHalfPi);
inline constexpr float kQuarterPiR4 = static_cast<float>(kQuarterPi);
inline constexpr float kSqrt2R4 = std::numbers::sqrt2_v<float>;

// ---- compass points --------------------------------------------------------

enum class Compass : int8_t {
  East = 0,
  NorthEast,
  North,
  NorthWest,
  West,
  SouthWest,
  South,
  SouthEast,
};
inline constexpr int32_t kCompassPoints = 8;

inline constexpr std::array<Compass, kCompassPoints> kAllCompass = {
    Compass::East, Compass::NorthEast, Compass::North, Compass::NorthWest,
    Compass::West, Compass::SouthWest, Compass::South, Compass::SouthEast};

constexpr int32_t CompassIndex(Compass point) { return static_cast<int32_t>(point); }

// The point `eighths` eighth-turns counter-clockwise from `point` (negative:
// clockwise).
constexpr Compass Turn(Compass point, int32_t eighths) {
  return static_cast<Compass>((((CompassIndex(point) + eighths) % 8) + 8) % 8);
}
constexpr Compass Opposite(Compass point) { return Turn(point, 4); }
constexpr bool IsDiagonal(Compass point) { return CompassIndex(point) % 2 == 1; }

// Column and row step to the neighbour (rows grow southward).
constexpr int32_t ColStep(Compass point) {
  constexpr int32_t kCol[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  return kCol[CompassIndex(point)];
}
constexpr int32_t RowStep(Compass point) {
  constexpr int32_t kRow[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  return kRow[CompassIndex(point)];
}

// Flat-index step to the neighbour in a buffer of `rowStride` cells per row.
constexpr int64_t FlatOffset(Compass point, int64_t rowStride) {
  return static_cast<int64_t>(RowStep(point)) * rowStride + ColStep(point);
}

// Distance to the neighbour in cell widths: 1, or root 2 across a diagonal.
constexpr double StepLength(Compass point) { return IsDiagonal(point) ? kSqrt2 : 1.0; }
constexpr float StepLengthR4(Compass point) { return IsDiagonal(point) ? kSqrt2R4 : 1.0f; }

// Azimuth of the neighbour seen from the cell: m pi/4 for the point m
// eighth-turns clockwise from north (north 0, east pi/2, north-west 7 pi/4).
constexpr int32_t EighthsFromNorth(Compass point) {
  return ((2 - CompassIndex(point)) % 8 + 8) % 8;
}
constexpr double Azimuth(Compass point) { return EighthsFromNorth(point) * kQuarterPi; }
constexpr float AzimuthR4(Compass point) { return static_cast<float>(Azimuth(point)); }
// The point m eighth-turns clockwise from north (any m, taken modulo 8).
constexpr Compass CompassFromNorth(int32_t eighths) { return Turn(Compass::North, -eighths); }

// ---- the 3x3 window --------------------------------------------------------
//
// A cell's 3x3 neighbourhood read row by row from the north-west corner,
// positions 1..9 (1 NW, 2 N, 3 NE, 4 W, 5 centre, 6 E, 7 SW, 8 S, 9 SE);
// the 0-based index of an array holding the window is position - 1.

inline constexpr int32_t kWindowCentre = 5;

constexpr int32_t WindowPosition(int32_t colStep, int32_t rowStep) {
  return kWindowCentre + 3 * rowStep + colStep;
}
constexpr int32_t WindowPosition(Compass point) {
  return WindowPosition(ColStep(point), RowStep(point));
}
constexpr int32_t WindowColStep(int32_t position) { return (position - 1) % 3 - 1; }
constexpr int32_t WindowRowStep(int32_t position) { return (position - 1) / 3 - 1; }

// ---- direction schemes -----------------------------------------------------

struct DirectionScheme {
  int32_t first;                                  // code of order[0]
  std::array<Compass, kCompassPoints> order;      // compass point of each code
};

// D-infinity direction numbers 1..8: west, then counter-clockwise; direction
// k is centred on the azimuth (7 - k) pi/4.
inline constexpr DirectionScheme kDinfDirections{
    1,
    {Compass::West, Compass::SouthWest, Compass::South, Compass::SouthEast, Compass::East,
     Compass::NorthEast, Compass::North, Compass::NorthWest}};

// D8 codes 1..8: east, then counter-clockwise (0 means "no direction" and is
// not a code of the scheme).
inline constexpr DirectionScheme kD8Codes{
    1,
    {Compass::East, Compass::NorthEast, Compass::North, Compass::NorthWest, Compass::West,
     Compass::SouthWest, Compass::South, Compass::SouthEast}};

// Contour-length slots 0..7: east, then counter-clockwise.
inline constexpr DirectionScheme kContourSlots{0, kD8Codes.order};

constexpr bool IsCode(const DirectionScheme& scheme, int32_t code) {
  return code >= scheme.first && code < scheme.first + kCompassPoints;
}
// `code` must be a code of the scheme.
constexpr Compass ToCompass(const DirectionScheme& scheme, int32_t code) {
  return scheme.order[static_cast<std::size_t>(code - scheme.first)];
}
constexpr int32_t FromCompass(const DirectionScheme& scheme, Compass point) {
  for (int32_t i = 0; i < kCompassPoints; ++i) {
    if (scheme.order[static_cast<std::size_t>(i)] == point) return scheme.first + i;
  }
  return scheme.first - 1;  // not reached for a complete scheme
}
constexpr int32_t ConvertDirection(const DirectionScheme& from, int32_t code,
                                   const DirectionScheme& to) {
  return FromCompass(to, ToCompass(from, code));
}

// The D8 code of the compass sector that holds an azimuth. Sectors start at the
// directions (they are not centred on them): [0, pi/4) gives north,
// [pi/4, pi/2) north-east, ..., [7pi/4, 2pi) north-west and [2pi, 17pi/8)
// north again. The azimuth is counted in sixteenths of a turn in 4-byte
// arithmetic and truncated toward zero, so azimuths down to -pi/8 count as
// north; anything else, and NaN, gives -9999.
inline int32_t AngleToD8Code(float angle) {
  const float sixteenths = std::trunc(angle / (kQuarterPiR4 / 2));
  if (!(sixteenths >= 0.0f && sixteenths <= 16.0f)) return -9999;
  return FromCompass(kD8Codes, CompassFromNorth(static_cast<int32_t>(sixteenths) / 2));
}

// Per-scheme tables indexed by code - scheme.first, for loops over the codes.
constexpr std::array<int32_t, kCompassPoints> ColSteps(const DirectionScheme& scheme) {
  std::array<int32_t, kCompassPoints> steps{};
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = ColStep(scheme.order[i]);
  return steps;
}
constexpr std::array<int32_t, kCompassPoints> RowSteps(const DirectionScheme& scheme) {
  std::array<int32_t, kCompassPoints> steps{};
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = RowStep(scheme.order[i]);
  return steps;
}
// Flat-index offsets of a buffer with `rowStride` cells per row (hot loops:
// compute once per grid, then index by code - scheme.first).
constexpr std::array<int64_t, kCompassPoints> FlatOffsets(const DirectionScheme& scheme,
                                                          int64_t rowStride) {
  std::array<int64_t, kCompassPoints> offsets{};
  for (std::size_t i = 0; i < offsets.size(); ++i) offsets[i] = FlatOffset(scheme.order[i], rowStride);
  return offsets;
}

// The code opposite `code` (the direction back to the cell); `code` must be
// a code of the scheme.
constexpr int32_t OppositeCode(const DirectionScheme& scheme, int32_t code) {
  return FromCompass(scheme, Opposite(ToCompass(scheme, code)));
}

// ---- D8 code of an azimuth -------------------------------------------------
//
// The nearest of the eight directions: the azimuth in eighths of a turn plus
// one half, truncated, in 4-byte arithmetic. An azimuth half-way between two
// directions takes the next one clockwise; entry 8 repeats north so that
// azimuths just below 2 pi map to north. Azimuths from 2 pi + pi/8 on lie
// beyond the table and, like negative azimuths and NaN, have no code (-1).
inline constexpr std::array<int32_t, 9> kD8CodeOfEighth = [] {
  std::array<int32_t, 9> codes{};
  for (int32_t k = 0; k < 9; ++k) codes[static_cast<std::size_t>(k)] = FromCompass(kD8Codes, CompassFromNorth(k));
  return codes;
}();

inline int32_t NearestD8Code(float azimuth) {
  if (!(azimuth >= 0.0f)) return -1;
  const float eighths = azimuth / kQuarterPiR4 + 0.5f;
  if (!(eighths < 9.0f)) return -1;
  return kD8CodeOfEighth[static_cast<std::size_t>(eighths)];
}

// ---- flow facets -----------------------------------------------------------
//
// The eight triangular facets around a cell, each between a cardinal and a
// diagonal neighbour, in order clockwise from north / north-east. A flow
// angle inside facet f is baseAzimuth + sign * (angle from the cardinal side
// toward the diagonal, 0 .. pi/4).
struct FlowFacet {
  Compass cardinal, diagonal;
  int32_t quarterTurns;  // azimuth of the cardinal side in right angles (0..4)
  int32_t sign;          // +1: the diagonal lies clockwise of the cardinal
  constexpr double BaseAzimuth() const { return quarterTurns * kHalfPi; }
};
inline constexpr std::array<FlowFacet, 8> kFlowFacets = {{
    {Compass::North, Compass::NorthEast, 0, 1},
    {Compass::East, Compass::NorthEast, 1, -1},
    {Compass::East, Compass::SouthEast, 1, 1},
    {Compass::South, Compass::SouthEast, 2, -1},
    {Compass::South, Compass::SouthWest, 2, 1},
    {Compass::West, Compass::SouthWest, 3, -1},
    {Compass::West, Compass::NorthWest, 3, 1},
    {Compass::North, Compass::NorthWest, 4, -1},
}};

}  // namespace stormreach
