#!/usr/bin/env bash
# Uses the library as another program would: installs a finished build into a
# temporary prefix, builds examples/caller from a copy against that prefix
# alone, runs it on the example DEM and checks its rasters with GDAL. Also
# checks that the caller fails with status 1 and says why for a missing DEM,
# a keyword error and an output folder it cannot make.
# Usage: check-caller.sh [build folder]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "=== caller: install into a temporary prefix, build examples/caller against it"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cp -r examples/caller "$work/caller-src"
# The package registry could point back into a build tree; only the prefix counts.
cmake -S "$work/caller-src" -B "$work/caller-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/caller-build" >/dev/null
# Text files only: the libraries' debug information names their sources, which is fine.
if grep -rIqF -e "$root" -e "$build" "$work/caller-build" "$work/prefix"; then
  echo "the install or the caller's build refers to the source or build tree:" >&2
  grep -rIlF -e "$root" -e "$build" "$work/caller-build" "$work/prefix" >&2
  exit 1
fi
caller=$work/caller-build/stormreach_caller

cat >"$work/check.py" <<'PY'
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()

dem_path, out = sys.argv[1], sys.argv[2]
dem = gdal.Open(dem_path)
band = dem.GetRasterBand(1)
z = band.ReadAsArray()
data = z != band.GetNoDataValue()
rows, cols = z.shape

def read(name):
    ds = gdal.Open(f"{out}/{name}.flt")
    if (ds.RasterXSize, ds.RasterYSize) != (cols, rows):
        sys.exit(f"{name}: {ds.RasterXSize} x {ds.RasterYSize} cells, the DEM has {cols} x {rows}")
    if ds.GetGeoTransform() != dem.GetGeoTransform():
        sys.exit(f"{name}: placed at {ds.GetGeoTransform()}, the DEM at {dem.GetGeoTransform()}")
    b = ds.GetRasterBand(1)
    return b.ReadAsArray().astype(np.float64), b.GetNoDataValue()

filled, filled_nodata = read("conditioned_dem")
if not np.array_equal(filled != filled_nodata, data):
    sys.exit("conditioned_dem: its data cells are not the DEM's")
angle, _ = read("flow_angle")
if np.any(angle[data] < 0):
    sys.exit(f"flow_angle: {np.count_nonzero(angle[data] < 0)} data cells without a flow direction")
code, _ = read("d8_code")
d8, _ = read("d8_area")
dinf, _ = read("dinf_area")

# Each data cell passes its D8 total to the neighbour its code names; a cell
# with no code, or whose code leads off the grid or onto nodata, passes
# nothing on. Every data cell's count ends in exactly one of those.
step_col = {1: 1, 2: 1, 3: 0, 4: -1, 5: -1, 6: -1, 7: 0, 8: 1}
step_row = {1: 0, 2: -1, 3: -1, 4: -1, 5: 0, 6: 1, 7: 1, 8: 1}
r, c = np.nonzero(data)
k = code[r, c].astype(int)
has_code = (k >= 1) & (k <= 8)
kk = np.where(has_code, k, 1)
nr = r + np.vectorize(step_row.get)(kk)
nc = c + np.vectorize(step_col.get)(kk)
inside = (nr >= 0) & (nr < rows) & (nc >= 0) & (nc < cols)
receives = has_code & inside
receives[receives] = data[nr[receives], nc[receives]]
ends = ~receives
total = d8[r[ends], c[ends]].sum()
if total != data.sum():
    sys.exit(f"d8_area: the {ends.sum()} cells that pass nothing on hold {total:.0f} cells, "
             f"the DEM has {data.sum()} data cells")
if d8[data].min() < 1 or dinf[data].min() < 1 - 1e-4:
    sys.exit("an accumulation holds a data cell that does not count itself")
if dinf[data].max() > data.sum() * (1 + 1e-5):
    sys.exit(f"dinf_area: {dinf[data].max():.1f} cells, more than the DEM's {data.sum()}")
print(f"caller outputs: {cols} x {rows} cells, {data.sum()} with data, "
      f"{ends.sum()} D8 outlets holding them all")
PY

run_and_check() {  # DEM (no extension), output folder
  "$caller" "$1" examples/caller/flow_run.txt "$2" >"$work/run.txt" 2>&1 || {
    cat "$work/run.txt"; echo "the caller failed on $1" >&2; exit 1; }
  /usr/bin/python3 "$work/check.py" "$1.flt" "$2"
}
echo "=== caller: run on the example DEM, and on a part of it without nodata"
"$build/example_dem_maker" "$work/elev_valley" >/dev/null
run_and_check "$work/elev_valley" "$work/out"
# Every cell has data here, so all the water leaves over the grid's edge.
/usr/bin/python3 - "$work/elev_valley" "$work/elev_full" <<'PY'
import sys
from osgeo import gdal
gdal.UseExceptions()
gdal.Translate(sys.argv[2] + ".flt", sys.argv[1] + ".flt", format="EHdr", srcWin=[200, 100, 200, 200])
ds = gdal.Open(sys.argv[2] + ".flt")
band = ds.GetRasterBand(1)
if (band.ReadAsArray() == band.GetNoDataValue()).any():
    sys.exit("the part of the example DEM chosen for a run without nodata has nodata")
x0, dx, _, y1, _, dy = ds.GetGeoTransform()
with open(sys.argv[2] + ".hdr", "w") as hdr:  # the header keys the library reads
    hdr.write(f"ncols {ds.RasterXSize}\nnrows {ds.RasterYSize}\nxllcorner {x0}\n"
              f"yllcorner {y1 + dy * ds.RasterYSize}\ncellsize {dx}\n"
              f"NODATA_value {band.GetNoDataValue()}\nbyteorder LSBFIRST\n")
PY
run_and_check "$work/elev_full" "$work/out_full"

echo "=== caller: failures end with status 1 and a message"
expect_failure() {  # what, then the caller's arguments
  local what=$1 rc=0
  shift
  "$caller" "$@" >"$work/fail.txt" 2>&1 || rc=$?
  if [ "$rc" != 1 ] || ! grep -q 'stormreach_caller:\|ERROR' "$work/fail.txt"; then
    cat "$work/fail.txt"
    echo "caller with $what: status $rc, expected 1 with a message" >&2
    exit 1
  fi
}
printf 'AREA SLOPE THRESHOLD LOW GRADIENT: many\n' >"$work/bad_keywords.txt"
expect_failure "a missing DEM" "$work/absent" examples/caller/flow_run.txt "$work/out2"
expect_failure "a keyword error" "$work/elev_valley" "$work/bad_keywords.txt" "$work/out3"
expect_failure "an output folder it cannot make" "$work/elev_valley" examples/caller/flow_run.txt \
  "$work/elev_valley.flt/out"
echo "caller: all checks passed"
