#!/usr/bin/env bash
# Fuzzes the readers of outside files with libFuzzer (clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a bounded time each: every target fuzz_<kind> that has
# valid files to start from in fuzz/seeds/<kind>/. Usage: fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build/fuzz

# Line tables (-g1) are all a crash report needs, at a sixth less build time.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSTORMREACH_BUILD_FUZZ=ON -DSTORMREACH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_all

for seeds in fuzz/seeds/*/; do
  kind=$(basename "$seeds")
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  cp fuzz/seeds/$kind/* "$corpus"/
  echo "=== fuzz_$kind: ${seconds}s"
  (cd "$build" && ./fuzz/fuzz_$kind -max_total_time="$seconds" -max_len=4096 \
     -print_final_stats=1 "$corpus" 2>&1 | tail -n 12)
  rm -rf "$corpus"
done
