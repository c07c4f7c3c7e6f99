#!/usr/bin/env python3
"""What each wake of a door touches, exactly, from a valgrind lackey log of one show.

    tools/wake_footprint.sh runs it; by hand:
    wake_footprint.py LOG [--binary PATH] [--base 0x108000] [--wake N] [--top K]

LOG is `valgrind --tool=lackey --trace-mem=yes --trace-syscalls=yes --log-file=LOG` of one
door. A wake is everything between the return of one ppoll (the sleep) and the start of the
next; a step is a wake that sends. For the steps it gives the median of: instructions, the
distinct 64-byte lines of code and of data, the distinct 4 KiB pages of each, and the system
calls made (lackey sees no vDSO: each clock read is one here). With --binary (the door as
run, loaded by valgrind at --base) the code lines of wake N are also split by function, and
the data lines by the binary's section or by heap, stack and others, so a change can be
judged by what it took off a wake, not by a clock that cannot see a microsecond.

Also what the start does before its first sleep: instructions and the system calls by kind.
"""
import bisect
import collections
import re
import statistics
import subprocess
import sys

LINE = 64
PAGE = 4096


class Segment:
    def __init__(self):
        self.instructions = 0
        self.code = set()
        self.data = set()
        self.calls = collections.Counter()

    def add_range(self, target, addr, size):
        first = addr // LINE
        last = (addr + max(size, 1) - 1) // LINE
        target.add(first)
        if last != first:
            target.add(last)


HEAP = [0, 0]  # the heap's start and its furthest end, from the program's brk calls
BRK = re.compile(r"sys_brk \( (0x[0-9a-f]+) \) --> \[pre-success\] Success\((0x[0-9a-f]+)\)")
SYSCALL = re.compile(r"^SYSCALL\[\d+,\d+\]\(\d+\) (sys_\w+|\.\.\.)")


def read_segments(path):
    """The start (up to the first ppoll), then one Segment per wake."""
    segments = [Segment()]
    current = segments[0]
    in_ppoll = False
    with open(path, "r", errors="replace") as log:
        for raw in log:
            c = raw[0]
            if c == "I" or c == " ":
                parts = raw.split()
                if len(parts) != 2:
                    continue
                kind = parts[0]
                addr_s, _, size_s = parts[1].partition(",")
                try:
                    addr = int(addr_s, 16)
                    size = int(size_s)
                except ValueError:
                    continue
                if current is None:
                    continue
                if kind == "I":
                    current.instructions += 1
                    current.add_range(current.code, addr, size)
                elif kind in ("L", "S", "M"):
                    current.add_range(current.data, addr, size)
                continue
            if not raw.startswith("SYSCALL"):
                continue
            m = SYSCALL.match(raw)
            if not m:
                continue
            name = m.group(1)
            if name == "sys_brk":
                b = BRK.search(raw)
                if b:
                    top = int(b.group(2), 16)
                    if not HEAP[0]:
                        HEAP[0] = top
                    HEAP[1] = max(HEAP[1], top)
            if name == "sys_ppoll":
                # The sleep begins: the wake before it ends here.
                in_ppoll = True
                current = None
                if "[async]" not in raw or "--> [async] ..." not in raw:
                    # Finished at once: the next wake starts after this line.
                    in_ppoll = False
                    current = Segment()
                    segments.append(current)
                continue
            if name == "..." and in_ppoll:
                in_ppoll = False
                current = Segment()
                segments.append(current)
                continue
            if current is not None and name != "...":
                current.calls[name] += 1
    return segments


def load_symbols(binary, base):
    out = subprocess.run(["nm", "-C", "--defined-only", "-S", "-n", binary],
                         capture_output=True, text=True, check=True).stdout
    starts, names, dstarts, dnames = [], [], [], []
    for row in out.splitlines():
        parts = row.split(None, 3)
        if len(parts) < 4:
            continue
        if parts[2].lower() in ("t", "w"):
            starts.append(int(parts[0], 16) + base)
            names.append(parts[3])
        elif parts[2].lower() in ("b", "d", "r", "v", "u"):
            dstarts.append((int(parts[0], 16) + base, int(parts[1], 16)))
            dnames.append(parts[3])
    sections = []
    head = subprocess.run(["readelf", "-SW", binary], capture_output=True, text=True,
                          check=True).stdout
    for row in head.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", row)
        if m and int(m.group(2), 16) != 0:
            sections.append((int(m.group(2), 16) + base, int(m.group(3), 16), m.group(1)))
    return starts, names, sections, dstarts, dnames


def where_code(addr, starts, names, sections, base):
    i = bisect.bisect_right(starts, addr) - 1
    inside = any(s <= addr < s + n for s, n, _ in sections)
    if i >= 0 and inside:
        return names[i][:70]
    return "(outside the door: libc, ld.so, vDSO)"


def where_data(addr, sections, dstarts, dnames, heap, heap_end):
    for start, size, name in sections:
        if start <= addr < start + size:
            i = bisect.bisect_right(dstarts, (addr, 1 << 62)) - 1
            if i >= 0 and dstarts[i][0] <= addr < dstarts[i][0] + max(dstarts[i][1], LINE):
                return name + " " + dnames[i][:60]
            return name
    if addr >= 0x1000000000:
        return "stack"
    if heap and heap <= addr < heap_end:
        return "heap"
    if 0x4000000 <= addr < 0x10000000:
        return "shared libraries and ld.so (their data, TLS)"
    return "heap or other mappings"


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    log = args[0]
    binary = None
    base = 0x108000
    wake = None
    top = 40
    i = 1
    while i < len(args):
        if args[i] == "--binary":
            binary = args[i + 1]
        elif args[i] == "--base":
            base = int(args[i + 1], 0)
        elif args[i] == "--wake":
            wake = int(args[i + 1])
        elif args[i] == "--top":
            top = int(args[i + 1])
        i += 2
    segments = read_segments(log)
    start, wakes = segments[0], segments[1:]
    steps = [w for w in wakes if w.calls.get("sys_sendto", 0) > 0]
    print(f"start, to the first sleep: {start.instructions} instructions, "
          f"{len(start.code)} code lines, {len(start.data)} data lines")
    print("  system calls: " + ", ".join(f"{n[4:]} {c}" for n, c in start.calls.most_common()))
    print(f"wakes {len(wakes)}, of which steps (a send) {len(steps)}")
    if not steps:
        return 1

    def med(f):
        return statistics.median(f(s) for s in steps)

    print("a step, median of the steps:")
    print(f"  instructions {med(lambda s: s.instructions):.0f}")
    print(f"  code lines {med(lambda s: len(s.code)):.0f}, "
          f"code pages {med(lambda s: len({x * LINE // PAGE for x in s.code})):.0f}")
    print(f"  data lines {med(lambda s: len(s.data)):.0f}, "
          f"data pages {med(lambda s: len({x * LINE // PAGE for x in s.data})):.0f}")
    both = med(lambda s: len({x * LINE // PAGE for x in s.code} | {x * LINE // PAGE for x in s.data}))
    print(f"  pages, code and data {both:.0f}")
    calls = collections.Counter()
    for s in steps:
        calls.update(s.calls)
    print("  system calls a step (mean): " +
          ", ".join(f"{n[4:]} {c / len(steps):.1f}" for n, c in calls.most_common()))
    quiet = [w for w in wakes if w.calls.get("sys_sendto", 0) == 0]
    if quiet:
        print(f"a wake that sends nothing ({len(quiet)}): instructions "
              f"{statistics.median(q.instructions for q in quiet):.0f}, code lines "
              f"{statistics.median(len(q.code) for q in quiet):.0f}, data lines "
              f"{statistics.median(len(q.data) for q in quiet):.0f}")
    if binary:
        starts, names, sections, dstarts, dnames = load_symbols(binary, base)
        pick = steps[wake if wake is not None else len(steps) // 2]
        print(f"step {steps.index(pick)}: code lines by function")
        by_fn = collections.Counter(
            where_code(x * LINE, starts, names, sections, base) for x in pick.code)
        for name, n in by_fn.most_common(top):
            print(f"  {n:4d}  {name}")
        print("data lines by where they lie (lines / pages)")
        lines = collections.Counter()
        pages = collections.defaultdict(set)
        for x in pick.data:
            w = where_data(x * LINE, sections, dstarts, dnames, HEAP[0], HEAP[1])
            lines[w] += 1
            pages[w].add(x * LINE // PAGE)
        for name, n in lines.most_common():
            print(f"  {n:4d} / {len(pages[name]):3d}  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
