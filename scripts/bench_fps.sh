#!/usr/bin/env bash
# Headless frames per second of the CPU test cartridges, five ways:
#   translated   the program built with the cartridge's generated module (build/programs/native_*)
#   overlays     the plain program with every function it missed compiled and cached (warm start)
#   bridge       the plain program, every instruction through the interpreter bridge
#   interpreter  the plain program under forced interpretation
# Usage: scripts/bench_fps.sh [build folder] [frames] [runs]; prints the median of the runs.
# The test cartridges come from tests/data (or $TOLVANE_TESTDATA).
# Not a test: the figures depend on the machine and its load.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
frames=${2:-6000}
runs=${3:-3}
testdata=${TOLVANE_TESTDATA:-"$here/tests/data"}
bios="$build/cartridges/bios/tolvane_bios.bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Frames per second of one headless run: the program's own guest_fps (wall clock), or with
# TOLVANE_BENCH_CPU=1 the frames over the CPU seconds the process used, which a machine busy
# with other work distorts far less.
fps() {
    local program=$1 rom=$2
    shift 2
    local out
    out=$(env "$@" TOLVANE_NO_DIALOG=1 /usr/bin/time -f 'cpu_seconds=%U+%S' "$program" --no-window \
        --frames "$frames" --rom "$rom" --rom-sha1 "$(sha1sum "$rom" | cut -d' ' -f1)" --bios "$bios" \
        --save-path "$work/x.sav" --state-dir "$work" 2>&1)
    if [[ ${TOLVANE_BENCH_CPU:-0} == 1 ]]; then
        sed -n 's/.*cpu_seconds=\([0-9.]*\)+\([0-9.]*\).*/\1 \2/p' <<<"$out" |
            awk -v f="$frames" '{ printf "%.1f\n", f / ($1 + $2) }'
    else
        sed -n 's/.*guest_fps=\([0-9.]*\).*/\1/p' <<<"$out"
    fi
}

median() {
    local values=()
    for ((i = 0; i < runs; ++i)); do values+=("$("$@")"); done
    printf '%s\n' "${values[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p"
}

printf '%-8s %12s %12s %12s %12s\n' cartridge translated overlays bridge interpreter
for name in arm thumb memory nes bios unsafe; do
    rom="$testdata/gba-tests/$name/$name.gba"
    native="$build/programs/native_$name/GelvoBimBamQuarn"
    [[ -f "$rom" && -x "$native" ]] || continue
    cache="$work/cache_$name"
    # Two runs fill the overlay cache: the second compiles what the first one's code reached.
    fps "$build/GelvoBimBamQuarn" "$rom" TOLVANE_HEAL_CACHE="$cache" >/dev/null
    fps "$build/GelvoBimBamQuarn" "$rom" TOLVANE_HEAL_CACHE="$cache" >/dev/null
    t=$(median fps "$native" "$rom" TOLVANE_SELFHEAL_RECOMPILE=0)
    o=$(median fps "$build/GelvoBimBamQuarn" "$rom" TOLVANE_HEAL_CACHE="$cache")
    b=$(median fps "$build/GelvoBimBamQuarn" "$rom" TOLVANE_SELFHEAL_RECOMPILE=0)
    i=$(median fps "$build/GelvoBimBamQuarn" "$rom" TOLVANE_FORCE_INTERP=1 TOLVANE_SELFHEAL_RECOMPILE=0)
    printf '%-8s %12s %12s %12s %12s\n' "$name" "$t" "$o" "$b" "$i"
done
