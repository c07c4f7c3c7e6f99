#!/usr/bin/env bash
# Builds the fuzz targets and runs each of them for a while.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]
#   ZURO_FUZZ_JOBS=6 tools/fuzz.sh 600     every target for ten minutes, six at a time
#
# The fuzz build is a configuration of its own in build-fuzz/ (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer); the normal build is not touched. Each target runs
# SECONDS (default 5) on its corpus in build-fuzz/fuzz-corpus/<target>, which starts from
# the committed seeds in tests/fuzz/corpus/<name> (the target's name without _fuzz) and
# keeps what the fuzzer finds between runs. A target without committed seeds is a
# failure: it would start from nothing. A failing input is kept in build-fuzz/fuzz-findings/<target>/; run the target on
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

# One target's run; its result line on standard output, exit status 1 on a finding.
run_target() {
  local target=$1
  local corpus="$build/fuzz-corpus/$target"
  local findings="$build/fuzz-findings/$target"
  mkdir -p "$corpus" "$findings"
  local seeds="$top/tests/fuzz/corpus/${target%_fuzz}"
  if ! compgen -G "$seeds/*" >/dev/null; then
    echo "fuzz: $target: no committed seeds in $seeds"
    return 1
  fi
  cp -n "$seeds"/* "$corpus"/
  local count
  count=$(find "$seeds" -type f | wc -l)
  local log="$findings/last-run.log"
  # -timeout: one input that takes this long is a hang of the door.
  if ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$build/tests/fuzz/$target" "$corpus" \
      -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} runs in ${seconds}s from $count seeds, no finding"
  else
    echo "fuzz: $target: FAILED (log: $log)"
    grep -E "ERROR|fuzz check failed|SUMMARY|Test unit written" "$log" | head -n 8 | sed 's/^/  /'
    return 1
  fi
}

# ZURO_FUZZ_JOBS targets at a time (default 1): the long runs share the machine.
jobs=${ZURO_FUZZ_JOBS:-1}
failed=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
