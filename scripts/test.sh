#!/usr/bin/env bash
# Build everything and run every test: an optimised build, then a build under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the example caller built
# against an install of the optimised build. Installs what a fresh Debian
# machine lacks when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --with-test-tools

# Debug information as line tables only (-g1): a failing test's backtrace and a
# sanitizer report still name file and line, and the builds take a sixth less time.
line_tables=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1")

# Each phase ends with the minutes and seconds it took, to see where CI's time goes.
phase_start=$SECONDS
took() { printf '=== %s took %dm%02ds\n' "$1" $(((SECONDS - phase_start) / 60)) $(((SECONDS - phase_start) % 60)); phase_start=$SECONDS; }

status=0
for preset in ${STORMREACH_PRESETS:-release asan}; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" "${line_tables[@]}" >/dev/null
  cmake --build --preset "$preset"
  took "$preset: configure and build"
  echo "=== $preset: tests"
  ctest --preset "$preset" || status=1
  took "$preset: tests"
done
# The library as another program uses it: installed from the optimised build,
# the caller in examples/caller built against the install and its outputs checked.
case " ${STORMREACH_PRESETS:-release asan} " in
  *" release "*) ./scripts/check-caller.sh build/release || status=1; took "caller" ;;
esac
# The table readers' fuzz targets, for a bounded time, where clang-14 and
# libFuzzer are installed (install-deps --with-test-tools brings them).
if command -v clang++-14 >/dev/null && dpkg -s libclang-rt-14-dev >/dev/null 2>&1; then
  echo "=== fuzz: table readers"
  ./scripts/fuzz.sh "${STORMREACH_FUZZ_SECONDS:-15}" || status=1
  took "fuzz: build and run"
fi
exit $status
