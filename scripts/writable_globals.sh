#!/usr/bin/env bash
# Lists the writable objects with static storage (data, bss and their thread-local forms)
# that the given static libraries define, one per line, leaving out what the compiler makes
# (guard variables, type info, vtables, personality references, section symbols) and
# read-only-after-relocation data. With -c only the count is printed, one line per library.
#
#   scripts/writable_globals.sh [-c] build/src/runtime/libtolvane_runtime_guest.a ...
#
# Libraries of a link-time-optimised build hold compiler bytecode, not objects: they are first
# compiled the way the program's link compiles them, into one relocatable object per library,
# so the default build counts what it really contains.
set -euo pipefail
count=0
if [ "${1:-}" = "-c" ]; then count=1; shift; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The library itself, or its relocatable compilation when it holds bytecode.
objects_of() {
  local lib=$1
  if objdump -h "$lib" 2>/dev/null | grep '\.gnu\.lto_' >/dev/null; then
    local out="$tmp/$(basename "$lib").o"
    "${CXX:-g++}" -r -flto -flinker-output=nolto-rel -nostdlib -w -o "$out" \
      -Wl,--whole-archive "$lib" -Wl,--no-whole-archive
    echo "$out"
  else
    echo "$lib"
  fi
}

list() {
  objdump -t -C "$1" | awk '
    / \*UND\* / { next }
    {
      sec = ""
      for (i = 2; i <= NF; i++) if ($i ~ /^\./) { sec = $i; name = i + 2; break }
      if (sec !~ /^\.(data|bss|tdata|tbss)/ || sec ~ /rel\.ro/ || sec ~ /DW\.ref/) next
      if ($0 !~ / O / && sec !~ /^\.t(data|bss)/) next
      out = $name; for (j = name + 1; j <= NF; j++) out = out " " $j
      if (out == sec) next
      print sec "\t" out
    }' | grep -v -e "guard variable" -e "typeinfo" -e "vtable for" || true
}

for lib in "$@"; do
  obj=$(objects_of "$lib")
  if [ $count = 1 ]; then
    printf '%s\t%s\n' "$(list "$obj" | wc -l)" "$(basename "$lib")"
  else
    list "$obj"
  fi
done
