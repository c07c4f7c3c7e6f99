#!/usr/bin/env bash
# What one whole gotmail show costs a host: the door runs a remote call on a loopback
# socket (the caller is a small python3 peer that takes in everything and answers
# nothing), under /usr/bin/time -v. Prints the CPU time and the peak resident size.
#
#   bench/show_cost.sh [gotmail|nomail]
#
# Uses the build in $ZURO_BUILD_DIR (default build/), building it when needed.
set -euo pipefail

program=${1:-gotmail}
top=$(cd "$(dirname "$0")/.." && pwd)
build="${ZURO_BUILD_DIR:-$top/build}"
if [[ ! -x "$build/$program" || ! -x "$build/make_node" ]]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "$program" make_node
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zuro-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/files"
printf '20\r\n12\r\n20\r\n14\r\n11\r\n14\r\n10\r\n12\r\n' >"$scratch/files/ROZA.CFG"
cp "$top/door/ROZA.ANS" "$scratch/files/ROZA.ANS"
eval "$("$build/make_node" "$scratch/node" --remote 38400 --com 2 --emulation ansi \
  --door-files "$scratch/files" --door-program "$build/$program" --shell)"

# The caller: listens on a free loopback port, prints it, then reads until the door
# hangs up and reports how many bytes came.
python3 - "$scratch/port" "$scratch/received" <<'PY' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
conn, _ = s.accept()
total = 0
while True:
    data = conn.recv(65536)
    if not data:
        break
    total += len(data)
with open(sys.argv[2], "w") as f:
    f.write(str(total))
PY
peer=$!
for _ in $(seq 100); do [[ -f "$scratch/port" ]] && break; sleep 0.05; done
port=$(cat "$scratch/port")

set +e
ZURO_COM2="tcp:127.0.0.1:$port" /usr/bin/time -v -o "$scratch/time" "$scratch/node/DOOR/$program" \
  </dev/null >"$scratch/door.out" 2>&1
code=$?
set -e
wait "$peer" || true

user=$(awk -F': ' '/User time/ {print $2}' "$scratch/time")
sys=$(awk -F': ' '/System time/ {print $2}' "$scratch/time")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$scratch/time")
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$scratch/time")
echo "$program: exit code $code, $(cat "$scratch/received" 2>/dev/null || echo 0) bytes to the caller"
echo "wall clock:       $wall"
echo "CPU time:         user ${user}s + system ${sys}s"
echo "peak RSS:         ${rss} KB"
