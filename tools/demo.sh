#!/usr/bin/env bash
# Runs gotmail or nomail on this terminal in a ready-made node, as a sysop would try a
# door before putting it on a menu: a local call with an ANSI caller, the door's own
# ROZA.CFG (the sample places and colours) and ROZA.ANS.
#
#   tools/demo.sh [gotmail|nomail] [make_node options...]
#
# Extra options go to make_node, e.g. "--emulation avatar" or "--minutes 5".
# The node is made under $TMPDIR (or /tmp) and left there for a look afterwards.
set -euo pipefail

program=${1:-gotmail}
case "$program" in
  gotmail|nomail) shift || true ;;
  -*) program=gotmail ;;
  *) echo "usage: $0 [gotmail|nomail] [make_node options...]" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
build="${ZURO_BUILD_DIR:-$top/build}"
"$top/tools/bootstrap.sh"
# Always an incremental build: a checkout that moved on must not run a stale program.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "$program" make_node screen_view >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zuro-demo-XXXXXX")
files="$scratch/files"
mkdir -p "$files"
# Search text at column 36 of row 12 in light cyan, flashed yellow; the verdict at
# column 36 of row 14, light green for gotmail and light red for nomail.
printf '20\r\n12\r\n20\r\n14\r\n11\r\n14\r\n10\r\n' >"$files/ROZA.CFG"
if [[ $program == nomail ]]; then printf '12\r\n' >>"$files/ROZA.CFG"; fi
cp "$top/door/ROZA.ANS" "$files/ROZA.ANS"

node="$scratch/node"
# A multi-line host, so the node's activity file (UserDoes.1) is kept while the door runs.
settings=$("$build/make_node" "$node" --local --emulation ansi --multi-line --node 1 \
  --door-files "$files" --door-program "$build/$program" "$@" --shell)
# make_node prints the settings (ZURO_DRIVES, RA) and the cd into the node's directory.
eval "$settings"

echo "node: $node  (log: $node/RA.LOG)"
set +e
"$node/DOOR/$program"
code=$?
set -e
echo "$program ended with exit code $code"
exit "$code"
