#!/usr/bin/env python3
"""Builds the translated program of a cartridge at a real game's scale and measures the build.

The cartridge is made here: small functions in C (half ARM, half Thumb), each a
different mix of loops, switch tables, byte and word stores, shifts and calls, joined in one
call tree that the function finder reaches from main by direct calls; the finder makes about
30,000 translated functions of the 6,000 it writes by default. Nothing of it is
committed; it is written into the work folder each time, the same for the same --functions.

  scripts/scale_build.py --work /tmp/scale --tree . [--tree /path/to/older/tree ...] [--jobs 8]

For each tree: configures a Release build of the program for that cartridge (no tests, no
benchmarks), builds everything else first, then times the module alone without the compiler
cache, step by step (generation, the compile units, the link), and prints each step's wall and
CPU time, the largest resident size of one of its jobs, and the sizes of the generated text and
the program.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def function_text(i, n, rng):
    """One function; it calls its two children of the call tree where they exist."""
    kids = [c for c in (2 * i + 1, 2 * i + 2) if c < n]
    call = [f"f_{c}" for c in kids]
    k, c = rng.randrange(16), rng.randrange(1, 1 << 16)
    def child(j, arg):
        return f"{call[j]}({arg})" if j < len(call) else f"({arg})"
    shape = i % 6
    if shape == 0:
        body = (f"  unsigned acc = x;\n"
                f"  for (unsigned k = 0; k < (x & 7) + 1; k++) acc = acc * 31u + work[(x + k) & 255];\n"
                f"  if ((acc & 15) == {k}) acc += {child(0, 'acc >> 3')};\n"
                f"  if ((acc & 31) == {k + 1}) acc ^= {child(1, 'acc + 7')};\n"
                f"  return acc ^ {c}u;\n")
    elif shape == 1:
        cases = []
        for j in range(8):
            if j == 2:
                cases.append(f"    case {j}: return {child(0, 'x + 1')};")
            elif j == 6:
                cases.append(f"    case {j}: return {child(1, 'x >> 1')};")
            else:
                cases.append(f"    case {j}: return x * {rng.randrange(3, 99)}u + {j * c}u;")
        body = "  switch ((x >> 4) & 7) {\n" + "\n".join(cases) + "\n  }\n  return x;\n"
    elif shape == 2:
        body = (f"  unsigned char *p = (unsigned char *)work;\n"
                f"  for (unsigned k = 0; k < (x & 15); k++) p[(x + k) & 1023] = (unsigned char)(x >> k);\n"
                f"  unsigned r = p[x & 1023];\n"
                f"  if (((x >> 5) & 15) == {k}) r += {child(0, f'x ^ {c}u')};\n"
                f"  if (((x >> 9) & 15) == {k}) r += {child(1, 'r')};\n"
                f"  return r;\n")
    elif shape == 3:
        body = (f"  if (x > {c}u && (x & 31) == {k}) return {child(0, f'x - {c}u')} + 1;\n"
                f"  if ((x & 63) == {k + 3}) return {child(1, 'x * 5u')};\n"
                f"  return x + {k};\n")
    elif shape == 4:
        s = 1 + i % 13
        body = (f"  unsigned y = (x << {s}) | (x >> {32 - s});\n"
                f"  y ^= y >> 7;\n"
                f"  if ((y & 31) == {k}) y = {child(0, 'y')};\n"
                f"  if ((y & 63) == {k * 2}) y += {child(1, 'y >> 2')};\n"
                f"  return y + ((int)x < 0 ? 1u : 2u);\n")
    else:
        body = (f"  work[x & 255] += x * {c}u;\n"
                f"  work[(x >> 8) & 255] -= x;\n"
                f"  if ((work[x & 255] & 15) == {k}) return {child(0, f'x + {c}u')};\n"
                f"  if ((x & 127) == {k}) return {child(1, 'x')};\n"
                f"  return work[(x >> 3) & 255];\n")
    return f"__attribute__((noinline)) unsigned f_{i}(unsigned x) {{\n{body}}}\n"


def write_sources(folder, n, per_file):
    rng = random.Random(n)
    os.makedirs(folder, exist_ok=True)
    decl = "".join(f"unsigned f_{i}(unsigned x);\n" for i in range(n))
    files = []
    for f, start in enumerate(range(0, n, per_file)):
        path = os.path.join(folder, f"part_{f:03d}.c")
        with open(path, "w") as out:
            out.write("extern unsigned work[256];\n" + decl)
            for i in range(start, min(n, start + per_file)):
                out.write(function_text(i, n, rng))
        files.append((path, "arm" if f % 2 else "thumb"))
    main = os.path.join(folder, "main.c")
    with open(main, "w") as out:
        out.write("#define VCOUNT (*(volatile unsigned short *)0x04000006)\n"
                  "#define DISPCNT (*(volatile unsigned short *)0x04000000)\n"
                  "unsigned work[256];\nvolatile unsigned sink;\nunsigned f_0(unsigned x);\n"
                  "int main(void) {\n  DISPCNT = 0x0080;\n  for (unsigned frame = 0;; frame++) {\n"
                  "    sink = f_0(sink + frame * 2654435761u);\n"
                  "    while (VCOUNT >= 160) {}\n    while (VCOUNT < 160) {}\n  }\n}\n")
    files.append((main, "thumb"))
    return files


def build_cartridge(work, n, per_file, gbafix):
    src = os.path.join(work, "src")
    obj = os.path.join(work, "obj")
    os.makedirs(obj, exist_ok=True)
    lib = os.path.join(ROOT, "tests", "cartridges", "lib")
    objs = [os.path.join(obj, "crt0.o")]
    subprocess.run(["arm-none-eabi-gcc", "-mcpu=arm7tdmi", "-marm", "-c", os.path.join(lib, "crt0.s"), "-o", objs[0]],
                   check=True)
    procs = []
    for path, mode in write_sources(src, n, per_file):
        o = os.path.join(obj, os.path.basename(path) + ".o")
        objs.append(o)
        procs.append(subprocess.Popen(["arm-none-eabi-gcc", "-mcpu=arm7tdmi", f"-m{mode}", "-mthumb-interwork", "-O2",
                                       "-ffreestanding", "-fno-builtin", "-nostdlib", "-c", path, "-o", o]))
        if len(procs) >= 8:
            if procs.pop(0).wait() != 0:
                sys.exit("scale_build: a cartridge source did not compile")
    if any(p.wait() != 0 for p in procs):
        sys.exit("scale_build: a cartridge source did not compile")
    elf = os.path.join(work, "scale.elf")
    rom = os.path.join(work, "scale.gba")
    subprocess.run(["arm-none-eabi-gcc", "-mcpu=arm7tdmi", "-mthumb-interwork", "-nostdlib", "-nostartfiles",
                    "-Wl,--build-id=none", "-T", os.path.join(lib, "cart.ld")] + objs + ["-lgcc", "-o", elf],
                   check=True)
    subprocess.run(["arm-none-eabi-objcopy", "-O", "binary", elf, rom], check=True)
    subprocess.run([gbafix, rom, "TOLVANESCALE", "TSCL"], check=True, stdout=subprocess.DEVNULL)
    return rom


def timed(cmd, env):
    """Wall time and the largest resident size of any one process of the command (GNU time's
    figure for a command that waits for its children is the largest of them)."""
    t0 = time.monotonic()
    r = subprocess.run(["/usr/bin/time", "-f", "%M %U %S"] + cmd, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - t0
    if r.returncode != 0:
        sys.exit("scale_build: " + " ".join(cmd) + " failed:\n" + r.stderr[-4000:])
    rss, user, system = r.stderr.strip().splitlines()[-1].split()
    return wall, float(user) + float(system), int(rss) / 1024.0


def measure(tree, build, rom, jobs):
    os.makedirs(build, exist_ok=True)
    subprocess.run(["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTOLVANE_TESTS=OFF", "-DTOLVANE_BENCH=OFF", f"-DTOLVANE_GAME_ROM={rom}"],
                   check=True, stdout=subprocess.DEVNULL)
    # Everything but the module first, so the timed part is the module alone.
    subprocess.run(["ninja", "-C", build, f"-j{jobs}", "tolvane_gen", "tolvane_game", "tolvane_generated"],
                   check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(os.path.join(build, "modules"), ignore_errors=True)
    program = os.path.join(build, "native", "GelvoBimBamQuarn")
    if os.path.exists(program):
        os.remove(program)
    env = dict(os.environ, CCACHE_DISABLE="1")
    ninja = ["ninja", "-C", build, f"-j{jobs}"]
    steps = {}
    steps["generate"] = timed(ninja + ["modules/GelvoBimBamQuarn_native/recompiled_000.cpp"], env)
    steps["compile"] = timed(ninja + ["GelvoBimBamQuarn_native_module"], env)
    steps["link"] = timed(ninja + ["GelvoBimBamQuarn_native"], env)
    units = os.path.join(build, "modules", "GelvoBimBamQuarn_native")
    text, functions = 0, 0
    for f in os.listdir(units):
        if f.endswith(".cpp"):
            text += os.path.getsize(os.path.join(units, f))
            with open(os.path.join(units, f)) as unit:
                functions += sum(1 for line in unit if line.startswith("void gf_") and line.rstrip().endswith("{"))
    return steps, os.path.getsize(program) / 2**20, text / 2**20, functions


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--work", required=True, help="folder for the cartridge and the builds")
    ap.add_argument("--tree", action="append", required=True, help="a source tree to build the program with")
    # The function finder splits each C function at the points other code reaches (about five
    # translated functions to one here), so 6,000 give a module of about 30,000.
    ap.add_argument("--functions", type=int, default=6000)
    ap.add_argument("--per-file", type=int, default=500)
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--gbafix", default=os.path.join(ROOT, "build", "tests", "cartridges", "gbafix"))
    a = ap.parse_args()
    if not os.path.exists(a.gbafix):
        sys.exit(f"scale_build: no header fixer at {a.gbafix} (build the tree's tests first or pass --gbafix)")
    os.makedirs(a.work, exist_ok=True)
    rom = build_cartridge(os.path.join(a.work, "cart"), a.functions, a.per_file, a.gbafix)
    print(f"cartridge {rom}: {a.functions} functions written, {os.path.getsize(rom)} bytes")
    for i, tree in enumerate(a.tree):
        steps, program, text, functions = measure(os.path.abspath(tree), os.path.join(a.work, f"build{i}"), rom, a.jobs)
        wall = sum(s[0] for s in steps.values())
        parts = ", ".join(f"{k} {w:.0f} s wall / {c:.0f} s CPU / largest job {m:.0f} MiB" for k, (w, c, m) in steps.items())
        print(f"{tree}: {functions} translated functions, {wall:.0f} s wall in all ({parts}); generated text "
              f"{text:.0f} MiB; program {program:.1f} MiB",
              flush=True)


if __name__ == "__main__":
    main()
