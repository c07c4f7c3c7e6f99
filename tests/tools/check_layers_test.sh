#!/usr/bin/env bash
# tools/check_layers.sh against small trees made for the case: it must pass a tree in
# order, and fail (naming the file) on an upward include written relative to the file, on
# one written from the top, on two files of one folder that need each other, and on the
# kit including a helper of the tests.
set -euo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/tools/check_layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A tree with one header in the output and one in the console, plus the case's own file.
tree() {
  local root="$scratch/$1"
  mkdir -p "$root/tools" "$root/platform" "$root/kit/output" "$root/kit/console" "$root/door"
  cp "$checker" "$root/tools/check_layers.sh"
  echo '#pragma once' >"$root/kit/output/screen.h"
  echo '#pragma once' >"$root/kit/console/tick.h"
  echo "$root"
}

expect() {  # expect pass|fail NAME WORDS-IN-THE-REPORT
  local want=$1 root=$2 words=$3 out rc=0
  out=$("$root/tools/check_layers.sh" 2>&1) || rc=$?
  if [ "$want" = pass ] && [ "$rc" -ne 0 ]; then
    echo "FAIL $(basename "$root"): refused a tree in order: $out"
    failures=$((failures + 1))
  elif [ "$want" = fail ] && { [ "$rc" -eq 0 ] || ! grep -qF -- "$words" <<<"$out"; }; then
    echo "FAIL $(basename "$root"): wanted a refusal naming '$words', got ($rc): $out"
    failures=$((failures + 1))
  else
    echo "ok   $(basename "$root")"
  fi
}

root=$(tree in_order)
printf '#include "kit/output/screen.h"\n#include "../output/screen.h"\n' >"$root/kit/console/poll.cpp"
expect pass "$root" ""

root=$(tree relative_upward)
printf '#include "../console/tick.h"\n' >"$root/kit/output/device.cpp"
expect fail "$root" "kit/output/device.cpp includes kit/console/tick.h"

root=$(tree dotted_upward)
mkdir -p "$root/kit/output/deep"
printf '#include "./../../console/tick.h"\n' >"$root/kit/output/deep/x.cpp"
expect fail "$root" "kit/output/deep/x.cpp includes kit/console/tick.h"

root=$(tree from_the_top_upward)
printf '#include "kit/console/tick.h"\n' >"$root/kit/output/device.cpp"
expect fail "$root" "kit/output/device.cpp includes kit/console/tick.h"

root=$(tree circle_in_a_folder)
printf '#include "kit/output/b.h"\n' >"$root/kit/output/a.cpp"
echo '#pragma once' >"$root/kit/output/a.h"
printf '#include "a.h"\n' >"$root/kit/output/b.cpp"
echo '#pragma once' >"$root/kit/output/b.h"
expect fail "$root" "kit/output/a -> kit/output/b -> kit/output/a"

root=$(tree three_round)
printf '#include "kit/output/b.h"\n' >"$root/kit/output/a.cpp"
printf '#include "kit/output/c.h"\n' >"$root/kit/output/b.cpp"
printf '#include "kit/output/a.h"\n' >"$root/kit/output/c.cpp"
for f in a b c; do echo '#pragma once' >"$root/kit/output/$f.h"; done
expect fail "$root" "need each other"

root=$(tree test_helper_in_the_kit)
mkdir -p "$root/tests/support"
echo '#pragma once' >"$root/tests/support/writable_state.h"
printf '#include "tests/support/writable_state.h"\n' >"$root/kit/output/device.cpp"
expect fail "$root" "kit/output/device.cpp includes tests/support/writable_state.h"

[ "$failures" -eq 0 ] && echo "check_layers_test: all cases as expected"
exit "$failures"
