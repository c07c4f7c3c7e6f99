#!/usr/bin/env bash
# Builds the fuzz targets and runs each of them for a while.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]
#
# The fuzz build is a configuration of its own in build-fuzz/ (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer); the normal build is not touched. Each target runs
# SECONDS (default 5) on its corpus in build-fuzz/fuzz-corpus/<target>, which starts from
# the committed seeds in tests/fuzz/corpus/<target> and keeps what the fuzzer finds between
# runs. A failing input is kept in build-fuzz/fuzz-findings/<target>/; run the target on
# that file to see it again. Without clang++ the targets are skipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
[ $# -gt 0 ] && shift
build="${ZURO_FUZZ_BUILD_DIR:-$top/build-fuzz}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, fuzz targets skipped"
  exit 0
fi
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZURO_FUZZ=ON -DZURO_TESTS="${ZURO_FUZZ_TESTS:-OFF}" -DZURO_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/tests/fuzz/*_fuzz; do targets+=("$(basename "$exe")"); done
fi

failed=0
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  mkdir -p "$corpus" "$findings"
  if [ -d "$top/tests/fuzz/corpus/$target" ]; then
    cp -n "$top/tests/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
  fi
  log="$findings/last-run.log"
  # -timeout: one input that takes this long is a hang of the door.
  if ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$build/tests/fuzz/$target" "$corpus" \
      -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} runs in ${seconds}s, no finding"
  else
    failed=1
    echo "fuzz: $target: FAILED (log: $log)"
    grep -E "ERROR|fuzz check failed|SUMMARY|Test unit written" "$log" | head -n 8 | sed 's/^/  /'
  fi
done
exit $failed
