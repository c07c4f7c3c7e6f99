#!/usr/bin/env python3
"""Where a show's step spends its time on the processor, build by build.

Reads `perf script` output of the kernel's scheduler and system call trace points (recorded by
tools/step_phases.sh around one show_cost_bench run) and splits every wake of a door or the
floor that sends into: the kernel's return from ppoll after the switch in, the program's own
code from there to its sendto, the sendto itself, the program's code from there to its next
ppoll, and that ppoll until the switch out. Only the benchmark's own processes count (those
forked from the show_cost_bench exec'd first in the trace); a door's build is told by its
node's number, as the benchmark hands out node i to build i modulo the number of builds.

    step_phases.py TRACE-TEXT BUILD-NAMES   (names comma-separated, in the benchmark's order)
"""
import collections
import re
import sys


def Middle(v):
    """The mean of the middle 80 %: finer than the median, and no tail of preempted wakes."""
    middle = v[len(v) // 10:9 * len(v) // 10 + 1]
    return sum(middle) / len(middle)


def main():
    trace, names = sys.argv[1], sys.argv[2].split(",")
    line_re = re.compile(r"\s*(.+?)\s+(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+(\S+):(.*)")
    events = []
    with open(trace, errors="replace") as f:
        for line in f:
            m = line_re.match(line)
            if m:
                events.append((float(m.group(4)), int(m.group(2)), m.group(5), m.group(6)))
    tree, build = set(), {}
    for t, pid, event, rest in events:
        if event == "sched:sched_process_exec" and "show_cost_bench" in rest and not tree:
            tree.add(pid)
        elif event == "sched:sched_process_fork" and pid in tree:
            tree.add(int(re.search(r"child_pid=(\d+)", rest).group(1)))
        elif event == "sched:sched_process_exec" and pid in tree:
            program = re.search(r"filename=(\S+)", rest).group(1)
            node = re.search(r"/node(\d+)/DOOR/", program)
            if program.endswith("zuro_floor_show"):
                build[pid] = "floor"
            elif node:
                build[pid] = names[int(node.group(1)) % len(names)]
    phases = collections.defaultdict(lambda: collections.defaultdict(list))
    wake = {}
    for t, pid, event, rest in events:
        if event == "sched:sched_switch":
            m = re.search(r"prev_pid=(\d+).*next_pid=(\d+)", rest)
            prev, nxt = int(m.group(1)), int(m.group(2))
            if nxt in build:
                wake[nxt] = {"in": t}
            w = wake.pop(prev, None) if prev in build else None
            if w and all(k in w for k in ("ppoll_exit", "send_in", "send_out", "ppoll_in")):
                p = phases[build[prev]]
                p["kernel: switch in to ppoll's return"].append(w["ppoll_exit"] - w["in"])
                p["user: ppoll's return to sendto"].append(w["send_in"] - w["ppoll_exit"])
                p["kernel: sendto"].append(w["send_out"] - w["send_in"])
                p["user: sendto's return to ppoll"].append(w["ppoll_in"] - w["send_out"])
                p["kernel: ppoll to switch out"].append(t - w["ppoll_in"])
                p["user, both parts"].append(w["send_in"] - w["ppoll_exit"] +
                                             w["ppoll_in"] - w["send_out"])
                p["on the processor"].append(t - w["in"])
            continue
        w = wake.get(pid)
        if w is None:
            continue
        if event == "syscalls:sys_exit_ppoll" and "ppoll_exit" not in w:
            w["ppoll_exit"] = t
        elif event == "syscalls:sys_enter_sendto" and "ppoll_exit" in w and "send_in" not in w:
            w["send_in"] = t
        elif event == "syscalls:sys_exit_sendto" and "send_in" in w and "send_out" not in w:
            w["send_out"] = t
        elif event == "syscalls:sys_enter_ppoll" and "send_out" in w:
            w["ppoll_in"] = t
    for name in names:
        p = phases.get(name)
        shows = sum(1 for b in build.values() if b == name)
        if not p:
            print(f"{name}: {shows} shows, no wake that sends was traced")
            continue
        print(f"{name}: {shows} shows, {len(p['on the processor'])} wakes that send, microseconds")
        for what, values in p.items():
            v = sorted(x * 1e6 for x in values)
            n = len(v)
            print(f"  {what:38} p10 {v[n // 10]:6.1f}  median {v[n // 2]:6.1f}"
                  f"  p90 {v[9 * n // 10]:6.1f}  mean of p10-p90 {Middle(v):6.1f}")


if __name__ == "__main__":
    main()
