#!/usr/bin/env bash
# Runs gotmail or nomail on this terminal in a ready-made node, as a sysop would try a
# door before putting it on a menu: a local call with an ANSI caller, the door's sample
# ROZA.CFG and its ROZA.ANS (the files the build puts beside the programs).
#
#   tools/demo.sh [gotmail|nomail] [make_node options...]
#   tools/demo.sh --remove        removes the demo's node folder
#
# Extra options go to make_node, e.g. "--emulation avatar" or "--minutes 5".
# The node is one folder under $TMPDIR (or /tmp), made afresh by every run and left there
# for a look afterwards.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="${ZURO_BUILD_DIR:-$top/build}"
node="${TMPDIR:-/tmp}/zuro-demo-$(id -un)"

usage() {
  cat <<EOF
Usage: tools/demo.sh [gotmail|nomail] [make_node options...]
       tools/demo.sh --remove
Runs gotmail (the default) or nomail on this terminal in a ready-made node: a local call
with an ANSI caller, the door's sample ROZA.CFG and its ROZA.ANS. The first run installs
what is missing (tools/bootstrap.sh) and builds the door, make_node and screen_view.
  make_node options   passed on, e.g. --emulation avatar or --minutes 5
  --remove            removes the demo's node folder ($node)
  --help              this text
EOF
}

program=${1:-gotmail}
case "$program" in
  gotmail|nomail) shift || true ;;
  --remove) rm -rf "$node"; echo "removed $node"; exit 0 ;;
  --help|-h) usage; exit 0 ;;
  -*) program=gotmail ;;
  *) usage >&2; exit 2 ;;
esac
# Asked for among the make_node options too: answered before anything is installed or built.
for arg in "$@"; do
  case "$arg" in --help|-h) usage; exit 0 ;; esac
done

"$top/tools/bootstrap.sh"
echo "Building $program, make_node and screen_view in $build (the first build takes a minute or two) ..."
# Always an incremental build: a checkout that moved on must not run a stale program.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "$program" make_node screen_view >/dev/null

# The same folder every time: the records are written afresh, nothing piles up.
rm -rf "$node"
# A multi-line host, so the node's activity file (UserDoes.1) is kept while the door runs.
settings=$("$build/make_node" "$node" --local --emulation ansi --multi-line --node 1 "$@" --shell)
# make_node prints the settings (ZURO_DRIVES, RA) and the cd into the node's directory.
eval "$settings"

if size=$(stty size 2>/dev/null); then
  read -r rows cols <<<"$size"
  if (( rows > 0 && cols > 0 && (rows < 25 || cols < 80) )); then
    echo "This terminal is ${cols}x${rows}; the door's screen is 80x25, so its right or bottom part will be cut off."
    echo "Make the window larger to see all of it. Starting in 3 seconds ..."
    sleep 3
  fi
fi

echo "node: $node  (log: $node/RA.LOG; tools/demo.sh --remove takes it away)"
set +e
"$build/$program"
code=$?
set -e
echo "$program ended with exit code $code"
exit "$code"
