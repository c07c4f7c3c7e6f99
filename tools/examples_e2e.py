#!/usr/bin/env python3
"""End-to-end tests of the example doors as a host runs them: each door on a node that
make_node laid out, the caller on a socket, keys typed only once the door asks for them.

    examples_e2e.py MAKE_NODE HELLO ONELINERS

HELLO and ONELINERS are the built doors (ONELINERS with its screens beside it); door32
lies beside MAKE_NODE. Prints one
line per test and "N passed, N failed"; exits non-zero when one failed."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

DOOR_SETTINGS = ("ZURO_DRIVES", "RA", "ZURO_SCREEN") + tuple(f"ZURO_COM{n}" for n in range(1, 10))
DOOR32 = None  # door32, beside make_node
WAIT = 60  # seconds a door may take for a step before the test gives up on it


def make_node(make_node_path, root, node, name="John Smith", lines=2, emulation="ansi"):
    out = subprocess.run(
        [make_node_path, root, "--multi-line", "--node", str(node), "--lines", str(lines),
         "--remote", "38400", "--com", "1", "--name", name, "--emulation", emulation],
        check=True, capture_output=True, text=True).stdout
    settings = dict(line.split("=", 1) for line in out.splitlines() if "=" in line and line[0] != "#")
    return settings


class Call:
    """A door started on a node with the caller on a socket pair."""

    def __init__(self, program, settings, drop_file=None):
        """The door on the node make_node printed the settings of; or, given the text of a
        DOOR32.SYS (with {fd} for the socket), door32 starting it for a host of that kind."""
        self.caller, door_end = socket.socketpair()
        env = {k: v for k, v in os.environ.items() if k not in DOOR_SETTINGS}
        argv, cwd = [program], settings["START_DIR"] if settings else None
        self.drop_dir = None
        if drop_file is None:
            env.update(ZURO_DRIVES=settings["ZURO_DRIVES"], RA=settings["RA"],
                       ZURO_COM1=f"fd:{door_end.fileno()}")
        else:
            cwd = self.drop_dir = tempfile.mkdtemp(prefix="zuro-door32-")
            with open(os.path.join(cwd, "DOOR32.SYS"), "w") as f:
                f.write(drop_file.format(fd=door_end.fileno()))
            argv = [DOOR32, "DOOR32.SYS", program]
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, pass_fds=(door_end.fileno(),),
                                     start_new_session=True)
        door_end.close()
        self.wire = b""
        self.caller.settimeout(0.5)

    def read_until(self, marker):
        deadline = time.monotonic() + WAIT
        while marker not in self.wire:
            if time.monotonic() > deadline:
                raise AssertionError(f"no {marker!r} from the door; it sent {self.wire[-300:]!r}")
            try:
                got = self.caller.recv(65536)
            except socket.timeout:
                continue
            if not got:
                raise AssertionError(f"the line closed before {marker!r}; got {self.wire[-300:]!r}")
            self.wire += got
        return self.wire

    def type(self, keys):
        self.caller.sendall(keys)

    def end(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            try:
                got = self.caller.recv(65536)
            except socket.timeout:
                continue
            if not got:
                break
            self.wire += got
        try:
            out, err = self.proc.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("the door did not end")
        self.caller.close()
        if self.drop_dir:
            shutil.rmtree(self.drop_dir, ignore_errors=True)
        return self.proc.returncode, err.decode(errors="replace")


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


class Suite:
    def __init__(self, make_node_path, hello, oneliners):
        self.make_node = make_node_path
        self.hello = hello
        self.oneliners = oneliners
        self.passed = self.failed = 0

    def run(self, test):
        scratch = tempfile.mkdtemp(prefix="zuro-examples-")
        try:
            test(scratch)
            self.passed += 1
            print(f"PASS {test.__name__}")
        except Exception as e:  # a test's failure of any kind is reported, the rest go on
            self.failed += 1
            print(f"FAIL {test.__name__}: {e}")
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    def door_copy(self, scratch):
        """The one-liner door with its screens in a folder of its own, so its wall is new."""
        door_dir = os.path.join(scratch, "DOOR")
        os.makedirs(door_dir)
        src = os.path.dirname(self.oneliners)
        for name in ("oneliners", "ONELINER.ANS", "ONELINER.ASC"):
            shutil.copy2(os.path.join(src, name), door_dir)
        return os.path.join(door_dir, "oneliners"), os.path.join(door_dir, "ONELINER.TXT")

    def hello_greets_by_name_and_waits_for_a_key(self, scratch):
        node = make_node(self.make_node, os.path.join(scratch, "bbs"), 1, name="Ann O'Neil")
        call = Call(self.hello, node)
        call.read_until(b"Press any key")
        expect(b"Hello, Ann O'Neil!" in call.wire, "greets the caller by name")
        expect(b"You have 60 minutes left." in call.wire, "says the time left")
        time.sleep(0.3)
        expect(call.proc.poll() is None, "waits for a key")
        call.type(b"x")
        code, err = call.end()
        expect(code == 0, f"exit code {code}: {err}")
        expect(call.wire.endswith(b"\r\n"), "the line ended before going back")

    def oneliner_added_and_shown_as_typed(self, scratch):
        door, wall = self.door_copy(scratch)
        root = os.path.join(scratch, "bbs")
        node = make_node(self.make_node, root, 1)
        # A wall a caller filled with codes: none of them may act for the next caller.
        with open(wall, "wb") as f:
            f.write(b"Mallory\tname \x06A calls \x0bA esc \x1b[2J avatar \x16\x07 `A12:red\n")
        call = Call(door, node)
        call.read_until(b"[y/N]")
        expect(b"The Wall of One-Liners" in call.wire, "the header screen")
        expect(b"\x1b[1;33m" in call.wire, "the ANSI header for an ANSI caller")
        expect(b"name ^FA calls ^KA esc ^[[2J avatar ^V^G `A12:red" in call.wire,
               f"the codes shown as text: {call.wire[-200:]!r}")
        expect(b"John Smith calls" not in call.wire, "Ctrl-F A not read for the name")
        call.type(b"y")
        call.read_until(b"> ")
        # Typed: a backquote code, Ctrl-F and Ctrl-K codes (not taken by the line input),
        # then more than 60 characters.
        typed = b"`A14:gold \x06A\x0bT " + b"x" * 70
        call.type(typed + b"\r")
        call.read_until(b"on the wall")
        code, err = call.end()
        expect(code == 0, f"exit code {code}: {err}")
        lines = open(wall, "rb").read().split(b"\n")
        expected = (b"`A14:gold AT " + b"x" * 70)[:60]
        expect(lines[1] == b"John Smith\t" + expected, f"the stored line: {lines[1]!r}")
        expect(lines[2:] == [b""], f"nothing else: {lines!r}")
        log = open(os.path.join(root, "RA.LOG"), "rb").read()
        expect(b"John Smith added a one-liner" in log, f"the log line: {log[-200:]!r}")
        # The next caller sees the backquote code as the five characters it is.
        call = Call(door, node)
        call.read_until(b"[y/N]")
        expect(expected in call.wire, "the typed line shown as typed")
        call.type(b"n")
        code, _ = call.end()
        expect(code == 0, "a 'no' ends the door normally")

    def hello_under_a_door32_host(self, scratch):
        # Comm type 2 (telnet) on the socket, an ANSI caller with 42 minutes on node 3.
        drop = "2\n{fd}\n38400\nTest BBS\n7\nBea Tester\nbea\n50\n42\n1\n3\n"
        call = Call(self.hello, None, drop_file=drop)
        call.read_until(b"Press any key")
        expect(b"Hello, Bea Tester!" in call.wire, "greets the caller the drop file names")
        expect(b"You have 42 minutes left." in call.wire, "the drop file's time")
        call.type(b"\r\0")
        code, err = call.end()
        expect(code == 0, f"exit code {code}: {err}")

    def plain_caller_gets_the_plain_header(self, scratch):
        door, _ = self.door_copy(scratch)
        node = make_node(self.make_node, os.path.join(scratch, "bbs"), 1, emulation="plain")
        call = Call(door, node)
        call.read_until(b"[y/N]")
        expect(b"|     The Wall of One-Liners        |" in call.wire, "the plain header")
        expect(b"\x1b" not in call.wire, f"no escape for a plain caller: {call.wire[:80]!r}")
        expect(b"Nobody has written on the wall yet" in call.wire, "an empty wall said so")
        call.type(b"\r")
        code, _ = call.end()
        expect(code == 0, "Enter answers no")
        expect(not os.path.exists(os.path.join(os.path.dirname(door), "ONELINER.TXT")),
               "no wall made when nothing was added")

    def damaged_and_huge_wall(self, scratch):
        door, wall = self.door_copy(scratch)
        node = make_node(self.make_node, os.path.join(scratch, "bbs"), 1)
        # 4 MB of binary junk with an endless line in it, then the 17 last lines and no
        # final line end.
        junk = bytes((i * 131 + 7) % 256 for i in range(4 << 20))
        good = b"".join(b"Caller %d\tline %d\r\n" % (i, i) for i in range(16)) + b"Last\tno end"
        with open(wall, "wb") as f:
            f.write(junk + b"\n" + b"y" * 100000 + b"\n" + good)
        call = Call(door, node)
        call.read_until(b"[y/N]")
        shown = call.wire
        rows = [line for line in shown.split(b"\r\n") if b"line " in line or b"no end" in line]
        expect(len(rows) == 15 and b"line 2" in rows[0], f"the last 15 only: {rows[:2]!r}")
        expect(b"yyyyy" not in shown, "the endless line is not among the last 15")
        expect(b"no end" in shown, "the last line without a line end")
        call.type(b"y")
        call.read_until(b"> ")
        call.type(b"after the junk\r")
        call.read_until(b"on the wall")
        code, err = call.end()
        expect(code == 0, f"exit code {code}: {err}")
        tail = open(wall, "rb").read()[-40:]
        expect(tail.endswith(b"Last\tno end\nJohn Smith\tafter the junk\n"), f"appended on a line of its own: {tail!r}")

    def two_nodes_add_at_once(self, scratch):
        door, wall = self.door_copy(scratch)
        root = os.path.join(scratch, "bbs")
        nodes = [make_node(self.make_node, root, n, name=f"Caller {n}") for n in (1, 2)]
        rounds = int(os.environ.get("ZURO_ONELINER_ROUNDS", "150"))
        problems = []

        def caller(n):
            for i in range(rounds):
                try:
                    call = Call(door, nodes[n - 1])
                    call.read_until(b"[y/N]")
                    call.type(b"y")
                    call.read_until(b"> ")
                    call.type(b"node %d round %d %s\r" % (n, i, b"z" * (i % 40)))
                    call.read_until(b"on the wall")
                    code, err = call.end()
                    if code != 0:
                        problems.append(f"node {n} round {i}: exit {code} {err}")
                except AssertionError as e:
                    problems.append(f"node {n} round {i}: {e}")

        threads = [threading.Thread(target=caller, args=(n,)) for n in (1, 2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        expect(not problems, "; ".join(problems[:3]))
        lines = open(wall, "rb").read().split(b"\n")
        expect(lines[-1] == b"", "the wall ends with a line end")
        want = {(b"Caller %d\tnode %d round %d %s" % (n, n, i, b"z" * (i % 40))).rstrip()
                for n in (1, 2) for i in range(rounds)}
        got = lines[:-1]
        expect(len(got) == len(want) and set(got) == want,
               f"{len(got)} lines for {len(want)}; torn or lost: {sorted(set(got) ^ want)[:3]!r}")


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    global DOOR32
    DOOR32 = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "door32")
    suite = Suite(*sys.argv[1:])
    for test in (suite.hello_greets_by_name_and_waits_for_a_key,
                 suite.hello_under_a_door32_host,
                 suite.oneliner_added_and_shown_as_typed,
                 suite.plain_caller_gets_the_plain_header,
                 suite.damaged_and_huge_wall,
                 suite.two_nodes_add_at_once):
        suite.run(test)
    print(f"examples: {suite.passed} passed, {suite.failed} failed")
    return 0 if suite.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
