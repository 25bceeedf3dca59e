#!/usr/bin/env bash
# Build everything and run every test: an optimised build, then a build under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the example caller built
# against an install of the optimised build, then the fuzz targets. Installs
# what a fresh Debian machine lacks when run as root. The last line is the
# total, "N passed, M failed": every test of every build, the caller check as
# one test and each fuzz target as one (a build that fails counts as one
# failed test, and its tests are not run). The exit status is 0 only when
# nothing failed.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --with-test-tools

# Debug information as line tables only (-g1): a failing test's backtrace and a
# sanitizer report still name file and line, and the builds take a sixth less time.
line_tables=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1")

# The minutes and seconds of each phase, printed together before the total,
# to see where CI's time goes.
timings=()
phase_start=$SECONDS
took() {
  timings+=("$(printf '=== %s took %dm%02ds' "$1" $(((SECONDS - phase_start) / 60)) $(((SECONDS - phase_start) % 60)))")
  phase_start=$SECONDS
}

passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Adds the counts of a summary line "N passed, M failed" (or ctest's "...
# tests passed, M tests failed out of T") found in $log; a phase that ended
# without one counts as one failed test.
count_from_log() {
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$|tests failed out of [0-9]+$' "$log" | tail -n 1 || true)
  if [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
  elif [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+)$ ]]; then
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[1]))
  else
    failed=$((failed + 1))
  fi
}

# STORMREACH_JOBS=N runs N compile jobs, N tests and N fuzz targets at once
# (by default the builds take every core, the test presets run 8 tests at
# once and the fuzz targets one per core): fewer on a machine shared with others.
jobs=()
if [[ -n ${STORMREACH_JOBS:-} ]]; then
  if ! [[ $STORMREACH_JOBS =~ ^[1-9][0-9]*$ ]]; then
    echo "STORMREACH_JOBS must be a whole number above 0, not '$STORMREACH_JOBS'" >&2
    exit 2
  fi
  jobs=(-j "$STORMREACH_JOBS")
  export CMAKE_BUILD_PARALLEL_LEVEL=$STORMREACH_JOBS  # the caller's build too
fi

presets=${STORMREACH_PRESETS:-release asan}
built=" "
for preset in $presets; do
  echo "=== $preset: configure and build"
  if cmake --preset "$preset" "${line_tables[@]}" >/dev/null &&
    cmake --build --preset "$preset" "${jobs[@]}"; then
    built+="$preset "
    took "$preset: configure and build"
    echo "=== $preset: tests"
    ctest --preset "$preset" "${jobs[@]}" 2>&1 | tee "$log" || true
    count_from_log
    took "$preset: tests"
  else
    echo "=== $preset: the build failed; its tests are not run"
    failed=$((failed + 1))
    took "$preset: configure and build"
  fi
done
# The library as another program uses it: installed from the optimised build,
# the caller in examples/caller built against the install and its outputs checked.
case " $presets " in
  *" release "*)
    if [[ $built == *" release "* ]] && ./scripts/check-caller.sh build/release; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
    took "caller"
    ;;
esac
# The readers of outside files under the fuzz targets, for a bounded time,
# where clang-14 and libFuzzer are installed (install-deps --with-test-tools
# brings them).
if command -v clang++-14 >/dev/null && dpkg -s libclang-rt-14-dev >/dev/null 2>&1; then
  echo "=== fuzz: readers of outside files"
  ./scripts/fuzz.sh "${STORMREACH_FUZZ_SECONDS:-15}" 2>&1 | tee "$log" || true
  count_from_log
  took "fuzz: build and run"
fi

printf '%s\n' "${timings[@]}"
echo "$passed passed, $failed failed"
((failed == 0))
