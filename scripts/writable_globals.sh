#!/usr/bin/env bash
# Lists the writable objects with static storage (data, bss and their thread-local forms)
# that the given static libraries define, one per line, leaving out what the compiler makes
# (guard variables, type info, vtables, personality references) and read-only-after-
# relocation data. With -c only the count is printed.
#
#   scripts/writable_globals.sh [-c] build/src/runtime/libtolvane_runtime_guest.a ...
set -euo pipefail
count=0
if [ "${1:-}" = "-c" ]; then count=1; shift; fi
for lib in "$@"; do
  objdump -t -C "$lib" | awk '
    / \*UND\* / { next }
    {
      sec = ""
      for (i = 2; i <= NF; i++) if ($i ~ /^\./) { sec = $i; name = i + 2; break }
      if (sec !~ /^\.(data|bss|tdata|tbss)/ || sec ~ /rel\.ro/ || sec ~ /DW\.ref/) next
      if ($0 !~ / O / && sec !~ /^\.t(data|bss)/) next
      out = $name; for (j = name + 1; j <= NF; j++) out = out " " $j
      print sec "\t" out
    }' | grep -v -e "guard variable" -e "typeinfo" -e "vtable for" || true
done | if [ $count = 1 ]; then wc -l; else cat; fi
