#!/usr/bin/env python3
"""Mutation run over the numbers the doors share with the host and the caller's terminal.

Every numeric constant of the host's record layouts (kit/session/records.h and the
download columns by speed), the AVATAR command table (kit/output/avatar.h) and the colour
table (platform/ansi_colours.h) is changed by one up and by one down, one change at a
time. For each change the unit tests are rebuilt and run; a change that no unit test
notices is reported, with its place, because a host's real files or a caller's real
terminal would then be read or spoken to wrongly without any test saying so.

The changes run in parallel, each worker in a scratch copy of the tree with a build of
its own, rebuilt incrementally; the first stage builds and runs only the test programs
that hold the tables, and only a change they miss goes on to every unit test program.

    tools/mutate_layouts.py [-j WORKERS] [--jobs-per-worker N] [--scratch DIR]
                            [--report FILE] [--only TEXT] [--list]

Not part of tools/test.sh: it builds the tests hundreds of times.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Where the numbers lie: the file, and the part of it that holds the layout (from the
# first line that matches `start` to the first that matches `end`, or the file's end).
SITES = [
    ("kit/session/records.h", r"^// EXITINFO\.BBS", None),
    ("kit/session/host_config.cpp", r"^size_t DownloadColumn", r"^}"),
    ("kit/output/avatar.h", r"^inline constexpr uint8_t kClearScreen", r"^// Whether a byte leads"),
    ("kit/output/avatar.h", r"^inline std::string Attribute", r"^inline std::string Goto"),
    ("platform/ansi_colours.h", r"^inline constexpr uint8_t kAnsiPcColour", None),
    # The caller's drop file: which line names the port, and where in it.
    ("kit/session/exit_info.cpp", r"// DORINFO1\.DEF: only the COM port", r"drop\.Close"),
    # ANSI colours both ways: the attribute selection read locally, the colour sent.
    ("kit/output/local_emulation.cpp", r"^void SetForeground", r"^void RunAnsiCommand"),
    ("kit/output/screen_control.cpp", r"^void SendAvatarColour", r"^void Send\("),
]

# The test programs that hold the tables for each file, built and tried in this order
# before every other unit test program: most changes are caught by the first one, whose
# build is the smallest.
STAGES = {
    "kit/session/records.h": [["test_session"], ["test_kit"]],
    "kit/session/host_config.cpp": [["test_kit"]],
    "kit/output/avatar.h": [["test_output"]],
    "platform/ansi_colours.h": [["test_output"]],
    "kit/session/exit_info.cpp": [["test_kit"], ["test_session"]],
    "kit/output/local_emulation.cpp": [["test_output"]],
    "kit/output/screen_control.cpp": [["test_output"]],
}
LAYOUT_HEADER = "kit/session/records.h"
LAYOUT_TEST = "tests/kit/session/record_layout_test.cpp"
UNIT_TESTS = ["test_session", "test_output", "test_kit", "test_display", "test_console",
              "test_door", "test_tools", "test_link", "test_util", "test_platform"]
NUMBER = re.compile(r"(?<![\w.])(0x[0-9A-Fa-f]+|\d+)(?![\w.])")
TEST_TIMEOUT = 300


def code_part(line):
    """The line without its comment (no string in these files holds //)."""
    cut = line.find("//")
    return line if cut < 0 else line[:cut]


# Each file as it stood when the run began: the copies are changed from it and put back
# to it, whatever happens to the checkout meanwhile.
ORIGINALS = {}


def find_mutations():
    mutations = []
    for path, start, end in SITES:
        with open(os.path.join(TOP, path)) as f:
            ORIGINALS[path] = f.read()
        lines = ORIGINALS[path].split("\n")
        inside = False
        for number, line in enumerate(lines):
            if not inside and re.search(start, line):
                inside = True
            elif inside and end and re.search(end, line):
                break
            if not inside:
                continue
            code = code_part(line)
            if code.lstrip().startswith("#"):
                continue
            for m in NUMBER.finditer(code):
                text = m.group(1)
                value = int(text, 16) if text.startswith("0x") else int(text)
                for delta in (-1, 1):
                    if value + delta < 0:
                        continue
                    new = (hex(value + delta) if text.startswith("0x") else str(value + delta))
                    mutations.append({
                        "file": path, "line": number, "start": m.start(1), "end": m.end(1),
                        "old": text, "new": new, "source": line.strip(),
                    })
    return mutations


def same_content(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def describe(m):
    return "%s:%d:%d  %s -> %s   | %s" % (m["file"], m["line"] + 1, m["start"] + 1, m["old"],
                                         m["new"], m["source"])


def run(cmd, cwd=None, env=None, timeout=None):
    return subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="replace", timeout=timeout)


class Worker:
    def __init__(self, number, scratch, jobs):
        self.src = os.path.join(scratch, "w%d" % number, "src")
        self.build = os.path.join(scratch, "w%d" % number, "build")
        self.jobs = jobs
        self.env = dict(os.environ, ZURO_BIN_DIR=self.build, ZURO_SOURCE_DIR=self.src)

    def prepare(self):
        # The tree as the checkout has it now, tracked and new files alike, without builds.
        files = run(["git", "ls-files", "-co", "--exclude-standard"], cwd=TOP).stdout.split("\n")
        for name in files:
            if not name or not os.path.isfile(os.path.join(TOP, name)):
                continue
            source, target = os.path.join(TOP, name), os.path.join(self.src, name)
            # A copy left by an earlier run is brought up to date file by file, with a
            # new time on every file that changed, so its build stays incremental and
            # right even where a run was stopped in the middle of a change.
            if os.path.isfile(target) and same_content(source, target):
                continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(source, target)
            shutil.copymode(source, target)
        # Unoptimised and without debug information: these builds are for compiling fast.
        r = run(["cmake", "-S", self.src, "-B", self.build, "-DCMAKE_BUILD_TYPE=Debug",
                 "-DCMAKE_CXX_FLAGS=-g0", "-DZURO_BENCH=OFF"])
        if r.returncode != 0:
            raise RuntimeError("configure failed:\n" + r.stdout)
        r = self.make(UNIT_TESTS)
        if r.returncode != 0:
            raise RuntimeError("the unchanged tree does not build:\n" + r.stdout[-4000:])
        # Once more before giving up: a test of real terminals and lines may lose a race
        # on a machine this busy.
        failing = self.failing(UNIT_TESTS) and self.failing(UNIT_TESTS)
        if failing:
            raise RuntimeError("the unchanged tree fails its tests: " + failing)

    def make(self, targets):
        return run(["cmake", "--build", self.build, "-j%d" % self.jobs, "--target"] + targets)

    def failing(self, programs):
        """The first failing test of these programs, or None when all pass."""
        for program in programs:
            binary = os.path.join(self.build, "tests", program)
            try:
                r = run([binary, "--gtest_fail_fast", "--gtest_brief=1"], cwd=self.build,
                        env=self.env, timeout=TEST_TIMEOUT)
            except subprocess.TimeoutExpired:
                return "%s (timed out)" % program
            if r.returncode != 0:
                failed = re.findall(r"^\[  FAILED  \] (\S+)", r.stdout, re.M)
                return "%s %s" % (program, failed[0] if failed else "(exit %d)" % r.returncode)
        return None

    def apply(self, m, mutated):
        lines = ORIGINALS[m["file"]].split("\n")
        if mutated:
            line = lines[m["line"]]
            lines[m["line"]] = line[:m["start"]] + m["new"] + line[m["end"]:]
        with open(os.path.join(self.src, m["file"]), "w") as f:
            f.write("\n".join(lines))

    def layout_test_fails(self):
        """The record layout tables read only the layout header: they compile on their
        own in seconds, so a change to it is first tried on them without any build."""
        if not os.path.isfile(os.path.join(self.src, LAYOUT_TEST)):
            return None  # a tree without them: straight to the builds
        binary = os.path.join(self.build, "record_layout_only")
        r = run(["g++", "-std=c++20", "-O0", "-I" + self.src, "-o", binary,
                 os.path.join(self.src, LAYOUT_TEST), "-lgtest_main", "-lgtest", "-pthread"])
        if r.returncode != 0:
            return "does not build"
        r = run([binary, "--gtest_brief=1"], timeout=TEST_TIMEOUT)
        if r.returncode != 0:
            failed = re.findall(r"^\[  FAILED  \] (\S+)", r.stdout, re.M)
            return "test_session %s" % (failed[0] if failed else "(exit %d)" % r.returncode)
        return None

    def try_mutation(self, m):
        self.apply(m, True)
        try:
            if m["file"] == LAYOUT_HEADER:
                caught = self.layout_test_fails()
                if caught:
                    return caught
            tried = []
            for stage in STAGES[m["file"]] + [UNIT_TESTS]:
                stage = [p for p in stage if p not in tried]
                if not stage:
                    continue
                if self.make(stage).returncode != 0:
                    return "does not build"
                caught = self.failing(stage)
                if caught:
                    return caught
                tried += stage
            return None
        finally:
            self.apply(m, False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-j", "--workers", type=int, default=6)
    parser.add_argument("--jobs-per-worker", type=int, default=2)
    parser.add_argument("--scratch", help="directory for the copies (default: a new one in /tmp)")
    parser.add_argument("--report", help="also write the report to this file")
    parser.add_argument("--only", help="only the changes whose line holds this text")
    parser.add_argument("--file", help="only the changes in files whose path holds this text")
    parser.add_argument("--list", action="store_true", help="list the changes and stop")
    args = parser.parse_args()

    mutations = find_mutations()
    if args.only:
        mutations = [m for m in mutations if args.only in m["source"]]
    if args.file:
        mutations = [m for m in mutations if args.file in m["file"]]
    if args.list:
        for m in mutations:
            print(describe(m))
        print("%d changes" % len(mutations))
        return 0

    scratch = args.scratch or tempfile.mkdtemp(prefix="zuro-mutate-")
    workers = [Worker(i, scratch, args.jobs_per_worker) for i in range(args.workers)]
    began = time.time()
    print("%d changes, %d workers in %s; building the copies ..." % (len(mutations), len(workers),
                                                                      scratch), flush=True)
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for f in [pool.submit(w.prepare) for w in workers]:
            f.result()
    print("copies built in %.0f s" % (time.time() - began), flush=True)

    free = list(workers)
    lock = threading.Lock()
    results = [None] * len(mutations)

    def one(index):
        with lock:
            w = free.pop()
        try:
            results[index] = w.try_mutation(mutations[index])
        finally:
            with lock:
                free.append(w)
        verdict = results[index] or "SURVIVES"
        print("[%d/%d] %s\n        %s" % (index + 1, len(mutations), describe(mutations[index]),
                                          verdict), flush=True)

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(one, range(len(mutations))))

    survivors = [m for m, r in zip(mutations, results) if r is None]
    unbuilt = sum(1 for r in results if r == "does not build")
    lines = [
        "Mutation run: %d changes, %d caught by a test, %d do not build, %d survive (%.0f min)"
        % (len(mutations), len(mutations) - len(survivors) - unbuilt, unbuilt, len(survivors),
           (time.time() - began) / 60),
    ]
    lines += ["  SURVIVES " + describe(m) for m in survivors]
    report = "\n".join(lines)
    print("\n" + report)
    if args.report:
        with open(args.report, "w") as f:
            f.write(report + "\n")
    if not args.scratch:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
