#!/usr/bin/env bash
# Builds everything, checks that the kit's modules keep their order (tools/check_layers.sh)
# and runs every test, twice: a normal build with warnings as errors, then a build under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang, with the fuzz targets, when clang
# is there), after which every fuzz target runs for a few seconds.
# Exits non-zero when anything fails.
#
#   ZURO_BUILD_DIR       the normal build (default build/)
#   ZURO_SAN_BUILD_DIR   the sanitizer build (default build-san/)
#   ZURO_SANITIZERS=0    skips the sanitizer build and the fuzz targets
#   ZURO_FUZZ_SECONDS    how long each fuzz target runs (default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/bootstrap.sh"
# Paths relative to the checkout, so a compiler cache serves every clone of the tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
jobs=$(nproc)

build="${ZURO_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZURO_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
# The kit's modules in their order, by their includes and by what their libraries call.
"$top/tools/check_layers.sh" "$build"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
# The kit as door authors install it: the examples built out of tree and run, the packages.
"$top/tools/test_kit_package.sh" "$build"

[ "${ZURO_SANITIZERS:-1}" = 0 ] && exit 0
san="${ZURO_SAN_BUILD_DIR:-$top/build-san}"
# Leak checking needs ptrace, which sandboxed machines often refuse.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZURO_SANITIZE=ON -DZURO_FUZZ=ON -DZURO_TESTS=ON -DZURO_BENCH=OFF >/dev/null
else
  cmake -S "$top" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZURO_SANITIZE=ON \
    -DZURO_BENCH=OFF >/dev/null
fi
cmake --build "$san" -j"$jobs"
ctest --test-dir "$san" --output-on-failure -j"$jobs" --timeout 300
if [ -x "$top/tools/fuzz.sh" ] && command -v clang++ >/dev/null 2>&1; then
  ZURO_FUZZ_BUILD_DIR="$san" ZURO_FUZZ_TESTS=ON "$top/tools/fuzz.sh" "${ZURO_FUZZ_SECONDS:-5}"
fi
