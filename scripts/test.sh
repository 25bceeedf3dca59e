#!/usr/bin/env bash
# Build everything and run every test: an optimised build, then a build under
# AddressSanitizer + UndefinedBehaviorSanitizer. Installs what a fresh Debian
# machine lacks when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v gdalinfo >/dev/null || need+=(gdal-bin)
dpkg -s libgtest-dev >/dev/null 2>&1 || need+=(googletest libgtest-dev)
dpkg -s liblapack-dev >/dev/null 2>&1 || need+=(liblapack-dev)
dpkg -s libbenchmark-dev >/dev/null 2>&1 || need+=(libbenchmark-dev)
if ((${#need[@]})); then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "Missing packages (run as root to install): ${need[*]}" >&2
  fi
fi

status=0
for preset in ${STORMREACH_PRESETS:-release asan}; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: tests"
  ctest --preset "$preset" || status=1
done
exit $status
