#!/usr/bin/env python3
"""CPU time from start to the first frame on a 32 MiB cartridge, with overlays on and off, next to mGBA.

Pads the project's demo cartridge to 32 MiB, then runs it headless for one frame through the
program with overlays on (the default, the cache in a folder of this run that every start
shares, as a user's cache is), with overlays off (TOLVANE_SELFHEAL_RECOMPILE=0) and, when
mGBA's library is installed (libmgba-dev), through the runner of the speed comparison
(bench/speed/mgba_runner.c), taking turns, and prints the median CPU milliseconds of each (with the
program's compile helpers that it waited for), their ratios,
and what the last start with overlays on loaded from the cache and left to compile at exit.

    scripts/startup_compare.py [--build build] [--repeat 15]

This is a measurement, not a test: it passes or fails nothing.
"""
import argparse
import hashlib
import os
import statistics
import sys
import tempfile

from speed_compare import ROOT, build_mgba_runner, field, machine, run_child

IMAGE_SIZE = 32 << 20


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--repeat", type=int, default=15)
    args = ap.parse_args()
    program = os.path.join(args.build, "GelvoBimBamQuarn")
    demo = os.path.join(args.build, "cartridges", "demo", "demo.gba")
    bios = os.path.join(args.build, "cartridges", "bios", "tolvane_bios.bin")
    for path in (program, demo, bios):
        if not os.path.exists(path):
            sys.exit("startup_compare: build the program and the cartridges first (%s is missing)" % path)
    with tempfile.TemporaryDirectory(prefix="tolvane_startup_") as tmp:
        rom = os.path.join(tmp, "big.gba")
        with open(demo, "rb") as f:
            image = f.read()
        image += b"\xff" * (IMAGE_SIZE - len(image))
        with open(rom, "wb") as f:
            f.write(image)
        sha = hashlib.sha1(image).hexdigest()
        runner = build_mgba_runner(tmp)
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update({"TOLVANE_NO_DIALOG": "1", "XDG_STATE_HOME": os.path.join(tmp, "state"),
                    "TOLVANE_HEAL_CACHE": os.path.join(tmp, "cache")})
        argv = [program, "--no-window", "--frames", "1", "--state-dir", tmp, "--bios", bios, "--rom", rom,
                "--rom-sha1", sha]
        paths = [("on", dict(env, TOLVANE_SELFHEAL_RECOMPILE="1")), ("off", dict(env, TOLVANE_SELFHEAL_RECOMPILE="0"))]
        ms = {"on": [], "off": [], "mgba": []}
        last_on = ""
        for _ in range(args.repeat):
            for name, path_env in paths:
                r, cpu = run_child(argv, path_env)
                if r.returncode != 0:
                    sys.exit("startup_compare: the program (overlays %s) ended with %d:\n%s" %
                             (name, r.returncode, r.stdout[-3000:]))
                ms[name].append(cpu * 1000)
                if name == "on":
                    last_on = r.stdout
            if runner:
                r, cpu = run_child([runner, rom, "1"], dict(os.environ))
                if r.returncode == 0:
                    ms["mgba"].append(cpu * 1000)
        med = {k: statistics.median(v) for k, v in ms.items() if v}
        print("machine: %s; 32 MiB cartridge, one headless frame, median CPU ms of %d runs" %
              (machine(), args.repeat))
        line = "program, overlays on %.0f ms, overlays off %.0f ms, on / off %.2f" % (med["on"], med["off"],
                                                                                     med["on"] / med["off"])
        if "mgba" in med:
            line += "; mGBA %.0f ms, on / mGBA %.2f, off / mGBA %.2f" % (med["mgba"], med["on"] / med["mgba"],
                                                                        med["off"] / med["mgba"])
        else:
            line += "; mGBA's library is not installed"
        print(line)
        warm, inflight = field(last_on, "warm_loaded"), field(last_on, "inflight")
        print("last start with overlays on: %s functions loaded from the cache, %s compiles queued or under way at exit" %
              ("?" if warm is None else warm, "?" if inflight is None else inflight))

if __name__ == "__main__":
    main()
