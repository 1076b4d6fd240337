#!/usr/bin/env python3
"""Headless speed of the program's CPU paths on the benchmark suite (and the public test cartridges), next to mGBA.

The suite is the project's cartridges that never idle: never_idle and bench_thumb, bench_arm,
bench_memory, bench_branchy and bench_iwram (tests/cartridges), each a different mix of work;
it is the default set. The public test cartridges run when named. Every cartridge runs for a
number of frames, with idle-loop elision off and on, through:

  translated  the program built with the cartridge's generated module (build/programs/native_<name>)
  overlays    the plain program with a warm overlay cache (filled first, in a temporary cache folder)
  bridge      the plain program without overlays: the interpreter bridge
  forced      the plain program under forced interpretation
  mgba        mGBA's library (libmgba-dev) through bench/speed/mgba_runner.c

Each figure is frames over the CPU seconds the process used (start-up included), the median of
the repeats, with the ratio to mGBA's. Runs take turns, so a machine that gets busier slows
every path alike. The "bound" column says what a cartridge's speed measures: "idle" when
elision skips most of its guest cycles (or it runs few instructions a frame), "CPU" when it
never idles. "elided" is the share of guest cycles the bridge skipped with elision on,
"insns/frame" the instructions the interpreter executed a frame with elision on, and
"interp" the share of the interpreter's instructions the translated program still interpreted,
"warm" the overlays loaded from the filled cache at start (filled: a fill run loaded
no more than the one before and ended with no compile in flight; a note says when it did
not, or when a timed run still compiled). Under each table, the row "suite
minimum" gives each ratio's minimum over the suite's cartridges in it: the figure a change is
judged by, since a gain on one cartridge that does not carry over to the others is tuning.

    scripts/speed_compare.py [--build build] [--frames 1000] [--repeat 3]
                             [--cartridges never_idle,arm] [--modes translated,bridge,mgba]
                             [--elision off|on|both]

This is a measurement, not a test: it passes or fails nothing. It notes the cartridges whose
last frame differs between paths (every path stops at the frame bound).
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
CYCLES_PER_FRAME = 280896
MODES = ["translated", "overlays", "bridge", "forced", "mgba"]
ELISION_OFF = {"TOLVANE_IDLE_ELISION": "0", "TOLVANE_VCOUNT_SPIN_ELISION": "0"}
# The benchmark suite: the project's own cartridges that never idle.
SUITE = ["never_idle", "bench_thumb", "bench_arm", "bench_memory", "bench_branchy", "bench_iwram"]
# (name, image relative to the test data folder or None for the project's own cartridge).
CARTRIDGES = [(name, None) for name in SUITE] + [("arm", "gba-tests/arm/arm.gba"), ("thumb", "gba-tests/thumb/thumb.gba"),
              ("memory", "gba-tests/memory/memory.gba"), ("bios", "gba-tests/bios/bios.gba"),
              ("nes", "gba-tests/nes/nes.gba"), ("unsafe", "gba-tests/unsafe/unsafe.gba"),
              ("save_none", "gba-tests/save/none.gba"), ("ppu_hello", "gba-tests/ppu/hello.gba"),
              ("ppu_shades", "gba-tests/ppu/shades.gba"), ("ppu_stripes", "gba-tests/ppu/stripes.gba")]
# Fill runs for the overlay cache stop once the cache stops growing, and after this many.
MAX_FILL_RUNS = 40
STALLED_FILL_RUNS = 4
# The most a fill run is stretched, in runs' worth of frames (see fill_overlay_cache).
MAX_FILL_STRETCH = 64


def sha1(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def run_child(argv, env):
    """The child's output and the CPU seconds it used."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def field(out, name):
    m = re.search(r"\b%s=([0-9]+)" % re.escape(name), out)
    return int(m.group(1)) if m else None


class Program:
    """One headless run of the program: frames per CPU second and what its summary lines say."""

    def __init__(self, bios, frames, tmp):
        self.bios, self.frames, self.tmp = bios, frames, tmp

    def run(self, program, rom, settings, tag, frames=None, wrapper=()):
        """A run of `frames` (the default count unless given), under `wrapper` (argv before the program)."""
        frames = self.frames if frames is None else frames
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update({"TOLVANE_NO_DIALOG": "1", "XDG_STATE_HOME": os.path.join(self.tmp, "state")})
        env.update(settings)
        png = os.path.join(self.tmp, tag + ".png")
        if os.path.exists(png):
            os.remove(png)
        argv = list(wrapper) + [program, "--no-window", "--frames", str(frames), "--bios", self.bios, "--rom", rom,
                "--rom-sha1", sha1(rom), "--state-dir", self.tmp, "--save-path", os.path.join(self.tmp, "run.sav"),
                "--dump-png", png]
        # A project cartridge runs with the game.toml beside it (its code copies among what it
        # names), as the game runs with its own; the BIOS stays the one named here.
        config = os.path.join(os.path.dirname(rom), "game.toml")
        if os.path.exists(config):
            argv += ["--bios-sha1", sha1(self.bios), config]
        r, cpu = run_child(argv, env)
        out = r.stdout
        if r.returncode != 0 or "guest_fps=" not in out:
            sys.exit("speed_compare: %s on %s ended with %d:\n%s" % (program, rom, r.returncode, out[-3000:]))
        m = re.search(r"\[idle\] elided \d+ loop iterations \((\d+) cycles\)", out)
        frame = None
        if os.path.exists(png):
            frame = sha1(png)
        return {"fps": frames / cpu if cpu > 0 else float("inf"), "out": out,
                "skipped": int(m.group(1)) if m else 0, "interpreted": field(out, "interpreted_insns"),
                "warm": field(out, "warm_loaded"), "healed": field(out, "healed_native"),
                "inflight": field(out, "inflight"), "frame": frame}


def cartridge_paths(build, data, name, rel):
    """The cartridge's image and its translated program (None where none is built for it)."""
    rom = os.path.join(build, "cartridges", name, name + ".gba") if rel is None else os.path.join(data, rel)
    native_name = name if rel is None else os.path.splitext(os.path.basename(rel))[0]
    native = os.path.join(build, "programs", "native_" + native_name, "GelvoBimBamQuarn")
    if rel is not None and native_name not in ("arm", "thumb", "memory", "bios", "nes", "unsafe"):
        native = None
    return rom, native


def mgba_run(runner, rom, frames):
    r, cpu = run_child([runner, rom, str(frames)], dict(os.environ))
    if r.returncode != 0 or not re.search(r"mgba frames=\d+", r.stdout):
        return None
    return {"fps": frames / cpu if cpu > 0 else float("inf")}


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


def fill_overlay_cache(prog, plain, rom, settings, tag):
    """Runs the plain program with overlays until its cache holds what a run asks for.

    The warm count and whether the cache settled. A run that loads no more than the last one
    can still have compiles in flight (a loaded machine finishes a group of functions more
    slowly than a short run lasts, and the next run starts them again), so the cache counts as
    filled only once a run also ends with none in flight; a count that stays put over
    STALLED_FILL_RUNS runs while compiles stay in flight ends the fill unsettled. A compile that
    outlasts a run and its stop's grace (a unit that takes a long loop in) is cut short every
    time, so each such run lasts four times the last, up to MAX_FILL_STRETCH runs' worth of frames.
    """
    warm, same, frames = -1, 0, None
    for run in range(MAX_FILL_RUNS):
        r = prog.run(plain, rom, settings, tag, frames=frames)
        now = r["warm"] if r["warm"] is not None else warm
        same = same + 1 if run > 0 and now == warm else 0
        warm = now
        if same >= 1 and not r["inflight"]:
            return max(warm, 0), True
        if same >= STALLED_FILL_RUNS:
            break
        if same >= 1:
            frames = min(4 * (frames or prog.frames), MAX_FILL_STRETCH * prog.frames)
    return max(warm, 0), False


def compiled_in_run(r):
    """Overlays a run compiled or still had in flight beyond what it loaded warm (0: none)."""
    if r.get("healed") is None or r.get("warm") is None:
        return 0
    return max(r["healed"] - r["warm"], 0) + (r["inflight"] or 0)


def cpu_paths(native, plain, settings, tmp, name):
    """Each CPU path's program and environment, over the given settings."""
    return {
        "translated": (native, dict(settings, TOLVANE_SELFHEAL_RECOMPILE="0", TOLVANE_FORCE_INTERP="0")),
        "overlays": (plain, dict(settings, TOLVANE_HEAL_CACHE=os.path.join(tmp, "cache_" + name),
                                 TOLVANE_SELFHEAL_RECOMPILE="1", TOLVANE_FORCE_INTERP="0")),
        "bridge": (plain, dict(settings, TOLVANE_SELFHEAL_RECOMPILE="0", TOLVANE_FORCE_INTERP="0")),
        "forced": (plain, dict(settings, TOLVANE_SELFHEAL_RECOMPILE="0", TOLVANE_FORCE_INTERP="1")),
    }


def measure(args, prog, plain, runner, name, rom, native, elision, tmp):
    """Median frames per CPU second of each asked mode, and the facts of the runs."""
    settings = {} if elision else dict(ELISION_OFF)
    modes = [m for m in args.modes if not (m == "translated" and not native) and not (m == "mgba" and not runner)]
    paths = cpu_paths(native, plain, settings, tmp, name)
    facts = {}
    if "overlays" in modes:
        facts["warm"], facts["settled"] = fill_overlay_cache(prog, plain, rom, paths["overlays"][1], name + "_fill")
        facts["compiled"] = 0
    samples = {m: [] for m in modes}
    last = {}
    for _ in range(args.repeat):
        for m in modes:
            if m == "mgba":
                r = mgba_run(runner, rom, args.frames)
                if r:
                    samples[m].append(r["fps"])
                continue
            program, env = paths[m]
            r = prog.run(program, rom, env, "%s_%s" % (name, m))
            if m == "overlays":
                facts["compiled"] = max(facts["compiled"], compiled_in_run(r))
            samples[m].append(r["fps"])
            last[m] = r
    facts["fps"] = {m: statistics.median(v) for m, v in samples.items() if v}
    facts["runs"] = last
    return facts


def classify(skipped_share, insns_per_frame):
    if skipped_share is None and insns_per_frame is None:
        return "?"
    if (skipped_share or 0) >= 0.5 or (insns_per_frame is not None and insns_per_frame < 20000):
        return "idle"
    return "CPU"


def ratios(row, ratio_modes):
    """Each mode's frames per second over mGBA's, where both were measured."""
    fps = row["fps"]
    ref = fps.get("mgba")
    return {m: fps[m] / ref for m in ratio_modes if ref and m in fps}


def print_table(title, rows, modes):
    ratio_modes = [m for m in modes if m != "mgba"] if "mgba" in modes else []
    head = ["cartridge", "bound", "elided", "insns/frame", "interp", "warm"] + ["%s fps" % m for m in modes] + \
           ["%s / mGBA" % m for m in ratio_modes]
    print("\n" + title)
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * 2 + "---:|" * (len(head) - 2))
    for row in rows:
        fps = row["fps"]
        r = ratios(row, ratio_modes)
        cells = [row["name"], row["bound"], row["elided"], row["insns"], row["interp"], row["warm"]]
        cells += ["%.0f" % fps[m] if m in fps else "-" for m in modes]
        cells += ["%.2f" % r[m] if m in r else "-" for m in ratio_modes]
        print("| " + " | ".join(cells) + " |", flush=True)
    # The minimum of each ratio over the suite's cartridges in the table.
    suite = [ratios(row, ratio_modes) for row in rows if row["name"] in SUITE]
    if suite and ratio_modes:
        lows = {m: min(r[m] for r in suite if m in r) for m in ratio_modes if any(m in r for r in suite)}
        cells = ["suite minimum (%d)" % len(suite)] + [""] * (5 + len(modes))
        cells += ["**%.2f**" % lows[m] if m in lows else "-" for m in ratio_modes]
        print("| " + " | ".join(cells) + " |", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--frames", type=int, default=1000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cartridges", default=",".join(SUITE),
                    help="comma-separated names (e.g. never_idle,arm); the suite by default")
    ap.add_argument("--modes", default=",".join(MODES), help="comma-separated, of " + ", ".join(MODES))
    ap.add_argument("--elision", choices=["off", "on", "both"], default="both")
    args = ap.parse_args()
    args.modes = [m for m in args.modes.split(",") if m]
    for m in args.modes:
        if m not in MODES:
            sys.exit("speed_compare: unknown mode %r (modes: %s)" % (m, ", ".join(MODES)))
    wanted = [c for c in args.cartridges.split(",") if c]
    for c in wanted:
        if c not in [n for n, _ in CARTRIDGES]:
            sys.exit("speed_compare: unknown cartridge %r (cartridges: %s)" % (c, ", ".join(n for n, _ in CARTRIDGES)))
    if args.frames <= 0 or args.repeat <= 0:
        sys.exit("speed_compare: --frames and --repeat must be positive")

    data = os.environ.get("TOLVANE_TESTDATA", os.path.join(ROOT, "tests", "data"))
    plain = os.path.join(args.build, "GelvoBimBamQuarn")
    bios = os.path.join(data, "bios", "replacement-bios.bin")
    if not os.path.exists(plain):
        sys.exit("speed_compare: build the program first (%s is missing)" % plain)
    elisions = {"off": [False], "on": [True], "both": [False, True]}[args.elision]
    with tempfile.TemporaryDirectory(prefix="tolvane_speed_") as tmp:
        runner = build_mgba_runner(tmp) if "mgba" in args.modes else None
        prog = Program(bios, args.frames, tmp)
        print("machine: %s; %d frames, median of %d runs, frames per CPU second (start-up included)%s" %
              (machine(), args.frames, args.repeat,
               "" if runner or "mgba" not in args.modes else "; mGBA's library is not installed"))
        tables = {e: [] for e in elisions}
        notes = []
        for name, rel in CARTRIDGES:
            if wanted and name not in wanted:
                continue
            rom, native = cartridge_paths(args.build, data, name, rel)
            if not os.path.exists(rom):
                notes.append("%s: %s is missing, skipped" % (name, rom))
                continue
            if native and not os.path.exists(native):
                notes.append("%s: %s is not built; no translated figure" % (name, native))
                native = None
            # What bounds the cartridge: the bridge's and the interpreter's counts with elision on.
            probe = prog.run(plain, rom, {"TOLVANE_SELFHEAL_RECOMPILE": "0", "TOLVANE_FORCE_INTERP": "0"}, name + "_probe")
            forced = prog.run(plain, rom, {"TOLVANE_SELFHEAL_RECOMPILE": "0", "TOLVANE_FORCE_INTERP": "1"},
                              name + "_probe_forced")
            share = probe["skipped"] / float(args.frames * CYCLES_PER_FRAME)
            insns = forced["interpreted"] / float(args.frames) if forced["interpreted"] is not None else None
            frames_seen = {}
            for elision in elisions:
                facts = measure(args, prog, plain, runner, name, rom, native, elision, tmp)
                interp = "-"
                tr = facts["runs"].get("translated")
                fo = facts["runs"].get("forced")
                if tr and fo and fo["interpreted"]:
                    interp = "%.0f %%" % (100.0 * tr["interpreted"] / fo["interpreted"])
                tables[elision].append({"name": name, "bound": classify(share, insns), "elided": "%.1f %%" % (100 * share),
                                        "insns": "%.0f" % insns if insns is not None else "-", "interp": interp,
                                        "warm": str(facts["warm"]) if "warm" in facts else "-", "fps": facts["fps"]})
                when = "elision %s" % ("on" if elision else "off")
                if "warm" in facts and not facts["settled"]:
                    notes.append("%s, %s: the overlay cache did not settle (compiles still in flight after the fill "
                                 "runs); its overlays figure includes compiling" % (name, when))
                elif facts.get("compiled"):
                    notes.append("%s, %s: timed overlay runs still compiled or waited on %d function(s); its overlays "
                                 "figure includes compiling" % (name, when, facts["compiled"]))
                for m, r in facts["runs"].items():
                    if r["frame"]:
                        frames_seen["%s, elision %s" % (m, "on" if elision else "off")] = r["frame"]
            if len(set(frames_seen.values())) > 1:
                groups = {}
                for k, v in frames_seen.items():
                    groups.setdefault(v, []).append(k)
                notes.append("%s: the last frame differs between paths: %s" %
                             (name, " / ".join(", ".join(g) for g in groups.values())))
        for elision in elisions:
            print_table("idle-loop elision %s%s" % ("on" if elision else "off",
                                                     "" if elision else " (TOLVANE_IDLE_ELISION=0 TOLVANE_VCOUNT_SPIN_ELISION=0)"),
                        tables[elision], [m for m in MODES if m in args.modes])
        for n in notes:
            print("note: " + n)


if __name__ == "__main__":
    main()
