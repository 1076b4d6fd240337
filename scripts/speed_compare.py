#!/usr/bin/env python3
"""Headless speed of the program on the public CPU and picture test cartridges, next to mGBA.

Runs every cartridge for a number of frames through the program (the interpreter bridge, then
forced interpretation) and, when mGBA's library is installed (libmgba-dev), through a tiny
runner built against its public core interface (bench/speed/mgba_runner.c), one after the
other, repeats each pair and prints the median frames per second and the ratios.

    scripts/speed_compare.py [--build build] [--frames 3000] [--repeat 3] [--cpu]

With --cpu every rate is frames over the CPU seconds the run used (start-up included), which a
machine busy with other work distorts far less than the wall clock.

This is a measurement, not a test: it passes or fails nothing.
"""
import argparse
import hashlib
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CPU_CARTRIDGES = ["arm/arm.gba", "thumb/thumb.gba", "memory/memory.gba", "bios/bios.gba", "nes/nes.gba",
                  "unsafe/unsafe.gba", "save/none.gba"]
PICTURE_CARTRIDGES = ["ppu/hello.gba", "ppu/shades.gba", "ppu/stripes.gba"]


def sha1(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


CPU_TIME = False


def run_child(argv, **kw):
    """subprocess.run, with the child's CPU seconds beside its result."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    r = subprocess.run(argv, **kw)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def program_fps(program, bios, rom, frames, state_dir, forced):
    env = dict(os.environ)
    env["TOLVANE_FORCE_INTERP"] = "1" if forced else "0"
    env.pop("DISPLAY", None)
    r, cpu = run_child([program, "--no-window", "--frames", str(frames), "--state-dir", state_dir, "--bios", bios,
                        "--rom", rom, "--rom-sha1", sha1(rom)], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, check=False)
    out = r.stdout
    m = re.search(r"guest_fps=([0-9.]+)", out)
    if not m:
        sys.exit("speed_compare: no frame rate from the program for %s:\n%s" % (rom, out[-2000:]))
    return frames / cpu if CPU_TIME and cpu > 0 else float(m.group(1))


def mgba_fps(runner, rom, frames):
    r, cpu = run_child([runner, rom, str(frames)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                       check=False)
    m = re.search(r"mgba frames=\d+ seconds=[0-9.]+ fps=([0-9.]+)", r.stdout)
    if not m:
        return None
    return frames / cpu if CPU_TIME and cpu > 0 else float(m.group(1))


def build_mgba_runner(out_dir):
    if not os.path.exists("/usr/include/mgba/core/core.h"):
        return None
    cc = shutil.which("cc") or shutil.which("gcc")
    runner = os.path.join(out_dir, "mgba_runner")
    r = subprocess.run([cc, "-O2", "-o", runner, os.path.join(ROOT, "bench", "speed", "mgba_runner.c"), "-lmgba"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    if r.returncode != 0:
        print("speed_compare: the mGBA runner did not build:\n" + r.stdout, file=sys.stderr)
        return None
    return runner


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores" % (model or "unknown processor", os.cpu_count() or 0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--frames", type=int, default=3000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cpu", action="store_true", help="frames per CPU second instead of per wall second")
    args = ap.parse_args()
    global CPU_TIME
    CPU_TIME = args.cpu
    data = os.environ.get("TOLVANE_TESTDATA", os.path.join(ROOT, "tests", "data"))
    program = os.path.join(args.build, "GelvoBimBamQuarn")
    bios = os.path.join(data, "bios", "replacement-bios.bin")
    if not os.path.exists(program):
        sys.exit("speed_compare: build the program first (%s is missing)" % program)
    with tempfile.TemporaryDirectory(prefix="tolvane_speed_") as tmp:
        runner = build_mgba_runner(tmp)
        print("machine: %s; %d frames, median of %d runs each, frames per %s second%s" %
              (machine(), args.frames, args.repeat, "CPU" if CPU_TIME else "wall",
               "" if runner else "; mGBA's library is not installed"))
        print("| cartridge | bridge fps | forced fps | mGBA fps | bridge / mGBA | forced / mGBA |")
        print("|---|---:|---:|---:|---:|---:|")
        for rel in CPU_CARTRIDGES + PICTURE_CARTRIDGES:
            rom = os.path.join(data, "gba-tests", rel)
            bridge, forced, ref = [], [], []
            for _ in range(args.repeat):
                bridge.append(program_fps(program, bios, rom, args.frames, tmp, False))
                forced.append(program_fps(program, bios, rom, args.frames, tmp, True))
                if runner:
                    v = mgba_fps(runner, rom, args.frames)
                    if v:
                        ref.append(v)
            b, f = statistics.median(bridge), statistics.median(forced)
            m = statistics.median(ref) if ref else None
            cells = [rel, "%.0f" % b, "%.0f" % f, "%.0f" % m if m else "-",
                     "%.2f" % (b / m) if m else "-", "%.2f" % (f / m) if m else "-"]
            print("| " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
