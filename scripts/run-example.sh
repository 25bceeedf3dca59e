#!/usr/bin/env bash
# Runs the main job on the bundled example: builds the program when needed,
# makes the example DEM when it is missing, runs the example input file
# (time-limited by default; pass examples/distance_limited.txt or any other
# input file for another run) and tells where the output went.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
input=${1:-examples/time_limited.txt}

./scripts/install-deps.sh

[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target stormreach
program=$root/build/release/stormreach

dem=examples/output/dem/elev_valley
if [ ! -f "$dem.flt" ] || [ ! -f "$dem.hdr" ]; then
  generator=build/release/make_example_dem
  if [ ! -x "$generator" ] || [ examples/make_example_dem.cpp -nt "$generator" ]; then
    g++ -O2 -std=c++20 -o "$generator" examples/make_example_dem.cpp
  fi
  mkdir -p examples/output/dem
  "$generator" "$dem"
fi
mkdir -p examples/output/scratch

# The example input files name their rasters relative to the examples folder.
case "$input" in /*) ;; *) input=$root/$input ;; esac
cd examples
"$program" "$input"

# Where the output went: the last OUTPUT RASTER line wins, as in the program;
# its first argument, the part after "=", without a three-letter extension.
output=$(sed -n 's/^[[:space:]]*OUTPUT \(ACCUMULATION \)\{0,1\}RASTER[[:space:]]*:\([^#]*\).*/\2/p' \
  "$input" | tail -n 1)
output=${output%%,*}
if [[ $output == *=* ]]; then output=${output#*=}; fi
output=$(echo "$output" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//; s/\.[^./]\{3\}$//')
case "$output" in /*) ;; *) output=$root/examples/$output ;; esac
echo
echo "Output raster: ${output}.flt (header .hdr, run log .log)"
