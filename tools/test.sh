#!/usr/bin/env bash
# Usage: tools/test.sh [--help]
# Builds everything, checks that the kit's modules keep their order (tools/check_layers.sh)
# and runs every test, twice: a normal build with warnings as errors, then a build under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang, with the fuzz targets, when clang
# is there), after which every fuzz target runs for a few seconds.
# Ends with one line that says what ran and what passed; exits non-zero when anything fails.
#
#   ZURO_BUILD_DIR       the normal build (default build/)
#   ZURO_SAN_BUILD_DIR   the sanitizer build (default build-san/)
#   ZURO_SANITIZERS=0    skips the sanitizer build and the fuzz targets
#   ZURO_FUZZ_SECONDS    how long each fuzz target runs (default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The comment at the top of this file is the usage.
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }
for arg in "$@"; do
  case "$arg" in
    --help|-h) usage; exit 0 ;;
    *) echo "tools/test.sh: unknown argument $arg" >&2; usage >&2; exit 2 ;;
  esac
done
# One line at the very end says what ran and how it went, below the fuzz runs' output.
passed=()
step="the set-up (tools/bootstrap.sh)"
summary() {
  local code=$?
  local list
  list=$(IFS=';'; echo "${passed[*]:-nothing}")
  list=${list//;/, }
  if [ "$code" -eq 0 ]; then
    echo "tools/test.sh: all passed: $list"
  else
    echo "tools/test.sh: FAILED in $step (exit code $code); passed before it: $list"
  fi
}
trap summary EXIT
# "N tests" from CTest's closing line in a log, for the summary.
tests_in() { sed -n 's/.*tests failed out of \([0-9]*\).*/\1 tests/p' "$1" | tail -n 1; }

"$top/tools/bootstrap.sh"
# Paths relative to the checkout, so a compiler cache serves every clone of the tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
jobs=$(nproc)

build="${ZURO_BUILD_DIR:-$top/build}"
step="the build in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZURO_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
passed+=("the build (warnings as errors)")
# The kit's modules in their order, by their includes and by what their libraries call.
step="the modules' order (tools/check_layers.sh)"
"$top/tools/check_layers.sh" "$build"
passed+=("the modules' order")
step="the tests in $build"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 2>&1 | tee "$build/last-test.log"
passed+=("$(tests_in "$build/last-test.log")")

if [ "${ZURO_SANITIZERS:-1}" = 0 ]; then
  passed+=("no sanitizer build or fuzzing (ZURO_SANITIZERS=0)")
  exit 0
fi
san="${ZURO_SAN_BUILD_DIR:-$top/build-san}"
# Leak checking needs ptrace, which sandboxed machines often refuse.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
step="the sanitizer build in $san"
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZURO_SANITIZE=ON -DZURO_FUZZ=ON -DZURO_TESTS=ON -DZURO_BENCH=OFF >/dev/null
else
  cmake -S "$top" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZURO_SANITIZE=ON \
    -DZURO_BENCH=OFF >/dev/null
fi
cmake --build "$san" -j"$jobs"
passed+=("the sanitizer build")
step="the tests in $san"
ctest --test-dir "$san" --output-on-failure -j"$jobs" --timeout 300 2>&1 | tee "$san/last-test.log"
passed+=("$(tests_in "$san/last-test.log") under the sanitizers")
if [ -x "$top/tools/fuzz.sh" ] && command -v clang++ >/dev/null 2>&1; then
  step="the fuzz targets"
  ZURO_FUZZ_BUILD_DIR="$san" ZURO_FUZZ_TESTS=ON "$top/tools/fuzz.sh" "${ZURO_FUZZ_SECONDS:-5}" \
    2>&1 | tee "$san/last-fuzz.log"
  passed+=("$(grep -c ', no finding$' "$san/last-fuzz.log") fuzz targets for ${ZURO_FUZZ_SECONDS:-5} s each")
else
  passed+=("no fuzzing (no clang)")
fi
