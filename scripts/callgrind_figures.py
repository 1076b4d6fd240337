#!/usr/bin/env python3
"""Callgrind figures of the program's CPU paths on the benchmark suite, per frame of a window.

Each cartridge runs twice under callgrind, for FROM and for TO frames; the difference of the two
profiles is the window of frames FROM+1 to TO (start-up and exit are the same in both runs and
cancel out). Over that window, per cartridge and path:

  host/guest   host instructions of the whole program (every thread) over the guest
               instructions run in the same frames, which forced interpretation counts
               (interpreted_insns of two plain runs without callgrind, overlays and elision off)
  dispatch     calls of the dispatcher a frame (runtime_dispatch: --dispatch-functions)
  events       calls of the device event path a frame (the first of --event-functions that the
               profile has: clock_slow_path, which runtime_tick and runtime_event_tick enter)
  host/event   that function's inclusive host instructions (callgrind_annotate --inclusive=yes)
               over its calls; the device stepping it runs draws the picture line by line
  draw         the picture unit's line drawing a frame, inclusive (--draw-functions), nearly all
               of which runs inside events; "host/event w/o draw" is the event path without it
  host/event w/o draw, irq
               each event's own cost, the bound's count: every call into the event path (nested
               ones too) less the interrupt entries it makes (--irq-functions: runtime_irq, which
               runs the guest's handler, where further events count as their own) and less the
               drawing inside events. Parts of lines drawn on a video-memory write during the
               display run outside events: their drawing (the calls --outside-draw names,
               caller>callee, inlined or not) is not taken off the event path.
  device/frame the device path's own host instructions a frame: every call into the event path
               and every register-read catch-up (--catch-up-functions: runtime_mmio_catch_up),
               less the interrupt entries the event path makes and the drawing inside both.
               The CPU passes the HBlanks that only draw, and a catch-up steps the devices over
               them, so the calls of the event path no longer count the device events
  host/line entry
               device/frame over the schedule's line entries a frame (each of the 228 lines has
               at least two: its HBlank and its end): at most the cost of one device event
  host/frame   all host instructions a frame, in millions

Paths: translated (build/programs/native_<name>), overlays (the plain program with a warm
cache, filled first without callgrind), bridge, forced, and mgba (mGBA's library through
bench/speed/mgba_runner.c: host/guest only). A function name is matched on its bare name:
namespaces, parameters, clone suffixes and callgrind's recursion marks ('2) aside, and the
".cold" parts compilers split off are not counted as calls. Runs use idle-loop elision off unless
--elision on; the suite never idles, so that changes nothing but keeps every path's guest work
the same.

    scripts/callgrind_figures.py [--build build] [--cartridges never_idle,bench_arm]
                                 [--modes translated,bridge] [--from 50] [--to 350]
                                 [--event-functions clock_slow_path,runtime_event_tick]

This is a measurement, not a test: it passes or fails nothing.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

from speed_compare import (CARTRIDGES, ELISION_OFF, ROOT, SUITE, Program, build_mgba_runner, cartridge_paths, cpu_paths,
                           fill_overlay_cache, machine)

MODES = ["translated", "overlays", "bridge", "forced", "mgba"]
LINE_ENTRIES = 2 * 228  # the fewest line entries of the schedule a frame
CALLGRIND = ["valgrind", "--tool=callgrind", "--separate-threads=no", "--dump-instr=no", "--compress-strings=no",
             "--compress-pos=no"]


def bare_name(name):
    """A profile's function name without namespaces, parameters, clone suffixes or recursion mark."""
    name = re.sub(r"'\d+$", "", name.strip())
    name = re.sub(r"(\s*\[clone [^\]]*\])+$", "", name)
    if name.endswith(")"):
        depth = 0
        for i in range(len(name) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(name[i], 0)
            if depth == 0:
                name = name[:i]
                break
    return re.sub(r"^.*::", "", name).strip()


def is_cold(name):
    return "[clone .cold" in name


class Profile:
    """Call counts per callee and the total host instructions of one callgrind output file, with
    callgrind_annotate's inclusive counts per function."""

    def __init__(self, path):
        self.calls = collections.Counter()
        self.edges = collections.Counter()  # (caller, callee): inclusive cost of those calls
        self.total = 0
        self._read_calls(path)
        self.inclusive = collections.Counter()
        out = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout
        for line in out.splitlines():
            m = re.match(r"^\s*([\d,]+)\s+\([^)]*\)\s+[^:]*:(.*) \[[^\]]*\]$", line)
            if m and m.group(2) != "PROGRAM TOTALS":
                self.inclusive[m.group(2)] += int(m.group(1).replace(",", ""))

    def _read_calls(self, path):
        names = {}
        callee = caller = None
        edge = False

        def named(spec):
            m = re.match(r"\((\d+)\)(?: (.*))?$", spec)
            if not m:
                return spec
            if m.group(2) is not None:
                names[m.group(1)] = m.group(2)
            return names.get(m.group(1), spec)

        with open(path, errors="replace") as f:
            for line in f:
                if edge:
                    edge = False
                    parts = line.split()  # position(s), then the one event (Ir)
                    if len(parts) >= 2:
                        self.edges[(caller, callee)] += int(parts[-1])
                    continue
                if line.startswith("cfn="):
                    callee = named(line[4:].rstrip("\n"))
                elif line.startswith("fn="):
                    caller = named(line[3:].rstrip("\n"))
                elif line.startswith("calls="):
                    self.calls[callee] += int(line[6:].split()[0])
                    edge = True
                elif line.startswith("totals:") or line.startswith("summary:"):
                    self.total = max(self.total, int(line.split()[1]))

    def has(self, bare):
        return any(bare_name(n) == bare for n in self.calls) or any(bare_name(n) == bare for n in self.inclusive)

    def calls_of(self, bare):
        """Calls into the function, at every recursion level, its cold parts aside."""
        return sum(n for name, n in self.calls.items() if bare_name(name) == bare and not is_cold(name))

    def edge_of(self, caller, callee):
        """Inclusive host instructions of the calls from one function into another."""
        return sum(n for (a, b), n in self.edges.items() if bare_name(a) == caller and bare_name(b) == callee)

    def into(self, callee):
        """Inclusive host instructions of every call into the function, at every recursion level
        (a call made inside another counts in both)."""
        return sum(n for (a, b), n in self.edges.items() if bare_name(b) == callee and not is_cold(b))

    def inclusive_of(self, bare):
        """Inclusive host instructions of the function's outermost level (its deeper recursion
        levels and cold parts run inside it)."""
        return sum(n for name, n in self.inclusive.items()
                   if bare_name(name) == bare and not is_cold(name) and not re.search(r"'\d+$", name))


def first_present(profiles, names):
    for n in names:
        if all(p.has(n) for p in profiles):
            return n
    return None


def window(short, long_, names, frames):
    """Figures of the window between two profiles."""
    per_frame = lambda a, b: (b - a) / float(frames)
    out = {"host_frame": per_frame(short.total, long_.total)}
    event = first_present((short, long_), names["event"])
    if event:
        events = per_frame(short.calls_of(event), long_.calls_of(event))
        cost = per_frame(short.inclusive_of(event), long_.inclusive_of(event))
        out.update(event=event, events=events, event_cost=cost)
    out["dispatch"] = sum(per_frame(short.calls_of(n), long_.calls_of(n)) for n in names["dispatch"])
    out["draw"] = sum(per_frame(short.inclusive_of(n), long_.inclusive_of(n)) for n in names["draw"])
    out["draw_outside"] = sum(per_frame(short.edge_of(*pair), long_.edge_of(*pair)) for pair in names["outside"])
    out["irq"] = sum(per_frame(short.inclusive_of(n), long_.inclusive_of(n)) for n in names["irq"])
    if event:
        # Each event's own cost: every call into the path, less the interrupt entries it makes
        # (the handler may reach further events, which count as their own) and the drawing.
        out["event_calls_cost"] = per_frame(short.into(event), long_.into(event))
        out["event_irq"] = sum(per_frame(short.edge_of(event, n), long_.edge_of(event, n)) for n in names["irq"])
        catch_up = sum(per_frame(short.into(n), long_.into(n)) for n in names["catch_up"])
        out["device"] = out["event_calls_cost"] - out["event_irq"] + catch_up - (out["draw"] - out["draw_outside"])
    return out


def guest_per_frame(prog, plain, rom, settings, first, last, tag):
    counts = []
    for frames in (first, last):
        r = prog.run(plain, rom, dict(settings, TOLVANE_SELFHEAL_RECOMPILE="0", TOLVANE_FORCE_INTERP="1"),
                     "%s_guest_%d" % (tag, frames), frames=frames)
        counts.append(r["interpreted"])
    if None in counts:
        sys.exit("callgrind_figures: forced interpretation printed no interpreted_insns")
    return (counts[1] - counts[0]) / float(last - first)


def profile_run(argv, env, out):
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    if r.returncode != 0 or not os.path.exists(out):
        sys.exit("callgrind_figures: %s ended with %d:\n%s" % (" ".join(argv), r.returncode, r.stdout[-3000:]))
    return Profile(out)


def measure_mode(args, ctx, name, rom, native, mode):
    """The two profiles of a path on a cartridge, or None where the path does not apply."""
    tmp, prog, plain, settings = ctx["tmp"], ctx["prog"], ctx["plain"], ctx["settings"]
    if mode == "mgba":
        if not ctx["runner"]:
            return None
        profiles = []
        for frames in (args.first, args.last):
            out = os.path.join(tmp, "cg_%s_mgba_%d.out" % (name, frames))
            profiles.append(profile_run(CALLGRIND + ["--callgrind-out-file=" + out, ctx["runner"], rom, str(frames)],
                                        dict(os.environ), out))
        return profiles
    if mode == "translated" and not native:
        return None
    program, env = cpu_paths(native, plain, settings, tmp, name)[mode]
    if mode == "overlays":
        fill_overlay_cache(prog, plain, rom, env, name + "_fill")
    profiles = []
    for frames in (args.first, args.last):
        out = os.path.join(tmp, "cg_%s_%s_%d.out" % (name, mode, frames))
        prog.run(program, rom, env, "%s_%s_%d" % (name, mode, frames), frames=frames,
                 wrapper=CALLGRIND + ["--callgrind-out-file=" + out])
        profiles.append(Profile(out))
    return profiles


def print_rows(rows):
    head = ["cartridge", "path", "guest/frame", "host/guest", "dispatch/frame", "events/frame", "host/event",
            "draw/frame (M)", "host/event w/o draw", "host/event w/o draw, irq", "device/frame", "host/line entry",
            "host/frame (M)"]
    print("| " + " | ".join(head) + " |")
    print("|---|---|" + "---:|" * (len(head) - 2))
    for r in rows:
        w = r["window"]
        cells = [r["name"], r["mode"], "%.0f" % r["guest"], "%.1f" % (w["host_frame"] / r["guest"])]
        if r["mode"] == "mgba":
            cells += ["-"] * 8
        else:
            events = w.get("events")
            # Lines drawn in catch-ups outside the event path would take the per-event figures
            # without the drawing below zero: those say nothing then.
            per_event = lambda cost: "%.0f" % (cost / events) if events and cost >= 0 else "-"
            cells += ["%.0f" % w["dispatch"], "%.0f" % events if events else "-",
                      per_event(w["event_cost"]), "%.2f" % (w["draw"] / 1e6),
                      per_event(w["event_cost"] - w["draw"]),
                      per_event(w["event_calls_cost"] - w["event_irq"] - (w["draw"] - w["draw_outside"])) if events
                      else "-"]
            cells += ["%.0f" % w["device"], "%.0f" % (w["device"] / LINE_ENTRIES)] if events else ["-", "-"]
        cells.append("%.2f" % (w["host_frame"] / 1e6))
        print("| " + " | ".join(cells) + " |", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--cartridges", default=",".join(SUITE), help="comma-separated names; the suite by default")
    ap.add_argument("--modes", default="translated", help="comma-separated, of " + ", ".join(MODES))
    ap.add_argument("--from", dest="first", type=int, default=50, help="frames of the short run")
    ap.add_argument("--to", dest="last", type=int, default=350, help="frames of the long run")
    ap.add_argument("--elision", choices=["off", "on"], default="off")
    ap.add_argument("--event-functions", default="clock_slow_path,runtime_event_tick",
                    help="the device event path: the first of these the profiles have counts")
    ap.add_argument("--dispatch-functions", default="runtime_dispatch")
    ap.add_argument("--draw-functions", default="render_line_buffers")
    ap.add_argument("--catch-up-functions", default="runtime_mmio_catch_up",
                    help="register-read catch-ups, which step the devices outside the event path")
    ap.add_argument("--irq-functions", default="runtime_irq")
    # The parts drawn ahead on a write: draw_ahead, or the split it is inlined into, calls the
    # row (or the renderer the row is inlined into).
    ap.add_argument("--outside-draw", default=",".join(
        "%s>%s" % (caller, callee) for caller in ("draw_ahead", "split_line", "split_line_for")
        for callee in ("draw_row", "render_scanline_internal", "render_line_buffers")),
                    help="caller>callee calls whose drawing runs outside the event path")
    args = ap.parse_args()
    modes = [m for m in args.modes.split(",") if m]
    for m in modes:
        if m not in MODES:
            sys.exit("callgrind_figures: unknown mode %r (modes: %s)" % (m, ", ".join(MODES)))
    known = dict(CARTRIDGES)
    wanted = [c for c in args.cartridges.split(",") if c]
    for c in wanted:
        if c not in known:
            sys.exit("callgrind_figures: unknown cartridge %r (cartridges: %s)" % (c, ", ".join(known)))
    if not 0 <= args.first < args.last:
        sys.exit("callgrind_figures: --from must be below --to")
    for tool in ("valgrind", "callgrind_annotate"):
        if not shutil.which(tool):
            sys.exit("callgrind_figures: %s is not installed (Debian's valgrind)" % tool)
    names = {k: [n for n in getattr(args, k + "_functions").split(",") if n]
             for k in ("event", "dispatch", "draw", "irq", "catch_up")}
    names["outside"] = [tuple(p.split(">", 1)) for p in args.outside_draw.split(",") if ">" in p]
    data = os.environ.get("TOLVANE_TESTDATA", os.path.join(ROOT, "tests", "data"))
    plain = os.path.join(args.build, "GelvoBimBamQuarn")
    if not os.path.exists(plain):
        sys.exit("callgrind_figures: build the program first (%s is missing)" % plain)
    bios = os.path.join(data, "bios", "replacement-bios.bin")
    with tempfile.TemporaryDirectory(prefix="tolvane_callgrind_") as tmp:
        ctx = {"tmp": tmp, "prog": Program(bios, args.last, tmp), "plain": plain,
               "settings": {} if args.elision == "on" else dict(ELISION_OFF),
               "runner": build_mgba_runner(tmp) if "mgba" in modes else None}
        print("machine: %s; callgrind, frames %d to %d, idle-loop elision %s" %
              (machine(), args.first + 1, args.last, args.elision))
        rows, notes = [], []
        for name in wanted:
            rom, native = cartridge_paths(args.build, data, name, known[name])
            if not os.path.exists(rom):
                notes.append("%s: %s is missing, skipped" % (name, rom))
                continue
            if native and not os.path.exists(native):
                native = None
            guest = guest_per_frame(ctx["prog"], plain, rom, ctx["settings"], args.first, args.last, name)
            for mode in modes:
                profiles = measure_mode(args, ctx, name, rom, native, mode)
                if profiles is None:
                    notes.append("%s: no %s figure (no program or runner for it)" % (name, mode))
                    continue
                w = window(profiles[0], profiles[1], names, args.last - args.first)
                if mode != "mgba" and "event" not in w:
                    notes.append("%s, %s: none of %s in the profile" % (name, mode, ", ".join(names["event"])))
                rows.append({"name": name, "mode": mode, "guest": guest, "window": w})
        print_rows(rows)
        for n in notes:
            print("note: " + n)


if __name__ == "__main__":
    main()
