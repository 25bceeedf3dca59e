#!/usr/bin/env bash
# Installs the Debian packages a build needs when they are missing (as root),
# or names them. Usage: install-deps.sh [--with-test-tools]
# The test tools are Google Benchmark, GDAL's command-line tools and Python
# bindings (the outside checks of the raster formats, surface derivatives and
# grid statistics), python3-dbfread (the outside check of the table files),
# SciPy (the outside labeller of connected regions), python3-pyshp (the second
# reader of our shapefiles) and clang-14 with libFuzzer (the fuzz targets of
# the readers of outside files).
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
dpkg -s libgtest-dev >/dev/null 2>&1 || need+=(googletest libgtest-dev)
dpkg -s liblapack-dev >/dev/null 2>&1 || need+=(liblapack-dev)
if [ "${1:-}" = --with-test-tools ]; then
  command -v gdalinfo >/dev/null || need+=(gdal-bin)
  /usr/bin/python3 -c 'import osgeo' 2>/dev/null || need+=(python3-gdal)
  dpkg -s libbenchmark-dev >/dev/null 2>&1 || need+=(libbenchmark-dev)
  /usr/bin/python3 -c "import dbfread" >/dev/null 2>&1 || need+=(python3-dbfread)
  # A second, independent reader of the shapefiles we write.
  /usr/bin/python3 -c "import shapefile" >/dev/null 2>&1 || need+=(python3-pyshp)
  # The fuzz targets of the readers of outside files (libFuzzer with its runtime).
  command -v clang++-14 >/dev/null || need+=(clang-14)
  dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
  /usr/bin/python3 -c 'import scipy.ndimage' >/dev/null 2>&1 || need+=(python3-scipy)
fi
((${#need[@]})) || exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
else
  echo "Missing packages (run as root to install): ${need[*]}" >&2
fi
