#!/usr/bin/env bash
# Fuzzes the readers of outside files with libFuzzer (clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a bounded time each: every target fuzz_<kind> that has
# valid files to start from in fuzz/seeds/<kind>/. Usage: fuzz.sh [seconds per target]
# Prints one line per target (its whole log when it fails) and ends with the total,
# "N passed, M failed", each target counted as one test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build/fuzz

# Line tables (-g1) are all a crash report needs, at a sixth less build time.
# -O1, as fuzzing builds usually are: as many runs a second as at -O2 and the
# build takes a sixth less. Clang runs no loop vectoriser at -O1, so the
# vectorising hints (omp simd) it cannot honour would each warn.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG -Wno-pass-failed" \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSTORMREACH_BUILD_FUZZ=ON -DSTORMREACH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_all
echo "=== fuzz: targets built in $((SECONDS / 60))m$(printf %02d $((SECONDS % 60)))s"

# One target per core at a time (or STORMREACH_JOBS at a time): each still fuzzes
# for the full time on a core of its own, and the run takes a fraction of the
# time on a machine with several.
# The dictionary libFuzzer recommends at the end of a run is left out of what is
# printed: it only helps someone tuning a corpus by hand.
fuzz_one() {  # kind
  local kind=$1 corpus log rc=0 runs
  corpus=$(mktemp -d)
  log=$(mktemp)
  cp fuzz/seeds/$kind/* "$corpus"/
  (cd "$build" && ./fuzz/fuzz_$kind -max_total_time="$seconds" -max_len=4096 \
     -print_final_stats=1 "$corpus") >"$log" 2>&1 || rc=$?
  if [ $rc = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    printf '=== fuzz_%s: %ss, %s runs, passed\n' "$kind" "$seconds" "${runs:-?}"
  else
    printf '=== fuzz_%s: %ss, FAILED (status %s)\n%s\n' "$kind" "$seconds" $rc \
      "$(sed '/^###### Recommended dictionary/,/^###### End of recommended dictionary/d' "$log")"
  fi
  rm -rf "$corpus" "$log"
  return $rc
}
slots=${STORMREACH_JOBS:-$(nproc)}  # targets fuzzed at once
running=0
passed=0
failed=0
finished() {  # the status of a target that ended
  if [ "$1" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
for seeds in fuzz/seeds/*/; do
  if ((running >= slots)); then
    rc=0; wait -n || rc=$?
    finished $rc
    running=$((running - 1))
  fi
  fuzz_one "$(basename "$seeds")" &
  running=$((running + 1))
done
while ((running > 0)); do
  rc=0; wait -n || rc=$?
  finished $rc
  running=$((running - 1))
done
echo "$passed passed, $failed failed"
((failed == 0))
