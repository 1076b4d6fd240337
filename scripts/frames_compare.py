#!/usr/bin/env python3
"""Whether two builds run the cartridge kit alike: the last frame and the final machine state of
every cartridge, in every CPU path, with idle-loop elision off and on.

    scripts/frames_compare.py --base build-base --build build [--frames 600]
                              [--cartridges never_idle,arm] [--modes translated,bridge,forced]
                              [--elision off|on|both] [--jobs 8]

Cartridges: the project's own (build/cartridges/<name>/ with a game.toml) and the public test
cartridges of the test data folder. Paths:

  translated  build/programs/native_<name> where that program is built
  overlays    the plain program with overlays, the cache filled by earlier runs of the same path
  bridge      the plain program without overlays
  forced      the plain program under forced interpretation

It prints one line per run that differs and a summary; the exit code is 1 when any run differs
or fails in one build and not the other. This is a check of a change, not a test of the tree.
"""
import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ELISION_OFF = {"TOLVANE_IDLE_ELISION": "0", "TOLVANE_VCOUNT_SPIN_ELISION": "0"}
PUBLIC = ["arm/arm.gba", "thumb/thumb.gba", "memory/memory.gba", "bios/bios.gba", "nes/nes.gba",
          "unsafe/unsafe.gba", "save/none.gba", "save/sram.gba", "save/flash64.gba", "save/flash128.gba",
          "ppu/hello.gba", "ppu/shades.gba", "ppu/stripes.gba"]
MODES = ["translated", "overlays", "bridge", "forced"]
# EWRAM, IWRAM, palette, VRAM and OAM come first in BUS0; then the last BIOS word and the flag.
BUS0_BIOS_STATE = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400
# Cartridges that only make sense with something a plain run lacks (a fault that ends the run,
# a window, a debug client).
SKIP = {"bios", "finder_cases", "codegen_snippets", "console_cases"}


def sha1_file(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def state_digest(path):
    """The state's digest without the guest step count (META's first word) and the cycles the
    clock had left to the next device event (TIME's fifth word): how often the dispatcher was
    entered is bookkeeping of a path, and the event budget of how the devices cut their steps;
    a load works the budget out again from the devices. Neither is machine state. Nor are the
    bus's last BIOS word read and its BIOS-readable flag (BUS0 after the five memories): the
    interpreter moves them at its fetches, native code only at its bus reads, each of which sets
    the flag from R15 first, and nothing reads the word back."""
    with open(path, "rb") as f:
        b = f.read()
    h = hashlib.sha1()
    at = 60
    while at + 8 <= len(b):
        tag, size = b[at:at + 4], int.from_bytes(b[at + 4:at + 8], "little")
        body = b[at + 8:at + 8 + size]
        h.update(tag)
        if tag == b"META":
            body = body[8:]
        elif tag == b"TIME":
            body = body[:32] + body[40:]
        elif tag == b"BUS0" and len(body) >= BUS0_BIOS_STATE + 5:
            body = body[:BUS0_BIOS_STATE] + body[BUS0_BIOS_STATE + 5:]
        h.update(body)
        at += 8 + size
    return h.hexdigest()


def cartridges(build, data):
    out = []
    root = os.path.join(build, "cartridges")
    for name in sorted(os.listdir(root)) if os.path.isdir(root) else []:
        rom = os.path.join(root, name, name + ".gba")
        if name in SKIP or name.startswith("fault_") or not os.path.exists(rom):
            continue
        out.append((name, rom, os.path.join(root, name, "game.toml")))
    for rel in PUBLIC:
        rom = os.path.join(data, "gba-tests", rel)
        if os.path.exists(rom):
            out.append((os.path.splitext(rel.replace("/", "_"))[0], rom, None))
    return out


def native_program(build, name, rom):
    stem = name if rom.startswith(build) else os.path.splitext(os.path.basename(rom))[0]
    p = os.path.join(build, "programs", "native_" + stem, "GelvoBimBamQuarn")
    return p if os.path.exists(p) else None


def run(build, tag, name, rom, config, mode, elision, frames, bios, tmp):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    home = os.path.join(tmp, "home_" + tag)
    os.makedirs(home, exist_ok=True)
    env.update({"TOLVANE_NO_DIALOG": "1", "QUARN_RTC_EPOCH": "1000000000", "HOME": home, "XDG_STATE_HOME": os.path.join(home, "state"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                "TOLVANE_SELFHEAL_RECOMPILE": "1" if mode == "overlays" else "0",
                "TOLVANE_FORCE_INTERP": "1" if mode == "forced" else "0"})
    if mode == "overlays":
        env["TOLVANE_HEAL_CACHE"] = os.path.join(tmp, "cache_%s_%s" % (tag.split(":")[0], name))
    if not elision:
        env.update(ELISION_OFF)
    program = native_program(build, name, rom) if mode == "translated" else os.path.join(build, "GelvoBimBamQuarn")
    if not program:
        return None
    key = "%s_%s_%s_%s" % (tag.replace(":", "_"), name, mode, "on" if elision else "off")
    png = os.path.join(tmp, key + ".png")
    state = os.path.join(tmp, key + ".state")
    work = os.path.join(tmp, key)
    os.makedirs(work, exist_ok=True)
    argv = [program, "--no-window", "--frames", str(frames), "--bios", bios, "--rom", rom, "--rom-sha1",
            sha1_file(rom), "--state-dir", work, "--save-path", os.path.join(work, "run.sav"), "--dump-png", png,
            "--dump-state", state]
    if config:
        argv += ["--bios-sha1", sha1_file(bios), config]
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False,
                       timeout=900)
    got = {"rc": r.returncode,
           "frame": sha1_file(png) if os.path.exists(png) else None,
           "state": state_digest(state) if os.path.exists(state) else None}
    shutil.rmtree(work, ignore_errors=True)
    return got


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--base", required=True, help="the build to compare against")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--frames", type=int, default=600)
    ap.add_argument("--cartridges", default="")
    ap.add_argument("--modes", default="translated,bridge,forced")
    ap.add_argument("--elision", choices=["off", "on", "both"], default="both")
    ap.add_argument("--overlay-fills", type=int, default=3, help="overlay runs before the compared one")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    args = ap.parse_args()
    data = os.environ.get("TOLVANE_TESTDATA", os.path.join(ROOT, "tests", "data"))
    bios = os.path.join(data, "bios", "replacement-bios.bin")
    modes = [m for m in args.modes.split(",") if m]
    for m in modes:
        if m not in MODES:
            sys.exit("frames_compare: unknown mode %r" % m)
    wanted = set(c for c in args.cartridges.split(",") if c)
    carts = [c for c in cartridges(args.build, data) if not wanted or c[0] in wanted]
    elisions = {"off": [False], "on": [True], "both": [False, True]}[args.elision]
    builds = [("base", os.path.abspath(args.base)), ("new", os.path.abspath(args.build))]
    differ = 0
    total = 0
    with tempfile.TemporaryDirectory(prefix="tolvane_frames_") as tmp:
        def one(job):
            (name, rom, config), mode, elision = job
            got = {}
            for tag, build in builds:
                # The project's cartridges are built into each build folder alike; use each build's copy.
                r_rom, r_cfg = rom, config
                if config:
                    r_rom = os.path.join(build, "cartridges", name, name + ".gba")
                    r_cfg = os.path.join(build, "cartridges", name, "game.toml")
                    if not os.path.exists(r_rom):
                        got[tag] = None  # a cartridge newer than that build: nothing to compare
                        continue
                if mode == "overlays":
                    for i in range(args.overlay_fills):
                        run(build, "%s:fill%d" % (tag, i), name, r_rom, r_cfg, mode, elision, args.frames, bios, tmp)
                got[tag] = run(build, tag, name, r_rom, r_cfg, mode, elision, args.frames, bios, tmp)
            return job, got

        jobs = [(c, m, e) for c in carts for m in modes for e in elisions]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for (cart, mode, elision), got in pool.map(one, jobs):
                a, b = got["base"], got["new"]
                if a is None or b is None:
                    continue
                total += 1
                if a != b:
                    differ += 1
                    print("DIFFERS %-20s %-10s elision %-3s base=%s new=%s" %
                          (cart[0], mode, "on" if elision else "off", a, b), flush=True)
    print("frames_compare: %d of %d runs differ (%d frames each)" % (differ, total, args.frames))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
