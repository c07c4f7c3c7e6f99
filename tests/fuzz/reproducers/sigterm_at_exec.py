#!/usr/bin/env python3
"""How often a SIGTERM right after exec still kills the door: runs the door N times on a
local call of a node made by make_node, sends SIGTERM DELAY seconds after the exec has
happened, and counts the runs that died by the signal instead of ending with exit code 0.

  tests/fuzz/reproducers/sigterm_at_exec.py BUILD_DIR [N [DELAY]]

The stop signals are held from the start of main until their handlers are in place; what
is left is the time before the program's own code runs at all (the dynamic loader), which
no code in the door can shorten. A host that blocks SIGTERM before it starts the door
closes it: the mask is inherited across exec and the door unblocks the signal once its
handler is in, so the pending signal ends the door cleanly.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
delay = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
program = os.environ.get("DOOR", "gotmail")

tmp = tempfile.mkdtemp(prefix="zuro-sigterm-")
node = os.path.join(tmp, "node")
out = subprocess.run([os.path.join(build, "make_node"), node, "--sample-door-files"],
                     capture_output=True, check=True, text=True).stdout
settings = dict(line.split("=", 1) for line in out.splitlines() if "=" in line and not line.startswith("#"))
door = os.path.join(settings["DOOR_DIR"], program)
shutil.copy2(os.path.join(build, program), door)
env = {"PATH": "/usr/bin:/bin", "ZURO_DRIVES": settings["ZURO_DRIVES"], "RA": settings["RA"]}


def defaults():
    for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, [])


deaths = 0
for _ in range(runs):
    p = subprocess.Popen([door], cwd=settings["START_DIR"], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=defaults,
                         start_new_session=True)
    if delay:
        time.sleep(delay)
    p.send_signal(signal.SIGTERM)
    deaths += p.wait() < 0
shutil.rmtree(tmp, ignore_errors=True)
print("%s: SIGTERM %.1f ms after exec: %d of %d runs died by the signal" % (program, delay * 1000, deaths, runs))
sys.exit(1 if deaths else 0)
