#!/usr/bin/env python3
"""The program's resident size over a long headless run: the RSS at given frames of one run.

    scripts/rss_over_play.py [--build build] [--base build-base] [--cartridge never_idle]
                             [--frames 10000,108000] [--modes overlays-cold,overlays-warm,bridge,forced]
                             [--repeat 1]

The plain program runs the cartridge under its debug server (no window, uncapped), which steps
it frame by frame to each mark; at each mark the script reads VmRSS of the process from /proc.
Modes:

  overlays-cold  overlays on, an empty cache folder: every function compiles during the run
  overlays-warm  overlays on, the cache a cold run of the same build left
  bridge         overlays off (the interpreter bridge)
  forced         forced interpretation

The last column is the overlays the run held at its end (the exit summary's healed_native).
Each build gets its own scratch home, state, config and cache folders, removed at the end.
Linux only (it reads /proc). This is a measurement, not a test.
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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MODES = ["overlays-cold", "overlays-warm", "bridge", "forced"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def connect(port, proc, deadline=60.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise RuntimeError("the program ended before its debug server answered (rc %d)" % proc.returncode)
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("no debug server on port %d" % port)


def request(sock, reader, obj):
    sock.sendall((json.dumps(obj) + "\n").encode())
    sock.settimeout(None)
    line = reader.readline()
    if not line:
        raise RuntimeError("the debug server closed the connection")
    return json.loads(line)


def measure(build, cartridge, mode, marks, tmp):
    cart = os.path.join(build, "cartridges", cartridge)
    home = os.path.join(tmp, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update({"TOLVANE_NO_DIALOG": "1", "HOME": home, "XDG_STATE_HOME": os.path.join(home, "state"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                "TOLVANE_SELFHEAL_RECOMPILE": "1" if mode.startswith("overlays") else "0",
                "TOLVANE_FORCE_INTERP": "1" if mode == "forced" else "0"})
    cache = os.path.join(tmp, "heal_cache")
    if mode == "overlays-cold":
        shutil.rmtree(cache, ignore_errors=True)
    env["TOLVANE_HEAL_CACHE"] = cache
    work = os.path.join(tmp, "work")
    os.makedirs(work, exist_ok=True)
    port = free_port()
    argv = [os.path.join(build, "GelvoBimBamQuarn"), "--tcp", str(port), "--state-dir", work,
            "--save-path", os.path.join(work, "run.sav"), os.path.join(cart, "game.toml")]
    log = open(os.path.join(tmp, "log.txt"), "w")
    proc = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT)
    out = []
    try:
        sock = connect(port, proc)
        reader = sock.makefile("r")
        at = 0
        for mark in marks:
            reply = request(sock, reader, {"cmd": "run_frames", "n": mark - at})
            if not reply.get("ok"):
                raise RuntimeError("run_frames: %s" % reply)
            at = mark
            out.append(rss_kib(proc.pid))
        request(sock, reader, {"cmd": "quit"})
        sock.close()
        proc.wait(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()
    with open(os.path.join(tmp, "log.txt")) as f:
        healed = re.findall(r"healed_native=(\d+)", f.read())
    return out, healed[-1] if healed else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--base", default="", help="a second build measured in turn with the first")
    ap.add_argument("--cartridge", default="never_idle")
    ap.add_argument("--frames", default="10000,108000", help="the frames the RSS is read at, rising")
    ap.add_argument("--modes", default=",".join(MODES))
    ap.add_argument("--repeat", type=int, default=1)
    args = ap.parse_args()
    marks = [int(f) for f in args.frames.split(",") if f]
    if not marks or marks != sorted(marks) or marks[0] <= 0:
        sys.exit("rss_over_play: --frames wants rising positive frame numbers")
    modes = [m for m in args.modes.split(",") if m]
    for m in modes:
        if m not in MODES:
            sys.exit("rss_over_play: unknown mode %r (modes: %s)" % (m, ", ".join(MODES)))
    if "overlays-warm" in modes and "overlays-cold" not in modes:
        sys.exit("rss_over_play: overlays-warm uses the cache an overlays-cold run leaves; ask for both")
    builds = [("build", os.path.abspath(args.build))] + ([("base", os.path.abspath(args.base))] if args.base else [])
    print("| build | mode | run | " + " | ".join("RSS at %d (KiB)" % m for m in marks) +
          " | last - first (KiB) | overlays at the end |")
    print("|---|---|---|" + "---|" * (len(marks) + 2))
    with tempfile.TemporaryDirectory(prefix="tolvane_rss_") as tmp:
        for r in range(args.repeat):
            for mode in [m for m in MODES if m in modes]:
                for tag, build in builds:
                    folder = os.path.join(tmp, tag)
                    os.makedirs(folder, exist_ok=True)
                    got, healed = measure(build, args.cartridge, mode, marks, folder)
                    print("| %s | %s | %d | %s | %+d | %s |" % (tag, mode, r + 1, " | ".join(str(v) for v in got),
                                                               got[-1] - got[0], healed), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
