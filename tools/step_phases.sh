#!/bin/bash
# tools/step_phases.sh [--runs N] [--baseline PATH]... [--floor] [--program gotmail|nomail]
#
# Where a show's step spends its time on the processor: runs build/bench/show_cost_bench
# one show at a time with these options under the kernel's scheduler and system call trace
# points, then splits every wake that sends into the kernel's return from ppoll, the door's
# own code up to its sendto, the sendto, the door's code up to its next ppoll, and that
# ppoll (tools/step_phases.py), for this build, each baseline and the floor. The system
# call trace points time the door's own code to the microsecond where its CPU clock, read
# by the benchmark, cannot tell a few microseconds a step from the machine's noise.
#
# Needs root and perf (Debian's linux-perf); ZURO_BUILD=DIR for another build directory.
# Records the whole machine's scheduler events for the run, into a temporary folder.
# Not part of tools/test.sh.
set -euo pipefail
build=${ZURO_BUILD:-build}
names="this"
floor=0
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --baseline) names+=",$(basename "$(dirname "${args[i + 1]}")")/$(basename "${args[i + 1]}")" ;;
    --floor) floor=1 ;;
  esac
done
[ "$floor" = 1 ] && names+=",floor"
if ! command -v perf >/dev/null; then
  echo "step_phases: needs perf (apt-get install linux-perf)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
perf record -q -a -o "$work/trace.data" \
  -e sched:sched_switch,sched:sched_process_fork,sched:sched_process_exec \
  -e syscalls:sys_exit_ppoll,syscalls:sys_enter_ppoll \
  -e syscalls:sys_enter_sendto,syscalls:sys_exit_sendto \
  -- "$build/bench/show_cost_bench" --at-once 1 "$@" | grep -E 'shows|a step|this build'
# Nanosecond stamps: a change of a microsecond or less a wake shows in the means.
perf script --ns -i "$work/trace.data" 2>/dev/null > "$work/trace.txt"
python3 "$(dirname "$0")/step_phases.py" "$work/trace.txt" "$names"
