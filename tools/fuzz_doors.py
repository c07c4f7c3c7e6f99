#!/usr/bin/env python3
"""Black-box fuzzing of the real doors: gotmail and nomail run again and again, as a host
starts them, on host trees made by make_node with mutated host files, random screen files,
random caller bytes and telnet commands on the caller's line, hang-ups and host signals at
random times, and now and then a sysop typing on a terminal.

After every run it checks what a host relies on:
  - no sanitizer report (build the doors with tools/fuzz.sh first: build-fuzz/ holds
    AddressSanitizer and UndefinedBehaviorSanitizer builds);
  - no death by signal, an exit code of 0 or a run-time fault number;
  - done within a bound;
  - EXITINFO.BBS written back, 2363 bytes, on every run that started a session;
  - the node's activity file (UserDoes.<node>) gone.
Each finding keeps a reproducer: the tree as the door saw it before the run, the caller's
bytes, the schedule, the door's output and the sanitizer log, and a replay command.

  tools/fuzz_doors.py --minutes 60                  # a campaign into build-fuzz/door-fuzz
  tools/fuzz_doors.py --runs 20 --seed 7            # a short, repeatable one
  tools/fuzz_doors.py --node-messages --minutes 20  # every display code in node messages
  tools/fuzz_doors.py --replay DIR                  # one kept finding again
  tools/fuzz_doors.py --summary OUT                 # a campaign's findings, counted again
"""

import argparse
import json
import os
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import traceback
import fcntl
import termios

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

EXITINFO_SIZE = 2363
TIME_OF_CREATION = 1307          # str[5] in EXITINFO.BBS
MARKER = b"\x0599:99"            # a time no write-back can leave there
ALLOWED_FAULTS = set(range(1, 19)) | set(range(100, 107)) | set(range(150, 163)) | set(range(200, 218))
HOST_FILES = ["CONFIG.RA", "MODEM.RA", "LIMITS.RA", "LANGUAGE.RA", "ENGLISH.RAL", "USERON.BBS",
              "EXITINFO.BBS", "DORINFO1.DEF", "NODE.RA", "ROZA.CFG", "ROZA.ANS"]
SIGNALS = {"TERM": signal.SIGTERM, "HUP": signal.SIGHUP, "INT": signal.SIGINT, "QUIT": signal.SIGQUIT}


# ---------------------------------------------------------------------------------------
# Generators: screen files, node messages, caller bytes, file mutations.

def avatar_command(r):
    code = r.randrange(1, 15)
    args = {1: 1, 8: 2, 10: 5, 11: 5, 12: 3, 13: 4}.get(code, 0)
    return bytes([22, code]) + bytes(r.randrange(256) for _ in range(args))


def avatar_repeat(r, depth=0):
    # A pattern repeat, sometimes with another repeat (or its start) inside the pattern.
    body = bytearray()
    for _ in range(r.randrange(0, 6)):
        k = r.random()
        if k < 0.25 and depth < 3:
            body += avatar_repeat(r, depth + 1)
        elif k < 0.4:
            body += bytes([22, 25])
        elif k < 0.5:
            body += bytes([25, r.randrange(65, 91), r.randrange(256)])
        else:
            body += bytes(r.randrange(32, 127) for _ in range(r.randrange(1, 5)))
    n = len(body) if r.random() < 0.8 else r.randrange(256)
    return bytes([22, 25, n & 255]) + bytes(body[:255]) + bytes([r.choice([0, 1, 2, 3, 255, r.randrange(256)])])


def ansi_sequence(r):
    params = ";".join(str(r.choice([0, 1, 2, 5, 7, 30, 37, 40, 47, 80, 255, 256, 999, 65535, r.randrange(400)]))
                      for _ in range(r.randrange(0, 12)))
    lead = "?" if r.random() < 0.1 else ""
    return ("\x1b[" + lead + params).encode() + bytes([r.choice(b"HfABCDJKLMmsuhlnPX@Z`x")])


def random_screen(r):
    """A screen file: random bytes, AVATAR and ANSI pieces, or the real one mutated."""
    kind = r.random()
    if kind < 0.15:
        return bytes(r.randrange(256) for _ in range(r.randrange(0, 600)))
    if kind < 0.35:
        with open(os.path.join(TOP, "door", "ROZA.ANS"), "rb") as f:
            return mutate(r, f.read())
    out = bytearray()
    for _ in range(r.randrange(1, 40)):
        k = r.random()
        if k < 0.3:
            out += avatar_command(r)
        elif k < 0.45:
            out += avatar_repeat(r)
        elif k < 0.7:
            out += ansi_sequence(r)
        elif k < 0.8:
            out += bytes([25, r.randrange(256), r.randrange(256)])  # ^Y char count
        else:
            out += bytes(r.randrange(256) for _ in range(r.randrange(1, 30)))
    return bytes(out)


def node_message(r):
    k = r.random()
    if k < 0.4:
        return b"Message from line 2: hello there\r\n" + (b"\x01" if r.random() < 0.3 else b"") + b"bye\r\n"
    return random_screen(r)


# Every code the display-code interpreter knows, for node messages written by callers on
# other nodes: backquote codes, the Ctrl-F and Ctrl-K letters, the collections and the
# single control characters. MARKER_PROGRAM and SECRET_FILE name what a message must never
# run or show.
MARKER_PROGRAM = "RAN"
SECRET_FILE = "SECRET.TXT"
SECRET_TEXT = b"the sysop's own secret"
CALLER_LETTERS = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678;(<=>?@[\\]$%&'!#)"
SYSTEM_LETTERS = b"12ABCDEFGHIJMNOPRSVWX[]\\!S"


def every_code(r, tree):
    k = r.random()
    if k < 0.25:
        letter = r.choice(b"ABCDEFGHLSXYabcdefghlsxy")
        param = r.choice([b"", b"7", b"+5", b"-20", b"40000", b"0", b"-0", b"255,3", b"196,10",
                          b"+1,-1", b"65539", b"1" * r.randrange(1, 12)])
        code = b"`" + bytes([letter]) + param + (b":" if r.random() < 0.9 else b"")
        if r.random() < 0.2:
            code = code[:r.randrange(1, len(code) + 1)] + bytes([r.choice(b"Q|\x06\x0b\r")])
        return code
    if k < 0.45:
        return b"\x06" + bytes([r.choice(CALLER_LETTERS)])
    if k < 0.65:
        return b"\x0b" + bytes([r.choice(SYSTEM_LETTERS)])
    if k < 0.72:
        return b"\x0b[" + bytes(r.choice(b"0123456789ABCDEFabcdefZ`") for _ in range(2))
    if k < 0.79:
        return b"\x0b]" + b"%03d" % r.choice([1, 2, 68, 117, 118, 251, 254, 384, 386, 476, 480, 489, 651, 999])
    if k < 0.84:
        return b"\x0b!" + os.path.join(tree, SECRET_FILE).encode() + (b"|" if r.random() < 0.8 else b"")
    if k < 0.89:
        return (b"\x18/usr/bin/touch " + os.path.join(tree, MARKER_PROGRAM).encode() +
                (b"|" if r.random() < 0.8 else b""))
    if k < 0.94:
        return bytes([r.choice([1, 7, 23, 26, 6, 11, 24])])
    return r.choice([b"\r\n", b"Hello from line 2 ", bytes(r.randrange(32, 127) for _ in range(r.randrange(1, 20)))])


def every_code_message(r, tree):
    return b"".join(every_code(r, tree) for _ in range(r.randrange(1, 60))) + b"\r\n"


TELNET = [b"\xff\xff", b"\xff\xfb\x01", b"\xff\xfd\x03", b"\xff\xfc\x22", b"\xff\xfe\x18",
          b"\xff\xfa\x18\x00VT100\xff\xf0", b"\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", b"\xff\xf1",
          b"\xff\xf6", b"\xff\xf0", b"\xff\xfa\xff\xff\xff\xf0", b"\r\x00", b"\r\n", b"\xff"]
CALLER_KEYS = [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1b[H", b"\x1b[K", b"\x1bOP", b"\x1b",
               b"\x1b[", b"\x1b[1;5A", b"\x1b[200~", b"\x03", b"\x0b", b"\x18", b"s", b"S", b"\r", b"\x08",
               b"\x7f", b"\x00", b"\x10", b"\x13", b"\x11"]


def caller_bytes(r, telnet):
    out = bytearray()
    for _ in range(r.randrange(0, 30)):
        k = r.random()
        if k < 0.3:
            out += r.choice(CALLER_KEYS)
        elif k < 0.5 and telnet:
            out += r.choice(TELNET)
        elif k < 0.6:
            out += ansi_sequence(r)
        else:
            out += bytes(r.randrange(256) for _ in range(r.randrange(1, 20)))
    if r.random() < 0.15:
        out += b"\x1b["  # a sequence the caller never finishes
    return bytes(out)


def mutate(r, data):
    data = bytearray(data)
    for _ in range(r.randrange(1, 9)):
        k = r.random()
        if k < 0.25 and data:
            data[r.randrange(len(data))] ^= 1 << r.randrange(8)
        elif k < 0.5 and data:
            data[r.randrange(len(data))] = r.choice([0, 1, 0x7F, 0x80, 0xFE, 0xFF, r.randrange(256)])
        elif k < 0.6 and len(data) > 1:
            p = r.randrange(len(data) - 1)
            data[p:p + 2] = struct.pack("<H", r.choice([0, 1, 0x7FFF, 0x8000, 0xFFFF, r.randrange(65536)]))
        elif k < 0.7:
            data = data[:r.randrange(len(data) + 1)]
        elif k < 0.8:
            p = r.randrange(len(data) + 1)
            data[p:p] = bytes(r.randrange(256) for _ in range(r.randrange(1, 64)))
        elif k < 0.9 and data:
            p = r.randrange(len(data))
            n = r.randrange(1, 64)
            data[p:p] = data[p:p + n]
        elif data:
            p = r.randrange(len(data))
            data[p:p + 8] = bytes(r.randrange(256) for _ in range(8))
    return bytes(data)


# ---------------------------------------------------------------------------------------
# One run.

def find_ci(directory, name):
    try:
        for entry in os.listdir(directory):
            if entry.lower() == name.lower():
                return os.path.join(directory, entry)
    except OSError:
        pass
    return None


def make_case(r, index, node_messages=False, tree=None):
    """Everything a run does, drawn from r, so a case can be written down and replayed.
    With node_messages, every run is on a multi-line host whose node has a message made of
    every display code, the host perhaps letting display files run commands and its
    message base damaged; nothing else of the host is changed."""
    remote = r.random() < 0.75
    case = {
        "index": index,
        "program": r.choice(["gotmail", "nomail"]),
        "multi_line": r.random() < 0.7,
        "node": r.choice([1, 1, 2, 3]),
        "remote": remote,
        "com": r.randrange(1, 10),
        "emulation": r.choice(["plain", "ansi", "avatar", "avatar"]),
        "line": r.choice(["fd", "fd", "fd-telnet", "tcp", "tcp-telnet"]) if remote else "local",
        "pty": r.random() < 0.2,
        "minutes": r.choice([60, 60, 60, 2, 1]),
    }
    telnet = case["line"].endswith("telnet")
    chunks = []
    t = 0.0
    for _ in range(r.randrange(0, 6)):
        t += r.choice([0.0, 0.01, 0.2, 1.0, 3.0]) * r.random()
        chunks.append([round(t, 3), caller_bytes(r, telnet).hex()])
    case["caller"] = chunks
    sysop = []
    if case["pty"]:
        t = 0.0
        for _ in range(r.randrange(0, 5)):
            t += r.random() * 2
            sysop.append([round(t, 3), caller_bytes(r, False).hex()])
        if r.random() < 0.2:
            sysop.insert(0, [round(r.random() * 0.05, 4), r.choice([b"\x03", b"\x1c", b"\x1a"]).hex()])
    case["sysop"] = sysop
    ev = r.random()
    if ev < 0.45:
        case["event"] = None
    else:
        what = r.choice(["hangup", "hangup", "TERM", "HUP", "INT", "QUIT"]) if remote else \
            r.choice(["TERM", "HUP", "INT", "QUIT"])
        when = r.random() * 0.05 if r.random() < 0.3 else r.random() * 9
        case["event"] = [what, round(when, 4)]
    files = {}
    for name in HOST_FILES:
        p = 0.5 if name in ("ROZA.ANS",) else 0.08
        if name == "NODE.RA":
            p = 0.3
        if r.random() < p:
            k = r.random()
            if name in ("ROZA.ANS", "NODE.RA"):
                text = random_screen(r) if name == "ROZA.ANS" else node_message(r)
                if not remote and not case["pty"]:
                    # A Ctrl-A waits for Enter; on a local call with no sysop at a terminal
                    # nobody could ever press it, and the wait lasts the caller's time.
                    text = text.replace(b"\x01", b"")
                files[name] = ["replace", text.hex()]
            elif k < 0.08:
                files[name] = ["delete"]
            else:
                files[name] = ["mutate", r.randrange(1 << 30)]
    case["files"] = files
    case["patches"] = {}
    if node_messages:
        case["multi_line"] = True
        case["files"] = {"NODE.RA": ["replace", every_code_message(r, tree).hex()]}
        if not remote and not case["pty"]:
            case["files"]["NODE.RA"][1] = bytes.fromhex(case["files"]["NODE.RA"][1]).replace(b"\x01", b"").hex()
        case["patches"] = {"commands_in_text": r.random() < 0.5,
                           "msginfo": r.choice(["none", "short", "whole"])}
    return case


def waits_for_enter(case):
    """Whether the screen file or the node message holds a Ctrl-A, the display code that
    waits for Enter."""
    texts = [case["files"][n][1] for n in ("ROZA.ANS", "NODE.RA")
             if case["files"].get(n, [""])[0] == "replace"]
    return any(b"\x01" in bytes.fromhex(t) for t in texts)


class Runner:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.abspath(args.bin)
        self.work = os.path.abspath(args.out)
        os.makedirs(self.work, exist_ok=True)
        self.programs = os.path.join(self.work, "programs")
        os.makedirs(self.programs, exist_ok=True)
        # One copy of each program, hard-linked into every tree (a door finds its files
        # where its program lies).
        for p in ("gotmail", "nomail"):
            src = os.path.join(self.bin, p)
            dst = os.path.join(self.programs, p)
            if not os.path.exists(dst) or os.path.getmtime(dst) < os.path.getmtime(src):
                shutil.copy2(src, dst + ".tmp")
                os.replace(dst + ".tmp", dst)
        self.make_node = os.path.join(self.bin, "make_node")

    # The tree ---------------------------------------------------------------------------
    def build_tree(self, case, tree):
        shutil.rmtree(tree, ignore_errors=True)
        argv = [self.make_node, tree, "--sample-door-files", "--node", str(case["node"]),
                "--emulation", case["emulation"], "--minutes", str(case["minutes"])]
        if case["multi_line"]:
            argv.append("--multi-line")
        if case["remote"]:
            argv += ["--remote", "38400", "--com", str(case["com"])]
        out = subprocess.run(argv, capture_output=True, env=self.tool_env(), check=True).stdout.decode()
        settings = dict(line.split("=", 1) for line in out.splitlines() if "=" in line and not line.startswith("#"))
        door_dir = settings["DOOR_DIR"]
        shutil.copyfile(os.path.join(TOP, "door", "ROZA.ANS"), os.path.join(door_dir, "ROZA.ANS"))
        os.link(os.path.join(self.programs, case["program"]), os.path.join(door_dir, case["program"]))
        start = settings["START_DIR"]
        exitinfo = os.path.join(start, "EXITINFO.BBS") if case["multi_line"] else os.path.join(tree, "EXITINFO.BBS")
        with open(exitinfo, "r+b") as f:
            f.seek(TIME_OF_CREATION)
            f.write(MARKER)
        paths = {
            "EXITINFO.BBS": exitinfo,
            "DORINFO1.DEF": os.path.join(start if case["multi_line"] else tree, "DORINFO1.DEF"),
            "ROZA.CFG": os.path.join(door_dir, "ROZA.CFG"),
            "ROZA.ANS": os.path.join(door_dir, "ROZA.ANS"),
            "NODE.RA": os.path.join(tree, "NODE%d.RA" % case["node"]),
        }
        for name in ("CONFIG.RA", "MODEM.RA", "LIMITS.RA", "LANGUAGE.RA", "ENGLISH.RAL", "USERON.BBS"):
            paths[name] = os.path.join(tree, name)
        patches = case.get("patches", {})
        if patches.get("commands_in_text"):
            with open(paths["CONFIG.RA"], "r+b") as f:
                f.seek(1496)  # commands in display text permitted
                f.write(b"\x01")
        msginfo = {"short": b"abc", "whole": struct.pack("<HHH", 1, 250, 212)}.get(patches.get("msginfo"))
        if msginfo is not None:
            with open(os.path.join(tree, "MSGBASE", "MSGINFO.BBS"), "wb") as f:
                f.write(msginfo)
        with open(os.path.join(tree, SECRET_FILE), "wb") as f:
            f.write(SECRET_TEXT)
        for name, how in case["files"].items():
            path = paths[name]
            if name == "NODE.RA" and not case["multi_line"]:
                continue
            if how[0] == "delete":
                if os.path.exists(path):
                    os.unlink(path)
            elif how[0] == "replace":
                with open(path, "wb") as f:
                    f.write(bytes.fromhex(how[1]))
            else:
                with open(path, "rb") as f:
                    data = f.read()
                with open(path, "wb") as f:
                    f.write(mutate(random.Random(how[1]), data))
        return settings, paths

    def tool_env(self):
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        return env

    # Running ----------------------------------------------------------------------------
    def run_case(self, case, rundir):
        tree = os.path.join(rundir, "tree")
        settings, paths = self.build_tree(case, tree)
        pristine = os.path.join(rundir, "before")
        shutil.rmtree(pristine, ignore_errors=True)
        shutil.copytree(tree, pristine, ignore=shutil.ignore_patterns("gotmail", "nomail"))
        exitinfo = paths["EXITINFO.BBS"]
        before_size = os.path.getsize(exitinfo) if os.path.exists(exitinfo) else None
        before_marker = None
        if before_size is not None:
            with open(exitinfo, "rb") as f:
                f.seek(TIME_OF_CREATION)
                before_marker = f.read(6)
        # Activity files already there (a mutated tree may name odd places) do not count.
        before_userdoes = set(self.userdoes_files(tree))

        san_dir = os.path.join(rundir, "san")
        shutil.rmtree(san_dir, ignore_errors=True)
        os.makedirs(san_dir)
        env = {
            # A display code may run a command: nothing is found by name, so the random
            # bytes of a screen file cannot start a program of the machine.
            "PATH": os.path.join(rundir, "no-programs"),
            "ASAN_SYMBOLIZER_PATH": shutil.which("llvm-symbolizer") or "",
            "ZURO_DRIVES": settings["ZURO_DRIVES"],
            "RA": settings["RA"],
            "ZURO_SCREEN": os.path.join(rundir, "SCREEN"),
            "ASAN_OPTIONS": "detect_leaks=0:log_path=%s/asan:handle_abort=1:detect_stack_use_after_return=1:"
                            # the sysop terminal's crash handler would hide the report
                            "allow_user_segv_handler=0" % san_dir,
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:log_path=%s/ubsan" % san_dir,
        }
        if case["pty"]:
            env["TERM"] = "xterm"
        peer = None
        listener = None
        pass_fds = ()
        line = case["line"]
        telnet = line.endswith("telnet")
        if line.startswith("fd"):
            a, b = socket.socketpair()
            os.set_inheritable(b.fileno(), True)
            env["ZURO_COM%d" % case["com"]] = "fd:%d%s" % (b.fileno(), ",telnet" if telnet else "")
            pass_fds = (b.fileno(),)
            peer = a
        elif line.startswith("tcp"):
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            env["ZURO_COM%d" % case["com"]] = "tcp:127.0.0.1:%d%s" % (listener.getsockname()[1],
                                                                      ",telnet" if telnet else "")
        master = None
        err = open(os.path.join(rundir, "door.err"), "wb")
        exe = os.path.join(settings["DOOR_DIR"], case["program"])
        if case["pty"]:
            master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))

            def pre():
                default_signals()
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            proc = subprocess.Popen([exe], cwd=settings["START_DIR"], env=env, stdin=slave, stdout=slave,
                                    stderr=err, pass_fds=pass_fds, preexec_fn=pre)
            os.close(slave)
            os.set_blocking(master, False)
        else:
            proc = subprocess.Popen([exe], cwd=settings["START_DIR"], env=env, stdin=subprocess.DEVNULL,
                                    stdout=err, stderr=err, pass_fds=pass_fds, start_new_session=True,
                                    preexec_fn=default_signals)
        started = time.monotonic()
        if line.startswith("fd"):
            b.close()
        err.close()

        received = bytearray()
        caller = [(t, bytes.fromhex(h)) for t, h in case["caller"]]
        sysop = [(t, bytes.fromhex(h)) for t, h in case["sysop"]]
        event = case["event"]
        event_done = False
        hung_up = False
        session_seen = False
        timed_out = False
        # A Ctrl-A in the screen file or the node message waits for Enter from either side,
        # as long as the caller's time lasts: after a while the caller (and the sysop)
        # press it. Nothing else in the show waits for a key, so no other run gets this help.
        enter_after = 8.0 if waits_for_enter(case) else None
        userdoes_seen = False
        bound = self.args.bound
        rc = None
        while True:
            now = time.monotonic() - started
            rc = proc.poll()
            if rc is not None:
                break
            if now > bound:
                timed_out = True
                proc.kill()
                rc = proc.wait()
                break
            if listener is not None and peer is None:
                listener.setblocking(False)
                try:
                    peer, _ = listener.accept()
                except BlockingIOError:
                    pass
            if event and not event_done and now >= event[1]:
                event_done = True
                if event[0] == "hangup":
                    hung_up = True
                    if peer is not None:
                        peer.close()
                        peer = None
                    if listener is not None:
                        listener.close()
                        listener = None
                else:
                    try:
                        os.kill(proc.pid, SIGNALS[event[0]])
                    except ProcessLookupError:
                        pass
            while peer is not None and caller and caller[0][0] <= now:
                try:
                    peer.send(caller.pop(0)[1])
                except OSError:
                    caller.clear()
            while master is not None and sysop and sysop[0][0] <= now:
                try:
                    os.write(master, sysop.pop(0)[1])
                except OSError:
                    sysop.clear()
            if enter_after is not None and now > enter_after:
                enter_after = now + 1.0
                try:
                    if master is not None:
                        os.write(master, b"\r")
                    if peer is not None:
                        peer.send(b"\r")
                except OSError:
                    pass
            if not userdoes_seen and set(self.userdoes_files(tree)) - before_userdoes:
                userdoes_seen = True
            fds = [f for f in (peer.fileno() if peer else None, master) if f is not None]
            ready = select.select(fds, [], [], 0.01)[0] if fds else (time.sleep(0.01) or [])
            if peer is not None and peer.fileno() in ready:
                try:
                    data = peer.recv(65536)
                    if data:
                        received += data
                    else:
                        peer.close()
                        peer = None
                except OSError:
                    peer.close()
                    peer = None
            if master is not None and master in ready:
                try:
                    os.read(master, 65536)
                except OSError:
                    pass
        elapsed = time.monotonic() - started
        for s in (peer, listener):
            if s is not None:
                s.close()
        if master is not None:
            os.close(master)

        # Checks ---------------------------------------------------------------------------
        findings = []
        sanitizer = ""
        for name in sorted(os.listdir(san_dir)):
            with open(os.path.join(san_dir, name), "rb") as f:
                sanitizer += f.read().decode("latin-1")
        with open(os.path.join(rundir, "door.err"), "rb") as f:
            stderr = f.read().decode("latin-1")
        if "runtime error:" in stderr or "ERROR: AddressSanitizer" in stderr:
            sanitizer += stderr
        if sanitizer:
            findings.append(("sanitizer", sanitizer_kind(sanitizer)))
        if timed_out:
            findings.append(("hang", "not done within %.0f s" % bound))
        elif rc < 0:
            findings.append(("signal-death", "killed by signal %d" % -rc))
        elif rc != 0 and rc not in ALLOWED_FAULTS and not sanitizer:
            findings.append(("exit-code", "exit code %d" % rc))
        log = ""
        ra_log = find_ci(tree, "RA.LOG")
        if ra_log:
            with open(ra_log, "rb") as f:
                log = f.read().decode("latin-1")
        if "ZURO" in log or "mail" in log.lower() or "Runtime error" in log:
            session_seen = True
        if received or userdoes_seen:
            session_seen = True
        after_size = os.path.getsize(exitinfo) if os.path.exists(exitinfo) else None
        written = False
        if after_size is not None and after_size >= TIME_OF_CREATION + 6:
            with open(exitinfo, "rb") as f:
                f.seek(TIME_OF_CREATION)
                written = f.read(6) != before_marker
        if written:
            session_seen = True
        config_intact = "CONFIG.RA" not in case["files"]
        expect_session = (config_intact and before_size is not None and "ROZA.CFG" not in
                          [n for n, h in case["files"].items() if h[0] == "delete"])
        early = event is not None and event[1] < 0.3
        if not timed_out and not findings and before_size is not None and (config_intact or case["multi_line"]):
            if (session_seen or (expect_session and not early)) and not written:
                findings.append(("record-not-written", "a session ran, EXITINFO.BBS was not written back"))
        if written and after_size != max(before_size or 0, EXITINFO_SIZE):
            findings.append(("record-size", "EXITINFO.BBS is %d bytes" % after_size))
        # A node message shown on a run that ended normally is gone, or every later call
        # on the node shows it again. Only where nothing else decides which node this is,
        # and where no sysop's hotkey or the caller's last minute may end the call while
        # the message waits for Enter (it is then kept for the next call, unread).
        message = paths["NODE.RA"]
        if (rc == 0 and not findings and event is None and case["multi_line"] and
                not case["sysop"] and case["minutes"] > 1 and
                set(case["files"]) <= {"NODE.RA", "ROZA.ANS"} and "NODE.RA" in case["files"] and
                find_ci(os.path.dirname(message), os.path.basename(message))):
            findings.append(("node-message-left", os.path.basename(message)))
        # Another node's caller's message may neither run a program here nor show a file.
        if os.path.exists(os.path.join(tree, MARKER_PROGRAM)):
            findings.append(("program-run", "a display code ran " + MARKER_PROGRAM))
        msg_text = bytes.fromhex(case["files"]["NODE.RA"][1]) if case["files"].get("NODE.RA", [""])[0] == "replace" else b""
        if SECRET_TEXT in received and SECRET_FILE.encode() in msg_text:
            findings.append(("file-shown", "a node message showed " + SECRET_FILE))
        # A node message cannot end the call with a fault, whatever it holds.
        if (case.get("patches") and rc is not None and rc > 0 and not sanitizer and
                set(case["files"]) == {"NODE.RA"}):
            findings.append(("message-fault", "exit code %d" % rc))
        # A run-time fault after the session began leaves its line in the host's log.
        if (written and config_intact and not sanitizer and rc in ALLOWED_FAULTS and
                "Runtime error %d " % rc not in log):
            findings.append(("fault-not-logged", "exit code %d without its log line" % rc))
        left = set(self.userdoes_files(tree)) - before_userdoes
        if left and not timed_out:
            findings.append(("activity-file-left", ", ".join(sorted(os.path.relpath(p, tree) for p in left))))
        result = {
            "rc": rc, "elapsed": round(elapsed, 2), "received": len(received), "session": session_seen,
            "written": written, "findings": findings,
        }
        return result, sanitizer, stderr

    @staticmethod
    def userdoes_files(tree):
        found = []
        for dirpath, dirnames, filenames in os.walk(tree):
            for n in filenames:
                if n.lower().startswith("userdoes."):
                    found.append(os.path.join(dirpath, n))
        return found


def default_signals():
    """A host starts its doors with every signal at its default and none blocked; a shell's
    background job would hand down SIGINT and SIGQUIT ignored."""
    for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
        signal.signal(sig, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, [])


def sanitizer_kind(text):
    m = re.search(r"ERROR: AddressSanitizer: ([\w-]+)", text)
    if m:
        kind = "asan " + m.group(1)
    else:
        m = re.search(r"runtime error: ([^\n]{0,80})", text)
        kind = "ubsan " + (m.group(1) if m else "?")
    # The first frame in our own code names the place.
    for fm in re.finditer(r"#\d+ 0x[0-9a-f]+ in (\S+) (\S+)", text):
        fn, where = fm.group(1), fm.group(2)
        if "/kit/" in where or "/door/" in where or "/platform/" in where:
            kind += " in " + fn + " " + os.path.basename(where.split(":")[0])
            break
    return kind


def classify(case, result, sanitizer):
    """Names the faults already known, so a campaign's new findings stand out. A record not
    written back or an activity file left behind by a run that crashed, died or hung
    follows from that and carries its name."""
    names = []
    files = case["files"]
    screen = bytes.fromhex(files["ROZA.ANS"][1]) if files.get("ROZA.ANS", [""])[0] == "replace" else b""
    msg = bytes.fromhex(files["NODE.RA"][1]) if case["multi_line"] and "NODE.RA" in files else b""
    caller = b"".join(bytes.fromhex(h) for _, h in case["caller"])
    event = case["event"]
    primary = ""
    for kind, detail in result["findings"]:
        known = ""
        if kind == "sanitizer" and "stack-overflow" in detail:
            known = "known: AVATAR repeat recursion"
        elif kind == "signal-death" and "signal 11" in detail and (b"\x16\x19" in screen or b"\x16\x19" in msg):
            known = "known: AVATAR repeat recursion"
        elif kind == "hang" and b"\x16\x19" in screen and (b"\x01" in screen or b"\x17" in screen):
            # An unfinished pattern repeat at the end of the screen file takes the show's
            # own text as its pattern, as the caller's terminal does, and repeats the
            # file's waits (Enter, a second) with it up to 255 times: slow, not stuck.
            known = "expected: waits repeated by a pattern repeat"
        elif kind == "hang" and (screen.count(b"\x16\x19") >= 2 or msg.count(b"\x16\x19") >= 2):
            known = "known: nested AVATAR repeats"
        elif kind == "hang" and caller.endswith(b"\x1b["):
            known = "known: bare ESC ["
        elif kind == "signal-death" and event and event[0] == "QUIT" and "signal 3" in detail:
            known = "known: SIGQUIT not caught"
        elif kind == "signal-death" and event and event[1] < 0.1:
            known = "known: signal in the first instant"
        elif kind == "signal-death" and case["sysop"] and case["sysop"][0][0] < 0.1:
            known = "known: Ctrl-C/Ctrl-\\ before raw mode"
        elif kind in ("record-not-written", "activity-file-left") and primary:
            known = "follows: " + primary
        if not primary and kind in ("sanitizer", "signal-death", "hang"):
            primary = known.replace("known: ", "") or kind
        names.append((kind, detail, known))
    return names


def keep(work, case, rundir, result, sanitizer, stderr, tag):
    dest = os.path.join(work, "findings", "%06d-%s" % (case["index"], tag))
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    shutil.copytree(os.path.join(rundir, "before"), os.path.join(dest, "tree-before"))
    with open(os.path.join(dest, "case.json"), "w") as f:
        json.dump(case, f, indent=1)
    with open(os.path.join(dest, "result.json"), "w") as f:
        json.dump(result, f, indent=1)
    with open(os.path.join(dest, "sanitizer.txt"), "w") as f:
        f.write(sanitizer)
    with open(os.path.join(dest, "door.err"), "w") as f:
        f.write(stderr[-20000:])
    caller = b"".join(bytes.fromhex(h) for _, h in case["caller"])
    with open(os.path.join(dest, "caller.bin"), "wb") as f:
        f.write(caller)
    with open(os.path.join(dest, "REPLAY"), "w") as f:
        f.write("tools/fuzz_doors.py --replay %s\n" % dest)
    return dest


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(TOP, "build-fuzz"), help="where gotmail, nomail and make_node are")
    ap.add_argument("--out", default=None, help="work and findings directory (default BIN/door-fuzz)")
    ap.add_argument("--minutes", type=float, default=0, help="stop after this long")
    ap.add_argument("--runs", type=int, default=0, help="stop after this many runs")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--bound", type=float, default=45.0, help="seconds a run may take")
    ap.add_argument("--replay", default=None, help="run a kept finding's case again")
    ap.add_argument("--summary", default=None, help="name the kept findings of a campaign's OUT again")
    ap.add_argument("--node-messages", action="store_true",
                    help="every run with a node message of every display code")
    args = ap.parse_args()
    if args.out is None:
        args.out = os.path.join(args.bin, "door-fuzz")
    runner = Runner(args)
    rundir = os.path.join(runner.work, "run")
    os.makedirs(rundir, exist_ok=True)

    if args.summary:
        # The kept findings of a campaign, named by this version of the classifier.
        counts = {}
        for d in sorted(os.listdir(os.path.join(args.summary, "findings"))):
            d = os.path.join(args.summary, "findings", d)
            with open(os.path.join(d, "case.json")) as f:
                case = json.load(f)
            with open(os.path.join(d, "result.json")) as f:
                result = json.load(f)
            with open(os.path.join(d, "sanitizer.txt")) as f:
                sanitizer = f.read()
            for kind, detail, known in classify(case, result, sanitizer):
                key = "%s | %s | %s" % (kind, detail[:100], known or "NEW")
                counts.setdefault(key, []).append(os.path.basename(d))
        for key, where in sorted(counts.items(), key=lambda kv: -len(kv[1])):
            print("  %5d  %s  (%s)" % (len(where), key, " ".join(where[:5])))
        return 0

    if args.replay:
        with open(os.path.join(args.replay, "case.json")) as f:
            case = json.load(f)
        result, sanitizer, stderr = runner.run_case(case, rundir)
        print(json.dumps(result, indent=1))
        if sanitizer:
            print(sanitizer[:4000])
        for kind, detail, known in classify(case, result, sanitizer):
            print("%s: %s %s" % (kind, detail, known))
        return 1 if result["findings"] else 0

    seed = args.seed if args.seed is not None else int(time.time())
    started = time.monotonic()
    runs = 0
    counts = {}
    kept = 0
    driver_errors = failing = 0
    stats = {"sessions": 0, "written": 0, "exit0": 0, "faults": 0, "seconds": 0.0, "exit_codes": {},
             "pty": 0, "remote": 0, "signals": 0, "hangups": 0}
    summary_path = os.path.join(runner.work, "summary.json")
    print("fuzz_doors: seed %d, bin %s, out %s" % (seed, runner.bin, runner.work), flush=True)
    while True:
        if args.runs and runs >= args.runs:
            break
        if args.minutes and time.monotonic() - started > args.minutes * 60:
            break
        r = random.Random("%d-%d" % (seed, runs))
        case = make_case(r, runs, args.node_messages, os.path.join(rundir, "tree"))
        case["seed"] = seed
        try:
            result, sanitizer, stderr = runner.run_case(case, rundir)
        except Exception:  # the driver's own trouble is no finding of the door's
            print("run %d: driver error:\n%s" % (runs, traceback.format_exc()), flush=True)
            driver_errors += 1
            failing += 1
            runs += 1
            if failing >= 10:
                print("fuzz_doors: ten driver errors in a row, stopping", flush=True)
                break
            continue
        failing = 0
        runs += 1
        stats["seconds"] += result["elapsed"]
        stats["sessions"] += result["session"]
        stats["written"] += result["written"]
        stats["exit0"] += result["rc"] == 0
        stats["faults"] += result["rc"] not in (0, None) and result["rc"] > 0
        code = str(result["rc"])
        stats["exit_codes"][code] = stats["exit_codes"].get(code, 0) + 1
        stats["pty"] += case["pty"]
        stats["remote"] += case["remote"]
        stats["signals"] += bool(case["event"]) and case["event"][0] != "hangup"
        stats["hangups"] += bool(case["event"]) and case["event"][0] == "hangup"
        if result["findings"]:
            names = classify(case, result, sanitizer)
            tag = names[0][0]
            dest = keep(runner.work, case, rundir, result, sanitizer, stderr, tag)
            kept += 1
            for kind, detail, known in names:
                key = "%s | %s | %s" % (kind, detail[:100], known or "NEW")
                counts[key] = counts.get(key, 0) + 1
                print("run %d: %s: %s [%s] -> %s" % (runs - 1, kind, detail[:200], known or "NEW", dest), flush=True)
        if runs % 25 == 0:
            print("... %d runs, %.1f min, %d with findings" % (runs, (time.monotonic() - started) / 60, kept),
                  flush=True)
        with open(summary_path, "w") as f:
            json.dump({"seed": seed, "runs": runs, "driver_errors": driver_errors, "minutes": round((time.monotonic() - started) / 60, 2),
                       "stats": stats, "runs_with_findings": kept, "findings": counts}, f, indent=1)
    minutes = (time.monotonic() - started) / 60
    print("\nSummary: %d runs in %.1f minutes (seed %d), %d driver errors" % (runs - driver_errors, minutes, seed,
                                                                           driver_errors))
    print("  sessions %d, records written back %d, exit 0: %d, run-time faults: %d" %
          (stats["sessions"], stats["written"], stats["exit0"], stats["faults"]))
    print("  exit codes: %s" % ", ".join("%s x%d" % kv for kv in sorted(stats["exit_codes"].items())))
    print("  remote calls %d, with a sysop on a pty %d, host signals %d, hang-ups %d" %
          (stats["remote"], stats["pty"], stats["signals"], stats["hangups"]))
    print("  runs with findings: %d (kept under %s)" % (kept, os.path.join(runner.work, "findings")))
    for key, n in sorted(counts.items(), key=lambda kv: -kv[1]):
        print("  %5d  %s" % (n, key))
    return 1 if kept else 0


if __name__ == "__main__":
    sys.exit(main())
