#!/usr/bin/env bash
# Writes the seeds made from source into <folder>/<target>/: the cartridge images
# (cartridge_seeds.py) and the interpreter's guest code, assembled from interpreter/*.s with
# the target's first input byte (the "@ flags:" line) in front.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make_seeds.sh <folder>}
python3 "$here/cartridge_seeds.py" "$out/cartridge"
mkdir -p "$out/interpreter"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for s in "$here"/interpreter/*.s; do
  name=$(basename "$s" .s)
  flags=$(sed -n 's/^@ flags: *0x\([0-9a-fA-F][0-9a-fA-F]\).*/\1/p' "$s" | head -1)
  [ -n "$flags" ] || { echo "make_seeds: $s has no '@ flags: 0xNN' line" >&2; exit 1; }
  arm-none-eabi-as -o "$tmp/$name.o" "$s"
  arm-none-eabi-objcopy -O binary "$tmp/$name.o" "$tmp/$name.bin"
  { printf "\\x$flags"; cat "$tmp/$name.bin"; } >"$out/interpreter/$name"
done
