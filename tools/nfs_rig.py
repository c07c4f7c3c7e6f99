#!/usr/bin/env python3
"""The jobs of tools/nfs_test.sh: what each client machine of the NFSv4 rig runs, the same
sharing table on this one machine, and the check of what the machines left.

  nfs_rig.py machine --role a|b --tree DIR --calls N --phases LIST --peer ADDR --build DIR --out FILE
  nfs_rig.py one-machine --build DIR --out FILE
  nfs_rig.py check --calls N --one-machine FILE --round NAME=DIR...

Machine a runs node 1's door and holds files open; machine b runs node 2's door and opens
the files a holds. The two speak over a TCP connection on the rig's private switch, so each
step of one waits for the other's without relying on what a client caches of the tree.
"""
import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PORT = 5000
RECORD_SIZE = 2363
TIME_OF_CREATION = 1307  # str[5] in EXITINFO.BBS
UNWRITTEN = b"\x05--:--"
APPEND_LINES = 500

# The sharing table: what the first open does, what the second asks, on one file. Two
# config readers, the caller's record read and written back, who-is-online, the log, the
# text files, and the opens that deny reading.
TABLE = [
    ("r", "denywrite", "r", "denynone"),
    ("r", "denywrite", "r", "denywrite"),
    ("r", "denywrite", "rw", "denynone"),
    ("r", "denywrite", "w", "compat"),
    ("r", "denywrite", "rw", "denyall"),
    ("rw", "denyall", "r", "denynone"),
    ("rw", "denyall", "r", "denywrite"),
    ("rw", "denyall", "rw", "denyall"),
    ("rw", "denynone", "rw", "denynone"),
    ("rw", "compat", "rw", "compat"),
    ("rw", "denynone", "r", "denywrite"),
    ("r", "denynone", "rw", "denyall"),
    ("w", "denyread", "r", "denynone"),
    ("w", "denyread", "w", "denynone"),
    ("w", "compat", "w", "compat"),
]
# Opens that deny reading but only read: two read locks never conflict, so the kit asks
# the lock manager about them instead, and a client holding a delegation may answer from
# its cache. The kit never opens a file so; these rows are shown, not judged.
ASKED = [
    ("r", "denyall", "r", "denynone"),
    ("r", "denynone", "r", "denyall"),
]

# The door on node 2 against a record the other machine holds (or nobody does), each run
# in a node folder of its own (DOOR0, DOOR1, ...: copies of NODE2).
# The last row takes the hold while the door's show runs, after the door has read the
# record: the write-back at the end meets it.
DOOR_ROWS = [None, ("r", "denywrite"), ("rw", "denyall"), ("rw", "denynone"),
             ("r", "denywrite", "during the show")]
SHOW_STARTED = 1.5  # seconds from the door's start: the record has long been read

LOG_LINE = re.compile(
    rb"^> \d\d-[A-Z][a-z]{2} \d\d:\d\d:\d\d RA0([12]) gotmail \S+ - new mail announcer \(found mail\)$")


def log(*words):
    print(*words, flush=True)


# ---- the tree ------------------------------------------------------------------------

def find_file(tree, name):
    for folder, _, files in os.walk(tree):
        for f in files:
            if f.lower() == name.lower():
                return os.path.join(folder, f)
    return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def pristine_record(path):
    record = bytearray(read(path))
    record[TIME_OF_CREATION:TIME_OF_CREATION + 6] = UNWRITTEN
    return bytes(record)


def written_back(path):
    record = read(path)
    stamp = record[TIME_OF_CREATION:TIME_OF_CREATION + 6]
    return len(record) == RECORD_SIZE and re.fullmatch(rb"\x05\d\d:\d\d", stamp) is not None


def start_door(tree, node_dir):
    env = dict(os.environ, ZURO_DRIVES="C=" + tree, RA="C:\\")
    env.pop("ZURO_SCREEN", None)
    door = os.path.join(tree, "DOOR", "gotmail")
    return subprocess.Popen([door], cwd=os.path.join(tree, node_dir), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def finish_door(door):
    _, err = door.communicate(timeout=120)
    return door.returncode, err.decode("utf-8", "replace")


def run_door(tree, build, node_dir):
    return finish_door(start_door(tree, node_dir))


def one_call(tree, build, node, record):
    path = os.path.join(tree, "NODE%d" % node, "EXITINFO.BBS")
    write(path, record)
    rc, err = run_door(tree, build, "NODE%d" % node)
    faults = []
    if rc != 0:
        faults.append("exit code %d" % rc)
    if not written_back(path):
        faults.append("record not written back")
    if find_file(tree, "UserDoes.%d" % node):
        faults.append("UserDoes.%d left" % node)
    if err.strip():
        faults.append("stderr: " + err.strip().replace("\n", " | "))
    return faults


# ---- opens -----------------------------------------------------------------------------

def warm(path):
    # A read of the whole file, so the machine holds a read delegation when the server
    # hands them out: the case in which a client answers lock questions from its cache.
    read(path)


def hold(build, path, access, share):
    probe = subprocess.Popen([os.path.join(build, "tests", "share_probe"), "open", path, access,
                              share], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    result = probe.stdout.readline().decode().strip()
    return probe, result


def release(probe):
    probe.stdin.close()
    probe.wait(timeout=60)


def try_open(build, path, access, share):
    done = subprocess.run([os.path.join(build, "tests", "share_probe"), "open", path, access,
                           share], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=120)
    return done.stdout.decode().strip()


def door_outcome(node_dir, tree, rc, err):
    path = os.path.join(tree, node_dir, "EXITINFO.BBS")
    if "could not be read" in err:
        what = "refused at start"
    elif "could not be written back" in err:
        what = "write-back refused"
    elif written_back(path):
        what = "written back"
    else:
        what = "record left as it was"
    return "exit %d, %s" % (rc, what)


# ---- the two machines --------------------------------------------------------------------

class Peer:
    def __init__(self, role, address):
        if role == "a":
            server = socket.socket()
            server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            server.bind(("0.0.0.0", PORT))
            server.listen(1)
            self.sock, _ = server.accept()
            server.close()
        else:
            deadline = time.time() + 120
            while True:
                try:
                    self.sock = socket.create_connection((address, PORT), timeout=5)
                    break
                except OSError:
                    if time.time() > deadline:
                        raise
                    time.sleep(0.5)
            self.sock.settimeout(None)
        self.lines = self.sock.makefile("r")

    def send(self, **message):
        self.sock.sendall((json.dumps(message) + "\n").encode())

    def receive(self):
        line = self.lines.readline()
        if not line:
            raise RuntimeError("the other machine went away")
        return json.loads(line)

    def barrier(self, name):
        self.send(barrier=name)
        got = self.receive()
        if got.get("barrier") != name:
            raise RuntimeError("out of step: %r at %s" % (got, name))


def machine(args):
    tree, build, role = args.tree, args.build, args.role
    node = 1 if role == "a" else 2
    phases = args.phases.split(",")
    peer = Peer(role, args.peer)
    out = {"role": role, "mount": [l for l in read("/proc/mounts").decode().splitlines()
                                   if " " + tree + " " in l]}
    log("connected; phases", phases)
    useron = read(os.path.join(tree, "USERON.BBS"))
    record = pristine_record(os.path.join(tree, "NODE%d" % node, "EXITINFO.BBS"))

    if "calls" in phases:
        peer.barrier("calls")
        started = time.time()
        faults = []
        for i in range(args.calls):
            for fault in one_call(tree, build, node, record):
                faults.append("call %d: %s" % (i + 1, fault))
        out["calls"] = {"node": node, "count": args.calls, "faults": faults,
                        "seconds": round(time.time() - started)}
        log("calls done:", args.calls, "faults", len(faults))
        peer.barrier("calls-done")
        if role == "a":
            out["log"] = check_log(find_file(tree, "RA.LOG"), args.calls)
        out["useron_intact"] = read(os.path.join(tree, "USERON.BBS")) == useron
        peer.barrier("log-read")

    if "race" in phases:
        race = os.path.join(tree, "RACE.LOG")
        peer.barrier("race")
        done = subprocess.run([os.path.join(build, "tests", "share_probe"), "append", race,
                               str(APPEND_LINES), role])
        out["race_exit"] = done.returncode
        peer.barrier("race-done")
        if role == "a":
            out["race"] = check_race(race)
        peer.barrier("race-read")

    if "table" in phases:
        results = []
        for i, (fa, fs, sa, ss) in enumerate(TABLE + ASKED):
            path = os.path.join(tree, "TABLE%d.DAT" % i)
            warm(path)
            if role == "b":
                peer.send(hold=i)
                held = peer.receive()["held"]
                second = try_open(build, path, sa, ss)
                peer.send(release=i)
                peer.receive()
                results.append([held, second])
            else:
                peer.receive()
                probe, held = hold(build, path, fa, fs)
                peer.send(held=held)
                peer.receive()
                release(probe)
                peer.send(released=i)
        out["table"] = results
        peer.barrier("table-done")

    if "door" in phases:
        results = []
        for i, holder in enumerate(DOOR_ROWS):
            node_dir = "DOOR%d" % i
            exit_info = os.path.join(tree, node_dir, "EXITINFO.BBS")
            during = holder is not None and len(holder) > 2
            if role == "b":
                warm(exit_info)
                door = start_door(tree, node_dir) if during else None
                if door:
                    time.sleep(SHOW_STARTED)
                peer.send(hold=i)
                peer.receive()
                rc, err = finish_door(door or start_door(tree, node_dir))
                results.append(door_outcome(node_dir, tree, rc, err))
                peer.send(release=i)
                peer.receive()
            else:
                peer.receive()
                warm(exit_info)
                probe = None
                if holder:
                    probe, _ = hold(build, exit_info, *holder[:2])
                peer.send(held=i)
                peer.receive()
                if probe:
                    release(probe)
                peer.send(released=i)
        out["door"] = results
        peer.barrier("door-done")

    peer.barrier("end")
    write(args.out, json.dumps(out, indent=1).encode())
    log("results in", args.out)


def check_log(path, calls):
    data = read(path) if path else b""
    lines = data.split(b"\r\n")
    tail = lines.pop()  # what follows the last line end: nothing when the file ends whole
    whole = {"1": 0, "2": 0}
    fragments = [l.decode("latin-1") for l in lines if not LOG_LINE.match(l)]
    for l in lines:
        m = LOG_LINE.match(l)
        if m:
            whole[m.group(1).decode()] += 1
    if tail:
        fragments.append(tail.decode("latin-1"))
    return {"expected": 2 * calls, "whole": whole, "fragments": fragments[:20],
            "fragment_count": len(fragments)}


def check_race(path):
    data = read(path)
    lines = data.split(b"\r\n")
    tail = lines.pop()
    seen = {"a": [], "b": []}
    fragments = 0
    for l in lines:
        m = re.fullmatch(rb"([ab]) (\d+) \.{40}", l)
        if m:
            seen[m.group(1).decode()].append(int(m.group(2)))
        else:
            fragments += 1
    if tail:
        fragments += 1
    complete = {k: sorted(v) == list(range(1, APPEND_LINES + 1)) for k, v in seen.items()}
    return {"expected": 2 * APPEND_LINES, "whole": len(seen["a"]) + len(seen["b"]),
            "fragments": fragments, "complete": complete}


# ---- the same on one machine -----------------------------------------------------------

def one_machine(args):
    build = args.build
    tree = tempfile.mkdtemp(prefix="zuro-one-machine-")
    try:
        make_node = os.path.join(build, "make_node")
        subprocess.run([make_node, tree, "--multi-line", "--lines", "2", "--door-program",
                        os.path.join(build, "gotmail")], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([make_node, tree, "--multi-line", "--node", "2", "--lines", "2",
                        "--name", "Jane Doe"], check=True, stdout=subprocess.DEVNULL)
        table = []
        for i, (fa, fs, sa, ss) in enumerate(TABLE + ASKED):
            path = os.path.join(tree, "TABLE%d.DAT" % i)
            write(path, b"the table of sharing modes\r\n")
            probe, held = hold(build, path, fa, fs)
            table.append([held, try_open(build, path, sa, ss)])
            release(probe)
        door = []
        for i, holder in enumerate(DOOR_ROWS):
            node_dir = "DOOR%d" % i
            shutil.copytree(os.path.join(tree, "NODE2"), os.path.join(tree, node_dir))
            exit_info = os.path.join(tree, node_dir, "EXITINFO.BBS")
            write(exit_info, pristine_record(exit_info))
            during = holder is not None and len(holder) > 2
            started = start_door(tree, node_dir) if during else None
            if started:
                time.sleep(SHOW_STARTED)
            probe = hold(build, exit_info, *holder[:2])[0] if holder else None
            rc, err = finish_door(started or start_door(tree, node_dir))
            door.append(door_outcome(node_dir, tree, rc, err))
            if probe:
                release(probe)
        write(args.out, json.dumps({"table": table, "door": door}, indent=1).encode())
    finally:
        shutil.rmtree(tree, ignore_errors=True)


# ---- the verdict -------------------------------------------------------------------------

def check(args):
    one = json.loads(read(args.one_machine))
    ok = True

    def verdict(good, text):
        nonlocal ok
        ok = ok and good
        print(("  ok    " if good else "  FAIL  ") + text)

    for round_arg in args.round:
        name, folder = round_arg.split("=", 1)
        print("delegations %s (%s):" % (name, folder))
        results = {}
        for role in ("a", "b"):
            path = os.path.join(folder, role + ".json")
            if not os.path.exists(path):
                verdict(False, "machine %s left no results (see %s.out, %s.console)" %
                        (role, role, role))
                continue
            results[role] = json.loads(read(path))
        if len(results) < 2:
            continue
        a, b = results["a"], results["b"]
        if "calls" in a:
            for r in (a, b):
                c = r["calls"]
                good = c["count"] - len({f.split(":")[0] for f in c["faults"]})
                verdict(not c["faults"] and c["count"] == args.calls,
                        "node %d: %d of %d calls ended right in %d s (exit 0, record written "
                        "back, no user-does left)%s" % (
                            c["node"], good, c["count"], c["seconds"],
                            "".join("\n          " + f for f in c["faults"][:10])))
            verdict(a["useron_intact"] and b["useron_intact"], "USERON.BBS intact")
            lg = a["log"]
            whole = lg["whole"]["1"] + lg["whole"]["2"]
            verdict(whole == lg["expected"] and lg["fragment_count"] == 0 and
                    lg["whole"]["1"] == args.calls and lg["whole"]["2"] == args.calls,
                    "the host's log: %d of %d lines whole (node 1 %d, node 2 %d), %d fragments%s"
                    % (whole, lg["expected"], lg["whole"]["1"], lg["whole"]["2"],
                       lg["fragment_count"],
                       "".join("\n          " + repr(f) for f in lg["fragments"][:5])))
        if "race" in a:
            rc = a["race"]
            verdict(rc["whole"] == rc["expected"] and rc["fragments"] == 0 and
                    all(rc["complete"].values()) and a["race_exit"] == 0 and b["race_exit"] == 0,
                    "one-line appends from both machines at once: %d of %d lines whole, %d "
                    "fragments" % (rc["whole"], rc["expected"], rc["fragments"]))
        if "table" in b:
            same = 0
            for row, got, want in zip(TABLE, b["table"], one["table"]):
                if got == want:
                    same += 1
                else:
                    print("          %s/%s then %s/%s: one machine %s, two machines %s" %
                          (row + (want, got)))
            verdict(same == len(TABLE), "sharing table: %d of %d rows as on one machine" %
                    (same, len(TABLE)))
            asked = [(row, got, want) for row, got, want in
                     zip(ASKED, b["table"][len(TABLE):], one["table"][len(TABLE):])]
            print("  (not judged) read-only opens that deny reading: %d of %d as on one machine%s"
                  % (sum(got == want for _, got, want in asked), len(asked),
                     "".join("\n          %s/%s then %s/%s: one machine %s, two machines %s" %
                             (row + (want, got)) for row, got, want in asked if got != want)))
        if "door" in b:
            same = 0
            for holder, got, want in zip(DOOR_ROWS, b["door"], one["door"]):
                label = " ".join(holder) if holder else "by nobody"
                if got == want:
                    same += 1
                print("          the record held %s on the other machine: %s%s" %
                      (label, got, "" if got == want else " (one machine: %s)" % want))
            verdict(same == len(DOOR_ROWS), "the door against the other machine's opens: %d "
                    "of %d as on one machine" % (same, len(DOOR_ROWS)))
    print("all held" if ok else "something did not hold")
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="mode", required=True)
    m = sub.add_parser("machine")
    m.add_argument("--role", choices=["a", "b"], required=True)
    m.add_argument("--tree", required=True)
    m.add_argument("--calls", type=int, default=0)
    m.add_argument("--phases", default="calls,race,table,door")
    m.add_argument("--peer", required=True)
    m.add_argument("--build", required=True)
    m.add_argument("--out", required=True)
    o = sub.add_parser("one-machine")
    o.add_argument("--build", required=True)
    o.add_argument("--out", required=True)
    c = sub.add_parser("check")
    c.add_argument("--calls", type=int, required=True)
    c.add_argument("--one-machine", required=True)
    c.add_argument("--round", action="append", default=[])
    args = parser.parse_args()
    if args.mode == "machine":
        machine(args)
        return 0
    if args.mode == "one-machine":
        one_machine(args)
        return 0
    return check(args)


if __name__ == "__main__":
    sys.exit(main())
