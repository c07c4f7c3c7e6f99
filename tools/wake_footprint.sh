#!/bin/bash
# tools/wake_footprint.sh [--program gotmail|nomail] [--baseline PATH]... [-- wake_footprint.py options]
#
# What one wake of a show touches, counted exactly: runs one show of this build (and of each
# baseline) under valgrind's lackey through build/bench/show_cost_bench, then counts, for the
# wakes that send, the instructions, the distinct 64-byte lines and 4 KiB pages of code and of
# data, and the system calls (tools/wake_footprint.py); with the door's own binary it also
# names the functions and the data a middle step's lines belong to. A wake costs mostly the
# first touch of each line and page after the 55 ms sleep, which no clock on a shared machine
# resolves to the microsecond: these counts judge a change to the step's path exactly.
#
# Needs valgrind. ZURO_BUILD=DIR for another build directory. Not part of tools/test.sh.
set -euo pipefail
build=${ZURO_BUILD:-build}
program=gotmail
baselines=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --baseline) baselines+=("$2"); shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "wake_footprint: unknown argument $1" >&2; exit 2 ;;
  esac
done
if ! command -v valgrind >/dev/null; then
  echo "wake_footprint: needs valgrind (apt-get install valgrind)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=(--runs 1 --at-once 1 --program "$program")
for b in "${baselines[@]}"; do args+=(--baseline "$b"); done
ZURO_BENCH_WRAPPER="valgrind --tool=lackey --trace-mem=yes --trace-syscalls=yes --log-file=$work/lackey.%p" \
  "$build/bench/show_cost_bench" "${args[@]}" >/dev/null
# The bench runs this build first, then each baseline in the order given.
logs=($(ls -tr "$work"/lackey.*))
binaries=("$build/$program" "${baselines[@]}")
for i in "${!logs[@]}"; do
  echo "== ${binaries[i]:-?}"
  python3 "$(dirname "$0")/wake_footprint.py" "${logs[i]}" --binary "${binaries[i]}" "${extra[@]}"
done
