#!/usr/bin/env bash
# Times GRASS GIS's r.watershed (fill, D8 directions and accumulation in one
# module, single-threaded) on the very DEMs that pipeline_bench drains, in the
# same run as pipeline_bench, so the ratio holds on whatever machine runs it.
#   bench/compare_grass.sh [build folder, default build/bench] [sides, default "2000 4000"]
# Needs Debian's grass-core (apt-get install grass-core). r.watershed's time
# is the module's own wall time inside a GRASS session (reading and writing
# its rasters included, session start-up excluded); the pipeline's is compute
# only, the DEM already in memory.
set -euo pipefail
build=${1:-build/bench}
sides=${2:-2000 4000}
filter="BM_Pipeline/side:(${sides// /|})/|BM_Plain"
command -v grass >/dev/null || { echo "grass not found (apt-get install grass-core)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== pipeline_bench (writes its DEMs to $work)"
STORMREACH_BENCH_DEM_DIR=$work "$build/pipeline_bench" \
  --benchmark_filter="$filter" 2>/dev/null | grep -E '^BM_' |
  awk '{printf "%s %s %s", $1, $2, $3; for (i = 4; i <= NF; i++) if ($i ~ /^(flood_s|flow_s|calcD8_s|accD8_s|accDinf_s|cells\/s|peak_bytes\/cell)=/) printf " %s", $i; printf "\n"}'

grass -c XY "$work/db/xy" -e >/dev/null 2>&1
for side in $sides; do
  dem="$work/fractal_$side.flt"
  [[ -f $dem ]] || continue
  grass "$work/db/xy/PERMANENT" --exec r.in.gdal -o --quiet input="$dem" output=dem$side >/dev/null 2>&1
  grass "$work/db/xy/PERMANENT" --exec g.region raster=dem$side >/dev/null 2>&1
  for run in 1 2; do
    grass "$work/db/xy/PERMANENT" --exec /usr/bin/time -f '%e' -o "$work/seconds" \
      r.watershed -s --overwrite --quiet elevation=dem$side accumulation=acc drainage=dir >/dev/null 2>&1
    echo "r.watershed -s side:$side run $run: $(cat "$work/seconds") s"
  done
done
