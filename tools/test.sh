#!/usr/bin/env bash
# Builds everything and runs every test. Exits non-zero when a test fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/bootstrap.sh"
build="${ZURO_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
# Then every fuzz target for a few seconds under the sanitizers (skipped without clang).
"$top/tools/fuzz.sh" "${ZURO_FUZZ_SECONDS:-5}"
