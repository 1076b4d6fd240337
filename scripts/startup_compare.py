#!/usr/bin/env python3
"""CPU time from start to the first frame on a 32 MiB cartridge, next to mGBA.

Pads the project's demo cartridge to 32 MiB, then runs it headless for one frame through the
program and, when mGBA's library is installed (libmgba-dev), through the runner of the speed
comparison (bench/speed/mgba_runner.c), one after the other, and prints the median CPU
milliseconds (the program's compile helpers included) and their ratio.

    scripts/startup_compare.py [--build build] [--repeat 15]

This is a measurement, not a test: it passes or fails nothing.
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import tempfile

from speed_compare import ROOT, build_mgba_runner, machine, run_child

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
        ours, ref = [], []
        for _ in range(args.repeat):
            r, cpu = run_child([program, "--no-window", "--frames", "1", "--state-dir", tmp, "--bios", bios, "--rom",
                                rom, "--rom-sha1", sha], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=False)
            if r.returncode != 0:
                sys.exit("startup_compare: the program ended with %d" % r.returncode)
            ours.append(cpu * 1000)
            if runner:
                r, cpu = run_child([runner, rom, "1"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   check=False)
                if r.returncode == 0:
                    ref.append(cpu * 1000)
        print("machine: %s; 32 MiB cartridge, one headless frame, median CPU ms of %d runs" %
              (machine(), args.repeat))
        line = "program %.0f ms" % statistics.median(ours)
        if ref:
            line += ", mGBA %.0f ms, program / mGBA %.2f" % (statistics.median(ref),
                                                            statistics.median(ours) / statistics.median(ref))
        else:
            line += "; mGBA's library is not installed"
        print(line)


if __name__ == "__main__":
    main()
